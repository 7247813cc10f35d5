#pragma once
// The built-in spreadsheet table and pivot styles. A workbook may name one of
// them ("TableStyleMedium9", "PivotStyleLight16") without defining it; the
// registry then builds a fresh style object whose body holds the formats and
// the one table style, exactly as a styles part would have declared them.
#include <map>
#include <memory>
#include <string>

#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "OOXML/FlowStructsExcel/FlowStyleRecords.h"
#include "OOXML/FlowStructsExcel/FlowTableStyles.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// The body a built-in style fills. Move-only: its elements come to point into
// m_dxfs once resolved, so a copy would point into its source. Nothing appends
// to m_dxfs after construction.
struct FlowPresetTableStyle {
  FlowPresetTableStyle() = default;
  FlowPresetTableStyle(const FlowPresetTableStyle&) = delete;
  FlowPresetTableStyle& operator=(const FlowPresetTableStyle&) = delete;
  FlowPresetTableStyle(FlowPresetTableStyle&&) noexcept = default;
  FlowPresetTableStyle& operator=(FlowPresetTableStyle&&) noexcept = default;

  FlowTableStyles m_table_styles;
  FlexVector<FlowDifferentialFormat> m_dxfs;  // index = dxf id
};

class PresetTableStyle {
 public:
  virtual ~PresetTableStyle();
  PresetTableStyle(const PresetTableStyle&) = delete;
  PresetTableStyle& operator=(const PresetTableStyle&) = delete;

  // The style's name, a static literal; equal to its registry key and to the
  // name of its table style.
  virtual const char* GetName() const = 0;

  const std::shared_ptr<FlowPresetTableStyle>& GetData() const noexcept { return m_data; }

 protected:
  PresetTableStyle();

  // Fills the body from the catalogue row at member (an index into the
  // generated member table).
  void Build(UInt32 member);

  std::shared_ptr<FlowPresetTableStyle> m_data;
};

using PresetTableStyleFactory = std::shared_ptr<PresetTableStyle> (*)();

// The factory of style class T: a new object with a new body on every call.
template <typename T>
std::shared_ptr<PresetTableStyle> CreatePresetTableStyle() {
  return std::make_shared<T>();
}

// The 144 built-in names, each bound to a factory that builds a new style
// object on every call. Built on first use; matching is exact.
const std::map<std::string, PresetTableStyleFactory>& PresetTableStyleFactories();

// The factory's style for name, or null when no built-in style has that name.
std::shared_ptr<PresetTableStyle> CreatePresetTableStyleByName(const std::string& name);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
