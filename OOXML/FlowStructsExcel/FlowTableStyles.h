#pragma once
// Table styles as a styles part declares them: regions of a table mapped to
// differential formats.
#include <map>
#include <optional>
#include <utility>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/FlowStructsExcel/FlowStyleRecords.h"

namespace kyv {
namespace OOXML {
namespace Excel {

struct FlowTableStyleElement {
  // The dxf id, and the format it names once the converter has resolved it
  // (null until then, and for an id past the end of the formats).
  std::optional<std::pair<UInt32, FlowDifferentialFormat*>> m_dxf;
  std::optional<UInt32> m_size;  // stripe size; absent reads as 1
  std::optional<UInt32> m_type;  // element-type token, equal to the map key
};

struct FlowTableStyle {
  std::map<UInt32, FlowTableStyleElement> m_elements;  // by element-type token
  std::optional<StringRef> m_name;
};

struct FlowTableStyles {
  FlexVector<FlowTableStyle> m_styles;
  std::optional<StringRef> m_default_table_style;
  std::optional<StringRef> m_default_pivot_style;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
