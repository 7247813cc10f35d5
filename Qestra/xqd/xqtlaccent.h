#pragma once

// Accents a page sets as glyphs of their own over the letters beside them,
// as typesetting programs compose accented letters ("B", a dieresis moved
// over the next letter, then "unning" from where the "B" ended).
namespace kyv::Qestra {

struct XQTextVisual;

// The gap a reader sees where a line being made meets the next run when an
// accent stands at the meeting: `last` is the line's glyph so far and
// `before` the one before it (or null), `next` the run to come and `after`
// the run after that (or null). Told along `last`'s baseline:
//  - `next` opens with an accent over the letter after it (in `next`, or
//    opening `after`): from `last`'s end to that letter's start;
//  - `last` is an accent set back over `before`: from `before`'s end to
//    `next`'s start.
// False (and `gap` untouched) where no accent stands so: the gap is read
// between `last` and `next` as usual.
bool xqTLGapPastAccent(const XQTextVisual* before, const XQTextVisual* last, const XQTextVisual* next,
                       const XQTextVisual* after, float* gap);

}  // namespace kyv::Qestra
