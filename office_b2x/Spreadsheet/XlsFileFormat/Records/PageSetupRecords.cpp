/*
 * Decodes a sheet's print settings, page breaks, header and footer texts and background picture.
 * Most constructors need only their own body, but Pls also takes following records from the
 * stream. Counts and lengths from the body are limited to the bytes left before they are used for
 * page breaks or image data.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/PageSetupRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

FrtHeader FrtHeader::Read(BiffRecord& r) {
  FrtHeader h;
  h.rt = r.ReadUInt16();
  h.grbitFrt = r.ReadUInt16();
  r.Skip(8);
  return h;
}

PageText::PageText(const BiffRecord& body) : BiffRecord(body) {
  // An empty body has no length word either, so the string reader must not be called on it.
  if (Length > 0) text = ReadXLUnicodeString(*this);
}

Margin::Margin(const BiffRecord& body) : BiffRecord(body) { num = ReadDouble(); }

HCenter::HCenter(const BiffRecord& body) : BiffRecord(body) { hcenter = ReadUInt16() == 1; }
VCenter::VCenter(const BiffRecord& body) : BiffRecord(body) { vcenter = ReadUInt16() == 1; }

Setup::Setup(const BiffRecord& body) : BiffRecord(body) {
  iPaperSize = ReadUInt16();
  iScale = ReadUInt16();
  iPageStart = ReadUInt16();
  iFitWidth = ReadUInt16();
  iFitHeight = ReadUInt16();
  grbit = ReadUInt16();
  iRes = ReadUInt16();
  iVRes = ReadUInt16();
  numHdr = ReadDouble();
  numFtr = ReadDouble();
  iCopies = ReadUInt16();
  fLeftToRight = grbit & 0x0001;
  fPortrait = grbit & 0x0002;
  fNoPls = grbit & 0x0004;
  fNoColor = grbit & 0x0008;
  fDraft = grbit & 0x0010;
  fNotes = grbit & 0x0020;
  fNoOrient = grbit & 0x0040;
  fUsePage = grbit & 0x0080;
  fEndNotes = grbit & 0x0200;
  // Bits 10 and 11 form one number from 0 to 3: grbit 0x0800 gives 2.
  iErrors = static_cast<UInt8>((grbit & 0x0C00) >> 10);
}

Pls::Pls(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  rgb.assign(Data(), Data() + Length);
  Seek(Length);
  BiffRecord more;
  // Further Pls records first, then the Continue records: one blob.
  for (const UInt16 type : {static_cast<UInt16>(0x004D), static_cast<UInt16>(0x003C)}) {
    // The type is peeked first, so a record of another type stays in the stream for the next
    // reader. Once the Continue pass has begun, a later Pls record is no longer joined.
    while (PeekRecordType(stream) == type && ReadNextRecord(stream, more))
      rgb.insert(rgb.end(), more.Data(), more.Data() + more.Length);
  }
}

PageBreaks::PageBreaks(const BiffRecord& body) : BiffRecord(body) {
  count = ReadUInt16();
  // An entry is 6 bytes: a count of 5 with 12 bytes left gives 2 breaks, while the count field
  // still says 5.
  const UInt32 n = std::min<UInt32>(count, Remaining() / 6);
  breaks.reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    PageBreakEntry b;
    b.at = ReadUInt16();
    b.first = ReadUInt16();
    b.last = ReadUInt16();
    breaks.push_back(b);
  }
}

HeaderFooter::HeaderFooter(const BiffRecord& body) : BiffRecord(body) {
  frtHeader = FrtHeader::Read(*this);
  for (auto& b : guidSView) b = ReadByte();
  const UInt16 f = ReadUInt16();
  fHFDiffOddEven = f & 0x01;
  fHFDiffFirst = f & 0x02;
  fHFScaleWithDoc = f & 0x04;
  fHFAlignMargins = f & 0x08;
  cchHeaderEven = ReadUInt16();
  cchFooterEven = ReadUInt16();
  cchHeaderFirst = ReadUInt16();
  cchFooterFirst = ReadUInt16();
  // The count only says whether a text is there; its length is its own.
  const UInt16 cch[4] = {cchHeaderEven, cchFooterEven, cchHeaderFirst, cchFooterFirst};
  std::string* texts[4] = {&strHeaderEven, &strFooterEven, &strHeaderFirst, &strFooterFirst};
  // The texts follow each other in the order of these arrays. A zero count means nothing is
  // stored, so reading anyway would take the next text for this one.
  for (int i = 0; i < 4; ++i)
    if (cch[i] != 0) *texts[i] = ReadXLUnicodeString(*this);
  Seek(Length);
}

bool HeaderFooter::ForSheet() const {
  return std::all_of(guidSView.begin(), guidSView.end(), [](UInt8 b) { return b == 0; });
}

BkHim::BkHim(const BiffRecord& body) : BiffRecord(body) {
  cf = ReadInt16();
  Skip(2);
  lcb = ReadInt32();
  // Must come before the cast below, which would turn a negative length into a huge one.
  if (lcb < 0) throw RecordParseException(Id, Offset);
  // lcb keeps the full length: with 10000 stored and 8000 bytes left, the blob holds 8000.
  imageBlob = ReadBytes(std::min<UInt32>(static_cast<UInt32>(lcb), Remaining()));
}

PrintSize::PrintSize(const BiffRecord& body) : BiffRecord(body) { printSize = ReadUInt16(); }

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
