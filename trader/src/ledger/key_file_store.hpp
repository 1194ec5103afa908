// A credential store in one file of the user's choosing, for machines without a desktop secret service.
//
// The file holds UTF-8 lines "<target name> <secret text>". It must stay private: on every read and write
// its directory and the file itself (when present: a regular file, not a link) must belong to the user with
// no group or other permission bits, and it must lie outside the data directory whose key it keeps, so that
// a copy of the data directory never carries its key along. Writes replace the file atomically and keep
// the other targets' lines.
#pragma once

#include <string>

#include "ledger/credential_store.hpp"

namespace duru::trader {

class KeyFileStore : public CredentialStore {
 public:
  KeyFileStore(std::string path, std::string canonical_data_dir)
      : path_(std::move(path)), data_dir_(std::move(canonical_data_dir)) {}

  CredentialRead read(std::string_view target) override;
  Status write(std::string_view target, std::string_view user, std::string_view label,
               std::string_view text) override;

 private:
  // Whether the file exists, after the checks above; an error when a check fails.
  Result<bool> check() const;
  // The file's lines; the file must exist.
  Result<std::string> read_file() const;

  std::string path_;
  std::string data_dir_;
};

}  // namespace duru::trader
