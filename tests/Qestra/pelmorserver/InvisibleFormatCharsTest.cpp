// Characters that print nothing in typed and translated text: direction
// marks, embeddings and isolates, zero-width spaces and joiners, a byte
// order mark. They steer how the text reads and where a line may break;
// no font needs a glyph for them, and no edit fails for them. Before, each
// was taken for a letter the font lacked: Replace Text and Insert Text
// failed, and Translate Import skipped every unit that held one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../vadrel2/ArabicShapesFixture.h"
#include "../vadrel2/FindFixture.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtline.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

std::string FormatUtf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

// One line in Helvetica, a standard font the file does not embed.
std::string FormatOneLinePdf() {
  return test::OnePagePdf("BT /F1 12 Tf 72 700 Td (Tender offer) Tj ET\n", test::HelveticaFont());
}

// The saved page's first line, glyph by glyph, as the engine reads it back:
// the character each glyph stands for, left to right.
std::u32string SavedLineText(const std::string& pdf) {
  std::u32string out;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return out;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      const std::vector<XQTextLine*> lines = test::BuildLines(page);
      for (int i = 0; !lines.empty() && i < lines.front()->count; ++i) {
        const XQTextVisual* c = lines.front()->chars[i];
        if (!xqTLIsControlChar(c)) out += char32_t(xqTLCharCode(c));
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return out;
}

std::u32string AsciiWide(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// A mark of each kind, at the start, inside and at the end of the new
// word: none is drawn, and the word reads as typed without it.
struct FormatMark {
  const char* name;
  char16_t code;
};
constexpr FormatMark kFormatMarks[] = {{"RLM", 0x200F}, {"LRM", 0x200E}, {"ZWSP", 0x200B}, {"WJ", 0x2060},
                                       {"BOM", 0xFEFF}, {"RLE", 0x202B}, {"LRI", 0x2066}, {"ALM", 0x061C},
                                       {"ZWNJ", 0x200C}};

std::vector<std::pair<std::string, std::u16string>> FormatMarkedWords(const std::u16string& word, size_t middle) {
  std::vector<std::pair<std::string, std::u16string>> out;
  for (const FormatMark& m : kFormatMarks) {
    const std::u16string mark(1, m.code);
    out.emplace_back(std::string(m.name) + " at start", mark + word);
    out.emplace_back(std::string(m.name) + " inside", word.substr(0, middle) + mark + word.substr(middle));
    out.emplace_back(std::string(m.name) + " at end", word + mark);
  }
  return out;
}

class InvisibleFormatCharsTest : public ServerTest {};

TEST_F(InvisibleFormatCharsTest, ReplaceSetsTheWordWithoutItsMarks) {
  const std::string in = WriteTemp("format_replace.pdf", FormatOneLinePdf());
  const std::string out = TempPath("format_replace_out.pdf");
  for (const auto& [name, word] : FormatMarkedWords(u"Helloworld", 5)) {
    SCOPED_TRACE(name);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>"
        "Tender</Text></From><To><Text>" + FormatUtf8(word) + "</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(SavedLineText(out), AsciiWide("Helloworld offer"));
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(InvisibleFormatCharsTest, InsertSetsTheTextWithoutItsMarks) {
  const std::string in = WriteTemp("format_insert.pdf", FormatOneLinePdf());
  const std::string out = TempPath("format_insert_out.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  for (const auto& [name, word] : FormatMarkedWords(u"Helloworld ", 5)) {
    SCOPED_TRACE(name);
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + FormatUtf8(word) +
            "</Text></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(SavedLineText(out), AsciiWide("Helloworld Tender offer"));
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(InvisibleFormatCharsTest, TranslateImportTakesUnitsWithMarks) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("format_translate.pdf", FormatOneLinePdf());
  const std::string xliff = TempPath("format_translate.xlf"), out = TempPath("format_translate_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = test::ReadAll(xliff);
  ASSERT_NE(exported.find("<target/>"), std::string::npos) << exported;
  std::vector<std::pair<std::string, std::u16string>> targets = FormatMarkedWords(u"Helloworld", 5);
  // An override read right to left: its letters are drawn reversed.
  targets.emplace_back("override", u"\u202EHello\u202Cworld");
  for (const auto& [name, word] : targets) {
    SCOPED_TRACE(name);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9, "<target>" + FormatUtf8(word) + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                       "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
    EXPECT_EQ(SavedLineText(out), AsciiWide(name == "override" ? "olleHworld" : "Helloworld"));
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// "same-sex couples" in Helvetica whose ToUnicode map reads the hyphen's
// code as U+00AD, as some producers write the hyphen they draw.
std::string SoftHyphenDrawnPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shy def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfrange <20> <2C> <0020> <2E> <7E> <002E> endbfrange\n"
      "1 beginbfchar <2D> <00AD> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 72 700 Td (same-sex couples) Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                        "/ToUnicode 6 0 R >>",
                        test::Stream(cmap)});
}

// A paragraph that draws its hyphen by a soft hyphen's character keeps it
// drawn through a translation that keeps the character: there it is the
// hyphen the page shows, no hint to leave out.
TEST_F(InvisibleFormatCharsTest, TranslatedSoftHyphenThePageDrawsStaysDrawn) {
  const std::string in = WriteTemp("format_drawn_shy.pdf", SoftHyphenDrawnPdf());
  const std::string xliff = TempPath("format_drawn_shy.xlf"), out = TempPath("format_drawn_shy_out.pdf");
  ASSERT_EQ(SavedLineText(in), U"same\u00ADsex couples");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string filled = test::ReadAll(xliff);
  ASSERT_NE(filled.find("<target/>"), std::string::npos) << filled;
  filled.replace(filled.find("<target/>"), 9, "<target>" + FormatUtf8(u"SAME\u00ADSEX couples") + "</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                     "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
  EXPECT_EQ(SavedLineText(out), U"SAME\u00ADSEX couples");
  std::remove(xliff.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A Hebrew word typed into a line of Latin text, with a stop after it: its
// letters are drawn from the right, and the stop after it stands where the
// marks around it say. Wrapped in right-to-left marks the stop belongs to
// the Hebrew and is drawn at its left; without them it ends the Latin run
// and stands at the word's right. Only the letters the font lacks are
// named, never the marks.
TEST_F(InvisibleFormatCharsTest, RightToLeftMarksPlaceTheStopOfAHebrewWord) {
  const std::string in = WriteTemp("format_hebrew.pdf", FormatOneLinePdf());
  const std::string out = TempPath("format_hebrew_out.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
  const std::u32string drawn = U"\u05DD\u05D5\u05DC\u05E9";  // left to right
  struct Case {
    const char* name;
    std::u16string typed;
    std::u32string shown;  // the inserted text, left to right
  } cases[] = {
      {"wrapped in marks", u"\u200F" + shalom + u"!\u200F ", U"!" + drawn + U" "},
      {"bare", shalom + u"! ", drawn + U"! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" +
            FormatUtf8(c.typed) + "</Text></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (Statuses(r[2]) == std::vector<std::string>{"Error:19"}) GTEST_SKIP() << "no font for Hebrew";
    EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    EXPECT_NE(detail.find("U+05E9"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("U+200F"), std::string::npos) << detail;
    EXPECT_EQ(SavedLineText(out), c.shown + U"Tender offer");
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Text with a character no font at hand has is refused, and the error names
// that character: before, it named the first letter the line's font lacked
// (a Hebrew letter the fallback font has).
TEST_F(InvisibleFormatCharsTest, RefusedTextNamesTheCharacterNoFontHas) {
  const std::string in = WriteTemp("format_refused.pdf", FormatOneLinePdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" +
          FormatUtf8(u"\u200F\u05E9\u05DC\u05D5\u05DD \u0378 ") + "</Text></Command>",
      in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Error:19"}) << run.results;
  EXPECT_NE(ChildText(r[2], "Detail").find("Character U+0378 is not available"), std::string::npos) << run.results;
  std::remove(in.c_str());
}

// A zero-width space is a place a line may end: a word too long for what
// is left of its line breaks there, with no hyphen and no glyph, and reads
// as one word again where it fits whole. A soft hyphen is never drawn
// inside a line.
TEST_F(InvisibleFormatCharsTest, ZeroWidthSpaceIsAPlaceALineMayEnd) {
  const std::string in = WriteTemp(
      "format_break.pdf",
      test::OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha beta gamma delta epsilon zeta eta theta iota) Tj 0 -14 Td "
                       "(kappa lambda mu nu xi omicron pi rho sigma tau upsilon) Tj 0 -14 Td (phi chi psi omega end) "
                       "Tj ET\n",
                       test::HelveticaFont()));
  const std::string out = TempPath("format_break_out.pdf");
  struct Case {
    const char* name;
    const char* from;
    std::u16string to;
    std::u32string line;  // the saved first line
  } cases[] = {
      {"break at the space", "theta", u"thetathetatheta\u200Bomegaomegaomega",
       U"alpha beta gamma delta epsilon zeta eta thetathetatheta"},
      {"no break", "theta", u"thetathetathetaomegaomegaomega", U"alpha beta gamma delta epsilon zeta eta "},
      {"fits whole", "alpha", u"al\u200Bpha", U"alpha beta gamma delta epsilon zeta eta theta iota"},
      {"soft hyphen inside", "alpha", u"al\u00ADpha", U"alpha beta gamma delta epsilon zeta eta theta iota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>" +
            std::string(c.from) + "</Text></From><To><Text>" + FormatUtf8(c.to) +
            "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(SavedLineText(out), c.line);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Four justified lines of Courier and a short last one: each full line is
// set to 280.8 pt by its word spacing.
std::string JustifiedCourierPdf() {
  const char* lines[] = {"alpha beta gamma delta epsilon zeta eta", "kappa lambda mu nu xi omicron pi",
                         "rho sigma tau upsilon phi chi psi", "omega theta iota kappa lambda mu nu xi",
                         "last line here"};
  std::string content = "BT /F1 12 Tf 72 700 Td ";
  for (size_t k = 0; k < std::size(lines); ++k) {
    const std::string line = lines[k];
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const double tw = k + 1 < std::size(lines) ? (39 - double(line.size())) * 7.2 / spaces : 0;
    char set[64];
    std::snprintf(set, sizeof set, "%.3f Tw (", tw);
    content += set + line + ") Tj 0 -14 Td ";
  }
  return test::OnePagePdf(content + "ET\n", test::PlainCourierFont());
}

// A soft hyphen is a place a justified line may break with a hyphen, as at
// a point the dictionary gives: the first line, too loose without it, ends
// in "zetazeta-". It is never drawn where the line goes on.
TEST_F(InvisibleFormatCharsTest, SoftHyphenIsAPlaceAJustifiedLineMayBreak) {
  const std::string in = WriteTemp("format_soft_hyphen.pdf", JustifiedCourierPdf());
  const std::string out = TempPath("format_soft_hyphen_out.pdf");
  struct Case {
    const char* name;
    std::u16string to;
    std::u32string line;  // the saved first line
  } cases[] = {
      {"soft hyphen", u"zetazeta\u00ADzetazeta", U"alpha beta gamma delta epsilon zetazeta-"},
      {"none", u"zetazetazetazeta", U"alpha beta gamma delta epsilon "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>"
        "zeta</Text></From><To><Text>" + FormatUtf8(c.to) +
            "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(SavedLineText(out), c.line);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A zero-width non-joiner typed between two Arabic words written as one
// parts them as it would if the line held it: each is drawn joined as its
// word is, its last letter final and the next one initial, where without
// it the six letters would join as one word.
TEST_F(InvisibleFormatCharsTest, NonJoinerPartsArabicLettersWithoutAGlyph) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string> words = {u"\u0643\u062A\u0628", u"\u0644\u0628\u0646", u"\u0634\u0645\u0633"};
  const std::string doc = WriteTemp("format_nonjoiner.pdf", test::ArabicParagraphPdf(words, 40, words.size()));
  const std::string saved = TempPath("format_nonjoiner_out.pdf");
  const std::string oid = FirstTextBoxOid(doc);
  ASSERT_FALSE(oid.empty());
  const std::u16string typed = u" " + words[0] + u"\u200C" + words[1];
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" +
          FormatUtf8(typed) + "</Text></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      doc));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  // The new letters stand alone on the paragraph's last line.
  std::vector<test::WordBox> boxes = test::PdfWordBoxes(saved);
  ASSERT_FALSE(boxes.empty());
  double bottom = 0;
  for (const test::WordBox& w : boxes) bottom = std::max(bottom, w.yMax);
  double left = 1e9, right = -1e9;
  for (const test::WordBox& w : boxes) {
    if (std::fabs(w.yMax - bottom) > 1) continue;
    left = std::min(left, w.xMin);
    right = std::max(right, w.xMax);
  }
  // Each piece as its word is drawn: initial, medial, final.
  const double parted = 2 * (test::kShapeWidth[2] + test::kShapeWidth[3] + test::kShapeWidth[1]) * 0.014;
  EXPECT_NEAR(right - left, parted, 0.5) << test::PdfText(saved);
  std::remove(doc.c_str());
  std::remove(saved.c_str());
}

TEST(InvisibleFormatText, DropsMarksAndKeepsBreakHintsWhenAsked) {
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\u200FHe\u200Bl\u00ADlo\uFEFF\U000E0041"), u"Hello");
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\u200FHe\u200Bl\u00ADl\u200Co\u2066", true), u"He\u200Bl\u00ADl\u200Co");
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\U0001F600\u05D0"), u"\U0001F600\u05D0");
  EXPECT_FALSE(xqIsInvisibleFormat(0x20));
  EXPECT_FALSE(xqIsInvisibleFormat(0x05D0));
  EXPECT_TRUE(xqIsInvisibleFormat(0x2069));
}

}  // namespace
}  // namespace kyv::Qestra
