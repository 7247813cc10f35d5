// The VML, VML Office and chart-drawing classes as their class tables give
// them: attribute groups as bases, the shape content, what stays foreign, and
// the chart-drawing anchors.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/schema/Schema_base.h"
#include "OOXML/schema/Schema_cdr.h"
#include "OOXML/schema/Schema_o.h"
#include "OOXML/schema/Schema_v.h"
#include "OOXML/schema/Schema_w10.h"
#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// Starts with a blank so that it can be put straight after an element's name.
const std::string kVmlNs =
    " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A Word paragraph whose run holds a legacy picture with `vml` inside.
std::string Pict(const std::string& vml) {
  // The VML goes in as it is, so it must be well formed, and it may use the prefixes of the shared
  // declarations.
  return std::string("<w:document xmlns:w=\"") + kW + "\"" + kVmlNs + "><w:body><w:p><w:r><w:pict>" + vml +
         "</w:pict></w:r></w:p></w:body></w:document>";
}

// Takes the part by reference because the result points into its tree. When the text holds no pict
// the result is null, which the callers assert against before they ask for children.
XML::ParserBranchBase* ParsedPict(Part& part) {
  part.Parse();
  XML::ParserBranchBase* pict = Find(part.Document(), "pict");
  return pict;
}

TEST(OOXMLVmlClassTableTest, AShapeHoldsItsGroupsAttributesAsWritten) {
  // Three shapes for three states of the same attribute: a filled with a value, none at all, and
  // one that is empty.
  Part part(Pict("<v:shape id=\"s1\" o:spid=\"_x0000_s1025\" style=\"position:absolute;width:10pt;z-index:2\""
                 " filled=\"f\" stroked=\"false\" o:hrpct=\"-50\" o:spt=\"202\" o:regroupid=\"7\"/>"
                 "<v:rect/><v:oval filled=\"\"/>"));
  XML::ParserBranchBase* pict = ParsedPict(part);
  ASSERT_NE(pict, nullptr);
  ASSERT_EQ(pict->GetChildren().Size(), 3u);
  auto* shape = dynamic_cast<v::CT::Shape*>(Child(pict, 0));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetTypeID(), TypeId::v_Shape);
  // The id of the id group and o:spid of the Office core group are apart.
  EXPECT_EQ(static_cast<v::AG::Id*>(shape)->m_id.Get().ToStdString(), "s1");
  // The casts go from the shape to its attribute groups, which are base classes of it. Naming the
  // base picks the field of that group.
  EXPECT_EQ(static_cast<v::AG::OfficeCoreAttributes*>(shape)->m_spid.Get().ToStdString(), "_x0000_s1025");
  EXPECT_EQ(static_cast<v::AG::Style*>(shape)->m_style.Get().ToStdString(), "position:absolute;width:10pt;z-index:2");
  // "f" and "false" mean the same but are kept as two tokens, not merged into one boolean, so the
  // written text can be the one that was read.
  EXPECT_EQ(shape->m_filled.Get(), Tok::f);
  EXPECT_EQ(shape->m_stroked.Get(), Tok::false_);
  // Percentages and shape type numbers stay text; group numbers are numbers.
  EXPECT_EQ(shape->m_hrpct.Get().ToStdString(), "-50");
  EXPECT_EQ(shape->m_spt.Get().ToStdString(), "202");
  EXPECT_EQ(shape->m_regroupid.Get(), 7);
  // A missing attribute leaves the field unset, unlike the empty value on the oval below, which is
  // set.
  EXPECT_FALSE(static_cast<v::CT::Rect*>(Child(pict, 1))->m_filled.IsSet());
  // An empty value is the empty word of the one token table.
  EXPECT_EQ(static_cast<v::CT::Oval*>(Child(pict, 2))->m_filled.Get(), Tok::Empty);
  // The table lists the groups' attributes first, in base order.
  const auto table = shape->GetAttributeTable();
  // Just the first three rows are read below, so this guards those indexes without fixing the size
  // of the table.
  ASSERT_GE(table.Size(), 3u);
  EXPECT_EQ(table[0].name.ToStdString(), "id");
  EXPECT_EQ(table[1].name.ToStdString(), "style");
  EXPECT_EQ(table[2].name.ToStdString(), "href");
  const std::string written = part.Write();
  EXPECT_NE(written.find("o:spid=\"_x0000_s1025\""), std::string::npos) << written;
  EXPECT_NE(written.find("o:hrpct=\"-50\""), std::string::npos) << written;
}

TEST(OOXMLVmlClassTableTest, ShapeContentIsTypedAndTheOfficeExtrasStayForeign) {
  Part part(Pict("<v:shape><v:fill angle=\"-45\" opacity=\".5\"/><v:stroke miterlimit=\"8\"/><o:lock"
                 " v:ext=\"edit\" aspectratio=\"t\"/><o:extrusion v:ext=\"view\" on=\"t\"/><w10:wrap type=\"square\"/>"
                 "<v:imageData r:id=\"rId5\"/><w10:bordertop width=\"-3\"/><w10:borderleft width=\"4\"/></v:shape>"));
  XML::ParserBranchBase* pict = ParsedPict(part);
  ASSERT_NE(pict, nullptr);
  XML::ParserBranchBase* shape = Child(pict, 0);
  // The count covers the foreign child too: it takes its place in the list, at index 3, and shifts
  // the ones after it.
  ASSERT_EQ(shape->GetChildren().Size(), 8u);
  // v:imageData, as files spell it, builds the class of v:imagedata.
  const UInt16 expected[] = {TypeId::v_Fill,       TypeId::v_Stroke,     TypeId::o_Lock,    XML::kForeignType,
                             TypeId::w10_Wrap,     TypeId::v_ImageData,  TypeId::w10_Border, TypeId::w10_Border};
  // The types are compared by position, so a child that was dropped or moved fails at its index.
  // The two border elements have different names but share one class.
  for (UInt32 i = 0; i < 8; ++i) EXPECT_EQ(Child(shape, i)->GetTypeID(), expected[i]) << i;
  auto* fill = static_cast<v::CT::Fill*>(Child(shape, 0));
  EXPECT_EQ(fill->m_angle.Get(), -45.0);
  EXPECT_EQ(fill->m_opacity.Get().ToStdString(), ".5");
  EXPECT_EQ(static_cast<v::CT::Stroke*>(Child(shape, 1))->m_miterlimit.Get(), 8.0);
  auto* lock = static_cast<o::CT::Lock*>(Child(shape, 2));
  EXPECT_EQ(lock->m_ext.Get(), Tok::edit);
  EXPECT_EQ(lock->m_aspectratio.Get(), Tok::t);
  // The width is an unsigned number, so "-3" doesn't parse and leaves the field unset, while "4"
  // on the other border is read as 4.
  EXPECT_FALSE(static_cast<w10::CT::Border*>(Child(shape, 6))->m_width.IsSet());
  EXPECT_EQ(static_cast<w10::CT::Border*>(Child(shape, 7))->m_width.Get(), 4u);
  EXPECT_EQ(static_cast<v::CT::ImageData*>(Child(shape, 5))->m_r_id.Get().ToStdString(), "rId5");
  // The foreign children write back where they were, with their attributes;
  // v:imageData keeps its spelling.
  const std::string written = part.Write();
  const size_t lock_at = written.find("<o:lock");
  // The search text includes the attributes, so finding it shows that the foreign element kept
  // them as well as its place.
  const size_t extrusion_at = written.find("<o:extrusion v:ext=\"view\" on=\"t\"");
  const size_t wrap_at = written.find("<w10:wrap");
  const size_t image_at = written.find("<v:imageData r:id=\"rId5\"");
  // The two elements that could lose their spelling or content are asserted first, because npos
  // would distort the comparisons of position.
  ASSERT_NE(extrusion_at, std::string::npos) << written;
  ASSERT_NE(image_at, std::string::npos) << written;
  // Read together, the three comparisons give lock, extrusion, wrap, image, as in the input. A
  // writer that put foreign children after the typed ones would fail the second.
  EXPECT_LT(lock_at, extrusion_at);
  EXPECT_LT(extrusion_at, wrap_at);
  EXPECT_LT(wrap_at, image_at);
}

// A shadow's kind stays as written: the relative kinds come in lower case,
// which no token of the table matches.
TEST(OOXMLVmlClassTableTest, AShadowKeepsItsKindAsWritten) {
  Part part(Pict("<v:rect><v:shadow on=\"t\" type=\"shaperelative\" matrix=\",,,.5\"/></v:rect>"
                 "<v:rect><v:shadow on=\"t\" type=\"perspective\"/></v:rect>"));
  XML::ParserBranchBase* pict = ParsedPict(part);
  ASSERT_NE(pict, nullptr);
  // The path goes from the picture to its rectangle and on to the shadow inside it.
  auto* relative = dynamic_cast<v::CT::Shadow*>(Child(Child(pict, 0), 0));
  auto* perspective = dynamic_cast<v::CT::Shadow*>(Child(Child(pict, 1), 0));
  ASSERT_TRUE(relative && perspective);
  // The field holds text rather than a token id. A token field could not carry a word that the
  // table lacks, and the value would be lost on writing.
  EXPECT_EQ(relative->m_type.Get().ToStdString(), "shaperelative");
  EXPECT_EQ(perspective->m_type.Get().ToStdString(), "perspective");
  const std::string written = part.Write();
  EXPECT_NE(written.find("type=\"shaperelative\""), std::string::npos) << written;
}

TEST(OOXMLVmlClassTableTest, ShapeDefaultsTakeTheOfficeElementsAShapeLeavesForeign) {
  Part part("<o:shapedefaults" + kVmlNs + " v:ext=\"edit\" spidmax=\"2049\"><o:extrusion v:ext=\"view\""
            " skewangle=\"-45.5\"/><o:callout v:ext=\"edit\" angle=\"auto\"/><o:callout v:ext=\"edit\" angle=\"45\"/>"
            "<v:stroke><o:left href=\"a\" o:title=\"b\"/></v:stroke></o:shapedefaults>");
  part.Parse();
  // Here the element is the document's root, so its class is chosen without a parent's content
  // model.
  auto* defaults = dynamic_cast<o::CT::ShapeDefaults*>(part.Document());
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->m_spidmax.Get(), 2049);
  ASSERT_EQ(defaults->GetChildren().Size(), 4u);
  // The same o:extrusion stays foreign inside a v:shape. The class depends on the parent, whose
  // content model must list the element.
  auto* extrusion = dynamic_cast<o::CT::Extrusion*>(Child(defaults, 0));
  ASSERT_NE(extrusion, nullptr);
  // The angle stays text, unlike the angle of v:fill, which is read as a number.
  EXPECT_EQ(extrusion->m_skewangle.Get().ToStdString(), "-45.5");
  auto* any = dynamic_cast<o::CT::Callout*>(Child(defaults, 1));
  auto* deg = dynamic_cast<o::CT::Callout*>(Child(defaults, 2));
  // Each callout is cast separately, and both must have succeeded before their fields are read.
  ASSERT_TRUE(any && deg);
  // Callout angles are words: "auto" and "45" both write back as read.
  EXPECT_EQ(any->m_angle.Get(), Tok::auto_);
  EXPECT_EQ(deg->m_angle.Get(), Tok::_45);
  // The stroke's side strokes are no content of v:stroke.
  XML::ParserBranchBase* stroke = Child(defaults, 3);
  ASSERT_EQ(stroke->GetTypeID(), TypeId::v_Stroke);
  // The side stroke is still a child of the stroke, though of the foreign type, so the tree keeps
  // it and the writer can put it back with its attributes.
  ASSERT_EQ(stroke->GetChildren().Size(), 1u);
  EXPECT_EQ(Child(stroke, 0)->GetTypeID(), XML::kForeignType);
  const std::string written = part.Write();
  EXPECT_NE(written.find("<o:callout v:ext=\"edit\" angle=\"auto\"/>"), std::string::npos) << written;
  EXPECT_NE(written.find("<o:left href=\"a\" o:title=\"b\""), std::string::npos) << written;
}

TEST(OOXMLVmlClassTableTest, SideStrokesKeepTheirOfficeAttributesQualified) {
  // As a document element, o:left builds its class; o:href and the plain
  // href are one attribute there, written back with its prefix.
  Part part(std::string("<o:left") + kVmlNs + " o:href=\"pic.png\" title=\"t\" o:forcedash=\"f\" miterlimit=\"2\"/>");
  part.Parse();
  auto* left = dynamic_cast<o::CT::StrokeChild*>(part.Document());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->m_href.Get().ToStdString(), "pic.png");
  // The input has a plain title, without the o: prefix, and that one does not fill the field. The
  // prefix matters for the title, whereas href is accepted both ways.
  EXPECT_FALSE(left->m_title.IsSet());
  EXPECT_EQ(left->m_forcedash.Get(), Tok::f);
  // The number is written "2" in the input and compared as a double.
  EXPECT_EQ(left->m_miterlimit.Get(), 2.0);
  const std::string written = part.Write();
  // The prefix must return on writing, or the attribute would change its qualified name between
  // reading and writing.
  EXPECT_NE(written.find("o:href=\"pic.png\""), std::string::npos) << written;
}

TEST(OOXMLVmlClassTableTest, AChartDrawingBuildsItsAnchorsMarkersAndShapes) {
  Part part(
      "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
      " xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\""
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cdr:relSizeAnchor>"
      "<cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.2</cdr:y></cdr:from><cdr:to><cdr:x>0.5</cdr:x><cdr:y>0.6</cdr:y></cdr:to>"
      "<cdr:sp macro=\"\" fLocksText=\"0\"><cdr:nvSpPr><cdr:cNvPr id=\"2\" name=\"t\"/><cdr:cNvSpPr/></cdr:nvSpPr>"
      "<cdr:spPr/></cdr:sp></cdr:relSizeAnchor><cdr:absSizeAnchor><cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y>"
      "</cdr:from><cdr:ext cx=\"10\" cy=\"20\"/><cdr:grpSp><cdr:nvGrpSpPr><cdr:cNvPr id=\"3\" name=\"g\"/>"
      "<cdr:cNvGrpSpPr/></cdr:nvGrpSpPr><cdr:grpSpPr/><cdr:cxnSp><cdr:nvCxnSpPr><cdr:cNvPr id=\"4\" name=\"c\"/>"
      "<cdr:cNvCxnSpPr/></cdr:nvCxnSpPr><cdr:spPr/></cdr:cxnSp><cdr:sp><cdr:nvSpPr><cdr:cNvPr id=\"5\" name=\"s\"/>"
      "<cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr/></cdr:sp></cdr:grpSp></cdr:absSizeAnchor></c:userShapes>");
  part.Parse();
  XML::ParserBranchBase* drawing = part.Document();
  ASSERT_NE(drawing, nullptr);
  // The document element is in the chart namespace, yet its class belongs to the chart-drawing
  // ones, so the class does not follow from the element's prefix.
  EXPECT_EQ(drawing->GetTypeID(), TypeId::cdr_Drawing);
  ASSERT_EQ(drawing->GetChildren().Size(), 2u);
  XML::ParserBranchBase* rel = Child(drawing, 0);
  EXPECT_EQ(rel->GetTypeID(), TypeId::cdr_RelSizeAnchor);
  ASSERT_EQ(rel->GetChildren().Size(), 3u);
  // The rows are the markers, from and then to; the columns are x and y. The loops below use the
  // same indexes for the children, which relies on the from marker coming first.
  const double want[2][2] = {{0.1, 0.2}, {0.5, 0.6}};
  for (UInt32 m = 0; m < 2; ++m) {
    XML::ParserBranchBase* marker = Child(rel, m);
    ASSERT_EQ(marker->GetTypeID(), TypeId::cdr_Marker);
    ASSERT_EQ(marker->GetChildren().Size(), 2u);
    for (UInt32 k = 0; k < 2; ++k) {
      // The x and y elements share one class, so they can be told apart by their place in the
      // marker but not by their type.
      auto* at = dynamic_cast<CT::SimpleMarkerCoordinate*>(Child(marker, k));
      ASSERT_NE(at, nullptr);
      // Compares with a tolerance of a few rounding steps, since 0.1 and the others have no exact
      // binary form.
      EXPECT_DOUBLE_EQ(at->m_value.Get(), want[m][k]);
    }
  }
  auto* shape = dynamic_cast<cdr::CT::Shape*>(Child(rel, 2));
  ASSERT_NE(shape, nullptr);
  // "0" is a value that was given, so the field is set and holds 0; fPublished is absent from the
  // input and stays unset.
  EXPECT_EQ(shape->m_fLocksText.Get(), 0);
  EXPECT_FALSE(shape->m_fPublished.IsSet());
  XML::ParserBranchBase* abs = Child(drawing, 1);
  EXPECT_EQ(abs->GetTypeID(), TypeId::cdr_AbsSizeAnchor);
  // This anchor has one marker, an extent and then its object, so the group is at index 2, as the
  // shape is in the other anchor.
  ASSERT_EQ(abs->GetChildren().Size(), 3u);
  XML::ParserBranchBase* group = Child(abs, 2);
  ASSERT_EQ(group->GetTypeID(), TypeId::cdr_GroupShape);
  // The first two children are the group's own properties, and the connector and the shape follow
  // at 2 and 3.
  ASSERT_EQ(group->GetChildren().Size(), 4u);
  // The group's shapes share one place and keep their document order.
  EXPECT_EQ(Child(group, 2)->GetTypeID(), TypeId::cdr_Connector);
  EXPECT_EQ(Child(group, 3)->GetTypeID(), TypeId::cdr_Shape);
  const std::string written = part.Write();
  // The closing bracket in the search text matters: the shape of the first anchor has attributes
  // and so does not match, and neither does the properties element, whose name begins the same
  // way. What is found is the shape inside the group.
  EXPECT_LT(written.find("<cdr:cxnSp"), written.find("<cdr:sp>")) << written;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
