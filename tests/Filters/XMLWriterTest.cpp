/*
 * Checks the exact text an XML writer produces: declaration, indentation, attributes, escaping and
 * the closing of open elements. Xml runs a test's calls against a writer over a memory sink and
 * returns what arrived there.
 */
#include "Filters/XMLWriter.h"

#include <gtest/gtest.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

// The scopes fix the order: the XML writer goes first, then the buffered output is flushed, and
// only then is the sink switched to reading. Without the flush, text still in the buffer would be
// missing.
std::string Xml(bool omit, bool indent, const std::function<void(XMLWriter&)>& body) {
  MemoryFilter sink(64, false);
  {
    FilterWriter out(sink);
    {
      XMLWriter xml(out, omit, indent);
      body(xml);
    }
    out.Flush();
  }
  sink.SetAsInputFilter();
  return ToString(ReadRest(sink));
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(XMLWriterTest, IndentsNestedElementsWithTabs) {
  // B has no content and so collapses to a single tag, while A gets its end tag on a line of its
  // own. No line break follows the last tag.
  EXPECT_EQ(Xml(false, true,
                [](XMLWriter& x) {
                  x.StartElement("A");
                  x.StartElement("B");
                  x.EndElement();
                  x.EndElement();
                }),
            kDecl + "\n<A>\n\t<B />\n</A>");
}

TEST(XMLWriterTest, AttributesComeLastAddedFirstAndEscaped) {
  EXPECT_EQ(Xml(true, false,
                [](XMLWriter& x) {
                  // Attributes are queued before the element that carries them is started.
                  x.AddAttribute("x", "1");
                  x.AddAttribute("y", "2");
                  x.StartElement("E");
                  x.EndElement();
                }),
            "<E y=\"2\" x=\"1\" />");
  EXPECT_EQ(Xml(true, false,
                [](XMLWriter& x) {
                  // In an attribute a lone line feed becomes a reference, while a CR LF pair
                  // shrinks to the reference for the carriage return alone. Text content below
                  // keeps the line feed of such a pair.
                  x.AddAttribute("v", "a\nb<c\r\nd\te\"&");
                  x.StartElement("E");
                  x.EndElement();
                }),
            "<E v=\"a&#10;b&lt;c&#13;d&#9;e&quot;&amp;\" />");
}

TEST(XMLWriterTest, WritesWholeElementsFromTextAndFromAReader) {
  EXPECT_EQ(Xml(true, false,
                [](XMLWriter& x) {
                  x.StartElement("R");
                  // The last argument turns escaping on; without it the text goes out as markup.
                  // The control character 1 comes out as a tab reference.
                  x.WriteElement("t", "a<b\r\nc\x01", true);
                  x.WriteElement("u", "<raw/>", false);
                  x.EndElement();
                }),
            "<R><t>a&lt;b&#13;\nc&#9;</t><u><raw/></u></R>");
  const UChar bytes[] = {0, 255};
  EXPECT_EQ(Xml(true, false,
                [&](XMLWriter& x) {
                  ExtBufInputFilter f(bytes, 2);
                  FilterReader r(f);
                  // With a reader, the first flag asks for hex digits and the second for escaping.
                  x.WriteElement("h", r, true, false);
                }),
            "<h>00FF</h>");
  // A carriage return at the end of one block and a line feed at the start of
  // the next are still one line ending.
  std::string text(4095, 'a');
  // The carriage return lands at offset 4,095, the last of 4,096 bytes, and the line feed at
  // 4,096.
  text += "\r\n&";
  std::string expect = "<c>" + std::string(4095, 'a') + "&#13;\n&amp;</c>";
  EXPECT_EQ(Xml(true, false,
                [&](XMLWriter& x) {
                  ExtBufInputFilter f(text.data(), static_cast<UInt32>(text.size()));
                  FilterReader r(f);
                  x.WriteElement("c", r, false, true);
                }),
            expect);
}

TEST(XMLWriterTest, EndAllElementsClosesInnermostFirstAndTheDestructorNothing) {
  // Leaves a and b open; c is complete, and written this way it keeps separate start and end tags
  // even when empty.
  auto three = [](XMLWriter& x) {
    x.StartElement("a");
    x.StartElement("b");
    x.WriteElement("c", "", false);
  };
  EXPECT_EQ(Xml(true, false,
                [&](XMLWriter& x) {
                  three(x);
                  x.EndAllElements();
                  // Nothing is open any more, so the second call adds nothing.
                  x.EndAllElements();
                }),
            "<a><b><c></c></b></a>");
  EXPECT_EQ(Xml(true, false, three), "<a><b><c></c>");
  // Ending an element when none is open is ignored.
  EXPECT_EQ(Xml(true, false, [](XMLWriter& x) { x.EndElement(); }), "");
}

}  // namespace
}  // namespace kyv::Filters
