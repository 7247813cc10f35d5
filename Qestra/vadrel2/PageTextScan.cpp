#include "Qestra/vadrel2/PageTextScan.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {
namespace {

// Past this much content the page is simply imported: the scan is meant
// to be cheaper than the import, never to hold more memory than it.
constexpr size_t kMaxContentBytes = size_t(64) << 20;
constexpr size_t kMaxOperands = 100000;
constexpr size_t kMaxSaves = 10000;

struct Unsure {};  // thrown where the scan cannot read the page as the import would

bool ReadStream(SDF::Obj* stream, std::string* out) {
  const size_t had = out->size();
  if (had > kMaxContentBytes || !xqStreamReadDecoded(stream, out, kMaxContentBytes - had)) return false;
  // Streams of one page join at token boundaries.
  out->push_back('\n');
  return true;
}

bool PageContent(SDF::Obj* page_dict, std::string* out) {
  SDF::Obj* contents = page_dict ? xqDictFind(page_dict, "Contents") : nullptr;
  if (!contents) return true;  // an empty page
  contents = xqObjDirect(contents);
  if (!contents) return true;
  if (xqObjIsKind(contents, 136)) return ReadStream(contents, out);
  if (!xqObjIsKind(contents, 7)) return false;
  for (int i = 0; i < xqArraySize(contents); ++i) {
    SDF::Obj* s = xqObjDirect(xqArrayGet(contents, i));
    if (!s || !xqObjIsKind(s, 136) || !ReadStream(s, out)) return false;
  }
  return true;
}

bool IsWhite(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
bool IsDelimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Kind { kString, kName, kOther, kArrayOpen };
struct Operand {
  Kind kind;
  std::string bytes;
};

class Scanner {
public:
  Scanner(XQPage* page, const std::string& content) : m_page(page), m_doc(xqPageGetDoc(page)), m_s(content) {}

  // The shown text, in content order.
  std::u16string Run() {
    while (m_at < m_s.size()) Step();
    return std::move(m_text);
  }

private:
  void Step() {
    const unsigned char c = Byte();
    if (IsWhite(c)) {
      ++m_at;
    } else if (c == '%') {
      while (m_at < m_s.size() && Byte() != '\n' && Byte() != '\r') ++m_at;
    } else if (c == '(') {
      Push(Kind::kString, LiteralString());
    } else if (c == '<') {
      if (m_at + 1 < m_s.size() && m_s[m_at + 1] == '<') {
        m_at += 2;
        Push(Kind::kOther, {});
      } else {
        Push(Kind::kString, HexString());
      }
    } else if (c == '>') {
      if (m_at + 1 >= m_s.size() || m_s[m_at + 1] != '>') throw Unsure{};
      m_at += 2;
      Push(Kind::kOther, {});
    } else if (c == '[') {
      ++m_at;
      Push(Kind::kArrayOpen, {});
    } else if (c == ']') {
      ++m_at;
      Push(Kind::kOther, {});
    } else if (c == '/') {
      ++m_at;
      Push(Kind::kName, Name());
    } else if (c == '{' || c == '}' || c == ')') {
      throw Unsure{};
    } else {
      const std::string word = Regular();
      const unsigned char f = static_cast<unsigned char>(word[0]);
      if ((f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.' || word == "true" || word == "false" ||
          word == "null") {
        Push(Kind::kOther, {});
      } else {
        Operator(word);
        m_ops.clear();
      }
    }
  }

  unsigned char Byte() const { return static_cast<unsigned char>(m_s[m_at]); }

  void Push(Kind kind, std::string bytes) {
    if (m_ops.size() >= kMaxOperands) throw Unsure{};
    m_ops.push_back({kind, std::move(bytes)});
  }

  std::string Regular() {
    const size_t from = m_at;
    while (m_at < m_s.size() && !IsWhite(Byte()) && !IsDelimiter(Byte())) ++m_at;
    return m_s.substr(from, m_at - from);
  }

  std::string Name() {
    std::string out;
    while (m_at < m_s.size() && !IsWhite(Byte()) && !IsDelimiter(Byte())) {
      if (Byte() == '#' && m_at + 2 < m_s.size() && HexValue(static_cast<unsigned char>(m_s[m_at + 1])) >= 0 &&
          HexValue(static_cast<unsigned char>(m_s[m_at + 2])) >= 0) {
        out += char(HexValue(static_cast<unsigned char>(m_s[m_at + 1])) * 16 +
                    HexValue(static_cast<unsigned char>(m_s[m_at + 2])));
        m_at += 3;
        continue;
      }
      out += m_s[m_at++];
    }
    return out;
  }

  std::string LiteralString() {
    std::string out;
    int depth = 1;
    ++m_at;
    while (m_at < m_s.size()) {
      const char c = m_s[m_at++];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return out;
      } else if (c == '\\') {
        if (m_at >= m_s.size()) break;
        const char e = m_s[m_at++];
        switch (e) {
          case 'n': out += '\n'; continue;
          case 'r': out += '\r'; continue;
          case 't': out += '\t'; continue;
          case 'b': out += '\b'; continue;
          case 'f': out += '\f'; continue;
          case '\r':
            if (m_at < m_s.size() && m_s[m_at] == '\n') ++m_at;
            continue;
          case '\n': continue;
          default: break;
        }
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int k = 0; k < 2 && m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '7'; ++k) {
            v = v * 8 + (m_s[m_at++] - '0');
          }
          out += char(v & 0xFF);
          continue;
        }
        out += e;
        continue;
      }
      out += c;
    }
    throw Unsure{};  // an unterminated string
  }

  std::string HexString() {
    std::string out;
    int high = -1;
    ++m_at;
    while (m_at < m_s.size()) {
      const unsigned char c = Byte();
      ++m_at;
      if (c == '>') {
        if (high >= 0) out += char(high * 16);
        return out;
      }
      if (IsWhite(c)) continue;
      const int v = HexValue(c);
      if (v < 0) throw Unsure{};
      if (high < 0) {
        high = v;
      } else {
        out += char(high * 16 + v);
        high = -1;
      }
    }
    throw Unsure{};
  }

  const Operand* Last(size_t back) const {
    return m_ops.size() > back ? &m_ops[m_ops.size() - 1 - back] : nullptr;
  }

  void Operator(const std::string& op) {
    if (op == "BI") throw Unsure{};  // inline image data is not read here
    if (op == "q") {
      if (m_saves.size() >= kMaxSaves) throw Unsure{};
      m_saves.push_back(m_font);
      return;
    }
    if (op == "Q") {
      if (!m_saves.empty()) {
        m_font = m_saves.back();
        m_saves.pop_back();
      }
      return;
    }
    if (op == "Tf") {
      const Operand* name = Last(1);
      if (!name || name->kind != Kind::kName) throw Unsure{};
      m_font = Font(name->bytes);
      return;
    }
    if (op == "Tj" || op == "'" || op == "\"") {
      const Operand* s = Last(0);
      if (!s || s->kind != Kind::kString) throw Unsure{};
      Show(s->bytes);
      return;
    }
    if (op == "TJ") {
      size_t open = m_ops.size();
      while (open > 0 && m_ops[open - 1].kind != Kind::kArrayOpen) --open;
      if (open == 0) throw Unsure{};
      for (size_t i = open; i < m_ops.size(); ++i) {
        if (m_ops[i].kind == Kind::kString) Show(m_ops[i].bytes);
      }
      return;
    }
    if (op == "gs") {
      const Operand* name = Last(0);
      SDF::Obj* gs = name && name->kind == Kind::kName ? Resource("ExtGState", name->bytes) : nullptr;
      // A font set by the graphics state is the import's to read.
      if (gs && xqObjIsKind(gs, 1) && xqDictFind(gs, "Font")) throw Unsure{};
      return;
    }
    if (op == "Do") {
      const Operand* name = Last(0);
      SDF::Obj* x = name && name->kind == Kind::kName ? Resource("XObject", name->bytes) : nullptr;
      if (!x) return;
      SDF::Obj* subtype = xqObjIsKind(x, 1) || xqObjIsKind(x, 136) ? xqDictFind(x, "Subtype") : nullptr;
      // A form's text is imported with the page: the scan reads none.
      if (!subtype || !xqObjNameIs(subtype, "Image")) throw Unsure{};
      return;
    }
  }

  SDF::Obj* Resource(const char* category, const std::string& name) {
    SDF::Obj* found = xqPageFindResource(m_page, category, name.c_str());
    return found ? xqObjDirect(found) : nullptr;
  }

  PDF::YzvFont* Font(const std::string& name) {
    auto it = m_fonts.find(name);
    if (it != m_fonts.end()) return it->second;
    SDF::Obj* dict = xqPageFindResource(m_page, "Font", name.c_str());
    PDF::YzvFont* font = dict ? xqFontFromDict(m_doc, dict) : nullptr;
    yzvErrorClear();
    m_fonts.emplace(name, font);
    return font;
  }

  // The text of one code, as the import reads it.
  void Decode(UInt32 code, std::u16string* out) const {
    UInt32 values[10];
    const UInt32 n = m_font->MapToUnicode(code, values, 10);
    // The import keeps its own guess for a code without a value.
    if (n == 0 || n > 10) throw Unsure{};
    for (UInt32 k = 0; k < n; ++k) {
      const uint32_t v = values[k];
      if ((v >= 0xE000 && v <= 0xF8FF) || v >= 0xF0000 || (v >= 0xD800 && v <= 0xDFFF)) throw Unsure{};
      if (v < 32) {
        *out += u' ';
      } else if (v > 0xFFFF) {
        const uint32_t w = v - 0x10000;
        *out += char16_t(0xD800 + (w >> 10));
        *out += char16_t(0xDC00 + (w & 0x3FF));
      } else {
        *out += char16_t(v);
      }
    }
  }

  void Show(const std::string& bytes) {
    if (!m_font) throw Unsure{};
    // One-byte codes are read through the font's map once per scan.
    std::unique_ptr<CodeTexts>& texts = m_texts[m_font];
    if (!texts) texts = std::make_unique<CodeTexts>();
    const auto* data = reinterpret_cast<const UChar*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
      UInt32 code = 0;
      const UInt32 taken = m_font->NextCode(data, left, code);
      if (taken == 0) break;
      if (code < 256) {
        if (!texts->known[code]) {
          Decode(code, &texts->text[code]);
          texts->known[code] = true;
        }
        m_text += texts->text[code];
      } else {
        Decode(code, &m_text);
      }
      const size_t step = std::min<size_t>(taken, left);
      data += step;
      left -= step;
    }
    // Strings stand apart as the word list's fragments do.
    m_text += u' ';
  }

  struct CodeTexts {
    bool known[256] = {};
    std::u16string text[256];
  };

  XQPage* m_page;
  XQDoc* m_doc;
  const std::string& m_s;
  size_t m_at = 0;
  std::vector<Operand> m_ops;
  PDF::YzvFont* m_font = nullptr;
  std::vector<PDF::YzvFont*> m_saves;
  std::map<std::string, PDF::YzvFont*> m_fonts;
  std::map<PDF::YzvFont*, std::unique_ptr<CodeTexts>> m_texts;
  std::u16string m_text;
};

}  // namespace

PageScan yzvPageScanForText(YZVPage* page, YzvOutputMap* expansion, const std::u16string& quick_pattern) {
  if (!page || !page->engine || quick_pattern.empty()) return PageScan::kMayHold;
  try {
    std::string content;
    if (!PageContent(xqPageGetDict(page->engine), &content)) return PageScan::kMayHold;
    Scanner scanner(page->engine, content);
    const std::u16string hay = yzvFindQuickText(expansion, scanner.Run());
    return hay.find(quick_pattern) == std::u16string::npos ? PageScan::kCannotHold : PageScan::kMayHold;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Unreadable or unusual content: the import decides.
    yzvErrorClear();
    return PageScan::kMayHold;
  }
}

}  // namespace kyv::Qestra
