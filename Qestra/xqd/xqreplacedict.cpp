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
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLinks = 5;
constexpr size_t kLineUnits = 254;

SDF::Obj* pelmor(XQDoc* doc) {
  SDF::Obj* root = doc ? xqDocGetRoot(doc) : nullptr;
  if (!root || !root->IsDict()) return nullptr;
  SDF::Obj* p = root->FindObj("Pelmor");
  if (!p || !p->IsDict()) p = root->PutDict("Pelmor");
  return p;
}

SDF::Obj* existing(XQDoc* doc) {
  SDF::Obj* p = pelmor(doc);
  SDF::Obj* d = p ? p->FindObj("ReplaceFonts") : nullptr;
  return d && d->IsDict() ? d : nullptr;
}

std::string text(const SDF::Obj* o) {
  if (!o) return {};
  if (o->IsName()) return o->GetName();
  if (o->IsString()) return o->GetAsPDFText();
  return {};
}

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
  SDF::Obj* d = p->FindObj("ReplaceFonts");
  if (!d || !d->IsDict()) d = p->PutDict("ReplaceFonts");
  return d;
}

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
  SDF::Obj* old = d->FindObj(source);
  SDF::Obj* used = old && old->IsArray() && old->Size() > 2 ? old->GetAt(2) : nullptr;
  std::vector<double> codes;
  if (used && used->IsArray()) {
    for (int i = 0; i < used->Size(); ++i) {
      if (SDF::Obj* v = used->GetAt(i); v && v->IsNumber()) codes.push_back(v->GetNumber());
    }
  }
  SDF::Obj* entry = d->PutArray(source);
  entry->PushBackName(replacement);
  entry->PushBackString(uid && *uid ? uid : "0");
  if (used) {
    SDF::Obj* again = entry->PushBackArray();
    for (double c : codes) again->PushBackNumber(c);
  }
  return yzvErrorClear();
}

int xqReplaceDictLoadText(XQDoc* doc, const std::string& content) {
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    // A line longer than the reader's buffer continues as the next line.
    if (end - at > kLineUnits) end = at + kLineUnits;
    const std::string line = content.substr(at, end - at);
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

std::string xqReplaceDictLookup(XQDoc* doc, const char* name, std::string* uid) {
  if (uid) uid->clear();
  SDF::Obj* d = name && *name ? existing(doc) : nullptr;
  if (!d) return {};
  std::string current = name;
  int links = 0;
  for (SDF::Obj* e = d->FindObj(current.c_str()); e && e->IsArray() && e->Size() > 0;
       e = d->FindObj(current.c_str())) {
    if (links == kMaxLinks) break;
    current = text(e->GetAt(0));
    if (uid) {
      const std::string u = e->Size() > 1 ? text(e->GetAt(1)) : std::string();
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
  SDF::Obj* e = d ? d->FindObj(name) : nullptr;
  if (!e || !e->IsArray() || e->Size() < 1) return yzvErrorGet();
  const std::string wanted = uid && *uid ? std::string(uid).substr(0, 511) : std::string("0");
  // Stored as a text string, which the lookups read back as it stands;
  // the entry is written again with its replacement and used characters.
  if (e->Size() > 1 && text(e->GetAt(1)) == wanted) return 0;
  const std::string replacement = text(e->GetAt(0));
  return xqReplaceDictAdd(doc, name, replacement.c_str(), wanted.c_str());
}

int xqReplaceDictGetUsedCharArray(XQDoc* doc, const char* name, XQTextSelection* selection) {
  if (!name || !*name) {
    YZV_REPORT(31, "%s", "xqReplaceDictGetUsedCharArray");
    return 31;
  }
  SDF::Obj* d = existing(doc);
  SDF::Obj* e = d ? d->FindObj(name) : nullptr;
  if (!e || !e->IsArray()) return 0;
  while (e->Size() < 2) e->PushBackString("0");
  SDF::Obj* used = e->Size() > 2 ? e->GetAt(2) : e->PushBackArray();
  if (!used || !used->IsArray()) {
    YZV_REPORT(14, "Expected sub array as 3rd element of ReplaceDict entry");
    return 14;
  }
  std::set<uint32_t> have;
  for (int i = 0; i < used->Size(); ++i) {
    // The file's numbers: only a whole one that can be a character code
    // names one (a cast of any other is undefined).
    SDF::Obj* v = used->GetAt(i);
    const double code = v && v->IsNumber() ? v->GetNumber() : -1;
    if (code >= 0 && code <= 0xFFFF && code == std::floor(code)) have.insert(uint32_t(code));
  }
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!selection || !xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) return 0;
  for (int guard = 0; guard < 10000000; ++guard) {
    XQTextVisual* c = l0->chars[i0];
    if (!xqTLIsControlChar(c)) {
      const uint32_t code = xqTLCharCode(c);
      if (have.insert(code).second) used->PushBackNumber(double(code));
    }
    if (l0 == l1 && i0 == i1) break;
    if (!xqTLNextPos(&l0, &i0)) break;
  }
  return 0;
}

int xqReplaceDictHas(XQDoc* doc, const char* name, bool* has_uid) {
  if (has_uid) *has_uid = false;
  SDF::Obj* d = name && *name ? existing(doc) : nullptr;
  SDF::Obj* e = d ? d->FindObj(name) : nullptr;
  if (!e || !e->IsArray()) return 0;
  if (has_uid) *has_uid = e->Size() > 1 && text(e->GetAt(1)).size() > 1;
  return 1;
}

int xqReplaceDictSetSubstituteAll(XQDoc* doc) {
  SDF::Obj* d = xqReplaceDictGet(doc);
  if (!d) {
    YZV_REPORT(4, "Out of memory: %s", "xqReplaceDictSetSubstituteAll");
    return 4;
  }
  d->PutBool("SubstituteAllChars", true);
  return 0;
}

int xqReplaceDictSubstituteAll(XQDoc* doc) {
  SDF::Obj* d = xqReplaceDictGet(doc);
  SDF::Obj* v = d ? d->FindObj("SubstituteAllChars") : nullptr;
  return v && v->IsBool() ? 1 : 0;
}

}  // namespace kyv::Qestra
