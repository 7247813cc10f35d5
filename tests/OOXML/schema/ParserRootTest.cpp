/*
 * Feeds short XML parts through the schema parser and checks the typed tree they become and the
 * text written back from it. A test builds a Part from a string and calls Parse, then walks from
 * Document with Child, by position, or Find, by local name, and casts an element to its class to
 * read its attribute members. Many tests then call Write and search the result for fragments, so
 * the rest of the output is left open. The element pointers are used only while the Part they came
 * from is in scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "OOXML/schema/Schema_a.h"
#include "OOXML/schema/Schema_e.h"
#include "OOXML/schema/Schema_mc.h"
#include "OOXML/schema/Schema_pa.h"
#include "OOXML/schema/Schema_w.h"
#include "OOXML/schema/Schema_wp.h"
#include "OOXML/schema/Schema_x.h"
#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// Cells, rows and text leave their memory to the root uncalled; a class
// holding binary values keeps its destructor.
static_assert(!XML::NeedsTeardown<x::CT::Cell>() && !XML::NeedsTeardown<x::CT::Row>() &&
              !XML::NeedsTeardown<w::CT::P>());
// Both assertions are settled at compile time, so a change to these classes that flips either
// answer stops this file from building instead of failing a test run.
static_assert(XML::NeedsTeardown<x::CT::WorkbookProtection>());

TEST(OOXMLParserRootTest, WorksheetCellsBecomeTypedElements) {
  Part part(std::string("<worksheet xmlns=\"") + kX +
            "\"><sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\" s=\"3\"><v>7</v></c>"
            "<c r=\"B1\"><f>A1*2</f><v>14</v></c></row></sheetData></worksheet>");
  part.Parse();
  XML::ParserBranchBase* ws = part.Document();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->GetTypeID(), TypeId::x_Worksheet);
  // The inner call steps from the worksheet to sheetData, the outer one to its first row.
  XML::ParserBranchBase* row = Child(Child(ws, 0), 0);
  EXPECT_EQ(row->GetTypeID(), TypeId::x_Row);
  auto* c = static_cast<x::CT::Cell*>(Child(row, 0));
  // The plain number pins the value of the type id, so renumbering the type table fails here. It
  // is an ASSERT because static_cast checks nothing at run time: reading the members below through
  // a wrong class would be undefined behaviour.
  ASSERT_EQ(c->GetTypeID(), 152);
  EXPECT_EQ(c->m_r.Get().ToStdString(), "A1");
  // The attributes are stored by kind: t becomes a token of the shared table, s an unsigned number
  // and r stays text.
  EXPECT_EQ(c->m_t.Get(), Tok::s);
  EXPECT_EQ(c->m_s.Get(), 3u);
  EXPECT_EQ(Child(c, 0)->GetText().ToStdString(), "7");
  // The second cell holds a formula ahead of its value, so child 0 is the f element and not v.
  EXPECT_EQ(Child(Child(row, 1), 0)->GetTypeID(), TypeId::x_CellFormula);
  const std::string out = part.Write();
  // The input names no prefix and orders the attributes r, t, s. The output uses the prefix x and
  // the order r, s, t, so neither is copied from the source.
  EXPECT_NE(out.find("<x:c r=\"A1\" s=\"3\" t=\"s\"><x:v>7</x:v></x:c>"), std::string::npos) << out;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

TEST(OOXMLParserRootTest, ElementsGetTheClassOfTheirTableEntry) {
  // The fragment uses the prefixes w, mc, wp, a, pic, r, v and o without declaring them, so it
  // relies on WordDocument to do that around it.
  Part part(WordDocument(
      "<w:p><w:r><w:rPr><mc:AlternateContent><mc:Choice Requires=\"w14\"><w:b/></mc:Choice>"
      "<mc:Fallback><w:i/></mc:Fallback></mc:AlternateContent></w:rPr></w:r>"
      "<w:r><w:drawing><wp:anchor distT=\"0\" simplePos=\"0\" behindDoc=\"1\" relativeHeight=\"5\">"
      "<wp:simplePos x=\"0\" y=\"0\"/><wp:extent cx=\"100\" cy=\"200\"/>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:embed=\"rId4\"/></pic:blipFill><pic:spPr><a:solidFill>"
      "<a:srgbClr val=\"#FF8000\"/></a:solidFill></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:anchor></w:drawing></w:r>"
      "<w:r><w:pict><v:shape id=\"s\" style=\"width:10pt\" o:spid=\"_x0000_s1\"/></w:pict></w:r></w:p>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  EXPECT_EQ(doc->GetTypeID(), TypeId::w_Document);
  // Some ids are compared with plain numbers and some with TypeId names. A shifted table would
  // move the named constants along with the elements, and only the numbers would show it.
  EXPECT_EQ(Find(doc, "p")->GetTypeID(), 871);
  EXPECT_EQ(Find(doc, "anchor")->GetTypeID(), 27);
  EXPECT_EQ(Find(doc, "srgbClr")->GetTypeID(), 1094);
  EXPECT_EQ(Find(doc, "shape")->GetTypeID(), 1159);
  EXPECT_EQ(Find(doc, "AlternateContent")->GetTypeID(), 26);
  EXPECT_EQ(Find(doc, "Choice")->GetTypeID(), 194);
  EXPECT_EQ(Find(doc, "Fallback")->GetTypeID(), 483);
  EXPECT_EQ(Find(doc, "pic")->GetTypeID(), TypeId::pic_Picture);
  // The type id tells the class and not the element: b is a plain on/off element and shares
  // w_OnOff with others of that kind.
  EXPECT_EQ(Find(doc, "b")->GetTypeID(), TypeId::w_OnOff);
  auto* clr = static_cast<a::CT::SRgbColor*>(Find(doc, "srgbClr"));
  // The leading # of the input is accepted and does not become part of the number; the colour is
  // written back without it further down.
  EXPECT_EQ(clr->m_val.Get(), 0xFF8000u);
  auto* anchor = static_cast<wp::CT::Anchor*>(Find(doc, "anchor"));
  EXPECT_TRUE(anchor->m_behindDoc.IsTrue());
  // The anchor has both an attribute and a child element called simplePos; this reads the
  // attribute, which is held as a number and not as a flag like behindDoc.
  EXPECT_EQ(anchor->m_simplePos.Get(), 0);
  EXPECT_EQ(anchor->m_relativeHeight.Get(), 5u);
  // An attribute that was not in the input is unset, which is distinct from being present with the
  // value false.
  EXPECT_FALSE(anchor->m_locked.IsSet());
  auto* blip = static_cast<a::CT::Blip*>(Find(doc, "blip"));
  EXPECT_EQ(blip->m_embed.Get().ToStdString(), "rId4");
  // Nothing of a listed namespace is left foreign.
  for (XML::DescendantIterator it(doc); !it.AtEnd(); it.Next()) {
    // The local name is added to the message because the type id alone would not tell which
    // element fell back to the foreign type.
    EXPECT_NE(it.Current()->GetTypeID(), XML::kForeignType) << it.Current()->GetLocalName().ToStdString();
  }
  const std::string out = part.Write();
  EXPECT_NE(out.find("<a:srgbClr val=\"FF8000\"/>"), std::string::npos) << out;
  // Unprefixed attributes stay unprefixed, while spid keeps the o prefix of its own namespace.
  EXPECT_NE(out.find("<v:shape id=\"s\" style=\"width:10pt\" o:spid=\"_x0000_s1\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("mc:Ignorable=\""), std::string::npos);
}

// A choice keeps the prefixes it requires, as written, also without the mc
// prefix, and the namespaces they name stay declared.
TEST(OOXMLParserRootTest, AChoiceKeepsWhatItRequires) {
  // Both spellings go through the same checks, and the output is expected to be the unprefixed one
  // for each.
  for (const char* attribute : {"Requires", "mc:Requires"}) {
    Part part(WordDocument(std::string("<w:p><w:r><mc:AlternateContent><mc:Choice ") + attribute +
                           "=\"wps w14\"><w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback>"
                           "</mc:AlternateContent></w:r></w:p>"));
    part.Parse();
    auto* choice = static_cast<mc::CT::Choice*>(Find(part.Document(), "Choice"));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->GetTypeID(), TypeId::mc_Choice);
    EXPECT_EQ(choice->m_Requires.Get().ToStdString(), "wps w14") << attribute;
    const std::string out = part.Write();
    EXPECT_NE(out.find("<mc:Choice Requires=\"wps w14\"><w:drawing/></mc:Choice>"), std::string::npos) << out;
    // No element or attribute in this fragment uses wps or w14; they occur only inside the value
    // of Requires. A writer that declared just the prefixes used in names would drop them and
    // leave the choice naming undeclared prefixes.
    EXPECT_NE(out.find("xmlns:wps=\""), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:w14=\""), std::string::npos) << out;
  }
}

// A part whose root is in a namespace the schema does not know is written
// back without listing that namespace as ignorable.
TEST(OOXMLParserRootTest, AForeignRootNamespaceIsNotMadeIgnorable) {
  Part part(
      "<b:Sources xmlns:b=\"http://schemas.openxmlformats.org/officeDocument/2006/bibliography\" "
      "SelectedStyle=\"\\APA.XSL\"><b:Source><b:Tag>Doe01</b:Tag></b:Source></b:Sources>");
  part.Parse();
  // An unknown root still gives a document, so the part can be written back at all.
  ASSERT_NE(part.Document(), nullptr);
  const std::string out = part.Write();
  EXPECT_NE(out.find("<b:Tag>Doe01</b:Tag>"), std::string::npos) << out;
  // The search leaves out the prefix, so the attribute is caught under whatever prefix it might be
  // written.
  EXPECT_EQ(out.find("Ignorable"), std::string::npos) << out;
}

// The XML stream of an agile-encrypted package: key data, integrity and the
// password key encryptor are typed, byte strings decoded; the certificate
// key encryptor stays foreign.
TEST(OOXMLParserRootTest, TheAgileEncryptionDescriptorIsTyped) {
  // Shared by two attributes below and by the check of the output, so the value has to survive
  // decoding and encoding unchanged. The checks expect 200 bytes from it, the last one being 199.
  const std::string big = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsc=";
  Part part(
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\""
      " xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\""
      " xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
      "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\""
      " cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"AAECAwQFBgcICQoLDA0ODw==\"/>"
      "<dataIntegrity encryptedHmacKey=\"" + big + "\" encryptedHmacValue=\"AAECAwQFBgcICQoLDA0ODw==\"/>"
      "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<p:encryptedKey spinCount=\"100000\" saltSize=\"16\" p:keyBits=\"256\" saltValue=\"AAECAwQFBgcICQoLDA0ODw==\""
      " encryptedVerifierHashInput=\"AAECAwQFBgcICQoLDA0ODw==\" encryptedVerifierHashValue=\"" + big + "\" encryptedKeyValue=\"AAECAwQFBgcICQoLDA0ODw==\"/>"
      "</keyEncryptor><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
      "<c:encryptedKey encryptedKeyValue=\"AAECAwQFBgcICQoLDA0ODw==\"/></keyEncryptor></keyEncryptors></encryption>");
  part.Parse();
  // Here dynamic_cast does the type check itself: an element of another class gives null, and the
  // ASSERT after it ends the test before a member is read.
  auto* encryption = dynamic_cast<e::CT::Encryption*>(part.Document());
  ASSERT_NE(encryption, nullptr);
  ASSERT_EQ(encryption->GetChildren().Size(), 3u);
  auto* key_data = dynamic_cast<e::CT::KeyData*>(Child(encryption, 0));
  ASSERT_NE(key_data, nullptr);
  EXPECT_EQ(key_data->m_keyBits.Get(), 256);
  EXPECT_EQ(key_data->m_hashAlgorithm.Get().ToStdString(), "SHA512");
  // The size is asserted first, as the next line indexes the last of the 16 bytes.
  ASSERT_EQ(key_data->m_saltValue.m_bytes.Size(), 16u);
  EXPECT_EQ(key_data->m_saltValue.m_bytes[15], 15);
  auto* integrity = dynamic_cast<e::CT::DataIntegrity*>(Child(encryption, 1));
  ASSERT_NE(integrity, nullptr);
  ASSERT_EQ(integrity->m_encryptedHmacKey.m_bytes.Size(), 200u);
  EXPECT_EQ(integrity->m_encryptedHmacKey.m_bytes[199], 199);
  XML::ParserBranchBase* encryptors = Child(encryption, 2);
  ASSERT_EQ(encryptors->GetTypeID(), TypeId::e_KeyEncryptors);
  ASSERT_EQ(encryptors->GetChildren().Size(), 2u);
  // The inner call picks the first keyEncryptor, the outer one the encryptedKey in it. The second
  // keyEncryptor holds an element of the same local name, so only the namespace separates the
  // typed one from the foreign one.
  auto* password = dynamic_cast<pa::CT::PasswordKeyEncryptor*>(Child(Child(encryptors, 0), 0));
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->m_spinCount.Get(), 100000);
  // Unprefixed and prefixed attributes of the namespace are the same.
  EXPECT_EQ(password->m_keyBits.Get(), 256);
  EXPECT_EQ(password->m_encryptedVerifierHashValue.m_bytes.Size(), 200u);
  EXPECT_EQ(Child(Child(encryptors, 1), 0)->GetTypeID(), XML::kForeignType);
  const std::string out = part.Write();
  EXPECT_NE(out.find("encryptedHmacKey=\"" + big + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("spinCount=\"100000\""), std::string::npos) << out;
  // The certificate prefix takes another name beside the chart namespace's c.
  EXPECT_NE(out.find(":encryptedKey encryptedKeyValue=\"AAECAwQFBgcICQoLDA0ODw==\"/>"), std::string::npos) << out;
}

TEST(OOXMLParserRootTest, AttributeValuesFollowTheirKinds) {
  Part part(WordDocument(
      "<w:p w:rsidR=\"00AB12CD\"><w:pPr><w:jc w:val=\"solid\"/><w:ind w:left=\"010\" w:right=\"x\"/>"
      "<w:spacing w:after=\"\"/></w:pPr><w:r w:unknown=\"1\" r:id=\"rId1\"><w:rPr><w:b w:val=\"yes\"/>"
      "<w:i w:val=\"true\"/><w:rFonts w:hint=\"nonsense\"/></w:rPr><w:t>x</w:t></w:r></w:p>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  auto* p = static_cast<w::CT::P*>(Find(doc, "p"));
  // The value is read as hexadecimal digits into a number. Writing it pads to eight digits again,
  // which is why the leading zeros are back in the output checked at the end.
  EXPECT_EQ(p->m_rsidR.Get(), 0x00AB12CDu);
  // Any token of the one table is taken, also one of another enumeration.
  auto* jc = static_cast<w::CT::Jc*>(Find(doc, "jc"));
  EXPECT_EQ(jc->m_val.Get(), Tok::solid);
  auto* b = static_cast<w::CT::OnOff*>(Find(doc, "b"));
  // The word yes is not taken as an on/off value, so the attribute ends up unset and not false.
  // The element itself stays and is written as a bare b, without val.
  EXPECT_FALSE(b->m_val.IsSet());
  auto* i = static_cast<w::CT::OnOff*>(Find(doc, "i"));
  EXPECT_TRUE(i->m_val.IsTrue());
  auto* fonts = static_cast<w::CT::Fonts*>(Find(doc, "rFonts"));
  // A word that is no token leaves the attribute unset and does not fail the parse.
  EXPECT_FALSE(fonts->m_hint.IsSet());
  // An empty text is present; an unknown attribute is dropped.
  const std::string out = part.Write();
  EXPECT_NE(out.find("<w:b/>"), std::string::npos) << out;
  // This holds for an element with a class, which has no member for the name. A foreign element
  // keeps its attributes, as the next test shows.
  EXPECT_EQ(out.find("unknown"), std::string::npos) << out;
  EXPECT_NE(out.find("<w:jc w:val=\"solid\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<w:p w:rsidR=\"00AB12CD\">"), std::string::npos) << out;
}

TEST(OOXMLParserRootTest, ForeignAndMisplacedElementsAreKept) {
  Part part(WordDocument(
      "<w:p><x:thing xmlns:x=\"urn:other\" x:a=\"1\">t<x:in/></x:thing><w:unknownName w:v=\"2\"/>"
      "<w:r><w:t>a</w:t></w:r></w:p>"));
  part.Parse();
  XML::ParserBranchBase* p = Find(part.Document(), "p");
  ASSERT_EQ(p->m_child_count, 3u);
  EXPECT_EQ(Child(p, 0)->GetTypeID(), XML::kForeignType);
  // The w namespace is known but this name is not in it, so the element turns foreign as well,
  // with element id 0 for a name without an entry.
  EXPECT_EQ(Child(p, 1)->GetTypeID(), XML::kForeignType);
  EXPECT_EQ(Child(p, 1)->m_element_id, 0);
  const std::string out = part.Write();
  // The foreign prefix is renamed, as the table's x would clash with it.
  EXPECT_NE(out.find("<x_:thing x_:a=\"1\">t<x_:in/></x_:thing><w:unknownName w:v=\"2\"/>"), std::string::npos)
      << out;
  // The start tag checked above carries no declaration, so the renamed prefix has to be declared
  // further out; it is therefore looked for on its own.
  EXPECT_NE(out.find("xmlns:x_=\"urn:other\""), std::string::npos) << out;
}

TEST(OOXMLParserRootTest, AlternateNamespacesRescueMisplacedElements) {
  // A math element a paragraph does not take is read as WordprocessingML.
  Part math(WordDocument("<w:p><m:bookmarkStart w:id=\"1\" w:name=\"b\"/><m:oMath/></w:p>"));
  math.Parse();
  XML::ParserBranchBase* mark = Child(Find(math.Document(), "p"), 0);
  EXPECT_EQ(mark->GetTypeID(), TypeId::w_Bookmark);
  // The element was written with the m prefix, yet its namespace id is now w. The oMath beside it
  // is valid in a paragraph and keeps m.
  EXPECT_EQ(mark->m_ns_id, Ns::w);
  EXPECT_EQ(Child(Find(math.Document(), "p"), 1)->m_ns_id, Ns::m);
  // Graphic data in a foreign namespace takes the namespace its uri names.
  Part chart(WordDocument(
      "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><q:chart xmlns:q=\"urn:elsewhere\" "
      "r:id=\"rId9\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"));
  chart.Parse();
  XML::ParserBranchBase* c = Child(Find(chart.Document(), "graphicData"), 0);
  // The prefix q is bound to an unknown namespace, so the type can only come from the uri on the
  // enclosing graphicData together with the local name chart.
  EXPECT_EQ(c->GetTypeID(), TypeId::c_RelId);
  EXPECT_EQ(c->m_ns_id, Ns::c);
}

TEST(OOXMLParserRootTest, ElementsWithoutNamespaceMatchByName) {
  Part part("<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c></row></sheetData></worksheet>");
  part.Parse();
  // With no xmlns in the input, the root is recognised by its local name alone, and the cell
  // further down likewise.
  EXPECT_EQ(part.Document()->GetTypeID(), TypeId::x_Worksheet);
  EXPECT_EQ(Find(part.Document(), "c")->GetTypeID(), TypeId::x_Cell);
}

TEST(OOXMLParserRootTest, ChildrenAreWrittenInSchemaOrder) {
  Part part(WordDocument("<w:p><w:r><w:rPr><w:sz w:val=\"20\"/><w:i/><w:b/></w:rPr></w:r></w:p>"));
  part.Parse();
  const std::string out = part.Write();
  // The input order is sz, i, b; the output has b, i, sz.
  EXPECT_NE(out.find("<w:rPr><w:b/><w:i/><w:sz w:val=\"20\"/></w:rPr>"), std::string::npos) << out;
  EXPECT_TRUE(Find(part.Document(), "rPr")->IsOrdered());
}

TEST(OOXMLParserRootTest, CheckboxContentControlsAreRead) {
  Part part(WordDocument(
      "<w:sdt><w:sdtPr><w14:checkbox><w14:checked w14:val=\"1\"/></w14:checkbox></w:sdtPr></w:sdt>"));
  part.Parse();
  XML::ParserBranchBase* box = Find(part.Document(), "checkbox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetTypeID(), TypeId::w14_SdtCheckbox);
  // The type id stands for the class and the element id for the name in the table. The next line
  // pins that name's number, so inserting a name ahead of it is noticed.
  EXPECT_EQ(box->m_element_id, Name::checkbox);
  EXPECT_EQ(Name::checkbox, 342);
  const std::string out = part.Write();
  EXPECT_NE(out.find("<w14:checkbox>"), std::string::npos) << out;
}

TEST(OOXMLParserRootTest, NestingIsCappedAtTheSchemaDepth) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<w:sdtContent>";
    for (int i = 0; i < depth; ++i) s += "</w:sdtContent>";
    return s;
  };
  // The document and body take two levels, the part's root one more.
  Part ok(WordDocument(nested(kMaxSchemaDepth - 2)));
  EXPECT_NO_THROW(ok.Parse());
  // One level more than the case above. If the limit were 100, 98 nested elements plus document
  // and body would make 100 and pass, while 99 would make 101 and throw.
  Part deep(WordDocument(nested(kMaxSchemaDepth - 1)));
  // The exception is caught by hand so that its message can be checked. FAIL covers the case where
  // Parse returns normally, which would otherwise pass unnoticed.
  try {
    deep.Parse();
    FAIL() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("XML parse error"), std::string::npos) << e.what();
  }
}

TEST(OOXMLParserRootTest, MixedTextArrivingInChunksIsOneTextNode) {
  // Expat hands long text over in pieces; the root joins them once.
  std::string text;
  // Each round adds 14 characters of source but 10 of text, as the entity decodes to one
  // character; 20,000 rounds give the 200,000 checked below. The entities also make Expat break
  // the text into many calls.
  for (int i = 0; i < 20000; ++i) text += "abcdefghi&amp;";
  Part part(std::string("<MapInfo xmlns=\"") + kX + "\"><Schema ID=\"S\">" + text +
            "<inner/>tail</Schema></MapInfo>");
  part.Parse();
  XML::ParserBranchBase* schema = Child(part.Document(), 0);
  ASSERT_EQ(schema->GetTypeID(), TypeId::x_Schema);
  // The children are the joined text, the inner element and the tail. Text left in pieces would
  // raise this count.
  ASSERT_EQ(schema->m_child_count, 3u);
  EXPECT_EQ(Child(schema, 0)->GetTypeID(), XML::kInnerTextType);
  EXPECT_EQ(Child(schema, 0)->GetText().Size(), 20000u * 10);
  EXPECT_EQ(Child(schema, 2)->GetText().ToStdString(), "tail");
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

TEST(OOXMLParserRootTest, SpreadsheetEscapesAreDecodedInEscapedText) {
  Part part(std::string("<sst xmlns=\"") + kX +
            "\"><si><t>a_x0041_b_xD83D__xDE00_ _x00zz_ _xDE00_</t></si></sst>");
  part.Parse();
  XML::ParserBranchBase* t = Find(part.Document(), "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTypeID(), TypeId::CT_SimpleXstring);
  // The first escape gives A. The two surrogate halves combine into one character of four UTF-8
  // bytes. The escape with zz is not hexadecimal and stays as written, and the lone low surrogate
  // becomes the replacement character U+FFFD.
  EXPECT_EQ(t->GetText().ToStdString(), "aAb\xF0\x9F\x98\x80 _x00zz_ \xEF\xBF\xBD");
}

// Written back, escaped text escapes again what XML cannot hold and what
// would read as an escape, so the output is XML and reads as the same value.
TEST(OOXMLParserRootTest, EscapedTextIsWrittenBackSoThatItReadsTheSame) {
  Part part(std::string("<sst xmlns=\"") + kX +
            "\"><si><t>a_x0001_b_x005F_x0041_c_x000D_</t></si><si><t>plain &amp; simple</t></si>"
            "<si><t>A_x000D_\nB A_x000D_B</t></si></sst>");
  part.Parse();
  // The escape for 005F yields an underscore, and the x0041_ after it is not decoded a second
  // time. The literal is split after \x01 because the b that follows is a hexadecimal digit and
  // would be read as part of that escape.
  EXPECT_EQ(Find(part.Document(), "t")->GetText().ToStdString(), "a\x01" "b_x0041_c\n");
  const std::string out = part.Write();
  // The control character goes out as an escape, since XML 1.0 cannot hold it. The literal
  // underscore before x0041_ is escaped too, or the next read would turn the text into A. The line
  // feed needs no escape.
  EXPECT_NE(out.find("<x:t>a_x0001_b_x005F_x0041_c\n</x:t>"), std::string::npos) << out;
  EXPECT_NE(out.find("<x:t>plain &amp; simple</x:t>"), std::string::npos) << out;
  // A decoded carriage return is a line feed, and nothing before a line feed.
  EXPECT_NE(out.find("<x:t>A\nB A\nB</x:t>"), std::string::npos) << out;
  Part again(out);
  // A raw control character in the output would make Expat reject it, so parsing again proves the
  // text well formed before its value is compared.
  ASSERT_NO_THROW(again.Parse());
  XML::ParserBranchBase* first = Find(again.Document(), "t");
  EXPECT_EQ(first->GetText().ToStdString(), "a\x01" "b_x0041_c\n");
  // An escaped-text attribute is written the same way.
  Part book(std::string("<workbook xmlns=\"") + kX + "\"><sheets><sheet name=\"Q_x0001_1\" sheetId=\"1\"/>"
            "</sheets></workbook>");
  book.Parse();
  const std::string written = book.Write();
  EXPECT_NE(written.find("name=\"Q_x0001_1\""), std::string::npos) << written;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
