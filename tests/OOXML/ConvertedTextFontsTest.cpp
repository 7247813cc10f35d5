// Text of converted documents in the faces and with the characters it asks
// for: each requested family is drawn in the face its substitution warning
// names, in the requested class (serif, sans, monospace, symbol); words are
// hyphenated as each document type's program does it.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "PresentationKit.h"
#include "WordConvertKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class ConvertedTextFontsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Korvane::Initialize(nullptr); }
};

// Lower case without spaces, dashes and a subset tag.
std::string Compact(std::string name) {
  const size_t plus = name.find('+');
  if (plus == 6) name.erase(0, 7);
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The font names pdffonts lists for a file.
std::vector<std::string> PdfFontNames(const std::string& path) {
  std::vector<std::string> names;
  std::istringstream lines(RunCommand("pdffonts '" + path + "' 2>/dev/null"));
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

// The face a warning says stands in for `requested`, empty without one.
std::string SubstituteOf(const std::vector<std::string>& warnings, const std::string& requested) {
  const std::string tail = "\" in place of unavailable font \"" + requested + "\"";
  for (const std::string& w : warnings) {
    const size_t at = w.find(tail);
    if (w.rfind("Substituted \"", 0) == 0 && at != std::string::npos) return w.substr(13, at - 13);
  }
  return std::string();
}

enum class FontClass { kSerif, kSans, kMono, kSymbol };

// The class of an installed face, by the words its family carries or, for
// faces whose names say nothing, as the face is known.
FontClass ClassOf(const std::string& family) {
  const std::string c = Compact(family);
  if (c.find("symbol") != std::string::npos || c.find("dingbat") != std::string::npos) return FontClass::kSymbol;
  if (c.find("mono") != std::string::npos || c.find("courier") != std::string::npos) return FontClass::kMono;
  if (c.find("sans") != std::string::npos || c == "carlito" || c.find("gothic") != std::string::npos)
    return FontClass::kSans;
  if (c.find("serif") != std::string::npos || c.find("roman") != std::string::npos || c == "caladea" ||
      c.find("garamond") != std::string::npos || c == "c059" || c == "p052" || c.find("bookman") != std::string::npos)
    return FontClass::kSerif;
  return FontClass::kSans;
}

TEST_F(ConvertedTextFontsTest, EachFamilyIsDrawnInTheFaceItsWarningNamesAndKeepsItsClass) {
  if (!HasTool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const struct {
    const char* family;
    FontClass wanted;
  } cases[] = {
      {"Times", FontClass::kSerif},        {"Times New Roman", FontClass::kSerif}, {"Georgia", FontClass::kSerif},
      {"Cambria", FontClass::kSerif},      {"Garamond", FontClass::kSerif},        {"Courier", FontClass::kMono},
      {"Consolas", FontClass::kMono},      {"Arial", FontClass::kSans},            {"Calibri", FontClass::kSans},
      {"Verdana", FontClass::kSans},       {"Segoe UI", FontClass::kSans},         {"Symbol", FontClass::kSymbol},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string f = c.family;
    WordParts parts;
    parts.body = Para("abc", "", "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>");
    Converted out;
    ConvertBytes(WordPackage(parts), out, "{}", "family");
    ASSERT_TRUE(out.result.ok) << out.result.error;
    const std::vector<std::string> fonts = PdfFontNames(out.pdf_path);
    ASSERT_EQ(fonts.size(), 1u) << "one run, one font";
    std::string named = SubstituteOf(out.result.warnings, f);
    // A family the machine has is drawn in itself.
    if (named.empty()) named = f;
    EXPECT_EQ(Compact(fonts[0]).rfind(Compact(named), 0), 0u) << fonts[0] << " drawn, " << named << " reported";
    EXPECT_EQ(static_cast<int>(ClassOf(named)), static_cast<int>(c.wanted)) << named;
  }
}

// Lines of the PDF's text that end in a letter and a hyphen.
int HyphenatedLineEnds(const std::string& pdf_path) {
  // Laid out as on the page: without -layout, pdftotext joins a hyphenated
  // word again.
  std::istringstream lines(RunCommand("pdftotext -layout -enc UTF-8 '" + pdf_path + "' - 2>/dev/null"));
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() >= 2 && line.back() == '-' && std::isalpha(static_cast<unsigned char>(line[line.size() - 2]))) ++n;
  }
  return n;
}

constexpr char kLongWords[] =
    "Internationalisation representatives characteristically administrative responsibilities "
    "Internationalisation representatives characteristically administrative responsibilities";

// Word hyphenates only a document whose settings turn it on; presentation
// programs never do. The text is the same long words in a narrow column.
TEST_F(ConvertedTextFontsTest, HyphenationFollowsEachDocumentTypesRule) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "autoHyphenation" : "no autoHyphenation");
    WordParts parts;
    parts.body = Para(kLongWords, "<w:jc w:val=\"both\"/>",
                      "<w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/><w:lang w:val=\"en-GB\"/>") +
                 "<w:sectPr><w:pgSz w:w=\"3600\" w:h=\"15840\"/><w:pgMar w:top=\"720\" w:right=\"360\" "
                 "w:bottom=\"720\" w:left=\"360\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>";
    if (on) parts.settings = "<w:autoHyphenation/>";
    Converted out;
    ConvertBytes(WordPackage(parts), out, "{}", "hyphenation");
    ASSERT_TRUE(out.result.ok) << out.result.error;
    const std::string text = RunCommand("pdftotext -layout '" + out.pdf_path + "' - 2>/dev/null");
    if (on)
      EXPECT_GT(HyphenatedLineEnds(out.pdf_path), 0) << text;
    else
      EXPECT_EQ(HyphenatedLineEnds(out.pdf_path), 0) << text;
  }
  deck::Deck d;
  deck::Slide slide;
  slide.tree = deck::Shape(2, "", deck::Xfrm(457200, 457200, 3200400, 5486400), "",
                           deck::Para(kLongWords, "<a:rPr lang=\"en-GB\" sz=\"1800\"/>"),
                           "<a:bodyPr wrap=\"square\"/>");
  d.slides = {slide};
  const std::string bytes = deck::Package(d);
  PDF::PDFDoc doc;
  const OfficeToPDFResult r = ConvertPresentationToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc);
  ASSERT_TRUE(r.ok) << r.error;
  Converted out;
  Save(doc, out, "deck-hyphenation");
  const std::string text = RunCommand("pdftotext -layout '" + out.pdf_path + "' - 2>/dev/null");
  EXPECT_EQ(HyphenatedLineEnds(out.pdf_path), 0) << text;
  // The words are still all there, each whole.
  EXPECT_NE(text.find("responsibilities"), std::string::npos) << text;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
