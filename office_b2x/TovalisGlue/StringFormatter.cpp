/*
 * Formats numbers as text for the translator: by placeholder, as a full-precision double, or
 * appended to a string builder. The number form of Format lets the first placeholder fix the text
 * and then puts that text in place of each placeholder. FindPlaceholder does the scanning for both
 * steps.
 */
#include "office_b2x/TovalisGlue/StringFormatter.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {

namespace {

// The offsets cover the placeholder with its braces; a part that is absent stays an empty string.
struct Placeholder {
  size_t begin = 0;
  size_t end = 0;  // one past '}'
  std::string index, colon, hex, width;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next "{digits(:?)(x|X|)digits}" at or after `from`.
bool FindPlaceholder(const std::string& s, size_t from, Placeholder& p) {
  // A brace that opens no complete placeholder is skipped and the search goes on at the next one:
  // in "{b{0:x2}" the match begins at the second brace. Each part may be missing, so even "{}"
  // matches here and is left to the checks in Format.
  for (size_t at = s.find('{', from); at != std::string::npos; at = s.find('{', at + 1)) {
    size_t i = at + 1;
    // Parts are collected in a fresh object per attempt, so p changes only on a full match.
    Placeholder q;
    q.begin = at;
    while (i < s.size() && IsDigit(s[i])) q.index += s[i++];
    if (i < s.size() && s[i] == ':') q.colon = s[i++];
    if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) q.hex = s[i++];
    while (i < s.size() && IsDigit(s[i])) q.width += s[i++];
    if (i < s.size() && s[i] == '}') {
      q.end = i + 1;
      p = q;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string StringFormatter::Format(const std::string& format, int value) {
  Placeholder p;
  if (!FindPlaceholder(format, 0, p)) return format;
  // The index is not used, but it must be a number that fits 32 bits.
  B2X_CHECK(!p.index.empty() && p.index.size() <= 9, "!std::string(matches[1]).empty()",
            b2x_msg::kNoPlaceholder);
  // A plain "{0}" ends here, since this form needs the colon.
  B2X_CHECK(!p.colon.empty(), "!std::string(matches[2]).empty()", b2x_msg::kWrong);
  // The cap of 64 keeps padded text within the 96-byte buffer.
  const int width = p.width.empty() ? 0 : std::min(64, std::atoi(p.width.c_str()));
  char text[96];
  // Here the count of zeros is the width: "{0:0000}" with 7 gives three spaces and 7.
  if (p.width == "0000" || p.width == "00") {
    std::snprintf(text, sizeof text, "%*d", static_cast<int>(p.width.size()), value);
  } else if (p.hex == "x") {
    // The width is a minimum: "{0:x2}" turns 10 into 0a and 300 into 12c. A negative value prints
    // as its unsigned pattern, so -1 gives ffffffff.
    std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
  } else if (p.hex == "X") {
    std::snprintf(text, sizeof text, "%0*X", width, static_cast<unsigned>(value));
  } else {
    std::snprintf(text, sizeof text, "%0*d", width, value);
  }
  std::string out;
  size_t copied = 0;
  // Overwrites p, which is possible because the text is already made. For "a{0:x2}b" and 255 it
  // appends a and ff, and the tail b follows after the loop.
  for (size_t from = 0; FindPlaceholder(format, from, p); from = p.end) {
    out.append(format, copied, p.begin - copied);
    out += text;
    copied = p.end;
  }
  out.append(format, copied, std::string::npos);
  return out;
}

std::string StringFormatter::Format(const std::string& format, const std::string& first,
                                    const std::string& second) {
  B2X_CHECK(format == "{0}/{1}", "formatstr == \"{0}/{1}\"", b2x_msg::kUnexpected);
  return first + "/" + second;
}

std::string DoubleToText(double value) {
  // The sign of a NaN shows only through signbit, as comparisons with NaN are false.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  // Seventeen digits are enough to read the same double back; 0.1 becomes 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.*g", 17, value);
  return text;
}

B2XStringBuilder& B2XStringBuilder::operator<<(const char* text) {
  if (text) m_text += text;
  return *this;
}

B2XStringBuilder& B2XStringBuilder::operator<<(int value) {
  m_text += std::to_string(value);
  return *this;
}

B2XStringBuilder& B2XStringBuilder::operator<<(UInt16 value) {
  m_text += std::to_string(value);
  return *this;
}

B2XStringBuilder& B2XStringBuilder::operator<<(double value) {
  // A fresh stream has default formatting, so 1234567.0 is appended as 1.23457e+06.
  std::ostringstream s;
  s << value;
  m_text += s.str();
  return *this;
}

B2XStringBuilder& B2XStringBuilder::operator<<(const std::string& text) {
  m_text += text;
  return *this;
}

char B2XStringBuilder::operator[](size_t index) const {
  if (index >= m_text.size())
    throw Common::Exception("index >= privateString.size()", __LINE__, __FILE__, KYV_FUNCTION,
                            "Array index out of range", 0);
  return m_text[index];
}

}  // namespace kyv
