#include "PDF/LayoutContentExporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ContentTestKit.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"

namespace kyv {
namespace PDF {
namespace {

// Writes every path and colour command it receives as one word.
class Recorder : public Layout::NullContentStream {
public:
  void MoveBy(Int32 dx, Int32 dy) override { Log("m", P(dx, dy)); }
  void LineBy(Int32 dx, Int32 dy) override { Log("l", P(dx, dy)); }
  void CurveBy(const Layout::CubicSegment& s) override {
    Log("c", P(s.c1x, s.c1y).append(P(s.c2x, s.c2y)).append(P(s.x, s.y)));
  }
  void QuadCurveBy(const Layout::QuadraticSegment& s) override { Log("q", P(s.cx, s.cy).append(P(s.x, s.y))); }
  void ClosePath() override { Log("h"); }
  void SetLineWidth(Int32 w) override { Log("w", std::to_string(w)); }
  void SetStrokeColor(UInt32 argb) override { Log("S", Hex(argb)); }
  void SetFillColor(UInt32 argb) override { Log("F", Hex(argb)); }
  void SetLineCap(Int32 c) override { Log("cap", std::to_string(c)); }
  void SetLineJoin(Int32 j) override { Log("join", std::to_string(j)); }
  void SetMiterLimit(double) override { Log("ml"); }
  void SetFillRule(Int32 r) override { Log("rule", std::to_string(r)); }

  std::string m_log;

private:
  void Log(const char* op, const std::string& args = std::string()) {
    if (!m_log.empty()) m_log += ' ';
    m_log += op;
    m_log += args;
  }
  static std::string P(Int32 x, Int32 y) {
    std::string text(1, '(');
    text.append(std::to_string(x)).append(1, ',').append(std::to_string(y)).append(1, ')');
    return text;
  }
  static std::string Hex(UInt32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
  }
};

// Replays every path element of a one-page content stream; the answers in order.
std::vector<bool> Export(const std::string& content, Recorder& out, const Common::Matrix2D& t = Common::Matrix2D()) {
  testing::PdfBuilder b;
  b.SetPage("/Contents 4 0 R /Resources << /ExtGState << /Half << /ca 0.5 /CA 0.5 >> /Mul << /BM /Multiply >> >> "
            "/Pattern << /P0 5 0 R >> >>");
  b.SetStream(4, "", content);
  b.SetStream(5, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>", "");
  testing::OpenedPdf pdf(b);
  ElementReaderImpl reader;
  reader.Begin(pdf.Page1());
  LayoutContentExporter exporter(out);
  std::vector<bool> answers;
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_path) answers.push_back(exporter.ExportPath(*e, t));
  }
  reader.End();
  return answers;
}

TEST(LayoutContentExporterTest, PathsAndColours) {
  struct Case {
    const char* content;
    std::vector<bool> answers;
    const char* log;
  } cases[] = {
      // A red rectangle: opaque red, non-zero rule, the rectangle, and the pen back home.
      {"1 0 0 rg 10 20 30 40 re f", {true},
       "FFFFF0000 rule1 w0 S00000000 m(10,20) l(30,0) l(0,40) l(-30,0) h m(-10,-20)"},
      // CMYK is sent in RGB.
      {"0 0 0 0 k 0 0 1 1 re f", {true}, "FFFFFFFFF rule1 w0 S00000000 m(0,0) l(1,0) l(0,1) l(-1,0) h"},
      // A half-point stroke is 20 units wide; round join and cap.
      {"1 j 1 J 0.5 w 0 0 m 10 0 l S", {true}, "F00000000 join1 cap1 SFF000000 w20 m(0,0) l(10,0) m(-10,0)"},
      // A dashed stroke cannot be represented, and nothing is sent.
      {"[3 3] 0 d 0 0 m 10 0 l S", {false}, ""},
      // Two even-odd fills: the rule goes once.
      {"0 0 1 1 re f* 0 0 1 1 re f*", {true, true},
       "FFF000000 rule2 w0 S00000000 m(0,0) l(1,0) l(0,1) l(-1,0) h "
       "FFF000000 w0 S00000000 m(0,0) l(1,0) l(0,1) l(-1,0) h"},
      // Curves carry their points relative to the segment's start.
      {"5 5 m 6 6 7 7 8 8 c 9 9 10 10 v f", {true},
       "FFF000000 rule1 w0 S00000000 m(5,5) c(1,1)(2,2)(3,3) c(0,0)(1,1)(2,2) m(-10,-10)"},
      // Blend modes and patterns cannot be represented.
      {"/Mul gs 0 0 1 1 re f", {false}, ""},
      {"/Pattern cs /P0 scn 0 0 1 1 re f", {false}, ""},
      // A translucent fill under a translucent stroke would show the overlap.
      {"/Half gs 0 0 1 1 re B", {false}, "F80000000 rule1 join2 ml cap2 S80000000 w40"},
      // Neither filled nor stroked: nothing drawn.
      {"0 0 1 1 re n", {true}, "F00000000 w0 S00000000"},
  };
  for (const Case& c : cases) {
    Recorder out;
    EXPECT_EQ(Export(c.content, out), c.answers) << c.content;
    EXPECT_EQ(out.m_log, c.log) << c.content;
  }
}

TEST(LayoutContentExporterTest, CallersMatrixScalesIntoHandlerUnits) {
  Recorder out;
  Export("2 0 0 2 0 0 cm 1 1 2 3 re f", out, Common::Matrix2D(40, 0, 0, 40, 0, 0));
  EXPECT_EQ(out.m_log, "FFF000000 rule1 w0 S00000000 m(80,80) l(160,0) l(0,240) l(-160,0) h m(-80,-80)");
}

TEST(LayoutContentExporterTest, BeyondTheIntegerRange) {
  Recorder out;
  EXPECT_EQ(Export("0 0 m 10 0 l S", out, Common::Matrix2D(1e9, 0, 0, 1e9, 0, 0)), std::vector<bool>{false});
  EXPECT_EQ(out.m_log, "F00000000 join2 ml cap2 SFF000000 w40 m(0,0)");
  // A step between two points each in range can still be too long.
  Recorder steps;
  EXPECT_EQ(Export("-2 0 m 2 0 l S", steps, Common::Matrix2D(1e9, 0, 0, 1e9, 0, 0)), std::vector<bool>{false});
}

class Invert : public iLayoutColorHook {
public:
  ColorPoint Map(const ColorPoint& c) override { return ColorPoint(1 - c[0], 1 - c[1], 1 - c[2]); }
};

TEST(LayoutContentExporterTest, ColourHookMapsEveryColour) {
  testing::PdfBuilder b;
  b.SetPage("/Contents 4 0 R");
  b.SetStream(4, "", "1 0 0 rg 0 0 1 1 re f");
  testing::OpenedPdf pdf(b);
  ElementReaderImpl reader;
  reader.Begin(pdf.Page1());
  Recorder out;
  Invert invert;
  LayoutContentExporter exporter(out, &invert);
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_path) {
      EXPECT_TRUE(exporter.ExportPath(*e, Common::Matrix2D()));
    }
  }
  reader.End();
  EXPECT_EQ(out.m_log.substr(0, 9), "FFF00FFFF");
  const ColorPoint mapped = exporter.MapColor(ColorPoint(0.25, 0.5, 1));
  EXPECT_DOUBLE_EQ(mapped[0], 0.75);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
