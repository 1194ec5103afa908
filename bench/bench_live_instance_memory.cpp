// The memory of a trader running one paper instance for a long time: the round-trip example on one-minute bars
// of an offline account, driven bar after bar through the scheduler pass (the instance step with its fill
// feedback, the paper broker, the runtime journal and the ledger, all the trader's own), its engine session on
// its own thread as in the program. The strategy enters on a bar where it is flat and closes on the next, so
// every bar brings one fill. Only the candles and the clock are the benchmark's: closed bars flat at 100, one a
// minute, laid out so that the last one closes before the real time, and one clock for the scheduler and the
// broker (the paper broker stamps its fills with it), a minute on at each bar, as a trader running that long sees.
//
// What the process holds should follow what the program still reads, not the bars and fills behind it; the
// engine's closed trades are kept (a strategy may read any of them), so their count is reported beside the
// memory. Counters, at each mark of bars stepped (1k, 10k, 50k, 100k, up to the argument): `rss_kib_at_<mark>`,
// the process's resident set; `heap_kib_at_<mark>`, the heap in use (glibc's count of allocated bytes); and
// `closed_trades_at_<mark>`, the engine's. `ms_per_bar_at_<mark>`, the mean step time since the previous mark,
// shows whether a step's own work grows with the history behind it.
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "live_bench_support.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/instance_activation.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scheduler/scheduler_pass.hpp"
#include "service/live_dispatch.hpp"
#include "service/service_scheduler_operations.hpp"
#include "service/service_state.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kMinute = 60'000;
constexpr std::uint64_t kWarmup = 1000;  // the least an instance may configure
constexpr std::array<std::size_t, 4> kMarks = {1000, 10000, 50000, 100000};

MasterKey bench_key() {
  unsigned char bytes[MasterKey::kBytes] = {};
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return MasterKey(bytes);
}

std::string example_text(const char* name) {
  std::ifstream file(std::string(TOLVAR_EXAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

double heap_in_use_kib() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1024;
}

// The service's own operations, but for the closed candles: flat at 100, the newest the one that closed last
// by the benchmark's clock.
class BenchOperations final : public SchedulerOperations {
 public:
  BenchOperations(ServiceState& state, const std::int64_t& now_ms) : own_(state), now_(now_ms) {}

  Result<std::vector<Candle>> load_closed_candles(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, const std::string&,
                                                  std::uint64_t count) override {
    const std::int64_t newest = now_ - now_ % kMinute - kMinute;
    std::vector<Candle> candles;
    for (std::uint64_t i = count; i > 0; --i) {
      candles.push_back(Candle{newest - static_cast<std::int64_t>(i - 1) * kMinute, 100, 100, 100, 100, 1});
    }
    return candles;
  }

  Status verify_frozen_deployment(const json& instance) override { return own_.verify_frozen_deployment(instance); }
  Status deliver_fill_feedback(json& instance) override { return own_.deliver_fill_feedback(instance); }
  Result<Decimal> fetch_ticker_price(const std::string& account_id, const std::string& symbol,
                                     Market market) override {
    return own_.fetch_ticker_price(account_id, symbol, market);
  }
  Status check_account_takeover(const json& instance, const json& summary) override {
    return own_.check_account_takeover(instance, summary);
  }
  Status cancel_instance_entry(json& instance) override { return own_.cancel_instance_entry(instance); }
  Status close_instance_position(const std::string& operation_id, json& instance, const json& summary) override {
    return own_.close_instance_position(operation_id, instance, summary);
  }
  Status cancel_protection(json& protection) override { return own_.cancel_protection(protection); }
  Status maintain_bracket(json& instance, const json& summary) override {
    return own_.maintain_bracket(instance, summary);
  }
  Status enter_signal(json& instance, const Decimal& reference, const json& intent) override {
    return own_.enter_signal(instance, reference, intent);
  }
  Status step_offline_fixture(const std::string& account_id, const std::string& symbol, const std::string& market,
                              const Candle& bar) override {
    return own_.step_offline_fixture(account_id, symbol, market, bar);
  }
  Status dispatch_intents(json& instance, const Candle& bar, const std::vector<LiveIntent>& intents) override {
    return own_.dispatch_intents(instance, bar, intents);
  }
  Status reconcile_order(json& order) override { return own_.reconcile_order(order); }
  Status reconcile_protection(json& protection) override { return own_.reconcile_protection(protection); }
  Status settle_owed_protection_cancels(json& close) override { return own_.settle_owed_protection_cancels(close); }

 private:
  ServiceSchedulerOperations own_;
  const std::int64_t& now_;
};

// Stops the benchmark with the error, returning false.
bool failed(benchmark::State& state, const EngineError& error) {
  state.SkipWithError(error.to_string().c_str());
  return false;
}

struct Run {
  std::shared_ptr<Ledger> ledger;
  std::shared_ptr<ServiceState> state;
  std::unique_ptr<BenchOperations> operations;
  std::int64_t now_ms = 0;
  std::string instance_id;

  SchedulerContext context() {
    return SchedulerContext{*ledger, state->broker, state->runtime_registry, state->account_locks, *operations,
                            [this] { return now_ms; }};
  }
};

// A ledger with one offline account and the round-trip instance on it, activated on a warm-up that ends `bars`
// minutes (and a margin) before the real time.
bool set_up(benchmark::State& state, Run& run, std::size_t bars) {
  char dir[] = "/tmp/bench-live-instance-XXXXXX";
  if (mkdtemp(dir) == nullptr) return failed(state, EngineError("no scratch directory"));
  Result<std::shared_ptr<Ledger>> opened = open_ledger_database(dir, bench_key());
  if (!opened) return failed(state, opened.error());
  run.ledger = *opened;
  Result<std::shared_ptr<ServiceState>> created = create_service_state(run.ledger);
  if (!created) return failed(state, created.error());
  run.state = *created;
  const std::int64_t real_now = system_wall_clock_ms();
  run.now_ms = real_now - real_now % kMinute - static_cast<std::int64_t>(bars + 10) * kMinute + 1'000;
  run.operations = std::make_unique<BenchOperations>(*run.state, run.now_ms);
  run.state->broker.wall_clock_ms = [&run] { return run.now_ms; };

  const Result<json> account = dispatch_live_request(
      *run.state, "POST", "accounts", {}, json{{"name", "paper"}, {"exchange", "binance"}, {"environment", "offline"}});
  if (!account) return failed(state, account.error());
  const std::string account_id = account->at("id");
  const json configuration = {{"name", "round trip"},
                              {"source", example_text("paper_round_trip.duru")},
                              {"account_id", account_id},
                              {"symbol", "BTCUSDT"},
                              {"asset_type", "swap"},
                              {"timeframe", "1m"},
                              {"warmup", kWarmup},
                              {"budget", "1000000"},
                              {"max_order_notional", "100"},
                              {"max_exposure", "500"},
                              {"daily_loss_limit", "1000000"},
                              {"max_price_deviation_bps", "100"}};
  const Result<json> instance = dispatch_live_request(*run.state, "POST", "instances", {}, configuration);
  if (!instance) return failed(state, instance.error());
  run.instance_id = instance->at("id");
  json record = *instance;
  if (Status locked = acquire_symbol_lock(*run.ledger, account_id, "swap", "BTCUSDT", run.instance_id); !locked) {
    return failed(state, locked.error());
  }
  const ActivationTarget target{run.instance_id, account_id, "binance", "offline", "BTCUSDT", false, kMinute};
  if (Status activated = activate_instance(run.context(), run.state->session_threads, record, target); !activated) {
    return failed(state, activated.error());
  }
  return true;
}

// One bar: the clock moves to just past the close of the bar after the instance's cursor, and the pass runs.
bool step_one_bar(benchmark::State& state, Run& run) {
  const Result<std::optional<json>> before = get_record(*run.ledger, "instances", run.instance_id);
  if (!before) return failed(state, before.error());
  const std::int64_t cursor = (**before).at("last_bar_time");
  run.now_ms = cursor + 2 * kMinute + 1'000;
  if (Status passed = run_scheduler_pass(run.context()); !passed) return failed(state, passed.error());
  const Result<std::optional<json>> after = get_record(*run.ledger, "instances", run.instance_id);
  if (!after) return failed(state, after.error());
  const json& record = **after;
  if (record.value("status", "") != "running" || record.value("last_bar_time", json()) != cursor + kMinute) {
    return failed(state, EngineError("instance left running: " + record.value("error", json()).dump()));
  }
  return true;
}

Result<double> closed_trades(Run& run) {
  DURU_TRY_ASSIGN(const std::optional<EngineCommandSender> sender,
                  find_engine_sender(run.state->runtime_registry, run.instance_id));
  if (!sender) return EngineError("session gone");
  DURU_TRY_ASSIGN(const json snapshot, ask_session_snapshot(*sender, 10s, "snapshot timed out"));
  return snapshot.at("closed_trades").get<double>();
}

void BM_LiveInstanceMemory(benchmark::State& state) {
  const std::size_t bars = static_cast<std::size_t>(state.range(0));
  std::array<double, kMarks.size()> rss{}, heap{}, closed{}, ms_per_bar{};
  for (auto _ : state) {
    Run run;
    if (!set_up(state, run, bars)) return;
    std::size_t mark = 0;
    std::size_t since = 0;
    auto segment_start = std::chrono::steady_clock::now();
    for (std::size_t bar = 1; bar <= bars; ++bar) {
      if (!step_one_bar(state, run)) return;
      if (mark < kMarks.size() && bar == kMarks[mark]) {
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - segment_start;
        ms_per_bar[mark] = spent.count() / static_cast<double>(bar - since);
        rss[mark] = bench::resident_kib();
        heap[mark] = heap_in_use_kib();
        const Result<double> trades = closed_trades(run);
        if (!trades) return (void)failed(state, trades.error());
        closed[mark] = *trades;
        since = bar;
        ++mark;
        segment_start = std::chrono::steady_clock::now();
      }
    }
    if (Status stopped = stop_engine_sessions(run.state->runtime_registry); !stopped) {
      return (void)failed(state, stopped.error());
    }
    run.state->session_threads.wait_until_none(60s);
  }
  for (std::size_t m = 0; m < kMarks.size() && kMarks[m] <= bars; ++m) {
    const std::string at = std::to_string(kMarks[m] / 1000) + "k";
    state.counters["rss_kib_at_" + at] = rss[m];
    state.counters["heap_kib_at_" + at] = heap[m];
    state.counters["closed_trades_at_" + at] = closed[m];
    state.counters["ms_per_bar_at_" + at] = ms_per_bar[m];
  }
}

BENCHMARK(BM_LiveInstanceMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace duru::trader
