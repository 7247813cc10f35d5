/*
 * Reads one sheet substream record by record and fills the sheet's data, while cell counts and
 * differential formats go to the book shared by its sheets. Extract dispatches on the record id,
 * and the Read methods handle the records that need more than a field copy. Many records take
 * their meaning from what came before: a string result, a tooltip, a rule, a chart or a text is
 * attached to the latest matching item, so record order must be kept. Table features and lists are
 * only gathered in the loop and are joined by ReadTables afterwards. Last, each row's cells are
 * sorted by column and duplicates are merged.
 */
#include <algorithm>
#include <optional>

#include "Common/Warn.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecordSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ObjectsSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CellRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/DrawingRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"

#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/ContinuedReader.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

using namespace DataContainer;

namespace {
// Takes 8 bytes, rows before columns, each as a 16-bit value. The reads advance the record, so
// their order is the layout.
Range ReadRef8(BiffRecord& r) {
  Range g;
  g.rwFirst = r.ReadUInt16();
  g.rwLast = r.ReadUInt16();
  g.colFirst = r.ReadUInt16();
  g.colLast = r.ReadUInt16();
  return g;
}

// Same order as ReadRef8, but the columns are single bytes, so it takes 6 bytes. Using one reader
// in place of the other would shift each field that follows.
Range ReadRefU(BiffRecord& r) {
  Range g;
  g.rwFirst = r.ReadUInt16();
  g.rwLast = r.ReadUInt16();
  g.colFirst = r.ReadByte();
  g.colLast = r.ReadByte();
  return g;
}

// A length-prefixed UTF-16 text of a hyperlink (the count includes the
// terminating zero).
std::string ReadHyperlinkString(BiffRecord& r) {
  // This is a count of UTF-16 units, not of bytes.
  const UInt32 n = r.ReadUInt32();
  // The product is taken in 64 bits: a count of 0x80000001 doubled in 32 bits would wrap to 2 and
  // pass the check. Once the check holds, n * 2 fits the record and the raw access below stays
  // inside it.
  if (static_cast<UInt64>(n) * 2 > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  // The start is noted before the skip, so the record already stands after the text, terminator
  // included, while the units are still being trimmed and converted.
  const UInt32 at = r.Position();
  r.Skip(n * 2);
  UInt32 units = n;
  while (units > 0 && r.Data()[at + 2 * (units - 1)] == 0 && r.Data()[at + 2 * (units - 1) + 1] == 0) --units;
  std::string out;
  AppendUtf16(out, r.Data() + at, units);
  return out;
}

// The class ids are held in the byte order of the record, since ReadHLink compares them byte for
// byte with the 16 bytes it reads. The match decides which layout the following bytes have.
const UInt8 kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                               0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const UInt8 kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

}  // namespace

// Both pointers are kept and later used without a null check, so the sheet and the book must exist
// for as long as the extractor works.
WorksheetExtractor::WorksheetExtractor(BiffStream* stream, WorkSheetData* sheet, WorkBookData* book)
    : Extractor(stream), m_sheet(sheet), m_book(book) {}

// Appends in record order, with no check for a cell already at that column. ReadFormula relies on
// the new cell being the last of its row, and Extract sorts and merges duplicates only after all
// records are read. The book's count therefore rises once per cell read.
void WorksheetExtractor::AddCell(UInt16 rw, CellData cell) {
  m_book->IncrementCellCount();
  m_sheet->Row(rw).cells.push_back(std::move(cell));
}

// Reads the cell position and style, the 8-byte cached result, the flags and then the tokens. A
// string result is not in this record: the cell is added without it, and m_pendingRow and
// m_pendingCol tell Extract which cell the following string record belongs to.
void WorksheetExtractor::ReadFormula(BiffRecord& r) {
  const UInt16 rw = r.ReadUInt16();
  CellData c;
  c.col = r.ReadUInt16();
  c.ixfe = r.ReadUInt16();
  const std::vector<UInt8> val = r.ReadBytes(8);
  const UInt16 flags = r.ReadUInt16();
  r.Skip(4);
  const UInt16 cce = r.ReadUInt16();
  c.kind = CellKind::Formula;
  c.formula = std::make_shared<FormulaData>();
  FormulaData& f = *c.formula;
  f.alwaysCalc = flags & 0x0001;
  f.shared = flags & 0x0008;
  // Two 0xFF bytes at the end mark a result that is no number, and the first byte then tells its
  // kind. Any other ending means that the 8 bytes are a double.
  if (val[6] == 0xFF && val[7] == 0xFF) {
    switch (val[0]) {
      case 0: f.resultType = 4; break;
      case 1: f.resultType = 2; c.boolErr = val[2]; break;
      case 2: f.resultType = 3; c.boolErr = val[2]; break;
      // The result type is that of tag 0, but no string record is awaited, because the test
      // further down also asks for val[0] == 0. The cell's text stays empty.
      case 3: f.resultType = 4; break;
      default: break;
    }
  } else {
    f.resultType = 1;
    // The bytes are taken as they lie, which relies on a little-endian host. memcpy avoids reading
    // the byte buffer through a double pointer.
    std::memcpy(&c.number, val.data(), 8);
  }
  // A formula that cannot be parsed must not cost the cell. The failure is caught here, so
  // position, style and cached result are still added, and parsed = false tells later code not to
  // use the tokens.
  try {
    f.tokens = Ptg::ParseFormulaTokens(r, cce);
  } catch (const b2x_exception&) {
    f.parsed = false;
  }
  // The byte val[0] must be tested together with the type: for a numeric result it is merely part
  // of the double and may well be 0.
  const bool stringResult = f.resultType == 4 && val[0] == 0;
  AddCell(rw, std::move(c));
  if (stringResult) {
    m_pendingRow = rw;
    // AddCell has moved c away and pushed it at the end of the row, so back() is the cell just
    // read. The column is kept as Int32 because -1 stands for no formula waiting.
    m_pendingCol = static_cast<Int32>(m_sheet->Row(rw).cells.back().col);
  }
}

// The flags say which optional parts are present, and the parts follow one another without any
// marker. Each present part must therefore be consumed in this order, even when its value is not
// kept. The link is stored only at the end, so a body that fails to parse adds no half-filled
// link.
void WorksheetExtractor::ReadHLink(BiffRecord& r) {
  HyperlinkData h;
  h.ref = ReadRef8(r);
  r.Skip(16);  // the class id
  r.ReadUInt32();  // stream version
  const UInt32 flags = r.ReadUInt32();
  if (flags & 0x10) h.display = ReadHyperlinkString(r);
  // The result is dropped, but the call is needed to move past the text to the target.
  if (flags & 0x80) ReadHyperlinkString(r);  // target frame
  if (flags & 0x01) {
    // With this flag the target is a plain string; without it, a class id comes first and chooses
    // between the layouts below.
    if (flags & 0x100) {
      h.url = ReadHyperlinkString(r);
    } else {
      const std::vector<UInt8> clsid = r.ReadBytes(16);
      if (std::equal(clsid.begin(), clsid.end(), kUrlMoniker)) {
        const UInt32 length = r.ReadUInt32();
        // The length comes from the file and the loop below reads r.Data() directly, so it must be
        // checked against the record first.
        if (length > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
        const UInt32 at = r.Position();
        // The length counts bytes, so 20 bytes give up to 10 units. The text ends at the first
        // zero unit, and what follows it inside the length is not part of the address.
        UInt32 units = length / 2;
        for (UInt32 i = 0; i < units; ++i) {
          if (r.Data()[at + 2 * i] == 0 && r.Data()[at + 2 * i + 1] == 0) { units = i; break; }
        }
        AppendUtf16(h.url, r.Data() + at, units);
        // Skips by the full length rather than by the units used, so that the location text is
        // found in its place even when the address ended early.
        r.Skip(length);
      } else if (std::equal(clsid.begin(), clsid.end(), kFileMoniker)) {
        // The number of parent steps in front of the path. With 2 steps and the path docs\a.xls,
        // the address becomes ../../docs/a.xls.
        const UInt16 cAnti = r.ReadUInt16();
        const UInt32 ansiLength = r.ReadUInt32();
        // An empty path is no failure.
        std::vector<UInt8> ansi = ansiLength ? r.ReadBytes(ansiLength) : std::vector<UInt8>();
        while (!ansi.empty() && ansi.back() == 0) ansi.pop_back();
        std::string path;
        for (UInt16 i = 0; i < cAnti; ++i) path += "../";
        std::string ansiText;
        AppendCp1252(ansiText, ansi.data(), ansi.size());
        r.Skip(2 + 2 + 20);
        const UInt32 cbUnicode = r.ReadUInt32();
        // When a Unicode form follows, it replaces the single-byte text, which can hold only the
        // characters of its code page. A zero size means that there is none and the first text
        // stands.
        if (cbUnicode > 0) {
          const UInt32 bytes = r.ReadUInt32();
          r.ReadUInt16();
          if (bytes > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
          std::string wide;
          AppendUtf16(wide, r.Data() + r.Position(), bytes / 2);
          r.Skip(bytes);
          ansiText = wide;
        }
        std::replace(ansiText.begin(), ansiText.end(), '\\', '/');
        h.url = path + ansiText;
      } else {
        // An unknown moniker: the rest of the body is passed over.
        r.Seek(r.Length);
        // The link is still kept with its range and display text, but without an address. Its
        // location cannot be read, since the length of the unknown part, and so the start of the
        // next one, is not known.
        m_sheet->hyperlinks.push_back(std::move(h));
        return;
      }
    }
  }
  if (flags & 0x08) h.location = ReadHyperlinkString(r);
  m_sheet->hyperlinks.push_back(std::move(h));
}

namespace {
// Serves both the sheet's own setup and that of a custom view. The fields are copied even when the
// record marks its printer fields as not valid, so a reader of the page data must look at hasSetup
// first.
void CopySetup(PageSetupData& page, const Records::Setup& r) {
  page.hasSetup = !r.fNoPls;  // fNoPls: the printer fields are not valid
  page.paperSize = r.iPaperSize;
  page.scale = r.iScale;
  // The first page is kept as a signed number, so the bit pattern 0xFFFF becomes -1.
  page.firstPage = static_cast<Int16>(r.iPageStart);
  page.fitWidth = r.iFitWidth;
  page.fitHeight = r.iFitHeight;
  page.leftToRight = r.fLeftToRight;
  page.portrait = r.fPortrait;
  page.noOrient = r.fNoOrient;
  page.usePage = r.fUsePage;
  page.noColor = r.fNoColor;
  page.draft = r.fDraft;
  page.header = r.numHdr;
  page.footer = r.numFtr;
  page.copies = r.iCopies;
}

// Sets the flag along with the texts, so later code can tell an extension record with empty texts
// from no record at all.
void CopyHeaderFooter(PageSetupData& page, const Records::HeaderFooter& hf) {
  page.hasHeaderFooterExt = true;
  page.diffOddEven = hf.fHFDiffOddEven;
  page.diffFirst = hf.fHFDiffFirst;
  page.scaleWithDoc = hf.fHFScaleWithDoc;
  page.alignMargins = hf.fHFAlignMargins;
  page.evenHeader = hf.strHeaderEven;
  page.evenFooter = hf.strFooterEven;
  page.firstHeader = hf.strHeaderFirst;
  page.firstFooter = hf.strFooterFirst;
}

// Appends rather than replaces, so breaks from several records for the same list add up in file
// order.
void CopyBreaks(std::vector<PageBreak>& list, const Records::PageBreaks& r) {
  for (const auto& e : r.breaks) list.push_back(PageBreak{e.at, e.first, e.last});
}

SelectionData CopySelection(const Records::Selection& r) {
  SelectionData sel;
  sel.pnn = static_cast<UInt8>(r.pnn);
  sel.rwAct = r.rwAct;
  sel.colAct = r.colAct;
  for (const auto& g : r.rgref) sel.refs.push_back(Range{g.rwFirst, g.rwLast, g.colFirst, g.colLast});
  return sel;
}

// A custom view keeps its own settings; none of them reaches the sheet's.
CustomSheetViewData CopyCustomView(const CustomViewSequence& v) {
  // A part the view did not contain is a null pointer here, and its field keeps the default of a
  // fresh page setup. Nothing is filled in from the sheet's values.
  CustomSheetViewData out;
  if (v.UserSViewBegin) out.guid = v.UserSViewBegin->guid;
  for (const auto& sel : v.Selections) out.selections.push_back(CopySelection(*sel));
  PageSetupData& p = out.pageSetup;
  if (v.HorizontalPageBreaks) CopyBreaks(p.rowBreaks, *v.HorizontalPageBreaks);
  if (v.VerticalPageBreaks) CopyBreaks(p.colBreaks, *v.VerticalPageBreaks);
  if (v.Header) p.headerText = v.Header->text;
  if (v.Footer) p.footerText = v.Footer->text;
  if (v.HCenter) p.hCenter = v.HCenter->hcenter;
  if (v.VCenter) p.vCenter = v.VCenter->vcenter;
  if (v.LeftMargin) p.left = v.LeftMargin->num;
  if (v.RightMargin) p.right = v.RightMargin->num;
  if (v.TopMargin) p.top = v.TopMargin->num;
  if (v.BottomMargin) p.bottom = v.BottomMargin->num;
  if (v.Setup) CopySetup(p, *v.Setup);
  if (v.HeaderFooter) CopyHeaderFooter(p, *v.HeaderFooter);
  // Just the presence of a filter is kept, not its conditions.
  out.hasAutoFilter = v.AutoFilter != nullptr;
  return out;
}
}  // namespace

// Opens a new block at the end of the list. The rule records that follow carry no range of their
// own here: ReadCF and ReadCF12 put them into the last block. The isCF12 mark keeps blocks of the
// newer kind out of the search in ReadCFEx.
void WorksheetExtractor::ReadCondFmt(const Records::CondFmt& r, bool isCF12) {
  ConditionalFormatData cf;
  cf.sqref = r.sqref;
  cf.nID = r.nID;
  cf.isCF12 = isCF12;
  m_sheet->conditionalFormats.push_back(std::move(cf));
}

// Returns the index of the new entry: with 3 formats in the book, the fourth gets index 3. Rules
// and tables store such indexes, so entries may only be appended; removing or reordering them
// would make earlier indexes point at other formats.
Int32 WorksheetExtractor::AddDxf(StyleData::DxfData dxf) {
  auto& dxfs = m_book->styleData.dxfs;
  dxfs.push_back(std::move(dxf));
  return static_cast<Int32>(dxfs.size() - 1);
}

void WorksheetExtractor::ReadCF(const Records::CF& r) {
  // A rule with no block before it has no range and is dropped. The test stands before AddDxf, so
  // that such a rule leaves no format in the book.
  if (m_sheet->conditionalFormats.empty()) return;
  ConditionalRule rule;
  rule.ct = r.ct;
  rule.cp = r.cp;
  rule.dxf = AddDxf(r.dxf);
  rule.formula1 = r.rgce1;
  rule.formula2 = r.rgce2;
  rule.parsed1 = r.parsed1;
  rule.parsed2 = r.parsed2;
  // The position in this list matters: ReadCFEx finds the rule it extends by its index in the
  // block.
  m_sheet->conditionalFormats.back().rules.push_back(std::move(rule));
}

void WorksheetExtractor::ReadCF12(const Records::CF12& r) {
  if (m_sheet->conditionalFormats.empty()) return;
  ConditionalRule rule;
  rule.ct = r.ct;
  rule.cp = r.cp;
  // Without a format in the record, the rule's index keeps its default.
  if (r.hasDxf) rule.dxf = AddDxf(r.dxf);
  rule.formula1 = r.rgce1;
  rule.formula2 = r.rgce2;
  rule.parsed1 = r.parsed1;
  rule.parsed2 = r.parsed2;
  rule.stopIfTrue = r.fStopIfTrue;
  rule.priority = r.ipriority;
  rule.cfvos = r.cfvos;
  rule.colors = r.colors;
  // Types 1, 2 and 4 need nothing beyond the fields above. Types 3 and 6 are checked, because a
  // rule with too few or mismatched parts could not be written as a whole. Returning here drops
  // the rule, since it is stored only after the switch; three thresholds with two colours, for
  // example, are dropped.
  switch (r.ct) {
    case 1:
    case 2: break;
    case 3:
      // A scale needs two thresholds and a colour for each.
      if (rule.cfvos.size() < 2 || rule.cfvos.size() != rule.colors.size()) return;
      break;
    case 4: break;
    case 5:
      rule.top = r.fTop;
      rule.percent = r.fPercent;
      rule.rank = r.iParam;
      break;
    case 6:
      // An icon rule must have 3, 4 or 5 thresholds; any other count drops it.
      if (rule.cfvos.size() < 3 || rule.cfvos.size() > 5) return;
      rule.iconSet = r.iIconSet;
      rule.iconOnly = r.fIconOnly;
      rule.reverse = r.fReverse;
      rule.thresholdEqual = r.fEqual;
      break;
    default: return;
  }
  m_sheet->conditionalFormats.back().rules.push_back(std::move(rule));
}

// Changes a rule that is already stored, so it has to come after the block and its rules. An
// extension that belongs to a newer rule is passed over, as ReadCF12 has taken that rule's
// priority and format from its own record.
void WorksheetExtractor::ReadCFEx(const Records::CFEx& r) {
  if (r.fIsCF12) return;
  // The rule of the classic block it extends: its priority, stop flag and
  // full format.
  for (auto& cf : m_sheet->conditionalFormats) {
    // Newer blocks are skipped even when their number is the same. The first classic block with
    // the number is taken, and the search ends there.
    if (cf.isCF12 || cf.nID != r.nID) continue;
    // An index past the stored rules changes nothing: with 2 rules, an icf of 2 is ignored.
    if (r.icf >= cf.rules.size()) return;
    ConditionalRule& rule = cf.rules[r.icf];
    rule.priority = r.ipriority;
    rule.stopIfTrue = r.fStopIfTrue;
    // The rule is pointed at a newly added format. The entry from ReadCF stays in the book, so the
    // other indexes keep their meaning.
    if (r.fHasDXF && rule.ct == 2) rule.dxf = AddDxf(r.dxf);
    return;
  }
}

// Joins each table feature with the list records of the same id. It runs after the record loop,
// when both m_features and m_lists are complete, so it does not matter which of the two came first
// in the file.
void WorksheetExtractor::ReadTables() {
  for (const auto& f : m_features) {
    if (f->isf != 5) continue;
    const Records::TableFeatureType& t = f->rgbFeat;
    // A list of another source, or one whose columns are not all known,
    // is no table this package can hold.
    if (t.lt != 0 || t.columnsCut || t.fieldData.size() != t.cFieldData) continue;
    TableData table;
    table.id = t.idList;
    table.name = t.rgbName;
    // Only the first range is used; a feature without ranges leaves the table's range at its
    // default.
    if (!f->refs2.empty()) table.ref = f->refs2.front();
    table.headerRow = t.crwHeader;
    table.totalsRow = t.crwTotals;
    table.autoFilter = t.fAutoFilter;
    table.columnsComplete = !t.columnsCut && t.fieldData.size() == t.cFieldData;
    for (const auto& item : t.fieldData) table.columns.push_back(TableColumnData{item.idField, item.strFieldName});
    for (const auto& l : m_lists) {
      if (l->idList != t.idList) continue;
      // An index below 0 means not set yet. Once a record has given a table border or a header
      // border, further records of this kind are ignored, so the first one wins.
      if (l->lsd == 0 && l->blockLevel && table.tableBorderDxf < 0 && table.headerRowBorderDxf < 0) {
        const Records::List12BlockLevel& b = *l->blockLevel;
        table.totalsRowShown = b.cbdxfAgg >= 1;
        // The size tells whether the format is present. A zero size adds nothing to the book and
        // leaves the index unset.
        if (b.cbdxfHeaderBorder > 0) table.headerRowBorderDxf = AddDxf(b.dxfHeaderBorder);
        if (b.cbdxfBorder > 0) table.tableBorderDxf = AddDxf(b.dxfBorder);
        if (b.cbdxfAggBorder > 0) table.totalsRowBorderDxf = AddDxf(b.dxfAggBorder);
      } else if (l->lsd == 1 && table.styleName.empty()) {
        table.styleName = l->stListStyleName;
        table.showFirstColumn = l->fFirstColumn;
        table.showLastColumn = l->fLastColumn;
        table.showRowStripes = l->fRowStripes;
        table.showColumnStripes = l->fColumnStripes;
      }
    }
    m_sheet->tables.push_back(std::move(table));
  }
}

// Creates the sequence on first use, so a sheet without drawings or objects keeps a null pointer.
// Code that merely looks for the last object tests that pointer instead of calling this, as the
// call would create an empty sequence.
ObjectsSequence& WorksheetExtractor::Objects() {
  if (!m_sheet->objectsSequence) m_sheet->objectsSequence = std::make_shared<ObjectsSequence>();
  return *m_sheet->objectsSequence;
}

// Expects the stream to stand at the header record of a sheet; with anything else first, the sheet
// is left as it was. The loop then runs to the end record or the end of the stream.
void WorksheetExtractor::Extract() {
  BiffStream& s = *StreamReader;
  BiffRecord r;
  if (!ReadNextRecord(s, r) || r.Id != 0x0809) return;
  PageSetupData& page = m_sheet->pageSetup;
  SheetViewData& view = m_sheet->view;
  while (true) {
    // The start of the record is kept because some cases hand the stream to a reader that wants to
    // read this first record itself, and must step back to it.
    const Int64 at = s.Position();
    if (!ReadNextRecord(s, r)) break;
    if (r.Id == 0x000A) break;
    // A string result need not follow its formula directly: an array or shared formula record may
    // stand between them. These ids leave the pending cell alone. Any other record clears it, so a
    // later stray string cannot land in an old formula.
    const bool keepsPending = r.Id == 0x0207 || r.Id == 0x04BC || r.Id == 0x0221 || r.Id == 0x003C;
    if (!keepsPending) m_pendingCol = -1;
    try {
      switch (r.Id) {
        case 0x0809: {
          // A worksheet or globals header means this sheet lost its EOF; a
          // chart or other nested substream is passed over to its own EOF.
          const UInt16 dt = r.Length >= 4 ? static_cast<UInt16>(r.Data()[2] | (r.Data()[3] << 8)) : 0;
          // The header is put back, so whoever reads the stream next finds the start of that
          // substream intact.
          if (dt == 0x0005 || dt == 0x0010) {
            s.Seek(at);
            return;
          }
          if (dt == 0x0020) {
            // An embedded chart belongs to the chart object before it.
            s.Seek(at);
            std::shared_ptr<ChartSheetSequence> chart;
            try {
              chart = std::make_shared<ChartSheetSequence>(&s);
            } catch (const b2x_exception&) {
              KYV_WARN("chart substream read", msg::kChartDropped);
              // The failed read may have stopped anywhere inside the chart. Going back to its
              // header lets the skip pass over the whole substream, and the sheet's own records
              // continue after it.
              s.Seek(at);
              SkipSubstream(s);
            }
            // The chart is attached only if the latest object has type 5 and no chart yet.
            // Otherwise it is dropped, but the stream has already moved past it.
            DataContainer::ObjData* last = m_sheet->objectsSequence ? m_sheet->objectsSequence->LastObject() : nullptr;
            if (chart && last != nullptr && last->ot == 5 && !last->chart) last->chart = std::move(chart);
            break;
          }
          // Starts at 1 for the header just read. A further header inside makes it 2, the inner
          // end 1 and the outer end 0, so the inner end record is not taken for the end of the
          // sheet.
          int depth = 1;
          while (depth > 0 && ReadNextRecord(s, r)) {
            if (r.Id == 0x0809) ++depth;
            else if (r.Id == 0x000A) --depth;
          }
          break;
        }
        case 0x0208: {
          const Records::Row rec(r);
          RowData& row = m_sheet->Row(rec.rw);
          // Cells reach their row through the same Row call, so this flag tells a row with its own
          // record from one known only through its cells.
          row.hasRecord = true;
          row.height = rec.miyRw;
          row.outlineLevel = rec.iOutLevel;
          row.collapsed = rec.fCollapsed;
          row.hidden = rec.fDyZero;
          row.customHeight = rec.fUnsynced;
          row.hasStyle = rec.fGhostDirty;
          row.ixfe = rec.ixfe;
          break;
        }
        case 0x0201: {
          const Records::Blank rec(r);
          CellData c;
          c.col = rec.col;
          c.ixfe = rec.ixfe;
          AddCell(rec.rw, std::move(c));
          break;
        }
        case 0x00BE: {
          const Records::MulBlank rec(r);
          // One record covers a run of columns, with one style for each: colFirst 3 and 4 styles
          // give blank cells in columns 3 to 6.
          for (size_t i = 0; i < rec.rgixfe.size(); ++i) {
            CellData c;
            c.col = static_cast<UInt16>(rec.colFirst + i);
            c.ixfe = rec.rgixfe[i];
            AddCell(rec.rw, std::move(c));
          }
          break;
        }
        case 0x0203:
        case 0x027E: {
          CellData c;
          UInt16 rw = 0;
          if (r.Id == 0x0203) {
            const Records::Number rec(r);
            rw = rec.rw;
            c.col = rec.col;
            c.ixfe = rec.ixfe;
            c.number = rec.num;
          } else {
            const Records::RK rec(r);
            rw = rec.rw;
            c.col = rec.col;
            c.ixfe = rec.ixfe;
            c.number = rec.num;
          }
          // Both record forms end as the same kind of cell, since rec.num is a plain number in
          // either case.
          c.kind = CellKind::Number;
          AddCell(rw, std::move(c));
          break;
        }
        case 0x00BD: {
          const Records::MulRk rec(r);
          // As with the run of blanks, the column is the first column plus the place in the list;
          // here each entry brings its own style and number.
          for (size_t i = 0; i < rec.rgrkrec.size(); ++i) {
            CellData c;
            c.col = static_cast<UInt16>(rec.colFirst + i);
            c.ixfe = rec.rgrkrec[i].ixfe;
            c.kind = CellKind::Number;
            c.number = rec.rgrkrec[i].num;
            AddCell(rec.rw, std::move(c));
          }
          break;
        }
        case 0x00FD: {
          const Records::LabelSst rec(r);
          CellData c;
          c.col = rec.col;
          c.ixfe = rec.ixfe;
          c.kind = CellKind::String;
          // Only the index into the shared strings is kept, and the text is not looked up here.
          // The label records below carry their text themselves, which is why they use another
          // cell kind.
          c.sst = rec.isst;
          AddCell(rec.rw, std::move(c));
          break;
        }
        case 0x0204:
        case 0x00D6: {
          const Records::Label rec(r);
          CellData c;
          c.col = rec.col;
          c.ixfe = rec.ixfe;
          c.kind = CellKind::StringValue;
          c.text = rec.st;
          AddCell(rec.rw, std::move(c));
          break;
        }
        case 0x0205: {
          const Records::BoolErr rec(r);
          CellData c;
          c.col = rec.col;
          c.ixfe = rec.ixfe;
          // One byte serves as boolean or error code; the kind chosen next tells which of the two
          // it is.
          c.boolErr = rec.bBoolErr;
          c.kind = rec.fError ? CellKind::Error : CellKind::Boolean;
          AddCell(rec.rw, std::move(c));
          break;
        }
        case 0x0006: ReadFormula(r); break;
        case 0x0207:
          // Without a waiting formula, the string has no cell to go to and is ignored.
          if (m_pendingCol >= 0) {
            // The text may run over into continuation records, so they are collected before it is
            // read.
            DataExtraction::ContinuedReader in(DataExtraction::CollectContinues(s, r));
            RowData& row = m_sheet->Row(m_pendingRow);
            // Searches from the end because the waiting formula was added last; an earlier cell at
            // the same column must not receive the text.
            for (auto it = row.cells.rbegin(); it != row.cells.rend(); ++it) {
              if (it->col == m_pendingCol && it->kind == CellKind::Formula) {
                it->text = in.ReadXLUnicodeString();
                break;
              }
            }
            // A formula takes one string; a second one right after it finds nothing waiting.
            m_pendingCol = -1;
          }
          break;
        case 0x04BC:
        case 0x0221: {
          SharedFormulaData sf;
          const Range g = ReadRefU(r);
          sf.rwFirst = g.rwFirst;
          sf.rwLast = g.rwLast;
          sf.colFirst = g.colFirst;
          sf.colLast = g.colLast;
          // The two records differ in the bytes between range and token size: 2 for a shared
          // formula, 6 for an array formula. A wrong skip would make cce, and so the token parse,
          // start in the wrong place.
          if (r.Id == 0x04BC) r.Skip(2);
          else r.Skip(6);
          const UInt16 cce = r.ReadUInt16();
          // As in ReadFormula, a parse failure keeps the entry with its range and marks it
          // unparsed.
          try {
            sf.tokens = Ptg::ParseFormulaTokens(r, cce);
          } catch (const b2x_exception&) {
            sf.parsed = false;
          }
          (r.Id == 0x04BC ? m_sheet->sharedFormulas : m_sheet->arrayFormulas).push_back(std::move(sf));
          break;
        }
        case 0x007D: {
          const Records::ColInfo rec(r);
          ColumnInfoData ci;
          ci.colFirst = rec.colFirst;
          ci.colLast = rec.colLast;
          ci.width = rec.coldx;
          ci.ixfe = rec.ixfe;
          ci.hidden = rec.fHidden;
          ci.userSet = rec.fUserSet;
          ci.bestFit = rec.fBestFit;
          ci.outlineLevel = rec.iOutLevel;
          ci.collapsed = rec.fCollapsed;
          m_sheet->columns.push_back(ci);
          break;
        }
        case 0x0055: m_sheet->defaultColWidth = Records::DefColWidth(r).cchdefColWidth; break;
        case 0x0225: {
          const Records::DefaultRowHeight rec(r);
          m_sheet->defaultRowCustom = rec.fUnsynced;
          m_sheet->defaultRowHeight = static_cast<UInt16>(rec.miyRw);
          break;
        }
        case 0x00E5: {
          const Records::MergeCells rec(r);
          // Appends, because one sheet may spread its merged ranges over several records.
          m_sheet->mergeCells.insert(m_sheet->mergeCells.end(), rec.rgref.begin(), rec.rgref.end());
          break;
        }
        case 0x01B8: ReadHLink(r); break;
        case 0x0800: {
          r.Skip(4);
          const Range g = ReadRef8(r);
          std::string tip;
          // Counts whole units, so 9 remaining bytes give 4. The loop stops at a zero unit or at
          // the end of the record, whichever comes first, so a text without terminator stays
          // inside the body.
          const UInt32 units = r.Remaining() / 2;
          UInt32 n = 0;
          while (n < units && (r.Data()[r.Position() + 2 * n] | r.Data()[r.Position() + 2 * n + 1])) ++n;
          AppendUtf16(tip, r.Data() + r.Position(), n);
          // The tooltip follows the hyperlink it belongs to.
          if (!m_sheet->hyperlinks.empty() && m_sheet->hyperlinks.back().ref.rwFirst == g.rwFirst &&
              m_sheet->hyperlinks.back().ref.colFirst == g.colFirst)
            m_sheet->hyperlinks.back().tooltip = tip;
          break;
        }
        case 0x023E: {
          const Records::Window2 w(r);
          view.present = true;
          view.showFormulas = w.fDspFmlaRt;
          view.showGrid = w.fDspGridRt;
          view.showHeaders = w.fDspRwColRt;
          view.frozen = w.fFrozenRt;
          view.showZeros = w.fDspZerosRt;
          view.rightToLeft = w.fRightToLeft;
          view.showOutline = w.fDspGuts;
          view.frozenNoSplit = w.fFrozenNoSplit;
          view.selected = w.fSelected;
          view.pageBreakPreview = w.fSLV;
          view.rwTop = w.rwTop;
          view.colLeft = w.colLeft;
          view.zoomPageBreak = w.wScaleSLV;
          view.zoomNormal = w.wScaleNormal;
          break;
        }
        case 0x0041: {
          const Records::Pane pane(r);
          view.pane = PaneData{pane.x, pane.y, pane.rwTop, pane.colLeft, static_cast<UInt8>(pane.pnnAcct)};
          break;
        }
        case 0x00A0: {
          const Records::Scl scl(r);
          // The zoom is a fraction turned into a whole percentage and held between 10 and 400: 3/4
          // gives 75, 1/20 gives 5 and is raised to 10, 5/1 gives 500 and is lowered to 400.
          const Int32 n = scl.nscl, d = scl.dscl;
          // A zero denominator gives no zoom.
          if (d > 0 && n > 0) view.zoom = static_cast<UInt16>(std::min(400, std::max(10, n * 100 / d)));
          break;
        }
        case 0x001D: view.selections.push_back(CopySelection(Records::Selection(r))); break;
        case 0x088B: {
          const Records::PLV plv(r);
          view.pageLayout = plv.fPageLayoutView;
          view.zoomPageLayout = plv.wScalePLV;
          break;
        }
        case 0x00A1: CopySetup(page, Records::Setup(r)); break;
        case 0x0026: page.left = Records::LeftMargin(r).num; break;
        case 0x0027: page.right = Records::RightMargin(r).num; break;
        case 0x0028: page.top = Records::TopMargin(r).num; break;
        case 0x0029: page.bottom = Records::BottomMargin(r).num; break;
        case 0x0014: page.headerText = Records::Header(r).text; break;
        case 0x0015: page.footerText = Records::Footer(r).text; break;
        case 0x089C: {
          // Only the sheet's own settings: a custom view names itself here.
          const Records::HeaderFooter hf(r);
          if (hf.ForSheet()) CopyHeaderFooter(page, hf);
          break;
        }
        case 0x0083: page.hCenter = Records::HCenter(r).hcenter; break;
        case 0x0084: page.vCenter = Records::VCenter(r).vcenter; break;
        case 0x002B: page.printGrid = r.ReadUInt16() != 0; break;
        case 0x002A: page.printHeadings = r.ReadUInt16() != 0; break;
        case 0x001A: CopyBreaks(page.colBreaks, Records::VerticalPageBreaks(r)); break;
        case 0x001B: CopyBreaks(page.rowBreaks, Records::HorizontalPageBreaks(r)); break;
        case 0x004D: {
          const Records::Pls pls(r, s);
          // The first non-empty printer block is kept, and later ones are ignored.
          if (m_sheet->printerSettings.empty()) m_sheet->printerSettings = pls.rgb;
          break;
        }
        case 0x00E9: {
          // The sequence reads its own records from the stream, so it must start at the record
          // that was just consumed.
          s.Seek(at);
          const BackgroundSequence bg(&s);
          if (bg.BkHim && m_sheet->backgroundImage.empty()) {
            m_sheet->backgroundFormat = bg.BkHim->cf;
            m_sheet->backgroundImage = bg.image;
          }
          if (s.Position() == at) ReadNextRecord(s, r);  // never stand still
          break;
        }
        case 0x01AA: {
          s.Seek(at);
          const CustomViewSequence cv(&s);
          // If the sequence took nothing, one record is read here; without this, the loop would
          // meet the same record again and never end.
          if (s.Position() == at) ReadNextRecord(s, r);
          // Records the view's rule does not name stay the view's: they are
          // passed over up to its end.
          if (!cv.UserSViewEnd) {
            while (true) {
              // The type is only peeked at, so that an end record or a new header stays in the
              // stream for the outer loop. The view's own end record is consumed before leaving.
              const UInt16 next = PeekRecordType(s);
              if (next == 0 || next == 0x000A || next == 0x0809) break;
              ReadNextRecord(s, r);
              if (next == 0x01AB) break;
            }
          }
          m_sheet->customViews.push_back(CopyCustomView(cv));
          break;
        }
        case 0x0081: {
          const Records::WsBool rec(r);
          m_sheet->rowSumsBelow = rec.fRowSumsBelow;
          m_sheet->colSumsRight = rec.fColSumsRight;
          m_sheet->fitToPage = rec.fFitToPage;
          break;
        }
        case 0x01B0: ReadCondFmt(Records::CondFmt(r), false); break;
        case 0x0879: ReadCondFmt(Records::CondFmt12(r), true); break;
        case 0x087A: ReadCF12(Records::CF12(r)); break;
        case 0x01B1: ReadCF(Records::CF(r)); break;
        case 0x087B: ReadCFEx(Records::CFEx(r)); break;
        case 0x009E: {
          std::optional<Records::AutoFilter> filter;
          try {
            filter.emplace(r);
          } catch (const b2x_exception&) {
            // A comparison outside the list: the column keeps no condition.
            break;
          }
          m_sheet->filterColumns.push_back(filter->ToColumn());
          break;
        }
        // Features and lists are kept whole until ReadTables can match them by id.
        case 0x0872: m_features.push_back(std::make_shared<Records::Feature11>(r)); break;
        case 0x0877: m_lists.push_back(std::make_shared<Records::List12>(r)); break;
        case 0x0012: m_sheet->isProtected = Records::Protect(r).fLock != 0; break;
        case 0x0013: m_sheet->password = Records::Password(r).wPassword; break;
        case 0x0063: m_sheet->objectsProtected = Records::ObjProtect(r).fLockObj; break;
        case 0x00DD: m_sheet->scenariosProtected = Records::ScenarioProtect(r).fScenProtect; break;
        case 0x01BA: m_sheet->codeName = Records::CodeName(r).codeName; break;
        case 0x0862: {
          // Only the low 7 bits count: 0x8A gives colour 10. The values 0x7F and 64 leave the tab
          // colour unset.
          const UInt8 icv = Records::SheetExt(r).icvPlain & 0x7F;
          if (icv != 0x7F && icv != 64) m_sheet->tabColor = icv;
          break;
        }
        case 0x00EC: {
          const Records::MsoDrawing rec(r, s);
          // Drawing data and objects go into the same sequence, in the order in which the file
          // brings them.
          Objects().AddDrawing(rec.rgChildRec);
          break;
        }
        case 0x005D: {
          const Records::Obj rec(r);
          if (rec.legacy) {
            // Old objects stand apart: no OfficeArt shape goes with them.
            const Records::LegacyObj& o = *rec.legacy;
            LegacyObjData d;
            d.ot = o.ot, d.id = o.id, d.grbit = o.grbit;
            d.colL = o.colL, d.dxL = o.dxL, d.rwT = o.rwT, d.dyT = o.dyT;
            d.colR = o.colR, d.dxR = o.dxR, d.rwB = o.rwB, d.dyB = o.dyB;
            d.lineColor = o.lineColor, d.lineStyle = o.lineStyle, d.lineWeight = o.lineWeight;
            d.lineDirection = o.lineDirection, d.fillColor = o.fillColor;
            d.hasLine = o.hasLine, d.hasFill = o.hasFill;
            // The list stops growing at 65536 entries; further old objects are read and dropped.
            if (m_sheet->legacyObjects.size() < 65536) m_sheet->legacyObjects.push_back(d);
            break;
          }
          ObjData obj;
          obj.ot = rec.ot;
          obj.id = rec.id;
          obj.printed = rec.fPrint;
          obj.checked = rec.fChecked;
          // The list fields are filled only when the object has a list source, and hasList tells
          // later code whether they mean anything.
          if (rec.list) {
            const Records::ObjListSource& l = *rec.list;
            obj.hasList = true, obj.listExternal = l.external, obj.listIxti = l.ixti;
            obj.listRwFirst = l.rwFirst, obj.listRwLast = l.rwLast, obj.listColFirst = l.colFirst;
            obj.listColLast = l.colLast, obj.listSel = l.iSel;
          }
          // From here on this is the object that a following chart or text looks for, so it has to
          // be added before the next record is read.
          Objects().AddObject(std::move(obj));
          break;
        }
        case 0x0866: {
          // Future header, option word, then the drawing bytes.
          if (r.Length < 14) break;
          const UInt16 options = static_cast<UInt16>(r.Data()[12] | (r.Data()[13] << 8));
          if (!(options & 0x0001)) break;
          auto& drawings = m_sheet->headerFooterDrawings;
          // A drawing may be split over records. Bit 0x0004 of one record says that the next
          // continues it: options 5, 5 and 1 build a single entry, and the record after them
          // starts a new one.
          if (drawings.empty() || !m_hfContinues) drawings.emplace_back();
          drawings.back().insert(drawings.back().end(), r.Data() + 14, r.Data() + r.Length);
          m_hfContinues = (options & 0x0004) != 0;
          break;
        }
        case 0x001C: {
          const Records::Note rec(r);
          if (m_sheet->notes.size() < 65536) m_sheet->notes.push_back({rec.rw, rec.col, rec.fShow, rec.idObj, rec.author});
          break;
        }
        case 0x01B6: {
          // A text belongs to the object just before it.
          const Records::TxO rec(r, s);
          ObjData* last = m_sheet->objectsSequence ? m_sheet->objectsSequence->LastObject() : nullptr;
          // The first text wins; a second one for the same object is ignored, as is a text with no
          // object before it.
          if (last != nullptr && !last->hasText) {
            ObjData& obj = *last;
            obj.hasText = true;
            obj.text = rec.text;
            obj.hAlignment = static_cast<UInt8>(rec.hAlignment);
            obj.vAlignment = static_cast<UInt8>(rec.vAlignment);
            obj.rot = rec.rot;
            for (const Records::TextRun& run : rec.runs) obj.runs.emplace_back(run.ich, run.ifnt);
          }
          break;
        }
        default: break;  // the rest: passed over by length
      }
    } catch (const RecordParseException&) {
      // A body shorter than its fields loses that record only.
    }
  }
  // Must wait for the end of the loop, as the list records that name a table's style may come
  // after its feature.
  ReadTables();
  // Cells in column order; a later record for the same cell replaces it.
  for (auto& [rw, row] : m_sheet->rows) {
    auto& cells = row.cells;
    // The sort must be stable: cells of the same column keep their file order, and the merge below
    // relies on the later record coming last.
    std::stable_sort(cells.begin(), cells.end(), [](const CellData& a, const CellData& b) { return a.col < b.col; });
    std::vector<CellData> unique;
    unique.reserve(cells.size());
    for (auto& c : cells) {
      // Columns 5, 2, 5 are sorted to 2, 5, 5, and the second 5 then overwrites the first, leaving
      // two cells. After this, each row has at most one cell per column, in rising order.
      if (!unique.empty() && unique.back().col == c.col) unique.back() = std::move(c);
      else unique.push_back(std::move(c));
    }
    cells.swap(unique);
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
