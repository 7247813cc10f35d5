/*
 * Copies, compares, searches, recases, splits and parses zero-terminated byte strings, answering a
 * null text with a fixed result instead of reading it. The case-blind routines share one folding,
 * Fold over yzvLatin1Lower, so comparison, prefix tests, searches and table lookup agree on which
 * letters are equal. Copying and splitting write into buffers the caller supplies, which must be
 * large enough beforehand; only makeStringArray allocates. Search results point into the text that
 * was given.
 */
#include "Qestra/global/CString.h"

#include <unicode/uchar.h>

#include <cstring>

#include "Qestra/global/Allocation.h"

namespace kyv::Qestra {

size_t yzvStrLen(const char* text) { return text ? std::strlen(text) : 0; }

// The count returned leaves out the terminator, so a following copy can start at destination plus
// the result. memmove lets the two ranges overlap.
size_t yzvStrCopyCount(char* destination, const char* source) {
  if (!destination || !source) return 0;
  const size_t length = std::strlen(source);
  std::memmove(destination, source, length + 1);
  return length;
}

// Writes up to n bytes and then a terminator, so destination needs n + 1 bytes: "abcdef" with n =
// 3 stores "abc" and a zero and returns 3.
size_t yzvStrCopyN(char* destination, const char* source, size_t n) {
  if (!destination || !source) return 0;
  size_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return i;
}

// Two passes with the same stepping: the first counts the strings to size the array, the second
// stores their starts. Adjacent zeros yield empty strings, so the four bytes a, 0, 0, b give three
// entries. The pointers stay valid only as long as the block does, and count remains 0 on failure.
char** makeStringArray(char* block, size_t length, int* count) {
  if (count) *count = 0;
  if (!block || length == 0) return nullptr;
  int found = 0;
  for (size_t i = 0; i < length; ++i) {
    ++found;
    while (i < length && block[i]) ++i;
  }
  char** array = static_cast<char**>(yzvMalloc(sizeof(char*) * found, "makeStringArray"));
  if (!array) return nullptr;
  int index = 0;
  for (size_t i = 0; i < length; ++i) {
    array[index++] = block + i;
    while (i < length && block[i]) ++i;
  }
  if (count) *count = found;
  return array;
}

unsigned char yzvLatin1Lower(unsigned char c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  // A case partner beyond Latin-1 cannot be stored in one byte, so the byte is kept. In
  // yzvLatin1Upper, 0xFF maps to U+0178 and therefore stays 0xFF.
  const UChar32 lower = u_tolower(c);
  return lower < 256 ? static_cast<unsigned char>(lower) : c;
}

unsigned char yzvLatin1Upper(unsigned char c) {
  if (c < 128) return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
  const UChar32 upper = u_toupper(c);
  return upper < 256 ? static_cast<unsigned char>(upper) : c;
}

namespace {
int Fold(char c) { return yzvLatin1Lower(static_cast<unsigned char>(c)); }
bool IsLatin1Letter(unsigned char c) { return u_isalpha(c); }
}  // namespace

// Null sorts before every text and equals only null. Once the folded bytes are equal, a zero in a
// means b has ended too, so neither text is read past its end.
int yzvStrICmp(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const int d = Fold(*a) - Fold(*b);
    if (d != 0 || !*a) return d;
  }
}

int yzvStrICmpN(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) {
      // Equality is judged on folded bytes but the sign comes from the raw ones: "a" against "B"
      // gives 97 - 66 = 31 here, and 97 - 98 = -1 from yzvStrICmp.
      return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    }
    if (!a[i]) return 0;  // both texts ended together
  }
  return 0;
}

// An empty prefix matches any text. A text that ends first fails at once, which keeps the loop
// inside it.
int yzvStrStartsWithI(const char* text, const char* prefix) {
  if (!text || !prefix) return 0;
  for (; *prefix; ++text, ++prefix) {
    if (!*text || Fold(*text) != Fold(*prefix)) return 0;
  }
  return 1;
}

const char* yzvStrStrI(const char* text, const char* pattern) {
  // An empty pattern finds nothing, unlike strstr, which would return the text.
  if (!text || !pattern || !*pattern) return nullptr;
  for (; *text; ++text) {
    if (yzvStrStartsWithI(text, pattern)) return text;
  }
  return nullptr;
}

// Same result as yzvStrStrI, but the folded first byte is compared before the prefix test is
// called. A one-byte pattern leaves an empty prefix, which matches.
const char* yzvStrFindI(const char* text, const char* pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  const int first = Fold(*pattern);
  for (; *text; ++text) {
    if (Fold(*text) == first && yzvStrStartsWithI(text + 1, pattern + 1)) return text;
  }
  return nullptr;
}

// Start is the number of pattern bytes taken as matched before text begins, so a match can
// continue from an earlier piece. Pattern "abc" with start 1 and text "bc" completes and returns
// 0, the initial candidate. The result is an index into text, or -1 when text runs out first.
int yzvStrScan(const char* pattern, const char* text, int start, int exact) {
  if (!pattern || !text || start < 0) return 0;
  const size_t pattern_length = std::strlen(pattern);
  size_t p = static_cast<size_t>(start);
  if (p >= pattern_length) return 0;
  int candidate = 0;
  for (int i = 0; text[i]; ++i) {
    const bool equal = exact ? text[i] == pattern[p] : Fold(text[i]) == Fold(pattern[p]);
    if (equal) {
      if (!pattern[++p]) return candidate;
    } else {
      p = 0;
      candidate = i + 1;
    }
  }
  return -1;
}

int yzvIsAscii7(const char* text) {
  if (!text) return 0;
  for (; *text; ++text) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would pass.
    // Byte 127 fails as well.
    if (static_cast<unsigned char>(*text) > 126) return 0;
  }
  return 1;
}

void yzvStrToLower(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = static_cast<char>(yzvLatin1Lower(static_cast<unsigned char>(*text)));
}

// Mode 1 raises, 2 lowers and 3 capitalises words; another mode leaves destination untouched. Each
// byte is read before its place is written and the length never changes, so destination may be
// source.
void yzvStrCase(char* destination, const char* source, int mode) {
  if (!destination || !source || mode < 1 || mode > 3) return;
  if (mode != 3) {
    for (; *source; ++source, ++destination) {
      const unsigned char c = static_cast<unsigned char>(*source);
      *destination = static_cast<char>(mode == 1 ? yzvLatin1Upper(c) : yzvLatin1Lower(c));
    }
    *destination = '\0';
    return;
  }
  while (*source) {
    while (*source && !IsLatin1Letter(static_cast<unsigned char>(*source))) *destination++ = *source++;
    if (!*source) break;
    *destination++ = static_cast<char>(yzvLatin1Upper(static_cast<unsigned char>(*source++)));
    // Only these separators end a word, so "o'NEIL-smith" becomes "O'neil-smith".
    while (*source && !std::strchr(" !&,.:;?", *source)) {
      *destination++ = static_cast<char>(yzvLatin1Lower(static_cast<unsigned char>(*source++)));
    }
  }
  *destination = '\0';
}

// Compacts in place and returns the new terminator, not the start: the result minus text is the
// new length.
char* yzvStrRemoveSpaces(char* text) {
  if (!text) return nullptr;
  char* out = text;
  for (char* in = text; *in; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
  return out;
}

// Returns the original end of the text. The caller must have kept the start, since the first zero
// may now come much earlier.
char* yzvStrSplitSpaces(char* text) {
  if (!text) return nullptr;
  for (; *text; ++text) {
    if (*text == ' ') *text = '\0';
  }
  return text;
}

char* yzvStrFindSpace(char* text) {
  if (!text) return nullptr;
  while (*text && *text != ' ') ++text;
  return text;
}

char* yzvStrReplaceChar(char* text, char from, char to) {
  if (!text) return nullptr;
  for (char* c = text; *c; ++c) {
    if (*c == from) *c = to;
  }
  return text;
}

// Cuts at the last slash or backslash and drops it: "a/b/c.txt" gives "a/b" and "c.txt". Without a
// separator the whole path is the name. Both outputs are emptied first, so neither may be the
// path's own buffer.
void yzvSplitPath(char* directory, char* name, const char* path) {
  if (directory) *directory = '\0';
  if (name) *name = '\0';
  if (!path || !*path) return;
  const char* cut = nullptr;
  for (const char* c = path; *c; ++c) {
    if (*c == '/' || *c == '\\') cut = c;
  }
  if (!cut) {
    if (name) std::strcpy(name, path);
    return;
  }
  if (directory) {
    std::memmove(directory, path, static_cast<size_t>(cut - path));
    directory[cut - path] = '\0';
  }
  if (name) std::strcpy(name, cut + 1);
}

// Cuts at the last dot, which goes to neither part: "a.tar.gz" gives "a.tar" and "gz".
void yzvSplitExtension(char* base, char* extension, const char* name) {
  if (base) *base = '\0';
  if (extension) *extension = '\0';
  if (!name) return;
  const char* dot = std::strrchr(name, '.');
  if (!dot) {
    if (base) std::strcpy(base, name);
    return;
  }
  if (base) {
    std::memmove(base, name, static_cast<size_t>(dot - name));
    base[dot - name] = '\0';
  }
  if (extension) std::strcpy(extension, dot + 1);
}

void yzvFileTitle(char* destination, const char* path) {
  if (!destination) return;
  *destination = '\0';
  if (!path) return;
  const char* start = path;
  for (const char* c = path; *c; ++c) {
    if (*c == '/' || *c == '\\') start = c + 1;
  }
  // Searching from start keeps a dot in a folder name from counting: "v1.2/file" gives "file".
  const char* dot = std::strrchr(start, '.');
  const size_t length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
  std::memmove(destination, start, length);
  destination[length] = '\0';
}

int yzvHexValue(int character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

int yzvIsIntegerText(const char* text) {
  if (!text || !*text) return 0;
  if (*text == '+' || *text == '-') ++text;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}

int yzvIsDecimalText(const char* text) {
  if (!text || !*text) return 0;
  if (*text == '+' || *text == '-') ++text;
  int dots = 0;
  for (; *text; ++text) {
    if (*text == '.') {
      ++dots;
    } else if (*text == 'e' || *text == 'E') {
      // The exponent's sign or first digit is passed over with the letter.
      if (!text[1]) return 0;
      // The test above guarantees text[1] exists, so text + 2 is readable. In "1e+5" the sign is
      // skipped and "5" is checked; in "2e5" nothing follows the digit, so the second half accepts
      // it.
      return yzvIsIntegerText(text + 2) || (text[2] == '\0' && text[1] >= '0' && text[1] <= '9');
    } else if (*text < '0' || *text > '9') {
      return 0;
    }
  }
  // Without an exponent exactly one dot is required, so "12" is left to yzvIsIntegerText.
  return dots == 1;
}

int yzvIsNumberText(const char* text) { return yzvIsDecimalText(text) || yzvIsIntegerText(text); }

const char* yzvTableName(int32_t value, const yzvTableEntry* table, int default_index) {
  if (!table) return nullptr;
  int i = 0;
  for (; table[i].value != -1; ++i) {
    if (table[i].value == value) return table[i].name;
  }
  // Here i is the index of the end row, so a default may select that row's name but nothing beyond
  // it.
  return default_index >= 0 && default_index <= i ? table[default_index].name : nullptr;
}

int32_t yzvTableValue(const char* name, const yzvTableEntry* table, int32_t default_value) {
  if (!name || !table) return default_value;
  for (int i = 0; table[i].value != -1; ++i) {
    // Rows without a name are skipped, and the first matching row wins.
    if (table[i].name && yzvStrICmp(table[i].name, name) == 0) return table[i].value;
  }
  return default_value;
}

const char* yzvStripSubsetPrefix(const char* font_name) {
  if (!font_name) return nullptr;
  // The length test makes index 6 readable. "ABCDEF+Arial" yields a pointer to "Arial" inside the
  // argument; the six leading characters themselves are not checked.
  if (std::strlen(font_name) > 6 && font_name[6] == '+') {
    if (std::strcmp(font_name + 6, "+FPEF") == 0) return font_name;
    return font_name + 7;
  }
  return font_name;
}

}  // namespace kyv::Qestra
