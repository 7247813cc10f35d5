#include <algorithm>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/ChartSheetData.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/ContinuedReader.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/DrawingRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/GlobalRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/WindowRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/WorkbookStreamDecryptor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

using namespace DataContainer;

namespace {
constexpr const char kFilePassFile[] = "office_b2x/Spreadsheet/XlsFileFormat/Records/FilePass";

// BOF: only BIFF8 (version 0x0600) is read.
UInt16 ReadBOF(BiffRecord& r) {
  if (r.Id != 0x0809 || r.Length < 4) throw ParseException(msg::kOldBiff);
  const UInt16 vers = r.ReadUInt16();
  if (vers != 0x0600) throw ParseException(msg::kOldBiff);
  return r.ReadUInt16();
}

}  // namespace

std::string DecodeVirtualPath(const std::string& path) {
  size_t b = 0, e = path.size();
  while (b < e && path[b] == ' ') ++b;
  while (e > b && path[e - 1] == ' ') --e;
  const std::string p = path.substr(b, e - b);
  // Directory codes inside the path: 0x03 a separator, 0x04 the folder above.
  auto inner = [](const std::string& rest) {
    std::string out;
    for (char c : rest) {
      if (c == 0x03) out += '\\';
      else if (c == 0x04) out += "..\\";
      else out += c;
    }
    return out;
  };
  if (p.size() < 2 || p[0] != 0x01) return p;
  switch (p[1]) {
    case 0x01:
      if (p.size() > 3 && p[2] == '@') return "\\\\" + inner(p.substr(3));  // a UNC path
      if (p.size() > 2) return std::string(1, p[2]) + ":\\" + inner(p.substr(3));
      break;
    case 0x02:
    case 0x06:
    case 0x07:
      if (p.size() > 2) return inner(p.substr(2));
      break;
    case 0x05:
      if (p.size() > 2) return p.substr(3);  // a URL after its length
      break;
    case 0x08:
      if (p.size() > 2) return "file:///" + inner(p.substr(2));
      break;
    default:
      break;
  }
  return inner(p.substr(1));
}

WorkbookExtractor::WorkbookExtractor(BiffStream* stream, WorkBookData* data, UString password)
    : Extractor(stream), m_data(data), m_password(std::move(password)) {}

void WorkbookExtractor::ReadFilePass(BiffRecord& r) {
  const UInt16 type = r.ReadUInt16();
  if (type != 1)
    throw ExtractorException(msg::kUnsupportedEncryption, 42, kFilePassFile,
                             "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records::FilePass::FilePass", 2);
  const UInt16 vMajor = r.Length >= 4 ? static_cast<UInt16>(r.Data()[2] | (r.Data()[3] << 8)) : 0;
  const UInt16 vMinor = r.Length >= 6 ? static_cast<UInt16>(r.Data()[4] | (r.Data()[5] << 8)) : 0;
  const bool cryptoApi = !(vMajor == 1 && vMinor == 1);
  b2x_streamreader header(std::vector<UInt8>(r.Data() + 2, r.Data() + r.Length));
  Crypto::BinaryOfficeFileDecryptor decryptor(header, cryptoApi);

  const UString defaultPassword = XlsDocument::GetDefaultPassword();
  const UString* chosen = nullptr;
  if (defaultPassword.GetLength() > 0 && decryptor.VerifyPassword(defaultPassword)) chosen = &defaultPassword;
  else if (decryptor.VerifyPassword(m_password)) chosen = &m_password;
  if (!chosen)
    throw b2x_exception("", 0, "", "Encrypted Document", msg::kWrongPassword, 2);
  DataExtraction::DecryptWorkbookStream(StreamReader->MutableBytes(),
                                        static_cast<size_t>(StreamReader->Position()), decryptor, *chosen);
}

void WorkbookExtractor::ReadSST(BiffRecord& r) {
  DataExtraction::ContinuedReader in(DataExtraction::CollectContinues(*StreamReader, r));
  auto sst = std::make_shared<SSTData>();
  sst->cstTotal = in.ReadUInt32();
  sst->cstUnique = in.ReadUInt32();
  // Every string takes at least three bytes: the count cannot exceed that.
  const UInt64 count = std::min<UInt64>(sst->cstUnique, in.Remaining() / 3);
  sst->strings.reserve(static_cast<size_t>(count));
  try {
    for (UInt64 i = 0; i < count; ++i) {
      const UInt16 cch = in.ReadUInt16();
      const UInt8 flags = in.ReadByte();
      const UInt16 cRun = (flags & 0x08) ? in.ReadUInt16() : 0;
      const UInt32 cbExtRst = (flags & 0x04) ? in.ReadUInt32() : 0;
      std::u16string units;
      in.ReadChars(cch, flags & 0x01, units);
      SharedString s;
      s.length = static_cast<UInt32>(units.size());
      if (cRun == 0) {
        s.text = DataExtraction::Utf16ToUtf8(units);
      } else {
        // Runs are cut on the stored characters; their starts become byte
        // offsets of the UTF-8 text.
        std::vector<std::pair<UInt16, UInt16>> runs;
        for (UInt16 k = 0; k < cRun; ++k) {
          const UInt16 ich = in.ReadUInt16();
          runs.emplace_back(ich, in.ReadUInt16());
        }
        size_t done = 0;
        for (const auto& [ich, ifnt] : runs) {
          const size_t at = std::min<size_t>(ich, units.size());
          if (at < done) continue;
          s.text += DataExtraction::Utf16ToUtf8(units.substr(done, at - done));
          done = at;
          s.runs.push_back({static_cast<UInt32>(s.text.size()), ifnt});
        }
        s.text += DataExtraction::Utf16ToUtf8(units.substr(done));
      }
      in.Skip(cbExtRst);
      sst->strings.push_back(std::move(s));
    }
  } catch (const b2x_exception&) {
    // A table cut short keeps the strings before the cut.
  }
  m_data->sstData = std::move(sst);
}

void WorkbookExtractor::ReadLbl(BiffRecord& r) {
  DefinedNameData name;
  const UInt16 grbit = r.ReadUInt16();
  name.hidden = grbit & 0x0001;
  name.function = grbit & 0x0002;
  name.builtIn = grbit & 0x0020;
  r.ReadByte();  // chKey
  const UInt8 cch = r.ReadByte();
  const UInt16 cce = r.ReadUInt16();
  r.Skip(2);
  name.itab = r.ReadUInt16();
  r.Skip(4);
  name.name = ReadXLUnicodeStringNoCch(r, cch);
  try {
    name.tokens = Ptg::ParseFormulaTokens(r, cce);
  } catch (const b2x_exception&) {
    name.parsed = false;
  }
  m_data->definedNames.push_back(std::move(name));
}

void WorkbookExtractor::ReadSupBook(BiffRecord& r) {
  SupBookData book;
  const UInt16 ctab = r.ReadUInt16();
  const UInt16 cch = r.ReadUInt16();
  if (cch == 0x0401) {
    book.self = true;
  } else if (cch == 0x3A01) {
    book.addIn = true;
  } else {
    book.virtPath = DecodeVirtualPath(ReadXLUnicodeStringNoCch(r, cch));
    const UInt32 tabs = std::min<UInt32>(ctab, r.Remaining() / 3);
    for (UInt32 i = 0; i < tabs; ++i) book.sheetNames.push_back(ReadXLUnicodeString(r));
  }
  m_data->supBooks.push_back(std::move(book));
  m_inXct = false;
}

void WorkbookExtractor::ReadExternSheet(BiffRecord& r) {
  const UInt16 cxti = r.ReadUInt16();
  const UInt32 n = std::min<UInt32>(cxti, r.Remaining() / 6);
  for (UInt32 i = 0; i < n; ++i) {
    XtiData x;
    x.iSupBook = r.ReadUInt16();
    x.itabFirst = r.ReadInt16();
    x.itabLast = r.ReadInt16();
    m_data->externSheets.push_back(x);
  }
}

void WorkbookExtractor::Extract() {
  BiffStream& s = *StreamReader;
  BiffRecord r;
  if (!ReadNextRecord(s, r)) throw ParseException(msg::kOldBiff);
  ReadBOF(r);
  StyleData::StyleData& styles = m_data->styleData;
  while (ReadNextRecord(s, r)) {
    if (r.Id == 0x000A) break;
    if (r.Id == 0x002F) {
      ReadFilePass(r);
      continue;
    }
    try {
    switch (r.Id) {
      case 0x0085: {
        const Records::BoundSheet8 rec(r);
        auto sheet = std::make_shared<WorkSheetData>();
        sheet->lbPlyPos = rec.lbPlyPos;
        sheet->hsState = rec.hsState;
        sheet->dt = rec.dt;
        sheet->name = rec.stName;
        m_data->sheets.push_back(std::move(sheet));
        break;
      }
      case 0x0031:
        styles.fonts.push_back(Records::Font(r).font);
        m_data->hasStyleData = true;
        break;
      case 0x041E: {
        Records::Format rec(r);
        styles.formats[rec.ifmt] = std::move(rec.stFormat);
        break;
      }
      case 0x00E0:
        styles.xfs.push_back(Records::XF(r).xf);
        m_data->hasStyleData = true;
        break;
      case 0x0293: styles.styles.push_back(Records::Style(r).style); break;
      case 0x087D: {
        // Excel 2007 colours of a cell format.
        r.Skip(12 + 2);
        const UInt16 ixfe = r.ReadUInt16();
        r.Skip(2);
        const UInt16 cexts = r.ReadUInt16();
        if (ixfe >= styles.xfs.size()) break;
        StyleData::XFData& xf = styles.xfs[ixfe];
        for (UInt16 i = 0; i < cexts && r.Remaining() >= 4; ++i) {
          const UInt32 at = r.Position();
          const UInt16 type = r.ReadUInt16();
          const UInt16 cb = r.ReadUInt16();
          if (cb < 4) break;
          StyleData::FullColor* target = nullptr;
          switch (type) {
            case 0x04: target = &xf.fore; break;
            case 0x05: target = &xf.back; break;
            case 0x07: target = &xf.top; break;
            case 0x08: target = &xf.bottom; break;
            case 0x09: target = &xf.left; break;
            case 0x0A: target = &xf.right; break;
            case 0x0B: target = &xf.diag; break;
            default: break;
          }
          if (target && cb >= 12) {
            target->type = r.ReadUInt16();
            target->tint = r.ReadInt16();
            target->value = r.ReadUInt32();
          }
          r.Seek(at + cb);
        }
        break;
      }
      case 0x00EB: {
        const Records::MsoDrawingGroup rec(r, s);
        m_data->drawingGroupBytes.insert(m_data->drawingGroupBytes.end(), rec.rgChildRec.begin(), rec.rgChildRec.end());
        break;
      }
      case 0x0866: {
        // The header and footer pictures' drawing group, in as many
        // records as it takes.
        if (r.Length < 14 || !(r.Data()[12] & 0x02)) break;
        m_data->headerFooterDrawingGroupBytes.insert(m_data->headerFooterDrawingGroupBytes.end(), r.Data() + 14,
                                                     r.Data() + r.Length);
        break;
      }
      case 0x0092: styles.palette = Records::Palette(r).rgColor; break;
      case 0x00FC: ReadSST(r); break;
      case 0x0018: ReadLbl(r); break;
      case 0x01AE: ReadSupBook(r); break;
      case 0x0017: ReadExternSheet(r); break;
      case 0x0023:
        // An external name before any workbook has nothing to belong to.
        if (!m_data->supBooks.empty()) {
          r.Skip(6);
          m_data->supBooks.back().externNames.push_back(ReadShortXLUnicodeString(r));
        }
        break;
      case 0x0059:
        if (!m_data->supBooks.empty() && r.Length >= 4) {
          r.ReadInt16();
          ExternSheetCache cache;
          cache.itab = r.ReadUInt16();
          m_data->supBooks.back().caches.push_back(cache);
          m_inXct = true;
        }
        break;
      case 0x005A:
        if (m_inXct && !m_data->supBooks.empty() && !m_data->supBooks.back().caches.empty()) {
          CrnData crn;
          const UInt8 colLast = r.ReadByte();
          crn.colFirst = r.ReadByte();
          crn.row = r.ReadUInt16();
          const UInt32 n = colLast >= crn.colFirst ? colLast - crn.colFirst + 1u : 0u;
          for (UInt32 i = 0; i < n && r.Remaining() >= 9; ++i) {
            const UInt8 type = r.ReadByte();
            switch (type) {
              case 0x01: crn.values.emplace_back(1, Ptg::NumberToText(r.ReadDouble())); break;
              case 0x02: crn.values.emplace_back(2, ReadXLUnicodeString(r)); break;
              case 0x04: crn.values.emplace_back(4, r.ReadByte() ? "1" : "0"); r.Skip(7); break;
              case 0x10: crn.values.emplace_back(16, Ptg::ErrorText(r.ReadByte())); r.Skip(7); break;
              default: crn.values.emplace_back(0, std::string()); r.Skip(8); break;
            }
          }
          m_data->supBooks.back().caches.back().rows.push_back(std::move(crn));
        }
        break;
      case 0x003D: m_data->window1 = Records::Window1(r).window; break;
      case 0x0896: {
        // A custom theme: its package follows the future-record header and
        // continues in ContinueFrt12 records, each with a header of its own.
        // Version 124226 names the default theme and stores none; the other
        // versions store their package.
        const Records::Theme theme(r, s);
        if (theme.dwThemeVersion != 124226 && m_data->themePackage.empty()) m_data->themePackage = theme.themePackage;
        break;
      }
      case 0x088D: styles.dxfs.push_back(Records::DXF(r).format); break;
      case 0x013D: m_data->tabIds = Records::RRTabId(r).sheetIds; break;
      case 0x01A9: {
        CustomWorkbookViewData v;
        r.Skip(4);
        v.iTabid = r.ReadUInt32();
        for (auto& b : v.guid) b = r.ReadByte();
        v.x = r.ReadInt32();
        v.y = r.ReadInt32();
        v.dx = r.ReadInt32();
        v.dy = r.ReadInt32();
        v.wTabRatio = r.ReadUInt16();
        r.Skip(2 + 2 + 4);
        v.name = ReadXLUnicodeString(r);
        m_data->customViews.push_back(std::move(v));
        break;
      }
      case 0x088E: {
        // The default table and pivot styles by name.
        r.Skip(12 + 4);
        const UInt16 cchTable = r.ReadUInt16();
        const UInt16 cchPivot = r.ReadUInt16();
        if ((cchTable + cchPivot) * 2u > r.Remaining()) break;
        AppendUtf16(styles.defaultTableStyle, r.Data() + r.Position(), cchTable);
        AppendUtf16(styles.defaultPivotStyle, r.Data() + r.Position() + cchTable * 2u, cchPivot);
        break;
      }
      case 0x088F: {
        const Records::TableStyle ts(r);
        StyleData::TableStyleData style;
        style.name = ts.name;
        style.pivot = ts.fIsPivot;
        style.table = ts.fIsTable;
        styles.tableStyles.push_back(std::move(style));
        break;
      }
      case 0x0890: {
        // An element of the table style before it.
        if (styles.tableStyles.empty()) break;
        r.Skip(12);
        StyleData::TableStyleElementData e;
        e.tseType = r.ReadUInt32();
        e.size = r.ReadUInt32();
        e.index = r.ReadUInt32();
        styles.tableStyles.back().elements.push_back(e);
        break;
      }
      case 0x0012: m_data->lockStructure = r.ReadUInt16() != 0; break;
      case 0x0019: m_data->lockWindows = r.ReadUInt16() != 0; break;
      case 0x0013: m_data->workbookPassword = r.ReadUInt16(); break;
      case 0x0022: m_data->date1904 = r.ReadUInt16() == 1; break;
      case 0x01BA: m_data->codeName = ReadXLUnicodeString(r); break;
      case 0x0809: {
        // A substream inside the globals: passed over to its end.
        int depth = 1;
        while (depth > 0 && ReadNextRecord(s, r)) {
          if (r.Id == 0x0809) ++depth;
          else if (r.Id == 0x000A) --depth;
        }
        break;
      }
      default: break;
    }
    } catch (const RecordParseException&) {
      // A body shorter than its fields loses that record only.
    }
    if (r.Id != 0x0059 && r.Id != 0x005A && r.Id != 0x003C) m_inXct = false;
  }

  for (auto& sheet : m_data->sheets) {
    if (sheet->dt == 2) {
      if (sheet->lbPlyPos + 4 > s.Length()) continue;
      s.Seek(sheet->lbPlyPos);
      sheet->chartSheetData = std::make_shared<ChartSheetData>();
      try {
        sheet->chartSheetData->chartSheetSequence = std::make_shared<ChartSheetSequence>(&s);
      } catch (const b2x_exception&) {
        // The sheet stays, without its chart.
        KYV_WARN("chart substream read", msg::kChartDropped);
      }
      continue;
    }
    if (sheet->dt != 0) continue;
    if (sheet->lbPlyPos + 4 > s.Length()) continue;
    s.Seek(sheet->lbPlyPos);
    WorksheetExtractor sheetExtractor(&s, sheet.get(), m_data);
    sheetExtractor.Extract();
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
