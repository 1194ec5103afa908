// The symbol's tick and contract step as the emulator reads them, with the fallback each rule applies.
#pragma once

#include <optional>

namespace duru {

// The numeric values of syminfo.mintick and syminfo.mincontract, taken once from the constant table (absent
// when a constant is missing or is no number), so that no fill looks a constant up by name.
struct SymbolSteps {
  std::optional<double> mintick;
  std::optional<double> mincontract;

  // The tick of order prices and fills: mintick when positive and finite, else 0.01.
  double order_tick() const;
  // The tick of exit profit, loss and trailing distances: mintick whatever number it is, else 1.0.
  double exit_level_tick() const;
  // The tick of the limit-fill assumption: mintick whatever number it is, else 0.01.
  double limit_shift_tick() const;
  // The contract step of quantity rounding: mincontract when positive and finite, else 1.
  double contract_step() const;
  // The lot of whole-lot claim arithmetic: mincontract when positive, finite and normal, else none.
  std::optional<double> lot_step() const;
};

}  // namespace duru
