// The bounds every connection of the local API lives within, in time and in number, whatever protocol it speaks.
//
// A local process without the token must not be able to make the server serve no one: a connection that says
// nothing, says its request head too slowly, or sits idle between requests is closed after a fixed time, and the
// number of open connections stays well under the descriptor limit, so that the ledger and the venue connections
// always find a descriptor. Bodies and answers move at a slow but honest rate at least, or are given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace duru::trader {

// The request line and headers of a request; for the first request of a connection, counted from the accept.
inline constexpr std::chrono::seconds kRequestHeadDeadline{10};

// Waiting for the next request on a kept-alive connection.
inline constexpr std::chrono::seconds kKeepAliveIdleTimeout{60};

// The slowest rate a body or an answer may move at: 4 MiB take 128 s.
inline constexpr std::uint64_t kSlowestTransferBytesPerSecond = 32 * 1024;

// The time allowed to move a body or an answer of `bytes`: the head's deadline plus the bytes at the slowest rate.
constexpr std::chrono::seconds transfer_deadline(std::uint64_t bytes) {
  return kRequestHeadDeadline + std::chrono::seconds(bytes / kSlowestTransferBytesPerSecond);
}

// Accepting fails while descriptors or kernel memory run out: the listener then waits before it tries again,
// the first time briefly, doubling up to the longest wait while the failures go on.
inline constexpr std::chrono::milliseconds kAcceptBackOffFirst{20};
inline constexpr std::chrono::milliseconds kAcceptBackOffLongest{1000};

// Descriptors never handed to connections: the ledger's files, the venue connections, the runtime's own.
inline constexpr std::uint64_t kReservedDescriptors = 128;
// However many descriptors there are, more connections than this are never open at once.
inline constexpr std::size_t kMostConnections = 4096;
// Even under a tiny descriptor limit a few connections may be open (the reserve then shrinks).
inline constexpr std::size_t kFewestConnections = 8;

// How many connections may be open at once under a descriptor limit: three quarters of what the reserve leaves.
constexpr std::size_t connection_cap(std::uint64_t descriptor_limit) {
  const std::uint64_t usable = descriptor_limit > kReservedDescriptors ? descriptor_limit - kReservedDescriptors : 0;
  const std::uint64_t cap = usable / 4 * 3;
  if (cap < kFewestConnections) return kFewestConnections;
  if (cap > kMostConnections) return kMostConnections;
  return static_cast<std::size_t>(cap);
}

// This process's limit on open descriptors (the soft limit); a large value when the system reports none.
std::uint64_t process_descriptor_limit();

}  // namespace duru::trader
