// Text of converted documents in the faces and with the characters it asks
// for: each requested family is drawn in the face its substitution warning
// names, in the requested class (serif, sans, monospace, symbol); words are
// hyphenated as each document type's program does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "PDF/Render/PDFDraw.h"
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
      {"Wingdings", FontClass::kSymbol},   {"Times Roman", FontClass::kSerif},     {"Book Antiqua", FontClass::kSerif},
      {"Palatino Linotype", FontClass::kSerif}, {"Goudy Old Style", FontClass::kSerif},
      {"Lucida Console", FontClass::kMono}, {"Tahoma", FontClass::kSans},         {"Century Gothic", FontClass::kSans},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string f = c.family;
    WordParts parts;
    // "l" is lambda in Symbol and a round bullet in Wingdings, both in the
    // symbol stand-in.
    const char* text = c.wanted == FontClass::kSymbol ? "l" : "abc";
    parts.body = Para(text, "", "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>");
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

struct BoxedWord {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<BoxedWord> WordBoxes(const std::string& pdf_path) {
  std::vector<BoxedWord> out;
  const std::string html = RunCommand("pdftotext -bbox '" + pdf_path + "' - 2>/dev/null");
  static const std::regex word_re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*)</word>");
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, word_re))
      out.push_back({Unescape(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return out;
}

// Dark pixels inside a box of the page (points, at 72 dpi).
int InkIn(const ::kyv::testing::RenderedPage& page, const BoxedWord& w) {
  int ink = 0;
  for (int y = static_cast<int>(w.y0); y <= static_cast<int>(w.y1); ++y)
    for (int x = static_cast<int>(w.x0); x <= static_cast<int>(w.x1); ++x)
      if (page.Inside(x, y) && page.At(x, y)[0] < 128) ++ink;
  return ink;
}

// Bullets and runs in Wingdings and Symbol, fonts the machine lacks, are
// drawn in the symbol stand-in as the characters their codes stand for:
// each has ink where the text says it is, its Unicode meaning is the
// PDF's text, and none comes out as the Latin letter of its code.
TEST_F(ConvertedTextFontsTest, SymbolFontBulletsAndRunsReachTheirGlyphs) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto bullet = [](const char* font, const char* code, const char* text) {
    return std::string("<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont typeface=\"") + font +
           "\" charset=\"2\"/><a:buChar char=\"" + code + "\"/></a:pPr><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>" +
           text + "</a:t></a:r></a:p>";
  };
  const auto run = [](const char* font, const char* text) {
    return std::string("<a:r><a:rPr lang=\"en-US\" sz=\"2400\"><a:latin typeface=\"") + font + "\"/><a:sym typeface=\"" +
           font + "\"/></a:rPr><a:t>" + text + "</a:t></a:r>";
  };
  deck::Deck d;
  deck::Slide slide;
  slide.tree = deck::Shape(
      2, "", deck::Xfrm(457200, 457200, 8229600, 5486400), "",
      bullet("Wingdings", "\xC2\xA7", "Square") + bullet("Wingdings", "\xC3\x98", "Arrow") +
          bullet("Symbol", "\xC2\xB7", "Dot") +
          "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>Marks </a:t></a:r>" + run("Wingdings", "\xC3\xBC") +
          "<a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t> </a:t></a:r>" + run("Symbol", "a") +
          "<a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t> </a:t></a:r>" + run("Wingdings", "\xEF\x81\xAC") + "</a:p>",
      "<a:bodyPr wrap=\"square\"/>");
  d.slides = {slide};
  const std::string bytes = deck::Package(d);
  PDF::PDFDoc doc;
  const OfficeToPDFResult r = ConvertPresentationToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc);
  ASSERT_TRUE(r.ok) << r.error;
  for (const std::string& w : r.warnings) EXPECT_EQ(w.find("Failed to encode"), std::string::npos) << w;
  Converted out;
  Save(doc, out, "symbols");
  const std::vector<BoxedWord> words = WordBoxes(out.pdf_path);
  PDF::PDFDoc saved(UString(out.pdf_path, TextEncoding::kUTF8));
  PDF::PDFDraw draw(72);
  const ::kyv::testing::RenderedPage page = ::kyv::testing::DrawPage(draw, saved.GetPage(1), PDF::PDFDraw::kRGB);
  const struct {
    const char* what;
    const char* unicode;
  } symbols[] = {
      {"Wingdings bullet A7", "\xE2\x96\xAA"},  // U+25AA
      {"Wingdings bullet D8", "\xE2\x9E\xA2"},  // U+27A2
      {"Symbol bullet B7", "\xE2\x80\xA2"},     // U+2022
      {"Wingdings FC", "\xE2\x9C\x93"},         // U+2713
      {"Symbol a", "\xCE\xB1"},                  // U+03B1
      {"Wingdings F06C", "\xE2\x97\x8F"},       // U+25CF
  };
  std::string all;
  for (const BoxedWord& w : words) all += w.text + " ";
  for (const auto& sym : symbols) {
    SCOPED_TRACE(sym.what);
    const BoxedWord* found = nullptr;
    for (const BoxedWord& w : words)
      if (w.text.find(sym.unicode) != std::string::npos) found = &w;
    ASSERT_NE(found, nullptr) << all;
    EXPECT_GT(InkIn(page, *found), 0) << found->text;
  }
  for (const char* latin : {"\xC2\xA7", "\xC3\x98", "\xC3\xBC", "\xC2\xB7", " a ", " l "})
    EXPECT_EQ((" " + all).find(latin), std::string::npos) << latin << " in " << all;
}

// A character outside the Basic Multilingual Plane is one character to
// shaping and lookup, and comes out of the PDF's text whole.
TEST_F(ConvertedTextFontsTest, ACharacterBeyondTheBasicPlaneSurvivesIntoTheText) {
  if (!HasTool("pdftotext") || !HasTool("fc-list")) GTEST_SKIP() << "pdftotext or fc-list is not installed";
  if (RunCommand("fc-list ':charset=20b9f' family 2>/dev/null").empty()) GTEST_SKIP() << "no font has U+20B9F";
  const std::string kanji = "\xF0\xA0\xAE\x9F";  // U+20B9F
  WordParts parts;
  parts.body = Para("Kanji " + kanji + " end", "",
                    "<w:rFonts w:ascii=\"MS Mincho\" w:hAnsi=\"MS Mincho\" w:eastAsia=\"MS Mincho\"/>");
  Converted out;
  ConvertBytes(WordPackage(parts), out, "{}", "astral");
  ASSERT_TRUE(out.result.ok) << out.result.error;
  for (const std::string& w : out.result.warnings) EXPECT_EQ(w.find("Failed to encode"), std::string::npos) << w;
  const std::string text = RunCommand("pdftotext -enc UTF-8 '" + out.pdf_path + "' - 2>/dev/null");
  EXPECT_NE(text.find(kanji), std::string::npos) << text;
  EXPECT_NE(text.find("end"), std::string::npos) << text;
}

// Between CJK text in a face that has it, the character's glyph is drawn
// where the text puts it, and the text around it keeps its own glyphs.
TEST_F(ConvertedTextFontsTest, ACharacterBeyondTheBasicPlaneIsDrawnInACJKFace) {
  if (!HasTool("pdftotext") || !HasTool("fc-list")) GTEST_SKIP() << "pdftotext or fc-list is not installed";
  const std::string families = RunCommand("fc-list ':charset=20b9f' family 2>/dev/null");
  if (families.empty()) GTEST_SKIP() << "no installed font has U+20B9F";
  // The first family fontconfig lists for the character, as a document
  // would name it.
  std::string family = families.substr(0, families.find_first_of(",\n"));
  const std::string kanji = "\xF0\xA0\xAE\x9F";  // U+20B9F
  const std::string kan = "\xE6\xBC\xA2";         // U+6F22
  WordParts parts;
  parts.body = Para(kan + kanji + kan + " end", "",
                    "<w:rFonts w:ascii=\"" + family + "\" w:hAnsi=\"" + family + "\" w:eastAsia=\"" + family +
                        "\"/><w:sz w:val=\"56\"/>");
  Converted out;
  ConvertBytes(WordPackage(parts), out, "{}", "astral-drawn");
  ASSERT_TRUE(out.result.ok) << out.result.error;
  SCOPED_TRACE(family);
  for (const std::string& w : out.result.warnings) EXPECT_EQ(w.find("Failed to encode"), std::string::npos) << w;
  const std::string text = RunCommand("pdftotext -enc UTF-8 '" + out.pdf_path + "' - 2>/dev/null");
  EXPECT_NE(text.find(kan + kanji + kan), std::string::npos) << text;

  // The three full-width glyphs' box, over however many words the reader
  // makes of them: its middle fifth is the character's, its first fifth
  // the first glyph's.
  BoxedWord cjk{"", 1e9, 1e9, -1e9, -1e9};
  for (const BoxedWord& w : WordBoxes(out.pdf_path)) {
    if (w.text.find(kan) == std::string::npos && w.text.find(kanji) == std::string::npos) continue;
    cjk = {"", std::min(cjk.x0, w.x0), std::min(cjk.y0, w.y0), std::max(cjk.x1, w.x1), std::max(cjk.y1, w.y1)};
  }
  ASSERT_LT(cjk.x0, cjk.x1) << text;
  const double width = cjk.x1 - cjk.x0;
  const BoxedWord middle{"", cjk.x0 + width * 0.4, cjk.y0, cjk.x0 + width * 0.6, cjk.y1};
  const BoxedWord first{"", cjk.x0, cjk.y0, cjk.x0 + width * 0.2, cjk.y1};
  PDF::PDFDoc saved(UString(out.pdf_path, TextEncoding::kUTF8));
  PDF::PDFDraw draw(72);
  const ::kyv::testing::RenderedPage page = ::kyv::testing::DrawPage(draw, saved.GetPage(1), PDF::PDFDraw::kRGB);
  EXPECT_GT(InkIn(page, middle), 10);
  EXPECT_GT(InkIn(page, first), 10);

  if (!HasTool("pdftoppm")) return;
  // The same place in a second renderer's gray image (binary PGM).
  const std::string pgm = RunCommand("pdftoppm -r 72 -gray -f 1 -l 1 '" + out.pdf_path + "' 2>/dev/null");
  std::istringstream head(pgm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  const size_t at = static_cast<size_t>(head.tellg()) + 1;
  ASSERT_EQ(magic, "P5");
  ASSERT_GE(pgm.size(), at + static_cast<size_t>(w) * h);
  int ink = 0;
  for (int y = static_cast<int>(middle.y0); y <= static_cast<int>(middle.y1) && y < h; ++y)
    for (int x = static_cast<int>(middle.x0); x <= static_cast<int>(middle.x1) && x < w; ++x)
      if (static_cast<unsigned char>(pgm[at + static_cast<size_t>(y) * w + x]) < 128) ++ink;
  EXPECT_GT(ink, 10);
}

// A character above U+FFFF that no installed face has is reported once,
// with its code, the font and the page, and the text around it stays.
TEST_F(ConvertedTextFontsTest, ACharacterBeyondTheBasicPlaneThatNoFaceHasIsReported) {
  if (!HasTool("pdftotext") || !HasTool("fc-list")) GTEST_SKIP() << "pdftotext or fc-list is not installed";
  const std::string families = RunCommand("fc-list ':charset=20b9f' family 2>/dev/null");
  if (families.empty()) GTEST_SKIP() << "no installed font has CJK characters beyond the basic plane";
  if (!RunCommand("fc-list ':charset=3134a' family 2>/dev/null").empty()) GTEST_SKIP() << "a font has U+3134A";
  const std::string family = families.substr(0, families.find_first_of(",\n"));
  const std::string kan = "\xE6\xBC\xA2";  // U+6F22
  WordParts parts;
  parts.body = Para(kan + "\xF0\xB1\x8D\x8A" + kan + kan + " end", "",  // U+3134A
                    "<w:rFonts w:ascii=\"" + family + "\" w:hAnsi=\"" + family + "\" w:eastAsia=\"" + family + "\"/>");
  Converted out;
  ConvertBytes(WordPackage(parts), out, "{}", "astral-missing");
  ASSERT_TRUE(out.result.ok) << out.result.error;
  int reported = 0;
  for (const std::string& w : out.result.warnings) {
    if (w.find("Failed to encode") == std::string::npos) continue;
    ++reported;
    EXPECT_NE(w.find("U+3134A"), std::string::npos) << w;
    EXPECT_NE(w.find("on page 1"), std::string::npos) << w;
    EXPECT_EQ(w.find("\"(none)\""), std::string::npos) << w;
  }
  EXPECT_EQ(reported, 1);
  const std::string text = RunCommand("pdftotext -enc UTF-8 '" + out.pdf_path + "' - 2>/dev/null");
  EXPECT_NE(text.find(kan + kan), std::string::npos) << text;
  EXPECT_NE(text.find("end"), std::string::npos) << text;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
