#pragma once
// The chart-style (cs:chartStyle) and colour-style (cs:colorStyle) parts
// beside a chart part: the formatting a chart shows where its own part
// states none. The colour walk applies them first (FlowChartColors.h).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OOXML/Common/DrawingMLText.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class ParserRoot;
struct DrawingContext;

struct FlowChartStyleEntry {
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<FlowDmlRunProperties> m_default_run;  // cs:defRPr
  std::optional<FlowSolidFill> m_font_color;          // the colour of cs:fontRef
};

// Entries by element name ("chartArea", "dataPoint", "valueAxis" ...).
struct FlowChartStyle {
  std::map<std::string, FlowChartStyleEntry> m_entries;
  std::shared_ptr<ParserRoot> m_root;

  const FlowChartStyleEntry* Entry(const std::string& name) const {
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
  }
};

// The series colours: the listed colours in turn, each round of them with
// the next variation's transforms ("cycle"); the "within" methods shade
// one colour from dark to light across the series.
struct FlowChartColorStyle {
  std::string m_method = "cycle";
  std::vector<FlowSolidFill> m_colors;
  std::vector<std::vector<std::pair<UInt32, UInt32>>> m_variations;

  // Series `index` of `count`; nothing without colours.
  std::optional<FlowSolidFill> SeriesColor(UInt32 index, UInt32 count) const;
};

// The entries of a cs:chartStyle root, each with its shape properties,
// default run properties and font-reference colour.
void CollectChartStyle(FlowChartStyle& style, const XML::ParserBranchBase* root, DrawingContext& ctx);
// The colours, variations and method of a cs:colorStyle root.
void CollectColorStyle(FlowChartColorStyle& colors, const XML::ParserBranchBase* root);

}  // namespace OOXML
}  // namespace kyv
