#pragma once
// Small PDF files written in the test: numbered objects, streams with their
// data, a correct cross-reference table. The reader tests open them as real
// documents so that resources, references and streams behave as in files.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"

namespace kyv {
namespace PDF {
namespace testing {

class PdfBuilder {
public:
  // Object 1 is the catalog, 2 the page tree, 3 the page.
  PdfBuilder() {
    Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  }
  void Set(int num, const std::string& body) { m_objects[num] = body; }
  void SetStream(int num, const std::string& dict_entries, const std::string& data) {
    m_objects[num] = "<< " + dict_entries + " /Length " + std::to_string(data.size()) +
                     " >>\nstream\n" + data + "\nendstream";
  }
  // The page with the given extra entries (Contents, Resources...).
  void SetPage(const std::string& entries) {
    Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + entries + " >>");
  }
  std::string Build() const {
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> offsets;
    int max = 0;
    for (const auto& [num, body] : m_objects) {
      offsets[num] = out.size();
      out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
      max = num > max ? num : max;
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= max; ++i) {
      char line[32];
      auto it = offsets.find(i);
      if (it == offsets.end()) {
        std::snprintf(line, sizeof(line), "0000000000 65535 f \n");
      } else {
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", it->second);
      }
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(max + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

private:
  std::map<int, std::string> m_objects;
};

// A document opened from the builder's bytes, kept alive with them.
struct OpenedPdf {
  explicit OpenedPdf(const PdfBuilder& builder) : m_bytes(builder.Build()) {
    m_doc = std::make_unique<PDFDoc>(m_bytes.data(), m_bytes.size());
    m_doc->InitSecurityHandler();
  }
  SDF::Obj* Page1() { return m_doc->GetPage(1).GetSDFObj(); }
  std::string m_bytes;
  std::unique_ptr<PDFDoc> m_doc;
};

}  // namespace testing
}  // namespace PDF
}  // namespace kyv
