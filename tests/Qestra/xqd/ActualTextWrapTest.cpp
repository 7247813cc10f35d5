// A paragraph written again after an edit keeps what its ActualText spans
// said where a wrap or the justifier's hyphen now puts a span's glyphs on
// two lines: copied, searched or extracted, the untouched words read as
// before, once. A span whose glyph a replace took away goes: the new text
// reads as itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;

// Helvetica whose codes 0xA1 to 0xAA map to private-use characters, as a
// decorative face's glyphs do: only the span around them says what they
// read; 0xAC to the ligature "fi", 0xAD to the two letters "Th".
std::string SpanPagePdf(const std::string& content, const std::string& box = "0 0 300 300") {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /A def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfrange <20> <7E> <0020> <A1> <AA> <E001> endbfrange\n"
      "2 beginbfchar <AC> <FB01> <AD> <00540068> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
                  Stream(cmap)});
}

// A paragraph of three lines whose first holds the span.
std::string ParagraphContent(const std::string& span) {
  return "BT /F1 10 Tf 20 250 Td (We stayed at the ) Tj " + span + " ( by) Tj ET\n"
         "BT /F1 10 Tf 20 238 Td (the sea for a week in the summer and we) Tj ET\n"
         "BT /F1 10 Tf 20 226 Td (liked it very much.) Tj ET\n";
}

const char kGrandHotel[] =
    "/Span << /ActualText (Grand Hotel) >> BDC (\\241\\242\\243\\244\\245 \\246\\247\\250\\251\\252) Tj EMC";

// The words pdftotext reads, in reading order, one blank between each.
std::string ExtractedWords(const std::string& pdf) {
  std::string text;
  if (FILE* p = popen(("pdftotext -q " + test::ShellQuote(pdf) + " -").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  std::string words;
  bool blank = false;
  for (const char ch : text) {
    if (ch == ' ' || ch == '\n' || ch == '\f' || ch == '\t') {
      blank = !words.empty();
      continue;
    }
    if (blank) words += ' ';
    blank = false;
    words += ch;
  }
  return words;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ActualTextWrapTest : public test::XqdTest {};

TEST_F(ActualTextWrapTest, AnUntouchedSpanReadsAsBeforeWhereverTheReflowPutsItsGlyphs) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct Case {
    const char* name;
    std::string content;
    const char *from, *to;
    std::string before, after;
    const char* once;  // the span's text, read once after the edit and after it is undone
    const char* first_line = "";  // the words of the first line after the edit, when they tell
  } cases[] = {
      {"a longer word leaves the span whole on its line", ParagraphContent(kGrandHotel), "stayed",
       "had a long stay", "We stayed at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "We had a long stay at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "Grand Hotel"},
      // The wrap falls at the span's space: one span per line, each
      // with its words.
      {"a wrap splits the span", ParagraphContent(kGrandHotel), "stayed", "had a very long stay",
       "We stayed at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "We had a very long stay at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "Grand Hotel", "We had a very long stay at the Grand"},
      // A glyph standing for two letters takes two of the text.
      {"a wrap splits a span with a glyph of two letters",
       ParagraphContent("/Span << /ActualText (Grand Theatre) >> BDC (\\241\\242\\243\\244\\245 \\255eatre) Tj EMC"),
       "stayed", "had a very long stay",
       "We stayed at the Grand Theatre by the sea for a week in the summer and we liked it very much.",
       "We had a very long stay at the Grand Theatre by the sea for a week in the summer and we liked it very much.",
       "Grand Theatre", "We had a very long stay at the Grand"},
      // "nd" is one glyph: the text does not follow the glyphs one for one,
      // and the span stays whole around both lines of its one text object.
      {"a wrap splits a span of fewer glyphs than letters",
       ParagraphContent(
           "/Span << /ActualText (Grand Hotel) >> BDC (\\241\\242\\243\\244 \\246\\247\\250\\251\\252) Tj EMC"),
       "stayed", "had a really long stay",
       "We stayed at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "We had a really long stay at the Grand Hotel by the sea for a week in the summer and we liked it very much.",
       "Grand Hotel"},
      // A glyph of the span replaced: the span goes, the new text and the
      // glyph left read as themselves.
      {"a replace takes a glyph of the span",
       ParagraphContent("/Span << /ActualText (ok) >> BDC (q) Tj (z) Tj EMC"), "q", "x",
       "We stayed at the ok by the sea for a week in the summer and we liked it very much.",
       "We stayed at the xz by the sea for a week in the summer and we liked it very much.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("xqd_actual_wrap.pdf", SpanPagePdf(c.content));
    const std::string out = in + ".out.pdf";
    EXPECT_EQ(ExtractedWords(in), c.before);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, std::string(c.from).size() > 1, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::string words = ExtractedWords(out);
    EXPECT_EQ(words, c.after);
    // No glyph reads as its own private-use character.
    EXPECT_EQ(words.find("\xEE\x80"), std::string::npos) << words;
    if (!c.once) {
      std::remove(in.c_str());
      std::remove(out.c_str());
      continue;
    }
    EXPECT_EQ(Occurrences(words, c.once), 1u) << words;
    if (*c.first_line) {
      const std::vector<test::LayoutLine> lines = test::PdfToTextLines(out, 1);
      ASSERT_FALSE(lines.empty());
      // The share of the text ends with the span's space: a blank of no
      // word of its own.
      std::string first = test::JoinWords(lines[0]);
      while (!first.empty() && first.back() == ' ') first.pop_back();
      EXPECT_EQ(first, c.first_line);
    }
    // The edit undone by another: the span's lines meet again.
    const std::string again = in + ".again.pdf";
    ASSERT_EQ(ReplaceTextInPdf(out, again, {{c.to, c.from, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(ExtractedWords(again), c.before);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(again.c_str());
  }
}

// A justified paragraph the justifier hyphenates after the span's ligature
// "fi": the first line's share of the text ends there, and the hyphen reads
// as the justifier's.
TEST_F(ActualTextWrapTest, ASpanTheJustifierHyphenatesReadsAsItsWord) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  ASSERT_EQ(xqLoadHyphenationDictionary(nullptr, nullptr), 0);
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (aaaa bbbb cccc dddd eeee) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td /Span << /ActualText (oversimplifications) >> BDC (oversimpli\\254cations) Tj EMC "
      "( ffff) Tj ET\n";
  const std::string in = WriteTemp("xqd_actual_hyphen.pdf", SpanPagePdf(content, "0 0 400 800"));
  const std::string out = in + ".out.pdf";
  EXPECT_EQ(ExtractedWords(in), "aaaa bbbb cccc dddd eeee oversimplifications ffff");
  test::LoadedLines t(in);
  ASSERT_TRUE(t.loaded);
  ASSERT_EQ(t.lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(t.lines[0], XQRect{720, 72, 600, 360}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(t.lines[0]->galley)), 0);
  ASSERT_EQ(xqTLSetTextAlign(t.lines[0], 'F'), 0);
  // Without "cccc dddd eeee" the first line has room for part of the word.
  const std::string first = test::LineText(t.lines[0]);
  const int at = int(first.find("cccc"));
  ASSERT_GT(at, 0) << first;
  XQTextSelection* e = xqTLSelectionFromPositions(t.lines[0], at - 1, t.lines[0], int(first.size()) - 1);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(xqTLSelectDelete(e), 0);
  xqTLSelectFree(e);
  ASSERT_EQ(xqTLReflow(t.lines[0]), 0);
  auto hyphens = [](XQTextLine* chain) {
    int n = 0;
    for (XQTextLine* l = chain; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) n += (l->chars[i]->flags & kXQTextLineHyphen) != 0;
    }
    return n;
  };
  ASSERT_EQ(hyphens(t.lines[0]), 1);
  ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
  // pdftotext joins the word at the hyphen; the line shows the hyphen.
  const std::string words = ExtractedWords(out);
  EXPECT_EQ(words, "aaaa bbbb oversimplifications ffff");
  EXPECT_EQ(words.find("\xEF\xAC\x81"), std::string::npos) << words;  // the ligature's own "fi"
  const std::vector<test::LayoutLine> lines = test::PdfToTextLines(out, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(test::JoinWords(lines[0]), "aaaa bbbb oversimplifica-");

  // Read again and reflowed without the dictionary, the word is whole on
  // one line again, its two spans side by side.
  const std::string again = in + ".again.pdf";
  {
    test::LoadedLines r(out);
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.lines.size(), 2u);
    ASSERT_NE(xqTLGalleyCreate(r.lines[0], XQRect{720, 72, 600, 360}, 0), nullptr);
    EXPECT_EQ(hyphens(r.lines[0]), 1);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(r.lines[0]->galley)), 0);
    ASSERT_EQ(xqTLSetTextAlign(r.lines[0], 'F'), 0);
    ASSERT_EQ(xqLoadHyphenationDictionary("", nullptr), 0);  // no patterns
    for (XQTextLine* l = r.lines[0]; l; l = l->next) xqTLMarkForReflow(l);
    ASSERT_EQ(xqTLReflow(r.lines[0]), 0);
    EXPECT_EQ(hyphens(r.lines[0]), 0);
    ASSERT_EQ(xqDocSave(r.doc, again.c_str()), 0);
  }
  EXPECT_EQ(ExtractedWords(again), "aaaa bbbb oversimplifications ffff");
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(again.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
