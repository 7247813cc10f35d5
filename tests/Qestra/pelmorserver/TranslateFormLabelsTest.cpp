// Translation of a form's labels: the labels of buttons and fields side by
// side are units and boxes of their own, each translated in its own box;
// text newly set under a field's widget is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

bool LabelTools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

std::string LabelExport(const std::string& xliff) {
  return "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>";
}

std::string LabelImportThenSave(const std::string& xliff, const std::string& out) {
  return "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
         out + "</File></Command>";
}

// The sources of the exported units, in order.
std::vector<std::string> LabelSources(const std::string& xliff) {
  std::vector<std::string> out;
  const std::string x = ReadAll(xliff);
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 8)) {
    const size_t end = x.find("</source>", at);
    if (end == std::string::npos) break;
    out.push_back(x.substr(at + 8, end - at - 8));
  }
  return out;
}

// Each unit's target made from its source by `translate`; the file
// written back.
void TranslateLabelUnits(const std::string& xliff, const std::function<std::string(const std::string&)>& translate) {
  std::string x = ReadAll(xliff), out;
  size_t at = 0;
  for (size_t src; (src = x.find("<source>", at)) != std::string::npos;) {
    const size_t end = x.find("</source>", src);
    const size_t tgt = x.find("<target/>", end);
    if (end == std::string::npos || tgt == std::string::npos) break;
    out += x.substr(at, tgt - at) + "<target>" + translate(x.substr(src + 8, end - src - 8)) + "</target>";
    at = tgt + 9;
  }
  out += x.substr(at);
  std::ofstream(xliff, std::ios::binary) << out;
}

std::string LabelUpper(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The unit a third longer: its words again, as many as it takes (read
// without its inline tags, which stay where they are).
std::string LabelLonger(const std::string& source) {
  std::string plain;
  for (size_t at = 0; at < source.size(); ++at) {
    if (source[at] != '<') {
      plain += source[at];
      continue;
    }
    at = source.find('>', at);
    if (at == std::string::npos) break;
  }
  std::vector<std::string> words;
  for (size_t at = 0; at < plain.size();) {
    const size_t end = std::min(plain.find(' ', at), plain.size());
    if (end > at) words.push_back(plain.substr(at, end - at));
    at = end + 1;
  }
  std::string more;
  for (size_t k = 0; !words.empty() && plain.size() + more.size() < 1.3 * plain.size(); ++k) {
    more += " " + words[k % words.size()];
  }
  return source + more;
}

// A page of two buttons side by side, their labels in Courier 10 (6
// points a letter) drawn by the page in the buttons' boxes, 36 points
// apart; under them a "Yes" and a "No" with a check box between them.
// The boxes are the buttons' widgets, or (`drawn`) rectangles the page
// strokes with no widgets at all.
std::string ButtonsPdf(bool drawn) {
  std::string content = "BT /F1 10 Tf 78 702 Td (Add file) Tj ET\n"
                        "BT /F1 10 Tf 162 702 Td (Delete) Tj ET\n"
                        "BT /F1 10 Tf 72 650 Td (Yes) Tj ET\n"
                        "BT /F1 10 Tf 120 650 Td (No) Tj ET\n";
  std::vector<std::string> widgets;
  const char* rects[] = {"72 696 150 716", "156 696 234 716", "100 648 110 658"};
  if (drawn) {
    content = "0.5 w 72 696 78 20 re S 156 696 78 20 re S 100 648 10 10 re S\n" + content;
  } else {
    const char* kinds[] = {"/FT /Btn /Ff 65536 /T (add)", "/FT /Btn /Ff 65536 /T (delete)", "/FT /Btn /T (yes)"};
    for (int k = 0; k < 3; ++k) {
      widgets.push_back(std::string("<< /Type /Annot /Subtype /Widget ") + kinds[k] + " /Rect [" + rects[k] +
                        "] /F 4 >>");
    }
  }
  std::string refs;
  for (size_t k = 0; k < widgets.size(); ++k) refs += (k ? " " : "") + std::to_string(6 + k) + " 0 R";
  std::vector<std::string> objects = {
      widgets.empty() ? "<< /Type /Catalog /Pages 2 0 R >>"
                      : "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >>" +
          (widgets.empty() ? std::string() : " /Annots [" + refs + "]") + " >>",
      Stream(content),
      CourierFont()};
  objects.insert(objects.end(), widgets.begin(), widgets.end());
  return MakePdf(objects);
}

// The labels of buttons side by side, and a "Yes" and "No" with a check
// box between them, are exported as units of their own: read as one line,
// a longer translation ran from one button over the next. After an import
// of longer labels each stays in its own button (it wraps or is set
// smaller there) or the import says it does not fit.
TEST_F(ServerTest, ButtonLabelsSideBySideAreUnitsOfTheirOwnAndStayInTheirButtons) {
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "boxes drawn by the page" : "widgets");
    const std::string in = WriteTemp("form_buttons.pdf", ButtonsPdf(drawn));
    const std::string xliff = TempPath("form_buttons.xlf"), out = TempPath("form_buttons_out.pdf");
    ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
    std::vector<std::string> sources = LabelSources(xliff);
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{"Add file", "Delete", "No", "Yes"})) << ReadAll(xliff);
    TranslateLabelUnits(xliff, [](const std::string& source) {
      return source == "Add file" ? std::string("Add the new file") : source == "Delete" ? "Delete it" : LabelUpper(source);
    });
    const auto [run, root, results] = RunParsed(Commands(LabelImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    const bool overset = std::count(statuses.begin(), statuses.end(), "Warning:1") > 0;
    // Each label's words within its button (72 to 150, 156 to 234), up
    // from the page's foot 696 to 716 (76 to 96 from the top), unless the
    // import said a box's text does not fit.
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty()) << run.results;
    bool add = false, del = false;
    for (const test::WordBox& w : words) {
      SCOPED_TRACE(w.text);
      if (w.yMax < 70 || w.yMin > 100) continue;
      const bool first = w.xMin < 153;
      (first ? add : del) = true;
      EXPECT_TRUE(first ? w.xMax <= 150.5 : w.xMin >= 155.5) << w.xMin << " " << w.xMax << "\n" << run.results;
      if (!overset) {
        EXPECT_LE(w.yMax, 96.5) << run.results;
      }
    }
    EXPECT_TRUE(add && del) << run.results;
    // "YES" and "NO" stay on either side of the check box (100 to 110).
    for (const test::WordBox& w : words) {
      if (w.text == "YES") {
        EXPECT_LE(w.xMax, 100.5) << run.results;
      }
      if (w.text == "NO") {
        EXPECT_GE(w.xMin, 109.5) << run.results;
      }
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A label over a line that stands under a field's widget (a date the
// form's field covers) is a unit and a box of its own: read as one
// paragraph with the covered line, the label grown onto a second line was
// set under the widget, and the field was not named, as the box's text
// was over it before. Grown, it is reported: held in its box (overset) or
// named as printing over the field; kept to its line, it says nothing.
TEST_F(ServerTest, ALabelOverALineUnderAWidgetIsABoxOfItsOwn) {
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = "BT /F1 10 Tf 400 740 Td (Form number: 40-4) Tj ET\n"
                              "BT /F1 10 Tf 400 728 Td (Expires: 01/31/2009) Tj ET\n";
  const std::string widget =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (expiry) /Rect [395 718 560 739] /F 4 >>";
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
               Stream(content), CourierFont(), widget});
  struct Case {
    const char* what;
    const char* label;  // the first line's translation
    bool warned;
  } cases[] = {
      {"grown onto a second line", "Form number: 40-4 Form number", true},
      {"kept to its line", "FORM NUMBER: 40-4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("form_under.pdf", pdf);
    const std::string xliff = TempPath("form_under.xlf"), out = TempPath("form_under_out.pdf");
    ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
    EXPECT_EQ(LabelSources(xliff), (std::vector<std::string>{"Form number: 40-4", "Expires: 01/31/2009"}))
        << ReadAll(xliff);
    TranslateLabelUnits(xliff, [&](const std::string& source) {
      return source == "Form number: 40-4" ? std::string(c.label) : source;
    });
    const auto [run, root, results] = RunParsed(Commands(LabelImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), c.warned ? 1 : 0) << run.results;
    // A word of the label set within the widget (53 to 74 from the top)
    // is named as printing over it, or as held past its box's foot.
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.text == "Expires:" || w.text == "01/31/2009" || w.yMin < 53.5 || w.yMax > 74.5) continue;
      EXPECT_TRUE(run.results.find("prints over the form field “expiry”") != std::string::npos ||
                  run.results.find("not shown: “" + w.text) != std::string::npos)
          << w.text << "\n" << run.results;
    }
    if (!c.warned) {
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"}) << run.results;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A radio field of two buttons on one line, each followed by its label in
// Courier 10 (6 points a letter): the buttons are the field's kids (no
// name of their own, the field's /T "sex" above them), 12 points wide at
// 72 and 128, the labels "Yes" at 87 and "No" at 143, 3 points after
// their buttons.
std::string RadioPdf() {
  const std::string content = "BT /F1 10 Tf 87 702 Td (Yes) Tj ET\n"
                              "BT /F1 10 Tf 143 702 Td (No) Tj ET\n";
  const auto kid = [](const char* rect, const char* on) {
    return std::string("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [") + rect +
           "] /F 4 /AS /Off /MK << /BC [0 0 0] >> /AP << /N << /" + on + " 9 0 R /Off 9 0 R >> >> >>";
  };
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R] >>",
                  Stream(content), CourierFont(), "<< /FT /Btn /Ff 49152 /T (sex) /V /Off /Kids [7 0 R 8 0 R] >>",
                  kid("72 700 84 712", "yes"), kid("128 700 140 712", "no"),
                  "<< /Type /XObject /Subtype /Form /BBox [0 0 12 12] /Length 0 >>\nstream\n\nendstream"});
}

// A longer translation of a radio button's label stops before the next
// button. Its one line, wrapped in its frame (which ends halfway to the
// next label), was widened along the line to stay one, up to an em short
// of the next label's box: over the button between them, which no box
// holds, and the import said nothing (the last letter's box a sixth over
// it). Each label's words now stay clear of both buttons (72 to 84, 128
// to 140), wrapped or set smaller; what cannot is named by the field's
// full name.
TEST_F(ServerTest, ARadioButtonsLabelStopsBeforeTheNextButton) {
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("form_radio.pdf", RadioPdf());
  const std::string xliff = TempPath("form_radio.xlf"), out = TempPath("form_radio_out.pdf");
  ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
  std::vector<std::string> sources = LabelSources(xliff);
  std::sort(sources.begin(), sources.end());
  ASSERT_EQ(sources, (std::vector<std::string>{"No", "Yes"})) << ReadAll(xliff);
  TranslateLabelUnits(xliff, [](const std::string& source) { return source + " " + LabelUpper(source); });
  const auto [run, root, results] = RunParsed(Commands(LabelImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 3u) << run.results;
  const bool named = run.results.find("prints over the form field “sex”") != std::string::npos;
  int seen = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    SCOPED_TRACE(w.text);
    ++seen;
    // The buttons stand 80 to 92 from the page's top.
    if (w.yMax <= 80.5 || w.yMin >= 91.5 || named) continue;
    for (const double left : {72.0, 128.0}) {
      EXPECT_TRUE(w.xMax <= left + 0.5 || w.xMin >= left + 11.5) << w.xMin << " " << w.xMax << "\n" << run.results;
    }
  }
  EXPECT_EQ(seen, 4) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// The government form of the corpus: its three buttons' labels ("Add
// Attachments", "Delete Attachments", "View Attachments"), drawn by the
// page in grey boxes side by side, are three units; translated a third
// longer, each stays in its own box (from 33.66 to 107.94, 110.46 to
// 184.74 and 187.26 to 261.54) or is reported, and the form number set
// onto a second line under the field that covers the date below it is
// reported as printing over that field.
TEST_F(ServerTest, TheFormsButtonLabelsTranslateEachInItsOwnBox) {
  KYV_REQUIRE_CORPUS();
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pypdf-SF424_page2.pdf");
  const std::string xliff = TempPath("sf424.xlf"), out = TempPath("sf424_out.pdf");
  ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
  const std::vector<std::string> sources = LabelSources(xliff);
  for (const char* label : {"Add Attachments", "Delete Attachments", "View Attachments"}) {
    EXPECT_NE(std::find(sources.begin(), sources.end(), label), sources.end()) << label << "\n" << ReadAll(xliff);
  }
  TranslateLabelUnits(xliff, LabelLonger);
  const auto [run, root, results] = RunParsed(Commands(LabelImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_NE(run.results.find("“OMB Number: 4040-0004 OMB…” prints over the form field"), std::string::npos)
      << run.results;
  // The buttons' line: 684 to 697 from the page's top.
  const float edges[][2] = {{33.66f, 107.94f}, {110.46f, 184.74f}, {187.26f, 261.54f}};
  int seen = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.yMin < 683 || w.yMax > 702 || w.xMin > 262) continue;
    ++seen;
    const bool inside = std::any_of(std::begin(edges), std::end(edges), [&](const float* e) {
      return w.xMin >= e[0] - 0.5f && w.xMax <= e[1] + 0.5f;
    });
    EXPECT_TRUE(inside) << w.text << " " << w.xMin << " " << w.xMax << "\n" << run.results;
  }
  EXPECT_GE(seen, 6) << run.results;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

// Three choices stacked, each label beside its own radio button's widget
// (or, `widgets` false, with none), and a wrapped sentence of three lines
// apart from them, all in Courier 10.
std::string StackedChoicesPdf(bool widgets) {
  const std::string content = "BT /F1 10 Tf 90 700 Td (radio button 1) Tj ET\n"
                              "BT /F1 10 Tf 90 686 Td (radio button 2) Tj ET\n"
                              "BT /F1 10 Tf 90 672 Td (radio button 3) Tj ET\n"
                              "BT /F1 10 Tf 300 700 Td (the form asks for one of the) Tj ET\n"
                              "BT /F1 10 Tf 300 686 Td (three choices and the reasons) Tj ET\n"
                              "BT /F1 10 Tf 300 672 Td (given in the letter.) Tj ET\n";
  std::vector<std::string> objects = {
      widgets ? "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>" : "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >>") +
          (widgets ? " /Annots [7 0 R 8 0 R 9 0 R]" : "") + " >>",
      Stream(content), CourierFont()};
  if (widgets) {
    objects.push_back("<< /FT /Btn /Ff 49152 /T (choice) /Kids [7 0 R 8 0 R 9 0 R] >>");
    for (const char* rect : {"74 698 84 708", "74 684 84 694", "74 670 84 680"}) {
      objects.push_back(std::string("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [") + rect + "] /F 4 >>");
    }
  }
  return MakePdf(objects);
}

// Choices stacked each beside its own button keep their line ends in the
// export, though their box is no wider than the widest and none had room
// for the next one's first word: read as one wrapped paragraph, a longer
// translation ran the labels off their buttons. A sentence wrapped apart
// from them keeps its wrap spaces; the same labels with no buttons beside
// them read as such a sentence.
TEST_F(ServerTest, ChoicesStackedBesideTheirButtonsKeepTheirLineEnds) {
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const bool widgets : {true, false}) {
    SCOPED_TRACE(widgets ? "buttons beside the labels" : "no buttons");
    const std::string in = WriteTemp("stacked_choices.pdf", StackedChoicesPdf(widgets));
    const std::string xliff = TempPath("stacked_choices.xlf");
    ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
    std::vector<std::string> sources = LabelSources(xliff);
    std::sort(sources.begin(), sources.end());
    const std::string labels = widgets ? "radio button 1&#13;radio button 2&#13;radio button 3"
                                       : "radio button 1 radio button 2 radio button 3";
    EXPECT_EQ(sources, (std::vector<std::string>{labels, "the form asks for one of the three choices and the reasons "
                                                         "given in the letter."}))
        << ReadAll(xliff);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// A label whose word is drawn in two pieces, "BUTTO" and "N", in Courier
// 10 (6 points a letter) at 72, 700: between the pieces, as a form maker
// draws them, a blank whose matrix has no width (its place falls at the
// page's left edge).
std::string WordPiecesPdf(const std::string& between, const std::string& second_at) {
  return test::OnePagePdf("BT /F1 10 Tf 1 0 0 1 72 700 Tm (BUTTO) Tj\n" + between + "1 0 0 1 " + second_at +
                              " 700 Tm (N) Tj ET\n",
                          CourierFont());
}

constexpr const char* kBlankOfNoWidth = "0 0 0 1 0 0 Tm 102 700 TD ( ) Tj\n";

// The pieces of one word are one unit and one word, whatever stands
// between them that draws nothing: the blank of no width had ended the
// line, so the label exported as "BUTTO" and "N" and a longer translation
// of each was set over the other. A real gap stays a word space, and two
// cells of a row on one baseline stay two units.
TEST_F(ServerTest, AWordDrawnInTwoPiecesIsOneUnitAndCellsOfARowStayApart) {
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<std::string> sources;
  };
  const std::string row = test::OnePagePdf(
      "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Name) Tj 0 0 0 1 0 0 Tm 96 700 TD ( ) Tj 1 0 0 1 300 700 Tm (Value) Tj ET\n",
      CourierFont());
  const Case cases[] = {
      {"a blank of no width between", WordPiecesPdf(kBlankOfNoWidth, "102"), {"BUTTON"}},
      {"the blank in a text object of its own",
       WordPiecesPdf(std::string("ET BT ") + kBlankOfNoWidth + "ET BT /F1 10 Tf ", "102"), {"BUTTON"}},
      {"two text objects, nothing between", WordPiecesPdf("ET BT /F1 10 Tf ", "102"), {"BUTTON"}},
      {"a word space's gap", WordPiecesPdf(kBlankOfNoWidth, "108"), {"BUTTO N"}},
      {"two cells of a row", row, {"Name", "Value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("word_pieces.pdf", c.pdf), xliff = TempPath("word_pieces.xlf");
    ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
    EXPECT_EQ(LabelSources(xliff), c.sources) << ReadAll(xliff);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// The word in pieces is found whole, and replaced or translated longer it
// is set once at the word's place: the second piece goes with the line,
// nothing is left of it and nothing prints over the new word.
TEST_F(ServerTest, AWordDrawnInTwoPiecesIsReplacedAndTranslatedWhole) {
  if (!LabelTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("word_pieces.pdf", WordPiecesPdf(kBlankOfNoWidth, "102"));
  const std::string xliff = TempPath("word_pieces.xlf"), out = TempPath("word_pieces_out.pdf");
  const auto replaced = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>BUTTON</Text></From>"
                                           "<To><Text>KNOPF</Text></To></Replace></Command><Command Name=\"SavePDF\">"
                                           "<File>" + out + "</File></Command>", in));
  ASSERT_EQ(replaced.run.status, 0) << replaced.run.results;
  ASSERT_EQ(replaced.results.size(), 3u) << replaced.run.results;
  EXPECT_EQ(ChildText(replaced.results[1], "Found"), "1") << replaced.run.results;
  EXPECT_EQ(ChildText(replaced.results[1], "Replaced"), "1") << replaced.run.results;
  ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
  TranslateLabelUnits(xliff, [](const std::string&) { return std::string("SCHALTFLAECHE"); });
  const std::string translated = TempPath("word_pieces_translated.pdf");
  const ServerRun run = Run(Commands(LabelImportThenSave(xliff, translated), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_FALSE(before.empty());
  for (const auto& [file, word] : {std::pair{out, "KNOPF"}, std::pair{translated, "SCHALTFLAECHE"}}) {
    SCOPED_TRACE(word);
    const std::vector<test::WordBox> words = test::PdfWordBoxes(file);
    ASSERT_EQ(words.size(), 1u) << run.results;
    EXPECT_EQ(words[0].text, word);
    // At the word's place, from 72 on its own line, as wide as its text.
    EXPECT_NEAR(words[0].xMin, 72, 0.1);
    EXPECT_NEAR(words[0].xMax, 72 + 6.0 * std::string(word).size(), 0.1);
    EXPECT_NEAR(words[0].yMin, before[0].yMin, 0.1);
    EXPECT_NEAR(words[0].yMax, before[0].yMax, 0.1);
  }
  for (const std::string& f : {in, xliff, out, translated}) std::remove(f.c_str());
}

// The corpus's form draws its first label so, "BUTTO" and "N" with a blank
// of no width between: the label is one unit, and Find finds it as it
// finds the "BUTTON" of "RADIO BUTTON".
TEST_F(ServerTest, TheFormsLabelDrawnInTwoPiecesIsOneUnitAndFoundWhole) {
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdfminer-AcroForm_TEST_compiled.pdf");
  const std::string xliff = TempPath("acroform_test.xlf");
  ASSERT_EQ(Run(Commands(LabelExport(xliff), in)).status, 0);
  const std::vector<std::string> sources = LabelSources(xliff);
  ASSERT_FALSE(sources.empty()) << ReadAll(xliff);
  EXPECT_EQ(sources.front(), "BUTTON") << ReadAll(xliff);
  for (const char* piece : {"BUTTO", "N"}) {
    EXPECT_EQ(std::find(sources.begin(), sources.end(), piece), sources.end()) << piece << "\n" << ReadAll(xliff);
  }
  const auto replaced = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>BUTTON</Text></From>"
                                           "<To><Text>KNOPF</Text></To></Replace></Command>", in));
  ASSERT_EQ(replaced.results.size(), 2u) << replaced.run.results;
  EXPECT_EQ(ChildText(replaced.results[1], "Found"), "2") << replaced.run.results;
  std::remove(xliff.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
