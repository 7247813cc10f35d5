#pragma once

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
// (left out inside table cells), and the shape's auto-fit.
void WriteBodyProperties(ShapeTreeMapping& tree, const OfficeDrawing::Record& textRecord,
                         const OfficeDrawing::ShapeOptions& options, bool skipFrame);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
