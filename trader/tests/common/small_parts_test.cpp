// The small common parts: hexadecimal text, UUIDs, structural JSON equality, UTF-8 checks, the breakable
// mutex, the arrival-order lock, the account locks and the exception barrier.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/account_locks.hpp"
#include "common/breakable_mutex.hpp"
#include "common/exception_barrier.hpp"
#include "common/fifo_async_lock.hpp"
#include "common/hex_text.hpp"
#include "common/json_equality.hpp"
#include "common/secure_random.hpp"
#include "common/utf8_check.hpp"
#include "common/uuid_text.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Checks small utilities on their own, with no fixture and no state passed between tests. The pure
// functions are compared by input and result, and refusals by their exact text, so rewording a
// message breaks a test. The lock tests record grants in a vector from inside the callbacks, so
// both the order and the moment of a grant show up between two calls. Only the final part of the
// account lock test needs a second thread.
TEST(HexText, DecodesBothCasesAndNamesTheFaultWithoutTheText) {
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(hex_decode("00fFa0", bytes).ok());
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0xff, 0xa0}));
  EXPECT_EQ(hex_encode(bytes.data(), bytes.size()), "00ffa0");
  EXPECT_EQ(hex_decode("abc", bytes).error().to_string(), "odd number of hex digits");
  EXPECT_EQ(hex_decode("0g", bytes).error().to_string(), "invalid hex character");
  // The vector still held three bytes from the first decode, so being empty here means that a
  // refused decode clears its output.
  EXPECT_TRUE(bytes.empty());
}

TEST(SecureRandom, MakesVersion4Uuids) {
  const std::string a = *new_uuid_v4();
  const std::string b = *new_uuid_v4();
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, whose top
  // two bits are the variant bits 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

TEST(UuidText, ReadsTheWrittenFormsAndWritesTheCanonicalOne) {
  const std::string canonical = "3f2c1a9e-8b7d-4c6e-9f01-23456789abcd";
  // The literals are wrapped in std::string because a braced list in a range-for needs one element
  // type, and canonical is already a std::string.
  for (const std::string& text : {canonical, std::string("3F2C1A9E-8B7D-4C6E-9F01-23456789ABCD"),
                                 std::string("3f2c1a9e8b7d4c6e9f0123456789abcd"),
                                 std::string("{3f2c1a9e-8b7d-4c6e-9f01-23456789abcd}"),
                                 std::string("urn:uuid:3f2c1a9e-8b7d-4c6e-9f01-23456789abcd")}) {
    const Result<UuidBytes> bytes = parse_uuid_text(text, "id");
    ASSERT_TRUE(bytes.ok()) << text;
    EXPECT_EQ(uuid_text(*bytes), canonical) << text;
  }
  // The fourth text has the right length of 36 but its last hyphen is misplaced, so length alone
  // does not pass. The urn prefix is accepted only before the hyphenated form.
  for (const std::string text : {"", "3f2c1a9e-8b7d-4c6e-9f01-23456789abc", "3f2c1a9e-8b7d-4c6e-9f01-23456789abcdd",
                                 "3f2c1a9e-8b7d-4c6e-9f0123456789abcd-", "3f2c1a9e-8b7d-4c6e-9f01-23456789abcg",
                                 "{3f2c1a9e-8b7d-4c6e-9f01-23456789abcd", "3f2c1a9e 8b7d 4c6e 9f01 23456789abcd",
                                 "urn:uuid:3f2c1a9e8b7d4c6e9f0123456789abcd"}) {
    const Result<UuidBytes> bytes = parse_uuid_text(text, "deployment ID");
    ASSERT_FALSE(bytes.ok()) << text;
    EXPECT_EQ(bytes.error().to_string(), "deployment ID is not a UUID") << text;
  }
  UuidBytes bytes;
  bytes.fill(0xFF);
  // Filling with ones and then zeros shows bits both cleared and set: byte 0xFF becomes 0x4F or
  // 0xBF, and 0x00 becomes 0x40 or 0x80.
  mark_uuid_v4(bytes);
  EXPECT_EQ(uuid_text(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  bytes.fill(0);
  mark_uuid_v4(bytes);
  EXPECT_EQ(uuid_text(bytes), "00000000-0000-4000-8000-000000000000");
}

TEST(JsonEquality, SameKindSameValueAndMissingMembersAsNull) {
  using nlohmann::json;
  // Signed and unsigned integers are one kind, but -1 and 18446744073709551615 must differ
  // although they share a 64-bit pattern. An integer differs from a float of equal value. A null
  // member equals a missing one at any depth shown, while a null array element still counts as an
  // element.
  const struct {
    json a;
    json b;
    bool equal;
  } cases[] = {
      {json(1), json(1u), true},
      {json(-1), json(18446744073709551615u), false},
      {json(1), json(1.0), false},
      {json(1.5), json(1.5), true},
      {json("1"), json(1), false},
      {json(nullptr), json::object(), false},
      {json::object(), json{{"a", nullptr}}, true},
      {json{{"a", nullptr}}, json::object(), true},
      {json{{"a", 1}}, json::object(), false},
      {json{{"a", {{"b", 1}}}}, json{{"a", {{"b", 1.0}}}}, false},
      {json{{"a", {{"b", 1}, {"c", nullptr}}}}, json{{"a", {{"b", 1}}}}, true},
      {json::array({1, 2}), json::array({1, 2}), true},
      {json::array({1, 2}), json::array({2, 1}), false},
      {json::array({nullptr}), json::array(), false},
      {json(true), json(1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    // Each pair is also compared the other way round, since the null-as-missing rule has to hold
    // whichever side lacks the member.
    EXPECT_EQ(json_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
  // An array has no member "k", so it reads as missing and equals the null on the left.
  EXPECT_TRUE(json_member_equal(json{{"k", nullptr}}, json::array(), "k"));
  EXPECT_FALSE(json_member_equal(json{{"k", "x"}}, json{{"k", "y"}}, "k"));
}

TEST(Utf8Check, RefusesIllFormedTextWithItsPosition) {
  EXPECT_TRUE(check_utf8("caf\xc3\xa9", "name").ok());
  // The byte 0xC3 opens a two-byte sequence that the text ends without completing; its position,
  // 2, is counted from zero.
  EXPECT_EQ(check_utf8("ab\xc3", "name").error().to_string(), "name is not valid UTF-8 (byte 2)");
}

TEST(ExceptionBarrier, AnEscapingExceptionIsTheWorksFailure) {
  EXPECT_EQ(*run_behind_barrier("pass failed", []() -> Result<int> { return 3; }), 3);
  // An error the work returns passes through without the "pass failed" prefix; only thrown
  // exceptions get it.
  EXPECT_EQ(run_behind_barrier("pass failed", []() -> Status { return EngineError("its own"); }).error().to_string(),
            "its own");
  EXPECT_EQ(run_behind_barrier("pass failed", []() -> Result<int> { throw std::out_of_range("key"); })
                .error()
                .to_string(),
            "pass failed: key");
  EXPECT_EQ(run_behind_barrier("pass failed", []() -> Status { throw 7; }).error().to_string(),
            "pass failed: unknown exception");
}

TEST(BreakableMutex, BreaksWhenWorkUnderItIsAbandoned) {
  BreakableMutex mutex;
  { ASSERT_TRUE(mutex.lock().has_value()); }
  EXPECT_FALSE(mutex.broken());
  try {
    // The guard is destroyed while the exception unwinds the stack, and that is what breaks the
    // mutex; the normal release above did not.
    auto guard = mutex.lock();
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.broken());
  EXPECT_FALSE(mutex.lock().has_value());

  BreakableMutex marked;
  {
    auto guard = marked.lock();
    guard->mark_broken();
  }
  EXPECT_FALSE(marked.lock().has_value());
}

TEST(FifoAsyncLock, WaitersAreCountedAndServedInArrivalOrder) {
  FifoAsyncLock lock;
  std::vector<int> granted;
  lock.acquire([&] { granted.push_back(0); });
  EXPECT_EQ(lock.waiting(), 0u);
  lock.acquire([&] { granted.push_back(1); });
  lock.acquire([&] { granted.push_back(2); });
  EXPECT_EQ(lock.waiting(), 2u);
  EXPECT_FALSE(lock.try_acquire());
  // The release runs the next waiter's callback before it returns and passes ownership on
  // directly, so the lock is not free in between.
  lock.release();
  EXPECT_EQ(lock.waiting(), 1u);
  lock.release();
  EXPECT_EQ(granted, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_FALSE(lock.try_acquire());  // the last waiter holds it
  lock.release();
  EXPECT_TRUE(lock.try_acquire());
}

TEST(AccountLocks, AccountsAreIndependentAndWaitersOfOneAreServedInArrivalOrder) {
  AccountLocks locks;
  std::vector<std::string> granted;
  std::vector<AccountLocks::Hold> holds;
  holds.reserve(8);  // a grant arrives inside a release: the holds must not move meanwhile
  const auto take = [&](const std::string& account, const std::string& name) {
    // The name is captured by copy because a queued callback runs after take has returned, when
    // the caller's temporary string is gone.
    locks.acquire(account, [&, name](AccountLocks::Hold hold) {
      granted.push_back(name);
      holds.push_back(std::move(hold));
    });
  };
  take("a", "a0");
  take("a", "a1");
  take("a", "a2");
  take("b", "b0");  // another account's holder does not wait
  EXPECT_EQ(granted, (std::vector<std::string>{"a0", "b0"}));
  EXPECT_EQ(locks.waiting("a"), 2u);
  EXPECT_EQ(locks.waiting("b"), 0u);
  EXPECT_FALSE(locks.try_acquire("a").holds());
  holds[0].reset();  // a0 hands "a" to a1
  EXPECT_EQ(granted, (std::vector<std::string>{"a0", "b0", "a1"}));
  // Holds are stored in grant order, a0, b0, a1, so index 2 is a1, which was appended during the
  // reset of a0.
  holds[2].reset();
  EXPECT_EQ(granted.back(), "a2");
  EXPECT_EQ(locks.waiting("a"), 0u);
  EXPECT_FALSE(locks.try_acquire("a").holds());  // a2 holds it
  holds.clear();
  EXPECT_TRUE(locks.try_acquire("a").holds());
  EXPECT_TRUE(locks.try_acquire("b").holds());
  // A blocking waiter is served when the holder lets go from another thread.
  AccountLocks::Hold first = locks.acquire_blocking("a");
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.reset();
  });
  // If the thread releases before this call starts, the lock is simply free, so the result does
  // not depend on the 20 ms pause.
  const AccountLocks::Hold second = locks.acquire_blocking("a");
  release.join();
  EXPECT_TRUE(second.holds());
}

}  // namespace
}  // namespace duru::trader
