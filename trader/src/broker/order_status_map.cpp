// Mapping native order status words.
#include "broker/order_status_map.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "broker/broker_records.hpp"
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {
namespace {

// Normalises a venue's status word and looks it up whole in five word tables, consulting the
// ordered and filled quantities where the word alone does not settle the answer. A word found in
// no table ends as unknown.
template <std::size_t N>
bool one_of(const std::string& word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Entries must be lower case without "_", "-" or spaces, or they can never match. Keep each
// array's size equal to its entry count: a spare slot would be an empty view and match an empty
// word.
constexpr std::array<std::string_view, 6> kResting = {"new", "live", "open", "pending", "working", "untriggered"};
constexpr std::array<std::string_view, 3> kPartial = {"partialfill", "partiallyfill", "partiallyfilled"};
constexpr std::array<std::string_view, 5> kFilled = {"filled", "closed", "fullfill", "fullfilled", "fullyfilled"};
constexpr std::array<std::string_view, 12> kCancelled = {
    "cancel",   "canceled",    "cancelled",   "expired",    "expiredinmatch", "inactive",
    "deactivated", "mmpcanceled", "reduceonly", "ioc",      "stp",            "partiallyfilledcanceled"};
constexpr std::array<std::string_view, 4> kRejected = {"rejected", "failed", "invalid", "orderfailed"};

}  // namespace

std::string_view map_exchange_order_status(std::string_view native, const Decimal& ordered, const Decimal& filled) {
  std::string word = ascii_lower(native);
  std::erase_if(word, [](char c) { return c == '_' || c == '-' || c == ' '; });
  if (one_of(word, kResting)) return filled > Decimal() ? kOrderPartiallyFilled : kOrderAccepted;
  if (one_of(word, kPartial)) return kOrderPartiallyFilled;
  // Ordered 2 with filled 1.5 gives unknown; the above-zero test keeps 0 == 0 from passing as
  // filled.
  if (one_of(word, kFilled)) return ordered > Decimal() && filled == ordered ? kOrderFilled : kOrderUnknown;
  if (one_of(word, kCancelled)) return kOrderCancelled;
  if (one_of(word, kRejected)) return kOrderRejected;
  return kOrderUnknown;
}

}  // namespace duru::trader
