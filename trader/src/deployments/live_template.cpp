// Checking a backtest's live template.
#include "deployments/live_template.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/canonical_symbol.hpp"
#include "broker/request_fields.hpp"
#include "common/json_equality.hpp"
#include "common/json_members.hpp"
#include "deployments/deployment_fields.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "support/sha256.hpp"

namespace duru::trader {
namespace {

// Checks that a backtest's template agrees with itself and with the requested run, and answers
// with the first disagreement. The entry point at the end limits the keys and the identity, then
// hands the same JSON object to one helper per topic; the helpers change nothing and share no
// state. Absent members are read as null, so they fail the comparisons with text without a branch
// of their own. The source is checked before the origin, so the origin is compared with a digest
// and a revision that have already been verified.
constexpr std::size_t kMaxTemplateSourceBytes = 1048576;
constexpr std::size_t kMaxFingerprintBytes = 256;

constexpr std::array<std::string_view, 13> kStrategyPropertyKeys = {
    "initialCapital",   "pyramiding",   "quantityValue",        "commissionValue", "slippageTicks",
    "backtestFillLimitsAssumption", "marginLong", "marginShort", "processOrdersOnClose", "calcOnOrderFills",
    "quantityType",     "commissionType", "closeEntriesRule"};

// Lives as long as the program, so that member() can return a reference even when the key is
// absent.
const nlohmann::json kNull;

// The result refers into the object passed in, or to the shared null, so it must not be used after
// that object is gone. No copy is made, which matters for large members such as the source.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = find_member(object, key);
  return found != nullptr ? *found : kNull;
}

bool is_text(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// The canonical decimal text of an integer from 1 to 4294967295: digits only, no leading zero.
bool is_input_call_id(std::string_view text) {
  // The limit of ten digits keeps the sum below at most 9999999999, far inside 64 bits, so it
  // cannot overflow. "0" and "007" fail here on their first digit.
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still be too large: "4294967295" passes and "4294967296" is refused here.
  return value <= 4294967295u;
}

Status check_source(const nlohmann::json& live_template) {
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(live_template, "source"));
  // The size is tested before hashing, so an oversized source is never hashed: 1048576 bytes pass,
  // 1048577 do not. The answer is the same as for a wrong digest.
  if (source.size() > kMaxTemplateSourceBytes) return EngineError("backtest source digest mismatch");
  DURU_TRY_ASSIGN(const std::string_view digest, require_text_field(live_template, "source_sha256"));
  if (digest != sha256_hex(source)) return EngineError("backtest source digest mismatch");
  DURU_TRY_ASSIGN(const std::string_view fingerprint, require_text_field(live_template, "fingerprint"));
  // The revision is held twice, as "fingerprint" and "source_revision", and both must be the same
  // text of at most 256 bytes.
  if (fingerprint.size() > kMaxFingerprintBytes || !is_text(member(live_template, "source_revision"), fingerprint))
    return EngineError("invalid immutable backtest revision");
  return {};
}

Status check_origin(const nlohmann::json& live_template, std::string_view run_id) {
  const nlohmann::json& origin = member(live_template, "origin");
  // The object test leads the chain, and any failing part gives the one shared message. The
  // strategy properties are merely compared with the origin's "simulation" here; that they are an
  // object with the right keys is left to check_strategy_properties.
  const bool consistent = origin.is_object() && is_text(member(origin, "run_id"), run_id) &&
                          json_equal(member(origin, "source_sha256"), member(live_template, "source_sha256")) &&
                          member(origin, "fingerprint").is_string() &&
                          json_equal(member(origin, "fingerprint"), member(live_template, "fingerprint")) &&
                          json_equal(member(origin, "simulation"), member(live_template, "strategy_properties"));
  if (!consistent) return EngineError("backtest origin/configuration mismatch");
  const nlohmann::json& market_source = member(origin, "market_source");
  // Timeframes are compared as written, without conversion, so "60m" against "1h" is a mismatch
  // although both last an hour.
  if (!json_equal(member(market_source, "timeframe"), member(live_template, "timeframe")))
    return EngineError("backtest origin timeframe mismatch");
  DURU_TRY_ASSIGN(const std::string_view origin_symbol, require_text_field(market_source, "symbol"));
  // Unlike the timeframe, the symbols are compared in normalised form, so two spellings that
  // normalise to the same text agree. A symbol that cannot be normalised ends the check with that
  // error instead of a mismatch.
  DURU_TRY_ASSIGN(const std::string origin_normalised, normalize_symbol(origin_symbol));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(live_template, "symbol"));
  DURU_TRY_ASSIGN(const std::string normalised, normalize_symbol(symbol));
  if (origin_normalised != normalised) return EngineError("backtest origin symbol mismatch");
  return {};
}

Status check_strategy_properties(const nlohmann::json& properties) {
  if (!properties.is_object()) return EngineError("effective strategy properties are required");
  // Equal size plus the presence of each listed key proves an exact match: 13 members that include
  // all 13 names leave no room for an extra one. The values themselves are not examined.
  const bool complete = properties.size() == kStrategyPropertyKeys.size() &&
                        std::all_of(kStrategyPropertyKeys.begin(), kStrategyPropertyKeys.end(),
                                    [&](std::string_view key) { return find_member(properties, key) != nullptr; });
  if (!complete) return EngineError("complete effective strategy properties are required");
  return {};
}

Status check_inputs_and_libraries(const nlohmann::json& params, const nlohmann::json& libraries) {
  if (!params.is_object() || !libraries.is_object())
    return EngineError("typed params and locked libraries are required");
  // An empty object passes for both params and libraries, since the loops then have nothing to
  // refuse.
  for (const auto& [key, input] : params.items()) {
    if (!is_input_call_id(key)) return EngineError("typed input call ID must be canonical");
    DURU_TRY(reject_unknown_fields(input, {"type", "value"}, "typed input"));
    // Unknown fields are already refused, so a size of two means that both "type" and "value" are
    // present; an input with just "type" has size one and fails here.
    if (input.size() != 2) return EngineError("typed input type/value is required");
  }
  for (const auto& [unused, library] : libraries.items()) {
    // No size test is needed for a library, because both permitted fields are required as text
    // just below.
    DURU_TRY(reject_unknown_fields(library, {"source", "sha256"}, "locked library"));
    DURU_TRY_ASSIGN(const std::string_view source, require_text_field(library, "source"));
    DURU_TRY_ASSIGN(const std::string_view digest, require_text_field(library, "sha256"));
    // Each library is hashed from its own source, so a changed library is refused even when the
    // main script is untouched.
    if (digest != sha256_hex(source)) return EngineError("locked library digest mismatch");
  }
  return {};
}

}  // namespace

// Unknown keys are refused before anything is read, so a misspelt or additional member gets an
// error instead of being ignored.
Status check_live_template(const nlohmann::json& live_template, std::string_view run_id) {
  DURU_TRY(reject_unknown_fields(live_template,
                                 {"schema", "run_id", "name", "source", "source_sha256", "fingerprint",
                                  "source_revision", "symbol", "exchange", "asset_type", "timeframe",
                                  "strategy_properties", "params", "libraries", "origin"},
                                 "template"));
  // The run must be the caller's, not just one the template names consistently; check_origin holds
  // the origin to the same id.
  if (!is_text(member(live_template, "schema"), kLiveTemplateSchema) ||
      !is_text(member(live_template, "run_id"), run_id))
    return EngineError("invalid backtest template identity");
  DURU_TRY(check_source(live_template));
  DURU_TRY(check_origin(live_template, run_id));
  DURU_TRY(check_strategy_properties(member(live_template, "strategy_properties")));
  DURU_TRY(check_inputs_and_libraries(member(live_template, "params"), member(live_template, "libraries")));
  DURU_TRY_ASSIGN(const std::string_view asset_type, require_text_field(live_template, "asset_type"));
  // The words must match exactly: "futures" or "Spot" would be refused.
  if (asset_type != "spot" && asset_type != "swap") return EngineError("backtest market type is unsupported");
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(live_template, "symbol"));
  DURU_TRY(normalize_symbol(symbol));
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(live_template, "timeframe"));
  // The number of seconds is dropped; the call serves to refuse a timeframe that cannot be
  // converted.
  DURU_TRY(fixed_timeframe_to_seconds(timeframe));
  return {};
}

}  // namespace duru::trader
