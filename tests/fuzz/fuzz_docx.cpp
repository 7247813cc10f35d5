// A fixed word-processing package whose document, styles and numbering parts
// come from the input (split at the first two NUL bytes), converted by the
// Word converter and laid out into a null stream. Every failure must be an
// exception of the common family; a crash, a hang or unbounded memory is a
// finding.
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/DocxFile.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word2FlowConverter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/Korvane.h"

using namespace kyv;

namespace {

constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Package(const std::string& document, const std::string& styles, const std::string& numbering) {
  OPC::Package p;
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "officeDocument", "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 1);
  main->SetBytes(document.data(), document.size());
  const auto add = [&](const char* name, const std::string& bytes) {
    OPC::Part* part = main->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + name, std::string("word/") + name + ".xml",
        std::string("application/vnd.openxmlformats-officedocument.wordprocessingml.") + name + "+xml", 1);
    part->SetBytes(bytes.data(), bytes.size());
  };
  add("styles", styles);
  add("numbering", numbering);
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  const std::string document = input.substr(0, a);
  const std::string styles = a == std::string::npos ? std::string() : input.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  const std::string numbering = b == std::string::npos ? std::string() : input.substr(b + 1);
  try {
    const std::string bytes = Package(document, styles, numbering);
    JSONOptionsBase set(StringRef("{}"));
    OOXML::OfficeToPDFOptions options(set);
    Layout::ConversionRunInfo info;
    OOXML::DocxFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())),
                         &options, &info);
    OOXML::Word2FlowConverter converter(file, &info);
    converter.GetInitialFlowDoc();
    Layout::RunProviderPageLoop(converter, Layout::NullContentStream::Shared(), &info);
  } catch (const Common::Exception&) {
  }
  return 0;
}
