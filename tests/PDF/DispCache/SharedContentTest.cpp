// Pages that share one content stream but not their resources: each page
// draws its own resources whether the display-list cache is off, records
// the stream, or replays what another page recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PDF/DispCache/DispCache.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PageFixture.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

// One content stream (object 5) drawn by three pages, 100 × 100 points:
// a band filled in the colour space /CS0 (bottom), the form /X0 (middle),
// and an inline image of two pixels in /CS1 (top), whose data takes two
// bytes where /CS1 has one component and six where it has three. Page 1 has resources of
// its own, page 2 inherits them from its parent node, page 3 has its own
// and lists the stream in an array.
std::string SharedContentPdf() {
  const std::string content = std::string(
                                    "q /CS0 cs 0 sc 0 0 100 30 re f Q\n"
                                    "/X0 Do\n"
                                    "q 100 0 0 30 0 70 cm BI /W 2 /H 1 /BPC 8 /CS /CS1 ID ") +
                                std::string(2, '\0') + " \t\t\t EI Q\n";
  const auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const auto form = [&](const char* rgb) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", std::string(rgb) + " rg 0 30 100 40 re f");
  };
  const auto resources = [](const char* cs0, const char* x0, const char* cs1) {
    return std::string("<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <") + cs0 + ">] /CS1 " + cs1 +
           " >> /XObject << /X0 " + x0 + " >> >>";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 7 0 R >>",
      "<< /Type /Page /Parent 6 0 R /Contents 5 0 R >>",
      stream("", content),
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 10 0 R] /Count 2 /Resources 8 0 R >>",
      resources("FF0000", "11 0 R", "[/Indexed /DeviceRGB 0 <0000FF>]"),
      resources("00FF00", "12 0 R", "/DeviceRGB"),
      resources("0000FF", "13 0 R", "/DeviceGray"),
      "<< /Type /Page /Parent 6 0 R /Contents [5 0 R] /Resources 9 0 R >>",
      form("0 1 0"),
      form("0 0 1"),
      form("1 0 0"),
  });
}

// What each page shows, bottom band, middle band, top band.
struct Expected {
  unsigned bottom, middle, top;
};
const Expected kPages[3] = {
    {0xFF0000, 0x00FF00, 0x0000FF},
    {0x00FF00, 0x0000FF, 0x090909},  // the image's second pixel: bytes 09 09 09
    {0x0000FF, 0xFF0000, 0x000000},
};

// The document written to a file, which background jobs can read again.
struct TempPdf {
  explicit TempPdf(const std::string& bytes) {
    char name[] = "/tmp/kyv-sharedcontent-XXXXXX";
    const int fd = ::mkstemp(name);
    path = name;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      ::close(fd);
    }
  }
  ~TempPdf() { ::unlink(path.c_str()); }
  std::string path;
};

enum class Mode { kOff, kOn, kOneCore, kBackground };

TEST(DispCacheSharedContent, EachPageDrawsItsOwnResources) {
  const std::string pdf = SharedContentPdf();
  TempPdf file(pdf);
  const struct {
    Mode mode;
    const char* name;
  } modes[] = {
      {Mode::kOff, "cache off"},
      {Mode::kOn, "recorded on the drawing thread"},
      {Mode::kOneCore, "one core"},
      {Mode::kBackground, "recorded by background jobs"},
  };
  // Each order draws every page four times: content is recorded at its
  // third reading, and the later draws may replay it.
  const std::vector<std::vector<int>> orders = {
      {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}, {3, 2, 1, 2, 3, 1, 3, 1, 2, 1, 2, 3}, {2, 2, 2, 2, 1, 1, 1, 1, 3, 3, 3, 3}};
  for (const auto& m : modes) {
    for (const auto& order : orders) {
      SCOPED_TRACE(m.name);
      std::unique_ptr<PDFDoc> doc = m.mode == Mode::kBackground ? std::make_unique<PDFDoc>(file.path.c_str())
                                                                 : std::make_unique<PDFDoc>(pdf.data(), pdf.size());
      if (m.mode == Mode::kOneCore || m.mode == Mode::kOn) {
        std::shared_ptr<DispCache> cache = DispCache::ForDocument(doc->GetSDFDoc());
        ASSERT_TRUE(cache);
        cache->SetSingleCore(m.mode == Mode::kOneCore);
      }
      PDFDraw draw(72);
      draw.SetViewerCache(m.mode != Mode::kOff);
      std::string seen;
      for (int number : order) {
        seen += std::to_string(number) + " ";
        SCOPED_TRACE("pages drawn: " + seen);
        const auto page = kyv::testing::DrawPage(draw, doc->GetPage(number), PDFDraw::kRGB);
        ASSERT_EQ(page.width, 100);
        ASSERT_EQ(page.height, 100);
        EXPECT_EQ(page.errors, "");
        const Expected& want = kPages[number - 1];
        EXPECT_TRUE(page.Near(50, 85, want.bottom, 2)) << "the colour space of page " << number;
        EXPECT_TRUE(page.Near(50, 50, want.middle, 2)) << "the form of page " << number;
        EXPECT_TRUE(page.Near(75, 15, want.top, 2)) << "the inline image of page " << number;
      }
      if (m.mode != Mode::kOff) {
        std::shared_ptr<DispCache> cache = DispCache::ForDocument(doc->GetSDFDoc());
        EXPECT_GT(cache->GetReplayCount(), 0u) << "the later draws replay";
      }
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
