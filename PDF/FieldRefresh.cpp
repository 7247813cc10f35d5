/*
 * Draws the appearance streams of text, list and combo fields and keeps check box states in step
 * with their values. A document walk visits the fields, moves widget values up to their parents
 * and hands each widget to the annotation refresh; text widgets are then drawn by choosing display
 * text, picking a font that can show it, laying out lines and writing them into a /Tx block,
 * either in a fresh stream or inside the existing one. Stored display text and script formatting
 * outrank the plain value, so stale copies must go before a changed field is redrawn. Font
 * readings are shared per thread scope and, for standard fonts, per process.
 */
#include "PDF/FieldRefresh.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "Common/BidiReordering.h"
#include "Common/Exception.h"
#include "Common/Warn.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "FontSupport/FontDescription.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/DAParser.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Field.h"
#include "PDF/FieldScriptHost.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/TextLayout.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Dict.h"
#include "SDF/FieldTree.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// A reference to a freed object counts as absent, so lookups are tested with this and not with a
// bare null check.
bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

// Widens byte by byte, which gives the right units for ASCII names and for nothing beyond them.
std::u16string U16(const char* ascii) {
  std::u16string out;
  while (*ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii++)));
  return out;
}

// 11 and 12 are vertical tab and form feed. The no-break space and other Unicode spaces are not
// white space here.
bool IsJsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == 11 || c == 12 || c == '\r'; }

bool IsHex(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The integer reading of a formatter argument: leading white space, an
// optional sign, digits; the rest ignored.
int ReadIntArgument(const UString& arg) {
  const std::string s = arg.ConvertToUtf8();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  // The sign is consumed in either case, so a lone "-" ends with no digits and is refused below.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digits = i;
  long long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    value = value * 10 + (s[i] - '0');
    // The bound is one above the largest int, so that "-2147483648" gets through the loop and the
    // range test after the sign is applied rejects a positive 2147483648. Testing at each digit
    // also keeps a long digit string from overflowing the long long.
    if (value > std::numeric_limits<int>::max() + 1LL)
      throw std::invalid_argument("Form field formatting function argument is out of range");
    ++i;
  }
  // Empty text, "abc" and "-" end here, while "2px" reads as 2. AFNumber_Format compares this
  // exact message to tell a missing number from one out of range, so the two texts must change
  // together.
  if (i == digits) {
    KYV_WARN("false", "invalid stoi argument");
    throw std::invalid_argument("invalid stoi argument");
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
    throw std::invalid_argument("Form field formatting function argument is out of range");
  return static_cast<int>(value);
}

// The longest numeric prefix after leading white space; false when there
// is none or it is not a finite double.
bool ReadNumberPrefix(const std::string& s, double& out) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" are numbers and "." or "+" alone
  // are not.
  size_t mantissa = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  // The exponent is taken only when a digit follows it: "1e+5" reads as 100000, but "12e" stops
  // before the e and reads as 12.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  // strtod gets just the scanned prefix and so cannot apply its wider grammar: "0x10" yields the
  // prefix "0", and "inf" or "nan" were refused for having no digits.
  const std::string prefix = s.substr(start, i - start);
  const double v = std::strtod(prefix.c_str(), nullptr);
  // A magnitude beyond a double, such as "1e999", becomes infinity and is reported as no number;
  // out is left untouched.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// Digits after the decimal separator are capped: beyond the precision of a
// double they only add zeros, and a hostile count would only eat memory.
constexpr int kMaxDecimals = 340;

// Styles by example, for 1234.5 with 2 decimals: 0 gives 1,234.50, 1 gives 1234.50, 2 gives
// 1.234,50 and 3 gives 1234,50. The caller must have refused negative decimals, since the count
// sizes the buffer.
std::string FormatFixed(double v, int decimals, int sep_style) {
  decimals = std::min(decimals, kMaxDecimals);
  // The largest finite double has 309 digits before the point, so 400 extra bytes hold them with
  // the sign, the point and the terminator.
  std::vector<char> buf(static_cast<size_t>(decimals) + 400);
  std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
  std::string text(buf.data());
  std::string sign;
  // The sign is set aside so that grouping counts digits alone.
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  std::string whole = text, fraction;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  const bool group = sep_style == 0 || sep_style == 2;
  const char group_char = sep_style == 0 ? ',' : '.';
  const char decimal_char = sep_style >= 2 ? ',' : '.';
  if (group && whole.size() > 3) {
    std::string grouped;
    const size_t lead = whole.size() % 3;
    for (size_t i = 0; i < whole.size(); ++i) {
      // For 1234567 lead is 1 and separators go before indexes 1 and 4. The test i >= lead matters
      // because the subtraction is unsigned: for 12345 lead is 2, and at i = 1 the difference
      // wraps to a multiple of 3, which would put a separator after the first digit. The test on i
      // itself stops a leading separator when lead is 0.
      if (i && (i - lead) % 3 == 0 && i >= lead) grouped.push_back(group_char);
      grouped.push_back(whole[i]);
    }
    whole = grouped;
  }
  std::string out = sign + whole;
  if (!fraction.empty()) out += decimal_char + fraction;
  return out;
}

}  // namespace

// ---- Format actions ----

UString JsUnescapeString(const UString& script) {
  const std::u16string& in = script.GetRep();
  std::u16string out;
  out.reserve(in.size());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = in[i];
    // A backslash at the very end has nothing to escape and is copied.
    if (c != '\\' || i + 1 == n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char16_t next = in[i + 1];
    if (next == 'n') {
      // The escape \n becomes a carriage return, not a line feed.
      out.push_back(13);
      i += 2;
    } else if (next == '"' || next == '\'' || next == '\\') {
      out.push_back(next);
      i += 2;
    } else if (next == 'u') {
      // Fewer than four units are left, so this cannot be a full escape. The backslash and u are
      // kept and the scan goes on behind them. The subtraction cannot wrap, because i + 1 < n
      // holds here.
      if (n - (i + 2) < 4) {
        out.push_back('\\');
        out.push_back('u');
        i += 2;
        continue;
      }
      size_t j = i + 2;
      unsigned value = 0;
      while (j < i + 6 && IsHex(in[j])) {
        const char16_t h = in[j];
        // Setting bit 0x20 folds A to F onto a to f, so both cases give 10 to 15.
        value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        ++j;
      }
      if (j == i + 6) {
        out.push_back(static_cast<char16_t>(value));
      } else {
        out.append(in, i, j - i);
      }
      i = j;
    } else {
      // An escape not known here keeps its backslash, so nothing of the script is lost.
      out.push_back(c);
      out.push_back(next);
      i += 2;
    }
  }
  return UString(out);
}

// Splits text such as AFNumber_Format(2, 0, 0, 0, "$", true) in one pass and returns the number of
// arguments, 6 here, or -1 when it is not a single call. args must have max slots. The name is set
// only on success, while argument slots may already be written on failure. What follows the
// closing parenthesis is not looked at, and empty parentheses count as one empty argument.
int JsParseFunctionCall(const UString& text, UString& name, UString args[], int max) {
  name = UString();
  if (max > 0) args[0] = UString();
  int index = 0;
  char16_t quote = 0;
  bool escape = false;
  bool inside = false;
  std::u16string name_units;
  std::u16string current;
  const std::u16string& in = text.GetRep();
  for (size_t k = 0; k < in.size() && index < max; ++k) {
    const char16_t c = in[k];
    // White space outside quotes is dropped before anything else is tested, so it also vanishes
    // from within names and bare arguments; inside quotes it is kept.
    if (!quote && IsJsSpace(c)) continue;
    if (!inside) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      if (name_units.empty()) {
        if (!letter) return -1;
        name_units.push_back(c);
      } else if (c == '(') {
        inside = true;
      } else if (letter || (c >= '0' && c <= '9')) {
        name_units.push_back(c);
      } else {
        // A unit that fits no name means the script does something other than open with a plain
        // call, as in "x = 1", which stops at the equals sign.
        return -1;
      }
      continue;
    }
    if (quote) {
      if (c == quote && !escape) {
        quote = 0;
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ')') {
      // The last argument has no comma after it, so it is stored here; index is zero based, hence
      // the count is one more.
      args[index] = UString(current);
      name = UString(name_units);
      return index + 1;
    } else if (c == ',') {
      args[index] = UString(current);
      current.clear();
      ++index;
      // A comma after the last slot raises index to max. Without this test the write would land
      // past the array; the loop then ends and the call is refused for having too many arguments.
      if (index < max) args[index] = UString();
    } else {
      current.push_back(c);
      escape = c == '\\';
    }
  }
  // Reached when the text ends before the closing parenthesis or when there are more than max
  // arguments.
  return -1;
}

// Rewrites value as a formatted number, taking decimals, separator style, currency and its side
// from arguments 0, 1, 4 and 5. A count other than 6 or a value that is no number leaves value
// alone; bad numeric arguments throw std::invalid_argument, which JsFormatText catches.
void AFNumber_Format(UString& value, const UString args[], int count) {
  if (count != 6) return;
  const std::string where = args[5].ConvertToUtf8();
  // Whatever is not "false" or "0" puts the currency in front.
  const bool prepend = !(where == "false" || where == "0");
  int decimals = 0, sep_style = 0;
  try {
    decimals = ReadIntArgument(args[0]);
    sep_style = ReadIntArgument(args[1]);
  } catch (const std::invalid_argument& e) {
    if (std::strcmp(e.what(), "invalid stoi argument") == 0)
      KYV_WARN("false", e.what());
    throw;
  }
  if (decimals < 0 || sep_style < 0 || sep_style > 3)
    throw std::invalid_argument("Form field formatting function argument is out of range");
  const std::u16string& units = value.GetRep();
  // With both signs present it is unclear which one is the decimal separator, so the value stays
  // as typed.
  if (units.find(u',') != std::u16string::npos && units.find(u'.') != std::u16string::npos) return;
  UString copy(value);
  // A comma alone is read as the decimal separator: "12,5" becomes 12.5.
  copy.ReplaceChar(',', '.');
  double number = 0;
  if (!ReadNumberPrefix(copy.ConvertToUtf8(), number)) return;
  std::string text = FormatFixed(number, decimals, sep_style);
  const std::string currency = args[4].ConvertToUtf8();
  // The currency goes outside the sign: -1234.5 with "$" in front, 2 decimals and style 0 gives
  // "$-1,234.50". The result is decoded as UTF-8 because the currency text was taken in that form.
  if (!currency.empty()) text = prepend ? currency + text : text + currency;
  value = UString(text, TextEncoding::kUTF8);
}

// Applies a field's /AA /F format action without a script engine, by recognising the one call
// AFNumber_Format in its text. A missing action, a script held in a stream, another call or bad
// arguments leave value unchanged.
void JsFormatText(const Field& field, UString& value) {
  if (value.Empty()) return;
  SDF::Obj* dict = field.GetSDFObj();
  if (!Present(dict) || !dict->IsDict()) return;
  SDF::Obj* action = nullptr;
  SDF::Obj* parent = dict->FindObj("Parent");
  bool is_text = false;
  // GetType throws for a field without /FT. Such a field is merely not a text field here, and its
  // own action can still apply.
  try {
    is_text = field.GetType() == Field::e_text;
  } catch (const Common::Exception&) {
    is_text = false;
  }
  // When a text field's parent has this single kid, the parent's format action goes ahead of the
  // field's own; with more kids the parent's action is not considered.
  if (Present(parent) && parent->IsDict() && is_text) {
    SDF::Obj* kids = parent->FindObj("Kids");
    SDF::Obj* aa = parent->FindObj("AA");
    if (Present(kids) && kids->IsArray() && kids->Size() == 1 && Present(aa) && aa->IsDict()) {
      SDF::Obj* f = aa->FindObj("F");
      if (Present(f)) action = f;
    }
  }
  if (!action) {
    SDF::Obj* aa = dict->FindObj("AA");
    if (!Present(aa) || !aa->IsDict()) return;
    action = aa->FindObj("F");
  }
  if (!Present(action) || !action->IsDict()) return;
  SDF::Obj* js = action->FindObj("JS");
  if (!Present(js) || !js->IsString()) return;
  UString script;
  js->GetAsPDFText(script);
  if (script.Empty()) return;
  UString name;
  UString args[6];
  const int count = JsParseFunctionCall(JsUnescapeString(script), name, args, 6);
  if (count < 0 || name.GetRep() != U16("AFNumber_Format")) return;
  // The call works on a copy, so an exception halfway leaves the caller's text whole.
  UString formatted(value);
  try {
    AFNumber_Format(formatted, args, count);
  } catch (const std::invalid_argument&) {
    const std::string text = "Invalid arguments in '" + field.GetName().ConvertToUtf8() +
                             "' form field formatter function: " + script.ConvertToUtf8();
    KYV_WARN("false", text.c_str());
    return;
  }
  value = formatted;
}

// ---- Fonts ----

namespace {

// Relaxed order is enough for a plain counter, since no other data is published through it.
std::atomic<UInt64> gl_font_reads{0};
// One per thread, so a scope opened on one thread does not hand its cache to another.
thread_local FieldFontScope* gl_font_scope = nullptr;

}  // namespace

// Only the outermost scope on a thread becomes active. A nested one leaves the pointer alone in
// both constructor and destructor, so the outer cache outlives it; scopes must therefore end on
// the thread that opened them, in reverse order.
FieldFontScope::FieldFontScope(SDF::SDFDoc* doc) : mp_doc(doc), m_active(gl_font_scope == nullptr) {
  if (m_active) gl_font_scope = this;
}

FieldFontScope::~FieldFontScope() {
  if (m_active) gl_font_scope = nullptr;
}

// Reads a font dictionary, going through the cache of the thread's scope when the dictionary
// belongs to that scope's document. The cache is keyed by address, so a dictionary must neither be
// freed nor changed while the scope lives. If Load throws, nothing is cached.
FieldTextFont FieldTextFont::Read(SDF::Obj* dict) {
  FieldFontScope* scope = gl_font_scope;
  if (scope == nullptr || scope->mp_doc == nullptr || dict->GetDoc() != scope->mp_doc) {
    FieldTextFont font;
    font.Load(dict);
    return font;
  }
  auto found = scope->m_fonts.find(dict);
  if (found != scope->m_fonts.end()) return found->second;
  FieldTextFont font;
  font.Load(dict);
  scope->m_fonts.emplace(dict, font);
  return font;
}

UInt64 FieldTextFont::ReadCount() noexcept { return gl_font_reads.load(std::memory_order_relaxed); }

// Fills this object from the dictionary: the font, a table from UTF-16 unit to code for simple
// fonts, and the descent. Resetting the width table makes Width ask the font itself.
void FieldTextFont::Load(SDF::Obj* dict) {
  gl_font_reads.fetch_add(1, std::memory_order_relaxed);
  mp_dict = dict;
  m_font = Font(dict);
  m_widths.reset();
  m_codes.clear();
  const bool simple = m_font.IsSimple();
  // Identity-H fonts take the UTF-16 units themselves as codes.
  m_two_byte = !simple;
  if (!m_two_byte) {
    for (UInt32 code = 0; code < 256; ++code) {
      UInt32 cps[4];
      // A code is kept if it stands for one non-zero character that fits a single UTF-16 unit.
      // Ligature codes that map to several characters are left out, because the lookup goes unit
      // by unit.
      if (m_font.MapToUnicode(code, cps, 4) == 1 && cps[0] > 0 && cps[0] < 0x10000)
        m_codes.emplace_back(static_cast<char16_t>(cps[0]), static_cast<UInt8>(code));
    }
    // The first code of a unit serves it.
    std::stable_sort(m_codes.begin(), m_codes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort leaves equal units in code order, so the lowest code survives: if 32 and 160
    // both give a space, 32 stays. The binary search in CodeOf depends on this order.
    m_codes.erase(std::unique(m_codes.begin(), m_codes.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  m_codes.end());
  }
  // Font units become a fraction of the font size: a descent of -207 gives 0.207. A value that is
  // not finite or reaches a whole em is replaced by 0.2.
  const double d = std::fabs(m_font.GetDescent()) / 1000.0;
  m_descent = std::isfinite(d) && d < 1 ? d : 0.2;
}

// Gives the standard font as a dictionary of doc, made and registered there the first time,
// together with its reading. The key under which the document remembers it keeps later calls from
// adding a second dictionary.
FieldTextFont FieldTextFont::Standard(SDF::SDFDoc* doc, const char* base_font) {
  const std::string key = std::string("kyv-field-standard-") + base_font;
  SDF::Obj* dict = doc->FindCreatedFont(key.c_str());
  const bool existing = Present(dict) && dict->IsDict();
  if (!existing) {
    dict = doc->CreateIndirectDict();
    dict->PutName("Type", "Font");
    dict->PutName("Subtype", "Type1");
    dict->PutName("BaseFont", base_font);
    // Symbol and ZapfDingbats have their own built-in encodings; naming WinAnsiEncoding would give
    // their codes other meanings.
    if (std::strcmp(base_font, "ZapfDingbats") && std::strcmp(base_font, "Symbol"))
      dict->PutName("Encoding", "WinAnsiEncoding");
    doc->RegisterCreatedFont(key.c_str(), dict);
  }
  // A dictionary made here reads the same in every document (its program is
  // the standard one or the one configured for the name, its widths the
  // standard metrics), so it is read once per process: appearances are made
  // in a scratch document each, and each read opens and parses the font
  // program. Until the metrics and programs are there it is read each time.
  const Int32 standard = Fnt::FindStandardFont(base_font);
  // A dictionary already in the document is read for itself; just one made above is known to hold
  // exactly these entries and may use the shared reading.
  if (existing || standard == kNoStandardFont || BuiltinFontWidths(standard) == nullptr ||
      !GetStandardFontProgram(standard)) {
    FieldTextFont font;
    font.Load(dict);
    return font;
  }
  static std::mutex mutex;
  static std::map<std::string, FieldTextFont> known;
  std::string known_key(base_font);
  // The configured substitute file is part of the key, so changing the configuration leads to a
  // new reading and not to stale widths. The line feed separates the two names.
  known_key.append(1, '\n').append(GetSubstituteFontFile(base_font));
  FieldTextFont font;
  {
    // The lock is held through the loading too, so threads asking for the same font wait for one
    // reading.
    std::lock_guard<std::mutex> guard(mutex);
    auto found = known.find(known_key);
    if (found == known.end()) {
      FieldTextFont read;
      read.Load(dict);
      // The shared entry gives up its font below, so the 256 widths are taken out first; Width
      // uses this table whenever it is there.
      auto widths = std::make_shared<std::vector<double>>(256);
      for (UInt32 code = 0; code < 256; ++code) (*widths)[code] = read.m_font.GetWidth(code);
      read.m_widths = std::move(widths);
      // The shared entry keeps no document's font alive.
      read.m_font = Font();
      read.mp_dict = nullptr;
      found = known.emplace(known_key, std::move(read)).first;
    }
    font = found->second;
  }
  // The map's entry has no dictionary. The caller's copy gets the one of its own document, while
  // the width table stays shared between copies.
  font.mp_dict = dict;
  return font;
}

namespace {

// The copy in `target` of a font of another document: found through the
// target catalog's map of imported fonts, else imported (with what it
// refers to) and entered there, so that every widget drawn into the target
// shares one copy. Null when the target has no catalog.
SDF::Obj* ImportedFont(SDF::Obj* font, SDF::SDFDoc* target) {
  SDF::Obj* trailer = target->GetTrailer();
  SDF::Obj* catalog = trailer ? trailer->FindObj("Root") : nullptr;
  if (!Present(catalog) || !catalog->IsDict()) return nullptr;
  SDF::Obj* map = catalog->FindObj("__kyvImportedFontMap");
  if (!Present(map) || !map->IsDict()) map = catalog->PutDict("__kyvImportedFontMap");
  // The map is keyed by the font's object number in its source document, written as text.
  const std::string key = std::to_string(font->GetObjNum());
  SDF::Obj* entry = map->FindObj(key.c_str());
  if (Present(entry) && entry->IsNumber()) {
    const double n = entry->GetNumber();
    // The range is tested before the cast, because converting a double outside the range of UInt32
    // is undefined.
    if (n >= 1 && n < 4294967295.0) {
      SDF::Obj* copy = target->GetObjOrNull(static_cast<UInt32>(n));
      SDF::Obj* type = Present(copy) && copy->IsDict() ? copy->FindObj("Type") : nullptr;
      // The recorded number may no longer lead to a font, so the object is checked before it is
      // reused; otherwise the font is imported anew and the entry overwritten.
      if (SDF::Obj::IsName(type) && std::strcmp(type->GetName(), "Font") == 0) return copy;
    }
  }
  SDF::Obj* copy = target->ImportObj(font, true);
  if (!copy) return nullptr;
  map->PutNumber(key.c_str(), copy->GetObjNum());
  return copy;
}

}  // namespace

// Tries the field's own font, then the standard fallback, then a composite font made for the text,
// and returns the standard font if that fails too. The returned dictionary belongs to doc in each
// case, since an appearance can refer only to objects of its own document.
FieldTextFont FieldTextFont::Choose(SDF::Obj* da_font, const UString& text, SDF::SDFDoc* doc,
                                    const char* fallback) {
  // The field's own font serves when it can show every character; fonts
  // made for the text come later. A font of another document is copied
  // into the one written to (once per document).
  // Composite fonts never serve (their codes are not the text's), so they
  // are not read at all: reading one may load a predefined CMap.
  SDF::Obj* da_direct = Present(da_font) && da_font->IsIndirect() ? da_font->GetDirect(true) : da_font;
  const Int32 kind = Present(da_direct) && da_direct->IsDict() ? Fnt::GetFontType(da_direct) : kFontType1;
  const bool composite = kind == kFontType0 || kind == kFontCIDType0 || kind == kFontCIDType2;
  if (Present(da_font) && da_font->IsDict() && da_font->GetDoc() && !composite) {
    try {
      FieldTextFont font = Read(da_font);
      if (font.m_font.IsSimple() && font.CanShow(text)) {
        if (da_font->GetDoc() == doc) return font;
        // An import needs an indirect object. For a direct dictionary the owner serves only when
        // the dictionary is its entire value; one nested in a larger object, such as a resource
        // dictionary, falls through to the standard font.
        SDF::Obj* source = da_font->IsIndirect() ? da_font : nullptr;
        if (!source) {
          SDF::Indirect* owner = da_font->GetIndirect();
          if (owner && owner->GetValue() == da_font) source = owner;
        }
        if (source) {
          if (SDF::Obj* copy = ImportedFont(source, doc)) {
            // The copy reads as its source does: only the dictionary the
            // appearance names differs.
            FieldTextFont imported = font;
            imported.mp_dict = copy;
            return imported;
          }
        }
      }
    } catch (const Common::Exception&) {
      // An unreadable font: the standard one stands in.
    }
  }
  FieldTextFont standard = Standard(doc, fallback);
  if (standard.CanShow(text)) return standard;
  try {
    FontSupport::FontDescription desc;
    desc.ParsePostScriptName(StringRef(fallback));
    desc.AddText(text);
    Font made;
    Font::CreateIdentityFont(made, *doc, desc, StringRef(), 0);
    if (SDF::Obj* dict = made.GetSDFObj()) {
      FieldTextFont font;
      font.Load(dict);
      return font;
    }
  } catch (const Common::Exception&) {
    // No font for the text: the standard one shows what it can.
  }
  return standard;
}

// Returns the font's code for a UTF-16 unit, or -1 when it has none. Two-byte fonts answer with
// the unit itself for everything but zero, so there CanShow says nothing about whether a glyph
// exists.
Int32 FieldTextFont::CodeOf(char16_t unit) const {
  if (m_two_byte) return unit == 0 ? -1 : static_cast<Int32>(unit);
  auto it = std::lower_bound(m_codes.begin(), m_codes.end(), unit,
                             [](const auto& entry, char16_t u) { return entry.first < u; });
  return it != m_codes.end() && it->first == unit ? it->second : -1;
}

bool FieldTextFont::CanShow(const UString& text) const {
  for (char16_t c : text.GetRep()) {
    // Line breaks steer the layout and are not drawn, so a font need not have codes for them.
    if (c == '\r' || c == '\n') continue;
    if (CodeOf(c) < 0) return false;
  }
  return true;
}

// The width at font size 1; callers multiply by the size. A unit the font lacks is measured as the
// question mark that Codes and Literal put in its place, so measured and drawn text agree.
double FieldTextFont::Width(const UString& text) const {
  double w = 0;
  for (char16_t c : text.GetRep()) {
    const Int32 own = CodeOf(c);
    const Int32 code = own >= 0 ? own : CodeOf('?');
    if (code >= 0) w += m_widths ? (*m_widths)[static_cast<UInt32>(code) & 0xFF] : m_font.GetWidth(static_cast<UInt32>(code));
  }
  return w / 1000.0;
}

std::string FieldTextFont::Codes(const UString& text) const {
  std::string out;
  for (char16_t c : text.GetRep()) {
    if (c == '\r' || c == '\n') continue;
    if (m_two_byte) {
      // Two-byte codes are written high byte first, as composite fonts with Identity-H read them.
      out.push_back(static_cast<char>(c >> 8));
      out.push_back(static_cast<char>(c & 0xFF));
      continue;
    }
    Int32 code = CodeOf(c);
    if (code < 0) code = CodeOf('?') >= 0 ? CodeOf('?') : '?';
    out.push_back(static_cast<char>(code));
  }
  return out;
}

// Writes the text as a PDF string operand ready for Tj: hexadecimal for two-byte fonts, so "AB"
// gives <00410042>, and a parenthesised string with escapes for simple ones.
std::string FieldTextFont::Literal(const UString& text) const {
  if (m_two_byte) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex = "<";
    for (char16_t c : text.GetRep()) {
      if (c == '\r' || c == '\n') continue;
      for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(kHex[(c >> shift) & 15]);
    }
    return hex + ">";
  }
  std::string out = "(";
  for (char16_t c : text.GetRep()) {
    if (c == '\r' || c == '\n') continue;
    Int32 code = CodeOf(c);
    if (code < 0) code = CodeOf('?') >= 0 ? CodeOf('?') : '?';
    const char b = static_cast<char>(code);
    // An unescaped parenthesis or backslash would end the string early or change what follows it.
    if (b == '(' || b == ')' || b == '\\') out.push_back('\\');
    // PDF readers turn a raw carriage return inside a literal string into a line feed, so this
    // code has to be written as an escape.
    if (code == '\r') {
      out += "\\r";
      continue;
    }
    out.push_back(b);
  }
  out += ")";
  return out;
}

// ---- Appearance pieces ----

void RemoveFontOperators(std::string& da) {
  // Cuts out each font selection from its slash to the end of Tf: "/Helv 12 Tf 0 g" leaves " 0 g".
  // The search stops at the first " Tf" that does not end a token or has no name before it.
  for (;;) {
    const size_t tf = da.find(" Tf");
    if (tf == std::string::npos) break;
    const size_t after = tf + 3;
    if (after < da.size() && !std::isspace(static_cast<unsigned char>(da[after]))) break;
    const size_t slash = da.rfind('/', tf);
    if (slash == std::string::npos) break;
    da.erase(slash, after - slash);
  }
  if (da.empty()) return;
  // White space at both ends lets the caller append its own font operator directly without two
  // tokens running together.
  if (!std::isspace(static_cast<unsigned char>(da.back()))) da.push_back(' ');
  if (!std::isspace(static_cast<unsigned char>(da.front()))) da.insert(da.begin(), ' ');
}

namespace {

int WidgetRotation(SDF::Obj* widget) {
  const Int32 r = Annot(widget).GetRotation();
  // The first remainder can be negative, so a turn is added and the remainder taken again: -90
  // gives 270. Angles that are not quarter turns count as 0.
  const Int32 q = ((r % 360) + 360) % 360;
  return q == 90 || q == 180 || q == 270 ? q : 0;
}

bool HasMKKey(SDF::Obj* widget, const char* key) {
  SDF::Obj* mk = widget->FindObj("MK");
  return Present(mk) && mk->IsDict() && Present(mk->FindObj(key));
}

// Border widths from files are bounded: beyond this they only overflow.
double SaneWidth(double w) { return std::isfinite(w) && w >= 0 ? std::min(w, 1e4) : 1; }

}  // namespace

// Gives a finished stream its form entries. Width and height are those of the widget on the page;
// the content is laid out upright and turned by the matrix, so quarter turns swap the sides of the
// box: a 100 by 20 widget turned by 90 gets a BBox of 20 by 100.
void SetFormXObjectGeometry(SDF::Obj* stream, double width, double height, SDF::Obj* widget) {
  const int r = WidgetRotation(widget);
  stream->PutName("Type", "XObject");
  stream->PutName("Subtype", "Form");
  stream->PutNumber("FormType", 1);
  if (r == 90 || r == 270)
    stream->PutRect("BBox", 0, 0, height, width);
  else
    stream->PutRect("BBox", 0, 0, width, height);
  Common::Matrix2D m;
  if (r == 90) m = Common::Matrix2D(0, 1, -1, 0, height, 0);
  if (r == 180) m = Common::Matrix2D(-1, 0, 0, -1, width, height);
  if (r == 270) m = Common::Matrix2D(0, -1, 1, 0, 0, width);
  stream->PutMatrix("Matrix", m);
}

// Builds the content for fill, border and bevel from /MK and the border style, and ends with a
// clip path. There is no q and Q around it, so the clip stays in force for the text the caller
// writes next. Without a valid rectangle or /MK the result is empty and nothing is clipped.
std::string WidgetBackgroundAndBorder(SDF::Obj* widget, const RefreshAppearanceOptions* options) {
  Annot annot(widget);
  Annots::ContentWriter w;
  if (!annot.HasValidRect()) return std::string();
  SDF::Obj* mk = widget->FindObj("MK");
  if (!Present(mk) || !mk->IsDict()) return std::string();
  const Rect rect = annot.GetRect();
  double W = rect.Width(), H = rect.Height();
  const int rot = WidgetRotation(widget);
  // The drawing happens in unrotated space, matching the box from SetFormXObjectGeometry.
  if (rot == 90 || rot == 270) std::swap(W, H);
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const double bw = SaneWidth(bs.width);
  const bool rounded = options && options->GetUseRoundedCorners() && bs.hr >= 0.1 && bs.vr >= 0.1;
  // Adds a closed box to the path and leaves painting to the caller. Radii are held to half a
  // side, or opposite corners would overlap; the arcs run anticlockwise from the lower right
  // corner.
  auto box_path = [&](double x, double y, double bw_w, double bw_h) {
    if (rounded) {
      const double rx = std::min(bs.hr, bw_w / 2), ry = std::min(bs.vr, bw_h / 2);
      w.MoveTo(x + rx, y);
      w.LineTo(x + bw_w - rx, y);
      Annots::AppendArc(w, x + bw_w - rx, y + ry, rx, ry, 270, 90, true);
      w.LineTo(x + bw_w, y + bw_h - ry);
      Annots::AppendArc(w, x + bw_w - rx, y + bw_h - ry, rx, ry, 0, 90, true);
      w.LineTo(x + rx, y + bw_h);
      Annots::AppendArc(w, x + rx, y + bw_h - ry, rx, ry, 90, 90, true);
      w.LineTo(x, y + ry);
      Annots::AppendArc(w, x + rx, y + ry, rx, ry, 180, 90, true);
      w.Close();
    } else {
      w.Rect(x, y, bw_w, bw_h);
    }
  };
  const bool inner_style = bs.style == Annot::BorderStyle::e_solid ||
                           bs.style == Annot::BorderStyle::e_beveled ||
                           bs.style == Annot::BorderStyle::e_inset;
  const Annot::Color bg = Annots::MKColor(widget, "BG");
  if (bg.count > 0) {
    Annot::Color fill = bg;
    // Colours have 1, 3 or 4 components. Another count cannot pick a colour operator and is drawn
    // as black in gray.
    if (fill.count != 1 && fill.count != 3 && fill.count != 4) fill.count = 1, fill.c[0] = 0;
    w.SetColor(fill, false);
    if (inner_style)
      box_path(bw / 2, bw / 2, W - bw, H - bw);
    else
      box_path(0, 0, W, H);
    w.Op("f");
  }
  if (HasMKKey(widget, "BC")) {
    const Annot::Color bc = Annots::MKColor(widget, "BC");
    if (bc.count > 0) {
      w.SetLineWidth(bw);
      if (bs.style == Annot::BorderStyle::e_dashed) w.Op("[3] 0 d");
      w.SetColor(bc, true);
      if (bs.style == Annot::BorderStyle::e_underline) {
        w.MoveTo(0, bw / 2);
        w.LineTo(W, bw / 2);
      } else {
        // A stroke lies half on either side of its path, so moving the path in by half the width
        // keeps the line within the box.
        box_path(bw / 2, bw / 2, W - bw, H - bw);
      }
      w.Op("S");
      // The dash pattern is graphics state and would otherwise carry over to later strokes.
      if (bs.style == Annot::BorderStyle::e_dashed) w.Op("[] 0 d");
    }
    // Fills one L-shaped half of the bevel, between one and two border widths from the edge: left
    // and top when upper is true, bottom and right when not.
    auto band = [&](bool upper, double gray) {
      w.Num(gray);
      w.Op("g");
      if (upper) {
        w.MoveTo(bw, bw);
        w.LineTo(bw, H - bw);
        w.LineTo(W - bw, H - bw);
        w.LineTo(W - 2 * bw, H - 2 * bw);
        w.LineTo(2 * bw, H - 2 * bw);
        w.LineTo(2 * bw, 2 * bw);
      } else {
        w.MoveTo(W - bw, H - bw);
        w.LineTo(W - bw, bw);
        w.LineTo(bw, bw);
        w.LineTo(2 * bw, 2 * bw);
        w.LineTo(W - 2 * bw, 2 * bw);
        w.LineTo(W - 2 * bw, H - 2 * bw);
      }
      w.Op("h");
      w.Op("f");
    };
    if (bs.style == Annot::BorderStyle::e_beveled) {
      // A raised look has the upper left light and the lower right dark; the inset style uses gray
      // on both halves with the darker one at the upper left.
      band(true, 1);
      band(false, 0.75293);
    } else if (bs.style == Annot::BorderStyle::e_inset) {
      band(false, 0.75293);
      band(true, 0.50195);
    }
  }
  if (bs.style == Annot::BorderStyle::e_beveled || bs.style == Annot::BorderStyle::e_inset)
    w.Rect(2 * bw, 2 * bw, W - 4 * bw, H - 4 * bw);
  else
    w.Rect(bw, 0, W, H);
  // W marks the path as a clip and n ends it without painting; W has no effect until a path-ending
  // operator follows.
  w.Op("W");
  w.Op("n");
  return w.Text();
}

// ---- Text layout ----

bool IsRightToLeftText(const std::u16string& text) {
  for (char16_t c : text) {
    // The first character with a strong direction decides. Digits, spaces and punctuation are
    // passed over, and text without a strong character counts as left to right.
    const Int32 d = ICU::GetStrongDirection(c);
    if (d == 0 || d == 1) return d == 1;
  }
  return false;
}

namespace {

bool HasLatinLetter(const std::u16string& text) {
  for (char16_t c : text) {
    // The range FB00 to FB06 holds the Latin ligatures such as fi and fl, which count as letters
    // too.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFB00 && c <= 0xFB06)) return true;
  }
  return false;
}

}  // namespace

// Adds a piece to a line kept in display order. Pieces that run against the line's direction
// gather in run, so that each later one lands on the right side of the former: to "ab " a
// left-to-right line adds right-to-left X and then Y as "ab X" and "ab YX". The same run must be
// passed for successive pieces of a line and reset when a new line starts.
std::u16string JoinRunText(const std::u16string& line, const std::u16string& piece, bool rtl_line,
                           TextRunJoin& run) {
  if (!rtl_line) {
    if (!IsRightToLeftText(piece)) {
      run.open = false;
      return line + piece;
    }
    if (!run.open) {
      run.open = true;
      run.s = line;
      run.r.clear();
    }
    run.r = piece + run.r;
    return run.s + run.r;
  }
  if (HasLatinLetter(piece)) {
    if (!run.open) {
      run.open = true;
      run.r = line;
      run.s.clear();
    }
    // In a right-to-left line, Latin pieces read left to right in front of what the line held:
    // with "X" in the line, "ab" and "cd" give "abX" and then "abcdX".
    run.s += piece;
    return run.s + run.r;
  }
  run.open = false;
  if (!piece.empty() && (piece[0] == '\n' || piece[0] == '\r')) return line + piece;
  return piece + line;
}

// Breaks text into at most max_lines lines no wider than width where it can, measured at the given
// size. Words are first put in reading order, then joined by JoinRunText into display order. Text
// beyond the last line is dropped.
std::vector<UString> WrapTextLines(const UString& text, const FieldTextFont& font, double size,
                                   double width, int max_lines) {
  std::vector<UString> lines;
  std::u16string line;
  TextRunJoin run;
  double x = 0;
  auto emit = [&]() {
    lines.push_back(UString(line));
    line.clear();
    x = 0;
    run = TextRunJoin();
  };
  auto width_of = [&](const std::u16string& s) { return font.Width(UString(s)) * size; };
  const bool rtl = IsRightToLeftText(text.GetRep());
  std::vector<UString> units;
  SplitTextIntoWrapUnits(text, units, false);
  std::vector<std::u16string> words;
  words.reserve(units.size());
  for (const UString& unit : units) {
    std::u16string word = unit.GetRep();
    // Lone carriage returns become line feeds, so the steps below have one kind of break to test.
    if (word.size() == 1 && word[0] == u'\r') word[0] = u'\n';
    words.push_back(std::move(word));
  }
  // Word order per segment between line feeds: a right-to-left text goes
  // word by word from its end; runs of words of the other direction read
  // the other way again.
  for (size_t begin = 0; begin < words.size();) {
    size_t end = begin;
    while (end < words.size() && words[end] != u"\n") ++end;
    if (rtl) std::reverse(words.begin() + begin, words.begin() + end);
    for (size_t k = begin; k < end;) {
      if (IsRightToLeftText(words[k]) == rtl) {
        ++k;
        continue;
      }
      // The words A X Y B, with X and Y right-to-left, become A Y X B here. JoinRunText later puts
      // X before Y again, so a line holding the four reads A X Y B, while a break between them
      // keeps Y on the earlier line.
      size_t stop = k + 1;
      while (stop < end && (rtl ? HasLatinLetter(words[stop]) : !HasLatinLetter(words[stop]))) ++stop;
      std::reverse(words.begin() + k, words.begin() + stop);
      k = stop;
    }
    // Skips the line feed that ended the segment; it keeps its place, so reordering does not cross
    // a forced break.
    begin = end + 1;
  }
  for (std::u16string& word : words) {
    if (word.empty()) continue;
    if (static_cast<int>(lines.size()) >= max_lines) break;
    // A break ends the line even when it is empty, so two breaks in a row leave a blank line.
    if (word == u"\n") {
      emit();
      continue;
    }
    // A word wider than the box is cut into pieces that fit: from its end
    // in right-to-left text.
    while (width_of(word) > width && static_cast<int>(lines.size()) < max_lines) {
      // The whole word is known not to fit, so the search starts one unit shorter.
      size_t k = word.size() - 1;
      auto piece_of = [&](size_t n) { return rtl ? word.substr(word.size() - n) : word.substr(0, n); };
      auto candidate = [&](size_t n) {
        // Trial joins work on a copy of the run; changing the real one would spoil the join that
        // is finally made.
        TextRunJoin copy = run;
        return JoinRunText(line, piece_of(n), rtl, copy);
      };
      while (k >= 2 && width_of(candidate(k)) > width) --k;
      // At least two units must fit beside what the line already holds, else the cutting stops.
      // This also ends the loop for a box too narrow for text.
      if (k < 2 || width_of(candidate(k)) > width) break;
      line = JoinRunText(line, piece_of(k), rtl, run);
      emit();
      word = rtl ? word.substr(0, word.size() - k) : word.substr(k);
    }
    const double w = width_of(word);
    if (x + w > width && !line.empty()) emit();
    line = JoinRunText(line, word, rtl, run);
    // The joined line is measured anew, so x covers what is actually drawn.
    x = width_of(line);
  }
  if (!line.empty() && static_cast<int>(lines.size()) < max_lines) lines.push_back(UString(line));
  if (static_cast<int>(lines.size()) > max_lines) lines.resize(static_cast<size_t>(max_lines));
  return lines;
}

namespace {

UString StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  if (!data) return UString();
  Filters::FilterReader reader(data.get());
  std::string bytes;
  char buf[1024];
  // A value shown in a field is text, not a document: a megabyte is plenty.
  while (bytes.size() < (1u << 20)) {
    const size_t got = reader.Read(reinterpret_cast<UChar*>(buf), sizeof buf);
    if (got == 0) break;
    bytes.append(buf, got);
  }
  return UString(bytes, TextEncoding::kPDFText);
}

// The value text of a text or choice widget; false when nothing is drawn.
// `width_factor` becomes 1.05 when the text comes as lines a client wrapped
// itself (they were measured a little narrower than the box).
bool FieldDisplayText(SDF::Obj* widget, const Field& field, UString& text, bool multiselect,
                      double& width_factor) {
  SDF::SDFDoc* doc = widget ? widget->GetDoc() : nullptr;
  FieldScriptHost* host = IsJavaScriptEnabled() ? ScriptHostFor(doc) : nullptr;
  if (host) {
    // The document's own Format script decides what the field shows.
    Annot(widget).RemoveCustomDataMember("kyv-formatted-value");
    text = host->FormatValue(field);
    return true;
  }
  // Display text stored on the widget goes ahead of /V, so whoever changes a value has to remove
  // it, as RefreshChangedFieldAppearances does.
  const std::string formatted = Annot(widget).GetCustomDataMember("kyv-formatted-value");
  if (!formatted.empty()) {
    text = UString(formatted, TextEncoding::kUTF8);
    return true;
  }
  SDF::Obj* v = field.GetValue();
  if (!Present(v)) {
    text = UString();
    return true;
  }
  if (v->IsString()) {
    SDF::Obj* opt = field.GetOpt();
    // A single choice shows the display half of its option. With multiselect on, the string is
    // shown as it stands.
    if (!multiselect && opt)
      text = GetOptionDisplayText(v, opt);
    else
      v->GetAsPDFText(text);
    JsFormatText(field, text);
    const std::string wrapped = Annot(widget).GetCustomDataMember("kyv-wrapped-text-lines");
    if (!wrapped.empty()) {
      try {
        text = UString(Annots::CreateContentsFromKyvWrappedTextLines(wrapped), TextEncoding::kUTF8);
        width_factor = 1.05;
      } catch (const Common::Exception&) {
        // Lines that do not read leave the value as it is.
      }
    }
    return true;
  }
  if (v->IsStream()) {
    text = StreamText(v);
    return true;
  }
  if (v->IsArray()) {
    // Several selected values have no single text. The list box still shows them, because it takes
    // its selection from GetSelectedOptions.
    text = UString();
    return true;
  }
  // Names, numbers and other kinds have no display text, and the caller then writes no text
  // content at all.
  return false;
}

std::string Matrix(double a, double b, double c, double d, double h, double v) {
  Annots::ContentWriter w;
  w.Num(a);
  w.Num(b);
  w.Num(c);
  w.Num(d);
  w.Num(h);
  w.Num(v);
  w.Op("Tm");
  return w.Text();
}

std::string Num(double v) {
  Annots::ContentWriter w;
  w.Num(v);
  return w.Text();
}

}  // namespace

// Returns the operators that belong between a BT and an ET the caller writes, and enters the font
// in the writer's resources. The text is settled first because the font is chosen by it, and the
// layout needs the font's widths. One of three layouts follows: list box, wrapped lines or single
// line. Throws when the field has no type.
std::string GenerateTextFieldContent(SDF::Obj* widget, const Rect& rect, int rotation,
                                     SDF::SDFDoc* target_doc, ElementWriterImpl& writer) {
  Field field(widget);
  const int type = field.GetType();
  const bool multiselect = field.GetFlag(Field::e_multiselect);
  const bool password = field.GetFlag(Field::e_password);
  UString text;
  double width_factor = 1;
  if (!FieldDisplayText(widget, field, text, multiselect, width_factor)) return std::string();
  if (password) {
    // Masking comes before the font choice, so the font has to show just the star, and the value's
    // characters do not reach the stream.
    std::u16string stars(text.GetLength(), u'*');
    text = UString(stars);
  }
  if (!text.Empty()) {
    Int32 level = 0;
    for (UInt32 cp : text) {
      const Int32 d = ICU::GetStrongDirection(cp);
      if (d == 0 || d == 1) {
        level = d;
        break;
      }
    }
    // Glyphs are painted from left to right, so text whose first strong character is right-to-left
    // is put in display order first.
    if (level == 1) text = ICU::LogicalToVisual(text, 1, false);
  }

  // The DA: its font, size and colours.
  SDF::SDFDoc* doc = widget->GetDoc();
  SDF::Obj* da = GetFieldDefaultAppearance(field);
  SDF::Obj* form = GetAcroForm(doc);
  SDF::Obj* dr = form ? form->FindObj("DR") : nullptr;
  SDF::Obj* field_dr = field.GetInheritedAttribute("DR");
  double size = 0, da_leading = 0;
  SDF::Obj* da_font = nullptr;
  // Black, for fields without a usable default appearance.
  std::string da_text = "0 g";
  if (Present(da) && da->IsString()) {
    da_text = da->GetAsPDFText();
    try {
      DAParser parser(doc);
      ElementBuilderImpl builder;
      parser.Parse(builder, nullptr, da, Present(dr) ? dr : nullptr,
                   Present(field_dr) ? field_dr : nullptr);
      size = parser.GetFontSize();
      da_leading = parser.GetLeading();
      da_font = builder.CurrentGState().GetFontDict();
    } catch (const Common::Exception&) {
      // Size 0 means automatic, so an unreadable default appearance leads to a size worked out
      // from the box.
      size = 0;
    }
  }
  if (!std::isfinite(size) || size < 0) size = 0;
  size = std::min(size, 10000.0);
  // The font operator goes because the chosen font may differ and has its own resource name;
  // set_font writes it later. The colour operators stay.
  RemoveFontOperators(da_text);
  const FieldTextFont font = FieldTextFont::Choose(da_font, text, target_doc);
  const std::string font_name = writer.AddResource("Font", "F", font.GetDict());

  Annot annot(widget);
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  double bw = SaneWidth(bs.width);
  // These styles draw a second band inside the border, so the text has to keep twice the distance.
  if (bs.style == Annot::BorderStyle::e_beveled || bs.style == Annot::BorderStyle::e_inset) bw *= 2;
  double W = rect.Width(), H = rect.Height();
  if (rotation == 90 || rotation == 270) std::swap(W, H);
  bool multiline = field.GetFlag(Field::e_multiline);
  const bool comb = !multiline && !password && field.GetFlag(Field::e_comb);
  const bool combo = field.GetFlag(Field::e_combo);
  int q = field.GetJustification();
  if (q != 1 && q != 2) q = 0;
  const double Hp = H - 2 * bw;
  const double Wp = (W - 2 * bw) * width_factor;
  const std::u16string& units = text.GetRep();
  const bool has_break = units.find(u'\r') != std::u16string::npos || units.find(u'\n') != std::u16string::npos;

  // A box too low for two lines of 12 is treated as a single line when the text is too wide at 12
  // but fits at 5.9. With 100 units of room, text 10 wide at size 1 needs 120 and 59, so it is
  // shrunk and not wrapped.
  if (multiline && size == 0 && !text.Empty() && Hp < 24 && !has_break) {
    const double at12 = font.Width(text) * 12;
    if (at12 > Wp && font.Width(text) * 5.9 < Wp) multiline = false;
  }

  std::string out = da_text;
  auto set_font = [&](double s) { out += "/" + font_name + " " + Num(s) + "Tf\n"; };

  if (type == Field::e_choice && !combo) {
    // List box.
    double s = size, lead;
    SDF::Obj* opt = field.GetOpt();
    if (s == 0) {
      s = 12;
      lead = 14.4;
      double maxw = 0;
      if (opt)
        for (int i = 0; i < opt->Size(); ++i) {
          SDF::Obj* e = opt->GetAt(i);
          if (Present(e) && e->IsString()) {
            UString t;
            e->GetAsPDFText(t);
            maxw = std::max(maxw, font.Width(t) * 12);
          }
        }
      if (maxw > Wp && maxw > 0) {
        // The widest option sets the size: 240 wide at 12 in a room of 120 gives 6, with a row
        // height of 7.2.
        s = std::floor(Wp / maxw * 12);
        lead = 1.2 * s;
      }
    } else {
      lead = 1.2 * s;
    }
    // Without options, or when a narrow box pushed the size to zero or below, there are no rows to
    // draw. Written as a negated comparison, the test also catches NaN, and it protects the
    // division by lead below.
    if (!opt || !(lead > 0)) return out;
    set_font(s);
    const double e = -font.Descent() * s;
    double mx = bw + 2, my = H - std::min(H, 1.2 * s) - 1.5;
    const std::vector<int> sel = GetSelectedOptions(widget);
    const int count = opt->Size();
    // Row counts from file sizes stay within what a box can show.
    const double r = std::max(-1e6, std::min(Hp / lead, 1e6));
    const double rows = std::ceil(r) + 0.1;
    int n = rows > 1e6 ? 1000000 : static_cast<int>(rows);
    int first = 0, last = std::min(n, count) - 1;
    if (!sel.empty()) {
      const int s0 = sel[0];
      // Fewer options follow the first selected one than the box has rows, so the list is drawn
      // from its end. With 10 options, room for 3.5 rows and index 8 selected, n drops from 4 to 3
      // and options 7 to 9 show.
      if (n > count - s0) {
        const double p = r - static_cast<double>(static_cast<Int64>(r + 0.001));
        if (p < 0.85)
          n -= 1;
        else
          my += (p - 1) * lead;
        first = std::max(0, count - n);
        last = count - 1;
      } else {
        // The first selected option goes to the top. An index of -1, for a value not among the
        // options, starts the list at 0 and highlights no row.
        first = std::max(0, s0);
        last = std::min(first + n, count) - 1;
      }
    }
    size_t j = 0;
    for (int i = first; i <= last; ++i) {
      // Rows and selection are walked together, and j moves on only when its row is drawn; this
      // relies on ascending indexes.
      const bool highlight = j < sel.size() && sel[j] == i;
      if (highlight) {
        // A path cannot be painted inside a text object, so the text is closed around the
        // rectangle and opened again. The q is matched by the Q after the row, which brings back
        // the colour of the default appearance.
        out += "ET\nq\n0.6 0.75 0.85 rg\n" + Num(bw) + Num(my + e) + Num(Wp) + Num(lead) + "re\nf\nBT\n";
        set_font(s);
        out += "0 g\n";
        ++j;
      }
      SDF::Obj* entry = opt->GetAt(i);
      SDF::Obj* shown = nullptr;
      if (Present(entry) && entry->IsString()) shown = entry;
      // An option may be a pair of export value and display text; the second one is shown.
      if (Present(entry) && entry->IsArray() && entry->Size() >= 2 && SDF::Obj::IsString(entry->GetAt(1)))
        shown = entry->GetAt(1);
      if (shown) {
        UString t;
        shown->GetAsPDFText(t);
        out += Matrix(1, 0, 0, 1, mx, my) + font.Literal(t) + " Tj\n";
        // The baseline moves only for options that were drawn, so an unreadable entry leaves no
        // gap.
        my -= lead;
      }
      if (highlight) out += "ET\nQ\nBT\n";
    }
    return out;
  }

  if (multiline) {
    const double d12 = font.Descent() * 12;
    const double k = 0.8 + std::min(std::max(d12 / 9.6 - 1, 0.0), 1.0);
    double s = size, lead, h;
    if (s == 0) {
      double lo = 0, hi = 0.85 * H, mid = 0;
      // Searches the automatic size by halving the range from 0 to 85 percent of the height. It
      // stops when the wrapped lines come within 1 unit of that height or the range is down to
      // 0.1; the count of 100 bounds it in case the numbers do not converge.
      for (int it = 0; hi - lo > 0.1 && it < 100; ++it) {
        mid = (lo + hi) / 2;
        const double l = 1.2 * mid;
        const int maxl = l > 0 ? static_cast<int>(std::min(std::max(0.0, 0.85 * H) / l, 1e6)) : 0;
        const int lines = static_cast<int>(WrapTextLines(text, font, mid, W, maxl).size());
        const double rem = 0.85 * H - lines * l;
        if (std::fabs(rem) < 1) break;
        if (rem > 0)
          lo = mid;
        else
          hi = mid;
      }
      s = mid;
      // The found size is held between 4 and 12, with a line height of 1.2 times the size.
      if (s < 4) {
        s = 4;
        lead = 4.8;
      } else if (s > 12) {
        s = 12;
        lead = 14.4;
      } else {
        lead = 1.2 * s;
      }
      h = 0.85 * H;
    } else {
      lead = std::isfinite(da_leading) && da_leading > 0 ? da_leading : 1.2 * s;
      h = Hp;
    }
    // At least one line is allowed even in a box lower than a line. A height of 40 with a leading
    // of 14.4 gives 2.
    const int max_lines = std::max(1, static_cast<int>(std::min(std::max(0.0, h) / lead, 1e6)));
    set_font(s);
    double lh = 1.2 * s;
    // In a box lower than one line the first baseline is placed as a share of the height, so that
    // it does not fall below the box.
    if (lh > H) lh = k * H;
    const double y0 = H - lh;
    const double yo = y0 > 3 ? 1.5 : 0;
    double mx = bw + (q == 0 ? 2 : 0), my = y0 - yo;
    const std::vector<UString> lines = WrapTextLines(text, font, s, Wp, max_lines);
    if (lines.size() > 1) my += (yo + lh - k * s) / 3;
    for (const UString& line : lines) {
      const double lw = font.Width(line) * s;
      // The shift is found for each line from its own width: half the free room for centred text,
      // all of it for right-aligned text.
      const double dx = q == 1 ? (Wp - lw) / 2 : q == 2 ? Wp - lw : 0;
      out += Matrix(1, 0, 0, 1, mx + dx, my) + font.Literal(line) + " Tj\n";
      my -= lead;
    }
    return out;
  }

  // Single line, combo boxes included.
  double s = size;
  if (s == 0) {
    s = 0.85 * H;
    double wmax = 0.95 * W;
    const double b = std::min(std::max(0.8 * H, 12.0), 24.0);
    // Leaves room for the arrow of a combo box. At 100 by 20, b is 16 and the 5 units kept free so
    // far are too few, so the limit goes from 95 to 84.
    if (combo && b > W - wmax) wmax = std::max(0.75 * W, W - b);
    // Shrinks by 5 percent a step until the text fits or the size reaches 4; text still too wide
    // then runs out of the box and is clipped.
    for (int i = 0; s > 4 && i < 200 && font.Width(text) * s > wmax; ++i) s *= 0.95;
  }
  set_font(s);
  const double delta = font.Descent();
  double y = (H - (1 - delta) * s) / 2;
  // If the border reaches above the centred baseline, the baseline is raised so that descenders
  // clear the border.
  if (bw > y) y = delta * s + bw;
  const double tw = font.Width(text) * s;
  double x = q == 1 ? (W - tw) / 2 : q == 2 ? W - tw - bw : bw;
  if (comb) {
    const Int32 max_len = field.GetMaxLen();
    if (max_len <= 0) return out;
    const UInt32 shown = std::min<UInt32>(text.GetLength(), static_cast<UInt32>(max_len));
    const double cell = W / max_len;
    // Both centred and right-aligned text end at the last cell: with 10 cells of 10 units, two
    // characters start at 80. Left-aligned text starts at 0.
    const double offset = q != 0 ? (max_len - static_cast<double>(shown)) * cell : 0;
    for (UInt32 i = 0; i < shown; ++i) {
      const UString ch(text.GetAt(static_cast<Int32>(i)));
      const double cw = font.Width(ch) * s;
      // Each character is centred in its cell by its own width.
      out += Matrix(1, 0, 0, 1, (cell - cw) / 2 + i * cell + offset, y) + font.Literal(ch) + " Tj\n";
    }
    return out;
  }
  out += Matrix(1, 0, 0, 1, x, y) + font.Literal(text) + " Tj\n";
  return out;
}

// ---- The text-field refresh ----

namespace {

// Copies the source appearance's elements up to its /Tx block, without its
// text; true when the block was found (its begin is written).
bool CopyUntilVariableText(ElementReaderImpl& reader, ElementWriterImpl& writer, int& open_marks) {
  while (Element* e = reader.Next()) {
    switch (e->GetType()) {
      case Element::e_text_begin:
      case Element::e_text:
      case Element::e_text_new_line:
      case Element::e_text_end:
        break;
      case Element::e_marked_content_begin: {
        // Other marked content begins are dropped, and their ends with them unless open_marks says
        // one was written; an end without a begin would break the stream.
        SDF::Obj* tag = e->GetMCTag();
        if (tag && tag->IsName() && std::strcmp(tag->GetName(), "Tx") == 0) {
          writer.WriteElement(*e);
          // The reader now stands just inside the block, which is where the caller goes on.
          return true;
        }
        break;
      }
      case Element::e_marked_content_end:
        if (open_marks > 0) {
          writer.WriteElement(*e);
          --open_marks;
        }
        break;
      case Element::e_form:
        // Forms are drawn through the reader's own nesting; writing the
        // element keeps the reference.
        writer.WriteElement(*e);
        break;
      default:
        writer.WriteElement(*e);
        break;
    }
  }
  return false;
}

}  // namespace

// Draws the normal appearance of a text or choice widget. A usable existing appearance keeps its
// surroundings and has the contents of its /Tx block replaced; otherwise background, border and
// text are written anew. With a target stream in the options the result goes there and the
// widget's /AP is left alone.
void RefreshTextFieldAppearance(SDF::Obj* widget, RefreshAppearanceOptions& options) {
  Annot annot(widget);
  if (!annot.IsValid() || !annot.HasValidRect()) return;
  SDF::Obj* target = options.GetTargetStream();
  SDF::SDFDoc* doc = widget->GetDoc();
  SDF::SDFDoc* out_doc = target && target->GetDoc() ? target->GetDoc() : doc;
  if (!out_doc) return;
  Rect rect = annot.GetAppearanceRect(target);
  rect.Normalize();
  if (!std::isfinite(rect.Width()) || !std::isfinite(rect.Height())) return;
  const int rotation = WidgetRotation(widget);
  double W = rect.Width(), H = rect.Height();

  auto finish = [&](SDF::Obj* stream, bool fresh) {
    SetFormXObjectGeometry(stream, W, H, widget);
    // Marks streams drawn entirely here, as opposed to those rebuilt from an existing appearance.
    if (fresh) stream->PutBool("_korvane_default_AP", true);
    if (!target) annot.SetAppearance(stream, Annot::e_normal);
  };

  auto writer_box = std::make_unique<ElementWriterImpl>();
  const bool background_only = options.GetBackgroundOnly();
  SDF::Obj* normal = annot.GetAppearance(Annot::e_normal);
  // Reuse needs an existing stream of the widget's present size in the same document. A state
  // dictionary, a resized widget or output to another document means drawing from nothing.
  const bool fresh = background_only || !SDF::Obj::IsStream(normal) ||
                     WidgetAppearanceSizeChanged(widget, rect) || out_doc != doc;
  auto write_fresh = [&]() {
    ElementWriterImpl& writer = *writer_box;
    if (target)
      writer.Begin(target, true, nullptr);
    else
      writer.Begin(out_doc, true);
    writer.WriteString(WidgetBackgroundAndBorder(widget, &options));
    if (background_only) {
      // The empty block marks where the text belongs, so a later refresh can find it with
      // CopyUntilVariableText.
      writer.WriteString(" /Tx BMC\nEMC\n ");
      return;
    }
    // The inner q and Q keep the text's colour and font from leaking into what follows the block.
    writer.WriteString("/Tx BMC\nq\nBT\n");
    writer.WriteString(GenerateTextFieldContent(widget, rect, rotation, out_doc, writer));
    writer.WriteString("ET\nQ\nEMC\n");
  };

  if (fresh) {
    write_fresh();
    finish(writer_box->End(), true);
    return;
  }

  // The existing appearance keeps what it draws around its text.
  try {
    ElementWriterImpl& writer = *writer_box;
    if (target)
      writer.Begin(target, true, nullptr);
    else
      writer.Begin(out_doc, true);
    ElementReaderImpl reader;
    SDF::Obj* form = GetAcroForm(doc);
    SDF::Obj* own = normal->FindObj("Resources");
    // Without resources of its own the old stream is read against the form's default ones, or its
    // font names would lead nowhere.
    SDF::Obj* resources = Present(own) && own->IsDict() ? own : (form ? form->FindObj("DR") : nullptr);
    reader.Begin(normal, Present(resources) ? resources : nullptr, nullptr);
    int open_marks = 0;
    const bool found = CopyUntilVariableText(reader, writer, open_marks);
    if (found) {
      writer.WriteString("q\nBT\n");
      writer.WriteString(GenerateTextFieldContent(widget, rect, rotation, out_doc, writer));
      writer.WriteString("ET\nQ\n");
      // Old text, paths and forms behind the start of the block are dropped, so earlier text and
      // selection bars do not show beneath the new. The rest is copied, including the end of
      // marked content that closes the block.
      while (Element* e = reader.Next()) {
        switch (e->GetType()) {
          case Element::e_path:
          case Element::e_text_begin:
          case Element::e_text:
          case Element::e_text_new_line:
          case Element::e_text_end:
          case Element::e_form:
            break;
          default:
            writer.WriteElement(*e);
        }
      }
    } else {
      // The old appearance had no block, so it is kept without its text and a new block is added
      // at the end.
      writer.WriteString(" /Tx BMC\nq\nBT\n");
      writer.WriteString(GenerateTextFieldContent(widget, rect, rotation, out_doc, writer));
      writer.WriteString("\nET\nQ\nEMC\n");
    }
    reader.End();
    finish(writer.End(), false);
  } catch (const Common::Exception&) {
    // A broken appearance is replaced by a fresh one.
    writer_box = std::make_unique<ElementWriterImpl>();
    // The first writer may hold half a stream, so the fresh drawing starts with a new one.
    write_fresh();
    finish(writer_box->End(), true);
  }
}

// ---- Check boxes and radio buttons ----

void UpdateCheckState(SDF::Obj* widget, const RefreshAppearanceOptions& options) {
  SDF::Obj* target = options.GetTargetStream();
  // The state is stored on the widget itself, so a refresh aimed at another document must not
  // change it.
  if (target && target->GetDoc() != widget->GetDoc()) return;
  Field field(widget);
  SDF::Obj* v = field.GetValue();
  if (!Present(v)) v = nullptr;
  SDF::Obj* as = widget->FindObj("AS");
  if (Present(as) && as->IsName()) {
    // An explicit Off stands, whatever the field's value says.
    if (strcasecmp(as->GetName(), "Off") == 0) return;
    SDF::Obj* ap = widget->FindObj("AP");
    SDF::Obj* n = Present(ap) && ap->IsDict() ? ap->FindObj("N") : nullptr;
    // The state names an appearance that exists, so there is nothing to mend.
    if (Present(n) && n->IsDict() && !n->IsStream() && Present(n->FindObj(as->GetName()))) return;
  } else {
    if (!v || !(v->IsName() || v->IsString())) {
      widget->PutName("AS", "Off");
      return;
    }
  }
  if (!v) return;
  if (v->IsString()) {
    const std::vector<UInt8> bytes = v->GetRawBuffer();
    widget->PutName("AS", StringRef(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<UInt32>(bytes.size())));
  } else if (v->IsName()) {
    // The value of a group names one button's state. The widget takes it only when it matches its
    // own on state and goes to Off otherwise, so the other buttons of the group stay clear.
    const std::string on = acroforms::GetOnState(widget);
    widget->PutName("AS", on == v->GetName() ? v->GetName() : "Off");
  }
}

// ---- Field and document walks ----

void RefreshFieldWidgetAppearance(const Field& field) {
  SDF::Obj* w = field.GetSDFObj();
  if (!Present(w) || !w->IsDict()) return;
  SDF::Obj* node = w;
  if (!acroforms::FindInheritableAttribute(node, "FT")) return;
  SDF::Obj* subtype = w->FindObj("Subtype");
  const bool is_widget = Present(subtype) && subtype->IsName() && std::strcmp(subtype->GetName(), "Widget") == 0;
  SDF::Obj* parent = w->FindObj("Parent");
  SDF::Obj* wv = w->FindObj("V");
  // A widget without a name is not a field of its own, so its /V belongs on the parent, where
  // lookups for the field begin.
  if (is_widget && Present(parent) && parent->IsDict() && Present(wv) && !Present(w->FindObj("T"))) {
    SDF::Obj* kids = parent->FindObj("Kids");
    SDF::Obj* pv = parent->FindObj("V");
    auto empty_value = [](SDF::Obj* o) {
      if (!Present(o)) return true;
      if (o->IsString()) return o->GetRawBuffer().empty();
      if (o->IsName()) return o->GetName()[0] == 0;
      if (o->IsArray()) return o->Size() == 0;
      return false;
    };
    bool is_text = false;
    try {
      is_text = field.GetType() == Field::e_text;
    } catch (const Common::Exception&) {
    }
    // Exception for text fields: when the parent has a value and its only widget holds an empty
    // one, the parent's text is kept. Otherwise the widget's value wins.
    const bool keep_parent = is_text && Present(pv) && !empty_value(pv) &&
                             (!Present(kids) || !kids->IsArray() || kids->Size() <= 1) && empty_value(wv);
    // The value is cloned before the loop below erases it from the kids, this widget included.
    // Left there, the copies could drift apart from the parent's value.
    if (!keep_parent) parent->PutClone("V", wv);
    if (Present(kids) && kids->IsArray() && kids->Size() > 0)
      for (int i = 0; i < kids->Size(); ++i) {
        SDF::Obj* kid = kids->GetAt(i);
        if (Present(kid) && kid->IsDict() && kid->FindObj("V")) kid->Erase("V");
      }
  }
  node = w;
  if (is_widget && acroforms::FindInheritableAttribute(node, "FT")) {
    RefreshAppearanceOptions options;
    options.SetActiveOnly(false);
    Annot(w).RefreshAppearance(&options);
  }
}

// Redraws the widgets of one field, going by the type of the field and not of the widget. Throws
// without /FT; button types are passed over, since their look is chosen by /AS.
void RefreshFieldAppearance(const Field& field) {
  RefreshAppearanceOptions options;
  SDF::Obj* node = field.GetSDFObj();
  if (!Present(node) || !node->IsDict() || !acroforms::FindInheritableAttribute(node, "FT"))
    throw FieldTypeException("o != NULL", __LINE__, __FILE__, "kyv::PDF::Field::RefreshAppearance",
                             "Required field attribute (/FT) not found", 0);
  const FieldWidgetList list(field);
  for (SDF::Obj* widget : list.GetWidgets()) {
    const int type = field.GetType();
    if (type == Field::e_button || type == Field::e_check || type == Field::e_radio) continue;
    Annot(widget).RefreshAppearance(&options);
  }
}

void RefreshChangedFieldAppearances(const ValueChangeRecord& record) {
  const std::vector<Field> fields = record.GetFields();
  for (const Field& field : fields) {
    const int type = field.GetType();
    if (type == Field::e_button || type == Field::e_check || type == Field::e_radio) continue;
    // Without an old stream the refresh takes its fresh path, so nothing of the former value can
    // be copied over.
    EraseFieldAppearances(field);
    // The stale display text goes before the new appearance is drawn, or
    // the new appearance would show it again.
    const FieldWidgetList list(field);
    for (SDF::Obj* widget : list.GetWidgets()) {
      Annot annot(widget);
      if (!annot.IsValid()) continue;
      annot.RemoveCustomDataMember("kyv-formatted-value");
      annot.RemoveCustomDataMember("kyv-wrapped-text-lines");
    }
    RefreshFieldAppearance(field);
  }
}

void IMPL_KYV_PDFDocRefreshAnnotAppearances(SDF::SDFDoc* doc, RefreshAppearanceOptions* given) {
  std::unique_ptr<RefreshAppearanceOptions> own;
  if (!given) own = std::make_unique<RefreshAppearanceOptions>();
  RefreshAppearanceOptions& options = given ? *given : *own;
  // Unless the caller set this key, annotations that already have a normal appearance stream are
  // left as they are.
  const bool listed = options.HasKey("RefreshExisting");
  PageIterator it = IMPL_KYV_PDFDocPageBegin(doc);
  const PageIterator end(IMPL_KYV_PDFDocGetPages(doc), 0);
  for (; it != end; it.Next()) {
    SDF::Obj* page = it.Current().GetSDFObj();
    if (!Present(page) || !page->IsDict()) continue;
    SDF::Obj* annots = page->FindObj("Annots");
    if (!Present(annots) || !annots->IsArray()) continue;
    for (int i = annots->Size() - 1; i >= 0; --i) {
      // The array is fetched again on each turn and walked from its end, because refreshing an
      // annotation may change the page's list.
      annots = page->FindObj("Annots");
      if (!Present(annots) || !annots->IsArray() || i >= annots->Size()) continue;
      SDF::Obj* a = annots->GetAt(i);
      if (!Present(a) || !a->IsDict()) continue;
      // Caught per annotation, so a broken one costs a warning and not the rest of the page.
      try {
        Annot annot(a);
        if (!listed && SDF::Obj::IsStream(annot.GetAppearance(Annot::e_normal))) continue;
        annot.RefreshAppearance(&options);
      } catch (const Common::Exception& e) {
        KYV_WARN("false", e.GetMessage());
      }
    }
  }
}

void IMPL_KYV_PDFDocRefreshFieldAppearances(SDF::SDFDoc* doc) {
  SDF::Obj* form = GetAcroForm(doc);
  if (!form) return;
  SDF::Obj* fields = form->FindObj("Fields");
  if (!Present(fields) || !fields->IsArray()) return;
  // The first node met under each full name, which is the one later duplicates are merged into.
  std::map<UString, SDF::Obj*> names;
  std::map<SDF::Obj*, std::vector<SDF::Obj*>> duplicates;
  std::vector<SDF::Obj*> order;
  FieldIterator it(fields);
  for (SDF::Obj* leaf = it.GetCurrentNode(); leaf; leaf = it.Next()) {
    try {
      Field field(leaf);
      const UString name = field.GetName();
      SDF::Obj* owner = nullptr;
      SDF::Obj* t = leaf->FindObj("T");
      SDF::Obj* parent = leaf->FindObj("Parent");
      if (Present(t))
        owner = leaf;
      else if (Present(parent) && parent->IsDict())
        owner = parent;
      auto found = names.find(name);
      if (found == names.end()) {
        if (owner) names.emplace(name, owner);
      } else if (owner != found->second) {
        // The map is sorted by address, so this list keeps the order of the document and makes the
        // merging repeatable.
        if (duplicates.find(found->second) == duplicates.end()) order.push_back(found->second);
        duplicates[found->second].push_back(leaf);
      }
      RefreshFieldWidgetAppearance(field);
    } catch (const Common::Exception& e) {
      KYV_WARN("false", e.GetMessage());
    }
  }
  // Merging changes the field tree, so it waits until the iterator is done. Each merged widget is
  // drawn again because its value now comes from the field it joined.
  for (SDF::Obj* first : order) {
    for (SDF::Obj* leaf : duplicates[first]) {
      Field(first).MergeField(leaf, false);
      RefreshFieldWidgetAppearance(Field(leaf));
    }
  }
}

namespace {

constexpr const char* kKeepFieldsMark = "KYV_KEEP_FIELD_APPEARANCES";

bool FieldAppearancesKept(SDF::SDFDoc* doc) {
  SDF::Dict* priv = doc->GetImpl()->GetPrivateDict();
  return priv && priv->FindObj(kKeepFieldsMark) != nullptr;
}

bool HasNormalAppearance(SDF::Obj* widget) {
  SDF::Obj* ap = widget->FindObj("AP");
  if (!Present(ap) || !ap->IsDict()) return false;
  SDF::Obj* normal = ap->FindObj("N");
  // A dictionary counts as well, since buttons keep one stream per state there.
  return Present(normal) && (normal->IsStream() || normal->IsDict());
}

// Only the widgets the file gives nothing to show are drawn; the others,
// the field tree and the flag stay as read, so that a viewer that honours
// the flag draws the form as it would have drawn the file.
void DrawWidgetsWithoutAppearance(SDF::SDFDoc* doc) {
  SDF::Obj* form = GetAcroForm(doc);
  SDF::Obj* fields = form ? form->FindObj("Fields") : nullptr;
  if (!Present(fields) || !fields->IsArray()) return;
  FieldIterator it(fields);
  for (SDF::Obj* leaf = it.GetCurrentNode(); leaf; leaf = it.Next()) {
    try {
      // The existing appearance is tested first, so a widget that can show something is not
      // touched, even when its value has changed.
      if (!Present(leaf) || !leaf->IsDict() || HasNormalAppearance(leaf)) continue;
      SDF::Obj* subtype = leaf->FindObj("Subtype");
      if (!Present(subtype) || !subtype->IsName() || std::strcmp(subtype->GetName(), "Widget") != 0) continue;
      SDF::Obj* node = leaf;
      if (!acroforms::FindInheritableAttribute(node, "FT")) continue;
      RefreshAppearanceOptions options;
      options.SetActiveOnly(false);
      Annot(leaf).RefreshAppearance(&options);
    } catch (const Common::Exception& e) {
      KYV_WARN("false", e.GetMessage());
    }
  }
}

}  // namespace

// Leaves a mark in the document's private dictionary that RefreshNeedAppearances looks for. It has
// to be set before that call to have an effect.
void KeepFieldAppearancesAtUnlock(SDF::SDFDoc* doc) {
  if (!doc || !doc->GetImpl()) return;
  if (SDF::Dict* priv = doc->GetImpl()->GetPrivateDict()) priv->PutBool(kKeepFieldsMark, true);
}

void RefreshNeedAppearances(SDF::SDFDoc* doc) {
  // A document held to a conformance level is never redrawn on the way in,
  // and one still downloading has not got all its fields yet.
  if (!doc || !doc->GetImpl()) return;
  const Int32 level = doc->GetImpl()->GetConformanceLevel();
  if (level >= 1 && level <= 11) return;
  if (!doc->GetImpl()->IsInputComplete()) return;
  SDF::Obj* form = GetAcroForm(doc);
  if (!form) return;
  SDF::Obj* need = form->FindObj("NeedAppearances");
  if (!Present(need) || !need->IsBool() || !need->GetBool()) return;
  // This path returns before the flag is cleared, so /NeedAppearances stays true in the document.
  if (FieldAppearancesKept(doc)) {
    try {
      DrawWidgetsWithoutAppearance(doc);
    } catch (const Common::Exception&) {
      // A field tree that cannot be walked leaves the widgets as read.
    }
    return;
  }
  try {
    IMPL_KYV_PDFDocRefreshFieldAppearances(doc);
  } catch (const Common::Exception&) {
    try {
      // Every page loaded, then once more.
      for (PageIterator it = IMPL_KYV_PDFDocPageBegin(doc), end(IMPL_KYV_PDFDocGetPages(doc), 0);
           it != end; it.Next()) {
      }
      IMPL_KYV_PDFDocRefreshFieldAppearances(doc);
    } catch (const Common::Exception&) {
      // The retry's failure leaves the appearances as far as they got.
    }
  }
  // Cleared even when the retry failed, so the refresh is not repeated and viewers use the streams
  // that are there.
  form->PutBool("NeedAppearances", false);
}

}  // namespace PDF
}  // namespace kyv
