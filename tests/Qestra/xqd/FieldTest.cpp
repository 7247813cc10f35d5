// Text fields: ids, marks on characters and pages, finding and selecting a
// field's run, colours, the visited walk and stray marks on spaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::LineText;
using test::MakePdf;
using test::Stream;
using test::Utf8;
using test::WriteTemp;
using test::XqdTest;

// Two pages; the first has "alpha" and "beta" apart on one line (a
// synthetic space between them) and "gamma" below, the second "delta".
std::string FieldPdf() {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const std::string one =
      "BT /F1 12 Tf 72 700 Td (alpha) Tj 60 0 Td (beta) Tj ET\nBT /F1 12 Tf 72 686 Td (gamma) Tj ET\n";
  const std::string two = "BT /F1 12 Tf 72 700 Td (delta) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(one), font,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 7 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(two)});
}

class FieldTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_fields.pdf", FieldPdf());
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < 2; ++i) {
      pages[i] = xqDocGetPage(doc, i);
      ASSERT_EQ(xqPageLoadContent(pages[i]), 0);
      lines[i] = BuildLines(pages[i]);
      ASSERT_FALSE(lines[i].empty());
      ASSERT_NE(xqTLGalleyCreate(lines[i][0], XQRect{720, 60, 500, 290}, 0), nullptr);
      ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[i][0]->galley)), 0);
    }
    ASSERT_EQ(lines[0].size(), 2u);
  }
  void TearDown() override {
    for (XQPage* p : pages) {
      if (p) xqPageRelease(p);
    }
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string Text(XQTextSelection* s) {
    ichar* t = s ? xqTLSelectGetText(s) : nullptr;
    const std::string out = t ? Utf8(t) : "";
    std::free(t);
    return out;
  }
  // The index of the line's first character of the word, or -1.
  int Find(XQTextLine* line, const std::string& word) {
    for (int i = 0; i + int(word.size()) <= line->count; ++i) {
      bool match = true;
      for (size_t k = 0; k < word.size() && match; ++k) match = xqTLCharCode(line->chars[i + int(k)]) == uint32_t(word[k]);
      if (match) return i;
    }
    return -1;
  }
  int Attach(SDF::Obj* field, XQTextLine* a, int from, XQTextLine* b, int to) {
    XQTextSelection* s = xqTLSelectionFromPositions(a, from, b, to);
    if (!s) return -1;
    const int status = xqTLFieldAttach(field, s);
    xqTLSelectFree(s);
    return status;
  }
  int Ids(XQPage* page) {
    SDF::Obj* ids = xqPageGetDict(page)->FindObj("FIDArray");
    return ids && ids->IsArray() ? ids->Size() : 0;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* pages[2] = {nullptr, nullptr};
  std::vector<XQTextLine*> lines[2];
};

TEST_F(FieldTest, IdsCountUpFromOneAndEachPageListsAFieldOnce) {
  SDF::Obj* first = xqTLFieldCreate(doc, "Name", -1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xqTLFieldId(first), 1);
  SDF::Obj* second = xqTLFieldCreate(doc, nullptr, -1);
  EXPECT_EQ(xqTLFieldId(second), 2);
  EXPECT_EQ(xqTLFieldId(xqTLFieldCreate(doc, nullptr, 7)), 7);
  ASSERT_NE(first->FindObj("CalloutName"), nullptr);
  EXPECT_EQ(second->FindObj("CalloutName"), nullptr);

  // One field over "gamma" on the first page and "delta" on the second,
  // attached twice: each page lists it once.
  XQTextLine* gamma = lines[0][1];
  XQTextLine* delta = lines[1][0];
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Attach(first, gamma, 0, gamma, 4), 0);
    ASSERT_EQ(Attach(first, delta, 0, delta, 4), 0);
  }
  EXPECT_EQ(Ids(pages[0]), 1);
  EXPECT_EQ(Ids(pages[1]), 1);
  EXPECT_TRUE(xqPageHasFieldId(pages[1], 1));
  EXPECT_FALSE(xqPageHasFieldId(pages[1], 2));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(xqTLCharFieldId(gamma->chars[i]), 1) << i;
  EXPECT_EQ(xqTLFieldOfChar(pages[0], gamma->chars[2]), first);

  // Found from the second page and from the first; a field without marks
  // is not found.
  XQTextSelection* found = xqTLFieldFind(pages[1], 1);
  EXPECT_EQ(Text(found), "delta");
  EXPECT_EQ(xqTLFieldOfSelection(found), first);
  xqTLSelectFree(found);
  found = xqTLFieldFind(pages[0], 1);
  EXPECT_EQ(Text(found), "gamma");
  xqTLSelectFree(found);
  EXPECT_EQ(xqTLFieldFind(pages[0], 2), nullptr);

  // Taken out again, the characters have no field.
  ASSERT_EQ(Attach(nullptr, gamma, 0, gamma, 4), 0);
  EXPECT_EQ(xqTLCharFieldId(gamma->chars[0]), -1);
  found = xqTLFieldFind(pages[0], 1);
  EXPECT_EQ(Text(found), "delta");  // the first page has none left: the search goes on
  xqTLSelectFree(found);
}

TEST_F(FieldTest, SelectingAFieldStopsBeforeItsParagraphEndAndAsksForUnbuiltPages) {
  SDF::Obj* field = xqTLFieldCreate(doc, nullptr, -1);
  XQTextLine* gamma = lines[0][1];
  ASSERT_GT(gamma->count, 5);
  ASSERT_TRUE(xqTLIsControlChar(gamma->chars[gamma->count - 1]));  // the paragraph's end
  ASSERT_EQ(Attach(field, gamma, 0, gamma, gamma->count - 1), 0);
  EXPECT_EQ(xqTLCharFieldId(gamma->chars[gamma->count - 1]), 1);
  int asked = 0;
  auto prepare = [](int32_t, void* data) {
    ++*static_cast<int*>(data);
    return 0;
  };
  XQTextSelection* s = xqTLFieldSelect(pages[0], 1, prepare, &asked);
  EXPECT_EQ(Text(s), "gamma");
  xqTLSelectFree(s);
  EXPECT_EQ(asked, 0);  // its page has lines
  EXPECT_EQ(xqTLFieldSelect(pages[0], 1, nullptr, nullptr), nullptr);
  // Listed on the second page, whose text is the host's to build: a host
  // that cannot gives nothing.
  xqPageAddFieldId(pages[1], 5);
  auto refuse = [](int32_t, void*) { return 1; };
  EXPECT_EQ(xqTLFieldSelect(pages[0], 5, refuse, nullptr), nullptr);

  // A paragraph end alone in a field leaves nothing to select.
  SDF::Obj* end_only = xqTLFieldCreate(doc, nullptr, -1);
  ASSERT_EQ(Attach(end_only, gamma, gamma->count - 1, gamma, gamma->count - 1), 0);
  EXPECT_EQ(xqTLFieldSelect(pages[0], xqTLFieldId(end_only), prepare, &asked), nullptr);
  // xqTLLineClearEndFid takes the paragraph end out of its field.
  xqTLLineClearEndFid(gamma);
  EXPECT_EQ(xqTLCharFieldId(gamma->chars[gamma->count - 1]), -1);
}

TEST_F(FieldTest, ASyntheticSpaceKeepsItsFieldOnlyBetweenCharactersOfIt) {
  XQTextLine* line = lines[0][0];
  const int beta = Find(line, "beta");
  ASSERT_GT(beta, 5);
  const int space = beta - 1;
  ASSERT_EQ(xqTLCharCode(line->chars[space]), kXQCharSyntheticSpace);
  SDF::Obj* field = xqTLFieldCreate(doc, nullptr, -1);
  // "alpha" and the space: the space stands before an unmarked "b".
  ASSERT_EQ(Attach(field, line, 0, line, space), 0);
  xqTLLinesClearStrayFids(line);
  EXPECT_EQ(xqTLCharFieldId(line->chars[space]), -1);
  EXPECT_EQ(xqTLCharFieldId(line->chars[space - 1]), 1);
  // "alpha beta": the space between keeps it.
  ASSERT_EQ(Attach(field, line, 0, line, beta + 3), 0);
  xqTLLinesClearStrayFids(line);
  EXPECT_EQ(xqTLCharFieldId(line->chars[space]), 1);
  XQTextSelection* run = xqTLSelectAttributeRun(line, 2, "FID");
  EXPECT_EQ(Text(run), "alpha beta");
  xqTLSelectFree(run);
  EXPECT_EQ(xqTLSelectAttributeRun(lines[0][1], 0, "FID"), nullptr);

  // Characters read from one mark share their dictionary: the space that
  // leaves the field takes a copy, and the "a" beside it keeps its mark.
  ASSERT_EQ(Attach(nullptr, line, beta, line, beta + 3), 0);
  line->chars[space]->props = line->chars[space - 1]->props;
  xqTLLinesClearStrayFids(line);
  EXPECT_EQ(xqTLCharFieldId(line->chars[space]), -1);
  EXPECT_EQ(xqTLCharFieldId(line->chars[space - 1]), 1);
}

TEST_F(FieldTest, TheVisitedWalkGoesThroughEachFieldOnceThenStartsAgain) {
  SDF::Obj* a = xqTLFieldCreate(doc, nullptr, -1);
  SDF::Obj* b = xqTLFieldCreate(doc, nullptr, -1);
  XQTextLine* line = lines[0][0];
  ASSERT_EQ(Attach(a, line, 0, line, 4), 0);
  ASSERT_EQ(Attach(b, lines[0][1], 0, lines[0][1], 4), 0);
  std::vector<int32_t> seen;
  for (int step = 0; step < 4; ++step) {
    XQTextLine* at = nullptr;
    int index = -1;
    const int found = xqTLFieldNextUnvisited(pages[0], &at, &index);
    seen.push_back(found ? xqTLCharFieldId(at->chars[index]) : 0);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 1}));
  xqTLFieldsClearVisited(doc);
  EXPECT_EQ(a->FindObj("Visited"), nullptr);
}

// A page of the saved file opened again, its lines in a galley as the
// fixture makes them.
struct Reopened {
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  explicit Reopened(const std::string& file) {
    doc = xqDocOpen(file.c_str());
    if (!doc) return;
    page = xqDocGetPage(doc, 0);
    if (!page || xqPageLoadContent(page) != 0) return;
    lines = BuildLines(page);
    if (lines.empty() || !xqTLGalleyCreate(lines[0], XQRect{720, 60, 500, 290}, 0)) return;
    xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley));
  }
  ~Reopened() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
  }
  // The line's printing characters' field ids as one text: "." for none.
  std::string Ids(XQTextLine* line) const {
    std::string out;
    for (int i = 0; i < line->count; ++i) {
      if (xqTLIsControlChar(line->chars[i])) continue;
      const int32_t id = xqTLCharFieldId(line->chars[i]);
      out += id < 0 ? '.' : char('0' + id % 10);
    }
    return out;
  }
};

TEST_F(FieldTest, FieldMarksOfCharactersSurviveSaveAndReopening) {
  SDF::Obj* field = xqTLFieldCreate(doc, "Callout", -1);
  ASSERT_NE(field, nullptr);
  XQTextLine* first = lines[0][0];
  XQTextLine* gamma = lines[0][1];
  const int beta = Find(first, "beta");
  ASSERT_GT(beta, 0);
  // One character of "beta" holds an attribute of its own besides: it is
  // written with its own mark and keeps both.
  SDF::Obj* own = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
  own->PutNumber("LeaderLength", 3);
  first->chars[beta + 1]->props = own;
  ASSERT_EQ(Attach(field, first, beta, first, beta + 3), 0);
  ASSERT_EQ(Attach(field, gamma, 0, gamma, 4), 0);
  XQTextSelection* run = xqTLFieldFind(pages[0], 1);
  const std::string before = Text(run);
  xqTLSelectFree(run);
  ASSERT_EQ(before.substr(0, 4), "beta");
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_fields_saved.pdf";
  ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);

  {
    Reopened again(saved);
    ASSERT_EQ(again.lines.size(), 2u);
    EXPECT_EQ(again.Ids(again.lines[0]), ".....1111");
    EXPECT_EQ(again.Ids(again.lines[1]), "11111");
    const int at = Find(again.lines[0], "beta");
    ASSERT_GT(at, 0);
    SDF::Obj* leader = again.lines[0]->chars[at + 1]->props->FindObj("LeaderLength");
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(leader->GetNumber(), 3);
    // The field itself came back with the document's styles.
    SDF::Obj* back = xqTLFieldOfChar(again.page, again.lines[1]->chars[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->FindObj("CalloutName"), nullptr);
    EXPECT_TRUE(xqPageHasFieldId(again.page, 1));
    XQTextSelection* found = xqTLFieldFind(again.page, 1);
    EXPECT_EQ(Text(found), before);
    xqTLSelectFree(found);

    // "gamma" taken out of the field and saved again: the marks left at
    // its old place give it nothing, and "beta" keeps its own.
    XQTextSelection* s = xqTLSelectionFromPositions(again.lines[1], 0, again.lines[1], 4);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xqTLFieldAttach(nullptr, s), 0);
    xqTLSelectFree(s);
    const std::string twice = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_fields_twice.pdf";
    ASSERT_EQ(xqDocSave(again.doc, twice.c_str()), 0);
    Reopened third(twice);
    ASSERT_EQ(third.lines.size(), 2u);
    EXPECT_EQ(third.Ids(third.lines[0]), ".....1111");
    EXPECT_EQ(third.Ids(third.lines[1]), ".....");
    EXPECT_EQ(LineText(third.lines[0]), "alpha beta");
    EXPECT_EQ(LineText(third.lines[1]), "gamma");
  }
}

TEST_F(FieldTest, TheUnicodeMarkGoesWithTheFlagOnACharacterOfItsOwn) {
  XQTextLine* line = lines[0][0];
  SDF::Obj* field = xqTLFieldCreate(doc, nullptr, -1);
  ASSERT_EQ(Attach(field, line, 0, line, 1), 0);
  XQTextVisual* a = line->chars[0];
  XQTextVisual* b = line->chars[1];
  b->props = a->props;  // two characters sharing one dictionary
  xqTLCharSetUnicode(doc, a, true);
  EXPECT_TRUE(a->flags & kXQTextUnicode);
  ASSERT_NE(a->props->FindObj("TextIsUnicode"), nullptr);
  EXPECT_EQ(xqTLCharFieldId(a), 1);                    // what it held stays
  EXPECT_EQ(b->props->FindObj("TextIsUnicode"), nullptr);  // the other's is untouched
  xqTLCharSetUnicode(doc, a, false);
  EXPECT_FALSE(a->flags & kXQTextUnicode);
  ASSERT_NE(a->props, nullptr);
  EXPECT_EQ(a->props->FindObj("TextIsUnicode"), nullptr);
  EXPECT_EQ(xqTLCharFieldId(a), 1);
  // Without other attributes the dictionary goes with the mark.
  XQTextVisual* c = line->chars[3];
  c->props = nullptr;
  xqTLCharSetUnicode(doc, c, true);
  ASSERT_NE(c->props, nullptr);
  xqTLCharSetUnicode(doc, c, false);
  EXPECT_EQ(c->props, nullptr);
}

TEST(FieldColourTest, TheIdGivesTheChannelDimmedAndTheLevel) {
  XQColour c{};
  xqColourFromId(&c, 0);  // channel 0, level 1: white less nothing
  EXPECT_NEAR(c.c[0], 1.0, 0.003);
  EXPECT_NEAR(c.c[1], 1.0 * 0.8, 0.003);
  EXPECT_NEAR(c.c[2], 1.0 * 0.8, 0.003);
  xqColourFromId(&c, 3);  // channel 1, odd: it is the dimmed one
  EXPECT_NEAR(c.c[0], 1.0, 0.003);
  EXPECT_NEAR(c.c[1], 0.8, 0.003);
  EXPECT_NEAR(c.c[2], 1.0, 0.003);
  xqColourFromId(&c, 6);  // level (3 - 1) / 6 + 0.5
  EXPECT_NEAR(c.c[0], 5.0 / 6.0, 0.003);
  EXPECT_NEAR(c.c[1], 5.0 / 6.0 * 0.8, 0.003);
  xqTLFieldColour(nullptr, &c);
  EXPECT_NEAR(c.c[0], 1.0, 0.003);
}

TEST_F(FieldTest, AGivenColourWinsOverTheOneOfTheId) {
  SDF::Obj* field = xqTLFieldCreate(doc, nullptr, 4);
  XQColour c{};
  xqTLFieldColour(field, &c);
  XQColour by_id{};
  xqColourFromId(&by_id, 4);
  EXPECT_NEAR(c.c[2], by_id.c[2], 0.003);
  SDF::Obj* colour = field->PutArray("Colour");
  for (double v : {0.0, 0.5, 1.0}) colour->PushBackNumber(v);
  xqTLFieldColour(field, &c);
  EXPECT_NEAR(c.c[0], 0.0, 0.003);
  EXPECT_NEAR(c.c[1], 0.5, 0.003);
  EXPECT_NEAR(c.c[2], 1.0, 0.003);
}

TEST_F(FieldTest, EachParagraphOfASelectionBecomesATranslationSegment) {
  XQTextLine* one = lines[0][0];
  XQTextLine* two = lines[0][1];
  if (!xqTLEndsPara(one)) {
    ASSERT_EQ(xqTLAppendControl(one, kXQCharParaEnd), 0);
  }
  // From inside the first paragraph to inside the second.
  XQTextSelection* both = xqTLSelectionFromPositions(one, 2, two, 1);
  ASSERT_NE(both, nullptr);
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTLSelectMarkTranslationSegments(both, -1), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  const int32_t a = xqTLCharFieldId(one->chars[0]);
  const int32_t b = xqTLCharFieldId(two->chars[two->count - 1]);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  for (int i = 0; i < one->count; ++i) {
    if (!xqTLIsControlChar(one->chars[i])) {
      EXPECT_EQ(xqTLCharFieldId(one->chars[i]), a) << i;
    }
  }
  SDF::Obj* fa = xqTLFieldOfChar(pages[0], one->chars[0]);
  SDF::Obj* fb = xqTLFieldOfChar(pages[0], two->chars[0]);
  ASSERT_TRUE(fa && fb);
  const std::string da = fa->FindObj("Description")->GetAsPDFText();
  EXPECT_EQ(da.substr(0, 5), "alpha");
  EXPECT_NE(da.find("beta"), std::string::npos);
  EXPECT_EQ(da.find("gamma"), std::string::npos);
  EXPECT_EQ(fb->FindObj("Description")->GetAsPDFText().substr(0, 5), "gamma");
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_LE(xqTLCharFieldId(one->chars[0]), 0);  // in no field
  // A given id marks the first paragraph only.
  ASSERT_EQ(xqTLSelectMarkTranslationSegments(both, 77), 0);
  EXPECT_EQ(xqTLCharFieldId(one->chars[0]), 77);
  EXPECT_LE(xqTLCharFieldId(two->chars[0]), 0);
  xqTLSelectFree(both);
  EXPECT_EQ(xqTLSelectMarkTranslationSegments(nullptr, -1), 0);
}

}  // namespace
}  // namespace kyv::Qestra
