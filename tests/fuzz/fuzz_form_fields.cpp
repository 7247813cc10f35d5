// Fuzzes the form layer: a document opened from bytes (with its XFA data
// read), the field walk, every value read as text, one value set in each
// field, and the walk again. Only the library's own exception may come out,
// and no walk may hang on /Kids or /Parent cycles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Field.h"
#include "PDF/Korvane.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

using namespace kyv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

namespace {

std::vector<SDF::Obj*> Walk(PDF::PDFDoc& doc) {
  std::vector<SDF::Obj*> leaves;
  for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
    leaves.push_back(it.GetCurrentNode());
    try {
      PDF::Field field = it.Current();
      const UString name = field.GetName();
      (void)PDF::GetFieldValueText(field);
      (void)field.GetFlag(PDF::Field::e_read_only);
      (void)field.GetJustification();
      (void)doc.GetFieldIterator(name);
    } catch (const Common::Exception&) {
    }
  }
  return leaves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    PDF::PDFDoc doc(data, size);
    if (!doc.InitSecurityHandler()) return 0;
    (void)doc.HasCryptographicSignatures();
    for (SDF::Obj* leaf : Walk(doc)) {
      try {
        PDF::Field field(leaf);
        switch (field.GetType()) {
          case PDF::Field::e_check:
          case PDF::Field::e_radio:
            field.SetValue(true);
            break;
          case PDF::Field::e_choice:
            field.SetValue(std::vector<UString>{UString(StringRef("a")), UString(StringRef("b"))});
            break;
          default:
            field.SetValue(UString(StringRef("fuzz")));
            break;
        }
      } catch (const Common::Exception&) {
      }
    }
    Walk(doc);
  } catch (const Common::Exception&) {
  }
  return 0;
}
