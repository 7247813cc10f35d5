/*
 * Checks how XFDF text is merged into a PDF that is built in memory. Most tests open a small
 * document made from object bodies, run MergeXFDF and read the page, annotation and form
 * dictionaries back. ThreePages gives the base document, which FormDoc and TaggedDoc extend by
 * setting some object numbers again. On annotation elements the XFDF page attribute counts from 0,
 * while GetPage and the helpers Annots and NameAt count from 1, so page="1" is checked on page 2.
 * The tests at the end call single steps directly: appearance references, generated names, page
 * annotation lists, reply links and trigger actions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/UString.h"
#include "PDF/AnnotNameGenerator.h"
#include "PDF/ContentTestKit.h"
#include "PDF/FDF/XFDFKit.h"
#include "PDF/Field.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDocFDF.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

using FDF::testkit::Numbers;
using FDF::testkit::Text;
using testing::OpenedPdf;
using testing::PdfBuilder;

// Three pages; page 1 holds a square "sq1" (with popup 11) and a text "t1".
PdfBuilder ThreePages() {
  PdfBuilder b;
  b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  // The order in Annots matters to the tests: the square is at index 0, its popup at 1 and the
  // text at 2. Objects 3, 4 and 5 are pages 1, 2 and 3.
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R] >>");
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // The square and its popup point at each other through Popup and Parent, so removing one without
  // the other would leave a dangling link.
  b.Set(10, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /NM (sq1) /C [1 0 0] /P 3 0 R "
            "/Popup 11 0 R /Contents (old) >>");
  b.Set(11, "<< /Type /Annot /Subtype /Popup /Rect [100 100 200 200] /Parent 10 0 R >>");
  b.Set(12, "<< /Type /Annot /Subtype /Text /Rect [70 70 90 90] /NM (t1) /P 3 0 R /Contents (note) "
            "/T (Ann) >>");
  return b;
}

// The first argument is pasted between the annots tags as it is, so a case can pass broken XML or
// a nested section such as modify.
std::string Xfdf(const std::string& annots, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\">" + extra +
         "<annots>" + annots + "</annots></xfdf>";
}

UString U(const std::string& s) { return UString(StringRef(s)); }

// Gives null when the page has no Annots entry, which some tests use as proof that nothing was
// added. The page number starts at 1.
SDF::Obj* Annots(PDFDoc& doc, int page) { return doc.GetPage(page).GetSDFObj()->FindObj("Annots"); }

// The index starts at 0, and the entry must have a name: the popup at index 1 of page 1 has none
// and cannot be asked for here.
std::string NameAt(PDFDoc& doc, int page, int i) {
  return Text(Annots(doc, page)->GetAt(i)->FindObj("NM"));
}

TEST(MergeXFDF, AddsReplacesInPlaceAndKeepsEqualAnnotations) {
  OpenedPdf pdf(ThreePages());
  PDFDoc& doc = *pdf.m_doc;
  // The square differs from the document in colour and contents, the text matches what is there,
  // and the circle is new and goes to page 2.
  doc.MergeXFDF(U(Xfdf(
      "<square name=\"sq1\" page=\"0\" rect=\"10,10,60,60\" color=\"#0000FF\"><contents>new</contents></square>"
      "<text name=\"t1\" page=\"0\" rect=\"70,70,90,90\" title=\"Ann\"><contents>note</contents></text>"
      "<circle name=\"c1\" page=\"1\" rect=\"1,2,3,4\" color=\"#00FF00\" title=\"Me\"/>")));
  SDF::Obj* annots = Annots(doc, 1);
  // Still three entries, because the changed square takes over slot 0 instead of being appended.
  ASSERT_EQ(annots->Size(), 3);
  EXPECT_EQ(NameAt(doc, 1, 0), "sq1");
  SDF::Obj* square = annots->GetAt(0);
  EXPECT_NE(square->GetObjNum(), 10u);  // replaced
  // Each pair of hex digits becomes a component from 0 to 1, so #0000FF reads as 0 0 1.
  EXPECT_EQ(Numbers(square->FindObj("C")), "0 0 1");
  EXPECT_EQ(Text(square->FindObj("Contents")), "new");
  // The page number serves to place the annotation and must not stay behind as a key in the PDF.
  EXPECT_EQ(square->FindObj("Page"), nullptr);
  EXPECT_EQ(annots->GetAt(2)->GetObjNum(), 12u);  // equal: untouched
  SDF::Obj* circle = Annots(doc, 2)->GetAt(0);
  EXPECT_STREQ(circle->FindObj("Subtype")->GetName(), "Circle");
  // The new annotation points back at the page that lists it.
  EXPECT_TRUE(circle->FindObj("P")->IsEqual(doc.GetPage(2).GetSDFObj()));
  EXPECT_EQ(Text(circle->FindObj("T")), "Me");
}

TEST(MergeXFDF, ModifySectionReplacesEvenEqualAnnotations) {
  OpenedPdf pdf(ThreePages());
  pdf.m_doc->MergeXFDF(U(Xfdf(
      "<modify><text name=\"t1\" page=\"0\" rect=\"70,70,90,90\" title=\"Ann\"><contents>note</contents></text></modify>")));
  // The same text element under annots leaves object 12 in place in the test above; inside modify
  // it is replaced although nothing differs, so a new object number stands at the same index.
  EXPECT_NE(Annots(*pdf.m_doc, 1)->GetAt(2)->GetObjNum(), 12u);
}

// The cases open with a well-formed circle and fail on something after it. A merge that wrote
// while it was still checking would leave that circle behind, and the two size checks at the end
// would see it.
TEST(MergeXFDF, FailuresLeaveTheDocumentUntouched) {
  struct Case {
    std::string xfdf;
    const char* message;  // start of the message
  } cases[] = {
      {Xfdf("<circle name=\"new\" page=\"0\"/><square page=\"0\"/>"),
       "XFDF contains unnamed annotation or widget"},
      {Xfdf("<circle name=\"x\" page=\"0\"/><square name=\"x\" page=\"1\"/>"),
       "XFDF contains duplicate annotation or widget name (x)"},
      {Xfdf("<circle name=\"y\" page=\"0\"/><square name=\"z\""), "XML Parsing error"},
      {Xfdf("<circle name=\"y\" page=\"0\"/><fileattachment name=\"f\" page=\"0\"><data>123</data></fileattachment>"),
       "Invalid Hexadecimal string in file attachment."},
      {Xfdf("<circle name=\"y\" page=\"0\"/><sound name=\"s\" page=\"0\"><data filter=\"F\">00</data></sound>"),
       "Corrupt sound stream: no encoding"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so that one failure cannot hide or cause another.
    OpenedPdf pdf(ThreePages());
    try {
      pdf.m_doc->MergeXFDF(U(c.xfdf));
      ADD_FAILURE() << c.xfdf;
    } catch (const Common::Exception& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test,
      // and details after the prefix are free to vary.
      EXPECT_EQ(std::string(e.GetMessage()).rfind(c.message, 0), 0u) << e.GetMessage();
    }
    EXPECT_EQ(Annots(*pdf.m_doc, 1)->Size(), 3);
    // Page 2 starts without an Annots entry and must not even gain an empty array.
    EXPECT_EQ(Annots(*pdf.m_doc, 2), nullptr);
  }
}

TEST(MergeXFDF, ForceAcceptsUnnamedAndRepeatedNames) {
  OpenedPdf pdf(ThreePages());
  JSONOptionsBase json("{\"Force\": true}");
  MergeXFDFOptions opts(json);
  EXPECT_TRUE(opts.GetForce());
  // Without Force, the unnamed circle and the second "d" would each make the merge throw.
  pdf.m_doc->MergeXFDF(U(Xfdf("<circle page=\"1\" rect=\"0,0,5,5\"/>"
                              "<square name=\"d\" page=\"1\" rect=\"0,0,5,5\"/>"
                              "<square name=\"d\" page=\"1\" rect=\"0,0,9,9\" color=\"#FF0000\"/>")),
                       &opts);
  SDF::Obj* annots = Annots(*pdf.m_doc, 2);
  // Three elements give two annotations: the later "d" replaces the earlier one, so its rectangle
  // ending at 9 9 is the one that remains.
  ASSERT_EQ(annots->Size(), 2);
  EXPECT_EQ(Numbers(annots->GetAt(1)->FindObj("Rect")), "0 0 9 9");

  // The option must be a real boolean. A number is refused when the options are constructed,
  // before any merge runs.
  JSONOptionsBase wrong("{\"Force\": 1}");
  EXPECT_THROW(MergeXFDFOptions bad(wrong), Common::Exception);
}

TEST(MergeXFDF, PagesOutOfRangeAndMissingPages) {
  OpenedPdf pdf(ThreePages());
  // Valid page numbers here are 0 to 2. The value 5 fits an integer but names no page, while 1e300
  // does not fit at all, and the two are treated differently.
  pdf.m_doc->MergeXFDF(U(Xfdf("<circle name=\"far\" page=\"5\"/><circle name=\"huge\" page=\"1e300\"/>"
                              "<circle name=\"none\"/>")));
  // Page 5 does not exist: dropped. A page that does not fit counts as
  // missing, like no page: appended to the last page.
  SDF::Obj* last = Annots(*pdf.m_doc, 3);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->Size(), 2);
  EXPECT_EQ(NameAt(*pdf.m_doc, 3, 0), "huge");
  EXPECT_EQ(NameAt(*pdf.m_doc, 3, 1), "none");
}

TEST(MergeXFDF, DeleteTakesThePopupAlong) {
  OpenedPdf pdf(ThreePages());
  // An id that matches no annotation is passed over without an error.
  pdf.m_doc->MergeXFDF(U("<xfdf><delete><id>sq1</id><id>nothing</id></delete></xfdf>"));
  SDF::Obj* annots = Annots(*pdf.m_doc, 1);
  // One entry is left of three: the square goes, and so does its popup, which has no name and is
  // not listed in the delete section.
  ASSERT_EQ(annots->Size(), 1);
  EXPECT_EQ(NameAt(*pdf.m_doc, 1, 0), "t1");
}

// The reply r1 comes before its target t1 in the XFDF and sits on another page, so links can be
// resolved only after the annotations have been added.
TEST(MergeXFDF, PopupsRepliesAndLinkDestinations) {
  OpenedPdf pdf(ThreePages());
  pdf.m_doc->MergeXFDF(U(Xfdf(
      "<text name=\"r1\" page=\"0\" inreplyto=\"t1\" rect=\"0,0,1,1\"/>"
      "<text name=\"t1\" page=\"2\" rect=\"5,5,6,6\"><popup rect=\"1,1,2,2\" open=\"yes\"/></text>"
      "<text name=\"r2\" page=\"1\" inreplyto=\"t1\" rect=\"0,0,1,1\"/>"
      "<text name=\"r3\" page=\"1\" inreplyto=\"nobody\" rect=\"0,0,1,1\"/>"
      "<link name=\"l1\" page=\"1\" rect=\"0,0,10,10\"><OnActivation><Action><GoTo><Dest>"
      "<XYZ Page=\"2\" Left=\"72\" Top=\"720\" Zoom=\"0\"/></Dest></GoTo></Action></OnActivation></link>")));
  PDFDoc& doc = *pdf.m_doc;
  SDF::Obj* page3 = Annots(doc, 3);
  // The new t1 does not replace the one on page 1, because it is aimed at page 3. Its popup
  // becomes an entry of its own, placed just before it.
  ASSERT_EQ(page3->Size(), 2);
  SDF::Obj* popup = page3->GetAt(0);
  SDF::Obj* t1 = page3->GetAt(1);
  EXPECT_STREQ(popup->FindObj("Subtype")->GetName(), "Popup");
  EXPECT_STREQ(popup->FindObj("Type")->GetName(), "Annot");
  EXPECT_TRUE(popup->FindObj("Parent")->IsEqual(t1));
  EXPECT_TRUE(t1->FindObj("Popup")->IsEqual(popup));
  // Replies point at the annotation the merge added, even on page 1 where
  // another "t1" exists.
  SDF::Obj* r1 = Annots(doc, 1)->GetAt(3);
  EXPECT_EQ(Text(r1->FindObj("NM")), "r1");
  EXPECT_TRUE(r1->FindObj("IRT")->IsDict());
  EXPECT_TRUE(r1->FindObj("IRT")->IsEqual(t1));
  SDF::Obj* page2 = Annots(doc, 2);
  EXPECT_TRUE(page2->GetAt(0)->FindObj("IRT")->IsEqual(t1));
  // No annotation is called "nobody", so the name stays as a string instead of turning into a
  // reference.
  EXPECT_TRUE(page2->GetAt(1)->FindObj("IRT")->IsString());
  SDF::Obj* d = page2->GetAt(2)->FindObj("A")->FindObj("D");
  ASSERT_TRUE(d);
  // Page numbers in a destination count from 0 too: 2 becomes a reference to the third page.
  EXPECT_TRUE(d->GetAt(0)->IsEqual(doc.GetPage(3).GetSDFObj()));
  // The comparison starts at the first slash, so whatever Numbers prints for the page entry plays
  // no part.
  EXPECT_EQ(Numbers(d).substr(Numbers(d).find('/')), "/XYZ 72 720 0");
}

// A form with text field "name", check box "agree" and list "colours".
PdfBuilder FormDoc() {
  // Setting objects 1 and 4 again replaces the catalog and page 2 of the base document; page 1
  // keeps its annotations.
  PdfBuilder b = ThreePages();
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 21 0 R 22 0 R] >> >>");
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R 22 0 R] >>");
  // This dictionary is field and widget in one, so a second widget for the same field forces it to
  // be split, as WidgetsJoinTheirField checks.
  b.Set(20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /P 4 0 R >>");
  // The box starts in the Off state. Its on state is called Yes, the name a merged value has to
  // use; both states share one empty form.
  b.Set(21, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [0 30 20 50] /P 4 0 R "
            "/AS /Off /AP << /N << /Yes 30 0 R /Off 30 0 R >> >> >>");
  b.Set(22, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (colours) /Rect [0 60 100 100] "
            "/P 4 0 R /Opt [(red) (green) (blue)] >>");
  b.SetStream(30, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  return b;
}

TEST(MergeXFDF, FieldValues) {
  OpenedPdf pdf(FormDoc());
  PDFDoc& doc = *pdf.m_doc;
  // The field "later" does not exist yet and is created by the widget further down, so values must
  // be applied after the widgets although the fields section comes first. The field "missing" has
  // no widget either and is dropped.
  doc.MergeXFDF(U("<?xml version=\"1.0\"?><xfdf><fields>"
                  "<field name=\"name\"><value>Ann</value><value>ignored</value></field>"
                  "<field name=\"agree\"><value>Yes</value></field>"
                  "<field name=\"colours\"><value>red</value><value>blue</value><value>green</value></field>"
                  "<field name=\"later\"><value>from the widget</value></field>"
                  "<field name=\"missing\"><value>x</value></field>"
                  "</fields><annots><widget name=\"w-later\" field=\"later\" page=\"2\">"
                  "<rect x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\"/></widget></annots></xfdf>"),
                nullptr, false);
  SDF::Obj* fields = doc.GetAcroForm()->FindObj("Fields");
  // A text field takes the first value and ignores the rest.
  EXPECT_EQ(Text(fields->GetAt(0)->FindObj("V")), "Ann");
  EXPECT_STREQ(fields->GetAt(1)->FindObj("V")->GetName(), "Yes");
  // The list keeps all three values, so they are stored as an array instead of a single string.
  SDF::Obj* colours = fields->GetAt(2)->FindObj("V");
  ASSERT_TRUE(colours && colours->IsArray());
  EXPECT_EQ(colours->Size(), 3);
  // The three fields of the form plus "later"; a fourth new entry here would mean that "missing"
  // had been created.
  ASSERT_EQ(fields->Size(), 4);
  SDF::Obj* later = fields->GetAt(3);
  EXPECT_EQ(Text(later->FindObj("T")), "later");
  EXPECT_EQ(Text(later->FindObj("V")), "from the widget");
  // The XFDF gives no flags for this widget, so the merge itself supplies the 4.
  EXPECT_EQ(later->FindObj("F")->GetNumber(), 4);
  // A widget's page attribute counts from 1: page 2 is GetPage(2) here, while the same number on
  // an annotation element would mean the third page.
  EXPECT_TRUE(later->FindObj("P")->IsEqual(doc.GetPage(2).GetSDFObj()));

  // The second merge works on the result of the first, where the box is on with the value Yes.
  doc.MergeXFDF(U("<xfdf><fields><field name=\"agree\"><value></value></field></fields></xfdf>"));
  SDF::Obj* agree = doc.GetAcroForm()->FindObj("Fields")->GetAt(1)->FindObj("V");
  // The field's setter decides how an empty value is stored; it is no longer on.
  EXPECT_TRUE(!agree || agree->IsString() || std::string(agree->GetName()) != "Yes");
}

TEST(MergeXFDF, WidgetsJoinTheirField) {
  OpenedPdf pdf(FormDoc());
  PDFDoc& doc = *pdf.m_doc;
  doc.MergeXFDF(U(Xfdf("<widget name=\"w2\" field=\"name\" page=\"3\"><rect x1=\"0\" y1=\"0\" x2=\"50\" y2=\"10\"/></widget>"
                       "<widget name=\"w3\" field=\"group.child\" page=\"3\"/>")));
  SDF::Obj* fields = doc.GetAcroForm()->FindObj("Fields");
  SDF::Obj* name = fields->GetAt(0);
  // The old combined dictionary has been split: the field keeps its name and now has two kids, the
  // former widget and the new one at index 1.
  ASSERT_TRUE(name->FindObj("Kids"));
  EXPECT_EQ(name->FindObj("Kids")->Size(), 2);
  EXPECT_EQ(Text(name->FindObj("T")), "name");
  SDF::Obj* w2 = name->FindObj("Kids")->GetAt(1);
  // The name belongs to the field alone. A T on the kid would make it a child field with a longer
  // name instead of another widget of "name".
  EXPECT_EQ(w2->FindObj("T"), nullptr);
  EXPECT_TRUE(w2->FindObj("Parent")->IsEqual(name));
  UString rest;
  // The part of the name that matches no field comes back in rest, so an empty rest means that
  // both "group" and "child" were found.
  SDF::Obj* child = acroforms::FindFieldName(doc.GetSDFDoc(), U("group.child"), rest);
  ASSERT_TRUE(child);
  EXPECT_TRUE(rest.Empty());
  // With a single widget, field and widget stay together in one dictionary.
  EXPECT_STREQ(child->FindObj("Subtype")->GetName(), "Widget");
}

// With refresh, what arrives without an appearance gets one, and merged
// field values show in their widgets at once.
TEST(MergeXFDF, RefreshDrawsNewAnnotationsAndValues) {
  for (bool refresh : {false, true}) {
    OpenedPdf pdf(FormDoc());
    PDFDoc& doc = *pdf.m_doc;
    doc.MergeXFDF(U("<?xml version=\"1.0\"?><xfdf><fields><field name=\"name\"><value>Ann</value></field>"
                    "</fields><annots><square name=\"sq\" page=\"1\" rect=\"10,10,60,60\" color=\"#FF0000\"/>"
                    "</annots></xfdf>"),
                  nullptr, refresh);
    // Index 3, after the three widgets that page 2 of the form document already holds.
    SDF::Obj* square = Annots(doc, 2)->GetAt(3);
    EXPECT_STREQ(square->FindObj("Subtype")->GetName(), "Square");
    EXPECT_EQ(square->FindObj("AP") != nullptr, refresh);
    SDF::Obj* widget_ap = doc.GetAcroForm()->FindObj("Fields")->GetAt(0)->FindObj("AP");
    EXPECT_EQ(widget_ap != nullptr, refresh);
    // The pointer is tested again because a failed EXPECT does not stop the test, and the next
    // line would follow a null.
    if (refresh && widget_ap) {
      // The value is drawn as a PDF string in the content stream, hence the parentheses in the
      // search text.
      EXPECT_NE(FDF::testkit::StreamBytes(widget_ap->FindObj("N")).find("(Ann)"), std::string::npos);
    }
  }
}

// A new check box keeps the on state the XFDF names: its drawn appearance
// takes that name, and the box is on when its value says so.
TEST(MergeXFDF, NewCheckBoxKeepsItsNamedOnState) {
  struct Case {
    const char* state;
    const char* value;
    const char* want_as;  // null: no /AS expectation beyond "not on"
  } cases[] = {{"Agree", "Agree", "Agree"}, {"Agree", "Off", "Off"}, {"Yes", "Yes", "Yes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state + std::string("/") + c.value);
    OpenedPdf pdf(FormDoc());
    PDFDoc& doc = *pdf.m_doc;
    // The document has no field "consent", so the ffield element supplies its type. The two
    // aappearance elements carry names only, without drawing data, which leaves the drawing to the
    // refresh.
    doc.MergeXFDF(U(std::string("<?xml version=\"1.0\"?><xfdf><fields><field name=\"consent\"><value>") + c.value +
                    "</value></field></fields><annots><ffield name=\"consent\" type=\"Btn\"/>"
                    "<widget name=\"cb\" field=\"consent\" page=\"0\"><rect x1=\"10\" y1=\"10\" x2=\"30\" "
                    "y2=\"30\"/><aappearance name=\"Off\"/><aappearance name=\"" + c.state +
                    "\"/></widget></annots></xfdf>"),
                  nullptr, true);
    UString rest;
    SDF::Obj* box = acroforms::FindFieldName(doc.GetSDFDoc(), U("consent"), rest);
    ASSERT_TRUE(box);
    // A box without an appearance gives null here and fails the assertion below instead of
    // crashing.
    SDF::Obj* normal = box->FindObj("AP") ? box->FindObj("AP")->FindObj("N") : nullptr;
    ASSERT_TRUE(normal && normal->IsDict());
    EXPECT_TRUE(normal->FindObj(c.state) && normal->FindObj(c.state)->IsStream());
    EXPECT_TRUE(normal->FindObj("Off"));
    // An appearance under the usual name Yes, next to the one named Agree, would give the box a
    // second on state.
    if (std::string(c.state) != "Yes") {
      EXPECT_EQ(normal->FindObj("Yes"), nullptr);
    }
    // The on state is handed over in a helper key during the merge, and that key must not end up
    // in the document.
    EXPECT_EQ(box->FindObj("OnState"), nullptr);
    SDF::Obj* as = box->FindObj("AS");
    ASSERT_TRUE(as && as->IsName());
    // AS follows the value: with state Agree, the value Agree selects Agree and the value Off
    // selects Off.
    EXPECT_STREQ(as->GetName(), c.want_as);
  }
}

TEST(MergeXFDF, TextFromMemoryOrPath) {
  OpenedPdf pdf(ThreePages());
  // An empty string is accepted and changes nothing.
  pdf.m_doc->MergeXFDF(UString());  // nothing
  // The line break in front is enough to make this throw: XFDF handed over as text has to begin
  // with its markup.
  EXPECT_THROW(pdf.m_doc->MergeXFDF(U("\n<xfdf/>")), Common::Exception);
  const std::string path = ::testing::TempDir() + "merge_xfdf_test.xfdf";
  {
    // The inner scope closes the file, so its content is written out before the merge opens the
    // path.
    std::ofstream out(path);
    out << Xfdf("<circle name=\"from-file\" page=\"1\"/>");
  }
  pdf.m_doc->MergeXFDF(U(path));
  EXPECT_EQ(NameAt(*pdf.m_doc, 2, 0), "from-file");
  std::remove(path.c_str());
}

TEST(MergeXFDF, SavedResultReadsBack) {
  OpenedPdf pdf(ThreePages());
  pdf.m_doc->MergeXFDF(U(Xfdf(
      "<highlight name=\"h1\" page=\"1\" rect=\"1,2,3,4\" color=\"#FFFF00\" title=\"A\" "
      "coords=\"1,4,3,4,1,2,3,2\"><contents>hi</contents></highlight>")),
                       nullptr, false);
  const char* bytes = nullptr;
  UInt32 size = 0;
  // Unreferenced objects are dropped on saving, so the highlight survives only if the page's
  // Annots really refers to it. Opening the bytes as a second document makes the checks see what
  // was written and not the objects in memory.
  pdf.m_doc->GetSDFDoc()->Save(bytes, size, SDF::SDFDoc::e_remove_unreferenced, nullptr, "%PDF-1.7");
  PDFDoc back(bytes, size);
  SDF::Obj* h = back.GetPage(2).GetSDFObj()->FindObj("Annots")->GetAt(0);
  EXPECT_STREQ(h->FindObj("Subtype")->GetName(), "Highlight");
  EXPECT_EQ(Numbers(h->FindObj("Rect")), "1 2 3 4");
  // #FFFF00 has full red and green and no blue, which gives 1 1 0.
  EXPECT_EQ(Numbers(h->FindObj("C")), "1 1 0");
  EXPECT_EQ(Text(h->FindObj("NM")), "h1");
  EXPECT_EQ(Text(h->FindObj("T")), "A");
  EXPECT_EQ(Text(h->FindObj("Contents")), "hi");
}

// A 2 x 1 PNG picture.
const char kPng[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

TEST(MergeXFDF, ImageDataBecomesTheAppearance) {
  // A quarter turn swaps the sides of the 2 x 1 picture to 1 x 2, and a half turn leaves them
  // alone. Data without a comma, or data that decodes to something other than a picture, gives no
  // appearance.
  struct Case {
    std::string attrs;
    std::string data;
    const char* bbox;  // "" for no appearance
  } cases[] = {
      {"", kPng, "0 0 2 1"},
      {" rotation=\"90\"", kPng, "0 0 1 2"},
      {" rotation=\"180\"", kPng, "0 0 2 1"},
      // 45 degrees: the turned box has no single size; the picture keeps its own.
      {" rotation=\"45\"", kPng, "0 0 2 1"},
      {" opacity=\"0.5\"", kPng, "0 0 2 1"},
      {"", "no comma here", ""},
      {"", "data:image/png;base64,AAAA", ""},
  };
  for (const Case& c : cases) {
    OpenedPdf pdf(ThreePages());
    pdf.m_doc->MergeXFDF(U(Xfdf("<stamp name=\"st\" page=\"1\" rect=\"0,0,20,20\"" + c.attrs +
                                "><imagedata>" + c.data + "</imagedata></stamp>")),
                         nullptr, false);
    // The stamp is added even when its picture cannot be read; it just has no AP.
    SDF::Obj* stamp = Annots(*pdf.m_doc, 2)->GetAt(0);
    // The raw picture text must not be kept in the annotation once it has been used.
    EXPECT_EQ(stamp->FindObj("imagedata"), nullptr);
    SDF::Obj* ap = stamp->FindObj("AP");
    if (!*c.bbox) {
      EXPECT_EQ(ap, nullptr) << c.attrs << c.data;
      continue;
    }
    ASSERT_TRUE(ap) << c.attrs;
    // The marker that tells picture appearances apart during the merge is removed before the merge
    // ends.
    EXPECT_EQ(ap->FindObj("__kyvFromImage"), nullptr);
    SDF::Obj* n = ap->FindObj("N");
    EXPECT_EQ(Numbers(n->FindObj("BBox")), c.bbox) << c.attrs;
    EXPECT_STREQ(n->FindObj("Resources")->FindObj("XObject")->FindObj("Im0")->FindObj("Subtype")->GetName(),
                 "Image");
    EXPECT_EQ(Numbers(stamp->FindObj("Rect")), "0 0 20 20");
    // Opacity takes two parts: a graphics state with the fill alpha in the resources, and an
    // operator in the content that selects it. Without the operator the alpha would have no
    // effect.
    if (c.attrs.find("opacity") != std::string::npos) {
      SDF::Obj* gs = n->FindObj("Resources")->FindObj("ExtGState")->FindObj("GS0");
      EXPECT_EQ(gs->FindObj("ca")->GetNumber(), 0.5);
      EXPECT_NE(FDF::testkit::StreamBytes(n).find("/GS0 gs"), std::string::npos);
    }
  }
}

TEST(MergeXFDF, AppearanceReferencesReuseCloseAnnotations) {
  PdfBuilder b = ThreePages();
  // The donor uses stream 13 twice, as its normal appearance and as the On state of its Down
  // appearance, so both kinds of reference can be checked by one object number.
  b.Set(10, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /NM (sq1) /C [1 0 0] /P 3 0 R "
            "/AP << /N 13 0 R /D << /On 13 0 R >> >> >>");
  b.SetStream(13, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 0 1 rg 0 0 50 50 re f");
  OpenedPdf pdf(b);
  // A reference without states asks for the normal appearance; annotation-state picks another
  // entry of AP, and appearance-state a key inside it. The annotation "near" differs from the
  // donor in its name, which is still close enough.
  pdf.m_doc->MergeXFDF(U(Xfdf(
      "<square name=\"near\" page=\"1\" rect=\"10,10,60,60\" color=\"#FF0000\">"
      "<apref objnum=\"10\" gennum=\"0\"/><apref objnum=\"10\" gennum=\"0\" annotation-state=\"Down\" "
      "appearance-state=\"On\"/></square>"
      "<square name=\"far\" page=\"1\" rect=\"0,0,5,9\" color=\"#00FF00\" title=\"x\" subject=\"y\">"
      "<apref objnum=\"10\" gennum=\"0\"/></square>"
      "<square name=\"wronggen\" page=\"1\" rect=\"10,10,60,60\" color=\"#FF0000\">"
      "<apref objnum=\"10\" gennum=\"3\"/></square>")),
                       nullptr, false);
  SDF::Obj* annots = Annots(*pdf.m_doc, 2);
  ASSERT_EQ(annots->Size(), 3);
  SDF::Obj* near = annots->GetAt(0)->FindObj("AP");
  ASSERT_TRUE(near);
  // The stream is shared and not copied, so the number is that of the donor's own stream.
  EXPECT_EQ(near->FindObj("N")->GetObjNum(), 13u);
  EXPECT_EQ(near->FindObj("D")->FindObj("On")->GetObjNum(), 13u);
  // The list of references is a helper key and is gone after the merge.
  EXPECT_EQ(annots->GetAt(0)->FindObj("Aprefs"), nullptr);
  EXPECT_EQ(annots->GetAt(1)->FindObj("AP"), nullptr);  // three differences
  // This square looks as much like the donor as "near" does, but asks for generation 3 of an
  // object that has generation 0.
  EXPECT_EQ(annots->GetAt(2)->FindObj("AP"), nullptr);
}

// A Kids entry the tree cannot read stands as a placeholder page; an
// annotation aimed at it gets a blank letter-size page in its place.
TEST(MergeXFDF, PlaceholderPagesBecomeBlankPages) {
  // The placeholder comes from a reference to an object that does not exist, from a null, and from
  // a plain number 7 standing before the first reference. The second case gives no page, so its
  // circle goes to the last page.
  struct Case {
    const char* kids;
    const char* annot;
    int page;  // 1-based page that receives the annotation
  } cases[] = {
      {"[3 0 R 99 0 R 5 0 R]", "<circle name=\"c\" page=\"1\" rect=\"1,1,5,5\"/>", 2},
      {"[3 0 R 4 0 R null]", "<circle name=\"c\" rect=\"1,1,5,5\"/>", 3},
      {"[7 3 0 R 4 0 R]", "<circle name=\"c\" page=\"0\" rect=\"1,1,5,5\"/>", 1},
  };
  for (const Case& c : cases) {
    PdfBuilder b = ThreePages();
    b.Set(2, std::string("<< /Type /Pages /Kids ") + c.kids + " /Count 3 >>");
    OpenedPdf pdf(b);
    PDFDoc& doc = *pdf.m_doc;
    // Pages as the page iterators number them.
    auto page_at = [&](int n) { return doc.PageFind(n).Current().GetSDFObj(); };
    // Makes sure that the tree really has a placeholder before the merge; without one the rest of
    // the case would prove nothing.
    ASSERT_TRUE(page_at(c.page)->IsDummyPage()) << c.kids;
    doc.MergeXFDF(U(Xfdf(c.annot)), nullptr, false);
    // The blank page replaces the placeholder. Inserting it next to the placeholder would raise
    // the count to 4 and shift the later pages.
    ASSERT_EQ(doc.GetPageCount(), 3) << c.kids;
    SDF::Obj* page = page_at(c.page);
    EXPECT_FALSE(page->IsDummyPage()) << c.kids;
    EXPECT_EQ(Numbers(page->FindObj("MediaBox")), "0 0 612 792");
    SDF::Obj* annots = page->FindObj("Annots");
    ASSERT_TRUE(annots && annots->Size() == 1) << c.kids;
    EXPECT_EQ(Text(annots->GetAt(0)->FindObj("NM")), "c");
    EXPECT_TRUE(annots->GetAt(0)->FindObj("P")->IsEqual(page));
    // The other pages stay where they were.
    for (int n = 1; n <= 3; ++n) {
      if (n != c.page) {
        EXPECT_FALSE(page_at(n)->IsDummyPage());
        // Of the other pages only object 3 had annotations to begin with, so an Annots entry on a
        // different one would mean that the circle went astray.
        EXPECT_EQ(page_at(n)->FindObj("Annots") != nullptr, page_at(n)->GetObjNum() == 3) << c.kids << n;
      }
    }
  }
}

// Structure tree with element "fig" (object 40) and an earlier parent-tree
// entry under key 0.
PdfBuilder TaggedDoc(const std::string& next_key, const std::string& element_type = "/StructElem") {
  // The next key is pasted into the structure root as raw text, so an empty string leaves the
  // entry out. The element type lets a case make object 40 something other than a structure
  // element.
  PdfBuilder b = ThreePages();
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 41 0 R >>");
  b.Set(40, "<< /Type " + element_type + " /S /Figure /P 41 0 R >>");
  b.Set(41, "<< /Type /StructTreeRoot /K [40 0 R] /IDTree << /Names [(fig) 40 0 R] >> "
            "/ParentTree << /Nums [0 [40 0 R]] >> " + next_key + " >>");
  return b;
}

TEST(MergeXFDF, CustomDataTiesAnnotationsToStructureElements) {
  struct Case {
    std::string next_key;
    std::string element_type;
    std::string custom;
    int key;  // -1: not tied
  } cases[] = {
      {"/ParentTreeNextKey 1", "/StructElem", R"({"StructNodeID":"fig","keep":"x"})", 1},
      // A missing or stale next key does not take key 0, which is in use.
      {"", "/StructElem", R"({"StructNodeID":"fig","keep":"x"})", 1},
      {"/ParentTreeNextKey 0", "/StructElem", R"({"StructNodeID":"fig","keep":"x"})", 1},
      {"/ParentTreeNextKey 7", "/StructElem", R"({"StructNodeID":"fig","keep":"x"})", 7},
      {"/ParentTreeNextKey 1", "/StructElem", R"({"StructNodeID":"nothing","keep":"x"})", -1},
      {"/ParentTreeNextKey 1", "/OBJR", R"({"StructNodeID":"fig","keep":"x"})", -1},
  };
  for (const Case& c : cases) {
    OpenedPdf pdf(TaggedDoc(c.next_key, c.element_type));
    PDFDoc& doc = *pdf.m_doc;
    std::string custom;
    // The JSON sits in an XML attribute delimited by double quotes, so its own quotes have to be
    // written as character references.
    for (char ch : c.custom) custom += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    doc.MergeXFDF(U(Xfdf("<square name=\"s\" page=\"1\" rect=\"1,1,5,5\"><kyv-custom-data data=\"" + custom +
                         "\"/></square>")),
                  nullptr, false);
    SDF::Obj* square = Annots(doc, 2)->GetAt(0);
    // The id is used up; the rest of the custom data stays.
    EXPECT_EQ(Text(square->FindObj("KyvCustomData")), R"({"keep":"x"})") << c.custom;
    SDF::Obj* root = doc.GetSDFDoc()->GetObj(41);
    SDF::Obj* sp = square->FindObj("StructParent");
    // An unknown id, or one whose object is not a structure element, leaves the annotation untied,
    // but the id has been removed from the custom data all the same.
    if (c.key < 0) {
      EXPECT_EQ(sp, nullptr) << c.next_key << c.element_type << c.custom;
      continue;
    }
    ASSERT_TRUE(sp) << c.next_key;
    EXPECT_EQ(sp->GetNumber(), c.key) << c.next_key;
    // The next free key moves past the one just used: after key 7 it is 8, and after a stale 0,
    // where key 1 was taken, it is 2.
    EXPECT_EQ(root->FindObj("ParentTreeNextKey")->GetNumber(), c.key + 1);
    SDF::Obj* value = SDF::NumberTree(root->FindObj("ParentTree")).GetValue(c.key);
    ASSERT_TRUE(value);
    // For an annotation the parent tree holds the structure element itself, not an array as under
    // key 0, which serves the marked content of a page.
    EXPECT_EQ(value->GetObjNum(), 40u);
    // Key 0 keeps its array.
    EXPECT_TRUE(SDF::NumberTree(root->FindObj("ParentTree")).GetValue(0)->IsArray());
  }
}

TEST(MergeXFDF, AppearanceReferenceToAPageDrawsThePage) {
  PdfBuilder b = ThreePages();
  // The crop box is smaller than the media box and does not start at the origin, so the test can
  // tell which of the two the appearance uses.
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /CropBox [10 10 110 60] /Contents 14 0 R >>");
  b.SetStream(14, "", "1 0 0 rg 0 0 300 400 re f");
  OpenedPdf pdf(b);
  pdf.m_doc->MergeXFDF(U(Xfdf("<stamp name=\"p\" page=\"2\" rect=\"0,0,50,25\">"
                              "<apref objnum=\"4\" gennum=\"0\"/></stamp>"
                              "<stamp name=\"q\" page=\"2\" rect=\"0,0,50,25\">"
                              "<apref objnum=\"4\" gennum=\"2\"/></stamp>")),
                       nullptr, false);
  SDF::Obj* annots = Annots(*pdf.m_doc, 3);
  ASSERT_EQ(annots->Size(), 2);
  SDF::Obj* ap = annots->GetAt(0)->FindObj("AP");
  ASSERT_TRUE(ap);
  SDF::Obj* n = ap->FindObj("N");
  ASSERT_TRUE(n && n->IsStream());
  // The box is the crop box as given, 100 x 50 units from 10 10, not the 300 x 400 media box.
  EXPECT_EQ(Numbers(n->FindObj("BBox")), "10 10 110 60");
  EXPECT_NE(FDF::testkit::StreamBytes(n).find("re f"), std::string::npos);
  EXPECT_EQ(annots->GetAt(1)->FindObj("AP"), nullptr);  // wrong generation
}

// A free rotation lays the picture on the unrotated box and turns the
// finished appearance; the annotation's rectangle stays as given.
TEST(MergeXFDF, ImageDataTurnedFreely) {
  // An empty bbox means that the size is worked out below instead of compared as text. The 45
  // degree case must come out unturned.
  struct Case {
    std::string attrs;
    std::string custom;
    const char* bbox;
    bool turned;
  } cases[] = {
      // The box inside a 20 x 20 rectangle turned by 30 degrees, with the
      // picture's 2 : 1 sides.
      {" rotation=\"30\"", "", "", true},
      {" rotation=\"30\"", R"({&quot;kyv-unrotated-rect&quot;:&quot;0,0,40,10&quot;})", "0 0 40 10", true},
      {" rotation=\"45\"", "", "0 0 2 1", false},
  };
  for (const Case& c : cases) {
    OpenedPdf pdf(ThreePages());
    // The custom text already has its quotes written as character references, so it can go
    // straight into the attribute.
    std::string extra = c.custom.empty() ? "" : "<kyv-custom-data data=\"" + c.custom + "\"/>";
    pdf.m_doc->MergeXFDF(U(Xfdf("<stamp name=\"st\" page=\"1\" rect=\"0,0,20,20\"" + c.attrs + ">" + extra +
                                "<imagedata>" + kPng + "</imagedata></stamp>")),
                         nullptr, false);
    SDF::Obj* stamp = Annots(*pdf.m_doc, 2)->GetAt(0);
    SDF::Obj* n = stamp->FindObj("AP")->FindObj("N");
    ASSERT_TRUE(n) << c.attrs;
    EXPECT_EQ(Numbers(stamp->FindObj("Rect")), "0 0 20 20") << c.attrs << c.custom;
    if (*c.bbox) {
      EXPECT_EQ(Numbers(n->FindObj("BBox")), c.bbox) << c.custom;
    }
    SDF::Obj* bbox = n->FindObj("BBox");
    // Entries 2 and 3 are the upper right corner; they equal width and height because the box
    // starts at 0 0.
    const double bw = bbox->GetAt(2)->GetNumber(), bh = bbox->GetAt(3)->GetNumber();
    if (!*c.bbox) {
      const double a = 30 * M_PI / 180;
      // A w x h box turned by a has an outer width of w cos a + h sin a and an outer height of w
      // sin a + h cos a. Solved for w with both at 20 and a at 30 degrees, this gives (17.32 - 10)
      // / (0.75 - 0.25), about 14.64. At 45 degrees the divisor is 0, which is why that case has
      // no such answer.
      EXPECT_NEAR(bw, (std::cos(a) * 20 - std::sin(a) * 20) / (std::cos(a) * std::cos(a) - std::sin(a) * std::sin(a)),
                  1e-6);
      // The height follows from the 2 : 1 sides of the picture, about 7.32 here.
      EXPECT_NEAR(bh, bw / 2, 1e-6);
    }
    SDF::Obj* m = n->FindObj("Matrix");
    // The second matrix entry holds the sine part, 0.5 in size for a 30 degree turn. An unturned
    // appearance has no matrix or a value near 0 there.
    EXPECT_EQ(m != nullptr && std::fabs(m->GetAt(1)->GetNumber()) > 0.1, c.turned) << c.attrs << c.custom;
  }
}

TEST(AppearanceReferences, AnAppearanceFromPictureDataGivesWayOnlyToAnEqualAnnotation) {
  OpenedPdf pdf(ThreePages());
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  SDF::Obj* donor = doc->GetObj(12);  // text "t1"
  // The donor gets its appearance before the loop clones its keys, so the equal copy carries the
  // same AP.
  SDF::Obj* donor_ap = doc->CreateIndirectStream("0 g", 3);
  donor->PutDict("AP")->Put("N", donor_ap);
  for (bool equal : {true, false}) {
    SDF::Obj* incoming = doc->CreateIndirectDict();
    for (const char* key : {"Type", "Subtype", "Rect", "NM", "Contents", "T", "P", "AP"})
      incoming->PutClone(key, donor->FindObj(key));
    // A single difference is enough to keep the picture's appearance, while an annotation without
    // such an appearance may still borrow from a donor that differs slightly.
    if (!equal) incoming->PutText("Contents", U("changed"));
    SDF::Obj* ref = incoming->PutArray("Aprefs")->PushBackDict();
    ref->PutNumber("ObjNum", 12);
    ref->PutNumber("GenNum", 0);
    SDF::Obj* annot = doc->CreateIndirectDict();
    annot->PutName("Subtype", "Text");
    SDF::Obj* own = doc->CreateIndirectStream("", 0);
    SDF::Obj* ap = annot->PutDict("AP");
    ap->Put("N", own);
    // Sets the marker by hand, as if this appearance had been made from picture data.
    ap->PutBool("__kyvFromImage", true);
    ResolveAppearanceReferences(doc, annot, incoming);
    // The marker goes in both outcomes, whether the appearance was replaced or kept.
    EXPECT_EQ(annot->FindObj("AP")->FindObj("__kyvFromImage"), nullptr);
    EXPECT_EQ(annot->FindObj("AP")->FindObj("N")->GetObjNum(),
              equal ? donor_ap->GetObjNum() : own->GetObjNum());
  }
}

TEST(AnnotNames, GeneratedFromObjectNumberAndSeed) {
  PdfBuilder b = ThreePages();
  b.Set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  OpenedPdf pdf(b);
  SDF::Obj* obj5 = pdf.m_doc->GetSDFDoc()->GetObj(5);
  // The name is the same on every run for the same object number, which lets a later merge find an
  // unnamed annotation by it.
  EXPECT_EQ(AnnotNameGenerator::GenerateName(obj5, false, false), "55deab8f03673f40-13b5a26648e7ab1c");
  // Without an object there is no number to build a name from, so this throws instead of returning
  // an empty name.
  EXPECT_THROW(AnnotNameGenerator::GenerateName(nullptr, false, false), Common::Exception);
}

TEST(PageAnnots, InsertAndRemoveWithSharedPopups) {
  OpenedPdf pdf(ThreePages());
  SDF::Obj* page = pdf.m_doc->GetPage(1).GetSDFObj();
  SDF::Obj* annots = page->FindObj("Annots");
  // Another annotation sharing the square's popup keeps the popup in place.
  SDF::Obj* other = pdf.m_doc->GetSDFDoc()->CreateIndirectDict();
  other->PutName("Subtype", "Text");
  other->Put("Popup", pdf.m_doc->GetSDFDoc()->GetObj(11));
  // The position counts from 0, so the new annotation lands between the square and its popup, and
  // its P entry is set along the way.
  InsertPageAnnot(page, 1, other, false);
  ASSERT_EQ(annots->Size(), 4);
  EXPECT_TRUE(annots->GetAt(1)->IsEqual(other));
  EXPECT_TRUE(other->FindObj("P")->IsEqual(page));
  annots->Insert(0, new SDF::Null());  // a null entry is passed over
  RemovePageAnnot(page, pdf.m_doc->GetSDFDoc()->GetObj(10));
  // Five entries less the square. The popup stays because the other annotation still refers to it;
  // unshared, it would have gone too and left three.
  EXPECT_EQ(annots->Size(), 4);
  Int32 index = -1;
  EXPECT_TRUE(FindAnnotByName(page, "t1", index));
  // The list is now the null, the other annotation, the popup and t1. The null entry still counts
  // as a position, so the index can be used on the array directly.
  EXPECT_EQ(index, 3);
}

TEST(ReplyLinks, ResolveAgainstPageAndMergedAnnotations) {
  OpenedPdf pdf(ThreePages());
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  SDF::Obj* reply = doc->CreateIndirectDict();
  reply->PutText("IRT", U("t1"));
  SDF::Obj* page_annots = pdf.m_doc->GetPage(1).GetSDFObj()->FindObj("Annots");
  // No merged annotations are given, so the name is looked up among those of the page, and the
  // string is replaced by a reference to object 12.
  ResolveInReplyTo(reply, nullptr, page_annots);
  EXPECT_EQ(reply->FindObj("IRT")->GetObjNum(), 12u);
  SDF::Obj* other = doc->CreateIndirectDict();
  other->PutText("IRT", U("T1"));
  ResolveInReplyTo(other, nullptr, page_annots);
  // Names are compared with case: "T1" does not match "t1", and the string stays.
  EXPECT_TRUE(other->FindObj("IRT")->IsString());
}

TEST(TriggerActions, LookupByNumber) {
  OpenedPdf pdf(ThreePages());
  SDF::Obj* w = pdf.m_doc->GetSDFDoc()->CreateIndirectDict();
  w->PutDict("A")->PutName("S", "URI");
  SDF::Obj* aa = w->PutDict("AA");
  aa->PutDict("Bl")->PutName("S", "Named");
  aa->PutDict("C")->PutName("S", "JavaScript");
  EXPECT_STREQ(GetTriggerAction(w, 0)->FindObj("S")->GetName(), "URI");
  EXPECT_EQ(GetTriggerAction(w, 5), nullptr);
  EXPECT_STREQ(GetTriggerAction(w, 6)->FindObj("S")->GetName(), "Named");
  // Two numbers lead to the same entry C. The next check rules out that they are equal merely
  // because both are null.
  EXPECT_EQ(GetTriggerAction(w, 16), GetTriggerAction(w, 12));
  EXPECT_NE(GetTriggerAction(w, 16), nullptr);
  // A number that names no trigger gives null, below the range as well as above it, and so does a
  // null annotation.
  EXPECT_EQ(GetTriggerAction(w, 22), nullptr);
  EXPECT_EQ(GetTriggerAction(w, -1), nullptr);
  EXPECT_EQ(GetTriggerAction(nullptr, 0), nullptr);
  // Replaces the dictionary with an array. An entry of the wrong type counts as having no actions,
  // and aa must not be used after this.
  w->PutArray("AA");
  EXPECT_EQ(GetTriggerAction(w, 6), nullptr);
  w->PutName("Subtype", "Widget");
  // A widget without a name of its own is not treated as a field, so the keystroke trigger does
  // not apply to it; once T is set below, it does.
  EXPECT_TRUE(IsTriggerInapplicable(w, "K"));
  EXPECT_FALSE(IsTriggerInapplicable(w, "E"));
  w->PutText("T", U("f"));
  EXPECT_FALSE(IsTriggerInapplicable(w, "K"));
  w->Erase("Subtype");
  // Without the Widget subtype the focus trigger does not apply, even though the name is still
  // there.
  EXPECT_TRUE(IsTriggerInapplicable(w, "Fo"));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
