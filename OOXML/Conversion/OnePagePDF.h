#pragma once
// A flow document laid out as a single page and written as PDF, as the chart
// and drawing pages make them.
#include <string>

namespace kyv {
namespace Layout {
class ConversionRunInfo;
class SimpleFlowDocument;
}  // namespace Layout
namespace OOXML {

// A page side in points: `points` when finite and at least 1, capped at 200
// inches; otherwise `fallback`.
double OnePageSide(double points, double fallback);

// The first page of `flow` as PDF bytes; content beyond it is not drawn.
std::string OnePageToPDF(Layout::SimpleFlowDocument& flow, Layout::ConversionRunInfo& info);

}  // namespace OOXML
}  // namespace kyv
