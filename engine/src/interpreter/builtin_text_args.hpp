// Text helpers that builtin handlers share: the lenient reader of text arguments, the UTF-16 position of a
// byte offset, and the size of a repeated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The k-th positional argument (0-based, named arguments skipped) evaluated into text: a String as it is, a
// Number as its shortest positional digits (1 gives "1", 1e21 a 1 and 21 zeros, NaN "NaN", "inf", "-inf"),
// a Bool as "true"/"false", Na as "na"; any other kind fails with NAME + " expected a string argument". A
// missing argument fails with error_missing_argument(NAME, k).
Result<std::string> eval_string_args(Engine& engine, std::span<const CallArg> args, std::size_t k,
                                     std::string_view name);

// NAME + " missing argument " + the index in decimal.
EngineError error_missing_argument(std::string_view name, std::size_t index);

// Number(the UTF-16 length of the first n bytes of text); n is on a character boundary.
double char_index_value(std::string_view text, std::size_t n);

// base + (count - 1) * the separator's UTF-16 length, a count of 0 counting as 1; nothing on overflow.
std::optional<std::uint64_t> repeat_output_size(std::string_view separator, std::uint64_t count,
                                                std::uint64_t base);

}  // namespace duru
