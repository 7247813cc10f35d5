// Input bytes become the drawing part of a one-sheet workbook and the
// conditional formats of its sheet (split at the first NUL byte); the sheet
// holds numbers, text and blanks in A1:J10. The workbook is converted into
// a null stream under the converter's caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WorkbookFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string drawing = input.substr(0, cut);
  const std::string formats = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  kyv::fuzzkit::ConvertWorkbook(kyv::fuzzkit::WorkbookPackage(formats, drawing.empty() ? std::string(" ") : drawing));
  return 0;
}
