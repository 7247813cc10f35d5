#pragma once
#include <cstdint>

// Fonts, families, styles, superscripts and attributes over a text
// selection, and the questions of what the selected text has in common:
// its font family, font and size, paragraph settings and colours.
namespace kyv::PDF {
class YzvFont;
}
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;
struct XQTextSelection;
struct XQTextVisual;

// ---- Fonts and styles ----
// Style classes of a font: bit 1 bold, bit 2 italic (0 regular, 3 bold
// italic); the name's own class when name is null.
int xqFontStyleClassOf(PDF::YzvFont* font);

// Gives the selected characters the font. A regular font goes by family
// (with familyAllowed, always for xqTLSelectSetFont): each character takes
// the member of the font's family with its own style class, and a family
// without that member fails with 15 ("Font Family '%s' not available")
// before anything changes. direct only swaps the font, codes as they
// stand; otherwise each character is encoded in the font anew. rawOnly
// changes only characters that hold Unicode values. A character the font
// cannot show takes another font of the family that shows it, else keeps
// its own (keepOld is that rule). A character beyond the basic plane (a
// pair of surrogates) is one character, looked up by its whole value. A
// ligature the font lacks becomes its letters. *changed: 1 when any
// character changed. One undo step; the paragraphs reflow.
int xqTLSelectSetFont(XQTextSelection* selection, PDF::YzvFont* font, int direct, int rawOnly, int* changed);
int xqTLSelectSetFontEx(XQTextSelection* selection, PDF::YzvFont* font, int direct, int rawOnly, int* changed,
                        int keepOld, int familyAllowed);
// Each character the member of the named family with its own style class;
// *lastFont the last member used.
int xqTLSelectSetFontFamily(XQTextSelection* selection, const char* family, int rawOnly, int* changed,
                            PDF::YzvFont** lastFont);
// Bold and italic: the bits of mask take desired's. A character moves to the
// member of its family (of familyName when given) with the new class that
// shows it, else to a system face of the family; *result is 0 when one
// found neither and kept its face. Clearing bold from a synthetic-bold character only clears
// its mark.
int xqTLSelectSetStyle(XQPage* page, XQTextSelection* selection, int mask, int desired, int* result);
int xqTLSelectSetStyleInFamily(XQPage* page, XQTextSelection* selection, int mask, int desired, int* result,
                               const char* familyName);
// The horizontal scale in percent (xqTLSelectSetHScale).
int xqTLSelectSetHorizScale(XQTextSelection* selection, float percent);
// mode 1 superscript, -1 subscript, 0 normal: raised text is set at 0.625 of
// its size, half that size up (down), or as raised text beside it; normal
// text takes back the size and rise of the text before it. The character
// attribute "SuperScript" holds the mode.
int xqTLSelectSetSuperScript(XQTextSelection* selection, int mode);
// Sets the key in every selected character's own attribute dictionary
// (the one "SuperScript" lives in); characters sharing a dictionary with
// characters outside keep theirs. 0 or the code.
int xqTLSelectSetAttribute(XQTextSelection* selection, const char* key, SDF::Obj* value);
// The character's attribute, or null.
SDF::Obj* xqTLCharGetAttribute(const XQTextVisual* c, const char* key);
// The size of one character in points; 0 or the code. Sizes <= 0 do nothing.
int xqTLSetCharFontSize(XQTextVisual* c, XQTextLine* line, int index, const float* size);
// The selection's lines measured again and their paragraphs reflowed.
int xqTLSelectRelayout(XQTextSelection* selection);
// The character's size without superscript scaling.
float xqTLNominalSizeOf(const XQTextVisual* c);

// ---- What the selection has in common ----
// The common font name without its subset tag (malloc'd, at most 100
// bytes), or null when the families differ (code 29). Starting on a control
// character, the name is the paragraph's font (*fromParagraph 1) and the
// family the first ordinary character's. *family a malloc'd copy.
char* xqTLSelectGetCommonFontName(XQTextSelection* selection, int* fromParagraph, char** family);
char* xqTLSelectGetFontName(XQTextSelection* selection, int* fromParagraph);
// The common font (null when they differ) and the common nominal size (-1
// when two differ by 0.05 or more).
PDF::YzvFont* xqTLSelectGetCommonFontAndSize(XQTextSelection* selection, float* size);
// The entry of the first paragraph when every paragraph touched holds an
// equal one (with format, numbers that print alike); null otherwise.
SDF::Obj* xqTLSelectGetCommonParaEntry(XQTextSelection* selection, const char* key, const char* format);
// The fill and stroke colours of the selected text added to the swatches. 0.
int xqTLSelectAddSwatches(XQTextSelection* selection);
// The first selected character in the family, or null.
XQTextVisual* xqTLSelectFindFontFamily(XQTextSelection* selection, const char* familyName);
// 1 when the font shows every selected character (control characters
// aside; a pair of surrogates is one character), else 0 with 26 naming the
// first it lacks ("Character U+1D43B is not available in font ...").
int xqTLSelectFontCovers(XQTextSelection* selection, PDF::YzvFont* font);
// Enumeration tests: nonzero for a bold (italic) character.
int xqTLCharIsBold(XQTextVisual* c, XQTextLine* line, int index, void* data);
int xqTLCharIsItalic(XQTextVisual* c, XQTextLine* line, int index, void* data);

// A character's nominal size (a raised one is drawn at 0.625 of it), its
// matrix, spacing and measures scaled with it; sizes that are not finite,
// positive and at most 4000 do nothing. 0.
int xqTLSetCharSize(XQTextVisual* c, float size);
// The same, and the new size becomes the one font adjustments start from.
int xqTLSetCharSizeKeep(XQTextVisual* c, float size);
// No galley is of the kind this asks about: always 0, the mark untouched.
int xqTLCheckGalleyKind(XQTextLine* line, uint8_t* mark);

struct XQGalley;
// The font of the most common (font, shown size) pair of the chain's
// characters (xqTLCharShownSize), with that size (1 when there are none);
// the earliest pair on ties.
PDF::YzvFont* xqTLGetMostCommonFont(XQTextLine* line, float* outSize);
// The same over the line alone, and over the galley's own lines.
PDF::YzvFont* xqTLGetMostCommonFontOfLine(XQTextLine* line, float* outSize);
PDF::YzvFont* xqTLGalleyMostCommonFont(XQGalley* g, float* outSize);
// The largest nominal size of the line's characters, from the sizes font
// adjustments start from where they are kept.
float xqTLLargestNominalSize(XQTextLine* line);

}  // namespace kyv::Qestra
