/*
 * Transforms and tests four-cornered figures, compares rich texts and node paths, and offers a
 * sort, a metafile check and a number formatter. Nothing is kept between calls. SameRichText cuts
 * both texts into pieces and passes the tag part of each pair to SameTag, while MatchNodePath
 * compares last segments with and without their index.
 */
#include "PDF/Font/SmallHelpers.h"

#include <algorithm>
#include <cstdio>

namespace kyv {
namespace PDF {
namespace {

// Vertical tab and form feed are not trimmed here, though IsTagSpace drops them inside tags.
bool IsTrimSpace(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string TrimLeading(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsTrimSpace(s[i])) ++i;
  return s.substr(i);
}

// The part of a segment before its first "[".
UString BaseName(const UString& segment) {
  for (UInt32 i = 0; i < segment.GetLength(); ++i)
    if (segment.GetAt(static_cast<Int32>(i)) == '[') return segment.SubStr(0, i);
  return segment;
}

}  // namespace

void QuadPoint::Transform(const Common::Matrix2D& m) {
  m.TransformPoint(x1, y1);
  m.TransformPoint(x2, y2);
  m.TransformPoint(x3, y3);
  m.TransformPoint(x4, y4);
}

// The comparison has no tolerance: corners that Transform leaves a rounding error apart fail,
// while four equal corners pass.
bool QuadPoint::IsUprightRect() const {
  if (x1 == x4 && x2 == x3 && y1 == y2 && y3 == y4) return true;
  return x1 == x2 && x3 == x4 && y2 == y3 && y1 == y4;
}

bool SameTag(StringRef a, StringRef b) {
  std::string x, y;
  for (size_t i = 0; i < a.Size(); ++i)
    if (!IsTagSpace(a[i])) x += a[i];
  for (size_t i = 0; i < b.Size(); ++i)
    if (!IsTagSpace(b[i])) y += b[i];
  return x == y;
}

bool SameRichText(StringRef a_view, StringRef b_view) {
  const std::string a = TrimLeading(std::string(a_view.Data() ? a_view.Data() : "", a_view.Size()));
  const std::string b(b_view.Data() ? b_view.Data() : "", b_view.Size());
  if (a.empty()) return b.empty();
  // Pieces start at each "<": the text before the first one is a piece of
  // its own. Both split the same way, so the first pieces line up.
  std::vector<std::string> pa, pb;
  size_t start = 0;
  // The extra step at i == a.size() closes the last piece: "x<b>y" gives "x" and "b>y".
  for (size_t i = 0; i <= a.size(); ++i)
    if (i == a.size() || a[i] == '<') {
      pa.push_back(a.substr(start, i - start));
      start = i + 1;
    }
  start = 0;
  for (size_t i = 0; i <= b.size(); ++i)
    if (i == b.size() || b[i] == '<') {
      pb.push_back(b.substr(start, i - start));
      start = i + 1;
    }
  for (size_t k = 0;; ++k) {
    if (k >= pa.size() || k >= pb.size()) return k >= pa.size() && k >= pb.size();
    const size_t ca = pa[k].find('>'), cb = pb[k].find('>');
    // A piece without ">" is all head, so SameTag compares it with its white space removed.
    const std::string head_a = pa[k].substr(0, ca), head_b = pb[k].substr(0, cb);
    const std::string tail_a = ca == std::string::npos ? std::string() : pa[k].substr(ca + 1);
    const std::string tail_b = cb == std::string::npos ? std::string() : pb[k].substr(cb + 1);
    if (TrimLeading(tail_a) != TrimLeading(tail_b)) return false;
    if (!SameTag(StringRef(head_a.data(), head_a.size()), StringRef(head_b.data(), head_b.size()))) return false;
  }
}

Int32 MatchNodePath(const std::vector<UString>& node, const std::vector<UString>& query, Int32 occurrence) {
  if (query.size() > node.size() || query.empty() || node.empty()) return 0;
  if (query.front() != node.front()) return 0;
  const UString& last = node.back();
  // An index already on the node's last segment gives way to the occurrence: "item[3]" with
  // occurrence 2 becomes "item[2]". The query "item[2]" then yields 2, "item[5]" or plain "item"
  // yields 1.
  UString indexed = BaseName(last);
  std::string index = std::to_string(occurrence);
  index.insert(index.begin(), '[');
  index.push_back(']');
  indexed += UString(StringRef(index));
  Int32 result;
  if (query.back() == indexed)
    result = 2;
  else if (BaseName(query.back()) != BaseName(last))
    return 0;
  else
    result = 1;
  // Middle query segments must appear in the node in the same order, but node levels may be
  // skipped: a, c, d matches a, b, c, d. Since from never moves back, no node segment serves
  // twice.
  size_t from = 1;
  for (size_t q = 1; q + 1 < query.size(); ++q) {
    bool found = false;
    for (; from + 1 < node.size(); ++from) {
      if (node[from] == query[q]) {
        found = true;
        ++from;
        break;
      }
    }
    if (!found) return 0;
  }
  return result;
}

namespace Fnt {

std::vector<UInt32> SortedUnique(const std::vector<UInt32>& values) {
  std::vector<UInt32> out(values);
  // std::unique drops only neighbouring repeats, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool IsWMF(const UInt8* data, UInt32 size) {
  if (data == nullptr || size < 4) return false;
  // Reads low byte first whatever the host's byte order; the caller must have checked that at + 3
  // is inside the buffer.
  auto u32 = [data](UInt32 at) {
    return static_cast<UInt32>(data[at]) | (static_cast<UInt32>(data[at + 1]) << 8) |
           (static_cast<UInt32>(data[at + 2]) << 16) | (static_cast<UInt32>(data[at + 3]) << 24);
  };
  const UInt32 first = u32(0);
  UInt32 header_size;
  if (first == 0x9AC6CDD7u) {
    // The placeable header is 22 bytes; the metafile header's type and
    // size follow.
    if (size < 22 + 4) return false;
    header_size = static_cast<UInt32>(data[24]) | (static_cast<UInt32>(data[25]) << 8);
  } else {
    // The size is the second 16-bit word: bytes 01 00 09 00 read as 0x00090001, which gives 9.
    header_size = first >> 16;
  }
  return header_size == 9;
}

std::string FormatDouble(double value) {
  // This call only measures. The length leaves out the closing null, hence the extra byte below
  // and the final resize: 1.5 needs 8 characters and a buffer of 9.
  const int length = std::snprintf(nullptr, 0, "%f", value);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%f", value);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace Fnt
}  // namespace PDF
}  // namespace kyv
