// The steps the two fill replays share: reading a fill's direction and kind, and the volume-weighted entry
// price, with every arithmetic failure reported as the ledger's own error rather than a bare decimal one.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

// True when "side" is exactly the text "buy"; every other fill counts as a sell.
bool is_buy_fill(const nlohmann::json& fill);
// True when "action" is exactly the text "close".
bool is_close_action(const nlohmann::json& fill);
// True when one is above zero and the other below; a zero has no direction and differs from neither.
bool opposite_directions(const Decimal& a, const Decimal& b);

// A decimal result of a replay step; an overflow (or any other arithmetic failure) becomes "instance fill
// ledger decimal overflow".
Result<Decimal> replay_figure(Result<Decimal> result);

// (held × avg_price + quantity × price) ÷ divisor. A zero entry quantity on a flat inventory would divide by
// zero; it fails first with "instance fill ledger entry fill has zero quantity".
Result<Decimal> entry_average(const Decimal& held, const Decimal& avg_price, const Decimal& quantity,
                              const Decimal& price, const Decimal& divisor);

}  // namespace duru::trader
