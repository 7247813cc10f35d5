#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace FontSupport {
class FontData;
}
namespace SDF {
class iStreamBytes;
class Obj;
}
namespace PDF {

// Font programs and CMaps larger than this are refused.
constexpr UInt32 kMaxFontStreamSize = 256u << 20;

// The decoded data of a stream object, at most `cap` bytes; false (with
// `out` empty) when obj is no stream or the data is larger. Errors of
// decoding propagate.
bool ReadFontStream(SDF::Obj* obj, std::vector<UInt8>& out, UInt32 cap = kMaxFontStreamSize);

// The decoded program of a font file stream (as ReadFontStream reads it),
// null when it cannot be read or is empty. A program read a second time is
// kept for the next reads: an appearance drawn in a scratch document of its
// own imports the field's font anew, and each copy's program was decoded
// again. Programs are told apart by their stored bytes and filters.
std::shared_ptr<FontSupport::FontData> ReadSharedFontProgram(SDF::Obj* obj, UInt32 cap = kMaxFontStreamSize);

// A program the process holds, as the bytes of an unfiltered stream: the
// stream keeps the program instead of a copy, and ReadSharedFontProgram
// gives the program itself back for it.
std::shared_ptr<const SDF::iStreamBytes> ShareFontProgram(std::shared_ptr<FontSupport::FontData> program);

// The value of a dictionary entry, or null; indirect values resolve.
SDF::Obj* FindEntry(SDF::Obj* dict, const char* key);
// The number of an entry, or `fallback` when it is missing or no number.
double FindNumber(SDF::Obj* dict, const char* key, double fallback);
// The name of an entry, or null.
const char* FindName(SDF::Obj* dict, const char* key);

}  // namespace PDF
}  // namespace kyv
