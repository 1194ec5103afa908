// Arguments that must hold one value over all requested bars (a length, a multiplier, a flag). The argument
// is evaluated as a column; its entries that are not na must all coerce to the same value, and at least one
// must exist. Otherwise there is no constant (nothing), which makes the caller not handled; a coercion error
// is returned.
#pragma once

#include <cstdint>
#include <optional>

#include "requests/requested_evaluator.hpp"
#include "support/error.hpp"

namespace duru {

Result<std::optional<bool>> requested_constant_bool(Engine& engine, const Expression& argument,
                                                    const RequestedSeries& context, const RequestedScope& scope,
                                                    unsigned depth);

// A finite whole number (within 1e-12), not negative (negative zero counts as zero); 2^64 and above count as
// the largest unsigned 64-bit integer.
Result<std::optional<std::uint64_t>> requested_constant_integer(Engine& engine, const Expression& argument,
                                                                const RequestedSeries& context,
                                                                const RequestedScope& scope, unsigned depth);

// A finite number, every entry the same bit for bit.
Result<std::optional<double>> requested_constant_number(Engine& engine, const Expression& argument,
                                                        const RequestedSeries& context, const RequestedScope& scope,
                                                        unsigned depth);

}  // namespace duru
