// Balances per venue.
#include "exchanges/accounts/balances.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/signed_payload.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

using Rows = std::vector<nlohmann::json>;
using Balances = std::vector<ExchangeBalance>;

// Field names are parameters, so venues whose rows differ in naming share one loop. The first
// unreadable row ends it and leaves earlier rows in the list; fetch_balances then returns the
// error and drops the partly filled result.
Status append_rows(const Rows& rows, std::string_view currency, std::string_view available,
                   std::string_view frozen, std::optional<std::string_view> total, Balances& into) {
  for (const nlohmann::json& row : rows) {
    DURU_TRY_ASSIGN(ExchangeBalance balance, read_balance_row(row, currency, available, frozen, total));
    into.push_back(std::move(balance));
  }
  return {};
}

// What the total holds beyond the available part; a venue whose available part exceeds its total has
// nothing frozen rather than a negative amount.
Result<Decimal> frozen_part(const Decimal& total, const Decimal& available) {
  // A total of 100 with 70 available gives 30 frozen; with 120 available the difference is -20 and
  // the answer is zero.
  DURU_TRY_ASSIGN(const Decimal frozen, total.sub(available));
  return frozen.is_negative() ? Decimal() : frozen;
}

// The answer nests two lists, accounts and the details of each, and the rows of all accounts end
// up in one flat list. An account without "details" fails the whole read instead of counting as
// empty.
Status read_okx(const HardenedAdapter& adapter, Balances& spot) {
  DURU_TRY_ASSIGN(const nlohmann::json payload,
                  read_signed_payload(adapter, AssetType::Futures, "/api/v5/account/balance"));
  DURU_TRY_ASSIGN(const Rows accounts, require_result_list(payload));
  for (const nlohmann::json& account : accounts) {
    DURU_TRY_ASSIGN(const Rows details,
                    require_list_member(account, "details", "balance details unavailable"));
    // The total is the venue's "cashBal", not a sum, so it need not equal available plus frozen.
    DURU_TRY(append_rows(details, "ccy", "availBal", "frozenBal", "cashBal", spot));
  }
  return {};
}

Status read_bitget(const HardenedAdapter& adapter, Balances& spot) {
  DURU_TRY_ASSIGN(const nlohmann::json payload,
                  read_signed_payload(adapter, AssetType::Futures, "/api/v3/account/assets"));
  DURU_TRY_ASSIGN(const Rows assets, require_list_member(payload, "assets", "account assets unavailable"));
  // Here too the total is a field of its own, "equity", and is not checked against the other two
  // amounts.
  return append_rows(assets, "coin", "available", "locked", "equity", spot);
}

// A coin's withdrawable amount, which the wallet answer sometimes leaves empty and the venue then tells
// only coin by coin.
Result<Decimal> read_bybit_withdrawable(const HardenedAdapter& adapter, const std::string& coin) {
  QueryPairs query;
  push_query_pair(query, "coinName", coin);
  DURU_TRY_ASSIGN(
      const nlohmann::json result,
      read_signed_payload(adapter, AssetType::Futures, "/v5/account/withdrawal", std::move(query)));
  return read_field_decimal(result, "availableWithdrawal");
}

// Rows are built here and not through append_rows, because the available amount may be absent and
// then takes another request.
Status read_bybit(const HardenedAdapter& adapter, Balances& spot) {
  QueryPairs query;
  push_query_pair(query, "accountType", "UNIFIED");
  DURU_TRY_ASSIGN(
      const nlohmann::json result,
      read_signed_payload(adapter, AssetType::Futures, "/v5/account/wallet-balance", std::move(query)));
  DURU_TRY_ASSIGN(const Rows accounts, require_list_member(result, "list", "wallet unavailable"));
  for (const nlohmann::json& account : accounts) {
    DURU_TRY_ASSIGN(const Rows coins, require_list_member(account, "coin", "wallet coins unavailable"));
    for (const nlohmann::json& coin : coins) {
      ExchangeBalance balance;
      DURU_TRY_ASSIGN(balance.currency, read_field_text(coin, "coin"));
      DURU_TRY_ASSIGN(balance.total, read_field_decimal(coin, "walletBalance"));
      DURU_TRY_ASSIGN(balance.frozen, read_field_decimal(coin, "locked"));
      // Read as optional so that an absent amount leads to the fallback below instead of failing
      // the row.
      DURU_TRY_ASSIGN(const std::optional<Decimal> withdrawable,
                      read_optional_field_decimal(coin, "availableToWithdraw"));
      if (withdrawable) {
        balance.available = *withdrawable;
      } else {
        // Costs one signed request for each coin without an amount: five coins of which two lack
        // it make three requests, counting the wallet's. The currency must already be read, as it
        // names the coin in the query. A failed request fails the whole read.
        DURU_TRY_ASSIGN(balance.available, read_bybit_withdrawable(adapter, balance.currency));
      }
      spot.push_back(std::move(balance));
    }
  }
  return {};
}

Status read_binance_spot(const HardenedAdapter& adapter, Balances& spot) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  read_signed_payload(adapter, AssetType::Spot, "/api/v3/account"));
  DURU_TRY_ASSIGN(const Rows rows, require_list_member(body, "balances", "spot balances unavailable"));
  // No total field is named, so read_balance_row adds the parts: 2 free and 0.5 locked give a
  // total of 2.5.
  return append_rows(rows, "asset", "free", "locked", std::nullopt, spot);
}

// These rows are read without a frozen field, so the frozen amount is derived from the other two,
// the reverse of the spot wallet, where the total is derived.
Status read_binance_futures(const HardenedAdapter& adapter, Balances& futures) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  read_signed_payload(adapter, AssetType::Futures, "/fapi/v2/balance"));
  DURU_TRY_ASSIGN(const Rows rows, require_result_list(body));
  for (const nlohmann::json& row : rows) {
    ExchangeBalance balance;
    DURU_TRY_ASSIGN(balance.available, read_field_decimal(row, "availableBalance"));
    DURU_TRY_ASSIGN(balance.total, read_field_decimal(row, "balance"));
    DURU_TRY_ASSIGN(balance.currency, read_field_text(row, "asset"));
    // Comes after both amounts are read, since it is their difference: a balance of 1000 with 800
    // available leaves 200 frozen.
    DURU_TRY_ASSIGN(balance.frozen, frozen_part(balance.total, balance.available));
    futures.push_back(std::move(balance));
  }
  return {};
}

Status read_gate_spot(const HardenedAdapter& adapter, Balances& spot) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  read_signed_payload(adapter, AssetType::Spot, "/api/v4/spot/accounts"));
  DURU_TRY_ASSIGN(const Rows rows, require_result_list(body));
  // As with Binance spot, the total is the sum of the available and locked parts.
  return append_rows(rows, "currency", "available", "locked", std::nullopt, spot);
}

// The futures account is one USDT wallet; what a cross-margin position may still use is its available part
// when the venue tells it.
Status read_gate_futures(const HardenedAdapter& adapter, Balances& futures) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  read_signed_payload(adapter, AssetType::Futures, "/api/v4/futures/usdt/accounts"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> cross_available,
                  read_optional_field_decimal(body, "cross_available"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> available, read_optional_field_decimal(body, "available"));
  // Either amount is enough on its own; without both the read fails instead of reporting zero.
  if (!cross_available && !available) return EngineError("futures available balance missing");
  ExchangeBalance balance;
  // Presence decides, not size: a "cross_available" of 0 beside an "available" of 50 gives 0.
  balance.available = cross_available ? *cross_available : *available;
  DURU_TRY_ASSIGN(balance.total, read_field_decimal(body, "total"));
  // The currency is not read from the answer; it follows from the "usdt" in the requested path.
  balance.currency = "USDT";
  DURU_TRY_ASSIGN(balance.frozen, frozen_part(balance.total, balance.available));
  futures.push_back(std::move(balance));
  return {};
}

// No market given means that both are wanted.
bool wants(std::optional<AssetType> market, AssetType asked) {
  return !market || *market == asked;
}

}  // namespace

// The total comes last because, without a field of its own, it is the sum of the two amounts read
// before it. An unreadable field fails the row, so no balance is returned with a part left at its
// default.
Result<ExchangeBalance> read_balance_row(const nlohmann::json& row, std::string_view currency_field,
                                         std::string_view available_field, std::string_view frozen_field,
                                         std::optional<std::string_view> total_field) {
  ExchangeBalance balance;
  DURU_TRY_ASSIGN(balance.available, read_field_decimal(row, available_field));
  DURU_TRY_ASSIGN(balance.frozen, read_field_decimal(row, frozen_field));
  DURU_TRY_ASSIGN(balance.currency, read_field_text(row, currency_field));
  if (total_field) {
    DURU_TRY_ASSIGN(balance.total, read_field_decimal(row, *total_field));
  } else {
    DURU_TRY_ASSIGN(balance.total, balance.available.add(balance.frozen));
  }
  return balance;
}

// The exchange decides how many wallets are asked. Okx, Bitget and Bybit are read once whatever
// the market, while Binance and Gate have a separate read for each market. A list left out by the
// market argument stays empty, so an empty list alone does not show that the wallet holds nothing.
Result<AccountBalances> fetch_balances(const HardenedAdapter& adapter, std::optional<AssetType> market) {
  AccountBalances balances;
  balances.exchange = display_exchange_name(adapter.exchange);
  switch (adapter.exchange) {
    case Exchange::Okx:
      DURU_TRY(read_okx(adapter, balances.spot));
      break;
    case Exchange::Bitget:
      DURU_TRY(read_bitget(adapter, balances.spot));
      break;
    case Exchange::Bybit:
      DURU_TRY(read_bybit(adapter, balances.spot));
      break;
    case Exchange::Binance:
      // When both markets are wanted, spot goes first, and its failure ends the call before the
      // futures request is sent.
      if (wants(market, AssetType::Spot)) DURU_TRY(read_binance_spot(adapter, balances.spot));
      if (wants(market, AssetType::Futures)) DURU_TRY(read_binance_futures(adapter, balances.futures));
      break;
    case Exchange::Gate:
      if (wants(market, AssetType::Spot)) DURU_TRY(read_gate_spot(adapter, balances.spot));
      if (wants(market, AssetType::Futures)) DURU_TRY(read_gate_futures(adapter, balances.futures));
      break;
  }
  balances.unified = adapter.exchange == Exchange::Okx || adapter.exchange == Exchange::Bitget ||
                     adapter.exchange == Exchange::Bybit;
  // Must follow the switch, which fills the spot list. Both lists then describe the same money, so
  // adding them up would count it twice; the unified flag tells a caller so. Both are filled even
  // when one market was asked for.
  if (balances.unified) balances.futures = balances.spot;
  return balances;
}

}  // namespace duru::trader
