#pragma once
#include <memory>
#include <optional>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class FileInformationBlock;

// The document properties (DOP): the page, note and statistics fields of its
// first part. A short DOP keeps the defaults of what it does not hold.
class DocumentProperties : public CommonTranslatorLib::IVisitable {
public:
  DocumentProperties(const FileInformationBlock& fib, const Bytes& tableStream);

  bool fFacingPages = false, fWidowControl = false, fPMHMainDoc = false;
  UInt16 grfSuppression = 0, fpc = 0;
  UInt8 grpfIhdt = 0;
  UInt16 rncFtn = 0, nFtn = 0;
  bool fOutlineDirtySave = false, fOnlyMacPics = false, fOnlyWinPics = false, fLabelDoc = false,
       fHyphCapitals = false, fAutoHyphen = false, fFormNoFields = false, fLinkStyles = false, fRevMarking = false;
  bool fBackup = false, fExactCWords = false, fPagHidden = false, fPagResults = false, fLockAtn = false,
       fMirrorMargins = false, fDfltTrueType = false, fPagSuppressTopSpacing = false, fProtEnabled = false,
       fDispFormFldSel = false, fRMView = false, fLockRev = false, fEmbedFonts = false;
  UInt16 copts60 = 0;
  UInt16 dxaTab = 0;
  UInt16 dxaHotZ = 0;
  UInt16 cConsecHypLim = 0;
  std::unique_ptr<DateAndTime> dttmCreated, dttmRevised, dttmLastPrint;
  Int16 nRevision = 0;
  Int32 tmEdited = 0, cWords = 0, cCh = 0;
  Int16 cPg = 0;
  Int32 cParas = 0;

  // The zoom of the document window.
  UInt16 pctWwdSaved = 0, zkSaved = 0;
  struct DocumentTypographyInfo {
    bool fKerningPunct = false;
    UInt16 iJustification = 0;
  };
  std::optional<DocumentTypographyInfo> doptypography;
  struct DrawingObjectGrid {
    Int16 dyGridDisplay = 0, dxGridDisplay = 0;
    bool fFollowMargins = false;
  };
  std::optional<DrawingObjectGrid> dogrid;
  bool fGramAllClean = false;
  bool fDoNotEmbedSystemFont = false;
  UInt16 grfFmtFilter = 0;
  // The compatibility options as the two words of the DOP (Copts and its
  // second word), bit n for option n; defaults follow the file version.
  UInt32 copts = 0, copts2 = 0;

private:
  void setCompatibilityDefaults(UInt32 nFib);
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
