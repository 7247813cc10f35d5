// "Translate Export" and "Translate Import" keep each run's look: a run the
// file filled and stroked to look bold, a run underlined by a thin filled
// rectangle under its words, and plain text between them come back as the
// page had them, whether the translation is the old text or longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "../vadrel2/FindFixture.h"
#include "Qestra/global/WideString.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::Stream;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// One line in Courier 12 (7.2 points a letter): "Table 3" filled and
// stroked (x 72 to 122.4), " the " plain, "European" (158.4 to 216)
// underlined by a rectangle under it, " issuance of papers." plain.
// `mode`: the render mode of "Table 3".
std::string StyledLinePdf(int mode = 2) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td " + std::to_string(mode) +
      " Tr 0.4 w (Table 3) Tj 0 Tr ( the European issuance of papers.) Tj ET\n"
      "0 g 158.4 697.6 57.6 0.6 re f\n"
      "BT /F1 12 Tf 72 660 Td 0 Tr (A second paragraph in plain text.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// What the saved page draws on the styled line: each printing letter's
// render mode at its place along the line, and the underlines (thin filled
// rectangles just under the baseline) as x ranges.
struct Drawn {
  struct Run {
    double x0, x1;
    int mode;
    std::string text;
  };
  std::vector<Run> runs;
  std::vector<std::pair<double, double>> rules;
  // The mode the drawing of a word's letters shares (-1 mixed, -2 none).
  int ModeOver(double x0, double x1) const {
    int mode = -2;
    for (const Run& r : runs) {
      if (r.x1 <= x0 + 0.5 || r.x0 >= x1 - 0.5) continue;
      mode = mode == -2 || mode == r.mode ? r.mode : -1;
    }
    return mode;
  }
  // How much of [x0, x1] an underline covers.
  double RuledOver(double x0, double x1) const {
    double covered = 0;
    for (const auto& [a, b] : rules) covered += std::max(0.0, std::min(b, x1) - std::max(a, x0));
    return covered;
  }
};

Drawn DrawnOn(const std::string& pdf, double baseline) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  Drawn out;
  while (PDF::Element* e = reader.Next()) {
    PDF::Rect box;
    if (!PDF::GetElementBBox(*e, box)) continue;
    const double x0 = std::min(box.x1, box.x2), x1 = std::max(box.x1, box.x2);
    const double y0 = std::min(box.y1, box.y2), y1 = std::max(box.y1, box.y2);
    if (e->GetType() == PDF::Element::e_text) {
      const std::string text = e->GetTextString().ConvertToUtf8();
      const double middle = (y0 + y1) / 2;
      if (text.find_first_not_of(' ') == std::string::npos || middle < baseline - 1 || middle > baseline + 8) continue;
      out.runs.push_back({x0, x1, int(e->GetGState()->GetTextRenderMode()), text});
    } else if (e->GetType() == PDF::Element::e_path && !e->IsClippingPath() && y1 - y0 < 1.5 && x1 - x0 > 3 &&
               y1 < baseline && y0 > baseline - 5) {
      out.rules.emplace_back(x0, x1);
    }
  }
  reader.End();
  return out;
}

// The first unit's target: its source with `more` added before the end of
// the text after its last "g" run.
std::string TargetOf(const std::string& xliff, const std::string& more) {
  std::smatch m;
  const std::regex unit("<source>([\\s\\S]*?)</source>\\s*<target/>");
  if (!std::regex_search(xliff, m, unit)) return {};
  std::string source = m[1].str();
  const size_t last = source.rfind("</g>");
  if (last != std::string::npos && last + 4 >= source.size() - 1) {
    source.insert(last, more);
  } else {
    source.insert(source.size() - (source.back() == ' ' ? 1 : 0), more);
  }
  return source;
}

// The look of each run goes out with the unit and comes back with the
// text: the stroked "Table 3" stays stroked (and the style entry says
// bold), the underline stays under "European" alone, the plain words stay
// plain, for the old text and for one 30 % longer. Before, the entries had
// no render mode, the whole line came back stroked and the underline went.
TEST_F(ServerTest, TranslatedRunsKeepTheirStrokedBoldAndUnderline) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("styles_line.pdf", StyledLinePdf());
  const std::string xliff = TempPath("styles_line.xlf"), out = TempPath("styles_line_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  // The first unit is the line: its plain text, most of its letters,
  // outside any run as its first style; "Table 3" in a bold run of its
  // own, "European" in an underlined one.
  const std::regex first_style("<cstyle id=\"1-0\"[^>]*fweight=\"normal\"[^>]*underline=\"0\"");
  EXPECT_TRUE(std::regex_search(exported, first_style)) << exported;
  EXPECT_TRUE(std::regex_search(exported, std::regex("<cstyle id=\"1-1\"[^>]*fweight=\"bold\"[^>]*underline=\"0\"")))
      << exported;
  // The blank after the underlined word, which no underline covers, goes
  // with the plain text: a blank's face does not part runs.
  EXPECT_NE(exported.find("<source><g id='1-1' ctype='x-cstyle'>Table 3 </g>the <g id='1-2' ctype='x-cstyle'>European</g> "
                          "issuance of papers.</source>"),
            std::string::npos)
      << exported;
  const Drawn before = DrawnOn(in, 700);
  ASSERT_EQ(before.ModeOver(72, 122.4), 2);
  ASSERT_EQ(before.ModeOver(158.4, 216), 0);
  ASSERT_GT(before.RuledOver(158.4, 216), 55);
  struct Case {
    const char* name;
    std::string more;
  };
  const Case cases[] = {{"unchanged", ""}, {"longer", " Added words make it longer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = TargetOf(exported, c.more);
    ASSERT_FALSE(target.empty()) << exported;
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9, "<target>" + target + " </target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("old style"), std::string::npos) << run.results;
    // Where the words now stand.
    double table0 = -1, table1 = -1, euro0 = -1, euro1 = -1, iss0 = -1, iss1 = -1;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (std::fabs(w.yMax - (792 - 700) - 2.5) > 6) continue;
      if (w.text == "Table" && table0 < 0) table0 = w.xMin;
      if (w.text == "3" && table1 < 0) table1 = w.xMax;
      if (w.text == "European" && euro0 < 0) euro0 = w.xMin, euro1 = w.xMax;
      if (w.text == "issuance" && iss0 < 0) iss0 = w.xMin, iss1 = w.xMax;
    }
    ASSERT_GE(table1, 0) << test::PdfText(out);
    ASSERT_GE(euro1, 0) << test::PdfText(out);
    ASSERT_GE(iss1, 0) << test::PdfText(out);
    const Drawn after = DrawnOn(out, 700);
    EXPECT_EQ(after.ModeOver(table0, table1), 2);
    EXPECT_EQ(after.ModeOver(euro0, euro1), 0);
    EXPECT_EQ(after.ModeOver(iss0, iss1), 0);
    EXPECT_GT(after.RuledOver(euro0, euro1), 0.9 * (euro1 - euro0));
    EXPECT_LT(after.RuledOver(table0, table1), 1);
    EXPECT_LT(after.RuledOver(iss0, iss1), 1);
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The base fonts the saved page draws its printing text in, one entry a
// text element, in content order.
std::vector<std::string> FontsOfWords(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::vector<std::string> out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const std::string text = e->GetTextString().ConvertToUtf8();
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    SDF::Obj* font = e->GetGState()->GetFontDict();
    SDF::Obj* base = font ? font->FindObj("BaseFont") : nullptr;
    out.push_back(base && base->IsName() ? base->GetName() : "?");
  }
  reader.End();
  return out;
}

// A run whose render mode clips as well cannot be given back to new text
// (the clip is the file's own): the import names the unit and the look it
// lost, where it said OK.
TEST_F(ServerTest, ARunsRenderModeThatCannotBeKeptIsNamed) {
  const std::string in = WriteTemp("styles_clip_line.pdf", StyledLinePdf(6));
  const std::string xliff = TempPath("styles_clip_line.xlf"), out = TempPath("styles_clip_line_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9, "<target>" + TargetOf(exported, " Added words make it longer") + " </target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("Paragraph 1: part of its new text is not set in its old style: render mode 6"),
            std::string::npos)
      << run.results;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A line whose first character is a blank in the bold face, the words after
// it plain: the unit's first style is its first word's, so the unit is
// written with no run, and words a translation adds outside any run are
// plain too. Before, the first style was the bold blank's, the words went
// in a run of their own, and the translation's words after it came back
// bold.
TEST_F(ServerTest, ABoldBlankBeforePlainWordsDoesNotMakeTheTranslationBold) {
  const std::string content = "BT /F2 12 Tf 72 700 Td ( ) Tj /F1 12 Tf (Plain words of one line here.) Tj ET\n";
  const std::string bold = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths " + test::CourierWidths() + " >>";
  std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                             Stream(content), CourierFont(), bold});
  const std::string in = WriteTemp("bold_blank.pdf", pdf);
  const std::string xliff = TempPath("bold_blank.xlf"), out = TempPath("bold_blank_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  EXPECT_NE(exported.find("<source> Plain words of one line here.</source>"), std::string::npos) << exported;
  EXPECT_TRUE(std::regex_search(exported, std::regex("<cstyle id=\"1-0\"[^>]*fname=\"Courier\" fweight=\"normal\"")))
      << exported;
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9, "<target> Plain words of one line here. And more after them.</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> fonts = FontsOfWords(out);
  ASSERT_FALSE(fonts.empty());
  for (const std::string& f : fonts) EXPECT_EQ(f, "Courier");
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// One tagged page in Courier whose content is one paragraph (MCID 0).
std::string TaggedParagraphPdf(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), CourierFont(), "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R >>",
                  "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 >>", "<< /Nums [0 [7 0 R]] >>"});
}

// A tagged paragraph (one structure element) whose first line holds only
// two blanks at x 303, the gap a presentation leaves before a paragraph,
// over three lines of Courier 10 words from x 72, 12 points apart.
std::string BlankLineFirstPdf() {
  const char* const lines[] = {"alpha beta gamma delta epsilon zeta eta theta iota kappa",
                               "lambda mu nu xi omicron pi rho sigma tau upsilon phi chi", "psi omega and so on."};
  std::string content = "/P <</MCID 0>> BDC\nBT /F1 10 Tf 303 700 Td (  ) Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(688 - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  content += "EMC\n";
  return TaggedParagraphPdf(content);
}

// The blanks of a line of their own that leads a paragraph are no text of
// its unit: the unit starts at its first word, and the translation goes in
// where that word stood, the blank line kept above it. Before, the unit
// began with the blanks and the new text went in after them, its first
// line set from x 303 on the blank line, the gap between the paragraphs
// gone.
TEST_F(ServerTest, ABlankLineBeforeAParagraphDoesNotIndentItsTranslation) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("blank_line_first.pdf", BlankLineFirstPdf());
  const std::string xliff = TempPath("blank_line_first.xlf"), out = TempPath("blank_line_first_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  ASSERT_NE(exported.find("<source>alpha beta"), std::string::npos) << exported;
  // As exported by earlier builds too, with the blanks: they go.
  const char* const targets[] = {"ALPHA beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi "
                                 "rho sigma tau upsilon phi chi psi omega and so on.",
                                 "  ALPHA beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron "
                                 "pi rho sigma tau upsilon phi chi psi omega and so on. And more words to make it longer."};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9, std::string("<target>") + target + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty());
    // The first word where it stood, at the paragraph's edge under the
    // blank line; no word on the blank line.
    const auto first = std::find_if(words.begin(), words.end(), [](const auto& w) { return w.text == "ALPHA"; });
    ASSERT_NE(first, words.end()) << test::PdfText(out);
    EXPECT_NEAR(first->xMin, 72, 0.5) << test::PdfText(out);
    EXPECT_NEAR(first->yMax, 792 - 688 + 2.5, 3) << test::PdfText(out);
    for (const test::WordBox& w : words) EXPECT_GT(w.yMin, 792 - 700 + 1) << w.text;
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A tagged paragraph of three Courier lines 13 points apart, its first
// word "BLS" set in 9 points (a small-capitals lead-in), the rest in 11.
std::string SmallLeadInPdf() {
  std::string content = "/P <</MCID 0>> BDC\n"
                        "BT /F1 9 Tf 72 700 Td (BLS) Tj /F1 11 Tf ( PROJECTS employment to rise by twenty) Tj ET\n"
                        "BT /F1 11 Tf 72 687 Td (million in the decade, from about one hundred) Tj ET\n"
                        "BT /F1 11 Tf 72 674 Td (forty-three million to a higher level.) Tj ET\n"
                        "EMC\n";
  return TaggedParagraphPdf(content);
}

// A unit's base style is its body's, the style most of its printing
// characters are set in: the export names the 11-point text as the unit's
// first style and tags the 9-point lead-in as a run of its own, and a
// target's text outside any tag comes back at 11 points, whether the
// lead-in's tag is kept or the whole target is untagged and upper-cased.
// Before, the base was the first word's: all the untagged text, and all
// text a translator added after the last tag, came back at 9 points.
TEST_F(ServerTest, TextOutsideTheTagsTakesTheParagraphsBodyStyleNotItsLeadIns) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("small_lead_in.pdf", SmallLeadInPdf());
  const std::string xliff = TempPath("small_lead_in.xlf"), out = TempPath("small_lead_in_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  EXPECT_TRUE(std::regex_search(exported, std::regex("<cstyle id=\"1-0\"[^>]*size=\"11.0\""))) << exported;
  EXPECT_TRUE(std::regex_search(exported, std::regex("<cstyle id=\"1-1\"[^>]*size=\"9.0\""))) << exported;
  EXPECT_NE(exported.find("<source><g id='1-1' ctype='x-cstyle'>BLS</g> PROJECTS employment"), std::string::npos)
      << exported;
  // Word heights as pdftotext reads them at 9 and 11 points.
  double h9 = 0, h11 = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "BLS") h9 = w.yMax - w.yMin;
    if (w.text == "PROJECTS") h11 = w.yMax - w.yMin;
  }
  ASSERT_GT(h11, h9 + 1);
  const std::string more = " forty-three million to a higher level, and then some more words of the translation.";
  const struct Case {
    const char* name;
    std::string target;
    bool small_lead;  // "BLS" stays at 9 points
  } cases[] = {
      {"the lead-in's tag kept, text added",
       "<g id='1-1' ctype='x-cstyle'>BLS</g> PROJECTS employment to rise by twenty million in the decade, from about "
       "one hundred" + more,
       true},
      {"untagged and upper-cased",
       "BLS PROJECTS EMPLOYMENT TO RISE BY TWENTY MILLION IN THE DECADE, FROM ABOUT ONE HUNDRED FORTY-THREE MILLION "
       "TO A HIGHER LEVEL, AND THEN SOME MORE WORDS.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9, "<target>" + c.target + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(run.results.find("reduced"), std::string::npos) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_GT(words.size(), 20u) << test::PdfText(out);
    for (const test::WordBox& w : words) {
      const double expected = w.text == "BLS" && c.small_lead ? h9 : h11;
      EXPECT_NEAR(w.yMax - w.yMin, expected, 0.3) << w.text;
    }
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A list item in a galley: a ZapfDingbats bullet (a label of its own font),
// then the item's text at 90 opening with a lead-in "Always" in Courier 8
// and going on in Courier 11, as a slide's item with a coloured first word.
std::string BulletLeadInItemPdf() {
  const std::string content =
      "/QestraObject <</ID 1/Quad[60 560 60 712 540 712 540 560]/TagType/QestraObject/Type/Galley>> DP\n"
      "BT /F3 7 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F1 8 Tf 1 0 0 1 90 700 Tm (Always) Tj "
      "/F1 11 Tf (: faster solutions for bigger problems) Tj ET\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Bullet-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfchar <6C> <006C> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F3 6 0 R >> >> >>",
                  Stream(content), CourierFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /ToUnicode 7 0 R >>", Stream(cmap)});
}

// After an item's bullet, the text a translation leaves outside the tags is
// the item's body (Courier 11), not its lead-in: with the lead-in's tag kept
// and words added, or with no tags, the untagged words come back at 11
// points. They were set in the lead-in's 8, the style after the label.
TEST_F(ServerTest, AfterABulletTheWordsOutsideTheTagsTakeTheItemsBodyNotItsLeadIn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("bullet_lead_in.pdf", BulletLeadInItemPdf());
  const std::string xliff = TempPath("bullet_lead_in.xlf"), out = TempPath("bullet_lead_in_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  // The bullet's style is numbered too, the body's first.
  std::smatch lead_in;
  ASSERT_TRUE(std::regex_search(exported, lead_in,
                                std::regex("<source><g id='(1-[1-9])' ctype='x-cstyle'>Always</g>: faster solutions")))
      << exported;
  EXPECT_TRUE(std::regex_search(exported, std::regex("<cstyle id=\"1-0\"[^>]*size=\"11.0\""))) << exported;
  const std::string id = lead_in[1].str();
  double h8 = 0, h11 = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "Always:") h8 = w.yMax - w.yMin;
    if (w.text == "faster") h11 = w.yMax - w.yMin;
  }
  ASSERT_GT(h11, h8 + 1);
  const struct Case {
    const char* name;
    std::string target;
    bool small_lead;  // "ALWAYS" stays at 8 points
  } cases[] = {
      {"the lead-in's tag kept, words added",
       "<g id='" + id + "' ctype='x-cstyle'>ALWAYS</g>: FASTER SOLUTIONS FOR BIGGER PROBLEMS AND MORE", true},
      {"no tags", "ALWAYS: FASTER SOLUTIONS FOR BIGGER PROBLEMS AND MORE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9, "<target>" + c.target + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(run.results.find("reduced"), std::string::npos) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    bool more = false;
    for (const test::WordBox& w : words) {
      if (w.text == "l") continue;  // the bullet
      more = more || w.text == "MORE";
      const bool lead = w.text.rfind("ALWAYS", 0) == 0;
      // "ALWAYS:" is the lead-in's height where its colon is the body's
      if (lead && c.small_lead) continue;
      EXPECT_NEAR(w.yMax - w.yMin, h11, 0.3) << w.text << "\n" << test::PdfText(out);
    }
    EXPECT_TRUE(more) << test::PdfText(out);
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// One box of two paragraphs in Courier: a line of plain words, then a
// line of links, "Area" and "Prevention and Public Health" in blue under
// link annotations with a note mark "[5]" in 7 points between them, most
// of its letters the second link's.
std::string LinksAfterAParagraphPdf() {
  const std::string content =
      "/QestraObject <</ID 1/Quad[60 600 60 712 540 712 540 600]/TagType/QestraObject/Type/Galley>> DP\n"
      "BT /F1 11 Tf 72 700 Td (A first paragraph of words.) Tj ET\n"
      "BT 0 0 1 rg /F1 11 Tf 72 680 Td (Area) Tj 0 g ( ) Tj /F1 7 Tf ([5]) Tj "
      "0 0 1 rg /F1 11 Tf (Prevention and Public Health) Tj ET\n";
  auto link = [](const char* rect, const char* uri) {
    return std::string("<< /Type /Annot /Subtype /Link /Rect [") + rect + "] /Border [0 0 0] /A << /S /URI /URI (" +
           uri + ") >> >>";
  };
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                  Stream(content), CourierFont(), link("72 677 98.4 689", "https://example.com/area"),
                  link("117.6 677 302.4 689", "https://example.com/area/prevention")});
}

// A paragraph of links that an earlier unit's longer text pushed down keeps
// its runs' styles: the note mark between the links stays at 7 points.
// Its lines lay no longer under the links' rectangles, so the import read
// the linked runs as one style with the text beside them, and numbered
// every style after them a place earlier than the export: the mark came
// back at the links' 11 points.
TEST_F(ServerTest, ALinkedParagraphAnEarlierUnitPushedDownKeepsItsRunsStyles) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("links_after.pdf", LinksAfterAParagraphPdf());
  const std::string xliff = TempPath("links_after.xlf"), out = TempPath("links_after_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(exported, m, std::regex("<source>(<g id='2-[^']*' ctype='x-cstyle'>Area</g>[^\n]*)</source>")))
      << exported;
  // The first unit three times as long wraps to more lines; the second,
  // upper-cased in its tags, keeps them.
  std::string links = m[1].str();
  for (const char* word : {"Area", "Prevention and Public Health"}) {
    std::string upper = word;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    links.replace(links.find(word), std::strlen(word), upper);
  }
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9,
                 "<target>A FIRST PARAGRAPH OF WORDS, NOW MUCH LONGER, THREE TIMES AS LONG AS IT WAS, AND THEN "
                 "SOME MORE WORDS.</target>");
  filled.replace(filled.find("<target/>"), 9, "<target>" + links + "</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                         "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  double first = 0, area = 0, h11 = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text == "A") first = w.yMin;
    if (w.text == "AREA") area = w.yMin, h11 = w.yMax - w.yMin;
  }
  // Pushed down by the first paragraph's new lines.
  ASSERT_GT(area - first, 2.5 * h11) << test::PdfText(out);
  // The result's own export reads the mark at 7 points and the links at
  // 11, each link's words in its own run.
  const std::string again = TempPath("links_after_again.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + again + "</File></Command>", out)).status, 0);
  const std::string reread = ReadAll(again);
  EXPECT_NE(reread.find("<source>" + links + "</source>"), std::string::npos) << reread;
  EXPECT_TRUE(std::regex_search(reread, std::regex("<cstyle id=\"2-3\"[^>]*size=\"7.0\""))) << reread;
  std::remove(again.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// One box in Courier 11 (6.6 points a letter), lines 13 points apart: a
// paragraph of two lines, then one of two whose first line holds "cut"
// struck through (x 151.2 to 171) and "kept level" in red Courier-Bold
// (184.2 to 250.2), and whose second line (baseline 654) holds
// "example.org" in blue, underlined, under a link (118.2 to 190.8). One
// line down, the first line's "cut, kept" lies where the link was.
std::string LinkBelowAGrowingParagraphPdf() {
  const std::string content =
      "/QestraObject <</ID 1/Quad[60 560 60 712 540 712 540 560]/TagType/QestraObject/Type/Galley>> DP\n"
      "BT /F1 11 Tf 72 700 Td (A first paragraph of words that runs over two lines of the box, as) Tj ET\n"
      "BT /F1 11 Tf 72 687 Td (wide as it can.) Tj ET\n"
      "BT /F1 11 Tf 72 667 Td (Grants were ) Tj (cut) Tj (, ) Tj 1 0 0 rg /F2 11 Tf (kept level) Tj "
      "0 g /F1 11 Tf ( after a vote at the club, and the notes) Tj ET\n"
      "BT /F1 11 Tf 72 654 Td (are at ) Tj 0 0 1 rg (example.org) Tj 0 g ( with the rest.) Tj ET\n"
      "0 G 0.5 w 151.2 670.6 m 171 670.6 l S\n"
      "0 0 1 RG 0.6 w 118.2 653.1 m 190.8 653.1 l S\n";
  const std::string bold = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths " + test::CourierWidths() + " >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Annots [7 0 R] >>",
                  Stream(content), CourierFont(), bold,
                  "<< /Type /Annot /Subtype /Link /Rect [117.2 651 191.8 664] /Border [0 0 0] "
                  "/A << /S /URI /URI (https://example.org/minutes) >> >>"});
}

// How the saved page draws a word (page space, y up): the fonts and fill
// colours of the text over it, and how much of it the thin rules through
// its middle and under it cover.
struct WordLook {
  std::string font;  // the base font, "mixed" where the text over it differs
  std::string fill;  // "black", "red", "blue", "other" or "mixed"
  double struck = 0, underlined = 0;
};

std::vector<WordLook> LooksOfWords(const std::string& pdf, const std::vector<PDF::Rect>& words) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::vector<WordLook> out(words.size());
  auto merge = [](std::string* into, const std::string& value) {
    *into = into->empty() || *into == value ? value : "mixed";
  };
  while (PDF::Element* e = reader.Next()) {
    PDF::Rect box;
    if (!PDF::GetElementBBox(*e, box)) continue;
    const double x0 = std::min(box.x1, box.x2), x1 = std::max(box.x1, box.x2);
    const double y0 = std::min(box.y1, box.y2), y1 = std::max(box.y1, box.y2);
    if (e->GetType() == PDF::Element::e_text) {
      const std::string text = e->GetTextString().ConvertToUtf8();
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      SDF::Obj* font = e->GetGState()->GetFontDict();
      SDF::Obj* base = font ? font->FindObj("BaseFont") : nullptr;
      std::string name = base && base->IsName() ? base->GetName() : "?";
      // A subset's tag is no part of the face.
      if (name.size() > 7 && name[6] == '+') name = name.substr(7);
      const PDF::ContentColor& c = e->GetGState()->GetFillColor();
      const double r = c.Get(0), g = c.GetNumComps() >= 3 ? c.Get(1) : r, b = c.GetNumComps() >= 3 ? c.Get(2) : r;
      const std::string fill = r < 0.2 && g < 0.2 && b < 0.2   ? "black"
                               : r > 0.7 && g < 0.2 && b < 0.2 ? "red"
                               : r < 0.2 && g < 0.2 && b > 0.7 ? "blue"
                                                               : "other";
      for (size_t k = 0; k < words.size(); ++k) {
        const PDF::Rect& w = words[k];
        const double mid_y = (w.y1 + w.y2) / 2;
        // The text's glyphs over the word's middle, by most of a letter.
        if (std::min(x1, w.x2) - std::max(x0, w.x1) < 3 || mid_y < y0 || mid_y > y1) continue;
        merge(&out[k].font, name);
        merge(&out[k].fill, fill);
      }
    } else if (e->GetType() == PDF::Element::e_path && !e->IsClippingPath() && y1 - y0 < 1.5 && x1 - x0 > 3) {
      const double y = (y0 + y1) / 2;
      for (size_t k = 0; k < words.size(); ++k) {
        const PDF::Rect& w = words[k];
        const double at = (y - w.y1) / (w.y2 - w.y1);
        const double covered = std::max(0.0, std::min(x1, w.x2) - std::max(x0, w.x1)) / (w.x2 - w.x1);
        if (at > 0.35 && at < 0.85) out[k].struck += covered;
        if (at > -0.25 && at < 0.3) out[k].underlined += covered;
      }
    }
  }
  reader.End();
  return out;
}

// The rectangles of the link annotations on page 1 (page space).
std::vector<PDF::Rect> LinkRects(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  std::vector<PDF::Rect> out;
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  for (int i = 0; annots && annots->IsArray() && i < int(annots->Size()); ++i) {
    SDF::Obj* sub = annots->GetAt(i)->FindObj("Subtype");
    SDF::Obj* rect = annots->GetAt(i)->FindObj("Rect");
    if (!sub || !sub->IsName() || std::string(sub->GetName()) != "Link" || !rect || !rect->IsArray() ||
        rect->Size() < 4) {
      continue;
    }
    const double v[4] = {rect->GetAt(0)->GetNumber(), rect->GetAt(1)->GetNumber(), rect->GetAt(2)->GetNumber(),
                         rect->GetAt(3)->GetNumber()};
    out.push_back(PDF::Rect(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])));
  }
  return out;
}

// A paragraph with a struck run, a bold red run and a link, pushed a line
// down by the longer paragraph before it, keeps every run on its words,
// whether the translation changes one of its other words or none. Before,
// the words pushed onto the link's old rectangle read as linked: the
// import numbered the paragraph's styles a place off the export's, so that
// "kept level" came back plain black, the strike went onto other words
// and the link's words lost their blue and underline.
TEST_F(ServerTest, RunsOfAParagraphPushedOntoItsLinksOldPlaceStayOnTheirWords) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("link_pushed.pdf", LinkBelowAGrowingParagraphPdf());
  const std::string xliff = TempPath("link_pushed.xlf"), out = TempPath("link_pushed_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(exported, m, std::regex("<source>(Grants were [^\n]*)</source>"))) << exported;
  const std::string second = m[1].str();
  // The export reads each run as a style of its own.
  ASSERT_NE(second.find(">cut</g>"), std::string::npos) << exported;
  ASSERT_NE(second.find(">kept level </g>"), std::string::npos) << exported;
  ASSERT_NE(second.find(">example.org</g>"), std::string::npos) << exported;
  struct Case {
    const char* name;
    std::string target;
    const char* first_word;
  };
  std::string one_word = second;
  one_word.replace(0, 6, "Funds");
  const Case cases[] = {{"one word changed", one_word, "Funds"}, {"unchanged", second, "Grants"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9,
                   "<target>A first paragraph of words that runs over two lines of the box, as wide as it can, and "
                   "now a good deal longer than it was, so that it runs on to one more line.</target>");
    filled.replace(filled.find("<target/>"), 9, "<target>" + c.target + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The second paragraph's words where they now stand (page space).
    struct Want {
      const char* word;
      const char* font;
      const char* fill;
      bool struck, underlined;
    };
    const Want wants[] = {
        {c.first_word, "Courier", "black", false, false}, {"were", "Courier", "black", false, false},
        {"cut,", "Courier", "black", true, false},        {"kept", "Courier-Bold", "red", false, false},
        {"level", "Courier-Bold", "red", false, false},   {"after", "Courier", "black", false, false},
        {"club,", "Courier", "black", false, false},      {"notes", "Courier", "black", false, false},
        {"are", "Courier", "black", false, false},        {"example.org", "Courier", "blue", false, true},
        {"with", "Courier", "black", false, false},       {"rest.", "Courier", "black", false, false},
    };
    std::vector<PDF::Rect> boxes(std::size(wants));
    std::vector<bool> found(std::size(wants), false);
    double first_top = 0, second_top = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.text == "A" && first_top == 0) first_top = w.yMin;
      for (size_t k = 0; k < std::size(wants); ++k) {
        if (found[k] || w.text != wants[k].word) continue;
        // "cut," is struck through its letters, not its comma.
        const double right = w.text == "cut," ? w.xMin + 3 * 6.6 : w.xMax;
        boxes[k] = PDF::Rect(w.xMin, 792 - w.yMax, right, 792 - w.yMin);
        found[k] = true;
        if (k == 0) second_top = w.yMin;
      }
    }
    for (size_t k = 0; k < std::size(wants); ++k) ASSERT_TRUE(found[k]) << wants[k].word << "\n" << test::PdfText(out);
    // Pushed down by the first paragraph's new line: its first line now
    // lies where its second did.
    ASSERT_GT(second_top - first_top, 3.5 * 13) << test::PdfText(out);
    const std::vector<WordLook> looks = LooksOfWords(out, boxes);
    for (size_t k = 0; k < std::size(wants); ++k) {
      SCOPED_TRACE(wants[k].word);
      EXPECT_EQ(looks[k].font, wants[k].font);
      EXPECT_EQ(looks[k].fill, wants[k].fill);
      if (wants[k].struck) {
        EXPECT_GT(looks[k].struck, 0.9);
      } else {
        EXPECT_LT(looks[k].struck, 0.05);
      }
      if (wants[k].underlined) {
        EXPECT_GT(looks[k].underlined, 0.9);
      } else {
        EXPECT_LT(looks[k].underlined, 0.05);
      }
    }
    // The link lies over its words alone.
    const std::vector<PDF::Rect> rects = LinkRects(out);
    ASSERT_EQ(rects.size(), 1u);
    const PDF::Rect& link = boxes[9];
    EXPECT_NEAR(rects[0].x1, link.x1, 2);
    EXPECT_NEAR(rects[0].x2, link.x2, 2);
    EXPECT_LT(rects[0].y1, (link.y1 + link.y2) / 2);
    EXPECT_GT(rects[0].y2, (link.y1 + link.y2) / 2);
    EXPECT_GT(rects[0].y1, link.y1 - 4);
    EXPECT_LT(rects[0].y2, link.y2 + 4);
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// Two lines of Courier 10, the second running on to a leader of thirty dots
// set apart by character spacing and a bold "7." after it, as a form's
// line reads.
std::string LeaderToBoldNumberPdf() {
  const std::string content = "BT /F1 10 Tf 72 700 Td (Taxable part of your refund. Enter the smaller of line 1) Tj ET\n"
                              "BT /F1 10 Tf 72 688 Td (and on Form 1040, line 10 ) Tj 5 Tc (" + std::string(30, '.') +
                              ") Tj 0 Tc /F2 10 Tf ( 7.) Tj ET\n";
  const std::string bold = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths " + test::CourierWidths() + " >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), CourierFont(), bold});
}

// A paragraph whose last run differs from its body only in face (a bold
// number after a leader): a translation that changes its first word and
// ends as the old text did keeps the leader's dots where they stood, set
// apart. Before, the new text went in before the number, in the body's
// style, the whole old text typed again, and the dots closed up.
TEST_F(ServerTest, ALeaderBeforeABoldNumberKeepsItsDotsApart) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("leader_bold.pdf", LeaderToBoldNumberPdf());
  const std::string xliff = TempPath("leader_bold.xlf"), out = TempPath("leader_bold_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(exported, m, std::regex("<source>([\\s\\S]*?)</source>"))) << exported;
  std::string target = m[1].str();
  ASSERT_EQ(target.rfind("Taxable", 0), 0u) << exported;
  ASSERT_NE(target.find(">7.</g>"), std::string::npos) << exported;
  target.replace(0, 7, "TAXABLE");
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9, "<target>" + target + "</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto dots = [](const std::string& pdf) {
    std::vector<double> xs;
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.text == ".") xs.push_back(w.xMin);
    }
    return xs;
  };
  const std::vector<double> before = dots(in), after = dots(out);
  ASSERT_EQ(before.size(), 30u);
  ASSERT_EQ(after.size(), before.size()) << test::PdfText(out);
  for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k], 0.1) << k;
  EXPECT_NE(test::PdfText(out).find("TAXABLE part of your refund"), std::string::npos) << test::PdfText(out);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The export marks the rule its runs are numbered by; an XLIFF without the
// mark, from an export before the body rule, numbered them from the first
// word's style ("BLS" 1-0, the body 1-1). Each is read by its own rule, so
// the same page comes back with the lead-in at 9 points and the rest at 11
// from either; read by the body rule, an old file's runs came back in each
// other's styles with no warning. A tool that writes the namespace under
// another prefix keeps the mark.
TEST_F(ServerTest, AnXliffWithoutTheBodyStyleMarkIsReadByTheFirstStyleRule) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("old_ids.pdf", SmallLeadInPdf());
  const std::string xliff = TempPath("old_ids.xlf"), out = TempPath("old_ids_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  const std::string mark = " xmlns:pelmor=\"urn:brenvik:pelmorxliff\" pelmor:base-style=\"body\"";
  ASSERT_NE(exported.find("product-name=\"PelmorXLIFF\"" + mark + ">"), std::string::npos) << exported;
  // As an earlier export wrote it: no mark, the styles' ids the other way.
  std::string old = exported;
  old.erase(old.find(mark), mark.size());
  old = std::regex_replace(old, std::regex("<cstyle id=\"1-0\" name=\"0\""), "<cstyle id=\"1-X\" name=\"X\"");
  old = std::regex_replace(old, std::regex("<cstyle id=\"1-1\" name=\"1\""), "<cstyle id=\"1-0\" name=\"0\"");
  old = std::regex_replace(old, std::regex("<cstyle id=\"1-X\" name=\"X\""), "<cstyle id=\"1-1\" name=\"1\"");
  // Its source numbered so too: the body's run tagged, the lead-in bare.
  old = std::regex_replace(old, std::regex("<source><g id='1-1' ctype='x-cstyle'>BLS</g>([^<]*)</source>"),
                           "<source>BLS<g id='1-1' ctype='x-cstyle'>$1</g></source>");
  ASSERT_NE(old.find("<source>BLS<g id='1-1' ctype='x-cstyle'> PROJECTS"), std::string::npos) << old;
  std::string other_prefix = exported;
  other_prefix.replace(other_prefix.find(mark), mark.size(), " xmlns:t=\"urn:brenvik:pelmorxliff\" t:base-style=\"body\"");
  double h9 = 0, h11 = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "BLS") h9 = w.yMax - w.yMin;
    if (w.text == "PROJECTS") h11 = w.yMax - w.yMin;
  }
  ASSERT_GT(h11, h9 + 1);
  const std::string rest = "PROJECTS EMPLOYMENT TO RISE BY TWENTY MILLION IN THE DECADE, FROM ABOUT ONE HUNDRED "
                           "FORTY-THREE MILLION TO A HIGHER LEVEL.";
  const struct Case {
    const char* name;
    const std::string* file;
    std::string target;
  } cases[] = {
      {"marked, body outside the tags", &exported, "<g id='1-1' ctype='x-cstyle'>BLS</g> " + rest},
      {"unmarked, old ids", &old, "BLS<g id='1-1' ctype='x-cstyle'> " + rest + "</g>"},
      {"marked under another prefix", &other_prefix, "<g id='1-1' ctype='x-cstyle'>BLS</g> " + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled = *c.file;
    filled.replace(filled.find("<target/>"), 9, "<target>" + c.target + "</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_GT(words.size(), 15u) << test::PdfText(out);
    for (const test::WordBox& w : words) {
      EXPECT_NEAR(w.yMax - w.yMin, w.text == "BLS" ? h9 : h11, 0.3) << w.text;
    }
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A paragraph of three lines in a font's subset that lacks "x" (as a file
// that never used one), its second line "... below T", a lowered small
// "c" and " only, which points", its last ending in a raised small "2";
// a paragraph further down.
std::string ScriptsInASubsetPdf() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += (c == 32 ? "" : " ") + std::string("500");
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSerif /FirstChar 32 "
                           "/LastChar 126 /Widths [" + widths +
                           "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [120 /.notdef] >> >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  // Each run placed by a matrix of its own, the "c" 0.9 down, the "2" 3.9 up.
                  Stream("BT /F1 10 Tf 72 712 Td (The drift of the layered films is small but very) Tj ET\n"
                         "BT /F1 10 Tf 72 700 Td (it depends on the film below T) Tj ET\n"
                         "BT /F1 6 Tf 222 699.1 Td (c) Tj ET\n"
                         "BT /F1 10 Tf 225 700 Td ( only, which points) Tj ET\n"
                         "BT /F1 10 Tf 72 688 Td (to a strain effect at the interface here.) Tj ET\n"
                         "BT /F1 6 Tf 277 691.9 Td (2) Tj ET\n"
                         "BT /F1 10 Tf 72 600 Td (A paragraph of its own further down.) Tj ET\n"),
                  font});
}

// A translation with a letter the subset lacks goes in whole in another
// font and then takes its runs' styles back: the text after the lowered
// "c" and after the raised "2" (the words added past the last tag) comes
// back at the body's size. Before, the words up to the line's end kept
// the small run's size, as marks of their own.
TEST_F(ServerTest, TextAfterASmallRunTakesTheBodySizeBack) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("scripts_subset.pdf", ScriptsInASubsetPdf());
  const std::string xliff = TempPath("scripts_subset.xlf"), out = TempPath("scripts_subset_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(exported, m, std::regex("<source>([^<]*below T<g[^>]*>c</g> only,[^<]*<g[^>]*>2</g>)</source>")))
      << exported;
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9, "<target>" + m[1].str() + " plus extra words</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                         "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_NE(run.results.find("U+0078"), std::string::npos) << run.results;
  double body = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "drift") body = w.yMax - w.yMin;
  }
  ASSERT_GT(body, 5);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  int seen = 0;
  for (const test::WordBox& w : words) {
    if (w.text == "only," || w.text == "which" || w.text == "points" || w.text == "here." || w.text == "plus" ||
        w.text == "extra" || w.text == "words") {
      ++seen;
      EXPECT_NEAR(w.yMax - w.yMin, body, 0.3) << w.text;
    }
    if (w.text == "c" || w.text == "2") {
      EXPECT_LT(w.yMax - w.yMin, body - 2) << w.text;
    }
  }
  EXPECT_EQ(seen, 7) << test::PdfText(out);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The text of each printing text element the saved page draws, with its
// base font, in content order.
std::vector<std::pair<std::string, std::string>> WordsAndFonts(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::vector<std::pair<std::string, std::string>> out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const std::string text = e->GetTextString().ConvertToUtf8();
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    SDF::Obj* font = e->GetGState()->GetFontDict();
    SDF::Obj* base = font ? font->FindObj("BaseFont") : nullptr;
    out.emplace_back(text, base && base->IsName() ? base->GetName() : "?");
  }
  reader.End();
  return out;
}

// A style that comes back in its paragraph (two bold runs with plain words
// between) gives each of its runs an id of its own, the second after the
// first's: "1-1", then "1-1-2". Imported, each run takes the style back,
// whether the file names them so or, as exports did before, by one id.
TEST_F(ServerTest, EachRunOfAStyleThatComesBackHasItsOwnIdAndBothImportWithTheStyle) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain ) Tj /F2 12 Tf (first) Tj /F1 12 Tf ( words then ) Tj /F2 12 Tf (second) Tj "
      "/F1 12 Tf ( ones.) Tj ET\n";
  const std::string bold = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths " + test::CourierWidths() + " >>";
  std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                             Stream(content), CourierFont(), bold});
  const std::string in = WriteTemp("style_back.pdf", pdf);
  const std::string xliff = TempPath("style_back.xlf"), out = TempPath("style_back_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  ASSERT_NE(exported.find("<source>Plain <g id='1-1' ctype='x-cstyle'>first </g>words then "
                          "<g id='1-1-2' ctype='x-cstyle'>second </g>ones.</source>"),
            std::string::npos)
      << exported;
  const struct {
    const char* what;
    const char* second_id;
  } cases[] = {{"ids as exported", "1-1-2"}, {"one id for both, as older exports wrote", "1-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string filled = exported;
    filled.replace(filled.find("<target/>"), 9,
                   std::string("<target>Plain <g id='1-1' ctype='x-cstyle'>firstly </g>and more words then <g id='") +
                       c.second_id + "' ctype='x-cstyle'>secondly </g>ones.</target>");
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Warning"), std::string::npos) << run.results;
    std::string bold_text, plain_text;
    for (const auto& [text, font] : WordsAndFonts(out)) (font == "Courier-Bold" ? bold_text : plain_text) += text;
    EXPECT_NE(bold_text.find("firstly"), std::string::npos) << bold_text;
    EXPECT_NE(bold_text.find("secondly"), std::string::npos) << bold_text;
    EXPECT_EQ(bold_text.find("words"), std::string::npos) << bold_text;
    EXPECT_NE(plain_text.find("words then"), std::string::npos) << plain_text;
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A Hebrew line in an Identity-H DejaVuSans (code 0x100 + k reads as the
// k-th Hebrew letter met) holding the Latin name "Anna Berg" in Courier,
// drawn as shown, flush right at 540 in 14-point glyphs 8.4 points wide.
// `words` in reading order; the name stands after the second.
std::string HebrewLineWithLatinNamePdf(const std::vector<std::u16string>& words) {
  std::vector<char16_t> letters;
  auto hex = [&](const std::u16string& shown) {
    std::string out;
    char four[8];
    for (char16_t c : shown) {
      unsigned code = c;
      if (c >= 0x80) {
        const auto at = std::find(letters.begin(), letters.end(), c);
        code = 0x100 + unsigned(at - letters.begin());
        if (at == letters.end()) letters.push_back(c);
      }
      std::snprintf(four, sizeof four, "%04X", code);
      out += four;
    }
    return out;
  };
  // As shown, from the left: the words after the name, the name, the words before it.
  std::string content;
  double x = 540;
  auto put = [&](const std::string& font, const std::string& text, size_t glyphs) {
    x -= 8.4 * double(glyphs);
    char at[64];
    std::snprintf(at, sizeof at, "%.2f 700", x);
    content += "BT /" + font + " 14 Tf " + at + " Td " + text + " Tj ET\n";
  };
  for (size_t k = 0; k < words.size(); ++k) {
    if (k == 2) put("F2", "( Anna Berg)", 10);
    const std::u16string shown(words[k].rbegin(), words[k].rend());
    put("F1", "<" + hex((k ? u" " : u"") + shown) + ">", shown.size() + (k ? 1 : 0));
  }
  std::string chars;
  for (size_t k = 0; k < letters.size(); ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", unsigned(0x100 + k), unsigned(letters[k]));
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange " +
      std::to_string(letters.size()) + " beginbfchar\n" + chars + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [7 0 R] "
                  "/ToUnicode 8 0 R >>",
                  CourierFont(),
                  "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>",
                  Stream(cmap)});
}

// A Latin name in its own face inside a Hebrew paragraph keeps that face
// when the paragraph comes back longer from a translation: the unit's runs
// count its text as it reads, and a line shows right-to-left text the other
// way round. Taken as shown, the name's run fell on Hebrew letters and the
// name came back in the Hebrew words' face.
TEST_F(ServerTest, ALatinNameInAHebrewParagraphKeepsItsFaceThroughAnImport) {
  const std::vector<std::u16string> words = {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD",
                                             u"\u05D6\u05D4\u05D5", u"\u05DE\u05E9\u05E4\u05D8"};
  const std::string in = WriteTemp("hebrew_name.pdf", HebrewLineWithLatinNamePdf(words));
  const std::string xliff = TempPath("hebrew_name.xlf"), out = TempPath("hebrew_name_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  const size_t from = exported.find("<source>"), to = exported.find("</source>");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << exported;
  const std::string source = exported.substr(from + 8, to - from - 8);
  ASSERT_NE(source.find("Anna Berg</g>"), std::string::npos) << source;
  // The words once more after it: a second line.
  std::string more;
  for (int twice = 0; twice < 2; ++twice) {
    for (const std::u16string& w : words) more += " " + yzvUtf16ToUtf8(w.data(), w.size());
  }
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9, "<target>" + source + more + "</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string courier, other;
  // The saved page may draw a word in pieces: the letters of each face, in order.
  for (const auto& [text, font] : WordsAndFonts(out)) (font == "Courier" ? courier : other) += text;
  EXPECT_NE(courier.find("Anna"), std::string::npos) << "Courier: " << courier << " other: " << other;
  EXPECT_NE(courier.find("Berg"), std::string::npos) << "Courier: " << courier << " other: " << other;
  EXPECT_EQ(other.find("Anna"), std::string::npos) << other;
  for (unsigned char c : courier) EXPECT_LT(c, 0x80) << "a Hebrew letter in Courier: " << courier;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
