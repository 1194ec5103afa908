// Replaying and continuing cached closed-trade loops.
#include "interpreter/closed_trade_loop_cache.hpp"

#include "interpreter/builtin_names.hpp"
#include "interpreter/loops.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {

namespace {

// Recurses together with statement_mentions_closed_trade_count through nested bodies; an empty
// list gives false.
bool any_statement_mentions(const std::vector<Statement>& list) {
  for (const Statement& s : list)
    if (statement_mentions_closed_trade_count(s)) return true;
  return false;
}

// Inside a call every call site keeps its own entries: the statement's identity is mixed with the frame's
// scope prefix (and marked, so it cannot meet a top-level key).
std::uint64_t loop_key(const Engine& e, const For& s) {
  if (e.frames.empty()) return s.from.id;
  // Each prefix byte is xored in and then multiplied, wrapping at 64 bits, so the order of the
  // bytes counts; the statement's id goes in last.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : e.frames.back().scope_prefix()) h = (h ^ c) * 1099511628211ull;
  h = (h ^ s.from.id) * 1099511628211ull;
  return h | (1ull << 63);
}

// Kinds are compared first, so each accessor below is used only on its own kind, and a number
// never equals a bool. A NaN number differs even from itself, which forces a new run, while two na
// values match.
bool same_input(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Number:
      return a.as_number() == b.as_number();
    case ValueKind::Bool:
      return a.as_bool() == b.as_bool();
    case ValueKind::String:
      return a.as_text() == b.as_text();
    case ValueKind::Color: {
      ColorValue x = a.color();
      ColorValue y = b.color();
      if (x.rgb != y.rgb || x.opacity.kind != y.opacity.kind) return false;
      // Only the opacity field that the shared kind selects is compared.
      return x.opacity.kind == ColorOpacity::Kind::HexByte ? x.opacity.alpha == y.opacity.alpha
                                                           : x.opacity.transparency == y.opacity.transparency;
    }
    case ValueKind::Na:
      return true;
    default:
      return false;
  }
}

// Compares position by position, which works because both lists follow the order of the analysis's
// input names.
bool same_inputs(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_input(a[i], b[i])) return false;
  return true;
}

// Only looks the name up, without interning it, so it works on a const engine; kNoName means that
// no storage name was found.
NameId storage_name(const Engine& e, const std::string& name) {
  NameId n = e.names.find(name);
  return n == kNoName ? n : loop_storage_name(e, n);
}

void replay_outputs(Engine& e, const std::vector<std::pair<std::string, OptValue>>& outputs) {
  for (const auto& [name, value] : outputs) {
    // An output that had no value at the snapshot is left as it stands, not set to na.
    if (!value.has_value()) continue;
    NameId n = storage_name(e, name);
    if (n == kNoName) n = e.names.intern(name);
    e.store.variables.set(n, *value);
  }
}

// Must run after the loop, as it records the final values. A variable that is not in the table
// gets an empty slot, which replay_outputs skips.
std::vector<std::pair<std::string, OptValue>> snapshot_loop_outputs(const Engine& e,
                                                                    const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, OptValue>> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    NameId n = storage_name(e, name);
    const Value* v = n == kNoName ? nullptr : e.store.variables.find(n);
    out.emplace_back(name, v ? OptValue(*v) : OptValue());
  }
  return out;
}

// A value-form loop that made no pass has no result; storing na lets its entry still count as
// holding a value.
Value value_or_na(OptValue v) {
  return v.has_value() ? std::move(*v) : Value::na();
}

}  // namespace

bool mentions_closed_trade_count(const Expression& x) {
  switch (x.kind()) {
    case ExprKind::Path: {
      const auto& segments = x.as<Path>().segments;
      // The path must have exactly these two segments; a longer path starting with them does not
      // match.
      return segments.size() == 2 && segments[0] == "strategy" && segments[1] == "closedtrades";
    }
    case ExprKind::TupleLiteral:
      for (const Expression& el : x.as<TupleLiteral>().elements)
        if (mentions_closed_trade_count(el)) return true;
      return false;
    case ExprKind::Block:
      return any_statement_mentions(x.as<Block>().statements);
    case ExprKind::Call: {
      const auto& c = x.as<Call>();
      if (mentions_closed_trade_count(*c.callee)) return true;
      for (const CallArg& a : c.args)
        if (mentions_closed_trade_count(*a.value)) return true;
      return false;
    }
    case ExprKind::Member:
      return mentions_closed_trade_count(*x.as<Member>().object);
    case ExprKind::Index: {
      const auto& i = x.as<Index>();
      return mentions_closed_trade_count(*i.base) || mentions_closed_trade_count(*i.offset);
    }
    case ExprKind::Unary:
      return mentions_closed_trade_count(*x.as<Unary>().operand);
    case ExprKind::Conditional:
    case ExprKind::Binary:
      return any_chain_operand(x, [](const Expression& operand) { return mentions_closed_trade_count(operand); });
    default:
      return false;
  }
}

bool statement_mentions_closed_trade_count(const Statement& s) {
  switch (s.kind()) {
    case StmtKind::Assign:
      return mentions_closed_trade_count(s.as<Assign>().value);
    case StmtKind::TupleAssign:
      return mentions_closed_trade_count(s.as<TupleAssign>().value);
    case StmtKind::If: {
      const auto& i = s.as<If>();
      return mentions_closed_trade_count(i.condition) || any_statement_mentions(i.then_body) ||
             any_statement_mentions(i.else_body);
    }
    case StmtKind::For: {
      const auto& f = s.as<For>();
      return mentions_closed_trade_count(f.from) || mentions_closed_trade_count(f.to) ||
             mentions_closed_trade_count(f.step) || any_statement_mentions(f.body);
    }
    case StmtKind::ForIn: {
      const auto& f = s.as<ForIn>();
      return mentions_closed_trade_count(f.iterable) || any_statement_mentions(f.body);
    }
    case StmtKind::While: {
      const auto& w = s.as<While>();
      return mentions_closed_trade_count(w.condition) || any_statement_mentions(w.body);
    }
    case StmtKind::ExprStmt:
      return mentions_closed_trade_count(s.as<ExprStmt>().expression);
    default:
      return false;
  }
}

std::optional<std::vector<Value>> capture_loop_inputs(const Engine& e,
                                                      const std::vector<std::string>& names) {
  std::vector<Value> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    Value v = eval_identifier(e, name);
    switch (v.kind()) {
      case ValueKind::Number:
      case ValueKind::Bool:
      case ValueKind::String:
      case ValueKind::Color:
      case ValueKind::Na:
        out.push_back(std::move(v));
        break;
      default:
        // same_input can compare only the five kinds above, so one input of another kind discards
        // the whole list.
        return std::nullopt;
    }
  }
  return out;
}

std::optional<Result<Value>> run_cached_for_loop(Engine& e, const For& s, bool value_form) {
  // In the value form, a loop whose bounds do not mention the count leaves here without counting a
  // miss. The statement form goes straight to the analysis.
  if (value_form && !mentions_closed_trade_count(s.from) && !mentions_closed_trade_count(s.to) &&
      !mentions_closed_trade_count(s.step))
    return std::nullopt;
  LoopCacheCounters& counters = e.loop_cache_counters;
  const ClosedTradesLoopAnalysis* analysis =
      e.closed_trade_loops ? e.closed_trade_loops->analyze_closed_trades_loop(e, s) : nullptr;
  if (!analysis) {
    ++counters.miss;
    return std::nullopt;
  }
  const std::uint64_t key = loop_key(e, s);
  // Taken before any pass, because the body may change these variables and the entry must hold the
  // values the loop started from.
  std::optional<std::vector<Value>> inputs = capture_loop_inputs(e, analysis->inputs);
  if (!inputs) {
    ++counters.miss;
    return std::nullopt;
  }
  const std::uint64_t count = e.closed_trade_loops->closed_trade_count(e);

  // Read what the stored entry offers before any loop runs: a loop body may add entries and move the table.
  bool hit = false;
  bool continue_from_entry = false;
  std::uint64_t stored_count = 0;
  if (auto it = e.for_loop_cache.find(key); it != e.for_loop_cache.end()) {
    const ForLoopCacheEntry& entry = it->second;
    bool inputs_equal = same_inputs(entry.inputs, *inputs);
    // An entry stored by the statement form holds no value, so it cannot answer a value-form run;
    // with an equal count that run loops in full.
    hit = inputs_equal && entry.closed_trade_count == count && (!value_form || entry.value.has_value());
    // Continuing needs the count to have grown. If it fell, the loop runs in full.
    continue_from_entry = !hit && inputs_equal && analysis->incremental && entry.closed_trade_count < count;
    stored_count = entry.closed_trade_count;
    // A continued loop also needs the stored outputs first: a running sum must resume from its
    // earlier total, not from the value set before the loop.
    if (hit || continue_from_entry) replay_outputs(e, entry.outputs);
    if (hit) {
      ++counters.hits;
      return Result<Value>(value_form ? *entry.value : Value::na());
    }
  }

  OptValue result;
  if (continue_from_entry) {
    ++counters.incremental;
    // Trades are counted from zero, so the stored count is the index of the first new one. With 5
    // stored and 8 now, the loop runs over 5, 6 and 7. The statement's own bounds are not
    // evaluated on this path.
    auto from = static_cast<std::int64_t>(stored_count);
    auto to = static_cast<std::int64_t>(count) - 1;
    auto r = exec_for_loop(e, s, from, to, 1, value_form);
    // A failure returns before the store below, so no entry is made from a partly finished loop.
    if (!r) return Result<Value>(std::move(r).error());
    result = std::move(*r);
  } else {
    ++counters.full;
    auto range = eval_for_bounds(e, s);
    if (!range) return Result<Value>(std::move(range).error());
    // The bounds may succeed without giving a range; the loop is then skipped, but its entry is
    // still stored.
    if (*range) {
      const ForRange& b = **range;
      auto r = exec_for_loop(e, s, b.from, b.to, b.step, value_form);
      if (!r) return Result<Value>(std::move(r).error());
      result = std::move(*r);
    }
  }
  ForLoopCacheEntry entry;
  entry.key = key;
  entry.inputs = std::move(*inputs);
  entry.outputs = snapshot_loop_outputs(e, analysis->outputs);
  if (value_form) entry.value = value_or_na(std::move(result));
  entry.closed_trade_count = count;
  // Copied out before the entry is moved into the table.
  Value out = value_form ? *entry.value : Value::na();
  // Looks the key up afresh, as the iterator from before the loop may no longer be valid, and
  // replaces an older entry.
  e.for_loop_cache[key] = std::move(entry);
  return Result<Value>(std::move(out));
}

}  // namespace duru
