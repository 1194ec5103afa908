// Loop bodies compiled into a flat form that every pass of the loop runs.
//
// A loop body runs thousands of times per bar, and in the tree walk each pass of `s += i` finds the target's
// stored name (a list search inside a call), dispatches on the statement kind and the node kinds, and looks
// each name up again. The compiled form does that work once: its reassignments of plain names keep the
// target and the names they read as indexes into a small table that one run of the loop fills as the names
// resolve, and their values are a flat array of nodes (literals, names, arithmetic, negation, builtin calls)
// with the arithmetic on numbers done on doubles; the same arithmetic of names and literals written twice
// (an index computed for array.set and again for array.get) is worked out once a pass while nothing between
// can change the names it reads. Everything else (declarations, history references, any other statement)
// stays a piece of the syntax tree and runs through the tree walk, so a node of the compiled form never
// behaves differently from the node it stands for: the same evaluation order, the same operator code, the
// same errors. The syntax tree stays the source of every message and of the analysis.
//
// Builtin calls, as values and as statements of their own, keep what the call dispatcher works out for every
// evaluation (the plan, the handler, the call as the handler receives it, the call's slot) for the whole run
// of the loop. Element reads and writes of plain arrays (array.get, array.set, array.size with arguments
// that only read) are done in place on the compiled arguments; any other case of them (a value that is not
// an array, a slice view, a historical array, an index outside the array or not a number) is left to the
// tree walk of the call, which evaluates the arguments again: they only read, so that gives what one
// evaluation would, with the handler's own rules and messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/loop_pass.hpp"
#include "interpreter/number_steps.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct CompiledNode {
  enum class Kind : std::uint8_t {
    Constant,    // a number literal whose value is not recorded
    Read,        // a name: its entry in the scope, else the general lookup
    Arithmetic,  // + - * / % of two nodes
    Negate,      // unary minus of a node
    Call,        // a planned builtin call whose value is not recorded: `left` indexes the body's calls
    Tree,        // any other expression, evaluated by the tree walk
    Shared,      // Arithmetic that shares its number with the same arithmetic in the pass (see `memo`)
  };
  Kind kind = Kind::Tree;
  BinaryOp op = BinaryOp::Add;
  // The node and everything below it only read: Constant, Read, Arithmetic, Negate, and the array reads
  // with such arguments. Evaluating it changes nothing (but the slot its calls take at their first
  // evaluation, which the tree walk takes at the same point), so a try on doubles that meets anything but a
  // number can be given up and the node evaluated again as values.
  bool pure = false;
  // Shared: arithmetic of two leaves (names and literals) that the same pass may work out more than once,
  // with nothing run between that can change a name it reads (`i % n` as an array index, then as the index
  // of the next statement's read): the slot its number is kept in for the rest of the pass, and whether an
  // earlier node of the same arithmetic fills it first. kNoMemo for every other node.
  static constexpr std::uint8_t kNoMemo = 0xFF;
  std::uint8_t memo = kNoMemo;
  bool memo_reuse = false;
  std::uint16_t name = 0;  // Read: index into the body's names
  std::uint32_t left = 0;  // Arithmetic and Negate: the operands' nodes
  std::uint32_t right = 0;
  double constant = 0;
  const Expression* source = nullptr;
};

// A planned builtin call of the body.
struct CompiledCall {
  enum class Form : std::uint8_t {
    Handler,    // the builtin's handler, called with the call the dispatcher would hand it (inside calls only)
    ArrayGet,   // array.get(a, i)
    ArraySet,   // array.set(a, i, x)
    ArraySize,  // array.size(a)
  };
  Form form = Form::Handler;
  std::array<std::uint32_t, 3> args{};  // the array forms: the argument nodes (pure; the first a Read)
  const Expression* source = nullptr;   // the Call node
  HandlerId handler_id{};
  BuiltinHandler handler = nullptr;  // null: call_builtin_handler answers with its message
  // Filled at the call's first evaluation in the run: the slot the dispatcher would take, and the Handler
  // form's call completed with it.
  bool slot_known = false;
  BuiltinCall call;
};

struct CompiledStatement {
  enum class Kind : std::uint8_t {
    Tree,      // run by the tree walk
    Reassign,  // a reassignment of a plain name
    Call,      // an expression statement that is a compiled call, its value dropped
  };
  const Statement* source = nullptr;
  Kind kind = Kind::Tree;
  std::uint16_t target = 0;  // Reassign: index into the body's names
  std::uint32_t value = 0;   // Reassign: the value's root node; Call: the call's node
};

struct CompiledLoopBody {
  static constexpr std::size_t kMaxNames = 32;
  static constexpr std::size_t kMaxMemos = 32;  // the memo slots of a pass, one bit each
  std::vector<NameId> names;  // the plain names read and assigned, each once
  std::vector<CompiledNode> nodes;
  std::vector<CompiledCall> calls;
  std::vector<CompiledStatement> statements;  // one per statement of the body, in order
  bool whole = false;       // every statement is compiled
  bool has_end = false;     // a counted loop's end, read again before each pass, is compiled too
  std::uint32_t end = 0;    // its node
  NumberSteps number_steps;  // the leading statements on numbers, written for the passes of a counted loop
};

// The engine's compiled bodies, one buffer per depth of loops running inside each other. A body is compiled
// for each run of its loop, into the buffer of its depth, whose storage is kept for the next: a compiled form
// therefore never outlives the statements it points into (a run may hand the driver a copy of them), and
// compiling costs a walk over the body, about what its first pass costs.
struct CompiledLoopBodies {
  std::vector<std::unique_ptr<CompiledLoopBody>> by_depth;
  std::size_t depth = 0;  // the loops running
};

// The stored names of a compiled body's names during one run of its loop (one frame): found as the tree walk
// finds them, on first use, and kept for the passes after.
class LoopNames {
 public:
  LoopNames(const Engine& engine, const CompiledLoopBody& body);
  // Where a read of the name looks first: its stored name, or kNoName while it has none (the read then takes
  // the general lookup, and asks again next time).
  NameId read(const Engine& engine, const CompiledLoopBody& body, std::uint16_t index) {
    const NameId stored = stored_[index];
    if (stored == kNoName) [[unlikely]]
      return find_local(engine, body, index);
    return stored;
  }
  // Where a reassignment of the name writes, made as the tree walk makes it on first use.
  NameId target(Engine& engine, const CompiledLoopBody& body, std::uint16_t index);
  // The value a read of the name finds as the tree walk looks it up; null when it finds none (the name then
  // reads as na).
  const Value* lookup(const Engine& engine, const CompiledLoopBody& body, std::uint16_t index);

  // The entries of the scope the names are stored under, found for passes in which nothing but the compiled
  // form runs: the scope's table neither grows nor loses an entry then, and no name gets another stored
  // name, so a found entry is the one a read or a reassignment of the name reaches. Null for a name that
  // has no entry of its own in the scope (yet); all null until find_entries and after forget_entries, which
  // is called whenever anything else may have run.
  OptValue* entry(std::uint16_t index) const { return entries_[index]; }
  // For the same passes, the value a read of the name finds: its entry's, or for a name with no entry of its
  // own the one the general lookup finds (a caller's variable, a value kept from earlier bars), which nothing
  // the compiled form does can move or replace. Null when the read is to take the lookup.
  const Value* found_read(std::uint16_t index) const { return reads_[index]; }
  bool entries_found() const { return entries_found_; }
  void find_entries(Engine& engine, const CompiledLoopBody& body);
  void forget_entries() {
    if (entries_found_) [[unlikely]]
      clear_entries();
  }

 private:
  void clear_entries();
  // The name's scoped name among the frame's locals. A frame's locals are only ever added to, so a name
  // found missing stays missing until the list grows, and is looked for again only then.
  NameId find_local(const Engine& engine, const CompiledLoopBody& body, std::uint16_t index);

  bool in_call_;
  std::array<NameId, CompiledLoopBody::kMaxNames> stored_;
  std::array<std::size_t, CompiledLoopBody::kMaxNames> missing_at_{};  // 1 + the locals' count then
  std::array<OptValue*, CompiledLoopBody::kMaxNames> entries_{};
  std::array<const Value*, CompiledLoopBody::kMaxNames> reads_{};
  bool entries_found_ = false;
};

// One run of a loop (all its passes) over its body: compiled when it holds a statement worth compiling, else
// run by the tree walk.
class LoopBodyRun {
 public:
  // `end`: the end of a counted loop that reads it again before each pass, compiled with the body.
  LoopBodyRun(Engine& engine, const std::vector<Statement>& body, const Expression* end = nullptr);
  ~LoopBodyRun();
  LoopBodyRun(const LoopBodyRun&) = delete;
  LoopBodyRun& operator=(const LoopBodyRun&) = delete;

  // One pass: run_statement_list of the body, with its compiled statements run from the compiled form; the
  // pass's outcome goes to `outcome`.
  Status run(Engine& engine, bool value_form, bool value_wanted, BodyOutcome& outcome);

  // Whether every statement of the body is compiled and each pass's value, when one is wanted, can be read
  // back: run_counted can then run a counted loop's passes. A pass leaves the value of its last statement,
  // which a reassignment leaves in its target, so a body ending in one other than of `counter` (written again
  // after the last pass) has its value read after the loop.
  bool whole(bool value_form, bool value_wanted, const std::string& counter) const {
    if (!compiled_ || !compiled_->whole) return false;
    if (!(value_form && value_wanted)) return true;
    const CompiledStatement& last = compiled_->statements.back();
    return last.kind == CompiledStatement::Kind::Reassign &&
           last.source->as<Assign>().target.segments.front() != counter;
  }
  // The counted loop over the counter stored under `name` (see counted_passes), its passes run from the
  // compiled form; the end read again from its compiled node when the body was compiled with one. With
  // `value_wanted` the value the last pass left (none when no pass ran), as whole allows.
  Result<OptValue> run_counted(Engine& engine, NameId name, std::int64_t from, std::int64_t to,
                               std::int64_t step, bool value_wanted);

 private:
  CompiledLoopBodies& bodies_;
  const std::vector<Statement>& body_;
  CompiledLoopBody* compiled_ = nullptr;
  std::optional<LoopNames> names_;
};

}  // namespace duru
