// The small readings the pre-trade validation makes of the account snapshot's lists and of request words.
// None of them fails: a value of the wrong shape simply finds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// "sell" or "short" in any ASCII case.
bool is_sell_or_short(std::optional<std::string_view> word);

// No word, "both" or "net": the words that name the one position of a one-way account.
bool is_one_way_position_side(std::optional<std::string_view> word);

// The first entry of a balance list whose "currency" is the text "USDT".
const nlohmann::json* find_usdt_balance(const nlohmann::json& balances);
// The first entry of a balance list whose "currency" equals the rules' "base_currency" as JSON values.
const nlohmann::json* find_base_balance(const nlohmann::json& balances, const nlohmann::json& rules);
// The entry's "available" when it is text.
std::optional<std::string> balance_available_text(const nlohmann::json& balance);

// The position's "symbol" is text that normalizes to `symbol`, and its "side" is the text `side`.
bool position_matches(const nlohmann::json& position, std::string_view symbol, std::string_view side);

}  // namespace duru::trader
