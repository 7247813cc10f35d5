/*
 * Builds character maps from CMap text, from compact binary tables or from values in memory, and
 * uses them to cut strings into codes and to turn codes into CIDs or Unicode. The lexer feeds the
 * parser, which fills range lists and shared value pools; the lists are then sorted, because every
 * binary search depends on it. A map can have a parent, and lookups walk that chain when the map
 * itself has no answer. Predefined maps are cached for the whole process: the global recursive
 * lock covers loading, and a plain mutex is taken briefly inside it for the cache.
 */
#include "PDF/Font/CMap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>

#include "Common/RecursiveLock.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Font/FontStream.h"
#include "PDF/Font/GlyphList.h"
#include "PDF/KorvaneResources.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// Caps that keep a hostile CMap's memory bounded.
constexpr size_t kMaxEntries = 1u << 20;
// Counted in code points per destination string; a longer string is cut here, not refused.
constexpr size_t kMaxUnicodeLength = 32;

// Byte classes, looked up once a byte: the lexer's loops test every byte of
// a predefined CMap's text.
enum : UInt8 { kSpaceClass = 1, kDelimiterClass = 2 };
constexpr std::array<UInt8, 256> MakeClasses() {
  // Bytes named in neither list keep class 0 and count as regular, including those above 0x7F. The
  // zero byte is white space here.
  std::array<UInt8, 256> classes{};
  for (UChar c : {' ', '\t', '\r', '\n', '\f', '\0'}) classes[c] = kSpaceClass;
  for (UChar c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) classes[c] = kDelimiterClass;
  return classes;
}
constexpr std::array<UInt8, 256> kClasses = MakeClasses();
bool IsSpace(UChar c) { return kClasses[c] == kSpaceClass; }
// Neither a space nor a delimiter: a byte of a name, number or operator.
bool IsRegular(UChar c) { return kClasses[c] == 0; }
int HexValue(UChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For hex and literal strings the text holds the decoded bytes, for names the part after the
// slash. The number is set for numeric tokens; ReadBlock also uses it on an array token, as the
// index of the array's values.
struct Token {
  enum Kind { kEnd, kHex, kString, kName, kNumber, kOperator, kArrayOpen, kArrayClose, kDictOpen, kDictClose };
  Kind kind = kEnd;
  std::string text;
  double number = 0;
};

class Lexer {
public:
  // The lexer only points into the bytes, so they have to outlive it.
  Lexer(const UChar* data, size_t size) : m_p(data), m_end(data + size) {}

  // Reads the token at the current position and moves past it. At the end of the data it gives
  // kEnd, and goes on giving it on further calls, so loops can stop on that kind alone.
  Token Next() {
    Token t;
    // White space and comments can alternate, so skipping starts over after each comment.
    for (;;) {
      while (m_p < m_end && IsSpace(*m_p)) ++m_p;
      if (m_p < m_end && *m_p == '%') {
        while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
        continue;
      }
      break;
    }
    if (m_p >= m_end) return t;
    UChar c = *m_p;
    if (c == '<') {
      if (m_p + 1 < m_end && m_p[1] == '<') {
        m_p += 2;
        t.kind = Token::kDictOpen;
        return t;
      }
      ++m_p;
      t.kind = Token::kHex;
      // Codes are a few bytes: gathered here, then stored at once.
      char bytes[32];
      size_t n = 0;
      // Holds the first digit of a pair, or -1 between pairs. Bytes that are no hex digits are
      // passed over, so a code may be split by spaces or line ends.
      int high = -1;
      while (m_p < m_end && *m_p != '>') {
        int v = HexValue(*m_p++);
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          if (n == sizeof bytes) t.text.append(bytes, n), n = 0;
          bytes[n++] = static_cast<char>(high * 16 + v);
          high = -1;
        }
      }
      // A missing last digit counts as 0: <123> gives the bytes 12 30.
      if (high >= 0) {
        if (n == sizeof bytes) t.text.append(bytes, n), n = 0;
        bytes[n++] = static_cast<char>(high * 16);
      }
      t.text.append(bytes, n);
      if (m_p < m_end) ++m_p;
      return t;
    }
    if (c == '>') {
      // A single '>' is taken as a dictionary end too; what matters is that at least one byte is
      // consumed.
      m_p += (m_p + 1 < m_end && m_p[1] == '>') ? 2 : 1;
      t.kind = Token::kDictClose;
      return t;
    }
    if (c == '[' || c == ']') {
      ++m_p;
      t.kind = c == '[' ? Token::kArrayOpen : Token::kArrayClose;
      return t;
    }
    if (c == '(') {
      ++m_p;
      t.kind = Token::kString;
      // Balanced inner parentheses belong to the string; only the one that brings the depth to 0
      // ends it. Escaped ones are consumed in the branch above the count and do not change it.
      int depth = 1;
      while (m_p < m_end) {
        UChar d = *m_p++;
        if (d == '\\' && m_p < m_end) {
          UChar e = *m_p++;
          if (e == 'n') d = '\n';
          else if (e == 'r') d = '\r';
          else if (e == 't') d = '\t';
          else if (e >= '0' && e <= '7') {
            // Up to three octal digits make one byte: \101 is 1 * 64 + 0 * 8 + 1 = 65, the letter
            // A.
            int v = e - '0';
            for (int k = 0; k < 2 && m_p < m_end && *m_p >= '0' && *m_p <= '7'; ++k) v = v * 8 + (*m_p++ - '0');
            d = static_cast<UChar>(v);
          } else {
            d = e;
          }
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
        t.text.push_back(static_cast<char>(d));
      }
      return t;
    }
    if (c == '/') {
      ++m_p;
      t.kind = Token::kName;
      const UChar* start = m_p;
      while (m_p < m_end && IsRegular(*m_p)) ++m_p;
      t.text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(m_p - start));
      return t;
    }
    // These delimiters are consumed one at a time. With every other delimiter handled above, the
    // run read below starts on a regular byte and so is never empty, which keeps the lexer moving.
    if (c == '{' || c == '}' || c == ')') {
      ++m_p;
      t.kind = Token::kOperator;
      t.text.assign(1, static_cast<char>(c));
      return t;
    }
    const UChar* start = m_p;
    while (m_p < m_end && IsRegular(*m_p)) ++m_p;
    t.text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(m_p - start));
    // Most operands are CIDs: plain digits, which need no strtod (the value is
    // the same, as every such integer is exact in a double).
    if (!t.text.empty() && t.text.size() <= 15 &&
        std::all_of(t.text.begin(), t.text.end(), [](char d) { return d >= '0' && d <= '9'; })) {
      // Fifteen digits stay under 10^15, which is below 2^53 and far from overflowing 64 bits.
      UInt64 n = 0;
      for (char d : t.text) n = n * 10 + static_cast<UInt64>(d - '0');
      t.kind = Token::kNumber;
      t.number = static_cast<double>(n);
      return t;
    }
    char* end = nullptr;
    double v = std::strtod(t.text.c_str(), &end);
    // The conversion has to use up the whole token, so "12ab" stays an operator. The first
    // character is tested as well because strtod also accepts words such as "inf" and "nan".
    if (!t.text.empty() && end == t.text.c_str() + t.text.size() &&
        (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-' || t.text[0] == '+' || t.text[0] == '.')) {
      t.kind = Token::kNumber;
      t.number = v;
    } else {
      t.kind = Token::kOperator;
    }
    return t;
  }

private:
  const UChar* m_p;
  const UChar* m_end;
};

// A CID operand: a finite number in 0..2^32-1 (larger values, infinities and
// NaNs would make the conversion undefined).
bool CidValue(const Token& t, UInt32& cid) {
  // Written as a negated range test so that a NaN, for which every comparison is false, is refused
  // too. A fraction is cut off: 3.7 becomes 3.
  if (t.kind != Token::kNumber || !(t.number >= 0 && t.number <= 4294967295.0)) return false;
  cid = static_cast<UInt32>(t.number);
  return true;
}

// A code string of 1 to 4 bytes as a number; false for other lengths.
bool CodeValue(const std::string& s, UInt32& value) {
  // The bytes are joined with the highest first: 81 40 gives 0x8140. The length is lost, so <41>
  // and <0041> become the same code in every lookup.
  if (s.empty() || s.size() > 4) return false;
  value = 0;
  for (char c : s) value = (value << 8) | static_cast<UChar>(c);
  return true;
}

// UTF-16BE bytes to code points, at most kMaxUnicodeLength of them,
// appended to `out`; returns how many.
UInt32 Utf16ToCodePoints(const std::string& s, std::vector<UInt32>& out) {
  // New points go behind those already in the shared pool; callers note the pool size beforehand,
  // both to know where their string starts and to cut it back. An odd last byte is dropped, and an
  // empty string returns 0.
  const size_t start = out.size();
  size_t i = 0;
  // A one-byte destination is taken as the code point itself.
  if (s.size() == 1) {
    out.push_back(static_cast<UChar>(s[0]));
    return 1;
  }
  while (i + 1 < s.size() && out.size() - start < kMaxUnicodeLength) {
    UInt32 u = (static_cast<UChar>(s[i]) << 8) | static_cast<UChar>(s[i + 1]);
    i += 2;
    // A pair becomes one point: D840 DC00 is 0x10000 + (0x40 << 10) + 0 = 0x20000. A surrogate
    // without its partner is stored as it stands.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      UInt32 lo = (static_cast<UChar>(s[i]) << 8) | static_cast<UChar>(s[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out.push_back(u);
  }
  return static_cast<UInt32>(out.size() - start);
}

// True when the resources that hold the predefined CMaps are open.
bool PredefinedResourcesOpen() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  InstallBuiltinResources();
  return ResImpl::gl_korvane_resources.Get() != nullptr;
}

// Guards the cache and the statistics, and is held only for a lookup or an update. It is not
// recursive, so it must not be held while a CMap is loaded: loading takes it again, also for the
// parent.
std::mutex gl_predefined_mutex;
CMap::PredefinedStats gl_predefined_stats;  // under gl_predefined_mutex
std::map<std::string, std::shared_ptr<const CMap>>& PredefinedCache() {
  // Allocated once and never freed, so the cache can still be used while static objects are being
  // destroyed at exit.
  static auto* cache = new std::map<std::string, std::shared_ptr<const CMap>>();
  return *cache;
}

}  // namespace

class CMapParser {
public:
  // CMap text puts operands before their operator, as in "/WMode 1 def". Tokens are therefore
  // gathered until an operator arrives, which then looks at the last ones; mapping entries are
  // left to ReadBlock, which reads on with the same lexer.
  static void Run(CMap& cmap, const UChar* data, size_t size, Int32 depth, const CMap::Resolver& resolve) {
    Lexer lex(data, size);
    std::vector<Token> recent;  // the last few tokens outside blocks
    for (;;) {
      Token t = lex.Next();
      if (t.kind == Token::kEnd) break;
      if (t.kind != Token::kOperator) {
        recent.push_back(std::move(t));
        // Only the newest operands matter, so the oldest is dropped and text without operators
        // cannot make the list grow.
        if (recent.size() > 8) recent.erase(recent.begin());
        continue;
      }
      const std::string& op = t.text;
      // The key and value are the last two operands; anything before them is ignored. Of repeated
      // definitions the last one counts, except for the name.
      if (op == "def" && recent.size() >= 2) {
        const Token& key = recent[recent.size() - 2];
        const Token& value = recent.back();
        if (key.kind == Token::kName) {
          // The first name a CMap gives itself stands.
          if (key.text == "CMapName" && value.kind == Token::kName && cmap.m_name.empty()) cmap.m_name = value.text;
          else if (key.text == "WMode" && value.kind == Token::kNumber) cmap.m_wmode = value.number == 1 ? 1 : 0;
          else if (key.text == "Registry" && value.kind == Token::kString) cmap.m_registry = value.text;
          else if (key.text == "Ordering" && value.kind == Token::kString) cmap.m_ordering = value.text;
        }
      } else if (op == "usecmap") {
        // Extra operands before the name are reported, but the name is still used, so the map does
        // not lose its parent over them.
        if (recent.size() == 1 && recent.back().kind == Token::kName) {
          UseCMap(cmap, recent.back().text, depth, resolve);
        } else if (!recent.empty() && recent.back().kind == Token::kName) {
          cmap.Report("Invalid CMap: usecmap operand");
          UseCMap(cmap, recent.back().text, depth, resolve);
        } else {
          cmap.Report("Invalid CMap: usecmap operand");
        }
      } else if (op.size() > 5 && op.compare(0, 5, "begin") == 0 && op != "begincmap") {
        // "begincmap" opens the whole CMap, not a block of entries: read
        // as one, it would swallow the usecmap and definitions after it.
        const std::string kind = op.substr(5);
        // The entry count before a begin operator is only checked for being there. Its value is
        // never used, as the block ends at its end operator.
        if (IsMappingBlock(kind) && (recent.empty() || recent.back().kind != Token::kNumber))
          cmap.Report("Invalid CMap: begin" + kind + " operand");
        ReadBlock(cmap, lex, kind);
      }
      recent.clear();
    }
  }

  static void UseCMap(CMap& cmap, const std::string& name, Int32 depth, const CMap::Resolver& resolve) {
    // A CMap that uses itself, or a chain past its bound, is refused.
    if (name.empty() || name == cmap.m_name || depth + 1 > CMap::kMaxUseDepth) return;
    // Without a resolver the name is looked up among the predefined CMaps. One that is not found
    // leaves the map without a new parent.
    std::shared_ptr<const CMap> parent =
        resolve ? resolve(name, depth + 1) : CMap::GetPredefined(name, depth + 1);
    if (!parent) return;
    // Lookups follow parents until null, so a chain leading back to this map would never end, and
    // its shared pointers would keep each other alive.
    for (const CMap* p = parent.get(); p != nullptr; p = p->m_parent.get())
      if (p == &cmap) return;
    // A later usecmap replaces the parent set by an earlier one.
    cmap.m_parent = std::move(parent);
  }

private:
  static bool IsMappingBlock(const std::string& kind) {
    return kind == "bfrange" || kind == "bfchar" || kind == "cidchar" || kind == "cidrange";
  }

  // A code string of a mapping: its value, or a report when its length is
  // not 1 to 4 bytes.
  static bool Code(CMap& cmap, const Token& t, UInt32& value) {
    // A token of another kind fails without a report; only a code string of the wrong length
    // leaves one.
    if (t.kind != Token::kHex) return false;
    if (CodeValue(t.text, value)) return true;
    cmap.Report("Invalid CMap: invalid code size");
    return false;
  }

  // Collects the tokens of a block first and reads them in pairs or triples afterwards. A block of
  // an unknown kind is consumed the same way and dropped, so its contents do not reach Run as
  // operands.
  static void ReadBlock(CMap& cmap, Lexer& lex, const std::string& kind) {
    std::vector<Token> items;
    items.reserve(3 * 100);  // a block's usual most
    std::vector<std::vector<std::string>> arrays;  // values of array tokens, by index in text
    const std::string end = "end" + kind;
    bool closed = false;
    for (;;) {
      Token t = lex.Next();
      if (t.kind == Token::kEnd) break;
      if (t.kind == Token::kOperator && t.text == end) {
        closed = true;
        break;
      }
      // Any other end operator, such as endcmap, also stops the block. It is consumed, and a
      // mapping block then counts as not closed, though the entries gathered so far are still
      // used.
      if (t.kind == Token::kOperator && t.text.compare(0, 3, "end") == 0) break;
      if (t.kind == Token::kArrayOpen) {
        std::vector<std::string> values;
        for (;;) {
          Token a = lex.Next();
          if (a.kind == Token::kEnd || a.kind == Token::kArrayClose) break;
          // Other tokens inside the array are ignored. Past the cap values are dropped, but
          // reading goes on to the closing bracket so that the block stays in step.
          if (a.kind == Token::kHex && values.size() < 65536) values.push_back(a.text);
        }
        t.kind = Token::kArrayOpen;
        // The array becomes a single item, which keeps the triples of a bfrange aligned; its
        // values are found again through this index.
        t.number = static_cast<double>(arrays.size());
        arrays.push_back(std::move(values));
      }
      items.push_back(std::move(t));
      if (items.size() > 3 * 10000) break;  // blocks hold at most 100 entries; be generous
    }
    if (!closed && IsMappingBlock(kind))
      cmap.Report(kind == "bfrange" ? std::string("Invalid CMap") : "Invalid CMap: " + end + " expected");
    if (kind == "codespacerange") {
      // An incomplete pair at the end is ignored, and so are incomplete entries in the blocks
      // below.
      for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].kind == Token::kHex && items[i + 1].kind == Token::kHex)
          cmap.AddCodeSpace(items[i].text, items[i + 1].text);
    } else if (kind == "cidrange" || kind == "notdefrange") {
      auto& list = kind == "cidrange" ? cmap.m_cids : cmap.m_notdefs;
      for (size_t i = 0; i + 2 < items.size(); i += 3) {
        UInt32 lo, hi, cid;
        if (items[i].kind != Token::kHex || items[i + 1].kind != Token::kHex || !Code(cmap, items[i], lo) ||
            !Code(cmap, items[i + 1], hi) || !CidValue(items[i + 2], cid) || hi < lo ||
            list.size() >= kMaxEntries)
          continue;
        // With <20> <7E> 1 the code 0x41 later maps to 1 + 0x21 = 34. A notdef range is stored
        // alike, but MapToCID gives all its codes the same CID.
        list.push_back({lo, hi, cid});
      }
    } else if (kind == "cidchar") {
      for (size_t i = 0; i + 1 < items.size(); i += 2) {
        UInt32 code, cid;
        if (!Code(cmap, items[i], code) || !CidValue(items[i + 1], cid) || cmap.m_cids.size() >= kMaxEntries)
          continue;
        cmap.m_cids.push_back({code, code, cid});
      }
    } else if (kind == "bfrange") {
      for (size_t i = 0; i + 2 < items.size(); i += 3) {
        UInt32 lo, hi;
        if (items[i].kind != Token::kHex || items[i + 1].kind != Token::kHex || !Code(cmap, items[i], lo) ||
            !Code(cmap, items[i + 1], hi) || hi < lo || cmap.m_unicode.size() >= kMaxEntries)
          continue;
        // The third member is the index of the entry's first string, the fourth how many it has. A
        // count of 1 means one string that counts up over the range, a larger count means one
        // string per code. The index has to be taken before strings are added.
        CMap::UniRange range{lo, hi, static_cast<UInt32>(cmap.m_strings.size()), 0};
        // Kept so that a refused entry can take its points out of the pool again.
        const size_t points = cmap.m_points.size();
        const Token& dst = items[i + 2];
        if (dst.kind == Token::kHex) {
          // For <20> <7E> <0020> one string is stored for 95 codes; MapToUnicode adds the distance
          // from the low code when asked.
          cmap.AddString(Utf16ToCodePoints(dst.text, cmap.m_points), points);
          range.count = 1;
        } else if (dst.kind == Token::kArrayOpen) {
          const auto& values = arrays[static_cast<size_t>(dst.number)];
          // Surplus values are ignored, and missing ones shorten the range. The sum is done in 64
          // bits because a range over all 32-bit codes would otherwise count 0.
          UInt64 count = std::min<UInt64>(values.size(), UInt64(hi) - lo + 1);
          if (count == 0) continue;
          for (UInt64 k = 0; k < count; ++k) {
            const size_t at = cmap.m_points.size();
            cmap.AddString(Utf16ToCodePoints(values[k], cmap.m_points), at);
          }
          range.count = static_cast<UInt32>(count);
          // The end follows the values really present: three values for codes 0x10 to 0x1F leave
          // 0x10 to 0x12. The empty string added below for a single value lies beyond this end, so
          // no code reaches it.
          range.high = lo + static_cast<UInt32>(count) - 1;
          // One value per code even when there is only one.
          if (count == 1) cmap.AddString(0, cmap.m_points.size()), range.count = 2;
        } else {
          continue;
        }
        // An entry whose first value is empty is dropped whole, and both pools are cut back to
        // their size before it. Empty values later in an array stay and give their codes no text.
        if (cmap.m_strings[range.first].length == 0) {
          cmap.m_strings.resize(range.first);
          cmap.m_points.resize(points);
          cmap.Report("Bad CMap");
          continue;
        }
        cmap.m_unicode.push_back(range);
      }
    } else if (kind == "bfchar") {
      for (size_t i = 0; i + 1 < items.size(); i += 2) {
        UInt32 code;
        if (!Code(cmap, items[i], code) || cmap.m_unicode.size() >= kMaxEntries) continue;
        const size_t points = cmap.m_points.size();
        UInt32 n = 0;
        if (items[i + 1].kind == Token::kHex) {
          n = Utf16ToCodePoints(items[i + 1].text, cmap.m_points);
        } else if (items[i + 1].kind == Token::kName) {
          // A destination may also be a glyph name, taken over when the glyph list knows it; an
          // unknown name counts as no value.
          if (UInt32 u = GlyphNameToUnicode(items[i + 1].text.c_str())) cmap.m_points.push_back(u), n = 1;
        }
        if (n == 0) {
          cmap.m_points.resize(points);
          cmap.Report("Bad CMap");
          continue;
        }
        // The index refers to the string added on the next line, so the two steps cannot be
        // exchanged.
        cmap.m_unicode.push_back({code, code, static_cast<UInt32>(cmap.m_strings.size()), 1});
        cmap.AddString(n, points);
      }
    }
  }
};

void CMap::Report(const std::string& message) {
  // A text full of bad entries is reported in part only.
  if (m_errors.size() < 64) m_errors.push_back(message);
}

void CMap::AddCodeSpace(const std::string& low, const std::string& high) {
  // Both ends must have the same length: a shorter high end would leave the
  // range's last bytes unknown.
  if (low.empty() || low.size() > 4 || low.size() != high.size() || m_spaces.size() >= 256) return;
  CodeSpace space{static_cast<UInt8>(low.size()), {}, {}};
  // Each byte has its own bounds. <8140> <9FFC> allows 81 to 9F, then 40 to FC, so 82 30 is
  // outside although 0x8230 lies between the two numbers. A reversed byte refuses the whole range,
  // since nothing could match it.
  for (size_t i = 0; i < low.size(); ++i) {
    space.low[i] = static_cast<UInt8>(low[i]);
    space.high[i] = static_cast<UInt8>(high[i]);
    if (space.low[i] > space.high[i]) return;
  }
  m_spaces.push_back(space);
}

// Has to run after the last entry is added and before any lookup. The sort is stable, and lookups
// step backwards, so of entries starting at the same code the one added last is found first.
void CMap::Finish() {
  auto by_low = [](const CidRange& a, const CidRange& b) { return a.low < b.low; };
  // Predefined CMaps list their entries in code order already.
  if (!std::is_sorted(m_cids.begin(), m_cids.end(), by_low)) std::stable_sort(m_cids.begin(), m_cids.end(), by_low);
  if (!std::is_sorted(m_notdefs.begin(), m_notdefs.end(), by_low))
    std::stable_sort(m_notdefs.begin(), m_notdefs.end(), by_low);
  // Unicode ranges point into the pools: sorting them moves no values.
  auto uni_low = [](const UniRange& a, const UniRange& b) { return a.low < b.low; };
  if (!std::is_sorted(m_unicode.begin(), m_unicode.end(), uni_low))
    std::stable_sort(m_unicode.begin(), m_unicode.end(), uni_low);
}

// Never gives null: bad entries are skipped and noted in the error list, and text without usable
// entries makes an empty map.
std::shared_ptr<CMap> CMap::Parse(const UChar* data, size_t size, Int32 depth, const Resolver& resolve) {
  auto cmap = std::make_shared<CMap>();
  CMapParser::Run(*cmap, data, size, depth, resolve);
  cmap->Finish();
  return cmap;
}

namespace {

// Reads the tables form of a predefined CMap (see the resource generator):
// 32-bit little-endian numbers and strings (a length and bytes) for its
// names, variable-length numbers and differences for its entries.
class TableReader {
public:
  TableReader(const UChar* data, size_t size) : m_p(data), m_end(data + size) {}
  // A failed read clears this for good, and nothing sets it again. A whole table can thus be read
  // first and judged once, as long as loops and allocations stay bounded meanwhile.
  bool Ok() const { return m_ok; }
  UInt32 Number() {
    if (m_end - m_p < 4) return m_ok = false, 0;
    const UInt32 v = UInt32{m_p[0]} | UInt32{m_p[1]} << 8 | UInt32{m_p[2]} << 16 | UInt32{m_p[3]} << 24;
    m_p += 4;
    return v;
  }
  std::string Text() {
    const UInt32 n = Number();
    // The length is checked against the bytes left before a string of that size is made.
    if (!m_ok || static_cast<size_t>(m_end - m_p) < n) return m_ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(m_p), n);
    m_p += n;
    return s;
  }
  // A variable-length number: seven bits a byte, low bits first.
  UInt64 Var() {
    // Most numbers take one byte.
    if (m_p != m_end && *m_p < 0x80) return *m_p++;
    // The bytes AC 02 give 0x2C + (2 << 7) = 300. A high bit still set on the tenth byte is a
    // failure.
    UInt64 v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (m_p == m_end) return m_ok = false, 0;
      const UChar c = *m_p++;
      v |= UInt64{c & 0x7Fu} << shift;
      if (c < 0x80) return v;
    }
    return m_ok = false, 0;
  }
  // A 32-bit value stored as its difference from `expected`.
  UInt32 Delta(UInt32 expected) {
    // The sign sits in the lowest bit: 0, 1, 2, 3, 4 stand for 0, -1, +1, -2, +2. A result outside
    // 32 bits fails instead of wrapping.
    const UInt64 z = Var();
    if (z > 0x1FFFFFFFFull) return m_ok = false, 0;
    const UInt64 magnitude = (z + 1) >> 1;
    if (z & 1) {
      if (magnitude > expected) return m_ok = false, 0;
      return expected - static_cast<UInt32>(magnitude);
    }
    if (magnitude > 0xFFFFFFFFull - expected) return m_ok = false, 0;
    return expected + static_cast<UInt32>(magnitude);
  }
  UInt32 Var32() {
    const UInt64 v = Var();
    if (v > 0xFFFFFFFFull) return m_ok = false, 0;
    return static_cast<UInt32>(v);
  }
  // A count of entries that each take at least `least` bytes: never more
  // than the data can hold.
  size_t Count(size_t least) {
    // With 12 bytes left and at least 3 per entry, a count above 4 fails. This bounds the memory
    // that the following resize asks for.
    const UInt64 n = Var();
    if (!m_ok || n > static_cast<UInt64>(m_end - m_p) / least) return m_ok = false, 0;
    return static_cast<size_t>(n);
  }
  const UChar* Take(size_t n) {
    // The bytes are not copied; the pointer is good only as long as the source data.
    if (static_cast<size_t>(m_end - m_p) < n) return m_ok = false, nullptr;
    const UChar* at = m_p;
    m_p += n;
    return at;
  }
  bool AtEnd() const { return m_p == m_end; }

private:
  const UChar* m_p;
  const UChar* m_end;
  bool m_ok = true;
};

constexpr char kTablesMagic[4] = {'K', 'C', 'M', '2'};

}  // namespace

// Data without the tables' mark is parsed as ordinary CMap text. Tables are read in their fixed
// order, checked as a whole and only then sorted and linked; damaged ones give null.
std::shared_ptr<CMap> CMap::LoadPredefined(const UChar* data, size_t size, Int32 depth) {
  if (size < 4 || std::memcmp(data, kTablesMagic, 4) != 0) return Parse(data, size, depth);
  TableReader in(data + 4, size - 4);
  auto cmap = std::make_shared<CMap>();
  cmap->m_wmode = in.Number() == 1 ? 1 : 0;
  cmap->m_name = in.Text();
  cmap->m_registry = in.Text();
  cmap->m_ordering = in.Text();
  const std::string parent = in.Text();
  const UInt32 spaces = in.Number();
  for (UInt32 i = 0; in.Ok() && i < spaces && i < 256; ++i) {
    // Nine bytes each: the code length, four low bytes and four high bytes. More than 256 ranges
    // are not read, and the check at the end refuses such a table.
    const UChar* s = in.Take(9);
    if (s == nullptr) break;
    CodeSpace space{s[0], {s[1], s[2], s[3], s[4]}, {s[5], s[6], s[7], s[8]}};
    cmap->m_spaces.push_back(space);
  }
  bool wrapped = false;  // a range past the last code
  for (auto* list : {&cmap->m_cids, &cmap->m_notdefs}) {
    // An entry is three numbers of at least one byte: the distance from the previous low code, the
    // span, and the distance from the previous CID.
    const size_t count = in.Count(3);
    list->resize(count);
    UInt32 low = 0, cid = 0;
    for (size_t i = 0; i < count && in.Ok(); ++i) {
      CidRange& r = (*list)[i];
      r.low = low = in.Delta(low);
      const UInt32 span = in.Var32();
      r.high = low + span;
      // A sum past 32 bits comes out smaller than its start. It is only noted here and refuses the
      // table below.
      if (r.high < low) wrapped = true;
      r.cid = cid = in.Delta(cid);
    }
  }
  {
    const size_t count = in.Count(4);
    cmap->m_unicode.resize(count);
    UInt32 low = 0, first = 0;
    for (size_t i = 0; i < count && in.Ok(); ++i) {
      UniRange& r = cmap->m_unicode[i];
      r.low = low = in.Delta(low);
      r.high = low + in.Var32();
      r.first = in.Delta(first);
      r.count = in.Var32();
      if (r.high < low) wrapped = true;
      // Entries are expected to use the strings one after another, so the next first index is
      // stored as its distance from here, usually 0.
      first = r.first + r.count;
    }
  }
  {
    const size_t count = in.Count(2);
    cmap->m_strings.resize(count);
    UInt32 offset = 0;
    for (size_t i = 0; i < count && in.Ok(); ++i) {
      UniString& s = cmap->m_strings[i];
      s.offset = in.Delta(offset);
      s.length = in.Var32();
      // The same expectation holds for the points of consecutive strings.
      offset = s.offset + s.length;
    }
  }
  {
    const size_t count = in.Count(1);
    cmap->m_points.resize(count);
    UInt32 point = 0;
    for (size_t i = 0; i < count && in.Ok(); ++i) cmap->m_points[i] = point = in.Delta(point);
  }
  // The tables are the program's own; a damaged copy still never reads past
  // its pools.
  bool sound = in.Ok() && in.AtEnd() && spaces <= 256 && !wrapped;
  for (const CodeSpace& s : cmap->m_spaces) sound = sound && s.bytes >= 1 && s.bytes <= 4;
  // Comparing the count with what is left after the first index avoids a sum that could overflow.
  // Later lookups index the pools on the strength of these checks.
  for (const UniRange& r : cmap->m_unicode)
    sound = sound && r.low <= r.high && r.first <= cmap->m_strings.size() && r.count <= cmap->m_strings.size() - r.first;
  for (const UniString& s : cmap->m_strings)
    sound = sound && s.offset <= cmap->m_points.size() && s.length <= cmap->m_points.size() - s.offset;
  if (!sound) return nullptr;
  cmap->Finish();
  // Linked last, and only for sound tables. A parent that cannot be found does not make the load
  // fail.
  if (!parent.empty()) CMapParser::UseCMap(*cmap, parent, depth, Resolver());
  return cmap;
}

// Compares the stored form, not the meaning: equal mappings laid out differently in the pools are
// different here. Parents are compared by name alone, their tables are not looked at.
bool CMap::HasSameTables(const CMap& other) const {
  auto same_spaces = [](const CodeSpace& a, const CodeSpace& b) {
    return a.bytes == b.bytes && std::memcmp(a.low, b.low, 4) == 0 && std::memcmp(a.high, b.high, 4) == 0;
  };
  auto same_cids = [](const CidRange& a, const CidRange& b) {
    return a.low == b.low && a.high == b.high && a.cid == b.cid;
  };
  auto same_unicode = [](const UniRange& a, const UniRange& b) {
    return a.low == b.low && a.high == b.high && a.first == b.first && a.count == b.count;
  };
  auto same_strings = [](const UniString& a, const UniString& b) {
    return a.offset == b.offset && a.length == b.length;
  };
  const std::string parent = m_parent ? m_parent->m_name : "";
  const std::string other_parent = other.m_parent ? other.m_parent->m_name : "";
  return m_name == other.m_name && m_registry == other.m_registry && m_ordering == other.m_ordering &&
         m_wmode == other.m_wmode && m_identity == other.m_identity && parent == other_parent &&
         std::equal(m_spaces.begin(), m_spaces.end(), other.m_spaces.begin(), other.m_spaces.end(), same_spaces) &&
         std::equal(m_cids.begin(), m_cids.end(), other.m_cids.begin(), other.m_cids.end(), same_cids) &&
         std::equal(m_notdefs.begin(), m_notdefs.end(), other.m_notdefs.begin(), other.m_notdefs.end(), same_cids) &&
         std::equal(m_unicode.begin(), m_unicode.end(), other.m_unicode.begin(), other.m_unicode.end(),
                    same_unicode) &&
         std::equal(m_strings.begin(), m_strings.end(), other.m_strings.begin(), other.m_strings.end(),
                    same_strings) &&
         m_points == other.m_points && m_errors == other.m_errors && m_ambiguous == other.m_ambiguous;
}

std::shared_ptr<CMap> CMap::FromTwoByteChars(const std::string& name, const std::string& registry,
                                             const std::string& ordering, const std::vector<UInt32>& codes,
                                             const std::vector<UInt32>& starts, const std::vector<UInt16>& units) {
  // The units of codes[i] run from starts[i] up to starts[i + 1], so starts needs one element more
  // than codes; codes without an end are left out.
  auto cmap = std::make_shared<CMap>();
  cmap->m_name = name;
  cmap->m_registry = registry;
  cmap->m_ordering = ordering;
  // As ReadBlock takes a bfchar entry whose value is UTF-16 hex.
  std::string bytes;
  for (size_t i = 0; i < codes.size() && i + 1 < starts.size(); ++i) {
    if (cmap->m_unicode.size() >= kMaxEntries) continue;
    bytes.clear();
    for (UInt32 k = starts[i]; k < starts[i + 1] && k < units.size(); ++k) {
      // Units are written high byte first so that the shared UTF-16 reader joins surrogate pairs.
      // There are always two bytes or more, so its one-byte rule is never met.
      bytes.push_back(static_cast<char>(units[k] >> 8));
      bytes.push_back(static_cast<char>(units[k] & 0xFF));
    }
    const size_t points = cmap->m_points.size();
    const UInt32 n = Utf16ToCodePoints(bytes, cmap->m_points);
    if (n == 0) {
      cmap->m_points.resize(points);
      cmap->Report("Bad CMap");
      continue;
    }
    // Codes are cut to 16 bits.
    const UInt32 code = codes[i] & 0xFFFF;
    cmap->m_unicode.push_back({code, code, static_cast<UInt32>(cmap->m_strings.size()), 1});
    cmap->AddString(n, points);
  }
  cmap->Finish();
  return cmap;
}

std::shared_ptr<CMap> CMap::MakeIdentity(bool vertical) {
  auto cmap = std::make_shared<CMap>();
  cmap->m_name = vertical ? "Identity-V" : "Identity-H";
  cmap->m_registry = "Adobe";
  cmap->m_ordering = "Identity";
  cmap->m_wmode = vertical ? 1 : 0;
  // Lets NextCode read two bytes even where no code space is found. With a single range the lists
  // are already in order, so Finish is not needed.
  cmap->m_identity = true;
  cmap->m_spaces.push_back({2, {0, 0}, {0xFF, 0xFF}});
  cmap->m_cids.push_back({0, 0xFFFF, 0});
  return cmap;
}

bool CMap::IsUnicodeKeyed(const std::string& name) {
  // UniGB-UTF16-H passes; names ending in -V do not, and neither do the -HW- variants tested next,
  // such as UniJIS-UCS2-HW-H.
  if (name.compare(0, 3, "Uni") != 0 || name.size() < 2 || name.compare(name.size() - 2, 2, "-H") != 0) return false;
  if (name.find("-HW-") != std::string::npos) return false;
  return name.find("-UCS2-") != std::string::npos || name.find("-UTF16-") != std::string::npos ||
         name.find("-UTF32-") != std::string::npos;
}

namespace {

// The Unicode of a code of a Unicode-keyed encoding, its form known.
UInt32 UnicodeOfCodeIn(bool utf32, bool utf16, UInt32 code) {
  // 0 stands for no character throughout, here for surrogates and values past 0x10FFFF.
  if (utf32) return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) ? code : 0;
  if (code > 0xFFFF) {
    if (!utf16) return 0;
    // A four-byte UTF-16 code holds both surrogates: 0xD840DC00 splits into D840 and DC00 and
    // gives 0x20000. Any other value above 16 bits is no character.
    const UInt32 hi = code >> 16, lo = code & 0xFFFF;
    if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF) return 0;
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }
  return code >= 0xD800 && code <= 0xDFFF ? 0 : code;
}

}  // namespace

UInt32 CMap::UnicodeOfCode(const std::string& name, UInt32 code) {
  // A name with neither form is read as plain 16-bit codes.
  return UnicodeOfCodeIn(name.find("-UTF32-") != std::string::npos, name.find("-UTF16-") != std::string::npos, code);
}

namespace {

// Letters whose CID in a collection stands for them alone. Compatibility and
// presentation forms (vertical brackets, compatibility ideographs, radicals,
// symbols) often share a glyph with another code or are drawn through their
// base letter; such CIDs are left to the collection's CMap.
bool IsPlainLetter(UInt32 u) {
  // Both ends are included. The gaps count: 0x30FB, 0x30FC and 0xFF0D are not taken as plain
  // letters.
  static constexpr UInt32 kRanges[][2] = {
      {0x0020, 0x007E}, {0x1100, 0x11FF}, {0x3000, 0x3011}, {0x3040, 0x30FA},   {0x30FD, 0x30FF},
      {0x3100, 0x312F}, {0x3130, 0x318F}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},   {0xAC00, 0xD7AF},
      {0xFF01, 0xFF0C}, {0xFF0E, 0xFF5D}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EBEF},
  };
  for (const auto& r : kRanges)
    if (u >= r[0] && u <= r[1]) return true;
  return false;
}

}  // namespace

std::shared_ptr<const CMap> CMap::CIDUnicodeOf(const std::shared_ptr<const CMap>& encoding) {
  // Turns a Unicode encoding round: where the encoding leads from a character's code to a CID, the
  // result leads from the CID back to the character. Null means that the encoding does not allow
  // it, and the caller needs another source for the text.
  if (!encoding) return nullptr;
  // A vertical encoding uses its horizontal one and sends a few codes to
  // vertical forms of its own; those CIDs are left to the collection's CMap.
  const CMap* base = encoding.get();
  const CMap* vertical = nullptr;
  if (encoding->m_parent) {
    const std::string& name = encoding->m_name;
    if (name.size() < 2 || name.compare(name.size() - 2, 2, "-V") != 0) return nullptr;
    // UniGB-UTF16-V, for example, has to stand directly on UniGB-UTF16-H, and that one on nothing,
    // since only these two levels are read below.
    if (encoding->m_parent->m_name != name.substr(0, name.size() - 2) + "-H" || encoding->m_parent->m_parent)
      return nullptr;
    base = encoding->m_parent.get();
    vertical = encoding.get();
  }
  // The older UCS-2 encodings map a few letters otherwise than the
  // collections' CMaps; only the UTF-16 and UTF-32 ones are read back.
  if (!IsUnicodeKeyed(base->m_name) || base->m_name.find("-UCS2-") != std::string::npos) return nullptr;
  const std::string key = encoding->m_name + "\n(CID Unicode)";
  bool predefined = false;
  {
    std::lock_guard<std::mutex> guard(gl_predefined_mutex);
    auto& cache = PredefinedCache();
    auto it = cache.find(encoding->m_name);
    // Compares the object, not just the name: an embedded CMap may bear a predefined name over
    // other contents, and must neither receive the cached inverse nor be stored as it.
    predefined = it != cache.end() && it->second == encoding;
    if (predefined) {
      auto known = cache.find(key);
      if (known != cache.end()) return known->second;
    }
  }
  // A code's CID is found in the last range that holds it; the inverse is
  // the same mapping only where no ranges overlap.
  constexpr UInt32 kMaxCID = 0xFFFF;
  constexpr UInt32 kSeveral = 0xFFFFFFFF;  // reached by several letters
  constexpr UInt32 kOther = 0xFFFFFFFE;    // reached by other codes only
  std::vector<UInt32> of_cid;
  UInt64 reach = 0;
  bool first = true;
  // An embedded CMap may carry a Unicode-keyed name over any number of
  // ranges: past this many codes the collection's own map serves instead.
  constexpr UInt64 kMostCodes = UInt64{1} << 21;
  UInt64 codes = 0;
  // The encoding's form, found once rather than by name for every code.
  const bool utf32 = base->m_name.find("-UTF32-") != std::string::npos;
  const bool utf16 = base->m_name.find("-UTF16-") != std::string::npos;
  for (const CidRange& r : base->m_cids) {
    // The ranges are sorted by their low code, so one overlap test against the previous end is
    // enough.
    if (!first && r.low <= reach) return nullptr;
    first = false;
    reach = r.high;
    if (r.high - r.low > kMaxCID || r.cid > kMaxCID) return nullptr;
    codes += UInt64{r.high} - r.low + 1;
    if (codes > kMostCodes) return nullptr;
    // The counter has 64 bits because a 32-bit one would never pass a high end of 0xFFFFFFFF.
    for (UInt64 c = r.low; c <= r.high; ++c) {
      const UInt64 cid = r.cid + (c - r.low);
      const UInt32 u = UnicodeOfCodeIn(utf32, utf16, static_cast<UInt32>(c));
      if (u == 0 || cid > kMaxCID) continue;
      if (of_cid.size() <= cid) of_cid.resize(static_cast<size_t>(cid) + 1, 0);
      // A slot starts at 0. The first plain letter takes it, even from kOther, and a second letter
      // turns it into kSeveral for good. Other characters mark only an empty slot, so they never
      // displace a letter.
      UInt32& value = of_cid[cid];
      if (!IsPlainLetter(u)) value = value == 0 ? kOther : value;
      else value = value == 0 || value == kOther ? u : kSeveral;
    }
  }
  if (vertical != nullptr) {
    for (const CidRange& r : vertical->m_cids) {
      if (r.high - r.low > kMaxCID || r.cid > kMaxCID) return nullptr;
      const UInt64 last = std::min<UInt64>(UInt64(r.cid) + (r.high - r.low), kMaxCID);
      if (of_cid.size() <= last) of_cid.resize(static_cast<size_t>(last) + 1, 0);
      // Overwrites even a letter found through the horizontal map, since the CID now also serves a
      // vertical form.
      for (UInt64 cid = r.cid; cid <= last; ++cid) of_cid[cid] = kOther;
    }
  }
  auto inverse = std::make_shared<CMap>();
  inverse->m_name = key;
  inverse->m_registry = base->m_registry;
  inverse->m_ordering = base->m_ordering;
  // Runs of CIDs whose values count up are one range each.
  for (size_t cid = 0; cid < of_cid.size();) {
    // Both marks are the two largest values, so one comparison catches them. They are listed in
    // ascending order, which the binary search of IsAmbiguous needs.
    if (of_cid[cid] == 0 || of_cid[cid] >= kOther) {
      if (of_cid[cid] != 0) inverse->m_ambiguous.push_back(static_cast<UInt32>(cid));
      ++cid;
      continue;
    }
    // If CIDs 34 to 59 hold A to Z, they become one range with the single value A, which counts up
    // on lookup.
    size_t end = cid;
    while (end + 1 < of_cid.size() && of_cid[end + 1] < kOther && of_cid[end + 1] == of_cid[end] + 1) ++end;
    inverse->m_unicode.push_back(
        {static_cast<UInt32>(cid), static_cast<UInt32>(end), static_cast<UInt32>(inverse->m_strings.size()), 1});
    // The offset is the pool's size before the point is added, which is where the next line puts
    // it.
    inverse->AddString(1, inverse->m_points.size());
    inverse->m_points.push_back(of_cid[cid]);
    cid = end + 1;
  }
  inverse->Finish();
  if (!predefined) return inverse;
  std::lock_guard<std::mutex> guard(gl_predefined_mutex);
  // If another thread stored its result meanwhile, that one is kept and returned, so all callers
  // share one object.
  auto [it, added] = PredefinedCache().emplace(key, inverse);
  return it->second;
}

bool CMap::IsAmbiguous(UInt32 cid) const {
  return std::binary_search(m_ambiguous.begin(), m_ambiguous.end(), cid);
}

std::shared_ptr<const CMap> CMap::GetPredefined(const std::string& name, Int32 depth) {
  if (name == "Identity-H" || name == "Identity-V") {
    // The identity maps are made on first use and stay outside the cache; they need no resources
    // and are given at any depth.
    static const std::shared_ptr<const CMap> h = MakeIdentity(false);
    static const std::shared_ptr<const CMap> v = MakeIdentity(true);
    return name == "Identity-H" ? h : v;
  }
  if (depth > kMaxUseDepth) return nullptr;
  // Releases the mutex before returning, so that the load below can take it again.
  auto cached = [&name]() -> std::shared_ptr<const CMap> {
    std::lock_guard<std::mutex> guard(gl_predefined_mutex);
    auto it = PredefinedCache().find(name);
    return it != PredefinedCache().end() ? it->second : nullptr;
  };
  if (std::shared_ptr<const CMap> known = cached()) return known;
  // One thread unpacks and parses a resource while the others wait for it,
  // so that pages drawn at once never unpack a CMap twice. The parse may load
  // the CMap's parent under the same (recursive) lock.
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  // Asked again under the lock, since the thread waited for may have loaded this very CMap.
  if (std::shared_ptr<const CMap> known = cached()) return known;
  std::vector<UInt8> data;
  if (!ReadPredefinedText(name, data)) return nullptr;
  // A failure is not remembered; the next request for the name reads the resource again.
  std::shared_ptr<CMap> cmap = LoadPredefined(data.data(), data.size(), depth);
  if (!cmap) return nullptr;
  // A predefined CMap is known by the name it was asked for.
  cmap->m_name = name;
  std::lock_guard<std::mutex> hold(gl_predefined_mutex);
  auto [it, added] = PredefinedCache().emplace(name, cmap);
  return it->second;
}

bool CMap::ReadPredefinedText(const std::string& name, std::vector<UInt8>& out) {
  out.clear();
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  InstallBuiltinResources();
  SDF::SDFDoc* doc = ResImpl::gl_korvane_resources.Get();
  if (doc == nullptr) return false;
  // The resource document keeps its CMap streams by name in one dictionary of the trailer.
  SDF::Obj* stream = FindEntry(FindEntry(doc->GetTrailer(), "C"), name.c_str());
  if (stream == nullptr || !ReadFontStream(stream, out)) return false;
  std::lock_guard<std::mutex> hold(gl_predefined_mutex);
  // Counted only after a successful read, so the figures show how often resources were really
  // unpacked.
  ++gl_predefined_stats.unpacked;
  gl_predefined_stats.bytes += out.size();
  return true;
}

CMap::PredefinedStats CMap::GetPredefinedStats() {
  std::lock_guard<std::mutex> hold(gl_predefined_mutex);
  return gl_predefined_stats;
}

namespace {

// Pairs the bytes of a stream as stored, still compressed, with the map they parse to, so that an
// equal stream needs neither unpacking nor parsing.
struct KeptMap {
  std::vector<UInt8> encoded;
  std::shared_ptr<const CMap> parsed;
};

// The maps KeepParsed keeps: a batch's faces are a handful.
constexpr size_t kMostKeptMaps = 8;
std::mutex gl_kept_mutex;
std::deque<KeptMap> gl_kept_maps;
// Lets FindKept return without taking the mutex while nothing has ever been kept.
std::atomic<bool> gl_any_kept{false};

// A new stream that parses as its stored bytes alone say.
bool ReadsAsItsBytes(SDF::Obj* obj) {
  if (!obj->IsNewStream()) return false;
  const char* filter = FindName(obj, "Filter");
  if (filter == nullptr || std::strcmp(filter, "FlateDecode") != 0) return false;
  // Each of these entries can change the decoding, the parent, the name or the writing mode. The
  // stored bytes would then no longer decide the result, and equal bytes could stand for different
  // maps.
  for (const char* key : {"DecodeParms", "DP", "UseCMap", "CMapName", "WMode"})
    if (FindEntry(obj, key) != nullptr) return false;
  return true;
}

std::shared_ptr<const CMap> FindKept(SDF::Obj* obj) {
  if (!gl_any_kept.load(std::memory_order_acquire) || !ReadsAsItsBytes(obj)) return nullptr;
  // The checks run from cheap to costly: the stream is read only when a kept map has exactly its
  // length.
  const size_t length = obj->GetRawStreamLength();
  {
    std::lock_guard<std::mutex> hold(gl_kept_mutex);
    bool sized = false;
    for (const KeptMap& kept : gl_kept_maps) sized = sized || kept.encoded.size() == length;
    if (!sized) return nullptr;
  }
  std::vector<UInt8> stored;
  // The mutex is not held while the stream is read. The list may change meanwhile, which does no
  // harm, as the full bytes are compared under the lock afterwards.
  std::unique_ptr<Filters::Filter> raw = obj->GetRawStream(false);
  if (!raw) return nullptr;
  Filters::FilterReader reader(raw.get());
  reader.ReadAll(stored, 1 << 16);
  if (stored.size() != length) return nullptr;
  std::lock_guard<std::mutex> hold(gl_kept_mutex);
  for (const KeptMap& kept : gl_kept_maps)
    if (kept.encoded == stored) return kept.parsed;
  return nullptr;
}

}  // namespace

void CMap::KeepParsed(const std::vector<UInt8>& encoded, std::shared_ptr<const CMap> parsed) {
  if (encoded.empty() || !parsed) return;
  std::lock_guard<std::mutex> hold(gl_kept_mutex);
  for (const KeptMap& kept : gl_kept_maps)
    if (kept.encoded == encoded) return;
  // The oldest map makes room for a ninth; a user still holding it keeps it alive through its own
  // pointer.
  if (gl_kept_maps.size() >= kMostKeptMaps) gl_kept_maps.pop_front();
  gl_kept_maps.push_back({encoded, std::move(parsed)});
  // Set after the map is in the list, so a thread that sees the flag can find it.
  gl_any_kept.store(true, std::memory_order_release);
}

std::shared_ptr<const CMap> CMap::FromObj(SDF::Obj* obj, Int32 depth) {
  if (obj == nullptr || depth > kMaxUseDepth) return nullptr;
  // A name asks for a predefined CMap. An unknown one throws when the resources are open and gives
  // null when they are not.
  if (obj->IsName()) {
    std::shared_ptr<const CMap> cmap = GetPredefined(obj->GetName(), depth);
    if (!cmap && PredefinedResourcesOpen()) {
      KYV_THROW_EX(CMapNotFoundExc, "cmap.get()",
                   "Searching for 'korvane.res'. Use Korvane::SetResourcesPath()\nto set the correct resource path.");
    }
    return cmap;
  }
  if (!obj->IsStream()) return nullptr;
  if (depth == 0) {
    if (std::shared_ptr<const CMap> kept = FindKept(obj)) return kept;
  }
  std::vector<UInt8> data;
  if (!ReadFontStream(obj, data)) return nullptr;
  SDF::Obj* use = FindEntry(obj, "UseCMap");
  Resolver resolve = [](const std::string& name, Int32 d) { return GetPredefined(name, d); };
  std::shared_ptr<CMap> cmap = Parse(data.data(), data.size(), depth, resolve);
  // A usecmap in the text goes before the stream's UseCMap entry. A stream naming itself is
  // refused here; longer circles end at the depth bound, as each step adds one.
  if (cmap->m_parent == nullptr && use != nullptr && use != obj) {
    if (use->IsName()) CMapParser::UseCMap(*cmap, use->GetName(), depth, resolve);
    else if (use->IsStream()) cmap->m_parent = FromObj(use, depth + 1);
  }
  // The dictionary only fills in what the text leaves open: a missing name, and a writing mode
  // that is still 0.
  if (cmap->m_name.empty()) {
    if (const char* name = FindName(obj, "CMapName")) cmap->m_name = name;
  }
  if (cmap->m_wmode == 0) cmap->m_wmode = FindNumber(obj, "WMode", 0) == 1 ? 1 : 0;
  return cmap;
}

bool CMap::HasCodeSpace() const {
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get())
    if (!c->m_spaces.empty()) return true;
  return false;
}

UInt32 CMap::NextCode(const UChar* data, size_t size, UInt32& code) const {
  code = 0;
  if (size == 0) return 0;
  // The nearest map in the chain that has code space ranges supplies all of them; they are not
  // joined with those of its parents.
  const CMap* spaces_of = this;
  while (spaces_of != nullptr && spaces_of->m_spaces.empty()) spaces_of = spaces_of->m_parent.get();
  UInt32 length = 0;
  if (spaces_of == nullptr) {
    length = m_identity ? 2 : 1;
  } else {
    const auto& spaces = spaces_of->m_spaces;
    // Shorter codes are tried first. With <00> <80> and <8140> <9FFC>, the byte 41 is a code of
    // its own, while 82 60 is read as the two-byte code 0x8260.
    for (UInt32 n = 1; n <= 4 && length == 0; ++n) {
      if (n > size) break;
      for (const CodeSpace& s : spaces) {
        if (s.bytes != n) continue;
        bool inside = true;
        for (UInt32 k = 0; k < n && inside; ++k) inside = data[k] >= s.low[k] && data[k] <= s.high[k];
        if (inside) {
          length = n;
          break;
        }
      }
    }
    if (length == 0) {
      // No range holds the bytes: take the shortest range whose first byte
      // matches, so that the text stays in step.
      UInt32 best = 5;
      for (const CodeSpace& s : spaces)
        if (data[0] >= s.low[0] && data[0] <= s.high[0] && s.bytes < best) best = s.bytes;
      // With the ranges above, 81 20 matches none, but 81 starts a two-byte code, so both bytes
      // are taken. A first byte that fits nowhere is taken alone.
      length = best == 5 ? 1 : best;
    }
  }
  // A code cut off by the end of the string uses the bytes there are. At least one is always
  // consumed, so a loop over a string moves on.
  if (length > size) length = static_cast<UInt32>(size);
  for (UInt32 k = 0; k < length; ++k) code = (code << 8) | data[k];
  return length;
}

const CMap::CidRange* CMap::FindRange(const std::vector<CidRange>& ranges, UInt32 code) const {
  // Finds the first range starting after the code; the candidates lie before it. Going backwards
  // prefers the range with the highest start, and among equal starts the last one.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                             [](UInt32 c, const CidRange& r) { return c < r.low; });
  // Ranges may overlap; look back a little for one that holds the code.
  for (int k = 0; k < 64 && it != ranges.begin(); ++k) {
    --it;
    if (code <= it->high) return &*it;
  }
  return nullptr;
}

bool CMap::MapToCID(UInt32 code, UInt32& cid) const {
  // The whole chain is asked for a real mapping before any notdef range, so a parent's mapping
  // goes before the map's own notdef entry.
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get()) {
    if (const CidRange* r = FindRange(c->m_cids, code)) {
      cid = r->cid + (code - r->low);
      return true;
    }
  }
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get()) {
    if (const CidRange* r = FindRange(c->m_notdefs, code)) {
      // No distance is added here: every code of a notdef range shows the same CID. The result is
      // false although the CID is set, which tells callers that the code has no mapping of its
      // own.
      cid = r->cid;
      return false;
    }
  }
  cid = 0;
  return false;
}

bool CMap::HasUnicode() const {
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get())
    if (!c->m_unicode.empty()) return true;
  return false;
}

UInt32 CMap::MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const {
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get()) {
    const auto& ranges = c->m_unicode;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                               [](UInt32 v, const UniRange& r) { return v < r.low; });
    for (int k = 0; k < 64 && it != ranges.begin(); ++k) {
      --it;
      if (code > it->high) continue;
      // For codes 0x20 to 0x7E with the single value U+0020, code 0x41 is 0x21 further on and
      // gives U+0041.
      UInt32 offset = code - it->low;
      UInt32 length = 0;
      const UInt32* value;
      const bool counts_up = it->count <= 1;
      if (!counts_up) {
        value = c->UniValue(*it, offset, length);
        // A code without a string of its own here may still be held by an earlier overlapping
        // range.
        if (value == nullptr) continue;
      } else {
        value = c->UniValue(*it, 0, length);
      }
      UInt32 n = std::min(length, capacity);
      if (out != nullptr) {
        // When the string is cut by the capacity, its last point is missing and the distance is
        // not added to another one.
        for (UInt32 i = 0; i < n; ++i) out[i] = value[i];
        // A single string counts up in its last code point.
        if (counts_up && n == length && n > 0) out[n - 1] += offset;
      }
      // Without a buffer the answer is 0, so the call cannot be used to ask for the length.
      return out != nullptr ? n : 0;
    }
  }
  return 0;
}

std::vector<UInt32> CMap::GetUnicodeSample(size_t max) const {
  std::vector<UInt32> sample;
  for (const CMap* c = this; c != nullptr && sample.size() < max; c = c->m_parent.get()) {
    for (const UniRange& r : c->m_unicode) {
      // One long range does not fill the sample alone: at most 256 of its codes are looked at. The
      // size is worked out in 64 bits, as a full range has 2^32 codes.
      const UInt64 count = std::min<UInt64>(static_cast<UInt64>(r.high) - r.low + 1, 256);
      for (UInt64 k = 0; k < count && sample.size() < max; ++k) {
        UInt32 length = 0;
        const UInt32* value = c->UniValue(r, r.count > 1 ? static_cast<UInt32>(k) : 0, length);
        if (!value || length == 0) continue;
        // A single string counts up in its last code point.
        sample.push_back(r.count > 1 || length > 1 ? value[0] : value[0] + static_cast<UInt32>(k));
      }
      if (sample.size() >= max) break;
    }
  }
  return sample;
}

void CMap::AppendUnicodeCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) const {
  // The ranges come unsorted and may overlap, both within one map and between it and its parents;
  // callers that need order sort them.
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get())
    for (const UniRange& r : c->m_unicode) out.emplace_back(r.low, r.high);
}

bool CMap::AppendCodeRangesReaching(const CMap& texts, std::vector<std::pair<UInt32, UInt32>>& out) const {
  // The CIDs with text, as ascending disjoint ranges.
  std::vector<std::pair<UInt32, UInt32>> cids;
  // This map leads from codes to CIDs, the other from CIDs to text; the aim is to list the codes
  // whose CID has text without asking for every code.
  texts.AppendUnicodeCodeRanges(cids);
  std::sort(cids.begin(), cids.end());
  std::vector<std::pair<UInt64, UInt64>> merged;
  for (const auto& [low, high] : cids) {
    if (low > high) continue;
    // Touching ranges are joined too. The ends are kept in 64 bits so that adding 1 to the largest
    // code does not wrap to 0.
    if (!merged.empty() && low <= merged.back().second + 1) {
      merged.back().second = std::max<UInt64>(merged.back().second, high);
      continue;
    }
    merged.emplace_back(low, high);
  }
  if (!merged.empty() && merged.front().first == 0) {
    // Codes no entry holds read as CID 0, which has text: they are the gaps
    // between the entries, found so only where no entries overlap (a lookup
    // looks back over a few overlapping entries only).
    std::vector<std::pair<UInt64, UInt64>> held;
    for (const CMap* c = this; c != nullptr; c = c->m_parent.get()) {
      for (const auto* list : {&c->m_cids, &c->m_notdefs}) {
        UInt64 reach = 0;
        bool first = true;
        for (const CidRange& r : *list) {
          if (r.low > r.high) continue;
          // Overlap is judged within one list of one map. This return comes before anything is
          // added, so a false result leaves the output as it was.
          if (!first && r.low <= reach) return false;
          first = false;
          reach = r.high;
          held.emplace_back(r.low, r.high);
        }
      }
    }
    std::sort(held.begin(), held.end());
    UInt64 next = 0;  // the first code not known to be held
    for (const auto& [low, high] : held) {
      // If only 0x20 to 0x7E is held, the gaps are 0 to 0x1F and, added after the loop, 0x7F to
      // the largest code. A held range reaching that code moves the next one to 2^32, and no last
      // gap is added.
      if (low > next) out.emplace_back(static_cast<UInt32>(next), static_cast<UInt32>(low - 1));
      next = std::max(next, high + 1);
    }
    if (next <= UINT32_MAX) out.emplace_back(static_cast<UInt32>(next), UINT32_MAX);
  }
  // The part of [first, last] in a CID range with text, for each such range.
  auto reach = [&merged](UInt64 first, UInt64 last, auto&& take) {
    auto it = std::upper_bound(merged.begin(), merged.end(), first,
                               [](UInt64 v, const std::pair<UInt64, UInt64>& r) { return v < r.first; });
    // The search finds the first range starting after the wanted CID; the one before it may still
    // contain it.
    if (it != merged.begin() && std::prev(it)->second >= first) --it;
    for (; it != merged.end() && it->first <= last; ++it) take(std::max(first, it->first), std::min(last, it->second));
  };
  for (const CMap* c = this; c != nullptr; c = c->m_parent.get()) {
    for (const CidRange& r : c->m_cids) {
      if (r.low > r.high) continue;
      const UInt64 base = r.cid;
      reach(base, base + (r.high - r.low), [&](UInt64 from, UInt64 to) {
        // Leads the CIDs back to codes: with codes 0x100 to 0x1FF from CID 500 and text for CIDs
        // 510 to 520, the codes 0x10A to 0x114 are listed.
        out.emplace_back(static_cast<UInt32>(r.low + (from - base)), static_cast<UInt32>(r.low + (to - base)));
      });
    }
    // A notdef entry gives all its codes one CID.
    for (const CidRange& r : c->m_notdefs) {
      if (r.low > r.high) continue;
      bool has_text = false;
      reach(r.cid, r.cid, [&](UInt64, UInt64) { has_text = true; });
      // The whole range is added or none of it, since all its codes share the one CID asked for.
      if (has_text) out.emplace_back(r.low, r.high);
    }
  }
  return true;
}

}  // namespace PDF
}  // namespace kyv
