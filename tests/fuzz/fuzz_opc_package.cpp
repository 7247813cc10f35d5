// Opens the input as an Office Open XML package: lists the parts with their
// content types and relationships, reads the core properties, parses every
// part into the schema tree and saves the package, then opens what was
// saved. Every failure must be an exception of the common family; a crash,
// a hang or unbounded memory is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

using namespace kyv;

namespace {

std::string Saved(OPC::Package& p) {
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

void Walk(OPC::Package& p, bool parse) {
  if (OPC::CoreProperties* core = p.GetCoreProperties()) {
    core->GetTitle();
    core->GetKeywords();
  }
  p.GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/officeDocument"));
  const OPC::Part::RootFactory factory = [](std::unique_ptr<Filters::Filter> in, StringRef name,
                                            std::shared_ptr<SlabAllocator> alloc) {
    return std::make_unique<OOXML::ParserRoot>(std::move(in), name, std::move(alloc));
  };
  for (OPC::Part* part : p.GetParts()) {
    part->GetContentType();
    if (OPC::Relationships* rels = part->GetRelationshipsIfAny()) {
      for (const OPC::RelationshipInfo& r : rels->List()) rels->ResolveTarget(r.target);
    }
    if (!parse) continue;
    try {
      part->GetParsedRoot(factory);
    } catch (const Common::Exception&) {
      // A part that is not XML keeps its bytes.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OPC::PackageLimits limits;
  limits.max_item_bytes = 8u << 20;
  limits.max_total_bytes = 32u << 20;
  OPC::PackageLimits::Set(limits);
  try {
    OPC::Package p(std::make_unique<Filters::ExtBufInputFilter>(data, UInt32(size)),
                   std::make_shared<SlabAllocator>(4096));
    Walk(p, true);
    const std::string saved = Saved(p);
    OPC::Package again(std::make_unique<Filters::ExtBufInputFilter>(saved.data(), UInt32(saved.size())), nullptr);
    Walk(again, false);
  } catch (const Common::Exception&) {
  }
  return 0;
}
