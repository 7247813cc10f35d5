// Fuzzes the navigation walks over bytes: the PDF input detection, then the
// outline items with their actions and destinations, the named-destination
// tree, the page-label tree with its range lookup and the renumbering after
// a page removal, and the link annotations' destination binding. Only the
// library's own exception may come out; every walk is bounded by a step
// budget so that a shared-subtree tree cannot make one input run for ever.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Common/Exception.h"
#include "Common/Saturate.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFInputDetection.h"
#include "PDF/PageLabels.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"

using namespace kyv;

namespace {

constexpr int kBudget = 5000;

void WalkDestination(SDF::Obj* action) {
  try {
    PDF::Action a(action);
    if (action) (void)a.GetType();
    SDF::Obj* dest = a.GetDest();
    if (PDF::IMPL_KYV_DestinationIsValid(dest)) {
      (void)PDF::IMPL_KYV_DestinationGetPage(dest);
      (void)PDF::Destination(dest).GetFitType();
    }
  } catch (const Common::Exception&) {
  }
}

void WalkOutlines(SDF::Obj* first, int& budget, std::set<const SDF::Obj*>& seen, int depth) {
  if (depth > 64) return;
  for (SDF::Obj* item = first; item && budget-- > 0; item = PDF::IMPL_KYV_BookmarkGetNext(item)) {
    if (!seen.insert(item->GetDirect(true)).second) return;
    WalkDestination(PDF::IMPL_KYV_BookmarkGetAction(item));
    WalkOutlines(PDF::IMPL_KYV_BookmarkGetFirstChild(item), budget, seen, depth + 1);
  }
}

void WalkTree(SDF::Obj* root, bool names) {
  if (!root || !root->IsDict()) return;
  try {
    SDF::NTreeNode pos = names ? SDF::NameTree(root).GetIterator() : SDF::NumberTree(root).GetIterator();
    const SDF::NTreeNode end = SDF::NTreeNode::MakeEnd();
    for (int steps = 0; pos != end && steps < kBudget; ++pos, ++steps) {
      SDF::Obj* key = pos.Key();
      if (names) {
        if (key && key->IsString()) {
          (void)SDF::NameTree(root).GetValue(key->GetBuffer(), key->Size());
          WalkDestination(pos.Value());
        }
      } else if (key && key->IsNumber()) {
        (void)SDF::NumberTree(root).GetValue(Common::SaturateToInt32(key->GetNumber()));
      }
    }
  } catch (const Common::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    Filters::ExtBufInputFilter input(data, static_cast<UInt32>(size));
    (void)PDF::IsLikelyPDF(input);
  } catch (const Common::Exception&) {
  }
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    SDF::Obj* catalog = doc.GetRoot();
    if (!catalog || !catalog->IsDict()) return 0;

    int budget = kBudget;
    std::set<const SDF::Obj*> seen;
    try {
      WalkOutlines(PDF::IMPL_KYV_PDFDocGetFirstBookmark(doc.GetSDFDoc()), budget, seen, 0);
    } catch (const Common::Exception&) {
    }

    if (SDF::Obj* names = catalog->FindObj("Names"); names && names->IsDict()) {
      WalkTree(names->FindObj("Dests"), true);
    }
    SDF::Obj* labels = catalog->FindObj("PageLabels");
    WalkTree(labels, false);
    if (labels && labels->IsDict()) {
      try {
        SDF::NTreeNode pos = SDF::NumberTree(labels).FindContainingEntry(1);
        (void)pos;
        PDF::UpdatePageLabelsAfterPageRemoval(*doc.GetSDFDoc(), 2);
      } catch (const Common::Exception&) {
      }
    }

    Int32 walked = 0;
    for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end && walked < 50;
         it.Next(), ++walked) {
      SDF::Obj* annots = it.Current().GetAnnots();
      if (!annots || !annots->IsArray()) continue;
      for (int i = 0; i < annots->Size() && i < 200; ++i) {
        try {
          PDF::BindLinkDestinationPage(annots->GetAt(i));
        } catch (const Common::Exception&) {
        }
      }
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
