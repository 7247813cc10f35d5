// A note set apart at the foot of a column (smaller type below a clear gap
// or a rule) is a text box of its own: deleting a paragraph of the column
// closes up the column's text and leaves the note where it was. A smaller
// block with more of the column below it, and a column that simply ends in
// its own lines, stay one box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../pelmorserver/ServerFixture.h"
#include "FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "support/PdfText.h"

namespace kyv::Qestra::foot_notes {
namespace {

using test::ChildText;
using test::Commands;
using test::ParseResults;
using test::Results;
using test::ServerTest;

constexpr double kLeft = 72, kPageHeight = 792, kLeading = 12, kFirstBaseline = 330;

// Three paragraphs of four 10-point lines each, as set: wrapped, no line
// leaving room for the next line's first word.
const std::vector<std::vector<std::string>> kBody = {
    {"alpha bravo charlie delta echo foxtrot golf hotel india",
     "juliet kilo lima mike november oscar papa quebec romeo",
     "sierra tango uniform victor whiskey xray yankee zulu one",
     "two three four five six seven eight nine ten eleven end."},
    {"Amber brick cedar dune ember fern grove heath iris jade",
     "kelp loam moss nettle opal pine quartz reed sage thyme",
     "umber vine willow yarrow zinc acorn birch clover daisy",
     "elm flint gorse holly ivy juniper kale larch maple oak."},
    {"North south east west up down left right over under",
     "beneath atop inside outside near far high low wide thin",
     "early late soon never always often seldom rarely twice",
     "first second third fourth fifth sixth seventh last."},
};
// Two 8-point lines about as wide as the column, no word in them twice.
const std::vector<std::string> kNote = {
    "1 Footnote words stand at this foot in smaller type, quite apart from text above",
    "them, and read on their own: mercury venus mars jupiter saturn uranus neptune."};

// What stands below the column's last body line.
struct Foot {
  const char* name;
  double note_drop;  // baseline of the note's first line below the last body line's; 0: no note
  bool rule;  // a rule across part of the column between the two
  bool body_below;  // two more body lines after the note (a block inside the column)
  bool own_box;  // the note is a galley of its own
};
const std::vector<Foot> kFeet = {
    {"footnote below a gap", 19, false, false, true},
    {"footnote under a rule", 13, true, false, true},
    {"the same footnote without the rule", 13, false, false, false},
    {"smaller block with the column going on below it", 19, false, true, false},
    {"smaller line at the column's own spacing", 11, false, false, false},
    {"no note: the column ends in its own lines", 0, false, false, false},
};

std::string Show(double size, double y, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 " << size << " Tf 1 0 0 1 " << kLeft << " " << y << " Tm (" << text << ") Tj ET\n";
  return s.str();
}

double LastBodyBaseline() { return kFirstBaseline - kLeading * 11; }

std::string FootPdf(const Foot& foot) {
  std::string content;
  double y = kFirstBaseline;
  for (const auto& para : kBody) {
    for (const std::string& line : para) {
      content += Show(10, y, line);
      y -= kLeading;
    }
  }
  if (foot.note_drop > 0) {
    const double note = LastBodyBaseline() - foot.note_drop;
    if (foot.rule) {
      std::ostringstream r;
      r << "0.5 w " << kLeft << " " << note + 8.5 << " m " << kLeft + 108 << " " << note + 8.5 << " l S\n";
      content += r.str();
    }
    for (size_t i = 0; i < kNote.size(); ++i) content += Show(8, note - 9.5 * double(i), kNote[i]);
    if (foot.body_below) {
      const double after = note - 9.5 * double(kNote.size() - 1) - 16;
      content += Show(10, after, "The column goes on here below the smaller block of text,");
      content += Show(10, after - kLeading, "and so the block is a part of the column, not a note.");
    }
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
  });
}

std::string Temp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_foot_" + name;
}

std::string WriteFootPdf(const Foot& foot, const std::string& name) {
  const std::string path = Temp(name);
  std::ofstream(path, std::ios::binary) << FootPdf(foot);
  return path;
}

bool IsNoteWord(const std::string& word) {
  for (const std::string& line : kNote) {
    if ((" " + line + " ").find(" " + word + " ") != std::string::npos) return true;
  }
  return false;
}

TEST(FootNoteBoxes, ANoteSetApartAtTheColumnsFootIsAGalleyOfItsOwn) {
  for (const Foot& foot : kFeet) {
    SCOPED_TRACE(foot.name);
    const std::string pdf = WriteFootPdf(foot, "galleys.pdf");
    PageAnalysis analysis;
    ASSERT_EQ(AnalysePdfPage(pdf, 0, AnalysisOptions{}, &analysis), 0) << yzvErrorMessage();
    // The galleys that hold body lines, and whether one of them holds the note.
    int body_galleys = 0;
    bool note_with_body = false, note_seen = false;
    for (const AnalysedGalley& g : analysis.galleys) {
      bool body = false, note = false;
      for (const AnalysedParagraph& p : g.paragraphs) {
        for (const AnalysedRun& r : p.runs) {
          const bool in_note =
              r.text.find("Footnote") != std::string::npos || r.text.find("mercury") != std::string::npos;
          note = note || in_note;
          body = body || !in_note;
        }
      }
      body_galleys += body ? 1 : 0;
      note_seen = note_seen || note;
      note_with_body = note_with_body || (note && body);
    }
    EXPECT_EQ(body_galleys, 1);
    if (foot.note_drop > 0) {
      EXPECT_TRUE(note_seen);
      EXPECT_EQ(note_with_body, !foot.own_box);
    }
    std::remove(pdf.c_str());
  }
}

class FootNoteEditTest : public ServerTest {};

// Deleting the column's second paragraph moves its third up by four lines
// and leaves every word of a note in a box of its own where it was.
TEST_F(FootNoteEditTest, DeletingAParagraphClosesUpTheColumnAndLeavesTheNote) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const Foot& foot : kFeet) {
    SCOPED_TRACE(foot.name);
    const std::string in = WriteFootPdf(foot, "in.pdf");
    const std::string out = Temp("out.pdf");
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    // The box of the column and its lines' glyph counts.
    ServerRun run = Run(Commands(edit, in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string oid;
    {
      test::XmlTree root = ParseResults(run.results);
      for (ezxml_t o = ezxml_child(ezxml_child(Results(root.get()).back(), "Page"), "Object"); o; o = o->next) {
        const char* sub = ezxml_attr(o, "Subtype");
        if (sub && std::string(sub) == "Text" && oid.empty()) oid = ezxml_attr(o, "OID");
      }
    }
    ASSERT_FALSE(oid.empty()) << run.results;
    run = Run(Commands(edit + "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<int> starts;
    int at = 0;
    {
      test::XmlTree root = ParseResults(run.results);
      for (ezxml_t l = ezxml_child(ezxml_child(Results(root.get()).back(), "TextBox"), "Line"); l; l = l->next) {
        starts.push_back(at);
        for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++at;
      }
    }
    ASSERT_GE(starts.size(), 12u) << run.results;
    const int from = starts[4], count = starts[8] - starts[4];
    run = Run(Commands(edit + "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(from) +
                           "\" GlyphCount=\"" + std::to_string(count) + "\"/><Command Name=\"SavePDF\"><File>" + out +
                           "</File></Command>",
                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    {
      test::XmlTree root = ParseResults(run.results);
      for (ezxml_t r : Results(root.get())) EXPECT_EQ(ChildText(r, "Status"), "OK") << run.results;
    }
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    ASSERT_FALSE(before.empty());
    // Each word of the file that is still there, by its text and its place
    // in the file's order among words of that text.
    auto find = [](const std::vector<test::WordBox>& words, const std::string& text) -> const test::WordBox* {
      for (const test::WordBox& w : words) {
        if (w.text == text) return &w;
      }
      return nullptr;
    };
    for (const char* word : {"alpha", "eleven", "North", "last."}) {
      const test::WordBox* b = find(before, word);
      const test::WordBox* a = find(after, word);
      ASSERT_TRUE(b && a) << word;
      const bool third = std::string(word) == "North" || std::string(word) == "last.";
      EXPECT_NEAR(a->yMin, b->yMin - (third ? 4 * kLeading : 0), 0.5) << word;
      EXPECT_NEAR(a->xMin, b->xMin, 0.5) << word;
    }
    EXPECT_EQ(find(after, "Amber"), nullptr);
    size_t note_words = 0;
    for (const test::WordBox& b : before) {
      if (foot.note_drop == 0 || foot.body_below || b.yMin < kPageHeight - LastBodyBaseline() || !IsNoteWord(b.text)) {
        continue;
      }
      ++note_words;
      const test::WordBox* a = find(after, b.text);
      ASSERT_TRUE(a) << b.text;
      if (foot.own_box) {
        EXPECT_NEAR(a->yMin, b.yMin, 0.05) << b.text;
        EXPECT_NEAR(a->xMin, b.xMin, 0.05) << b.text;
      }
    }
    if (foot.own_box) {
      EXPECT_GE(note_words, 20u);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra::foot_notes
