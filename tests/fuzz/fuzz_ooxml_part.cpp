// Fuzzes the Office schema parser root: the input as one part, read into the
// typed tree (depth cap, allocators, every class's attribute parsing), written
// out, and the written text read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/schema/ParserRoot.h"

using namespace kyv;

namespace {
std::string Write(OOXML::ParserRoot& root) {
  Filters::MemoryFilter sink(256, false);
  {
    Filters::FilterWriter out(sink);
    root.WriteDocument(out);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  try {
    OOXML::ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(data, UInt32(size)), StringRef("fuzz"));
    root.Parse(-1);
    const std::string text = Write(root);
    OOXML::ParserRoot again(std::make_unique<Filters::ExtBufInputFilter>(text.data(), UInt32(text.size())),
                            StringRef("again"));
    again.Parse(-1);
  } catch (const Common::Exception&) {
  }
  return 0;
}
