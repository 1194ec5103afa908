// Running the number steps of a compiled loop body.
#include "interpreter/number_steps.hpp"

namespace duru {

void NumberSteps::clear(std::size_t names) {
  steps_.clear();
  statements_ = 0;
  used_ = names;
  // read() follows these pointers without a null test, so an unbound slot has to point at a value.
  slots_.fill(&no_number_);
  targets_.fill(nullptr);
}

std::uint8_t NumberSteps::constant(double d) {
  const std::uint8_t slot = temporary();
  if (slot != kNoSlot) numbers_[slot].set_unshared_number(d);
  return slot;
}

std::uint8_t NumberSteps::temporary() {
  // Slots stop at 127, so a valid slot never equals kNoSlot (255).
  if (used_ >= kMaxSlots || used_ >= kNoSlot) return kNoSlot;
  const auto slot = static_cast<std::uint8_t>(used_++);
  numbers_[slot].set_unshared_number(0);
  slots_[slot] = &*numbers_[slot];
  return slot;
}

}  // namespace duru
