#pragma once
#include <expat.h>

#include "Common/Types.h"

namespace kyv {
namespace XML {

// XML from outside the library is hostile. Both parsers refuse what no
// document of ours needs and what would let a small input cost a lot: entity
// declarations (the only way to build exponential expansions), external
// entities and parameter entities (never fetched or read), and nesting deeper
// than kMaxXmlDepth elements.
constexpr Int32 kMaxXmlDepth = 256;

// Why a parser stopped Expat on its own; kNone while nothing was refused.
enum class GuardRefusal { kNone, kEntityDeclaration, kTooDeep, kHandlerFailed, kBadName };

// Settings that hold for every parser: no parameter entities, no external
// entity loading, and Expat's own amplification limit kept tight as a second
// line behind the refusal of entity declarations.
void ConfigureExpatSafety(XML_Parser parser);

// The reason of a refusal as text, for error messages.
const char* DescribeRefusal(GuardRefusal refusal);

}  // namespace XML
}  // namespace kyv
