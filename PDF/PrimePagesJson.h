#pragma once
// The "pages" array of the viewer data written with a linearised file: the
// page geometry of the whole document in runs of consecutive pages that
// share size, position and orientation, so that a viewer can lay out every
// page before any content arrives.
#include "Common/Matrix2D.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"

namespace kyv {
class KeyValueSerializerBase;
namespace SDF {
class SDFDoc;
}
namespace PDF {

// Writes the "pages" array at the writer's current position.
void CreatePrimePagesJson(RefPtr<SDF::SDFDoc> doc, KeyValueSerializerBase& out);

// One run: {"i": first, "n": count, "w", "h", "mtx": [a b c d h v]};
// nothing for a count of 0.
void WritePrimePageRun(KeyValueSerializerBase& out, Int32 first, Int32 count,
                       const Common::Matrix2D& matrix, double width, double height);

}  // namespace PDF
}  // namespace kyv
