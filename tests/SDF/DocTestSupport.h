#pragma once
// Builds small PDF files in memory for the document tests: objects are
// given as their bodies, the cross-reference table and trailer are written
// with correct offsets.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Common/Types.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace SDF {
namespace doctest {

class PdfBuilder {
public:
  // Sets the body of object `num` (generation 0), e.g. "<< /Type /Catalog >>".
  PdfBuilder& Obj(UInt32 num, const std::string& body) {
    m_objects[num] = body;
    return *this;
  }
  // Extra trailer entries besides /Size and /Root 1 0 R.
  PdfBuilder& Trailer(const std::string& extra) {
    m_trailer_extra = extra;
    return *this;
  }
  PdfBuilder& Size(const std::string& size) {
    m_size = size;
    return *this;
  }

  std::string Build() const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    UInt32 max_num = 0;
    std::map<UInt32, size_t> offsets;
    for (const auto& [num, body] : m_objects) {
      offsets[num] = out.size();
      out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
      if (num > max_num) max_num = num;
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(max_num + 1) + "\n0000000000 65535 f\r\n";
    char line[32];
    for (UInt32 n = 1; n <= max_num; ++n) {
      auto found = offsets.find(n);
      if (found == offsets.end()) {
        out += "0000000000 00001 f\r\n";
      } else {
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", found->second);
        out += line;
      }
    }
    const std::string size = m_size.empty() ? std::to_string(max_num + 1) : m_size;
    out += "trailer\n<< /Size " + size + " /Root 1 0 R " + m_trailer_extra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

private:
  std::map<UInt32, std::string> m_objects;
  std::string m_trailer_extra;
  std::string m_size;
};

// A catalog (1), a Pages node (2) and `count` pages numbered from 3.
inline PdfBuilder PagesFile(int count) {
  PdfBuilder builder;
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < count; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    builder.Obj(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  }
  builder.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  return builder;
}

// An input over bytes that claims it cannot seek.
class NoSeekFilter : public Filters::ExtBufInputFilter {
public:
  using ExtBufInputFilter::ExtBufInputFilter;
  bool CanSeek() const override { return false; }
};

}  // namespace doctest
}  // namespace SDF
}  // namespace kyv
