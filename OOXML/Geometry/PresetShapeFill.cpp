/*
 * Looks up a preset shape by name in the static table and copies its row into a geometry record as
 * unevaluated formula texts. A row holds only start indexes and counts, so filling means walking
 * slices of the shared formula, path, command and coordinate arrays. Nothing is computed here;
 * Evaluate has to run on the record before it can be drawn.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "OOXML/Geometry/PresetShapeTable.h"

namespace kyv {
namespace OOXML {
namespace {

std::unique_ptr<OOXMLDrawingCommand> MakeCommand(PresetCommandKind kind) {
  switch (kind) {
    case PresetCommandKind::kMoveTo: return std::make_unique<MoveTo>();
    case PresetCommandKind::kLineTo: return std::make_unique<LineTo>();
    case PresetCommandKind::kCurveTo: return std::make_unique<CurveTo>();
    case PresetCommandKind::kQuadraticBezier: return std::make_unique<QuadraticBezier>();
    case PresetCommandKind::kArcAngleTo: return std::make_unique<ArcAngleTo>();
    case PresetCommandKind::kClose: return std::make_unique<Close>();
    case PresetCommandKind::kEnd: return std::make_unique<End>();
    case PresetCommandKind::kNoFill: return std::make_unique<NoFill>();
    case PresetCommandKind::kNoStroke: return std::make_unique<NoStroke>();
  }
  // Kinds come from table bytes by a plain cast, so a value outside the enumerators can get here;
  // it becomes an End.
  return std::make_unique<End>();
}

}  // namespace

const PresetShapeData* FindPresetShapeData(std::string_view name) {
  const PresetShapeTable& table = GetPresetShapeTable();
  const PresetShapeData* first = table.presets;
  const PresetShapeData* last = table.presets + table.presetCount;
  // The binary search needs the rows in the byte order of string_view's comparison; a row out of
  // order could be missed. It stops at the first name not less than the key, so "clou" could land
  // on "cloud", and the equality test below rejects that.
  const PresetShapeData* it = std::lower_bound(
      first, last, name,
      [](const PresetShapeData& row, std::string_view key) { return std::string_view(row.name) < key; });
  if (it == last || std::string_view(it->name) != name) return nullptr;
  return it;
}

void FillPresetShapeGeometry(PresetShapeGeometry& record, std::string_view name) {
  if (const PresetShapeData* data = FindPresetShapeData(name)) FillPresetShapeGeometry(record, *data);
}

// Appends without clearing, so a second call on the same record would double its adjust values,
// guides and paths.
void FillPresetShapeGeometry(PresetShapeGeometry& record, const PresetShapeData& data) {
  const PresetShapeTable& table = GetPresetShapeTable();
  record.m_nameToken = XML::NameRef(data.name, static_cast<UInt32>(std::strlen(data.name)));
  for (UInt32 i = 0; i < data.adjustCount; ++i) {
    const PresetFormulaData& f = table.formulas[data.firstAdjust + i];
    PresetShapeGeometry::AppendFormula(record.m_adjustValues, f.name, f.formula);
  }
  for (UInt32 i = 0; i < data.guideCount; ++i) {
    const PresetFormulaData& f = table.formulas[data.firstGuide + i];
    PresetShapeGeometry::AppendFormula(record.m_guides, f.name, f.formula);
  }
  if (data.hasTextRect) {
    for (int i = 0; i < 4; ++i) record.m_textRect[i] = data.textRect[i];
  }
  Point2D point;
  for (UInt32 p = 0; p < data.pathCount; ++p) {
    const PresetPathData& path_data = table.paths[data.firstPath + p];
    Path& path = record.AppendPath();
    // Without a size the optionals stay empty, and DistributePoints then leaves the coordinates
    // unscaled.
    if (path_data.hasSize) {
      path.m_width = path_data.width;
      path.m_height = path_data.height;
    }
    const char* const* coordinate = table.coordinates + path_data.firstCoordinate;
    for (UInt32 c = 0; c < path_data.commandCount; ++c) {
      auto command = MakeCommand(static_cast<PresetCommandKind>(table.commandKinds[path_data.firstCommand + c]));
      // Read before the move below empties command. DistributePoints uses the same MinParameters()
      // / 2 to hand the points back, so both must agree: a minimum of 6 takes 3 pairs, or 6
      // coordinate texts.
      const UInt32 pairs = command->MinParameters() / 2;
      PresetShapeGeometry::AppendCommand(path, std::move(command));
      for (UInt32 k = 0; k < pairs; ++k) {
        point.m_x = coordinate[0];
        point.m_y = coordinate[1];
        coordinate += 2;
        PresetShapeGeometry::AppendPoint(path, point);
      }
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
