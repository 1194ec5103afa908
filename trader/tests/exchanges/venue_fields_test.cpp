// The venue field readers and the query-string encoder the exchange code shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"
#include "probe_process.hpp"

namespace duru::trader {
namespace {

// Each record goes through read_field_text(), and either the text or the whole error is compared.
// json::parse() keeps a fraction only as a double, so these cases pin how the reader prints one:
// 0.00001 stays plain and 1e16 has no plus sign, where dump() would give 1e-05 and 1e+16.
TEST(VenueFields, FieldTextTakesTextAndNumbersAndRefusesTheRest) {
  struct Case {
    const char* record;
    const char* text;
    // Null marks a case that must succeed. A record that lacks the field, or is no object at all,
    // counts as missing; a field that holds null, an empty string, a boolean, a list or an object
    // counts as invalid.
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"qty":"1.50"})", "1.50", nullptr},
      {R"({"qty":" x "})", " x ", nullptr},
      {R"({"qty":12})", "12", nullptr},
      {R"({"qty":-12})", "-12", nullptr},
      {R"({"qty":18446744073709551615})", "18446744073709551615", nullptr},
      {R"({"qty":1.5})", "1.5", nullptr},
      {R"({"qty":100.0})", "100.0", nullptr},
      {R"({"qty":0.00001})", "0.00001", nullptr},
      {R"({"qty":1e-6})", "1e-6", nullptr},
      {R"({"qty":1e16})", "1e16", nullptr},
      {R"({"qty":0.1})", "0.1", nullptr},
      {R"({})", nullptr, "missing exchange field qty"},
      {R"([{"qty":"1"}])", nullptr, "missing exchange field qty"},
      {R"("qty")", nullptr, "missing exchange field qty"},
      {R"({"qty":null})", nullptr, "invalid exchange field qty"},
      {R"({"qty":""})", nullptr, "invalid exchange field qty"},
      {R"({"qty":true})", nullptr, "invalid exchange field qty"},
      {R"({"qty":[1]})", nullptr, "invalid exchange field qty"},
      {R"({"qty":{"a":1}})", nullptr, "invalid exchange field qty"},
  };
  for (const Case& c : cases) {
    const Result<std::string> text = read_field_text(nlohmann::json::parse(c.record), "qty");
    if (c.error == nullptr) {
      // ASSERT ends the test here, since a failed result holds no text for the next line to
      // compare.
      ASSERT_TRUE(text.ok()) << c.record << ": " << text.error().to_string();
      EXPECT_EQ(*text, c.text) << c.record;
    } else {
      ASSERT_FALSE(text.ok()) << c.record;
      EXPECT_EQ(text.error().to_string(), c.error) << c.record;
    }
  }
}

TEST(VenueFields, ChildOrderIdMustBeText) {
  // Unlike read_field_text(), this reader accepts an empty string and refuses a number, so 123
  // passes only as text.
  EXPECT_EQ(*read_child_order_id("123"), "123");
  EXPECT_EQ(*read_child_order_id(""), "");
  for (const nlohmann::json& element : {nlohmann::json(123), nlohmann::json(nullptr), nlohmann::json::array()}) {
    EXPECT_EQ(read_child_order_id(element).error().to_string(), "invalid child order ID") << element.dump();
  }
}

// The errors have two wordings: an absent, null or empty field gets the field reader's error,
// while text that is there but is no whole number from 0 to 255 gets the index error. A leading
// plus and leading zeros are accepted, as in +1 and 0002; a space or a fraction is not, even as
// the JSON number 1.0.
TEST(VenueFields, PositionIndexIsAnUnsignedByte) {
  struct Case {
    const char* position;
    int index;  // -1: refused with `error`
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"positionIdx":"0"})", 0, nullptr},
      {R"({"positionIdx":"+1"})", 1, nullptr},
      {R"({"positionIdx":"255"})", 255, nullptr},
      {R"({"positionIdx":"0002"})", 2, nullptr},
      {R"({"positionIdx":1})", 1, nullptr},
      {R"({"positionIdx":"256"})", -1, "invalid position index"},
      {R"({"positionIdx":"99999999999999999999999"})", -1, "invalid position index"},
      {R"({"positionIdx":"-1"})", -1, "invalid position index"},
      {R"({"positionIdx":-1})", -1, "invalid position index"},
      {R"({"positionIdx":"1.0"})", -1, "invalid position index"},
      {R"({"positionIdx":1.0})", -1, "invalid position index"},
      {R"({"positionIdx":"+"})", -1, "invalid position index"},
      {R"({"positionIdx":" 1"})", -1, "invalid position index"},
      {R"({"positionIdx":""})", -1, "invalid exchange field positionIdx"},
      {R"({"positionIdx":null})", -1, "invalid exchange field positionIdx"},
      {R"({})", -1, "missing exchange field positionIdx"},
  };
  for (const Case& c : cases) {
    const Result<std::uint8_t> index = read_position_index(nlohmann::json::parse(c.position));
    if (c.index >= 0) {
      ASSERT_TRUE(index.ok()) << c.position << ": " << index.error().to_string();
      EXPECT_EQ(*index, c.index) << c.position;
    } else {
      ASSERT_FALSE(index.ok()) << c.position;
      EXPECT_EQ(index.error().to_string(), c.error) << c.position;
    }
  }
}

// Names and values are encoded alike, byte by byte: a space becomes %20 rather than a plus, and
// the two UTF-8 bytes of one letter become %C3%A9. The marks - . _ ~ stay as they are. An empty
// value keeps its equals sign, as in x=.
TEST(VenueFields, QueryPairsArePercentEncodedOnBothSides) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"q", "a b/c~"}, {"sym bol", "BTC-USDT_1.5"}, {"x", ""}, {"k", "\xc3\xa9&=+%"}};
  const std::vector<std::string> expected = {"q=a%20b%2Fc~", "sym%20bol=BTC-USDT_1.5", "x=", "k=%C3%A9%26%3D%2B%25"};
  EXPECT_EQ(encode_query_pairs(pairs), expected);
  EXPECT_TRUE(encode_query_pairs({}).empty());
}

// Checks the encoder and the index reader again through run_probe(), where the input arrives as
// JSON text and the outcome is seen as output, error text and status.
TEST(VenueFields, ProbePrintsQueryPairsAndPositionIndexes) {
  using testing::run_probe;
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{"query-pairs", R"([["q","a b"],["s","x/y"]])"}, R"({"pairs":["q=a%20b","s=x%2Fy"]})", ""},
      {{"query-pairs", R"([["q"]])"}, "", "error: query pairs must be a list of [name, value] texts\n"},
      {{"position-index", R"({"positionIdx":"+1"})"}, R"({"index":1})", ""},
      {{"position-index", R"({"positionIdx":2})"}, R"({"index":2})", ""},
      {{"position-index", R"({"positionIdx":"256"})"}, "", "error: invalid position index\n"},
  };
  for (const Case& c : cases) {
    const testing::ProbeResult r = run_probe(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    // A case that expects error text must also end with status 1, and one without it with status
    // 0, so the table needs no column for the status.
    EXPECT_EQ(r.status, *c.err == '\0' ? 0 : 1) << c.args[1];
  }
}

}  // namespace
}  // namespace duru::trader
