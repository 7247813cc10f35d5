// Fuzzes the ZIP reader: the directory, every entry and every interleaved part.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "CodecFuzzKit.h"
#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "ZIP/FileEntry.h"
#include "ZIP/PartsMergerFilter.h"
#include "ZIP/ZipFile.h"

using namespace kyv::Filters;

// Copies the input into a memory filter, which must be flushed and switched to reading before the
// archive takes ownership of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto mem = std::make_unique<MemoryFilter>(static_cast<kyv::UInt32>(size), false);
  {
    FilterWriter w(*mem);
    w.WriteBuffer(data, static_cast<kyv::UInt32>(size));
    w.Flush();
  }
  mem->SetAsInputFilter();
  try {
    zip::ZipFile zf(std::move(mem));
    for (zip::FileEntry* entry : zf.GetEntries()) {
      // Each entry has its own catch, so a damaged one does not keep the later ones from being
      // read.
      try {
        std::unique_ptr<Filter> f = zf.GetEntryStream(*entry);
        fuzz::DrainAll(*f);
      } catch (const kyv::Common::Exception&) {
      }
      std::string name = entry->getFileName();
      // Only the first piece starts a merge: "a.xml/[0].piece" opens the part "a.xml", while
      // "a.xml/[1].piece" is passed over, so a part is not merged again for each later piece.
      size_t piece = name.find("/[0].piece");
      if (piece == std::string::npos) continue;
      try {
        auto merged = kyv::opc::PartsMergerFilter::Open(name.substr(0, piece), zf);
        if (merged) fuzz::DrainAll(*merged);
      } catch (const kyv::Common::Exception&) {
      }
    }
  } catch (const kyv::Common::Exception&) {
  }
  return 0;
}
