#include "Qestra/global/Nozzle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Qestra/global/Buffer.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

size_t Length(const ichar* text) { return text ? istrlen(text) : 0; }

int32_t MemWriteText(Nozzle* n, const ichar* text) {
  const size_t length = Length(text);
  if (length && yzvBufferAppend(n->buffer, text, length * sizeof(ichar)) != 0) return -1;
  n->textTotal += int32_t(length);
  return int32_t(length);
}

int32_t MemWriteChar(Nozzle* n, ichar c) {
  if (yzvBufferAppend(n->buffer, &c, sizeof c) != 0) return -1;
  ++n->charCount;
  return 1;
}

void MemClose(Nozzle* n) {
  yzvBufferFree(n->buffer);
  delete n;
}

int32_t NullWriteText(Nozzle* n, const ichar* text) {
  const int32_t length = int32_t(Length(text));
  n->textTotal += length;
  return length;
}

int32_t NullWriteChar(Nozzle* n, ichar) {
  ++n->charCount;
  return 1;
}

void NullClose(Nozzle* n) { delete n; }

int32_t FileWrite(Nozzle* n, const ichar* text, size_t length) {
  const std::string bytes = yzvUtf16ToUtf8(text, length);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), n->file) != bytes.size()) {
    YZV_REPORT(22, "File nozzle: %s", std::strerror(errno));
    return -1;
  }
  return int32_t(length);
}

int32_t FileWriteText(Nozzle* n, const ichar* text) {
  const int32_t written = FileWrite(n, text, Length(text));
  if (written >= 0) n->textTotal += written;
  return written;
}

int32_t FileWriteChar(Nozzle* n, ichar c) {
  if (FileWrite(n, &c, 1) < 0) return -1;
  ++n->charCount;
  return 1;
}

void FileClose(Nozzle* n) {
  if (n->file) {
    std::fflush(n->file);
    if (!n->path.empty()) std::fclose(n->file);
  }
  delete n;
}

Nozzle* NewNozzle(int32_t kind, int32_t user, const char* tag) {
  Nozzle* n = new (std::nothrow) Nozzle{};
  if (!n) {
    YZV_REPORT(4, "%s", tag);
    return nullptr;
  }
  n->kind = kind;
  n->user = user;
  return n;
}

}  // namespace

Nozzle* yzvMemNozzleCreate(int32_t user) {
  Nozzle* n = NewNozzle(kNozzleMemory, user, "Mem Nozzle");
  if (!n) return nullptr;
  n->buffer = yzvBufferCreateX(__FILE__, __LINE__);
  if (!n->buffer) {
    delete n;
    return nullptr;
  }
  n->writeText = MemWriteText;
  n->writeChar = MemWriteChar;
  n->close = MemClose;
  return n;
}

ichar* yzvMemNozzleGetText(Nozzle* n, int32_t* length) {
  if (!n || n->kind != kNozzleMemory) {
    YZV_REPORT(23, "Not a memory nozzle");
    return nullptr;
  }
  const uint32_t bytes = yzvBufferSize(n->buffer);
  auto* copy = static_cast<ichar*>(std::malloc(bytes + sizeof(ichar)));
  if (!copy) {
    YZV_REPORT(4, "yzvMemNozzleGetText");
    return nullptr;
  }
  if (bytes) std::memcpy(copy, yzvBufferData(n->buffer), bytes);
  copy[bytes / 2] = 0;
  if (length) *length = int32_t(bytes / 2);
  return copy;
}

Nozzle* yzvFileNozzleCreate(const char* path, int append, int32_t user) {
  Nozzle* n = NewNozzle(kNozzleFile, user, "No Memory for File Nozzle");
  if (!n) return nullptr;
  if (path && *path) {
    n->file = std::fopen(path, append ? "ab" : "wb");
    if (!n->file) {
      // The path is an argument, never the format.
      YZV_REPORT(5, "Failed to open file '%s' for output :%s\n", path, std::strerror(errno));
      delete n;
      return nullptr;
    }
    n->path = path;
  } else {
    n->file = stdout;
  }
  n->writeText = FileWriteText;
  n->writeChar = FileWriteChar;
  n->close = FileClose;
  return n;
}

Nozzle* yzvNullNozzleCreate(int32_t user) {
  Nozzle* n = NewNozzle(kNozzleNull, user, "Null Nozzle");
  if (!n) return nullptr;
  n->writeText = NullWriteText;
  n->writeChar = NullWriteChar;
  n->close = NullClose;
  return n;
}

void nozzleClose(Nozzle* n) {
  if (n && n->close) n->close(n);
}

// ---- Keyword maps ----

namespace {

bool IsBlank(ichar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }
bool IsPunct(ichar c) { return c && !IsBlank(c) && !yzvIsAlnum(c); }
bool KeyEnds(ichar c) { return c == 0 || c == ':'; }

bool Boundary(ichar c, int slash_boundary) {
  if (c == '/') return slash_boundary != 0;
  return c == 0 || IsBlank(c) || IsPunct(c);
}

}  // namespace

int keywordCompareDefault(const ichar* text, const ichar* entry, int slash_boundary) {
  size_t i = 0;
  for (; !KeyEnds(entry[i]); ++i) {
    const ichar t = yzvToLower(text[i]);
    const ichar e = yzvToLower(entry[i]);
    if (t != e) {
      // A singular text for a plural key.
      if (e == 's' && KeyEnds(entry[i + 1]) && Boundary(text[i], slash_boundary)) return 0;
      return int(t) - int(e);
    }
  }
  if (Boundary(text[i], slash_boundary)) return 0;
  if (yzvToLower(text[i]) == 's' && (text[i + 1] == 0 || IsBlank(text[i + 1]) || IsPunct(text[i + 1]))) return 0;
  return int(yzvToLower(text[i]));
}

KeywordMap* keywordMapCreate(const ichar* const* entries, int32_t count) {
  auto* map = new (std::nothrow) KeywordMap{};
  if (!map) {
    YZV_REPORT(4, "KeywordMap");
    return nullptr;
  }
  map->entries = static_cast<ichar**>(std::calloc(size_t(count > 0 ? count : 1), sizeof(ichar*)));
  if (!map->entries) {
    delete map;
    YZV_REPORT(4, "KeywordMap");
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const size_t n = Length(entries[i]);
    map->entries[i] = static_cast<ichar*>(std::malloc((n + 1) * sizeof(ichar)));
    if (!map->entries[i]) {
      map->count = i;
      keywordMapFree(map);
      YZV_REPORT(4, "KeywordMap");
      return nullptr;
    }
    std::memcpy(map->entries[i], entries[i], (n + 1) * sizeof(ichar));
  }
  map->count = count;
  // Keys ordered case-insensitively up to their ':' so that the binary
  // search agrees with the comparison.
  std::sort(map->entries, map->entries + count, [](const ichar* a, const ichar* b) {
    size_t i = 0;
    for (;; ++i) {
      const ichar x = KeyEnds(a[i]) ? 0 : yzvToLower(a[i]);
      const ichar y = KeyEnds(b[i]) ? 0 : yzvToLower(b[i]);
      if (x != y || !x) return x < y;
    }
  });
  return map;
}

const ichar* keywordMapFind(const ichar* text, const KeywordMap* map, int all_words, const ichar** start,
                            const ichar** end, keywordCompare compare) {
  if (!map || !text || !text[0] || !text[1] || map->count <= 0) return nullptr;
  int slash_boundary = 1;
  if (!compare) {
    compare = keywordCompareDefault;
    for (int32_t i = 0; i < map->count && slash_boundary; ++i) {
      for (const ichar* p = map->entries[i]; !KeyEnds(*p); ++p) {
        if (*p == '/') slash_boundary = 0;
      }
    }
  }
  const ichar* best = nullptr;
  const ichar* best_word = nullptr;
  int best_score = -1;
  const ichar* p = text;
  while (*p) {
    while (*p && IsBlank(*p)) ++p;
    if (*p == '(') ++p;
    if (!*p) break;
    int32_t lo = 0, hi = map->count - 1;
    const ichar* found = nullptr;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      const int c = compare(p, map->entries[mid], slash_boundary);
      if (c == 0) {
        found = map->entries[mid];
        break;
      }
      if (c < 0) hi = mid - 1;
      else lo = mid + 1;
    }
    if (found) {
      const int score = yzvIsUpperLetter(p[0]) ? (yzvIsUpperLetter(p[1]) ? 2 : 1) : 0;
      if (score > best_score) {
        best_score = score;
        best = found;
        best_word = p;
      }
      if (!all_words) break;
    }
    while (*p && !IsBlank(*p)) ++p;
  }
  if (!best) return nullptr;
  size_t key = 0;
  while (!KeyEnds(best[key])) ++key;
  if (start && end) {
    *start = best_word;
    size_t rest = Length(best_word);
    *end = best_word + std::min(key, rest);
  }
  return best[key] == ':' ? best + key + 1 : best;
}

const ichar* keywordMapFindAny(const ichar* text, const KeywordMap* map) {
  return keywordMapFind(text, map, 1, nullptr, nullptr, nullptr);
}

void keywordMapFree(KeywordMap* map) {
  if (!map) return;
  for (int32_t i = 0; i < map->count; ++i) std::free(map->entries[i]);
  std::free(map->entries);
  delete map;
}

}  // namespace kyv::Qestra
