#pragma once

// A box's paragraph set about the middle of its page or of the page's text
// column by its place alone, and setting it about that middle again after
// a change of its size or text.
namespace kyv::Qestra {

struct XQGalley;

// True, with that middle (display x; for a box upright on the page's own
// space, which the page's /Rotate shows turned, x as the page reads
// unturned), for a box upright on its page whose
// text is up to four lines, none read as flush right or justified, that
// stand about one middle: a paragraph of several lines read as centred, or
// one line, or lines of several paragraphs one of them read as centred,
// about the middle of the page or of the text column the page's other
// boxes make, well in from its start.
bool xqTLCentredByPlace(XQGalley* g, float* middle);
// Each line of the box with ink moved along its baseline to stand about
// `middle`, and the box's frame about it, as wide as it was or as its
// widest line. Nothing where the frame would leave the page. True when
// the lines stand about `middle`.
bool xqTLSetAboutMiddle(XQGalley* g, float middle);

}  // namespace kyv::Qestra
