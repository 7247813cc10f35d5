/*
 * Builds and walks the outline as linked dictionaries: siblings are chained by Next and Prev, and
 * a parent points at both ends through First and Last. The insert functions rewire the raw
 * entries, then hand the number of items gained to UpdateOpenCount, which carries it up the Parent
 * chain. Reading goes through the first-child, next and has-children getters, which stop where the
 * document's cut sets say so. IMPL_KYV_PDFDocGetFirstBookmark refills those sets, so a walk has to
 * start there: on a looping outline it might otherwise never end.
 */
#include "PDF/Bookmark.h"

#include <cmath>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Saturate.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"

namespace kyv {
namespace PDF {

namespace {

#define KYV_BOOKMARK_CHECK(cond, fn)                                                      \
  do {                                                                                    \
    if (!(cond))                                                                          \
      throw Common::Exception(#cond, __LINE__, __FILE__, fn, "%s", "Invalid Bookmark"); \
  } while (0)

// Counts and flags from the file, truncated toward zero and clamped to Int32.
Int32 ClampToInt32(double v) { return Common::SaturateToInt32(v); }

SDF::Obj* Value(SDF::Obj* item, const char* key) { return item->FindObj(key); }

// What an insertion adds to the parent's count: the item itself plus its open descendants. Count 4
// gives 5; a closed item with Count -4 gives 1, since its descendants stay hidden. The sum is made
// in 64 bits so that a count of 2147483647 does not wrap.
Int32 InsertionDelta(SDF::Obj* new_item) {
  const Int64 d = Int64(std::max<Int32>(IMPL_KYV_BookmarkGetOpenCount(new_item), 0)) + 1;
  return d > 2147483647 ? 2147483647 : static_cast<Int32>(d);
}

// Runs before the first link is written, so a refused insertion leaves both items unchanged. An
// item with a Parent is refused because linking it again would leave its old siblings pointing at
// it.
void CheckNode(SDF::Obj* item, SDF::Obj* new_item, const char* fn) {
  KYV_BOOKMARK_CHECK(new_item && item && item->IsIndirect(), fn);
  if (new_item->FindObj("Parent") != nullptr)
    throw Common::Exception("itr == new_node->DictEnd()", __LINE__, __FILE__, fn, "%s",
                            "Bookmark is linked to the bookmark tree");
}

}  // namespace

// The new item has no Parent yet, which is what CheckNode demands of an item about to be inserted.
SDF::Obj* IMPL_KYV_BookmarkCreate(SDF::SDFDoc* doc, const UString& title) {
  SDF::Indirect* item = doc->CreateIndirectDict();
  item->PutText("Title", title);
  return item;
}

void UpdateOpenCount(SDF::Obj* item, Int32 delta) {
  std::set<const SDF::Obj*> seen;
  while (item != nullptr && delta != 0 && seen.insert(item).second) {
    SDF::Obj* count = item->FindObj("Count");
    if (count == nullptr) return;
    const Int32 c = ClampToInt32(count->GetNumber());
    const bool open = c >= 0;
    // A closed item keeps its count negative, so growth moves it away from zero: -3 with delta 1
    // becomes -4, while 3 becomes 4.
    const Int64 next = open ? Int64(c) + delta : Int64(c) - delta;
    const Int32 value = ClampToInt32(double(next));
    // A count that reaches zero is removed instead of stored, yet the walk still goes on to the
    // parent: Count 1 with delta -1 loses the entry and the parent also drops by 1.
    if (value != 0)
      count->SetNumber(value);
    else
      item->Erase("Count");
    // What changes beneath a closed item is not visible from above, so its ancestors keep their
    // counts.
    if (!open) return;
    item = item->FindObj("Parent");
  }
}

void IMPL_KYV_BookmarkAddChild(SDF::Obj* item, SDF::Obj* new_item) {
  CheckNode(item, new_item, "kyv::PDF::IMPL_KYV_BookmarkAddChild");
  new_item->Put("Parent", item);
  SDF::Obj* last = Value(item, "Last");
  if (last == nullptr) {
    item->Put("First", new_item);
    item->Put("Last", new_item);
    // UpdateOpenCount stops at an item without Count, so the entry must exist first. Zero counts
    // as open, so a parent that gains its first child ends up open, with Count 1 for a plain new
    // item.
    item->PutNumber("Count", 0);
  } else {
    last->Put("Next", new_item);
    new_item->Put("Prev", last);
    item->Put("Last", new_item);
  }
  UpdateOpenCount(item, InsertionDelta(new_item));
}

SDF::Obj* IMPL_KYV_BookmarkAddChild(SDF::Obj* item, const UString& title) {
  // Checked before the item is created, so a bad parent does not leave an unlinked dictionary in
  // the document.
  KYV_BOOKMARK_CHECK(item && item->IsIndirect(), "kyv::PDF::IMPL_KYV_BookmarkAddChild");
  SDF::Obj* n = IMPL_KYV_BookmarkCreate(item->GetDoc(), title);
  IMPL_KYV_BookmarkAddChild(item, n);
  return n;
}

void IMPL_KYV_BookmarkAddNext(SDF::Obj* item, SDF::Obj* new_item) {
  CheckNode(item, new_item, "kyv::PDF::IMPL_KYV_BookmarkAddNext");
  SDF::Obj* parent = item->Get("Parent")->second;
  new_item->Put("Parent", parent);
  // Read before Next is overwritten below, and read raw: the getter would return null at a cut,
  // and the old follower would drop out of the chain.
  SDF::Obj* old = Value(item, "Next");
  item->Put("Next", new_item);
  new_item->Put("Prev", item);
  if (old == nullptr) {
    parent->Put("Last", new_item);
  } else {
    new_item->Put("Next", old);
    old->Put("Prev", new_item);
  }
  UpdateOpenCount(parent, InsertionDelta(new_item));
}

SDF::Obj* IMPL_KYV_BookmarkAddNext(SDF::Obj* item, const UString& title) {
  KYV_BOOKMARK_CHECK(item && item->IsIndirect(), "kyv::PDF::IMPL_KYV_BookmarkAddNext");
  SDF::Obj* n = IMPL_KYV_BookmarkCreate(item->GetDoc(), title);
  IMPL_KYV_BookmarkAddNext(item, n);
  return n;
}

void IMPL_KYV_BookmarkAddPrev(SDF::Obj* item, SDF::Obj* new_item) {
  CheckNode(item, new_item, "kyv::PDF::IMPL_KYV_BookmarkAddPrev");
  SDF::Obj* parent = item->Get("Parent")->second;
  new_item->Put("Parent", parent);
  SDF::Obj* old = Value(item, "Prev");
  item->Put("Prev", new_item);
  new_item->Put("Next", item);
  if (old == nullptr) {
    parent->Put("First", new_item);
  } else {
    new_item->Put("Prev", old);
    old->Put("Next", new_item);
  }
  UpdateOpenCount(parent, InsertionDelta(new_item));
}

SDF::Obj* IMPL_KYV_BookmarkGetFirstChild(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetFirstChild");
  SDF::SDFDoc* doc = item->GetDoc();
  // A cut lives only in this set; the dictionary keeps its First entry.
  if (doc && doc->GetImpl()->m_outline_child_cut.count(item)) return nullptr;
  return Value(item, "First");
}

SDF::Obj* IMPL_KYV_BookmarkGetNext(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetNext");
  SDF::SDFDoc* doc = item->GetDoc();
  if (doc && doc->GetImpl()->m_outline_next_cut.count(item)) return nullptr;
  return Value(item, "Next");
}

bool IMPL_KYV_BookmarkHasChildren(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkHasChildren");
  SDF::SDFDoc* doc = item->GetDoc();
  if (doc && doc->GetImpl()->m_outline_child_cut.count(item)) return false;
  return Value(item, "First") != nullptr;
}

Int32 IMPL_KYV_BookmarkGetOpenCount(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetOpenCount");
  SDF::Obj* c = Value(item, "Count");
  return c ? ClampToInt32(c->GetNumber()) : 0;
}

SDF::Obj* IMPL_KYV_BookmarkGetAction(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetAction");
  // Dest wins when both entries are present, which is why the setter erases the entry it does not
  // write: an old Dest would hide a new A.
  if (SDF::Obj* d = Value(item, "Dest")) return d;
  return Value(item, "A");
}

void IMPL_KYV_BookmarkSetAction(SDF::Obj* item, SDF::Obj* action) {
  KYV_BOOKMARK_CHECK(item && action, "kyv::PDF::IMPL_KYV_BookmarkSetAction");
  if (action->IsDict()) {
    item->Erase("Dest");
    item->Put("A", action);
  } else {
    item->Erase("A");
    item->Put("Dest", action);
  }
}

std::array<double, 3> IMPL_KYV_BookmarkGetColor(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetColor");
  SDF::Obj* c = Value(item, "C");
  if (c == nullptr) return {0, 0, 0};
  return {c->GetAt(0)->GetNumber(), c->GetAt(1)->GetNumber(), c->GetAt(2)->GetNumber()};
}

void IMPL_KYV_BookmarkSetColor(SDF::Obj* item, double r, double g, double b) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkSetColor");
  SDF::Obj* c = item->PutArray("C");
  c->PushBackNumber(r);
  c->PushBackNumber(g);
  c->PushBackNumber(b);
}

Int32 IMPL_KYV_BookmarkGetFlags(SDF::Obj* item) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkGetFlags");
  SDF::Obj* f = Value(item, "F");
  return f ? ClampToInt32(f->GetNumber()) : 0;
}

void IMPL_KYV_BookmarkSetFlags(SDF::Obj* item, Int32 flags) {
  KYV_BOOKMARK_CHECK(item, "kyv::PDF::IMPL_KYV_BookmarkSetFlags");
  item->PutNumber("F", flags);
}

namespace {

// IsFree is asked of indirect objects only. A null, freed or non-dictionary item simply ends its
// chain.
bool IsLiveDict(SDF::Obj* item) {
  return item != nullptr && !(item->IsIndirect() && item->IsFree()) && item->IsDict();
}

void RecordLoop(SDF::DocImpl& doc, SDF::Obj* parent, SDF::Obj* previous, bool first) {
  const Int32 level = doc.GetConformanceLevel();
  if (level >= 1 && level <= 12) {
    doc.GetComplianceErrors().Add(11);
    if (doc.m_conformance_repair) {
      // The cut below is still recorded after this, because the running walk goes on and its
      // caller still returns the first item.
      if (SDF::Obj* root = doc.GetRoot()) root->Erase("Outlines");
    }
  }
  // A repeated first child is cut at its parent, a repeated later sibling at the item before it.
  if (first)
    doc.m_outline_child_cut.insert(parent);
  else
    doc.m_outline_next_cut.insert(previous);
}

}  // namespace

void WasSeenBefore(SDF::Obj* item, SDF::Obj* parent, SDF::DocImpl& doc,
                   std::set<const SDF::Obj*>& visited) {
  // One frame per chain of siblings; resume is set while the frame's item
  // has been checked and its subtree walked, so Next is read next: a cut
  // found below then already applies.
  struct Frame {
    SDF::Obj* item;
    SDF::Obj* parent;
    SDF::Obj* previous;
    bool first;
    bool resume;
  };
  std::vector<Frame> stack;
  stack.push_back({item, parent, nullptr, true, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.resume) {
      f.resume = false;
      f.previous = f.item;
      f.item = IMPL_KYV_BookmarkGetNext(f.item);
      f.first = false;
      continue;
    }
    if (!IsLiveDict(f.item)) {
      stack.pop_back();
      continue;
    }
    // With A, Next B, Next A, the second visit to A fails to insert while previous is B, so B's
    // Next is cut and the chain ends at B.
    if (!visited.insert(f.item).second) {
      RecordLoop(doc, f.parent, f.previous, f.first);
      stack.pop_back();
      continue;
    }
    // Set before the push below, which may move the stack's storage and leave f dangling; f must
    // not be used after it.
    f.resume = true;
    if (IMPL_KYV_BookmarkHasChildren(f.item)) {
      SDF::Obj* current = f.item;
      stack.push_back({IMPL_KYV_BookmarkGetFirstChild(current), current, nullptr, true, false});
    }
  }
}

SDF::Obj* IMPL_KYV_PDFDocGetFirstBookmark(SDF::SDFDoc* doc) {
  SDF::DocImpl& impl = *doc->GetImpl();
  SDF::Obj* first = nullptr;
  // Only the lookups are covered: a damaged catalog reads as no bookmarks, while an exception from
  // the loop check reaches the caller.
  try {
    SDF::Obj* root = impl.GetRoot();
    SDF::Obj* outlines = root ? root->FindObj("Outlines") : nullptr;
    if (outlines == nullptr || !outlines->IsDict()) return nullptr;
    first = outlines->FindObj("First");
    if (!IsLiveDict(first)) return nullptr;
  } catch (const Common::Exception&) {
    return nullptr;
  }
  // The walk itself reads through the cut sets, so cuts left from an earlier run would hide items
  // that have been relinked since.
  impl.m_outline_child_cut.clear();
  impl.m_outline_next_cut.clear();
  std::set<const SDF::Obj*> visited;
  // The first item stands in as its own parent. With visited empty it cannot be a repeat, so that
  // parent is never cut.
  WasSeenBefore(first, first, impl, visited);
  return first;
}

SDF::Obj* IMPL_KYV_PDFDocGetStructTreeRoot(SDF::SDFDoc* doc) {
  SDF::Obj* root = doc->GetImpl()->GetRoot();
  return root ? root->FindObj("StructTreeRoot") : nullptr;
}

}  // namespace PDF
}  // namespace kyv
