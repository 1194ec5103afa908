// The cipher wrapper against the published GCM vectors, and sealed account credentials.
#include "ledger/sealed_secret.hpp"

#include <gtest/gtest.h>

#include "common/hex_text.hpp"
#include "ledger/aes_gcm.hpp"
#include "test_ledger.hpp"

namespace duru::trader {
namespace {

// A bad hex string is reported by EXPECT_TRUE, which does not stop the test; ASSERT_TRUE cannot be
// used in a function that returns a value.
std::vector<unsigned char> bytes(std::string_view hex) {
  std::vector<unsigned char> out;
  EXPECT_TRUE(hex_decode(hex, out).ok());
  return out;
}

// Test case 16 of the GCM specification: a 256-bit key, 60 bytes of plaintext, 20 bytes of additional data.
TEST(AesGcm, MatchesTheSpecificationsTestCase16) {
  const auto key = bytes("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto nonce = bytes("cafebabefacedbaddecaf888");
  const auto plaintext = bytes(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
      "57ba637b39");
  const auto aad = bytes("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  // The view borrows the bytes of aad, which must outlive it, and takes an explicit length because
  // the data is binary.
  const std::string_view aad_text(reinterpret_cast<const char*>(aad.data()), aad.size());
  std::vector<unsigned char> sealed;
  ASSERT_EQ(aes256_gcm_seal(key.data(), nonce.data(), aad_text, plaintext.data(), plaintext.size(), sealed),
            GcmOutcome::Ok);
  // Sealing gives the ciphertext with the tag right behind it: 60 + 16 = 76 bytes, the last
  // literal being the tag.
  EXPECT_EQ(hex_encode(sealed.data(), sealed.size()),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393"
            "ba7a0abcc9f662"
            "76fc6ece0f4e1768cddf8853bb2d551b");
  std::vector<unsigned char> opened;
  // Opening takes ciphertext and tag as separate pointers, so the one buffer is split at the
  // plaintext's length.
  ASSERT_EQ(aes256_gcm_open(key.data(), nonce.data(), aad_text, sealed.data(), plaintext.size(),
                            sealed.data() + plaintext.size(), opened),
            GcmOutcome::Ok);
  EXPECT_EQ(opened, plaintext);
  // Other additional data: refused, and nothing of the plaintext handed out.
  EXPECT_EQ(aes256_gcm_open(key.data(), nonce.data(), "other", sealed.data(), plaintext.size(),
                            sealed.data() + plaintext.size(), opened),
            GcmOutcome::Failed);
  // The vector still held the plaintext of the successful call, so this shows that a failed open
  // clears it.
  EXPECT_TRUE(opened.empty());
}

TEST(SealedSecret, IsNonceCiphertextAndTagAndOpensOnlyUntouched) {
  const MasterKey key = testing::test_key();
  // The quote and the backslash must be escaped in JSON, so the round trip covers escaping too.
  const ApiCredentials credentials("key-1", "se\"cr\\et", std::nullopt);
  std::string plaintext;
  write_api_credentials_json(credentials, plaintext);
  const auto first = seal_account_secret(key, credentials);
  const auto second = seal_account_secret(key, credentials);
  ASSERT_TRUE(first.ok() && second.ok());
  // GCM ciphertext is as long as its plaintext; the 28 bytes more are a 12-byte nonce and a
  // 16-byte tag.
  EXPECT_EQ(first->size(), plaintext.size() + 28);
  EXPECT_NE(*first, *second);  // a fresh nonce each time
  for (const auto* sealed : {&*first, &*second}) {
    const auto opened = open_account_secret(key, sealed->data(), sealed->size());
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    EXPECT_EQ(*opened, credentials);
  }
  // The label is authenticated: the same bytes sealed under another label do not open.
  std::vector<unsigned char> foreign;
  // Key, nonce and plaintext are those of the first secret, so only the label can make opening
  // fail.
  ASSERT_EQ(aes256_gcm_seal(key.data(), first->data(), "tolvar-credentials-2",
                            reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), foreign),
            GcmOutcome::Ok);
  // The cipher wrapper does not put the nonce in its output; without these 12 bytes in front,
  // opening would fail for the wrong reason.
  foreign.insert(foreign.begin(), first->begin(), first->begin() + 12);
  EXPECT_EQ(open_account_secret(key, foreign.data(), foreign.size()).error().to_string(), "account decryption failed");
  // Every flipped bit fails authentication.
  for (std::size_t i = 0; i < first->size(); ++i) {
    std::vector<unsigned char> changed = *first;
    // One bit is flipped in each byte, at a position that moves along: bit 0 in byte 0, bit 1 in
    // byte 9. Nonce, ciphertext and tag are all covered.
    changed[i] ^= static_cast<unsigned char>(1U << (i % 8));
    const auto opened = open_account_secret(key, changed.data(), changed.size());
    ASSERT_FALSE(opened.ok()) << i;
    EXPECT_EQ(opened.error().to_string(), "account decryption failed") << i;
  }
  const MasterKey other = testing::test_key(9);
  EXPECT_EQ(open_account_secret(other, first->data(), first->size()).error().to_string(), "account decryption failed");
  // One byte short of nonce plus tag: refused for its length, with a message of its own.
  EXPECT_EQ(open_account_secret(key, first->data(), 27).error().to_string(), "encrypted account is invalid");
}

TEST(SealedSecret, AnEmptyPlaintextAuthenticatesButIsNoCredentials) {
  const MasterKey key = testing::test_key();
  const unsigned char nonce[12] = {1, 2, 3};
  std::vector<unsigned char> body;
  // With no plaintext the output is the tag alone.
  ASSERT_EQ(aes256_gcm_seal(key.data(), nonce, kSealLabel, nullptr, 0, body), GcmOutcome::Ok);
  std::vector<unsigned char> sealed(nonce, nonce + 12);
  sealed.insert(sealed.end(), body.begin(), body.end());
  ASSERT_EQ(sealed.size(), 28U);
  const auto opened = open_account_secret(key, sealed.data(), sealed.size());
  ASSERT_FALSE(opened.ok());
  // A parse error means the tag was accepted and the empty text then failed as JSON; a bad tag
  // would give "account decryption failed".
  EXPECT_NE(opened.error().to_string().find("parse error"), std::string::npos) << opened.error().to_string();
}

}  // namespace
}  // namespace duru::trader
