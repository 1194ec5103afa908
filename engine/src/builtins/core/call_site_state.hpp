// State that stateful builtins keep per call site: where it lives, how a call site is identified across bars,
// and the exponential smoothing state and number queue that several indicators share.
//
// Identity. Each call site is identified by its call-site slot (BuiltinCall::slot). At top level the slot is
// the call's ExprId; inside a user function it is allocated once per pair (innermost call frame, node) from a
// counter that starts above every ExprId, and a frame's id is itself the slot of the user-function call that
// made it. So a slot names one node reached through one chain of user-function call sites: ta.ema(x, 3) in a
// function called from two lines has two slots and two states, while one call site passed again by a loop, or
// on every bar, keeps its one slot. Keying by slot is therefore the same as keying by the pair (names of
// every active frame joined, id). A state keyed by another node of the call (the source argument, the call
// expression itself) uses call_site_key() of that node, which gives the same guarantee.
//
// Lifetime. Each stateful builtin has its own table in the Engine (one table type per builtin, even when two
// builtins keep the same kind of state); a state is created at the first evaluation of its call site, lives
// for the whole run and is dropped with the Engine. Handlers update state only after all their arguments
// were read and coerced.
//
// Unsafe lengths. A length comes from the script and may be huge (ta.rsi(close, 1e15)). Buffers sized by a
// length reserve at most kMaxReservedCapacity elements up front and grow as values arrive, so a huge length
// costs memory only for the values actually kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "syntax/ast.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "values/value.hpp"

namespace duru {

// The key of the state of a node of the current call (see above); equal to the node's ExprId at top level.
inline std::uint32_t call_site_key(Engine& engine, ExprId node) { return slot_for_node(engine, node); }

// One builtin's states by call-site key. Slots are small dense counters, so the table is a vector indexed by
// the key: no hashing per call. A state keeps its address for the whole run. `Tag` tells apart two builtins
// that keep the same State type (ta.ema and ta.rma).
template <class State, class Tag = State>
class CallSiteTable {
 public:
  using StateType = State;

  State* find(std::uint32_t key) { return key < states_.size() ? states_[key].get() : nullptr; }

  // The state of the key, created with make() (which returns a State) when the key has none yet.
  template <class Make>
  State& get_or_create(std::uint32_t key, Make&& make) {
    if (key >= states_.size()) states_.resize(static_cast<std::size_t>(key) + 1);
    std::unique_ptr<State>& entry = states_[key];
    if (!entry) {
      entry = std::make_unique<State>(make());
      ++count_;
    }
    return *entry;
  }
  State& get_or_create(std::uint32_t key) {
    return get_or_create(key, [] { return State{}; });
  }

  // Before an intrabar rerun (BuiltinStateTables::restore_bar_start): every state that keeps a mark of the
  // bar it was computed on (a State with restore_bar_start(bar_index)) gets the call.
  void restore_bar_start(std::uint64_t bar_index)
    requires requires(State& s) { s.restore_bar_start(bar_index); }
  {
    for (auto& state : states_)
      if (state) state->restore_bar_start(bar_index);
  }

  // How many states were created.
  std::size_t size() const { return count_; }

 private:
  std::vector<std::unique_ptr<State>> states_;
  std::size_t count_ = 0;
};

// The builtin's table in the engine, created empty on first use.
template <class Table>
Table& state_table(Engine& engine) {
  return engine.builtin_states.get<Table>();
}

// Marks a builtin's table in a call node's site (BuiltinSite::state_tag): one distinct address per table type.
template <class Table>
inline constexpr char kSiteStateTag = 0;

// Whether the call's site keeps a state of the builtin's table, and that state.
template <class Table>
bool site_keeps_state(const BuiltinCall& call) {
  return call.site && call.site->state_tag == &kSiteStateTag<Table>;
}
template <class Table>
typename Table::StateType& kept_site_state(const BuiltinCall& call) {
  return *static_cast<typename Table::StateType*>(call.site->state);
}

// The state of the call's call site in the builtin's table, created with make() when the site has none yet.
// The key is call_site_key of `keyed_node` (the call's slot when it is the call node itself). At top level the
// key never changes for a node, so the state is kept in the node's site and later evaluations take it from
// there without looking it up; inside user functions it is looked up by key on every evaluation.
template <class Table, class Make>
typename Table::StateType& call_site_state(Engine& engine, const BuiltinCall& call, ExprId keyed_node,
                                           Make&& make) {
  using State = typename Table::StateType;
  BuiltinSite* site = engine.frames.empty() ? call.site : nullptr;
  if (site && site_keeps_state<Table>(call)) return kept_site_state<Table>(call);
  const std::uint32_t key = keyed_node == call.call_id ? call.slot : call_site_key(engine, keyed_node);
  State& state = state_table<Table>(engine).get_or_create(key, std::forward<Make>(make));
  if (site) {
    site->state_tag = &kSiteStateTag<Table>;
    site->state = &state;
  }
  return state;
}
template <class Table>
typename Table::StateType& call_site_state(Engine& engine, const BuiltinCall& call, ExprId keyed_node) {
  return call_site_state<Table>(engine, call, keyed_node, [] { return typename Table::StateType{}; });
}
// The state keyed by the call's own slot.
template <class Table>
typename Table::StateType& call_site_state(Engine& engine, const BuiltinCall& call) {
  return call_site_state<Table>(engine, call, call.call_id);
}


// --- Capacities taken from script lengths -----------------------------------------------------------------

inline constexpr std::size_t kMaxReservedCapacity = 1024;

// The capacity to reserve for a buffer that will hold up to `requested` values.
inline std::size_t bounded_capacity(std::uint64_t requested) {
  return requested < kMaxReservedCapacity ? static_cast<std::size_t>(requested) : kMaxReservedCapacity;
}

// --- NumberQueue ------------------------------------------------------------------------------------------

// A double-ended queue of numbers in a growable ring buffer: push at the back, pop from the front, read
// from front to back. Growth doubles the storage, so pushes are amortised constant time.
class NumberQueue {
 public:
  NumberQueue() = default;
  // Reserves room for `expected` values, at most kMaxReservedCapacity.
  explicit NumberQueue(std::uint64_t expected) : storage_(bounded_capacity(expected)) {}

  void push_back(double value);
  // Removes the front value into `out`; false when the queue is empty.
  bool pop_front(double& out);
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::size_t capacity() const { return storage_.size(); }
  // The i-th value from the front (i < size()).
  double operator[](std::size_t i) const { return storage_[(front_ + i) % storage_.size()]; }
  // The values front to back as two runs of the ring: from the front towards the end of the storage, then
  // what wrapped around to its start (often empty). Walking them needs no index arithmetic per value.
  std::span<const double> first_run() const {
    return std::span<const double>(storage_).subspan(front_, std::min(length_, storage_.size() - front_));
  }
  std::span<const double> second_run() const {
    return std::span<const double>(storage_).first(length_ - first_run().size());
  }
  void clear() { front_ = length_ = 0; }

 private:
  std::vector<double> storage_;
  std::size_t front_ = 0;
  std::size_t length_ = 0;
};

// --- SmoothingState (ta.ema, ta.rma) -----------------------------------------------------------------------

struct SmoothingStep {
  bool seeded = false;
  double value = 0.0;     // the average, when seeded
  double seed_sum = 0.0;  // non-na values taken while not seeded
  std::uint64_t seed_count = 0;
};

// Every evaluation on a bar recomputes from `base`, the state as the bar began, so re-runs of a bar and loop
// passes leave the state of the last evaluation; the first evaluation on a later bar commits it.
struct SmoothingState {
  SmoothingStep base;
  bool has_latest = false;
  SmoothingStep latest;
  std::uint64_t latest_bar = 0;
  bool has_kept_length = false;
  std::uint64_t kept_length = 0;  // the first evaluation's length, kept by version 5 scripts
  // EMA's alpha for the length of the last evaluation, so that the division leaves the per-bar step while
  // the length stays the same (0: none worked out yet, as no length is 0).
  std::uint64_t alpha_length = 0;
  double alpha = 0.0;
};

enum class SmoothingVariant : std::uint8_t { Rma = 0, Ema = 1 };

// What one step does with an na (NaN) input: skip it (the averages of ta.ema, ta.rma, MACD and RSI), or take
// it like any number, so that the average becomes NaN for good (ATR, supertrend and DMI).
enum class NaInput : std::uint8_t { Skipped, Taken };

// EMA's alpha for length n: 2 / (n + 1), the one expression every EMA of the builtins uses.
inline double ema_alpha(std::uint64_t n) { return 2.0 / (static_cast<double>(n) + 1.0); }

// One step of a mean-seeded average with length n (at least 1): the seed collects values until n were
// taken and then becomes their mean; after that EMA gives (1 - alpha) value + x alpha with alpha = 2 / (n + 1)
// and RMA (x + (n - 1) value) / n. Gives the average when it exists after this step, nothing while seeding
// and for a skipped na. The seed sum is added in the order the values arrive, which is the sum of the
// collected values oldest first. Defined here, so that the per-bar routines of the averages and of RSI run
// their steps without a call; smoothing_step_with_alpha takes EMA's alpha worked out by the caller.
inline std::optional<double> smoothing_step_with_alpha(SmoothingStep& step, double x, std::uint64_t n,
                                                       SmoothingVariant variant, NaInput na_input,
                                                       double alpha) {
  if (x != x && na_input == NaInput::Skipped) return std::nullopt;
  const double length = static_cast<double>(n);
  if (step.seeded) {
    if (variant == SmoothingVariant::Ema)
      step.value = (1.0 - alpha) * step.value + x * alpha;
    else
      step.value = (x + (length - 1.0) * step.value) / length;
    return step.value;
  }
  step.seed_sum += x;
  step.seed_count += 1;
  if (step.seed_count < n) return std::nullopt;
  step.seeded = true;
  step.value = step.seed_sum / length;
  return step.value;
}
inline std::optional<double> smoothing_step(SmoothingStep& step, double x, std::uint64_t n, SmoothingVariant variant,
                                            NaInput na_input = NaInput::Skipped) {
  const double alpha = variant == SmoothingVariant::Ema ? ema_alpha(n) : 0.0;
  return smoothing_step_with_alpha(step, x, n, variant, na_input, alpha);
}

// Takes the source value x (NaN for na) with the length n (at least 1) and gives Na or the average. The
// average starts as the mean of the first n non-na values; na values are skipped and give Na on their bar.
// Inline, as the per-bar routine of ta.ema and ta.rma is little more than this.
inline Value smoothing_update(SmoothingState& s, double x, std::uint64_t n, SmoothingVariant variant,
                              const Engine& engine) {
  if (engine.has_version && engine.version == 5) {
    if (s.has_kept_length) {
      n = s.kept_length;
    } else {
      s.has_kept_length = true;
      s.kept_length = n;
    }
  }
  // The step starts from the copy being committed rather than from `base` just written: reading back a
  // record right after storing it can stall on the store.
  const bool later_bar = s.has_latest && s.latest_bar != engine.bar_index;
  SmoothingStep step = later_bar ? s.latest : s.base;
  if (later_bar) s.base = step;
  if (variant == SmoothingVariant::Ema && s.alpha_length != n) [[unlikely]] {
    s.alpha_length = n;
    s.alpha = ema_alpha(n);
  }
  std::optional<double> average = smoothing_step_with_alpha(step, x, n, variant, NaInput::Skipped, s.alpha);
  s.latest = step;
  s.has_latest = true;
  s.latest_bar = engine.bar_index;
  return average ? Value::number(*average) : Value::na();
}

}  // namespace duru
