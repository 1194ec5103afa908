// The user's per-user secret store, reduced to what the master key needs: read and write by target name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// One read's outcome: found (with the stored text), absent, or failed for any other reason.
struct CredentialRead {
  enum class Outcome { Found, Absent, Failed };
  Outcome outcome = Outcome::Failed;
  std::string text;  // the stored text when found; wiped on destruction
  // Why the read failed, when the store can tell; never carries the secret.
  std::optional<EngineError> failure;
  ~CredentialRead();
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialRead read(std::string_view target) = 0;
  // `user` is the entry's user name, `label` what a store shows the user, `text` the secret.
  virtual Status write(std::string_view target, std::string_view user, std::string_view label,
                       std::string_view text) = 0;
};

// The first line of every refusal over a store that cannot be read (obtain_master_key), naming where the key
// may be kept.
inline constexpr std::string_view kCredentialStoreRefusal =
    "credential store unavailable; refusing plaintext key fallback (TOLVAR_MASTER_KEY_FILE names the key file, "
    "in a private directory of mode 0700 outside the data directory; without it the desktop's Secret Service "
    "keeps the key)";

// The store the environment selects for the canonical data directory: with TOLVAR_MASTER_KEY_FILE set, the
// key file it names; otherwise the desktop's Secret Service.
Result<std::unique_ptr<CredentialStore>> open_credential_store(std::string_view canonical_dir);

}  // namespace duru::trader
