/*
 * Runs XML held in strings through ReadXmlDocument by way of an in-memory filter, then checks
 * either the element tree that comes back or the single error message shared by empty, unclosed,
 * mismatched, very deep and entity-based input.
 */
#include "PDF/ConfigXml.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace PDF {
namespace {

std::unique_ptr<XmlElement> Read(const std::string& xml) {
  Filters::ExtBufInputFilter input(xml.data(), static_cast<UInt32>(xml.size()));
  return ReadXmlDocument(input);
}

TEST(ConfigXmlTest, ReadsTheWholeTreeWithAttributesInOrder) {
  const auto root = Read(
      "<?xml version='1.0'?><!DOCTYPE fontconfig SYSTEM 'fonts.dtd'>"
      "<fontconfig><match target='font'><test name='family'><string>Arial</string></test></match>"
      "<alias b='2' a='1'/></fontconfig>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "fontconfig");
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->children[0]->children[0]->name, "string");
  const auto& alias = root->children[1]->attributes;
  ASSERT_EQ(alias.size(), 2u);
  // "b" stands before "a" in the source, so this fails if attributes are sorted instead of kept in
  // file order.
  EXPECT_EQ(alias[0].first, "b");
  EXPECT_EQ(alias[1].second, "1");
}

TEST(ConfigXmlTest, HostileOrBrokenFilesFailWithParsingError) {
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<a>";
  const std::string cases[] = {
      "", "<a>", "<a></b>", deep,
      "<!DOCTYPE a [<!ENTITY x 'xxxxxxxx'><!ENTITY y '&x;&x;&x;&x;'>]><a>&y;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM '/etc/passwd'>]><a>&x;</a>",
  };
  for (const std::string& xml : cases) {
    // Cut to 60 characters because the deep case alone is 10000 times "<a>", 30000 characters.
    SCOPED_TRACE(xml.substr(0, 60));
    try {
      Read(xml);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "XML Parsing error");
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
