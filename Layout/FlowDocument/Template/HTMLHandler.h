#pragma once
// A forgiving reader of the HTML that template values carry: it builds no
// tree, hands tags, text and whitespace to a callback object, and reports
// malformed input through the same object while it goes on reading.
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// Tag types of the names the reader knows; every other name is kOther.
namespace HTMLTag {
enum : Int32 {
  kOther = 0, kP = 1, kA = 2, kBr = 3, kHr = 4, kB = 5, kStrong = 6, kEm = 7, kI = 8, kU = 9, kIns = 10,
  kOl = 11, kUl = 12, kLi = 13, kH1 = 14, kH6 = 19, kSpan = 20,
};
}

// The type of a tag name (ASCII case ignored).
Int32 LookupHTMLTag(StringRef name);
inline bool IsVoidHTMLTag(Int32 tag) { return tag == HTMLTag::kBr || tag == HTMLTag::kHr; }

struct HTMLAttribute {
  StringRef name;     // a view into the input
  std::string value;  // character references decoded
  bool no_value = false;
};

struct HTMLElement {
  Int32 m_tag = HTMLTag::kOther;
  std::vector<HTMLAttribute> attributes;
  // The first attribute of that name (ASCII case ignored), or null.
  const HTMLAttribute* Find(StringRef name) const;
};

class HTMLHandler {
public:
  virtual ~HTMLHandler() = default;
  virtual void StartElement(const HTMLElement& el) = 0;
  virtual void EndElement(const HTMLElement& el) = 0;
  virtual void EmptyElement(const HTMLElement& el) = 0;
  virtual void Characters(StringRef text) = 0;
  virtual void Whitespace(StringRef text) = 0;
  // `position` is the byte offset into the input.
  virtual void ParseError(UInt32 position, StringRef message) = 0;
};

// Decodes the numeric and named character references of `text`; problems go
// to `reports` (when given) at `position`. A reference that cannot be used
// stays as written.
std::string DecodeHTMLReferences(StringRef text, HTMLHandler* reports, UInt32 position);

class HTMLTokenizer {
public:
  // `collapse`: a run of whitespace is handed on as one piece, and text
  // stops at whitespace. `hold`: whitespace waits for what follows it, so
  // that none is written right after a start tag or right before an end tag.
  HTMLTokenizer(HTMLHandler& handler, StringRef input, bool collapse, bool hold);
  // Reads one piece (a tag, a text, a whitespace run); false when nothing
  // was left to read.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }

private:
  void ReadTag();
  void ReadText();
  void FlushPending();
  void Report(const char* message);
  UInt32 Offset() const { return m_at; }
  bool AtEnd() const { return m_at >= m_input.Size(); }
  char Peek(UInt32 ahead = 0) const { return m_at + ahead < m_input.Size() ? m_input.Data()[m_at + ahead] : '\0'; }

  HTMLHandler& m_handler;
  StringRef m_input;
  UInt32 m_at = 0;
  StringRef m_pending;
  bool m_has_pending = false;
  bool m_after_start_tag = false;
  bool m_collapse;
  bool m_hold;
};

}  // namespace Layout
}  // namespace kyv
