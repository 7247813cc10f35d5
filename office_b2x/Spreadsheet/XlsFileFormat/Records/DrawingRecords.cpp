#include "office_b2x/Spreadsheet/XlsFileFormat/Records/DrawingRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

MsoDrawing::MsoDrawing(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  AppendContinued(stream, body, rgChildRec);
  Seek(Length);
}

MsoDrawingGroup::MsoDrawingGroup(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  AppendContinued(stream, body, rgChildRec);
  Seek(Length);
}

Note::Note(const BiffRecord& body) : BiffRecord(body) {
  rw = ReadUInt16();
  col = ReadUInt16();
  fShow = (ReadUInt16() & 0x0002) != 0;
  idObj = ReadUInt16();
  if (Remaining() >= 3) author = ReadXLUnicodeString(*this);
  Seek(Length);
}

Obj::Obj(const BiffRecord& body) : BiffRecord(body) {
  // ft 0x15 and cb 0x12 open the common object data.
  if (Length >= 8 && ReadUInt16() == 0x0015 && ReadUInt16() == 0x0012) {
    hasCmo = true;
    ot = ReadUInt16();
    id = ReadUInt16();
    fPrint = Remaining() >= 2 && (ReadUInt16() & 0x0010) != 0;
    if (ot == 0x0B || ot == 0x0C || ot == 0x12 || ot == 0x14) ReadControlData();
  } else if (Length >= 4 + 2 * 13 + 6 + 4) {
    // Count, type, id, options, the anchor, then 8 bytes not used.
    Seek(4);
    LegacyObj o;
    o.ot = ReadUInt16();
    o.id = ReadUInt16();
    o.grbit = ReadUInt16();
    for (UInt16* v : {&o.colL, &o.dxL, &o.rwT, &o.dyT, &o.colR, &o.dxR, &o.rwB, &o.dyB}) *v = ReadUInt16();
    Skip(8);
    if (o.ot == 1 && Remaining() >= 8) {
      o.lineColor = ReadByte();
      o.lineStyle = ReadByte();
      o.lineWeight = static_cast<Int8>(ReadByte());
      Skip(1 + 2);
      o.lineDirection = ReadUInt16();
      o.hasLine = true;
      legacy = o;
    } else if ((o.ot == 2 || o.ot == 3) && Remaining() >= 8) {
      Skip(1);
      o.fillColor = ReadByte();
      Skip(2);
      o.lineColor = ReadByte();
      o.lineStyle = ReadByte();
      o.lineWeight = static_cast<Int8>(ReadByte());
      Skip(1);
      o.hasLine = o.hasFill = true;
      legacy = o;
    }
  }
  Seek(Length);
}

void Obj::ReadControlData() {
  if (Remaining() < 12) return;
  Skip(12);  // the rest of the common object data
  // Sub-records up to the end or the list data, which comes last: its size
  // field is a fixed mark, the formula after it gives its own size.
  while (Remaining() >= 4) {
    const UInt16 ft = ReadUInt16(), cb = ReadUInt16();
    if (ft == 0x0000) return;
    if (ft == 0x0012 && cb >= 2 && cb <= Remaining()) {
      // The check box data: on (1), off (0) or mixed (2) first.
      const UInt32 next = Length - Remaining() + cb;
      fChecked = ReadUInt16() == 1;
      Seek(next);
      continue;
    }
    if (ft != 0x0013) {
      if (cb > Remaining()) return;
      Skip(cb);
      continue;
    }
    if (Remaining() < 2) return;
    const UInt16 size = ReadUInt16();
    if (size < 6 || size > Remaining()) return;
    const UInt32 end = Length - Remaining() + size;
    const UInt16 cce = ReadUInt16() & 0x7FFF;
    Skip(4);
    ObjListSource source;
    bool found = false;
    if (cce >= 1 && cce <= size - 6) {
      const UInt8 ptg = ReadByte();
      const UInt8 base = ptg & 0x1F;  // the token without its class bits
      const UInt32 need = (base == 0x1B || base == 0x1A ? 2 : 0) + (base == 0x05 || base == 0x1B ? 8 : 4);
      if ((base == 0x04 || base == 0x05 || base == 0x1A || base == 0x1B) && ptg != base && cce >= 1 + need) {
        source.external = base == 0x1A || base == 0x1B;
        if (source.external) source.ixti = ReadUInt16();
        source.rwFirst = ReadUInt16();
        if (base == 0x05 || base == 0x1B) {
          source.rwLast = ReadUInt16();
          source.colFirst = ReadUInt16() & 0x3FFF;
          source.colLast = ReadUInt16() & 0x3FFF;
        } else {
          source.rwLast = source.rwFirst;
          source.colFirst = source.colLast = ReadUInt16() & 0x3FFF;
        }
        found = source.rwFirst <= source.rwLast && source.colFirst <= source.colLast;
      }
    }
    Seek(end);
    if (Remaining() >= 4) {
      Skip(2);  // the count of lines
      source.iSel = ReadUInt16();
    }
    if (found) list = source;
    return;
  }
}

TxO::TxO(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  const auto fields = [this](bool controls) {
    Seek(0);
    const UInt16 options = ReadUInt16();
    hAlignment = (options >> 1) & 0x7;
    vAlignment = (options >> 4) & 0x7;
    rot = ReadUInt16();
    Skip(6);
    if (controls) Skip(6);
    cchText = ReadUInt16();
    cbRuns = ReadUInt16();
    ifntEmpty = ReadUInt16();
    const UInt16 cbFmla = ReadUInt16();
    Skip(std::min<UInt32>(cbFmla, Remaining()));
  };
  fields(false);
  if (Remaining() != 0) fields(true);
  Seek(Length);
  // The characters, in as many Continue records as they take; each starts
  // with its own high-byte flag.
  UInt32 left = cchText;
  BiffRecord next;
  while (left > 0 && PeekRecordType(stream) == 0x003C && ReadNextRecord(stream, next)) {
    if (next.Length == 0) continue;
    const bool wide = next.Data()[0] & 0x01;
    const UInt32 fit = std::min<UInt32>(left, (next.Length - 1) / (wide ? 2 : 1));
    if (wide) AppendUtf16(text, next.Data() + 1, fit);
    else AppendCp1252(text, next.Data() + 1, fit);
    left -= fit;
    textLength += fit;
    if (fit == 0) break;
  }
  // The formatting runs, eight bytes each; the last entry only closes the
  // list. Only the bytes the records hold are kept.
  UInt32 want = cchText > 0 ? cbRuns : 0;
  std::vector<UInt8> bytes;
  while (want > 0 && PeekRecordType(stream) == 0x003C && ReadNextRecord(stream, next)) {
    const UInt32 take = std::min<UInt32>(want, next.Length);
    bytes.insert(bytes.end(), next.Data(), next.Data() + take);
    want -= take;
    if (next.Length == 0) break;
  }
  const size_t entries = bytes.size() / 8;
  for (size_t i = 0; i + 1 < entries; ++i) {
    const UInt8* e = bytes.data() + 8 * i;
    runs.push_back({static_cast<UInt16>(e[0] | (e[1] << 8)), static_cast<UInt16>(e[2] | (e[3] << 8))});
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
