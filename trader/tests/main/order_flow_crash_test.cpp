// The trader killed at random points of manual order flow: the real program against the HTTPS venue stand-in,
// killed with SIGKILL while it trades (market, limit, take-profit/stop-loss with and without a take-profit
// order type, cancel and close on Binance and OKX), restarted on the same data directory, and every operation
// retried under its own operation ID until it has an answer, but for a third of the closes, which the client
// gives up after a kill. Afterwards, once reconciliation had its time: no client order ID was written twice at
// the venue, the ledger knows every order the venue holds and counts every fill once, the positions agree, and
// no record is left unsettled (a close given up between its fill and its protections' cancels owes them no
// more: the program carried them out).
//
// TOLVAR_CRASH_KILLS (at least this many kills, 50 unless set) and TOLVAR_CRASH_SEED (the generator's seed,
// random unless set) run it longer or replay a failure; the seed is printed.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/decimal.hpp"
#include "exchanges/venue_standin.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "main/trader_process.hpp"
#include "service/live_client.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kToken = "crash-token-0123456789abcdef-XYZ";

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

Decimal decimal_or_zero(const json& value) {
  if (!value.is_string()) return Decimal();
  const Result<Decimal> parsed = parse_decimal_text(value.get<std::string>());
  return parsed ? *parsed : Decimal();
}

// Sends SIGKILL to the process after a delay unless disarmed first.
class DelayedKill {
 public:
  DelayedKill(TraderProcess& process, std::chrono::milliseconds delay)
      : thread_([this, &process, delay] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (wake_.wait_for(lock, delay, [this] { return disarmed_; })) return;
          process.signal(SIGKILL);
          fired_ = true;
        }) {}
  // Whether the kill was sent.
  bool disarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread thread_;
};

struct Venue {
  std::string exchange;
  StandinVenue standin;
  std::string venue_symbol;
  const char* contract_size;  // base units of one venue unit
  std::string account_id;
};

class OrderFlowCrashLongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_dir("order-flow-crash");
    const std::string keys = root_ + "/keys";
    std::filesystem::create_directory(keys);
    chmod(keys.c_str(), 0700);
    data_ = root_ + "/data";
    standin_ = std::make_unique<VenueStandin>(root_);
    env_ = standin_->environment();
    env_["TOLVAR_MASTER_KEY_FILE"] = keys + "/master.keys";
    env_["DURU_LIVE_TOKEN"] = kToken;
  }
  void TearDown() override {
    if (process_) {
      process_->signal(SIGKILL);
      process_->wait();
    }
  }

  void start() {
    process_ = std::make_unique<TraderProcess>(std::vector<std::string>{"--data-dir", data_}, env_);
    const std::optional<std::string> line = process_->ready_line();
    ASSERT_TRUE(line.has_value()) << process_->err();
    port_ = static_cast<std::uint16_t>(TraderProcess::port_of(*line));
  }
  // After a kill: the old process reaped, a new one on the same data directory.
  void restart() {
    process_->wait();
    process_.reset();
    start();
  }
  LiveReply post(const std::string& path, const json& body) {
    return live_request(port_, "POST", "/api/live/" + path, body.dump(), "Bearer " + kToken);
  }
  std::shared_ptr<Ledger> ledger() { return open_test_ledger(data_); }

  // One manual operation: confirmed and sent, killed at a random moment while kills are wanted, and retried
  // under the same operation ID after every kill until it has an answer; unless `retried` is false, when the
  // client gives up after a kill and leaves whatever the operation owes to the restarted program.
  json perform(const std::string& path, const std::string& action, const json& body, bool retried = true) {
    for (int attempt = 0;; ++attempt) {
      std::optional<DelayedKill> kill;
      if (kills_ < wanted_kills_ && attempt < 3 && rng_() % 4 != 0) {
        kill.emplace(*process_, std::chrono::milliseconds(rng_() % 1500));
      }
      LiveReply reply = post("confirm", json{{"action", action}, {"payload", body}});
      if (reply.status == 200) {
        json confirmed = body;
        confirmed["confirmation_token"] = json::parse(reply.body).value("confirmation_token", "");
        reply = post(path, confirmed);
      }
      const bool killed = kill && kill->disarm();
      if (killed) {
        ++kills_;
        restart();
        if (!retried) return json::object();
      }
      if (reply.status != 0) return json::parse(reply.body);
      if (!killed) ADD_FAILURE() << "no answer without a kill: " << path << " " << body;
    }
  }

  std::string next_operation(const std::string& kind) { return kind + "-" + std::to_string(++operations_); }

  json order_body(const Venue& venue, const std::string& kind) {
    json body = {{"operation_id", next_operation(kind)}, {"account_id", venue.account_id}, {"symbol", "BTCUSDT"},
                 {"asset_type", "swap"}, {"quantity", "0.01"}, {"leverage", 1}};
    return body;
  }

  // One step of the flow on one venue, chosen by the generator.
  void step(Venue& venue) {
    const std::uint64_t choice = rng_() % 100;
    if (choice < 30) {
      json body = order_body(venue, "market");
      body.update({{"side", rng_() % 3 == 0 ? "sell" : "buy"}, {"order_type", "market"}});
      perform("orders", "order", body);
    } else if (choice < 50) {
      // A buy resting below the price, or one crossing it.
      json body = order_body(venue, "limit");
      body.update({{"side", "buy"}, {"order_type", "limit"}, {"price", rng_() % 2 == 0 ? "49000" : "51000"}});
      const json stored = perform("orders", "order", body);
      if (stored.value("status", "") == "accepted" && stored.contains("exchange_order_id")) {
        resting_.push_back({&venue, stored["exchange_order_id"].get<std::string>()});
      }
    } else if (choice < 65) {
      json body = order_body(venue, "tpsl");
      body.update({{"side", "long"}, {"take_profit_price", "55000"}, {"stop_loss_price", "45000"}});
      // Every form of the body: a retry after a kill between the legs places the missing one whatever it names.
      const std::uint64_t form = rng_() % 3;
      if (form != 0) body["take_profit_order_type"] = form == 1 ? "market" : "limit";
      const json stored = perform("tpsl", "tpsl", body);
      if (stored.contains("status")) protections_.push_back({&venue, stored["operation_id"].get<std::string>()});
    } else if (choice < 80) {
      json body = {{"operation_id", next_operation("cancel")}, {"account_id", venue.account_id},
                   {"symbol", "BTCUSDT"}, {"asset_type", "swap"}};
      if (!protections_.empty() && rng_() % 2 == 0) {
        const auto target = protections_[rng_() % protections_.size()];
        body["account_id"] = target.first->account_id;
        body["order_id"] = target.second;
        body["order_kind"] = "conditional";
      } else if (!resting_.empty()) {
        const auto target = resting_[rng_() % resting_.size()];
        body["account_id"] = target.first->account_id;
        body["order_id"] = target.second;
      } else {
        return;
      }
      perform("cancel", "cancel", body);
    } else if (choice < 92) {
      // A close killed between its fill and its protections' cancels and never asked for again still owes them.
      json body = order_body(venue, "close");
      body.update({{"side", "sell"}, {"order_type", "market"}});
      perform("positions/close", "position.close", body, rng_() % 3 != 0);
    } else {
      // The market moves: resting orders and protection legs it crosses fill.
      static const char* const kPrices[] = {"48000", "50000", "52000", "44000", "56000", "50000"};
      standin_->set_price("BTC", kPrices[rng_() % 6]);
    }
  }

  std::string root_;
  std::string data_;
  std::unique_ptr<VenueStandin> standin_;
  std::map<std::string, std::optional<std::string>> env_;
  std::unique_ptr<TraderProcess> process_;
  std::uint16_t port_ = 0;
  std::mt19937_64 rng_;
  std::uint64_t kills_ = 0;
  std::uint64_t wanted_kills_ = 50;
  std::uint64_t operations_ = 0;
  std::vector<std::pair<Venue*, std::string>> resting_;
  std::vector<std::pair<Venue*, std::string>> protections_;
};

// Every record of the kind (none when the ledger cannot list them).
std::vector<json> records(Ledger& ledger, const std::string& kind) {
  Result<std::vector<json>> listed = list_records(ledger, kind);
  return listed ? std::move(*listed) : std::vector<json>();
}

// What the ledger leaves open: orders "prepared" or "unknown" or a close still owing its protections' cancels,
// protections "unknown".
std::vector<std::string> unsettled_records(Ledger& ledger) {
  std::vector<std::string> open;
  for (const json& order : records(ledger, "orders")) {
    const std::string status = order.value("status", "unknown");
    if (status == "prepared" || status == "unknown" || order.value("protection_cancels_owed", false)) {
      open.push_back("order " + order.dump());
    }
  }
  for (const json& protection : records(ledger, "protections")) {
    if (protection.value("status", "unknown") == "unknown") open.push_back("protection " + protection.dump());
  }
  return open;
}

// The account's position in base units as its stored fills add up.
Decimal ledger_position(Ledger& ledger, const std::string& account_id) {
  Decimal total;
  for (const json& fill : records(ledger, "fills")) {
    if (fill.value("account_id", "") != account_id) continue;
    total = *total.add(decimal_or_zero(fill.value("inventory_delta", json())));
  }
  return total;
}

TEST_F(OrderFlowCrashLongTest, KilledAnywhereTheLedgerEndsAtTheVenuesState) {
  const std::uint64_t seed = environment_number("TOLVAR_CRASH_SEED", std::random_device{}());
  wanted_kills_ = environment_number("TOLVAR_CRASH_KILLS", 50);
  std::cout << "order flow crash test: seed " << seed << ", kills " << wanted_kills_ << std::endl;
  rng_.seed(seed);
  standin_->set_price("BTC", "50000");

  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<Venue> venues = {{"binance", StandinVenue::Binance, "BTCUSDT", "1", ""},
                               {"okx", StandinVenue::Okx, "BTC-USDT-SWAP", "0.01", ""}};
  for (Venue& venue : venues) {
    json body = {{"name", venue.exchange}, {"exchange", venue.exchange}, {"environment", "live"},
                 {"api_key", "key"}, {"secret_key", "secret"}};
    if (venue.exchange == "okx") body["passphrase"] = "phrase";
    const LiveReply reply = post("accounts", body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    venue.account_id = json::parse(reply.body).value("id", "");
  }

  const Clock::time_point began = Clock::now();
  while (kills_ < wanted_kills_) {
    ASSERT_LT(Clock::now() - began, std::chrono::minutes(20)) << "kills so far " << kills_;
    step(venues[rng_() % venues.size()]);
  }

  // Reconciliation settles what the kills left, at the latest once every signed request has expired.
  auto shared = ledger();
  const auto agreed = [&] {
    if (!unsettled_records(*shared).empty()) return false;
    for (const Venue& venue : venues) {
      const Decimal venue_units = *parse_decimal_text(standin_->position(venue.standin, venue.venue_symbol));
      if (*venue_units.mul(*parse_decimal_text(venue.contract_size)) != ledger_position(*shared, venue.account_id)) {
        return false;
      }
    }
    return true;
  };
  const Clock::time_point settling = Clock::now();
  while (!agreed() && Clock::now() - settling < std::chrono::minutes(4)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  EXPECT_EQ(unsettled_records(*shared), std::vector<std::string>()) << "seed " << seed;
  for (const Venue& venue : venues) {
    const Decimal venue_units = *parse_decimal_text(standin_->position(venue.standin, venue.venue_symbol));
    const Decimal at_venue = *venue_units.mul(*parse_decimal_text(venue.contract_size));
    const Decimal in_ledger = ledger_position(*shared, venue.account_id);
    EXPECT_TRUE(at_venue == in_ledger) << venue.exchange << ": venue " << at_venue.to_string() << ", ledger "
                                       << in_ledger.to_string() << ", seed " << seed;
  }

  // Each client order ID reached the venue once.
  std::set<std::string> written;
  for (const StandinWrite& write : standin_->writes()) {
    if (!write.client_order_id.empty()) written.insert(write.client_order_id);
  }
  for (const std::string& id : written) EXPECT_LE(standin_->placements_of(id), 1U) << id << " seed " << seed;

  // Every venue order is the ledger's, in the venue's state, with its fills counted once.
  std::map<std::string, json> by_client_id;
  for (const json& order : records(*shared, "orders")) {
    if (order.contains("client_order_id") && order["client_order_id"].is_string()) {
      by_client_id[order["client_order_id"]] = order;
    }
  }
  std::set<std::string> protection_legs;
  for (const json& protection : records(*shared, "protections")) {
    for (const char* key : {"take_profit_client_order_id", "stop_loss_client_order_id"}) {
      if (protection.contains(key) && protection[key].is_string()) protection_legs.insert(protection[key]);
    }
  }
  for (const StandinOrder& order : standin_->orders()) {
    if (order.client_order_id.empty()) continue;  // a triggered leg's market order: its leg holds it
    if (protection_legs.count(order.client_order_id) != 0) continue;
    const auto found = by_client_id.find(order.client_order_id);
    ASSERT_NE(found, by_client_id.end()) << "venue order unknown to the ledger: " << order.client_order_id;
    const json& stored = found->second;
    const std::string expected = order.state == "filled"      ? "filled"
                                 : order.state == "cancelled" ? "cancelled"
                                                              : "accepted";
    EXPECT_EQ(stored.value("status", ""), expected) << stored << " seed " << seed;
    const Decimal venue_filled = *parse_decimal_text(order.filled.empty() ? "0" : order.filled);
    const Venue& venue = order.venue == StandinVenue::Binance ? venues[0] : venues[1];
    const Decimal filled_at_venue = *venue_filled.mul(*parse_decimal_text(venue.contract_size));
    EXPECT_TRUE(filled_at_venue == decimal_or_zero(stored.value("filled_quantity", json())))
        << "venue filled " << filled_at_venue.to_string() << ": " << stored << " seed " << seed;
  }
  std::cout << "order flow crash test: " << kills_ << " kills over " << operations_ << " operations, "
            << standin_->writes().size() << " venue writes, " << standin_->orders().size() << " venue orders"
            << std::endl;
}

}  // namespace
}  // namespace duru::trader::testing
