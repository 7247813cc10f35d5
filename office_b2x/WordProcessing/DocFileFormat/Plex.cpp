/*
 * Fills the fixed-size descriptors stored in a PLC, each constructor taking its fields off the
 * shared cursor in stored order. Plex builds the elements one by one and then seeks to the next
 * element's start, so a constructor may stop before the element's end.
 */
#include "office_b2x/WordProcessing/DocFileFormat/Plex.h"

#include <algorithm>

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

SectionDescriptor::SectionDescriptor(ByteCursor& r, Int32) {
  fn = r.S16();
  fcSepx = r.S32();
  fnMpr = r.S16();
  fcMpr = r.S32();
}

BookmarkFirst::BookmarkFirst(ByteCursor& r, Int32) {
  ibkl = r.S16();
  bkc = r.S16();
}

BreakDescriptor::BreakDescriptor(ByteCursor& r, Int32) {
  ipgd = itxbxs = r.S16();
  dcpDepend = r.S16();
  const UInt16 flags = r.U16();
  icol = static_cast<UInt8>(flags & 0xFF);
  fTableBreak = flags & 0x0100;
  fColumnBreak = flags & 0x0200;
  fMarked = flags & 0x0400;
  fUnk = flags & 0x0800;
  fTextOverflow = flags & 0x1000;
}

FileShapeAddress::FileShapeAddress(ByteCursor& r, Int32) {
  spid = r.S32();
  xaLeft = r.S32();
  yaTop = r.S32();
  xaRight = r.S32();
  yaBottom = r.S32();
  const UInt16 flags = r.U16();
  fHdr = flags & 0x0001;
  // Four small fields share the word: flags 0x0054 gives bx 2, by 2 and wr 2.
  bx = (flags & 0x0006) >> 1;
  by = (flags & 0x0018) >> 3;
  wr = static_cast<Int16>((flags & 0x01E0) >> 5);
  wrk = static_cast<Int16>((flags & 0x1E00) >> 9);
  fRcaSimple = flags & 0x2000;
  fBelowText = flags & 0x4000;
  fAnchorLock = flags & 0x8000;
  cTxbx = r.S32();
}

AnnotationReferenceDescriptor::AnnotationReferenceDescriptor(ByteCursor& r, Int32) {
  // The count is clamped to the nine characters the field has room for, so -1 reads none and 200
  // reads nine. The seek then lands 18 bytes past the count, however many were read.
  const Int32 cch = std::clamp<Int32>(r.S16(), 0, 9);
  const Int64 start = r.Position();
  for (Int32 i = 0; i < cch; ++i) xstUsrInitl.push_back(static_cast<char16_t>(r.U16()));
  r.Seek(start + 18);
  ibst = r.U16();
  r.Skip(4);
  lTagBkmk = r.S32();
}

AnnotationReferenceDescriptorExtra::AnnotationReferenceDescriptorExtra(ByteCursor& r, Int32) {
  dttm = std::make_unique<DateAndTime>(r.Take(4));
  r.Skip(2);
  cDepth = r.S32();
  diatrdParent = r.S32();
  r.Skip(4);
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
