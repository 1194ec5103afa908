// The trader's request paths over a long ledger history: a confirmed manual order, an account snapshot and the
// scheduler's standalone reconciliation, on one paper account that already holds N filled orders and their
// fills (0, 1k, 10k, 100k). The routes are called through the API's dispatcher, without the HTTP front, so the
// figures are the ledger's and the broker's work. The peak resident size of the process is reported as well.
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "ledger/ledger.hpp"
#include "service/live_dispatch.hpp"
#include "service/service_scheduler_operations.hpp"
#include "service/service_state.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

MasterKey bench_key() {
  unsigned char bytes[MasterKey::kBytes] = {};
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return MasterKey(bytes);
}

json must(Result<json> result) {
  if (!result) {
    std::fprintf(stderr, "bench setup failed: %s\n", result.error().to_string().c_str());
    std::abort();
  }
  return std::move(*result);
}

// One paper account's service over a ledger seeded with `history` filled orders and as many fills, copies of a
// real confirmed order and its fill under new ids, written through the ledger's connection in one transaction.
struct Setup {
  std::shared_ptr<Ledger> ledger;
  std::shared_ptr<ServiceState> state;
  std::string account;
  int next_order = 0;

  json order_body() {
    char id[32];
    std::snprintf(id, sizeof id, "bench-%08d", next_order++);
    return json{{"account_id", account}, {"action", "open"},   {"asset_type", "swap"}, {"leverage", 1},
                {"operation_id", id},    {"order_type", "market"}, {"quantity", "0.02"}, {"side", "buy"},
                {"symbol", "BTCUSDT"}};
  }

  json confirmed_order() {
    json body = order_body();
    const json token = must(dispatch_live_request(*state, "POST", "confirm", {},
                                                  json{{"action", "order"}, {"payload", body}}));
    body["confirmation_token"] = token.at("confirmation_token");
    return must(dispatch_live_request(*state, "POST", "orders", {}, body));
  }
};

// Each benchmark has its own ledgers, so that the orders one of them adds never count as another's history.
Setup& setup_with(const char* bench, const benchmark::State& run) {
  const int history = static_cast<int>(run.range(0));
  static std::map<std::pair<std::string, int>, std::unique_ptr<Setup>> setups;
  std::unique_ptr<Setup>& slot = setups[std::make_pair(std::string(bench), history)];
  if (slot) return *slot;
  slot = std::make_unique<Setup>();
  Setup& s = *slot;
  char dir[] = "/tmp/bench-ledger-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  Result<std::shared_ptr<Ledger>> opened = open_ledger_database(dir, bench_key());
  if (!opened) std::abort();
  s.ledger = *opened;
  Result<std::shared_ptr<ServiceState>> state = create_service_state(s.ledger);
  if (!state) std::abort();
  s.state = *state;
  const json account = must(dispatch_live_request(
      *s.state, "POST", "accounts", {}, json{{"name", "paper"}, {"exchange", "binance"}, {"environment", "offline"}}));
  s.account = account.at("id").get<std::string>();
  const json order = s.confirmed_order();
  const std::string operation = order.at("operation_id");
  const json fill = must(dispatch_live_request(*s.state, "GET", "snapshot", {{"account_id", s.account}}, {}))
                        .at("trades")
                        .at(0);
  const Status seeded = s.ledger->locked([&](SqliteConnection& db) -> Status {
    DURU_TRY(db.exec("BEGIN"));
    for (int i = 0; i < history; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "hist-%08d", i);
      json old_order = order;
      old_order["operation_id"] = id;
      old_order["exchange_order_id"] = std::string("offline-") + id;
      json old_fill = fill;
      old_fill["operation_id"] = id;
      old_fill["trade_id"] = std::string("paper/") + id;
      for (const auto& [kind, key, value] : {std::tuple<const char*, std::string, const json*>{"orders", id, &old_order},
                                             {"fills", std::string("paper/") + id, &old_fill}}) {
        DURU_TRY_ASSIGN(Statement insert, db.prepare("INSERT INTO records VALUES(?1,?2,?3)"));
        DURU_TRY(insert.bind_text(1, kind));
        DURU_TRY(insert.bind_text(2, key));
        DURU_TRY(insert.bind_text(3, canonical_json(*value)));
        DURU_TRY(insert.run());
      }
    }
    return db.exec("COMMIT");
  });
  if (!seeded) std::abort();
  return s;
}

void report_rss(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ConfirmAndPaperOrder(benchmark::State& state) {
  Setup& s = setup_with("order", state);
  for (auto _ : state) benchmark::DoNotOptimize(s.confirmed_order());
  report_rss(state);
}

void BM_AccountSnapshot(benchmark::State& state) {
  Setup& s = setup_with("snapshot", state);
  const LiveQuery query = {{"account_id", s.account}};
  for (auto _ : state) benchmark::DoNotOptimize(must(dispatch_live_request(*s.state, "GET", "snapshot", query, {})));
  report_rss(state);
}

void BM_StandaloneReconciliationPass(benchmark::State& state) {
  Setup& s = setup_with("reconciliation", state);
  for (auto _ : state) {
    const Status pass = run_service_scheduler_pass(*s.state);
    if (!pass) state.SkipWithError(pass.error().to_string().c_str());
  }
  report_rss(state);
}

BENCHMARK(BM_ConfirmAndPaperOrder)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountSnapshot)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandaloneReconciliationPass)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru::trader
