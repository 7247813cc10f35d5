#pragma once
// Page trees built in memory for the document-layer tests.
#include <vector>

#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace testing {

// A new node under `parent` (a Pages node with Kids), or a free-standing
// one when parent is null.
inline SDF::Obj* AddNode(SDF::SDFDoc* doc, SDF::Obj* parent) {
  SDF::Obj* node = doc->CreateIndirectDict();
  node->PutName(SDF::NameId::Type, SDF::NameId::Pages);
  node->PutArray(SDF::NameId::Kids);
  if (parent) {
    node->Put(SDF::NameId::Parent, parent);
    parent->FindObj(SDF::NameId::Kids)->PushBack(node);
  }
  return node;
}

inline SDF::Obj* AddPage(SDF::SDFDoc* doc, SDF::Obj* parent) {
  SDF::Obj* page = doc->CreateIndirectDict();
  page->PutName(SDF::NameId::Type, SDF::NameId::Page);
  page->Put(SDF::NameId::Parent, parent);
  parent->FindObj(SDF::NameId::Kids)->PushBack(page);
  return page;
}

// Sets every Count under `node` to the number of pages below it.
inline int FixCounts(SDF::Obj* node) {
  SDF::Obj* kids = node->FindObj(SDF::NameId::Kids);
  if (!kids) return 1;
  int total = 0;
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* kid = kids->GetAt(i);
    if (SDF::Obj::IsDict(kid)) total += FixCounts(kid);
  }
  node->PutNumber(SDF::NameId::Count, total);
  return total;
}

}  // namespace testing
}  // namespace PDF
}  // namespace kyv
