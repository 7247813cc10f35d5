#pragma once
// The drawing commands of a shape path. Each command knows its names and how
// many values it takes; the geometry evaluation fills m_arguments with its
// points in 1/20 point, and drawing reads them from there.
#include <memory>
#include <string>

#include "Common/FlexVector.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

// One evaluated point of a command.
struct CommandPoint {
  double x = 0;
  double y = 0;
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
};

class LineTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "LineTo"; }
  const char* GetKeyword() const noexcept override { return "lineto"; }
  const char* GetPathCommand() const noexcept override { return "l"; }
  UInt32 MinParameters() const noexcept override { return 2; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

// Cubic Bezier: two control points, then the end point.
class CurveTo final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "CurveTo"; }
  const char* GetKeyword() const noexcept override { return "curveto"; }
  const char* GetPathCommand() const noexcept override { return "c"; }
  UInt32 MinParameters() const noexcept override { return 6; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

// Quadratic Bezier: the control point, then the end point.
class QuadraticBezier final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "QuadraticBezier"; }
  const char* GetKeyword() const noexcept override { return "quadraticbezier"; }
  const char* GetPathCommand() const noexcept override { return "qb"; }
  UInt32 MinParameters() const noexcept override { return 4; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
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
};

class Close final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "Close"; }
  const char* GetKeyword() const noexcept override { return "close"; }
  const char* GetPathCommand() const noexcept override { return "x"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

// Ends a path; the shape's own line and fill hold again after it.
class End final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "End"; }
  const char* GetKeyword() const noexcept override { return "end"; }
  const char* GetPathCommand() const noexcept override { return "e"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

// What follows up to the path's End is not filled.
class NoFill final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "NoFill"; }
  const char* GetKeyword() const noexcept override { return "nofill"; }
  const char* GetPathCommand() const noexcept override { return "nf"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

// What follows up to the path's End is not outlined.
class NoStroke final : public OOXMLDrawingCommand {
public:
  const char* GetName() const noexcept override { return "NoStroke"; }
  const char* GetKeyword() const noexcept override { return "nostroke"; }
  const char* GetPathCommand() const noexcept override { return "ns"; }
  UInt32 MinParameters() const noexcept override { return 0; }
  std::shared_ptr<OOXMLDrawingCommand> Clone() const override;
};

}  // namespace OOXML
}  // namespace kyv
