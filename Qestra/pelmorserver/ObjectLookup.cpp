#include "Qestra/pelmorserver/ObjectLookup.h"

#include <algorithm>
#include <map>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

uint64_t OIDKey(int32_t page_index, uint32_t oid) { return (uint64_t(uint32_t(page_index)) << 32) | oid; }

// A text box whose characters were all deleted (none but controls is
// left): the save writes no text for it, and it has no box after the save.
bool EmptyTextBox(XQVisual* v) {
  XQGalley* g = xqTLGalleyOf(v);
  if (!g) return false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    // A box too long to read through is taken to hold text.
    if (++walked > 100000 || xqTLHasInk(l)) return false;
  }
  return true;
}

// The first printing characters of a text box, into the mark.
void MarkLeadChars(XQVisual* v, OIDMark& mark) {
  XQGalley* g = xqTLGalleyOf(v);
  if (!g) return;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && ++walked <= 100000; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !xqTLIsPrintingChar(c)) continue;
      for (uint32_t value : xqTLCharValues(c)) {
        if (value <= 0x20 || value == 0xA0) continue;
        mark.lead[mark.leads++] = value;
        if (mark.leads == OIDMark::kLeadChars) return;
      }
    }
  }
}

// The visuals an OID can name, in the order the lookup by OID walks them,
// but for those the save leaves out: hidden ones and emptied text boxes.
std::vector<OIDMark> MarkChain(XQVisual* first) {
  std::vector<OIDMark> out;
  std::vector<XQVisual*> stack;
  XQVisual* v = first;
  while (v || !stack.empty()) {
    if (!v) {
      v = stack.back()->next;
      stack.pop_back();
      continue;
    }
    // A hidden object is left out of the content the save writes: it has
    // no object after the save, and must not take the next one like it.
    if (v->hidden) {
      v = v->next;
      continue;
    }
    const bool group = v->type == XQ_VIS_GROUP;
    const uint8_t kind = group ? reinterpret_cast<XQGroupVisual*>(v)->kind : 0;
    if (group && kind == kXQGroupText && EmptyTextBox(v)) {
      v = v->next;
      continue;
    }
    if (v->type != XQ_VIS_NONE && v->type != XQ_VIS_TEXT && v->oid != 0) {
      OIDMark mark{v->oid, v->type, kind, v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right};
      if (group && kind == kXQGroupText) MarkLeadChars(v, mark);
      out.push_back(mark);
    }
    XQVisual* child = group && kind != kXQGroupText ? reinterpret_cast<XQGroupVisual*>(v)->firstChild : nullptr;
    if (child) {
      stack.push_back(v);
      v = child;
      continue;
    }
    v = v->next;
  }
  return out;
}

// Of the same kind and over the same place: boxes that meet, or that both
// lie within a point of each other (a rule has no area).
bool SameObject(const OIDMark& a, const OIDMark& b) {
  if (a.type != b.type || a.kind != b.kind) return false;
  // Text boxes start with the same text: an edit before the save that
  // moved a paragraph left another box over its old place.
  if (a.leads != b.leads || !std::equal(a.lead, a.lead + a.leads, b.lead)) return false;
  const float lo = std::max(std::min(a.top, a.bottom), std::min(b.top, b.bottom));
  const float hi = std::min(std::max(a.top, a.bottom), std::max(b.top, b.bottom));
  const float left = std::max(std::min(a.left, a.right), std::min(b.left, b.right));
  const float right = std::min(std::max(a.left, a.right), std::max(b.left, b.right));
  return lo <= hi + 1.0f && left <= right + 1.0f;
}

}  // namespace

std::vector<OIDMark> serverMarkOIDs(ServerState* state) {
  if (!state->editGalley || !state->editGalley->engine) return {};
  XQPage* page = state->editGalley->engine;
  if (!xqPageIsNumbered(page)) return {};
  return MarkChain(xqPageFirstVisual(page));
}

void serverMapOIDsAfterSave(ServerState* state, int32_t page_index, const std::vector<OIDMark>& before,
                            std::unordered_map<int32_t, uint32_t> since) {
  std::vector<OIDMark> after;
  if (state->editGalley && state->editGalley->engine && state->editPage == page_index) {
    XQPage* page = state->editGalley->engine;
    if (!xqPageIsNumbered(page)) xqPageNumberVisuals(page);
    after = MarkChain(xqPageFirstVisual(page));
  }
  std::map<uint32_t, uint32_t> moved;
  // In page order; an object looked for no further than a short way past
  // the last one found, so that the work stays in step with the page.
  constexpr size_t kLookAhead = 64;
  size_t at = 0;
  for (const OIDMark& old : before) {
    for (size_t j = at; j < after.size() && j < at + kLookAhead; ++j) {
      if (SameObject(old, after[j])) {
        moved[old.oid] = after[j].oid;
        at = j + 1;
        break;
      }
    }
  }
  // OIDs of earlier saves follow their objects on; the page's numbers of
  // the document before this save are all from before a save now.
  for (auto it = state->oidsAfterSave.begin(); it != state->oidsAfterSave.end();) {
    if (int32_t(it->first >> 32) != page_index) {
      ++it;
      continue;
    }
    auto found = moved.find(it->second);
    if (found == moved.end()) {
      it = state->oidsAfterSave.erase(it);
    } else {
      it->second = found->second;
      ++it;
    }
  }
  for (const auto& [old, now] : moved) state->oidsAfterSave[OIDKey(page_index, old)] = now;
  state->oidsSince = std::move(since);
}

namespace {

// The page's first number given since the last save (0: none was given
// before it, so every number is new).
uint32_t OIDsSince(const ServerState* state, int32_t page_index) {
  const auto it = state->oidsSince.find(page_index);
  return it == state->oidsSince.end() ? 0 : it->second;
}

}  // namespace

uint32_t serverCurrentOID(const ServerState* state, int32_t page_index, uint32_t oid) {
  if (oid >= OIDsSince(state, page_index)) return oid;
  auto it = state->oidsAfterSave.find(OIDKey(page_index, oid));
  return it == state->oidsAfterSave.end() ? oid : it->second;
}

bool serverOIDLostBySave(const ServerState* state, int32_t page_index, uint32_t oid) {
  if (oid >= OIDsSince(state, page_index)) return false;
  // Every number under it was given to some object before the save.
  return oid != 0 && !state->oidsAfterSave.count(OIDKey(page_index, oid));
}

void serverDropEditPage(ServerState* state) {
  if (state->editGalley) yzvPageRelease(state->editGalley);
  state->editGalley = nullptr;
  state->editPage = -1;
}

XQPage* serverSetEditPage(ServerState* state, int32_t page_index) {
  if (!state->doc) {
    YZV_REPORT(32, "No current document");
    return nullptr;
  }
  YZVPage* page = yzvDocGetPage(state->doc, page_index);
  if (!page) return nullptr;
  if (state->editGalley) yzvPageRelease(state->editGalley);
  state->editGalley = page;
  state->editPage = page_index;
  if (page->engine) xqPageLoadContent(page->engine);
  return page->engine;
}

XQPage* serverEditEnginePage(ServerState* state, int32_t page_index) {
  if (!state->doc) {
    YZV_REPORT(32, "No current document");
    return nullptr;
  }
  if (!state->editGalley || state->editPage != page_index || !state->editGalley->engine) {
    // Named as counted from 1: the largest index read has no successor in 32 bits.
    YZV_REPORT(26, "Page %lld not available - try 'Edit Page' first", static_cast<long long>(page_index) + 1);
    return nullptr;
  }
  return state->editGalley->engine;
}

std::vector<uint32_t> readOIDsKeyword(ServerState* state, ezxml_t element, int32_t* page, const char* name) {
  std::vector<uint32_t> oids;
  // Every element of the name counts, each holding one item or a list:
  // the second of two, passed over, left its object as it was while the
  // answer said OK.
  std::string text;
  for (ezxml_t child = ezxml_child(element, name); child; child = child->next) {
    if (!child->txt || !*child->txt) continue;
    if (!text.empty()) text += ' ';
    text += child->txt;
  }
  if (text.empty()) return oids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, std::min<size_t>(end - start, 99));
    int item_page = 0;
    uint32_t oid = 0;
    // An item that does not parse is reported and counts as object 0.
    if (!item.empty() && xqVisParseOIDString(item.c_str(), &item_page, &oid) == 0) {
      *page = item_page;
      oid = serverCurrentOID(state, item_page, oid);
    }
    if (!item.empty()) oids.push_back(oid);
    start = end + 1;
  }
  return oids;
}

std::vector<uint32_t> readOIDs(ServerState* state, ezxml_t element, int32_t* page) {
  return readOIDsKeyword(state, element, page, "OID");
}

std::vector<int32_t> readGIDs(ServerState*, ezxml_t element) {
  ezxml_t child = ezxml_child(element, "GID");
  if (!child || !*child->txt) return {};
  return getXMLIntArray(child->txt);
}

XQVisual* findVisByOID(ServerState* state, ezxml_t element, uint32_t* oid, XQPage** page_out) {
  const char* text = ezxml_attr(element, "OID");
  if (!text) {
    YZV_REPORT(34, "Expected %s", "OID");
    return nullptr;
  }
  int page_index = 0;
  uint32_t number = 0;
  if (xqVisParseOIDString(text, &page_index, &number) != 0) return nullptr;
  XQPage* page = serverEditEnginePage(state, page_index);
  if (!page) return nullptr;
  if (page_out) *page_out = page;
  if (oid) *oid = number;
  XQVisual* v = xqPageFindVisualByOID(page, serverCurrentOID(state, page_index, number));
  if (!v && serverOIDLostBySave(state, page_index, number)) {
    YZV_REPORT(26, "OID %s is from before a save and names no object of the saved page", text);
  }
  return v;
}

XQSelect* getSelectionFromXML(ServerState* state, ezxml_t element, XQPage** page_out, int32_t* page_index,
                              bool* group_wide) {
  std::vector<uint32_t> oids = readOIDsKeyword(state, element, page_index, "TOID");
  if (oids.empty()) oids = readOIDs(state, element, page_index);
  std::vector<int32_t> gids;
  if (oids.empty()) {
    gids = readGIDs(state, element);
    if (gids.empty()) {
      serverAddWarning(state, 3, "No objects specified");
      return nullptr;
    }
    *page_index = 0;
  }
  XQPage* page = serverEditEnginePage(state, gids.empty() ? *page_index : state->editPage);
  if (!page) return nullptr;
  if (page_out) *page_out = page;
  const bool wide = xmlGetBoolChild(element, "GroupWide", false);
  if (group_wide) *group_wide = wide;
  XQSelect* sel = nullptr;
  if (!oids.empty()) {
    if (xmlGetBoolChild(element, "UseRange", false) && oids.size() >= 2) {
      std::vector<uint32_t> range;
      for (uint32_t n = std::min(oids[0], oids[1]); n <= std::max(oids[0], oids[1]) && range.size() < 100000; ++n) {
        range.push_back(n);
      }
      oids = range;
    }
    sel = xqSelectOids(page, oids.data(), int(oids.size()), wide ? 1 : 0);
    if (sel && sel->count < int32_t(oids.size())) {
      const auto lost = std::find_if(oids.begin(), oids.end(),
                                     [&](uint32_t n) { return serverOIDLostBySave(state, *page_index, n); });
      if (lost != oids.end()) {
        char name[32] = {};
        XQVisual named{};
        named.oid = *lost;
        xqVisOIDString(name, page, &named);
        YZV_REPORT(3, "OID %s is from before a save and names no object of the saved page", name);
      } else {
        YZV_REPORT(3, "Please check OIDs specified are valid");
      }
    }
  } else {
    // Galleys by their galley number.
    sel = xqSelectCreate(xqPageGetDoc(page));
    for (XQVisual* v = xqPageFirstVisual(page); v && sel; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_GROUP || reinterpret_cast<XQGroupVisual*>(v)->kind != kXQGroupText) continue;
      for (int32_t g : gids) {
        if (xqTLGalleyOf(v) && xqTLGalleyOf(v)->id == g) xqSelectAdd(sel, page, v);
      }
    }
  }
  return sel;
}

std::string oidText(XQPage* page, XQVisual* v) {
  char buffer[32] = {};
  // Numbers the object first when it has no number yet.
  if (v) xqVisGetOID(page, v);
  xqVisOIDString(buffer, page, v);
  return buffer;
}

void xmlSetOIDAttr(ServerState* state, XQPage* page, XQVisual* v, ezxml_t element) {
  xmlSetStringAttr(state, element, "OID", oidText(page, v));
}

void xmlSetNamedOIDAttr(ServerState* state, XQPage* page, XQVisual* v, ezxml_t element, const char* name) {
  xmlSetStringAttr(state, element, name, oidText(page, v));
}

}  // namespace kyv::Qestra
