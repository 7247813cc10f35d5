#include "Layout/FlowDocument/Template/CSSToLayout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Common/CSSColor.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace Layout {

namespace {

constexpr const char* kSource = "Layout/FlowDocument/Template/CSSToLayout";
constexpr const char* kSpaces = " \t\n\r\f";

[[noreturn]] void Fail(const char* condition, const char* function, const std::string& message) {
  throw TemplateException(condition, 0, kSource, function, message.c_str(), 0);
}

std::string Format(const char* pattern, const std::string& value) {
  std::string out;
  const char* at = std::strstr(pattern, "%s");
  if (at == nullptr) return pattern;
  out.assign(pattern, static_cast<size_t>(at - pattern));
  out += value;
  out += at + 2;
  return out;
}

std::string Trimmed(StringRef s) {
  const std::string v = s.ToStdString();
  const size_t first = v.find_first_not_of(kSpaces);
  if (first == std::string::npos) return std::string();
  const size_t last = v.find_last_not_of(kSpaces);
  return v.substr(first, last - first + 1);
}

std::string Lower(std::string v) {
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v;
}

// A decimal UInt32 and nothing else.
bool ReadUInt(const std::string& s, UInt32& out) {
  if (s.empty() || s.size() > 10) return false;
  UInt64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<UInt64>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<UInt32>(v);
  return true;
}

bool ReadWholeDouble(const std::string& s, double& out) {
  if (s.empty() || s.size() > 63) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

bool ReadHex(const std::string& s, UInt32& out) {
  if (s.empty() || s.size() > 8) return false;
  UInt32 v = 0;
  for (char c : s) {
    UInt32 d;
    if (c >= '0' && c <= '9') d = static_cast<UInt32>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<UInt32>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<UInt32>(c - 'A' + 10);
    else return false;
    v = v * 16 + d;
  }
  out = v;
  return true;
}

// Cuts `s` at the first `sep`: the part before it; `s` becomes the rest
// (empty when there is no separator).
std::string CutAt(std::string& s, char sep) {
  const size_t at = s.find(sep);
  if (at == std::string::npos) {
    std::string all = std::move(s);
    s.clear();
    return all;
  }
  std::string head = s.substr(0, at);
  s.erase(0, at + 1);
  return head;
}

void ApplyListLabel(const std::string& value, iListStyle::iLevel& level) {
  level.ClearFormatParts();
  if (value == "none") return;
  const size_t quote = value.find_first_of("'\"");
  if (quote != std::string::npos) {
    const size_t close = value.find(value[quote], quote + 1);
    const std::string label =
        value.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
    level.AddFormatPart(-1, StringRef(label));
    return;
  }
  static const std::map<std::string, const char*> kBullets = {
      {"disc", "\xE2\x80\xA2"}, {"circle", "\xE2\x97\xA6"}, {"square", "\xE2\x96\xAA"}};
  static const std::map<std::string, UInt8> kFormats = {
      {"decimal", 1},     {"decimal-leading-zero", 11}, {"upper-alpha", 5}, {"upper-latin", 5},
      {"upper-roman", 3}, {"lower-alpha", 4},          {"lower-latin", 4}, {"lower-roman", 2}};
  const auto bullet = kBullets.find(value);
  if (bullet != kBullets.end()) {
    level.AddFormatPart(-1, StringRef(bullet->second));
    return;
  }
  const auto format = kFormats.find(value);
  level.SetNumberFormat(format != kFormats.end() ? format->second : 1);
  level.AddFormatPart(level.GetLevelIndex(), StringRef("."));
}

void ApplyTextDecoration(const std::string& value, iTextStyle& style) {
  std::string rest = value;
  auto next_word = [&rest]() {
    const size_t start = rest.find_first_not_of(kSpaces);
    if (start == std::string::npos) {
      rest.clear();
      return std::string();
    }
    const size_t end = rest.find_first_of(kSpaces, start);
    std::string w = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    return w;
  };
  const std::string first = next_word();
  style.SetUnderline(first == "underline" ? 2 : 0);
  if (first == "line-through") {
    style.SetDoubleStrikeout(false);
    style.SetStrikeout(true);
  } else {
    style.SetStrikeout(false);
  }
  if (first != "underline") return;
  const std::string color = next_word();
  if (color.empty()) return;
  style.SetDecorationColor(ReadCSSColor(StringRef(color)));
  const std::string kind = next_word();
  if (kind.empty()) return;
  static const std::map<std::string, Int32> kKinds = {
      {"solid", 2}, {"double", 8}, {"dotted", 64}, {"dashed", 256}, {"wavy", 65536}};
  const auto found = kKinds.find(kind);
  style.SetUnderline(found != kKinds.end() ? found->second : 2);
}

}  // namespace

double ClampFontSize(double points) {
  if (!(points > 0)) return 0;
  return points < kLargestFontSize ? points : kLargestFontSize;
}

bool IsCSSSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

double ReadCSSLength(StringRef value, const iTextStyle* em_style, const iTextStyle* rem_style,
                     StringRef default_unit) {
  static const char* const kFunction = "kyv::Layout::ReadCSSLength";
  const std::string val = Lower(Trimmed(value));
  if (val.empty()) Fail("!val.empty()", kFunction, "Template error: Invalid CSS length (empty).");
  if (val.find_first_of(kSpaces) != std::string::npos)
    Fail("!val.ContainsAny(\" \\t\\n\\r\\f\")", kFunction, Format("Template error: Invalid CSS length: '%s'.", val));
  if (val.back() == '%')
    Fail("val.back() != '%'", kFunction, Format("Template error: Cannot use relative CSS lengths: '%s'.", val));
  // strtod over a bounded copy, as the number can be no longer than this.
  const std::string head = val.substr(0, 63);
  char* end = nullptr;
  const double num = std::strtod(head.c_str(), &end);
  if (end == head.c_str())
    Fail("val.ConsumeDouble(num)", kFunction, Format("Template error: Expecting number, got: '%s'\n", val));
  std::string unit = val.substr(static_cast<size_t>(end - head.c_str()));
  if (unit.empty()) unit = Lower(default_unit.ToStdString());
  if (unit == "em") return em_style != nullptr ? num * em_style->GetFontSize() : 0.0;
  if (unit == "rem") return rem_style != nullptr ? num * rem_style->GetFontSize() : 0.0;
  static const std::map<std::string, double> kUnits = {{"pt", 1.0},         {"pc", 12.0},
                                                       {"px", 0.75},        {"in", 72.0},
                                                       {"mm", 72.0 / 25.4}, {"cm", 72.0 / 2.54}};
  const auto unit_search = kUnits.find(unit);
  if (unit_search == kUnits.end())
    Fail("unit_search != units.end()", kFunction, Format("Template error: Unrecognized CSS unit: '%s'.", unit));
  return num * unit_search->second;
}

bool ReadCSSArgumentList3(StringRef text, UInt32& r, UInt32& g, UInt32& b, StringRef* rest) {
  std::string s = Trimmed(text);
  if (s.empty() || s[0] != '(') return false;
  s.erase(0, 1);
  const std::string p1 = CutAt(s, ',');
  const std::string p2 = CutAt(s, ',');
  const std::string p3 = CutAt(s, rest != nullptr ? ',' : ')');
  if (rest != nullptr) {
    // The rest is a view into `text`: find where it starts there.
    const std::string remaining = Trimmed(StringRef(s));
    const std::string whole = text.ToStdString();
    const size_t at = remaining.empty() ? whole.size() : whole.rfind(remaining);
    *rest = text.SubStr(static_cast<Int32>(at), static_cast<UInt32>(remaining.size()));
  } else if (!Trimmed(StringRef(s)).empty()) {
    return false;
  }
  return ReadUInt(Trimmed(StringRef(p1)), r) && ReadUInt(Trimmed(StringRef(p2)), g) &&
         ReadUInt(Trimmed(StringRef(p3)), b);
}

bool ReadCSSArgumentList4(StringRef text, UInt32& r, UInt32& g, UInt32& b, double& a) {
  StringRef rest;
  if (!ReadCSSArgumentList3(text, r, g, b, &rest)) return false;
  std::string s = rest.ToStdString();
  const size_t close = s.find(')');
  if (close == std::string::npos) return false;
  if (!Trimmed(StringRef(s.substr(close + 1))).empty()) return false;
  return ReadWholeDouble(Trimmed(StringRef(s.substr(0, close))), a);
}

UInt32 ReadCSSColor(StringRef color) {
  static const char* const kFunction = "kyv::Layout::ReadCSSColor";
  const std::string color_str = color.ToStdString();
  if (color_str.empty()) Fail("!color_str.empty()", kFunction, "Template error: Invalid CSS color (empty).");
  const std::string message = Format("Template error: Invalid CSS color: '%s'.", color_str);
  if (color_str[0] == '#') {
    const std::string hex_str = Trimmed(StringRef(color_str.substr(1)));
    UInt32 hex = 0;
    if (hex_str.size() == 6) {
      if (!ReadHex(hex_str, hex)) Fail("hex_str.ToUIntFromHex(hex)", kFunction, message);
      return 0xFF000000u | hex;
    }
    if (hex_str.size() != 3) Fail("hex_str.size() == 3", kFunction, message);
    const std::string six = {hex_str[0], hex_str[0], hex_str[1], hex_str[1], hex_str[2], hex_str[2]};
    if (!ReadHex(six, hex)) Fail("StringRef(hex_six_str, 6).ToUIntFromHex(hex)", kFunction, message);
    return 0xFF000000u | hex;
  }
  UInt32 r = 0, g = 0, b = 0;
  if (color_str.rfind("rgba", 0) == 0) {
    double a = 0;
    if (!ReadCSSArgumentList4(StringRef(color_str).SubStr(4), r, g, b, a))
      Fail("ReadCSSArgumentList4(color_str.substring(4), r, g, b, a)", kFunction, message);
    if (!(r <= 255 && g <= 255 && b <= 255 && 0 <= a && a <= 1))
      Fail("r <= 255 && g <= 255 && b <= 255 && 0 <= a && a <= 1", kFunction, message);
    const UInt32 alpha = static_cast<UInt32>(a * 255.0);
    return (alpha << 24) | (r << 16) | (g << 8) | b;
  }
  if (color_str.rfind("rgb", 0) == 0) {
    if (!ReadCSSArgumentList3(StringRef(color_str).SubStr(3), r, g, b, nullptr))
      Fail("ReadCSSArgumentList3(color_str.substring(3), r, g, b)", kFunction, message);
    if (!(r <= 255 && g <= 255 && b <= 255)) Fail("r <= 255 && g <= 255 && b <= 255", kFunction, message);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  if (color_str.find('(') != std::string::npos) return 0xFF000000u;
  return Common::LookupNamedColor(StringRef(color_str));
}

void ApplyCSS(StringRef declarations, iTextStyle* text_style, iListStyle::iLevel* list_level,
              const iTextStyle* root_style) {
  if (list_level != nullptr) {
    if (iParagraphStyle* own = list_level->GetParagraphStyleForEdit().Resolve())
      ApplyCSS(declarations, own, nullptr, root_style);
  }
  std::string rest = declarations.ToStdString();
  while (!rest.empty()) {
    std::string piece = CutAt(rest, ';');
    const size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(Trimmed(StringRef(piece.substr(0, colon))));
    std::string val = Trimmed(StringRef(piece.substr(colon + 1)));
    if (name != "font-family") val = Lower(val);
    if (val.find(':') != std::string::npos)
      Fail("!val.Contains(':')", "kyv::Layout::ApplyCSS", Format("Template error: CSS parse error: '%s'", val));
    if (name == "list-style" || name == "list-style-type") {
      if (list_level != nullptr) ApplyListLabel(val, *list_level);
      continue;
    }
    if (text_style == nullptr) continue;
    if (name == "font-size") {
      text_style->SetFontSize(ClampFontSize(ReadCSSLength(StringRef(val), text_style, root_style, StringRef("px"))));
    } else if (name == "font-family") {
      std::string face = val;
      for (char q : {'\'', '"'}) {
        const size_t open = val.find(q);
        if (open == std::string::npos) continue;
        const size_t close = val.find(q, open + 1);
        face = val.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        break;
      }
      text_style->SetFontFace(StringRef(face));
    } else if (name == "font-style") {
      text_style->SetItalic(val == "italic" || val == "oblique");
    } else if (name == "font-weight") {
      text_style->SetBold(val == "bold");
    } else if (name == "text-decoration") {
      ApplyTextDecoration(val, *text_style);
    } else if (name == "background-color") {
      text_style->SetBackgroundColor(ReadCSSColor(StringRef(val)));
    } else if (name == "color") {
      text_style->SetColor(ColorValue{ReadCSSColor(StringRef(val)), false});
    }
  }
}

}  // namespace Layout
}  // namespace kyv
