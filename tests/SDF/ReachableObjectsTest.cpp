/*
 * Builds small PDF files in memory, runs TouchReachableObjects over their entries and checks which
 * objects end up in the visited set and which stay loaded. The set belongs to the caller and
 * carries over between calls, so a walk stops at whatever an earlier one recorded.
 */
#include "SDF/ReachableObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "ParserTestSupport.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::FileDoc;
using parsertest::PdfText;

TEST(ReachableObjects, CyclicGraphIsWalkedOnceAndReleased) {
  // A page that refers to its parent, which refers back to the page.
  PdfText pdf;
  pdf.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.AddObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 5 0 R >>");
  pdf.AddObject(4, "<< /Length 0 >>\nstream\n\nendstream");
  pdf.AddObject(5, "90");
  FileDoc doc(pdf);
  std::unordered_set<const Obj*> visited;
  TouchReachableObjects(doc.Entry(2), visited);
  EXPECT_TRUE(visited.count(doc.Entry(3)));
  EXPECT_TRUE(visited.count(doc.Entry(4)));
  EXPECT_FALSE(doc.Entry(2)->IsLoaded());
  EXPECT_FALSE(doc.Entry(3)->IsLoaded());
  EXPECT_FALSE(doc.Entry(4)->IsLoaded());
  // A referenced scalar stays loaded.
  EXPECT_TRUE(doc.Entry(5)->IsLoaded());

  // A second walk with the same set does nothing.
  TouchReachableObjects(doc.Entry(2), visited);
  EXPECT_FALSE(doc.Entry(2)->IsLoaded());
}

TEST(ReachableObjects, LongChainsDoNotExhaustTheStack) {
  const int kLength = 100000;
  PdfText pdf;
  // Object i refers to i + 1 and the last is an empty dictionary, so 99999 holds "100000 0 R" and
  // 100000 ends the chain. A walk that recursed per reference would nest 100000 deep.
  for (int i = 1; i <= kLength; ++i) {
    pdf.AddObject(static_cast<UInt32>(i),
                  i < kLength ? "<< /Next " + std::to_string(i + 1) + " 0 R >>" : "<< >>");
  }
  FileDoc doc(pdf);
  std::unordered_set<const Obj*> visited;
  TouchReachableObjects(doc.Entry(1), visited);
  // One record per entry: neither the dictionaries nor the references inside them may add to the
  // set.
  EXPECT_EQ(visited.size(), static_cast<size_t>(kLength));
  EXPECT_FALSE(doc.Entry(kLength)->IsLoaded());
}

TEST(ReachableObjects, NullAndFreeRootsAreLeftAlone) {
  std::unordered_set<const Obj*> visited;
  TouchReachableObjects(nullptr, visited);
  // The null pointer itself is recorded, hence a size of one.
  EXPECT_EQ(visited.size(), 1u);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
