#pragma once
#include <cstdint>

#include "Qestra/global/Ezxml.h"

// The document's fonts as the font commands list them.
namespace kyv::Qestra {

struct ServerState;
struct XQDoc;

// Whether every code from low to high is in the sorted, repeat-free codes
// from at (never reading past end); returns the position after the codes
// examined, where the next range goes on.
const uint16_t* xqCodeRangeComplete(const uint16_t* at, const uint16_t* end, bool* complete, uint16_t low,
                                    uint16_t high);
// One "Font" per family with a "Variation" per font name ("Type", "Name",
// "CleanName", "SubFamily"), "Embedded" and "AsciiCharacterSet": the codes
// 33 to 126 with simple_ascii, else 33 to 177, 180, 182 to 184 and 186 to
// 255, all mapped by the name's fonts together. 0 or the code.
int32_t writeDocFontList(ServerState* state, ezxml_t parent, XQDoc* doc, bool simple_ascii);

}  // namespace kyv::Qestra
