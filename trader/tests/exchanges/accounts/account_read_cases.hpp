// Table tests of account reads: each case scripts a venue's answers, runs one read on a recording client and
// compares the requests sent (in order, query pairs included) and the outcome's text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"

namespace duru::trader::testing {

struct AccountReadCase {
  const char* name;
  Exchange exchange;
  std::optional<AssetType> market;   // handed to the read; its meaning is the read's
  std::vector<std::string> answers;  // bodies of 200 answers, in order
  std::vector<std::string> targets;
  std::string expected;  // the outcome's text: the read's rendering, or "error: " and the message
};

// The read's outcome as text, given the adapter and the case's market.
using AccountRead = std::function<std::string(const HardenedAdapter&, std::optional<AssetType>)>;

template <class T>
std::string read_outcome(const Result<T>& result, const std::function<std::string(const T&)>& render) {
  return result ? render(*result) : "error: " + result.error().to_string();
}

inline void run_account_read_cases(const std::vector<AccountReadCase>& cases, const AccountRead& read) {
  for (const AccountReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const VenueReader venue(c.exchange);
    for (const std::string& answer : c.answers) venue.client->answer(200, answer);
    EXPECT_EQ(read(venue.adapter, c.market), c.expected);
    EXPECT_EQ(venue.targets(), c.targets);
  }
}

}  // namespace duru::trader::testing
