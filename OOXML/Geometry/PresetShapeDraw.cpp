// Drawing an evaluated geometry into a content handler.
#include <cmath>

#include "Layout/FlowDocument/iContentHandler.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

// The clouds' outline in a 21600 x 21600 space: the body as one arc chain,
// then the inner arcs without fill.
constexpr const char kCloudPath[] =
    "ar,7165,4345,13110,1950,7185,1080,12690,475,11732,4835,17650,1080,12690,2910,17640,2387,9757,10107,20300,"
    "2910,17640,8235,19545,7660,12382,14412,21597,8235,19545,14280,18330,12910,11080,18695,18947,14280,18330,"
    "18690,15045,14822,5862,21597,15082,18690,15045,20895,7665,15772,2592,21105,9865,20895,7665,19140,2715,"
    "14330,,19187,6595,19140,2715,14910,1170,10992,,15357,5945,14910,1170,11250,1665,6692,650,12025,7917,11250,"
    "1665,7005,2580,1912,1972,8665,11162,7005,2580,1950,7185xear,7165,4345,13110,1080,12690,2340,13080nfear475,"
    "11732,4835,17650,2910,17640,3465,17445nfear7660,12382,14412,21597,7905,18675,8235,19545nfear7660,12382,"
    "14412,21597,14280,18330,14400,17370nfear12910,11080,18695,18947,18690,15045,17070,11475nfear15772,2592,"
    "21105,9865,20175,9015,20895,7665nfear14330,,19187,6595,19200,3345,19140,2715nfear14330,,19187,6595,14910,"
    "1170,14550,1980nfear10992,,15357,5945,11250,1665,11040,2340nfear1912,1972,8665,11162,7650,3270,7005,"
    "2580nfear1912,1972,8665,11162,1950,7185,2070,7890nfe";

bool IsArrow(const std::string& type) { return type == "stealth" || type == "triangle"; }

// One command; a failure drops only that command.
void DrawCommand(OOXMLDrawingCommand& command, Layout::iBasicContentHandler& handler, ShapeDrawState& state) {
  // Only OOXMLException and types derived from it stop here; any other exception leaves Draw.
  // Without a warnings list the drop goes unreported.
  try {
    command.SetContentBufferStream(handler, state);
  } catch (const OOXMLException& e) {
    if (state.warnings != nullptr)
      state.warnings->push_back(std::string("Drawing command ") + command.GetName() + " dropped: " + e.GetMessage());
  }
}

// A dynamic_cast of a null pointer yields null, so an empty slot counts as no line and needs no
// check before the test.
bool IsLineTo(const std::shared_ptr<OOXMLDrawingCommand>& c) { return dynamic_cast<const LineTo*>(c.get()) != nullptr; }
bool IsMoveTo(const std::shared_ptr<OOXMLDrawingCommand>& c) { return dynamic_cast<const MoveTo*>(c.get()) != nullptr; }

}  // namespace

void PresetShapeGeometry::DrawPathWithLineEnds(FlexVector<std::shared_ptr<OOXMLDrawingCommand>>& commands,
                                               Int32 w, bool head, bool tail, Layout::iBasicContentHandler& h,
                                               ShapeDrawState& st) {
  const UInt32 n = commands.Size();
  // Both forms have the line as second to last command, which the tests i + 2 == n and i + 1 == n
  // below rely on. A w of 0 switches the line-end treatment off.
  const bool plain_line = w != 0 && ((n == 3 && IsLineTo(commands[1])) || (n == 4 && IsLineTo(commands[2])));
  if (!plain_line) {
    for (auto& c : commands)
      if (c) DrawCommand(*c, h, st);
    return;
  }
  const auto sgn = [](double v) { return v >= 0 ? 1.0 : -1.0; };
  // The step of the latest line and its slope m. They outlive the iteration because the tail step
  // is drawn one command after its line.
  double dx = 0, dy = 0, m = 1.0;
  Int32 line_start = 0;  // index + 1 of the move that starts the line
  bool shifted = false;
  // Moves an end point back by half a step: (300, 150) with w 20 has the step (20, 10) and becomes
  // (290, 145). The y line reads the x already changed and follows the slope, except where x is 0.
  // The point changes inside the command, so the evaluated value is gone until the next Evaluate.
  const auto pull_back = [&](CommandPoint& p) {
    p.x = p.x == 0 ? 0 : p.x - dx / 2;
    p.y = p.x == 0 ? p.y - dy / 2 : p.x * m;
  };
  for (UInt32 i = 0; i < n; ++i) {
    auto& c = commands[i];
    if (!c) continue;
    if (IsMoveTo(c) && line_start == 0) line_start = static_cast<Int32>(i) + 1;
    const bool line = IsLineTo(c) && c->m_arguments.Size() > 0;
    if (line) {
      const double x = c->m_arguments[0].x, y = c->m_arguments[0].y;
      // The larger coordinate, measured from the origin, gets the full w and the other follows the
      // slope: (100, -400) with w 20 gives m -4, dy -20 and dx 5.
      if (std::fabs(x) >= std::fabs(y)) {
        if (x == 0) {
          dx = 0, dy = sgn(y) * w;
        } else {
          m = y / x;
          dx = sgn(x) * w, dy = sgn(x) * w * m;
        }
      } else if (x == 0) {
        dx = 0, dy = sgn(y) * w;
      } else {
        m = y / x;
        dy = sgn(y) * w;
        dx = m != 0 ? dy / m : sgn(x) * w;
      }
    }
    // The head step goes out before the line itself. Clearing line_start keeps a following line
    // from repeating it, and shifted notes that the line must still be shortened.
    if (head && line_start != 0 && line) {
      h.SetLineWidth(0);
      h.LineBy(RoundToInt32(dx), RoundToInt32(dy));
      h.SetLineWidth(SaturateToInt32(2.0 * w));
      line_start = 0;
      shifted = true;
    }
    if (shifted && line && i + 1 < n && IsLineTo(commands[i + 1])) {
      pull_back(c->m_arguments[0]);
      shifted = false;
    }
    // A single line with both ends is shortened twice: (300, 150) with w 20 ends at (280, 140).
    if (line && i + 2 == n) {
      if (tail) pull_back(c->m_arguments[0]);
      if (shifted) pull_back(c->m_arguments[0]);
    }
    if (tail && i + 1 == n && i > 0 && IsLineTo(commands[i - 1])) {
      h.SetLineWidth(0);
      h.LineBy(RoundToInt32(dx), RoundToInt32(dy));
      h.SetLineWidth(SaturateToInt32(2.0 * w));
    }
    DrawCommand(*c, h, st);
  }
}

void PresetShapeGeometry::Draw(Layout::iBasicContentHandler& handler, ShapeDrawState& state, bool paint_fill,
                               bool keep_handler_state) {
  if (!keep_handler_state) state.ApplyTo(handler);
  const bool any_end = !state.head_end_type.empty() || !state.tail_end_type.empty();
  // Widths up to 15 get no treatment: 15 gives 0, 16 gives 16. Any non-empty end type passes here,
  // but only those IsArrow accepts add a step.
  const Int32 arrow_width = state.stroked && any_end && state.line_width > 15 ? state.line_width : 0;
  const bool head = IsArrow(state.head_end_type), tail = IsArrow(state.tail_end_type);
  if (m_name != "cloud" && m_name != "cloudCallout") {
    // Follows ApplyTo so that this fill colour has the last word.
    if (!paint_fill && !keep_handler_state) handler.SetFillColor(0);
    // Only the first command decides; a path without commands counts as filled.
    const auto starts_unfilled = [](const Path& p) {
      return p.m_commands.Size() > 0 && dynamic_cast<const NoFill*>(p.m_commands.Data()[0].get()) != nullptr;
    };
    for (Path& path : m_paths)
      if (!starts_unfilled(path)) DrawPathWithLineEnds(path.m_commands, arrow_width, head, tail, handler, state);
    for (Path& path : m_paths)
      if (starts_unfilled(path)) DrawPathWithLineEnds(path.m_commands, arrow_width, head, tail, handler, state);
    return;
  }
  // EMU to whole twips: 1000000 / 635 is 1574.8 and becomes 1574.
  const double width = std::trunc(m_width / 635), height = std::trunc(m_height / 635);
  for (auto& command : ParseVMLPath(kCloudPath, 21600, 21600, width, height)) DrawCommand(*command, handler, state);
  // Path 0 is left out because the body was just drawn from kCloudPath.
  if (m_name == "cloudCallout") {
    // The callout's small ellipses; a damaged record may lack some.
    for (UInt32 index : {3u, 2u, 1u}) {
      if (index >= m_paths.Size()) continue;
      for (auto& c : m_paths.Data()[index].m_commands)
        if (c) DrawCommand(*c, handler, state);
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
