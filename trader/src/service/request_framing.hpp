// How an HTTP/1 request says where its body ends and which host it is for, checked before any body is read.
//
// Only two framings are read: one Content-Length, or Transfer-Encoding "chunked" alone. Anything else would make
// the server guess where the next request begins, so it is refused and the connection closed after the answer:
// a transfer coding other than chunked (gzip, identity, an unknown word) gets 501; Content-Length together with
// Transfer-Encoding, Content-Length given twice, chunked given twice, any Transfer-Encoding in an HTTP/1.0
// request, and an HTTP/1.1 request without exactly one Host get their own 400; a well-formed request line naming
// a version other than 1.0 and 1.1 gets 505, and a request line that is not well formed (a bare LF at its end, a
// space inside the target, a version that is not "HTTP/" digit "." digit) gets 400. Each answer has an {"error"}
// body.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "service/live_answer.hpp"

namespace duru::trader {

// The values of the header fields the framing checks look at, each in the order received.
struct FramingFields {
  std::vector<std::string_view> content_lengths;
  std::vector<std::string_view> transfer_encodings;
  std::vector<std::string_view> hosts;
};

// The refusal of a request head whose framing is not read, or none. `version` is 10 * major + minor.
std::optional<LiveAnswer> framing_refusal(const FramingFields& fields, unsigned version);

// The answer to a request line refused for its version or its line end: 505 for a well-formed line naming another
// version, else 400. `received`: the bytes from the start of the request line on.
LiveAnswer request_line_refusal(std::string_view received);

}  // namespace duru::trader
