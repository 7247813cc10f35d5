#include "PDF/Font/CreatedFontFinisher.h"

#include <memory>
#include <vector>

#include "Filters/FlateEncode.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontStream.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/iFontFinisher.h"

namespace kyv {
namespace PDF {
namespace {

// The descriptor of a simple font, or of a Type 0 font's descendant.
SDF::Obj* DescriptorOf(SDF::Obj* font, SDF::Obj** descendant) {
  *descendant = nullptr;
  if (SDF::Obj* kids = FindEntry(font, "DescendantFonts"); kids != nullptr && kids->IsArray() && kids->Size() > 0) {
    *descendant = kids->GetAt(0);
    return FindEntry(*descendant, "FontDescriptor");
  }
  return FindEntry(font, "FontDescriptor");
}

class CreatedFontFinisher final : public SDF::iFontFinisher {
public:
  // Until fonts are regenerated as subsets, a flagged font keeps its whole
  // program: the save must not lose its text. The program, stored
  // uncompressed while it waited, is compressed now.
  void SubstituteRegisteredFont(SDF::SDFDoc&, SDF::Obj* font, UInt32) override {
    if (font == nullptr || !font->IsDict()) return;
    font->Erase(SDF::Name("_Subst"));
    SDF::Obj* descendant = nullptr;
    SDF::Obj* fd = DescriptorOf(font, &descendant);
    if (descendant != nullptr && descendant->IsDict()) descendant->Erase(SDF::Name("_CharSet"));
    SDF::Obj* program = FindEntry(fd, "FontFile2");
    if (program == nullptr || !program->IsStream() || FindEntry(program, "Filter") != nullptr) return;
    std::vector<UInt8> data;
    try {
      if (!ReadFontStream(program, data)) return;
      program->SetStreamData(reinterpret_cast<const char*>(data.data()), static_cast<UInt32>(data.size()),
                             std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    } catch (const std::exception&) {
      // The program stays as it was stored.
    }
  }
  void MergeToUnicodeSupplement(SDF::Obj* to_unicode, SDF::Obj* supplement) override {
    PDF::MergeToUnicodeSupplement(to_unicode, supplement);
  }
};

}  // namespace

void AttachCreatedFontFinisher(SDF::SDFDoc& doc) {
  static CreatedFontFinisher finisher;
  if (SDF::DocImpl* impl = doc.GetImpl(); impl != nullptr && impl->mp_font_finisher == nullptr)
    impl->mp_font_finisher = &finisher;
}

}  // namespace PDF
}  // namespace kyv
