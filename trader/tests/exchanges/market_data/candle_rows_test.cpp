// Candle answers of each venue: which rows count as closed bars, how their values are read, and the row and
// answer errors; and the timeframe table.
#include "exchanges/market_data/candle_rows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/market_data/candle_timeframes.hpp"
#include "exchanges/market_data/market_numbers.hpp"
#include "support/number_text.hpp"

namespace duru::trader {
namespace {

// Feeds hand-written venue answers to parse_candle_rows at a fixed clock, then checks the number
// readers and the timeframe tables it is used with. The helpers ref_of, parse and outcome reduce a
// case to one string, either the candles or "error: " and the message, so success and failure are
// compared in the same way. The tests share only the constants here, which place one closed bar
// just before the clock and one still forming around it.
constexpr std::int64_t kMinute = 60000;
// The bar opening at kOpen closes at kOpen + kMinute; the clock stands inside the next bar.
constexpr std::int64_t kOpen = 1700000040000;
// Works out to 1700000105000: the bar from kOpen closed 5 s ago, at 1700000100000, and the one
// after it has 55 s to run.
constexpr std::int64_t kClock = kOpen + kMinute + 5000;

// Dereferences the result unchecked, so the exchange and market names must be ones that
// parse_market_ref accepts. The symbol is fixed, and Bybit answers, which repeat it, must carry
// BTCUSDT to get past the symbol check.
MarketRef ref_of(const char* exchange, const char* market) {
  return *parse_market_ref(exchange, "live", "BTCUSDT", market);
}

// std::to_string prints doubles with six decimals, so 0.5 becomes "0.500000". Every candle ends
// with a space, and an answer with no closed bars gives an empty string.
std::string outcome(const Result<std::vector<Candle>>& candles) {
  if (!candles) return "error: " + candles.error().to_string();
  std::string text;
  for (const Candle& c : candles.value()) {
    text += std::to_string(c.time) + ":" + std::to_string(c.open) + "/" + std::to_string(c.high) + "/" +
            std::to_string(c.low) + "/" + std::to_string(c.close) + "/" + std::to_string(c.volume) + " ";
  }
  return text;
}

// The body must be well-formed JSON even in the error cases, since nlohmann's parse throws
// otherwise; what those cases get wrong is the shape or the values.
std::string parse(const char* exchange, const char* market, const std::string& body) {
  return outcome(parse_candle_rows(ref_of(exchange, market), nlohmann::json::parse(body), kMinute, kClock));
}

TEST(CandleRows, EachVenueReadsItsLayoutAndSkipsBarsStillForming) {
  const std::string open = std::to_string(kOpen);
  const std::string next = std::to_string(kOpen + kMinute);  // still forming at the clock
  // Gate gives its times in seconds, so these are the same two opening times divided by 1000.
  const std::string open_s = std::to_string(kOpen / 1000);
  const std::string next_s = std::to_string((kOpen + kMinute) / 1000);
  // The one bar expected from each venue. Open 1, high 4, low 0.5, close 2 and volume 9 all
  // differ, so a column read from the wrong place changes the text. Bodies with more rows must
  // still yield just this bar, because the others are unfinished.
  const std::string one = std::to_string(kOpen) + ":1.000000/4.000000/0.500000/2.000000/9.000000 ";

  // Binance rows carry their closing time, the last millisecond of the bar: kOpen + 59999 for the
  // first. The second row closes after the clock and is left out.
  EXPECT_EQ(
      parse("binance", "spot",
            "[[" + open + ",\"1\",\"4\",\"0.5\",\"2\",\"9\"," + std::to_string(kOpen + kMinute - 1) + "],[" +
                next + ",\"1\",\"4\",\"0.5\",\"2\",\"9\"," + std::to_string(kOpen + 2 * kMinute - 1) + "]]"),
      one);
  // OKX: volume [5] on spot, [6] on swaps; confirm "0" is a bar still forming.
  EXPECT_EQ(parse("okx", "spot",
                  R"({"code":"0","data":[[")" + open + R"(","1","4","0.5","2","9","77","0","1"],[")" + open +
                      R"(","1","4","0.5","2","9","77","0","0"]]})"),
            one);
  // Columns [5] and [6] hold 8 and 9 here, so taking the spot column by mistake would show a
  // volume of 8.
  EXPECT_EQ(
      parse("okx", "swap", R"({"code":"0","data":[[")" + open + R"(","1","4","0.5","2","8","9","0","1"]]})"),
      one);
  // The newest bar comes first in this list. The rows have no closed flag, so the unfinished one
  // is recognised by its opening time. The "x" in the last column shows that its content does not
  // affect the candle.
  EXPECT_EQ(parse("bybit", "swap",
                  R"({"retCode":0,"result":{"symbol":"BTCUSDT","category":"linear","list":[[")" + next +
                      R"(","1","4","0.5","2","9","x"],[")" + open + R"(","1","4","0.5","2","9","x"]]}})"),
            one);
  // Prices and volume come as plain JSON numbers here and must read the same as quoted ones.
  EXPECT_EQ(parse("bitget", "spot", R"({"code":"00000","data":[[)" + open + R"(,1,4,0.5,2,9]]})"), one);
  // Gate spot: seconds, then total volume, close, high, low, open, base volume and the closed flag.
  EXPECT_EQ(parse("gate", "spot",
                  "[[\"" + open_s + "\",\"99\",\"2\",\"4\",\"0.5\",\"1\",\"9\",\"true\"],[\"" + open_s +
                      "\",\"99\",\"2\",\"4\",\"0.5\",\"1\",\"9\",\"false\"],[\"" + next_s +
                      "\",\"99\",\"2\",\"4\",\"0.5\",\"1\",\"9\"]]"),
            one);
  // Swap rows are objects with named fields. Both have the same opening time, long enough ago to
  // be closed, so it is w that drops the second.
  EXPECT_EQ(parse("gate", "swap",
                  R"([{"t":)" + open_s + R"(,"o":"1","h":"4","l":"0.5","c":"2","v":9,"w":true},{"t":)" +
                      open_s + R"(,"o":"1","h":"4","l":"0.5","c":"2","v":9,"w":false}])"),
            one);
}

// One bad row makes the whole answer an error, with the row's index in the message; no partial
// list comes back.
TEST(CandleRows, BadRowsAndAnswersFailTheWholeAnswer) {
  const std::string open = std::to_string(kOpen);
  // The closing time that agrees with a one-minute bar from kOpen, used where some other value is
  // the one at fault.
  const std::string close = std::to_string(kOpen + kMinute - 1);
  // Builds an answer of one row with quoted prices and volume and consistent times, so that only
  // the values passed in can be wrong.
  auto binance_row = [&](const std::string& o, const std::string& h, const std::string& l,
                         const std::string& c, const std::string& v) {
    return "[[" + open + ",\"" + o + "\",\"" + h + "\",\"" + l + "\",\"" + c + "\",\"" + v + "\"," + close +
           "]]";
  };
  struct Case {
    const char* exchange;
    const char* market;
    std::string body;
    const char* error;
  };
  // Most rows break one rule. A close of 2 over a high of 1.5, or a low of 1.5 over an open of 1,
  // breaks the OHLC envelope. Gate's 9223372036854776 s becomes 9223372036854776000 ms, past the
  // int64 maximum of 9223372036854775807. Types count as well: OKX needs the text "0" as its code
  // while Bybit needs the number 0, and the messages print the code as JSON, so a quoted one keeps
  // its quotes.
  const std::vector<Case> cases = {
      {"binance", "spot", binance_row("1", "4", "0.5", "2", "0"),
       "invalid candle row 0: OHLCV must be finite and positive"},
      {"binance", "spot", binance_row("1", "1.5", "0.5", "2", "9"),
       "invalid candle row 0: invalid OHLC envelope"},
      {"binance", "spot", binance_row("1", "4", "1.5", "2", "9"),
       "invalid candle row 0: invalid OHLC envelope"},
      {"binance", "spot", binance_row("1", "4", "0.5", "x", "9"),
       "invalid candle row 0: invalid OHLCV number"},
      {"binance", "spot", "[[" + open + ",1,4,0.5,2,9," + open + "]]",
       "invalid candle row 0: Binance close time disagrees with requested interval"},
      {"binance", "spot", "[[" + open + ",1,4,0.5,2,9]]", "invalid candle row 0: short candle row"},
      {"binance", "spot", "[{}]", "invalid candle row 0: candle row is not an array"},
      {"binance", "spot", "[[" + std::to_string(kOpen + 1) + ",1,4,0.5,2,9," + close + "]]",
       "invalid candle row 0: candle open time must have whole-second precision"},
      {"binance", "spot", "[[0,1,4,0.5,2,9,59999]]",
       "invalid candle row 0: candle timestamp must be positive"},
      {"binance", "spot", "[[\"1.5e3\",1,4,0.5,2,9,0]]", "invalid candle row 0: invalid integer"},
      {"binance", "spot", R"({"code":-1121,"msg":"bad"})", "Binance public API error: -1121"},
      {"okx", "spot", R"({"code":"0","data":[[")" + open + R"(","1","4","0.5","2","9","7","0",1]]})",
       "invalid candle row 0: invalid or missing candle confirm flag"},
      {"okx", "spot", R"({"code":0,"data":[]})", "OKX public API error or missing code: 0"},
      {"okx", "spot", R"({"code":"0"})", "missing candle array"},
      {"gate", "spot", "[[\"9223372036854776\",\"9\",\"2\",\"4\",\"0.5\",\"1\",\"9\"]]",
       "invalid candle row 0: Gate timestamp overflow"},
      {"gate", "spot", "[[\"1700000040\",\"9\",\"2\",\"4\",\"0.5\",\"1\",\"9\",\"yes\"]]",
       "invalid candle row 0: invalid candle closed flag"},
      {"gate", "swap", R"([[1]])", "invalid candle row 0: candle row is not an object"},
      {"gate", "spot", R"({"label":null})", "Gate public API error: null"},
      {"bybit", "spot", R"({"retCode":0,"result":{"symbol":"ETHUSDT","category":"spot","list":[]}})",
       "kline symbol mismatch"},
      {"bybit", "swap", R"({"retCode":0,"result":{"symbol":"BTCUSDT","category":"spot","list":[]}})",
       "kline category mismatch"},
      {"bybit", "spot", R"({"retCode":"0","result":{}})", "Bybit public API error or missing retCode: \"0\""},
      {"bitget", "spot", R"({"code":"40001","msg":"x"})",
       "Bitget public API error or missing code: \"40001\""},
  };
  for (const Case& c : cases) {
    // The body is printed on a mismatch because the cases have no names.
    EXPECT_EQ(parse(c.exchange, c.market, c.body), std::string("error: ") + c.error) << c.body;
  }
}

// Reads each value twice, once as an integer and once as a price, since the two accept different
// texts.
TEST(MarketNumbers, IntegersAndPricesFromNumbersOrTexts) {
  struct Case {
    const char* json;
    const char* integer;
    const char* number;
  };
  // The integer reader takes a sign and digits within the int64 range and never rounds: "1.5" and
  // "1e3" are refused. One past the maximum, 9223372036854775808, fails as an integer but still
  // reads as a double. Null, booleans and arrays are refused by both with a message about the
  // type.
  const std::vector<Case> cases = {
      {"\"+5\"", "5", "5.0"},
      {"-12", "-12", "-12.0"},
      {"\"-9223372036854775808\"", "-9223372036854775808", "-9.223372036854776e18"},
      {"\"9223372036854775807\"", "9223372036854775807", "9.223372036854776e18"},
      {"\"9223372036854775808\"", "invalid integer", "9.223372036854776e18"},
      {"\"1.5\"", "invalid integer", "1.5"},
      {"1.5", "invalid integer", "1.5"},
      {"\"1e3\"", "invalid integer", "1000.0"},
      {"\".5\"", "invalid integer", "0.5"},
      {"\"\"", "invalid integer", "invalid OHLCV number"},
      {"\"-\"", "invalid integer", "invalid OHLCV number"},
      {"\"1e\"", "invalid integer", "invalid OHLCV number"},
      {"\"inf\"", "invalid integer", "invalid OHLCV number"},
      {"\" 1\"", "invalid integer", "invalid OHLCV number"},
      {"null", "expected a numeric string or number", "expected a numeric string or number"},
      {"true", "expected a numeric string or number", "expected a numeric string or number"},
      {"[1]", "expected a numeric string or number", "expected a numeric string or number"},
  };
  for (const Case& c : cases) {
    const nlohmann::json value = nlohmann::json::parse(c.json);
    const Result<std::int64_t> integer = read_json_integer(value);
    // The value or the error becomes text, so one column of the table can hold either.
    EXPECT_EQ(integer ? std::to_string(*integer) : integer.error().to_string(), c.integer) << c.json;
    const Result<double> number = parse_ohlcv_number(value);
    EXPECT_EQ(number ? format_number(*number) : number.error().to_string(), c.number) << c.json;
  }
}

TEST(CandleTimeframes, FixedLengthsAndEachVenuesCodesAndRefusals) {
  // Lengths are in seconds: 3d is 3 x 86400 = 259200 and 1w is 7 x 86400 = 604800.
  EXPECT_EQ(*fixed_timeframe_to_seconds("1m"), 60);
  EXPECT_EQ(*fixed_timeframe_to_seconds("3d"), 259200);
  EXPECT_EQ(*fixed_timeframe_to_seconds("1w"), 604800);
  // Letter case matters: "1H" is not read as "1h", nor "1M" as the one-minute "1m".
  EXPECT_EQ(fixed_timeframe_to_seconds("1H").error().to_string(), "unsupported fixed timeframe: 1H");
  EXPECT_EQ(fixed_timeframe_to_seconds("1M").error().to_string(), "unsupported fixed timeframe: 1M");

  struct Case {
    const char* exchange;
    const char* market;
    const char* timeframe;
    const char* expected;
  };
  // The market matters as well as the exchange: Bitget takes 3m on swaps but not on spot, and Gate
  // writes a week as "7d" on spot and "1w" on swaps. The last column holds the venue's code or the
  // full refusal message.
  const std::vector<Case> cases = {
      {"binance", "spot", "8h", "8h"},
      {"okx", "swap", "1d", "1Dutc"},
      {"okx", "swap", "8h", "unsupported OKX timeframe: 8h"},
      {"bybit", "spot", "1h", "60"},
      {"bybit", "spot", "1w", "W"},
      {"bybit", "spot", "3d", "unsupported Bybit timeframe: 3d"},
      {"bitget", "spot", "1m", "1min"},
      {"bitget", "spot", "3m", "unsupported Bitget spot timeframe: 3m"},
      {"bitget", "swap", "3m", "3m"},
      {"bitget", "swap", "2h", "unsupported Bitget perpetual timeframe: 2h"},
      {"gate", "swap", "8h", "8h"},
      {"gate", "spot", "8h", "unsupported Gate timeframe: 8h"},
      {"gate", "spot", "1w", "7d"},
      {"gate", "swap", "1w", "1w"},
      {"gate", "spot", "3m", "unsupported Gate timeframe: 3m"},
      {"binance", "spot", "2d", "unsupported Binance timeframe: 2d"},
  };
  for (const Case& c : cases) {
    const Result<std::string_view> code = venue_interval_code(ref_of(c.exchange, c.market), c.timeframe);
    // The code is a string_view, so it is copied into a string to give both branches of the
    // conditional one type.
    EXPECT_EQ(code ? std::string(*code) : code.error().to_string(), c.expected)
        << c.exchange << " " << c.timeframe;
  }
}

}  // namespace
}  // namespace duru::trader
