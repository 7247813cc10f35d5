#pragma once
// Flow content for callers outside the flow conversion: the largest font
// size of a node's text runs, and a flow document laid out on one page
// into a content stream the caller writes.
#include <optional>

namespace kyv {
namespace PDF {
class ElementWriterImpl;
class PDFDoc;
}  // namespace PDF
namespace Layout {

class ConversionRunInfo;
class iContentNode;
class SimpleFlowDocument;

// The largest font size (points) of the styled text runs below `node`,
// nested nodes included; none when no run below it has a style.
std::optional<double> GetMaxRunFontSize(const iContentNode& node);

// Lays `flow` out on one page of `width` × `height` points, with the
// document's default margins, and writes that page through `writer`, which
// the caller has begun (fonts and resources go into `doc`). Only the first
// page is produced. False, with the reason in `run_info`, when the layout
// failed.
bool WriteFlowPage(PDF::PDFDoc& doc, SimpleFlowDocument& flow, PDF::ElementWriterImpl& writer, double width,
                   double height, ConversionRunInfo* run_info = nullptr);

}  // namespace Layout
}  // namespace kyv
