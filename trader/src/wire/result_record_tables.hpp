// The field tables of the adapter's account readings: each record's members under their JSON keys, the
// optional ones not required. The writers of result_records_json.hpp print through them; a test tool may read
// a record back through them (the program itself never reads these records from JSON).
#pragma once

#include "wire/record_reader.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

const RecordTable<ExchangeBalance>& exchange_balance_table();
const RecordTable<ExchangePosition>& exchange_position_table();
const RecordTable<OpenOrder>& open_order_table();
const RecordTable<ProtectionOrder>& protection_order_table();
const RecordTable<TradeHistoryEntry>& trade_history_entry_table();
const RecordTable<InstrumentRules>& instrument_rules_table();

}  // namespace duru::trader
