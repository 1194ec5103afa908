// A session thread that answers an engine session's commands as its script says and notes each command it was
// given: fills accepted unless their trade id is refused (as a session refuses a conflicting repeat),
// cancellations and requested feeds accepted, bars answered with no intents or the scripted error, snapshots
// with the scripted document. A held bar or feed is not answered while the session lives, so that a wait for it
// runs out however slowly the machine runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scheduler/engine_command.hpp"
#include "scheduler/runtime_registry.hpp"

namespace duru::trader::testing {

struct SessionScript {
  std::set<std::string> refused_fills;
  std::optional<std::string> bar_error;
  bool hold_bars = false;
  bool hold_feeds = false;
  nlohmann::json snapshot = {{"equity", "1000"}};
};

class ScriptedSession {
 public:
  explicit ScriptedSession(std::set<std::string> refused = {}) : ScriptedSession(refusing(std::move(refused))) {}
  explicit ScriptedSession(SessionScript script) : script_(std::move(script)) {
    auto [sender, receiver] = make_channel<EngineCommand>();
    sender_.emplace(std::move(sender));
    thread_ = std::thread([this, receiver = std::move(receiver)]() mutable { serve(receiver); });
  }
  // Stop ends the thread even while a registry still holds a sender.
  ~ScriptedSession() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    send_stop_command(*sender_);
    sender_.reset();
    thread_.join();
  }
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;

  const EngineCommandSender& sender() const { return *sender_; }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The commands seen once there are at least `count`, or when `bound` ran out first.
  std::vector<std::string> seen_at_least(std::size_t count,
                                         std::chrono::steady_clock::duration bound = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  static SessionScript refusing(std::set<std::string> refused) {
    SessionScript script;
    script.refused_fills = std::move(refused);
    return script;
  }
  void serve(EngineCommandReceiver& receiver) {
    while (std::optional<EngineCommand> command = receiver.receive()) {
      if (auto* fill = std::get_if<FillCommand>(&*command)) {
        const std::string trade_id = fill->fill.value("trade_id", "");
        note("fill " + trade_id);
        fill->reply.send(script_.refused_fills.count(trade_id) != 0
                             ? Status(EngineError("live conflicting duplicate trade_id " + trade_id))
                             : Status());
      } else if (auto* cancel = std::get_if<CancelCommand>(&*command)) {
        note((cancel->order == CancelledOrder::Close ? "cancel_close " : "cancel ") + cancel->entry_id);
        cancel->reply.send(Status());
      } else if (auto* bar = std::get_if<BarCommand>(&*command)) {
        note("bar " + std::to_string(bar->candle.time));
        if (script_.hold_bars) hold();
        bar->reply.send(script_.bar_error ? Result<std::vector<LiveIntent>>(EngineError(*script_.bar_error))
                                          : Result<std::vector<LiveIntent>>(std::vector<LiveIntent>()));
      } else if (auto* feed = std::get_if<RequestedFeedCommand>(&*command)) {
        note("feed " + feed->dataset.timeframe + " " + std::to_string(feed->dataset.bars.size()));
        if (script_.hold_feeds) hold();
        feed->reply.send(Status());
      } else if (auto* snapshot = std::get_if<SnapshotCommand>(&*command)) {
        note("snapshot");
        snapshot->reply.send(script_.snapshot);
      } else if (std::holds_alternative<StopCommand>(*command)) {
        note("stop");
        return;
      } else {
        note("other");
      }
    }
  }
  void note(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  // Waits until the session is being destroyed.
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ending_; });
  }

  SessionScript script_;
  std::optional<EngineCommandSender> sender_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  bool ending_ = false;
};

}  // namespace duru::trader::testing
