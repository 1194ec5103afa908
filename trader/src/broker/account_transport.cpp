// Opening an account's exchange adapter.
#include "broker/account_transport.hpp"

#include "exchanges/hardened/hardened_exchange_adapter.hpp"
#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {

// Turns an account into an open exchange adapter: an account ID is loaded from the ledger, the
// loaded account is checked, and the opener held by the context receives its venue, credentials
// and demo flag. Both account entry points end in that opener, so a context with another opener
// redirects them together.
Result<std::unique_ptr<ExchangeAdapter>> open_venue_account_adapter(Exchange exchange,
                                                                    const ApiCredentials& credentials, bool demo) {
  return open_exchange_adapter(exchange, credentials, demo);
}

BrokerContext make_broker_context(Ledger& ledger) {
  // The context keeps a reference to the ledger, so the ledger must outlive the context and its
  // copies.
  BrokerContext context{ledger, open_venue_account_adapter, MarketDataContext{}};
  context.started_at_ms = system_wall_clock_ms();
  return context;
}

Result<std::unique_ptr<ExchangeAdapter>> open_loaded_account_transport(const BrokerContext& context,
                                                                       const LoadedAccount& loaded) {
  if (!loaded.account.enabled) return EngineError("account disabled");
  // Checked before the exchange name is parsed, so an offline account gets this error whatever
  // name it stores.
  if (loaded.account.environment == "offline") return EngineError("offline account has no exchange transport");
  DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(loaded.account.exchange));
  // The comparison is exact: "Demo" would pass false.
  return context.open_adapter(exchange, loaded.credentials, loaded.account.environment == "demo");
}

Result<std::unique_ptr<ExchangeAdapter>> open_account_transport(const BrokerContext& context,
                                                                const std::string& account_id) {
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_account(context.ledger, account_id));
  return open_loaded_account_transport(context, loaded);
}

}  // namespace duru::trader
