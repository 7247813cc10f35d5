// Every preset shape type written as a VML shape type and a shape using it,
// in a Word package. The package's structure is checked here; with
// KYV_B2X_WRITE_SHAPES=path.docx the package is also written out, for
// tools/b2x/check_shape_render.py to render and look at cell by cell.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "ZIP/FileEntry.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "ZIP/ZipFile.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"

namespace kyv::b2xtranslator::OfficeDrawing {
namespace {

using Shapetypes::ShapeType;

// Replaces the four characters that matter inside a double-quoted attribute, one input character
// at a time, so an ampersand it has just written is not escaped again. An apostrophe passes
// through, because the attributes built here use double quotes.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns nothing for an empty value, so an unset field of a shape type leaves out its attribute
// instead of writing an empty one. The leading space lets results be appended straight after a tag
// name or after each other. Only the value is escaped; the name must already be valid XML.
std::string Attr(const char* name, const std::string& value) {
  return value.empty() ? std::string() : std::string(" ") + name + "=\"" + Escaped(value) + "\"";
}

const char* JoinName(Int32 join) {
  switch (join) {
    case Shapetypes::round: return "round";
    case Shapetypes::bevel: return "bevel";
    case Shapetypes::none: return "none";
    default: return "miter";
  }
}

// The v:shapetype element as the shape writers give it.
std::string ShapeTypeElement(const ShapeType& t) {
  // The id built from the type code is what ShapeElement refers to as "#_x0000_t" plus the code.
  // Both must use the same prefix, or shapes lose their geometry and the comparison of ids in the
  // package test fails.
  const std::string code = std::to_string(t.GetTypeCode());
  std::string xml = "<v:shapetype id=\"_x0000_t" + code + "\" coordsize=\"21600,21600\" o:spt=\"" + code + "\"" +
                    Attr("adj", t.m_adjustment_values) + Attr("path", t.m_path) + " filled=\"f\" stroked=\"f\">";
  // A join style of none writes no stroke element at all, so JoinName is not asked for "none" from
  // here.
  if (t.m_join_style != Shapetypes::none) xml += std::string("<v:stroke joinstyle=\"") + JoinName(t.m_join_style) + "\"/>";
  if (!t.m_formulas.empty()) {
    xml += "<v:formulas>";
    for (const auto& f : t.m_formulas) xml += "<v:f eqn=\"" + Escaped(f) + "\"/>";
    xml += "</v:formulas>";
  }
  xml += "<v:path";
  if (t.m_concentric_fill) xml += " gradientshapeok=\"t\"";
  if (t.m_text_path) xml += " textpathok=\"t\"";
  // Listed connection sites take precedence: they are written as the custom type with their
  // angles, and m_connector_type is ignored. Without a list, m_connector_type is written if it is
  // set, and Attr drops it if not.
  if (!t.m_connector_locations.empty()) {
    xml += " o:connecttype=\"custom\"" + Attr("o:connectlocs", t.m_connector_locations) +
           Attr("o:connectangles", t.m_connector_angles);
  } else {
    xml += Attr("o:connecttype", t.m_connector_type);
  }
  xml += Attr("textboxrect", t.m_textbox_rectangle) + Attr("limo", t.m_limo) + "/>";
  if (t.m_text_path)
    xml += std::string("<v:textpath on=\"t\" fitpath=\"t\"") + (t.m_text_kern ? " style=\"v-text-kern:t\"" : "") + "/>";
  if (!t.m_handles.empty()) {
    xml += "<v:handles>";
    for (const auto& h : t.m_handles)
      xml += "<v:h" + Attr("position", h->m_position) + Attr("switch", h->m_switch) + Attr("xrange", h->m_xrange) +
             Attr("yrange", h->m_yrange) + Attr("polar", h->m_polar) + Attr("radiusrange", h->m_radiusrange) + "/>";
    xml += "</v:handles>";
  }
  // A flag in m_lock counts only when its fUsef partner is set as well, while m_lock_shape_type
  // stands alone. The outer condition repeats the inner ones so that no o:lock element without a
  // lock is written.
  if (t.m_lock_shape_type || (t.m_lock->fLockText && t.m_lock->fUsefLockText) ||
      (t.m_lock->fLockAspectRatio && t.m_lock->fUsefLockAspectRatio)) {
    xml += "<o:lock v:ext=\"edit\"";
    if (t.m_lock->fLockText && t.m_lock->fUsefLockText) xml += " text=\"t\"";
    if (t.m_lock_shape_type) xml += " shapetype=\"t\"";
    if (t.m_lock->fLockAspectRatio && t.m_lock->fUsefLockAspectRatio) xml += " aspectratio=\"t\"";
    xml += "/>";
  }
  return xml + "</v:shapetype>";
}

// The grid must stay inside the page that DocumentXml declares, 12240 by 15840 twentieths of a
// point, or 612 by 792 points. Eight columns end at 50 + 8 * 64 = 562 and ten rows at 60 + 10 * 64
// = 700, so both fit. Enlarging a cell or adding columns needs this sum again.
constexpr int kColumns = 8;
constexpr int kRowsPerPage = 10;
constexpr int kCell = 64;  // points
constexpr int kShape = 44;
constexpr int kLeft = 50;
constexpr int kTop = 60;

// The position of the shape at `index` on its page, in points.
std::string PlaceStyle(int index) {
  // The index counts over the whole document and wraps at 80 cells, so each page starts again at
  // the top left. Index 83 is cell 3, in column 3 of row 0: x = 50 + 3 * 64 + 10 = 252 and y = 60
  // + 0 + 10 = 70. The 10 centres a 44-point shape in its 64-point cell.
  const int cell = index % (kColumns * kRowsPerPage);
  const int x = kLeft + (cell % kColumns) * kCell + (kCell - kShape) / 2;
  const int y = kTop + (cell / kColumns) * kCell + (kCell - kShape) / 2;
  return "position:absolute;margin-left:" + std::to_string(x) + "pt;margin-top:" + std::to_string(y) +
         "pt;width:" + std::to_string(kShape) + "pt;height:" + std::to_string(kShape) +
         "pt;mso-position-horizontal-relative:page;mso-position-vertical-relative:page";
}

// Chooses the element by class name. Ovals and lines have VML elements of their own and refer to
// no shape type, which is why DocumentXml writes none for them; the others point to the type
// written just before them. Changing the cases here means changing the condition there too.
std::string ShapeElement(const ShapeType& t, int index, const std::string& imageId) {
  const std::string paint = " fillcolor=\"#4f81bd\" strokecolor=\"black\" filled=\"t\" stroked=\"t\"";
  const std::string style = "style=\"" + PlaceStyle(index) + "\"";
  const std::string id = " id=\"s" + std::to_string(t.GetTypeCode()) + "\" ";
  if (t.GetClassName() == "OvalType") return "<v:oval" + id + style + paint + "/>";
  if (t.GetClassName() == "LineType") {
    // A v:line is placed by its end points and not by margins and size, so the cell arithmetic of
    // PlaceStyle is repeated here and must stay in step with it. The line is the diagonal of the
    // shape's square: index 0 runs from 60pt,70pt to 104pt,114pt.
    const int cell = index % (kColumns * kRowsPerPage);
    const int x = kLeft + (cell % kColumns) * kCell + (kCell - kShape) / 2;
    const int y = kTop + (cell / kColumns) * kCell + (kCell - kShape) / 2;
    return "<v:line" + id + "style=\"position:absolute;mso-position-horizontal-relative:page;"
           "mso-position-vertical-relative:page\" from=\"" + std::to_string(x) + "pt," + std::to_string(y) +
           "pt\" to=\"" + std::to_string(x + kShape) + "pt," + std::to_string(y + kShape) +
           "pt\" strokecolor=\"black\" strokeweight=\"2pt\"/>";
  }
  std::string xml = "<v:shape" + id + "type=\"#_x0000_t" + std::to_string(t.GetTypeCode()) + "\" " + style + paint + ">";
  // The font name needs quotes inside an attribute that is itself quoted, hence the entities. The
  // package test searches for "<v:textpath style=", which tells this element from the one in the
  // shape type, where the "on" attribute comes first.
  if (t.m_text_path) xml += "<v:textpath style=\"font-family:&quot;Liberation Sans&quot;\" string=\"Ab\"/>";
  // A picture frame shows its picture.
  if (t.GetClassName() == "PictureFrameType") xml += "<v:imagedata r:id=\"" + imageId + "\" o:title=\"\"/>";
  return xml + "</v:shape>";
}

// Builds the document in one pass over the catalogue, gathering runs until a page is full and then
// closing them into one paragraph. The image id must be a relationship of the main document part,
// because the picture frame refers to it through r:id.
std::string DocumentXml(const std::string& imageId) {
  std::string body;
  const auto codes = Shapetypes::ShapeTypeCodes();
  // One picture per shape, its shape type first, as documents carry them.
  std::string runs;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The position in the catalogue, not the type code, decides the cell, so gaps between codes
    // leave no empty cells.
    const auto t = Shapetypes::CreateShapeType(codes[i]);
    runs += "<w:r><w:pict>";
    if (t->GetClassName() != "OvalType" && t->GetClassName() != "LineType") runs += ShapeTypeElement(*t);
    runs += ShapeElement(*t, static_cast<int>(i), imageId) + "</w:pict></w:r>";
    // A paragraph closes after 80 shapes or after the last one. With the 150 presets the test
    // expects, that gives pages of 80 and 70.
    if ((i + 1) % (kColumns * kRowsPerPage) == 0 || i + 1 == codes.size()) {
      body += "<w:p>" + runs;
      // The break is left out after the last shape, so the document does not end in a blank page,
      // even if the count is a multiple of 80.
      if (i + 1 != codes.size()) body += "<w:r><w:br w:type=\"page\"/></w:r>";
      body += "</w:p>";
      runs.clear();
    }
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<w:body>" + body +
         "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
         "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>"
         "</w:sectPr></w:body></w:document>";
}

// A 2x2 PNG, red and green over blue and white.
const UInt8 kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xC0, 0x00, 0xC2, 0x0C, 0xFF, 0x81, 0x00, 0x00, 0x1F, 0xEE,
    0x05, 0xFB, 0x0B, 0xD9, 0x68, 0x8B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::vector<UInt8> ShapesPackage() {
  auto doc = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(0);
  // The image part has to be added before the document text is built, since its relationship id
  // goes into that text.
  auto image = doc->GetMainDocumentPart()->AddImagePart(5);
  image->SetTargetDirectory("media");
  // kPng is an array here and not a pointer, so sizeof gives its length in bytes.
  image->GetStream()->WriteRaw(kPng, sizeof kPng);
  const std::string xml = DocumentXml(image->GetRelationshipId());
  doc->GetMainDocumentPart()->GetStream()->WriteRaw(reinterpret_cast<const UInt8*>(xml.data()),
                                                    static_cast<Int32>(xml.size()));
  return doc->SaveToBytes();
}

// Reads the main document back out of the finished package, so the test checks what was really
// stored and not the string that went in. If no entry has the name, the result is empty, and the
// test then fails when parsing it.
std::string DocumentOf(const std::vector<UInt8>& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size()), false);
  {
    // The writer lives in its own block, so it is flushed and gone before the filter is switched
    // to input and handed over to the ZipFile.
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  Filters::zip::ZipFile zip(std::move(mem));
  for (auto* e : zip.GetEntries()) {
    if (e->getFileName() != "word/document.xml") continue;
    auto f = zip.GetEntryStream(*e);
    Filters::FilterReader r(f.get());
    std::vector<UInt8> out;
    r.ReadAll(out);
    return std::string(out.begin(), out.end());
  }
  return {};
}

TEST(ShapeTypeRenderTest, EveryPresetHasGeometryBeyondTheLineAndTheOval) {
  for (UInt16 code : Shapetypes::ShapeTypeCodes()) {
    const auto t = Shapetypes::CreateShapeType(code);
    // These are the two presets that ShapeElement draws as v:oval and v:line, so they need no
    // path.
    if (code == 3 || code == 20) {
      EXPECT_TRUE(t->m_path.empty()) << code;
      continue;
    }
    EXPECT_FALSE(t->m_path.empty()) << t->GetClassName();
    // A path that draws anything starts a sub-path: a move or an arc that begins one.
    EXPECT_NE(t->m_path.find_first_of("mwa"), std::string::npos) << t->GetClassName();
  }
}

// The catalogue's totals over all presets.
TEST(ShapeTypeRenderTest, CatalogueTotalsHold) {
  // A set, because several handles of one shape may carry the switch and the shape should count
  // once.
  std::set<UInt16> switched;
  int round = 0, none = 0, rectangleSites = 0, limo = 0, textPaths = 0, lockGroup = 0, aspectLocks = 0, kerned = 0;
  for (UInt16 code : Shapetypes::ShapeTypeCodes()) {
    const auto t = Shapetypes::CreateShapeType(code);
    // Each comparison yields a bool that adds 0 or 1 to its total.
    round += t->m_join_style == Shapetypes::round;
    none += t->m_join_style == Shapetypes::none;
    rectangleSites += t->m_connector_locations == "Rectangle";
    if (!t->m_limo.empty()) {
      ++limo;
      EXPECT_EQ(t->m_limo, "10800,10800") << t->GetClassName();
    }
    textPaths += t->m_text_path;
    kerned += t->m_text_kern;
    if (t->m_lock_shape_type) {
      ++lockGroup;
      // A lock on the shape type comes as a group: the same preset must also allow extrusion and
      // have its text lock both set and in use.
      EXPECT_TRUE(t->m_extrusion_ok && t->m_lock->fLockText && t->m_lock->fUsefLockText) << t->GetClassName();
    }
    aspectLocks += t->m_lock->fLockAspectRatio && t->m_lock->fUsefLockAspectRatio;
    for (const auto& h : t->m_handles) {
      EXPECT_FALSE(h->m_position.empty()) << t->GetClassName();
      if (h->m_switch == "true") switched.insert(code);
    }
    EXPECT_FALSE(t->m_prefer_relative) << t->GetClassName();
    // Angles go with listed sites, one each.
    if (!t->m_connector_angles.empty()) {
      // Angles are separated by commas and sites by semicolons, so equal separator counts mean
      // equal list lengths. "270,180,90,0" has three commas and needs three semicolons, that is
      // four sites. Presets without angles are skipped.
      EXPECT_EQ(std::count(t->m_connector_angles.begin(), t->m_connector_angles.end(), ','),
                std::count(t->m_connector_locations.begin(), t->m_connector_locations.end(), ';'))
          << t->GetClassName();
    }
  }
  // These totals cover the whole catalogue, so adding, removing or editing a preset can shift
  // several of them at once, along with the counts in the package test.
  EXPECT_EQ(round, 12);
  EXPECT_EQ(none, 15);
  EXPECT_EQ(rectangleSites, 22);
  EXPECT_EQ(limo, 10);
  EXPECT_EQ(textPaths, 19);
  EXPECT_EQ(lockGroup, 8);
  EXPECT_EQ(kerned, 1);
  EXPECT_EQ(aspectLocks, 1);
  // Handles with the switch attribute: the octagon, plus, cube, plaque, bevel,
  // block arc and the bracket and brace pairs.
  EXPECT_EQ(switched, (std::set<UInt16>{10, 11, 16, 21, 84, 95, 185, 186}));
  EXPECT_EQ(Shapetypes::CreateShapeType(75)->m_connector_type, "rect");
  EXPECT_EQ(Shapetypes::CreateShapeType(137)->m_connector_type, "rect");
  // The regular seals: 4 + 6m formulas, the text box naming the last two.
  const std::pair<UInt16, size_t> seals[] = {{187, 4}, {58, 10}, {59, 16}, {92, 22}, {60, 28}};
  // With m from 0 to 4, in the order listed, 4 + 6m gives 4, 10, 16, 22 and 28 formulas.
  for (const auto& [code, formulas] : seals) {
    const auto t = Shapetypes::CreateShapeType(code);
    // This assertion stops the test on a wrong size, so the lookup of formula 0 below cannot run
    // on an empty list.
    ASSERT_EQ(t->m_formulas.size(), formulas) << code;
    char expected[32];
    // Formulas are numbered from 0, so 16 of them give "@15,@15,@14,@14": the last one serves as
    // left and top, the one before it as right and bottom.
    std::snprintf(expected, sizeof expected, "@%zu,@%zu,@%zu,@%zu", formulas - 1, formulas - 1, formulas - 2,
                  formulas - 2);
    EXPECT_EQ(t->m_textbox_rectangle, expected) << code;
    // A VML sum adds the first two terms and subtracts the third, so an adjustment of 2700 gives
    // 10800 + 0 - 2700 = 8100.
    EXPECT_EQ(t->m_formulas[0], "sum 10800 0 #0") << code;
  }
  // A VML prod multiplies the first two terms and divides by the third: with @0 at 8100 the result
  // is about 6735.
  EXPECT_EQ(Shapetypes::CreateShapeType(59)->m_formulas[3], "prod @0 27246 32768");
  // The waves: trailing blanks belong to the wave's formulas only; the text
  // waves share the double wave's formulas and differ in their guides.
  EXPECT_EQ(Shapetypes::CreateShapeType(64)->m_formulas[2], "prod @0 23 9 ");
  EXPECT_EQ(Shapetypes::CreateShapeType(188)->m_formulas[2], "prod @0 23 9");
  const auto wave3 = Shapetypes::CreateShapeType(158), wave4 = Shapetypes::CreateShapeType(159);
  EXPECT_EQ(wave3->m_formulas, Shapetypes::CreateShapeType(188)->m_formulas);
  EXPECT_EQ(wave3->m_formulas, wave4->m_formulas);
  // The two guides share all their end points and differ in the control points: @3 and @1 change
  // places in the first sub-path, @5 and @6 in the second. That makes one wave bend up where the
  // other bends down.
  EXPECT_EQ(wave3->m_path, "m@37@0c@38@3@39@1@40@0@41@3@42@1@43@0m@30@4c@31@5@32@6@33@4@34@5@35@6@36@4e");
  EXPECT_EQ(wave4->m_path, "m@37@0c@38@1@39@3@40@0@41@1@42@3@43@0m@30@4c@31@6@32@5@33@4@34@6@35@5@36@4e");
  EXPECT_TRUE(wave4->m_lock_shape_type && !wave3->m_lock_shape_type);
  // Stars, ribbons, scrolls and waves with four sites list top, left, bottom, right.
  for (UInt16 code : {53, 54, 64, 71, 72, 97, 98, 107, 108, 188}) {
    const auto t = Shapetypes::CreateShapeType(code);
    // The angles follow the order of the sites: 270 for top, 180 for left, 90 for bottom and 0 for
    // right.
    EXPECT_EQ(t->m_connector_angles, "270,180,90,0") << code;
    EXPECT_FALSE(t->m_textbox_rectangle.empty()) << code;
  }
}

TEST(ShapeTypeRenderTest, TheWordPackageHoldsEveryShapeTypeAndAShapeOfEach) {
  const auto bytes = ShapesPackage();
  const std::string xml = DocumentOf(bytes);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  std::set<std::string> typeIds, shapeTypes;
  int shapes = 0;
  // Walks the tree with an explicit stack. Siblings come out in reverse order, which does not
  // matter because the results are sets and a count.
  std::vector<const tinyxml2::XMLElement*> stack = {doc.RootElement()};
  while (!stack.empty()) {
    const auto* e = stack.back();
    stack.pop_back();
    const std::string name = e->Name();
    // The "#" is added here so that the ids compare directly with the type references of the
    // shapes. Attribute returns null when the attribute is absent, so this relies on
    // ShapeTypeElement and ShapeElement writing id and type each time.
    if (name == "v:shapetype") typeIds.insert(std::string("#") + e->Attribute("id"));
    if (name == "v:shape") shapeTypes.insert(e->Attribute("type"));
    if (name == "v:shape" || name == "v:oval" || name == "v:line") ++shapes;
    for (const auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) stack.push_back(c);
  }
  // The 148 types are the 150 shapes less the oval and the line. Comparing the two sets works both
  // ways: no shape refers to an absent type, and no type goes unused.
  EXPECT_EQ(shapes, 150);
  EXPECT_EQ(typeIds.size(), 148u);
  EXPECT_EQ(typeIds, shapeTypes);
  // The text effects carry their text.
  EXPECT_NE(xml.find("<v:textpath style="), std::string::npos);

  EXPECT_NE(xml.find("<v:imagedata r:id="), std::string::npos);
  EXPECT_NE(xml.find("o:spt=\"202\""), std::string::npos);

  // Without the variable nothing is written. The expectations above do not stop the test, so the
  // file is written even when they fail, which helps in looking at the cause; a document that does
  // not parse ends the test earlier.
  if (const char* path = std::getenv("KYV_B2X_WRITE_SHAPES"))
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace kyv::b2xtranslator::OfficeDrawing
