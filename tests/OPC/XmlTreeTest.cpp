/*
 * Checks the XML tree parser and the reader of a root element's name on strings held in memory.
 * Parse hands the bytes to ParseXmlBytes under the name /t.xml, which the error texts then repeat,
 * and ErrorOf turns a thrown exception into its message so that limits can be compared as text.
 */
#include "OPC/XmlTree.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace OPC {
namespace {

std::unique_ptr<XmlElement> Parse(const std::string& xml) {
  return ParseXmlBytes(reinterpret_cast<const UInt8*>(xml.data()), xml.size(), "/t.xml");
}

// Gives a fixed text when nothing is thrown, so a missing error fails the comparison with a
// readable value.
std::string ErrorOf(const std::string& xml) {
  try {
    Parse(xml);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

TEST(XmlTreeTest, ByteOrderMarkIsRead) {
  std::unique_ptr<XmlElement> root =
      Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"urn:t\"><Default a=\"1\"/></Types>");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->Is("urn:t", "Types"));
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(*root->children[0]->Attribute("a"), "1");
  std::string ns, local;
  const std::string xml = "\xEF\xBB\xBF<w:doc xmlns:w=\"urn:w\"/>";
  Filters::ExtBufInputFilter input(xml.data(), static_cast<UInt32>(xml.size()));
  ASSERT_TRUE(ReadRootElementName(input, ns, local));
  EXPECT_EQ(ns + "|" + local, "urn:w|doc");
}

// A long comment or attribute parses whole; a token past the cap is refused
// with a message naming the cap, and so is nesting past the depth cap.
TEST(XmlTreeTest, LongTokensParseAndCapsAreNamed) {
  // 16 MiB, well under the cap of 67108864 bytes (64 MiB).
  const std::string big(16u << 20, 'x');
  std::unique_ptr<XmlElement> root = Parse("<r><!--" + big + "--><a v=\"" + big + "\"/>text</r>");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0]->Attribute("v")->size(), big.size());
  EXPECT_EQ(root->text, "text");

  // 81 MiB, past the cap, so the comment is refused as one token.
  const std::string past(81u << 20, 'y');
  const std::string comment = ErrorOf("<r><!--" + past + "--></r>");
  EXPECT_EQ(comment, "XML parse error: a token is longer than the limit of 67108864 bytes (/t.xml)");
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  // Only the start is compared; the message may go on after it.
  EXPECT_EQ(ErrorOf(deep).rfind("XML parse error: elements are nested too deeply (the limit is 256 levels)", 0), 0u);
  EXPECT_EQ(ErrorOf("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"),
            "XML parse error: entity declarations are not allowed (/t.xml)");
  // Empty input gives a null tree, not an exception.
  EXPECT_EQ(Parse(""), nullptr);
}

}  // namespace
}  // namespace OPC
}  // namespace kyv
