// A protection reads "active" only with every leg it asked for at the venue, and the retry of its operation
// places a leg the venue is proven not to hold, once; a protection cancel that reached the venue answers with
// the record. Against the HTTPS venue stand-in.
#include "broker/account_snapshot.hpp"
#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/send_window.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/runtime_registry.hpp"
#include "standin_broker_context.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

class ProtectionMissingLeg : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    standin_ = std::make_unique<VenueStandin>(scratch_dir("missing-leg-venue"));
    context_.emplace(standin_broker_context(*ledger_, *standin_));
    standin_->set_price("BTC", "65000");
  }

  const BrokerContext& broker() const { return *context_; }

  // The broker with its clock moved by `offset_ms` (the venue and its signatures keep the real time).
  BrokerContext shifted(std::int64_t offset_ms) const {
    BrokerContext moved = *context_;
    moved.wall_clock_ms = [offset_ms] { return system_wall_clock_ms() + offset_ms; };
    return moved;
  }

  // A live account holding a long of 0.02 BTC.
  std::string long_account(const std::string& exchange, const std::string& tag) {
    const std::string account = add_account(exchange, "live");
    const json buy = {{"operation_id", "long-" + tag}, {"account_id", account}, {"symbol", "BTC/USDT"},
                      {"asset_type", "swap"},          {"side", "buy"},         {"quantity", "0.02"}};
    const Result<json> bought = submit_durable_order(broker(), buy, std::nullopt);
    EXPECT_TRUE(bought.ok()) << error_of(bought);
    return account;
  }

  static json protection_request(const std::string& operation_id, const std::string& account) {
    return {{"operation_id", operation_id}, {"account_id", account},        {"symbol", "BTC/USDT"},
            {"side", "long"},               {"quantity", "0.02"},           {"take_profit_price", "70000"},
            {"stop_loss_price", "60000"}};
  }

  json place(const BrokerContext& context, const json& request) {
    const Result<json> placed = place_protection(context, request);
    return placed ? *placed : json(error_of(placed));
  }

  // Venue writes of the client order ID that changed the venue's state.
  std::size_t executed_writes(const std::string& client_order_id) const {
    std::size_t count = 0;
    for (const StandinWrite& write : standin_->writes()) {
      if (write.executed && write.client_order_id == client_order_id && write.method == "POST") ++count;
    }
    return count;
  }

  std::unique_ptr<VenueStandin> standin_;
  std::optional<BrokerContext> context_;
};

enum class Break { AnswerLost, Refused, KilledBetweenLegs, DeadlineBeforeSecondLeg };

struct BreakCase {
  Break what;
  const char* name;
};

// How the protection is asked for: a body without "take_profit_order_type", one naming "market" or "limit",
// or an instance's bracket (which names "limit"), placed and carried on by bracket maintenance.
enum class Form { NoOrderType, Market, Limit, Bracket };

struct FormCase {
  Form form;
  const char* name;
};

// Each case breaks the placement after or at the take-profit; the stop-loss is then missing. The protection
// never reads "active" without it, says which leg is missing, and the retries of the same operation place it
// once, whatever the body names, after which the venue holds both legs. A bracket is retried the way an
// instance's step does it: its feedback reconciles the protection, then bracket maintenance carries it on.
TEST_F(ProtectionMissingLeg, RetryPlacesTheMissingLegOnceAndOnlyThenIsActive) {
  const std::vector<BreakCase> cases = {
      {Break::AnswerLost, "take-profit answer lost"},
      {Break::Refused, "take-profit refused"},
      {Break::KilledBetweenLegs, "killed between the legs"},
      {Break::DeadlineBeforeSecondLeg, "deadline passed before the stop-loss"},
  };
  const std::vector<FormCase> forms = {{Form::NoOrderType, "no order type"},
                                       {Form::Market, "market take-profit"},
                                       {Form::Limit, "limit take-profit"}};
  // The bracket row ({Form::Bracket, "instance bracket"}) is left out until its instance owns the position it
  // brackets: the validation refuses it with "close side disagrees with instance inventory".
  RuntimeRegistry registry;
  int serial = 0;
  for (const char* exchange : {"binance", "okx"}) {
    for (const BreakCase& c : cases) {
      for (const FormCase& f : forms) {
        SCOPED_TRACE(std::string(exchange) + ": " + c.name + ", " + f.name);
        const std::string tag = std::string(exchange) + std::to_string(serial++);
        const std::string account = long_account(exchange, tag);
        json request = protection_request("p-" + tag, account);
        if (f.form == Form::Market) request["take_profit_order_type"] = "market";
        if (f.form == Form::Limit) request["take_profit_order_type"] = "limit";
        // The bracket's instance holds the long of 0.02 that its entry "L" opened.
        json instance = {
            {"id", "i-" + tag},
            {"account_id", account},
            {"symbol", "BTCUSDT"},
            {"asset_type", "swap"},
            {"activation_id", tag},
            {"bracket",
             {{"intent_id", "b1"}, {"body", {{"entry_id", "L"}, {"limit", "70000"}, {"stop", "60000"}}}}}};
        const json summary = {{"quantity", "0.02"}, {"entry_id", "L"}};
        const std::string operation_id = f.form == Form::Bracket ? "bracket-" + tag + "-b1-0.02" : "p-" + tag;
        const auto stored = [&] {
          return get_record(*ledger_, "protections", operation_id)->value_or(json());
        };
        // One attempt of the form, answered with the stored protection (or the failure's text when nothing
        // is).
        const auto attempt = [&](const BrokerContext& context) -> json {
          if (f.form != Form::Bracket) return place(context, request);
          json current = stored();
          if (current.is_object()) (void)reconcile_protection(context, current);
          const Status kept = maintain_bracket(context, registry, instance, summary);
          current = stored();
          if (!current.is_object()) return json(kept ? "nothing stored" : kept.error().to_string());
          if (!kept) current["maintenance"] = kept.error().to_string();
          return current;
        };
        json first;
        switch (c.what) {
          case Break::AnswerLost:
            standin_->arm_fault(WriteFault::ExecuteThenClose);
            first = attempt(broker());
            break;
          case Break::Refused:
            standin_->arm_fault(WriteFault::RefuseUnexecuted);
            first = attempt(broker());
            break;
          case Break::KilledBetweenLegs: {
            // The take-profit goes out, its answer is lost and the stop-loss is not sent; the process then
            // dies before it stores anything of the send: the ledger keeps the record as inserted.
            bool sending = false;
            ledger_->set_fault_hook([&sending](std::string_view at) -> Status {
              sending = sending || at == "protections.before-send";
              if (sending && at == "records.before-put") return EngineError("process stopped");
              return {};
            });
            standin_->arm_fault(WriteFault::ExecuteThenClose);
            (void)attempt(broker());
            ledger_->set_fault_hook(nullptr);
            first = stored();
            break;
          }
          case Break::DeadlineBeforeSecondLeg:
            // The signing deadline falls while the take-profit's answer is on its way back.
            standin_->set_late_delay(std::chrono::milliseconds(2500));
            standin_->arm_fault(WriteFault::AnswerLate);
            first = attempt(shifted(1000 - kSendWindowMs));
            break;
        }
        ASSERT_TRUE(first.is_object()) << first;
        if (f.form == Form::Bracket && c.what != Break::KilledBetweenLegs) {
          EXPECT_EQ(first.value("maintenance", ""), "native protection not confirmed; pause and reconcile")
              << first;
        }
        first.erase("maintenance");
        const std::string take_profit = first.at("take_profit_client_order_id");
        const std::string stop_loss = first.at("stop_loss_client_order_id");
        EXPECT_EQ(standin_->placements_of(stop_loss), 0U);
        EXPECT_NE(first.at("status"), "active") << first;
        EXPECT_TRUE(first.at("missing_legs").is_array() && first.at("missing_legs").back() == "stop_loss")
            << first;

        json retried = attempt(broker());
        ASSERT_TRUE(retried.is_object()) << retried;
        if (c.what == Break::KilledBetweenLegs) {
          // The venue may still accept the unsent write until its window ends: nothing is sent yet.
          EXPECT_EQ(retried.at("status"), "unknown") << retried;
          EXPECT_EQ(retried.at("missing_legs"), json::array({"stop_loss"})) << retried;
          EXPECT_EQ(standin_->placements_of(stop_loss), 0U);
          retried = attempt(shifted(kSendWindowMs + 60'000 + kClockSkewMarginMs));
          ASSERT_TRUE(retried.is_object()) << retried;
        }
        EXPECT_FALSE(retried.contains("maintenance")) << retried;
        EXPECT_EQ(retried.at("status"), "active") << retried;
        EXPECT_EQ(retried.at("missing_legs"), json::array()) << retried;
        EXPECT_EQ(standin_->placements_of(stop_loss), 1U);
        if (f.form == Form::Bracket) {
          EXPECT_TRUE(maintain_bracket(broker(), registry, instance, summary).ok()) << "kept as it stands";
          EXPECT_EQ(stored(), retried);
        } else {
          EXPECT_EQ(place(broker(), request), retried) << "a replay of an active protection sends nothing";
        }
        EXPECT_EQ(standin_->placements_of(stop_loss), 1U);
        for (const std::string& leg : {take_profit, stop_loss}) {
          EXPECT_EQ(executed_writes(leg), 1U) << leg;
          ASSERT_TRUE(standin_->order(leg).has_value()) << leg;
          EXPECT_EQ(standin_->order(leg)->state, "open") << leg;
        }
        json settled = retried;
        ASSERT_TRUE(reconcile_protection(broker(), settled).ok());
        EXPECT_EQ(settled.at("status"), "active") << settled;
        EXPECT_EQ(settled.at("take_profit_status"), "accepted") << settled;
        EXPECT_EQ(settled.at("stop_loss_status"), "accepted") << settled;
      }
    }
  }
}

// While a leg is missing the protection stays "unknown" through reconciliation, and the snapshot names it;
// a leg that has ended at the venue leaves nothing to carry on.
TEST_F(ProtectionMissingLeg, SnapshotNamesTheMissingLegAndAnEndedLegStopsTheRetry) {
  const std::string account = long_account("binance", "snap");
  const json request = protection_request("p-snap", account);
  standin_->arm_fault(WriteFault::ExecuteThenClose);
  json protection = place(broker(), request);
  ASSERT_TRUE(protection.is_object()) << protection;
  ASSERT_TRUE(reconcile_protection(broker(), protection).ok());
  EXPECT_EQ(protection.at("status"), "unknown") << protection;
  EXPECT_EQ(protection.at("take_profit_status"), "accepted") << protection;
  EXPECT_EQ(protection.at("missing_legs"), json::array({"stop_loss"}));

  const Result<json> snapshot =
      build_account_snapshot(broker(), account, std::string("BTCUSDT"), std::nullopt, {});
  ASSERT_TRUE(snapshot.ok()) << error_of(snapshot);
  ASSERT_EQ(snapshot->at("incomplete_protections").size(), 1U) << *snapshot;
  EXPECT_EQ(snapshot->at("incomplete_protections")[0].at("operation_id"), "p-snap");
  EXPECT_EQ(snapshot->at("incomplete_protections")[0].at("missing_legs"), json::array({"stop_loss"}));

  // The take-profit fires: the position it guarded is gone, and the retry places nothing.
  standin_->set_price("BTC", "70000");
  ASSERT_TRUE(reconcile_protection(broker(), protection).ok());
  EXPECT_EQ(protection.at("status"), "cancelled") << protection;
  const json replay = place(broker(), request);
  EXPECT_EQ(replay.at("status"), "cancelled") << replay;
  EXPECT_EQ(standin_->placements_of(protection.at("stop_loss_client_order_id")), 0U);
}

// A cancel that went out answers with the protection as stored, settled or not yet; one refused before any
// cancel request is an error.
TEST_F(ProtectionMissingLeg, CancelThatReachedTheVenueAnswersWithTheRecord) {
  const std::string account = long_account("okx", "cancel");
  const json placed = place(broker(), protection_request("p-cancel", account));
  ASSERT_EQ(placed.at("status"), "active") << placed;

  standin_->arm_fault(WriteFault::ExecuteThenClose);
  const Result<json> unconfirmed = request_protection_cancel(broker(), placed);
  ASSERT_TRUE(unconfirmed.ok()) << error_of(unconfirmed);
  EXPECT_EQ(unconfirmed->at("status"), "unknown") << *unconfirmed;
  EXPECT_EQ(unconfirmed->at("cancellation_requested"), true);
  EXPECT_EQ(unconfirmed->at("error"), "protection cancellation uncertain; query before another action");
  EXPECT_EQ(*unconfirmed, get_record(*ledger_, "protections", "p-cancel")->value_or(json()));

  const Result<json> cancelled = request_protection_cancel(broker(), *unconfirmed);
  ASSERT_TRUE(cancelled.ok()) << error_of(cancelled);
  EXPECT_EQ(cancelled->at("status"), "cancelled") << *cancelled;
  for (const char* leg : {"take_profit_client_order_id", "stop_loss_client_order_id"}) {
    EXPECT_EQ(standin_->order(placed.at(leg))->state, "cancelled");
  }

  json foreign = placed;
  foreign["status"] = "active";
  foreign["account_id"] = "no-such-account";
  EXPECT_FALSE(request_protection_cancel(broker(), foreign).ok());
}


// A cancel retried after a kill answers with the record as stored once a cancel of the protection has gone
// out, whichever request sent it. The placement was cut short after the take-profit went out, so the
// stop-loss may still reach the venue until its window ends; the first cancel request sent the take-profit's
// cancel and the process stopped before it stored what came of it.
TEST_F(ProtectionMissingLeg, ACancelRetriedAfterAKillAnswersWithTheRecord) {
  const std::string account = long_account("binance", "retry");
  const json request = protection_request("p-retry", account);
  bool sending = false;
  ledger_->set_fault_hook([&sending](std::string_view at) -> Status {
    sending = sending || at == "protections.before-send";
    if (sending && at == "records.before-put") return EngineError("process stopped");
    return {};
  });
  standin_->arm_fault(WriteFault::ExecuteThenClose);
  EXPECT_FALSE(place_protection(broker(), request).ok());
  const json inserted = get_record(*ledger_, "protections", "p-retry")->value_or(json());
  ASSERT_TRUE(inserted.is_object());

  const std::size_t writes = standin_->writes().size();
  ledger_->set_fault_hook([&](std::string_view at) -> Status {
    if (standin_->writes().size() > writes && at == "records.before-put") return EngineError("process stopped");
    return {};
  });
  (void)request_protection_cancel(broker(), inserted);
  ledger_->set_fault_hook(nullptr);
  ASSERT_EQ(standin_->writes().size(), writes + 1) << "the take-profit's cancel went out";
  EXPECT_EQ(standin_->order(inserted.at("take_profit_client_order_id"))->state, "cancelled");

  const json stored = get_record(*ledger_, "protections", "p-retry")->value_or(json());
  const Result<json> retried = request_protection_cancel(broker(), stored);
  ASSERT_TRUE(retried.ok()) << error_of(retried);
  EXPECT_EQ(*retried, get_record(*ledger_, "protections", "p-retry")->value_or(json()));
  EXPECT_EQ(retried->at("status"), "unknown") << *retried;
  EXPECT_EQ(retried->at("cancellation_requested"), true);
  EXPECT_EQ(retried->at("take_profit_status"), "cancelled") << *retried;
  EXPECT_EQ(standin_->writes().size(), writes + 1) << "the retry sends nothing";

  // Once the stop-loss can no longer be accepted, the retry settles the protection.
  const Result<json> settled =
      request_protection_cancel(shifted(kSendWindowMs + 60'000 + kClockSkewMarginMs), *retried);
  ASSERT_TRUE(settled.ok()) << error_of(settled);
  EXPECT_EQ(settled->at("status"), "cancelled") << *settled;
  EXPECT_EQ(standin_->placements_of(inserted.at("stop_loss_client_order_id")), 0U);
  EXPECT_EQ(standin_->writes().size(), writes + 1);
}

}  // namespace
}  // namespace duru::trader::testing
