// The market of offline accounts: each new closed bar of a market fills what rests on the paper broker.
//
// An offline account has no venue that could execute a resting order. The fixture plays that part: the
// range of each new closed bar triggers the account's accepted paper limit orders and active take-profit/
// stop-loss protections in that market, which fill through the paper broker at the price the bar could
// really have given (the order's price, or the bar's open when it opened beyond it). The paper position is
// then marked to the bar's close and the bar is noted in a cursor per account, market and symbol
// ("paper_bar_cursor", id "<account ID>/<market>/<symbol>", {"timestamp": bar time}), so that no bar
// triggers twice. The cursor moves only at the end: a step that fails handles the same bar again next
// time, which is safe because filled orders no longer rest and fills are idempotent per operation.
#pragma once

#include <string>
#include <string_view>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;

inline constexpr std::string_view kPaperBarCursorKind = "paper_bar_cursor";

// Handles `bar`, a closed bar of `symbol` in `market` ("spot" or "swap"), for the offline account. A bar
// at or before the cursor succeeds without writing. Refusals before anything is written: the account's
// loading errors, "account disabled", "offline bar fixture cannot operate a real/demo account", "unsupported
// offline market", the symbol's, "invalid offline OHLC/time" and the decimal reader's for a price it cannot
// hold. A refused fill or a failed write ends the step with its error and leaves the cursor in place.
Status step_offline_fixture(Ledger& ledger, const std::string& account_id, const std::string& symbol,
                            const std::string& market, const Candle& bar);

}  // namespace duru::trader
