#pragma once
// The filled flow document back into its Word package: the main document
// part is written anew, section by section, with each section's properties,
// headers and footers. Everything is written into memory first and put into
// the package at the end, so that a failure leaves the package as it was.
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace OPC {
class Package;
class Part;
}  // namespace OPC
namespace Layout {
class SimpleFlowDocument;
class iParagraphStyle;
class PaginationDescription;
}  // namespace Layout
namespace OOXML {
struct WriteBackSettings;
class iLinkBackRecord;

// Section descriptions come from `pagination` (the converter's) when given,
// else from the flow document's default description. With `link_back`,
// top-level body paragraphs left as they were read are copied from their
// source elements.
void WriteFlowDocumentToDocx(Layout::SimpleFlowDocument& doc, const Layout::PaginationDescription* pagination,
                             OPC::Package& package, OPC::Part& main_part, const WriteBackSettings* settings,
                             const iLinkBackRecord* link_back = nullptr);

// The w:style elements that writing `style` as the paragraph style `name`
// adds to the styles part of `main`: its base chain, bases first, up to a
// style the part holds already; empty when it holds `name`.
std::string ParagraphStyleDefinitions(Layout::SimpleFlowDocument& doc, OPC::Package& package, OPC::Part& main,
                                      const Layout::iParagraphStyle& style, const std::string& name);

// Microseconds on the formatter's day scale as "yyyy-mm-ddThh:mm:ssZ".
std::string FormatUtcTimestamp(Int64 microseconds);

// A point length as twips: points x 20, ties to even.
Int64 PointsToTwips(double points);
// The number-format token of a flow list format, empty when it has none.
std::string ToWordNumberFormat(Int32 format);

}  // namespace OOXML
}  // namespace kyv
