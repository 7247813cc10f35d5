/*
 * Checks that an image found in page content and the same image opened as an XObject give equal
 * answers through ImageBase. The fixture builds a one-page document whose content holds an inline
 * image, an XObject invocation and a stroked path. The test walks that page with an ElementReader,
 * wraps the image elements, gathers their answers through Ask and compares them with the known
 * pixels.
 */
#include "PDF/Image/ImageBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ContentTestKit.h"
#include "PDF/ElementReader.h"
#include "PDF/Image/Image.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// f keeps ownership while r only borrows the pointer, so f has to outlive r; being a parameter, it
// does.
std::vector<UInt8> ReadAll(std::unique_ptr<Filters::Filter> f) {
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return bytes;
}

// The questions every image consumer asks, through the common interface.
struct Answers {
  Int32 width, height, bpc, comps;
  UInt64 size;
  bool mask;
  std::vector<UInt8> data;
};
Answers Ask(const ImageBase& image) {
  return {image.GetImageWidth(),  image.GetImageHeight(), image.GetBitsPerComponent(),
          image.GetComponentNum(), image.GetImageDataSize(), image.IsImageMask(),
          ReadAll(image.GetImageData())};
}

// Page content with an inline RGB image and an XObject invocation of the
// same two pixels (object 6, with a soft mask 7).
struct Fixture {
  Fixture() {
    PdfBuilder b;
    b.SetStream(5, "", "q BI /W 2 /H 1 /BPC 8 /CS /RGB /I true ID \x01\x02\x03\x04\x05\x06 EI Q /Im0 Do 0 0 m 1 1 l S");
    b.SetStream(6, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceRGB /SMask 7 0 R",
                std::string("\x01\x02\x03\x04\x05\x06", 6));
    // The explicit length 2 keeps the second sample, a zero byte that would otherwise end the C
    // string.
    b.SetStream(7, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceGray",
                std::string("\xff\x00", 2));
    b.SetPage("/Contents 5 0 R /Resources << /XObject << /Im0 6 0 R >> >>");
    pdf = std::make_unique<OpenedPdf>(b);
  }
  std::unique_ptr<OpenedPdf> pdf;
};

TEST(ImageBaseTest, ImageElementsAndImageXObjectsAnswerAlike) {
  Fixture f;
  ElementReader reader;
  reader.Begin(f.pdf->m_doc->GetPage(1).GetSDFObj());
  std::vector<UInt8> pixels = {1, 2, 3, 4, 5, 6};
  // Counts the image branches taken. Without the final check, a reader that returned no images
  // would pass with nothing compared.
  Int32 seen = 0;
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_inline_image) {
      ElementImage image(*e);
      Answers a = Ask(image);
      EXPECT_EQ(a.width, 2);
      EXPECT_EQ(a.height, 1);
      EXPECT_EQ(a.bpc, 8);
      EXPECT_EQ(a.comps, 3);
      EXPECT_EQ(a.size, 6u);
      EXPECT_FALSE(a.mask);
      EXPECT_EQ(a.data, pixels);
      EXPECT_TRUE(image.IsImageInterpolate());
      EXPECT_EQ(image.GetImageColorSpace().GetType(), ColorSpace::kDeviceRGB);
      EXPECT_EQ(image.GetSDFObj(), nullptr);
      EXPECT_EQ(image.GetSoftMask(), nullptr);
      ++seen;
    } else if (e->GetType() == Element::e_image) {
      ElementImage image(*e);
      Image xobject(e->GetXObject());
      const ImageBase& direct = xobject;
      Answers a = Ask(image), b = Ask(direct);
      EXPECT_EQ(a.data, pixels);
      EXPECT_EQ(b.data, pixels);
      EXPECT_EQ(a.size, b.size);
      EXPECT_EQ(a.comps, 3);
      EXPECT_EQ(image.GetSDFObj(), direct.GetSDFObj());
      // Stops on a null mask, because two nulls would compare equal on the next line.
      ASSERT_NE(image.GetSoftMask(), nullptr);
      EXPECT_EQ(image.GetSoftMask(), direct.GetSoftMask());
      EXPECT_EQ(image.GetImageColorSpace().GetType(), ColorSpace::kDeviceRGB);
      ++seen;
    } else if (e->GetType() == Element::e_path) {
      // The braces matter: ElementImage(*e) as a statement would declare a pointer named e instead
      // of building a temporary.
      EXPECT_THROW(ElementImage{*e}, Common::Exception);
    }
  }
  reader.End();
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
