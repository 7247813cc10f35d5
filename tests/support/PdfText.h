#pragma once
// A PDF file written as text from its objects, for tests that make their own
// small documents.
#include <cstdio>
#include <string>
#include <vector>

namespace kyv {
namespace testing {

// `objects[i]` becomes object i + 1, with a cross-reference table and a
// trailer whose Root is object 1; `version` is the header's.
inline std::string PdfFromObjects(const std::vector<std::string>& objects, const std::string& version = "1.7") {
  std::string pdf = "%PDF-" + version + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace testing
}  // namespace kyv
