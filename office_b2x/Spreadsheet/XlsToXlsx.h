#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv::b2xtranslator {

// Converts a binary Excel workbook (BIFF8, plain or RC4 encrypted) to the
// bytes of an .xlsx package. max_cells limits the cells read (0: none).
// Every failure is a b2x_exception (code 2).
std::vector<UInt8> ConvertXlsToXlsx(const std::vector<UInt8>& xls, const UString& password = UString(),
                                    Int64 max_cells = 0);

// The same from a file to a file; a failed conversion leaves no output file.
void ConvertXlsFileToXlsx(const std::string& xls_path, const std::string& xlsx_path,
                          const UString& password = UString(), Int64 max_cells = 0);

}  // namespace kyv::b2xtranslator
