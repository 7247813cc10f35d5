/*
 * Writes CMap programs as text, for two directions: codes or glyph ids to Unicode, and Unicode to
 * CIDs. The hex writers at the top make the bracketed strings that the builders below put into
 * bfchar, cidchar and code-space blocks. BuildGlyphToUnicodeCMap and UnicodeToCIDCMapText return
 * plain text, while the functions that take a document hand theirs to CreateCompressedStream,
 * which makes a Flate stream object of it. MergeToUnicodeSupplement works the other way round: it
 * reads a stored program, weaves further entries into its lines and replaces the stream data.
 */
#include "PDF/Font/CMapWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Common/Ligatures.h"
#include "Common/UString.h"
#include "Filters/FlateEncode.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/Font.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "SDF/Name.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// Upper case matters: BuildGlyphToUnicodeCMap reads its own digits back counting from 'A', and
// SupplementText builds its keys in the same case.
const char kHex[] = "0123456789ABCDEF";

// Writes the low 16 bits only, without brackets, so that callers can join several units into one
// string.
void PutHex4(std::string& out, UInt32 unit) {
  const char digits[4] = {kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(digits, 4);
}

// Text is ordered byte by byte over the shorter length, then shorter first.
bool HexLess(const std::string& a, const std::string& b) {
  // Digits come before upper-case letters in ASCII, so codes of equal length in that case sort by
  // value. A prefix comes first: 0041 before 00410042.
  const size_t n = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

// Strips spaces only; a tab stays. A string of nothing but spaces becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// All units share one pair of brackets: 0066 and 006C give <0066006C>. A count of zero gives <>,
// which SupplementText takes as no text.
void WriteUTF16Hex(std::string& out, const Unicode* units, size_t count) {
  out += '<';
  for (size_t i = 0; i < count; ++i) PutHex4(out, units[i]);
  out += '>';
}

void WriteCodePointHex(std::string& out, UInt32 cp) {
  out += '<';
  // Above FFFF the value becomes a surrogate pair. For U+1F600, 1F600 - 10000 = F600; its upper
  // bits give D800 + 3D and its low ten bits DC00 + 200, so the text is <D83DDE00>.
  if (cp > 0xFFFF && cp <= 0x10FFFF) {
    cp -= 0x10000;
    PutHex4(out, 0xD800 + (cp >> 10));
    PutHex4(out, 0xDC00 + (cp & 0x3FF));
  } else {
    PutHex4(out, cp & 0xFFFF);
  }
  out += '>';
}

void WriteCodeHex(std::string& out, UInt32 code, UInt8 length) {
  if (length == 4) {
    WriteCodePointHex(out, code);
    return;
  }
  out += '<';
  // Most significant byte first, with leading zeros kept, since the number of digits tells a
  // reader the code's length: code 41 hex is <41> with length 1 and <0041> with length 2. The
  // index is signed so that the loop can end below zero.
  for (int i = length - 1; i >= 0; --i) {
    const UInt32 byte = (code >> (8 * i)) & 0xFF;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  out += '>';
}

// A ToUnicode program for two-byte codes that are themselves UTF-16 units: the single bfrange
// starts at value 0000 and grows with the code, so <0041> reads as U+0041.
const char kIdentityUCSCMap[] =
    "/CIDInit /ProcSet findresource\nbegin\n12 dict\nbegin\nbegincmap\n/CIDSystemInfo 3 dict dup\nbegin\n"
    "/Registry (Adobe) def\n/Ordering (Identity) def\n/Supplement 0 def\nend def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapVersion 1.000 def\n/CMapType 2 def\n/WMode 0 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n1 beginbfrange\n<0000> <FFFF> <0000>\n"
    "endbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// An encoding program, not a ToUnicode one: each one-byte code is its own CID, so <41> selects CID
// 65.
const char kOneByteIdentityCMap[] =
    "%!PS-Adobe-3.0 Resource-CMap\n%%DocumentNeededResources: ProcSet (CIDInit)\n"
    "%%IncludeResource: ProcSet (CIDInit)\n%%BeginResource: CMap (Identity)\n"
    "%%Title: (Identity-H Tovalis Identity 0)\n%%Version: 1.0\n%%EndComments\n\n"
    "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n"
    "/CIDSystemInfo 3 dict dup begin\n  /Registry (Tovalis) def\n  /Ordering (Identity) def\n"
    "  /Supplement 0 def\nend def\n\n/CMapName /Identity def\n/CMapVersion 1.0 def\n/CMapType 1 def\n\n"
    "/XUID [1 10 25404 9999] def\n\n/WMode 0 def\n\n1 begincodespacerange\n  <00> <FF>\nendcodespacerange\n\n"
    "1 begincidrange\n<00> <ff> 0\nendcidrange\n\nendcmap\n"
    "CMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";

namespace {

// Radicals and compatibility ideographs that a CJK face draws with the
// glyph of the unified ideograph: that glyph's text is the ideograph.
bool StandsInForIdeograph(UInt32 code) {
  // The ranges are the CJK and Kangxi radicals and the two blocks of compatibility ideographs.
  // Where a face draws U+2F00 and U+4E00 with one glyph, this lets the glyph read as U+4E00
  // although 2F00 is the smaller code.
  return (code >= 0x2E80 && code <= 0x2FDF) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0x2F800 && code <= 0x2FA1F);
}

}  // namespace

// Walks the face's active charmap, so a Unicode charmap must be selected before the call for the
// values to be Unicode. `face` must not be null. When `read` is given it is set on return, to the
// finished CMap or to null if the caller has to parse the text.
std::string BuildGlyphToUnicodeCMap(FT_FaceRec_* face, const std::string& font_name,
                                    std::shared_ptr<const CMap>* read) {
  // Each glyph keeps the smallest code that reaches it (a radical or
  // compatibility ideograph giving way to the ideograph it is drawn as);
  // full code points are kept so that supplementary characters stay whole. The
  // codes are kept in a table by glyph (a face's first use in a process builds
  // its whole map, and a tree node per glyph cost more than the rest of it); a
  // glyph the face does not count, from a damaged map, goes aside.
  constexpr UInt32 kNoCode = 0xFFFFFFFFu;
  std::vector<UInt32> glyph_code(face->num_glyphs > 0 ? static_cast<size_t>(face->num_glyphs) : 0, kNoCode);
  std::map<UInt32, UInt32> beyond;
  size_t count = 0;
  {
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    UInt32 guard = 0;
    // FreeType reports the end of the charmap with glyph 0. The guard bounds the walk to the
    // number of Unicode code points, so a damaged charmap cannot keep it going.
    while (glyph != 0 && guard++ < 0x110000) {
      UInt32* slot = nullptr;
      if (glyph < glyph_code.size()) {
        slot = &glyph_code[glyph];
      } else {
        // emplace leaves an existing entry alone, so the slot holds the code found earlier for
        // this glyph, if there was one.
        auto [it, added] = beyond.emplace(glyph, kNoCode);
        slot = &it->second;
      }
      // Counts glyphs, not codes. It has to match the number of entries written later, because the
      // block headers are worked out from it.
      if (*slot == kNoCode) ++count;
      // Codes arrive in ascending order, so keeping the first one keeps the smallest: a glyph
      // reached by 0020 and 00A0 stays with 0020. Code 0 is a poor text for a glyph and gives way
      // to whatever follows.
      if (*slot == kNoCode || *slot == 0 || (StandsInForIdeograph(*slot) && !StandsInForIdeograph(code)))
        *slot = static_cast<UInt32>(code);
      code = FT_Get_Next_Char(face, code, &glyph);
    }
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo 3 dict dup begin\n"
      "/Registry (Tovalis) def\n/Ordering (Identity) def\n/Supplement 0 def\nend def\n/CMapName /";
  // Kept in a variable because the text and the CMap made directly must carry the same name.
  const std::string name = font_name.empty() ? std::string("DefaultName") : font_name;
  out += name;
  out += " def\n/CMapType 2 def\n";
  // Blocks of at most 100 entries, as CMaps are read: a reader that bounds
  // a block (ours does) keeps every glyph of a large face.
  constexpr size_t kBlock = 100;
  // Only the first block is opened here; `write` opens the others. With 250 glyphs the headers say
  // 100, 100 and 50.
  out += std::to_string(std::min(count, kBlock)) + " beginbfchar\n";
  out.reserve(out.size() + count * 16 + count / kBlock * 24 + 128);
  size_t written = 0;
  // The map is made directly where it is sure to equal the parse: the parse
  // reads a name up to a space or delimiter, and the largest maps are left
  // to it.
  constexpr size_t kMostReadEntries = 15000;
  // The delimiter string is given its length of 16 so that the zero byte at its end is searched
  // for too; without it the string would stop before that byte.
  const bool direct = read != nullptr && count <= kMostReadEntries &&
                      name.find_first_of(std::string(" \t\r\n\f()<>[]{}/%\0", 16)) == std::string::npos;
  std::vector<UInt32> codes, starts;
  std::vector<UInt16> units;
  if (direct) {
    codes.reserve(count);
    starts.reserve(count + 1);
    // The leading 0 makes entry i span starts[i] to starts[i + 1], so `starts` ends up one longer
    // than `codes`.
    starts.push_back(0);
  }
  const auto write = [&](UInt32 glyph, UInt32 code) {
    // Runs before an entry is added, so a new block opens only when there is an entry to go in it;
    // a count of exactly 100 leaves no empty block behind.
    if (written > 0 && written % kBlock == 0)
      out += "endbfchar\n" + std::to_string(std::min(count - written, kBlock)) + " beginbfchar\n";
    ++written;
    const Unicode gid = static_cast<Unicode>(glyph);
    WriteUTF16Hex(out, &gid, 1);
    out += ' ';
    const size_t before = out.size();
    if (code <= 0xFFFF) {
      const Unicode unit = static_cast<Unicode>(code);
      // A ligature is written as its letters, so that U+FB02 gives <0066006C> and searching for
      // the letters finds the glyph.
      UStringRef parts = Uni::GetLigatureComponents(&unit, Uni::kDecomposeLigatures | Uni::kDecomposeArabicForms);
      WriteUTF16Hex(out, parts.Data(), parts.Size());
    } else {
      WriteCodePointHex(out, code);
    }
    if (direct) {
      // The units just written, from their hex digits.
      codes.push_back(gid);
      // `before` is the position of the opening bracket, so digits start one later. The bound
      // stops at the closing bracket: <0066006C> yields the two units 0066 and 006C. Reading the
      // digits back keeps the direct CMap equal to the text for both branches above.
      for (size_t at = before + 1; at + 4 < out.size(); at += 4) {
        UInt32 unit = 0;
        for (size_t k = 0; k < 4; ++k) {
          const char c = out[at + k];
          unit = unit * 16 + static_cast<UInt32>(c <= '9' ? c - '0' : c - 'A' + 10);
        }
        units.push_back(static_cast<UInt16>(unit));
      }
      starts.push_back(static_cast<UInt32>(units.size()));
    }
    out += '\n';
  };
  // Glyph 0 ends the charmap walk and so never has a code. Ids in `beyond` are at least the
  // table's size, so writing them last keeps the whole list in ascending glyph order.
  for (size_t glyph = 1; glyph < glyph_code.size(); ++glyph)
    if (glyph_code[glyph] != kNoCode) write(static_cast<UInt32>(glyph), glyph_code[glyph]);
  for (const auto& [glyph, code] : beyond) write(glyph, code);
  out += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n%%EndResource\n%%EOF\n";
  // Null tells the caller that the CMap was not made directly, because the map is too large or its
  // name would not read back whole.
  if (read != nullptr)
    *read = direct ? CMap::FromTwoByteChars(name, "Tovalis", "Identity", codes, starts, units) : nullptr;
  return out;
}

namespace {

// Ends in the middle of the CMapName line: what is appended next must begin with " def".
const char kGeneratedHead[] =
    "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n/CIDSystemInfo 3 dict dup begin\n"
    "  /Registry (Tovalis) def\n  /Ordering (Identity) def\n  /Supplement 0 def\nend def\n\n/CMapName /Generic";
const char kGeneratedTail[] =
    "\n\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";

}  // namespace

namespace {

// The text a ToUnicode supplement gives a CID, as UTF-16 hex digits; empty
// when it has none.
std::string SupplementText(SDF::Obj* supplement, const Font& font, UInt32 code) {
  // Returns digits without brackets, since WriteGeneratedToUnicode adds its own around the
  // destination.
  if (supplement == nullptr || !supplement->IsDict()) return std::string();
  UInt32 cid = code;
  // The supplement is keyed by CID. For a composite font the code goes through its encoding first;
  // for other fonts the code itself is the key.
  if (auto* type0 = dynamic_cast<Type0Font*>(font.GetFontImpl())) cid = type0->MapToCID(code);
  char key[16];
  // The key is padded as the dictionary's names must be: CID 65 is looked up as 0041, CID 65536 as
  // 00010000.
  std::snprintf(key, sizeof key, cid < 0x10000 ? "%04X" : "%08X", cid);
  SDF::Obj* value = supplement->FindObj(key);
  std::string dest;
  if (value != nullptr && value->IsNumber()) {
    const double v = value->GetNumber();
    // Zero counts as no text here, whereas MergeToUnicodeSupplement accepts it. Fractions round to
    // the nearest code point, 65.5 to 66.
    if (std::isfinite(v) && v > 0 && v <= 0x10FFFF) WriteCodePointHex(dest, static_cast<UInt32>(std::floor(v + 0.5)));
  } else if (value != nullptr && value->IsString() && value->Size() > 0) {
    UString text(StringRef(reinterpret_cast<const char*>(value->GetBuffer()), value->Size()));
    WriteUTF16Hex(dest, text.GetBuffer(), text.GetLength());
  }
  // Two characters are just the brackets, so a text that came out empty is reported as none.
  return dest.size() > 2 ? dest.substr(1, dest.size() - 2) : std::string();
}

}  // namespace

// `codes` gives each code's length in bytes and, being a map, its ascending order. The font's own
// mapping comes first and the supplement fills in where it has no text. `has_long_codes` is only
// ever set to true, so the caller must initialize it.
SDF::Obj* WriteGeneratedToUnicode(SDF::SDFDoc& doc, const std::map<UInt32, UInt8>& codes, const Font& font,
                                  bool* has_long_codes, SDF::Obj* supplement) {
  std::string out = kGeneratedHead;
  out += " def\n/CMapType 2 def\n";
  if (codes.empty()) {
    // With no codes the program still gets a code space and one entry. The block is left open
    // because the endbfchar below is shared by both branches.
    out += "1 begincodespacerange\n<00> <00>\nendcodespacerange\n\n1 beginbfchar\n<00> <0000>\n";
  } else {
    // Runs of codes of one length make the code space.
    std::vector<std::pair<UInt32, UInt32>> runs;  // first, last
    std::vector<UInt8> lengths;
    for (const auto& [code, length] : codes) {
      // Codes 20 and 41 of one byte, then 8140 and 8180 of two, make the runs <20> <41> and <8140>
      // <8180>. Codes lying between a run's ends are covered as well, though they get no entry.
      if (lengths.empty() || lengths.back() != length) {
        runs.emplace_back(code, code);
        lengths.push_back(length);
      } else {
        runs.back().second = code;
      }
    }
    out += std::to_string(runs.size()) + " begincodespacerange\n";
    for (size_t i = 0; i < runs.size(); ++i) {
      WriteCodeHex(out, runs[i].first, lengths[i]);
      out += ' ';
      WriteCodeHex(out, runs[i].second, lengths[i]);
      out += '\n';
    }
    out += "endcodespacerange\n\n";
    // Looks at the run that holds the highest codes; the list is not empty in this branch.
    if (has_long_codes != nullptr && lengths.back() >= 3) *has_long_codes = true;
    // Entries are gathered apart because the header before them states their number, known only
    // once codes without text have been passed over.
    std::string entries;
    size_t listed = 0;
    UInt32 text[10];
    for (const auto& [code, length] : codes) {
      const UInt32 n = font.MapToUnicode(code, text, 10);
      std::string dest;
      // Only a lone ligature is split; a value of several code points is already spelled out.
      if (n == 1 && ((text[0] >= 0xFB00 && text[0] <= 0xFB06) || (text[0] >= 0xFEF5 && text[0] <= 0xFEFC))) {
        // A Latin ligature's glyph reads as its letters, as the maps of
        // created fonts write it: a search for "fluid" finds the word
        // drawn with the "fl" glyph. So does the glyph of lam and alef.
        const Unicode unit = static_cast<Unicode>(text[0]);
        UStringRef parts = Uni::GetLigatureComponents(&unit, Uni::kDecomposeLigatures);
        WriteUTF16Hex(dest, parts.Data(), parts.Size());
        dest = dest.substr(1, dest.size() - 2);
      }
      for (UInt32 k = 0; k < n && dest.empty(); ++k) {
        std::string one;
        WriteCodePointHex(one, text[k]);
        dest += one.substr(1, one.size() - 2);
      }
      if (dest.empty()) dest = SupplementText(supplement, font, code);
      // The code stays inside the code space, so a reader still consumes its bytes properly; it
      // just has no text.
      if (dest.empty()) continue;
      WriteCodeHex(entries, code, length);
      entries += ' ';
      entries += '<' + dest + ">\n";
      ++listed;
    }
    out += std::to_string(listed) + " beginbfchar\n" + entries;
  }
  out += "endbfchar";
  out += kGeneratedTail;
  return CreateCompressedStream(doc, out);
}

// The index in `code_points` is the CID. CID 0 gets no entry, since a code without one reads as
// CID 0 anyway.
std::string UnicodeToCIDCMapText(const std::vector<UInt32>& code_points, UInt32 threshold) {
  std::string out = kGeneratedHead;
  out += " def\n/CMapType 2 def\n\n";
  // The surrogate values are left out of the two-byte ranges, so the first byte decides the
  // length: D8 to DB start a four-byte pair, other valid first bytes a two-byte code.
  out += "3 begincodespacerange\n<0000> <D7FF>\n<D800DC00> <DBFFDFFF>\n<E000> <FFFF>\nendcodespacerange\n\n";
  // Caps the list so that the last CID is FFFF, the largest that two bytes hold.
  const UInt32 length = static_cast<UInt32>(std::min<size_t>(code_points.size(), 0x10000));
  for (UInt32 cid = 1; cid < length;) {
    UInt32 block = std::min<UInt32>(length - cid, 100);
    // A block never crosses the threshold. With 300 code points and a threshold of 150, the blocks
    // hold 100, 49, 100 and 50 entries.
    if (cid < threshold) block = std::min(block, threshold - cid);
    out += std::to_string(block) + " begincidchar\n";
    for (UInt32 k = 0; k < block; ++k, ++cid) {
      const UInt32 cp = code_points[cid];
      // Below the threshold just the low 16 bits are written, so supplementary characters must
      // stand at or after it.
      if (cid < threshold) {
        out += '<';
        PutHex4(out, cp & 0xFFFF);
        out += '>';
      } else {
        WriteCodePointHex(out, cp);
      }
      out += ' ' + std::to_string(cid) + '\n';
    }
    out += "endcidchar\n\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";
  return out;
}

SDF::Obj* WriteUnicodeToCIDCMap(SDF::SDFDoc& doc, const std::vector<UInt32>& code_points, UInt32 threshold) {
  return CreateCompressedStream(doc, UnicodeToCIDCMapText(code_points, threshold));
}

SDF::Obj* CreateCompressedStream(SDF::SDFDoc& doc, const std::string& text, Int32 level) {
  return doc.CreateIndirectStream(text.data(), text.size(),
                                  std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, false));
}

// Adds the supplement's entries to the program's first bfchar block, which must exist for them to
// find a place. Keys are written as codes just as they stand, so they must be hex digits in the
// form the block uses. The stream is replaced only at the very end, so an early return leaves it
// untouched.
void MergeToUnicodeSupplement(SDF::Obj* to_unicode, SDF::Obj* supplement) {
  if (to_unicode == nullptr || !to_unicode->IsStream() || supplement == nullptr || !supplement->IsDict()) return;
  std::vector<UInt8> data;
  if (!ReadFontStream(to_unicode, data)) return;

  // Entries in ascending key order, each with its destination text. A value
  // is a code point or a text; both are written as UTF-16 hex, so that a
  // supplementary character is one surrogate pair and text is kept.
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto it = supplement->DictBegin(); it != supplement->DictEnd(); ++it) {
    SDF::Obj* value = it->second;
    if (value == nullptr) continue;
    std::string dest;
    if (value->IsNumber()) {
      const double v = value->GetNumber();
      if (!std::isfinite(v) || v < 0 || v > 0x10FFFF) continue;
      WriteCodePointHex(dest, static_cast<UInt32>(std::floor(v + 0.5)));
    } else if (value->IsString()) {
      UString text(StringRef(reinterpret_cast<const char*>(value->GetBuffer()), value->Size()));
      if (text.GetLength() == 0) continue;
      WriteUTF16Hex(dest, text.GetBuffer(), text.GetLength());
    } else {
      continue;
    }
    entries.emplace_back(it->first->GetName(), std::move(dest));
  }
  // The merge below goes through the entries once, in step with the block's lines, and so needs
  // them in the order HexLess gives.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return HexLess(a.first, b.first); });

  std::vector<std::string> lines;
  {
    std::string line;
    for (UInt8 c : data) {
      // Either character ends a line and empty lines are dropped, so CR, LF and CRLF endings all
      // split alike; the output uses LF.
      if (c == '\n' || c == '\r') {
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has no certain content, so it is cleared before it is used again.
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }

  std::string out;
  size_t next = 0;
  bool in_block = false;
  auto write_entry = [&](const std::string& indent) {
    out += indent + "<" + entries[next].first + "> " + entries[next].second + "\n";
    ++next;
  };
  for (const std::string& line : lines) {
    // Once the entries are placed the remaining lines are copied. This also covers later bfchar
    // blocks, whose counts must not change.
    if (next >= entries.size()) {
      out += line + "\n";
      continue;
    }
    const std::string indent = line.substr(0, line.find_first_not_of(' ') == std::string::npos
                                                  ? line.size()
                                                  : line.find_first_not_of(' '));
    const std::string trimmed = Trim(line);
    if (!in_block && line.find("beginbfchar") != std::string::npos) {
      const std::string count_text = trimmed.substr(0, trimmed.find(' '));
      char* end = nullptr;
      const long count = std::strtol(count_text.c_str(), &end, 10);
      // The number must stand alone before beginbfchar, because it has to be raised by the entries
      // added. If it cannot be read, the merge is given up with nothing changed.
      if (count_text.empty() || end == nullptr || *end != '\0' || count < 0) return;
      out += indent + std::to_string(count + static_cast<long>(entries.size())) + " beginbfchar\n";
      in_block = true;
      continue;
    }
    // Entries above the block's last code go in here, as does whatever an unsorted block did not
    // place.
    if (in_block && line.find("endbfchar") != std::string::npos) {
      while (next < entries.size()) write_entry(indent);
      out += line + "\n";
      continue;
    }
    if (in_block && !trimmed.empty() && trimmed[0] == '<') {
      // With <0030> and <0060> in the block, an entry 0020 goes before the first and 0050 before
      // the second. An entry equal to a listed code is not less than it, so it follows that line
      // and both remain.
      const size_t close = trimmed.find('>');
      const std::string code = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      while (next < entries.size() && HexLess(entries[next].first, code)) write_entry(indent);
    }
    out += line + "\n";
  }
  to_unicode->SetStreamData(out.data(), static_cast<UInt32>(out.size()),
                            std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
}

}  // namespace PDF
}  // namespace kyv
