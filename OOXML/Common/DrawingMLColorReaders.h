#pragma once
// Readers the DrawingML converters share: one colour transform into a colour
// modifier, an a:scrgbClr colour, the luminance variation of chart series
// past the sixth, and the source rectangle and tile settings of a picture
// fill.
#include "Common/Types.h"
#include "OOXML/Base/DrawingMLValues.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

// A colour-transform element (a:lumMod, a:tint, ...); kind 0 for anything
// else or a value that does not read.
ColorModifier ReadColorModifier(const XML::ParserBranchBase* element);
// An a:scrgbClr into the fill: components beyond 0 % to 100 % are held at
// 0 and 255; the transforms below it become modifiers.
void ReadScRgbColor(FlowSolidFill& fill, const XML::ParserBranchBase* element);
void ApplySeriesColorVariation(FlowSolidFill& fill, UInt32 series_index);
void ReadRelativeRect(RelativeRect& rect, const XML::ParserBranchBase* element);
void ReadTileInfo(TileInfo& tile, const XML::ParserBranchBase* element);

}  // namespace OOXML
}  // namespace kyv
