#pragma once
// Small form documents for the field tests: object bodies go into a file
// with a catalog (1) and one page (3); the form is opened through PDFDoc.
#include <memory>
#include <string>

#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace formtest {

// Catalog 1 with /AcroForm 4 0 R when `with_form`, pages 2, page 3.
inline SDF::doctest::PdfBuilder FormFile(const std::string& fields, bool with_form = true) {
  SDF::doctest::PdfBuilder builder = SDF::doctest::PagesFile(1);
  if (with_form) {
    builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    builder.Obj(4, "<< /Fields [" + fields + "] >>");
  }
  return builder;
}

inline std::unique_ptr<PDFDoc> OpenBytes(const std::string& bytes) {
  return std::make_unique<PDFDoc>(bytes.data(), bytes.size());
}

inline SDF::Obj* ObjAt(PDFDoc& doc, UInt32 num) { return doc.GetSDFDoc()->GetObj(num); }

inline UString U(const char* utf8) { return UString(StringRef(utf8)); }
inline std::string Utf8(const UString& text) { return text.ConvertToUtf8(); }

// An on/off appearance pair for a check-box or radio widget: streams 90
// and 91 must exist (OnOffStreams adds them).
inline std::string Appearance(const std::string& on) {
  return "/AP << /N << /" + on + " 90 0 R /Off 91 0 R >> >>";
}
inline SDF::doctest::PdfBuilder& OnOffStreams(SDF::doctest::PdfBuilder& b) {
  b.Obj(90, "<< /Length 0 >>\nstream\n\nendstream");
  b.Obj(91, "<< /Length 0 >>\nstream\n\nendstream");
  return b;
}

}  // namespace formtest
}  // namespace PDF
}  // namespace kyv
