// One table row per fixed timeframe: its length and each venue's code for it ("" where the venue has none).
#include "exchanges/market_data/candle_timeframes.hpp"

#include <array>
#include <string>

namespace duru::trader {
namespace {

// Translates a timeframe's text into seconds or into the code a venue's candle interface takes,
// both from one table. The two lookups share find_timeframe, whose null result means an unknown
// name. venue_interval_code picks the column by venue, and by the perpetual flag for Bitget and
// Gate alone. The string views it returns point at string literals, so they stay valid for the
// whole run.
struct TimeframeRow {
  std::string_view name;
  std::int64_t seconds;
  std::string_view binance;
  std::string_view okx;
  std::string_view bybit;
  std::string_view bitget_perpetual;
  std::string_view bitget_spot;
  std::string_view gate_perpetual;
  std::string_view gate_spot;
};

// fixed_timeframe_labels returns the names in row order, so a new row belongs at its place by
// length. The count 14 also stands in that function's return type, and both must change together.
constexpr std::array<TimeframeRow, 14> kTimeframes{{
    {"1m", 60, "1m", "1m", "1", "1m", "1min", "1m", "1m"},
    {"3m", 180, "3m", "3m", "3", "3m", "", "", ""},
    {"5m", 300, "5m", "5m", "5", "5m", "5min", "5m", "5m"},
    {"15m", 900, "15m", "15m", "15", "15m", "15min", "15m", "15m"},
    {"30m", 1800, "30m", "30m", "30", "30m", "30min", "30m", "30m"},
    {"1h", 3600, "1h", "1H", "60", "1H", "1h", "1h", "1h"},
    {"2h", 7200, "2h", "2H", "120", "", "", "", ""},
    {"4h", 14400, "4h", "4H", "240", "4H", "4h", "4h", "4h"},
    {"6h", 21600, "6h", "6Hutc", "360", "6Hutc", "6Hutc", "", ""},
    {"8h", 28800, "8h", "", "", "", "", "8h", ""},
    {"12h", 43200, "12h", "12Hutc", "720", "12Hutc", "12Hutc", "", ""},
    {"1d", 86400, "1d", "1Dutc", "D", "1Dutc", "1Dutc", "1d", "1d"},
    {"3d", 259200, "3d", "3Dutc", "", "3Dutc", "3Dutc", "", ""},
    {"1w", 604800, "1w", "1Wutc", "W", "1Wutc", "1Wutc", "1w", "7d"},
}};

const TimeframeRow* find_timeframe(std::string_view timeframe) {
  for (const TimeframeRow& row : kTimeframes) {
    // The comparison is case-sensitive: "1h" is found and "1H" is not, although OKX uses the
    // latter as its code.
    if (row.name == timeframe) return &row;
  }
  return nullptr;
}

}  // namespace

Result<std::int64_t> fixed_timeframe_to_seconds(std::string_view timeframe) {
  const TimeframeRow* row = find_timeframe(timeframe);
  if (row == nullptr) return EngineError("unsupported fixed timeframe: " + std::string(timeframe));
  return row->seconds;
}

std::array<std::string_view, 14> fixed_timeframe_labels() {
  std::array<std::string_view, 14> labels;
  for (std::size_t i = 0; i < kTimeframes.size(); ++i) labels[i] = kTimeframes[i].name;
  return labels;
}

Result<std::string_view> venue_interval_code(const MarketRef& ref, std::string_view timeframe) {
  // A null row is not refused yet, because the error text needs the venue name chosen in the
  // switch.
  const TimeframeRow* row = find_timeframe(timeframe);
  std::string_view code;
  std::string_view venue_name;
  switch (ref.venue) {
    case MarketVenue::Binance:
      venue_name = "Binance";
      if (row != nullptr) code = row->binance;
      break;
    case MarketVenue::Okx:
      venue_name = "OKX";
      if (row != nullptr) code = row->okx;
      break;
    case MarketVenue::Bybit:
      venue_name = "Bybit";
      if (row != nullptr) code = row->bybit;
      break;
    case MarketVenue::Bitget:
      venue_name = ref.perpetual ? "Bitget perpetual" : "Bitget spot";
      if (row != nullptr) code = ref.perpetual ? row->bitget_perpetual : row->bitget_spot;
      break;
    case MarketVenue::Gate:
      venue_name = "Gate";
      if (row != nullptr) code = ref.perpetual ? row->gate_perpetual : row->gate_spot;
      break;
  }
  // An unknown timeframe and one without a code for this venue end in the same error: "2m" at OKX
  // gives "unsupported OKX timeframe: 2m".
  if (code.empty()) {
    return EngineError("unsupported " + std::string(venue_name) + " timeframe: " + std::string(timeframe));
  }
  return code;
}

}  // namespace duru::trader
