// Validating an instance configuration.
#include "scheduler/instance_configuration.hpp"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/canonical_symbol.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "scheduler/script_admission.hpp"

namespace duru::trader {
namespace {

// Stands in for a warm-up that was not given as a count, and matches the 1000 that
// init_instance_record stores when the key is missing or null.
constexpr std::uint64_t kDefaultWarmup = 1000;

// Zero needs its own test, because it is not negative and would otherwise pass as a limit.
bool is_positive(const Decimal& value) { return !value.is_zero() && !value.is_negative(); }

Status check_positive_decimal(const nlohmann::json& configuration, std::string_view key) {
  DURU_TRY_ASSIGN(const Decimal value, require_decimal_field(configuration, key));
  // The key leads the message, so a "max_exposure" of "0" reports "max_exposure must be positive".
  if (!is_positive(value)) return EngineError(std::string(key) + " must be positive");
  return {};
}

// A count member: its value when it is a JSON integer of zero or more, none otherwise.
std::optional<std::uint64_t> count_member(const nlohmann::json& configuration, std::string_view key) {
  const nlohmann::json* member = find_member(configuration, key);
  return member != nullptr ? json_count(*member) : std::nullopt;
}

}  // namespace

Status validate_instance_configuration(const nlohmann::json& configuration) {
  // All four texts are required before any is examined, so a missing account is reported ahead of
  // a malformed symbol.
  for (const char* key : {"name", "source", "account_id", "symbol"}) {
    DURU_TRY(require_text_field(configuration, key));
  }
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(configuration, "symbol"));
  // The normalised text is dropped here; only its success counts. init_instance_record normalises
  // again and stores the result.
  DURU_TRY(normalize_symbol(symbol));
  DURU_TRY(read_market_field(configuration));
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(configuration, "source"));
  // The size is counted in bytes, not characters, and exactly 1048576 still passes. Testing it
  // here keeps a larger source from reaching the admission, which compiles it.
  if (source.size() > kMaxInstanceSourceBytes) return EngineError("source too large");

  {
    // The budget does not use check_positive_decimal because text that does not parse gets the
    // "invalid budget" context here.
    const nlohmann::json* budget = find_member(configuration, "budget");
    if (budget == nullptr || !budget->is_string()) return EngineError("budget must be a decimal string");
    auto parsed = parse_decimal_text(budget->get_ref<const std::string&>());
    if (!parsed) return std::move(parsed).error().with_context("invalid budget");
    if (!is_positive(*parsed)) return EngineError("budget must be positive");
  }
  for (const char* key : {"max_order_notional", "max_exposure", "daily_loss_limit", "max_price_deviation_bps"}) {
    DURU_TRY(check_positive_decimal(configuration, key));
  }
  DURU_TRY_ASSIGN(const Decimal deviation, require_decimal_field(configuration, "max_price_deviation_bps"));
  // The bound itself is allowed: 10000 basis points are 100 percent, so "10000" passes and
  // "10000.01" fails.
  if (deviation > Decimal::from_integer(10000)) return EngineError("price deviation exceeds 100 percent");

  // A missing leverage passes, since init_instance_record writes 1 into the record in any case.
  if (const auto leverage = count_member(configuration, "leverage"); leverage && *leverage != 1)
    return EngineError("first release requires leverage 1; account mode/leverage is never changed implicitly");
  std::uint64_t warmup = kDefaultWarmup;
  if (const auto configured = count_member(configuration, "warmup")) {
    if (*configured < 1000 || *configured > 100000) return EngineError("warmup must be 1000..100000");
    warmup = *configured;
  }
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(configuration, "timeframe"));
  DURU_TRY(fixed_timeframe_to_seconds(timeframe));
  // An explicit null counts as no parameters; an array or a text is refused.
  if (const nlohmann::json* parameters = find_member(configuration, "parameters");
      parameters != nullptr && !parameters->is_null() && !parameters->is_object())
    return EngineError("parameters must be an object");

  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(configuration));
  // The default is held to this as well: a script needing 1500 bars fails when no warm-up is
  // given, as 1000 is below 1500, and passes with 1500 configured.
  if (warmup < requirements.warmup_bars)
    return EngineError("observed warmup must cover at least " + std::to_string(requirements.warmup_bars) +
                       " bars of provable strategy history");

  // The presence of a key is enough to refuse it, even with a null value. init_instance_record
  // keeps the configuration's other members, so a secret let through here would end up in the
  // stored record.
  for (const char* key : {"api_key", "secret_key", "passphrase", "headers", "tag", "environment"}) {
    if (find_member(configuration, key) != nullptr)
      return EngineError("credentials and exchange routing cannot be strategy configuration");
  }
  return {};
}

}  // namespace duru::trader
