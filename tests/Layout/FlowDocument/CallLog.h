/*
 * Turns a sequence of content calls into a list of strings that a test can compare with the
 * sequence it expects. Each override formats its arguments into one line and hands it to Add,
 * which appends it, so the list keeps call order. Values are copied into text during the call, so
 * later changes to the caller's buffers do not alter the log. Tests compare these strings
 * literally, so a changed word or space here breaks their expectations.
 */
#pragma once
// A handler that writes each call it receives as one line of text, for
// tests that compare call sequences.
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {
namespace testing {

class CallLog : public NullContentStream {
public:
  // Public so that tests can read it and clear it between steps to look at the calls of one step
  // alone.
  std::vector<std::string> calls;

  void Add(std::string s) { calls.push_back(std::move(s)); }
  // Takes 64 bits so that unsigned 32-bit values keep their sign: the colour 0xFF000000 prints as
  // 4278190080, not as a negative number.
  static std::string I(Int64 v) { return std::to_string(v); }

  void MoveBy(Int32 dx, Int32 dy) override { Add("move " + I(dx) + " " + I(dy)); }
  void LineBy(Int32 dx, Int32 dy) override { Add("line " + I(dx) + " " + I(dy)); }
  void CurveBy(const CubicSegment& s) override {
    Add("cubic " + I(s.c1x) + " " + I(s.c1y) + " " + I(s.c2x) + " " + I(s.c2y) + " " + I(s.x) + " " + I(s.y));
  }
  void QuadCurveBy(const QuadraticSegment& s) override {
    Add("quad " + I(s.cx) + " " + I(s.cy) + " " + I(s.x) + " " + I(s.y));
  }
  void ArcBy(const ArcSegment& s) override {
    // The curve type is logged as its enum number.
    Add("arc " + I(s.rx) + " " + I(s.ry) + " " + I(s.dx) + " " + I(s.dy) + " " + I(s.curve_type));
  }
  void ClosePath() override { Add("close"); }
  void SetLineWidth(Int32 w) override { Add("width " + I(w)); }
  void SetStrokeColor(UInt32 c) override { Add("stroke " + I(c)); }
  void SetFillColor(UInt32 c) override { Add("fill " + I(c)); }
  void SetLineCap(Int32 c) override { Add("cap " + I(c)); }
  // Has its own word, so a call that arrives through the wrong one of the two cap methods shows up
  // as a difference.
  void SetLineCapAlt(Int32 c) override { Add("cap2 " + I(c)); }
  void SetLineJoin(Int32 j) override { Add("join " + I(j)); }
  // std::to_string writes a double with six decimals, so a limit of 10 reads "miter 10.000000".
  void SetMiterLimit(double l) override { Add("miter " + std::to_string(l)); }
  // The count is not written separately: lengths 3 and 2 give "dash 3 2", and an empty pattern
  // gives "dash" without reading d.
  void SetDashPattern(const Int32* d, UInt32 n) override {
    std::string s = "dash";
    for (UInt32 i = 0; i < n; ++i) {
      s.push_back(' ');
      s.append(I(d[i]));
    }
    Add(s);
  }
  void SetFillRule(Int32 r) override { Add("rule " + I(r)); }
  void SetBlendMode(Int32 m) override { Add("blend " + I(m)); }
  // Logs the number of stops, so two gradients with equally many stops look the same here.
  void SetFillGradient(const Gradient& g) override { Add("fillgradient " + I(static_cast<Int64>(g.m_stops.size()))); }
  void SetStrokeGradient(const Gradient& g) override {
    Add("strokegradient " + I(static_cast<Int64>(g.m_stops.size())));
  }
  void OnSignal(StringRef t) override { Add("signal " + t.ToStdString()); }
  void BeginStructure(StringRef t) override { Add("begin " + t.ToStdString()); }
  void EndStructure(StringRef t) override { Add("end " + t.ToStdString()); }
  // Only size and face are logged; a difference in another style field does not show.
  void SetTextStyle(const TextStyleRecord& s) override {
    Add("style " + I(s.size) + " " + s.face.ToStdString());
  }
  // Logs glyph ids without positions or advances, so this line cannot reveal a misplaced glyph.
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override {
    std::string s = "glyphs";
    for (UInt32 i = 0; i < n; ++i) {
      s += ' ';
      s += I(g[i].glyph);
    }
    Add(s);
  }
  void OnBoundingBox(Int32 x, Int32 y, Int32 w, Int32 h, Int32 kind) override {
    Add("bbox " + I(x) + " " + I(y) + " " + I(w) + " " + I(h) + " " + I(kind));
  }
  void DrawPicture(const ImageFill& p) override {
    // With null data the length is taken as zero, whatever p.length says, and the line then ends
    // in a space.
    std::string bytes(reinterpret_cast<const char*>(p.data), p.data ? p.length : 0);
    Add("picture " + I(p.width) + " " + I(p.height) + " " + bytes);
  }
  void OnValue(Int32 v) override { Add("value " + I(v)); }
  void BeginPage(Int32 w, Int32 h) override { Add("page " + I(w) + " " + I(h)); }
  void EndPage() override { Add("endpage"); }
  void BeginDocument() override { Add("doc"); }
  void EndDocument() override { Add("enddoc"); }
  void AddLink(const LinkDescription& l) override { Add("link " + I(l.m_values[0]) + " " + l.m_text); }
  // The path's units are not looked at, only counted.
  void SetClipPath(const uStreamContent*, UInt32 n) override { Add("clip " + I(n)); }
  void BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 n) override {
    std::string s = "clipgroup " + name.ToStdString() + " " + I(n);
    // The count is tested before the units are read. A rectangle is one type unit followed by two
    // units of two integers each, and those four numbers are added; any other path is logged by
    // name and count.
    if (n == 3 && els[0].m_op_and_int.m_element_type == eRectangle) {
      s += " rect " + I(els[1].m_i32[0]) + " " + I(els[1].m_i32[1]) + " " + I(els[2].m_i32[0]) + " " +
           I(els[2].m_i32[1]);
    }
    Add(s);
  }
  void PushReferenceClippingPath(StringRef name, Int32 l, Int32 t, Int32 r, Int32 b) override {
    Add("refclip " + name.ToStdString() + " " + I(l) + " " + I(t) + " " + I(r) + " " + I(b));
  }
  void EndClipGroup(StringRef name) override { Add("endclip " + name.ToStdString()); }
  // Two of the matrix members, a and h, stand for the whole matrix in the log.
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& m) override {
    Add("transform " + name.ToStdString() + " " + std::to_string(m.a) + " " + std::to_string(m.h));
  }
  void EndTransformGroup(StringRef name) override { Add("endtransform " + name.ToStdString()); }
  void SetBoxLayerBack(double value, bool flag) override { Add("layerback " + std::to_string(value) + " " + I(flag)); }
  void SetBoxLayerFront(double value, bool flag) override { Add("layerfront " + std::to_string(value) + " " + I(flag)); }
  void DefineTransform(StringRef name, const Common::Matrix2D& m) override {
    Add("definetransform " + name.ToStdString() + " " + std::to_string(m.a) + " " + std::to_string(m.h));
  }
  void UseTransform(StringRef name) override { Add("usetransform " + name.ToStdString()); }
  void AddNamedElements(StringRef a, StringRef b) override {
    // The bar keeps the two names apart, so ("a", "bc") and ("ab", "c") give different lines.
    Add("resource " + a.ToStdString() + "|" + b.ToStdString());
  }
  void OnNamedPosition(StringRef name) override { Add("trace " + name.ToStdString()); }
  void SetFloatRect(Int32 kind, const RefRect& r) override {
    Add("refpos " + I(kind) + " " + I(r.x) + " " + I(r.y) + " " + I(r.width) + " " + I(r.height));
  }
  void OnLayoutRecord(const InternalStreamData& d) override {
    // The mask keeps the low 32 bits of the first word; differences in the upper half or in later
    // words are not logged.
    Add("internal " + I(d.m_data_type) + " " + I(static_cast<Int64>(d.m_words[0] & 0xFFFFFFFFu)));
  }
  void AddCallbackElements(iObstruction*, const uStreamContent*, UInt32 n) override {
    Add("obstruct " + I(n));
  }
  void AddReference(Int32 a, Int32 b) override { Add("ref " + I(a) + " " + I(b)); }
  void PushOffset(double o, bool rel) override { Add("pushdepth " + std::to_string(o) + " " + I(rel)); }
  void PopOffset(double o, bool rel) override { Add("popdepth " + std::to_string(o) + " " + I(rel)); }
};

}  // namespace testing
}  // namespace Layout
}  // namespace kyv
