// Writes a one-page PDF holding one CCITT Group 4 image drawn over the whole
// page: the text-like scan of bench/BilevelPageKit.h tiled to any size, for
// measuring the time and memory of drawing huge bi-level pages beside other
// renderers without keeping such files.
//
//   make_bilevel_page OUT.pdf WIDTH HEIGHT DPI [image|mask]
//
// "image" (the default) is a 1-bit DeviceGray image, "mask" an image mask
// painted black. Black samples are 0 in the decoded data (BlackIs1 false).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BilevelPageKit.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s OUT.pdf WIDTH HEIGHT DPI [image|mask]\n", argv[0]);
    return 2;
  }
  const long width = std::atol(argv[2]), height = std::atol(argv[3]);
  const double dpi = std::atof(argv[4]);
  const bool mask = argc > 5 && std::strcmp(argv[5], "mask") == 0;
  if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000 || !(dpi > 0)) {
    std::fprintf(stderr, "bad size\n");
    return 2;
  }
  const std::string coded = bench::BilevelPageG4(unsigned(width), unsigned(height));

  const double pw = width * 72.0 / dpi, ph = height * 72.0 / dpi;
  char buf[512];
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& text) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::snprintf(buf, sizeof buf,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << /XObject << /Im0 5 0 R >> >> "
                "/Contents 4 0 R >>",
                pw, ph);
  object(buf);
  std::snprintf(buf, sizeof buf, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", pw, ph);
  const std::string content = mask ? std::string("0 g ") + buf : std::string(buf);
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::snprintf(buf, sizeof buf,
                "<< /Type /XObject /Subtype /Image /Width %ld /Height %ld %s /BitsPerComponent 1 "
                "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %ld /Rows %ld >> /Length %zu >>\nstream\n",
                width, height, mask ? "/ImageMask true" : "/ColorSpace /DeviceGray", width, height, coded.size());
  object(std::string(buf) + coded + "\nendstream");
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
