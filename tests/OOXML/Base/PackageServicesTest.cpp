/*
 * Builds a small word-processing package in memory, runs RemoveUnreferencedResources over it and
 * checks which related parts remain. The relationship ids come from creating the parts, so the
 * parts are made first, the XML is written around their ids, and the document gets its bytes
 * before the clean-up reads them. An image whose id occurs nowhere in the XML goes together with
 * its relationship.
 */
#include "OOXML/Base/PackageServices.h"

#include <gtest/gtest.h>

#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/OfficeFileTestSupport.h"

namespace kyv {
namespace OOXML {
namespace {

const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

TEST(PackageServicesTest, UnreferencedResourcesGoReferencedOnesStay) {
  OPC::Package p;
  OPC::Part* doc = p.GetRelationships()->CreateRelatedPart(std::string(kRel) + "officeDocument", "word/document.xml",
                                                          "application/vnd.openxmlformats-officedocument."
                                                          "wordprocessingml.document.main+xml",
                                                          1);
  OPC::Relationships* rels = doc->GetRelationships();
  // Adds an image part related to the document and returns the id that CreateRelatedPart wrote
  // through its last argument.
  auto image = [&](const char* target) {
    std::string id;
    rels->CreateRelatedPart(std::string(kRel) + "image", target, "", 1, &id);
    return id;
  };
  const std::string used = image("media/image1.png");          // r:embed on a known element
  const std::string fallback = image("media/image2.png");      // only inside a fallback
  const std::string vml = image("media/image3.png");           // VML's o:relid
  const std::string unused = image("media/image4.png");
  std::string styles;
  rels->CreateRelatedPart(std::string(kRel) + "styles", "styles.xml", "", 1, &styles);
  // The second id sits on an element of an unknown namespace inside mc:Fallback. A search that
  // skipped unknown elements or unchosen branches would miss it and remove image2.png.
  const std::string xml =
      "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
      "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
      "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
      "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
      "xmlns:o='urn:schemas-microsoft-com:office:office' xmlns:v='urn:schemas-microsoft-com:vml'>"
      "<w:body><a:blip r:embed='" + used + "'/>"
      "<mc:AlternateContent><mc:Fallback><x:future xmlns:x='urn:new' r:id='" + fallback + "'/></mc:Fallback>"
      "</mc:AlternateContent><v:imagedata o:relid='" + vml + "'/></w:body></w:document>";
  doc->SetBytes(xml.data(), xml.size());
  RemoveUnreferencedResources(p);
  EXPECT_NE(p.GetPart("/word/media/image1.png"), nullptr);
  EXPECT_NE(p.GetPart("/word/media/image2.png"), nullptr);
  EXPECT_NE(p.GetPart("/word/media/image3.png"), nullptr);
  EXPECT_EQ(p.GetPart("/word/media/image4.png"), nullptr);
  EXPECT_NE(p.GetPart("/word/styles.xml"), nullptr);
  EXPECT_FALSE(rels->FindFirst(OPC::Relationships::Query::ById(unused)));
  // The id of the styles part does not occur in the XML either, yet the part and its relationship
  // stay.
  EXPECT_TRUE(rels->FindFirst(OPC::Relationships::Query::ById(styles)));
  // The part is read, not rewritten.
  EXPECT_EQ(officetest::ReadAll(doc->GetContent()->GetStream().get()), xml);
  // styles.xml was never given any bytes, and ReadAll reports that as "<null>". The next line
  // covers an id that no relationship has.
  EXPECT_EQ(officetest::ReadAll(OpenRelatedPartStream(p, "/word/document.xml", styles).get()), "<null>");
  EXPECT_EQ(OpenRelatedPartStream(p, "/word/document.xml", "rId99"), nullptr);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
