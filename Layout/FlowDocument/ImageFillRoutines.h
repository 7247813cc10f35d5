#pragma once
// Small routines on the picture record that content handlers carry: tiles
// (a negative count mirrors every other tile on that axis), the 3-D
// rotation of a picture seen through a camera, and the picture's full size
// before its crop.
#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

inline bool ImageTilesMirrored(const ImageFill& p) { return p.tiles_x < 0; }
Int32 ImageTilesAcross(const ImageFill& p);
// Sets the tile flag and both counts (their magnitudes, negated to mirror).
void SetImageTiles(ImageFill& p, Int32 across, Int32 down, bool mirror_x, bool mirror_y);
// Latitude, longitude and revolution in degrees.
void SetImageRotation3D(ImageFill& p, double latitude, double longitude, double revolution);
void SetImageFlag8(ImageFill& p, bool on);

struct ImageSize {
  double width = 0, height = 0;
};
// The picture's size in points before the crop took its edges away; a crop
// that takes a whole axis (its two fractions sum to 1 or more) leaves both
// sizes as they are.
ImageSize ImageFullSize(const ImageFill& p);
struct ImageRect {
  double x = 0, y = 0, width = 0, height = 0;
};
// `r` moved back by the cropped-away left and bottom parts of the full size.
ImageRect ImageFullRect(const ImageFill& p, const ImageRect& r);
// The identity, or with a 3-D rotation the plane's image under it seen
// straight on: a turn by the longitude about the vertical axis, then by the
// latitude about the horizontal one, then by the revolution in the plane.
// The back side turns the other way in latitude and revolution.
Common::Matrix2D ImageTransform2D(const ImageFill& p, bool back_side);

}  // namespace Layout
}  // namespace kyv
