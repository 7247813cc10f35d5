// Office math from the input inside one paragraph of a fixed
// word-processing package, and an EQ field code from the input after the
// first NUL byte, converted by the Word converter and laid out into a null
// stream under the nesting caps. Every failure must be an exception of the
// common family; a crash, a hang or unbounded memory is a finding.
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
  if (size > 1 << 16) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string math = input.substr(0, nul);
  std::string code = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  for (char& c : code)
    if (c == '<' || c == '&') c = ' ';
  const std::string document =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body><w:p><w:r><w:t>before</w:t></w:r>"
      "<m:oMath>" + math + "</m:oMath><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>EQ " + code +
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:body></w:document>";
  try {
    const std::string bytes = Package(document, std::string(), std::string());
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
