#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"

// Boxes that stand inside a text box's frame beside its lines, the lines
// shortened to make room for them (a side note with its panel and border
// drawn behind it): when a paragraph above grows or shrinks and the lines
// beside such a box move, the box goes with them, so that the room they
// leave stays beside it.
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextLine;
struct XQVisual;

// A box the lines from some line on run around, with what is drawn about
// it (its panel, its border).
struct XQSideBox {
  XQGalley* box = nullptr;
  std::vector<XQVisual*> drawn;
  XQRect area{};  // page space: its text and what is drawn about it
  float textTop = 0;   // the top of its text
  float textLeft = 0;  // and its left
};

// The boxes the lines of `from`'s galley, from `from` to the galley's end,
// run around and that stand beside none of the lines before `from`. Only
// on an upright page, for an upright galley.
std::vector<XQSideBox> xqTLSideBoxesBeside(XQTextLine* from);

// Moves the side boxes found for `from`'s galley `grower` by `dy` along
// display y (up the page for a positive one), with their drawings. A box
// that would leave the page or run into another box's text or a picture
// is left where it stands and kept to be told. 0 or the code reported.
int xqTLMoveSideBoxes(XQPage* page, XQGalley* grower, const std::vector<XQSideBox>& boxes, float dy);

// What the moves of the boxes beside `grower` came to since they were
// last taken, as warnings ("Moved: ...", "Left in place: ..."), each box
// named by `name` (its place on the page when null) and the grower by
// `grower_name`. Taking them forgets them.
std::vector<std::string> xqTLTakeSideBoxMoves(XQGalley* grower, const char* grower_name,
                                              const std::function<std::string(XQVisual*)>& name);

// Forgets every move kept to be told (a command starts: what the last
// one did not tell is no news of this one).
void xqTLForgetSideBoxMoves();

}  // namespace kyv::Qestra
