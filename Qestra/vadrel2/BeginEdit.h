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

// A word the edit that follows each conversion replaces wherever the page
// reads it, by text of its own: a line holding it will be written again
// whatever it held, so Begin Edit takes no record of it as read (the
// paragraph of such a line is written whole). Only a line read plainly is
// told so (characters of ASCII alone, the word standing on it between
// spaces or punctuation where whole words are asked): a line that holds
// the word, told otherwise, only costs its record.
struct YzvEditAhead {
  std::u16string word;  // ASCII letters and digits
  bool matchCase = false;
  bool wholeWords = false;
  // The caller finishes every page it converts (yzvFinishWaitingBoxes)
  // before anything else reads it: a box that cannot hold the word may
  // wait for the reading of its paragraphs until it is moved or edited.
  bool boxesMayWait = false;
};
// Stands for the conversions Begin Edit makes on this thread while it
// lives (of the page begun, not the pages its boxes link to).
class YzvEditAheadScope {
 public:
  explicit YzvEditAheadScope(const YzvEditAhead* ahead);
  ~YzvEditAheadScope();
  YzvEditAheadScope(const YzvEditAheadScope&) = delete;
  YzvEditAheadScope& operator=(const YzvEditAheadScope&) = delete;

 private:
  const YzvEditAhead* was_;
};
// Whether `text`, a line's text as Begin Edit reads it (kYzvAheadGap where
// it may part or join words), surely holds the word: `opens` says whether
// the text starts a word where it starts.
bool yzvLineHoldsAheadWord(const std::u16string& text, bool opens, const YzvEditAhead& ahead);
bool yzvLineHoldsAheadWord(const char16_t* text, size_t size, bool opens, const YzvEditAhead& ahead);
constexpr char16_t kYzvAheadGap = 0xFFFF;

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
// A box Begin Edit left waiting (YzvEditAhead::boxesMayWait) has its
// paragraphs read now, as its conversion would have read them: before
// anything moves or edits it. Nothing for any other box. 0 or the error.
int yzvFinishWaitingBox(YZVPage* page, const XQVisual* box);
// Every box of the page still waiting; `moved_only`: only those the page's
// commit would write again (a line changed or moved, a character marked).
int yzvFinishWaitingBoxes(YZVPage* page, bool moved_only = false);
// Whether the box waits so.
bool yzvBoxWaits(const YZVPage* page, const XQVisual* box);

// Font sizes set by editing keep the document's font table in step: the
// size is set over the characters from..to of the line (inclusive, clamped
// to the line), or over the selection, and each changed font and size is
// checked against the table. 0, or the engine's error.
int setRangeFontSize(XQTextLine* line, float size, YZVDoc* doc, int from, int to);
// reflow false: the lines are not set again (xqTLSelectSetFontSize).
// `asked`: a size a command asked for, the text's own from then on.
int setSelectionFontSize(XQTextSelection* selection, float size, YZVDoc* doc, bool reflow = true, bool asked = false);
// 0 when the table holds the font's name at the size; else the font
// statistics are reset, to be gathered again when pages are next analysed,
// and 31.
int fontSizeChanged(PDF::YzvFont* font, float size, YZVDoc* doc);

}  // namespace kyv::Qestra
