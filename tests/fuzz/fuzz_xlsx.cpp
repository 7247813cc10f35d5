// Input bytes become the worksheet, styles and shared-strings parts of a
// fixed workbook package (split at the first two NUL bytes), or the input is
// the whole package when it starts like a ZIP archive, which the
// workbook converter collects and lays out into a null stream under its
// cell, grid and page caps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/OfficeFileBase.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

using namespace kyv;

namespace {

// Used in two roles: with a suffix such as /worksheet it is a relationship type, and as it stands
// it is the r namespace of the workbook XML.
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Builds the package in memory and hands the caller a filter ready for reading. The workbook part
// comes first because the other three are related from it, and its own XML comes last because it
// must name the sheet by its relationship id.
std::unique_ptr<Filters::Filter> Package(const std::string& sheet, const std::string& styles, const std::string& sst) {
  OPC::Package p;
  OPC::Part* wb = p.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/officeDocument", "xl/workbook.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 1);
  std::string id;
  // This call fills in id, which the r:id attribute below needs to lead from the sheet element to
  // this part.
  OPC::Part* ws = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/worksheet", "worksheets/sheet1.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", 1, &id);
  // The bytes of the three parts are stored as they came, so each may be empty or malformed.
  ws->SetBytes(sheet.data(), sheet.size());
  OPC::Part* st = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/styles", "styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", 1);
  st->SetBytes(styles.data(), styles.size());
  OPC::Part* ss = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/sharedStrings", "sharedStrings.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml", 1);
  ss->SetBytes(sst.data(), sst.size());
  // localSheetId 0 ties the print area to the first and only sheet. The range covers 8 columns by
  // 40 rows, and its prefix S must match the sheet's name.
  const std::string book = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                           "\"><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S!$A$1:$H$40"
                           "</definedName></definedNames><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"" + id +
                           "\"/></sheets></workbook>";
  wb->SetBytes(book.data(), book.size());
  auto sink = std::make_unique<Filters::MemoryFilter>(4096, false);
  {
    // The writer is gone before the sink is switched to input, so the archive is complete when it
    // is read.
    Filters::FilterWriter w(*sink);
    p.Save(w);
  }
  sink->SetAsInputFilter();
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static's initialiser sets the caps on the first input only; they hold for the later ones
  // too.
  static const bool once = [] {
    OOXML::SetExcelCellCountCap(20000);
    Layout::SetMaxTableGridEntries(200000);
    return true;
  }();
  (void)once;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A real workbook seeds the whole package; anything else fills the parts.
  const bool whole = size >= 2 && data[0] == 'P' && data[1] == 'K';
  // With A, NUL, B, NUL, C the cuts are a = 1 and b = 3, and the parts are A, B and C. With no NUL
  // the whole input is the sheet, since substr accepts npos as a length; with one, the shared
  // strings are empty. A third NUL stays inside the shared strings.
  const size_t a = input.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  const std::string sheet = input.substr(0, a);
  const std::string styles = a == std::string::npos ? std::string() : input.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  const std::string sst = b == std::string::npos ? std::string() : input.substr(b + 1);
  try {
    // Only the chosen branch runs, so the fixed package is not built for a whole archive.
    OOXML::OfficeFileBase file(whole ? std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size))
                                     : Package(sheet, styles, sst),
                               nullptr);
    // Declared before the converter and the loop, which take its address, and so destroyed after
    // them.
    Layout::ConversionRunInfo info;
    OOXML::Excel2FlowConverter converter(file, nullptr, &info);
    converter.GetInitialFlowDoc();
    Layout::ProviderPageLoop loop(converter, &info);
    loop.Start(Layout::NullContentStream::Shared());
    // The count is tested before NextPage(), so after 64 pages no further one is laid out, however
    // long the sheet is.
    for (int pages = 0; pages < 64 && loop.NextPage(); ++pages) {
    }
  } catch (const Common::Exception&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
