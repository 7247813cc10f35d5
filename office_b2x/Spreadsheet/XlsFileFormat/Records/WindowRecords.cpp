/*
 * Reads records of a sheet's view and window state, along with sheet ids and a code name. Each
 * constructor walks its body front to back, so the order of the reads is the stored layout. Where
 * a record comes in several lengths, the length or the bytes left decide what is read, and the
 * other fields keep their zero defaults.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/WindowRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

Window2::Window2(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fDspFmlaRt = f & 0x0001;
  fDspGridRt = f & 0x0002;
  fDspRwColRt = f & 0x0004;
  fFrozenRt = f & 0x0008;
  fDspZerosRt = f & 0x0010;
  fDefaultHdr = f & 0x0020;
  fRightToLeft = f & 0x0040;
  fDspGuts = f & 0x0080;
  fFrozenNoSplit = f & 0x0100;
  fSelected = f & 0x0200;
  fPaged = f & 0x0400;
  fSLV = f & 0x0800;
  if (Length == 10) {
    icvHdr = ReadUInt16();
    Skip(2);
    wScaleSLV = ReadUInt16();
    wScaleNormal = ReadUInt16();
    return;
  }
  rwTop = ReadUInt16();
  colLeft = ReadUInt16();
  icvHdr = ReadUInt16();
  // Chart sheets store a shorter form that stops after the header colour.
  if (Remaining() < 10) {
    Seek(Length);
    return;
  }
  // The two skips and the two words make up the ten bytes tested for above.
  Skip(2);
  wScaleSLV = ReadUInt16();
  wScaleNormal = ReadUInt16();
  Skip(4);
}

Selection::Selection(const BiffRecord& body) : BiffRecord(body) {
  pnn = ReadByte();
  rwAct = ReadUInt16();
  colAct = ReadUInt16();
  irefAct = ReadInt16();
  cref = ReadUInt16();
  // A range takes six bytes. With cref = 5 and 12 bytes left n is 2, so rgref can be shorter than
  // cref, which stays as stored.
  const UInt32 n = std::min<UInt32>(cref, Remaining() / 6);
  rgref.reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    RefU g;
    g.rwFirst = ReadUInt16();
    g.rwLast = ReadUInt16();
    g.colFirst = ReadByte();
    g.colLast = ReadByte();
    rgref.push_back(g);
  }
}

Pane::Pane(const BiffRecord& body) : BiffRecord(body) {
  x = ReadUInt16();
  y = ReadUInt16();
  rwTop = ReadUInt16();
  colLeft = ReadUInt16();
  pnnAcct = ReadByte();
  // The tenth byte is optional, so a nine-byte body is accepted too.
  if (Remaining() > 0) Skip(1);
}

Scl::Scl(const BiffRecord& body) : BiffRecord(body) {
  nscl = ReadInt16();
  dscl = ReadInt16();
}

PLV::PLV(const BiffRecord& body) : BiffRecord(body) {
  frtHeader = FrtHeader::Read(*this);
  wScalePLV = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fPageLayoutView = f & 0x01;
  fRulerVisible = f & 0x02;
  fWhitespaceHidden = f & 0x04;
}

SheetExt::SheetExt(const BiffRecord& body) : BiffRecord(body) {
  frtHeader = FrtHeader::Read(*this);
  cb = ReadUInt32();
  icvPlain = ReadUInt32();
  // Just the 40-byte form carries these fields; at other lengths color stays empty.
  if (Length == 40) {
    const UInt32 f = ReadUInt32();
    icvPlain12 = static_cast<UInt8>(f & 0x7F);
    fCondFmtCalc = f & 0x80;
    fNotPublished = f & 0x100;
    color = ReadBytes(16);
  }
}

CodeName::CodeName(const BiffRecord& body) : BiffRecord(body) { codeName = ReadXLUnicodeString(*this); }

RRTabId::RRTabId(const BiffRecord& body) : BiffRecord(body) {
  // Tested before the division, which would drop an odd last byte unseen. Six bytes give three
  // ids.
  if (Length % 2 != 0) throw RecordParseException(Id, Offset);
  sheetIds.resize(Length / 2);
  for (auto& id : sheetIds) id = ReadUInt16();
}

UserSViewBegin::UserSViewBegin(const BiffRecord& body) : BiffRecord(body) {
  if (Remaining() >= 16)
    for (auto& b : guid) b = ReadByte();
  if (Remaining() >= 4) iTabid = ReadUInt32();
  // The skipped four bytes and the word make the eight; a cut body leaves grbit at 0.
  if (Remaining() >= 8) {
    Skip(4);
    grbit = ReadUInt32();
  }
  Seek(Length);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
