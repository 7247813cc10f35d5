/*
 * Drives XMLParser over in-memory documents in two ways: pulling elements level by level with
 * Advance, or running to the end with ParseToEnd while overridden hooks receive the events. In the
 * pull style the caller steers through m_target_depth, raising it to enter the element just
 * returned and lowering it when a level is exhausted. The remaining tests feed malformed, hostile,
 * very deep or very long input and check that it ends in an exception or parses completely. A
 * Source must outlive the parser built on it, since the parser is handed a pointer to its reader.
 */
#include "Expat/XMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace XML {
namespace {

// Owns the bytes, the filter and the reader a parser works over.
struct Source {
  explicit Source(std::string text)
      : bytes(std::move(text)), filter(bytes.data(), static_cast<UInt32>(bytes.size())),
        reader(&filter) {}
  // The order of these members matters: filter is built on the data of bytes and reader on the
  // address of filter, and members are initialised in declaration order. For the same reason a
  // Source should not be copied or moved, which would leave those pointers aimed at the old
  // object.
  std::string bytes;
  Filters::ExtBufInputFilter filter;
  Filters::FilterReader reader;
};

// Records the names met at each level by the documented caller protocol.
std::vector<std::string> WalkAll(const std::string& xml, bool capture_text = false) {
  Source src(xml);
  XMLParser parser(&src.reader, capture_text);
  std::vector<std::string> seen;
  // For <a><b/></a>, a is returned at depth 0 and the target becomes 1, b is returned and it
  // becomes 2. Advance then fails at 2, 1 and 0 in turn, and the target reaches -1, which ends the
  // walk.
  while (parser.m_target_depth >= 0) {
    while (parser.Advance()) {
      // Advance also returns true for captured text, and then there is no new element to enter, so
      // the target stays as it is. The text has to be cleared here, or the next pass would take it
      // for new text and miss the element.
      if (capture_text && !parser.m_text.empty()) {
        seen.push_back("text:" + parser.m_text);
        parser.m_text.clear();
        continue;
      }
      seen.push_back(std::to_string(parser.m_element_depth) + ":" + parser.m_name);
      ++parser.m_target_depth;
    }
    --parser.m_target_depth;
  }
  return seen;
}

// One long token (a 16 MiB comment) between elements: read in growing
// chunks it parses in linear work (fixed small chunks made Expat rescan it
// on every chunk, minutes for this document; its benchmark shows the cost).
TEST(XMLParserTest, ALongTokenBetweenElementsParses) {
  EXPECT_EQ(WalkAll("<a><!--" + std::string(16u << 20, 'x') + "--><b/></a>"),
            (std::vector<std::string>{"0:a", "1:b"}));
}

TEST(XMLParserTest, WalksLevelsInDocumentOrder) {
  const auto seen = WalkAll("<a><b x='1'/><c><d/></c></a>");
  EXPECT_EQ(seen, (std::vector<std::string>{"0:a", "1:b", "1:c", "2:d"}));
}

TEST(XMLParserTest, RootWithoutChildrenEndsAfterDescending) {
  Source src("<root/>");
  XMLParser parser(&src.reader, false);
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.m_name, "root");
  EXPECT_STREQ(parser.GetNodeName(), "root");
  // Without raising the target the next Advance would look for a sibling of the root instead of
  // its children.
  parser.m_target_depth = 1;
  EXPECT_FALSE(parser.Advance());
}

TEST(XMLParserTest, NamespacedNamesJoinUriAndLocalNameWithAt) {
  Source src("<p:r xmlns:p='urn:x' p:k='v' plain='w'><q/></p:r>");
  XMLParser parser(&src.reader, false);
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.m_name, "urn:x@r");
  // The attributes are a flat array of alternating names and values closed by a null pointer. Two
  // attributes fill indexes 0 to 3, so the null is at 4; the xmlns declaration is not among them.
  ASSERT_NE(parser.m_attributes, nullptr);
  EXPECT_STREQ(parser.m_attributes[0], "urn:x@k");
  EXPECT_STREQ(parser.m_attributes[1], "v");
  EXPECT_STREQ(parser.m_attributes[2], "plain");
  EXPECT_EQ(parser.m_attributes[4], nullptr);
  parser.m_target_depth = 1;
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.m_name, "q");
}

TEST(XMLParserTest, CapturesTextAtTheTargetLevel) {
  const auto seen = WalkAll("<a>hi<b>in</b></a>", true);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "0:a");
  EXPECT_EQ(seen[1], "text:hi");
  EXPECT_EQ(seen[2], "1:b");
}

// The target stays at 1 after b is returned, so the next Advance passes over b's whole subtree and
// stops at c, the next element on the same level.
TEST(XMLParserTest, SkipsContentOfElementsNotDescendedInto) {
  Source src("<a><b><deep/><deeper><x/></deeper></b><c/></a>");
  XMLParser parser(&src.reader, false);
  ASSERT_TRUE(parser.Advance());
  parser.m_target_depth = 1;
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.m_name, "b");
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.m_name, "c");
  EXPECT_FALSE(parser.Advance());
}

TEST(XMLParserTest, MalformedAndRefusedDocumentsThrowParsingError) {
  const char* cases[] = {
      "",                                   // empty
      "<a>",                                // ends early
      "<a></b>",                            // mismatched tag
      "<a x='1' x='2'/>",                   // duplicate attribute
      "<u:a/>",                             // unbound prefix
      "<a/><b/>",                           // two roots
      "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",  // entity declarations are refused
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    Source src(xml);
    XMLParser parser(&src.reader, false);
    try {
      parser.ParseToEnd();
      // Reached only when ParseToEnd returns normally. An exception of an unrelated type is not
      // caught below and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "XML Parsing error");
    }
  }
}

TEST(XMLParserTest, BillionLaughsIsRefusedQuickly) {
  std::string xml = "<!DOCTYPE l [<!ENTITY l0 'ha'>";
  // Each entity refers ten times to the one before it, so l9 would expand to 10^9 copies of "ha",
  // about 2 GB, from a document of under a kilobyte.
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) xml += "&l" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  xml += "]><l>&l9;</l>";
  Source src(xml);
  XMLParser parser(&src.reader, false);
  EXPECT_THROW(parser.ParseToEnd(), Common::Exception);
}

TEST(XMLParserTest, ExternalEntitiesAreNeverRead) {
  const std::string xml =
      "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>";
  struct Collector : XMLParser {
    using XMLParser::XMLParser;
    // The text comes with a length and need not end in a null, so it is appended by count.
    void HandleCharacterData(const char* text, Int32 length) override { seen.append(text, length); }
    std::string seen;
  };
  Source src(xml);
  Collector parser(&src.reader, false);
  EXPECT_THROW(parser.ParseToEnd(), Common::Exception);
  // "root:" is how the superuser's line in that file begins, so finding it would mean that the
  // file's content had reached the hook before the exception.
  EXPECT_EQ(parser.seen.find("root:"), std::string::npos);
}

TEST(XMLParserTest, DeepNestingIsCappedWithoutOverflow) {
  std::string xml;
  for (int i = 0; i < 200000; ++i) xml += "<a>";
  Source src(xml);
  XMLParser parser(&src.reader, false);
  EXPECT_THROW(parser.ParseToEnd(), Common::Exception);

  std::string ok;
  // Exactly kMaxXmlDepth nested elements are still accepted, so the limit itself is an allowed
  // depth.
  for (int i = 0; i < kMaxXmlDepth; ++i) ok += "<a>";
  for (int i = 0; i < kMaxXmlDepth; ++i) ok += "</a>";
  Source src_ok(ok);
  XMLParser parser_ok(&src_ok.reader, false);
  EXPECT_NO_THROW(parser_ok.ParseToEnd());
}

// The hook runs inside the parse, yet its exception has to arrive with its own type and message
// rather than as the general "XML Parsing error".
TEST(XMLParserTest, HookExceptionsReachTheCallerIntact) {
  struct Thrower : XMLParser {
    using XMLParser::XMLParser;
    void HandleStartElement(const char* name, const char**) override {
      if (std::string(name) == "bad") throw std::runtime_error("hook refused");
    }
  };
  Source src("<a><bad/></a>");
  Thrower parser(&src.reader, false);
  try {
    parser.ParseToEnd();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "hook refused");
  }
}

TEST(XMLParserTest, LargeFlatDocumentStreamsThroughManyChunks) {
  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i) xml += "<item n='" + std::to_string(i) + "'>t</item>";
  xml += "</r>";
  struct Counter : XMLParser {
    using XMLParser::XMLParser;
    void HandleStartElement(const char*, const char**) override { ++starts; }
    int starts = 0;
  };
  Source src(xml);
  Counter parser(&src.reader, false);
  parser.ParseToEnd();
  // 20000 items and the root. An element lost or reported twice where one chunk ends and the next
  // begins would change the count.
  EXPECT_EQ(parser.starts, 20001);
}

}  // namespace
}  // namespace XML
}  // namespace kyv
