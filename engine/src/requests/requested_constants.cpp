// Constant arguments of requested evaluation.
#include "requests/requested_constants.hpp"

#include <bit>
#include <cmath>

#include "support/saturating_cast.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Reads every entry that is not na with `read` (a coercion giving an optional T, or an error) and requires
// them all equal; nothing when an entry has no reading, two readings differ, or every entry is na.
template <class T, class Read>
Result<std::optional<T>> constant_of(Engine& engine, const Expression& argument, const RequestedSeries& context,
                                     const RequestedScope& scope, unsigned depth, Read read) {
  DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, argument, context, scope, depth));
  std::optional<T> found;
  // An argument without a requested form gives nothing, the same answer as one that varies.
  if (!column) return found;
  for (const Value& entry : *column) {
    // Leading na entries, as from a history offset, do not spoil a constant: na, 14, 14 reads as
    // 14, while 14, 15 reads as nothing.
    if (entry.is_na()) continue;
    DURU_TRY_ASSIGN(std::optional<T> value, read(entry));
    // Stops at the first entry that has no reading or differs from the one found, so a coercion
    // error further on is not met.
    if (!value || (found && !(*found == *value))) return std::optional<T>();
    found = value;
  }
  // Still empty when each entry was na or there are no bars.
  return found;
}

}  // namespace

Result<std::optional<bool>> requested_constant_bool(Engine& engine, const Expression& argument,
                                                    const RequestedSeries& context, const RequestedScope& scope,
                                                    unsigned depth) {
  return constant_of<bool>(engine, argument, context, scope, depth, [](const Value& v) -> Result<std::optional<bool>> {
    DURU_TRY_ASSIGN(bool b, to_bool(v));
    return std::optional<bool>(b);
  });
}

Result<std::optional<std::uint64_t>> requested_constant_integer(Engine& engine, const Expression& argument,
                                                                const RequestedSeries& context,
                                                                const RequestedScope& scope, unsigned depth) {
  return constant_of<std::uint64_t>(
      engine, argument, context, scope, depth, [](const Value& v) -> Result<std::optional<std::uint64_t>> {
        DURU_TRY_ASSIGN(double d, to_number(v));
        // The entry is compared with its nearest whole number: 2.9999999999999996 is within the
        // tolerance and reads as 3, while 14.5 rounds to 15, is 0.5 away and gives nothing.
        // Entries are compared with each other after this rounding, so 3 and 2.9999999999999996
        // agree.
        const double whole = std::round(d);
        if (!std::isfinite(d) || whole < 0 || std::fabs(d - whole) > 1e-12) return std::optional<std::uint64_t>();
        // Saturates because converting a double beyond the range of the integer type is undefined
        // in C++.
        return std::optional<std::uint64_t>(saturating_to_u64(whole));
      });
}

Result<std::optional<double>> requested_constant_number(Engine& engine, const Expression& argument,
                                                        const RequestedSeries& context, const RequestedScope& scope,
                                                        unsigned depth) {
  // The bit pattern goes through `constant_of` in place of the double, so its equality test
  // compares bits. 0.0 and -0.0, equal as doubles, count as two different values here.
  DURU_TRY_ASSIGN(std::optional<std::uint64_t> bits,
                  (constant_of<std::uint64_t>(engine, argument, context, scope, depth,
                                              [](const Value& v) -> Result<std::optional<std::uint64_t>> {
                                                DURU_TRY_ASSIGN(double d, to_number(v));
                                                // Infinity and NaN have no reading, so one such
                                                // entry leaves the argument without a constant.
                                                if (!std::isfinite(d)) return std::optional<std::uint64_t>();
                                                return std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(d));
                                              })));
  if (!bits) return std::optional<double>();
  // Casting the same bits back gives the exact double that was read, with no rounding.
  return std::optional<double>(std::bit_cast<double>(*bits));
}

}  // namespace duru
