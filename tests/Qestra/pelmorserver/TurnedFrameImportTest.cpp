// A paragraph set at a slant (a turned frame's text) takes a translation:
// a longer one's run-on words go to the next line slot below, across the
// text's own way, each line starting where the first did along it; a
// shorter one leaves every line on the slant. Put in whole on its first
// line, the paragraph's other lines stood empty: read as a line alone it
// was not set turned level, and its run-on line was stacked along the
// page's level far above the first; turned back from the emptied line
// alone, the shorter text stayed level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace turned_frame_import {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

class TurnedFrameImportTest : public ServerTest {};

// Each unit's target is its source with `more` after it, or, `shorter`,
// its first three words alone.
std::string Retold(std::string x, const std::string& more, bool shorter) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    if (open_end == std::string::npos || end == std::string::npos) break;
    std::string source = x.substr(open_end + 1, end - open_end - 1);
    if (shorter) {
      size_t cut = 0;
      for (int words = 0; words < 3 && cut != std::string::npos; ++words) cut = source.find(' ', cut + 1);
      if (cut != std::string::npos) source.resize(cut);
    }
    const size_t target = x.find("<target", end);
    if (target == std::string::npos) break;
    const size_t target_end = x.find('>', target);
    const size_t close = x[target_end - 1] == '/' ? target_end + 1 : x.find("</target>", target) + 9;
    const std::string filled = "<target>" + source + (shorter ? "" : more) + "</target>";
    x.replace(target, close - target, filled);
    at = target + filled.size();
  }
  return x;
}

// A glyph's corner, along the text's way and across it from the text's
// first origin.
struct Place {
  double along, across;
};

TEST_F(TurnedFrameImportTest, TranslationOfASlantedParagraphKeepsItsLinesOnTheSlant) {
  for (const int degrees : {30, -20}) {
    for (const bool shorter : {false, true}) {
      SCOPED_TRACE(std::to_string(degrees) + (shorter ? " degrees, shorter" : " degrees, longer"));
      const double angle = degrees * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
      char matrix[96];
      std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 150 420", cs, sn, -sn, cs);
      const std::string in = WriteTemp(
          "turned_import.pdf",
          OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                         " Tm 16 TL (This note tells the visitors of the garden) Tj T* "
                         "(where to park their cars and bicycles) Tj T* (on the open day.) Tj ET\n",
                         HelveticaFont()));
      const std::string xliff = TempPath("turned_import.xlf"), told = TempPath("turned_import_told.xlf");
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      std::ofstream(told, std::ios::binary) << Retold(ReadAll(xliff), " and more words for the import", shorter);
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      const auto [ran, root, r] =
          RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + told +
                                 "</File></Command><Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                 "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>",
                             in));
      ASSERT_EQ(r.size(), 4u) << ran.results;
      EXPECT_EQ(ran.results.find("<Imported>0</Imported>"), std::string::npos) << ran.results;
      ezxml_t box = ezxml_child(r[3], "TextBox");
      ASSERT_NE(box, nullptr) << ran.results;
      std::vector<std::vector<Place>> lines;
      for (ezxml_t l = ezxml_child(box, "Line"); l; l = l->next) {
        std::vector<Place> glyphs;
        for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
          double code = 0, x = 0, y = 0;
          if (!uc->txt || std::sscanf(uc->txt, "%lf %lf %lf", &code, &x, &y) != 3 || code <= 32) continue;
          glyphs.push_back({(x - 150) * cs + (y - 420) * sn, -(x - 150) * sn + (y - 420) * cs});
        }
        if (!glyphs.empty()) lines.push_back(glyphs);
      }
      ASSERT_GE(lines.size(), shorter ? 1u : 2u) << ran.results;
      for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        // Its glyphs on one baseline along the slant, its start where the
        // first line's is along it.
        for (const Place& g : lines[k]) EXPECT_NEAR(g.across, lines[k].front().across, 0.5);
        EXPECT_NEAR(lines[k].front().along, lines[0].front().along, 0.1);
        if (k == 0) {
          EXPECT_NEAR(lines[0].front().along, 0, 2.0);
          EXPECT_NEAR(lines[0].front().across, 0, 4.0);
          continue;
        }
        // Below the line before across the slant: one line step for the
        // longer text's run-on lines (the paragraph's own, or for the one
        // the file set as a line alone, 1.2 of its size as upright text
        // takes); the shorter text's lines keep their order.
        const double step = lines[k].front().across - lines[k - 1].front().across;
        if (!shorter) {
          EXPECT_TRUE(std::fabs(step + 16.0) < 0.1 || std::fabs(step + 1.2 * 12) < 0.1) << step;
        } else {
          EXPECT_LT(step, -10.0);
        }
      }
      std::remove(told.c_str());
      std::remove(xliff.c_str());
      std::remove(in.c_str());
    }
  }
}

// A slanted paragraph given a longer text sets its run-on words on a new
// line one step under the last, across the slant: its lines stand apart
// there, though each line's level page box (grown to hold its turned
// glyphs) reaches well into the next one's. The answer names no lines of
// the box printing over each other.
TEST_F(TurnedFrameImportTest, SlantedLinesApartAreNotSaidToPrintOverEachOther) {
  for (const int degrees : {30, 45, -20, 60}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const double angle = degrees * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
    char matrix[96];
    std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 150 420", cs, sn, -sn, cs);
    const std::string in = WriteTemp(
        "slanted_apart.pdf",
        OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                       " Tm 16 TL (This note tells the visitors of the garden) Tj T* "
                       "(where to park their cars and bicycles) Tj T* (on the open day.) Tj ET\n",
                       HelveticaFont()));
    const std::string xliff = TempPath("slanted_apart.xlf"), told = TempPath("slanted_apart_told.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::ofstream(told, std::ios::binary) << Retold(ReadAll(xliff), " and more words for the import", false);
    const ServerRun ran = Run(Commands("<Command Name=\"Translate Import\"><File>" + told + "</File></Command>", in));
    ASSERT_EQ(ran.status, 0) << ran.results;
    EXPECT_EQ(ran.results.find("<Imported>0</Imported>"), std::string::npos) << ran.results;
    EXPECT_EQ(ran.results.find("print over each other"), std::string::npos) << ran.results;
    std::remove(told.c_str());
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

// The page's glyph origins as mutool reads them, gathered into lines
// across the slant (along it and across it from (150, 420)), each line's
// glyphs in order along it, the lines from the top.
std::vector<std::vector<Place>> SlantedLines(const std::string& pdf, double cs, double sn) {
  const std::string text = test::ShellOutput("mutool draw -q -F stext -o - " + test::ShellQuote(pdf) + " 2>/dev/null");
  std::vector<std::vector<Place>> lines;
  for (size_t at = 0; (at = text.find("<char ", at)) != std::string::npos; ++at) {
    const std::string e = text.substr(at, text.find("/>", at) - at);
    const auto value = [&](const std::string& key) {
      const size_t k = e.find(" " + key + "=\"");
      return k == std::string::npos ? std::string() : e.substr(k + key.size() + 3, e.find('"', k + key.size() + 3) - k - key.size() - 3);
    };
    const std::string c = value("c");
    if (c.empty() || c == " ") continue;
    const double x = std::atof(value("x").c_str()), y = 792 - std::atof(value("y").c_str());
    const Place p{(x - 150) * cs + (y - 420) * sn, -(x - 150) * sn + (y - 420) * cs};
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::vector<Place>& l) {
      return std::fabs(l.front().across - p.across) < 3;
    });
    if (line == lines.end()) {
      lines.push_back({p});
    } else {
      line->push_back(p);
    }
  }
  for (std::vector<Place>& l : lines) {
    std::sort(l.begin(), l.end(), [](const Place& a, const Place& b) { return a.along < b.along; });
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.front().across > b.front().across; });
  return lines;
}

// A paragraph at a slant, its frame standing level on the page about its
// lines, set again by a longer Replace or translation: its lines break
// within the paragraph's own measure along the slant (its longest line as
// placed), not the wider one its level frame's sides give when turned
// with it; each starts where the first does, one under the other.
TEST_F(TurnedFrameImportTest, ASlantedParagraphSetAgainKeepsItsOwnMeasure) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  for (const int degrees : {30, 22, 15}) {
    for (const bool translate : {false, true}) {
      SCOPED_TRACE(std::to_string(degrees) + (translate ? " degrees, translated" : " degrees, replaced"));
      const double angle = degrees * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
      char matrix[96];
      std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 150 420", cs, sn, -sn, cs);
      const std::string in = WriteTemp(
          "slanted_measure.pdf",
          OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                         " Tm 16 TL (The visitors of the garden may park their cars) Tj T* "
                         "(and their bicycles in the field behind the) Tj T* (old barn.) Tj ET\n",
                         HelveticaFont()));
      double measure = 0;
      for (const std::vector<Place>& line : SlantedLines(in, cs, sn)) measure = std::max(measure, line.back().along);
      ASSERT_GT(measure, 200);
      std::string edit;
      const std::string xliff = TempPath("slanted_measure.xlf"), told = TempPath("slanted_measure_told.xlf");
      if (translate) {
        ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
        ASSERT_EQ(run.status, 0) << run.results;
        std::ofstream(told, std::ios::binary) << Retold(ReadAll(xliff), " and then walk down the lane", false);
        edit = "<Command Name=\"Translate Import\"><File>" + told + "</File></Command>";
      } else {
        edit = "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
               "garden</Text></From><To><Text>garden (and of the orchard)</Text></To></Replace></Command>";
      }
      const std::string out = TempPath("slanted_measure_out.pdf");
      const ServerRun ran = Run(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      ASSERT_EQ(ran.status, 0) << ran.results;
      EXPECT_EQ(ran.results.find("<Imported>0</Imported>"), std::string::npos) << ran.results;
      const std::vector<std::vector<Place>> lines = SlantedLines(out, cs, sn);
      ASSERT_GE(lines.size(), 3u) << ran.results;
      for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        // Its last glyph starts within the measure (set to the lines'
        // level frame turned with them, it ran a third further).
        EXPECT_LT(lines[k].back().along, measure + 2.0);
        EXPECT_NEAR(lines[k].front().along, lines[0].front().along, 0.5);
        if (k > 0) {
          EXPECT_LT(lines[k].front().across - lines[k - 1].front().across, -10.0);
          EXPECT_GT(lines[k].front().across - lines[k - 1].front().across, -20.0);
        }
      }
      std::remove(out.c_str());
      std::remove(told.c_str());
      std::remove(xliff.c_str());
      std::remove(in.c_str());
    }
  }
}

// A ragged paragraph at a slant whose lines start together along the
// slant, its last line short: read as the page stands, each line starts
// further along the page's level than the one over it, and the paragraph
// was cut before its last line or read as set flush right, its lines
// then set from their ends. It is one paragraph, set from its start.
TEST_F(TurnedFrameImportTest, ASlantedParagraphIsReadInItsOwnFrame) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  for (const int degrees : {30, 15}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const double angle = degrees * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
    char matrix[96];
    std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 150 420", cs, sn, -sn, cs);
    const std::string in = WriteTemp(
        "slanted_read.pdf",
        OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                       " Tm 16 TL (The visitors of the garden may park their cars) Tj T* "
                       "(and their bicycles in the field behind the) Tj T* (old barn.) Tj ET\n",
                       HelveticaFont()));
    const std::string xliff = TempPath("slanted_read.xlf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> units = test::XliffSources(ReadAll(xliff));
    ASSERT_EQ(units.size(), 1u) << ::testing::PrintToString(units);
    EXPECT_NE(units[0].find("behind the old barn."), std::string::npos) << units[0];
    // Shortened, its lines still start together along the slant.
    const std::string out = TempPath("slanted_read_out.pdf");
    const ServerRun ran = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>may park their cars</Text>"
        "</From><To><Text>park</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        in));
    ASSERT_EQ(ran.status, 0) << ran.results;
    const std::vector<std::vector<Place>> lines = SlantedLines(out, cs, sn);
    ASSERT_GE(lines.size(), 2u) << ran.results;
    for (size_t k = 1; k < lines.size(); ++k) {
      EXPECT_NEAR(lines[k].front().along, lines[0].front().along, 0.5) << "line " << k;
    }
    std::remove(out.c_str());
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

// A word replaced by one a little wider in a paragraph at a slant: the
// measure its lines give is the longest line with its closing blank, so
// the first line keeps its break as the input had it.
TEST_F(TurnedFrameImportTest, ASlantedLineTakingASlightlyWiderWordKeepsItsBreak) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const double angle = 15 * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
  char matrix[96];
  std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 80 560", cs, sn, -sn, cs);
  const std::string in = WriteTemp(
      "slanted_wider.pdf", OnePagePdf(std::string("BT /F1 22 Tf ") + matrix +
                                          " Tm 25 TL (Net the brassicas against the ) Tj T* "
                                          "(pigeons that come in May) Tj ET\n",
                                      HelveticaFont()));
  // "cabbages" is wider than "brassicas", by less than a blank.
  ASSERT_GT(test::HelveticaWidth("cabbages", 22), test::HelveticaWidth("brassicas", 22));
  ASSERT_LT(test::HelveticaWidth("cabbages", 22),
            test::HelveticaWidth("brassicas", 22) + test::HelveticaWidth(" ", 22));
  const std::vector<std::vector<Place>> was = SlantedLines(in, cs, sn);
  ASSERT_EQ(was.size(), 2u);
  const std::string out = TempPath("slanted_wider_out.pdf");
  const ServerRun ran = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "brassicas</Text></From><To><Text>cabbages</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(ran.status, 0) << ran.results;
  const std::vector<std::vector<Place>> lines = SlantedLines(out, cs, sn);
  ASSERT_EQ(lines.size(), 2u) << ran.results;
  // The second line holds the same glyphs as before: "pigeons that come in May".
  EXPECT_EQ(lines[1].size(), was[1].size());
  EXPECT_NEAR(lines[0].front().along, was[0].front().along, 0.5);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace turned_frame_import
}  // namespace kyv::Qestra
