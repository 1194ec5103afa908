// The 32-byte master key that seals account credentials, and how it is found or made for a data directory.
//
// The key lives in the user's credential store, one entry per data directory, found again on every start
// from the canonical path of the directory; it is never written to the data directory, a log or an error.
// When the store cannot be used, start-up fails: there is no plain fallback.
#pragma once

#include <array>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

class CredentialStore;

// The key's bytes, wiped when the holder is destroyed.
class MasterKey {
 public:
  static constexpr std::size_t kBytes = 32;

  MasterKey() = default;
  explicit MasterKey(const unsigned char* bytes);
  MasterKey(const MasterKey& other) = default;
  MasterKey& operator=(const MasterKey& other) = default;
  ~MasterKey();

  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, kBytes> bytes_{};
};

inline constexpr std::string_view kCredentialService = "Larchmoor.TolvarTrader";

// Reads the key of the canonical data directory from `store`, or makes, stores and returns a new one when the
// store has none. Failures: the hex decoder's error, "invalid live master key", "secure random unavailable",
// "protect live master key in credential store" (with the store's cause), and for any other failure of
// the store "credential store unavailable; refusing plaintext key fallback".
Result<MasterKey> obtain_master_key(std::string_view canonical_dir, CredentialStore& store);

}  // namespace duru::trader
