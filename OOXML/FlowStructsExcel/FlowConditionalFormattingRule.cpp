/*
 * Reads the attributes that conditional-format rules share and gathers the rules of one formatting
 * element. The collector starts a fresh record for each cfRule child and keeps it only when the
 * common read succeeds. A rule without a type fails by exception, which is caught here and turned
 * into a warning, so the rules after it are still read.
 */
#include "OOXML/FlowStructsExcel/FlowConditionalFormattingRule.h"

#include <algorithm>
#include <cstdint>

#include "OOXML/EnumValueTable.h"
#include "OOXML/FlowStructsWord/ChartXmlAccess.h"
#include "OOXML/OOXMLException.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace Excel {

using namespace ChartXml;

namespace {

std::optional<UInt16> EnumAttr(const Node* e, const char* name) {
  const auto text = Attr(e, name);
  if (!text) return std::nullopt;
  return LookupEnumValue(*text).id;
}

}  // namespace

// An absent attribute leaves its field as it was. A null rule returns without throwing, so m_type
// can still be empty afterwards.
void FlowConditionalFormattingRule::CollectCommon(const Node* rule) {
  if (rule == nullptr) return;
  if (const auto v = AttrBool(rule, "aboveAverage")) m_above_average = v;
  if (const auto v = AttrBool(rule, "equalAverage")) m_equal_average = v;
  if (const auto v = AttrBool(rule, "bottom")) m_bottom = v;
  if (const auto v = AttrInt(rule, "stdDev")) m_std_dev = static_cast<Int32>(std::clamp<Int64>(*v, INT32_MIN, INT32_MAX));
  if (const auto v = EnumAttr(rule, "operator")) m_operator = v;
  if (const auto v = AttrBool(rule, "percent")) m_percent = v;
  if (const auto v = AttrUInt(rule, "priority")) m_priority = v;
  // Unlike the other fields, rank is overwritten when its attribute is absent: it becomes 0, not
  // empty.
  m_rank = AttrUInt(rule, "rank").value_or(0);
  if (const auto v = AttrBool(rule, "stopIfTrue")) m_stop_if_true = v;
  if (const auto v = Attr(rule, "text")) m_text = v;
  const auto type = EnumAttr(rule, "type");
  if (!type)
    throw OOXMLException("false", 79, "OOXML/FlowStructsExcel/FlowConditionalFormattingRule",
                         "kyv::OOXML::Excel::FlowConditionalFormattingRule::CollectCommon", "false", 0);
  m_type = type;
}

std::vector<FlowConditionalFormattingRule> CollectConditionalFormattingRules(const Node* formatting,
                                                                             std::vector<std::string>& warnings) {
  std::vector<FlowConditionalFormattingRule> out;
  UInt32 position = 0;
  for (const Node* rule : Children(formatting, "cfRule")) {
    // Counted before the read, so a skipped rule still uses up its number and the warning gives
    // its place among the cfRule children.
    ++position;
    FlowConditionalFormattingRule r;
    try {
      r.CollectCommon(rule);
    } catch (const OOXMLException&) {
      warnings.push_back("Conditional-format rule " + std::to_string(position) + " has no type; skipped");
      continue;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
