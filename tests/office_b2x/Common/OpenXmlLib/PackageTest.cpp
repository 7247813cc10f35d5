/*
 * Builds Office packages in memory, saves them to bytes, reads the resulting ZIP back and compares
 * entry names, order and contents with fixed expectations. The Make functions create a document,
 * add parts to it and fill the part streams, either through the XML writer or with ready-made
 * text. Relationship ids are given out when parts are added, so a part whose XML names another
 * part is written after that other part exists. Further tests look at part names, id counters, the
 * ZIP writer's refusals and the clean-up of unattached XML elements without saving a whole
 * document.
 */
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Filters/FilterWriter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"
#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlConstants.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlWriter.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv::b2xtranslator::OpenXmlLib {
namespace {

using WordprocessingML::WordprocessingDocument;
namespace RT = RelationshipTypeConstants;

const char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A 1x1 red PNG.
const UInt8 kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
    0x44, 0xAE, 0x42, 0x60, 0x82};

// Unpacked copy of a saved package. The vector keeps the order of the entries as the ZIP reader
// lists them, which the sorted maps lose, so order checks must use names and content checks use
// the maps.
struct Archive {
  std::vector<std::string> names;
  std::map<std::string, std::string> data;
  std::map<std::string, UInt16> methods;
};

// Reads a package back by feeding its bytes into a memory filter, turning that filter round for
// input and handing it to the ZIP reader. Everything is copied into the returned Archive, because
// the zip object and its entries end with this function.
Archive Open(const std::vector<UInt8>& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size()), false);
  {
    // The writer refers to the filter, so it lives in its own scope and is flushed and gone before
    // the filter changes direction and is moved away.
    Filters::FilterWriter w(*mem);
    // An empty vector may return a null data pointer, so nothing is written in that case.
    if (!bytes.empty()) w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  Filters::zip::ZipFile zip(std::move(mem));
  Archive a;
  for (auto* e : zip.GetEntries()) {
    a.names.push_back(e->getFileName());
    a.methods[e->getFileName()] = e->getCompressionMethod();
    // The stream must outlive the reader, which only gets a raw pointer to it; both end with each
    // pass of the loop, before zip does.
    auto f = zip.GetEntryStream(*e);
    Filters::FilterReader r(f.get());
    std::vector<UInt8> out;
    r.ReadAll(out);
    a.data[e->getFileName()] = std::string(out.begin(), out.end());
  }
  return a;
}

// Writes one small XML part: a root with the given children text.
void WriteXml(OpenXmlPart& part, const std::string& root, const std::string& body) {
  // The writer sends its output to the part's own stream, so the content reaches the archive only
  // when the package is saved. The body may be empty or hold several sibling elements in the w and
  // r prefixes.
  auto writer = std::make_shared<b2x_XmlWriter>(part.GetStream());
  writer->WriteStartDocument();
  writer->WriteStartElement("w", root, kW);
  writer->WriteAttribute("xmlns", "w", "", kW);
  writer->WriteAttribute("xmlns", "r", "", kR);
  if (!body.empty()) {
    auto doc = std::make_shared<b2x_XmlDocument>();
    // A fragment with several top-level elements is not a well-formed document, so it gets a
    // single temporary root that also declares both prefixes. That root is only a carrier and is
    // not written out.
    const std::string wrapped = "<x xmlns:w=\"" + std::string(kW) + "\" xmlns:r=\"" + kR + "\">" + body + "</x>";
    doc->Parse(wrapped.data(), wrapped.size());
    // Only element children are copied, in their order; text placed directly in the body, outside
    // an element, would be dropped here.
    for (auto* n = doc->RootElement()->m_impl->FirstChildElement(); n; n = n->NextSiblingElement())
      writer->WriteToMe(std::make_shared<b2x_XmlElement>(n));
  }
  writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
}

// The Word package of the end-to-end check: document, styles, numbering,
// fonts, settings, a header, a PNG image and an external hyperlink.
std::shared_ptr<WordprocessingDocument> MakeWordPackage() {
  // The order of the calls below fixes the ids: the main part is rId1, then styles rId2, numbering
  // rId3, fonts rId4, settings rId5, header rId6 and image rId7. Adding or moving a part shifts
  // the later numbers, which the tests check.
  auto doc = WordprocessingDocument::Create(0);
  auto main = doc->GetMainDocumentPart();
  WriteXml(*main->GetStyleDefinitionsPart(), "styles",
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>");
  WriteXml(*main->GetNumberingDefinitionsPart(), "numbering", "");
  WriteXml(*main->GetFontTablePart(), "fonts", "<w:font w:name=\"Liberation Serif\"/>");
  WriteXml(*main->GetSettingsPart(), "settings", "");
  auto header = main->AddHeaderPart();
  WriteXml(*header, "hdr", "<w:p><w:r><w:t>Header text</w:t></w:r></w:p>");
  // Type 5 yields a .png part with content type image/png. The target directory is relative to the
  // main part's own, so the entry becomes word/media/image1.png.
  auto image = main->AddImagePart(5);
  image->SetTargetDirectory("media");
  image->GetStream()->WriteRaw(kPng, sizeof kPng);
  // External relationships count on their own as extId1, extId2 and so on, so the link takes no
  // number from the parts. The plain ampersand is deliberate input: the relationship file must
  // show it as &amp;.
  auto link = main->AddExternalRelationship(RT::kHyperlink, "https://example.com/?a=1&b=2");
  // The picture is tied to its data through r:embed alone, so the image part must exist before
  // this text is put together.
  const std::string drawing =
      "<w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
      "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"Picture 1\"/>"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"image1.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:embed=\"" + image->GetRelationshipId() + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing>";
  // The main part is written after the others because its text quotes the ids of the link, image
  // and header. Writing it last does not by itself set its place in the archive, since every part
  // has its own stream.
  WriteXml(*main, "document",
           "<w:body><w:p><w:r><w:t>Hello from the package writer</w:t></w:r></w:p>"
           "<w:p><w:hyperlink r:id=\"" + link->Id + "\"><w:r><w:t>A link</w:t></w:r></w:hyperlink></w:p>"
           "<w:p><w:r>" + drawing + "</w:r></w:p>"
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"" + header->GetRelationshipId() + "\"/></w:sectPr>"
           "</w:body>");
  return doc;
}

// With no parts added, the package has no relationships entry either, only the content types. The
// text is compared whole, so the built-in defaults must keep their alphabetical order by
// extension, and a new default has to be added here too.
TEST(PackageTest, EmptyPackageHoldsOnlyTheContentTypes) {
  OpenXmlPackage package("");
  const Archive a = Open(package.SaveToBytes());
  // Stops the test when the entry is missing, so the lookup by name below cannot throw.
  ASSERT_EQ(a.names, std::vector<std::string>{"[Content_Types].xml"});
  EXPECT_EQ(a.data.at("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
            "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
            "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
}

// Pins the save order: a part's children come before the part, its relationship file directly
// after it, and the package relationships and content types close the archive.
TEST(PackageTest, WordPackageEntriesComeChildrenFirstWithStoredData) {
  auto doc = MakeWordPackage();
  const Archive a = Open(doc->SaveToBytes());
  const std::vector<std::string> expected = {
      "word/styles.xml",   "word/numbering.xml", "word/fontTable.xml",
      "word/settings.xml", "word/header1.xml",   "word/media/image1.png",
      "word/document.xml", "word/_rels/document.xml.rels",
      "_rels/.rels",       "[Content_Types].xml"};
  EXPECT_EQ(a.names, expected);
  // Method 0 is the ZIP code for stored data, meaning that the entries are not compressed.
  for (const auto& [name, method] : a.methods) EXPECT_EQ(method, 0) << name;
  EXPECT_EQ(a.data.at("word/media/image1.png"), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  EXPECT_EQ(a.data.at("_rels/.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"/word/document.xml\"/></Relationships>");
  const std::string& rels = a.data.at("word/_rels/document.xml.rels");
  // External relationships first, the ampersand escaped, then the parts in order.
  EXPECT_EQ(rels.find("<Relationship Id=\"extId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/hyperlink\" Target=\"https://example.com/?a=1&amp;b=2\" TargetMode=\"External\"/>"),
            rels.find("<Relationship "));
  // Styles is rId2 because the main part itself already took rId1 in the package's relationships.
  // Targets are written as absolute part names with a leading slash.
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                      "Target=\"/word/styles.xml\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                      "Target=\"/word/media/image1.png\""), std::string::npos);
  const std::string& types = a.data.at("[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"),
            std::string::npos);
  // The extension png is not among the defaults of an empty package; here the image's type is
  // given by an Override for its full part name.
  EXPECT_NE(types.find("<Override PartName=\"/word/media/image1.png\" ContentType=\"image/png\"/>"),
            std::string::npos);
  EXPECT_NE(a.data.at("word/document.xml").find("<w:t>Hello from the package writer</w:t>"), std::string::npos);
}

// Each call builds a fresh document, so the part and id counters have to start anew with each
// package. A counter shared by the whole process would turn header1.xml into header2.xml in the
// second archive.
TEST(PackageTest, TwoConversionsGiveTheSameNamesAndIds) {
  const Archive first = Open(MakeWordPackage()->SaveToBytes());
  const Archive second = Open(MakeWordPackage()->SaveToBytes());
  EXPECT_EQ(first.names, second.names);
  EXPECT_EQ(first.data, second.data);
}

// Saving must leave the document in a state where a second save returns the same archive, with no
// part, relationship or content type added twice.
TEST(PackageTest, SaveTwiceWritesOnceAndGivesTheSameBytes) {
  auto doc = WordprocessingDocument::Create(0);
  const auto a = doc->SaveToBytes();
  const auto b = doc->SaveToBytes();
  EXPECT_EQ(a, b);
}

// Checks the full names that parts work out from their own directory, number and extension,
// without saving a package.
TEST(PackageTest, PartNamesAndNumbers) {
  auto pres = PresentationML::PresentationDocument::Create(0);
  auto pp = pres->GetPresentationPart();
  auto master = pp->AddSlideMasterPart();
  // The layout is created as a child of the master, not of the presentation, which the check on
  // the master's part count confirms.
  auto layout = PresentationML::AddSlideLayoutPart(master);
  auto slide = pp->AddSlidePart();
  auto notes = pp->AddNotePart();
  // 99 stands for an image type the library does not map specially: the part ends up as a .png
  // with content type image/png.
  auto picture = slide->AddImagePart(99);
  // Backslashes are accepted and the step up is resolved against the slide's directory, so
  // ppt/slides with ..\media becomes ppt/media.
  picture->SetTargetDirectory("..\\media");
  // No directory is set here, yet the image also lands in ppt/media. Its number is 2 although it
  // is the first .jpg, because images are numbered together whatever their extension.
  auto kept = slide->AddImagePart(4);
  auto object = notes->AddEmbeddedObjectPart(3);
  object->SetTargetDirectory("..\\embeddings");
  auto chart = slide->AddChartPart();
  const std::pair<std::shared_ptr<OpenXmlPart>, std::string> cases[] = {
      {pp, "ppt/presentation.xml"},
      {master, "ppt/slideMasters/slideMaster1.xml"},
      {layout, "ppt/slideLayouts/slideLayout1.xml"},
      {slide, "ppt/slides/slide1.xml"},
      {notes, "ppt/notesSlides/notesSlide1.xml"},
      {picture, "ppt/media/image1.png"},
      {kept, "ppt/media/image2.jpg"},
      {object, "ppt/embeddings/oleObject1.bin"},
      {chart, "ppt/charts/chart1.xml"},
  };
  for (const auto& [part, name] : cases) EXPECT_EQ(part->GetTargetFullName(), name);
  // The layout refers to its master and the master holds the layout.
  ASSERT_EQ(layout->m_referencedRelationships.size(), 1u);
  // The stored target has no leading slash; the slash appears only when the relationship file is
  // written.
  EXPECT_EQ(layout->m_referencedRelationships[0].Target, "ppt/slideMasters/slideMaster1.xml");
  EXPECT_EQ(master->Parts().size(), 1u);
  EXPECT_EQ(object->GetContentType(), ContentTypeConstants::kOleObject);
  EXPECT_EQ(picture->GetContentType(), "image/png");
  EXPECT_EQ(pres->m_defaultContentTypes.count("bin"), 1u);

  auto book = SpreadsheetML::SpreadsheetDocument::Create(0);
  auto wb = book->GetWorkbookPart();
  // Worksheets and chartsheets are numbered separately, so both are sheet1.xml and only their
  // directories keep them apart.
  auto sheet = wb->AddWorksheetPart();
  auto chartsheet = wb->AddChartsheetPart();
  EXPECT_EQ(sheet->GetTargetFullName(), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(chartsheet->GetTargetFullName(), "xl/chartsheets/sheet1.xml");
  // The first call creates the drawings part and later calls return that same part; a getter that
  // made a new one each time would give the sheet several drawings.
  EXPECT_EQ(sheet->GetDrawingsPart()->GetTargetFullName(), "xl/drawings/drawing1.xml");
  EXPECT_EQ(sheet->GetDrawingsPart(), sheet->GetDrawingsPart());

  auto word = WordprocessingDocument::Create(0);
  // The glossary reports the same kind name as the main document, so the kind name cannot tell the
  // two apart; content type and directory do.
  auto glossary = word->GetMainDocumentPart()->GetGlossaryPart();
  EXPECT_EQ(glossary->GetPartKindName(), "MainDocumentPart");
  EXPECT_EQ(glossary->GetContentType(), ContentTypeConstants::kWordGlossary);
  EXPECT_EQ(glossary->GetTargetFullName(), "word/glossary/document.xml");
  EXPECT_EQ(word->GetMainDocumentPart()->GetNumberingDefinitionsPart()->GetPartKindName(), "NumberingPart");
}

// Nested part directories are flattened to where the package keeps the files: slides/drawings or
// slideMasters in front of media goes, and so does slides in front of drawings. Parent steps are
// removed, not resolved, so ../x/../y gives x/y and not y. Paths without such pieces come back
// unchanged, and a leading slash is kept but not added.
TEST(PackageTest, FixUpPackagePathCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"/ppt/slides/drawings/media/x.png", "/ppt/media/x.png"},
      {"/ppt/slideMasters/media/a.png", "/ppt/media/a.png"},
      {"/ppt/slides/drawings/d.xml", "/ppt/drawings/d.xml"},
      {"../x/../y", "x/y"},
      {"/word/document.xml", "/word/document.xml"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FixUpPackagePath(in), out) << in;
}

// External ids start at 1 in their container and rise by one per call, even with the same type.
// They leave the container's own rId untouched.
TEST(PackageTest, ExternalIdsCountPerContainer) {
  auto doc = WordprocessingDocument::Create(0);
  auto main = doc->GetMainDocumentPart();
  EXPECT_EQ(main->AddExternalRelationship("t", "a")->Id, "extId1");
  EXPECT_EQ(main->AddExternalRelationship("t", "b")->Id, "extId2");
  EXPECT_EQ(main->GetRelationshipId(), "rId1");
}

// Covers calls outside the normal write sequence. On a fresh ZIP writer Seek does nothing and
// returns 0, while Read and Write throw even for zero bytes.
TEST(PackageTest, ZipWriterEdges) {
  b2x_ZipWriter zip;
  EXPECT_EQ(zip.Seek(10, 0), 0);
  std::vector<UInt8> buf;
  EXPECT_THROW(zip.Read(buf, 0, 0), b2x_exception);
  EXPECT_THROW(zip.Write(buf, 0, 0), b2x_exception);
  OpenXmlWriter writer;
  // There is no archive to read before the writer has been opened and closed, so asking for an
  // iterator at this point throws.
  EXPECT_THROW(writer.CreateInputIterator(), b2x_exception);
  writer.Open();
  writer.Close();
  auto it = writer.CreateInputIterator();
  Filters::FilterReader r(it.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  // The fixed fields of that record take 22 bytes when the archive comment is empty, so any entry
  // or comment would make the result longer.
  EXPECT_EQ(bytes.size(), 22u);  // the end-of-central-directory record alone
}

// A mapping frees, at its end, the elements created during its lifetime that never got a place in
// the tree. Elements created earlier are left alone, and attached ones belong to the document.
TEST(MappingTest, UnattachedElementsOfTheMappingAreFreedOthersStay) {
  b2x_streamwriter stream;
  auto writer = std::make_shared<b2x_XmlWriter>(&stream);
  writer->WriteStartDocument();
  writer->WriteStartElement("root");
  b2x_XmlDocument* doc = writer->GetDocument().get();
  // Created before the mapping starts, so it must survive the mapping's end although it is never
  // attached.
  auto outer = doc->CreateElement("", "outer", "");
  {
    // Declared first in the block, so it is destroyed last, after the handles lost and kept have
    // gone.
    CommonTranslatorLib::AbstractOpenXmlMapping mapping(writer);
    auto lost = doc->CreateElement("", "lost", "");
    auto kept = doc->CreateElement("", "kept", "");
    writer->WriteToMe(kept);
    // Three elements were created, but writing kept took it off the list, leaving outer and lost.
    EXPECT_EQ(doc->m_unattached.size(), 2u);
  }
  EXPECT_EQ(doc->m_unattached.size(), 1u);
  // The list is keyed by node pointers, and the cast gives both sides of the comparison a common
  // type.
  EXPECT_EQ(static_cast<tinyxml2::XMLNode*>(doc->m_unattached.begin()->first), outer->m_impl);
  writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
  // The stream has to be switched and rewound before reading, since writing left its position at
  // the end.
  stream.SwitchToReading();
  stream.setPosition(0);
  const auto bytes = stream.ReadBytes(stream.getLength());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><kept/></root>");
  // The cast picks the raw-pointer constructor; a bare nullptr would fit the shared_ptr one as
  // well. The raw form rejects null, whereas an empty shared_ptr is accepted and must also be
  // destroyed without trouble.
  EXPECT_THROW(CommonTranslatorLib::AbstractOpenXmlMapping(static_cast<b2x_XmlWriter*>(nullptr)),
               b2x_nullptr_exception);
  CommonTranslatorLib::AbstractOpenXmlMapping nothing(std::shared_ptr<b2x_XmlWriter>{});
}

// Puts the text into the part's stream byte for byte, without parsing it or adding a terminator.
// The caller must therefore supply a complete XML document, declaration included.
void WriteRaw(OpenXmlPart& part, const std::string& text) {
  part.GetStream()->WriteRaw(reinterpret_cast<const UInt8*>(text.data()), static_cast<Int32>(text.size()));
}

const char kP[] = "http://schemas.openxmlformats.org/presentationml/2006/main";
const char kA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";

// A presentation of one slide with one text box, on a master and a layout.
std::shared_ptr<PresentationML::PresentationDocument> MakePresentation() {
  // Parts are created and linked first and filled afterwards, because the XML of the master and
  // the presentation quotes relationship ids.
  auto doc = PresentationML::PresentationDocument::Create(0);
  auto pres = doc->GetPresentationPart();
  auto master = pres->AddSlideMasterPart();
  auto layout = PresentationML::AddSlideLayoutPart(master);
  auto theme = pres->AddThemePart();
  // Referencing adds a relationship to a part that belongs to another parent. The theme stays a
  // child of the presentation and is saved once; the slide uses its layout in the same way.
  master->ReferencePart(theme);
  auto slide = pres->AddSlidePart();
  slide->ReferencePart(layout);
  const std::string ns = std::string("xmlns:p=\"") + kP + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kR + "\"";
  // Leaves p:cSld and p:spTree open on purpose so that the slide can add its shape; each user must
  // close both.
  const std::string tree = "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  // The format scheme carries three fills, lines, effects and background fills, the smallest
  // number the DrawingML schema accepts for each list.
  WriteRaw(*theme, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:theme xmlns:a=\"") + kA + "\" name=\"T\"><a:themeElements>"
      "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
      "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
      "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
      "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
      "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Liberation Sans\"/>"
      "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
      "</a:minorFont></a:fontScheme><a:fmtScheme name=\"M\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst>"
      "<a:lnStyleLst><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
      "<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
      "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
      "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>");
  WriteRaw(*layout, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sldLayout " + ns + ">" + tree + "</p:spTree></p:cSld></p:sldLayout>");
  // Master and layout ids share one number range that begins at 2147483648 and must not repeat,
  // hence 2147483649 here beside the master's own id in the presentation part. Slide ids use a
  // separate range starting at 256.
  WriteRaw(*master, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sldMaster " + ns + ">" + tree +
      "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
      "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"" + layout->GetRelationshipId() + "\"/></p:sldLayoutIdLst></p:sldMaster>");
  WriteRaw(*slide, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld " + ns + ">" + tree +
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Text\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"914400\" y=\"914400\"/>"
      "<a:ext cx=\"6000000\" cy=\"1000000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r>"
      "<a:rPr lang=\"en-US\" sz=\"2800\"/><a:t>Slide text from the package writer</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>");
  WriteRaw(*pres, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:presentation " + ns + "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"" +
      master->GetRelationshipId() + "\"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"" + slide->GetRelationshipId() +
      "\"/></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>");
  return doc;
}

// A workbook of one sheet with a number and a text cell.
std::shared_ptr<SpreadsheetML::SpreadsheetDocument> MakeWorkbook() {
  // The text cell holds its string inline, so the workbook needs no shared strings part and the
  // package stays at one sheet.
  auto doc = SpreadsheetML::SpreadsheetDocument::Create(0);
  auto wb = doc->GetWorkbookPart();
  auto sheet = wb->AddWorksheetPart();
  const char kS[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  WriteRaw(*wb, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kS + "\" xmlns:r=\"" + kR +
      "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"" + sheet->GetRelationshipId() + "\"/></sheets></workbook>");
  WriteRaw(*sheet, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kS +
      "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Cell text</t></is></c></row></sheetData></worksheet>");
  return doc;
}

// A relationship file appears only for parts that have relationships: the layout and slide get one
// through their references, while the theme and the worksheet have none. The order again puts
// children before their parent, whatever order the streams were filled in.
TEST(PackageTest, PresentationAndWorkbookPackagesNameTheirParts) {
  const Archive p = Open(MakePresentation()->SaveToBytes());
  const std::vector<std::string> slides = {
      "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
      "ppt/slideMasters/slideMaster1.xml", "ppt/slideMasters/_rels/slideMaster1.xml.rels", "ppt/theme/theme1.xml", "ppt/slides/slide1.xml",
      "ppt/slides/_rels/slide1.xml.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
      "_rels/.rels", "[Content_Types].xml"};
  EXPECT_EQ(p.names, slides);
  EXPECT_NE(p.data.at("ppt/slideLayouts/_rels/slideLayout1.xml.rels").find("Target=\"/ppt/slideMasters/slideMaster1.xml\""),
            std::string::npos);
  const Archive w = Open(MakeWorkbook()->SaveToBytes());
  const std::vector<std::string> sheets = {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                           "_rels/.rels", "[Content_Types].xml"};
  EXPECT_EQ(w.names, sheets);
}

// Writes the Word package for the outside checks (unzip -t, python's
// zipfile, docx, LibreOffice) when asked: KYV_B2X_WRITE_PACKAGE=path, which
// gets .docx, .pptx and .xlsx added.
TEST(PackageTest, WritesTheWordPackageWhenAsked) {
  // The value is a prefix to which the extensions are added: out/test gives out/test.docx,
  // out/test.pptx and out/test.xlsx. Without the variable the test is skipped, so normal runs
  // leave no files behind.
  const char* path = std::getenv("KYV_B2X_WRITE_PACKAGE");
  if (!path) GTEST_SKIP() << "KYV_B2X_WRITE_PACKAGE not set";
  const std::pair<std::string, std::vector<UInt8>> files[] = {
      {std::string(path) + ".docx", MakeWordPackage()->SaveToBytes()},
      {std::string(path) + ".pptx", MakePresentation()->SaveToBytes()},
      {std::string(path) + ".xlsx", MakeWorkbook()->SaveToBytes()}};
  // Binary mode keeps the platform from changing newline bytes inside the archive. The temporary
  // stream is closed at the end of each statement.
  for (const auto& [name, bytes] : files)
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace kyv::b2xtranslator::OpenXmlLib
