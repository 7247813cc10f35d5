// Object-identifier texts through the parser: any text is read or refused
// with code 36, never wrapped into a wrong number; what is read prints
// back as the same identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqvisual.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int page = -1;
  uint32_t oid = 0;
  const int status = xqVisParseOIDString(text.c_str(), &page, &oid);
  if (status != 0) {
    if (status != 36 || page != -1 || oid != 0) std::abort();
    yzvErrorClear();
    return 0;
  }
  if (page < 0) std::abort();
  // Read back: the canonical text of the pair parses to the same pair.
  XQVisual v{};
  v.type = XQ_VIS_PATH;
  v.oid = oid;
  char buffer[16];
  xqVisOIDString(buffer, nullptr, &v);
  if (oid == 0) {
    if (std::strcmp(buffer, "|") != 0) std::abort();
    return 0;
  }
  int page2 = -1;
  uint32_t oid2 = 0;
  if (xqVisParseOIDString(buffer, &page2, &oid2) != 0 || oid2 != oid || page2 != 0) std::abort();
  return 0;
}
