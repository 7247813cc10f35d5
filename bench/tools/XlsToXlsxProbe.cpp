// Converts a binary workbook to .xlsx (or, for an input ending in .doc, a
// binary Word document to .docx) with the built-in translator, for
// comparisons by hand: xls_to_xlsx_probe IN.xls OUT.xlsx. Exit status 1
// when the conversion fails, with its message on standard error.
#include <cstdio>
#include <string>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"
#include "office_b2x/WordProcessing/DocToDocx.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xls_to_xlsx_probe IN.xls OUT.xlsx\n");
    return 2;
  }
  const std::string in = argv[1];
  const bool word = in.size() > 4 && (in.compare(in.size() - 4, 4, ".doc") == 0 ||
                                      in.compare(in.size() - 4, 4, ".DOC") == 0);
  try {
    if (word) {
      if (kyv::b2xtranslator::ConvertDocFileToDocx(argv[1], argv[2]))
        std::fprintf(stderr, "note: a macro-enabled package (.docm)\n");
    } else {
      kyv::b2xtranslator::ConvertXlsFileToXlsx(argv[1], argv[2]);
    }
  } catch (const kyv::Common::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
