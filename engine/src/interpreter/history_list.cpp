// Growing the storage of a history list.
#include "interpreter/history_list.hpp"

#include <algorithm>
#include <cstring>

namespace duru {

// A Value holds no pointer into itself, so live values are relocated as bytes: the places they leave then
// hold none, and nothing is released or counted.
void HistoryList::make_room() {
  const std::size_t count = size();
  const std::size_t capacity = static_cast<std::size_t>(limit_ - data_);
  if (begin_ != data_ && kMinSpareFactor * count <= capacity &&
      capacity <= std::max(kLeastStorage, kMaxSpareFactor * count)) {
    std::memmove(static_cast<void*>(data_), static_cast<const void*>(begin_), count * sizeof(Value));
    begin_ = data_;
    end_ = data_ + count;
    return;
  }
  const std::size_t grown = std::max(kLeastStorage, kMinSpareFactor * count);
  Value* storage = static_cast<Value*>(::operator new(grown * sizeof(Value)));
  if (count > 0) std::memcpy(static_cast<void*>(storage), static_cast<const void*>(begin_), count * sizeof(Value));
  ::operator delete(static_cast<void*>(data_));
  data_ = begin_ = storage;
  end_ = storage + count;
  limit_ = storage + grown;
}

void HistoryList::push_back_after_room(Value v) {
  make_room();
  ::new (static_cast<void*>(end_)) Value(std::move(v));
  ++end_;
}

}  // namespace duru
