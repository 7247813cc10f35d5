#include "Qestra/vadrel2/PageTextScan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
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
// Forms drawn inside forms deeper than this, or more form content read
// than this for one page (each drawing counted, and at least so much for
// each), and the page is simply imported.
constexpr int kMaxFormDepth = 8;
constexpr size_t kMaxFormBytes = size_t(16) << 20;
constexpr size_t kLeastFormBytes = 256;
// Units of text room made at a time where strings are read straight into it.
constexpr size_t kRoomAhead = 256;
// A kerning step wider than this (thousandths of the size, either way)
// leaves a gap other text may fill, or steps back over the glyphs before
// it: the strings on either side are pieces of their own.
constexpr double kKerningLimit = 150;

struct Unsure {};  // thrown where the scan cannot read the page as the import would

thread_local int64_t codes_decoded = 0;
thread_local int64_t streams_read = 0;

// A content stream decoded whole: lent to the page's import when the scan
// lets the page through, so that the import need not decode it again.
struct DecodedStream {
  SDF::Obj* stream;
  std::shared_ptr<std::string> bytes;
};

bool ReadStream(SDF::Obj* stream, size_t* had, std::vector<DecodedStream>* out) {
  if (*had > kMaxContentBytes) return false;
  ++streams_read;
  auto bytes = std::make_shared<std::string>();
  if (!xqStreamReadDecoded(stream, bytes.get(), kMaxContentBytes - *had)) return false;
  // Streams of one page join at token boundaries.
  *had += bytes->size() + 1;
  out->push_back({stream, std::move(bytes)});
  return true;
}

// The page's content streams in order, none for an empty page; false for
// contents that are neither a stream nor an array of streams.
bool ContentStreams(SDF::Obj* page_dict, std::vector<SDF::Obj*>* out) {
  SDF::Obj* contents = page_dict ? xqDictFind(page_dict, "Contents") : nullptr;
  if (!contents) return true;  // an empty page
  contents = xqObjDirect(contents);
  if (!contents) return true;
  if (xqObjIsKind(contents, 136)) {
    out->push_back(contents);
    return true;
  }
  if (!xqObjIsKind(contents, 7)) return false;
  for (int i = 0; i < xqArraySize(contents); ++i) {
    SDF::Obj* s = xqObjDirect(xqArrayGet(contents, i));
    if (!s || !xqObjIsKind(s, 136)) return false;
    out->push_back(s);
  }
  return true;
}

bool PageContent(const std::vector<SDF::Obj*>& objs, std::vector<DecodedStream>* out) {
  size_t had = 0;
  for (SDF::Obj* s : objs) {
    if (!ReadStream(s, &had, out)) return false;
  }
  return true;
}

// Byte classes of the content syntax, looked up rather than searched for
// on every byte.
constexpr uint8_t kWhite = 1, kDelimiter = 2;
// What a byte starts inside a shown array, as its one-pass read takes it.
enum ArrayStep : uint8_t { kStepOther, kStepWhite, kStepClose, kStepHex, kStepLiteral, kStepNumber };
struct ByteClasses {
  uint8_t of[256] = {};
  ArrayStep step[256] = {};
  // White space and hex digits: what a hex string may hold.
  bool in_hex[256] = {};
  // Each hex digit's value, -1 for any other byte.
  int8_t hex[256] = {};
  ByteClasses() {
    for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) of[c] = kWhite;
    for (unsigned char c : std::string_view("()<>[]{}/%")) of[c] = kDelimiter;
    for (unsigned char c : std::string_view(" \n\r\t\f\0" "0123456789abcdefABCDEF", 28)) in_hex[c] = true;
    for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) step[c] = kStepWhite;
    for (unsigned char c : std::string_view("0123456789+-.")) step[c] = kStepNumber;
    step[uint8_t(']')] = kStepClose;
    step[uint8_t('<')] = kStepHex;
    step[uint8_t('(')] = kStepLiteral;
    for (int c = 0; c < 256; ++c) {
      hex[c] = c >= '0' && c <= '9' ? int8_t(c - '0')
               : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                      : int8_t(-1);
    }
  }
};
const ByteClasses kClasses;

bool IsWhite(unsigned char c) { return kClasses.of[c] == kWhite; }
bool EndsToken(unsigned char c) { return kClasses.of[c] != 0; }
int HexValue(unsigned char c) { return kClasses.hex[c]; }

enum class Kind { kLiteral, kHex, kName, kNumber, kOther, kArrayOpen };
// An operand as the bytes it stands on: a string's between its delimiters,
// a name's after its slash, a number's own.
struct Operand {
  Kind kind;
  uint32_t from, to;
};

// The quick text of a font's codes as far as they were met: a function of
// the font and the expansion table alone.
struct CodeTexts {
  bool known[256] = {};
  // The text's one unit where it has just one (most codes), else 0.
  char16_t single[256] = {};
  // Known to read as nothing (a space, which the quick text leaves out).
  bool none[256] = {};
  // The quick text of a one-byte code that reads as more than one unit,
  // and of every wider code met.
  std::unordered_map<UInt32, std::u16string> wide;
};

// A resource a read looked up, and what the page named by it.
struct ScanLookup {
  const char* category;
  std::string name;
  SDF::Obj* found;
};

// Distinct look-ups past this many: the content is not kept.
constexpr size_t kMaxKeptLookups = 256;
// Contents kept for a find at most, and of them beginning with one stream.
constexpr size_t kMaxKeptContents = 4096;
constexpr size_t kMaxKeptPerStream = 8;

struct ScannedContent {
  std::vector<SDF::Obj*> streams;
  std::vector<uint32_t> numbers;  // the streams' object numbers
  std::u16string pattern;
  std::vector<ScanLookup> lookups;
};

// The byte one escape of a literal string stands for, read from just after
// its backslash (`i` < `end`, moved past it), or -1 for a line continuation,
// which stands for none.
template <typename Byte>
inline int LiteralEscape(const Byte* s, size_t& i, size_t end) {
  const unsigned char e = static_cast<unsigned char>(s[i++]);
  switch (e) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return '\b';
    case 'f': return '\f';
    case '\r':
      if (i < end && s[i] == '\n') ++i;
      return -1;
    case '\n': return -1;
    default: break;
  }
  if (e >= '0' && e <= '7') {
    int v = e - '0';
    for (int k = 0; k < 2 && i < end && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + (s[i++] - '0');
    return v & 0xFF;
  }
  return e;
}

}  // namespace

// Kept by a find from page to page: the pages of a document mostly draw
// the same fonts, whose codes were each decoded again on every page. The
// fonts stay with their document until it is freed.
struct PageScanCodes {
  XQDoc* doc = nullptr;
  // A document opened where a freed one stood has the same address: its
  // instance tells it from that one.
  std::string instance;
  YzvOutputMap* expansion = nullptr;
  std::unordered_map<const PDF::YzvFont*, std::unique_ptr<CodeTexts>> fonts;
  // What a font resource read on an earlier page stands for, by the
  // indirect object the resources name (told by its number from another
  // object made where a freed one stood): the engine's font for it is
  // looked for among the document's fonts once, not on every page.
  struct KnownFont {
    uint32_t number;
    PDF::YzvFont* font;
    bool type3, one_byte;
  };
  std::unordered_map<const SDF::Obj*, KnownFont> font_objects;
  // Content already read for a pattern and found not to hold it, by its
  // first stream: pages that share their content streams (copies of one
  // page) are read once. A page is answered so only where its streams are
  // the same objects and every resource the read looked up names the
  // same object on it.
  std::unordered_map<const SDF::Obj*, std::vector<ScannedContent>> cannot_hold;
  size_t kept = 0;
};

namespace {

// Another document's fonts, codes or content (or those read through
// another table) say nothing of this one's.
void MatchDocument(PageScanCodes* codes, XQDoc* doc, YzvOutputMap* expansion) {
  if (codes->doc != doc || codes->expansion != expansion || codes->instance != xqDocGetInstanceId(doc)) {
    codes->fonts.clear();
    codes->font_objects.clear();
    codes->cannot_hold.clear();
    codes->kept = 0;
    codes->doc = doc;
    codes->expansion = expansion;
    codes->instance = xqDocGetInstanceId(doc);
  }
}

// Whether the page's content was read before, for this pattern, and
// found not to hold it, with the page's resources naming what they named.
bool KnownNotToHold(const PageScanCodes& codes, XQPage* page, const std::vector<SDF::Obj*>& streams,
                    const std::u16string& pattern) {
  if (streams.empty()) return false;
  const auto it = codes.cannot_hold.find(streams[0]);
  if (it == codes.cannot_hold.end()) return false;
  for (const ScannedContent& known : it->second) {
    if (known.pattern != pattern || known.streams.size() != streams.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < streams.size(); ++i) {
      same = known.streams[i] == streams[i] && known.numbers[i] == xqObjGetObjNum(streams[i]);
    }
    for (size_t i = 0; same && i < known.lookups.size(); ++i) {
      const ScanLookup& l = known.lookups[i];
      same = xqPageFindResource(page, l.category, l.name.c_str()) == l.found;
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<PageScanCodes> yzvPageScanCodesCreate() { return std::make_shared<PageScanCodes>(); }

int64_t yzvPageScanCodesDecoded() { return codes_decoded; }

int64_t yzvPageScanStreamsRead() { return streams_read; }

namespace {

class Scanner {
public:
  Scanner(XQPage* page, const std::string& content, YzvOutputMap* expansion, std::u16string_view pattern,
          PageScanCodes* codes)
      : m_page(page), m_doc(xqPageGetDoc(page)), m_s(content), m_expansion(expansion), m_pattern(pattern) {
    if (codes) MatchDocument(codes, m_doc, expansion);
    m_codes = codes;
  }

  // The shown text as the quick text reads it, in content order, and where
  // each piece of it begins: text drawn on from the piece before it by no
  // more than the glyphs' advance and kerning. The text only grows, so the
  // read stops once it holds the pattern whole: the page may hold it,
  // whatever the rest of the content shows.
  void Run() {
    // White space between tokens, most of what there is between them, is
    // passed by here rather than a step at a time.
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(m_s.data());
    const size_t size = m_s.size();
    while (m_at < size) {
      if (IsWhite(bytes[m_at])) {
        ++m_at;
        continue;
      }
      Step();
    }
  }
  bool Holds() const { return m_holds; }
  bool SearchedAll() const { return m_searched == m_len; }
  // Room for the text, which one code in a few bytes of content adds to.
  void Reserve(size_t units) { m_text.resize(std::min<size_t>(units, size_t(1) << 20)); }
  const std::u16string& Text() {
    m_text.resize(m_len);
    return m_text;
  }
  const std::vector<size_t>& Pieces() const { return m_pieces; }
  // The resources the read looked up, each once; false when there were
  // too many to keep.
  bool TakeLookups(std::vector<ScanLookup>* out) {
    if (m_lookupsOverflow) return false;
    *out = std::move(m_lookups);
    return true;
  }

private:
  void Step() {
    const unsigned char c = Byte();
    // Numbers and operators, the commonest tokens, are neither white space
    // nor delimiters.
    if (kClasses.of[c] == 0) {
      Regular();
    } else if (IsWhite(c)) {
      ++m_at;
      while (m_at < m_s.size() && IsWhite(Byte())) ++m_at;
    } else if (c == '%') {
      while (m_at < m_s.size() && Byte() != '\n' && Byte() != '\r') ++m_at;
    } else if (c == '(') {
      const uint32_t from = uint32_t(++m_at);
      SkipLiteral();
      Push(Kind::kLiteral, from, uint32_t(m_at - 1));
    } else if (c == '<') {
      if (m_at + 1 < m_s.size() && m_s[m_at + 1] == '<') {
        m_at += 2;
        Push(Kind::kOther, 0, 0);
      } else {
        const uint32_t from = uint32_t(++m_at);
        while (m_at < m_s.size() && kClasses.in_hex[Byte()]) ++m_at;
        if (m_at >= m_s.size() || Byte() != '>') throw Unsure{};
        Push(Kind::kHex, from, uint32_t(m_at++));
      }
    } else if (c == '>') {
      if (m_at + 1 >= m_s.size() || m_s[m_at + 1] != '>') throw Unsure{};
      m_at += 2;
      Push(Kind::kOther, 0, 0);
    } else if (c == '[') {
      if (m_at != m_slowArrayAt && ShownArray()) return;
      ++m_at;
      Push(Kind::kArrayOpen, 0, 0);
      m_arrayOpen = m_ops.size();
    } else if (c == ']') {
      ++m_at;
      Push(Kind::kOther, 0, 0);
    } else if (c == '/') {
      const uint32_t from = uint32_t(++m_at);
      SkipRegular();
      Push(Kind::kName, from, uint32_t(m_at));
    } else {
      throw Unsure{};  // '{', '}' or ')'
    }
  }

  void Regular() {
    const size_t from = m_at;
    SkipRegular();
    const std::string_view word(m_s.data() + from, m_at - from);
    const unsigned char f = static_cast<unsigned char>(word[0]);
    if ((f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.') {
      Push(Kind::kNumber, uint32_t(from), uint32_t(m_at));
    } else if (word == "true" || word == "false" || word == "null") {
      Push(Kind::kOther, 0, 0);
    } else {
      Operator(word);
      m_ops.clear();
      m_arrayOpen = 0;
      if (m_len > m_searched) LookForPattern();
    }
  }

  // The pattern in the text shown since the last look, or across its start:
  // each place is passed by as far as the unit at its end allows, as the
  // table built for the pattern tells (units sharing their low byte share
  // the shortest step, which passes by no match).
  void LookForPattern() {
    const size_t n = m_pattern.size(), size = m_len;
    if (n == 0) return;
    size_t at = m_searched > n - 1 ? m_searched - (n - 1) : 0;
    m_searched = size;
    if (!m_steps) {
      m_steps = std::make_unique<uint32_t[]>(256);
      std::fill(m_steps.get(), m_steps.get() + 256, uint32_t(std::min<size_t>(n, UINT32_MAX)));
      for (size_t i = 0; i + 1 < n; ++i) m_steps[m_pattern[i] & 0xFF] = uint32_t(std::min<size_t>(n - 1 - i, UINT32_MAX));
    }
    const char16_t* text = m_text.data();
    const char16_t last = m_pattern[n - 1];
    while (at + n <= size) {
      const char16_t end = text[at + n - 1];
      if (end == last && std::equal(m_pattern.begin(), m_pattern.end() - 1, text + at)) {
        m_holds = true;
        m_at = m_s.size();  // nothing further is read
        return;
      }
      at += m_steps[end & 0xFF];
    }
  }

  unsigned char Byte() const { return static_cast<unsigned char>(m_s[m_at]); }

  void Push(Kind kind, uint32_t from, uint32_t to) {
    if (m_ops.size() >= kMaxOperands) throw Unsure{};
    m_ops.push_back({kind, from, to});
  }

  // The content and the place read are held in locals by the skips: a
  // place stored through the member could be the content's own length for
  // all the compiler knows, which it would read again at every byte.
  // The content read is always a whole string's (the page's or a form's),
  // whose terminating nul, white space, ends the last token: the skip
  // needs no test of the end.
  void SkipRegular() {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(m_s.data());
    size_t at = m_at;
    while (!EndsToken(bytes[at])) ++at;
    m_at = at;
  }

  // To just past the string's closing parenthesis.
  void SkipLiteral() {
    const char* const bytes = m_s.data();
    const size_t size = m_s.size();
    size_t at = m_at;
    int depth = 1;
    while (at < size) {
      const char c = bytes[at++];
      if (c == '\\') {
        ++at;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        m_at = at;
        return;
      }
    }
    m_at = at;
    throw Unsure{};  // an unterminated string
  }

  // The string's bytes, into the scanner's own buffer.
  const std::string& Bytes(const Operand& o) {
    m_bytes.clear();
    if (o.kind == Kind::kLiteral) {
      LiteralBytes(o.from, o.to, [this](char c) { m_bytes += c; });
      return m_bytes;
    }
    int high = -1;
    for (uint32_t i = o.from; i < o.to; ++i) {
      const int v = HexValue(static_cast<unsigned char>(m_s[i]));
      if (v < 0) continue;  // white space (anything else was refused)
      if (high < 0) {
        high = v;
      } else {
        m_bytes += char(high * 16 + v);
        high = -1;
      }
    }
    if (high >= 0) m_bytes += char(high * 16);
    return m_bytes;
  }

  // The bytes a literal string between `from` and `to` stands for, one by
  // one to `put`.
  template <typename Put>
  void LiteralBytes(uint32_t from, uint32_t to, Put&& put) const {
    for (uint32_t i = from; i < to;) {
      const char c = m_s[i++];
      if (c != '\\') {
        put(c);
        continue;
      }
      if (i >= to) break;
      size_t at = i;
      const int e = LiteralEscape(m_s.data(), at, to);
      i = uint32_t(at);
      if (e >= 0) put(char(e));
    }
  }

  std::string NameText(const Operand& o) const {
    std::string out;
    for (uint32_t i = o.from; i < o.to; ++i) {
      if (m_s[i] == '#' && i + 2 < o.to && HexValue(static_cast<unsigned char>(m_s[i + 1])) >= 0 &&
          HexValue(static_cast<unsigned char>(m_s[i + 2])) >= 0) {
        out += char(HexValue(static_cast<unsigned char>(m_s[i + 1])) * 16 +
                    HexValue(static_cast<unsigned char>(m_s[i + 2])));
        i += 2;
        continue;
      }
      out += m_s[i];
    }
    return out;
  }

  std::string_view Raw(const Operand& o) const { return std::string_view(m_s.data() + o.from, o.to - o.from); }

  double Number(const Operand& o) const {
    double v = 0;
    if (PlainNumber(m_s.data() + o.from, m_s.data() + o.to, &v)) return v;
    const char* from = m_s.data() + o.from;
    if (*from == '+') ++from;
    const auto [end, error] = std::from_chars(from, m_s.data() + o.to, v);
    if (error != std::errc() || !std::isfinite(v)) throw Unsure{};
    return v;
  }

  // A number of at most 15 digits, signed or not, with a point or not:
  // its digits as a whole number are exact, and so is a power of ten up
  // to 10^22, so their one quotient is the value rounded as from_chars
  // rounds it. Any other spelling is left to from_chars.
  static bool PlainNumber(const char* at, const char* end, double* out) {
    static constexpr double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool negative = false;
    if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    uint64_t digits = 0;
    int count = 0, after_point = -1;
    for (; at < end; ++at) {
      const char c = *at;
      if (c >= '0' && c <= '9') {
        if (++count > 15) return false;
        digits = digits * 10 + uint64_t(c - '0');
        if (after_point >= 0) ++after_point;
      } else if (c == '.' && after_point < 0) {
        after_point = 0;
      } else {
        return false;
      }
    }
    if (count == 0) return false;
    const double value = after_point > 0 ? double(digits) / kTens[after_point] : double(digits);
    *out = negative ? -value : value;
    return true;
  }

  // False when the number has too few digits before its point to pass
  // the limit (of three digits): most kerning steps are read no further.
  bool MayExceed(const Operand& o, double limit) const {
    uint32_t i = o.from;
    if (i < o.to && (m_s[i] == '+' || m_s[i] == '-')) ++i;
    while (i < o.to && m_s[i] == '0') ++i;
    uint32_t digits = 0;
    for (; i < o.to && m_s[i] >= '0' && m_s[i] <= '9'; ++i) ++digits;
    if (i < o.to && m_s[i] != '.') return true;  // not a plain number: read it
    return digits >= 3 || limit < 100;
  }

  const Operand* Last(size_t back) const {
    return m_ops.size() > back ? &m_ops[m_ops.size() - 1 - back] : nullptr;
  }
  const Operand& NumberAt(size_t back) const {
    const Operand* o = Last(back);
    if (!o || o->kind != Kind::kNumber) throw Unsure{};
    return *o;
  }
  double Determinant(size_t first_back) const {
    // Six numbers a b c d e f: a d - b c.
    const double a = Number(NumberAt(first_back)), b = Number(NumberAt(first_back - 1));
    const double c = Number(NumberAt(first_back - 2)), d = Number(NumberAt(first_back - 3));
    return a * d - b * c;
  }

  // Text shown on from here begins a piece of its own.
  void Break() {
    if (m_pieces.empty() || m_pieces.back() != m_len) m_pieces.push_back(m_len);
  }

  // Asked of every operator: kept inside the loop that reads the content,
  // the rarer work it leads to (a font, a form) out of it.
  __attribute__((always_inline)) void Operator(std::string_view op) {
    switch (op.size()) {
      case 1:
        switch (op[0]) {
          case 'q':
            if (m_saves.size() >= kMaxSaves) throw Unsure{};
            m_saves.push_back({m_font, m_mirrored});
            return;
          case 'Q':
            // A form restores no more than it saved.
            if (m_formDepth > 0 && m_saves.size() <= m_saveFloor) throw Unsure{};
            if (!m_saves.empty()) {
              m_font = m_saves.back().font;
              m_mirrored = m_saves.back().mirrored;
              m_saves.pop_back();
            }
            Break();
            return;
          case '\'':
            Break();
            ShowLast(0);
            return;
          case '"':
            Break();
            m_charSpacing = Number(NumberAt(1));
            ShowLast(0);
            return;
          default: return;
        }
      case 2:
        Operator2(op);
        return;
      case 3:
        if (op == "BDC") MarkedContent();
        return;
      default: return;
    }
  }

  static constexpr uint16_t Key(const char* op) { return uint16_t(uint8_t(op[0]) << 8 | uint8_t(op[1])); }

  void Operator2(std::string_view op) {
    switch (uint16_t(uint8_t(op[0]) << 8 | uint8_t(op[1]))) {
      case Key("Tf"): {
        const Operand* name = Last(1);
        if (!name || name->kind != Kind::kName) throw Unsure{};
        m_size = std::fabs(Number(NumberAt(0)));
        SetFont(*name);
        return;
      }
      case Key("Tj"): ShowLast(0); return;
      case Key("TJ"): ShowArray(); return;
      case Key("BT"): m_textMirrored = false; Break(); return;
      case Key("Td"): case Key("TD"): case Key("T*"): case Key("ET"): Break(); return;
      case Key("Tm"):
        m_textMirrored = Determinant(5) < 0;
        Break();
        return;
      case Key("cm"):
        if (Determinant(5) < 0) m_mirrored = !m_mirrored;
        Break();
        return;
      case Key("Tc"): m_charSpacing = Number(NumberAt(0)); return;
      case Key("Tz"): m_scaleMirrored = Number(NumberAt(0)) < 0; return;
      case Key("gs"): {
        const Operand* name = Last(0);
        SDF::Obj* gs = name && name->kind == Kind::kName ? Resource("ExtGState", *name) : nullptr;
        // A font set by the graphics state is the import's to read.
        if (gs && xqObjIsKind(gs, 1) && xqDictFind(gs, "Font")) throw Unsure{};
        return;
      }
      case Key("Do"): {
        const Operand* name = Last(0);
        SDF::Obj* x = name && name->kind == Kind::kName ? Resource("XObject", *name) : nullptr;
        if (!x) return;
        SDF::Obj* subtype = xqObjIsKind(x, 1) || xqObjIsKind(x, 136) ? xqDictFind(x, "Subtype") : nullptr;
        if (!subtype) throw Unsure{};
        if (xqObjNameIs(subtype, "Form")) {
          DrawForm(x);
        } else if (!xqObjNameIs(subtype, "Image")) {
          throw Unsure{};
        }
        return;
      }
      case Key("BI"): throw Unsure{};  // inline image data is not read here
      default: return;
    }
  }

  // Text the marked content stands in for is read by the import, not shown.
  void MarkedContent() {
    for (const Operand& o : m_ops) {
      if (o.kind == Kind::kName && Raw(o) == "ActualText") throw Unsure{};
    }
    const Operand* props = Last(0);
    if (!props || props->kind != Kind::kName) return;
    SDF::Obj* dict = Resource("Properties", *props);
    if (dict && xqObjIsKind(dict, 1) && xqDictFind(dict, "ActualText")) throw Unsure{};
  }

  SDF::Obj* Resource(const char* category, const Operand& name) {
    const std::string text = NameText(name);
    SDF::Obj* found = FindResource(category, text);
    return found ? xqObjDirect(found) : nullptr;
  }

  // A resource of the content being read: the page's, or the form's own.
  SDF::Obj* FindResource(const char* category, const std::string& name) {
    if (!m_resources) {
      SDF::Obj* found = xqPageFindResource(m_page, category, name.c_str());
      NoteLookup(category, name, found);
      return found;
    }
    SDF::Obj* kind = xqObjDirect(xqDictFind(m_resources, category));
    return kind && xqObjIsKind(kind, 1) ? xqDictFind(kind, name.c_str()) : nullptr;
  }

  // A form's content is read where the form is drawn, through its own
  // resources and under its matrix, as the import reads it in place: its
  // text goes on the page's text as pieces of its own. Drawing it saves and
  // restores the graphics state, the text state with it. A form without
  // resources of its own, or one whose matrix cannot be read, is the
  // import's to read.
  __attribute__((noinline)) void DrawForm(SDF::Obj* form) {
    if (m_formDepth >= kMaxFormDepth) throw Unsure{};
    SDF::Obj* resources = xqObjDirect(xqDictFind(form, "Resources"));
    if (!resources || !xqObjIsKind(resources, 1)) throw Unsure{};
    bool mirrored = false;
    if (SDF::Obj* matrix = xqObjDirect(xqDictFind(form, "Matrix"))) {
      if (!xqObjIsKind(matrix, 7) || xqArraySize(matrix) != 6) throw Unsure{};
      double m[4];
      for (int i = 0; i < 4; ++i) {
        SDF::Obj* v = xqObjDirect(xqArrayGet(matrix, i));
        if (!v || !(xqObjIsKind(v, 5) || xqObjIsKind(v, 6))) throw Unsure{};
        m[i] = xqObjGetDouble(v);
        if (!std::isfinite(m[i])) throw Unsure{};
      }
      mirrored = m[0] * m[3] - m[1] * m[2] < 0;
    }
    std::shared_ptr<const std::string>& bytes = m_formContent[form];
    if (!bytes) {
      auto read = std::make_shared<std::string>();
      ++streams_read;
      if (!xqStreamReadDecoded(form, read.get(), kMaxFormBytes - m_formBytes)) throw Unsure{};
      bytes = std::move(read);
    }
    // A form drawn many times is read each time: the work is bounded by
    // what the drawings read in all, empty forms counted too.
    m_formBytes += std::max(bytes->size(), kLeastFormBytes);
    if (m_formBytes > kMaxFormBytes) throw Unsure{};
    // What a form's content looks up is no resource of the page: the
    // page's content is not answered for other pages by what it named.
    m_lookupsOverflow = true;
    struct Reading {
      std::string_view s;
      size_t at, arrayOpen, slowArrayAt, saves;
      std::vector<Operand> ops;
      SDF::Obj* resources;
      FontEntry* font;
      double size, charSpacing;
      bool mirrored, textMirrored, scaleMirrored;
    } outer{m_s,    m_at,   m_arrayOpen, m_slowArrayAt,  m_saves.size(), std::move(m_ops), m_resources,
            m_font, m_size, m_charSpacing, m_mirrored, m_textMirrored, m_scaleMirrored};
    Break();
    m_s = *bytes;
    m_at = 0;
    m_ops.clear();
    m_arrayOpen = 0;
    m_slowArrayAt = SIZE_MAX;
    m_resources = resources;
    if (mirrored) m_mirrored = !m_mirrored;
    const size_t floor = m_saveFloor;
    m_saveFloor = outer.saves;
    ++m_formDepth;
    Run();
    --m_formDepth;
    m_saveFloor = floor;
    m_saves.resize(outer.saves);
    m_s = outer.s;
    m_at = m_holds ? m_s.size() : outer.at;  // the pattern found: nothing further is read
    m_ops = std::move(outer.ops);
    m_arrayOpen = outer.arrayOpen;
    m_slowArrayAt = outer.slowArrayAt;
    m_resources = outer.resources;
    m_font = outer.font;
    m_size = outer.size;
    m_charSpacing = outer.charSpacing;
    m_mirrored = outer.mirrored;
    m_textMirrored = outer.textMirrored;
    m_scaleMirrored = outer.scaleMirrored;
    Break();
  }

  void NoteLookup(const char* category, const std::string& name, SDF::Obj* found) {
    if (!m_codes || m_lookupsOverflow) return;
    for (const ScanLookup& l : m_lookups) {
      if (l.category == category && l.name == name) return;
    }
    if (m_lookups.size() >= kMaxKeptLookups) {
      m_lookupsOverflow = true;
      return;
    }
    m_lookups.push_back({category, name, found});
  }

  struct FontEntry {
    std::string name;  // as the content spells it
    SDF::Obj* resources = nullptr;  // the form's that name it, null for the page's
    PDF::YzvFont* font = nullptr;
    bool type3 = false;
    // Every byte is a code of its own (a simple font): strings are read
    // without asking the font for each code's length.
    bool one_byte = false;
    CodeTexts* texts = nullptr;  // the find's, or the scan's own
  };

  __attribute__((noinline)) void SetFont(const Operand& name) {
    const std::string_view raw = Raw(name);
    for (const std::unique_ptr<FontEntry>& e : m_fonts) {
      if (e->name == raw && e->resources == m_resources) {
        m_font = e.get();
        return;
      }
    }
    auto entry = std::make_unique<FontEntry>();
    entry->name = std::string(raw);
    entry->resources = m_resources;
    SDF::Obj* dict = FindResource("Font", NameText(name));
    const uint32_t number = m_codes && dict ? xqObjGetObjNum(dict) : 0;
    if (number != 0) {
      const auto known = m_codes->font_objects.find(dict);
      if (known != m_codes->font_objects.end() && known->second.number == number) {
        entry->font = known->second.font;
        entry->type3 = known->second.type3;
        entry->one_byte = known->second.one_byte;
        yzvErrorClear();
        entry->texts = TextsOf(entry->font);
        m_fonts.push_back(std::move(entry));
        m_font = m_fonts.back().get();
        return;
      }
    }
    entry->font = dict ? xqFontFromDict(m_doc, dict) : nullptr;
    yzvErrorClear();
    SDF::Obj* direct = dict ? xqObjDirect(dict) : nullptr;
    SDF::Obj* subtype = direct && xqObjIsKind(direct, 1) ? xqDictFind(direct, "Subtype") : nullptr;
    // Type 3 glyphs are procedures: what they show is the import's to tell.
    entry->type3 = subtype && xqObjNameIs(subtype, "Type3");
    if (entry->font && !entry->font->isEditControl && entry->font->GetFontDict() && entry->font->IsSimple()) {
      UInt32 code = 0;
      const UChar probe[2] = {0x41, 0x42};
      entry->one_byte = entry->font->NextCode(probe, 2, code) == 1 && code == 0x41;
    }
    // Kept where reading it reported nothing, which reading it again would.
    if (number != 0 && yzvErrorGet() == 0) m_codes->font_objects[dict] = {number, entry->font, entry->type3, entry->one_byte};
    entry->texts = TextsOf(entry->font);
    m_fonts.push_back(std::move(entry));
    m_font = m_fonts.back().get();
  }

  CodeTexts* TextsOf(const PDF::YzvFont* font) {
    if (m_codes && font) {
      std::unique_ptr<CodeTexts>& known = m_codes->fonts[font];
      if (!known) known = std::make_unique<CodeTexts>();
      return known.get();
    }
    m_ownTexts.push_back(std::make_unique<CodeTexts>());
    return m_ownTexts.back().get();
  }

  // The quick text of one code, as the import reads it.
  std::u16string Decode(UInt32 code) const {
    ++codes_decoded;
    UInt32 values[10];
    const UInt32 n = m_font->font->MapToUnicode(code, values, 10);
    // The import keeps its own guess for a code without a value.
    if (n == 0 || n > 10) throw Unsure{};
    std::u16string text;
    for (UInt32 k = 0; k < n; ++k) {
      const uint32_t v = values[k];
      if ((v >= 0xE000 && v <= 0xF8FF) || v >= 0xF0000 || (v >= 0xD800 && v <= 0xDFFF)) throw Unsure{};
      if (v < 32) {
        text += u' ';
      } else if (v > 0xFFFF) {
        const uint32_t w = v - 0x10000;
        text += char16_t(0xD800 + (w >> 10));
        text += char16_t(0xDC00 + (w & 0x3FF));
      } else {
        text += char16_t(v);
      }
    }
    return yzvFindQuickText(m_expansion, text);
  }

  void ShowLast(size_t back) {
    const Operand* s = Last(back);
    if (!s || (s->kind != Kind::kLiteral && s->kind != Kind::kHex)) throw Unsure{};
    Show(*s);
  }

  void ShowArray() {
    // Just after the last array opened among the operands.
    const size_t open = m_arrayOpen;
    if (open == 0) throw Unsure{};
    for (size_t i = open; i < m_ops.size(); ++i) {
      const Operand& o = m_ops[i];
      if (o.kind == Kind::kLiteral || o.kind == Kind::kHex) {
        Show(o);
      } else if (o.kind == Kind::kNumber && MayExceed(o, kKerningLimit) && std::fabs(Number(o)) > kKerningLimit) {
        Break();
      }
    }
  }

  // Whether a string shown now is the import's to read.
  bool ShowRefused() const {
    if (!m_font || !m_font->font || m_font->type3) return true;
    // Text drawn mirrored, or with glyphs stepping back over each other,
    // may read otherwise than the content's order.
    if (m_mirrored != (m_textMirrored != m_scaleMirrored)) return true;
    return m_charSpacing < 0 && -m_charSpacing > 0.15 * m_size;
  }

  void Show(const Operand& s) {
    if (ShowRefused()) throw Unsure{};
    ShowString(s);
  }

  // A string's codes onto the text, in the current font.
  void ShowString(const Operand& s) {
    CodeTexts& texts = *m_font->texts;
    if (m_font->one_byte && s.kind == Kind::kHex) {
      ShowOneByteHex(texts, s.from, s.to);
      return;
    }
    if (m_font->one_byte) {
      LiteralBytes(s.from, s.to, [this, &texts](char c) { AddCode(texts, static_cast<unsigned char>(c)); });
      return;
    }
    const std::string& bytes = Bytes(s);
    const auto* data = reinterpret_cast<const UChar*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
      UInt32 code = 0;
      const UInt32 taken = m_font->font->NextCode(data, left, code);
      if (taken == 0) break;
      if (code < 256) {
        AddCode(texts, code);
      } else {
        auto it = texts.wide.find(code);
        if (it == texts.wide.end()) it = texts.wide.emplace(code, Decode(code)).first;
        Append(it->second);
      }
      const size_t step = std::min<size_t>(taken, left);
      data += step;
      left -= step;
    }
  }

  // The codes of a hex string of a one-byte font, the digits straight
  // from the content as Bytes would pair them.
  void ShowOneByteHex(CodeTexts& texts, uint32_t from, uint32_t to) {
    const auto* at = reinterpret_cast<const unsigned char*>(m_s.data()) + from;
    const auto* end = reinterpret_cast<const unsigned char*>(m_s.data()) + to;
    int high = -1;
    while (at < end) {
      // Digits mostly come in pairs, with no white space between.
      if (high < 0 && at + 1 < end) {
        const int h = HexValue(at[0]), l = HexValue(at[1]);
        if (h >= 0 && l >= 0) {
          AddCode(texts, UInt32(h * 16 + l));
          at += 2;
          continue;
        }
      }
      const int v = HexValue(*at++);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        AddCode(texts, UInt32(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) AddCode(texts, UInt32(high * 16));
  }

  // The commonest show of all, "[ strings and numbers ] TJ", read in one
  // pass over the array: its strings go onto the text as
  // they are met, as the show of the array would put them, and no operand
  // is kept. Anything else in the array, or another operator after it,
  // takes back what was read; the array is then read again token by token
  // (as is any array the show would refuse). True when the show was made.
  bool ShownArray() {
    if (ShowRefused()) return false;
    const size_t open = m_at, text_had = m_len, pieces_had = m_pieces.size();
    const size_t size = m_s.size();
    // The content's bytes, held here: the text the loop writes cannot move
    // them, which the compiler cannot tell of the string's own fields.
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(m_s.data());
    // A one-byte font's strings are read here, as ShowString would.
    CodeTexts& texts = *m_font->texts;
    const bool one_byte = m_font->one_byte;
    // Units go straight into the room ahead of the text, the place written
    // held here; m_len is brought up to it wherever the text is read or
    // added to otherwise.
    char16_t* out = Room(kRoomAhead);
    char16_t* room = m_text.data() + m_text.size();
    auto sync = [&] { m_len = size_t(out - m_text.data()); };
    auto reload = [&] {
      out = Room(kRoomAhead);
      room = m_text.data() + m_text.size();
    };
    // Inlined wherever it is used: the place written stays in a register.
    auto put = [&](UInt32 code) __attribute__((always_inline)) {
      if (const char16_t unit = texts.single[code]) {
        if (out == room) {
          sync();
          reload();
        }
        *out++ = unit;
      } else if (!texts.none[code]) {
        sync();
        AddNewCode(texts, code);
        reload();
      }
    };
    // Operands the array would push, its brackets included.
    size_t pushed = 2;
    bool shown = false;
    try {
      size_t at = open + 1;
      for (bool reading = true; reading && at < size;) {
        const unsigned char c = bytes[at];
        switch (kClasses.step[c]) {
          case kStepWhite:
            ++at;
            continue;
          case kStepClose:
            ++at;
            // "TJ" next, a token of its own.
            while (at < size && IsWhite(bytes[at])) ++at;
            if (at + 2 <= size && bytes[at] == 'T' && bytes[at + 1] == 'J' &&
                (at + 2 == size || EndsToken(bytes[at + 2]))) {
              shown = m_ops.size() + pushed <= kMaxOperands;
              m_at = at + 2;
            }
            reading = false;
            break;
          case kStepHex: {
            ++pushed;
            const size_t from = at + 1;
            size_t i = from;
            if (one_byte) {
              // The codes as the digits are met: a byte that is neither a
              // digit nor white space takes the whole array back. Digits
              // mostly come in pairs, with no white space between, up to
              // the string's end.
              while (i + 1 < size) {
                const int h = HexValue(bytes[i]), l = HexValue(bytes[i + 1]);
                if ((h | l) < 0) break;
                put(UInt32(h * 16 + l));
                i += 2;
              }
              if (i >= size || bytes[i] != '>') {
                // White space or a lone digit among them: the rest a digit
                // at a time, pairs still read whole.
                int high = -1;
                for (; i < size; ++i) {
                  if (high < 0 && i + 1 < size) {
                    const int h = HexValue(bytes[i]), l = HexValue(bytes[i + 1]);
                    if ((h | l) >= 0) {
                      put(UInt32(h * 16 + l));
                      ++i;
                      continue;
                    }
                  }
                  const int v = HexValue(bytes[i]);
                  if (v < 0) {
                    if (!IsWhite(bytes[i])) break;
                  } else if (high < 0) {
                    high = v;
                  } else {
                    put(UInt32(high * 16 + v));
                    high = -1;
                  }
                }
                if (i >= size || bytes[i] != '>') {
                  reading = false;
                  break;
                }
                if (high >= 0) put(UInt32(high * 16));
              }
            } else {
              while (i < size && kClasses.in_hex[bytes[i]]) ++i;
              if (i >= size || bytes[i] != '>') {
                reading = false;
                break;
              }
              sync();
              ShowString({Kind::kHex, uint32_t(from), uint32_t(i)});
              reload();
            }
            at = i + 1;
            continue;
          }
          case kStepLiteral:
            ++pushed;
            if (one_byte) {
              // The codes as the bytes are met, in the one pass that finds
              // the string's end, as SkipLiteral and LiteralBytes would
              // read them: an escape's bytes are neither parentheses nor
              // backslashes, so the nesting is counted as SkipLiteral
              // counts it. An unterminated string takes the array back.
              size_t i = at + 1;
              int depth = 1;
              for (;;) {
                if (i >= size) throw Unsure{};
                const unsigned char b = bytes[i++];
                if (b == ')') {
                  if (--depth == 0) break;
                } else if (b == '(') {
                  ++depth;
                } else if (b == '\\') {
                  if (i >= size) throw Unsure{};
                  const int e = LiteralEscape(bytes, i, size);
                  if (e >= 0) put(UInt32(e));
                  continue;
                }
                put(b);
              }
              at = i;
              continue;
            }
            m_at = at + 1;
            SkipLiteral();
            {
              sync();
              ShowString({Kind::kLiteral, uint32_t(at + 1), uint32_t(m_at - 1)});
              reload();
            }
            at = m_at;
            continue;
          case kStepNumber: {
            ++pushed;
            // One digit, signed or not, up to a delimiter or white space:
            // the commonest step of all, passed by at once.
            const size_t digit = c == '+' || c == '-' ? at + 1 : at;
            if (digit + 1 < size && bytes[digit] >= '0' && bytes[digit] <= '9' && EndsToken(bytes[digit + 1])) {
              at = digit + 1;
              continue;
            }
            // A plain number of fewer than three digits before its point
            // (most steps) is passed by as it is read, as MayExceed would.
            const size_t from = at;
            if (c == '+' || c == '-') ++at;
            while (at < size && bytes[at] == '0') ++at;
            const size_t digits_from = at;
            while (at < size && bytes[at] >= '0' && bytes[at] <= '9') ++at;
            const bool small = at - digits_from < 3 &&
                               (at >= size || bytes[at] == '.' || EndsToken(bytes[at]));
            while (at < size && !EndsToken(bytes[at])) ++at;
            if (small) continue;
            const Operand o{Kind::kNumber, uint32_t(from), uint32_t(at)};
            if (MayExceed(o, kKerningLimit) && std::fabs(Number(o)) > kKerningLimit) {
              sync();
              Break();
            }
            continue;
          }
          default:
            reading = false;  // names, nested arrays, operators, comments: token by token
            break;
        }
      }
      sync();
    } catch (const Unsure&) {
      shown = false;
    }
    if (shown) {
      m_ops.clear();
      m_arrayOpen = 0;
      if (m_len > m_searched) LookForPattern();
      return true;
    }
    m_len = text_had;
    m_pieces.resize(pieces_had);
    m_at = open;
    m_slowArrayAt = open;
    return false;
  }

  // A one-byte code's quick text onto the text.
  void AddCode(CodeTexts& texts, UInt32 code) {
    if (const char16_t unit = texts.single[code]) {
      *Room(1) = unit;
      ++m_len;
      return;
    }
    if (!texts.none[code]) AddNewCode(texts, code);
  }
  // Codes met for the first time, or whose text is not one unit.
  __attribute__((noinline)) void AddNewCode(CodeTexts& texts, UInt32 code) {
    if (!texts.known[code]) {
      std::u16string text = Decode(code);
      texts.known[code] = true;
      texts.none[code] = text.empty();
      if (text.size() == 1) {
        texts.single[code] = text[0];
      } else if (!text.empty()) {
        texts.wide[code] = std::move(text);
      }
    }
    if (const char16_t unit = texts.single[code]) {
      *Room(1) = unit;
      ++m_len;
    } else if (!texts.none[code]) {
      Append(texts.wide[code]);
    }
  }

  // Room for `n` more units of text, at its end: the string's own size is
  // the room made, m_len the text, so that a unit added is one store
  // rather than a length and a terminator kept up to date.
  char16_t* Room(size_t n) {
    if (m_text.size() - m_len < n) m_text.resize(std::max(m_len + n, 2 * m_text.size()));
    return m_text.data() + m_len;
  }
  void Append(const std::u16string& units) {
    std::copy(units.begin(), units.end(), Room(units.size()));
    m_len += units.size();
  }

  struct Saved {
    FontEntry* font;
    bool mirrored;
  };

  XQPage* m_page;
  XQDoc* m_doc;
  std::string_view m_s;  // the content being read: the page's, or a form's
  YzvOutputMap* m_expansion;
  size_t m_at = 0;
  std::vector<Operand> m_ops;
  size_t m_arrayOpen = 0;  // just past the last "[" among the operands, 0 for none
  // The "[" whose array is read token by token, the one-pass read having
  // given it up.
  size_t m_slowArrayAt = SIZE_MAX;
  std::string m_bytes;
  FontEntry* m_font = nullptr;
  double m_size = 0;
  double m_charSpacing = 0;
  bool m_mirrored = false;      // the graphics matrix
  bool m_textMirrored = false;  // the text matrix
  bool m_scaleMirrored = false;
  std::vector<Saved> m_saves;
  std::vector<std::unique_ptr<FontEntry>> m_fonts;
  PageScanCodes* m_codes = nullptr;
  std::vector<std::unique_ptr<CodeTexts>> m_ownTexts;
  std::u16string m_text;  // its first m_len units; the rest is room (see Room)
  size_t m_len = 0;
  std::vector<size_t> m_pieces;
  std::u16string_view m_pattern;
  size_t m_searched = 0;  // how much of the text was looked at for the pattern
  std::unique_ptr<uint32_t[]> m_steps;  // by a unit's low byte, how far a look moves on past it
  bool m_holds = false;
  std::vector<ScanLookup> m_lookups;
  bool m_lookupsOverflow = false;
  // The form being read: its resources (null for the page's), how deep it
  // is drawn, and the saves made before it, which it cannot restore.
  SDF::Obj* m_resources = nullptr;
  int m_formDepth = 0;
  size_t m_saveFloor = 0;
  // Each form's content, decoded once however often the page draws it.
  std::unordered_map<SDF::Obj*, std::shared_ptr<const std::string>> m_formContent;
  size_t m_formBytes = 0;
};

bool StartsWith(std::u16string_view text, std::u16string_view start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// Whether a match over pieces may stand in text that does not hold the
// pattern itself.
bool PiecesMayHoldAcross(const std::u16string& text, const std::vector<size_t>& pieces,
                         const std::u16string& quick_pattern) {
  // Pieces are read in content order; the page may set them in another.
  // Whatever the order, a match over pieces begins at the end of one
  // (with the pattern's first k units), takes in whole pieces, and ends at
  // the start of another. A piece that is only the start of the rest
  // leaves the match to go on in yet another piece: the match is followed
  // so far, from each place it may have reached, and a page is let
  // through only where it can end.
  const std::u16string_view pattern(quick_pattern);
  const size_t n = pattern.size();
  if (n < 2) return false;
  std::vector<std::u16string_view> views;
  views.reserve(pieces.size() + 1);
  // Text before the first piece's start, if any, is a piece too.
  for (size_t i = 0, from = 0; i <= pieces.size(); ++i) {
    const size_t to = i < pieces.size() ? std::min(pieces[i], text.size()) : text.size();
    if (to > from) views.emplace_back(text.data() + from, to - from);
    from = std::max(from, to);
  }
  // reached[k]: the pattern's first k units may stand at a piece's end.
  std::vector<uint8_t> reached(n, 0);
  bool any = false;
  for (size_t k = 1; k < n; ++k) {
    const std::u16string_view head = pattern.substr(0, k);
    for (std::u16string_view v : views) {
      if (v.size() >= k && v.compare(v.size() - k, k, head) == 0) {
        reached[k] = 1;
        any = true;
        break;
      }
    }
  }
  if (!any) return false;
  // Each place goes on only to places further along: one pass in order.
  for (size_t k = 1; k < n; ++k) {
    if (!reached[k]) continue;
    const std::u16string_view rest = pattern.substr(k);
    for (std::u16string_view v : views) {
      if (v[0] != rest[0]) continue;
      if (StartsWith(v, rest)) return true;
      if (StartsWith(rest, v)) reached[k + v.size()] = 1;
    }
  }
  return false;
}

}  // namespace

bool yzvQuickPiecesMayHold(const std::u16string& text, const std::vector<size_t>& pieces,
                           const std::u16string& quick_pattern) {
  if (text.find(quick_pattern) != std::u16string::npos) return true;
  return PiecesMayHoldAcross(text, pieces, quick_pattern);
}

PageScan yzvPageScanForText(YZVPage* page, YzvOutputMap* expansion, const std::u16string& quick_pattern,
                            bool lend_content, PageScanCodes* codes) {
  if (!page || !page->engine || quick_pattern.empty()) return PageScan::kMayHold;
  try {
    std::vector<SDF::Obj*> objs;
    if (!ContentStreams(xqPageGetDict(page->engine), &objs)) return PageScan::kMayHold;
    if (codes) {
      MatchDocument(codes, xqPageGetDoc(page->engine), expansion);
      if (KnownNotToHold(*codes, page->engine, objs, quick_pattern)) return PageScan::kCannotHold;
    }
    std::vector<DecodedStream> streams;
    if (!PageContent(objs, &streams)) return PageScan::kMayHold;
    // The page's content as one text, each stream followed by a line end
    // (which a stream lent to the import does not show). A stream alone is
    // read as it stands: the scan takes the content's end for a token's,
    // and a line end put after it would copy the whole stream to make room.
    std::string joined;
    const std::string* content = &joined;
    std::vector<size_t> lengths;
    for (const DecodedStream& d : streams) lengths.push_back(d.bytes->size());
    if (streams.size() == 1) {
      content = streams[0].bytes.get();
    } else {
      size_t size = 0;
      for (const DecodedStream& d : streams) size += d.bytes->size() + 1;
      joined.reserve(size);
      for (const DecodedStream& d : streams) joined.append(*d.bytes).push_back('\n');
    }
    PageScan result = PageScan::kMayHold;
    try {
      Scanner scanner(page->engine, *content, expansion, quick_pattern, codes);
      scanner.Reserve(content->size() / 4);
      scanner.Run();
      // The text read was looked at for the pattern as it was read.
      if (!scanner.Holds() && !(scanner.SearchedAll()
                                    ? PiecesMayHoldAcross(scanner.Text(), scanner.Pieces(), quick_pattern)
                                    : yzvQuickPiecesMayHold(scanner.Text(), scanner.Pieces(), quick_pattern))) {
        result = PageScan::kCannotHold;
        ScannedContent kept;
        if (codes && !objs.empty() && codes->kept < kMaxKeptContents && scanner.TakeLookups(&kept.lookups)) {
          kept.streams = objs;
          for (SDF::Obj* s : objs) kept.numbers.push_back(xqObjGetObjNum(s));
          kept.pattern = quick_pattern;
          std::vector<ScannedContent>& same_start = codes->cannot_hold[objs[0]];
          if (same_start.size() < kMaxKeptPerStream) {
            same_start.push_back(std::move(kept));
            ++codes->kept;
          }
        }
      }
    } catch (const Unsure&) {
      // Content the scan could not read as the import does: the import
      // decides, from the bytes read here.
      yzvErrorClear();
    }
    if (lend_content && result == PageScan::kMayHold) {
      for (size_t i = 0; i < streams.size(); ++i) xqStreamLendDecoded(streams[i].stream, streams[i].bytes, lengths[i]);
    }
    return result;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Unreadable or unusual content: the import decides.
    yzvErrorClear();
    return PageScan::kMayHold;
  }
}

}  // namespace kyv::Qestra
