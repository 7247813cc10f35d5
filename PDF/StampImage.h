#pragma once
// A rubber stamp whose appearance draws exactly one upright image, and
// nothing else, can be handled as that image.
namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// The image XObject the appearance stream draws, when it draws only that
// image (q/Q aside), inside the appearance's BBox, upright once the stamp's
// `rotation` (degrees) is undone, with a mask no differently shaped, and of
// at most 10,000,000 pixels; null otherwise.
SDF::Obj* FindStampImage(SDF::Obj* appearance, double rotation);

}  // namespace PDF
}  // namespace kyv
