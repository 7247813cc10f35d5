#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtlgalley.h"

// Form field widgets as obstacles to a box's text. A widget is an
// annotation, not page text: an edit that grows a box's text over one
// prints it over the field, and no check of text against text sees it.
namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;

struct XQShownWidget {
  XQRect rect;       // page space, normalised
  std::string name;  // the field's full name (its parents' names and its own, joined by "."); empty for none
  SDF::Obj* annot = nullptr;  // the widget's dictionary (xqPageShownWidgets)
};

// The page's form field widgets that are shown: not flagged hidden nor kept
// off the screen, more than half a point each way. An annotation that
// cannot be read is passed over; an /Annots that cannot be read gives none.
std::vector<XQShownWidget> xqPageShownWidgets(XQPage* page);

// One widget the galley's text prints over: its place in the list given,
// the first line found with a glyph over it, and how far the text reaches
// into it along a line (points, the widest line's).
struct XQWidgetOver {
  size_t widget = 0;
  XQTextLine* line = nullptr;
  float reach = 0;
};

// The widgets of the list the galley's printing glyphs are drawn over
// (more than 30 % of a glyph's box inside the widget, or more than 30 %
// of the widget under the boxes of a line's glyphs larger than it), each
// once, in the
// list's order. Bounded in the lines and glyph-widget pairs it compares.
std::vector<XQWidgetOver> xqTLGalleyWidgetsOver(XQGalley* g, const std::vector<XQShownWidget>& widgets);

// The widgets of `now` (over the galley after an edit) that stand at no
// rectangle of `before` (those it was over before): the ones the edit's
// text newly covers. Widgets never move in an edit of page text.
std::vector<XQWidgetOver> xqTLNewlyOverWidgets(const std::vector<XQWidgetOver>& now,
                                               const std::vector<XQShownWidget>& widgets,
                                               const std::vector<XQRect>& before);

// The field as a message names it: "“name”", or "at 200, 696" (its
// rectangle's left and top) when it has no name.
std::string xqWidgetLabel(const XQShownWidget& w);

// The opening of the line's paragraph as it reads, for a message: at most
// `letters` characters, "…" after when it goes on; empty for none.
std::string xqTLParaOpening(XQTextLine* line, int letters = 32);

// What a warning adds after its box's name for the fields newly printed
// over: ": paragraph [id ]“opening…” prints over the form field “name”",
// one such clause a field (the first four named, then how many more).
// `para_id`, when given, names each paragraph by its id as well (none for
// a negative one).
std::string xqTLWidgetsOverText(const std::vector<XQWidgetOver>& over, const std::vector<XQShownWidget>& widgets,
                                int32_t (*para_id)(XQTextLine*) = nullptr);

// Where the galley's text lies over the widgets as it stands: the
// rectangles of those it prints over (none for null widgets), kept before
// an edit so that only a field covered anew is told after it.
std::vector<XQRect> xqTLFieldsOver(XQGalley* g, const std::vector<XQShownWidget>* widgets);

// The widgets the galley's text prints over that it was not over before
// (at none of `was`), how far it runs into them folded into `run`.
std::vector<XQWidgetOver> xqTLFieldsNewlyOver(XQGalley* g, const std::vector<XQShownWidget>* widgets,
                                              const std::vector<XQRect>& was, float* run);

// "Overset by ..." for a box whose text runs `run` points over other text
// or fields, the box named by its frame's top left corner and its page
// (from 0), then the fields named; with the box (`g`), by its id and the
// lines it holds past its foot too, as xqTBOversetByMessage names them.
std::string xqTLOversetOverMessage(float run, int32_t page_index, const XQRect& frame,
                                   const std::vector<XQWidgetOver>& fields, const std::vector<XQShownWidget>* widgets,
                                   XQGalley* g = nullptr);

// The text fields of a page (its dictionary) whose shown widget's value
// (/V, the field's own or inherited) holds `text`, by their full names,
// each once: the field's appearance shows it, and it is no page text, so
// a find over the page's text passes it over. Matched as a find matches:
// without `match_case` letters compare by their lower case; with
// `whole_words` only where no letter or digit stands either side. The
// page's model is not read. Bounded in the annotations read. A value may
// be a list box's choices. With `offering`, the choice fields whose
// options hold the text, and whose value does not, are put there.
std::vector<std::string> xqPageFieldsHoldingText(SDF::Obj* page_dict, const std::u16string& text, bool match_case,
                                                 bool whole_words, std::vector<std::string>* offering = nullptr);

// The free-text annotations of a page whose text (/Contents) holds `text`,
// matched as xqPageFieldsHoldingText matches, by their rectangles: their
// appearances draw the text, which is no page text either. Hidden ones are
// left out. Bounded in the annotations read.
std::vector<XQRect> xqPageFreeTextHoldingText(SDF::Obj* page_dict, const std::u16string& text, bool match_case,
                                              bool whole_words);

}  // namespace kyv::Qestra
