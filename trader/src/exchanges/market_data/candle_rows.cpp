// One row layout per venue: where the open time and prices stand and how the venue says a bar has closed.
#include "exchanges/market_data/candle_rows.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "exchanges/market_data/json_members.hpp"
#include "exchanges/market_data/market_numbers.hpp"
#include "exchanges/market_data/public_envelope.hpp"

namespace duru::trader {
namespace {

// Turns a venue's candle answer into closed candles. parse_candle_rows checks the envelope, finds
// the row array and hands each row to read_row, which reads the open time and closed flag first
// and the prices only once the bar counts as closed. A RowLayout gives the array positions of the
// prices and volume, and its min_length guards each index read without a further size check. Gate
// perpetual rows are objects and are read by member name instead. The first bad row ends the call
// with an error, so no partial list is returned.
struct RowLayout {
  std::size_t min_length;
  std::size_t open, high, low, close, volume;
};

// Seven elements are required although the volume stands at index 5, because the close time is
// read from index 6.
constexpr RowLayout kBinanceLayout{7, 1, 2, 3, 4, 5};
// Nine elements are required because the confirm flag is read from index 8.
constexpr RowLayout kOkxSpotLayout{9, 1, 2, 3, 4, 5};
constexpr RowLayout kOkxPerpetualLayout{9, 1, 2, 3, 4, 6};
constexpr RowLayout kPlainLayout{6, 1, 2, 3, 4, 5};  // Bybit and Bitget
// The close comes at index 2 and the open at 5, unlike the other layouts. The closed flag at index
// 7 lies beyond the required length and is therefore optional.
constexpr RowLayout kGateSpotLayout{7, 5, 3, 4, 2, 6};

// Gate's closed flag: true or "true" closed, false or "false" still forming.
Result<bool> read_gate_closed_flag(const nlohmann::json& flag) {
  if (flag.is_boolean()) return flag.get<bool>();
  if (flag.is_string()) {
    const auto& text = flag.get_ref<const std::string&>();
    if (text == "true") return true;
    if (text == "false") return false;
  }
  return EngineError("invalid candle closed flag");
}

// A row's open time, whether the venue counts it closed, and where its five prices are.
struct RowHead {
  std::int64_t open_time = 0;
  // Stays true where the venue sends no flag, which leaves the decision to the clock test in
  // read_row.
  bool closed = true;
};

Result<RowHead> read_array_row_head(const MarketRef& ref, const nlohmann::json& row, const RowLayout& layout,
                                    std::int64_t interval_ms) {
  if (!row.is_array()) return EngineError("candle row is not an array");
  // This must come before any indexing, since operator[] on a const JSON array does not check its
  // bounds.
  if (row.size() < layout.min_length) return EngineError("short candle row");
  RowHead head;
  DURU_TRY_ASSIGN(head.open_time, read_json_integer(row[0]));
  if (ref.venue == MarketVenue::Gate) {
    // Gate sends seconds, so 1700000000 becomes 1700000000000 and the rest of the code works in
    // milliseconds for every venue.
    if (__builtin_mul_overflow(head.open_time, std::int64_t{1000}, &head.open_time)) {
      return EngineError("Gate timestamp overflow");
    }
  } else if (head.open_time % 1000 != 0) {
    // A millisecond time such as 1700000000500 leaves 500 and is refused.
    return EngineError("candle open time must have whole-second precision");
  }
  switch (ref.venue) {
    case MarketVenue::Binance: {
      DURU_TRY_ASSIGN(const std::int64_t close_time, read_json_integer(row[6]));
      std::int64_t expected = 0;
      // Binance gives the last millisecond inside the bar: an open time of 60000 with an interval
      // of 60000 must come with 119999. A row of another interval fails here instead of passing as
      // the requested one.
      if (__builtin_add_overflow(head.open_time, interval_ms - 1, &expected) || close_time != expected) {
        return EngineError("Binance close time disagrees with requested interval");
      }
      break;
    }
    case MarketVenue::Okx: {
      const nlohmann::json& confirm = row[8];
      // Only the texts "1" and "0" are accepted; a JSON number or boolean ends in the error below.
      if (confirm.is_string() && confirm.get_ref<const std::string&>() == "1") {
        head.closed = true;
      } else if (confirm.is_string() && confirm.get_ref<const std::string&>() == "0") {
        head.closed = false;
      } else {
        return EngineError("invalid or missing candle confirm flag");
      }
      break;
    }
    case MarketVenue::Gate:
      if (row.size() > 7) {
        DURU_TRY_ASSIGN(head.closed, read_gate_closed_flag(row[7]));
      }
      break;
    case MarketVenue::Bybit:
    case MarketVenue::Bitget:
      break;
  }
  return head;
}

// Gives the same head as the array reader, with "t" in seconds scaled to milliseconds. Without a
// "w" member the bar is left marked closed, and the clock decides.
Result<RowHead> read_gate_object_row_head(const nlohmann::json& row) {
  if (!row.is_object()) return EngineError("candle row is not an object");
  RowHead head;
  DURU_TRY_ASSIGN(head.open_time, read_json_integer(member_or_null(row, "t")));
  if (__builtin_mul_overflow(head.open_time, std::int64_t{1000}, &head.open_time)) {
    return EngineError("Gate timestamp overflow");
  }
  if (row.contains("w")) {
    DURU_TRY_ASSIGN(head.closed, read_gate_closed_flag(row.at("w")));
  }
  return head;
}

Result<Candle> read_prices(std::int64_t open_time, const nlohmann::json& open, const nlohmann::json& high,
                           const nlohmann::json& low, const nlohmann::json& close,
                           const nlohmann::json& volume) {
  Candle candle;
  candle.time = open_time;
  DURU_TRY_ASSIGN(candle.open, parse_ohlcv_number(open));
  DURU_TRY_ASSIGN(candle.high, parse_ohlcv_number(high));
  DURU_TRY_ASSIGN(candle.low, parse_ohlcv_number(low));
  DURU_TRY_ASSIGN(candle.close, parse_ohlcv_number(close));
  DURU_TRY_ASSIGN(candle.volume, parse_ohlcv_number(volume));
  for (double value : {candle.open, candle.high, candle.low, candle.close, candle.volume}) {
    // Zero is refused for the volume as well as for the prices.
    if (!std::isfinite(value) || !(value > 0)) return EngineError("OHLCV must be finite and positive");
  }
  // With high 12, low 9 and open 10, a close of 13 fails because it lies above the high. Equal
  // values pass, so a bar that never moved is valid.
  if (!(candle.high >= candle.low && candle.high >= candle.close && candle.high >= candle.open &&
        candle.open >= candle.low && candle.close >= candle.low)) {
    return EngineError("invalid OHLC envelope");
  }
  return candle;
}

// One row: nothing when the bar has not closed by the clock, else its candle.
Result<std::optional<Candle>> read_row(const MarketRef& ref, const nlohmann::json& row,
                                       std::int64_t interval_ms, std::int64_t clock_ms) {
  const bool gate_object = ref.venue == MarketVenue::Gate && ref.perpetual;
  const RowLayout* layout = &kPlainLayout;
  if (ref.venue == MarketVenue::Binance) layout = &kBinanceLayout;
  if (ref.venue == MarketVenue::Okx) layout = ref.perpetual ? &kOkxPerpetualLayout : &kOkxSpotLayout;
  if (ref.venue == MarketVenue::Gate) layout = &kGateSpotLayout;

  RowHead head;
  if (gate_object) {
    DURU_TRY_ASSIGN(head, read_gate_object_row_head(row));
  } else {
    DURU_TRY_ASSIGN(head, read_array_row_head(ref, row, *layout, interval_ms));
  }
  if (head.open_time < 1) return EngineError("candle timestamp must be positive");
  std::int64_t close_time = 0;
  if (__builtin_add_overflow(head.open_time, interval_ms, &close_time)) {
    return EngineError("candle close timestamp overflow");
  }
  // Both tests must pass: a bar flagged closed still waits for the clock. One opened at 60000 with
  // an interval of 60000 is kept at clock 120000 and left out at 119999. Returning before the
  // prices are read means a forming bar with unusable prices does not fail the answer.
  if (!head.closed || close_time > clock_ms) return std::optional<Candle>();

  Result<Candle> candle =
      gate_object ? read_prices(head.open_time, member_or_null(row, "o"), member_or_null(row, "h"),
                                member_or_null(row, "l"), member_or_null(row, "c"), member_or_null(row, "v"))
                  : read_prices(head.open_time, row[layout->open], row[layout->high], row[layout->low],
                                row[layout->close], row[layout->volume]);
  if (!candle) return std::move(candle).error();
  return std::optional<Candle>(*candle);
}

}  // namespace

Result<std::vector<Candle>> parse_candle_rows(const MarketRef& ref, const nlohmann::json& response,
                                              std::int64_t interval_ms, std::int64_t clock_ms) {
  DURU_TRY(check_public_envelope(ref, response));
  const nlohmann::json* rows = nullptr;
  switch (ref.venue) {
    case MarketVenue::Binance:
    case MarketVenue::Gate:
      rows = &response;
      break;
    case MarketVenue::Okx:
    case MarketVenue::Bitget:
      rows = &member_or_null(response, "data");
      break;
    case MarketVenue::Bybit: {
      const nlohmann::json& result = member_or_null(response, "result");
      // Bybit repeats the symbol and category in its answer, so an answer for another market is
      // refused before its rows are read.
      if (!member_is_text(result, "symbol", ref.symbol)) return EngineError("kline symbol mismatch");
      if (!member_is_text(result, "category", ref.perpetual ? "linear" : "spot")) {
        return EngineError("kline category mismatch");
      }
      rows = &member_or_null(result, "list");
      break;
    }
  }
  if (rows == nullptr || !rows->is_array()) return EngineError("missing candle array");

  // Bars still forming are left out, so the result can be shorter than the row array; an empty
  // array gives an empty list, not an error.
  std::vector<Candle> candles;
  candles.reserve(rows->size());
  for (std::size_t index = 0; index < rows->size(); ++index) {
    Result<std::optional<Candle>> candle = read_row(ref, (*rows)[index], interval_ms, clock_ms);
    if (!candle) return std::move(candle).error().with_context("invalid candle row " + std::to_string(index));
    if (candle->has_value()) candles.push_back(**candle);
  }
  return candles;
}

}  // namespace duru::trader
