// A justified paragraph the engine wrote reads back as justified: its word
// gaps at their natural width, the spread its lines were set to being the
// justification's. Read at the spread, the next edit after a save or a
// reopening took the spread for natural spacing, and a word that had fitted
// on a line no longer fitted back. The paragraph is spread by word spacing
// or by offsets after its space glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
// The helpers' names are shared with other tests of the same build unit.
namespace justified_read_back {
namespace {

using test::BoxWord;
using test::BoxWordsOf;
using test::Commands;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

// The font's widths in thousandths of an em: proportional, so that a line
// whose words run longer ends short of the measure by part of a word.
int Units(unsigned char c) {
  if (c == ' ') return 250;
  if (std::string("ijlt.,;:'!f").find(char(c)) != std::string::npos) return 250;
  if (std::string("mwMW").find(char(c)) != std::string::npos) return 800;
  if (c >= 'A' && c <= 'Z') return 650;
  return 500;
}

constexpr float kSize = 10, kLeft = 72, kMeasure = 235;

float NaturalWidth(const std::string& text) {
  float w = 0;
  for (unsigned char c : text) w += float(Units(c)) * kSize / 1000;
  return w;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string FontObject() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(Units((unsigned char)c));
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths [" + widths + " ] >>";
}

// A heading over a paragraph of three lines, each but the last spread to
// the measure. Its first line takes "engine"; with "program" (8 points
// longer) its last word goes to the next line.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = {"The engine reads each paragraph of a page as the file",
                                                 "set it and keeps its lines where they stood until an edit",
                                                 "asks for them to be set again."};
  return lines;
}

enum class SpreadBy { kWordSpacing, kOffsetsAfterSpaces };

// The heading, then the paragraph's lines; `lines` defaults to Lines().
std::string Page(SpreadBy by, const std::string& heading = "Introduction",
                 const std::vector<std::string>& lines = Lines()) {
  std::ostringstream out;
  out << "BT /F1 14 Tf 1 0 0 1 72 730 Tm (" << heading << ") Tj /F1 " << kSize << " Tf\n";
  float y = 710;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i];
    const std::vector<std::string> words = Words(t);
    const bool last = i + 1 == lines.size();
    const float gaps = float(words.size() - 1);
    const float extra = last ? 0 : (kMeasure - NaturalWidth(t)) / gaps;
    out << "1 0 0 1 " << kLeft << " " << y << " Tm ";
    if (by == SpreadBy::kWordSpacing) {
      out << extra << " Tw (" << t << ") Tj 0 Tw\n";
    } else {
      out << "[";
      for (size_t k = 0; k < words.size(); ++k) {
        const bool more = k + 1 < words.size();
        out << "(" << words[k] << (more ? " " : "") << ")";
        if (more) out << " " << -extra * 1000 / kSize << " ";
      }
      out << "] TJ\n";
    }
    y -= 12;
  }
  out << "ET";
  return OnePagePdf(out.str(), FontObject());
}

std::string EditPage() { return "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"; }
std::string Dump() { return "<Command Name=\"Dump Text Box\" OID=\"A-B\"/>"; }
std::string Replace(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
         "<WholeWords>1</WholeWords><From><Text>" + from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command>";
}
std::string Save(const std::string& path) { return "<Command Name=\"SavePDF\"><File>" + path + "</File></Command>"; }

class JustifiedReadBackTest : public ServerTest {
 protected:
  struct Case {
    const char* name;
    SpreadBy by;
  };
  // The answer's lines: their text, blanks and breaks as spaces, each
  // line's end told by '|' where a paragraph ends there.
  static std::vector<std::string> LineTexts(ezxml_t result) {
    std::vector<std::string> out;
    ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
      std::string& text = out.emplace_back();
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
        const long code = std::strtol(uc->txt, nullptr, 10);
        text += code == 10 ? '|' : code <= 32 || code > 126 ? ' ' : char(code);
      }
    }
    return out;
  }
  static constexpr Case kCases[] = {{"word spacing", SpreadBy::kWordSpacing},
                                    {"offsets after space glyphs", SpreadBy::kOffsetsAfterSpaces}};
  // Every word on the line it stood on.
  static void ExpectSameLines(const std::vector<BoxWord>& before, const std::vector<BoxWord>& after) {
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].line, before[i].line) << before[i].text;
    }
  }
  // Every word on the line it stood on, near its place.
  static void ExpectSameWords(const std::vector<BoxWord>& before, const std::vector<BoxWord>& after, double near = 0.5) {
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].text);
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].line, before[i].line);
      EXPECT_NEAR(after[i].x, before[i].x, near);
    }
  }
};

// A word made longer pushes the line's last word down; saved, reopened and
// set back to the word it was, the line takes its word back, and every
// word stands where it stands when no save came between.
TEST_F(JustifiedReadBackTest, AWordSetBackAfterASaveFitsTheLineItFittedBefore) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("justified_readback.pdf", Page(c.by));
    const std::string saved = TempPath("justified_readback_s1.pdf");
    const auto [run0, root0, r0] = RunParsed(
        Commands(EditPage() + Dump() + Replace("engine", "program") + Dump() + Replace("program", "engine") + Dump(), in));
    ASSERT_EQ(run0.status, 0);
    ASSERT_EQ(r0.size(), 7u) << run0.results;
    const std::vector<BoxWord> before = BoxWordsOf(r0[2]), longer = BoxWordsOf(r0[4]), unsaved = BoxWordsOf(r0[6]);
    ASSERT_EQ(before.size(), 31u) << run0.results;
    // The longer word sent "file" down a line; set back, it came up again.
    ASSERT_EQ(longer.size(), before.size());
    ASSERT_EQ(longer[11].text, "file");
    ASSERT_EQ(longer[11].line, before[11].line + 1) << run0.results;
    ExpectSameLines(before, unsaved);
    // Saved after the longer word, then set back in the same run.
    const auto [run1, root1, r1] =
        RunParsed(Commands(EditPage() + Replace("engine", "program") + Save(saved) + Replace("program", "engine") + Dump(), in));
    ASSERT_EQ(run1.status, 0);
    ASSERT_EQ(r1.size(), 6u) << run1.results;
    {
      SCOPED_TRACE("saved in the same run");
      EXPECT_EQ(Statuses(r1[4]), std::vector<std::string>{"OK"}) << run1.results;
      ExpectSameWords(unsaved, BoxWordsOf(r1[5]));
    }
    // The saved file reopened: read as it was left, and set back.
    const auto [run2, root2, r2] = RunParsed(Commands(EditPage() + Dump() + Replace("program", "engine") + Dump(), saved));
    ASSERT_EQ(run2.status, 0);
    ASSERT_EQ(r2.size(), 5u) << run2.results;
    {
      SCOPED_TRACE("read back");
      ExpectSameWords(longer, BoxWordsOf(r2[2]), 0.05);
    }
    {
      SCOPED_TRACE("reopened");
      EXPECT_EQ(Statuses(r2[3]), std::vector<std::string>{"OK"}) << run2.results;
      ExpectSameWords(unsaved, BoxWordsOf(r2[4]));
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Text typed into the paragraph's first line, saved, then deleted on the
// reopened file: the lines come back as they stood, each word where it
// stands with no save.
TEST_F(JustifiedReadBackTest, TextTypedSavedAndDeletedOnTheReopenedFileLeavesTheLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("justified_typed.pdf", Page(c.by));
    const std::string saved = TempPath("justified_typed_s1.pdf");
    // "Introduction", its end, then "The ": the typing goes before "engine".
    const std::string insert = "<Command Name=\"Insert Text\" OID=\"A-B\" Pos=\"17\"><Text>good </Text></Command>";
    const std::string del = "<Command Name=\"Delete Text\" OID=\"A-B\" Pos=\"17\" GlyphCount=\"5\"/>";
    const auto [run0, root0, r0] = RunParsed(Commands(EditPage() + Dump() + insert + del + Dump(), in));
    ASSERT_EQ(run0.status, 0);
    ASSERT_EQ(r0.size(), 6u) << run0.results;
    const std::vector<BoxWord> before = BoxWordsOf(r0[2]), unsaved = BoxWordsOf(r0[5]);
    ExpectSameLines(before, unsaved);
    const auto [run1, root1, r1] = RunParsed(Commands(EditPage() + insert + Save(saved), in));
    ASSERT_EQ(run1.status, 0);
    const auto [run2, root2, r2] = RunParsed(Commands(EditPage() + del + Dump(), saved));
    ASSERT_EQ(run2.status, 0);
    ASSERT_EQ(r2.size(), 4u) << run2.results;
    EXPECT_EQ(Statuses(r2[2]), std::vector<std::string>{"OK"}) << run2.results;
    ExpectSameWords(unsaved, BoxWordsOf(r2[3]));
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A heading set larger widens the box past the paragraph's measure; saved
// and read back, each justified line ended where the next line's first
// word would have fitted in the box, was read as ended by a forced break,
// and a deletion then left the paragraph broken there. The engine marks
// each break it forces: a line of its box without one was wrapped.
TEST_F(JustifiedReadBackTest, ABoxWrittenWideReadsItsJustifiedLinesAsWrapped) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("justified_wide.pdf", Page(c.by, "Findings on region three"));
    const std::string saved = TempPath("justified_wide_s1.pdf");
    // The heading and its end, then the paragraph.
    const std::string at = "\" Pos=\"25\"";
    const auto [run, root, r] = RunParsed(Commands(
        EditPage() + Dump() + "<Command Name=\"Insert Text\" OID=\"A-B" + at + "><Text>New words here. </Text></Command>" +
            "<Command Name=\"Set Font Size\" OID=\"A-B\" Pos=\"0\" GlyphCount=\"24\"><FontSize>28</FontSize></Command>" +
            Save(saved) + "<Command Name=\"Delete Text\" OID=\"A-B" + at + " GlyphCount=\"16\"/>" + Dump(),
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 8u) << run.results;
    EXPECT_EQ(Statuses(r[6]), std::vector<std::string>{"OK"}) << run.results;
    // The heading keeps its line and its end; the paragraph's lines are
    // the file's again, each but the last at the measure.
    const std::vector<std::string> lines = LineTexts(r[7]);
    ASSERT_EQ(lines.size(), 4u) << run.results;
    EXPECT_EQ(lines[0], "Findings on region three|");
    ExpectSameLines(BoxWordsOf(r[2]), BoxWordsOf(r[7]));
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A justified paragraph's first line of few words, spread to the measure
// with gaps as wide as a table's, is no row: a deletion from the heading
// above into it joins running text and says OK, where it had named the line
// a table row and set its rest as one.
TEST_F(JustifiedReadBackTest, ASpreadFirstLineIsNoTableRow) {
  // Spread by word spacing: gaps this wide set by offsets part the line
  // into boxes of their own as the page is read.
  const std::vector<std::string> lines = {"New words here. The committee",
                                          "reviewed the quarterly figures and found that the", "north grew."};
  const std::string in = WriteTemp("justified_spread_row.pdf", Page(SpreadBy::kWordSpacing, "Findings on region three", lines));
  // The heading's end and "New ".
  const auto [run, root, r] = RunParsed(
      Commands(EditPage() + "<Command Name=\"Delete Text\" OID=\"A-B\" Pos=\"24\" GlyphCount=\"5\"/>" + Dump(), in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  // The paragraph's words run on: "committee" and "reviewed" meet.
  std::string text;
  for (const std::string& l : LineTexts(r[3])) text += l + " ";
  EXPECT_NE(text.find("committee reviewed"), std::string::npos) << text;
  std::remove(in.c_str());
}

// A page of justified paragraphs whose lines a replace spread by their
// letters as well as their spaces: a word made longer, saved, reopened and
// set back keeps every word on the line it stands on with no save between.
// Read with the spread, "all" and "the" went down a line.
TEST_F(JustifiedReadBackTest, ACorpusPageSetBackAfterAReopeningKeepsItsLines) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  const std::string in = kyv::testing::CorpusPath("pdfium-annotation_stamp_with_ap.pdf");
  const std::string saved = TempPath("justified_corpus_s1.pdf");
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"A-a\"/>";
  const auto [run0, root0, r0] = RunParsed(Commands(
      EditPage() + Replace("format", "formatting tool") + Replace("formatting tool", "format") + dump, in));
  ASSERT_EQ(run0.status, 0);
  ASSERT_EQ(r0.size(), 5u) << run0.results;
  const std::vector<BoxWord> unsaved = BoxWordsOf(r0[4]);
  ASSERT_GT(unsaved.size(), 150u) << run0.results;
  const auto [run1, root1, r1] = RunParsed(Commands(EditPage() + Replace("format", "formatting tool") + Save(saved), in));
  ASSERT_EQ(run1.status, 0);
  const auto [run2, root2, r2] = RunParsed(Commands(EditPage() + Replace("formatting tool", "format") + dump, saved));
  ASSERT_EQ(run2.status, 0);
  ASSERT_EQ(r2.size(), 4u) << run2.results;
  ExpectSameLines(unsaved, BoxWordsOf(r2[3]));
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace justified_read_back
}  // namespace kyv::Qestra
