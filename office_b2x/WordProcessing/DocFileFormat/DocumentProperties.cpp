#include "office_b2x/WordProcessing/DocFileFormat/DocumentProperties.h"

#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

DocumentProperties::DocumentProperties(const FileInformationBlock& fib, const Bytes& tableStream) {
  setCompatibilityDefaults(fib.nFib);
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
    // The compatibility bits: the low half from bytes 8-9, all of them from
    // the Copts80 word and again from the Copts word of later versions.
    copts = (copts & 0xFFFF0000u) | copts60;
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
    if (!fits(82, 2)) return;
    const UInt16 zoom = ReadU16(dop, 82);
    pctWwdSaved = (zoom >> 3) & 0x1FF;
    zkSaved = (zoom >> 12) & 0x3;
    if (n <= 84) return;
    if (!fits(84, 4)) return;
    copts = ReadU32(dop, 84);
    if (n <= 88) return;
    if (!fits(90, 310)) return;
    const UInt16 typography = ReadU16(dop, 90);
    doptypography = DocumentTypographyInfo{(typography & 0x1) != 0, static_cast<UInt16>((typography >> 1) & 0x3)};
    if (!fits(400, 10)) return;
    const UInt16 grid = ReadU16(dop, 408);
    dogrid = DrawingObjectGrid{static_cast<Int16>(grid & 0x7F), static_cast<Int16>((grid >> 8) & 0x7F),
                               (grid & 0x8000) != 0};
    if (!fits(410, 2)) return;
    fGramAllClean = (ReadU16(dop, 410) & 0x40) != 0;
    if (n <= 500) return;
    if (!fits(508, 4)) return;
    copts = ReadU32(dop, 508);
    if (!fits(512, 4)) return;
    const UInt32 stored2 = ReadU32(dop, 512);
    // The list bits count only from versions that write them.
    const UInt32 listBits = (1u << 18) | (1u << 19);
    copts2 = fib.nFib >= 0x0112 ? stored2 : (stored2 & ~listBits) | (copts2 & listBits);
    if (!fits(548, 2)) return;
    fDoNotEmbedSystemFont = (ReadU16(dop, 548) & 0x1) != 0;
    if (!fits(554, 2)) return;
    grfFmtFilter = ReadU16(dop, 554);
  } catch (const Common::Exception&) {
    // A malformed DOP keeps what was decoded before it.
  }
}

void DocumentProperties::setCompatibilityDefaults(UInt32 nFib) {
  auto bits = [](std::initializer_list<int> list) {
    UInt32 v = 0;
    for (int b : list) v |= 1u << b;
    return v;
  };
  // fUseNormalStyleForList and fDontUseIndentAsNumberingTabStop.
  copts2 = bits({18, 19});
  if (nFib <= 0x00C1) {
    copts2 |= bits({0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17});
    copts |= 1u;
  } else if (nFib == 0x00D9) {
    copts2 |= bits({14, 15, 16, 17, 10, 11, 12});
    copts |= 1u;
  } else if (nFib == 0x0101) {
    copts2 |= bits({16, 17, 10});
    copts |= 1u;
  } else if (nFib == 0x010C) {
    copts2 |= bits({10});
    copts |= 1u;
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
