#include "Qestra/global/Preferences.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

constexpr char kHeader[] = "QESTRA PREFS";
constexpr char kEnciphered[] = "<:QESTRA ENCRYPTED:>";
constexpr char kEndLine[] = "[-- END --]";
constexpr char kEndName[] = "-- END --";
constexpr char kFilterSection[] = "FILTER:";
// A preference file is a page of settings; anything larger is not one.
constexpr uint64_t kMaxFileSize = 64u << 20;
constexpr size_t kMaxOwnerCopy = 255;

yzvPrefsDecipher g_decipher = nullptr;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsControl(unsigned char c) { return c < 32; }

void CopyCut(char* destination, const char* source, size_t limit) {
  size_t n = 0;
  while (source && source[n] && n < limit) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
}

void FreeEntry(YzvPrefsEntry* entry) {
  std::free(entry->value);
  std::free(entry);
}

// The files being read, outermost first, to stop includes that come back.
struct IncludeStack {
  std::vector<std::string> files;
  int read = 0;  // include files read in this load
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return path;
}

// Reads a whole file, deciphering it when needed; null after a report.
char* LoadText(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    const int error = errno;
    YZV_REPORT(5, "Cannot read prefs file '%s': %s", path, std::strerror(error));
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > kMaxFileSize) {
    std::fclose(file);
    YZV_REPORT(5, "Cannot read prefs file '%s': %s", path, "not a preference file of a usable size");
    return nullptr;
  }
  const size_t size = size_t(info.st_size);
  char* text = static_cast<char*>(yzvMalloc(size + 1, "load prefs buffer"));
  if (!text) {
    std::fclose(file);
    return nullptr;
  }
  const size_t read = std::fread(text, 1, size, file);
  std::fclose(file);
  text[read] = '\0';
  if (std::strncmp(text, kEnciphered, sizeof(kEnciphered) - 1) == 0) {
    const long plain = g_decipher ? g_decipher(text, long(read)) : -1;
    if (plain < 0 || size_t(plain) > read) {
      std::free(text);
      YZV_REPORT(14, "'%s'", path);
      return nullptr;
    }
    text[plain] = '\0';
  }
  return text;
}

int ParseText(YzvPrefs* prefs, const char* text, const std::string& base_path, IncludeStack& stack);

// Reads the include lines of the text, each into the set, before the text's
// own sections, so that the including text has the last word.
int ResolveIncludes(YzvPrefs* prefs, const char* text, const std::string& base_path, IncludeStack& stack) {
  static constexpr char kInclude[] = "#include";
  const std::string folder = FolderOf(base_path);
  for (const char* p = std::strstr(text, kInclude); p; p = std::strstr(p + 1, kInclude)) {
    if (p == text || (p[-1] != '\n' && p[-1] != '\r')) continue;
    const char* q = p + sizeof(kInclude) - 1;
    if (*q) ++q;  // the separator
    while (*q && (*q == ' ' || IsControl(static_cast<unsigned char>(*q))) && *q != '\n' && *q != '\r') ++q;
    std::string name;
    while (*q && !IsControl(static_cast<unsigned char>(*q))) name.push_back(*q++);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    if (name.empty()) continue;
    std::vector<std::string> candidates{name};
    if (!folder.empty()) candidates.push_back(folder + "/" + name);
    candidates.push_back(LastComponent(name));
    if (!folder.empty()) candidates.push_back(folder + "/" + LastComponent(name));
    std::string found;
    for (const std::string& candidate : candidates) {
      if (!candidate.empty() && yzvFileExists(candidate.c_str())) {
        found = candidate;
        break;
      }
    }
    if (found.empty()) {
      YZV_REPORT(5, "Cannot open include file '%s':%s", name.c_str(), std::strerror(ENOENT));
      return 5;
    }
    const std::string identity = Identity(found);
    for (const std::string& open : stack.files) {
      if (open == identity) {
        YZV_REPORT(12, "Include file '%s' includes itself", name.c_str());
        return 12;
      }
    }
    if (int(stack.files.size()) >= kYzvPrefsMaxIncludeDepth || stack.read >= kYzvPrefsMaxIncludes) {
      YZV_REPORT(28, "Include files nested too deeply at '%s'", name.c_str());
      return 28;
    }
    ++stack.read;
    char* included = LoadText(found.c_str());
    if (!included) return yzvErrorGet();
    stack.files.push_back(identity);
    const int status = ParseText(prefs, included, found, stack);
    stack.files.pop_back();
    std::free(included);
    if (status != 0) return status;
  }
  return 0;
}

// Reads one section body from `p`; moves `p` behind its end line.
int ParseSection(YzvPrefs* prefs, const char* section, const char*& p) {
  if (std::strcmp(section, kEndName) == 0) return 0;
  for (;;) {
    while (IsWhite(*p)) ++p;
    if (std::strncmp(p, kEndLine, sizeof(kEndLine) - 1) == 0) {
      p += sizeof(kEndLine) - 1;
      if (*p) ++p;
      while (IsWhite(*p)) ++p;
      return 0;
    }
    const char* equals = std::strchr(p, '=');
    if (!equals) {
      YZV_REPORT(12, "Missing '=' in config");
      return 12;
    }
    const char* name_end = equals;
    while (name_end > p && IsWhite(name_end[-1])) --name_end;
    const std::string name(p, name_end);
    const char* value_start = equals + 1;
    const char* q = value_start;
    for (; *q; ++q) {
      if (*q != ';') continue;
      size_t backslashes = 0;
      while (q - backslashes > value_start && q[-1 - long(backslashes)] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
    }
    const std::string value(value_start, q);
    ichar* wide = utf8toistrAlloc(value.c_str());
    if (!wide) return yzvErrorGet() ? yzvErrorGet() : 4;
    istrUnescape(wide);
    const int status = yzvPrefsAdd(prefs, section, name.c_str(), wide);
    if (status != 0) return status;
    p = q;
    if (*p == ';') {
      while (*p && *p != '\n' && *p != '\r') ++p;
    }
  }
}

int ParseText(YzvPrefs* prefs, const char* text, const std::string& base_path, IncludeStack& stack) {
  const int include_status = ResolveIncludes(prefs, text, base_path, stack);
  if (include_status != 0) return include_status;
  const char* p = text;
  while (*p) {
    const char* line_end = p;
    while (*line_end && *line_end != '\n' && *line_end != '\r') ++line_end;
    const char* next = line_end;
    while (*next && IsControl(static_cast<unsigned char>(*next))) ++next;
    if (*p == '[') {
      const char* close = static_cast<const char*>(std::memchr(p + 1, ']', size_t(line_end - p - 1)));
      if (close && size_t(close - p - 1) <= kYzvPrefsSectionName) {
        const std::string name(p + 1, close);
        const int status = ParseSection(prefs, name.c_str(), next);
        if (status != 0) return status;
      }
    }
    p = next;
  }
  return 0;
}

// Reads the header into owner and version; false when it is not one.
bool ReadHeader(const char* text, char* owner, int32_t* version) {
  if (std::strncmp(text, kHeader, sizeof(kHeader) - 1) != 0) return false;
  const char* version_at = std::strstr(text, "VERSION:");
  const char* owner_at = std::strstr(text, "OWNER:");
  if (!version_at || !owner_at) return false;
  int value = 0;
  *version = std::sscanf(version_at + 8, "%d", &value) == 1 ? value : -1;
  size_t n = 0;
  for (const char* p = owner_at + 6; *p && *p != '\n' && *p != '\r' && *p != '^' && n < kMaxOwnerCopy; ++p) {
    owner[n++] = *p;
  }
  owner[n] = '\0';
  return true;
}

int Load(YzvPrefs** prefs, const char* text, char* owner, int32_t* version, const char* name,
         const char* path) {
  char local_owner[kMaxOwnerCopy + 1];
  int32_t local_version = 0;
  char* owner_out = owner ? owner : local_owner;
  int32_t* version_out = version ? version : &local_version;
  if (!ReadHeader(text, owner_out, version_out)) {
    YZV_REPORT(14, "'%s'", name ? name : "");
    return 14;
  }
  const bool created = *prefs == nullptr;
  if (created) {
    *prefs = yzvPrefsCreate(owner_out, *version_out);
    if (!*prefs) return 4;
  }
  IncludeStack stack;
  std::string base = path ? path : "";
  if (path) stack.files.push_back(Identity(path));
  const int status = ParseText(*prefs, text, base, stack);
  if (status != 0) {
    // A set of the caller's stays in the caller's hands with what was read.
    if (created) {
      yzvPrefsFree(*prefs);
      *prefs = nullptr;
    }
    return status;
  }
  if (path) {
    char* copy = yzvStrdup(path);
    if (copy) {
      std::free((*prefs)->path);
      (*prefs)->path = copy;
    }
  }
  return 0;
}

}  // namespace

void yzvPrefsSetDecipher(yzvPrefsDecipher decipher) { g_decipher = decipher; }

int yzvPrefsRead(YzvPrefs** prefs, const char* path, char* owner, int32_t* version) {
  if (!prefs || !path) {
    YZV_REPORT(24, "yzvPrefsRead");
    return 24;
  }
  char* text = LoadText(path);
  if (!text) return yzvErrorGet() ? yzvErrorGet() : 5;
  const int status = Load(prefs, text, owner, version, path, path);
  std::free(text);
  return status;
}

int yzvPrefsReadFile(YzvPrefs** prefs, const char* path, char* owner, int32_t* version) {
  return yzvPrefsRead(prefs, path, owner, version);
}

int yzvPrefsReadText(YzvPrefs** prefs, const char* text, char* owner, int32_t* version, const char* name) {
  if (!prefs || !text) {
    YZV_REPORT(24, "yzvPrefsReadText");
    return 24;
  }
  return Load(prefs, text, owner, version, name, nullptr);
}

YzvPrefs* yzvPrefsCreate(const char* owner, int32_t version) {
  auto* prefs = static_cast<YzvPrefs*>(yzvMalloc(sizeof(YzvPrefs), "Prefs structure"));
  if (!prefs) return nullptr;
  std::memset(prefs, 0, sizeof(*prefs));
  prefs->version = version;
  CopyCut(prefs->owner, owner, kYzvPrefsOwner);
  return prefs;
}

void yzvPrefsFree(YzvPrefs* prefs) {
  if (!prefs) return;
  for (YzvPrefsSection* section = prefs->sections; section;) {
    for (YzvPrefsEntry* entry = section->entries; entry;) {
      YzvPrefsEntry* next = entry->next;
      FreeEntry(entry);
      entry = next;
    }
    YzvPrefsSection* next = section->next;
    std::free(section);
    section = next;
  }
  std::free(prefs->path);
  std::free(prefs);
}

YzvPrefsSection* yzvPrefsFindSection(const YzvPrefs* prefs, const char* section) {
  if (!prefs || !section) return nullptr;
  for (YzvPrefsSection* s = prefs->sections; s; s = s->next) {
    if (std::strcmp(s->name, section) == 0) return s;
  }
  return nullptr;
}

YzvPrefsEntry* yzvPrefsFindEntry(const YzvPrefsSection* section, const char* name) {
  if (!section || !name) return nullptr;
  for (YzvPrefsEntry* e = section->entries; e; e = e->next) {
    if (yzvStrICmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

int yzvPrefsAdd(YzvPrefs* prefs, const char* section, const char* name, ichar* value) {
  if (!prefs || !section) {
    std::free(value);
    YZV_REPORT(24, "yzvPrefsAdd");
    return 24;
  }
  YzvPrefsSection* s = yzvPrefsFindSection(prefs, section);
  if (!s) {
    s = static_cast<YzvPrefsSection*>(yzvMalloc(sizeof(YzvPrefsSection), "Prefs Section"));
    if (!s) {
      std::free(value);
      return 4;
    }
    std::memset(s, 0, sizeof(*s));
    CopyCut(s->name, section, kYzvPrefsSectionName);
    s->next = prefs->sections;
    prefs->sections = s;
  }
  if (!name) {
    std::free(value);
    return 0;
  }
  auto* entry = static_cast<YzvPrefsEntry*>(yzvMalloc(sizeof(YzvPrefsEntry), "Prefs Section Entry"));
  if (!entry) {
    std::free(value);
    return 4;
  }
  std::memset(entry, 0, sizeof(*entry));
  CopyCut(entry->name, name, kYzvPrefsEntryName);
  entry->value = value;
  YzvPrefsEntry** link = &s->entries;
  const bool accumulate = std::strcmp(s->name, kFilterSection) == 0;
  while (*link) {
    if (!accumulate && yzvStrICmp((*link)->name, entry->name) == 0) {
      YzvPrefsEntry* old = *link;
      *link = old->next;
      FreeEntry(old);
      continue;
    }
    link = &(*link)->next;
  }
  *link = entry;
  return 0;
}

int yzvPrefsSetString(YzvPrefs* prefs, const char* section, const char* name, const char* utf8) {
  if (!utf8) return 0;
  ichar* wide = utf8toistrAlloc(utf8);
  if (!wide) return 4;
  return yzvPrefsAdd(prefs, section, name, wide);
}

int yzvPrefsSetWide(YzvPrefs* prefs, const char* section, const char* name, const ichar* value) {
  if (!name || !value) return 0;
  ichar* copy = istrdup(value);
  if (!copy) return 4;
  return yzvPrefsAdd(prefs, section, name, copy);
}

int yzvPrefsSetBool(YzvPrefs* prefs, const char* section, const char* name, int flag) {
  return yzvPrefsSetString(prefs, section, name, flag ? "true" : "false");
}

int yzvPrefsSetInt(YzvPrefs* prefs, const char* section, const char* name, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  return yzvPrefsSetString(prefs, section, name, text);
}

char* yzvPrefsGetString(const YzvPrefs* prefs, const char* section, const char* name) {
  const YzvPrefsEntry* entry = yzvPrefsFindEntry(yzvPrefsFindSection(prefs, section), name);
  return entry ? istrtocAlloc(entry->value) : nullptr;
}

ichar* yzvPrefsGetWide(const YzvPrefs* prefs, const char* section, const char* name) {
  const YzvPrefsEntry* entry = yzvPrefsFindEntry(yzvPrefsFindSection(prefs, section), name);
  return entry ? istrdup(entry->value) : nullptr;
}

int32_t yzvPrefsGetInt(const YzvPrefs* prefs, const char* section, const char* name) {
  const YzvPrefsEntry* entry = yzvPrefsFindEntry(yzvPrefsFindSection(prefs, section), name);
  if (!entry) return 0;
  char text[100];
  istrtoc(text, sizeof(text), entry->value);
  int value = 0;
  return std::sscanf(text, "%i", &value) == 1 ? value : 0;
}

int32_t yzvPrefsGetBool(const YzvPrefs* prefs, const char* section, const char* name) {
  const YzvPrefsEntry* entry = yzvPrefsFindEntry(yzvPrefsFindSection(prefs, section), name);
  if (!entry) return 0;
  char text[100];
  istrtoc(text, sizeof(text), entry->value);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p >= '0' && *p <= '9') {
    const long value = std::strtol(p, nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
  }
  return yzvStrICmp(p, "true") == 0 ? 1 : 0;
}

int yzvPrefsEntryCount(const YzvPrefs* prefs, const char* section) {
  int count = 0;
  for (const YzvPrefsEntry* e = yzvPrefsFirstEntry(prefs, section); e; e = e->next) ++count;
  return count;
}

YzvPrefsEntry* yzvPrefsFirstEntry(const YzvPrefs* prefs, const char* section) {
  const YzvPrefsSection* s = yzvPrefsFindSection(prefs, section);
  return s ? s->entries : nullptr;
}

int yzvPrefsNextEntry(YzvPrefsEntry** iterator, char* name, ichar** value) {
  if (!iterator || !*iterator) return 0;
  const YzvPrefsEntry* entry = *iterator;
  ichar* copy = istrdup(entry->value);
  if (!copy) return 0;
  if (name) std::strcpy(name, entry->name);
  if (value) {
    *value = copy;
  } else {
    std::free(copy);
  }
  *iterator = entry->next;
  return 1;
}

}  // namespace kyv::Qestra
