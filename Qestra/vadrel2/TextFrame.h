#pragma once
#include "Qestra/global/Geometry.h"

// The frame text is read in. On a page turned by /Rotate whose content is
// turned back upright, or under a mirroring text matrix, the glyphs stand
// upright and the following lines lie below only once the page's geometry
// is turned with them: paragraphs and galleys are judged there.
namespace kyv::Qestra {

struct WordRun;
struct YZVPage;

// The glyphs are turned upside down (a half turn, not a mirror): they
// advance leftwards with their tops pointing down the page.
bool frameTurnedHalfRound(const YzvQuad& q);
// The glyphs are mirrored: drawn leftwards, their tops up the page ('x'),
// or turned over along a baseline drawn rightwards, their tops down the
// page ('y'); 0 for neither.
char frameMirrored(const YzvQuad& q);
// The glyphs are turned a quarter (not mirrored), as upright text is on a
// page turned by /Rotate 90 ('l': a baseline running up the page, the tops
// to its left) or 270 ('r': running down, the tops to its right); 0 for
// neither. Skewed as a scan's text layer may be.
char frameQuarterTurned(const YzvQuad& q);
// The glyphs are mirrored and turned a quarter (a quarter turn times a
// reflection): 'u' for a baseline running up the page with the tops to its
// right, 'd' for running down with the tops to its left; 0 for neither.
char frameMirroredSideways(const YzvQuad& q);

// The rectangle seen in the reading frame of such glyphs, where they stand
// upright and the lines that follow lie below: `quarter` 'l'/'r' turned,
// 'u'/'d' turned and mirrored.
YzvRect rectInFrame(const YzvRect& r, bool half_round, char mirror, char quarter);

// The frame a paragraph's lines are read in, taken from a line of it.
struct LineFrame {
  bool half_round = false;
  char mirror = 0;
  char quarter = 0;  // 'u' and 'd' mirrored as well
  bool Turned() const { return half_round || mirror || quarter; }
  bool operator==(const LineFrame&) const = default;
  YzvRect operator()(const YzvRect& r) const { return Turned() ? rectInFrame(r, half_round, mirror, quarter) : r; }
};

// The frame of the run's glyphs; upright text is read on the page. A
// mirrored quarter turn is only taken on an unturned page.
LineFrame lineFrameOf(const YZVPage* page, const WordRun* r);

// The frame of text that a page turned by `rotate` shows upright, its
// content turned back: upright for an unturned page.
LineFrame frameShownUpright(int32_t rotate);

}  // namespace kyv::Qestra
