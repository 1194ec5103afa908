// A multi-producer, single-consumer channel between threads, closed by whichever side goes away.
//
// Senders are counted: copying one adds a sender, dropping one removes it, and when the last sender is gone
// the receiver's wait ends with nothing, which is how a worker thread learns that nobody can reach it any
// more. Dropping the receiver closes the channel the other way: every later send is refused with "sending on a
// closed channel" and messages still queued are dropped (with whatever reply channels they carry, so their
// waiters learn at once). Messages are received strictly in the order they were sent.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "support/error.hpp"

namespace duru::trader {

namespace channel_detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_open = true;
};

}  // namespace channel_detail

template <class T>
class ChannelReceiver;

template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) { add_sender(); }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(const ChannelSender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      add_sender();
    }
    return *this;
  }
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { release(); }

  // Queues the message, or refuses it (and drops it) when the receiver is gone.
  Status send(T message) const {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->receiver_open) return EngineError("sending on a closed channel");
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return {};
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelSender(std::shared_ptr<channel_detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void add_sender() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // The next message; none once the queue is empty and every sender has been dropped.
  std::optional<T> receive() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->ready.wait(lock, [this] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelReceiver(std::shared_ptr<channel_detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->queue);
    }
    // The queued messages are destroyed here, outside the lock: their reply channels wake their own waiters.
    dropped.clear();
    state_.reset();
  }

  std::shared_ptr<channel_detail::ChannelState<T>> state_;
};

// One sender and the receiver of a new channel.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::ChannelState<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace duru::trader
