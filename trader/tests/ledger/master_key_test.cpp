// Finding or making the master key: its stored form, the key file's checks and the refusals.
#include "ledger/master_key.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "ledger/credential_store.hpp"
#include "ledger/key_file_store.hpp"
#include "probe_process.hpp"
#include "support/sha256.hpp"

namespace duru::trader {
namespace {

// A store in memory whose outcomes the test chooses.
class FakeStore : public CredentialStore {
 public:
  // Keyed by target and public, so a test can plant a stored text or inspect what was written.
  std::map<std::string, std::string> entries;
  bool fail_reads = false;
  bool fail_writes = false;

  CredentialRead read(std::string_view target) override {
    CredentialRead out;
    // Returns before any outcome is set, so the caller gets a default CredentialRead, neither
    // Found nor Absent.
    if (fail_reads) return out;
    const auto it = entries.find(std::string(target));
    out.outcome = it == entries.end() ? CredentialRead::Outcome::Absent : CredentialRead::Outcome::Found;
    if (it != entries.end()) out.text = it->second;
    return out;
  }
  Status write(std::string_view target, std::string_view, std::string_view, std::string_view text) override {
    if (fail_writes) return EngineError("store is read-only");
    entries[std::string(target)] = std::string(text);
    return {};
  }
};

// Rebuilds the entry name a data directory's key is stored under: the hex SHA-256 of the path,
// then a fixed suffix. It must match the name obtain_master_key uses, or planted keys would not be
// found.
std::string target_of(const std::string& dir) { return sha256_hex(dir) + ".Larchmoor.TolvarTrader"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // mode changes. chmod sets the exact mode, which creation under a umask might not.
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

TEST(MasterKey, IsMadeOnceStoredAsLowerCaseHexAndFoundAgain) {
  FakeStore store;
  const auto first = obtain_master_key("/data/a", store);
  ASSERT_TRUE(first.ok());
  const std::string stored = store.entries.at(target_of("/data/a"));
  // Two digits a byte, so 64 digits hold a 32-byte key.
  ASSERT_EQ(stored.size(), 64U);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto again = obtain_master_key("/data/a", store);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(std::memcmp(first->data(), again->data(), MasterKey::kBytes), 0);
  // Another directory has its own entry, so a different key is made for it.
  const auto other = obtain_master_key("/data/b", store);
  EXPECT_NE(std::memcmp(first->data(), other->data(), MasterKey::kBytes), 0);
}

TEST(MasterKey, StoredTextIsCheckedAndStoreFailuresRefuseAnyFallback) {
  struct Case {
    std::string stored;
    const char* expected;
  };
  // Upper case is accepted. 63 digits cannot be paired; 62 and 66 decode to 31 and 33 bytes, the
  // wrong length; the last text has the right length but z is no hex digit.
  const std::vector<Case> cases = {
      {std::string(64, 'A'), "ok"},
      {std::string(63, 'a'), "odd number of hex digits"},
      {std::string(62, 'a'), "invalid live master key"},
      {std::string(66, 'a'), "invalid live master key"},
      {std::string(62, 'a') + "zz", "invalid hex character"},
  };
  for (const Case& c : cases) {
    FakeStore store;
    store.entries[target_of("/d")] = c.stored;
    const auto key = obtain_master_key("/d", store);
    EXPECT_EQ(key ? "ok" : key.error().to_string(), c.expected) << c.stored;
    if (key) {
      EXPECT_EQ(key->data()[0], 0xAA);
    }
  }
  FakeStore unreadable;
  // A failed read must not pass for an absent key: making a new one could replace the key that
  // existing data was sealed with.
  unreadable.fail_reads = true;
  EXPECT_EQ(obtain_master_key("/d", unreadable).error().to_string(),
            std::string(kCredentialStoreRefusal));
  FakeStore read_only;
  // Reading finds no entry, so a key is made, but one that cannot be stored is refused and not
  // returned. The store's own message follows the prefix.
  read_only.fail_writes = true;
  EXPECT_EQ(obtain_master_key("/d", read_only).error().to_string(),
            "protect live master key in credential store: store is read-only");
}

TEST(KeyFileStore, KeepsOtherLinesAndWritesAPrivateFile) {
  const std::string dir = testing::scratch_dir("keys");
  const std::string path = dir + "/keys.txt";
  write_file(path, "other.Larchmoor.TolvarTrader 00\n", 0600);
  KeyFileStore store(path, "/data/x");
  const auto key = obtain_master_key("/data/x", store);
  ASSERT_TRUE(key.ok()) << key.error().to_string();
  const std::string text = read_file(path);
  EXPECT_EQ(text.rfind("other.Larchmoor.TolvarTrader 00\n" + target_of("/data/x") + " ", 0), 0U) << text;
  // 32 characters for the line kept from before, then the target, a space, 64 digits and a
  // newline.
  EXPECT_EQ(text.size(), 32 + target_of("/data/x").size() + 1 + 64 + 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(store.read("missing").outcome, CredentialRead::Outcome::Absent);
  // A file that does not exist counts as Absent, not Failed, which is what lets a first key be
  // made.
  EXPECT_EQ(KeyFileStore(dir + "/none.txt", "/data/x").read("x").outcome, CredentialRead::Outcome::Absent);
}

TEST(KeyFileStore, RefusesFilesOthersCouldReadLinksAndFilesInsideTheDataDirectory) {
  const std::string dir = testing::scratch_dir("keys");
  const std::string path = dir + "/keys.txt";
  write_file(path, "t 00\n", 0600);
  EXPECT_EQ(KeyFileStore(path, "/data/x").read("t").outcome, CredentialRead::Outcome::Found);
  chmod(path.c_str(), 0640);
  EXPECT_EQ(KeyFileStore(path, "/data/x").read("t").outcome, CredentialRead::Outcome::Failed);
  // Writing applies the same check, so a key is not added to a file that others could read.
  EXPECT_FALSE(KeyFileStore(path, "/data/x").write("t", "u", "l", "00").ok());
  chmod(path.c_str(), 0600);
  // Execute permission for the group on the directory is enough for a refusal, even with the file
  // itself back at 0600.
  chmod(dir.c_str(), 0710);
  EXPECT_EQ(KeyFileStore(path, "/data/x").read("t").outcome, CredentialRead::Outcome::Failed);
  // Restored so the next refusals can come only from the link and the location.
  chmod(dir.c_str(), 0700);
  const std::string link = dir + "/link.txt";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(KeyFileStore(link, "/data/x").read("t").outcome, CredentialRead::Outcome::Failed);
  char resolved[PATH_MAX];
  // The resolved path is used as the data directory, so a link somewhere in the scratch path
  // cannot hide that the key file lies inside it.
  ASSERT_NE(realpath(dir.c_str(), resolved), nullptr);
  EXPECT_EQ(KeyFileStore(path, resolved).read("t").outcome, CredentialRead::Outcome::Failed);
  // With the parent as data directory, the key file lies two levels down and is still refused.
  const std::string above = std::string(resolved).substr(0, std::string(resolved).find_last_of('/'));
  EXPECT_EQ(KeyFileStore(path, above).read("t").outcome, CredentialRead::Outcome::Failed);
  // A path that merely shares leading characters is not a containing directory: keys-other does
  // not hold keys/keys.txt.
  EXPECT_EQ(KeyFileStore(path, std::string(resolved) + "-other").read("t").outcome, CredentialRead::Outcome::Found);
}

}  // namespace
}  // namespace duru::trader
