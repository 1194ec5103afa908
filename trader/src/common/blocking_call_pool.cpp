// The pool: one queue under one lock, threads waiting on a condition.
#include "common/blocking_call_pool.hpp"

namespace duru::trader {

BlockingCallPool::BlockingCallPool(std::size_t threads) : size_(threads) { threads_.reserve(threads); }

BlockingCallPool::~BlockingCallPool() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  // No call is posted any more, so the list of threads no longer changes.
  for (std::thread& thread : threads_) thread.join();
}

void BlockingCallPool::post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
    // Each queued call has an idle thread to take it, or a new one when there is room.
    if (calls_.size() > idle_ && threads_.size() < size_) threads_.emplace_back([this] { work(); });
  }
  posted_.notify_one();
}

void BlockingCallPool::work() {
  while (true) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      ++idle_;
      posted_.wait(guard, [this] { return stopping_ || !calls_.empty(); });
      --idle_;
      if (calls_.empty()) return;  // stopping, and nothing left to run
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}

}  // namespace duru::trader
