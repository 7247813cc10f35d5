#pragma once
// Turning a stream's /Filter and /DecodeParms into a chain of decoding
// filters. Every reader of stream data (content streams, images, fonts,
// object streams, inline images) gets its decoded bytes through one filter
// built here; releasing the head releases the whole chain.
#include <memory>

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class Obj;

// Places in `out` the decoder named `name` (a Name; abbreviations of inline
// images such as /AHx and /Fl are accepted) reading from `input`, which it
// consumes. `params` are the decoder's parameters (a dictionary, or anything
// else for none). `stream` supplies the image properties (Width, Height,
// BitsPerComponent, ColorSpace), the raw data for Crypt and the security
// handler; it may be null (inline images).
// Throws "Unknown filter" for a name it does not know, releasing `input`.
void StreamCreateDecodeFilter(std::unique_ptr<Filters::Filter>& out, Obj* name, Obj* params,
                              std::unique_ptr<Filters::Filter> input, Obj* stream);

// Adds the TIFF (2) or PNG (10 to 15) predictor that `params` ask for after
// `input`; anything below 2, or no parameters, leaves `input` as it is.
void StreamCreatePredictorFilter(std::unique_ptr<Filters::Filter>& out, Obj* params,
                                 std::unique_ptr<Filters::Filter> input);

// The whole chain of a stream: `raw` is its raw (decrypted) data, decoded by
// every name of /Filter in order with the matching element of /DecodeParms.
// With `leave_last` the last filter stays undone. A /Filter that is neither a
// name nor an array leaves the raw data.
void StreamCreateDecodeChain(std::unique_ptr<Filters::Filter>& out, Obj* stream,
                             std::unique_ptr<Filters::Filter> raw, bool leave_last);

}  // namespace SDF
}  // namespace kyv
