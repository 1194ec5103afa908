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

namespace {

// smoothing_step with EMA's alpha given, worked out by the caller as 2 / (n + 1) exactly as the step would.
[[gnu::always_inline]] inline std::optional<double> step_with_alpha(SmoothingStep& step, double x,
                                                                    std::uint64_t n, SmoothingVariant variant,
                                                                    NaInput na_input, double alpha) {
  if (x != x && na_input == NaInput::Skipped) return std::nullopt;
  const double length = static_cast<double>(n);
  if (step.seeded) {
    if (variant == SmoothingVariant::Ema)
      step.value = (1.0 - alpha) * step.value + x * alpha;
    else
      step.value = (x + (length - 1.0) * step.value) / length;
    return step.value;
  }
  step.seed_sum += x;
  step.seed_count += 1;
  if (step.seed_count < n) return std::nullopt;
  step.seeded = true;
  step.value = step.seed_sum / length;
  return step.value;
}

}  // namespace

std::optional<double> smoothing_step(SmoothingStep& step, double x, std::uint64_t n, SmoothingVariant variant,
                                     NaInput na_input) {
  const double alpha = variant == SmoothingVariant::Ema ? ema_alpha(n) : 0.0;
  return step_with_alpha(step, x, n, variant, na_input, alpha);
}

Value smoothing_update(SmoothingState& s, double x, std::uint64_t n, SmoothingVariant variant,
                       const Engine& engine) {
  if (engine.has_version && engine.version == 5) {
    if (s.has_kept_length) {
      n = s.kept_length;
    } else {
      s.has_kept_length = true;
      s.kept_length = n;
    }
  }
  // The step starts from the copy being committed rather than from `base` just written: reading back a
  // record right after storing it can stall on the store.
  const bool later_bar = s.has_latest && s.latest_bar != engine.bar_index;
  SmoothingStep step = later_bar ? s.latest : s.base;
  if (later_bar) s.base = step;
  if (variant == SmoothingVariant::Ema && s.alpha_length != n) {
    s.alpha_length = n;
    s.alpha = ema_alpha(n);
  }
  std::optional<double> average = step_with_alpha(step, x, n, variant, NaInput::Skipped, s.alpha);
  Value result = average ? Value::number(*average) : Value::na();
  s.latest = step;
  s.has_latest = true;
  s.latest_bar = engine.bar_index;
  return result;
}

}  // namespace duru
