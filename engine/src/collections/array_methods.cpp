// The array method dispatcher and the element methods.
#include "collections/array_methods.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "collections/array_access.hpp"
#include "collections/array_method_call.hpp"
#include "collections/array_sort.hpp"
#include "collections/array_statistics.hpp"
#include "support/huge_pages.hpp"
#include "support/number_text.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/value_equality.hpp"

namespace duru {

namespace {

using M = ArrayMethod;

// The largest element count concat may leave behind; exactly 100000 is still accepted.
constexpr std::size_t kConcatLimit = 100000;

// Tests a normalised index against a half-open range. Callers pass the element count for an
// existing element, or the count plus one where the end is also a valid place; none and
// still-negative indexes fail.
bool in_range(std::optional<std::int64_t> i, std::size_t end) {
  return i && *i >= 0 && static_cast<std::uint64_t>(*i) < end;
}


// The number texts of array.join: positional between 0.001 and 1e7 (and for zero), else a shortest mantissa
// with an upper-case exponent ("1.0E7", "1.2E-4").
void append_join_number(std::string& out, double d) {
  // NaN and the infinities are answered first because their to_chars text has no exponent mark for
  // the code below to split at.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "inf" : "-inf";
    return;
  }
  double magnitude = std::fabs(d);
  if (magnitude == 0 || (magnitude >= 0.001 && magnitude < 1e7)) {
    append_shortest_decimal(out, d);
    return;
  }
  // The shortest scientific form of a double takes at most 24 characters, so the buffer is large
  // enough.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  out += mantissa;
  // A mantissa of one digit gets a fraction: 1e7 arrives as "1e+07" and leaves as "1.0E7", while
  // 12000000 arrives as "1.2e+07" and leaves as "1.2E7".
  if (mantissa.find('.') == std::string_view::npos) out += ".0";
  out += 'E';
  // Only a minus sign is kept, and leading zeros are dropped up to the last digit, so "e-04"
  // becomes "E-4".
  std::size_t p = e + 1;
  if (text[p] == '-') out += '-';
  if (text[p] == '-' || text[p] == '+') ++p;
  while (p + 1 < text.size() && text[p] == '0') ++p;
  out += text.substr(p);
}

Result<Value> join(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(std::optional<Value> separator, c.optional("separator", 0));
  // An absent separator joins with nothing between the elements, but one that is given must be a
  // string.
  if (separator && !separator->is_string()) return EngineError("array.join() separator must be a string");
  std::string_view sep = separator ? separator->as_text() : std::string_view();
  std::string out;
  bool first = true;
  for (const Value& v : array_elements_ref(c.array.array())) {
    if (!first) out += sep;
    first = false;
    // A numeric NaN and na both come out as "NaN". An element of another kind fails the whole
    // call, and the text built so far is dropped.
    if (v.is_number())
      append_join_number(out, v.as_number());
    else if (v.is_string())
      out += v.as_text();
    else if (v.is_na())
      out += "NaN";
    else
      return EngineError("array.join() requires numeric or string elements");
  }
  return Value::string(out);
}

// The value and both bounds are evaluated in signature order, and the bounds are checked before
// the first write, so a failed call to fill leaves the elements as its arguments left them.
Result<Value> fill(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(Value value, c.required("value", 0));
  std::optional<double> from, to;
  DURU_TRY_ASSIGN(std::optional<Value> from_value, c.optional("index_from", 1));
  if (from_value) {
    DURU_TRY_ASSIGN(from, to_number(*from_value));
  }
  DURU_TRY_ASSIGN(std::optional<Value> to_value, c.optional("index_to", 2));
  if (to_value) {
    DURU_TRY_ASSIGN(to, to_number(*to_value));
  }
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(c.array.array()));
  std::vector<Value>& items = view.items();
  const auto n = static_cast<double>(items.size());
  auto bound = [&](std::optional<double> d, double fallback) -> Result<double> {
    if (!d) return fallback;
    // The limits apply before truncation and negatives do not count from the end, unlike in
    // normalize_array_index. With 5 elements, 2.9 becomes 2 and 5 is accepted as an end, while 5.5
    // and -0.5 fail.
    if (!std::isfinite(*d) || *d < 0 || *d > n) return EngineError("array.fill() range is outside the array bounds");
    return std::trunc(*d);
  };
  DURU_TRY_ASSIGN(double begin, bound(from, 0));
  DURU_TRY_ASSIGN(double end, bound(to, n));
  if (begin > end) return EngineError("array.fill() index_from must not exceed index_to");
  // The end is exclusive, so equal bounds write nothing, which is also how an empty array passes
  // with its default bounds.
  for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) items[i] = value;
  return Value::na();
}

Result<Value> concat(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(Value other, c.required("id2", 0));
  if (!other.is(ValueKind::Array)) return EngineError("array.concat() requires an array id2");
  // Copied first, so a.concat(a) doubles a.
  std::span<const Value> source = array_elements_ref(other.array());
  std::vector<Value> added(source.begin(), source.end());
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(c.array.array()));
  std::vector<Value>& items = view.items();
  // Checked before the insertion, so an oversized result leaves the receiving array as it was:
  // 60000 plus 40000 elements pass, one more fails.
  if (items.size() + added.size() > kConcatLimit)
    return EngineError("array.concat() array is too large; maximum size is 100000");
  // Moving is fine here because added is a private copy; the elements of id2 are not touched.
  items.insert(items.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  // The result is the call's own array value, where the other changing methods in this file give
  // na or the removed element.
  return c.array;
}

Result<Value> search(const ArrayMethodCall& c, ArrayMethod m) {
  DURU_TRY_ASSIGN(Value value, c.required("value", 0));
  // The span is taken after the value is evaluated, since that expression may itself change the
  // array.
  std::span<const Value> items = array_elements_ref(c.array.array());
  const std::size_t n = items.size();
  for (std::size_t step = 0; step < n; ++step) {
    // Lastindexof walks from the end, so with 4 elements step 0 looks at position 3. The position
    // reported still counts from the front.
    std::size_t i = m == M::Lastindexof ? n - 1 - step : step;
    // A comparison that fails ends the search with its error, even if a later element would match.
    DURU_TRY_ASSIGN(bool equal, values_equal(items[i], value));
    if (!equal) continue;
    if (m == M::Includes) return Value::boolean(true);
    return Value::number(static_cast<double>(i));
  }
  if (m == M::Includes) return Value::boolean(false);
  return Value::number(-1);
}

Result<Value> element_method(const ArrayMethodCall& c, ArrayMethod m) {
  ArrayStorage& array = c.array.array();
  switch (m) {
    case M::Size:
      return Value::number(static_cast<double>(array_visible_range(array).second));
    // The index is evaluated before the elements are looked at, so its bounds are those of the
    // array after any change the expression made. An index outside them gives na, not an error.
    case M::Get: {
      DURU_TRY_ASSIGN(Value index, c.required("index", 0));
      DURU_TRY_ASSIGN(double d, to_number(index));
      std::span<const Value> items = array_elements_ref(array);
      std::optional<std::int64_t> i = normalize_array_index(d, items.size());
      if (!in_range(i, items.size())) return Value::na();
      return items[static_cast<std::size_t>(*i)];
    }
    case M::Set:
    case M::Insert: {
      // Both arguments are evaluated before the write view is taken, because they can change this
      // same array. In a.set(-1, a.pop()) on 3 elements the pop runs first, and -1 is then counted
      // against the 2 left, giving position 1.
      DURU_TRY_ASSIGN(Value index, c.required("index", 0));
      DURU_TRY_ASSIGN(double d, to_number(index));
      DURU_TRY_ASSIGN(Value value, c.required("value", 1));
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      std::vector<Value>& items = view.items();
      std::optional<std::int64_t> i = normalize_array_index(d, items.size());
      // An index out of range or NaN is ignored, though the value has been evaluated by then.
      // Insert also accepts the position just past the end: with 5 elements, 5 appends, while -1
      // becomes 4 and inserts before the last one.
      if (m == M::Set) {
        if (in_range(i, items.size())) items[static_cast<std::size_t>(*i)] = std::move(value);
      } else if (in_range(i, items.size() + 1)) {
        items.insert(items.begin() + *i, std::move(value));
      }
      return Value::na();
    }
    case M::Remove: {
      DURU_TRY_ASSIGN(Value index, c.required("index", 0));
      DURU_TRY_ASSIGN(double d, to_number(index));
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      std::vector<Value>& items = view.items();
      std::optional<std::int64_t> i = normalize_array_index(d, items.size());
      if (!in_range(i, items.size())) return Value::na();
      // The element is moved out before erase, which shifts the later ones down over its place.
      Value removed = std::move(items[static_cast<std::size_t>(*i)]);
      items.erase(items.begin() + *i);
      return removed;
    }
    case M::Push:
    case M::Unshift: {
      DURU_TRY_ASSIGN(Value value, c.required("value", 0));
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      std::vector<Value>& items = view.items();
      if (m == M::Push) {
        // Past a megabyte the list doubles into storage advised onto huge pages; small lists grow as usual, so
        // many one-element arrays do not each hold room for sixteen.
        if (items.size() * sizeof(Value) >= (std::size_t{1} << 20)) make_room_on_huge_pages(items);
        items.push_back(std::move(value));
      } else {
        // Inserting at the front shifts every element, so the cost grows with the array, unlike a
        // push.
        items.insert(items.begin(), std::move(value));
      }
      return Value::na();
    }
    case M::Pop:
    case M::Shift: {
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      std::vector<Value>& items = view.items();
      // Taking from an empty array gives na, while first and last on an empty array fail.
      if (items.empty()) return Value::na();
      Value removed;
      if (m == M::Pop) {
        removed = std::move(items.back());
        items.pop_back();
      } else {
        removed = std::move(items.front());
        items.erase(items.begin());
      }
      return removed;
    }
    case M::First:
    case M::Last: {
      std::span<const Value> items = array_elements_ref(array);
      if (items.empty()) return c.error("requires a non-empty array");
      return m == M::First ? items.front() : items.back();
    }
    case M::Clear: {
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      view.items().clear();
      return Value::na();
    }
    case M::Reverse: {
      DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
      std::reverse(view.items().begin(), view.items().end());
      return Value::na();
    }
    case M::Fill:
      return fill(c);
    case M::Slice: {
      // Each bound is evaluated and converted before the next is reached, so a bad index_from
      // fails without index_to being evaluated.
      DURU_TRY_ASSIGN(Value from, c.required("index_from", 0));
      DURU_TRY_ASSIGN(double begin, to_number(from));
      DURU_TRY_ASSIGN(Value to, c.required("index_to", 1));
      DURU_TRY_ASSIGN(double end, to_number(to));
      return make_array_slice(c.array, begin, end);
    }
    case M::Concat:
      return concat(c);
    case M::Copy: {
      // Only the visible elements are copied, into a list of their own.
      std::span<const Value> items = array_elements_ref(array);
      return make_array_value(std::vector<Value>(items.begin(), items.end()));
    }
    case M::Join:
      return join(c);
    case M::Indexof:
    case M::Lastindexof:
    case M::Includes:
      return search(c, m);
    // Sorting, search and statistics methods are sent elsewhere by array_method and do not arrive
    // here. A new method with no case in either switch ends in the error below.
    default:
      break;
  }
  return EngineError("unsupported array method call: " + std::string(c.method));
}

}  // namespace

std::optional<std::int64_t> normalize_array_index(double index, std::size_t count) {
  if (std::isnan(index)) return std::nullopt;
  // Saturation keeps a huge index such as 1e300 within the integer range, and adding a count to a
  // negative number cannot overflow. With 3 elements, -1 gives 2, -0.5 gives 0 and -5 gives -2, so
  // callers must still check the range.
  std::int64_t i = saturating_to_i64(index);
  if (i < 0) i += static_cast<std::int64_t>(count);
  return i;
}

Result<Value> array_method(Engine& engine, const Value& array, std::string_view method,
                           std::span<const CallArg> args, bool args_hold_array) {
  std::optional<ArrayMethod> m = find_array_method(method);
  // The refusal comes before the call is built, so no argument has run and had effects by then.
  // The test of m comes first because an unknown name has no method to ask about.
  if (m && array_method_changes(*m) && array.array().historical) return EngineError(kHistoricalArrayMessage);
  if (!m) return EngineError("unsupported array method call: " + std::string(method));
  // The call only refers to the array and arguments, so both must outlive the method that runs on
  // it.
  const ArrayMethodCall call{engine, array, method, args, args_hold_array ? std::size_t{1} : std::size_t{0}};
  switch (*m) {
    case M::Sort:
    case M::SortIndices:
    case M::BinarySearch:
    case M::BinarySearchLeftmost:
    case M::BinarySearchRightmost:
      return array_sort_method(call, *m);
    case M::Sum:
    case M::Avg:
    case M::Min:
    case M::Max:
    case M::Median:
    case M::Mode:
    case M::Range:
    case M::Stdev:
    case M::Variance:
    case M::Covariance:
    case M::PercentileLinearInterpolation:
    case M::PercentileNearestRank:
    case M::Percentrank:
    case M::Abs:
    case M::Standardize:
      return array_statistic_method(call, *m);
    default:
      return element_method(call, *m);
  }
}

Result<Value> array_method_handler(Engine& engine, const BuiltinCall& call) {
  if (!call.receiver || !call.receiver->is(ValueKind::Array))
    return EngineError("array." + std::string(call.text) + "() requires an array receiver");
  // The receiver is copied: the method may replace the variable it was read from.
  Value array = *call.receiver;
  // The receiver is not among the arguments in this form, so false makes positional arguments
  // count from the first one.
  return array_method(engine, array, call.text, call.args, false);
}

}  // namespace duru
