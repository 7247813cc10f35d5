// Each input line is the formula of an expression rule over A1:J10 of a
// small sheet (numbers, text and blanks); the first line also serves as a
// cell-is rule's bound and a colour scale's formula threshold. The workbook
// is converted into a null stream under the converter's caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WorkbookFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kyv::fuzzkit::Escaped;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string rules;
  int priority = 1;
  std::string first;
  for (size_t at = 0; at <= input.size() && priority <= 16;) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    const std::string formula = Escaped(input.substr(at, end - at));
    if (priority == 1) first = formula;
    rules += "<conditionalFormatting sqref=\"A1:J10\"><cfRule type=\"expression\" dxfId=\"" + std::to_string(priority % 2) +
             "\" priority=\"" + std::to_string(priority) + "\"><formula>" + formula + "</formula></cfRule>"
             "</conditionalFormatting>";
    ++priority;
    at = end + 1;
  }
  rules += "<conditionalFormatting sqref=\"B2:I9 A:A\"><cfRule type=\"cellIs\" operator=\"between\" dxfId=\"0\" "
           "priority=\"40\"><formula>" + first + "</formula><formula>50</formula></cfRule>"
           "<cfRule type=\"colorScale\" priority=\"41\"><colorScale><cfvo type=\"formula\" val=\"" + first +
           "\"/><cfvo type=\"max\"/><color rgb=\"FF000000\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>"
           "</conditionalFormatting>";
  kyv::fuzzkit::ConvertWorkbook(kyv::fuzzkit::WorkbookPackage(rules, std::string()));
  return 0;
}
