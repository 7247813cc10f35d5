/*
 * Copies one font out of a TrueType collection into a standalone font file, and picks the
 * character map of a FreeType face that suits a TrueType font best. Extraction reads through a
 * bounds-checked reader, chooses a font by name or by position, measures and checks all its
 * tables, and only then writes to the output buffer. Any failure there is thrown as an exception
 * under the public function's name. The character map choice does not throw and reports its result
 * through the index and the kind together.
 */
#include "FontSupport/FontCommon.h"

#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UnicodeUtils.h"

namespace kyv {
namespace FontSupport {

namespace {

const char* const kExtractFunction = "kyv::FontSupport::ExtractTtfFromTtc";

// Callers pass their own line number, so the report points at the check that failed and not at
// this helper.
[[noreturn]] void Malformed(const char* condition, int line) {
  throw Common::Exception(condition, line, __FILE__, kExtractFunction,
                          "TTC font data is malformed: an offset or length lies outside the data.", 0);
}

// Bounds-checked big-endian reads over the collection.
struct Reader {
  const UInt8* data;
  UInt32 size;
  // Offsets are 64-bit so that sums of 32-bit file fields cannot wrap past the check. With size
  // 12, reading at 10 works and reading at 11 throws.
  UInt32 U16(UInt64 at) const {
    if (at + 2 > size) Malformed("offset + 2 <= ttc_size", __LINE__);
    return (UInt32(data[at]) << 8) | data[at + 1];
  }
  UInt32 U32(UInt64 at) const {
    if (at + 4 > size) Malformed("offset + 4 <= ttc_size", __LINE__);
    return (UInt32(data[at]) << 24) | (UInt32(data[at + 1]) << 16) | (UInt32(data[at + 2]) << 8) |
           data[at + 3];
  }
  // Checks a whole block at once; memcpy relies on this having been done, as it does no checking
  // itself.
  void Need(UInt64 at, UInt64 len) const {
    if (at + len > size) Malformed("offset + length <= ttc_size", __LINE__);
  }
};

using Units = std::u16string;

Units WithoutBlanksAndHyphens(const Units& s) {
  Units out;
  for (char16_t c : s) {
    if (c != u' ' && c != u'-') out.push_back(c);
  }
  return out;
}

bool EndsWith(const Units& s, const Units& tail) {
  // The length test comes first, as the subtraction would wrap for a shorter string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool NameMatches(Units record, const Units& wanted) {
  if (record == wanted) return true;
  static const Units kRegular = u"Regular";
  // A record "Foo Regular" matches a wanted "Foo", but not when the wanted name itself ends in
  // "Regular". A record of just "Regular" is left whole, or it would shrink to nothing and match a
  // blank name.
  if (EndsWith(record, kRegular) && !EndsWith(wanted, kRegular) && record != kRegular) {
    record.resize(record.size() - kRegular.size());
    while (!record.empty() && (record.back() == u' ' || record.back() == u'-')) record.pop_back();
  }
  return WithoutBlanksAndHyphens(record) == WithoutBlanksAndHyphens(wanted);
}

bool FontHasName(const Reader& r, UInt32 offset, UInt32 num_tables, const Units& wanted) {
  for (UInt32 t = 0; t < num_tables; ++t) {
    // The font header takes 12 bytes and each table record 16: tag, checksum, offset and length,
    // four bytes each.
    const UInt64 rec = UInt64(offset) + 12 + 16 * UInt64(t);
    if (r.U32(rec) != 0x6E616D65) continue;  // 'name'
    const UInt32 table = r.U32(rec + 8);
    const UInt32 length = r.U32(rec + 12);
    r.Need(table, length);
    const UInt32 count = r.U16(table + 2);
    const UInt64 strings = UInt64(table) + r.U16(table + 4);
    for (UInt32 i = 0; i < count; ++i) {
      const UInt64 n = UInt64(table) + 6 + 12 * UInt64(i);
      const UInt32 platform = r.U16(n), encoding = r.U16(n + 2), name_id = r.U16(n + 6);
      const UInt32 len = r.U16(n + 8), off = r.U16(n + 10);
      // Only Windows Unicode names are read, because their text is big-endian UTF-16, the form
      // decoded below.
      if (platform != 3 || (encoding != 1 && encoding != 10)) continue;
      // Unique identifier, full name and PostScript name.
      if (name_id != 3 && name_id != 4 && name_id != 6) continue;
      // Names longer than 64 UTF-16 units are passed over.
      if (len / 2 > 64) continue;
      r.Need(strings + off, len);
      Units text;
      for (UInt32 k = 0; k + 1 < len; k += 2) {
        text.push_back(static_cast<char16_t>(r.U16(strings + off + k)));
      }
      if (NameMatches(text, wanted)) return true;
    }
    // The first name table settles the answer; later ones are not searched.
    return false;
  }
  return false;
}

}  // namespace

void ExtractTtfFromTtc(const UInt8* ttc_data, UInt32 ttc_size, FontData& out, const char* font_name,
                       Int32 index, bool cff_outlines) {
  // Null data counts as size 0, so it fails the tag check below instead of being read.
  const Reader r{ttc_data, ttc_data == nullptr ? 0 : ttc_size};
  Units wanted;
  // A non-null name, even an empty one, takes precedence and index is then ignored.
  const bool by_name = font_name != nullptr;
  if (by_name) {
    std::string name = font_name;
    // "@Foo" is looked up as "Foo".
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    Uni::ToUTF16Native(name.data(), static_cast<UInt32>(name.size()), wanted);
  }
  if (r.size < 12 || r.U32(0) != 0x74746366) {  // 'ttcf'
    throw Common::Exception("tag == 'ttcf'", __LINE__, __FILE__, kExtractFunction,
                            "Font data does not have the TTCF tag.", 0);
  }
  const UInt32 major = r.U16(4), minor = r.U16(6);
  if (!((major == 1 || major == 2) && minor == 0)) {
    throw Common::Exception("(majorVersion == 1 || majorVersion == 2) && minorVersion == 0", __LINE__,
                            __FILE__, kExtractFunction, "TTC font data is in an unsupported version.", 0);
  }
  const UInt32 num_fonts = r.U32(8);
  r.Need(12, UInt64(num_fonts) * 4);
  for (UInt32 f = 0; f < num_fonts; ++f) {
    // Compared in 64 bits, so a negative index matches no font and ends in the not-found
    // exception.
    const bool positional = !by_name && static_cast<Int64>(f) == index;
    if (!by_name && !positional) continue;
    const UInt32 offset = r.U32(12 + 4 * UInt64(f));
    const bool cff = r.U32(offset) == 0x4F54544F;  // 'OTTO'
    // The outline kind must be the one asked for, and a font without the 'OTTO' tag must carry
    // sfnt version 1.0.
    if (cff != cff_outlines || (!cff && (r.U16(offset) != 1 || r.U16(offset + 2) != 0))) {
      // A font of another sfnt version is skipped; when it is the one asked
      // for by position, nothing else can be chosen.
      if (positional) break;
      continue;
    }
    const UInt32 num_tables = r.U16(offset + 4);
    r.Need(UInt64(offset) + 12, 16 * UInt64(num_tables));
    UInt64 total = 12 + 16 * UInt64(num_tables);
    for (UInt32 t = 0; t < num_tables; ++t) {
      const UInt64 rec = UInt64(offset) + 12 + 16 * UInt64(t);
      const UInt32 length = r.U32(rec + 12);
      r.Need(r.U32(rec + 8), length);
      // Each table is rounded up to four bytes: length 5 takes 8, length 8 stays 8.
      total += (UInt64(length) + 3) & ~UInt64(3);
    }
    if (total > 0xFFFFFFF0u) Malformed("output size < 4 GiB", __LINE__);
    // The name is tested after the size checks, so a damaged table in an earlier font of the
    // requested kind throws even if a later font would match.
    if (by_name && !FontHasName(r, offset, num_tables, wanted)) continue;

    const UInt32 out_size = static_cast<UInt32>(total);
    // A buffer that already has exactly the right capacity is reused.
    if (out.Capacity() != out_size) out.Allocate(out_size);
    UInt8* dst = out.Data();
    // Header and table records are copied as they are; the checksum and offset of each record are
    // overwritten in the loop, while tag and length stay.
    std::memcpy(dst, ttc_data + offset, 12 + 16 * size_t(num_tables));
    UInt32 pos = 12 + 16 * num_tables;
    for (UInt32 t = 0; t < num_tables; ++t) {
      const UInt64 rec = UInt64(offset) + 12 + 16 * UInt64(t);
      const UInt32 table = r.U32(rec + 8);
      const UInt32 length = r.U32(rec + 12);
      const UInt32 padded = (length + 3) & ~3u;
      std::memcpy(dst + pos, ttc_data + table, length);
      // The padding must be zeroed before summing, since the checksum covers whole four-byte
      // words.
      std::memset(dst + pos + length, 0, padded - length);
      UInt32 sum = 0;
      for (UInt32 k = 0; k < padded; k += 4) {
        const UInt8* w = dst + pos + k;
        sum += (UInt32(w[0]) << 24) | (UInt32(w[1]) << 16) | (UInt32(w[2]) << 8) | w[3];
      }
      UInt8* out_rec = dst + 12 + 16 * t;
      auto put = [](UInt8* p, UInt32 v) {
        p[0] = UInt8(v >> 24), p[1] = UInt8(v >> 16), p[2] = UInt8(v >> 8), p[3] = UInt8(v);
      };
      put(out_rec + 4, sum);
      // Offsets in a collection count from its start, so they are rewritten for the new file. With
      // two tables, the first lands at 12 + 32 = 44; if it is 5 bytes long, the second lands at
      // 52.
      put(out_rec + 8, pos);
      pos += padded;
    }
    return;
  }
  throw Common::Exception("foundTargetFont", __LINE__, __FILE__, kExtractFunction,
                          "Error: Did not find desired font in TTC data", 0);
}

Int32 ChooseTrueTypeCMap(FT_FaceRec_* face, Int32& kind) {
  // kCMapNone doubles as the array size, so the kinds stored here must be numbered below it.
  Int32 found[kCMapNone];
  for (Int32& f : found) f = -1;
  for (int i = 0; face != nullptr && i < face->num_charmaps; ++i) {
    const FT_CharMap m = face->charmaps[i];
    if (m->platform_id == 3) {
      switch (m->encoding_id) {
        // A full UCS-4 map wins at once, whatever was found before. Among other maps of the same
        // kind, the last one stays.
        case 10: kind = kCMapUcs4; return i;
        case 0: found[kCMapSymbol] = i; break;
        case 1: found[kCMapUnicodeBmp] = i; break;
        case 5: found[kCMapWansung] = i; break;
        case 2: found[kCMapShiftJis] = i; break;
        case 3: found[kCMapPrc] = i; break;
        case 4: found[kCMapBig5] = i; break;
        default: break;
      }
    } else if (m->platform_id == 1 && m->encoding_id == 0) {
      found[kCMapMacRoman] = i;
    } else if (m->platform_id == 0) {
      found[kCMapUnicode] = i;
    }
  }
  // The order of this list is the order of preference: a Unicode BMP map beats a symbol map, and
  // Macintosh Roman is the last resort.
  for (Int32 k : {kCMapUnicodeBmp, kCMapWansung, kCMapBig5, kCMapPrc, kCMapShiftJis, kCMapSymbol,
                  kCMapUnicode, kCMapMacRoman}) {
    if (found[k] >= 0) {
      kind = k;
      return found[k];
    }
  }
  // Index 0 is also a valid map, so callers must look at kind to tell that nothing was found; a
  // null face ends here too.
  kind = kCMapNone;
  return 0;
}

}  // namespace FontSupport
}  // namespace kyv
