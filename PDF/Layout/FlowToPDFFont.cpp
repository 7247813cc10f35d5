#include "PDF/Layout/FlowToPDFFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "FontSupport/FontData.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SingleByteCodePage.h"
#include "FontSupport/SystemFontProvider.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontMetricOps.h"
#include "PDF/Font/StandardFamily.h"
#include "PDF/Font/XFANotice.h"
#include "PDF/GState.h"
#include "PDF/Layout/FlowPathState.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {

// ---- Factory ----

void FlowToPDFFontFactory::BeginDocument(SDF::SDFDoc* doc, Layout::ConversionRunInfo* log) {
  mp_doc = doc;
  mp_log = log;
  m_faces.clear();
  m_named.clear();
  // The stand-ins belong to the previous document too, and its save may
  // have replaced them by their subsets.
  m_embedded.clear();
  m_companions.clear();
  m_reported.clear();
}

std::string FlowToPDFFontFactory::FaceKey(FT::FreeTypeFace& face) {
  FT_FaceRec_* ft = face.GetFTFace();
  const long index = ft != nullptr ? ft->face_index & 0xFFFF : 0;
  return face.GetPostScriptName() + " [" + std::to_string(index) + "]";
}

bool FlowToPDFFontFactory::FontForFace(FT::FreeTypeFace& face, FlowFontSelection& out) {
  if (mp_doc == nullptr) return false;
  const std::string key = FaceKey(face);
  auto found = m_faces.find(key);
  if (found != m_faces.end()) {
    out = found->second;
    return out.font.GetSDFObj() != nullptr;
  }
  FlowFontSelection made;
  const auto data = face.GetData();
  FT_FaceRec_* ft = face.GetFTFace();
  const bool first_member = ft == nullptr || (ft->face_index & 0xFFFF) == 0;
  // Only TrueType programs can be a CIDFontType2's data, and a collection
  // gives its first member: other faces are drawn through a font chosen for
  // their description.
  if (data.first != nullptr && data.second > 0 && first_member && face.GetFontFormatKind() == 1) {
    try {
      // A face over a program the process holds gives it whole: the
      // document keeps that program until its subset instead of a copy.
      const std::shared_ptr<FontSupport::FontData> shared = face.GetSharedData();
      if (shared && shared->Data() == data.first && shared->Capacity() == data.second)
        made.font = Type0Font::CreateCIDTrueTypeFont(*mp_doc, shared, true, true, Fnt::GlyphIndexCIDs);
      else
        made.font = Type0Font::CreateCIDTrueTypeFont(*mp_doc, data.first, data.second, true, true, Fnt::GlyphIndexCIDs);
      made.mode = kFlowGlyphCodes;
    } catch (const Common::Exception& e) {
      if (mp_log != nullptr) mp_log->AddWarning("Font " + key + " could not be embedded: " + e.what());
      made.font = Font();
    }
  }
  if (made.font.GetSDFObj() == nullptr) {
    FontSupport::FontDescription desc;
    face.Describe(desc);
    try {
      Font::CreateIdentityFont(made.font, *mp_doc, desc, StringRef(), 0);
      made.mode = kFlowUnicodeCodes;
    } catch (const Common::Exception& e) {
      if (mp_log != nullptr) mp_log->AddWarning("No font for " + key + ": " + e.what());
      made.font = Font();
    }
  }
  m_faces.emplace(key, made);
  out = made;
  return out.font.GetSDFObj() != nullptr;
}

bool FlowToPDFFontFactory::GlyphIndexCompanion(const Font& font, Font& out) {
  SDF::Obj* dict = font.GetSDFObj();
  if (mp_doc == nullptr || dict == nullptr || !dict->IsDict()) return false;
  auto found = m_companions.find(dict);
  if (found != m_companions.end()) {
    out = found->second;
    return out.GetSDFObj() != nullptr;
  }
  Font made;
  // Only a font made from a description carries it, and only one whose
  // codes are Unicode needs a companion.
  SDF::Obj* subst = dict->FindObj("__kyvSubst");
  SDF::Obj* to_unicode = dict->FindObj("ToUnicode");
  FontSupport::FontDescription desc;
  if (subst != nullptr && subst->IsString() && to_unicode != nullptr && to_unicode->IsName() &&
      std::strcmp(to_unicode->GetName(), "Identity-H") == 0 &&
      desc.FromHexString(reinterpret_cast<const char*>(subst->GetBuffer()), static_cast<UInt32>(subst->Size()))) {
    try {
      Font::CreateIdentityFont(made, *mp_doc, desc, StringRef(), 1);
    } catch (const Common::Exception& e) {
      if (mp_log != nullptr)
        mp_log->AddWarning("No glyph-index font for " + desc.GetName().ToStdString() + ": " + e.what());
      made = Font();
    }
  }
  m_companions.emplace(dict, made);
  out = made;
  return out.GetSDFObj() != nullptr;
}

namespace {

// The names compare as font names do: case and separators aside.
bool SameFontName(const std::string& a, const std::string& b) {
  const char* pa = a.c_str();
  const char* pb = b.c_str();
  return CompareFontNames(&pa, &pb) == 0;
}

// The font layer's number of the Symbol font.
Int32 SymbolFontIndex() {
  static const Int32 index = Fnt::FindStandardFont("Symbol");
  return index;
}

// The standard font (its number in the font layer) written for a
// description when no other font can be made: the Symbol font for the
// Symbol family, else the one its family resembles, else the one its serif
// and fixed-pitch flags suggest; in the description's weight and slant.
Int32 StandardFontFor(const FontSupport::FontDescription& desc) {
  if (SameFontName(desc.GetName().ToStdString(), "Symbol")) return SymbolFontIndex();
  // Descriptor flags: 1 fixed pitch, 2 serif, 64 italic, 1 << 18 bold.
  UInt32 flags = (desc.HasStyleFlags(6) ? 1u << 18 : 0u) | (desc.IsItalic() ? 64u : 0u);
  const Int32 similar = Base14TypeFromFamily(desc);
  const bool fixed = similar != kNoStandardFont ? similar >= 8 : desc.HasStyleFlags(FontSupport::kStyleMonospace);
  const bool serif = similar != kNoStandardFont ? similar < 4 : desc.HasStyleFlags(FontSupport::kStyleSerif);
  if (fixed)
    flags |= 1;
  else if (serif)
    flags |= 2;
  return Fnt::StandardFontForFlags(flags, nullptr);
}

// A number entry of a dictionary, when it holds one.
bool NumberIn(SDF::Obj* dict, const char* key, double& value) {
  SDF::Obj* o = dict != nullptr && dict->IsDict() ? dict->FindObj(key) : nullptr;
  if (o == nullptr || !o->IsNumber()) return false;
  value = o->GetNumber();
  return std::isfinite(value);
}

SDF::Obj* DescriptorOf(const Font& font) {
  SDF::Obj* dict = font.GetSDFObj();
  SDF::Obj* fd = dict != nullptr && dict->IsDict() ? dict->FindObj("FontDescriptor") : nullptr;
  if (fd != nullptr && fd->IsDict()) return fd;
  // A standard font has its descriptor from its built-in metrics.
  try {
    fd = font.InitSubstFontDescriptor();
  } catch (const Common::Exception&) {
    fd = nullptr;
  }
  return fd != nullptr && fd->IsDict() ? fd : nullptr;
}

const char kLetters[] = "AEOURSMWXAGSaouierstlnLabczy";

// Only a face with a Windows Unicode map becomes a simple font under
// WinAnsiEncoding, the code page its one-byte codes are written in: with a
// Mac map alone it gets MacRomanEncoding, with a symbol map alone no
// encoding, and the same bytes would show other glyphs.
bool WritesWindowsLatin(FT_FaceRec_* ft) {
  if (ft == nullptr) return false;
  for (int i = 0; i < ft->num_charmaps; ++i)
    if (ft->charmaps[i] != nullptr && ft->charmaps[i]->platform_id == 3 && ft->charmaps[i]->encoding_id == 1)
      return true;
  return false;
}

}  // namespace

double AverageLetterWidth(const Font& font) {
  double sum = 0;
  int n = 0;
  for (const char* c = kLetters; *c != 0; ++c) {
    double w = 0;
    try {
      w = font.GetWidth(static_cast<UInt8>(*c));
    } catch (const Common::Exception&) {
      w = 0;
    }
    if (w != 0 && std::isfinite(w)) {
      sum += w;
      ++n;
    }
  }
  return n > 0 ? sum / n : 0;
}

bool SimpleFontCode(const Font& font, UInt32 code_point, UInt8& byte) {
  static const FontSupport::SingleByteCodePage symbol_page(FontSupport::kCodePageSymbol);
  static const FontSupport::SingleByteCodePage latin_page(FontSupport::kCodePage1252);
  bool symbol = false;
  try {
    symbol = font.GetStandardType1FontType() == SymbolFontIndex();
  } catch (const Common::Exception&) {
    symbol = false;
  }
  byte = 0;
  return (symbol ? symbol_page : latin_page).UnicodeToByte(code_point, &byte) && byte != 0;
}

bool FlowToPDFFontFactory::FontForDescription(const FontSupport::FontDescription& desc, StringRef role,
                                              FlowFontSelection& out) {
  if (mp_doc == nullptr) return false;
  const std::string key = desc.GetName().ToStdString() + role.ToStdString();
  auto found = m_named.find(key);
  if (found != m_named.end()) {
    out = found->second;
    return out.font.GetSDFObj() != nullptr;
  }
  FlowFontSelection made;
  made.mode = kFlowUnicodeCodes;
  try {
    if (m_make_identity)
      m_make_identity(made.font, *mp_doc, desc);
    else
      Font::CreateIdentityFont(made.font, *mp_doc, desc, StringRef(), 0);
  } catch (const Common::Exception& e) {
    made.font = Font();
    // The text is not lost: it goes out in the standard font nearest the
    // family, in one-byte codes.
    const Int32 standard = StandardFontFor(desc);
    try {
      made.font = CreateStandardFont(*mp_doc, standard);
      made.mode = kFlowSimpleCodes;
      made.desc = std::make_shared<const FontSupport::FontDescription>(desc);
    } catch (const Common::Exception&) {
      made.font = Font();
    }
    if (mp_log != nullptr) {
      std::string message = "No font for " + key + ": " + e.what();
      if (made.font.GetSDFObj() != nullptr) message += "; its text is written in " + made.font.GetName();
      mp_log->AddWarning(message);
    }
  }
  m_named.emplace(key, made);
  out = made;
  return out.font.GetSDFObj() != nullptr;
}

void FlowToPDFFontFactory::SetFontProviders(std::vector<std::shared_ptr<FontSupport::iFontProvider>> providers) {
  m_providers = std::move(providers);
  m_providers_set = true;
}

bool FlowToPDFFontFactory::FindOrEmbedSubstitute(const FontSupport::FontDescription& desc, const Font& replaced,
                                                 Font& out, std::shared_ptr<FT::FreeTypeFace>* face_out) {
  if (mp_doc == nullptr) return false;
  const std::string key = desc.ToHexString().ToStringRef().ToStdString() + "_embedded_";
  auto found = m_embedded.find(key);
  if (found != m_embedded.end()) {
    out = found->second.font;
    if (face_out != nullptr) *face_out = found->second.face;
    return out.GetSDFObj() != nullptr;
  }
  if (!m_providers_set) {
    m_providers.push_back(std::make_shared<FontSupport::SystemFontProvider>());
    m_providers_set = true;
  }
  // The characters the stand-in's one-byte codes can show.
  std::vector<UInt32> wanted;
  {
    const FontSupport::SingleByteCodePage latin(FontSupport::kCodePage1252);
    UInt8 byte = 0;
    for (UInt32 cp : desc.GetCoverage().ToCodePoints())
      if (cp > 0x20 && latin.UnicodeToByte(cp, &byte)) wanted.push_back(cp);
  }
  // Nothing to cover: the standard font shows the run as well.
  if (wanted.empty()) return false;
  // The first face that has them all, and only such a face: one without
  // them would show the run's letters as nothing.
  Embedded made;
  for (const auto& provider : m_providers) {
    if (provider == nullptr) continue;
    std::shared_ptr<FT::FreeTypeFace> face;
    try {
      face = provider->GetFace(desc, 64000, 72);
    } catch (const Common::Exception&) {
      face.reset();
    }
    if (face == nullptr) continue;
    // A simple TrueType font embeds a TrueType program, and a collection
    // gives its first member.
    FT_FaceRec_* ft = face->GetFTFace();
    const auto data = face->GetData();
    if (data.first == nullptr || data.second == 0 || data.second > 0x7FFFFFFF || face->GetFontFormatKind() != 1 ||
        (ft != nullptr && (ft->face_index & 0xFFFF) != 0) || !WritesWindowsLatin(ft))
      continue;
    bool covers = true;
    for (UInt32 cp : wanted) covers = covers && face->HasCharacter(cp);
    if (!covers) continue;
    try {
      made.font = TrueTypeFont::StreamCreate(*mp_doc, data.first, static_cast<Int32>(data.second), true, true);
    } catch (const Common::Exception& e) {
      if (mp_log != nullptr)
        mp_log->AddWarning("Font " + face->GetFamilyName() + " could not be embedded: " + e.what());
      made.font = Font();
      continue;
    }
    made.face = face;
    const std::string requested = desc.GetName().ToStdString();
    const std::string got = face->GetFamilyName();
    if (mp_log != nullptr && !SameFontName(got, requested) && m_reported.insert(requested).second)
      mp_log->AddWarning("Substituted \"" + got + "\" in place of unavailable font \"" + requested + "\"");
    break;
  }
  m_embedded.emplace(key, made);
  if (made.font.GetSDFObj() == nullptr) return false;
  RecordScaling(replaced, made.font);
  out = made.font;
  if (face_out != nullptr) *face_out = made.face;
  return true;
}

void FlowToPDFFontFactory::RecordScaling(const Font& replaced, const Font& substitute) {
  SDF::Obj* replaced_fd = DescriptorOf(replaced);
  SDF::Obj* substitute_fd = DescriptorOf(substitute);
  if (replaced_fd == nullptr || substitute_fd == nullptr) return;
  auto ratio = [](double a, double b) { return a / (b != 0 ? b : 500); };
  SDF::Obj* replaced_ink = replaced.GetSDFObj()->FindObj("__kyvGlyphWidths");
  SDF::Obj* substitute_ink = substitute.GetSDFObj()->FindObj("__kyvGlyphWidths");
  // The mean ink width, 0 when the array has none or is damaged.
  auto ink_average = [](SDF::Obj* ink) {
    double w = 0;
    try {
      w = AverageGlyphWidth(ink);
    } catch (const Common::Exception&) {
      w = 0;
    }
    return std::isfinite(w) ? w : 0;
  };
  double h = 1;
  if (replaced_ink != nullptr && replaced_ink->IsArray() && substitute_ink != nullptr && substitute_ink->IsArray())
    h = ratio(ink_average(replaced_ink), ink_average(substitute_ink));
  else
    h = ratio(AverageLetterWidth(replaced), AverageLetterWidth(substitute));
  double a = 0, b = 0, v = 1;
  if (NumberIn(replaced_fd, "CapHeight", a) && NumberIn(substitute_fd, "CapHeight", b)) {
    v = ratio(a, b);
  } else {
    a = b = 0;
    NumberIn(replaced_fd, "Ascent", a);
    NumberIn(substitute_fd, "Ascent", b);
    v = ratio(a, b);
  }
  SDF::Obj* scaling = substitute_fd->FindObj("__kyvScaling");
  if (scaling == nullptr || !scaling->IsDict()) scaling = substitute_fd->PutDict("__kyvScaling");
  SDF::Obj* pair = scaling->PutArray(replaced.GetName().c_str());
  pair->PushBackNumber(h);
  pair->PushBackNumber(v);
}

// ---- Text writer ----

FlowToPDFFontRun::FlowToPDFFontRun(ElementBuilder& builder, ElementWriterImpl* writer)
    : m_builder(builder), mp_writer(writer) {}

FlowToPDFFontRun::~FlowToPDFFontRun() = default;

void FlowToPDFFontRun::SetFont(const FlowFontSelection& font, FT::FreeTypeFace* face) {
  // A sheet sets the same font for every cell: the widths stay while the
  // font object does (the one held here is alive, so an equal address is
  // the same font), and so does the stand-in in use, and with it the open
  // text object, unless the next run lacks its characters.
  const bool same = font.font.GetSDFObj() == m_selected.font.GetSDFObj() && font.mode == m_selected.mode;
  if (!same && ++m_width_generation == 0) {
    m_widths.fill(WidthSlot{});
    m_width_generation = 1;
  }
  mp_face = face;
  m_sub_checked = false;
  if (same && m_selected.font.GetSDFObj() != nullptr) return;
  m_selected = font;
  m_font = font;
  m_sub_h = m_sub_v = 1;
}

void FlowToPDFFontRun::ForgetSubstitutes() {
  m_substitutes.clear();
  m_unicode_checked.clear();
  m_selected = FlowFontSelection();
  m_font = FlowFontSelection();
  mp_face = nullptr;
  m_sub_h = m_sub_v = 1;
  m_sub_checked = false;
  if (++m_width_generation == 0) {
    m_widths.fill(WidthSlot{});
    m_width_generation = 1;
  }
}

std::pair<double, double> FlowToPDFFontRun::GetSubstituteScaling(const Font& replaced, const Font& substitute) {
  std::pair<double, double> factors(1, 1);
  SDF::Obj* dict = substitute.GetSDFObj();
  SDF::Obj* fd = dict != nullptr && dict->IsDict() ? dict->FindObj("FontDescriptor") : nullptr;
  SDF::Obj* scaling = fd != nullptr && fd->IsDict() ? fd->FindObj("__kyvScaling") : nullptr;
  if (scaling == nullptr || !scaling->IsDict() || replaced.GetSDFObj() == nullptr) return factors;
  SDF::Obj* pair = scaling->FindObj(replaced.GetName().c_str());
  if (pair == nullptr || !pair->IsArray() || pair->Size() < 2) return factors;
  // A factor that would flip, flatten or blow up the glyphs is not used: a
  // stand-in with a tiny "X" or tiny letters gives hundreds.
  auto factor = [&](Int32 i, double& to) {
    SDF::Obj* o = pair->GetAt(i);
    const double v = o != nullptr && o->IsNumber() ? o->GetNumber() : 0;
    if (std::isfinite(v) && v >= kMinSubstituteScale && v <= kMaxSubstituteScale) to = v;
  };
  factor(0, factors.first);
  factor(1, factors.second);
  return factors;
}

void FlowToPDFFontRun::UseSubstitute(const FT::cGlyphPos* glyphs, UInt32 count) {
  SDF::Obj* standard = m_selected.font.GetSDFObj();
  if (m_sub_checked || m_selected.mode != kFlowSimpleCodes || mp_factory == nullptr || m_selected.desc == nullptr ||
      standard == nullptr || glyphs == nullptr)
    return;
  m_sub_checked = true;
  // The run's characters that the stand-in's one-byte codes would write.
  if (mp_latin_page == nullptr)
    mp_latin_page = std::make_unique<FontSupport::SingleByteCodePage>(FontSupport::kCodePage1252);
  std::vector<UInt32> cps;
  for (UInt32 i = 0; i < count; ++i) {
    const Int32 c = glyphs[i].code;
    UInt8 byte = 0;
    if (c > 0x20 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) &&
        mp_latin_page->UnicodeToByte(static_cast<UInt32>(c), &byte))
      cps.push_back(static_cast<UInt32>(c));
  }
  auto known = m_substitutes.find(standard);
  if (known == m_substitutes.end()) {
    Substitute sub;
    bool unembedded = false;
    Int32 kind = kNoStandardFont;
    try {
      unembedded = !m_selected.font.IsEmbedded();
      kind = m_selected.font.GetStandardType1FontType();
    } catch (const Common::Exception&) {
      unembedded = false;
    }
    // The Symbol font's codes are no Latin text: an embedded stand-in with
    // Latin codes would show other letters, so it stays as it is.
    if (unembedded && kind != SymbolFontIndex() && kind != Fnt::FindStandardFont("ZapfDingbats")) {
      // A run with nothing to cover chooses nothing: the next one does.
      if (cps.empty()) {
        WriteInSelected();
        return;
      }
      FontSupport::FontDescription wanted = *m_selected.desc;
      wanted.AddCodePoints(cps.data(), static_cast<int>(cps.size()));
      Font found;
      std::shared_ptr<FT::FreeTypeFace> face;
      if (mp_factory->FindOrEmbedSubstitute(wanted, m_selected.font, found, &face)) {
        sub.font = found;
        sub.face = face;
        std::tie(sub.h, sub.v) = GetSubstituteScaling(m_selected.font, found);
      }
    }
    known = m_substitutes.emplace(standard, sub).first;
  }
  const Substitute& sub = known->second;
  bool use = sub.font.GetSDFObj() != nullptr;
  // A later run with characters the stand-in lacks goes out in the
  // standard font, which has them all.
  if (use && sub.face != nullptr)
    for (UInt32 cp : cps)
      if (!sub.face->HasCharacter(cp)) {
        use = false;
        break;
      }
  if (!use) {
    WriteInSelected();
    return;
  }
  // The run is written in the stand-in, measured by its widths.
  m_font.font = sub.font;
  m_sub_h = sub.h;
  m_sub_v = sub.v;
}

void FlowToPDFFontRun::WriteInSelected() {
  m_font = m_selected;
  m_sub_h = m_sub_v = 1;
}

const FontSupport::SingleByteCodePage& FlowToPDFFontRun::SimpleCodePage() {
  bool symbol = false;
  try {
    symbol = m_font.font.GetStandardType1FontType() == SymbolFontIndex();
  } catch (const Common::Exception&) {
    symbol = false;
  }
  std::unique_ptr<FontSupport::SingleByteCodePage>& page = symbol ? mp_symbol_page : mp_latin_page;
  if (page == nullptr)
    page = std::make_unique<FontSupport::SingleByteCodePage>(symbol ? FontSupport::kCodePageSymbol
                                                                    : FontSupport::kCodePage1252);
  return *page;
}

void FlowToPDFFontRun::EndText() {
  EndMarked();
  if (!m_open) return;
  m_open = false;
  mp_open_font = nullptr;
  if (mp_writer != nullptr) mp_writer->WriteElement(m_builder.CreateTextEnd());
}

bool FlowToPDFFontRun::OpenText() {
  if (mp_writer == nullptr || !HasFont() || m_size <= 0) return false;
  const Font& font = m_font.font;
  if (m_open && (mp_open_font != font.GetSDFObj() || m_open_size != m_size)) EndText();
  if (!m_open) {
    mp_writer->WriteElement(m_builder.CreateTextBegin(font, m_size));
    m_open = true;
    mp_open_font = font.GetSDFObj();
    m_open_size = m_size;
  }
  return true;
}

void FlowToPDFFontRun::BeginMarked(Element& begin) {
  EndMarked();
  if (!m_open || mp_writer == nullptr) return;
  mp_writer->WriteElement(begin);
  m_marked = true;
}

void FlowToPDFFontRun::BeginMarkedId(Int32 mcid) {
  EndMarked();
  if (!m_open || mp_writer == nullptr) return;
  mp_writer->WriteMarkedContentId("Div", mcid);
  m_marked = true;
}

void FlowToPDFFontRun::EndMarked() {
  if (!m_marked) return;
  m_marked = false;
  if (mp_writer != nullptr) mp_writer->WriteElement(m_builder.CreateMarkedContentEnd());
}

void FlowToPDFFontRun::RecordToUnicode(UInt32 cid, Int32 code) {
  SDF::Obj* dict = m_font.font.GetSDFObj();
  if (dict == nullptr || code <= 0 || cid > 0xFFFF) return;
  // Each glyph of a font is looked at once.
  std::vector<bool>& seen = m_unicode_checked[dict];
  if (seen.empty()) seen.resize(0x10000);
  if (seen[cid]) return;
  seen[cid] = true;
  const UInt32 code_point = static_cast<UInt32>(code);
  UInt32 mapped[4];
  try {
    if (m_font.font.MapToUnicode(cid, mapped, 4) != 0) return;
  } catch (const Common::Exception&) {
    return;
  }
  SDF::Obj* sup = dict->FindObj("__toUnicodeSup");
  if (sup == nullptr || !sup->IsDict()) sup = dict->PutDict("__toUnicodeSup");
  char key[16];
  std::snprintf(key, sizeof key, "%04X", cid);
  const std::string text = UString(&code_point, 1).ConvertToUtf8();
  sup->PutString(key, text.data(), static_cast<UInt32>(text.size()));
}


void FlowToPDFFontRun::NoteMissing(Int32 code) {
  if (code <= 0x20) return;
  std::string family;
  if (mp_face != nullptr) family = mp_face->GetFamilyName();
  if (family.empty() && m_font.font.GetSDFObj() != nullptr) {
    try {
      family = m_font.font.GetName();
    } catch (const Common::Exception&) {
      family.clear();
    }
  }
  // Bounded: a page of characters no font has must not grow the set without end.
  if (m_missing.size() < 4096) m_missing.emplace(static_cast<UInt32>(code), family);
}

void FlowToPDFFontRun::WriteGlyphs(const FT::cGlyphPos* in, UInt32 count, double pen_x, double pen_y) {
  if (count == 0 || in == nullptr || mp_writer == nullptr) return;
  // Characters outside Unicode or lone surrogates stand for nothing.
  m_clean.assign(in, in + count);
  for (FT::cGlyphPos& g : m_clean) {
    if (g.code < 0 || g.code > 0x10FFFF || (g.code >= 0xD800 && g.code <= 0xDFFF)) g.code = 0;
  }
  const FT::cGlyphPos* glyphs = m_clean.data();
  if (!HasFont() || m_size <= 0) {
    for (UInt32 i = 0; i < count; ++i)
      NoteMissing(glyphs[i].code);
    return;
  }
  UseSubstitute(glyphs, count);
  const Font& font = m_font.font;
  const bool glyph_codes = m_font.mode == kFlowGlyphCodes;
  // A copy written by glyph codes drops its characters; one written by
  // character codes cannot, so an empty actual text stands for it below.
  if (m_no_text && glyph_codes)
    for (FT::cGlyphPos& g : m_clean) g.code = 0;
  const bool hide_codes = m_no_text && !glyph_codes;
  if (m_font.mode == kFlowUnicodeCodes) {
    std::vector<UInt32> cps;
    for (UInt32 i = 0; i < count; ++i)
      if (glyphs[i].code > 0) cps.push_back(static_cast<UInt32>(glyphs[i].code));
    if (!cps.empty()) {
      try {
        font.PrepareToRenderText(UString(cps.data(), static_cast<Int32>(cps.size())));
      } catch (const Common::Exception& e) {
        // The run is written as it is; the font may lack some of its glyphs.
        Common::ReportToSink(0, "Text could not be prepared for rendering in its font", e.GetMessage());
      }
    }
  }
  OpenText();
  ElementBuilderImpl& b = m_builder.GetImpl();
  // Colours and rendering mode for the elements that follow.
  auto set_color = [&](bool stroke, UInt32 argb) {
    const double rgb[3] = {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
    if ((argb & 0xFFFFFF) != 0) {
      b.SetDeviceColor(stroke, ColorSpace::kDeviceRGB, rgb, 3);
    } else {
      const double gray = 0;
      b.SetDeviceColor(stroke, ColorSpace::kDeviceGray, &gray, 1);
    }
    GState& gs = b.CurrentGState();
    const double alpha = (argb >> 24) / 255.0;
    if (stroke && gs.GetStrokeOpacity() != alpha) gs.SetStrokeOpacity(alpha);
    if (!stroke && gs.GetFillOpacity() != alpha) gs.SetFillOpacity(alpha);
  };
  const bool outline = m_outline_width != 0 && (m_outline >> 24) != 0;
  b.NullifyCurrentElement();
  set_color(false, m_fill);
  if (mp_fill_pattern != nullptr) SetPatternPaint(b.CurrentGState(), false, mp_fill_pattern);
  Int32 render_mode = 0;
  if (outline) {
    set_color(true, m_outline);
    b.CurrentGState().SetLineWidth(m_outline_width);
    render_mode = 2;
  } else if (m_embolden) {
    set_color(true, m_fill);
    b.CurrentGState().SetLineWidth(m_size / 35.0);
    render_mode = 2;
  }
  if (b.CurrentGState().GetTextRenderMode() != render_mode) b.CurrentGState().SetTextRenderMode(render_mode);

  if (hide_codes) {
    auto* props = new SDF::Dict();
    props->PutText("ActualText", UString());
    mp_writer->WriteElement(m_builder.CreateMarkedContentBegin("Span", props));
  }
  const double em = m_size * m_hscale * m_sub_h;
  UInt32 i = 0;
  while (i < count) {
    // One chunk: the glyphs on one baseline.
    const Int32 base_y = glyphs[i].y;
    UInt32 end = i;
    while (end < count && glyphs[end].y == base_y) ++end;
    if (glyph_codes) {
      WriteGlyphChunk(glyphs + i, end - i, pen_x, pen_y, em);
    } else if (m_font.mode == kFlowSimpleCodes) {
      WriteSimpleChunk(glyphs + i, end - i, pen_x, pen_y, em);
    } else {
      WriteUnicodeChunk(glyphs + i, end - i, pen_x, pen_y, em);
    }
    i = end;
  }
  if (hide_codes) mp_writer->WriteElement(m_builder.CreateMarkedContentEnd());
  // The next run looks at its own characters.
  m_sub_checked = false;
}

double FlowToPDFFontRun::WidthOf(UInt32 code) const {
  WidthSlot& slot = m_widths[code & 0xFF];
  SDF::Obj* font = m_font.font.GetSDFObj();
  if (slot.generation == m_width_generation && slot.code == code && slot.font == font) return slot.width;
  double width = 0;
  try {
    width = m_font.font.GetWidth(code);
  } catch (const Common::Exception&) {
    width = 0;
  }
  slot = WidthSlot{font, code, m_width_generation, width};
  return width;
}

void FlowToPDFFontRun::AddCode(UInt32 code, double adjustment, bool one_byte) {
  if (!m_array_open) {
    m_array_open = true;
    m_array_has_string = false;
    m_more_runs = 0;
    m_first_adjust = 0;
    m_first_codes.clear();
  }
  // Codes with nothing between them share one string. Only the array's
  // first string goes through the element builder; the later ones, each
  // after its adjustment, are handed to the writer as they are.
  if (adjustment != 0) {
    if (!m_codes.empty()) PushRunString();
    m_codes.clear();
    if (m_array_has_string) {
      if (m_more_runs == m_more.size()) m_more.emplace_back();
      m_more[m_more_runs].adjust = adjustment;
      m_more[m_more_runs].codes.clear();
      ++m_more_runs;
    } else {
      // Only the first code can come before the first string.
      m_first_adjust = adjustment;
    }
  }
  auto unit = [&](UInt32 u) {
    m_codes.push_back(static_cast<char>((u >> 8) & 0xFF));
    m_codes.push_back(static_cast<char>(u & 0xFF));
  };
  if (one_byte) {
    m_codes.push_back(static_cast<char>(code & 0xFF));
  } else if (code > 0xFFFF) {
    const UInt32 v = code - 0x10000;
    unit(0xD800 + (v >> 10));
    unit(0xDC00 + (v & 0x3FF));
  } else {
    unit(code);
  }
}

void FlowToPDFFontRun::PushRunString() {
  if (!m_array_has_string) {
    m_first_codes = m_codes;
    m_array_has_string = true;
  } else if (m_more_runs > 0) {
    m_more[m_more_runs - 1].codes += m_codes;
  } else {
    // Strings with nothing between them show as one.
    m_first_codes += m_codes;
  }
}

void FlowToPDFFontRun::WriteArray(const double* matrix) {
  if (!m_array_open) return;
  if (!m_codes.empty()) PushRunString();
  m_codes.clear();
  m_array_open = false;
  ElementBuilderImpl& b = m_builder.GetImpl();
  b.NullifyCurrentElement();
  if (matrix != nullptr) b.Tm(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  // The array's first string is written as the builder's text element,
  // without an array object per cell.
  if (m_array_has_string) {
    b.ShowCodes(reinterpret_cast<const UInt8*>(m_first_codes.data()), static_cast<Int32>(m_first_codes.size()),
                m_first_adjust);
  } else {
    SDF::Obj* array = new SDF::Array();
    if (m_first_adjust != 0) array->PushBackNumber(m_first_adjust);
    b.TJ(array);
  }
  while (b.IsReady() && b.GetType() == Element::e_text) {
    mp_writer->WriteElement(b);
    b.NullifyCurrentElement();
  }
  // The later strings go to the writer straight; from the first the writer
  // cannot take on, they go through the builder as one more array, whose
  // elements the writer joins to the same TJ.
  m_more_refs.clear();
  for (size_t k = 0; k < m_more_runs; ++k) m_more_refs.push_back({&m_more[k].codes, m_more[k].adjust});
  size_t i = mp_writer->AppendTextRuns(m_more_refs.data(), m_more_refs.size());
  if (i < m_more_runs) {
    SDF::Obj* rest = new SDF::Array();
    for (; i < m_more_runs; ++i) {
      rest->PushBackNumber(m_more[i].adjust);
      rest->PushBackString(m_more[i].codes.data(), static_cast<UInt32>(m_more[i].codes.size()));
    }
    b.NullifyCurrentElement();
    b.TJ(rest);
    while (b.IsReady() && b.GetType() == Element::e_text) {
      mp_writer->WriteElement(b);
      b.NullifyCurrentElement();
    }
  }
  m_more_runs = 0;
}

UInt32 FlowToPDFFontRun::BeginActualText(const FT::cGlyphPos* glyphs, UInt32 count) {
  UInt32 taken = 0;
  std::vector<UInt32> text;
  while (taken < count && (glyphs[taken].code == 0 || (taken + 1 < count && glyphs[taken + 1].code == 0))) {
    if (glyphs[taken].code != 0) text.push_back(static_cast<UInt32>(glyphs[taken].code));
    ++taken;
  }
  if (taken == 0) return 0;
  auto* props = new SDF::Dict();
  props->PutText("ActualText", UString(text.data(), static_cast<Int32>(text.size())));
  mp_writer->WriteElement(m_builder.CreateMarkedContentBegin("Span", props));
  return taken;
}

UInt32 FlowToPDFFontRun::BeginMissingText(const FT::cGlyphPos* glyphs, UInt32 count) {
  UInt32 taken = 0;
  std::vector<UInt32> text;
  while (taken < count && glyphs[taken].glyph == 0 && glyphs[taken].code > 0) {
    text.push_back(static_cast<UInt32>(glyphs[taken].code));
    ++taken;
  }
  auto* props = new SDF::Dict();
  props->PutText("ActualText", UString(text.data(), static_cast<Int32>(text.size())));
  mp_writer->WriteElement(m_builder.CreateMarkedContentBegin("Span", props));
  return taken;
}

namespace {

double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// The whole adjustment, in thousandths of text space, between what the
// previous glyph's width moved and where the next glyph must start; what
// rounding leaves is carried to the next.
double NextAdjustment(double prev_width, double x, double prev_x, double em, double& carry) {
  const double adjust = prev_width - (x - prev_x) * 1000.0 / em + carry;
  const double rounded = RoundHalfAway(adjust);
  carry = adjust - rounded;
  return rounded;
}

}  // namespace

void FlowToPDFFontRun::WriteGlyphChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y,
                                       double em) {
  bool first = true, matrix_pending = false;
  double matrix[6] = {m_hscale, 0, m_skew, 1, 0, 0};
  double prev_x = 0, prev_width = 0, carry = 0;
  UInt32 span_left = 0;
  for (UInt32 j = 0; j < count; ++j) {
    const FT::cGlyphPos& g = glyphs[j];
    if (span_left == 0 && g.glyph == 0 && g.code > 0) {
      // Characters the font has no glyph for are drawn as its missing
      // glyph; their text survives as the span's actual text.
      WriteArray(matrix_pending ? matrix : nullptr);
      matrix_pending = false;
      span_left = BeginMissingText(glyphs + j, count - j);
    } else if (span_left == 0) {
      // A marked-content span cannot sit inside a TJ array: what is
      // gathered goes out first.
      if (j + 1 < count && (g.code == 0 || glyphs[j + 1].code == 0)) {
        WriteArray(matrix_pending ? matrix : nullptr);
        matrix_pending = false;
      }
      span_left = BeginActualText(glyphs + j, count - j);
      if (span_left == 0 && g.glyph > 0 && g.extra != 1) RecordToUnicode(static_cast<UInt32>(g.glyph), g.code);
    }
    if (g.glyph == 0) NoteMissing(g.code);
    // Glyph indices are two bytes in these fonts.
    if (g.glyph >= 0 && g.glyph <= 0xFFFF) {
      const UInt32 code = static_cast<UInt32>(g.glyph);
      const double x = pen_x + g.x * 0.025;
      if (first) {
        matrix[4] = x;
        matrix[5] = pen_y - g.y * 0.025;
        matrix_pending = true;
        AddCode(code, 0);
        first = false;
      } else {
        AddCode(code, NextAdjustment(prev_width, x, prev_x, em, carry));
      }
      prev_width = WidthOf(code);
      prev_x = x;
    }
    if (span_left > 0 && --span_left == 0) {
      WriteArray(matrix_pending ? matrix : nullptr);
      matrix_pending = false;
      mp_writer->WriteElement(m_builder.CreateMarkedContentEnd());
    }
  }
  WriteArray(matrix_pending ? matrix : nullptr);
}

namespace {

bool AbsorbsSpace(UInt32 c) {
  return (c >= 0x01 && c <= 0x20) || c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x206A && c <= 0x206F);
}

}  // namespace

double FlowToPDFFontRun::UnicodeRunScale(const FT::cGlyphPos* glyphs, UInt32 count, double em,
                                         std::vector<double>* extra) const {
  double t = 0, s = 0;
  UInt32 j = 0;
  for (UInt32 i = 0; i < count; ++i) {
    const UInt32 c = static_cast<UInt32>(glyphs[i].code);
    if (glyphs[i].code <= 0) {
      if (extra) extra->push_back(0);
      continue;
    }
    const double e = glyphs[i].advance * 0.025 * 1000.0 / em;
    const double f = WidthOf(c);
    double g = 0;
    if (AbsorbsSpace(c)) g = e - f + g;
    if (extra) extra->push_back(g);
    t += e;
    s += g + f;
    ++j;
  }
  if (s == 0 || j == 0) return 1;
  const double d = j <= 3 ? (j - 1) / 3.0 : 1.0;
  return t / s * d + (1 - d);
}

bool FlowToPDFFontRun::CompanionGlyph(UInt32 code_point, Font& companion, UInt32& index) {
  index = 0;
  if (mp_factory == nullptr || !mp_factory->GlyphIndexCompanion(m_font.font, companion)) return false;
  FT::FreeTypeFace* face = nullptr;
  try {
    FontImpl* impl = companion.GetFontImpl();
    face = impl != nullptr ? impl->GetActiveFace() : nullptr;
  } catch (const Common::Exception&) {
    face = nullptr;
  }
  if (face == nullptr || face->GetFTFace() == nullptr) return false;
  FT::FreeTypeLockGuard lock;
  FT_Face ft = face->GetFTFace();
  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0) return false;
  index = FT_Get_Char_Index(ft, code_point);
  // The companion's codes are two bytes.
  return index != 0 && index <= 0xFFFF;
}

void FlowToPDFFontRun::WriteCompanionGlyph(const Font& companion, UInt32 index, const FT::cGlyphPos& g,
                                           double pen_x, double pen_y, double scale) {
  ElementBuilderImpl& b = m_builder.GetImpl();
  b.NullifyCurrentElement();
  b.Tf(companion, m_size);
  double matrix[6] = {scale * m_hscale, 0, scale * m_skew, scale, pen_x + g.x * 0.025, pen_y - g.y * 0.025};
  AddCode(index, 0);
  WriteArray(matrix);
  b.NullifyCurrentElement();
  b.Tf(m_font.font, m_size);
  // The glyph's text: the companion has no map of its own.
  SDF::Obj* dict = companion.GetSDFObj();
  SDF::Obj* sup = dict->FindObj("__toUnicodeSup");
  if (sup == nullptr || !sup->IsDict()) sup = dict->PutDict("__toUnicodeSup");
  char key[16];
  std::snprintf(key, sizeof key, "%04X", index);
  const UInt32 code_point = static_cast<UInt32>(g.code);
  const std::string text = UString(&code_point, 1).ConvertToUtf8();
  sup->PutString(key, text.data(), static_cast<UInt32>(text.size()));
}

void FlowToPDFFontRun::WriteUnicodeChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y,
                                         double em) {
  // Two UTF-16 units name no glyph of the font: a character above U+FFFF is
  // drawn by its glyph index in the companion, at its own place, and counts
  // for nothing in the run's scale.
  Font companion;
  std::vector<UInt32> companion_glyphs;
  std::vector<FT::cGlyphPos> scaled;
  for (UInt32 j = 0; j < count; ++j) {
    if (glyphs[j].code <= 0xFFFF) continue;
    UInt32 index = 0;
    if (!CompanionGlyph(static_cast<UInt32>(glyphs[j].code), companion, index)) {
      // The face that draws the font lacks it.
      if (companion.GetSDFObj() != nullptr) NoteMissing(glyphs[j].code);
      continue;
    }
    if (companion_glyphs.empty()) {
      companion_glyphs.assign(count, 0);
      scaled.assign(glyphs, glyphs + count);
    }
    companion_glyphs[j] = index;
    scaled[j].code = 0;
  }
  std::vector<double> extra;
  const double k = UnicodeRunScale(scaled.empty() ? glyphs : scaled.data(), count, em, &extra);
  bool first = true;
  double matrix[6] = {k * m_hscale, 0, k * m_skew, k, 0, 0};
  double pending = 0, sum = 0;
  bool matrix_written = false;
  for (UInt32 j = 0; j < count; ++j) {
    const FT::cGlyphPos& g = glyphs[j];
    if (g.code <= 0) continue;
    if (!companion_glyphs.empty() && companion_glyphs[j] != 0) {
      // What is gathered goes out first; the glyph after it starts a new
      // array at its own place.
      if (!first) WriteArray(matrix_written ? nullptr : matrix);
      WriteCompanionGlyph(companion, companion_glyphs[j], g, pen_x, pen_y, k);
      first = true;
      matrix_written = false;
      pending = sum = 0;
      continue;
    }
    const bool matrix_due = first;
    if (first) {
      matrix[4] = pen_x + g.x * 0.025;
      matrix[5] = pen_y - g.y * 0.025;
      first = false;
    }
    if (g.code > 0xFFFF && !m_no_text) {
      // Its code is two UTF-16 units, which a ToUnicode map gives only as
      // two lone halves: the character goes out as the span's actual text.
      // The arrays before and after continue at the text position the one
      // before left.
      if (!matrix_due) {
        WriteArray(matrix_written ? nullptr : matrix);
        matrix_written = true;
      }
      const UInt32 cp = static_cast<UInt32>(g.code);
      auto* props = new SDF::Dict();
      props->PutText("ActualText", UString(&cp, 1));
      mp_writer->WriteElement(m_builder.CreateMarkedContentBegin("Span", props));
      AddCode(cp, pending);
      WriteArray(matrix_written ? nullptr : matrix);
      matrix_written = true;
      mp_writer->WriteElement(m_builder.CreateMarkedContentEnd());
    } else {
      AddCode(static_cast<UInt32>(g.code), pending);
    }
    pending = 0;
    sum += extra[j];
    const double x = RoundHalfAway(sum);
    if (x != 0) {
      pending = -x;
      sum -= x;
    }
  }
  WriteArray(first || matrix_written ? nullptr : matrix);
}

void FlowToPDFFontRun::WriteSimpleChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y,
                                        double em) {
  const FontSupport::SingleByteCodePage& page = SimpleCodePage();
  bool first = true;
  double matrix[6] = {m_hscale * m_sub_h, 0, m_skew * m_sub_v, m_sub_v, 0, 0};
  double prev_x = 0, prev_width = 0, carry = 0;
  for (UInt32 j = 0; j < count; ++j) {
    const FT::cGlyphPos& g = glyphs[j];
    if (g.code <= 0) continue;
    UInt8 byte = 0;
    if (!page.UnicodeToByte(static_cast<UInt32>(g.code), &byte) || byte == 0) {
      // Left out: the next glyph's distance from the one before takes its
      // advance.
      ++m_unwritten;
      NoteMissing(g.code);
      continue;
    }
    const double x = pen_x + g.x * 0.025;
    if (first) {
      matrix[4] = x;
      matrix[5] = pen_y - g.y * 0.025;
      AddCode(byte, 0, true);
      first = false;
    } else {
      AddCode(byte, NextAdjustment(prev_width, x, prev_x, em, carry), true);
    }
    prev_width = WidthOf(byte);
    prev_x = x;
  }
  WriteArray(first ? nullptr : matrix);
}

}  // namespace PDF
}  // namespace kyv
