// The request steps shared by the HTTP/1.1 and the HTTP/2 side of the server.
#include "service/live_request_flow.hpp"

#include <functional>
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

// The dispatcher with a broken invariant inside one request ending that request, not the server.
Result<nlohmann::json> guarded_dispatch(ServiceState& state, std::string_view method, std::string_view path,
                                        const LiveQuery& query, const nlohmann::json& body) {
  try {
    return dispatch_live_request(state, method, path, query, body);
  } catch (const std::exception&) {
    return EngineError("live request failed");
  }
}

// Runs a blocking call on a pool; the coroutine waits for it without holding a runtime thread and resumes on its
// own executor.
asio::awaitable<Result<nlohmann::json>> run_on_pool(BlockingCallPool& pool,
                                                    std::function<Result<nlohmann::json>()> call) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression (see acquire).
  auto done = asio::async_initiate<decltype(asio::use_awaitable), void(Result<nlohmann::json>)>(
      [&pool, executor, &call](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        pool.post([shared, executor, call = std::move(call)]() mutable {
          Result<nlohmann::json> result = call();
          // The pool's thread keeps nothing of the request once the answer is handed over.
          asio::post(executor, [shared = std::move(shared), result = std::move(result)]() mutable {
            (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
  co_return co_await std::move(done);
}

}  // namespace

asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, VenueCallPools& venue_calls,
                                                LiveRequestHead head, std::string body) {
  const std::optional<std::string> path = live_route_path(head.target);
  if (!path) co_return LiveAnswer{404, ""};
  Result<nlohmann::json> value = read_live_body(body);
  if (!value) co_return live_error_answer(400, value.error().message());

  const LiveQuery query = live_query(head.target);
  FifoAsyncLock::Hold hold;
  if (head.method != "GET") hold = co_await acquire(state.request_lock);
  if (live_request_stays_local(head.method, *path)) {
    co_return live_result_answer(guarded_dispatch(state, head.method, *path, query, *value));
  }
  // The lock, when taken, is held until the venue's answer (or its time-out) is in.
  BlockingCallPool& pool = head.method == "GET" ? venue_calls.reads : venue_calls.writes;
  // Named, not temporaries of the co_await expression (see acquire).
  std::function<Result<nlohmann::json>()> call = [&state, method = head.method, path = *path, query,
                                                  value = std::move(*value)] {
    return guarded_dispatch(state, method, path, query, value);
  };
  auto dispatched = run_on_pool(pool, std::move(call));
  const Result<nlohmann::json> result = co_await std::move(dispatched);
  co_return live_result_answer(result);
}

}  // namespace duru::trader
