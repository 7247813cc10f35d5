#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/global/Ezxml.h"

// Objects named by OID, selections over them, and their identifiers in
// result elements.
namespace kyv::Qestra {

struct ServerState;
struct XQPage;
struct XQVisual;
struct XQSelect;

// The engine page of the page that "Edit Page" prepared, when its index is
// that one; otherwise code 26 reported ("Page %d not available - try 'Edit
// Page' first"), or 32 without a document.
XQPage* serverEditEnginePage(ServerState* state, int32_t page_index);
// Holds the page as the edit page (releasing the previous one); null after
// a report.
XQPage* serverSetEditPage(ServerState* state, int32_t page_index);
void serverDropEditPage(ServerState* state);

// Object numbers of a blank-separated OID list in the named child; the page
// index is that of the last item. Empty when the child is missing.
std::vector<uint32_t> readOIDsKeyword(ServerState* state, ezxml_t element, int32_t* page, const char* name);
std::vector<uint32_t> readOIDs(ServerState* state, ezxml_t element, int32_t* page);
std::vector<int32_t> readGIDs(ServerState* state, ezxml_t element);
// The object named by the element's "OID" attribute, or null after a report.
XQVisual* findVisByOID(ServerState* state, ezxml_t element, uint32_t* oid, XQPage** page);
// Selection from "TOID"/"OID" (or "GID"); null with the warning 3 when none
// is named, or after a report. The caller frees it with xqSelectFree.
XQSelect* getSelectionFromXML(ServerState* state, ezxml_t element, XQPage** page, int32_t* page_index,
                              bool* group_wide);
// The objects of the edit page that have an OID, in page order, as they
// stand before a save; after the save has prepared the page again, OIDs of
// the objects found again there in the same order, of the same kind and
// over the same place, name them.
struct OIDMark {
  uint32_t oid;
  uint8_t type, kind;
  float top, left, bottom, right;
  // A text box's first printing characters: a box over the same place
  // with other text is another box.
  static constexpr int kLeadChars = 12;
  uint8_t leads = 0;
  uint32_t lead[kLeadChars] = {};
};
std::vector<OIDMark> serverMarkOIDs(ServerState* state);
// since: by page index, the first number the reopened document may give
// on that page (xqDocPageObjectIdFloors before the save).
void serverMapOIDsAfterSave(ServerState* state, int32_t page_index, const std::vector<OIDMark>& before,
                            std::unordered_map<int32_t, uint32_t> since);
// The number the object that an OID of the page named before a save has
// now; the number itself when it was not handed out before a save.
uint32_t serverCurrentOID(const ServerState* state, int32_t page_index, uint32_t oid);
// True for an OID of the page handed out before a save whose object the
// document reopened by the save no longer has.
bool serverOIDLostBySave(const ServerState* state, int32_t page_index, uint32_t oid);
std::string oidText(XQPage* page, XQVisual* v);
void xmlSetOIDAttr(ServerState* state, XQPage* page, XQVisual* v, ezxml_t element);
void xmlSetNamedOIDAttr(ServerState* state, XQPage* page, XQVisual* v, ezxml_t element, const char* name);

}  // namespace kyv::Qestra
