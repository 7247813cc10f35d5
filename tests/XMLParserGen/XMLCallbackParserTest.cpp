#include "XMLParserGen/XMLCallbackParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace XML {
namespace {

// Records every event as one line of text.
class Recorder : public XMLCallbackParser {
public:
  explicit Recorder(const std::string& xml)
      : XMLCallbackParser(nullptr), m_bytes(xml) {
    SetInput(std::make_unique<Filters::ExtBufInputFilter>(m_bytes.data(),
                                                          static_cast<UInt32>(m_bytes.size())));
  }
  void OnStartElement(StringRef ns, StringRef local, ConstArrayRef<AttributePair> attrs) override {
    std::string line = "start " + ns.ToStdString() + "|" + local.ToStdString();
    for (const AttributePair& a : attrs) {
      line.append(" ").append(a.ns.ToStdString()).append("|");
      line.append(a.local_name.ToStdString()).append("=").append(a.value.ToStdString());
    }
    events.push_back(line);
  }
  void OnEndElement(StringRef name) override {
    std::string text = name.ToStdString();
    for (char& c : text) {
      if (c == kNamespaceSeparator) c = '|';
    }
    events.push_back("end " + text);
  }
  void OnCharacters(StringRef text) override { events.push_back("text " + text.ToStdString()); }
  void OnNamespaceDecl(StringRef uri, StringRef prefix) override {
    events.push_back("ns " + prefix.ToStdString() + "=" + uri.ToStdString());
  }

  std::vector<std::string> events;

private:
  std::string m_bytes;
};

std::string ParseError(const std::string& xml) {
  Recorder r(xml);
  try {
    r.ParseImpl(-1);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(XMLCallbackParserTest, ForwardsEventsWithSplitNames) {
  Recorder r("<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'>x<p:c/></r>");
  EXPECT_TRUE(r.ParseImpl(-1));
  const std::vector<std::string> expected = {
      "ns =urn:d", "ns p=urn:p", "start urn:d|r urn:p|a=1 |b=2", "text x",
      "start urn:p|c", "end urn:p|c", "end urn:d|r"};
  EXPECT_EQ(r.events, expected);
}

// Tags with few attributes and tags with many take different paths; both
// keep every attribute in document order, with its namespace and value.
TEST(XMLCallbackParserTest, EveryAttributeArrivesHoweverManyATagHas) {
  for (int count : {0, 1, 16, 17, 40}) {
    std::string xml = "<r xmlns:p='urn:p'";
    std::string expected = "start |r";
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      xml += (i % 2 ? " p:a" : " a") + n + "='v" + n + "'";
      expected += (i % 2 ? " urn:p|a" : " |a") + n + "=v" + n;
    }
    Recorder r(xml + "/>");
    ASSERT_TRUE(r.ParseImpl(-1)) << count;
    ASSERT_EQ(r.events.size(), 3u) << count;
    EXPECT_EQ(r.events[1], expected) << count;
  }
}

TEST(XMLCallbackParserTest, UndeclaringTheDefaultNamespaceGivesEmptyUri) {
  Recorder r("<r xmlns='urn:d'><s xmlns=''/></r>");
  r.ParseImpl(-1);
  EXPECT_EQ(r.events[2], "ns =");
  EXPECT_EQ(r.events[3], "start |s");
}

TEST(XMLCallbackParserTest, ErrorsCarryExpatTextAndPosition) {
  struct Case {
    const char* xml;
    const char* message_start;
  };
  const Case cases[] = {
      {"", "XML parse error: no element found"},
      {"<a>", "XML parse error: no element found"},
      {"<a></b>", "XML parse error: mismatched tag"},
      {"<a>&bogus;</a>", "XML parse error: undefined entity"},
      {"<!DOCTYPE a><a/>", "DOCTYPE is not allowed"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "DOCTYPE is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const std::string message = ParseError(c.xml);
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
  EXPECT_NE(ParseError("<a>\n<b></c></a>").find("line 2"), std::string::npos);
}

TEST(XMLCallbackParserTest, LimitedParsesContinueTheSameDocument) {
  std::string xml = "<r>";
  for (int i = 0; i < 3000; ++i) xml += "<i/>";
  xml += "</r>";
  Recorder r(xml);
  EXPECT_FALSE(r.ParseImpl(0));
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(r.ParseImpl(1));
  EXPECT_FALSE(r.events.empty());
  EXPECT_TRUE(r.ParseImpl(-1));
  EXPECT_EQ(r.events.size(), 2u * 3001u);
  EXPECT_TRUE(r.ParseImpl(-1));  // finished: nothing more to do
}

TEST(XMLCallbackParserTest, DeepNestingIsCapped) {
  std::string xml;
  for (int i = 0; i < 100000; ++i) xml += "<a>";
  const std::string message = ParseError(xml);
  EXPECT_NE(message.find("nested too deeply (the limit is 256 levels)"), std::string::npos) << message;
}

// Long single tokens are read whole however they fall across the chunks the
// input is read in; one past the cap is refused with a message naming it.
TEST(XMLCallbackParserTest, LongTokensParseAndTokensPastTheCapAreRefused) {
  const std::string big(16u << 20, 'x');
  {
    Recorder r("<r><!--" + big + "--><a v='" + big + "'/></r>");
    ASSERT_TRUE(r.ParseImpl(-1));
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[1].size(), std::string("start |a |v=").size() + big.size());
  }
  struct Case {
    std::string xml;
    bool refused;
  };
  const std::string at_cap(1u << 20, 'y');
  const std::string past_cap(3u << 19, 'y');
  const Case cases[] = {
      {"<r><!--" + at_cap.substr(0, at_cap.size() - 7) + "--></r>", false},
      {"<r a='" + at_cap.substr(0, at_cap.size() - 9) + "'/>", false},
      {"<r><!--" + past_cap + "--></r>", true},
      {"<r a='" + past_cap + "'/>", true},
      {"<r><?pi " + past_cap + "?></r>", true},
      {"<" + past_cap + "/>", true},
      // Text is handed out as it comes: it is no token, however long.
      {"<r>" + past_cap + past_cap + "</r>", false},
      {"<r><![CDATA[" + past_cap + past_cap + "]]></r>", false},
  };
  for (const Case& c : cases) {
    Recorder r(c.xml);
    r.SetMaxTokenBytes(1u << 20);
    std::string message;
    try {
      r.ParseImpl(-1);
    } catch (const Common::Exception& e) {
      message = e.GetMessage();
    }
    if (c.refused) {
      EXPECT_EQ(message.rfind("XML parse error: a token is longer than the limit of 1048576 bytes", 0), 0u)
          << c.xml.substr(0, 12) << ": " << message;
      // Asking again does not parse on past the cap.
      EXPECT_THROW(r.ParseImpl(-1), Common::Exception);
    } else {
      EXPECT_EQ(message, "") << c.xml.substr(0, 12);
    }
  }
}

TEST(XMLCallbackParserTest, ByteOrderMarkIsRead) {
  for (const char* xml : {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r a='\xC3\xA9'/>",
                          "\xEF\xBB\xBF<r a='\xC3\xA9'/>"}) {
    Recorder r(xml);
    EXPECT_TRUE(r.ParseImpl(-1));
    EXPECT_EQ(r.events, (std::vector<std::string>{"start |r |a=\xC3\xA9", "end r"}));
  }
}

TEST(XMLCallbackParserTest, HandlerExceptionsAreRethrownAfterExpatReturns) {
  struct Thrower : Recorder {
    using Recorder::Recorder;
    void OnCharacters(StringRef) override { throw std::runtime_error("no text here"); }
  };
  Thrower t("<a>x</a>");
  EXPECT_THROW(t.ParseImpl(-1), std::runtime_error);
}

TEST(XMLCallbackParserTest, SetInputStartsOver) {
  Recorder r("<a>");
  EXPECT_THROW(r.ParseImpl(-1), Common::Exception);
  static const char kDoc[] = "<b/>";
  r.events.clear();
  r.SetInput(std::make_unique<Filters::ExtBufInputFilter>(kDoc, 4));
  EXPECT_TRUE(r.ParseImpl(-1));
  EXPECT_EQ(r.events, (std::vector<std::string>{"start |b", "end b"}));
}

}  // namespace
}  // namespace XML
}  // namespace kyv
