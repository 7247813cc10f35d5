// The page's float manager as the line builder sees it (free intervals,
// edges, the attempt rule, the raster), and the model pieces floats and
// pictures rest on: polygons, QR sizes, image references, serialisation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/BoxInsets.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/ElementCodec.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/MutableFloatingBox.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

namespace kyv {
namespace Layout {
namespace {

FloatShape Box(UInt32 id, Int32 x, Int32 y, Int32 w, Int32 h, Int32 mode = SpaceFillingAround) {
  FloatShape s;
  s.id = id;
  s.box = RefRect{x, y, w, h};
  s.mode = mode;
  return s;
}

// Letter page: 612 x 792 pt.
constexpr Int32 kPageW = 612 * 40, kPageH = 792 * 40;

TEST(FloatManager, FreeIntervalsOfABandBesideFloats) {
  struct Case {
    const char* name;
    std::vector<FloatShape> floats;
    Int32 top, bottom, left, right;
    std::vector<FreeInterval> want;
  };
  FloatShape padded = Box(1, 4000, 1000, 2000, 2000);
  padded.distance = PaddingX4(400, 0, 400, 0);
  FloatShape beside = Box(1, 4000, 1000, 2000, 2000, SpaceFillingNotBeside);
  FloatShape none = Box(1, 4000, 1000, 2000, 2000, SpaceFillingNone);
  // A triangle pointing down: wide at its top, narrow at its foot.
  FloatShape through = Box(1, 4000, 1000, 4000, 4000, SpaceFillingThrough);
  through.outline = {{4000, 1000}, {8000, 1000}, {6000, 5000}};
  // A U open at its top: "through" lets text into the hollow, "tight"
  // keeps to its outer sides.
  const std::vector<PolygonVertex> cup = {{2000, 0}, {4000, 0}, {4000, 3000}, {6000, 3000},
                                          {6000, 0}, {8000, 0}, {8000, 5000}, {2000, 5000}};
  FloatShape cup_through = Box(1, 2000, 0, 6000, 5000, SpaceFillingThrough);
  cup_through.outline = cup;
  FloatShape cup_tight = cup_through;
  cup_tight.mode = SpaceFillingTight;
  FloatShape cup_padded = cup_through;
  cup_padded.distance = PaddingX4(100, 0, 100, 0);
  // An outline of too many vertices wraps as its box.
  FloatShape huge = Box(1, 4000, 1000, 2000, 2000, SpaceFillingThrough);
  for (size_t i = 0; i <= FloatManager::kMaxOutlineVertices; ++i)
    huge.outline.push_back({static_cast<Int32>(4000 + i % 2), static_cast<Int32>(1000 + i)});
  // Without three vertices the box counts.
  FloatShape two_points = Box(1, 4000, 1000, 2000, 2000, SpaceFillingThrough);
  two_points.outline = {{4000, 1000}, {6000, 3000}};
  const auto sided = [](Int32 x, UInt8 side) {
    FloatShape f = Box(1, x, 1000, 2000, 2000);
    f.side = side;
    return f;
  };
  const std::vector<Case> cases = {
      {"no floats", {}, 0, 500, 0, 10000, {{0, 10000}}},
      {"text on the left only", {sided(4000, FloatWrapLeft)}, 900, 1400, 0, 10000, {{0, 4000}}},
      {"text on the right only", {sided(4000, FloatWrapRight)}, 900, 1400, 0, 10000, {{6000, 4000}}},
      {"largest side: equal sides take the left", {sided(4000, FloatWrapLargest)}, 900, 1400, 0, 10000, {{0, 4000}}},
      {"largest side: the wider right", {sided(2000, FloatWrapLargest)}, 900, 1400, 0, 10000, {{4000, 6000}}},
      {"one side leaves the band outside the float alone", {sided(4000, FloatWrapLeft)}, 0, 1000, 0, 10000, {{0, 10000}}},
      {"through: text in the hollow", {cup_through}, 1000, 1400, 0, 10000, {{0, 2000}, {4000, 2000}, {8000, 2000}}},
      {"through: wrap distance beside each arm", {cup_padded}, 1000, 1400, 0, 10000,
       {{0, 1900}, {4100, 1800}, {8100, 1900}}},
      {"through: the band reaches the hollow's floor", {cup_through}, 2800, 3200, 0, 10000, {{0, 2000}, {8000, 2000}}},
      {"tight: the hollow stays empty", {cup_tight}, 1000, 1400, 0, 10000, {{0, 2000}, {8000, 2000}}},
      {"an outline of two points is the box", {two_points}, 1500, 1600, 0, 10000, {{0, 4000}, {6000, 4000}}},
      {"an outline of too many points is the box", {huge}, 1500, 1600, 0, 10000, {{0, 4000}, {6000, 4000}}},
      {"band above the float", {Box(1, 4000, 1000, 2000, 2000)}, 0, 1000, 0, 10000, {{0, 10000}}},
      {"float in the middle", {Box(1, 4000, 1000, 2000, 2000)}, 900, 1400, 0, 10000, {{0, 4000}, {6000, 4000}}},
      {"wrap distance", {padded}, 900, 1400, 0, 10000, {{0, 3600}, {6400, 3600}}},
      {"719 units are dropped", {Box(1, 719, 0, 9281, 2000)}, 0, 500, 0, 10000, {}},
      {"720 units are kept", {Box(1, 720, 0, 9280, 2000)}, 0, 500, 0, 10000, {{0, 720}}},
      {"not beside takes the band", {beside}, 900, 1400, 0, 10000, {}},
      {"mode none is no obstruction", {none}, 900, 1400, 0, 10000, {{0, 10000}}},
      {"two floats", {Box(1, 0, 0, 2000, 5000), Box(2, 8000, 0, 2000, 5000)}, 0, 500, 0, 10000, {{2000, 6000}}},
      {"through: the outline near its foot", {through}, 4000, 4400, 0, 12000, {{0, 5500}, {6500, 5500}}},
  };
  for (const Case& c : cases) {
    FloatManager fm;
    fm.BeginPage(kPageW, kPageH);
    for (const FloatShape& f : c.floats) fm.RegisterFloat(f);
    EXPECT_EQ(fm.FreeIntervals(c.top, c.bottom, c.left, c.right), c.want) << c.name;
  }
}

// Beside an outline the blocked width changes within the box: a line that
// finds no room moves down by short steps, not to the box's foot.
TEST(FloatManager, BesideAnOutlineALineStepsDown) {
  FloatManager fm;
  fm.BeginPage(kPageW, kPageH);
  // A triangle wide at its top across the whole column, narrow at its foot.
  FloatShape wedge = Box(1, 0, 0, 10000, 8000, SpaceFillingTight);
  wedge.outline = {{0, 0}, {10000, 0}, {0, 8000}};
  fm.RegisterFloat(wedge);
  EXPECT_TRUE(fm.HasOutlines());
  EXPECT_TRUE(fm.FreeIntervals(0, 400, 0, 10000).empty());
  // A 64th of the float's height, at least 2 points; without the steps
  // the outline counts as its box.
  EXPECT_EQ(fm.NextFloatEdge(0, 0, 10000), std::max(FloatManager::kOutlineStep, 8000 / FloatManager::kOutlineStepsPerFloat));
  EXPECT_EQ(fm.NextFloatEdge(0, 0, 10000, false), 8000);
  // Stepping down finds room long before the foot: where the hypotenuse
  // leaves at least the narrowest interval free.
  Int32 y = 0;
  for (int steps = 0; steps < 200 && fm.FreeIntervals(y, y + 400, 0, 10000).empty(); ++steps)
    y = fm.NextFloatEdge(y, 0, 10000);
  EXPECT_GT(y, 0);
  EXPECT_LT(y, 1000);
  const std::vector<FreeInterval> room = fm.FreeIntervals(y, y + 400, 0, 10000);
  ASSERT_EQ(room.size(), 1u);
  EXPECT_GE(room[0].start, 10000 - y * 10000 / 8000 - 1);
  EXPECT_EQ(room[0].End(), 10000);
  // A box float still sends the line to its foot.
  fm.BeginPage(kPageW, kPageH);
  fm.RegisterFloat(Box(1, 0, 0, 10000, 8000));
  EXPECT_FALSE(fm.HasOutlines());
  EXPECT_EQ(fm.NextFloatEdge(0, 0, 10000), 8000);
}

TEST(FloatManager, NextEdgeAndClearing) {
  FloatManager fm;
  fm.BeginPage(kPageW, kPageH);
  fm.RegisterFloat(Box(1, 0, 1000, 2000, 3000));
  fm.RegisterFloat(Box(2, 8000, 2000, 2000, 5000));
  EXPECT_EQ(fm.NextFloatEdge(1500, 0, 10000), 4000);
  EXPECT_EQ(fm.NextFloatEdge(4000, 0, 10000), 7000);
  EXPECT_EQ(fm.NextFloatEdge(7000, 0, 10000), -1);
  // Floats outside the line's span do not count.
  EXPECT_EQ(fm.NextFloatEdge(1500, 3000, 7000), -1);
  // Clearing all from a band beside the first float goes below both (the
  // second starts beside the first).
  EXPECT_EQ(fm.ClearBelow(1500, 2500, 0, 10000, 0), 7000);
  EXPECT_EQ(fm.ClearBelow(1500, 1800, 0, 10000, 1, 5000), 4000);
  EXPECT_EQ(fm.ClearBelow(100, 500, 0, 10000, 0), 100);
}

TEST(FloatManager, APageIsFinalWhenItsFloatsStayOrAfter24Attempts) {
  FloatManager fm;
  fm.BeginPage(kPageW, kPageH);
  EXPECT_TRUE(fm.IsPageFinal());
  fm.RegisterFloat(Box(7, 100, 100, 1000, 1000));
  EXPECT_FALSE(fm.IsPageFinal());
  fm.RetryPage(kPageW, kPageH);
  // The float of the attempt before stands until it is placed again.
  EXPECT_EQ(fm.FreeIntervals(500, 600, 0, 5000), (std::vector<FreeInterval>{{1100, 3900}}));
  fm.RegisterFloat(Box(7, 100, 100, 1000, 1000));
  EXPECT_TRUE(fm.IsPageFinal());

  // A float that moves on at every attempt never settles: the page is kept
  // as the 24th attempt left it.
  fm.BeginPage(kPageW, kPageH);
  Int32 attempts = 0;
  while (true) {
    ++attempts;
    fm.RegisterFloat(Box(1, attempts * 100, 0, 1000, 1000));
    if (fm.IsPageFinal()) break;
    fm.RetryPage(kPageW, kPageH);
    ASSERT_LT(attempts, 100);
  }
  EXPECT_EQ(attempts, FloatManager::kMaxPageAttempts);

  // Two floats that push each other back and forth go round in a cycle:
  // the page ends at the first attempt that lays it out as the 24th would
  // (the same place in the cycle), not after 24 attempts.
  fm.BeginPage(kPageW, kPageH);
  attempts = 0;
  while (true) {
    ++attempts;
    fm.RegisterFloat(Box(1, (attempts % 2) * 1000, 0, 1000, 1000));
    if (fm.IsPageFinal()) break;
    fm.RetryPage(kPageW, kPageH);
    ASSERT_LT(attempts, 100);
  }
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(attempts % 2, FloatManager::kMaxPageAttempts % 2);

  // Floats of headers are fixed: never compared, always there.
  fm.BeginPage(kPageW, kPageH);
  fm.RegisterFloat(Box(3, 0, 0, 1000, 1000));
  fm.FixRegistered();
  EXPECT_TRUE(fm.IsPageFinal());
  fm.RetryPage(kPageW, kPageH);
  EXPECT_EQ(fm.FreeIntervals(0, 100, 0, 5000), (std::vector<FreeInterval>{{1000, 4000}}));
}

// What each attempt registers, given the floats it starts from: the
// attempts seen by the page loop, until the manager calls the page final.
Int32 AttemptsUntilFinal(FloatManager& fm, const std::vector<std::vector<FloatShape>>& cycle, size_t lead_in,
                         const std::vector<FloatShape>& lead) {
  fm.BeginPage(kPageW, kPageH);
  for (Int32 attempt = 1; attempt <= 100; ++attempt) {
    const size_t k = static_cast<size_t>(attempt - 1);
    const std::vector<FloatShape>& now = k < lead_in ? lead : cycle[(k - lead_in) % cycle.size()];
    for (const FloatShape& f : now) fm.RegisterFloat(f);
    if (fm.IsPageFinal()) return attempt;
    fm.RetryPage(kPageW, kPageH);
  }
  return -1;
}

TEST(FloatManager, AttemptsThatGoRoundInACycleEndAtTheLastAttemptsPlace) {
  const FloatShape a = Box(1, 0, 0, 1000, 1000), b = Box(1, 0, 2000, 1000, 1000), c = Box(2, 5000, 0, 500, 500);
  struct Case {
    std::vector<std::vector<FloatShape>> cycle;
    size_t lead_in;
    std::vector<FloatShape> lead;
    Int32 attempts;
  };
  const std::vector<Case> cases = {
      // Settles at once: the attempt after the first finds its floats where
      // they were.
      {{{a}}, 0, {}, 2},
      // A float that pushes its own line off the page: it is there, then not.
      {{{a}, {}}, 0, {}, 2},
      // A cycle of three from the page's start: 24 - 3 is a whole number
      // of cycles.
      {{{a}, {b}, {}}, 0, {}, 3},
      // A cycle of two that starts after a first attempt of its own.
      {{{a}, {b}}, 1, {c}, 4},
      // A cycle of five: the 24th attempt's place in it is reached later.
      {{{a}, {b}, {c}, {a, c}, {}}, 0, {}, 9},
  };
  FloatManager fm;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& t = cases[i];
    const Int32 got = AttemptsUntilFinal(fm, t.cycle, t.lead_in, t.lead);
    EXPECT_EQ(got, t.attempts) << "case " << i;
    if (got > static_cast<Int32>(t.lead_in)) {
      // The layout kept is the one the 24th attempt would have given.
      EXPECT_EQ((got - static_cast<Int32>(t.lead_in)) % static_cast<Int32>(t.cycle.size()),
                (FloatManager::kMaxPageAttempts - static_cast<Int32>(t.lead_in)) % static_cast<Int32>(t.cycle.size()))
          << "case " << i;
    }
  }

  // Placed again under other rules (room kept for notes), earlier attempts
  // say nothing: without them, an empty third attempt would close a cycle
  // of three.
  fm.BeginPage(kPageW, kPageH);
  fm.RegisterFloat(a);
  fm.RetryPage(kPageW, kPageH);
  fm.RegisterFloat(b);
  fm.RetryPage(kPageW, kPageH, false);
  EXPECT_FALSE(fm.IsPageFinal());
}

// A float among the blocks of a page with no width (found by fuzzing):
// the attempt that knows the float has no room left for what places it,
// and the next one, which does not know it, places it again. The page ends
// after the second attempt, with the work of two attempts, not of 24.
TEST(FloatManager, AFloatThatTakesItsOwnPlaceAwayEndsThePageEarly) {
  SimpleFlowDocument doc;
  SimpleSectionDescription& section = doc.GetDefaultSectionDescription();
  section.SetPageSize(0, 2912);
  iContentNode* body = doc.GetCurrentSection();
  body->AddParagraph()->AppendText(StringRef("float "));
  SimpleFloatingBox* f = body->AddFloatingBox();
  f->SetHorizontalRange(0);
  f->SetVerticalRange(0);
  f->SetHorizontalSizeLimit(0);
  f->SetVerticalSizeLimit(0);
  f->SetHorizontalAlignment(0);
  f->SetVerticalAlignment(0);
  f->SetSpaceFillingMode(3);
  f->SetWidth(0);
  f->SetHeight(0);
  f->AddParagraph();
  PaginationDescription description(section);
  ConversionRunInfo info;
  NullContentStream out;
  std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, out, &info);
  pagination->SetPageCap(1);
  ASSERT_TRUE(pagination->PaginateNextPage());
  EXPECT_LE(pagination->Core().Floats().Attempt(), 2);
  EXPECT_LE(pagination->Core().m_lines_built, 2u * 4u);
}

TEST(FloatManager, HostilePositionsNeverSizeTheRaster) {
  FloatManager fm;
  fm.BeginPage(kPageW, kPageH);
  // A quarter point a cell, rounded up to powers of two.
  EXPECT_EQ(fm.RasterWidth(), 4096);
  EXPECT_EQ(fm.RasterHeight(), 4096);
  FloatShape far = Box(1, 0x7FFF0000, 0x7FFF0000, 0x7FFFFFFF, 0x7FFFFFFF);
  far.distance = PaddingX4(100, 100, 100, 100);
  fm.RegisterFloat(far);
  FloatShape near = Box(2, 2000, 2000, 1000, 1000);
  fm.RegisterFloat(near);
  const RefRect clipped = fm.ClippedExtent(far);
  EXPECT_LE(static_cast<Int64>(clipped.x) + clipped.width, kPageW + 100);
  EXPECT_LE(static_cast<Int64>(clipped.y) + clipped.height, kPageH + 100);
  fm.InitRaster();
  ASSERT_NE(fm.Raster(), nullptr);
  EXPECT_EQ(fm.Raster()->Width(), 4096);
  EXPECT_TRUE(fm.HasFloatRasterIntersection(RefRect{2500, 2500, 10, 10}));
  EXPECT_FALSE(fm.HasFloatRasterIntersection(RefRect{100, 100, 500, 500}));
  // A page the size of a hostile converted file gets a bounded raster.
  fm.BeginPage(0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(fm.RasterWidth(), 4096);
  fm.RegisterFloat(near);
  EXPECT_TRUE(fm.HasFloatRasterIntersection(RefRect{2000, 2000, 1000, 1000}));
}

// Alignment offsets of floats: begin undoes the start, middle centres the
// size, end and the far side of inside/outside take what is left (never
// negative for inside/outside), and unknown alignments do not move.
TEST(FloatManager, FloatOffsetsByAlignment) {
  struct Case {
    Int32 area, start, size;
    UInt8 alignment;
    UInt32 flags;
    Int32 expected;
  };
  const Case cases[] = {
      {100, 10, 20, AlignmentBegin, 0, -10},   {100, 10, 20, AlignmentMiddle, 0, 30},
      {100, 10, 20, AlignmentEnd, 0, 70},      {100, 10, 20, AlignmentInside, 1, 0},
      {100, 10, 20, AlignmentInside, 0, 70},   {100, 10, 20, AlignmentOutside, 1, 70},
      {100, 10, 20, AlignmentOutside, 0, 0},   {100, 10, 200, AlignmentInside, 0, 0},
      {100, 10, 200, AlignmentOutside, 1, 0},  {100, 10, 200, AlignmentEnd, 0, -110},
      {100, 10, 20, AlignmentNone, 0, 0},      {100, 10, 20, 0, 0, 0},
      {INT_MAX, INT_MIN, 0, AlignmentEnd, 0, INT_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatOffset(c.area, c.start, c.size, c.alignment, c.flags), c.expected)
        << c.area << " " << c.start << " " << c.size << " " << int(c.alignment) << " " << c.flags;
}

TEST(SimplePolygon, Bounds) {
  SimplePolygon p;
  EXPECT_TRUE(p.GetVertices().empty());
  SimplePolygon::Bounds b = p.GetBounds();
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.width, 0);
  p.AddVertex(7, 8);
  b = p.GetBounds();
  EXPECT_EQ(b.x, 7);
  EXPECT_EQ(b.y, 8);
  EXPECT_EQ(b.width, 0);
  const PolygonVertex v[] = {{10, 20}, {-5, 40}, {30, 0}};
  p.SetVertices(v, 3);
  b = p.GetBounds();
  EXPECT_EQ(b.x, -5);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.width, 35);
  EXPECT_EQ(b.height, 40);
  p.SetVertices(v, 0);
  EXPECT_TRUE(p.GetVertices().empty());
}

TEST(QRCode, SizesAndClampedParameters) {
  // 21 modules for a version-1 symbol and four on each side.
  EXPECT_EQ(QRCodeSize(StringRef("hello")), 29);
  // Levels above 3 would index past the encoder's tables: they are 3.
  EXPECT_EQ(QRCodeSize(StringRef("hello"), 7), QRCodeSize(StringRef("hello"), 3));
  EXPECT_EQ(QRCodeSize(StringRef("hello"), -1), QRCodeSize(StringRef("hello"), 0));
  // A huge border is 100 modules.
  EXPECT_EQ(QRCodeSize(StringRef("hello"), 2, 1e12), 21 + 200);
  EXPECT_EQ(QRCodeSize(StringRef("hello"), 2, -5), 21);
  // More than version 40 holds: no symbol.
  EXPECT_EQ(QRCodeSize(StringRef(std::string(8000, 'x'))), 0);
  std::vector<bool> modules;
  Int32 side = 0;
  EXPECT_FALSE(EncodeQRCode(StringRef(std::string(8000, 'x')), 2, modules, side));
  ASSERT_TRUE(EncodeQRCode(StringRef("hello"), 2, modules, side));
  EXPECT_EQ(side, 21);
  // The finder pattern's corner.
  EXPECT_TRUE(modules[0]);
}

class FakeDownloader : public iImageDownloader {
public:
  bool Fetch(const std::string& url, UInt64 max_bytes, std::vector<UInt8>& out) override {
    ++calls;
    out.assign(std::min<UInt64>(max_bytes + 1, 10), 7);
    return url.find("ok") != std::string::npos;
  }
  int calls = 0;
};

TEST(ImageReferences, OnlyBelowBaseFoldersAndDownloadsWhenTurnedOn) {
  char dir_template[] = "/tmp/kyv-images-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ::mkdir((dir + "/sub").c_str(), 0700);
  std::ofstream(dir + "/sub/pic.png", std::ios::binary) << "PNGDATA";
  std::ofstream(dir + "/big.png", std::ios::binary) << std::string(100, 'b');
  // A link that leads out of the folder.
  ::symlink("/etc/hostname", (dir + "/escape.png").c_str());

  auto downloader = std::make_shared<FakeDownloader>();
  ImageReferencePolicy policy;
  policy.base_folders = {dir};
  policy.downloader = downloader;
  policy.max_image_bytes = 50;
  struct Case {
    const char* reference;
    bool downloads;
    bool ok;
  };
  const Case cases[] = {
      {"sub/pic.png", false, true},
      {"file://sub/pic.png", false, true},
      {"/etc/passwd", false, false},
      {"file:///etc/passwd", false, false},
      {"sub/../../etc/passwd", false, false},
      {"..\\secret.png", false, false},
      {"C:\\Windows\\win.ini", false, false},
      {"escape.png", false, false},
      {"big.png", false, false},
      {"missing.png", false, false},
      {"http://example.com/ok.png", false, false},
      {"http://example.com/ok.png", true, true},
      {"https://example.com/fail.png", true, false},
      {"ftp://example.com/a.png", true, false},
  };
  for (const Case& c : cases) {
    policy.allow_downloads = c.downloads;
    std::vector<UInt8> bytes;
    std::string why;
    EXPECT_EQ(ResolveImageReference(StringRef(c.reference), policy, bytes, why), c.ok) << c.reference << ": " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.reference;
      EXPECT_TRUE(bytes.empty()) << c.reference;
    }
  }
  // Downloads stay off unless turned on: the downloader was asked twice.
  EXPECT_EQ(downloader->calls, 2);
  // Without base folders nothing local is read.
  ImageReferencePolicy none;
  std::vector<UInt8> bytes;
  std::string why;
  EXPECT_FALSE(ResolveImageReference(StringRef(dir + "/sub/pic.png"), none, bytes, why));
  EXPECT_FALSE(ResolveImageReference(StringRef("sub/pic.png"), none, bytes, why));
  EXPECT_EQ(none.max_image_bytes, 64ull << 20);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ImageFillRecord, KeepsTheWholeAddressOfTheBytes) {
  // An address above 4 GiB: a 32-bit word would lose its upper half.
  static const UInt8 bytes[4] = {1, 2, 3, 4};
  ImageFill fill;
  fill.data = reinterpret_cast<const UInt8*>(reinterpret_cast<std::uintptr_t>(bytes) | (UInt64{1} << 40));
  fill.length = 4;
  fill.width = 400;
  fill.height = 200;
  fill.flags = ImageFill::kCrop | ImageFill::kFlipHorizontal;
  fill.crop[2] = 1.0f;
  ContentBufferSink sink;
  sink.DrawPicture(fill);
  const ImageFill back = ElementCodec::ReadImage(sink.ElementAt(0));
  EXPECT_EQ(back.data, fill.data);
  EXPECT_EQ(back.flags, fill.flags);
  EXPECT_EQ(back.crop[2], 1.0f);
  EXPECT_EQ(back.width, 400);
}

TEST(FloatingBox, IdentifierIsNeverTheSentinelAndEveryKeyIsWrittenInOrder) {
  SimpleFlowDocument doc;
  SimpleFloatingBox* f = doc.GetCurrentSection()->AddFloatingBox();
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->GetIdNumber(), SimpleFloatingBox::kNoIdentifier);
  SimpleFloatingBox* g = doc.GetCurrentSection()->AddFloatingBox();
  EXPECT_NE(f->GetIdNumber(), g->GetIdNumber());
  f->SetXPosition(400);
  f->SetHorizontalRange(PageArea::Column);
  f->SetVerticalAlignment(AlignmentMiddle);
  f->SetSpaceFillingMode(SpaceFillingAround);
  const PolygonVertex v[] = {{0, 0}, {10, 0}, {0, 10}};
  f->SetBoundingPolygonVertices(v, 3);
  JsonSerializer json(false, false, true);
  doc.Serialize(json, 0);
  const std::string text(json.Flush().Data());
  const char* keys[] = {"\"SpaceFillingMode\":5",        "\"ZHeight\":0",
                        "\"XPosition\":400",             "\"YPosition\":0",
                        "\"XRelativeOffset\"",           "\"YRelativeOffset\"",
                        "\"ExtraOuterPadding.left\"",    "\"ExtraOuterPadding.up\"",
                        "\"ExtraOuterPadding.right\"",   "\"ExtraOuterPadding.down\"",
                        "\"HorizontalRange\":\"Column\"", "\"VerticalRange\":\"Page\"",
                        "\"HorizontalSizeLimit\":\"Page\"", "\"VerticalSizeLimit\":\"Page\"",
                        "\"HorizontalAlignment\":\"AlignmentNone\"", "\"VerticalAlignment\":\"AlignmentMiddle\"",
                        "\"ShouldConstrainToPage\"",     "\"AllowsNegativeMovement\"",
                        "\"IsPageSpanning\":false",      "\"PositionNestedFloatsLocally\":false",
                        "\"BoundingPolygon\"",           "\"Polygon2D\"",
                        "\"IsBehindText\":false"};
  size_t at = 0;
  for (const char* k : keys) {
    const size_t found = text.find(k, at);
    ASSERT_NE(found, std::string::npos) << k << " in " << text;
    at = found;
  }
}

TEST(FloatingBox, CopiesAndClonesAcrossDocuments) {
  SimpleFlowDocument a, b;
  SimpleFloatingBox* f = a.GetCurrentSection()->AddFloatingBox();
  f->SetYPosition(-200);
  f->SetVerticalRange(PageArea::Paragraph);
  f->SetIsBehindText(true);
  f->SetExtraOuterPadding(2, 80);
  f->AddParagraph()->AppendText(StringRef("inside"));
  SimpleImage* image = f->AddImage();
  image->SetWidth(10.01);
  image->SetCrop(0, 0, 1.5, 0);
  auto* copy = static_cast<SimpleFloatingBox*>(f->CloneInto(*b.GetCurrentSection(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetYPosition(), -200);
  EXPECT_EQ(copy->GetVerticalRange(), PageArea::Paragraph);
  EXPECT_TRUE(copy->GetIsBehindText());
  EXPECT_EQ(copy->GetExtraOuterPadding().right, 80);
  EXPECT_EQ(copy->CountChildren(), 2);
  EXPECT_NE(copy->GetIdNumber(), SimpleFloatingBox::kNoIdentifier);
  const auto* image_copy = static_cast<const SimpleImage*>(copy->LastChild());
  EXPECT_DOUBLE_EQ(image_copy->GetWidth(), 10.01);
  EXPECT_DOUBLE_EQ(image_copy->GetCrop()[2], 1.5);
}

// The box a float holds first, and fixed content's bounds: copied with the
// element, never serialised, standing for a frame that leaves a side open.
TEST(FloatingBox, ChildBoxRectAndExplicitBounds) {
  SimpleFlowDocument doc;
  SimpleFloatingBox* boxed = doc.GetCurrentSection()->AddFloatingBox();
  SimpleBox* inner = boxed->AddBox();
  inner->fixed_width = 4000;
  inner->fixed_height = 1200;
  boxed->AddParagraph();
  const RefRect r = boxed->GetChildBoxRect();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 4000);
  EXPECT_EQ(r.height, 1200);
  SimpleFloatingBox* text = doc.GetCurrentSection()->AddFloatingBox();
  text->AddParagraph();
  text->AddBox();
  const RefRect none = text->GetChildBoxRect();
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  EXPECT_EQ(doc.GetCurrentSection()->AddFloatingBox()->GetChildBoxRect().width, 0);

  struct Case {
    const char* name;
    PaddingX4 frame;
    bool bounds;
    Int32 width, height;  // the sides' sums in use
  };
  const PaddingX4 bounds(100, 200, 300, 400);
  const Case cases[] = {{"frame, no bounds", PaddingX4(0, 0, 50, 60), false, 50, 60},
                        {"frame wins", PaddingX4(0, 0, 50, 60), true, 50, 60},
                        {"no frame", PaddingX4(), true, 400, 600},
                        {"frame without height", PaddingX4(0, 0, 50, 0), true, 400, 600},
                        {"nothing", PaddingX4(), false, 0, 0}};
  for (const Case& c : cases) {
    SimpleFixedContentElement* e = doc.GetCurrentSection()->AddParagraph()->AddFixedContentElement();
    for (Int32 side = 0; side < 4; ++side) e->SetFrameSide(side, c.frame[side]);
    if (c.bounds) e->SetExplicitBounds(&bounds);
    const PaddingX4& sides = e->PlacementSides();
    EXPECT_EQ(sides.left + sides.right, c.width) << c.name;
    EXPECT_EQ(sides.up + sides.down, c.height) << c.name;
  }
  SimpleFixedContentElement* e = doc.GetCurrentSection()->AddParagraph()->AddFixedContentElement();
  e->SetExplicitBounds(&bounds);
  SimpleFlowDocument other;
  auto* copy = static_cast<SimpleFixedContentElement*>(
      e->CloneInto(*other.GetCurrentSection()->AddParagraph(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetExplicitBounds(), nullptr);
  EXPECT_EQ(copy->GetExplicitBounds()->down, 400);
  copy->SetExplicitBounds(nullptr);
  EXPECT_EQ(copy->GetExplicitBounds(), nullptr);
}

TEST(BoxInsets, AlignmentSharesFreeSpaceAndAttachCollapsesMargins) {
  BoxInsets content, frame;
  content.m_inset = PaddingX4(0, 0, 13, 10);
  frame.m_inset = PaddingX4(0, 0, 20, 10);
  struct Case {
    UInt8 alignment;
    Int32 before, after;
  };
  for (const Case& c : {Case{1, 7, 0}, Case{2, 3, 4}, Case{3, 0, 7}, Case{0, 0, 7}, Case{6, 0, 20}}) {
    const auto [before, after] = AlignOffsets(c.alignment, 0, content, frame);
    EXPECT_EQ(before, c.before) << int(c.alignment);
    EXPECT_EQ(after, c.after) << int(c.alignment);
  }
  // Content wider than its frame: no free space, but 6 keeps the frame's.
  BoxInsets wide;
  wide.m_inset = PaddingX4(0, 0, 30, 0);
  for (UInt8 a : {UInt8{1}, UInt8{2}, UInt8{3}}) EXPECT_EQ(AlignOffsets(a, 0, wide, frame), std::make_pair(0, 0));
  EXPECT_EQ(AlignOffsets(6, 0, wide, frame), std::make_pair(0, 20));
  EXPECT_EQ(AlignOffsets(2, 0, wide, 23), std::make_pair(3, 4));
  EXPECT_EQ(AlignOffsets(6, 0, wide, 23), std::make_pair(0, 7));

  // Facing margins 10 and 25 leave 25 between the boxes.
  BoxInsets parent, child;
  parent.m_inset = PaddingX4(0, 0, 100, 50);
  parent.m_margin = PaddingX4(0, 0, 0, 10);
  child.m_inset = PaddingX4(0, 0, 80, 40);
  child.m_margin = PaddingX4(0, 25, 0, 5);
  parent.Attach(3, child);
  EXPECT_EQ(parent.m_inset.down, 50 + 25 + 0 + 40);
  EXPECT_EQ(parent.m_margin.down, 5);
  EXPECT_EQ(parent.m_inset.right, 100);
  // A negative margin moves the whole reach into the inset.
  BoxInsets a, b;
  a.m_inset = PaddingX4(10, 0, 0, 0);
  a.m_margin = PaddingX4(-4, 0, 0, 0);
  b.m_inset = PaddingX4(20, 0, 0, 0);
  b.m_margin = PaddingX4(6, 0, 0, 0);
  a.MergeSide(0, b);
  EXPECT_EQ(a.m_inset.left, 26);
  EXPECT_EQ(a.m_margin.left, -4);
}

// Floats, pictures, anchors and fixed content written and read back give
// the same records, defaults included.
TEST(FloatingBox, SerialisedFormsReadBackToTheSameTree) {
  SimpleFlowDocument src;
  DocumentSection* section = src.GetCurrentSection();
  SimpleParagraph* p = section->AddParagraph();
  p->AppendText(StringRef("before"));
  SimpleFloatingBox* f = p->AddFloatingBox();
  f->SetSpaceFillingMode(SpaceFillingTight);
  f->SetZHeight(-3);
  f->SetXPosition(1234);
  f->SetYPosition(-560);
  f->SetXRelativeOffset(0.25);
  f->SetExtraOuterPadding(0, 40);
  f->SetExtraOuterPadding(3, 80);
  f->SetHorizontalRange(PageArea::LeadingMargin);
  f->SetVerticalRange(PageArea::Paragraph);
  f->SetHorizontalSizeLimit(PageArea::Column);
  f->SetHorizontalAlignment(AlignmentOutside);
  f->SetShouldConstrainToPage(false, true);
  f->SetAllowsNegativeMovement(true, false);
  f->SetIsBehindText(true);
  f->SetIsPageSpanning(true);
  f->SetWidth(4000);
  f->SetWrapSide(FloatWrapLargest);
  const PolygonVertex v[] = {{0, 0}, {4000, 0}, {2000, 3000}};
  f->SetBoundingPolygonVertices(v, 3);
  f->AddParagraph()->AppendText(StringRef("inside"));
  SimpleImage* image = p->AddImage();
  image->SetWidth(72.5);
  image->SetHeight(36);
  image->SetName(StringRef("pictures/a.png"));
  image->SetRotation(90);
  image->SetFlipVertical(true);
  image->SetCrop(0.1, 0, 0.25, 0);
  SimpleImage* qr = section->AddImage();
  qr->SetWidth(100);
  qr->SetQRCode(StringRef("hello"));
  qr->SetECCLevel(1);
  qr->SetBorders(2);
  // An empty QR text is still a stored value: the image keeps it.
  section->AddImage()->SetQRCode(StringRef(""));
  SimplePositionAnchor* a = section->AddPositionAnchor();
  a->SetXPosition(400);
  a->SetYPosition(-200);
  a->SetAffectsResultBox(true);
  a->AddParagraph()->AppendText(StringRef("pinned"));
  SimpleTransformAnchor* t = section->AddTransformAnchor();
  t->SetMatrix(Common::Matrix2D(0, 1, -1, 0, 10, 20));
  SimpleFixedContentElement* fixed = section->AddFixedContentElement();
  fixed->SetFrameSide(2, 800);
  fixed->SetFrameSide(3, 400);
  fixed->SetAlias(StringRef("Chart 1"));

  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  auto json = [](const SimpleFlowDocument& doc, UInt32 options) {
    JsonSerializer out(false, false, true);
    doc.Serialize(out, options);
    return std::string(out.Flush().Data());
  };
  const std::string written = json(src, 0);
  for (const char* piece : {"\"Type\":28", "\"Type\":19", "\"Type\":47", "\"Type\":24", "\"PositionAnchor\"",
                            "\"QRCodeData\":\"hello\"", "\"QRCodeData\":\"\"", "\"WrapSide\":3", "\"pictures/a.png\"",
                            "\"inside\"", "\"pinned\""})
    EXPECT_NE(written.find(piece), std::string::npos) << piece << " in " << written;
  EXPECT_EQ(json(dst, 0), written);
  EXPECT_EQ(json(dst, 1), json(src, 1));
  EXPECT_EQ(dst.Dump(), src.Dump());
}

TEST(Gradient, FromABox) {
  struct Case {
    double angle;
    Int32 type;
    Int32 geom[4];
  };
  const Case cases[] = {{0, eGradientLinear, {0, 25, 100, 0}},
                        {90, eGradientLinear, {50, 0, 0, 50}},
                        {180, eGradientLinear, {100, 25, -100, 0}},
                        {360, eGradientLinear, {0, 25, 100, 0}}};
  for (const Case& c : cases) {
    const Gradient g = Gradient::CreateGradientFromBox(c.angle, 100, 50, c.type, 0xFF000000u, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.m_geom[i], c.geom[i]) << c.angle << " " << i;
    ASSERT_EQ(g.m_stops.size(), 2u);
    EXPECT_EQ(g.m_stops[0].argb, 0xFF000000u);
    EXPECT_EQ(g.m_stops[1].position, 1.0);
  }
  const Gradient r = Gradient::CreateGradientFromBox(0, 30, 40, eGradientRadial, 1, 2);
  EXPECT_EQ(r.m_geom[0], 15);
  EXPECT_EQ(r.m_geom[1], 20);
  EXPECT_EQ(r.m_geom[3], 25);
  EXPECT_THROW(Gradient::CreateGradientFromBox(360.5, 1, 1, 1, 0, 0), LayoutAssertException);
  EXPECT_THROW(Gradient::CreateGradientFromBox(-1, 1, 1, 1, 0, 0), LayoutAssertException);
}

// What a page sends for pictures: their description with the sizes on the
// 1/20 pt grid, crop clamped to 1, rotation and flips; a QR code as modules;
// a refused reference as nothing but a warning.
class PictureRecorder : public NullContentStream {
public:
  void DrawPicture(const ImageFill& p) override { pictures.push_back(p); }
  void Rect(Int32, Int32, Int32, Int32) override { ++rects; }
  std::vector<ImageFill> pictures;
  int rects = 0;
};

TEST(ImagePlacement, PictureDescriptionsSentToThePage) {
  static const UInt8 bytes[3] = {1, 2, 3};
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  p->AppendText(StringRef("a "));
  SimpleImage* a = p->AddImage();
  a->SetData(bytes, 3);
  a->SetWidth(10.01);
  a->SetHeight(10.03);
  a->SetCrop(0, 0, 1.5, 0);
  a->SetRotation(90);
  a->SetFlipHorizontal(true);
  SimpleImage* refused = p->AddImage();
  refused->SetName(StringRef("/etc/passwd"));
  refused->SetWidth(5);
  refused->SetHeight(5);
  SimpleImage* qr = p->AddImage();
  qr->SetWidth(29);
  qr->SetQRCode(StringRef("hello"));
  PictureRecorder out;
  ConversionRunInfo info;
  ASSERT_TRUE(doc.PaginateAll(doc.GetDefaultSectionDescription(), out, &info));
  ASSERT_EQ(out.pictures.size(), 1u);
  const ImageFill& f = out.pictures[0];
  EXPECT_EQ(f.data, bytes);
  EXPECT_EQ(f.length, 3u);
  EXPECT_EQ(f.width, 400);
  EXPECT_EQ(f.height, 402);
  EXPECT_TRUE(f.flags & ImageFill::kCrop);
  EXPECT_EQ(f.crop[2], 1.0f);
  EXPECT_TRUE(f.flags & ImageFill::kRotation);
  EXPECT_EQ(f.rotation, 90);
  EXPECT_TRUE(f.flags & ImageFill::kFlipHorizontal);
  EXPECT_FALSE(f.flags & ImageFill::kFlipVertical);
  // The QR code: its background and its dark runs.
  EXPECT_GT(out.rects, 21);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned = warned || w.find("/etc/passwd") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Found by fuzzing: offsets at the ends of the integer range are moves
// there and back without overflow.
TEST(ImagePlacement, ExtremeAnchorOffsetsAndFrames) {
  SimpleFlowDocument doc;
  DocumentSection* section = doc.GetCurrentSection();
  SimpleParagraph* p = section->AddParagraph();
  SimplePositionAnchor* a = p->AddPositionAnchor();
  a->SetXPosition(INT32_MIN);
  a->SetYPosition(INT32_MIN);
  a->AddParagraph()->AppendText(StringRef("x"));
  SimpleFixedContentElement* fixed = section->AddFixedContentElement();
  fixed->SetFrameSide(0, INT32_MIN);
  fixed->SetFrameSide(1, INT32_MIN);
  SimpleFloatingBox* f = section->AddFloatingBox();
  f->SetXPosition(INT32_MIN);
  f->SetYPosition(INT32_MAX);
  f->SetSpaceFillingMode(SpaceFillingAround);
  f->SetShouldConstrainToPage(false, false);
  f->AddParagraph()->AppendText(StringRef("float"));
  section->AddParagraph()->AppendText(StringRef("after"));
  PictureRecorder out;
  ConversionRunInfo info;
  EXPECT_TRUE(doc.PaginateAll(doc.GetDefaultSectionDescription(), out, &info));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
