#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtlstandin.h"

// Rich text inserted character by character: each record carries its own
// font, size, style, decorations, rise and colours, and paragraph breaks
// carry their paragraph's alignment, leading and indents, which are
// applied to the pasted paragraphs afterwards.
namespace kyv::PDF {
class YzvFont;
}
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;

enum XQFormattedFlags : uint16_t {
  kXQFmtBold = 0x1,
  kXQFmtItalic = 0x2,
  kXQFmtStrike = 0x4,
  kXQFmtSubscript = 0x8,
  kXQFmtSuperscript = 0x10,
  kXQFmtUnderline = 0x20,
  // On a paragraph break: its alignment, the first bit set wins.
  kXQFmtAlignStart = 0x1,
  kXQFmtAlignCenter = 0x2,
  kXQFmtAlignEnd = 0x4,
  kXQFmtAlignJustify = 0x8,
};

// One formatted character; code 0 ends an array, 10 is a paragraph break,
// 13 a line break.
struct xqFormattedChar {
  uint16_t code = 0;
  uint16_t flags = 0;
  PDF::YzvFont* font = nullptr;  // null keeps the current font
  float size = 0;
  float rise = 0;  // above 0 raises, below lowers
  XQColour fill{};    // all zero: none
  XQColour stroke{};  // used when its type is not 0
  int32_t paraAlign = 0;  // 'L', 'C', 'R', 'F', or 0
  char leadingMode[100] = {};
  float leading = -1, textIndent = -1, startIndent = -1, endIndent = -1;  // -1: not given
};

struct xqParaAttribs {
  int32_t align = 0;
  char leadingMode[100] = {};
  float leading = -1, textIndent = -1, startIndent = -1, endIndent = -1;
};

// What an insertion made: its line, first and last characters, and one
// paragraph record per inserted paragraph (owned by the receiver).
struct xqPasteResult {
  XQTextLine* line = nullptr;
  XQTextVisual* first = nullptr;
  XQTextVisual* last = nullptr;
  std::vector<xqParaAttribs> paras;
  // Characters their font lacked: set in the stand-in named, or (with no
  // stand-in named) left out, as no font shows them.
  std::vector<XQStandInNote> standIns;
  // Families the HTML asked for that no font of the document or of the
  // installed ones has: the family, and the font its text went in with.
  std::vector<std::pair<std::string, std::string>> families;
  // Values of the HTML the text could not take as given, each said once
  // with what it went in with instead (a font size no text can have).
  std::vector<std::string> notes;
};

// Inserts the records at the position; the number inserted, or -1 for no
// line. A character the font lacks is inserted as its decomposition when
// it has one (the ligatures, typographic quotes and dashes, and the like),
// else in a font that shows it, else it is left out; either is noted in
// result's standIns. A size is the size the text is shown at.
// result may be null. The mode is the caller's and is not used here.
int xqTLInsertFormatted(XQTextLine* line, int position, const xqFormattedChar* chars, int mode,
                        xqPasteResult* result);
// Applies a record to the character just inserted at index of line.
void xqTLApplyCharFormat(XQTextLine* line, int index, const xqFormattedChar* record);
// Appends the record's paragraph attributes. 0.
int xqParaAttribsLog(std::vector<xqParaAttribs>* buffer, const xqFormattedChar* record);
// Sets the logged attributes on the pasted paragraphs in order; the
// records are used up. 31 for a job without its line or characters, 19
// ("array index for applyHTMLParaAttribsEnum exceeds array size") when
// there are more paragraphs than records.
int xqParaAttribsApply(xqPasteResult* job);
// One paragraph: the next record of the cursor onto its dictionary.
int xqParaAttribsApplyOne(XQTextLine* paragraph, const std::vector<xqParaAttribs>& records, size_t* cursor);

}  // namespace kyv::Qestra
