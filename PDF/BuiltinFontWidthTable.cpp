/*
 * Chains static width entries into hash buckets and finds a glyph's width by comparing names
 * within one bucket.
 */
#include "PDF/BuiltinFontWidthTable.h"

#include <cstring>

namespace kyv {
namespace PDF {

// The links live in the entries themselves, so a second table over the same entries would rewrite
// the first one's chains. Of two equal names, the later is found.
BuiltinFontWidthTable::BuiltinFontWidthTable(BuiltinFontWidth* entries, Int32 count)
    : m_bucket_count(count > 0 ? count : 0) {
  m_buckets.reset(new BuiltinFontWidth*[m_bucket_count > 0 ? m_bucket_count : 1]());
  for (Int32 i = 0; i < m_bucket_count; ++i) {
    BuiltinFontWidth& entry = entries[i];
    BuiltinFontWidth*& bucket = m_buckets[Hash(entry.name) % static_cast<UInt32>(m_bucket_count)];
    entry.next = bucket;
    bucket = &entry;
  }
}

// "AB" gives 17 * 65 + 66 = 1171.
UInt32 BuiltinFontWidthTable::Hash(const char* glyph_name) {
  UInt32 h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(glyph_name); *p; ++p)
    h = 17 * h + *p;
  return h;
}

bool BuiltinFontWidthTable::GetWidth(const char* glyph_name, UInt16& width) const {
  // An empty table would otherwise take a remainder by zero.
  if (m_bucket_count == 0 || glyph_name == nullptr) return false;
  for (const BuiltinFontWidth* e = m_buckets[Hash(glyph_name) % static_cast<UInt32>(m_bucket_count)];
       e != nullptr; e = e->next) {
    if (std::strcmp(e->name, glyph_name) == 0) {
      width = e->width;
      return true;
    }
  }
  return false;
}

}  // namespace PDF
}  // namespace kyv
