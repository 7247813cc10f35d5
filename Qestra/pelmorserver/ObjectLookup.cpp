#include "Qestra/pelmorserver/ObjectLookup.h"

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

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
    YZV_REPORT(26, "Page %d not available - try 'Edit Page' first", page_index + 1);
    return nullptr;
  }
  return state->editGalley->engine;
}

std::vector<uint32_t> readOIDsKeyword(ServerState*, ezxml_t element, int32_t* page, const char* name) {
  std::vector<uint32_t> oids;
  ezxml_t child = ezxml_child(element, name);
  if (!child) return oids;
  std::string text = child->txt;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, std::min<size_t>(end - start, 99));
    int item_page = 0;
    uint32_t oid = 0;
    // An item that does not parse is reported and counts as object 0.
    if (!item.empty() && xqVisParseOIDString(item.c_str(), &item_page, &oid) == 0) *page = item_page;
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
  return xqPageFindVisualByOID(page, number);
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
    if (sel && sel->count < int32_t(oids.size())) YZV_REPORT(3, "Please check OIDs specified are valid");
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
