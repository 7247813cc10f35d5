// A new text box, placed or inserted, is drawn at the size it was asked
// for, and what of its text the box cannot show, or prints over other
// text, is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

std::string PlaceTextCommand(const std::string& rect, const std::string& text, int size,
                             const std::string& more = "") {
  return "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Rect>" + rect + "</Rect><String>" +
         text + "</String><FontName>LiberationSans</FontName><Size>" + std::to_string(size) + "</Size>" + more +
         "</Command>";
}

std::string RectOf(int left, int top, int right, int bottom) {
  return "<Left>" + std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Right>" +
         std::to_string(right) + "</Right><Bottom>" + std::to_string(bottom) + "</Bottom>";
}

// The saved words are as wide as the size asked makes them (the face has
// the standard sans widths), stand where that size's first line stands,
// and read back at that size from the saved file.
TEST_F(ServerTest, PlacedTextIsSavedAtTheSizeAsked) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("placed_size_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  for (const int size : {6, 12, 20, 40}) {
    SCOPED_TRACE(size);
    const std::string saved = TempPath("placed_size_out.pdf");
    std::remove(saved.c_str());
    const auto [run, root, r] = RunParsed(Commands(
        PlaceTextCommand(RectOf(72, 560, 520, 420), "Big words", size) + "<Command Name=\"SavePDF\"><File>" + saved +
            "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (test::Statuses(r[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no LiberationSans: " << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "Big");
    EXPECT_NEAR(words[0].xMin, 72.0, 0.1);
    EXPECT_NEAR(words[0].xMax - words[0].xMin, test::HelveticaWidth("Big", size), 0.02 * size);
    EXPECT_NEAR(words[1].xMax - words[1].xMin, test::HelveticaWidth("words", size), 0.02 * size);
    // Glyph boxes are the face's height at the size: over a size high.
    const double height = words[0].yMax - words[0].yMin;
    EXPECT_GT(height, 1.0 * size);
    EXPECT_LT(height, 1.3 * size);
    // The box's top is 560 on a 792 high page: the first line's glyphs
    // reach up to it, not a size below it.
    EXPECT_GT(words[0].yMin, 792 - 560 - 0.1 * size);
    EXPECT_LT(words[0].yMin, 792 - 560 + 0.35 * size);

    const auto [again, again_root, a] = RunParsed(Commands(test::EditPageCommand(), saved));
    ASSERT_EQ(a.size(), 2u) << again.results;
    const std::string oid = test::FirstTextOid(a[1]);
    ASSERT_FALSE(oid.empty()) << again.results;
    const auto [attrs, attrs_root, t] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Get Text Attributes\" OID=\"" + oid +
            "\" Pos=\"0\" GlyphCount=\"9\"><Key Name=\"FontSize\"/></Command>",
        saved));
    ASSERT_EQ(t.size(), 3u) << attrs.results;
    ezxml_t key = ezxml_child(t[2], "Key");
    ASSERT_TRUE(key && key->txt) << attrs.results;
    EXPECT_EQ(std::string(key->txt), std::to_string(size)) << attrs.results;
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A box Insert Text Box makes is drawn at its "Size" too.
TEST_F(ServerTest, InsertedTextBoxIsSavedAtTheSizeAsked) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("inserted_size_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const std::string story = WriteTemp("inserted_size_story.xml", "<DOC><STORY><P>Big words</P></STORY></DOC>");
  const std::string box = TempPath("inserted_size_box.xlf");
  for (const int size : {8, 30}) {
    SCOPED_TRACE(size);
    const std::string saved = TempPath("inserted_size_out.pdf");
    std::remove(saved.c_str());
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Insert Text Box\"><File>" + story + "</File><Rect>" + RectOf(72, 560, 520, 420) +
            "</Rect><FontName>Helvetica</FontName><Size>" + std::to_string(size) + "</Size><ExportFile>" + box +
            "</ExportFile></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    ASSERT_EQ(words.size(), 2u) << run.results;
    EXPECT_NEAR(words[0].xMax - words[0].xMin, test::HelveticaWidth("Big", size), 0.02 * size);
    EXPECT_NEAR(words[1].xMax - words[1].xMin, test::HelveticaWidth("words", size), 0.02 * size);
    std::remove(saved.c_str());
  }
  for (const std::string& f : {in, story, box}) std::remove(f.c_str());
}

// A new box with no font named is set in the default font, or where that
// is not installed in another, said without naming the default as asked.
TEST_F(ServerTest, InsertedTextBoxWithNoFontNamedDoesNotSayOneWasAsked) {
  const std::string in = WriteTemp("inserted_nofont_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const std::string story = WriteTemp("inserted_nofont_story.xml", "<DOC><STORY><P>Fresh words</P></STORY></DOC>");
  const std::string box = TempPath("inserted_nofont_box.xlf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Insert Text Box\"><File>" + story + "</File><Rect>" +
                                                     RectOf(72, 560, 520, 420) + "</Rect><ExportFile>" + box +
                                                     "</ExportFile></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 2u) << run.results;
  EXPECT_EQ(test::Statuses(r[1]).back(), "OK") << run.results;
  for (const std::string& d : test::DetailsStartingWith(r[1], {""})) {
    if (d.find("is not available") == std::string::npos) continue;
    EXPECT_EQ(d.rfind("No font was named and the default font ", 0), 0u) << d;
    EXPECT_NE(d.find(": the new text box is set in font "), std::string::npos) << d;
  }
  for (const std::string& f : {in, story, box}) std::remove(f.c_str());
}

// "FontWeight" sets the text in that face of the family.
TEST_F(ServerTest, PlacedTextIsSetInTheWeightAsked) {
  if (!test::ToolOnPath("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  const std::string in = WriteTemp("placed_weight_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const struct {
    const char* weight;
    const char* face;  // the saved font's name ends so
  } cases[] = {{"Bold", "LiberationSans-Bold "}, {"italic", "LiberationSans-Italic "},
               {"BoldItalic", "LiberationSans-BoldItalic "}, {"Regular", "LiberationSans "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    const std::string saved = TempPath("placed_weight_out.pdf");
    std::remove(saved.c_str());
    const auto [run, root, r] = RunParsed(Commands(
        PlaceTextCommand(RectOf(72, 560, 520, 420), "Big words", 20,
                         std::string("<FontWeight>") + c.weight + "</FontWeight>") +
            "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (test::Statuses(r[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no LiberationSans: " << run.results;
    const std::string fonts = test::ShellOutput("pdffonts '" + saved + "'");
    bool found = false;
    for (size_t at = 0; (at = fonts.find("LiberationSans", at)) != std::string::npos; ++at) {
      const size_t start = fonts.rfind('\n', at) + 1;
      const size_t plus = fonts.find('+', start);
      const size_t name = plus != std::string::npos && plus < at ? plus + 1 : start;
      if (name == at && fonts.compare(at, std::strlen(c.face), c.face) == 0) found = true;
    }
    EXPECT_TRUE(found) << fonts;
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A page with one line of text near its top, for boxes laid over it or
// clear of it.
std::string OneLinePdf() {
  return test::OnePagePdf("BT /F1 12 Tf 72 700 Td (Saturday the fourteenth of June) Tj ET", test::HelveticaFont());
}

// A new box whose text does not all fit says how much it cannot show, and
// one whose text lands on the page's own text says it prints over it:
// neither answers OK. A box set clear of the page's text, with room for
// it all, answers OK alone.
TEST_F(ServerTest, NewTextBoxesSayWhatTheyCannotShowAndWhatTheyPrintOver) {
  const std::string in = WriteTemp("new_box_over_in.pdf", OneLinePdf());
  const std::string story = TempPath("new_box_over_story.xml"), box = TempPath("new_box_over_box.xlf");
  std::string words;
  for (int k = 0; k < 60; ++k) words += "many words of the story ";
  const auto insert_box = [&](const std::string& rect, const std::string& text) {
    WriteTemp("new_box_over_story.xml", "<DOC><STORY><P>" + text + "</P></STORY></DOC>");
    return "<Command Name=\"Insert Text Box\"><File>" + story + "</File><Rect>" + rect +
           "</Rect><FontName>Helvetica</FontName><ExportFile>" + box + "</ExportFile></Command>";
  };
  struct Case {
    const char* name;
    bool inserted;  // Insert Text Box, else Place Text
    std::string rect;
    std::string text;
    const char* said;  // the warning's start; null: OK alone
  } cases[] = {
      {"placed clear", false, RectOf(72, 500, 520, 400), "Fresh box words", nullptr},
      {"inserted clear", true, RectOf(72, 500, 520, 400), "Fresh box words", nullptr},
      {"placed over the line", false, RectOf(60, 712, 520, 650), "Fresh box words", "Printed over: the text box "},
      {"inserted over the line", true, RectOf(60, 712, 520, 650), "Fresh box words", "Printed over: the text box "},
      {"placed too small", false, RectOf(72, 500, 300, 470), words, "Overset: "},
      {"inserted too small", true, RectOf(72, 500, 300, 470), words, "Overset: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command =
        c.inserted ? insert_box(c.rect, c.text)
                   : "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Rect>" + c.rect +
                         "</Rect><String>" + c.text + "</String><FontName>Helvetica</FontName><Size>12</Size></Command>";
    const auto [run, root, r] = RunParsed(Commands(command, in));
    ASSERT_EQ(r.size(), 2u) << run.results;
    const std::vector<std::string> statuses = test::Statuses(r[1]);
    const std::vector<std::string> details = test::DetailsStartingWith(r[1], {"Printed over", "Overset", "Not checked"});
    if (!c.said) {
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"}) << run.results;
      EXPECT_TRUE(details.empty()) << run.results;
      continue;
    }
    ASSERT_EQ(details.size(), 1u) << run.results;
    EXPECT_EQ(details[0].rfind(c.said, 0), 0u) << run.results;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "OK"), 0) << run.results;
    if (std::string(c.said).rfind("Printed", 0) == 0) {
      EXPECT_NE(details[0].find("on page 1 prints over other text"), std::string::npos) << details[0];
    }
  }
  for (const std::string& f : {in, story, box}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
