// Whole pages made into form XObjects by the element builder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ContentTestKit.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Image/ImageCreation.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// Builds small PDFs in memory, has ElementBuilder turn a page into a form XObject, and compares
// the form's decoded content, Matrix, BBox and resources with exact values. FormOf opens the
// document and keeps it alive for as long as the form is examined; StreamText and Numbers turn
// parts of the form into values that compare directly. The comparison of content is literal, so a
// changed space or operator fails it. The q that opens this prologue is matched by the Q expected
// after the page's content.
const std::string kPrologue = "q 0 G 0 g 1 w 1 i 0 j 0 J 10 M [] 0 d\n";

std::string StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A null array gives an empty vector, so a missing Matrix or BBox shows up as a failed comparison
// instead of a crash.
std::vector<double> Numbers(SDF::Obj* array) {
  std::vector<double> out;
  for (int i = 0; array && i < array->Size(); ++i) out.push_back(array->GetAt(i)->GetNumber());
  return out;
}

// The form made from page 1 of a document with `page_entries` and objects
// 4, 5, ... as given.
struct FormOf {
  FormOf(const std::string& page_entries, const std::vector<std::string>& objects,
         double opacity = 1.0) {
    PdfBuilder b;
    int num = 4;
    // Bodies are numbered from 4 in list order, which is what the references in the page entries
    // and in the bodies themselves count on.
    for (const std::string& body : objects) b.Set(num++, body);
    b.SetPage(page_entries);
    pdf = std::make_unique<OpenedPdf>(b);
    ElementBuilder builder;
    form = builder.CreateFormFromPage(pdf->Page1(), opacity).GetXObject();
  }
  SDF::Obj* Obj(int num) { return pdf->m_doc->GetSDFDoc()->GetObj(num); }
  std::unique_ptr<OpenedPdf> pdf;
  SDF::Obj* form = nullptr;
};

// Length covers the data alone; the newline before endstream is not counted, so "A" gets Length 1.
std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(PageFormTest, ContentStreamsGoBetweenAResetAndARestore) {
  FormOf f("/Contents [4 0 R 6 0 R 5 0 R]", {Stream("A"), Stream("B"), "(not a stream)"});
  ASSERT_NE(f.form, nullptr);
  // The array names objects 4, 6 and 5. Object 6 is a string and is passed over, leaving A and B
  // in array order. Both are followed by a space, and the closing " Q" brings its own, hence the
  // double space.
  EXPECT_EQ(StreamText(f.form), kPrologue + "A B  Q\n");
  EXPECT_STREQ(f.form->FindObj("Subtype")->GetName(), "Form");
  EXPECT_EQ(Numbers(f.form->FindObj("Matrix")), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Numbers(f.form->FindObj("BBox")), (std::vector<double>{0, 0, 200, 200}));
}

TEST(PageFormTest, RotationAndCropBoxGiveTheMatrix) {
  {
    FormOf f("/Rotate 90 /CropBox [0 0 612 792] /MediaBox [0 0 612 792]", {});
    // The matrix sends (x, y) to (y, 612 - x). Corner (612, 0) lands on (0, 0) and (0, 792) on
    // (792, 612), so the turned page fills 792 by 612 from the origin. BBox stays unturned because
    // it is given in the form's own space.
    EXPECT_EQ(Numbers(f.form->FindObj("Matrix")), (std::vector<double>{0, -1, 1, 0, 0, 612}));
    EXPECT_EQ(Numbers(f.form->FindObj("BBox")), (std::vector<double>{0, 0, 612, 792}));
  }
  {
    // A crop box outside the media box that has a size decides the matrix.
    FormOf f("/CropBox [300 300 400 400]", {});
    // The crop box's lower left corner, (300, 300), has to land on the origin.
    EXPECT_EQ(Numbers(f.form->FindObj("Matrix")), (std::vector<double>{1, 0, 0, 1, -300, -300}));
  }
}

TEST(PageFormTest, AnnotationAppearancesArePlacedOnTop) {
  const std::string ap =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 25] /Length 0 >>\nstream\n\nendstream";
  const std::string flat =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 0] /Length 0 >>\nstream\n\nendstream";
  FormOf f("/Contents 4 0 R /Resources << /XObject << /Fm0 7 0 R >> >> /Annots [5 0 R 6 0 R 9 0 R]",
           {Stream("X"),
            "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N 7 0 R >> >>",
            "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 8 0 R >> >>", ap, flat});
  // The Rect is 100 by 50 and the BBox 50 by 25, so the scale is 2 both ways and the offset is the
  // Rect's corner. The second stamp has an appearance of zero height, which allows no scale, and
  // object 9 was not given; neither draws anything. Fm0 is taken by the page, so the next name is
  // used.
  EXPECT_EQ(StreamText(f.form), kPrologue + "X Q\n\nq 2 0 0 2 100 100 cm /Fm1 Do Q ");
  SDF::Obj* xobjects = f.form->FindObj("Resources")->FindObj("XObject");
  ASSERT_NE(xobjects->FindObj("Fm1"), nullptr);
  // Within one document the appearance is referenced, not copied: it is still object 7.
  EXPECT_EQ(xobjects->FindObj("Fm1")->GetObjNum(), 7u);
  // The page's own resources are not changed.
  EXPECT_EQ(f.pdf->Page1()->FindObj("Resources")->FindObj("XObject")->FindObj("Fm1"), nullptr);
}

TEST(PageFormTest, OpacityChangesOnlyTheFormsCopyOfGS0) {
  FormOf f("/Contents 4 0 R /Resources << /ExtGState << /GS0 5 0 R >> >>",
           {Stream("X"), "<< /ca 1.0 /AIS true >>"}, 0.5);
  SDF::Obj* gs0 = f.form->FindObj("Resources")->FindObj("ExtGState")->FindObj("GS0");
  EXPECT_EQ(gs0->FindObj("ca")->GetNumber(), 0.5);
  EXPECT_FALSE(gs0->FindObj("AIS")->GetBool());
  EXPECT_EQ(f.Obj(5)->FindObj("ca")->GetNumber(), 1.0);
  EXPECT_TRUE(f.Obj(5)->FindObj("AIS")->GetBool());

  // With no ExtGState in the page's resources, the opacity does not cause one to be made.
  FormOf none("/Contents 4 0 R /Resources << >>", {Stream("X")}, 0.5);
  EXPECT_EQ(none.form->FindObj("Resources")->FindObj("ExtGState"), nullptr);
}

TEST(PageFormTest, PagesThatAreNotPagesAreRefused) {
  ElementBuilder builder;
  EXPECT_THROW(builder.CreateFormFromPage(nullptr), Common::Exception);
  PdfBuilder b;
  // A string as the whole of Contents is refused, unlike a string inside a Contents array, which
  // is skipped.
  b.SetPage("/Contents (text)");
  OpenedPdf pdf(b);
  EXPECT_THROW(builder.CreateFormFromPage(pdf.Page1()), Common::Exception);
}

// A page of another document becomes a form of the target: resources and
// appearances are copied once, nothing of the source's page tree comes along,
// and the source is not changed.
TEST(PageFormTest, PageOfAnotherDocument) {
  const std::string ap = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /P 3 0 R "
                         "/Resources << /Font << /F1 6 0 R >> >> /Length 0 >>\nstream\n\nendstream";
  PdfBuilder b;
  b.Set(4, Stream("BT /F1 12 Tf (x) Tj ET"));
  b.Set(5, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 20 20] /P 3 0 R /AP << /N 7 0 R >> >>");
  b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Set(7, ap);
  b.SetPage("/Contents 4 0 R /Resources << /Font << /F1 6 0 R >> >> /Annots [5 0 R]");
  OpenedPdf source(b);
  SDF::SDFDoc* source_doc = source.m_doc->GetSDFDoc();
  // Taken before the form is made; the same size afterwards shows that no object was added to the
  // source.
  const UInt32 source_size = source_doc->XRefSize();

  PDFDoc target;
  SDF::SDFDoc* target_doc = target.GetSDFDoc();
  ElementBuilder builder;
  SDF::Obj* form = builder.CreateForm(source.Page1(), target_doc).GetXObject();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetDoc(), target_doc);
  // The Rect is 20 wide and the BBox 10, which gives the scale of 2. The page has no XObject
  // resources, so numbering starts at Fm0.
  EXPECT_EQ(StreamText(form), kPrologue + "BT /F1 12 Tf (x) Tj ET Q\n\nq 2 0 0 2 0 0 cm /Fm0 Do Q ");
  SDF::Obj* font = form->FindObjWithPath("Resources/Font/F1");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetDoc(), target_doc);
  SDF::Obj* placed = form->FindObjWithPath("Resources/XObject/Fm0");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->GetDoc(), target_doc);
  // The font the page and the appearance share is one object in the target.
  EXPECT_EQ(placed->FindObjWithPath("Resources/Font/F1")->GetObjNum(), font->GetObjNum());
  // The appearance's link back to its page is not followed.
  SDF::Obj* back = placed->FindObj("P");
  EXPECT_TRUE(back == nullptr || back->IsNull());
  EXPECT_EQ(source_doc->XRefSize(), source_size);

  // Colour spaces come along with what they reference.
  b.Set(8, "[/Indexed /DeviceRGB 1 9 0 R]");
  b.Set(9, Stream("\xFF\x00\x00\x00\xFF\x00"));
  OpenedPdf with_cs(b);
  SDF::Obj* image = target_doc->CreateIndirectDict();
  PlaceColorSpace(image, with_cs.m_doc->GetSDFDoc()->GetObj(8));
  SDF::Obj* cs = image->FindObj("ColorSpace");
  ASSERT_TRUE(cs && cs->IsArray());
  EXPECT_EQ(cs->GetDoc(), target_doc);
  // Element 3 is the lookup stream, object 9 in the source. It has to be the target's own object,
  // not a pointer into the other document.
  EXPECT_EQ(cs->GetAt(3)->GetDoc(), target_doc);
  EXPECT_TRUE(cs->GetAt(3)->IsStream());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
