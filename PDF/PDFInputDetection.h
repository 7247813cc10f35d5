#pragma once
// Tells PDF input from other files by their bytes alone, without parsing.
namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

// True when "%PDF" lies in the first kilobyte; false for ZIP, PNG and JFIF
// data; otherwise true when "startxref" lies in the last 1,028 bytes or the
// data cannot seek. The filter's current window is looked at but not moved;
// further bytes are read through a second reader over the same data.
bool IsLikelyPDF(Filters::Filter& input);

}  // namespace PDF
}  // namespace kyv
