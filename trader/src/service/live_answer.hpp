// What the HTTP front answers: a status and a compact JSON body (keys in byte order), every error body being
// {"error": message}.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct LiveAnswer {
  unsigned status = 200;
  std::string body;  // empty only for the plain not-found answer
};

inline constexpr std::size_t kLiveBodyLimit = 4 * 1024 * 1024;

LiveAnswer live_error_answer(unsigned status, std::string_view message);
// 200 with the value, or 400 with the error's own message (its causes are left out).
LiveAnswer live_result_answer(const Result<nlohmann::json>& result);

// A request body as one JSON value: no bytes give {}; anything else must be one JSON text of at most 512
// levels, else "invalid JSON".
Result<nlohmann::json> read_live_body(std::string_view bytes);

}  // namespace duru::trader
