/*
 * Checks how packed colours, pens and brushes end up in graphics state. The colour test calls the
 * setters on a bare GState, while the pen and brush tests work on one rectangle path and read back
 * its flags and state. The brush test also passes a writer, so the order of painting can be
 * compared as content stream text.
 */
#include "PDF/Color/MetafilePaint.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/GState.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

TEST(PackedColorTest, BlackIsGrayAndAlphaBecomesOpacity) {
  GState gs;
  SetPackedFillColor(gs, 0xFF000000, ColorSpace::CreateDeviceRGB());
  EXPECT_EQ(gs.GetFill().m_family, ColorSpace::kDeviceGray);
  EXPECT_EQ(gs.GetFillColor().Get(0), 0);
  EXPECT_EQ(gs.GetFillOpacity(), 1);
  // The value 1 alone would not show that opacity went unmarked, so the change mark is checked
  // too.
  EXPECT_FALSE(gs.IsChanged(GState::e_fill_opacity));

  // The top byte is alpha, so 0x80 gives an opacity of 128 / 255, about 0.502, and the next byte,
  // 0xFF, gives red 1.
  SetPackedStrokeColor(gs, 0x80FF0000, ColorSpace::CreateDeviceRGB());
  EXPECT_EQ(gs.GetStroke().m_family, ColorSpace::kDeviceRGB);
  EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
  EXPECT_EQ(gs.GetStrokeColor().Get(1), 0);
  EXPECT_NEAR(gs.GetStrokeOpacity(), 128 / 255.0, 1e-12);
}

// A rectangle path built but not yet painted.
void RectPath(ElementBuilderImpl& e) {
  e.Begin(nullptr);
  e.Rect(0, 0, 10, 10);
  e.PaintPath(true, true, true);
}

TEST(MetafilePaintTest, PensSetStrokeSettings) {
  Metafile::ConverterState state;
  int mixes = 0;
  state.mix = [&](UInt32 rgb, Int32 rop2, double out[3]) {
    ++mixes;
    out[0] = 0.25;
    out[1] = 0.5;
    out[2] = rgb == 0x0000FF ? 1 : 0;
    return rop2 != 1;  // R2_BLACK paints nothing in this fake
  };
  ElementBuilderImpl e;
  RectPath(e);
  // Emptied first, so that e_null below can only mean the invisible pen changed nothing.
  e.CurrentGState().ClearChangeList();
  Metafile::ApplyMetafilePen(e, false, state, 0x0000FF, nullptr);
  EXPECT_FALSE(e.IsStroked());
  EXPECT_TRUE(e.IsFilled());
  EXPECT_EQ(mixes, 0);
  EXPECT_EQ(e.CurrentGState().FirstChange(), GState::e_null);

  Metafile::PenRecord pen;
  pen.width = 3;
  pen.cap = 1;
  pen.dashes = {2, 1};
  state.blend_mode = GState::e_bl_multiply;
  Metafile::ApplyMetafilePen(e, true, state, 0x0000FF, &pen);
  EXPECT_TRUE(e.IsStroked());
  const GState& gs = e.CurrentGState();
  EXPECT_EQ(gs.GetLineWidth(), 3);
  EXPECT_EQ(gs.GetLineCap(), 1);
  EXPECT_EQ(gs.GetDashes().size(), 2u);
  EXPECT_EQ(gs.GetBlendMode(), GState::e_bl_multiply);
  EXPECT_EQ(gs.GetStroke().m_family, ColorSpace::kDeviceRGB);
  EXPECT_EQ(gs.GetStrokeColor().Get(2), 1);
}

TEST(MetafilePaintTest, HatchedBrushOnOpaqueBackgroundWritesTwice) {
  testing::PdfBuilder b;
  b.SetPage("");
  b.Set(4, "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8 "
           "/Resources << >> /Length 0 >>\nstream\n\nendstream");
  b.Set(5, "[/Pattern /DeviceRGB]");
  testing::OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  Metafile::ConverterState state;
  state.background_mode = 2;
  state.background = 0x00FF00;
  state.poly_fill_mode = 2;
  state.hatch_space = doc->GetObj(5);
  ElementBuilderImpl e;
  RectPath(e);
  ElementWriterImpl w;
  w.Begin(doc, false);
  // Paints the background through the writer itself: 0x00FF00 becomes 0 1 0 rg and the first B.
  // The element is left set up for the hatch, so the single WriteElement that follows gives the
  // second B, with 0xFF0000 as 1 0 0 before the pattern name.
  Metafile::ApplyMetafileBrush(e, true, 0xFF0000, doc->GetObj(4), nullptr, state, &w);
  w.WriteElement(e);
  std::string text = w.GetWrittenText();
  for (char& c : text) if (c == '\r') c = '|';
  // The blend mode and opacity the brush sets are written once, as one gs.
  EXPECT_EQ(text, "/G0 gs|0 1 0 rg|0 0 10 10 re|B|/CS1 cs|1 0 0 /PT2 scn|0 0 10 10 re|B|");
  EXPECT_EQ(e.CurrentGState().GetFillOpacity(), 1.0);
  EXPECT_TRUE(e.IsWindingFill());

  // An invisible brush only turns filling off.
  Metafile::ApplyMetafileBrush(e, false, 0xFF0000, nullptr, nullptr, state, nullptr);
  EXPECT_FALSE(e.IsFilled());
  // Left from the hatched brush above: turning the fill off does not reset its colour space.
  EXPECT_EQ(e.CurrentGState().GetFill().m_family, ColorSpace::kPattern);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
