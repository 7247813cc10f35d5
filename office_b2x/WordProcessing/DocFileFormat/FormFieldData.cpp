/*
 * Decodes the stored settings of a form field and cuts the binary data out of its enclosing
 * record. After a fixed ten-byte head the fields have variable length, so each one is found only
 * by reading those before it. Parsing ends quietly at the first field that does not fit, and the
 * remaining members keep their defaults.
 */
#include "office_b2x/WordProcessing/DocFileFormat/FormFieldData.h"

#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

FormFieldData::FormFieldData(const Bytes& b, bool isWord97) {
  if (b.size() < 4) return;
  version = ReadU32(b, 0);
  // With another version or fewer than ten bytes only version is set.
  if (version != 0xFFFFFFFFu || b.size() < 10) return;
  // For example, bits of 0x8002 give iType 2 and fHasListBox.
  const UInt16 bits = ReadU16(b, 4);
  iType = bits & 0x3;
  iRes = (bits >> 2) & 0x1F;
  fOwnHelp = bits & 0x80;
  fOwnStat = bits & 0x100;
  fProt = bits & 0x200;
  iSize = (bits >> 10) & 0x1;
  iTypeTxt = (bits >> 11) & 0x7;
  fRecalc = bits & 0x4000;
  fHasListBox = bits & 0x8000;
  cch = ReadU16(b, 6);
  hps = ReadU16(b, 8);
  Int64 at = 10;
  // One string: its count, the characters and a terminator; the next field
  // follows it. A string that is too long or runs out ends the parsing.
  auto next = [&](std::u16string& out, Int64 max) {
    if (at + 2 > static_cast<Int64>(b.size())) return false;
    const Int16 count = ReadS16(b, at);
    // A negative count throws, while one that is too large merely ends the parsing.
    B2X_CHECK(count >= 0, "size >= 0", "Negative vector grow size");
    if (count > max) return false;
    const Int64 width = isWord97 ? 2 : 1;
    const Int64 size = 2 + width * count + width;
    if (at + size > static_cast<Int64>(b.size())) return false;
    std::u16string text;
    for (Int64 i = 0; i < count; ++i) {
      const Int64 p = at + 2 + width * i;
      text.push_back(isWord97 ? static_cast<char16_t>(ReadU16(b, p)) : static_cast<char16_t>(b[static_cast<size_t>(p)]));
    }
    // Text is cut at an embedded zero, but the step to the next field still uses the stored count.
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    out = std::move(text);
    at += isWord97 ? size : 2 + 2 * count + 2;
    return true;
  };
  if (!next(xstzName, 20)) return;
  // Type 0 stores a default text at this place, the other types a 16-bit number.
  if (iType == 0) {
    if (!next(xstzTextDef, 255)) return;
  } else {
    if (at + 2 > static_cast<Int64>(b.size())) return;
    wDef = ReadU16(b, at);
    at += 2;
  }
  if (!next(xstzTextFormat, 64) || !next(xstzHelpText, 255) || !next(xstzStatText, 138) || !next(xstzEntMcr, 32) ||
      !next(xstzExitMcr, 32))
    return;
  // The list takes all remaining bytes. They are copied so that the table starts at offset 0.
  if (iType == 2 && at < static_cast<Int64>(b.size())) {
    const Bytes rest(b.begin() + at, b.end());
    const StringTable entries(&rest, 0, static_cast<UInt32>(rest.size()), true, false, true, false);
    hsttbDropList = entries.Strings;
  }
}

Bytes ReadNilPicfBinData(const Bytes& data, Int32 offset) {
  if (offset < 0) return {};
  const Int32 lcb = ReadS32(data, offset);
  const UInt16 cbHeader = ReadU16(data, static_cast<Int64>(offset) + 4);
  // lcb includes the header: an lcb of 100 with a cbHeader of 68 yields the 32 bytes from offset +
  // 68. A record with nothing after its header gives an empty result.
  if (lcb <= cbHeader) return {};
  return SliceChecked(data, static_cast<Int64>(offset) + cbHeader, static_cast<Int64>(lcb) - cbHeader);
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
