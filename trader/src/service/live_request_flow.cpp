// The request steps shared by the HTTP/1.1 and the HTTP/2 side of the server.
#include "service/live_request_flow.hpp"

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "service/confirmations.hpp"
#include "service/live_dispatch.hpp"
#include "service/live_request.hpp"
#include "service/request_account.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;

namespace {

// Waits in arrival order for the account's lock; the holder's continuation resumes on the waiter's own executor.
asio::awaitable<AccountLocks::Hold> acquire(AccountLocks& locks, std::string account) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression: g++ 12 may destroy a non-trivial temporary of such an expression
  // twice, and the executor inside the initiation is one.
  auto granted = asio::async_initiate<decltype(asio::use_awaitable), void(AccountLocks::Hold)>(
      [&locks, &account, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        locks.acquire(account, [shared, executor](AccountLocks::Hold hold) {
          asio::post(executor, [shared, hold = std::move(hold)]() mutable { (*shared)(std::move(hold)); });
        });
      },
      asio::use_awaitable);
  co_return co_await std::move(granted);
}

// The lock of the account the write belongs to (none for one that belongs to none). The account is told again
// once the lock is held: a record the request names may have been stored meanwhile, and then its account's lock
// is the one to hold.
asio::awaitable<AccountLocks::Hold> lock_request_account(ServiceState& state, const std::string& method,
                                                         const std::string& path, const nlohmann::json& body) {
  std::optional<std::string> account = live_request_account(state, method, path, body);
  AccountLocks::Hold hold;
  while (account) {
    // Named, not a temporary of the co_await expression (see acquire).
    auto acquiring = acquire(state.account_locks, *account);
    hold = co_await std::move(acquiring);
    std::optional<std::string> again = live_request_account(state, method, path, body);
    if (again == account) break;
    hold.reset();
    account = std::move(again);
  }
  co_return hold;
}

// A step of a request with a broken invariant inside it ending that request, not the server.
template <class Step>
auto guarded(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception&) {
    return EngineError("live request failed");
  }
}

Result<nlohmann::json> guarded_dispatch(ServiceState& state, std::string_view method, std::string_view path,
                                        const LiveQuery& query, const nlohmann::json& body) {
  return guarded([&] { return dispatch_live_request(state, method, path, query, body); });
}

// A completion handler that the first of several parties to finish hands to the executor; the others find it
// gone.
template <class Handler>
struct FirstCompletion {
  std::mutex mutex;
  std::optional<Handler> handler;

  template <class Executor>
  void complete(const Executor& executor) {
    std::optional<Handler> taken;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (handler) {
        taken.emplace(std::move(*handler));
        handler.reset();
      }
    }
    if (taken) asio::post(executor, std::move(*taken));
  }
};

// Reads the snapshot's venue parts on the pool until they are all in or the deadline has passed, whichever comes
// first, without holding a runtime thread. A read still in a venue call at the deadline goes on on the pool's
// thread until that call's own time-out and reads nothing more once the snapshot is settled.
asio::awaitable<void> read_venue_until(BlockingCallPool& pool, std::shared_ptr<AccountSnapshotRead> read,
                                       std::chrono::steady_clock::time_point deadline) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression (see acquire).
  auto done = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&pool, executor, read, deadline](auto handler) {
        auto first = std::make_shared<FirstCompletion<decltype(handler)>>();
        first->handler.emplace(std::move(handler));
        // The timer lives on a strand of its own, which the pool's cancellation goes through too.
        auto timer = std::make_shared<asio::steady_timer>(asio::make_strand(executor), deadline);
        timer->async_wait([first, executor](const boost::system::error_code&) { first->complete(executor); });
        pool.post([first, executor, read, timer] {
          try {
            read->read_venue();
          } catch (...) {
            // The parts not read are reported missing, as if the venue had not answered.
          }
          first->complete(executor);
          asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        });
      },
      asio::use_awaitable);
  co_await std::move(done);
}

asio::awaitable<LiveAnswer> answer_snapshot(ServiceState& state, VenueCallPools& venue_calls, SnapshotRoute route,
                                            std::string path, LiveQuery query) {
  const auto deadline = std::chrono::steady_clock::now() + state.broker.snapshot_deadline;
  const Result<std::shared_ptr<AccountSnapshotRead>> read =
      guarded([&] { return prepare_snapshot_read(state, route, path, query); });
  if (!read) co_return live_result_answer(read.error());
  if ((*read)->reads_venue()) {
    // Named, not a temporary of the co_await expression (see acquire).
    auto reading = read_venue_until(venue_calls.reads_of((*read)->venue()), *read, deadline);
    co_await std::move(reading);
  }
  co_return live_result_answer(guarded([&] { return snapshot_route_answer(route, (*read)->settle()); }));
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

BlockingCallPool& VenueCallPools::reads_of(const std::string& venue) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::unique_ptr<BlockingCallPool>& pool = reads_[venue];
  if (!pool) pool = std::make_unique<BlockingCallPool>(kReadsPerVenue);
  return *pool;
}

asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, VenueCallPools& venue_calls,
                                                LiveRequestHead head, std::string body) {
  const std::optional<std::string> path = live_route_path(head.target);
  if (!path) co_return LiveAnswer{404, ""};
  Result<nlohmann::json> value = read_live_body(body);
  if (!value) co_return live_error_answer(400, value.error().message());
  // A confirmation is judged as its request arrives: taken now, it stays as it was while the request waits.
  const ConfirmationClaim confirmation =
      head.method == "GET" ? ConfirmationClaim() : take_confirmation(state.confirmations, *value);

  const LiveQuery query = live_query(head.target);
  if (const std::optional<SnapshotRoute> route = live_snapshot_route(head.method, *path)) {
    // Named, not a temporary of the co_await expression (see acquire).
    auto answered = answer_snapshot(state, venue_calls, *route, *path, query);
    co_return co_await std::move(answered);
  }
  AccountLocks::Hold hold;
  if (live_request_takes_lock(head.method, *path)) {
    // Named, not a temporary of the co_await expression (see acquire).
    auto locking = lock_request_account(state, head.method, *path, *value);
    hold = co_await std::move(locking);
  }
  // The snapshot is the one read that waits on a venue: any other GET is answered here, a route the table does
  // not hold refused at once.
  if (head.method == "GET" || live_request_stays_local(head.method, *path)) {
    co_return live_result_answer(guarded_dispatch(state, head.method, *path, query, *value));
  }
  // The account's lock, when taken, is held until the venue's answer (or its time-out) is in.
  // Named, not temporaries of the co_await expression (see acquire).
  std::function<Result<nlohmann::json>()> call = [&state, method = head.method, path = *path, query,
                                                  value = std::move(*value)] {
    return guarded_dispatch(state, method, path, query, value);
  };
  auto dispatched = run_on_pool(venue_calls.writes(), std::move(call));
  const Result<nlohmann::json> result = co_await std::move(dispatched);
  co_return live_result_answer(result);
}

}  // namespace duru::trader
