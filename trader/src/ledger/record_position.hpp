// A place in a newest-first walk over stored records, and its text form for a reader to hand back.
//
// The text is "<time>.<id in lower-case hex>": digits, '-', '.' and hex letters only, so it goes into a query
// string as it is, and a record id of any bytes survives the trip. Readers treat it as opaque; the parser
// accepts exactly what the writer can produce (upper-case hex digits aside) so a mistyped or truncated cursor
// is refused rather than read as some other place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

struct RecordPosition {
  std::int64_t time = 0;
  std::string id;

  bool operator==(const RecordPosition&) const = default;
};

std::string record_position_text(const RecordPosition& position);

// Fails with "not a record position" for any text record_position_text cannot produce.
Result<RecordPosition> parse_record_position(std::string_view text);

}  // namespace duru::trader
