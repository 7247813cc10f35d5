#include "Qestra/xqd/xqtlstyle.h"

#include <cmath>
#include <cstring>
#include <string>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "SDF/Obj.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {
namespace {

// The entry, looking through "Parent" (bounded: parents may loop).
SDF::Obj* Lookup(SDF::Obj* dict, const char* key) {
  for (int depth = 0; dict && dict->IsDict() && depth < 32; ++depth) {
    if (SDF::Obj* v = dict->FindObj(key)) return v;
    SDF::Obj* parent = dict->FindObj("Parent");
    dict = parent && parent->IsDict() ? parent : nullptr;
  }
  return nullptr;
}

SDF::SDFDoc* LibraryDoc(XQTextLine* line) {
  PDF::PDFDoc* doc = line ? xqDocGetKyvDoc(xqPageGetDoc(line->page)) : nullptr;
  return doc ? doc->GetSDFDoc() : nullptr;
}

}  // namespace

bool xqAlignIsJustified(char code) { return code == 'F' || code == 'A' || code == 'f'; }

SDF::Obj* xqTLParaGetDict(XQTextLine* line, XQTextVisual** holder) {
  XQTextLine* last = xqTLParaLastLine(line);
  if (holder) *holder = nullptr;
  if (!last || !xqTLEndsPara(last)) return nullptr;
  // The first of the run of closing controls holds it.
  int i = last->count - 1;
  while (i > 0 && xqTLIsControlChar(last->chars[i - 1]) &&
         (xqTLCharCode(last->chars[i - 1]) == kXQCharParaEnd || xqTLCharCode(last->chars[i - 1]) == kXQCharPlaceholder)) {
    --i;
  }
  XQTextVisual* c = last->chars[i];
  if (holder) *holder = c;
  return c->header.dict && c->header.dict->IsDict() ? c->header.dict : nullptr;
}

float xqTLParaGetNumber(XQTextLine* line, const char* key) {
  SDF::Obj* v = Lookup(xqTLParaGetDict(line, nullptr), key);
  return v && v->IsNumber() ? float(v->GetNumber()) : 0.0f;
}

const char* xqTLParaGetName(XQTextLine* line, const char* key) {
  SDF::Obj* v = Lookup(xqTLParaGetDict(line, nullptr), key);
  return v && v->IsName() ? v->GetName() : nullptr;
}

char xqTLParaGetAlign(XQTextLine* line) {
  const char* name = xqTLParaGetName(line, "TextAlign");
  return name ? char(xqAlignAttributeCode(name)) : 0;
}

int xqTLParaSetNumber(XQTextLine* line, const char* key, float value) {
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  if (!dict) return 3;
  const double rounded = std::trunc(double(value) * 1000.0 + (value >= 0 ? 0.5 : -0.5)) / 1000.0;
  SDF::Obj* old = dict->FindObj(key);
  if (old && old->IsNumber() && std::fabs(old->GetNumber() - rounded) < 0.0005) return 0;
  dict->PutNumber(key, rounded);
  xqTLMarkChanged(xqTLParaFirstLine(line));
  return 0;
}

int xqTLParaSetName(XQTextLine* line, const char* key, const char* name) {
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  if (!dict || !name) return 3;
  SDF::Obj* old = dict->FindObj(key);
  if (old && old->IsName() && std::strcmp(old->GetName(), name) == 0) return 0;
  dict->PutName(key, name);
  xqTLMarkChanged(xqTLParaFirstLine(line));
  return 0;
}

int xqTLSetTextAlign(XQTextLine* line, char code) {
  return code ? xqTLParaSetName(line, "TextAlign", xqAlignAttributeName(code)) : 0;
}

float xqTLLeadingResolve(float size, const char* mode, float leading) {
  if (!mode || std::strcmp(mode, "Auto") == 0) return leading > 0 ? size * leading : size;
  if (std::strcmp(mode, "AtLeast") == 0) return size > leading ? size : leading;
  return leading;
}

SDF::Obj* xqTLSetParaDict(XQTextLine* line, SDF::Obj* dict) {
  if (!line) return nullptr;
  XQTextVisual* holder = nullptr;
  SDF::Obj* present = xqTLParaGetDict(line, &holder);
  if (!holder) {
    XQTextLine* last = xqTLParaLastLine(line);
    if (xqTLAppendControl(last, kXQCharParaEnd) != 0) return nullptr;
    holder = last->chars[last->count - 1];
    present = nullptr;
  }
  if (!dict) {
    if (present) return present;
    SDF::SDFDoc* doc = LibraryDoc(line);
    if (!doc) return nullptr;
    dict = static_cast<SDF::Obj*>(doc->CreateIndirectDict());
    dict->PutName("Type", "Para");
  }
  holder->header.dict = dict;
  return dict;
}

int xqTLParaCaptureFont(XQTextLine* line) {
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  if (!dict) return 3;
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextVisual* c = nullptr;
  for (int i = 0; first && i < first->count && !c; ++i) {
    if (!xqTLIsControlChar(first->chars[i]) && first->chars[i]->font) c = first->chars[i];
  }
  if (!c) return 0;
  char name[128] = {};
  xqFontGetName(c->font, name, sizeof(name));
  if (name[0]) dict->PutName("FontName", name);
  // A handle from the document's table stands for the font in this
  // session; an address never goes into the dictionary.
  const std::string token = xqDocPointerToken(xqPageGetDoc(line->page), c->font);
  dict->PutString("Font", token.c_str());
  dict->PutNumber("FontSize", std::trunc(double(c->size > 0 ? c->size : c->fontSize) * 1000 + 0.5) / 1000);
  return 0;
}

}  // namespace kyv::Qestra
