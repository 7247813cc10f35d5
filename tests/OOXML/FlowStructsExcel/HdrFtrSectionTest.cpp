#include "OOXML/FlowStructsExcel/HdrFtrSection.h"

#include <gtest/gtest.h>

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// A run as "text|flags": P page, N pages, A sheet, D date, F file, T time,
// B bold, I italic, U underline, G picture; then font, size and colour.
std::string Describe(const HeaderFooterRun& r) {
  std::string s = r.text + "|";
  if (!r.text_run) s += "G";
  if (r.page_number) {
    s += 'P';
    if (r.page_number_offset) s += std::to_string(r.page_number_offset);
  }
  if (r.number_of_pages) s += "N";
  if (r.sheet_name) s += "A";
  if (r.date) s += "D";
  if (r.file_name) s += "F";
  if (r.time) s += "T";
  if (r.bold) s += "B";
  if (r.italic) s += "I";
  if (r.underline) s += "U";
  if (r.text_run) {
    s += '|';
    s += r.font_name;
    s += '|';
    if (r.font_size > 0) s += std::to_string(static_cast<int>(r.font_size));
    s += '|';
    s += r.color;
  }
  return s;
}

std::vector<std::string> Parse(const std::string& text) {
  HdrFtrSection section;
  section.Parse(text);
  std::vector<std::string> out;
  for (const HeaderFooterRun& r : section.Runs()) out.push_back(Describe(r));
  return out;
}

TEST(HdrFtrSection, CodesBecomeRuns) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"Page &P of &N", {"Page |P|||000000", " of |N|||000000"}},
      {"&\"Arial,Bold\"&14Title", {"Title|B|Arial|14|000000"}},
      {"&P+1 and &P-2", {"|P1|||000000", " and |P-2|||000000"}},
      {"&KFF0000Red", {"Red||||FF0000"}},
      {"&A", {"|A|||000000"}},
      {"&G", {"|G"}},
      // A literal ampersand keeps the text around it.
      {"Fish && Chips", {"Fish & Chips||||000000"}},
      // Codes without a meaning here leave the text before them alone.
      {"keep&Xthis", {"keepthis||||000000"}},
      // Style words count one by one.
      {"&\"Arial,Bold Italic\"x", {"x|BI|Arial||000000"}},
      {"&\"Calibri,Italic\"y", {"y|I|Calibri||000000"}},
      // A style code styles what follows it, not the text before it.
      {"a&Bb&B c", {"a||||000000", "b|B|||000000", " c||||000000"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Parse(text), expected) << text;
}

TEST(HdrFtrSection, SectionsSplitAtTheirCodes) {
  using A = std::array<std::string, 3>;
  EXPECT_EQ(SplitHeaderFooterSections("&CTitle"), (A{"", "Title", ""}));
  EXPECT_EQ(SplitHeaderFooterSections("&Lleft&Rright"), (A{"left", "", "right"}));
  EXPECT_EQ(SplitHeaderFooterSections("plain"), (A{"", "plain", ""}));
  EXPECT_EQ(SplitHeaderFooterSections("&LA&&L"), (A{"A&&L", "", ""}));
}

}  // namespace
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
