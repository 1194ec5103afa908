// Interned names: every name the engine keeps values under gets a dense number when the engine is built, so
// that evaluation indexes tables instead of hashing text.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duru {

using NameId = std::uint32_t;
inline constexpr NameId kNoName = std::numeric_limits<NameId>::max();

// Names the evaluator recognises by number; interned first, in this order, by every NameTable.
enum KnownName : NameId {
  kNameOpen,
  kNameHigh,
  kNameLow,
  kNameClose,
  kNameVolume,
  kNameTime,
  kNameTimeClose,
  kNameHl2,
  kNameHlc3,
  kNameOhlc4,
  kNameHlcc4,
  kNameBarIndex,
  kNameLastBarIndex,
  kNameLastBarTime,
  kNameDayofmonth,
  kNameMonth,
  kNameYear,
  kNameDayofweek,
  kNameHour,
  kNameMinute,
  kNameSecond,
  kNameWeekofyear,
  kNameTr,
  kNameTickerid,
  kNameTaTr,
  kNameSyminfoTickerid,
  kNameSyminfoMintick,
  // The built-in values the bar driver sets on every bar (besides the true range and the minimum tick).
  kNamePositionSize,
  kNamePositionAvgPrice,
  kNameOpentrades,
  kNameCapitalHeld,
  kNameClosedtrades,
  kNameInitialCapital,
  kNameEquity,
  kNameNetprofit,
  kNameIsconfirmed,
  kNameHeldAll,
  kNameHeldLong,
  kNameHeldShort,
  kNameOpenprofit,
  kNameMaxDrawdown,
  kNameMaxRunup,
  kNameMincontract,
  kNamePointvalue,
  kNameIsfirst,
  kNameIslast,
  kNameIslastconfirmedhistory,
  kNameIshistory,
  kNameIsrealtime,
  kKnownNameCount,
};

// The names the bar driver writes into the variables table on every bar (the series, the bar's index and the
// UTC calendar fields) are the known names below this one, so that they form one block of the table.
inline constexpr NameId kBarBlockEnd = kNameWeekofyear + 1;

// The names the bar driver sets in the built-in constants table on every bar lie below this one, so that the
// driver writes them in place as one block of that table.
inline constexpr NameId kBuiltinBlockEnd = kNameIsrealtime + 1;

// True for "__user_call_" followed by at least one more "_": the name of a script function's local as stored
// for one call site.
bool is_scoped_name(std::string_view name);

class NameTable {
 public:
  NameTable();
  NameId intern(std::string_view text);
  // kNoName for a text that was never interned (so nothing can be stored under it).
  NameId find(std::string_view text) const;
  std::string_view text(NameId id) const { return *texts_[id]; }
  std::size_t size() const { return texts_.size(); }
  // is_scoped_name of the name's text, decided when it was interned.
  bool is_scoped(NameId id) const { return scoped_[id] != 0; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::uint8_t> scoped_;  // by NameId
  std::unordered_map<std::string_view, NameId, Hash, std::equal_to<>> ids_;
};

}  // namespace duru
