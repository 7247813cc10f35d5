// The document's style store: registration of the engine's marked
// content, lookup, generated names and the value setters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "SDF/Name.h"
#include "TextLineSupport.h"
#include "SDF/Obj.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class StyleStoreTest : public XqdTest {
protected:
  // Two pages; each content may carry the engine's marks.
  void Open(const std::string& first = "", const std::string& second = "") {
    path = WriteTemp("xqd_styles.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                              "/Resources << /Para << /Para1-1 << /Type /Para /TextAlign /Center >> >> >> >>",
                              Stream(first),
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 6 0 R >>",
                              Stream(second)}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
  }
  XQPage* Page(int index) {
    XQPage* p = xqDocGetPage(doc, index);
    if (p) pages.push_back(p);
    return p;
  }
  SDF::Obj* NewDict() { return static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict()); }
  std::string Text(SDF::Obj* dict, const char* key) {
    char* text = xqStyleGetString(dict, key);
    std::string out = text ? text : "";
    std::free(text);
    return out;
  }
  void TearDown() override {
    for (XQPage* p : pages) xqPageRelease(p);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  std::vector<XQPage*> pages;
};

TEST_F(StyleStoreTest, GeneratedNamesRunOnFromTheLargestStoredNumber) {
  Open();
  SDF::Obj* first = xqStyleCreateNamed(doc, "Widget");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Text(first, "Name"), "Widget1");
  EXPECT_TRUE(xqObjNameIs(first->FindObj("Type"), "Widget"));
  // Not stored: the next name is the same.
  EXPECT_EQ(Text(xqStyleCreateNamed(doc, "Widget"), "Name"), "Widget1");
  for (int id : {4, 9}) {
    SDF::Obj* d = NewDict();
    d->PutNumber("ID", id);
    xqStyleAppend(doc, "Widget", d);
  }
  EXPECT_EQ(Text(xqStyleCreateNamed(doc, "Widget"), "Name"), "Widget10");
  EXPECT_EQ(xqStyleCreateNamed(doc, nullptr), nullptr);
}

TEST_F(StyleStoreTest, TheWalkGoesFromLastToFirstAndStopsAtAnAnswer) {
  Open();
  std::vector<SDF::Obj*> made;
  for (int id = 1; id <= 4; ++id) {
    SDF::Obj* d = NewDict();
    d->PutNumber("ID", id);
    xqStyleAppend(doc, "Field", d);
    made.push_back(d);
  }
  struct Walk {
    std::vector<int> seen;
  } walk;
  auto visit = [](const char*, SDF::Obj* dict, void* data) {
    auto* w = static_cast<Walk*>(data);
    w->seen.push_back(xqDictGetInt(dict, "ID", 0));
    return w->seen.back() == 2 ? 7 : 0;
  };
  EXPECT_EQ(xqStyleForEach(doc, "Field", visit, &walk), 7);
  EXPECT_EQ(walk.seen, (std::vector<int>{4, 3, 2}));
  EXPECT_EQ(xqStyleForEach(doc, "", visit, &walk), 0);
  EXPECT_EQ(xqStyleForEach(doc, "Field", nullptr, &walk), 0);
  // Found by the magnitude of the id.
  EXPECT_EQ(xqStyleFindByID(doc, "Field", -3), made[2]);
  EXPECT_EQ(xqStyleFindByID(doc, "Field", 5), nullptr);
  EXPECT_EQ(xqStyleFindByID(doc, "Field", INT_MIN), nullptr);
}

TEST_F(StyleStoreTest, ParagraphStylesAreFoundByFontAndSizeOrMadeWithAFreeName) {
  Open();
  SDF::Obj* a = xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Text(a, "Name"), "PStyle1");
  EXPECT_NEAR(xqStyleGetReal(a, "FontSizeRatio"), 12, 1e-6);
  EXPECT_NEAR(xqStyleGetReal(a, "Leading"), 1.2, 1e-6);
  EXPECT_TRUE(xqObjNameIs(a->FindObj("LeadingMode"), "Auto"));
  // Creation writes "FontSizeRatio": only a style given a "FontSize" is found.
  SDF::Obj* b = xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12);
  EXPECT_EQ(Text(b, "Name"), "PStyle2");
  SDF::Obj* taken = NewDict();
  taken->PutName("Type", "Para");
  taken->PutString("Name", "PStyle3");
  xqStyleAppend(doc, "Para", taken);
  EXPECT_EQ(Text(xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12), "Name"), "PStyle4");
  b->PutNumber("FontSize", 12.0004);
  EXPECT_EQ(xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12), b);
  b->PutNumber("FontSize", 12.001);
  EXPECT_NE(xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12), b);
  // A derived style is never the one found.
  b->PutNumber("FontSize", 12);
  b->PutDict("Parent");
  EXPECT_NE(xqStyleFindOrCreatePara(doc, nullptr, nullptr, 12), b);
  EXPECT_EQ(Text(xqStyleFindOrCreatePara(doc, "Body", nullptr, 10), "Name"), "Body");
}

TEST_F(StyleStoreTest, GalleysOfAnotherPageWithTheSameIdTakeAFreshOneAndLoseTheirLinks) {
  Open();
  XQPage* p0 = Page(0);
  XQPage* p1 = Page(1);
  ASSERT_TRUE(p0 && p1);
  auto galley = [&](int id) {
    SDF::Obj* d = NewDict();
    d->PutName("Type", "Galley");
    d->PutNumber("ID", id);
    d->PutNumber("NextID", 8);
    d->PutNumber("PrevID", 6);
    return d;
  };
  XQStyleReadState on0;
  on0.page = p0;
  ASSERT_EQ(xqStyleRegister(&on0, galley(7)), 0);
  EXPECT_EQ(on0.currentGalleyId, 7);
  SDF::Obj* first = xqStyleFindByID(doc, "Galley", 7);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xqDictGetInt(first, "Pg", -1), 0);
  // The same page again (the page read a second time) keeps the id.
  ASSERT_EQ(xqStyleRegister(&on0, galley(7)), 0);
  EXPECT_EQ(on0.currentGalleyId, 7);
  XQStyleReadState on1;
  on1.page = p1;
  SDF::Obj* other = galley(7);
  ASSERT_EQ(xqStyleRegister(&on1, other), 0);
  EXPECT_GT(on1.currentGalleyId, 7);
  EXPECT_EQ(xqDictGetInt(other, "ID", 0), on1.currentGalleyId);
  EXPECT_EQ(xqDictGetInt(other, "Pg", -1), 1);
  EXPECT_EQ(other->FindObj("NextID"), nullptr);
  EXPECT_EQ(other->FindObj("PrevID"), nullptr);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", on1.currentGalleyId), other);
}

TEST_F(StyleStoreTest, TwoPagesOfOneGalleyNumberReadAsTwoGalleys) {
  // As merged files give it: each page's content names galley 3.
  const std::string mark = "/QestraObject << /Type /Galley /ID 3 /NextID 3 >> DP\n";
  Open(mark, mark);
  ASSERT_EQ(xqPageLoadContent(Page(0)), 0);
  ASSERT_EQ(xqPageLoadContent(Page(1)), 0);
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  ASSERT_NE(array, nullptr);
  std::vector<int> ids;
  for (int i = 0; i < array->Size(); ++i) ids.push_back(xqDictGetInt(array->GetAt(i), "ID", 0));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], 3);
  EXPECT_NE(ids[1], 3);
  EXPECT_EQ(xqDictGetInt(array->GetAt(1), "Pg", -1), 1);
  EXPECT_EQ(array->GetAt(1)->FindObj("NextID"), nullptr);
}

TEST_F(StyleStoreTest, RegistrationByType) {
  Open();
  XQPage* p0 = Page(0);
  ASSERT_NE(p0, nullptr);
  XQStyleReadState st;
  st.page = p0;
  // A direct dictionary is stored as an indirect copy.
  SDF::Obj* holder = NewDict();
  SDF::Obj* direct = holder->PutDict("F");
  direct->PutName("Type", "Field");
  direct->PutNumber("ID", 5);
  ASSERT_EQ(xqStyleRegister(&st, direct), 0);
  SDF::Obj* field = xqStyleFindByID(doc, "Field", 5);
  ASSERT_NE(field, nullptr);
  EXPECT_NE(field, direct);
  EXPECT_TRUE(field->IsIndirect());
  // A paragraph is found by name in the page's "Para" resources.
  SDF::Obj* para = NewDict();
  para->PutName("Type", "Para");
  para->PutName("Name", "Para1-1");
  ASSERT_EQ(xqStyleRegister(&st, para), 0);
  ASSERT_NE(st.currentParaStyle, nullptr);
  EXPECT_TRUE(xqObjNameIs(st.currentParaStyle->FindObj("TextAlign"), "Center"));
  // A name the resources lack registers nothing; no name is code 3.
  SDF::Obj* missing = NewDict();
  missing->PutName("Type", "Para");
  missing->PutName("Name", "Para1-9");
  EXPECT_EQ(xqStyleRegister(&st, missing), 0);
  SDF::Obj* nameless = NewDict();
  nameless->PutName("Type", "Para");
  EXPECT_EQ(xqStyleRegister(&st, nameless), 3);
  EXPECT_EQ(st.currentParaStyle, nullptr);
  yzvErrorClear();
  // Text attributes become current and are not stored.
  SDF::Obj* attrs = NewDict();
  attrs->PutName("Type", "TextAttribs");
  attrs->PutNumber("FID", 2);
  ASSERT_EQ(xqStyleRegister(&st, attrs), 0);
  EXPECT_EQ(st.currentTextAttribs, attrs);
  // Another type is kept under its own name; no type, nothing.
  SDF::Obj* odd = NewDict();
  odd->PutName("Type", "Swatch");
  odd->PutNumber("ID", 1);
  ASSERT_EQ(xqStyleRegister(&st, odd), 0);
  EXPECT_EQ(xqStyleFindByID(doc, "Swatch", 1), odd);
  EXPECT_EQ(xqStyleRegister(&st, NewDict()), 0);
  EXPECT_EQ(xqStyleRegister(nullptr, odd), 0);
}

TEST_F(StyleStoreTest, DerivedParagraphStylesAreListedAndLoseTheirEditCount) {
  Open();
  SDF::Obj* derived = NewDict();
  derived->PutDict("Parent");
  derived->PutNumber("EditCount", 3);
  XQStyleReadState st;
  ASSERT_EQ(xqStyleRegisterPara(&st, derived), 0);
  EXPECT_EQ(st.currentParaStyle, derived);
  EXPECT_EQ(derived->FindObj("EditCount"), nullptr);
  const std::vector<SDF::Obj*>* list = xqDocStyleList(doc, true);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->back(), derived);
  SDF::Obj* plain = NewDict();
  ASSERT_EQ(xqStyleRegisterPara(&st, plain), 0);
  SDF::Obj* array = xqStyleCategory(doc, "Para");
  ASSERT_GT(array->Size(), 0);
  EXPECT_EQ(array->GetAt(array->Size() - 1), plain);
}

// A page read again, or many paragraphs naming one resource, store each
// content once; a different content keeps its own entry even under a name
// another style has, and a stored style changed since is stored anew.
TEST_F(StyleStoreTest, EachContentIsStoredOnce) {
  Open();
  XQPage* p0 = Page(0);
  ASSERT_NE(p0, nullptr);
  SDF::Obj* resources = xqPageGetDict(p0)->FindObj("Resources")->FindObj("Para");
  SDF::Obj* centred = resources->FindObj("Para1-1");
  centred->PutString("Name", "Body");
  // The same name, another look; and the first's look again, as a file of
  // two merged documents gives it.
  SDF::Obj* right = resources->PutDict("Para1-2");
  right->PutName("Type", "Para");
  right->PutString("Name", "Body");
  right->PutName("TextAlign", "End");
  SDF::Obj* again = resources->PutDict("Para1-3");
  xqDictCopyAll(again, centred);
  auto mark = [&](const char* name) {
    SDF::Obj* d = NewDict();
    d->PutName("Type", "Para");
    d->PutName("Name", name);
    return d;
  };
  XQStyleReadState st;
  st.page = p0;
  std::vector<SDF::Obj*> current;
  for (const char* name : {"Para1-1", "Para1-1", "Para1-2", "Para1-3", "Para1-2", "Para1-1"}) {
    ASSERT_EQ(xqStyleRegister(&st, mark(name)), 0) << name;
    ASSERT_NE(st.currentParaStyle, nullptr) << name;
    current.push_back(st.currentParaStyle);
  }
  SDF::Obj* array = xqStyleCategory(doc, "Para");
  ASSERT_EQ(array->Size(), 2);
  EXPECT_TRUE(xqObjNameIs(array->GetAt(0)->FindObj("TextAlign"), "Center"));
  EXPECT_TRUE(xqObjNameIs(array->GetAt(1)->FindObj("TextAlign"), "End"));
  // Each paragraph keeps a dictionary of its own: an edit to one paragraph's
  // style is no other's.
  EXPECT_NE(current[0], current[1]);
  EXPECT_EQ(array->GetAt(0), current[0]);
  EXPECT_TRUE(xqObjNameIs(current[5]->FindObj("TextAlign"), "Center"));
  // A stored style edited in place is another content now.
  array->GetAt(1)->PutNumber("SpaceAfter", 4);
  ASSERT_EQ(xqStyleRegister(&st, mark("Para1-2")), 0);
  ASSERT_EQ(array->Size(), 3);
  EXPECT_EQ(array->GetAt(2)->FindObj("SpaceAfter"), nullptr);
  ASSERT_EQ(xqStyleRegister(&st, mark("Para1-2")), 0);
  EXPECT_EQ(array->Size(), 3);
  // Fields and other types alike; a style the store holds already, by
  // itself, is not listed twice.
  for (int round = 0; round < 3; ++round) {
    SDF::Obj* holder = NewDict();
    SDF::Obj* field = holder->PutDict("F");
    field->PutName("Type", "Field");
    field->PutNumber("ID", 5);
    ASSERT_EQ(xqStyleRegister(&st, field), 0);
    SDF::Obj* odd = holder->PutDict("S");
    odd->PutName("Type", "Swatch");
    odd->PutNumber("ID", 1 + round % 2);
    ASSERT_EQ(xqStyleRegister(&st, odd), 0);
  }
  EXPECT_EQ(xqStyleCategory(doc, "Field")->Size(), 1);
  EXPECT_EQ(xqStyleCategory(doc, "Swatch")->Size(), 2);
  SDF::Obj* plain = NewDict();
  plain->PutName("TextAlign", "Justify");
  ASSERT_EQ(xqStyleRegisterPara(&st, plain), 0);
  ASSERT_EQ(xqStyleRegisterPara(&st, plain), 0);
  EXPECT_EQ(array->Size(), 4);
  EXPECT_EQ(yzvErrorGet(), 0);
}

// A file that earlier saves left with copies of one style in its list sheds
// them at the first registration, keeping the last of each in its place
// among the others; a list holding a style directly is left as it is.
TEST_F(XqdTest, CopiesAFileListsAlreadyGoAtTheFirstRegistration) {
  struct Case {
    const char* name;
    const char* list;
    std::vector<int> kept;  // the object numbers listed after
  };
  const Case cases[] = {
      {"copies", "[5 0 R 6 0 R 5 0 R 7 0 R 6 0 R]", {5, 7, 6}},
      {"one object twice", "[6 0 R 6 0 R]", {6}},
      {"none", "[5 0 R 6 0 R 7 0 R]", {5, 6, 7}},
      {"direct", "[6 0 R << /Type /Para /TextAlign /End >> 6 0 R]", {6, 0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 5 and 7 look alike but for their names; 6 is centred.
    const std::string path = WriteTemp(
        "xqd_style_copies.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R /Pelmor << /NamedStyles << /Para " + std::string(c.list) + " >> >> >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                 "/Resources << /Para << /Para1-1 << /Type /Para /TextAlign /Center >> >> >> >>",
                 Stream(""), "<< /Type /Para /Name (A) /TextAlign /Start >>", "<< /Type /Para /TextAlign /Center >>",
                 "<< /Type /Para /Name (B) /TextAlign /Start >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    XQStyleReadState st;
    st.page = page;
    SDF::Obj* mark = xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict();
    mark->PutName("Type", "Para");
    mark->PutName("Name", "Para1-1");
    ASSERT_EQ(xqStyleRegister(&st, mark), 0);
    SDF::Obj* array = xqStyleCategory(doc, "Para");
    std::vector<int> listed;
    for (int i = 0; i < array->Size(); ++i) {
      SDF::Obj* entry = array->GetAt(i);
      listed.push_back(entry->IsIndirect() ? int(entry->GetObjNum()) : 0);
    }
    EXPECT_EQ(listed, c.kept);
    // The page's centred style is the one listed already.
    EXPECT_TRUE(xqObjNameIs(st.currentParaStyle->FindObj("TextAlign"), "Center"));
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// A file's long list of styles, each read again: every registration finds
// its own entry (a walk of the list for each would take the test far past
// its time), and the list does not grow.
TEST_F(StyleStoreTest, ALongListOfStylesIsNotWalkedForEachRegistration) {
  Open();
  constexpr int kStyles = 20000;
  SDF::Obj* array = xqStyleCategory(doc, "Para");
  for (int i = 0; i < kStyles; ++i) {
    SDF::Obj* d = NewDict();
    d->PutName("Type", "Para");
    d->PutNumber("SpaceAfter", i);
    xqArrayPush(array, d);
  }
  XQStyleReadState st;
  for (int i = 0; i < kStyles; ++i) {
    SDF::Obj* d = NewDict();
    d->PutName("Type", "Para");
    d->PutNumber("SpaceAfter", i);
    ASSERT_EQ(xqStyleRegisterPara(&st, d), 0);
  }
  EXPECT_EQ(array->Size(), kStyles);
}

// A galley record is found by its id as the walk from the last entry finds
// it (the last of its id, either sign, an entry appended after a lookup
// among them), through an index of the category that reads each entry
// once: a long document's loads look up its many records cheaply. The
// category made anew is read anew.
TEST_F(StyleStoreTest, GalleyRecordsAreFoundByIdAsTheWalkFromTheLastFindsThem) {
  Open();
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  auto record = [&](int id, int mark) {
    SDF::Obj* d = NewDict();
    d->PutName("Type", "Galley");
    d->PutNumber("ID", id);
    d->PutNumber("Mark", mark);
    xqArrayPush(array, d);
    return d;
  };
  constexpr int kRecords = 3000;
  for (int i = 1; i <= kRecords; ++i) record(i, i);
  SDF::Obj* second = record(-7, 1);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", 7), second);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", -7), second);
  EXPECT_EQ(xqDictGetInt(xqStyleFindByID(doc, "Galley", kRecords), "Mark", 0), kRecords);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", kRecords + 1), nullptr);
  SDF::Obj* later = record(kRecords + 1, 0);
  SDF::Obj* third = record(7, 2);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", kRecords + 1), later);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", 7), third);
  SDF::Obj* styles = xqDictFind(xqDocGetScratch(doc), "Styles");
  ASSERT_NE(styles, nullptr);
  styles->Erase("Galley");
  array = xqStyleCategory(doc, "Galley");
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", 7), nullptr);
  SDF::Obj* fresh = record(7, 3);
  EXPECT_EQ(xqStyleFindByID(doc, "Galley", 7), fresh);
}

TEST_F(StyleStoreTest, SettersWriteTheirValues) {
  Open();
  SDF::Obj* d = NewDict();
  XQColour rgb{2, 3, {0.25f, 0.5f, 1}, nullptr, 0, {}};
  xqStyleSetColour(d, "C", &rgb);
  SDF::Obj* c = d->FindObj("C");
  ASSERT_TRUE(c && c->IsArray());
  ASSERT_EQ(c->Size(), 3);
  EXPECT_NEAR(c->GetAt(1)->GetNumber(), 0.5, 1e-6);
  XQColour cmyk{3, 4, {0, 0, 0, 1}, nullptr, 0, {}};
  xqStyleSetColour(d, "K", &cmyk);
  EXPECT_EQ(d->FindObj("K"), nullptr);
  xqStyleSetInt(d, "N", -4);
  EXPECT_EQ(xqDictGetInt(d, "N", 0), -4);
  xqStyleSetNumberFrom(d, "R", 2.5);
  EXPECT_NEAR(xqStyleGetReal(d, "R"), 2.5, 1e-6);
  xqStyleSetName(d, "Mode", "Exactly");
  EXPECT_TRUE(xqObjNameIs(d->FindObj("Mode"), "Exactly"));
  xqStyleSetText(d, "T", "caf\xc3\xa9");
  EXPECT_EQ(Text(d, "T"), "caf\xc3\xa9");
  const XQPoint quad[4] = {{1, 2}, {1, 8}, {5, 8}, {5, 2}};
  d->PutNumber("Q", 1);  // not an array: one is made
  xqStyleSetQuad(d, "Q", quad);
  SDF::Obj* q = d->FindObj("Q");
  ASSERT_TRUE(q && q->IsArray());
  ASSERT_EQ(q->Size(), 8);
  EXPECT_EQ(q->GetAt(3)->GetNumber(), 8);
  xqStyleSetQuad(d, "Q", quad);
  EXPECT_EQ(d->FindObj("Q")->Size(), 8);
  // Handles, never addresses; no record removes the key.
  int record = 0;
  xqStyleSetRef(d, "Ref", &record);
  ASSERT_TRUE(d->FindObj("Ref") && d->FindObj("Ref")->IsString());
  EXPECT_EQ(xqDictGetPointer(d, "Ref"), &record);
  xqStyleSetRef(d, "Ref", nullptr);
  EXPECT_EQ(d->FindObj("Ref"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 0);
}

TEST_F(StyleStoreTest, ListsAreAlwaysLeftAligned) {
  Open();
  struct Case {
    const char* align;
    const char* after;
  };
  const Case cases[] = {{"Center", "Start"}, {"End", "Start"}, {"Justify", "Justify"}, {"Start", "Start"}};
  for (const Case& k : cases) {
    SDF::Obj* d = NewDict();
    d->PutName("TextAlign", k.align);
    SDF::Obj* list = NewDict();
    list->PutName("Type", "ListStyle");
    xqStyleSetListStyle(d, list);
    EXPECT_NE(d->FindObj("ListStyle"), nullptr);
    EXPECT_TRUE(xqObjNameIs(d->FindObj("TextAlign"), k.after)) << k.align;
    xqStyleSetListStyle(d, nullptr);
    EXPECT_EQ(d->FindObj("ListStyle"), nullptr);
  }
}

TEST_F(StyleStoreTest, ExtGStateStacksCompareUpToTheirTop) {
  SDF::Obj* a = reinterpret_cast<SDF::Obj*>(0x10);
  SDF::Obj* b = reinterpret_cast<SDF::Obj*>(0x20);
  SDF::Obj* one[3] = {a, b, a};
  SDF::Obj* two[3] = {a, b, b};
  EXPECT_EQ(xqExtGStackDiffers(one, 1, two, 1), 0);
  EXPECT_EQ(xqExtGStackDiffers(one, 2, two, 2), 1);
  EXPECT_EQ(xqExtGStackDiffers(one, 1, two, 2), 1);
  EXPECT_EQ(xqExtGStackDiffers(nullptr, -1, nullptr, -1), 0);
  EXPECT_EQ(xqExtGStackDiffers(one, 0, nullptr, 0), 1);
  EXPECT_EQ(xqExtGStackDiffers(one, -1, two, -1), 0);
}

TEST_F(XqdTest, ParagraphStylesComeBackWithTheirParagraphsWhenAPageIsReadAgain) {
  const std::string path = WriteTemp(
      "xqd_para_styles.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream("BT /F1 12 Tf 20 300 Td (first) Tj ET\nBT /F1 12 Tf 20 280 Td (second) Tj ET\n"
                      "BT /F1 12 Tf 20 260 Td (third) Tj ET\n"),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 240, 200}, 0), nullptr);
  // Three paragraphs: centred, right with space after, and justified.
  ASSERT_EQ(xqTLAppendControl(lines[0], kXQCharParaEnd), 0);
  ASSERT_EQ(xqTLAppendControl(lines[1], kXQCharParaEnd), 0);
  const char* aligns[3] = {"Center", "End", "Justify"};
  for (int i = 0; i < 3; ++i) {
    SDF::Obj* dict = xqTLSetParaDict(lines[size_t(i)], nullptr);
    ASSERT_NE(dict, nullptr);
    dict->PutName("TextAlign", aligns[i]);
    dict->PutNumber("SpaceAfter", 3 + i);
  }
  ASSERT_EQ(xqTLShiftLine(lines[1], 0, -1), 0);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_para_styles_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);

  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  ASSERT_EQ(xqPageLoadContent(reread), 0);
  std::vector<XQTextLine*> rebuilt = test::BuildLines(reread);
  ASSERT_EQ(rebuilt.size(), 3u);
  ASSERT_NE(xqTLGalleyCreate(rebuilt[0], XQRect{320, 20, 240, 200}, 0), nullptr);
  const char codes[3] = {'C', 'R', 'F'};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(xqTLEndsPara(rebuilt[size_t(i)])) << i;
    EXPECT_EQ(xqTLParaGetAlign(rebuilt[size_t(i)]), codes[i]) << i;
    EXPECT_NEAR(xqTLParaGetNumber(rebuilt[size_t(i)], "SpaceAfter"), 3 + i, 1e-4) << i;
  }
  // Distinct paragraphs hold distinct dictionaries.
  EXPECT_NE(xqTLParaGetDict(rebuilt[0], nullptr), xqTLParaGetDict(rebuilt[1], nullptr));
  // Saved again, the page names the same three styles and holds no more.
  ASSERT_EQ(xqTLShiftLine(rebuilt[1], 0, 1), 0);
  const std::string out2 = out + ".2.pdf";
  ASSERT_EQ(xqDocSave(again, out2.c_str()), 0);
  SDF::Obj* resources = xqPageGetDict(reread)->FindObj("Resources");
  ASSERT_NE(resources, nullptr);
  SDF::Obj* paras = resources->FindObj("Para");
  ASSERT_TRUE(paras && paras->IsDict());
  EXPECT_EQ(paras->Size(), 3);
  xqPageRelease(reread);
  xqDocFree(again);
  std::remove(out.c_str());
  std::remove(out2.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
