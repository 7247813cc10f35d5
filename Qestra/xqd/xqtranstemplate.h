#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/WideChar.h"

// The translation markup template: a preferences text whose sections give
// the markup written around documents, stories, paragraphs, list items and
// style runs, a character map that escapes text, and the translation
// macros ("[FID]", "[PAGE]", "[FONTNAME]" ...) that the markup holds. The
// built-in template writes XLIFF 1.2.
namespace kyv::Qestra {

struct XQCharStyle;
struct XQDoc;
struct XQGalley;
struct XQTextLine;
struct XQTextVisual;
struct YzvMarkup;
struct YzvOutputMap;
struct YzvPrefs;
struct YzvSrep;

// The markup sections, in the template's fixed order.
enum xqTransSection : int {
  kTransBold = 0,
  kTransItalic = 1,
  kTransSerif = 3,
  kTransColour = 8,
  kTransColourId = 9,
  kTransPara = 13,
  kTransStory = 17,
  kTransUnderline = 18,
  kTransDecoration = 19,
  kTransFont = 20,
  kTransFontSize = 21,
  kTransDoc = 22,
  kTransTextRise = 23,
  kTransTextScale = 24,
  kTransBulletList = 25,
  kTransListItem = 26,
  kTransCharStyleDefs = 27,
  kTransCharStyleUse = 28,
  kTransSegments = 29,
  kTransGalleyDefs = 30,
  kTransRawChar = 31,
  kTransHref = 32,
  kTransSectionCount = 33,
};

// What the macros read while a piece of markup is written; the exporter
// keeps it current.
struct xqTransMacroState {
  XQDoc* doc = nullptr;
  std::string docName;     // the document's path as the engine holds it
  std::string sourceLang;  // empty: "en-us"
  int32_t page = 0;        // 0-based
  int32_t pageCount = 0;
  int32_t fid = 0;
  int32_t colourOffset = 0;  // added to the colour catalogue's size by CA_OFFSET
  int32_t listLevel = 0;
  int32_t align = 0;  // 'L', 'C', 'R', 'F', 'A', 'f' or 0
  float box[4] = {};  // top, left, bottom, right of the paragraph, y up
  XQTextLine* line = nullptr;
  const XQTextVisual* character = nullptr;
  XQGalley* galley = nullptr;
  // The paragraph being written: its characters and its styles.
  const std::vector<std::pair<XQTextLine*, int>>* paragraph = nullptr;
  XQCharStyle** styles = nullptr;
  int32_t styleCount = 0;
  int32_t styleNumber = 0;
  // Which run of its style the open style run is in the paragraph (1 the
  // first, 0 outside any), counted per style number: the runs' ids stay
  // apart where one style comes back (a name, then another in its face).
  int32_t styleRun = 0;
  std::vector<int32_t> styleRuns;
  const XQCharStyle* style = nullptr;
  std::u16string segment;
};

struct xqTransTemplate {
  YzvPrefs* prefs = nullptr;
  YzvMarkup* markup = nullptr;  // kTransSectionCount records
  YzvOutputMap* map = nullptr;
  YzvSrep* macros = nullptr;
  bool fontTable = false;  // the template has a [FONTLUT] section
  std::u16string fontTableStart, fontTablePrefix, fontTableEnd;
  xqTransMacroState now;
  // The style runs open while a paragraph is written.
  int32_t stack[100] = {};
  int32_t top = -1;
  double open[kTransSectionCount] = {};
  std::string openFont, openLink;
  // Section macros open inside one another; a template whose section
  // names itself would otherwise recurse without end.
  int32_t sectionDepth = 0;
  // Macros and sections expanded in this export: a few sections naming one
  // another many times multiply the work without bound in depth alone.
  int64_t expansions = 0;
  int64_t maxExpansions = 10'000'000;
  // The last font's name and style, read once for a run of its characters.
  const void* lastFont = nullptr;
  std::string lastFamily;
  int lastStyle = 0;  // bit 0 bold, bit 1 italic
  ~xqTransTemplate();
};

// Reads the template at path (empty: the built-in one) into *out; 0 or the
// error code. A template file is outside input: it is read with a size
// bound, and its macros write only into the translation output.
int xqTransTemplateLoad(const std::string& path, std::unique_ptr<xqTransTemplate>* out);

// The markup text with its macros expanded from the state: the buffer
// starts at 1,024 units and doubles while a macro needs more room, up to
// 0x7FFFFF units (beyond: 1 "%d bytes required"). Text between "<!--" and
// "-->" of the markup has every "--" of its expansion broken, so that no
// value ends the comment early. 0 or the error code.
int xqTransExpand(xqTransTemplate* t, const ichar* markup, std::u16string* out);
int xqTransExpandSection(xqTransTemplate* t, int section, bool start, std::u16string* out);
// Text through the template's character map.
std::u16string xqTransMapText(xqTransTemplate* t, const std::u16string& text);

// The style runs: before character c (of style record `style`, its style
// number `number`) writes the End of every section it closes and the
// Start of every section it opens. Spaces check only the style number and
// the underline; characters of the control font change nothing.
int xqTransStyleChar(xqTransTemplate* t, const XQTextVisual* c, const XQCharStyle* style, int32_t number, bool space,
                     std::u16string* out);
int xqTransStyleCloseAll(xqTransTemplate* t, std::u16string* out);

// Sentence segments of a paragraph's text, each with whether it holds a
// letter.
struct xqTransSegment {
  std::u16string text;
  bool alpha = false;
};
std::vector<xqTransSegment> createSegmentArray(const std::u16string& text);
int32_t xqTransSegmentHash(const std::u16string& text);

}  // namespace kyv::Qestra
