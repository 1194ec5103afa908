// The signing deadline of an adapter's writes: a write that would be signed after it never leaves, reads are
// untouched, and the account adapter keeps the deadline apart from the settings it shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange_test_support.hpp"
#include "exchanges/hardened/hardened_exchange_adapter.hpp"
#include "exchanges/transport/send_exchange_request.hpp"

namespace duru::trader {
namespace {

using testing::make_test_adapter;
using testing::RecordingHttpClient;

// Deadlines in both tests are set relative to this fixed value, which is also handed to
// make_test_adapter, so the outcome does not depend on when the test runs.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(WriteSigningDeadline, WritesSignedAfterItAreNotSent) {
  auto client = std::make_shared<RecordingHttpClient>();
  HardenedAdapter adapter = make_test_adapter(Exchange::Binance, false, ApiCredentials("k", "s", {}), client,
                                              nullptr, kNow);
  VenueCall call;
  call.asset_type = AssetType::Futures;
  call.path = "/fapi/v1/order";
  call.signed_call = true;
  struct Case {
    std::optional<std::int64_t> deadline;
    const char* method;
    bool sent;
  };
  // The deadline itself is still allowed: a POST at kNow goes out with a deadline of kNow and is
  // stopped with kNow - 1. DELETE counts as a write like POST, while GET passes even with an
  // expired deadline, and an unset deadline stops nothing.
  const std::vector<Case> cases = {
      {std::nullopt, "POST", true}, {kNow, "POST", true},       {kNow - 1, "POST", false},
      {kNow - 1, "DELETE", false},  {kNow - 1, "GET", true},
  };
  for (const Case& c : cases) {
    adapter.sign_writes_by_ms = c.deadline;
    call.method = c.method;
    // One client serves all the cases and keeps what it was sent, so each case counts only the
    // growth since this point.
    const std::size_t before = client->sent().size();
    const Result<nlohmann::json> answer = send_exchange_request(adapter, call, std::string("x-1"));
    EXPECT_EQ(client->sent().size() - before, c.sent ? 1U : 0U) << c.method;
    if (!c.sent) {
      EXPECT_EQ(answer.error().to_string(), "write not sent: its signing deadline has passed");
    }
  }
}

TEST(WriteSigningDeadline, TheAccountAdapterTakesItWithoutChangingSharedSettings) {
  auto client = std::make_shared<RecordingHttpClient>();
  // The settings are shared as const, so the deadline has to show in the adapter's own venue()
  // while this object stays without one.
  auto shared = std::make_shared<const HardenedAdapter>(
      make_test_adapter(Exchange::Okx, false, ApiCredentials("k", "s", std::string("p")), client, nullptr, kNow));
  HardenedExchangeAdapter adapter(shared);
  adapter.sign_writes_by(kNow - 5);
  EXPECT_EQ(adapter.venue().sign_writes_by_ms, kNow - 5);
  EXPECT_FALSE(shared->sign_writes_by_ms.has_value());
}

}  // namespace
}  // namespace duru::trader
