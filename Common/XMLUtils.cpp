#include "Common/XMLUtils.h"

#include <cstdio>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"

namespace kyv {
namespace Common {

namespace {

void EscapeXMLChar(const char* p, const char* end, std::string& out) {
  switch (*p) {
    case '"':
      out += "&quot;";
      return;
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '\r':
      // A lone CR survives parsing as it is; CR LF would be folded to LF.
      if (p + 1 < end && p[1] == '\n') {
        out += "&#13;";
        return;
      }
      break;
    default:
      break;
  }
  out += *p;
}

// Appends the UTF-8 form of cp; false (nothing appended) for a value that is
// not a Unicode scalar value.
bool AppendUtf8(UInt32 cp, std::string& out) {
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    return false;
  }
  return true;
}

void AppendFormatted(std::string& out, const char* format, UInt32 value) {
  char piece[32];
  std::snprintf(piece, sizeof piece, format, value);
  out += piece;
}

}  // namespace

std::string EscapeForXML(StringRef text) {
  std::string out;
  out.reserve(text.Size());
  const char* end = text.Data() + text.Size();
  for (const char* p = text.Data(); p != end; ++p) {
    const UInt8 b = static_cast<UInt8>(*p);
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) {
      out += "&#9;";
    } else {
      EscapeXMLChar(p, end, out);
    }
  }
  return out;
}

std::string EscapeForXML(const std::string& text) { return EscapeForXML(StringRef(text)); }

std::string EscapeForXML(const UString& text) { return EscapeForXML(ConvertUStringToUTF8(text)); }

std::string EscapeForXMLAttribute(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p != end; ++p) {
    const UInt8 b = static_cast<UInt8>(*p);
    if (b == '\t') {
      out += "&#9;";
    } else if (b == '\n') {
      if (p == text.data() || p[-1] != '\r') out += "&#10;";
    } else if (b == '\r') {
      out += "&#13;";
    } else if (b < 0x20) {
      out += "&#9;";
    } else {
      EscapeXMLChar(p, end, out);
    }
  }
  return out;
}

std::string ConvertUStringToUTF8(const UString& text) {
  const Unicode* units = text.GetBuffer();
  UInt32 n = text.GetLength();
  if (n != 0 && units[n - 1] == 0) --n;
  std::string out;
  out.reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    const UInt32 u = units[i];
    if (u == 0xFFFE || u == 0xFFFF) {
      out += '\t';
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
        ++i;
      } else {
        OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION,
                    "Processing xml character caused exception -> excluding");
        out += '\t';
      }
      continue;
    }
    if (u >= 0x80 && !(u >= 0xDC00 && u <= 0xDFFF)) {
      AppendUtf8(u, out);
      continue;
    }
    if (u == '\t' || u == '\n' || u == '\r' || (u >= 0x20 && u <= 0x7F)) {
      out += static_cast<char>(u);
    } else {
      OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION, "Excluding invalid xml character");
      out += '\t';
    }
  }
  return out;
}

std::string ConvertUStringToUTF16XML(const UString& text) {
  const Unicode* units = text.GetBuffer();
  const UInt32 n = text.GetLength();
  std::string out;
  out.reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    const UInt32 u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        AppendFormatted(out, "&#x%X;", 0x10000 + (u - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
        ++i;
        continue;
      }
      OnSoftCheckFailed("false", __LINE__, __FILE__, KYV_FUNCTION, "Bad surrogate code point");
    }
    switch (u) {
      case '"':
        out += "&quot;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    if (u > 0xFFFE) {
      AppendFormatted(out, "&#x%06X;", u);
    } else if (u >= 0xFF) {
      AppendFormatted(out, "&#x%04X;", u);
    } else if (u < 0x20 || u >= 0x7F) {
      AppendFormatted(out, "&#x%02X;", u);
    } else {
      out += static_cast<char>(u);
    }
  }
  return out;
}

std::string UnescapeXML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string::npos) break;
    out.append(text, pos, amp - pos);
    const size_t semi = text.find(';', amp + 1);
    if (semi == std::string::npos) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    const std::string body = text.substr(amp + 1, semi - amp - 1);
    bool replaced = true;
    if (!body.empty() && body[0] == '#') {
      UInt32 cp = 0;
      const bool hex = body.size() > 1 && body[1] == 'x';
      const StringRef digits = StringRef(body).SubStr(hex ? 2 : 1);
      const bool parsed = !digits.IsEmpty() && (hex ? digits.HexToUInt32(&cp) : digits.ToUInt32(&cp));
      replaced = parsed && AppendUtf8(cp, out);
    } else if (body == "apos") {
      out += '\'';
    } else if (!body.empty() && body[0] == 'a') {
      out += '&';
    } else if (!body.empty() && body[0] == 'g') {
      out += '>';
    } else if (!body.empty() && body[0] == 'l') {
      out += '<';
    } else if (!body.empty() && body[0] == 'q') {
      out += '"';
    } else {
      replaced = false;
    }
    if (replaced) {
      pos = semi + 1;
    } else {
      out += '&';
      pos = amp + 1;
    }
  }
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  return out;
}

size_t XMLTagEnd(const std::string& xml, size_t at) {
  for (char quote = 0; at < xml.size(); ++at) {
    const char c = xml[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string::npos;
}

}  // namespace Common
}  // namespace kyv
