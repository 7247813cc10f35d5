// Word 2003 XML from the input, made into a package and converted by the
// Word converter into a null stream. Every failure must be an exception of
// the common family; a crash, a hang or unbounded memory is a finding.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/2003XML/Convert2003XML.h"
#include "OOXML/DocxFile.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word2FlowConverter.h"
#include "PDF/Korvane.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  try {
    const std::vector<UInt8> zip = OOXML::Convert2003XML(std::vector<UInt8>(data, data + size));
    JSONOptionsBase set(StringRef("{}"));
    OOXML::OfficeToPDFOptions options(set);
    Layout::ConversionRunInfo info;
    OOXML::DocxFile file(std::make_unique<Filters::ExtBufInputFilter>(zip.data(), static_cast<UInt32>(zip.size())),
                         &options, &info);
    OOXML::Word2FlowConverter converter(file, &info);
    converter.GetInitialFlowDoc();
    Layout::RunProviderPageLoop(converter, Layout::NullContentStream::Shared(), &info);
  } catch (const Common::Exception&) {
  }
  return 0;
}
