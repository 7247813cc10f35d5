#pragma once
#include <string>
#include <vector>

// Pictures a file set inside a text line, between its words (a word
// processor's picture anchored as a character): the picture stands on the
// line's baseline and the line keeps room for it. The page holds it as an
// object of its own, not as a character, so an edit that sets the line
// anew, or moves it, moves the words without it; these notes let it follow
// its words as a wide glyph would. Small drawn shapes and form field
// widgets set so (a form's check box after its label) follow the same way;
// the line keeps no room for them, so one between two words follows only
// while they keep their gap.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQGalley;
struct XQVisual;
struct XQTextVisual;

// A picture as an edit found it in one of a box's lines: the printing
// characters either side of it on that line (null where it stood at the
// line's start or end), and where it, they and the line's baseline stood
// (display space). `movable` is false for what the edit cannot move: an
// inline image of the content stream (`picture` null), which the content
// draws where the file has it.
struct XQInlinePicture {
  XQVisual* picture = nullptr;
  const XQTextVisual* before = nullptr;
  const XQTextVisual* after = nullptr;
  float left = 0, right = 0, bottom = 0, top = 0;
  float beforeRight = 0, afterLeft = 0;
  float baseline = 0;
  bool movable = true;
  bool shape = false;  // a drawn shape (a check box's square), not a picture
  // A form field's widget set so (its place then in left to top): an
  // annotation, moved by its rectangle. `picture` is null for it.
  SDF::Obj* widget = nullptr;
};

// A clip group that holds one image and nothing else painted: the picture
// with the clip the file drew it in, which goes with it.
bool xqTLHoldsJustAnImage(const XQVisual* v);

// The pictures set in the box's lines, noted before an edit sets the box
// anew. A box beside no picture costs a walk of the page's objects.
void xqTLNoteInlinePictures(XQGalley* g, std::vector<XQInlinePicture>* out);

// After the edit: each noted picture whose words moved goes with them, by
// as much as the word after it moved (the word before it where the line
// now ends there or no word followed), its size kept, one undo step with
// the edit. One that cannot follow (its words gone, or an object the edit
// cannot move) stays, and is named: "Left behind: the picture at X, Y set
// in a line of the text box on page N stays where it was, while the words
// about it moved or were set anew" ("the drawn shape at X, Y" for a shape,
// "the form field at X, Y" for a widget);
// empty when none is. `moved` (may be null) is set when a picture moved.
std::string xqTLKeepInlinePictures(XQGalley* g, const std::vector<XQInlinePicture>& noted, bool* moved = nullptr);

}  // namespace kyv::Qestra
