/*
 * Implements what the path commands share, shifting their points and writing them as text, and
 * gives each concrete command its own Clone.
 */
#include "OOXML/OOXMLDrawingCommands.h"

#include "Common/NumberFormat.h"

namespace kyv {
namespace OOXML {

OOXMLDrawingCommand::~OOXMLDrawingCommand() = default;

// Changes the points in place; a command without points is left as it is.
void OOXMLDrawingCommand::Offset(double dx, double dy) noexcept {
  for (CommandPoint& p : m_arguments) {
    p.x += dx;
    p.y += dy;
  }
}

// The separator goes before each point but the first, so a command without points gives "Close()".
std::string OOXMLDrawingCommand::ToString() const {
  std::string text = GetName();
  text += '(';
  bool first = true;
  for (const CommandPoint& p : m_arguments) {
    if (!first) text += ", ";
    first = false;
    text += FormatDouble(p.x);
    text += ", ";
    text += FormatDouble(p.y);
  }
  text += ')';
  return text;
}

// Each class needs its own Clone, because the copy must be made from the concrete type: the base
// class is abstract and cannot be created.
std::shared_ptr<OOXMLDrawingCommand> MoveTo::Clone() const { return std::make_shared<MoveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> LineTo::Clone() const { return std::make_shared<LineTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> CurveTo::Clone() const { return std::make_shared<CurveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> QuadraticBezier::Clone() const {
  return std::make_shared<QuadraticBezier>(*this);
}
std::shared_ptr<OOXMLDrawingCommand> ArcAngleTo::Clone() const {
  return std::make_shared<ArcAngleTo>(*this);
}
std::shared_ptr<OOXMLDrawingCommand> Close::Clone() const { return std::make_shared<Close>(*this); }
std::shared_ptr<OOXMLDrawingCommand> End::Clone() const { return std::make_shared<End>(*this); }
std::shared_ptr<OOXMLDrawingCommand> NoFill::Clone() const { return std::make_shared<NoFill>(*this); }
std::shared_ptr<OOXMLDrawingCommand> NoStroke::Clone() const {
  return std::make_shared<NoStroke>(*this);
}

}  // namespace OOXML
}  // namespace kyv
