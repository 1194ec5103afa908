// Bracket maintenance.
#include "scheduler/instance_bracket.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "broker/durable_protection.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// A price member as an optional decimal: a value that is not text counts as absent.
Result<std::optional<Decimal>> optional_price(const json& object, std::string_view key) {
  // A missing member and one that is null both come back as an empty optional, which same_price
  // reads as "this leg was not asked for".
  const json* member = find_member(object, key);
  if (member == nullptr || !member->is_string()) return std::optional<Decimal>();
  // Only text gets this far, so text that is no decimal returns the reader's error instead of
  // passing for an absent price.
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(object, key));
  return std::optional<Decimal>(price);
}

// Both absent, or both present and numerically equal.
Result<bool> same_price(const json& protection, std::string_view protection_key, const json& body,
                        std::string_view body_key) {
  DURU_TRY_ASSIGN(const std::optional<Decimal> placed, optional_price(protection, protection_key));
  DURU_TRY_ASSIGN(const std::optional<Decimal> frozen, optional_price(body, body_key));
  // The presence test comes first: a protection without a take-profit against a "limit" of "105"
  // is false at once. Past it, a value in `placed` means `frozen` holds one too, so both
  // dereferences are valid.
  return placed.has_value() == frozen.has_value() && (!placed || *placed == *frozen);
}

// The ledger is read afresh on each call, which lets cancel_entry_remainder ask the same question
// before and after its cancellation. Pending closes do not count.
Result<bool> has_pending_entry(Ledger& ledger, std::string_view instance_id) {
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(ledger, instance_id));
  return std::any_of(orders.begin(), orders.end(), is_pending_entry_order);
}

// An entry still open while its filled part is to be protected: the rest is cancelled and its outcome handed to
// the session before the position's size is trusted.
Status cancel_entry_remainder(const BrokerContext& broker, RuntimeRegistry& registry, json& instance,
                              const Decimal& position) {
  DURU_TRY_ASSIGN(const std::string_view id_text, require_text_field(instance, "id"));
  // The id is copied because `id_text` only views text inside the instance, and the feedback
  // delivery below may change that record before the id is used again.
  const std::string id(id_text);
  DURU_TRY_ASSIGN(bool pending, has_pending_entry(broker.ledger, id));
  if (!pending) return {};
  // Cancellation has to precede the feedback: the session then hears the outcome of the cancelled
  // rest together with fills that arrived before it.
  DURU_TRY(cancel_instance_entry(broker, instance));
  DURU_TRY(deliver_fill_feedback(broker, registry, instance));
  // A successful cancel_instance_entry only means that no order came back "unknown"; an order may
  // still be short of a final status, so the ledger is asked again.
  DURU_TRY_ASSIGN(pending, has_pending_entry(broker.ledger, id));
  if (pending) return EngineError("entry remainder cancellation is not yet confirmed");
  DURU_TRY_ASSIGN(const Decimal ticker, fetch_instance_ticker(broker, instance));
  DURU_TRY_ASSIGN(const json fresh, summarize_instance_ledger(broker.ledger, instance, ticker));
  DURU_TRY_ASSIGN(const Decimal held, require_decimal_field(fresh, "quantity"));
  // With a position of 2, a fill of 1 landing during the cancellation makes `held` 3, and a
  // protection sized to 2 would leave 1 uncovered. Failing here forces the caller to come back
  // with a newer summary.
  if (held != position) return EngineError("entry cancellation raced another fill; recheck protection size");
  return {};
}

}  // namespace

Status maintain_bracket(const BrokerContext& broker, RuntimeRegistry& registry, json& instance,
                        const json& summary) {
  // The bracket is copied, since the instance is handed on to be changed further down; the whole
  // run then judges and places by one and the same bracket.
  const json bracket = member_or_null(instance, "bracket");
  if (!bracket.is_object()) return {};
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  // A flat position leaves before the entry ids are compared, so a bracket still stored after its
  // position was closed raises no mismatch.
  if (position.is_zero()) return {};
  const json& body = member_or_null(bracket, "body");
  // The ids are compared as JSON values: two missing ones match as null, while the text "1" and
  // the number 1 differ.
  if (member_or_null(body, "entry_id") != member_or_null(summary, "entry_id")) {
    return EngineError("bracket entry ID does not match actual position");
  }
  // After this step `position` can still be used as it stands: either no entry was pending, or the
  // recomputed quantity equalled it. The protections are read only afterwards, so they are judged
  // against a settled size.
  DURU_TRY(cancel_entry_remainder(broker, registry, instance, position));
  DURU_TRY_ASSIGN(const std::vector<json> protections, list_unsettled_records(broker.ledger, "protections"));
  const std::vector<json> open = filter_owned_open_records(protections, instance);
  // Protections carry an unsigned quantity, so the sign of a short is dropped for the comparison.
  DURU_TRY_ASSIGN(const BracketAction action, judge_open_protections(open, body, position.abs()));
  if (action == BracketAction::Keep) return {};
  // The request is built before anything is cancelled. Its operation id decides whether the open
  // protection can be replayed, and a missing "activation_id" or "intent_id" fails while the old
  // protection is still in place.
  DURU_TRY_ASSIGN(const json request, build_bracket_protection_request(instance, bracket, summary, position));
  // The replay of the protection's own request carries it on; one placed under another operation (an earlier
  // intent of the same prices) cannot be replayed from here, so it makes way for this one.
  const bool replayed = action == BracketAction::CarryOn &&
                        member_or_null(open.front(), "operation_id") == member_or_null(request, "operation_id");
  // Both actions come only from the branch with exactly one open record, so front() exists. The
  // old protection must be gone before the new one is placed: two open records would make the next
  // call fail with the ownership mismatch.
  if (action == BracketAction::Replace || (action == BracketAction::CarryOn && !replayed)) {
    // A changeable copy, because cancel_protection writes the outcome into the record it is given
    // and the status is read from there.
    json replaced = open.front();
    DURU_TRY(cancel_protection(broker, replaced));
    if (!member_text_equals(replaced, "status", "cancelled")) {
      return EngineError("old protection cancellation is not confirmed");
    }
  }
  // Place, Replace and CarryOn all end here; what differs is whether the operation id is new or
  // that of the open protection.
  DURU_TRY_ASSIGN(const json placed, place_protection(broker, request));
  if (!member_text_equals(placed, "status", "active")) {
    return EngineError("native protection not confirmed; pause and reconcile");
  }
  return {};
}

std::vector<json> filter_owned_open_records(const std::vector<json>& protections, const json& instance) {
  std::vector<json> open;
  for (json& owned : select_instance_owned_records(protections, instance)) {
    if (!member_text_equals(owned, "status", "cancelled")) open.push_back(std::move(owned));
  }
  return open;
}

Result<BracketAction> judge_open_protections(const std::vector<json>& open, const json& bracket_body,
                                               const Decimal& magnitude) {
  if (open.empty()) return BracketAction::Place;
  if (open.size() > 1) return EngineError("native bracket ownership mismatch");
  const json& protection = open.front();
  DURU_TRY_ASSIGN(const Decimal size, require_decimal_field(protection, "quantity"));
  // Size is judged before price. A protection of 2 around a position of 3 is replaced even if its
  // prices differ as well; at equal size, a stop of 94 against a frozen 95 is an error.
  if (size != magnitude) return BracketAction::Replace;
  DURU_TRY_ASSIGN(const bool same_take_profit, same_price(protection, "take_profit_price", bracket_body, "limit"));
  DURU_TRY_ASSIGN(const bool same_stop_loss, same_price(protection, "stop_loss_price", bracket_body, "stop"));
  if (!same_take_profit || !same_stop_loss) {
    return EngineError(
        "manual protection differs from the frozen Duru bracket; reconcile protection before resuming automatic "
        "execution");
  }
  // A leg whose outcome is still open is left to reconciliation; one proven absent is placed.
  return may_place_missing_legs(protection) ? BracketAction::CarryOn : BracketAction::Keep;
}

Result<json> build_bracket_protection_request(const json& instance, const json& bracket, const json& summary,
                                              const Decimal& position) {
  DURU_TRY_ASSIGN(const std::string_view activation_id, require_text_field(instance, "activation_id"));
  DURU_TRY_ASSIGN(const std::string_view intent_id, require_text_field(bracket, "intent_id"));
  const json body = member_or_null(bracket, "body");
  const Decimal magnitude = position.abs();
  const bool long_position = !position.is_negative();
  // The size in the id is trimmed so that "0.5" and "0.50" name the same operation. For activation
  // "a1", intent "i7" and a position of -0.50 the id is "bracket-a1-i7-0.5", with quantity "0.50",
  // position side "short" and side "buy".
  return json{{"operation_id", "bracket-" + std::string(activation_id) + "-" + std::string(intent_id) + "-" +
                                   trimmed_decimal_text(magnitude)},
              {"account_id", member_or_null(instance, "account_id")},
              {"symbol", member_or_null(instance, "symbol")},
              {"asset_type", instance_market(instance)},
              {"quantity", magnitude.to_string()},
              {"position_side", long_position ? "long" : "short"},
              {"side", long_position ? "sell" : "buy"},
              {"take_profit_order_type", "limit"},
              {"take_profit_price", member_or_null(body, "limit")},
              {"stop_loss_price", member_or_null(body, "stop")},
              {"instance_id", member_or_null(instance, "id")},
              {"entry_id", member_or_null(summary, "entry_id")}};
}

}  // namespace duru::trader
