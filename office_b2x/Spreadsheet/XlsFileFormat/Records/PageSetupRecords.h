#pragma once
#include <array>
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class BiffStream;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// The 12-byte header of an Excel 2007 record: its type and flags, then 8
// reserved bytes.
struct FrtHeader {
  UInt16 rt = 0;
  UInt16 grbitFrt = 0;
  static FrtHeader Read(BiffRecord& r);
};

// The header or footer text; an empty body is an empty text.
class PageText : public BiffRecord {
public:
  explicit PageText(const BiffRecord& body);
  std::string text;
};
class Header : public PageText {
public:
  explicit Header(const BiffRecord& body) : PageText(body) {}
};
class Footer : public PageText {
public:
  explicit Footer(const BiffRecord& body) : PageText(body) {}
};

// One margin in inches.
class Margin : public BiffRecord {
public:
  explicit Margin(const BiffRecord& body);
  double num = 0;
};
class LeftMargin : public Margin {
public:
  explicit LeftMargin(const BiffRecord& body) : Margin(body) {}
};
class RightMargin : public Margin {
public:
  explicit RightMargin(const BiffRecord& body) : Margin(body) {}
};
class TopMargin : public Margin {
public:
  explicit TopMargin(const BiffRecord& body) : Margin(body) {}
};
class BottomMargin : public Margin {
public:
  explicit BottomMargin(const BiffRecord& body) : Margin(body) {}
};

// Centring on the page: only the word 1 counts as set.
class HCenter : public BiffRecord {
public:
  explicit HCenter(const BiffRecord& body);
  bool hcenter = false;
};
class VCenter : public BiffRecord {
public:
  explicit VCenter(const BiffRecord& body);
  bool vcenter = false;
};

class Setup : public BiffRecord {
public:
  explicit Setup(const BiffRecord& body);
  UInt16 iPaperSize = 0, iScale = 0, iPageStart = 0, iFitWidth = 0, iFitHeight = 0, grbit = 0;
  UInt16 iRes = 0, iVRes = 0, iCopies = 0;
  double numHdr = 0, numFtr = 0;
  bool fLeftToRight = false, fPortrait = false, fNoPls = false, fNoColor = false, fDraft = false,
       fNotes = false, fNoOrient = false, fUsePage = false, fEndNotes = false;
  UInt8 iErrors = 0;
};

// The printer's own settings: this body and those of the Pls and Continue
// records right after it, which it takes over.
class Pls : public BiffRecord {
public:
  Pls(const BiffRecord& body, BiffStream& stream);
  std::vector<UInt8> rgb;
};

struct PageBreakEntry {
  UInt16 at = 0, first = 0, last = 0;
};

// Manual page breaks. The count is capped by the body: a larger one would
// read the next records as breaks.
class PageBreaks : public BiffRecord {
public:
  explicit PageBreaks(const BiffRecord& body);
  UInt16 count = 0;
  std::vector<PageBreakEntry> breaks;
};
class HorizontalPageBreaks : public PageBreaks {
public:
  explicit HorizontalPageBreaks(const BiffRecord& body) : PageBreaks(body) {}
};
class VerticalPageBreaks : public PageBreaks {
public:
  explicit VerticalPageBreaks(const BiffRecord& body) : PageBreaks(body) {}
};

// Headers and footers of even and first pages; guidSView names the custom
// view they belong to, all zero for the sheet itself.
class HeaderFooter : public BiffRecord {
public:
  explicit HeaderFooter(const BiffRecord& body);
  FrtHeader frtHeader;
  std::array<UInt8, 16> guidSView{};
  bool fHFDiffOddEven = false, fHFDiffFirst = false, fHFScaleWithDoc = false, fHFAlignMargins = false;
  UInt16 cchHeaderEven = 0, cchFooterEven = 0, cchHeaderFirst = 0, cchFooterFirst = 0;
  std::string strHeaderEven, strFooterEven, strHeaderFirst, strFooterFirst;
  bool ForSheet() const;
};

// The sheet's background picture: 0x0009 a bitmap, 0x000E its native
// format. Image bytes past the body stay in the Continue records after it.
class BkHim : public BiffRecord {
public:
  explicit BkHim(const BiffRecord& body);
  Int16 cf = 0;
  Int32 lcb = 0;
  std::vector<UInt8> imageBlob;
};

class PrintSize : public BiffRecord {
public:
  explicit PrintSize(const BiffRecord& body);
  UInt32 printSize = 0;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
