// Preparing a deployment.
#include "deployments/deployment_preparation.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/canonical_symbol.hpp"
#include "broker/request_fields.hpp"
#include "common/canonical_json.hpp"
#include "common/json_equality.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "common/uuid_text.hpp"
#include "deployments/deployment_description.hpp"
#include "deployments/deployment_fields.hpp"
#include "deployments/deployment_instance_id.hpp"
#include "deployments/frozen_configuration.hpp"
#include "deployments/live_template.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_creation.hpp"
#include "scheduler/instance_precheck.hpp"
#include "scheduler/script_admission.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// Turns a deployment request into a stored deployment record and, when the precheck succeeds, an
// instance record inserted with it. prepare_deployment takes the lock and prepare_locked runs the
// stages: replay check by request hash, checks of template, account and budget, then one
// configuration object that build_configuration fills, apply_risk_overrides overwrites and
// settle_warmup completes. That order matters, since later stages read or replace keys set
// earlier. The account revision frozen in the configuration is computed again just before the
// insert, to catch an edit made in between.
constexpr std::uint64_t kMinWarmupBars = 1000;
constexpr std::uint64_t kMaxWarmupBars = 100000;

const json kNull;

// A missing member comes back as a reference to the shared kNull, so lookups can be nested and an
// absent template value enters the configuration as JSON null, not as an error. Where a value must
// be present, the code uses require_text_field or a check of its own.
const json& member(const json& object, std::string_view key) {
  const json* found = find_member(object, key);
  return found != nullptr ? *found : kNull;
}

// The deployment id as given, which must be the canonical text of the UUID it spells.
Result<std::string> read_deployment_id(const json& request) {
  DURU_TRY_ASSIGN(const std::string_view given, require_text_field(request, "deployment_id"));
  DURU_TRY_ASSIGN(const UuidBytes bytes, parse_uuid_text(given, "deployment ID"));
  // Parsing also accepts upper case, braces and the urn form. Printing the bytes again and
  // comparing refuses those, because the text is used as the ledger key and two spellings of one
  // UUID would name two deployments. The UUID version is not looked at.
  if (uuid_text(bytes) != given) return EngineError("deployment ID must be a canonical UUID");
  return std::string(given);
}

// The daily loss threshold: exactly 5 percent of the budget, so that twenty of them are the budget again.
Result<Decimal> five_percent_of(const Decimal& budget) {
  // Mantissa 5 with scale 2 is 0.05, so a budget of 1000 gives a threshold of 50.
  auto daily = budget.mul(Decimal::from_parts(false, 5, 2).value());
  if (!daily) return EngineError("budget exceeds Decimal range");
  const auto back = daily->mul(Decimal::from_integer(20));
  // Multiplying back shows whether the product was exact: 50 * 20 is 1000 again and passes. A
  // budget of one unit in the 28th decimal place has no twentieth that Decimal can hold, so it is
  // refused and no rounded limit is stored.
  if (daily->is_zero() || !back || *back != budget)
    return EngineError("budget precision cannot represent an exact 5 percent daily loss threshold");
  return *daily;
}

// The risk overrides written over the configuration: decimals normalised, the warm-up as a count.
Status apply_risk_overrides(const json& overrides, json& configuration) {
  DURU_TRY(reject_unknown_fields(
      overrides, {"max_order_notional", "max_exposure", "daily_loss", "max_entry_deviation_bps", "warmup_bars"},
      "risk override"));
  // Override key on the left, configuration key on the right. The last two pairs differ, and
  // settle_warmup later repeats those values under the override names.
  const std::pair<const char*, const char*> decimals[] = {{"max_order_notional", "max_order_notional"},
                                                          {"max_exposure", "max_exposure"},
                                                          {"daily_loss", "daily_loss_limit"},
                                                          {"max_entry_deviation_bps", "max_price_deviation_bps"}};
  for (const auto& [override_key, configuration_key] : decimals) {
    // An override that is not given leaves the default from build_configuration in place.
    if (find_member(overrides, override_key) == nullptr) continue;
    DURU_TRY_ASSIGN(const Decimal value, read_plain_decimal_field(overrides, override_key));
    configuration[configuration_key] = trimmed_decimal_text(value);
  }
  if (const json* warmup = find_member(overrides, "warmup_bars")) {
    const auto bars = json_count(*warmup);
    // Both ends are allowed: 1000 and 100000 pass, 999 and 100001 do not.
    if (!bars || *bars < kMinWarmupBars || *bars > kMaxWarmupBars)
      return EngineError("warmup override must be an integer 1000..100000");
    configuration["warmup"] = *bars;
  }
  return {};
}

json account_snapshot(const AccountPublic& account) {
  // The fields are named one by one, so nothing else of the loaded account gets into the stored
  // configuration.
  return json{{"id", account.id}, {"name", account.name}, {"exchange", account.exchange},
              {"environment", account.environment}};
}

// The instance configuration before the overrides: the template's script, inputs and market, the request's
// account and symbol, and the limits the budget gives.
Result<json> build_configuration(const json& request, const json& live_template, const LoadedAccount& loaded,
                                 const std::string& account_revision, const Decimal& budget, const Decimal& daily) {
  DURU_TRY_ASSIGN(const std::string_view name, require_text_field(live_template, "name"));
  json configuration = json::object();
  configuration["name"] = name;
  configuration["source"] = member(live_template, "source");
  configuration["source_name"] = member(member(live_template, "origin"), "source_name");
  configuration["source_revision"] = member(live_template, "source_revision");
  configuration["parameters"] = member(live_template, "params");
  configuration["libraries"] = member(live_template, "libraries");
  configuration["strategy_properties"] = member(live_template, "strategy_properties");
  configuration["account_id"] = member(request, "account_id");
  configuration["account_snapshot"] = account_snapshot(loaded.account);
  configuration["account_revision"] = account_revision;
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(request, "symbol"));
  DURU_TRY_ASSIGN(std::string normalised, normalize_symbol(symbol));
  configuration["symbol"] = std::move(normalised);
  configuration["asset_type"] = member(live_template, "asset_type");
  configuration["timeframe"] = member(live_template, "timeframe");
  // Until an override replaces them, the whole budget is the limit for a single order and for the
  // exposure: 1000 gives 1000 for both, beside a daily loss limit of 50.
  const std::string budget_text = budget.to_string();
  configuration["budget"] = budget_text;
  configuration["max_order_notional"] = budget_text;
  configuration["max_exposure"] = budget_text;
  configuration["daily_loss_limit"] = trimmed_decimal_text(daily);
  // 100 basis points are 1 percent; kept as text like the other decimal limits.
  configuration["max_price_deviation_bps"] = "100";
  configuration["warmup"] = kMinWarmupBars;
  // The list of risk overrides has no key for leverage, so a request cannot change this.
  configuration["leverage"] = 1;
  configuration["origin"] = member(live_template, "origin");
  configuration["deployment_id"] = member(request, "deployment_id");
  return configuration;
}

// The warm-up the script needs, which raises the configured one and may not pass the verifiable history.
Status settle_warmup(json& configuration) {
  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(configuration));
  // A script that needs more than the limit is refused, not cut down to it, as it would then run
  // on less history than it asked for.
  if (requirements.warmup_bars > kMaxWarmupBars)
    return EngineError("verifiable warmup exceeds the supported history limit");
  const std::uint64_t configured = json_count(member(configuration, "warmup")).value_or(kMinWarmupBars);
  // The largest wins: with 1000 configured and 2500 needed the result is 2500, while an override
  // of 5000 stays. An override is at most 100000 and the script's need was just checked, so the
  // result stays within the limit.
  configuration["warmup"] = std::max({configured, requirements.warmup_bars, kMinWarmupBars});
  // These three repeat settled values under the names the override body uses. They have to follow
  // the line above, or "warmup_bars" could differ from "warmup".
  configuration["daily_loss"] = configuration["daily_loss_limit"];
  configuration["max_entry_deviation_bps"] = configuration["max_price_deviation_bps"];
  configuration["warmup_bars"] = configuration["warmup"];
  return {};
}

// Sets the live instance beside the backtest it came from, for the reader of the deployment. The
// caller passes the template's symbol already normalised, as the instance's is, so a mere
// difference in spelling does not count as a change.
json live_differences(const json& instance, const json& live_template, const std::string& original_symbol,
                      const AccountPublic& account) {
  const json& original_exchange = member(live_template, "exchange");
  // A template whose exchange is missing or not text counts as changed, since no match can be
  // shown.
  const bool same_exchange =
      original_exchange.is_string() && original_exchange.get_ref<const std::string&>() == account.exchange;
  return json{
      {"symbol_changed", !json_equal(member(instance, "symbol"), json(original_symbol))},
      {"original_symbol", original_symbol},
      {"live_symbol", member(instance, "symbol")},
      {"exchange_changed", !same_exchange},
      {"original_exchange", original_exchange},
      {"live_exchange", account.exchange},
      {"initial_capital",
       {{"backtest", member(member(live_template, "strategy_properties"), "initialCapital")},
        {"live_budget", member(instance, "budget")}}},
      {"simulation_only", {"commissionType", "commissionValue", "slippageTicks", "backtestFillLimitsAssumption"}},
      {"execution_timing", "closed-bar signals execute after the real close; no backtest close/next-open fill guarantee"},
      {"margin", "backtest margins are source configuration, not venue leverage; observed live leverage must remain 1"},
      {"daily_loss", "realized P&L less actual fees triggers pause; it is not a guaranteed loss cap or automatic flatten"}};
}

// The precheck's report, or, when it refuses, the refusal in the report's place.
json precheck_answer(const BrokerContext& broker, const json& instance) {
  // A refusal is turned into data, so preparation goes on and stores a failed deployment that
  // carries the reason, where returning the error would leave no record.
  Result<json> report = precheck_instance(broker, instance);
  if (report) return std::move(*report);
  return json{{"success", false}, {"supported", false}, {"error", report.error().message()}};
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The caller must hold the deployment lock. The one insert made here comes at the end, so a check
// that fails before it leaves no deployment record under the id.
Result<json> prepare_locked(const BrokerContext& broker, const json& request) {
  Ledger& ledger = broker.ledger;
  DURU_TRY(reject_unknown_fields(request,
                                 {"deployment_id", "run_id", "account_id", "budget", "symbol", "risk_overrides",
                                  "timeframe", "template"},
                                 "deployment request"));
  DURU_TRY_ASSIGN(const std::string deployment_id, read_deployment_id(request));
  // The hash covers the whole request, template included, so a reused id with any changed field is
  // a conflict.
  const std::string request_hash = json_sha256_hex(request);
  DURU_TRY_ASSIGN(const auto existing, get_record(ledger, "deployments", deployment_id));
  // Repeating a request returns the stored deployment without a second precheck, also when the
  // first one failed; a fresh attempt therefore needs a new id.
  if (existing) {
    const json& stored_hash = member(*existing, "request_hash");
    if (stored_hash.is_string() && stored_hash.get_ref<const std::string&>() == request_hash)
      return describe_deployment(ledger, deployment_id);
    return EngineError("deployment ID already used for different configuration");
  }

  DURU_TRY_ASSIGN(const std::string_view run_id, require_text_field(request, "run_id"));
  const json& live_template = member(request, "template");
  DURU_TRY(check_live_template(live_template, run_id));
  // The timeframe may be left out or restated, but not changed: the configuration takes it from
  // the template in either case.
  if (find_member(request, "timeframe") != nullptr &&
      !json_equal(member(request, "timeframe"), member(live_template, "timeframe")))
    return EngineError("live timeframe must equal the source backtest timeframe");

  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(request, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const Decimal budget, read_plain_decimal_field(request, "budget"));
  // The plain decimal form has no sign, so zero is the only value left to refuse.
  if (budget.is_zero()) return EngineError("budget must be positive");
  DURU_TRY_ASSIGN(const Decimal daily, five_percent_of(budget));

  DURU_TRY_ASSIGN(const std::string account_revision, compute_account_revision(ledger, loaded.account.id));
  DURU_TRY_ASSIGN(json configuration,
                  build_configuration(request, live_template, loaded, account_revision, budget, daily));
  if (find_member(request, "risk_overrides") != nullptr)
    DURU_TRY(apply_risk_overrides(member(request, "risk_overrides"), configuration));
  DURU_TRY(settle_warmup(configuration));

  const std::string instance_id = derive_deployment_instance_id(deployment_id);
  // The id follows from the deployment id, for which no record was found above. An instance
  // already stored under it therefore has no matching deployment, and it is refused, not
  // overwritten.
  DURU_TRY_ASSIGN(const auto occupied, get_record(ledger, "instances", instance_id));
  if (occupied) return EngineError("deployment instance ID already occupied");
  DURU_TRY_ASSIGN(const json instance, init_instance_record(std::move(configuration), instance_id));

  json precheck = precheck_answer(broker, instance);
  const json& success = member(precheck, "success");
  // Only a boolean true counts; a report with no "success" or another kind there is a failure. The
  // value is taken now because `success` points into `precheck`, which is moved into the record
  // below.
  const bool prepared = success.is_boolean() && success.get<bool>();
  DURU_TRY_ASSIGN(const std::string_view template_symbol, require_text_field(live_template, "symbol"));
  DURU_TRY_ASSIGN(const std::string original_symbol, normalize_symbol(template_symbol));

  // A failed precheck is stored too: "instance_id" is then null, while "config" still holds the
  // full instance that was tested.
  json deployment{{"id", deployment_id},
                  {"status", prepared ? "prepared" : "failed"},
                  {"instance_id", prepared ? json(instance_id) : json(nullptr)},
                  {"config", instance},
                  {"origin", member(live_template, "origin")},
                  {"precheck", std::move(precheck)},
                  {"confirmation_payload",
                   {{"deployment_id", deployment_id}, {"configuration_fingerprint", configuration_fingerprint(instance)}}},
                  {"differences", live_differences(instance, live_template, original_symbol, loaded.account)},
                  {"request_hash", request_hash},
                  {"created_at", now_ms()}};
  // The companion keeps a pointer to `instance`, which must stay alive and unchanged until the
  // insert returns. After a failed precheck the list is empty and no instance record is written.
  std::vector<CompanionRecord> companions;
  if (prepared) companions.push_back(CompanionRecord{"instances", instance_id, &instance});

  // An account edited while the precheck ran would leave the frozen revision stale from the start.
  DURU_TRY_ASSIGN(const std::string revision_now, compute_account_revision(ledger, loaded.account.id));
  if (revision_now != account_revision)
    return EngineError("account changed during preparation; retry with a new deployment ID");

  DURU_TRY_ASSIGN(const bool inserted,
                  insert_records_with_event(ledger, "deployments", deployment_id, deployment, companions,
                                            "deployment.prepared"));
  // False is not a ledger error but a record that was already there, so the caller is sent to look
  // at that one.
  if (!inserted) return EngineError("deployment concurrently prepared; query its status");
  // Answers from the ledger, so a first call and a later repeat are described by the same code.
  return describe_deployment(ledger, deployment_id);
}

}  // namespace

Result<json> prepare_deployment(const BrokerContext& broker, FifoAsyncLock& deployment_lock, const json& request) {
  // Held until the function returns, so the search for an existing deployment and the insert
  // cannot interleave with another preparation under the same lock.
  const FifoAsyncLock::Hold hold = deployment_lock.acquire_blocking();
  return prepare_locked(broker, request);
}

}  // namespace duru::trader
