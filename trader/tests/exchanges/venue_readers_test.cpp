// Reading venue records: optional texts, decimals, lists, sides and order identities.
#include "exchanges/venues/venue_readers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Turns the three outcomes of an optional read into one string: an error, none, or the value. The
// error has to be tested first, because only a successful read holds an optional to look into. The
// constexpr branch keeps to_string() from being compiled for std::string, which has no such
// member.
template <class T>
std::string shown(const Result<std::optional<T>>& read) {
  if (!read) return "error: " + read.error().to_string();
  if (!*read) return "none";
  if constexpr (std::is_same_v<T, Decimal>) {
    return (*read)->to_string();
  } else {
    return **read;
  }
}

// The overload for required fields, which have no "none" outcome.
std::string shown(const Result<Decimal>& read) {
  return read ? read->to_string() : "error: " + read.error().to_string();
}

// One record serves all readers, so the cases show where they differ. Empty text is an error for a
// required decimal and for an optional text, but "none" for an optional decimal.
TEST(VenueReaders, DecimalsAndTexts) {
  const auto record = nlohmann::json::parse(
      R"({"qty":1.5,"text":"1.50","empty":"","null":null,"letters":"abc","zero":"0","neg":"-1","list":[1]})");
  EXPECT_EQ(shown(read_field_decimal(record, "qty")), "1.5");
  EXPECT_EQ(shown(read_field_decimal(record, "text")), "1.50");
  EXPECT_EQ(shown(read_field_decimal(record, "empty")), "error: invalid exchange field empty");
  EXPECT_EQ(shown(read_field_decimal(record, "absent")), "error: missing exchange field absent");
  EXPECT_EQ(shown(read_field_decimal(record, "null")), "error: invalid exchange field null");
  EXPECT_EQ(shown(read_field_decimal(record, "list")), "error: invalid exchange field list");
  // The tail of the message comes from parse_decimal_text() itself, so the test pins that the
  // parser's reason is passed on without repeating its wording.
  EXPECT_EQ(shown(read_field_decimal(record, "letters")),
            "error: invalid exchange decimal letters: " + parse_decimal_text("abc").error().to_string());

  // Null and an absent field both mean "none" here, but a value of the wrong type, such as a list,
  // is still an error.
  EXPECT_EQ(shown(read_optional_field_decimal(record, "null")), "none");
  EXPECT_EQ(shown(read_optional_field_decimal(record, "absent")), "none");
  EXPECT_EQ(shown(read_optional_field_decimal(record, "empty")), "none");
  EXPECT_EQ(shown(read_optional_field_decimal(record, "text")), "1.50");
  EXPECT_EQ(shown(read_optional_field_decimal(record, "list")), "error: invalid exchange field list");

  EXPECT_EQ(shown(read_optional_field_text(record, "null")), "none");
  EXPECT_EQ(shown(read_optional_field_text(record, "qty")), "1.5");
  EXPECT_EQ(shown(read_optional_field_text(record, "empty")), "error: invalid exchange field empty");
  // A record that is no object has no fields, so an optional read gives "none" rather than
  // failing.
  EXPECT_EQ(shown(read_optional_field_text(nlohmann::json::array(), "qty")), "none");

  // Zero is refused along with negative values, and the message names the field.
  EXPECT_EQ(shown(read_positive_field_decimal(record, "qty")), "1.5");
  EXPECT_EQ(shown(read_positive_field_decimal(record, "zero")), "error: invalid nonpositive instrument field zero");
  EXPECT_EQ(shown(read_positive_field_decimal(record, "neg")), "error: invalid nonpositive instrument field neg");
}

TEST(VenueReaders, ListsSidesAndIdentities) {
  // An empty object and null are both reported as a missing list; only a JSON array passes.
  EXPECT_EQ(require_result_list(nlohmann::json::parse("[1,2]"))->size(), 2u);
  EXPECT_EQ(require_result_list(nlohmann::json::object()).error().to_string(), "missing exchange result list");
  EXPECT_EQ(require_result_list(nlohmann::json()).error().to_string(), "missing exchange result list");

  // Letter case is ignored and the result is lower case. A known field with an unknown word and an
  // absent field give different errors.
  EXPECT_EQ(*parse_order_side({{"side", "BUY"}}), "buy");
  EXPECT_EQ(*parse_order_side({{"side", "Sell"}}), "sell");
  EXPECT_EQ(parse_order_side({{"side", "long"}}).error().to_string(), "unknown order side");
  EXPECT_EQ(parse_order_side(nlohmann::json::object()).error().to_string(), "missing exchange field side");

  // Only a value above zero is a buy, so zero falls on the sell side.
  EXPECT_EQ(derive_side_from_sign(*parse_decimal_text("0.1")), "buy");
  EXPECT_EQ(derive_side_from_sign(*parse_decimal_text("0")), "sell");
  EXPECT_EQ(derive_side_from_sign(*parse_decimal_text("-2")), "sell");

  // The ID is a JSON number here but is compared as text, so 42 matches "42". One matching ID is
  // enough: "41" with "c1" passes on the client ID alone.
  const nlohmann::json record = {{"orderId", 42}, {"clientOid", "c1"}};
  EXPECT_TRUE(matches_order_ids(std::string("42"), std::nullopt, record));
  EXPECT_TRUE(matches_order_ids(std::string("41"), std::string("c1"), record));
  EXPECT_FALSE(matches_order_ids(std::string("41"), std::string("c2"), record));
  // With no ID to look for, nothing matches, so an empty query cannot pick up an arbitrary record.
  // A null ID in the record matches nothing either.
  EXPECT_FALSE(matches_order_ids(std::nullopt, std::nullopt, record));
  EXPECT_FALSE(matches_order_ids(std::string("42"), std::nullopt, {{"orderId", nullptr}}));
  EXPECT_FALSE(matches_order_ids(std::nullopt, std::string("c1"), nlohmann::json::array()));

  EXPECT_TRUE(is_online_status("ONLINE"));
  // The status is compared without trimming, so a trailing space makes it a different word.
  EXPECT_FALSE(is_online_status("online "));
}

}  // namespace
}  // namespace duru::trader
