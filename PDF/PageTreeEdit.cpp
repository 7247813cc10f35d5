#include "PDF/PageTreeEdit.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "PDF/AnnotImportFixup.h"
#include "PDF/Page.h"
#include "PDF/PageImport.h"
#include "PDF/PageIterator.h"
#include "PDF/PageIteratorImpl.h"
#include "PDF/PageLabels.h"
#include "PDF/PDFDoc.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// The inheritable page attributes, in the order edits handle them.
constexpr const char* kInheritable[] = {"MediaBox", "Resources", "Rotate", "CropBox"};

bool HoldsInheritable(SDF::Obj* node) {
  for (const char* key : kInheritable) {
    if (node->FindObj(key)) return true;
  }
  return false;
}

bool IsNamed(SDF::Obj* obj, const char* name) {
  return SDF::Obj::IsName(obj) && std::string(obj->GetName()) == name;
}

Int32 TruncatedCount(SDF::Obj* node) {
  SDF::Obj* count = node->Get(SDF::NameId::Count)->second;
  const double value = count->GetNumber();
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483647.0) return -2147483647;
  return static_cast<Int32>(value);
}

// The node's Parent when it is a dictionary, else null.
SDF::Obj* ParentOf(SDF::Obj* node) {
  SDF::Obj* parent = node->FindObj(SDF::NameId::Parent);
  return SDF::Obj::IsDict(parent) ? parent : nullptr;
}

SDF::Obj* Identity(SDF::Obj* obj) { return obj ? obj->GetDirect(false) : nullptr; }

// The chain from `node` up to the top. Every node on it must have Kids and
// Count, and the chain must end: an insertion changes these nodes, and a
// failure half-way would leave the tree corrupt.
std::vector<SDF::Obj*> CheckedAncestorChain(SDF::Obj* node) {
  std::vector<SDF::Obj*> chain;
  std::set<SDF::Obj*> seen;
  for (SDF::Obj* at = node; at; at = ParentOf(at)) {
    if (!seen.insert(Identity(at)).second) {
      KYV_THROW("!parent_chain_loops", "The page tree's Parent chain loops");
    }
    if (!SDF::Obj::IsArray(at->Get(SDF::NameId::Kids)->second)) {
      KYV_THROW("kids->IsArray()", "The page tree node's Kids is not an array");
    }
    if (!SDF::Obj::IsNumber(at->Get(SDF::NameId::Count)->second)) {
      KYV_THROW("count->IsNumber()", "The page tree node's Count is not a number");
    }
    chain.push_back(at);
  }
  return chain;
}

// Gives every page below `node` its own copy of the attributes it inherits
// from `node` or above, then erases them from `node`. The walk is iterative
// and enters each node once.
void PushAttributesDown(SDF::Obj* node) {
  struct Frame {
    SDF::Obj* node;
    SDF::Obj* values[4];
  };
  std::vector<Frame> stack;
  Frame first{node, {}};
  for (int i = 0; i < 4; ++i) first.values[i] = IMPL_KYV_PageFindInheritedAttribute(node, kInheritable[i]);
  stack.push_back(first);
  std::set<SDF::Obj*> seen{Identity(node)};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    SDF::Obj* kids = frame.node->FindObj(SDF::NameId::Kids);
    if (!SDF::Obj::IsArray(kids)) continue;
    for (int k = 0; k < kids->Size(); ++k) {
      SDF::Obj* kid = kids->GetAt(k);
      if (!SDF::Obj::IsDict(kid) || kid->IsDummyPage()) continue;
      if (!seen.insert(Identity(kid)).second) continue;
      if (SDF::Obj::IsArray(kid->FindObj(SDF::NameId::Kids))) {
        Frame child{kid, {}};
        for (int i = 0; i < 4; ++i) {
          SDF::Obj* own = kid->FindObj(kInheritable[i]);
          child.values[i] = own ? own : frame.values[i];
        }
        stack.push_back(child);
        continue;
      }
      for (int i = 0; i < 4; ++i) {
        if (!kid->FindObj(kInheritable[i]) && frame.values[i]) {
          kid->Put(SDF::Name(kInheritable[i]), frame.values[i]->Clone());
        }
      }
    }
  }
  for (const char* key : kInheritable) node->Erase(SDF::Name(key));
}

// Gives a Kids entry that is about to move the values it inherits and does
// not hold.
void KeepInheritedValues(SDF::Obj* entry) {
  for (const char* key : kInheritable) {
    if (entry->FindObj(key)) continue;
    SDF::Obj* value = IMPL_KYV_PageFindInheritedAttribute(entry, key);
    if (value) entry->Put(SDF::Name(key), value->Clone());
  }
}

// The number of pages a Kids entry stands for: a node's Count, or its
// leaves when it has no usable Count.
Int32 EntryPageCount(SDF::Obj* entry) {
  if (!SDF::Obj::IsDict(entry) || !IsNamed(entry->FindObj(SDF::NameId::Type), "Pages")) return 1;
  SDF::Obj* count = entry->FindObj(SDF::NameId::Count);
  if (SDF::Obj::IsNumber(count) && std::isfinite(count->GetNumber())) {
    return static_cast<Int32>(count->GetNumber());
  }
  return CountPageTreeLeaves(entry, 2147483647);
}

Int32 IndexIn(SDF::Obj* kids, SDF::Obj* entry, Int32 hint) {
  SDF::Obj* wanted = Identity(entry);
  if (hint >= 0 && hint < kids->Size() && Identity(kids->GetAt(hint)) == wanted) return hint;
  for (int i = 0; i < kids->Size(); ++i) {
    if (Identity(kids->GetAt(i)) == wanted) return i;
  }
  return -1;
}

// Splits Kids arrays above the size limit from `node` upward.
void SplitUpward(SDF::SDFDoc* doc, SDF::Obj* node) {
  SDF::Obj* kids = node->FindObj(SDF::NameId::Kids);
  while (SDF::Obj::IsArray(kids) && kids->Size() > kMaxKidsAfterInsert) {
    SDF::Obj* split = doc->CreateIndirectDict();
    SDF::Obj* split_kids = split->PutArray(SDF::NameId::Kids);
    split->PutName(SDF::NameId::Type, SDF::NameId::Pages);
    Int32 moved = 0;
    const int size = kids->Size();
    for (int i = kKidsLeftAfterSplit; i < size; ++i) {
      SDF::Obj* entry = kids->GetAt(i);
      if (SDF::Obj::IsDict(entry) && !entry->IsDummyPage()) KeepInheritedValues(entry);
      moved += EntryPageCount(entry);
      if (entry->IsIndirect()) {
        split_kids->PushBack(entry);
        if (SDF::Obj::IsDict(entry)) entry->Put(SDF::NameId::Parent, split);
      } else {
        // A direct entry dies with its array slot: move a copy.
        split_kids->PushBack(entry->Clone());
      }
    }
    // Erased from the end, each erase is constant time, so splitting a huge
    // Kids array costs one pass.
    for (int i = size - 1; i >= kKidsLeftAfterSplit; --i) kids->EraseAt(i);
    const Int32 old_count = TruncatedCount(node);
    node->PutNumber(SDF::NameId::Count, static_cast<double>(old_count) - moved);
    if (old_count - moved < kKidsLeftAfterSplit) {
      Common::OnSoftCheckFailed("count_num - new_kids_arr_page_count >= int(split_size)", __LINE__,
                                __FILE__, KYV_FUNCTION, "Page tree Count entry is incorrect.");
    }
    SDF::Obj* grand = ParentOf(node);
    Int32 index = 0;
    if (!grand) {
      SDF::Obj* root = doc->CreateIndirectDict();
      root->PutName(SDF::NameId::Type, SDF::NameId::Pages);
      root->PutArray(SDF::NameId::Kids)->PushBack(node->GetIndirect());
      root->PutNumber(SDF::NameId::Count, old_count);
      IMPL_KYV_PDFDocGetRoot(doc)->Put(SDF::NameId::Pages, root);
      node->Put(SDF::NameId::Parent, root);
      grand = root;
      index = 1;
    } else {
      SDF::Obj* grand_kids = grand->Get(SDF::NameId::Kids)->second;
      const Int32 at = IndexIn(grand_kids, node, -1);
      index = at < 0 ? grand_kids->Size() : at + 1;
    }
    SDF::Obj* grand_kids = grand->Get(SDF::NameId::Kids)->second;
    grand_kids->Insert(index, split);
    split->PutNumber(SDF::NameId::Count, moved);
    split->Put(SDF::NameId::Parent, grand);
    node = grand;
    kids = grand_kids;
  }
}

// The last page of the tree under `root` (the last live dictionary that is
// no node, found from the end), or null. Each node is entered once.
SDF::Obj* LastLeaf(SDF::Obj* root) {
  struct Frame {
    SDF::Obj* kids;
    int index;
  };
  std::set<SDF::Obj*> seen{Identity(root)};
  std::vector<Frame> stack;
  SDF::Obj* kids = root->FindObj(SDF::NameId::Kids);
  if (SDF::Obj::IsArray(kids)) stack.push_back({kids, kids->Size() - 1});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.index < 0) {
      stack.pop_back();
      continue;
    }
    SDF::Obj* kid = frame.kids->GetAt(frame.index--);
    if (!SDF::Obj::IsDict(kid) || kid->IsDummyPage()) continue;
    if (!seen.insert(Identity(kid)).second) continue;
    SDF::Obj* sub = kid->FindObj(SDF::NameId::Kids);
    if (SDF::Obj::IsArray(sub)) {
      stack.push_back({sub, sub->Size() - 1});
    } else {
      return kid;
    }
  }
  return nullptr;
}

// Every page of the document, for leaving page references alone when a
// page's annotations are copied inside the document.
std::set<SDF::Obj*> AllPages(SDF::SDFDoc* doc) {
  std::set<SDF::Obj*> pages;
  PageIterator end(IMPL_KYV_PDFDocGetPages(doc), 0);
  for (PageIterator it = IMPL_KYV_PDFDocPageBegin(doc); it != end; it.Next()) {
    SDF::Obj* page = it.Current().GetSDFObj();
    if (page && page->IsIndirect()) pages.insert(page);
  }
  return pages;
}

// A copy of a page of this document that is already in the tree: its own
// dictionary (references shared) and its own annotations.
SDF::Obj* CopyPageInDoc(SDF::SDFDoc* doc, SDF::Obj* page) {
  SDF::Obj* copy = doc->GetImpl()->AddObj(page->GetDirect(true)->Clone());
  copy->Erase(SDF::NameId::Parent);
  SDF::Obj* annots = copy->FindObj(SDF::NameId::Annots);
  if (SDF::Obj::IsArray(annots)) {
    std::set<SDF::Obj*> pages = AllPages(doc);
    SDF::Obj* annots_copy = doc->ImportObjs({annots}, &pages)[0];
    copy->Put(SDF::NameId::Annots, annots_copy);
    // The copied annotations belong to the copy.
    for (int i = 0; i < annots_copy->Size(); ++i) {
      SDF::Obj* annot = annots_copy->GetAt(i);
      if (!SDF::Obj::IsDict(annot)) continue;
      SDF::Obj* owner = annot->FindObj("P");
      if (owner && Identity(owner) == Identity(page)) annot->Put(SDF::Name("P"), copy);
    }
  }
  return copy;
}

}  // namespace

SDF::Obj* IMPL_KYV_PDFDocGetRoot(SDF::SDFDoc* doc) { return doc->GetImpl()->GetRoot(); }

SDF::Obj* IMPL_KYV_PDFDocPageCreate(SDF::SDFDoc* doc, const Rect& media_box) {
  SDF::Obj* page = doc->CreateIndirectDict();
  page->PutName(SDF::NameId::Type, "Page");
  page->PutRect(SDF::NameId::MediaBox, media_box.x1, media_box.y1, media_box.x2, media_box.y2);
  SDF::Obj* resources = page->PutDict(SDF::NameId::Resources);
  SDF::Obj* procset = resources->PutArray(SDF::NameId::ProcSet);
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procset->PushBackName(name);
  return page;
}

void MakePageAttributesOwn(SDF::Obj* page) {
  for (const char* key : kInheritable) {
    if (page->FindObj(key)) continue;
    SDF::Obj* value = IMPL_KYV_PageFindInheritedAttribute(page, key);
    if (value) page->Put(SDF::Name(key), value->Clone());
  }
}

void IMPL_KYV_PDFDocPageInsert(SDF::SDFDoc* doc, PageIterator& at, SDF::Obj* page,
                               SDF::ImportObjClonerMap& cloner, bool no_structure) {
  if (!page) KYV_THROW("page_dict", "NULL page can't be added to the document");
  SDF::Obj* at_page = at.Current().GetSDFObj();
  if (!at_page) KYV_THROW("insert_at_pd != NULL", "invalid iterator");

  const Int32 number = at.GetPageNumber();
  Int32 position = kAppendPosition;
  SDF::Obj* parent = nullptr;
  const bool append = number == 0;
  if (append) {
    // In a sound tree the last page and its number come from the last Kids
    // entries and the root's Count, without a walk over every page: appending
    // many pages stays linear.
    SDF::Obj* last = LastLeaf(at_page);
    SDF::Obj* declared = at_page->FindObj(SDF::NameId::Count);
    bool placed = false;
    if (last && SDF::Obj::IsNumber(declared) && declared->GetNumber() >= 1 &&
        declared->GetNumber() < 2147483647.0) {
      PageIterator probe(at_page, static_cast<Int32>(declared->GetNumber()));
      if (probe.Current().GetSDFObj() == last) {
        at = probe;
        parent = last->Get(SDF::NameId::Parent)->second;
        placed = true;
      }
    } else if (SDF::Obj::IsNumber(declared) && declared->GetNumber() == 0 && !at_page->FindObj(SDF::NameId::Parent)) {
      // The first page of a new document: counting through the document
      // would make it record every later change for its page-count cache.
      SDF::Obj* root_kids = at_page->FindObj(SDF::NameId::Kids);
      if (root_kids && root_kids->IsArray() && root_kids->Size() == 0) {
        parent = at_page;
        placed = true;
      }
    }
    if (!placed) {
      const Int32 count = IMPL_KYV_PDFDocGetPageCount(doc);
      if (count == 0) {
        parent = at_page;
      } else {
        at = PageIterator(at_page, count);
        SDF::Obj* found = at.Current().GetSDFObj();
        if (!found || found->IsDummyPage()) KYV_THROW("last page", "The last page cannot be found");
        parent = found->Get(SDF::NameId::Parent)->second;
      }
    }
  } else {
    position = number;
    at.GetImpl().FixParentLinks();
    parent = at_page->Get(SDF::NameId::Parent)->second;
  }
  SDF::Obj* kids = parent->Get(SDF::NameId::Kids)->second;
  const std::vector<SDF::Obj*> chain = CheckedAncestorChain(parent);
  Int32 kids_index = -1;
  if (!append) {
    const Int32 depth = at.GetImpl().GetKidsIndexStackSize();
    const Int32 hint = depth > 0 ? at.GetImpl().GetKidsIndex(depth - 1) : -1;
    kids_index = IndexIn(kids, at_page, hint);
    if (kids_index < 0) KYV_THROW("kids_index >= 0", "invalid iterator");
  }

  // No node on the path may hold an inheritable attribute, so that the new
  // page inherits nothing by accident and every other page keeps its values.
  for (SDF::Obj* node : chain) {
    if (HoldsInheritable(node)) PushAttributesDown(node);
  }

  SDF::Obj* inserted = nullptr;
  SDF::Obj* source = page;
  const bool same_doc = page->GetDoc() == doc;
  if (same_doc) {
    if (!page->FindObj(SDF::NameId::Parent)) {
      // A direct page dictionary cannot be a Kids entry: it goes in as a new
      // indirect copy.
      inserted = page->IsIndirect() ? page : doc->GetImpl()->AddObj(page->GetDirect(true)->Clone());
      inserted->PutBool(kPagePrepKey, true);
    } else {
      inserted = CopyPageInDoc(doc, page);
    }
    for (const char* key : kInheritable) {
      if (inserted->FindObj(key)) continue;
      SDF::Obj* value = IMPL_KYV_PageFindInheritedAttribute(source, key);
      if (value) {
        inserted->Put(SDF::Name(key), value->Clone());
      } else if (std::string(key) == "Resources") {
        inserted->PutDict(SDF::NameId::Resources);
      }
    }
  } else {
    std::vector<SDF::Obj*> result;
    IMPL_KYV_PDFDocImportPages(result, doc, {page}, cloner, no_structure ? UInt32(kImportNoStructure) : 0u,
                               position);
    if (result.size() != 1) KYV_THROW("pl.size() == 1", "An error occurred during Page import");
    inserted = result[0];
  }

  if (inserted->FindObj(kPagePrepKey)) {
    inserted->Erase(SDF::Name(kPagePrepKey));
  } else {
    try {
      IMPL_KYV_PDFDocFixAnnots(doc, inserted, source, nullptr, 0, nullptr, false, nullptr);
    } catch (...) {
      Common::OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION,
                                "An exception occurred in FixAnnots");
    }
  }
  inserted->Put(SDF::NameId::Parent, parent);
  if (append) {
    kids->PushBack(inserted);
  } else {
    kids->Insert(kids_index, inserted);
  }
  for (SDF::Obj* node : chain) node->PutNumber(SDF::NameId::Count, TruncatedCount(node) + 1);
  SplitUpward(doc, parent);
}

void IMPL_KYV_PDFDocPageRemove(const PageIterator& at) {
  SDF::Obj* page = at.Current().GetSDFObj();
  const Int32 number = at.GetPageNumber();
  if (!page || number == 0) {
    KYV_THROW("page_dict && page_num != 0",
              "Page can't be removed. PageIterator does not point to an existing page");
  }
  if (!page->IsDummyPage()) MakePageAttributesOwn(page);
  std::unique_ptr<iPageIteratorImpl> clone(at.GetImpl().Clone());
  SDF::Obj* removed = clone->RemoveEntry();
  if (removed && removed->IsIndirect() && SDF::Obj::IsDict(page) && !page->IsDummyPage()) {
    page->Erase(SDF::NameId::Parent);
  }
  SDF::SDFDoc* doc = page->GetDoc();
  if (!doc) return;
  try {
    UpdatePageLabelsAfterPageRemoval(*doc, number);
  } catch (const Common::Exception&) {
    // The page stays removed; its labels keep their old ranges.
  }
}

}  // namespace PDF
}  // namespace kyv
