/*
 * Runs IsLikelyPDF over a table of short byte strings, each giving the data, whether the input can
 * seek, and how much of it the first window shows. Detect() builds the matching input and also
 * checks that a seekable one keeps its read position. The table covers a header near the start, a
 * startxref near the end, signatures of other formats that outweigh a startxref, and input that
 * cannot seek, which is accepted even without any sign of a PDF.
 */
#include "PDF/PDFInputDetection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace PDF {
namespace {

// Bytes that cannot seek, and whose second reader cannot either.
class NoSeekInput : public Filters::ExtBufInputFilter {
public:
  // Keeps the pointer and length for CreateInputIterator(); the bytes are not copied here and must
  // outlive this filter and its iterators.
  NoSeekInput(const void* data, UInt32 len) : ExtBufInputFilter(data, len), m_data(data), m_len(len) {}
  bool CanSeek() const override { return false; }
  std::unique_ptr<Filters::Filter> CreateInputIterator() override {
    return std::make_unique<NoSeekInput>(m_data, m_len);
  }

private:
  const void* m_data;
  UInt32 m_len;
};

// The default window value means that the buffer is left as constructed. The window has no effect
// on input that cannot seek.
bool Detect(const std::string& bytes, bool seekable = true, UInt32 window = 0xFFFFFFFFu) {
  if (!seekable) {
    NoSeekInput in(bytes.data(), UInt32(bytes.size()));
    return IsLikelyPDF(in);
  }
  Filters::ExtBufInputFilter in(bytes.data(), UInt32(bytes.size()));
  // A window of 3 shows only "%PD" at first, so the header has to be recognised across the gap.
  if (window != 0xFFFFFFFFu) in.ResetBuffer(bytes.data(), UInt32(bytes.size()), window);
  const UChar* before = in.Begin();
  const bool result = IsLikelyPDF(in);
  // The window is looked at, never moved.
  EXPECT_EQ(in.Begin(), before);
  return result;
}

TEST(PDFInputDetectionTest, Table) {
  // Long enough to push a header away from the start, or a startxref away from the end.
  const std::string pad(2000, 'x');
  const std::string trailer = "trailer\n<<>>\nstartxref\n123\n%%EOF\n";
  const std::string png_sig = std::string("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    const char* what;
    std::string bytes;
    bool seekable;
    UInt32 window;
    bool expected;
  };
  // The JPEG strings are given a length because they contain a zero byte, which would end them
  // early. "Exif" is a separate literal because its E would otherwise be read as part of the hex
  // escape before it.
  const std::vector<Case> cases = {
      {"header after four bytes", "abcd%PDF-1.7\n" + pad, true, 0xFFFFFFFFu, true},
      {"header split by a short window", "%PDF-1.4\n" + pad, true, 3, true},
      {"empty seekable", "", true, 0xFFFFFFFFu, false},
      {"empty unseekable", "", false, 0, true},
      {"zip with startxref", "PK\x03\x04" + pad + trailer, true, 0xFFFFFFFFu, false},
      {"jfif", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + pad + trailer, true,
       0xFFFFFFFFu, false},
      {"exif jpeg falls to the tail", std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif", 10) + pad,
       true, 0xFFFFFFFFu, false},
      {"png signature with startxref", png_sig + pad + trailer, true, 0xFFFFFFFFu, false},
      {"text %PNG with startxref", "%PNG" + pad + trailer, true, 0xFFFFFFFFu, false},
      {"late header, normal trailer", pad + "%PDF-1.7\n" + trailer, true, 0xFFFFFFFFu, true},
      {"startxref too far from the end", pad + trailer + pad, true, 0xFFFFFFFFu, false},
      {"other data unseekable", pad, false, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.bytes, c.seekable, c.window), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
