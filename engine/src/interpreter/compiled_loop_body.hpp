// Loop bodies compiled into a flat form that every pass of the loop runs.
//
// A loop body runs thousands of times per bar, and in the tree walk each pass of `s += i` finds the target's
// stored name (a list search inside a call), dispatches on the statement kind and the node kinds, and looks
// each name up again. The compiled form does that work once: its reassignments of plain names keep the
// target and the names they read as indexes into a small table that one run of the loop fills as the names
// resolve, and their values are a flat array of nodes (literals, names, arithmetic, negation) with the
// arithmetic on numbers done on doubles. Everything else (declarations, calls, history references, any
// other statement) stays a piece of the syntax tree and runs through the tree walk, so a node of the
// compiled form never behaves differently from the node it stands for: the same evaluation order, the same
// operator code, the same errors. The syntax tree stays the source of every message and of the analysis.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/loops.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct CompiledNode {
  enum class Kind : std::uint8_t {
    Constant,    // a number literal whose value is not recorded
    Read,        // a name: its entry in the scope, else the general lookup
    Arithmetic,  // + - * / % of two nodes
    Negate,      // unary minus of a node
    Tree,        // any other expression, evaluated by the tree walk
  };
  Kind kind = Kind::Tree;
  BinaryOp op = BinaryOp::Add;
  // The node and everything below it are Constant, Read, Arithmetic or Negate: evaluating it reads and never
  // fails or changes anything, so a try on doubles that meets anything but a number can be given up.
  bool pure = false;
  std::uint16_t name = 0;  // Read: index into the body's names
  std::uint32_t left = 0;  // Arithmetic and Negate: the operands' nodes
  std::uint32_t right = 0;
  double constant = 0;
  const Expression* source = nullptr;
};

struct CompiledStatement {
  const Statement* source = nullptr;
  bool reassignment = false;  // a reassignment of a plain name, run from the compiled form
  std::uint16_t target = 0;   // index into the body's names
  std::uint32_t value = 0;    // the value's root node
};

struct CompiledLoopBody {
  static constexpr std::size_t kMaxNames = 32;
  std::vector<NameId> names;  // the plain names read and assigned, each once
  std::vector<CompiledNode> nodes;
  std::vector<CompiledStatement> statements;  // one per statement of the body, in order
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
    NameId& stored = stored_[index];
    if (stored == kNoName) [[unlikely]]
      stored = engine.frames.back().local_names().find(body.names[index]);
    return stored;
  }
  // Where a reassignment of the name writes, made as the tree walk makes it on first use.
  NameId target(Engine& engine, const CompiledLoopBody& body, std::uint16_t index);

 private:
  bool in_call_;
  std::array<NameId, CompiledLoopBody::kMaxNames> stored_;
};

// One run of a loop (all its passes) over its body: compiled when it holds a statement worth compiling, else
// run by the tree walk.
class LoopBodyRun {
 public:
  LoopBodyRun(Engine& engine, const std::vector<Statement>& body);
  ~LoopBodyRun();
  LoopBodyRun(const LoopBodyRun&) = delete;
  LoopBodyRun& operator=(const LoopBodyRun&) = delete;

  // One pass: run_statement_list of the body, with its compiled statements run from the compiled form; the
  // pass's outcome goes to `outcome`.
  Status run(Engine& engine, bool value_form, bool value_wanted, BodyOutcome& outcome);

 private:
  CompiledLoopBodies& bodies_;
  const std::vector<Statement>& body_;
  const CompiledLoopBody* compiled_ = nullptr;
  std::optional<LoopNames> names_;
};

}  // namespace duru
