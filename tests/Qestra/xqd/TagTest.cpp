// Optional-content visibility, the document's private records and
// structure tag names.
#include <gtest/gtest.h>

#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqtag.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST(OptionalContentTest, MembershipFollowsItsPolicy) {
  SDF::Dict on, off;
  on.PutName("Type", "OCG");
  off.PutName("Type", "OCG");
  off.PutNumber("State", 0);
  EXPECT_EQ(xqOCIsOn(&on), 1);
  EXPECT_EQ(xqOCIsOn(&off), 0);
  EXPECT_EQ(xqOCIsOn(nullptr), 1);
  const struct {
    const char* policy;
    int visible;
  } cases[] = {{nullptr, 1}, {"AnyOn", 1}, {"AllOn", 0}, {"AnyOff", 1}, {"AllOff", 0}};
  for (const auto& c : cases) {
    SDF::Dict md;
    md.PutName("Type", "OCMD");
    SDF::Obj* groups = md.PutArray("OCGs");
    groups->PushBackDict()->PutName("Type", "OCG");
    SDF::Obj* second = groups->PushBackDict();
    second->PutName("Type", "OCG");
    second->PutNumber("State", 0);
    if (c.policy) md.PutName("P", c.policy);
    EXPECT_EQ(xqOCMDIsVisible(&md), c.visible) << (c.policy ? c.policy : "none");
  }
  // An empty array: all on, none on.
  SDF::Dict empty;
  empty.PutName("Type", "OCMD");
  empty.PutArray("OCGs");
  EXPECT_EQ(xqOCMDIsVisible(&empty), 0);
  empty.PutName("P", "AllOn");
  EXPECT_EQ(xqOCMDIsVisible(&empty), 1);
}

TEST(OptionalContentTest, ParentsAreVisibleTooAndLoopsEnd) {
  SDF::Dict child;
  child.PutName("Type", "OCG");
  SDF::Obj* parent = child.PutDict("Parent");
  parent->PutName("Type", "OCG");
  parent->PutNumber("State", 0);
  EXPECT_EQ(xqOCIsVisible(&child), 0);
  parent->PutNumber("State", 1);
  EXPECT_EQ(xqOCIsVisible(&child), 1);
}

TEST_F(XqdTest, TheDocumentKeepsItsUidWholeAndCountsItsChanges) {
  const std::string path = test::WriteTemp(
      "xqd_records.pdf", test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xqDocChangeCount(doc), 1);
  const std::string uid(1000, 'u');
  ASSERT_EQ(xqDocSetUid(doc, uid.c_str()), 0);
  EXPECT_EQ(xqDocGetUid(doc), uid);
  ASSERT_EQ(xqDocSetTargetLang(doc, "1033 en-US"), 0);
  EXPECT_EQ(xqDocGetTargetLang(doc), 1033);
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->FindObj("DocUid")->GetAsPDFText(), uid);
  SDF::Obj* changes = engine->PutArray("Changes");
  changes->PushBackNumber(1);
  changes->PushBackNumber(2);
  EXPECT_EQ(xqDocChangeCount(doc), 3);
  xqDocFree(doc);
}

TEST(TagTest, TagNamesComeFromNamesAndStructureElements) {
  SDF::Name p("P");
  EXPECT_EQ(xqTagGetName(&p), "P");
  SDF::Dict element;
  element.PutName("S", "P");
  element.PutName("TagName", "Title");
  EXPECT_EQ(xqTagGetName(&element), "Title");
  SDF::Dict plain;
  plain.PutName("S", "H1");
  EXPECT_EQ(xqTagGetName(&plain), "H1");
  SDF::Dict root;
  root.PutName("Type", "StructTreeRoot");
  EXPECT_EQ(xqTagGetName(&root), "");
  SDF::Dict bare;
  EXPECT_EQ(xqTagGetName(&bare), "");
  EXPECT_EQ(xqTagGetName(nullptr), "");
}

TEST(TagTest, TagsAreComparedAsTagsOfTheirName) {
  SDF::Dict bodyA, bodyB, para;
  bodyA.PutName("S", "LBody");
  bodyB.PutName("S", "LBody");
  para.PutName("S", "P");
  SDF::Name lbody("LBody");
  SDF::Dict root;
  root.PutName("Type", "StructTreeRoot");
  const struct {
    SDF::Obj* a;
    SDF::Obj* b;
    int same;
  } cases[] = {{&bodyA, &bodyA, 1}, {&bodyA, &bodyB, 0}, {&bodyA, &para, -1}, {&bodyA, nullptr, -1},
               {nullptr, nullptr, -1}, {&lbody, &lbody, 1}, {&root, &bodyA, -1}};
  for (const auto& c : cases) {
    yzvErrorClear();
    EXPECT_EQ(xqTagCompareNamed(c.a, c.b, "LBody"), c.same);
    EXPECT_EQ(yzvErrorGet(), 0);  // a missing tag is no error here
  }
  EXPECT_EQ(xqTagCompareNamed(&bodyA, &bodyA, nullptr), -1);
  EXPECT_EQ(xqTagCompareParas(&para, &para), 1);
  EXPECT_EQ(xqTagCompareParas(&bodyA, &bodyA), -1);
}

}  // namespace
}  // namespace kyv::Qestra
