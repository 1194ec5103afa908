// The scheduler task: passes on a fixed grid, missed ticks caught up at once, failures recorded as events.
#include "service/scheduler_task.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records when each pass starts; the first one takes `first_duration`, every `failing` one fails.
class RecordingPass : public SchedulerPass {
 public:
  RecordingPass(Clock::duration first_duration, std::set<int> failing)
      : first_duration_(first_duration), failing_(std::move(failing)) {}
  void run(ServiceState&, std::function<void(Status)> done) override {
    int index;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      index = static_cast<int>(starts_.size());
      starts_.push_back(Clock::now());
    }
    started_.notify_all();
    if (index == 0) std::this_thread::sleep_for(first_duration_);
    done(failing_.count(index) ? Status(EngineError("secret pass detail")) : Status());
  }
  std::vector<Clock::time_point> starts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return starts_;
  }
  void wait_for_starts(std::size_t count, Clock::duration bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait_for(lock, bound, [&] { return starts_.size() >= count; });
  }

 private:
  Clock::duration first_duration_;
  std::set<int> failing_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::vector<Clock::time_point> starts_;
};

class SchedulerTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = open_test_ledger(scratch_dir("scheduler"));
    ASSERT_NE(ledger_, nullptr);
    state_ = *create_service_state(ledger_);
  }
  // Runs the task until the pass has started `passes` times (or a minute went by), then cancels it and lets the
  // context run out of work, so that the pass under way and its outcome are finished when this returns.
  void run_until(const std::shared_ptr<RecordingPass>& pass, Clock::duration period, std::size_t passes) {
    boost::asio::io_context context;
    auto work = boost::asio::make_work_guard(context);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&context] { context.run(); });
    start_ = Clock::now();
    auto task = SchedulerTask::start(context, state_, pass, period);
    pass->wait_for_starts(passes, 60s);
    task->cancel();
    work.reset();
    for (std::thread& thread : threads) thread.join();
  }
  std::shared_ptr<Ledger> ledger_;
  std::shared_ptr<ServiceState> state_;
  Clock::time_point start_;
};

TEST_F(SchedulerTaskTest, MissedTicksFireAtOnceAndTheGridStays) {
  // Period 200 ms; the first pass takes 500 ms, so the ticks at 200 and 400 ms are due when it ends.
  auto pass = std::make_shared<RecordingPass>(500ms, std::set<int>{});
  run_until(pass, 200ms, 5);
  const auto starts = pass->starts();
  ASSERT_GE(starts.size(), 5u);
  EXPECT_LT(starts[0] - start_, 100ms);  // the first tick is due at once
  const auto first_end = starts[0] + 500ms;
  EXPECT_LT(starts[1] - first_end, 100ms);
  EXPECT_LT(starts[2] - first_end, 100ms);
  // The next tick is the one at 600 ms on the grid, not one period after the catch-up.
  EXPECT_GE(starts[3] - start_, 590ms);
  EXPECT_LT(starts[3] - start_, 690ms);
  EXPECT_GE(starts[4] - starts[3], 150ms);
}

TEST_F(SchedulerTaskTest, AFailingPassIsRecordedAndTheLoopGoesOn) {
  auto pass = std::make_shared<RecordingPass>(0ms, std::set<int>{1});
  run_until(pass, 50ms, 4);
  EXPECT_GE(pass->starts().size(), 4u);
  auto events = events_after(*ledger_, 0);
  ASSERT_TRUE(events.ok());
  ASSERT_EQ((*events)["events"].size(), 1u) << events->dump();
  EXPECT_EQ((*events)["events"][0]["kind"], "scheduler_error");
  EXPECT_EQ((*events)["events"][0]["data"],
            nlohmann::json({{"message", "scheduler failed; instances require reconciliation"}}));
}

}  // namespace
}  // namespace duru::trader::testing
