// Text set larger on part of a paragraph: the engine's saved lines read
// back as the paragraph they were. A line holding larger text stands lower
// by the leading of its largest size, and smaller text after larger on one
// baseline has its box's foot higher by the fonts' descents; read from the
// boxes, the reopened file parted the paragraph after the enlarged line,
// and a size change inside a word broke the word in two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
// The helpers' names are shared with other tests of the same build unit.
namespace mixed_size_read_back {
namespace {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;
using test::FirstTextOid;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

constexpr double kSize = 10, kLeading = 12, kLeft = 72;

const std::vector<std::string>& FirstParagraph() {
  static const std::vector<std::string> lines = {
      "The orchard was planted in three stages over a period of ten",
      "years, beginning with the apple trees along the northern wall.",
      "The pear trees followed in the second stage, and the plums were",
      "added last when the soil had been improved with compost."};
  return lines;
}

// Two paragraphs in Helvetica 10 on a 12-point leading, the second a
// blank line below the first. Justified, the first paragraph's full lines
// (its second ending in a full stop) are spread to one measure.
std::string TwoParagraphsPdf(bool justified) {
  double measure = 0;
  for (const std::string& line : FirstParagraph()) measure = std::max(measure, HelveticaWidth(line, kSize));
  measure += 2;
  std::string content;
  double y = 700;
  const std::vector<std::string>& lines = FirstParagraph();
  for (size_t k = 0; k < lines.size(); ++k, y -= kLeading) {
    double tw = 0;
    if (justified && k + 1 < lines.size()) {
      int spaces = 0;
      for (char c : lines[k]) spaces += c == ' ';
      tw = (measure - HelveticaWidth(lines[k], kSize)) / spaces;
    }
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw " + std::to_string(kLeft) + " " + std::to_string(y) +
               " Td (" + lines[k] + ") Tj ET\n";
  }
  y -= kLeading;
  content += "BT /F1 10 Tf 0 Tw 72 " + std::to_string(y) + " Td (Each stage brought new problems with pests.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

std::string CopyAll(const std::string& oid) {
  return "<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='-1'/>";
}

// The texts of the run's Copy Text answers, in order.
std::vector<std::string> CopiedTexts(ezxml_t root) {
  std::vector<std::string> out;
  for (ezxml_t r : test::Results(root)) {
    const char* name = ezxml_attr(r, "Name");
    if (name && std::string(name) == "Copy Text") out.push_back(ChildText(r, "Text"));
  }
  return out;
}

class MixedSizeReadBackTest : public ServerTest {};

TEST_F(MixedSizeReadBackTest, EnlargedPartOfAParagraphReadsBackAsThatParagraph) {
  const std::string text = FirstParagraph()[0] + " " + FirstParagraph()[1] + " " + FirstParagraph()[2] + " ";
  const auto at = [&](const std::string& piece) { return int(text.find(piece)); };
  const struct {
    const char* what;
    bool justified;
    int pos, count;
    double size;
  } cases[] = {
      // The larger text ends inside "apple": "ple trees" goes on smaller.
      {"twice the size, ending inside a word", false, at("beginning"), 23, 20},
      // Smaller text after four times larger on one baseline: the feet of
      // the boxes stand apart by the descents, not by a rise.
      {"four times the size, the line going on smaller", false, 0, 24, 40},
      // Larger inside "orchard": "chard was planted" goes on over twice
      // as tall as the letters before it on the line.
      {"over twice the size, from inside a word", false, at("orchard") + 2, 40, 24},
      // The line below the enlarged one stands lower by the larger leading
      // only; its box's foot lower by the larger descent as well.
      {"half as large again over a line's end", false, at("apple"), 30, 16},
      {"a third larger on one line", false, at("planted"), 20, 13},
      // The justified paragraph's full line ending in a full stop goes on.
      {"justified, half as large again from the start", true, 0, 60, 16},
      {"justified, twice the size inside a line", true, at("beginning"), 14, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.pos, 0);
    const std::string in = WriteTemp("mixed_size.pdf", TwoParagraphsPdf(c.justified));
    const std::string saved = TempPath("mixed_size_saved.pdf");
    std::remove(saved.c_str());
    const std::string oid = FirstTextOid(Run(Commands(EditPageCommand(), in)).results);
    ASSERT_FALSE(oid.empty());
    const auto edited = RunParsed(Commands(
        EditPageCommand() + CopyAll(oid) + "<Command Name='Set Font Size' OID='" + oid + "' Pos='" +
            std::to_string(c.pos) + "' GlyphCount='" + std::to_string(c.count) + "'><FontSize>" +
            std::to_string(c.size) + "</FontSize></Command>" + CopyAll(oid) + "<Command Name='SavePDF'><File>" +
            saved + "</File></Command>",
        in));
    const std::vector<std::string> before = CopiedTexts(edited.root.get());
    ASSERT_EQ(before.size(), 2u) << edited.run.results;
    // The size changes no text and no paragraph.
    EXPECT_EQ(before[1], before[0]);
    const std::string reopened_oid = FirstTextOid(Run(Commands(EditPageCommand(), saved)).results);
    ASSERT_FALSE(reopened_oid.empty());
    const auto reopened = RunParsed(Commands(EditPageCommand() + CopyAll(reopened_oid), saved));
    const std::vector<std::string> after = CopiedTexts(reopened.root.get());
    ASSERT_EQ(after.size(), 1u) << reopened.run.results;
    EXPECT_EQ(after[0], before[1]);
  }
}

}  // namespace
}  // namespace mixed_size_read_back
}  // namespace kyv::Qestra
