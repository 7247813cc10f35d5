// Text commands on justified paragraphs of pages built here: the lines an
// edit sets again end at the measure as the page's other justified lines
// do (a list item's, a paragraph of two lines whose first filled its
// measure with plain spaces), and text typed, saved and taken out again
// leaves the lines as they stood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::BoxWord;
using test::BoxWordsOf;
using test::Commands;
using test::FirstOid;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::WriteTemp;

// The test font's widths in thousandths of an em: proportional, so that a
// line set from the left ends short of the measure by part of a word.
int Units(unsigned char c) {
  if (c == ' ') return 250;
  if (c == 0x95) return 350;  // the bullet
  if (std::string("ijlt.,;:'!f").find(char(c)) != std::string::npos) return 250;
  if (std::string("mwMW").find(char(c)) != std::string::npos) return 800;
  if (c >= 'A' && c <= 'Z') return 650;
  return 500;
}

constexpr float kSize = 10;

float NaturalWidth(const std::string& text) {
  float w = 0;
  for (unsigned char c : text) w += float(Units(c)) * kSize / 1000;
  return w;
}

int Spaces(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == ' ';
  return n;
}

std::string FontObject() {
  std::string widths;
  for (int c = 32; c <= 149; ++c) widths += " " + std::to_string(Units((unsigned char)c));
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 149 /Widths [" + widths + " ] >>";
}

struct Para {
  float x;      // where its lines start
  bool bullet;  // a list item: a bullet and a space at the margin before its text
  std::vector<std::string> lines;
};

constexpr float kLeft = 72;

// A paragraph of two lines whose first fills the measure at the font's own
// spaces; the measure is its width.
const std::vector<Para>& Paras() {
  static const std::vector<Para> paras = {
      {kLeft, false,
       {"The engine reads each paragraph of a page as the file", "set it and keeps its lines where they stood until an edit",
        "asks for them to be set again."}},
      {kLeft, false, {"Every word on this line stands at the width its font gives", "and nothing spreads it."}},
      {kLeft + 24, true,
       {"Anyone can open a file of this kind with a reader", "that costs nothing, and the text stays as the author",
        "wrote it on every machine it goes to."}},
  };
  return paras;
}

float Measure() { return kLeft + NaturalWidth(Paras()[1].lines[0]); }

// The page: each line but a paragraph's last spread to the measure, by
// word spacing or by gaps between the shown strings.
std::string Page(bool by_gaps) {
  const float right = Measure();
  std::ostringstream out;
  out << "BT /F1 " << kSize << " Tf\n";
  float y = 700;
  for (const Para& p : Paras()) {
    for (size_t i = 0; i < p.lines.size(); ++i) {
      const std::string& t = p.lines[i];
      const bool last = i + 1 == p.lines.size();
      const float extra = last ? 0 : (right - p.x - NaturalWidth(t)) / float(Spaces(t));
      if (p.bullet && i == 0) out << "0 Tw 1 0 0 1 " << kLeft << " " << y << " Tm (\\225 ) Tj\n";
      out << "1 0 0 1 " << p.x << " " << y << " Tm ";
      if (by_gaps) {
        out << "0 Tw [";
        std::istringstream words(t);
        std::string w;
        bool first = true;
        while (words >> w) {
          if (!first) out << " " << -extra * 1000 / kSize << " ";
          out << "(" << w << (words.peek() == EOF ? "" : " ") << ")";
          first = false;
        }
        out << "] TJ\n";
      } else {
        out << extra << " Tw (" << t << ") Tj\n";
      }
      y -= 12;
    }
    y -= 8;
  }
  out << "ET";
  return OnePagePdf(out.str(), FontObject());
}

// A line of a "Dump Text Box" report: where its last printing character
// ends, its first character's index in the box, and whether a paragraph
// end closes it.
struct DumpLine {
  double right = 0;
  int pos = 0;
  bool ends_para = false;
};

std::vector<DumpLine> DumpLines(ezxml_t result) {
  std::vector<DumpLine> out;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  int pos = 0;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    DumpLine& line = out.emplace_back();
    line.pos = pos;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next, ++pos) {
      std::istringstream read(uc->txt ? uc->txt : "");
      long code = 0;
      std::string x0, y0, x1;
      read >> code >> x0 >> y0 >> x1;
      line.ends_para = code == 10;
      if (code > 32 && code != 0xE501 && code != 10) line.right = std::strtod(x1.c_str(), nullptr);
    }
  }
  return out;
}

class JustifiedEditTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    for (bool by_gaps : {false, true}) files.push_back(WriteTemp(by_gaps ? "justified_gaps.pdf" : "justified_tw.pdf", Page(by_gaps)));
  }
  void TearDown() override {
    for (const std::string& f : files) std::remove(f.c_str());
    ServerTest::TearDown();
  }
  // Every line of the box but a paragraph's last ends at the measure; each
  // paragraph's last line ends short of it.
  static void ExpectJustified(ezxml_t dump) {
    const std::vector<DumpLine> lines = DumpLines(dump);
    ASSERT_GE(lines.size(), 8u);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      if (lines[i].ends_para) {
        EXPECT_LT(lines[i].right, Measure() - 5);
      } else {
        EXPECT_NEAR(lines[i].right, Measure(), 0.5);
      }
    }
  }
  std::vector<std::string> files;
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
};

// Read as justified: the list item (the gap after its label is its tab,
// no word space) and the paragraph whose first line fills the measure at
// plain spaces, beside the justified paragraph above them.
TEST_F(JustifiedEditTest, EveryParagraphReadsJustified) {
  for (const std::string& in : files) {
    SCOPED_TRACE(in);
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Get Para Attribs\" OID=\"A-B\" Pos=\"0\" GlyphCount=\"2000\"><Key Name=\"TextAlign\"/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::vector<std::string> aligns;
    for (ezxml_t k = ezxml_child(r[2], "Key"); k; k = k->next) aligns.push_back(k->txt ? k->txt : "");
    EXPECT_EQ(aligns, (std::vector<std::string>{"Justify", "Justify", "Justify"})) << run.results;
  }
}

// Text typed into the two-line paragraph, a sentence of the list item set
// bold, the paragraph set italic: the lines each change sets again end at
// the measure, as every untouched line does.
TEST_F(JustifiedEditTest, LinesAnEditSetsAgainStayJustified) {
  for (const std::string& in : files) {
    SCOPED_TRACE(in);
    const auto [run0, root0, r0] = RunParsed(Commands(edit + "<Command Name=\"Dump Text Box\" OID=\"A-B\"/>", in));
    ASSERT_EQ(run0.status, 0);
    ASSERT_EQ(r0.size(), 3u) << run0.results;
    const std::vector<DumpLine> lines = DumpLines(r0[2]);
    ASSERT_EQ(lines.size(), 8u) << run0.results;
    ExpectJustified(r0[2]);
    const std::string two = std::to_string(lines[3].pos), item = std::to_string(lines[5].pos + 2);
    const struct {
      const char* name;
      std::string command;
    } cases[] = {
        {"Insert Text", "<Command Name=\"Insert Text\" OID=\"A-B\" Pos=\"" + two +
                            "\"><Text>A whole new sentence goes in first here. </Text></Command>"},
        {"Set Bold", "<Command Name=\"Set Bold\" OID=\"A-B\" Pos=\"" + item + "\" GlyphCount=\"60\">true</Command>"},
        {"Set Italic", "<Command Name=\"Set Italic\" OID=\"A-B\" Pos=\"" + two + "\" GlyphCount=\"80\">true</Command>"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto [run, root, r] = RunParsed(Commands(edit + c.command + "<Command Name=\"Dump Text Box\" OID=\"A-B\"/>", in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      ExpectJustified(r[3]);
    }
  }
}

// Text typed into the two-line paragraph and saved, then deleted again in
// the same run and in a run on the saved file: every word is back on its
// line, near its place.
TEST_F(JustifiedEditTest, TextTypedSavedAndTakenOutLeavesTheLines) {
  for (const std::string& in : files) {
    SCOPED_TRACE(in);
    const std::string saved = in + ".s1.pdf";
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"A-B\"/>";
    const auto [run0, root0, r0] = RunParsed(Commands(edit + dump, in));
    ASSERT_EQ(run0.status, 0);
    ASSERT_EQ(r0.size(), 3u) << run0.results;
    const std::vector<BoxWord> before = BoxWordsOf(r0[2]);
    const std::string pos = std::to_string(DumpLines(r0[2]).at(3).pos);
    const std::string typed = "Inserted words here ";
    const std::string del = "\" Pos=\"" + pos + "\" GlyphCount=\"" + std::to_string(typed.size()) + "\"/>";
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Insert Text\" OID=\"A-B\" Pos=\"" + pos + "\"><Text>" + typed +
            "</Text></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>"
            "<Command Name=\"Delete Text\" OID=\"A-B" + del + dump,
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 6u) << run.results;
    EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"OK"}) << run.results;
    // The save's page read back, in a run of its own.
    const auto [listed, list_root, list] = RunParsed(Commands(edit, saved));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], "Group", "Text");
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [again, again_root, a] =
        RunParsed(Commands(edit + "<Command Name=\"Delete Text\" OID=\"" + oid + del + "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>", saved));
    ASSERT_EQ(again.status, 0);
    ASSERT_EQ(a.size(), 4u) << again.results;
    for (ezxml_t result : {r[5], a[3]}) {
      SCOPED_TRACE(result == r[5] ? "in the same run" : "on the saved file");
      const std::vector<BoxWord> after = BoxWordsOf(result);
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].text);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].line, before[i].line);
        EXPECT_NEAR(after[i].x, before[i].x, 0.5);
      }
      ExpectJustified(result);
    }
    std::remove(saved.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
