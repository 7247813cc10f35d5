#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/PdfText.h"

// A one-page PDF around a content stream: the standard 14 fonts as F1 to
// F14, a small image Im1, a marked-content property list and three links (a
// web address, a place on the page, a named place), so that any bytes
// exercise text, paths, inline and XObject images, marked content and the
// link markup of the output.
namespace kyv::testing {

inline std::string PageAnalysisFuzzPdf(const uint8_t* data, size_t size) {
  static const char* const kFonts[] = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                                       "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                       "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                                       "Symbol", "ZapfDingbats"};
  std::string fonts;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> "
      "/Names << /Dests << /Names [(here) [3 0 R /FitH 400]] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",  // the page, below
      "",  // the content
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 >>\n"
      "stream\n\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\nendstream",
  };
  for (int i = 0; i < 14; ++i) {
    objects.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + kFonts[i] + " >>");
    fonts += "/F" + std::to_string(i + 1) + " " + std::to_string(6 + i) + " 0 R ";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
               ">> /XObject << /Im1 5 0 R >> /Properties << /P1 << /MCID 0 >> >> >> /Contents 4 0 R /Annots ["
               "<< /Subtype /Link /Rect [0 600 300 800] /A << /S /URI /URI (https://example.com/) >> >> "
               "<< /Subtype /Link /Rect [300 0 612 400] /Dest [3 0 R /XYZ 0 500 0] >> "
               "<< /Subtype /Link /Rect [0 0 612 792] /A << /S /GoTo /D (here) >> >>] >>";
  const std::string content(reinterpret_cast<const char*>(data), size);
  objects[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  return PdfFromObjects(objects);
}

}  // namespace kyv::testing
