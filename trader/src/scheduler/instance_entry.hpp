// Signal entry: one entry intent of a strategy turned into an exchange order for its instance, under the
// instance's risk limits.
//
// An instance trades one position at a time and never adds to it. An entry against a position of the other
// direction is a reversal: the entry is parked in the instance record ("pending_entry" with the signal's bar
// close as "pending_reference") and only the closing order is sent; the step sends the parked entry once the
// instance is flat. A flat instance with nothing open sends the entry when every limit holds. Limits are
// inclusive: a notional equal to a limit passes, a day's loss exactly at the limit stops trading. The price
// deviation is measured between the live ticker and the signal's bar close, whatever limit the entry carries,
// so a strategy that evaluated a stale or wild bar cannot enter at the live market.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Enters the intent record `intent` ({"intent_id", "duru_id", "body"}) for the instance at the reference
// price `reference` (the close of the signal's bar): the body's "quantity" is read, a short on a spot market
// is refused ("spot short signals unsupported") before anything is asked, the instance's ticker and fill
// summary are read and its account must pass the take-over check. Against a position of the other direction
// the intent is parked ("pending_entry", "pending_reference" the reference's text, the record saved) and the
// position closed under "reverse-<id>-<intent_id>". Otherwise a held position fails with
// "pyramiding/additional entries unsupported", an order still open with "one pending entry/close maximum;
// resolve existing order first", then the limits are checked (the price is the body's "limit" text when there
// is one, else the ticker) and the entry order submitted; an outcome nobody knows fails with "entry outcome
// unknown; pause and reconcile" and keeps "pending_entry", any other clears it and saves the record.
Status enter_signal(const BrokerContext& broker, nlohmann::json& instance, const Decimal& reference,
                    const nlohmann::json& intent);

// The risk limits of an entry of `quantity` at `price` (its notional is their product), in this order, each
// limit read from the instance with the decimal field reader: notional above "max_order_notional", above "max_exposure", above the summary's "equity" ("entry exceeds
// order/exposure/instance-equity limit"); the summary's "daily_pnl" at or below minus "daily_loss_limit"
// ("daily realized loss limit reached"); a reference at or below zero, or |ticker − reference| ÷ reference ×
// 10000 above "max_price_deviation_bps" ("price deviation limit exceeded"). Arithmetic that leaves the decimal
// range fails with "risk arithmetic overflow".
Status check_entry_limits(const nlohmann::json& instance, const nlohmann::json& summary, const Decimal& quantity,
                          const Decimal& price, const Decimal& ticker, const Decimal& reference);

// The durable entry order of an intent: operation "<activation_id>-<intent_id>", the instance's account and
// symbol, the market, "limit" with the body's "limit" text as price or "market" with a null price, "sell" for a
// short and "buy" otherwise, the quantity text as read, action "open", the intent's "duru_id" as entry id and
// leverage 1. Fails with "activation_id is required" or "intent_id is required".
Result<nlohmann::json> build_entry_order_request(const nlohmann::json& instance, const nlohmann::json& intent,
                                                 std::string_view market, const Decimal& quantity);

}  // namespace duru::trader
