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
// Copies an entry other than "Parent" into the destination when it lacks
// it; a value that is not a dictionary is imported into the destination's
// document first. 0.
int xqStyleCopyMissing(const char* key, SDF::Obj* value, SDF::Obj* destination);
// A style to edit: for a "Para" style a new anonymous dictionary, a copy of
// the style when it has a "Parent", else one whose "Parent" is the style;
// for another category the style itself when it has a "Parent", else a new
// anonymous one whose "Parent" it is. Derived styles are listed with the
// document. Null for no style or when the document cannot make one.
SDF::Obj* xqStyleDerive(SDF::Obj* style);
// The derivation of the object's "Parent" (of the object without one),
// given the object's own entries where the result lacks them.
SDF::Obj* xqStyleDeriveFromParent(SDF::Obj* object);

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
// The pages of the source file become the document's resource pages
// (after the kept ones when adding): copied into the document, listed in
// "ResourcePage" with their number in "NumResPages". 0, 35 without a
// document, or the code of the step that failed (nothing is then changed).
int xqDocReplaceResourcePages(XQDoc* doc, const char* source_path);
int xqDocAddResourcePages(XQDoc* doc, const char* source_path);
PDF::YzvFont* xqFindResourceFont(PDF::YzvFont* font, XQDoc* doc, int* found);
void xqDocResourcePagesFree(XQDoc* doc);

}  // namespace kyv::Qestra
