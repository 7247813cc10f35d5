// rastavo's page loop end to end: file names, pixel sizes, formats and their
// fields read back with the codec libraries, messages and statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/RenderPdfKit.h"
#include "support/ImageReadback.h"

namespace {

using cli::MakePdf;
using cli::PdfPage;
using cli::Result;
using cli::TempFolder;

// Three pages: a portrait letter page, the same turned by Rotate 90, and a
// small landscape box.
std::string ThreePages() {
  PdfPage a;
  a.content = "1 0 0 rg 100 100 200 200 re f";
  PdfPage b;
  // This fills the lower left quarter of the 612 x 792 box, so the blue stays off-centre and moves
  // when the page is turned.
  b.content = "0 0 1 rg 0 0 306 396 re f";
  // Rotate changes how the page is shown and not its box: 612 x 792 comes out 792 wide and 612
  // high.
  b.rotate = 90;
  PdfPage c;
  c.media_box = "0 0 200 100";
  // Grey 0.5 is 127.5 of 255, which is why the checks expect 128 with a tolerance of 2. The fill
  // covers x 0 to 100 of 200, so the top left pixel is grey and the last column is bare paper;
  // many checks below read just these two places.
  c.content = "0.5 g 0 0 100 100 re f";
  return MakePdf({a, b, c});
}

// Returns bare names as a set, so the order in which the directory is walked does not matter. The
// error code overload gives an empty walk when the folder does not exist, so a run that never made
// its output folder counts as one that wrote no files.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// GoogleTest builds a new fixture object for each TEST_F, so no output passes from one test to the
// next. Runs inside one test do share the folder, and tests that compare exact file sets between
// runs must clear "out" themselves.
class RenderCli : public ::testing::Test {
protected:
  void SetUp() override { folder.Write("doc.pdf", ThreePages()); }
  // Takes the arguments by value and adds doc.pdf at the end, so the caller's list is left alone.
  // A test that already names doc.pdf therefore passes it twice.
  Result Run(std::vector<std::string> args) {
    args.push_back("doc.pdf");
    return cli::RunRastavoIn(folder.Path(), args);
  }
  // Only fits runs given "-o out"; the name is the file name alone.
  std::string Out(const std::string& name) const { return folder / ("out/" + name); }

  TempFolder folder;
};

TEST_F(RenderCli, FileNamesFollowPagesDigitsPrefixAndFormat) {
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> files;
  };
  // A single selected page gets no number, although the document has three. Otherwise the number
  // is the page's own and not its place in the list: "1,3" gives _1 and _3. A digit count of 4
  // pads without an underscore and numbers even a single page, while 0 and 10 give the same names
  // as no option. With -m the pages go into one tif, but png still gets a file per page.
  const std::vector<Case> cases = {
      {{}, {"doc_1.png", "doc_2.png", "doc_3.png"}},
      {{"--pages", "2"}, {"doc.png"}},
      {{"--digits", "4", "--pages", "2"}, {"doc0002.png"}},
      {{"--digits", "10", "--pages", "1,3"}, {"doc_1.png", "doc_3.png"}},
      {{"--digits", "0", "--pages", "3"}, {"doc.png"}},
      {{"--prefix", "scan", "--pages", "1,3"}, {"scan_1.png", "scan_3.png"}},
      {{"-f", "png8", "--pages", "1"}, {"doc.png"}},
      {{"-f", "tif8", "--pages", "1"}, {"doc.tif"}},
      {{"-f", "jpeg", "--pages", "1"}, {"doc.jpg"}},
      {{"-f", "bmp", "--pages", "1-2"}, {"doc_1.bmp", "doc_2.bmp"}},
      {{"-f", "raw", "--pages", "3"}, {"doc.raw"}},
      {{"-m", "-f", "tif"}, {"doc.tif"}},
      {{"-m", "-f", "png", "--pages", "1,2"}, {"doc_1.png", "doc_2.png"}},
  };
  for (const Case& c : cases) {
    // The check below compares the whole set of names, so a file left by the case before would
    // fail this one.
    std::filesystem::remove_all(folder / "out");
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = Run(args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(result.status, 0) << joined << result.out;
    EXPECT_EQ(FilesIn(folder / "out"), c.files) << joined;
  }
}

TEST_F(RenderCli, PixelSizesFollowResolutionBoxAndRotation) {
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height;
  };
  // From a dpi the side is points * dpi / 72: 612 * 92 / 72 = 782. With one side given, the other
  // follows the shown proportions and is rounded up: 1000 * 792 / 612 = 1294.1 gives 1295. Clips
  // are cut first and turned after: "0,0,10000,200" leaves 612 x 200, a quarter turn makes it 200
  // x 612, and at 100 pixels wide it is 306 high. Both sides given are taken as they are, even if
  // that stretches the page.
  const std::vector<Case> cases = {
      {{"--pages", "1"}, 782, 1012},  // 92 dpi by default
      {{"--pages", "1", "--dpi", "72"}, 612, 792},
      {{"--pages", "2", "--dpi", "72"}, 792, 612},                       // the page's Rotate
      {{"--pages", "1", "--dpi", "72", "--rotate", "90"}, 792, 612},     // the user's rotation
      {{"--pages", "2", "--dpi", "72", "--rotate", "270"}, 612, 792},    // both
      {{"--pages", "1", "--hres", "1000"}, 1000, 1295},
      {{"--pages", "1", "--vres", "1000"}, 773, 1000},
      // One side given: the other follows the page as it is shown, turned.
      {{"--pages", "1", "--hres", "1000", "--rotate", "90"}, 1000, 773},
      {{"--pages", "1", "--vres", "1000", "--rotate", "270"}, 1295, 1000},
      {{"--pages", "1", "--hres", "1000", "--rotate", "180"}, 1000, 1295},
      {{"--pages", "2", "--hres", "1000", "--rotate", "90"}, 1000, 1295},  // both turns
      {{"--pages", "2", "--vres", "1000"}, 1295, 1000},
      // A clip is cut to the page box.
      {{"--pages", "1", "--dpi", "72", "--clip", "0,0,10000,10000"}, 612, 792},
      {{"--pages", "3", "--dpi", "72", "--clip", "-50,-50,100,50"}, 100, 50},
      {{"--pages", "1", "--hres", "306", "--clip", "0,0,10000,10000"}, 306, 396},
      {{"--pages", "1", "--hres", "100", "--clip", "0,0,10000,200", "--rotate", "90"}, 100, 306},
      {{"--pages", "1", "--hres", "300", "--vres", "300"}, 300, 300},
      {{"--pages", "3", "--dpi", "144"}, 400, 200},
      {{"--pages", "1", "--dpi", "72", "--clip", "0,0,100,50"}, 100, 50},
  };
  for (const Case& c : cases) {
    // The cases share the name doc.png, so without this a failed run could be judged by the image
    // of the case before.
    std::filesystem::remove_all(folder / "out");
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = Run(args);
    readback::Image img = readback::ReadPng(Out("doc.png"));
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // Stops here if nothing could be read, since the sizes below would then mean nothing.
    ASSERT_TRUE(img.ok) << joined << result.out;
    EXPECT_EQ(img.width, c.width) << joined;
    EXPECT_EQ(img.height, c.height) << joined;
  }
}

TEST_F(RenderCli, DpiThousandOnALetterPage) {
  Result result = Run({"-o", "out", "--pages", "1", "--dpi", "1000", "-f", "tif", "--gray"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
  ASSERT_EQ(pages.size(), 1u);
  // 612 * 1000 / 72 = 8500 and 792 * 1000 / 72 = 11000, about 93.5 million pixels; the large size
  // must go through the whole path without being refused or shrunk.
  EXPECT_EQ(pages[0].width, 8500u);
  EXPECT_EQ(pages[0].height, 11000u);
  EXPECT_DOUBLE_EQ(pages[0].x_dpi, 1000);
}

// The blocks run in order and write over each other's files in the same folder, with no clearing
// between them. Where two neighbours share a name, a field that differs, such as the colour type,
// shows that the file was replaced. All use page 3.
TEST_F(RenderCli, FormatsCarryLayoutAndResolution) {
  {
    Run({"-o", "out", "--pages", "3", "--dpi", "96"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(img.bits, 8);
    // PNG stores whole pixels per metre, so 96 dpi cannot come back exactly: 3780 * 0.0254 =
    // 96.012.
    EXPECT_NEAR(img.x_dpi, 96, 0.05);  // 3780 pixels per metre
    const uint8_t* p = img.At(img.width - 1, 0);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 255);
  }
  {
    Run({"-o", "out", "--pages", "3", "--dpi", "96", "--gray"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_GRAY);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "png8"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_PALETTE);
    // An assertion and not an expectation, because the lines below index the last palette entry.
    ASSERT_EQ(img.palette_size, 256);
    // Entries past the quantiser's colours are zero, never stray bytes.
    EXPECT_EQ(img.palette[3 * 255], 0);
    // The palette holds three bytes per entry, so entry 255 starts at byte 765.
    EXPECT_EQ(img.palette[3 * 255 + 1], 0);
  }
  {
    Run({"-o", "out", "--pages", "3", "--transparent_page"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
    // Byte 3 of an RGBA pixel is its alpha; the bare half must stay fully transparent and not be
    // filled with paper white.
    EXPECT_EQ(img.At(img.width - 1, 0)[3], 0);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "jpg", "--dpi", "150", "--quality", "90"});
    readback::Image img = readback::ReadJpeg(Out("doc.jpg"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.channels, 3);
    EXPECT_EQ(img.x_dpi, 150);
    // 200 * 150 / 72 = 416.67, and a size worked out from a dpi drops the fraction, unlike the
    // side derived from --hres or --vres.
    EXPECT_EQ(img.width, 416u);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "tif", "--dpi", "200"});
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
    EXPECT_EQ(pages[0].channels, 3);
    EXPECT_DOUBLE_EQ(pages[0].x_dpi, 200);
    EXPECT_DOUBLE_EQ(pages[0].y_dpi, 200);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "tif", "--cmyk"});
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(pages[0].channels, 4);
    EXPECT_EQ(pages[0].ink_set, INKSET_CMYK);
    // White paper is no ink.
    const uint8_t* p = pages[0].At(pages[0].width - 1, 0);
    // The four bytes are unsigned, so their sum is 0 only if each ink is 0.
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "tif", "--mono"});
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bits, 1);
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(pages[0].pixels[pages[0].row_bytes - 1] & 1, 0);  // white: bit clear
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "png", "--mono", "--dither"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    EXPECT_EQ(img.bits, 1);
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_GRAY);
    // The highest bit of a byte is its leftmost pixel, so this is the top left pixel, which lies
    // in the grey half.
    EXPECT_EQ(img.pixels[0] & 0x80, 0x80);  // white: bit set
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "tif8"});
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_PALETTE);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "raw"});
    // Raw output is pixels only, with no header and no row padding. At the default 92 dpi the page
    // is 255.6 x 127.8, cut to 255 x 127, so RGB takes 97155 bytes.
    EXPECT_EQ(std::filesystem::file_size(Out("doc.raw")), 255u * 127u * 3u);
    Run({"-o", "out", "--pages", "3", "-f", "raw", "--gray"});
    // The gray run writes over the larger RGB file under the same name, so the size also shows
    // that no old bytes remain behind the new ones.
    EXPECT_EQ(std::filesystem::file_size(Out("doc.raw")), 255u * 127u);
  }
  {
    Run({"-o", "out", "--pages", "3", "-f", "bmp"});
    // 54 bytes of headers come before the pixels. BMP rows are padded to a multiple of four bytes:
    // 255 * 3 = 765 becomes 768.
    EXPECT_EQ(std::filesystem::file_size(Out("doc.bmp")), 54u + 768u * 127u);
  }
}

// Page 3 is grey on its left half and bare on its right half.
TEST_F(RenderCli, TransparentPagesKeepTheirAlphaInPaletteFormats) {
  {
    Result result = Run({"-o", "out", "--pages", "3", "-f", "png8", "--transparent_page"});
    ASSERT_EQ(result.status, 0) << result.out;
    readback::Image img = readback::ReadPng(Out("doc.png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_FALSE(img.palette_alpha.empty());  // a tRNS chunk
    // In a palette image a pixel's byte is an index, so its colour and its alpha have to be looked
    // up in two separate tables.
    const uint8_t bare = img.At(img.width - 1, 0)[0];
    const uint8_t grey = img.At(0, 0)[0];
    // Guards the lookup below. The bare index must have an alpha entry of its own, because one
    // without an entry would count as opaque.
    ASSERT_LT(bare, img.palette_alpha.size());
    EXPECT_EQ(img.palette_alpha[bare], 0);
    // PNG lets the alpha table be shorter than the palette, and entries past its end are opaque. A
    // grey index beyond the table is therefore also right, and there is nothing to look up.
    if (grey < img.palette_alpha.size()) {
      EXPECT_EQ(img.palette_alpha[grey], 255);
    }
    EXPECT_NEAR(img.palette[3 * grey], 128, 2);
  }
  {
    // Without --transparent_page the palette has no alpha.
    Run({"-o", "out", "--pages", "3", "-f", "png8"});
    readback::Image img = readback::ReadPng(Out("doc.png"));
    EXPECT_TRUE(img.palette_alpha.empty());
  }
  for (bool gray : {false, true}) {
    // RGBA and gray-alpha TIFF: straight colours, tagged unassociated.
    std::filesystem::remove_all(folder / "out");
    std::vector<std::string> args = {"-o", "out", "-f", "tif", "--transparent_page", "--pages", "3"};
    if (gray) args.push_back("-g");
    Result result = Run(args);
    ASSERT_EQ(result.status, 0) << result.out;
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), 1u);
    const readback::Image& img = pages[0];
    // Gray with alpha makes two channels, RGB with alpha four. The alpha comes last in both, which
    // is why the checks below index channels - 1.
    EXPECT_EQ(img.channels, gray ? 2 : 4);
    EXPECT_EQ(img.extra_samples, EXTRASAMPLE_UNASSALPHA);
    EXPECT_EQ(img.At(img.width - 1, 0)[img.channels - 1], 0);
    EXPECT_NEAR(img.At(0, 0)[0], 128, 2);
    EXPECT_EQ(img.At(0, 0)[img.channels - 1], 255);
  }
  for (bool multipage : {false, true}) {
    SCOPED_TRACE(multipage ? "multi-page" : "single");
    std::filesystem::remove_all(folder / "out");
    // The list ends in --pages on purpose: the next value pushed is its argument, so -m may only
    // be added after that.
    std::vector<std::string> args = {"-o", "out", "-f", "tif8", "--transparent_page", "--pages"};
    args.push_back(multipage ? "1,3" : "3");
    if (multipage) args.push_back("-m");
    Result result = Run(args);
    ASSERT_EQ(result.status, 0) << result.out;
    std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
    ASSERT_EQ(pages.size(), multipage ? 2u : 1u);
    // The last image is page 3 in both rounds, so the same grey and bare places can be checked.
    const readback::Image& img = pages.back();
    EXPECT_EQ(img.color_type, PHOTOMETRIC_PALETTE);
    // The two channels are the palette index and the alpha. Unlike in PNG, the alpha is stored
    // with each pixel and not with the palette entry.
    EXPECT_EQ(img.channels, 2);
    EXPECT_EQ(img.extra_samples, EXTRASAMPLE_UNASSALPHA);
    EXPECT_EQ(img.At(img.width - 1, 0)[1], 0);  // bare: transparent
    const uint8_t* grey = img.At(0, 0);
    EXPECT_EQ(grey[1], 255);
    EXPECT_NEAR(img.palette[3 * grey[0]], 128, 2);
  }
}

TEST_F(RenderCli, SeparationsWriteOneImagePerColorantOrOneTiff) {
  // At 36 dpi a side has half as many pixels as points, so page 3 is 100 wide and x = 99 is its
  // last, bare column.
  Result result = Run({"-o", "out", "--pages", "3", "--separations", "--dpi", "36"});
  EXPECT_EQ(FilesIn(folder / "out"), (std::set<std::string>{"doc_Cyan.png", "doc_Magenta.png",
                                                            "doc_Yellow.png", "doc_Black.png"}))
      << result.out;
  readback::Image black = readback::ReadPng(Out("doc_Black.png"));
  EXPECT_EQ(black.color_type, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(black.width, 100u);
  EXPECT_EQ(black.At(99, 0)[0], 255);  // no ink is white

  std::filesystem::remove_all(folder / "out");
  // The page's own quarter turn and the user's add up to a half turn, on a page that does have
  // ink.
  Run({"-o", "out", "--pages", "2", "--separations", "-f", "tif", "--dpi", "36", "--rotate", "90"});
  std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].channels, 4);
  // The names are separated by NUL bytes, so the length must be given or the string would end
  // after "Cyan". It counts each name with its NUL: 5 + 8 + 7 + 6 = 26.
  EXPECT_EQ(pages[0].ink_names, std::string("Cyan\0Magenta\0Yellow\0Black\0", 26));
  // The resolution actually used, whatever the page's and the user's turns.
  EXPECT_NEAR(pages[0].x_dpi, 36, 0.01);
  EXPECT_NEAR(pages[0].y_dpi, 36, 0.01);
}

TEST_F(RenderCli, MultiPageTiffNumbersThePagesWritten) {
  Result result = Run({"-o", "out", "-m", "-f", "tif", "--dpi", "36"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::vector<readback::Image> pages = readback::ReadTiff(Out("doc.tif"));
  ASSERT_EQ(pages.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(pages[i].has_page_number);
    // Page numbers in the file start at 0, while the total is the plain count.
    EXPECT_EQ(pages[i].page, i);
    EXPECT_EQ(pages[i].page_count, 3);
    EXPECT_DOUBLE_EQ(pages[i].x_dpi, 36);
  }
  // The page is shown 792 points wide, and 792 * 36 / 72 = 396.
  EXPECT_EQ(pages[1].width, 396u);  // the turned page

  // A missing page is reported and not counted.
  std::filesystem::remove_all(folder / "out");
  result = Run({"-o", "out", "-m", "-f", "tif", "--mono", "--pages", "1,3,9", "--dpi", "36"});
  EXPECT_NE(result.out.find("Page number 9 not found."), std::string::npos);
  pages = readback::ReadTiff(Out("doc.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].bits, 1);
  // A one-bit page in a multi-page file has black as 0, the reverse of the single-page --mono TIFF
  // checked in FormatsCarryLayoutAndResolution. Code reading the bits must go by this tag.
  EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_MINISBLACK);
  // Page 3 of the document is the second one written, so it is numbered 1 of 2: the numbers follow
  // the output and not the source.
  EXPECT_EQ(pages[1].page, 1);
  EXPECT_EQ(pages[1].page_count, 2);
  EXPECT_EQ(FilesIn(folder / "out"), std::set<std::string>{"doc.tif"});

  // Pixel kinds of the pages by option.
  struct Case {
    std::vector<std::string> args;
    int photometric, channels, bits;
  };
  // With tif8, --gray replaces the palette by plain gray samples, whereas --cmyk changes nothing
  // and the page keeps its palette.
  const std::vector<Case> cases = {
      {{"-f", "tif8"}, PHOTOMETRIC_PALETTE, 1, 8},
      {{"-f", "tif8", "--gray"}, PHOTOMETRIC_MINISBLACK, 1, 8},
      {{"-f", "tif", "--cmyk"}, PHOTOMETRIC_SEPARATED, 4, 8},
      {{"-f", "tif8", "--cmyk"}, PHOTOMETRIC_PALETTE, 1, 8},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder / "out");
    std::vector<std::string> args = {"-o", "out", "-m", "--dpi", "20", "--pages", "1,3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Run(args);
    pages = readback::ReadTiff(Out("doc.tif"));
    // args[1] is the format name, so a new case must begin with -f and its value for this label to
    // hold.
    ASSERT_EQ(pages.size(), 2u) << c.args[1];
    EXPECT_EQ(pages[1].color_type, c.photometric) << c.args[1];
    EXPECT_EQ(pages[1].channels, c.channels);
    EXPECT_EQ(pages[1].bits, c.bits);
  }
}

TEST_F(RenderCli, MessagesAndStatuses) {
  Result result = Run({"-o", "out", "--pages", "1,12", "--dpi", "10", "--verb", "2"});
  // A page number that does not exist is reported but does not fail the run as long as another
  // page is written.
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Rendering page: 1...\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Page number 12 not found.\n"), std::string::npos);
  // The page must be found missing before it is announced, so no progress line may appear for it.
  EXPECT_EQ(result.out.find("Rendering page: 12"), std::string::npos);

  result = Run({"-o", "quiet", "--pages", "1", "--dpi", "10"});
  EXPECT_EQ(result.out.find("Rendering page:"), std::string::npos);

}

// Counts matches that may overlap, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa". Callers pass whole messages, for which this makes no difference.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A run from which a named document wrote no image, or lost a page, ends
// non-zero with the code of what went wrong, and says what it was.
TEST_F(RenderCli, StatusesAndMessagesNameWhatWentWrong) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages;  // each printed exactly once
    std::set<std::string> files;
  };
  const std::string format = "Error: An illegal value was specified for output image format: ";
  const std::string failed = "Error: A PDF error occurred during conversion of page ";
  // Format names are matched with their case, so "Png" is refused like "gif". The clip from 300 to
  // 400 lies inside the two letter pages but outside the 200 x 100 box of page 3. In "1,12" the
  // one image is still named doc_1, because the list names two pages. A lone missing number is
  // reported by that number, but a range wholly past the end is reported as a list that selects
  // nothing.
  const std::vector<Case> cases = {
      {{"--pages", "1,2", "-f", "gif"}, 6, {format + "gif\n"}, {}},
      {{"--pages", "1", "-f", "Png"}, 6, {format + "Png\n"}, {}},
      {{"--pages", "1", "--dpi", "nan"}, 6, {failed + "1 in doc.pdf: DPI must be larger than 0.\n"}, {}},
      {{"--pages", "1", "--hres", "2000000000"}, 6, {failed + "1 in doc.pdf: Bad image dimensions\n"}, {}},
      // One failed page fails the run; the others are still written.
      {{"--pages", "1-3", "--clip", "300,300,400,400", "--dpi", "10"},
       6,
       {failed + "3 in doc.pdf: The clip rectangle lies outside the page.\n"},
       {"doc_1.png", "doc_2.png"}},
      {{"--pages", "1,12", "--dpi", "10"}, 0, {"Error: Page number 12 not found.\n"}, {"doc_1.png"}},
      {{"--pages", "12"}, 4, {"Error: Page number 12 not found.\n"}, {}},
      {{"--pages", "12-20"}, 4, {"Error: The page list selects no page of: @/doc.pdf\n"}, {}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::filesystem::remove_all(folder / "out");
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = Run(args);
    EXPECT_EQ(result.status, c.status) << result.out;
    // The message is copied because the table is const and the "@" in it has to become the
    // folder's path, which is known only at run time.
    for (std::string message : c.messages) {
      if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, folder.Path());
      EXPECT_EQ(Count(result.out, message), 1u) << message << result.out;
    }
    EXPECT_EQ(FilesIn(folder / "out"), c.files);
  }

  // A verbose run names an unknown format for every document, with no page
  // report; a run at verbosity 1 names it once.
  Result twice = Run({"-o", "out", "--verb", "2", "-f", "gif", "doc.pdf"});
  // Run adds doc.pdf after the one given here, so the command line names two documents and the
  // message is due twice.
  EXPECT_EQ(Count(twice.out, format + "gif\n"), 2u);
  EXPECT_EQ(twice.out.find("Rendering page"), std::string::npos);
  Result once = Run({"-o", "out", "-f", "gif", "doc.pdf"});
  EXPECT_EQ(Count(once.out, format + "gif\n"), 1u);
  EXPECT_EQ(once.status, 6);
}

TEST_F(RenderCli, RegenerationRendersWithoutNotice) {
  Result result = Run({"-o", "out", "--pages", "1", "--dpi", "10", "--regenerate", "doc.pdf"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("not available"), std::string::npos) << result.out;
  EXPECT_EQ(FilesIn(folder / "out"), std::set<std::string>{"doc.png"});
}

TEST_F(RenderCli, AFolderInPlaceOfTheOutputFileEndsTheDocumentWithCodeThree) {
  // A folder under the output's own name blocks the file for root too, so this test needs no skip,
  // unlike the one that takes away write permission.
  std::filesystem::create_directories(folder / "out/doc.png");
  Result result = Run({"-o", "out", "--pages", "1"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(Count(result.out, "Error: Failed to create the output file: " + Out("doc.png") + "\n"), 1u)
      << result.out;
  // The folder in the way must still be there, neither removed nor replaced to make room for the
  // image.
  EXPECT_TRUE(std::filesystem::is_directory(Out("doc.png")));
}

TEST(RenderCliDocuments, ADocumentWhosePagesCannotBeReadSaysSo) {
  TempFolder folder;
  // Cut off right after the header: there is no page tree to count.
  folder.Write("cut.pdf", MakePdf({PdfPage{}}).substr(0, 60));
  Result result = cli::RunRastavoIn(folder.Path(), {"-o", "out", "cut.pdf"});
  EXPECT_EQ(result.status, 4);
  EXPECT_NE(result.out.find("Error: The pages of the document cannot be read: " + (folder / "cut.pdf") + "\n"),
            std::string::npos)
      << result.out;
  // The fault lies in the document, so the message must not put it on the user's page list.
  EXPECT_EQ(result.out.find("'pages' option"), std::string::npos);
  EXPECT_TRUE(FilesIn(folder / "out").empty());
}

// A file cut inside a page's content: the page shows what was read, is
// named as damaged, and the run ends with the status of a failed page.
TEST(RenderCliDocuments, APageCutShortIsDrawnAsReadAndReported) {
  // Six red bands from the top down; the file ends inside the fourth, on
  // page 2, whose content is the last object. Page 1 is whole.
  std::string bands;
  // Band i starts at 180 - 30 * i and is 20 high. On the 200 point page at 72 dpi the bands fill
  // rows 0 to 20, 30 to 50, 60 to 80 and so on, and the rows sampled below are their middles.
  for (int i = 0; i < 6; ++i) bands += "1 0 0 rg 0 " + std::to_string(180 - 30 * i) + " 100 20 re f\n";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents ";
  // Built object by object, because MakePdf puts a page's content before its dictionary: a cut
  // inside the content would then lose the page itself. Here object 6, the content of page 2,
  // comes last, and the objects before it stay complete.
  const std::string whole = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
       page + "4 0 R >>", "<< /Length 18 >>\nstream\n0 0 1 rg 0 0 9 9 re f\nendstream",
       page + "6 0 R >>", "<< /Length " + std::to_string(bands.size()) + " >>\nstream\n" + bands + "\nendstream"});
  const size_t cut = whole.find("1 0 0 rg 0 90");
  // If the text were not found, npos + 5 would wrap round to 4 and leave a file of four bytes.
  ASSERT_NE(cut, std::string::npos);
  TempFolder folder;
  // Keeps "1 0 0" of the fourth band: operands with no operator after them, so that band neither
  // sets a colour nor paints.
  folder.Write("cut.pdf", whole.substr(0, cut + 5));
  // "2" selects the damaged page alone and "-" selects both pages, which also changes the file
  // name from cut.png to cut_2.png.
  for (const char* pages : {"2", "-"}) {
    SCOPED_TRACE(pages);
    std::filesystem::remove_all(folder / "out");
    Result result = cli::RunRastavoIn(folder.Path(), {"-o", "out", "--dpi", "72", "--pages", pages, "cut.pdf"});
    EXPECT_EQ(result.status, 6) << result.out;
    EXPECT_EQ(Count(result.out, "Error: Page 2 in cut.pdf is damaged: its content is cut short; only what "
                                "could be read was drawn.\n"),
              1u)
        << result.out;
    EXPECT_EQ(result.out.find("Page 1 in cut.pdf is damaged"), std::string::npos);
    const std::string name = std::string(pages) == "2" ? "cut.png" : "cut_2.png";
    readback::Image img = readback::ReadPng(folder / ("out/" + name));
    ASSERT_TRUE(img.ok) << result.out;
    // The three bands read are red; where the fourth and later would be
    // stays white.
    for (uint32_t y : {10u, 40u, 70u}) EXPECT_EQ(img.At(50, y)[1], 0) << y;
    // The green channel tells the two apart: 0 in pure red, 255 in white paper.
    for (uint32_t y : {100u, 130u, 160u}) EXPECT_EQ(img.At(50, y)[1], 255) << y;
    if (std::string(pages) == "-") {
      EXPECT_TRUE(readback::ReadPng(folder / "out/cut_1.png").ok);
    }
  }
}

TEST_F(RenderCli, AFailedPageLeavesNoFileAndKeepsAnOlderOne) {
  std::filesystem::create_directories(folder / "out");
  {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // run starts.
    std::ofstream(Out("doc.png")) << "older image";
  }
  // 100000 dpi asks for a buffer far beyond the cap.
  Result result = Run({"-o", "out", "--pages", "1", "--dpi", "100000"});
  // The page would be 850000 x 1100000 pixels, so it fails as a page with status 6 and not as an
  // output file with status 3.
  EXPECT_EQ(result.status, 6);
  EXPECT_NE(result.out.find("A PDF error occurred during conversion of page 1 in doc.pdf: "),
            std::string::npos)
      << result.out;
  // The exact set also rules out a partial or temporary file left beside the old image.
  EXPECT_EQ(FilesIn(folder / "out"), std::set<std::string>{"doc.png"});
  std::ifstream in(Out("doc.png"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "older image");
}

TEST(RenderCliBoxes, DegenerateBoxesFailThePageOnly) {
  TempFolder folder;
  PdfPage flat;
  // A box with no height has no usable proportions, so the height cannot be worked out from
  // --hres. The square second page shows that the run goes on: 100 wide gives 100 high.
  flat.media_box = "0 0 612 0";
  PdfPage good;
  good.media_box = "0 0 72 72";
  folder.Write("odd.pdf", MakePdf({flat, good}));
  Result result = cli::RunRastavoIn(folder.Path(), {"-o", "out", "--hres", "100", "odd.pdf"});
  EXPECT_EQ(result.status, 6);
  EXPECT_NE(result.out.find("A PDF error occurred during conversion of page 1 in odd.pdf"),
            std::string::npos);
  EXPECT_EQ(FilesIn(folder / "out"), std::set<std::string>{"odd_2.png"});
  readback::Image img = readback::ReadPng(folder / "out/odd_2.png");
  EXPECT_EQ(img.width, 100u);
  EXPECT_EQ(img.height, 100u);
}

TEST(RenderCliBoxes, BoxOptionPicksThePageBox) {
  TempFolder folder;
  PdfPage page;
  // The media box keeps its default of 612 x 792. The trim box does not start at the origin, so
  // its size is a difference: 110 - 10 = 100 by 60 - 10 = 50.
  page.extra = "/CropBox [0 0 300 400] /TrimBox [10 10 110 60]";
  folder.Write("boxes.pdf", MakePdf({page}));
  struct Case {
    const char* box;
    uint32_t width, height;
  };
  // The three runs write the same boxes.png, but their sizes all differ, so an image left from the
  // run before cannot pass.
  for (const Case& c : {Case{"media", 612, 792}, Case{"crop", 300, 400}, Case{"trim", 100, 50}}) {
    cli::RunRastavoIn(folder.Path(), {"-o", "out", "--dpi", "72", "--box", c.box, "boxes.pdf"});
    readback::Image img = readback::ReadPng(folder / "out/boxes.png");
    EXPECT_EQ(img.width, c.width) << c.box;
    EXPECT_EQ(img.height, c.height) << c.box;
  }
}

TEST(RenderCliOutput, AnUncreatableFileEndsTheDocumentWithCodeThree) {
  if (geteuid() == 0) GTEST_SKIP() << "a folder without write permission does not stop root";
  TempFolder folder;
  folder.Write("doc.pdf", ThreePages());
  std::filesystem::create_directories(folder / "out");
  // Read and execute still let the folder be listed and entered; only creating a file in it fails.
  std::filesystem::permissions(folder / "out", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
  Result result = cli::RunRastavoIn(folder.Path(), {"-o", "out", "doc.pdf"});
  // Write permission is given back right after the run, before the checks, so the folder can be
  // changed again whatever they find.
  std::filesystem::permissions(folder / "out", std::filesystem::perms::owner_all);
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.out.find("Failed to create the output file: "), std::string::npos);
}

}  // namespace
