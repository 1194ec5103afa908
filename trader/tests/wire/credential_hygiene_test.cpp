// Credentials never show in a record's printed form, and the text that held them is wiped.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "common/secret_text.hpp"
#include "common/wipe.hpp"
#include "ledger/api_credentials.hpp"
#include "wire/account_input_json.hpp"
#include "wire/cancel_order_request.hpp"
#include "wire/cancel_tpsl_request.hpp"
#include "wire/order_request.hpp"
#include "wire/set_tpsl_request.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// Builds records from JSON that carries three known secrets and searches their streamed form for
// them, then checks that error messages do not repeat a refused credential, that long echoed
// values are cut, and that the memory which held a secret is zeroed. The first test works through
// the two helpers below; the last one looks at raw buffers through pointers saved before the wipe.
constexpr const char* kSecrets[] = {"AK-visible-key", "SK-signing-secret", "PP-pass"};
// Must carry the same three values as kSecrets. If they drift apart, the search in expect_redacted
// looks for texts the records do not hold and passes without proving anything. There are no
// braces, so that it can be spliced in as the last members of an object.
const char* const kCredentialMembers =
    R"("api_key":"AK-visible-key","secret_key":"SK-signing-secret","passphrase":"PP-pass")";

// Goes through the stream operator, so it sees what a log line or a failure message would show.
template <class Record>
std::string printed(const Record& record) {
  std::ostringstream out;
  out << record;
  return out.str();
}

// Absence alone would also hold for a record that prints nothing about its credentials, so the
// redaction mark has to be present too.
void expect_redacted(const std::string& text) {
  for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
}

TEST(CredentialHygiene, PrintedRecordsShowNoSecret) {
  const std::string order = std::string(R"({"symbol":"BTCUSDT","asset_type":"spot","side":"buy","quantity":"1",)") +
                            R"("exchange":"okx",)" + kCredentialMembers + "}";
  const std::string tpsl =
      std::string(R"({"exchange":"okx","symbol":"BTCUSDT","asset_type":"spot","side":"buy",)") + kCredentialMembers + "}";
  const std::string cancel = std::string(R"({"exchange":"okx","symbol":"BTCUSDT","asset_type":"spot","order_id":"1",)") +
                             kCredentialMembers + "}";
  const std::string cancel_tpsl =
      std::string(R"({"exchange":"okx","symbol":"BTCUSDT","asset_type":"spot",)") + kCredentialMembers + "}";
  const std::string account = std::string(R"({"name":"n","exchange":"okx",)") + kCredentialMembers + "}";

  Result<OrderRequest> o = order_request_from_json_text(order);
  Result<SetTpSlRequest> s = set_tpsl_request_from_json_text(tpsl);
  Result<CancelOrderRequest> c = cancel_order_request_from_json_text(cancel);
  Result<CancelTpSlRequest> t = cancel_tpsl_request_from_json_text(cancel_tpsl);
  Result<AccountInput> a = account_input_from_json_text(account);
  // All five must have parsed before the lines below dereference them.
  ASSERT_TRUE(o && s && c && t && a);
  // The records do hold the secrets; only their printed forms hide them.
  EXPECT_EQ(o->secret_key->view(), "SK-signing-secret");
  EXPECT_EQ(*a->passphrase, "PP-pass");
  expect_redacted(printed(*o));
  expect_redacted(printed(*s));
  expect_redacted(printed(*c));
  expect_redacted(printed(*t));
  expect_redacted(printed(*a));

  const ApiCredentials credentials(kSecrets[0], kSecrets[1], kSecrets[2]);
  expect_redacted(printed(credentials));
  // Three states stay distinct in print: an empty key shows as "", an absent passphrase as null,
  // and a set value, even one character long, as the mark.
  EXPECT_EQ(printed(ApiCredentials("", "s", std::nullopt)),
            R"({"api_key":"","secret_key":"<redacted>","passphrase":null})");
  EXPECT_EQ(printed(SecretText("s")), "<redacted>");
}

// For other members the message quotes the value, such as integer `1` for enabled. For a
// credential it stops at the kind, so 123456 given as secret_key is reported as "integer" without
// its digits.
TEST(CredentialHygiene, RefusedCredentialsAreNamedByKindOnly) {
  const std::string order = R"({"symbol":"S","asset_type":"spot","side":"buy","quantity":"1","exchange":"okx",)";
  EXPECT_EQ(order_request_from_json_text(order + R"("secret_key":123456})").error().to_string(),
            "invalid type: integer, expected a string");
  EXPECT_EQ(account_input_from_json_text(R"({"name":"n","exchange":"okx","api_key":[1]})").error().to_string(),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(account_input_from_json_text(R"({"name":"n","exchange":"okx","passphrase":2.5})").error().to_string(),
            "invalid type: floating point, expected a string");
}

TEST(CredentialHygiene, EchoedValuesAreCut) {
  const std::string huge(300'000, 'x');
  // Of the 300,000 characters, the first 200 are echoed, followed by three dots.
  const std::string cut = std::string(200, 'x') + "...";
  const json enabled = {{"name", "n"}, {"exchange", "okx"}, {"enabled", huge}};
  EXPECT_EQ(account_input_from_json(enabled).error().to_string(),
            "invalid type: string \"" + cut + "\", expected a boolean");
  const json order = {{"symbol", "S"}, {"asset_type", "spot"}, {"side", huge}, {"quantity", "1"}, {"exchange", "okx"}};
  const std::string refused = order_request_from_json(order).error().to_string();
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
  // the list of accepted names that follows is left open.
  EXPECT_EQ(refused.rfind("unknown variant `" + cut + "`, expected ", 0), 0U) << refused.substr(0, 300);
  // The prefix takes 232 characters: 17 before the echoed value, 203 for the cut value and 12
  // after it. That leaves up to 167 for the list of names.
  EXPECT_LT(refused.size(), 400U);
}

TEST(CredentialHygiene, CredentialTextIsWipedWhenLetGo) {
  // The whole buffer, past the current length too.
  std::string long_text(100, 'k');
  // Shrinking keeps the allocation, so old characters remain beyond the new end, where a wipe
  // limited to the current length would miss them.
  long_text.resize(10);
  // Pointer and capacity are taken before the wipe, and the loop reads through them afterwards, so
  // wipe_text has to keep the same allocation.
  const char* buffer = long_text.data();
  const std::size_t capacity = long_text.capacity();
  wipe_text(long_text);
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;

  // A short text lives inside the string object; taking it must not leave a copy there.
  std::string short_text = "pp";
  // Points into short_text itself, which stays in scope, so the bytes can still be inspected after
  // the move.
  const char* inline_buffer = short_text.data();
  SecretText taken(std::move(short_text));
  EXPECT_EQ(taken.view(), "pp");
  EXPECT_EQ(inline_buffer[0], '\0');
  EXPECT_EQ(inline_buffer[1], '\0');

  // Moving between two SecretText objects must hand over the text and leave the source empty.
  SecretText moved = std::move(taken);
  EXPECT_EQ(moved.view(), "pp");
  EXPECT_TRUE(taken.empty());  // NOLINT: the moved-from text is wiped and empty by design
}

}  // namespace
}  // namespace duru::trader
