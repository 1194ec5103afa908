// libFuzzer entry point: the local API's HTTP/2 input. The bytes follow the connection preface and reach the
// session in pieces whose size the first byte picks, so that frames also arrive split; every request that
// completes is answered, and the output is drained after each piece, as the connection driver does; each piece
// comes a second after the one before, so that stream deadlines pass too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/http2_session.hpp"

namespace {

const duru::trader::BearerTokenCheck kCheck("fuzz-token-0123456789abcdef-0123456789");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duru::trader;
  if (size == 0) return 0;
  auto now = Http2Session::Clock::time_point{};
  auto session =
      Http2Session::open([](const LiveRequestHead& head) { return live_answer_before_body(kCheck, head); }, now);
  if (!session) return 0;
  const std::size_t piece = 1 + data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  (*session)->receive(kHttp2Preface, now);
  while (!input.empty() && !(*session)->finished()) {
    const std::size_t taken = std::min(piece, input.size());
    now += std::chrono::seconds(1);
    (*session)->receive(input.substr(0, taken), now);
    input.remove_prefix(taken);
    for (const Http2Session::Request& request : (*session)->take_requests()) {
      (*session)->answer(request.stream, live_error_answer(400, request.head.target + request.body), now);
    }
    (*session)->expire(now);
    (*session)->output();
  }
  return 0;
}
