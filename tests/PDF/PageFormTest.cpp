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
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

const std::string kPrologue = "q 0 G 0 g 1 w 1 i 0 j 0 J 10 M [] 0 d\n";

std::string StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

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

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(PageFormTest, ContentStreamsGoBetweenAResetAndARestore) {
  FormOf f("/Contents [4 0 R 6 0 R 5 0 R]", {Stream("A"), Stream("B"), "(not a stream)"});
  ASSERT_NE(f.form, nullptr);
  EXPECT_EQ(StreamText(f.form), kPrologue + "A B  Q\n");
  EXPECT_STREQ(f.form->FindObj("Subtype")->GetName(), "Form");
  EXPECT_EQ(Numbers(f.form->FindObj("Matrix")), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Numbers(f.form->FindObj("BBox")), (std::vector<double>{0, 0, 200, 200}));
}

TEST(PageFormTest, RotationAndCropBoxGiveTheMatrix) {
  {
    FormOf f("/Rotate 90 /CropBox [0 0 612 792] /MediaBox [0 0 612 792]", {});
    EXPECT_EQ(Numbers(f.form->FindObj("Matrix")), (std::vector<double>{0, -1, 1, 0, 0, 612}));
    EXPECT_EQ(Numbers(f.form->FindObj("BBox")), (std::vector<double>{0, 0, 612, 792}));
  }
  {
    // A crop box outside the media box that has a size decides the matrix.
    FormOf f("/CropBox [300 300 400 400]", {});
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
  EXPECT_EQ(StreamText(f.form), kPrologue + "X Q\n\nq 2 0 0 2 100 100 cm /Fm1 Do Q ");
  SDF::Obj* xobjects = f.form->FindObj("Resources")->FindObj("XObject");
  ASSERT_NE(xobjects->FindObj("Fm1"), nullptr);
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

  FormOf none("/Contents 4 0 R /Resources << >>", {Stream("X")}, 0.5);
  EXPECT_EQ(none.form->FindObj("Resources")->FindObj("ExtGState"), nullptr);
}

TEST(PageFormTest, PagesThatAreNotPagesAreRefused) {
  ElementBuilder builder;
  EXPECT_THROW(builder.CreateFormFromPage(nullptr), Common::Exception);
  PdfBuilder b;
  b.SetPage("/Contents (text)");
  OpenedPdf pdf(b);
  EXPECT_THROW(builder.CreateFormFromPage(pdf.Page1()), Common::Exception);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
