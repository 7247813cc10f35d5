// The replace font dictionary (chains, cycles, the substitution file) and
// formatted fragments flattened into text and run formats, with style
// values bounded by their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Ezxml.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Gives the dictionary tests an open document whose single page has an empty content stream, since
// these tests need a place to keep the dictionary and not page content. The fixture owns doc: it
// is opened once per test and freed in TearDown, so entries added by one test are not there in the
// next.
class ReplaceDictTest : public XqdTest {
protected:
  // The base fixture is set up before the document is opened, and TearDown runs the other way
  // round, so the document lives wholly inside the base fixture's lifetime.
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_replacedict.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                              Stream("")}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
};

TEST_F(ReplaceDictTest, ChainsResolveCyclesStopAndTheFileIsRead) {
  // The text covers the line forms the loader must take: a line starting with % is skipped, a line
  // without an arrow is passed over without failing the load, blanks around a name are trimmed,
  // and the arrow works with or without blanks. The blank inside "Liberation Sans" belongs to the
  // name and stays.
  ASSERT_EQ(xqReplaceDictLoadText(doc,
                                  "% Times -> Ignored\n"
                                  "  Arial   ->   Helvetica  \n"
                                  "Helvetica -> Liberation Sans\n"
                                  "no arrow here\n"
                                  "A->B\nB->A\n"),
            0);
  // Starts non-empty, so the check for "" below proves that the lookup overwrites it when the
  // entry has no uid.
  std::string uid = "x";
  // Two links are followed: Arial gives Helvetica, and Helvetica gives Liberation Sans, which has
  // no entry and ends the chain.
  EXPECT_EQ(xqReplaceDictLookup(doc, "Arial", &uid), "Liberation Sans");
  EXPECT_EQ(uid, "");
  EXPECT_EQ(xqReplaceDictLookup(doc, "Times", nullptr), "");
  // A cycle stops after five links, on the fifth link's name.
  EXPECT_EQ(xqReplaceDictLookup(doc, "A", nullptr), "B");
  // Adding a name that already has an entry replaces its target. Arial now leads to Courier, which
  // has no entry, so the chain through Helvetica is no longer taken.
  ASSERT_EQ(xqReplaceDictAdd(doc, "Arial", "Courier", "ABC123"), 0);
  EXPECT_EQ(xqReplaceDictLookup(doc, "Arial", &uid), "Courier");
  EXPECT_EQ(uid, "ABC123");
  // Starts true, so that false afterwards can only come from the call; the Helvetica entry was
  // loaded from text and carries no uid.
  bool has_uid = true;
  EXPECT_EQ(xqReplaceDictHas(doc, "Helvetica", &has_uid), 1);
  EXPECT_FALSE(has_uid);
  EXPECT_EQ(xqReplaceDictHas(doc, "Nothing", nullptr), 0);
  EXPECT_EQ(xqReplaceDictSubstituteAll(doc), 0);
  ASSERT_EQ(xqReplaceDictSetSubstituteAll(doc), 0);
  EXPECT_EQ(xqReplaceDictSubstituteAll(doc), 1);
  EXPECT_EQ(xqReplaceDictLoadFile(doc, "/nonexistent/subst.txt"), 5);
}

// A font's uid brought up to date: only a different one is written, and
// the entry keeps its replacement and used characters; the used
// characters of a selection go in once each.
TEST_F(ReplaceDictTest, UidsAreBroughtUpToDateAndUsedCharactersGoInOnce) {
  EXPECT_EQ(xqReplaceDictUpdateFontUID(doc, "", "U1"), 31);
  // No entry: no report of its own, the error pending (none) returned.
  yzvErrorClear();
  EXPECT_EQ(xqReplaceDictUpdateFontUID(doc, "Nobody", "U1"), 0);
  // The update above must not have created an entry for the unknown font.
  EXPECT_EQ(xqReplaceDictLookupUID(doc, "Nobody", nullptr), "");
  ASSERT_EQ(xqReplaceDictAdd(doc, "Arial", "Helvetica", nullptr), 0);
  std::string uid = "x";
  EXPECT_EQ(xqReplaceDictLookupUID(doc, "Arial", &uid), "Helvetica");
  EXPECT_EQ(uid, "");
  // The page's text, "AAB" with "A" twice, as one selection.
  XQDoc* text_doc = xqDocOpen(WriteTemp("xqd_usedchars.pdf",
                                        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                                 Stream("BT /F1 12 Tf 20 100 Td (AAB) Tj ET"),
                                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}))
                                  .c_str());
  ASSERT_NE(text_doc, nullptr);
  XQPage* page = xqDocGetPage(text_doc, 0);
  ASSERT_NE(page, nullptr);
  const std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQTextSelection* all = xqTLSelectionFromPositions(lines[0], 0, lines[0], lines[0]->count - 1);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(xqReplaceDictGetUsedCharArray(doc, "", all), 31);
  EXPECT_EQ(xqReplaceDictGetUsedCharArray(doc, "Nobody", all), 0);
  // The second round meets codes that the first one stored. Without a check against the stored
  // array it would append 65 and 66 again.
  for (int round = 0; round < 2; ++round) ASSERT_EQ(xqReplaceDictGetUsedCharArray(doc, "Arial", all), 0);
  // Reads the used character codes from the third element of the font's entry, in stored order. A
  // missing entry or array gives an empty vector, so a comparison fails instead of the test
  // crashing.
  auto used = [&]() {
    std::vector<int> out;
    SDF::Obj* entry = xqReplaceDictGet(doc)->FindObj("Arial");
    SDF::Obj* codes = entry && entry->IsArray() && entry->Size() > 2 ? entry->GetAt(2) : nullptr;
    for (int i = 0; codes && codes->IsArray() && i < codes->Size(); ++i) out.push_back(int(codes->GetAt(i)->GetNumber()));
    return out;
  };
  EXPECT_EQ(used(), (std::vector<int>{65, 66}));
  ASSERT_EQ(xqReplaceDictUpdateFontUID(doc, "Arial", "F00D-2"), 0);
  EXPECT_EQ(xqReplaceDictLookupUID(doc, "Arial", &uid), "Helvetica");
  EXPECT_EQ(uid, "F00D-2");
  bool has_uid = false;
  EXPECT_EQ(xqReplaceDictHas(doc, "Arial", &has_uid), 1);
  EXPECT_TRUE(has_uid);
  EXPECT_EQ(used(), (std::vector<int>{65, 66}));
  // Numbers of the file that are no character code name none: "A" and "B"
  // go in again behind them, once each.
  SDF::Obj* codes = xqReplaceDictGet(doc)->FindObj("Arial")->GetAt(2);
  while (codes->Size() > 0) codes->EraseAt(0);
  // Each value fails as a character code in its own way: negative, far beyond the int range,
  // fractional, and 65602, which would turn into 66 if cut to 16 bits and so wrongly count as "B"
  // being present.
  for (double v : {-1.0, 1e20, 65.5, 65536.0 + 66}) codes->PushBackNumber(v);
  ASSERT_EQ(xqReplaceDictGetUsedCharArray(doc, "Arial", all), 0);
  // The four odd numbers are left in place and two codes are appended, making six; 65 and 66
  // therefore sit at indexes 4 and 5.
  ASSERT_EQ(codes->Size(), 6);
  EXPECT_EQ(codes->GetAt(4)->GetNumber(), 65);
  EXPECT_EQ(codes->GetAt(5)->GetNumber(), 66);
  // A third element that is not an array is refused.
  xqReplaceDictGet(doc)->FindObj("Arial")->EraseAt(2);
  // With the array erased, the number pushed here takes its place as third element. The codes
  // pointer must not be used from here on.
  xqReplaceDictGet(doc)->FindObj("Arial")->PushBackNumber(3);
  EXPECT_EQ(xqReplaceDictGetUsedCharArray(doc, "Arial", all), 14);
  // Released from the inside out: the selection, then the page it was built on, then the document
  // that holds the page.
  xqTLSelectFree(all);
  xqPageRelease(page);
  xqDocFree(text_doc);
}

// Holds the results by value, so they can be checked after the XML tree is gone.
struct Parsed {
  std::string text;
  std::vector<xqRunFormat> runs;
  std::vector<std::string> warnings;
};

// Parses the XML and flattens it. ezxml works inside the buffer it is given and its nodes point
// into it, hence the writable copy, which has to outlive the tree.
Parsed Flatten(const std::string& xml) {
  std::string copy = xml;
  ezxml_t root = ezxml_parse_str(copy.data(), copy.size());
  Parsed p;
  p.text = xqFragmentToText(root, &p.runs, &p.warnings);
  ezxml_free(root);
  return p;
}

TEST(FragmentTest, PiecesGetTheFormatsOfTheirElements) {
  Parsed p = Flatten("<Text>a<b>b<i>c</i></b></Text>");
  EXPECT_EQ(p.text, "abc");
  // The plain "a" gets no run, so the first run starts at offset 1 with "b". The nested "c" has a
  // run of its own that adds italic to the bold it inherits.
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].start, 1);
  EXPECT_TRUE(p.runs[0].bold && !p.runs[0].italic);
  EXPECT_TRUE(p.runs[1].bold && p.runs[1].italic);
  p = Flatten("<Text><p style='font-size: 8pt;'><span style='font-size: large;'>big</span> small</p></Text>");
  ASSERT_EQ(p.runs.size(), 2u);
  // A keyword size such as large is stored as a factor, a point size as an absolute value. After
  // the span closes, " small" is back to the 8pt of its paragraph.
  EXPECT_FLOAT_EQ(p.runs[0].relativeSize, 1.29f);
  EXPECT_FLOAT_EQ(p.runs[1].size, 8.0f);
  p = Flatten("<Text><g id='12-3'>x</g><span style='color: #ff8000; text-align: justifyAll;'>y</span></Text>");
  ASSERT_EQ(p.runs.size(), 2u);
  // The id is split at the hyphen: 12-3 gives paragraph 12 and style 3.
  EXPECT_EQ(p.runs[0].paragraphId, 12);
  EXPECT_EQ(p.runs[0].styleIndex, 3);
  EXPECT_EQ(p.runs[1].colour, 0xFF8000u);
  EXPECT_EQ(p.runs[1].align, 'A');
  // A trailing semicolon is accepted, the unknown spelling "centre" falls back to left, and the
  // case of the code matters: 'F' is justify while 'f' is justifyRight.
  struct {
    const char* value;
    int code;
  } aligns[] = {{"justify;", 'F'}, {"centre", 'L'}, {"center", 'C'}, {"justifyRight", 'f'}};
  for (const auto& a : aligns) {
    // A fresh format for each value, so no alignment carries over from the case before.
    xqRunFormat r;
    xqFragmentParseStyle(&r, (std::string("text-align: ") + a.value).c_str(), nullptr);
    EXPECT_EQ(r.align, a.code) << a.value;
  }
  // Text directly inside an upper-case P stands between items.
  p = Flatten("<Text><P>dropped<p>kept</p></P></Text>");
  EXPECT_EQ(p.text, "kept");
}

TEST(FragmentTest, StyleValuesLongerThanTheirFieldsAreIgnoredWithAWarning) {
  const std::string long_family(600, 'F'), long_value(150, '9');
  Parsed p = Flatten("<Text><span style='font-family: " + long_family + "; align: " + long_value +
                     "; leading-mode: " + long_value + "; leading: " + long_value + ";'>x</span></Text>");
  // The text keeps its run although all four values are rejected; only the fields stay unset, with
  // 0 for align and -1 for leading, and each rejected value adds one warning.
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_TRUE(p.runs[0].family.empty());
  EXPECT_EQ(p.runs[0].align, 0);
  EXPECT_TRUE(p.runs[0].leadingMode.empty());
  EXPECT_FLOAT_EQ(p.runs[0].leading, -1);
  EXPECT_EQ(p.warnings.size(), 4u);
  // Short values for three of the same properties are stored without a warning, which shows that
  // the length caused the rejection above and not the property names.
  p = Flatten("<Text><span style='font-family: Arial; leading-mode: Exact; leading: 14;'>x</span></Text>");
  EXPECT_EQ(p.runs[0].family, "Arial");
  EXPECT_EQ(p.runs[0].leadingMode, "Exact");
  EXPECT_FLOAT_EQ(p.runs[0].leading, 14);
  EXPECT_TRUE(p.warnings.empty());
}

}  // namespace
}  // namespace kyv::Qestra
