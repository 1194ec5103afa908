// The nodes met going down a flat chain of the syntax tree, for the evaluators that follow it in a loop.
#pragma once

#include <cstddef>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// A chain (see `chain_link`) may be a hundred thousand links long, so the evaluators walk down it collecting
// its nodes here and then evaluate them from the innermost up instead of recursing. Short chains, the common
// case on every bar, are kept without allocating.
class ChainNodes {
 public:
  void push(const Expression* x) {
    if (size_ < kInline) {
      inline_[size_] = x;
    } else {
      more_.push_back(x);
    }
    ++size_;
  }
  std::size_t size() const { return size_; }
  const Expression& operator[](std::size_t i) const { return i < kInline ? *inline_[i] : *more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 16;
  const Expression* inline_[kInline];
  std::vector<const Expression*> more_;
  std::size_t size_ = 0;
};

}  // namespace duru
