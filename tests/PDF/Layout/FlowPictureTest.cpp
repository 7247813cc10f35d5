// Pictures through the flow page writer: one object per distinct picture,
// cache keys from the bytes, placement with crop, rotation, mirroring,
// opacity, clipping and tiling as pdftoppm draws them, SVG through
// librsvg, metafiles and damaged pictures skipped with a warning, and
// picture files read only where the settings allow.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Layout/FlowPictureWriter.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "tests/PDF/Layout/FlowWriterTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using Layout::ConversionRunInfo;
using Layout::ImageFill;
namespace st = SDF::savetest;

// Packed 0xRRGGBB, the form Bmp() takes for its pixels and Near() compares against.
constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

// Top-left red, top-right green, bottom-left blue, bottom-right yellow.
const std::string& Quadrants() {
  // Static because Picture() stores only a pointer into these bytes; they have to stay put for as
  // long as some fill refers to them.
  static const std::string bmp = flowkit::Bmp(2, 2, {kRed, kGreen, kBlue, kYellow});
  return bmp;
}

// The fill borrows the bytes, so the string passed in must outlive the drawing; a temporary would
// leave data dangling. Sizes are in flow units, 40 to a point, so the default 4000 is a 100 pt
// box. A negative width or height mirrors the picture.
ImageFill Picture(const std::string& bytes, Int32 width = 4000, Int32 height = 4000) {
  ImageFill f;
  f.data = reinterpret_cast<const UInt8*>(bytes.data());
  f.length = static_cast<UInt32>(bytes.size());
  f.width = width;
  f.height = height;
  return f;
}

// The image and form XObjects a page's resources name.
std::set<SDF::Obj*> XObjects(PDFDoc& doc, Int32 page) {
  // Holds object pointers, not resource names, so two names for one object count once and sets of
  // different pages can be compared for identity.
  std::set<SDF::Obj*> out;
  SDF::Obj* res = doc.GetPage(page).GetResourceDict();
  SDF::Obj* xobjects = res != nullptr ? res->FindObj("XObject") : nullptr;
  if (xobjects == nullptr) return out;
  for (auto it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) out.insert(it->second);
  return out;
}

class FlowPictureTest : public LibraryCycleTest {
protected:
  // One page of 300 × 300 pt with the picture's box at (100, 100) pt from
  // the top-left corner; drawn by pdftoppm at 72 dpi.
  flowkit::Pixels Draw(const ImageFill& picture, ConversionRunInfo* log = nullptr) {
    PDFDoc doc;
    FlowToPDFStream w(doc, log);
    w.BeginDocument();
    // 12000 / 40 = 300 pt, which at 72 dpi is 300 pixels: one pixel per point. The box at 4000 /
    // 40 = 100 pt therefore covers pixels 100 to 200 both ways, and the sample points in the tests
    // rely on that.
    w.BeginPage(12000, 12000);
    w.MoveBy(4000, 4000);
    w.DrawPicture(picture);
    w.EndPage();
    w.EndDocument();
    const std::string path = st::TempPath("flow-picture.pdf");
    // Saved only after EndDocument(), when the writer has finished the document.
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    std::string report;
    if (st::HaveQpdf()) {
      EXPECT_EQ(st::QpdfCheck(st::ReadFile(path), &report), 0) << report;
    }
    flowkit::Pixels px = flowkit::RenderWithPdftoppm(path, 72);
    std::remove(path.c_str());
    return px;
  }
  // The same with one page per picture.
  std::vector<flowkit::Pixels> DrawPages(const std::vector<ImageFill>& pictures) {
    PDFDoc doc;
    FlowToPDFStream w(doc, nullptr);
    w.BeginDocument();
    for (const ImageFill& picture : pictures) {
      w.BeginPage(12000, 12000);
      // Repeated on each page because the pen starts again from the top-left corner there;
      // MoveBy() is relative.
      w.MoveBy(4000, 4000);
      w.DrawPicture(picture);
      w.EndPage();
    }
    w.EndDocument();
    const std::string path = st::TempPath("flow-pictures.pdf");
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    // The result is indexed like the input: page i shows pictures[i].
    std::vector<flowkit::Pixels> pages = flowkit::RenderAllWithPdftoppm(path, 72, static_cast<int>(pictures.size()));
    std::remove(path.c_str());
    return pages;
  }
};

TEST(FlowPictureKeyTest, DigestsHashTheQuartersOfTheBytes) {
  const UInt8 five[5] = {1, 2, 3, 4, 5};
  // The keys depend on this seed, so it has to equal the one DigestKey() uses.
  const UInt32 seed = 188686784;
  // Five bytes split into quarters of two, rounded up: 2, 2, 1 and 0 bytes. The empty fourth
  // quarter is written as a plain 0, not as the hash of an empty input.
  const UInt32 parts[4] = {XXH32(five, 2, seed), XXH32(five + 2, 2, seed), XXH32(five + 4, 1, seed), 0};
  std::string want;
  // Two hex digits and the terminating null.
  char hex[3];
  for (UInt32 h : parts) {
    for (int i = 0; i < 4; ++i) {
      // Low byte first, whatever the machine's byte order: a hash of 0x11223344 gives "44332211".
      // Four hashes of eight digits make a key of 32.
      std::snprintf(hex, sizeof hex, "%02x", (h >> (8 * i)) & 0xFF);
      want += hex;
    }
  }
  EXPECT_EQ(FlowPictureWriter::DigestKey(five, 5), want);
  // Digits 24 to 31 belong to the fourth quarter, the one that got no bytes.
  EXPECT_EQ(FlowPictureWriter::DigestKey(five, 5).substr(24), "00000000");
  EXPECT_EQ(FlowPictureWriter::DigestKey(five, 0), std::string(32, '0'));
}

TEST(FlowPictureKeyTest, KindsAreToldByTheirBytes) {
  struct Case {
    std::string bytes;
    bool emf, wmf, svg;
  } cases[] = {
      {std::string("\x01\0\0\0\x6c\0\0\0", 8), true, false, false},
      {std::string("\xD7\xCD\xC6\x9A", 4) + std::string(18, '\0') + std::string("\x01\0\x09\0", 4) + std::string(14, '\0'),
       false, true, false},
      {std::string("\x01\0\x09\0\0\x03", 6) + std::string(12, '\0'), false, true, false},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", false, false, true},
      // Not starting with "<": a raster image to the writer.
      {" <svg xmlns=\"http://www.w3.org/2000/svg\"/>", false, false, false},
      {"<svg/>", false, false, false},
      {Quadrants(), false, false, false},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const UInt8*>(c.bytes.data());
    // All three questions are asked of each sample, so bytes of one kind must also be turned down
    // by the tests for the other two. The byte count in the message tells which sample failed.
    EXPECT_EQ(FlowPictureWriter::IsEmf(p, c.bytes.size()), c.emf) << c.bytes.size();
    EXPECT_EQ(FlowPictureWriter::IsWmf(p, c.bytes.size()), c.wmf) << c.bytes.size();
    EXPECT_EQ(FlowPictureWriter::IsSvg(p, c.bytes.size()), c.svg) << c.bytes.size();
  }
}

TEST_F(FlowPictureTest, OnePictureObjectPerDistinctPicture) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  const std::string other = flowkit::Bmp(1, 1, {kBlue});
  for (int page = 0; page < 10; ++page) {
    w.BeginPage(12000, 12000);
    ImageFill a = Picture(Quadrants());
    // The test makes no file of this name; the bytes are given with it, and the warnings checked
    // at the end must stay empty.
    a.path = StringRef("logo.png");
    w.DrawPicture(a);
    w.EndPage();
  }
  // The same name with other bytes is another picture.
  w.BeginPage(12000, 12000);
  ImageFill b = Picture(other);
  b.path = StringRef("logo.png");
  w.DrawPicture(b);
  w.EndPage();
  w.EndDocument();
  std::set<SDF::Obj*> first = XObjects(doc, 1);
  ASSERT_EQ(first.size(), 1u);
  // Pages count from 1. Equal sets mean the very same object, not an equal copy.
  for (Int32 p = 2; p <= 10; ++p) EXPECT_EQ(XObjects(doc, p), first);
  std::set<SDF::Obj*> last = XObjects(doc, 11);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NE(*last.begin(), *first.begin());
  EXPECT_EQ(w.Pictures().ObjectCount(), 2u);
  // Counts drawings, reused objects included: ten of the first picture and one of the second,
  // against two objects made.
  EXPECT_EQ(w.Pictures().GetTiming().count, 11);
  EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(FlowPictureTest, PlacementFollowsRotationMirroringCropAndOpacity) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  struct Case {
    const char* what;
    // In flow units; the sign carries the mirroring.
    Int32 width, height;
    // Degrees clockwise: at 90 the blue of the bottom left comes to the top left and the red of
    // the top left to the top right.
    double rotation;
    bool crop, clip;
    // Fractions of the picture's size; index 0 cuts from the left and index 2 from the right.
    float cuts[4];
    // At 0.5 over white paper, red's empty channels come halfway up to 255, about 0x80, hence
    // 0xFF8080 in the table.
    double opacity;
    // Colours at the quarter centres: top-left, top-right, bottom-left,
    // bottom-right; then left of the box.
    unsigned tl, tr, bl, br, outside;
  } cases[] = {
      {"plain", 4000, 4000, 0, false, false, {0, 0, 0, 0}, 1, kRed, kGreen, kBlue, kYellow, kWhite},
      {"turned 90", 4000, 4000, 90, false, false, {0, 0, 0, 0}, 1, kBlue, kRed, kYellow, kGreen, kWhite},
      {"turned 180", 4000, 4000, 180, false, false, {0, 0, 0, 0}, 1, kYellow, kBlue, kGreen, kRed, kWhite},
      {"mirrored across", -4000, 4000, 0, false, false, {0, 0, 0, 0}, 1, kGreen, kRed, kYellow, kBlue, kWhite},
      {"mirrored down", 4000, -4000, 0, false, false, {0, 0, 0, 0}, 1, kBlue, kYellow, kRed, kGreen, kWhite},
      // The left half cut away: the right column fills the box; without
      // the clip the cut part shows left of the box.
      {"cropped", 4000, 4000, 0, true, false, {0.5f, 0, 0, 0}, 1, kGreen, kGreen, kYellow, kYellow, kRed},
      {"cropped, clipped", 4000, 4000, 0, true, true, {0.5f, 0, 0, 0}, 1, kGreen, kGreen, kYellow, kYellow, kWhite},
      // Cuts of the whole width leave the size alone; the picture moves.
      {"cut through", 4000, 4000, 0, true, false, {0.5f, 0, 0.5f, 0}, 1, kGreen, kWhite, kYellow, kWhite, kRed},
      {"half opaque", 4000, 4000, 0, false, false, {0, 0, 0, 0}, 0.5, 0xFF8080, 0x80FF80, 0x8080FF, 0xFFFF80, kWhite},
  };
  // One page per case, drawn by one pdftoppm run.
  std::vector<ImageFill> fills;
  for (const Case& c : cases) {
    ImageFill f = Picture(Quadrants(), c.width, c.height);
    // A flag is set only where the case departs from the default, so the plain case also shows a
    // fill with no flags at all.
    if (c.rotation != 0) {
      f.flags |= ImageFill::kRotation;
      f.rotation = c.rotation;
    }
    if (c.crop) {
      f.flags |= ImageFill::kCrop;
      for (int i = 0; i < 4; ++i) f.crop[i] = c.cuts[i];
    }
    if (c.clip) f.flags |= ImageFill::kClip;
    if (c.opacity != 1) {
      f.flags |= ImageFill::kOpacity;
      f.opacity = c.opacity;
    }
    fills.push_back(f);
  }
  const std::vector<flowkit::Pixels> pages = DrawPages(fills);
  // Stops here on a short result, since the loop below indexes pages by the number of fills.
  ASSERT_EQ(pages.size(), fills.size());
  for (size_t i = 0; i < fills.size(); ++i) {
    const Case& c = cases[i];
    const flowkit::Pixels& px = pages[i];
    ASSERT_EQ(px.width, 300) << c.what;
    // The box runs from 100 to 200, so 125 and 175 are the middles of its halves, 25 pixels from
    // an edge or colour change, where smoothing does not reach.
    EXPECT_TRUE(px.Near(125, 125, c.tl)) << c.what << " " << std::hex << px.At(125, 125);
    EXPECT_TRUE(px.Near(175, 125, c.tr)) << c.what << " " << std::hex << px.At(175, 125);
    EXPECT_TRUE(px.Near(125, 175, c.bl)) << c.what << " " << std::hex << px.At(125, 175);
    EXPECT_TRUE(px.Near(175, 175, c.br)) << c.what << " " << std::hex << px.At(175, 175);
    // Left of the box. "cropped" stretches the remaining half to 100 pt, so the whole picture
    // spans 0 to 200 and its red column lies at 0 to 100. "cut through" keeps the 100 pt width and
    // shifts by half of it: the picture spans 50 to 150, red at 75, green at 125 and bare paper at
    // 175.
    EXPECT_TRUE(px.Near(75, 125, c.outside)) << c.what << " " << std::hex << px.At(75, 125);
    EXPECT_TRUE(px.Near(150, 250, kWhite)) << c.what;
  }
}

// What the page draws after a picture is not drawn under the picture's
// matrix: a second picture lands in its own box.
TEST_F(FlowPictureTest, ContentAfterAPictureKeepsThePagesCoordinates) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  // Clipping adds a second piece of graphics state that must be undone after the picture, so both
  // ways are drawn.
  for (bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clipped" : "plain");
    PDFDoc doc;
    FlowToPDFStream w(doc, nullptr);
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    w.MoveBy(4000, 4000);
    ImageFill first = Picture(Quadrants());
    if (clip) first.flags |= ImageFill::kClip;
    w.DrawPicture(first);
    w.MoveBy(-2000, -2000);  // a 50 pt box at (50, 50), left of and above the first
    w.DrawPicture(Picture(Quadrants(), 2000, 2000));
    w.EndPage();
    w.EndDocument();
    const std::string path = st::TempPath("flow-picture-after.pdf");
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    const flowkit::Pixels px = flowkit::RenderWithPdftoppm(path, 72);
    std::remove(path.c_str());
    // The second box spans 50 to 100 and touches the first only at a corner. A matrix left over
    // from the first picture would move or scale it, and a leftover clip would hide it entirely.
    EXPECT_TRUE(px.Near(62, 62, kRed)) << std::hex << px.At(62, 62);
    EXPECT_TRUE(px.Near(87, 87, kYellow)) << std::hex << px.At(87, 87);
    EXPECT_TRUE(px.Near(125, 125, kRed)) << std::hex << px.At(125, 125);
    EXPECT_TRUE(px.Near(175, 175, kYellow)) << std::hex << px.At(175, 175);
  }
}

TEST_F(FlowPictureTest, TilesRepeatWithEveryOtherRowMirrored) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  // A tile red over blue, 100 × 40 pt, three rows, mirrored down.
  const std::string tile = flowkit::Bmp(1, 2, {kRed, kBlue});
  // Width and height are those of one tile, not of the tiled area: three rows of 40 pt reach from
  // 100 to 220.
  ImageFill f = Picture(tile, 4000, 1600);
  f.flags |= ImageFill::kTiles;
  f.tiles_x = 1;
  // The count is the absolute value, three rows; the minus sign asks for every other row to be
  // mirrored.
  f.tiles_y = -3;
  const flowkit::Pixels px = Draw(f);
  ASSERT_EQ(px.width, 300);
  // The top row reads as drawn, the middle one upside down, the last as
  // drawn again.
  const unsigned want[6] = {kRed, kBlue, kBlue, kRed, kRed, kBlue};
  // Each row has two bands of 20 pixels, so the samples at 110, 130 and so on to 210 hit the band
  // centres. At i = 2, y is 150, the upper half of the mirrored second row, which shows blue.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(px.Near(150, 110 + 20 * i, want[i])) << i << " " << std::hex << px.At(150, 110 + 20 * i);
  EXPECT_TRUE(px.Near(150, 230, kWhite));
  // Two across, not mirrored: both columns alike.
  f.tiles_x = 2;
  f.tiles_y = 1;
  // Tiles of 50 pt now, so the columns cover 100 to 150 and 150 to 200, with centres at 125 and
  // 175.
  f.width = 2000;
  const flowkit::Pixels two = Draw(f);
  EXPECT_TRUE(two.Near(125, 110, kRed));
  EXPECT_TRUE(two.Near(175, 110, kRed));
  EXPECT_TRUE(two.Near(175, 130, kBlue));
}

TEST_F(FlowPictureTest, SvgIsDrawnAtItsBoxSize) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
      "<rect width=\"10\" height=\"5\" fill=\"#ff0000\"/><rect y=\"5\" width=\"5\" height=\"5\" fill=\"#0000ff\"/></svg>";
  ConversionRunInfo log;
  const flowkit::Pixels px = Draw(Picture(svg), &log);
  ASSERT_EQ(px.width, 300);
  EXPECT_TRUE(px.Near(110, 110, kRed)) << std::hex << px.At(110, 110);
  EXPECT_TRUE(px.Near(190, 145, kRed)) << std::hex << px.At(190, 145);
  EXPECT_TRUE(px.Near(110, 190, kBlue)) << std::hex << px.At(110, 190);
  // The drawing's 10 units fill 100 pt, ten pixels to a unit. The blue rectangle ends at x = 150,
  // and the bottom right quarter is painted by neither shape, so the paper shows through.
  EXPECT_TRUE(px.Near(175, 175, kWhite)) << std::hex << px.At(175, 175);
  EXPECT_TRUE(px.Near(210, 150, kWhite));
  EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(FlowPictureTest, PicturesThatCannotBeDrawnAreSkippedWithAWarning) {
  struct Case {
    const char* what;
    std::string bytes;
    // A fragment to look for in the warning, not its full text.
    const char* warning;
  } cases[] = {
      {"broken SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "SVG picture"},
      {"EMF", std::string("\x01\0\0\0\x6c\0\0\0", 8) + std::string(100, '\0'), "the metafile is damaged"},
      {"damaged raster", "this is no picture at all", "could not be read"},
  };
  for (const Case& c : cases) {
    PDFDoc doc;
    ConversionRunInfo log;
    FlowToPDFStream w(doc, &log);
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    w.DrawPicture(Picture(c.bytes));
    // The page goes on after the picture.
    w.DrawPicture(Picture(Quadrants()));
    w.EndPage();
    w.EndDocument();
    // Exactly one: the damaged picture warns once and the good one after it adds nothing. It also
    // has to hold before Warnings()[0] is read.
    ASSERT_EQ(log.Warnings().size(), 1u) << c.what;
    EXPECT_NE(log.Warnings()[0].find(c.warning), std::string::npos) << c.what << ": " << log.Warnings()[0];
    // The one object is the good picture's; a skipped picture leaves nothing in the page's
    // resources.
    EXPECT_EQ(XObjects(doc, 1).size(), 1u) << c.what;
    EXPECT_TRUE(log.Errors().empty());
  }
}

// Metafile pictures play into a form of their own, inside the picture's box.
TEST_F(FlowPictureTest, MetafilePicturesAreDrawnInTheirBox) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/../EMF2PDF/data/metafiles/";
  for (const char* name : {"wmf_shapes.wmf", "world_transform.emf"}) {
    const std::string bytes = st::ReadFile(dir + name);
    ASSERT_FALSE(bytes.empty()) << name;
    ConversionRunInfo log;
    const flowkit::Pixels px = Draw(Picture(bytes), &log);
    ASSERT_EQ(px.width, 300) << name;
    EXPECT_TRUE(log.Warnings().empty()) << name << ": " << log.Warnings()[0];
    int inked = 0, outside = 0;
    for (int y = 0; y < px.height; ++y) {
      for (int x = 0; x < px.width; ++x) {
        // Near-white within 8 counts as paper, so faint smoothing is not taken for ink.
        if (px.Near(x, y, 0xFFFFFF, 8)) continue;
        // One pixel wider than the box on each side, because smoothed edges may spill into the
        // neighbouring pixel.
        const bool in_box = x >= 99 && x <= 201 && y >= 99 && y <= 201;
        ++(in_box ? inked : outside);
      }
    }
    // Out of some 10,000 pixels in the box; enough to show that the metafile played, without
    // fixing its exact look.
    EXPECT_GT(inked, 200) << name;
    EXPECT_EQ(outside, 0) << name;
  }
}

TEST_F(FlowPictureTest, PictureFilesAreReadOnlyUnderTheResourceFolders) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(st::TempPath("flow-pictures"));
  fs::create_directories(folder / "sub");
  st::WriteFile((folder / "sub" / "pic.bmp").string(), Quadrants());
  // Lies next to the folder, so "../outside.bmp" names a file that exists and its refusal cannot
  // come from a missing file.
  st::WriteFile((folder.parent_path() / "outside.bmp").string(), Quadrants());
  struct Case {
    const char* name;
    bool allow;
    bool drawn;
  } cases[] = {
      {"sub/pic.bmp", true, true},
      {"sub/pic.bmp", false, false},
      {"../outside.bmp", true, false},
      {"sub/../sub/pic.bmp", true, false},
      {"missing.bmp", true, false},
  };
  const std::string absolute = (folder / "sub" / "pic.bmp").string();
  for (const Case& c : cases) {
    PDFDoc doc;
    ConversionRunInfo log;
    FlowToPDFStream w(doc, &log);
    w.Settings().allow_picture_files = c.allow;
    // The one folder that relative names are looked up in. "sub/../sub/pic.bmp" would resolve to a
    // file inside it and is still expected to be refused.
    w.Settings().resource_folders = {folder.string()};
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    ImageFill f;
    f.width = f.height = 4000;
    // No bytes are set, so the picture can come only from the file.
    f.path = StringRef(c.name);
    w.DrawPicture(f);
    w.EndPage();
    w.EndDocument();
    EXPECT_EQ(XObjects(doc, 1).size(), c.drawn ? 1u : 0u) << c.name;
    // A picture left out must give a warning, also when reading files is turned off; a drawn one
    // must give none.
    EXPECT_EQ(log.Warnings().empty(), c.drawn) << c.name;
  }
  {
    PDFDoc doc;
    FlowToPDFStream w(doc, nullptr);
    w.Settings().allow_picture_files = true;
    w.Settings().resource_folders = {"/"};
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    ImageFill f;
    f.width = f.height = 4000;
    // The file exists, lies under the listed folder and reading is allowed, yet a picture named by
    // an absolute path is expected not to be drawn.
    f.path = StringRef(absolute);
    w.DrawPicture(f);
    w.EndPage();
    w.EndDocument();
    EXPECT_TRUE(XObjects(doc, 1).empty());
  }
  fs::remove_all(folder);
  // Outside the folder, so remove_all() above does not reach it.
  fs::remove(folder.parent_path() / "outside.bmp");
}

TEST_F(FlowPictureTest, AnImageUriLinksThePicturesBox) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(12000, 12000);
  w.MoveBy(4000, 4000);
  // The text after the closing braces is the link's target; it waits for the next DrawPicture().
  w.OnSignal(StringRef("{{ImageURI}}https://example.com/picture"));
  w.DrawPicture(Picture(Quadrants()));
  // Only the next picture takes it.
  w.DrawPicture(Picture(Quadrants()));
  w.EndPage();
  w.EndDocument();
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  // Two pictures were drawn in the same place, but the first used up the address, so there is one
  // annotation.
  ASSERT_EQ(annots->Size(), 1);
  SDF::Obj* rect = annots->GetAt(0)->FindObj("Rect");
  // Rect is in PDF coordinates, with y upward from the page's bottom: the box 100 to 200 pt below
  // the top of a 300 pt page has its bottom at 300 - 200 = 100 and its top at 300 - 100 = 200.
  EXPECT_EQ(rect->GetAt(0)->GetNumber(), 100);
  EXPECT_EQ(rect->GetAt(1)->GetNumber(), 100);
  EXPECT_EQ(rect->GetAt(2)->GetNumber(), 200);
  EXPECT_EQ(rect->GetAt(3)->GetNumber(), 200);
  EXPECT_EQ(st::StringOf(annots->GetAt(0)->FindObj("A")->FindObj("URI")), "https://example.com/picture");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
