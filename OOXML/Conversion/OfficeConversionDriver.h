#pragma once
// The one driver of the Office-to-PDF entry points: the input is opened, the
// options are validated, the family's converter makes the flow-document
// provider, and the provider page loop writes its pages through the PDF page
// writer (with the counting pass for page-count fields) into the caller's
// document. Nothing escapes: every failure becomes the result's message.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Common/Types.h"
#include "OOXML/Conversion/OfficeToPDF.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace Layout {
class ConversionRunInfo;
class iFlowDocumentProvider;
}  // namespace Layout
namespace PDF {
struct FlowToPDFSettings;
}
namespace OOXML {

class OfficeToPDFOptions;

// Makes the provider of one conversion from the whole input, the validated
// options and the run log it reports to. The options and the run log outlive
// the provider. It may throw; the driver reports the failure.
using OfficeProviderMaker = std::function<std::unique_ptr<Layout::iFlowDocumentProvider>(
    std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions& options, Layout::ConversionRunInfo& run_info)>;

// The whole conversion of one input. `source` may be null (reported as a
// failure).
OfficeToPDFResult RunOfficeConversion(std::unique_ptr<Filters::Filter> source, PDF::PDFDoc& out,
                                      const std::string& options_json, const OfficeProviderMaker& make_provider);
// The same over a file (a missing or unreadable one fails with its path) and
// over a caller's buffer, which is read in place and must stay valid for the
// call.
OfficeToPDFResult RunOfficeConversion(const std::string& path, PDF::PDFDoc& out, const std::string& options_json,
                                      const OfficeProviderMaker& make_provider);
OfficeToPDFResult RunOfficeConversion(const UChar* data, size_t size, PDF::PDFDoc& out,
                                      const std::string& options_json, const OfficeProviderMaker& make_provider);

// Lays out a provider's document into `out` through the page loop; the run
// log receives the loop's failure. Returns the pages appended. Throws what the
// provider's first build throws.
// With `options`, the writer takes their "structure_tag_level" (exactly 1
// leaves the structure out), "IncrementalSave" and "IncludeBookmarks".
Int32 WriteProviderPages(Layout::iFlowDocumentProvider& provider, PDF::PDFDoc& out,
                         Layout::ConversionRunInfo& run_info, bool& ok, const OfficeToPDFOptions* options = nullptr);
// The writer settings that the conversion options name; absent keys leave
// the settings as they are.
void ApplyWriterOptions(const OfficeToPDFOptions& options, PDF::FlowToPDFSettings& settings);

}  // namespace OOXML
}  // namespace kyv
