/*
 * Decodes the list definitions, the list overrides, the legacy auto-number records and the command
 * table. Most constructors move one shared ByteCursor forward, so the order of the reads is the
 * stored layout, and a read added or dropped shifts everything after it. Both list tables take two
 * passes: a run of fixed-size records creates empty level slots, then the variable-size levels
 * that follow the whole run fill them in the same order. Counts and sizes are mostly checked
 * against the bytes left before a loop or skip uses them.
 */
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"

#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// Reads exactly 28 bytes (4 + 4 + 9 * 2 + 1 + 1), the length kept in raw and the record size that
// ListTable checks for.
ListData::ListData(ByteCursor& r) {
  const Int64 start = r.Position();
  lsid = r.S32();
  tplc = r.S32();
  for (auto& istd : rgistdPara) istd = r.S16();
  const UInt8 flags = r.U8();
  fSimpleList = flags & 0x01;
  fRestartHdn = flags & 0x02;
  fAutoNum = flags & 0x04;
  fPreRTF = flags & 0x08;
  fHybrid = flags & 0x10;
  grfhic = r.U8();
  // Creates empty slots only. The levels are stored after the last list record, so ListTable fills
  // them later, and a slot can stay null if an earlier level is invalid.
  rglvl.resize(fSimpleList ? 1 : 9);
  raw = SliceChecked(r.Data(), start, 28);
}

// A level has no stored total length; its end is known only after both property blocks and the
// text are read. A failed check therefore leaves the cursor inside the record, with the remaining
// fields and raw at their defaults, and the caller can't go on to a next level from there.
ListLevel::ListLevel(ByteCursor& r, bool isWord97, UInt16 wIdent) {
  const Int64 start = r.Position();
  // Each check that fails ends the level where it stands.
  if (r.Remaining() == 0) {
    isValid = false;
    return;
  }
  iStartAt = r.U32();
  if (iStartAt > 0x7FFF) {
    isValid = false;
    return;
  }
  nfc = r.U8();
  if (nfc == 0x08 || nfc == 0x09 || nfc == 0x0F || nfc == 0x13) {
    isValid = false;
    return;
  }
  const UInt8 flags = r.U8();
  // Two bits hold the alignment, so 3 is the one value that can be stored but isn't accepted.
  jc = flags & 0x03;
  if (jc == 3) {
    isValid = false;
    return;
  }
  fLegal = flags & 0x04;
  fNoRestart = flags & 0x08;
  fPrev = flags & 0x10;
  fPrevSpace = flags & 0x20;
  fWord6 = flags & 0x40;
  fTentative = flags & 0x80;
  for (auto& b : rgbxchNums) b = r.U8();
  ixchFollow = r.U8();
  if (ixchFollow > 2) {
    isValid = false;
    return;
  }
  dxaSpace = r.S32();
  dxaIndent = r.S32();
  cbGrpprlChpx = r.U8();
  cbGrpprlPapx = r.U8();
  ilvlRestartLim = r.U8();
  grfhic = r.U8();
  // The paragraph properties come first in the stream although their size is stored second, so
  // this block has to be taken before the character properties.
  if (r.Remaining() < cbGrpprlPapx) {
    isValid = false;
    return;
  }
  ParagraphPropertyExceptions papx;
  // The bytes are parsed as plain PropertyExceptions and only the property list is moved over; the
  // rest of papx keeps its default state.
  papx.grpprl = PropertyExceptions(r.Take(cbGrpprlPapx), isWord97, wIdent).grpprl;
  grpprlPapx = std::move(papx);
  if (r.Remaining() < cbGrpprlChpx) {
    isValid = false;
    return;
  }
  grpprlChpx.emplace(r.Take(cbGrpprlChpx), isWord97, wIdent);
  const Int64 cch = r.U16();
  // The count is in UTF-16 units of two bytes, so a count of 5 needs 10 bytes.
  if (r.Remaining() < 2 * cch) {
    isValid = false;
    return;
  }
  std::u16string text;
  for (Int64 i = 0; i < cch; ++i) {
    const char16_t u = static_cast<char16_t>(r.U16());
    // Units 0 to 8 stand for the number of a level, counted from zero. The units 0, '.', 1 become
    // "%1.%2".
    if (u < 9) {
      text += u'%';
      text += static_cast<char16_t>(u'1' + u);
    } else {
      text += u;
    }
  }
  if (cch != 0) xst = Tools::Utils::StripInvalidCharacters(text);
  raw = SliceChecked(r.Data(), start, r.Position() - start);
}

ListTable::ListTable(const FileInformationBlock& fib, const Bytes& t) {
  if (fib.lcbPlfLst == 0) return;
  ByteCursor r(t, fib.fcPlfLst);
  const Int16 cLst = r.S16();
  if (cLst < 1) return;
  B2X_CHECK(28 * static_cast<Int64>(cLst) <= r.Remaining(), "cLst * 28 <= bytes left", b2x_msg::kEndOfStream);
  // All list records must be read before any level, because the levels start right after the last
  // record.
  for (Int16 i = 0; i < cLst; ++i) lists.push_back(std::make_shared<ListData>(r));
  for (const auto& list : lists) {
    for (auto& slot : list->rglvl) {
      auto lvl = std::make_shared<ListLevel>(r, fib.isWord97, fib.wIdent);
      if (!lvl->isValid) return;  // later levels and lists keep empty slots
      slot = std::move(lvl);
    }
  }
}

// The fixed part is 8 bytes: the start value, the flag word and two skipped bytes. A flag word of
// 0x0032 gives ilvl 2 with both fStartAt and fFormatting set.
ListFormatOverrideLevel::ListFormatOverrideLevel(ByteCursor& r, bool isWord97) {
  iStartAt = r.S32();
  const UInt16 flags = r.U16();
  ilvl = static_cast<UInt8>(flags & 0x0F);
  fStartAt = flags & 0x10;
  fFormatting = flags & 0x20;
  r.Skip(2);
  // A full level follows only when the flag is set; without it lvl stays null and the next record
  // starts here.
  if (fFormatting) lvl = std::make_shared<ListLevel>(r, isWord97, 8);
}

// Reads 16 bytes (4 + 8 + 1 + 1 + 1 + 1), the size the table's check uses, and leaves clfolvl null
// slots for the second pass.
ListFormatOverride::ListFormatOverride(ByteCursor& r) {
  lsid = r.S32();
  r.Skip(8);
  clfolvl = r.U8();
  ibstFltAutoNum = r.U8();
  grfhic = r.U8();
  r.Skip(1);
  rgLfoLvl.resize(clfolvl);
}

ListFormatOverrideTable::ListFormatOverrideTable(const FileInformationBlock& fib, const Bytes& t) {
  if (fib.lcbPlfLfo == 0) return;
  ByteCursor r(t, fib.fcPlfLfo);
  const Int32 count = r.S32();
  if (count < 1) return;
  B2X_CHECK(16 * static_cast<Int64>(count) <= r.Remaining(), "lfoMac * 16 <= bytes left", b2x_msg::kEndOfStream);
  for (Int32 i = 0; i < count; ++i) overrides.push_back(std::make_shared<ListFormatOverride>(r));
  for (const auto& lfo : overrides) {
    // Four bytes precede the levels of each override and are skipped even when it has no levels;
    // otherwise the next override would be read out of step.
    r.Skip(4);
    for (auto& slot : lfo->rgLfoLvl) slot = std::make_shared<ListFormatOverrideLevel>(r, fib.isWord97);
  }
}

// Asks for at least 16 bytes rather than exactly 16, because AutoNumberedListDataDescriptor passes
// its whole 52-byte record.
AutoNumberLevelDescriptor::AutoNumberLevelDescriptor(const Bytes& b) {
  if (b.size() < 16)
    B2X_THROW("false", "Cannot parse the struct AutoNumberLevelDescriptor, the length of the struct doesn't match");
  nfc = b[0];
  cxchTextBefore = b[1];
  cxchTextAfter = b[2];
  jc = b[3] & 0x03;
  fPrev = b[3] & 0x04;
  fHang = b[3] & 0x08;
  fSetBold = b[3] & 0x10;
  fSetItalic = b[3] & 0x20;
  fSetSmallCaps = b[3] & 0x40;
  fSetCaps = b[3] & 0x80;
  fSetStrike = b[4] & 0x01;
  fSetKul = b[4] & 0x02;
  fPrevSpace = b[4] & 0x04;
  fBold = b[4] & 0x08;
  fItalic = b[4] & 0x10;
  fSmallCaps = b[4] & 0x20;
  fCaps = b[4] & 0x40;
  fStrike = b[4] & 0x80;
  // One byte holds two fields: the low three bits are kul, the upper five ico. 0x2A gives kul 2
  // and ico 5.
  kul = b[5] & 0x07;
  ico = static_cast<UInt8>(b[5] >> 3);
  ftc = ReadS16(b, 6);
  hps = ReadU16(b, 8);
  iStartAt = ReadU16(b, 10);
  dxaIndent = ReadU16(b, 12);
  dxaSpace = ReadU16(b, 14);
}

AutoNumberedListDataDescriptor::AutoNumberedListDataDescriptor(const Bytes& b) {
  if (b.size() != 52) ThrowStructLength("ANLD");
  // Assigns just the base part, decoded from the first 16 bytes of the same record. The four flags
  // and the 32 bytes of rgxch make up the other 36.
  static_cast<AutoNumberLevelDescriptor&>(*this) = AutoNumberLevelDescriptor(b);
  // Only the value 1 counts as set here; any other nonzero byte reads as false.
  fNumber1 = b[16] == 1;
  fNumberAcross = b[17] == 1;
  fRestartHdn = b[18] == 1;
  fSpareX = b[19] == 1;
  for (int i = 0; i < 32; ++i) rgxch[i] = b[static_cast<size_t>(20 + i)];
}

// Defined here, where StringTable is a complete type, because the unique_ptr in the header needs
// that to delete it.
CommandTable::~CommandTable() = default;

namespace {

// A one-byte count of UTF-16 characters.
void SkipWString(ByteCursor& r) { r.Skip(2 * static_cast<Int64>(r.U8())); }

// Keeps nothing and only moves the cursor past one control. Which parts are stored depends on the
// flag bytes, tcid and tct, so each condition has to match the layout or the following controls
// are misread.
void ReadToolbarControl(ByteCursor& r) {
  r.Skip(2);
  const UInt8 flagsTcr = r.U8();
  const UInt8 tct = r.U8();
  const UInt16 tcid = r.U16();
  r.Skip(4 + 1);
  if (flagsTcr & 0x10) r.Skip(4);
  if (tcid != 0x0001 && tcid != 0x1051) r.Skip(4);
  if (tct == 0x16) return;
  const UInt8 general = r.U8();
  if (general & 0x01) SkipWString(r);
  if (general & 0x02) {
    SkipWString(r);
    SkipWString(r);
  }
  if (general & 0x04) {
    SkipWString(r);
    r.Skip(4);
    SkipWString(r);
    SkipWString(r);
    SkipWString(r);
    r.Skip(2);
  }
  switch (tct) {
    case 1:
    case 16: {
      const UInt8 flags = r.U8();
      if (flags & 0x08) {
        for (int i = 0; i < 2; ++i) {
          const Int32 cbDib = r.S32();
          // The stored size is 10 more than the bytes still to skip: a cbDib of 50 skips 40. The
          // lower bound keeps the skip from going backwards.
          B2X_CHECK(cbDib >= 10 && cbDib - 10 <= r.Remaining(), "cbDIB - 10 <= bytes left", kArrayIndexOutOfRange);
          r.Skip(cbDib - 10);
        }
      }
      if (flags & 0x10) r.Skip(2);
      if (flags & 0x04) SkipWString(r);
      break;
    }
    case 2: case 3: case 4: case 6: case 7: case 9: case 20:
      if (tcid == 0x0001) {
        const Int16 items = r.S16();
        for (Int16 i = 0; i < items; ++i) SkipWString(r);
        r.Skip(8);
        SkipWString(r);
      }
      break;
    case 10: case 12: case 13: case 14:
      if (r.S32() == 1) SkipWString(r);
      break;
    default: break;
  }
}

}  // namespace

// Must leave the cursor just behind the last customization, since the caller cuts the Toolbars
// bytes at that position.
void CommandTable::ReadToolbarWrapper(ByteCursor& r, bool isWord97) {
  r.Skip(7);
  r.S16();  // cbTBD
  const Int16 cCust = r.S16();
  const Int32 cbDTBC = r.S32();
  B2X_CHECK(cbDTBC >= 0 && cbDTBC <= r.Remaining(), "cbDTBC <= bytes left", kArrayIndexOutOfRange);
  const Int64 controlsEnd = r.Position() + cbDTBC;
  while (r.Position() < controlsEnd) {
    const Int64 before = r.Position();
    ReadToolbarControl(r);
    // A control that doesn't advance the cursor would repeat without end.
    if (r.Position() <= before) break;
  }
  // The declared size decides where the controls end, wherever the loop above stopped.
  r.Seek(controlsEnd);
  for (Int16 c = 0; c < cCust; ++c) {
    const Int32 tbidx = r.S32();
    r.Skip(2);
    const Int16 ctbds = r.S16();
    // A zero tbidx brings a whole toolbar with its name, data and controls; any other value brings
    // ctbds records of 18 bytes.
    if (tbidx == 0) {
      (void)ReadXst(r, isWord97);
      const Int32 cbTBData = r.S32();
      B2X_CHECK(cbTBData >= 112 && cbTBData - 112 <= r.Remaining(), "cbTBData - 112 <= bytes left",
                kArrayIndexOutOfRange);
      r.Skip(cbTBData - 112);
      r.Skip(100 + 4 + 4);
      const Int32 cCtls = r.S32();
      // The controls vary in size, so the check assumes at least one byte each, which is enough to
      // bound the loop.
      B2X_CHECK(cCtls < 1 || cCtls <= r.Remaining(), "cCtls <= bytes left", kArrayIndexOutOfRange);
      for (Int32 i = 0; i < cCtls; ++i) ReadToolbarControl(r);
    } else if (ctbds > 0) {
      B2X_CHECK(static_cast<Int64>(ctbds) * 18 <= r.Remaining(), "ctbds * 18 <= bytes left", kArrayIndexOutOfRange);
      r.Skip(static_cast<Int64>(ctbds) * 18);
    }
  }
}

CommandTable::CommandTable(const FileInformationBlock& fib, const Bytes& table) {
  if (fib.lcbCmds == 0) return;
  const Bytes tcg = SliceClamped(table, fib.fcCmds, fib.lcbCmds);
  ByteCursor r(tcg);
  if (r.Remaining() < 1) return;
  r.Skip(1);
  // Every count is checked against the bytes left before anything is kept.
  auto count32 = [&](Int64 entrySize) {
    const Int32 n = r.S32();
    // Zero and negative counts pass and are returned as they are. The loops below then don't run,
    // and part 0x02 raises a negative count to 0 before multiplying.
    B2X_CHECK(n < 1 || static_cast<Int64>(n) * entrySize <= r.Remaining(), "count * size <= bytes left",
              kArrayIndexOutOfRange);
    return n;
  };
  while (r.Remaining() > 0) {
    const UInt8 part = r.U8();
    switch (part) {
      case 0x01: {
        const Int32 n = count32(24);
        for (Int32 i = 0; i < n; ++i) {
          const Bytes mcd = r.Take(24);
          auto m = std::make_shared<MacroData>();
          m->ibst = ReadS16(mcd, 2);
          m->ibstName = ReadS16(mcd, 4);
          MacroCommands.push_back(m);
        }
        break;
      }
      case 0x02: r.Skip(static_cast<Int64>(std::max(count32(4), 0)) * 4); break;
      // Both parts share one layout and append to the same KeyMaps, with no record of which part
      // an entry came from.
      case 0x03:
      case 0x04: {
        const Int32 n = count32(14);
        for (Int32 i = 0; i < n; ++i) {
          const Bytes kme = r.Take(14);
          auto k = std::make_shared<KeyMapEntry>();
          k->kcm1 = ReadS16(kme, 4);
          k->kcm2 = ReadS16(kme, 6);
          k->kt = ReadS16(kme, 8);
          // kt decides how the bytes from offset 10 are read: as a command for 0, as a 32-bit
          // character for 1. For other values cid stays empty and paramChar stays 0.
          if (k->kt == 0) {
            KeyMapEntry::CommandIdentifier cid;
            if ((kme[10] & 7) == 2) cid.ibstMacro = ReadS16(kme, 12);
            k->cid = cid;
          } else if (k->kt == 1) {
            k->paramChar = ReadS32(kme, 10);
          }
          KeyMaps.push_back(k);
        }
        break;
      }
      case 0x10: {
        const Int64 at = r.Position();
        const Bytes rest = SliceClamped(tcg, at, r.Remaining());
        CommandStrings = std::make_unique<StringTable>(&rest, 0, static_cast<UInt32>(rest.size()), true, false,
                                                       fib.isWord97, false);
        // The table's own length: walk its entries again to find its end.
        ByteCursor s(rest);
        Int64 entries = s.U16();
        bool extended = false;
        if (entries == 0xFFFF) {
          extended = true;
          entries = s.U16();
        }
        const UInt16 cbExtra = s.U16();
        for (Int64 i = 0; i < entries; ++i) {
          // Lengths are 16-bit counts of two-byte characters in an extended table and single-byte
          // lengths otherwise. An extended length of 5 with cbExtra 2 skips 12 bytes.
          const Int64 cch = extended ? 2 * static_cast<Int64>(s.U16()) : s.U8();
          s.Skip(cch + cbExtra);
        }
        // The second cursor counts from the start of rest, so the offset of rest within the table
        // is added back.
        r.Seek(at + s.Position());
        break;
      }
      case 0x11: {
        const Int16 n = r.S16();
        B2X_CHECK(n < 1 || static_cast<Int64>(n) * 6 <= r.Remaining(), "count * 6 <= bytes left", kArrayIndexOutOfRange);
        for (Int16 i = 0; i < n; ++i) {
          const Int16 key = r.S16();
          const Int16 cch = r.S16();
          B2X_CHECK(cch >= 0, "size >= 0", "Negative vector grow size");
          const Bytes chars = r.Take(2 * static_cast<Int64>(cch));
          r.Skip(2);
          std::u16string name;
          for (Int64 c = 0; c + 1 < static_cast<Int64>(chars.size()); c += 2) {
            const char16_t u = static_cast<char16_t>(chars[static_cast<size_t>(c)] | (chars[static_cast<size_t>(c) + 1] << 8));
            if (u == 0) break;
            if (u == 0xFFFF) continue;
            name.push_back(u);
          }
          // If a key occurs twice, the later name replaces the earlier one.
          MacroNames[key] = std::move(name);
        }
        break;
      }
      case 0x12: {
        const Int64 start = r.Position() - 1;
        ReadToolbarWrapper(r, fib.isWord97);
        Toolbars = SliceChecked(tcg, start, r.Position() - start);
        break;
      }
      // The length of an unknown part can't be determined, so reading ends here and keeps what was
      // collected.
      default: return;
    }
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
