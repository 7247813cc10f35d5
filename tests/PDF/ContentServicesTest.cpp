// Structure queries, stamp images and image-file hints.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDF/ContentServices.h"
#include "PDF/ContentTestKit.h"
#include "PDF/Image/ImageFileHints.h"
#include "PDF/StampImage.h"
#include "PDF/StructQueries.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// Opens a document with one empty page plus the given objects. Numbers 1 to 3 are the catalog,
// page tree and page, and Set overwrites, so tests number their own objects from 4.
struct Objects {
  explicit Objects(const std::vector<std::pair<int, std::string>>& objects) {
    PdfBuilder b;
    b.SetPage("");
    for (const auto& [num, body] : objects) b.Set(num, body);
    pdf = std::make_unique<OpenedPdf>(b);
  }
  SDF::Obj* Get(int num) { return pdf->m_doc->GetSDFDoc()->GetObj(num); }
  std::unique_ptr<OpenedPdf> pdf;
};

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

TEST(StructQueriesTest, StandardTypesContentKidsAndPages) {
  EXPECT_TRUE(IsStandardStructureType("Figure"));
  EXPECT_FALSE(IsStandardStructureType("figure"));
  EXPECT_FALSE(IsStandardStructureType("Artifact"));
  EXPECT_FALSE(IsStandardStructureType(nullptr));

  // Object 4 has a single /K value, which counts as kid 0. In object 5 the marked-content
  // reference and the bare number 7 are content items, the structure element is not, and index 3
  // is past the end.
  Objects o({{4, "<< /K 5 >>"},
             {5, "<< /K [<< /Type /MCR /MCID 1 >> 7 << /S /P >>] /P 6 0 R >>"},
             {6, "<< /P 8 0 R >>"},
             {8, "<< /Pg 3 0 R >>"},
             {9, "<< /P 10 0 R >>"},
             {10, "<< /P 9 0 R >>"}});
  EXPECT_TRUE(IsContentItemKid(o.Get(4), 0));
  EXPECT_FALSE(IsContentItemKid(o.Get(4), 1));
  EXPECT_TRUE(IsContentItemKid(o.Get(5), 0));
  EXPECT_TRUE(IsContentItemKid(o.Get(5), 1));
  EXPECT_FALSE(IsContentItemKid(o.Get(5), 2));
  EXPECT_FALSE(IsContentItemKid(o.Get(5), 3));
  // Neither 5 nor its parent 6 has a /Pg, so the page comes from further up: 5 to 6 to 8, whose
  // /Pg is object 3.
  ASSERT_NE(GetStructPage(o.Get(5)), nullptr);
  EXPECT_EQ(GetStructPage(o.Get(5))->GetObjNum(), 3u);
  // A cycle up P ends with nothing.
  EXPECT_EQ(GetStructPage(o.Get(9)), nullptr);
}

// The images carry no sample data, so the answer has to come from their dictionaries and the
// content stream. At 4000 x 2500 the image has 10,000,000 pixels and is accepted; one more row
// makes 10,004,000 and is refused.
TEST(StampImageTest, OneUprightImageIsTheStamp) {
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 4000 /Height 2500 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                   "");
  const std::string big = Stream("/Type /XObject /Subtype /Image /Width 4000 /Height 2501 "
                                 "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                 "");
  const std::string res = "/Resources << /XObject << /I 4 0 R /B 5 0 R >> >> /BBox [0 0 100 100]";
  Objects o({{4, image},
             {5, big},
             {6, Stream(res, "q 50 0 0 40 10 10 cm /I Do Q")},
             {7, Stream(res, "q 0 50 -50 0 60 10 cm /I Do Q")},
             {8, Stream(res, "q 50 0 0 40 10 10 cm /I Do Q 0 0 1 1 re f")},
             {9, Stream(res, "q 50 0 0 40 10 10 cm /B Do Q")},
             {10, Stream(res, "q 500 0 0 40 10 10 cm /I Do Q")}});
  ASSERT_NE(FindStampImage(o.Get(6), 0), nullptr);
  EXPECT_EQ(FindStampImage(o.Get(6), 0)->GetObjNum(), 4u);
  // Object 7 turns the image by a quarter, so it matches only when the caller asks for 90 degrees.
  EXPECT_NE(FindStampImage(o.Get(7), 90), nullptr);
  EXPECT_EQ(FindStampImage(o.Get(7), 0), nullptr);
  // Refused in turn: a path painted besides the image, the image with the extra row, and an image
  // stretched to x = 510 where the BBox ends at 100.
  EXPECT_EQ(FindStampImage(o.Get(8), 0), nullptr);
  EXPECT_EQ(FindStampImage(o.Get(9), 0), nullptr);
  EXPECT_EQ(FindStampImage(o.Get(10), 0), nullptr);
}

TEST(ImageFileHintsTest, PageNumberAndXpsFlag) {
  ImageFileHints none = ReadImageFileHints(nullptr);
  EXPECT_FALSE(none.xps_spec);
  EXPECT_EQ(none.page_number, -1);
  Objects o({{4, "<< /PageNumber 2.9 /XPS_SPEC true >>"},
             {5, "<< /PageNumber (2) >>"},
             {6, "<< /PageNumber 99999999999.5 >>"}});
  // A fraction is cut off, not rounded, so 2.9 gives 2. A string counts as no page number and
  // gives -1, and a value beyond the Int32 range is held at its maximum.
  EXPECT_EQ(ReadImageFileHints(o.Get(4)).page_number, 2);
  EXPECT_TRUE(ReadImageFileHints(o.Get(4)).xps_spec);
  EXPECT_EQ(ReadImageFileHints(o.Get(5)).page_number, -1);
  EXPECT_EQ(ReadImageFileHints(o.Get(6)).page_number, 2147483647);
}

TEST(ContentServicesTest, StructureKidsWidthsFieldsAndRenderingFlag) {
  Objects o({{4, "<< /Type /MCR /MCID 1 >>"},
             {5, "<< /Type /OBJR /Obj 4 0 R >>"},
             {6, "<< /S /P >>"},
             {7, "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] >>"},
             {8, "[]"}});
  EXPECT_EQ(GetStructKidKind(o.Get(4)), 0);
  EXPECT_EQ(GetStructKidKind(o.Get(5)), 2);
  EXPECT_EQ(GetStructKidKind(o.Get(6)), 3);
  // Null gets the same kind as a structure element, so callers cannot tell the two apart by this
  // value.
  EXPECT_EQ(GetStructKidKind(nullptr), 3);
  EXPECT_EQ(GetReferencedObject(o.Get(5))->GetObjNum(), 4u);
  EXPECT_EQ(GetReferencedObject(o.Get(8)), nullptr);

  // Consecutive CIDs share one width array and a gap starts a new one, giving [1 [500 600] 10
  // [700]], four entries. The array is checked with no closing call after the last Append.
  CIDWidthsWriter w(o.Get(8));
  w.Append(1, 500);
  w.Append(2, 600);
  w.Append(10, 700);
  ASSERT_EQ(o.Get(8)->Size(), 4);
  EXPECT_EQ(o.Get(8)->GetAt(0)->GetNumber(), 1);
  EXPECT_EQ(o.Get(8)->GetAt(1)->Size(), 2);
  EXPECT_EQ(o.Get(8)->GetAt(2)->GetNumber(), 10);

  SDF::Obj* ap = CreateEmptyTextFieldAppearance(o.Get(7));
  ASSERT_NE(ap, nullptr);
  // The box is the widget's Rect moved to the origin: 110 - 10 = 100 wide and 30 - 10 = 20 high.
  EXPECT_EQ(ap->FindObj("BBox")->GetAt(2)->GetNumber(), 100);
  EXPECT_EQ(ap->FindObj("BBox")->GetAt(3)->GetNumber(), 20);
  EXPECT_FALSE(DocumentNeedsRendering(*o.pdf->m_doc->GetSDFDoc(), 1));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
