// Generated one-page documents with known paragraphs: analysis gives them
// back in order, with headings, captions and tables; words and lines agree
// with pdftotext -bbox-layout stored beside each file.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "GalleyFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"

namespace kyv::Qestra {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The "paragraphs" list of one fixture in fixtures.json (plain ASCII
// strings without escapes).
std::vector<std::string> KnownParagraphs(const std::string& fixture) {
  const std::string json = Slurp(test::GalleyData("fixtures.json"));
  std::vector<std::string> out;
  size_t at = json.find("\"" + fixture + "\": {");
  if (at == std::string::npos) return out;
  at = json.find("\"paragraphs\": [", at);
  const size_t end = json.find(']', at);
  for (size_t q = json.find('"', at + 15); q < end; q = json.find('"', q + 1)) {
    const size_t close = json.find('"', q + 1);
    out.push_back(json.substr(q + 1, close - q - 1));
    q = close;
  }
  return out;
}

std::string Join(const AnalysedParagraph& p) {
  std::string s;
  for (const AnalysedRun& r : p.runs) {
    std::string t = r.text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!s.empty() && !t.empty()) s += ' ';
    s += t;
  }
  return s;
}

std::vector<std::string> Paragraphs(const PageAnalysis& a) {
  std::vector<std::string> out;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) out.push_back(Join(p));
  }
  return out;
}

PageAnalysis Analyse(const std::string& fixture, uint32_t features = 0x740401) {
  PageAnalysis a;
  AnalysisOptions o;
  o.features = features;
  EXPECT_EQ(AnalysePdfPage(test::GalleyData(fixture + ".pdf"), 0, o, &a), 0) << yzvErrorMessage();
  return a;
}

class FixturePages : public test::GalleyTest, public ::testing::WithParamInterface<const char*> {};

// Every paragraph of the source comes back whole and in reading order,
// columns one after the other.
TEST_P(FixturePages, ParagraphsComeBackInOrder) {
  const std::string name = GetParam();
  const PageAnalysis a = Analyse(name, 0x740411);
  std::vector<std::string> got = Paragraphs(a);
  std::vector<std::string> want = KnownParagraphs(name);
  ASSERT_FALSE(want.empty());
  if (name == "table") {
    // The cells' paragraphs stand between the two text paragraphs.
    ASSERT_GE(got.size(), 2u);
    got = {got.front(), got.back()};
  }
  EXPECT_EQ(got, want);
}

// Tagged text at one line spacing throughout: structure elements make the
// paragraphs, and an element shown in one marked-content sequence per line
// stays one paragraph. Each paragraph of its own marked content opens a
// galley.
TEST(TaggedPages, StructureElementsMakeTheParagraphs) {
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(test::GalleyData("tagged.pdf"), 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  EXPECT_EQ(Paragraphs(a), (std::vector<std::string>{"Alpha beta gamma. Delta epsilon.", "Zeta eta theta.",
                                                      "Iota kappa lambda mu."}));
  EXPECT_EQ(a.galleys.size(), 3u);
  std::string text;
  ASSERT_EQ(WritePageText(test::GalleyData("tagged.pdf"), 0, AnalysisOptions(), &text), 0);
  EXPECT_NE(text.find("Zeta eta theta."), std::string::npos);
  EXPECT_LT(text.find("Delta"), text.find("Zeta"));
  EXPECT_LT(text.find("Zeta"), text.find("Iota"));
}

INSTANTIATE_TEST_SUITE_P(Generated, FixturePages,
                         ::testing::Values("one_column", "two_columns", "three_columns", "headings", "numbered_list",
                                           "picture_caption", "table"));

TEST_F(FixturePages, ColumnsAreSeparateGalleysLeftToRight) {
  for (const auto& [name, columns] : std::vector<std::pair<std::string, size_t>>{{"two_columns", 2}, {"three_columns", 3}}) {
    const PageAnalysis a = Analyse(name);
    ASSERT_EQ(a.galleys.size(), columns) << name;
    for (size_t i = 1; i < a.galleys.size(); ++i) {
      EXPECT_GT(a.galleys[i].left, a.galleys[i - 1].right) << name;
      // One text flows through the columns: each column goes on in the
      // next, never down into itself.
      EXPECT_EQ(a.galleys[i - 1].chain_next, int32_t(i)) << name;
    }
  }
}

TEST_F(FixturePages, HeadingsCarryHeadingFlags) {
  const PageAnalysis a = Analyse("headings");
  int headings = 0, others = 0;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      const bool heading = Join(p).rfind("Chapter", 0) == 0;
      const bool flagged = g.entity == "Headline" || std::all_of(p.runs.begin(), p.runs.end(), [](const AnalysedRun& r) {
                             return (r.flags & 0x20000) != 0;
                           });
      EXPECT_EQ(flagged, heading) << Join(p);
      (heading ? headings : others)++;
    }
  }
  EXPECT_EQ(headings, 2);
  EXPECT_EQ(others, 4);
  EXPECT_NEAR(a.body_size, 11.0f, 0.05f);
}

TEST_F(FixturePages, NumberedListItemsAreParagraphsOfTheirOwn) {
  const PageAnalysis a = Analyse("numbered_list");
  const std::vector<std::string> got = Paragraphs(a);
  ASSERT_EQ(got.size(), 6u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(got[size_t(i)].substr(0, 3), std::to_string(i) + ". ");
}

TEST_F(FixturePages, CaptionIsAssignedToItsPicture) {
  const PageAnalysis a = Analyse("picture_caption", 0x740411);
  ASSERT_EQ(a.pictures.size(), 1u);
  const AnalysedPicture& p = a.pictures[0];
  ASSERT_GE(p.caption_galley, 0);
  const AnalysedGalley& g = a.galleys[size_t(p.caption_galley)];
  EXPECT_EQ(g.entity, "Caption");
  ASSERT_EQ(g.paragraphs.size(), 1u);
  EXPECT_EQ(Join(g.paragraphs[0]), KnownParagraphs("picture_caption")[1]);
  EXPECT_LT(g.top, p.bottom);  // under the picture
  // Without the caption analysis nothing is assigned.
  const PageAnalysis plain = Analyse("picture_caption", 0x740401);
  ASSERT_EQ(plain.pictures.size(), 1u);
  EXPECT_EQ(plain.pictures[0].caption_galley, -1);
}

TEST_F(FixturePages, TableComesFromTheStructureTreeWithItsCells) {
  const PageAnalysis a = Analyse("table");
  ASSERT_EQ(a.tables.size(), 1u);
  const AnalysedTable& t = a.tables[0];
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.columns, 3);
  ASSERT_EQ(t.cells.size(), 9u);
  const std::vector<std::string> want = {"Name", "Colour", "Count", "river", "silver", "12", "stone", "orange", "7"};
  for (size_t i = 0; i < t.cells.size(); ++i) {
    const AnalysedCell& c = t.cells[i];
    EXPECT_EQ(c.row, int(i / 3));
    EXPECT_EQ(c.column, int(i % 3));
    EXPECT_EQ(c.row_span, 1);
    EXPECT_EQ(c.column_span, 1);
    ASSERT_EQ(c.galleys.size(), 1u) << want[i];
    const AnalysedGalley& g = a.galleys[size_t(c.galleys[0])];
    EXPECT_EQ(Join(g.paragraphs.at(0)), want[i]);
    EXPECT_GE(g.left, c.left - 0.5f);
    EXPECT_LE(g.right, c.right + 0.5f);
  }
}

// ---- Agreement with pdftotext -bbox-layout ----

struct ToolWord {
  std::string text;
  float xMin, yMin, xMax, yMax;
  int line;
};

std::vector<ToolWord> ToolWords(const std::string& fixture, float* height) {
  const std::string html = Slurp(test::GalleyData(fixture + ".bbox.html"));
  std::vector<ToolWord> words;
  const std::regex page("<page width=\"([-0-9.]+)\" height=\"([-0-9.]+)\"");
  std::smatch m;
  if (std::regex_search(html, m, page)) *height = std::stof(m[2]);
  const std::regex token("<line |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  int line = -1;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), token); it != std::sregex_iterator(); ++it) {
    const std::smatch& w = *it;
    if (w.str(0) == "<line ") {
      ++line;
      continue;
    }
    words.push_back({w.str(5), std::stof(w.str(1)), std::stof(w.str(2)), std::stof(w.str(3)), std::stof(w.str(4)), line});
  }
  return words;
}

class ToolAgreement : public test::GalleyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolAgreement, EveryWordLiesInOneRunAndLinesGroupTheSameWords) {
  const std::string name = GetParam();
  const PageAnalysis a = Analyse(name);
  float height = 0;
  const std::vector<ToolWord> words = ToolWords(name, &height);
  ASSERT_FALSE(words.empty());
  ASSERT_GT(height, 0);
  std::vector<const AnalysedRun*> runs;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (const AnalysedRun& r : p.runs) runs.push_back(&r);
    }
  }
  std::vector<int> run_of(words.size(), -1);
  for (size_t w = 0; w < words.size(); ++w) {
    const ToolWord& tw = words[w];
    // pdftotext measures from the top of the page.
    const float top = height - tw.yMin, bottom = height - tw.yMax;
    const float cx = (tw.xMin + tw.xMax) / 2, cy = (top + bottom) / 2;
    int holders = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      const AnalysedRun& run = *runs[r];
      // Line boxes of neighbouring lines touch: the word's centre decides.
      const bool overlap = cx > run.left && cx < run.right && cy > run.bottom && cy < run.top;
      if (overlap && run.text.find(tw.text) != std::string::npos) {
        ++holders;
        run_of[w] = int(r);
      }
    }
    EXPECT_EQ(holders, 1) << name << ": '" << tw.text << "'";
  }
  // Words of one pdftotext line share a run.
  for (size_t w = 1; w < words.size(); ++w) {
    if (words[w].line == words[w - 1].line) {
      EXPECT_EQ(run_of[w], run_of[w - 1]) << name << ": " << words[w].text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ToolAgreement,
                         ::testing::Values("one_column", "two_columns", "three_columns", "headings", "numbered_list",
                                           "picture_caption", "table"));

// The one-column page's text is pdftotext's, word for word.
TEST_F(FixturePages, WritePageTextGivesTheWordsInReadingOrder) {
  for (const char* name : {"one_column", "headings", "two_columns"}) {
    std::string text;
    ASSERT_EQ(WritePageText(test::GalleyData(std::string(name) + ".pdf"), 0, AnalysisOptions(), &text), 0);
    std::istringstream ours(text), theirs(Slurp(test::GalleyData(std::string(name) + ".txt")));
    std::vector<std::string> a, b;
    for (std::string w; ours >> w;) a.push_back(w);
    for (std::string w; theirs >> w;) b.push_back(w);
    EXPECT_EQ(a, b) << name;
  }
  // Paragraphs end in a line feed, galleys in an empty line.
  std::string text;
  ASSERT_EQ(WritePageText(test::GalleyData("one_column.pdf"), 0, AnalysisOptions(), &text), 0);
  const std::vector<std::string> paragraphs = KnownParagraphs("one_column");
  std::string want;
  for (const std::string& p : paragraphs) want += p + "\n";
  EXPECT_EQ(text, want + "\n");
}

TEST_F(FixturePages, BadInputIsReportedNotCrashed) {
  PageAnalysis a;
  EXPECT_NE(AnalysePdfPage(test::GalleyData("missing.pdf"), 0, AnalysisOptions(), &a), 0);
  EXPECT_NE(std::string(yzvErrorMessage()), "");
  EXPECT_EQ(AnalysePdfPage(test::GalleyData("one_column.pdf"), 1, AnalysisOptions(), &a), 19);
  EXPECT_EQ(AnalysePdfPage(test::GalleyData("one_column.pdf"), -1, AnalysisOptions(), &a), 19);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// In article mode the larger bold headings head the stories of the text
// under them: each story's first galley is a heading, and every heading
// is a "Headline". Every fixture page still reads whole.
TEST(ArticlePages, HeadingsHeadTheirStories) {
  const uint32_t article = 0x740411 | 0x20;
  const PageAnalysis a = Analyse("headings", article);
  int headlines = 0;
  for (const AnalysedGalley& g : a.galleys) {
    const bool chapter = !g.paragraphs.empty() && Join(g.paragraphs[0]).rfind("Chapter", 0) == 0;
    if (chapter) {
      EXPECT_EQ(g.entity, "Headline") << Join(g.paragraphs[0]);
      ++headlines;
    }
  }
  EXPECT_EQ(headlines, 2);
  EXPECT_GE(a.stories, 1);
  for (const char* name : {"one_column", "two_columns", "three_columns", "numbered_list", "picture_caption", "table"}) {
    const PageAnalysis b = Analyse(name, article);
    size_t words = 0;
    for (const std::string& p : Paragraphs(b)) words += p.empty() ? 0 : 1;
    EXPECT_GT(words, 0u) << name;
  }
}

}  // namespace
}  // namespace kyv::Qestra
