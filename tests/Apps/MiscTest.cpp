/*
 * Checks the small text parsers behind the command line: page lists, leading integers and
 * rectangles. Page lists and rectangles run through tables of input and expected result, where
 * failing input is part of the table; a page list fails by throwing, a rectangle by returning
 * false. ParsePages fills a PageSet that the tests reuse between calls, which works because it
 * empties the set first.
 */
#include "Apps/Misc.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Apps/PageSet.h"
#include "Common/Exception.h"
#include "Common/Rect.h"

namespace rastavo {
namespace {

// One list and the pages it must leave in the set, ascending and without repeats. For a rejected
// list these are the pages of the items before the bad one.
struct PageListCase {
  std::string text;
  std::vector<kyv::Int32> pages;
  // The item named by the syntax error; empty when the list is accepted.
  std::string bad_item;
};

TEST(ParsePagesTest, SelectsThePagesOfATenPageDocument) {
  // Ranges are clipped to the document but single numbers are not: of 10 pages "8-20" gives 8 to
  // 10, while "12" gives 12. Reversed bounds are swapped before odd or even is applied, so "8-3e"
  // becomes 3 to 8 and then 4, 6, 8.
  const std::vector<PageListCase> cases = {
      {"-", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ""},
      {"3", {3}, ""},
      {"3,1,3", {1, 3}, ""},
      {"2-5", {2, 3, 4, 5}, ""},
      {"5-2", {2, 3, 4, 5}, ""},
      {"-4", {1, 2, 3, 4}, ""},
      {"7-", {7, 8, 9, 10}, ""},
      {"8-20", {8, 9, 10}, ""},
      {"12-20", {}, ""},
      {"12", {12}, ""},
      {"even", {2, 4, 6, 8, 10}, ""},
      {"e", {2, 4, 6, 8, 10}, ""},
      {"E", {2, 4, 6, 8, 10}, ""},
      {"odd", {1, 3, 5, 7, 9}, ""},
      {"O", {1, 3, 5, 7, 9}, ""},
      {"1-10even", {2, 4, 6, 8, 10}, ""},
      {"2-9odd", {3, 5, 7, 9}, ""},
      {"3-8o", {3, 5, 7}, ""},
      {"8-3e", {4, 6, 8}, ""},
      {"-E", {}, "-E"},
      {"1,,4", {1, 4}, ""},
      {",4,", {4}, ""},
      {" 4", {4}, ""},
      {"1-2-3", {1, 2}, ""},
      {"", {}, ""},
      {"odd,4,even", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ""},
      {"1,x,3", {1}, "x"},
      {"0", {}, "0"},
      {"0-3", {}, "0-3"},
      {"0-20", {}, "0-20"},
      {"2-odd", {}, "2-odd"},
      {"Even", {}, "Even"},
      {"ODD", {}, "ODD"},
      {" even", {}, " even"},
      {"%s%n", {}, "%s%n"},
  };
  for (const PageListCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    PageSet pages;
    pages.Add(99);  // parsing starts from an empty set
    if (c.bad_item.empty()) {
      EXPECT_NO_THROW(ParsePages(c.text, pages, 10));
    } else {
      try {
        ParsePages(c.text, pages, 10);
        ADD_FAILURE() << "accepted";
      } catch (const kyv::Common::Exception& e) {
        // The item "%s%n" must come back unchanged, which shows it is not used as a format string.
        EXPECT_EQ(std::string(e.GetMessage()), "Incorrect Syntax for Pagelist " + c.bad_item);
        EXPECT_STREQ(e.GetFunction(), "ParsePages");
      }
    }
    // Also reached after an exception: "1,x,3" keeps page 1 and does not go on to 3.
    EXPECT_EQ(pages.ToVector(), c.pages);
  }
}

TEST(ParsePagesTest, SyntaxErrorsNameTheirCondition) {
  PageSet pages;
  try {
    // A range is checked for both bounds at once; the lone item "abc" below reads as 0 and fails
    // the single-page condition.
    ParsePages("0-3", pages, 10);
    FAIL();
  } catch (const kyv::Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "(r1>0 && r2>0)");
  }
  try {
    ParsePages("abc", pages, 10);
    FAIL();
  } catch (const kyv::Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "(page_num>0)");
  }
}

TEST(ParsePagesTest, TheSameListFitsEachDocumentsLength) {
  PageSet pages;
  // "3-" gives 3 to 5 and "even" gives 2 and 4, together 2 to 5. With two pages below, "even"
  // alone still finds one.
  ParsePages("3-,even", pages, 5);
  EXPECT_EQ(pages.ToVector(), (std::vector<kyv::Int32>{2, 3, 4, 5}));
  // An open range that starts past the last page selects nothing, rather
  // than the last page and the missing ones up to its start.
  ParsePages("3-,even", pages, 2);
  EXPECT_EQ(pages.ToVector(), (std::vector<kyv::Int32>{2}));
  ParsePages("7-", pages, 5);
  EXPECT_TRUE(pages.IsEmpty());
  // An empty document has no pages to select, and that is no error.
  EXPECT_NO_THROW(ParsePages("-", pages, 0));
  EXPECT_TRUE(pages.IsEmpty());
}

TEST(ParsePagesTest, HugeDeclaredPageCountsCostNoMemory) {
  const kyv::Int32 max = std::numeric_limits<kyv::Int32>::max();
  PageSet pages;
  // "-" already selects the whole range, "odd" adds nothing new, and the last number saturates to
  // max, which is in the set. As a list of 32-bit numbers this would take about 8 GiB, so ToVector
  // is not called here.
  ParsePages("-,odd,99999999999", pages, max);
  EXPECT_EQ(pages.Count(), static_cast<kyv::UInt64>(max));
  EXPECT_EQ(pages.First(), 1);
  EXPECT_EQ(pages.NextAfter(max - 1), max);
  // 0 marks the end, which is unambiguous because pages start at 1.
  EXPECT_EQ(pages.NextAfter(max), 0);
  // The range ends at the largest Int32, where a counter stepped past the end would overflow.
  // 2147483646 is its one even page.
  ParsePages("2147483646-2147483647e", pages, max);
  EXPECT_EQ(pages.ToVector(), (std::vector<kyv::Int32>{max - 1}));
}

TEST(ReadLeadingIntTest, ReadsLikeAtoiAndSaturates) {
  EXPECT_EQ(ReadLeadingInt("  42abc"), 42);
  EXPECT_EQ(ReadLeadingInt("\t-7"), -7);
  EXPECT_EQ(ReadLeadingInt("+3"), 3);
  EXPECT_EQ(ReadLeadingInt("x1"), 0);
  EXPECT_EQ(ReadLeadingInt(""), 0);
  // Out of range input stops at the limit of the type, where atoi itself would be undefined.
  EXPECT_EQ(ReadLeadingInt("99999999999"), std::numeric_limits<kyv::Int32>::max());
  EXPECT_EQ(ReadLeadingInt("-99999999999"), std::numeric_limits<kyv::Int32>::min());
}

struct RectCase {
  std::string text;
  bool ok;
  // Ignored when ok is false.
  kyv::PDF::Rect rect;
};

TEST(ParseRectTest, ReadsFourFieldsIntoANormalisedRectangle) {
  // Empty fields are skipped and a fifth field is ignored; text that is no number reads as 0 and
  // is accepted. In ",-5,5,-6,6," the corners are (-5,5) and (-6,6), and ordering the x values
  // gives -6,5,-5,6. Spaces do not separate fields, so "10 20 300 400" has too few.
  const std::vector<RectCase> cases = {
      {"10,20,300,400", true, {10, 20, 300, 400}},
      {"300,400,10,20", true, {10, 20, 300, 400}},
      {"10,,20,300,400", true, {10, 20, 300, 400}},
      {"1.5, 2 ,3e1,40,99", true, {1.5, 2, 30, 40}},
      {"a,b,c,d", true, {0, 0, 0, 0}},
      {",-5,5,-6,6,", true, {-6, 5, -5, 6}},
      {"10,20,300", false, {}},
      {"", false, {}},
      {"10 20 300 400", false, {}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.text);
    kyv::PDF::Rect rect;
    EXPECT_EQ(ParseRect(c.text, rect), c.ok);
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(rect.x1, c.rect.x1);
    EXPECT_DOUBLE_EQ(rect.y1, c.rect.y1);
    EXPECT_DOUBLE_EQ(rect.x2, c.rect.x2);
    EXPECT_DOUBLE_EQ(rect.y2, c.rect.y2);
  }
}

}  // namespace
}  // namespace rastavo
