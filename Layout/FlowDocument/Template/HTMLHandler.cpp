#include "Layout/FlowDocument/Template/HTMLHandler.h"
#include "Layout/FlowDocument/TextUtf8.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kyv {
namespace Layout {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Entity {
  const char* name;
  UInt32 code_point;
};

// The character entity references of HTML 4.01 and the upper-case forms of
// the four that documents often write so, sorted by bytes for bisection.
const Entity kEntities[] = {
  {"AElig", 198}, {"AMP", 38}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913},
  {"Aring", 197}, {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199}, {"Chi", 935},
  {"Dagger", 8225}, {"Delta", 916}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202}, {"Egrave", 200},
  {"Epsilon", 917}, {"Eta", 919}, {"Euml", 203}, {"GT", 62}, {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206},
  {"Igrave", 204}, {"Iota", 921}, {"Iuml", 207}, {"Kappa", 922}, {"LT", 60}, {"Lambda", 923}, {"Mu", 924},
  {"Ntilde", 209}, {"Nu", 925}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210},
  {"Omega", 937}, {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"Phi", 934},
  {"Pi", 928}, {"Prime", 8243}, {"Psi", 936}, {"QUOT", 34}, {"Rho", 929}, {"Scaron", 352}, {"Sigma", 931},
  {"THORN", 222}, {"Tau", 932}, {"Theta", 920}, {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217},
  {"Upsilon", 933}, {"Uuml", 220}, {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918},
  {"aacute", 225}, {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501},
  {"alpha", 945}, {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"aring", 229}, {"asymp", 8776},
  {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166}, {"bull", 8226},
  {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162}, {"chi", 967}, {"circ", 710},
  {"clubs", 9827}, {"cong", 8773}, {"copy", 169}, {"crarr", 8629}, {"cup", 8746}, {"curren", 164},
  {"dArr", 8659}, {"dagger", 8224}, {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830},
  {"divide", 247}, {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
  {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240}, {"euml", 235},
  {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189}, {"frac14", 188},
  {"frac34", 190}, {"frasl", 8260}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"hArr", 8660}, {"harr", 8596},
  {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237}, {"icirc", 238}, {"iexcl", 161}, {"igrave", 236},
  {"image", 8465}, {"infin", 8734}, {"int", 8747}, {"iota", 953}, {"iquest", 191}, {"isin", 8712},
  {"iuml", 239}, {"kappa", 954}, {"lArr", 8656}, {"lambda", 955}, {"lang", 9001}, {"laquo", 171},
  {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970}, {"lowast", 8727},
  {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60}, {"macr", 175},
  {"mdash", 8212}, {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 956}, {"nabla", 8711},
  {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172}, {"notin", 8713}, {"nsub", 8836},
  {"ntilde", 241}, {"nu", 957}, {"oacute", 243}, {"ocirc", 244}, {"oelig", 339}, {"ograve", 242},
  {"oline", 8254}, {"omega", 969}, {"omicron", 959}, {"oplus", 8853}, {"or", 8744}, {"ordf", 170},
  {"ordm", 186}, {"oslash", 248}, {"otilde", 245}, {"otimes", 8855}, {"ouml", 246}, {"para", 182},
  {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"phi", 966}, {"pi", 960}, {"piv", 982}, {"plusmn", 177},
  {"pound", 163}, {"prime", 8242}, {"prod", 8719}, {"prop", 8733}, {"psi", 968}, {"quot", 34},
  {"rArr", 8658}, {"radic", 8730}, {"rang", 9002}, {"raquo", 187}, {"rarr", 8594}, {"rceil", 8969},
  {"rdquo", 8221}, {"real", 8476}, {"reg", 174}, {"rfloor", 8971}, {"rho", 961}, {"rlm", 8207},
  {"rsaquo", 8250}, {"rsquo", 8217}, {"sbquo", 8218}, {"scaron", 353}, {"sdot", 8901}, {"sect", 167},
  {"shy", 173}, {"sigma", 963}, {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834},
  {"sube", 8838}, {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839},
  {"szlig", 223}, {"tau", 964}, {"there4", 8756}, {"theta", 952}, {"thetasym", 977}, {"thinsp", 8201},
  {"thorn", 254}, {"tilde", 732}, {"times", 215}, {"trade", 8482}, {"uArr", 8657}, {"uacute", 250},
  {"uarr", 8593}, {"ucirc", 251}, {"ugrave", 249}, {"uml", 168}, {"upsih", 978}, {"upsilon", 965},
  {"uuml", 252}, {"weierp", 8472}, {"xi", 958}, {"yacute", 253}, {"yen", 165}, {"yuml", 255}, {"zeta", 950},
  {"zwj", 8205}, {"zwnj", 8204},
};

const Entity* FindEntity(StringRef name) {
  const Entity* begin = std::begin(kEntities);
  const Entity* end = std::end(kEntities);
  const std::string key = name.ToStdString();
  const Entity* at = std::lower_bound(begin, end, key, [](const Entity& e, const std::string& k) {
    return std::strcmp(e.name, k.c_str()) < 0;
  });
  return at != end && key == at->name ? at : nullptr;
}


bool OutOfRange(UInt64 v) {
  // Values past Unicode (the digits may go on without end) cannot be
  // written as UTF-8 at all.
  return v == 0 || v == 13 || (v >= 128 && v <= 159) || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF;
}

}  // namespace

Int32 LookupHTMLTag(StringRef name) {
  static const std::map<std::string, Int32> kTags = {
      {"p", HTMLTag::kP},   {"a", HTMLTag::kA},      {"br", HTMLTag::kBr}, {"hr", HTMLTag::kHr},
      {"b", HTMLTag::kB},   {"strong", HTMLTag::kStrong}, {"em", HTMLTag::kEm}, {"i", HTMLTag::kI},
      {"u", HTMLTag::kU},   {"ins", HTMLTag::kIns},  {"ol", HTMLTag::kOl}, {"ul", HTMLTag::kUl},
      {"li", HTMLTag::kLi}, {"h1", 14}, {"h2", 15}, {"h3", 16}, {"h4", 17}, {"h5", 18}, {"h6", 19},
      {"span", HTMLTag::kSpan}};
  std::string key = name.ToStdString();
  if (key.size() > 6) return HTMLTag::kOther;
  for (char& c : key) c = ToLower(c);
  const auto found = kTags.find(key);
  return found != kTags.end() ? found->second : HTMLTag::kOther;
}

const HTMLAttribute* HTMLElement::Find(StringRef name) const {
  for (const HTMLAttribute& a : attributes) {
    if (a.name.Size() != name.Size()) continue;
    bool same = true;
    for (UInt32 i = 0; i < name.Size() && same; ++i) same = ToLower(a.name.Data()[i]) == ToLower(name.Data()[i]);
    if (same) return &a;
  }
  return nullptr;
}

std::string DecodeHTMLReferences(StringRef text, HTMLHandler* reports, UInt32 position) {
  auto report = [&](const char* message) {
    if (reports != nullptr) reports->ParseError(position, StringRef(message));
  };
  std::string out;
  out.reserve(text.Size());
  const char* s = text.Data();
  const UInt32 n = text.Size();
  UInt32 i = 0;
  while (i < n) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    UInt32 j = i + 1;
    if (j < n && s[j] == '#') {
      ++j;
      const bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      const UInt32 digits_at = j;
      UInt64 value = 0;
      while (j < n && (hex ? IsHex(s[j]) : IsDigit(s[j]))) {
        const char c = s[j];
        const UInt64 d = IsDigit(c) ? static_cast<UInt64>(c - '0') : static_cast<UInt64>(ToLower(c) - 'a' + 10);
        // Saturate: anything past Unicode is out of range however long.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
        ++j;
      }
      if (j == digits_at) {
        report(hex ? "Invalid hex numeric character reference." : "Invalid decimal numeric character reference.");
        out += s[i++];
        continue;
      }
      const bool semicolon = j < n && s[j] == ';';
      if (!semicolon) report("Character reference doesn't have semicolon terminator.");
      if (OutOfRange(value)) {
        report("Invalid numeric character reference (out of range).");
        out += s[i++];
        continue;
      }
      Utf8Append(out, static_cast<UInt32>(value));
      i = semicolon ? j + 1 : j;
      continue;
    }
    while (j < n && IsAlnum(s[j])) ++j;
    const Entity* e = j > i + 1 ? FindEntity(StringRef(s + i + 1, j - i - 1)) : nullptr;
    if (e == nullptr) {
      out += s[i++];
      continue;
    }
    const bool semicolon = j < n && s[j] == ';';
    if (!semicolon && e->code_point > 254) {
      report("Character named reference doesn't have semicolon terminator.");
      out += s[i++];
      continue;
    }
    Utf8Append(out, e->code_point);
    i = semicolon ? j + 1 : j;
  }
  return out;
}

HTMLTokenizer::HTMLTokenizer(HTMLHandler& handler, StringRef input, bool collapse, bool hold)
    : m_handler(handler), m_input(input), m_collapse(collapse), m_hold(hold) {}

void HTMLTokenizer::Report(const char* message) { m_handler.ParseError(Offset(), StringRef(message)); }

void HTMLTokenizer::FlushPending() {
  if (!m_has_pending) return;
  m_has_pending = false;
  m_handler.Whitespace(m_pending);
}

bool HTMLTokenizer::Step() {
  if (AtEnd()) return false;
  if (Peek() == '<') {
    ReadTag();
  } else {
    ReadText();
  }
  return true;
}

void HTMLTokenizer::ReadText() {
  const char* s = m_input.Data();
  const UInt32 n = m_input.Size();
  const UInt32 start = m_at;
  if (m_collapse && IsSpace(s[m_at])) {
    while (m_at < n && IsSpace(s[m_at])) ++m_at;
    const StringRef run(s + start, m_at - start);
    if (!m_hold) {
      m_handler.Whitespace(run);
    } else if (!m_after_start_tag) {
      m_pending = run;
      m_has_pending = true;
    }
    return;
  }
  while (m_at < n && s[m_at] != '<' && !(m_collapse && IsSpace(s[m_at]))) ++m_at;
  const StringRef raw(s + start, m_at - start);
  const std::string text = raw.Contains('&') ? DecodeHTMLReferences(raw, &m_handler, start) : raw.ToStdString();
  FlushPending();
  m_handler.Characters(StringRef(text));
  m_after_start_tag = false;
}

void HTMLTokenizer::ReadTag() {
  const char* s = m_input.Data();
  const UInt32 n = m_input.Size();
  ++m_at;  // '<'
  if (AtEnd()) {
    Report("Invalid opening tag");
    return;
  }
  if (Peek() == '!') {
    if (Peek(1) == '-' && Peek(2) == '-') {
      const UInt32 close = m_input.Find(StringRef("-->"), m_at + 3);
      m_at = close == StringRef::npos ? n : close + 3;
    } else {
      const UInt32 close = m_input.Find(StringRef(">"), m_at);
      m_at = close == StringRef::npos ? n : close + 1;
    }
    return;
  }
  const bool end_tag = Peek() == '/';
  if (end_tag) ++m_at;
  const UInt32 name_at = m_at;
  while (m_at < n && IsAlnum(s[m_at])) ++m_at;
  HTMLElement el;
  el.m_tag = LookupHTMLTag(StringRef(s + name_at, m_at - name_at));
  const bool is_void = IsVoidHTMLTag(el.m_tag);
  if (end_tag && is_void) Report("Void element end tag.");
  bool self_closing = false;
  while (true) {
    while (m_at < n && IsSpace(s[m_at])) ++m_at;
    if (AtEnd()) break;
    const char c = s[m_at];
    if (c == '>') {
      ++m_at;
      break;
    }
    if (end_tag) {
      Report("End tag contains extra characters.");
      ++m_at;
      continue;
    }
    if (c == '/' && Peek(1) == '>') {
      m_at += 2;
      self_closing = true;
      if (el.m_tag != HTMLTag::kOther && !is_void) Report("Self-closing non-void element");
      break;
    }
    const UInt32 attr_at = m_at;
    while (m_at < n && !IsSpace(s[m_at]) && std::strchr("\"'>/=", s[m_at]) == nullptr) ++m_at;
    if (m_at == attr_at) {
      Report("Invalid attribute name.");
      ++m_at;
      continue;
    }
    HTMLAttribute attr;
    attr.name = StringRef(s + attr_at, m_at - attr_at);
    UInt32 look = m_at;
    while (look < n && IsSpace(s[look])) ++look;
    if (look < n && s[look] == '=') {
      m_at = look + 1;
      while (m_at < n && IsSpace(s[m_at])) ++m_at;
      StringRef raw;
      if (m_at < n && (s[m_at] == '"' || s[m_at] == '\'')) {
        const char quote = s[m_at];
        const UInt32 value_at = m_at + 1;
        const UInt32 close = m_input.Find(StringRef(&quote, 1), value_at);
        if (close == StringRef::npos) {
          Report("Unclosed quoted attribute value.");
          raw = StringRef(s + value_at, n - value_at);
          m_at = n;
        } else {
          raw = StringRef(s + value_at, close - value_at);
          m_at = close + 1;
        }
      } else {
        const UInt32 value_at = m_at;
        while (m_at < n && !IsSpace(s[m_at]) && std::strchr("\"'>=", s[m_at]) == nullptr) ++m_at;
        raw = StringRef(s + value_at, m_at - value_at);
        if (raw.Size() == 0) Report("Empty unquoted attribute value.");
      }
      attr.value = raw.Contains('&') ? DecodeHTMLReferences(raw, &m_handler, Offset()) : raw.ToStdString();
    } else {
      attr.no_value = true;
    }
    el.attributes.push_back(std::move(attr));
  }
  if (is_void || self_closing) {
    FlushPending();
    m_handler.EmptyElement(el);
  } else if (end_tag) {
    m_has_pending = false;
    m_handler.EndElement(el);
  } else {
    FlushPending();
    m_handler.StartElement(el);
    m_after_start_tag = true;
  }
}

}  // namespace Layout
}  // namespace kyv
