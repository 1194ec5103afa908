// Dotted names whose value is their own text (strategy.fixed, shape.circle, ...).
#pragma once

#include <string_view>

namespace duru {

bool is_strategy_constant_name(std::string_view full_name);

}  // namespace duru
