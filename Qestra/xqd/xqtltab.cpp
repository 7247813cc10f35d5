#include "Qestra/xqd/xqtltab.h"

#include <cmath>
#include <cstring>

#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

bool IsDict(SDF::Obj* o) { return o && o->IsDict(); }

double Number(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* v = IsDict(dict) ? dict->FindObj(key) : nullptr;
  return v && v->IsNumber() && std::isfinite(v->GetNumber()) ? v->GetNumber() : fallback;
}

const char* TypeName(char type) {
  switch (type) {
    case 'R': return "Right";
    case 'C': return "Center";
    case 'D': return "Decimal";
    case 'S': return "Special";
    default: return "Left";
  }
}

template <typename Fn>
SDF::Obj* FirstStop(SDF::Obj* paraDict, Fn fn) {
  SDF::Obj* tabs = xqTLTabGetStops(paraDict);
  if (!tabs) return nullptr;
  for (int i = 0; i < int(tabs->Size()); ++i) {
    SDF::Obj* tab = tabs->GetAt(i);
    if (IsDict(tab) && fn(tab)) return tab;
  }
  return nullptr;
}

}  // namespace

float xqTLTabGetPos(SDF::Obj* tab) { return float(Number(tab, "Pos", 0)); }

void xqTLTabSetPos(SDF::Obj* tab, float pos) {
  if (IsDict(tab) && std::isfinite(pos)) tab->PutNumber("Pos", pos);
}

char xqTLTabGetType(SDF::Obj* tab) {
  SDF::Obj* v = IsDict(tab) ? tab->FindObj("Type") : nullptr;
  if (!v || !v->IsName()) return 'L';
  const char* n = v->GetName();
  if (!std::strcmp(n, "Right")) return 'R';
  if (!std::strcmp(n, "Center")) return 'C';
  if (!std::strcmp(n, "Decimal")) return 'D';
  if (!std::strcmp(n, "Special")) return 'S';
  return 'L';
}

void xqTLTabSetType(SDF::Obj* tab, char type) {
  if (IsDict(tab)) tab->PutName("Type", TypeName(type));
}

int xqTLTabGetLeader(SDF::Obj* tab) { return int(Number(tab, "TabLeader", 0)); }

int xqTLTabInheritsFID(SDF::Obj* tab) { return Number(tab, "TabInheritsFID", 1) != 0 ? 1 : 0; }

SDF::Obj* xqTLTabGetStops(SDF::Obj* paraDict) {
  SDF::Obj* tabs = IsDict(paraDict) ? paraDict->FindObj("Tabs") : nullptr;
  return tabs && tabs->IsArray() ? tabs : nullptr;
}

void xqTLTabRemoveAll(SDF::Obj* paraDict) {
  if (IsDict(paraDict) && paraDict->FindObj("Tabs")) paraDict->Erase("Tabs");
}

SDF::Obj* xqTLTabFindByName(SDF::Obj* paraDict, const char* name) {
  if (!name) return nullptr;
  return FirstStop(paraDict, [&](SDF::Obj* tab) {
    SDF::Obj* n = tab->FindObj("Name");
    return n && n->IsName() && !std::strcmp(n->GetName(), name);
  });
}

SDF::Obj* xqTLTabFindAt(SDF::Obj* paraDict, float pos, float tolerance) {
  if (pos == 0) return nullptr;
  return FirstStop(paraDict, [&](SDF::Obj* tab) { return std::fabs(xqTLTabGetPos(tab) - pos) < tolerance; });
}

SDF::Obj* xqTLTabNextAfter(SDF::Obj* paraDict, float x) {
  SDF::Obj* best = nullptr;
  FirstStop(paraDict, [&](SDF::Obj* tab) {
    const float p = xqTLTabGetPos(tab);
    if (p > x + 0.05f && (!best || p < xqTLTabGetPos(best))) best = tab;
    return false;
  });
  return best;
}

SDF::Obj* xqTLTabSet(SDF::Obj* paraDict, char type, float pos) {
  if (!IsDict(paraDict) || !std::isfinite(pos)) return nullptr;
  if (SDF::Obj* tab = FirstStop(paraDict, [&](SDF::Obj* t) { return std::fabs(xqTLTabGetPos(t) - pos) <= 0.01f; })) {
    xqTLTabSetType(tab, type);
    return tab;
  }
  SDF::Obj* tabs = xqTLTabGetStops(paraDict);
  if (!tabs) tabs = paraDict->PutArray("Tabs");
  SDF::Obj* tab = tabs->PushBackDict();
  tab->PutName("Type", TypeName(type));
  tab->PutNumber("Pos", pos);
  return tab;
}

SDF::Obj* xqTLTabEnsureNamed(SDF::Obj* paraDict, char type, float pos, const char* name) {
  SDF::Obj* tab = xqTLTabFindByName(paraDict, name);
  if (!tab) tab = xqTLTabSet(paraDict, type, pos);
  if (tab && name) tab->PutName("Name", name);
  return tab;
}

namespace {

bool HasLeaderKey(const XQTextVisual* t) {
  SDF::Obj* v = t && t->props && t->props->IsDict() ? t->props->FindObj("TabLeader") : nullptr;
  return v != nullptr;
}

}  // namespace

bool xqTLLineHasListOrLeader(XQTextLine* line) {
  if (!line) return false;
  if (xqStyleGetListStyle(xqTLParaDict(line))) return true;
  const int n = xqTLCharCount(line);
  for (int i = 0; i < n; ++i) {
    auto* t = reinterpret_cast<XQTextVisual*>(xqTLGetChar(line, i));
    if (t && t->string && t->string->length > 1 && HasLeaderKey(t)) return true;
  }
  return false;
}

bool xqTLLineHasTabChar(XQTextLine* line) {
  const int n = line ? xqTLCharCount(line) : 0;
  for (int i = 0; i < n; ++i) {
    if (xqTextIsTab(reinterpret_cast<XQTextVisual*>(xqTLGetChar(line, i)))) return true;
  }
  return false;
}

}  // namespace kyv::Qestra
