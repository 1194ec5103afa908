// The variable scopes of the callers of the running script function calls, innermost last.
//
// A call sets its caller's scope aside and runs in an empty one; when it ends, its scope is emptied and the
// caller's comes back. The stack keeps the emptied scopes of finished calls behind its top, so that the
// next call as deep swaps one in: entering and leaving a call exchange a few words each and allocate
// nothing once the scopes have grown.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "interpreter/variable_store.hpp"

namespace duru {

class CallerScopes {
 public:
  using reverse_iterator = std::reverse_iterator<VariableScope*>;
  using const_reverse_iterator = std::reverse_iterator<const VariableScope*>;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  VariableScope& back() { return scopes_[size_ - 1]; }
  const VariableScope& back() const { return scopes_[size_ - 1]; }
  reverse_iterator rbegin() { return reverse_iterator(scopes_.data() + size_); }
  reverse_iterator rend() { return reverse_iterator(scopes_.data()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(scopes_.data() + size_); }
  const_reverse_iterator rend() const { return const_reverse_iterator(scopes_.data()); }

  // Sets `current` aside on top and leaves an empty scope in it.
  void enter(VariableScope& current) {
    if (size_ == scopes_.size()) scopes_.emplace_back();
    current.swap(scopes_[size_]);
    ++size_;
  }
  // Gives `current`, which must be empty, the scope on top back and keeps the empty one for a later call.
  void leave(VariableScope& current) {
    --size_;
    current.swap(scopes_[size_]);
  }

  // Sets `scope` aside on top, and takes the top off, as a vector would.
  void push_back(VariableScope&& scope) {
    if (size_ == scopes_.size()) scopes_.emplace_back();
    scopes_[size_] = std::move(scope);
    ++size_;
  }
  void emplace_back() { push_back(VariableScope()); }
  void pop_back() {
    --size_;
    scopes_[size_] = VariableScope();
  }

 private:
  std::vector<VariableScope> scopes_;  // the first size_ set aside, the rest empty
  std::size_t size_ = 0;
};

}  // namespace duru
