// Building account snapshots.
#include "broker/account_snapshot.hpp"

#include <array>
#include <mutex>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/paper_wallet.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/venue_read_deadline.hpp"
#include "broker/record_predicates.hpp"
#include "ledger/account_public.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_filters.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

// The venue's history listing gives at most this many entries.
constexpr std::uint32_t kHistoryLimit = 100;

using OptionalText = std::optional<std::string_view>;

OptionalText view_of(const std::optional<std::string>& text) {
  return text ? OptionalText(*text) : std::nullopt;
}

// One page of the account's orders or fills that `select` keeps, newest first after `after`, and the position
// of its last record when a kept record follows it. The ledger is read in batches of one more than the page
// until the page and its follower are found or the records run out; `select` (one of the named selections
// over listed records) is applied to each batch.
struct HistoryPage {
  Records records;
  std::optional<RecordPosition> next;
};

template <class Select>
Result<HistoryPage> account_page(Ledger& ledger, std::string_view kind, const std::string& account_id,
                                 const std::optional<RecordPosition>& after, std::size_t size, Select select) {
  HistoryPage kept;
  if (size == 0) return kept;
  std::optional<RecordPosition> cursor = after;
  RecordPosition last;
  for (;;) {
    DURU_TRY_ASSIGN(RecordPage batch,
                    list_account_records_newest_first(ledger, std::string(kind), account_id, cursor, size + 1));
    // A selection keeps records unchanged and in their order, so each kept one is found at or after the place
    // of the one before it; that place gives its position.
    std::size_t at = 0;
    for (nlohmann::json& record : select(batch.values)) {
      while (at < batch.values.size() && batch.values[at] != record) ++at;
      if (at == batch.values.size()) return EngineError("a record selection changed a record");
      if (kept.records.size() == size) {
        kept.next = std::move(last);
        return kept;
      }
      kept.records.push_back(std::move(record));
      last = batch.positions[at++];
    }
    if (batch.values.size() <= size) return kept;
    cursor = batch.positions.back();
  }
}

Result<HistoryPage> account_fills_page(Ledger& ledger, const std::string& account_id, const SnapshotPages& pages) {
  return account_page(ledger, kFillsKind, account_id, pages.trades_after, pages.page,
                      [&](const Records& fills) { return select_account_fills(fills, account_id); });
}

nlohmann::json array_of(Records records) {
  nlohmann::json array = nlohmann::json::array();
  for (nlohmann::json& record : records) array.push_back(std::move(record));
  return array;
}

// One part of an exchange snapshot: its JSON form, or none when the venue did not deliver it. The adapter's own
// error is dropped: it may say more about the venue than the snapshot's readers should see.
template <class T, class ToJson>
std::optional<nlohmann::json> part_json(Result<T> result, ToJson to_json) {
  if (!result) return std::nullopt;
  return to_json(*result);
}

nlohmann::json assemble(const LoadedAccount& loaded, nlohmann::json balances, nlohmann::json positions,
                        nlohmann::json orders, nlohmann::json protective_orders, nlohmann::json history,
                        nlohmann::json trades, nlohmann::json errors) {
  return nlohmann::json{{"account", account_public_to_json(loaded.account)},
                        {"balances", std::move(balances)},
                        {"positions", std::move(positions)},
                        {"orders", std::move(orders)},
                        {"protective_orders", std::move(protective_orders)},
                        {"history", std::move(history)},
                        {"trades", std::move(trades)},
                        {"errors", std::move(errors)},
                        {"environment", loaded.account.environment}};
}

// The positions the next pages start from, where the history goes on past this page.
nlohmann::json with_next_pages(nlohmann::json document, const std::optional<RecordPosition>& history_next,
                               const std::optional<RecordPosition>& trades_next) {
  if (history_next) document["next_history_after"] = record_position_text(*history_next);
  if (trades_next) document["next_trades_after"] = record_position_text(*trades_next);
  return document;
}

Result<nlohmann::json> offline_snapshot(Ledger& ledger, const LoadedAccount& loaded, OptionalText symbol,
                                        OptionalText asset_type, const SnapshotPages& pages) {
  const std::string& id = loaded.account.id;
  DURU_TRY_ASSIGN(const Records positions,
                  list_records_by_key(ledger, std::string(kPaperPositionsKind), RecordKey::Account, id));
  DURU_TRY_ASSIGN(Records rows, select_paper_position_rows(positions, id, symbol, asset_type));
  // Open orders are among the unsettled ones, finished ones among the account's history.
  DURU_TRY_ASSIGN(const Records unsettled, list_unsettled_records(ledger, std::string(kOrdersKind)));
  Records open;
  for (const nlohmann::json& order : select_account_records(unsettled, id, symbol, asset_type)) {
    if (is_unsettled_order_record(order)) open.push_back(order);
  }
  DURU_TRY_ASSIGN(HistoryPage history,
                  account_page(ledger, kOrdersKind, id, pages.history_after, pages.page, [&](const Records& orders) {
                    return select_final_orders(select_account_records(orders, id, symbol, asset_type));
                  }));
  DURU_TRY_ASSIGN(const Records protections, list_unsettled_records(ledger, std::string(kProtectionsKind)));
  DURU_TRY_ASSIGN(HistoryPage fills, account_fills_page(ledger, id, pages));
  DURU_TRY_ASSIGN(const nlohmann::json wallet, load_paper_wallet(ledger, id));
  nlohmann::json balances = {{"spot", nlohmann::json::array({wallet})},
                             {"futures", nlohmann::json::array({wallet})},
                             {"unified", true}};
  return with_next_pages(
      assemble(loaded, std::move(balances), array_of(std::move(rows)), array_of(std::move(open)),
               array_of(select_active_protections(protections, id, symbol, asset_type)),
               array_of(std::move(history.records)), array_of(std::move(fills.records)), nlohmann::json::array()),
      history.next, fills.next);
}

// The venue parts in the order they are read, and the text each adds to "errors" when it is missing.
enum VenuePart : std::size_t { kBalances, kPositions, kOrders, kProtectiveOrders, kHistory, kVenueParts };
constexpr std::array<const char*, kVenueParts> kUnavailable = {"balances unavailable", "positions unavailable",
                                                               "orders unavailable", "protective orders unavailable",
                                                               "history unavailable"};

class OfflineSnapshotRead final : public AccountSnapshotRead {
 public:
  explicit OfflineSnapshotRead(nlohmann::json document) : document_(std::move(document)) {}
  bool reads_venue() const override { return false; }
  std::string venue() const override { return ""; }
  void read_venue() override {}
  Result<nlohmann::json> settle() override { return document_; }

 private:
  nlohmann::json document_;
};

class ExchangeSnapshotRead final : public AccountSnapshotRead {
 public:
  ExchangeSnapshotRead(const BrokerContext& context, LoadedAccount loaded, std::unique_ptr<ExchangeAdapter> adapter,
                       std::optional<std::string> symbol, std::optional<AssetType> asset_type, SnapshotPages pages)
      : ledger_(context.ledger), loaded_(std::move(loaded)), adapter_(std::move(adapter)), symbol_(std::move(symbol)),
        asset_type_(asset_type), pages_(std::move(pages)) {
    // A spot snapshot has no positions to ask for.
    if (asset_type_ == AssetType::Spot) parts_[kPositions] = nlohmann::json::array();
  }

  bool reads_venue() const override { return true; }
  std::string venue() const override { return loaded_.account.exchange + " " + loaded_.account.environment; }

  void read_venue() override {
    for (std::size_t part = 0; part < kVenueParts; ++part) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (settled_) return;
        if (parts_[part]) continue;
      }
      std::optional<nlohmann::json> value = read_part(static_cast<VenuePart>(part));
      std::lock_guard<std::mutex> guard(mutex_);
      if (settled_) return;
      parts_[part] = std::move(value);
    }
  }

  Result<nlohmann::json> settle() override {
    std::array<std::optional<nlohmann::json>, kVenueParts> parts;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      settled_ = true;
      parts = std::move(parts_);
    }
    nlohmann::json errors = nlohmann::json::array();
    std::array<nlohmann::json, kVenueParts> values;
    for (std::size_t part = 0; part < kVenueParts; ++part) {
      if (parts[part]) {
        values[part] = std::move(*parts[part]);
      } else {
        errors.push_back(kUnavailable[part]);
      }
    }
    DURU_TRY_ASSIGN(HistoryPage fills, account_fills_page(ledger_, loaded_.account.id, pages_));
    // The venue lists the legs it holds; the ledger names the protections still short of a leg they asked for.
    DURU_TRY_ASSIGN(Records incomplete,
                    list_incomplete_protections(ledger_, loaded_.account.id, view_of(symbol_)));
    nlohmann::json document =
        with_next_pages(assemble(loaded_, std::move(values[kBalances]), std::move(values[kPositions]),
                                 std::move(values[kOrders]), std::move(values[kProtectiveOrders]),
                                 std::move(values[kHistory]), array_of(std::move(fills.records)), std::move(errors)),
                        std::nullopt, fills.next);
    document["incomplete_protections"] = array_of(std::move(incomplete));
    return document;
  }

 private:
  std::optional<nlohmann::json> read_part(VenuePart part) {
    switch (part) {
      case kBalances:
        return part_json(asset_type_ ? adapter_->get_balances_for(*asset_type_) : adapter_->get_balances(),
                         account_balances_to_json);
      case kPositions:
        return part_json(adapter_->get_positions(),
                         [](const AccountPositions& p) { return exchange_positions_to_json(p.positions); });
      case kOrders:
        return part_json(adapter_->get_open_orders(symbol_, asset_type_),
                         [](const AccountOpenOrders& o) { return open_orders_to_json(o.orders); });
      case kProtectiveOrders:
        return part_json(adapter_->get_protection_orders(symbol_, asset_type_),
                         [](const AccountProtectionOrders& p) { return protection_orders_to_json(p.protections); });
      case kHistory:
        return part_json(adapter_->get_trade_history(symbol_, asset_type_, kHistoryLimit),
                         [](const AccountTradeHistory& h) { return trade_history_to_json(h.trades); });
      case kVenueParts:
        break;
    }
    return std::nullopt;
  }

  // The ledger outlives every read; the context it came in may not.
  Ledger& ledger_;
  const LoadedAccount loaded_;
  // Used by read_venue alone.
  const std::unique_ptr<ExchangeAdapter> adapter_;
  const std::optional<std::string> symbol_;
  const std::optional<AssetType> asset_type_;
  const SnapshotPages pages_;

  std::mutex mutex_;  // guards the members below; never held across a venue call
  std::array<std::optional<nlohmann::json>, kVenueParts> parts_;
  bool settled_ = false;
};

}  // namespace

Result<std::shared_ptr<AccountSnapshotRead>> prepare_account_snapshot(const BrokerContext& context,
                                                                      const std::string& account_id,
                                                                      const std::optional<std::string>& symbol,
                                                                      const std::optional<std::string>& asset_type,
                                                                      const SnapshotPages& pages) {
  DURU_TRY_ASSIGN(LoadedAccount loaded, load_enabled_account(context.ledger, account_id));
  if (loaded.account.environment == "offline") {
    DURU_TRY_ASSIGN(nlohmann::json document,
                    offline_snapshot(context.ledger, loaded, view_of(symbol), view_of(asset_type), pages));
    return std::shared_ptr<AccountSnapshotRead>(std::make_shared<OfflineSnapshotRead>(std::move(document)));
  }
  DURU_TRY_ASSIGN(std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  std::optional<AssetType> decoded;
  if (asset_type) {
    DURU_TRY_ASSIGN(decoded, asset_type_from_string(*asset_type));
  }
  return std::shared_ptr<AccountSnapshotRead>(std::make_shared<ExchangeSnapshotRead>(
      context, std::move(loaded), std::move(adapter), symbol, decoded, pages));
}

Result<nlohmann::json> build_account_snapshot(const BrokerContext& context, const std::string& account_id,
                                              const std::optional<std::string>& symbol,
                                              const std::optional<std::string>& asset_type,
                                              const SnapshotPages& pages) {
  DURU_TRY_ASSIGN(const std::shared_ptr<AccountSnapshotRead> read,
                  prepare_account_snapshot(with_bounded_reads(context, account_id), account_id, symbol, asset_type,
                                           pages));
  read->read_venue();
  return read->settle();
}

}  // namespace duru::trader
