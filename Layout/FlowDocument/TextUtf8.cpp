#include <string>

#include "Layout/FlowDocument/TextUtf8.h"

namespace kyv {
namespace Layout {

UInt32 Utf8Next(StringRef text, UInt32& pos) {
  const UInt32 n = text.Size();
  if (pos >= n) return 0;
  const auto b = [&](UInt32 i) { return static_cast<UInt8>(text[i]); };
  const UInt8 c = b(pos);
  UInt32 len = 0, cp = 0, min = 0;
  if (c < 0x80) {
    ++pos;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > n) {
    ++pos;
    return 0xFFFD;
  }
  for (UInt32 i = 1; i < len; ++i) {
    const UInt8 t = b(pos + i);
    if ((t & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

bool IsValidUtf8(StringRef text) {
  for (UInt32 pos = 0; pos < text.Size();) {
    const UInt32 start = pos;
    // A malformed sequence is the only way to read U+FFFD from one byte.
    if (Utf8Next(text, pos) == 0xFFFD && pos == start + 1) return false;
  }
  return true;
}

void Utf8Append(std::string& out, UInt32 cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace Layout
}  // namespace kyv
