/*
 * Turns UTF-8 text in the current style into positioned glyph records in 1/40 point. Setting a
 * style resolves it to a font request, a face, a size and possibly a symbol code page, and shaping
 * then reads that state, so a style has to be set before text is shaped. ShapeText builds a byte
 * key from the state and the text; on a miss it maps symbol codes, splits the text by covering
 * face, shapes each piece into m_work and stores the run untransformed. Offset, direction and
 * baseline shift are applied afterwards to a copy in m_out, whose storage the returned record
 * points into.
 */
#include "Layout/FlowDocument/impl/TextContext.h"

#include <ft2build.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "FontSupport/SingleByteCodePage.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FontLookup.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

namespace kyv {
namespace Layout {

using FontSupport::FontRequest;

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// Rounds to the nearest integer and clamps to the Int32 range, with NaN giving 0. Casting an
// out-of-range double to an integer is undefined in C++, so position sums are made in double and
// come back through here.
Int32 Saturate(double v) {
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(std::nearbyint(v));
}

// Gives the unit vector of a side index, with y growing downwards: 2 gives (1, 0) and 3 gives (0,
// 1). The double modulo brings negative indexes into 0 to 3 before the tables are read, so -1
// becomes 3.
void Unit(Int32 direction, Int32& ux, Int32& uy) {
  static const Int32 kX[4] = {-1, 0, 1, 0};
  static const Int32 kY[4] = {0, -1, 0, 1};
  const Int32 d = ((direction % 4) + 4) % 4;
  ux = kX[d];
  uy = kY[d];
}

// The style's character scale as the shaper applies it: 1 for none or a
// value that makes no sense.
double XScaleOf(const SimpleTextStyle& style) {
  const double s = style.GetXScaling();
  // A finite positive scale is capped at 10, so 25 gives 10, while 0, a negative value, NaN or
  // infinity gives 1.
  return std::isfinite(s) && s > 0 ? std::min(s, 10.0) : 1.0;
}

bool SameStyleForFont(const FontRequest& a, UInt32 size_a, const FontRequest& b, UInt32 size_b) {
  return size_a == size_b && a == b;
}

}  // namespace

// The preset record stands for a text that is just a byte order mark; its count is 3 because
// U+FEFF takes three bytes in UTF-8.
TextContext::TextContext(PaginationContextCore& core) : m_core(core) {
  m_bom.glyph = 0;
  m_bom.character = 0xFEFF;
  m_bom.count = 3;
}

TextContext::~TextContext() = default;

// The factor depends on the content mode. In mode 1 it comes from the OS/2 table of the loaded
// face: a size of 1300 in an em of 2000 units gives 0.65. With no face, no table or a size that is
// not positive, 0.6 is used. Superscript wins when both flags are set.
double TextContext::ScriptSizeFactor() {
  if (!m_style.GetSuperscript() && !m_style.GetSubscript()) return 1.0;
  switch (m_core.m_content_mode) {
    case 3:
      return 0.66;
    case 2:
      return 0.6666;
    case 1:
      if (m_face) {
        const TT_OS2* os2 = m_face->GetOS2Table();
        const double upem = m_face->GetUnitsPerEm();
        if (os2 != nullptr && upem > 0) {
          const double size = m_style.GetSuperscript() ? os2->ySuperscriptYSize : os2->ySubscriptYSize;
          if (size > 0) return size / upem;
        }
      }
      return 0.6;
    default:
      return 0.6;
  }
}

UInt32 TextContext::ScriptFontSize64() {
  return FontLookup::SizeTo64(ScriptSizeFactor() * m_style.GetFontSize());
}

// Packs the settings as raw bytes into a reused buffer. The returned reference is overwritten by
// the next call, so a caller that keeps the key must copy it.
const std::string& TextContext::FontKeyOfStyle() {
  std::string& key = m_font_key;
  key.clear();
  const double size = m_style.GetFontSize();
  const Int32 words[5] = {m_style.GetBold() ? 1 : 0, m_style.GetItalic() ? 1 : 0, m_style.GetTextClass(),
                          (m_style.GetSuperscript() ? 1 : 0) | (m_style.GetSubscript() ? 2 : 0),
                          m_core.m_content_mode};
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(reinterpret_cast<const char*>(words), sizeof words);
  const StringRef face = m_style.GetFontFace();
  // The length goes in ahead of the name because the locale follows without a separator: face "AB"
  // with locale "c" must not give the same bytes as face "A" with locale "Bc".
  const UInt32 face_size = face.Size();
  key.append(reinterpret_cast<const char*>(&face_size), sizeof face_size);
  key.append(face.Data(), face.Size());
  const StringRef locale = m_style.GetLocale();
  key.append(locale.Data(), locale.Size());
  return key;
}

bool TextContext::SetTextStyle(const iTextStyle& style, bool force) { return ApplyTextStyle(style, force, false); }

bool TextContext::SetHeldTextStyle(const iTextStyle& style) { return ApplyTextStyle(style, false, true); }

// Works from the cheapest test to the dearest: same held address, identical formatting, same font
// request, known font key, and last a real font search. `force` skips the first two tests but
// still uses a font already resolved under the same key.
bool TextContext::ApplyTextStyle(const iTextStyle& style, bool force, bool held) {
  // A held style set again while its memo lasts is the formatting already
  // in force: comparing it field by field at every run switch was a good
  // part of a cell's line building.
  if (held && !force && m_has_style && m_face && &style == m_held_source) return false;
  // False here means that nothing changed, and the face in force stays. Without a face the test is
  // passed over, so the style is resolved again.
  if (m_has_style && m_face && !force && m_style.IsIdentical(style) &&
      m_style.GetFontSize() == style.GetFontSize()) {
    return false;
  }
  // A style without a face of its own asks for the libraries' default.
  if (held && (m_memo_depth > 0 || m_memo_holder) && &style != &m_style) {
    // Memo entries are found by the address of the style, not by its content, which works only
    // while that object lives and keeps its formatting.
    auto memo = std::find_if(m_style_memo.begin(), m_style_memo.end(),
                             [&](const auto& e) { return e.first == &style; });
    if (memo == m_style_memo.end()) {
      // Emptying the whole memo at the limit costs just a new copy of each style that comes back,
      // as m_style holds its own copy of the formatting.
      if (m_style_memo.size() >= kMaxMemoStyles) m_style_memo.clear();
      m_style_memo.emplace_back(&style, SimpleTextStyle());
      memo = m_style_memo.end() - 1;
      memo->second.CopyFormatting(style, false);
    }
    m_style = memo->second;
    m_held_source = &style;
  } else {
    m_held_source = nullptr;
    m_style = SimpleTextStyle();
    m_style.CopyFormatting(style, false);
  }
  m_has_style = true;
  const std::string& font_key = FontKeyOfStyle();
  const auto known = m_resolved_fonts.find(font_key);
  // Pointers to elements of an unordered_map survive insertion and rehashing, so this one may be
  // kept in m_resolved until the map is cleared.
  ResolvedFont* resolved = known != m_resolved_fonts.end() ? &known->second : nullptr;
  FontRequest request = resolved ? resolved->request : FontLookup::MakeFontRequest(m_style, &m_core, false);
  const bool scripted = m_style.GetSuperscript() || m_style.GetSubscript();
  UInt32 size = FontLookup::SizeTo64(m_style.GetFontSize());
  // Styles that differ in something the font request does not hold, such as spacing, keep the
  // face, the fallback lists and the symbol page. Scripted text never stops here, because its
  // loaded size is not the style's own size.
  if (m_face && SameStyleForFont(request, FontLookup::SizeTo64(m_style.GetFontSize()), m_request,
                                 scripted ? FontLookup::SizeTo64(m_style.GetFontSize()) : m_size64) &&
      !scripted) {
    return true;
  }
  // Has to be set before UseSymbolStandIn runs, which builds its own request from m_request.
  m_request = request;
  if (resolved != nullptr) {
    m_face = resolved->face;
    m_symbol_page = resolved->symbol_page;
    m_symbol_page_index = resolved->symbol_page_index;
    m_symbol_base = resolved->symbol_base;
    // The stored size already includes the superscript or subscript factor, so it is not applied a
    // second time.
    size = resolved->size64;
  } else {
    // font_key refers to the shared buffer m_font_key, so the map entry gets a copy of its own.
    std::string owned_key = font_key;
    // Looks in the libraries first and then asks for a face by style. The size is given in 1/64
    // point, so 768 asks for 12 points, and the second search needs a copy of the style carrying
    // that size.
    auto load = [&](UInt32 size64) {
      std::shared_ptr<FT::FreeTypeFace> face = FontLookup::SearchLibraries(m_core, request, size64 / 64.0, {});
      if (!face) {
        SimpleTextStyle sized;
        sized.CopyFormatting(m_style, false);
        sized.SetFontSize(size64 / 64.0);
        face = FontLookup::FaceForStyle(m_core, sized);
      }
      return face;
    };
    // The face is loaded at full size first, since in mode 1 the script factor is read from
    // m_face.
    m_face = load(size);
    UseSymbolStandIn(size);
    if (m_face && scripted) {
      // The script size may come from the face's own OS/2 table.
      const UInt32 scaled = ScriptFontSize64();
      if (scaled != size) {
        size = scaled;
        if (auto smaller = load(size)) m_face = smaller;
      }
    }
    if (m_resolved_fonts.size() >= kMaxResolvedFonts) {
      // m_resolved points into the map, so it is dropped before the entries are destroyed.
      m_resolved = nullptr;
      m_resolved_fonts.clear();
    }
    // A null face is stored too, so a style whose font cannot be found does not start the search
    // again at each switch.
    resolved = &m_resolved_fonts
                    .emplace(std::move(owned_key), ResolvedFont{request, m_face, size, m_symbol_page,
                                                                m_symbol_page_index, m_symbol_base, nullptr, {}})
                    .first->second;
  }
  m_size64 = size;
  m_resolved = resolved;
  // Fallback faces belong to one request and size. Glyph records in cached runs may still name
  // them, and m_fallback_owned keeps those faces alive.
  m_fallback_faces.clear();
  m_fallback_list.clear();
  if (resolved->reported_to == nullptr || resolved->reported_to != m_core.m_run_info) {
    ReportSubstitution();
    resolved->reported_to = m_core.m_run_info;
  }
  return m_face != nullptr;
}

namespace {

// Names compared as families are: case and spaces aside.
bool SameFamilyName(const std::string& a, const std::string& b) {
  // Hyphens are dropped as well as spaces, so "Open Symbol" and "open-symbol" both become
  // "opensymbol".
  auto compact = [](const std::string& t) {
    std::string out;
    for (char c : t)
      if (c != ' ' && c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
  };
  return compact(a) == compact(b);
}

// The stand-in for symbol fonts the machine lacks: a face with the Unicode
// characters of the symbol fonts' code pages.
constexpr char kSymbolStandIn[] = "OpenSymbol";

}  // namespace

// A symbol font the machine lacks is drawn in the symbol stand-in, not in
// whatever face the system's matching offers (a text face that would show
// its codes as letters), and its codes are mapped to Unicode on the way.
void TextContext::UseSymbolStandIn(UInt32 size64) {
  // Cleared before the early returns below, so that each of them leaves the context with no symbol
  // mapping.
  m_symbol_page = nullptr;
  m_symbol_page_index = 0;
  m_symbol_base = 0;
  const std::string family = m_style.GetFontFace().ToStdString();
  const UInt32 index = FontSupport::GetSymbolCodePageIndex(StringRef(family));
  if (index == 0) return;
  // The machine has the family itself, and its face takes the codes as they are.
  if (m_face && SameFamilyName(m_face->GetFamilyName(), family)) return;
  FontRequest stand_in(m_request);
  stand_in.SetName(StringRef(kSymbolStandIn));
  stand_in.ClearStyle();
  std::shared_ptr<FT::FreeTypeFace> face = FontLookup::SearchLibraries(m_core, stand_in, size64 / 64.0, {});
  // The search may answer with some other family; that one is refused and the face found earlier
  // stays.
  if (face && SameFamilyName(face->GetFamilyName(), kSymbolStandIn)) m_face = face;
  // A face with a symbol base or symbol map of its own is not given text mapped to Unicode, so the
  // page stays null.
  if (!m_face || m_face->GetSymbolBase() != 0 || m_face->HasSymbolMap()) return;
  m_symbol_page = FontSupport::GetSymbolCodePage(index);
  // The index is kept in step with the page because ShapeText puts it in the cache key: the same
  // face and text give other glyphs under another code page.
  m_symbol_page_index = m_symbol_page != nullptr ? index : 0;
  m_symbol_base = FontSupport::GetSymbolBase(StringRef(family));
}

// Rewrites the text one character for one character, which RestoreCounts relies on. When it
// returns false the caller shapes the original and leaves `mapped` unused.
bool TextContext::MapSymbolText(StringRef text, std::string& mapped) const {
  if (m_symbol_page == nullptr) return false;
  mapped.clear();
  bool changed = false;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    UInt32 cp = Utf8Next(text, pos);
    UInt32 code = 0;
    // Three ranges lead to an 8-bit code: U+0061 gives 0x61, U+F0B7 gives 0xB7, and with a font
    // base of 0xF100, U+F141 gives 0x41. Codes up to 0x20 are left out, so spaces and control
    // characters pass through unchanged.
    if (cp > 0x20 && cp <= 0xFF)
      code = cp;
    else if (cp > 0xF020 && cp <= 0xF0FF)
      code = cp & 0xFF;
    else if (m_symbol_base != 0 && (cp & ~0xFFu) == m_symbol_base && (cp & 0xFF) > 0x20)
      code = cp & 0xFF;
    if (code != 0) {
      const UInt32 unicode = m_symbol_page->ByteToUnicode(static_cast<UInt8>(code));
      // A result of 0 means that the page has nothing for the code, and the character is kept.
      if (unicode != 0 && unicode != cp) {
        cp = unicode;
        changed = true;
      }
    }
    Utf8Append(mapped, cp);
  }
  return changed;
}

// Walks both texts in step and turns byte counts of the mapped text into byte counts of the
// original. If two one-byte characters became two-byte ones, `from` is 0, 1, 2 and `to` is 0, 2,
// 4; glyph counts of 2 and 2 then become 1 and 1.
void TextContext::RestoreCounts(StringRef text, StringRef mapped, std::vector<ShapedGlyph>& glyphs) {
  // Byte offsets of each character in both texts, character for character.
  std::vector<UInt32> from, to;
  for (UInt32 pos = 0; pos < text.Size();) {
    from.push_back(pos);
    Utf8Next(text, pos);
  }
  from.push_back(text.Size());
  for (UInt32 pos = 0; pos < mapped.Size();) {
    to.push_back(pos);
    Utf8Next(mapped, pos);
  }
  to.push_back(mapped.Size());
  // Without a one-to-one match of characters the offsets cannot be paired, so the counts are left
  // as they are.
  if (from.size() != to.size()) return;
  // A glyph's count covers its cluster's bytes from where the glyphs before
  // it ended.
  UInt32 at = 0;  // character index in both texts
  UInt32 mapped_at = 0;
  for (ShapedGlyph& g : glyphs) {
    // A glyph with no count of its own covers no further bytes and must not move the position.
    if (g.count <= 0) continue;
    const UInt32 end_byte = mapped_at + static_cast<UInt32>(g.count);
    UInt32 end = at;
    while (end + 1 < to.size() && to[end] < end_byte) ++end;
    g.count = static_cast<Int32>(from[end] - from[at]);
    at = end;
    mapped_at = end_byte;
  }
}

// Each pair of a face that stands in for a family and that family is
// reported once; a face of the family asked for is no substitution.
void TextContext::ReportSubstitution() {
  if (!m_face || m_core.m_run_info == nullptr) return;
  const std::string requested = m_style.GetFontFace().ToStdString();
  const std::string found = m_face->GetFamilyName();
  if (requested.empty() || found.empty()) return;
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  if (lower(requested) == lower(found)) return;
  // The set of reported pairs belongs to one run info. When another one is in use the set starts
  // empty, so the new run gets its own warnings.
  if (m_core.m_substitutions_reported_to != m_core.m_run_info) {
    m_core.m_reported_substitutions.clear();
    m_core.m_substitutions_reported_to = m_core.m_run_info;
  }
  if (!m_core.m_reported_substitutions.emplace(found, requested).second) return;
  m_core.m_run_info->AddWarningOnce("Substituted \"" + found + "\" in place of unavailable font \"" + requested + "\"");
}

// Replaces face, request and size but leaves m_style alone. When the search finds nothing, the
// context stays as it was.
bool TextContext::LoadFontForStyle(const iTextStyle& style, bool no_preference,
                                   const std::vector<StringRef>& libraries, Int32 preference) {
  FontRequest request = FontLookup::MakeFontRequest(style, &m_core, no_preference || preference != 0);
  if (!no_preference && preference != 0) request.SetLanguage(preference);
  std::shared_ptr<FT::FreeTypeFace> face = FontLookup::SearchLibraries(m_core, request, style.GetFontSize(), libraries);
  if (!face) return false;
  m_face = std::move(face);
  m_request = request;
  m_size64 = FontLookup::SizeTo64(style.GetFontSize());
  // The new face does not come from an entry of m_resolved_fonts, so fallback searches made for it
  // must not be stored in the old entry.
  m_resolved = nullptr;
  // Ends the address shortcut in ApplyTextStyle, which would otherwise take the held style as
  // still in force.
  m_held_source = nullptr;
  m_fallback_faces.clear();
  m_fallback_list.clear();
  return true;
}

FT::FreeTypeFace* TextContext::CurrentFontFace() {
  if (!m_face && m_has_style) SetTextStyle(m_style, true);
  if (!m_face) {
    throw LayoutException("false", __LINE__, "Layout/FlowDocument/impl/TextContext",
                          "kyv::Layout::PaginationCtx::CurrentFontFace",
                          "Cannot load font, and cannot find any fallback fonts.", 0);
  }
  return m_face.get();
}

bool TextContext::FaceHasSmallCaps() const {
  if (!m_face) return false;
  try {
    // Getting the shaper font can throw; such a face counts as having no small capitals.
    const ShaperFont* font = m_face->GetShaperFont();
    return font != nullptr && font->HasSubstitutionFeature("smcp");
  } catch (const Common::Exception&) {
    return false;
  }
}

FeatureFlags TextContext::Features() const {
  // Every shaping asks; without small capitals the answer follows from the
  // style's flags and the document mode alone.
  const bool face_dependent = m_style.GetSmallCaps() && !m_style.GetAllCaps();
  const UInt32 style_flags = m_style.GetFlags();
  if (!face_dependent && m_features_memo.valid && m_features_memo.style_flags == style_flags &&
      m_features_memo.mode == m_core.m_content_mode) {
    return m_features_memo.features;
  }
  // The order matters: the features of mode 1 are enabled first, and the style's own settings for
  // 1, 3, 10, 17 and 19 are applied after them. Feature 18 has no style setting here.
  FeatureFlags f;
  if (m_core.m_content_mode == 1) {
    for (UInt32 n : {17u, 1u, 3u, 18u, 19u, 10u}) f.Enable(n);
  }
  f.Disable(4);
  f.Set(1, m_style.GetStandardLigatures());
  f.Set(10, m_style.GetHistoricalLigatures());
  f.Set(19, m_style.GetContextualLigatures());
  f.Set(3, m_style.GetDiscretionaryLigatures());
  f.Set(17, m_style.GetKerning());
  // Small capitals of the face's own (4: smcp) when the text asks for them
  // and the content left its lower case for them.
  if (face_dependent && FaceHasSmallCaps()) f.Enable(4);
  // An answer that depends on the face is not kept, because the memo is checked against style
  // flags and mode, not against the face.
  if (!face_dependent) m_features_memo = FeaturesMemo{true, style_flags, m_core.m_content_mode, f};
  return f;
}

// Works in points with negative values upwards and multiplies by 40 at the end. For 10 point
// superscript, mode 2 gives -5 points, or -200, and mode 3 gives -3 points, or -120.
Int32 TextContext::BaselineShift() {
  const bool sup = m_style.GetSuperscript();
  const bool sub = m_style.GetSubscript();
  if (!sup && !sub) return 0;
  const double s = m_style.GetFontSize();
  double shift = 0;
  if (m_core.m_content_mode == 2) {
    shift = sup ? -0.5 * s : 0.2 * s;
  } else if (m_core.m_content_mode == 3) {
    shift = sup ? -0.3 * s : 0.25 * s;
  } else {
    const TT_OS2* os2 = m_face ? m_face->GetOS2Table() : nullptr;
    const double upem = m_face ? m_face->GetUnitsPerEm() : 0;
    // Ascent and descent in points at the style's size.
    const double ascent = m_face && upem > 0 ? m_face->GetFTFace()->ascender / upem * s : 0.8 * s;
    // FreeType gives the descender as a negative number below the baseline, so the sign is turned
    // to get a positive descent.
    const double descent = m_face && upem > 0 ? -m_face->GetFTFace()->descender / upem * s : 0.2 * s;
    if (os2 != nullptr && upem > 0) {
      if (sup) {
        // The face's own offset is a lower bound: the text is raised by at least a third or so of
        // the ascent, or by the part of the ascent that the reduced size leaves free if that is
        // more.
        shift = -std::max(os2->ySuperscriptYOffset / upem * s,
                          std::max(0.33, 1 - os2->ySuperscriptYSize / upem) * ascent);
      } else {
        shift = std::max(os2->ySubscriptYOffset / upem * s, (1 - os2->ySubscriptYSize / upem) * descent);
      }
    } else {
      shift = sup ? -std::max(0.4 * s, 0.4 * ascent) : std::max(0.4 * s, 0.4 * descent);
    }
  }
  return Saturate(shift * 40);
}

std::shared_ptr<FT::FreeTypeFace> TextContext::FindFallbackFace(UInt32 cp) {
  // A stored null is an answer too: the character was searched for without success under this
  // style.
  auto known = m_fallback_faces.find(cp);
  if (known != m_fallback_faces.end()) return known->second;
  // Characters no font can have are not looked for.
  const Int8 type = u_charType(static_cast<UChar32>(cp));
  if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) return nullptr;
  // A fallback face found before often has the neighbours of its first
  // character too (a CJK face, a symbol face): no new search then.
  for (const auto& face : m_fallback_list) {
    if (face->HasCharacter(cp)) {
      m_fallback_faces[cp] = face;
      return face;
    }
  }
  std::shared_ptr<FT::FreeTypeFace> face;
  const std::shared_ptr<FT::FreeTypeFace>* searched = nullptr;
  // Searches kept with the resolved font survive a style switch, unlike m_fallback_faces. A null
  // found here is a known miss and is not searched again.
  if (m_resolved != nullptr) {
    const auto it = m_resolved->searched.find(cp);
    if (it != m_resolved->searched.end()) searched = &it->second;
  }
  if (searched != nullptr) {
    face = *searched;
  } else {
    FontRequest request(m_request);
    // The request is narrowed to this one character, keeping the family name for the first try.
    request.ClearCoverage();
    request.AddCodePoints(reinterpret_cast<const UInt32*>(&cp), 1);
    request.AllowFallback();
    bool failed = false;
    try {
      face = m_core.GetFontFace(request, m_size64, kResolution, {});
      // The lookup may return a face without the character, so the result is checked before it is
      // accepted.
      if (face && !face->HasCharacter(cp)) face.reset();
      if (!face) {
        // Any family that has the character.
        request.SetName(StringRef());
        face = m_core.GetFontFace(request, m_size64, kResolution, {});
        if (face && !face->HasCharacter(cp)) face.reset();
      }
    } catch (const Common::Exception&) {
      face.reset();
      // A search that threw is not stored with the resolved font, so it can be tried again after a
      // style switch; until then m_fallback_faces answers null.
      failed = true;
    }
    if (m_resolved != nullptr && !failed) {
      if (m_resolved->searched.size() >= kMaxFallbackEntries) m_resolved->searched.clear();
      m_resolved->searched.emplace(cp, face);
    }
  }
  // A text of many scripts must not grow the memory of fallback faces
  // without bound.
  if (m_fallback_faces.size() >= kMaxFallbackEntries) m_fallback_faces.clear();
  m_fallback_faces[cp] = face;
  // Shaped glyphs name their face by raw pointer, and cached runs outlast the clearing of the
  // lists above. This entry keeps the face alive for them.
  if (face) m_fallback_owned.emplace(face.get(), face);
  if (face && m_fallback_list.size() < kMaxFallbackFaces &&
      std::find(m_fallback_list.begin(), m_fallback_list.end(), face) == m_fallback_list.end()) {
    m_fallback_list.push_back(face);
  }
  return face;
}

std::shared_ptr<FT::FreeTypeFace> TextContext::SharedFallbackFace(const FT::FreeTypeFace* face) const {
  const auto it = m_fallback_owned.find(face);
  return it != m_fallback_owned.end() ? it->second : nullptr;
}

// Lays out one record per character, with the character scale applied. A size of 768, which is 12
// points, gives 768 * 0.625 / 2 = 240 units, or 6 points each.
Int32 TextContext::AppendFallbackMetrics(StringRef text) {
  const Int32 unit = Saturate(m_size64 * kScale / 2 * XScaleOf(m_style));
  Int32 pen = 0;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt32 start = pos;
    const UInt32 cp = Utf8Next(text, pos);
    ShapedGlyph g;
    g.x = pen;
    g.advance = unit;
    g.character = cp;
    g.count = static_cast<Int32>(pos - start);
    m_work.push_back(g);
    pen = Saturate(static_cast<double>(pen) + unit);
  }
  return pen;
}

// Appends to m_work without clearing it, so callers clear it first when they want this segment
// alone. m_grid_offset must already be set for the text.
Int32 TextContext::AppendSegment(StringRef text, FT::FreeTypeFace* face, const FeatureArray* features, bool rtl) {
  if (face == nullptr) return AppendFallbackMetrics(text);
  ShaperFont* font = nullptr;
  try {
    font = face->GetShaperFont();
  } catch (const Common::Exception&) {
    font = nullptr;
  }
  if (font == nullptr) return AppendFallbackMetrics(text);
  ++m_shaper_calls;
  // A scaled run is measured as wide as it is drawn, so that breaking,
  // justification and tabs see the widths the glyphs take on the page.
  m_shaper.m_xScale = XScaleOf(m_style);
  const ShapedRun run =
      m_shaper.Shape(text, font, kScale, m_grid_offset, 0, m_style.GetSpacingAdjust(), 0, features, rtl);
  // The shaper is shared by later calls, so its scale goes back to 1 after the run.
  m_shaper.m_xScale = 1.0;
  const size_t first = m_work.size();
  m_work.insert(m_work.end(), run.glyphs, run.glyphs + run.count);
  if (m_core.m_visible_whitespace && std::memchr(text.Data(), ' ', text.Size()) != nullptr) {
    // Spaces take the glyph of the middle dot, U+00B7, but keep their own advance, so line widths
    // do not change. Glyph index 0 means that the face has no dot, and the spaces stay as they
    // are.
    const UInt32 dot = face->GetGlyphIndex(0xB7);
    if (dot != 0) {
      for (size_t i = first; i < m_work.size(); ++i) {
        if (m_work[i].character == ' ' && m_work[i].glyph >= 0) m_work[i].glyph = static_cast<Int32>(dot);
      }
    }
  }
  // Summed in double and then clamped, so a very long run cannot overflow Int32.
  double advance = 0;
  for (size_t i = first; i < m_work.size(); ++i) advance += m_work[i].advance;
  return Saturate(advance);
}

// The first character decides for the whole text. A spacing of 30 before an ideograph gives a
// shift of 15; zero or negative spacing gives none.
Int32 TextContext::GridCentring(StringRef text) const {
  const Int32 spacing = m_style.GetSpacingAdjust();
  if (m_core.m_grid_char_space == 0 || spacing <= 0 || m_core.m_content_mode != 1 || text.IsEmpty()) return 0;
  UInt32 pos = 0;
  const UInt32 c = Utf8Next(text, pos);
  const bool east_asian = (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
  return east_asian ? spacing / 2 : 0;
}

// Goes past the cache and the fallback search: the text is shaped anew with the given face, or
// with half-em metrics when the face is null.
ShapedText TextContext::ShapeSegment(StringRef text, FT::FreeTypeFace* face, const FeatureArray* features,
                                     Int32 direction, Int32 x0, Int32 y0) {
  m_grid_offset = GridCentring(text);
  m_work.clear();
  ShapedText out;
  out.text = text;
  out.lead = m_grid_offset;
  out.advance = AppendSegment(text, face, features, m_style.GetRightToLeft());
  out.segments = 1;
  out.faces = face != nullptr ? 1 : 0;
  // Swapping hands over the glyphs without copying and leaves m_work the old storage for reuse.
  m_out.swap(m_work);
  Finish(out, direction, x0, y0);
  out.in_core_buffer = false;
  return out;
}

// Turns the run from its left-to-right frame into the wanted direction and then moves it. With
// direction 3 and no offset, a glyph at (100, 10) goes to (-10, 100).
void TextContext::Finish(ShapedText& out, Int32 direction, Int32 x0, Int32 y0) {
  Int32 ux = 0, uy = 0;
  Unit(direction, ux, uy);
  for (ShapedGlyph& g : m_out) {
    // Both coordinates are read first, because g.x is overwritten before g.y is worked out.
    const Int32 x = g.x, y = g.y;
    g.x = Saturate(static_cast<double>(x) * ux - static_cast<double>(y) * uy + x0);
    g.y = Saturate(static_cast<double>(x) * uy + static_cast<double>(y) * ux + y0);
  }
  out.glyphs = m_out.empty() ? nullptr : m_out.data();
  out.count = static_cast<UInt32>(m_out.size());
}

// Needs a loaded face; ShapeText tests for null before calling.
bool TextContext::FaceCoversText(StringRef text) {
  // The table is rebuilt when the face changes. Holding the old face by shared pointer keeps its
  // address from being reused, so comparing pointers is enough.
  if (m_ascii_face != m_face) {
    m_ascii_face = m_face;
    for (UInt32 c = 0; c < 128; ++c) {
      m_ascii_covered[c] = CharacterSet::IsIgnorable(c) || m_face->HasCharacter(c);
    }
  }
  const CharacterSet& coverage = m_face->GetCoverage();
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt8 byte = static_cast<UInt8>(text[pos]);
    // In UTF-8 a byte below 0x80 is a whole character, so it is looked up without decoding.
    if (byte < 0x80) {
      if (!m_ascii_covered[byte]) return false;
      ++pos;
      continue;
    }
    const UInt32 cp = Utf8Next(text, pos);
    if (!CharacterSet::IsIgnorable(cp) && !coverage.Contains(cp)) return false;
  }
  return true;
}

ShapedText TextContext::ShapeText(StringRef text, Int32 offset, bool allow_fallback, Int32 direction) {
  ShapedText out;
  out.text = text;
  // Answered before any shaping: the preset record has no advance, and neither offset nor baseline
  // shift is applied to it.
  if (text.Size() == 3 && std::memcmp(text.Data(), kBom, 3) == 0) {
    out.glyphs = &m_bom;
    out.count = 1;
    out.kind = ShapedText::kPresetKind;
    return out;
  }
  Int32 ux = 0, uy = 0;
  Unit(direction, ux, uy);
  const Int32 x0 = Saturate(static_cast<double>(ux) * offset);
  Int32 y0 = Saturate(static_cast<double>(uy) * offset);
  // Both vertical shifts go into the origin, not into the cached run. A positive position
  // adjustment raises the text, as negative y is up.
  y0 = Saturate(static_cast<double>(y0) + BaselineShift() -
                std::nearbyint(m_style.GetVerticalPositionAdjustment() * 40));

  const FeatureFlags flags = Features();
  const bool rtl = m_style.GetRightToLeft();
  // Set before the key is built and before AppendSegment, since both read it.
  m_grid_offset = GridCentring(text);
  out.lead = m_grid_offset;

  // The key is built in a buffer kept between calls: most calls find their
  // text cached and then allocate nothing.
  std::string& key = m_key;
  key.clear();
  const FT::FreeTypeFace* face_key = m_face.get();
  key.append(reinterpret_cast<const char*>(&face_key), sizeof face_key);
  const float x_scale = static_cast<float>(XScaleOf(m_style));
  UInt32 x_scale_bits = 0;
  std::memcpy(&x_scale_bits, &x_scale, sizeof x_scale_bits);
  // What changes the shaped glyphs must be in the key; direction and offset are left out because
  // Finish applies them later. One bit is enough for the grid shift, as its size is half the
  // spacing that is already a word of the key. The symbol page index sits above the four flag
  // bits.
  const UInt32 words[6] = {m_size64, flags.enabled, flags.disabled,
                           static_cast<UInt32>(m_style.GetSpacingAdjust()),
                           (rtl ? 1u : 0u) | (allow_fallback ? 2u : 0u) | (m_core.m_visible_whitespace ? 4u : 0u) | (m_grid_offset != 0 ? 8u : 0u) |
                               (m_symbol_page_index << 8),
                           x_scale_bits};
  key.append(reinterpret_cast<const char*>(words), sizeof words);
  key.append(text.Data(), text.Size());
  auto cached = m_cache.find(key);
  if (cached == m_cache.end()) {
    std::string owned_key = key;  // the buffer may serve another call while this run is shaped
    const auto features = m_shaper.GetFeatures(flags.enabled, flags.disabled);
    CachedRun run;
    m_work.clear();
    // A symbol font's codes are shaped as the characters they stand for;
    // the records keep the original's byte counts.
    const StringRef original = text;
    std::string mapped;
    const bool symbol_mapped = MapSymbolText(text, mapped);
    // From here on `text` refers to the local string `mapped`, until the original is put back
    // after shaping.
    if (symbol_mapped) text = StringRef(mapped);
    FT::FreeTypeFace* face = m_face.get();
    // A null face counts as covering, which sends the text to the fallback metrics and leaves the
    // branch below with a face that is not null.
    const bool covered = face == nullptr || FaceCoversText(text);
    if (!allow_fallback || covered) {
      run.advance = AppendSegment(text, face, features.get(), rtl);
      run.segments = 1;
      run.faces = face ? 1 : 0;
      run.glyphs.swap(m_work);
    } else {
      // Segments of characters one face covers, each shaped with its face
      // and laid end to end (right to left: each before the earlier ones).
      struct Segment {
        UInt32 start, end;
        FT::FreeTypeFace* face;
      };
      std::vector<Segment> segments;
      std::vector<const FT::FreeTypeFace*> used;
      UInt32 pos = 0;
      while (pos < text.Size()) {
        const UInt32 start = pos;
        const UInt32 cp = Utf8Next(text, pos);
        FT::FreeTypeFace* seg_face = face;
        // Ignorable characters and spaces stay with the primary face, so they start no fallback
        // search.
        if (!face->HasCharacter(cp) && !CharacterSet::IsIgnorable(cp) && cp != ' ') {
          std::shared_ptr<FT::FreeTypeFace> other = FindFallbackFace(cp);
          // Without any face for it, the primary face draws its .notdef.
          if (other) seg_face = other.get();
        }
        // Neighbours with the same face are joined. If the primary face lacks only X and another
        // face has it, "aXb" gives three segments and two distinct faces.
        if (!segments.empty() && segments.back().face == seg_face) {
          segments.back().end = pos;
        } else {
          segments.push_back(Segment{start, pos, seg_face});
        }
      }
      std::vector<std::vector<ShapedGlyph>> pieces;
      std::vector<Int32> advances;
      for (const Segment& s : segments) {
        m_work.clear();
        advances.push_back(AppendSegment(text.SubStr(static_cast<Int32>(s.start), s.end - s.start), s.face,
                                         features.get(), rtl));
        // Glyph indexes of another face must be drawn in that face.
        if (s.face != face)
          for (ShapedGlyph& g : m_work) g.face = s.face;
        // Cluster data stays relative to the whole text.
        pieces.push_back(m_work);
        if (std::find(used.begin(), used.end(), s.face) == used.end()) used.push_back(s.face);
      }
      Int32 pen = 0;
      for (size_t k = 0; k < pieces.size(); ++k) {
        // Right to left, the last segment is placed first. With advances of 300 and 200, the
        // second piece starts at 0 and the first at 200, for a total of 500.
        const size_t i = rtl ? pieces.size() - 1 - k : k;
        for (ShapedGlyph g : pieces[i]) {
          g.x = Saturate(static_cast<double>(g.x) + pen);
          run.glyphs.push_back(g);
        }
        pen = Saturate(static_cast<double>(pen) + advances[i]);
      }
      run.advance = pen;
      run.segments = static_cast<UInt32>(segments.size());
      run.faces = static_cast<UInt32>(used.size());
    }
    if (symbol_mapped) {
      // Counts are restored before the run is stored, so a later cache hit needs no mapping.
      RestoreCounts(original, text, run.glyphs);
      text = original;
    }
    // The faces are released together with the entries whose keys hold their addresses, and before
    // the new run is inserted, so `cached` stays valid.
    if (m_cache.size() >= kMaxCachedTexts) {
      m_cache.clear();
      m_cache_faces.clear();
    }
    // The key holds the face's address: the face stays alive while its
    // entries do, so no other face can take that address.
    if (m_face && (m_cache_faces.empty() || m_cache_faces.back() != m_face)) {
      if (std::find(m_cache_faces.begin(), m_cache_faces.end(), m_face) == m_cache_faces.end()) {
        m_cache_faces.push_back(m_face);
      }
    }
    cached = m_cache.emplace(std::move(owned_key), std::move(run)).first;
  }
  out.advance = cached->second.advance;
  out.segments = cached->second.segments;
  out.faces = cached->second.faces;
  // Direction 2 has the unit vector (1, 0), so with a zero origin Finish would change nothing and
  // the copy can be saved.
  if (direction == 2 && x0 == 0 && y0 == 0) {
    // Already in place: the cached records serve until the next call.
    const std::vector<ShapedGlyph>& glyphs = cached->second.glyphs;
    out.glyphs = glyphs.empty() ? nullptr : glyphs.data();
    out.count = static_cast<UInt32>(glyphs.size());
    return out;
  }
  // Works on a copy, because the cached run has to stay at the origin for calls with another
  // offset or direction.
  m_out = cached->second.glyphs;
  Finish(out, direction, x0, y0);
  return out;
}

}  // namespace Layout
}  // namespace kyv
