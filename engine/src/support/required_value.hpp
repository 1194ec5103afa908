// Turning a missing value into an error with a given message.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru {

template <class T>
Result<std::reference_wrapper<T>> ok_or_message(T* found, std::string_view message) {
  if (!found) return EngineError(std::string(message));
  return std::ref(*found);
}

template <class T>
Result<T> some_or_message(std::optional<T> value, std::string_view message) {
  if (!value) return EngineError(std::string(message));
  return std::move(*value);
}

}  // namespace duru
