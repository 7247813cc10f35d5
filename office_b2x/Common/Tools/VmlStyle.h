#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

namespace kyv {

class B2XStringBuilder;

namespace b2xtranslator {
namespace Tools {

// The fields of a Word shape address the style texts read (twips).
struct ShapeAddress {
  Int32 xaLeft = 0, yaTop = 0, xaRight = 0, yaBottom = 0;
  Int32 bx = 0, by = 0;
};

// The fields of a picture descriptor the style texts read.
struct PictureScale {
  Int16 dxaGoal = 0, dyaGoal = 0;
  UInt16 mx = 1000, my = 1000;
};

// Appends "name:value;".
void AppendStyleEntry(B2XStringBuilder& builder, const std::string& name, const std::string& value);

void AppendPictureDimensionStyle(B2XStringBuilder& builder, const PictureScale& picture, bool twist);
void AppendAnchorDimensionStyle(B2XStringBuilder& builder, const OfficeDrawing::ChildAnchor& anchor, bool twist);
void AppendFspaDimensionStyle(B2XStringBuilder& builder, const ShapeAddress& fspa, bool twist, bool absoluteAlways);
void AppendOptionStyle(B2XStringBuilder& builder,
                       const std::vector<OfficeDrawing::ShapeOptions::PropertyEntry>& options, int zIndex);

// The "from" and "to" of a line: from the shape address when there is one,
// else from the child anchor.
std::string FromCoordinateText(const ShapeAddress* fspa, const OfficeDrawing::ChildAnchor& anchor);
std::string ToCoordinateText(const ShapeAddress* fspa, const OfficeDrawing::ChildAnchor& anchor);

// The "colors" list of a gradient fill from its shade-colour array.
std::string FillColorsText(const std::vector<UInt8>& bytes);

// The VML path of a parsed shape path. A segment that needs more points
// than there are ends the path; a path that writes nothing gives the empty
// text, and the caller writes no path then.
std::string PathText(const OfficeDrawing::PathParser& path);

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv
