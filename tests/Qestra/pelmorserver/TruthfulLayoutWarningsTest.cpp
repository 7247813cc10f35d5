// Edits whose answers must say only what is so, and keep what the page
// showed: a formula set inline in a clip of its own stays out of the line
// it stands in; a second replacement in a paragraph whose lines each have
// a clip tells of no hidden line when every line shows; a note at the
// page's foot (its number, a tab, its words) is no table row; and a
// centred heading set at another size stays centred, on one line or
// wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

bool HavePdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// Every detail of the result at `index` (counted from 0), one a line.
std::string DetailsOf(const std::string& results, size_t index) {
  auto root = test::ParseResults(results);
  const auto all = test::Results(root.get());
  std::string out;
  if (index >= all.size()) return out;
  for (ezxml_t d = ezxml_child(all[index], "Detail"); d; d = d->next) out += std::string(d->txt) + "\n";
  return out;
}

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string Save(const std::string& out) { return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>"; }

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

const WordBox* FindWord(const std::vector<WordBox>& words, const std::string& text, size_t nth = 0) {
  for (const WordBox& w : words) {
    if (w.text == text && nth-- == 0) return &w;
  }
  return nullptr;
}

// A sentence with a formula set inline: its pieces (E, =, a fraction
// with its rule, m v) drawn under a clip of their own, the sentence going
// on after it on the same baseline.
std::string InlineFormulaPdf() {
  const std::string content =
      "BT /F1 12 Tf 20 150 Td (The kinetic energy of a body is given by ) Tj ET\n"
      "q 233 138 46 26 re W n\n"
      "BT /F1 11 Tf 235 151.5 Td (E) Tj ET\n"
      "BT /F1 11 Tf 243 151.5 Td (=) Tj ET\n"
      "BT /F1 11 Tf 253 157 Td (1) Tj ET\n"
      "251 155 8 0.5 re f\n"
      "BT /F1 11 Tf 253 144 Td (2) Tj ET\n"
      "BT /F1 11 Tf 262 151.5 Td (mv) Tj ET\n"
      "Q\n"
      "BT /F1 12 Tf 280 150 Td ( where m is the mass.) Tj ET\n"
      "BT /F1 12 Tf 20 128 Td (Doubling the speed multiplies the energy by four.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "460 200");
}

// The formula's glyphs are placed by their piece: a longer text at the
// sentence's start leaves them where they stand, whole, and no line is
// told hidden.
TEST_F(ServerTest, AFormulaSetInlineInItsOwnClipStaysOutOfTheLineItStandsIn) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("inline_formula.pdf", InlineFormulaPdf());
  const std::string out = TempPath("inline_formula_out.pdf");
  const auto run = Run(Commands(ReplaceCommand("kinetic", "kinetic (movement) energy, also called the") + Save(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string said = DetailsOf(run.results, 1);
  EXPECT_EQ(said.find("Hidden"), std::string::npos) << said;
  const std::vector<WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  for (const char* piece : {"E=", "1", "2", "mv"}) {
    const WordBox* was = FindWord(before, piece);
    const WordBox* now = FindWord(after, piece);
    ASSERT_NE(was, nullptr) << piece;
    ASSERT_NE(now, nullptr) << piece << " is gone";
    EXPECT_NEAR(now->xMin, was->xMin, 0.5) << piece << " left its formula";
    EXPECT_NEAR(now->yMin, was->yMin, 0.5) << piece << " left its formula";
  }
  // The sentence's text went on without the formula's letters.
  const WordBox* called = FindWord(after, "called");
  ASSERT_NE(called, nullptr) << run.results;
  // And the formula's "E" still shows: dark pixels inside its box.
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  const WordBox* e = FindWord(after, "E=");
  ASSERT_NE(e, nullptr);
  int dark = 0;
  for (int y = int(e->yMin); y <= int(e->yMax); ++y) {
    for (int x = int(e->xMin); x <= int(e->xMax); ++x) {
      if (r.Inside(x, y) && (r.RGB(x, y) & 0xFF) < 0x80) ++dark;
    }
  }
  EXPECT_GT(dark, 3) << "the formula's E does not show";
  std::remove(out.c_str());
}

// A line whose words the file drew each under a clip of its own, one word
// with a raised note mark and its link's underline under both: no set
// piece, the words are one line of one paragraph.
TEST_F(ServerTest, WordsEachInAClipOfTheirOwnStayOneLine) {
  const char* words[] = {"Each", "word", "here", "has", "its", "own", "clip"};
  std::string content;
  double x = 20;
  for (const char* w : words) {
    const double width = HelveticaWidth(w, 12);
    const bool marked = std::string(w) == "here";
    const double reach = width + (marked ? 5 : 0);
    content += "q " + Num(x - 1) + " 145 " + Num(reach + 2) + " 18 re W n BT /F1 12 Tf " + Num(x) + " 150 Td (" + w +
               ") Tj ET";
    if (marked) {
      content += " BT /F1 7 Tf " + Num(x + width) + " 155 Td (1) Tj ET " + Num(x) + " 148 " + Num(reach) + " 0.5 re f";
    }
    content += " Q\n";
    x += reach + HelveticaWidth(" ", 12);
  }
  const std::string in = WriteTemp("word_clips.pdf", OnePagePdf(content, HelveticaFont(), "360 200"));
  const std::string xliff = TempPath("word_clips.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
  ASSERT_FALSE(sources.empty());
  const std::string& first = sources.front();
  for (const char* w : words) EXPECT_NE(first.find(w), std::string::npos) << first;
  std::remove(xliff.c_str());
}

// A paragraph whose lines the file drew each under a clip of its line.
std::string LineClippedParagraphPdf() {
  const char* lines[] = {"The State of New Hampshire shall be entitled to chuse three,",
                         "Massachusetts eight, Rhode-Island and Providence Plantations",
                         "one, Connecticut five, New-York six, New Jersey four, Maryland",
                         "six, Virginia ten, North Carolina five, and Georgia three."};
  std::string content;
  int y = 150;
  for (const char* l : lines) {
    content += "q 18 " + std::to_string(y - 3) + " 322 12 re W n BT /F1 10 Tf 20 " + std::to_string(y) + " Td (" +
               std::string(l) + ") Tj ET Q\n";
    y -= 12;
  }
  content += "BT /F1 10 Tf 20 90 Td (When vacancies happen in the Representation from any State,) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "360 200");
}

// Two replacements in the paragraph, in one session and with the first
// one saved and read again: every word shows, and neither answer tells of
// a hidden line.
TEST_F(ServerTest, ASecondReplacementInALineClippedParagraphTellsOfNoHiddenLine) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("line_clipped_para.pdf", LineClippedParagraphPdf());
  const std::string mid = TempPath("line_clipped_para_mid.pdf");
  const std::string out = TempPath("line_clipped_para_out.pdf");
  const std::string first = ReplaceCommand("Maryland", "Maryland and a longer phrase");
  const std::string second = ReplaceCommand("Maryland", "Maryland once more");
  struct Case {
    const char* name;
    std::string xml;
    size_t second_result;
  };
  const Case cases[] = {
      {"one session", Commands(first + second + Save(out), in), 2},
      {"reopened", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.xml;
    if (xml.empty()) {
      const auto saved = Run(Commands(first + Save(mid), in));
      ASSERT_EQ(saved.status, 0) << saved.results;
      EXPECT_EQ(DetailsOf(saved.results, 1).find("Hidden"), std::string::npos) << saved.results;
      xml = Commands(second + Save(out), mid);
    }
    const auto run = Run(xml);
    ASSERT_EQ(run.status, 0) << run.results;
    for (size_t k = 1; k <= c.second_result; ++k) {
      const std::string said = DetailsOf(run.results, k);
      EXPECT_EQ(said.find("Hidden"), std::string::npos) << said;
    }
    // Every word of the saved page shows.
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    ASSERT_NE(FindWord(words, "once"), nullptr) << run.results;
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    for (const WordBox& w : words) {
      int dark = 0;
      for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
        for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
          if (r.Inside(x, y) && (r.RGB(x, y) & 0xFF) < 0x80) ++dark;
        }
      }
      EXPECT_GT(dark, 0) << "\"" << w.text << "\" does not show";
    }
  }
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

// Notes at the page's foot, each its number, a tab's gap, then its words.
std::string FootnotesPdf() {
  std::string content =
      "BT /F1 11 Tf 72 700 Td (The river survey began in early spring and lasted until the water fell.) Tj ET\n"
      "0.5 w 72 104 m 200 104 l S\n";
  const char* notes[] = {"Field notes were kept daily by two observers.", "Readings taken at noon with a calibrated probe.",
                         "See the discussion of gravel beds in the second chapter."};
  int y = 90;
  int n = 1;
  for (const char* note : notes) {
    content += "BT /F1 9 Tf 72 " + std::to_string(y) + " Td (" + std::to_string(n) + ") Tj ET BT /F1 9 Tf 90 " +
               std::to_string(y) + " Td (" + note + ") Tj ET\n";
    y -= 12;
    ++n;
  }
  return OnePagePdf(content, HelveticaFont());
}

// Words typed or replaced into a note are the note's: no warning of a
// table row's cell they do not fit.
TEST_F(ServerTest, ANoteAtThePagesFootIsNoTableRow) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("footnotes.pdf", FootnotesPdf());
  const std::string notes = test::LastTextOid(RunEditPage(in).results);
  ASSERT_FALSE(notes.empty());
  const std::string words = "several newly inserted words ";
  const struct {
    const char* name;
    std::string command;
    size_t result;
  } cases[] = {
      // At the start of the second note's words (its number, its tab).
      {"Insert Text",
       EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + notes + "\" Pos=\"50\"><Text>" + words +
           "</Text></Command>",
       2},
      {"Replace Text", ReplaceCommand("Readings", words + "Readings"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("footnotes_out.pdf");
    const auto run = Run(Commands(c.command + Save(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string said = DetailsOf(run.results, c.result);
    EXPECT_EQ(said.find("table row"), std::string::npos) << said;
    // The note's number stays before its words, the new words after it.
    const std::vector<WordBox> boxes = test::PdfWordBoxes(out);
    const WordBox* number = FindWord(boxes, "2");
    const WordBox* several = FindWord(boxes, "several");
    ASSERT_NE(number, nullptr);
    ASSERT_NE(several, nullptr) << run.results;
    EXPECT_NEAR(several->yMin, number->yMin, 2.0);
    EXPECT_GT(several->xMin, number->xMax);
    std::remove(out.c_str());
  }
}

// A heading centred on the page over a subline and a body as wide as the
// page's text column.
std::string CentredHeadingPdf(double* middle) {
  const double page = 595;
  const double w = HelveticaWidth("Summer Fair", 72);
  const double sub = HelveticaWidth("Saturday the fourteenth of June", 18);
  const std::string body = "Entry is free for children under twelve; the organisers accept no responsibility.";
  const double body_w = HelveticaWidth(body, 10);
  const double tc = (481 - body_w) / double(body.size() - 1);
  *middle = page / 2;
  const std::string content = "BT /F1 72 Tf " + Num((page - w) / 2) + " 740 Td (Summer Fair) Tj ET\n" +
                              "BT /F1 18 Tf " + Num((page - sub) / 2) + " 660 Td (Saturday the fourteenth of June) Tj ET\n" +
                              "BT /F1 10 Tf " + Num(tc) + " Tc 57 400 Td (" + body + ") Tj 0 -12 Td (" + body +
                              ") Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

// The lines the words above `foot` (pdftotext's y, from the page's top)
// make, each as its reach along the page.
std::vector<std::pair<double, double>> LinesAbove(const std::vector<WordBox>& words, double foot) {
  std::vector<std::pair<double, std::pair<double, double>>> lines;  // by top
  for (const WordBox& w : words) {
    if (w.yMax > foot) continue;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return std::fabs(l.first - w.yMin) < 1; });
    if (at == lines.end()) {
      lines.push_back({w.yMin, {w.xMin, w.xMax}});
    } else {
      at->second.first = std::min(at->second.first, w.xMin);
      at->second.second = std::max(at->second.second, w.xMax);
    }
  }
  std::vector<std::pair<double, double>> out;
  for (const auto& l : lines) out.push_back(l.second);
  return out;
}

// Set smaller it stays one line about the page's middle; set larger, it
// wraps, and each of its lines stands about that middle.
TEST_F(ServerTest, ACentredHeadingSetAtAnotherSizeStaysCentred) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  double middle = 0;
  const std::string in = WriteTemp("centred_heading.pdf", CentredHeadingPdf(&middle));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  // Larger, it may keep to one line where the page has room for it; past
  // the page's width it must wrap.
  struct Case {
    const char* size;
    bool must_wrap;
  };
  for (const Case& c : {Case{"50.4", false}, Case{"80", false}, Case{"108", true}}) {
    SCOPED_TRACE(c.size);
    const std::string out = TempPath("centred_heading_out.pdf");
    const auto run = Run(Commands(EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                      "\" Pos=\"0\" GlyphCount=\"11\"><FontSize>" + c.size + "</FontSize></Command>" +
                                      Save(out),
                                  in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    const WordBox* summer = FindWord(words, "Summer");
    const WordBox* fair = FindWord(words, "Fair");
    ASSERT_NE(summer, nullptr) << run.results;
    ASSERT_NE(fair, nullptr) << run.results;
    const bool wrapped = fair->yMin > summer->yMax - 1;
    if (c.must_wrap) {
      ASSERT_TRUE(wrapped) << "the heading did not wrap";
    }
    if (wrapped) {
      EXPECT_NEAR((summer->xMin + summer->xMax) / 2, middle, 1.5);
      EXPECT_NEAR((fair->xMin + fair->xMax) / 2, middle, 1.5);
    } else {
      ASSERT_NEAR(fair->yMin, summer->yMin, 1.0);
      EXPECT_NEAR((summer->xMin + fair->xMax) / 2, middle, 1.5);
    }
    std::remove(out.c_str());
  }
}

// Translated longer, the heading is set smaller and wraps: each of its
// lines stands about the page's middle as the heading did.
TEST_F(ServerTest, ACentredHeadingTranslatedLongerStaysCentred) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  double middle = 0;
  const std::string in = WriteTemp("centred_heading_xl.pdf", CentredHeadingPdf(&middle));
  const std::string xliff = TempPath("centred_heading.xlf"), out = TempPath("centred_heading_xl_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string text = ReadAll(xliff);
  const std::string source = "<source>Summer Fair</source>";
  const size_t at = text.find(source);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t target = text.find("<target", at);
  const size_t target_end = target == std::string::npos ? target : text.find('>', target);
  ASSERT_NE(target_end, std::string::npos) << text;
  const size_t close = text[target_end - 1] == '/' ? target_end + 1 : text.find("</target>", target_end) + 9;
  text.replace(target, close - target, "<target>Summer Fair on the Green</target>");
  WriteTemp("centred_heading.xlf", text);
  const auto run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>" + Save(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Each of its lines (above the subline) stands about the middle.
  const std::vector<WordBox> words = test::PdfWordBoxes(out);
  const WordBox* subline = FindWord(words, "Saturday");
  ASSERT_NE(subline, nullptr) << run.results;
  const auto lines = LinesAbove(words, subline->yMin);
  ASSERT_FALSE(lines.empty()) << run.results;
  for (const auto& [from, to] : lines) EXPECT_NEAR((from + to) / 2, middle, 1.5) << run.results;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
