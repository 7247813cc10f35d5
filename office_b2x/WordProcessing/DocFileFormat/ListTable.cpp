#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"

#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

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
  rglvl.resize(fSimpleList ? 1 : 9);
  raw = SliceChecked(r.Data(), start, 28);
}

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
  if (r.Remaining() < cbGrpprlPapx) {
    isValid = false;
    return;
  }
  ParagraphPropertyExceptions papx;
  papx.grpprl = PropertyExceptions(r.Take(cbGrpprlPapx), isWord97, wIdent).grpprl;
  grpprlPapx = std::move(papx);
  if (r.Remaining() < cbGrpprlChpx) {
    isValid = false;
    return;
  }
  grpprlChpx.emplace(r.Take(cbGrpprlChpx), isWord97, wIdent);
  const Int64 cch = r.U16();
  if (r.Remaining() < 2 * cch) {
    isValid = false;
    return;
  }
  std::u16string text;
  for (Int64 i = 0; i < cch; ++i) {
    const char16_t u = static_cast<char16_t>(r.U16());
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
  for (Int16 i = 0; i < cLst; ++i) lists.push_back(std::make_shared<ListData>(r));
  for (const auto& list : lists) {
    for (auto& slot : list->rglvl) {
      auto lvl = std::make_shared<ListLevel>(r, fib.isWord97, fib.wIdent);
      if (!lvl->isValid) return;  // later levels and lists keep empty slots
      slot = std::move(lvl);
    }
  }
}

ListFormatOverrideLevel::ListFormatOverrideLevel(ByteCursor& r, bool isWord97) {
  iStartAt = r.S32();
  const UInt16 flags = r.U16();
  ilvl = static_cast<UInt8>(flags & 0x0F);
  fStartAt = flags & 0x10;
  fFormatting = flags & 0x20;
  r.Skip(2);
  if (fFormatting) lvl = std::make_shared<ListLevel>(r, isWord97, 8);
}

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
    r.Skip(4);
    for (auto& slot : lfo->rgLfoLvl) slot = std::make_shared<ListFormatOverrideLevel>(r, fib.isWord97);
  }
}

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
  static_cast<AutoNumberLevelDescriptor&>(*this) = AutoNumberLevelDescriptor(b);
  fNumber1 = b[16] == 1;
  fNumberAcross = b[17] == 1;
  fRestartHdn = b[18] == 1;
  fSpareX = b[19] == 1;
  for (int i = 0; i < 32; ++i) rgxch[i] = b[static_cast<size_t>(20 + i)];
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
