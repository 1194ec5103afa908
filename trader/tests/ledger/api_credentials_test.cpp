// The credentials text both ways, and the account input's field ids.
#include "ledger/api_credentials.hpp"

#include <gtest/gtest.h>

#include "ledger/account_input.hpp"

namespace duru::trader {
namespace {

TEST(ApiCredentials, WritesTheFixedCompactForm) {
  std::string text;
  // The secret holds a quote, a backslash and a newline, so the expected text shows each of them
  // escaped, with the newline as the two characters \n and the absent passphrase as null.
  write_api_credentials_json(ApiCredentials("k", "s\"\\\n", std::nullopt), text);
  EXPECT_EQ(text, R"({"api_key":"k","secret_key":"s\"\\\n","passphrase":null})");
  // Cleared so that the second expectation holds whether the writer appends to the string or
  // replaces it.
  text.clear();
  write_api_credentials_json(ApiCredentials("k", "s", "p"), text);
  EXPECT_EQ(text, R"({"api_key":"k","secret_key":"s","passphrase":"p"})");
  const auto back = read_api_credentials_json(R"({"api_key":"k","secret_key":"s\"\\\n","passphrase":null})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, ApiCredentials("k", "s\"\\\n", std::nullopt));
}

TEST(ApiCredentials, ReadsObjectsAndArraysAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* expected;  // "api|secret|passphrase" or the error
  };
  // An array is read by position, and its third element may be null or left out, but one element
  // or four are refused. A repeated key fails at the top level, while the api_key nested inside x
  // belongs to an ignored field and is no duplicate.
  const std::vector<Case> cases = {
      {R"({"secret_key":"s","api_key":"a"})", "a|s|-"},
      {R"({"api_key":"a","secret_key":"s","passphrase":"p","other":[1]})", "a|s|p"},
      {R"(["a","s","p"])", "a|s|p"},
      {R"(["a","s",null])", "a|s|-"},
      {R"(["a","s"])", "a|s|-"},
      {R"({"api_key":"a","api_key":"b","secret_key":"s"})", "duplicate field `api_key`"},
      {R"({"api_key":"a","x":{"api_key":1},"secret_key":"s"})", "a|s|-"},
      {R"({"api_key":"a"})", "missing field `secret_key`"},
      {R"({"secret_key":"s"})", "missing field `api_key`"},
      {R"({"api_key":"a","secret_key":12345})", "invalid type: integer, expected a string"},
      {R"({"api_key":null,"secret_key":"s"})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct ApiCredentials with 3 elements"},
      {R"(["a","s",null,1])", "invalid length 4, expected fewer elements in array"},
      {R"("a")", "invalid type: string, expected struct ApiCredentials"},
  };
  for (const Case& c : cases) {
    const auto r = read_api_credentials_json(c.text);
    // An absent passphrase is shown as "-" and a failed read as its error text, so one string
    // comparison serves both kinds of row.
    const std::string shown =
        r ? r->api_key + "|" + r->secret_key + "|" + r->passphrase.value_or("-") : r.error().to_string();
    EXPECT_EQ(shown, c.expected) << c.text;
  }
}

TEST(AccountInput, FieldIdsAreExactAndDefaultsAsDocumented) {
  // Ids 0 to 6 belong to the seven field names; 7 answers a key that differs in case, is empty or
  // merely starts with a field name.
  const std::vector<std::pair<const char*, int>> cases = {
      {"name", 0},   {"exchange", 1},   {"environment", 2}, {"enabled", 3}, {"api_key", 4},
      {"secret_key", 5}, {"passphrase", 6}, {"Name", 7},      {"", 7},        {"names", 7}};
  for (const auto& [key, id] : cases) EXPECT_EQ(account_input_field_id(key), id) << key;
  const AccountInput input;
  EXPECT_EQ(input.environment, "offline");
  EXPECT_TRUE(input.enabled);
  EXPECT_TRUE(input.api_key.empty() && input.secret_key.empty() && !input.passphrase);
}

}  // namespace
}  // namespace duru::trader
