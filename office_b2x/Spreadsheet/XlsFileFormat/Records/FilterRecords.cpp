/*
 * Decodes autofilter criteria and table definitions. An AutoFilter record is read into two raw
 * operands, which ToColumn turns into conditions with text values. Feature11 reads the ranges of a
 * table and hands its data area to ReadTable, which calls ReadFieldItem column by column; a column
 * may embed an AutoFilter, read by the same class. Table-level fields such as fAutoFilter and
 * crwHeader decide which parts a column has, so they must be set before the first column is read.
 * Columns have no overall size to skip by, so one that cannot be followed to its end cuts the
 * list.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FilterRecords.h"

#include <algorithm>

#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

using DataContainer::AutoFilterColumn;
using DataContainer::FilterCondition;

AFDOper AFDOper::Read(BiffRecord& r) {
  AFDOper d;
  d.vt = r.ReadByte();
  d.grbitSign = r.ReadByte();
  for (auto& b : d.value) b = r.ReadByte();
  if (d.grbitSign > 6)
    throw b2x_exception("grbitSign <= 0x06", 18, "office_b2x/Spreadsheet/XlsFileFormat/Records/AFDOper",
                        "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records::AFDOper::AFDOper",
                        "No such value for comparison operation!", 2);
  return d;
}

AutoFilter::AutoFilter(const BiffRecord& body) : BiffRecord(body) {
  iEntry = ReadUInt16();
  const UInt16 grbit = ReadUInt16();
  wJoin = grbit & 0x03;
  fSimple1 = grbit & 0x04;
  fSimple2 = grbit & 0x08;
  fTopN = grbit & 0x10;
  fTop = grbit & 0x20;
  fPercent = grbit & 0x40;
  // The count is the upper 9 bits, 0 to 511. A grbit of 0x0530 has fTopN and fTop set, fPercent
  // clear and wTopN 10: the top 10 items.
  wTopN = static_cast<UInt16>(grbit >> 7);
  doper1 = AFDOper::Read(*this);
  doper2 = AFDOper::Read(*this);
  // The strings stand after both operands, the first one's before the second's, so neither can be
  // read until both operands are. Byte 4 of a text operand holds its character count.
  if (doper1.vt == 6) {
    hasStr1 = true;
    str1 = ReadXLUnicodeStringNoCch(*this, doper1.value[4]);
  }
  if (doper2.vt == 6) {
    hasStr2 = true;
    str2 = ReadXLUnicodeStringNoCch(*this, doper2.value[4]);
  }
}

AutoFilterColumn AutoFilter::ToColumn() const {
  AutoFilterColumn col;
  col.column = iEntry;
  col.joinOr = wJoin == 1;
  col.top10 = fTopN;
  col.top = fTop;
  col.percent = fPercent;
  col.topN = wTopN;
  const AFDOper* dopers[2] = {&doper1, &doper2};
  const std::string* strs[2] = {&str1, &str2};
  FilterCondition* conds[2] = {&col.first, &col.second};
  // Operand k, string k and condition k belong together; the three arrays let both halves share
  // one decoding.
  for (int k = 0; k < 2; ++k) {
    const AFDOper& d = *dopers[k];
    FilterCondition& c = *conds[k];
    c.op = d.grbitSign;
    const UInt8* v = d.value.data();
    const UInt32 lo = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<UInt32>(v[3]) << 24);
    if (d.vt == 0x02) {
      c.value = Ptg::NumberToText(DecodeRK(lo));
    } else if (d.vt == 0x04) {
      double x;
      std::memcpy(&x, v, 8);
      c.value = Ptg::NumberToText(x);
    } else if (d.vt == 0x06) {
      c.isText = true;
      c.value = *strs[k];
    } else if (d.vt == 0x08) {
      // Byte 1 tells an error from a Boolean, byte 0 is the value: 1, 0 gives TRUE, 0, 0 gives
      // FALSE, and a nonzero second byte makes the first an error code.
      c.value = v[1] ? Ptg::ErrorText(v[0]) : (v[0] ? "TRUE" : "FALSE");
    } else if (d.vt == 0x0C) {
      // All blanks: equal to nothing.
      c.op = 2;
    } else if (d.vt == 0x0E) {
      // All non-blanks: not equal to a space.
      c.op = 5;
      c.value.assign(1, ' ');
    } else {
      // An operand of another type drops its stored comparison, so the condition carries operator
      // 0.
      c.op = 0;
    }
  }
  return col;
}

List12::List12(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  grbitFrt = ReadUInt16();
  Skip(8);
  lsd = ReadUInt16();
  idList = ReadUInt32();
  if (lsd == 0) {
    auto b = std::make_shared<List12BlockLevel>();
    Int32* sizes[9] = {&b->cbdxfHeader, &b->istnHeader, &b->cbdxfData,   &b->istnData,         &b->cbdxfAgg,
                       &b->istnAgg,     &b->cbdxfBorder, &b->cbdxfHeaderBorder, &b->cbdxfAggBorder};
    for (Int32* s : sizes) *s = ReadInt32();
    // The sizes are copied into this table, so it has to be built after the loop above has filled
    // them. Its order is the order in which the formats are read; a size of 0 or less means there
    // is none.
    const std::pair<Int32, StyleData::DxfData*> formats[6] = {
        {b->cbdxfHeader, &b->dxfHeader}, {b->cbdxfData, &b->dxfData},
        {b->cbdxfAgg, &b->dxfAgg},       {b->cbdxfBorder, &b->dxfBorder},
        {b->cbdxfHeaderBorder, &b->dxfHeaderBorder}, {b->cbdxfAggBorder, &b->dxfAggBorder}};
    for (const auto& [size, dxf] : formats)
      if (size > 0) *dxf = ReadDXFN12NoCB(*this, static_cast<UInt32>(size));
    if (b->istnHeader != -1) b->stHeader = ReadXLUnicodeString(*this);
    if (b->istnData != -1) b->stData = ReadXLUnicodeString(*this);
    if (b->istnAgg != -1) b->stAgg = ReadXLUnicodeString(*this);
    blockLevel = std::move(b);
  } else if (lsd == 1) {
    const UInt16 f = ReadUInt16();
    fFirstColumn = f & 0x0001;
    fLastColumn = f & 0x0002;
    fRowStripes = f & 0x0004;
    fColumnStripes = f & 0x0008;
    fDefaultStyle = f & 0x0040;
    stListStyleName = ReadXLUnicodeString(*this);
  }
  // A record with another lsd keeps only its header fields; the rest is passed over.
  Seek(Length);
}

namespace {
// One column of a table; false when the item ends the reading.
bool ReadFieldItem(BiffRecord& r, const TableFeatureType& table, Feat11FieldDataItem& item) {
  item.idField = r.ReadUInt32();
  item.lfdt = r.ReadUInt32();
  item.lfxidt = r.ReadUInt32();
  // Reading stops before the names, and readable tells the caller that this item holds only its
  // first three fields.
  if (item.lfxidt != 0) {
    item.readable = false;
    return false;
  }
  item.ilta = r.ReadUInt32();
  item.cbFmtAgg = r.ReadUInt32();
  item.istnAgg = r.ReadUInt32();
  const UInt8 f1 = r.ReadByte();
  const UInt8 f2 = r.ReadByte();
  item.fAutoFilter = f1 & 0x01;
  item.fLoadXmapi = f1 & 0x04;
  item.fLoadFmla = f1 & 0x08;
  item.fLoadTotalFmla = f1 & 0x80;
  item.fLoadTotalArray = f2 & 0x01;
  item.fSaveStyleName = f2 & 0x02;
  item.fLoadTotalStr = f2 & 0x04;
  r.Skip(2);
  item.cbFmtInsertRow = r.ReadUInt32();
  item.istnInsertRow = r.ReadUInt32();
  item.strFieldName = ReadXLUnicodeString(r);
  item.strCaption = ReadXLUnicodeString(r);
  // These two formats are parsed only to move past them; the results are not kept.
  if (item.cbFmtAgg) ReadDXFN12NoCB(r, item.cbFmtAgg);
  if (item.cbFmtInsertRow) ReadDXFN12NoCB(r, item.cbFmtInsertRow);
  if (table.fAutoFilter) {
    item.cbAutoFilter = r.ReadUInt32();
    r.Skip(2);
    if (item.cbAutoFilter) {
      if (item.cbAutoFilter > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
      // The embedded filter becomes a record of its own over the same bytes, so its reads count
      // from its own start. It does not move r, hence the skip by the declared size afterwards.
      BiffRecord inner(r.Data() + r.Position(), item.cbAutoFilter, 0x009E, r.Offset + r.Position());
      item.autoFilter = std::make_shared<AutoFilter>(inner);
      r.Skip(item.cbAutoFilter);
    }
  }
  if (item.fLoadXmapi) {
    r.ReadUInt16();  // count: one entry is read whatever it says
    r.ReadByte();
    r.Skip(7);
    r.ReadUInt32();
    ReadXLUnicodeString(r);
  }
  if (item.fLoadFmla) {
    r.ReadUInt16();  // cbFmla
    r.Skip(r.ReadUInt16());
  }
  // The total-row formula stands before the total-row text: its tokens
  // and, for an array, nothing the reader can size, so such an item ends
  // the reading.
  if (item.fLoadTotalFmla) {
    // Unlike the lfxidt case, readable is left alone: the names and the filter read so far remain
    // usable.
    if (item.fLoadTotalArray) return false;
    r.Skip(r.ReadUInt16());
  }
  if (item.fLoadTotalStr) item.strTotal = ReadXLUnicodeString(r);
  if (!table.crwHeader) {
    const UInt32 size = r.ReadUInt32();
    if (size) ReadDXFN12NoCB(r, size);
  }
  if (item.fSaveStyleName) item.strStyleName = ReadXLUnicodeString(r);
  return true;
}

void ReadTable(BiffRecord& r, UInt32 size, TableFeatureType& t) {
  const UInt32 at = r.Position();
  t.lt = r.ReadUInt32();
  if (t.lt != 0) {
    r.Seek(at + size);
    return;
  }
  t.idList = r.ReadUInt32();
  t.crwHeader = r.ReadUInt32() == 1;
  t.crwTotals = r.ReadUInt32() == 1;
  t.idFieldNext = r.ReadUInt32();
  t.cbFSData = r.ReadUInt32();
  t.rupBuild = r.ReadUInt16();
  r.Skip(2);
  const UInt16 f1 = r.ReadUInt16();
  t.fAutoFilter = f1 & 0x0002;
  t.fLoadPldwIdDeleted = f1 & 0x0020;
  t.fLoadCSPName = f1 & 0x4000;
  t.fLoadPldwIdChanged = f1 & 0x8000;
  const UInt16 f2 = r.ReadUInt16();
  t.fLoadEntryId = f2 & 0x0010;
  t.fLoadPllstclInvalid = f2 & 0x0020;
  r.Skip(16 + 16);
  t.rgbName = ReadXLUnicodeString(r);
  t.cFieldData = r.ReadUInt16();
  if (t.fLoadCSPName) t.cSPName = ReadXLUnicodeString(r);
  if (t.fLoadEntryId) t.entryId = ReadXLUnicodeString(r);
  // Each item takes at least 12 bytes: the count cannot ask for more.
  const UInt32 n = std::min<UInt32>(t.cFieldData, r.Remaining() / 12);
  // Only the reservation is capped: a cFieldData of 60000 with 120 bytes left reserves 10 items,
  // while the loop still counts to cFieldData.
  t.fieldData.reserve(n);
  for (UInt32 i = 0; i < t.cFieldData; ++i) {
    Feat11FieldDataItem item;
    const bool more = ReadFieldItem(r, t, item);
    // The item is stored before the check, so the column that ended the reading is kept as the
    // last one. If the third of five columns has an array total formula, fieldData holds 3 items
    // and columnsCut is true.
    t.fieldData.push_back(std::move(item));
    if (!more) {
      t.columnsCut = true;
      return;
    }
  }
  // The id and cell lists after the columns are not needed.
}
}  // namespace

Feature11::Feature11(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fFrtRef = f & 0x01;
  fFrtAlert = f & 0x02;
  ref8 = ReadRef8U(*this);
  isf = ReadUInt16();
  Skip(5);
  cref2 = ReadUInt16();
  cbFeatData = ReadUInt32();
  Skip(2);
  const UInt32 n = std::min<UInt32>(cref2, Remaining() / 8);
  for (UInt32 i = 0; i < n; ++i) refs2.push_back(ReadRef8U(*this));
  // Too many ranges is an error here, not a shorter list: a cref2 of 3 with 16 bytes left reads
  // two and then throws.
  if (n < cref2) throw RecordParseException(Id, Offset);
  // A cbFeatData of 0 means that the table data fills the rest of the record.
  const UInt32 size = cbFeatData != 0 ? cbFeatData : Remaining();
  if (size > Remaining()) throw RecordParseException(Id, Offset);
  const UInt32 start = Position();
  // The table area is read as its own body, so no column item reads past
  // it into the rest of the record.
  BiffRecord area(Data() + start, size, Id, Offset + start);
  try {
    ReadTable(area, size, rgbFeat);
  } catch (const RecordParseException&) {
    // ReadTable writes straight into rgbFeat, so the columns finished before the failure stay, and
    // the record itself is still accepted.
    rgbFeat.columnsCut = true;
  }
  Seek(start + size);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
