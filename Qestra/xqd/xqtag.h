#pragma once
#include <cstdint>
#include <string>

// Optional-content visibility, the document's private records for
// translation and change tracking, and structure tag names.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;

// A group with "State" 0 is off; a membership dictionary by its policy
// ("AnyOn" when missing, "AllOn", "AnyOff", "AllOff").
int xqOCIsOn(SDF::Obj* dict);
int xqOCMDIsVisible(SDF::Obj* ocmd);
// The dictionary and its /Parent chain are all visible. A dictionary that
// is its own parent loses the link; a longer loop ends the walk visible.
int xqOCIsVisible(SDF::Obj* dict);

int xqDocSetPrivateString(XQDoc* doc, const char* key, const char* value);
int xqDocSetTargetLang(XQDoc* doc, const char* text);
int32_t xqDocGetTargetLang(XQDoc* doc);
// The identifier is held whole, whatever its length.
int xqDocSetUid(XQDoc* doc, const char* text);
std::string xqDocGetUid(XQDoc* doc);
// 1 plus the entries of the private "Changes" array.
int xqDocChangeCount(XQDoc* doc);

// A name is its own tag name; a structure element its "TagName", else its
// /S. Empty (with code 35 or 34) otherwise; the tree root has none.
std::string xqTagGetName(SDF::Obj* tag);
// Two structure tags as tags of the name: -1 when either is missing or of
// another name (nothing is reported), 1 when they are the same tag, else 0.
int xqTagCompareNamed(SDF::Obj* tagA, SDF::Obj* tagB, const char* name);
// The same for paragraph tags ("P").
int xqTagCompareParas(SDF::Obj* tagA, SDF::Obj* tagB);

}  // namespace kyv::Qestra
