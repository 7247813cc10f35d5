/*
 * Checks the comparisons that order package names, the reading of target modes, and GUIDs made
 * from a seed. A table of pairs fixes the sign of the natural order with and without case folding.
 * A seeded set of short names is then run through every triple, to show that both orders can serve
 * a sorted container. The last test ties GUID bytes to the random generator and then to their text
 * form.
 */
#include "OPC/NameOrder.h"

#include <gtest/gtest.h>

#include "Common/XorShiftRandom.h"

#include <random>
#include <string>
#include <vector>

namespace kyv {
namespace OPC {
namespace {

TEST(NameOrderTest, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int no_case;  // NaturalCompare with folding
    int with_case;
  };
  // Digit runs compare by value, so slide2 precedes slide10, and on equal value the extra leading
  // zero sorts first. 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, landing before x2;
  // the run of nines exceeds 64 bits too. The byte 0xC3 sorts before a, which an unsigned byte
  // comparison would reverse.
  const Case cases[] = {
      {"/ppt/slides/slide2.xml", "/ppt/slides/slide10.xml", -1, -1},
      {"SLIDE1.XML", "slide1.xml", 0, -1},
      {"slide01", "slide1", -1, -1},
      {"slide1", "slide2", -1, -1},
      {"/a", "/a/b", -1, -1},
      {"rId9", "rId10", -1, -1},
      {"rId1", "rid1", 0, -1},
      {"x99999999999999999999999999", "x100000000000000000000000000", -1, -1},
      {"x4294967297", "x2", 1, 1},
      {"/media/image01.png", "/media/image1.png", -1, -1},
      {"\xc3\xa9", "a", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NaturalCompare(c.a, c.b, true), c.no_case) << c.a << " " << c.b;
    // Swapping the arguments must flip the sign exactly, and 0 must stay 0.
    EXPECT_EQ(NaturalCompare(c.b, c.a, true), -c.no_case) << c.a << " " << c.b;
    EXPECT_EQ(NaturalCompare(c.a, c.b, false), c.with_case) << c.a << " " << c.b;
  }
  EXPECT_FALSE(LessNoCase("PNG", "png"));
  EXPECT_FALSE(LessNoCase("png", "PNG"));
  // LessNoCase is a plain text order: xml10 comes before xml2 because 1 is less than 2, where
  // NaturalCompare would reverse them.
  EXPECT_TRUE(LessNoCase("xml1", "xml10"));
  EXPECT_TRUE(LessNoCase("xml10", "xml2"));
  // The mode is matched with its case, and a text that matches neither gives 0.
  EXPECT_EQ(ParseTargetMode("External"), 1);
  EXPECT_EQ(ParseTargetMode("Internal"), 2);
  EXPECT_EQ(ParseTargetMode("external"), 0);
}

// Irreflexive, asymmetric, transitive, with transitive equivalence: what an
// ordered map needs of its comparison.
TEST(NameOrderTest, NaturalOrdersAreStrictWeakOrders) {
  // The fixed seed gives the same names on every run. The small alphabet makes leading zeros, case
  // pairs, empty names and duplicates frequent.
  std::mt19937 rng(7);
  const char alphabet[] = "0019aAbB/.";
  std::vector<std::string> names;
  for (int i = 0; i < 90; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % (sizeof alphabet - 1)];
    names.push_back(s);
  }
  for (bool fold : {true, false}) {
    auto less = [fold](const std::string& a, const std::string& b) { return NaturalCompare(a, b, fold) < 0; };
    auto equiv = [&](const std::string& a, const std::string& b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : names) {
      ASSERT_FALSE(less(a, a)) << a;
      for (const auto& b : names) {
        if (less(a, b)) {
          ASSERT_FALSE(less(b, a)) << a << " " << b;
        }
        for (const auto& c : names) {
          if (less(a, b) && less(b, c)) {
            ASSERT_TRUE(less(a, c)) << a << " " << b << " " << c;
          }
          if (equiv(a, b) && equiv(b, c)) {
            ASSERT_TRUE(equiv(a, c)) << a << " " << b << " " << c;
          }
        }
      }
    }
  }
}

// The text keeps the bytes in stored order: the first two digits are the
// lowest byte of the first draw, not the draw read as a number.
TEST(NameOrderTest, GuidFromSeedAndItsText) {
  Common::XorShiftRandom random(1234);
  const UInt32 first = random.Next();
  const Guid guid = NewGuidFromSeed(1234);
  EXPECT_EQ(guid, NewGuidFromSeed(1234));
  EXPECT_NE(guid, NewGuidFromSeed(1235));
  // Bytes are taken lowest first: a draw of 0x11223344 would give 44 33 22 11.
  EXPECT_EQ(guid[0], first & 0xff);
  EXPECT_EQ(guid[1], (first >> 8) & 0xff);
  EXPECT_EQ(guid[3], first >> 24);

  Guid fixed{};
  // The bytes run 0x0A, 0x1B, 0x2C and so on; the last, 15 * 17 + 10 = 265, keeps only its low
  // byte, 0x09.
  for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = static_cast<UInt8>(i * 17 + 10);
  EXPECT_EQ(GuidToText(fixed, true, true), "{0A1B2C3D-4E5F-7081-92A3-B4C5D6E7F809}");
  EXPECT_EQ(GuidToText(fixed, false, false), "0a1b2c3d-4e5f-7081-92a3-b4c5d6e7f809");
}

}  // namespace
}  // namespace OPC
}  // namespace kyv
