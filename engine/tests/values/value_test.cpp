// The value model: coercions, the number grammar, equality, display options and value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/display_options.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"
#include "support/required_value.hpp"
#include "values/text_length.hpp"
#include "values/tolerant_compare.hpp"
#include "values/value_equality.hpp"
#include "values/value_text.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// Checks the script value model mostly through tables: a row pairs input values with the text or
// flag expected, and one loop runs the rows. outcome turns a Result into a single string, so
// successes and error messages share one expected column, and debug_text labels the rows of
// several tables in failure output. The storage tests look lower, at payload identity and at the
// bytes of a slot and its neighbours. Later tests cover tolerant comparison, text sizes in UTF-16
// units and the helpers that turn a missing value into an error. The tests share no mutable state,
// so their order does not matter.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Value color(std::uint32_t rgb, ColorOpacity opacity) {
  return Value::color(ColorValue{rgb, opacity});
}

// Flattens a Result into text: the error message behind "error: ", or the value. The branches must
// be if constexpr because the last one returns the value as a string, which would not compile for
// a double. A T other than bool and double therefore has to convert to std::string.
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return "error: " + r.error().to_string();
  if constexpr (std::is_same_v<T, bool>)
    return *r ? "true" : "false";
  else if constexpr (std::is_same_v<T, double>)
    return format_number(*r);
  else
    return *r;
}

TEST(ValueModelTest, KindsKeepTheirOrderAndStaySmall) {
  // Pins the size of a value; adding a member that makes it larger fails here first.
  EXPECT_EQ(sizeof(Value), 16u);
  // These four numbers fix the enumerator positions: a kind inserted before Na moves at least one
  // of them and breaks the test.
  EXPECT_EQ(static_cast<int>(ValueKind::Void), 0);
  EXPECT_EQ(static_cast<int>(ValueKind::String), 3);
  EXPECT_EQ(static_cast<int>(ValueKind::VisualHandle), 8);
  EXPECT_EQ(static_cast<int>(ValueKind::Na), 12);
  // Texts are shared, not copied, and released with their last value.
  Value a = Value::string("shared text");
  // Copying a text value shares its payload, so both report the same identity. Overwriting a then
  // drops one reference, and b must still read the text.
  Value b = a;
  EXPECT_EQ(a.payload_identity(), b.payload_identity());
  a = Value::number(1);
  EXPECT_EQ(b.as_text(), "shared text");
  // An empty OptValue and one holding a void value are different states, although Void is kind 0:
  // the first has no value, the second has one that is void.
  OptValue empty;
  EXPECT_FALSE(empty.has_value());
  OptValue v = Value();
  EXPECT_TRUE(v.has_value());
  EXPECT_TRUE(v->is_void());
}

// The in-place setters of a slot write the value's kind with its second word in one store: the slot must then
// hold what a fresh value holds, with nothing left of the colour (its aux word) or text it held before, and
// the slots beside it untouched.
TEST(ValueModelTest, SlotSettersWriteTheWholeValueAndNothingBeside) {
  // One setter with the value it must leave behind. The lambdas in the table capture nothing,
  // which is what lets them convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*set)(OptValue&);
    Value expected;
    bool releases;  // may be given a slot holding a shared payload
  };
  // The number written by set_unshared_number is -0.0 so that a lost sign bit can be noticed by
  // the signbit check below.
  const Case cases[] = {
      {"set_number", [](OptValue& o) { o.set_number(2.5); }, Value::number(2.5), true},
      {"set_unshared_number", [](OptValue& o) { o.set_unshared_number(-0.0); }, Value::number(-0.0), false},
      {"set_bool", [](OptValue& o) { o.set_bool(true); }, Value::boolean(true), true},
      {"set_unshared_bool", [](OptValue& o) { o.set_unshared_bool(false); }, Value::boolean(false), false},
      {"set_na", [](OptValue& o) { o.set_na(); }, Value::na(), true},
      {"set_unshared_na", [](OptValue& o) { o.set_unshared_na(); }, Value::na(), false},
  };
  // The neighbours are colours because a colour also uses the aux word, so a write that runs over
  // either edge of the middle slot can show up in a field compared below.
  const ColorValue beside{0x123456, ColorOpacity::requested(37.5)};
  const Value text = Value::string("held before");
  for (const Case& c : cases) {
    // What the slot holds before the call: nothing, a colour, a number and, for setters that
    // release, a shared text. The unshared setters are not given the text, since they are not
    // expected to drop a reference.
    std::vector<OptValue> priors;
    priors.emplace_back();
    priors.emplace_back(Value::color(ColorValue{0xABCDEF, ColorOpacity::hex_byte(7)}));
    priors.emplace_back(Value::number(1.0));
    if (c.releases) priors.emplace_back(text);
    for (const OptValue& prior : priors) {
      // The array is built anew for each prior, so one setter call cannot affect the next.
      OptValue slots[3] = {Value::color(beside), prior, Value::color(beside)};
      c.set(slots[1]);
      ASSERT_TRUE(slots[1].has_value()) << c.name;
      EXPECT_EQ(slots[1]->kind(), c.expected.kind()) << c.name;
      // This also has to hold for na, so the raw payload of na cannot be a NaN, which would not
      // equal itself. The NaN that na becomes as a number comes from to_number instead.
      EXPECT_EQ(slots[1]->as_number(), c.expected.as_number()) << c.name;  // the payload's bits, also for bools
      // -0.0 == 0.0 is true, so the comparison above cannot see a wrong sign.
      EXPECT_EQ(std::signbit(slots[1]->as_number()), std::signbit(c.expected.as_number())) << c.name;
      EXPECT_TRUE(*values_equal(*slots[1], c.expected)) << c.name;
      // The aux word is zero, as in a fresh value, whatever the slot held before.
      std::uint32_t aux = 1;
      // Reads bytes 12 to 15 of the slot directly, which ties the test to the layout: the value
      // starts at the beginning of OptValue and its aux word is the last four of the 16 bytes.
      // Moving either means changing this offset. The variable starts at 1 so that the zero must
      // come from the slot.
      std::memcpy(&aux, reinterpret_cast<const unsigned char*>(&slots[1]) + 12, sizeof aux);
      EXPECT_EQ(aux, 0u) << c.name;
      // Checks both neighbours field by field: a kind overwritten on either side stops the test
      // before color() is read.
      for (int i : {0, 2}) {
        ASSERT_TRUE(slots[i]->is(ValueKind::Color)) << c.name;
        EXPECT_EQ(slots[i]->color().rgb, beside.rgb) << c.name;
        EXPECT_EQ(slots[i]->color().opacity.kind, beside.opacity.kind) << c.name;
        EXPECT_EQ(slots[i]->color().opacity.transparency, beside.opacity.transparency) << c.name;
      }
    }
  }
  // The local text and the copies in the priors shared one payload; reading it here shows that it
  // outlived the overwritten slots.
  EXPECT_EQ(text.as_text(), "held before");  // the releasing setters let go of their own reference only
}

// Runs to_bool and to_number over the same values, since the two can disagree: the text "false" is
// true as a bool, because it is not empty, and an error as a number, because it does not parse.
TEST(ValueModelTest, CoercionTables) {
  struct Case {
    Value value;
    const char* as_bool;
    const char* as_number;
  };
  auto arr = make_array_value({});
  auto map = make_map_value("string", "float");
  auto obj = new_object_value("Point", Rc<FieldTable>::make());
  // Zero of either sign, NaN, the empty text and na are false. A missing value converts without
  // error, to false and NaN, while void and the compound kinds are refused with a message that
  // names the kind.
  const Case cases[] = {
      {Value::number(2.5), "true", "2.5"},
      {Value::number(-0.0), "false", "-0.0"},
      {Value::number(kNaN), "false", "NaN"},
      {Value::number(kInf), "true", "inf"},
      {Value::boolean(true), "true", "1.0"},
      {Value::boolean(false), "false", "0.0"},
      {Value::string("0"), "true", "0.0"},
      {Value::string("false"), "true", "error: failed to coerce string to number: invalid float literal"},
      {Value::string(""), "false",
       "error: failed to coerce string to number: cannot parse float from empty string"},
      {Value::na(), "false", "NaN"},
      {Value(), "error: cannot use void as a bool", "error: cannot use void as a number"},
      {Value::tuple({}), "error: cannot coerce tuple to bool", "error: cannot coerce tuple to number"},
      {arr, "error: cannot coerce array to bool", "error: cannot coerce array to number"},
      {map, "error: cannot coerce map to bool", "error: cannot coerce map to number"},
      {obj, "error: cannot coerce object to bool", "error: cannot coerce object to number"},
      {Value::visual_handle("box:1"), "error: cannot coerce visual handle to bool",
       "error: cannot coerce visual handle to number"},
      {Value::display_options(1), "error: cannot coerce display options to bool",
       "error: cannot coerce display options to number"},
      {color(0xFF0000, ColorOpacity::hex_byte(255)), "error: cannot coerce color to bool",
       "error: cannot coerce color to number"},
      {Value::direction(TradeDirection::Long), "error: cannot coerce trade direction to bool",
       "error: cannot coerce trade direction to number"},
  };
  for (const Case& c : cases) {
    // debug_text is used for the label because it has a text for kinds that value_to_string
    // refuses, such as void.
    SCOPED_TRACE(debug_text(c.value));
    EXPECT_EQ(outcome(to_bool(c.value)), c.as_bool);
    EXPECT_EQ(outcome(to_number(c.value)), c.as_number);
  }
}

// The whole text must match the grammar, so surrounding spaces, digit separators and hex prefixes
// are errors. Digits are needed on one side of the point only: "5." and ".5" pass, "." does not.
// The words for infinity and NaN may be in any case tried here and carry a sign. Out of range is
// not an error: 1e400 becomes inf and 1e-400 becomes 0.
TEST(ValueModelTest, NumberGrammarOfTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"1e3", "1000.0"},
      {"-inf", "-inf"},
      {"Infinity", "inf"},
      {"+INF", "inf"},
      {"NaN", "NaN"},
      {"-nan", "NaN"},
      {"5.", "5.0"},
      {".5", "0.5"},
      {"-0.25e-1", "-0.025"},
      {"1E+2", "100.0"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"0.1", "0.1"},
      {"007", "7.0"},
      {"", "error: cannot parse float from empty string"},
      {"+", "error: invalid float literal"},
      {"-", "error: invalid float literal"},
      {".", "error: invalid float literal"},
      {" 1", "error: invalid float literal"},
      {"1 ", "error: invalid float literal"},
      {"1,000", "error: invalid float literal"},
      {"0x10", "error: invalid float literal"},
      {"1e", "error: invalid float literal"},
      {"1e+", "error: invalid float literal"},
      {"infinit", "error: invalid float literal"},
      {"++1", "error: invalid float literal"},
      {"1_000", "error: invalid float literal"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The messages here lack the "failed to coerce string to number: " seen in the coercion table;
    // to_number's result carries that prefix, parse_number_text's does not.
    EXPECT_EQ(outcome(parse_number_text(text)), expected);
  }
}

TEST(ValueModelTest, VoidIsRefusedAlsoInsideNestedTuples) {
  EXPECT_EQ(ensure_not_void(Value()).error().to_string(), "cannot use void as a value");
  // The void sits three tuples deep, so a check of the outer tuple's direct elements would miss
  // it.
  Value nested = Value::tuple({Value::number(1), Value::tuple({Value::tuple({Value()})})});
  EXPECT_EQ(ensure_not_void(nested).error().to_string(), "cannot use void as a value");
  // na and an empty tuple are ordinary values to this check; only void is refused.
  EXPECT_TRUE(ensure_not_void(Value::tuple({Value::na(), Value::tuple({})})).ok());
}

TEST(ValueModelTest, StructuralEquality) {
  Value arr = make_array_value({Value::number(1), Value::string("x")});
  Value same_contents = make_array_value({Value::number(1), Value::string("x")});
  Value other = make_array_value({Value::number(1)});
  Value map1 = make_map_value("string", "float");
  Value map2 = make_map_value("string", "float");
  // obj1 and obj2 hold the same field table, obj3 has its own. The tables are all empty, so the
  // expected inequality of obj1 and obj3 shows that objects with equal contents are still
  // different when their tables are.
  auto fields = Rc<FieldTable>::make();
  Value obj1 = new_object_value("T", fields);
  Value obj2 = new_object_value("T", fields);
  Value obj3 = new_object_value("T", Rc<FieldTable>::make());
  Value red_hex = color(0xFF0000, ColorOpacity::hex_byte(255));
  // The answer when two colours have the same rgb but opacities that cannot be compared with
  // certainty: values_equal returns an error instead of guessing true or false.
  const char* kQuant = "error: color equality across unverified transparency quantization is not supported";
  struct Case {
    Value a, b;
    const char* expected;
  };
  // Arrays compare by contents, but two empty maps made separately are unequal. Void does not
  // equal even void, whereas na equals na. For colours a different rgb settles the answer as false
  // whatever the opacities; with the same rgb, two different hex bytes are false, but two
  // different requested values, or a hex byte against a requested value, are the error. In the
  // last row that error wins although the second elements, 1 and 2, differ.
  const Case cases[] = {
      {Value(), Value(), "false"},
      {Value::na(), Value::na(), "true"},
      {Value::number(kNaN), Value::number(kNaN), "false"},
      {Value::number(0.1 + 0.2), Value::number(0.3), "false"},  // exact, no tolerance
      {Value::number(1), Value::boolean(true), "false"},
      {Value::string("a"), Value::string("a"), "true"},
      {Value::visual_handle("box:1"), Value::string("box:1"), "false"},
      {Value::tuple({Value::number(1), Value::na()}), Value::tuple({Value::number(1), Value::na()}), "true"},
      {Value::tuple({Value::number(1)}), Value::tuple({Value::number(1), Value::na()}), "false"},
      {arr, arr, "true"},
      {arr, same_contents, "true"},
      {arr, other, "false"},
      {map1, map1, "true"},
      {map1, map2, "false"},
      {obj1, obj2, "true"},
      {obj1, obj3, "false"},
      {Value::direction(TradeDirection::Long), Value::direction(TradeDirection::Short), "false"},
      {Value::display_options(3), Value::display_options(3), "true"},
      {red_hex, color(0xFF0000, ColorOpacity::hex_byte(255)), "true"},
      {red_hex, color(0xFF0000, ColorOpacity::hex_byte(128)), "false"},
      {red_hex, color(0x00FF00, ColorOpacity::requested(50)), "false"},
      {color(1, ColorOpacity::requested(50)), color(1, ColorOpacity::requested(50)), "true"},
      {color(1, ColorOpacity::requested(50)), color(1, ColorOpacity::requested(40)), kQuant},
      {color(1, ColorOpacity::hex_byte(128)), color(1, ColorOpacity::requested(50)), kQuant},
      {Value::tuple({color(1, ColorOpacity::hex_byte(1)), Value::number(1)}),
       Value::tuple({color(1, ColorOpacity::requested(50)), Value::number(2)}), kQuant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_text(c.a) + " vs " + debug_text(c.b));
    EXPECT_EQ(outcome(values_equal(c.a, c.b)), c.expected);
  }
}

TEST(ValueModelTest, DisplayOptionsByVersion) {
  // The masks are sums of single bits: 15 is 1+2+4+8, and at version 6 "all" grows to 63 by adding
  // 16 and 32. The name for bit 16 is therefore known at version 6 and gives no mask at version 5.
  EXPECT_EQ(display_option_mask("all", true, 5), 15);
  EXPECT_EQ(display_option_mask("all", true, 6), 63);
  EXPECT_EQ(display_option_mask("all", false, 0), 15);
  EXPECT_EQ(display_option_mask("duru_screener", true, 5), std::nullopt);
  EXPECT_EQ(display_option_mask("duru_screener", true, 6), 16);
  EXPECT_EQ(display_option_mask("data_window", false, 0), 8);
  EXPECT_EQ(display_option_mask("Pane", true, 6), std::nullopt);

  // The result has two layers: an empty optional means that neither operand is a display option
  // and the operator belongs to other code, while a filled one holds a value or an error. Hence
  // the double dereference.
  auto op = [](BinaryOp o, Value a, Value b) {
    auto r = display_options_op(o, a, b);
    if (!r) return std::string("not applicable");
    return r->ok() ? debug_text(**r) : "error: " + r->error().to_string();
  };
  // The masks behave as sets of bits: taking 1 out of 15 leaves 14, and joining 1 and 2 gives 3.
  Value all = Value::display_options(15), pane = Value::display_options(1);
  EXPECT_EQ(op(BinaryOp::Sub, all, pane), "DisplayOptions(14)");
  EXPECT_EQ(op(BinaryOp::Add, pane, Value::display_options(2)), "DisplayOptions(3)");
  EXPECT_EQ(op(BinaryOp::Eq, pane, pane), "Bool(true)");
  EXPECT_EQ(op(BinaryOp::Ne, pane, pane), "Bool(false)");
  EXPECT_EQ(op(BinaryOp::Mul, pane, pane),
            "error: only addition, subtraction, equality and inequality are supported for display options");
  // One display option is enough to make the operation apply, on either side: a number on the
  // right and na on the left give the same error, even for equality.
  EXPECT_EQ(op(BinaryOp::Add, pane, Value::number(1)),
            "error: display options cannot be combined with strings, numbers, booleans, or missing values");
  EXPECT_EQ(op(BinaryOp::Eq, Value::na(), pane),
            "error: display options cannot be combined with strings, numbers, booleans, or missing values");
  EXPECT_EQ(op(BinaryOp::Add, Value::number(1), Value::number(1)), "not applicable");
}

TEST(ValueModelTest, PlainTextOfValues) {
  // y is set before x, yet the expected text lists x first, so the output must not follow
  // insertion order.
  auto fields = Rc<FieldTable>::make();
  fields->set("y", Value::number(2));
  fields->set("x", Value::number(1));
  auto arr = make_array_value({Value::number(1), Value::na(), Value::number(2.5)});
  // Plain text writes numbers without an exponent or a trailing ".0", however large or small: 1e20
  // in full digits, 1e-7 as 0.0000001, and -0.0 loses its sign. A map inside a tuple makes the
  // whole conversion fail with the map's own message.
  const std::pair<Value, const char*> cases[] = {
      {Value::number(3), "3"},
      {Value::number(-2.5), "-2.5"},
      {Value::number(0.1 + 0.2), "0.30000000000000004"},
      {Value::number(1e20), "100000000000000000000"},
      {Value::number(1e-7), "0.0000001"},
      {Value::number(-0.0), "0"},
      {Value::number(kNaN), "NaN"},
      {Value::number(-kInf), "-inf"},
      {Value::na(), "na"},
      {Value::boolean(false), "false"},
      {Value::tuple({Value::number(1), Value::boolean(true)}), "[1, true]"},
      {make_array_value({}), "[]"},
      {arr, "[1, na, 2.5]"},
      {new_object_value("Point", fields), "Point{x: 1, y: 2}"},
      {Value::visual_handle("box:1"), "box:1"},
      {Value::direction(TradeDirection::Short), "short"},
      {Value(), "error: cannot use void as a string"},
      {make_map_value("a", "b"),
       "error: direct map string conversion is not supported; inspect keys and values"},
      {Value::tuple({make_map_value("a", "b")}),
       "error: direct map string conversion is not supported; inspect keys and values"},
      {Value::display_options(1),
       "error: display options are not strings; conversion requires independent platform support"},
      {color(0, ColorOpacity::hex_byte(255)),
       "error: color string conversion requires independent platform support"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(debug_text(value));
    EXPECT_EQ(outcome(value_to_string(value)), expected);
  }
  // This form has twelve decimals, also for whole numbers, and keeps two absences apart: NaN is
  // "na", an empty optional is "none".
  EXPECT_EQ(optional_number_text(2.0), "2.000000000000");
  EXPECT_EQ(optional_number_text(1.5), "1.500000000000");
  EXPECT_EQ(optional_number_text(kNaN), "na");
  EXPECT_EQ(optional_number_text(std::nullopt), "none");
}

TEST(ValueModelTest, DebugTexts) {
  // Debug text keeps the ".0" that plain text drops, and names the kind, so Number(3.0) cannot be
  // mistaken for a text or a bool.
  EXPECT_EQ(debug_text(Value::number(3)), "Number(3.0)");
  EXPECT_EQ(debug_text(Value::boolean(true)), "Bool(true)");
  EXPECT_EQ(debug_text(Value::na()), "Na");
  EXPECT_EQ(debug_text(Value()), "Void");
  // The quote inside the text comes out with a backslash before it, so the end of the string stays
  // visible.
  EXPECT_EQ(debug_text(Value::string("a\"b")), "String(\"a\\\"b\")");
  EXPECT_EQ(debug_text(Value::tuple({Value::number(1), Value::na()})), "Tuple([Number(1.0), Na])");
  EXPECT_EQ(debug_text(Value::display_options(63)), "DisplayOptions(63)");
  EXPECT_EQ(debug_text(Value::direction(TradeDirection::Long)), "Direction(Long)");
  EXPECT_EQ(debug_text(color(0xFF5252, ColorOpacity::hex_byte(255))),
            "Color(ColorValue { rgb: #FF5252, opacity: HexByte(255) })");
  EXPECT_EQ(
      debug_text(make_array_value({Value::number(1)})),
      "Array(ArrayValue { items: [Number(1.0)], historical: false, slice: None, has_slice_views: false })");
  auto fields = Rc<FieldTable>::make();
  fields->set("x", Value::number(1));
  EXPECT_EQ(debug_text(new_object_value("P", fields)),
            "Object { type_name: \"P\", fields: {\"x\": Number(1.0)} }");
}

TEST(ValueModelTest, FillReplacesEveryElement) {
  std::vector<Value> items(3, Value::number(0));
  fill_values(items.data(), items.size(), Value::string("z"));
  for (const Value& v : items) EXPECT_EQ(v.as_text(), "z");
  // The filled elements share one payload: the text is referenced by each slot, not copied into
  // it.
  EXPECT_EQ(items[0].payload_identity(), items[2].payload_identity());
  // A count of zero must write nothing, so the first element is still the text from the fill
  // before.
  fill_values(items.data(), 0, Value::number(1));
  EXPECT_TRUE(items[0].is_string());
}

TEST(TolerantCompareTest, OrderingsAndEquality) {
  struct Case {
    BinaryOp op;
    double a, b;
    bool expected;
  };
  // A gap of 1e-11 counts as equal and one of 1e-9 does not; 5e-11 against 0 is still equal, so
  // the limit is not relative to the operands. Infinity against itself needs care, since inf - inf
  // is NaN and a test of the difference alone would fail Ge. Comparisons with NaN are false for
  // the operators tried.
  const Case cases[] = {
      {BinaryOp::Ge, 1, 1 + 1e-11, true},  {BinaryOp::Gt, 1 + 1e-11, 1, false},
      {BinaryOp::Lt, 1, 1 + 1e-11, false}, {BinaryOp::Le, 1, 1 + 1e-11, true},
      {BinaryOp::Lt, 1, 1 + 1e-9, true},   {BinaryOp::Gt, 0.00000000005, 0, false},
      {BinaryOp::Ge, kInf, kInf, true},    {BinaryOp::Gt, kInf, 1e308, true},
      {BinaryOp::Lt, kNaN, 1, false},      {BinaryOp::Ge, kNaN, kNaN, false},
      {BinaryOp::Le, 1, kNaN, false},      {BinaryOp::Gt, 2, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compare_with_tolerance(c.op, c.a, c.b), c.expected) << c.a << " " << c.b;

  // values_equal, which is exact, answers false for this same pair.
  EXPECT_TRUE(*values_equal_with_tolerance(Value::number(0.1 + 0.2), Value::number(0.3)));
  EXPECT_TRUE(*values_equal_with_tolerance(Value::number(1), Value::number(1 + 1e-11)));
  EXPECT_FALSE(*values_equal_with_tolerance(Value::number(kNaN), Value::number(kNaN)));
  EXPECT_TRUE(*values_equal_with_tolerance(Value::number(kInf), Value::number(kInf)));
  EXPECT_FALSE(*values_equal_with_tolerance(Value::number(1), Value::string("1")));
  // The Result is tested here without a dereference, unlike the lines above: the check is that the
  // comparison fails with an error, not that it answers false.
  EXPECT_FALSE(
      values_equal_with_tolerance(color(1, ColorOpacity::hex_byte(1)), color(1, ColorOpacity::requested(5))));
}

TEST(TextLengthTest, CountsUtf16Units) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);          // U+00E9
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);      // U+20AC
  // Code points above U+FFFF take a surrogate pair in UTF-16, hence two units for one character of
  // four bytes.
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);  // U+1F600
  EXPECT_TRUE(check_string_length(std::string(4096, 'a'), 4096).ok());
  // Every byte is measured, also in text that is short in bytes but long in units.
  EXPECT_EQ(check_string_length(std::string(2100, '\xF0'), 4096).error().to_string(),
            "String is too long 4200, max allowed length is 4096.");
}

// char_index_value takes a byte offset and answers in UTF-16 units: offset 5 is past one byte for
// a and four for the emoji, which is 1 + 2 = 3 units.
TEST(TextLengthTest, PositionsAndRepeatSizes) {
  // a, U+1F600, b: the byte after the emoji is position 3.
  EXPECT_EQ(char_index_value("a\xF0\x9F\x98\x80" "b", 5), 3u);
  EXPECT_EQ(char_index_value("abc", 0), 0u);
  // The separator goes between repeats, so three repeats need two of them: 6 + 2 * 2 = 10.
  EXPECT_EQ(repeat_output_size(", ", 3, 6), std::optional<std::uint64_t>(10));
  // With no repeats the count of separators must stay at zero; an unsigned 0 - 1 would wrap to a
  // huge number.
  EXPECT_EQ(repeat_output_size(", ", 0, 6), std::optional<std::uint64_t>(6));
  EXPECT_EQ(repeat_output_size("", UINT64_MAX, 7), std::optional<std::uint64_t>(7));
  // The product overflows: the count less one is 2^63, and times two bytes that is 2^64, one more
  // than fits.
  EXPECT_EQ(repeat_output_size("ab", UINT64_MAX / 2 + 2, 0), std::nullopt);
  // Here the product is just 1 and the final addition to UINT64_MAX overflows, so both steps need
  // their own check.
  EXPECT_EQ(repeat_output_size("a", 2, UINT64_MAX), std::nullopt);
}

TEST(RequiredValueTest, MissingValuesBecomeErrors) {
  int x = 3;
  // The success value is a reference wrapper around x, hence get(); x has to outlive the result.
  EXPECT_EQ(ok_or_message(&x, "missing").value().get(), 3);
  // The type is spelled out because it cannot be deduced from nullptr.
  EXPECT_EQ(ok_or_message<int>(nullptr, "missing x").error().to_string(), "missing x");
  EXPECT_EQ(*some_or_message(std::optional<int>(4), "none"), 4);
  EXPECT_EQ(some_or_message(std::optional<int>(), "no value").error().to_string(), "no value");
}

}  // namespace
}  // namespace duru
