// A ragged paragraph set narrower than the box it shares with wider ones (a
// block quote, a right indent) is read as one paragraph wrapped at its own
// widest line: its line ends are no forced breaks, a phrase across them is
// found, and a longer text wraps inside its indent. Lines its author ended
// (an address, verse) keep their breaks, and such a paragraph alone in its
// box reads as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {
namespace ragged_indent {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ServerTest;
using test::TextBoxOids;
using test::WordBox;
using test::WriteTemp;

constexpr double kLeft = 72, kRight = 540, kIndentRight = 372;  // the box, and the quote's limit
constexpr double kSize = 11, kLeading = 13;

const char* const kProse =
    "The society kept its plots in good order through the year, and the members shared tools, seeds and water as "
    "agreed at the spring meeting. The new greenhouse was finished in June and the tomato plants grew well in it, "
    "while the runner beans climbed the old fence by the gate.";

// `text` wrapped greedily at `right` in Helvetica.
std::vector<std::string> Wrapped(const std::string& text, double right) {
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string joined = lines.back().empty() ? word : lines.back() + " " + word;
    if (!lines.back().empty() && kLeft + HelveticaWidth(joined, kSize) > right) {
      lines.push_back(word);
    } else {
      lines.back() = joined;
    }
    at = end + 1;
  }
  return lines;
}

// Blocks of lines one under the other at the leading, a little more
// between blocks (paragraphs of one box), each set from the left, or
// centred ('C') or flush right ('R') in the box by `aligns`.
std::string BlocksPdf(const std::vector<std::vector<std::string>>& blocks, const std::string& aligns = "") {
  std::string content;
  double y = 720;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const char align = b < aligns.size() ? aligns[b] : 'L';
    for (const std::string& l : blocks[b]) {
      const double w = HelveticaWidth(l, kSize);
      const double x = align == 'C' ? kLeft + (kRight - kLeft - w) / 2 : align == 'R' ? kRight - w : kLeft;
      char at[64];
      std::snprintf(at, sizeof at, "%.2f %g", x, y);
      content += "BT /F1 11 Tf " + std::string(at) + " Td (" + l + ") Tj ET\n";
      y -= kLeading;
    }
    y -= 8;
  }
  return OnePagePdf(content, HelveticaFont());
}

// The words of each line (by their tops) in order.
std::vector<std::vector<WordBox>> Lines(const std::vector<WordBox>& words) {
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : words) {
    if (lines.empty() || std::fabs(lines.back().front().yMin - w.yMin) > 2) lines.emplace_back();
    lines.back().push_back(w);
  }
  return lines;
}

size_t Count(const std::string& s, char c) { return size_t(std::count(s.begin(), s.end(), c)); }

class RaggedIndentTest : public ServerTest {
 protected:
  // The text of every text box of the page, one after the other.
  std::string PageText(const std::string& in) {
    const auto listed = RunParsed(Commands(EditPageCommand(), in));
    std::string copies;
    for (const std::string& oid : TextBoxOids(listed.results.empty() ? nullptr : listed.results.back())) {
      copies += "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"-1\"/>";
    }
    const auto copied = RunParsed(Commands(EditPageCommand() + copies, in));
    std::string text;
    for (size_t k = 1; k < copied.results.size(); ++k) text += ChildText(copied.results[k], "Text");
    return text;
  }
};

// Set between two paragraphs that fill the box, the quote reads as wrapped
// text: no forced break at its line ends, a phrase across one is found
// with the others, and the text it grows by wraps inside its limit.
TEST_F(RaggedIndentTest, AnIndentedRaggedParagraphWrapsAtItsOwnLimit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::vector<std::string> full = Wrapped(kProse, kRight), quote = Wrapped(kProse, kIndentRight);
  ASSERT_GE(quote.size(), 4u);
  ASSERT_EQ(quote[2].substr(quote[2].rfind(' ') + 1), "June");  // "June / and the tomato" runs across its third end
  const std::string in = WriteTemp("ragged_indent_mid.pdf", BlocksPdf({full, quote, full}));
  const std::string text = PageText(in);
  EXPECT_EQ(Count(text, '\r'), 0u) << text;
  EXPECT_EQ(Count(text, '\n'), 3u) << text;

  const std::string out = test::TempPath("ragged_indent_mid_out.pdf");
  const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  const auto across = RunParsed(Commands(
      EditPageCommand() +
          "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>June "
          "and the tomato</Text></From><To><Text>June and all the tomato</Text></To></Replace></Command>",
      in));
  ASSERT_EQ(across.results.size(), 3u) << across.run.results;
  EXPECT_EQ(ChildText(across.results[2], "Found"), "3") << across.run.results;

  const auto longer = RunParsed(Commands(
      EditPageCommand() +
          "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>The new greenhouse was"
          "</Text></From><To><Text>The big new glass greenhouse of the whole society was</Text></To></Replace>"
          "</Command>" + save,
      in));
  ASSERT_EQ(longer.run.status, 0) << longer.run.results;
  EXPECT_EQ(ChildText(longer.results[2], "Found"), "3") << longer.run.results;
  // The quote's lines: those between the two full paragraphs' last lines,
  // which end well short of the box.
  const std::vector<std::vector<WordBox>> lines = Lines(test::PdfWordBoxes(out));
  std::vector<size_t> ends_short;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].back().xMax < kRight - 100) ends_short.push_back(k);
  }
  ASSERT_GE(ends_short.size(), 2u);
  const size_t from = ends_short.front() + 1, to = ends_short.back();  // the quote and the next paragraph
  size_t quote_lines = 0;
  bool grown = false;
  for (size_t k = from; k < lines.size() && k <= to; ++k) {
    if (lines[k].back().xMax > kIndentRight + 1) break;  // the last paragraph's first line
    ++quote_lines;
    for (const WordBox& w : lines[k]) grown = grown || w.text == "glass";
    // No stub line: each line but the quote's last takes a fair share.
    if (lines[k].back().xMax < kIndentRight - 120) {
      EXPECT_EQ(lines[k].back().text, "gate.") << "line " << k << " is a stub";
    }
  }
  EXPECT_TRUE(grown);
  EXPECT_GE(quote_lines, quote.size());
  EXPECT_LE(quote_lines, quote.size() + 1);
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// The quote's unit translated longer keeps to the quote's limit: its text
// is set anew inside its right indent, not at the box's width beside it.
TEST_F(RaggedIndentTest, AnImportedQuoteKeepsItsLimit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::vector<std::string> full = Wrapped(kProse, kRight), quote = Wrapped(kProse, kIndentRight);
  const std::string in = WriteTemp("ragged_indent_import.pdf", BlocksPdf({full, quote, full}));
  const std::string xliff = test::TempPath("ragged_indent_import.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = test::ReadAll(xliff);
  EXPECT_EQ(x.find("&#13;"), std::string::npos) << x;
  // The second unit (the quote) only, with words added.
  const std::vector<std::string> sources = test::XliffSources(x);
  ASSERT_EQ(sources.size(), 3u) << x;
  size_t target = x.find("<target/>");
  ASSERT_NE(target, std::string::npos) << x;
  target = x.find("<target/>", target + 1);
  ASSERT_NE(target, std::string::npos) << x;
  std::string longer = sources[1];
  const size_t at = longer.find("new greenhouse");
  ASSERT_NE(at, std::string::npos) << longer;
  longer.replace(at, 14, "big new glass greenhouse of the whole society");
  x.replace(target, 9, "<target>" + longer + "</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const std::string out = test::TempPath("ragged_indent_import_out.pdf");
  const auto run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                    "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::vector<WordBox>> lines = Lines(test::PdfWordBoxes(out));
  ASSERT_GT(lines.size(), full.size() + quote.size());
  size_t quote_lines = 0;
  bool grown = false;
  for (size_t k = full.size(); k < lines.size() && lines[k].back().xMax < kIndentRight + 1; ++k) {
    ++quote_lines;
    for (const WordBox& w : lines[k]) grown = grown || w.text == "glass";
  }
  EXPECT_TRUE(grown) << run.results;
  EXPECT_GE(quote_lines, quote.size() + 1) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// Lines their author ended keep their breaks between the same paragraphs:
// an address of four short lines, verse whose lines open in capitals, and
// lines of prose centred or set flush right.
// The quote alone in its box reads as one paragraph, as it did.
TEST_F(RaggedIndentTest, AuthorsBreaksStayAndAQuoteAloneReadsAsBefore) {
  const std::vector<std::string> full = Wrapped(kProse, kRight);
  const std::vector<std::string> set_apart = {"the members shared tools, seeds and water as agreed",
                                               "at the spring meeting of the whole society in May",
                                               "and the new greenhouse was finished in June and the",
                                               "tomato plants grew well in it all summer"};
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> blocks;
    size_t breaks;  // forced breaks within the block
    std::string aligns;
  } cases[] = {
      {"address",
       {full, {"Mrs E. Carter", "7 Orchard Close", "Little Bramley", "Surrey GU5 0AB"}, full},
       3,
       ""},
      {"verse",
       {full,
        {"Rough winds do shake the darling buds of May,", "And summer's lease hath all too short a date;",
         "Sometime too hot the eye of heaven shines,", "And often is his gold complexion dimmed"},
        full},
       1,
       ""},
      {"centred lines", {full, set_apart, full}, 3, "LCL"},
      {"lines flush right", {full, set_apart, full}, 3, "LRL"},
      {"quote alone", {Wrapped(kProse, kIndentRight)}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("ragged_indent_kept.pdf", BlocksPdf(c.blocks, c.aligns));
    const std::string text = PageText(in);
    EXPECT_GE(Count(text, '\r'), c.breaks) << text;
    // Each of the block's lines is read whole.
    for (const std::string& l : c.blocks.size() > 1 ? c.blocks[1] : std::vector<std::string>{}) {
      EXPECT_NE(text.find(l), std::string::npos) << l;
    }
    const size_t ends = Count(text, '\r') + Count(text, '\n');
    size_t lines = 0;
    for (size_t b = 1; b + 1 < c.blocks.size(); ++b) lines += c.blocks[b].size();
    if (c.blocks.size() > 1) {
      EXPECT_EQ(ends, lines + 2) << text;  // each line ends, as the two paragraphs do
    } else {
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
      EXPECT_EQ(Count(text, '\n'), 1u) << text;
    }
    std::remove(in.c_str());
  }
}

}  // namespace ragged_indent
}  // namespace
}  // namespace kyv::Qestra
