/*
 * Loads a text template and writes document text and its styling as markup through it.
 * xqTransTemplateLoad reads the preferences, the character map and the section markup, then
 * registers the macros. xqTransExpand replaces the macros in a section's Start or End text, each
 * macro taking its value from the state in t.now, so that state has to be set first.
 * xqTransStyleChar is fed one character after another and keeps the open style sections on a stack
 * so that they nest; xqTransStyleCloseAll ends those still open. Functions that return a status
 * give 0 for success, and a failure ends the expansion in progress.
 */
#include "Qestra/xqd/xqtranstemplate.h"

#include <algorithm>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Qestra/global/Buffer.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The largest buffer ExpandPlain tries holds 8388607 units of 16 bits, plus one; a result that
// does not fit fails with 1.
constexpr size_t kMaxExpansionUnits = 0x7FFFFF;
// 4194304 bytes. ReadTemplateFile compares the size before it opens the file or allocates for it.
constexpr long kMaxTemplateBytes = 4L << 20;

// The include supplies the initialiser at compile time, so the built-in template needs no file at
// run time. An empty path selects it.
const char kDefaultTemplate[] =
#include "Qestra/xqd/xqtransdefault.inc"
    ;

// The converter returns a malloc'd string, or null when it has none to give; the text is copied so
// that callers never own the raw pointer. Null becomes an empty string. The input is read as a C
// string, so it ends at the first zero byte.
std::u16string Wide(const std::string& utf8) {
  ichar* w = utf8toistrAlloc(utf8.c_str());
  std::u16string out = w ? std::u16string(w) : std::u16string();
  std::free(w);
  return out;
}


// The format must take exactly one double, as "%.2f" does; text past 63 characters is cut by
// snprintf.
std::u16string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return Wide(buf);
}

std::u16string Int(long v) { return Wide(std::to_string(v)); }

// ---- The macros ----

struct Macro;
using MacroFn = int (*)(xqTransTemplate& t, const Macro& m, int argc, ichar** argv, std::u16string* out);

// One row of the macro table. The function puts its text in *out and returns 0, or reports an
// error and returns its code; it knows nothing of the output buffer, which MacroWrite looks after.
// Several rows can share one function, which then tells them apart by name.
struct Macro {
  const char* name;
  MacroFn fn;
  const char* message;  // reported with code 1 when the text does not fit
  bool args;            // takes arguments
  bool mapped;          // at top level the text goes through the character map
};

// Ties a table row to one template, since the expander hands its callbacks a single data pointer.
// Each registration has its own, allocated in AddMacros.
struct MacroData {
  xqTransTemplate* t;
  const Macro* macro;
};

// With no character set, the paragraph's first one is taken and stored in t.now, so later macros
// see the same character. Code that moves to another paragraph must therefore set or clear
// t.now.character. Returns null when there is neither a character nor a paragraph with text.
const XQTextVisual* CurrentChar(xqTransTemplate& t) {
  if (!t.now.character && t.now.paragraph && !t.now.paragraph->empty()) {
    const auto& [l, i] = t.now.paragraph->front();
    t.now.character = l->chars[i];
  }
  return t.now.character;
}

// A style set in t.now wins; otherwise the current character's own index picks one from
// t.now.styles. The index is clamped into the array: with 3 styles, 7 reads entry 2 and -1 reads
// entry 0. Unlike CurrentChar, the result is not stored.
const XQCharStyle* CurrentStyle(xqTransTemplate& t) {
  if (t.now.style) return t.now.style;
  const XQTextVisual* c = CurrentChar(t);
  if (!c || !t.now.styles || t.now.styleCount <= 0) return nullptr;
  const int n = std::clamp(xqTLCharStyleIndex(c), 0, t.now.styleCount - 1);
  return t.now.styles[n];
}

// A crop box without height or width falls back to the media box, so the page macros have a real
// page to measure. Top must lie above bottom, as y grows upwards.
XQRect PageBox(XQTextLine* line) {
  XQRect box = xqPageGetCropBox(line->page);
  if (box.top <= box.bottom || box.right <= box.left) box = xqPageGetMediaBox(line->page);
  return box;
}

// Serves all the size and position macros: the name picks the value, then the arguments scale it
// and choose a unit. The line is required even for macros that read only t.now.box, because the
// page is reached through it.
int Position(xqTransTemplate& t, const Macro& m, int argc, ichar** argv, std::u16string* out) {
  if (!t.now.line) {
    YZV_REPORT(25, "Current line required for %s", "posGenArg");
    return 25;
  }
  // The box is stored in the order top, left, bottom, right; GalleyDefs fills it the same way.
  const float top = t.now.box[0], left = t.now.box[1], bottom = t.now.box[2], right = t.now.box[3];
  const XQRect page = PageBox(t.now.line);
  const std::string name = m.name;
  double v = 0;
  // POSY measures down from the top of the page, while POSYR and TOP keep the page's upward y.
  // With the page top at 792 and the box top at 700, POSY is 92.00 and TOP is 700.00.
  if (name == "HEIGHT") v = top - bottom;
  else if (name == "WIDTH") v = right - left;
  else if (name == "POSX" || name == "LEFT") v = left;
  else if (name == "POSYR" || name == "BOTTOM") v = bottom;
  else if (name == "TOP") v = top;
  else if (name == "RIGHT") v = right;
  else if (name == "POSY") v = page.top - top;
  else if (name == "PAGEPOSX") v = page.left;
  else if (name == "PAGEPOSY") v = page.bottom;
  else if (name == "PAGEWIDTH") v = page.right - page.left;
  else if (name == "PAGEHEIGHT") v = page.top - page.bottom;
  bool cm = false, mm = false, in = false, tw = false;
  // Units are only noted here and applied after the loop, whereas numbers multiply at once, so the
  // order of arguments does not matter. The arguments 2, cm and 3 give six times the value, in
  // centimetres.
  for (int i = 0; i < argc; ++i) {
    char arg[64];
    istrtoc(arg, sizeof arg, argv[i]);
    if (!std::strcmp(arg, "cm")) cm = true;
    else if (!std::strcmp(arg, "mm")) mm = true;
    else if (!std::strcmp(arg, "in")) in = true;
    else if (!std::strcmp(arg, "tw")) tw = true;
    else {
      arg[50] = 0;
      const double factor = std::atof(arg);
      // atof gives 0 for text that is not a number, so an unknown unit name ends here with 12
      // along with a real factor of 0. Infinite and NaN factors are refused too.
      if (factor == 0 || !std::isfinite(factor)) {
        YZV_REPORT(12, "Invalid argument: %s", arg);
        return 12;
      }
      v *= factor;
    }
  }
  // Values start in points, 72 to the inch: 72 gives 2.54 with cm, 25.40 with mm and 1.00 with in.
  // With tw it gives 1440, twenty to the point, rounded to a whole number and held within 31600
  // either way. When several units are given, the first in this chain wins.
  if (cm) {
    v = v / 72 * 2.54;
  } else if (mm) {
    v = v / 72 * 25.4;
  } else if (in) {
    v = v / 72;
  } else if (tw) {
    *out = Int(std::lround(std::clamp(v * 20, -31600.0, 31600.0)));
    return 0;
  }
  *out = Printf("%.2f", v);
  return 0;
}

int Page(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(t.now.page + 1);
  return 0;
}

// Reuses the id kept in the page's dictionary, or makes one and stores it there, so that later
// expansions for the page agree. This means that expanding a template can change the document.
int PageUid(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  XQPage* page = t.now.line ? t.now.line->page : nullptr;
  SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
  SDF::Obj* id = dict ? xqDictFind(dict, "ZWOID") : nullptr;
  // At most 19 characters are used, the same length that the 20-byte buffer below allows with its
  // terminator.
  if (id && xqObjIsKind(id, 3)) {
    *out = Wide(xqObjGetText(id).substr(0, 19));
    return 0;
  }
  char fresh[20] = {};
  yzvRandomId(fresh, sizeof fresh);
  // Without a page dictionary there is nowhere to keep the id, so each expansion asks for a new
  // one.
  if (dict) xqDictPutString(dict, "ZWOID", fresh);
  *out = Wide(fresh);
  return 0;
}

int Fid(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(t.now.fid);
  return 0;
}

int ListLevel(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(t.now.listLevel);
  return 0;
}

// One function for the galley's own number and its two neighbours, told apart by the macro name;
// the error text differs in the same way.
int GalleyNumber(xqTransTemplate& t, const Macro& m, int, ichar**, std::u16string* out) {
  const std::string name = m.name;
  XQGalley* g = t.now.galley;
  if (!g) {
    if (name == "GALLEY_ID") YZV_REPORT(25, "A galley is required for %s", "galleyIdGen");
    else if (name == "GALLEY_NEXT") YZV_REPORT(25, "A galley is required %s", "galleyNextGen");
    else YZV_REPORT(25, "A galley is required %s", "galleyPrevGen");
    return 25;
  }
  *out = Int(name == "GALLEY_ID" ? g->id : name == "GALLEY_NEXT" ? g->nextId : g->prevId);
  return 0;
}

// A galley without an object number is written as a lone bar. Otherwise the page and the number
// are joined: page 0 and object 57 give "0-57". The page is the stored index, one less than the
// PAGE macro writes.
std::u16string GalleyOid(xqTransTemplate& t, XQGalley* g) {
  if (!g->group.header.oid) return u"|";
  return Int(t.now.page) + u"-" + Int(long(g->group.header.oid));
}

int GalleyOid(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  if (!t.now.galley) {
    YZV_REPORT(25, "A galley is required for %s", "galleyOIDGen");
    return 25;
  }
  *out = GalleyOid(t, t.now.galley);
  return 0;
}

// The galleys the paragraph's characters pass through, in text order.
std::vector<XQGalley*> ParagraphGalleys(xqTransTemplate& t) {
  std::vector<XQGalley*> out;
  if (!t.now.paragraph) return out;
  XQTextLine* last = nullptr;
  // Neighbouring characters mostly share a line, so the galley is looked up only when the line
  // changes. The search through the result then keeps out a galley that was met earlier, leaving
  // the order of first appearance.
  for (const auto& [l, i] : *t.now.paragraph) {
    if (l == last) continue;
    last = l;
    XQGalley* g = xqTLGalleyOfLine(l);
    if (g && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

// Writes the paragraph's galleys separated by commas, as numbers or, for GALLEY_OIDS, in
// GalleyOid's form.
int GalleyList(xqTransTemplate& t, const Macro& m, int, ichar**, std::u16string* out) {
  if (!t.now.paragraph) {
    // Without a paragraph, a current galley is enough to succeed with empty text; with neither,
    // the macro fails with 25.
    if (t.now.galley) return 0;
    YZV_REPORT(25, "A text selection is required tooutput the Galley ID");
    return 25;
  }
  const bool oids = !std::strcmp(m.name, "GALLEY_OIDS");
  for (XQGalley* g : ParagraphGalleys(t)) {
    if (!out->empty()) *out += u",";
    *out += oids ? GalleyOid(t, g) : Int(g->id);
  }
  return 0;
}

int GalleyOrder(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  if (!t.now.line) {
    YZV_REPORT(25, "A current para is required to output Galley Order");
    return 25;
  }
  XQGalley* g = xqTLGalleyOfLine(t.now.line);
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  SDF::Obj* mark = dict ? xqDictFind(dict, "MarkForExport") : nullptr;
  *out = Int(mark && xqObjIsKind(mark, 5) ? long(xqObjGetDouble(mark)) : 0);
  // The lookups may have recorded an error although a galley without the mark is an ordinary case
  // that reads 0. The record is cleared so that it is not taken for a failure of the expansion.
  yzvErrorClear();
  return 0;
}

int Align(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  // Case matters: 'F' is plain justification and 'f' is the kind with its last line to the right.
  // Any letter not listed reads as left.
  switch (t.now.align) {
    case 'C': *out = u"center"; break;
    case 'R': *out = u"right"; break;
    case 'F': *out = u"justify"; break;
    case 'A': *out = u"justifyAll"; break;
    case 'f': *out = u"justifyRight"; break;
    default: *out = u"left";
  }
  return 0;
}

// The font's name without its subset tag, as files written before the
// template named it: the file's own, never the font list's label, which
// the reader of the export finds nowhere in the file.
std::string FontName(XQDoc* doc, PDF::YzvFont* font) {
  const std::string name = xqFontShownName(font, doc);
  const char* bare = yzvStripSubsetPrefix(name.c_str());
  return bare ? bare : name;
}

// The character's font style (bit 0 bold, bit 1 italic; 0 without a font)
// and, when asked, its font's name as the file gives it (empty for a font
// the file names not), read once. Read by the file's names, an export is
// the same whether or not an edit made the document's font list.
int FontStyleOf(XQDoc* doc, const XQTextVisual* c, std::string* family = nullptr) {
  if (family) family->clear();
  if (!c || !c->font) return 0;
  char name[256] = {};
  // The size passed is one short of the array, which starts zeroed, so the name stays terminated.
  xqFontGetFileName(doc, c->font, name, sizeof name - 1);
  if (family) {
    const char* bare = yzvStripSubsetPrefix(name);
    *family = bare ? bare : name;
  }
  return xqFontStyleOfFont(name, c->font);
}

// Answers every font macro. Without a character FONTNAME writes nothing and succeeds, while FONTID
// fails with 42; with a character whose font is missing, both fail.
int Font(xqTransTemplate& t, const Macro& m, int, ichar**, std::u16string* out) {
  const std::string name = m.name;
  const XQTextVisual* c = CurrentChar(t);
  if (name == "FONTNAME" || name == "FONTID") {
    if (!c) {
      if (name == "FONTNAME") return 0;
      YZV_REPORT(42, "Text has no font");
      return 42;
    }
    if (!c->font) {
      YZV_REPORT(42, "Text has no font");
      return 42;
    }
    if (name == "FONTNAME") {
      *out = Wide(FontName(t.now.doc, c->font));
      return 0;
    }
    int count = 0;
    XQFontListEntry* list = xqFontListGet(t.now.doc, &count);
    // FONTID is the font's place in the document's font list, matched by pointer. A font that is
    // not in the list is an error, as no index could name it.
    for (int i = 0; list && i < count; ++i) {
      if (list[i].font == c->font) {
        *out = Int(i);
        return 0;
      }
    }
    YZV_REPORT(42, "Text has no font");
    return 42;
  }
  if (name == "FONTSIZE") {
    // The size shown, as the size commands read and set it: the font size
    // alone is 1 for text written with "1 Tf" and a scaled matrix.
    *out = Printf("%.1f", c ? double(xqTLCharShownSize(c)) : 0.0);
    return 0;
  }
  // The macros that follow describe a character's look, so without a character they write nothing
  // and still succeed.
  if (!c) return 0;
  if (name == "STYLENAME") {
    const XQCharStyle* s = CurrentStyle(t);
    if (s) *out = std::u16string(s->sample);
    return 0;
  }
  const int style = FontStyleOf(t.now.doc, c);
  // Text drawn more than once, or filled and stroked, to look bold reads
  // bold as its face would.
  const XQCharStyle* drawn = CurrentStyle(t);
  // The style holds two bits, 1 for bold and 2 for italic, so 3 is both: italic is tested as 2 or
  // 3, bold as 1 or 3.
  if (name == "FONTSTYLE") *out = style == 2 || style == 3 ? u"italic" : u"normal";
  else *out = style == 1 || style == 3 || (drawn && (drawn->bold || xqCharStyleStrokedBold(*drawn))) ? u"bold" : u"normal";
  return 0;
}

// A document name written into markup: the character map escapes it; a
// template without a map of its own has its markup characters escaped
// here, so that no name can end an attribute or a tag early.
std::u16string MarkupName(const xqTransTemplate& t, const std::string& name) {
  std::u16string wide = Wide(name);
  // FNAME and DOCNAME are marked in the table as mapped, so with a map the expander escapes their
  // text later. Escaping here as well would turn "&" into "&amp;amp;".
  if (yzvPrefsEntryCount(t.prefs, "CHAR MAP") != 0) return wide;
  std::u16string out;
  for (ichar c : wide) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Keeps what follows the last slash, so "in/report.pdf" gives "report.pdf", and at most 511 bytes
// of it.
int FileName(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  std::string name = t.now.docName;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  *out = MarkupName(t, name.substr(0, 511));
  return 0;
}

// A missing style or colour gives 0, which is black. The page is passed along for the conversion
// when a line is current. Errors are cleared, so a colour that cannot be converted does not stop
// the export, and the mask keeps the result to six hex digits.
uint32_t Rgb(xqTransTemplate& t, const XQCharStyle* s) {
  uint32_t rgb = 0;
  if (s && s->colour) xqColourToRGB24(t.now.line ? t.now.line->page : nullptr, &rgb, s->colour);
  yzvErrorClear();
  return rgb & 0xFFFFFF;
}

int Colour(xqTransTemplate& t, const Macro&, int argc, ichar** argv, std::u16string* out) {
  bool full = false;
  for (int i = 0; i < argc; ++i) {
    char arg[32];
    istrtoc(arg, sizeof arg, argv[i]);
    if (!std::strcmp(arg, "fullhex")) full = true;
  }
  const uint32_t rgb = Rgb(t, CurrentStyle(t));
  // Black is shortened to "0" unless the argument fullhex asks for "000000". Other colours are
  // written with six digits either way: 255 gives "0000ff".
  if (rgb == 0 && !full) {
    *out = u"0";
    return 0;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06x", unsigned(rgb));
  *out = Wide(buf);
  return 0;
}

int ColourId(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  const XQCharStyle* s = CurrentStyle(t);
  int index = 0;
  // A negative index, meaning no swatch, is written as 0, so the macro always gives a usable
  // number.
  if (s && s->colour && t.now.doc) index = std::max(0, xqSwatchIndexOf(t.now.doc, s->colour, true));
  yzvErrorClear();
  *out = Int(index);
  return 0;
}

// Adds the document's swatch count to the caller's offset. The sum is made in 64 bits and clamped
// to 32, so a large offset cannot wrap round to the other sign.
int ColourOffset(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(int32_t(std::clamp<int64_t>(int64_t(t.now.colourOffset) + (t.now.doc ? xqSwatchCount(t.now.doc) : 0),
                                         INT32_MIN, INT32_MAX)));
  yzvErrorClear();
  return 0;
}

int RawChar(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  const XQTextVisual* c = CurrentChar(t);
  if (!c) return 0;
  // The whole attribute is the macro's text, so a template can place it inside a tag, where it
  // vanishes for ordinary characters.
  if (xqTLCharHasSurrogate(c) || (c->font && xqFontIsSymbolic(c->font))) *out = u"israwchars=\"1\"";
  return 0;
}

int Rise(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  const XQCharStyle* s = CurrentStyle(t);
  *out = Printf("%.1f", s ? double(s->rise) : 0.0);
  return 0;
}

// The scale is a percentage, so without a style it reads 100, not 0.
int Scale(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  const XQCharStyle* s = CurrentStyle(t);
  *out = Int(s ? s->hScale : 100);
  return 0;
}

int PageCount(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(t.now.pageCount);
  return 0;
}

// Only the presence of the Start entry counts here. The string belongs to the caller and has to be
// freed whatever the answer.
bool HasStart(xqTransTemplate& t, const char* section) {
  ichar* v = yzvPrefsGetWide(t.prefs, section, "Start");
  const bool has = v != nullptr;
  std::free(v);
  return has;
}

// A section's text may itself contain section macros, even its own. The count is shared by
// CHARSTYLE_DEFS, GALLEY_DEFS and SEGMENTS, and the fifth level is refused.
constexpr int32_t kMaxSectionDepth = 4;

// Counts a section macro in while it expands its section.
struct SectionGuard {
  xqTransTemplate& t;
  bool ok;
  SectionGuard(xqTransTemplate& tt, const char* name) : t(tt), ok(tt.sectionDepth < kMaxSectionDepth) {
    if (ok) {
      ++t.sectionDepth;
    } else {
      YZV_REPORT(28, "Macros nested too deeply in '%s'", name);
    }
  }
  ~SectionGuard() {
    if (ok) --t.sectionDepth;
  }
};

// Expands the CHARSTYLE_DEFS section once per style of the paragraph, making each style current in
// turn. The state it borrows from t.now is put back afterwards, on failure too, because the loop
// ends by status and not by a return.
int CharStyleDefs(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  if (!HasStart(t, "CHARSTYLE_DEFS MARKUP")) {
    YZV_REPORT(15, "No definition for [CHARSTYLE_DEFS]");
    return 15;
  }
  if (!t.now.paragraph || !t.now.styles) return 0;
  SectionGuard guard(t, "CHARSTYLE_DEFS");
  if (!guard.ok) return 28;
  const XQTextVisual* keep_char = t.now.character;
  const XQCharStyle* keep_style = t.now.style;
  const int32_t keep_number = t.now.styleNumber;
  const int32_t keep_run = t.now.styleRun;
  // Definitions belong to no run, so STYLERUN writes nothing while they are expanded.
  t.now.styleRun = 0;
  int status = 0;
  for (int n = 0; n < t.now.styleCount && !status; ++n) {
    // The style's representative: its first printing character, else its
    // first. A blank matches a style whatever its face or colour: taken
    // for it, a bold blank before plain words named the style bold.
    t.now.character = nullptr;
    // A style that no character carries leaves the character null, and CurrentChar then falls back
    // on the paragraph's first one.
    for (const auto& [l, i] : *t.now.paragraph) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLCharStyleIndex(c) != n) continue;
      if (!t.now.character) t.now.character = c;
      if (!xqTLIsSpaceChar(c)) {
        t.now.character = c;
        break;
      }
    }
    t.now.styleNumber = n;
    t.now.style = t.now.styles[n];
    std::u16string one;
    status = xqTransExpandSection(&t, kTransCharStyleDefs, true, &one);
    *out += one;
  }
  t.now.character = keep_char;
  t.now.style = keep_style;
  t.now.styleNumber = keep_number;
  t.now.styleRun = keep_run;
  return status;
}

// Expands the GALLEY_DEFS section once for each galley the paragraph passes through.
int GalleyDefs(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  if (!HasStart(t, "GALLEY_DEFS MARKUP")) {
    YZV_REPORT(15, "No definition for [GALLEY_DEFS]");
    return 15;
  }
  SectionGuard guard(t, "GALLEY_DEFS");
  if (!guard.ok) return 28;
  XQGalley* keep = t.now.galley;
  XQTextLine* keep_line = t.now.line;
  float keep_box[4];
  std::copy(t.now.box, t.now.box + 4, keep_box);
  int status = 0;
  for (XQGalley* g : ParagraphGalleys(t)) {
    t.now.galley = g;
    // Position needs a line to find the page and reads its measures from t.now.box, so both are
    // pointed at the galley; WIDTH then gives the galley's width and not the line's. Both are
    // restored after the loop.
    t.now.line = g->firstLine;
    const XQRect& b = g->group.header.bbox;
    t.now.box[0] = b.top;
    t.now.box[1] = b.left;
    t.now.box[2] = b.bottom;
    t.now.box[3] = b.right;
    std::u16string one;
    status = xqTransExpandSection(&t, kTransGalleyDefs, true, &one);
    if (status) break;
    *out += one;
  }
  t.now.galley = keep;
  t.now.line = keep_line;
  std::copy(keep_box, keep_box + 4, t.now.box);
  return status;
}

// Joins the paragraph's characters into plain text for segmenting. Control characters become a tab
// or a space so that words on either side stay apart. One character can yield several units, or
// none when its text is null.
std::u16string ParagraphText(xqTransTemplate& t) {
  std::u16string text;
  if (!t.now.paragraph) return text;
  for (const auto& [l, i] : *t.now.paragraph) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) {
      text += xqTLCharCode(c) == kXQCharTab ? u'\t' : u' ';
      continue;
    }
    ichar* u = xqTextUnicodeWide(&c->header);
    if (u) text += u;
    std::free(u);
  }
  return text;
}

// Writes each segment between the section's Start and End. The current segment is set before
// either is expanded, since HASH and HAS_ALPHA read it there.
int Segments(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  if (!HasStart(t, "SEGMENTS MARKUP")) {
    YZV_REPORT(15, "No definition for [SEGMENTS]");
    return 15;
  }
  SectionGuard guard(t, "SEGMENTS");
  if (!guard.ok) return 28;
  const std::u16string keep = t.now.segment;
  int status = 0;
  for (const xqTransSegment& s : createSegmentArray(ParagraphText(t))) {
    t.now.segment = s.text;
    std::u16string a, b;
    status = xqTransExpandSection(&t, kTransSegments, true, &a);
    // The segment's text is mapped on its own below because the SEGMENTS macro is not marked as
    // mapped: mapping the whole result would escape the section's own markup as well.
    if (!status) status = xqTransExpandSection(&t, kTransSegments, false, &b);
    if (status) break;
    *out += a + xqTransMapText(&t, s.text) + b;
  }
  t.now.segment = keep;
  return status;
}

int HasAlpha(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  bool alpha = false;
  for (ichar c : t.now.segment) alpha = alpha || yzvIsAlpha(c);
  *out = alpha ? u"1" : u"0";
  return 0;
}

// The same text gives the same number, so it can serve to recognise a segment.
int Hash(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(xqTransSegmentHash(t.now.segment));
  return 0;
}

int StyleNum(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Int(t.now.styleNumber);
  return 0;
}

// Nothing for the first run of a style in its paragraph, "-2" for the
// second and so on: after the style number, the id of each run stays its
// own while still opening with the paragraph and the style it names.
int StyleRun(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  out->clear();
  // A run of 0 means outside any run and 1 is the first; both write nothing.
  if (t.now.styleRun <= 1) return 0;
  out->push_back(u'-');
  out->append(Int(t.now.styleRun));
  return 0;
}

// UNDERLINE and STRIKETHROUGH write 1 or 0, while DECORATION writes the word "underline" or
// "none".
int Decoration(xqTransTemplate& t, const Macro& m, int, ichar**, std::u16string* out) {
  const XQCharStyle* s = CurrentStyle(t);
  const std::string name = m.name;
  if (name == "UNDERLINE") *out = Int(s && s->underline ? 1 : 0);
  else if (name == "STRIKETHROUGH") *out = Int(s && s->strike ? 1 : 0);
  else *out = s && s->underline ? u"underline" : u"none";
  return 0;
}

int Href(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  const XQCharStyle* s = CurrentStyle(t);
  if (s) *out = Wide(std::string(s->link).substr(0, 511));
  return 0;
}

int DocName(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = MarkupName(t, t.now.docName);
  return 0;
}

int SourceLang(xqTransTemplate& t, const Macro&, int, ichar**, std::u16string* out) {
  *out = Wide(t.now.sourceLang.empty() ? std::string("en-us") : t.now.sourceLang);
  return 0;
}

// Document text that reaches markup as a value (a font or file name, a
// link, a style's sample) goes through the character map, so that it
// cannot end an attribute or a tag early.
const Macro kMacros[] = {
    {"HEIGHT", Position, "", true, false},
    {"WIDTH", Position, "", true, false},
    {"POSX", Position, "", true, false},
    {"POSY", Position, "", true, false},
    {"POSYR", Position, "", true, false},
    {"TOP", Position, "", true, false},
    {"BOTTOM", Position, "", true, false},
    {"LEFT", Position, "", true, false},
    {"RIGHT", Position, "", true, false},
    {"PAGEPOSX", Position, "", true, false},
    {"PAGEPOSY", Position, "", true, false},
    {"PAGEWIDTH", Position, "", true, false},
    {"PAGEHEIGHT", Position, "", true, false},
    {"PAGE", Page, "PAGE macro", false, false},
    {"PAGEUID", PageUid, "PAGEUID macro", false, false},
    {"FID", Fid, "Fid macro", false, false},
    {"LISTLEVEL", ListLevel, "LISTLEVEL macro", false, false},
    {"GALLEY_ID", GalleyNumber, "galleyIdGen macro", false, false},
    {"GALLEY_IDS", GalleyList, "galleyId macro", false, false},
    {"GALLEY_NEXT", GalleyNumber, "galleyNextGen macro", false, false},
    {"GALLEY_PREV", GalleyNumber, "galleyPrevGen macro", false, false},
    {"GALLEY_ORDER", GalleyOrder, "GALLEY_ORDER macro", false, false},
    {"GALLEY_OID", GalleyOid, "galleyOIDGen macro", false, false},
    {"GALLEY_OIDS", GalleyList, "galleyId macro", false, false},
    {"Align", Align, "Align macro", false, false},
    {"FONTNAME", Font, "FontName macro", false, true},
    {"FONTSIZE", Font, "FontSize macro", false, false},
    {"FONTID", Font, "FontName macro", false, false},
    {"FNAME", FileName, "Filename macro", false, true},
    {"COLOUR", Colour, "", true, false},
    {"COLOR", Colour, "", true, false},
    {"COLOUR_ID", ColourId, "", false, false},
    {"CA_OFFSET", ColourOffset, "", false, false},
    {"IS_RAW_CHAR", RawChar, "", false, false},
    {"TEXTRISE", Rise, "TEXTRISE macro", false, false},
    {"TEXTSCALE", Scale, "TEXTSCALE macro", false, false},
    {"PAGECOUNT", PageCount, "PAGECOUNT macro", false, false},
    {"CHARSTYLE_DEFS", CharStyleDefs, "CHARSTYLE_DEFS macro", false, false},
    {"GALLEY_DEFS", GalleyDefs, "GALLEY_DEFS macro", false, false},
    {"SEGMENTS", Segments, "SEGMENTS macro", false, false},
    {"HAS_ALPHA", HasAlpha, "HAS_ALPHA macro", false, false},
    {"HASH", Hash, "HASH macro", false, false},
    {"STYLENUM", StyleNum, "STYLENUM macro", false, false},
    {"STYLERUN", StyleRun, "STYLERUN macro", false, false},
    {"FONTSTYLE", Font, "FontStyle macro", false, false},
    {"WEIGHT", Font, "FontWeight macro", false, false},
    {"STYLENAME", Font, "charStyleName macro", false, true},
    {"UNDERLINE", Decoration, "UNDERLINE macro", false, false},
    {"STRIKETHROUGH", Decoration, "STRIKETHROUGH macro", false, false},
    {"DECORATION", Decoration, "DECORATION macro", false, false},
    {"HREF", Href, "LINK macro", false, true},
    {"DOCNAME", DocName, "DOCNAME macro", false, true},
    {"SOURCELANG", SourceLang, "SOURCELANG macro", false, false},
};

// Macros and sections draw on one count, which bounds the total work even where nesting stays
// shallow. With a limit of 3, the fourth call fails with 28.
int CountExpansion(xqTransTemplate& t) {
  if (++t.expansions <= t.maxExpansions) return 0;
  YZV_REPORT(28, "Template expands more than %lld macros", static_cast<long long>(t.maxExpansions));
  return 28;
}

int MacroMatch(const ichar* name, void* data) {
  return istrcmpc(name, static_cast<MacroData*>(data)->macro->name) == 0 ? 1 : 0;
}

// Runs the macro into a string of its own and copies it only if it fits, so a failed macro leaves
// the cursor where it was.
int MacroWrite(ichar** cursor, ichar* end, int argc, ichar** argv, void* data) {
  auto* d = static_cast<MacroData*>(data);
  if (int status = CountExpansion(*d->t)) return status;
  std::u16string text;
  const int status = d->macro->fn(*d->t, *d->macro, argc, argv, &text);
  if (status) return status;
  // The text must be shorter than the room left, so one unit stays free: with 10 units left, 9 fit
  // and 10 do not. Status 1 is what makes ExpandPlain try again with a larger buffer.
  if (text.size() >= size_t(end - *cursor)) {
    YZV_REPORT(1, "%s", d->macro->message);
    return 1;
  }
  std::memcpy(*cursor, text.data(), text.size() * sizeof(ichar));
  *cursor += text.size();
  return 0;
}

int MacroWriteNoArgs(ichar** cursor, ichar* end, void* data) { return MacroWrite(cursor, end, 0, nullptr, data); }

// Registers every table row with the expander. The registrations keep the template's address, so
// the template must stay at that address for as long as it has macros.
int AddMacros(xqTransTemplate* t) {
  for (const Macro& m : kMacros) {
    auto* d = static_cast<MacroData*>(std::malloc(sizeof(MacroData)));
    if (!d) continue;  // a registration that cannot be made is passed over
    d->t = t;
    d->macro = &m;
    // The form with arguments is offered only for rows that take them.
    YzvSrepTarget* target = srepCreateTarget(MacroMatch, MacroWriteNoArgs, m.args ? MacroWrite : nullptr, d);
    if (!target) {
      std::free(d);
      continue;
    }
    target->map_output = m.mapped ? 1 : 0;
    if (int status = srepAddTarget(t->macros, target)) {
      // A target that was not added is still owned here, so it and its data are released before
      // the status is returned.
      std::free(d);
      std::free(target);
      return status;
    }
  }
  return 0;
}

// Expands text into a buffer that doubles from 1024 units until the result fits. Each try starts
// from the beginning and runs the macros again, so a macro must bear being run more than once, and
// every try adds to the expansion count.
int ExpandPlain(xqTransTemplate* t, const std::u16string& markup, std::u16string* out) {
  out->clear();
  if (markup.empty()) return 0;
  for (size_t units = 1024;; units *= 2) {
    std::vector<ichar> buffer(std::min(units, kMaxExpansionUnits) + 1);
    // The size goes in as the buffer's capacity and comes back as the length written.
    size_t size = buffer.size();
    // Drops the "does not fit" error of the last try, which would otherwise outlive a later
    // success.
    yzvErrorClear();
    const int status = srepExpand(t->macros, buffer.data(), &size, markup.c_str(), t->map);
    if (status == 0) {
      out->assign(buffer.data(), size);
      return 0;
    }
    if (status != 1) return status;
    // The last doubling reaches 8388608, just over the limit, so the buffer is capped once and
    // then the search ends.
    if (units >= kMaxExpansionUnits) {
      YZV_REPORT(1, "%d bytes required", int(units * 2 * sizeof(ichar)));
      return 1;
    }
  }
}

// A comment may not contain "--" or end in "-". The search goes on from the place just changed, so
// overlapping pairs are found: "---" becomes "- --" and then "- - -". A final hyphen gets a space
// because "-->" is put straight after it.
std::u16string CommentSafe(std::u16string text) {
  for (size_t at = text.find(u"--"); at != std::u16string::npos; at = text.find(u"--", at)) {
    text.replace(at, 2, u"- -");
  }
  if (!text.empty() && text.back() == u'-') text += u' ';
  return text;
}

// A template file is read only when it is a regular file of a bounded
// size: a device or a pipe named here would never end.
int ReadTemplateFile(const std::string& path, std::string* text) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    YZV_REPORT(5, "Unable to open translation template '%s'", path.c_str());
    return 5;
  }
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxTemplateBytes) {
    YZV_REPORT(11, "Translation template '%s' is not a file of at most %ld bytes", path.c_str(), kMaxTemplateBytes);
    return 11;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    YZV_REPORT(5, "Unable to open translation template '%s'", path.c_str());
    return 5;
  }
  text->assign(size_t(info.st_size), '\0');
  in.read(text->data(), std::streamsize(text->size()));
  // If fewer bytes could be read than stat announced, the text is cut to what arrived, leaving no
  // run of zeros at its end.
  text->resize(size_t(in.gcount()));
  return 0;
}

}  // namespace

// The template owns these four objects. The section count must be the one yzvMarkupCreate was
// given.
xqTransTemplate::~xqTransTemplate() {
  srepFree(macros);
  yzvOutputMapFree(map);
  yzvMarkupFree(markup, kTransSectionCount);
  yzvPrefsFree(prefs);
}

// Reads the template at the path, or the built-in one for an empty path. *out is assigned only on
// success; on an early return the partly built template is destroyed by its unique_ptr.
int xqTransTemplateLoad(const std::string& path, std::unique_ptr<xqTransTemplate>* out) {
  auto t = std::make_unique<xqTransTemplate>();
  std::string text = kDefaultTemplate;
  if (!path.empty()) {
    if (int status = ReadTemplateFile(path, &text)) return status;
  }
  char owner[256] = {};
  int32_t version = 0;
  yzvErrorClear();
  // An enciphered template goes through the preferences reader, which
  // deciphers it with the step the application installed (there is no key
  // of the library's own) or refuses it with 14.
  static constexpr char kEnciphered[] = "<:QESTRA ENCRYPTED:>";
  // The comparison leaves out the marker's terminating zero, which a file would not have after it.
  const bool enciphered = !path.empty() && text.compare(0, sizeof kEnciphered - 1, kEnciphered) == 0;
  const int read = enciphered ? yzvPrefsReadFile(&t->prefs, path.c_str(), owner, &version)
                              : yzvPrefsReadText(&t->prefs, text.c_str(), owner, &version,
                                                 path.empty() ? "<str>" : path.c_str());
  if (read != 0 || !t->prefs) {
    // The recorded error is preferred as the more exact one; 11 stands in when the reader failed
    // without recording any, or gave no preferences.
    const int status = yzvErrorGet() ? yzvErrorGet() : 11;
    if (!yzvErrorGet()) YZV_REPORT(11, "Unable to read translation template '%s'", path.c_str());
    return status;
  }
  // Every character passes but the inferred space, until the template's
  // map (when it has entries) takes over.
  t->map = yzvOutputMapCreate();
  if (!t->map) return yzvErrorGet() ? yzvErrorGet() : 4;
  // The inferred space is given a plain space before the template's own map is loaded, so that map
  // can still replace it.
  if (!t->map->replacements[0xE501]) t->map->replacements[0xE501] = istrFromC(" ");
  if (int status = yzvOutputMapLoad(t->map, t->prefs)) return status;
  t->markup = yzvMarkupCreate(kTransSectionCount);
  if (!t->markup) return yzvErrorGet() ? yzvErrorGet() : 4;
  if (int status = yzvMarkupLoad(t->markup, t->prefs)) return status;
  // Text scale is a percentage, so its resting value is 100 where the other sections rest at 0.
  t->open[kTransTextScale] = 100.0;
  if (ichar* start = yzvPrefsGetWide(t->prefs, "FONTLUT", "Start")) {
    t->fontTable = true;
    t->fontTableStart = start;
    std::free(start);
    if (ichar* v = yzvPrefsGetWide(t->prefs, "FONTLUT", "Prefix")) {
      t->fontTablePrefix = v;
      std::free(v);
    }
    if (ichar* v = yzvPrefsGetWide(t->prefs, "FONTLUT", "End")) {
      t->fontTableEnd = v;
      std::free(v);
    }
  }
  // A template of a character map alone lays out nothing: run together
  // with no root, its export could not be read back. It is the built-in
  // template with the characters its map names written its way; the
  // others keep the built-in map (the markup's own "<" and "&" among them).
  bool lays_out = t->fontTable;
  // One section with a Start that is not empty, or a font table, is enough to count as a layout.
  for (int i = 0; i < kTransSectionCount && !lays_out; ++i) lays_out = t->markup[i].start && t->markup[i].start[0];
  if (!path.empty() && !lays_out) {
    std::unique_ptr<xqTransTemplate> base;
    // The inner call has an empty path, which the test above excludes, so this goes one level deep
    // at most.
    if (int status = xqTransTemplateLoad(std::string(), &base)) return status;
    for (size_t c = 0; c < kYzvOutputMapCodes; ++c) {
      // The strings are exchanged, not copied, so each one still belongs to a single map when the
      // two maps are freed.
      if (t->map->replacements[c]) std::swap(t->map->replacements[c], base->map->replacements[c]);
    }
    *out = std::move(base);
    return yzvErrorClear();
  }
  t->macros = srepInit();
  if (!t->macros) return yzvErrorGet() ? yzvErrorGet() : 4;
  // The macros hold t's raw address. Moving the unique_ptr afterwards is harmless, as the object
  // itself stays where it is.
  if (int status = AddMacros(t.get())) return status;
  *out = std::move(t);
  return yzvErrorClear();
}

// Null or empty markup gives empty text and 0. When a later piece fails, the pieces before it are
// already in *out.
int xqTransExpand(xqTransTemplate* t, const ichar* markup, std::u16string* out) {
  out->clear();
  if (!t || !markup || !*markup) return 0;
  // The markup's comments are expanded apart, their values made safe.
  const std::u16string text(markup);
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u"<!--", at);
    const size_t inner = open == std::u16string::npos ? std::u16string::npos : open + 4;
    const size_t close = inner == std::u16string::npos ? std::u16string::npos : text.find(u"-->", inner);
    // Without a complete comment ahead, the rest is expanded as plain text; an opening "<!--" with
    // no end is treated so too.
    if (close == std::u16string::npos) {
      std::u16string piece;
      if (int status = ExpandPlain(t, text.substr(at), &piece)) return status;
      *out += piece;
      break;
    }
    std::u16string before, comment;
    // The opening mark goes with the text before it, and the closing one is added back by hand. In
    // "a<!--x-->b" the pieces are "a<!--", "x" and "b". Only the middle one passes through
    // CommentSafe, which would break the marks themselves.
    if (int status = ExpandPlain(t, text.substr(at, inner - at), &before)) return status;
    if (int status = ExpandPlain(t, text.substr(inner, close - inner), &comment)) return status;
    *out += before + CommentSafe(comment) + u"-->";
    at = close + 3;
  }
  return 0;
}

// An unknown section or a template without markup gives empty text and counts as success. The
// expansion is counted before the text is looked at, so empty sections use up the allowance as
// well.
int xqTransExpandSection(xqTransTemplate* t, int section, bool start, std::u16string* out) {
  out->clear();
  if (!t || !t->markup || section < 0 || section >= kTransSectionCount) return 0;
  if (int status = CountExpansion(*t)) return status;
  const YzvMarkup& m = t->markup[section];
  return xqTransExpand(t, start ? m.start : m.end, out);
}

// Runs document text through the character map one unit at a time. Without a template, a map or a
// buffer the text comes back unchanged.
std::u16string xqTransMapText(xqTransTemplate* t, const std::u16string& text) {
  if (!t || !t->map || text.empty()) return text;
  std::u16string out;
  // The second element stays zero, so the one unit is always a terminated string.
  ichar one[2] = {0, 0};
  yzvBuffer* buf = yzvBufferCreate();
  if (!buf) return text;
  for (ichar c : text) {
    // The map is of 16-bit characters: the two halves of a character
    // outside the basic plane pass as they are, together.
    if (c >= 0xD800 && c <= 0xDFFF) {
      out += c;
      continue;
    }
    one[0] = c;
    yzvBufferReset(buf);
    if (yzvOutputMapRunToBuffer(t->map, buf, one) != 0) break;
    // A removed character leaves the buffer empty, its data still null.
    if (const uint32_t bytes = yzvBufferSize(buf)) {
      out.append(reinterpret_cast<const ichar*>(yzvBufferData(buf)), bytes / sizeof(ichar));
    }
  }
  yzvBufferFree(buf);
  yzvErrorClear();
  return out;
}

namespace {

// The stack runs from 0 to top, both included, and a negative top means it is empty.
bool OnStack(const xqTransTemplate& t, int section) {
  for (int i = 0; i <= t.top; ++i) {
    if (t.stack[i] == section) return true;
  }
  return false;
}

// Ends the section and everything opened after it, innermost first, so the tags stay nested. With
// Font, Bold and Italic open, closing Font writes the End of Italic, Bold and Font;
// xqTransStyleChar then finds Bold and Italic closed and opens them again if the character needs
// them.
int CloseTo(xqTransTemplate* t, int section, std::u16string* out) {
  if (!OnStack(*t, section)) {
    // A section not on the stack has no End to write, for instance when an earlier close has
    // already unwound it; only its mark is cleared.
    t->open[section] = 0;
    return 0;
  }
  while (t->top >= 0) {
    const int s = t->stack[t->top--];
    std::u16string end;
    if (int status = xqTransExpandSection(t, s, false, &end)) return status;
    *out += end;
    t->open[s] = 0;
    if (s == kTransFont) t->openFont.clear();
    if (s == kTransHref) t->openLink.clear();
    if (s == section) break;
  }
  return 0;
}

// The value is what xqTransStyleChar later compares the next character with, so for most sections
// it must not be 0, which reads as closed.
int Open(xqTransTemplate* t, int section, double value, std::u16string* out) {
  std::u16string start;
  if (int status = xqTransExpandSection(t, section, true, &start)) return status;
  *out += start;
  t->open[section] = value;
  // A full stack drops the push; the section's text is still written.
  if (t->top + 1 < int32_t(sizeof t->stack / sizeof t->stack[0])) t->stack[++t->top] = section;
  return 0;
}

}  // namespace

// Compares the character with the sections now open, closes those that no longer fit, then opens
// what is missing, and appends the markup to *out. Control characters change nothing. The
// character and style are made current first, since the section texts may use macros that read
// them.
int xqTransStyleChar(xqTransTemplate* t, const XQTextVisual* c, const XQCharStyle* style, int32_t number, bool space,
                     std::u16string* out) {
  if (!t || !c || xqTLIsControlChar(c)) return 0;
  t->now.character = c;
  t->now.style = style;
  t->now.styleNumber = number;
  // Reading a font's name and style is repeated only when the font changes; runs of text in one
  // font use the stored answer.
  if (c->font != t->lastFont) {
    t->lastFont = c->font;
    t->lastStyle = FontStyleOf(t->now.doc, c, &t->lastFamily);
  }
  const bool bold = t->lastStyle == 1 || t->lastStyle == 3, italic = t->lastStyle == 2 || t->lastStyle == 3;
  const double size = double(xqTLCharShownSize(c));
  const double rise = style ? style->rise : 0;
  const double scale = style ? style->hScale : 100;
  const bool underline = style && style->underline;
  const bool raw = style && style->surrogate;
  const std::string link = style ? std::string(style->link) : std::string();
  const double rgb = double(Rgb(*t, style));
  const std::string& family = t->lastFamily;
  // Closes, in order; a space checks only the last three.
  std::vector<int> closes;
  if (!space) {
    if (OnStack(*t, kTransFont) && t->openFont != family) closes.push_back(kTransFont);
    if (t->open[kTransBold] != 0 && !bold) closes.push_back(kTransBold);
    if (t->open[kTransItalic] != 0 && !italic) closes.push_back(kTransItalic);
    // Small differences are ignored so that rounding does not split a run: with 12.0 open, 12.05
    // stays in it and 12.2 closes it.
    if (t->open[kTransFontSize] != 0 && std::fabs(t->open[kTransFontSize] - size) > 0.1) closes.push_back(kTransFontSize);
    if (!t->openLink.empty() && t->openLink != link) closes.push_back(kTransHref);
    // Colours are stored plus one, so that 0 can mean closed: 255 is kept as 256. Both colour
    // sections compare with the value kept for kTransColour, and the inner one, ColourId, is
    // closed first.
    if (OnStack(*t, kTransColourId) && t->open[kTransColour] - 1 != rgb) closes.push_back(kTransColourId);
    if (OnStack(*t, kTransColour) && t->open[kTransColour] - 1 != rgb) closes.push_back(kTransColour);
    if (t->open[kTransTextRise] != 0 && std::fabs(t->open[kTransTextRise] - rise) > 0.1) closes.push_back(kTransTextRise);
    // The scale has a wider tolerance of 10 percentage points: with 100 open, 105 changes nothing
    // and 85 does.
    if (OnStack(*t, kTransTextScale) && std::fabs(t->open[kTransTextScale] - scale) > 10) closes.push_back(kTransTextScale);
    if (t->open[kTransRawChar] != 0 && !raw) closes.push_back(kTransRawChar);
  }
  // Style use, underline and decoration are checked for spaces as well, so a run can end at a
  // blank while font and colour carry on across it.
  if (t->open[kTransCharStyleUse] != number) closes.push_back(kTransCharStyleUse);
  if (t->open[kTransUnderline] != 0 && !underline) closes.push_back(kTransUnderline);
  if (t->open[kTransDecoration] != 0 && !underline) closes.push_back(kTransDecoration);
  for (int s : closes) {
    if (int status = CloseTo(t, s, out)) return status;
  }
  // Opens, in order.
  int status = 0;
  if (!space) {
    if (!status && !OnStack(*t, kTransFont) && !family.empty()) {
      t->openFont = family;
      status = Open(t, kTransFont, 1, out);
    }
    if (!status && t->open[kTransBold] == 0 && bold) status = Open(t, kTransBold, 1, out);
    if (!status && t->open[kTransItalic] == 0 && italic) status = Open(t, kTransItalic, 1, out);
    if (!status && t->open[kTransFontSize] == 0 && size != 0) status = Open(t, kTransFontSize, size, out);
    if (!status && !link.empty() && t->openLink != link) {
      t->openLink = link;
      status = Open(t, kTransHref, 1, out);
    }
    // Black opens no colour section, so such text takes whatever colour surrounds it.
    if (!status && !OnStack(*t, kTransColour) && rgb != 0) {
      status = Open(t, kTransColour, rgb + 1, out);
      if (!status) status = Open(t, kTransColourId, rgb + 1, out);
      t->open[kTransColour] = rgb + 1;
    }
    if (!status && std::fabs(t->open[kTransTextRise] - rise) > 0.1 && rise != 0) status = Open(t, kTransTextRise, rise, out);
    if (!status && !OnStack(*t, kTransTextScale) && std::fabs(t->open[kTransTextScale] - scale) > 10) {
      status = Open(t, kTransTextScale, scale, out);
    }
    if (!status && t->open[kTransRawChar] == 0 && raw) status = Open(t, kTransRawChar, 1, out);
  }
  // Closing a run leaves 0 here, so a change to style 0 opens nothing. A run that was unwound with
  // an outer section, such as Bold, is opened again and counts as a new run of its style.
  if (!status && t->open[kTransCharStyleUse] != number) {
    // A style number of 0 is the closed state: the paragraph's own style
    // stands outside any run.
    t->now.styleRun = 0;
    // The bound keeps the run table below 1048576 entries. For the style numbers 2, 3, 2 the
    // counts are 1, 1 and 2, so the third run gets "-2" from STYLERUN.
    if (number > 0 && number < (1 << 20)) {
      if (t->now.styleRuns.size() <= size_t(number)) t->now.styleRuns.resize(size_t(number) + 1, 0);
      t->now.styleRun = ++t->now.styleRuns[size_t(number)];
    }
    status = Open(t, kTransCharStyleUse, number, out);
    if (!status && number == 0 && t->top >= 0 && t->stack[t->top] == kTransCharStyleUse) {
      // Nothing was written for it: its End must not be either.
      --t->top;
    }
  }
  // These are opened last and so lie inside the style run; when the run changes they are closed
  // with it and opened again here.
  if (!status && t->open[kTransUnderline] == 0 && underline) status = Open(t, kTransUnderline, 1, out);
  if (!status && t->open[kTransDecoration] == 0 && underline) status = Open(t, kTransDecoration, 1, out);
  return status;
}

// Ends every open section and returns the style state to rest, ready for the next stretch of text.
// If an End fails to expand, the call returns at once with the rest still open.
int xqTransStyleCloseAll(xqTransTemplate* t, std::u16string* out) {
  if (!t) return 0;
  while (t->top >= 0) {
    const int s = t->stack[t->top];
    // The section asked for is the top one, so each turn takes exactly one off the stack and the
    // loop ends.
    if (int status = CloseTo(t, s, out)) return status;
  }
  // A section whose push was dropped by a full stack still has its mark set, so all marks are
  // cleared and not just those unwound.
  for (double& v : t->open) v = 0;
  t->open[kTransTextScale] = 100.0;
  t->openFont.clear();
  t->openLink.clear();
  return 0;
}

// Splits text into sentences and notes for each whether it holds a letter. "Hello all. Bye." gives
// "Hello all." and "Bye."; the blanks between are dropped. Text of at most 10 units is kept whole,
// so "Hi. Bye." is one segment, and empty text gives none.
std::vector<xqTransSegment> createSegmentArray(const std::u16string& text) {
  std::vector<xqTransSegment> out;
  if (text.empty()) return out;
  auto alpha = [](const std::u16string& s) {
    return std::any_of(s.begin(), s.end(), [](ichar c) { return yzvIsAlpha(c) != 0; });
  };
  auto white = [](ichar c) { return yzvIsSpaceChar(c) != 0 || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  if (text.size() <= 10) {
    out.push_back({text, alpha(text)});
    return out;
  }
  size_t start = 0;
  // The last unit is not examined, as nothing follows it; the text after the last break is added
  // once the loop is done.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const ichar c = text[i];
    if (c != u'!' && c != u'.' && c != u'?') continue;
    const ichar next = text[i + 1];
    // A mark ends a sentence only before white space, so "3.5" is not split, and of "!!" only the
    // second mark can end one.
    if (next == c || !white(next)) continue;
    // A full stop after a single character that itself follows a blank is taken for an initial: in
    // "by J. Smith" it does not split.
    if (c == u'.' && i >= 3 && white(text[i - 2])) continue;
    const std::u16string seg = text.substr(start, i + 1 - start);
    out.push_back({seg, alpha(seg)});
    size_t j = i + 1;
    while (j < text.size() && white(text[j])) ++j;
    start = j;
    // The loop's own increment then lands on j, the first unit of the next sentence.
    i = j == 0 ? 0 : j - 1;
  }
  // When the text ends in blanks after its last sentence, start has reached the end and no empty
  // segment is added.
  if (start < text.size()) {
    const std::u16string seg = text.substr(start);
    out.push_back({seg, alpha(seg)});
  }
  return out;
}

// Mixes each unit into a 32-bit value that starts at 12345, which is also the result for empty
// text; "A" gives 104861. The left shift is done unsigned, so overflow wraps, but the right shift
// is done on the signed value and carries the sign down. Changing either would change the numbers
// HASH writes into exports.
int32_t xqTransSegmentHash(const std::u16string& text) {
  int32_t h = 12345;
  for (ichar u : text) h = int32_t(uint32_t(u) ^ (uint32_t(h) << 3 | uint32_t(h >> 1)));
  return h;
}

}  // namespace kyv::Qestra
