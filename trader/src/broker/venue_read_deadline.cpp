// Reads with a deadline: per-account threads, and an adapter that runs its reads there and waits for them until
// the deadline.
#include "broker/venue_read_deadline.hpp"

#include <utility>

namespace duru::trader {

namespace {

using Clock = std::chrono::steady_clock;

// Runs each read of the adapter it wraps on the account's threads, until the deadline; writes, and the
// operations that only refuse, go to it directly. The wrapped adapter is shared with the reads still running, so
// that it lives as long as the last of them.
class DeadlineReadAdapter final : public ExchangeAdapter {
 public:
  // The deadline is one fixed moment for all reads of this adapter, not an allowance for each.
  // With 5 s left and a first read that takes 3 s, the second has 2 s.
  DeadlineReadAdapter(std::shared_ptr<ExchangeAdapter> inner, BlockingCallPool& pool, Clock::time_point deadline)
      : inner_(std::move(inner)), pool_(pool), deadline_(deadline) {}

  // The call may still be running after this method has returned at the deadline. It therefore
  // owns everything it uses: the symbol view is copied into a string and the adapter is held
  // through a shared pointer. Capturing `this` or the view itself would leave the pool thread with
  // dangling data. The other reads follow the same pattern.
  Result<InstrumentRules> get_instrument_rules(std::string_view symbol, AssetType asset_type) override {
    return read<InstrumentRules>(
        [inner = inner_, symbol = std::string(symbol), asset_type] { return inner->get_instrument_rules(symbol, asset_type); });
  }
  Result<ExchangeOrderStatus> get_order_status(std::string_view symbol, AssetType asset_type,
                                               const std::optional<std::string>& exchange_order_id,
                                               const std::optional<std::string>& client_order_id) override {
    // The two order IDs arrive as references to the caller's values, so they are captured by copy
    // like the symbol.
    return read<ExchangeOrderStatus>([inner = inner_, symbol = std::string(symbol), asset_type, exchange_order_id,
                                      client_order_id] {
      return inner->get_order_status(symbol, asset_type, exchange_order_id, client_order_id);
    });
  }
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view symbol, AssetType asset_type,
                                                    const std::optional<std::string>& exchange_order_id,
                                                    const std::optional<std::string>& client_order_id) override {
    return read<std::vector<ExchangeFill>>([inner = inner_, symbol = std::string(symbol), asset_type,
                                            exchange_order_id, client_order_id] {
      return inner->get_order_fills(symbol, asset_type, exchange_order_id, client_order_id);
    });
  }
  Result<PositionMode> get_position_mode(std::string_view symbol, AssetType asset_type) override {
    return read<PositionMode>(
        [inner = inner_, symbol = std::string(symbol), asset_type] { return inner->get_position_mode(symbol, asset_type); });
  }
  Result<AccountPositions> get_positions() override {
    return read<AccountPositions>([inner = inner_] { return inner->get_positions(); });
  }
  Result<AccountBalances> get_balances() override {
    return read<AccountBalances>([inner = inner_] { return inner->get_balances(); });
  }
  Result<AccountBalances> get_balances_for(AssetType asset_type) override {
    return read<AccountBalances>([inner = inner_, asset_type] { return inner->get_balances_for(asset_type); });
  }
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view symbol, AssetType asset_type) override {
    return read<LeverageConfiguration>([inner = inner_, symbol = std::string(symbol), asset_type] {
      return inner->get_leverage_configuration(symbol, asset_type);
    });
  }
  Result<ContractSpecification> get_contract_specification(std::string_view symbol, AssetType asset_type) override {
    return read<ContractSpecification>([inner = inner_, symbol = std::string(symbol), asset_type] {
      return inner->get_contract_specification(symbol, asset_type);
    });
  }
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>& symbol,
                                                std::optional<AssetType> asset_type, std::uint32_t limit) override {
    return read<AccountTradeHistory>(
        [inner = inner_, symbol, asset_type, limit] { return inner->get_trade_history(symbol, asset_type, limit); });
  }
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>& symbol,
                                            std::optional<AssetType> asset_type) override {
    return read<AccountOpenOrders>(
        [inner = inner_, symbol, asset_type] { return inner->get_open_orders(symbol, asset_type); });
  }
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type) override {
    return read<AccountProtectionOrders>(
        [inner = inner_, symbol, asset_type] { return inner->get_protection_orders(symbol, asset_type); });
  }

  // A write runs on the caller's thread, which waits until the wrapped adapter returns. The
  // request can therefore be passed on by reference without a copy, and a deadline that has passed
  // does not stop it.
  Result<PlaceOrderResult> place_order(const OrderRequest& request) override { return inner_->place_order(request); }
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest& request) override { return inner_->set_tpsl(request); }
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest& request) override {
    return inner_->cancel_order(request);
  }
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest& request) override {
    return inner_->cancel_tpsl(request);
  }
  Status close_all() override { return inner_->close_all(); }
  Status close_position_side() override { return inner_->close_position_side(); }
  Status set_position_mode(std::string_view symbol, PositionMode requested) override {
    return inner_->set_position_mode(symbol, requested);
  }
  Status set_leverage(std::string_view symbol, std::uint32_t leverage) override {
    return inner_->set_leverage(symbol, leverage);
  }
  Status set_margin_mode(std::string_view symbol, MarginMode margin_mode) override {
    return inner_->set_margin_mode(symbol, margin_mode);
  }
  Status get_position_history(std::string_view symbol, std::uint32_t limit) override {
    return inner_->get_position_history(symbol, limit);
  }
  Status cancel_all_orders() override { return inner_->cancel_all_orders(); }
  // The signing limit must reach the wrapped adapter, which carries out the writes. It is a
  // wall-clock time in milliseconds and independent of `deadline_`, which bounds reads only.
  void sign_writes_by(std::int64_t unix_ms) override { inner_->sign_writes_by(unix_ms); }

 private:
  // T cannot be deduced from the callable, so each read names its answer type. The callable is
  // stored in a std::function, so whatever it captures must be copyable; a unique_ptr capture
  // would not compile.
  template <class T, class Read>
  Result<T> read(Read call) {
    return read_by_deadline<T>(pool_, deadline_, std::function<Result<T>()>(std::move(call)));
  }

  // A read given up at its deadline may hold the last reference, in which case the wrapped adapter
  // is destroyed on a pool thread and not on the caller's.
  const std::shared_ptr<ExchangeAdapter> inner_;
  BlockingCallPool& pool_;  // the context's read threads outlive every adapter it opens
  // Steady-clock time, so setting the machine's wall clock neither shortens nor extends the wait.
  const Clock::time_point deadline_;
};

}  // namespace

std::shared_ptr<VenueReadThreads> make_venue_read_threads() { return std::make_shared<VenueReadThreads>(); }

BlockingCallPool& VenueReadThreads::of(const std::string& account_id) {
  // The lock covers both lookup and creation, so two threads asking for the same new account get
  // one pool. The returned reference stays good after the lock is released, because the map owns
  // each pool through a pointer and this class removes none.
  std::lock_guard<std::mutex> guard(mutex_);
  // For an account not seen before, operator[] inserts a null pointer, which the next line fills
  // in place through this reference.
  std::unique_ptr<BlockingCallPool>& pool = pools_[account_id];
  if (!pool) pool = std::make_unique<BlockingCallPool>(kThreadsPerAccount);
  return *pool;
}

// Without a stored deadline the result counts from the moment of the call, so two calls give two
// different deadlines. Reads that must share one need a context in which it has been fixed, as
// with_write_deadline does.
Clock::time_point venue_reads_deadline(const BrokerContext& context) {
  return context.reads_deadline ? *context.reads_deadline : Clock::now() + context.snapshot_deadline;
}

// Works on a copy, so the caller's context keeps its own state. Applying it again does not extend
// the time: with a snapshot deadline of 10 s, a write begun at 0 s and passed through again at 4 s
// still ends its reads at 10 s, not 14 s.
BrokerContext with_write_deadline(const BrokerContext& context) {
  BrokerContext bounded = context;
  bounded.reads_deadline = venue_reads_deadline(context);
  return bounded;
}

BrokerContext with_bounded_reads(const BrokerContext& context, const std::string& account_id) {
  // Wrapping twice for the same account would make a read on one of its threads wait for a second
  // job in the same pool. Four such reads at once would occupy all four threads, and none of the
  // inner jobs could start before the deadline.
  if (context.reads_bounded) return context;
  // The deadline has to be fixed before the adapter factory below is built, since the factory
  // dereferences and captures it. Every adapter opened from this context then shares that moment,
  // however late it is opened.
  BrokerContext bounded = with_write_deadline(context);
  bounded.reads_bounded = true;
  // The account's threads are looked up when an adapter is opened, that is once the account has loaded, so that
  // only accounts that exist get threads.
  bounded.open_adapter = [open = context.open_adapter, threads = context.read_threads.get(), account_id,
                          deadline = *bounded.reads_deadline](Exchange exchange, const ApiCredentials& credentials,
                                                              bool demo) -> Result<std::unique_ptr<ExchangeAdapter>> {
    // Opening runs on the caller's thread and is not cut off by the deadline. When it fails, its
    // error is returned here, before any threads are made for the account.
    DURU_TRY_ASSIGN(std::unique_ptr<ExchangeAdapter> inner, open(exchange, credentials, demo));
    return std::unique_ptr<ExchangeAdapter>(
        std::make_unique<DeadlineReadAdapter>(std::move(inner), threads->of(account_id), deadline));
  };
  return bounded;
}

bool venue_reads_late(const BrokerContext& context) {
  // A context without a deadline is never late. At the exact moment of the deadline this is
  // already true, in step with read_by_deadline, which starts no read from that moment on.
  return context.reads_deadline && Clock::now() >= *context.reads_deadline;
}

}  // namespace duru::trader
