/*
 * Pins the exact output of the XML escaping, encoding and unescaping helpers by comparing whole
 * strings. Text escaping keeps tabs, line feeds and lone carriage returns as they are, while
 * attribute escaping turns them into character references. The last test joins both directions:
 * unescaping either escaped form must give the starting text back.
 */
#include "Common/XMLUtils.h"

#include <gtest/gtest.h>

#include "Common/UString.h"

namespace kyv {
namespace Common {
namespace {

// Passes the length explicitly, so embedded zeros and unpaired surrogates reach the conversion.
UString U16(std::u16string s) { return UString(s.data(), static_cast<Int32>(s.size())); }

TEST(XMLUtilsTest, EscapeForXMLTable) {
  // Vertical tab and NUL both become a tab reference. A carriage return is escaped only before a
  // line feed.
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {std::string("v\x0bt"), "v&#9;t"},
      {"a\rb\tc", "a\rb\tc"},
      {"a\r\nb", "a&#13;\nb"},
      {std::string("\0x", 2), "&#9;x"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"it's", "it's"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeForXML(in), out) << in;
}

TEST(XMLUtilsTest, EscapeForXMLAttributeTable) {
  // CR LF collapses to one reference here: the line feed is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a&#13;b"}, {"a\nb", "a&#10;b"}, {"a\tb", "a&#9;b"},
      {"a\rb", "a&#13;b"},   {"<\"&>", "&lt;&quot;&amp;&gt;"}, {std::string("\x01"), "&#9;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeForXMLAttribute(in), out) << in;
}

TEST(XMLUtilsTest, ConvertUStringToUTF8ReplacesForbiddenCharacters) {
  EXPECT_EQ(ConvertUStringToUTF8(U16(u"a\u0001b\uFFFFc\u00E9")), "a\tb\tc\xC3\xA9");
  EXPECT_EQ(ConvertUStringToUTF8(U16(u"\U0001F600")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ConvertUStringToUTF8(U16(std::u16string{u'x', 0xDC00, u'y'})), "x\ty");
  EXPECT_EQ(ConvertUStringToUTF8(U16(std::u16string{u'x', 0xD800, u'y'})), "x\ty");
  // A trailing zero is dropped, not replaced by a tab.
  EXPECT_EQ(ConvertUStringToUTF8(U16(std::u16string{u'x', 0})), "x");
}

TEST(XMLUtilsTest, ConvertUStringToUTF16XMLGivesAsciiReferences) {
  EXPECT_EQ(ConvertUStringToUTF16XML(U16(u"\u00E9")), "&#xE9;");
  EXPECT_EQ(ConvertUStringToUTF16XML(U16(u"\u20AC")), "&#x20AC;");
  EXPECT_EQ(ConvertUStringToUTF16XML(U16(u"\U0001F600")), "&#x1F600;");
  EXPECT_EQ(ConvertUStringToUTF16XML(U16(u"a<&\n")), "a&lt;&amp;&#x0A;");
  // U+FFFF is padded to six digits, unlike U+20AC above.
  EXPECT_EQ(ConvertUStringToUTF16XML(U16(u"\uFFFF")), "&#x00FFFF;");
}

TEST(XMLUtilsTest, UnescapeXMLTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"&lt;a&gt;", "<a>"},
      {"&#65;&#x41;", "AA"},
      {"&unknown;", "&unknown;"},
      {"&apos;&quot;&amp;", "'\"&"},
      {"&amp;lt;", "&lt;"},  // replaced text is not decoded twice
      {"a & b", "a & b"},
      {"&#xZZ;", "&#xZZ;"},
      {"&#xD800;", "&#xD800;"},  // no UTF-8 form: left as written
      {"&#x20AC;", "\xE2\x82\xAC"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UnescapeXML(in), out) << in;
}

TEST(XMLUtilsTest, EscapeThenUnescapeRoundTrips) {
  const std::string text = "x < y & \"z\" > 'w'";
  EXPECT_EQ(UnescapeXML(EscapeForXML(text)), text);
  EXPECT_EQ(UnescapeXML(EscapeForXMLAttribute(text)), text);
}

}  // namespace
}  // namespace Common
}  // namespace kyv
