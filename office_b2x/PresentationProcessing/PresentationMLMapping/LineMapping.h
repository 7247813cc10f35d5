#pragma once
#include "office_b2x/PresentationProcessing/PresentationMLMapping/DrawingEnvironment.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace PresentationMLMapping {

// Inside an open "spPr": the fill, the outline ("ln") and the shadow of a
// shape of the given type. Text-effect shape types write nothing; a
// placeholder gets no plain fill of its own.
void WriteShapeProperties(b2x_XmlWriter& writer, const DrawingEnvironment& environment,
                          const OfficeDrawing::ShapeOptions& options, Int32 shapeType, bool placeholder);

// "solidFill" of the line colour when the line is switched on.
void WriteLineColor(b2x_XmlWriter& writer, const DrawingEnvironment& environment,
                    const OfficeDrawing::ShapeOptions& options);

// The content of a table cell's border element from the border's line
// shape (null when the border has none) and the options to fall back on.
void WriteCellBorderLine(b2x_XmlWriter& writer, const DrawingEnvironment& environment,
                         const OfficeDrawing::ShapeContainer* line, const OfficeDrawing::ShapeOptions* fallback);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
