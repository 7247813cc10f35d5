#pragma once
// The geometry of one DrawingML shape as the shape definitions write it:
// name, adjust values and guides as (name, formula) texts, the text
// rectangle's four formulas and paths of drawing commands whose points are
// formula texts. Builders only store text; Evaluate computes everything for
// one shape size and the document's adjust values.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "OOXML/Base/NameRef.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"

namespace kyv {
namespace Layout {
class iBasicContentHandler;
}
namespace OOXML {

// One point pair of a path: two formula texts and, after evaluation, their
// values.
struct Point2D {
  std::string m_x;
  std::string m_y;
  double m_xValue = 0;
  double m_yValue = 0;
};

using GuideEntry = std::pair<std::string, std::string>;
using GuideList = FlexVector<GuideEntry>;

// One path: its commands and the points of all of them in command order.
// A path with its own width and height has its coordinates in that space.
struct Path {
  Path() noexcept = default;
  // A copy owns new commands, so evaluating one path never touches another's.
  Path(const Path& other);
  Path& operator=(const Path& other);
  Path(Path&&) noexcept = default;
  Path& operator=(Path&&) noexcept = default;

  FlexVector<std::shared_ptr<OOXMLDrawingCommand>> m_commands;
  FlexVector<Point2D> m_points;
  std::optional<double> m_height;
  std::optional<double> m_width;
};

class PresetShapeGeometry {
public:
  explicit PresetShapeGeometry(std::string name);
  // Copies hold their own commands and no interned name.
  PresetShapeGeometry(const PresetShapeGeometry& other);
  PresetShapeGeometry& operator=(const PresetShapeGeometry& other);
  // Virtual because the dispatcher hands out builder classes as records.
  virtual ~PresetShapeGeometry();

  // ---- Building ----
  // Appends (name, formula) to m_adjustValues or m_guides.
  static GuideEntry& AppendFormula(GuideList& list, const char* name, const char* formula);
  // Appends an empty path. A later append may move the paths.
  Path& AppendPath();
  // Takes ownership of command and appends it to path.
  static std::shared_ptr<OOXMLDrawingCommand>& AppendCommand(
      Path& path, std::unique_ptr<OOXMLDrawingCommand> command);
  static Point2D& AppendPoint(Path& path, const Point2D& point);

  // ---- Evaluation ----
  // Evaluates the record for a shape of width x height EMU; adjustments (name
  // to formula) replace the formulas of adjust values of the same name. Every
  // command's m_arguments then holds its points in 1/20 point. Evaluating
  // again starts afresh.
  void Evaluate(double width, double height, const std::map<std::string, std::string>& adjustments);
  // The value of a formula, a name or a number; always finite.
  double EvaluateFormula(std::string_view text);
  // The first entry of list named name, or null.
  static const GuideEntry* FindNamedFormula(const GuideList& list, std::string_view name);

  // ---- Drawing ----
  // Draws the evaluated record: paths without fill last, so they lie on
  // top; the clouds from their fixed outline. `paintFill` false leaves the
  // fill to the caller; `keepHandlerState` means the handler already holds
  // the state. A command that fails is dropped with a warning in the state.
  void Draw(Layout::iBasicContentHandler& handler, ShapeDrawState& state, bool paintFill, bool keepHandlerState);
  // One path, a plain line shortened under its arrow heads.
  static void DrawPathWithLineEnds(FlexVector<std::shared_ptr<OOXMLDrawingCommand>>& commands, Int32 arrowWidth,
                                   bool headArrow, bool tailArrow, Layout::iBasicContentHandler& handler,
                                   ShapeDrawState& state);

  double m_width = 0;
  double m_height = 0;
  FlexVector<Path> m_paths;
  std::string m_textRect[4];
  double m_textRectValues[4] = {0, 0, 0, 0};
  std::string m_name;
  GuideList m_adjustValues;
  GuideList m_guides;
  std::map<std::string, double, std::less<>> m_adjustValueResults;
  std::map<std::string, double, std::less<>> m_guideResults;
  XML::NameRef m_nameToken;

private:
  struct NameIndex;

  // The value of a built-in name, adjust value or guide; false in *found
  // when name is none of them.
  double ResolveName(std::string_view name, bool* found);
  double ResolveListEntry(const GuideEntry& entry, std::map<std::string, double, std::less<>>& cache);
  const GuideEntry* FindEntry(bool adjust, std::string_view name) const;
  void DistributePoints(Path& path);

  // Nesting of formula evaluation: forward references recurse, and a long
  // chain must not exhaust the stack.
  UInt32 m_depth = 0;
  // Name lookups while Evaluate runs; null otherwise.
  std::unique_ptr<NameIndex> m_index;
};

}  // namespace OOXML
}  // namespace kyv
