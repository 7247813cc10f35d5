/*
 * Builds two kinds of engine string, each a single block with its contents straight after a small
 * header, and converts PDF string objects to byte, 16-bit and UTF-8 text. A block comes from the
 * chain when one is given and from the heap otherwise; the owner byte records which, and
 * xqStringFree relies on it to leave chain blocks alone. The converters first check that the
 * object is a string, then copy its contents into a new heap buffer closed by a zero.
 */
#include "Qestra/xqd/xqstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::Qestra {
namespace {

// Counts from the offset of the records, since the struct already declares one, and keeps room for
// one record at capacity 0. With 28-byte records after a 12-byte header, capacity 3 takes 12 + 84
// = 96 bytes.
size_t StringBytes(int32_t capacity) {
  return offsetof(XQString, chars) + size_t(capacity > 0 ? capacity : 1) * sizeof(XQChar);
}

// The string's raw bytes, or false for no string object.
bool RawBytes(SDF::Obj* string, std::vector<UInt8>& bytes) {
  if (!string || !xqObjIsKind(string, 3)) return false;
  // The bytes as read (decrypted), not as stored in the file.
  const UChar* data = xqObjGetStringBytes(string, nullptr);
  // A null data pointer gives an empty range, so such a string counts as empty and not as a
  // failure.
  bytes.assign(data, data ? data + xqObjSize(string) : data);
  return true;
}

}  // namespace

XQString* xqStringCreate(yzvChain* chain, int32_t capacity, const char* file, int line) {
  // The limit is 67,108,864 records; at 28 bytes each that is about 1.88 billion bytes, still
  // below 2^31.
  if (capacity < 0 || capacity > (1 << 26)) {
    YZV_REPORT(28, "String too long");
    return nullptr;
  }
  const size_t size = StringBytes(capacity);
  void* block = chain ? yzvChainAllocInline(chain, size, file, line) : yzvMalloc(size, file);
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto* string = static_cast<XQString*>(block);
  string->owner = chain ? 1 : 0;
  // The new string counts as full, with zeroed records up to its capacity; a caller that fills
  // fewer has to lower the length itself.
  string->length = capacity;
  string->capacity = capacity;
  return string;
}

XQString* xqStringCreateHolding(yzvChain* chain, int32_t capacity, const XQChar* chars, int32_t count,
                                int32_t pending) {
  if (capacity < 0 || capacity > (1 << 26)) {
    YZV_REPORT(28, "String too long");
    return nullptr;
  }
  // The count is clamped first because the bound for pending is computed from it and must not be
  // negative. Capacity 8, count 5 and pending 6 leave pending at 3, and nothing after it to zero.
  count = std::clamp(count, 0, capacity);
  pending = std::clamp(pending, 0, capacity - count);
  const size_t size = StringBytes(capacity);
  void* block = chain ? yzvChainAllocInline(chain, size, __FILE__, __LINE__) : yzvMalloc(size, __FILE__);
  if (!block) return nullptr;
  auto* string = static_cast<XQString*>(block);
  // Only what no one writes next is zeroed: a run's string grows by
  // doubling, and most of its room is taken by the copy and the next text.
  std::memset(block, 0, offsetof(XQString, chars));
  if (count > 0 && chars) {
    std::memcpy(string->chars, chars, size_t(count) * sizeof(XQChar));
  } else if (count > 0) {
    std::memset(static_cast<void*>(string->chars), 0, size_t(count) * sizeof(XQChar));
  }
  unsigned char* rest = reinterpret_cast<unsigned char*>(string->chars + count + pending);
  // Runs to the end of the block, so the spare record of a capacity 0 string is zeroed too. The
  // pending records before it hold whatever the allocator left until the caller writes them.
  std::memset(rest, 0, static_cast<unsigned char*>(block) + size - rest);
  string->owner = chain ? 1 : 0;
  string->length = count;
  string->capacity = capacity;
  return string;
}

XQString* xqStringFromChars(yzvChain* chain, const XQChar* chars, int32_t count) {
  XQString* string = xqStringCreate(chain, count, __FILE__, __LINE__);
  // Null chars with a positive count give a string of that many zeroed records; a negative count
  // has already failed in xqStringCreate.
  if (string && count > 0 && chars) std::memcpy(string->chars, chars, size_t(count) * sizeof(XQChar));
  return string;
}

XQString* xqStringConcat(const XQString* a, const XQString* b) {
  if (!a || !b) return nullptr;
  // The result is a heap block even when both sources live in chains, so the caller frees it. A
  // joined length over the limit is reported and answered with null by xqStringCreate.
  XQString* joined = xqStringCreate(nullptr, a->length + b->length, __FILE__, __LINE__);
  if (!joined) return nullptr;
  std::memcpy(joined->chars, a->chars, size_t(a->length) * sizeof(XQChar));
  std::memcpy(joined->chars + a->length, b->chars, size_t(b->length) * sizeof(XQChar));
  return joined;
}

void xqStringFree(XQString* string) {
  if (string && string->owner == 0) std::free(string);
}

XQString* xqStringExpandUnicode(const XQString* string) {
  if (!string) return nullptr;
  ichar** table = xqGetUnicodeTable();
  std::vector<XQChar> out;
  out.reserve(size_t(string->length));
  for (int32_t i = 0; i < string->length; ++i) {
    const XQChar& record = string->chars[i];
    // Characters from 256 up, and those without an entry, are copied unchanged.
    const ichar* entry = table && record.ch < 256 ? table[record.ch] : nullptr;
    if (!entry) {
      out.push_back(record);
      continue;
    }
    // Each character of the entry becomes a record with the source's position and attributes, so a
    // two-character entry yields two records at one place. An entry with no characters drops the
    // source record.
    for (const ichar* c = entry; *c; ++c) {
      XQChar copy = record;
      copy.ch = *c;
      copy.code = *c;
      out.push_back(copy);
    }
  }
  return xqStringFromChars(nullptr, out.data(), int32_t(out.size()));
}

XQBytes* xqBytesCreate(yzvChain* chain, const void* bytes, int32_t length) {
  if (length < 0) return nullptr;
  // The 11 spare bytes are zeroed with the rest, so new contents are followed by zeros. With an
  // 8-byte header, length 5 takes 8 + 5 + 11 = 24 bytes.
  const size_t size = sizeof(XQBytes) + size_t(length) + 11;
  void* block = chain ? yzvChainAllocr(chain, size, __FILE__, __LINE__) : yzvMalloc(size, "XQSTRING");
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto* string = static_cast<XQBytes*>(block);
  string->owner = chain ? 1 : 0;
  string->length = length;
  if (bytes && length) std::memcpy(xqBytesData(string), bytes, size_t(length));
  return string;
}

unsigned char* xqBytesData(XQBytes* string) {
  return string ? reinterpret_cast<unsigned char*>(string + 1) : nullptr;
}
const unsigned char* xqBytesData(const XQBytes* string) {
  return string ? reinterpret_cast<const unsigned char*>(string + 1) : nullptr;
}
void xqBytesSetOwner(XQBytes* string, uint8_t flag) {
  if (string) string->owner = flag;
}

char* xqString2char(SDF::Obj* string) {
  std::vector<UInt8> bytes;
  if (!RawBytes(string, bytes)) return nullptr;
  auto* text = static_cast<char*>(yzvMalloc(bytes.size() + 1, "xqString2char"));
  if (!text) return nullptr;
  if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size());
  // Zero bytes inside the string are copied as well, so C string functions stop at the first of
  // them.
  text[bytes.size()] = 0;
  return text;
}

ichar* xqBytesToIchar(const unsigned char* bytes, size_t length, size_t* count) {
  const bool big = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  const bool little = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  // The mark is not counted and an odd last byte is dropped: 7 bytes starting FE FF give (7 - 2) /
  // 2 = 2 characters.
  const size_t n = (big || little) ? (length - 2) / 2 : length;
  auto* text = static_cast<ichar*>(yzvMalloc((n + 1) * sizeof(ichar), "istrdupc"));
  if (!text) {
    YZV_REPORT(4, "xqString2ichar");
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    if (big) {
      text[i] = ichar((bytes[2 + 2 * i] << 8) | bytes[3 + 2 * i]);
    } else if (little) {
      text[i] = ichar(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    } else {
      text[i] = ichar(bytes[i]);
    }
  }
  text[n] = 0;
  if (count) *count = n;
  return text;
}

ichar* xqString2icharLen(SDF::Obj* string, size_t* byte_length) {
  std::vector<UInt8> bytes;
  if (!RawBytes(string, bytes)) return nullptr;
  size_t count = 0;
  ichar* text = xqBytesToIchar(bytes.data(), bytes.size(), &count);
  // Two bytes per character without the closing zero, so three characters report 6. On failure the
  // caller's value is left as it was.
  if (text && byte_length) *byte_length = count * 2;
  return text;
}

ichar* xqString2ichar(SDF::Obj* string) { return xqString2icharLen(string, nullptr); }

char* xqStringToUtf8(SDF::Obj* string, size_t* length) {
  if (!string || !xqObjIsKind(string, 3)) return nullptr;
  const std::string text = xqObjGetText(string);
  char* copy = yzvStrdup(text.c_str());
  if (copy && length) *length = text.size();
  return copy;
}

void xqStringQuote(SDF::Obj* string, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  const std::string text = string && xqObjIsKind(string, 3) ? xqObjGetText(string) : std::string();
  // Truncates to the buffer and still closes it with a zero: "abcdef" with capacity 6 gives
  // "(abcd", without the closing parenthesis. What is not a string gives "()".
  std::snprintf(buffer, capacity, "(%s)", text.c_str());
}

}  // namespace kyv::Qestra
