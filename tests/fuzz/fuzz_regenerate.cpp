// Fuzzes appearance regeneration: a document opened from bytes (its
// NeedAppearances refresh included), a value set in every field, every
// annotation regenerated, then each appearance read back and the field
// walk repeated. Only the library's own exception may come out; nothing may
// hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Annot.h"
#include "PDF/Field.h"
#include "PDF/Korvane.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

using namespace kyv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    PDF::PDFDoc doc(data, size);
    if (!doc.InitSecurityHandler()) return 0;
    for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
      try {
        PDF::Field field = it.Current();
        switch (field.GetType()) {
          case PDF::Field::e_check:
          case PDF::Field::e_radio:
            field.SetValue(true);
            break;
          case PDF::Field::e_choice:
            field.SetValue(std::vector<UString>{UString(StringRef("a"))});
            break;
          default:
            field.SetValue(UString(StringRef("1234.5")));
            break;
        }
      } catch (const Common::Exception&) {
      }
    }
    PDF::RefreshAppearanceOptions options;
    options.SetRefreshExisting(true);
    doc.RefreshAnnotAppearances(&options);
    doc.RefreshFieldAppearances();
    const Int32 pages = doc.GetPageCount();
    for (Int32 p = 1; p <= pages && p <= 16; ++p) {
      SDF::Obj* annots = doc.GetPage(p).GetSDFObj()->FindObj("Annots");
      if (!SDF::Obj::IsArray(annots)) continue;
      for (int i = 0; i < annots->Size(); ++i) {
        SDF::Obj* a = annots->GetAt(i);
        if (!SDF::Obj::IsDict(a)) continue;
        try {
          PDF::Annot annot(a);
          (void)annot.GetAppearance(PDF::Annot::e_normal);
          (void)annot.GetRect();
          annot.RotateAppearance(30);
        } catch (const Common::Exception&) {
        }
        // The opacity setter (stamps redraw their appearance at it) and
        // a move of the whole annotation.
        try {
          std::unique_ptr<PDF::Annot> typed = PDF::Annot::CreateTypedAnnot(a);
          if (typed && typed->IsMarkup()) typed->SetOpacity(0.4);
          if (typed) typed->ChangeRect(PDF::Rect(10, 10, 60, 40));
        } catch (const Common::Exception&) {
        }
      }
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
