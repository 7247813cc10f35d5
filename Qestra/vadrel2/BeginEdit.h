#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Turning a page's analysed galleys into the engine's editable text boxes,
// which find, replace and translation work on.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct YZVDoc;
struct YZVPage;
struct XQVisual;
struct XQTextLine;
struct XQTextSelection;

// Converts the page once: analyses it when needed, then builds one engine
// text box per galley from its paragraphs, line by line, each paragraph
// closed by a paragraph mark. *galley_count gets the number of boxes.
// A page already converted is left alone. 0 or the error code.
int yzvBeginEdit(YZVPage* page, int32_t* galley_count);

// The start of the page's warning when run-around was on at its conversion
// and could not be applied: its boxes were converted without it.
constexpr const char* kRunaroundNotApplied = "Run-around not applied";
// That warning with its reason, or empty when run-around was applied or
// off.
std::string yzvPageRunaroundWarning(const YZVPage* page);

// The engine text boxes Begin Edit made for the page, in galley order;
// empty before Begin Edit.
const std::vector<XQVisual*>& yzvPageTextBoxes(const YZVPage* page);
// The box is taken out of the page's text boxes and its engine page's
// galley list, once its objects are deleted: a search went on finding its
// words, and a replace wrote the deleted box back into the page.
void yzvPageForgetTextBox(YZVPage* page, XQVisual* box);

// Font sizes set by editing keep the document's font table in step: the
// size is set over the characters from..to of the line (inclusive, clamped
// to the line), or over the selection, and each changed font and size is
// checked against the table. 0, or the engine's error.
int setRangeFontSize(XQTextLine* line, float size, YZVDoc* doc, int from, int to);
// reflow false: the lines are not set again (xqTLSelectSetFontSize).
int setSelectionFontSize(XQTextSelection* selection, float size, YZVDoc* doc, bool reflow = true);
// 0 when the table holds the font's name at the size; else the font
// statistics are reset, to be gathered again when pages are next analysed,
// and 31.
int fontSizeChanged(PDF::YzvFont* font, float size, YZVDoc* doc);

}  // namespace kyv::Qestra
