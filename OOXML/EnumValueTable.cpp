#include "OOXML/EnumValueTable.h"

#include <algorithm>
#include <iterator>

namespace kyv {
namespace OOXML {
namespace {

// Sorted by id. The ids are the names' positions in the schema's table, which
// orders names by length and then by character codes. The table-style words
// (border styles, table element types, compound lines, font collections and
// the preset colour black) hold provisional ids spaced between
// the fixed ones in that same order, so maps keyed by them already sort as the
// generated table will; callers compare words, never these numbers.
constexpr EnumValue kValues[] = {
    {"arc", 106},
    {"can", 118},
    {"dbl", 140},
    {"pie", 176},
    {"sng", 200},
    {"line", 302},
    {"rect", 331},
    {"thin", 345},
    {"black", 385},
    {"cloud", 411},
    {"major", 457},
    {"minor", 503},
    {"solid", 549},
    {"thick", 640},
    {"double", 731},
    {"medium", 822},
    {"ellipse", 914},
    {"totalRow", 1083},
    {"headerRow", 1252},
    {"lastColumn", 1421},
    {"wholeTable", 1590},
    {"firstColumn", 1759},
    {"bentConnector2", 1929},
    {"firstRowStripe", 1950},
    {"firstHeaderCell", 1972},
    {"pageFieldLabels", 1993},
    {"pageFieldValues", 2015},
    {"secondRowStripe", 2036},
    {"firstSubtotalRow", 2058},
    {"firstColumnStripe", 2079},
    {"secondSubtotalRow", 2101},
    {"firstRowSubheading", 2122},
    {"secondColumnStripe", 2144},
    {"thirdRowSubheading", 2165},
    {"firstSubtotalColumn", 2187},
    {"secondRowSubheading", 2208},
    {"accentBorderCallout1", 2230},
    {"firstColumnSubheading", 2253},
    {"thirdColumnSubheading", 2276},
    {"secondColumnSubheading", 2299},
    {"flowChartPredefinedProcess", 2323},
};

// Longer texts are never names of the schema.
constexpr UInt32 kMaxTextLength = 35;

}  // namespace

EnumValue LookupEnumValue(const char* text, UInt32 length) {
  if (text == nullptr || length == 0 || length > kMaxTextLength) return {};
  const std::string_view key(text, length);
  for (const EnumValue& value : kValues) {
    if (value.text == key) return value;
  }
  return {};
}

EnumValue EnumValueText(UInt32 id) {
  if (id == 0 || id > 0xFFFF) return {};
  const EnumValue* it = std::lower_bound(std::begin(kValues), std::end(kValues), id,
                                         [](const EnumValue& v, UInt32 key) { return v.id < key; });
  if (it == std::end(kValues) || it->id != id) return {};
  return *it;
}

}  // namespace OOXML
}  // namespace kyv
