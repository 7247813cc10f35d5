/*
 * Turns bytes into XML-safe text in one forward pass, looking up the entities common to both forms
 * before the control-byte rules. The text form can take its input in pieces and remembers a
 * carriage return between calls, so Finish must follow the last piece. The attribute form gets its
 * whole input at once and needs only a local flag.
 */
#include "Filters/detail/XMLEscape.h"

namespace kyv {
namespace Filters {
namespace detail {

namespace {

// The entity of a byte that both escapings treat alike, or null.
const char* CommonEntity(UChar c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

}  // namespace

void XMLTextEscaper::Escape(const UChar* data, UInt32 len, std::string& out) {
  for (UInt32 i = 0; i < len; ++i) {
    const UChar c = data[i];
    // The waiting return is settled before c is handled, so c may start a new wait: "\r\r\n" gives
    // a raw return, then "&#13;" and the line feed.
    if (m_pending_cr) {
      m_pending_cr = false;
      out += c == '\n' ? "&#13;" : "\r";
    }
    if (const char* entity = CommonEntity(c)) {
      out += entity;
    } else if (c == '\r') {
      m_pending_cr = true;
    } else if (c < 0x20 && c != '\t' && c != '\n') {
      out += "&#9;";
    } else {
      out += static_cast<char>(c);
    }
  }
}

void XMLTextEscaper::Finish(std::string& out) {
  if (m_pending_cr) out += '\r';
  m_pending_cr = false;
}

std::string EscapeXMLText(StringRef text) {
  std::string out;
  out.reserve(text.Size());
  XMLTextEscaper escaper;
  escaper.Escape(reinterpret_cast<const UChar*>(text.Data()), text.Size(), out);
  escaper.Finish(out);
  return out;
}

std::string EscapeXMLAttribute(StringRef text) {
  std::string out;
  out.reserve(text.Size());
  bool after_cr = false;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const UChar c = static_cast<UChar>(text[i]);
    const bool was_after_cr = after_cr;
    after_cr = false;
    if (const char* entity = CommonEntity(c)) {
      out += entity;
    } else if (c == '\n') {
      // "\r\n" thus gives a single "&#13;", while "\r\n\n" gives "&#13;&#10;".
      if (!was_after_cr) out += "&#10;";
    } else if (c == '\r') {
      out += "&#13;";
      after_cr = true;
    } else if (c < 0x20) {
      out += "&#9;";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace detail
}  // namespace Filters
}  // namespace kyv
