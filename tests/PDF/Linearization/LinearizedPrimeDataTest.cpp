// Linearised saves of documents of this layer: the viewer's prime data read
// back from the file, and broken Kids entries mended by the repairing walk.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "../PageEditTestSupport.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

constexpr UInt32 kLinear = SDF::SDFDoc::e_linearize;
// Adding e_classic_xref to the linearize flag gives the second save mode. The parameterized test
// below runs once with each value, while the Kids test uses this one alone.
constexpr UInt32 kLinearClassic = SDF::SDFDoc::e_linearize | SDF::SDFDoc::e_classic_xref;

// Gives the first run of digits after the key, so "/Count 3" yields 3, or -1 when nothing matches.
// The key goes into the regular expression unescaped, so punctuation in it would act as pattern
// syntax.
long long NumberAfter(const std::string& text, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(key + " *([0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

std::string Decoded(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  Filters::FilterReader reader(*data);
  std::vector<UInt8> bytes;
  reader.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Pages 1 and 2 of one size, page 3 landscape; page 2 has a thumbnail.
std::string ThreePages() {
  // References count by position in this list, from 1: the thumbnail is the seventh string, hence
  // 7 0 R. Inserting an object in the middle means renumbering the references after it.
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Thumb 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Contents 6 0 R >>",
      "<< /Length 10 >>\nstream\n0 0 m 1 1 l\nendstream",
      "<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\n"
      "stream\nTHMB\nendstream",
  });
}

class LinearizedPrimeDataTest : public ::testing::TestWithParam<UInt32> {};

TEST_P(LinearizedPrimeDataTest, PrimeDataIsWrittenWhereTheLinearizationDictionarySays) {
  const std::string input = ThreePages();
  PDFDoc doc(input.data(), input.size());
  const std::string out = editsupport::Save(doc, GetParam());
  // A linearization dictionary has to lie within the first 1024 bytes, so a key found later in the
  // file does not count.
  const std::string head = out.substr(0, 1024);
  const long long start = NumberAfter(head, "/__kyvPrStart");
  const long long size = NumberAfter(head, "/__kyvPrSize");
  ASSERT_GT(start, 0);
  ASSERT_GT(size, 0);
  EXPECT_EQ(NumberAfter(head, "/__kyvPrTotalBytes"), static_cast<long long>(out.size()));
  // Checked before slicing, because substr would throw for a start past the end and silently
  // shorten a range that runs over it.
  ASSERT_LE(static_cast<size_t>(start + size), out.size());
  const std::string data = out.substr(static_cast<size_t>(start), static_cast<size_t>(size));

  // The same bytes are the catalog's prime stream.
  PDFDoc reread(out.data(), out.size());
  SDF::Obj* prime = reread.GetRoot()->FindObj("__kyvPrime");
  ASSERT_TRUE(prime && prime->IsStream());
  EXPECT_EQ(Decoded(prime), data);

  // Two runs of page geometry, then the thumbnail of page 2.
  std::smatch m;
  // Neighbouring pages of equal size share one entry: i is the first page and n the count, so
  // pages 1 and 2 give i 1, n 2, and the 792-wide page 3 starts a new run. Spaces may pad the end.
  ASSERT_TRUE(std::regex_search(data, m,
                                std::regex(R"(^\{"pages":\[\{"i":1,"n":2,"w":612[^}]*\},)"
                                           R"(\{"i":3,"n":1,"w":792[^}]*\}\],"thumbs":\{"2":)"
                                           R"(\{"start":([0-9]+),"size":([0-9]+),"page_objnum":([0-9]+)\}\}\} *$)")))
      << data;
  const size_t thumb_start = std::stoul(m[1]);
  const size_t thumb_size = std::stoul(m[2]);
  ASSERT_EQ(thumb_size, 4u);
  // The recorded start is an offset into the whole file, not into the prime data, so the slice is
  // taken from out.
  EXPECT_EQ(out.substr(thumb_start, thumb_size), "THMB");
  EXPECT_EQ(std::stoul(m[3]), reread.GetPage(2).GetSDFObj()->GetObjNum());
  SDF::Obj* thumb = reread.GetPage(2).GetSDFObj()->FindObj("Thumb");
  ASSERT_TRUE(thumb && thumb->FindObj("__kyvPrimePg"));
  EXPECT_EQ(thumb->FindObj("__kyvPrimePg")->GetNumber(), 2);

  if (editsupport::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(editsupport::RunQpdf(out, "--check-linearization", &report), 0) << report;
  }
  // Saved again, the prime stream is rebuilt rather than added twice.
  const std::string again = editsupport::Save(reread, GetParam());
  // First and last hit coincide only if the key is not repeated. The trailing space in the search
  // keeps __kyvPrimePg from matching.
  EXPECT_EQ(again.find("__kyvPrime "), again.rfind("__kyvPrime "));
}

INSTANTIATE_TEST_SUITE_P(XRefForms, LinearizedPrimeDataTest, ::testing::Values(kLinear, kLinearClassic));

TEST(LinearizedSaveKidsTest, BrokenKidsBecomeLetterPagesThroughTheRepairingWalk) {
  // Kids names a free object (9) and a null; the page has no MediaBox.
  const std::string input = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R null] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  PDFDoc doc(input.data(), input.size());
  const std::string out = editsupport::Save(doc, kLinearClassic);
  PDFDoc reread(out.data(), out.size());
  // Both broken entries still count as pages, so page numbers stay in step with the original Kids
  // array.
  ASSERT_EQ(reread.GetPageCount(), 3);
  for (Int32 n = 1; n <= 3; ++n) {
    const Rect box = reread.GetPage(n).GetMediaBox();
    EXPECT_EQ(box.x2, 612) << n;
    EXPECT_EQ(box.y2, 792) << n;
  }
  if (editsupport::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(editsupport::RunQpdf(out, "--check-linearization", &report), 0) << report;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
