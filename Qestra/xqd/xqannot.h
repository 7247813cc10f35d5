#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// Annotation items: one record per supported annotation of a page, read
// from its annotation dictionaries on first use, with the classes and the
// look-ups the editing commands need.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQVisual;

struct XQAnnotItem {
  uint8_t kind;
  XQRect rect;
  XQRect origRect;
  int32_t flags;
  SDF::Obj* annot;
  uint8_t open;
  ichar* title;     // free()
  ichar* contents;  // line ends normalised to CR
  ichar* subject;
  char modDate[64];
  char iconName[64];
  XQRect popupRect;
  SDF::Obj* popup;
  XQVisual* appearance;
  XQRect appearanceBox;
  float textColour[3];
  int32_t appearanceBoxValid;
  XQRect origIconRect;
  float extraColour[3];
  float colour[3];
  float origColour[3];
  int32_t pageIndex;
  float scaleX, scaleY;
  float opacity, origOpacity;
  XQAnnotItem* next;
};

// The kind code of a /Subtype name (0 for none or an unknown one).
int xqAnnotKindFromSubtype(const char* name);
bool xqAnnotIsMarkupName(const char* subtype);
bool xqAnnotIsShape(const char* subtype);
// Builds the item of one annotation dictionary in front of head. A /C with
// fewer than three numbers is ignored (the colour stays black); a damaged
// dictionary gives head back without an item; null only when memory runs
// out, the items given staying as they were.
XQAnnotItem* parseTextAnnot(XQPage* page, SDF::Obj* annot, XQAnnotItem* head, int kind);
void xqAnnotItemsFree(XQAnnotItem* list);
// Reads the page's items once (links, popups and widgets are not items).
int xqPageLoadAnnotItems(XQPage* page);
XQAnnotItem* xqPageGetAnnotItems(XQPage* page);
void xqPageDropAnnotItems(XQPage* page);
int xqPageAnnotCount(XQPage* page);
SDF::Obj* xqPageGetAnnot(XQPage* page, int index);
int xqPageAnnotIndex(XQPage* page, SDF::Obj* annot);
// The annotation's index in base 62 ("A" is 0, 62 is "BA"); out holds 8 bytes.
int xqAnnotGetOidStr(XQPage* page, SDF::Obj* annot, char* out);
// "Note" 1 ... "Paragraph" 7; 1 when absent or unknown.
int xqAnnotIconIndex(SDF::Obj* annot);

}  // namespace kyv::Qestra
