/*
 * Checks how XML is taken out of records in binary Office files, where it is stored either as a
 * small zip package or as plain text. Zip and Rels build packages in memory and Container reads
 * one as a record body, after which the tests look at the root element it leaves, or at its
 * absence. Further tests cover the path and namespace helpers and the zip reader's size cap and
 * name matching.
 */
#include "office_b2x/Common/OfficeDrawing/XmlRecords.h"

#include <gtest/gtest.h>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv::b2xtranslator::OfficeDrawing {
namespace {

using Bytes = std::vector<UInt8>;

// Writes the entries in the order given, so callers control which of two similar names comes
// first. An empty text still makes an entry, just without data.
static Bytes Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  b2x_ZipWriter zip;
  for (const auto& [name, text] : entries) {
    zip.AddEntry(name);
    if (!text.empty()) zip.WriteRaw(reinterpret_cast<const UInt8*>(text.data()), static_cast<Int32>(text.size()));
  }
  // The directory of a zip comes after its entries, so the package must be finished before it is
  // read back.
  zip.Finish();
  auto it = zip.CreateInputIterator();
  Filters::FilterReader r(it.get());
  Bytes out;
  r.ReadAll(out);
  return out;
}

// The whole body counts as the record's payload. The reader is local and gone once this returns,
// so callers use only what the container itself holds.
std::shared_ptr<XmlContainer> Container(const Bytes& body) {
  b2x_streamreader reader(body);
  return std::make_shared<XmlContainer>(reader, static_cast<UInt32>(body.size()), 0x041E, 0xF, 0);
}

static std::string Rels(const std::string& inner) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner +
         "</Relationships>";
}

static const char kTheme[] = "<a:theme xmlns:a=\"urn:a\" name=\"T\"/>";

TEST(XmlContainerTest, PayloadOfTheOneRelationship) {
  // One part spelled three ways: relative to the package root, absolute, and with dot segments. In
  // the last, "x/.." cancels out and leaves theme/theme/theme1.xml.
  for (const char* target : {"theme/theme/theme1.xml", "/theme/theme/theme1.xml", "./theme/x/../theme/theme1.xml"}) {
    auto c = Container(Zip({{"_rels/.rels", Rels(std::string("<Relationship Id=\"rId1\" Type=\"t\" Target=\"") + target + "\"/>")},
                            {"theme/theme/theme1.xml", kTheme}}));
    ASSERT_TRUE(c->m_xmlDocumentElement) << target;
    EXPECT_EQ(c->m_xmlDocumentElement->getName(), "a:theme");
  }
}

TEST(XmlContainerTest, UnusablePackagesLeaveNoElementAndNoException) {
  // In order: two relationships, even though both name the same part; a child that is not a
  // Relationship; a target not in the package; malformed relationships; bytes that are no zip; and
  // an empty body.
  const Bytes cases[] = {
      Zip({{"_rels/.rels", Rels("<Relationship Target=\"a.xml\"/><Relationship Target=\"a.xml\"/>")}, {"a.xml", kTheme}}),
      Zip({{"_rels/.rels", Rels("<Override Target=\"a.xml\"/>")}, {"a.xml", kTheme}}),
      Zip({{"_rels/.rels", Rels("<Relationship Target=\"missing.xml\"/>")}}),
      Zip({{"_rels/.rels", "<Relationships"}}),
      Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'},
      Bytes{},
  };
  for (const Bytes& body : cases) EXPECT_FALSE(Container(body)->m_xmlDocumentElement);
}

TEST(XmlContainerTest, NamesAndNamespaces) {
  // An empty part name stands for the package itself, whose relationships sit at the root.
  EXPECT_EQ(RelationshipsPartName(""), "_rels/.rels");
  EXPECT_EQ(RelationshipsPartName("theme/theme/theme1.xml"), "theme/theme/_rels/theme1.xml.rels");
  // A relative target starts from the folder of the source part: theme/theme/ with "../media"
  // gives theme/media. A leading slash starts from the package root instead.
  EXPECT_EQ(ResolveRelationshipTarget("theme/theme/theme1.xml", "../media/image1.png"), "theme/media/image1.png");
  EXPECT_EQ(ResolveRelationshipTarget("theme/theme/theme1.xml", "/media/image1.png"), "media/image1.png");
  // The address is replaced in an ordinary attribute value too, not just in a namespace
  // declaration.
  EXPECT_EQ(ReplaceEarlyNamespaces("<p:x xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/3/main\" "
                                   "q=\"http://schemas.openxmlformats.org/presentationml/2006/3/main\"/>"),
            "<p:x xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
            "q=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>");
}

TEST(XmlContainerTest, StringAtom) {
  const std::string xml = "<a:clrMap xmlns:a=\"urn:a\" bg1=\"lt1\"/>";
  // Here the record body is the XML text itself, with no package around it.
  b2x_streamreader reader(Bytes(xml.begin(), xml.end()));
  XmlStringAtom atom(reader, static_cast<UInt32>(xml.size()), 0x040F, 0, 0);
  ASSERT_TRUE(atom.m_xmlDocumentElement);
  EXPECT_EQ(atom.m_xmlDocumentElement->getName(), "a:clrMap");
  b2x_streamreader empty(Bytes{});
  // A length of zero leaves no element and must not throw.
  XmlStringAtom none(empty, 0, 0x040F, 0, 0);
  EXPECT_FALSE(none.m_xmlDocumentElement);
}

TEST(XmlContainerTest, InflatedEntriesAreBounded) {
  // An entry past the cap is refused; one within it is read whole.
  std::string big(100000, 'x');
  b2x_streamreader reader(Zip({{"big.xml", big}}));
  b2x_ZipReader zip(&reader);
  // A cap of 50000 is below the 100000 bytes of the entry, so opening throws, whereas a name that
  // is not found gives null.
  EXPECT_THROW(zip.OpenEntry("big.xml", 50000), b2x_exception);
  EXPECT_EQ(zip.OpenEntry("big.xml")->getLength(), 100000);
  EXPECT_EQ(zip.OpenEntry("none.xml"), nullptr);
}

// Packages inside binary files are Office packages: names match ignoring
// case when no entry matches exactly, and an exact match wins.
TEST(XmlContainerTest, EntriesAreFoundIgnoringCaseAfterTheExactName) {
  b2x_streamreader reader(Zip({{"theme/theme/Theme1.xml", "upper"}, {"a.xml", "lower!"}, {"A.xml", "other!!"}}));
  b2x_ZipReader zip(&reader);
  ASSERT_NE(zip.OpenEntry("theme/theme/theme1.xml"), nullptr);
  // The three texts have lengths 5, 6 and 7, so the length alone tells which entry was opened.
  EXPECT_EQ(zip.OpenEntry("theme/theme/theme1.xml")->getLength(), 5);
  // "a.xml" is stored before "A.xml", so a search that ignored case from the start would stop
  // there and give 6. The exact name has to be tried against all entries first.
  EXPECT_EQ(zip.OpenEntry("A.xml")->getLength(), 7);
  EXPECT_EQ(zip.OpenEntry("a.xml")->getLength(), 6);
  EXPECT_EQ(zip.OpenEntry("none.xml"), nullptr);
}

}  // namespace
}  // namespace kyv::b2xtranslator::OfficeDrawing
