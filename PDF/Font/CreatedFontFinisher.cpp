#include "PDF/Font/CreatedFontFinisher.h"

#include <memory>
#include <vector>

#include "Filters/FlateEncode.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontGenerator.h"
#include "Common/Warn.h"
#include "PDF/Font/FontRegeneration.h"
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

// One generator serves all fonts of one save.
class FontSaveState final : public SDF::iFontFinisher::SaveState {
public:
  SDF::FontGenerator m_generator;
};

class CreatedFontFinisher final : public SDF::iFontFinisher {
public:
  std::unique_ptr<SaveState> BeginFonts() override { return std::make_unique<FontSaveState>(); }

  // A flagged font becomes a subset of the glyphs its codes used. When that
  // cannot be done it keeps its whole program, so that the save does not
  // lose its text: the program, stored uncompressed while it waited, is
  // compressed now. A replaced font asked to be kept is returned.
  SDF::Obj* SubstituteRegisteredFont(SDF::SDFDoc& doc, SDF::Obj* font, UInt32 rounding, SaveState& state,
                                     Int32* counter, bool keep_replaced) override {
    if (font == nullptr || !font->IsDict()) return nullptr;
    SDF::FontGenerator& generator = static_cast<FontSaveState&>(state).m_generator;
    try {
      SDF::Obj* kept = nullptr;
      if (SubsetFlaggedFont(doc, font, counter, generator, rounding, keep_replaced ? &kept : nullptr)) return kept;
    } catch (const std::exception& e) {
      KYV_WARN("SubsetFlaggedFont", e.what());
    }
    font->Erase(SDF::Name("_Subst"));
    font->Erase(SDF::Name("__kyvSubst"));
    SDF::Obj* descendant = nullptr;
    SDF::Obj* fd = DescriptorOf(font, &descendant);
    if (descendant != nullptr && descendant->IsDict()) descendant->Erase(SDF::Name("_CharSet"));
    // A program with CFF outlines is an OpenType /FontFile3.
    SDF::Obj* program = FindEntry(fd, "FontFile2");
    if (program == nullptr) program = FindEntry(fd, "FontFile3");
    std::vector<UInt8> data;
    if (SDF::Obj* later = FindEntry(descendant, Fnt::kProgramWidthsKey); later != nullptr) {
      // The font keeps its whole program, so it takes the widths of all its
      // glyphs; without a program to read them from it keeps its default.
      bool written = false;
      try {
        written = program != nullptr && program->IsStream() && ReadFontStream(program, data) &&
                  Fnt::WriteProgramWidths(descendant, data.data(), static_cast<UInt32>(data.size()));
      } catch (const std::exception&) {
        written = false;
      }
      if (!written) {
        descendant->Erase(SDF::Name(Fnt::kProgramWidthsKey));
        data.clear();
      }
    }
    if (program == nullptr || !program->IsStream() || FindEntry(program, "Filter") != nullptr) return nullptr;
    try {
      if (data.empty() && !ReadFontStream(program, data)) return nullptr;
      program->SetStreamData(reinterpret_cast<const char*>(data.data()), static_cast<UInt32>(data.size()),
                             std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    } catch (const std::exception&) {
      // The program stays as it was stored.
    }
    return nullptr;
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
