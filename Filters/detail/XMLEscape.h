#pragma once
// XML escaping of byte text. Text: "&", "<", ">" and '"' become entities, a
// carriage return directly followed by a line feed becomes "&#13;" (the line
// feed is then copied) and every other control byte but tab, line feed and
// carriage return becomes "&#9;". Attributes: the same, but a line feed
// becomes "&#10;" (dropped right after a carriage return), a carriage return
// "&#13;" and every other control byte, tab included, "&#9;".
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace detail {

std::string EscapeXMLText(StringRef text);
std::string EscapeXMLAttribute(StringRef text);

// Text escaping of data that arrives in pieces: a carriage return at the end
// of a piece waits for the first byte of the next one.
class XMLTextEscaper {
public:
  // Appends the escaped form of the piece to out.
  void Escape(const UChar* data, UInt32 len, std::string& out);
  // Ends the data: appends a carriage return still waiting.
  void Finish(std::string& out);

private:
  bool m_pending_cr = false;
};

}  // namespace detail
}  // namespace Filters
}  // namespace kyv
