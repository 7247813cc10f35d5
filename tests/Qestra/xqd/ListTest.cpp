// List numbering: templates and bullets by level, labels parsed and
// formatted, and item counts restarted where a label jumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/xqd/xqtllist.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"

namespace kyv::Qestra {
namespace {

std::string Utf8(const ichar* t) { return test::Utf8(t); }

TEST(ListTest, TemplatesAndBulletsFollowTheLevel) {
  const char* templates[] = {"(i)", "9.", "a.", "i.", "(i)"};
  // Templates repeat after four levels, so level 4 gives "(i)" again, as level 0 does. Bullets
  // repeat after three, so level 3 is back at 0x2022.
  for (int level = 0; level < 5; ++level) EXPECT_EQ(Utf8(xqTLListDefaultTemplate(level)), templates[level]);
  const ichar bullets[] = {0x2022, 0x25E6, 0x25A0, 0x2022};
  for (int level = 0; level < 4; ++level) EXPECT_EQ(xqTLListDefaultBullet(level), bullets[level]);
  EXPECT_EQ(xqTLListCountLevels(u"9."), 1);
  EXPECT_EQ(xqTLListCountLevels(u"9.9."), 2);
  // A space between parts does not end the count, and the last part counts even with no
  // punctuation after it.
  EXPECT_EQ(xqTLListCountLevels(u"9. 9.a"), 3);
}

TEST(ListTest, LabelsParseToTemplatesAndValues) {
  const struct {
    const char16_t* label;
    const char* want;  // null: no label
    // Roman numerals become numbers (iv is 4, XII is 12), but a single letter is kept as its
    // character code: "(b)" gives 98, not 2.
    std::vector<int32_t> values;
  } cases[] = {
      {u"12. text", "9.", {12}}, {u"iv) text", "i)", {4}},    {u"(b) text", "(a)", {98}},
      {u"1.2. text", "9.9.", {1, 2}}, {u"1a. text", nullptr, {}}, {u"word text", nullptr, {}},
      {u"XII. text", "I.", {12}},
  };
  for (const auto& c : cases) {
    int32_t values[kXQMaxListValues] = {};
    // Goes in as the capacity of values and comes back as the number of values parsed, 2 for
    // "1.2.".
    int count = kXQMaxListValues;
    ichar* t = xqTLListParseLabelText(c.label, values, &count);
    if (!c.want) {
      EXPECT_EQ(t, nullptr) << Utf8(c.label);
      // EXPECT_EQ does not stop the test, so a label returned against expectation is still
      // released; free does nothing on null.
      std::free(t);
      continue;
    }
    ASSERT_NE(t, nullptr) << Utf8(c.label);
    EXPECT_EQ(Utf8(t), c.want) << Utf8(c.label);
    EXPECT_EQ(std::vector<int32_t>(values, values + count), c.values) << Utf8(c.label);
    std::free(t);
  }
}

TEST(ListTest, NumbersAreFormattedByTheirTemplate) {
  const struct {
    const char16_t* tmpl;
    std::vector<int32_t> values;
    const char* want;
  } cases[] = {{u"9.9.", {3, 7}, "3.7."}, {u"I.", {4}, "IV."}, {u"a)", {99}, "c)"},
               {u"(i)", {1999}, "(mcmxcix)"}, {u"A.", {98}, "B."}, {u"9.9.", {5}, "5.9."}};
  for (const auto& c : cases) {
    ichar* out = xqTLListFormatNumber(c.tmpl, c.values.data(), int(c.values.size()));
    EXPECT_EQ(Utf8(out), c.want) << Utf8(c.tmpl);
    std::free(out);
  }
}

// "1.", "2.", "5.": the third item restarts, and counting gives it 5 again.
TEST(ListTest, AJumpInTheLabelsRestartsTheCountAtTheShownNumber) {
  // Owns the dictionaries while paras lends out plain pointers; growth of this vector moves the
  // owners, not the dictionaries.
  std::vector<std::unique_ptr<SDF::Obj>> owned;
  std::vector<SDF::Obj*> paras;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<SDF::Dict>());
    paras.push_back(owned.back().get());
  }
  const ichar* labels[] = {u"1. one", u"2. two", u"5. five", u"6. six"};
  xqTLListDetectCountResetsIn(paras.data(), labels, 4, 1);
  EXPECT_EQ(paras[0]->FindObj("ListCountReset"), nullptr);
  EXPECT_EQ(paras[1]->FindObj("ListCountReset"), nullptr);
  ASSERT_NE(paras[2]->FindObj("ListCountReset"), nullptr);
  EXPECT_EQ(paras[3]->FindObj("ListCountReset"), nullptr);
  // Needs the reset that detection left on the third paragraph, so it runs second.
  xqTLListAssignItemCountsIn(paras.data(), 4);
  const int32_t shown[] = {1, 2, 5, 6};
  for (int i = 0; i < 4; ++i) {
    // ItemCount is zero-based: the stored counts are 0, 1, 4 and 5.
    const int32_t value = int32_t(paras[size_t(i)]->FindObj("ItemCount")->GetNumber()) + 1;
    EXPECT_EQ(value, shown[i]) << i;
  }
}

}  // namespace
}  // namespace kyv::Qestra
