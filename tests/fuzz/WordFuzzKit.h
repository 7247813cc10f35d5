#pragma once
// The harness shared by the word-processing fuzz targets: a fixed package
// around parts from the input, and the conversion into a null stream that
// every one of them runs.
#include <cstddef>
#include <memory>
#include <string>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace fuzz {

// A word-processing package with the given document, styles and numbering
// parts, as bytes.
inline std::string WordPackage(const std::string& document, const std::string& styles, const std::string& numbering) {
  static constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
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

// The package converted by the Word converter and laid out into a null
// stream with default options, but tables of contents rebuilt (the path
// with more to break); failures come out as exceptions.
inline void ConvertWordPackage(const void* bytes, size_t size) {
  JSONOptionsBase set(StringRef("{\"UpdateTableOfContents\": true}"));
  OOXML::OfficeToPDFOptions options(set);
  Layout::ConversionRunInfo info;
  OOXML::DocxFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes, static_cast<UInt32>(size)), &options, &info);
  OOXML::Word2FlowConverter converter(file, &info);
  converter.GetInitialFlowDoc();
  Layout::RunProviderPageLoop(converter, Layout::NullContentStream::Shared(), &info);
}

}  // namespace fuzz
}  // namespace kyv
