#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
class Rect;
}
}  // namespace kyv

namespace rastavo {

class PageSet;

// Fills `pages` from a page list such as "1,3-5,7-even,odd" for a document of
// `page_count` pages. Items are separated by commas; "-" alone is every page,
// "a-b" a range (an open end is the first or last page, a right part holding
// an "e" or an "o" keeps only the even or odd pages), "even"/"e"/"E" and
// "odd"/"o"/"O" those pages of the whole document, anything else one page
// number. Throws kyv::Common::Exception naming the first item that is not
// understood; the pages of the items before it stay in the set.
void ParsePages(const std::string& text, PageSet& pages, kyv::Int32 page_count);

// Reads a clip box "x1,y1,x2,y2" (PDF units; empty fields are skipped, fields
// after the fourth ignored) into a normalised rectangle. False when fewer than
// four fields are given.
bool ParseRect(const std::string& text, kyv::PDF::Rect& rect);

// The C library's reading of a leading decimal integer (white space skipped,
// optional sign, digits up to the first other character, 0 when none), but
// saturating at the 32-bit limits instead of overflowing.
kyv::Int32 ReadLeadingInt(const std::string& text);

}  // namespace rastavo
