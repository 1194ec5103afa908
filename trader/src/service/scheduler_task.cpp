// The scheduler task: a coroutine on its own strand around a steady timer advanced by whole periods.
#include "service/scheduler_task.hpp"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;

struct SchedulerTask::Impl : std::enable_shared_from_this<SchedulerTask::Impl> {
  Impl(asio::io_context& context, std::shared_ptr<ServiceState> state, std::shared_ptr<SchedulerPass> pass,
       std::chrono::steady_clock::duration period)
      : strand(asio::make_strand(context)), timer(strand), state(std::move(state)), pass(std::move(pass)),
        period(period) {}

  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  std::shared_ptr<ServiceState> state;
  std::shared_ptr<SchedulerPass> pass;
  std::chrono::steady_clock::duration period;
  bool cancelled = false;  // touched only on the strand

  asio::awaitable<Status> run_pass() {
    auto executor = co_await asio::this_coro::executor;
    auto self = shared_from_this();
    // Built outside the co_await expression: g++ 12 may destroy a non-trivial temporary of such an expression
    // twice.
    auto finished = asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        [self, executor](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          self->pass->run(*self->state, [shared, executor](Status outcome) {
            asio::post(executor, [shared, outcome = std::move(outcome)]() mutable { (*shared)(std::move(outcome)); });
          });
        },
        asio::use_awaitable);
    co_return co_await std::move(finished);
  }

  asio::awaitable<void> loop() {
    auto self = shared_from_this();
    timer.expires_at(std::chrono::steady_clock::now());
    while (true) {
      auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (error || cancelled) co_return;
      const Status outcome = co_await run_pass();
      if (!outcome) {
        (void)append_event(*state->ledger, "scheduler_error",
                           nlohmann::json{{"message", std::string(kSchedulerErrorMessage)}});
      }
      if (cancelled) co_return;
      // A tick that fell due during the pass fires at once: the grid does not move.
      timer.expires_at(timer.expiry() + period);
    }
  }
};

std::unique_ptr<SchedulerTask> SchedulerTask::start(asio::io_context& context, std::shared_ptr<ServiceState> state,
                                                    std::shared_ptr<SchedulerPass> pass,
                                                    std::chrono::steady_clock::duration period) {
  auto impl = std::make_shared<Impl>(context, std::move(state), std::move(pass), period);
  asio::co_spawn(impl->strand, impl->loop(), [](std::exception_ptr) {});
  return std::unique_ptr<SchedulerTask>(new SchedulerTask(std::move(impl)));
}

SchedulerTask::~SchedulerTask() = default;

void SchedulerTask::cancel() {
  auto impl = impl_;
  asio::post(impl->strand, [impl] {
    impl->cancelled = true;
    impl->timer.cancel();
  });
}

}  // namespace duru::trader
