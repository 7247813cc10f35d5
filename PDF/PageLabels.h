#pragma once
// Page labels after a page removal: the label ranges after the removed page
// start one page earlier, and a range that loses its only page goes away.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class NTreeNode;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// The renumbering step, given the position of the label range that held the
// removed page (NumberTree::FindContainingEntry of its 0-based index). The
// position may be left at the end position.
void UpdatePageLabelsAfterRemove(SDF::NTreeNode& pos);

// Runs the renumbering for the removal of page `page_number` (1-based) when
// the catalog has PageLabels; nothing otherwise. A page before the first
// range moves every range, the first included, one page earlier.
void UpdatePageLabelsAfterPageRemoval(SDF::SDFDoc& doc, Int32 page_number);

}  // namespace PDF
}  // namespace kyv
