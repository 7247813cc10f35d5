/*
 * Runs XMLCallbackParser over small documents and compares what its callbacks deliver with
 * expected lines of text. Recorder copies the input, sets it as the parser's source and turns
 * callbacks into strings, which tests read after calling ParseImpl; ParseError does the same but
 * returns the exception's message. For namespace handling the expected lines are computed:
 * ExpatWithNamespaces runs Expat directly and writes its events in Recorder's format. A change to
 * that format therefore has to be made in both places.
 */
#include "XMLParserGen/XMLCallbackParser.h"

#include <gtest/gtest.h>

#include <cstring>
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
  // The filter reads from m_bytes and not from the argument, so a temporary string may be passed
  // in. The size is narrowed to 32 bits.
  explicit Recorder(const std::string& xml)
      : XMLCallbackParser(nullptr), m_bytes(xml) {
    SetInput(std::make_unique<Filters::ExtBufInputFilter>(m_bytes.data(),
                                                          static_cast<UInt32>(m_bytes.size())));
  }
  // Writes the namespace, a bar and the local name, for the element and then for its attributes.
  // An absent namespace leaves nothing before the bar, so b='2' becomes " |b=2".
  void OnStartElement(StringRef ns, StringRef local, ConstArrayRef<AttributePair> attrs) override {
    std::string line = "start " + ns.ToStdString() + "|" + local.ToStdString();
    for (const AttributePair& a : attrs) {
      line.append(" ").append(a.ns.ToStdString()).append("|");
      line.append(a.local_name.ToStdString()).append("=").append(a.value.ToStdString());
    }
    events.push_back(line);
  }
  // The end event brings one joined name instead of two parts, so the separator is swapped for a
  // bar. A name without a namespace has no separator: the start line reads "start |r" but the end
  // line "end r".
  void OnEndElement(StringRef name) override {
    std::string text = name.ToStdString();
    for (char& c : text) {
      if (c == kNamespaceSeparator) c = '|';
    }
    events.push_back("end " + text);
  }
  void OnCharacters(StringRef text) override { events.push_back("text " + text.ToStdString()); }
  // The prefix is written first although it arrives second. The default namespace has an empty
  // prefix and gives "ns =urn:d".
  void OnNamespaceDecl(StringRef uri, StringRef prefix) override {
    events.push_back("ns " + prefix.ToStdString() + "=" + uri.ToStdString());
  }

  std::vector<std::string> events;

private:
  std::string m_bytes;
};

// An empty result means the parse raised nothing. Exceptions of types not derived from
// Common::Exception pass through and fail the calling test.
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
  // Declarations are expected before the start event of the tag that carries them, and the
  // unprefixed b stays without a namespace although a default one is in force.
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
      // Odd attributes are prefixed and even ones plain, so a mixed-up order or namespace shows.
      // With a count of 2 the tag gains a0='v0' p:a1='v1' and the expected line gains " |a0=v0
      // urn:p|a1=v1".
      const std::string n = std::to_string(i);
      xml += (i % 2 ? " p:a" : " a") + n + "='v" + n + "'";
      expected += (i % 2 ? " urn:p|a" : " |a") + n + "=v" + n;
    }
    Recorder r(xml + "/>");
    ASSERT_TRUE(r.ParseImpl(-1)) << count;
    // The three events are the declaration of p, the start and the end, which puts the start line
    // at index 1.
    ASSERT_EQ(r.events.size(), 3u) << count;
    EXPECT_EQ(r.events[1], expected) << count;
  }
}

TEST(XMLCallbackParserTest, UndeclaringTheDefaultNamespaceGivesEmptyUri) {
  Recorder r("<r xmlns='urn:d'><s xmlns=''/></r>");
  r.ParseImpl(-1);
  // Events 0 and 1 belong to the outer element. The undeclaration is reported as an event of its
  // own, with both prefix and URI empty.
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
    // rfind with position 0 can match only at the very beginning, so this is a prefix test that
    // ignores the line and column after the reason.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
  // The wrong end tag follows the line break, so the position has to name the second line.
  EXPECT_NE(ParseError("<a>\n<b></c></a>").find("line 2"), std::string::npos);
}

TEST(XMLCallbackParserTest, LimitedParsesContinueTheSameDocument) {
  std::string xml = "<r>";
  // Makes the document about 12,000 bytes long, so that the call with limit 1 has to stop before
  // the end.
  for (int i = 0; i < 3000; ++i) xml += "<i/>";
  xml += "</r>";
  Recorder r(xml);
  // A limit of 0 does no work, a limit of 1 delivers some events without finishing, and -1 runs to
  // the end. The return value tells whether the document is complete.
  EXPECT_FALSE(r.ParseImpl(0));
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(r.ParseImpl(1));
  EXPECT_FALSE(r.events.empty());
  EXPECT_TRUE(r.ParseImpl(-1));
  // 3000 children and the root make 3001 elements with a start and an end each, 6002 events. A
  // repeated or lost event at a pause would change the total.
  EXPECT_EQ(r.events.size(), 2u * 3001u);
  EXPECT_TRUE(r.ParseImpl(-1));  // finished: nothing more to do
}

TEST(XMLCallbackParserTest, DeepNestingIsCapped) {
  std::string xml;
  // The tags are left open, so reading to the end would give a different error. The depth limit
  // has to stop the parse first.
  for (int i = 0; i < 100000; ++i) xml += "<a>";
  const std::string message = ParseError(xml);
  EXPECT_NE(message.find("nested too deeply (the limit is 256 levels)"), std::string::npos) << message;
}

// Long single tokens are read whole however they fall across the chunks the
// input is read in; one past the cap is refused with a message naming it.
TEST(XMLCallbackParserTest, LongTokensParseAndTokensPastTheCapAreRefused) {
  // 16 MiB of one character, used under the parser's default cap because this block does not call
  // SetMaxTokenBytes.
  const std::string big(16u << 20, 'x');
  {
    Recorder r("<r><!--" + big + "--><a v='" + big + "'/></r>");
    ASSERT_TRUE(r.ParseImpl(-1));
    // The comment yields no event, which leaves the starts and ends of r and a.
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[1].size(), std::string("start |a |v=").size() + big.size());
  }
  struct Case {
    std::string xml;
    bool refused;
  };
  // 1,048,576 characters, the same number as the cap set below.
  const std::string at_cap(1u << 20, 'y');
  // 1,572,864 characters, one and a half times the cap.
  const std::string past_cap(3u << 19, 'y');
  // The first two tokens are exactly as long as the cap, markup included: <!-- and --> take 7
  // characters, while <r a=' and '/> take 9. Together with the cut filler that makes 1,048,576,
  // which must still be accepted.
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
    // Has to precede ParseImpl, as the limit applies while tokens are being read.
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
  // The mark is tried with and without an XML declaration after it. It must not show up in the
  // events, and the two bytes of the accented letter must arrive unchanged.
  for (const char* xml : {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r a='\xC3\xA9'/>",
                          "\xEF\xBB\xBF<r a='\xC3\xA9'/>"}) {
    Recorder r(xml);
    EXPECT_TRUE(r.ParseImpl(-1));
    EXPECT_EQ(r.events, (std::vector<std::string>{"start |r |a=\xC3\xA9", "end r"}));
  }
}

// Expat is a C library, and a C++ exception must not unwind through its frames. The handler's
// exception therefore has to be held back and raised again from ParseImpl with its type intact.
TEST(XMLCallbackParserTest, HandlerExceptionsAreRethrownAfterExpatReturns) {
  struct Thrower : Recorder {
    using Recorder::Recorder;
    void OnCharacters(StringRef) override { throw std::runtime_error("no text here"); }
  };
  Thrower t("<a>x</a>");
  EXPECT_THROW(t.ParseImpl(-1), std::runtime_error);
}

// What Expat's own namespace processing reports for a document, in the
// Recorder's lines, or its error as ParseImpl words it.
struct Reference {
  std::vector<std::string> events;
  // Empty when Expat accepted the document; the comparison below branches on that.
  std::string error;
};

Reference ExpatWithNamespaces(const std::string& xml) {
  Reference out;
  // In this mode Expat joins URI and local name with the given separator. Using the parser's own
  // separator makes both sides split names alike.
  XML_Parser p = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  XML_SetUserData(p, &out);
  struct Handlers {
    static Reference& Of(void* user) { return *static_cast<Reference*>(user); }
    // Replaces the first separator with a bar, or puts a bar in front when the name has no
    // namespace, matching Recorder's start lines.
    static std::string Joined(const char* name) {
      std::string text = name;
      const size_t sep = text.find(kNamespaceSeparator);
      return sep == std::string::npos ? "|" + text : text.replace(sep, 1, "|");
    }
    static void XMLCALL Start(void* user, const XML_Char* name, const XML_Char** atts) {
      std::string line = "start " + Joined(name);
      // Expat passes names and values alternately and ends the array with a null pointer, hence
      // the step of 2.
      for (; atts[0]; atts += 2) line += " " + Joined(atts[0]) + "=" + atts[1];
      Of(user).events.push_back(line);
    }
    static void XMLCALL End(void* user, const XML_Char* name) {
      std::string text = Joined(name);
      // Recorder's end lines have no bar for a name without a namespace, so the one Joined added
      // is taken off again.
      if (text[0] == '|') text.erase(0, 1);
      Of(user).events.push_back("end " + text);
    }
    static void XMLCALL Text(void* user, const XML_Char* text, int length) {
      Of(user).events.push_back("text " + std::string(text, static_cast<size_t>(length)));
    }
    static void XMLCALL Ns(void* user, const XML_Char* prefix, const XML_Char* uri) {
      // Expat gives a null prefix for the default namespace and a null URI when it is undeclared.
      // Both become empty text, so xmlns='' reads "ns =".
      Of(user).events.push_back(std::string("ns ") + (prefix ? prefix : "") + "=" + (uri ? uri : ""));
    }
  };
  XML_SetElementHandler(p, Handlers::Start, Handlers::End);
  XML_SetCharacterDataHandler(p, Handlers::Text);
  XML_SetStartNamespaceDeclHandler(p, Handlers::Ns);
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK) {
    // Copies the wording of ParseImpl's errors so that whole messages can be compared. The
    // position is read here because the parser is freed right after.
    out.error = Common::FormatMessage("XML parse error: %s (line %lu, column %lu)",
                                      XML_ErrorString(XML_GetErrorCode(p)),
                                      static_cast<unsigned long>(XML_GetCurrentLineNumber(p)),
                                      static_cast<unsigned long>(XML_GetCurrentColumnNumber(p)));
  }
  XML_ParserFree(p);
  return out;
}

// Prefixes are resolved by the parser itself, not by Expat: documents with
// odd prefixes and declarations give the events and errors Expat's own
// namespace processing gives. Events before an error are not compared (the
// parse stops at a different moment).
TEST(XMLCallbackParserTest, PrefixesResolveAsExpatNamespaceProcessingDoes) {
  struct Case {
    const char* xml;
    bool same_position;  // a badly formed name is placed at its tag
  };
  // Among the errors is one where p and q are both bound to urn:s: p:k and q:k look different but
  // expand to the same name, so they count as a duplicate attribute.
  const Case cases[] = {
      {"<w:document xmlns:w='urn:w' xmlns='urn:d'><w:body w:a='1' b='2'><p/></w:body></w:document>", true},
      // A prefix bound again inside, and the outer binding back after it.
      {"<p:a xmlns:p='urn:1'><p:b xmlns:p='urn:2' p:x='1'><p:c/></p:b><p:d p:y='2'/></p:a>", true},
      // Default namespaces changed, undeclared and declared again.
      {"<a xmlns='urn:d'><b xmlns='urn:e'><c xmlns=''><d/><e xmlns='urn:f'/></c></b><g/></a>", true},
      // One namespace under two prefixes; a declaration after its use in the same tag.
      {"<x:a xmlns:x='urn:s' xmlns:y='urn:s'><y:b x:k='1' y:l='2'/><z:c z:m='3' xmlns:z='urn:z'/></x:a>", true},
      // Unusual prefixes, one that starts with xml, the xml prefix undeclared and declared.
      {"<ns0:a xmlns:ns0='urn:0' xmlns:xmlfoo='urn:f' xml:space='preserve'><xmlfoo:b xml:lang='de'/>"
       "<c xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:x='1'/></ns0:a>", true},
      {"<a xmlns:p='urn:p'>t<p:b>u</p:b>v</a>", true},
      {"<_:a xmlns:_='urn:u' _:b='1'/>", true},
      {"<p:a xmlns:p='urn:p' p:Ã©='1'/>", true},
      // Errors of declarations and bindings.
      {"<p:a/>", true},
      {"<a q:b='1'/>", true},
      {"<a xmlns:p='urn:p'><p:b/></a><!-- --><p:c/>", true},
      {"<a xmlns:p='urn:p'><b/><p:c xmlns:p='urn:q'/></a>", true},
      {"<a><b xmlns:p='urn:p'/><p:c/></a>", true},
      {"<a xmlns:p=''/>", true},
      {"<a xmlns:xmlns='urn:x'/>", true},
      {"<a xmlns:xml='urn:x'/>", true},
      {"<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>", true},
      {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>", true},
      {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", true},
      {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", true},
      {"<xmlns:a/>", true},
      {"<a xmlns:p='urn:s' xmlns:q='urn:s' p:k='1' q:k='2'/>", true},
      {"<a xmlns:p='urn:s'\n p:k='1' p:k='2'/>", true},
      {"<r>\n  <a xmlns:p='urn:s'\n p:k='1' q:k='2'/></r>", true},
      // Names that are no qualified names.
      {"<a:b:c xmlns:a='urn:a'/>", false},
      {"<r><:a/></r>", false},
      {"<r><a: x='1'/></r>", false},
      {"<r xmlns:p='urn:p'><p:1/></r>", false},
      {"<r xmlns:p='urn:p' p:-x='1'/>", false},
      {"<r xmlns:p='urn:p' p:a:b='1'/>", false},
      {"<r xmlns:p='urn:p' p:Ì='1'/>", false},
      {"<r xmlns:p:q='urn:p'/>", false},
      {"<r><?a:b c?></r>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const Reference expected = ExpatWithNamespaces(c.xml);
    Recorder r(c.xml);
    std::string error;
    try {
      r.ParseImpl(-1);
    } catch (const Common::Exception& e) {
      error = e.GetMessage();
    }
    // An accepted document must match in events, a refused one in its message. Where the position
    // may differ, both messages are cut at " (line" and only the reasons are compared.
    if (expected.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(r.events, expected.events);
    } else if (c.same_position) {
      EXPECT_EQ(error, expected.error);
    } else {
      const std::string reason = expected.error.substr(0, expected.error.find(" (line"));
      EXPECT_EQ(error.substr(0, error.find(" (line")), reason) << expected.error;
    }
  }
}

// Numbers are asked once per declaration and must still follow the binding
// in scope: a prefix bound again, a binding's slot reused by a later
// declaration, the outer binding back after an inner one.
TEST(XMLCallbackParserTest, NamespaceNumbersFollowTheBindingInScope) {
  class Numbering : public Recorder {
  public:
    using Recorder::Recorder;
    // Derives the number from the URI's last byte, so different bindings in these documents get
    // different numbers: urn:2 gives the code of '2', which is 50. An empty URI gives 0.
    UInt8 NamespaceNumber(StringRef uri) const override {
      return uri.IsEmpty() ? 0 : static_cast<UInt8>(uri[uri.Size() - 1]);
    }
    void OnStartElement(StringRef ns, StringRef local, ConstArrayRef<AttributePair> attrs) override {
      // Compares the number the parser kept for the binding with one worked out afresh from the
      // URI it reports. After p was rebound to urn:2 and urn:3, p:d must be back at 49, the code
      // of '1'.
      EXPECT_EQ(StartNamespaceNumber(), NamespaceNumber(ns)) << local.ToStdString();
      for (const AttributePair& a : attrs) EXPECT_EQ(a.ns_number, NamespaceNumber(a.ns)) << a.local_name.ToStdString();
      Recorder::OnStartElement(ns, local, attrs);
    }
  };
  const char* const docs[] = {
      "<p:a xmlns:p='urn:1'><p:b xmlns:p='urn:2' p:x='1'/><p:c xmlns:p='urn:3' p:y='1'/><p:d p:z='1'/></p:a>",
      "<a xmlns='urn:4' xmlns:q='urn:5'><b xmlns='urn:6' q:k='1'><c xmlns=''/></b><d q:l='2'/></a>",
      "<x:a xmlns:x='urn:7' xmlns:y='urn:7' x:k='1' y:l='2' xml:space='preserve'/>",
  };
  for (const char* xml : docs) {
    SCOPED_TRACE(xml);
    Numbering r(xml);
    EXPECT_TRUE(r.ParseImpl(-1));
  }
}

TEST(XMLCallbackParserTest, SetInputStartsOver) {
  Recorder r("<a>");
  // Leaves the parser in a failed state with a start event already recorded, which is why the
  // events are cleared before the second document.
  EXPECT_THROW(r.ParseImpl(-1), Common::Exception);
  // Static, so the bytes stay valid for the filter, which is given a pointer to them. The length 4
  // leaves out the terminating zero.
  static const char kDoc[] = "<b/>";
  r.events.clear();
  r.SetInput(std::make_unique<Filters::ExtBufInputFilter>(kDoc, 4));
  EXPECT_TRUE(r.ParseImpl(-1));
  EXPECT_EQ(r.events, (std::vector<std::string>{"start |b", "end b"}));
}

}  // namespace
}  // namespace XML
}  // namespace kyv
