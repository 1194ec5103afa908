// The committed past values of one name or slot, oldest first: appended at the back, cut at the front.
//
// A history is cut to its newest entries every few hundred bars. Cutting a plain vector moves every kept
// value down, so each cut costs as much as the list keeps, and a deep history (a large max_bars_back) pays
// for its depth on every cut. Here a cut only releases the values it drops and moves the start of the list;
// the storage in front of the start is reused when the back reaches the end of the storage.
// The storage is bounded by what the list holds: whenever the back reaches the end, the live values move to
// the front of the storage if it is between twice and four times what they fill, and otherwise to new storage
// of exactly twice that. Either way at least as many appends follow before the next move as the move copied
// values, so a value is copied about once per append at most (as bytes, 16 a value), and every list's storage
// is at most four times the values it held when its storage last filled, eight values at the least. A price
// series cut to its newest 500 values every 500 bars therefore keeps between 1,000 and 4,000 values (16 to 64
// KiB, usually about 32), and a list's storage follows its depth down as well as up, so a live session's
// stays flat however long it runs.
// What a reader sees (the values, their count and their order) is exactly what the moving cut left.
//
// Most lists only ever hold numbers, bools and na (the price series and most script variables), and a cut of
// such a list has nothing to release: the list remembers whether every value it took was one of those, and
// then a cut or a clear skips the look at each dropped value.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "values/value.hpp"

namespace duru {

class HistoryList {
 public:
  HistoryList() = default;
  HistoryList(const HistoryList&) = delete;
  HistoryList(HistoryList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        limit_(std::exchange(other.limit_, nullptr)),
        payload_free_(std::exchange(other.payload_free_, true)) {}
  HistoryList& operator=(const HistoryList&) = delete;
  HistoryList& operator=(HistoryList&& other) noexcept {
    if (this != &other) {
      release_storage();
      data_ = std::exchange(other.data_, nullptr);
      begin_ = std::exchange(other.begin_, nullptr);
      end_ = std::exchange(other.end_, nullptr);
      limit_ = std::exchange(other.limit_, nullptr);
      payload_free_ = std::exchange(other.payload_free_, true);
    }
    return *this;
  }
  ~HistoryList() { release_storage(); }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return end_ == begin_; }
  const Value& operator[](std::size_t i) const { return begin_[i]; }
  const Value& front() const { return *begin_; }
  const Value& back() const { return end_[-1]; }
  // The newest value, for a caller that may change it: the list no longer counts as free of payloads.
  Value& back() {
    payload_free_ = false;
    return end_[-1];
  }
  const Value* data() const { return begin_; }
  const Value* begin() const { return begin_; }
  const Value* end() const { return end_; }
  std::reverse_iterator<const Value*> rbegin() const { return std::reverse_iterator<const Value*>(end()); }
  std::reverse_iterator<const Value*> rend() const { return std::reverse_iterator<const Value*>(begin()); }

  // `v` may be one of the list's own values (a bar that repeats the last entry).
  void push_back(const Value& v) {
    note_kind(v);
    if (end_ == limit_) [[unlikely]] {
      push_back_after_room(Value(v));
      return;
    }
    ::new (static_cast<void*>(end_)) Value(v);
    ++end_;
  }
  void push_back(Value&& v) {
    note_kind(v);
    if (end_ == limit_) [[unlikely]] {
      push_back_after_room(std::move(v));
      return;
    }
    ::new (static_cast<void*>(end_)) Value(std::move(v));
    ++end_;
  }
  // push_back of a Value that holds a number, copied as its bytes: the bar commit appends numbers to dozens of
  // lists per bar, and a copy through the Value costs a release check, and a store for each of the number,
  // the kind and the spare bits.
  void push_number(const Value& number) {
    if (end_ == limit_) [[unlikely]] {
      push_back_after_room(Value::number(number.as_number()));
      return;
    }
    std::memcpy(static_cast<void*>(end_), static_cast<const void*>(&number), sizeof(Value));
    ++end_;
  }
  // push_number when the storage has room for it, without a call in any case: whether it appended.
  bool push_number_in_room(const Value& number) {
    if (end_ == limit_) [[unlikely]]
      return false;
    std::memcpy(static_cast<void*>(end_), static_cast<const void*>(&number), sizeof(Value));
    ++end_;
    return true;
  }
  // Drops all but the newest `keep` values (nothing when it holds no more).
  void keep_newest(std::size_t keep) {
    if (size() <= keep) return;
    const std::size_t drop = size() - keep;
    if (!payload_free_) std::destroy_n(begin_, drop);
    begin_ += drop;
  }
  void clear() {
    if (!payload_free_) std::destroy(begin_, end_);
    begin_ = end_ = data_;
  }
  // The number of values the storage has room for (what the list costs, beside the values' payloads).
  std::size_t storage_size() const { return static_cast<std::size_t>(limit_ - data_); }
  // Whether every value the list has taken was a number, a bool or na, so that none holds a payload.
  bool payload_free() const { return payload_free_; }

 private:
  // Room for one more at the back: the live values move to the front of the storage when it is between
  // kMinSpareFactor and kMaxSpareFactor times what they fill, else to new storage kMinSpareFactor times that.
  void make_room();
  static constexpr std::size_t kMinSpareFactor = 2;
  static constexpr std::size_t kMaxSpareFactor = 4;
  static constexpr std::size_t kLeastStorage = 8;  // values
  // push_back of a value held apart from the storage that make_room may move.
  void push_back_after_room(Value v);
  void note_kind(const Value& v) {
    if (!v.is_number() && !v.is_bool() && !v.is_na()) payload_free_ = false;
  }
  void release_storage() {
    clear();
    ::operator delete(static_cast<void*>(data_));
    data_ = begin_ = end_ = limit_ = nullptr;
  }

  // The storage runs from data_ to limit_, and its values from begin_ to end_; the places outside hold none.
  // Kept as pointers rather than counts, so that an append compares and bumps the end without an address
  // worked out from the start of the storage.
  Value* data_ = nullptr;
  Value* begin_ = nullptr;
  Value* end_ = nullptr;
  Value* limit_ = nullptr;
  bool payload_free_ = true;
};

}  // namespace duru
