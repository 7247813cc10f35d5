#include "PDF/TextRunState.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/DiagnosticHooks.h"
#include "ContentTestKit.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {
namespace {

class Collector : public Common::iDiagnosticSink {
public:
  void Report(Int32, const char* message, const char*) override { m_messages += std::string(message) + ";"; }
  const char* GetTypeName() const override { return "Collector"; }
  std::string m_messages;
};

struct Composed {
  bool composed = false;
  TRunState state;
};

// The run state of the first text element of `content`; font F1 is
// Helvetica, F2 a Type 3 font, F3 a font whose descriptor gives it almost
// no height.
Composed FirstRun(const std::string& content, bool geometry = true) {
  testing::PdfBuilder b;
  b.SetPage("/Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> /Pattern << /P0 10 0 R >> >>");
  b.SetStream(4, "", content);
  b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Set(6, "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1000 800] /FontMatrix [0.002 0 0 0.001 0 0] "
           "/CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
           "/Widths [1000] /Resources << >> >>");
  b.SetStream(7, "", "1000 0 d0");
  b.Set(8, "<< /Type /Font /Subtype /TrueType /BaseFont /NoSuch /FirstChar 97 /LastChar 97 /Widths [500] "
           "/FontDescriptor 9 0 R >>");
  b.Set(9, "<< /Type /FontDescriptor /FontName /NoSuch /Flags 32 /FontBBox [0 0 0 0] /Ascent 0.4 /Descent -0.3 "
           "/ItalicAngle 0 /StemV 80 /CapHeight 0 >>");
  b.SetStream(10, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>", "");
  testing::OpenedPdf pdf(b);
  ElementReaderImpl reader;
  reader.Begin(pdf.Page1());
  Composed run;
  while (Element* e = reader.Next()) {
    if (e->GetType() != Element::e_text) continue;
    run.composed = ComposeTRunState(*e, *e->GetGState(), run.state, geometry);
    break;
  }
  reader.End();
  // The font handle belongs to the document, which ends here.
  run.state.m_font = Font();
  return run;
}

TEST(TextRunStateTest, DirectionClasses) {
  struct Case {
    const char* matrix;
    int rotation_class;
  } cases[] = {
      {"1 0 0 1 10 10", 0},
      {"0 1 -1 0 10 10", 10},       // 90 degrees
      {"0.99939 -0.0349 0.0349 0.99939 0 0", 0},  // -2 degrees counts as 0
      {"-1 0 0 -1 10 10", 20},      // 180 degrees
      {"0.9945 -0.1045 0.1045 0.9945 0 0", 39},   // -6 degrees: the class below the axis
  };
  for (const Case& c : cases) {
    const Composed run = FirstRun(std::string("BT /F1 10 Tf ") + c.matrix + " Tm (a) Tj ET");
    ASSERT_TRUE(run.composed) << c.matrix;
    EXPECT_EQ(run.state.m_rotation_class, c.rotation_class) << c.matrix;
  }
}

TEST(TextRunStateTest, GeometryOfARotatedRun) {
  const Composed run = FirstRun("BT /F1 10 Tf 0 2 -2 0 30 40 Tm (a) Tj ET");
  ASSERT_TRUE(run.composed);
  EXPECT_NEAR(run.state.m_vertical_size, 20, 1e-9);
  // Without its rotation the run is scaled by 2 and sits at the origin turned back.
  EXPECT_NEAR(run.state.m_unrotated_matrix.a, 2, 1e-9);
  EXPECT_NEAR(run.state.m_unrotated_matrix.d, 2, 1e-9);
  EXPECT_NEAR(run.state.m_unrotated_x, 40, 1e-9);
  EXPECT_NEAR(run.state.m_unrotated_y, -30, 1e-9);
  EXPECT_EQ(run.state.m_skew_x, 0);
  EXPECT_EQ(run.state.m_skew_y, 0);
}

TEST(TextRunStateTest, DegenerateMatrixIsRefusedOnlyWithGeometry) {
  EXPECT_FALSE(FirstRun("BT /F1 10 Tf 0 0 0 0 0 0 Tm (a) Tj ET").composed);
  EXPECT_TRUE(FirstRun("BT /F1 10 Tf 0 0 0 0 0 0 Tm (a) Tj ET", false).composed);
}

TEST(TextRunStateTest, AscentAndDescent) {
  const Composed helvetica = FirstRun("BT /F1 10 Tf (a) Tj ET");
  // No descriptor: the font's default heights.
  EXPECT_NEAR(helvetica.state.m_ascent, 9.5, 1e-9);
  EXPECT_NEAR(helvetica.state.m_descent, -3.5, 1e-9);

  // Heights less than a unit apart: the fallback 950 / -350, with a warning.
  Collector* sink = new Collector;
  auto previous = Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(sink));
  const Composed flat = FirstRun("BT /F3 10 Tf (a) Tj ET");
  EXPECT_NE(sink->m_messages.find("Bad bbox"), std::string::npos);
  Common::SetDiagnosticSink(previous);
  EXPECT_NEAR(flat.state.m_ascent, 9.5, 1e-9);
  EXPECT_NEAR(flat.state.m_descent, -3.5, 1e-9);

  // Type 3: the box scaled by the font matrix's vertical scale and the size.
  const Composed type3 = FirstRun("BT /F2 10 Tf (a) Tj ET");
  EXPECT_EQ(type3.state.m_font_type, Font::e_Type3);
  EXPECT_NEAR(type3.state.m_type3_scale, 0.002, 1e-12);
  EXPECT_NEAR(type3.state.m_ascent, 8, 1e-9);
  EXPECT_NEAR(type3.state.m_descent, -2, 1e-9);
}

TEST(TextRunStateTest, FillColourBytes) {
  const Composed red = FirstRun("BT /F1 10 Tf 1 0.5 0 rg (a) Tj ET");
  EXPECT_EQ(red.state.m_fill[0], 255);
  EXPECT_EQ(red.state.m_fill[1], 127);
  EXPECT_EQ(red.state.m_fill[2], 0);
  // Out of range values are clamped to bytes.
  const Composed bright = FirstRun("BT /F1 10 Tf 7 -3 0.25 rg (a) Tj ET");
  EXPECT_EQ(bright.state.m_fill[0], 255);
  EXPECT_EQ(bright.state.m_fill[1], 0);
  // A pattern fill leaves the bytes as they were.
  const Composed pattern = FirstRun("BT /F1 10 Tf /Pattern cs /P0 scn (a) Tj ET");
  EXPECT_EQ(pattern.state.m_fill[0], 0);
  EXPECT_EQ(pattern.state.m_fill[1], 0);
  EXPECT_EQ(pattern.state.m_fill[2], 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
