#pragma once
#include <cstdint>
#include <string>

#include "Qestra/global/WideChar.h"

// Character styles of a paragraph: its characters grouped by size, rise,
// scale, decorations, link, font and colour within tolerances, each
// character given its style's index, and each style a sample of its text.
// The translation export writes one style definition per entry.
namespace kyv::PDF {
class YzvFont;
}
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQColour;
struct XQDecoration;
struct XQTextLine;
struct XQTextShadow;
struct XQTextVisual;

struct XQPage;
struct XQRect;

// The URI of the page's link annotation covering more than half of the box
// (the one covering most), or empty.
std::string xqPageLinkURIOver(XQPage* page, const XQRect& box);

struct XQCharStyle {
  ichar sample[32];  // the text from the style's first character, at most 29 units
  int32_t hScale;    // percent, rounded
  float size;        // truncated to one decimal
  float rise;        // points its baseline stands above its line's, truncated to one decimal
  const XQColour* colour;  // the visible colour: stroke for stroke-only text
  PDF::YzvFont* font;
  uint8_t underline;
  uint8_t strike;
  const XQDecoration* decoration;  // when either decoration is on
  uint8_t surrogate;
  char link[256];  // the URI of the link covering the character, or empty
  // Text the page draws more than once to look bold: the character's
  // syntheticBold (0 for text drawn once), and for a glyph with one copy
  // of its own (kXQBoldTwin) that copy's offset along the baseline, in
  // thousandths of the size.
  uint8_t bold;
  int8_t boldOffset;
  // The text render mode (0 fill, 1 stroke, 2 both, ...) and, for text
  // that strokes, the line width: a file's faux bold is often its text
  // stroked as well as filled.
  uint8_t render;
  float lineWidth;
  const XQColour* stroke;  // the stroke colour of text that strokes, or null
  // The shadow the page draws under the character, or null.
  const XQTextShadow* shadow;
};

// The styles of the paragraph the line belongs to, in order of first use;
// every visited character's style index goes to its style slot (below).
// With stop, only the characters up to it are visited. Null for no line or
// no character; *count receives the number of styles. Free with
// xqCharStylesFree.
XQCharStyle** xqTLComputeCharStyles(XQTextLine* line, XQTextVisual* stop, int* count);
// 1 when both are present and match: rise within 0.01, decorations equal,
// scales within 10, sizes within 0.5, surrogate flags and links equal, and
// (unless space) the same font, colour, bold drawing (a copy's offset
// within a thousandth), render mode, stroke width (within 0.05) and
// shadow (its fill, its offsets within a thousandth).
int xqCharStyleEqual(const XQCharStyle* a, const XQCharStyle* b, bool space);
void xqCharStylesFree(XQCharStyle** table, int n);
// Whether the style's render mode strokes its glyphs (1, 2, 5, 6).
inline bool xqCharStyleStrokes(const XQCharStyle& s) {
  return s.render == 1 || s.render == 2 || s.render == 5 || s.render == 6;
}
// Text filled and stroked with a line of some width: a file's faux bold.
inline bool xqCharStyleStrokedBold(const XQCharStyle& s) {
  return (s.render == 2 || s.render == 6) && s.lineWidth > 0;
}
// How far each of the line's characters stands above (below) its line's
// own text, in points, as a style's rise reads it, into rises[0..count);
// gives that text's size (0 when the line shows none, every rise then the
// text rise alone).
float xqTLLineRises(const XQTextLine* line, float* rises);
// The rises of the characters from..to of the line only (`rises` still
// indexed by the line's characters; the others left as they were).
void xqTLLineRisesIn(const XQTextLine* line, int from, int to, float* rises);
// The pages' links gathered once for many paragraphs, each page's on first
// use: valid while no page's link annotations change.
struct XQPageLinkCache;
XQPageLinkCache* xqPageLinkCacheNew();
void xqPageLinkCacheFree(XQPageLinkCache* cache);
// The character's link is the annotation's (null: none), wherever the
// character stands: a line an edit moved lies no longer under its links'
// rectangles, which follow it only once the edit is done.
void xqPageLinkCachePin(XQPageLinkCache* cache, const XQTextVisual* c, SDF::Obj* annot);
// The link's rectangle no longer tells its characters (an edit moved
// lines onto it or off it, and it follows them only once the edit is
// done): only the characters pinned to it carry it.
void xqPageLinkCachePinnedOnly(XQPageLinkCache* cache, SDF::Obj* annot);
// The link annotation a style reads over the character where it stands
// (null: none), as the cache's links give it.
SDF::Obj* xqPageLinkCacheOver(XQPageLinkCache* cache, XQPage* page, const XQTextVisual* c);
// Which style a paragraph's table starts with: its body's (the one most of
// its printing characters are set in) or its first printing character's,
// as translations exported before the body rule number their runs.
enum class XQBaseStyle : uint8_t { kBody, kFirst };
// As xqTLComputeCharStyles, the links from the cache (null reads them).
XQCharStyle** xqTLComputeCharStylesCached(XQTextLine* line, XQTextVisual* stop, int* count, XQPageLinkCache* cache,
                                          XQBaseStyle base = XQBaseStyle::kBody);
// Annotations read for the styles' links so far, over the process.
int64_t xqPageLinkReads();
// The style index the last computation gave the character (one byte: with
// more than 256 styles the indices repeat).
int xqTLCharStyleIndex(const XQTextVisual* c);
bool xqTLCharHasSurrogate(const XQTextVisual* c);
// The first surrogate unit with its low 8 bits cleared; 1 without one.
int xqSurrogatePage(const ichar* text);

}  // namespace kyv::Qestra
