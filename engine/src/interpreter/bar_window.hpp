// Per-bar records read by absolute bar index, of which an owner that runs for months forgets the oldest.
//
// An offline run holds all its candles anyway and never forgets any: the window then is a plain vector, and
// reading bar i costs one subtraction more. A live session appends one bar at a time for as long as it runs;
// it tells the window how far back anything may still read, and the window drops what lies before. Indices
// never shift: bar i stays bar i, size() counts every bar ever appended, so the bar index, the count of bars
// so far and the history reads keep their offline meaning.
//
// Forgotten records are erased in one move once they are at least as many as the kept ones, so the storage
// holds at most twice the kept span plus one and each appended record is moved O(1) times on average.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace duru {

template <class T>
class BarWindow {
 public:
  BarWindow() = default;
  BarWindow(std::vector<T> items) : items_(std::move(items)) {}  // NOLINT: a list of bars is a window
  BarWindow(std::initializer_list<T> items) : items_(items) {}

  // One past the newest bar's index: every bar ever appended, forgotten ones included.
  std::size_t size() const { return offset_ + items_.size(); }
  bool empty() const { return items_.empty(); }
  // The oldest bar that may still be read.
  std::size_t first_index() const { return first_; }
  // How many records the storage holds (the kept ones and those not yet erased).
  std::size_t stored() const { return items_.size(); }

  // Bar `i`, which must lie between first_index() and size() - 1.
  const T& operator[](std::size_t i) const { return items_[i - offset_]; }
  T& operator[](std::size_t i) { return items_[i - offset_]; }
  const T& back() const { return items_.back(); }
  T& back() { return items_.back(); }

  void push_back(const T& item) { items_.push_back(item); }
  void reserve(std::size_t count) { items_.reserve(count); }
  // The window's size becomes `count` (at least the bars already erased).
  void resize(std::size_t count) { items_.resize(count - offset_); }
  void clear() { start_at(0); }
  // Empties the window; the next bar appended gets index `index`.
  void start_at(std::size_t index) {
    items_.clear();
    offset_ = first_ = index;
  }

  // Hands the stored bars over and leaves the window empty; element k is bar k only when nothing was
  // erased (an offline run, which forgets nothing).
  std::vector<T> take() {
    std::vector<T> out = std::move(items_);
    clear();
    return out;
  }

  // The readable bars, oldest first.
  std::span<const T> kept() const { return std::span<const T>(items_).subspan(first_ - offset_); }
  auto begin() const { return kept().begin(); }
  auto end() const { return kept().end(); }

  // Bars before `index` may no longer be read; the newest bar always stays.
  void forget_before(std::size_t index) {
    if (items_.empty()) return;
    if (index > size() - 1) index = size() - 1;
    if (index <= first_) return;
    first_ = index;
    const std::size_t dead = first_ - offset_;
    if (dead < items_.size() - dead) return;
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(dead));
    offset_ = first_;
  }

 private:
  std::vector<T> items_;
  std::size_t offset_ = 0;  // the bar index of items_[0]
  std::size_t first_ = 0;   // the oldest readable bar, at or after offset_
};

}  // namespace duru
