/*
 * Supplies the basic operations on zero-terminated 16-bit strings and converts them to and from
 * Latin-1, UTF-16 bytes and UTF-8. The allocating converters measure the result first, then fill
 * it with the same rules, so both steps must change together. Decoding UTF-8 is lenient and
 * replaces or passes on malformed input, while yzvIsValidUtf8 is strict. Strings returned by the
 * allocating functions belong to the caller, who releases them with std::free.
 */
#include "Qestra/global/WideString.h"

#include <unicode/utf8.h>

#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/CodePage.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {

size_t istrlen(const ichar* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Returns the units copied without the terminator. There is no bound: d needs room for istrlen(s)
// + 1 units.
size_t istrcpy(ichar* d, const ichar* s) {
  if (!d || !s) return 0;
  size_t n = 0;
  for (; s[n]; ++n) d[n] = s[n];
  d[n] = 0;
  return n;
}

// Copies at most n units and writes a terminator only if fewer were copied. Copying "abcd" with n
// = 3 stores "abc" without one and returns d + 3, the place after the last unit.
ichar* istrcpyn(ichar* d, const ichar* s, size_t n) {
  if (!d || !s) return d;
  size_t i = 0;
  for (; i < n && s[i]; ++i) d[i] = s[i];
  if (i < n) d[i] = 0;
  return d + i;
}

ichar* istrcat(ichar* d, const ichar* s) {
  if (!d || !s) return d;
  istrcpy(d + istrlen(d), s);
  return d;
}

// Bytes are taken as Latin-1, and the cast keeps those above 127 from turning negative.
ichar* istrcatc(ichar* d, const char* s) {
  if (!d || !s) return d;
  ichar* end = d + istrlen(d);
  for (; *s; ++s) *end++ = static_cast<unsigned char>(*s);
  *end = 0;
  return d;
}

// Null on either side gives 1, even if both are null, so null never equals anything. Otherwise the
// sign follows the first differing units, by unit value.
int istrcmp(const ichar* a, const ichar* b) {
  if (!a || !b) return 1;
  for (; *a && *a == *b; ++a, ++b) {
  }
  return int(*a) - int(*b);
}

int istrcmpn(const ichar* a, const ichar* b, size_t n) {
  // Checked before the null test: zero units are equal whatever the pointers are.
  if (n == 0) return 0;
  if (!a || !b) return 1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || !a[i]) return int(a[i]) - int(b[i]);
  }
  return 0;
}

int istrcmpc(const ichar* s, const char* c) {
  if (!s || !c) return 1;
  for (;; ++s, ++c) {
    const int d = int(*s) - int(static_cast<unsigned char>(*c));
    // Also ends the loop when both strings finish together, since d is 0 then.
    if (d || !*s) return d;
  }
}

int istricmpcn(const ichar* s, const char* c, size_t n) {
  if (!s || !c) return 1;
  for (size_t i = 0; i < n; ++i) {
    const int d = int(yzvToLower(s[i])) - int(yzvToLower(static_cast<unsigned char>(c[i])));
    if (d || !s[i]) return d;
  }
  return 0;
}

// Only the low eight bits of byte are used, so a negative char finds its Latin-1 unit. Searching
// for 0 gives null, not the terminator.
const ichar* istrchr(const ichar* s, int byte) {
  if (!s) return nullptr;
  for (; *s; ++s) {
    if (*s == static_cast<unsigned char>(byte)) return s;
  }
  return nullptr;
}

// An empty t gives null, unlike strstr, which returns the start.
const ichar* istrstr(const ichar* s, const ichar* t) {
  if (!s || !t || !*t) return nullptr;
  for (; *s; ++s) {
    size_t i = 0;
    while (t[i] && s[i] == t[i]) ++i;
    if (!t[i]) return s;
  }
  return nullptr;
}

const ichar* istristr(const ichar* s, const ichar* t) {
  if (!s || !t || !*t) return nullptr;
  for (; *s; ++s) {
    size_t i = 0;
    while (t[i] && s[i] && yzvToLower(s[i]) == yzvToLower(t[i])) ++i;
    if (!t[i]) return s;
  }
  return nullptr;
}

namespace {
// The tag only goes to yzvMalloc. Returns null if s is null or memory runs out.
ichar* DupWithTag(const ichar* s, const char* tag) {
  if (!s) return nullptr;
  const size_t n = istrlen(s);
  ichar* copy = static_cast<ichar*>(yzvMalloc((n + 1) * sizeof(ichar), tag));
  if (copy) std::memcpy(copy, s, (n + 1) * sizeof(ichar));
  return copy;
}
}  // namespace

ichar* istrdup(const ichar* s) { return DupWithTag(s, "istrdup"); }
ichar* yzvStrDupW(const ichar* s) { return DupWithTag(s, ""); }

void istrlwr(ichar* s) {
  if (!s) return;
  for (; *s; ++s) *s = yzvToLower(*s);
}

ichar* istrFromC(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  // One unit per byte is enough, because yzvStrFromBytes never yields more units than bytes.
  ichar* wide = static_cast<ichar*>(yzvMalloc((n + 1) * sizeof(ichar), "istrdupc"));
  if (!wide) {
    YZV_REPORT(4, "istrFromC");
    return nullptr;
  }
  yzvStrFromBytes(wide, reinterpret_cast<const unsigned char*>(text), n);
  return wide;
}

size_t yzvStrFromCN(ichar* destination, const char* text) {
  return yzvStrFromBytes(destination, reinterpret_cast<const unsigned char*>(text),
                         text ? std::strlen(text) : 0);
}

// Bytes that start with FE FF or FF FE are read as UTF-16 in that byte order, without the mark;
// all others as Latin-1. The destination needs up to n + 1 units. FE FF 00 41 gives the single
// unit 0x41 and returns 1.
size_t yzvStrFromBytes(ichar* destination, const unsigned char* bytes, size_t n) {
  if (!destination) return 0;
  size_t out = 0;
  if (!bytes || n == 0) {
    destination[0] = 0;
    return 0;
  }
  if (n >= 2 && ((bytes[0] == 254 && bytes[1] == 255) || (bytes[0] == 255 && bytes[1] == 254))) {
    const bool big_endian = bytes[0] == 254;
    // Stops before an odd last byte, which is dropped.
    for (size_t i = 2; i + 1 < n; i += 2) {
      destination[out++] = big_endian ? ichar((bytes[i] << 8) | bytes[i + 1])
                                      : ichar((bytes[i + 1] << 8) | bytes[i]);
    }
  } else {
    for (size_t i = 0; i < n; ++i) destination[out++] = bytes[i];
  }
  destination[out] = 0;
  return out;
}

// Returns the next code point and advances the pointer, or returns -1 at the terminator without
// moving. A stray continuation byte stands for itself.
int32_t yzvUtf8DecodeNext(const unsigned char** text) {
  const unsigned char* p = *text;
  const unsigned char lead = p[0];
  if (!lead) return -1;
  // The lead byte alone sets the length; the bytes behind it are checked only for the terminator,
  // so reading never passes the end of the text.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  for (int i = 1; i <= extra; ++i) {
    if (!p[i]) {  // cut short by the terminator: the lead stands for itself
      extra = 0;
      break;
    }
  }
  int32_t code = lead;
  if (extra == 1) code = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
  // For E2 82 AC this is 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
  if (extra == 2) code = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  if (extra == 3) {
    code = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (code > 0x10FFFF) code = 0xFFFD;
  }
  // An overlong zero would end the wide text early, hiding what follows it.
  if (code == 0) code = 0xFFFD;
  *text = p + 1 + extra;
  return code;
}

// Counts units with the terminator, so it can be used directly as an allocation size. It uses the
// same decoder as yzvUtf8ToIstr, which makes the count exact.
size_t yzvUtf8Length(const char* utf8) {
  if (!utf8) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  size_t units = 0;
  for (int32_t c; (c = yzvUtf8DecodeNext(&p)) >= 0;) units += c > 0xFFFF ? 2 : 1;
  return units + 1;
}

ichar* yzvUtf8ToIstr(ichar* destination, const char* utf8) {
  if (!destination || !utf8) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  ichar* out = destination;
  for (int32_t c; (c = yzvUtf8DecodeNext(&p)) >= 0;) {
    // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (c > 0xFFFF) {
      *out++ = ichar(0xD800 + ((c - 0x10000) >> 10));
      *out++ = ichar(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *out++ = ichar(c);
    }
  }
  *out = 0;
  return destination;
}

namespace {
ichar* Utf8Alloc(const char* utf8, const char* tag) {
  if (!utf8) return nullptr;
  ichar* wide = static_cast<ichar*>(yzvMalloc(yzvUtf8Length(utf8) * sizeof(ichar), tag));
  return wide ? yzvUtf8ToIstr(wide, utf8) : nullptr;
}

// Encodes the character at s (a pair counts as one) and returns its length.
int EncodeAt(const ichar*& s, char out[5]) {
  const ichar unit = *s++;
  // A high surrogate at the end of the text fails the test, because the terminator follows it.
  // Lone surrogates fall through and are encoded as U+FFFD.
  if (unit >= 0xD800 && unit <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
    const uint32_t code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(*s++) - 0xDC00);
    return yzvUtf8EncodeCodePoint(code, out);
  }
  return yzvUtf8Encode(unit, out);
}
}  // namespace

ichar* utf8toistrAlloc(const char* utf8) { return Utf8Alloc(utf8, "utf8toistrAlloc"); }
ichar* utf8towcharAlloc(const char* utf8) { return Utf8Alloc(utf8, "utf8towcharAlloc"); }

// Writes one to four bytes and a terminator, and returns the count without it. Surrogates and
// values above 0x10FFFF become U+FFFD. 0xE9 gives C3 A9.
int yzvUtf8EncodeCodePoint(uint32_t c, char out[5]) {
  int n = 0;
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[n++] = char(c);
  } else if (c < 0x800) {
    out[n++] = char(0xC0 | (c >> 6));
    out[n++] = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[n++] = char(0xE0 | (c >> 12));
    out[n++] = char(0x80 | ((c >> 6) & 0x3F));
    out[n++] = char(0x80 | (c & 0x3F));
  } else {
    out[n++] = char(0xF0 | (c >> 18));
    out[n++] = char(0x80 | ((c >> 12) & 0x3F));
    out[n++] = char(0x80 | ((c >> 6) & 0x3F));
    out[n++] = char(0x80 | (c & 0x3F));
  }
  out[n] = '\0';
  return n;
}

// Four bytes suffice here, since a 16-bit unit needs at most three plus the terminator; the
// general encoder asks for five.
int yzvUtf8Encode(ichar unit, char out[4]) {
  char buffer[5];
  const int n = yzvUtf8EncodeCodePoint(unit, buffer);
  std::memcpy(out, buffer, size_t(n) + 1);
  return n;
}

namespace {
bool IsPair(const ichar* p) { return p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF; }

// Bytes the UTF-8 form needs, without the terminator.
size_t Utf8Size(const ichar* s) {
  size_t size = 0;
  for (; *s; ++s) {
    if (*s < 0x80) {
      size += 1;
    } else if (*s < 0x800) {
      size += 2;
    } else if (IsPair(s)) {
      size += 4;
      ++s;
    } else {
      // Covers lone surrogates too, as their replacement U+FFFD also takes three bytes.
      size += 3;
    }
  }
  return size;
}
}  // namespace

char* istrtoUTF8Alloc(const ichar* s) {
  if (!s) return nullptr;
  const size_t size = Utf8Size(s) + 1;
  char* text = static_cast<char*>(yzvMalloc(size, "istrtoUTF8Alloc"));
  if (!text) {
    YZV_REPORT(4, "istrtoUTF8Alloc");
    return nullptr;
  }
  return yzvIstrToUtf8(text, size, s);
}

// Fills at most size bytes and always terminates the result. Text that does not fit is cut between
// characters without notice: with size 4, 'a' followed by U+20AC gives just "a".
char* yzvIstrToUtf8(char* destination, size_t size, const ichar* s) {
  if (!destination || !s || size == 0) return nullptr;
  size_t used = 0;
  for (const ichar* p = s; *p;) {
    if (*p < 0x80) {  // the common case, without the general encoder
      if (used + 2 > size) break;
      destination[used++] = char(*p++);
      continue;
    }
    char piece[5];
    const ichar* next = p;
    const int n = EncodeAt(next, piece);
    if (used + size_t(n) + 1 > size) break;
    std::memcpy(destination + used, piece, size_t(n));
    used += size_t(n);
    p = next;
  }
  destination[used] = '\0';
  return destination;
}

// There is no size check. Bytes from 128 up take two bytes, so the destination may need twice the
// input length plus one.
char* yzvLatin1ToUtf8(char* destination, const char* latin1) {
  if (!destination || !latin1) return nullptr;
  char* out = destination;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1); *p; ++p) {
    if (*p < 128) {
      *out++ = char(*p);
    } else {
      *out++ = char(0xC0 | (*p >> 6));
      *out++ = char(0x80 | (*p & 0x3F));
    }
  }
  *out = '\0';
  return destination;
}

char* yzvLatin1ToUtf8Alloc(const char* latin1) {
  if (!latin1) return nullptr;
  size_t size = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1); *p; ++p) size += *p < 128 ? 1 : 2;
  char* text = static_cast<char*>(yzvMalloc(size, "istrtoUTF8Alloc"));
  if (!text) {
    YZV_REPORT(4, "istrtoUTF8Alloc");
    return nullptr;
  }
  return yzvLatin1ToUtf8(text, latin1);
}

// Units below 256 become single bytes and higher ones go through yzvFormatEscape. The result is
// always terminated.
int istrtoc(char* destination, size_t size, const ichar* s) {
  if (!destination || size == 0) return 0;
  size_t used = 0;
  if (s) {
    // Ending here because the buffer is full still returns 0; the return value 1 means that an
    // escape did not fit in the space left.
    for (; *s && used + 1 < size; ++s) {
      if (*s < 256) {
        destination[used++] = char(*s);
        continue;
      }
      char escape[64];
      const int n = yzvFormatEscape(escape, sizeof(escape), *s);
      if (used + size_t(n) + 1 > size) {
        destination[used] = '\0';
        YZV_REPORT(1, "istrtoc");
        return 1;
      }
      std::memcpy(destination + used, escape, size_t(n));
      used += size_t(n);
    }
  }
  destination[used] = '\0';
  return 0;
}

char* istrtocAlloc(const ichar* s) {
  if (!s) return nullptr;
  size_t size = 1;
  char escape[64];
  // Measures each escape with the call that istrtoc uses, so the buffer fits exactly.
  for (const ichar* p = s; *p; ++p) size += *p < 256 ? 1 : size_t(yzvFormatEscape(escape, sizeof(escape), *p));
  char* text = static_cast<char*>(yzvMalloc(size, "istrtocAlloc"));
  if (!text) {
    YZV_REPORT(4, "istrtocAlloc");
    return nullptr;
  }
  if (istrtoc(text, size, s) != 0) {
    std::free(text);
    return nullptr;
  }
  return text;
}

// Null is not valid, but empty text is. U8_NEXT goes negative on any malformed sequence, overlong
// forms and encoded surrogates included.
int yzvIsValidUtf8(const char* text) {
  if (!text) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  const int32_t length = static_cast<int32_t>(std::strlen(text) > 0x7FFFFFFF ? 0x7FFFFFFF : std::strlen(text));
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return 0;
  }
  return 1;
}

namespace {
// Runs a filter over UTF-8 text in place by way of a wide copy. The filter compacts that copy and
// returns the units kept. If an allocation fails, the text stays as it was.
template <typename Filter>
void FilterUtf8(char* text, Filter filter) {
  if (!text) return;
  ichar* wide = utf8toistrAlloc(text);
  if (!wide) return;
  const size_t kept = filter(wide);
  wide[kept] = 0;
  char* encoded = istrtoUTF8Alloc(wide);
  // The result can outgrow the input when malformed bytes are decoded as characters: a lone E9
  // turns into C3 A9. In that case the text is left unchanged.
  if (encoded && std::strlen(encoded) <= std::strlen(text)) std::strcpy(text, encoded);
  std::free(encoded);
  std::free(wide);
}
}  // namespace

void yzvUtf8KeepAlnum(char* text) {
  FilterUtf8(text, [](ichar* s) {
    size_t out = 0;
    for (size_t i = 0; s[i]; ++i) {
      // Tests single units, so the two halves of a surrogate pair are judged separately.
      if (yzvIsAlnum(s[i])) s[out++] = s[i];
    }
    return out;
  });
}

// Removes only the plain space; tabs and other blanks stay.
void yzvUtf8RemoveBlanks(char* text) {
  FilterUtf8(text, [](ichar* s) {
    size_t out = 0;
    for (size_t i = 0; s[i]; ++i) {
      if (s[i] != ' ') s[out++] = s[i];
    }
    return out;
  });
}

// Trims the front only: "(a)" becomes "a)". Text without any letter or digit becomes empty.
void yzvUtf8TrimToAlnum(char* text) {
  FilterUtf8(text, [](ichar* s) {
    size_t start = 0;
    while (s[start] && !yzvIsAlnum(s[start])) ++start;
    size_t out = 0;
    for (size_t i = start; s[i]; ++i) s[out++] = s[i];
    return out;
  });
}

// Goes by length, not by a terminator, so zero units inside the text are kept as zero bytes.
std::string yzvUtf16ToUtf8(const ichar* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // The bound on i + 1 keeps a high surrogate in last place from reading past the text; it
    // becomes U+FFFD like any other lone one.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    char bytes[5];
    const int n = yzvUtf8EncodeCodePoint(c, bytes);
    out.append(bytes, size_t(n > 0 ? n : 0));
  }
  return out;
}

}  // namespace kyv::Qestra
