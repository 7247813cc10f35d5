/*
 * Tests the field tree of a PDF form: finding fields by dotted name, creating them, walking their
 * leaves, and reshaping the tree by splitting, merging and removing. Most tests write a small file
 * through FormFile, whose argument becomes the form's Fields array, add objects by number, open
 * the bytes and reach single nodes with ObjAt. Expected numbers are thus the ones written in the
 * same test, and a node with another number was made by the code under test. No document is shared
 * between tests, so each can be read and changed alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "PDF/Forms/FormTestKit.h"
#include "PDF/Annots/Widget.h"
#include "PDF/DigitalSignatureField.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "SDF/FieldTree.h"

namespace kyv {
namespace PDF {
namespace {

using formtest::FormFile;
using formtest::ObjAt;
using formtest::OpenBytes;
using formtest::U;
using formtest::Utf8;

// A field contributes its name once per widget, so repeats in the result carry meaning: a field f1
// with two widgets gives f1, f1.
std::vector<std::string> WalkNames(PDFDoc& doc) {
  std::vector<std::string> names;
  for (FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
    names.push_back(Utf8(it.Current().GetName()));
  }
  return names;
}

// Object numbers tell apart widgets that share one field name, which makes this the stricter of
// the two lists when order and repeats matter.
std::vector<UInt32> WalkNumbers(PDFDoc& doc) {
  std::vector<UInt32> numbers;
  for (FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
    numbers.push_back(it.GetCurrentNode()->GetObjNum());
  }
  return numbers;
}

// a (5) > b (6) > [c-widget or d-field]; b is terminal when its kid is a
// widget, not when its kid is a named field.
std::string ABFile(bool b_terminal) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (a) /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (b) /Parent 5 0 R /FT /Tx /Kids [7 0 R] >>");
  // Both variants have /Subtype /Widget, so the subtype cannot be what decides whether object 7 is
  // a field of its own; its /T does.
  builder.Obj(7, b_terminal ? "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] >>"
                            : "<< /T (d) /Parent 6 0 R /Subtype /Widget >>");
  return builder.Build();
}

// The search for a.b.c matches object 5, then object 6, finds no c below it, and returns 6 with
// the unmatched c in rest. A null result means that not even the first component matched, as for
// x.
TEST(FieldTree, FindFieldNameStopsAtTheDeepestMatch) {
  auto doc = OpenBytes(ABFile(true));
  UString rest;
  SDF::Obj* node = acroforms::FindFieldName(doc->GetSDFDoc(), U("a.b.c"), rest);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetObjNum(), 6u);
  EXPECT_EQ(Utf8(rest), "c");
  EXPECT_EQ(acroforms::FindFieldName(doc->GetSDFDoc(), U("x"), rest), nullptr);
}

// The same name is requested from two trees that differ only below b. Under a terminal b a field c
// would sit among widgets, so the call throws; next to the named field d it is an ordinary new
// kid.
TEST(FieldTree, CreatingBelowATerminalFieldFailsAndBelowAFieldNodeSucceeds) {
  {
    auto doc = OpenBytes(ABFile(true));
    bool reused = false;
    try {
      acroforms::InteractiveFieldCreate(doc->GetSDFDoc(), U("a.b.c"), Field::e_text, reused);
      FAIL() << "created below a terminal field";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "An existing field of the same type already has this name");
    }
  }
  auto doc = OpenBytes(ABFile(false));
  // Starts as true so that the check below proves that the call writes the flag, rather than
  // leaving it alone.
  bool reused = true;
  Field c = acroforms::InteractiveFieldCreate(doc->GetSDFDoc(), U("a.b.c"), Field::e_text, reused);
  EXPECT_FALSE(reused);
  EXPECT_EQ(Utf8(c.GetName()), "a.b.c");
  EXPECT_EQ(c.GetType(), Field::e_text);
  // Object 7 was the one kid before, so a size of 2 means that c was added beside d and did not
  // replace it.
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("Kids")->Size(), 2);
  FieldIterator found = doc->GetFieldIterator(U("a.b.c"));
  ASSERT_FALSE(found.AtEnd());
  // Comparing the resolved objects keeps the check independent of whether either side holds a
  // reference or the object itself.
  EXPECT_EQ(found.GetCurrentNode()->GetDirect(true), c.GetSDFObj()->GetDirect(true));
}

// A dot normally separates components, but here it is part of a single /T. No field x exists to
// descend into, so the full string x.y has to be matched against the partial name, and nothing is
// left over for rest.
TEST(FieldTree, DottedPartialNameIsFoundAfterTheComponentSearch) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (x.y) /FT /Tx /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  UString rest;
  SDF::Obj* node = acroforms::FindFieldName(doc->GetSDFDoc(), U("x.y"), rest);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetObjNum(), 5u);
  EXPECT_TRUE(rest.Empty());
  EXPECT_EQ(Utf8(Field(node).GetName()), "x.y");
}

// Object 6 adds no component to the name, so a.b reaches object 7 through it. Object 9 is called
// a.other.c; a search for a.c must not slip through the named node 8 to find it, and therefore
// ends at object 5 with c as the rest.
TEST(FieldTree, NamelessNodesAreTransparentAndOtherNamesAreNotSearched) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (a) /Kids [6 0 R 8 0 R] >>");
  builder.Obj(6, "<< /Parent 5 0 R /Kids [7 0 R] >>");  // no T
  builder.Obj(7, "<< /T (b) /Parent 6 0 R /FT /Tx >>");
  builder.Obj(8, "<< /T (other) /Parent 5 0 R /Kids [9 0 R] >>");
  builder.Obj(9, "<< /T (c) /Parent 8 0 R /FT /Tx >>");
  auto doc = OpenBytes(builder.Build());
  struct Case {
    const char* name;
    UInt32 node;
    const char* rest;
  } cases[] = {{"a.b", 7, ""}, {"a.c", 5, "c"}, {"a.other.c", 9, ""}};
  for (const Case& c : cases) {
    UString rest;
    SDF::Obj* node = acroforms::FindFieldName(doc->GetSDFDoc(), U(c.name), rest);
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->GetObjNum(), c.node) << c.name;
    EXPECT_EQ(Utf8(rest), c.rest) << c.name;
  }
}

// Starting from an empty document, one call has to build the whole chain: the form, its Fields
// array, the inner node p and the field q. The type entries FT and Ff are expected on q, while p
// is checked for its name and its links.
TEST(FieldTree, CreatingADottedNameMakesTheFormWhenMissing) {
  PDFDoc doc;
  EXPECT_EQ(doc.GetAcroForm(), nullptr);
  bool reused = true;
  Field q = acroforms::InteractiveFieldCreate(doc.GetSDFDoc(), U("p.q"), Field::e_check, reused);
  EXPECT_FALSE(reused);
  SDF::Obj* form = doc.GetAcroForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->IsIndirect());
  SDF::Obj* fields = form->FindObj("Fields");
  ASSERT_TRUE(SDF::Obj::IsArray(fields));
  EXPECT_TRUE(fields->IsIndirect());
  ASSERT_EQ(fields->Size(), 1);
  SDF::Obj* p = fields->GetAt(0);
  // A top-level field hangs from the Fields array, which is not a parent node, so p must carry no
  // /Parent.
  EXPECT_EQ(p->FindObj("Parent"), nullptr);
  EXPECT_EQ(p->FindObj("T")->GetAsPDFText(), "p");
  EXPECT_EQ(p->FindObj("Kids")->Size(), 1);
  SDF::Obj* node = q.GetSDFObj();
  EXPECT_EQ(node->FindObj("T")->GetAsPDFText(), "q");
  EXPECT_STREQ(node->FindObj("FT")->GetName(), "Btn");
  EXPECT_EQ(node->FindObj("Parent")->GetDirect(true), p->GetDirect(true));
  // The entry is written even when no bit is set; reading the number here relies on it being
  // present.
  EXPECT_EQ(node->FindObj("Ff")->GetNumber(), 0);
  EXPECT_EQ(q.GetType(), Field::e_check);
}

// The three button kinds share /FT /Btn and differ in two bits of /Ff: 0x10000 marks a push
// button, 0x8000 a radio button, and a check box has neither. Reading the type back shows that the
// writer and GetType agree on those bits.
TEST(FieldTree, ButtonFlagsOfNewFieldsFollowTheType) {
  struct Case {
    int type;
    double ff;
  } cases[] = {{Field::e_button, 0x10000}, {Field::e_check, 0}, {Field::e_radio, 0x8000}};
  for (const Case& c : cases) {
    PDFDoc doc;
    bool reused = false;
    Field f = acroforms::InteractiveFieldCreate(doc.GetSDFDoc(), U("f"), c.type, reused);
    EXPECT_EQ(f.GetSDFObj()->FindObj("Ff")->GetNumber(), c.ff) << c.type;
    EXPECT_EQ(f.GetType(), c.type);
  }
  PDFDoc doc;
  bool reused = false;
  try {
    acroforms::InteractiveFieldCreate(doc.GetSDFDoc(), U("bad"), 7, reused);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Unknown field type");
  }
}

// A name that is taken does not always fail on another type. The button 5 is handed back with
// reused set although text was requested, while the text field 6 refuses to become a choice field.
TEST(FieldTree, ExistingTypesAreReusedOrRefused) {
  auto builder = FormFile("5 0 R 6 0 R");
  builder.Obj(5, "<< /T (box) /FT /Btn >>");
  builder.Obj(6, "<< /T (text) /FT /Tx >>");
  auto doc = OpenBytes(builder.Build());
  bool reused = false;
  Field box = acroforms::InteractiveFieldCreate(doc->GetSDFDoc(), U("box"), Field::e_text, reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(box.GetSDFObj()->GetObjNum(), 5u);
  try {
    acroforms::InteractiveFieldCreate(doc->GetSDFDoc(), U("text"), Field::e_choice, reused);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "An existing field with the same name has a different type");
  }
}

// Object 5 is field and widget in one dictionary, so it cannot hold a second widget beside itself.
// The split puts a new dictionary in its place in Fields, moves the field entries up to it, and
// keeps 5 as the first kid with the added widget as the second.
TEST(FieldTree, SecondCreateSplitsAMergedField) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (name) /FT /Tx /Ff 4096 /V (Ann) /DA (/Helv 0 Tf) /Subtype /Widget "
                 "/Rect [0 0 50 10] >>");
  auto doc = OpenBytes(builder.Build());
  bool reused = false;
  Field added = acroforms::InteractiveFieldCreate(doc->GetSDFDoc(), U("name"), Field::e_text, reused);
  EXPECT_TRUE(reused);
  SDF::Obj* fields = doc->GetAcroForm()->FindObj("Fields");
  ASSERT_EQ(fields->Size(), 1);
  SDF::Obj* field = fields->GetAt(0);
  EXPECT_NE(field->GetObjNum(), 5u);
  SDF::Obj* kids = field->FindObj("Kids");
  ASSERT_EQ(kids->Size(), 2);
  EXPECT_EQ(kids->GetAt(0)->GetObjNum(), 5u);
  EXPECT_EQ(kids->GetAt(1)->GetDirect(true), added.GetSDFObj()->GetDirect(true));
  SDF::Obj* old = ObjAt(*doc, 5);
  // Each of these entries has to move, not be copied. One left on object 5 would be met before the
  // parent's when an attribute is looked up from the widget, and a later change on the field would
  // not show there.
  for (const char* key : {"T", "FT", "Ff", "DA", "V"}) {
    EXPECT_EQ(old->FindObj(key), nullptr) << key;
    EXPECT_NE(field->FindObj(key), nullptr) << key;
  }
  // The subtype describes the annotation and not the field, so it stays behind on the widget.
  EXPECT_NE(old->FindObj("Subtype"), nullptr);
  // Both widgets belong to "name" and show its value.
  EXPECT_EQ(doc->GetFieldIterator().Current().GetSDFObj()->GetObjNum(), 5u);
  std::vector<std::string> names;
  for (FieldIterator it = doc->GetFieldIterator(); !it.AtEnd(); it.Next()) {
    names.push_back(Utf8(it.Current().GetName()));
    EXPECT_EQ(Utf8(GetFieldValueText(it.Current())), "Ann");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"name", "name"}));
}

// A full name is the /T entries on the way up, joined by dots. Widget 7 has none and adds nothing,
// so it answers with the same address.street as its field 6. Object 8 has neither a name nor a
// parent and yields an empty name instead of an error.
TEST(FieldTree, WidgetKidTakesItsFieldsName) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (address) /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (street) /Parent 5 0 R /FT /Tx /Kids [7 0 R] >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 6 0 R >>");
  builder.Obj(8, "<< /FT /Tx >>");  // no T anywhere
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(Utf8(Field(ObjAt(*doc, 7)).GetName()), "address.street");
  EXPECT_EQ(Utf8(Field(ObjAt(*doc, 6)).GetName()), "address.street");
  EXPECT_EQ(Utf8(Field(ObjAt(*doc, 8)).GetName()), "");
  EXPECT_EQ(Utf8(Annots::Widget(ObjAt(*doc, 7)).GetField().GetName()), "address.street");
}

// Objects 5 and 6 are each other's parent and both have names; 7 and 8 form the same kind of loop
// without names. A climb that only waits for a missing /Parent would never return from either.
TEST(FieldTree, LoopingParentsEndAtANodeAlreadySeen) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (a) /Parent 6 0 R /Subtype /Widget >>");
  builder.Obj(6, "<< /T (b) /Parent 5 0 R >>");
  builder.Obj(7, "<< /Parent 8 0 R >>");
  builder.Obj(8, "<< /Parent 7 0 R >>");
  auto doc = OpenBytes(builder.Build());
  SDF::Obj* node = ObjAt(*doc, 7);
  EXPECT_EQ(acroforms::FindInheritableAttribute(node, "FT"), nullptr);
  // The caller's pointer must still stand on the starting node after a search that found nothing.
  EXPECT_EQ(node->GetObjNum(), 7u);
  // The climb takes a from 5 and b from 6, then meets 5 again and stops, so each name appears
  // once.
  EXPECT_EQ(Utf8(Field(ObjAt(*doc, 5)).GetName()), "b.a");
  // The climbs of the setters end too: no named node is found.
  Field nameless(ObjAt(*doc, 7));
  EXPECT_FALSE(nameless.IsValid());
  EXPECT_EQ(nameless.GetOpt(), nullptr);
  try {
    nameless.RemoveAcroformReferences();
  } catch (const Common::Exception&) {
    ADD_FAILURE() << "the removal should end at the loop";
  }
}

// Only objects 5 and 9 lead to leaves. The empty Kids of 8 offers nothing to visit, and the second
// reference to 5 must not list its widgets again, so the walk gives 6, 7, 9 and not 6, 7, 9, 6, 7.
TEST(FieldTree, WalkVisitsEveryWidgetOnceAndSkipsWhatIsNoLeaf) {
  // Fields [F1 (W1 W2), null, a free entry, F2 (empty Kids), F3, F1 again].
  auto builder = FormFile("5 0 R null 20 0 R 8 0 R 9 0 R 5 0 R");
  builder.Obj(5, "<< /T (f1) /FT /Tx /Kids [6 0 R 7 0 R] >>");
  builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 5 0 R >>");
  builder.Obj(8, "<< /T (f2) /FT /Tx /Kids [] >>");
  builder.Obj(9, "<< /T (f3) /FT /Tx /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(WalkNumbers(*doc), (std::vector<UInt32>{6, 7, 9}));
  EXPECT_EQ(WalkNames(*doc), (std::vector<std::string>{"f1", "f1", "f3"}));
  // Looking up a name lands on the field's first widget, object 6, and not on node 5. For the same
  // reason f2 is at the end at once: the field exists but has no leaf to stand on.
  FieldIterator found = doc->GetFieldIterator(U("f1"));
  EXPECT_EQ(found.GetCurrentNode()->GetObjNum(), 6u);
  EXPECT_TRUE(doc->GetFieldIterator(U("f2")).AtEnd());
}

// The rows vary what comes first in Fields, so the walk has to find its first leaf behind a null
// or a field without widgets, or find none at all. The same five objects exist in each row, and
// those not reachable from Fields must not turn up.
TEST(FieldTree, WalkStartsTable) {
  struct Case {
    const char* fields;
    std::vector<UInt32> visited;
  } cases[] = {
      {"null 9 0 R", {9}},
      {"", {}},
      {"8 0 R 9 0 R", {9}},
      {"8 0 R", {}},
      {"5 0 R 9 0 R", {6, 7, 9}},
  };
  for (const Case& c : cases) {
    auto builder = FormFile(c.fields);
    builder.Obj(5, "<< /T (f1) /FT /Tx /Kids [6 0 R 7 0 R] >>");
    builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R >>");
    builder.Obj(7, "<< /Subtype /Widget /Parent 5 0 R >>");
    builder.Obj(8, "<< /T (f2) /FT /Tx /Kids [] >>");
    builder.Obj(9, "<< /T (f3) /FT /Tx /Subtype /Widget >>");
    auto doc = OpenBytes(builder.Build());
    EXPECT_EQ(WalkNumbers(*doc), c.visited) << c.fields;
  }
}

// Object 6 lists its own parent 5 as a kid. The walk goes from 5 to 6, passes over the repeated 5,
// reaches 7 and continues with 9. Object 5 is not terminal because the named node 7 lies below it.
TEST(FieldTree, KidsCyclesEndTheWalkAndTheTerminalTest) {
  auto builder = FormFile("5 0 R 9 0 R");
  builder.Obj(5, "<< /FT /Tx /Kids [6 0 R] >>");
  builder.Obj(6, "<< /Kids [5 0 R 7 0 R] /Parent 5 0 R >>");
  builder.Obj(7, "<< /T (w) /Parent 6 0 R >>");
  builder.Obj(9, "<< /T (last) /FT /Tx >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(WalkNumbers(*doc), (std::vector<UInt32>{7, 9}));
  EXPECT_FALSE(acroforms::IsTerminalFieldNode(ObjAt(*doc, 5)));
  EXPECT_TRUE(acroforms::SubtreeHasPartialName(ObjAt(*doc, 5)));
  UString rest;
  // Nameless nodes are searched through, so even a name that matches nothing leads the search into
  // the cycle, and it has to come back out with null.
  EXPECT_EQ(acroforms::FindFieldName(doc->GetSDFDoc(), U("zzz"), rest), nullptr);
}

TEST(FieldTree, DeepNestingKeepsToABoundedStack) {
  PDFDoc doc;
  bool reused = false;
  Field top = acroforms::InteractiveFieldCreate(doc.GetSDFDoc(), U("top"), Field::e_text, reused);
  SDF::Obj* node = top.GetSDFObj();
  // Each new node is linked in both directions, as its parent's only kid and through its own
  // /Parent. Only the last one is given a name after the loop, so the nodes between top and deep
  // are nameless.
  for (int i = 0; i < 50000; ++i) {
    SDF::Obj* kid = doc.GetSDFDoc()->CreateIndirectDict();
    kid->Put("Parent", node);
    node->PutArray("Kids")->PushBack(kid);
    node = kid;
  }
  node->PutText("T", U("deep"));
  // The walk is iterative and reaches the leaf; the recursive tests stop at
  // their depth cap instead of overflowing.
  FieldIterator it = doc.GetFieldIterator();
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(it.GetCurrentNode()->GetDirect(true), node->GetDirect(true));
  // The named node lies far below the depth cap and is not seen, so the field counts as terminal
  // here. With a shallow tree a named node below would make the answer false.
  EXPECT_TRUE(acroforms::IsTerminalFieldNode(top.GetSDFObj()));
  EXPECT_FALSE(acroforms::SetButtonStates(top.GetSDFObj(), "Off"));
  EXPECT_EQ(FindFieldByPartialName(top.GetSDFObj(), U("deep"), true)->GetDirect(true),
            node->GetDirect(true));
}

// Asking the field 5 or its widget 7 gives the same full list. Object 8 is a kid with its own /T,
// hence a field and not a widget of x. Object 9 is field and widget in one and lists itself, while
// 10 belongs to no field and has an empty list.
TEST(FieldTree, WidgetListsOfFieldsAndWidgets) {
  auto builder = FormFile("5 0 R 9 0 R");
  builder.Obj(5, "<< /T (x) /FT /Btn /Kids [6 0 R 7 0 R 8 0 R] >>");
  builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 5 0 R >>");
  builder.Obj(8, "<< /T (f3) /Parent 5 0 R >>");
  builder.Obj(9, "<< /T (m) /FT /Tx /Subtype /Widget >>");
  builder.Obj(10, "<< /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  auto numbers = [&](UInt32 n) {
    std::vector<UInt32> out;
    for (SDF::Obj* w : FieldWidgetList(Field(ObjAt(*doc, n))).m_widgets) out.push_back(w->GetObjNum());
    return out;
  };
  EXPECT_EQ(numbers(5), (std::vector<UInt32>{6, 7}));
  EXPECT_EQ(numbers(7), (std::vector<UInt32>{6, 7}));
  EXPECT_EQ(numbers(9), (std::vector<UInt32>{9}));
  EXPECT_EQ(numbers(10), (std::vector<UInt32>{}));
  // Positions count from 0 within the field's own widgets, and a widget of another field gives -1.
  EXPECT_EQ(GetWidgetIndex(Field(ObjAt(*doc, 5)), ObjAt(*doc, 7)), 1);
  EXPECT_EQ(GetWidgetIndex(Field(ObjAt(*doc, 5)), ObjAt(*doc, 9)), -1);
  EXPECT_EQ(GetWidgetField(ObjAt(*doc, 9)).GetSDFObj()->GetObjNum(), 9u);
  EXPECT_EQ(GetWidgetField(ObjAt(*doc, 6)).GetSDFObj()->GetObjNum(), 5u);
}

// There are three ways to have no fields: no AcroForm entry, a form without Fields, and an empty
// Fields array. Lookups and the signature query must all answer quietly for each of them.
TEST(FieldTree, DocumentWithoutFormHasNoFieldsAndNoSignatures) {
  const char* forms[] = {nullptr, "<< >>", "<< /Fields [] >>"};
  for (const char* form : forms) {
    auto builder = SDF::doctest::PagesFile(1);
    if (form) {
      builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
      builder.Obj(4, form);
    }
    auto doc = OpenBytes(builder.Build());
    EXPECT_TRUE(doc->GetFieldIterator().AtEnd());
    EXPECT_TRUE(doc->GetFieldIterator(U("x")).AtEnd());
    EXPECT_FALSE(doc->HasCryptographicSignatures());
  }
}

// A field counts as signed once its /V holds /Contents, so neither the field alone (5) nor a /V
// without it (6) is enough. The longer rows put fields that do not qualify in front of object 7,
// which must not end the search early.
TEST(FieldTree, SignatureQuerySkipsUnsignedFieldsAndFindsALaterSignedOne) {
  struct Case {
    const char* fields;
    bool signed_;
  } cases[] = {
      {"5 0 R", false},         // /Sig without V
      {"6 0 R", false},         // V without Contents
      {"5 0 R 6 0 R 7 0 R", true},
      {"8 0 R 7 0 R", true},    // a leaf without FT first
      {"9 0 R", true},          // a signed field with a widget kid
  };
  for (const Case& c : cases) {
    auto builder = FormFile(c.fields);
    builder.Obj(5, "<< /T (s1) /FT /Sig /Subtype /Widget >>");
    builder.Obj(6, "<< /T (s2) /FT /Sig /V << /Type /Sig >> >>");
    builder.Obj(7, "<< /T (s3) /FT /Sig /V << /Type /Sig /Contents <00> >> >>");
    builder.Obj(8, "<< /T (t) >>");
    builder.Obj(9, "<< /T (s4) /FT /Sig /V << /Contents <01> >> /Kids [10 0 R] >>");
    builder.Obj(10, "<< /Subtype /Widget /Parent 9 0 R >>");
    auto doc = OpenBytes(builder.Build());
    EXPECT_EQ(doc->HasCryptographicSignatures(), c.signed_) << c.fields;
    int count = 0;
    // Unlike the query, the iterator also stops on unsigned signature fields, so each row yields
    // at least one, even where the query answers false.
    for (DigitalSignatureFieldIterator it(doc->GetFieldIterator()); it.HasNext(); it.Next()) ++count;
    EXPECT_GT(count, 0) << c.fields;
  }
}

// Other types stand on both sides of object 6, so construction has to skip forward to the first
// signature and Next has to run past object 7 to the end.
TEST(FieldTree, SignatureIteratorStopsOnlyOnSignatures) {
  auto builder = FormFile("5 0 R 6 0 R 7 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx >>");
  builder.Obj(6, "<< /T (s) /FT /Sig >>");
  builder.Obj(7, "<< /T (c) /FT /Btn >>");
  auto doc = OpenBytes(builder.Build());
  DigitalSignatureFieldIterator it(doc->GetFieldIterator());
  ASSERT_TRUE(it.HasNext());
  EXPECT_EQ(it.Current().GetSDFObj()->GetObjNum(), 6u);
  it.Next();
  EXPECT_FALSE(it.HasNext());
  // At the end Current gives a field without a node, and one more Next leaves the iterator where
  // it is.
  EXPECT_EQ(it.Current().GetSDFObj(), nullptr);
  it.Next();
  EXPECT_FALSE(it.HasNext());
}

// Two fields of the same name become one field with two widgets, so Fields shrinks from two
// entries to one. With true as the second argument the incoming dictionary wins, which is why V
// ends as two and not one.
TEST(FieldTree, MergeMakesTheIncomingDictionaryAWidget) {
  auto builder = FormFile("5 0 R 6 0 R");
  builder.Obj(5, "<< /T (f) /FT /Tx /V (one) /DA (/Helv 0 Tf) /Subtype /Widget >>");
  builder.Obj(6, "<< /T (f) /FT /Tx /V (two) /Subtype /Widget /Rect [0 0 1 1] >>");
  auto doc = OpenBytes(builder.Build());
  Field(ObjAt(*doc, 5)).MergeField(ObjAt(*doc, 6), true);
  SDF::Obj* fields = doc->GetAcroForm()->FindObj("Fields");
  ASSERT_EQ(fields->Size(), 1);
  SDF::Obj* field = fields->GetAt(0);
  SDF::Obj* kids = field->FindObj("Kids");
  ASSERT_EQ(kids->Size(), 2);
  EXPECT_EQ(kids->GetAt(1)->GetObjNum(), 6u);
  EXPECT_EQ(field->FindObj("T")->GetAsPDFText(), "f");
  EXPECT_EQ(field->FindObj("V")->GetAsPDFText(), "two");
  // The incoming widget has no DA, so overwriting removes the field's.
  EXPECT_EQ(field->FindObj("DA"), nullptr);
  // A /T left on object 6 would make it a named field below f instead of a widget of it.
  for (const char* key : {"T", "FT", "V"}) EXPECT_EQ(ObjAt(*doc, 6)->FindObj(key), nullptr) << key;
  EXPECT_EQ(WalkNames(*doc), (std::vector<std::string>{"f", "f"}));
}

// Taking out widget 7 leaves 6 without kids, and dropping 6 does the same to 5, so the removal
// climbs until 5 has left Fields. The unrelated field 9 has to stay.
TEST(FieldTree, RemovingTheOnlyWidgetRemovesItsEmptyAncestors) {
  auto builder = FormFile("5 0 R 9 0 R");
  builder.Obj(5, "<< /T (a) /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (b) /Parent 5 0 R /FT /Tx /Kids [7 0 R] >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 6 0 R >>");
  builder.Obj(9, "<< /T (c) /FT /Tx >>");
  auto doc = OpenBytes(builder.Build());
  Field(ObjAt(*doc, 7)).RemoveAcroformReferences();
  SDF::Obj* fields = doc->GetAcroForm()->FindObj("Fields");
  ASSERT_EQ(fields->Size(), 1);
  EXPECT_EQ(fields->GetAt(0)->GetObjNum(), 9u);
  // The array on object 5 is emptied and not deleted, so its size can still be read.
  EXPECT_EQ(ObjAt(*doc, 5)->FindObj("Kids")->Size(), 0);
}

// With a parent given, the new field takes the slot of 6 in that parent's Kids, not a slot in
// Fields. The tree becomes 5, new field, 6, and the Kids and Parent links must agree at both
// levels.
TEST(FieldTree, SplitWidgetFromFieldUnderAParent) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (p) /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (c) /FT /Ch /Opt [(a)] /Parent 5 0 R /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  SDF::Obj* field = SplitWidgetFromField(ObjAt(*doc, 6), ObjAt(*doc, 5));
  EXPECT_EQ(ObjAt(*doc, 5)->FindObj("Kids")->GetAt(0)->GetDirect(true), field->GetDirect(true));
  EXPECT_EQ(field->FindObj("Parent")->GetObjNum(), 5u);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("Parent")->GetDirect(true), field->GetDirect(true));
  EXPECT_NE(field->FindObj("Opt"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("Opt"), nullptr);
  EXPECT_EQ(Utf8(Field(ObjAt(*doc, 6)).GetName()), "p.c");
  // The last argument decides the outcome: with true the split field is found under its parent,
  // with false the same name gives null.
  EXPECT_EQ(FindFieldByPartialName(ObjAt(*doc, 5), U("c"), true)->GetDirect(true),
            field->GetDirect(true));
  EXPECT_EQ(FindFieldByPartialName(ObjAt(*doc, 5), U("c"), false), nullptr);
}

// Names follow the order of /CO and not of Fields, so 6, 7, 5 becomes a.b, a. Object 6 gets its
// type from 5, while object 7 has no /FT and no parent to take one from and is left out.
TEST(FieldTree, CalculationOrderNamesItsFields) {
  struct Case {
    const char* form;
    const char* json;
  } cases[] = {
      {"<< /Fields [5 0 R 6 0 R] /CO [6 0 R 7 0 R 5 0 R] >>", "{\"calculationOrder\":[\"a.b\",\"a\"]}"},
      {"<< /Fields [5 0 R] >>", "{\"calculationOrder\":[]}"},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("");
    // The form is written out whole here in place of the one FormFile made, so the empty argument
    // above has no bearing on the result.
    builder.Obj(4, c.form);
    builder.Obj(5, "<< /T (a) /FT /Tx /Kids [6 0 R] >>");
    builder.Obj(6, "<< /T (b) /Parent 5 0 R >>");
    builder.Obj(7, "<< /T (noft) >>");
    auto doc = OpenBytes(builder.Build());
    JsonSerializer out(false, false, true);
    WriteCalculationOrder(out, doc->GetSDFDoc());
    EXPECT_EQ(std::string(out.Flush().Data(), out.Flush().Size()), c.json) << c.form;
  }
  JsonSerializer out(false, false, true);
  // The temporary document lives until the end of this statement, which covers the call. Without a
  // form the key is still written, with an empty array.
  WriteCalculationOrder(out, PDFDoc().GetSDFDoc());
  EXPECT_EQ(std::string(out.Flush().Data()), "{\"calculationOrder\":[]}");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
