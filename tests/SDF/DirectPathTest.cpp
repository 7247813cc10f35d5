/*
 * Checks the search that, given a direct object, finds the steps leading to it from the value of
 * the indirect object that owns it. One test follows a path through nested dictionaries and
 * arrays, the other asks for objects that are not in any such tree and expects an error.
 */
#include "SDF/DirectPath.h"

#include <gtest/gtest.h>

#include <vector>

#include "ParserTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::ErrorOf;
using parsertest::FileDoc;
using parsertest::PdfText;

TEST(DirectPath, LeadsFromTheIndirectValueToTheObject) {
  PdfText pdf;
  pdf.AddObject(1, "<< /Type /Pages >>");
  pdf.AddObject(4, "<< /Kids [1 0 R << /A [7 3] >>] /Z 0 >>");
  FileDoc doc(pdf);
  Obj* value = doc.Entry(4)->GetRefObj();
  // This is the number 3, reached by key "Kids", index 1, key "A", index 1: the four steps
  // expected below.
  Obj* three = value->FindObj("Kids")->GetAt(1)->FindObj("A")->GetAt(1);

  std::vector<DirectPathStep> path;
  FindDirectPath(*three, path);
  ASSERT_EQ(path.size(), 4u);
  // Kind 5 is a step by dictionary key and kind 6 a step by array index.
  EXPECT_EQ(path[0].kind, 5);
  EXPECT_EQ(path[0].key, "Kids");
  EXPECT_EQ(path[1].kind, 6);
  EXPECT_EQ(path[1].index, 1);
  EXPECT_EQ(path[2].key, "A");
  EXPECT_EQ(path[3].index, 1);
  EXPECT_FALSE(doc.Entry(1)->IsLoaded()) << "references are not followed";

  path.clear();
  FindDirectPath(*value, path);
  // The indirect object's own value is where paths start, so its path has no steps.
  EXPECT_TRUE(path.empty());
}

TEST(DirectPath, ObjectsOutsideTheTreeAreNotFound) {
  PdfText pdf;
  pdf.AddObject(4, "<< /A 1 >>");
  FileDoc doc(pdf);
  Obj* value = doc.Entry(4)->GetRefObj();
  // It has the same text as the key in the tree but no owner: objects are matched by identity, not
  // by content.
  Name stray("A");
  std::vector<DirectPathStep> path;
  EXPECT_EQ(ErrorOf([&] { FindDirectPath(stray, path); }),
            "Could not locate the object within its parent indirect object");
  // An object that names the owner but is not inside its tree.
  Name orphan("B");
  orphan.SetOwner(doc.Entry(4));
  EXPECT_EQ(ErrorOf([&] { FindDirectPath(orphan, path); }),
            "Could not locate the object within its parent indirect object");
  // Neither failed search left partial steps behind.
  EXPECT_TRUE(path.empty());
  orphan.SetOwner(nullptr);
  EXPECT_EQ(value->Size(), 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
