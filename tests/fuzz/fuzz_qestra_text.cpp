// Feeds arbitrary bytes to the C utility library's decoders of outside text:
// UTF-8 to 16-bit and back, 16-bit input with byte-order marks, HTML entities
// and backslash escapes. None may read or write out of bounds; a valid UTF-8
// text must come back unchanged through 16-bit units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string terminated = text.c_str();  // up to the first zero byte

  ichar* wide = utf8toistrAlloc(terminated.c_str());
  if (wide) {
    if (istrlen(wide) + 1 != yzvUtf8Length(terminated.c_str())) std::abort();
    char* back = istrtoUTF8Alloc(wide);
    if (back && yzvIsValidUtf8(terminated.c_str()) && std::strcmp(back, terminated.c_str()) != 0) std::abort();
    std::free(back);
    std::vector<char> small(7);
    yzvIstrToUtf8(small.data(), small.size(), wide);
    char narrow[16];
    istrtoc(narrow, sizeof(narrow), wide);
    std::free(istrtocAlloc(wide));
    std::free(expandLigatures(wide));
    istrUnescape(wide);
    yzvSnippetIstr(wide);
    yzvIsListLabel(wide);
    istrEndsWithStop(wide);
    std::free(wide);
  }

  std::vector<ichar> units(size + 1);
  yzvStrFromBytes(units.data(), data, size);

  std::vector<char> entities(terminated.begin(), terminated.end());
  entities.push_back('\0');
  yzvDecodeEntities(entities.data());
  if (std::strlen(entities.data()) > terminated.size()) std::abort();
  yzvIsWesternText(terminated.c_str());
  return 0;
}
