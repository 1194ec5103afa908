// The request steps shared by the HTTP/1.1 and the HTTP/2 side of the server.
#include "service/live_request_flow.hpp"

#include <memory>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "service/live_dispatch.hpp"
#include "service/live_request.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;

namespace {

// Waits in arrival order for the lock; the holder's continuation resumes on the waiter's own executor.
asio::awaitable<FifoAsyncLock::Hold> acquire(FifoAsyncLock& lock) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression: g++ 12 may destroy a non-trivial temporary of such an expression
  // twice, and the executor inside the initiation is one.
  auto granted = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&lock, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        lock.acquire([shared, executor] { asio::post(executor, std::move(*shared)); });
      },
      asio::use_awaitable);
  co_await std::move(granted);
  co_return FifoAsyncLock::Hold(lock);
}

}  // namespace

asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, LiveRequestHead head, std::string body) {
  const std::optional<std::string> path = live_route_path(head.target);
  if (!path) co_return LiveAnswer{404, ""};
  const Result<nlohmann::json> value = read_live_body(body);
  if (!value) co_return live_error_answer(400, value.error().message());

  const LiveQuery query = live_query(head.target);
  FifoAsyncLock::Hold hold;
  if (head.method != "GET") hold = co_await acquire(state.request_lock);
  Result<nlohmann::json> result = EngineError("live request failed");
  try {
    result = dispatch_live_request(state, head.method, *path, query, *value);
  } catch (const std::exception&) {
    // A broken invariant inside one request ends that request, not the server.
    result = EngineError("live request failed");
  }
  co_return live_result_answer(result);
}

}  // namespace duru::trader
