// Choosing the credential store.
#include "ledger/credential_store.hpp"

#include <cstdlib>

#include "common/utf8_check.hpp"
#include "common/wipe.hpp"
#include "ledger/key_file_store.hpp"
#include "ledger/secret_service_store.hpp"

namespace duru::trader {

// Picks where the master key is kept, by one environment variable, and wipes the text of each read
// when its result is destroyed.
CredentialRead::~CredentialRead() { wipe_text(text); }

Result<std::unique_ptr<CredentialStore>> open_credential_store(std::string_view canonical_dir) {
  const char* key_file = std::getenv("TOLVAR_MASTER_KEY_FILE");
  // Only an unset variable selects the Secret Service; one set to nothing is refused below, not
  // treated as unset.
  if (key_file == nullptr) return std::unique_ptr<CredentialStore>(std::make_unique<SecretServiceStore>());
  const std::string path(key_file);
  DURU_TRY(check_utf8(path, "TOLVAR_MASTER_KEY_FILE"));
  if (path.empty()) return EngineError("TOLVAR_MASTER_KEY_FILE names no file");
  return std::unique_ptr<CredentialStore>(std::make_unique<KeyFileStore>(path, std::string(canonical_dir)));
}

}  // namespace duru::trader
