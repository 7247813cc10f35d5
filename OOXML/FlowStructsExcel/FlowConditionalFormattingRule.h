#pragma once
// The attributes every conditional-format rule has (x:cfRule and
// x14:cfRule), read into the rule record; the rule's colour scale, data
// bar, icon set, formulas and format are read by the workbook converter.
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace Excel {

struct FlowConditionalFormattingRule {
  std::optional<bool> m_above_average;
  std::optional<bool> m_equal_average;
  std::optional<Int32> m_std_dev;
  std::optional<bool> m_bottom;
  std::optional<UInt16> m_operator;  // enumeration value id
  std::optional<bool> m_percent;
  std::optional<UInt32> m_priority;
  std::optional<UInt32> m_rank;
  std::optional<bool> m_stop_if_true;
  std::optional<std::string> m_text;
  std::optional<UInt16> m_type;  // enumeration value id

  // Reads the common attributes; a rule without `type` throws
  // OOXMLException after the others are read.
  void CollectCommon(const XML::ParserBranchBase* rule);
};

// The rules of a conditionalFormatting element (x: or x14:) in document
// order. A rule that cannot be read is skipped with a warning instead of
// failing the sheet.
std::vector<FlowConditionalFormattingRule> CollectConditionalFormattingRules(const XML::ParserBranchBase* formatting,
                                                                             std::vector<std::string>& warnings);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
