// What the HTTP front answers: a status and a compact JSON body (keys in byte order), every error body being
// {"error": message}; and the answers a request gets from its head alone, whatever the protocol carried it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "service/bearer_token.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct LiveAnswer {
  unsigned status = 200;
  std::string body;  // empty only for the plain not-found answer
};

inline constexpr std::size_t kLiveBodyLimit = 4 * 1024 * 1024;
// The most brackets, braces and commas a body may hold. Each stands for at most one value or member of the body,
// which as a JSON value takes some tens of bytes more than its text, so this bounds what one body in flight holds
// in memory (a few MB beside its text) however many requests arrive at once.
inline constexpr std::size_t kLiveBodyStructureLimit = 100'000;

LiveAnswer live_error_answer(unsigned status, std::string_view message);
// 200 with the value, or 400 with the error's own message (its causes are left out).
LiveAnswer live_result_answer(const Result<nlohmann::json>& result);

// What the server knows of a request before its body: the method and target as received and the first
// Authorization header.
struct LiveRequestHead {
  std::string method;
  std::string target;
  std::optional<std::string> authorization;
};

// The answer given before any body byte is read: 401 without the token, then the plain 404 for a target outside
// the API; none when the body is to be read.
std::optional<LiveAnswer> live_answer_before_body(const BearerTokenCheck& check, const LiveRequestHead& head);

// The answer to a body longer than the limit, declared or received.
LiveAnswer live_too_large_answer();

// A request body as one JSON value: no bytes give {}; more brackets, braces and commas than the limit give
// "request body holds too many JSON values"; anything else must be one JSON text of at most 512 levels with
// nothing after it, else "invalid JSON".
Result<nlohmann::json> read_live_body(std::string_view bytes);

}  // namespace duru::trader
