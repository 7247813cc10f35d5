#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Qestra/global/WideChar.h"

// Text objects read as runs: consecutive objects that continue one another
// in font, size, colour, direction and baseline give one run of glyphs, so
// that a word split over several objects comes out whole. Also the writing
// of one character to an export's output, and two small helpers of the
// export and of link insertion.
namespace kyv::Filters {
class FilterWriter;
}
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQPage;
struct XQString;
struct XQTextSelection;
struct XQTextVisual;
struct XQVisual;

struct XQCombineOptions {
  bool noCombine = false;     // every object is a run of its own
  bool noSpaceSplit = false;  // a lone no-break space does not end a run
  bool unicodeMode = false;   // runs of Unicode objects are not combined
};

// The first object after the run starting at t (the one that did not
// combine), or null at the end of its chain. With glyphs, the run's glyphs
// as one heap string without the engine's space codes (free with
// xqStringFree). With font, only objects in that font join the run.
XQVisual* xqTextCombineRun(XQPage* page, XQTextVisual* t, XQString** glyphs, PDF::YzvFont* font,
                           const XQCombineOptions& options = {});
// The number of objects the run starting at t spans.
int xqTextRunLength(XQPage* page, XQTextVisual* t, PDF::YzvFont* font, const XQCombineOptions& options = {});
// A new heap string: glyphs (or object's own when null) then next's glyphs.
XQString* xqGlyphsConcat(XQPage* page, XQTextVisual* object, XQTextVisual* next, const XQString* glyphs);

// The output of a text export.
struct XQExportOutput {
  std::u16string buffer;
  std::map<uint16_t, std::u16string> charMap;  // code to its replacement text
  std::u16string privateSlot;                  // the replacement of the engine's code 0xE502
  int caseMap = 0;                             // 1 upper, 2 lower, 0 as it stands
  bool rawChars = false;                       // ligatures stay single characters
  bool includeSoftHyphens = true;
};
// Writes one character object: tabs as tabs, ligatures as their letters
// (unless raw), a line break as "&#13;", a paragraph end as nothing,
// control codes as spaces. 0, or 12 for no output.
int xqExportAddCharacter(XQExportOutput* out, const XQTextVisual* c);

// Writes value formatted by format and flushes. The format must hold one
// integer conversion (flags, width and precision allowed; "%%" too), or
// nothing is written and 24 is returned.
int xqWriteFormattedInt(Filters::FilterWriter& writer, const char* format, int value);
// Whether the format holds exactly one integer conversion (and nothing a
// printf could read more arguments for).
bool xqIsOneIntFormat(const char* format);

// A link annotation over the selection's box with the URL (see
// xqPageAddLink). 0 or the code reported.
int xqTLRangeSetLink(XQPage* page, XQTextSelection* selection, const char* url, bool bordered);

}  // namespace kyv::Qestra
