#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The check of a text box's own lines printing over each other. An edit
// may leave a box within its room and clear of every other text, yet set
// one of its lines over another: a paragraph grown over the next one's
// first line where that line keeps its place, raised or lowered text that
// reaches the line above or below. Translate Import and Replace Text both
// read it on the boxes they change, before and after the change, and
// report only lines that print over each other more than they did.
namespace kyv::Qestra {

struct XQGalley;
struct XQGalleyInk;
struct XQTextLine;

// How far the galley's lines print over each other: the largest share of
// the lower glyph's height by which a glyph of one line overlaps one of
// another line it stands over (sharing more than 30 % of the narrower's
// width), and that overlap in points. Lines set one under another at
// their leading share at most a hair of their glyphs' boxes.
struct XQLinesOver {
  float share = 0;
  float points = 0;
  // The deepest any two glyphs of different lines share, in points, and
  // the two lines (null when none share any).
  float deepest = 0;
  const XQTextLine* deepestLines[2] = {nullptr, nullptr};
  // False when a bound cut the walk short: lines may run into each other
  // past where it stopped.
  bool known = true;
  // Where a glyph of one line prints over half or more of the height of a
  // glyph of another (page space: two lines on one baseline, new text over
  // a formula's letters or its own subscripts), with the two lines: the
  // maxima above do not tell such a pair from one the box already had (a
  // mark over a letter, a subscript under its letter), where they meet
  // does. Lines at their leading share far less, even in a fallback face.
  // At most kXQLinesMetKept; `allMet` false when more met.
  // With the codes of the two glyphs (the lesser first): at a place where
  // the box's own glyphs met (dots of a column stacked into each other), a
  // letter of new text set there meets them anew.
  struct Met {
    float left = 0, bottom = 0, right = 0, top = 0;
    const XQTextLine* lines[2] = {nullptr, nullptr};
    uint32_t codes[2] = {0, 0};
  };
  std::vector<Met> met;
  bool allMet = true;
  // The maxima above of the pairs sharing less than half their height:
  // a box whose glyphs met (a subscript under its letter) keeps the maxima
  // at that meeting, and lines run into each other by a third of their
  // height anew are told by these.
  float lowShare = 0;
  float lowPoints = 0;
  float lowDeepest = 0;
  const XQTextLine* lowDeepestLines[2] = {nullptr, nullptr};
  // Glyphs of two lines standing one over the other (sharing more than
  // 30 % of the narrower's width) where the lines' spans meet, and how
  // many of those pairs share more than kXQLinesOverShare of their height,
  // with the largest such overlap (its depth and two lines): the maxima do
  // not tell a box whose raised word stood into the line above from the
  // same box with a whole raised phrase set there at the same depth, but
  // the part of the glyphs standing over each other that meet does. Lines
  // whose boxes meet all along (a face with tall boxes, set solid) meet
  // so before and after.
  int64_t columnPairs = 0;
  int64_t overPairs = 0;
  float overPoints = 0;
  float overLargest = 0;
  const XQTextLine* overLines[2] = {nullptr, nullptr};
};
constexpr size_t kXQLinesMetKept = 64;
constexpr float kXQLinesMetShare = 0.5f;

XQLinesOver xqTLGalleyLinesOver(XQGalley* g);
// The same of the galley's ink as read (xqTLReadGalleyInk), for a caller
// that hands one read to several checks.
XQLinesOver xqTLLinesOverOf(const XQGalleyInk& ink);

// Lines of one box that share more of their glyphs' height than this (and
// more than they did) print over each other.
constexpr float kXQLinesOverShare = 0.25f;

// The points by which the lines now print over each other where they did
// not before (`was`, read before the edit); 0 when they do not, or no more
// than they did. Their glyphs must share a greater part of their height
// than before, and reach deeper into each other than any two did: a glyph
// of a face with shorter boxes (a letter set in a fallback font) shares a
// greater part of its own box with the line above at the same leading,
// with no ink nearer to it.
float xqTLLinesNewlyOver(const XQLinesOver& now, const XQLinesOver& was);
// The same, with the two lines that now print over each other (left null
// when none do): the deepest pair, or two lines whose glyphs meet over
// half their height where none met before.
float xqTLLinesNewlyOver(const XQLinesOver& now, const XQLinesOver& was, const XQTextLine* which[2]);

// The warning for a box whose lines were too many glyphs to compare: it is
// not said to fit.
std::string xqTLLinesOverNotCheckedMessage(int page, float left, float top);

// Test only: the bound on the glyph pairs the check compares (0 puts the
// usual one back). Never called by the program.
void xqTLTestSetLinePairBound(int64_t pairs);

}  // namespace kyv::Qestra
