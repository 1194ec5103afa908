// A one-shot reply channel: one value from one thread to one waiter, with the wait bounded by a time-out.
//
// The waiter never hangs on a sender that went away: a sender dropped without answering ends the wait at once
// with "channel closed", and a wait that outlasts its time-out ends with the caller's own message. A waiter
// that has stopped waiting (timed out or dropped) may still be answered; the answer is dropped and the sender
// is told so, which is never an error on its side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/error.hpp"

namespace duru::trader {

namespace one_shot_detail {

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace one_shot_detail

template <class T>
class OneShotReceiver;

template <class T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { abandon(); }

  // Answers once; false when the waiter has gone (the value is then dropped). A second send is refused too.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->sender_gone = true;
      if (state->receiver_gone) return false;
      state->value.emplace(std::move(value));
    }
    state->ready.notify_all();
    return true;
  }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_one_shot();
  explicit OneShotSender(std::shared_ptr<one_shot_detail::OneShotState<T>> state) : state_(std::move(state)) {}

  void abandon() {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<one_shot_detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      depart();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { depart(); }

  // The answer; "channel closed" when the sender was dropped unanswered; `timeout_message` when no answer came
  // within `timeout`. The receiver is spent afterwards either way.
  template <class Rep, class Period>
  Result<T> wait_for(std::chrono::duration<Rep, Period> timeout, std::string_view timeout_message) {
    if (!state_) return EngineError("channel closed");
    std::optional<T> value;
    bool closed = false;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      const bool settled =
          state_->ready.wait_for(lock, timeout, [this] { return state_->value.has_value() || state_->sender_gone; });
      if (settled && state_->value) {
        value = std::move(state_->value);
      } else {
        closed = settled;
      }
    }
    depart();
    if (value) return std::move(*value);
    if (closed) return EngineError("channel closed");
    return EngineError(std::string(timeout_message));
  }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_one_shot();
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::OneShotState<T>> state) : state_(std::move(state)) {}

  void depart() {
    if (!state_) return;
    std::optional<T> unread;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->receiver_gone = true;
      unread.swap(state_->value);
    }
    state_.reset();
  }

  std::shared_ptr<one_shot_detail::OneShotState<T>> state_;
};

// The two ends of a new one-shot channel.
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<one_shot_detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace duru::trader
