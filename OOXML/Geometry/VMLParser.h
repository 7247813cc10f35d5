#pragma once
// The ellipse geometry of the VML and DrawingML arc commands.
#include <optional>
#include <utility>

#include "Common/Types.h"
#include "OOXML/Geometry/CommandPoint.h"

namespace kyv {
namespace OOXML {

// Which of the two arcs between start and end an elliptic arc takes.
class VMLParser {
public:
  // Zone 1 to 4 of a point around the centre; throws for a coordinate that
  // is not a number.
  static Int32 CalculateCoordinateZoneZone(double x, double y, double cx, double cy);
  // Sets type from the zones of start and end; leaves it for a point on the
  // centre, and throws "Invalid type!" when it is then still invalid.
  static void SetEllipseType(Int32& type, double cx, double cy, double sx, double sy, double ex, double ey,
                             bool clockwise);
  // The point at `angle` degrees (0 to 360) of the ellipse inscribed in the
  // box (0, 0)-(2rx, 2ry), along the ray from its centre: measured from the
  // top (mode 0) or the right (mode 1), turning clockwise on the page or
  // not; within a degree of an axis the axis point. Radii both 0 give the
  // centre. A negative angle throws OOXMLException "Negative angle is not
  // accepted!".
  static CommandPoint CalculateEllipsePointFromAngle(double angle, Int32 mode, bool clockwise, double rx, double ry);
  // The centre of the ellipse of radii rx, ry on which `point` lies in the
  // direction `angle` (degrees clockwise from the x axis, y down), in twips;
  // nullopt when there is none (an angle outside 0 to 360, or no solution),
  // so a caller never draws round a made-up (0, 0).
  static std::optional<CommandPoint> CalculateEllipseCenter(CommandPoint point, double angle, double rx, double ry);
  // The point of the ellipse round `centre` in the direction `angle`, and
  // the one opposite it, in twips; nullopt when they cannot be found.
  static std::optional<std::pair<CommandPoint, CommandPoint>> CalculateEllipsePoints(CommandPoint centre, double angle,
                                                                                    double rx, double ry);
};

}  // namespace OOXML
}  // namespace kyv
