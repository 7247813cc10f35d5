#include "office_b2x/WordProcessing/DocFileFormat/DocumentProperties.h"

#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

DocumentProperties::DocumentProperties(const FileInformationBlock& fib, const Bytes& tableStream) {
  if (fib.lcbDop == 0) return;
  Bytes dop(fib.lcbDop > 0x10000 ? 0x10000 : fib.lcbDop, 0);
  const Bytes stored = SliceClamped(tableStream, fib.fcDop, static_cast<Int64>(dop.size()));
  std::copy(stored.begin(), stored.end(), dop.begin());
  const Int64 n = static_cast<Int64>(dop.size());
  // Each field only when all its bytes are there; the first that is not ends
  // the decoding.
  auto fits = [n](Int64 at, Int64 width) { return at + width <= n; };
  try {
    if (!fits(0, 2)) return;
    const UInt16 w0 = ReadU16(dop, 0);
    fFacingPages = w0 & 0x1;
    fWidowControl = w0 & 0x2;
    fPMHMainDoc = w0 & 0x4;
    grfSuppression = (w0 >> 3) & 0x3;
    fpc = (w0 >> 5) & 0x3;
    grpfIhdt = dop[1];
    if (!fits(2, 2)) return;
    const UInt16 w1 = ReadU16(dop, 2);
    rncFtn = w1 & 0x3;
    nFtn = static_cast<UInt16>(w1 >> 2);
    if (!fits(4, 2)) return;
    const UInt16 w2 = ReadU16(dop, 4);
    fOutlineDirtySave = w2 & 0x1;
    fOnlyMacPics = w2 & 0x100;
    fOnlyWinPics = w2 & 0x200;
    fLabelDoc = w2 & 0x400;
    fHyphCapitals = w2 & 0x800;
    fAutoHyphen = w2 & 0x1000;
    fFormNoFields = w2 & 0x2000;
    fLinkStyles = w2 & 0x4000;
    fRevMarking = w2 & 0x8000;
    if (!fits(6, 2)) return;
    const UInt16 w3 = ReadU16(dop, 6);
    fBackup = w3 & 0x1;
    fExactCWords = w3 & 0x2;
    fPagHidden = w3 & 0x4;
    fPagResults = w3 & 0x8;
    fLockAtn = w3 & 0x10;
    fMirrorMargins = w3 & 0x20;
    fDfltTrueType = w3 & 0x80;
    fPagSuppressTopSpacing = w3 & 0x100;
    fProtEnabled = w3 & 0x200;
    fDispFormFldSel = w3 & 0x400;
    fRMView = w3 & 0x800;
    fLockRev = w3 & 0x4000;
    fEmbedFonts = w3 & 0x8000;
    if (!fits(8, 2)) return;
    copts60 = ReadU16(dop, 8);
    if (!fits(10, 2)) return;
    dxaTab = ReadU16(dop, 10);
    if (!fits(14, 2)) return;
    dxaHotZ = ReadU16(dop, 14);
    if (!fits(16, 2)) return;
    cConsecHypLim = ReadU16(dop, 16);
    if (!fits(20, 4)) return;
    dttmCreated = std::make_unique<DateAndTime>(SliceChecked(dop, 20, 4));
    if (!fits(24, 4)) return;
    dttmRevised = std::make_unique<DateAndTime>(SliceChecked(dop, 24, 4));
    if (!fits(28, 4)) return;
    dttmLastPrint = std::make_unique<DateAndTime>(SliceChecked(dop, 28, 4));
    if (!fits(32, 2)) return;
    nRevision = ReadS16(dop, 32);
    if (!fits(34, 4)) return;
    tmEdited = ReadS32(dop, 34);
    if (!fits(38, 4)) return;
    cWords = ReadS32(dop, 38);
    if (!fits(42, 4)) return;
    cCh = ReadS32(dop, 42);
    if (!fits(46, 2)) return;
    cPg = ReadS16(dop, 46);
    if (!fits(48, 4)) return;
    cParas = ReadS32(dop, 48);
  } catch (const Common::Exception&) {
    // A malformed DOP keeps what was decoded before it.
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
