// Feeds arbitrary bytes to both XML parsers and to a data-binding root, then
// writes the tree back and parses the output again: no input may crash,
// hang, or make the writer produce XML the reader refuses, and writing
// settles after one round.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Expat/XMLParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "tests/XMLParserGen/TestSchema.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Filters::ExtBufInputFilter filter(text.data(), static_cast<UInt32>(text.size()));
    Filters::FilterReader reader(&filter);
    XML::XMLParser pull(&reader, true);
    // Descend everywhere, as the hand-written readers do.
    while (pull.m_target_depth >= 0) {
      while (pull.Advance()) {
        if (pull.m_text.empty()) ++pull.m_target_depth;
        pull.m_text.clear();
      }
      --pull.m_target_depth;
    }
  } catch (const Common::Exception&) {
  }
  std::string written;
  try {
    XML::testschema::Root root(text);
    root.Parse(-1);
    written = root.Write();
  } catch (const Common::Exception&) {
    return 0;
  }
  if (written.empty()) return 0;
  // The declaration is written by us; parse what follows it.
  const std::string body = written.substr(written.find("?>") + 2);
  XML::testschema::Root again(body);
  again.Parse(-1);  // must not throw: our own output is well-formed
  // A written Ignorable list reads back as the document's own, so the text
  // settles after one round.
  const std::string settled = again.Write();
  XML::testschema::Root third(settled.substr(settled.find("?>") + 2));
  third.Parse(-1);
  if (third.Write() != settled) __builtin_trap();
  return 0;
}
