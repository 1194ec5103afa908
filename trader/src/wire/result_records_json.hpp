// The JSON forms of the adapter's instrument rules and account readings (as the account snapshot embeds the
// latter): one object per record with every field under its name (absent optionals as null, never left out),
// decimals as strings of their own text with the scale kept ("0.050", never a JSON number or an exponent),
// integers as plain JSON integers, lists as arrays in list order. Written through the canonical JSON writer,
// the members come out in ascending byte order of their keys.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wire/result_records.hpp"

namespace duru::trader {

nlohmann::json instrument_rules_to_json(const InstrumentRules& rules);
nlohmann::json exchange_balance_to_json(const ExchangeBalance& balance);
nlohmann::json account_balances_to_json(const AccountBalances& balances);
nlohmann::json exchange_position_to_json(const ExchangePosition& position);
nlohmann::json open_order_to_json(const OpenOrder& order);
nlohmann::json protection_order_to_json(const ProtectionOrder& protection);
nlohmann::json trade_history_entry_to_json(const TradeHistoryEntry& trade);

// A list of records as a JSON array of their objects, in list order; an empty list gives [].
nlohmann::json exchange_balances_to_json(const std::vector<ExchangeBalance>& balances);
nlohmann::json exchange_positions_to_json(const std::vector<ExchangePosition>& positions);
nlohmann::json open_orders_to_json(const std::vector<OpenOrder>& orders);
nlohmann::json protection_orders_to_json(const std::vector<ProtectionOrder>& protections);
nlohmann::json trade_history_to_json(const std::vector<TradeHistoryEntry>& trades);

}  // namespace duru::trader
