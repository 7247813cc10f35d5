#pragma once
// The pending path of the flow writer and the drawing state it is painted
// with. Path calls gather into one path; Flush writes it as one element with
// its colours, gradients, line style and blend mode, wrapped in marked
// content when the document is tagged.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/Shading/GradientPattern.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilder;
class ElementWriterImpl;
class GState;

// The structure item a flushed path belongs to: its tag and the marked-
// content identifiers used inside it.
struct FlowStructureContext {
  std::string tag;
  std::vector<Int32> mcids;
};

// Selects `pattern` as the stroke or fill colour of `gs`, at full opacity: a
// gradient's alpha travels in its stops (and a soft mask), not in the state.
void SetPatternPaint(GState& gs, bool stroke, SDF::Obj* pattern);

// An SVG-style elliptical arc from (x0, y0) to (x, y) as cubic segments
// handed to `curve` (a line when a radius is 0 or a value not finite).
void AppendArc(double x0, double y0, double rx, double ry, double rotation, bool large_arc, bool sweep, double x,
               double y, const std::function<void(double, double)>& line,
               const std::function<void(double, double, double, double, double, double)>& curve);

class FlowPathState {
public:
  // `counter` hands out marked-content identifiers; it is shared with the
  // text side and must outlive the state.
  FlowPathState(ElementBuilder& path_builder, ElementBuilder& mc_builder, ElementWriterImpl* writer,
                SDF::SDFDoc* doc, Int32* counter);

  void SetWriter(ElementWriterImpl* writer) noexcept { mp_writer = writer; }

  // ---- Path (points in PDF units) ----
  bool IsPending() const noexcept { return m_pending; }
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void Rect(double x, double y, double w, double h);
  // An SVG-style elliptical arc from the current point to (x, y), as cubics.
  void ArcTo(double rx, double ry, double rotation, bool large_arc, bool sweep, double x, double y);
  void MarkClosed() noexcept { m_close = true; }
  void CurrentPoint(double& x, double& y) const noexcept {
    x = m_cur_x;
    y = m_cur_y;
  }

  // Writes the pending path, if any, and starts a new one.
  void Flush();

  // ---- Drawing state (flow enumerations) ----
  double m_line_width = 0;
  UInt32 m_stroke = 0x77777777;
  UInt32 m_fill = 0;
  double m_miter_limit = 0;
  Int32 m_blend_mode = 1;
  Int32 m_line_cap = 0;
  Int32 m_line_join = 1;
  std::vector<double> m_dashes;
  std::optional<FlowGradient> m_fill_gradient;
  std::optional<FlowGradient> m_stroke_gradient;
  // Where the gradients were set, in points.
  double m_fill_origin[2] = {0, 0};
  double m_stroke_origin[2] = {0, 0};
  // Null when the document is not tagged.
  FlowStructureContext* mp_structure = nullptr;

  // Flow cap and join codes 1, 2, 3 as PDF codes 1, 0, 2; -1 leaves unset.
  static Int32 PdfLineCap(Int32 flow_code) noexcept;
  static Int32 PdfLineJoin(Int32 flow_code) noexcept;
  // Flow blend codes 2-9 as the graphics state's blend modes; -1 leaves unset.
  static Int32 PdfBlendMode(Int32 flow_code) noexcept;

private:
  void SetColor(bool stroke, UInt32 argb);

  ElementBuilder& m_builder;
  ElementBuilder& m_mc_builder;
  ElementWriterImpl* mp_writer;
  SDF::SDFDoc* mp_doc;
  Int32* mp_counter;
  bool m_pending = false;
  bool m_close = false;
  std::vector<double> m_pts;
  std::vector<UInt8> m_ops;
  double m_cur_x = 0, m_cur_y = 0;
};

// A structure element as the writer handles it: the dictionary and its K
// entry (null when it has none yet).
struct FlowStructureElement {
  SDF::Obj* dict = nullptr;
  SDF::Obj* k = nullptr;

  // A new indirect dictionary with S = tag.
  static FlowStructureElement Create(SDF::SDFDoc& doc, const char* tag);
  // Appends the context's identifiers to K, making K an array first.
  static void AppendMarkedContentIds(const FlowStructureContext& context, FlowStructureElement& element);
  // The n-th kid: an entry of an array K, or K itself for n = 0.
  static FlowStructureElement GetKid(const FlowStructureElement& element, Int32 n);
};

}  // namespace PDF
}  // namespace kyv
