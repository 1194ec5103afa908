// Everything the system can say about one account at a moment, as one JSON document: the account, its
// balances, positions, open orders, protective orders, recent trade history, the fills the ledger holds for
// it, and which parts could not be read.
//
// An exchange account's parts come from the venue, one adapter call after another; a part the venue does
// not deliver (or has not delivered when the caller stops waiting, see AccountSnapshotRead) is null and its
// fixed text ("balances unavailable", ...) joins "errors" while the other parts are still read, so a caller
// that needs trustworthy state tests that "errors" is empty. Only the account,
// the adapter's opening, the asset type and the ledger can fail the whole snapshot. An offline account's
// parts come from the paper broker's stored wallet, positions, orders and protections, and its "errors" is
// always empty. Nothing is written.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "ledger/record_position.hpp"

namespace duru::trader {

// The document, keys "account" (the public form), "balances", "positions", "orders", "protective_orders",
// "history", "trades" (the account's stored fills, every symbol and market), "errors" and "environment".
//
// Exchange account: the asset type text, when given, must decode as an asset type ("spot"; "futures",
// "perp", "perpetual", "swap"), else the decoder's message fails the snapshot; balances come from
// get_balances_for it (get_balances without one), positions from get_positions unless the asset type is spot
// ([] then, with no request), orders, protective orders and at most 100 history entries filtered by the
// symbol and asset type as given, and "incomplete_protections": the ledger's protections of the account (and
// symbol) that lack a leg at the venue, each naming its "missing_legs". Offline account: the symbol and asset
// type texts filter the stored records byte for byte; "positions" are the paper positions with "side", "size" and "unrealized_pnl", "orders" the
// unsettled orders, "history" the final ones, "protective_orders" the active protections, and "balances"
// {"futures":[wallet],"spot":[wallet],"unified":true} with the stored or default paper wallet.
//
// The parts that come from the ledger's history, "history" of an offline account and "trades", are pages:
// each holds at most kSnapshotPage records, newest first (orders by "created_at", fills by "timestamp", records
// of one time by descending record id), from the newest or from the record after the position `pages` names.
// When more records follow, the document's "next_history_after" / "next_trades_after" holds the position
// text (record_position_text) of the page's last record, to be passed back for the next page; the member is
// absent when the page ends the list. A caller that reads neither part asks for pages of 0 records, and the
// ledger's history is not read at all.
constexpr std::size_t kSnapshotPage = 100;
struct SnapshotPages {
  std::optional<RecordPosition> history_after;
  std::optional<RecordPosition> trades_after;
  std::size_t page = kSnapshotPage;
};
// Its venue parts are read by the context's deadline (venue_read_deadline.hpp; the snapshot deadline from now
// when the context has none): a part not in by then is missing.
Result<nlohmann::json> build_account_snapshot(const BrokerContext& context, const std::string& account_id,
                                              const std::optional<std::string>& symbol,
                                              const std::optional<std::string>& asset_type,
                                              const SnapshotPages& pages = {});

// The same snapshot in steps, so that the caller decides how long the venue may take and where its calls wait.
// `prepare_account_snapshot` does what needs the ledger alone, and fails as build_account_snapshot would: it
// loads the account, builds an offline account's whole document, opens an exchange account's adapter and
// decodes the asset type. `read_venue` then reads an exchange account's five parts one after another (blocking),
// keeping each as it arrives; `settle` gives the document of what has been read by then and reads the fills.
// After `settle` no part joins and `read_venue` starts no further venue call; a call it is in finishes on its own
// thread, which may outlive the request, so `read_venue` must not run on a thread that has to answer at once.
class AccountSnapshotRead {
 public:
  virtual ~AccountSnapshotRead() = default;
  // Whether read_venue calls a venue at all (false for an offline account).
  virtual bool reads_venue() const = 0;
  // The venue host the parts come from: the exchange and the environment ("okx live"); empty when offline.
  virtual std::string venue() const = 0;
  virtual void read_venue() = 0;
  virtual Result<nlohmann::json> settle() = 0;
};
Result<std::shared_ptr<AccountSnapshotRead>> prepare_account_snapshot(const BrokerContext& context,
                                                                      const std::string& account_id,
                                                                      const std::optional<std::string>& symbol,
                                                                      const std::optional<std::string>& asset_type,
                                                                      const SnapshotPages& pages = {});

}  // namespace duru::trader
