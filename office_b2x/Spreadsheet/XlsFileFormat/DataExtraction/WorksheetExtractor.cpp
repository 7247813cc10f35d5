#include <algorithm>

#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/ContinuedReader.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

using namespace DataContainer;

namespace {
Range ReadRef8(BiffRecord& r) {
  Range g;
  g.rwFirst = r.ReadUInt16();
  g.rwLast = r.ReadUInt16();
  g.colFirst = r.ReadUInt16();
  g.colLast = r.ReadUInt16();
  return g;
}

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
  const UInt32 n = r.ReadUInt32();
  if (static_cast<UInt64>(n) * 2 > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  const UInt32 at = r.Position();
  r.Skip(n * 2);
  UInt32 units = n;
  while (units > 0 && r.Data()[at + 2 * (units - 1)] == 0 && r.Data()[at + 2 * (units - 1) + 1] == 0) --units;
  std::string out;
  AppendUtf16(out, r.Data() + at, units);
  return out;
}

const UInt8 kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                               0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const UInt8 kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Reads a DXFN: the parts of a differential format that it sets.
StyleData::DxfData ReadDxfn(BiffRecord& r) {
  StyleData::DxfData d;
  const UInt32 flags = r.ReadUInt32();
  const UInt16 flags2 = r.ReadUInt16();
  if (flags & (1u << 25)) {
    d.hasNumFmt = true;
    if (flags2 & 0x0001) {
      r.ReadUInt16();  // cb
      d.numFmt = ReadXLUnicodeString(r);
    } else {
      r.ReadByte();
      d.ifmt = r.ReadByte();
    }
  }
  if (flags & (1u << 26)) {
    const UInt32 at = r.Position();
    r.Skip(64);  // the name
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
    r.Seek(at + 118);
    d.hasFont = true;
    if (!(tsNinch & 0x02)) { d.italicSet = true; d.italic = ts & 0x02; }
    if (!(tsNinch & 0x80)) { d.strikeSet = true; d.strike = ts & 0x80; }
    if (!blsNinch && bls != 0xFFFF) { d.boldSet = true; d.bold = bls >= 700; }
    if (!ulsNinch && uls != 0xFF) { d.underlineSet = true; d.underline = uls; }
    if (icv >= 0 && icv < 0x7FFF) d.fontColor = icv;
  }
  if (flags & (1u << 27)) r.Skip(8);
  if (flags & (1u << 28)) {
    const UInt32 b1 = r.ReadUInt32();
    const UInt32 b2 = r.ReadUInt32();
    d.hasBorder = true;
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
    d.fls = (flags & (1u << 16)) ? 1 : static_cast<UInt8>((p1 >> 10) & 0x3F);
    d.icvFore = p2 & 0x7F;
    d.icvBack = (p2 >> 7) & 0x7F;
  }
  if (flags & (1u << 30)) r.Skip(2);
  return d;
}
}  // namespace

WorksheetExtractor::WorksheetExtractor(BiffStream* stream, WorkSheetData* sheet, WorkBookData* book)
    : Extractor(stream), m_sheet(sheet), m_book(book) {}

void WorksheetExtractor::AddCell(UInt16 rw, CellData cell) {
  m_book->IncrementCellCount();
  m_sheet->Row(rw).cells.push_back(std::move(cell));
}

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
  if (val[6] == 0xFF && val[7] == 0xFF) {
    switch (val[0]) {
      case 0: f.resultType = 4; break;
      case 1: f.resultType = 2; c.boolErr = val[2]; break;
      case 2: f.resultType = 3; c.boolErr = val[2]; break;
      case 3: f.resultType = 4; break;
      default: break;
    }
  } else {
    f.resultType = 1;
    std::memcpy(&c.number, val.data(), 8);
  }
  try {
    f.tokens = Ptg::ParseFormulaTokens(r, cce);
  } catch (const b2x_exception&) {
    f.parsed = false;
  }
  const bool stringResult = f.resultType == 4 && val[0] == 0;
  AddCell(rw, std::move(c));
  if (stringResult) {
    m_pendingRow = rw;
    m_pendingCol = static_cast<Int32>(m_sheet->Row(rw).cells.back().col);
  }
}

void WorksheetExtractor::ReadHLink(BiffRecord& r) {
  HyperlinkData h;
  h.ref = ReadRef8(r);
  r.Skip(16);  // the class id
  r.ReadUInt32();  // stream version
  const UInt32 flags = r.ReadUInt32();
  if (flags & 0x10) h.display = ReadHyperlinkString(r);
  if (flags & 0x80) ReadHyperlinkString(r);  // target frame
  if (flags & 0x01) {
    if (flags & 0x100) {
      h.url = ReadHyperlinkString(r);
    } else {
      const std::vector<UInt8> clsid = r.ReadBytes(16);
      if (std::equal(clsid.begin(), clsid.end(), kUrlMoniker)) {
        const UInt32 length = r.ReadUInt32();
        if (length > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
        const UInt32 at = r.Position();
        UInt32 units = length / 2;
        for (UInt32 i = 0; i < units; ++i) {
          if (r.Data()[at + 2 * i] == 0 && r.Data()[at + 2 * i + 1] == 0) { units = i; break; }
        }
        AppendUtf16(h.url, r.Data() + at, units);
        r.Skip(length);
      } else if (std::equal(clsid.begin(), clsid.end(), kFileMoniker)) {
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
        m_sheet->hyperlinks.push_back(std::move(h));
        return;
      }
    }
  }
  if (flags & 0x08) h.location = ReadHyperlinkString(r);
  m_sheet->hyperlinks.push_back(std::move(h));
}

void WorksheetExtractor::ReadCondFmt(BiffRecord& r) {
  ConditionalFormatData cf;
  r.Skip(4);
  ReadRef8(r);
  const UInt16 cref = r.ReadUInt16();
  const UInt32 n = std::min<UInt32>(cref, r.Remaining() / 8);
  for (UInt32 i = 0; i < n; ++i) cf.sqref.push_back(ReadRef8(r));
  m_sheet->conditionalFormats.push_back(std::move(cf));
}

void WorksheetExtractor::ReadCF(BiffRecord& r) {
  if (m_sheet->conditionalFormats.empty()) return;
  ConditionalRule rule;
  rule.ct = r.ReadByte();
  rule.cp = r.ReadByte();
  const UInt16 cce1 = r.ReadUInt16();
  const UInt16 cce2 = r.ReadUInt16();
  StyleData::DxfData dxf = ReadDxfn(r);
  m_book->styleData.dxfs.push_back(std::move(dxf));
  rule.dxf = static_cast<Int32>(m_book->styleData.dxfs.size() - 1);
  try {
    rule.formula1 = Ptg::ParseFormulaTokens(r, cce1);
  } catch (const b2x_exception&) {
    rule.parsed1 = false;
  }
  if (!rule.parsed1) r.Seek(r.Position() + cce1);
  try {
    rule.formula2 = Ptg::ParseFormulaTokens(r, cce2);
  } catch (const b2x_exception&) {
    rule.parsed2 = false;
  }
  m_sheet->conditionalFormats.back().rules.push_back(std::move(rule));
}

namespace {
// Formula tokens of a conditional format; a formula the parser cannot read
// stays empty and reading goes on after its bytes.
Ptg::PtgStack ReadCfFormula(BiffRecord& r, UInt16 cce, bool* parsed) {
  const UInt32 at = r.Position();
  if (cce > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  try {
    *parsed = true;
    return Ptg::ParseFormulaTokens(r, cce);
  } catch (const ExtractorException&) {
    *parsed = false;
    r.Seek(at + cce);
    return {};
  }
}

CfvoData ReadCfvo(BiffRecord& r) {
  CfvoData v;
  v.type = r.ReadByte();
  const UInt16 cce = r.ReadUInt16();
  bool parsed = true;
  if (cce) {
    v.formula = ReadCfFormula(r, cce, &parsed);
    v.hasFormula = parsed && !v.formula.empty();
  } else if (v.type != 2 && v.type != 3) {
    v.value = r.ReadDouble();
  }
  return v;
}

CfColorData ReadCfColor(BiffRecord& r) {
  CfColorData c;
  c.type = r.ReadUInt32();
  c.value = r.ReadUInt32();
  c.tint = r.ReadDouble();
  return c;
}
}  // namespace

void WorksheetExtractor::ReadCF12(BiffRecord& r) {
  if (m_sheet->conditionalFormats.empty()) return;
  r.Skip(12);
  ConditionalRule rule;
  rule.ct = r.ReadByte();
  rule.cp = r.ReadByte();
  const UInt16 cce1 = r.ReadUInt16();
  const UInt16 cce2 = r.ReadUInt16();
  const UInt32 cbdxf = r.ReadUInt32();
  if (cbdxf > 0) {
    const UInt32 at = r.Position();
    if (cbdxf > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
    m_book->styleData.dxfs.push_back(ReadDxfn(r));
    rule.dxf = static_cast<Int32>(m_book->styleData.dxfs.size() - 1);
    r.Seek(at + cbdxf);  // the extension after the format
  } else {
    r.Skip(2);  // an absent format leaves two reserved bytes
  }
  rule.formula1 = ReadCfFormula(r, cce1, &rule.parsed1);
  rule.formula2 = ReadCfFormula(r, cce2, &rule.parsed2);
  bool ignored = true;
  ReadCfFormula(r, r.ReadUInt16(), &ignored);  // the active formula
  rule.stopIfTrue = r.ReadByte() & 0x02;
  r.ReadUInt16();  // ipriority: the written order decides
  r.ReadUInt16();  // icfTemplate
  r.ReadByte();
  r.Skip(16);
  if (rule.ct == 3) {
    r.Skip(3);
    const UInt8 interp = r.ReadByte();
    const UInt8 gradient = r.ReadByte();
    r.ReadByte();
    for (UInt8 i = 0; i < interp; ++i) {
      rule.cfvos.push_back(ReadCfvo(r));
      r.ReadDouble();  // numDomain
    }
    for (UInt8 i = 0; i < gradient; ++i) {
      r.ReadDouble();  // numGrange
      rule.colors.push_back(ReadCfColor(r));
    }
    if (rule.cfvos.size() < 2 || rule.cfvos.size() != rule.colors.size()) return;
  } else if (rule.ct == 4) {
    r.Skip(3);
    r.ReadByte();
    r.ReadByte();
    r.ReadByte();
    rule.colors.push_back(ReadCfColor(r));
    rule.cfvos.push_back(ReadCfvo(r));
    rule.cfvos.push_back(ReadCfvo(r));
  } else if (rule.ct != 1 && rule.ct != 2) {
    return;  // top-N filters and icon sets are not kept
  }
  m_sheet->conditionalFormats.back().rules.push_back(std::move(rule));
}

void WorksheetExtractor::Extract() {
  BiffStream& s = *StreamReader;
  BiffRecord r;
  if (!ReadNextRecord(s, r) || r.Id != 0x0809) return;
  PageSetupData& page = m_sheet->pageSetup;
  SheetViewData& view = m_sheet->view;
  while (true) {
    const Int64 at = s.Position();
    if (!ReadNextRecord(s, r)) break;
    if (r.Id == 0x000A) break;
    const bool keepsPending = r.Id == 0x0207 || r.Id == 0x04BC || r.Id == 0x0221 || r.Id == 0x003C;
    if (!keepsPending) m_pendingCol = -1;
    try {
      switch (r.Id) {
        case 0x0809: {
          // A worksheet or globals header means this sheet lost its EOF; a
          // chart or other nested substream is passed over to its own EOF.
          const UInt16 dt = r.Length >= 4 ? static_cast<UInt16>(r.Data()[2] | (r.Data()[3] << 8)) : 0;
          if (dt == 0x0005 || dt == 0x0010) {
            s.Seek(at);
            return;
          }
          int depth = 1;
          while (depth > 0 && ReadNextRecord(s, r)) {
            if (r.Id == 0x0809) ++depth;
            else if (r.Id == 0x000A) --depth;
          }
          break;
        }
        case 0x0208: {
          const UInt16 rw = r.ReadUInt16();
          r.Skip(4);
          const UInt16 miyRw = r.ReadUInt16();
          r.Skip(4);
          const UInt16 flags = r.ReadUInt16();
          const UInt16 xf = r.ReadUInt16();
          RowData& row = m_sheet->Row(rw);
          row.hasRecord = true;
          row.height = miyRw & 0x7FFF;
          row.outlineLevel = flags & 0x07;
          row.collapsed = flags & 0x10;
          row.hidden = flags & 0x20;
          row.customHeight = flags & 0x40;
          row.hasStyle = flags & 0x80;
          row.ixfe = xf & 0x0FFF;
          break;
        }
        case 0x0201: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          AddCell(rw, std::move(c));
          break;
        }
        case 0x00BE: {
          const UInt16 rw = r.ReadUInt16();
          const UInt16 colFirst = r.ReadUInt16();
          if (r.Length < 6) break;
          const UInt32 n = (r.Length - 6) / 2;
          const UInt16 colLast = static_cast<UInt16>(r.Data()[r.Length - 2] | (r.Data()[r.Length - 1] << 8));
          const UInt32 cells = colLast >= colFirst ? std::min<UInt32>(n, colLast - colFirst + 1u) : 0u;
          for (UInt32 i = 0; i < cells; ++i) {
            CellData c;
            c.col = static_cast<UInt16>(colFirst + i);
            c.ixfe = r.ReadUInt16();
            AddCell(rw, std::move(c));
          }
          break;
        }
        case 0x0203: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          c.kind = CellKind::Number;
          c.number = r.ReadDouble();
          AddCell(rw, std::move(c));
          break;
        }
        case 0x027E: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          c.kind = CellKind::Number;
          c.number = DecodeRK(r.ReadUInt32());
          AddCell(rw, std::move(c));
          break;
        }
        case 0x00BD: {
          const UInt16 rw = r.ReadUInt16();
          const UInt16 colFirst = r.ReadUInt16();
          if (r.Length < 6) break;
          // The cells both the pair list and the column range cover.
          const UInt32 pairs = (r.Length - 6) / 6;
          const UInt16 colLast = static_cast<UInt16>(r.Data()[r.Length - 2] | (r.Data()[r.Length - 1] << 8));
          const UInt32 cells = colLast >= colFirst ? std::min<UInt32>(pairs, colLast - colFirst + 1u) : 0u;
          for (UInt32 i = 0; i < cells; ++i) {
            CellData c;
            c.col = static_cast<UInt16>(colFirst + i);
            c.ixfe = r.ReadUInt16();
            c.kind = CellKind::Number;
            c.number = DecodeRK(r.ReadUInt32());
            AddCell(rw, std::move(c));
          }
          break;
        }
        case 0x00FD: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          c.kind = CellKind::String;
          c.sst = r.ReadUInt32();
          AddCell(rw, std::move(c));
          break;
        }
        case 0x0204:
        case 0x00D6: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          c.kind = CellKind::StringValue;
          c.text = ReadXLUnicodeString(r);
          AddCell(rw, std::move(c));
          break;
        }
        case 0x0205: {
          const UInt16 rw = r.ReadUInt16();
          CellData c;
          c.col = r.ReadUInt16();
          c.ixfe = r.ReadUInt16();
          c.boolErr = r.ReadByte();
          c.kind = r.ReadByte() ? CellKind::Error : CellKind::Boolean;
          AddCell(rw, std::move(c));
          break;
        }
        case 0x0006: ReadFormula(r); break;
        case 0x0207:
          if (m_pendingCol >= 0) {
            DataExtraction::ContinuedReader in(DataExtraction::CollectContinues(s, r));
            RowData& row = m_sheet->Row(m_pendingRow);
            for (auto it = row.cells.rbegin(); it != row.cells.rend(); ++it) {
              if (it->col == m_pendingCol && it->kind == CellKind::Formula) {
                it->text = in.ReadXLUnicodeString();
                break;
              }
            }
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
          if (r.Id == 0x04BC) r.Skip(2);
          else r.Skip(6);
          const UInt16 cce = r.ReadUInt16();
          try {
            sf.tokens = Ptg::ParseFormulaTokens(r, cce);
          } catch (const b2x_exception&) {
            sf.parsed = false;
          }
          (r.Id == 0x04BC ? m_sheet->sharedFormulas : m_sheet->arrayFormulas).push_back(std::move(sf));
          break;
        }
        case 0x007D: {
          ColumnInfoData ci;
          ci.colFirst = r.ReadUInt16();
          ci.colLast = r.ReadUInt16();
          ci.width = r.ReadUInt16();
          ci.ixfe = r.ReadUInt16();
          const UInt16 f = r.ReadUInt16();
          ci.hidden = f & 0x01;
          ci.userSet = f & 0x02;
          ci.bestFit = f & 0x04;
          ci.outlineLevel = (f >> 8) & 0x07;
          ci.collapsed = f & 0x1000;
          m_sheet->columns.push_back(ci);
          break;
        }
        case 0x0055: m_sheet->defaultColWidth = r.ReadUInt16(); break;
        case 0x0225: {
          const UInt16 f = r.ReadUInt16();
          m_sheet->defaultRowCustom = f & 0x01;
          m_sheet->defaultRowHeight = r.ReadUInt16();
          break;
        }
        case 0x00E5: {
          const UInt16 cmcs = r.ReadUInt16();
          const UInt32 n = std::min<UInt32>(cmcs, r.Remaining() / 8);
          for (UInt32 i = 0; i < n; ++i) m_sheet->mergeCells.push_back(ReadRef8(r));
          break;
        }
        case 0x01B8: ReadHLink(r); break;
        case 0x0800: {
          r.Skip(4);
          const Range g = ReadRef8(r);
          std::string tip;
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
          const UInt16 f = r.ReadUInt16();
          view.present = true;
          view.showFormulas = f & 0x0001;
          view.showGrid = f & 0x0002;
          view.showHeaders = f & 0x0004;
          view.frozen = f & 0x0008;
          view.showZeros = f & 0x0010;
          view.rightToLeft = f & 0x0040;
          view.showOutline = f & 0x0080;
          view.frozenNoSplit = f & 0x0100;
          view.selected = f & 0x0200;
          view.pageBreakPreview = f & 0x0800;
          view.rwTop = r.ReadUInt16();
          view.colLeft = r.ReadUInt16();
          if (r.Length >= 18) {
            r.Skip(4);
            view.zoomPageBreak = r.ReadUInt16();
            view.zoomNormal = r.ReadUInt16();
          }
          break;
        }
        case 0x0041: {
          PaneData p;
          p.x = r.ReadUInt16();
          p.y = r.ReadUInt16();
          p.rwTop = r.ReadUInt16();
          p.colLeft = r.ReadUInt16();
          p.pnnAcct = r.ReadByte();
          view.pane = p;
          break;
        }
        case 0x00A0: {
          const Int16 n = r.ReadInt16();
          const Int16 d = r.ReadInt16();
          // A zero denominator gives no zoom.
          if (d != 0 && n > 0 && d > 0) view.zoom = static_cast<UInt16>(std::min(400, std::max(10, n * 100 / d)));
          break;
        }
        case 0x001D: {
          SelectionData sel;
          sel.pnn = r.ReadByte();
          sel.rwAct = r.ReadUInt16();
          sel.colAct = r.ReadUInt16();
          r.ReadUInt16();
          const UInt16 cref = r.ReadUInt16();
          const UInt32 n = std::min<UInt32>(cref, r.Remaining() / 6);
          for (UInt32 i = 0; i < n; ++i) sel.refs.push_back(ReadRefU(r));
          view.selections.push_back(std::move(sel));
          break;
        }
        case 0x00A1: {
          page.hasSetup = true;
          page.paperSize = r.ReadUInt16();
          page.scale = r.ReadUInt16();
          page.firstPage = r.ReadInt16();
          page.fitWidth = r.ReadUInt16();
          page.fitHeight = r.ReadUInt16();
          const UInt16 f = r.ReadUInt16();
          page.leftToRight = f & 0x01;
          page.portrait = f & 0x02;
          page.noOrient = f & 0x40;
          page.usePage = f & 0x80;
          page.noColor = f & 0x08;
          page.draft = f & 0x10;
          if (f & 0x04) page.hasSetup = false;  // fNoPls: the printer fields are not valid
          r.Skip(4);
          page.header = r.ReadDouble();
          page.footer = r.ReadDouble();
          page.copies = r.ReadUInt16();
          break;
        }
        case 0x0026: page.left = r.ReadDouble(); break;
        case 0x0027: page.right = r.ReadDouble(); break;
        case 0x0028: page.top = r.ReadDouble(); break;
        case 0x0029: page.bottom = r.ReadDouble(); break;
        case 0x0014:
          if (r.Length > 0) page.headerText = ReadXLUnicodeString(r);
          break;
        case 0x0015:
          if (r.Length > 0) page.footerText = ReadXLUnicodeString(r);
          break;
        case 0x089C: {
          r.Skip(12);
          // Only the sheet's own settings: a custom view names itself here.
          bool view = false;
          for (int i = 0; i < 16; ++i) view |= r.ReadByte() != 0;
          if (view) break;
          const UInt16 f = r.ReadUInt16();
          page.hasHeaderFooterExt = true;
          page.diffOddEven = f & 0x01;
          page.diffFirst = f & 0x02;
          page.scaleWithDoc = f & 0x04;
          page.alignMargins = f & 0x08;
          UInt16 cch[4];
          for (auto& c : cch) c = r.ReadUInt16();
          std::string* texts[4] = {&page.evenHeader, &page.evenFooter, &page.firstHeader, &page.firstFooter};
          for (int i = 0; i < 4; ++i)
            if (cch[i] > 0) *texts[i] = ReadXLUnicodeString(r);
          break;
        }
        case 0x0083: page.hCenter = r.ReadUInt16() != 0; break;
        case 0x0084: page.vCenter = r.ReadUInt16() != 0; break;
        case 0x002B: page.printGrid = r.ReadUInt16() != 0; break;
        case 0x002A: page.printHeadings = r.ReadUInt16() != 0; break;
        case 0x001A:
        case 0x001B: {
          const UInt16 cbrk = r.ReadUInt16();
          const UInt32 n = std::min<UInt32>(cbrk, r.Remaining() / 6);
          auto& list = r.Id == 0x001B ? page.rowBreaks : page.colBreaks;
          for (UInt32 i = 0; i < n; ++i) {
            PageBreak b;
            b.at = r.ReadUInt16();
            b.first = r.ReadUInt16();
            b.last = r.ReadUInt16();
            list.push_back(b);
          }
          break;
        }
        case 0x0081: {
          const UInt16 f = r.ReadUInt16();
          m_sheet->rowSumsBelow = f & 0x0040;
          m_sheet->colSumsRight = f & 0x0080;
          m_sheet->fitToPage = f & 0x0100;
          break;
        }
        case 0x01B0: ReadCondFmt(r); break;
        case 0x0879: {
          r.Skip(12);
          ReadCondFmt(r);
          break;
        }
        case 0x087A: ReadCF12(r); break;
        case 0x01B1: ReadCF(r); break;
        case 0x009E: {
          AutoFilterColumn col;
          col.column = r.ReadUInt16();
          const UInt16 grbit = r.ReadUInt16();
          col.joinOr = (grbit & 0x03) == 1;
          col.top10 = grbit & 0x10;
          col.top = grbit & 0x20;
          col.percent = grbit & 0x40;
          col.topN = grbit >> 7;
          // Two operand headers, then the texts of the string operands.
          UInt8 cch[2] = {0, 0};
          FilterCondition* conds[2] = {&col.first, &col.second};
          for (int k = 0; k < 2; ++k) {
            const UInt8 vt = r.ReadByte();
            const UInt8 sign = r.ReadByte();
            FilterCondition& c = *conds[k];
            c.op = sign <= 6 ? sign : 0;
            if (vt == 0x02) {
              c.value = Ptg::NumberToText(DecodeRK(r.ReadUInt32()));
              r.Skip(4);
            } else if (vt == 0x04) {
              c.value = Ptg::NumberToText(r.ReadDouble());
            } else if (vt == 0x06) {
              r.Skip(4);
              cch[k] = r.ReadByte();
              r.Skip(3);
              c.isText = true;
            } else if (vt == 0x08) {
              const UInt8 v = r.ReadByte();
              const UInt8 isError = r.ReadByte();
              c.value = isError ? Ptg::ErrorText(v) : (v ? "TRUE" : "FALSE");
              r.Skip(6);
            } else {
              r.Skip(8);
              // All blanks (equal to nothing), all non-blanks (not equal to
              // a space); any other type is no condition.
              if (vt == 0x0C) {
                c.op = 2;
              } else if (vt == 0x0E) {
                c.op = 5;
                c.value.assign(1, ' ');
              } else {
                c.op = 0;
              }
            }
          }
          for (int k = 0; k < 2; ++k)
            if (conds[k]->isText) conds[k]->value = ReadXLUnicodeStringNoCch(r, cch[k]);
          m_sheet->filterColumns.push_back(std::move(col));
          break;
        }
        case 0x0012: m_sheet->isProtected = r.ReadUInt16() != 0; break;
        case 0x0013: m_sheet->password = r.ReadUInt16(); break;
        case 0x01BA: m_sheet->codeName = ReadXLUnicodeString(r); break;
        case 0x0862: {
          r.Skip(12);
          r.ReadUInt32();  // cb
          const UInt8 icv = r.ReadUInt32() & 0x7F;
          if (icv != 0x7F && icv != 64) m_sheet->tabColor = icv;
          break;
        }
        default: break;  // drawings, objects and the rest: passed over by length
      }
    } catch (const RecordParseException&) {
      // A body shorter than its fields loses that record only.
    }
  }
  // Cells in column order; a later record for the same cell replaces it.
  for (auto& [rw, row] : m_sheet->rows) {
    auto& cells = row.cells;
    std::stable_sort(cells.begin(), cells.end(), [](const CellData& a, const CellData& b) { return a.col < b.col; });
    std::vector<CellData> unique;
    unique.reserve(cells.size());
    for (auto& c : cells) {
      if (!unique.empty() && unique.back().col == c.col) unique.back() = std::move(c);
      else unique.push_back(std::move(c));
    }
    cells.swap(unique);
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
