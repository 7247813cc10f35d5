#pragma once

// Tab stops of a paragraph: its dictionary's "Tabs" array of stop
// dictionaries ("Pos", "Type" Left/Right/Center/Decimal/Special,
// "TabLeader", "TabTrailers", "TabInheritsFID", "Name").
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQTextLine;

float xqTLTabGetPos(SDF::Obj* tab);
void xqTLTabSetPos(SDF::Obj* tab, float pos);
// 'L' (also for a missing or unknown type), 'R', 'C', 'D' or 'S'.
char xqTLTabGetType(SDF::Obj* tab);
void xqTLTabSetType(SDF::Obj* tab, char type);
int xqTLTabGetLeader(SDF::Obj* tab);
// A missing "TabInheritsFID" counts as 1.
int xqTLTabInheritsFID(SDF::Obj* tab);
SDF::Obj* xqTLTabGetStops(SDF::Obj* paraDict);
void xqTLTabRemoveAll(SDF::Obj* paraDict);
SDF::Obj* xqTLTabFindByName(SDF::Obj* paraDict, const char* name);
// The first stop within the tolerance of pos; none for pos 0.
SDF::Obj* xqTLTabFindAt(SDF::Obj* paraDict, float pos, float tolerance);
// The nearest stop beyond x + 0.05.
SDF::Obj* xqTLTabNextAfter(SDF::Obj* paraDict, float x);
// A stop within 0.01 of pos takes the type; otherwise a stop is added.
SDF::Obj* xqTLTabSet(SDF::Obj* paraDict, char type, float pos);
SDF::Obj* xqTLTabEnsureNamed(SDF::Obj* paraDict, char type, float pos, const char* name);

// The paragraph has a list style, or a character of the line is a filled
// leader (more than one glyph and "TabLeader").
bool xqTLLineHasListOrLeader(XQTextLine* line);
// A character of the line is a control-font tab or carries "TabLeader".
bool xqTLLineHasTabChar(XQTextLine* line);

}  // namespace kyv::Qestra
