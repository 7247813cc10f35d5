/*
 * Reads @font-face rules from style sheet text and picks the one that best fits a font request.
 * StyleSheetEntry::Parse copies the text into m_text, takes the sheet-wide ranges from it, then
 * lets CSSFont::Parse consume one rule at a time through a shared cursor. The texts in a rule are
 * views into m_text, so that string must stay unchanged while the rules are in use. Within a rule,
 * format codes are tried in order of preference, and each try scans all the sources of the body.
 */
#include "FontSupport/StyleSheet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "FontSupport/FontDescription.h"

namespace kyv::FontSupport {
namespace {

const StringRef kBlank("\n \t");
const StringRef kValue("\n \t\"'");
const StringRef kSpace(" ");

// The value of a declaration: from just after the keyword's first
// occurrence to the next ";", trimmed of the value set; empty without a
// ";" after it.
StringRef ValueOf(StringRef text, StringRef keyword, StringRef trim = kValue) {
  // This is a plain text search with the colon as part of the keyword, so "font-family :" with a
  // space before the colon is not found.
  const UInt32 at = text.Find(keyword);
  if (at == StringRef::npos) return StringRef();
  const UInt32 from = at + keyword.size();
  const UInt32 end = text.Find(';', from);
  if (end == StringRef::npos) return StringRef();
  return text.SubStr(Int32(from), end - from).Trim(trim);
}

// The ranges of a range list as written, one per item, unsorted.
std::vector<CharacterSet::CharRange> RangesInOrder(StringRef text) {
  std::vector<CharacterSet::CharRange> out;
  for (StringRef item : text.Split(',')) {
    if (item.IsEmpty()) continue;
    const CharacterSet one = CharacterSet::FromText(item);
    // Items that do not give exactly one range are left out. Order matters because Parse pairs
    // symbol and Unicode ranges by position.
    if (one.Size() == 1) out.push_back(one[0]);
  }
  return out;
}

}  // namespace

bool CSSFont::ParseFormat(StringRef source) {
  const UInt32 at = source.Find("format(");
  if (at == StringRef::npos) return false;
  StringRef rest = source.SubStr(Int32(at + 7));
  const UInt32 end = rest.Find(')');
  if (end == StringRef::npos) return false;
  const StringRef text = rest.SubStr(0, end).Trim(kValue);
  struct Code {
    const char* text;
    Int32 code;
  };
  static constexpr Code kCodes[] = {{"ttf", 5},   {"otf", 5},
                                    {"truetype", 5}, {"opentype", 5},
                                    {"brotli truetype", 3}, {"lzma truetype", 4},
                                    {"woff", 2},  {"woff2", 1}};
  for (const Code& c : kCodes) {
    if (text.Equals(StringRef(c.text))) {
      m_format = c.code;
      return true;
    }
  }
  return false;
}

bool CSSFont::FindSource(StringRef body, Int32 wanted) {
  // The local name is read afresh on each call and kept even when no source matches; Parse uses it
  // when the rule has no family.
  m_local = StringRef();
  if (const UInt32 at = body.Find("local("); at != StringRef::npos) {
    const StringRef rest = body.SubStr(Int32(at + 6));
    const UInt32 end = rest.Find(')');
    m_local = (end == StringRef::npos ? rest : rest.SubStr(0, end)).Trim(kValue);
  }
  UInt32 at = body.Find("url(");
  while (at != StringRef::npos) {
    const UInt32 from = at + 4;
    const UInt32 next = body.Find("url(", from);
    // A piece runs up to the next "url(", so a format() is tied to the address before it. In
    // url(a) format("woff2"), url(b) format("truetype"), wanting 5 passes over a, which has code
    // 1, and stops at b.
    const StringRef piece = body.SubStr(Int32(from), next == StringRef::npos ? StringRef::npos : next - from);
    const UInt32 close = piece.Find(')');
    m_url = close == StringRef::npos ? StringRef() : piece.SubStr(0, close).Trim(kValue);
    m_format = 0;  // a source without format() must not take the previous one's
    ParseFormat(piece);
    // The first source with the wanted code decides: if its address is empty the search fails
    // without looking at later ones.
    if (m_format == wanted) return !m_url.IsEmpty();
    at = next;
  }
  return false;
}

bool CSSFont::Parse(StringRef& cursor, bool prefer_brotli) {
  // Work is done on a local view; the caller's cursor moves only on success.
  StringRef text = cursor.TrimLeft(kBlank);
  if (text.StartsWith(StringRef("/*"))) {
    if (const UInt32 end = text.Find("*/"); end != StringRef::npos) {
      m_comment = text.SubStr(0, end).TrimRight(kBlank);
      text = text.SubStr(Int32(end));
    }
  }
  UInt32 at = text.Find("@font-face");
  if (at == StringRef::npos) return false;
  text = text.SubStr(Int32(at + 10));
  at = text.Find('{');
  if (at == StringRef::npos) return false;
  text = text.SubStr(Int32(at + 1)).TrimLeft(kBlank);
  // The first "}" ends the body, so a body cannot contain braces of its own.
  at = text.Find('}');
  if (at == StringRef::npos) return false;
  m_body = text.SubStr(0, at).TrimRight(kBlank);
  const StringRef rest = text.SubStr(Int32(at + 1)).TrimRight(kBlank);
  if (m_body.IsEmpty()) return false;
  // woff2 (code 1) is never chosen: the library cannot read it.
  static constexpr Int32 kBrotliFirst[] = {3, 4, 5, 2};
  // Code 3 is not tried here, so a rule that offers nothing else is rejected.
  static constexpr Int32 kPlain[] = {4, 5, 2};
  bool found = false;
  if (prefer_brotli) {
    for (Int32 code : kBrotliFirst) {
      if ((found = FindSource(m_body, code))) break;
    }
  } else {
    for (Int32 code : kPlain) {
      if ((found = FindSource(m_body, code))) break;
    }
  }
  // A rule without a usable source counts as a failure, which also ends the reading of the sheet
  // in StyleSheetEntry::Parse.
  if (!found) return false;
  m_family = ValueOf(m_body, "font-family:");
  if (m_family.IsEmpty()) m_family = m_local;
  Int32 weight = 0;
  // A weight that is missing or does not read as a number becomes 500.
  m_weight = ValueOf(m_body, "font-weight:").ToInt32(&weight) ? weight : 500;
  m_style = ValueOf(m_body, "font-style:");
  cursor = rest;
  return true;
}

double CSSFont::Score(const FontDescription& request) const {
  // Leaving out the first letter matches both "italic" and "Italic".
  const bool italic_rule = m_style.Contains(StringRef("talic"));
  const double style = request.IsItalic() == italic_rule ? 1.0 : 0.0;
  const StringRef name = request.GetName();
  const UInt32 n = std::max(m_family.size(), name.size());
  const UInt32 d = m_family.EditDistance(name, true);
  double w = double(request.GetWeight());
  // A Franklin request whose name differs from the rule's family looks for a face 200 heavier, so
  // 400 is compared as 600.
  if (d != 0 && name.size() >= 8 && name.SubStr(0, 8).EqualsNoCase(StringRef("franklin"))) w += 200;
  const double family = double(n) - double(d);
  const double weight = 1000.0 - std::abs(double(m_weight) - w);
  // Style and weight count 2 each and family 0.8, and 4.8 is their sum. With style and family
  // equal but weight 400 against 700, the result is (2 + 0.8 + 0.7 * 2) / 4.8 = 0.875. A wrong
  // style costs more than a wholly different family name.
  return (style / 1.0 * 2.0 + family / double(n) * 0.8 + weight / 1000.0 * 2.0) / 4.8;
}

bool StyleSheetEntry::Parse(StringRef text) {
  m_text = text.ToStdString();
  m_rules.clear();
  m_symbolRanges.clear();
  m_unicodeRanges.Clear();
  if (m_text.empty()) return false;
  // The cursor must run over the member copy, not the argument, because the rules keep views of
  // what it points to.
  StringRef cursor(m_text);
  const StringRef unicode = ValueOf(cursor, "unicode-range:", kSpace);
  m_unicodeRanges = CharacterSet::FromText(unicode);
  if (!unicode.IsEmpty()) {
    const StringRef symbol = ValueOf(cursor, "symbol-range:", kSpace);
    if (!symbol.IsEmpty()) {
      const std::vector<CharacterSet::CharRange> symbols = RangesInOrder(symbol), targets = RangesInOrder(unicode);
      if (symbols.size() == targets.size()) {
        for (size_t i = 0; i < symbols.size(); ++i) {
          if (symbols[i].count != targets[i].count) {
            // The mapping is all or nothing: one pair of unequal length also discards the pairs
            // already stored.
            m_symbolRanges.clear();
            break;
          }
          SymbolMappedRange range;
          range.first = symbols[i].start & 0xFF;  // 8-bit codes
          range.count = symbols[i].count & 0xFF;
          range.target = targets[i].start & 0xFFFF;
          m_symbolRanges.push_back(range);
        }
      }
    }
  }
  // Each rule moves the cursor on; a sheet is read to its first failure.
  for (UInt32 guard = 0; guard <= m_text.size(); ++guard) {
    // The rule is parsed in place, so the last element is the failed or unused one when the loop
    // breaks, and the pop_back below removes it. Each success consumes text, so the break comes
    // before the guard runs out.
    m_rules.emplace_back();
    if (cursor.IsEmpty() || !m_rules.back().Parse(cursor, m_preferBrotli)) break;
  }
  m_rules.pop_back();
  return !m_rules.empty();
}

const CSSFont* StyleSheetEntry::Best(const FontDescription& request) const {
  if (m_rules.empty()) return nullptr;
  // The result points into m_rules, so the next Parse on this entry invalidates it.
  const CSSFont* best = &m_rules.front();
  double best_score = -1000000.0;
  for (const CSSFont& rule : m_rules) {
    const double score = rule.Score(request);
    if (score > best_score) {
      best = &rule;
      best_score = score;
    }
  }
  return best;
}

}  // namespace kyv::FontSupport
