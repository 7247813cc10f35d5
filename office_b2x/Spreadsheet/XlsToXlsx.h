#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv::b2xtranslator {

struct XlsConversionOptions {
  UString password;
  // The cells read at most (0: none).
  Int64 max_cells = 0;
  // A workbook with a VBA project becomes a macro-enabled package holding
  // it; false drops the project and gives a plain workbook package.
  bool keep_macros = true;
  // When set, hears one line for each thing of the workbook the package
  // does not carry (a form control, which is not drawn).
  std::vector<std::string>* warnings = nullptr;
};

// Converts a binary Excel workbook (BIFF8, plain or RC4 encrypted) to the
// bytes of an .xlsx package. max_cells limits the cells read (0: none).
// A VBA project is dropped. Every failure is a b2x_exception (code 2).
std::vector<UInt8> ConvertXlsToXlsx(const std::vector<UInt8>& xls, const UString& password = UString(),
                                    Int64 max_cells = 0);

// The same from a file to a file; a failed conversion leaves no output file.
void ConvertXlsFileToXlsx(const std::string& xls_path, const std::string& xlsx_path,
                          const UString& password = UString(), Int64 max_cells = 0);

// The same with options: with keep_macros a workbook that has a VBA project
// gives a macro-enabled package (.xlsm) with the project in
// xl/vbaProject.bin.
std::vector<UInt8> ConvertXlsToXlsx(const std::vector<UInt8>& xls, const XlsConversionOptions& options);
void ConvertXlsFileToXlsx(const std::string& xls_path, const std::string& xlsx_path,
                          const XlsConversionOptions& options);

}  // namespace kyv::b2xtranslator
