// Converts a binary workbook to .xlsx with the built-in translator, for
// comparisons by hand: xls_to_xlsx_probe IN.xls OUT.xlsx. Exit status 1
// when the conversion fails, with its message on standard error.
#include <cstdio>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xls_to_xlsx_probe IN.xls OUT.xlsx\n");
    return 2;
  }
  try {
    kyv::b2xtranslator::ConvertXlsFileToXlsx(argv[1], argv[2]);
  } catch (const kyv::b2x_exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
