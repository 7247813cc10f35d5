// The find seam over LibreOffice fixtures: matches agree with pdftotext's
// word list and boxes; ligatures, wildcards, whole words, typographic
// apostrophes and page parity.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FindFixture.h"
#include "SDF/Name.h"
#include "support/CommandLine.h"
#include "support/Corpus.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

using test::FindFixture;
using test::ReadWordBoxes;
using test::WordBox;

// A pdftotext word without the punctuation around it and a possessive's
// "'s" (the word a whole-word find sees in "cat's"), in lower case.
std::string Bare(std::string w) {
  while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
  size_t s = 0;
  while (s < w.size() && std::ispunct(static_cast<unsigned char>(w[s]))) ++s;
  w = w.substr(s);
  for (const std::string ending : {"'s", "\xE2\x80\x99s"}) {
    if (w.size() > ending.size() && w.compare(w.size() - ending.size(), ending.size(), ending) == 0) {
      w.resize(w.size() - ending.size());
    }
  }
  for (char& c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

FindOptions Words() {
  FindOptions o{};
  o.whole_words = true;
  return o;
}

bool Overlaps(const FoundText& f, const WordBox& w, double page_height) {
  // The word box has y from the top; the match box y up.
  const double top = page_height - w.yMin, bottom = page_height - w.yMax;
  return f.left < w.xMax && w.xMin < f.right && f.bottom < top && bottom < f.top;
}

TEST(FindTextTest, EveryWordIsFoundAsOftenAsPdftotextListsItAndWhereItStands) {
  double height = 0;
  const std::vector<WordBox> words = ReadWordBoxes(FindFixture("find.bbox.html"), &height);
  ASSERT_FALSE(words.empty());
  for (const char* word : {"the", "cat", "page", "marker", "holds", "follow", "dog", "between", "words"}) {
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(FindFixture("find.pdf"), word, Words(), &found), 0) << yzvErrorMessage();
    std::vector<const WordBox*> listed;
    for (const WordBox& w : words) {
      if (Bare(w.text) == word) listed.push_back(&w);
    }
    ASSERT_EQ(found.size(), listed.size()) << word;
    for (const FoundText& f : found) {
      EXPECT_EQ(Bare(f.text), word);
      const bool over = std::any_of(listed.begin(), listed.end(), [&](const WordBox* w) {
        return w->page == f.page && Overlaps(f, *w, height);
      });
      EXPECT_TRUE(over) << word << " on page " << f.page << " at " << f.left << "," << f.bottom;
    }
  }
}

TEST(FindTextTest, TheCasesOfTheMatcher) {
  struct Case {
    const char* pattern;
    bool whole, wild, match_case;
    std::vector<std::string> texts;  // on the first page, in order
  } cases[] = {
      // The ligature U+FB01 is one character standing for "fi".
      {"fi", false, false, false, {"\xEF\xAC\x81", "\xEF\xAC\x81", "fi", "fi"}},
      {"final", true, false, false, {"\xEF\xAC\x81nal"}},
      {"a+c", true, true, false, {"abc", "abbc"}},
      // "cat’s" holds the word "cat": its possessive's "’s" ends it.
      {"cat", true, false, false, {"cat", "cat", "cat", "cat"}},
      {"concatenate", true, false, true, {}},
      {"Concatenate", true, false, true, {"Concatenate"}},
      // The typographic apostrophe matches the ASCII one.
      {"cat's", true, false, false, {"cat\xE2\x80\x99s"}},
      // A pattern typed as the page shows it (copied from it) compares as
      // the page's text does: the curly apostrophe and the ligature too.
      {"cat\xE2\x80\x99s", true, false, false, {"cat\xE2\x80\x99s"}},
      {"cat\xE2\x80\x99s", false, false, true, {"cat\xE2\x80\x99s"}},
      {"\xEF\xAC\x81nal", true, false, false, {"\xEF\xAC\x81nal"}},
      {"\xEF\xAC\x81", false, false, false, {"\xEF\xAC\x81", "\xEF\xAC\x81", "fi", "fi"}},
      // A word ending the text box's last paragraph, with no mark after it.
      {"the cat", false, false, false, {"the cat", "the cat", "The cat", "the cat"}},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = c.whole;
    o.wildcards = c.wild;
    o.match_case = c.match_case;
    o.last_page = 0;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(FindFixture("find.pdf"), c.pattern, o, &found), 0) << c.pattern;
    std::vector<std::string> texts;
    for (const FoundText& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, c.texts) << c.pattern;
  }
}

TEST(FindTextTest, TheLastCharacterOfAParagraphCanStartAMatch) {
  FindOptions o{};
  o.last_page = 0;
  std::vector<FoundText> found;
  // "ac." ends a paragraph with its full stop.
  ASSERT_EQ(FindText(FindFixture("find.pdf"), ".", o, &found), 0);
  EXPECT_EQ(found.size(), 3u);
}

// Finds of a page each that share their glyphs' texts, as the server's
// page-by-page replace shares them, find what one find over every page
// finds; one document's texts are not lent to a find of another.
TEST(FindTextTest, PageFindsSharingGlyphTextsFindWhatOneFindFinds) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0) << yzvErrorMessage();
  auto matches = [](YzvFind* f, std::vector<std::pair<int, std::string>>* out) {
    for (XQTextSelection* r = yzvFindNext(f); r; r = yzvFindNext(f)) {
      std::string text;
      float box[4];
      yzvSelectionTextAndBox(r, &text, box);
      out->emplace_back(f->currentPage, text);
    }
  };
  std::vector<std::pair<int, std::string>> whole, paged;
  YzvFind* one = yzvFindCreate(s.doc, u"marker", 0, 1);
  ASSERT_NE(one, nullptr);
  matches(one, &whole);
  yzvFindFree(one);
  const auto texts = std::make_shared<YzvGlyphTexts>();
  for (int32_t page = 0; page < yzvDocPageCount(s.doc); ++page) {
    YzvFind* f = yzvFindCreate(s.doc, u"marker", 0, 1);
    ASSERT_NE(f, nullptr);
    yzvFindShareGlyphTexts(f, texts);
    EXPECT_EQ(f->glyphs, texts);
    yzvFindSetRange(f, page, page);
    matches(f, &paged);
    yzvFindFree(f);
  }
  EXPECT_EQ(whole.size(), 5u);
  EXPECT_EQ(paged, whole);
  EXPECT_FALSE(texts->texts.empty());
  GalleySession other;
  ASSERT_EQ(other.Open(FindFixture("find.pdf")), 0) << yzvErrorMessage();
  YzvFind* f = yzvFindCreate(other.doc, u"marker", 0, 1);
  ASSERT_NE(f, nullptr);
  yzvFindShareGlyphTexts(f, texts);
  EXPECT_NE(f->glyphs, texts);
  yzvFindFree(f);
}

TEST(FindTextTest, OddAndEvenPageIndices) {
  for (auto [parity, pages] : {std::pair<char, std::vector<int>>{'O', {1, 3, 5}}, {'E', {2, 4}}, {'A', {1, 2, 3, 4, 5}}}) {
    FindOptions o = Words();
    o.parity = parity;
    o.first_page = 1;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(FindFixture("find.pdf"), "marker", o, &found), 0);
    std::vector<int> got;
    for (const FoundText& f : found) got.push_back(f.page);
    EXPECT_EQ(got, pages) << parity;
  }
}

TEST(FindTextTest, TheQuickPageTestExpandsLigaturesAndSkipsPagesWithoutThePattern) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  // Only the first page holds "fi", and there only through U+FB01 and "filed".
  YzvFind* f = yzvFindCreate(s.doc, u"final", 0, 1);
  ASSERT_NE(f, nullptr);
  int n = 0;
  while (yzvFindNext(f)) ++n;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(f->pagesPrepared, 1);
  yzvFindFree(f);
  // A pattern with a space passes every page to the full search.
  f = yzvFindCreate(s.doc, u"the marker", 0, 0);
  ASSERT_NE(f, nullptr);
  n = 0;
  while (yzvFindNext(f)) ++n;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f->pagesPrepared, 5);  // the first page was prepared already
  yzvFindFree(f);
}

// Every find reads the one typographic table: finds alive together, and
// one made after others were freed, all read U+FB01 as "fi".
TEST(FindTextTest, FindsMadeTogetherAndOneAfterTheOthersAreFreedAllExpandLigatures) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  auto count = [](YzvFind* f) {
    int n = 0;
    while (yzvFindNext(f)) ++n;
    return n;
  };
  YzvFind* first = yzvFindCreate(s.doc, u"final", 0, 1);
  YzvFind* second = yzvFindCreate(s.doc, u"final", 0, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first->expansion, nullptr);
  EXPECT_EQ(first->expansion, second->expansion);
  EXPECT_EQ(std::u16string(first->expansion->replacements[0xFB01]), u"fi");
  EXPECT_EQ(count(first), 1);
  yzvFindFree(first);
  EXPECT_EQ(count(second), 1);  // the table outlives the find that came first
  yzvFindFree(second);
  YzvFind* third = yzvFindCreate(s.doc, u"final", 0, 1);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(std::u16string(third->expansion->replacements[0xFB01]), u"fi");
  EXPECT_EQ(std::u16string(third->expansion->replacements[0xE501]), u" ");
  EXPECT_EQ(third->expansion->replacements[u'a'], nullptr);
  EXPECT_EQ(count(third), 1);
  yzvFindFree(third);
}

TEST(FindTextTest, ResiduesOfAMatchInsideALigature) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  YzvFind* f = yzvFindCreate(s.doc, u"f", 1, 0);
  ASSERT_NE(f, nullptr);
  yzvFindSetRange(f, 0, 0);
  std::vector<std::u16string> suffixes;
  while (yzvFindNext(f)) suffixes.push_back(f->suffixResidue);
  // "before", then "The ﬁnal ﬁle was filed with a fine fee."
  EXPECT_EQ(suffixes, (std::vector<std::u16string>{u"", u"i", u"i", u"", u"", u""}));
  yzvFindFree(f);
}

TEST(FindTextTest, FromAStartPositionTheSearchWrapsRoundAndEndsWhereItBegan) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  // From page index 3 without a start character: 3, 4, 5, then 1 and 2.
  YzvFind* f = yzvFindCreate(s.doc, u"marker", 0, 1);
  ASSERT_NE(f, nullptr);
  yzvFindSetAllPages(f, 3, nullptr, -1);
  std::vector<int> pages;
  while (yzvFindNext(f)) pages.push_back(f->currentPage);
  EXPECT_EQ(pages, (std::vector<int>{3, 4, 5, 1, 2}));
  // From inside the first line: the later cats (one in "cat’s" on the
  // next line), then round to the first.
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
  XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
  yzvFindRestart(f, u"cat", 0, -1);
  yzvFindSetAllPages(f, 0, line, 20);
  std::vector<float> lefts;
  std::string text;
  float box[4];
  while (XQTextSelection* m = yzvFindNext(f)) {
    ASSERT_TRUE(yzvSelectionTextAndBox(m, &text, box));
    EXPECT_EQ(text, "cat");
    lefts.push_back(box[1]);
  }
  ASSERT_EQ(lefts.size(), 4u);
  EXPECT_LT(lefts[3], lefts[0]);  // the first cat of the line comes last
  // Within a selection: "the cat and th" holds one whole "the"; the one
  // its end cuts is not a match.
  XQTextSelection* sel = xqTLSelectionFromPositions(line, 12, line, 25);
  ASSERT_NE(sel, nullptr);
  yzvFindRestart(f, u"the", 0, -1);
  yzvFindSetSelection(f, sel);
  int n = 0;
  while (yzvFindNext(f)) ++n;
  EXPECT_EQ(n, 1);
  xqTLSelectFree(sel);
  yzvPageRelease(page);
  yzvFindFree(f);
}

TEST(FindTextTest, AMissingOrDamagedFileIsAnErrorAndAHostilePatternEnds) {
  std::vector<FoundText> found;
  EXPECT_NE(FindText("/nonexistent/file.pdf", "cat", FindOptions{}, &found), 0);
  EXPECT_TRUE(found.empty());
  // Many stars against a long page: bounded backtracking, no match.
  FindOptions o{};
  o.wildcards = true;
  EXPECT_EQ(FindText(FindFixture("find.pdf"), std::string(200, '*') + "zzz", o, &found), 0);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// "cat" three times: Helvetica black 12, Times red 12, Helvetica black 20,
// each in a paragraph of its own.
std::string ThreeLooksPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (A black cat here.) Tj ET\n"
      "q BT 1 0 0 rg /F2 12 Tf 72 640 Td (A red cat here.) Tj ET Q\n"
      "BT /F1 20 Tf 72 560 Td (A big cat here.) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"});
}

TEST(FindTextTest, TheLookOfTheTextNarrowsTheMatches) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_three_looks.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << ThreeLooksPdf();
  }
  struct Case {
    const char* what;
    std::string font;
    float size;
    int64_t fill;
    std::vector<float> lines;  // the matches' baselines, roughly
  } cases[] = {
      {"any look", "", 0, -1, {700, 640, 560}},
      {"Times", "Times-Roman", 0, -1, {640}},
      {"a font pattern", "Helv*", 0, -1, {700, 560}},
      {"red", "", 0, 0xFF0000, {640}},
      {"near black", "", 0, 0x080808, {700, 560}},
      {"20 points", "", 20, -1, {560}},
      {"Helvetica at 12", "Helvetica", 12, -1, {700}},
      {"no such font", "Courier", 0, -1, {}},
  };
  for (const Case& c : cases) {
    FindOptions o = Words();
    o.font_name = c.font;
    o.font_size = c.size;
    o.fill_rgb = c.fill;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, "cat", o, &found), 0) << c.what << ": " << yzvErrorMessage();
    ASSERT_EQ(found.size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_LE(found[i].bottom, c.lines[i] + 1) << c.what;
      EXPECT_GE(found[i].top, c.lines[i]) << c.what;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

std::string BeginEditPdf(const std::string& content, const std::string& base_font = "Helvetica") {
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_begin_edit.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  return path;
}

// Raised text keeps its mark in the text boxes, so that copying it as HTML
// says so; the text beside it is plain.
TEST(BeginEditTest, RaisedTextIsMarkedAsSuperscript) {
  const std::string pdf = BeginEditPdf(
      "BT /F1 12 Tf 72 700 Td (The energy E = mc) Tj ET BT /F1 7 Tf 174.2 705 Td (2) Tj ET "
      "BT /F1 12 Tf 178.5 700 Td ( holds here.) Tj ET");
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0);
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
  ASSERT_GE(boxes, 1);
  XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
  ASSERT_NE(line, nullptr);
  std::string marks;
  for (int i = 0; i < line->count; ++i) {
    SDF::Obj* d = line->chars[i]->header.dict;
    SDF::Obj* v = d && d->IsDict() && !xqTLIsControlChar(line->chars[i]) ? d->FindObj("SuperScript") : nullptr;
    marks += v && v->IsNumber() ? char('0' + int(v->GetNumber())) : '.';
  }
  EXPECT_EQ(std::count(marks.begin(), marks.end(), '1'), 1) << marks;
  XQTextSelection* all = xqTLSelectionFromPositions(line, 0, line, line->count - 1);
  ASSERT_NE(all, nullptr);
  XQTextCopy* copy = xqTLCopy(all);
  ichar* html = copy ? xqTLCopyGetHTML(copy, line->page) : nullptr;
  ASSERT_NE(html, nullptr);
  const std::u16string copied(html);
  EXPECT_NE(copied.find(u"<sup>2</sup>"), std::u16string::npos);
  std::free(html);
  std::free(copy);
  xqTLSelectFree(all);
  // The mark stays in memory: the page saves and reads as it was.
  const std::string out = pdf + ".saved.pdf";
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("The energy E = mc"), std::string::npos) << text;
  EXPECT_NE(text.find("holds here."), std::string::npos) << text;
  yzvPageRelease(page);
  std::remove(out.c_str());
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A hanging line joined to the line above it that ends well short of the
// first one's end was forced onto a new line: the first line ends in a
// line break, not in a space.
TEST(BeginEditTest, AForcedLineEndsInALineBreak) {
  struct Case {
    const char* second;  // the indented second line
    char end;            // how the first line ends: B break, s space
  } cases[] = {
      {"Overnight.", 'B'},
      // A lower-case start continues the paragraph: a plain word space.
      {"overnight.", 's'},
  };
  for (const Case& c : cases) {
    const std::string pdf = BeginEditPdf(
        "BT /F1 12 Tf 72 700 Td (Harbour: the place where the boats of the river stay) Tj ET "
        "BT /F1 12 Tf 110 686 Td (" + std::string(c.second) + ") Tj ET "
        "BT /F1 12 Tf 72 640 Td (A second paragraph stands apart from the first one here.) Tj ET");
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0);
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
    ASSERT_FALSE(yzvPageTextBoxes(page).empty());
    XQTextLine* first = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
    ASSERT_TRUE(first && first->count > 0);
    const XQTextVisual* last = first->chars[first->count - 1];
    ASSERT_TRUE(xqTLIsControlChar(last));
    EXPECT_EQ(xqTLCharCode(last), c.end == 'B' ? uint32_t(kXQCharLineBreak) : uint32_t(kXQCharSyntheticSpace))
        << c.second;
    // The break is the engine's own: the page saves and reads as it was.
    const std::string out = pdf + ".saved.pdf";
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    const std::string text = test::PdfText(out, 1, 1);
    EXPECT_NE(text.find("boats of the river stay"), std::string::npos) << text;
    EXPECT_NE(text.find(c.second), std::string::npos) << text;
    yzvPageRelease(page);
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// A size set by editing that the document's font table has seen keeps the
// statistics; a new one resets them, to be gathered again on the next
// analysis.
TEST(BeginEditTest, ANewFontSizeMakesTheFontStatisticsBeGatheredAgain) {
  const std::string pdf = BeginEditPdf(
      "BT /F1 12 Tf 72 700 Td (Body text at twelve points.) Tj ET BT /F1 7 Tf 72 680 Td (Small print.) Tj ET");
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0);
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
  ASSERT_GE(boxes, 1);
  XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
  ASSERT_NE(line, nullptr);
  const size_t known = s.doc->fontStats.size();
  ASSERT_GE(known, 2u);
  ASSERT_EQ(s.doc->scanned.at(0), 1);
  // Seven points is in the table: nothing to gather again.
  ASSERT_EQ(setRangeFontSize(line, 7, s.doc, 0, 3), 0);
  EXPECT_EQ(s.doc->fontStats.size(), known);
  EXPECT_EQ(s.doc->scanned.at(0), 1);
  XQTextVisual* c = line->chars[0];
  EXPECT_EQ(fontSizeChanged(c->font, 7, s.doc), 0);
  EXPECT_FLOAT_EQ(std::fabs(c->fontSize), 7);
  // Thirty points is not.
  ASSERT_EQ(setRangeFontSize(line, 30, s.doc, 0, 3), 0);
  EXPECT_FLOAT_EQ(std::fabs(c->fontSize), 30);
  EXPECT_TRUE(s.doc->fontStats.empty());
  EXPECT_EQ(s.doc->scanned.at(0), 0);
  EXPECT_EQ(fontSizeChanged(c->font, 30, s.doc), 31);
  EXPECT_EQ(fontSizeChanged(nullptr, 30, s.doc), 0);
  yzvPageRelease(page);
  std::remove(pdf.c_str());
}

// A subset font is counted under its name without the subset tag, the form
// the editing check looks it up by: a size the table has seen costs no new
// scan of the page.
// A paragraph is read a few lines at a time as the search needs it: a
// match that runs on from one line into the next, or ends the paragraph,
// is found wherever the lines read so far end, and so is every match
// after it.
TEST(FindTextTest, MatchesAcrossLineEndsOfALongParagraphAreAllFound) {
  const char* lines[] = {
      "the quick grey heron waits by the water and watches the reeds",
      "sway in the wind while the morning light grows over the alpha",
      "bravo marsh and the heron lifts its wings and rises above it",
      "then it turns towards the far bank where the willows bend low",
      "over the stream and the shadows of the trees lie long and still",
      "on the grass and far away a bell rings once from the old alpha",
      "bravo tower near the village where the road meets the river",
      "and the heron lands again beside the reeds to wait alpha bravo",
  };
  std::string content = "BT /F1 12 Tf 14 TL 72 700 Td";
  for (const char* l : lines) content += std::string(" (") + l + ") Tj T*";
  content += " ET";
  const std::string pdf = BeginEditPdf(content);
  struct Case {
    const char* pattern;
    bool whole;
  } cases[] = {{"alpha bravo", false}, {"alpha bravo", true}, {"bravo", true}, {"alpha", false}};
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = c.whole;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(pdf, c.pattern, o, &found), 0) << yzvErrorMessage();
    ASSERT_EQ(found.size(), 3u) << c.pattern;
    // In the order the lines read, one match to a pair of lines or to the last.
    for (size_t k = 1; k < found.size(); ++k) EXPECT_LT(found[k].bottom, found[k - 1].bottom) << c.pattern;
  }
  std::remove(pdf.c_str());
}

// A word a line end breaks after a hyphen reads whole, as a reader sees
// it: found whole, its pieces no whole words, and replaced whole, the
// hyphen going with it.
TEST(FindTextTest, AWordBrokenByAHyphenAtALineEndIsFoundAndReplacedWhole) {
  const char* lines[] = {
      "the engineering of the bridge took many engi-",
      "neering hours and the Vice-President said the",
      "engineering was done; then the Vice-Presi-",
      "dent left, and all of the jobs that were multi-",
      "thread jobs ran on, and so the engineers went home.",
  };
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td";
  for (const char* l : lines) content += std::string(" (") + l + ") Tj T*";
  const std::string pdf = BeginEditPdf(content + " ET");
  struct Case {
    const char* pattern;
    bool whole;
    size_t count;
  } cases[] = {
      {"engineering", true, 3}, {"Vice-President", true, 2}, {"multi-thread", true, 1}, {"multithread", true, 1},
      // The pieces of a broken word are no words of their own.
      {"engi", true, 0},        {"dent", true, 0},           {"neering", false, 3},
      {"engineer", false, 4},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = c.whole;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(pdf, c.pattern, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), c.count) << c.pattern;
  }
  if (test::ToolOnPath("pdftotext")) {
    const std::string out = pdf + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(pdf, out,
                               {ReplacePair{"engineering", "WORK", true, true, false},
                                ReplacePair{"Vice-President", "Deputy", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 5);
    const std::string text = test::PdfText(out);
    size_t work = 0;
    for (size_t at = text.find("WORK"); at != std::string::npos; at = text.find("WORK", at + 1)) ++work;
    EXPECT_EQ(work, 3u) << text;
    for (const char* gone : {"engi-", "neering", "Presi", "dent left"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    }
    EXPECT_NE(text.find("Deputy left"), std::string::npos) << text;
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
}

// A soft hyphen a page shows between words inside a line (its Unicode
// value U+00AD) ends the word before it, as a hyphen there does.
TEST(FindTextTest, ASoftHyphenInsideALineEndsAWord) {
  const std::string content = "BT /F1 10 Tf 72 700 Td (an over\\255the\\255phone service for the town) Tj ET";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Soft def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange "
      "1 beginbfchar <AD> <00AD> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string pdf = ::testing::TempDir() + std::to_string(::getpid()) + "_soft_hyphen.pdf";
  std::ofstream(pdf, std::ios::binary) << kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
  });
  FindOptions o{};
  o.whole_words = true;
  std::vector<FoundText> found;
  ASSERT_EQ(FindText(pdf, "the", o, &found), 0) << yzvErrorMessage();
  EXPECT_EQ(found.size(), 2u);
  std::remove(pdf.c_str());
}

TEST(FindTextTest, AParagraphTooLongForTheBacktrackingBoundStillHasItsLastMatchFound) {
  // Every 'e' starts a test that reads ten letters before it fails: the
  // paragraph costs more steps than a pattern with '*' may take, and a
  // pattern without one must still reach the match at its end.
  std::string content = "BT /F1 1 Tf 1.2 TL 20 750 Td";
  const std::string run(500, 'e');
  for (int k = 0; k < 50; ++k) content += " (" + run + (k == 49 ? "eeeeeeeeeez" : "") + ") Tj T*";
  content += " ET";
  const std::string pdf = BeginEditPdf(content);
  FindOptions o{};
  std::vector<FoundText> found;
  ASSERT_EQ(FindText(pdf, "eeeeeeeeeez", o, &found), 0) << yzvErrorMessage();
  EXPECT_EQ(found.size(), 1u);
  std::remove(pdf.c_str());
}

TEST(FindTextTest, AWildcardPatternThatSpendsItsBoundOnAParagraphSaysSo) {
  // Each 'x' starts a test of "x*q" that reads to the paragraph's end: the
  // long paragraph spends the bound before its last 'x', the short one not.
  auto pdf_of = [](int lines) {
    std::string content = "BT /F1 1 Tf 1.2 TL 20 750 Td";
    const std::string run(500, 'x');
    for (int k = 0; k < lines; ++k) content += " (" + run + ") Tj T*";
    return BeginEditPdf(content + " ET");
  };
  for (const int lines : {1, 50}) {
    SCOPED_TRACE(lines);
    const std::string pdf = pdf_of(lines);
    FindOptions o{};
    o.wildcards = true;
    std::vector<FoundText> found;
    std::vector<std::string> warnings;
    ASSERT_EQ(FindText(pdf, "x*q", o, &found, &warnings), 0) << yzvErrorMessage();
    EXPECT_TRUE(found.empty());
    ReplaceCounts counts;
    const std::string out = pdf + ".out.pdf";
    ASSERT_EQ(ReplaceTextInPdf(pdf, out, {ReplacePair{"x*q", "y", false, false, true}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 0);
    if (lines == 1) {
      EXPECT_TRUE(warnings.empty());
      EXPECT_TRUE(counts.warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], yzvFindCutShortWarning(0));
      EXPECT_NE(warnings[0].find("Page 1:"), std::string::npos);
      EXPECT_EQ(std::count(counts.warnings.begin(), counts.warnings.end(), warnings[0]), 1);
    }
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// Set with its line, a raised note number takes its share of the new size:
// that size is one the table must know too, though the size asked is in it
// already (the heading's 18 points), or a later export finds no entry for
// the note's font and leaves its style out.
TEST(BeginEditTest, AMarksShareOfANewFontSizeMakesTheStatisticsBeGatheredAgain) {
  const std::string pdf = BeginEditPdf(
      "BT /F1 18 Tf 72 740 Td (A heading of eighteen points) Tj ET "
      "BT /F1 12 Tf 72 700 Td (Body text with a note) Tj /F1 7 Tf 4 Ts (2) Tj /F1 12 Tf 0 Ts ( after it.) Tj ET");
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0);
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
  XQTextLine* line = nullptr;
  int mark = -1;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    for (XQTextLine* l = xqTLGalleyOf(box)->firstLine; l && mark < 0; l = l->next) {
      for (int i = 0; i < l->count && mark < 0; ++i) {
        if (!xqTLIsControlChar(l->chars[i]) && std::fabs(xqTLCharShownSize(l->chars[i]) - 7) < 0.01f) {
          line = l;
          mark = i;
        }
      }
      if (!l->next || l->next->galley != l->galley) break;
    }
  }
  ASSERT_NE(line, nullptr);
  auto known = [&](float size) {
    return std::any_of(s.doc->fontStats.begin(), s.doc->fontStats.end(),
                       [&](const YZVDoc::FontStat& f) { return std::fabs(f.size - size) < 0.0005f; });
  };
  ASSERT_TRUE(known(18));
  ASSERT_FALSE(known(10.5f));
  ASSERT_EQ(s.doc->scanned.at(0), 1);
  ASSERT_EQ(setRangeFontSize(line, 18, s.doc, 0, line->count - 1), 0);
  EXPECT_NEAR(xqTLCharShownSize(line->chars[mark]), 10.5f, 0.01f);
  EXPECT_EQ(s.doc->scanned.at(0), 0);
  EXPECT_TRUE(s.doc->fontStats.empty());
  yzvPageRelease(page);
  std::remove(pdf.c_str());
}

TEST(BeginEditTest, ASubsetFontsKnownSizeCostsNoNewScan) {
  const std::string pdf = BeginEditPdf(
      "BT /F1 12 Tf 72 700 Td (Body text at twelve points.) Tj ET BT /F1 7 Tf 72 680 Td (Small print.) Tj ET",
      "ABCDEF+Helvetica");
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0);
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0);
  ASSERT_GE(boxes, 1);
  XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
  ASSERT_NE(line, nullptr);
  XQTextVisual* c = line->chars[0];
  ASSERT_NE(c->font, nullptr);
  char engine_name[256] = {};
  xqFontGetName(c->font, engine_name, sizeof engine_name - 1);
  ASSERT_EQ(std::string(engine_name), "ABCDEF+Helvetica");  // the engine keeps the tag
  for (const YZVDoc::FontStat& f : s.doc->fontStats) EXPECT_EQ(f.name, "Helvetica");
  EXPECT_EQ(fontNameWithoutSubset(c->font), "Helvetica");
  EXPECT_EQ(fontNameForFont(s.doc, c->font), "Helvetica");
  EXPECT_EQ(fontNameForFont(s.doc, nullptr), "");
  const int64_t scans = s.doc->fontScans;
  ASSERT_GE(scans, 1);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(setRangeFontSize(line, 7, s.doc, 0, 3), 0);
    ASSERT_EQ(setRangeFontSize(line, 12, s.doc, 0, 3), 0);
    fontScanPage(page);  // what the next analysis does first
  }
  EXPECT_EQ(s.doc->fontScans, scans);
  EXPECT_EQ(s.doc->scanned.at(0), 1);
  // A size the table has not seen is gathered again, once.
  ASSERT_EQ(setRangeFontSize(line, 30, s.doc, 0, 3), 0);
  EXPECT_EQ(s.doc->scanned.at(0), 0);
  fontScanPage(page);
  fontScanPage(page);
  EXPECT_EQ(s.doc->fontScans, scans + 1);
  yzvPageRelease(page);
  std::remove(pdf.c_str());
}


// Words as the page sets them apart: maths drawn one string a formula part,
// its own letter spacing the gap at each operator, reads as the page shows
// it, a space at each side of the operator, so that the formula typed as
// read is found; a heading letter-spaced as widely stays one word, and so
// does a word with a lowered script touching it, on a turned line too.
TEST(FindTextTest, WordsAreFoundAsThePageSetsThemApart) {
  struct Case {
    const char* what;
    const char* content;
    const char* pattern;
    size_t found;
  } cases[] = {
      {"an operator spaced by its string", "(when ) Tj 0.278 Tc (x=0) Tj 0 Tc ( holds) Tj", "when x = 0 holds", 1},
      {"operators in a row", "(so ) Tj 0.2 Tc (a<b+c) Tj", "so a < b + c", 1},
      {"spacing too narrow to part", "(when ) Tj 0.05 Tc (x=0) Tj", "when x=0", 1},
      {"a letter-spaced heading", "0.3 Tc (HEADING) Tj", "HEADING", 1},
      {"a letter-spaced word with a hyphen", "0.3 Tc (X-RAY) Tj", "X-RAY", 1},
      {"a lowered script touching its word", "(the SOF) Tj 8 0 0 8 116.7 697 Tm (0) Tj", "SOF0", 1},
      {"the word it touches alone", "(the SOF) Tj 8 0 0 8 116.7 697 Tm (0) Tj", "SOF", 0},
      // Turned lines: lowered is off the line's own baseline, across the
      // page when the line runs up or down it; half an em down, as far as
      // only a script is set off its word.
      {"a lowered script on a line turned left", "0 12 -12 0 300 100 Tm (the SOF) Tj 0 8 -8 0 306 144.7 Tm (0) Tj",
       "SOF0", 1},
      {"a lowered script on a line turned right", "0 -12 12 0 300 700 Tm (the SOF) Tj 0 -8 8 0 294 655.3 Tm (0) Tj",
       "SOF0", 1},
      {"a lowered script on a line upside down", "-12 0 0 -12 300 400 Tm (the SOF) Tj -8 0 0 -8 255.3 406 Tm (0) Tj",
       "SOF0", 1},
      {"a turned line's word beside its script", "0 12 -12 0 300 100 Tm (the SOF) Tj 0 8 -8 0 306 144.7 Tm (0) Tj",
       "SOF", 0},
      // A figure's labels drawn in any order: the script comes after the
      // page's other lines.
      {"a lowered script drawn after the page's other lines",
       "(the SOF) Tj 12 0 0 12 72 600 Tm (a line of words further down) Tj 12 0 0 12 72 500 Tm (and one more) Tj "
       "8 0 0 8 116.7 697 Tm (0) Tj",
       "SOF0", 1},
      {"the word it touches, drawn before it",
       "(the SOF) Tj 12 0 0 12 72 600 Tm (a line of words further down) Tj 12 0 0 12 72 500 Tm (and one more) Tj "
       "8 0 0 8 116.7 697 Tm (0) Tj",
       "SOF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = std::string("BT /F1 1 Tf 12 0 0 12 72 700 Tm ") + c.content + " ET\n";
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_spaced_words.pdf";
    std::ofstream(path, std::ios::binary) << kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
    FindOptions o{};
    o.whole_words = true;
    o.match_case = true;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, c.pattern, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), c.found) << c.pattern;
    std::remove(path.c_str());
  }
}


// Pages of the corpus read as they show: a formula whose strings' own
// spacing parts its operators and the dots of its ellipsis is found as
// typed from the page, and a figure cell's "SOF" with its lowered "n",
// drawn after the figure's other labels, is one word.
TEST(FindTextTest, CorpusWordsAreFoundAsTheirPagesSetThemApart) {
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    int page;
    const char* pattern;
    size_t found;
  } cases[] = {
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "function f : D \u2192", 1},
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "median = 0", 1},
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "x1, . . . , xn", 1},
      {"pdfcpu-itu-t81.pdf", 38, "SOFn", 2},
      {"pdfcpu-itu-t81.pdf", 38, "SOF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.pattern);
    FindOptions o{};
    o.whole_words = true;
    o.match_case = true;
    o.first_page = o.last_page = c.page;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(kyv::testing::CorpusPath(c.file), c.pattern, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), c.found);
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Accents set as typesetting programs set them: the letter, then a spacing
// mark moved back over (or under) it, or the mark first and the letter
// moved back under it (a dotless i under the dieresis). The page reads
// "Fac\u00B8ade" and "na\u00A8\u0131ve"; "xc\u00B8y" holds a cedilla beside
// its letter, standing apart; "gar\u00E7on" is composed.
std::string DrawnAccentsPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td [(the Fac) 600 (\270) (ade is na) (\250) 600 (\220ve here)] TJ ET\n"
      "BT /F1 10 Tf 72 680 Td (a xc\270y and a gar\347on) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  widths += " ]";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 255 /Widths " + widths +
           " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [144 /dotlessi] >> >>"});
}

// A letter typed composed (or as its letter and a combining mark) finds the
// page's letter with the mark drawn over it, and Replace takes both; a
// mark standing beside a letter is no accent of it. Typed composed, the
// word found nothing: only its letters and the spacing mark matched.
TEST(FindTextTest, ATypedAccentedLetterFindsALetterWithItsMarkDrawnOverIt) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_drawn_accents.pdf";
  std::ofstream(path, std::ios::binary) << DrawnAccentsPdf();
  const std::string cedilla = "\xC2\xB8", dieresis = "\xC2\xA8", dotless = "\xC4\xB1";
  struct Case {
    std::string pattern;
    bool words, match_case;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"Fa\xC3\xA7" "ade", false, false, {"Fac" + cedilla + "ade"}},
      {"FA\xC3\x87" "ADE", false, false, {"Fac" + cedilla + "ade"}},
      {"FA\xC3\x87" "ADE", false, true, {}},
      {"Fac\xCC\xA7" "ade", true, true, {"Fac" + cedilla + "ade"}},   // typed decomposed
      {"Fac" + cedilla + "ade", true, false, {"Fac" + cedilla + "ade"}},  // as the page reads
      {"\xC3\xA7", false, false, {"c" + cedilla, "\xC3\xA7"}},
      {"na\xC3\xAFve", true, false, {"na" + dieresis + dotless + "ve"}},
      {"\xC3\xAFve", false, false, {dieresis + dotless + "ve"}},
      {"gar\xC3\xA7on", true, false, {"gar\xC3\xA7on"}},
      {"garc\xCC\xA7on", true, false, {"gar\xC3\xA7on"}},
      // The cedilla beside its c stands apart.
      {"x\xC3\xA7y", false, false, {}},
      {"xc" + cedilla + "y", false, false, {"xc" + cedilla + "y"}},
      // A mark over a letter carries its word on: no whole word ends at it.
      {"Fac", true, false, {}},
      {"na", true, false, {}},
      {"ade", true, false, {}},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = c.words;
    o.match_case = c.match_case;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, c.pattern, o, &found), 0) << c.pattern << ": " << yzvErrorMessage();
    std::vector<std::string> texts;
    for (const FoundText& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, c.found) << c.pattern;
  }
  if (test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf")) {
    const std::string out = path + ".replaced.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(path, out, {{"Fa\xC3\xA7" "ade", "front", false, true, false},
                                           {"na\xC3\xAFve", "plain", false, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    // The new words keep their gaps: the letter and its mark took the room of one.
    const std::string text = kyv::testing::RunCommand("pdftotext -q '" + out + "' -");
    EXPECT_NE(text.find("the Front is plain here"), std::string::npos) << text;
    std::remove(out.c_str());
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Letters with marks Unicode composes into no one letter, or composes
// from two marks, set as a TeX-like typesetter sets them: the map's tilde
// drawn first in a font of its own and raised over its "x" (as math
// accents are), a dot set back over its "q", and "l\u01D8" (u with a
// dieresis and an acute over it) with the acute raised over the dieresis,
// drawn before its letter and then after it; then a "u" with the dieresis
// raised over the acute (another letter), one with both at one height (no
// order to read), and a "\u00FC" of the font's own with an acute raised
// over it.
std::string StackedMarksPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (the map ) Tj ET\n"
      "BT /F2 10 Tf 120 702.5 Td (\\230) Tj ET\n"
      "BT /F1 10 Tf 120 700 Td [(x is q) 600 (\\221) ( and l)] TJ ET\n"
      "BT /F1 10 Tf 192 703 Td (\\264) Tj ET\n"
      "BT /F1 10 Tf 192 700 Td [(\\250) 600 (u or l) (u) 600 (\\250)] TJ ET\n"
      "BT /F1 10 Tf 228 703 Td (\\264) Tj ET\n"
      "BT /F1 10 Tf 234 700 Td ( not l) Tj ET\n"
      "BT /F1 10 Tf 270 703 Td (\\250) Tj ET\n"
      "BT /F1 10 Tf 270 700 Td [(u) 600 (\\264) ( or l) (u) 600 (\\264) 600 (\\250) ( and \\374)] TJ ET\n"
      "BT /F1 10 Tf 342 703 Td (\\264) Tj ET\n"
      "BT /F1 10 Tf 348 700 Td ( here) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  widths += " ]";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 255 /Widths " +
                           widths +
                           " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [145 /dotaccent] >> >>";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", font, font});
}

// A letter typed with marks Unicode has no letter for ("x\u0303"), or with
// two marks (composed or decomposed), finds the page's letter with each of
// its marks drawn over it, whichever it draws first, and no letter with
// fewer, more or other marks; two marks on one side go by their height,
// and either way round where they stand at one. Typed, such a letter found
// nothing: its marks matched none of the page's.
TEST(FindTextTest, ALetterWithMarksUnicodeDoesNotComposeIsFoundTyped) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_stacked_marks.pdf";
  std::ofstream(path, std::ios::binary) << StackedMarksPdf();
  const std::string tilde = "\xCB\x9C", dot = "\xCB\x99", acute = "\xC2\xB4", dieresis = "\xC2\xA8";
  const std::string u_dieresis_acute = "\xC7\x98";  // U+01D8
  struct Case {
    std::string pattern;
    bool words, match_case;
    std::vector<std::string> found;
  };
  const std::vector<std::string> both = {"l" + acute + dieresis + "u", "lu" + dieresis + acute,
                                         "lu" + acute + dieresis};
  const Case cases[] = {
      {"map x\xCC\x83", true, false, {"map " + tilde + "x"}},
      {"q\xCC\x87", true, false, {"q" + dot}},
      {"l" + u_dieresis_acute, true, false, both},
      {"lu\xCC\x88\xCC\x81", true, false, both},  // typed decomposed
      {"L\xC7\x97", true, false, both},              // its capital
      {"L\xC7\x97", true, true, {}},
      // The marks the other way round: the dieresis over the acute.
      {"lu\xCC\x81\xCC\x88", true, false, {"l" + dieresis + "u" + acute, "lu" + acute + dieresis}},
      {"l\xC7\x9A", true, false, {}},      // a caron in place of the acute
      {"l\xC3\xBC", true, false, {}},      // the dieresis alone
      {u_dieresis_acute, true, false, {"\xC3\xBC" + acute}},
      {u_dieresis_acute, false, false,
       {acute + dieresis + "u", "u" + dieresis + acute, "u" + acute + dieresis, "\xC3\xBC" + acute}},
      // A mark drawn over a letter carries its word on.
      {"x", true, false, {}},
      {"lu", true, false, {}},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = c.words;
    o.match_case = c.match_case;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, c.pattern, o, &found), 0) << c.pattern << ": " << yzvErrorMessage();
    std::vector<std::string> texts;
    for (const FoundText& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, c.found) << c.pattern;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Lines in an Identity-H font whose codes are their characters' Unicode
// values: Chinese, Korean and Japanese text with no spaces between words,
// beside Latin words ("concat cat", "PDF文件"), and a kana voiced by a
// combining mark ("か" U+3099 "き" reads "がき").
std::string UnspacedScriptsPdf() {
  const char16_t* lines[] = {u"\u4EA7\u54C1\u4ECB\u7ECD\u8BF4\u660E concat cat", u"\uD55C\uAD6D\uC5B4\uB97C \uBC30\uC6C1\uB2C8\uB2E4",
                             u"\u30E9\u30FC\u30E1\u30F3\u3092\u98DF\u3079\u305F PDF\u6587\u4EF6",
                             u"\u304B\u3099\u304D"};
  std::string content;
  std::vector<char16_t> codes;
  float y = 700;
  for (const char16_t* line : lines) {
    content += "BT /F1 12 Tf 72 " + std::to_string(int(y)) + " Td <";
    for (const char16_t* c = line; *c; ++c) {
      char four[8];
      std::snprintf(four, sizeof four, "%04X", unsigned(*c));
      content += four;
      if (*c > 0x7E && std::find(codes.begin(), codes.end(), *c) == codes.end()) codes.push_back(*c);
    }
    content += "> Tj ET\n";
    y -= 40;
  }
  std::string chars;
  for (char16_t c : codes) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "<%04X> <%04X> ", unsigned(c), unsigned(c));
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange " +
      std::to_string(codes.size()) + " beginbfchar " + chars + "endbfchar endcmap CMapName currentdict /CMap " +
      "defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKsc-Regular /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansCJKsc-Regular /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [32 126 500] /CIDToGIDMap /Identity >>",
      stream(cmap),
  });
}

// Ideographs, kana and Hangul syllables have no spaces between words: a
// whole word stops next to one, whatever stands across. Latin letters and
// digits still need something else across ("cat" is no word of "concat",
// nor "DF" of "PDF"), and a voicing mark belongs to the kana before it.
TEST(FindTextTest, WholeWordsStopAtIdeographsKanaAndHangul) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_unspaced_scripts.pdf";
  std::ofstream(path, std::ios::binary) << UnspacedScriptsPdf();
  struct Case {
    const char* pattern;  // UTF-8
    size_t found;
  } cases[] = {
      {"\u4ECB\u7ECD", 1},                            // 介绍 inside 产品介绍说明
      {"\u4EA7\u54C1\u4ECB\u7ECD\u8BF4\u660E", 1},  // the whole run
      {"\u4EA7\u54C1", 1},
      {"\u8BF4\u660E", 1},
      {"cat", 1},
      {"concat", 1},
      {"con", 0},
      {"at", 0},
      {"\uD55C\uAD6D\uC5B4", 1},  // 한국어 before its particle 를
      {"\uAD6D\uC5B4", 1},
      {"\u30E1\u30F3", 1},  // メン in ラーメン
      {"\u30E9\u30FC", 1},
      {"\u98DF\u3079", 1},
      {"PDF", 1},
      {"DF", 0},
      {"PD", 0},
      {"\u6587\u4EF6", 1},
      {"\u304B", 0},  // voiced: が
      {"\u304D", 1},
  };
  for (const bool match_case : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + (match_case ? " (case)" : ""));
      FindOptions o{};
      o.whole_words = true;
      o.match_case = match_case;
      std::vector<FoundText> found;
      ASSERT_EQ(FindText(path, c.pattern, o, &found), 0) << yzvErrorMessage();
      EXPECT_EQ(found.size(), c.found);
      for (const FoundText& f : found) EXPECT_EQ(f.text, c.pattern);
    }
  }
  std::remove(path.c_str());
}

// Whole-word Replace takes the same words: 介绍 inside its run of
// ideographs and the "cat" standing alone, never the one in "concat".
TEST(FindTextTest, WholeWordReplaceTakesAWordInsideARunOfIdeographs) {
  const std::string in = ::testing::TempDir() + std::to_string(::getpid()) + "_unspaced_in.pdf";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_unspaced_out.pdf";
  std::ofstream(in, std::ios::binary) << UnspacedScriptsPdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out,
                             {ReplacePair{"\u4ECB\u7ECD", "\u8BF4\u660E", true, true, false},
                              ReplacePair{"cat", "dog", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.found, 2);
  EXPECT_EQ(counts.replaced, 2);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("\u4EA7\u54C1\u8BF4\u660E\u8BF4\u660E concat dog"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
