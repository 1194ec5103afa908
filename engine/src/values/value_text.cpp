// Debug and plain texts of values.
#include "values/value_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"
#include "support/number_text.hpp"

namespace duru {

namespace {

// Turns values into text in two forms, each recursing through nested values. The debug form has a
// text for each kind and no error result, while the plain form refuses some kinds, and a refused
// value inside a tuple, array or object field makes the whole conversion fail. Both append to a
// string the caller owns, so text written before a refusal stays in it; value_to_string works on a
// local string and so hands out either the complete text or the error.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    // A quote or backslash gets a backslash before it, so a"b is written as "a\"b". A newline
    // becomes the two characters \n and skips the raw append below; other control characters, such
    // as a tab, pass through unchanged.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
}

// Declared ahead because the list printer and this function call each other.
void append_debug(std::string& out, const Value& v);

void append_debug_list(std::string& out, const Value* items, std::size_t n) {
  out.push_back('[');
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    append_debug(out, items[i]);
  }
  out.push_back(']');
}

void append_color_debug(std::string& out, const ColorValue& c) {
  // Room for the # sign, up to eight hex digits and the terminator, so even a full 32-bit rgb
  // fits. Short values are padded to six digits: 255 prints as #0000FF.
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c.rgb));
  out += "ColorValue { rgb: ";
  out += buf;
  out += ", opacity: ";
  if (c.opacity.kind == ColorOpacity::Kind::HexByte) {
    out += "HexByte(" + std::to_string(c.opacity.alpha) + ")";
  } else {
    out += "RequestedTransparency(";
    append_number(out, c.opacity.transparency);
    out += ")";
  }
  out += " }";
}

void append_debug(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Void:
      out += "Void";
      return;
    case ValueKind::Na:
      out += "Na";
      return;
    case ValueKind::Number:
      out += "Number(";
      append_number(out, v.as_number());
      out += ")";
      return;
    case ValueKind::Bool:
      out += v.as_bool() ? "Bool(true)" : "Bool(false)";
      return;
    case ValueKind::String:
    case ValueKind::VisualHandle:
      out += value_kind_name(v.kind());
      out += "(";
      append_quoted(out, v.as_text());
      out += ")";
      return;
    case ValueKind::Tuple:
      out += "Tuple(";
      append_debug_list(out, v.tuple_items().data(), v.tuple_items().size());
      out += ")";
      return;
    case ValueKind::Array: {
      const ArrayStorage& a = v.array();
      out += "Array(ArrayValue { items: ";
      // Prints the items held by this storage itself, not the visible range that the plain form
      // resolves; the start and length of a slice are printed separately below.
      append_debug_list(out, a.items.data(), a.items.size());
      out += a.historical ? ", historical: true" : ", historical: false";
      if (a.slice) {
        out += ", slice: Some(ArraySlice { start: " + std::to_string(a.slice->start) +
               ", len: " + std::to_string(a.slice->len) + " })";
      } else {
        out += ", slice: None";
      }
      out += a.has_slice_views ? ", has_slice_views: true })" : ", has_slice_views: false })";
      return;
    }
    case ValueKind::Map: {
      out += "Map(MapValue { data: {";
      bool first = true;
      for (const auto& [k, val] : v.map().pairs()) {
        if (!first) out += ", ";
        first = false;
        out += "(";
        append_debug(out, k);
        out += ", ";
        append_debug(out, val);
        out += ")";
      }
      out += "} })";
      return;
    }
    case ValueKind::Object: {
      const ObjectData& o = v.object();
      out += "Object { type_name: ";
      append_quoted(out, o.type_name);
      out += ", fields: {";
      // An object without a field table prints empty braces, the same as one whose table has no
      // entries.
      if (o.fields) {
        bool first = true;
        // Fields appear in their stored order here, whereas the plain form sorts them by name.
        for (const auto& [k, val] : o.fields->entries) {
          if (!first) out += ", ";
          first = false;
          append_quoted(out, k);
          out += ": ";
          append_debug(out, val);
        }
      }
      out += "} }";
      return;
    }
    case ValueKind::DisplayOptions:
      out += "DisplayOptions(" + std::to_string(v.display_bits()) + ")";
      return;
    case ValueKind::Color:
      out += "Color(";
      append_color_debug(out, v.color());
      out += ")";
      return;
    case ValueKind::Direction:
      out += "Direction(";
      out += debug_text(v.direction());
      out += ")";
      return;
  }
}

// Whole numbers print every integer digit; others their shortest round-trip digits, never with an exponent.
void append_plain_number(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // Negative zero also compares equal to 0.0, so it prints as "0" and not "-0".
  if (d == 0.0) {
    out += "0";
    return;
  }
  // Large enough that the conversion result needs no check: the largest double has 309 integer
  // digits, and the shortest fixed form of the tiniest fractions stays under 330 characters.
  char buf[400];
  std::to_chars_result res;
  // With precision 0 a whole number prints its exact value, so 1e23 gives 99999999999999991611392.
  // Without a precision the shortest digits that read back to the same double are used: 0.1 gives
  // 0.1, and 0.00001 stays in fixed form.
  if (d == std::trunc(d))
    res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
  else
    res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

Status append_list_text(std::string& out, const Value* items, std::size_t n) {
  out.push_back('[');
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    // A refused element ends the list at once, leaving the opening bracket and the earlier
    // elements in out.
    DURU_TRY(append_value_text(out, items[i]));
  }
  out.push_back(']');
  return {};
}

}  // namespace

std::string debug_text(const Value& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

const char* debug_text(TradeDirection direction) {
  return direction == TradeDirection::Long ? "Long" : "Short";
}

Status append_value_text(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Void:
      return EngineError("cannot use void as a string");
    case ValueKind::Number:
      append_plain_number(out, v.as_number());
      return {};
    case ValueKind::Bool:
      out += v.as_bool() ? "true" : "false";
      return {};
    case ValueKind::String:
    case ValueKind::VisualHandle:
      out += v.as_text();
      return {};
    case ValueKind::Tuple:
      return append_list_text(out, v.tuple_items().data(), v.tuple_items().size());
    case ValueKind::Array: {
      // A slice shows only its own run of the element storage: a start of 2 and a length of 3
      // print the elements at indexes 2, 3 and 4.
      auto [start, len] = array_visible_range(v.array());
      return append_list_text(out, array_element_storage(v.array()).data() + start, len);
    }
    case ValueKind::Map:
      return EngineError("direct map string conversion is not supported; inspect keys and values");
    case ValueKind::Object: {
      const ObjectData& o = v.object();
      out += o.type_name;
      out += "{";
      if (o.fields) {
        std::vector<const std::pair<std::string, Value>*> sorted;
        // Pointers are sorted instead of the entries, so the shared object keeps its field order
        // and no field value is copied. They stay valid because the entries are not changed while
        // the text is built.
        for (const auto& e : o.fields->entries) sorted.push_back(&e);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
          if (i) out += ", ";
          out += sorted[i]->first;
          out += ": ";
          DURU_TRY(append_value_text(out, sorted[i]->second));
        }
      }
      out += "}";
      return {};
    }
    case ValueKind::DisplayOptions:
      return EngineError("display options are not strings; conversion requires independent platform support");
    case ValueKind::Color:
      return EngineError("color string conversion requires independent platform support");
    case ValueKind::Direction:
      out += v.direction() == TradeDirection::Long ? "long" : "short";
      return {};
    case ValueKind::Na:
      out += "na";
      return {};
  }
  // Reached only by a tag that no case names; out is left as it was and the result is success.
  return {};
}

Result<std::string> value_to_string(const Value& value) {
  std::string out;
  DURU_TRY(append_value_text(out, value));
  return out;
}

std::string optional_number_text(std::optional<double> number) {
  if (!number) return "none";
  if (std::isnan(*number)) return "na";
  char buf[400];
  // Rounding to 12 decimals means close numbers can share a text: 0.1 gives 0.100000000000, while
  // 1e-13 gives 0.000000000000. The longest finite result, with a sign, 309 digits, the point and
  // 12 decimals, is 323 characters and fits the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, *number, std::chars_format::fixed, 12);
  return std::string(buf, static_cast<std::size_t>(res.ptr - buf));
}

}  // namespace duru
