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
  // Typed where the line's text ends as it reads: past its 11 letters and
  // blanks, at its left end.
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"11\"><Text>" +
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

// The page's text as pdftotext reads it, its first line alone, with the
// line's end cut off.
std::string PageFirstLine(const std::string& pdf) {
  const std::string text = test::PdfText(pdf);
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
  return line;
}

// The sources of an XLIFF file, in order.
std::vector<std::string> XliffSources(const std::string& xliff) {
  std::vector<std::string> out;
  const std::string text = test::ReadAll(xliff);
  const std::regex source("<source>([^<]*)</source>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), source); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// A variation selector after a letter asks for a form of its glyph: the
// page draws the letter's own glyph and nothing for the selector, and the
// engine's text holds it after the letter, so that an export after the
// edit gives it back. With it, a right-to-left mark and a zero-width space,
// a replacement, an import and inserts of one character each go in with no
// failure and no warning; the page reads as the text without the marks.
// Before, the selector was dropped from the text, and an HTML paste of
// any of the three said it had no glyph for it and left it out.
TEST_F(InvisibleFormatCharsTest, VariationSelectorStaysWithItsLetterThroughEveryEdit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("format_selector.pdf", FormatOneLinePdf());
  const std::string xliff = TempPath("format_selector.xlf"), after = TempPath("format_selector_after.xlf");
  const std::string out = TempPath("format_selector_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string exported = test::ReadAll(xliff);
  ASSERT_NE(exported.find("<target/>"), std::string::npos) << exported;
  exported.replace(exported.find("<target/>"), 9,
                   "<target>" + FormatUtf8(u"\u200FHe\uFE0Fllo\u200Bworld offer") + "</target>");
  const std::string filled = TempPath("format_selector_filled.xlf");
  std::ofstream(filled, std::ios::binary) << exported;
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  auto insert = [&](int pos, const std::u16string& text, bool html) {
    const std::string body = html ? "<HTML>&lt;p&gt;" + FormatUtf8(text) + "&lt;/p&gt;</HTML>"
                                  : "<Text>" + FormatUtf8(text) + "</Text>";
    return "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(pos) + "\">" + body +
           "</Command>";
  };
  const std::string replace =
      "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>"
      "Tender</Text></From><To><Text>" + FormatUtf8(u"\u200FHe\uFE0Fllo\u200Bworld") + "</Text></To></Replace></Command>";
  struct Case {
    const char* name;
    std::string edits;
    size_t results;  // of the edits, each answering OK
    const char* page;
    std::u16string source;  // the export's after the edit (a break hint is no text of it)
  } cases[] = {
      {"replacement", replace, 1, "Helloworld offer", u"He\uFE0Fllo" u"world offer"},
      {"import", "<Command Name=\"Translate Import\"><File>" + filled + "</File></Command>", 1, "Helloworld offer",
       u"He\uFE0Fllo" u"world offer"},
      {"one character at a time",
       test::EditPageCommand() + insert(0, u"\u200F", false) + insert(2, u"\uFE0F", false) +
           insert(3, u"\u200B", false),
       4, "Tender offer", u"Te\uFE0Fnder offer"},
      {"one character pasted",
       test::EditPageCommand() + insert(0, u"\u200F", true) + insert(2, u"\uFE0F", true) + insert(3, u"\u200B", true),
       4, "Tender offer", u"Te\uFE0Fnder offer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(c.edits + "<Command Name=\"Translate Export\"><File>" + after +
                                                       "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), c.results + 3) << run.results;
    for (size_t k = 1; k <= c.results; ++k) {
      EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    }
    EXPECT_EQ(PageFirstLine(out), c.page);
    const std::vector<std::string> sources = XliffSources(after);
    ASSERT_EQ(sources.size(), 1u) << test::ReadAll(after);
    EXPECT_EQ(sources[0], FormatUtf8(c.source));
  }
  for (const std::string& f : {in, xliff, after, filled, out}) std::remove(f.c_str());
}

// A selector typed after a Hebrew letter stays with that letter, though the
// line sets the word's letters as shown, from its right: reordered with
// them, it stood before its own and was kept on the letter after it, or
// on none at the word's end.
TEST_F(InvisibleFormatCharsTest, VariationSelectorOfARightToLeftLetterStaysWithIt) {
  const std::string in = WriteTemp("format_selector_rtl.pdf", FormatOneLinePdf());
  const std::string after = TempPath("format_selector_rtl.xlf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* name;
    std::u16string typed, read;  // the export reads the text as typed, its marks but the selector gone
  } cases[] = {
      {"first letter", u"\u05E9\uFE0F\u05DC\u05D5\u05DD ", u"\u05E9\uFE0F\u05DC\u05D5\u05DD Tender offer"},
      {"last letter", u"\u05E9\u05DC\uFE0F ", u"\u05E9\u05DC\uFE0F Tender offer"},
      {"marked word", u"\u200F\u05E9\u05DC\uFE0F\u200F ", u"\u05E9\u05DC\uFE0F Tender offer"},
      {"Latin before Hebrew", u"ab\uFE0F\u05E9\u05DC ", u"ab\uFE0F\u05E9\u05DC Tender offer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" +
            FormatUtf8(c.typed) + "</Text></Command><Command Name=\"Translate Export\"><File>" + after +
            "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (Statuses(r[2]) == std::vector<std::string>{"Error:19"}) GTEST_SKIP() << "no font for Hebrew";
    EXPECT_EQ(Statuses(r[2]).back(), "OK") << run.results;
    // The export reads the fallback's letters in a style run of their own.
    const std::string read = std::regex_replace(test::ReadAll(after), std::regex("<g [^>]*>|</g>"), "");
    EXPECT_NE(read.find("<source>" + FormatUtf8(c.read) + "</source>"), std::string::npos) << read;
  }
  std::remove(in.c_str());
  std::remove(after.c_str());
}

// A contents line whose translation is changed before it goes in (its
// number kept as the label at its tab, its leader fitted to the longer
// title) keeps the marks the translation gave, each after the letter it
// followed: before, such a unit lost them all, its variation selector with
// them, and only a unit set as given kept them.
TEST_F(InvisibleFormatCharsTest, MarksOfAContentsLineStayThroughItsLabelAndLeader) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string content =
      "/QestraObject <</ID 1/Quad[60 560 60 712 300 712 300 560]/TagType/QestraObject/Type/Galley>> DP\nBT /F1 10 Tf\n";
  const char* rows[][3] = {{"1.1", "Topological spaces", "2"}, {"1.2", "Metric spaces", "6"}, {"1.3", "Continuity", "9"}};
  for (int k = 0; k < 3; ++k) {
    const std::string y = std::to_string(700 - 14 * k);
    const int title_end = 104 + 6 * int(std::strlen(rows[k][1]));
    content += "1 0 0 1 72 " + y + " Tm (" + rows[k][0] + ") Tj 1 0 0 1 104 " + y + " Tm (" + rows[k][1] + ") Tj\n";
    for (int x = (title_end + 6 + 11) / 12 * 12; x <= 270; x += 12) {
      content += "1 0 0 1 " + std::to_string(x) + " " + y + " Tm (.) Tj ";
    }
    content += "1 0 0 1 282 " + y + " Tm (" + rows[k][2] + ") Tj\n";
  }
  const std::string in =
      WriteTemp("format_contents.pdf", test::OnePagePdf(content + "ET\n", test::PlainCourierFont()));
  const std::string xliff = TempPath("format_contents.xlf"), after = TempPath("format_contents_after.xlf");
  const std::string out = TempPath("format_contents_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string exported = test::ReadAll(xliff);
  ASSERT_EQ(XliffSources(xliff).front(), "1.1 Topological spaces . . . . 2") << exported;
  exported.replace(exported.find("<target/>"), 9,
                   "<target>" + FormatUtf8(u"1.1 TOPO\u200BLOGI\uFE0FCAL SPACES \u200F. . . . 2") + "</target>");
  std::ofstream(xliff, std::ios::binary) << exported;
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                     "</File></Command><Command Name=\"Translate Export\"><File>" +
                                                     after + "</File></Command><Command Name=\"SavePDF\"><File>" +
                                                     out + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  const std::string page = test::PdfText(out);
  EXPECT_NE(page.find("TOPOLOGICAL SPACES"), std::string::npos) << page;
  EXPECT_EQ(page.find("\u200B"), std::string::npos) << page;
  EXPECT_EQ(page.find("\uFE0F"), std::string::npos) << page;
  const std::string source = XliffSources(after).front();
  EXPECT_NE(source.find(FormatUtf8(u"LOGI\uFE0FCAL SPACES")), std::string::npos) << source;
  for (const std::string& f : {in, xliff, after, out}) std::remove(f.c_str());
}

// A line a mirrored run parts goes out as one unit and back in shares, one
// to each of its boxes: each share keeps the marks among its own letters,
// where before every share lost them.
TEST_F(InvisibleFormatCharsTest, MarksOfALineAMirroredRunPartsGoWithTheirShares) {
  const std::string in = WriteTemp(
      "format_parted.pdf",
      test::OnePagePdf("BT /F1 12 Tf 1 0 0 1 72 700 Tm (Hello ) Tj -1 0 0 1 132 700 Tm (dlrow) Tj 1 0 0 1 132 700 Tm "
                       "( again) Tj ET\n",
                       test::HelveticaFont()));
  const std::string xliff = TempPath("format_parted.xlf"), after = TempPath("format_parted_after.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string exported = test::ReadAll(xliff);
  ASSERT_EQ(XliffSources(xliff), std::vector<std::string>{"Hello dlrow again"}) << exported;
  exported.replace(exported.find("<target/>"), 9,
                   "<target>" + FormatUtf8(u"\u200FHE\uFE0FLLO dlrow AGA\uFE0FIN") + "</target>");
  std::ofstream(xliff, std::ios::binary) << exported;
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                     "</File></Command><Command Name=\"Translate Export\"><File>" +
                                                     after + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
  std::string sources;
  for (const std::string& s : XliffSources(after)) sources += s + "|";
  EXPECT_NE(sources.find(FormatUtf8(u"HE\uFE0FLLO")), std::string::npos) << sources;
  EXPECT_NE(sources.find(FormatUtf8(u"AGA\uFE0FIN")), std::string::npos) << sources;
  for (const std::string& f : {in, xliff, after}) std::remove(f.c_str());
}

TEST(InvisibleFormatText, MarksGoBackAmongTextChangedSince) {
  struct Case {
    const char* name;
    std::u16string marked, now, want;
  } cases[] = {
      {"as given", u"a\u200Fb\uFE0Fc", u"abc", u"a\u200Fb\uFE0Fc"},
      {"blanks taken off the front", u"  \u200Fab\uFE0Fc", u"ab\uFE0Fc" , u"\u200Fab\uFE0Fc"},
      {"a tab for a blank", u"x\uFE0F y\u200Bz", u"x\ty\u200Bz", u"x\uFE0F\ty\u200Bz"},
      {"dots added at the end", u"ti\u200Btle \u200F. . 2", u"ti\u200Btle . . . . 2", u"ti\u200Btle \u200F. . . . 2"},
      {"its letters gone", u"abc\uFE0F", u"xyz", u"\uFE0Fxyz"},
      {"a selector beyond the plane", u"\u8FBB\U000E0100x", u"\u8FBBx!", u"\u8FBB\U000E0100x!"},
      {"no marks", u"abc", u"abd", u"abd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xqTextWithMarksOf(c.marked, xqTextWithoutInvisibleFormat(c.now)), c.want);
  }
  // Too long a middle to match is left as it is: never a table past its bound.
  const std::u16string long_a = u"\u200F" + std::u16string(3000, u'a') + u"b";
  const std::u16string long_b = std::u16string(2000, u'c') + u"d";
  EXPECT_EQ(xqTextWithMarksOf(long_a, long_b), long_b);
}

TEST(InvisibleFormatText, DropsMarksAndKeepsBreakHintsWhenAsked) {
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\u200FHe\u200Bl\u00ADlo\uFEFF\U000E0041"), u"Hello");
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\u200FHe\u200Bl\u00ADl\u200Co\u2066", true), u"He\u200Bl\u00ADl\u200Co");
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\U0001F600\u05D0"), u"\U0001F600\u05D0");
  EXPECT_FALSE(xqIsInvisibleFormat(0x20));
  EXPECT_FALSE(xqIsInvisibleFormat(0x05D0));
  EXPECT_TRUE(xqIsInvisibleFormat(0x2069));
  // A variation selector is kept as a hint: its glyph's text holds it.
  EXPECT_EQ(xqTextWithoutInvisibleFormat(u"\u200FA\uFE0FB\U000E0101", true), u"A\uFE0FB\U000E0101");
  EXPECT_TRUE(xqIsVariationSelector(0xFE00) && xqIsVariationSelector(0xE01EF));
  EXPECT_FALSE(xqIsVariationSelector(0xFE10) || xqIsVariationSelector(0xE0100 - 1));
}

// A glyph keeps its selector beside its other flags, which stay as they
// were; setting none clears it, and the one selector past what a glyph
// holds leaves none rather than another.
TEST(InvisibleFormatText, GlyphKeepsItsVariationSelectorBesideItsFlags) {
  XQTextVisual c{};
  c.flags = kXQTextSelected | kXQTextJoinedBefore | kXQTextBreakAfter;
  const int32_t flags = c.flags;
  for (const uint32_t selector : {0xFE00u, 0xFE0Fu, 0xE0100u, 0xE01EEu}) {
    xqTLSetCharVariation(&c, selector);
    EXPECT_EQ(xqTLCharVariation(&c), selector);
    EXPECT_EQ(c.flags & ~int32_t(kXQTextVariationMask), flags);
  }
  xqTLSetCharVariation(&c, 0xE01EF);
  EXPECT_EQ(xqTLCharVariation(&c), 0u);
  xqTLSetCharVariation(&c, 0xFE0F);
  xqTLSetCharVariation(&c, 0);
  EXPECT_EQ(c.flags, flags);
  xqTLSetCharVariation(&c, 0x41);
  EXPECT_EQ(xqTLCharVariation(&c), 0u);
}

}  // namespace
}  // namespace kyv::Qestra
