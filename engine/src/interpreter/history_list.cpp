// Growing the storage of a history list.
#include "interpreter/history_list.hpp"

#include <algorithm>
#include <cstring>

namespace duru {

// A Value holds no pointer into itself, so live values are relocated as bytes: the places they leave then
// hold none, and nothing is released or counted.
void HistoryList::make_room() {
  const std::size_t count = size();
  if (begin_ > 0 && 4 * count <= capacity_) {
    std::memmove(static_cast<void*>(data_), static_cast<const void*>(data_ + begin_), count * sizeof(Value));
    begin_ = 0;
    end_ = count;
    return;
  }
  const std::size_t capacity = std::max<std::size_t>(8, 2 * capacity_);
  Value* storage = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
  if (count > 0)
    std::memcpy(static_cast<void*>(storage), static_cast<const void*>(data_ + begin_), count * sizeof(Value));
  ::operator delete(static_cast<void*>(data_));
  data_ = storage;
  begin_ = 0;
  end_ = count;
  capacity_ = capacity;
}

void HistoryList::push_back_after_room(Value v) {
  make_room();
  ::new (static_cast<void*>(data_ + end_)) Value(std::move(v));
  ++end_;
}

}  // namespace duru
