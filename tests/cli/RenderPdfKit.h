#pragma once
// Small PDF files made in the tests: pages with a box, an optional Rotate
// and a content stream.
#include <string>
#include <vector>

#include "support/PdfText.h"

namespace cli {

struct PdfPage {
  std::string media_box = "0 0 612 792";
  std::string content;
  int rotate = 0;
  std::string extra;  // more page entries, e.g. "/CropBox [0 0 100 100]"
  std::string resources;  // the inside of the Resources dictionary
};

inline std::string MakePdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects(2);
  std::string kids;
  for (const PdfPage& page : pages) {
    objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" +
                      page.content + "\nendstream");
    const size_t content_id = objects.size();
    std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.media_box + "] /Contents " +
                       std::to_string(content_id) + " 0 R /Resources << " + page.resources + " >>";
    if (page.rotate) dict += " /Rotate " + std::to_string(page.rotate);
    if (!page.extra.empty()) dict += " " + page.extra;
    dict += " >>";
    objects.push_back(dict);
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return kyv::testing::PdfFromObjects(objects, "1.4");
}

}  // namespace cli
