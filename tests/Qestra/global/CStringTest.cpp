/*
 * Checks the allocation wrapper, the two Shell sorts and the narrow string helpers against small
 * inputs with known answers. The allocation tests read results back through the error record,
 * which outlives a call, so each puts it in a known state first. Both sorts run through one
 * template on identical data. Most string tests write into local buffers and compare the text
 * there, some of them filled beforehand so that a missing or unwanted write shows.
 */
#include "Qestra/global/CString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

TEST(Allocation, ZeroBytesGiveNullWithoutAReport) {
  // Seeds the record so that both a report and a clear inside yzvMalloc would change what is read
  // below.
  YZV_REPORT(12, "earlier");
  EXPECT_EQ(yzvMalloc(0, "nothing"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 12);
  EXPECT_STREQ(yzvErrorMessage(), "earlier");
}

TEST(Allocation, RefusedBlockReportsTheTag) {
  yzvErrorClear();
  // 2^62 bytes is more than an allocator can give, so the failure path runs without using up
  // memory. The tag becomes the message text.
  EXPECT_EQ(yzvMalloc(size_t(1) << 62, "huge table"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 4);
  EXPECT_STREQ(yzvErrorMessage(), "huge table");
}

// N must exceed sizeof(int), or fill would have no elements. With N a multiple of 4, as used here,
// the size is exactly N and there is no padding.
template <size_t N>
struct Blob {
  int key;
  unsigned char fill[N - sizeof(int)];
};

// Checks that neighbours are in ascending order and that each key still matches its tail. The
// order among equal keys is not checked.
template <size_t N>
void SortsLikeStdSort(size_t count) {
  // The seed depends only on count and N (5 items of 8 bytes give 163), so a failing case repeats
  // with the same data.
  std::mt19937 random(unsigned(count * 31 + N));
  std::vector<Blob<N>> items(count);
  for (Blob<N>& item : items) {
    // Keys run from 0 to 49, so 100 items must include duplicates, and the subtraction in the
    // comparators cannot overflow.
    item.key = int(random() % 50);
    std::memset(item.fill, item.key & 0xFF, sizeof(item.fill));
  }
  std::vector<Blob<N>> context_items = items;
  shell_sort(items.data(), count, sizeof(Blob<N>), [](const void* a, const void* b) {
    return static_cast<const Blob<N>*>(a)->key - static_cast<const Blob<N>*>(b)->key;
  });
  int calls = 0;
  yzvShellSortCtx(context_items.data(), count, sizeof(Blob<N>),
                  [](const void* a, const void* b, void* context) {
                    // The lambda captures nothing, so the counter can reach it only through the
                    // context pointer.
                    ++*static_cast<int*>(context);
                    return static_cast<const Blob<N>*>(a)->key - static_cast<const Blob<N>*>(b)->key;
                  },
                  &calls);
  for (size_t i = 1; i < count; ++i) {
    EXPECT_LE(items[i - 1].key, items[i].key);
    EXPECT_LE(context_items[i - 1].key, context_items[i].key);
  }
  for (size_t i = 0; i < count; ++i) {
    // Elements travel whole, their tails included.
    EXPECT_EQ(items[i].fill[sizeof(items[i].fill) - 1], items[i].key & 0xFF);
    EXPECT_EQ(context_items[i].fill[sizeof(context_items[i].fill) - 1], context_items[i].key & 0xFF);
  }
  // With zero or one item there is nothing to compare, so the counter may stay at 0.
  if (count > 1) {
    EXPECT_GT(calls, 0);
  }
}

TEST(ShellSort, SortsSmallAndLargeElements) {
  for (size_t count : {0, 1, 2, 5, 12, 100, 1000}) {
    SortsLikeStdSort<8>(count);
    SortsLikeStdSort<128>(count);
    SortsLikeStdSort<200>(count);  // beyond the stack scratch: both sorts use the heap
  }
}

TEST(CString, CompareIgnoringCase) {
  EXPECT_EQ(yzvStrICmp("Hello", "hELLO"), 0);
  EXPECT_LT(yzvStrICmp("abc", "abd"), 0);
  EXPECT_EQ(yzvStrICmp("\xC9t\xE9", "\xE9T\xC9"), 0);  // Latin-1 letters fold too
  EXPECT_EQ(yzvStrICmpN("ABCx", "abcy", 3), 0);
  EXPECT_EQ(yzvStrICmpN("abX", "abY", 3), 'X' - 'Y');
  // Both texts end before n: equal, and nothing behind the terminators is read.
  const char a[] = {'a', 'b', '\0', 'X'};
  const char b[] = {'A', 'B', '\0', 'Y'};
  EXPECT_EQ(yzvStrICmpN(a, b, 4), 0);
  // The shorter text sorts first: its terminator is compared with 'c'.
  EXPECT_LT(yzvStrICmpN("ab", "abc", 10), 0);
  EXPECT_EQ(yzvStrStartsWithI("Report.TXT", "report"), 1);
  EXPECT_EQ(yzvStrStartsWithI("Rep", "report"), 0);
}

TEST(CString, SearchesAndScans) {
  const char* text = "The Quick fox";
  EXPECT_EQ(yzvStrStrI(text, "quick"), text + 4);
  EXPECT_EQ(yzvStrFindI(text, "FOX"), text + 10);
  // An empty pattern finds nothing, unlike strstr, which would return the text itself.
  EXPECT_EQ(yzvStrStrI(text, ""), nullptr);
  EXPECT_EQ(yzvStrStrI(text, "dog"), nullptr);
  EXPECT_EQ(yzvStrScan("abc", "xxabc", 0, 1), 2);
  EXPECT_EQ(yzvStrScan("ab", "aab", 0, 1), -1);
  // A last argument of 0 ignores case; the result is the index where the match begins.
  EXPECT_EQ(yzvStrScan("ABC", "xxabc", 0, 0), 2);
  EXPECT_EQ(yzvStrScan(nullptr, "x", 0, 0), 0);
  EXPECT_EQ(yzvIsAscii7("plain~"), 1);
  EXPECT_EQ(yzvIsAscii7("caf\xE9"), 0);
}

TEST(CString, CaseModes) {
  char out[64];
  yzvStrCase(out, "hello WORLD, foo", 3);
  EXPECT_STREQ(out, "Hello World, Foo");
  yzvStrCase(out, "MiXed", 1);
  EXPECT_STREQ(out, "MIXED");
  yzvStrCase(out, "MiXed", 2);
  EXPECT_STREQ(out, "mixed");
  // Mode 4 is not a known mode, so the earlier content must survive.
  std::strcpy(out, "unchanged");
  yzvStrCase(out, "other", 4);
  EXPECT_STREQ(out, "unchanged");
}

TEST(CString, SpacesAndCopies) {
  char text[] = "a b  c";
  EXPECT_STREQ(yzvStrFindSpace(text), " b  c");
  // Works in place, hence the array instead of a literal, and returns the new terminator: three
  // letters remain, so text + 3.
  char* end = yzvStrRemoveSpaces(text);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(end, text + 3);
  char copy[8];
  EXPECT_EQ(yzvStrCopyN(copy, "abcdef", 3), 3u);
  EXPECT_STREQ(copy, "abc");
  EXPECT_EQ(yzvStrCopyN(nullptr, "abc", 3), 0u);
  EXPECT_EQ(yzvStrLen(nullptr), 0u);
}

TEST(CString, PathsSplit) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {{"dir/sub\\file.txt", "dir/sub", "file.txt"}, {"file", "", "file"}, {"", "", ""}, {"/root", "", "root"}};
  for (const Case& c : cases) {
    // The junk shows that an empty part is written as an empty string, not skipped.
    char directory[64] = "junk", name[64] = "junk";
    yzvSplitPath(directory, name, c.path);
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
  char base[32], extension[32], title[32];
  // Only the last dot splits, and it lands in neither part.
  yzvSplitExtension(base, extension, "archive.tar.gz");
  EXPECT_STREQ(base, "archive.tar");
  EXPECT_STREQ(extension, "gz");
  yzvSplitExtension(base, extension, "README");
  EXPECT_STREQ(base, "README");
  EXPECT_STREQ(extension, "");
  yzvFileTitle(title, "a/b\\report.final.pdf");
  EXPECT_STREQ(title, "report.final");
}

TEST(CString, NumbersAndTables) {
  EXPECT_EQ(yzvHexValue('b'), 11);
  EXPECT_EQ(yzvHexValue('G'), -1);
  for (const char* yes : {"12", "-4", "+", "0"}) EXPECT_EQ(yzvIsIntegerText(yes), 1) << yes;
  for (const char* no : {"", "1.5", "a1"}) EXPECT_EQ(yzvIsIntegerText(no), 0) << no;
  for (const char* yes : {"1.5", "-.5", "1.5e+10"}) EXPECT_EQ(yzvIsDecimalText(yes), 1) << yes;
  // A plain integer is not decimal text: "1" fails here, while yzvIsNumberText accepts "42".
  for (const char* no : {"1", "1.2.3", "x.5"}) EXPECT_EQ(yzvIsDecimalText(no), 0) << no;
  EXPECT_EQ(yzvIsNumberText("42"), 1);
  // The null name ends the table; its -1 is not returned for a missing name, the caller's fallback
  // is.
  const yzvTableEntry table[] = {{"left", 0}, {"Right", 2}, {"centre", 1}, {nullptr, -1}};
  EXPECT_STREQ(yzvTableName(2, table, 0), "Right");
  // The fallback here is an index, not a value: no entry has value 9, so entry 2, "centre", is
  // used, although its own value is 1.
  EXPECT_STREQ(yzvTableName(9, table, 2), "centre");
  EXPECT_EQ(yzvTableValue("RIGHT", table, -5), 2);
  EXPECT_EQ(yzvTableValue("up", table, -5), -5);
  EXPECT_EQ(yzvTableValue(nullptr, table, -5), -5);
  EXPECT_STREQ(yzvStripSubsetPrefix("ABCDEF+Arial"), "Arial");
  EXPECT_STREQ(yzvStripSubsetPrefix("ABCDEF+FPEF"), "ABCDEF+FPEF");
  EXPECT_STREQ(yzvStripSubsetPrefix("Arial"), "Arial");
}

TEST(CString, StringArrayPointsIntoTheBlock) {
  char block[] = {'a', '\0', 'b', 'c', '\0', 'd', '\0'};
  int count = 0;
  char** array = makeStringArray(block, sizeof(block), &count);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(array[0], "a");
  EXPECT_STREQ(array[1], "bc");
  // Comparing addresses shows the strings are not copied: they start at offsets 0, 2 and 5. Only
  // the array itself is freed below, and block must outlive its use.
  EXPECT_EQ(array[2], block + 5);
  std::free(array);
  // An empty block also resets count, which still held 3.
  EXPECT_EQ(makeStringArray(block, 0, &count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace kyv::Qestra
