#include "PDF/StructQueries.h"

#include <cstring>
#include <set>
#include <string>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// Real structure trees are a few dozen levels deep.
constexpr int kMaxParentChain = 1024;

}  // namespace

bool IsStandardStructureType(const char* type) {
  static const std::set<std::string> kTypes = {
      "Document", "Part",  "Art",       "Sect",     "Div",     "BlockQuote", "TOC",
      "TOCI",     "Index", "NonStruct", "Private",  "P",       "H1",         "H2",
      "H3",       "H4",    "H5",        "H6",       "H",       "Sub",        "Lbl",
      "Span",     "Quote", "Note",      "Reference", "BibEntry", "Code",     "Link",
      "Annot",    "Form",  "Ruby",      "RB",       "RT",      "RP",         "Warichu",
      "WT",       "WP",    "L",         "LI",       "LBody",   "Table",      "TR",
      "TH",       "TD",    "THead",     "TBody",    "TFoot",   "Caption",    "Figure",
      "Formula"};
  return type && kTypes.count(type) != 0;
}

bool IsContentItemKid(SDF::Obj* element, Int32 index) {
  if (!SDF::Obj::IsDict(element)) return false;
  SDF::Obj* k = element->FindObj("K");
  if (!k) return false;
  SDF::Obj* kid = nullptr;
  if (k->IsArray()) {
    if (index < 0 || index >= k->Size()) return false;
    kid = k->GetAt(index);
  } else {
    if (index != 0) return false;
    kid = k;
  }
  if (SDF::Obj::IsNumber(kid)) return true;
  if (!SDF::Obj::IsDict(kid)) return false;
  SDF::Obj* type = kid->FindObj("Type");
  if (!SDF::Obj::IsName(type)) return false;
  return std::strcmp(type->GetName(), "MCR") == 0 || std::strcmp(type->GetName(), "OBJR") == 0;
}

SDF::Obj* GetStructPage(SDF::Obj* element) {
  SDF::Obj* at = element;
  for (int i = 0; i < kMaxParentChain && SDF::Obj::IsDict(at); ++i) {
    if (SDF::Obj* page = at->FindObj("Pg")) return page;
    at = at->FindObj("P");
  }
  return nullptr;
}

}  // namespace PDF
}  // namespace kyv
