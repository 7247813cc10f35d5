// The document's font list: the resource walk, de-duplication, re-tags,
// names for unnamed fonts, and choosing fonts by name, family and style.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// The strings become objects 1, 2, 3 and so on in list order, and every "n 0 R" relies on that:
// inserting one in the middle shifts all later references, so add new objects at the end. Pages 3
// and 4 share resource dictionary 5. Page 16 has no resources of its own and takes font 17 from
// node 6. Form 15 leads to form 21, which holds font 22. With loop set, node 6 names itself as its
// parent, so a climb from page 16 towards the root never reaches node 2.
std::string FontListPdf(bool loop = false) {
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R >>",
      "<< /Font << /F1 7 0 R /F2 8 0 R /F3 9 0 R /T1 10 0 R /T2 11 0 R /A 12 0 R /AB 13 0 R /C 14 0 R >> "
      "/XObject << /Fm1 15 0 R >> >>",
      std::string("<< /Type /Pages /Parent ") + (loop ? "6" : "2") +
          " 0 R /Kids [16 0 R] /Count 1 /Resources << /Font << /FI 17 0 R >> >> >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor << /FontFile2 18 0 R >> >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor << /FontFile2 18 0 R >> >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor << /FontName /ABCDEF+Arial "
      "/FontFile2 19 0 R >> >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << >> >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Arial >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Composite /Encoding /Identity-H /DescendantFonts [20 0 R] >>",
      Stream("", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm2 21 0 R >> >>"),
      "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Inherited >>",
      Stream("aaaa"),
      Stream("bbbb"),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Composite /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> >>",
      Stream("", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /D 22 0 R >> >>"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Deep >>",
  });
}

// Copies the names, so the result doesn't depend on the list staying alive. Each of the first
// count entries must have a non-null name, since std::string can't be built from a null pointer.
std::vector<std::string> Names(XQFontListEntry* list, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(list[i].name);
  return names;
}

// Compares whole names: "Arial" does not match "ABCDEF+Arial".
bool Has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

TEST_F(XqdTest, FontListWalksEveryResourceOnce) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_fontlist.pdf", FontListPdf()).c_str());
  ASSERT_NE(doc, nullptr);
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> names = Names(list, count);
  // The shared dictionary once, the inherited font, the font of a form in a form.
  EXPECT_EQ(count, 10);
  // Reached only through the parent of page 16, not through a page's own dictionary.
  EXPECT_TRUE(Has(names, "Inherited"));
  EXPECT_TRUE(Has(names, "Deep"));
  // The two Type 3 fonts have no BaseFont, so the list makes up numbered names for them, starting
  // at 0.
  EXPECT_TRUE(Has(names, "type3Font0"));
  EXPECT_TRUE(Has(names, "type3Font1"));
  // Two dictionaries with one program keep their name; another program gets a new tag.
  int arial_tagged = 0, retagged = 0;
  // regex_match must cover the whole name, so neither plain "Arial" nor "Arial,Bold" counts as
  // tagged.
  const std::regex tag("[A-Z]{6}\\+Arial");
  for (const std::string& n : names) {
    if (n == "ABCDEF+Arial") ++arial_tagged;
    if (std::regex_match(n, tag) && n != "ABCDEF+Arial") ++retagged;
  }
  // F1 and F2 both point at program 18 and stay two entries; F3 has the same BaseFont but program
  // 19, so it is the one renamed.
  EXPECT_EQ(arial_tagged, 2);
  EXPECT_EQ(retagged, 1);
  EXPECT_EQ(xqFontListRetagCount(doc), 1);
  // The same list comes back.
  int again = 0;
  // Compares pointers, not contents: a second call must not build a new list. The test frees only
  // the document, never the list.
  EXPECT_EQ(xqFontListGet(doc, &again), list);
  EXPECT_EQ(again, count);

  // Choosing: Arial is found by name and is not bold, so its bold sibling comes back.
  PDF::YzvFont* bold = xqChooseDocFontByNameAndWeight(doc, "Arial", 1);
  ASSERT_NE(bold, nullptr);
  // Zero-filled, and the size passed on is one less, so the last byte stays a terminator whatever
  // the call writes.
  char name[128] = {};
  xqFontGetName(bold, name, sizeof(name) - 1);
  EXPECT_STREQ(name, "Arial,Bold");
  EXPECT_EQ(xqFontListFindFont(doc, "Composite"), nullptr);
  EXPECT_NE(xqFontListFindEngineFont(doc, "Arial", false), nullptr);
  EXPECT_EQ(xqFontListFindEngineFont(doc, "Arial", true), nullptr);
  // An index of -1 still yields a text, compared letter by letter, so the spelling here must match
  // the library's.
  EXPECT_STREQ(xqFontListTypeName(list, count, -1), "Error occured");
  xqDocFree(doc);
}

// The new tag of a clashing program comes from the font, not from chance:
// the document opened again, or opened beside another, tags it alike, so
// the saved file and the warnings that name the font read the same.
TEST_F(XqdTest, FontListRetagsAClashingProgramAlikeEveryTime) {
  const std::string path = WriteTemp("xqd_fontlist_retag.pdf", FontListPdf());
  std::vector<std::string> retags;
  // Runs 0 and 1 open the document alone; run 2 has a second copy open beside it.
  for (int run = 0; run < 3; ++run) {
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQDoc* beside = run == 2 ? xqDocOpen(path.c_str()) : nullptr;
    // The other document is listed first, so a tag drawn from a counter shared by the process
    // would differ in run 2. The count pointer may be null.
    if (beside) xqFontListGet(beside, nullptr);
    int count = 0;
    XQFontListEntry* list = xqFontListGet(doc, &count);
    ASSERT_NE(list, nullptr);
    const std::regex tag("[A-Z]{6}\\+Arial");
    std::string retagged;
    for (const std::string& n : Names(list, count)) {
      if (std::regex_match(n, tag) && n != "ABCDEF+Arial") retagged = n;
    }
    // Without this check three empty strings would compare equal below and the test would pass
    // with nothing retagged.
    EXPECT_FALSE(retagged.empty());
    retags.push_back(retagged);
    if (beside) xqDocFree(beside);
    xqDocFree(doc);
  }
  EXPECT_EQ(retags[1], retags[0]);
  EXPECT_EQ(retags[2], retags[0]);
  std::remove(path.c_str());
}

TEST_F(XqdTest, FontListStopsAtAPageTreeLoop) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_fontlist_loop.pdf", FontListPdf(true)).c_str());
  // Refusing the file at opening is accepted too, so that case is a skip and not a failure.
  if (!doc) GTEST_SKIP() << "the library refuses the looping page tree";
  int count = 0;
  xqFontListGet(doc, &count);  // ends; the loop is not followed for ever
  xqDocFree(doc);
}

TEST_F(XqdTest, EntriesWithoutFontAreSkipped) {
  XQFontListEntry entries[2];
  entries[0].auxName = static_cast<char*>(std::malloc(4));
  std::snprintf(entries[0].auxName, 4, "aux");
  // A start value other than 0, so the check below proves that the call wrote the count even
  // though it returned null.
  int count = 7;
  EXPECT_EQ(xqFontListGetMappedCharArray(nullptr, entries, 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(yzvErrorGet(), 3);
  // The string was allocated by the test, so the test releases it; the call must not have done so.
  std::free(entries[0].auxName);
  entries[0].auxName = nullptr;
}

TEST(FontListFormatTest, CharacterRanges) {
  std::vector<uint16_t> values;
  for (uint16_t v = 0x20; v <= 0x7E; ++v) values.push_back(v);
  for (uint16_t v = 0xA0; v <= 0xFF; ++v) values.push_back(v);
  EXPECT_EQ(xqFormatCharRanges(values.data(), int(values.size())), "20 7E A0 FF");
  // Empty input still gives a pair, not an empty string.
  EXPECT_EQ(xqFormatCharRanges(nullptr, 0), "0 FFFFFFFF");
  const uint16_t one[] = {0x41};
  // A single value is both ends of its range.
  EXPECT_EQ(xqFormatCharRanges(one, 1), "41 41");
  // Every value in the listed text is followed by a space, the last one included. U+1D43B is the
  // pair D835 DC3B, and the last two rows use those halves alone: a high half before an ordinary
  // character, and a low half with no high one before it. In the third row the hex escape ends at
  // "x" because that is no hex digit; a letter such as "A" there would be read as part of the
  // number.
  const struct {
    std::u16string text;
    const char* listed;
  } lists[] = {
      {u"A\u20AC", "41 20AC "},
      {u"x\U0001D43B\U0001F600", "78 1D43B 1F600 "},  // each pair one value
      {u"\xD835x", "D835 78 "},                         // a lone half as it is
      {u"x\xDC3B", "78 DC3B "},
  };
  for (const auto& l : lists) {
    EXPECT_EQ(xqFormatCharList(l.text.c_str()), l.listed) << l.listed;
  }
}

}  // namespace
}  // namespace kyv::Qestra
