// Letter and word spacing, or a smaller size, set over a clause line,
// "1.1.2", a wide gap, then its words: the line closes up or opens out
// with word spaces, the gap after the label kept and the label where it
// stood. Set tighter or smaller, the line was read as a table row whose
// words were each a column: every word space became a tab that kept its
// word's old start, so the words shrank in place and their gaps grew,
// with OK.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerFixture.h"

namespace kyv::Qestra::test {
namespace {

constexpr const char* kWords = "Approval shall not be unreasonably withheld or delayed by either party.";

// The label at 72, its words from 114, in Helvetica 11 on a line alone.
std::string ClauseLinePdf() {
  return OnePagePdf(std::string("BT /F1 11 Tf 72 700 Td (1.1.2) Tj ET BT /F1 11 Tf 114 700 Td (") + kWords +
                        ") Tj ET\n",
                    HelveticaFont());
}

struct Glyph {
  long code;
  double x0, x1;
};

// The first line of a "Dump Text Box" report, character by character.
std::vector<Glyph> FirstLineOf(ezxml_t result) {
  std::vector<Glyph> out;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  ezxml_t line = box ? ezxml_child(box, "Line") : nullptr;
  for (ezxml_t uc = line ? ezxml_child(line, "UC") : nullptr; uc; uc = uc->next) {
    char* at = nullptr;
    Glyph g{std::strtol(uc->txt, &at, 10), 0, 0};
    g.x0 = std::strtod(at, &at);
    std::strtod(at, &at);  // y
    while (*at == ' ' || *at == '*') ++at;
    g.x1 = std::strtod(at, nullptr);
    out.push_back(g);
  }
  return out;
}

struct Word {
  std::string text;
  double left, right;
};

// Its words (runs of printing characters) with their extents; `tabs` gets
// the index of the word each tab comes before.
std::vector<Word> WordsOf(const std::vector<Glyph>& line, std::vector<size_t>* tabs) {
  std::vector<Word> words;
  bool in_word = false;
  for (const Glyph& g : line) {
    if (g.code == 9) tabs->push_back(words.size());
    if (g.code <= 32 || g.code == 0xE501) {
      in_word = false;
      continue;
    }
    if (!in_word) words.push_back({"", g.x0, g.x1});
    in_word = true;
    words.back().text += char(g.code < 128 ? g.code : '?');
    words.back().right = g.x1;
  }
  return words;
}

TEST_F(ServerTest, SpacingSetOverAClauseLineKeepsWordSpacesAndTheGapAfterItsLabel) {
  const double space = HelveticaWidth(" ", 11);
  const double width = HelveticaWidth(kWords, 11);
  const struct {
    const char* command;
    const char* value;  // the command's text, or its child
    double end;         // where the words end now, about
  } cases[] = {
      // 60 letters a point closer each.
      {"Set Char Space", "-1", 114 + width - 60},
      // 10 spaces a point narrower each.
      {"Set Word Space", "-1", 114 + width - 10},
      // Wider, the line runs on within its box.
      {"Set Char Space", "0.3", 114 + width + 18},
      {"Set Word Space", "2", 114 + width + 20},
      // Smaller text closes up as tighter letters do.
      {"Set Font Size", "<FontSize>9</FontSize>", 114 + width * 9 / 11},
  };
  const std::string in = WriteTemp("clause_line_in.pdf", ClauseLinePdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value);
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + dump + "<Command Name=\"" + c.command +
                                                       "\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"-1\">" +
                                                       c.value + "</Command>" + dump,
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    std::vector<size_t> tabs_before, tabs;
    const std::vector<Word> before = WordsOf(FirstLineOf(r[2]), &tabs_before);
    const std::vector<Word> words = WordsOf(FirstLineOf(r[4]), &tabs);
    ASSERT_EQ(before.size(), 12u) << run.results;
    ASSERT_EQ(words.size(), 12u) << run.results;
    EXPECT_EQ(words[0].text, "1.1.2");
    EXPECT_EQ(words[1].text, "Approval");
    EXPECT_EQ(words[11].text, "party.");
    // The label and the words after its gap keep their starts.
    EXPECT_NEAR(words[0].left, 72, 0.05);
    EXPECT_NEAR(words[1].left, 114, 0.05);
    // One tab, the label's gap; the words stand a word space apart.
    EXPECT_EQ(tabs, std::vector<size_t>{1});
    for (size_t k = 2; k < words.size(); ++k) {
      const double gap = words[k].left - words[k - 1].right;
      EXPECT_GT(gap, 0.3 * space) << words[k].text;
      EXPECT_LT(gap, 1.8 * space) << words[k].text;
    }
    EXPECT_NEAR(words[11].right, c.end, 2.5);
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
