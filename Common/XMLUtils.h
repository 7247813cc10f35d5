#pragma once
#include <string>

#include "Common/StringRef.h"

namespace kyv {
class UString;

namespace Common {

// Text for the space between XML tags: the five markup characters become
// references, CR before LF becomes "&#13;", and control bytes XML 1.0 does
// not allow become "&#9;". Bytes from 0x80 pass, so UTF-8 stays UTF-8.
std::string EscapeForXML(const std::string& text);
std::string EscapeForXML(StringRef text);
std::string EscapeForXML(const UString& text);

// Text for a double-quoted attribute value: as above, and tab, line feed and
// carriage return become references so that attribute normalisation gives
// them back (a CR LF pair becomes one "&#13;").
std::string EscapeForXMLAttribute(const std::string& text);

// UTF-8 without the characters XML does not allow: each is replaced by a tab.
std::string ConvertUStringToUTF8(const UString& text);

// Pure ASCII: everything outside printable ASCII is a numeric character
// reference, the markup characters are entity references.
std::string ConvertUStringToUTF16XML(const UString& text);

// Where the tag that starts at or before `at` ends: the offset of its '>',
// attribute values followed through their quotes (a written value may hold
// '>' as it is); npos when the text ends first.
size_t XMLTagEnd(const std::string& xml, size_t at);

// Replaces character references and the predefined entities; anything else
// that looks like a reference is left as it is.
std::string UnescapeXML(const std::string& text);

}  // namespace Common
}  // namespace kyv
