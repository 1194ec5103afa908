// The periodic scheduler task: one scheduler pass on every tick of a fixed grid (2 seconds in the program).
//
// The first tick is due at once. Passes never overlap: the next tick is awaited only after a pass finished. A
// pass that runs longer than a period is followed at once by one pass for each tick that fell due meanwhile,
// until the schedule has caught up; the ticks stay on the grid that began at the start. A failing pass is
// recorded as a "scheduler_error" event with a fixed message (the pass's own error is not recorded anywhere,
// and a failure to append the event is ignored); the loop goes on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "support/error.hpp"

namespace boost::asio {
class io_context;
}

namespace duru::trader {

struct ServiceState;

// The scheduler's pass as the task sees it: the pass itself lives with the scheduler, above which this task
// sits, so it is reached through this interface.
class SchedulerPass {
 public:
  virtual ~SchedulerPass() = default;
  // Runs one pass over the service state and calls `done` exactly once with its outcome, on any thread.
  virtual void run(ServiceState& state, std::function<void(Status)> done) = 0;
};

inline constexpr std::string_view kSchedulerErrorMessage = "scheduler failed; instances require reconciliation";

class SchedulerTask {
 public:
  static std::unique_ptr<SchedulerTask> start(boost::asio::io_context& context, std::shared_ptr<ServiceState> state,
                                              std::shared_ptr<SchedulerPass> pass,
                                              std::chrono::steady_clock::duration period = std::chrono::seconds(2));
  ~SchedulerTask();
  SchedulerTask(const SchedulerTask&) = delete;
  SchedulerTask& operator=(const SchedulerTask&) = delete;

  // Ends the task without waiting: a pass under way finishes what it does, and no further pass starts.
  void cancel();

  struct Impl;

 private:
  explicit SchedulerTask(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace duru::trader
