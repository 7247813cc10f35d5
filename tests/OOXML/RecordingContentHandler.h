/*
 * Drawing calls go through Put, which adds one newline-ended entry to the public log, so a test
 * can compare the whole string once the drawing has run. Coordinates and counts are written in
 * decimal by N, colours in hexadecimal by Hex. Gradients, pictures and the miter limit leave
 * shortened entries. The callbacks for text, structure, signals, bounding boxes and values do
 * nothing and leave no trace. No method empties the log, so entries of several drawings pile up
 * until the test clears it.
 */
#pragma once
// A content handler that logs every call as text, one call a line, so that
// tests compare what drawing code sends, state changes included.
#include <string>

#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace OOXML {
namespace testkit {

class RecordingHandler final : public Layout::iBasicContentHandler {
public:
  std::string log;
  void Put(const std::string& s) { log += s + "\n"; }
  static std::string N(Int32 v) { return std::to_string(v); }

  void MoveBy(Int32 dx, Int32 dy) override { Put("MoveBy(" + N(dx) + "," + N(dy) + ")"); }
  void LineBy(Int32 dx, Int32 dy) override { Put("LineBy(" + N(dx) + "," + N(dy) + ")"); }
  void CurveBy(const Layout::CubicSegment& s) override {
    Put("CurveBy(" + N(s.c1x) + "," + N(s.c1y) + "," + N(s.c2x) + "," + N(s.c2y) + "," + N(s.x) + "," + N(s.y) + ")");
  }
  void QuadCurveBy(const Layout::QuadraticSegment& s) override {
    Put("QuadCurveBy(" + N(s.cx) + "," + N(s.cy) + "," + N(s.x) + "," + N(s.y) + ")");
  }
  void ArcBy(const Layout::ArcSegment& s) override {
    Put("ArcBy(" + N(s.rx) + "," + N(s.ry) + "," + N(s.dx) + "," + N(s.dy) + "," + N(s.curve_type) + ")");
  }
  void Rect(Int32 x, Int32 y, Int32 w, Int32 h) override { Put("Rect(" + N(x) + "," + N(y) + "," + N(w) + "," + N(h) + ")"); }
  void ClosePath() override { Put("ClosePath"); }
  void SetLineWidth(Int32 w) override { Put("SetLineWidth(" + N(w) + ")"); }
  // Logs just the number of stops, so two gradients with equally many stops but other colours give
  // the same entry.
  void SetStrokeGradient(const Layout::Gradient& g) override { Put("SetStrokeGradient(" + N(static_cast<Int32>(g.m_stops.size())) + ")"); }
  void SetStrokeColor(UInt32 c) override { Put("SetStrokeColor(" + Hex(c) + ")"); }
  void SetFillColor(UInt32 c) override { Put("SetFillColor(" + Hex(c) + ")"); }
  void SetFillGradient(const Layout::Gradient& g) override { Put("SetFillGradient(" + N(static_cast<Int32>(g.m_stops.size())) + ")"); }
  void SetLineCap(Int32 c) override { Put("SetLineCap(" + N(c) + ")"); }
  void SetLineCapAlt(Int32 c) override { Put("SetLineCapAlt(" + N(c) + ")"); }
  void SetLineJoin(Int32 j) override { Put("SetLineJoin(" + N(j) + ")"); }
  // The limit stays out of the entry, so a comparison shows that the call came but not with which
  // value.
  void SetMiterLimit(double) override { Put("SetMiterLimit"); }
  // A pattern of 30 and 10 with n = 2 is logged as SetDashPattern(30,10). With n = 0 the loop
  // never reads d and the entry is SetDashPattern().
  void SetDashPattern(const Int32* d, UInt32 n) override {
    std::string s = "SetDashPattern(";
    for (UInt32 i = 0; i < n; ++i) {
      if (i != 0) s += ',';
      s += N(d[i]);
    }
    Put(s + ")");
  }
  void SetFillRule(Int32 r) override { Put("SetFillRule(" + N(r) + ")"); }
  void SetBlendMode(Int32 m) override { Put("SetBlendMode(" + N(m) + ")"); }
  void OnSignal(StringRef) override {}
  void BeginStructure(StringRef) override {}
  void EndStructure(StringRef) override {}
  void SetTextStyle(const Layout::TextStyleRecord&) override {}
  void SetFont(const FontSupport::FontDescription&, const Layout::TextMetrics&, void*) override {}
  void DrawGlyphs(const FT::cGlyphPos*, UInt32) override {}
  void OnBoundingBox(Int32, Int32, Int32, Int32, Int32) override {}
  void DrawPicture(const Layout::ImageFill&) override { Put("DrawPicture"); }
  void OnValue(Int32) override {}

  static std::string Hex(UInt32 c) {
    // Eight padded digits and the closing null take nine of these bytes; 0xFF00 comes out as
    // 0000FF00.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(c));
    return buf;
  }
};

}  // namespace testkit
}  // namespace OOXML
}  // namespace kyv
