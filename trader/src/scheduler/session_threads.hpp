// The engine-session threads still alive, counted so that the program can wait for them before it ends.
//
// A session thread is detached: nothing joins it, and it may outlive the request that started it, for a bar
// still being evaluated after its caller stopped waiting, or a warm-up that ran past its time-out. The process
// must not end while one runs, because its session uses the engine's state until the last instruction. Each
// thread holds a ticket for its whole life; the count lives with the tickets, so a ticket may outlive the
// counter it came from.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

namespace duru::trader {

class SessionThreads {
 public:
  struct Count;

  // Held by one thread from before it starts until it has finished; dropping it counts the thread out.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { leave(); }

   private:
    friend class SessionThreads;
    explicit Ticket(std::shared_ptr<Count> count) : count_(std::move(count)) {}
    void leave();
    std::shared_ptr<Count> count_;
  };

  SessionThreads();
  SessionThreads(const SessionThreads&) = delete;
  SessionThreads& operator=(const SessionThreads&) = delete;

  // Counts one more thread in.
  Ticket enter();
  std::size_t running() const;
  // Waits until no counted thread is alive; false when `bound` ran out first.
  bool wait_until_none(std::chrono::steady_clock::duration bound) const;

 private:
  std::shared_ptr<Count> count_;
};

}  // namespace duru::trader
