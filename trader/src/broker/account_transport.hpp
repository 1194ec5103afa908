// Opening the exchange adapter of an account for one operation.
#pragma once

#include <memory>
#include <string>

#include "broker/broker_context.hpp"
#include "ledger/accounts.hpp"

namespace duru::trader {

// In this order: the account loads (load_account's errors unchanged), is enabled ("account disabled"), is
// not offline ("offline account has no exchange transport"), names a venue (parse_exchange's error), then the
// context opens its adapter, on the demo environment exactly when the account's environment is "demo".
Result<std::unique_ptr<ExchangeAdapter>> open_account_transport(const BrokerContext& context,
                                                                const std::string& account_id);

// The same steps after the loading, for an operation that has the account loaded already.
Result<std::unique_ptr<ExchangeAdapter>> open_loaded_account_transport(const BrokerContext& context,
                                                                       const LoadedAccount& loaded);

// The program's adapter of one exchange account.
Result<std::unique_ptr<ExchangeAdapter>> open_venue_account_adapter(Exchange exchange,
                                                                    const ApiCredentials& credentials, bool demo);

}  // namespace duru::trader
