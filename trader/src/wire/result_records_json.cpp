// Writing the adapter's account readings as JSON objects, through their field tables.
#include "wire/result_records_json.hpp"

#include <array>

#include "wire/result_record_tables.hpp"

namespace duru::trader {

namespace {

// Turns account readings into JSON by walking one constant table per record type. The accessor
// functions hand out those tables, the single-record writers pass them to print_record, and the
// list writers go through list_to_json, which prints element by element. Whether a field is
// required matters only when a record is read back; printing writes every key. Each array's size
// must equal its number of entries: a larger size would leave trailing entries with a null print
// pointer, which print_record calls without a check.
constexpr std::array<RecordField<ExchangeBalance>, 4> kBalanceFields{{
    field<&ExchangeBalance::currency>("currency", true),
    field<&ExchangeBalance::available>("available", true),
    field<&ExchangeBalance::frozen>("frozen", true),
    field<&ExchangeBalance::total>("total", true),
}};

// In array form a position needs all nine elements, since margin_mode, the last entry, is
// required. Mark and liquidation prices must then be given as null when absent, because positions
// cannot be skipped. Leverage is required here even though the member starts at 1, so an object
// without it is refused instead of reading as 1.
constexpr std::array<RecordField<ExchangePosition>, 9> kPositionFields{{
    field<&ExchangePosition::symbol>("symbol", true),
    field<&ExchangePosition::side>("side", true),
    field<&ExchangePosition::size>("size", true),
    field<&ExchangePosition::entry_price>("entry_price", true),
    field<&ExchangePosition::mark_price>("mark_price"),
    field<&ExchangePosition::liquidation_price>("liquidation_price"),
    field<&ExchangePosition::unrealized_pnl>("unrealized_pnl", true),
    field<&ExchangePosition::leverage>("leverage", true),
    field<&ExchangePosition::margin_mode>("margin_mode", true),
}};

// order_kind is the one entry decoded as an enumeration; order_type, side and status are plain
// text and are read back with whatever words they hold.
constexpr std::array<RecordField<OpenOrder>, 14> kOpenOrderFields{{
    field<&OpenOrder::client_order_id>("client_order_id"),
    field<&OpenOrder::order_id>("order_id", true),
    field<&OpenOrder::symbol>("symbol", true),
    field<&OpenOrder::order_type>("order_type", true),
    field<&OpenOrder::order_kind>("order_kind"),
    field<&OpenOrder::side>("side", true),
    field<&OpenOrder::price>("price"),
    field<&OpenOrder::trigger_price>("trigger_price"),
    field<&OpenOrder::quantity>("quantity", true),
    field<&OpenOrder::filled_quantity>("filled_quantity", true),
    field<&OpenOrder::status>("status", true),
    field<&OpenOrder::asset_type>("asset_type", true),
    field<&OpenOrder::position_side>("position_side"),
    field<&OpenOrder::created_at>("created_at", true),
}};

// Both trigger prices are optional and nothing here demands one of them, so a record with neither
// still reads and prints.
constexpr std::array<RecordField<ProtectionOrder>, 10> kProtectionFields{{
    field<&ProtectionOrder::client_order_id>("client_order_id"),
    field<&ProtectionOrder::order_id>("order_id", true),
    field<&ProtectionOrder::symbol>("symbol", true),
    field<&ProtectionOrder::tp_trigger_price>("tp_trigger_price"),
    field<&ProtectionOrder::sl_trigger_price>("sl_trigger_price"),
    field<&ProtectionOrder::side>("side"),
    field<&ProtectionOrder::quantity>("quantity"),
    field<&ProtectionOrder::asset_type>("asset_type", true),
    field<&ProtectionOrder::position_side>("position_side"),
    field<&ProtectionOrder::created_at>("created_at", true),
}};

// Leverage is optional in a trade, so null is accepted and means absent, while the position
// table's leverage refuses null.
constexpr std::array<RecordField<TradeHistoryEntry>, 17> kTradeFields{{
    field<&TradeHistoryEntry::order_id>("order_id", true),
    field<&TradeHistoryEntry::symbol>("symbol", true),
    field<&TradeHistoryEntry::side>("side", true),
    field<&TradeHistoryEntry::position_side>("position_side"),
    field<&TradeHistoryEntry::quantity>("quantity", true),
    field<&TradeHistoryEntry::price>("price", true),
    field<&TradeHistoryEntry::value>("value", true),
    field<&TradeHistoryEntry::fee>("fee", true),
    field<&TradeHistoryEntry::fee_currency>("fee_currency", true),
    field<&TradeHistoryEntry::leverage>("leverage"),
    field<&TradeHistoryEntry::margin_mode>("margin_mode"),
    field<&TradeHistoryEntry::asset_type>("asset_type", true),
    field<&TradeHistoryEntry::entry_price>("entry_price"),
    field<&TradeHistoryEntry::realized_pnl>("realized_pnl"),
    field<&TradeHistoryEntry::order_type>("order_type"),
    field<&TradeHistoryEntry::created_at>("created_at", true),
    field<&TradeHistoryEntry::filled_at>("filled_at", true),
}};

// The seven required fields come first and the five optional ones last, so the array form may stop
// early: 7 to 12 elements are accepted. With 8 elements the last one fills max_quantity, and 13
// are refused as an invalid length. A new required entry placed after the optional ones would end
// that.
constexpr std::array<RecordField<InstrumentRules>, 12> kInstrumentRulesFields{{
    field<&InstrumentRules::symbol>("symbol", true),
    field<&InstrumentRules::base_currency>("base_currency", true),
    field<&InstrumentRules::quote_currency>("quote_currency", true),
    field<&InstrumentRules::quantity_step>("quantity_step", true),
    field<&InstrumentRules::min_quantity>("min_quantity", true),
    field<&InstrumentRules::contract_size>("contract_size", true),
    field<&InstrumentRules::tick_size>("tick_size", true),
    field<&InstrumentRules::max_quantity>("max_quantity"),
    field<&InstrumentRules::market_quantity_step>("market_quantity_step"),
    field<&InstrumentRules::market_min_quantity>("market_min_quantity"),
    field<&InstrumentRules::market_max_quantity>("market_max_quantity"),
    field<&InstrumentRules::min_notional>("min_notional"),
}};

// Record is deduced from both arguments, so pairing a list with another record's table does not
// compile. Elements keep the order of the vector.
template <class Record>
nlohmann::json list_to_json(const std::vector<Record>& records, const RecordTable<Record>& table) {
  // Starting from an explicit array makes an empty list print as []; a default-constructed value
  // would be null.
  nlohmann::json list = nlohmann::json::array();
  for (const Record& record : records) list.push_back(print_record(table, record));
  return list;
}

}  // namespace

const RecordTable<ExchangeBalance>& exchange_balance_table() {
  // The table is a static constant, so the returned reference stays valid for the whole run and
  // needs no set-up at start. Its span points into kBalanceFields, which must therefore keep
  // static storage as well.
  static constexpr RecordTable<ExchangeBalance> table{"ExchangeBalance", kBalanceFields};
  return table;
}
const RecordTable<ExchangePosition>& exchange_position_table() {
  static constexpr RecordTable<ExchangePosition> table{"ExchangePosition", kPositionFields};
  return table;
}
const RecordTable<OpenOrder>& open_order_table() {
  static constexpr RecordTable<OpenOrder> table{"OpenOrder", kOpenOrderFields};
  return table;
}
const RecordTable<ProtectionOrder>& protection_order_table() {
  static constexpr RecordTable<ProtectionOrder> table{"ProtectionOrder", kProtectionFields};
  return table;
}
const RecordTable<TradeHistoryEntry>& trade_history_entry_table() {
  static constexpr RecordTable<TradeHistoryEntry> table{"TradeHistoryEntry", kTradeFields};
  return table;
}

const RecordTable<InstrumentRules>& instrument_rules_table() {
  static constexpr RecordTable<InstrumentRules> table{"InstrumentRules", kInstrumentRulesFields};
  return table;
}

// Limits the venue does not give are still written, as null, so a consumer finds all twelve keys
// in each object.
nlohmann::json instrument_rules_to_json(const InstrumentRules& r) { return print_record(instrument_rules_table(), r); }

nlohmann::json exchange_balance_to_json(const ExchangeBalance& b) { return print_record(exchange_balance_table(), b); }

// The balances have no field table of their own, so the keys are spelled out here and a new member
// must be added by hand.
nlohmann::json account_balances_to_json(const AccountBalances& b) {
  // Each inner list is a pair that starts with a string, which makes the JSON library build an
  // object from the braces instead of an array of arrays. An empty wallet gives [] under its key.
  return {{"exchange", field_json(b.exchange)},
          {"spot", exchange_balances_to_json(b.spot)},
          {"futures", exchange_balances_to_json(b.futures)},
          {"unified", field_json(b.unified)}};
}

nlohmann::json exchange_position_to_json(const ExchangePosition& p) {
  return print_record(exchange_position_table(), p);
}

// The object sorts its keys, so client_order_id comes out ahead of order_id by name; table order
// decides positions only when an array is read.
nlohmann::json open_order_to_json(const OpenOrder& o) { return print_record(open_order_table(), o); }

nlohmann::json protection_order_to_json(const ProtectionOrder& p) {
  return print_record(protection_order_table(), p);
}

nlohmann::json trade_history_entry_to_json(const TradeHistoryEntry& t) {
  return print_record(trade_history_entry_table(), t);
}

nlohmann::json exchange_balances_to_json(const std::vector<ExchangeBalance>& balances) {
  return list_to_json(balances, exchange_balance_table());
}

nlohmann::json exchange_positions_to_json(const std::vector<ExchangePosition>& positions) {
  return list_to_json(positions, exchange_position_table());
}

// Writes the bare list of orders; the exchange name and count kept beside it in AccountOpenOrders
// are not part of the result.
nlohmann::json open_orders_to_json(const std::vector<OpenOrder>& orders) {
  return list_to_json(orders, open_order_table());
}

// An order holding only a stop-loss shows tp_trigger_price as null beside its sl_trigger_price.
nlohmann::json protection_orders_to_json(const std::vector<ProtectionOrder>& protections) {
  return list_to_json(protections, protection_order_table());
}

nlohmann::json trade_history_to_json(const std::vector<TradeHistoryEntry>& trades) {
  return list_to_json(trades, trade_history_entry_table());
}

}  // namespace duru::trader
