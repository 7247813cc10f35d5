#pragma once
// Documents made from PDF object text, for the colour-space and function
// tests and the fuzz target: object i + 1 is the i-th text, with its stream
// data when it has some.
#include <cstdio>
#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace testing {

struct ObjText {
  ObjText(const char* t) : text(t) {}
  ObjText(std::string t) : text(std::move(t)) {}
  ObjText(std::string t, std::string data, bool stream) : text(std::move(t)), stream(std::move(data)), is_stream(stream) {}

  std::string text;
  // Stream data; the text must then be a dictionary, which gets /Length.
  std::string stream;
  bool is_stream = false;
};

inline ObjText Stream(std::string dict, std::string data) { return {std::move(dict), std::move(data), true}; }

// The fuzz targets' input form: up to four objects separated by lines "%%";
// an object whose text holds a line "stream" is a stream dictionary followed
// by its data.
inline std::vector<ObjText> SplitObjectText(const std::string& input) {
  std::vector<ObjText> objects;
  size_t start = 0;
  while (objects.size() < 4) {
    size_t end = input.find("\n%%\n", start);
    std::string part = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t mark = part.find("\nstream\n");
    if (mark != std::string::npos) {
      objects.push_back(Stream(part.substr(0, mark), part.substr(mark + 8)));
    } else {
      objects.push_back(ObjText(part));
    }
    if (end == std::string::npos) break;
    start = end + 4;
  }
  return objects;
}

inline std::string MakePdf(const std::vector<ObjText>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n";
    const ObjText& o = objects[i];
    if (o.is_stream) {
      std::string dict = o.text;
      const size_t end = dict.rfind(">>");
      dict = dict.substr(0, end) + " /Length " + std::to_string(o.stream.size()) + " >>";
      pdf += dict + "\nstream\n" + o.stream + "\nendstream";
    } else {
      pdf += o.text;
    }
    pdf += "\nendobj\n";
  }
  const size_t n = objects.size();
  offsets.push_back(pdf.size());
  pdf += std::to_string(n + 1) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(n + 2) + " 0 R >>\nendobj\n";
  offsets.push_back(pdf.size());
  pdf += std::to_string(n + 2) + " 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(n + 3) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(n + 3) + " /Root " + std::to_string(n + 1) + " 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class ObjectTextDoc {
public:
  // With a conformance level, the document is read as checked for it.
  explicit ObjectTextDoc(const std::vector<ObjText>& objects, Int32 conformance_level = 0) {
    const std::string pdf = MakePdf(objects);
    m_doc = new SDF::SDFDoc(pdf.data(), static_cast<UInt32>(pdf.size()), false, conformance_level);
  }
  // Object `num` (1-based), resolved.
  SDF::Obj* Get(UInt32 num) { return m_doc->GetObj(num)->GetDirect(true); }
  // The reference itself.
  SDF::Obj* Ref(UInt32 num) { return m_doc->GetObj(num); }
  SDF::SDFDoc* Doc() { return m_doc.Get(); }

private:
  RefPtr<SDF::SDFDoc> m_doc;
};

}  // namespace testing
}  // namespace kyv
