// A QR code filled from template data is drawn on the page and decodes, at
// every error-correction level, to the text it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/impl/BitmapWritingContentStream.h"
#include "TemplateTestKit.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// The shell exits with 0 only when it finds the program, so a machine without zbarimg skips the
// decoding test instead of failing it.
bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// The page as a grey PGM file; the decoded text, empty when none.
std::string Decode(const BGRABitmap& page) {
  // mkstemp writes the unique name over the six X characters, so this has to be a writable array.
  // The finished name is then used for the stream, the command and the removal.
  char name[] = "/tmp/kyv_qr_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return std::string();
  // The descriptor was only needed to create the file. The stream below opens it again by name.
  close(fd);
  {
    // The stream lives in its own block so that it is flushed and closed before zbarimg reads the
    // file.
    std::ofstream out(name, std::ios::binary);
    out << "P5\n" << page.Width() << " " << page.Height() << "\n255\n";
    for (Int32 y = 0; y < page.Height(); ++y)
      for (Int32 x = 0; x < page.Width(); ++x) out.put(static_cast<char>(page.Pixel(x, y)[1]));
  }
  std::string command = "zbarimg --quiet --raw ";
  command += name;
  command += " 2>/dev/null";
  // Stays empty when popen fails or nothing is decoded, which the caller's comparison then reports
  // as a mismatch. zbarimg ends its output with a newline, so line ends are stripped before the
  // exact comparison.
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    pclose(pipe);
  }
  std::remove(name);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

TEST(TemplateQRCode, FilledCodesDecodeToTheirTextAtEveryLevel) {
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  for (const char* level : {"L", "M", "Q", "H"}) {
    SCOPED_TRACE(level);
    SimpleFlowDocument doc;
    doc.GetCurrentSection()->AddTextParagraph("{{code}}");
    Template::PrepareTemplateDoc(doc, "{{", "}}", false);
    // The level goes into both the text and the error-correction setting, so a code left over from
    // another level would decode to the wrong text.
    std::string json = R"({"code": {"qr_code": "https://example.org/order/4711?level=)";
    json += level;
    json += R"(", "size": 144, "error_correction_level": ")";
    json += level;
    json += R"("}})";
    test::FillJson(doc, json);
    // A refill with the same data draws the same code.
    test::FillJson(doc, json);
    BGRABitmap page;
    BitmapWritingContentStream out(72, &page);
    ConversionRunInfo info;
    SimpleSectionDescription section;
    section.SetPageSize(300, 300);
    section.SetMargins(36, 36, 36, 36);
    ASSERT_TRUE(doc.PaginateAll(section, out, &info));
    ASSERT_GT(page.Width(), 0);
    EXPECT_EQ(Decode(page), std::string("https://example.org/order/4711?level=") + level);

    // Filled again after the page was laid out: the new text shows.
    std::string other = R"({"code": {"qr_code": "second fill )";
    // This fill names no error-correction level, so the default level is covered as well.
    other += level;
    other += R"(", "size": 144}})";
    test::FillJson(doc, other);
    // A new bitmap and stream take the second layout, so no pixel of the first code can reach the
    // decoder.
    BGRABitmap again;
    BitmapWritingContentStream out2(72, &again);
    ASSERT_TRUE(doc.PaginateAll(section, out2, &info));
    EXPECT_EQ(Decode(again), std::string("second fill ") + level);
  }
}

TEST(TemplateQRCode, AHeightOtherThanTheWidthStretchesTheSymbol) {
  struct Extent {
    Int32 width = 0;
    Int32 height = 0;
  };
  // Returns the size in pixels of the box around all dark pixels. A lambda that returns a value
  // cannot use ASSERT macros, hence the EXPECT on the layout.
  auto dark_extent = [](const char* json) {
    SimpleFlowDocument doc;
    doc.GetCurrentSection()->AddTextParagraph("{{code}}");
    Template::PrepareTemplateDoc(doc, "{{", "}}", false);
    test::FillJson(doc, json);
    BGRABitmap page;
    BitmapWritingContentStream out(72, &page);
    ConversionRunInfo info;
    SimpleSectionDescription section;
    section.SetPageSize(300, 300);
    section.SetMargins(36, 36, 36, 36);
    EXPECT_TRUE(doc.PaginateAll(section, out, &info));
    // The bounds start inside out, so the first dark pixel sets all four. On a blank page x1 stays
    // at -1 and the extent remains 0 by 0.
    Int32 x0 = page.Width(), x1 = -1, y0 = page.Height(), y1 = -1;
    for (Int32 y = 0; y < page.Height(); ++y)
      for (Int32 x = 0; x < page.Width(); ++x)
        if (page.Pixel(x, y)[1] < 128) {
          x0 = std::min(x0, x), x1 = std::max(x1, x);
          y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    Extent e;
    if (x1 >= x0) e = {x1 - x0 + 1, y1 - y0 + 1};
    return e;
  };
  const Extent square = dark_extent(R"({"code": {"qr_code": "abc", "size": 116}})");
  const Extent flat = dark_extent(R"({"code": {"qr_code": "abc", "width": 116, "height": 58}})");
  // Version 1 with its quiet zone: 29 modules of 4 pt, 21 of them dark-bounded.
  EXPECT_NEAR(square.width, 84, 2);
  EXPECT_NEAR(square.height, 84, 2);
  // Only the height is halved: 58 / 29 gives 2 pt per module, so 21 modules are 42 high while the
  // width keeps its 84. The tolerance of 2 allows for edge pixels.
  EXPECT_NEAR(flat.width, 84, 2);
  EXPECT_NEAR(flat.height, 42, 2);
}
