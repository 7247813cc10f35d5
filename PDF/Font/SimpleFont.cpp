#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PDF/BuiltinFont.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/Encoding.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "PDF/Font/GlyphList.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

const std::string kNoName;

// A value's slot in the font's 0..255 code range: numbers far outside it
// would overflow the arithmetic of the code counters.
bool ToCode(double v, Int64& code) {
  if (!std::isfinite(v) || v < -1e9 || v > 1e9) return false;
  code = static_cast<Int64>(v);
  return true;
}

FT_UInt CharIndexIn(FT_Face face, Int32 charmap, FT_ULong code) {
  if (charmap < 0 || charmap >= face->num_charmaps) return 0;
  if (FT_Set_Charmap(face, face->charmaps[charmap]) != 0) return 0;
  return FT_Get_Char_Index(face, code);
}

FT_UInt NameIndex(FT_Face face, const std::string& name) {
  if (name.empty() || !FT_HAS_GLYPH_NAMES(face)) return 0;
  return FT_Get_Name_Index(face, name.c_str());
}

// The Mac OS Roman code of a glyph name; -1 when it has none.
Int32 MacRomanCode(const std::string& name) {
  const char* const* mac = GetEncodingTable(EncodingKind::kMacRoman);
  for (Int32 c = 0; c < 256; ++c)
    if (mac[c] != nullptr && name == mac[c]) return c;
  return -1;
}

// The letters a ligature's name (f_i, f_f_l) reads as, one for each of its
// components, into `out`: 0 when the name is none, or a component names
// nothing. Read as its first letter alone, the ligature's code was the
// letter's own, and new text set in it drew the ligature: every "f" an "fi".
UInt32 LigatureNameToUnicode(const std::string& name, bool zapf, UInt32* out, UInt32 capacity) {
  const size_t length = std::min(name.find('.'), name.size());
  const size_t underscore = name.find('_');
  if (underscore == 0 || underscore >= length) return 0;
  UInt32 n = 0;
  for (size_t at = 0; at < length;) {
    const size_t end = std::min(name.find('_', at), length);
    if (end == at || n == capacity) return 0;
    const UInt32 u = GlyphNameToUnicode(name.substr(at, end - at).c_str(), zapf);
    if (u == 0) return 0;
    out[n++] = u;
    at = end + 1;
  }
  return n >= 2 ? n : 0;
}

// Cached in place of a value for a code named as a ligature.
constexpr UInt32 kLigatureName = 0xFFFFFFFFu;

}  // namespace

SimpleFont::SimpleFont(SDF::Obj* dict) : FontImpl(dict) {
  const char* base = FindName(dict, "BaseFont");
  m_std_font = Fnt::FindStandardFont(base);
  ReadEncoding();
  ReadWidths();
}

void SimpleFont::ReadEncoding() {
  SDF::Obj* enc = FindEntry(mp_font_dict, "Encoding");
  const char* base_name = nullptr;
  SDF::Obj* differences = nullptr;
  if (enc != nullptr && enc->IsName()) {
    base_name = enc->GetName();
  } else if (enc != nullptr && enc->IsDict()) {
    base_name = FindName(enc, "BaseEncoding");
    differences = FindEntry(enc, "Differences");
  }
  m_has_encoding = enc != nullptr;
  EncodingKind kind;
  const char* const* table = nullptr;
  bool symbol_std = m_std_font == 8 || m_std_font == 13;
  if (EncodingKindFromName(base_name, kind) && !symbol_std) {
    table = GetEncodingTable(kind);
    m_has_base_encoding = true;
  } else if (m_std_font != kNoStandardFont && (!m_embedded || symbol_std)) {
    table = gl_builtin_fonts[m_std_font].encoding;
  } else if (!m_embedded && !IsSymbolic()) {
    table = GetEncodingTable(Fnt::GetFontType(mp_font_dict) == kFontTrueType ? EncodingKind::kWinAnsi : EncodingKind::kStandard);
  }
  // Otherwise the font's own encoding applies, found through its face.
  if (table != nullptr)
    for (int c = 0; c < 256; ++c)
      if (table[c] != nullptr) m_names[c] = table[c];
  if (differences != nullptr && differences->IsArray()) {
    Int64 code = 0;
    int size = differences->Size();
    for (int i = 0; i < size; ++i) {
      SDF::Obj* item = differences->GetAt(i);
      if (item == nullptr) continue;
      if (item->IsNumber()) {
        // Writers that store a code signed mean its magnitude.
        if (!ToCode(std::fabs(item->GetNumber()), code)) code = -1;
      } else if (item->IsName()) {
        if (code >= 0 && code < 256) {
          m_names[code] = item->GetName();
          m_is_difference[code] = true;
        }
        if (code >= 0) ++code;
      }
    }
    // The codes neither the base encoding nor the differences name take
    // their StandardEncoding names. A program's own encoding is left to
    // answer for them when there is no base encoding: it, not the standard
    // one, is what such a font's codes mean.
    if (table != nullptr || !m_embedded) {
      const char* const* standard = GetEncodingTable(EncodingKind::kStandard);
      for (int c = 0; c < 256; ++c)
        if (m_names[c].empty() && standard[c] != nullptr) m_names[c] = standard[c];
    }
  }
}

void SimpleFont::ReadWidths() {
  SDF::Obj* widths = FindEntry(mp_font_dict, "Widths");
  m_widths_entry = widths != nullptr;
  if (widths == nullptr || !widths->IsArray()) return;
  Int64 first = 0;
  if (!ToCode(FindNumber(mp_font_dict, "FirstChar", 0), first)) first = 0;
  // LastChar ends the array's codes; one outside 0..255 (or missing) leaves
  // the array's length to decide.
  Int64 last = 255;
  if (!ToCode(FindNumber(mp_font_dict, "LastChar", 255), last) || last < 0 || last > 255) last = 255;
  // A FirstChar outside 0..255 or a Widths array of the wrong length keeps
  // the widths the array holds for codes 0..255; the rest take MissingWidth.
  int size = widths->Size();
  for (int i = 0; i < size; ++i) {
    Int64 code = first + i;
    if (code < 0) continue;
    if (code > last) break;
    SDF::Obj* w = widths->GetAt(i);
    if (w == nullptr || !w->IsNumber() || !std::isfinite(w->GetNumber())) continue;
    m_widths[code] = w->GetNumber();
    m_has_width[code] = true;
    m_lists_widths = true;
  }
}

const std::string& SimpleFont::GetGlyphName(UInt32 code) const { return code < 256 ? m_names[code] : kNoName; }

double SimpleFont::GetWidth(UInt32 code) {
  if (code > 255) return 0;  // no such code in a one-byte font
  if (m_has_width[code]) return m_widths[code];
  // A code the font's own Widths leave out advances by MissingWidth, as
  // the page is drawn, a standard font's too: its standard metrics stand
  // only for a font that lists no widths.
  if (m_std_font != kNoStandardFont && !m_lists_widths) {
    const BuiltinFontWidthTable* widths = BuiltinFontWidths(m_std_font);
    UInt32 known = m_std_width[code].load(std::memory_order_relaxed);
    if (known == 0) {
      const std::string& name = m_names[code];
      UInt16 width = 0;
      const bool found = !name.empty() && widths != nullptr && widths->GetWidth(name.c_str(), width);
      known = found ? UInt32(width) + 2 : 1;
      m_std_width[code].store(known, std::memory_order_relaxed);
    }
    if (known > 1) return double(known - 2);
    UInt16 width = 0;
    // The white-space bytes of PDF advance as a space where the encoding
    // gives them no glyph the metrics know.
    const bool white = code == 0x00 || code == 0x09 || code == 0x0A || code == 0x0C || code == 0x0D || code == 0x20;
    if (white && widths != nullptr && widths->GetWidth("space", width)) return width;
    return m_missing_width;
  }
  if (m_missing_width == 0 && !m_widths_entry) {
    // No widths at all: the program's own advance.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    EnsureFace();
    UInt32 index = 0;
    if (m_face && LookupGlyph(code, index)) {
      try {
        double units = GetUnitsPerEm();
        return m_face->GetGlyphAdvance(index) * 1000.0 / units;
      } catch (const std::exception&) {
      }
    }
  }
  return m_missing_width;
}

bool SimpleFont::AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) {
  if (const CMap* to_unicode = GetToUnicode()) to_unicode->AppendUnicodeCodeRanges(out);
  // Every one-byte code may have text through its glyph name.
  out.emplace_back(0, 255);
  return true;
}

UInt32 SimpleFont::MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) {
  if (capacity == 0 || out == nullptr) return 0;
  if (const CMap* to_unicode = GetToUnicode()) {
    UInt32 n = to_unicode->MapToUnicode(code, out, capacity);
    if (n > 0) return n;
  }
  if (code > 255) return 0;
  bool zapf = m_std_font == 13;
  if (!m_names[code].empty()) {
    UInt32 known = m_name_unicode[code].load(std::memory_order_relaxed);
    if (known == 0) {
      UInt32 letters[8];
      known = LigatureNameToUnicode(m_names[code], zapf, letters, 8) ? kLigatureName
                                                                       : GlyphNameToUnicode(m_names[code].c_str(), zapf) + 1;
      m_name_unicode[code].store(known, std::memory_order_relaxed);
    }
    if (known == kLigatureName) {
      if (UInt32 n = LigatureNameToUnicode(m_names[code], zapf, out, capacity)) return n;
      out[0] = GlyphNameToUnicode(m_names[code].c_str(), zapf);
      return out[0] ? 1 : 0;
    }
    if (known > 1) {
      out[0] = known - 1;
      return 1;
    }
    return 0;
  }
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    EnsureFace();
    UInt32 index = 0;
    if (m_face && LookupGlyph(code, index) && FT_HAS_GLYPH_NAMES(m_face->GetFTFace())) {
      char buf[64] = {};
      if (FT_Get_Glyph_Name(m_face->GetFTFace(), index, buf, sizeof buf - 1) == 0) name = buf;
    }
  }
  if (UInt32 n = LigatureNameToUnicode(name, zapf, out, capacity)) return n;
  if (UInt32 u = GlyphNameToUnicode(name.c_str(), zapf)) {
    out[0] = u;
    return 1;
  }
  // Names like "g12" or "cid34" say nothing; symbolic fonts mean their codes.
  if (name.empty() && IsSymbolic() && code >= 0x20) {
    out[0] = code;
    return 1;
  }
  return 0;
}

std::vector<UInt32> SimpleFont::GetSubstituteCodePoints() {
  // The codes the font gives widths (without Widths, those its Differences
  // name: a base encoding alone says nothing of what the text uses), by the
  // Unicode values of their glyph names.
  // Codes without a glyph name that ToUnicode maps count by that value.
  bool any_width = false;
  for (bool w : m_has_width) any_width = any_width || w;
  const CMap* to_unicode = GetToUnicode();
  std::vector<UInt32> code_points;
  for (UInt32 code = 0; code < 256; ++code) {
    if (any_width ? !m_has_width[code] || m_widths[code] <= 0 : !m_is_difference[code] && !to_unicode) continue;
    UInt32 u = m_names[code].empty() ? 0 : GlyphNameToUnicode(m_names[code].c_str(), m_std_font == 13);
    UInt32 text[4] = {};
    if (u == 0 && to_unicode != nullptr && to_unicode->MapToUnicode(code, text, 4) == 1) u = text[0];
    if (u != 0) code_points.push_back(u);
  }
  return code_points;
}

bool SimpleFont::LookupByName(UInt32 code, UInt32& index) {
  index = 0;
  if (!m_face || code > 255) return false;
  FT_Face face = m_face->GetFTFace();
  const std::string& name = m_names[code];
  if (FT_UInt gid = NameIndex(face, name)) {
    index = gid;
    return true;
  }
  // The program's own encoding, unless Differences named another glyph.
  if (!m_is_difference[code] || name.empty()) {
    for (Int32 i = 0; i < face->num_charmaps; ++i) {
      FT_Encoding e = face->charmaps[i]->encoding;
      if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_EXPERT ||
          e == FT_ENCODING_ADOBE_LATIN_1 || (name.empty() && e == FT_ENCODING_MS_SYMBOL)) {
        if (FT_UInt gid = CharIndexIn(face, i, code)) {
          index = gid;
          return true;
        }
      }
    }
  }
  UInt32 unicode = GlyphNameToUnicode(name.c_str(), m_std_font == 13);
  if (unicode != 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    if (FT_UInt gid = FT_Get_Char_Index(face, unicode)) {
      index = gid;
      return true;
    }
  }
  // A bare CFF program without names or encoding: codes are glyph indices.
  if (name.empty() && face->num_charmaps == 0 && code < static_cast<UInt32>(face->num_glyphs)) {
    index = code;
    return code != 0;
  }
  // A substitute knows nothing of the original's codes: the text's Unicode
  // value (ToUnicode), else the code read as one, finds the glyph.
  if (!m_embedded && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    UInt32 text[4] = {};
    const CMap* to_unicode = GetToUnicode();
    if (to_unicode != nullptr && to_unicode->MapToUnicode(code, text, 4) == 1) {
      if (FT_UInt gid = FT_Get_Char_Index(face, text[0])) {
        index = gid;
        return true;
      }
    }
    if (name.empty() && code >= 0x20) {
      if (FT_UInt gid = FT_Get_Char_Index(face, code)) {
        index = gid;
        return true;
      }
    }
  }
  return false;
}

void TrueTypeFont::OnFaceOpened() {
  FT_Face face = m_face->GetFTFace();
  for (Int32 i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (cm->platform_id == 3 && cm->encoding_id == 1 && m_cmap_31 < 0) m_cmap_31 = i;
    else if (cm->platform_id == 3 && cm->encoding_id == 0 && m_cmap_30 < 0) m_cmap_30 = i;
    else if (cm->platform_id == 1 && cm->encoding_id == 0 && m_cmap_10 < 0) m_cmap_10 = i;
    else if (m_cmap_other < 0) m_cmap_other = i;
    // Platform 0 maps are Unicode; (0,5) holds variation sequences only.
    if (cm->platform_id == 0 && cm->encoding_id != 5 && m_cmap_uni < 0) m_cmap_uni = i;
  }
  if (m_cmap_31 >= 0) m_cmap_uni = m_cmap_31;
  Int32 chosen;
  if (ReadsCodesByName())
    chosen = m_cmap_uni >= 0 ? m_cmap_uni : m_cmap_10;
  else if (m_embedded && !IsSymbolic())
    chosen = m_cmap_31 >= 0 ? m_cmap_31 : m_cmap_10 >= 0 ? m_cmap_10 : m_cmap_30 >= 0 ? m_cmap_30 : m_cmap_other;
  else if (m_embedded)
    chosen = m_cmap_30 >= 0 ? m_cmap_30 : m_cmap_10 >= 0 ? m_cmap_10 : m_cmap_31 >= 0 ? m_cmap_31 : m_cmap_other;
  else
    chosen = -1;  // a standard substitute is found by name
  if (chosen >= 0) m_chosen = {face->charmaps[chosen]->platform_id, face->charmaps[chosen]->encoding_id};
}

bool TrueTypeFont::ReadsCodesByName() {
  // A symbolic font whose dictionary gives an encoding means the encoding's
  // glyphs; only a symbol map (3,0) says its codes are meant as they are.
  return m_embedded && IsSymbolic() && m_has_encoding && m_cmap_30 < 0 && (m_cmap_uni >= 0 || m_cmap_10 >= 0);
}

std::pair<Int32, Int32> TrueTypeFont::GetChosenCmap() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  return m_chosen;
}

bool TrueTypeFont::LookupGlyph(UInt32 code, UInt32& index) {
  index = 0;
  if (!m_face || code > 255) return false;
  if (!m_embedded) return LookupByName(code, index);
  FT_Face face = m_face->GetFTFace();
  const std::string& name = m_names[code];
  auto found = [&](FT_UInt gid) {
    index = gid;
    return gid != 0;
  };
  bool symbolic = IsSymbolic();
  if (!name.empty() && ReadsCodesByName()) {
    // The glyph of the name through the Unicode map, the program's names,
    // then the Mac Roman map; a name none of them knows falls back to the
    // code itself below, as such fonts drew before.
    if (UInt32 unicode = GlyphNameToUnicode(name.c_str()); unicode != 0 && m_cmap_uni >= 0)
      for (UInt32 u : {unicode, unicode == 0x22EF ? 0x2026u : 0u})
        if (u != 0 && found(CharIndexIn(face, m_cmap_uni, u))) return true;
    if (found(NameIndex(face, name))) return true;
    Int32 mac = m_cmap_10 >= 0 ? MacRomanCode(name) : -1;
    if (mac >= 0 && found(CharIndexIn(face, m_cmap_10, static_cast<UInt32>(mac)))) return true;
  }
  if (m_chosen == std::make_pair(3, 1) || (!symbolic && m_cmap_31 >= 0)) {
    UInt32 unicode = GlyphNameToUnicode(name.c_str());
    if (unicode == 0 && (symbolic || name.empty())) unicode = code;
    if (unicode != 0 && found(CharIndexIn(face, m_cmap_31, unicode))) return true;
  }
  if (m_cmap_30 >= 0 && (symbolic || !m_has_base_encoding || m_chosen == std::make_pair(3, 0))) {
    for (UInt32 base : {0u, 0xF000u, 0xF100u, 0xF200u})
      if (found(CharIndexIn(face, m_cmap_30, base + code))) return true;
  }
  if (m_cmap_10 >= 0) {
    Int32 mac = !symbolic && !name.empty() ? MacRomanCode(name) : -1;
    if (found(CharIndexIn(face, m_cmap_10, mac >= 0 ? static_cast<UInt32>(mac) : code))) return true;
  }
  if (found(NameIndex(face, name))) return true;
  if (m_cmap_other >= 0 && found(CharIndexIn(face, m_cmap_other, code))) return true;
  // A program without any cmap: codes are glyph indices.
  if (face->num_charmaps == 0 && code < static_cast<UInt32>(face->num_glyphs)) return found(code);
  return false;
}

Type3Font::Type3Font(SDF::Obj* dict) : SimpleFont(dict) {
  m_face_tried = true;  // glyphs are content streams
  m_embedded = true;
  SDF::Obj* matrix = FindEntry(dict, "FontMatrix");
  if (matrix != nullptr && matrix->IsArray() && matrix->Size() == 6) {
    for (int i = 0; i < 6; ++i) {
      SDF::Obj* v = matrix->GetAt(i);
      if (v != nullptr && v->IsNumber() && std::isfinite(v->GetNumber())) m_matrix[i] = v->GetNumber();
    }
  }
  SDF::Obj* bbox = FindEntry(dict, "FontBBox");
  if (bbox != nullptr && bbox->IsArray() && bbox->Size() == 4) {
    std::array<double, 4> b{};
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* v = bbox->GetAt(i);
      b[i] = v != nullptr && v->IsNumber() && std::isfinite(v->GetNumber()) ? v->GetNumber() : 0;
    }
    m_font_bbox = {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
  }
}

std::string Type3Font::GetName() const {
  const char* name = FindName(mp_font_dict, "Name");
  return name ? name : "";
}

namespace {

// The element a glyph's content begins with, read with the font's resources;
// calls `use` with it (null when the content has none).
template <typename Use>
void WithFirstElement(SDF::Obj* font_dict, SDF::Obj* stream, Use use) {
  ElementReaderImpl reader;
  SDF::Obj* resources = FindEntry(font_dict, "Resources");
  reader.Begin(stream, resources != nullptr && resources->IsDict() ? resources : nullptr, nullptr);
  use(reader.Next());
  reader.End();
}

}  // namespace

bool Type3Font::GetGlyphMetrics(UInt32 code, double advance[2], std::array<double, 4>& box, bool& is_d0) {
  SDF::Obj* stream = GetGlyphStream(code);
  if (stream == nullptr) return false;
  std::vector<double> metrics;
  try {
    WithFirstElement(mp_font_dict, stream, [&metrics](Element* e) {
      if (e != nullptr && e->GetGState() != nullptr) metrics = e->GetGState()->GetGlyphMetrics();
    });
  } catch (const std::exception&) {
    return false;
  }
  if (metrics.size() != 2 && metrics.size() != 6) return false;
  advance[0] = metrics[0];
  advance[1] = metrics[1];
  is_d0 = metrics.size() == 2;
  box = {};
  if (!is_d0) box = {metrics[2], metrics[3], metrics[4], metrics[5]};
  return true;
}

bool Type3Font::AreAllGlyphsEmpty() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  if (m_font_bbox != std::array<double, 4>{}) return false;
  if (m_empty_known) return m_empty;
  m_empty_known = true;
  m_empty = true;
  for (UInt32 code = 0; code < 256 && m_empty; ++code) {
    SDF::Obj* stream = GetGlyphStream(code);
    if (stream == nullptr) continue;
    try {
      WithFirstElement(mp_font_dict, stream, [this](Element* e) {
        if (e != nullptr) m_empty = false;
      });
    } catch (const std::exception&) {
      m_empty = false;
    }
  }
  return m_empty;
}

double Type3Font::GetWidth(UInt32 code) {
  // Widths are in glyph space; text space is 1000 units of the matrix's scale.
  if (code > 255 || !m_has_width[code]) return m_missing_width * m_matrix[0] * 1000;
  return m_widths[code] * m_matrix[0] * 1000;
}

SDF::Obj* Type3Font::GetGlyphStream(UInt32 code) {
  if (code > 255 || m_names[code].empty()) return nullptr;
  SDF::Obj* glyph = FindEntry(FindEntry(mp_font_dict, "CharProcs"), m_names[code].c_str());
  return glyph != nullptr && glyph->IsStream() ? glyph : nullptr;
}

}  // namespace PDF
}  // namespace kyv
