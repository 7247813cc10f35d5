#pragma once
// A workbook as a flow document: the converter collects the style sheet, the
// shared strings, the defined names and every sheet of the workbook when it
// is made, and the layout engine then asks it for one shown sheet per item,
// each laid out as a run of page sections by FlowSheetBuilder.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <vector>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Types.h"
#include "OOXML/FlowConverterBase.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"
#include "OOXML/FlowStructsExcel/FlowLocaleData.h"
#include "OOXML/FlowStructsExcel/FlowSheetRecords.h"
#include "OOXML/FlowStructsExcel/FlowStyleSheet.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
class PaginationDescription;
class SimpleFlowDocument;
class iTextStyle;
}  // namespace Layout
namespace OPC {
class Part;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

namespace Excel {
struct SharedTextAdvances;
}
class OfficeFileBase;
class OfficeToPDFOptions;
class PivotCacheLayout;
struct FlowTheme;

// The workbook-wide cap on collected cells, whatever the options allow: a
// setting of the process.
UInt64 GetExcelCellCountCap();
void SetExcelCellCountCap(UInt64 cells);

// "A1" or "$A$1" to 1-based row and column; false for anything else.
bool ParseCellReference(std::string_view text, UInt32& row, UInt32& column);
// "A1:B2" (or one cell) to a range with ordered corners.
bool ParseRangeReference(std::string_view text, Excel::FlowMergeCell& out);
// The paper of a page setup in twips: paperSize 1 to 66 by the paper table;
// otherwise the explicit paperWidth and paperHeight (twips, when given),
// else Letter.
void ApplyPaperSize(Excel::FlowPageSetup& setup, std::optional<Int32> paper_width, std::optional<Int32> paper_height);

class Excel2FlowConverter : public FlowConverterBase {
public:
  // Collects the workbook; throws OOXMLBadOfficeDocException for a file that
  // is no workbook or holds more cells than allowed. `options` and
  // `run_info` may be null and are borrowed.
  Excel2FlowConverter(OfficeFileBase& file, const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info);
  ~Excel2FlowConverter() override;
  Excel2FlowConverter(const Excel2FlowConverter&) = delete;
  Excel2FlowConverter& operator=(const Excel2FlowConverter&) = delete;

  // ---- The converter's operations ----
  Layout::SimpleFlowDocument* GetFlowDoc() override;
  Layout::SimpleFlowDocument* GetPartialFlowDoc() override;
  // True once no sheet is left to build (also for a workbook without any).
  bool IsFinished() override { return m_next_item >= m_sheets.size(); }
  void GetRemainingFlowDoc() override;
  Int32 GetCurrentItemCount() override { return m_items_produced; }
  OfficeFileBase* GetDocumentPackage() override { return m_file; }
  // Builds the next shown sheet and returns its first page's section; null
  // when none is left. A sheet that fails is reported, marked failed and
  // passed over.
  Layout::iContentNode* BuildItem() override;

  // ---- What the sheet builder reads ----
  bool GetOptionBool(const char* key, bool fallback) const;
  double GetOptionNumber(const char* key, double fallback) const;
  OfficeFileBase& GetFile() const { return *m_file; }
  const Excel::FlowStyleSheet& StyleSheet() const { return m_styles; }
  const Excel::FlowLocaleData& Locale() const { return m_locale; }
  Common::DataFormatter& Formatter() { return m_formatter; }
  Excel::WorkbookNames& Names() { return m_names; }
  bool IsDate1904() const { return m_names.IsDate1904(); }
  const std::array<UInt32, 12>& ThemeColors() const { return m_theme_colors; }
  // The workbook's theme for drawings; null when it has none.
  const std::shared_ptr<const FlowTheme>& DrawingTheme() const { return m_drawing_theme; }
  // A typeface of the theme's fonts: major or minor, slot 0 Latin, 1 East
  // Asian, 2 complex script; empty when the theme gives none.
  const std::string& ThemeTypeface(bool major, Int32 slot) const { return m_theme_typefaces[(major ? 0 : 3) + std::clamp(slot, 0, 2)]; }
  const std::vector<std::unique_ptr<Excel::FlowWorkSheet>>& Sheets() const { return m_sheets; }
  const std::string& FileName() const { return m_file_name; }
  // The number format code of an id: the workbook's own, else the built-in.
  std::string NumberFormatCode(UInt32 id) const;
  // An ARGB colour of a style-sheet colour; none when it gives nothing.
  std::optional<UInt32> ResolveColor(const Excel::FlowColor& color) const;

  const std::vector<std::string>& Warnings() const { return GetWarnings(); }
  Layout::PaginationDescription& Pagination() { return *m_pagination; }

  // The pages need only the flow document: with this on, every sheet's
  // cell records are dropped once the last sheet is built, before layout.
  void SetReleaseCellsWhenBuilt(bool on) { m_release_cells = on; }

  // Tab-separated export: no pages are built; each sheet's cell texts are
  // kept, one row of texts per sheet row.
  void SetTabSeparatedExport(bool on) { m_tsv_export = on; }
  bool IsTabSeparatedExport() const { return m_tsv_export; }
  struct SheetTexts {
    std::string name;
    std::vector<std::vector<std::string>> rows;
  };
  std::vector<SheetTexts>& ExportedTexts() { return m_exported; }
  // The cell texts of one sheet, formatted as the pages show them.
  SheetTexts CollectSheetTexts(Excel::FlowWorkSheet& sheet);

  // Plain characters' advances by font, measured once for all the sheets of
  // the workbook when a text first needs them (see FlowSheetBuilder::TextWidth).
  struct TextAdvances {
    std::string key;
    double advance[95];  // points, by character from 0x20; NaN: not measured yet
    // Where the measurements come from and go to, shared by the workbooks
    // of the process when the style allows.
    std::shared_ptr<Excel::SharedTextAdvances> source;
  };
  std::vector<TextAdvances>& SheetTextAdvances() { return m_text_advances; }

private:
  void ReadWorkbook();
  void ReadTheme(OPC::Part* part);
  void ReadStyles(OPC::Part* part);
  void ReadSharedStrings(OPC::Part* part);
  void ReadSheet(Excel::FlowWorkSheet& sheet, OPC::Part* part);
  void ReadPrintArea(Excel::FlowWorkSheet& sheet);
  // The sheet's pivot tables over the cells it stores; the cells it leaves
  // out are laid out from the table's cached records, and a table that can
  // be neither is reported by name.
  void ReadPivotTables(Excel::FlowWorkSheet& sheet, OPC::Part* part);
  // The pivot table of `pivot` laid out from its cache's records; false
  // when it cannot be (the layout's Problem() says why).
  bool LayOutPivotFromCache(OPC::Part* pivot, const XML::ParserBranchBase* definition, PivotCacheLayout& layout);
  // The subheading and subtotal rows of a pivot table whose sheet stores
  // its cells, from the definition's row items (the rows from
  // `first_data_row` of the table's `rows`).
  static void ReadPivotRowKinds(const XML::ParserBranchBase* definition, UInt32 first_data_row, UInt32 rows,
                                Excel::FlowTable& table);
  // The laid-out cells into the sheet where it stores no value; the count
  // filled.
  UInt64 FillPivotCells(Excel::FlowSheetData& data, const Excel::FlowMergeCell& range, const PivotCacheLayout& layout);
  // The drawing part a worksheet's drawing element names, into the sheet's
  // record; a drawing that fails is reported and left out.
  void ReadSheetDrawing(Excel::FlowWorkSheet& sheet, OPC::Part* sheet_part, const XML::ParserBranchBase& element);
  void CountCells(UInt64 more);
  // Warns of formula cycles and over-long formula chains found so far.
  void ReportFormulaTrouble();

  OfficeFileBase* m_file;
  Excel::FlowStyleSheet m_styles;
  Excel::FlowLocaleData m_locale;
  Common::DataFormatter m_formatter;
  Excel::WorkbookNames m_names;
  Excel::FlowSharedStringTable m_shared_strings;
  std::array<UInt32, 12> m_theme_colors{};
  std::array<bool, 12> m_theme_present{};
  std::array<std::string, 6> m_theme_typefaces;  // major Latin, East Asian, complex; minor likewise
  std::shared_ptr<const FlowTheme> m_drawing_theme;  // null: the built-in one
  Int64 m_picture_budget = Int64(1) << 30;           // bytes of drawing pictures left to read
  std::vector<std::unique_ptr<Excel::FlowWorkSheet>> m_sheets;
  std::vector<std::pair<std::string, std::string>> m_defined_names;  // (scope name or "", name) in order
  std::string m_file_name;
  size_t m_next_item = 0;
  Int32 m_items_produced = 0;
  Int32 m_built_sheets = 0;
  UInt64 m_cell_count = 0;
  UInt64 m_max_cells = 0;  // 0: only the process cap
  bool m_tsv_export = false;
  bool m_release_cells = false;
  std::vector<SheetTexts> m_exported;
  std::vector<TextAdvances> m_text_advances;
};

}  // namespace OOXML
}  // namespace kyv
