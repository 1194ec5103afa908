// The number queue and exponential smoothing of per-call-site state.
#include "builtins/core/call_site_state.hpp"

namespace duru {

void NumberQueue::push_back(double value) {
  if (length_ == storage_.size()) {
    // Unroll the ring into a larger buffer, front first.
    std::vector<double> grown(storage_.empty() ? 8 : storage_.size() * 2);
    for (std::size_t i = 0; i < length_; ++i) grown[i] = (*this)[i];
    storage_ = std::move(grown);
    front_ = 0;
  }
  // front_ + length_ is below twice the size, so one subtraction wraps it.
  std::size_t back = front_ + length_;
  if (back >= storage_.size()) back -= storage_.size();
  storage_[back] = value;
  ++length_;
}

bool NumberQueue::pop_front(double& out) {
  if (length_ == 0) return false;
  out = storage_[front_];
  if (++front_ == storage_.size()) front_ = 0;
  --length_;
  return true;
}

}  // namespace duru
