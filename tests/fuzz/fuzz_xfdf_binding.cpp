// Fuzzes the XFDF schema binding: XML read into the typed tree, written out,
// and the written text read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "XMLParserGen/XFDF/XFDFSchema.h"

using namespace kyv;

namespace {
// Returns a copy of the written bytes, so the text outlives the sink.
std::string Write(XFDF::ParserRoot& root) {
  Filters::MemoryFilter sink(256, false);
  {
    // The writer has its own block so that it is flushed and destroyed before the sink's buffer is
    // read.
    Filters::FilterWriter out(sink);
    root.WriteDocument(out, XFDF::NS_XFDF);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  try {
    XFDF::ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(data, UInt32(size)));
    root.Parse(-1);
    const std::string text = Write(root);
    XFDF::ParserRoot again(std::make_unique<Filters::ExtBufInputFilter>(text.data(), UInt32(text.size())));
    // A refusal here ends the run quietly, just as a refusal of the input does; text must stay
    // alive while this root reads it.
    again.Parse(-1);
  } catch (const Common::Exception&) {
  }
  return 0;
}
