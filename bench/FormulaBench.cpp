// Formulas per second of the spreadsheet formula engine over an in-memory
// sheet of 10,000 rows.
#include <benchmark/benchmark.h>

#include <string>

#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"

using namespace kyv::OOXML::Excel;

namespace {

// Solves single formulas over a static sheet of 10,000 rows and reports formulas per second.
// BenchBook fills column A with the row number modulo 97, B with one of four words and C with the
// row number, and defines names that build on each other. Run solves the given formula again and
// again against that shared book. The names hold a pointer to the sheet, so a book must not be
// copied or moved.
struct BenchBook {
  MemoryCellValuesProvider sheet{"Sheet1"};
  WorkbookNames names;
  BenchBook() {
    const char* words[] = {"north", "south", "east", "west"};
    for (int r = 1; r <= 10000; ++r) {
      sheet.SetCell(SingleReference(r, 1), CellValue(double(r % 97)));
      sheet.SetCell(SingleReference(r, 2), CellValue(words[r % 4]));
      sheet.SetCell(SingleReference(r, 3), CellValue(double(r)));
    }
    names.AddSheet(0, &sheet);
    names.DefineName(std::nullopt, "Rate", "0.05");
    names.DefineName(std::nullopt, "Base", "Sheet1!$A$10*Rate");
    names.DefineName(std::nullopt, "Price", "Base*(1+Rate)");
  }
};

BenchBook& Book() {
  static BenchBook book;
  return book;
}

void Run(benchmark::State& state, const std::string& formula) {
  BenchBook& book = Book();
  for (auto _ : state) {
    // A new solver each time, so its setup is measured along with the evaluation. The formula is
    // placed in E1, outside the data in A to C, so it cannot refer to itself.
    FormulaSolverImpl solver(&book.sheet, &book.names, formula, SingleReference(1, 5));
    FormulaResult r = solver.SolveFormula();
    benchmark::DoNotOptimize(r);
  }
  state.counters["formulas/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FormulaSum10000(benchmark::State& state) { Run(state, "SUM(A1:A10000)"); }
BENCHMARK(BM_FormulaSum10000);

void BM_FormulaNestedIfVlookup(benchmark::State& state) {
  // FALSE asks for an exact match: 500 is found in row 500, is above 100, and A5 is 5, so the
  // result is "big".
  Run(state, "IF(VLOOKUP(500,C1:C10000,1,FALSE)>100,IF(A5>3,\"big\",\"small\"),\"none\")");
}
BENCHMARK(BM_FormulaNestedIfVlookup);

void BM_FormulaCountif10000(benchmark::State& state) {
  // Only "north" begins with n; it stands in every fourth row, so 2,500 cells match.
  Run(state, "COUNTIF(B1:B10000,\"n*\")");
}
BENCHMARK(BM_FormulaCountif10000);

void BM_FormulaSumifs10000(benchmark::State& state) {
  // Both conditions must hold in the same row: rows 2, 6 and 10 are "east" but not above 10, so
  // row 14 is the first one added.
  Run(state, "SUMIFS(A1:A10000,B1:B10000,\"east\",A1:A10000,\">10\")");
}
BENCHMARK(BM_FormulaSumifs10000);

// Resolves a chain of names: Base is A10 * Rate = 10 * 0.05 = 0.5, Price is 0.5 * 1.05 = 0.525,
// and the result is 1.05.
void BM_FormulaDefinedName(benchmark::State& state) { Run(state, "Price*2"); }
BENCHMARK(BM_FormulaDefinedName);

}  // namespace
