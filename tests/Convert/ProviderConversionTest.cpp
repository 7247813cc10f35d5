// Plain text, image folders, ZIP packages and multi-page TIFF files converted
// to PDF by type: the files are checked by qpdf, their text by pdftotext,
// their page sizes by pdfinfo and their colours by pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Image/Image.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "PDF/Layout/FlowWriterTestKit.h"
#include "support/FlowProviderKit.h"

namespace kyv {
namespace PDF {
namespace {

namespace st = SDF::savetest;
using Layout::testing::TempFolder;

using flowkit::Shell;

// The shell's && chain stops at the first name it cannot find, so the status is 0 only when all
// four tools are installed. Tests that read the PDF back through these tools skip when this is
// false.
bool HaveTools() {
  return std::system("command -v qpdf >/dev/null && command -v pdftotext >/dev/null && command -v pdfinfo "
                     ">/dev/null && command -v pdftoppm >/dev/null") == 0;
}

// An empty error means the conversion succeeded. After a failure the other fields keep their
// defaults, with an empty path and 0 pages, so callers assert on the error before they open the
// PDF.
struct Converted {
  std::string error;
  std::string pdf_path;
  Int32 pages = 0;
  std::string report;
};

// Converts `path` by type into a PDF file in `dir`.
Converted Convert(const std::string& path, const WorkerVar& options, const TempFolder& dir) {
  Converted r;
  // Declared outside the try block because the conversion fills it and it is still read, for its
  // page count and its bytes, after the conversion object is gone.
  PDFDoc doc;
  try {
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, path, options);
    // A conversion can fail in two ways, by ending in another status or by throwing. Both end up
    // as text in the same field, so a test need not know which happened.
    if (c->TryConvert() != iDocumentConversion::eDone) {
      r.error = c->GetErrorTextUtf8();
      return r;
    }
    // The report has to be taken here, while the conversion object is still in scope.
    r.report = c->GetWarningTextUtf8(iDocumentConversion::kWholeReport);
  } catch (const Common::Exception& e) {
    r.error = e.GetMessage();
    return r;
  }
  r.pages = doc.GetPageCount();
  // The name is the same for every call, so a second conversion into the same folder overwrites
  // the first PDF. Callers must finish reading one result before they convert again.
  r.pdf_path = dir / "out.pdf";
  st::WriteFile(r.pdf_path, st::SaveToString(*doc.GetSDFDoc(), 0));
  return r;
}

// Splits pdftotext output into its non-empty lines. The tool ends each page with a form feed,
// which then stands before the next page's first line: "a\n\fb\n\f" is read as "a", "\fb" and
// "\f", and comes out as "a" and "b". Blank lines of the source are dropped as well, so expected
// lists leave them out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\f') line.pop_back();
    while (!line.empty() && line.front() == '\f') line.erase(line.begin());
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// "W x H" of every page in points, from pdfinfo.
std::vector<std::string> PageSizes(const std::string& pdf, Int32 pages) {
  std::vector<std::string> out;
  // Given a page range, pdfinfo prints a size line for each page and not just for the first, which
  // lets the result be compared page by page.
  const std::string info = Shell("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + pdf + "'");
  std::istringstream in(info);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" size:");
    // Both conditions are needed: "File size:" has the marker but does not start with "Page", and
    // the "Pages:" count starts with it but has no marker.
    if (line.rfind("Page", 0) != 0 || at == std::string::npos) continue;
    // The marker " size:" is 6 characters long, so reading starts right after its colon. The "x"
    // between the numbers is read into a string of its own and thrown away.
    std::istringstream fields(line.substr(at + 6));
    double w = 0, h = 0;
    std::string x;
    fields >> w >> x >> h;
    char buf[64];
    // With %g whole numbers carry no decimals, so 612 and 792 give "612 x 792", the form the
    // expected values are written in.
    std::snprintf(buf, sizeof buf, "%g x %g", w, h);
    out.emplace_back(buf);
  }
  return out;
}

// The colour at the centre of page `page` as rendered by pdftoppm.
std::vector<int> CentreColour(const std::string& pdf, Int32 page, const TempFolder& dir) {
  const std::string base = dir / ("page" + std::to_string(page));
  // At 36 dpi one pixel covers two points, so a page of 100 x 200 points renders as 50 x 100
  // pixels. With -singlefile the tool adds ".ppm" and no page number, which makes the output name
  // predictable.
  Shell("pdftoppm -r 36 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" +
        base + "'");
  const std::vector<UInt8> ppm = Layout::testing::ReadFile(base + ".ppm");
  // The header fits well within 64 bytes, so the pixels are not copied into the stream. The
  // minimum keeps the range valid for a shorter or empty file.
  std::istringstream head(std::string(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64)));
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0) return {};
  // Reading the maximum value stops at the one whitespace byte that ends a PPM header, and the
  // pixels begin after it. For "P6\n50 100\n255\n" the position is 13 and the data starts at 14.
  const size_t data = static_cast<size_t>(head.tellg()) + 1;
  // Three bytes per pixel, rows from the top. For 50 x 100 pixels the centre is row 50, column 25,
  // so the offset is 14 + (50 * 50 + 25) * 3 = 7589.
  const size_t at = data + (size_t(h / 2) * w + w / 2) * 3;
  // The last of the three bytes must lie inside the file. An empty result matches no colour in
  // Near, so a cut rendering fails the test instead of reading past the end.
  if (at + 2 >= ppm.size()) return {};
  return {ppm[at], ppm[at + 1], ppm[at + 2]};
}

// The size is tested first because CentreColour may return nothing. Each channel may differ by up
// to 39, so an expected 200 accepts 161 to 239, which leaves room for JPEG loss and rendering.
bool Near(const std::vector<int>& c, int r, int g, int b) {
  return c.size() == 3 && std::abs(c[0] - r) < 40 && std::abs(c[1] - g) < 40 && std::abs(c[2] - b) < 40;
}

WorkerVar Options(const char* json = "{}") { return WorkerVar::FromJSON(StringRef(json)); }

TEST(ProviderConversion, PlainTextBecomesOneParagraphPerLine) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, pdftotext, pdfinfo or pdftoppm missing";
  TempFolder dir("text_pdf");
  struct Case {
    const char* label;
    std::string bytes;
    const char* name;
    const char* options;
    std::vector<std::string> lines;
    const char* size;
  } cases[] = {
      {"UTF-8 with CR LF", "First line here\r\nSecond line\r\n\r\nFourth line", "a.txt", "{}",
       {"First line here", "Second line", "Fourth line"}, "612 x 792"},
      {"Windows-1252 accents", "Caf\xE9 cr\xE8me\nna\xEFve", "b.log", R"({"PageWidth":5,"PageHeight":7})",
       {"Caf\xC3\xA9 cr\xC3\xA8me", "na\xC3\xAFve"}, "360 x 504"},
      {"UTF-16 with mark", std::string("\xFF\xFEH\0i\0\n\0t\0w\0o\0", 16), "c.txt", "{}", {"Hi", "two"}, "612 x 792"},
      {"source code", "int main() {\n  return 0;\n}\n", "d.cpp", "{}", {"int main() {", "return 0;", "}"},
       "612 x 792"},
      {"xml goes the text way", "<a>\n<b>text</b>\n</a>\n", "e.xml", "{}", {"<a>", "<b>text</b>", "</a>"},
       "612 x 792"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    st::WriteFile(path, c.bytes);
    const Converted r = Convert(path, Options(c.options), dir);
    ASSERT_EQ(r.error, "") << c.label;
    EXPECT_EQ(st::QpdfCheck(st::ReadFile(r.pdf_path)), 0) << c.label;
    std::vector<std::string> lines = Lines(Shell("pdftotext '" + r.pdf_path + "' -"));
    // Indentation is stripped in place, since the expected lines are written without it: "  return
    // 0;" is compared as "return 0;".
    for (std::string& l : lines) {
      while (!l.empty() && l.front() == ' ') l.erase(l.begin());
    }
    EXPECT_EQ(lines, c.lines) << c.label;
    // Comparing with a list of one size also proves that there is exactly one page. The page
    // options are in inches: 5 x 7 gives 5 * 72 = 360 by 7 * 72 = 504 points.
    EXPECT_EQ(PageSizes(r.pdf_path, r.pages), std::vector<std::string>{c.size}) << c.label;
  }
}

TEST(ProviderConversion, SourceCodeIsSetInAFixedPitchFont) {
  // HaveTools does not look for pdffonts, so it is asked for separately.
  if (!HaveTools() || std::system("command -v pdffonts >/dev/null") != 0) GTEST_SKIP() << "poppler tools missing";
  TempFolder dir("text_fonts");
  const std::string code = "int main() {\n\treturn 0;\n}\n";
  // Both files hold the same bytes, so only the extension or the option can change the font. The
  // capital letters check that the extension is recognised in either case.
  st::WriteFile(dir / "A.CPP", code);
  st::WriteFile(dir / "a.txt", code);
  const Converted source = Convert(dir / "A.CPP", Options(), dir);
  ASSERT_EQ(source.error, "");
  // The fonts are listed before the next conversion, which replaces the PDF at this same path.
  const std::string source_fonts = Shell("pdffonts '" + source.pdf_path + "'");
  const Converted asked = Convert(dir / "a.txt", Options(R"({"UseSourceCodeFormatting":true})"), dir);
  ASSERT_EQ(asked.error, "");
  const std::string asked_fonts = Shell("pdffonts '" + asked.pdf_path + "'");
  const Converted plain = Convert(dir / "a.txt", Options(), dir);
  ASSERT_EQ(plain.error, "");
  const std::string plain_fonts = Shell("pdffonts '" + plain.pdf_path + "'");
  // Whichever installed face stands in, a fixed-pitch one says so in its name.
  auto fixed = [](const std::string& fonts) {
    return fonts.find("Mono") != std::string::npos || fonts.find("Courier") != std::string::npos ||
           fonts.find("Consolas") != std::string::npos;
  };
  EXPECT_TRUE(fixed(source_fonts)) << source_fonts;
  EXPECT_TRUE(fixed(asked_fonts)) << asked_fonts;
  EXPECT_FALSE(fixed(plain_fonts)) << plain_fonts;
}

TEST(ProviderConversion, LongTextFlowsOverPagesAndWrongOptionsWarn) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, pdftotext, pdfinfo or pdftoppm missing";
  TempFolder dir("text_long");
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "Line number " + std::to_string(i) + "\n";
  st::WriteFile(dir / "long.txt", text);
  // A wrong option type takes the default and is reported; the run goes on.
  const Converted r = Convert(dir / "long.txt", Options(R"({"FontSize":"huge"})"), dir);
  ASSERT_EQ(r.error, "");
  // Even without margins, 792 points hold only 66 lines of 12 points, so 200 lines cannot fit on
  // two pages.
  EXPECT_GE(r.pages, 3);
  // The report is JSON, so the quotes inside a message are preceded by backslashes, and the text
  // searched for carries them too.
  EXPECT_NE(r.report.find("Option \\\"FontSize\\\" is not a number; the default 12 is used"), std::string::npos)
      << r.report;
  const std::vector<std::string> lines = Lines(Shell("pdftotext '" + r.pdf_path + "' -"));
  // An exact count shows that no line is lost or doubled at a page break, and it guards the front
  // and back calls below.
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "Line number 1");
  EXPECT_EQ(lines.back(), "Line number 200");
}

TEST(ProviderConversion, FontSubstitutionsAreReportedOncePerPair) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, pdftotext, pdfinfo or pdftoppm missing";
  TempFolder dir("text_substitution");
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "Line " + std::to_string(i) + "\n";
  st::WriteFile(dir / "t.txt", text);
  auto count = [](const std::string& report, const std::string& what) {
    size_t n = 0;
    for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++n;
    return n;
  };
  // A family nothing provides: one warning for the pair over every page.
  const Converted missing = Convert(dir / "t.txt", Options(R"({"FontFace":"No Such Family Anywhere"})"), dir);
  ASSERT_EQ(missing.error, "");
  // With a single page the count below would prove little; from two pages on, a warning repeated
  // per page would be counted at least twice.
  EXPECT_GE(missing.pages, 2);
  EXPECT_EQ(count(missing.report, "in place of unavailable font \\\"No Such Family Anywhere\\\""), 1u)
      << missing.report;
  // Which face stands in depends on the fonts installed, so only the start of the message is
  // checked.
  EXPECT_NE(missing.report.find("Substituted \\\""), std::string::npos) << missing.report;
  // An installed family is no substitution.
  const Converted present = Convert(dir / "t.txt", Options(R"({"FontFace":"DejaVu Sans"})"), dir);
  ASSERT_EQ(present.error, "");
  EXPECT_EQ(count(present.report, "Substituted"), 0u) << present.report;
}

TEST(ProviderConversion, TextThatIsNoTextFails) {
  TempFolder dir("text_bad");
  st::WriteFile(dir / "empty.txt", "");
  // No bytes: no encoding is found and no table decodes nothing.
  const Converted r = Convert(dir / "empty.txt", Options(), dir);
  EXPECT_NE(r.error.find("Unrecognized text encoding"), std::string::npos) << r.error;
}

TEST(ProviderConversion, ImageFoldersPackagesAndTiffPagesGiveOnePagePerImage) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, pdftotext, pdfinfo or pdftoppm missing";
  TempFolder dir("images_pdf");
  // The input has a folder of its own, so the PDF and the rendered pages written to the other one
  // never become part of what is converted.
  TempFolder folder("images_pdf_in");
  namespace kit = Layout::testing;
  // Written out of name order on purpose: the expected pages follow the names, red, green, blue.
  kit::WriteFile(folder / "2-green.png", kit::Png(200, 100, 0, 200, 0));
  kit::WriteFile(folder / "1-red.png", kit::Png(100, 200, 220, 0, 0));
  kit::WriteFile(folder / "3-blue.jpg", kit::Jpeg(150, 150));
  // Not an image, so it must give no page: four files, three expected sizes.
  kit::WriteFile(folder / "readme.txt", {'x'});
  // The entries are stored as b, a, but the red a.png is expected first. The entry whose path
  // leads out of the package gives no page, so two are expected.
  kit::WriteFile(dir / "pack.zip", kit::StoredZip({{"b.png", kit::Png(60, 60, 0, 0, 220)},
                                                   {"a.png", kit::Png(60, 30, 220, 0, 0)},
                                                   {"../outside.png", kit::Png(10, 10)}}));
  // Each page is given as width, height and colour. Fitted into 300 x 300 with the padding
  // removed, 90 x 30 grows to 300 x 100, 30 x 90 to 100 x 300 and 60 x 60 to 300 x 300.
  kit::WriteTiff(dir / "three.tif", {{90, 30, 220, 0, 0}, {30, 90, 0, 200, 0}, {60, 60, 0, 0, 220}});
  struct Case {
    const char* label;
    std::string path;
    const char* options;
    std::vector<std::string> sizes;
    std::vector<std::vector<int>> colours;
  } cases[] = {
      {"folder", folder.Path(), R"({"DPI":72})", {"100 x 200", "200 x 100", "150 x 150"},
       {{220, 0, 0}, {0, 200, 0}, {30, 30, 200}}},
      {"zip, fitted to the default page", dir / "pack.zip", "{}", {"612 x 792", "612 x 792"},
       {{220, 0, 0}, {0, 0, 220}}},
      {"3-page TIFF, padding removed", dir / "three.tif", R"({"DefaultPageSize":[300,300],"RemovePadding":true})",
       {"300 x 100", "100 x 300", "300 x 300"},
       {{220, 0, 0}, {0, 200, 0}, {0, 0, 220}}},
  };
  for (const Case& c : cases) {
    const Converted r = Convert(c.path, Options(c.options), dir);
    ASSERT_EQ(r.error, "") << c.label;
    EXPECT_EQ(st::QpdfCheck(st::ReadFile(r.pdf_path)), 0) << c.label;
    EXPECT_EQ(PageSizes(r.pdf_path, r.pages), c.sizes) << c.label;
    for (size_t i = 0; i < c.colours.size(); ++i) {
      // Pages are numbered from 1 for pdftoppm, the expected colours from 0.
      const std::vector<int> got = CentreColour(r.pdf_path, static_cast<Int32>(i + 1), dir);
      EXPECT_TRUE(Near(got, c.colours[i][0], c.colours[i][1], c.colours[i][2]))
          << c.label << " page " << i + 1 << ": " << (got.size() == 3 ? std::to_string(got[0]) + "," +
                                                                            std::to_string(got[1]) + "," +
                                                                            std::to_string(got[2])
                                                                      : std::string("none"));
    }
  }
}

TEST(ProviderConversion, ImageDataInMemoryIsTypedByItsContent) {
  TempFolder dir("images_memory");
  namespace kit = Layout::testing;
  kit::WriteTiff(dir / "t.tif", {{20, 10, 220, 0, 0}, {10, 20, 0, 200, 0}, {15, 15, 0, 0, 220}});
  const std::vector<UInt8> tiff = kit::ReadFile(dir / "t.tif");
  const std::vector<UInt8> zip = kit::StoredZip({{"p.png", kit::Png(30, 10)}});
  struct Case {
    const char* label;
    std::vector<UInt8> bytes;
    Int32 pages;
  } cases[] = {{"TIFF stream", tiff, 3}, {"package", zip, 1}, {"one image", kit::Png(5, 5), 1}};
  for (const Case& c : cases) {
    PDFDoc doc;
    // No file name is passed, so the kind can come only from the bytes.
    RefPtr<iDocumentConversion> conv =
        UniversalConversion::CreateFromFilterWithDoc(doc, Img::MemoryFilterOf(c.bytes), Options(R"({"DPI":72})"));
    EXPECT_STREQ(conv->GetKindName(), "Image") << c.label;
    ASSERT_EQ(conv->TryConvert(), iDocumentConversion::eDone) << c.label << ": " << conv->GetErrorTextUtf8();
    EXPECT_EQ(doc.GetPageCount(), c.pages) << c.label;
  }
}

TEST(ProviderConversion, AnImageThatCannotBeReadFailsWithAMessage) {
  TempFolder dir("images_bad");
  // The complete eight-byte PNG signature followed by two zero bytes: the data starts like a PNG
  // but holds no image.
  Layout::testing::WriteFile(dir / "broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  const Converted r = Convert(dir / "broken.png", Options(), dir);
  EXPECT_NE(r.error.find("No image of the source could be placed"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
