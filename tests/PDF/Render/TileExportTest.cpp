// Pages written as tiles: the grid, the names, the edge sizes, and tiles
// that put side by side are the page drawn at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

// A page of `w` × `h` points: an axial shading across every tile edge, and
// in each 512-pixel cell a filled curve, a thin stroke and a small
// rectangle with anti-aliased edges, kept off the cell's edges.
std::string TilePage(int w, int h, const std::string& more = std::string()) {
  std::string ops = "q /Sh0 sh Q 0.3 w\n";
  char text[256];
  // The condition amounts to y < h, so a partly covered last cell is drawn too: h = 1500 gives
  // rows at 0, 512 and 1024, and a page 20 points high still gets one.
  for (int y = 0; y + 512 <= h + 511; y += 512) {
    for (int x = 0; x + 512 <= w + 511; x += 512) {
      std::snprintf(text, sizeof text,
                    "0.1 0.5 0.9 rg %d.3 %d.7 m %d.1 %d.4 %d.6 %d.2 %d.5 %d.5 c h f "
                    "0.8 0.1 0.1 RG %d.2 %d.6 m %d.7 %d.1 l S 0.2 0.9 0.3 rg %d.5 %d.5 2.25 3.1 re f\n",
                    x + 7, y + 9, x + 60, y + 200, x + 150, y + 3, x + 101, y + 40, x + 3, y + 4, x + 41, y + 30,
                    x + 20, y + 21);
      ops += text;
    }
  }
  ops += more;
  // The references inside the objects count list positions from 1: the content stream is fourth (4
  // 0 R) and the shading fifth (5 0 R). Inserting an object earlier in the list would break them.
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
          "] /Contents 4 0 R /Resources << /Shading << /Sh0 5 0 R >> /Font << /F1 << /Type /Font /Subtype "
          "/Type1 /BaseFont /Helvetica >> >> >> >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [400 300 1600 1100] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [1 1 0] /C1 [0 0.3 0.6] /N 1 >> /Extend [false false] >>",
  });
}

class TileExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/kyv_tilesXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Returns a set because directory order is unspecified. Comparing whole sets also catches a file
  // that should not have been written.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  std::vector<UChar> Read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::vector<UChar>(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
};

// Paths across the tile edges, at a scale that puts them off the pixel
// grid: a triangle drawn twice over a corner, a curve and thick strokes
// across edges, a dashed stroke along one, a rectangle on one, a clip that
// straddles a corner and text across a corner.
const char kAcrossEdges[] =
    "0.7 0.2 0.5 rg 490.3 480.7 m 540.1 530.4 l 500.5 560.5 l h 490.3 480.7 m 540.1 530.4 l 500.5 560.5 l h f\n"
    "0 0.4 0.2 RG 4.3 w 300.2 500.1 m 700.4 530.9 1100.6 490.3 1530.3 522.7 c S\n"
    "1 J 2.7 w [7 3.3] 1.1 d 10.2 1023.6 m 1990.7 1024.4 l S [] 0 d\n"
    "0.2 0.2 0.9 rg 1020.25 300.6 7.5 500.1 re f\n"
    "q 1000.3 1010.7 60.2 40.1 re W n 0.9 0.6 0 rg 980 990 100 80 re f Q\n"
    "0 0 0 rg BT /F1 37.3 Tf 470.35 1010.15 Td (Tiles meet) Tj ET\n";

TEST_F(TileExportTest, TilesFollowTheGridAndMatchThePageDrawnAtOnce) {
  const std::string pdf = TilePage(2000, 1500, kAcrossEdges);
  PDFDoc doc(pdf.data(), pdf.size());
  const Page page = doc.GetPage(1);
  // At 72 dpi one point is one pixel, so the page sizes passed to TilePage are also the pixel
  // sizes expected below.
  PDFDraw draw(72);
  ASSERT_TRUE(draw.Export(page, dir + "/whole.raw", "raw", ExportHints()));
  const std::vector<UChar> whole = Read("whole.raw");
  // The raw output is three bytes a pixel with no header or row padding. The comparison below
  // indexes these bytes directly, so a wrong size has to stop the test here.
  ASSERT_EQ(whole.size(), 2000u * 1500u * 3u);

  ExportHints hints;
  // 512-pixel tiles over 2000 x 1500 pixels make 4 columns and 3 rows, the last of each cut short
  // by the page.
  hints.tile_width = hints.tile_height = 512;
  ASSERT_TRUE(draw.Export(page, dir + "/page.raw", "raw", hints));
  std::set<std::string> expected = {"whole.raw"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) expected.insert("page_" + std::to_string(r) + "_" + std::to_string(c) + ".raw");
  // whole.raw is still there from the first export, but no page.raw may appear: a page cut into
  // tiles is written under the tile names alone.
  EXPECT_EQ(Files(), expected);

  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      // What is left for the last column is 2000 - 3 * 512 = 464 pixels, and for the last row 1500
      // - 2 * 512 = 476.
      const size_t w = c == 3 ? 464 : 512, h = r == 2 ? 476 : 512;
      const std::vector<UChar> tile = Read("page_" + std::to_string(r) + "_" + std::to_string(c) + ".raw");
      ASSERT_EQ(tile.size(), w * h * 3);
      size_t differ = 0;
      int worst = 0;
      for (size_t y = 0; y < h; ++y) {
        const UChar* a = tile.data() + y * w * 3;
        // Start of the tile's row y within the whole page. For row 1, column 2 and y = 0 that is
        // (512 * 2000 + 1024) * 3 = 3075072 bytes in.
        const UChar* b = whole.data() + ((r * 512 + y) * 2000 + c * 512) * 3;
        for (size_t i = 0; i < w * 3; ++i) {
          // Differences are counted and reported once per tile, since an expectation on every byte
          // could flood the log. The largest one helps tell a rounding difference from misplaced
          // content.
          differ += a[i] != b[i];
          worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
      }
      EXPECT_EQ(differ, 0u) << "largest difference " << worst;
    }
  }
  // The draw is whole again afterwards, its viewer cache as it was.
  EXPECT_EQ(draw.GetTileWidth(), 0);
  EXPECT_TRUE(draw.GetViewerCache());
  // With no tile set, this computes the size of the full page again.
  draw.CalcDevMtx(page);
  EXPECT_EQ(draw.GetWidth(), 2000u);
}

TEST_F(TileExportTest, SizesNamesAndPagesThatFitOneTile) {
  struct Case {
    int page_w, page_h, tile_w, tile_h;
    std::string path;  // relative to the folder
    std::set<std::string> files;
  };
  // The names are p_row_column: 500 x 800 in tiles of 600 x 400 is one column and two rows. A tile
  // size of 0 leaves that direction uncut, so 30 x 30 with 0 and 10 gives three rows. The numbers
  // go before the last dot's extension, as in a.b.c_0_0.png, but a leading dot starts no
  // extension, so .hidden gets them at its end.
  const std::vector<Case> cases = {
      {500, 800, 600, 400, "p.png", {"p_0_0.png", "p_1_0.png"}},
      {500, 300, 600, 400, "p.png", {"p.png"}},  // one tile: an ordinary image
      {120, 20, 10, 0, "p.png", {}},             // twelve columns: two digits (checked below)
      {30, 30, 0, 10, ".hidden", {".hidden_0_0", ".hidden_1_0", ".hidden_2_0"}},
      {30, 10, 10, 10, "a.b.c.png", {"a.b.c_0_0.png", "a.b.c_0_1.png", "a.b.c_0_2.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.page_w));
    // The folder is made anew for each case, or the files of the case before would be counted with
    // this one's.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string pdf = TilePage(c.page_w, c.page_h);
    PDFDoc doc(pdf.data(), pdf.size());
    PDFDraw draw(72);
    ExportHints hints;
    hints.tile_width = c.tile_w;
    hints.tile_height = c.tile_h;
    ASSERT_TRUE(draw.Export(doc.GetPage(1), dir + "/" + c.path, "png", hints));
    const std::set<std::string> files = Files();
    if (c.page_w == 120) {
      // Columns run from 0 to 11 and need two digits. The row is padded to the same width although
      // there is only one, which gives p_00_00 to p_00_11.
      EXPECT_EQ(files.size(), 12u);
      EXPECT_TRUE(files.count("p_00_00.png"));
      EXPECT_TRUE(files.count("p_00_11.png"));
    } else {
      EXPECT_EQ(files, c.files);
    }
  }
}

TEST_F(TileExportTest, SetTileKeepsToThePage) {
  const std::string pdf = TilePage(2000, 1500);
  PDFDoc doc(pdf.data(), pdf.size());
  const Page page = doc.GetPage(1);
  PDFDraw draw(72);
  {
    // The scope takes the full page size in pixels, which bounds the grid. The tile set through it
    // lasts until the scope ends, as the full height read after the block shows.
    TileScope scope(draw, 2000, 1500);
    EXPECT_FALSE(draw.SetTile(512, 512, 4, 0, scope));  // beyond the last column
    // Valid rows are 0 to 2 and valid columns 0 to 3. A refused call leaves no tile set, hence the
    // width of 0 next.
    EXPECT_FALSE(draw.SetTile(512, 512, 0, 3, scope));
    EXPECT_EQ(draw.GetTileWidth(), 0);
    ASSERT_TRUE(draw.SetTile(512, 512, 3, 2, scope));
    // Offsets are the column and row times the tile size: 3 * 512 and 2 * 512.
    EXPECT_EQ(draw.GetTileX(), 1536);
    EXPECT_EQ(draw.GetTileY(), 1024);
    draw.CalcDevMtx(page);
    EXPECT_EQ(draw.GetWidth(), 464u);
    EXPECT_EQ(draw.GetHeight(), 476u);
    // Row 14 covers pixels 1400 to 1499, the last full row of 100, so its height is not cut.
    ASSERT_TRUE(draw.SetTile(0, 100, 0, 14, scope));  // 0: the full width
    draw.CalcDevMtx(page);
    EXPECT_EQ(draw.GetWidth(), 2000u);
    EXPECT_EQ(draw.GetHeight(), 100u);
  }
  draw.CalcDevMtx(page);
  EXPECT_EQ(draw.GetHeight(), 1500u);
}

TEST(TileSizeHintTest, NumbersAndArrays) {
  PDFDoc doc;
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  struct Case {
    SDF::Obj* value;
    Int32 w, h;
  };
  SDF::Obj* pair = sdf.CreateIndirectArray()->GetDirect(true);
  pair->PushBackNumber(600);
  // The sign is dropped and the rest rounded, so this becomes a height of 400.
  pair->PushBackNumber(-400.4);
  SDF::Obj* one = sdf.CreateIndirectArray()->GetDirect(true);
  one->PushBackNumber(7);
  SDF::Obj* numbers = sdf.CreateIndirectArray()->GetDirect(true);
  // Halves go to the even neighbour: -3.5 and 4.5 both give 4. A plain number sets width and
  // height alike.
  for (double v : {512.0, -3.5, 4.5}) numbers->PushBackNumber(v);
  SDF::Obj* named = sdf.CreateIndirectArray()->GetDirect(true);
  // In an array each entry counts for itself: 2.5 rounds to a width of 2, while the name, not
  // being a number, gives a height of 0. An array with a single number sets both.
  named->PushBackNumber(2.5);
  named->PushBackName("Tall");
  const std::vector<Case> cases = {
      {numbers->GetAt(0), 512, 512}, {numbers->GetAt(1), 4, 4}, {numbers->GetAt(2), 4, 4}, {pair, 600, 400},
      {one, 7, 7},                               {named, 2, 0},
      {sdf.CreateIndirectName("Big")->GetDirect(true), 0, 0},     {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // New hints for each case keep a size read earlier from standing in for one that was not set.
    ExportHints hints;
    ReadTileSize(c.value, hints);
    EXPECT_EQ(hints.tile_width, c.w);
    EXPECT_EQ(hints.tile_height, c.h);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
