// The per-venue keys of an execution record and the fee rules.
#include "exchanges/reconciliation/fill_parsing.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/order_state_parsing.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Turns one execution record into an ExchangeFill by picking the member names for the venue and
// market, then reading them in a pass that stops at the first error. parse_fill settles the side
// first, then the fee, the time and the remaining figures, with helpers for venues whose records
// differ in shape. No state is kept between calls, and a half-filled ExchangeFill is never
// returned, since a failed read returns its error instead.
struct FillKeys {
  std::string_view trade_id;
  std::string_view order_id;
  std::string_view symbol;
  std::string_view quantity;
  std::string_view price;
  std::string_view fee;
  std::string_view fee_currency;
  std::string_view time;
};

// The strings fill FillKeys by position, so their order must follow its members. An empty name
// marks a value parse_fill gets another way: the Gate futures fee currency is fixed, and Gate
// times come from read_gate_time. Bitget's fee names are not used from here, because
// read_single_fee_detail reads them inside "feeDetail".
FillKeys keys_for(Exchange exchange, AssetType asset_type) {
  switch (exchange) {
    case Exchange::Okx:
      return {"tradeId", "ordId", "instId", "fillSz", "fillPx", "fee", "feeCcy", "ts"};
    case Exchange::Binance:
      return {"id", "orderId", "symbol", "qty", "price", "commission", "commissionAsset", "time"};
    case Exchange::Bitget:
      return {"execId", "orderId", "symbol", "execQty", "execPrice", "fee", "feeCoin", "createdTime"};
    case Exchange::Gate:
      if (asset_type == AssetType::Futures)
        return {"id", "order_id", "contract", "size", "price", "fee", "", ""};
      return {"id", "order_id", "currency_pair", "amount", "price", "fee", "fee_currency", ""};
    case Exchange::Bybit:
      return {"execId", "orderId", "symbol", "execQty", "execPrice", "execFee", "feeCurrency", "execTime"};
  }
  return {};
}

// The pointer leads into `record` and is valid only as long as that record is alive and unchanged.
// Null means the member is absent or the record is no object; a member holding JSON null still
// gives a pointer.
const nlohmann::json* find_member(const nlohmann::json& record, std::string_view name) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(name);
  return found == record.end() ? nullptr : &*found;
}

bool is_null_or_empty_text(const nlohmann::json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// A missing, null, empty or zero point fee passes; "0.01" is refused, and text that is no number
// returns the reader's error.
Status check_point_fee(const nlohmann::json& record) {
  const nlohmann::json* point_fee = find_member(record, "point_fee");
  if (point_fee == nullptr || is_null_or_empty_text(*point_fee)) return {};
  DURU_TRY_ASSIGN(const Decimal value, read_field_decimal(record, "point_fee"));
  if (!value.is_zero())
    return EngineError("point-denominated fee cannot be represented as a single currency fee");
  return {};
}

Status check_extra_fees(const nlohmann::json& record) {
  const nlohmann::json* extra = find_member(record, "extraFees");
  if (extra == nullptr || extra->is_null()) return {};
  const Result<std::string> text = read_field_text(record, "extraFees");
  // The text "[]" is an empty list of extra components and so passes.
  if (!text || *text == "[]") return {};
  return EngineError("additional fee components require manual reconciliation");
}

// "buyer" is tried only when "isBuyer" is absent. An "isBuyer" that is present but not boolean is
// an error, not a reason to try the other name.
Result<OrderSide> read_binance_buyer_flag(const nlohmann::json& record) {
  const nlohmann::json* flag = find_member(record, "isBuyer");
  if (flag == nullptr) flag = find_member(record, "buyer");
  if (flag == nullptr || !flag->is_boolean()) return EngineError("fill side unavailable");
  return flag->get<bool>() ? OrderSide::Buy : OrderSide::Sell;
}

Status read_single_fee_detail(const nlohmann::json& record, ExchangeFill& fill) {
  const nlohmann::json* details = find_member(record, "feeDetail");
  if (details == nullptr) return EngineError("fill fee missing");
  if (!details->is_array()) return EngineError("missing exchange result list");
  // An empty list is refused here too, under the same message, so front() below always has an
  // element.
  if (details->size() != 1)
    return EngineError("multiple fill fee currencies cannot be represented as a single fee");
  DURU_TRY_ASSIGN(fill.fee, read_field_decimal(details->front(), "fee"));
  DURU_TRY_ASSIGN(fill.fee_currency, read_field_text(details->front(), "feeCoin"));
  return {};
}

// Gate.io gives milliseconds when it can and whole or fractional seconds always.
Result<Decimal> read_gate_time(const nlohmann::json& record) {
  const nlohmann::json* millis = find_member(record, "create_time_ms");
  if (millis != nullptr && !is_null_or_empty_text(*millis)) {
    DURU_TRY_ASSIGN(const Decimal value, read_field_decimal(record, "create_time_ms"));
    // A zero or negative millisecond value is treated as not given, and the seconds are read
    // instead.
    if (!value.is_zero() && !value.is_negative()) return value;
  }
  DURU_TRY_ASSIGN(const Decimal seconds, read_field_decimal(record, "create_time"));
  // Seconds such as 1700000000.25 become 1700000000250 milliseconds.
  Result<Decimal> value = seconds.mul(Decimal::from_integer(1000));
  if (!value) return EngineError("timestamp overflow");
  return value;
}

// The time cut toward zero to whole milliseconds.
Result<std::int64_t> truncate_to_millis(const Decimal& time) {
  unsigned __int128 whole = time.mantissa();
  // Each division drops one decimal digit: mantissa 12345 with scale 1 stands for 1234.5 and gives
  // 1234. The sign is applied afterwards, so -1234.5 gives -1234.
  for (int i = 0; i < time.scale(); ++i) whole /= 10;
  const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  // The negative range of int64 reaches one further than the positive one, hence the extra 1.
  if (whole > limit + (time.is_negative() ? 1 : 0)) return EngineError("timestamp overflow");
  if (!time.is_negative()) return static_cast<std::int64_t>(whole);
  // The magnitude of the int64 minimum does not fit in an int64, so it cannot go through the cast
  // and negation below.
  if (whole == limit + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(whole);
}

}  // namespace

Result<ExchangeFill> parse_fill(Exchange exchange, const nlohmann::json& record, AssetType asset_type) {
  const FillKeys keys = keys_for(exchange, asset_type);
  const bool gate_futures = exchange == Exchange::Gate && asset_type == AssetType::Futures;
  ExchangeFill fill;

  if (exchange == Exchange::Gate) DURU_TRY(check_point_fee(record));
  bool side_known = false;
  if (gate_futures) {
    DURU_TRY_ASSIGN(const Decimal size, read_field_decimal(record, "size"));
    // Gate futures give the side as the sign of the size: -5 is a sale of 5. Zero falls to Sell,
    // and fetch_own_fills refuses such a fill for its zero quantity.
    fill.side = size.is_zero() || size.is_negative() ? OrderSide::Sell : OrderSide::Buy;
    side_known = true;
  } else if (exchange == Exchange::Bybit) {
    DURU_TRY(check_extra_fees(record));
  } else if (exchange == Exchange::Binance && find_member(record, "side") == nullptr) {
    DURU_TRY_ASSIGN(fill.side, read_binance_buyer_flag(record));
    side_known = true;
  }
  if (!side_known) {
    DURU_TRY_ASSIGN(fill.side, read_order_side(record));
  }

  if (exchange == Exchange::Bitget) {
    DURU_TRY(read_single_fee_detail(record, fill));
  } else {
    DURU_TRY_ASSIGN(fill.fee, read_field_decimal(record, keys.fee));
    if (gate_futures) {
      fill.fee_currency = "USDT";
    } else {
      DURU_TRY_ASSIGN(fill.fee_currency, read_field_text(record, keys.fee_currency));
    }
  }

  Decimal time;
  if (exchange == Exchange::Gate) {
    DURU_TRY_ASSIGN(time, read_gate_time(record));
  } else {
    DURU_TRY_ASSIGN(time, read_field_decimal(record, keys.time));
  }
  DURU_TRY_ASSIGN(fill.trade_id, read_field_text(record, keys.trade_id));
  DURU_TRY_ASSIGN(fill.order_id, read_field_text(record, keys.order_id));
  DURU_TRY_ASSIGN(fill.symbol, read_field_text(record, keys.symbol));
  DURU_TRY_ASSIGN(fill.timestamp, truncate_to_millis(time));
  DURU_TRY_ASSIGN(fill.price, read_positive_field_decimal(record, keys.price));
  DURU_TRY_ASSIGN(const Decimal quantity, read_field_decimal(record, keys.quantity));
  // The sign has already been used for the side on Gate futures, so only the size is kept. A zero
  // passes here, while a price must be positive.
  fill.quantity = quantity.abs();
  return fill;
}

}  // namespace duru::trader
