#pragma once
// The 74 built-in presentation table styles, named by GUID identifiers. Each
// family's base builds the whole body; a variant hands its base a colour
// function that recolours the family colour while the body is built.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Common/Types.h"
#include "OOXML/Base/DrawingMLValues.h"
#include "OOXML/FlowStructsPowerpoint/FlowTableStyles.h"

namespace kyv {
namespace OOXML {
namespace PPT {

// Parts as the colour function sees them; 14 and 16 only scope rules.
enum class TableStyleElementType : UInt32 {
  wholeTbl = 0, tblBg = 1, band1H = 2, band2H = 3, band1V = 4, band2V = 5, lastCol = 6, firstCol = 7,
  lastRow = 8, firstRow = 9, neCell = 10, nwCell = 11, seCell = 12, swCell = 13,
  allParts = 14, rowParts = 16,
};

// In DrawingML order, not the storage order of the border set.
enum class TableStyleTableCellBorderType : UInt32 {
  left = 0, right = 1, top = 2, bottom = 3, insideH = 4, insideV = 5,
};

struct ColorReplacementRule {
  UInt32 element = 0;  // a part code or a scope
  ST::SchemeColorVal from = ST::SchemeColorVal::bg1;
  ST::SchemeColorVal to = ST::SchemeColorVal::bg1;
};

using ColorFunction = std::function<ST::SchemeColorVal(
    TableStyleElementType, std::optional<TableStyleTableCellBorderType>, ST::SchemeColorVal)>;

// The colour of default colour c in part, on edge, under the rules: r1 (scope
// every part) wins alone when present; else r2 (one part), else r3 (the row
// parts). keep_top keeps the top edge of lastRow as it is.
ST::SchemeColorVal ReplaceSchemeColor(const std::optional<ColorReplacementRule>& r1,
                                      const std::optional<ColorReplacementRule>& r2,
                                      const std::optional<ColorReplacementRule>& r3, bool keep_top,
                                      TableStyleElementType part,
                                      std::optional<TableStyleTableCellBorderType> edge, ST::SchemeColorVal c);

ColorFunction MakeColorFunction(std::optional<ColorReplacementRule> r1, std::optional<ColorReplacementRule> r2,
                                std::optional<ColorReplacementRule> r3, bool keep_top);
ColorFunction IdentityColorFunction();

class PresetTableStyle {
 public:
  virtual ~PresetTableStyle();
  PresetTableStyle(const PresetTableStyle&) = delete;
  PresetTableStyle& operator=(const PresetTableStyle&) = delete;

  // The identifier, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", a static literal.
  virtual const char* GetName() const = 0;

  const std::shared_ptr<FlowTableStyles>& GetData() const noexcept { return m_data; }

 protected:
  PresetTableStyle();

  // Fills the body with the parts of family (an index into the generated
  // family table), every C colour through color_function.
  void BuildFamily(UInt32 family, const ColorFunction& color_function);

  std::shared_ptr<FlowTableStyles> m_data;
};

using PresetTableStyleFactory = std::shared_ptr<PresetTableStyle> (*)();

// The factory of style class T: a new object with a new body on every call.
template <typename T>
std::shared_ptr<PresetTableStyle> CreatePresetTableStyle() {
  return std::make_shared<T>();
}

// The 74 identifiers, each bound to a factory that builds a new style object
// on every call. Built on first use; matching is exact (upper case, braces).
const std::map<std::string, PresetTableStyleFactory>& PresetTableStyleFactories();

std::shared_ptr<PresetTableStyle> CreatePresetTableStyleByName(const std::string& identifier);

}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv
