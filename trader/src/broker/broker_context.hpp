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

#include "exchanges/market_data/public_request.hpp"
#include "broker/manual_order_checks.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "ledger/api_credentials.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

class Ledger;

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
  // How long a snapshot asked for over the API may wait on the venue in all, its queue included, before it
  // answers with the parts it has. Tests shorten it.
  std::chrono::milliseconds snapshot_deadline{10000};
};

// The program's context over the ledger: venue adapters and the process's market data transport.
BrokerContext make_broker_context(Ledger& ledger);

}  // namespace duru::trader
