// Image files placed onto engine pages: the fit modes' geometry, the files
// the image import reads, an image replaced in its frame, files that are
// no image, and the stacking-order moves, each saved and rendered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Filters/ImageWriters.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqimageplace.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;
using test::XqdTest;

// A page of 400 x 400 with a red 2 x 2 image at 100..140 x 200..240 and two
// overlapping squares, red then blue.
std::string PagePdf(const std::string& extra_page_entries = "") {
  const std::string content =
      "q 40 0 0 40 100 200 cm /Im1 Do Q\n"
      "1 0 0 rg 250 250 60 60 re f\n"
      "0 0 1 rg 280 280 60 60 re f\n";
  const std::string red = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R " + extra_page_entries +
                      " /Resources << /XObject << /Im1 5 0 R >> >> >>",
                  Stream(content),
                  Stream(red, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8")});
}

// width x height pixels of one colour (0xRRGGBB).
std::vector<UChar> Pixels(UInt32 width, UInt32 height, unsigned rgb) {
  std::vector<UChar> rows(size_t(width) * height * 3);
  for (size_t i = 0; i < rows.size(); i += 3) {
    rows[i] = UChar(rgb >> 16);
    rows[i + 1] = UChar(rgb >> 8);
    rows[i + 2] = UChar(rgb);
  }
  return rows;
}

std::string PngFile(const char* name, UInt32 width, UInt32 height, unsigned rgb) {
  std::vector<UChar> out;
  const std::vector<UChar> rows = Pixels(width, height, rgb);
  Filters::PNG::PNGCompress(out, rows.data(), height, width, width * 3, 2, 8, nullptr, 0, nullptr, 0, -1);
  return WriteTemp(name, std::string(out.begin(), out.end()));
}

std::string JpegFile(const char* name, UInt32 width, UInt32 height, unsigned rgb) {
  std::vector<UChar> out;
  const std::vector<UChar> rows = Pixels(width, height, rgb);
  Filters::JPEG::JPEGCompress(out, rows.data(), height, width, width * 3, 1, 95, 0, false);
  return WriteTemp(name, std::string(out.begin(), out.end()));
}

std::string TiffFile(const char* name, UInt32 width, UInt32 height, unsigned rgb) {
  const std::string path = WriteTemp(name, "");
  const std::vector<UChar> rows = Pixels(width, height, rgb);
  FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return path;
  Filters::TIF::TIFFCompress(f, rows.data(), height, width, width * 3, 2, 8, nullptr, 72, 72);
  std::fclose(f);
  return path;
}

class ImagePlaceTest : public test::XqdPageTest {
public:
  void SetUp() override {
    XqdPageTest::SetUp();
    Open(PagePdf());
  }
  void Open(const std::string& pdf) {
    Close();
    OpenBytes("xqd_image_place.pdf", pdf);
  }
  XQVisual* First(uint8_t type, int skip = 0) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == type && skip-- == 0) return v;
    }
    return nullptr;
  }
  XQImagePlacement Job(const std::string& file) {
    XQImagePlacement job;
    job.doc = doc;
    job.page = 0;
    job.file = file;
    return job;
  }
  testing::RenderedPage Saved(const char* name) {
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0) << yzvErrorMessage();
    if (ToolAvailable("qpdf")) {
      EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0) << out;
    }
    return testing::RenderFirstPage(ReadAll(out));
  }

};

TEST_F(ImagePlaceTest, FitModesPlaceAWideImageInASquareRectangle) {
  // 100 x 50 pixels into 100..300 x 100..300.
  const std::string png = PngFile("wide.png", 100, 50, 0x00C000);
  struct Case {
    uint8_t mode, alignH, alignV;
    XQRect rect;  // top, left, bottom, right
    XQRect want;
  } cases[] = {
      {kXQFitInside, 0, 0, {300, 100, 100, 300}, {250, 100, 150, 300}},    // 2x, centred vertically
      {kXQFitFill, 0, 0, {300, 100, 100, 300}, {300, 0, 100, 400}},        // 4x, 100 over each side
      {kXQFitStretch, 0, 0, {300, 100, 100, 300}, {300, 100, 100, 300}},   // 2 by 4
      {kXQFitNone, 0, 0, {300, 100, 100, 300}, {150, 100, 100, 200}},      // corner on (L, B)
      {kXQFitInside, 0, 'T', {300, 100, 100, 300}, {300, 100, 200, 300}},  // touches the top
      {kXQFitInside, 'R', 0, {200, 0, 100, 300}, {200, 100, 100, 300}},    // wide frame: right edge
      {kXQFitInside, 'L', 0, {200, 0, 100, 300}, {200, 0, 100, 200}},
  };
  for (const Case& c : cases) {
    XQImagePlacement job = Job(png);
    job.fitMode = c.mode;
    job.alignH = c.alignH;
    job.alignV = c.alignV;
    job.rect = c.rect;
    job.rectGiven = 1;
    XQRect redraw{};
    job.redrawOut = &redraw;
    ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
    ASSERT_NE(job.placed, nullptr);
    const XQRect box = job.placed->bbox;
    const std::string label = "mode " + std::to_string(c.mode) + " " + char(c.alignH ? c.alignH : '-') +
                              char(c.alignV ? c.alignV : '-');
    EXPECT_NEAR(box.top, c.want.top, 0.01) << label;
    EXPECT_NEAR(box.left, c.want.left, 0.01) << label;
    EXPECT_NEAR(box.bottom, c.want.bottom, 0.01) << label;
    EXPECT_NEAR(box.right, c.want.right, 0.01) << label;
    EXPECT_NEAR(redraw.top, c.want.top, 0.01) << label;
    EXPECT_EQ(xqPageGetTail(page), job.placed) << label;
  }
  // The path is made absolute and listed once.
  ASSERT_NE(xqDocImagePathSlot(doc), nullptr);
  EXPECT_EQ(xqDocImagePathSlot(doc)->size(), 1u);
}

TEST_F(ImagePlaceTest, WithoutARectangleTheImageIsShrunkIntoThePageAndCentred) {
  const std::string png = PngFile("big.png", 800, 200, 0x00C000);
  XQImagePlacement job = Job(png);
  ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
  const XQRect box = job.placed->bbox;
  EXPECT_NEAR(box.left, 0, 0.01);
  EXPECT_NEAR(box.right, 400, 0.01);
  EXPECT_NEAR(box.bottom, 150, 0.01);
  EXPECT_NEAR(box.top, 250, 0.01);
  // With an area, inside the area.
  XQImagePlacement inside = Job(png);
  const XQRect area{100, 0, 0, 200};
  inside.area = &area;
  ASSERT_EQ(xqPlaceImageFile(&inside), 0);
  EXPECT_NEAR(inside.placed->bbox.right, 200, 0.01);
  EXPECT_NEAR(inside.placed->bbox.bottom, 25, 0.01);
  // Signature placement: made, not linked.
  XQImagePlacement loose = Job(png);
  loose.noInsert = 1;
  XQVisual* tail = xqPageGetTail(page);
  ASSERT_EQ(xqPlaceImageFile(&loose), 0);
  EXPECT_NE(loose.placed, nullptr);
  EXPECT_EQ(xqPageGetTail(page), tail);
}

TEST_F(ImagePlaceTest, PngJpegAndTiffFilesAreDrawnWhereTheyArePlaced) {
  const std::string files[] = {PngFile("g.png", 20, 10, 0x00C000), JpegFile("g.jpg", 20, 10, 0x00C000),
                               TiffFile("g.tif", 20, 10, 0x00C000)};
  float left = 10;
  for (const std::string& file : files) {
    XQImagePlacement job = Job(file);
    job.fitMode = kXQFitStretch;
    job.rect = XQRect{390, left, 350, left + 40};
    job.rectGiven = 1;
    ASSERT_EQ(xqPlaceImageFile(&job), 0) << file << ": " << yzvErrorMessage();
    left += 60;
  }
  const testing::RenderedPage r = Saved("xqd_image_three.pdf");
  ASSERT_GT(r.width, 0) << r.errors;
  const double s = r.width / 400.0;
  for (int i = 0; i < 3; ++i) {
    const int x = int((30 + 60 * i) * s), y = int((400 - 370) * s);
    EXPECT_TRUE(r.Near(x, y, {0, 192, 0}, 12)) << "image " << i;
    EXPECT_TRUE(r.Near(int((55 + 60 * i) * s), y, {255, 255, 255}, 4)) << "gap " << i;
  }
  // The page's own objects are still drawn.
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 220) * s), {255, 0, 0}, 8));
}

TEST_F(ImagePlaceTest, AReplacedImageFitsTheOldFrameAndTheOldOneIsGone) {
  XQVisual* old = First(XQ_VIS_IMAGE);
  ASSERT_NE(old, nullptr);
  const uint32_t oid = xqVisGetOID(page, old);
  XQImagePlacement job = Job(PngFile("blue.png", 100, 50, 0x0000FF));
  job.target = old;
  job.fitMode = kXQFitInside;
  XQRect redraw{};
  job.redrawOut = &redraw;
  ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
  ASSERT_NE(job.placed, nullptr);
  // 40 x 20, centred in 100..140 x 200..240.
  EXPECT_NEAR(job.placed->bbox.left, 100, 0.01);
  EXPECT_NEAR(job.placed->bbox.right, 140, 0.01);
  EXPECT_NEAR(job.placed->bbox.bottom, 210, 0.01);
  EXPECT_NEAR(job.placed->bbox.top, 230, 0.01);
  EXPECT_NEAR(redraw.top, 244, 0.01);
  EXPECT_NEAR(redraw.left, 96, 0.01);
  EXPECT_EQ(First(XQ_VIS_IMAGE), job.placed);
  EXPECT_EQ(xqPageFindVisualByOID(page, oid), nullptr);
  const testing::RenderedPage r = Saved("xqd_image_replaced.pdf");
  ASSERT_GT(r.width, 0) << r.errors;
  const double s = r.width / 400.0;
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 220) * s), {0, 0, 255}, 8));
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 204) * s), {255, 255, 255}, 4));  // the red is gone
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 236) * s), {255, 255, 255}, 4));
}

TEST_F(ImagePlaceTest, KeepingTheOldImageDrawsTheNewOneOverIt) {
  XQImagePlacement job = Job(PngFile("blue2.png", 100, 50, 0x0000FF));
  job.target = First(XQ_VIS_IMAGE);
  job.fitMode = kXQFitInside;
  job.keepOld = 1;
  ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
  EXPECT_EQ(First(XQ_VIS_IMAGE, 1), job.placed);
  const testing::RenderedPage r = Saved("xqd_image_kept.pdf");
  const double s = r.width / 400.0;
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 220) * s), {0, 0, 255}, 8));
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 204) * s), {255, 0, 0}, 8));
}

TEST_F(ImagePlaceTest, OnAPageTurnedByNinetyDegreesTheImageIsTurnedBeforeItIsFitted) {
  Open(PagePdf("/Rotate 90"));
  XQImagePlacement job = Job(PngFile("wide90.png", 100, 50, 0x0000FF));
  job.target = First(XQ_VIS_IMAGE);
  job.fitMode = kXQFitStretch;
  ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
  const auto* image = reinterpret_cast<const XQImageVisual*>(job.placed);
  // Turned a quarter: the pixel rows run up the page.
  EXPECT_NEAR(image->matrix[0], 0, 1e-4);
  EXPECT_NEAR(image->matrix[3], 0, 1e-4);
  EXPECT_NEAR(job.placed->bbox.left, 100, 0.01);
  EXPECT_NEAR(job.placed->bbox.top, 240, 0.01);
}

// 4 x 2 pixels that show which way up they stand: magenta on the left,
// cyan on the right, the top-left pixel yellow.
std::string UprightPng(const char* name) {
  const unsigned colours[8] = {0xFFFF00, 0xFF00FF, 0x00FFFF, 0x00FFFF, 0xFF00FF, 0xFF00FF, 0x00FFFF, 0x00FFFF};
  std::vector<UChar> rows;
  for (unsigned c : colours) {
    rows.push_back(UChar(c >> 16));
    rows.push_back(UChar(c >> 8));
    rows.push_back(UChar(c));
  }
  std::vector<UChar> out;
  Filters::PNG::PNGCompress(out, rows.data(), 2, 4, 12, 2, 8, nullptr, 0, nullptr, 0, -1);
  return WriteTemp(name, std::string(out.begin(), out.end()));
}

// The centre of the pixels near a colour, as the page is shown; (-1, -1)
// when there are none.
std::pair<double, double> CentreOf(const testing::RenderedPage& r, unsigned rgb) {
  double x = 0, y = 0;
  long n = 0;
  for (int j = 0; j < r.height; ++j) {
    for (int i = 0; i < r.width; ++i) {
      if (!r.IsNear(i, j, rgb, 24)) continue;
      x += i;
      y += j;
      ++n;
    }
  }
  return n ? std::make_pair(x / n, y / n) : std::make_pair(-1.0, -1.0);
}

// On a turned page an image, new or put in an old one's place, stands
// upright as the page is shown: unturned it showed sideways or upside
// down, and turned the wrong way a quarter, upside down on a page turned
// by 90 or 270 degrees.
TEST_F(ImagePlaceTest, OnATurnedPageAPlacedImageStandsUprightAsShown) {
  const std::string png = UprightPng("upright.png");
  for (const int degrees : {0, 90, 180, 270}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::to_string(degrees) + (replace ? " replacing" : " new"));
      Open(PagePdf("/Rotate " + std::to_string(degrees)));
      XQImagePlacement job = Job(png);
      job.fitMode = kXQFitStretch;
      if (replace) {
        job.target = First(XQ_VIS_IMAGE);
      } else {
        job.rect = XQRect{200, 20, 40, 180};
        job.rectGiven = 1;
      }
      ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
      const testing::RenderedPage r = Saved("xqd_image_upright.pdf");
      ASSERT_GT(r.width, 0) << r.errors;
      const auto corner = CentreOf(r, 0xFFFF00), left = CentreOf(r, 0xFF00FF), right = CentreOf(r, 0x00FFFF);
      ASSERT_GE(corner.first, 0);
      ASSERT_GE(left.first, 0);
      ASSERT_GE(right.first, 0);
      EXPECT_LT(left.first, right.first);     // magenta left of cyan
      EXPECT_LT(corner.first, right.first);   // yellow on the left
      EXPECT_LT(corner.second, right.second);  // and at the top
    }
  }
}

// A JPEG of 40 x 20 pixels, magenta on the left, cyan on the right, the
// top-left 10 x 6 yellow, that says with an Exif orientation how its
// pixels are seen.
std::string OrientedJpeg(const std::string& name, int orientation) {
  std::vector<UChar> rows;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const unsigned c = x < 10 && y < 6 ? 0xFFFF00 : x < 20 ? 0xFF00FF : 0x00FFFF;
      rows.push_back(UChar(c >> 16));
      rows.push_back(UChar(c >> 8));
      rows.push_back(UChar(c));
    }
  }
  std::vector<UChar> out;
  Filters::JPEG::JPEGCompress(out, rows.data(), 20, 40, 40 * 3, 1, 95, 0, false);
  // Exif: big-endian TIFF header, one entry, tag 274 (a SHORT).
  const std::string tiff = std::string("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) +
                           char(orientation) + std::string("\0\0\0\0\0\0", 6);
  const std::string app1 = std::string("Exif\0\0", 6) + tiff;
  const std::string segment = std::string("\xFF\xE1") + char((app1.size() + 2) >> 8) + char((app1.size() + 2) & 0xFF) + app1;
  const std::string bytes(out.begin(), out.end());
  return WriteTemp(name.c_str(), bytes.substr(0, 2) + segment + bytes.substr(2));
}

// A JPEG shows as its Exif orientation says, as every viewer shows it: a
// photo taken on its side was placed on its side, or mirrored.
TEST_F(ImagePlaceTest, AJpegIsPlacedAsItsExifOrientationShowsIt) {
  const struct {
    int orientation;
    bool tall;            // seen turned a quarter
    bool right, bottom;   // where the yellow corner is seen
  } cases[] = {
      {1, false, false, false}, {2, false, true, false}, {3, false, true, true}, {4, false, false, true},
      {5, true, false, false},  {6, true, true, false},  {7, true, true, true},  {8, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    Open(PagePdf());
    XQImagePlacement job = Job(OrientedJpeg("oriented" + std::to_string(c.orientation) + ".jpg", c.orientation));
    job.fitMode = kXQFitInside;
    job.rect = XQRect{380, 20, 60, 340};
    job.rectGiven = 1;
    ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
    const XQRect box = xqRectNormalised(job.placed->bbox);
    EXPECT_EQ(box.top - box.bottom > box.right - box.left, c.tall);
    const testing::RenderedPage r = Saved("xqd_image_oriented.pdf");
    ASSERT_GT(r.width, 0) << r.errors;
    const auto corner = CentreOf(r, 0xFFFF00);
    ASSERT_GE(corner.first, 0);
    const double mid_x = (box.left + box.right) / 2, mid_y = 400 - (box.top + box.bottom) / 2;
    EXPECT_EQ(corner.first > mid_x, c.right);
    EXPECT_EQ(corner.second > mid_y, c.bottom);
  }
}

// width x height pixels that compress badly, so that a file cut in half
// loses half its rows.
std::vector<UChar> Noise(UInt32 width, UInt32 height) {
  std::vector<UChar> rows(size_t(width) * height * 3);
  UInt32 x = 12345;
  for (UChar& b : rows) {
    x = x * 1103515245u + 12345u;
    b = UChar(x >> 24);
  }
  return rows;
}

// A 24-bit BMP of the pixels, rows bottom up.
std::string BmpBytes(UInt32 width, UInt32 height, const std::vector<UChar>& rgb) {
  const UInt32 stride = (width * 3 + 3) & ~3u;
  std::string out(54, '\0');
  auto put32 = [&](size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + stride * height);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  out[26] = 1;
  out[28] = 24;
  for (UInt32 y = height; y-- > 0;) {
    std::string row(stride, '\0');
    for (UInt32 x = 0; x < width; ++x) {
      const UChar* px = &rgb[(size_t(y) * width + x) * 3];
      row[x * 3] = char(px[2]);
      row[x * 3 + 1] = char(px[1]);
      row[x * 3 + 2] = char(px[0]);
    }
    out += row;
  }
  return out;
}

// A file that ends before its last rows is placed with what it holds, and
// the job says so: the rows past the end are blank (or, kept as JPEG data,
// whatever a reader makes of them), which the command reports as a loss.
TEST_F(ImagePlaceTest, AnImageFileCutShortIsPlacedAndSaidToBeCutShort) {
  const std::vector<UChar> noise = Noise(64, 64);
  std::vector<UChar> png, jpeg;
  Filters::PNG::PNGCompress(png, noise.data(), 64, 64, 64 * 3, 2, 8, nullptr, 0, nullptr, 0, -1);
  Filters::JPEG::JPEGCompress(jpeg, noise.data(), 64, 64, 64 * 3, 1, 95, 0, false);
  const std::string bmp = BmpBytes(64, 64, noise);
  const struct {
    const char* name;
    std::string bytes;
    int cut;
  } cases[] = {
      {"whole.png", std::string(png.begin(), png.end()), 0},
      {"half.png", std::string(png.begin(), png.begin() + png.size() / 2), 1},
      {"whole.jpg", std::string(jpeg.begin(), jpeg.end()), 0},
      {"half.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), 1},
      {"whole.bmp", bmp, 0},
      {"half.bmp", bmp.substr(0, 54 + bmp.size() / 2), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XQImagePlacement job = Job(WriteTemp(c.name, c.bytes));
    job.cutShort = 1 - c.cut;  // an answer left from before is not kept
    job.fitMode = kXQFitStretch;
    job.rect = XQRect{300, 100, 100, 300};
    job.rectGiven = 1;
    ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
    EXPECT_NE(job.placed, nullptr);
    EXPECT_EQ(job.cutShort, c.cut);
  }
  // The PNG's rows past the end are blank: its top is noise, its bottom
  // one colour.
  Open(PagePdf());
  XQImagePlacement job = Job(WriteTemp("half2.png", std::string(png.begin(), png.begin() + png.size() / 2)));
  job.fitMode = kXQFitStretch;
  job.rect = XQRect{356, 20, 100, 276};
  job.rectGiven = 1;
  ASSERT_EQ(xqPlaceImageFile(&job), 0) << yzvErrorMessage();
  const testing::RenderedPage r = Saved("xqd_image_cut.pdf");
  ASSERT_GT(r.width, 0) << r.errors;
  EXPECT_NE(r.RGB(30, 60), r.RGB(34, 60));
  EXPECT_EQ(r.RGB(30, 290), r.RGB(260, 290));
}

TEST_F(ImagePlaceTest, FilesThatAreNoImageAreRefusedAndThePageIsUnchanged) {
  const std::string png = ReadAll(PngFile("cut.png", 50, 50, 0x123456));
  struct Case {
    std::string file;
    int code;
  } cases[] = {
      {::testing::TempDir() + "does_not_exist.png", 5},
      {::testing::TempDir(), 5},  // a folder
      {WriteTemp("empty.png", ""), 5},
      {WriteTemp("text.png", "just some text, no image at all"), 24},
      {WriteTemp("cut.png", png.substr(0, 40)), 24},  // the header without its data
      {WriteTemp("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x7f\xff\xff\xff\x7f\xff\xff\xff\x08\x02\0\0\0",
                                         33)), 24},
  };
  XQVisual* tail = xqPageGetTail(page);
  const size_t modified = xqPageModified(page).size();
  for (const Case& c : cases) {
    XQImagePlacement job = Job(c.file);
    yzvErrorClear();
    EXPECT_EQ(xqPlaceImageFile(&job), c.code) << c.file << ": " << yzvErrorMessage();
    EXPECT_EQ(job.placed, nullptr);
    EXPECT_NE(std::string(yzvErrorMessage()), "") << c.file;
  }
  EXPECT_EQ(xqPageGetTail(page), tail);
  EXPECT_EQ(xqPageModified(page).size(), modified);
  // A rectangle that would scale the image to nothing, or past any size a
  // reader takes, places nothing.
  for (const XQRect& rect : {XQRect{100, 100, 100, 300}, XQRect{1e30f, 0, 0, 1e30f}}) {
    XQImagePlacement job = Job(PngFile("ok.png", 10, 10, 0x00FF00));
    job.fitMode = kXQFitStretch;
    job.rect = rect;
    job.rectGiven = 1;
    EXPECT_EQ(xqPlaceImageFile(&job), 24);
    EXPECT_EQ(job.placed, nullptr);
  }
  EXPECT_EQ(xqPageGetTail(page), tail);
  // A PDF placed as an image does nothing and succeeds.
  XQImagePlacement pdf = Job(path);
  EXPECT_EQ(xqPlaceImageFile(&pdf), 0);
  EXPECT_EQ(pdf.placed, nullptr);
}

TEST_F(ImagePlaceTest, StackingMovesChangeWhichSquareIsDrawnOnTop) {
  XQVisual* red = First(XQ_VIS_PATH, 0);
  XQVisual* blue = First(XQ_VIS_PATH, 1);
  ASSERT_TRUE(red && blue);
  // The front-most object stays where it is.
  EXPECT_EQ(xqObjSendToFront(page, blue), 0);
  EXPECT_EQ(First(XQ_VIS_PATH, 1), blue);
  ASSERT_EQ(xqObjBringForward(page, red), 0) << yzvErrorMessage();
  EXPECT_EQ(First(XQ_VIS_PATH, 1), red);
  testing::RenderedPage r = Saved("xqd_order_forward.pdf");
  double s = r.width / 400.0;
  // The overlap 280..310 is red now; each square's own part keeps its colour.
  EXPECT_TRUE(r.Near(int(295 * s), int((400 - 295) * s), {255, 0, 0}, 8));
  EXPECT_TRUE(r.Near(int(330 * s), int((400 - 330) * s), {0, 0, 255}, 8));
  EXPECT_TRUE(r.Near(int(260 * s), int((400 - 260) * s), {255, 0, 0}, 8));
  EXPECT_TRUE(r.Near(int(120 * s), int((400 - 220) * s), {255, 0, 0}, 8));  // the image too

  // Read again: to the back goes the red square, behind the image too.
  Open(ReadAll(::testing::TempDir() + std::to_string(::getpid()) + "_xqd_order_forward.pdf"));
  red = First(XQ_VIS_PATH, 1);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(xqObjSendToBack(page, red), 0) << yzvErrorMessage();
  EXPECT_EQ(xqPageFirstVisual(page), red);
  r = Saved("xqd_order_back.pdf");
  s = r.width / 400.0;
  EXPECT_TRUE(r.Near(int(295 * s), int((400 - 295) * s), {0, 0, 255}, 8));
  EXPECT_TRUE(r.Near(int(260 * s), int((400 - 260) * s), {255, 0, 0}, 8));
}

TEST_F(ImagePlaceTest, StackingMovesAreStepsThatUndoAndRedoTakeBackAndMakeAgain) {
  XQVisual* red = First(XQ_VIS_PATH, 0);
  XQVisual* blue = First(XQ_VIS_PATH, 1);
  ASSERT_TRUE(red && blue);
  auto overlap = [&](const char* name) {
    testing::RenderedPage r = Saved(name);
    const double s = r.width / 400.0;
    return r.Near(int(295 * s), int((400 - 295) * s), {255, 0, 0}, 8) ? 'r'
           : r.Near(int(295 * s), int((400 - 295) * s), {0, 0, 255}, 8) ? 'b'
                                                                         : '?';
  };
  ASSERT_EQ(overlap("xqd_order_undo0.pdf"), 'b');
  const int steps = xqDocUndoCount(doc);
  EXPECT_EQ(xqObjSendToFront(page, blue), 0);  // nothing moves: no step
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  ASSERT_EQ(xqObjBringForward(page, red), 0) << yzvErrorMessage();
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_STREQ(xqDocUndoName(doc), "bring forward");
  EXPECT_EQ(overlap("xqd_order_undo1.pdf"), 'r');
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(First(XQ_VIS_PATH, 0), red);
  EXPECT_EQ(overlap("xqd_order_undo2.pdf"), 'b');
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(First(XQ_VIS_PATH, 1), red);
  EXPECT_EQ(overlap("xqd_order_undo3.pdf"), 'r');
  // To the back in one call, over the image as well: one step.
  XQVisual* first = xqPageFirstVisual(page);
  ASSERT_EQ(xqObjSendToBack(page, red), 0) << yzvErrorMessage();
  EXPECT_EQ(xqPageFirstVisual(page), red);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 2);
  EXPECT_EQ(overlap("xqd_order_undo4.pdf"), 'b');
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqPageFirstVisual(page), first);
  EXPECT_EQ(First(XQ_VIS_PATH, 1), red);
  EXPECT_EQ(overlap("xqd_order_undo5.pdf"), 'r');
}

}  // namespace
}  // namespace kyv::Qestra
