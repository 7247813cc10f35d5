/*
 * Reads string tables, font name tables, embedded fonts and single length-prefixed strings.
 * StringTable walks its entries in one of two layouts, Word 97 or older, and turns each into a
 * string or a FontFamilyName. EmbeddedFontTable instead follows positions from the table stream
 * into the word stream and decodes the font data found there. Text goes through
 * Utils::DecodeBytes, with the encoding number chosen by the stored form.
 */
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"

#include "Filters/EmbeddedOpenTypeDecode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

using Tools::Utils;

std::u16string Decode(const Bytes& bytes, int encoding) { return Utils::DecodeBytes(bytes, encoding); }

// A zero-terminated name at the cursor (a 16-bit terminator in the wide form).
std::u16string ReadTerminated(ByteCursor& r, bool wide, Int64 end) {
  const Int64 start = r.Position();
  const Int64 unit = wide ? 2 : 1;
  Int64 p = start;
  // The position moves past the terminator before the loop ends, so the slice includes it and the
  // cursor lands on what follows. Without a terminator the name runs to the end of the entry.
  while (p + unit <= end) {
    const bool zero = wide ? ReadU16(r.Data(), p) == 0 : ReadU8(r.Data(), p) == 0;
    p += unit;
    if (zero) break;
  }
  const Bytes raw = SliceChecked(r.Data(), start, p - start);
  r.Seek(p);
  return Decode(raw, wide ? 0 : 3);
}

}  // namespace

FontFamilyName::FontFamilyName(ByteCursor& r, Int32 length, bool isWord97) {
  const Int64 start = r.Position();
  // The end is capped by the data, and both name searches stop there, so they do not run into the
  // next entry.
  const Int64 end = std::min<Int64>(start + length, static_cast<Int64>(r.Data().size()));
  const UInt8 flags = r.U8();
  prq = flags & 0x03;
  fTrueType = flags & 0x04;
  ff = (flags & 0x70) >> 4;
  wWeight = r.S16();
  chs = r.U8();
  r.Skip(1);  // ixchSzAlt: the alternate name is found by position
  if (isWord97) {
    panose = r.Take(10);
    for (auto& v : fsUsb) v = r.U32();
    for (auto& v : fsCsb) v = r.U32();
  }
  xszFfn = ReadTerminated(r, isWord97, end);
  if (r.Position() < end) xszAlt = ReadTerminated(r, isWord97, end);
  // The alternate name steps in for an empty first one, so xszFfn stays empty only when both are.
  if (xszFfn.empty()) std::swap(xszFfn, xszAlt);
}

StringTable::StringTable(const Bytes* tableStream, UInt32 fc, UInt32 lcb, bool isStrings_, bool isFontTable_,
                         bool isWord97, bool noExtraPerEntry)
    : isStrings(isStrings_), isFontTable(isFontTable_) {
  if (!tableStream || lcb == 0) return;
  const Bytes& t = *tableStream;
  ByteCursor r(t, fc);
  if (isWord97) {
    bool extended = false;
    // A leading 0xFFFF announces 16-bit lengths and wide characters. Another value is already the
    // count, so the cursor goes back to read it again.
    if (r.U16() == 0xFFFF) extended = true;
    else r.Seek(fc);
    const Int64 noted = r.Position();
    Int64 cData = r.U16();
    if (cData == 0xFFFF) {
      r.Seek(noted);
      cData = r.S32();
    }
    const UInt16 cbExtra = r.U16();
    if (!isStrings && !isFontTable) B2X_THROW("false", b2x_msg::kUnexpected);
    // Each entry takes at least its length field: a count beyond what the
    // stream can hold is refused before anything is kept.
    B2X_CHECK(cData <= r.Remaining(), "cData <= bytes left", b2x_msg::kEndOfStream);
    for (Int64 i = 0; i < cData; ++i) {
      // The extended length counts characters, not bytes: a stored 5 means 10 bytes.
      const Int64 cb = extended ? 2 * static_cast<Int64>(r.U16()) : r.U8();
      if (isStrings) {
        Strings.push_back(Decode(r.Take(cb), extended ? 0 : 3));
      } else {
        const Int64 at = r.Position();
        CheckRange(t, at, cb);
        Data.push_back(std::make_shared<FontFamilyName>(r, static_cast<Int32>(cb), true));
        // The font parser need not stop exactly at the entry's end, so the cursor is set there
        // before the extra bytes are skipped.
        r.Seek(at + cb);
      }
      r.Skip(cbExtra);
    }
    return;
  }
  bool extended = false;
  Int64 size = r.U16();
  if (size == 0xFFFF) {
    extended = true;
    // The scan below takes 2 off the size, so 2 is added here to make total equal the stored
    // value.
    size = static_cast<Int64>(r.U16()) + 2;
  }
  // If lcb differs from the stored size, lcb wins. The lower bound keeps total from going below
  // zero: an lcb of 1 becomes 2 and leaves nothing to scan.
  if (lcb != 0 && lcb != size) size = std::clamp<Int64>(lcb, 2, 0xFFFF);
  const Int64 total = static_cast<UInt16>(size - 2);
  Int64 used = 0;
  while (used < total) {
    const Int64 cb = extended ? 2 * static_cast<Int64>(r.U16()) : r.U8();
    used += extended ? 2 : 1;
    if (isFontTable) {
      const Int64 at = r.Position();
      CheckRange(t, at, cb);
      Data.push_back(std::make_shared<FontFamilyName>(r, static_cast<Int32>(cb), false));
      r.Seek(at + cb);
      used += cb;
      if (cb == 0) break;  // an empty entry would never move the scan on
    } else {
      if (cb != 0) {
        Strings.push_back(Decode(r.Take(cb), extended ? 0 : 3));
        used += cb;
      } else {
        Strings.emplace_back();
      }
      // The two extra bytes count towards used as well. A wrong flag would shift the cursor, and
      // the next length would be read from the wrong place.
      if (!noExtraPerEntry) {
        r.Skip(2);
        used += 2;
      }
    }
  }
}

EmbeddedFontTable::EmbeddedFontTable(const FileInformationBlock& fib, const Bytes& table, const Bytes& word) {
  ByteCursor r(table, fib.fcSttbTtmbd);
  r.U16();
  count = r.U16();
  r.Skip(6);
  // An entry takes 12 bytes: position 4, ifnt 2, flags 2 and 4 skipped. Checking them all first
  // refuses a table that is cut short before any font is decoded.
  B2X_CHECK(12 * static_cast<Int64>(count) <= r.Remaining(), "fonts * 12 <= bytes left", b2x_msg::kEndOfStream);
  for (UInt16 i = 0; i < count; ++i) {
    EmbeddedFont font;
    font.fcFontData = r.U32();
    font.ifnt = r.U16();
    const UInt16 flags = r.U16();
    font.fBold = flags & 0x1;
    font.fItalic = flags & 0x2;
    r.Skip(4);
    // A font that does not decode keeps its entry without data.
    try {
      // The data starts with its own 32-bit size, and the slice begins at that same position, so
      // the size field is part of what the decoder gets.
      const UInt32 size = ReadU32(word, font.fcFontData);
      const Bytes eot = SliceClamped(word, font.fcFontData, size);
      auto memory = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(eot.size()), false);
      {
        Filters::FilterWriter w(*memory);
        if (!eot.empty()) w.WriteBuffer(eot.data(), static_cast<UInt32>(eot.size()));
        w.Flush();
      }
      // The inner block has ended the writer by now, so the filter can switch from being written
      // to being read. The decoder then takes ownership of it.
      memory->SetAsInputFilter();
      Filters::EmbeddedOpenTypeDecode decoder(std::move(memory), 65536);
      decoder.Process();
      if (const auto* decoded = decoder.GetDecodedFont()) font.fontData.assign(decoded->begin(), decoded->end());
    } catch (const Common::Exception&) {
      font.fontData.clear();
    }
    fonts.push_back(std::move(font));
  }
}

std::u16string ReadXst(ByteCursor& r, bool isWord97) {
  // The prefix counts 16-bit characters in Word 97 and bytes in older documents. Only the signed
  // 16-bit form can be negative, which the check refuses.
  const Int64 cb = isWord97 ? 2 * static_cast<Int64>(r.S16()) : r.U8();
  B2X_CHECK(cb >= 0, "size >= 0", b2x_msg::kNegativeGrow);
  Bytes raw = SliceClamped(r.Data(), r.Position(), cb);
  r.Skip(cb);
  // If the stream ended early, the slice is filled up with zeros to exactly cb bytes.
  raw.resize(static_cast<size_t>(cb), 0);
  return Utils::DecodeBytes(raw, isWord97 ? 0 : 2);
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
