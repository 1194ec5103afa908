// What every broker operation works with: the ledger, the way to open an exchange account's adapter, and the
// road public market data (ticker prices) takes.
//
// An operation opens a fresh adapter for each exchange call it makes and drops it when that call is done, so
// nothing of one account's transport outlives the operation. The program puts the venue adapters in place
// (make_broker_context); tests put a scripted fake that records its calls. A manual order's checks live in
// the service; the service state puts its own in place of the ones that pass everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "exchanges/market_data/public_request.hpp"
#include "broker/manual_order_checks.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "ledger/api_credentials.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

class Ledger;
class VenueReadThreads;

// A new, empty set of read threads (venue_read_deadline.hpp).
std::shared_ptr<VenueReadThreads> make_venue_read_threads();

// Opens the adapter of one exchange account: its venue, its credentials and whether it trades on the
// venue's demo environment. It sends nothing.
using AdapterOpener =
    std::function<Result<std::unique_ptr<ExchangeAdapter>>(Exchange exchange, const ApiCredentials& credentials,
                                                           bool demo)>;

struct BrokerContext {
  Ledger& ledger;
  AdapterOpener open_adapter;
  MarketDataContext market_data;
  std::shared_ptr<ManualOrderChecks> manual_checks = std::make_shared<PassAllManualOrderChecks>();
  // Unix milliseconds; the system clock when empty.
  std::function<std::int64_t()> wall_clock_ms = {};
  // When the process that owns this context started (Unix milliseconds): a record it finds "prepared" was
  // left by a process that ended, or is one of its own requests in flight.
  std::int64_t started_at_ms = 0;
  // How long venue reads may take in all: a snapshot asked for over the API, its queue included, before it
  // answers with the parts it has, and the reads a write makes before its send, before it is refused with nothing
  // sent (venue_read_deadline.hpp). Tests shorten it.
  std::chrono::milliseconds snapshot_deadline{10000};
  // The deadline of the reads of the write under way, set when it begins so that all its reads before its send
  // count against one deadline; none outside a write.
  std::optional<std::chrono::steady_clock::time_point> reads_deadline = std::nullopt;
  // Whether the adapters this context opens wait for each read only until `reads_deadline`.
  bool reads_bounded = false;
  // The threads reads with a deadline run on, per account; shared by every copy of this context.
  std::shared_ptr<VenueReadThreads> read_threads = make_venue_read_threads();
};

// The program's context over the ledger: venue adapters and the process's market data transport.
BrokerContext make_broker_context(Ledger& ledger);

}  // namespace duru::trader
