// A set of threads of its own that run blocking calls (requests that wait on a venue), so that the threads of
// the asynchronous runtime only ever wait for their end, never in them.
//
// Calls run in the order posted, as many at once as there are threads; the rest wait in the queue. A thread is
// started when a call is posted and finds no thread idle, up to the pool's size, and then kept. Destroying the
// pool lets the calls already posted finish, then joins its threads; it must not happen on one of them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace duru::trader {

class BlockingCallPool {
 public:
  // At most `threads` threads.
  explicit BlockingCallPool(std::size_t threads);
  ~BlockingCallPool();
  BlockingCallPool(const BlockingCallPool&) = delete;
  BlockingCallPool& operator=(const BlockingCallPool&) = delete;

  // Runs the call on one of the pool's threads; it must not throw.
  void post(std::function<void()> call);

 private:
  void work();

  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
  std::size_t idle_ = 0;  // threads waiting for a call
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace duru::trader
