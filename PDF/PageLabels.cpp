#include "PDF/PageLabels.h"

#include <limits>

#include "Common/Saturate.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// The key rounded to the nearest integer; a key that is no number matches
// no range.
bool RoundedKey(const SDF::NTreeNode& pos, Int32& out) {
  SDF::Obj* key = pos.Key();
  if (!key || !key->IsNumber()) return false;
  out = Common::RoundToInt32Saturated(key->GetNumber());
  return true;
}

}  // namespace

void UpdatePageLabelsAfterRemove(SDF::NTreeNode& pos) {
  if (pos.IsEmpty()) return;
  Int32 x = 0;
  const bool has_key = RoundedKey(pos, x);
  const Int32 index = pos.Indices().back();
  SDF::Obj* keys = pos.Arrays().back();

  SDF::NumberTree::ShiftKeysAfter(pos, -1);

  ++pos;
  Int32 next = 0;
  if (has_key && !pos.IsEmpty() && RoundedKey(pos, next) && next == x) {
    // The range at x lost its only page; the next range now starts there.
    pos = SDF::NTreeNode::MakeEnd();
    keys->EraseAt(index);
    keys->EraseAt(index);
  }
}

void UpdatePageLabelsAfterPageRemoval(SDF::SDFDoc& doc, Int32 page_number) {
  SDF::Obj* trailer = doc.GetTrailer();
  SDF::Obj* catalog = trailer ? trailer->FindObj("Root") : nullptr;
  if (!catalog || !catalog->IsDict()) return;
  SDF::Obj* labels = catalog->FindObj("PageLabels");
  if (!labels || !labels->IsDict()) return;
  const Int32 index = page_number > std::numeric_limits<Int32>::min() ? page_number - 1 : page_number;
  SDF::NTreeNode pos = SDF::NumberTree(labels).FindContainingEntry(index);
  UpdatePageLabelsAfterRemove(pos);
}

}  // namespace PDF
}  // namespace kyv
