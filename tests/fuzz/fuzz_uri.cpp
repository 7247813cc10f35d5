// URI parsing, data URIs, reference resolution and XML escaping on
// arbitrary text: nothing may crash, and escaping must round-trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Common/URIUtil.h"
#include "Common/XMLUtils.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  for (UInt32 flags = 0; flags < 8; ++flags) {
    URI uri(StringRef(a), flags);
    (void)uri.Path();
  }
  try {
    DataURI d(a.c_str());
    (void)d.Data();
  } catch (const Common::Exception&) {
  }
  const std::string resolved = ResolveURIReference(a, b);
  (void)RemoveDotSegments(resolved);
  if (a.find('\0') == std::string::npos && Common::UnescapeXML(Common::EscapeForXML(a)) != a) {
    // Control bytes are replaced on purpose; everything else must survive.
    bool has_control = false;
    for (unsigned char c : a) has_control |= c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (!has_control) __builtin_trap();
  }
  return 0;
}
