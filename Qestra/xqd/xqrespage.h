#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
struct XQColour;
struct XQPoint;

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

// ---- Registration, lookup and value setters of the style store ----
// Appends the dictionary to the type's array of the store: 0.
int xqStyleAppend(XQDoc* doc, const char* typeName, SDF::Obj* dict);
// Walks the type's array from its last entry to its first, calling back
// for every dictionary; the first nonzero answer stops the walk and is
// returned. Nothing (0) for a missing type or callback.
using XQStyleCallback = int (*)(const char* key, SDF::Obj* dict, void* data);
int xqStyleForEach(XQDoc* doc, const char* typeName, XQStyleCallback callback, void* data);
// The dictionary of the type whose "ID" is the id's magnitude, or null.
SDF::Obj* xqStyleFindByID(XQDoc* doc, const char* typeName, int32_t id);
// A new dictionary (not stored) with "Type" the type and "Name" the type
// followed by the next free number of its array, or -1 when the store
// cannot be had.
SDF::Obj* xqStyleCreateNamed(XQDoc* doc, const char* typeName);
// Without a name: the last paragraph style without "Parent" in the font and
// of the size ("FontSize" within 0.0005). With a name, or when none is
// found: a new registered style "PStyle<n>" (the first free n) or of the
// name, of the size, the font, leading 1.2 "Auto". Null when it cannot be made.
SDF::Obj* xqStyleFindOrCreatePara(XQDoc* doc, const char* name, PDF::YzvFont* font, float size);

// The reading half of the engine's marked content: what the styles met so
// far make current while a page is read.
struct XQStyleReadState {
  XQPage* page = nullptr;
  SDF::Obj* currentParaStyle = nullptr;
  SDF::Obj* currentTextAttribs = nullptr;
  int32_t currentGalleyId = 0;
};
// The styles of the store's categories by a hash of their content, so that
// registering one finds an equal stored style without walking the array:
// for each category its array and how many of its entries were indexed.
// An entry changed since it was indexed is checked and filed again when
// met; the index is forgotten wherever the store is made anew.
struct XQStyleIndex {
  struct Category {
    SDF::Obj* array = nullptr;
    int indexed = 0;
    std::unordered_map<size_t, std::vector<int>> at;
  };
  std::unordered_map<std::string, Category> categories;
};

// Registers a "QestraObject" dictionary met on the page: a direct one is
// copied into the document first. A galley keeps its "ID" unless a galley
// of another page holds it already (it then takes a fresh one and loses its
// links), and records its page in "Pg"; a paragraph is found by its "Name"
// in the page's "Para" resources (code 3 without a name); text attributes
// become current without being stored; a field and any other type is stored
// under its type, once for one content.
int xqStyleRegister(XQStyleReadState* state, SDF::Obj* dict);
// A paragraph style: it becomes current; a derived one (with "Parent") is
// listed with the document's derived styles and loses "EditCount", another
// is appended to "Para" unless a style of the same content (every entry,
// "Name" among them) is stored there already. Reading a page again thus
// adds nothing, while two different styles of one name are both kept; the
// copies a file's list holds already go at the first registration, the
// last of each staying. The
// paragraph keeps its own dictionary: edits to one paragraph's style stay
// its own. 0.
int xqStyleRegisterPara(XQStyleReadState* state, SDF::Obj* dict);

// Each setter clears the error state; a missing dictionary or key writes nothing.
// The colour's components as reals; a CMYK colour (type 3) writes nothing.
int xqStyleSetColour(SDF::Obj* dict, const char* key, const XQColour* colour);
int xqStyleSetNumberFrom(SDF::Obj* dict, const char* key, double value);
// "FontName" (when the name fits 99 characters) and "Font", the font's
// handle in the document's table: an address never goes into a style.
int xqStyleSetFont(SDF::Obj* dict, PDF::YzvFont* font);
int xqStyleSetInt(SDF::Obj* dict, const char* key, int32_t value);
// xqStyleSetListStyle is the list code's (xqtllist.h).
int xqStyleSetName(SDF::Obj* dict, const char* key, const char* name);
// The handle of an engine record; without a record the key is removed.
int xqStyleSetRef(SDF::Obj* dict, const char* key, void* record);
// Eight numbers, the four corners, into the array under the key (made
// when the key holds none).
int xqStyleSetQuad(SDF::Obj* dict, const char* key, const XQPoint quad[4]);
int xqStyleSetText(SDF::Obj* dict, const char* key, const char* text);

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
