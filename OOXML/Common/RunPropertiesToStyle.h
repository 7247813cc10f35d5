#pragma once
// Run properties onto a flow text style: the members a record has set are
// applied, the others leave the style as it is.
namespace kyv {
namespace Layout {
class iTextStyle;
}
namespace OOXML {
struct FlowRunProperties;

// Sizes above 0 only; the four font slots are chosen by the caller's
// character class, so only the ASCII font is applied here (as Latin text
// takes it) when the caller has not set a face itself.
void ApplyRunPropertiesToStyle(const FlowRunProperties& run, Layout::iTextStyle& style);

}  // namespace OOXML
}  // namespace kyv
