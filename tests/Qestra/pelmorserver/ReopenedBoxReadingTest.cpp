// Pages the engine saved, read again and edited: a contents page whose
// entries are filled with leaders to their page numbers, and a paragraph
// running on from one column into the next. Each entry stays a paragraph
// of its own, and each line of the paragraph stays whole, however the
// session before wrote them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/TextLineSupport.h"
#include "ServerFixture.h"

namespace kyv::Qestra::test {
namespace reopened_box_reading {
namespace {

// Courier as /Type1 with WinAnsi over codes 32 to 255, every glyph 600
// units (the ellipsis is code 133).
std::string WinAnsiCourier() {
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
         "/Widths " + widths + " ] >>";
}

std::string Show(double x, double y, const std::string& text) {
  char at[64];
  std::snprintf(at, sizeof at, "BT /F1 10 Tf %.2f %.2f Td ", x, y);
  return at + ("(" + text + ") Tj ET\n");
}

std::string Repeat(const std::string& glyph, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += glyph;
  return out;
}

// The saved page's lines as pdftotext lays them out, blanks trimmed.
std::vector<std::string> ShownLines(const std::string& pdf) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : ShellOutput("pdftotext -q -layout '" + pdf + "' -") + "\n") {
    if (c != '\n' && c != '\f') {
      line += c;
      continue;
    }
    const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
    if (a != std::string::npos) lines.push_back(line.substr(a, b - a + 1));
    line.clear();
  }
  return lines;
}

bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Entry {
  const char* number;
  const char* title;
  const char* leader;  // one glyph, as in the PDF string
  const char* figure;
};

// A contents page as a word processor writes one: each entry's number,
// its title, the leader and the page number are strings of their own,
// the leader running from the title's end to the figure, which ends at the
// tab at 408.6; the entries 16 points apart at size 10. Three of them are
// filled with ellipses, as the entries around them are with other marks.
std::string ContentsPagePdf() {
  const Entry entries[] = {{"1", "Introduction", ".", "3"},   {"2", "Methods", "_", "17"},
                           {"3", "Results", "\\205", "29"},    {"4", "Appendix A", "\\205", "41"},
                           {"5", "Appendix B", "-", "58"},     {"6", "Index", ".", "73"}};
  std::string content;
  double y = 700;
  for (const Entry& e : entries) {
    const std::string number = e.number, title = e.title, figure = e.figure;
    content += Show(72, y, number + " ");
    const double title_at = 72 + 6.0 * double(number.size() + 1) + 0.6;
    content += Show(title_at, y, title);
    const double leader_at = title_at + 6.0 * double(title.size());
    const int glyphs = int((408.6 - 6.0 * double(figure.size()) - leader_at) / 6);
    content += Show(leader_at, y, Repeat(e.leader, glyphs));
    content += Show(leader_at + 6.0 * glyphs, y, figure);
    y -= 16;
  }
  return OnePagePdf(content, WinAnsiCourier());
}

// A contents box as an earlier session wrote it after it took two entries
// for one paragraph: its galley's and paragraphs' marks, the entries "7"
// and "8" under one paragraph's mark with no mark between them, the
// first of the two set as a full line of that paragraph (its word spaces
// widened), each entry drawn as one string filled to the tab at 408.
std::string MergedEntriesBoxPdf() {
  std::string content =
      "/QestraObject <</ID 1/Quad[72 600 72 712 408 712 408 600]/TagType/QestraObject/Type/Galley>> DP\n"
      "/QestraObject <</Name/Para1-1/Type/Para>> DP\n" +
      Show(72, 700, "6 Discussion" + Repeat("_", 42) + "73") +
      "/ParaBreak MP\n/QestraObject <</Name/Para1-2/Type/Para>> DP\n"
      "BT /F1 10 Tf 72 684 Td [(7 ) -365 (Annex ) -365 (A) -103 (" + Repeat("\\205", 41) + "88)] TJ ET\n" +
      Show(72, 668, "8 Annex B" + Repeat("-", 45) + "95") +
      "/ParaBreak MP\n/QestraObject <</Name/Para1-3/Type/Para>> DP\n" + Show(72, 652, "9 Index" + Repeat(".", 46) + "101");
  std::string names;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                      Stream(content), WinAnsiCourier()};
  for (int k = 1; k <= 3; ++k) {
    names += " /Para1-" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R";
    objects.push_back("<< /Type /Para /Name /Para1-" + std::to_string(k) + " >>");
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> /Para <<" + names + " >> >> >>";
  return MakePdf(objects);
}

// Lines of at most `measure` characters, filled word by word.
std::vector<std::string> Wrapped(const std::string& text, size_t measure) {
  std::vector<std::string> lines;
  std::string line, word;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') {
      word += text[i];
      continue;
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > measure) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

constexpr double kColumnLeft[] = {72, 276};

// One paragraph of four sentences in two Courier columns 180 points wide,
// run on from the first into the second, tagged as one paragraph with a
// marked sequence a line. As a word processor writes it, each line's
// closing blank is a string of its own at the line's end; the word
// "canal" opens a line after one that ends in "The".
std::string RunOnColumnsPdf() {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    text += "They finished before the boat had reached the aqueduct. The canal was cut by hand between 1790 and 1796, "
            "and the men who dug it lived in huts along the line of the works. ";
  }
  const std::vector<std::string> lines = Wrapped(text, 30);
  const size_t per_column = (lines.size() + 1) / 2;
  std::string content, kids;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double x = kColumnLeft[i / per_column], y = 720 - 12.0 * double(i % per_column);
    content += "/P <</MCID " + std::to_string(i) + ">> BDC\n" + Show(x, y, lines[i]);
    if (i + 1 < lines.size()) content += Show(x + 6.0 * double(lines[i].size()), y, " ");
    content += "EMC\n";
    kids += " " + std::to_string(i);
  }
  std::string parents;
  for (size_t i = 0; i < lines.size(); ++i) parents += " 7 0 R";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /StructParents 0 "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), WinAnsiCourier(), "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R >>",
                  "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K [" + kids + " ] >>",
                  "<< /Nums [0 [" + parents + " ]] >>"});
}

class ReopenedBoxReadingTest : public ServerTest {
 protected:
  // `from` replaced by `to` everywhere in `in`, saved to `saved`: the
  // replace's answer.
  ParsedRun ReplaceAll(const std::string& in, const std::string& from, const std::string& to, const std::string& saved) {
    ParsedRun p = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><ReplaceAll>1</ReplaceAll>"
        "<From><Text>" + from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(p.run.status, 0) << p.run.results;
    EXPECT_EQ(p.results.size(), 3u) << p.run.results;
    return p;
  }
  std::vector<std::string> Units(const std::string& in, const std::string& xliff) {
    EXPECT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    return XliffSources(ReadAll(xliff));
  }
};

// Entries filled with ellipses were read as lines of one paragraph (the
// leader not known for one), and the session saved them so; a replace back
// on the reopened page then squeezed an entry's title and left its leader
// long. Each entry is its own paragraph, and after the round trip every
// line reads as it did.
TEST_F(ReopenedBoxReadingTest, EllipsisFilledEntriesStayApartThroughASaveAndAReplaceBack) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("reopened_contents.pdf", ContentsPagePdf());
  const std::string shorter = TempPath("reopened_contents_annex.pdf"), back = TempPath("reopened_contents_back.pdf");
  const std::string xliff = TempPath("reopened_contents.xlf");
  EXPECT_EQ(Units(in, xliff).size(), 6u);
  const ParsedRun forth = ReplaceAll(in, "Appendix", "Annex", shorter);
  ASSERT_EQ(forth.results.size(), 3u);
  EXPECT_EQ(ChildText(forth.results[1], "Replaced"), "2") << forth.run.results;
  EXPECT_EQ(Units(shorter, xliff).size(), 6u);
  const ParsedRun p = ReplaceAll(shorter, "Annex", "Appendix", back);
  ASSERT_EQ(p.results.size(), 3u);
  EXPECT_EQ(ChildText(p.results[1], "Replaced"), "2") << p.run.results;
  EXPECT_EQ(Statuses(p.results[1]), std::vector<std::string>{"OK"}) << p.run.results;
  EXPECT_EQ(ShownLines(back), ShownLines(in));
  // Every title where it stood, none squeezed.
  for (const LayoutLine& l : PdfToTextLines(back, 1)) {
    for (const Box& w : l.words) {
      if (w.text == "Appendix") {
        EXPECT_NEAR(w.xMin, 84.6, 0.3) << JoinWords(l);
      }
    }
  }
  for (const std::string& f : {in, shorter, back, xliff}) std::remove(f.c_str());
}

// Two entries a session wrote under one paragraph's mark: reopened and
// replaced longer, the first entry's line took the second's number at its
// end and the second went on without it. A line after an entry filled to
// its page number starts a paragraph of its own.
TEST_F(ReopenedBoxReadingTest, AnEntryAfterOneFilledToItsNumberKeepsItsNumber) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("reopened_merged_entries.pdf", MergedEntriesBoxPdf());
  const std::string saved = TempPath("reopened_merged_entries_saved.pdf");
  const ParsedRun p = ReplaceAll(in, "Annex", "Appendix", saved);
  ASSERT_EQ(p.results.size(), 3u);
  EXPECT_EQ(ChildText(p.results[1], "Replaced"), "2") << p.run.results;
  EXPECT_EQ(Statuses(p.results[1]), std::vector<std::string>{"OK"}) << p.run.results;
  const std::vector<std::string> lines = ShownLines(saved);
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(StartsWith(lines[1], "7 Appendix A") && EndsWith(lines[1], "88")) << lines[1];
  EXPECT_TRUE(StartsWith(lines[2], "8 Appendix B") && EndsWith(lines[2], "95")) << lines[2];
  EXPECT_TRUE(StartsWith(lines[3], "9 Index") && EndsWith(lines[3], "101")) << lines[3];
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A replace that set new words at a line's start wrote the line before's
// closing blank after them. Read again, the blank made a line of its own
// above, the words after it a paragraph set in; a second replace left them
// alone on a line in the middle of the column. The paragraph reads back
// whole, and every line of the second replace starts at its column's edge
// with no word over another.
TEST_F(ReopenedBoxReadingTest, ARunOnParagraphSavedAfterAReplaceReadsBackWholeAndReplacesCleanly) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("reopened_run_on.pdf", RunOnColumnsPdf());
  const std::string first = TempPath("reopened_run_on_first.pdf"), second = TempPath("reopened_run_on_second.pdf");
  const std::string xliff = TempPath("reopened_run_on.xlf");
  ASSERT_EQ(Units(in, xliff).size(), 1u);
  const ParsedRun forth = ReplaceAll(in, "canal", "Grand Junction canal", first);
  ASSERT_EQ(forth.results.size(), 3u);
  EXPECT_EQ(ChildText(forth.results[1], "Replaced"), "4") << forth.run.results;
  const std::vector<std::string> units = Units(first, xliff);
  EXPECT_EQ(units.size(), 1u) << ::testing::PrintToString(units);
  if (!units.empty()) {
    EXPECT_NE(units[0].find("The Grand Junction canal was cut by hand"), std::string::npos) << units[0];
  }
  const ParsedRun p = ReplaceAll(first, "canal", "WORD-AGAIN-LONGER", second);
  ASSERT_EQ(p.results.size(), 3u);
  EXPECT_EQ(ChildText(p.results[1], "Replaced"), "4") << p.run.results;
  for (const std::string& s : Statuses(p.results[1])) EXPECT_EQ(s.find("broken"), std::string::npos) << s;
  std::vector<Box> words;
  int longer = 0;
  for (const LayoutLine& l : PdfToTextLines(second, 1)) {
    ASSERT_FALSE(l.words.empty());
    const double left = l.words.front().xMin;
    EXPECT_TRUE(std::fabs(left - kColumnLeft[0]) < 1 || std::fabs(left - kColumnLeft[1]) < 1) << JoinWords(l);
    for (const Box& w : l.words) {
      if (w.text == "WORD-AGAIN-LONGER") ++longer;
      words.push_back(w);
    }
  }
  EXPECT_EQ(longer, 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const Box &a = words[i], &b = words[j];
      const double across = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double down = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      EXPECT_FALSE(across > 1 && down > 2) << a.text << " over " << b.text;
    }
  }
  for (const std::string& f : {in, first, second, xliff}) std::remove(f.c_str());
}

}  // namespace
}  // namespace reopened_box_reading
}  // namespace kyv::Qestra::test
