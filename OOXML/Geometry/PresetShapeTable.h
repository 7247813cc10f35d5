#pragma once
// The preset shapes' data as generated from their written definitions, and
// the one routine that fills a record from it.
#include <string_view>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {

class PresetShapeGeometry;

// Command kinds of the table, in this order.
enum class PresetCommandKind : UInt8 {
  kMoveTo, kLineTo, kCurveTo, kQuadraticBezier, kArcAngleTo, kClose, kEnd, kNoFill, kNoStroke
};

struct PresetFormulaData {
  const char* name;
  const char* formula;
};

struct PresetPathData {
  UInt8 hasSize;
  double width;
  double height;
  UInt32 firstCommand;
  UInt32 commandCount;
  // Index of the first point's x text in the coordinate texts (x, y, x, y...).
  UInt32 firstCoordinate;
  UInt32 pointCount;
};

struct PresetShapeData {
  const char* name;
  UInt32 firstAdjust;
  UInt32 adjustCount;
  UInt32 firstGuide;
  UInt32 guideCount;
  // False when the preset assigns no text rectangle (four empty texts).
  bool hasTextRect;
  const char* textRect[4];
  UInt32 firstPath;
  UInt32 pathCount;
};

struct PresetShapeTable {
  const PresetShapeData* presets;  // sorted by name
  UInt32 presetCount;
  const PresetFormulaData* formulas;
  const PresetPathData* paths;
  const UInt8* commandKinds;
  const char* const* coordinates;
};

const PresetShapeTable& GetPresetShapeTable();

// The table row of the preset name, or null.
const PresetShapeData* FindPresetShapeData(std::string_view name);

// Fills a record just constructed with the preset's name: the interned name,
// the adjust values, the guides, the text rectangle and the paths, in this
// order. An unknown name leaves the record as it is.
void FillPresetShapeGeometry(PresetShapeGeometry& record, std::string_view name);
void FillPresetShapeGeometry(PresetShapeGeometry& record, const PresetShapeData& data);

}  // namespace OOXML
}  // namespace kyv
