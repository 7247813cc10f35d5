/*
 * Keeps a process-wide table of substitute font faces, filled from configuration elements or by
 * direct registration and searched by font name. ReadFontConfig passes each font-name entry to
 * RegisterSubstFontFile, which opens the file, reads its faces with FreeType and files them by
 * family and style; entries for a character collection go to CollectionFontFiles instead.
 * FindConfiguredFont splits a requested name into base and style and picks a face from the table.
 * gl_subst_mutex guards the table, and registration takes the global recursive lock before it, an
 * order that new code has to keep to avoid a deadlock.
 */
#include "PDF/FontSubstConfig.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/NormalizedPath.h"
#include "Common/RecursiveLock.h"
#include "Common/ResourceRegistry.h"
#include "Common/StringRef.h"
#include "Filters/StdFile.h"
#include "PDF/ConfigXml.h"

namespace kyv {
namespace PDF {

namespace {

// A configured face: its file and its index in the file.
struct ConfiguredFace {
  std::string path;
  Int32 index = 0;
};

// Family name -> style name ("Regular", "Bold", "Italic", "BoldItalic") ->
// face; both levels in byte order of the names.
std::mutex gl_subst_mutex;
// The order of the inner map matters, because a search that matches no style takes its first
// entry. Byte order puts Bold first, then BoldItalic, Italic and Regular.
std::map<std::string, std::map<std::string, ConfiguredFace>> gl_subst_fonts;

std::string Lower(const std::string& utf8) {
  return UString(StringRef(utf8)).ToLower().ConvertToUtf8();
}

// The resource file index of a character collection; -1 for an unknown one.
Int32 CollectionIndex(const std::string& collection) {
  static const struct {
    const char* name;
    Int32 index;
  } kCollections[] = {
      {"identity", kResourceFileIdentity}, {"japan1", kResourceFileJapan1},
      {"japan2", kResourceFileJapan2},     {"gb1", kResourceFileGB1},
      {"cns1", kResourceFileCNS1},         {"korea1", kResourceFileKorea1},
  };
  for (const auto& entry : kCollections) {
    if (collection == entry.name) return entry.index;
  }
  return -1;
}

// Attributes are taken in document order, so a "file" that comes before the "name" or "collection"
// is skipped, and one entry may list several files.
void ReadSubst(const XmlElement& element) {
  enum Kind { kNone, kName, kCollection } kind = kNone;
  std::string value;
  for (const auto& [attribute_name, attribute_value] : element.attributes) {
    const std::string key = Lower(attribute_name);
    if (key == "name" || key == "collection") {
      if (kind != kNone) continue;  // the first one decides
      kind = key == "name" ? kName : kCollection;
      // Collection names are lower-cased to match the table above, so "Japan1" finds "japan1".
      // Font names keep their case because the lookups compare them exactly.
      value = kind == kName ? attribute_value : Lower(attribute_value);
    } else if (key == "file" && kind != kNone) {
      if (kind == kName) {
        RegisterSubstFontFile(value, attribute_value);
      } else {
        Int32 index = CollectionIndex(value);
        if (index >= 0) CollectionFontFiles(index, UString(StringRef(attribute_value)));
      }
    }
  }
}

}  // namespace

void ReadFontConfig(const std::vector<std::unique_ptr<XmlElement>>& siblings, size_t first) {
  // Held over the whole loop and taken again by RegisterSubstFontFile on the same thread, which is
  // why the lock has to be recursive.
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  for (size_t i = first; i < siblings.size(); ++i) {
    if (Lower(siblings[i]->name) == "subst") ReadSubst(*siblings[i]);
  }
}

// "ABCDEF+Arial-BoldMT" gives base "Arial", style "BoldMT" and bold set. The style words are
// matched with their case, so "bold" sets no flag.
FontNameParts SplitFontName(const std::string& name) {
  FontNameParts parts;
  std::string rest = name;
  // Only the place of the plus sign is checked, and at least one character must follow it, so the
  // base cannot become empty here.
  if (rest.size() > 7 && rest[6] == '+') rest.erase(0, 7);  // a subset tag
  size_t cut = rest.find(',');
  // A comma at the very start does not count as a separator, and the hyphen is tried instead. If
  // that is at the start too, the whole name becomes the base.
  if (cut == std::string::npos || cut == 0) cut = rest.find('-');
  if (cut != std::string::npos && cut > 0) {
    parts.base = rest.substr(0, cut);
    parts.style = rest.substr(cut + 1);
  } else {
    parts.base = rest;
  }
  auto has = [&parts](const char* word) { return parts.style.find(word) != std::string::npos; };
  parts.bold = has("Bold") || has("Black") || has("Demi");
  parts.italic = has("Italic") || has("Oblique");
  return parts;
}

namespace {

// `word` must be given in capitals, since only the text is converted. The cast to unsigned char is
// needed because toupper is undefined for negative values other than EOF.
bool ContainsNoCase(const std::string& text, const char* word) {
  std::string upper = text;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper.find(word) != std::string::npos;
}

// The code points of UTF-8 text with the bytes each took; false for text
// that is not UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<std::pair<UInt32, size_t>>& out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the sequence length; 0 marks a byte that cannot start a
    // sequence, such as a continuation byte.
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    UInt32 cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.emplace_back(cp, n);
    i += n;
  }
  return true;
}

}  // namespace

// Works in place on all four arguments. "ABCDEF+Comic sans,Bold" loses its tag, gets style "Bold"
// and the bold flag, is cut to "Comic sans" and ends as "ComicSans".
void NormalizeFontName(std::string& name, std::string& style, bool& bold, bool& italic) {
  if (name.size() > 7 && name.find('+') == 6) name.erase(0, 7);
  long cut = -1;
  const size_t comma = name.find(',');
  if (comma != std::string::npos && comma > 0) {
    cut = static_cast<long>(comma);
    style = name.substr(comma + 1);
  } else {
    const size_t hyphen = name.find('-');
    if (hyphen != std::string::npos) {
      cut = static_cast<long>(hyphen);
      if (hyphen > 0) style = name.substr(hyphen + 1);
    }
  }
  // `style` is not cleared first, so a style passed in by the caller still sets the flags when the
  // name has no separator of its own.
  if (!style.empty()) {
    if (ContainsNoCase(style, "BOLD") || ContainsNoCase(style, "BLACK") || ContainsNoCase(style, "DEMI")) bold = true;
    if (ContainsNoCase(style, "ITALIC") || ContainsNoCase(style, "OBLIQUE")) italic = true;
    // The name is cut only when a bold or italic flag is set. "Foo-Light" with both flags clear
    // keeps its style word and becomes "FooLight", which stays distinct from "Foo".
    if ((bold || italic) && cut >= 0 && static_cast<size_t>(cut) < name.size()) name.resize(static_cast<size_t>(cut));
  }
  // Letters, digits and '_' stay, within 31 bytes; a letter after dropped
  // characters starts a new word in capitals.
  constexpr size_t kMaxBytes = 31;
  std::vector<std::pair<UInt32, size_t>> code_points;
  std::string compact;
  if (!DecodeUtf8(name, code_points)) {
    compact = name.substr(0, std::min(name.size(), kMaxBytes));
  } else {
    size_t at = 0;
    bool dropped = false;
    for (const auto& [cp, bytes] : code_points) {
      std::string piece = name.substr(at, bytes);
      at += bytes;
      if (!(cp == '_' || std::iswalnum(static_cast<wint_t>(cp)))) {
        dropped = true;
        continue;
      }
      // Stops before a character that would not fit whole, so the limit cannot split a multi-byte
      // sequence. Text that failed to decode is cut by bytes instead.
      if (compact.size() + piece.size() > kMaxBytes) break;
      if (dropped && cp >= 'a' && cp <= 'z') piece[0] = static_cast<char>(cp - 'a' + 'A');
      dropped = false;
      compact += piece;
    }
  }
  auto ends_with = [&compact](const char* tail) {
    const size_t n = std::strlen(tail);
    return compact.size() >= n && compact.compare(compact.size() - n, n, tail) == 0;
  };
  // "TimesNewRomanPSMT" becomes "TimesNewRoman". "TrebuchetMS" loses its ending here and gets it
  // back two steps later, so the Trebuchet test has to come last.
  if (ends_with("MS")) compact.resize(compact.size() - 2);
  if (ends_with("PSMT")) compact.resize(compact.size() - 4);
  if (ContainsNoCase(compact, "TREBUCHET")) compact = "TrebuchetMS";
  name = compact;
}

bool RegisterSubstFontFile(const std::string& name, const std::string& given) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  // Opening checks the file now, so that a broken configuration is reported
  // where it is loaded rather than when a page needs the font. A path that
  // does not open as it stands is taken as relative to the library's
  // resource folder, as colour profiles are; the error of that second try is
  // the one reported.
  std::string path = given;
  try {
    Filters::StdFile check(path.c_str(), Filters::StdFile::e_read_mode);
  } catch (const Common::Exception&) {
    UString folder;
    GetResourceRegistry()->m_resource_folder.Get(folder);
    const std::string base = folder.ConvertToUtf8();
    // Without a folder or a file name there is nothing to join, so the error of the first attempt
    // is passed on.
    if (base.empty() || given.empty()) throw;
    const Common::NormalizedPath joined = Common::NormalizedPath::Joined(StringRef(base), StringRef(given));
    path.assign(joined.ToStringRef().Data(), joined.ToStringRef().size());
    Filters::StdFile check(path.c_str(), Filters::StdFile::e_read_mode);
  }
  // A library of its own: the faces are read for their names only.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  struct LibraryCloser {
    FT_Library library;
    // Runs on every way out of the function, including an exception while the table is being
    // filled.
    ~LibraryCloser() { FT_Done_FreeType(library); }
  } closer{library};
  FT_Face probe = nullptr;
  // With a face index of -1 FreeType only checks the file and reports how many faces it holds; no
  // usable face is loaded.
  if (FT_New_Face(library, path.c_str(), -1, &probe) != 0) return false;
  const FT_Long faces = probe->num_faces;
  FT_Done_Face(probe);

  const FontNameParts wanted = SplitFontName(name);
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  Int32 best = -1;
  // The index stays below 0x10000 because FreeType reads the higher bits of a face index as a
  // named-instance number.
  for (FT_Long i = 0; i < faces && i < 0x10000; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), i, &face) != 0) continue;
    const std::string family = face->family_name != nullptr && *face->family_name ? face->family_name : name;
    const FontNameParts parts = SplitFontName(family);
    const ConfiguredFace entry{path, static_cast<Int32>(i)};
    auto& styles = gl_subst_fonts[family];
    // The first face of a new family also stands in as Regular, so a family with just a bold face
    // still has that entry. A real regular face read later replaces it.
    if (styles.empty()) styles["Regular"] = entry;
    const bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 || parts.bold;
    const bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 || parts.italic;
    styles[bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular"] = entry;
    // The first face with the right base name is taken provisionally, and a later one replaces it
    // only if both flags agree. For "Foo-Bold" and a file with Foo regular at 0 and Foo bold at 1,
    // `best` goes from 0 to 1.
    if (parts.base == wanted.base && (best < 0 || (bold == wanted.bold && italic == wanted.italic)))
      best = static_cast<Int32>(i);
    FT_Done_Face(face);
  }
  auto& own = gl_subst_fonts[name];
  // Entries already under `name` are kept, including those the loop has just added when `name` is
  // itself a family in the file. With no matching face, index 0 is used.
  if (own.empty()) own["Regular"] = ConfiguredFace{path, best < 0 ? 0 : best};
  return true;
}

void RegisterSubstituteFont(const std::string& name, const std::string& path) { RegisterSubstFontFile(name, path); }

// "Arial-BoldMT" with only the family "Arial" configured is found by its base; "BoldMT" is no
// style key, so the bold flag leads to "Bold". On false, `path` and `index` are left unchanged.
bool FindConfiguredFont(const std::string& name, std::string& path, Int32& index) {
  const FontNameParts parts = SplitFontName(name);
  const std::string style = parts.style.empty() ? "Regular" : parts.style;
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  // Points into the table, so the result must be copied out while the mutex is still held.
  const ConfiguredFace* found = nullptr;
  auto pick = [&](const std::map<std::string, ConfiguredFace>& styles, const char* key) {
    auto it = styles.find(key);
    if (it != styles.end()) found = &it->second;
    return found != nullptr;
  };
  if (auto whole = gl_subst_fonts.find(name); whole != gl_subst_fonts.end() && !whole->second.empty()) {
    // A name registered for itself often has a single "Regular" entry. Asking for "Foo-Bold" then
    // misses the style "Bold" and takes that entry, which was already chosen for the name.
    if (!pick(whole->second, style.c_str())) found = &whole->second.begin()->second;
  } else if (auto base = gl_subst_fonts.find(parts.base); base != gl_subst_fonts.end() && !base->second.empty()) {
    const auto& styles = base->second;
    // Italic is tried before bold: a slant is the more visible difference.
    if (!pick(styles, style.c_str()) && !(parts.bold && parts.italic && pick(styles, "BoldItalic")) &&
        !(parts.italic && pick(styles, "Italic")) && !(parts.bold && pick(styles, "Bold")))
      found = &styles.begin()->second;
  }
  if (found == nullptr) return false;
  path = found->path;
  index = found->index;
  return true;
}

// The face index is dropped, so a caller that must tell apart the faces of a multi-face file needs
// FindConfiguredFont.
std::string GetSubstituteFontFile(const std::string& name) {
  std::string path;
  Int32 index = 0;
  return FindConfiguredFont(name, path, index) ? path : std::string();
}

void ClearSubstituteFonts() {
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  gl_subst_fonts.clear();
}

}  // namespace PDF
}  // namespace kyv
