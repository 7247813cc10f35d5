// EMF pictures written byte by byte, played into forms and pages: the
// content text for structure (groups, operators), pixels of our own
// renderer at known places for what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ElementWriterImpl.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "EMF2PDF/EMF_ConvertBase.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/MetafileBuilder.h"

namespace kyv {
namespace PDF {
namespace EMF {
namespace {

using testing::EmfBuilder;

std::string StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

int CountOp(const std::string& text, const std::string& op) {
  int n = 0;
  size_t at = 0;
  while ((at = text.find(op + "\n", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n' || text[at - 1] == ' ') ++n;
    at += op.size() + 1;
  }
  return n;
}

// The content of a form played from `bytes` into `box`.
std::string PlayToText(const std::vector<UInt8>& bytes, Rect box = Rect(0, 0, 200, 100)) {
  PDFDoc doc;
  EMF2PDF_Base front(doc);
  EMF2PDF_Options options;
  options.m_targetBox = box;
  return StreamText(front.Convert(nullptr, bytes.data(), bytes.size(), options));
}

// Bounds of what a playback drew, in output units.
Rect PlayBounds(const std::vector<UInt8>& bytes, const EMF2PDF_Options& options) {
  PDFDoc doc;
  ElementWriterImpl writer;
  writer.Begin(doc.GetSDFDoc(), true);
  EMF_ConvertBase player(std::make_shared<EMF_FontList>(), writer, *doc.GetSDFDoc(), options);
  player.EnumEMF(bytes.data(), bytes.size());
  writer.End();
  return player.GetBounds();
}

struct Pixels {
  std::vector<UChar> px;
  Int32 w = 0, h = 0, stride = 0;
  unsigned RGB(int x, int y) const {
    const UChar* p = px.data() + y * stride + 3 * x;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  bool Near(int x, int y, unsigned rgb, int tol = 40) const {
    const UChar* p = px.data() + y * stride + 3 * x;
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - int((rgb >> (16 - 8 * i)) & 0xFF)) > tol) return false;
    return true;
  }
};

// The picture drawn on a page of the box's size, rendered at 72 dpi.
Pixels Render(const std::vector<UInt8>& bytes, double w = 200, double h = 100) {
  PDFDoc doc;
  Page page = doc.PageCreate(Rect(0, 0, w, h));
  doc.PagePushBack(page);
  EMF2PDF_Base front(doc);
  EMF2PDF_Options options;
  options.m_targetBox = Rect(0, 0, w, h);
  front.ConvertBytes(page, bytes.data(), bytes.size(), options);
  PDFDraw draw(72);
  Pixels out;
  double dpi;
  const UChar* px = draw.GetBitmap(page, out.w, out.h, out.stride, dpi, PDFDraw::kRGB);
  out.px.assign(px, px + size_t(out.stride) * out.h);
  return out;
}

TEST(EMFPlayback, HeaderFaultsFailWithTheirMessages) {
  struct Case {
    const char* label;
    UInt32 offset;
    UInt32 value;
    const char* message;
  };
  const Case cases[] = {
      {"signature", 40, 0x12345678, "EMR_HEADER Signature field is not 0x464D4520 (' FME')"},
      {"version", 44, 0x20000, "EMR_HEADER Version field is not 0x00010000"},
      {"records", 52, 0x80000000u, "Malformed emf header"},
      {"handles", 56, 0x8000, "Malformed emf header"},
  };
  for (const Case& c : cases) {
    std::vector<UInt8> bytes = EmfBuilder(0, 0, 200, 100).Eof().Bytes();
    std::memcpy(&bytes[c.offset], &c.value, 4);
    if (c.offset == 56) bytes[58] = bytes[59] = 0;
    try {
      PlayToText(bytes);
      ADD_FAILURE() << c.label << " did not throw";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), c.message) << c.label;
    }
  }
  PDFDoc doc;
  EMF2PDF_Base front(doc);
  try {
    front.Convert(nullptr, nullptr, 0, EMF2PDF_Options());
    ADD_FAILURE() << "null buffer accepted";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "EMF file is invalid!");
  }
}

TEST(EMFPlayback, PictureMapsOntoTheTargetBox) {
  const std::vector<UInt8> bytes =
      EmfBuilder(0, 0, 200, 100).SolidBrush(1, 0x0000FF).Rectangle(0, 0, 200, 100).Eof().Bytes();
  struct Case {
    const char* label;
    Rect box;
    UInt32 resolution;
    bool keep;
    Rect want;
  };
  const Case cases[] = {
      {"unit square", Rect(0, 0, 1, 1), 0, false, Rect(0, 0, 1, 1)},
      {"letter page keeps the aspect", Rect(0, 0, 612, 792), 0, true, Rect(0, 243, 612, 549)},
      {"96 dpi", Rect(0, 0, 612, 792), 96, true, Rect(231, 358.5, 381, 433.5)},
      {"stretched", Rect(0, 0, 612, 792), 0, false, Rect(0, 0, 612, 792)},
  };
  for (const Case& c : cases) {
    EMF2PDF_Options o;
    o.m_targetBox = c.box;
    o.m_resolution = c.resolution;
    o.m_keepAspectRatio = c.keep;
    const Rect b = PlayBounds(bytes, o);
    EXPECT_NEAR(b.x1, c.want.x1, 1e-6) << c.label;
    EXPECT_NEAR(b.y1, c.want.y1, 1e-6) << c.label;
    EXPECT_NEAR(b.x2, c.want.x2, 1e-6) << c.label;
    EXPECT_NEAR(b.y2, c.want.y2, 1e-6) << c.label;
  }
}

TEST(EMFPlayback, DrawsFilledAndStrokedShapesAtTheirPlace) {
  // Left half red, a blue band across the right half, nothing until the
  // brush is selected.
  const std::vector<UInt8> bytes = EmfBuilder(0, 0, 200, 100)
                                       .Rectangle(150, 0, 200, 20)  // no brush, no pen: invisible
                                       .SolidBrush(1, 0x0000FF)
                                       .Rec(37, {int32_t(0x80000008)})  // NULL_PEN
                                       .Rectangle(0, 0, 100, 100)
                                       .SolidBrush(2, 0xFF0000)
                                       .Rectangle(100, 40, 200, 60)
                                       .Eof()
                                       .Bytes();
  const Pixels p = Render(bytes);
  EXPECT_TRUE(p.Near(50, 50, 0xFF0000)) << std::hex << p.RGB(50, 50);
  EXPECT_TRUE(p.Near(150, 50, 0x0000FF)) << std::hex << p.RGB(150, 50);
  EXPECT_TRUE(p.Near(150, 80, 0xFFFFFF)) << std::hex << p.RGB(150, 80);
  EXPECT_TRUE(p.Near(175, 10, 0xFFFFFF)) << std::hex << p.RGB(175, 10);
}

TEST(EMFPlayback, MapModesAndWorldTransformsPlaceTheSameSquare) {
  // A 50 x 50 device-pixel square at (100, 25) reached through different
  // mappings; its middle is at page (125, 50).
  struct Case {
    const char* label;
    std::vector<std::pair<UInt32, std::vector<int32_t>>> setup;
    int32_t l, t, r, b;
  };
  const Case cases[] = {
      {"MM_TEXT", {}, 100, 25, 150, 75},
      {"anisotropic halves", {{17, {8}}, {9, {400, 200}}, {11, {200, 100}}}, 200, 50, 300, 150},
      {"isotropic", {{17, {7}}, {9, {100, 100}}, {11, {100, 100}}}, 100, 25, 150, 75},
      {"window origin", {{10, {-100, -25}}}, 0, 0, 50, 50},
      {"viewport origin", {{12, {100, 25}}}, 0, 0, 50, 50},
      {"world translation", {{35, {0x3F800000, 0, 0, 0x3F800000, 0x42C80000, 0x41C80000}}}, 0, 0, 50, 50},
  };
  for (const Case& c : cases) {
    EmfBuilder e(0, 0, 200, 100);
    for (const auto& [type, fields] : c.setup) {
      e.Begin(type);
      for (int32_t v : fields) e.U32(static_cast<uint32_t>(v));
      e.End();
    }
    e.SolidBrush(1, 0x00FF00).Rec(37, {int32_t(0x80000008)}).Rectangle(c.l, c.t, c.r, c.b).Eof();
    const Pixels p = Render(e.Bytes());
    EXPECT_TRUE(p.Near(125, 50, 0x00FF00)) << c.label << " " << std::hex << p.RGB(125, 50);
    EXPECT_TRUE(p.Near(90, 50, 0xFFFFFF)) << c.label << " " << std::hex << p.RGB(90, 50);
    EXPECT_TRUE(p.Near(160, 50, 0xFFFFFF)) << c.label << " " << std::hex << p.RGB(160, 50);
  }
}

TEST(EMFPlayback, SavedLevelsAndClipGroupsStayBalanced) {
  struct Case {
    const char* label;
    std::vector<std::pair<UInt32, std::vector<int32_t>>> records;
    bool eof;
    int q;
  };
  const Case cases[] = {
      {"save clip save clip", {{33, {}}, {30, {0, 0, 100, 100}}, {33, {}}, {30, {10, 10, 50, 50}}}, true, 3},
      {"restore -5 at level 3 pops two",
       {{33, {}}, {33, {}}, {30, {0, 0, 100, 100}}, {34, {-5}}, {30, {0, 0, 10, 10}}}, true, 3},
      {"restore 1 does nothing", {{33, {}}, {30, {0, 0, 100, 100}}, {34, {1}}}, true, 2},
      {"no EOF", {{33, {}}, {30, {0, 0, 100, 100}}, {33, {}}, {30, {0, 0, 50, 50}}}, false, 3},
      {"SETMAPMODE 9 ends playback", {{30, {0, 0, 100, 100}}, {17, {9}}, {30, {0, 0, 50, 50}}}, true, 2},
  };
  for (const Case& c : cases) {
    EmfBuilder e(0, 0, 200, 100);
    for (const auto& [type, fields] : c.records) {
      e.Begin(type);
      for (int32_t v : fields) e.U32(static_cast<uint32_t>(v));
      e.End();
    }
    if (c.eof) e.Eof();
    const std::string text = PlayToText(e.Bytes());
    EXPECT_EQ(CountOp(text, "q"), c.q) << c.label << "\n" << text;
    EXPECT_EQ(CountOp(text, "Q"), c.q) << c.label << "\n" << text;
  }
}

TEST(EMFPlayback, DeepSavesAreCappedAndBalanced) {
  EmfBuilder e(0, 0, 200, 100);
  for (int i = 0; i < 5000; ++i) {
    e.Rec(33, {});
    e.Rec(30, {0, 0, 200 - i % 100, 100});
  }
  e.Rec(34, {-6000});
  e.Rec(30, {0, 0, 10, 10});
  const std::string text = PlayToText(e.Eof().Bytes());
  EXPECT_EQ(CountOp(text, "q"), CountOp(text, "Q"));
  // Nesting follows the saved levels, which stop at the cap.
  int depth = 0, deepest = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if ((i == 0 || text[i - 1] == '\n') && text[i + 1] == '\n') {
      if (text[i] == 'q') deepest = std::max(deepest, ++depth);
      if (text[i] == 'Q') --depth;
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_LE(deepest, 2 + EMF_ConvertBase::kMaxSavedLevels);
}

TEST(EMFPlayback, HostileRecordSizesEndTheWalk) {
  // Each damaged record comes after a drawn rectangle: the rectangle stays,
  // the walk ends, the content is balanced.
  struct Case {
    const char* label;
    UInt32 size;
  };
  const Case cases[] = {{"size 0", 0}, {"size 4", 4}, {"size 10", 10}, {"past the end", 0x7FFFFFF0}};
  for (const Case& c : cases) {
    EmfBuilder e(0, 0, 200, 100);
    e.SolidBrush(1, 0x0000FF).Rectangle(0, 0, 100, 100);
    e.Rec(43, {0, 0, 200, 100});
    std::vector<UInt8> bytes = e.Eof().Bytes();
    // The second rectangle is the record before EOF (24 bytes + 20 of EOF).
    const size_t at = bytes.size() - 20 - 24;
    std::memcpy(&bytes[at + 4], &c.size, 4);
    const std::string text = PlayToText(bytes);
    EXPECT_EQ(CountOp(text, "q"), CountOp(text, "Q")) << c.label;
    EXPECT_EQ(CountOp(text, "f*"), 1) << c.label << "\n" << text;
  }
}

TEST(EMFPlayback, ShortAndOutOfRangeRecordsAreSkipped) {
  // Records whose fields run past their size, creation records with handles
  // outside the table, and text whose string lies outside the record: each
  // is skipped and the rectangle after them is drawn.
  EmfBuilder e(0, 0, 200, 100, 4);
  e.Rec(43, {0, 0});                      // RECTANGLE without its box
  e.Rec(39, {99, 0, 0x0000FF, 0});        // brush beyond nHandles
  e.Rec(37, {99});
  e.Rec(4, {0, 0, 0, 0, 1000000, 1, 1});  // POLYLINE claiming a million points
  e.Rec(56, {0, 0, 0, 0, 100, 0, 0});     // POLYDRAW claiming 100 points
  e.Rec(94, {2, 0, 0, 40, 0, 4});         // DIB pattern brush with offBmi 0
  e.Begin(84);                            // text whose string lies outside
  e.I32({0, 0, 10, 10, 1, 0, 0, 5, 5, 4, 4096, 0, 0, 0, -1, -1, 0});
  e.End();
  e.Rec(71, {0, 0, 10, 10, 48, 1, 32, 1, 1000, 16, 0, 0, 0, 0});  // FILLRGN: more rects than bytes
  e.SolidBrush(1, 0xFF0000).Rectangle(0, 0, 200, 100);
  const Pixels p = Render(e.Eof().Bytes());
  EXPECT_TRUE(p.Near(100, 50, 0x0000FF)) << std::hex << p.RGB(100, 50);
}

TEST(EMFPlayback, PenStylesBecomeDashesCapsAndWidths) {
  const std::string text = PlayToText(EmfBuilder(0, 0, 200, 100)
                                          .Pen(1, 1, 1, 0x000000)  // PS_DASH cosmetic, width 1
                                          .Rec(54, {100, 100})
                                          .Rec(95, {2, 0, 0, 0, 0, 0x10200 | 0x2000, 10, 0, 0xFF, 0, 0})
                                          .Rec(37, {2})
                                          .Rec(54, {0, 0})
                                          .Eof()
                                          .Bytes());
  // Hairline width = 0.0005 x the x scale (1 page unit per pixel here), dashes
  // 18 6 in pen widths; flat caps and miter joins for the geometric pen.
  EXPECT_NE(text.find("0.0005 w 1 J 1 j 10 M [0.009 0.003 ] 0 d"), std::string::npos) << text;
  EXPECT_NE(text.find("10 w 0 J 0 j"), std::string::npos) << text;
  EXPECT_NE(text.find("1 0 0 RG"), std::string::npos) << text;
}

TEST(EMFPlayback, RasterOperationsOfThePen) {
  // R2_NOP draws nothing; R2_NOTCOPYPEN draws a red brush in cyan.
  const Pixels p = Render(EmfBuilder(0, 0, 200, 100)
                              .Rec(37, {int32_t(0x80000008)})
                              .SolidBrush(1, 0x0000FF)
                              .Rec(20, {11})
                              .Rectangle(0, 0, 100, 100)
                              .Rec(20, {4})
                              .Rectangle(100, 0, 200, 100)
                              .Eof()
                              .Bytes());
  EXPECT_TRUE(p.Near(50, 50, 0xFFFFFF)) << std::hex << p.RGB(50, 50);
  EXPECT_TRUE(p.Near(150, 50, 0x00FFFF)) << std::hex << p.RGB(150, 50);
}

TEST(EMFPlayback, PathBracketsClipsAndArcs) {
  EmfBuilder e(0, 0, 200, 100);
  e.SolidBrush(1, 0xFF0000).Rec(37, {int32_t(0x80000008)});
  // A clip to the left half, then a full rectangle: only the left is blue.
  e.Rec(33, {});
  e.Rec(30, {0, 0, 100, 100});
  e.Rectangle(0, 0, 200, 100);
  e.Rec(34, {-1});
  // A path bracket filled afterwards: a triangle at the right.
  e.SolidBrush(2, 0x00FF00);
  e.Rec(59, {});
  e.Rec(27, {120, 90});
  e.Rec(54, {190, 90});
  e.Rec(54, {155, 10});
  e.Rec(61, {});
  e.Rec(60, {});
  e.Rec(62, {0, 0, 0, 0});
  const Pixels p = Render(e.Eof().Bytes());
  EXPECT_TRUE(p.Near(50, 50, 0x0000FF)) << std::hex << p.RGB(50, 50);
  EXPECT_TRUE(p.Near(155, 70, 0x00FF00)) << std::hex << p.RGB(155, 70);
  EXPECT_TRUE(p.Near(125, 20, 0xFFFFFF)) << std::hex << p.RGB(125, 20);

  // Arcs: at most four curves for a full turn; a zero sweep draws nothing.
  const std::string text = PlayToText(EmfBuilder(0, 0, 200, 100)
                                          .Pen(1, 0, 2, 0)
                                          .Rec(42, {0, 0, 100, 100})
                                          .Rec(45, {0, 0, 100, 100, 100, 50, 100, 50})
                                          .Eof()
                                          .Bytes());
  EXPECT_EQ(CountOp(text, "c"), 4) << text;
}

TEST(EMFPlayback, ExcludedRectangleAppliesOnce) {
  const std::string text = PlayToText(EmfBuilder(0, 0, 200, 100)
                                          .Rec(29, {10, 10, 20, 20})
                                          .Rec(29, {10, 10, 20, 20})
                                          .Eof()
                                          .Bytes());
  EXPECT_EQ(CountOp(text, "q"), 2) << text;
  EXPECT_EQ(CountOp(text, "W* n"), 2) << text;  // the meta region and the clip
}

TEST(EMFPlayback, BitmapsAreDrawnAndMaskPairsMerge) {
  // A 2 x 1 24-bit DIB: red on the left, blue on the right, stretched over
  // the picture.
  auto dib_record = [](EmfBuilder& e, int32_t x, int32_t y, int32_t cx, int32_t cy, UInt32 rop,
                       const std::vector<UInt8>& bits, int bpp, int w, int h, const std::vector<UInt8>& colors) {
    e.Begin(81);
    const UInt32 cb_bmi = 40 + static_cast<UInt32>(colors.size());
    e.I32({0, 0, 0, 0, x, y, 0, 0, w, h, 80, int32_t(cb_bmi), int32_t(80 + cb_bmi), int32_t(bits.size()), 0,
           int32_t(rop), cx, cy});
    e.I32({40, w, h});
    e.U16(1), e.U16(static_cast<uint16_t>(bpp));
    e.I32({0, int32_t(bits.size()), 0, 0, 0, 0});
    e.Data().insert(e.Data().end(), colors.begin(), colors.end());
    e.Data().insert(e.Data().end(), bits.begin(), bits.end());
    e.End();
  };
  {
    EmfBuilder e(0, 0, 200, 100);
    dib_record(e, 0, 0, 200, 100, 0x00CC0020, {0, 0, 255, 255, 0, 0, 0, 0}, 24, 2, 1, {});
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, 0xFF0000)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x0000FF)) << std::hex << p.RGB(150, 50);
  }
  {
    // SRCAND mask (left clear = keep, right set = transparent) then the
    // SRCPAINT image: one image, the right half shows the green below.
    EmfBuilder e(0, 0, 200, 100);
    e.SolidBrush(1, 0x00FF00).Rec(37, {int32_t(0x80000008)}).Rectangle(0, 0, 200, 100);
    dib_record(e, 0, 0, 200, 100, 0x008800C6, {0x40, 0, 0, 0}, 1, 2, 1, {0, 0, 0, 0, 255, 255, 255, 0});
    dib_record(e, 0, 0, 200, 100, 0x00EE0086, {0, 0, 255, 255, 0, 0, 0, 0}, 24, 2, 1, {});
    const std::vector<UInt8> bytes = e.Eof().Bytes();
    const Pixels p = Render(bytes);
    EXPECT_TRUE(p.Near(50, 50, 0xFF0000)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x00FF00)) << std::hex << p.RGB(150, 50);
    EXPECT_EQ(CountOp(PlayToText(bytes), "Do"), 1);
  }
  {
    // An empty clip hides bitmaps; NOP draws nothing.
    EmfBuilder e(0, 0, 200, 100);
    dib_record(e, 0, 0, 200, 100, 0x00AA0029, {0, 0, 255, 255, 0, 0, 0, 0}, 24, 2, 1, {});
    e.Rec(30, {0, 0, 0, 0});
    dib_record(e, 0, 0, 200, 100, 0x00CC0020, {0, 0, 255, 255, 0, 0, 0, 0}, 24, 2, 1, {});
    EXPECT_EQ(CountOp(PlayToText(e.Eof().Bytes()), "Do"), 0);
  }
}

TEST(EMFPlayback, AlphaBlendsKeepTheSourcesOwnAlphaAndTheConstantOne) {
  // ALPHABLEND of a 2 x 1 32-bit DIB over a green picture: premultiplied
  // colours with their alpha, and the blend's constant alpha.
  auto alpha_blend = [](EmfBuilder& e, UInt32 blend, const std::vector<UInt8>& bits, int32_t w, int32_t h,
                        UInt32 cb_bits) {
    e.Begin(114);
    e.I32({0, 0, 0, 0, 0, 0, 200, 100, int32_t(blend), 0, 0});
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) e.F32(f);
    e.I32({0, 0, 108, 40, 148, int32_t(cb_bits), w, h < 0 ? -h : h});
    e.I32({40, w, h});
    e.U16(1), e.U16(32);
    e.I32({0, int32_t(bits.size()), 0, 0, 0, 0});
    e.Data().insert(e.Data().end(), bits.begin(), bits.end());
    e.End();
  };
  auto over_green = [&](UInt32 blend, const std::vector<UInt8>& bits, int32_t w = 2, int32_t h = 1,
                        UInt32 cb_bits = 8) {
    EmfBuilder e(0, 0, 200, 100);
    e.SolidBrush(1, 0x00FF00).Rec(37, {1}).Rec(37, {int32_t(0x80000008)}).Rectangle(0, 0, 200, 100);
    alpha_blend(e, blend, bits, w, h, cb_bits);
    return Render(e.Eof().Bytes());
  };
  const UInt32 kPerPixel = 0x01FF0000, kHalfConstant = 0x00800000;
  {
    // Left: red at half alpha (stored premultiplied as 128); right: clear.
    const Pixels p = over_green(kPerPixel, {0, 0, 128, 128, 0, 0, 0, 0});
    EXPECT_TRUE(p.Near(50, 50, 0x808000, 24)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x00FF00, 8)) << std::hex << p.RGB(150, 50);
  }
  {
    // Opaque red and blue under a constant alpha of one half.
    const Pixels p = over_green(kHalfConstant, {0, 0, 255, 255, 255, 0, 0, 255});
    EXPECT_TRUE(p.Near(50, 50, 0x808000, 24)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x008080, 24)) << std::hex << p.RGB(150, 50);
  }
  {
    // A source without any alpha is drawn as its colours stand.
    const Pixels p = over_green(kPerPixel, {0, 0, 255, 0, 255, 0, 0, 0});
    EXPECT_TRUE(p.Near(50, 50, 0xFF0000, 8)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x0000FF, 8)) << std::hex << p.RGB(150, 50);
  }
  {
    // A header claiming far more pixels than the record holds draws no
    // image and leaves the background.
    const Pixels p = over_green(kPerPixel, {0, 0, 128, 128, 0, 0, 0, 0}, 100000, 100000, 8);
    EXPECT_TRUE(p.Near(50, 50, 0x00FF00, 8)) << std::hex << p.RGB(50, 50);
  }
}

// Records of the raster idioms, written field by field.
struct Dib {
  int bpp = 24, w = 2, h = 1;
  std::vector<UInt8> colors, bits;
  UInt32 InfoSize() const { return 40 + static_cast<UInt32>(colors.size()); }
  void Write(EmfBuilder& e) const {
    e.I32({40, w, h});
    e.U16(1), e.U16(static_cast<uint16_t>(bpp));
    e.I32({0, int32_t(bits.size()), 0, 0, int32_t(colors.size() / 4), 0});
    e.Data().insert(e.Data().end(), colors.begin(), colors.end());
    e.Data().insert(e.Data().end(), bits.begin(), bits.end());
  }
};
const Dib kRedBlue{24, 2, 1, {}, {0, 0, 255, 255, 0, 0, 0, 0}};
// 1-bit, black and white: `row` holds the left pixel in its top bit.
Dib Mono(UInt8 row, int w = 2, int h = 1) {
  Dib d{1, w, h, {0, 0, 0, 0, 255, 255, 255, 0}, {}};
  const int stride = (w + 31) / 32 * 4;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < stride; ++i) d.bits.push_back(i < (w + 7) / 8 ? row : 0);
  return d;
}

void StretchDib(EmfBuilder& e, int32_t x, int32_t y, int32_t cx, int32_t cy, UInt32 rop, const Dib& d) {
  e.Begin(81);
  e.I32({0, 0, 0, 0, x, y, 0, 0, d.w, d.h, 80, int32_t(d.InfoSize()), int32_t(80 + d.InfoSize()),
         int32_t(d.bits.size()), 0, int32_t(rop), cx, cy});
  d.Write(e);
  e.End();
}
void BitBltFill(EmfBuilder& e, int32_t x, int32_t y, int32_t cx, int32_t cy, UInt32 rop) {
  e.Begin(76);
  e.I32({0, 0, 0, 0, x, y, cx, cy, int32_t(rop), 0, 0});
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) e.F32(f);
  e.I32({0, 0, 0, 0, 0, 0});
  e.End();
}
// An 8 x h 1-bit pattern brush whose every row is `row`.
void PatternBrush(EmfBuilder& e, int32_t handle, UInt8 row, int h = 8, int w = 8, uint32_t type = 94) {
  const Dib d = Mono(row, w, h);
  e.Begin(type);
  e.I32({handle, 0, 32, int32_t(d.InfoSize()), int32_t(32 + d.InfoSize()), int32_t(d.bits.size())});
  d.Write(e);
  e.End();
}
EmfBuilder OverGreen() {
  EmfBuilder e(0, 0, 200, 100);
  e.SolidBrush(1, 0x00FF00).Rec(37, {int32_t(0x80000008)}).Rectangle(0, 0, 200, 100);
  return e;
}

TEST(EMFPlayback, MaskBltDrawsEachOperationWhereTheMaskSaysSo) {
  // A red | blue source; the mask is set on the left, clear on the right.
  auto mask_blt = [](EmfBuilder& e, UInt32 rop, bool with_mask) {
    const Dib src = kRedBlue, mask = Mono(0x80);
    const UInt32 off_src = 128, off_src_bits = off_src + src.InfoSize();
    const UInt32 off_mask = off_src_bits + UInt32(src.bits.size()), off_mask_bits = off_mask + mask.InfoSize();
    e.Begin(78);
    e.I32({0, 0, 0, 0, 0, 0, 200, 100, int32_t(rop), 0, 0});
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) e.F32(f);
    e.I32({0, 0, int32_t(off_src), int32_t(src.InfoSize()), int32_t(off_src_bits), int32_t(src.bits.size()), 0, 0, 0});
    if (with_mask)
      e.I32({int32_t(off_mask), int32_t(mask.InfoSize()), int32_t(off_mask_bits), int32_t(mask.bits.size())});
    else
      e.I32({0, 0, 0, 0});
    src.Write(e);
    mask.Write(e);
    e.End();
  };
  struct Case {
    const char* what;
    UInt32 rop;
    bool with_mask;
    unsigned left, right;
  };
  const Case cases[] = {
      {"source where set, destination where clear", 0xAACC0020, true, 0xFF0000, 0x00FF00},
      {"destination where set, source where clear", 0xCCAA0029, true, 0x00FF00, 0x0000FF},
      {"source where set, brush where clear", 0xF0CC0020, true, 0xFF0000, 0xFFFF00},
      {"black where set, white where clear", 0xFF000042, true, 0x000000, 0xFFFFFF},
      {"no mask: the foreground operation throughout", 0xAACC0020, false, 0xFF0000, 0x0000FF},
      {"nothing either way", 0xAAAA0029, true, 0x00FF00, 0x00FF00},
  };
  for (const Case& c : cases) {
    EmfBuilder e = OverGreen();
    e.SolidBrush(2, 0x00FFFF);
    mask_blt(e, c.rop, c.with_mask);
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, c.left, 24)) << c.what << ": " << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, c.right, 24)) << c.what << ": " << std::hex << p.RGB(150, 50);
  }
}

TEST(EMFPlayback, TransparentBltLeavesOutItsColour) {
  auto transparent_blt = [](EmfBuilder& e, UInt32 key, const Dib& src) {
    e.Begin(116);
    e.I32({0, 0, 0, 0, 0, 0, 200, 100, int32_t(key), 0, 0});
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) e.F32(f);
    e.I32({0, 0, 108, int32_t(src.InfoSize()), int32_t(108 + src.InfoSize()), int32_t(src.bits.size()), src.w, src.h});
    src.Write(e);
    e.End();
  };
  // An 8-bit palette image: red, blue.
  const Dib indexed{8, 2, 1, {0, 0, 255, 0, 255, 0, 0, 0}, {0, 1, 0, 0}};
  struct Case {
    const char* what;
    UInt32 key;
    Dib src;
    unsigned left, right;
  };
  const Case cases[] = {
      {"24-bit, blue left out", 0xFF0000, kRedBlue, 0xFF0000, 0x00FF00},
      {"palette, red left out", 0x0000FF, indexed, 0x00FF00, 0x0000FF},
      {"a colour that is not there", 0x123456, kRedBlue, 0xFF0000, 0x0000FF},
      {"1-bit, white left out", 0xFFFFFF, Mono(0x80), 0x00FF00, 0x000000},
      {"4-bit, blue left out", 0xFF0000, Dib{4, 2, 1, {0, 0, 255, 0, 255, 0, 0, 0}, {0x01, 0, 0, 0}}, 0xFF0000,
       0x00FF00},
  };
  for (const Case& c : cases) {
    EmfBuilder e = OverGreen();
    transparent_blt(e, c.key, c.src);
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, c.left, 24)) << c.what << ": " << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, c.right, 24)) << c.what << ": " << std::hex << p.RGB(150, 50);
  }
}

TEST(EMFPlayback, PsdpxaxPaintsTheBrushWhereTheSourceIsClear) {
  // Left pixel clear, right set: yellow brush on the left, green kept on
  // the right.
  EmfBuilder e = OverGreen();
  e.SolidBrush(2, 0x00FFFF);
  StretchDib(e, 0, 0, 200, 100, 0x00B8074A, Mono(0x40));
  const Pixels p = Render(e.Eof().Bytes());
  EXPECT_TRUE(p.Near(50, 50, 0xFFFF00, 24)) << std::hex << p.RGB(50, 50);
  EXPECT_TRUE(p.Near(150, 50, 0x00FF00, 24)) << std::hex << p.RGB(150, 50);
}

TEST(EMFPlayback, PatternMaskedImageTakesThePatternsShareOfClearBits) {
  // Image XOR, a pattern brush selected, the pattern ANDed on, image XOR:
  // the image under the share of the pattern's clear bits.
  struct Case {
    UInt8 row;
    int w, h;
    unsigned left, right;
  };
  const Case cases[] = {
      {0xAA, 8, 8, 0x808000, 0x008080},  // half the bits set
      {0xC0, 8, 8, 0xBF4000, 0x0040BF},  // 16 of 64 set: opacity 0.75
      {0xFF, 40, 2, 0x00FF00, 0x00FF00}, // 40 x 2, every bit set: opacity 0
  };
  for (const Case& c : cases) {
    EmfBuilder e = OverGreen();
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    PatternBrush(e, 3, c.row, c.h, c.w);
    e.Rec(37, {3});
    BitBltFill(e, 0, 0, 200, 100, 0x00A000C9);
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    const std::vector<UInt8> bytes = e.Eof().Bytes();
    const Pixels p = Render(bytes);
    EXPECT_TRUE(p.Near(50, 50, c.left, 24)) << int(c.row) << ": " << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, c.right, 24)) << int(c.row) << ": " << std::hex << p.RGB(150, 50);
    EXPECT_EQ(CountOp(PlayToText(bytes), "Do"), 1);
  }
}

TEST(EMFPlayback, VectorMaskedImageShowsInsideTheShapes) {
  {
    // Image XOR, a black rectangle on the left half, image XOR: the image
    // on the left, the background on the right; the rectangle is a clip.
    EmfBuilder e = OverGreen();
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    e.Rec(37, {int32_t(0x80000004)}).Rectangle(0, 0, 100, 100);
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    e.Rec(37, {1}).Rectangle(0, 0, 20, 20);  // the DC is back as it was
    const std::vector<UInt8> bytes = e.Eof().Bytes();
    const Pixels p = Render(bytes);
    EXPECT_TRUE(p.Near(50, 50, 0xFF0000, 24)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x00FF00, 24)) << std::hex << p.RGB(150, 50);
    const std::string text = PlayToText(bytes);
    EXPECT_EQ(CountOp(text, "Do"), 1);
    EXPECT_EQ(CountOp(text, "q"), CountOp(text, "Q"));
  }
  {
    // The shape as a path filled between the two: the right half shows.
    EmfBuilder e = OverGreen();
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    e.Rec(59, {}).Rectangle(100, 0, 200, 100).Rec(60, {}).Rec(62, {0, 0, 200, 100});
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, 0x00FF00, 24)) << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x0000FF, 24)) << std::hex << p.RGB(150, 50);
  }
  {
    // Nothing between the two XORs: they cancel.
    EmfBuilder e = OverGreen();
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    StretchDib(e, 0, 0, 200, 100, 0x00660046, kRedBlue);
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, 0x00FF00, 24)) << std::hex << p.RGB(50, 50);
  }
}

TEST(EMFPlayback, MonochromeBrushesPaintInTheTextAndBackgroundColours) {
  // Clear bits take the text colour; set bits the background colour when
  // the background mode is opaque, nothing when it is transparent.
  struct Case {
    const char* what;
    UInt8 row;
    int32_t bk_mode;
    unsigned inside;
  };
  const Case cases[] = {
      {"clear bits", 0x00, 1, 0xFF0000},
      {"set bits, transparent", 0xFF, 1, 0x00FF00},
      {"set bits, opaque", 0xFF, 2, 0x0000FF},
  };
  for (const Case& c : cases) {
    EmfBuilder e = OverGreen();
    e.Rec(24, {0x0000FF}).Rec(25, {int32_t(0xFF0000)}).Rec(18, {c.bk_mode});
    PatternBrush(e, 3, c.row, 8, 8, 93);
    e.Rec(37, {3}).Rectangle(0, 0, 100, 100);
    const Pixels p = Render(e.Eof().Bytes());
    EXPECT_TRUE(p.Near(50, 50, c.inside, 24)) << c.what << ": " << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x00FF00, 24)) << c.what << ": " << std::hex << p.RGB(150, 50);
  }
}

TEST(EMFPlayback, PatInvertAroundAPatternBrushDrawsTheBrushAsTransparency) {
  // PATINVERT in red, a half-set pattern brush made and a shape filled,
  // PATINVERT again: the shape in red at half opacity, nothing black.
  auto picture = [](bool and_blt) {
    EmfBuilder e = OverGreen();
    e.SolidBrush(2, 0x0000FF);
    BitBltFill(e, 0, 0, 200, 100, 0x005A0049);
    PatternBrush(e, 3, 0xAA);
    e.Rec(37, {3});
    if (and_blt) BitBltFill(e, 0, 0, 100, 100, 0x00A000C9);
    else e.Rectangle(0, 0, 100, 100);
    e.Rec(37, {2});
    BitBltFill(e, 0, 0, 200, 100, 0x005A0049);
    return Render(e.Eof().Bytes());
  };
  for (bool and_blt : {false, true}) {
    const Pixels p = picture(and_blt);
    EXPECT_TRUE(p.Near(50, 50, 0x808000, 24)) << and_blt << ": " << std::hex << p.RGB(50, 50);
    EXPECT_TRUE(p.Near(150, 50, 0x00FF00, 24)) << and_blt << ": " << std::hex << p.RGB(150, 50);
  }
}

TEST(EMFPlayback, ExtremeTransformsWriteBoundedNumbers) {
  // A world transform near the float limit puts shapes and text far past
  // any page: every number written stays a short, valid one.
  EmfBuilder e(0, 0, 200, 100);
  e.Begin(35);
  for (float f : {3e38f, 0.f, 0.f, -3e38f, 1e30f, 0.f}) e.F32(f);
  e.End();
  e.SolidBrush(1, 0x00FF00).Rectangle(0, 0, 100, 100);
  e.FontW(2, "Liberation Sans", -20).TextOut(10, 10, "far");
  const std::string text = PlayToText(e.Eof().Bytes());
  size_t longest = 0, run = 0;
  for (char c : text) run = std::isspace(static_cast<unsigned char>(c)) ? 0 : run + 1, longest = std::max(longest, run);
  EXPECT_LE(longest, 24u) << text;
  EXPECT_NE(text.find("1000000000000000"), std::string::npos) << text;

  // The most negative escapement a font can claim still turns its text.
  EmfBuilder f(0, 0, 200, 100);
  f.Begin(82);
  f.I32({1, -20, 0, INT32_MIN, 0, 400});
  for (int i = 0; i < 8; ++i) f.Data().push_back(0);
  const std::string face = "Liberation Sans";
  for (size_t i = 0; i < 32; ++i) f.U16(i < face.size() ? static_cast<uint8_t>(face[i]) : 0);
  f.End();
  f.Rec(37, {1}).TextOut(10, 10, "turned");
  EXPECT_EQ(CountOp(PlayToText(f.Eof().Bytes()), "BT"), 1);
}

TEST(EMFPlayback, TextIsWrittenWithItsFont) {
  const std::vector<UInt8> bytes =
      EmfBuilder(0, 0, 200, 100).FontW(1, "Arial", -20).TextOut(10, 10, "Metafile").Eof().Bytes();
  const std::string text = PlayToText(bytes);
  EXPECT_NE(text.find("<004D><0065><0074><0061>"), std::string::npos) << text;
  EXPECT_EQ(CountOp(text, "TJ"), 1);
  // Ink below the top-aligned reference point, none above it.
  const Pixels p = Render(bytes);
  bool ink = false;
  for (int x = 10; x < 80 && !ink; ++x)
    for (int y = 12; y < 28 && !ink; ++y) ink = !p.Near(x, y, 0xFFFFFF, 10);
  EXPECT_TRUE(ink);
  for (int x = 0; x < 200; ++x) EXPECT_TRUE(p.Near(x, 5, 0xFFFFFF, 10)) << x;
}

TEST(EMFPlayback, EmbeddedOnePagePdfReplacesThePicture) {
  const std::string pdf =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >> endobj\n"
      "4 0 obj << /Length 29 >> stream\n0 1 0 rg 0 0 10 10 re f\nendstream endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  EmfBuilder e(0, 0, 200, 100);
  e.SolidBrush(1, 0x0000FF);
  e.Begin(70);
  e.U32(static_cast<uint32_t>(pdf.size()));
  e.Data().insert(e.Data().end(), pdf.begin(), pdf.end());
  e.End();
  e.Rectangle(0, 0, 200, 100);
  const std::vector<UInt8> bytes = e.Eof().Bytes();
  const Pixels p = Render(bytes);
  EXPECT_TRUE(p.Near(100, 50, 0x00FF00)) << std::hex << p.RGB(100, 50) << "\n" << PlayToText(bytes);
  // A comment that only mentions PDF is ignored.
  EmfBuilder f(0, 0, 200, 100);
  f.SolidBrush(1, 0x0000FF);
  f.Begin(70);
  f.U32(8);
  for (char c : std::string("PDF junk")) f.Data().push_back(static_cast<uint8_t>(c));
  f.End();
  f.Rectangle(0, 0, 200, 100);
  EXPECT_TRUE(Render(f.Eof().Bytes()).Near(100, 50, 0xFF0000));
}

TEST(EMFPlayback, MetafileFormsFillTheUnitSquare) {
  PDFDoc doc;
  const std::vector<UInt8> emf = EmfBuilder(0, 0, 200, 100).SolidBrush(1, 0x0000FF).Rectangle(0, 0, 200, 100).Eof().Bytes();
  SDF::Obj* form = DrawMetafileForm(doc, emf.data(), emf.size(), 0.5);
  ASSERT_NE(form, nullptr);
  SDF::Obj* bbox = form->FindObj("BBox");
  ASSERT_NE(bbox, nullptr);
  EXPECT_EQ(bbox->GetAt(2)->GetNumber(), 1);
  EXPECT_EQ(bbox->GetAt(3)->GetNumber(), 1);
  // The picture's rectangle spans the square whatever its aspect.
  const std::string text = StreamText(form);
  EXPECT_NE(text.find("0 1 m\n1 1 l\n1 0 l\n0 0 l"), std::string::npos) << text;
  const std::string junk = "not a metafile";
  EXPECT_EQ(DrawMetafileForm(doc, reinterpret_cast<const UInt8*>(junk.data()), junk.size()), nullptr);
  std::vector<UInt8> bad = emf;
  bad[40] = 0;
  EXPECT_EQ(DrawMetafileForm(doc, bad.data(), bad.size()), nullptr);
}

}  // namespace
}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
