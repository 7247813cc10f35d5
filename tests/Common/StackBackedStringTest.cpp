/*
 * Drives StackBackedString across the border between its inline bytes and a heap block, by
 * appending, assigning, resizing, clearing, swapping and moving. After many of these steps
 * ExpectZeroTail reads the storage past the text, because the string promises zeros there and not
 * just one terminator. The template argument is the inline capacity in bytes for char, and 0 gives
 * a string with no inline room.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/StackBackedString.h"

using kyv::StackBackedString;
using kyv::StringRef;
using kyv::UInt32;

namespace {

// Every byte after the text, to the end of the current storage, is zero.
template <UInt32 N>
void ExpectZeroTail(StackBackedString<N, char>& s) {
  const UInt32 bytes = s.GetStorage().CapacityBytes();
  // Starting at Size() makes the terminator itself part of the check.
  for (UInt32 i = s.Size(); i < bytes; ++i) ASSERT_EQ(s.Data()[i], '\0') << "byte " << i;
}

}  // namespace

// Fifteen characters and the terminator fill the 16 inline bytes exactly; one more character needs
// 17.
TEST(StackBackedStringTest, FifteenCharactersStayInlineTheSixteenthMovesToThirtyTwoHeapBytes) {
  StackBackedString<16, char> s("abcdefghijklmno");
  EXPECT_FALSE(s.IsOnHeap());
  ExpectZeroTail(s);
  s.Append("p");
  EXPECT_TRUE(s.IsOnHeap());
  EXPECT_EQ(s.GetStorage().CapacityBytes(), 32u);
  EXPECT_EQ(s.ToStdString(), "abcdefghijklmnop");
  ExpectZeroTail(s);
}

TEST(StackBackedStringTest, HeapOnlyStringStartsWithAZeroed128ByteBlock) {
  StackBackedString<0, char> s;
  EXPECT_EQ(s.GetStorage().CapacityBytes(), 128u);
  ExpectZeroTail(s);
  EXPECT_STREQ(s.CStr(), "");
}

TEST(StackBackedStringTest, AssignmentReplacesTheContentAndZeroesTheRest) {
  StackBackedString<16, char> s("a long text that lives on the heap");
  // The kept pointer shows that self-assignment neither moves nor reallocates the text.
  const char* data = s.Data();
  s = s.ToStringRef();  // its own content: nothing happens
  EXPECT_EQ(s.Data(), data);
  EXPECT_EQ(s.ToStdString(), "a long text that lives on the heap");

  s = StringRef("short");
  EXPECT_EQ(s.ToStdString(), "short");
  ExpectZeroTail(s);

  // A view of part of its own content survives the clearing.
  StackBackedString<8, char> t("prefix-suffix");
  // SubStr(7) skips "prefix-", so the source lies inside the very storage that the assignment
  // overwrites.
  t = t.ToStringRef().SubStr(7);
  EXPECT_EQ(t.ToStdString(), "suffix");
  ExpectZeroTail(t);
  // Doubling "suffix" needs 12 characters and a terminator, more than the 8 inline bytes, while
  // the source is the string's own text.
  t.Append(t.ToStringRef());
  EXPECT_EQ(t.ToStdString(), "suffixsuffix");
}

TEST(StackBackedStringTest, ResizeAndClearKeepTheZeroTail) {
  StackBackedString<16, char> s("abcdef");
  s.Resize(3);
  EXPECT_EQ(s.ToStdString(), "abc");
  ExpectZeroTail(s);
  s.Resize(40);
  EXPECT_EQ(s.Size(), 40u);
  // The explicit length 4 keeps the NUL in the comparison: the old "d" must not reappear when the
  // string grows from 3 to 40.
  EXPECT_EQ(std::string(s.Data(), 4), std::string("abc\0", 4));
  ExpectZeroTail(s);

  // Clearing a heap string makes the inline bytes current again; they must
  // not show the text they held before the move to the heap.
  StackBackedString<16, char> t("inline");
  t.Append(" and now much longer than sixteen");
  t.Clear();
  EXPECT_FALSE(t.IsOnHeap());
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_STREQ(t.CStr(), "");
  ExpectZeroTail(t);
}

TEST(StackBackedStringTest, SwapExchangesTextAndStorageState) {
  StackBackedString<16, char> a("inline");
  StackBackedString<16, char> b("this one is on the heap");
  const char* heap = b.Data();
  swap(a, b);
  EXPECT_EQ(a.ToStdString(), "this one is on the heap");
  // The heap block changes owner without its text being copied, so the address stays the same.
  EXPECT_EQ(a.Data(), heap);
  EXPECT_EQ(b.ToStdString(), "inline");
  EXPECT_FALSE(b.IsOnHeap());
  swap(a, a);
  EXPECT_EQ(a.ToStdString(), "this one is on the heap");

  StackBackedString<0, char> c("x");
  StackBackedString<0, char> d("yy");
  swap(c, d);
  EXPECT_EQ(c.ToStdString(), "yy");
  EXPECT_EQ(d.ToStdString(), "x");
}

TEST(StackBackedStringTest, CopiesAndMovesAreIndependent) {
  StackBackedString<8, char> a("heap text here");
  StackBackedString<8, char> b(a);
  b.Append("!");
  EXPECT_EQ(a.ToStdString(), "heap text here");
  EXPECT_EQ(b.ToStdString(), "heap text here!");
  StackBackedString<8, char> c(std::move(b));
  EXPECT_EQ(c.ToStdString(), "heap text here!");
  // A moved-from string must still be a readable empty string with a terminator.
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_STREQ(b.CStr(), "");
  EXPECT_EQ((a + StringRef("?")).ToStdString(), "heap text here?");
  // The cast gives the null a character pointer type; a null pointer reads as empty text.
  EXPECT_EQ(StackBackedString<4>(static_cast<const char*>(nullptr)).Size(), 0u);
}

TEST(StackBackedStringTest, LengthsBeyondTheLimitAreRefusedWithoutChange) {
  StackBackedString<16, char> s("keep");
  // Both lengths are refused before anything is touched, so "keep" survives.
  EXPECT_THROW(s.Resize(0xFFFFFFFFu), kyv::Common::BadAllocException);
  EXPECT_THROW(s.Resize(0xFFFFF000u), kyv::Common::BadAllocException);
  EXPECT_EQ(s.ToStdString(), "keep");
  StackBackedString<0, char> h("keep");
  EXPECT_THROW(h.Resize(0xFFFFFFFFu), kyv::StorageCapacityException);
  EXPECT_EQ(h.ToStdString(), "keep");
}
