/*
 * Decodes workbook-level records, each constructor reading its body once, in stored order, through
 * the cursor of its base class. Packed words are split with shifts and masks, so the order of the
 * reads is part of the format and a dropped read would shift the fields after it. The records do
 * not look each other up: references such as a cell format's font and parent stay plain index
 * numbers.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/GlobalRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

BoundSheet8::BoundSheet8(const BiffRecord& body) : BiffRecord(body) {
  lbPlyPos = ReadUInt32();
  // Only the low two bits are the state, so 0x41 reads as 1.
  hsState = ReadByte() & 0x03;
  dt = ReadByte();
  stName = ReadShortXLUnicodeString(*this);
}

Window1::Window1(const BiffRecord& body) : BiffRecord(body) {
  DataContainer::Window1Data& w = window;
  w.present = true;
  w.xWn = ReadInt16();
  w.yWn = ReadInt16();
  w.dxWn = ReadInt16();
  w.dyWn = ReadInt16();
  const UInt16 f = ReadUInt16();
  w.hidden = f & 0x01;
  w.iconic = f & 0x02;
  w.hScroll = f & 0x08;
  w.vScroll = f & 0x10;
  w.tabs = f & 0x20;
  w.noAfDateGroup = f & 0x40;
  w.itabCur = ReadUInt16();
  w.itabFirst = ReadUInt16();
  w.ctabSel = ReadUInt16();
  w.wTabRatio = ReadUInt16();
}

Font::Font(const BiffRecord& body) : BiffRecord(body) {
  StyleData::FontData& f = font;
  f.dyHeight = ReadUInt16();
  const UInt16 grbit = ReadUInt16();
  f.italic = grbit & 0x02;
  f.strike = grbit & 0x08;
  f.outline = grbit & 0x10;
  f.shadow = grbit & 0x20;
  f.condense = grbit & 0x40;
  f.extend = grbit & 0x80;
  f.icv = ReadUInt16();
  f.bls = ReadUInt16();
  f.sss = ReadUInt16();
  f.uls = ReadByte();
  f.family = ReadByte();
  f.charSet = ReadByte();
  // An unused byte, read only to bring the cursor to the name.
  ReadByte();
  f.name = ReadShortXLUnicodeString(*this);
}

Format::Format(const BiffRecord& body) : BiffRecord(body) {
  ifmt = ReadUInt16();
  stFormat = ReadXLUnicodeString(*this);
}

XF::XF(const BiffRecord& body) : BiffRecord(body) {
  xf.ifnt = ReadUInt16();
  xf.ifmt = ReadUInt16();
  const UInt16 f1 = ReadUInt16();
  xf.locked = f1 & 0x0001;
  xf.hidden = f1 & 0x0002;
  xf.isStyle = f1 & 0x0004;
  // The upper 12 bits are the parent index: f1 0xFFF4 is a style format with parent 0xFFF.
  xf.ixfParent = f1 >> 4;
  const UInt8 al = ReadByte();
  xf.alc = al & 0x07;
  xf.wrap = al & 0x08;
  xf.alcV = (al >> 4) & 0x07;
  xf.trot = ReadByte();
  const UInt8 ind = ReadByte();
  xf.indent = ind & 0x0F;
  xf.shrink = ind & 0x10;
  xf.readOrder = (ind >> 6) & 0x03;
  xf.usedAttributes = ReadByte() >> 2;
  const UInt32 b1 = ReadUInt32();
  xf.dgLeft = b1 & 0x0F;
  xf.dgRight = (b1 >> 4) & 0x0F;
  xf.dgTop = (b1 >> 8) & 0x0F;
  xf.dgBottom = (b1 >> 12) & 0x0F;
  xf.icvLeft = (b1 >> 16) & 0x7F;
  xf.icvRight = (b1 >> 23) & 0x7F;
  // The diagonal is split over both words: its two direction bits end b1, its colour and line
  // style are in b2.
  xf.grbitDiag = (b1 >> 30) & 0x03;
  const UInt32 b2 = ReadUInt32();
  xf.icvTop = b2 & 0x7F;
  xf.icvBottom = (b2 >> 7) & 0x7F;
  xf.icvDiag = (b2 >> 14) & 0x7F;
  xf.dgDiag = (b2 >> 21) & 0x0F;
  // The pattern is the top six bits, so 0x04000000 gives 1; bit 25 below it is not kept.
  xf.fls = (b2 >> 26) & 0x3F;
  const UInt16 c = ReadUInt16();
  xf.icvFore = c & 0x7F;
  xf.icvBack = (c >> 7) & 0x7F;
}

Style::Style(const BiffRecord& body) : BiffRecord(body) {
  StyleData::StyleRecord& st = style;
  const UInt16 v = ReadUInt16();
  st.ixfe = v & 0x0FFF;
  st.builtIn = v & 0x8000;
  // A built-in style has two bytes in place of a name. Another style's name is read only if its
  // length word and flags byte, 3 bytes, can be there; otherwise it stays unset.
  if (st.builtIn) {
    st.istyBuiltIn = ReadByte();
    st.iLevel = ReadByte();
  } else if (Remaining() >= 3) {
    st.name = ReadXLUnicodeString(*this);
  }
}

Palette::Palette(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 ccv = ReadUInt16();
  // With a count of 56 but 40 bytes left, 10 colours are read.
  const UInt32 n = std::min<UInt32>(ccv, Remaining() / 4);
  for (UInt32 i = 0; i < n; ++i) {
    const UInt32 rgb = ReadUInt32();
    // Red is stored in the low byte and moves to the top: 0x000000FF becomes 0xFF0000. The fourth
    // byte drops out.
    rgColor.push_back(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
