// Fuzzes the annotation pass: the input is an annotation dictionary's
// entries and, after a zero byte, the content of the form it may name as
// 10 0 R (object 11 is a second form that draws 10). The page is drawn on
// screen and in print mode; broken annotations must be reported and
// skipped, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

using namespace kyv;

namespace {

std::string BuildPdf(const std::string& annot, const std::string& content) {
  std::map<int, std::string> objects;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 4 0 R 5 0 R] >>";
  objects[4] = "<< /Type /Annot " + annot + " >>";
  objects[5] = "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /IC [1 0 0] /AP << /N 11 0 R >> >>";
  objects[10] = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F 11 0 R >> "
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length " +
                std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  objects[11] = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F 10 0 R >> >> "
                "/Length 7 >>\nstream\n/F Do q\nendstream";
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 12\n0000000000 65535 f \n";
  for (int i = 1; i <= 11; ++i) {
    char line[32];
    auto it = offsets.find(i);
    if (it == offsets.end())
      std::snprintf(line, sizeof(line), "0000000000 65535 f \n");
    else
      std::snprintf(line, sizeof(line), "%010zu 00000 n \n", it->second);
    out += line;
  }
  out += "trailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void Quiet(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string annot = input.substr(0, split);
  const std::string content = split == std::string::npos ? std::string() : input.substr(split + 1);
  const std::string pdf = BuildPdf(annot, content);
  try {
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    doc.InitSecurityHandler();
    PDF::PDFDraw draw(18);
    draw.SetErrorReportProc(Quiet, nullptr);
    for (bool print : {false, true}) {
      draw.SetPrintMode(print);
      Int32 w, h, stride;
      double dpi;
      draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDF::PDFDraw::kBGRA);
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
