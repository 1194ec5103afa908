// A heap box with value semantics: copying a Box copies what it holds.
#pragma once

#include <memory>
#include <utility>

namespace duru {

// How a Box copies and tears down what it holds. A type whose values can form long chains of boxes (the
// syntax tree: an operator chain of a hundred thousand terms is one left spine) declares its own overloads
// of these next to it, found by argument-dependent lookup, so that neither copying nor destroying it recurses
// once per link.
template <class T>
std::unique_ptr<T> box_clone(const T& value) {
  return std::make_unique<T>(value);
}
template <class T>
void box_dismantle(std::unique_ptr<T>&) {}

template <class T>
class Box {
 public:
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& other) : p_(box_clone(*other.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = box_clone(*other.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() {
    if (p_) box_dismantle(p_);
  }

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }

  // Takes the value out, leaving the box empty: only for tearing a tree down, after which the box is destroyed.
  std::unique_ptr<T> release() { return std::move(p_); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace duru
