#include "OOXML/EnumValueTable.h"

#include <algorithm>
#include <iterator>

namespace kyv {
namespace OOXML {
namespace {

// Sorted by id. The ids are the names' positions in the schema's table, which
// orders names by length and then by character codes.
constexpr EnumValue kValues[] = {
    {"arc", 106},
    {"can", 118},
    {"pie", 176},
    {"line", 302},
    {"rect", 331},
    {"cloud", 411},
    {"ellipse", 914},
    {"bentConnector2", 1929},
    {"accentBorderCallout1", 2230},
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
