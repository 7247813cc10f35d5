// Fonts made from descriptions for content the library writes: an Identity-H
// Type 0 font whose CIDFontType0 descendant has no program and draws through
// the installed face chosen for the description, shared per document through
// the registry of created fonts.
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringStream.h"
#include "Common/UString.h"
#include "Common/UnicodeUtils.h"
#include "FontSupport/FontDescription.h"
#include "PDF/Font.h"
#include "PDF/Font/CreatedFontFinisher.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// The Windows character set the text suggests; 1 for no text.
Int32 CharSetOf(const UString& text) {
  if (text.Empty()) return 1;
  return Uni::ClassifyCharset(text.GetBuffer(), static_cast<Int32>(text.GetLength())).charset;
}

}  // namespace

void FontImpl::SetSubstDescription(const FontSupport::FontDescription& desc) {
  if (mp_font_dict == nullptr || !mp_font_dict->IsDict()) return;
  const auto text = desc.ToHexString();
  const StringRef hex = text.ToStringRef();
  mp_font_dict->PutString("__kyvSubst", hex.Data(), static_cast<UInt32>(hex.Size()));
}

void Font::PrepareToRenderText(const UString& text) const {
  FontImpl* impl = dynamic_cast<FontImpl*>(m_link.GetResource());
  if (impl == nullptr)
    throw Common::Exception("mp_impl", 808, "PDF/Font", "kyv::PDF::Font::PrepareToRenderText", "Bad font");
  impl->PrepareToRenderText(text);
}

void Font::CreateIdentityFont(Font& out, SDF::SDFDoc& doc, const FontSupport::FontDescription& desc,
                              StringRef name, Int32 mode) {
  // 1. The name: the composed one, or the caller's when at least as long.
  UString font_name = desc.GetPostScriptName();
  if (name.Data() != nullptr && name.Size() >= font_name.GetLength()) font_name = UString(name);
  StdStringStream sink;
  const std::string name_bytes = font_name.ConvertToName(sink).ToStdString();
  // 2 to 4. Family, text and character set.
  const std::string family = desc.GetName().ToStdString();
  const std::vector<UInt32> code_points = desc.GetCoverage().ToCodePoints();
  const UString text(code_points.data(), static_cast<Int32>(code_points.size()));
  const Int32 charset = code_points.empty() ? 1 : CharSetOf(text);

  // 5. The registry key.
  std::string key = font_name.ConvertToAscii();
  key += '_';
  key += std::to_string(charset);
  if (desc.AllowsFallback()) key += "_fuzzy";
  if (mode >= 0) {
    key += '_';
    key += std::to_string(mode);
  }

  // 6. A registered font of the same character set serves again.
  if (SDF::Obj* found = doc.FindCreatedFont(key.c_str()); found != nullptr && found->IsDict()) {
    SDF::Obj* kids = found->FindObj(SDF::Name("DescendantFonts"));
    SDF::Obj* kid = kids != nullptr && kids->IsArray() && kids->Size() > 0 ? kids->GetAt(0) : nullptr;
    SDF::Obj* registered = kid != nullptr && kid->IsDict() ? kid->FindObj(SDF::Name("_CharSet")) : nullptr;
    if (registered != nullptr && registered->IsNumber() && static_cast<Int32>(registered->GetNumber()) == charset) {
      Font font(found);
      font.GetFontImpl()->GetDescriptor();
      out = font;
      return;
    }
  }

  // 7. The font, its descendant and the character collection.
  SDF::Obj* font = doc.CreateIndirectDict();
  SDF::Obj* cid = doc.CreateIndirectDict();
  SDF::Obj* info = doc.CreateIndirectDict();
  font->PutName("Type", "Font");
  font->PutName("Subtype", "Type0");
  font->PutName("Encoding", "Identity-H");
  font->PutName("BaseFont", name_bytes.c_str());
  font->PutArray("_Subst");
  font->PutArray("DescendantFonts")->PushBack(cid);
  cid->PutName("Type", "Font");
  cid->PutName("Subtype", "CIDFontType0");
  cid->PutName("BaseFont", name_bytes.c_str());
  cid->PutNumber("_CharSet", charset);
  cid->Put(SDF::Name("CIDSystemInfo"), info);
  info->PutString("Registry", "Adobe");
  info->PutString("Ordering", "Identity");
  info->PutNumber("Supplement", 0);
  if (mode == 1)
    cid->PutName("CIDToGIDMap", "Identity");
  else if (mode == 0)
    font->PutName("ToUnicode", "Identity-H");

  // 8. Registration, then the descriptor. A failure from here on takes the
  // registration back: no later request may find a half-built font.
  doc.RegisterCreatedFont(key.c_str(), font);
  AttachCreatedFontFinisher(doc);
  try {
    SDF::Obj* fd = cid->PutDict("FontDescriptor");
    fd->PutName("Type", "FontDescriptor");
    fd->PutName("FontName", name_bytes.c_str());
    fd->PutString("FontFamily", family.data(), static_cast<UInt32>(family.size()));
    fd->PutNumber("FontWeight", desc.GetWeight());
    fd->PutNumber("Flags", desc.IsItalic() ? 68 : 4);

    // 9 and 10. The handle, drawn through the description's substitute,
    // prepared for the description's characters.
    Font created(font);
    created.GetFontImpl()->SetSubstDescription(desc);
    created.GetUnitsPerEm();
    if (!code_points.empty()) {
      created.PrepareToRenderText(text);
      created.GetUnitsPerEm();
    }
    // 11. The descriptor gives the metrics of the face that stands in,
    // under the font's own names and flags (its codes are no standard
    // Latin set, whatever the face).
    if (SDF::Obj* described = created.InitSubstFontDescriptor()) {
      described->PutName("FontName", name_bytes.c_str());
      described->PutString("FontFamily", family.data(), static_cast<UInt32>(family.size()));
      described->PutNumber("Flags", desc.IsItalic() ? 68 : 4);
    }
    out = created;
  } catch (...) {
    doc.UnregisterCreatedFont(key.c_str());
    throw;
  }
}

}  // namespace PDF
}  // namespace kyv
