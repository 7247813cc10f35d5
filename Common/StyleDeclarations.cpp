#include "Common/StyleDeclarations.h"

#include <vector>

namespace kyv {
namespace Common {

namespace {

constexpr const char* kLeadingSpace = " \t\n\r";

// The pieces between separators; no empty piece after a separator at the very
// end (an empty text gives no piece).
std::vector<StringRef> SplitPieces(StringRef text, char separator) {
  std::vector<StringRef> pieces;
  const char* start = text.begin();
  for (const char* p = text.begin(); p != text.end(); ++p) {
    if (*p == separator) {
      pieces.emplace_back(start, p);
      start = p + 1;
    }
  }
  if (start != text.end()) pieces.emplace_back(start, text.end());
  return pieces;
}

bool IsAsciiUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }

}  // namespace

StyleDeclarations::StyleDeclarations(StringRef style) : m_source(style.ToStdString()) {
  const StringRef text(m_source);
  for (StringRef declaration : SplitPieces(text, ';')) {
    if (declaration.IsEmpty()) continue;
    const UInt32 colon = declaration.Find(':');
    if (colon == StringRef::npos) {
      const StringRef whole = declaration.TrimLeft(kLeadingSpace);
      SetProperty(whole, whole);
      continue;
    }
    const StringRef name = declaration.SubStr(0, colon).TrimLeft(kLeadingSpace);
    const StringRef value = declaration.SubStr(static_cast<Int32>(colon + 1)).TrimLeft(kLeadingSpace);
    SetProperty(name, value);
  }
}

void StyleDeclarations::SetProperty(StringRef name, StringRef value) {
  if (name == "font") {
    SetFont(value);
    return;
  }
  if (name == "font-family" && value.Size() >= 2 && value.StartsWith('\'') && value.EndsWith('\'')) {
    m_properties[name.ToStdString()] = value.SubStr(1, value.Size() - 2).ToStdString();
    return;
  }
  if (name.IsEmpty()) return;
  m_properties[name.ToStdString()] = value.ToStdString();
}

// The shorthand: sizes, styles, weights and a family in any order. A family
// quoted in apostrophes stays one word; a family written in several
// capitalised words (Times New Roman) is joined back from its words.
void StyleDeclarations::SetFont(StringRef value) {
  std::vector<StringRef> words;
  const std::vector<StringRef> quoted = SplitPieces(value, '\'');
  if (quoted.size() <= 1) {
    words = SplitPieces(value, ' ');
  } else {
    words.assign(quoted.begin(), quoted.end() - 1);
    const std::vector<StringRef> last = SplitPieces(quoted.back(), ' ');
    if (!last.empty()) words.push_back(last.back());
  }

  bool have_size = false;
  StringRef family;
  for (StringRef word : words) {
    if (word.IsEmpty()) continue;
    if (!have_size && word.Size() >= 2 && word.EndsWith("pt") && ParsePointSize(word) > 0.0) {
      m_properties["font-size"] = word.ToStdString();
      have_size = true;
      continue;
    }
    const UInt32 comma = word.Find(',');
    if (comma != StringRef::npos) word = word.SubStr(0, comma);  // the first family of a list
    if (word.Contains("italic")) {
      m_properties["font-style"] = "italic";
    } else if (word.Contains("bold")) {
      m_properties["font-weight"] = "bold";
    } else if (!word.Contains("normal")) {
      if (family.IsEmpty()) {
        family = word;
      } else if (IsAsciiUpper(family.Front())) {
        // Words of one value lie in order in the same text, so the family
        // can be widened to reach the end of the candidate.
        if (IsAsciiUpper(word.Front()) && word.end() > family.end()) {
          family = StringRef(family.begin(), word.end());
        }
      } else {
        family = word;
      }
    }
  }
  if (!family.IsEmpty()) m_properties["font-family"] = family.ToStdString();
}

ParsedColor StyleDeclarations::GetColor() const {
  const std::string* color = Find("color");
  if (color == nullptr) return ParsedColor();
  // The value keeps its trailing white space, but free-text styles are
  // commonly written as "color:#000000 " and must not lose their colour.
  return ParseCSSColor(StringRef(*color).TrimRight(kLeadingSpace));
}

const std::string* StyleDeclarations::Find(StringRef name) const {
  const auto it = m_properties.find(name.ToStdString());
  return it != m_properties.end() ? &it->second : nullptr;
}

}  // namespace Common
}  // namespace kyv
