// The canonical JSON text and its hash, and depth-checked reading.
#include "common/canonical_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"

namespace duru::trader {
namespace {

// The parse result is dereferenced unchecked, so the text passed in must be valid JSON within the
// nesting limit. Refused text is tested through read_json_text itself.
std::string canonical_of(std::string_view text) { return canonical_json(*read_json_text(text)); }

TEST(CanonicalJson, SortsKeysAtEveryLevelAndWritesCompactly) {
  EXPECT_EQ(canonical_of(R"({ "b" : 1, "a" : "x" })"), R"({"a":"x","b":1})");
  EXPECT_EQ(canonical_of(R"({"z":{"y":[1,{"b":null,"a":true}]},"B":false})"),
            R"({"B":false,"z":{"y":[1,{"a":true,"b":null}]}})");
  EXPECT_EQ(canonical_of("{}"), "{}");
  // Bytes order the keys: "é" (0xC3 0xA9) after "z".
  EXPECT_EQ(canonical_of(R"({"é":1,"z":2})"), R"({"z":2,"é":1})");
}

TEST(CanonicalJson, NumbersKeepTheirKindAndFloatsUseTheSharedForm) {
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly, so it has to stay an
  // integer all the way through. The small floats straddle the change of notation: 0.00001 stays
  // positional while 9e-6 keeps its exponent. Negative zero keeps its sign.
  EXPECT_EQ(canonical_of("[1,-2,18446744073709551615,1.0,0.5,1e16,0.00001,9e-6,-0.0]"),
            "[1,-2,18446744073709551615,1.0,0.5,1e16,0.00001,9e-6,-0.0]");
  EXPECT_EQ(canonical_of("[1E2,2.50]"), "[100.0,2.5]");
  // The hash covers the text, so 1, 1.0 and "1" under the same key give three different inputs.
  EXPECT_NE(json_sha256_hex(nlohmann::json{{"a", 1}}), json_sha256_hex(nlohmann::json{{"a", 1.0}}));
  EXPECT_NE(json_sha256_hex(nlohmann::json{{"a", 1}}), json_sha256_hex(nlohmann::json{{"a", "1"}}));
  // No JSON text can spell infinity, so the value is built directly.
  EXPECT_EQ(canonical_json(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
}

TEST(CanonicalJson, EscapesOnlyWhatJsonRequires) {
  const nlohmann::json text = std::string("q\" b\\ \b\t\n\f\r \x1f \x7f / \xc3\xa9");
  EXPECT_EQ(canonical_json(text), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u001f \x7f / \xc3\xa9\"");
}

TEST(CanonicalJson, HashIsTheDigestOfTheCanonicalText) {
  EXPECT_EQ(json_sha256_hex(*read_json_text(R"({"b":1,"a":"x"})")),
            "cdab067e9f3beb32d1252cfd63e492592fecbf591b0d08cadb24bb17f3864246");
  EXPECT_EQ(json_sha256_hex(*read_json_text(R"({"a":1.0})")),
            "c29a44abc114a1d75486434c013102c9e736f526b4fd19658d9492b7b224de6d");
  // Inserting "b" before "a" must give the digest of the parsed object above: insertion order
  // leaves no trace.
  nlohmann::json inserted_late = nlohmann::json::object();
  inserted_late["b"] = 1;
  inserted_late["a"] = "x";
  EXPECT_EQ(json_sha256_hex(inserted_late), "cdab067e9f3beb32d1252cfd63e492592fecbf591b0d08cadb24bb17f3864246");
}

TEST(JsonReading, RefusesNestingBeyondTheLimitAndReportsSyntaxErrors) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_json_text(nested(512)).ok());
  const auto deep = read_json_text(nested(513));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().to_string(), "JSON nesting deeper than 512 levels");
  // Brackets inside strings do not count.
  EXPECT_TRUE(read_json_text("[\"" + std::string(600, '[') + "\\\"\"]").ok());
  // Only part of the message is matched, since the rest is the parser's own wording.
  const auto bad = read_json_text("{\"a\":}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().to_string().find("parse error"), std::string::npos);
  EXPECT_FALSE(read_json_text("\"\xff\"").ok());
  EXPECT_FALSE(read_json_text("").ok());
}

}  // namespace
}  // namespace duru::trader
