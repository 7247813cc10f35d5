// Table tests whose expected values Python computed (tables/make_tables.py):
// its formatting, datetime, fnmatch, re and xml.etree against ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/global/PdfDate.h"
#include "Qestra/global/WildMatch.h"

namespace kyv::Qestra {
namespace {

// Widens each byte to one unit without decoding UTF-8. Reading through unsigned char keeps a byte
// such as 0xE9 at 0x00E9; a signed char would extend to 0xFFE9.
std::u16string W(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
  return out;
}

// Keeps the low byte of each unit. Null gives an empty string, so callers that must tell null from
// empty check the pointer themselves.
std::string Narrow(const ichar* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(char(*s));
  return out;
}

TEST(PythonAgreement, TrimmedDecimals) {
  const struct {
    double value;
    const char* format;
    const char* expected;
  } cases[] = {
#include "tables/format_float.inc"
  };
  for (const auto& c : cases) EXPECT_STREQ(yzvFormatFloatWith(c.value, c.format), c.expected) << c.value;
}

TEST(PythonAgreement, ThousandsSeparators) {
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {
#include "tables/thousands.inc"
  };
  for (const auto& c : cases) {
    // The longest value, 4,294,967,295, takes 13 characters and the terminator.
    char buffer[14];
    yzvFormatThousands(buffer, c.value);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(PythonAgreement, RomanNumerals) {
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {
#include "tables/roman.inc"
  };
  for (const auto& c : cases) {
    char buffer[32];
    EXPECT_STREQ(yzvRoman(c.value, buffer, sizeof(buffer)), c.expected) << c.value;
  }
}

TEST(PythonAgreement, Base62RoundTrips) {
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {
#include "tables/base62.inc"
  };
  for (const auto& c : cases) {
    // 62^6 is above 2^32, so six digits and a terminator are the most a value needs.
    char buffer[8];
    EXPECT_EQ(yzvBase62Encode(buffer, c.value), int(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
    uint32_t back = 0;
    // Decodes the table's text, not the buffer, so an encoder mistake cannot hide one in the
    // decoder.
    yzvBase62Decode(&back, c.expected);
    EXPECT_EQ(back, c.value);
  }
}

TEST(PythonAgreement, PdfDatesInUniversalTime) {
  const struct {
    const char* date;
    const char* expected;  // null: refused
  } cases[] = {
#include "tables/pdf_dates.inc"
  };
  for (const auto& c : cases) {
    char text[199] = {};
    // The day of the year (%j) and the weekday (%w) also show whether the calendar arithmetic
    // holds when a zone offset moves the date.
    const int status = pdDate2Str(text, "%Y-%m-%d %H:%M:%S %j %w", c.date);
    if (c.expected) {
      EXPECT_EQ(status, 0) << c.date;
      EXPECT_STREQ(text, c.expected) << c.date;
    } else {
      EXPECT_NE(status, 0) << c.date;
    }
  }
}

TEST(PythonAgreement, WildcardsLikeFnmatch) {
  const struct {
    const char* text;
    const char* pattern;
    int expected;
  } cases[] = {
#include "tables/wildmatch.inc"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yzvWildMatch(c.text, c.pattern, 0), c.expected) << c.text << " ~ " << c.pattern;
  }
}

TEST(PythonAgreement, ReplaceAllLikeRe) {
  const struct {
    const char* text;
    const char* find;
    const char* replace;
    int exact, wildcard, whole_word;
    const char* expected;
  } cases[] = {
#include "tables/replace_all.inc"
  };
  for (const auto& c : cases) {
    const std::u16string text = W(c.text);
    // The temporaries from W live until the call returns, so their pointers stay valid throughout
    // it. The result is a heap block that this loop frees.
    ichar* result = istrReplaceAll(text.c_str(), W(c.find).c_str(), W(c.replace).c_str(), c.exact, c.wildcard,
                                   c.whole_word);
    const std::string label = std::string("'") + c.text + "' find '" + c.find + "' exact " +
                              std::to_string(c.exact) + " wild " + std::to_string(c.wildcard) + " word " +
                              std::to_string(c.whole_word);
    if (!c.expected) {
      EXPECT_EQ(result, nullptr) << label << " gave " << Narrow(result);
    } else {
      EXPECT_EQ(Narrow(result), c.expected) << label;
      // Narrow turns null into an empty string, so the comparison above would accept null where
      // empty text is expected.
      EXPECT_NE(result, nullptr) << label;
    }
    std::free(result);
  }
}

// Each element as depth, name, sorted attributes, text and tail.
void Canonical(ezxml_t element, int depth, const std::string& tail, std::vector<std::string>& out) {
  std::vector<std::pair<std::string, std::string>> attributes;
  // attr alternates names and values and ends with a null name, hence the step of two.
  for (size_t i = 0; element->attr[i]; i += 2) attributes.emplace_back(element->attr[i], element->attr[i + 1]);
  // Sorted so that the order of attributes in the document does not matter.
  std::sort(attributes.begin(), attributes.end());
  std::string attribute_text;
  for (const auto& [name, value] : attributes) attribute_text += name + "=" + value + ";";
  const std::string text(element->txt);
  // txt holds all of an element's own text in one piece, and a child's off tells where in it the
  // child stood. The head is what comes before the first child. The min keeps substr from throwing
  // if an offset lies past the end.
  const size_t head = element->child ? std::min(element->child->off, text.size()) : text.size();
  out.push_back(std::to_string(depth) + "<" + element->name + "|" + attribute_text + "|" + text.substr(0, head) +
                "|" + tail + ">");
  // ordered links the children in document order, whatever their names.
  for (ezxml_t child = element->child; child; child = child->ordered) {
    // A child's tail runs from its own offset to that of the next child. In <a>x<b/>y<c/>z</a> the
    // text is "xyz" with offsets 1 and 2: the head is "x", the tail of b is "y" and that of c is
    // "z".
    const size_t from = std::min(child->off, text.size());
    const size_t to = child->ordered ? std::min(child->ordered->off, text.size()) : text.size();
    Canonical(child, depth + 1, text.substr(from, to - from), out);
  }
}

// The root has no tail, so it starts with an empty one.
std::string CanonicalText(ezxml_t root) {
  std::vector<std::string> lines;
  Canonical(root, 0, "", lines);
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// Defaults from the document's type declaration count as attributes, as in
// Python; they are folded in for the comparison.
void AddDefaults(ezxml_t element, std::vector<std::string>& keep) {
  static const char* kDeclared[] = {"kind", "tok"};
  for (const char* name : kDeclared) {
    // The local lookup sees only attributes set on the element, the other also declared defaults.
    // A name found only by the second is a default.
    if (!ezxml_attr_local(element, name) && ezxml_attr(element, name)) {
      keep.push_back(ezxml_attr(element, name));
      // The tree is handed a pointer into keep, so keep must stay alive and its strings must not
      // move while the tree is compared.
      ezxml_set_attr(element, name, keep.back().c_str());
    }
  }
  for (ezxml_t child = element->child; child; child = child->ordered) AddDefaults(child, keep);
}

TEST(PythonAgreement, EzxmlTreesLikeEtreeAndBackAgain) {
  const struct {
    const char* document;
    const char* expected;
  } cases[] = {
#include "tables/ezxml_trees.inc"
  };
  for (const auto& c : cases) {
    // The parser works inside this buffer and the tree points into it, so each document needs a
    // writable copy that outlives its tree.
    std::string source = c.document;
    ezxml_t root = ezxml_parse_str(source.data(), source.size());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(ezxml_error(root), "") << c.document;
    std::vector<std::string> keep;
    // Growing the vector would move its strings and leave the pointers given to the trees
    // dangling. The room for 64 is shared by both trees of a document.
    keep.reserve(64);
    // Written unformatted, the text of every element stays as it was read.
    char* written = ezxml_toxml_formatEx(root, root->name);
    // Folded in only after writing, so that the written text comes from the tree as parsed.
    AddDefaults(root, keep);
    EXPECT_EQ(CanonicalText(root), c.expected) << c.document;
    ASSERT_NE(written, nullptr);
    std::string again_source = written;
    ezxml_t again = ezxml_parse_str(again_source.data(), again_source.size());
    EXPECT_STREQ(ezxml_error(again), "") << written;
    AddDefaults(again, keep);
    EXPECT_EQ(CanonicalText(again), c.expected) << written;
    ezxml_free(again);
    std::free(written);
    ezxml_free(root);
  }
}

}  // namespace
}  // namespace kyv::Qestra
