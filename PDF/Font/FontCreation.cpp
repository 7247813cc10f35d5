#include "PDF/Font/FontCreation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_CID_H
#include <zlib.h>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "FontSupport/FontCommon.h"
#include "FontSupport/FontData.h"
#include "FontSupport/FontDataCache.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/CreatedFontFinisher.h"
#include "PDF/Font/Encoding.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "PDF/Font/GlyphList.h"
#include "SDF/Array.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace PDF {
namespace Fnt {
namespace {

// Font metrics written in 1/1000 em, halves to even.
double Scaled(double value, UInt16 units_per_em) {
  if (units_per_em == 0) units_per_em = 1000;
  return std::nearbyint(value * 1000.0 / units_per_em);
}

// A face over a private copy of the program; nothing else sees it.
std::shared_ptr<FT::FreeTypeFace> OpenFace(const UInt8* data, UInt32 size) {
  try {
    return FT::GetGlobalLibrary()->OpenFaceFromMemory(data, size);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool IsCollection(const UInt8* data, UInt32 size) {
  return size >= 4 && std::memcmp(data, "ttcf", 4) == 0;
}

}  // namespace

bool HasCFFOutlines(const UInt8* data, UInt32 size, UInt32 face_index) {
  const auto u32 = [data](UInt32 at) {
    return (UInt32(data[at]) << 24) | (UInt32(data[at + 1]) << 16) | (UInt32(data[at + 2]) << 8) | data[at + 3];
  };
  constexpr UInt32 kOTTO = 0x4F54544F;
  if (data == nullptr || size < 4) return false;
  if (!IsCollection(data, size)) return u32(0) == kOTTO;
  if (size < 12 || face_index >= u32(8) || UInt64(16) + 4 * UInt64(face_index) > size) return false;
  const UInt32 offset = u32(12 + 4 * face_index);
  return UInt64(offset) + 4 <= size && u32(offset) == kOTTO;
}

namespace {

// The first member of a collection as a stand-alone program.
std::vector<UInt8> FirstCollectionMember(const UInt8* data, UInt32 size, const char* function) {
  FontSupport::FontData member;
  try {
    FontSupport::ExtractTtfFromTtc(data, size, member, nullptr, 0);
  } catch (const std::exception&) {
    member = FontSupport::FontData();
  }
  if (member.IsEmpty() || member.Capacity() == 0)
    throw Common::Exception("out_font.size() > 0", __LINE__, __FILE__, function,
                            "Failed to extract ttf from ttc", 0);
  return std::vector<UInt8>(member.Data(), member.Data() + member.Capacity());
}


// What a created CID font takes from its face's program alone: the default
// width, the widths of its CIDs and its whole-face maps as Flate encodes them.
// They are the same in every document, so a batch makes them once per face
// and process instead of walking and compressing the face for each file.
struct FaceMaps {
  // The font's name and the key it is registered under in a document.
  std::string name, font_key;
  // The descriptor's numbers: Ascent, Descent, ItalicAngle, Flags,
  // CapHeight, StemV, then FontBBox.
  double descriptor[10] = {};
  Int32 default_width = 1000;
  // The widths by CID; those of CIDs 1, 2, 3 ... (glyph indices) are kept
  // as the widths alone.
  std::vector<std::pair<UInt32, Int32>> widths;
  std::vector<Int32> widths_from_1;
  // The ToUnicode map (glyph-index CIDs) or the CIDToGIDMap, encoded.
  std::vector<UInt8> map;
  // The identity ToUnicode map of Unicode CIDs, encoded; empty otherwise.
  std::vector<UInt8> identity;
  // The font's ToUnicode map as read: a later document's font hands it on
  // instead of parsing the same bytes again.
  std::shared_ptr<const CMap> to_unicode;
};

// The maps by face, shared read-only by every document of the process. A
// face is known by how it is read, where it came from and a digest of its
// whole program, so that a face found there needs no opening at all.
class FaceMapsCache {
public:
  static FaceMapsCache& Get() {
    static FaceMapsCache cache;
    return cache;
  }
  static std::string Key(const std::string& font_key, const UInt8* data, UInt32 size,
                         const std::shared_ptr<FontSupport::FontData>& shared) {
    // A face's program is megabytes, digested at every creation: XXH3 takes
    // a fraction of the time std::hash does, and a program the process
    // holds is digested once.
    const UInt64 hash = shared ? Get().SharedDigest(shared) : XXH3_64bits(data, size);
    return font_key + '\n' + std::to_string(size) + '\n' + std::to_string(hash);
  }
  // The digest of a held program, made on its first creation. Programs are
  // told apart by their owner, which a weak reference keeps distinct from
  // any program made after it is gone.
  UInt64 SharedDigest(const std::shared_ptr<FontSupport::FontData>& program) {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      for (const auto& [owner, digest] : m_digests)
        if (!owner.owner_before(program) && !program.owner_before(owner) && !owner.expired()) return digest;
    }
    const UInt64 digest = XXH3_64bits(program->Data(), program->Capacity());
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_digests.size() >= kMostDigests) {
      m_digests.erase(std::remove_if(m_digests.begin(), m_digests.end(), [](const auto& e) { return e.first.expired(); }),
                      m_digests.end());
      if (m_digests.size() >= kMostDigests) m_digests.erase(m_digests.begin());
    }
    m_digests.emplace_back(program, digest);
    return digest;
  }
  std::shared_ptr<const FaceMaps> Find(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto found = m_maps.find(key);
    return found != m_maps.end() ? found->second : nullptr;
  }
  void Add(const std::string& key, std::shared_ptr<const FaceMaps> maps) {
    const size_t bytes = key.size() + maps->name.size() + maps->font_key.size() +
                         maps->widths.size() * sizeof(maps->widths[0]) +
                         maps->widths_from_1.size() * sizeof(Int32) + maps->map.size() + maps->identity.size();
    if (bytes > kMostBytes) return;
    std::lock_guard<std::mutex> hold(m_mutex);
    // A handful of faces serve a batch; past that the store starts again, so
    // that it never holds more than a few faces' worth.
    if (m_maps.size() >= kMostFaces || m_bytes + bytes > kMostBytes) {
      m_maps.clear();
      m_bytes = 0;
    }
    if (m_maps.emplace(key, std::move(maps)).second) m_bytes += bytes;
  }

private:
  static constexpr size_t kMostFaces = 48;
  static constexpr size_t kMostBytes = 512u << 10;
  static constexpr size_t kMostDigests = 64;
  std::mutex m_mutex;
  std::vector<std::pair<std::weak_ptr<FontSupport::FontData>, UInt64>> m_digests;
  std::map<std::string, std::shared_ptr<const FaceMaps>> m_maps;
  size_t m_bytes = 0;
};

// A stream's bytes as stored (encoded).
std::vector<UInt8> RawStreamBytes(SDF::Obj* stream) {
  std::vector<UInt8> out;
  std::unique_ptr<Filters::Filter> raw = stream->GetRawStream(false);
  if (!raw) return out;
  Filters::FilterReader reader(raw.get());
  reader.ReadAll(out, 1 << 16);
  return out;
}

// A stream of already Flate-encoded bytes.
SDF::Obj* CreateEncodedStream(SDF::SDFDoc& doc, const std::vector<UInt8>& encoded) {
  SDF::Obj* stream = doc.CreateIndirectStream(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  stream->PutName("Filter", "FlateDecode");
  return stream;
}

// Character size 64,000 at 72 dpi: one pixel is 1/1000 em. Then /CapHeight
// from "X" (the ascent when missing) and /StemV from "l" (0 when missing).
void FillCapHeightAndStem(SDF::Obj* fd, FT_Face face, const char* function) {
  if (FT_Set_Char_Size(face, 0, 64000, 72, 72) != 0)
    throw Common::Exception("!error", __LINE__, __FILE__, function, "There was an error reading the font", 0);
  double cap = fd->FindObj("Ascent") ? fd->FindObj("Ascent")->GetNumber() : 0;
  if (FT_Get_Char_Index(face, 'X') != 0 && FT_Load_Char(face, 'X', FT_LOAD_DEFAULT) == 0)
    cap = static_cast<Int32>(static_cast<float>(face->glyph->metrics.height) / 64.0f);
  fd->PutNumber("CapHeight", cap);
  double stem = 0;
  if (FT_Get_Char_Index(face, 'l') != 0 && FT_Load_Char(face, 'l', FT_LOAD_DEFAULT) == 0)
    stem = static_cast<Int32>(static_cast<float>(face->glyph->metrics.width) / 64.0f);
  fd->PutNumber("StemV", stem);
}

// The program under /FontFile2 (CFF outlines: /FontFile3 of /Subtype
// /OpenType): uncompressed and marked for subsetting, or Flate-compressed.
void EmbedProgram(SDF::SDFDoc& doc, SDF::Obj* fd, SDF::Obj* marked, const UInt8* data, UInt32 size,
                  bool subset_later, const std::shared_ptr<FontSupport::FontData>& shared = nullptr,
                  bool cff_outlines = false) {
  std::unique_ptr<Filters::Filter> encoder;
  if (subset_later)
    marked->PutArray("_Subst");
  else
    encoder = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
  // A program waiting for its subset is held as the process has it, not
  // copied: it is read for glyphs and replaced when the file is written.
  std::shared_ptr<const SDF::iStreamBytes> held = subset_later && shared ? ShareFontProgram(shared) : nullptr;
  SDF::Obj* program = held ? SDF::StreamDataWriter::CreateIndirect(doc, std::move(held))
                           : doc.CreateIndirectStream(reinterpret_cast<const char*>(data), size, std::move(encoder));
  if (cff_outlines) {
    program->PutName("Subtype", "OpenType");
    fd->Put(SDF::Name("FontFile3"), program);
    return;
  }
  program->PutNumber("Length1", size);
  fd->Put(SDF::Name("FontFile2"), program);
}

// Consecutive CIDs share one width array of /W. A whole face has
// thousands of widths: they are gathered outside the document, which then
// takes the filled array in one step instead of recording every element.
void WriteWidths(SDF::Obj* cid_font, const std::vector<std::pair<UInt32, Int32>>& widths) {
  auto w = std::make_unique<SDF::Array>();
  SDF::Obj* run = nullptr;
  UInt32 last = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    const auto& [cid, width] = widths[i];
    if (run == nullptr || cid != last + 1) {
      w->PushBackNumber(cid);
      size_t length = 1;
      while (i + length < widths.size() && widths[i + length].first == cid + length) ++length;
      run = w->PushBack(new SDF::Array(static_cast<UInt32>(length)));
    }
    run->PushBackNumber(width);
    last = cid;
  }
  cid_font->Put(SDF::Name("W"), w.release());
}

// Unregisters a font whose creation failed part-way, so that no later
// creation finds a half-filled dictionary.
class RegistrationGuard {
public:
  RegistrationGuard(SDF::SDFDoc& doc, const std::string& key) : m_doc(doc), m_key(key) {}
  ~RegistrationGuard() {
    if (!m_done) m_doc.UnregisterCreatedFont(m_key.c_str());
  }
  void Done() { m_done = true; }

private:
  SDF::SDFDoc& m_doc;
  std::string m_key;
  bool m_done = false;
};

// The Unicode value that a WinAnsiEncoding code stands for.
UInt32 WinAnsiUnicode(UInt32 code) {
  const char* const* table = GetEncodingTable(EncodingKind::kWinAnsi);
  if (table != nullptr && table[code] != nullptr) {
    const UInt32 u = GlyphNameToUnicode(table[code]);
    if (u != 0) return u;
  }
  return code;
}

// The widths of glyphs 1, 2, 3 ... of a face, in 1/1000 em. The caller
// holds the FreeType lock.
std::vector<std::pair<UInt32, Int32>> GlyphWidths(FT_Face face) {
  std::vector<std::pair<UInt32, Int32>> widths;
  const UInt32 count = static_cast<UInt32>(std::max<FT_Long>(face->num_glyphs, 0));
  std::vector<FT_Fixed> advances(count);
  if (count > 0 && FT_Get_Advances(face, 0, count, FT_LOAD_NO_SCALE, advances.data()) != 0)
    std::fill(advances.begin(), advances.end(), 0);
  widths.reserve(count);
  for (UInt32 g = 1; g < count; ++g)
    widths.emplace_back(g, static_cast<Int32>(Scaled(static_cast<double>(advances[g]), face->units_per_EM)));
  return widths;
}

}  // namespace

bool WriteProgramWidths(SDF::Obj* cid_font, const UInt8* program, UInt32 size) {
  if (cid_font == nullptr || !cid_font->IsDict()) return false;
  std::shared_ptr<FT::FreeTypeFace> holder = OpenFace(program, size);
  if (!holder) return false;
  std::vector<std::pair<UInt32, Int32>> widths;
  {
    FT::FreeTypeLockGuard lock;
    widths = GlyphWidths(holder->GetFTFace());
  }
  WriteWidths(cid_font, widths);
  cid_font->Erase(SDF::Name(kProgramWidthsKey));
  return true;
}

// Descriptor entries both kinds share: names, vertical metrics, box, angle
// and flags.
void FillFaceDescriptor(SDF::Obj* fd, FT_FaceRec_* face, const std::string& name) {
  const UInt16 upem = face->units_per_EM;
  fd->PutName("Type", "FontDescriptor");
  fd->PutName("FontName", name.c_str());
  fd->PutNumber("Ascent", Scaled(face->ascender, upem));
  fd->PutNumber("Descent", Scaled(face->descender, upem));
  SDF::Obj* box = fd->PutArray("FontBBox");
  box->PushBackNumber(Scaled(face->bbox.xMin, upem));
  box->PushBackNumber(Scaled(face->bbox.yMin, upem));
  box->PushBackNumber(Scaled(face->bbox.xMax, upem));
  box->PushBackNumber(Scaled(face->bbox.yMax, upem));
  double angle = 0;
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    angle = static_cast<float>(post->italicAngle) * (1.0f / 65536.0f);
  fd->PutNumber("ItalicAngle", angle);
  UInt32 flags = 4;
  if (FT_IS_FIXED_WIDTH(face)) flags |= 1;
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) flags |= 64;
  fd->PutNumber("Flags", flags);
}

std::string CreatedFontName(FT_FaceRec_* face) {
  if (const char* ps = FT_Get_Postscript_Name(face); ps != nullptr && *ps != '\0') return ps;
  std::string family = face->family_name ? face->family_name : "";
  std::string name;
  for (char c : family)
    if (c != ' ') name += c;
  return name.empty() ? std::string("TimesNewRoman") : name;
}

std::string CreatedFontKey(FT_FaceRec_* face, const std::string& name, const UString* font_path,
                           const UInt8* data, UInt32 size, Int32 mode) {
  std::string key = name;
  // Appended piece by piece: a key is built once per created font.
  const auto add = [&key](const std::string& part) {
    key += '_';
    key += part;
  };
  if (face->style_name != nullptr && *face->style_name != '\0') add(face->style_name);
  if (font_path != nullptr) {
    add(font_path->ConvertToAscii());
  } else {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data, std::min<UInt32>(size, 1024));
    add(std::to_string(size));
    add(std::to_string(static_cast<UInt32>(crc)));
  }
  if (mode >= 0) add(std::to_string(mode));
  return key;
}

bool FindOrRegisterCreatedFont(SDF::SDFDoc& doc, const std::string& key, SDF::Obj** font_dict) {
  if (SDF::Obj* found = doc.FindCreatedFont(key.c_str())) {
    *font_dict = found;
    return true;
  }
  *font_dict = doc.CreateIndirectDict();
  doc.RegisterCreatedFont(key.c_str(), *font_dict);
  AttachCreatedFontFinisher(doc);
  return false;
}

Int32 GetDefaultCIDWidth(FT_FaceRec_* face) {
  FT_Fixed advance = 0;
  if (face->units_per_EM == 0 || FT_Get_Advance(face, 0, FT_LOAD_NO_SCALE, &advance) != 0) return 1000;
  return static_cast<Int32>(Scaled(static_cast<double>(advance), face->units_per_EM));
}

std::string WriteCIDToGIDMap(FT_FaceRec_* face, Int32 cmap_kind, std::vector<std::pair<UInt32, Int32>>* widths) {
  std::string map(131072, '\0');
  for (UInt32 u = 0; u < 65536; ++u) {
    FT_UInt g = face->charmap ? FT_Get_Char_Index(face, u) : 0;
    if (g == 0 && cmap_kind == FontSupport::kCMapSymbol) {
      for (UInt32 base : {0xF000u, 0xF100u, 0xF200u}) {
        if (u + base > 0xFFFF) break;
        g = FT_Get_Char_Index(face, u + base);
        if (g != 0) break;
      }
    }
    map[2 * u] = static_cast<char>((g >> 8) & 0xFF);
    map[2 * u + 1] = static_cast<char>(g & 0xFF);
    if (widths != nullptr && g != 0) {
      FT_Fixed advance = 0;
      FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &advance);
      widths->emplace_back(u, static_cast<Int32>(Scaled(static_cast<double>(advance), face->units_per_EM)));
    }
  }
  return map;
}

Font CreateTrueTypeFont(SDF::SDFDoc& doc, const UInt8* data, Int32 size, bool embed, bool subset_later) {
  static const char* const kFunction = "kyv::PDF::Fnt::TrueTypeFont::StreamCreate";
  if (size <= 0 || data == nullptr)
    throw Common::Exception("font_sz>0", __LINE__, __FILE__, kFunction, "The font file could not be opened or read", 0);
  std::vector<UInt8> member;
  const UInt8* program = data;
  UInt32 program_size = static_cast<UInt32>(size);
  if (IsCollection(data, program_size)) {
    member = FirstCollectionMember(data, program_size, kFunction);
    program = member.data();
    program_size = static_cast<UInt32>(member.size());
  }
  std::shared_ptr<FT::FreeTypeFace> holder = OpenFace(program, program_size);
  if (!holder)
    throw Common::Exception("!error", __LINE__, __FILE__, kFunction, "The font file could not be opened or read", 0);
  FT_Face face = holder->GetFTFace();

  static const char* const kHelper = "kyv::PDF::Fnt::CreateTrueTypeHelper";
  SDF::Obj* font = nullptr;
  std::string name, key;
  {
    FT::FreeTypeLockGuard lock;
    name = CreatedFontName(face);
    key = CreatedFontKey(face, name, nullptr, program, program_size, -1);
  }
  if (FindOrRegisterCreatedFont(doc, key, &font)) return Font(font);
  RegistrationGuard registration(doc, key);
  SDF::Obj* fd = nullptr;
  {
    FT::FreeTypeLockGuard lock;
    font->PutName("Type", "Font");
    font->PutName("Subtype", "TrueType");
    font->PutName("BaseFont", name.c_str());
    fd = doc.CreateIndirectDict();
    font->Put(SDF::Name("FontDescriptor"), fd);
    FillFaceDescriptor(fd, face, name);

    FT_CharMap cmap31 = nullptr, cmap30 = nullptr, cmap10 = nullptr;
    for (int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap m = face->charmaps[i];
      if (m->platform_id == 3 && m->encoding_id == 1) cmap31 = m;
      if (m->platform_id == 3 && m->encoding_id == 0) cmap30 = m;
      if (m->platform_id == 1 && m->encoding_id == 0) cmap10 = m;
    }
    FT_CharMap chosen = cmap31 ? cmap31 : cmap10 ? cmap10 : cmap30 ? cmap30 : nullptr;
    if (chosen == nullptr && face->num_charmaps > 0) chosen = face->charmaps[0];
    if (cmap31)
      font->PutName("Encoding", "WinAnsiEncoding");
    else if (cmap10)
      font->PutName("Encoding", "MacRomanEncoding");
    if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0)
      throw Common::Exception("!error && face->num_charmaps>0", __LINE__, __FILE__, kHelper,
                              "Failed to select the charmap.", 0);
    FillCapHeightAndStem(fd, face, kHelper);

    font->PutNumber("FirstChar", 0);
    font->PutNumber("LastChar", 255);
    SDF::Obj* widths = font->PutArray("Widths");
    SDF::Obj* ink = font->PutArray("__kyvGlyphWidths");
    double sum = 0, max_width = 0;
    int loaded = 0;
    for (UInt32 code = 0; code < 256; ++code) {
      // Under WinAnsiEncoding codes stand for the characters the encoding
      // gives them (0x80 is the euro sign), which viewers draw; a symbol
      // map keeps its glyphs in the private-use area.
      UInt32 charcode = chosen == cmap31 ? WinAnsiUnicode(code) : code;
      if (chosen == cmap30 && FT_Get_Char_Index(face, charcode) == 0 && FT_Get_Char_Index(face, 0xF000 + code) != 0)
        charcode = 0xF000 + code;
      if (FT_Load_Char(face, charcode, FT_LOAD_DEFAULT) == 0) {
        const double advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
        widths->PushBackNumber(advance);
        ink->PushBackNumber(static_cast<float>(face->glyph->metrics.width) / 64.0f);
        sum += advance;
        ++loaded;
        max_width = std::max(max_width, advance);
      } else {
        widths->PushBackNumber(0);
        ink->PushBackNumber(0);
      }
    }
    fd->PutNumber("AvgWidth", loaded > 0 ? sum / loaded : 0);
    fd->PutNumber("MaxWidth", max_width);
  }
  holder.reset();
  if (embed) EmbedProgram(doc, fd, font, program, program_size, subset_later);
  Font result(font);
  registration.Done();
  return result;
}

namespace {

// True when every glyph of a CID-keyed face is its own CID, or the face
// is not CID-keyed (its glyphs are then read by index). The caller holds
// the FreeType lock.
bool CIDsAreGlyphIndices(FT_Face face) {
  FT_Bool keyed = 0;
  if (FT_Get_CID_Is_Internally_CID_Keyed(face, &keyed) != 0 || !keyed) return true;
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    FT_UInt cid = 0;
    if (FT_Get_CID_From_Glyph_Index(face, static_cast<FT_UInt>(g), &cid) != 0 || cid != static_cast<FT_UInt>(g))
      return false;
  }
  return true;
}

// Members cut out of collections, kept for the process: a document that
// needs the face again, or the next document of a batch, holds the same
// bytes instead of a copy of its own.
class CollectionMembers {
public:
  static CollectionMembers& Get() {
    static CollectionMembers members;
    return members;
  }
  std::shared_ptr<FontSupport::FontData> Find(const UInt8* data, UInt32 size, Int32 index, const char* function) {
    const UInt64 digest = XXH3_64bits(data, size);
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const Member& m : m_members)
      if (m.digest == digest && m.size == size && m.index == index) return m.program;
    auto program = std::make_shared<FontSupport::FontData>();
    try {
      FontSupport::ExtractTtfFromTtc(data, size, *program, nullptr, index, true);
    } catch (const std::exception&) {
      program.reset();
    }
    if (!program || program->IsEmpty() || program->Capacity() == 0)
      throw Common::Exception("out_font.size() > 0", __LINE__, __FILE__, function,
                              "The collection holds no font with CFF outlines at that place", 0);
    // A member is a whole CJK face (some 16 MB): a few are kept at most.
    constexpr size_t kMostMembers = 4;
    if (m_members.size() >= kMostMembers) m_members.erase(m_members.begin());
    m_members.push_back({digest, size, index, program});
    return program;
  }

private:
  struct Member {
    UInt64 digest;
    UInt32 size;
    Int32 index;
    std::shared_ptr<FontSupport::FontData> program;
  };
  std::mutex m_mutex;
  std::vector<Member> m_members;
};

}  // namespace

Font CreateCIDTrueTypeFontHelper(SDF::SDFDoc& doc, const UString* font_path, const UInt8* data, UInt32 size,
                                 bool embed, bool subset_later, UInt32 mode,
                                 const std::shared_ptr<FontSupport::FontData>& shared) {
  static const char* const kHelper = "kyv::PDF::Fnt::CreateCIDTrueTypeFontHelper";
  if (font_path == nullptr && (data == nullptr || size == 0))
    throw Common::Exception("font_path != NULL || (buf != NULL && buf_sz != 0)", __LINE__, __FILE__, kHelper,
                            "Need to provide font path or buffer of data", 0);
  std::vector<UInt8> file_bytes;
  if (font_path != nullptr) {
    std::ifstream in(font_path->ConvertToUtf8(), std::ios::binary);
    std::ostringstream all;
    if (in) all << in.rdbuf();
    const std::string bytes = all.str();
    if (!in || bytes.empty() || bytes.size() > kMaxFontStreamSize)
      throw Common::Exception("!error", __LINE__, __FILE__, kHelper, "The font file could not be opened or read", 0);
    file_bytes.assign(bytes.begin(), bytes.end());
    data = file_bytes.data();
    size = static_cast<UInt32>(file_bytes.size());
  }
  // A collection embeds its first member: /FontFile2 holds one font.
  std::vector<UInt8> member;
  const UInt8* program = data;
  UInt32 program_size = size;
  if (IsCollection(data, size)) {
    member = FirstCollectionMember(data, size, kHelper);
    program = member.data();
    program_size = static_cast<UInt32>(member.size());
  }
  const bool cff = mode == CFFGlyphIndexCIDs;
  const bool glyph_cids = mode == GlyphIndexCIDs || cff;
  // A font to be subset is replaced, maps and all, before the file is
  // written: its whole-face maps are compressed at a quick level (at the
  // default one they took a tenth of a workbook's conversion; at the fastest
  // they stayed large enough to raise the peak memory of a long document).
  const Int32 level = embed && subset_later ? 3 : -1;
  std::string maps_key = std::to_string(mode) + '\n' + std::to_string(level) + '\n';
  if (font_path != nullptr) maps_key += font_path->ConvertToAscii();
  // The caller's program, when it holds exactly the bytes read here.
  const bool whole = font_path == nullptr && shared && program == data && shared->Data() == program &&
                     shared->Capacity() == program_size;
  const std::shared_ptr<FontSupport::FontData> held = whole ? shared : nullptr;
  maps_key = FaceMapsCache::Key(maps_key, program, program_size, held);
  std::shared_ptr<const FaceMaps> maps = FaceMapsCache::Get().Find(maps_key);
  std::shared_ptr<FT::FreeTypeFace> holder;
  FT_Face face = nullptr;
  if (!maps) {
    holder = OpenFace(program, program_size);
    if (!holder)
      throw Common::Exception("!error", __LINE__, __FILE__, "kyv::PDF::Fnt::Type0Font::CreateCIDTrueTypeFont",
                              "The font file could not be opened or read", 0);
    face = holder->GetFTFace();
  }

  SDF::Obj* font = nullptr;
  std::string name, key;
  Int32 cmap_kind = FontSupport::kCMapNone;
  if (maps) {
    name = maps->name;
    key = maps->font_key;
  } else {
    FT::FreeTypeLockGuard lock;
    const Int32 index = FontSupport::ChooseTrueTypeCMap(face, cmap_kind);
    if (face->num_charmaps > 0 && index >= 0 && index < face->num_charmaps) FT_Set_Charmap(face, face->charmaps[index]);
    name = CreatedFontName(face);
    key = CreatedFontKey(face, name, font_path, program, program_size, static_cast<Int32>(mode));
  }
  if (FindOrRegisterCreatedFont(doc, key, &font)) return Font(font);
  RegistrationGuard registration(doc, key);

  font->PutName("Type", "Font");
  font->PutName("Subtype", "Type0");
  font->PutName("Encoding", "Identity-H");
  font->PutName("BaseFont", name.c_str());
  SDF::Obj* cid = doc.CreateIndirectDict();
  font->PutArray("DescendantFonts")->PushBack(cid);
  cid->PutName("Type", "Font");
  cid->PutName("Subtype", cff ? "CIDFontType0" : "CIDFontType2");
  cid->PutName("BaseFont", name.c_str());
  SDF::Obj* info = doc.CreateIndirectDict();
  info->PutString("Registry", "Adobe");
  info->PutString("Ordering", "Identity");
  info->PutNumber("Supplement", 0);
  cid->Put(SDF::Name("CIDSystemInfo"), info);
  SDF::Obj* fd = doc.CreateIndirectDict();
  cid->Put(SDF::Name("FontDescriptor"), fd);

  static const char* const kDescriptorNumbers[6] = {"Ascent", "Descent", "ItalicAngle", "Flags", "CapHeight", "StemV"};
  std::unique_ptr<FaceMaps> made;
  std::string gid_map, to_unicode;
  std::shared_ptr<const CMap> to_unicode_read;
  if (maps) {
    fd->PutName("Type", "FontDescriptor");
    fd->PutName("FontName", name.c_str());
    for (int i = 0; i < 6; ++i) fd->PutNumber(kDescriptorNumbers[i], maps->descriptor[i]);
    SDF::Obj* box = fd->PutArray("FontBBox");
    for (int i = 6; i < 10; ++i) box->PushBackNumber(maps->descriptor[i]);
    cid->PutNumber("DW", maps->default_width);
  } else {
    FT::FreeTypeLockGuard lock;
    FillFaceDescriptor(fd, face, name);
    FillCapHeightAndStem(fd, face, kHelper);
    made = std::make_unique<FaceMaps>();
    made->name = name;
    made->font_key = key;
    for (int i = 0; i < 6; ++i) made->descriptor[i] = fd->FindObj(kDescriptorNumbers[i])->GetNumber();
    SDF::Obj* box = fd->FindObj("FontBBox");
    for (int i = 0; i < 4; ++i) made->descriptor[6 + i] = box->GetAt(i)->GetNumber();
    made->default_width = GetDefaultCIDWidth(face);
    // The codes name glyphs, a CIDFontType0's program is read by CID: the
    // two must be one, as they are in a face keyed by its glyph indices.
    if (cff && !CIDsAreGlyphIndices(face))
      throw Common::Exception("!error", __LINE__, __FILE__, kHelper,
                              "The font's CIDs are not its glyph indices", 0);
    if (glyph_cids) {
      made->widths = GlyphWidths(face);
      to_unicode = BuildGlyphToUnicodeCMap(face, name, &to_unicode_read);
    } else {
      gid_map = WriteCIDToGIDMap(face, cmap_kind, &made->widths);
    }
    cid->PutNumber("DW", made->default_width);
  }
  holder.reset();
  // A glyph-index font to be subset is given the widths of the glyphs it
  // used when it is subset.
  const bool widths_later = glyph_cids && embed && subset_later;
  std::vector<std::pair<UInt32, Int32>> unpacked;
  if (maps && !maps->widths_from_1.empty() && !widths_later) {
    unpacked.reserve(maps->widths_from_1.size());
    for (size_t i = 0; i < maps->widths_from_1.size(); ++i)
      unpacked.emplace_back(static_cast<UInt32>(i + 1), maps->widths_from_1[i]);
  }
  const std::vector<std::pair<UInt32, Int32>>& widths =
      maps ? (maps->widths_from_1.empty() ? maps->widths : unpacked) : made->widths;
  if (widths_later)
    cid->PutBool(kProgramWidthsKey, true);
  else
    WriteWidths(cid, widths);
  Int32 max_width = 0;
  if (maps && !maps->widths_from_1.empty()) {
    for (const Int32 w : maps->widths_from_1) max_width = std::max(max_width, w);
  } else {
    for (const auto& w : widths) max_width = std::max(max_width, w.second);
  }
  SDF::Obj* map = nullptr;
  if (maps)
    map = CreateEncodedStream(doc, maps->map);
  else {
    map = CreateCompressedStream(doc, glyph_cids ? to_unicode : gid_map, level);
    made->map = RawStreamBytes(map);
  }
  if (glyph_cids) {
    if (!cff) cid->PutName("CIDToGIDMap", "Identity");
    font->Put(SDF::Name("ToUnicode"), map);
  } else {
    cid->Put(SDF::Name("CIDToGIDMap"), map);
  }
  fd->PutNumber("MaxWidth", max_width);
  if (embed) EmbedProgram(doc, fd, font, program, program_size, subset_later, held, cff);
  if (!glyph_cids) {
    SDF::Obj* identity = nullptr;
    if (maps)
      identity = CreateEncodedStream(doc, maps->identity);
    else {
      identity = CreateCompressedStream(doc, kIdentityUCSCMap, level);
      made->identity = RawStreamBytes(identity);
    }
    font->Put(SDF::Name("ToUnicode"), identity);
  }
  // The whole-face text map is parsed once per process, not again for the
  // font made here and for its subsetting in every file.
  const std::vector<UInt8>& to_unicode_bytes =
      maps ? (glyph_cids ? maps->map : maps->identity) : (glyph_cids ? made->map : made->identity);
  if (maps && maps->to_unicode) {
    CMap::KeepParsed(to_unicode_bytes, maps->to_unicode);
  } else if (SDF::Obj* stream = font->FindObj("ToUnicode"); stream != nullptr && !to_unicode_bytes.empty()) {
    try {
      // A map made here is read from its text, not inflated again from the
      // stream it was just compressed into: the stream carries nothing else.
      std::shared_ptr<const CMap> parsed;
      if (made && glyph_cids && to_unicode_read)
        parsed = to_unicode_read;
      else if (made && glyph_cids)
        parsed = CMap::Parse(reinterpret_cast<const UChar*>(to_unicode.data()), to_unicode.size());
      else if (made)
        parsed = CMap::Parse(reinterpret_cast<const UChar*>(kIdentityUCSCMap), std::strlen(kIdentityUCSCMap));
      else
        parsed = CMap::FromObj(stream);
      CMap::KeepParsed(to_unicode_bytes, parsed);
      if (made) made->to_unicode = std::move(parsed);
    } catch (const std::exception&) {
      // Read again as any other map when the font is.
    }
  }
  if (made) {
    // Kept for the process: no room beyond what they hold.
    bool from_1 = !made->widths.empty();
    for (size_t i = 0; i < made->widths.size() && from_1; ++i) from_1 = made->widths[i].first == i + 1;
    if (from_1) {
      made->widths_from_1.reserve(made->widths.size());
      for (const auto& w : made->widths) made->widths_from_1.push_back(w.second);
      made->widths.clear();
    }
    made->widths.shrink_to_fit();
    made->map.shrink_to_fit();
    made->identity.shrink_to_fit();
    maps = std::move(made);
    FaceMapsCache::Get().Add(maps_key, maps);
  }
  Font result(font);
  if (widths_later && !maps->widths_from_1.empty()) {
    auto* type0 = dynamic_cast<Type0Font*>(result.GetFontImpl());
    if (type0 != nullptr && type0->GetDescendant() != nullptr)
      type0->GetDescendant()->SetProgramWidths(
          std::shared_ptr<const std::vector<Int32>>(maps, &maps->widths_from_1));
  }
  registration.Done();
  return result;
}

}  // namespace Fnt

Font TrueTypeFont::StreamCreate(SDF::SDFDoc& doc, const UInt8* data, Int32 size, bool embed, bool subset_later) {
  return Fnt::CreateTrueTypeFont(doc, data, size, embed, subset_later);
}

Font Type0Font::CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const UInt8* data, UInt32 size, bool embed,
                                      bool subset_later, UInt32 mode) {
  return Fnt::CreateCIDTrueTypeFontHelper(doc, nullptr, data, size, embed, subset_later, mode);
}

Font Type0Font::CreateCIDOpenTypeFont(SDF::SDFDoc& doc, const UInt8* data, UInt32 size, Int32 face_index,
                                      bool subset_later) {
  static const char* const kFunction = "kyv::PDF::Type0Font::CreateCIDOpenTypeFont";
  if (data == nullptr || size < 4)
    throw Common::Exception("buf != NULL", __LINE__, __FILE__, kFunction, "The font file could not be opened or read",
                            0);
  if (Fnt::IsCollection(data, size)) {
    std::shared_ptr<FontSupport::FontData> member =
        Fnt::CollectionMembers::Get().Find(data, size, face_index, kFunction);
    return Fnt::CreateCIDTrueTypeFontHelper(doc, nullptr, member->Data(), member->Capacity(), true, subset_later,
                                            Fnt::CFFGlyphIndexCIDs, member);
  }
  if (std::memcmp(data, "OTTO", 4) != 0)
    throw Common::Exception("OTTO", __LINE__, __FILE__, kFunction, "The font has no CFF outlines", 0);
  return Fnt::CreateCIDTrueTypeFontHelper(doc, nullptr, data, size, true, subset_later, Fnt::CFFGlyphIndexCIDs);
}

Font Type0Font::CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const std::shared_ptr<FontSupport::FontData>& program,
                                      bool embed, bool subset_later, UInt32 mode) {
  if (!program || program->IsEmpty())
    throw Common::Exception("program", __LINE__, __FILE__, "kyv::PDF::Type0Font::CreateCIDTrueTypeFont",
                            "Need to provide font path or buffer of data", 0);
  return Fnt::CreateCIDTrueTypeFontHelper(doc, nullptr, program->Data(), program->Capacity(), embed, subset_later,
                                          mode, program);
}

}  // namespace PDF
}  // namespace kyv
