#pragma once
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

// A thick horizontal or vertical rule, stroked with butt caps under a
// matrix that mirrors and turns (or skews strongly), becomes the filled
// rectangle it paints: an even-odd fill of the former stroke colour, its
// outline the rule's two sides in page space. Only a stroke ("S") of one
// move and one line is taken, of a line width other than 0. True when the
// path was turned; any other path is left as it was. The path keeps its
// rule's ends for the rule points (xqPathRuleLine).
bool xqPathStrokeToRect(XQPage* page, XQVisual* path, const XQMatrix& ctm, float lineWidth, int lineCap);

// A rule turned into a rectangle: its centre line in page space.
bool xqPathRuleLine(const XQVisual* path, XQPoint* start, XQPoint* end);

}  // namespace kyv::Qestra
