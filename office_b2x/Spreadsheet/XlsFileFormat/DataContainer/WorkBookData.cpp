/*
 * Enforces the workbook's cell limit and builds the sheet prefix of a 3-D reference. The prefix
 * lookup runs from externSheets to supBooks, then to this workbook's sheets or an external book's
 * sheet names, checking each index before it is used.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"

#include <cinttypes>
#include <cstdio>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer {

void WorkBookData::IncrementCellCount() {
  ++totalCellCount;
  // The count is raised first, so the limit itself is allowed: with 100, the 101st cell throws.
  if (maxAllowedCellCount != 0 && totalCellCount > maxAllowedCellCount) {
    char tail[40];
    std::snprintf(tail, sizeof tail, "%" PRId64 ").", static_cast<Int64>(maxAllowedCellCount));
    throw b2x_exception("totalCellCount <= maxAllowedCellCount", __LINE__,
                        "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData",
                        "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer::WorkBookData::IncrementCellCount",
                        (std::string(msg::kCellCountPrefix) + tail).c_str(), 2);
  }
}

std::string WorkBookData::GetIXTIString(UInt16 ixti, bool* ok) const {
  *ok = false;
  if (ixti >= externSheets.size()) return {};
  const XtiData& x = externSheets[ixti];
  if (x.iSupBook >= supBooks.size()) return {};
  const SupBookData& book = supBooks[x.iSupBook];
  // Tested while still signed, because the casts to size_t below would turn a negative tab into a
  // huge index.
  if (x.itabFirst < 0 || x.itabLast < 0) return {};
  if (book.self) {
    const auto first = static_cast<size_t>(x.itabFirst), last = static_cast<size_t>(x.itabLast);
    // Both ends must exist here, while an external book needs only its first sheet.
    if (first >= sheets.size() || last >= sheets.size()) return {};
    *ok = true;
    std::string text = sheets[first]->name;
    if (first != last) {
      text += ':';
      text += sheets[last]->name;
    }
    return text;
  }
  if (book.addIn) return {};
  const auto first = static_cast<size_t>(x.itabFirst), last = static_cast<size_t>(x.itabLast);
  // Book number 2 with sheets Jan to Mar gives "[2]Jan:Mar"; no quotes are added.
  std::string prefix("[");
  prefix += std::to_string(book.number);
  prefix += ']';
  if (first >= book.sheetNames.size()) return {};
  *ok = true;
  prefix += book.sheetNames[first];
  // A last sheet outside the list is left out and *ok stays true, giving "[2]Jan".
  if (last != first && last < book.sheetNames.size()) {
    prefix += ':';
    prefix += book.sheetNames[last];
  }
  return prefix;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer
