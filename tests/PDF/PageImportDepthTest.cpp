// Page import over deep acyclic graphs: a long chain of nested bookmarks and
// a long chain of form XObjects (walked by the optional-content counter and
// the structure processor) are followed without recursion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageImport.h"
#include "PDF/PageTreeEdit.h"
#include "PDF/RefCountingVisitor.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// Builds two source documents whose object graphs are 50000 levels deep, imports their one page,
// and checks that the bottom of the chain arrived. Import wraps the library call with a new
// cloner. The chains are linked in loops and the copy is walked in a loop as well, so the test
// itself uses no stack per level; a recursive walk in the library would need that many frames.
constexpr int kDepth = 50000;

std::vector<SDF::Obj*> Import(PDFDoc& target, SDF::Obj* page, UInt32 flags) {
  SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
  std::vector<SDF::Obj*> result;
  IMPL_KYV_PDFDocImportPages(result, target.GetSDFDoc(), {page}, cloner, flags, kAppendPosition);
  return result;
}

TEST(PageImportDepthTest, DeepBookmarkChainIsCopiedWithoutRecursion) {
  PDFDoc source;
  Page page = source.PageCreate();
  source.PagePushBack(page);
  SDF::SDFDoc* sdf = source.GetSDFDoc();
  SDF::Obj* outlines = sdf->CreateIndirectDict();
  source.GetRoot()->Put("Outlines", outlines);
  SDF::Obj* parent = outlines;
  SDF::Obj* item = nullptr;
  for (int i = 0; i < kDepth; ++i) {
    item = sdf->CreateIndirectDict();
    item->PutString("Title", "x");
    item->Put("Parent", parent);
    // The item is both First and Last of its parent, so every level has a single child and the
    // chain grows in depth only.
    parent->Put("First", item);
    parent->Put("Last", item);
    parent = item;
  }
  // After the loop item is the deepest bookmark. It alone has a destination, so the levels above
  // are kept just because they lead to it.
  SDF::Obj* dest = item->PutArray("Dest");
  dest->PushBack(page.GetSDFObj());
  dest->PushBackName("Fit");
  PDFDoc target;
  std::vector<SDF::Obj*> result = Import(target, page.GetSDFObj(), kImportBookmarks);
  SDF::Obj* at = target.GetRoot()->FindObjWithPath("Outlines/First");
  int depth = 0;
  // The bound ends the walk even if the copy loops back on itself; depth would then be one more
  // than kDepth and the check below would fail.
  while (at && depth <= kDepth) {
    ++depth;
    SDF::Obj* next = at->FindObj("First");
    if (!next) break;
    at = next;
  }
  EXPECT_EQ(depth, kDepth);
  ASSERT_NE(at, nullptr);
  // The Dest array of the source comes back as the D of an action, pointing at the copied page.
  EXPECT_EQ(at->FindObjWithPath("A/D")->GetAt(0), result[0]);
}

TEST(PageImportDepthTest, DeepFormXObjectChainIsWalkedWithoutRecursion) {
  PDFDoc source;
  SDF::SDFDoc* sdf = source.GetSDFDoc();
  Page page = source.PageCreate();
  source.PagePushBack(page);
  SDF::Obj* group = sdf->CreateIndirectDict();
  group->PutName("Type", "OCG");
  SDF::Obj* props = source.GetRoot()->PutDict("OCProperties");
  props->PutArray("OCGs")->PushBack(group);
  props->PutDict("D");
  source.GetRoot()->Put("StructTreeRoot", sdf->CreateIndirectDict());
  SDF::Obj* holder = page.GetSDFObj()->FindObj("Resources");
  for (int i = 0; i < kDepth; ++i) {
    SDF::Obj* form = sdf->CreateIndirectStream("", 0);
    form->PutName("Subtype", "Form");
    // Each form is the sole XObject in the resources of the one before, starting from the page's
    // own.
    holder->PutDict("XObject")->Put("X", form);
    holder = form->PutDict("Resources");
  }
  // The group is used only at the bottom of the chain.
  holder->PutDict("Properties")->Put("oc", group);
  PDFDoc target;
  std::vector<SDF::Obj*> result = Import(target, page.GetSDFObj(), 0);
  ASSERT_EQ(result.size(), 1u);
  SDF::Obj* groups = target.GetRoot()->FindObjWithPath("OCProperties/OCGs");
  ASSERT_NE(groups, nullptr);
  // A walk that stopped early would miss the group and not bring it along.
  EXPECT_EQ(groups->Size(), 1);

  RefCountingVisitor counter;
  counter.Register(group);
  counter.Visit(page.GetSDFObj()->FindObj("Resources"));
  // The counter runs on the source here; one path leads to the group, so it is counted once.
  EXPECT_EQ(counter.GetCount(group), 1u);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
