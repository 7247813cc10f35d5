#include "PDF/Font/GlyphList.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace kyv {
namespace PDF {
namespace {

// Where each first byte's names begin in a table sorted in byte order, so
// that a look-up compares a few names of its own first byte instead of
// searching the whole list: fonts map every code of their encoding through
// it when they are opened.
struct FirstByteIndex {
  Int32 start[257];
};

FirstByteIndex BuildIndex(const GlyphListEntry* table, Int32 size) {
  FirstByteIndex index;
  Int32 i = 0;
  for (Int32 b = 0; b < 256; ++b) {
    while (i < size && static_cast<unsigned char>(table[i].name[0]) < b) ++i;
    index.start[b] = i;
  }
  index.start[256] = size;
  return index;
}

// `name` is not empty, so its first byte is not the terminator.
UInt32 Lookup(const GlyphListEntry* table, const FirstByteIndex& index, const char* name) {
  const unsigned char first = static_cast<unsigned char>(name[0]);
  const GlyphListEntry* begin = table + index.start[first];
  const GlyphListEntry* end = table + index.start[first + 1];
  const char* rest = name + 1;
  const GlyphListEntry* it = std::lower_bound(
      begin, end, rest, [](const GlyphListEntry& e, const char* key) { return std::strcmp(e.name + 1, key) < 0; });
  return it != end && std::strcmp(it->name + 1, rest) == 0 ? it->unicode : 0;
}

const FirstByteIndex& AdobeIndex() {
  static const FirstByteIndex index = BuildIndex(gl_adobe_glyph_list, gl_adobe_glyph_list_size);
  return index;
}

const FirstByteIndex& ZapfIndex() {
  static const FirstByteIndex index = BuildIndex(gl_zapf_dingbats_list, gl_zapf_dingbats_list_size);
  return index;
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
  size_t length = std::strcspn(name, ".");
  if (length == 0) return 0;
  // The first component of a ligature name (f_f_i) stands for the glyph.
  const void* underscore = std::memchr(name, '_', length);
  if (underscore != nullptr && underscore != name) length = static_cast<const char*>(underscore) - name;
  // Nearly every name fits the buffer; the rare long one is copied.
  char buffer[64];
  std::string long_name;
  const char* base = buffer;
  if (length < sizeof buffer) {
    std::memcpy(buffer, name, length);
    buffer[length] = 0;
  } else {
    long_name.assign(name, length);
    base = long_name.c_str();
  }
  if (zapf_dingbats) {
    if (UInt32 u = Lookup(gl_zapf_dingbats_list, ZapfIndex(), base)) return u;
  }
  if (UInt32 u = Lookup(gl_adobe_glyph_list, AdobeIndex(), base)) return u;
  if (length >= 7 && std::strncmp(base, "uni", 3) == 0) return ParseHex(base + 3, 4);
  if (length >= 5 && base[0] == 'u') return ParseHex(base + 1, length - 1);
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
