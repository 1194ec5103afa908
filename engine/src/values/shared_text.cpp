// Allocation of shared texts: header and bytes in one block.
#include "values/shared_text.hpp"

#include <cstring>
#include <new>

namespace duru {

TextData* TextData::create(std::string_view text) {
  void* block = ::operator new(sizeof(TextData) + text.size());
  auto* t = new (block) TextData();
  t->size = static_cast<std::uint32_t>(text.size());
  if (!text.empty()) std::memcpy(t->bytes(), text.data(), text.size());
  return t;
}

void TextData::destroy(TextData* t) {
  t->~TextData();
  ::operator delete(t);
}

}  // namespace duru
