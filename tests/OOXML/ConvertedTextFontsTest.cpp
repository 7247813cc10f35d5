// Text of converted documents in the faces and with the characters it asks
// for: each requested family is drawn in the face its substitution warning
// names, in the requested class (serif, sans, monospace, symbol).
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "WordConvertKit.h"
#include "PDF/Korvane.h"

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

}  // namespace
}  // namespace OOXML
}  // namespace kyv
