#include "PDF/Font/FontGenerator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SDF/SaveTestSupport.h"
#include "support/FontTools.h"

namespace kyv {
namespace SDF {
namespace {

using Bytes = std::vector<UInt8>;

// A square of 100 units from (50, 0), and a quadratic arc.
const std::vector<double> kSquare = {50, 0, 150, 0, 150, 100, 50, 100};
const std::vector<UInt8> kSquareOps = {1, 2, 2, 2, 6};
const std::vector<double> kArc = {0, 0, 100, 200, 200, 0};
const std::vector<UInt8> kArcOps = {1, 4, 6};

Bytes Program(FontGenerator& g, const char* name, const std::vector<UInt16>& charset) {
  UInt32 size = 0;
  const UInt8* data = g.WriteProgram(&size, name, "Second", charset);
  return data ? Bytes(data, data + size) : Bytes();
}

size_t Find(const Bytes& hay, const Bytes& needle, size_t from = 0) {
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  return std::string::npos;
}

TEST(FontGenerator, TablesOfAThreeGlyphProgram) {
  FontGenerator g;
  g.AddGlyph(800, {}, {});
  g.AddGlyph(500, kSquare, kSquareOps);
  g.AddGlyph(600, kArc, kArcOps);
  const Bytes p = Program(g, "Generic0-Regular", {32, 65});
  ASSERT_FALSE(p.empty());
  // Header, then the Name INDEX: offsets 1 and 17 for 16 characters.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{1, 0, 4, 4}));
  EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 15), (Bytes{0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 17}));
  // The charset of CIDs 32 and 65 and the one-range FDSelect.
  EXPECT_NE(Find(p, Bytes{0, 0, 0x20, 0, 0x41, 3, 0, 1, 0, 0, 0, 0, 3}), std::string::npos);
  // CIDCount 66: 66 + 139 then 12 34.
  EXPECT_NE(Find(p, Bytes{66 + 139, 12, 34}), std::string::npos);
  // Four strings in order: font name, second name, registry, ordering.
  const std::string text(p.begin(), p.end());
  const size_t strings = text.find("Generic0-RegularSecondTovalisIdentity");
  EXPECT_NE(strings, std::string::npos);
  // The width operand of 500 is 500.5: 16.16 fixed.
  EXPECT_NE(Find(p, Bytes{255, 0x01, 0xF4, 0x80, 0x00}), std::string::npos);

  // A second program from the same generator starts its strings at 391
  // again: both ROS read 393 394 0.
  g.AddGlyph(800, {}, {});
  const Bytes second = Program(g, "Generic1-Regular", {});
  ASSERT_FALSE(second.empty());
  const Bytes ros_first = {0xF8, 0x1D, 0xF8, 0x1E, 139, 12, 30};
  EXPECT_NE(Find(p, ros_first), std::string::npos);
  EXPECT_NE(Find(second, ros_first), std::string::npos);
  EXPECT_EQ(g.GetGlyphCount(), 0u);
}

TEST(FontGenerator, OutsideReaderAgrees) {
  const std::string python = testing::FontToolsPython();
  if (python.empty()) GTEST_SKIP() << "fontTools is not installed";
  FontGenerator g;
  g.SetScale(0.5);  // 2000 units per em
  g.AddGlyph(1600, {}, {});
  g.AddGlyph(1000, kSquare, kSquareOps);
  g.AddGlyph(1200, kArc, kArcOps);
  const Bytes p = Program(g, "Generic7-Regular", {5, 9});
  const std::string path = savetest::TempPath("gen.cff");
  savetest::WriteFile(path, std::string(p.begin(), p.end()));
  const std::string out = testing::RunPython(python, testing::kCffReport, {path});
  std::remove(path.c_str());
  EXPECT_NE(out.find("NAME Generic7-Regular"), std::string::npos) << out;
  EXPECT_NE(out.find("ROS Tovalis/Identity/0"), std::string::npos) << out;
  EXPECT_NE(out.find("GLYPHS 3"), std::string::npos) << out;
  EXPECT_NE(out.find("CHARSET 5 9"), std::string::npos) << out;
  // Scaled by a half: the square spans 25..75 by 0..50, the arc's top is at
  // half its control point's height.
  const auto bounds = [&out](const char* glyph) {
    std::vector<double> b(4, -1);
    const size_t at = out.find(std::string("GLYPH ") + glyph + " (");
    if (at != std::string::npos)
      std::sscanf(out.c_str() + out.find('(', at), "(%lf, %lf, %lf, %lf)", &b[0], &b[1], &b[2], &b[3]);
    return b;
  };
  const std::vector<double> square = bounds("cid00005"), arc = bounds("cid00009");
  const double want_square[] = {25, 0, 75, 50}, want_arc[] = {0, 0, 100, 50};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(square[i], want_square[i], 0.001) << out;
    EXPECT_NEAR(arc[i], want_arc[i], 0.001) << out;
  }
  EXPECT_NE(out.find("cid00005 (25, 0, 75, 50) 500.5"), std::string::npos) << out;
  EXPECT_NE(out.find("END"), std::string::npos) << out;
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
