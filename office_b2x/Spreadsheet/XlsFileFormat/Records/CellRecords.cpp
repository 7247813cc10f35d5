/*
 * Decodes the bodies of cell, row, column and merge records into plain fields. Each constructor
 * reads in stored order through the cursor it inherits, so moving a read shifts the fields after
 * it. Records holding lists take the smaller of what the body can hold and what its count or
 * column range claims.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CellRecords.h"

#include <algorithm>

#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

namespace {
// The last column of a multiple-cell record stands in its last two bytes.
UInt16 LastColumn(const BiffRecord& r) {
  // Low byte first: 05 00 gives column 5. The caller must have checked that the body has its six
  // fixed bytes.
  return static_cast<UInt16>(r.Data()[r.Length - 2] | (r.Data()[r.Length - 1] << 8));
}
}  // namespace

// Relies on Blank having read the cell's leading fields, which leaves the cursor at the packed
// number.
RK::RK(const BiffRecord& body) : Blank(body) { num = DecodeRK(ReadUInt32()); }

MulRk::MulRk(const BiffRecord& body) : BiffRecord(body) {
  rw = ReadUInt16();
  colFirst = ReadUInt16();
  // Row, first column and last column take six bytes. In a shorter body LastColumn would pick up
  // bytes of the first two.
  if (Length < 6) throw RecordParseException(Id, Offset);
  colLast = LastColumn(*this);
  const UInt32 pairs = (Length - 6) / 6;
  // A 24-byte body holds 3 pairs, but columns 2 to 3 cover only 2 cells, so 2 are read. A last
  // column before the first gives none.
  const UInt32 cells = colLast >= colFirst ? std::min<UInt32>(pairs, colLast - colFirst + 1u) : 0u;
  rgrkrec.reserve(cells);
  for (UInt32 i = 0; i < cells; ++i) {
    RkRec rec;
    rec.ixfe = ReadUInt16();
    rec.num = DecodeRK(ReadUInt32());
    rgrkrec.push_back(rec);
  }
  Seek(Length);
}

MulBlank::MulBlank(const BiffRecord& body) : BiffRecord(body) {
  rw = ReadUInt16();
  colFirst = ReadUInt16();
  if (Length < 6) throw RecordParseException(Id, Offset);
  colLast = LastColumn(*this);
  const UInt32 n = (Length - 6) / 2;
  // The same rule as in MulRk, with two bytes per cell instead of six.
  const UInt32 cells = colLast >= colFirst ? std::min<UInt32>(n, colLast - colFirst + 1u) : 0u;
  rgixfe.reserve(cells);
  for (UInt32 i = 0; i < cells; ++i) rgixfe.push_back(ReadUInt16());
  Seek(Length);
}

Row::Row(const BiffRecord& body) : BiffRecord(body) {
  rw = ReadUInt16();
  colMic = ReadUInt16();
  colMac = ReadUInt16();
  // The top bit is not part of the height and is masked off.
  miyRw = ReadUInt16() & 0x7FFF;
  Skip(4);
  const UInt16 f = ReadUInt16();
  iOutLevel = static_cast<UInt8>(f & 0x07);
  fCollapsed = f & 0x10;
  fDyZero = f & 0x20;
  fUnsynced = f & 0x40;
  fGhostDirty = f & 0x80;
  const UInt16 g = ReadUInt16();
  // The format index shares its word with flags: 0x100F gives index 15 with fExAsc set.
  ixfe = g & 0x0FFF;
  fExAsc = g & 0x1000;
  fExDes = g & 0x2000;
  fPhonetic = g & 0x4000;
}

ColInfo::ColInfo(const BiffRecord& body) : BiffRecord(body) {
  colFirst = ReadUInt16();
  colLast = ReadUInt16();
  coldx = ReadUInt16();
  ixfe = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fHidden = f & 0x01;
  fUserSet = f & 0x02;
  fBestFit = f & 0x04;
  fPhonetic = f & 0x08;
  // The level is bits 8 to 10: 0x1200 gives level 2 with fCollapsed set.
  iOutLevel = static_cast<UInt8>((f >> 8) & 0x07);
  fCollapsed = f & 0x1000;
  Seek(Length);
}

DefaultRowHeight::DefaultRowHeight(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fUnsynced = f & 0x01;
  fDyZero = f & 0x02;
  fExAsc = f & 0x04;
  fExDsc = f & 0x08;
  miyRw = ReadInt16();
}

WsBool::WsBool(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fShowAutoBreaks = f & 0x0001;
  fDialog = f & 0x0010;
  fApplyStyles = f & 0x0020;
  fRowSumsBelow = f & 0x0040;
  fColSumsRight = f & 0x0080;
  fFitToPage = f & 0x0100;
  fDspGuts = f & 0x0400;
  fSyncHoriz = f & 0x1000;
  fSyncVert = f & 0x2000;
  fAltExprEval = f & 0x4000;
  fAltFormulaEntry = f & 0x8000;
}

MergeCells::MergeCells(const BiffRecord& body) : BiffRecord(body) {
  cmcs = ReadUInt16();
  // A range takes 8 bytes: a count of 100 with 16 bytes left reads 2. cmcs keeps the stored count,
  // so use the size of rgref to loop.
  const UInt32 n = std::min<UInt32>(cmcs, Remaining() / 8);
  rgref.reserve(n);
  for (UInt32 i = 0; i < n; ++i) rgref.push_back(ReadRef8U(*this));
  Seek(Length);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
