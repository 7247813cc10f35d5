/*
 * Keeps a table of font replacements inside the document, in the ReplaceFonts dictionary under the
 * root's Pelmor. Each entry is an array under the source font's name: the replacement's name, its
 * uid as text, and optionally an array of character codes in use. Text files and single additions
 * both go in through xqReplaceDictAdd, which writes the whole entry anew, while lookups follow
 * entries from name to name. The writers make the dictionary when it is absent; the lookups go
 * through existing() and find nothing then. Failures are reported and returned as the same code.
 */
#include "Qestra/xqd/xqreplacedict.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {
namespace {

// Bounds the chain a lookup follows, so that entries naming each other in a circle still end.
constexpr int kMaxLinks = 5;
constexpr size_t kLineUnits = 254;

SDF::Obj* pelmor(XQDoc* doc) {
  SDF::Obj* root = doc ? xqDocGetRoot(doc) : nullptr;
  if (!root || !xqObjIsKind(root, 1)) return nullptr;
  SDF::Obj* p = xqDictFind(root, "Pelmor");
  if (!p || !xqObjIsKind(p, 1)) p = xqDictPutDict(root, "Pelmor");
  return p;
}

// Doesn't create ReplaceFonts, so a null result means no replacement was ever stored; Pelmor
// itself is still put in by pelmor() when absent.
SDF::Obj* existing(XQDoc* doc) {
  SDF::Obj* p = pelmor(doc);
  SDF::Obj* d = p ? xqDictFind(p, "ReplaceFonts") : nullptr;
  return d && xqObjIsKind(d, 1) ? d : nullptr;
}

std::string text(const SDF::Obj* o) {
  if (!o) return {};
  SDF::Obj* obj = const_cast<SDF::Obj*>(o);
  if (xqObjIsKind(obj, 2)) return xqObjGetName(obj);
  if (xqObjIsKind(obj, 3)) return xqObjGetText(obj);
  return {};
}

// Cuts control characters and blanks from both ends, including the '\r' of a CRLF line. The
// unsigned cast keeps bytes from 0x80 up, which a signed char would put below '!'.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) < '!') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) < '!') --b;
  return s.substr(a, b - a);
}

}  // namespace

SDF::Obj* xqReplaceDictGet(XQDoc* doc) {
  SDF::Obj* p = pelmor(doc);
  if (!p) return nullptr;
  SDF::Obj* d = xqDictFind(p, "ReplaceFonts");
  if (!d || !xqObjIsKind(d, 1)) d = xqDictPutDict(p, "ReplaceFonts");
  return d;
}

// A null document is accepted and does nothing. An empty replacement is stored, a null one
// refused.
int xqReplaceDictAdd(XQDoc* doc, const char* source, const char* replacement, const char* uid) {
  if (!doc) return 0;
  if (!source || !*source || !replacement) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  SDF::Obj* d = xqReplaceDictGet(doc);
  if (!d) {
    YZV_REPORT(4, "Out of memory: %s", "xqReplaceDictAdd");
    return 4;
  }
  SDF::Obj* old = xqDictFind(d, source);
  SDF::Obj* used = old && xqObjIsKind(old, 7) && xqObjSize(old) > 2 ? xqArrayGet(old, 2) : nullptr;
  // The used codes are copied out before the entry is put again under the same key, so that
  // changing a replacement or uid doesn't lose them.
  std::vector<double> codes;
  if (used && xqObjIsKind(used, 7)) {
    for (int i = 0; i < xqObjSize(used); ++i) {
      if (SDF::Obj* v = xqArrayGet(used, i); v && xqObjIsKind(v, 5)) codes.push_back(xqObjGetDouble(v));
    }
  }
  SDF::Obj* entry = xqDictPutArray(d, source);
  xqArrayAppendName(entry, replacement);
  // "0" stands for no uid and keeps the used characters at index 2.
  xqArrayAppendText(entry, uid && *uid ? uid : "0");
  if (used) {
    SDF::Obj* again = xqArrayAppendArray(entry);
    for (double c : codes) xqArrayAppendNumber(again, c);
  }
  return yzvErrorClear();
}

// Reads lines of the form "A -> B", split at the first arrow; '%' starts a comment line, and lines
// lacking an arrow or either name are passed over. The first failing addition ends the load, with
// the entries before it kept.
int xqReplaceDictLoadText(XQDoc* doc, const std::string& content) {
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    // A line longer than the reader's buffer continues as the next line.
    if (end - at > kLineUnits) end = at + kLineUnits;
    const std::string line = content.substr(at, end - at);
    // Steps over the newline only where the piece ended at one: 600 bytes without a newline are
    // read as pieces of 254, 254 and 92.
    at = end < content.size() && content[end] == '\n' ? end + 1 : end;
    if (line.empty() || line[0] == '%') continue;
    const size_t arrow = line.find("->");
    if (arrow == std::string::npos) continue;
    const std::string source = trim(line.substr(0, arrow));
    const std::string replacement = trim(line.substr(arrow + 2));
    if (source.empty() || replacement.empty()) continue;
    if (int rc = xqReplaceDictAdd(doc, source.c_str(), replacement.c_str(), nullptr)) return rc;
  }
  return yzvErrorClear();
}

int xqReplaceDictLoadFile(XQDoc* doc, const char* path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in) {
    YZV_REPORT(5, "Open failed: %s", path ? path : "");
    return 5;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return xqReplaceDictLoadText(doc, ss.str());
}

// Follows replacements of replacements: with A to B and B to C, A gives C and the uid of B's
// entry, the last one followed. Empty when the name has no entry.
std::string xqReplaceDictLookup(XQDoc* doc, const char* name, std::string* uid) {
  if (uid) uid->clear();
  SDF::Obj* d = name && *name ? existing(doc) : nullptr;
  if (!d) return {};
  std::string current = name;
  int links = 0;
  for (SDF::Obj* e = xqDictFind(d, current.c_str()); e && xqObjIsKind(e, 7) && xqObjSize(e) > 0;
       e = xqDictFind(d, current.c_str())) {
    // With A to B and B to A, a lookup of A stops after five links, at B.
    if (links == kMaxLinks) break;
    current = text(xqArrayGet(e, 0));
    if (uid) {
      const std::string u = xqObjSize(e) > 1 ? text(xqArrayGet(e, 1)) : std::string();
      *uid = u.size() < 2 ? std::string() : u.substr(0, 19);
    }
    ++links;
    if (current.empty()) break;
  }
  return links ? current : std::string();
}

std::string xqReplaceDictLookupUID(XQDoc* doc, const char* name, std::string* uid) {
  return xqReplaceDictLookup(doc, name, uid);
}

int xqReplaceDictUpdateFontUID(XQDoc* doc, const char* name, const char* uid) {
  if (!name || !*name) {
    YZV_REPORT(31, "%s", "xqReplaceDictUpdateFontUID");
    return 31;
  }
  SDF::Obj* d = existing(doc);
  SDF::Obj* e = d ? xqDictFind(d, name) : nullptr;
  // Without an entry nothing is created, and the error state is returned as it stands.
  if (!e || !xqObjIsKind(e, 7) || xqObjSize(e) < 1) return yzvErrorGet();
  const std::string wanted = uid && *uid ? std::string(uid).substr(0, 511) : std::string("0");
  // Stored as a text string, which the lookups read back as it stands;
  // the entry is written again with its replacement and used characters.
  if (xqObjSize(e) > 1 && text(xqArrayGet(e, 1)) == wanted) return 0;
  const std::string replacement = text(xqArrayGet(e, 0));
  return xqReplaceDictAdd(doc, name, replacement.c_str(), wanted.c_str());
}

// Adds the selection's character codes to the entry's used array, creating that array if needed;
// the result is a status, not the array.
int xqReplaceDictGetUsedCharArray(XQDoc* doc, const char* name, XQTextSelection* selection) {
  if (!name || !*name) {
    YZV_REPORT(31, "%s", "xqReplaceDictGetUsedCharArray");
    return 31;
  }
  SDF::Obj* d = existing(doc);
  SDF::Obj* e = d ? xqDictFind(d, name) : nullptr;
  if (!e || !xqObjIsKind(e, 7)) return 0;
  while (xqObjSize(e) < 2) xqArrayAppendText(e, "0");
  SDF::Obj* used = xqObjSize(e) > 2 ? xqArrayGet(e, 2) : xqArrayAppendArray(e);
  if (!used || !xqObjIsKind(used, 7)) {
    YZV_REPORT(14, "Expected sub array as 3rd element of ReplaceDict entry");
    return 14;
  }
  // Seeded with the codes already stored, so that repeated calls append only new ones.
  std::set<uint32_t> have;
  for (int i = 0; i < xqObjSize(used); ++i) {
    // The file's numbers: only a whole one that can be a character code
    // names one (a cast of any other is undefined).
    SDF::Obj* v = xqArrayGet(used, i);
    const double code = v && xqObjIsKind(v, 5) ? xqObjGetDouble(v) : -1;
    if (code >= 0 && code <= 0xFFFF && code == std::floor(code)) have.insert(uint32_t(code));
  }
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!selection || !xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) return 0;
  for (int guard = 0; guard < 10000000; ++guard) {
    XQTextVisual* c = l0->chars[i0];
    if (!xqTLIsControlChar(c)) {
      const uint32_t code = xqTLCharCode(c);
      if (have.insert(code).second) xqArrayAppendNumber(used, double(code));
    }
    // Tested after the character is handled, since the selection's last position is inclusive.
    if (l0 == l1 && i0 == i1) break;
    if (!xqTLNextPos(&l0, &i0)) break;
  }
  return 0;
}

// Looks at the name's own entry alone, without following the chain; a uid counts from two
// characters, as in the lookup.
int xqReplaceDictHas(XQDoc* doc, const char* name, bool* has_uid) {
  if (has_uid) *has_uid = false;
  SDF::Obj* d = name && *name ? existing(doc) : nullptr;
  SDF::Obj* e = d ? xqDictFind(d, name) : nullptr;
  if (!e || !xqObjIsKind(e, 7)) return 0;
  if (has_uid) *has_uid = xqObjSize(e) > 1 && text(xqArrayGet(e, 1)).size() > 1;
  return 1;
}

int xqReplaceDictSetSubstituteAll(XQDoc* doc) {
  SDF::Obj* d = xqReplaceDictGet(doc);
  if (!d) {
    YZV_REPORT(4, "Out of memory: %s", "xqReplaceDictSetSubstituteAll");
    return 4;
  }
  // The flag sits among the font entries; being no array, it is not taken for one by the lookups.
  xqDictPutBool(d, "SubstituteAllChars", true);
  return 0;
}

// Asking goes through xqReplaceDictGet, so it puts a ReplaceFonts dictionary into a document that
// had none.
int xqReplaceDictSubstituteAll(XQDoc* doc) {
  SDF::Obj* d = xqReplaceDictGet(doc);
  SDF::Obj* v = d ? xqDictFind(d, "SubstituteAllChars") : nullptr;
  return v && xqObjIsKind(v, 4) ? 1 : 0;
}

}  // namespace kyv::Qestra
