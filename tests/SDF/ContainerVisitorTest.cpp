/*
 * Checks that a visitor sent through linked dictionaries with Accept stops on cycles and fails in
 * an orderly way on extreme depth.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
namespace {

class CountingVisitor : public ContainerVisitor {
public:
  void VisitContainer(Container&) override { ++containers; }
  int containers = 0;
};

}  // namespace

TEST(ContainerVisitorTest, FollowsEachReferenceOnceSoCyclesEnd) {
  SDFDoc doc;
  Indirect* a = doc.CreateIndirectDict();
  Indirect* b = doc.CreateIndirectDict();
  a->GetRefObj()->Put(Name("Next"), b);
  b->GetRefObj()->Put(Name("Next"), a);
  // Adds a self reference to the cycle between a and b; the count stays at 2, one visit for each
  // dictionary.
  b->GetRefObj()->Put(Name("Self"), b);
  CountingVisitor visitor;
  a->Accept(visitor);
  EXPECT_EQ(visitor.containers, 2);
}

TEST(ContainerVisitorTest, AVeryLongChainEndsWithAnErrorNotACrash) {
  SDFDoc doc;
  Indirect* first = doc.CreateIndirectDict();
  Indirect* last = first;
  // None of the 5000 links repeats, so remembering visited references cannot end this walk; it
  // must end by throwing.
  for (int i = 0; i < 5000; ++i) {
    Indirect* next = doc.CreateIndirectDict();
    last->GetRefObj()->Put(Name("Next"), next);
    last = next;
  }
  CountingVisitor visitor;
  EXPECT_THROW(first->Accept(visitor), Common::Exception);
}

}  // namespace SDF
}  // namespace kyv
