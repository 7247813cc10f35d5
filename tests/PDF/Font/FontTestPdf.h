#pragma once
// Small PDF files built in memory for the font tests: objects numbered from
// 1 in the order given, a catalog and one page whose resources name every
// font object under /F<number>.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kyv {
namespace testing {

inline std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string StreamObject(const std::string& dict_entries, const std::string& data) {
  return "<<" + dict_entries + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

// objects[i] becomes object i + 4 (1 catalog, 2 pages, 3 the page); fonts lists
// the object numbers the page's Font resources name /F<n>.
inline std::string BuildPdf(const std::vector<std::string>& objects, const std::vector<int>& fonts) {
  std::string font_dict;
  for (int n : fonts) font_dict += "/F" + std::to_string(n) + " " + std::to_string(n) + " 0 R ";
  std::vector<std::string> all = {
      "<</Type /Catalog /Pages 2 0 R>>",
      "<</Type /Pages /Count 1 /Kids [3 0 R]>>",
      "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources <</Font <<" + font_dict + ">>>>>>"};
  all.insert(all.end(), objects.begin(), objects.end());
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < all.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(all.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace testing
}  // namespace kyv
