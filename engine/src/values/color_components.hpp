// Colour literals and the two palettes of named colours.
#pragma once

#include <optional>
#include <string_view>

#include "values/color_value.hpp"
#include "support/error.hpp"

namespace duru {

// "#RRGGBB" (opaque) or "#RRGGBBAA"; anything else fails with "invalid color literal".
Result<ColorValue> parse_color_literal(std::string_view text);

// One of the seventeen colour names, opaque; the newer palette from version 6. Nothing for other names.
std::optional<ColorValue> lookup_named_color(std::string_view name, bool has_version, unsigned version);

}  // namespace duru
