#include "PDF/RichTextCompare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

std::unique_ptr<SDF::Obj> Text(const std::string& s) {
  return std::make_unique<SDF::Str>(s.data(), static_cast<UInt32>(s.size()));
}

TEST(RichTextCompareTest, WrappingAndEmptyElementsDoNotMatter) {
  const std::string body = "><p>Hi<span style=\"x\"></span></p></body>";
  auto a = Text("<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
                "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"other:2\" "
                "xfa:spec=\"2.0.2\"" + body);
  auto b = Text(std::string(kRichTextPrologue) + "><p>Hi<span style=\"x\"/></p>\n</body>");
  EXPECT_TRUE(RichTextEqual(a.get(), b.get()));
  auto c = Text(std::string(kRichTextPrologue) + "><p>Ho</p></body>");
  EXPECT_FALSE(RichTextEqual(a.get(), c.get()));
  auto d = Text("<body>\n<p>x</p>\r\n</body>");
  auto e = Text("<body><p>x</p></body>");
  EXPECT_TRUE(RichTextEqual(d.get(), e.get()));
}

TEST(RichTextCompareTest, BrokenUtf16ComparesByItsBytes) {
  // A byte-order mark, then a low surrogate with nothing before it.
  const std::string broken("\xFE\xFF\xDC\x00\x00<", 6);
  auto a = Text(broken), b = Text(broken), c = Text(broken + "p");
  EXPECT_TRUE(RichTextEqual(a.get(), b.get()));
  EXPECT_FALSE(RichTextEqual(a.get(), c.get()));
  EXPECT_FALSE(RichTextEqual(Text("<body/>").get(), a.get()));
}

TEST(RichTextCompareTest, OtherValuesCompareAsObjects) {
  SDF::Number one(1.0), nearly(1.004), two(2);
  EXPECT_TRUE(RichTextEqual(&one, &nearly));
  EXPECT_FALSE(RichTextEqual(&one, &two));
  auto s = Text("1");
  EXPECT_FALSE(RichTextEqual(s.get(), &one));
  EXPECT_TRUE(RichTextEqual(nullptr, nullptr));
  EXPECT_FALSE(RichTextEqual(nullptr, &one));
}

TEST(RichTextCompareTest, CollapsesOnlyMatchingEmptyElements) {
  std::string t = "<a><b x=\"1\"></b><c/></a><d></e>";
  CollapseEmptyElements(t);
  EXPECT_EQ(t, "<a><b x=\"1\"/><c/></a><d></e>");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
