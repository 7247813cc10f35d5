// Pages read by the content reader and written back element by element
// render as the originals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/ElementBuilder.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::OnePage;
using kyv::testing::RenderedPage;
using kyv::testing::RenderFirstPage;

// Body of an indirect stream object. /Length counts only the bytes of `data`; the line break
// before "endstream" is not part of it.
std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Page 1 rewritten in place of its content; the saved file.
std::string RewriteFirstPage(const std::string& pdf, std::string* written = nullptr) {
  // Opens its own document from the bytes, so the caller's `pdf` stays as it was and can be
  // rendered for comparison.
  PDFDoc doc(pdf.data(), pdf.size());
  doc.InitSecurityHandler();
  Page page = doc.GetPage(1);
  ElementReader reader;
  reader.Begin(page.GetSDFObj());
  ElementWriter writer;
  // Reader and writer are open on the same page together: each element goes to the writer before
  // Next is called again, and the page's old content is read to its end before writer.End.
  writer.Begin(page, ElementWriterImpl::e_replacement, false, false);
  while (Element* e = reader.Next()) writer.WriteElement(*e);
  reader.End();
  if (written) *written = writer.GetImpl().GetWrittenText();
  writer.End();
  const char* out = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
  // Copied into a string because `doc`, which did the saving, is destroyed when this function
  // returns.
  return std::string(out, size);
}

// The number of pixels whose channels differ by more than `tolerance`.
int DifferingPixels(const RenderedPage& a, const RenderedPage& b, int tolerance) {
  // Bitmaps of different size cannot be compared pixel by pixel; -1 never equals the 0 the tests
  // expect, so a changed page size fails too.
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < a.bpp; ++c) {
        // With a tolerance of 8, a channel that is off by 8 passes and one that is off by 9
        // counts. The break then leaves the channel loop, so a pixel counts once even when several
        // channels differ.
        if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// One page to round-trip: `content` is its content stream, `resources` its resource dictionary,
// and `name` labels failures. Resources refer to `extra` by number, so its order matters: the
// first entry has to be what "5 0 R" means.
struct Case {
  const char* name;
  std::string content;
  std::string resources;
  std::vector<std::string> extra;  // objects 5, 6, ...
};

std::vector<Case> Cases() {
  // Two by two RGB pixels of 8 bits take 2 * 2 * 3 = 12 bytes. The length is given explicitly
  // because the data holds zero bytes, and a string made from the bare literal would end at the
  // first of them.
  const std::string image_data("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
  // Runs from red at x = 0 to blue at x = 100; with /N 1 the blend is linear, so x = 50 gives 0.5
  // 0 0.5. The shading and pattern cases share it.
  const std::string axial =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  // The transform cases depend on where each "cm" takes effect. Between marks, the two moves add
  // up to (10, 50), while the green square after Q stays at (60, 0). In the soft mask case the
  // mask is fixed at "gs", under the first "cm" only, so its white square covers 10 to 40; the
  // later scaling stretches the red square to 10 to 90, of which just the masked part shows.
  // Written with the scaling ahead of "gs", the mask would reach 70 and the render would differ.
  return {
      {"text", "BT /F1 24 Tf 10 40 Td (Hello) Tj 0 -30 Td [(W) 200 (orld)] TJ ET",
       "<< /Font << /F1 5 0 R >> >>",
       {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
      {"paths and clips",
       "q 10 10 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q 0 0 1 RG 4 w [6 2] 0 d 20 80 m 80 80 l S "
       "0 1 0 rg 70 10 m 95 10 l 95 40 l h 80 20 m 85 20 l 85 30 l h f*",
       "<< >>", {}},
      {"image", "q 50 0 0 50 10 10 cm /Im0 Do Q", "<< /XObject << /Im0 5 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8",
               image_data)}},
      {"inline image", "q 40 0 0 40 50 50 cm BI /W 2 /H 2 /BPC 8 /CS /RGB ID\n" + image_data +
                           "\nEI Q q 30 0 0 30 5 5 cm 1 0 0 rg BI /W 8 /H 2 /BPC 1 /IM true "
                           "ID\n\xf0\x0f\nEI Q",
       "<< >>", {}},
      {"shading", "q 10 10 80 80 re W n /Sh0 sh Q", "<< /Shading << /Sh0 " + axial + " >> >>", {}},
      {"form", "q 1 0 0 1 20 20 cm /Fm0 Do Q /Fm0 Do",
       "<< /XObject << /Fm0 5 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 1 0 rg 0 0 30 30 re f")}},
      {"pattern", "/Pattern cs /P0 scn 0 0 100 50 re f /P1 scn 0 50 100 50 re f",
       "<< /Pattern << /P0 << /PatternType 2 /Shading " + axial + " >> /P1 5 0 R >> >>",
       {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << >>",
               "1 0 0 rg 0 0 5 5 re f")}},
      {"marked content", "/OC /MC0 BDC 0 0 1 rg 10 10 30 30 re f EMC /Span << /MCID 0 >> BDC "
                         "1 0 0 rg 50 50 30 30 re f EMC",
       "<< /Properties << /MC0 5 0 R >> >>",
       {"<< /Type /OCG /Name (Layer) >>"}},
      // A "cm" just before a mark, or between marks, moves what is drawn
      // after them; one waiting at a restore ends with it.
      {"transform before marked content",
       "1 0 0 1 30 20 cm /Span << /MCID 0 >> BDC 1 0 0 rg 0 0 30 30 re f EMC", "<< >>", {}},
      {"transforms between marks",
       "q 1 0 0 1 10 10 cm /P << /MCID 0 >> BDC EMC 1 0 0 1 0 40 cm /P << /MCID 1 >> BDC EMC "
       "/Artifact BMC 0 0 1 rg 0 0 20 20 re f EMC Q 0 1 0 rg 60 0 20 20 re f",
       "<< >>", {}},
      {"transform waiting at a restore",
       "q /Span BMC EMC 1 0 0 1 50 50 cm /X BMC EMC Q 0 1 0 rg 0 0 20 20 re f", "<< >>", {}},
      {"soft mask and transform",
       "1 0 0 1 10 10 cm /GS0 gs 2 0 0 2 0 0 cm 1 0 0 rg 0 0 40 40 re f",
       "<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
               "/CS /DeviceGray >>",
               "1 g 0 0 30 30 re f")}},
      {"blend modes and opacity",
       "0 0 1 rg 0 0 60 60 re f /GS1 gs 1 0 0 rg 30 30 60 60 re f /GS2 gs 0 1 0 rg 10 50 40 40 re f",
       "<< /ExtGState << /GS1 << /BM /Multiply >> /GS2 << /ca 0.5 /BM /Normal >> >> >>", {}},
  };
}

TEST(ContentRoundTripTest, RewrittenPagesRenderAsTheOriginals) {
  for (const Case& c : Cases()) {
    const std::string pdf = OnePage(c.content, c.resources, c.extra);
    const RenderedPage before = RenderFirstPage(pdf);
    std::string written;
    const std::string again = RewriteFirstPage(pdf, &written);
    const RenderedPage after = RenderFirstPage(again);
    // Two empty renders of equal size would compare as 0 differing pixels, so the comparison below
    // means something only once this holds. Being an ASSERT, it ends the whole test, not just this
    // case.
    ASSERT_FALSE(before.pixels.empty()) << c.name;
    EXPECT_EQ(DifferingPixels(before, after, 8), 0) << c.name << ": written\n" << written;
    // Something was drawn at all, so that an empty page cannot pass.
    bool any = false;
    // Both loops stop at the first pixel that is not white.
    for (int y = 0; y < before.height && !any; ++y) {
      for (int x = 0; x < before.width && !any; ++x) any = before.RGB(x, y) != 0xFFFFFF;
    }
    EXPECT_TRUE(any) << c.name;
  }
}

// Complements the pixel comparison: a form written out as plain paths could look the same, yet its
// element kinds would differ.
TEST(ContentRoundTripTest, RewrittenPagesGiveTheSameElementKinds) {
  for (const Case& c : Cases()) {
    const std::string pdf = OnePage(c.content, c.resources, c.extra);
    auto kinds = [](const std::string& bytes) {
      PDFDoc doc(bytes.data(), bytes.size());
      ElementReader reader;
      reader.Begin(doc.GetPage(1).GetSDFObj());
      std::vector<Int32> out;
      while (Element* e = reader.Next()) {
        // Runs the writer joins count as one.
        if (e->GetType() == Element::e_text && !out.empty() && out.back() == Element::e_text)
          continue;
        // Only neighbouring text runs merge: text, text, path, text is recorded as text, path,
        // text.
        out.push_back(e->GetType());
      }
      return out;
    };
    EXPECT_EQ(kinds(pdf), kinds(RewriteFirstPage(pdf))) << c.name;
  }
}

TEST(ContentRoundTripTest, APageDrawnAsItsOwnFormLooksTheSame) {
  // Content with a graphics state, and an annotation whose appearance is
  // flattened into the form.
  const std::string pdf = OnePage(
      "/GS0 gs 0 0 1 rg 10 10 50 50 re f", "<< /ExtGState << /GS0 5 0 R >> >>",
      {"<< /ca 1.0 >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"),
       "<< /Type /Annot /Subtype /Stamp /Rect [60 60 90 90] /AP << /N 6 0 R >> >>"},
      "", "/Annots [7 0 R]");
  // Rendered from the untouched bytes, before the document opened below is changed.
  const RenderedPage before = RenderFirstPage(pdf);
  PDFDoc doc(pdf.data(), pdf.size());
  Page page = doc.GetPage(1);
  ElementBuilder builder;
  // The form has to be made before the writer replaces the page's content, since that content is
  // what it captures. It comes back by reference, so the builder is kept in scope until the
  // element is written.
  Element& form = builder.CreateFormFromPage(page.GetSDFObj());
  ElementWriter writer;
  writer.Begin(page, ElementWriterImpl::e_replacement, false, false);
  writer.WriteElement(form);
  writer.End();
  // The annotation is in the form now.
  page.GetSDFObj()->Erase("Annots");
  const char* out = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
  const RenderedPage after = RenderFirstPage(std::string(out, size));
  // These two probes look at `before`, to prove that both the page's own square and the annotation
  // were visible; otherwise the comparison could pass with either missing from both renders. Rows
  // count down from the top, so row 25 falls inside the annotation, whose Rect spans y 60 to 90.
  EXPECT_TRUE(before.Near(30, 60, 0x0000FF, 8));
  EXPECT_TRUE(before.Near(75, 25, 0xFF0000, 8));
  EXPECT_EQ(DifferingPixels(before, after, 8), 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
