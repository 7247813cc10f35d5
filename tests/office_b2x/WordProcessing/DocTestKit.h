/*
 * Builds a Word binary file in memory and unpacks the packages made from it. All structures are
 * plain byte vectors that the little-endian Put and Append helpers extend. DocBuilder lays the
 * text, property pages and section properties into the main stream first, since the table stream
 * built after them records their positions; each table block then has its offset and length
 * patched into the header. Build lets a test alter both finished streams before they are wrapped
 * in a compound file. ReadZip and ReadFileBytes work independently of the builder.
 */
#pragma once
// Test-side helpers for binary Word documents: a small builder of .doc files
// (FIB, one-piece CLX, character and paragraph pages, style sheet, font
// table, sections) written with the compound-file writer, a reader of the
// .docx packages the converter makes, and the peers' expectations stored
// with the committed fixtures.
#include <tinyxml2.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"

namespace kyv::doc_testing {

using Bytes = std::vector<UInt8>;

// Overwrites in place when the two bytes exist and otherwise grows the buffer with zeros, so a
// write past the end also fills the gap. Append16 relies on this by writing at b.size().
inline void Put16(Bytes& b, size_t at, UInt16 v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = static_cast<UInt8>(v);
  b[at + 1] = static_cast<UInt8>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, UInt32 v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UInt8>(v >> (8 * i));
}
// Does not grow the buffer as Put32 does: the caller must make sure that at + 4 bytes exist.
inline UInt32 Get32(const Bytes& b, size_t at) {
  UInt32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<UInt32>(b[at + i]) << (8 * i);
  return v;
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append16(Bytes& b, UInt16 v) { Put16(b, b.size(), v); }
inline void Append32(Bytes& b, UInt32 v) { Put32(b, b.size(), v); }

// The index of an fc/lcb pair of a Word 97 FIB, in file order.
enum FibPair : int {
  kStshf = 1, kPlcffndRef = 2, kPlcffndTxt = 3, kPlcfSed = 6, kSttbfGlsy = 9, kPlcfGlsy = 10, kPlcfHdd = 11,
  kPlcfBteChpx = 12, kPlcfBtePapx = 13, kSttbfFfn = 15, kSttbfBkmk = 21, kPlcfBkf = 22, kPlcfBkl = 23, kDop = 31,
  kClx = 33,
};
// Each pair is a 4-byte offset followed by a 4-byte length. kClx, for example, sits at 154 + 8 *
// 33 = 418, and the last of the 93 pairs ends at 898, still below kTextAt.
inline size_t FcOffset(int pair) { return 154 + 8 * static_cast<size_t>(pair); }

// Writes a compound file from named streams.
inline Bytes WriteCompoundFile(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
  b2xtranslator::StructuredStorage::Writer::StructuredStorageWriter writer;
  for (const auto& [name, data] : streams)
    writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(name), std::make_shared<b2x_streamreader>(data));
  b2x_streamwriter target;
  writer.write(target);
  return b2x_testing::WrittenBytes(target);
}

// A small Word 97 document: text in one compressed piece, character runs,
// paragraphs and sections as property lists.
struct DocBuilder {
  // A run covers the characters from the previous run's cpEnd (0 for the first) up to but not
  // including its own. Runs therefore have to be listed in ascending order, the last one ending at
  // text.size().
  struct Run {
    Int32 cpEnd;
    Bytes grpprl;
    UInt16 istd = 0;  // paragraph runs: the paragraph's style
  };
  struct Style {
    std::u16string name;
    UInt16 sti = 0xFFE;
    UInt16 stk = 1;
    UInt16 istdBase = 0xFFF;
    Bytes papx;  // grpprl after the istd
    Bytes chpx;
    bool empty = false;  // an empty slot
  };

  std::string text = "Hello world\r";
  std::vector<Run> chpxRuns;   // empty: one run without properties
  std::vector<Run> papxRuns;   // empty: one paragraph run without properties
  std::vector<Run> sections;   // CP at which each section ends (after its mark) and its SEPX
  // A style's position in this vector is the istd that runs and istdBase refer to.
  std::vector<Style> styles = {{u"Normal", 0, 1, 0xFFF, {}, {}}};
  std::vector<std::u16string> fonts = {u"Times New Roman"};
  UInt16 nFib = 0xC1;
  Int16 pnNext = 0;
  // Last changes to the streams before they are written.
  std::function<void(Bytes& word, Bytes& table)> tweak;
  // When false, each text byte is followed by a zero byte. Character positions stay the same but
  // byte offsets double, and text still reaches only U+0000 to U+00FF.
  bool compressed = true;

  static constexpr size_t kTextAt = 1024;

  Bytes BuildWord(Bytes& table) const {
    Bytes word(kTextAt, 0);
    Put16(word, 0, 0xA5EC);
    Put16(word, 2, nFib);
    Put16(word, 8, static_cast<UInt16>(pnNext));
    Put16(word, 10, 0x0200);  // 1Table
    // These counts make the header's variable parts meet: 14 words after byte 34 end at 62, 22
    // dwords after byte 64 end at 152, and the 93 pairs start at 154, where FcOffset expects them.
    Put16(word, 32, 14);
    Put16(word, 62, 22);
    // Counts characters, not bytes. The lengths of the other stories stay zero unless tweak fills
    // them in.
    Put32(word, 76, static_cast<UInt32>(text.size()));
    Put16(word, 152, 93);
    // Text.
    const UInt32 textFc = static_cast<UInt32>(word.size());
    for (unsigned char c : text) {
      word.push_back(c);
      if (!compressed) word.push_back(0);
    }
    // Turns a character position into a byte offset in the main stream: position 5 is 1029
    // compressed and 1034 uncompressed.
    auto fcOf = [&](Int32 cp) { return static_cast<Int32>(textFc + cp * (compressed ? 1 : 2)); };
    Put32(word, 24, textFc);
    Put32(word, 28, static_cast<UInt32>(fcOf(static_cast<Int32>(text.size()))));
    // Pages are addressed by number, so they must start on a 512-byte boundary. The default text
    // ends at 1036, which is rounded up to 1536, making the character page number 3.
    auto pad = [&]() { word.resize((word.size() + 511) / 512 * 512, 0); };
    const Int32 n = static_cast<Int32>(text.size());
    // Character page.
    pad();
    const UInt32 chpPage = static_cast<UInt32>(word.size() / 512);
    {
      std::vector<Run> runs = chpxRuns.empty() ? std::vector<Run>{{n, {}}} : chpxRuns;
      Bytes page(512, 0);
      const size_t crun = runs.size();
      Put32(page, 0, static_cast<UInt32>(fcOf(0)));
      // Properties are stacked downwards from the run count in byte 511, while offsets grow up
      // from the start. Both must fit in the one page.
      size_t at = 511;
      for (size_t i = 0; i < crun; ++i) {
        Put32(page, 4 * (i + 1), static_cast<UInt32>(fcOf(runs[i].cpEnd)));
        // The run's offset byte stays 0, which stands for no properties.
        if (runs[i].grpprl.empty()) continue;
        at -= runs[i].grpprl.size() + 1;
        // The offset is stored halved in one byte, so it must be even. Three property bytes give
        // 511 - 4 = 507, lowered to 506 and stored as 253.
        at &= ~size_t(1);
        page[at] = static_cast<UInt8>(runs[i].grpprl.size());
        std::copy(runs[i].grpprl.begin(), runs[i].grpprl.end(), page.begin() + at + 1);
        page[4 * (crun + 1) + i] = static_cast<UInt8>(at / 2);
      }
      page[511] = static_cast<UInt8>(crun);
      Append(word, page);
    }
    // Paragraph page.
    const UInt32 papPage = static_cast<UInt32>(word.size() / 512);
    {
      std::vector<Run> runs = papxRuns.empty() ? std::vector<Run>{{n, {}}} : papxRuns;
      Bytes page(512, 0);
      const size_t crun = runs.size();
      Put32(page, 0, static_cast<UInt32>(fcOf(0)));
      size_t at = 511;
      for (size_t i = 0; i < crun; ++i) {
        Put32(page, 4 * (i + 1), static_cast<UInt32>(fcOf(runs[i].cpEnd)));
        Bytes papx = {static_cast<UInt8>(runs[i].istd), static_cast<UInt8>(runs[i].istd >> 8)};
        Append(papx, runs[i].grpprl);
        if (papx.size() % 2) papx.push_back(0);
        at -= papx.size() + 1;
        at &= ~size_t(1);
        page[at] = static_cast<UInt8>(papx.size() / 2);
        std::copy(papx.begin(), papx.end(), page.begin() + at + 1);
        // Paragraph entries are 13 bytes apart, against one byte on the character page; only the
        // offset is set and the other 12 bytes stay zero.
        page[4 * (crun + 1) + 13 * i] = static_cast<UInt8>(at / 2);
      }
      page[511] = static_cast<UInt8>(crun);
      Append(word, page);
    }
    // Section properties.
    std::vector<Run> secs = sections.empty() ? std::vector<Run>{{n, {}}} : sections;
    // Kept for the section plex, which is written last and points back at these positions.
    std::vector<UInt32> sepxAt;
    for (const auto& s : secs) {
      sepxAt.push_back(static_cast<UInt32>(word.size()));
      Append16(word, static_cast<UInt16>(s.grpprl.size()));
      Append(word, s.grpprl);
    }

    // Table stream: style sheet, fonts, bin tables, CLX, section plex.
    auto pair = [&](int which, size_t fc, size_t lcb) {
      Put32(word, FcOffset(which), static_cast<UInt32>(fc));
      Put32(word, FcOffset(which) + 4, static_cast<UInt32>(lcb));
    };
    size_t start = table.size();
    {
      Bytes stsh;
      Bytes stshi(18, 0);
      Put16(stshi, 0, static_cast<UInt16>(styles.size()));
      Put16(stshi, 2, 10);
      Append16(stsh, 18);
      Append(stsh, stshi);
      for (const auto& st : styles) {
        // A zero length keeps the slot, so the styles after it retain their indices.
        if (st.empty) {
          Append16(stsh, 0);
          continue;
        }
        Bytes std(10, 0);
        Put16(std, 0, st.sti);
        // The kind takes the low 4 bits and the base style the upper 12: the default Normal gives
        // 0xFFF1.
        Put16(std, 2, static_cast<UInt16>(st.stk | (st.istdBase << 4)));
        // Must match the number of property blocks written below: paragraph styles carry paragraph
        // and character properties, others only character properties.
        Put16(std, 4, static_cast<UInt16>((st.stk == 1 ? 2 : 1)));
        Append16(std, static_cast<UInt16>(st.name.size()));
        for (char16_t c : st.name) Append16(std, c);
        Append16(std, 0);
        if (st.stk == 1) {
          if (std.size() % 2) std.push_back(0);
          Bytes upx = {0, 0};
          Append(upx, st.papx);
          Append16(std, static_cast<UInt16>(upx.size()));
          Append(std, upx);
        }
        if (std.size() % 2) std.push_back(0);
        Append16(std, static_cast<UInt16>(st.chpx.size()));
        Append(std, st.chpx);
        Append16(stsh, static_cast<UInt16>(std.size()));
        Append(stsh, std);
      }
      Append(table, stsh);
      pair(kStshf, start, stsh.size());
    }
    start = table.size();
    {
      Bytes sttb;
      Append16(sttb, static_cast<UInt16>(fonts.size()));
      Append16(sttb, 0);
      for (const auto& f : fonts) {
        Bytes ffn = {0x26, 0x90, 0x01, 0, 0};
        ffn.resize(ffn.size() + 10 + 24, 0);
        for (char16_t c : f) Append16(ffn, c);
        Append16(ffn, 0);
        // The length byte does not count itself and limits names to 107 characters: 39 fixed
        // bytes, two per character and a two-byte terminator. "Times New Roman" gives 71.
        sttb.push_back(static_cast<UInt8>(ffn.size()));
        Append(sttb, ffn);
      }
      Append(table, sttb);
      pair(kSttbfFfn, start, sttb.size());
    }
    // A single entry maps the whole text to one page: two byte offsets and a page number, 12
    // bytes.
    start = table.size();
    Append32(table, static_cast<UInt32>(fcOf(0)));
    Append32(table, static_cast<UInt32>(fcOf(n)));
    Append32(table, chpPage);
    pair(kPlcfBteChpx, start, 12);
    start = table.size();
    Append32(table, static_cast<UInt32>(fcOf(0)));
    Append32(table, static_cast<UInt32>(fcOf(n)));
    Append32(table, papPage);
    pair(kPlcfBtePapx, start, 12);
    start = table.size();
    {
      Bytes clx = {2};
      Append32(clx, 4 + 4 + 8);
      Append32(clx, 0);
      Append32(clx, static_cast<UInt32>(n));
      Append16(clx, 0);
      // A compressed piece stores its offset doubled with bit 30 set, so 1024 becomes 0x40000800;
      // an uncompressed one stores it as it is.
      Append32(clx, compressed ? ((textFc * 2) | 0x40000000u) : textFc);
      Append16(clx, 0);
      Append(table, clx);
      pair(kClx, start, clx.size());
    }
    start = table.size();
    Append32(table, 0);
    for (const auto& s : secs) Append32(table, static_cast<UInt32>(s.cpEnd));
    for (size_t i = 0; i < secs.size(); ++i) {
      Append16(table, 0);
      Append32(table, sepxAt[i]);
      Append16(table, 0);
      Append32(table, 0xFFFFFFFF);
    }
    // One more position than sections, then 12 bytes per section: a single section takes 20 bytes.
    pair(kPlcfSed, start, 4 + secs.size() * 16);
    return word;
  }

  Bytes Build() const {
    Bytes table;
    Bytes word = BuildWord(table);
    // Runs after all offsets are set, so a tweak that moves or appends data must also update the
    // header pairs itself.
    if (tweak) tweak(word, table);
    return WriteCompoundFile({{u"WordDocument", word}, {u"1Table", table}});
  }
};

// The entries of a ZIP package.
inline std::map<std::string, std::string> ReadZip(const Bytes& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size()), false);
  {
    Filters::FilterWriter w(*mem);
    if (!bytes.empty()) w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  // The writer has to be flushed and gone before the filter is switched to reading.
  mem->SetAsInputFilter();
  Filters::zip::ZipFile zip(std::move(mem));
  std::map<std::string, std::string> out;
  for (auto* e : zip.GetEntries()) {
    auto f = zip.GetEntryStream(*e);
    Filters::FilterReader r(f.get());
    std::vector<UInt8> data;
    r.ReadAll(data);
    // If two entries share a name, the later one replaces the earlier.
    out[e->getFileName()] = std::string(data.begin(), data.end());
  }
  return out;
}

// A file that cannot be opened yields an empty vector, not an error.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kyv::doc_testing
