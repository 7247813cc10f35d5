#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// The MCIDs of one page's content as its structure elements know them,
// for content written again in which one marked-content sequence goes out
// in pieces (around text written elsewhere, or split by a text object's
// end). An MCID names one sequence of the page: each piece after the first
// takes an MCID of its own, which the structure element of the first is
// given after it, so that the element holds all of its text, in order.
class XQContentIds {
public:
  // `page`: the page dictionary whose content is written; `highest`: the
  // highest MCID its content holds now (-1 for none). A page the structure
  // tree gives no MCIDs gives no new ones either.
  XQContentIds(SDF::Obj* page, int32_t highest);
  // An MCID for a further piece of the sequence of `mcid`, -1 when the
  // structure names no element of this page for it.
  int32_t Fresh(int32_t mcid);
  // Gives the structure tree the MCIDs handed out, once the content that
  // uses them is written. False when the tree changed under the writing
  // so that it no longer takes one: that one and those after it stay out.
  bool Apply();
  // The MCIDs handed out and not yet given to the tree.
  size_t Given() const { return m_given.size(); }

private:
  struct Piece {
    int32_t from;
    int32_t mcid;
    SDF::Obj* element;
  };
  SDF::Obj* m_page = nullptr;
  SDF::Obj* m_parents = nullptr;  // the page's array of the parent tree
  int32_t m_next = 0;
  std::vector<Piece> m_given;
};

}  // namespace kyv::Qestra
