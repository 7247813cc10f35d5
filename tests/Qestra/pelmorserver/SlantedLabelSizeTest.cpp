// A label set at a slant (30 degrees, over a drawing) and set smaller or
// larger keeps its glyphs on their own baseline: what follows each glyph
// moves along that baseline by as much as the glyph grew, so the label
// keeps its start, its angle and its natural spacing. Moved along the
// page's level alone, the smaller label ran on steeper than its glyphs
// and stood spread to its old height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace slanted_label_size {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::FirstTextOid;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ServerTest;
using test::ShellOutput;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

class SlantedLabelSizeTest : public ServerTest {};

const std::string kLabel = "Rotated label for the compost heap";
constexpr double kStartX = 101.1, kStartY = 431.4, kSize = 18;
const double kAngle = 30 * M_PI / 180;

std::string Num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.5f", v);
  return s;
}

// The label at 30 degrees over a filled box: `each` places every glyph by
// a text matrix of its own (as drawing programs write a turned shape's
// text), else one matrix sets the whole string.
std::string LabelPdf(bool each) {
  const double c = std::cos(kAngle), s = std::sin(kAngle);
  std::string content = "1 0.9 0.6 rg 80 380 m 330 524 l 360 472 l 110 328 l f 0 g\nBT\n";
  const auto matrix = [&](double x, double y) {
    return Num(c) + " " + Num(s) + " " + Num(-s) + " " + Num(c) + " " + Num(x) + " " + Num(y) + " Tm ";
  };
  if (each) {
    double x = kStartX, y = kStartY;
    for (const char ch : kLabel) {
      content += matrix(x, y) + "/F1 18 Tf (" + std::string(1, ch) + ") Tj\n";
      const double w = HelveticaWidth(std::string(1, ch), kSize);
      x += w * c;
      y += w * s;
    }
  } else {
    content += matrix(kStartX, kStartY) + "/F1 18 Tf (" + kLabel + ") Tj\n";
  }
  content += "ET\n";
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

struct Glyph {
  double x, y;  // the origin, y from the page's top
  char c;
};

// The glyphs of the page as mutool reads them.
std::vector<Glyph> Glyphs(const std::string& pdf) {
  const std::string text = ShellOutput("mutool draw -q -F stext -o - " + test::ShellQuote(pdf) + " 2>/dev/null");
  std::vector<Glyph> out;
  for (size_t at = 0; (at = text.find("<char ", at)) != std::string::npos; ++at) {
    const size_t end = text.find("/>", at);
    const std::string e = text.substr(at, end - at);
    const auto value = [&](const char* key) {
      const size_t k = e.find(std::string(" ") + key + "=\"");
      return k == std::string::npos ? std::string() : e.substr(k + std::strlen(key) + 3, e.find('"', k + std::strlen(key) + 3) - k - std::strlen(key) - 3);
    };
    const std::string c = value("c");
    if (c.size() != 1 || c[0] == ' ') continue;
    out.push_back({std::atof(value("x").c_str()), std::atof(value("y").c_str()), c[0]});
  }
  return out;
}

TEST_F(SlantedLabelSizeTest, ALabelAtASlantSetSmallerOrLargerKeepsItsAngleAndSpacing) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  std::string printing;
  for (const char ch : kLabel) {
    if (ch != ' ') printing += ch;
  }
  for (const bool each : {true, false}) {
    SCOPED_TRACE(each ? "a matrix for each glyph" : "one matrix");
    const std::string in = WriteTemp("slanted_label.pdf", LabelPdf(each));
    const std::vector<Glyph> was = Glyphs(in);
    ASSERT_EQ(was.size(), printing.size());
    const std::string box = FirstTextOid(Run(Commands(EditPageCommand(), in)).results);
    ASSERT_FALSE(box.empty());
    for (const double size : {12.6, 21.0}) {
      SCOPED_TRACE(size);
      const std::string out = TempPath("slanted_label_out.pdf");
      const auto [run, root, r] = RunParsed(Commands(
          EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + box + "\" Pos=\"0\" GlyphCount=\"" +
              std::to_string(kLabel.size()) + "\"><FontSize>" + Num(size) + "</FontSize></Command>" +
              "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          in));
      ASSERT_EQ(run.status, 0) << run.results;
      for (ezxml_t result : r) {
        for (const std::string& s : Statuses(result)) EXPECT_EQ(s, "OK") << run.results;
      }
      const std::vector<Glyph> now = Glyphs(out);
      ASSERT_EQ(now.size(), printing.size());
      // It keeps its start; every glyph stands on the line at 30 degrees
      // through it (y grows down the page), as far along as the text before
      // it is wide at the new size.
      EXPECT_NEAR(now.front().x, was.front().x, 0.05);
      EXPECT_NEAR(now.front().y, was.front().y, 0.05);
      size_t k = 0;
      for (size_t i = 0; i < kLabel.size(); ++i) {
        if (kLabel[i] == ' ') continue;
        const double along = HelveticaWidth(kLabel.substr(0, i), size);
        EXPECT_EQ(now[k].c, kLabel[i]);
        EXPECT_NEAR(now[k].x, now.front().x + along * std::cos(kAngle), 0.3) << kLabel[i] << " at " << i;
        EXPECT_NEAR(now[k].y, now.front().y - along * std::sin(kAngle), 0.3) << kLabel[i] << " at " << i;
        ++k;
      }
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
}

// Where a word's first glyph stands on the page, or none.
const Glyph* WordStart(const std::vector<Glyph>& glyphs, const std::string& word) {
  for (size_t i = 0; i + word.size() <= glyphs.size(); ++i) {
    bool all = true;
    for (size_t k = 0; k < word.size() && all; ++k) all = glyphs[i + k].c == word[k];
    if (all) return &glyphs[i];
  }
  return nullptr;
}

// A turned label the engine saved longer ("label once more"), opened again
// and set back shorter, keeps its start: its box, saved level about its
// turned line, is no title centred on the page to be set about its middle
// (set so, it ran in over the drawing under it and was warned overset).
TEST_F(SlantedLabelSizeTest, ASlantedLabelSavedLongerAndSetBackKeepsItsStart) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string in = test::ServerData("slanted_label_saved.pdf");
  const std::vector<Glyph> was = Glyphs(in);
  const Glyph* start = WordStart(was, "labelonce");
  ASSERT_NE(start, nullptr);
  const std::string back = TempPath("slanted_label_set_back.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>label "
      "once more</Text></From><To><Text>label</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          back + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  for (ezxml_t result : r) {
    for (const std::string& st : Statuses(result)) EXPECT_EQ(st, "OK") << run.results;
  }
  const std::vector<Glyph> now = Glyphs(back);
  const Glyph* moved = WordStart(now, "label");
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->x, start->x, 0.5);
  EXPECT_NEAR(moved->y, start->y, 0.5);
  std::remove(back.c_str());
}

}  // namespace
}  // namespace slanted_label_size
}  // namespace kyv::Qestra
