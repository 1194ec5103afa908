// The pool: one queue under one lock, threads waiting on a condition.
#include "service/blocking_call_pool.hpp"

namespace duru::trader {

BlockingCallPool::BlockingCallPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BlockingCallPool::~BlockingCallPool() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BlockingCallPool::post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_one();
}

void BlockingCallPool::work() {
  while (true) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      posted_.wait(guard, [this] { return stopping_ || !calls_.empty(); });
      if (calls_.empty()) return;  // stopping, and nothing left to run
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}

}  // namespace duru::trader
