// Immutable text shared by reference count: copying a String value copies a pointer, never the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/rc_object.hpp"

namespace duru {

struct TextData : RcObject {
  std::uint32_t size = 0;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return {bytes(), size}; }

  // One allocation holding the header and the bytes.
  static TextData* create(std::string_view text);
  static void destroy(TextData* t);
};

}  // namespace duru
