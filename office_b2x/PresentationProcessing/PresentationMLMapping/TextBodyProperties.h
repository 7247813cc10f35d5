#pragma once
#include <optional>

#include "Common/Types.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OfficeDrawing {
class Record;
class RegularContainer;
class ShapeOptions;
}  // namespace OfficeDrawing
namespace PresentationMLMapping {

class ShapeTreeMapping;

// "bodyPr" of a text: the WordArt warp when the text record is a WordArt
// shape itself, else the frame's direction, insets, wrap and anchoring
// (left out inside table cells), the shape's auto-fit and, unless skipped,
// its legacy 3D scene.
void WriteBodyProperties(ShapeTreeMapping& tree, const OfficeDrawing::Record& textRecord,
                         const OfficeDrawing::ShapeOptions& options, bool skipFrame, bool skip3D = true);

// What tells one host's body properties from another's.
struct BodyPropertiesSwitches {
  // Inside table cells the frame (direction, insets, wrap, anchor) is left out.
  bool skipFrame = false;
  bool skip3D = true;
  bool eastAsianVertical = true;
  // Workbook shapes: the insets default to 36576 and 27432 EMU, the anchor
  // is the text object's vertical alignment (1 top ... 7 distributed), and
  // the text is clipped both ways.
  std::optional<UInt32> workbookVerticalAlignment;
  // Written as "vert" of a workbook shape when set (its text's rotation).
  const char* workbookVertical = nullptr;
};

// The same for a shape of the given OfficeArt type (-1: none), whose scheme
// colours resolve on `colorPage` (may be null).
void WriteBodyProperties(b2x_XmlWriter& w, Int32 shapeType, const OfficeDrawing::ShapeOptions& options,
                         const OfficeDrawing::RegularContainer* colorPage, const BodyPropertiesSwitches& switches);
// The WordArt preset of an OfficeArt shape type, null for other types.
const char* WordArtPreset(Int32 shapeType);

// The camera, light direction and rig of a legacy 3D shape from its origin
// and key operands (absent ones as -1).
struct Legacy3DScene {
  const char* camera;
  const char* direction;
  const char* rig;
};
Legacy3DScene LegacyScene(Int64 originX, Int64 originY, Int64 keyX, Int64 keyY);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
