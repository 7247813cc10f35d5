// Fuzzes the rich-text comparison: the input, cut at its first zero byte,
// gives the two texts; the second is also tried behind the standard
// prologue. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PDF/RichTextCompare.h"
#include "SDF/Str.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string a = all.substr(0, cut);
  const std::string b = cut == std::string::npos ? a : all.substr(cut + 1);
  const std::string wrapped = std::string(PDF::kRichTextPrologue) + b;
  SDF::Str sa(a.data(), static_cast<UInt32>(a.size()));
  SDF::Str sb(b.data(), static_cast<UInt32>(b.size()));
  SDF::Str sw(wrapped.data(), static_cast<UInt32>(wrapped.size()));
  PDF::RichTextEqual(&sa, &sb);
  PDF::RichTextEqual(&sb, &sa);
  PDF::RichTextEqual(&sa, &sw);
  std::string collapse = a;
  PDF::CollapseEmptyElements(collapse);
  return 0;
}
