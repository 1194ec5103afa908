// Reading the order request: shapes, enumerations and field kinds, by JSON text and by JSON value.
#include <gtest/gtest.h>

#include "common/json_reading.hpp"
#include "wire/order_request.hpp"
#include "wire_test_support.hpp"

namespace duru::trader::testing {
namespace {

// Feeds JSON to the order request's two readers, one taking text and one taking a parsed value,
// and compares the printed record or the error message with an expected text. Many inputs are one
// valid object with some members changed, so a case shows just what sets it apart from a readable
// order; array inputs are written out by position. The tables go through a shared check that runs
// both readers, while repeated keys and unparsable texts go to the text reader alone. Nothing
// carries over between cases, since the shared constants never change.
const Members kValidOrder = {{"symbol", R"("BTCUSDT")"},
                             {"asset_type", R"("spot")"},
                             {"side", R"("buy")"},
                             {"quantity", R"("1")"},
                             {"exchange", R"("okx")"}};

// The changes replace, add or, with an empty value, remove members: order({{"symbol", {}}}) is the
// valid order without its symbol, and order({}) is the valid order itself.
std::string order(const Members& changes) { return object_text(kValidOrder, changes); }

// A case passes when the outcome equals `expect` (an error) or contains it (a fragment of the printed record).
struct Case {
  std::string text;
  // Must begin with "error: " when the reading has to fail, because that prefix alone decides
  // between the exact and the fragment comparison.
  std::string expect;
};

// Runs one input through both readers, so a table row covers text and value alike. The text has to
// be valid JSON: the parse for the second reader throws on anything else, so malformed input needs
// a test of its own.
void check(const Case& c) {
  // Success and failure both become one string, so a reading that succeeds where an error is
  // expected shows up as an ordinary mismatch and no branch on the result is needed.
  const std::string from_text = outcome(order_request_from_json_text(c.text), order_request_print_json);
  // A search starting at 0 and going backwards can match at position 0 alone, which makes this a
  // prefix test.
  if (c.expect.rfind("error: ", 0) == 0) {
    // Errors are compared whole, so a change in wording, in the quoted value or in the order of
    // the listed names fails the case.
    EXPECT_EQ(from_text, c.expect) << c.text;
  } else {
    // A fragment lets a case name just the member it is about. The failure message adds the whole
    // outcome, since the fragment alone would not show what was printed instead.
    EXPECT_NE(from_text.find(c.expect), std::string::npos) << c.text << "\n" << from_text;
  }
  // A JSON value holds no repeated key, so both readers must agree on every case.
  const std::string from_value =
      outcome(order_request_from_json(nlohmann::json::parse(c.text)), order_request_print_json);
  // This compares with the text reader's outcome and not with the expectation, so two records must
  // match in full even where the case names a fragment.
  EXPECT_EQ(from_value, from_text) << c.text;
}

// Sixteen elements are the shortest array that can be read: the exchange, which is required, sits
// in the sixteenth place, and the five places after it may be left out and print as null.
const char* const kSixteen = R"([null,"BTCUSDT","spot","buy","1",null,3,null,null,null,null,null,null,null,null,"okx"])";
// All 21 places are filled, and the closing bracket is left off so that a case can append either
// "]" or a further element to the same text.
const char* const kTwentyOne =
    R"(["c1","BTCUSDT","swap","sell","2","base",5,"cross","long","open","limit","10.5","11","above",0,"bybit",)"
    R"("acc",null,null,null,true)";

// Covers which JSON shapes count as an order at all: an array read by position, an object read by
// key, and the refusal of null, booleans, numbers and strings.
TEST(OrderRequestReader, ShapesOfTheValue) {
  // For a short array the reported length is the zero-based place of the first required element
  // not found, not the array's own size. "[]" gives 1 because place 0, the client order id, may be
  // absent and the symbol comes next; five elements give 15 because places 5 to 14 may be absent
  // and the exchange is at 15. Elements are read in order, so a bad third element is reported
  // before the length. A surplus element is counted but not interpreted: 21 and one more give 22,
  // whether it is null or an object.
  const std::vector<Case> cases = {
      {"[]", "error: invalid length 1, expected struct OrderRequest with 21 elements"},
      {R"(["c","BTCUSDT","spot","buy","1"])", "error: invalid length 15, expected struct OrderRequest with 21 elements"},
      {R"([null,"BTCUSDT","SPOT"])", "error: unknown variant `SPOT`, expected one of `spot`, `futures`, `perp`, "
                                     "`perpetual`, `swap`"},
      {"[1]", "error: invalid type: integer `1`, expected a string"},
      {kSixteen,
       R"({"account_id":null,"action":null,"api_key":null,"asset_type":"spot","auto_reverse":null,)"
       R"("client_order_id":null,"exchange":"okx","leverage":3,"margin_mode":null,"order_type":null,)"
       R"("passphrase":null,"position_side":null,"price":null,"quantity":"1","quantity_unit":null,)"
       R"("secret_key":null,"side":"buy","symbol":"BTCUSDT","testnet":null,"trigger_direction":null,)"
       R"("trigger_price":null})"},
      {std::string(kTwentyOne) + "]",
       R"({"account_id":"acc","action":"open","api_key":null,"asset_type":"futures","auto_reverse":0,)"
       R"("client_order_id":"c1","exchange":"bybit","leverage":5,"margin_mode":"cross","order_type":"limit",)"
       R"("passphrase":null,"position_side":"long","price":"10.5","quantity":"2","quantity_unit":"base",)"
       R"("secret_key":null,"side":"sell","symbol":"BTCUSDT","testnet":true,"trigger_direction":"above",)"
       R"("trigger_price":"11"})"},
      {std::string(kTwentyOne) + ",null]", "error: invalid length 22, expected fewer elements in array"},
      {std::string(kTwentyOne) + R"(,{"not":"read"}])", "error: invalid length 22, expected fewer elements in array"},
      {"{}", "error: missing field `symbol`"},
      {order({{"symbol", {}}, {"side", {}}}), "error: missing field `symbol`"},
      {order({{"asset_type", {}}, {"side", {}}}), "error: missing field `asset_type`"},
      {order({{"quantity", {}}}), "error: missing field `quantity`"},
      {order({{"exchange", {}}}), "error: missing field `exchange`"},
      {"null", "error: invalid type: null, expected struct OrderRequest"},
      {"true", "error: invalid type: boolean `true`, expected struct OrderRequest"},
      {"-7", "error: invalid type: integer `-7`, expected struct OrderRequest"},
      {R"("order")", "error: invalid type: string \"order\", expected struct OrderRequest"},
      // Keys match exactly; any other key is skipped with whatever value it holds.
      {order({{"symbol", {}}, {"Symbol", R"("BTCUSDT")"}}), "error: missing field `symbol`"},
      {order({{"Symbol", R"([1,{"a":null}])"}, {"zzz", "1e300"}}), R"("symbol":"BTCUSDT")"},
  };
  // The case's text is part of the failure message, so a failing row can be found although the
  // loop gives rows no names.
  for (const Case& c : cases) check(c);
}

// Covers the two spellings of an enumeration, a plain string or an object with the name as its
// single key and null as its value, along with the accepted aliases and the lists of names in the
// errors.
TEST(OrderRequestReader, Enumerations) {
  // Names match exactly, so "BUY" and " buy" both fail. In the object form the name is checked
  // before the value: {"BUY":true} complains of the name, and {"sell":true} of the value. Aliases
  // are read but not printed back: "perp", "perpetual" and "swap" print as "futures", "gateio" and
  // "gate.io" as "gate", and "none" as "both". In the last row both members are bad, and
  // asset_type is reported because it sorts before side, which is the order in which the object's
  // members are written and read.
  const std::vector<Case> cases = {
      {order({{"side", R"("BUY")"}}), "error: unknown variant `BUY`, expected `buy` or `sell`"},
      {order({{"side", R"(" buy")"}}), "error: unknown variant ` buy`, expected `buy` or `sell`"},
      {order({{"side", R"("")"}}), "error: unknown variant ``, expected `buy` or `sell`"},
      {order({{"side", R"({"sell":null})"}}), R"("side":"sell")"},
      {order({{"side", R"({"sell":true})"}}), "error: invalid type: boolean `true`, expected unit"},
      {order({{"side", R"({"BUY":true})"}}), "error: unknown variant `BUY`, expected `buy` or `sell`"},
      {order({{"side", "{}"}}), "error: invalid value: map, expected map with a single key"},
      {order({{"side", R"({"buy":null,"sell":null})"}}), "error: invalid value: map, expected map with a single key"},
      {order({{"side", "null"}}), "error: invalid type: null, expected string or map"},
      {order({{"side", "[]"}}), "error: invalid type: sequence, expected string or map"},
      {order({{"asset_type", R"("SPOT")"}}),
       "error: unknown variant `SPOT`, expected one of `spot`, `futures`, `perp`, `perpetual`, `swap`"},
      {order({{"asset_type", R"({"swap":null})"}}), R"("asset_type":"futures")"},
      {order({{"asset_type", R"("perp")"}}), R"("asset_type":"futures")"},
      {order({{"asset_type", R"("perpetual")"}}), R"("asset_type":"futures")"},
      {order({{"margin_mode", "1"}}), "error: invalid type: integer `1`, expected string or map"},
      {order({{"margin_mode", R"("isolated")"}}), R"("margin_mode":"isolated")"},
      {order({{"exchange", R"("gateio")"}}), R"("exchange":"gate")"},
      {order({{"exchange", R"("gate.io")"}}), R"("exchange":"gate")"},
      {order({{"exchange", R"("Gate.io")"}}), "error: unknown variant `Gate.io`, expected one of `okx`, `binance`, "
                                              "`bitget`, `gate`, `gate.io`, `gateio`, `bybit`"},
      {order({{"position_side", R"("none")"}}), R"("position_side":"both")"},
      {order({{"position_side", R"("flat")"}}),
       "error: unknown variant `flat`, expected one of `long`, `short`, `both`, `none`"},
      {order({{"action", R"("hold")"}}), "error: unknown variant `hold`, expected `open` or `close`"},
      {order({{"order_type", R"("stop")"}}), "error: unknown variant `stop`, expected `market` or `limit`"},
      {order({{"trigger_direction", R"("up")"}}), "error: unknown variant `up`, expected `above` or `below`"},
      {order({{"quantity_unit", R"("lots")"}}), "error: unknown variant `lots`, expected `base` or `exchange`"},
      // The lowest key fails first.
      {order({{"side", R"("BUY")"}, {"asset_type", R"("SPOT")"}}),
       "error: unknown variant `SPOT`, expected one of `spot`, `futures`, `perp`, `perpetual`, `swap`"},
  };
  for (const Case& c : cases) check(c);
}

// Covers how decimals, unsigned integers, booleans and strings are read, and where a required
// member differs from an optional one of the same kind.
TEST(OrderRequestReader, FieldKinds) {
  // The shared tail of the decimal errors. It is a character pointer, so the other half of each
  // sum has to be made a std::string first; two pointers cannot be added.
  const char* const kDecimal = ", expected a Decimal type representing a fixed-point number";
  // Decimals must be JSON strings, and their scale survives: "0.050" keeps its last zero, and
  // "1.5e-3" becomes "0.0015". The empty string is an error for the required quantity but prints
  // as null for the optional price. Leverage becomes 1 when absent, yet an explicit null is
  // refused, and so is 2.0 although it is whole. The integer bounds are tried on both sides:
  // 4294967295 and 255 pass, 4294967296 and 256 fail. A number given for api_key is reported as
  // "integer" without its value, unlike the one given for symbol.
  const std::vector<Case> cases = {
      {order({{"quantity", R"("")"}}), std::string("error: invalid value: string \"\"") + kDecimal},
      {order({{"quantity", R"("abc")"}}), std::string("error: invalid value: string \"abc\"") + kDecimal},
      {order({{"quantity", R"("a\"b\\\n")"}}), std::string(R"(error: invalid value: string "a\"b\\\n")") + kDecimal},
      {order({{"quantity", "1.5"}}), std::string("error: invalid type: floating point `1.5`") + kDecimal},
      {order({{"quantity", "2"}}), std::string("error: invalid type: integer `2`") + kDecimal},
      {order({{"quantity", "null"}}), std::string("error: invalid type: null") + kDecimal},
      {order({{"quantity", R"("1.5e-3")"}}), R"("quantity":"0.0015")"},
      {order({{"quantity", R"("1.5E-3")"}}), R"("quantity":"0.0015")"},
      {order({{"quantity", R"("+2")"}}), R"("quantity":"2")"},
      {order({{"quantity", R"("0.050")"}}), R"("quantity":"0.050")"},
      {order({{"quantity", R"("1_000.5")"}}), R"("quantity":"1000.5")"},
      {order({{"price", R"("")"}}), R"("price":null)"},
      {order({{"price", "null"}}), R"("price":null)"},
      {order({{"price", R"("abc")"}}), "error: Failed to parse"},
      {order({{"price", "1.5"}}), std::string("error: invalid type: floating point `1.5`") + kDecimal},
      {order({{"trigger_price", R"("-0.50")"}}), R"("trigger_price":"-0.50")"},
      {order({}), R"("leverage":1)"},
      {order({{"leverage", "null"}}), "error: invalid type: null, expected u32"},
      {order({{"leverage", "4294967296"}}), "error: invalid value: integer `4294967296`, expected u32"},
      {order({{"leverage", "4294967295"}}), R"("leverage":4294967295)"},
      {order({{"leverage", "-1"}}), "error: invalid value: integer `-1`, expected u32"},
      {order({{"leverage", "2.0"}}), "error: invalid type: floating point `2.0`, expected u32"},
      {order({{"leverage", "1e2"}}), "error: invalid type: floating point `100.0`, expected u32"},
      {order({{"leverage", R"("3")"}}), "error: invalid type: string \"3\", expected u32"},
      {order({{"auto_reverse", "256"}}), "error: invalid value: integer `256`, expected u8"},
      {order({{"auto_reverse", "true"}}), "error: invalid type: boolean `true`, expected u8"},
      {order({{"auto_reverse", "255"}}), R"("auto_reverse":255)"},
      {order({{"auto_reverse", "null"}}), R"("auto_reverse":null)"},
      {order({{"testnet", R"("true")"}}), "error: invalid type: string \"true\", expected a boolean"},
      {order({{"testnet", "null"}}), R"("testnet":null)"},
      {order({{"testnet", "false"}}), R"("testnet":false)"},
      {order({{"symbol", "5"}}), "error: invalid type: integer `5`, expected a string"},
      {order({{"symbol", R"("")"}}), R"("symbol":"")"},
      {order({{"client_order_id", "{}"}}), "error: invalid type: map, expected a string"},
      {order({{"api_key", "7"}}), "error: invalid type: integer, expected a string"},
      {order({{"api_key", "null"}, {"secret_key", R"("")"}, {"passphrase", R"("p")"}}),
       R"("api_key":null,"asset_type":"spot")"},
  };
  for (const Case& c : cases) check(c);
}

// Covers what a parsed value cannot show: it keeps one member for a key, so the repetition is gone
// before the value reader could see it.
TEST(OrderRequestReader, TextReadingSeesRepeatedKeysAndRefusesBadText) {
  // Uses the text reader alone; the shared check would parse these texts first, and would then
  // throw or compare a reading that has lost the repeated member.
  const auto read = [](const std::string& text) {
    return outcome(order_request_from_json_text(text), order_request_print_json);
  };
  // Holds the required members except side, without braces, so that each text below can add side
  // twice and have the repetition as its only fault.
  const std::string base = R"("symbol":"BTCUSDT","asset_type":"spot","quantity":"1","exchange":"okx")";
  EXPECT_EQ(read("{" + base + R"(,"side":"buy","side":"sell"})"), "error: duplicate field `side`");
  // The first member is read before the second is refused.
  EXPECT_EQ(read("{" + base + R"(,"side":"BUY","side":"sell"})"),
            "error: unknown variant `BUY`, expected `buy` or `sell`");
  // A repeated key that names no field is skipped like any unknown key.
  EXPECT_NE(read("{" + base + R"(,"side":"buy","note":1,"note":2})").find(R"("side":"buy")"), std::string::npos);
  // Three required members are absent as well, yet the duplicate is reported, which shows that
  // missing fields are looked for after the members have been read.
  EXPECT_EQ(read(R"({"side":"buy","side":"sell"})"), "error: duplicate field `side`");
  // Text that is not JSON, or nested too deeply, fails as the trader's JSON reader fails it.
  for (const std::string& bad : {std::string(R"({"symbol":)"), std::string("{\"symbol\":\"\xff\"}"),
                                std::string(600, '[') + std::string(600, ']')}) {
    // The expected message comes from the plain JSON reader itself, so this test holds the two to
    // the same wording without fixing that wording. The inputs are an object cut off after a
    // colon, a string with the byte 0xFF, which UTF-8 never contains, and 600 nested arrays.
    Result<nlohmann::json> plain = read_json_text(bad);
    // Stops the test at once if the text was readable after all, because the next line asks the
    // result for its error.
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(read(bad), "error: " + plain.error().to_string());
  }
}

}  // namespace
}  // namespace duru::trader::testing
