// The open connections of the local API: how many there are, what each is doing, and which one gives way when
// the cap is reached.
//
// A connection is in one of three phases: waiting for a request (idle), reading a request head (whose sender has
// not shown the token yet), or busy with a request that passed the token check. A connection that has once been
// busy has shown the token, and keeps that standing for its life. At the cap a new connection takes the place of
// one that has not shown the token, whatever it has sent: first the one reading its head longest, then the one
// idle longest (a connection admitted a moment ago never gives way to one that has sent part of a head). Only
// when no such connection is left does a token holder's connection give way: the one idle longest, then the one
// reading its head longest. When every open connection is busy, the new one is refused. A request that passed
// the token check is never cut short to make room. The table knows nothing of sockets: each connection hands it
// the way to close itself, which the table calls outside its lock and which may run later, on the connection's
// own executor (a connection found busy by then stays open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace duru::trader {

class ConnectionTable {
 public:
  enum class Phase { idle, head, busy };
  using Id = std::uint64_t;
  using Close = std::function<void()>;

  explicit ConnectionTable(std::size_t cap) : cap_(cap) {}

  // Admits a new connection as idle, first making room at the cap; none when it must be refused.
  std::optional<Id> admit(Close close);
  // The connection's phase from now on; busy also marks it as having shown the token.
  void enter(Id id, Phase phase);
  // The connection has closed (also after the table asked it to).
  void release(Id id);
  // Asks the connection that gives way first (see above) to close; false when all are busy.
  bool close_oldest_waiting();
  // Asks every idle connection to close (the server is shutting down).
  void close_idle();

  // Connections admitted and not yet released, those asked to close included.
  std::size_t size() const;
  // Connections that count against the cap: admitted, not released and not asked to close.
  std::size_t open() const;
  std::size_t cap() const { return cap_; }

 private:
  struct Entry {
    Phase phase = Phase::idle;
    std::uint64_t since = 0;  // the table's clock when the phase began
    bool shown_token = false;
    bool closing = false;
    Close close;
  };
  // The connection that gives way first; none when all are busy or closing. The entry is marked closing and its
  // close returned, to be called once the lock is released.
  Close take_oldest_waiting();

  const std::size_t cap_;
  mutable std::mutex mutex_;
  std::uint64_t clock_ = 0;  // a count of events, never wall time
  Id next_id_ = 1;
  std::size_t closing_ = 0;
  std::map<Id, Entry> entries_;
};

}  // namespace duru::trader
