#pragma once
// Small helpers that live with the font code and serve other parts:
// quadrilaterals, rich-text comparison and XFA node paths, and three
// conversions.
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace PDF {

// Four corners in order around a figure, which may be turned.
class QuadPoint {
public:
  QuadPoint() = default;
  QuadPoint(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
      : x1(x1), y1(y1), x2(x2), y2(y2), x3(x3), y3(y3), x4(x4), y4(y4) {}
  // Each corner becomes its image under the matrix.
  void Transform(const Common::Matrix2D& m);
  // True when edges 1-2 and 3-4 are both horizontal (x1 = x4, x2 = x3,
  // y1 = y2, y3 = y4) or both vertical (x1 = x2, x3 = x4, y2 = y3, y1 = y4),
  // compared exactly.
  bool IsUprightRect() const;

  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
};

// Rich texts equal up to white space: the first value's leading white
// space, white space inside tags and at the start of the text after each
// tag do not count.
bool SameRichText(StringRef a, StringRef b);
// Equal once every white-space character is removed from both.
bool SameTag(StringRef a, StringRef b);

// How an XFA data node's path matches a searched path whose last segment
// may carry an occurrence ("name[n]"): 2 the searched node, 1 the searched
// name at another occurrence, 0 no match.
Int32 MatchNodePath(const std::vector<UString>& node, const std::vector<UString>& query, Int32 occurrence);

namespace Fnt {
// Ascending, each value once.
std::vector<UInt32> SortedUnique(const std::vector<UInt32>& values);
// True when the buffer starts a Windows metafile (with or without its
// placeable header): a header of 9 words.
bool IsWMF(const UInt8* data, UInt32 size);
// "%f": six digits after the point, never an exponent.
std::string FormatDouble(double value);
}  // namespace Fnt

}  // namespace PDF
}  // namespace kyv
