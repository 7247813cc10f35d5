// Evaluates the input as a spreadsheet formula over a small workbook with
// defined names (one of them cyclic), a table and a hidden row. The nesting
// and text-length caps must keep every input finite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"

using namespace kyv::OOXML::Excel;

namespace {

struct FuzzBook {
  MemoryCellValuesProvider sheet{"Sheet1"};
  MemoryCellValuesProvider other{"Other Sheet"};
  WorkbookNames names;
  FuzzBook() {
    for (int r = 1; r <= 6; ++r) {
      sheet.SetCell(SingleReference(r, 1), CellValue(double(r * 3 - 7)));
      sheet.SetCell(SingleReference(r, 2), CellValue(r % 2 ? "odd" : "Even"));
    }
    sheet.SetCell(SingleReference(1, 3), CellValue(ExcelError::Div0));
    sheet.SetCell(SingleReference(2, 3), CellValue(true), "ROW()+C2");
    sheet.HideRow(3);
    sheet.AddTable("T", SingleReference(1, 1), SingleReference(6, 2), {"Num", "Word"});
    other.SetCell(SingleReference(1, 1), CellValue(42.0));
    names.AddSheet(0, &sheet);
    names.AddSheet(1, &other);
    names.DefineName(std::nullopt, "Total", "SUM(Sheet1!A1:A6)");
    names.DefineName(std::nullopt, "Self", "Self+1");
    names.DefineName(std::nullopt, "Ping", "Pong");
    names.DefineName(std::nullopt, "Pong", "Ping");
    names.DefineName(0, "Cells", "$A$1:$B$6");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static FuzzBook book;
  std::string formula(reinterpret_cast<const char*>(data), size);
  try {
    FormulaSolverImpl solver(&book.sheet, &book.names, formula, SingleReference(4, 4),
                             SingleReference(2, 2));
    FormulaResult r = solver.SolveFormula();
    (void)r;
  } catch (const std::exception&) {
    // Broken invariants leave the engine as exceptions; they are not crashes.
  }
  return 0;
}
