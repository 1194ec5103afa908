// Finding or making the master key of a data directory.
#include "ledger/master_key.hpp"

#include <vector>

#include "common/hex_text.hpp"
#include "common/secure_random.hpp"
#include "common/wipe.hpp"
#include "ledger/credential_store.hpp"
#include "support/sha256.hpp"

namespace duru::trader {

namespace {

// The refusal keeps one first line whatever went wrong; the store's own reason, when it has one, follows.
EngineError store_unavailable(const std::optional<EngineError>& cause) {
  return cause ? cause->with_context(std::string(kCredentialStoreRefusal))
               : EngineError(std::string(kCredentialStoreRefusal));
}

}  // namespace

// The caller must supply at least kBytes readable bytes; no length is passed or checked.
MasterKey::MasterKey(const unsigned char* bytes) { std::copy(bytes, bytes + kBytes, bytes_.begin()); }

MasterKey::~MasterKey() { wipe_bytes(bytes_.data(), bytes_.size()); }

Result<MasterKey> obtain_master_key(std::string_view canonical_dir, CredentialStore& store) {
  // The hash turns the path into 64 hex digits, so the target holds no blank even if the path
  // does. The key file store needs that, because it ends a target at the first blank.
  const std::string user = sha256_hex(canonical_dir);
  const std::string target = user + "." + std::string(kCredentialService);
  CredentialRead read = store.read(target);
  if (read.outcome == CredentialRead::Outcome::Found) {
    std::vector<unsigned char> bytes;
    const Status decoded = hex_decode(read.text, bytes);
    // Stands as the result unless decoding fails or yields exactly 32 bytes: 62 hex digits decode
    // to 31 bytes and end here. A damaged entry is never replaced by a new key.
    Result<MasterKey> out = EngineError("invalid live master key");
    if (!decoded) {
      out = decoded.error();
    } else if (bytes.size() == MasterKey::kBytes) {
      out = MasterKey(bytes.data());
    }
    wipe_bytes(bytes);
    return out;
  }
  if (read.outcome != CredentialRead::Outcome::Absent) return store_unavailable(read.failure);

  unsigned char fresh[MasterKey::kBytes];
  DURU_TRY(fill_secure_random(fresh, sizeof fresh));
  std::string text = hex_encode(fresh, sizeof fresh);
  // The key is handed out only once stored; credentials sealed with an unstored key could not be
  // opened after a restart.
  const Status written = store.write(target, user, target, text);
  wipe_text(text);
  Result<MasterKey> out = MasterKey(fresh);
  wipe_bytes(fresh, sizeof fresh);
  if (!written) return written.error().with_context("protect live master key in credential store");
  return out;
}

}  // namespace duru::trader
