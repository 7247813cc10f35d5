/*
 * Checks a non-owning view of UTF-16 units: construction, slicing, searching, trimming and
 * conversion to UTF-8.
 */
#include "Common/UStringRef.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"

namespace kyv {
namespace {

TEST(UStringRefView, ConstructionAndSubStr) {
  const char16_t* text = u"abcdef";
  UStringRef ref(text);
  EXPECT_EQ(ref.Size(), 6u);
  EXPECT_EQ(UStringRef(text, text + 2).Size(), 2u);
  // A null pointer gives an empty view, even with a length of 4.
  EXPECT_EQ(UStringRef(nullptr, 4).Size(), 0u);
  EXPECT_EQ(UStringRef(static_cast<const Unicode*>(nullptr)).Size(), 0u);
  // A negative start counts from the end: -3 in six units is index 3, so two units from there are
  // "de".
  EXPECT_EQ(ref.SubStr(-3, 2).ToU16String(), u"de");
  EXPECT_TRUE(ref.SubStr(6, 1).IsEmpty());
  EXPECT_EQ(ref.SubStr(2, 100).ToU16String(), u"cdef");
  EXPECT_EQ(ref.Front(), u'a');
  EXPECT_EQ(UStringRef().Front(), 0);
  UStringRef rest = ref;
  rest.RemovePrefix(4);
  EXPECT_EQ(rest.ToU16String(), u"ef");
  EXPECT_EQ(rest.End(), ref.End());
}

TEST(UStringRefView, SearchTrimAndSuffix) {
  UStringRef ref(u"  path/name  ");
  EXPECT_EQ(ref.Find(u'/'), 6u);
  EXPECT_EQ(ref.Find(u'x'), UStringRef::npos);
  EXPECT_EQ(ref.TrimLeft(u" ").TrimRight(u" ").ToU16String(), u"path/name");
  UStringRef name(u"file.pdf");
  EXPECT_TRUE(name.EndsWith(u".pdf", 4));
  EXPECT_FALSE(name.EndsWith(u".pdx", 4));  // every unit of the suffix counts
  // The suffix has nine units and the text eight, so it cannot match.
  EXPECT_FALSE(name.EndsWith(u"xfile.pdf", 9));
  EXPECT_TRUE(name.EndsWith(u"", 0));
}

TEST(UStringRefView, ToUtf8) {
  EXPECT_EQ(UStringRef(u"a\u00E9\U0001F600").ToUtf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(UStringRef().ToUtf8(), "");
  // A high surrogate with no partner has no UTF-8 form, and the conversion throws instead of
  // substituting something.
  const Unicode broken[] = {u'a', 0xD800};
  EXPECT_THROW(UStringRef(broken, 2).ToUtf8(), Uni::UnicodeException);
}

}  // namespace
}  // namespace kyv
