// Structural equality of values.
#include "values/value_equality.hpp"

#include "values/array_value.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// Compares two values by kind first and then by content. The list walk and the per-kind switch
// call each other, so tuples and arrays nested in one another are compared level by level. The
// answer is true, false or an error, and an error met in an element ends the comparison of the
// enclosing lists too. The walk stops at the first unequal pair, so an error that a later pair
// would give is not raised.
Result<bool> sequences_equal(const Value* a, std::size_t na, const Value* b, std::size_t nb) {
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i) {
    DURU_TRY_ASSIGN(bool eq, values_equal(a[i], b[i]));
    if (!eq) return false;
  }
  return true;
}

}  // namespace

Result<bool> values_equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Void:
      // Void is unequal even to itself, so a tuple holding a void is unequal to itself as well.
      return false;
    case ValueKind::Number:
      return a.as_number() == b.as_number();
    case ValueKind::Bool:
      return a.as_bool() == b.as_bool();
    case ValueKind::DisplayOptions:
      return a.display_bits() == b.display_bits();
    case ValueKind::Direction:
      return a.direction() == b.direction();
    case ValueKind::String:
    case ValueKind::VisualHandle:
      return a.as_text() == b.as_text();
    case ValueKind::Na:
      return true;
    case ValueKind::Tuple: {
      const auto& x = a.tuple_items();
      const auto& y = b.tuple_items();
      return sequences_equal(x.data(), x.size(), y.data(), y.size());
    }
    case ValueKind::Array: {
      // Only the visible elements count: two arrays with different starts or storages are equal
      // when their visible runs match.
      auto [sa, la] = array_visible_range(a.array());
      auto [sb, lb] = array_visible_range(b.array());
      const auto& x = array_element_storage(a.array());
      const auto& y = array_element_storage(b.array());
      return sequences_equal(x.data() + sa, la, y.data() + sb, lb);
    }
    case ValueKind::Map:
      return a.payload_identity() == b.payload_identity();
    case ValueKind::Object:
      // The same field table is required, not equal field contents; two objects of one type name
      // that both have no table compare equal.
      return a.object().type_name == b.object().type_name &&
             a.object().fields.get() == b.object().fields.get();
    case ValueKind::Color: {
      ColorValue x = a.color();
      ColorValue y = b.color();
      if (x.rgb != y.rgb) return false;
      using K = ColorOpacity::Kind;
      if (x.opacity.kind == K::HexByte && y.opacity.kind == K::HexByte)
        return x.opacity.alpha == y.opacity.alpha;
      if (x.opacity.kind == K::RequestedTransparency && y.opacity.kind == K::RequestedTransparency &&
          x.opacity.transparency == y.opacity.transparency)
        return true;
      // Reached with equal rgb when the opacity kinds differ or two requested transparencies do,
      // such as 10 and 20. Colours of different rgb have already returned false.
      return EngineError("color equality across unverified transparency quantization is not supported");
    }
  }
  return false;
}

}  // namespace duru
