#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqd.h"

// New text placed on a page in a named font, font previews drawn from such
// text, and pictures extracted: the images go to a caller's stream, never
// to a path a document names.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQDisplayRect;
struct XQDoc;
struct XQPage;
struct XQTextLine;
struct XQVisual;
class XQUndoEdit;

struct PlaceTextRequest {
  int32_t page = 0;
  std::u16string text;
  std::string fontName;
  float fontSize = 0;
  XQColour fill{}, stroke{};
  char align = 'L';  // 'L', 'C', 'R' or 'F'
  YzvRect anchor{};  // page space; a point when bottom and right are 0
  bool fontSample = false;
  bool moveToBaseline = false;  // only when the box is neither fitted nor barred from fitting
  bool fitBox = false;          // the text's size is fitted to the anchor's box
  bool noFitting = false;       // the box keeps its text as set: overrides fitBox
  XQTextLine* line = nullptr;  // out: the new box's first line
  PDF::YzvFont* font = nullptr;  // out: the font the text is set in
  bool missing = false;        // out: characters the font cannot show were left out
  std::vector<uint32_t> missingChars;  // out: those characters, each once, in order
};

// Fonts for the characters placed text's font lacks: each character asks
// once for a font of the font's name that shows it, else any the font
// search finds for it (a CJK face for Chinese set in a Latin font, in the
// forms of the document's language).
class PlaceTextFallback {
 public:
  PlaceTextFallback(XQDoc* doc, PDF::YzvFont* font) : doc_(doc), font_(font) {}
  // The font to set `ch` in where the font lacks it; null when none has it.
  PDF::YzvFont* FontFor(uint32_t ch);

 private:
  XQDoc* doc_;
  PDF::YzvFont* font_;
  static constexpr size_t kKnown = 4096;
  std::unordered_map<uint32_t, PDF::YzvFont*> known_;  // the answers given, at most kKnown
  std::vector<PDF::YzvFont*> found_;  // fallbacks taken so far, tried first
  int32_t language_ = -1;  // the document's, read at the first search
};

// Inserts the text at the end of the line's box in one undo step, each
// paragraph as one run broken into lines once where it stands, so that the
// work grows with the text's length. A paragraph holding right-to-left text
// goes in as it is shown. Characters the font lacks are set in a fallback
// that has them; those no font has are left out, *missing set and each
// named once in reading order in *missing_chars. 0, or the code reported.
int placeTextInsert(XQTextLine* line, const std::u16string& text, PDF::YzvFont* font, float size, XQColour* fill,
                    XQColour* stroke, bool* missing, std::vector<uint32_t>* missing_chars = nullptr);

// A new box for placed text, in the rectangle as the page is shown, made
// within `edit` before anything else of the page changes: undone, the box
// leaves the page, so that a page given back is the page as it was;
// redone, it stands where it stood. Null, with the code reported, when it
// could not be made.
XQTextLine* placeTextBox(XQUndoEdit& edit, XQPage* page, const XQDisplayRect& rect, PDF::YzvFont* font, float size);

// Characters a warning names: " U+XXXX" for each of the first 16, then
// " and N more" for the rest.
std::string placeTextCodeList(const std::vector<uint32_t>& codes);

// The warning naming the characters a font lacked that were set in a
// fallback font instead: each once, the first 16 by code, then both fonts.
std::string fallbackFontWarning(const std::vector<uint32_t>& chars, PDF::YzvFont* face, PDF::YzvFont* fallback);
// The same, the fonts given by name (a font the caller no longer holds).
std::string fallbackFontWarning(const std::vector<uint32_t>& chars, const std::string& face, const std::string& fallback);

// The warning for characters left out of placed text: the font and each
// character as U+XXXX, the first 16 of them and how many more.
std::string placeTextMissingWarning(const std::string& fontName, const std::vector<uint32_t>& missing);

// 0, or the code reported: 26 "Font %s not available" for a font the
// document neither has nor can load.
int yzvPagePlaceText(XQDoc* doc, PlaceTextRequest* request);

// Six characters of the list that `shows` accepts, from the middle of the
// list on and round to its start (spaces, controls and U+2000 to U+2010
// left out), the first repeated when there are fewer.
std::u16string fontSampleFrom(const std::vector<uint16_t>& mappable, const std::function<bool(uint16_t)>& shows);
// Replaces the line's text by six characters the font shows; 1, or 0 when
// it shows none.
int placeFontSample(XQTextLine* line, PDF::YzvFont* font, float size, XQColour* fill, XQColour* stroke);

// Calls `step` for every text object and text galley of the list that
// starts at `first`, groups entered (members after the group's own place).
// The walk keeps its own stack, so nesting costs no recursion. 0, or the
// first nonzero result of `step`, which ends the walk.
int walkTextObjects(XQDoc* doc, XQVisual* first, const std::function<int(XQDoc*, XQVisual*)>& step);

// The name with the suffix after it, unless it already ends in it (letter
// case aside). Only a name is formed: where anything is written stays the
// caller's choice.
std::string addSuffixToImageName(const std::string& name, const std::string& suffix);

struct FontPreviewJob {
  std::string fontName;
  float width = 300, height = 50;  // points
  std::u16string sample;           // empty: the built-in pangram
  float fontSize = 0;              // 0 means 20
  bool multiLine = false;
  char align = 0;                  // multi-line previews; 0 means 'C'
  bool collectMissing = false;
  std::u16string missing;          // out: sample characters the font cannot show
};
// Places the sample on a blank page of the preview's size, made for the
// preview and dropped after it, and renders it as PNG into `out`. 0 or the
// code reported; what the font cannot show is left out and, when asked,
// collected.
int yzvFontPreview(FontPreviewJob* job, std::FILE* out);

// Renders the page area of an image element, at the image's own pixel
// size, into `out`: kind 0 JPEG (quality 85), 1 TIFF, 3 BMP, others PNG.
int yzvImageExtract(YZVPage* page, XQVisual* element, int kind, std::FILE* out);

}  // namespace kyv::Qestra
