#pragma once
#include <string>

#include "Common/Types.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {

// Fills the placeholders "{n:xW}" of a format with one number.
class StringFormatter {
public:
  // Every placeholder gets the same text; a format without one comes back
  // unchanged. "{0:x2}" gives two lower-case hex digits, "{0:X8}" eight
  // upper-case ones, "{0:0000}" four columns padded with spaces.
  static std::string Format(const std::string& format, int value);
  // Only "{0}/{1}".
  static std::string Format(const std::string& format, const std::string& first,
                            const std::string& second);
};

// The translator's text of a double: 17 significant digits, "nan" and "inf"
// with their sign.
std::string DoubleToText(double value);

// An append-only text with stream-style insertion.
class B2XStringBuilder : public b2x_object {
public:
  B2XStringBuilder& operator<<(const char* text);
  B2XStringBuilder& operator<<(int value);
  B2XStringBuilder& operator<<(UInt16 value);
  // Six significant digits, as a default output stream writes them.
  B2XStringBuilder& operator<<(double value);
  B2XStringBuilder& operator<<(const std::string& text);
  void Append(const std::string& text) { m_text += text; }
  char operator[](size_t index) const;
  std::string ToString() const { return m_text; }
  size_t Size() const { return m_text.size(); }
  virtual const char* GetTypeName() const { return "StringBuilder"; }

private:
  std::string m_text;
};

}  // namespace kyv
