#include "PDF/Font/GlyphList.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace kyv {
namespace PDF {
namespace {

UInt32 Lookup(const GlyphListEntry* table, Int32 size, const char* name) {
  const GlyphListEntry* end = table + size;
  const GlyphListEntry* it = std::lower_bound(
      table, end, name, [](const GlyphListEntry& e, const char* key) {
        return std::strcmp(e.name, key) < 0;
      });
  return it != end && std::strcmp(it->name, name) == 0 ? it->unicode : 0;
}

// Hex digits only, 4 to 6 of them; 0 otherwise.
UInt32 ParseHex(const char* s, size_t n) {
  if (n < 4 || n > 6) return 0;
  UInt32 v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    UInt32 d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 0;
    v = v * 16 + d;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return v;
}

}  // namespace

UInt32 GlyphNameToUnicode(const char* name, bool zapf_dingbats) {
  if (name == nullptr || *name == 0) return 0;
  std::string base(name);
  size_t dot = base.find('.');
  if (dot == 0) return 0;
  if (dot != std::string::npos) base.resize(dot);
  // The first component of a ligature name (f_f_i) stands for the glyph.
  size_t underscore = base.find('_');
  if (underscore != std::string::npos && underscore > 0) base.resize(underscore);
  if (zapf_dingbats) {
    if (UInt32 u = Lookup(gl_zapf_dingbats_list, gl_zapf_dingbats_list_size, base.c_str())) return u;
  }
  if (UInt32 u = Lookup(gl_adobe_glyph_list, gl_adobe_glyph_list_size, base.c_str())) return u;
  if (base.size() >= 7 && base.compare(0, 3, "uni") == 0) return ParseHex(base.c_str() + 3, 4);
  if (base.size() >= 5 && base[0] == 'u') return ParseHex(base.c_str() + 1, base.size() - 1);
  return 0;
}

std::string UnicodeToGlyphName(UInt32 unicode) {
  static std::once_flag once;
  static std::unordered_map<UInt32, const char*>* reverse = nullptr;
  std::call_once(once, [] {
    reverse = new std::unordered_map<UInt32, const char*>();
    // The first name in byte order wins, which prefers the names without
    // "afii" and "uni" forms.
    for (Int32 i = 0; i < gl_adobe_glyph_list_size; ++i) {
      const GlyphListEntry& e = gl_adobe_glyph_list[i];
      auto [it, added] = reverse->emplace(e.unicode, e.name);
      if (!added && std::strncmp(it->second, "afii", 4) == 0 && std::strncmp(e.name, "afii", 4) != 0)
        it->second = e.name;
    }
  });
  auto it = reverse->find(unicode);
  if (it != reverse->end()) return it->second;
  char buf[16];
  std::snprintf(buf, sizeof buf, unicode > 0xFFFF ? "u%06X" : "uni%04X", static_cast<unsigned>(unicode));
  return buf;
}

}  // namespace PDF
}  // namespace kyv
