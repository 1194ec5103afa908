// Reading the account body: required name and exchange, defaults, kinds, and the two shapes.
#include <gtest/gtest.h>

#include "wire/account_input_json.hpp"
#include "wire_test_support.hpp"

namespace duru::trader::testing {
namespace {

// Feeds JSON texts to the account reader and compares a single string for a case: the printed
// record when the text is accepted, or "error: " and the message when it is refused. Since the
// printed record hides credentials that are not empty, a second test reads a JSON value and checks
// the credential members directly.
TEST(AccountInputReader, ShapesDefaultsAndMessages) {
  // Empty credentials print as they are and not as a redaction mark, so this text shows that a
  // left-out key really became an empty string. Three cases share it: members left out, the
  // two-element array and a null passphrase.
  const char* const kDefaults =
      R"({"api_key":"","enabled":true,"environment":"offline","exchange":"okx","name":"a","passphrase":null,)"
      R"("secret_key":""})";
  // The values are raw JSON text, so a string brings its own quotes. The members given to
  // object_text as second argument replace these, as the case that renames the account relies on;
  // a name really written twice is refused as a duplicate.
  const Members valid = {{"name", R"("a")"}, {"exchange", R"("okx")"}};
  struct Case {
    std::string text;
    std::string expect;
  };
  // In the array shape position decides the member: name, exchange, environment, enabled, api_key,
  // secret_key, passphrase. Two elements are enough and eight are too many. Leaving a member out
  // differs from giving null: of the members tried with null here, passphrase alone takes it. Text
  // is kept as written, so " A " and "Gate.IO" come back untrimmed and unfolded.
  const std::vector<Case> cases = {
      {"{}", "error: missing field `name`"},
      {R"({"name":"a"})", "error: missing field `exchange`"},
      {R"({"Name":"a","exchange":"okx"})", "error: missing field `name`"},
      {object_text(valid, {}), kDefaults},
      {R"(["a","okx"])", kDefaults},
      {"[]", "error: invalid length 0, expected struct AccountInput with 7 elements"},
      {R"(["a"])", "error: invalid length 1, expected struct AccountInput with 7 elements"},
      {R"(["a","okx","live",false,"k","s","p",null])", "error: invalid length 8, expected fewer elements in array"},
      {"null", "error: invalid type: null, expected struct AccountInput"},
      {object_text(valid, {{"environment", "null"}}), "error: invalid type: null, expected a string"},
      {object_text(valid, {{"api_key", "null"}}), "error: invalid type: null, expected a string"},
      {object_text(valid, {{"secret_key", "null"}}), "error: invalid type: null, expected a string"},
      {object_text(valid, {{"enabled", "null"}}), "error: invalid type: null, expected a boolean"},
      {object_text(valid, {{"enabled", R"("true")"}}), "error: invalid type: string \"true\", expected a boolean"},
      {object_text(valid, {{"enabled", "1"}}), "error: invalid type: integer `1`, expected a boolean"},
      {object_text(valid, {{"passphrase", "null"}}), kDefaults},
      {object_text(valid, {{"name", R"(" A ")"}, {"exchange", R"("Gate.IO")"}, {"environment", R"("demo")"},
                           {"enabled", "false"}, {"api_key", R"("k")"}, {"secret_key", R"("s")"},
                           {"passphrase", R"("p")"}}),
       R"({"api_key":"<redacted>","enabled":false,"environment":"demo","exchange":"Gate.IO","name":" A ",)"
       R"("passphrase":"<redacted>","secret_key":"<redacted>"})"},
      {R"({"name":"a","exchange":"okx","name":"b"})", "error: duplicate field `name`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(account_input_from_json_text(c.text), account_input_print_json), c.expect) << c.text;
  }
}

TEST(AccountInputReader, KeepsTheCredentialsItRead) {
  Result<AccountInput> read =
      account_input_from_json(nlohmann::json{{"name", "a"}, {"exchange", "okx"}, {"api_key", "key-1"},
                                             {"secret_key", "a \"quoted\" \\ secret"}, {"passphrase", "pp"}});
  // Stops here on a refusal, because the checks below dereference the result.
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->api_key, "key-1");
  EXPECT_EQ(read->secret_key, "a \"quoted\" \\ secret");
  EXPECT_EQ(read->passphrase, "pp");
}

}  // namespace
}  // namespace duru::trader::testing
