#pragma once
#include <cstdint>
#include <string>

// Named styles, the engine dictionary's records ("NamedStyles", "MaxGID",
// "ModDate") and resource pages: pages of another document whose fonts the
// engine may reuse.
namespace kyv::SDF {
class Obj;
}
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;

// ---- Style store ----
SDF::Obj* xqStyleCategory(XQDoc* doc, const char* category);
int xqStyleNextId(XQDoc* doc, const char* category);
int xqStyleMaxFieldId(XQDoc* doc);
SDF::Obj* xqStyleFind(XQDoc* doc, const char* category, const char* key, SDF::Obj* value);
// The inherited value: the style itself, its "ListStyle" for keys holding
// "List", then up "Parent"; a loop stops the walk with code 12.
SDF::Obj* xqStyleGetAttr(SDF::Obj* style, const char* key, SDF::Obj** found_in);
SDF::Obj* xqStyleGetAttrValue(SDF::Obj* style, const char* key);
float xqStyleGetReal(SDF::Obj* style, const char* key);
int32_t xqStyleGetInt(SDF::Obj* style, const char* key);
SDF::Obj* xqStyleGetName(SDF::Obj* style, const char* key);
// A new text (free()), or null.
char* xqStyleGetString(SDF::Obj* style, const char* key);
SDF::Obj* xqStyleGetListStyle(SDF::Obj* style);
SDF::Obj* xqStyleGetParent(SDF::Obj* style);
bool xqStyleHasParent(SDF::Obj* style);
PDF::YzvFont* xqStyleGetFont(XQDoc* doc, SDF::Obj* style);
bool xqStyleIsDeletePara(SDF::Obj* value);
int xqStylePut(SDF::Obj* dict, const char* key, SDF::Obj* object);
bool xqStyleMatches(SDF::Obj* a, SDF::Obj* b);

// ---- Engine records ----
void xqDocReadNamedStyles(XQDoc* doc);
void xqDocWriteNamedStyles(XQDoc* doc);
void xqDocUpdateModDate(XQDoc* doc);
int xqDocHasCatalog(XQDoc* doc);

const char* xqAlignName(int code);
int xqAlignCode(const char* name);
const char* xqAlignAttributeName(int code);
int xqAlignAttributeCode(const char* text);

// ---- Resource pages ----
XQPage** xqDocGetResourcePages(XQDoc* doc, int* count, int* status);
void xqDocRemoveResourcePages(XQDoc* doc);
int xqDocReplaceResourcePages(XQDoc* doc, const char* source_path);
int xqDocAddResourcePages(XQDoc* doc, const char* source_path);
PDF::YzvFont* xqFindResourceFont(PDF::YzvFont* font, XQDoc* doc, int* found);
void xqDocResourcePagesFree(XQDoc* doc);

}  // namespace kyv::Qestra
