// Overprint simulation on composite output: a paint that overprints leaves
// the ink channels it does not set, on CMYK pages and on RGB pages (drawn in
// ink and converted once). Small pages made here, 100 pt at 72 dpi.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// Cyan on the left, then magenta over the right part of it; the overlap is
// pixel (45, 50), cyan alone (20, 50), magenta alone (80, 50).
const char* const kCyanThenMagenta = "0 0 0 0 k 1 0 0 0 k 10 30 50 40 re f %s 40 30 50 40 re f";

std::string Page(const std::string& magenta, bool in_group, const std::string& opm) {
  char content[256];
  std::snprintf(content, sizeof content, kCyanThenMagenta, ("/GS gs " + magenta).c_str());
  const std::string resources = "<< /ExtGState << /GS << /op true /OP true /OPM " + opm +
                                " >> >> /ColorSpace << /Mag [/Separation /Magenta /DeviceCMYK 5 0 R] >> "
                                "/XObject << /G 6 0 R >> >>";
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
  if (!in_group) return testing::OnePage(content, resources, {tint, "<< >>"});
  // The same paints inside a transparency group (non-isolated).
  const std::string body = content;
  const std::string group = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                            "/Resources " + resources + " /Length " + std::to_string(body.size()) +
                            " >>\nstream\n" + body + "\nendstream";
  return testing::OnePage("/G Do", resources, {tint, group});
}

testing::RenderedPage Draw(const std::string& pdf, Int32 kind, Int32 overprint) {
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  draw.SetOverprint(overprint);
  return testing::DrawPage(draw, doc.GetPage(1), kind);
}

struct Case {
  const char* magenta;  // how the second paint sets its colour
  const char* opm;
  bool overprints;      // the overlap keeps its cyan
};

TEST(OverprintTest, PaintsLeaveTheChannelsTheyDoNotSet) {
  const Case cases[] = {
      {"0 1 0 0 k", "1", true},        // nonzero mode: the zero cyan leaves the channel
      {"0 1 0 0 k", "0", false},       // mode 0: DeviceCMYK sets every channel
      {"/Mag cs 1 scn", "0", true},    // a process colorant sets only its own channel
      {"/Mag cs 1 scn", "1", true},
      {"1 0 1 rg", "1", false},        // other colour spaces set every channel
  };
  for (bool group : {false, true}) {
    for (const Case& c : cases) {
      const std::string pdf = Page(c.magenta, group, c.opm);
      SCOPED_TRACE(std::string(c.magenta) + " OPM " + c.opm + (group ? " in a group" : ""));
      // CMYK output.
      const testing::RenderedPage on = Draw(pdf, PDFDraw::kCMYK, 1);
      ASSERT_FALSE(on.pixels.empty());
      EXPECT_TRUE(on.Near(20, 50, {255, 0, 0, 0}));
      if (c.magenta[0] != '1') {
        EXPECT_TRUE(on.Near(80, 50, {0, 255, 0, 0}));
        EXPECT_TRUE(on.Near(45, 50, {c.overprints ? 255 : 0, 255, 0, 0}));
      }
      // Overprint off: the later paint knocks out.
      const testing::RenderedPage off = Draw(pdf, PDFDraw::kCMYK, 0);
      if (c.magenta[0] != '1') {
        EXPECT_TRUE(off.Near(45, 50, {0, 255, 0, 0}));
      }
      // RGB output: simulated in ink, then converted; cyan and magenta
      // together come out blue.
      const testing::RenderedPage rgb = Draw(pdf, PDFDraw::kRGB, 1);
      ASSERT_FALSE(rgb.pixels.empty());
      const UChar* both = rgb.At(45, 50);
      const UChar* cyan = rgb.At(20, 50);
      EXPECT_LT(cyan[0], 100);
      EXPECT_GT(cyan[2], 150);
      if (c.overprints) {
        EXPECT_LT(both[0], 100);
        EXPECT_LT(both[1], 100);
        EXPECT_GT(both[2], 100);
      } else {
        EXPECT_GT(both[0], 150);  // magenta: red and blue
        EXPECT_LT(both[1], 100);
      }
      // With the simulation off the RGB page is drawn as ever.
      const testing::RenderedPage plain = Draw(pdf, PDFDraw::kRGB, 0);
      EXPECT_GT(plain.At(45, 50)[0], 150);
    }
  }
}

TEST(OverprintTest, ImageMasksOverprintInTheirColourAndImagesDoNot) {
  // Cyan, then a magenta image mask over its right part, then a gray image
  // over its left part, all with /op true and /OPM 1.
  const std::string content =
      "1 0 0 0 k 10 30 50 40 re f /GS gs 0 1 0 0 k "
      "q 50 0 0 40 40 30 cm BI /W 1 /H 1 /IM true /BPC 1 /F /AHx ID 00> EI Q "
      "q 10 0 0 40 10 30 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 80> EI Q";
  const std::string pdf = testing::OnePage(content, "<< /ExtGState << /GS << /op true /OP true /OPM 1 >> >> >>");
  const testing::RenderedPage r = Draw(pdf, PDFDraw::kCMYK, 1);
  ASSERT_FALSE(r.pixels.empty());
  EXPECT_TRUE(r.Near(45, 50, {255, 255, 0, 0}));
  EXPECT_TRUE(r.Near(80, 50, {0, 255, 0, 0}));
  // A gray image sets every channel.
  EXPECT_EQ(r.At(15, 50)[0], 0);
  EXPECT_GT(r.At(15, 50)[3], 100);
}

TEST(OverprintTest, ShadingsAndDeviceNColoursLeaveTheChannelsTheyDoNotName) {
  // Cyan on the left, then magenta over its right part: from a shading
  // (with sh and as a shading pattern) or a DeviceN fill.
  struct ShadingCase {
    const char* paint;
    const char* space;  // of the shading
    bool overprints;
  };
  const ShadingCase cases[] = {
      {"q 40 30 50 40 re W n /Sh sh Q", "[/Separation /Magenta /DeviceCMYK 5 0 R]", true},
      {"/Pattern cs /P scn 40 30 50 40 re f", "[/Separation /Magenta /DeviceCMYK 5 0 R]", true},
      {"q 40 30 50 40 re W n /Sh sh Q", "[/DeviceN [/Magenta /Yellow] /DeviceCMYK 6 0 R]", true},
      {"q 40 30 50 40 re W n /Sh sh Q", "/DeviceCMYK", false},
      {"/MY cs 1 0 scn 40 30 50 40 re f", "/DeviceCMYK", true},
  };
  for (const ShadingCase& c : cases) {
    SCOPED_TRACE(std::string(c.paint) + " in " + c.space);
    const bool cmyk_space = std::string(c.space) == "/DeviceCMYK";
    const bool two = std::string(c.space).find("DeviceN") != std::string::npos;
    const std::string fn = cmyk_space ? "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0 0] /C1 [0 1 0 0] /N 1 >>"
                           : two      ? "<< /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [1 0] /N 1 >>"
                                      : "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>";
    const std::string content = std::string("1 0 0 0 k 10 30 50 40 re f /GS gs ") + c.paint;
    const std::string resources =
        "<< /ExtGState << /GS << /op true /OP true /OPM 1 >> >> /Shading << /Sh 7 0 R >> "
        "/Pattern << /P << /PatternType 2 /Shading 7 0 R >> >> "
        "/ColorSpace << /MY [/DeviceN [/Magenta /Yellow] /DeviceCMYK 6 0 R] >> >>";
    const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
    const std::string tint2 = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 14 >>\n"
                              "stream\n{0 3 1 roll 0}\nendstream";
    const std::string shading = std::string("<< /ShadingType 2 /ColorSpace ") + c.space +
                                " /Coords [0 0 100 0] /Extend [true true] /Function 8 0 R >>";
    const std::string pdf = testing::OnePage(content, resources, {tint, tint2, shading, fn});
    const testing::RenderedPage on = Draw(pdf, PDFDraw::kCMYK, 1);
    ASSERT_FALSE(on.pixels.empty());
    EXPECT_TRUE(on.Near(20, 50, {255, 0, 0, 0}));
    EXPECT_TRUE(on.Near(80, 50, {0, 255, 0, 0}));
    EXPECT_TRUE(on.Near(45, 50, {c.overprints ? 255 : 0, 255, 0, 0}));
    EXPECT_TRUE(Draw(pdf, PDFDraw::kCMYK, 0).Near(45, 50, {0, 255, 0, 0}));
    // RGB output: simulated in ink, cyan and magenta come out blue.
    const UChar* both = Draw(pdf, PDFDraw::kRGB, 1).At(45, 50);
    if (c.overprints) {
      EXPECT_LT(both[0], 100);
      EXPECT_GT(both[2], 100);
    } else {
      EXPECT_GT(both[0], 150);
    }
  }
}

TEST(OverprintTest, KnockoutGroupsAndSoftMasksDoNotOverprint) {
  // Cyan on the page; magenta that overprints drawn in a group over its
  // right part: a plain group keeps the cyan, a knockout group does not.
  const std::string body = "/GS gs 0 1 0 0 k 40 30 50 40 re f";
  for (bool knockout : {false, true}) {
    SCOPED_TRACE(knockout ? "knockout" : "plain");
    const std::string group = std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                                          "/Transparency /K ") +
                              (knockout ? "true" : "false") +
                              " >> /Resources << /ExtGState << /GS << /op true /OP true /OPM 1 >> >> >> /Length " +
                              std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
    const std::string pdf =
        testing::OnePage("1 0 0 0 k 10 30 50 40 re f /G Do", "<< /XObject << /G 5 0 R >> >>", {group});
    EXPECT_TRUE(Draw(pdf, PDFDraw::kCMYK, 1).Near(45, 50, {knockout ? 0 : 255, 255, 0, 0}));
  }
  // A soft mask whose content overprints, gray over a cyan backdrop: the
  // mask comes out as drawn without overprint.
  std::vector<int> masked[2];
  for (bool op : {false, true}) {
    const std::string mask_body = "/GS gs 0 0 0 0.5 k 0 0 50 100 re f";
    const std::string mask = std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                                         "/Transparency /CS /DeviceCMYK >> /Resources << /ExtGState << /GS << /op ") +
                             (op ? "true" : "false") + " /OP true /OPM 1 >> >> >> /Length " +
                             std::to_string(mask_body.size()) + " >>\nstream\n" + mask_body + "\nendstream";
    const std::string pdf = testing::OnePage(
        "/M gs 1 0 0 0 k 0 0 100 100 re f",
        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R /BC [1 0 0 0] >> >> >> >>", {mask});
    const testing::RenderedPage r = Draw(pdf, PDFDraw::kCMYK, 1);
    ASSERT_FALSE(r.pixels.empty());
    masked[op] = {r.At(25, 50)[0], r.At(25, 50)[3]};
  }
  EXPECT_GT(masked[0][0], 60);
  EXPECT_EQ(masked[0], masked[1]);
}

TEST(OverprintTest, PdfXModeSimulatesOnlyForPdfXDocuments) {
  const std::string pdf = Page("0 1 0 0 k", false, "1");
  EXPECT_TRUE(Draw(pdf, PDFDraw::kCMYK, 2).Near(45, 50, {0, 255, 0, 0}));
  // The same page with a PDF/X Info dictionary.
  std::string pdfx = pdf;
  const std::string trailer = "trailer\n<<";
  const size_t at = pdfx.rfind(trailer);
  ASSERT_NE(at, std::string::npos);
  pdfx.insert(at + trailer.size(), " /Info << /GTS_PDFXVersion (PDF/X-1:2001) >>");
  EXPECT_TRUE(Draw(pdfx, PDFDraw::kCMYK, 2).Near(45, 50, {255, 255, 0, 0}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
