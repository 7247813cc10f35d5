#include "PDF/PageLabels.h"

#include "Common/Saturate.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/Name.h"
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
  if (page_number < 1) return;
  const Int32 index = page_number - 1;
  SDF::NTreeNode pos = SDF::NumberTree(labels).FindContainingEntry(index);
  SDF::Obj* first = pos.IsEmpty() ? nullptr : pos.Key();
  if (first && first->IsNumber() && Common::SaturateToInt32(first->GetNumber()) > index) {
    // The page lay before every range, so every range (the first included)
    // now starts one page earlier and none has become empty. The shift
    // raised the upper limits on the first entry's path as for a range that
    // keeps its pages; these nodes hold only moved keys, so both of their
    // limits go one lower instead.
    SDF::NumberTree::ShiftKeysAfter(pos, -1);
    first->SetNumber(first->GetNumber() - 1);
    const auto& arrays = pos.Arrays();
    const auto& indices = pos.Indices();
    for (size_t level = 0; level + 1 < arrays.size(); ++level) {
      SDF::Obj* node = arrays[level]->GetAt(indices[level]);
      SDF::Obj* limits = node && node->IsDict() ? node->FindObj("Limits") : nullptr;
      if (!limits || !limits->IsArray() || limits->Size() != 2) continue;
      for (int i = 0; i < 2; ++i) {
        SDF::Obj* limit = limits->GetAt(i);
        if (limit && limit->IsNumber()) limit->SetNumber(limit->GetNumber() - (i == 0 ? 1 : 2));
      }
    }
    return;
  }
  UpdatePageLabelsAfterRemove(pos);
}

}  // namespace PDF
}  // namespace kyv
