// The leading statements of a compiled loop body as a flat list of steps on numbers, for the passes of a
// counted loop.
//
// A pass of the compiled form walks its nodes and asks each one's kind, each operand's kind and each value's
// kind again. Most loop bodies do arithmetic on numbers and read and write elements of plain arrays, and for
// them the steps do the same work without the walk: each step works out one node (an arithmetic operator,
// a negation, an array read) from operands that are slots (a name's value, a constant, the number an
// earlier step left), and the step that ends a statement writes its target or the array element. Any
// operand or element that is not a number, a NaN result, a name without its entry, an index outside the
// array, an array that is not a plain one or a call whose slot is not taken yet gives the statement up
// before anything is written: the statement and the rest of the pass then run the compiled form's general
// way, which works out the same reads again and meets the case with its own rules and messages.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interpreter/operators.hpp"
#include "values/array_value.hpp"
#include "values/value.hpp"

namespace duru {

// The array a value holds when its elements can be read and changed in place: an array that is no slice
// view (whose window the handlers work out) and no historical copy (which refuses changes).
inline ArrayStorage* plain_array(const Value& v) {
  if (!v.is(ValueKind::Array)) return nullptr;
  ArrayStorage& a = v.array();
  return a.slice || a.historical ? nullptr : &a;
}

// The element position of an index within `size` elements, when it names one counting from the start.
inline bool element_position(double index, std::size_t size, std::size_t& out) {
  if (!(index >= 0) || !(index < static_cast<double>(size))) return false;
  out = static_cast<std::size_t>(index);
  return true;
}

struct NumberStep {
  enum class Code : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IntegerDiv,  // a division whose quotient is truncated
    Mod,
    ModByConstant,  // Mod by a constant whole divisor from 1 to 2^31 - 1, `inverse` its inverse (see below)
    Negate,         // of `a`
    Copy,           // `a` itself (a statement whose value is a name or a literal)
    ArrayGet,       // the element of array `a` at index `b`
    ArraySize,      // the size of array `a`
    ArraySet,       // sets the element of array `a` at index `b` to `c`, and ends a statement
  };
  Code code = Code::Copy;
  // The number goes to the target `to` and ends a statement; else it goes to the slot `to`.
  bool store = false;
  std::uint8_t to = 0;
  std::uint8_t a = 0;  // operand slots
  std::uint8_t b = 0;
  std::uint8_t c = 0;
  const bool* slot_taken = nullptr;  // the array steps: whether the call's slot is taken
  std::uint64_t inverse = 0;         // ModByConstant: 2^64 / divisor, rounded up (modulo 2^64)
};

class NumberSteps {
 public:
  static constexpr std::size_t kMaxNames = 32;
  static constexpr std::size_t kMaxSlots = 128;
  static constexpr std::uint8_t kNoSlot = 0xFF;

  // Starts a new list: the slots 0 to `names` - 1 are the names' values, bound by bind().
  void clear(std::size_t names);
  // A slot holding the number, or one for a step to leave its number in; kNoSlot when none is left.
  std::uint8_t constant(double d);
  std::uint8_t temporary();
  void add(const NumberStep& step) { steps_.push_back(step); }
  // The last step added sends its number to the target `to` instead, ending a statement.
  void store_last(std::uint8_t to) {
    steps_.back().store = true;
    steps_.back().to = to;
  }
  std::size_t size() const { return steps_.size(); }
  // Drops the steps from the `first` on.
  void drop_from(std::size_t first) { steps_.resize(first); }
  // Ends the list; `statements`: how many statements its steps run.
  void finish(std::size_t statements) { statements_ = statements; }
  std::size_t statements() const { return statements_; }

  // Where the name's value is read (null: the read needs the general lookup) and where a statement writes
  // it (null: the name has no entry of its own yet); valid until the scope's entries may have changed.
  void bind(std::size_t name, const Value* read, OptValue* target) {
    slots_[name] = read ? read : &no_number_;
    targets_[name] = target;
  }

  // Runs the steps until the first statement they give up on; the number of statements run in full.
  std::size_t run();

 private:
  // Sends a step's number where it goes; false when it gives the statement up.
  bool put(const NumberStep& step, double d, std::size_t& done);
  // The remainder of x by the step's constant divisor y, as arithmetic_result gives it. A whole x from 0 to
  // 2^31 - 1 takes two multiplications where the division would take many times longer: the low bits of x
  // times the inverse, times the divisor, keep the remainder in their high bits, exactly for every x and
  // divisor below 2^32.
  static double remainder_by_constant(const NumberStep& step, double x, double y) {
    if (x >= 0 && x < 2147483648.0) {
      const auto whole = static_cast<std::uint32_t>(x);
      if (static_cast<double>(whole) == x) {
        const std::uint64_t low = step.inverse * whole;
        const auto r = static_cast<std::uint32_t>(
            (static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(y)) >> 64);
        return r == 0 ? std::copysign(0.0, x) : static_cast<double>(r);
      }
    }
    return arithmetic_result(BinaryOp::Mod, x, y, false);
  }
  [[gnu::noinline]] static void set_released(OptValue& target, double d) { target.set_number(d); }
  bool read(std::uint8_t slot, double& out) const {
    const Value* v = slots_[slot];
    if (!v->is_number()) [[unlikely]]
      return false;
    out = v->as_number();
    return true;
  }

  std::vector<NumberStep> steps_;
  std::size_t statements_ = 0;
  std::size_t used_ = 0;                         // the slots in use
  std::array<const Value*, kMaxSlots> slots_{};  // never null
  std::array<OptValue, kMaxSlots> numbers_;      // the slots after the names: constants and steps' numbers
  std::array<OptValue*, kMaxNames> targets_{};
  Value no_number_;  // what a name reads as while it needs the general lookup: no number
};

[[gnu::always_inline]] inline bool NumberSteps::put(const NumberStep& step, double d, std::size_t& done) {
  if (!step.store) {
    numbers_[step.to].replace_number(d);
    return true;
  }
  OptValue* target = targets_[step.to];
  if (std::isnan(d) || !target) [[unlikely]]
    return false;
  // A target that held a shared payload releases it out of line, so that the number need not outlive a call.
  if (target->holds_shared()) [[unlikely]]
    set_released(*target, d);
  else
    target->set_unshared_number(d);
  ++done;
  return true;
}

[[gnu::always_inline]] inline std::size_t NumberSteps::run() {
  std::size_t done = 0;
  const NumberStep* const end = steps_.data() + steps_.size();
  for (const NumberStep* s = steps_.data(); s != end; ++s) {
    double x, y;
    switch (s->code) {
      case NumberStep::Code::Add:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Add, x, y, false), done))
          return done;
        continue;
      case NumberStep::Code::Sub:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Sub, x, y, false), done))
          return done;
        continue;
      case NumberStep::Code::Mul:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Mul, x, y, false), done))
          return done;
        continue;
      case NumberStep::Code::Div:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Div, x, y, false), done))
          return done;
        continue;
      case NumberStep::Code::IntegerDiv:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Div, x, y, true), done))
          return done;
        continue;
      case NumberStep::Code::Mod:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, arithmetic_result(BinaryOp::Mod, x, y, false), done))
          return done;
        continue;
      case NumberStep::Code::ModByConstant:
        if (!read(s->a, x) || !read(s->b, y) || !put(*s, remainder_by_constant(*s, x, y), done)) return done;
        continue;
      case NumberStep::Code::Negate:
        if (!read(s->a, x) || !put(*s, -x, done)) return done;
        continue;
      case NumberStep::Code::Copy:
        if (!read(s->a, x) || !put(*s, x, done)) return done;
        continue;
      case NumberStep::Code::ArrayGet: {
        if (!*s->slot_taken) return done;
        const ArrayStorage* array = plain_array(*slots_[s->a]);
        std::size_t at;
        if (!array || !read(s->b, x) || !element_position(x, array->items.size(), at)) return done;
        const Value& element = array->items[at];
        if (!element.is_number() || !put(*s, element.as_number(), done)) return done;
        continue;
      }
      case NumberStep::Code::ArraySize: {
        const Value& held = *slots_[s->a];
        if (!*s->slot_taken || !held.is(ValueKind::Array)) return done;
        if (!put(*s, static_cast<double>(array_visible_range(held.array()).second), done)) return done;
        continue;
      }
      case NumberStep::Code::ArraySet: {
        if (!*s->slot_taken) return done;
        ArrayStorage* array = plain_array(*slots_[s->a]);
        std::size_t at;
        if (!array || !read(s->b, x) || !read(s->c, y) || std::isnan(y) ||
            !element_position(x, array->items.size(), at))
          return done;
        array->items.mutate()[at] = Value::number(y);
        ++done;
        continue;
      }
      default:
        __builtin_unreachable();
    }
  }
  return done;
}

}  // namespace duru
