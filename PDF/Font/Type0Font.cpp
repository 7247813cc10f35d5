/*
 * Turns the character codes of a composite font into CIDs, and CIDs into widths, vertical metrics,
 * glyphs and Unicode text. Type0Font holds the encoding CMap and forwards nearly all glyph
 * questions to its descendant CIDFont after MapToCID, so the face and its caches live in the
 * descendant. CIDFont reads the width tables once in its constructor and keeps them sorted for
 * lookup. Its face is chosen later, on first need, and may be chosen again when
 * PrepareToRenderText brings characters that face lacks. A CIDFont's face, prepared text and
 * measured widths are shared state guarded by m_mutex.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "PDF/Font/GlyphList.h"
#include "PDF/Font/SystemSubstitute.h"
#include "Common/ResourceRegistry.h"
#include "Common/UString.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

// Numbers above this are not taken as CIDs, and the end of a width range is cut back to it.
constexpr UInt32 kMaxCID = 0xFFFFFF;
// The limit, 1,048,576, applies separately to the width ranges, the listed width values, the
// vertical ranges and the cached face advances of one font.
constexpr size_t kMaxWidthEntries = 1u << 20;

// Fractions are cut off, so 12.7 gives CID 12. Negative, non-finite and too large numbers are
// refused and leave `cid` as it was, which callers rely on when they test the result before
// reading it.
bool ToCID(SDF::Obj* v, UInt32& cid) {
  if (v == nullptr || !v->IsNumber()) return false;
  double d = v->GetNumber();
  if (!std::isfinite(d) || d < 0 || d > kMaxCID) return false;
  cid = static_cast<UInt32>(d);
  return true;
}

// The UCS-2 CMap of a character collection, for Unicode of fonts whose
// encoding is a predefined CMap of that collection.
std::shared_ptr<const CMap> CollectionUnicode(const std::string& registry, const std::string& ordering) {
  // Both parts of the collection must match: "Adobe" with "Japan1" loads Adobe-Japan1-UCS2, while
  // an Identity ordering has no such CMap and gives null.
  if (registry != "Adobe") return nullptr;
  for (const char* o : {"Japan1", "GB1", "CNS1", "Korea1"})
    if (ordering == o) return CMap::GetPredefined("Adobe-" + ordering + "-UCS2");
  return nullptr;
}

// The standard Macintosh glyph order, which the Windows core fonts keep for
// their first 258 glyphs.
const char* const kMacGlyphOrder[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft",
    "bar", "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis",
    "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger",
    "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal",
    "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral", "ordfeminine",
    "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin",
    "approxequal", "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft",
    "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase",
    "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave",
    "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth",
    "Yacute", "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior",
    "onehalf", "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};

// The descendant dictionary of a Type 0 font.
SDF::Obj* desc_dict_of(SDF::Obj* font) {
  // Accepts the usual array, of which the first entry counts, and also a dictionary written
  // directly in its place. The result may be null, and an array's entry is returned without
  // checking that it is a dictionary.
  SDF::Obj* kids = FindEntry(font, "DescendantFonts");
  if (kids != nullptr && kids->IsArray() && kids->Size() > 0) return kids->GetAt(0);
  return kids != nullptr && kids->IsDict() ? kids : nullptr;
}

}  // namespace

CIDFont::CIDFont(SDF::Obj* dict, bool type2) : FontImpl(dict), m_type2(type2) {
  m_default_width = FindNumber(dict, "DW", 1000);
  if (!std::isfinite(m_default_width)) m_default_width = 1000;
  SDF::Obj* info = FindEntry(dict, "CIDSystemInfo");
  if (SDF::Obj* ordering = FindEntry(info, "Ordering"); ordering != nullptr && ordering->IsString())
    m_ordering = ordering->GetAsPDFText();
  SDF::Obj* w = FindEntry(dict, "W");
  m_has_w = w != nullptr && w->IsArray();
  // The marker for widths taken from the program matters only without a W array, since GetWidth
  // prefers stated widths over a face's advances.
  if (!m_has_w) {
    SDF::Obj* later = FindEntry(dict, Fnt::kProgramWidthsKey);
    m_widths_from_program = later != nullptr && later->IsBool() && later->GetBool();
  }
  if (w != nullptr && w->IsArray()) {
    int size = w->Size();
    // W mixes two forms, told apart by the entry after the first CID. In [10 [500 600] 20 25 700],
    // CIDs 10 and 11 get 500 and 600 from m_width_values, and 20 to 25 share the width 700. An
    // array_index of -1 marks the shared form.
    for (int i = 0; i < size && m_widths.size() < kMaxWidthEntries;) {
      UInt32 first;
      if (!ToCID(w->GetAt(i), first)) {
        // An entry that is no CID is skipped alone, so reading picks up again at the next usable
        // number.
        ++i;
        continue;
      }
      SDF::Obj* next = i + 1 < size ? w->GetAt(i + 1) : nullptr;
      if (next != nullptr && next->IsArray()) {
        Int32 start = static_cast<Int32>(m_width_values.size());
        int n = next->Size();
        for (int k = 0; k < n && m_width_values.size() < kMaxWidthEntries; ++k) {
          SDF::Obj* v = next->GetAt(k);
          // A value that is not a number still takes its slot with the default width; dropping it
          // would shift the widths of all later CIDs in this list.
          m_width_values.push_back(v != nullptr && v->IsNumber() ? v->GetNumber() : m_default_width);
        }
        UInt32 count = static_cast<UInt32>(m_width_values.size() - start);
        // An empty list adds no range, because count - 1 would wrap around at zero.
        if (count > 0) m_widths.push_back({first, std::min<UInt32>(kMaxCID, first + count - 1), 0, start});
        i += 2;
      } else {
        UInt32 last;
        SDF::Obj* width = i + 2 < size ? w->GetAt(i + 2) : nullptr;
        if (ToCID(next, last) && width != nullptr && width->IsNumber() && last >= first)
          m_widths.push_back({first, last, width->GetNumber(), -1});
        // The three entries are passed over even when the range is rejected, for instance when its
        // last CID is below its first.
        i += 3;
      }
    }
    // Lookup needs the ranges ordered by first CID. The sort is stable so that ranges with the
    // same first CID keep their order in the array; GetWidth walks backwards and so meets the
    // later one first.
    std::stable_sort(m_widths.begin(), m_widths.end(),
                     [](const WidthRange& a, const WidthRange& b) { return a.first < b.first; });
  }
  SDF::Obj* dw2 = FindEntry(dict, "DW2");
  // Each of the two defaults is replaced on its own, so one bad number leaves the other usable and
  // the initial value of its own field in force.
  if (dw2 != nullptr && dw2->IsArray() && dw2->Size() == 2) {
    SDF::Obj* vy = dw2->GetAt(0);
    SDF::Obj* w1y = dw2->GetAt(1);
    if (vy != nullptr && vy->IsNumber() && std::isfinite(vy->GetNumber())) m_dw2_vy = vy->GetNumber();
    if (w1y != nullptr && w1y->IsNumber() && std::isfinite(w1y->GetNumber())) m_dw2_w1y = w1y->GetNumber();
  }
  SDF::Obj* w2 = FindEntry(dict, "W2");
  if (w2 != nullptr && w2->IsArray()) {
    // Leaves `out` untouched on failure; a range is therefore stored only after all three of its
    // numbers were read.
    auto number = [](SDF::Obj* v, double& out) {
      if (v == nullptr || !v->IsNumber() || !std::isfinite(v->GetNumber())) return false;
      out = v->GetNumber();
      return true;
    };
    int size = w2->Size();
    for (int i = 0; i < size && m_vertical.size() < kMaxWidthEntries;) {
      UInt32 first;
      if (!ToCID(w2->GetAt(i), first)) {
        ++i;
        continue;
      }
      SDF::Obj* next = i + 1 < size ? w2->GetAt(i + 1) : nullptr;
      if (next != nullptr && next->IsArray()) {
        int n = next->Size();
        // The listed form holds three numbers per CID. 120 [-1000 500 880 -900 450 880] gives CID
        // 120 the advance -1000 and origin (500, 880), and CID 121 the advance -900 and origin
        // (450, 880). An incomplete group at the end is ignored, and a bad group is skipped
        // without moving the CIDs after it.
        for (int k = 0; k + 2 < n && m_vertical.size() < kMaxWidthEntries && first + k / 3 <= kMaxCID; k += 3) {
          double w1y, vx, vy;
          if (number(next->GetAt(k), w1y) && number(next->GetAt(k + 1), vx) && number(next->GetAt(k + 2), vy))
            m_vertical.push_back({first + k / 3, first + k / 3, w1y, vx, vy});
        }
        i += 2;
      } else {
        UInt32 last;
        double w1y, vx, vy;
        // The range form takes five entries: first CID, last CID, then advance and origin shared
        // by the whole range.
        if (ToCID(next, last) && last >= first && i + 4 < size && number(w2->GetAt(i + 2), w1y) &&
            number(w2->GetAt(i + 3), vx) && number(w2->GetAt(i + 4), vy))
          m_vertical.push_back({first, last, w1y, vx, vy});
        i += 5;
      }
    }
  }
  // Same order as the widths, for the same backward search in GetVerticalMetrics.
  std::stable_sort(m_vertical.begin(), m_vertical.end(),
                   [](const VerticalRange& a, const VerticalRange& b) { return a.first < b.first; });
  if (type2) {
    SDF::Obj* map = FindEntry(dict, "CIDToGIDMap");
    if (map != nullptr && map->IsStream()) {
      std::vector<UInt8> data;
      try {
        if (ReadFontStream(map, data, 2 * 65536 * 2)) {
          m_cid_to_gid.resize(data.size() / 2);
          // Each glyph index is two bytes, high byte first: 01 2C at offset 2k maps CID k to glyph
          // 300. An odd byte at the end is dropped by the halved size.
          for (size_t k = 0; k < m_cid_to_gid.size(); ++k)
            m_cid_to_gid[k] = static_cast<UInt16>((data[2 * k] << 8) | data[2 * k + 1]);
          // Cleared only once the map is filled, so a failed read leaves LookupGlyph using CIDs as
          // glyph indexes.
          m_gid_map_identity = false;
        }
      } catch (const std::exception&) {
        // A map that cannot be read is taken as Identity.
      }
    }
  }
}

// A W array wins over the other sources. Without one, widths come from m_program_widths if set,
// then from the face's advances for described or program-measured fonts, and otherwise from the
// default. Results are in thousandths of the font size.
double CIDFont::GetWidth(UInt32 cid) {
  if (m_program_widths && !m_has_w) {
    const std::vector<Int32>& widths = *m_program_widths;
    // This list starts at CID 1, so CID 5 reads entry 4. CID 0 and CIDs past the end get the
    // default.
    return cid >= 1 && cid <= widths.size() ? widths[cid - 1] : m_default_width;
  }
  if ((m_description || m_widths_from_program) && !m_has_w) {
    // A font made from a description carries no widths until it is saved:
    // its substitute's advances are its widths; nor does a created font
    // waiting for its subset, whose program's advances are.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The cache belongs to the current face; PrepareToRenderText empties it when it gives that
    // face up.
    if (auto found = m_face_widths.find(cid); found != m_face_widths.end()) return found->second;
    EnsureFace();
    double width = m_default_width;
    UInt32 index = 0;
    // A character the face lacks is drawn and measured as its .notdef, the
    // advance text shaping gives it too: its stated width is that advance,
    // not the default, or text placed after it would overlap it.
    if (m_face && (LookupGlyph(cid, index) || (m_unicode_cids && cid != 0))) {
      FT::FreeTypeLockGuard lock;
      FT_Face face = m_face->GetFTFace();
      FT_Fixed advance = 0;
      // Font units are scaled to 1000 per em and rounded: an advance of 1229 at 2048 units per em
      // gives 600.1, stored as 600. A face without units per em keeps the default width.
      if (face->units_per_EM != 0 && FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) == 0)
        width = std::nearbyint(static_cast<double>(advance) * 1000.0 / face->units_per_EM);
    }
    // Once the cache is full, further widths are still measured but no longer kept.
    if (m_face_widths.size() < kMaxWidthEntries) m_face_widths.emplace(cid, width);
    return width;
  }
  // Finds the first range that starts after the CID, then steps back from it. Ranges may overlap:
  // with 1-100 and 50-60, CID 70 misses the nearer range and is found in the wider one. At most 16
  // ranges are tried, which bounds the cost of a lookup.
  auto it = std::upper_bound(m_widths.begin(), m_widths.end(), cid,
                             [](UInt32 c, const WidthRange& r) { return c < r.first; });
  for (int k = 0; k < 16 && it != m_widths.begin(); ++k) {
    --it;
    if (cid > it->last) continue;
    if (it->array_index < 0) return it->width;
    // The value sits as far into the list as the CID is past the range's first: for a range from
    // CID 10 stored at index 40, CID 12 reads value 42.
    size_t at = static_cast<size_t>(it->array_index) + (cid - it->first);
    if (at < m_width_values.size()) return m_width_values[at];
  }
  return m_default_width;
}

// With `unicode_cids` LookupGlyph reads a CID as a Unicode character, otherwise as a glyph index
// of the face. InitSubstFont branches on the description when it chooses a face; a face already
// open stays in place here.
void CIDFont::SetDescription(const FontSupport::FontDescription& desc, bool unicode_cids) {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  m_description = std::make_shared<const FontSupport::FontDescription>(desc);
  m_unicode_cids = unicode_cids;
}

// Records the characters about to be drawn, so that the face chosen for a described font covers
// them, and drops the current face if it does not. Fonts without a description ignore the call.
void CIDFont::PrepareToRenderText(const UString& text) {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  if (!m_description) return;
  // m_prepared must stay sorted and free of duplicates, since this search and the merge below
  // depend on it. With A prepared, the text "BAB" adds B twice, reduced to one before merging.
  std::vector<UInt32> added;
  for (UInt32 cp : text)
    if (!std::binary_search(m_prepared.begin(), m_prepared.end(), cp)) added.push_back(cp);
  if (added.empty()) return;
  // The new characters, each once, merged into those prepared before: a
  // run repeats its letters, and the prepared list grows with each run.
  // A font made for a face is prepared for the face's whole coverage, which
  // comes in order.
  if (!std::is_sorted(added.begin(), added.end())) std::sort(added.begin(), added.end());
  added.erase(std::unique(added.begin(), added.end()), added.end());
  // An index rather than an iterator, because the insertion may move the vector's storage.
  const size_t before = m_prepared.size();
  m_prepared.insert(m_prepared.end(), added.begin(), added.end());
  std::inplace_merge(m_prepared.begin(), m_prepared.begin() + static_cast<std::ptrdiff_t>(before), m_prepared.end());
  // With no face chosen yet there is nothing to check: InitSubstFont adds m_prepared to the
  // characters it asks for.
  if (!m_face_tried || !m_face) return;
  // The face in use keeps serving as long as it covers the new text; one
  // that does not is chosen again with everything prepared so far. The face
  // was chosen for the description's coverage (and the ranking passes over
  // ignorable characters): choosing again for those characters gives the
  // same face, so only the others are looked up in it.
  const CharacterSet& chosen_for = m_description->GetCoverage();
  // The characters come in order, the whole coverage at a font's making:
  // the range that held one is asked first for the next.
  const std::vector<CharacterSet::CharRange>& ranges = chosen_for.Ranges();
  size_t at = 0;
  const auto described = [&](UInt32 cp) {
    // The current range and the one after it are tried before the full search. With ranges A-Z and
    // a-z, looking up "a" after "Z" leaves the first range and succeeds in the second. `at` only
    // moves forward, so characters that come out of order fall through to Contains.
    for (int step = 0; step < 2 && at < ranges.size(); ++step) {
      const CharacterSet::CharRange& r = ranges[at];
      if (cp >= r.start && cp - r.start < r.count) return true;
      if (cp < r.start) break;
      ++at;
    }
    return chosen_for.Contains(cp);
  };
  bool covered = true;
  {
    // Selecting a charmap changes the face itself, so the lock is held over the selection and all
    // the lookups that depend on it.
    FT::FreeTypeLockGuard lock;
    FT_Face face = m_face->GetFTFace();
    // A face without a Unicode charmap cannot be checked for coverage and is kept.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return;
    for (UInt32 cp : added)
      if (cp >= 0x20 && !described(cp) && FT_Get_Char_Index(face, cp) == 0) covered = false;
  }
  if (covered) return;
  // Clearing this flag lets the face be chosen anew. Outlines and widths taken from the old face
  // must go with it, or old shapes and advances would mix with glyphs of the new one.
  m_face_tried = false;
  ForgetOutlines();
  m_face_widths.clear();
  // The old face is kept alive instead of being destroyed, as GetActiveFace hands out plain
  // pointers that may still be in use.
  if (m_face) m_retired_faces.push_back(std::move(m_face));
  m_face.reset();
  m_subst_font = kNoStandardFont;
  m_subst_name.clear();
}

// Chooses a face by the best knowledge at hand: the description, then the character collection,
// then the general substitute. Each choice also settles how LookupGlyph gets from a CID to a
// glyph, so the face and fields such as m_cid_unicode must be set together.
void CIDFont::InitSubstFont() {
  if (m_description) {
    // Fonts made from a description are drawn by the installed face chosen
    // for it; the standard fonts stand in only when fontconfig has none.
    std::vector<UInt32> wanted = m_description->GetCoverage().ToCodePoints();
    // Characters prepared before the face was chosen count along with the described coverage;
    // duplicates between the two lists are left in.
    wanted.insert(wanted.end(), m_prepared.begin(), m_prepared.end());
    try {
      if (std::optional<SubstituteFace> choice = ChooseDescribedFace(*m_description, wanted)) {
        m_library = FT::GetGlobalLibrary();
        m_face = OpenSubstituteFace(m_library, choice->path, choice->index);
        if (m_face) {
          m_subst_name = choice->family;
          return;
        }
      }
    } catch (const std::exception& e) {
      // The first error is the one reported. The face is reset so that the fallback starts without
      // a half-made choice.
      if (m_load_error.empty()) m_load_error = e.what();
      m_face.reset();
    }
    InitStandardSubstitute();
    return;
  }
  // The four Adobe collections are drawn by an installed font that covers
  // the script, its glyphs found through the collection's Unicode values: a
  // font file configured for the collection first, else the face fontconfig
  // ranks best for the name, style and language that has the collection's
  // sample characters.
  static const struct {
    const char* ordering;
    Int32 resource;
    UInt32 samples[3];
  } kCollections[] = {{"Japan1", kResourceFileJapan1, {0x3042, 0x65E5, 0x672C}},
                      {"GB1", kResourceFileGB1, {0x4E2D, 0x6587, 0x8FD9}},
                      {"CNS1", kResourceFileCNS1, {0x570B, 0x9AD4, 0x4E2D}},
                      {"Korea1", kResourceFileKorea1, {0xAC00, 0xD55C, 0xAE00}}};
  for (const auto& collection : kCollections) {
    if (m_ordering != collection.ordering) continue;
    try {
      const std::string ucs2_name = std::string("Adobe-") + collection.ordering + "-UCS2";
      std::shared_ptr<const CMap> unicode;
      // An encoding of the same collection can supply Unicode values for its CIDs itself. The name
      // of the full UCS2 CMap is then noted, so that CIDToUnicode loads it only if an ambiguous
      // CID turns up.
      if (m_encoding && m_encoding->GetRegistry() == "Adobe" && m_encoding->GetOrdering() == collection.ordering)
        unicode = CMap::CIDUnicodeOf(m_encoding);
      if (unicode) m_collection_ucs2 = ucs2_name;
      else unicode = CMap::GetPredefined(ucs2_name);
      if (!unicode) break;
      m_library = FT::GetGlobalLibrary();
      const std::string configured = GetResourceFile(collection.resource).ConvertToUtf8();
      if (!configured.empty()) {
        // The configured file is used without testing the sample characters; if it does not open,
        // the search among installed fonts follows.
        m_face = OpenSubstituteFace(m_library, configured, 0);
        if (m_face) m_subst_name = configured + " (configured)";
      }
      if (!m_face) {
        SubstituteRequest request;
        const char* base = FindName(mp_font_dict, "BaseFont");
        request.name = base ? base : "";
        request.flags = m_flags;
        request.weight = FindNumber(mp_font_descriptor, "FontWeight", 0);
        request.ordering = m_ordering;
        std::optional<SubstituteFace> choice = ChooseSystemFace(
            request, std::vector<UInt32>(std::begin(collection.samples), std::end(collection.samples)));
        // A face lacking even one sample is refused, and the general substitute below takes over.
        if (!choice || !choice->covers_all) break;
        m_face = OpenSubstituteFace(m_library, choice->path, choice->index);
        if (m_face) m_subst_name = choice->family;
      }
      // Set only with an open face, because this map makes LookupGlyph go through the face's
      // Unicode charmap.
      if (m_face) m_cid_unicode = std::move(unicode);
    } catch (const std::exception& e) {
      if (m_load_error.empty()) m_load_error = e.what();
      m_face.reset();
    }
    if (m_face) return;
    break;
  }
  // The glyph order of the Windows core fonts, for their Identity CIDs.
  if (!m_code_unicode && m_type2 && m_gid_map_identity && (m_ordering.empty() || m_ordering == "Identity")) {
    std::string name = GetName();
    // Removes a subset prefix: in "ABCDEF+Arial" the plus is at position 6, leaving "Arial". A
    // plus further on is part of the name.
    if (const size_t plus = name.find('+'); plus != std::string::npos && plus < 7) name.erase(0, plus + 1);
    // Names are compared by their beginning, so "Arial,Bold" and "ArialMT" match as well as
    // "Arial".
    for (const char* core : {"Arial", "TimesNewRoman", "Times New Roman", "CourierNew", "Courier New"})
      if (name.compare(0, std::strlen(core), core) == 0) m_windows_order = true;
  }
  FontImpl::InitSubstFont();
  // Without a collection, the text's Unicode values find the glyphs.
  if (m_face && m_code_unicode) m_cid_unicode = m_code_unicode;
  if (!m_face) m_windows_order = false;
}

std::vector<UInt32> CIDFont::GetSubstituteCodePoints() {
  return m_code_unicode ? m_code_unicode->GetUnicodeSample(512) : std::vector<UInt32>();
}

// Searches as GetWidth does, with the same limit of 16 steps. Without a matching range the origin
// is centred over the glyph: a width of 1000 gives a vx of 500, while vy and the advance come from
// the DW2 fields.
void CIDFont::GetVerticalMetrics(UInt32 cid, double& w1y, double& vx, double& vy) {
  auto it = std::upper_bound(m_vertical.begin(), m_vertical.end(), cid,
                             [](UInt32 c, const VerticalRange& r) { return c < r.first; });
  for (int k = 0; k < 16 && it != m_vertical.begin(); ++k) {
    --it;
    if (cid > it->last) continue;
    w1y = it->w1y;
    vx = it->vx;
    vy = it->vy;
    return;
  }
  w1y = m_dw2_w1y;
  vx = GetWidth(cid) / 2;
  vy = m_dw2_vy;
}

// Writes at most `capacity` characters and returns their number, 0 when the CID has no text. The
// larger collection map is asked only for CIDs the first map calls ambiguous.
UInt32 CIDFont::CIDToUnicode(UInt32 cid, UInt32* out, UInt32 capacity) {
  if (!m_cid_unicode) return 0;
  if (UInt32 n = m_cid_unicode->MapToUnicode(cid, out, capacity)) return n;
  if (m_collection_ucs2.empty() || !m_cid_unicode->IsAmbiguous(cid)) return 0;
  // Errors are caught inside the call, so a failed load counts as done and is not tried again.
  std::call_once(m_collection_once, [this] {
    try {
      m_collection_unicode = CMap::GetPredefined(m_collection_ucs2);
    } catch (const std::exception&) {
    }
  });
  return m_collection_unicode ? m_collection_unicode->MapToUnicode(cid, out, capacity) : 0;
}

// Tells how a substitute's upright glyph has to be adapted for vertical text, judged by the first
// Unicode character of the CID alone.
CIDFont::VerticalForm CIDFont::GetVerticalForm(UInt32 cid) {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  // Embedded programs carry their vertical forms under their own CIDs.
  if (!m_face || !m_cid_unicode) return kUpright;
  UInt32 unicode[4];
  if (CIDToUnicode(cid, unicode, 4) == 0) return kUpright;
  const UInt32 u = unicode[0];
  // The ideographic comma and full stop keep their shape but change position.
  if (u == 0x3001 || u == 0x3002) return kMoved;
  // The prolonged sound mark and the marks from U+3003 to U+301F are turned; the corner bracket
  // U+300C is one of them.
  if (u == 0x30FC || (u >= 0x3003 && u <= 0x301F)) return kTurned;
  return kUpright;
}

CIDFont::VerticalForm Type0Font::GetVerticalForm(UInt32 code) {
  return m_descendant ? m_descendant->GetVerticalForm(MapToCID(code)) : CIDFont::kUpright;
}

// Finds the glyph of a CID in the current face; the face must have been loaded before. The
// branches go from the most specific knowledge to the plain CID, so their order matters. On
// failure `index` may still be read: GetWidth measures glyph 0 with it.
bool CIDFont::LookupGlyph(UInt32 cid, UInt32& index) {
  index = 0;
  if (!m_face) return false;
  if (m_description && !m_embedded) {
    FT::FreeTypeLockGuard lock;
    FT_Face face = m_face->GetFTFace();
    if (!m_unicode_cids) {
      // Here CIDs are the face's own glyph indexes. Glyph 0 is .notdef and counts as not found.
      if (cid == 0 || cid >= static_cast<UInt32>(face->num_glyphs)) return false;
      index = cid;
      return true;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    index = FT_Get_Char_Index(face, cid);
    return index != 0;
  }
  if (m_cid_unicode) {
    UInt32 unicode[4];
    if (CIDToUnicode(cid, unicode, 4) == 0) return false;
    FT_Face face = m_face->GetFTFace();
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    index = FT_Get_Char_Index(face, unicode[0]);
    return index != 0;
  }
  if (m_windows_order) {
    // CID 36 is "A" in the table and is looked up as U+0041. The first three entries stand for no
    // text and are left out.
    const UInt32 unicode = cid >= 3 && cid < 258 ? GlyphNameToUnicode(kMacGlyphOrder[cid]) : 0;
    FT_Face face = m_face->GetFTFace();
    if (unicode == 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    index = FT_Get_Char_Index(face, unicode);
    return index != 0;
  }
  if (m_subst_font != kNoStandardFont) return false;  // a Latin substitute has no CIDs
  FT_Face face = m_face->GetFTFace();
  UInt32 gid = cid;
  // A CID past the end of the map gets glyph 0 and so is reported as missing.
  if (m_type2 && !m_gid_map_identity) gid = cid < m_cid_to_gid.size() ? m_cid_to_gid[cid] : 0;
  // Bare CID-keyed CFF programs map CIDs to glyphs themselves.
  if (gid >= static_cast<UInt32>(face->num_glyphs) && !(face->face_flags & FT_FACE_FLAG_CID_KEYED)) return false;
  index = gid;
  return gid != 0;
}

// Order matters here: the encoding must exist before the descendant receives it, and the
// descendant before the Unicode map and the description are passed on.
Type0Font::Type0Font(SDF::Obj* dict, Int32 depth) : FontImpl(dict) {
  m_face_tried = true;  // the descendant holds the face
  try {
    m_encoding = CMap::FromObj(FindEntry(dict, "Encoding"));
  } catch (const std::exception&) {
    m_encoding.reset();
  }
  // An absent or unreadable encoding is replaced by the identity CMap, whose two-byte codes are
  // the CIDs. NextCode and MapToCID use m_encoding without testing it.
  if (!m_encoding) m_encoding = CMap::GetPredefined("Identity-H");
  SDF::Obj* descendants = FindEntry(dict, "DescendantFonts");
  SDF::Obj* desc = nullptr;
  if (descendants != nullptr && descendants->IsArray() && descendants->Size() > 0) desc = descendants->GetAt(0);
  else if (descendants != nullptr && descendants->IsDict()) desc = descendants;
  // From depth 2 on no descendant is made, which ends any nesting; the methods below then answer
  // with defaults such as a width of 1000. A descendant of any kind but kFontCIDType0 is treated
  // as type 2.
  if (desc != nullptr && desc->IsDict() && depth < 2) {
    Int32 kind = Fnt::GetFontType(desc);
    m_descendant = std::make_unique<CIDFont>(desc, kind != kFontCIDType0);
    m_descendant->SetEncoding(m_encoding);
  }
  if (SDF::Obj* to_unicode = FindEntry(dict, "ToUnicode"); to_unicode != nullptr && to_unicode->IsName())
    m_identity_to_unicode = std::strcmp(to_unicode->GetName(), "Identity-H") == 0;
  // ToUnicode is keyed by character code while the descendant knows only CIDs. The two agree just
  // for an identity encoding, so the map is shared in that case alone.
  if (m_descendant && m_encoding && m_encoding->IsIdentity() && !m_identity_to_unicode) {
    if (GetToUnicode() != nullptr) m_descendant->SetCIDUnicode(mp_to_unicode);
  }
  // A font made from a description: its substitute is chosen for the
  // recorded description.
  if (SDF::Obj* subst = FindEntry(dict, "__kyvSubst"); subst != nullptr && subst->IsString() && m_descendant) {
    FontSupport::FontDescription desc;
    const char* text = reinterpret_cast<const char*>(subst->GetBuffer());
    if (text != nullptr && desc.FromHexString(text, static_cast<UInt32>(subst->Size()))) {
      SDF::Obj* map = FindEntry(desc_dict_of(dict), "CIDToGIDMap");
      // A CIDToGIDMap given as a name means that CIDs are glyph indexes. With a stream or no entry
      // at all they are taken as Unicode characters.
      m_descendant->SetDescription(desc, !(map != nullptr && map->IsName()));
    }
  }
  if (m_encoding && !m_encoding->IsIdentity()) {
    std::string registry, ordering;
    // Registry and ordering are each taken from the nearest CMap in the parent chain that states
    // them, so a CMap built on another one inherits what it leaves out.
    for (const CMap* c = m_encoding.get(); c != nullptr; c = c->GetParent().get()) {
      if (registry.empty()) registry = c->GetRegistry();
      if (ordering.empty()) ordering = c->GetOrdering();
    }
    m_ucs2_registry = registry;
    m_ucs2_ordering = ordering;
  }
}

// Loads the collection's map on first use and remembers a failure as null. Identity encodings
// leave the ordering empty and get null too.
const CMap* Type0Font::CollectionUCS2() {
  std::call_once(m_ucs2_once, [this] {
    if (m_ucs2_ordering.empty()) return;
    try {
      m_ucs2 = CollectionUnicode(m_ucs2_registry, m_ucs2_ordering);
    } catch (const std::exception&) {
    }
  });
  return m_ucs2.get();
}

bool Type0Font::IsHorizontalMode() const { return !m_encoding || !m_encoding->IsVertical(); }

UInt32 Type0Font::NextCode(const UChar* data, size_t size, UInt32& code) const {
  return m_encoding->NextCode(data, size, code);
}

UInt32 Type0Font::MapToCID(UInt32 code) const { return m_encoding->MapToCID(code); }

// Returns false, with the outputs untouched, when there is no descendant to ask.
bool Type0Font::GetVerticalMetrics(UInt32 code, double& w1y, double& vx, double& vy) {
  if (!m_descendant) return false;
  m_descendant->GetVerticalMetrics(MapToCID(code), w1y, vx, vy);
  return true;
}

double Type0Font::GetWidth(UInt32 code) {
  return m_descendant ? m_descendant->GetWidth(MapToCID(code)) : 1000;
}

double Type0Font::GetMissingWidth() const { return m_descendant ? m_descendant->GetMissingWidth() : 1000; }

bool Type0Font::IsEmbedded() { return m_descendant && m_descendant->IsEmbedded(); }

FT::FreeTypeFace* Type0Font::GetActiveFace() { return m_descendant ? m_descendant->GetActiveFace() : nullptr; }

std::string Type0Font::GetSubstituteName() { return m_descendant ? m_descendant->GetSubstituteName() : std::string(); }

SDF::Obj* Type0Font::InitSubstFontDescriptor() {
  return m_descendant ? m_descendant->InitSubstFontDescriptor() : nullptr;
}

const std::string& Type0Font::GetLoadError() {
  return m_descendant ? m_descendant->GetLoadError() : FontImpl::GetLoadError();
}

bool Type0Font::GetGlyphIndex(UInt32 code, UInt32& index) {
  index = 0;
  return m_descendant && m_descendant->GetGlyphIndex(MapToCID(code), index);
}

UInt16 Type0Font::GetUnitsPerEm() { return m_descendant ? m_descendant->GetUnitsPerEm() : 1000; }

const FT::GlyphOutline* Type0Font::GetGlyphOutline(UInt32 code) {
  return m_descendant ? m_descendant->GetGlyphOutline(MapToCID(code)) : nullptr;
}

void Type0Font::PrepareToRenderText(const UString& text) {
  if (m_descendant) m_descendant->PrepareToRenderText(text);
}

// The same test of the glyph map as in the constructor, so a description set later reads CIDs the
// same way as one stored in the font.
void Type0Font::SetSubstDescription(const FontSupport::FontDescription& desc) {
  FontImpl::SetSubstDescription(desc);
  if (!m_descendant) return;
  SDF::Obj* map = FindEntry(desc_dict_of(mp_font_dict), "CIDToGIDMap");
  m_descendant->SetDescription(desc, !(map != nullptr && map->IsName()));
}

// Lists the codes that have text, following the sources of MapToUnicode; the two must stay in
// step. False can mean that codes are their own text and nothing was listed. Ranges from ToUnicode
// and from the collection are both appended, so they may overlap.
bool Type0Font::AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) {
  // Codes that are their own text: all but the surrogates have some.
  if (m_identity_to_unicode) return false;
  const std::string& name = m_encoding->GetName();
  if (name.compare(0, 3, "Uni") == 0 && (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos))
    return false;
  if (const CMap* to_unicode = GetToUnicode()) to_unicode->AppendUnicodeCodeRanges(out);
  if (const CMap* ucs2 = CollectionUCS2()) return m_encoding->AppendCodeRangesReaching(*ucs2, out);
  return true;
}

// Tries the sources in order of authority: codes that are text themselves, the font's ToUnicode
// map, Unicode-keyed encodings, then the collection's map by CID. Returns the number of characters
// written, 0 for none.
UInt32 Type0Font::MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) {
  if (capacity == 0 || out == nullptr) return 0;
  if (m_identity_to_unicode) {
    // Codes are UTF-16 units; a lone surrogate is no text.
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    out[0] = code;
    return 1;
  }
  if (const CMap* to_unicode = GetToUnicode()) {
    UInt32 n = to_unicode->MapToUnicode(code, out, capacity);
    // A code missing from ToUnicode is not final; the encoding may still give its text.
    if (n > 0) return n;
  }
  // Unicode-keyed predefined encodings (Uni*-UCS2-H, Uni*-UTF16-H) have the
  // text in their codes.
  const std::string& name = m_encoding->GetName();
  if (name.compare(0, 3, "Uni") == 0 && (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos)) {
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code > 0xFFFF) {
      UInt32 hi = code >> 16, lo = code & 0xFFFF;
      // A four-byte code holding a surrogate pair becomes one character: 0xD842DFB7 splits into
      // D842 and DFB7 and gives 0x10000 + 0x10800 + 0x3B7 = U+20BB7.
      if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) code = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    }
    out[0] = code;
    return 1;
  }
  if (const CMap* ucs2 = CollectionUCS2()) return ucs2->MapToUnicode(MapToCID(code), out, capacity);
  return 0;
}

}  // namespace PDF
}  // namespace kyv
