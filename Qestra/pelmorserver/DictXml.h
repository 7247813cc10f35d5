#pragma once
#include <cstdint>

#include "Qestra/global/Ezxml.h"

// PDF dictionaries as XML element trees and back, for annotations.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct ServerState;

// Deeper nesting than this is refused both ways (code 20).
constexpr int kDictXmlMaxDepth = 10;

// Writes the dictionary's entries as children of element. 0 or the code.
int32_t dictToXml(ServerState* state, SDF::Obj* dict, ezxml_t element, bool skip_parent, int depth, int mode);
// Fills the dictionary from first and its following siblings. 0 or the code.
int32_t xmlToDict(ServerState* state, SDF::Obj* dict, ezxml_t first, int depth);
// The current document's font substitutions as "Substitutes" under parent:
// one "Substitute" ("FontName", "uid", "SubFont", "MappedChars") for each
// entry with a uid. Nothing without substitutions. 0 or the code.
int32_t writeSubstitutes(ServerState* state, ezxml_t parent);

}  // namespace kyv::Qestra
