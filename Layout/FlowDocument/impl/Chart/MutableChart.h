#pragma once
// The layout-time chart: when pagination reaches a chart it checks the
// chart fits, lays out the title, the legend and the plot area inside the
// chart's rectangle and draws them into its result box.
#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

class SimpleChart;

class MutableChart final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableChart;
  // The layout-time mask with the chart bit in the high word.
  static constexpr UInt64 kTypeMask = 0x9ull | (0x8000ull << 32);

  MutableChart(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, SimpleChart* model);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  SimpleChart* Model() const { return m_model; }

private:
  SimpleChart* m_model;
};

}  // namespace Layout
}  // namespace kyv
