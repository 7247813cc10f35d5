// The save's reachability marking and the subtree cleaner.
#include <gtest/gtest.h>

#include "Common/RefPtr.h"
#include "SDF/DeletingDirtCleaner.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/MarkReferencedVst.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
namespace {

TEST(MarkReferencedVst, MarksReachableObjectsOnceAndNullsFreeOnes) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  Indirect* a = doc->CreateIndirectDict();
  Indirect* b = doc->CreateIndirectDict();
  Indirect* lonely = doc->CreateIndirectDict();
  Indirect* freed = doc->CreateIndirectDict();
  a->Put("Self", a);
  a->Put("B", b);
  b->PutArray("Kids")->PushBack(a);
  b->Put("Gone", freed);
  freed->SetField1(Indirect::kEntryFree);
  impl->GetTrailer()->Put(NameId::Root, a);

  MarkReferencedVst marker;
  impl->m_xref[0]->Accept(marker);
  int steps = 0;
  while (marker.Step()) ++steps;
  EXPECT_EQ(steps, 4);  // trailer, info, a, b
  EXPECT_TRUE(a->IsMarked());
  EXPECT_TRUE(b->IsMarked());
  EXPECT_FALSE(lonely->IsMarked());
  // A reference to a free object became a null object in use.
  EXPECT_FALSE(freed->IsFree());
  EXPECT_TRUE(freed->IsMarked());
  EXPECT_TRUE(freed->IsNull());
}

// A walk that only asks what the file reaches changes nothing: a free
// object stays free and unchanged.
TEST(MarkReferencedVst, AWalkThatDoesNotRepairLeavesFreeObjectsAsTheyAre) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  Indirect* a = doc->CreateIndirectDict();
  Indirect* freed = doc->CreateIndirectDict();
  a->Put("Gone", freed);
  freed->SetField1(Indirect::kEntryFree);
  freed->SetDirty(false);
  impl->GetTrailer()->Put(NameId::Root, a);

  MarkReferencedVst marker(false);
  impl->m_xref[0]->Accept(marker);
  while (marker.Step()) {
  }
  EXPECT_TRUE(a->IsMarked());
  EXPECT_TRUE(freed->IsFree());
  EXPECT_FALSE(freed->IsMarked());
  EXPECT_FALSE(freed->IsDirty());
}

TEST(DeletingDirtCleaner, FreesTheSubtreeDepthFirst) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  // A long chain with a cycle back to its start.
  Indirect* start = doc->CreateIndirectDict();
  Indirect* prev = start;
  for (int i = 0; i < 20000; ++i) {
    Indirect* next = doc->CreateIndirectDict();
    prev->Put("Next", next);
    prev = next;
  }
  prev->Put("Back", start);
  Indirect* keep = doc->CreateIndirectDict();

  DeletingDirtCleaner cleaner(doc.Get());
  start->Accept(cleaner);
  EXPECT_TRUE(start->IsFree());
  EXPECT_TRUE(prev->IsFree());
  EXPECT_FALSE(keep->IsFree());
  // The start object is freed last, so it heads the free list.
  EXPECT_EQ(impl->m_xref[0]->GetOffset(), start->GetObjNum());
  EXPECT_EQ(start->GetOffset(), start->GetObjNum() + 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
