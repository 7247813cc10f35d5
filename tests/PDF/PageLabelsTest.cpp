/*
 * The tests check how the page label number tree is adjusted once a page is gone: keys after the
 * removed page drop by one, and a range that loses its only page disappears. Each document is
 * opened from PDF source built in the test, and only the label update is called, without removing
 * a page from the page tree. Label keys are page indices counted from 0, while the update takes a
 * page number counted from 1. Results are read back as key and prefix pairs, and for trees with
 * several nodes also as the Limits of each node.
 */
#include "PDF/PageLabels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SDF/DocTestSupport.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/NumberTree.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

using SDF::Obj;

// Label keys with the first letter of each label's prefix.
std::vector<std::pair<int, std::string>> Labels(SDF::SDFDoc& doc) {
  // Root and PageLabels are used without a null check, so this helper suits only documents that
  // have page labels. Every range also needs a P entry.
  Obj* labels = doc.GetTrailer()->FindObj("Root")->FindObj("PageLabels");
  std::vector<std::pair<int, std::string>> out;
  const SDF::NTreeNode end = SDF::NTreeNode::MakeEnd();
  for (SDF::NTreeNode pos = SDF::NumberTree(labels).GetIterator(); pos != end; ++pos) {
    out.emplace_back(int(pos.Key()->GetNumber()), pos.Value()->FindObj("P")->GetAsPDFText());
  }
  return out;
}

// The node must have a Limits array with two numbers. The root nodes in these tests have none, so
// only nodes below them are passed.
std::vector<double> Limits(Obj* node) {
  Obj* l = node->FindObj("Limits");
  return {l->GetAt(0)->GetNumber(), l->GetAt(1)->GetNumber()};
}

RefPtr<SDF::SDFDoc> FlatLabels() {
  // All ranges sit in a single root node without Kids or Limits, so these cases test the keys
  // alone. A covers indices 0 to 4, B only index 5, and C everything from 6 on.
  return SDF::savetest::Open(
      SDF::doctest::PagesFile(1)
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /P (A) >> 5 << /P (B) >> 6 << /P (C) >>] >> >>")
          .Build());
}

TEST(PageLabelsTest, RemovingAPageRenumbersTheRangesAfterIt) {
  struct Case {
    // Counted from 0 like the label keys; the call below adds 1 to get the page number.
    Int32 removed_index;
    std::vector<std::pair<int, std::string>> expected;
  };
  const std::vector<Case> cases = {
      {5, {{0, "A"}, {5, "C"}}},            // the only page of B
      {3, {{0, "A"}, {4, "B"}, {5, "C"}}},  // inside the first range
      {7, {{0, "A"}, {5, "B"}, {6, "C"}}},  // inside the last range
      {0, {{0, "A"}, {4, "B"}, {5, "C"}}},
  };
  for (const Case& c : cases) {
    // The update changes the label tree in place, so each case needs a fresh document.
    RefPtr<SDF::SDFDoc> doc = FlatLabels();
    UpdatePageLabelsAfterPageRemoval(*doc, c.removed_index + 1);
    EXPECT_EQ(Labels(*doc), c.expected) << c.removed_index;
  }
}

TEST(PageLabelsTest, APageBeforeTheFirstRangeMovesEveryRange) {
  // The first range starts at index 2, so the pages at 0 and 1 belong to no range. Removing index
  // 0 empties nothing and only shifts the keys: 2 to 1, 3 to 2 and 7 to 6.
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(
      SDF::doctest::PagesFile(1)
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R >>")
          .Obj(10, "<< /Kids [13 0 R 14 0 R] >>")
          .Obj(13, "<< /Nums [2 << /P (A) >> 3 << /P (B) >>] /Limits [2 3] >>")
          .Obj(14, "<< /Nums [7 << /P (C) >>] /Limits [7 7] >>")
          .Build());
  // Ranges A and B keep their pages: neither may be taken for emptied.
  UpdatePageLabelsAfterPageRemoval(*doc, 1);
  EXPECT_EQ(Labels(*doc),
            (std::vector<std::pair<int, std::string>>{{1, "A"}, {2, "B"}, {6, "C"}}));
  EXPECT_EQ(Limits(doc->GetObj(13)), (std::vector<double>{1, 2}));
  // A leaf with a single key has equal limits, and both must move together with the key.
  EXPECT_EQ(Limits(doc->GetObj(14)), (std::vector<double>{6, 6}));
  // Page number 0 names no page, so the first key has to stay at 1 instead of dropping again.
  UpdatePageLabelsAfterPageRemoval(*doc, 0);
  EXPECT_EQ(Labels(*doc).front(), (std::pair<int, std::string>{1, "A"}));
}

TEST(PageLabelsTest, NoPageLabelsNothingDone) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(SDF::doctest::PagesFile(1).Build());
  // The update must accept a document without labels and must not create a PageLabels entry on the
  // way.
  UpdatePageLabelsAfterPageRemoval(*doc, 1);
  EXPECT_EQ(doc->GetTrailer()->FindObj("Root")->FindObj("PageLabels"), nullptr);
  SDF::NTreeNode end = SDF::NTreeNode::MakeEnd();
  // The end position refers to no range, and passing it in directly must be harmless as well.
  UpdatePageLabelsAfterRemove(end);
}

TEST(PageLabelsTest, LimitsOfSeveralLeavesFollowTheRemoval) {
  // Root 10 -> [11, 12]; 11 -> leaves 13 (0, 5) and 14 (8, 9); 12 -> leaf 15 (20, 30).
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(
      SDF::doctest::PagesFile(1)
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R >>")
          .Obj(10, "<< /Kids [11 0 R 12 0 R] >>")
          .Obj(11, "<< /Kids [13 0 R 14 0 R] /Limits [0 9] >>")
          .Obj(12, "<< /Kids [15 0 R] /Limits [20 30] >>")
          .Obj(13, "<< /Nums [0 << /P (a) >> 5 << /P (b) >>] /Limits [0 5] >>")
          .Obj(14, "<< /Nums [8 << /P (c) >> 9 << /P (d) >>] /Limits [8 9] >>")
          .Obj(15, "<< /Nums [20 << /P (e) >> 30 << /P (f) >>] /Limits [20 30] >>")
          .Build());
  // Range 0 also covers indices 0, 1, 3 and 4, so it survives and keeps its key. Every later key
  // drops by one in all three leaves, for example 5 to 4, 8 to 7 and 30 to 29.
  UpdatePageLabelsAfterPageRemoval(*doc, 3);  // index 2, in range 0
  EXPECT_EQ(Labels(*doc), (std::vector<std::pair<int, std::string>>{
                              {0, "a"}, {4, "b"}, {7, "c"}, {8, "d"}, {19, "e"}, {29, "f"}}));
  // Path to the range: upper limits rise by one.
  EXPECT_EQ(Limits(doc->GetObj(13)), (std::vector<double>{0, 6}));
  // Leaves wholly after the page, and ancestors that begin with them, move down.
  EXPECT_EQ(Limits(doc->GetObj(14)), (std::vector<double>{7, 8}));
  EXPECT_EQ(Limits(doc->GetObj(15)), (std::vector<double>{19, 29}));
  EXPECT_EQ(Limits(doc->GetObj(12)), (std::vector<double>{19, 29}));
  EXPECT_EQ(Limits(doc->GetObj(11)), (std::vector<double>{0, 10}));
}

TEST(PageLabelsTest, AnEmptiedRangeKeepsItsLeafLimits) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(
      SDF::doctest::PagesFile(1)
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R >>")
          .Obj(10, "<< /Kids [13 0 R] >>")
          .Obj(13, "<< /Nums [0 << /P (a) >> 5 << /P (b) >> 6 << /P (c) >>] /Limits [0 6] >>")
          .Build());
  // Page 6 is index 5, the only page of range b because c starts at 6. So b is dropped and c moves
  // from 6 to 5, taking over the key that b had.
  UpdatePageLabelsAfterPageRemoval(*doc, 6);
  EXPECT_EQ(Labels(*doc), (std::vector<std::pair<int, std::string>>{{0, "a"}, {5, "c"}}));
  EXPECT_EQ(Limits(doc->GetObj(13)), (std::vector<double>{0, 7}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
