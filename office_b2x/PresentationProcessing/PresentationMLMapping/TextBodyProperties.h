#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
class Record;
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
