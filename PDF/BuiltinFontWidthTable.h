#pragma once
#include <memory>

#include "Common/Types.h"

namespace kyv {
namespace PDF {

// One glyph's advance width in a standard font's built-in metrics. The entries
// are static data; only `next` is written, when a table is built over them.
struct BuiltinFontWidth {
  const char* name;
  UInt16 width;            // 1/1000 em
  BuiltinFontWidth* next;  // the next entry of the same bucket
};

// A hash table over a font's static width entries, with as many buckets as
// entries. A glyph name hashes as h = 17 * h + byte over its unsigned bytes in
// wrapping 32-bit arithmetic; the bucket is h modulo the bucket count. Font
// code that looks widths up must hash the same way.
class BuiltinFontWidthTable {
public:
  // Chains every entry into its bucket, in array order, each in front of those
  // already there.
  BuiltinFontWidthTable(BuiltinFontWidth* entries, Int32 count);
  BuiltinFontWidthTable(const BuiltinFontWidthTable&) = delete;
  BuiltinFontWidthTable& operator=(const BuiltinFontWidthTable&) = delete;

  // True and the width when the font has a glyph of exactly this name.
  bool GetWidth(const char* glyph_name, UInt16& width) const;

  Int32 GetBucketCount() const noexcept { return m_bucket_count; }
  const BuiltinFontWidth* GetBucket(Int32 index) const { return m_buckets[index]; }

  static UInt32 Hash(const char* glyph_name);

private:
  std::unique_ptr<BuiltinFontWidth*[]> m_buckets;
  Int32 m_bucket_count;
};

}  // namespace PDF
}  // namespace kyv
