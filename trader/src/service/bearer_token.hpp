// The access check in front of every API request: the token the parent process put in the environment,
// presented as "Authorization: Bearer <token>".
//
// Only the SHA-256 digest of the configured token is kept, and a presented token is compared by digest in
// constant time, so neither the comparison's duration nor a memory dump of the checker tells anything about
// the token. The token itself is never written anywhere.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace duru::trader {

class BearerTokenCheck {
 public:
  explicit BearerTokenCheck(std::string_view token);

  // True when the first "authorization" header value (none: absent) holds only tab and bytes 32 to 126, begins
  // with exactly "Bearer " and the rest, untrimmed, is the configured token. A configured token with any other
  // byte therefore never matches.
  bool accepts(std::optional<std::string_view> authorization) const;

 private:
  std::array<unsigned char, 32> digest_{};
};

}  // namespace duru::trader
