// Fuzzes the drawing, presentation, chart and diagram side of the Office
// schema: the input as one part (a slide, chart, chart style or diagram part;
// seed with the folders under tests/OOXML/data/schema), read into the typed
// tree, every element's attributes copied into a fresh element of its class
// in a second root (unions member by member), and the text written back read
// and written again, which must then be stable.
//   fuzz_ooxml_drawing -max_total_time=600 corpus tests/OOXML/data/schema/*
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
    XML::ParserBranchBase* doc = root.GetDocumentElement();
    if (!doc) return 0;
    const std::string none;
    OOXML::ParserRoot copy(std::make_unique<Filters::ExtBufInputFilter>(none.data(), 0u), StringRef("copy"));
    UInt32 budget = 4096;
    for (XML::DescendantIterator it(root.GetRootElement()); !it.AtEnd() && budget; it.Next(), --budget) {
      XML::ParserBranchBase* e = it.Current();
      const UInt16 type = e->GetTypeID();
      if (type < 5) continue;
      XML::ParserBranchBase* twin = copy.CreateElement(type, StringRef(), StringRef());
      copy.NoteDetached(twin);
      twin->CopyAttributesFrom(*e);
      for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
        // Both copies read the same.
        if (XML::IsSet(row.type, row.member(e)) != XML::IsSet(row.type, row.member(twin))) __builtin_trap();
      }
    }
    const std::string text = Write(root);
    OOXML::ParserRoot again(std::make_unique<Filters::ExtBufInputFilter>(text.data(), UInt32(text.size())),
                            StringRef("again"));
    again.Parse(-1);
    // After one round the text is stable (the first may reorder attributes
    // the writer adds, such as the ignorable list).
    const std::string second = Write(again);
    OOXML::ParserRoot third(std::make_unique<Filters::ExtBufInputFilter>(second.data(), UInt32(second.size())),
                            StringRef("third"));
    third.Parse(-1);
    if (Write(third) != second) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
