// How an HTTP/1 request says where its body ends, checked before any body is read.
//
// Only two framings are read: one Content-Length, or Transfer-Encoding "chunked" alone. Anything else would make
// the server guess where the next request begins, so it is refused and the connection closed after the answer:
// a transfer coding other than chunked (gzip, identity, an unknown word) gets 501; Content-Length together with
// Transfer-Encoding, Content-Length given twice, chunked given twice and a major version other than 1 get their
// own 400 or 505. Each answer has an {"error"} body.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "service/live_answer.hpp"

namespace duru::trader {

// The refusal of a request head whose framing is not read, or none. `content_lengths` and `transfer_encodings` are
// the values of every such header field in the order received; `version` is 10 * major + minor.
std::optional<LiveAnswer> framing_refusal(const std::vector<std::string_view>& content_lengths,
                                          const std::vector<std::string_view>& transfer_encodings, unsigned version);

}  // namespace duru::trader
