// Record positions and their text form.
#include "ledger/record_position.hpp"

#include <charconv>
#include <vector>

#include "common/hex_text.hpp"

namespace duru::trader {

// Writes a position as decimal time, a dot and the hex of the id, and reads such text back under
// strict checks. Time 1700 with id "ab" becomes "1700.6162". Hex holds no dot, so the parser can
// split at the first one whatever bytes the id has.
std::string record_position_text(const RecordPosition& position) {
  return std::to_string(position.time) + "." +
         hex_encode(reinterpret_cast<const unsigned char*>(position.id.data()), position.id.size());
}

Result<RecordPosition> parse_record_position(std::string_view text) {
  const EngineError refused("not a record position");
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return refused;
  const std::string_view time = text.substr(0, dot);
  // from_chars alone would take "-0" and leading zeros; the writer never does.
  const std::string_view digits = time.starts_with('-') ? time.substr(1) : time;
  // Refuses "", "-", "007" and "-0", so each time has one accepted spelling.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || (digits == "0" && time != digits)) {
    return refused;
  }
  RecordPosition position;
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), position.time);
  // from_chars stops at the first character it cannot use, so "12x" is caught by the end check and
  // a time beyond 64 bits by the error.
  if (error != std::errc() || end != time.data() + time.size()) return refused;
  std::vector<unsigned char> id;
  if (!hex_decode(text.substr(dot + 1), id)) return refused;
  position.id.assign(id.begin(), id.end());
  return position;
}

}  // namespace duru::trader
