/*
 * Imports pages from small hand-written PDFs into other documents and checks what travels with
 * them: page keys, links, optional-content groups, form fields, bookmarks and logical structure.
 * The functions returning object lists provide the sources, Open parses them, PagesOf picks pages,
 * and Import copies those into the target without putting them in its page tree. Place does that
 * afterwards, and has to run before a test counts pages or hands the saved file to qpdf. Tests of
 * clashes prepare the target first, since the outcome depends on what it already holds.
 */
#include "PDF/PageImport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageTreeEdit.h"
#include "PDF/Struct/PageStructProcessor.h"
#include "PDF/Struct/SElement.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/StructImportMerge.h"
#include "PageEditTestSupport.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

// The list position decides the object number: the first entry is object 1. Inserting an entry
// shifts the ones after it, and the references in the text must follow.
PDFDoc Open(const std::vector<std::string>& objects) {
  const std::string bytes = kyv::testing::PdfFromObjects(objects);
  return PDFDoc(bytes.data(), bytes.size());
}

// The pages of `doc` at the given numbers.
std::vector<SDF::Obj*> PagesOf(PDFDoc& doc, std::initializer_list<int> numbers) {
  std::vector<SDF::Obj*> pages;
  // Page numbers start at 1. A number given twice puts the same page in the list twice.
  for (int n : numbers) pages.push_back(doc.GetPage(n).GetSDFObj());
  return pages;
}

std::vector<SDF::Obj*> Import(PDFDoc& target, const std::vector<SDF::Obj*>& pages, UInt32 flags = 0,
                              Int32 position = kAppendPosition) {
  // The cloner lives for this call only, so a second Import of the same page does not know of the
  // first copy. Tests that need that memory keep a cloner of their own.
  SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
  std::vector<SDF::Obj*> result;
  IMPL_KYV_PDFDocImportPages(result, target.GetSDFDoc(), pages, cloner, flags, position);
  return result;
}

// Appends imported pages to the target's tree.
void Place(PDFDoc& target, const std::vector<SDF::Obj*>& pages) {
  for (SDF::Obj* page : pages) {
    SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
    // The end is asked for again on each round because the insertion before it has changed the
    // tree.
    PageIterator end = target.PageEnd();
    IMPL_KYV_PDFDocPageInsert(target.GetSDFDoc(), end, page, cloner, false);
  }
}

// Page dictionaries among the target's objects.
int CountPageObjects(SDF::SDFDoc* doc) {
  int pages = 0;
  // Walks the whole cross-reference table from object 1 instead of the page tree, so a page
  // dragged in through a link or a structure element is counted even though the tree does not hold
  // it.
  for (UInt32 n = 1; n < doc->XRefSize(); ++n) {
    SDF::Obj* obj = doc->GetObj(n);
    if (obj->IsFree() || !obj->IsDict()) continue;
    SDF::Obj* type = obj->FindObj("Type");
    if (SDF::Obj::IsName(type) && std::string(type->GetName()) == "Page") ++pages;
  }
  return pages;
}

std::string Text(SDF::Obj* obj) {
  UString text;
  obj->GetAsPDFText(text);
  return text.ConvertToUtf8();
}

// Page 1 carries keys that travel and keys that do not, links to page 2 and
// to itself, a URI link and page actions; page 2 is never imported.
std::vector<std::string> LinkFile() {
  // MediaBox and Rotate stand only on the Pages node, so page 1 has them by inheritance. Object 6
  // links to page 2 and also names it as its P; object 7 links to page 1 through an action;
  // objects 10 and 11 are the page's open and close actions.
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << >> /PZ 1 /StructParents 0 "
      "/B [] /PresSteps 9 0 R /Annots [6 0 R 7 0 R 8 0 R] /AA << /O 10 0 R /C 11 0 R >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Length 5 >>\nstream\n0 0 m\nendstream",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 4 0 R /Dest [4 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R "
      "/A << /S /GoTo /D [3 0 R /XYZ 1 2 3] >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (http://x) >> >>",
      "<< /Steps 1 >>",
      "<< /S /GoTo /D [4 0 R /Fit] >>",
      "<< /S /JavaScript /JS (1) >>",
  };
}

TEST(PageImportTest, KeptKeysInheritedValuesAndSkippedLinks) {
  PDFDoc source = Open(LinkFile());
  PDFDoc target;
  std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1}));
  ASSERT_EQ(result.size(), 1u);
  SDF::Obj* page = result[0];
  // MediaBox and Rotate must now be on the page itself, since the copy has no Parent to inherit
  // them from.
  for (const char* key : {"Type", "Contents", "Resources", "PZ", "MediaBox", "Rotate", "Annots"}) {
    EXPECT_NE(page->FindObj(key), nullptr) << key;
  }
  // StructParents is a key into the source's parent tree and would mean nothing here; this source
  // has no structure to renumber it for.
  for (const char* key : {"StructParents", "B", "PresSteps", "Parent"}) {
    EXPECT_EQ(page->FindObj(key), nullptr) << key;
  }
  EXPECT_EQ(page->FindObj("Rotate")->GetNumber(), 90);
  EXPECT_EQ(page->FindObj("MediaBox")->GetAt(2)->GetNumber(), 200);
  SDF::Obj* aa = page->FindObj("AA");
  // The open action goes to page 2 and is dropped; the close action runs a script, refers to no
  // page and stays.
  EXPECT_EQ(aa->FindObj("O"), nullptr);
  EXPECT_NE(aa->FindObj("C"), nullptr);
  SDF::Obj* annots = page->FindObj("Annots");
  // A link that lost its target is still an annotation of the page, so the count stays at three.
  ASSERT_EQ(annots->Size(), 3);
  // To the page left behind: its P and Dest are gone.
  EXPECT_EQ(annots->GetAt(0)->FindObj("P"), nullptr);
  EXPECT_EQ(annots->GetAt(0)->FindObj("Dest"), nullptr);
  // To the imported page itself: the go-to becomes a Dest of the copy.
  SDF::Obj* rebound = annots->GetAt(1);
  EXPECT_EQ(rebound->FindObj("A"), nullptr);
  ASSERT_NE(rebound->FindObj("Dest"), nullptr);
  EXPECT_EQ(rebound->FindObj("Dest")->GetAt(0), page);
  // The array is [page /XYZ 1 2 3], so index 4 holds the 3; the view arguments survive the move
  // from action to Dest.
  EXPECT_EQ(rebound->FindObj("Dest")->GetAt(4)->GetNumber(), 3);
  EXPECT_STREQ(annots->GetAt(2)->FindObj("A")->FindObj("S")->GetName(), "URI");
  // Page 2 never came along.
  EXPECT_EQ(CountPageObjects(target.GetSDFDoc()), 1);
  // The source is unchanged.
  EXPECT_NE(source.GetPage(1).GetSDFObj()->FindObj("AA")->FindObj("O"), nullptr);
  Place(target, result);
  editsupport::ExpectQpdfClean(target, 0, 1);
}

TEST(PageImportTest, SamePageTwiceGivesOneCopyAndTheSourceItselfIsRefused) {
  PDFDoc source = Open(LinkFile());
  PDFDoc target;
  std::vector<SDF::Obj*> twice = Import(target, PagesOf(source, {1, 1}));
  ASSERT_EQ(twice.size(), 2u);
  // Both result slots hold the same object, so the result keeps the length and order of the
  // request without a second copy.
  EXPECT_EQ(twice[0], twice[1]);
  // An empty request is not an error and gives an empty result.
  EXPECT_TRUE(Import(target, {}).empty());
  // With one cloner kept over two imports, a page already placed in the
  // tree is not handed out again.
  SDF::ImportObjClonerMap kept(target.GetSDFDoc()->GetImpl());
  std::vector<SDF::Obj*> first, second;
  IMPL_KYV_PDFDocImportPages(first, target.GetSDFDoc(), PagesOf(source, {1}), kept, 0, kAppendPosition);
  // Placing the copy between the two imports is what matters: from here on it sits in the page
  // tree. Handing it out again would let one dictionary be placed at two positions.
  Place(target, first);
  IMPL_KYV_PDFDocImportPages(second, target.GetSDFDoc(), PagesOf(source, {1}), kept, 0, kAppendPosition);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  // The second copy is not yet in the tree and so has no Parent.
  EXPECT_EQ(second[0]->FindObj("Parent"), nullptr);
  Place(target, second);
  EXPECT_EQ(target.GetPageCount(), 2);
  editsupport::ExpectQpdfClean(target, 0, 2);
  try {
    Import(source, PagesOf(source, {1}));
    // Reached only if the import did not throw. The try block is used in place of EXPECT_THROW
    // because the message is compared too.
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Same doc");
  }
}

// Groups 6, 7 and 8: page 1 uses 6 and 7, page 2 uses 8.
std::vector<std::string> OCFile(const std::string& config) {
  // The empty fifth object fills a number, so that the groups are objects 6, 7 and 8 as the
  // configurations passed in expect.
  return {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R 8 0 R] /D " + config +
          " >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Properties << /a 6 0 R /b 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Properties << /c 8 0 R >> >> >>",
      "<< >>",
      "<< /Type /OCG /Name (six) >>",
      "<< /Type /OCG /Name (seven) >>",
      "<< /Type /OCG /Name (eight) >>",
  };
}

TEST(PageImportTest, OnlyGroupsInUseComeAlongWithTheirStates) {
  PDFDoc source =
      Open(OCFile("<< /BaseState /OFF /ON [6 0 R] /Order [(Label) 6 0 R [7 0 R] [(sub) 8 0 R]] "
                  "/RBGroups [[6 0 R 8 0 R] [8 0 R]] >>"));
  PDFDoc target;
  std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1}));
  SDF::Obj* props = target.GetRoot()->FindObj("OCProperties");
  ASSERT_NE(props, nullptr);
  SDF::Obj* groups = props->FindObj("OCGs");
  // Page 1 uses six and seven. Group eight hangs on page 2, which is not imported, and stays
  // behind.
  ASSERT_EQ(groups->Size(), 2);
  EXPECT_EQ(Text(groups->GetAt(0)->FindObj("Name")), "six");
  SDF::Obj* config = props->FindObj("D");
  EXPECT_STREQ(config->FindObj("BaseState")->GetName(), "OFF");
  ASSERT_NE(config->FindObj("ON"), nullptr);
  ASSERT_EQ(config->FindObj("ON")->Size(), 1);
  // Compared by pointer: the state list must name the very object listed in OCGs, as a second copy
  // of the group would be a different group.
  EXPECT_EQ(config->FindObj("ON")->GetAt(0), groups->GetAt(0));
  // The label string and the array left with only a label are dropped.
  SDF::Obj* order = config->FindObj("Order");
  // The source order is [(Label) 6 [7] [(sub) 8]]. Without the label and group 8, the last array
  // has nothing but its own label, which leaves [6 [7]].
  ASSERT_EQ(order->Size(), 2);
  EXPECT_EQ(order->GetAt(0), groups->GetAt(0));
  EXPECT_TRUE(order->GetAt(1)->IsArray());
  // The radio group keeps the used group; the emptied one is dropped.
  ASSERT_EQ(config->FindObj("RBGroups")->Size(), 1);
  // [[6 8] [8]] becomes [[6]].
  EXPECT_EQ(config->FindObj("RBGroups")->GetAt(0)->Size(), 1);
  // The page's resources must lead to the listed group as well, or switching it would not affect
  // the page.
  EXPECT_EQ(result[0]->FindObjWithPath("Resources/Properties/b"), groups->GetAt(1));
  Place(target, result);
  editsupport::ExpectQpdfClean(target, 0, 1);
}

TEST(PageImportTest, GroupOffThroughOffStaysOffInATargetThatIsOn) {
  PDFDoc source = Open(OCFile("<< /OFF [7 0 R] >>"));
  PDFDoc target;
  SDF::Obj* props = target.GetRoot()->PutDict("OCProperties");
  props->PutArray("OCGs");
  // The target has an ON list and no BaseState, and a missing BaseState means on. The source's
  // state for seven therefore has to be written out as an OFF entry.
  props->PutDict("D")->PutArray("ON");
  Import(target, PagesOf(source, {1}));
  // Read through the pointer taken before the import: the groups were added to the target's
  // existing dictionary, not to a new one in its place.
  SDF::Obj* groups = props->FindObj("OCGs");
  ASSERT_EQ(groups->Size(), 2);
  SDF::Obj* off = props->FindObj("D")->FindObj("OFF");
  ASSERT_NE(off, nullptr);
  ASSERT_EQ(off->Size(), 1);
  EXPECT_EQ(Text(off->GetAt(0)->FindObj("Name")), "seven");
  // Setting a base state would have changed how the target's other groups start out.
  EXPECT_EQ(props->FindObj("D")->FindObj("BaseState"), nullptr);
}

// Page 1 holds a text widget "name", a radio "choice" (no toggle to off)
// and a signed signature field "sig".
std::vector<std::string> FormFile() {
  // The widgets are merged with their fields, so one dictionary has both FT and Rect. The radio's
  // flags, 49152, are 32768 for radio plus 16384 for no toggle to off. Object 8 serves as the
  // appearance for several states.
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> "
      "/Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (imported) /DV (dv) /Rect [0 0 10 10] "
      "/P 3 0 R /DA (/Helv 0 Tf) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (choice) /Rect [0 0 10 10] /P 3 0 R "
      "/AS /Yes /AP << /N << /Yes 8 0 R /Off 8 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 10 10] /P 3 0 R "
      "/V << /Type /Sig /Contents <0011> >> /AP << /N 8 0 R >> >>",
      "<< /Length 0 /Subtype /Form /BBox [0 0 10 10] >>\nstream\n\nendstream",
  };
}

TEST(PageImportTest, WidgetsJoinSameNamedFieldsAndSignaturesStayInTheSource) {
  PDFDoc source = Open(FormFile());
  PDFDoc target;
  // The target already has a text field "name" with one widget and a check
  // box "choice" whose widget uses the on-state Yes.
  SDF::SDFDoc* sdf = target.GetSDFDoc();
  SDF::Obj* form = target.GetRoot()->PutDict("AcroForm");
  SDF::Obj* fields = form->PutArray("Fields");
  SDF::Obj* name = sdf->CreateIndirectDict();
  name->PutName("FT", "Tx");
  name->PutString("T", "name");
  name->PutString("V", "old");
  SDF::Obj* name_widget = sdf->CreateIndirectDict();
  name_widget->PutName("Subtype", "Widget");
  // In the target the field and its widget are separate dictionaries joined by Parent and Kids,
  // the shape that lets a further widget be added to the field.
  name_widget->Put("Parent", name);
  name->PutArray("Kids")->PushBack(name_widget);
  fields->PushBack(name);
  SDF::Obj* choice = sdf->CreateIndirectDict();
  choice->PutName("FT", "Btn");
  choice->PutString("T", "choice");
  // Still a check box, but one whose on-state may not be turned off.
  choice->PutNumber("Ff", 16384);
  SDF::Obj* kid = sdf->CreateIndirectDict();
  kid->PutName("Subtype", "Widget");
  kid->Put("Parent", choice);
  // An empty dictionary is enough, since the key name in N is what defines the on-state.
  kid->PutDict("AP")->PutDict("N")->PutDict("Yes");
  choice->PutArray("Kids")->PushBack(kid);
  fields->PushBack(choice);

  std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1}));
  SDF::Obj* annots = result[0]->FindObj("Annots");
  ASSERT_EQ(annots->Size(), 3);
  SDF::Obj* text = annots->GetAt(0);
  // The imported widget does not become a second field called "name"; it hangs under the target's
  // field, whose Kids grow from one to two.
  EXPECT_EQ(text->FindObj("Parent"), name);
  EXPECT_EQ(name->FindObj("Kids")->Size(), 2);
  // P has to name the copied page, not the source's.
  EXPECT_EQ(text->FindObj("P"), result[0]);
  // The imported value replaces "old", so the field and all its widgets now show the incoming
  // text.
  EXPECT_EQ(Text(name->FindObj("V")), "imported");
  EXPECT_EQ(Text(name->FindObj("DV")), "dv");
  // The default appearance stays on the widget and is not moved up to the shared field.
  EXPECT_EQ(Text(text->FindObj("DA")), "/Helv 0 Tf");
  // The radio's on-state is taken by the check box: it is renamed.
  SDF::Obj* radio = annots->GetAt(1);
  SDF::Obj* normal = radio->FindObjWithPath("AP/N");
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->FindObj("Yes"), nullptr);
  // Widgets of one field that share an on-state name are switched together. Yes is already in use
  // in the target, so the incoming state becomes Yes2.
  EXPECT_NE(normal->FindObj("Yes2"), nullptr);
  // The signature value stays in the source only.
  SDF::Obj* sig = annots->GetAt(2);
  // A signature covers the bytes of the file it was made in, so its value could not hold in
  // another document. The appearance is kept, and the widget looks the same.
  EXPECT_EQ(sig->FindObj("V"), nullptr);
  EXPECT_NE(sig->FindObj("AP"), nullptr);
  EXPECT_NE(source.GetPage(1).GetSDFObj()->FindObj("Annots")->GetAt(2)->FindObj("V"), nullptr);
  // Leaving out the signature must not touch the source's form, including its flags.
  EXPECT_EQ(source.GetAcroForm()->FindObj("SigFlags")->GetNumber(), 3);
  Place(target, result);
  editsupport::ExpectQpdfClean(target, 0, 1);
}

// Five pages and an outline:
//   A -> page 2; B > B1 > B1a -> page 1; C URI; D [3 /Fit] (page 4);
//   E -> named string "chap" (page 4); F closed (Count -2) with two
//   children to page 1.
std::vector<std::string> OutlineFile() {
  // Pages are objects 3 to 7, the outline root is 8 and the items are 10 to 19 in the order listed
  // above. D names its page by the index 3, which counts from zero and so means the fourth page,
  // object 6, the same one "chap" leads to.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /Names << /Dests 9 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
      "<< /Type /Outlines /First 10 0 R /Last 17 0 R /Count 6 >>",
      "<< /Names [(chap) [6 0 R /Fit]] >>",
      "<< /Title (A) /Parent 8 0 R /Next 11 0 R /Dest [4 0 R /Fit] >>",
      "<< /Title (B) /Parent 8 0 R /Prev 10 0 R /Next 14 0 R /First 12 0 R /Last 12 0 R /Count 2 "
      ">>",
      "<< /Title (B1) /Parent 11 0 R /First 13 0 R /Last 13 0 R /Count 1 >>",
      "<< /Title (B1a) /Parent 12 0 R /Dest [3 0 R /XYZ 0 50 0] /C [1 0 0] /F 2 >>",
      "<< /Title (C) /Parent 8 0 R /Prev 11 0 R /Next 15 0 R /A << /S /URI /URI (http://x) >> >>",
      "<< /Title (D) /Parent 8 0 R /Prev 14 0 R /Next 16 0 R /Dest [3 /Fit] >>",
      "<< /Title (E) /Parent 8 0 R /Prev 15 0 R /Next 17 0 R /A << /S /GoTo /D (chap) >> >>",
      "<< /Title (F) /Parent 8 0 R /Prev 16 0 R /First 18 0 R /Last 19 0 R /Count -2 >>",
      "<< /Title (F1) /Parent 17 0 R /Next 19 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (F2) /Parent 17 0 R /Prev 18 0 R /Dest [3 0 R /Fit] >>",
  };
  return objects;
}

std::vector<std::string> TopTitles(PDFDoc& doc) {
  std::vector<std::string> titles;
  SDF::Obj* outlines = doc.GetRoot()->FindObj("Outlines");
  // A document without Outlines gives an empty list. Only the chain of Next links is followed, so
  // children are not included.
  for (SDF::Obj* item = outlines ? outlines->FindObj("First") : nullptr; item;
       item = item->FindObj("Next")) {
    titles.push_back(Text(item->FindObj("Title")));
  }
  return titles;
}

TEST(PageImportTest, BookmarksArePrunedToTheImportedPages) {
  PDFDoc source = Open(OutlineFile());
  PDFDoc target;
  std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1, 4}), kImportBookmarks);
  // A leads to page 2, which is not imported, and has no children, so it goes. B has no
  // destination of its own but stays for B1a below it. C leads to no page at all and stays too.
  EXPECT_EQ(TopTitles(target), (std::vector<std::string>{"B", "C", "D", "E", "F"}));
  SDF::Obj* b = target.GetRoot()->FindObj("Outlines")->FindObj("First");
  EXPECT_EQ(b->FindObj("A"), nullptr);
  EXPECT_EQ(b->FindObj("C")->Size(), 3);
  // B has no C or F in the source; the copy gets the defaults written out, black and no style
  // flags.
  EXPECT_EQ(b->FindObj("C")->GetAt(0)->GetNumber(), 0);
  EXPECT_EQ(b->FindObj("F")->GetNumber(), 0);
  SDF::Obj* b1a = b->FindObj("First")->FindObj("First");
  ASSERT_NE(b1a, nullptr);
  EXPECT_EQ(Text(b1a->FindObj("Title")), "B1a");
  // The Dest of the source becomes a go-to action whose page is the copy.
  EXPECT_EQ(b1a->FindObjWithPath("A/D")->GetAt(0), result[0]);
  EXPECT_EQ(b1a->FindObj("F")->GetNumber(), 2);
  SDF::Obj* c = b->FindObj("Next");
  EXPECT_STREQ(c->FindObjWithPath("A/S")->GetName(), "URI");
  SDF::Obj* d = c->FindObj("Next");
  // The index 3 is resolved against the source. Page 4 was second in the request, so the copy is
  // result[1]; the bare index would be wrong in a target with two pages.
  EXPECT_EQ(d->FindObjWithPath("A/D")->GetAt(0), result[1]);
  SDF::Obj* e = d->FindObj("Next");
  SDF::Obj* named = e->FindObjWithPath("A/D");
  // A destination by name stays a name, so the name must be registered in the target as well,
  // which the lookup below checks.
  ASSERT_TRUE(named && named->IsString());
  SDF::Obj* names = target.GetRoot()->FindObjWithPath("Names/Dests");
  ASSERT_NE(names, nullptr);
  SDF::Obj* registered = SDF::NameTree(names).GetValue(reinterpret_cast<const UChar*>("chap"), 4);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->GetAt(0), result[1]);
  SDF::Obj* f = e->FindObj("Next");
  // The source has -2, a closed item with two children. The copy has the positive count, which
  // means it is shown open.
  EXPECT_EQ(f->FindObj("Count")->GetNumber(), 2);
  Place(target, result);
  editsupport::ExpectQpdfClean(target, 0, 2);

  PDFDoc go_to_only;
  Import(go_to_only, PagesOf(source, {1, 4}), kImportBookmarksGoToOnly);
  // C is the one item lost compared with the full import, as its action is not a go-to.
  EXPECT_EQ(TopTitles(go_to_only), (std::vector<std::string>{"B", "D", "E", "F"}));
  PDFDoc without;
  Import(without, PagesOf(source, {1, 4}), 0);
  EXPECT_TRUE(TopTitles(without).empty());
}

// Structure: page 1's content names E1 (MCID 0), its annotation E3 (an
// object reference); E2 belongs to page 2. E1 uses class c1, identifier
// id1 and the role MyPara.
std::vector<std::string> TaggedFile(bool annotation_tagged) {
  // The parent tree maps 0 to [E1] for page 1, 1 to [E2] for page 2 and 2 to E3 for the
  // annotation. Elements are objects 6, 7 and 8. Without StructParent the annotation has no way to
  // its element, although E3 still refers to it.
  return {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
      std::string("<< /Type /Page /Parent 2 0 R /Resources << >> /StructParents 0 /Annots [9 0 R] >>"),
      "<< /Type /Page /Parent 2 0 R /Resources << >> /StructParents 1 >>",
      "<< /Type /StructTreeRoot /K [6 0 R 7 0 R 8 0 R] /ParentTree << /Nums [0 [6 0 R] 1 [7 0 R] 2 "
      "8 0 R] >> /ParentTreeNextKey 3 /ClassMap << /c1 << /O /Layout >> >> /RoleMap << /MyPara /P "
      ">> /IDTree << /Names [(id1) 6 0 R] >> >>",
      "<< /Type /StructElem /S /MyPara /P 5 0 R /Pg 3 0 R /K 0 /C /c1 /ID (id1) >>",
      "<< /Type /StructElem /S /Figure /P 5 0 R /Pg 4 0 R /K 0 >>",
      "<< /Type /StructElem /S /Link /P 5 0 R /K << /Type /OBJR /Obj 9 0 R /Pg 3 0 R >> >>",
      std::string("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ") +
          (annotation_tagged ? "/StructParent 2 " : "") + ">>",
  };
}

TEST(PageImportTest, StructureOfThePageIsAttachedAndMarked) {
  // False imports E1 alone; true brings E3 along through the annotation, and that changes how the
  // elements are attached.
  for (bool two : {false, true}) {
    SCOPED_TRACE(two);
    PDFDoc source = Open(TaggedFile(two));
    PDFDoc target;
    std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1}));
    SDF::Obj* root = target.GetRoot()->FindObj("StructTreeRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(target.GetRoot()->FindObjWithPath("MarkInfo/Marked")->GetBool());
    SDF::Obj* k = root->FindObj("K");
    // The root gets one new child either way: E1 itself, or a Document element that gathers E1 and
    // E3.
    ASSERT_EQ(k->Size(), 1);
    SDF::Obj* top = k->GetAt(0);
    EXPECT_EQ(top->FindObj("P"), root);
    if (two) {
      EXPECT_STREQ(top->FindObj("S")->GetName(), "Document");
      ASSERT_EQ(top->FindObj("K")->Size(), 2);
      SDF::Obj* link = top->FindObj("K")->GetAt(1);
      // The object reference must point at the copied annotation, the same object that is in the
      // copied page's Annots.
      EXPECT_EQ(link->FindObjWithPath("K/Obj"), result[0]->FindObj("Annots")->GetAt(0));
      // The annotation's new parent-tree entry names the copied element.
      SDF::Obj* annot = result[0]->FindObj("Annots")->GetAt(0);
      SDF::Obj* entry = SDF::NumberTree(root->FindObj("ParentTree"))
                            .GetValue(static_cast<Int32>(annot->FindObj("StructParent")->GetNumber()));
      // For an annotation the parent tree holds the element directly. For a page it holds an array
      // indexed by marked-content number, which is why the page's entry below is read with
      // GetAt(0).
      EXPECT_EQ(entry, link);
    } else {
      EXPECT_STREQ(top->FindObj("S")->GetName(), "MyPara");
      EXPECT_EQ(top->FindObj("Pg"), result[0]);
    }
    // The page's parent-tree entry is renumbered in the target's tree.
    SDF::Obj* entry = SDF::NumberTree(root->FindObj("ParentTree"))
                          .GetValue(static_cast<Int32>(result[0]->FindObj("StructParents")->GetNumber()));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->GetAt(0)->FindObj("S")->GetName(), "MyPara");
    // One key goes to the page and, if tagged, another to the annotation, so the next free key is
    // 1 or 2. A key handed out twice would tie content to the wrong element.
    EXPECT_EQ(root->FindObj("ParentTreeNextKey")->GetNumber(), two ? 2 : 1);
    // The source's tree also holds E2, whose Pg is page 2. Following the tree without limit would
    // have dragged that page in.
    EXPECT_EQ(CountPageObjects(target.GetSDFDoc()), 1);
    Place(target, result);
    editsupport::ExpectQpdfClean(target, 0, 1);
  }
}

// Pages without structure leave the target's catalog as it was: no
// structure tree and no MarkInfo; a target's own MarkInfo keeps its other
// entries when tagged pages join it.
TEST(PageImportTest, StructureIsMergedOnlyWhenImportedPagesHaveIt) {
  PDFDoc untagged = Open({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>"});
  PDFDoc target;
  // The same target is used for the tagged import further down, so its catalog must still be bare
  // at that point.
  Import(target, PagesOf(untagged, {1}));
  EXPECT_EQ(target.GetRoot()->FindObj("StructTreeRoot"), nullptr);
  EXPECT_EQ(target.GetRoot()->FindObj("MarkInfo"), nullptr);

  PDFDoc tagged = Open(TaggedFile(false));
  SDF::Obj* mark_info = target.GetRoot()->PutDict("MarkInfo");
  // An entry unrelated to Marked, there to show that the merge adds to the dictionary and does not
  // replace it.
  mark_info->PutBool("Suspects", true);
  Import(target, PagesOf(tagged, {1}));
  EXPECT_TRUE(target.GetRoot()->FindObjWithPath("MarkInfo/Marked")->GetBool());
  ASSERT_NE(target.GetRoot()->FindObjWithPath("MarkInfo/Suspects"), nullptr);
  EXPECT_TRUE(target.GetRoot()->FindObjWithPath("MarkInfo/Suspects")->GetBool());
}

TEST(PageImportTest, StructureOfPagesCopiedElsewhereIsImportedAfterwards) {
  PDFDoc source = Open(TaggedFile(true));
  PDFDoc target;
  SDF::Obj* page = source.GetPage(1).GetSDFObj();
  // A copy made the way the PDF conversion makes it: the page's own
  // objects, its parent left behind.
  SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
  // Names, for the page dictionary, the objects not to follow from it. Copying the Parent would
  // pull in the source's page tree and with it the other page.
  std::map<SDF::Obj*, std::set<SDF::Obj*>> by_parent{
      {page->GetDirect(true), {page->FindObj("Parent")}}};
  cloner.mp_skip_by_parent = &by_parent;
  target.GetSDFDoc()->GetImpl()->ImportObjHelper({page}, cloner, source.GetSDFDoc());
  // The map is a local that the cloner only points to, and the structure import that follows is to
  // run without it.
  cloner.mp_skip_by_parent = nullptr;
  // Takes the source page, not its copy. The cloner is the one argument that connects the two, so
  // it has to be the one used for the copying.
  EXPECT_TRUE(IMPL_KYV_PDFDocImportStructForPages(target.GetSDFDoc(), {page}, cloner));
  SDF::Obj* root = target.GetRoot()->FindObj("StructTreeRoot");
  ASSERT_NE(root, nullptr);
  // The annotation is tagged in this source, so there are two elements and the Document wrapper
  // appears, as in a direct import.
  EXPECT_STREQ(root->FindObj("K")->GetAt(0)->FindObj("S")->GetName(), "Document");
  EXPECT_TRUE(target.GetRoot()->FindObjWithPath("MarkInfo/Marked")->GetBool());
  // With no pages there is nothing to do, and that counts as success.
  EXPECT_TRUE(IMPL_KYV_PDFDocImportStructForPages(target.GetSDFDoc(), {}, cloner));
  // Here the target is the page's own document, which is refused just as in a page import.
  EXPECT_THROW(IMPL_KYV_PDFDocImportStructForPages(source.GetSDFDoc(), {page}, cloner),
               Common::Exception);
}

TEST(PageImportTest, ClassIdentifierAndRoleClashesAreRenamed) {
  PDFDoc source = Open(TaggedFile(false));
  PDFDoc target;
  SDF::SDFDoc* sdf = target.GetSDFDoc();
  // The second argument asks for the tree root to be created when the document has none.
  SDF::Obj* root = SDF::GetStructTreeRoot(*sdf, true);
  EXPECT_STREQ(root->FindObj("Type")->GetName(), "StructTreeRoot");
  EXPECT_EQ(root->FindObj("ParentTreeNextKey")->GetNumber(), 0);
  // The target now holds c1, MyPara and id1 with meanings of its own. The class is an empty
  // dictionary and the role leads to H1, while the source has attributes and P, so neither can be
  // shared.
  root->PutDict("ClassMap")->PutDict("c1");
  root->PutDict("RoleMap")->PutName("MyPara", "H1");
  SDF::Obj* existing = sdf->CreateIndirectDict();
  SDF::NameTree(SDF::GetIDTree(root)).Put(reinterpret_cast<const UChar*>("id1"), 3, existing);
  // The second round meets the names made by the first: c1_1 and id1_1 are then taken too, so the
  // suffix has to move on to _2.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<SDF::Obj*> result = Import(target, PagesOf(source, {1}));
    SDF::Obj* k = root->FindObj("K");
    // New elements are appended, so the last kid is the one from this round.
    SDF::Obj* element = k->GetAt(k->Size() - 1);
    const std::string class_name = std::string("c1_") + char('0' + round);
    const std::string id = std::string("id1_") + char('0' + round);
    EXPECT_STREQ(element->FindObj("C")->GetName(), class_name.c_str());
    EXPECT_NE(root->FindObj("ClassMap")->FindObj(class_name.c_str()), nullptr);
    EXPECT_EQ(Text(element->FindObj("ID")), id);
    // The name tree takes raw bytes and a length; "id1_1" and "id1_2" are both 5 bytes long.
    EXPECT_EQ(SDF::NameTree(root->FindObj("IDTree"))
                  .GetValue(reinterpret_cast<const UChar*>(id.data()), 5),
              element);
  }
  SDF::Obj* role = root->FindObj("RoleMap");
  // The target's own meaning of MyPara is left alone, or its existing elements would change role;
  // the source's goes under the new name.
  EXPECT_STREQ(role->FindObj("MyPara")->GetName(), "H1");
  EXPECT_STREQ(role->FindObj("MyPara_1")->GetName(), "P");
}

TEST(PageImportTest, RoleMapMergeSharesEqualEntriesAndEndsOnCycles) {
  PDFDoc target;
  SDF::Obj* root = SDF::GetStructTreeRoot(*target.GetSDFDoc(), true);
  root->PutDict("RoleMap")->PutName("Para", "P");
  SDF::StructImportContext context;
  // Para has the same meaning as in the target and can be shared. A and B map to each other, so
  // following their roles does not end at any standard type.
  context.m_role_map = {{"Para", "P"}, {"A", "B"}, {"B", "A"}};
  // The same mapping turned round, from a role to the types that use it: P is reached from Para, B
  // from A and A from B. The two maps have to agree when filled by hand like this.
  context.m_reverse_role_map = {{"P", {"Para"}}, {"B", {"A"}}, {"A", {"B"}}};
  context.m_root_types = {"P"};
  context.m_types_in_use = {"Para", "A", "B"};
  SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
  // Calls the merge directly, with no pages involved, since a context with a cycle is easier to
  // state than a file that leads to one.
  SDF::MergeRoleMap(root, context, cloner);
  SDF::Obj* role = root->FindObj("RoleMap");
  EXPECT_STREQ(role->FindObj("Para")->GetName(), "P");
  EXPECT_EQ(role->FindObj("Para_1"), nullptr);
  // The cycle is carried over, not dropped. That this line is reached at all shows that the merge
  // ended.
  EXPECT_NE(role->FindObj("A"), nullptr);
  EXPECT_NE(role->FindObj("B"), nullptr);
}

TEST(PageImportTest, ContentItemsAndIdentifiers) {
  PDFDoc doc = Open(TaggedFile(true));
  SDF::Obj* link = doc.GetSDFDoc()->GetObj(8);
  Struct::SElement element(link);
  // K of this element is a single dictionary and not an array; it counts as item 0, and index 1 is
  // already out of range.
  Struct::ContentItem item = element.GetAsContentItem(0);
  EXPECT_EQ(item.GetType(), Struct::ContentItem::e_OBJR);
  EXPECT_EQ(item.GetRefObj(), doc.GetSDFDoc()->GetObj(9));
  EXPECT_THROW(element.GetAsContentItem(1), Common::Exception);
  // Here K is a plain integer, which is a marked-content number.
  EXPECT_EQ(Struct::SElement(doc.GetSDFDoc()->GetObj(6)).GetAsContentItem(0).GetType(),
            Struct::ContentItem::e_MCID);
  // Object 9 is the annotation and not a structure element, so asking it for content throws.
  EXPECT_THROW(Struct::SElement(doc.GetSDFDoc()->GetObj(9)).GetAsContentItem(0), Common::Exception);
  // An identifier already held is refused; a new one is registered.
  Struct::SElement(link).SetID("id1", 3);
  EXPECT_EQ(link->FindObj("ID"), nullptr);
  Struct::SElement(link).SetID("id2", 3);
  EXPECT_EQ(Text(link->FindObj("ID")), "id2");
  SDF::Obj* tree = doc.GetRoot()->FindObjWithPath("StructTreeRoot/IDTree");
  // Setting the identifier updates two places that must agree, the element's ID and the tree that
  // finds the element by it.
  EXPECT_EQ(SDF::NameTree(tree).GetValue(reinterpret_cast<const UChar*>("id2"), 3), link);
  // The kids are E1, E2 and E3; changing identifiers does not alter them.
  EXPECT_EQ(Struct::STree(doc.GetRoot()->FindObj("StructTreeRoot")).GetNumKids(), 3);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
