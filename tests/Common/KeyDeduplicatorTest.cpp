/*
 * Pins how a wanted key is turned into a free one. A deduplicator is built with a predicate that
 * says whether a key is taken. Deduplicate returns the wanted key if it is free, and otherwise
 * lets a renamer from MakeRenamer rewrite the candidate until the predicate accepts it or the
 * renamer gives up.
 */
#include "Common/KeyDeduplicator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "Common/SimpleByteStrDeduplicator.h"
#include "Common/SimpleStringDeduplicator.h"
#include "Common/StrMapKeyDeduplicator.h"

namespace kyv {
namespace {

TEST(KeyDeduplicatorTest, StringKeysGetTheFirstFreeCounterSuffix) {
  const std::set<std::string> taken = {"F1", "F1_1", "F1_2_1", "", "_1"};
  SimpleStringDeduplicator dedup([&](const std::string& k) { return taken.count(k) != 0; });
  const struct {
    const char* wanted;
    const char* expected;
  } cases[] = {
      {"F2", "F2"},      // free: unchanged
      {"F1", "F1_2"},    // F1 and F1_1 taken
      {"F1_1", "F1_1_1"},
      {"", "_2"},        // empty and _1 taken
  };
  // Deduplicate does not record its results, so the rows do not affect each other. F1_1 is taken
  // as a whole name and gets a new counter, giving F1_1_1.
  for (const auto& c : cases) EXPECT_EQ(dedup.Deduplicate(c.wanted), c.expected) << c.wanted;
}

TEST(KeyDeduplicatorTest, FreeKeyNeverCallsTheRenamer) {
  int asked = 0;
  SimpleStringDeduplicator dedup([&](const std::string&) {
    ++asked;
    return false;
  });
  EXPECT_EQ(dedup.Deduplicate("Name"), "Name");
  EXPECT_EQ(asked, 1);
}

TEST(KeyDeduplicatorTest, CandidatesNeverCompound) {
  // Only k_3 is free, so suffixes piling up as k_1_1 would never reach it.
  SimpleStringDeduplicator dedup([](const std::string& k) { return k != "k_3"; });
  EXPECT_EQ(dedup.Deduplicate("k"), "k_3");
  // The renamer builds from the wanted key and its own counter, not from the candidate passed in.
  auto renamer = dedup.MakeRenamer("k");
  std::string candidate = "k";
  EXPECT_TRUE(renamer(candidate));
  EXPECT_EQ(candidate, "k_1");
  EXPECT_TRUE(renamer(candidate));
  EXPECT_EQ(candidate, "k_2");
}

TEST(KeyDeduplicatorTest, ByteStringKeysAppendUnderscoreAndDigits) {
  using Bytes = FlexVector<UInt8, 0>;
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // Explicit lengths keep the embedded NUL, at which a plain literal would end.
  std::set<std::string> taken = {std::string("a\0b", 3), std::string("a\0b_1", 5)};
  SimpleByteStrDeduplicator dedup([&](const Bytes& k) { return taken.count(text(k)) != 0; });
  const Bytes wanted = {'a', 0, 'b'};
  EXPECT_EQ(text(dedup.Deduplicate(wanted)), std::string("a\0b_2", 5));
  const Bytes free_key = {'x'};
  EXPECT_EQ(text(dedup.Deduplicate(free_key)), "x");
}

TEST(KeyDeduplicatorTest, KeyPairsRenameOnlyTheFirstText) {
  using Pair = std::pair<std::string, std::string>;
  // Whole pairs are compared, so Font_2 with Other does not block Font_2 with Sub.
  std::set<Pair> taken = {{"Font", "Sub"}, {"Font_2", "Other"}};
  StrMapKeyDeduplicator dedup([&](const Pair& k) { return taken.count(k) != 0; });
  EXPECT_EQ(dedup.Deduplicate({"Font", "Sub"}), (Pair{"Font_1", "Sub"}));
  EXPECT_EQ(dedup.Deduplicate({"Font", "Other"}), (Pair{"Font", "Other"}));
  // The predicate holds taken by reference and sees this at once.
  taken.insert({"Font_1", "Sub"});
  EXPECT_EQ(dedup.Deduplicate({"Font", "Sub"}), (Pair{"Font_2", "Sub"}));
}

// A key type whose renamer can run out of candidates.
class LimitedDeduplicator : public KeyDeduplicator<std::string> {
public:
  using KeyDeduplicator::KeyDeduplicator;
  Renamer MakeRenamer(const std::string& wanted) override {
    return [wanted, left = 2](std::string& candidate) mutable {
      // Two calls succeed, the third reports that no candidate is left.
      if (left-- == 0) return false;
      candidate = wanted + "+";
      return true;
    };
  }
};

TEST(KeyDeduplicatorTest, ExhaustedRenamerGivesEmptyKey) {
  LimitedDeduplicator dedup([](const std::string&) { return true; });
  EXPECT_EQ(dedup.Deduplicate("k"), "");
}

}  // namespace
}  // namespace kyv
