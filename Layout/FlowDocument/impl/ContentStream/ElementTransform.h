#pragma once
// Walkers over recorded content that change geometry in place (mirroring,
// scaling, matrices) and that fold a run of elements into its accumulated
// pen offset.
#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

class iContentHandler;

struct ElementTransformSpec {
  enum Kind {
    eMirrorHorizontal,
    eMirrorVertical,
    eScaleHorizontal,
    eScaleVertical,
    eScale,
    eMatrix,
    eBackToRelative,
  };
  Kind kind;
  double sx = 1.0;
  double sy = 1.0;
  Common::Matrix2D matrix;  // eMatrix: the linear part is used
};

// Applies one transformation to every element of the run; values are
// rounded to the nearest integer, ties to even. After eMatrix the points
// are absolute; eBackToRelative makes them relative again.
void TransformElement(uStreamContent* els, UInt32 num_els, const ElementTransformSpec& spec);

struct AccumulatedPositions {
  Int32 offset[2] = {0, 0};  // pen after the last move seen
  Int32 num_moves = 0;
};

// Walks `limit` units from the pen (0, 0): moves add to the pen and record
// it, segments move the pen, glyph runs, boxes and pictures are dropped,
// and every other element is copied to `side` (when given).
AccumulatedPositions AccumulatePositions(const uStreamContent* els, UInt32 limit, iContentHandler* side);

}  // namespace Layout
}  // namespace kyv
