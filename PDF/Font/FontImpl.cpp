/*
 * Opens a FreeType face for a PDF font dictionary and answers questions about glyphs, outlines and
 * metrics from it. The constructor reads only the descriptor; the face is opened by EnsureFace at
 * the first call that needs it. EnsureFace tries the embedded program, then a configured font,
 * then an installed face that covers the code points used, and last a standard font. Methods that
 * need the face hold the font's recursive mutex, so they can call one another. While a
 * StandardFaceShare::Loan lives, fonts of its document on that thread share opened faces instead
 * of opening the same program again.
 */
#include "PDF/Font/FontImpl.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <map>

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "PDF/Font/SystemSubstitute.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/KorvaneResources.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Indices in gl_builtin_fonts.
enum : Int32 {
  kCourier = 0, kCourierBold, kCourierBoldOblique, kCourierOblique,
  kHelvetica, kHelveticaBold, kHelveticaBoldOblique, kHelveticaOblique,
  kSymbol, kTimesBold, kTimesBoldItalic, kTimesItalic, kTimesRoman, kZapfDingbats,
};

// `regular` must be kCourier, kHelvetica or kTimesRoman. Symbol has no styles, and kSymbol + 1
// would already be kTimesBold.
Int32 Styled(Int32 regular, bool bold, bool italic) {
  // Courier and Helvetica: regular, bold, bold-oblique, oblique; Times:
  // bold, bold-italic, italic, roman.
  if (regular == kTimesRoman) {
    if (bold && italic) return kTimesBoldItalic;
    if (bold) return kTimesBold;
    if (italic) return kTimesItalic;
    return kTimesRoman;
  }
  // The steps rely on the order of the enumerators: kHelvetica is 4, so bold italic gives 6,
  // kHelveticaBoldOblique.
  if (bold && italic) return regular + 2;
  if (bold) return regular + 1;
  if (italic) return regular + 3;
  return regular;
}

// "ABCDEF+Arial" becomes "Arial". A tag with a small letter or digit is left as part of the name,
// and so is a tag with nothing after it. `name` must not be null.
std::string StripSubsetPrefix(const char* name) {
  std::string s(name);
  if (s.size() > 7 && s[6] == '+') {
    bool tag = true;
    for (int i = 0; i < 6; ++i) tag = tag && s[i] >= 'A' && s[i] <= 'Z';
    if (tag) s.erase(0, 7);
  }
  return s;
}

bool Contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

}  // namespace

namespace Fnt {

Int32 GetFontType(SDF::Obj* dict) {
  const char* subtype = FindName(dict, "Subtype");
  // A missing or unknown subtype is treated as Type 1, so each dictionary gets some kind of font.
  if (subtype == nullptr) return kFontType1;
  static const std::pair<const char*, Int32> kTypes[] = {
      {"Type1", kFontType1},   {"TrueType", kFontTrueType},         {"OpenType", kFontTrueType},
      {"MMType1", kFontMMType1}, {"Type3", kFontType3},             {"Type0", kFontType0},
      {"CIDFontType0", kFontCIDType0}, {"CIDFontType2", kFontCIDType2}};
  for (const auto& [name, type] : kTypes)
    if (std::strcmp(subtype, name) == 0) return type;
  return kFontType1;
}

Int32 FindStandardFont(const char* base_font) {
  if (base_font == nullptr || *base_font == 0) return kNoStandardFont;
  std::string name = StripSubsetPrefix(base_font);
  // An exact name wins before any alias is considered.
  Int32 exact = FindBuiltinFont(name.c_str());
  if (exact >= 0) return exact;
  // Aliases: spaces and the MT/PS decorations of Windows names go; the
  // family is the name's start, the style its suffix.
  std::string plain;
  for (char c : name)
    if (c != ' ') plain.push_back(c);
  Int32 family = -1;
  size_t family_len = 0;
  // Longer prefixes must precede shorter ones, as the first match ends the search. With "Times"
  // first, TimesNewRoman would leave "NewRoman", then "New" after the stripping, and be turned
  // down.
  static const std::pair<const char*, Int32> kFamilies[] = {
      {"TimesNewRoman", kTimesRoman}, {"Times", kTimesRoman},     {"Arial", kHelvetica},
      {"Helvetica", kHelvetica},      {"CourierNew", kCourier},   {"Courier", kCourier},
      {"Symbol", kSymbol},            {"ZapfDingbats", kZapfDingbats}, {"Dingbats", kZapfDingbats}};
  for (const auto& [prefix, index] : kFamilies) {
    size_t n = std::strlen(prefix);
    if (plain.compare(0, n, prefix) == 0) {
      family = index;
      family_len = n;
      break;
    }
  }
  if (family < 0) return kNoStandardFont;
  std::string rest = plain.substr(family_len);
  // Only style words may follow the family (Arial,Bold, Arial-BoldMT,
  // TimesNewRomanPS-ItalicMT, Times-Roman); anything else is another font.
  std::string words = rest;
  // The words are cut from a copy, because `rest` is still needed for the style.
  // TimesNewRomanPS-BoldItalicMT leaves "PS-BoldItalicMT", which is stripped to nothing and gives
  // kTimesBoldItalic; ArialNarrow keeps "Narrow" and is no standard font.
  for (const char* strip : {"PSMT", "PS", "MT", "Roman", "Regular", "Bold", "Italic", "Oblique", "Normal",
                            ",", "-"}) {
    size_t at;
    while ((at = words.find(strip)) != std::string::npos) words.erase(at, std::strlen(strip));
  }
  if (!words.empty()) return kNoStandardFont;
  // These two have a single style, so "Symbol,Bold" is still kSymbol.
  if (family == kSymbol || family == kZapfDingbats) return family;
  bool bold = Contains(rest, "Bold");
  bool italic = Contains(rest, "Italic") || Contains(rest, "Oblique");
  return Styled(family, bold, italic);
}

// Unlike FindStandardFont this finds a font for any input, with Helvetica when neither flags nor
// name say more. Bit 1 of the flags is FixedPitch, 2 Serif, 64 Italic and 1 << 18 ForceBold. Flags
// of 2 + 64 + 262144 alone give kTimesBoldItalic.
Int32 StandardFontForFlags(UInt32 flags, const char* base_font) {
  std::string name = base_font ? StripSubsetPrefix(base_font) : std::string();
  bool bold = Contains(name, "Bold") || Contains(name, "bold") || Contains(name, "Black") ||
              Contains(name, "Heavy") || Contains(name, "Semibold") || (flags & (1u << 18)) != 0;
  bool italic = Contains(name, "Italic") || Contains(name, "Oblique") || Contains(name, "italic") ||
                (flags & 64) != 0;
  Int32 family = kHelvetica;
  // The pitch and serif flags outrank the name, and fixed pitch outranks serif. The name decides
  // the family only when both bits are clear, and then the serif words are tested before the
  // monospaced ones.
  if (flags & 1) family = kCourier;
  else if (flags & 2) family = kTimesRoman;
  else if (Contains(name, "Times") || Contains(name, "Serif") || Contains(name, "Roman") ||
           Contains(name, "Garamond") || Contains(name, "Georgia") || Contains(name, "Cambria") ||
           Contains(name, "Book"))
    family = kTimesRoman;
  else if (Contains(name, "Courier") || Contains(name, "Mono") || Contains(name, "Consol"))
    family = kCourier;
  return Styled(family, bold, italic);
}

}  // namespace Fnt

std::shared_ptr<FontSupport::FontData> GetStandardFontProgram(Int32 index) {
  if (index < 0 || index >= kBuiltinFontCount) return nullptr;
  // This mutex guards only the table and is released while the program is read under the global
  // lock, so the two locks are not held together. A failed read is not remembered; the next call
  // tries again.
  static std::mutex mutex;
  static std::shared_ptr<FontSupport::FontData> programs[kBuiltinFontCount];
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (programs[index]) return programs[index];
  }
  std::vector<UInt8> bytes;
  {
    Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
    SDF::Obj* dict = Resource::FindBase14FontDict(gl_builtin_fonts[index].name);
    SDF::Obj* file = FindEntry(FindEntry(dict, "FontDescriptor"), "FontFile");
    if (!ReadFontStream(file, bytes) || bytes.empty()) return nullptr;
  }
  // Faces read their program where it is: one copy serves them all.
  auto data = std::make_shared<FontSupport::FontData>(static_cast<UInt32>(bytes.size()));
  std::memcpy(data->Data(), bytes.data(), bytes.size());
  std::lock_guard<std::mutex> guard(mutex);
  // Two threads may both have read the program. The first to store it wins, and the other drops
  // its copy, so callers share one buffer.
  if (!programs[index]) programs[index] = std::move(data);
  return programs[index];
}

namespace {

std::atomic<UInt64> gl_standard_opens{0};
std::atomic<UInt64> gl_embedded_opens{0};
// The share and document of the innermost Loan on this thread, or null without one. Being
// thread-local, they need no lock.
thread_local StandardFaceShare* gl_face_share = nullptr;
thread_local SDF::SDFDoc* gl_face_share_doc = nullptr;

std::shared_ptr<FT::FreeTypeFace> OpenStandardFace(const std::shared_ptr<FontSupport::FontData>& program) {
  gl_standard_opens.fetch_add(1, std::memory_order_relaxed);
  return FT::GetGlobalLibrary()->OpenFaceFromMemory(program);
}

}  // namespace

static_assert(kBuiltinFontCount == 14, "one shared face per standard font");

StandardFaceShare::StandardFaceShare() = default;
StandardFaceShare::~StandardFaceShare() = default;

// The outer pair is saved so that loans can nest. Loans must end in reverse order on the thread
// that made them, and the share must outlive its loan because only its address is kept.
StandardFaceShare::Loan::Loan(StandardFaceShare& share, SDF::SDFDoc* doc)
    : mp_outer_share(gl_face_share), mp_outer_doc(gl_face_share_doc) {
  gl_face_share = &share;
  gl_face_share_doc = doc;
}

StandardFaceShare::Loan::~Loan() {
  gl_face_share = mp_outer_share;
  gl_face_share_doc = mp_outer_doc;
}

std::shared_ptr<FT::FreeTypeFace> StandardFaceShare::Find(SDF::SDFDoc* doc, Int32 index,
                                                          const std::shared_ptr<FontSupport::FontData>& program) {
  StandardFaceShare* share = gl_face_share;
  // Null means that nothing is shared here, and the caller opens a face of its own.
  if (share == nullptr || doc == nullptr || doc != gl_face_share_doc || index < 0 || index >= kBuiltinFontCount)
    return nullptr;
  // A reference to the slot, so that the face opened below is kept for the next font. If opening
  // throws, the slot stays empty.
  std::shared_ptr<FT::FreeTypeFace>& face = share->m_faces[index];
  if (!face) face = OpenStandardFace(program);
  return face;
}

UInt64 StandardFaceShare::OpenCount() noexcept { return gl_standard_opens.load(std::memory_order_relaxed); }

std::shared_ptr<FT::FreeTypeFace> StandardFaceShare::FindEmbedded(
    SDF::SDFDoc* doc, const std::shared_ptr<FontSupport::FontData>& program) {
  StandardFaceShare* share = gl_face_share;
  if (share == nullptr || doc == nullptr || doc != gl_face_share_doc || !program || program->IsEmpty())
    return nullptr;
  // The same bytes, whichever buffer holds them: each copy of a font may
  // have read its program anew.
  for (const Embedded& kept : share->m_embedded) {
    // The cheap tests come first: the same buffer, then equal sizes, and only then the bytes.
    if (kept.program == program) return kept.face;
    if (kept.program->Capacity() == program->Capacity() &&
        std::memcmp(kept.program->Data(), program->Data(), program->Capacity()) == 0)
      return kept.face;
  }
  // A full share still finds the programs it holds, but takes no new ones; LoadFont then opens a
  // face for that font alone.
  if (share->m_embedded.size() >= kMostEmbedded) return nullptr;
  CountEmbeddedOpen();
  std::shared_ptr<FT::FreeTypeFace> face = FT::GetGlobalLibrary()->OpenFaceFromMemory(program);
  // The program is kept beside its face because later calls compare against its bytes.
  if (face) share->m_embedded.push_back({program, face});
  return face;
}

UInt64 StandardFaceShare::EmbeddedOpenCount() noexcept {
  return gl_embedded_opens.load(std::memory_order_relaxed);
}

void StandardFaceShare::CountEmbeddedOpen() noexcept { gl_embedded_opens.fetch_add(1, std::memory_order_relaxed); }

FontImpl::FontImpl(SDF::Obj* dict) : mp_font_dict(dict), mp_doc(dict ? dict->GetDoc() : nullptr) {
  m_family = eFont;
  SDF::Obj* desc = FindEntry(dict, "FontDescriptor");
  if (desc != nullptr && desc->IsDict()) mp_font_descriptor = desc;
  // Without a descriptor the members keep their default values.
  if (mp_font_descriptor == nullptr) return;
  // NaN fails both comparisons below and gives 0. The step through Int64 lets a negative number
  // wrap to its 32 bits: -4 becomes 4294967292. A direct cast of a negative double to an unsigned
  // type would be undefined.
  double flags = FindNumber(desc, "Flags", 0);
  // Flags out of the 32-bit range (or not finite) say nothing.
  m_flags = flags >= -2147483648.0 && flags <= 4294967295.0 ? static_cast<UInt32>(static_cast<Int64>(flags)) : 0;
  m_missing_width = FindNumber(desc, "MissingWidth", 0);
  double ascent = FindNumber(desc, "Ascent", 0);
  double descent = FindNumber(desc, "Descent", 0);
  // Zero counts as absent and leaves the default in place. A descent written as a positive number
  // is turned around, so 212 becomes -212.
  if (ascent != 0) m_ascent = ascent;
  if (descent != 0) m_descent = descent > 0 ? -descent : descent;
  SDF::Obj* bbox = FindEntry(desc, "FontBBox");
  // Only a box of exactly four elements is used; an element that is no number counts as 0.
  if (bbox != nullptr && bbox->IsArray() && bbox->Size() == 4) {
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* v = bbox->GetAt(i);
      m_bbox[i] = v != nullptr && v->IsNumber() ? v->GetNumber() : 0;
    }
  }
  // So far this says only that an entry exists. EnsureFace clears it when the program cannot be
  // opened.
  m_embedded = FindEntry(desc, "FontFile") || FindEntry(desc, "FontFile2") || FindEntry(desc, "FontFile3");
}

FontImpl::~FontImpl() {
  // Faces go before anything they might refer to.
  ForgetOutlines();
  m_face.reset();
}

std::string FontImpl::GetName() const {
  const char* name = FindName(mp_font_dict, "BaseFont");
  return name ? name : "";
}

// Reads one-byte codes and returns the number of bytes consumed. The 0 for empty input is what
// tells a loop over a string to stop.
UInt32 FontImpl::NextCode(const UChar* data, size_t size, UInt32& code) const {
  if (size == 0) {
    code = 0;
    return 0;
  }
  code = data[0];
  return 1;
}

bool FontImpl::LoadFont() {
  if (!m_embedded) return false;
  SDF::Obj* file = nullptr;
  // The first entry present is the one used; when it turns out unreadable, the others are not
  // tried.
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    file = FindEntry(mp_font_descriptor, key);
    if (file != nullptr) {
      // Set from the key alone, before the program is read.
      if (std::strcmp(key, "FontFile3") == 0) m_program_is_cff = true;
      break;
    }
  }
  try {
    std::shared_ptr<FontSupport::FontData> program = ReadSharedFontProgram(file);
    if (!program) {
      m_load_error = "The embedded font program cannot be read";
      return false;
    }
    m_library = FT::GetGlobalLibrary();
    // Null when no loan applies or the share is full; the font then opens and counts its own face.
    m_face = StandardFaceShare::FindEmbedded(mp_doc, program);
    if (!m_face) {
      StandardFaceShare::CountEmbeddedOpen();
      m_face = m_library->OpenFaceFromMemory(std::move(program));
    }
  } catch (const std::exception& e) {
    // Failures are kept as text and not thrown on, so that EnsureFace can go on to a substitute.
    m_load_error = std::string("The embedded font program is damaged: ") + e.what();
    m_face.reset();
    return false;
  }
  // A face without glyphs counts as a failure too, which lets a substitute draw the text.
  if (!m_face || m_face->GetFTFace() == nullptr || m_face->GetFTFace()->num_glyphs <= 0) {
    m_load_error = "The embedded font program has no glyphs";
    m_face.reset();
    return false;
  }
  return true;
}

void FontImpl::InitStandardSubstitute() {
  const char* base = FindName(mp_font_dict, "BaseFont");
  Int32 index = Fnt::FindStandardFont(base);
  // The name is tried first; the flags decide only when it matches no standard font.
  if (index == kNoStandardFont) index = Fnt::StandardFontForFlags(m_flags, base);
  auto program = GetStandardFontProgram(index);
  // Nothing is left to try after this, so the font stays without a face and callers must expect a
  // null one.
  if (!program) return;
  try {
    m_library = FT::GetGlobalLibrary();
    m_face = StandardFaceShare::Find(mp_doc, index, program);
    if (!m_face) m_face = OpenStandardFace(program);
    // Set only after the face was opened. InitSubstFontDescriptor uses this index to choose
    // between built-in metrics and the tables of the face.
    m_subst_font = index;
    // A standard font named as such is no substitute worth reporting.
    if (base == nullptr || FindBuiltinFont(StripSubsetPrefix(base).c_str()) != index)
      m_subst_name = std::string(gl_builtin_fonts[index].name) + " (standard font)";
  } catch (const std::exception& e) {
    // An earlier message, such as the one about the embedded program, is more telling and is kept.
    if (m_load_error.empty()) m_load_error = e.what();
    m_face.reset();
  }
}

bool FontImpl::InitConfiguredSubstitute(const std::string& name) {
  if (name.empty()) return false;
  std::string file;
  Int32 index = 0;
  if (!FindConfiguredFont(name, file, index)) return false;
  try {
    m_library = FT::GetGlobalLibrary();
    m_face = OpenSubstituteFace(m_library, file, index);
  } catch (const std::exception& e) {
    // A configured file that cannot be read is no end: the false returned below sends the caller
    // on to the next choice.
    if (m_load_error.empty()) m_load_error = std::string("The configured font cannot be read: ") + e.what();
    m_face.reset();
  }
  if (m_face) m_subst_name = file + " (configured)";
  return m_face != nullptr;
}

void FontImpl::InitSubstFont() {
  const char* base = FindName(mp_font_dict, "BaseFont");
  // The full name goes first, so a configuration can address a subset by its tagged name; then the
  // name without the tag is tried.
  if (base != nullptr && (InitConfiguredSubstitute(base) || InitConfiguredSubstitute(StripSubsetPrefix(base))))
    return;
  // The standard fonts serve the Latin text they carry; anything more goes
  // to an installed face that covers every code point the font uses.
  // Symbol and ZapfDingbats have repertoires of their own.
  const Int32 standard = Fnt::FindStandardFont(base);
  const bool symbol_font = standard == kSymbol || standard == kZapfDingbats;
  const std::vector<UInt32> code_points = symbol_font ? std::vector<UInt32>() : GetSubstituteCodePoints();
  if (!InStandardRepertoire(code_points)) {
    SubstituteRequest request;
    request.name = base ? base : "";
    request.flags = m_flags;
    request.weight = FindNumber(mp_font_descriptor, "FontWeight", 0);
    try {
      std::optional<SubstituteFace> choice = ChooseSystemFace(request, code_points);
      // A face that covers only some of the code points is turned down, and the standard font is
      // used instead.
      if (choice && choice->covers_all) {
        m_library = FT::GetGlobalLibrary();
        m_face = OpenSubstituteFace(m_library, choice->path, choice->index);
        if (m_face) {
          m_subst_name = choice->family;
          return;
        }
      }
    } catch (const std::exception& e) {
      if (m_load_error.empty()) m_load_error = e.what();
      // Leaves no half-opened face behind before the standard substitute is tried.
      m_face.reset();
    }
  }
  InitStandardSubstitute();
}

std::string FontImpl::GetSubstituteName() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  return m_subst_name;
}

// The caller must hold m_mutex.
void FontImpl::EnsureFace() {
  if (m_face_tried) return;
  // Set before the work, so a failed attempt is not repeated, and a call that comes back here
  // while the face is being opened returns at once instead of recursing.
  m_face_tried = true;
  if (!LoadFont()) {
    // From here on the font counts as not embedded, even though the descriptor still has its font
    // file entry.
    m_embedded = false;
    InitSubstFont();
  }
  // Runs once at most, and not at all when even the substitutes failed.
  if (m_face) OnFaceOpened();
}

bool FontImpl::IsEmbedded() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  // The answer needs the opened face: a font file entry with a damaged program must give false.
  EnsureFace();
  return m_embedded;
}

const std::string& FontImpl::GetLoadError() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  return m_load_error;
}

FT::FreeTypeFace* FontImpl::GetActiveFace() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  // The face remains the font's own, and the pointer must not outlive the font. It is null when
  // nothing could be opened.
  return m_face.get();
}

namespace {

// The entries of a standard font's built-in metrics (1/1000 em already):
// its name, vertical metrics and box, flags from its family and style, the
// width of "l" as the stem and of "X" as the average and largest width.
void FillStandardDescriptor(SDF::Obj* fd, const BuiltinFont& font) {
  // The index comes from the address, so `font` must be an element of gl_builtin_fonts itself and
  // not a copy.
  const BuiltinFontWidthTable* widths = BuiltinFontWidths(static_cast<Int32>(&font - gl_builtin_fonts));
  if (widths == nullptr)
    throw Common::Exception("std_font->widths != 0", __LINE__, __FILE__, "kyv::PDF::FontImpl::InitSubstFontDescriptor",
                            "Korvane is not initialized", 0);
  const std::string name = font.name;
  // A glyph missing from the table gives the width 0.
  auto width = [&](const char* glyph) {
    UInt16 w = 0;
    return widths->GetWidth(glyph, w) ? double(w) : 0.0;
  };
  const bool courier = name.rfind("Courier", 0) == 0, times = name.rfind("Times", 0) == 0;
  const bool symbolic = name == "Symbol" || name == "ZapfDingbats";
  const bool italic = name.find("Oblique") != std::string::npos || name.find("Italic") != std::string::npos;
  // 4 is Symbolic and 32 Nonsymbolic, of which exactly one is set. Courier-Oblique ends with 32 +
  // 1 + 2 + 64 = 99.
  UInt32 flags = symbolic ? 4 : 32;
  if (courier) flags |= 1;
  if (courier || times) flags |= 2;
  if (italic) flags |= 64;
  fd->PutName("Type", "FontDescriptor");
  fd->PutName("FontName", font.name);
  fd->PutNumber("Ascent", font.ascent);
  fd->PutNumber("Descent", font.descent);
  SDF::Obj* box = fd->PutArray("FontBBox");
  for (Int16 v : font.bbox) box->PushBackNumber(v);
  fd->PutNumber("ItalicAngle", 0);
  fd->PutNumber("Flags", flags);
  fd->PutNumber("StemV", width("l"));
  fd->PutNumber("CapHeight", font.ascent);
  fd->PutNumber("AvgWidth", width("X"));
  fd->PutNumber("MaxWidth", width("X"));
}

// The entries of an installed or configured face, read from its tables
// without sizing it (its outlines are in use).
void FillSubstituteFaceDescriptor(SDF::Obj* fd, FT_Face face) {
  // Held to the end of the function, as FillFaceDescriptor requires; the glyph loaded below also
  // replaces what the face's glyph slot held.
  FT::FreeTypeLockGuard lock;
  const char* ps = FT_Get_Postscript_Name(face);
  const std::string name = ps ? ps : (face->family_name ? face->family_name : "Unknown");
  Fnt::FillFaceDescriptor(fd, face, name);
  // A face that states no units would otherwise cause a division by zero.
  const double upem = face->units_per_EM ? face->units_per_EM : 1000;
  // Font units to whole 1/1000 em: 1434 units at 2048 per em give 700.
  auto scaled = [&](double v) { return std::nearbyint(v * 1000 / upem); };
  // Falls back to the ascent, which FillFaceDescriptor has just written, so that call must come
  // first.
  double cap = fd->FindObj("Ascent") ? fd->FindObj("Ascent")->GetNumber() : 0;
  double avg = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    // The cap height field exists only from version 2 of the OS/2 table.
    if (os2->version >= 2 && os2->sCapHeight > 0) cap = scaled(os2->sCapHeight);
    avg = scaled(os2->xAvgCharWidth);
  }
  double stem = 0;
  const FT_UInt l = FT_Get_Char_Index(face, 'l');
  // FT_LOAD_NO_SCALE returns font units without a size being set on the face. Index 0 means the
  // face has no "l", and the stem stays 0.
  if (l != 0 && FT_Load_Glyph(face, l, FT_LOAD_NO_SCALE) == 0) stem = scaled(double(face->glyph->metrics.width));
  fd->PutNumber("CapHeight", cap);
  fd->PutNumber("StemV", stem);
  fd->PutNumber("AvgWidth", avg);
  fd->PutNumber("MaxWidth", scaled(face->max_advance_width));
}

}  // namespace

SDF::Obj* FontImpl::InitSubstFontDescriptor() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  // A descriptor with a box is taken as complete. This also ends later calls early, since filling
  // the descriptor writes that box.
  if (SDF::Obj::IsDict(mp_font_descriptor) && SDF::Obj::IsArray(mp_font_descriptor->FindObj("FontBBox")))
    return mp_font_descriptor;
  // Nothing is made up for an embedded font or one without a face, so the result can be null.
  if (m_embedded || !m_face || m_face->GetFTFace() == nullptr) return mp_font_descriptor;
  // This changes the document: the new dictionary becomes an indirect object and is linked from
  // the font. A descriptor that merely lacks its box is filled in place.
  if (!SDF::Obj::IsDict(mp_font_descriptor)) {
    mp_font_descriptor = mp_doc->CreateIndirectDict();
    mp_font_dict->Put(SDF::Name("FontDescriptor"), mp_font_descriptor);
  }
  if (m_subst_font >= 0 && m_subst_font < kBuiltinFontCount)
    FillStandardDescriptor(mp_font_descriptor, gl_builtin_fonts[m_subst_font]);
  else
    FillSubstituteFaceDescriptor(mp_font_descriptor, m_face->GetFTFace());
  return mp_font_descriptor;
}

Int32 FontImpl::GetSubstituteFont() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  return m_subst_font;
}

bool FontImpl::GetGlyphIndex(UInt32 code, UInt32& index) {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  // `index` is defined even when the result is false for want of a face.
  index = 0;
  if (!m_face) return false;
  return LookupGlyph(code, index);
}

UInt16 FontImpl::GetUnitsPerEm() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  EnsureFace();
  // 1000 also serves a font without a face, so callers can divide by the result.
  if (!m_face || m_face->GetFTFace()->units_per_EM == 0) return 1000;
  return m_face->GetFTFace()->units_per_EM;
}

const FT::GlyphOutline* FontImpl::GetGlyphOutline(UInt32 code) {
  static const FT::GlyphOutline kEmpty;
  // The path for common codes takes no lock. The acquire loads pair with the release stores below,
  // so a thread that sees a pointer also sees the finished outline behind it.
  if (code < kQuickCodes)
    if (const QuickOutline* quick = m_quick_outlines.load(std::memory_order_acquire))
      if (const FT::GlyphOutline* known = quick[code].load(std::memory_order_acquire)) return known;
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  // Looked up again under the mutex, because another thread may have added the code meanwhile;
  // codes from kQuickCodes upwards are found only here.
  auto found = m_outlines.find(code);
  if (found != m_outlines.end()) return found->second;
  EnsureFace();
  if (!m_face) return nullptr;
  UInt32 index = 0;
  const FT::GlyphOutline* outline = &kEmpty;
  // A code without a glyph draws nothing (not the program's .notdef box).
  if (LookupGlyph(code, index)) {
    try {
      outline = &m_face->GetGlyphOutline(index);
    } catch (const std::exception&) {
      // A glyph FreeType cannot load draws nothing; the rest of the text stays.
    }
  }
  // Empty results are kept too, so a code without a glyph, or with a damaged one, is not looked up
  // again. The null for a missing face is not kept.
  m_outlines.emplace(code, outline);
  if (code < kQuickCodes) {
    // The table is made at the first low code, and its entries start as null. It is published
    // before the entry is stored, so a reader may find null there and takes the locked path.
    if (!m_quick_storage) {
      m_quick_storage = std::make_unique<QuickOutline[]>(kQuickCodes);
      m_quick_outlines.store(m_quick_storage.get(), std::memory_order_release);
    }
    m_quick_storage[code].store(outline, std::memory_order_release);
  }
  return outline;
}

void FontImpl::ForgetOutlines() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  // The entries are cleared but the table stays allocated, because a reader without the lock may
  // still hold its address.
  if (m_quick_storage)
    for (UInt32 code = 0; code < kQuickCodes; ++code) m_quick_storage[code].store(nullptr, std::memory_order_release);
  m_outlines.clear();
}

const CMap* FontImpl::GetToUnicode() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  if (!m_to_unicode_loaded) {
    // Set before parsing, so a damaged map is tried once and gives null from then on.
    m_to_unicode_loaded = true;
    try {
      mp_to_unicode = CMap::FromObj(FindEntry(mp_font_dict, "ToUnicode"));
    } catch (const std::exception&) {
      mp_to_unicode.reset();
    }
  }
  return mp_to_unicode.get();
}

// Each type GetFontType can return has its case here. The flag passed to CIDFont is true for
// CIDFontType2, and only Type0Font receives `depth`.
std::unique_ptr<FontImpl> FontImpl::CreateImplByType(SDF::Obj* dict, Int32 depth) {
  switch (Fnt::GetFontType(dict)) {
    case kFontTrueType:
      return std::make_unique<TrueTypeFont>(dict);
    case kFontMMType1:
      return std::make_unique<MMType1Font>(dict);
    case kFontType3:
      return std::make_unique<Type3Font>(dict);
    case kFontType0:
      return std::make_unique<Type0Font>(dict, depth);
    case kFontCIDType0:
      return std::make_unique<CIDFont>(dict, false);
    case kFontCIDType2:
      return std::make_unique<CIDFont>(dict, true);
    case kFontType1:
    default:
      return std::make_unique<Type1Font>(dict);
  }
}

}  // namespace PDF
}  // namespace kyv
