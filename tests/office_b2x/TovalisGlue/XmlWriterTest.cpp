/*
 * Pins down the exact bytes b2x_XmlWriter produces and the behaviour of the node classes beneath
 * it, b2x_XmlDocument and its elements and attributes. Writer tests open a document, build
 * elements, close them and flush into an in-memory stream, then compare the whole output as one
 * string, so stray whitespace or reordered attributes fail. Node tests skip the writer: they parse
 * or create nodes directly and check names, ownership, copying between documents and error
 * reporting. Text arriving in two ways, as strings and as UTF-16 units, gets special attention
 * because the two are not stored at the same moment.
 */
#include "office_b2x/TovalisGlue/b2x_xml.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Returns everything written so far, across several flushes too, because it rewinds to 0 and reads
// the full length. It leaves the stream in reading mode, so call it after the last write.
std::string Written(b2x_streamwriter& stream) {
  stream.SwitchToReading();
  stream.setPosition(0);
  const auto bytes = stream.ReadBytes(stream.getLength());
  return std::string(bytes.begin(), bytes.end());
}

// The stream is declared before the writer because the writer is built from its address and
// members are initialised in declaration order. Finish needs every element closed first, since
// WriteEndDocument throws while one is open.
struct Fixture {
  b2x_streamwriter stream;
  std::shared_ptr<b2x_XmlWriter> writer = std::make_shared<b2x_XmlWriter>(&stream);
  std::string Finish() {
    writer->WriteEndDocument();
    writer->Flush();
    return Written(stream);
  }
};

TEST(XmlWriterTest, DeclarationThenEmptyRootWithNothingBetween) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("w", "document", "ns");
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<w:document/>");
  EXPECT_EQ(kDecl.size(), 38u);
}

TEST(XmlWriterTest, StartElementWithoutDocumentFails) {
  b2x_streamwriter stream;
  b2x_XmlWriter writer(&stream);
  try {
    writer.WriteStartElement("p", "a", "ns");
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Should start with a WriteStartDocument");
  }
  // The overloads without a prefix report the missing document with b2x_nullptr_exception instead
  // of the message above.
  EXPECT_THROW(writer.WriteStartElement("a"), b2x_nullptr_exception);
  EXPECT_THROW(writer.WriteStartElement("a", "ns"), b2x_nullptr_exception);
}

TEST(XmlWriterTest, AttributesReplaceInPlaceAndAreCleaned) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("r");
  f.writer->WriteAttribute("a", "1");
  f.writer->WriteAttribute("b", "2");
  // Setting a again changes its value but keeps its place, so it still comes out ahead of b.
  f.writer->WriteAttribute("a", "3");
  // The literal has ten characters, so length 11 takes in its terminating zero as well. That zero,
  // \x01, \n and \r are dropped, the tab stays, and < and ' become entities.
  f.writer->WriteAttribute("c", std::string("x\x01y\nz\r\tq<'", 11));
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<r a=\"3\" b=\"2\" c=\"xyz\tq&lt;&apos;\"/>");
}

TEST(XmlWriterTest, TextKeepsLineBreaksQuotesAndDropsOtherControls) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("t");
  // Element text is cleaned less strictly than attribute values: \n, \r and \t survive and quotes
  // stay unescaped, while & is still escaped.
  f.writer->WriteString("a\nb&\"'\x01\x0b\x1f\r\tc");
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<t>a\nb&amp;\"'\r\tc</t>");
}

TEST(XmlWriterTest, WriteCharsGoesAfterStringTextOfTheSameElement) {
  Fixture f;
  const char16_t chars[] = u"xy";
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("t");
  // These units are held back until the next WriteEndElement, whereas WriteString adds its text at
  // once, hence "sxy" and not "xys".
  f.writer->WriteChars(chars, 0, 2);
  f.writer->WriteString("s");
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<t>sxy</t>");
}

TEST(XmlWriterTest, UnpairedSurrogateCostsOnlyItself) {
  Fixture f;
  // A, lone high surrogate, B, U+E001, a valid pair (U+1F600), lone low surrogate.
  const char16_t chars[] = {u'A', 0xD800, u'B', 0xE001, 0xD83D, 0xDE00, 0xDC00};
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("t");
  f.writer->WriteChars(chars, 0, 7);
  f.writer->WriteEndElement();
  // Each unpaired surrogate becomes U+FFFD (EF BF BD) without consuming the unit after it. The
  // literal is split before B because B is a hex digit and would otherwise be read as part of the
  // \xBD escape.
  EXPECT_EQ(f.Finish(), kDecl + "<t>A\xEF\xBF\xBD" "B\xEE\x80\x81\xF0\x9F\x98\x80\xEF\xBF\xBD</t>");
}

TEST(XmlWriterTest, PendingCharsGoToTheElementOnTopAtTheNextEnd) {
  Fixture f;
  const char16_t chars[] = u"q";
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("outer");
  f.writer->WriteChars(chars, 0, 1);
  f.writer->WriteStartElement("inner");
  // The held q lands here, in inner, although outer was the open element when it was written.
  f.writer->WriteEndElement();
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<outer><inner>q</inner></outer>");
}

TEST(XmlWriterTest, ElementStringAndSecondStartDocument) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("r");
  f.writer->WriteElementString("a", nullptr);
  f.writer->WriteElementString("p", "b", "ns", "v<");
  // One entry is for r and one for the document below it; both WriteElementString calls have
  // already closed their own elements.
  EXPECT_EQ(f.writer->StackDepth(), 2u);
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<r><a/><p:b>v&lt;</p:b></r>");
}

TEST(XmlWriterTest, EndDocumentWithOpenElementFailsAndChangesNothing) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("r");
  EXPECT_THROW(f.writer->WriteEndDocument(), b2x_exception);
  EXPECT_EQ(f.writer->StackDepth(), 2u);
}

TEST(XmlWriterTest, FlushOfInnerElementWritesOnlyItsSubtree) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("r");
  f.writer->WriteStartElement("i");
  f.writer->WriteEndElement();
  f.writer->Flush();
  f.writer->Flush();
  // With r still open, only the element just closed is written, without declaration or parent, and
  // the second Flush adds nothing.
  EXPECT_EQ(Written(f.stream), "<i/>");
  EXPECT_TRUE(f.writer->GetDocument());
}

TEST(XmlWriterTest, FlushAfterEndStartsANewDocumentNext) {
  Fixture f;
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("a");
  f.writer->WriteEndElement();
  f.writer->WriteEndDocument();
  f.writer->Flush();
  // Flushing an ended document releases it, so the next WriteStartDocument begins a fresh one
  // whose output follows the first in the same stream.
  EXPECT_FALSE(f.writer->GetDocument());
  f.writer->WriteStartDocument();
  f.writer->WriteStartElement("b");
  f.writer->WriteEndElement();
  EXPECT_EQ(f.Finish(), kDecl + "<a/>" + kDecl + "<b/>");
}

TEST(XmlWriterTest, ConstructorRefusesAReader) {
  b2x_streamreader reader(std::vector<UInt8>{1, 2});
  try {
    b2x_XmlWriter w(&reader);
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Should be a stream writer!");
  }
}

TEST(XmlWriterTest, DocumentWrittenToAnEmptyWriterKeepsItsNodes) {
  auto doc = std::make_shared<b2x_XmlDocument>();
  const char text[] = "<a><b x=\"1\"/></a>";
  doc->Parse(text, sizeof text - 1);
  b2x_streamwriter stream;
  auto writer = std::make_shared<b2x_XmlWriter>(&stream);
  writer->WriteToMe(doc);
  writer->Flush();
  EXPECT_EQ(Written(stream), "<a><b x=\"1\"/></a>");
}

TEST(XmlNodeModelTest, CreateElementNamesAndUnattachedSet) {
  b2x_XmlDocument doc;
  auto a = doc.CreateElement("", "plain", "ns");
  auto b = doc.CreateElement("w", "p", "ns");
  EXPECT_EQ(a->getName(), "plain");
  EXPECT_EQ(b->getName(), "w:p");
  // Created nodes stay in m_unattached until they are appended somewhere; after b goes under a,
  // only a is left there.
  EXPECT_EQ(doc.m_unattached.size(), 2u);
  a->AppendChild(b);
  EXPECT_EQ(doc.m_unattached.size(), 1u);
  EXPECT_THROW(doc.CreateNode(1, "", "x", ""), b2x_exception);
}

TEST(XmlNodeModelTest, AttributesCountOnceAndValuesAreCleaned) {
  b2x_XmlDocument doc;
  auto e = doc.CreateElement("", "e", "");
  EXPECT_EQ(e->getAttributesSize(), 0);
  e->SetAttribute("k", "1");
  e->SetAttribute("k", "2");
  EXPECT_EQ(e->getAttributesSize(), 1);
  EXPECT_EQ(e->ToXmlString(), "<e k=\"2\"/>");
  auto attr = doc.CreateAttribute("r", "id", "");
  attr->SetValue("a\nb");
  EXPECT_EQ(attr->m_name, "r:id");
  EXPECT_EQ(attr->m_value, "ab");
}

TEST(XmlNodeModelTest, RootElementIsCachedAndEmptyDocumentGivesNoNode) {
  b2x_XmlDocument doc;
  // An empty document yields a wrapper with a null m_impl, not a null pointer, so callers have to
  // test m_impl. This early lookup must not stop RootElement from finding r after the Parse below.
  EXPECT_EQ(doc.RootElement()->m_impl, nullptr);
  const char text[] = "<?xml version=\"1.0\"?><r>t<c/></r>";
  doc.Parse(text, sizeof text - 1);
  auto root = doc.RootElement();
  EXPECT_EQ(root, doc.RootElement());
  ASSERT_EQ(root->m_children.size(), 2u);
  EXPECT_EQ(root->m_children[0]->m_owner, nullptr);
}

TEST(XmlNodeModelTest, ElementOfAnotherDocumentIsCopiedByBothAppendForms) {
  auto source = std::make_shared<b2x_XmlDocument>();
  const char text[] = "<x><y/></x>";
  source->Parse(text, sizeof text - 1);
  auto target = std::make_shared<b2x_XmlDocument>();
  // Node form on an empty document: the copy becomes the root.
  target->AppendChild(source->RootElement());
  EXPECT_EQ(target->ToXmlString(), "<x><y/></x>");
  // Element form: copied under that element, where the old design lost it.
  auto holder = target->CreateElement("", "h", "");
  holder->AppendChild(source->RootElement());
  EXPECT_EQ(holder->ToXmlString(), "<h><x><y/></x></h>");
  EXPECT_EQ(source->ToXmlString(), "<x><y/></x>");
}

TEST(XmlNodeModelTest, RemoveChildDeletesTheSubtree) {
  b2x_XmlDocument doc;
  auto r = doc.CreateElement("", "r", "");
  auto c = doc.CreateElement("", "c", "");
  r->AppendChild(c);
  r->RemoveChild(c);
  EXPECT_EQ(r->ToXmlString(), "<r/>");
  EXPECT_TRUE(r->getChildren().empty());
}

TEST(XmlNodeModelTest, DeeplyNestedParsedXmlWrapsWithoutRecursion) {
  // Deeper than tinyxml2 parses: the document is left empty, not crashed.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  b2x_XmlDocument doc;
  doc.Parse(deep.data(), deep.size());
  EXPECT_NE(doc.LastError(), 0);
  // As deep as it accepts: every node wrapped.
  std::string ok;
  for (int i = 0; i < 90; ++i) ok += "<a>";
  for (int i = 0; i < 90; ++i) ok += "</a>";
  doc.Parse(ok.data(), ok.size());
  EXPECT_EQ(doc.LastError(), 0);
  size_t depth = 0;
  // Steps down the first child of each wrapper, counting one per <a>; the document itself is the
  // starting point and is not counted.
  for (b2x_XmlNode* n = &doc; !n->m_children.empty(); n = n->m_children[0].get()) ++depth;
  EXPECT_EQ(depth, 90u);
}

TEST(XmlNodeModelTest, LoadRequiresAReaderAndReportsBadXml) {
  b2x_XmlDocument doc;
  b2x_streamwriter writer;
  EXPECT_THROW(doc.Load(&writer), b2x_nullptr_exception);
  const std::string bad = "<a><b></a>";
  b2x_streamreader reader(std::vector<UInt8>(bad.begin(), bad.end()));
  // Malformed XML does not throw here: the mismatched tag shows up only through LastError and a
  // root without m_impl.
  doc.Load(&reader);
  EXPECT_NE(doc.LastError(), 0);
  EXPECT_EQ(doc.RootElement()->m_impl, nullptr);
}

}  // namespace
}  // namespace kyv
