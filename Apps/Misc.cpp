#include "Apps/Misc.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "Apps/PageSet.h"
#include "Common/Exception.h"
#include "Common/Rect.h"
#include "Common/TokenIterator.h"

namespace rastavo {

namespace {

// The non-empty fields of a comma-separated text; spaces belong to the fields.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> fields;
  kyv::Common::TokenIterator it(kyv::StringRef(text), kyv::StringRef(","), kyv::StringRef(),
                                kyv::Common::TokenIterator::kCollapseSeparators |
                                    kyv::Common::TokenIterator::kSkipLeadingSeparators);
  for (; it.HasToken(); it.Next()) {
    if (!it.Token().IsEmpty()) fields.push_back(it.Token().ToStdString());
  }
  return fields;
}

[[noreturn]] void ThrowSyntaxError(const char* condition, kyv::Int32 line,
                                   const std::string& item) {
  // The item is user text: it goes into the message as it stands, never as a format.
  std::string message = "Incorrect Syntax for Pagelist " + item;
  throw kyv::Common::Exception(condition, line, __FILE__, "ParsePages", message.c_str(), 0);
}

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void AddEveryOther(PageSet& pages, kyv::Int64 first, kyv::Int64 last, bool even) {
  if ((first % 2 == 0) != even) ++first;
  if (first <= last)
    pages.AddRange(static_cast<kyv::Int32>(first), static_cast<kyv::Int32>(last), 2);
}

}  // namespace

kyv::Int32 ReadLeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const kyv::Int64 limit = negative
                               ? -static_cast<kyv::Int64>(std::numeric_limits<kyv::Int32>::min())
                               : std::numeric_limits<kyv::Int32>::max();
  kyv::Int64 value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<kyv::Int32>(negative ? -value : value);
}

void ParsePages(const std::string& text, PageSet& pages, kyv::Int32 page_count) {
  pages.Clear();
  for (const std::string& item : SplitAtCommas(text)) {
    size_t dash = item.find('-');
    if (dash != std::string::npos) {
      if (item == "-") {
        pages.AddRange(1, page_count, 1);
        continue;
      }
      const std::string left = item.substr(0, dash);
      const std::string right = item.substr(dash + 1);
      kyv::Int64 start = left.empty() ? 1 : ReadLeadingInt(left);
      kyv::Int64 end = right.empty() ? page_count : ReadLeadingInt(right);
      // A range wholly beyond the document selects nothing; so does an open
      // one ("7-") that starts past the last page.
      if (start > page_count && (end > page_count || right.empty())) continue;
      if (end > page_count) end = page_count;
      if (!(start > 0 && end > 0)) ThrowSyntaxError("(r1>0 && r2>0)", __LINE__, item);
      if (start > end) std::swap(start, end);
      if (right.find_first_of("eE") != std::string::npos) {
        AddEveryOther(pages, start, end, true);
      } else if (right.find_first_of("oO") != std::string::npos) {
        AddEveryOther(pages, start, end, false);
      } else {
        pages.AddRange(static_cast<kyv::Int32>(start), static_cast<kyv::Int32>(end), 1);
      }
      continue;
    }
    if (item == "e" || item == "E" || item == "even") {
      AddEveryOther(pages, 1, page_count, true);
    } else if (item == "o" || item == "O" || item == "odd") {
      AddEveryOther(pages, 1, page_count, false);
    } else {
      kyv::Int32 page_num = ReadLeadingInt(item);
      if (page_num == 0) ThrowSyntaxError("(page_num>0)", __LINE__, item);
      pages.Add(page_num);
    }
  }
}

bool ParseRect(const std::string& text, kyv::PDF::Rect& rect) {
  std::vector<std::string> fields = SplitAtCommas(text);
  if (fields.size() < 4) return false;
  double x1 = std::atof(fields[0].c_str());
  double y1 = std::atof(fields[1].c_str());
  double x2 = std::atof(fields[2].c_str());
  double y2 = std::atof(fields[3].c_str());
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  rect.Set(x1, y1, x2, y2);
  return true;
}

}  // namespace rastavo
