#pragma once
// The number of bytes one indirect object takes in a saved file, for laying
// out a linearised file before it is written.
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class Indirect;

// The bytes `obj` takes when written as an indirect object ("N G obj", CR,
// the value, CR, "endobj", CR), counted through `sink`; stream data is
// measured without being read. `flag` is passed on to the object writer of
// the full save. 0 when writing fails.
UInt32 GetObjLength(Indirect* obj, bool flag, Filters::Filter* sink);
// As above, counted through a counting filter of its own.
UInt32 GetObjLength(Indirect* obj, bool flag);

}  // namespace SDF
}  // namespace kyv
