#include "SDF/DocStorageUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/UString.h"

namespace kyv {
namespace SDF {
namespace {

bool Read(const std::string& text, double* out) {
  const UChar* begin = reinterpret_cast<const UChar*>(text.data());
  return ReadLeadingNumber(begin, begin + text.size(), out);
}

TEST(DocStorageUtilsTest, ReadsTheDigitsAtTheCursor) {
  double v = -1;
  EXPECT_TRUE(Read("7\r%\xE2\xE3", &v));
  EXPECT_EQ(v, 7);
  // At most 15 digits are read; beyond 32 bits the lexer answers false with
  // the value.
  EXPECT_FALSE(Read("1234567890123456789", &v));
  EXPECT_EQ(v, 123456789012345.0);
  // An empty digit run reads as 0.
  EXPECT_TRUE(Read("x", &v));
  EXPECT_EQ(v, 0);
  const std::string digits = "42";
  const UChar* begin = reinterpret_cast<const UChar*>(digits.data());
  EXPECT_TRUE(ReadLeadingNumber(begin, begin + 1, &v));
  EXPECT_EQ(v, 4);
}

TEST(DocStorageUtilsTest, CrossReferenceFieldWidths) {
  struct Case {
    UInt32 value;
    int width;
  };
  for (const Case& c : {Case{0, 1}, Case{254, 1}, Case{255, 2}, Case{65534, 2}, Case{65535, 3},
                        Case{16777214, 3}, Case{16777215, 4}, Case{0xFFFFFFFF, 4}}) {
    EXPECT_EQ(XRefFieldWidth(c.value, false), c.width) << c.value;
  }
  EXPECT_EQ(XRefFieldWidth(1, true), 4);
}

TEST(DocStorageUtilsTest, PasswordsBecomeTheBytesOfTheirRevision) {
  std::vector<UInt8> out = {1, 2, 3};
  EXPECT_TRUE(ProcessPassword(4, UString(), out));
  EXPECT_TRUE(out.empty());

  const UString euro(u"\u20AC1");  // PDFDocEncoding has the euro sign at 0xA0.
  EXPECT_TRUE(ProcessPassword(4, euro, out));
  EXPECT_EQ(out, (std::vector<UInt8>{0xA0, '1'}));

  const UString greek(u"\u03B1\u03B2");
  EXPECT_FALSE(ProcessPassword(3, greek, out));
  EXPECT_TRUE(ProcessPassword(6, greek, out));
  EXPECT_EQ(out, (std::vector<UInt8>{0xCE, 0xB1, 0xCE, 0xB2}));
  EXPECT_TRUE(ProcessPassword(5, greek, out));
  EXPECT_FALSE(ProcessPassword(7, UString(u"abc"), out));

  const UString long_password(std::u16string(40, u'x'));
  EXPECT_TRUE(ProcessPassword(2, long_password, out));
  EXPECT_EQ(out.size(), 32u);
  EXPECT_TRUE(ProcessPassword(6, long_password, out));
  EXPECT_EQ(out.size(), 40u);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
