#pragma once
// The drawing commands of a shape path. Each command knows its names and how
// many values it takes; the geometry evaluation fills m_arguments with its
// points in 1/20 point, and SetContentBufferStream draws them into a content
// handler as relative moves in 1/40 point with one shared drawing state.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "OOXML/Geometry/CommandPoint.h"

namespace kyv {
namespace Layout {
class iBasicContentHandler;
}
namespace OOXML {

// Every double that becomes a handler integer goes through one of these:
// a value that is not finite gives 0 and the rest saturate at the ends of
// Int32, so a hostile coordinate can never reach an undefined conversion.
Int32 SaturateToInt32(double v) noexcept;
// Rounded to nearest, ties to even.
Int32 RoundToInt32(double v) noexcept;
// Truncated toward zero.
Int32 TruncateToInt32(double v) noexcept;

// What every command of one drawing reads and updates. Points in twips in
// the shape box, y downward.
struct ShapeDrawState {
  double current_x = 0, current_y = 0;
  double start_x = 0, start_y = 0;
  Int32 line_width = 0;  // twips
  bool stroked = false;
  bool filled = false;
  bool has_fill_color = false;
  UInt32 fill_color = 0;
  UInt32 stroke_color = 0;
  std::optional<Layout::Gradient> fill_gradient;
  std::optional<Layout::Gradient> stroke_gradient;
  Int32 line_cap = 0;   // Layout::LineCapType, 0 unset
  Int32 line_join = 0;  // Layout::LineJoinType, 0 unset
  double miter_limit = 0;
  std::vector<Int32> dash;  // 1/40 point; empty solid
  // Line-end types of the shape's line, as their DrawingML words.
  std::string head_end_type;
  std::string tail_end_type;
  // Commands dropped while drawing, with the reason.
  std::vector<std::string>* warnings = nullptr;

  // The line and fill of the state onto the handler.
  void ApplyTo(Layout::iBasicContentHandler& handler) const;
};

class OOXMLDrawingCommand {
public:
  OOXMLDrawingCommand() noexcept = default;
  OOXMLDrawingCommand(const OOXMLDrawingCommand&) = default;
  OOXMLDrawingCommand& operator=(const OOXMLDrawingCommand&) = default;
  virtual ~OOXMLDrawingCommand();

  // The class name, such as "MoveTo".
  virtual const char* GetName() const noexcept = 0;
  // The lower-case name, such as "moveto".
  virtual const char* GetKeyword() const noexcept = 0;
  // The command's letters in the VML path language, such as "m".
  virtual const char* GetPathCommand() const noexcept = 0;
  // The number of values the command takes, two per point.
  virtual UInt32 MinParameters() const noexcept = 0;
  // A new command of the same class with a copy of the arguments.
  virtual std::shared_ptr<OOXMLDrawingCommand> Clone() const = 0;
  // Draws the command into handler and updates state. Too few points throw
  // OOXMLShapeException, a count that is not whole segments
  // OOXMLInternalException; nothing is drawn then.
  virtual void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) = 0;

  // Moves every argument point by (dx, dy).
  void Offset(double dx, double dy) noexcept;
  // "MoveTo(10, 20)": the class name and the argument values.
  std::string ToString() const;

  FlexVector<CommandPoint> m_arguments;
};

class MoveTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "MoveTo"; }
  const char* GetKeyword() const noexcept override { return "moveto"; }
  const char* GetPathCommand() const noexcept override { return "m"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class LineTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "LineTo"; }
  const char* GetKeyword() const noexcept override { return "lineto"; }
  const char* GetPathCommand() const noexcept override { return "l"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// Cubic Bezier: two control points, then the end point.
class CurveTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "CurveTo"; }
  const char* GetKeyword() const noexcept override { return "curveto"; }
  const char* GetPathCommand() const noexcept override { return "c"; }
  UInt32 MinParameters() const noexcept override { return 6; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// Quadratic Bezier: the control point, then the end point.
class QuadraticBezier final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "QuadraticBezier"; }
  const char* GetKeyword() const noexcept override { return "quadraticbezier"; }
  const char* GetPathCommand() const noexcept override { return "qb"; }
  UInt32 MinParameters() const noexcept override { return 4; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// Elliptic arc from the current point; its points are (hR, stAng) and
// (swAng, wR): height radius, start angle, swing angle, width radius.
class ArcAngleTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "ArcAngleTo"; }
  const char* GetKeyword() const noexcept override { return "arcangleto"; }
  const char* GetPathCommand() const noexcept override { return "aat"; }
  UInt32 MinParameters() const noexcept override { return 4; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class Close final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "Close"; }
  const char* GetKeyword() const noexcept override { return "close"; }
  const char* GetPathCommand() const noexcept override { return "x"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// Ends a path; the shape's own line and fill hold again after it.
class End final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "End"; }
  const char* GetKeyword() const noexcept override { return "end"; }
  const char* GetPathCommand() const noexcept override { return "e"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// What follows up to the path's End is not filled.
class NoFill final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "NoFill"; }
  const char* GetKeyword() const noexcept override { return "nofill"; }
  const char* GetPathCommand() const noexcept override { return "nf"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// What follows up to the path's End is not outlined.
class NoStroke final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "NoStroke"; }
  const char* GetKeyword() const noexcept override { return "nostroke"; }
  const char* GetPathCommand() const noexcept override { return "ns"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};


// The VML path commands: offsets from the current point.
class RelativeMoveTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "RelativeMoveTo"; }
  const char* GetKeyword() const noexcept override { return "rmoveto"; }
  const char* GetPathCommand() const noexcept override { return "t"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class RelativeLineTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "RelativeLineTo"; }
  const char* GetKeyword() const noexcept override { return "rlineto"; }
  const char* GetPathCommand() const noexcept override { return "r"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class RelativeCurveTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "RelativeCurveTo"; }
  const char* GetKeyword() const noexcept override { return "rcurveto"; }
  const char* GetPathCommand() const noexcept override { return "v"; }
  UInt32 MinParameters() const noexcept override { return 6; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// VML arcs: box corners, start point, end point.
class ArcTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "ArcTo"; }
  const char* GetKeyword() const noexcept override { return "arcto"; }
  const char* GetPathCommand() const noexcept override { return "at"; }
  UInt32 MinParameters() const noexcept override { return 8; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class Arc final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "Arc"; }
  const char* GetKeyword() const noexcept override { return "arc"; }
  const char* GetPathCommand() const noexcept override { return "ar"; }
  UInt32 MinParameters() const noexcept override { return 8; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class ClockwiseArcTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "ClockwiseArcTo"; }
  const char* GetKeyword() const noexcept override { return "clockwisearcto"; }
  const char* GetPathCommand() const noexcept override { return "wa"; }
  UInt32 MinParameters() const noexcept override { return 8; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class ClockwiseArc final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "ClockwiseArc"; }
  const char* GetKeyword() const noexcept override { return "clockwisearc"; }
  const char* GetPathCommand() const noexcept override { return "wr"; }
  UInt32 MinParameters() const noexcept override { return 8; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// Centre, radii, then start and end (or sweep) in 1/65536 degree.
class AngleEllipseTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "AngleEllipseTo"; }
  const char* GetKeyword() const noexcept override { return "angleellipseto"; }
  const char* GetPathCommand() const noexcept override { return "ae"; }
  UInt32 MinParameters() const noexcept override { return 6; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class AngleEllipse final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "AngleEllipse"; }
  const char* GetKeyword() const noexcept override { return "angleellipse"; }
  const char* GetPathCommand() const noexcept override { return "al"; }
  UInt32 MinParameters() const noexcept override { return 6; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// A quarter ellipse to the end point, starting along x or y.
class EllipticalQaudrantX final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "EllipticalQaudrantX"; }
  const char* GetKeyword() const noexcept override { return "ellipticalqaudrantx"; }
  const char* GetPathCommand() const noexcept override { return "qx"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

class EllipticalQaudrantY final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "EllipticalQaudrantY"; }
  const char* GetKeyword() const noexcept override { return "ellipticalqaudranty"; }
  const char* GetPathCommand() const noexcept override { return "qy"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
  void SetContentBufferStream(Layout::iBasicContentHandler& handler, ShapeDrawState& state) override;
};

// The VML path text (m, l, c, x, e, nf, ns, t, r, v, at, ar, wa, wr, ae, al,
// qx, qy, qb) as commands whose points are scaled from a coordinate space of
// coord_width x coord_height to width x height twips. Numbers left empty
// read 0; an unknown letter ends the path.
std::vector<std::shared_ptr<OOXMLDrawingCommand>> ParseVMLPath(std::string_view text, double coord_width,
                                                                double coord_height, double width,
                                                                double height);

}  // namespace OOXML
}  // namespace kyv
