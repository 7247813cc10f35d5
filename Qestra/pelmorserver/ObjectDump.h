#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"

// Descriptions of page objects as "Object" elements: kind, identifier,
// corners, outline and state.
namespace kyv::Qestra {

struct ServerState;
struct XQPage;
struct XQVisual;
struct XQGalley;
struct XQCarriedPush;
struct XQPathVisual;
struct XQSelect;
struct XQRect;

constexpr int kDumpImages = 2;
constexpr int kDumpText = 4;

// The path's outline in path-operator text; offset and scale may be null.
int writePathOutline(std::string* buffer, const XQPathVisual* path, const float* offset, const float* scale);
const char* noLinkIdText();
// A point of default user space as it stands on the page shown with its
// rotation.
void rotatePagePoint(XQPage* page, float* x, float* y);
// A rectangle of the page (in content space, or as the page is shown when
// `shown`, as a text line's box is) in the space the answers give
// positions in: as shown, turned with the page, unless rotation is
// ignored. Top above bottom, left before right.
XQRect answerRect(const ServerState* state, const XQPage* page, const XQRect& r, bool shown);
// The answer's "Redraw" of that rectangle (answerRect); 0, or the code.
int32_t xmlAddRedraw(ServerState* state, ezxml_t result, const XQPage* page, const XQRect& r, bool shown);

// For a text box, "Overset" = "set:overset", the counts of its text lines
// inside its frame and past its foot; with only_when_overset, only when
// some line is past it.
void xmlAddOverset(XQVisual* v, ezxml_t parent, ServerState* state, bool only_when_overset);
// Warning 1 on the current result for a text box left with text it does
// not show: a box held at its foot (a ruled cell) says how far its text
// runs, any other how many of its lines are held past its frame. Once per
// result; true when the result carries it.
bool serverWarnOverset(ServerState* state, XQPage* page, XQGalley* galley);
// Warns (code 15) of what the box's growth pushed down the page out of line
// with what stays beside it, naming the box and its page; false when none.
bool serverWarnPushed(ServerState* state, XQPage* page, XQGalley* galley);
// Pushes a save could not carry to the page it read again (on page
// `page_index`), kept so that the edit that leaves their box needing less
// room says what stays moved (serverWarnPushed).
void serverNotePushesLeft(ServerState* state, int32_t page_index, std::vector<XQCarriedPush> lost);
// Whether the current result carries a warning of code 1 (overset).
bool serverWarnedOverset(const ServerState* state);
// Text set again in a box of the edit page that meets an object it runs
// around, on a page converted without the run-around asked for: the page's
// run-around warning (code 15, as Edit Page and Replace give it), once a
// result. True when the result carries it.
bool serverWarnRunaround(ServerState* state, XQPage* page, XQGalley* g);
// The result carries a warning that takes the place of "OK" for text set
// again: overset, or run-around not applied.
bool serverWarnedLayout(const ServerState* state);
// Warning 1 on the current result for the copies of text the page drew
// twice with a painting between, still drawn where the edit took their
// text from (xqPageUntiedCopiesLeft); false when there are none.
bool serverWarnCopiesLeft(ServerState* state, XQPage* page);
// How far an object reaches past what shows it, as the page shows it (a
// text box by its text, not its frame): the page's crop box, the box of a
// form that holds it, or the clip it is drawn under, which is then `by`
// (the form group or the clip path; null for the page). Past is negative
// when the object stays inside or paints nothing.
struct ShownOverhang {
  float past = -1;
  bool outside = false;
  XQVisual* by = nullptr;
  // A text box under a clip it shares with other objects, whose save its
  // text is written in again: its box and the part of it the clip shows.
  bool shared_clip = false;
  float box[4] = {0, 0, 0, 0};    // left, bottom, right, top
  float shown[4] = {0, 0, 0, 0};
};
ShownOverhang serverOverhang(XQPage* page, XQVisual* v);
// Warning 1 naming the object, and the form or clip that cuts it, when it
// reaches further past what shows it than it did (`before`, as
// serverOverhang gave it then): an object taken past an edge is not shown
// there. A text box cut by a clip it shares is also named when a part of
// it shown before is cut now. True when given.
bool serverWarnOverhang(ServerState* state, XQPage* page, XQVisual* v, const ShownOverhang& before);
void dumpVisObject(ServerState* state, XQPage* page, XQVisual* v, int filter, ezxml_t parent);
void dumpPageObjects(ServerState* state, XQPage* page, ezxml_t command, ezxml_t parent);
ezxml_t dumpSelection(ServerState* state, ezxml_t parent, XQPage* page, XQSelect* selection);

}  // namespace kyv::Qestra
