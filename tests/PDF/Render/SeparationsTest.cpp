#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/SpotPlanes.h"
#include "support/ImageReadback.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

namespace fs = std::filesystem;

// A tint function from no ink to a CMYK orange.
const char* const kTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>";

std::string Resources(const std::string& spaces, const std::string& extgstate = {}) {
  return "<< /ColorSpace << " + spaces + " >> /ExtGState << /OP << /OP true /op true >> " + extgstate + " >> >>";
}

// The ink of `plane` at (x, y), or -1 when the page has no such plane.
int Ink(const Render::SpotPlanes* spots, const std::string& plane, UInt32 x, UInt32 y) {
  if (!spots) return -1;
  for (size_t i = 0; i < spots->Count(); ++i)
    if (spots->Name(i) == plane) return spots->At(i, x, y);
  return -1;
}

struct Separated {
  PDFDoc doc;
  PDFDraw draw;
  explicit Separated(const std::string& pdf, double dpi = 72) : doc(pdf.data(), pdf.size()), draw(dpi) {
    draw.DrawSeparations(doc.GetPage(1));
  }
  const UChar* Cmyk(UInt32 x, UInt32 y) const {
    return draw.GetBuffer() + size_t(y) * draw.GetStride() + 4 * size_t(x);
  }
  const Render::SpotPlanes* Spots() const { return draw.GetSpotPlanes(); }
};

// Rows are counted from the top: content y = 30 is pixel row 70.
TEST(Separations, SeparationFillLandsInItsPlaneAndOtherPaintsKnockItOut) {
  const std::string content =
      "/CS0 cs 0.5 scn 10 10 40 40 re f\n"       // Gold at half tint
      "0 0 1 rg 30 10 40 40 re f\n"              // blue over its right part
      "/OP gs 0 0 1 rg 10 60 10 10 re f\n"       // overprinting blue over no ink
      "/CS0 cs 1 scn 60 60 30 30 re f\n"
      "/OP gs 0 1 0 rg 70 70 10 10 re f\n";      // overprinting green leaves Gold
  Separated s(testing::OnePage(content, Resources("/CS0 [/Separation /Gold /DeviceCMYK 5 0 R]"), {kTint}));
  ASSERT_NE(s.Spots(), nullptr);
  ASSERT_EQ(s.Spots()->Count(), 1u);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 20, 70), 128);
  // The spot ink is not also put into the process plates.
  EXPECT_EQ(s.Cmyk(20, 70)[1], 0);
  EXPECT_EQ(s.Cmyk(20, 70)[2], 0);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 40, 70), 0);
  EXPECT_GT(s.Cmyk(40, 70)[0], 200);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 5, 5), 0);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 65, 15), 255);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 75, 25), 255);
  EXPECT_GT(s.Cmyk(75, 25)[0], 200);
}

TEST(Separations, DeviceNSplitsProcessAndSpotInksAndNoneAndAllAreSpecial) {
  const std::string content =
      "/N cs 0.4 0.6 scn 10 10 30 30 re f\n"
      "/None cs 1 scn 0 0 100 100 re f\n"  // marks nothing, knocks nothing out
      "/All cs 1 scn 60 60 20 20 re f\n"
      "/K CS 1 1 SCN 4 w 60 10 20 20 re S\n";  // stroke in two spot inks
  const std::string spaces =
      "/N [/DeviceN [/Cyan /Spot#20One] /DeviceCMYK 5 0 R] "
      "/None [/Separation /None /DeviceCMYK 6 0 R] /All [/Separation /All /DeviceCMYK 6 0 R] "
      "/K [/DeviceN [/Spot#20One /Varnish] /DeviceCMYK 5 0 R]";
  const std::string fn = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 17 >>\n"
                         "stream\n{pop pop 0 0 0 0}\nendstream";
  Separated s(testing::OnePage(content, Resources(spaces), {fn, kTint}));
  ASSERT_NE(s.Spots(), nullptr);
  EXPECT_EQ(s.Spots()->Count(), 2u);
  EXPECT_EQ(s.Cmyk(20, 70)[0], 102);
  EXPECT_EQ(Ink(s.Spots(), "Spot One", 20, 70), 153);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Cmyk(70, 30)[k], 255) << k;
  EXPECT_EQ(Ink(s.Spots(), "Spot One", 70, 30), 255);
  EXPECT_EQ(Ink(s.Spots(), "Varnish", 60, 80), 255);
  EXPECT_EQ(Ink(s.Spots(), "Varnish", 70, 80), 0);
}

TEST(Separations, IndexedStencilAndGroupPaintsReachThePlanes) {
  const std::string form_content = "0 1 0 rg 0 90 100 10 re f";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                           "/Length " + std::to_string(form_content.size()) + " >>\nstream\n" + form_content +
                           "\nendstream";
  const std::string content =
      "/I cs 1 sc 0 0 50 50 re f\n"                                       // index 1: Gold at 0x80
      "q /Half gs 1 0 0 rg 20 30 5 5 re f Q\n"                             // half-opaque red over it
      "q /CS0 cs 1 scn 50 0 0 50 50 0 cm BI /W 1 /H 1 /IM true /BPC 1 /F /AHx ID 00> EI Q\n"
      "/CS0 cs 1 scn 0 80 100 20 re f\n"
      "/Half gs /Fm Do\n";                                                // half-opaque green group over it
  const std::string resources =
      "<< /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK 5 0 R] "
      "/I [/Indexed [/Separation /Gold /DeviceCMYK 5 0 R] 1 <0080>] >> "
      "/ExtGState << /Half << /ca 0.5 /CA 0.5 >> >> /XObject << /Fm 6 0 R >> >>";
  Separated s(testing::OnePage(content, resources, {kTint, form}));
  EXPECT_EQ(Ink(s.Spots(), "Gold", 20, 80), 128);
  EXPECT_NEAR(Ink(s.Spots(), "Gold", 22, 67), 64, 2);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 75, 75), 255);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 50, 15), 255);
  const int under_group = Ink(s.Spots(), "Gold", 50, 5);
  EXPECT_GE(under_group, 110);
  EXPECT_LE(under_group, 145);
}

TEST(Separations, ImageInASpotInkFillsItsPlaneAndKnocksOutTheProcessPlates) {
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace 6 0 R "
      "/Filter /ASCIIHexDecode /Length 5 >>\nstream\n80FF>\nendstream";
  const std::string content = "0 0 1 rg 0 0 100 100 re f q 100 0 0 50 0 0 cm /Im Do Q";
  const std::string resources = "<< /XObject << /Im 7 0 R >> >>";
  Separated s(testing::OnePage(content, resources,
                               {kTint, "[/Separation /Gold /DeviceCMYK 5 0 R]", image}));
  EXPECT_EQ(Ink(s.Spots(), "Gold", 10, 75), 128);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 90, 75), 255);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 50, 25), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Cmyk(10, 75)[k], 0) << k;
  EXPECT_GT(s.Cmyk(50, 25)[0], 200);
}

TEST(Separations, SpotInksInsideGroupsReachTheirPlate) {
  const std::string gold = "[/Separation /Gold /DeviceCMYK 5 0 R]";
  // A spot fill inside a transparency group drawn at half opacity.
  {
    const std::string body = "/CS0 cs 1 scn 0 0 100 100 re f";
    const std::string group = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                              "/Resources << /ColorSpace << /CS0 6 0 R >> >> /Length " +
                              std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
    Separated s(testing::OnePage("/Half gs /G Do",
                                 "<< /XObject << /G 7 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>",
                                 {kTint, gold, group}));
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 50, 50), 128, 3);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Cmyk(50, 50)[k], 0) << k;
  }
}

TEST(Separations, SpotInksInsideTilingPatternsReachTheirPlate) {
  // Each 10-point cell: Gold on its left half, cyan on its right half.
  const std::string cell = "/CS0 cs 1 scn 0 0 5 10 re f 1 0 0 0 k 5 0 5 10 re f";
  const std::string pattern = "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                              "/YStep 10 /Resources << /ColorSpace << /CS0 6 0 R >> >> /Length " +
                              std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
  Separated s(testing::OnePage("/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 7 0 R >> >>",
                               {kTint, "[/Separation /Gold /DeviceCMYK 5 0 R]", pattern}));
  EXPECT_EQ(Ink(s.Spots(), "Gold", 52, 55), 255);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Cmyk(52, 55)[k], 0) << k;
  EXPECT_EQ(Ink(s.Spots(), "Gold", 57, 55), 0);
  EXPECT_EQ(s.Cmyk(57, 55)[0], 255);
}

// A tint function for [/Cyan /Gold]: cyan as itself, Gold as orange.
const char* const kCyanGoldTint =
    "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 18 >>\n"
    "stream\n{0.5 mul 0 exch 0}\nendstream";

TEST(Separations, ShadingsInSpotInksReachTheirPlates) {
  // Axial shadings from left to right over the page, in one spot ink and in
  // cyan with a spot ink; drawn with sh and as a shading pattern.
  const std::string gold = "[/Separation /Gold /DeviceCMYK 5 0 R]";
  const std::string cyan_gold = "[/DeviceN [/Cyan /Gold] /DeviceCMYK 6 0 R]";
  struct Case {
    const char* space;
    const char* c0;
    const char* c1;
    bool cyan;  // the shading's first component is cyan, rising like Gold
    bool pattern;
  };
  const Case cases[] = {
      {"7 0 R", "[0]", "[1]", false, false},
      {"8 0 R", "[1 0]", "[1 1]", true, false},
      {"8 0 R", "[1 0]", "[1 1]", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + (c.pattern ? " as a pattern" : ""));
    const std::string fn = std::string("<< /FunctionType 2 /Domain [0 1] /C0 ") + c.c0 + " /C1 " + c.c1 + " /N 1 >>";
    const std::string shading = std::string("<< /ShadingType 2 /ColorSpace ") + c.space +
                                " /Coords [0 0 100 0] /Extend [true true] /Function 9 0 R >>";
    const std::string content = std::string("1 1 0 0 k 0 0 100 100 re f\n") +
                                (c.pattern ? "/Pattern cs /P scn 0 0 100 100 re f" : "/Sh sh");
    const std::string resources =
        "<< /Shading << /Sh 10 0 R >> /Pattern << /P << /PatternType 2 /Shading 10 0 R >> >> >>";
    Separated s(testing::OnePage(content, resources, {kTint, kCyanGoldTint, gold, cyan_gold, fn, shading}));
    ASSERT_NE(s.Spots(), nullptr);
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 10, 50), 27, 3);
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 50, 50), 128, 3);
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 90, 50), 230, 3);
    // The spot ink is not also put into the process plates; a process
    // colorant of the shading is, and the shading knocks out the magenta
    // under it.
    EXPECT_EQ(s.Cmyk(50, 50)[0], c.cyan ? 255 : 0);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(s.Cmyk(50, 50)[k], 0) << k;
  }
}

// A Coons patch over the page in [/Cyan /Gold]: cyan rises along x, Gold
// along y. Corners (0,0) (0,100) (100,100) (100,0) in stream order, then
// their colours (cyan, Gold): (0,0) (0,1) (1,1) (1,0).
std::string CyanGoldPatchPage(const std::string& content) {
  const std::string cyan_gold = "[/DeviceN [/Cyan /Gold] /DeviceCMYK 5 0 R]";
  const std::string data =
      "00 0000 0021 0043 0064 2164 4364 6464 6443 6421 6400 4300 2100 0000 00FF FFFF FF00>";
  const std::string patch = "<< /ShadingType 6 /ColorSpace 6 0 R /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1] /Filter /ASCIIHexDecode /Length " +
                            std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  return testing::OnePage(content, "<< /Shading << /Sh 7 0 R >> >>", {kCyanGoldTint, cyan_gold, patch});
}

// Cyan and Gold of the patch page at points of the page (y up), drawn at
// `scale` pixels a point.
void ExpectCyanGold(const Separated& s, UInt32 scale) {
  ASSERT_NE(s.Spots(), nullptr);
  struct Probe {
    double x, y;  // page units
  };
  for (const Probe& p : {Probe{10, 90}, Probe{50, 50}, Probe{90, 80}, Probe{20, 10}, Probe{80, 20}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    const UInt32 px = UInt32(p.x * scale), py = UInt32((100 - p.y) * scale);
    const double cyan = (px + 0.5) / (100.0 * scale), gold = (100.0 * scale - (py + 0.5)) / (100.0 * scale);
    EXPECT_NEAR(s.Cmyk(px, py)[0], cyan * 255, 6);
    EXPECT_NEAR(Ink(s.Spots(), "Gold", px, py), gold * 255, 6);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(s.Cmyk(px, py)[k], 0) << k;
  }
}

TEST(Separations, MeshShadingsInSpotInksGiveEachPartItsOwnColours) {
  // The parts paint the same triangles one after the other, each with its
  // own colours: the parts after the first take the first one's coverage.
  for (const char* content : {"/Sh sh", "/Sh sh /Sh sh"}) {
    SCOPED_TRACE(content);
    const UInt64 taken = Render::MeshCoverageTakenForTesting();
    Separated s(CyanGoldPatchPage(content));
    EXPECT_GT(Render::MeshCoverageTakenForTesting(), taken);
    ExpectCyanGold(s, 1);
  }
  // Past the coverage's bytes (a million pixels at 24 bytes each) it is let
  // go: every part scan-converts, with the same colours.
  const UInt64 taken = Render::MeshCoverageTakenForTesting();
  Separated large(CyanGoldPatchPage("/Sh sh"), 720);
  EXPECT_EQ(Render::MeshCoverageTakenForTesting(), taken);
  ExpectCyanGold(large, 10);
}

TEST(Separations, MeshCoverageIsTakenOnlyWhereItWasKeptAlike) {
  // Two triangles of one pixel each, kept by a first pass.
  const double first[6] = {0, 0, 1, 0, 0, 1}, second[6] = {1, 1, 2, 1, 1, 2}, moved[6] = {1, 1, 2, 1, 1, 3};
  auto keep = [&](Render::MeshCoverage& c) {
    EXPECT_FALSE(c.BeginPass(0, 0, 4, 4, true));
    EXPECT_TRUE(c.Keeping());
    c.Keep(first);
    c.Add(0, 255, 0.25, 0.25);
    c.Keep(second);
    c.Add(5, 128, 0.5, 0.25);
  };
  struct Case {
    const char* what;
    Int32 x0, w;
    bool anti_alias;
    const double* later;  // the second triangle of the later pass
    bool takes;           // the later pass takes from the start
    bool takes_second;
  };
  const Case cases[] = {
      {"the same triangles", 0, 4, true, second, true, true},
      {"a corner moved", 0, 4, true, moved, true, false},
      {"another box", 1, 4, true, second, false, false},
      {"a box of another width", 0, 5, true, second, false, false},
      {"anti-aliasing off", 0, 4, false, second, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Render::MeshCoverage coverage;
    keep(coverage);
    EXPECT_EQ(coverage.BeginPass(c.x0, 0, c.w, 4, c.anti_alias), c.takes);
    EXPECT_FALSE(coverage.Keeping());
    if (!c.takes) continue;
    size_t count = 0;
    const Render::MeshCoverage::Covered* got = coverage.Take(first, count);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(got->pixel, 0u);
    got = coverage.Take(c.later, count);
    EXPECT_EQ(got != nullptr, c.takes_second);
    EXPECT_EQ(coverage.Taking(), c.takes_second);
    if (got) {
      ASSERT_EQ(count, 1u);
      EXPECT_EQ(got->pixel, 5u);
      EXPECT_EQ(got->cover, 128u);
    }
    // Nothing more in this pass, not even the triangles that follow.
    EXPECT_EQ(coverage.Take(first, count), nullptr);
    // A further pass starts from the first triangle again.
    EXPECT_TRUE(coverage.BeginPass(0, 0, 4, 4, true));
    EXPECT_NE(coverage.Take(first, count), nullptr);
  }

  // Past its bytes the coverage is let go at once, and no later pass takes.
  const size_t two = 2 * sizeof(Render::MeshCoverage::Kept) + sizeof(Render::MeshCoverage::Covered);
  Render::MeshCoverage small(two);
  keep(small);
  EXPECT_TRUE(small.Dropped());
  EXPECT_FALSE(small.Keeping());
  EXPECT_TRUE(small.triangles.empty());
  EXPECT_TRUE(small.pixels.empty());
  EXPECT_FALSE(small.BeginPass(0, 0, 4, 4, true));
  size_t count = 0;
  EXPECT_EQ(small.Take(first, count), nullptr);
  // Just within its bytes it is kept whole.
  Render::MeshCoverage exact(two + sizeof(Render::MeshCoverage::Covered));
  keep(exact);
  EXPECT_FALSE(exact.Dropped());
  EXPECT_EQ(exact.pixels.size(), 2u);
  EXPECT_TRUE(exact.BeginPass(0, 0, 4, 4, true));
}

TEST(Separations, DeviceNImagesSplitIntoTheirPlates) {
  // Two pixels in [/Cyan /Gold]: (0x40, 0x80) and (0xFF, 0x00), over
  // magenta; then the same with overprint, which keeps the magenta.
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace 7 0 R "
      "/Filter /ASCIIHexDecode /Length 9 >>\nstream\n4080FF00>\nendstream";
  // The same samples at 4 bits with an inverted Decode for Gold.
  const std::string image4 =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace 7 0 R "
      "/Decode [0 1 1 0] /Filter /ASCIIHexDecode /Length 5 >>\nstream\n4FF0>\nendstream";
  const std::string content =
      "0 1 0 0 k 0 0 100 100 re f\n"
      "q 100 0 0 25 0 75 cm /Im Do Q\n"
      "q /OP gs 100 0 0 25 0 50 cm /Im Do Q\n"
      "q 100 0 0 25 0 25 cm /Im4 Do Q\n";
  const std::string res = "<< /XObject << /Im 8 0 R /Im4 9 0 R >> /ExtGState << /OP << /OP true /op true >> >> >>";
  Separated s(testing::OnePage(content, res,
                               {kTint, kCyanGoldTint, "[/DeviceN [/Cyan /Gold] /DeviceCMYK 6 0 R]", image, image4}));
  ASSERT_NE(s.Spots(), nullptr);
  // Knocking out: row 10.
  EXPECT_EQ(Ink(s.Spots(), "Gold", 20, 10), 128);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 80, 10), 0);
  EXPECT_EQ(s.Cmyk(20, 10)[0], 0x40);
  EXPECT_EQ(s.Cmyk(80, 10)[0], 255);
  EXPECT_EQ(s.Cmyk(20, 10)[1], 0);
  EXPECT_EQ(s.Cmyk(80, 10)[1], 0);
  // Overprinting: the magenta stays.
  EXPECT_EQ(Ink(s.Spots(), "Gold", 20, 35), 128);
  EXPECT_EQ(s.Cmyk(20, 35)[0], 0x40);
  EXPECT_EQ(s.Cmyk(20, 35)[1], 255);
  // Four bits, Gold decoded from 1 down to 0.
  EXPECT_EQ(s.Cmyk(20, 60)[0], 0x44);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 20, 60), 0);
  EXPECT_EQ(s.Cmyk(80, 60)[0], 255);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 80, 60), 255);
  // Untouched by the images: magenta alone.
  EXPECT_EQ(s.Cmyk(50, 90)[1], 255);
  EXPECT_EQ(Ink(s.Spots(), "Gold", 50, 90), 0);

  // The same pixels as an Indexed image over the DeviceN space, and a
  // sample past the table's end, which takes its last entry.
  const std::string indexed =
      "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /BitsPerComponent 8 "
      "/ColorSpace [/Indexed 7 0 R 1 <4080FF00>] /Filter /ASCIIHexDecode /Length 7 >>\nstream\n000107>\nendstream";
  Separated t(testing::OnePage("0 1 0 0 k 0 0 100 100 re f q 90 0 0 25 0 75 cm /Im Do Q",
                               "<< /XObject << /Im 8 0 R >> >>",
                               {kTint, kCyanGoldTint, "[/DeviceN [/Cyan /Gold] /DeviceCMYK 6 0 R]", indexed}));
  EXPECT_EQ(t.Cmyk(15, 10)[0], 0x40);
  EXPECT_EQ(Ink(t.Spots(), "Gold", 15, 10), 128);
  EXPECT_EQ(t.Cmyk(15, 10)[1], 0);
  for (int x : {45, 75}) {
    EXPECT_EQ(t.Cmyk(x, 10)[0], 255) << x;
    EXPECT_EQ(Ink(t.Spots(), "Gold", x, 10), 0) << x;
  }
}

TEST(Separations, BlendModesReachTheSpotPlanes) {
  // Gold at half tint, then paints in blend modes over it: a spot paint
  // blends its tint like any ink; a paint in other inks is no Gold, which
  // Multiply leaves and Screen clears, where Normal knocks it out.
  struct Case {
    const char* paint;
    int gold;
  };
  const Case cases[] = {
      {"/Mul gs /CS0 cs 0.5 scn", 191},
      {"/Mul gs 0 0 1 rg", 128},
      {"/Scr gs 0 0 1 rg", 0},
      {"0 0 1 rg", 0},
      {"/Scr gs /CS0 cs 0.5 scn", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paint);
    Separated s(testing::OnePage(std::string("/CS0 cs 0.5 scn 0 0 100 100 re f ") + c.paint + " 0 0 50 100 re f",
                                 Resources("/CS0 [/Separation /Gold /DeviceCMYK 5 0 R]",
                                           "/Mul << /BM /Multiply >> /Scr << /BM /Screen >>"),
                                 {kTint}));
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 25, 50), c.gold, 2);
    EXPECT_NEAR(Ink(s.Spots(), "Gold", 75, 50), 128, 1);
  }
}

TEST(Separations, OrdinaryRenderingMakesNoPlanes) {
  const std::string pdf =
      testing::OnePage("/CS0 cs 1 scn 0 0 100 100 re f", Resources("/CS0 [/Separation /Gold /DeviceCMYK 5 0 R]"),
                       {kTint});
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  Int32 w, h, stride;
  double dpi;
  const UChar* cmyk = draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDFDraw::kCMYK);
  EXPECT_EQ(draw.GetSpotPlanes(), nullptr);
  // Without separations the spot colour goes through its alternate.
  EXPECT_EQ(cmyk[1], 128);
  EXPECT_EQ(cmyk[2], 255);
}

class SeparationFiles : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kyv_sepXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directory(root / "out");
  }
  void TearDown() override { fs::remove_all(root); }
  std::set<std::string> Listing(const fs::path& dir) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path root;
};

TEST_F(SeparationFiles, EachSpotInkGetsASafelyNamedPlate) {
  // "../../evil" and a slash-laden name must stay inside the output folder.
  const std::string spaces =
      "/A [/Separation /Gold /DeviceCMYK 5 0 R] /B [/Separation /#2E#2E#2F#2E#2E#2Fevil /DeviceCMYK 5 0 R] "
      "/C [/Separation /a#2Fb /DeviceCMYK 5 0 R]";
  const std::string content = "/A cs 1 scn 0 0 50 50 re f /B cs 1 scn 50 50 50 50 re f /C cs 1 scn 0 50 10 10 re f";
  const std::string pdf = testing::OnePage(content, Resources(spaces), {kTint});
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  ExportHints hints;
  hints.color_space = ExportHints::kSeparation;
  ASSERT_TRUE(draw.Export(doc.GetPage(1), (root / "out" / "page.png").string(), "png", hints));
  const std::set<std::string> files = Listing(root / "out");
  EXPECT_EQ(files, (std::set<std::string>{"page_Cyan.png", "page_Magenta.png", "page_Yellow.png",
                                          "page_Black.png", "page_Gold.png", "page_______evil.png",
                                          "page_a_b.png"}));
  EXPECT_EQ(Listing(root), (std::set<std::string>{"out"}));
  // Plates are gray images of the ink: full ink is black.
  const readback::Image gold = readback::ReadPng((root / "out" / "page_Gold.png").string());
  ASSERT_TRUE(gold.ok);
  EXPECT_EQ(gold.At(10, 90)[0], 0);
  EXPECT_EQ(gold.At(90, 10)[0], 255);
  const readback::Image evil = readback::ReadPng((root / "out" / "page_______evil.png").string());
  ASSERT_TRUE(evil.ok);
  EXPECT_EQ(evil.At(90, 10)[0], 0);
}

TEST_F(SeparationFiles, TiffCarriesOneChannelPerSpotInk) {
  const std::string pdf = testing::OnePage("/A cs 0.5 scn 0 0 50 50 re f",
                                           Resources("/A [/Separation /Gold /DeviceCMYK 5 0 R]"), {kTint});
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  ExportHints hints;
  hints.color_space = ExportHints::kSeparation;
  const std::string path = (root / "out" / "page.tif").string();
  ASSERT_TRUE(draw.Export(doc.GetPage(1), path, "tiff", hints));
  const std::vector<readback::Image> pages = readback::ReadTiff(path);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].channels, 5);
  EXPECT_NE(pages[0].ink_names.find("Gold"), std::string::npos);
  EXPECT_EQ(pages[0].At(10, 90)[4], 128);
  EXPECT_EQ(pages[0].At(90, 10)[4], 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
