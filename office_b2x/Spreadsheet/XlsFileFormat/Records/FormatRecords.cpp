/*
 * Reads differential formats from two layouts, the packed DXFN and a property list, along with
 * table style heads and the workbook theme. ReadDXFN12 reads a size and hands over to
 * ReadDXFN12NoCB, which holds ReadDXFN to that size; they share the cursor of the record passed
 * in. The DXF constructor fills the same DxfData from tagged properties and takes its colours
 * through ReadXFPropColor. Theme also reads on in the stream, so records that continue it are used
 * up by its constructor.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

using StyleData::DxfData;
using StyleData::FullColor;

DxfData ReadDXFN(BiffRecord& r) {
  DxfData d;
  const UInt32 flags = r.ReadUInt32();
  const UInt16 flags2 = r.ReadUInt16();
  if (flags & (1u << 25)) {
    d.hasNumFmt = true;
    // Bit 0 of the second flags word picks a format string led by its own size word; without it
    // there are two bytes, the second being the format index.
    if (flags2 & 0x0001) {
      r.ReadUInt16();  // cb
      d.numFmt = ReadXLUnicodeString(r);
    } else {
      r.ReadByte();
      d.ifmt = r.ReadByte();
    }
  }
  if (flags & (1u << 26)) {
    // The font block is 118 bytes whatever its name's length; the name
    // itself is not needed for the written format.
    const UInt32 at = r.Position();
    r.Skip(64);
    r.ReadInt32();  // height
    const UInt32 ts = r.ReadUInt32();
    const UInt16 bls = r.ReadUInt16();
    r.ReadUInt16();  // sss
    const UInt8 uls = r.ReadByte();
    r.Skip(3);
    const Int32 icv = r.ReadInt32();
    r.Skip(4);
    const UInt32 tsNinch = r.ReadUInt32();
    r.ReadUInt32();  // fSssNinch
    const UInt32 ulsNinch = r.ReadUInt32();
    const UInt32 blsNinch = r.ReadUInt32();
    // The reads above cover only 104 of the 118 bytes, so the end is set from the block's start
    // and not from where they stopped.
    r.Seek(at);
    r.Skip(118);
    d.hasFont = true;
    // The Ninch words work in reverse: a set bit, or any nonzero word for weight and underline,
    // means the format leaves that attribute open. With ts 0x02 and tsNinch 0x80, italic is set to
    // true and strike stays unset.
    if (!(tsNinch & 0x02)) { d.italicSet = true; d.italic = ts & 0x02; }
    if (!(tsNinch & 0x80)) { d.strikeSet = true; d.strike = ts & 0x80; }
    if (!blsNinch && bls != 0xFFFF) { d.boldSet = true; d.bold = bls >= 700; }
    if (!ulsNinch && uls != 0xFF) { d.underlineSet = true; d.underline = uls; }
    if (icv >= 0 && icv < 0x7FFF) d.fontColor = icv;
  }
  // Not kept, but its 8 bytes must be passed or the border and fill would be read from the wrong
  // place.
  if (flags & (1u << 27)) r.Skip(8);
  if (flags & (1u << 28)) {
    const UInt32 b1 = r.ReadUInt32();
    const UInt32 b2 = r.ReadUInt32();
    d.hasBorder = true;
    // Four line styles of 4 bits, then two colour indexes of 7 bits: b1 0x04080021 gives left
    // style 1, right style 2 and colour 8 for both.
    d.dgLeft = b1 & 0x0F;
    d.dgRight = (b1 >> 4) & 0x0F;
    d.dgTop = (b1 >> 8) & 0x0F;
    d.dgBottom = (b1 >> 12) & 0x0F;
    d.icvLeft = (b1 >> 16) & 0x7F;
    d.icvRight = (b1 >> 23) & 0x7F;
    d.icvTop = b2 & 0x7F;
    d.icvBottom = (b2 >> 7) & 0x7F;
  }
  if (flags & (1u << 29)) {
    const UInt16 p1 = r.ReadUInt16();
    const UInt16 p2 = r.ReadUInt16();
    d.hasFill = true;
    // With bit 16 of flags set the stored pattern is ignored and the fill is solid (1). Otherwise
    // the top six bits of p1 count, so 0x0C00 gives 3.
    d.fls = (flags & (1u << 16)) ? 1 : static_cast<UInt8>((p1 >> 10) & 0x3F);
    d.icvFore = p2 & 0x7F;
    d.icvBack = (p2 >> 7) & 0x7F;
  }
  if (flags & (1u << 30)) r.Skip(2);
  return d;
}

DxfData ReadDXFN12(BiffRecord& r, bool* present) {
  const UInt32 cbDxf = r.ReadUInt32();
  *present = cbDxf != 0;
  if (cbDxf == 0) {
    r.Skip(2);
    return {};
  }
  if (cbDxf > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  return ReadDXFN12NoCB(r, cbDxf);
}

DxfData ReadDXFN12NoCB(BiffRecord& r, UInt32 size) {
  if (size > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  const UInt32 at = r.Position();
  DxfData d = ReadDXFN(r);
  // The extension after the format (Excel 2007 colours) is not needed
  // where the palette colours of the format stand for it.
  if (r.Position() - at > size) throw RecordParseException(r.Id, r.Offset);
  // Ends at the given size whatever ReadDXFN used: with size 40 and 30 bytes read, the last 10 are
  // passed over.
  r.Seek(at + size);
  return d;
}

// Takes 8 bytes whichever value is kept. The low bit of the first byte is dropped, so 5 gives type
// 2 and the RGBA word becomes the value; for other types it is the index byte.
FullColor ReadXFPropColor(BiffRecord& r) {
  FullColor c;
  const UInt8 b = r.ReadByte();
  const UInt8 icv = r.ReadByte();
  c.type = static_cast<UInt16>(b >> 1);
  c.tint = r.ReadInt16();
  const UInt32 rgba = r.ReadUInt32();
  c.value = c.type == 2 ? rgba : icv;
  return c;
}

Theme::Theme(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  Skip(12);
  dwThemeVersion = ReadUInt32();
  if (Remaining() == 0) return;
  themePackage.assign(Data() + Position(), Data() + Length);
  Seek(Length);
  BiffRecord more;
  while (true) {
    const UInt16 type = PeekRecordType(stream);
    // Each continuation repeats a header, 4 or 12 bytes by type, that must be cut out to keep the
    // package bytes unbroken. Any other type gives 0 and ends the loop before that record is read.
    const UInt32 head = type == 0x0812 ? 4 : type == 0x087F ? 12 : 0;
    if (head == 0 || !ReadNextRecord(stream, more)) break;
    // A body no longer than its header adds nothing, and its insert range would be empty or run
    // backwards.
    if (more.Length > head) themePackage.insert(themePackage.end(), more.Data() + head, more.Data() + more.Length);
  }
}

TableStyle::TableStyle(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  grbitFrt = ReadUInt16();
  Skip(8);
  grbitTS = ReadUInt16();
  fIsPivot = grbitTS & 0x0002;
  fIsTable = grbitTS & 0x0004;
  ctse = ReadUInt32();
  cchName = ReadUInt16();
  // The count is in UTF-16 units, so a name of 10 needs 20 bytes. It is checked first because the
  // name is taken straight from the body's bytes.
  if (static_cast<UInt32>(cchName) * 2 > Remaining()) throw RecordParseException(Id, Offset);
  AppendUtf16(name, Data() + Position(), cchName);
  Skip(cchName * 2u);
}

DXF::DXF(const BiffRecord& body) : BiffRecord(body) {
  Skip(12);
  Skip(2);  // flags
  Skip(2);  // reserved
  cprops = ReadUInt16();
  DxfData& d = format;
  // A property needs at least its 4-byte head, so a count larger than the body holds just ends the
  // loop.
  for (UInt16 i = 0; i < cprops && Remaining() >= 4; ++i) {
    const UInt32 at = Position();
    const UInt16 type = ReadUInt16();
    const UInt16 cb = ReadUInt16();
    // cb includes the head: 12 leaves 8 bytes, exactly one colour. Below 4, the next property
    // would start inside this one's head.
    if (cb < 4 || cb - 4u > Remaining()) throw RecordParseException(Id, Offset);
    switch (type) {
      case 0x00:
        d.hasFill = true;
        d.fls = ReadByte();
        break;
      case 0x01:
        d.hasFill = true;
        if (cb >= 12) d.foreFull = ReadXFPropColor(*this);
        break;
      case 0x02:
        d.hasFill = true;
        if (cb >= 12) d.backFull = ReadXFPropColor(*this);
        break;
      case 0x05:
        d.hasFont = true;
        if (cb >= 12) d.fontFull = ReadXFPropColor(*this);
        break;
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09: {
        // Head, colour and line style take 4, 8 and 2 bytes; a shorter property leaves the edge as
        // it was.
        if (cb < 14) break;
        const FullColor c = ReadXFPropColor(*this);
        const UInt8 dg = static_cast<UInt8>(ReadUInt16() & 0x0F);
        d.hasBorder = true;
        if (type == 0x06) { d.topFull = c; d.dgTop = dg; }
        if (type == 0x07) { d.bottomFull = c; d.dgBottom = dg; }
        if (type == 0x08) { d.leftFull = c; d.dgLeft = dg; }
        if (type == 0x09) { d.rightFull = c; d.dgRight = dg; }
        break;
      }
      case 0x19:
        d.hasFont = true;
        d.boldSet = true;
        d.bold = ReadUInt16() >= 700;
        break;
      case 0x1A:
        d.hasFont = true;
        d.underlineSet = true;
        d.underline = static_cast<UInt8>(ReadUInt16());
        break;
      case 0x1C:
        d.hasFont = true;
        d.italicSet = true;
        d.italic = ReadByte() != 0;
        break;
      case 0x1D:
        d.hasFont = true;
        d.strikeSet = true;
        d.strike = ReadByte() != 0;
        break;
      default: break;
    }
    // Moves on by the stored size, so unknown types and values read only in part do not shift the
    // next property.
    Seek(at + cb);
  }
  // A solid fill given only by its colour: Excel stores no pattern then.
  if (d.hasFill && d.fls == 0 && (d.foreFull.IsSet() || d.backFull.IsSet())) d.fls = 1;
  Seek(Length);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
