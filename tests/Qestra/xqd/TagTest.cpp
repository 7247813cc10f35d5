// Optional-content visibility, the document's private records and
// structure tag names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqtag.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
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

// A page (object 3) whose structure parents are `parents` (the parent
// tree's array for its key 0) and whose element (object 6, a P on the
// page) has the kids `kids`; object 7 is a reference to MCID 0 of the page,
// object 8 another page. `page_keys` go into the page.
std::string StructuredPagePdf(const std::string& kids, const std::string& parents,
                              const std::string& page_keys = "/StructParents 0") {
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page_keys + " /Contents 4 0 R >>",
      test::Stream("/P <</MCID 0>> BDC EMC"),
      "<< /Type /StructTreeRoot /K 6 0 R /ParentTree << /Nums [0 " + parents + "] >> >>",
      "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K " + kids + " >>",
      "<< /Type /MCR /MCID 0 /Pg 3 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
  });
}

// An element's kids as "n" for an MCID and "rN" for a reference to MCID
// N (a reference object "@" when held by reference), and the parent
// tree's entries as "e" for the element, "-" for none.
std::string Kids(SDF::Obj* element) {
  std::string out;
  SDF::Obj* k = element->FindObj("K");
  const int n = k->IsArray() ? k->Size() : 1;
  for (int i = 0; i < n; ++i) {
    SDF::Obj* kid = k->IsArray() ? k->GetAt(i) : k;
    if (!out.empty()) out += " ";
    if (kid->IsNumber()) {
      out += std::to_string(int(kid->GetNumber()));
    } else {
      out += std::string(kid->IsIndirect() ? "@" : "") + "r" + std::to_string(int(kid->FindObj("MCID")->GetNumber()));
      EXPECT_EQ(kid->FindObj("Pg")->GetObjNum(), 3u);
    }
  }
  return out;
}

std::string Parents(SDF::Obj* array) {
  std::string out;
  for (int i = 0; i < array->Size(); ++i) out += array->GetAt(i)->IsDict() ? "e" : "-";
  return out;
}

// A further piece of a sequence takes an MCID past all the page uses, the
// parent tree gives it the first piece's element, and the element lists
// it after the first piece's (or the piece before it), in the form its
// kids have.
TEST(ContentIdsTest, APieceIsListedAfterTheSequenceItContinues) {
  const struct {
    const char* what;
    const char* kids;
    const char* parents;
    int highest;
    int pieces;  // asked for MCID 0
    std::vector<int> given;
    const char* kids_after;
    const char* parents_after;
  } cases[] = {
      {"an MCID alone", "0", "[6 0 R]", 0, 1, {1}, "0 1", "ee"},
      {"in an array", "[0]", "[6 0 R]", 0, 2, {1, 2}, "0 1 2", "eee"},
      {"before another", "[0 2]", "[6 0 R null 6 0 R]", 2, 2, {3, 4}, "0 3 4 2", "e-eee"},
      {"a reference of the element's own", "<< /Type /MCR /MCID 0 /Pg 3 0 R >>", "[6 0 R]", 0, 1, {1}, "r0 r1",
       "ee"},
      {"a reference held by reference", "[7 0 R]", "[6 0 R]", 0, 1, {1}, "@r0 r1", "ee"},
      {"past a higher MCID the content uses", "0", "[6 0 R]", 3, 1, {4}, "0 4", "e---e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = StructuredPagePdf(c.kids, c.parents);
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    SDF::Obj* page = doc.GetPage(1).GetSDFObj();
    XQContentIds ids(page, c.highest);
    std::vector<int> given;
    for (int i = 0; i < c.pieces; ++i) given.push_back(ids.Fresh(0));
    EXPECT_EQ(given, c.given);
    EXPECT_TRUE(ids.Apply());
    SDF::Obj* tree = doc.GetSDFDoc()->GetTrailer()->FindObj("Root")->FindObj("StructTreeRoot");
    EXPECT_EQ(Kids(tree->FindObj("K")), c.kids_after);
    EXPECT_EQ(Parents(tree->FindObj("ParentTree")->FindObj("Nums")->GetAt(1)), c.parents_after);
  }
}

// No new MCID where the structure names no element of this page for the
// sequence: the tree is left as it is.
TEST(ContentIdsTest, NoPieceMcidWithoutTheElementOfTheSequence) {
  const struct {
    const char* what;
    const char* kids;
    const char* parents;
    const char* page_keys;
    int mcid;
  } cases[] = {
      {"an MCID past the parent tree's", "0", "[6 0 R]", "/StructParents 0", 1},
      {"an element that does not list it", "[5]", "[6 0 R]", "/StructParents 0", 0},
      {"an element of another page", "<< /Type /MCR /MCID 0 /Pg 8 0 R >>", "[6 0 R]", "/StructParents 0", 0},
      {"no element in the parent tree", "0", "[null]", "/StructParents 0", 0},
      {"a page with no structure parents", "0", "[6 0 R]", "", 0},
      {"a parent tree of no array", "0", "6 0 R", "/StructParents 0", 0},
      {"a negative MCID", "0", "[6 0 R]", "/StructParents 0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = StructuredPagePdf(c.kids, c.parents, c.page_keys);
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    XQContentIds ids(doc.GetPage(1).GetSDFObj(), 0);
    EXPECT_EQ(ids.Fresh(c.mcid), -1);
    EXPECT_EQ(ids.Given(), 0u);
    EXPECT_TRUE(ids.Apply());
  }
  // No page at all.
  XQContentIds none(nullptr, 0);
  EXPECT_EQ(none.Fresh(0), -1);
}

}  // namespace
}  // namespace kyv::Qestra
