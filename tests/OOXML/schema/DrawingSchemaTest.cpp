// The DrawingML, presentation, chart, chart-extension, chart-style, reaction
// and diagram classes: type ids, unions and their selectors, the one token
// table in every namespace, the content models where they depart from the
// published schemas, and nesting at the depth cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/schema/SchemaUnions.h"
#include "OOXML/schema/Schema_a.h"
#include "OOXML/schema/Schema_asvg.h"
#include "OOXML/schema/Schema_c14.h"
#include "OOXML/schema/Schema_cr.h"
#include "OOXML/schema/Schema_cs.h"
#include "OOXML/schema/Schema_cx.h"
#include "OOXML/schema/Schema_dgm.h"
#include "OOXML/schema/Schema_p.h"
#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// Starts with a space, so it can be placed directly behind an element name. A prefix that is
// missing here, such as asvg, has to be declared in the test's own markup.
const std::string kNs =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
    " xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\""
    " xmlns:c15=\"http://schemas.microsoft.com/office/drawing/2012/chart\""
    " xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\""
    " xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\""
    " xmlns:cr=\"http://schemas.microsoft.com/office/comments/2020/reactions\""
    " xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\""
    " xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\""
    " xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// A part whose root element is `root` (a qualified name) holding `body`.
std::string Root(const std::string& root, const std::string& body, const std::string& attributes = "") {
  // The attributes are pasted directly behind the namespace declarations, so a caller's text must
  // begin with a space, as in " type=\"title\"".
  return "<" + root + kNs + attributes + ">" + body + "</" + root + ">";
}

// The tree lands behind the group's own nvGrpSpPr and grpSpPr, so its first shape is the third
// child of spTree.
std::string Slide(const std::string& tree) {
  return Root("p:sld", "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                       "</p:nvGrpSpPr><p:grpSpPr/>" + tree + "</p:spTree></p:cSld>");
}

// The local names of an element's children, in their order.
std::string ChildNames(XML::ParserBranchBase* e) {
  // Prefixes are dropped, so a:r and a14:m in one paragraph give "r,m". An element without
  // children gives an empty string.
  std::string out;
  for (XML::ParserBranchBase* c : e->GetChildren()) {
    if (!out.empty()) out += ",";
    out += c->GetLocalName().ToStdString();
  }
  return out;
}

// The holder of an attribute of e by its local name.
void* Attribute(XML::ParserBranchBase* e, const std::string& name, const XML::SimpleTypeInfo** type = nullptr) {
  // Looks in the table of the element's class, not in the parsed markup, so a holder is returned
  // even for an attribute that the text left out; its IsSet tells the two apart. Null means that
  // the class has no such attribute. The pointer is untyped: the caller must cast it to the holder
  // that matches the row's type, and can ask for that type through the last argument.
  for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
    if (row.name.ToStdString() != name) continue;
    if (type) *type = row.type;
    return row.member(e);
  }
  return nullptr;
}

// The ids are mostly written as plain numbers on purpose: comparing an element with its constant
// alone would still pass if the constant and the table were renumbered together.
TEST(OOXMLDrawingSchemaTest, ElementsHaveTheTypeIdsOfTheirTables) {
  Part part(Slide(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
      "<a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm><a:solidFill><a:srgbClr val=\"4F81BD\"/>"
      "</a:solidFill></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>"
      "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill/>"
      "<p:spPr/></p:pic>"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"c\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"rId2\"/></a:graphicData>"
      "</a:graphic></p:graphicFrame>"
      "<mc:AlternateContent><mc:Choice Requires=\"a14\"><p:sp/></mc:Choice><mc:Fallback/></mc:AlternateContent>"));
  part.Parse();
  // The search starts above the outermost element, because "sld" itself is one of the names looked
  // up.
  XML::ParserBranchBase* doc = part.root.GetRootElement();
  const struct {
    const char* element;
    UInt16 type;
  } kCases[] = {{"sld", 1223},  {"spTree", 591}, {"srgbClr", 1094}, {"spPr", 1170},       {"txBody", 1412},
                {"xfrm", 1474}, {"pic", 929},    {"nvSpPr", 1168},  {"graphicData", 570}, {"AlternateContent", 26},
                {"off", TypeId::a_Point2D}, {"chart", TypeId::c_RelId}};
  for (const auto& c : kCases) {
    XML::ParserBranchBase* e = Find(doc, c.element);
    // A missing element ends the test here, before the null pointer is used.
    ASSERT_NE(e, nullptr) << c.element;
    EXPECT_EQ(e->GetTypeID(), c.type) << c.element;
  }
  // Ties the 1412 expected of p:txBody to the DrawingML class: the presentation namespace has the
  // element, but its text body is the a: one.
  EXPECT_EQ(TypeId::a_TextBody, 1412);
  Part chart(Root("c:chartSpace", "<c:chart><c:plotArea><c:barChart/></c:plotArea></c:chart>"));
  chart.Parse();
  EXPECT_EQ(Find(chart.Document(), "barChart")->GetTypeID(), 75);
}

// Chart types and axes are told by the type ids of the plot area's children,
// wrap kinds by those of the anchor's.
TEST(OOXMLDrawingSchemaTest, TypeIdsServeAsValues) {
  // Each row is checked twice against its number, once through the constant and once through a
  // parsed element, so a mismatch shows which of the two moved.
  const struct {
    const char* element;
    UInt16 constant;
    UInt16 id;
  } kCharts[] = {{"areaChart", TypeId::c_AreaChart, 42},         {"area3DChart", TypeId::c_Area3DChart, 41},
                 {"lineChart", TypeId::c_LineChart, 704},        {"line3DChart", TypeId::c_Line3DChart, 703},
                 {"stockChart", TypeId::c_StockChart, 1265},     {"radarChart", TypeId::c_RadarChart, 1026},
                 {"scatterChart", TypeId::c_ScatterChart, 1108}, {"pieChart", TypeId::c_PieChart, 942},
                 {"pie3DChart", TypeId::c_Pie3DChart, 941},      {"doughnutChart", TypeId::c_DoughnutChart, 403},
                 {"barChart", TypeId::c_BarChart, 75},           {"bar3DChart", TypeId::c_Bar3DChart, 74},
                 {"ofPieChart", TypeId::c_OfPieChart, 838},      {"surfaceChart", TypeId::c_SurfaceChart, 1298},
                 {"surface3DChart", TypeId::c_Surface3DChart, 1297}, {"bubbleChart", TypeId::c_BubbleChart, 120},
                 {"valAx", TypeId::c_ValAx, 1502},               {"catAx", TypeId::c_CatAx, 148},
                 {"dateAx", TypeId::c_DateAx, 344},              {"serAx", TypeId::c_SerAx, 1143}};
  // The layout takes place 0, which shifts the row i to child i + 1: areaChart, row 0, is child 1,
  // and serAx, row 19, is child 20.
  std::string plot = "<c:layout/>";
  for (const auto& c : kCharts) plot += std::string("<c:") + c.element + "/>";
  Part chart(Root("c:chartSpace", "<c:chart><c:plotArea>" + plot + "</c:plotArea></c:chart>"));
  chart.Parse();
  XML::ParserBranchBase* area = Find(chart.Document(), "plotArea");
  // The count must hold before children are fetched by index. With 20 rows and the layout it is
  // 21; a smaller number would mean that elements were dropped.
  ASSERT_EQ(area->GetChildren().Size(), std::size(kCharts) + 1);
  for (size_t i = 0; i < std::size(kCharts); ++i) {
    EXPECT_EQ(kCharts[i].constant, kCharts[i].id) << kCharts[i].element;
    EXPECT_EQ(Child(area, static_cast<UInt32>(i + 1))->GetTypeID(), kCharts[i].id) << kCharts[i].element;
  }
  const struct {
    const char* element;
    UInt16 constant;
    UInt16 id;
  } kWraps[] = {{"wrapNone", TypeId::wp_WrapNone, 1544},     {"wrapSquare", TypeId::wp_WrapSquare, 1546},
                {"wrapTight", TypeId::wp_WrapTight, 1548},   {"wrapThrough", TypeId::wp_WrapThrough, 1547},
                {"wrapTopAndBottom", TypeId::wp_WrapTopBottom, 1549}};
  for (const auto& w : kWraps) {
    // A separate anchor is parsed for each wrap kind. simplePos is child 0, so the wrap element is
    // child 1.
    Part anchor(Root("wp:anchor", std::string("<wp:simplePos x=\"0\" y=\"0\"/><wp:") + w.element + "/>"));
    anchor.Parse();
    EXPECT_EQ(w.constant, w.id);
    EXPECT_EQ(Child(anchor.Document(), 1)->GetTypeID(), w.id) << w.element;
  }
}

TEST(OOXMLDrawingSchemaTest, QuotedTokensHaveTheirNamedConstants) {
  EXPECT_EQ(Tok::B5JIS, 378);
  EXPECT_EQ(Tok::screen16x10, 1671);
  EXPECT_EQ(Tok::bothSides, 1229);
  EXPECT_EQ(Tok::indefinite, 1476);
  EXPECT_EQ(Tok::accent1, 847);
  EXPECT_EQ(Tok::ctrTitle, 1069);
  EXPECT_EQ(Tok::title, 570);
  EXPECT_EQ(Tok::ltUpDiag, 1132);
  // Goes from word to id and back, so both directions of the table have to agree. The length is
  // passed explicitly, without the terminating zero.
  for (const char* word : {"B5JIS", "screen16x10", "bothSides", "indefinite", "accent1", "ctrTitle"}) {
    const UInt16 id = EnumFromToken(word, static_cast<UInt32>(std::string(word).size()));
    EXPECT_NE(id, 0) << word;
    EXPECT_EQ(EnumToToken(id).ToStdString(), word);
  }
  // Id 0 stands for no word: an unknown text reads as 0, and 0 is written as an empty text. Code
  // that tests an id against 0 relies on both.
  EXPECT_EQ(EnumFromToken("noSuchWord", 10), 0);
  EXPECT_EQ(EnumToToken(0).ToStdString(), "");
}

// Every member reads the text; the first that took a value is selected.
TEST(OOXMLDrawingSchemaTest, UnionsSelectTheFirstMemberThatTakesTheText) {
  // Returns the selector, the index of the chosen member, as an int so that it compares with plain
  // numbers. The tests pass the same value in again on purpose: a second parse must also clear
  // what the first one left in the other members.
  auto parse = [](const XML::UnionTypeInfo& type, auto& value, const char* text) {
    XML::Parse(&type, &value, StringRef(text), nullptr);
    return static_cast<int>(value.m_selector);
  };
  ST::Percentage pct;
  EXPECT_EQ(parse(ST::kPercentageType, pct, "50000"), 0);
  EXPECT_EQ(pct.m_int.Get(), 50000);
  // The percent sign keeps the integer from reading the text, so the text member at index 1 is
  // chosen. The integer must be unset again, or the 50000 from the parse before would survive.
  EXPECT_EQ(parse(ST::kPercentageType, pct, "50%"), 1);
  EXPECT_FALSE(pct.m_int.IsSet());
  EXPECT_EQ(pct.m_text.Get().ToStdString(), "50%");

  ST::Coordinate coord;
  EXPECT_EQ(parse(ST::kCoordinateType, coord, "-914400"), 0);
  EXPECT_EQ(coord.m_long.Get(), -914400);
  // A measure with a unit is no whole number, so the text member takes it and no conversion to a
  // length happens while parsing.
  EXPECT_EQ(parse(ST::kCoordinateType, coord, "2.5in"), 1);

  // A guide name fills the coordinate's text member, so the coordinate is
  // selected: the union cannot tell a guide from a measure.
  ST::AdjCoordinate adj;
  // Two selectors are nested here. The outer one is 0 for "w" as for "100"; what differs is the
  // inner one, which is 1 for the text and 0 for the number.
  EXPECT_EQ(parse(ST::kAdjCoordinateType, adj, "w"), 0);
  EXPECT_EQ(adj.m_coordinate.m_selector, 1);
  EXPECT_EQ(parse(ST::kAdjCoordinateType, adj, "100"), 0);
  EXPECT_EQ(adj.m_coordinate.m_selector, 0);

  ST::TLTime time;
  // The number comes before the enumeration in this union, so a word falls through to index 1,
  // while "500" stops at index 0.
  EXPECT_EQ(parse(ST::kTLTimeType, time, "indefinite"), 1);
  EXPECT_EQ(time.m_enum.Get(), Tok::indefinite);
  EXPECT_EQ(parse(ST::kTLTimeType, time, "500"), 0);
  EXPECT_EQ(time.m_uint.Get(), 500u);

  // The text member takes every value; the token is set beside it.
  ST::TLTimeAnimateValueTime tm;
  // With the text first the selector says nothing about the token, so code that looks for
  // "indefinite" must ask m_enum. A following "50%" has to unset the token again.
  EXPECT_EQ(parse(ST::kTLTimeAnimateValueTimeType, tm, "indefinite"), 0);
  EXPECT_EQ(tm.m_enum.Get(), Tok::indefinite);
  EXPECT_EQ(parse(ST::kTLTimeAnimateValueTimeType, tm, "50%"), 0);
  EXPECT_FALSE(tm.m_enum.IsSet());

  // dgm:param: "10" selects the integer; the double and text are set too.
  ST::ParameterVal param;
  // The member is a single enumeration holder, with no further storage attached to it.
  EXPECT_EQ(sizeof(param.m_enum31), sizeof(XML::ST::EnumBase));
  // The enumerations come ahead of the integer, and "10" is a word of none of them, so the
  // selector passes them and stops at 31. "10" is no boolean either, so m_bool stays unset, as
  // against "1", which a boolean accepts.
  EXPECT_EQ(parse(ST::kParameterValType, param, "10"), 31);
  EXPECT_EQ(param.m_int.Get(), 10);
  EXPECT_TRUE(param.m_double.IsSet());
  EXPECT_EQ(param.m_text.Get().ToStdString(), "10");
  EXPECT_FALSE(param.m_bool.IsSet());
  EXPECT_FALSE(param.m_enum1.IsSet());
  // The enumerations share one token table, so "ctr" sets m_enum1 and m_enum32 alike, and the
  // selector takes the lowest index, 0.
  EXPECT_EQ(parse(ST::kParameterValType, param, "ctr"), 0);
  EXPECT_EQ(param.m_enum1.Get(), Tok::ctr);
  EXPECT_EQ(param.m_enum32.Get(), Tok::ctr);
  // "2.5" fails as an integer and is chosen as a double at 32; "some text" fails as both and ends
  // at the text, 34.
  EXPECT_EQ(parse(ST::kParameterValType, param, "2.5"), 32);
  EXPECT_EQ(parse(ST::kParameterValType, param, "some text"), 34);

  ST::FunctionValue when;
  // "1" is valid as an integer and as a boolean. The integer is selected, yet the boolean is set
  // to true beside it. "false" is no integer and selects index 1.
  EXPECT_EQ(parse(ST::kFunctionValueType, when, "1"), 0);
  EXPECT_TRUE(when.m_bool.IsTrue());
  EXPECT_EQ(parse(ST::kFunctionValueType, when, "false"), 1);

  ST::ModelId id;
  // The braces keep the identifier from being read as a number, so the two forms of a model id can
  // be told apart by the selector.
  EXPECT_EQ(parse(ST::kModelIdType, id, "{5A1B2C3D-0000-4000-8000-000000000001}"), 1);
  EXPECT_FALSE(id.m_int.IsSet());
  EXPECT_EQ(parse(ST::kModelIdType, id, "7"), 0);

  ST::StyleColorVal style;
  // This union tries a number, then a token, then text: "5" gives 0, "auto" gives 1, and a word
  // outside the token table gives 2.
  EXPECT_EQ(parse(ST::kStyleColorValType, style, "auto"), 1);
  EXPECT_EQ(style.m_enum.Get(), Tok::auto_);
  EXPECT_EQ(parse(ST::kStyleColorValType, style, "5"), 0);
  EXPECT_EQ(parse(ST::kStyleColorValType, style, "notAWord"), 2);

  ST::DoubleOrAutomatic bound;
  // 255 is the selector's value when no member took the text. This union has a double but no
  // enumeration for "auto", unlike the gap width below, which takes the same word at index 1.
  EXPECT_EQ(parse(ST::kDoubleOrAutomaticType, bound, "auto"), 255);
  EXPECT_EQ(parse(ST::kDoubleOrAutomaticType, bound, "2.5"), 0);
  ST::GapWidthRatio gap;
  EXPECT_EQ(parse(ST::kGapWidthRatioType, gap, "auto"), 1);
  EXPECT_EQ(gap.m_enum.Get(), Tok::auto_);

  // Any word of the one table fills the first enumeration.
  ST::AnimationChartBuildType build;
  // "series" gets its id, 775, from the shared table, without a check that the word belongs to
  // this enumeration.
  EXPECT_EQ(parse(ST::kAnimationChartBuildTypeType, build, "series"), 0);
  EXPECT_EQ(build.m_build.Get(), 775);
  ST::TransitionEightDirectionType dir;
  EXPECT_EQ(parse(ST::kTransitionEightDirectionTypeType, dir, "lu"), 0);
  // "up-left" is in no enumeration, so neither member can take it and the selector is 255, while
  // "lu" is a known token.
  EXPECT_EQ(parse(ST::kTransitionEightDirectionTypeType, dir, "up-left"), 255);

  ST::HexColor color;
  // Six hexadecimal digits are read as one number, 0xFF8000; "auto" contains letters that are no
  // such digits and goes to the second member.
  EXPECT_EQ(parse(ST::kHexColorType, color, "FF8000"), 0);
  EXPECT_EQ(color.m_hex.Get(), 0xFF8000u);
  EXPECT_EQ(parse(ST::kHexColorType, color, "auto"), 1);
}

// The values converters set without parsing a part.
TEST(OOXMLDrawingSchemaTest, ValueSettersMakeTheirUnions) {
  // An AttrValue made from a number selects the integer and leaves the text unset, so there is no
  // second form that could disagree with the 1440.
  const XML::AttrValue twips(XML::ST::NumberBase<Int32>(1440));
  EXPECT_EQ(twips.m_selector, 0);
  EXPECT_EQ(twips.m_int.Get(), 1440);
  EXPECT_FALSE(twips.m_text.IsSet());
  // The selector is 0 here although the number is not set. A selector by itself therefore does not
  // prove that there is a value; IsSet has to be asked as well.
  const XML::AttrValue none{XML::ST::NumberBase<Int32>()};
  EXPECT_EQ(none.m_selector, 0);
  EXPECT_FALSE(none.m_int.IsSet());
  // The text is tried as an integer first; "50%" fails there, so index 1 is selected and the
  // integer stays unset.
  const ST::MeasurementOrPercent pct = UnionIntTextFromText(StringRef("50%"));
  EXPECT_EQ(pct.m_selector, 1);
  EXPECT_FALSE(pct.m_int.IsSet());
  EXPECT_EQ(pct.m_text.Get().ToStdString(), "50%");
  // A colour takes the first member that reads it; the text always views it.
  const ST::HexColor red = ParseHexColor(StringRef("FF0000"));
  EXPECT_EQ(red.m_selector, 0);
  EXPECT_EQ(red.m_hex.Get(), 0xFF0000u);
  EXPECT_EQ(red.m_text.Get().ToStdString(), "FF0000");
  const ST::HexColor automatic = ParseHexColor(StringRef("auto"));
  EXPECT_EQ(automatic.m_selector, 1);
  EXPECT_FALSE(automatic.m_hex.IsSet());
  EXPECT_EQ(automatic.m_text.Get().ToStdString(), "auto");
}

// Each routine serves one shape of union. The text parsed beforehand is chosen to set members, so
// that clearing has something to undo; clearing just the selected member would leave stale values
// that other code reads directly.
TEST(OOXMLDrawingSchemaTest, NotSetRoutinesClearEveryMember) {
  ST::ParameterVal param;
  // "1" is the most useful text here, since an integer, a double, a boolean and a text can all
  // read it.
  XML::Parse(&ST::kParameterValType, &param, StringRef("1"), nullptr);
  // Without this check the test would also pass if parsing had set nothing.
  ASSERT_TRUE(param.IsSet());
  InitParameterValue(param);
  EXPECT_FALSE(param.IsSet());
  EXPECT_FALSE(param.m_int.IsSet() || param.m_double.IsSet() || param.m_bool.IsSet() || param.m_text.IsSet());
  ST::FunctionValue when;
  XML::Parse(&ST::kFunctionValueType, &when, StringRef("1"), nullptr);
  InitWhenValue(when);
  EXPECT_FALSE(when.IsSet() || when.m_int.IsSet() || when.m_bool.IsSet());
  ST::GapWidthRatio gap;
  XML::Parse(&ST::kGapWidthRatioType, &gap, StringRef("auto"), nullptr);
  InitUnionDoubleEnum(gap);
  EXPECT_FALSE(gap.IsSet() || gap.m_enum.IsSet());
  ST::DoubleOrAutomatic bound;
  XML::Parse(&ST::kDoubleOrAutomaticType, &bound, StringRef("3"), nullptr);
  InitUnionDoubleCase(bound);
  EXPECT_FALSE(bound.IsSet() || bound.m_double.IsSet());
  ST::FunctionArgument arg;
  XML::Parse(&ST::kFunctionArgumentType, &arg, StringRef("dir"), nullptr);
  InitUnionEnumCase(arg);
  EXPECT_FALSE(arg.IsSet() || arg.m_enum.IsSet());
  ST::StyleColorVal style;
  XML::Parse(&ST::kStyleColorValType, &style, StringRef("7"), nullptr);
  InitUnionIntEnumText(style);
  EXPECT_FALSE(style.IsSet() || style.m_uint.IsSet() || style.m_text.IsSet());
  ST::TLTime time;
  XML::Parse(&ST::kTLTimeType, &time, StringRef("7"), nullptr);
  InitUnionIntEnum(time);
  EXPECT_FALSE(time.IsSet() || time.m_uint.IsSet());
  ST::TLTimeAnimateValueTime tm;
  // This word sets the text and the token together, so both have to be cleared although the
  // selector names just the text.
  XML::Parse(&ST::kTLTimeAnimateValueTimeType, &tm, StringRef("indefinite"), nullptr);
  InitUnionTextEnum(tm);
  EXPECT_FALSE(tm.IsSet() || tm.m_text.IsSet() || tm.m_enum.IsSet());
}

// Unions and kept texts through parsing and writing.
TEST(OOXMLDrawingSchemaTest, UnionAttributesKeepTheirTextForms) {
  // The slide mixes plain numbers with measures and percentages, so that both forms of a union
  // pass through one part.
  Part part(Slide(
      "<p:sp><p:spPr><a:xfrm><a:off x=\"2.5in\" y=\"-12\"/></a:xfrm><a:solidFill><a:schemeClr val=\"accent1\">"
      "<a:lumMod val=\"75000\"/><a:lumOff val=\"25%\"/><a:alpha val=\"50%\"/></a:schemeClr></a:solidFill>"
      "</p:spPr><p:txBody><a:bodyPr lIns=\"0.1in\"/><a:p><a:r><a:rPr spc=\"-50\"/><a:t>x</a:t></a:r></a:p>"
      "</p:txBody></p:sp>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  auto* off = static_cast<a::CT::Point2D*>(Find(doc, "off"));
  EXPECT_EQ(off->m_x.m_selector, 1);
  EXPECT_EQ(off->m_x.m_text.Get().ToStdString(), "2.5in");
  EXPECT_EQ(off->m_y.m_long.Get(), -12);
  auto* scheme = static_cast<a::CT::SchemeColor*>(Find(doc, "schemeClr"));
  // 847 is accent1 in the token table.
  EXPECT_EQ(scheme->m_val.Get(), 847);
  // The modifiers are then fetched by their position, lumMod, lumOff and alpha, so their number
  // has to be right first.
  ASSERT_EQ(scheme->GetChildren().Size(), 3u);
  auto* mod = static_cast<a::CT::Percentage*>(Child(scheme, 0));
  EXPECT_EQ(mod->GetTypeID(), TypeId::a_Percentage);
  EXPECT_EQ(mod->m_val.m_int.Get(), 75000);
  EXPECT_EQ(static_cast<a::CT::Percentage*>(Child(scheme, 1))->m_val.m_selector, 1);
  // alpha has a class of its own whose value is a plain text holder, not a union: "50%" is read
  // without a selector.
  auto* alpha = static_cast<a::CT::PositiveFixedPercentage*>(Child(scheme, 2));
  EXPECT_EQ(alpha->m_val.Get().ToStdString(), "50%");
  auto* rpr = static_cast<a::CT::TextCharacterProperties*>(Find(doc, "rPr"));
  EXPECT_EQ(rpr->m_spc.m_int.Get(), -50);
  // The writer must give back the form that was read. If it wrote 2.5in as a number or 25% as
  // 25000, the meaning might hold, but the document would change merely by being opened and saved.
  const std::string out = part.Write();
  for (const char* kept : {"x=\"2.5in\"", "val=\"25%\"", "val=\"50%\"", "lIns=\"0.1in\"", "spc=\"-50\""}) {
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  }

  // The same word meets two unions that treat it differently. dur tries a number first and selects
  // the token at 1; tm tries text first and selects 0 with the token set beside it. Both must
  // still be written as "indefinite".
  Part timing(Root("p:timing", "<p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" repeatCount=\"2000\">"
                               "<p:childTnLst><p:anim><p:tavLst><p:tav tm=\"indefinite\"/></p:tavLst></p:anim>"
                               "</p:childTnLst></p:cTn></p:par></p:tnLst>"));
  timing.Parse();
  auto* ctn = static_cast<p::CT::TLCommonTimeNodeData*>(Find(timing.Document(), "cTn"));
  EXPECT_EQ(ctn->m_dur.m_selector, 1);
  EXPECT_EQ(ctn->m_dur.m_enum.Get(), 1476);
  EXPECT_EQ(ctn->m_repeatCount.m_uint.Get(), 2000u);
  auto* tav = static_cast<p::CT::TLTimeAnimateValue*>(Find(timing.Document(), "tav"));
  EXPECT_EQ(tav->m_tm.m_selector, 0);
  EXPECT_EQ(tav->m_tm.m_enum.Get(), 1476);
  const std::string written = timing.Write();
  EXPECT_NE(written.find("dur=\"indefinite\""), std::string::npos) << written;
  EXPECT_NE(written.find("tm=\"indefinite\""), std::string::npos) << written;

  // The value 10 of a layout parameter selects the integer at 31, behind the enumerations, and
  // must not come back as 10.0 or another form on writing.
  Part layout(Root("dgm:layoutDef", "<dgm:layoutNode><dgm:alg type=\"lin\"><dgm:param type=\"linDir\" val=\"10\"/>"
                                    "</dgm:alg><dgm:choose><dgm:if func=\"var\" arg=\"dir\" op=\"equ\" val=\"1\"/>"
                                    "</dgm:choose></dgm:layoutNode>"));
  layout.Parse();
  auto* param = static_cast<dgm::CT::Parameter*>(Find(layout.Document(), "param"));
  EXPECT_EQ(param->m_val.m_selector, 31);
  auto* when = static_cast<dgm::CT::When*>(Find(layout.Document(), "if"));
  EXPECT_EQ(when->m_arg.m_selector, 0);
  EXPECT_EQ(when->m_val.m_int.Get(), 1);
  EXPECT_NE(layout.Write().find("val=\"10\""), std::string::npos);

  // One connection mixes both forms of model id: a number for modelId and destId, and an
  // identifier in braces for srcId, which must leave its integer unset.
  Part data(Root("dgm:dataModel", "<dgm:cxnLst><dgm:cxn modelId=\"4\" srcId=\"{AAAA0000-1111-2222-3333-444455556666}\""
                                  " destId=\"2\"/></dgm:cxnLst>"));
  data.Parse();
  auto* cxn = static_cast<dgm::CT::Cxn*>(Find(data.Document(), "cxn"));
  EXPECT_EQ(cxn->m_srcId.m_selector, 1);
  EXPECT_FALSE(cxn->m_srcId.m_int.IsSet());
  EXPECT_EQ(cxn->m_modelId.m_int.Get(), 4);

  Part style(Root("cs:chartStyle", "<cs:axisTitle><cs:lnRef idx=\"0\"><cs:styleClr val=\"auto\"/></cs:lnRef>"
                                   "<cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/><cs:fontRef idx=\"minor\">"
                                   "<a:schemeClr val=\"tx1\"/></cs:fontRef></cs:axisTitle>"));
  style.Parse();
  auto* clr = static_cast<cs::CT::StyleColor*>(Find(style.Document(), "styleClr"));
  EXPECT_EQ(clr->m_val.m_selector, 1);
  // 228 is the id of "auto", here reached as the second member of the colour union.
  EXPECT_EQ(clr->m_val.m_enum.Get(), 228);
  EXPECT_EQ(Find(style.Document(), "schemeClr")->GetTypeID(), TypeId::a_SchemeColor);
}

// One token table: a word of another enumeration reads as its id and is
// written back unchanged, in every namespace; a word of no enumeration is
// not set.
TEST(OOXMLDrawingSchemaTest, AnyTokenOfTheOneTableIsKept) {
  // The rows pair an attribute with a word that its own enumeration would not list, for example
  // the shape name "rect" as a scheme colour. The last row has a word of no enumeration, marked by
  // id 0.
  const struct {
    const char* element;
    const char* attribute;
    const char* word;
    UInt16 id;
  } kCases[] = {{"a:schemeClr", "val", "rect", 331},      {"a:pattFill", "prst", "solid", 549},
                {"p:ph", "type", "solid", 549},           {"p:sldSz", "type", "ctr", 124},
                {"c:barDir", "val", "solid", 549},        {"c:legendPos", "val", "ctr", 124},
                {"cx:dataLabels", "pos", "solid", 549},   {"cx:series", "layoutId", "rect", 331},
                {"cs:fontRef", "idx", "solid", 549},      {"dgm:dir", "val", "solid", 549},
                {"dgm:pt", "type", "rect", 331},          {"wp:positionH", "relativeFrom", "solid", 549},
                {"a:schemeClr", "val", "noSuchWord", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.word);
    // The element under test is itself the root of the part, so it needs no valid surroundings.
    Part part(Root(c.element, "", std::string(" ") + c.attribute + "=\"" + c.word + "\""));
    part.Parse();
    XML::ParserBranchBase* e = part.Document();
    // A foreign element has no class for these attributes, so the lookup below makes sense only
    // for a known type.
    ASSERT_NE(e->GetTypeID(), XML::kForeignType);
    const XML::SimpleTypeInfo* type = nullptr;
    // The lookup returns an untyped pointer. The kind reported with it is checked before the value
    // is read, as the cast to EnumBase holds just for enumerations.
    auto* value = static_cast<XML::ST::EnumBase*>(Attribute(e, c.attribute, &type));
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(type->kind, XML::kKindEnum);
    EXPECT_EQ(value->Get(), c.id);
    const std::string out = part.Write();
    const std::string kept = std::string(c.attribute) + "=\"" + c.word + "\"";
    // One comparison covers both outcomes. With id 331 the text val="rect" must be in the output;
    // with id 0 the text val="noSuchWord" must not be, since an unset attribute is not written.
    EXPECT_EQ(out.find(kept) != std::string::npos, c.id != 0) << out;
  }
}

TEST(OOXMLDrawingSchemaTest, GraphicDataTakesItsThirteenChildren) {
  // The last two rows are known elements in other places, a:sp and c:barChart, but the model of
  // graphicData does not list them, so they are kept as foreign content.
  const struct {
    const char* child;
    UInt16 type;
  } kCases[] = {{"<a:tbl/>", TypeId::a_Table},
                {"<p:oleObj/>", TypeId::p_OleObject},
                {"<c:chart r:id=\"rId1\"/>", TypeId::c_RelId},
                {"<cx:chart r:id=\"rId1\"/>", TypeId::cx_RelId},
                {"<dgm:relIds r:dm=\"rId1\"/>", TypeId::dgm_RelIds},
                {"<mc:AlternateContent/>", TypeId::mc_AlternateContent},
                {"<a:sp/>", XML::kForeignType},
                {"<c:barChart/>", XML::kForeignType}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.child);
    // The uri is a made-up one for every row, which shows that the class of the child comes from
    // its element name and not from the uri.
    Part part(Root("a:graphic", std::string("<a:graphicData uri=\"urn:any\">") + c.child + "</a:graphicData>"));
    part.Parse();
    XML::ParserBranchBase* data = Find(part.Document(), "graphicData");
    ASSERT_EQ(data->GetChildren().Size(), 1u);
    // Foreign content still counts as a child; it is told apart by its type id, not by its
    // absence.
    EXPECT_EQ(Child(data, 0)->GetTypeID(), c.type);
    // Foreign content is written back as it came.
    EXPECT_NE(part.Write().find(std::string(c.child).substr(0, 8)), std::string::npos);
  }
}

// Children that the models place apart from the published schemas keep
// their places on writing.
TEST(OOXMLDrawingSchemaTest, ParticularModelsKeepTheirOrder) {
  // The order is compared as a list of local names, once after reading and once after a full write
  // and second read, because a writer that sorted children by the model would pass the first check
  // and fail the second.
  const struct {
    const char* part;
    const char* parent;
    const char* children;  // after parsing and again after writing and parsing
  } kCases[] = {
      {"<p:pic><p:nvPicPr/><mc:AlternateContent/><p:blipFill/><p:spPr/></p:pic>", "pic",
       "nvPicPr,AlternateContent,blipFill,spPr"},
      {"<p:spTree><p:nvGrpSpPr/><p:grpSpPr/><mc:AlternateContent/><p:sp/><p:extLst/><p:pic/>"
       "<p:contentPart r:id=\"rId3\"/></p:spTree>",
       "spTree", "nvGrpSpPr,grpSpPr,AlternateContent,sp,extLst,pic,contentPart"},
      {"<wp:anchor><wp:simplePos/><wp:positionH/><wp:positionV/><mc:AlternateContent/><wp:extent/>"
       "<wp:wrapNone/><wp:docPr/><a:graphic/></wp:anchor>",
       "anchor", "simplePos,positionH,positionV,AlternateContent,extent,wrapNone,docPr,graphic"},
      {"<a:p><a:pPr/><a:r/><a:br/><a:r/><a14:m><m:oMath/></a14:m><a:endParaRPr/></a:p>", "p",
       "pPr,r,br,r,m,endParaRPr"},
      {"<c:plotArea><c:layout/><c:valAx/><c:barChart/><c:spPr/><c:catAx/><c:lineChart/></c:plotArea>", "plotArea",
       "layout,valAx,barChart,spPr,catAx,lineChart"},
      {"<c:chartSpace><c:roundedCorners val=\"0\"/><mc:AlternateContent><mc:Choice Requires=\"c14\">"
       "<c14:style val=\"102\"/></mc:Choice><mc:Fallback><c:style val=\"2\"/></mc:Fallback></mc:AlternateContent>"
       "<c:chart/></c:chartSpace>",
       "chartSpace", "roundedCorners,AlternateContent,chart"},
      {"<a:gs pos=\"0\"><a:color><a:srgbClr val=\"FF0000\"/></a:color></a:gs>", "gs", "color"},
      {"<p:oleObj><p:pic/><p:embed/></p:oleObj>", "oleObj", "pic,embed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.part);
    std::string text = c.part;
    // The root element gets the namespace declarations.
    const size_t close = text.find_first_of(" >", 1);
    // The declarations go behind the root's name, before its first attribute or closing bracket:
    // in <a:gs pos="0"> at index 5, in <p:pic> at index 6. The search starts at 1 to skip the
    // opening bracket.
    text.insert(close, kNs);
    Part part(text);
    part.Parse();
    XML::ParserBranchBase* parent = Find(part.root.GetRootElement(), c.parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(ChildNames(parent), c.children);
    // Matching names are not enough, because a foreign child keeps its name as well; the type id
    // proves that the model accepted the child at this place.
    for (XML::ParserBranchBase* child : parent->GetChildren()) {
      EXPECT_NE(child->GetTypeID(), XML::kForeignType) << child->GetLocalName().ToStdString();
    }
    // The output is parsed as a new part instead of being compared as text, so the check is about
    // order and does not depend on how the writer spells things.
    Part again(part.Write());
    again.Parse();
    EXPECT_EQ(ChildNames(Find(again.root.GetRootElement(), c.parent)), c.children);
  }
  // Both branches hold an element with the local name "style", but from different namespaces and
  // with different classes. The second lookup therefore starts inside Fallback, so that it cannot
  // stop at the c14 element.
  Part chart(Root("c:chartSpace", "<mc:AlternateContent><mc:Choice Requires=\"c14\"><c14:style val=\"102\"/>"
                                  "</mc:Choice><mc:Fallback><c:style val=\"2\"/></mc:Fallback></mc:AlternateContent>"));
  chart.Parse();
  auto* style = static_cast<c14::CT::Style*>(Find(chart.Document(), "style"));
  ASSERT_EQ(style->GetTypeID(), TypeId::c14_Style);
  EXPECT_EQ(style->m_val.Get(), 102);
  EXPECT_EQ(Find(Find(chart.Document(), "Fallback"), "style")->GetTypeID(), TypeId::c_DmlStyle);
  // Math sits in a paragraph through the a14:m wrapper, which has to be a known class so that its
  // content is reached.
  Part math(Root("a:p", "<a14:m><m:oMathPara><m:oMath/></m:oMathPara></a14:m>"));
  math.Parse();
  EXPECT_EQ(Find(math.Document(), "m")->GetTypeID(), TypeId::a14_TextMath);
}

TEST(OOXMLDrawingSchemaTest, ExtensionsTakeOnlyTheirListedChildren) {
  // Three children are listed for this extension and get their classes; c15:other is not listed,
  // becomes foreign and must survive writing. The first is a c: class although its element is in
  // the c15 namespace.
  Part chart(Root("c:ext", "<c15:layout/><c15:showDataLabelsRange val=\"1\"/><c15:datalabelsRange/><c15:other/>",
                  " uri=\"{02D57815-91ED-43cb-92C2-25804820EDAC}\""));
  chart.Parse();
  XML::ParserBranchBase* ext = chart.Document();
  ASSERT_EQ(ext->GetChildren().Size(), 4u);
  EXPECT_EQ(Child(ext, 0)->GetTypeID(), TypeId::c_DmlLayout);
  EXPECT_EQ(Child(ext, 1)->GetTypeID(), TypeId::c_Boolean);
  EXPECT_EQ(Child(ext, 2)->GetTypeID(), TypeId::c15_SeriesDataLabelsRange);
  EXPECT_EQ(Child(ext, 3)->GetTypeID(), XML::kForeignType);
  EXPECT_NE(chart.Write().find("<c15:other/>"), std::string::npos);

  // Here the known child is the pointer to the drawing of a diagram. a14:hiddenFill is not listed,
  // so it is kept as foreign together with everything below it.
  Part drawing(Root("a:ext", "<dsp:dataModelExt relId=\"rId6\"/><a14:hiddenFill><a:solidFill/></a14:hiddenFill>",
                    " uri=\"http://schemas.microsoft.com/office/drawing/2008/diagram\""));
  drawing.Parse();
  ext = drawing.Document();
  EXPECT_EQ(Child(ext, 0)->GetTypeID(), TypeId::dsp_DataModelExtBlock);
  EXPECT_EQ(Child(ext, 1)->GetTypeID(), XML::kForeignType);
  const std::string out = drawing.Write();
  // The whole subtree is compared, since losing the a:solidFill inside the foreign element would
  // go unnoticed if just the outer tag were searched for.
  EXPECT_NE(out.find("<a14:hiddenFill><a:solidFill/></a14:hiddenFill>"), std::string::npos) << out;
}

TEST(OOXMLDrawingSchemaTest, PresentationEdgeCases) {
  Part part(Root("p:sld",
                 "<p:cSld><p:bg><p:bgRef idx=\"1001\"/></p:bg><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/>"
                 "<p:cNvSpPr/><p:nvPr><p:ph type=\"ctrTitle\"/></p:nvPr></p:nvSpPr><p:extLst/></p:sp></p:spTree>"
                 "<p:extLst/></p:cSld><mc:AlternateContent><mc:Choice Requires=\"p14\"><p:transition spd=\"slow\"/>"
                 "</mc:Choice><mc:Fallback><p:transition/></mc:Fallback></mc:AlternateContent><p:timing><p:tnLst>"
                 "<p:par><p:cTn id=\"1\"><p:childTnLst><p:set><p:cBhvr><p:cTn id=\"2\"/><p:tgtEl><p:spTgt spid=\"2\">"
                 "<p:bg/></p:spTgt></p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>"));
  part.Parse();
  XML::ParserBranchBase* sld = part.Document();
  auto* slide = static_cast<p::CT::Slide*>(sld);
  // An attribute missing from the markup stays unset; no default is filled in, so a reader of
  // m_show has to decide what its absence means.
  EXPECT_FALSE(slide->m_show.IsSet());
  XML::ParserBranchBase* csld = Find(sld, "cSld");
  // The children of cSld are bg, spTree and extLst in this order, hence the indexes 0 and 2.
  EXPECT_EQ(Child(csld, 0)->GetTypeID(), TypeId::p_Background);
  EXPECT_EQ(Child(csld, 2)->GetTypeID(), TypeId::p_ExtensionList);
  // An extLst below a shape has a class other than the one below cSld. Likewise, bg is a
  // background in cSld but an empty marker inside a spTgt, so a local name alone does not justify
  // a cast.
  EXPECT_EQ(Find(Find(sld, "sp"), "extLst")->GetTypeID(), TypeId::p_ExtensionListModify);
  EXPECT_EQ(Find(Find(sld, "spTgt"), "bg")->GetTypeID(), TypeId::p_Empty);
  EXPECT_EQ(static_cast<p::CT::Placeholder*>(Find(sld, "ph"))->m_type.Get(), 1069);
  // Content of a Choice is typed like content placed directly in the slide, so code that looks for
  // a transition finds the same class in either place.
  EXPECT_EQ(Find(Find(sld, "Choice"), "transition")->GetTypeID(), TypeId::p_SlideTransition);
  EXPECT_EQ(Find(sld, "tnLst")->GetTypeID(), TypeId::p_TimeNodeList);

  // The entry has two attributes with the local name "id", told apart by their prefix: the plain
  // one is the number 256 and r:id is the relationship "rId2".
  Part list(Root("p:sldIdLst", "<p:sldId id=\"256\" r:id=\"rId2\"/>"));
  list.Parse();
  auto* id = static_cast<p::CT::SlideIdListEntry*>(Child(list.Document(), 0));
  EXPECT_EQ(id->m_id.Get(), 256u);
  EXPECT_EQ(id->m_r_id.Get().ToStdString(), "rId2");

  Part layout(Root("p:sldLayout", "", " type=\"title\""));
  layout.Parse();
  // 570 is the token "title", the same id that the word has as a placeholder type.
  EXPECT_EQ(static_cast<p::CT::SlideLayout*>(layout.Document())->m_type.Get(), 570);
}

// One element name, several classes: the parent's model decides.
TEST(OOXMLDrawingSchemaTest, TheParentDecidesTheClassOfAName) {
  // Rows with the same element name differ in their parent, and so in the class expected:
  // dgm:title alone stands for three classes. Converters must therefore go by type id and not by
  // name before they cast.
  const struct {
    const char* part;
    const char* element;
    UInt16 type;
  } kCases[] = {
      {"<dgm:styleDef><dgm:title val=\"t\"/></dgm:styleDef>", "title", TypeId::dgm_SDName},
      {"<dgm:colorsDef><dgm:title val=\"t\"/></dgm:colorsDef>", "title", TypeId::dgm_CTName},
      {"<dgm:layoutDef><dgm:title val=\"t\"/></dgm:layoutDef>", "title", TypeId::dgm_Name},
      {"<dgm:styleDef><dgm:styleLbl name=\"n\"/></dgm:styleDef>", "styleLbl", TypeId::dgm_StyleLabel},
      {"<dgm:colorsDef><dgm:styleLbl name=\"n\"/></dgm:colorsDef>", "styleLbl", TypeId::dgm_CTStyleLabel},
      {"<p:presentation><p:custShowLst><p:custShow name=\"s\" id=\"1\"/></p:custShowLst></p:presentation>",
       "custShow", TypeId::p_CustomShow},
      {"<p:presentationPr><p:showPr><p:custShow id=\"1\"/></p:showPr></p:presentationPr>", "custShow",
       TypeId::p_CustomShowId},
      {"<p:sld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>", "masterClrMapping",
       TypeId::a_EmptyElement},
      {"<dsp:dataModelExt relId=\"rId6\" minVer=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"/>",
       "dataModelExt", 335},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.part);
    std::string text = c.part;
    // A slash is among the characters searched for, because it too can end the name of a root that
    // has no content.
    text.insert(text.find_first_of(" >/", 1), kNs);
    Part part(text);
    part.Parse();
    XML::ParserBranchBase* e = Find(part.root.GetRootElement(), c.element);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetTypeID(), c.type);
  }
  Part style(Root("a:tcTxStyle", "<a:fontRef idx=\"minor\"/>", " b=\"on\""));
  style.Parse();
  const XML::SimpleTypeInfo* type = nullptr;
  // This b is an enumeration with words such as "on", whose id is 72, and not a boolean; reading
  // it as one would misinterpret the storage.
  EXPECT_EQ(static_cast<XML::ST::EnumBase*>(Attribute(style.Document(), "b", &type))->Get(), 72);
  EXPECT_EQ(static_cast<XML::ST::EnumBase*>(Attribute(Child(style.Document(), 0), "idx"))->Get(), 480);
  // Relationship attributes match only with their prefix.
  Part ids(Root("dgm:relIds", "", " r:dm=\"rId1\" lo=\"rId2\""));
  ids.Parse();
  // The holder exists for both attributes, as both are in the table. What differs is IsSet: r:dm
  // was matched with its prefix, while lo came without one and was not taken.
  EXPECT_TRUE(static_cast<XML::ST::StringBase*>(Attribute(ids.Document(), "dm"))->IsSet());
  EXPECT_FALSE(static_cast<XML::ST::StringBase*>(Attribute(ids.Document(), "lo"))->IsSet());
  // A chart-extension value: element text as the leaf value, idx beside it.
  Part data(Root("cx:numDim", "<cx:lvl ptCount=\"1\"><cx:pt idx=\"3\">12.5</cx:pt></cx:lvl>", " type=\"val\""));
  data.Parse();
  XML::ParserBranchBase* pt = Find(data.Document(), "pt");
  ASSERT_EQ(pt->GetTypeID(), TypeId::cx_NumericValue);
  // The text of the element is stored through a descriptor of its own, not through the attribute
  // table, so it is reached by GetValueDescriptor and has the type double.
  EXPECT_EQ(static_cast<XML::ST::NumberBase<double>*>(pt->GetValueDescriptor()->member(pt))->Get(), 12.5);
  EXPECT_EQ(static_cast<XML::ST::NumberBase<UInt32>*>(Attribute(pt, "idx"))->Get(), 3u);
}

// An element group's base points back at the element that holds the group's
// children; an attribute group holds its attributes, first in the table.
TEST(OOXMLDrawingSchemaTest, GroupBasesPointBackAndHoldTheirAttributes) {
  // The asvg prefix is declared on the element itself, as it is not among the shared declarations.
  Part part(Slide("<p:pic><p:nvPicPr/><p:blipFill><a:blip r:embed=\"rId2\"><a:extLst><a:ext uri=\"{96DAC541}\">"
                  "<asvg:svgBlip xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" "
                  "r:embed=\"rId3\"/></a:ext></a:extLst></a:blip></p:blipFill><p:spPr><a:prstGeom prst=\"rect\"/>"
                  "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:pic>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  auto* sppr = static_cast<a::CT::ShapeProperties*>(Find(doc, "spPr"));
  // Shape properties have the fill and the geometry group as bases. Taking references to the bases
  // shows that code knowing just a group can still get to the element.
  const a::EG::FillProperties& fill = *sppr;
  const a::EG::Geometry& geometry = *sppr;
  // The pointer must name the complete element, not the base inside it, since the group's children
  // are found through the element's list of children.
  EXPECT_EQ(fill.m_fillPropertiesGroup, sppr);
  EXPECT_EQ(geometry.m_geometryGroup, sppr);
  // Both groups lead to the same list, so the fill group also shows prstGeom. Code that looks for
  // a fill has to pick by type id and skip what belongs to another group.
  EXPECT_EQ(ChildNames(fill.m_fillPropertiesGroup), "prstGeom,solidFill");
  const a::AG::Blob& blip = *static_cast<a::CT::Blip*>(Find(doc, "blip"));
  EXPECT_EQ(blip.m_embed.Get().ToStdString(), "rId2");
  auto* svg = static_cast<asvg::CT::SVGBlip*>(Find(doc, "svgBlip"));
  ASSERT_EQ(svg->GetTypeID(), TypeId::asvg_SVGBlip);
  // The same attribute group is a base of both the plain picture and its SVG variant, so one
  // routine can read the relationship id from either: rId2 from the first, rId3 from the second.
  EXPECT_EQ(static_cast<const a::AG::Blob&>(*svg).m_embed.Get().ToStdString(), "rId3");
  Part layout(Root("p:sldLayout", "", " type=\"obj\" showMasterSp=\"0\""));
  layout.Parse();
  auto* l = static_cast<p::CT::SlideLayout*>(layout.Document());
  // The markup gives type first, but the table starts with the group's attribute, so the order
  // follows the class and not the text.
  EXPECT_EQ(l->GetAttributeTable()[0].name.ToStdString(), "showMasterSp");
  EXPECT_EQ(static_cast<const p::AG::ChildSlide&>(*l).m_showMasterSp.Get(), 0);
  // The layout has two groups of the same name, one for attributes and one for elements, so the
  // cast has to say which of them is meant.
  EXPECT_EQ(static_cast<const p::EG::ChildSlide&>(*l).m_childSlideGroup, l);
}

// A part in the strict namespaces is written back in them, not turned into
// a transitional part that keeps strict value forms.
TEST(OOXMLDrawingSchemaTest, StrictNamespacesAreWrittenBackAsRead) {
  // Written out without the shared helper, whose declarations are in the transitional namespaces
  // and would make the check for their absence fail.
  Part part("<a:theme xmlns:a=\"http://purl.oclc.org/ooxml/drawingml/main\" name=\"T\"><a:themeElements>"
            "<a:clrScheme name=\"c\"><a:dk1><a:srgbClr val=\"000000\"><a:tint val=\"80%\"/></a:srgbClr></a:dk1>"
            "</a:clrScheme></a:themeElements></a:theme>");
  part.Parse();
  // A strict element gets the same class as its transitional counterpart, so converters need no
  // second set of types.
  EXPECT_EQ(Find(part.root.GetRootElement(), "tint")->GetTypeID(), TypeId::a_PositiveFixedPercentage);
  const std::string out = part.Write();
  EXPECT_NE(out.find("xmlns:a=\"http://purl.oclc.org/ooxml/drawingml/main\""), std::string::npos) << out;
  // No transitional namespace may slip into the output. A strict value such as "80%" under a
  // transitional declaration would be a mix of both forms.
  EXPECT_EQ(out.find("schemas.openxmlformats.org"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:tint val=\"80%\"/>"), std::string::npos) << out;
}

// Reactions hold user names and provider ids: written back as they came.
TEST(OOXMLDrawingSchemaTest, CommentReactionsRoundTrip) {
  // Kept apart from the root so that the written part can be searched for exactly this text,
  // including the order of the attributes.
  const std::string body =
      "<cr:reaction reactionType=\"1\"><cr:reactionInfo dateUtc=\"2024-01-02T03:04:05Z\">"
      "<cr:user userId=\"S::someone@example.com::1\" userName=\"Some &amp; One\" userProvider=\"AD\"/>"
      "</cr:reactionInfo></cr:reaction>";
  Part part(Root("cr:reactions", body));
  part.Parse();
  XML::ParserBranchBase* root = part.Document();
  EXPECT_EQ(root->GetTypeID(), TypeId::cr_CommentReactions);
  auto* user = static_cast<cr::CT::User*>(Find(root, "user"));
  ASSERT_EQ(user->GetTypeID(), TypeId::cr_User);
  // The reader decodes the ampersand, so the holder has "Some & One". The writer has to encode it
  // again, or the comparison with the original text below would fail.
  EXPECT_EQ(user->m_userName.Get().ToStdString(), "Some & One");
  EXPECT_EQ(static_cast<cr::CT::CommentReaction*>(Find(root, "reaction"))->m_reactionType.Get(), 1);
  EXPECT_NE(part.Write().find(body), std::string::npos) << part.Write();
}

// Timing trees, diagram layout nodes and group shapes nest without limit in
// the schemas; the root caps the depth, and a tree at the cap is read and
// written back without any recursive walk.
TEST(OOXMLDrawingSchemaTest, DeepTreesParseAndWriteBackUpToTheCap) {
  // A cycle lists the elements that may contain one another. Apart from the one-element case, its
  // last step repeats an earlier place in the nesting, from which the chain can go on.
  const struct {
    const char* root;
    std::vector<const char*> cycle;
  } kCases[] = {{"p:timing", {"p:tnLst", "p:par", "p:cTn", "p:childTnLst", "p:par", "p:cTn", "p:childTnLst"}},
                {"dgm:layoutDef", {"dgm:layoutNode", "dgm:choose", "dgm:if", "dgm:forEach", "dgm:layoutNode"}},
                {"p:spTree", {"p:grpSp"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.root);
    // Returns a part with exactly the given number of nested elements. The root counts as the
    // first, so the loop adds depth - 1 names.
    auto nested = [&](int depth) {
      std::vector<std::string> names;
      for (int i = 1; i < depth; ++i) {
        // After the first pass, the cycle repeats without its opening step.
        const size_t n = c.cycle.size();
        // With the five diagram steps, i from 1 to 5 gives k from 0 to 4; i = 6 gives 1 + 0 % 4 =
        // 1, so dgm:choose follows the closing layoutNode, and i = 10 comes to 1 again. A cycle of
        // one element stays at 0, which also avoids a remainder by zero.
        const size_t k = i <= static_cast<int>(n) ? i - 1 : (n > 1 ? 1 + (i - 1 - n) % (n - 1) : 0);
        names.push_back(c.cycle[k]);
      }
      std::string s;
      for (const std::string& n : names) s += "<" + n + ">";
      // The end tags are added in reverse order, so the innermost element is closed first.
      for (auto it = names.rbegin(); it != names.rend(); ++it) s += "</" + *it + ">";
      return Root(c.root, s);
    };
    // This depth has to stay within kMaxSchemaDepth, as going beyond the cap makes parsing fail.
    Part ok(nested(1000));
    ASSERT_NO_THROW(ok.Parse());
    UInt32 depth = 0;
    UInt32 foreign = 0;
    // Each element has at most one child, so following the first child visits the whole chain. A
    // loop is used instead of recursion, so the check itself puts no load on the stack.
    for (XML::ParserBranchBase* e = ok.Document(); e; e = e->GetChildren().Empty() ? nullptr : Child(e, 0)) {
      ++depth;
      // Adds 1 for a foreign element. A sum of 0 proves that the models accept the nesting at each
      // level, not just that it was kept as unknown content.
      foreign += e->GetTypeID() == XML::kForeignType;
    }
    EXPECT_EQ(depth, 1000u);
    EXPECT_EQ(foreign, 0u);
    const std::string out = ok.Write();
    Part again(out);
    ASSERT_NO_THROW(again.Parse());
    // The second output is compared with the first and not with the input, because the writer may
    // spell an element differently from the hand-made text.
    EXPECT_EQ(again.Write(), out);
    // One element above the cap has to be refused with an exception. The try block is used so that
    // the message can be looked at as well as the type.
    Part deep(nested(kMaxSchemaDepth + 1));
    try {
      deep.Parse();
      // Reached just when parsing did not throw, which would mean that the cap had no effect.
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("XML parse error"), std::string::npos) << e.what();
    }
    // Exactly at the cap parsing must still succeed. Together with the case before, this fixes the
    // limit to a single element, so an error of one in the count shows on either side.
    Part at_cap(nested(kMaxSchemaDepth));
    EXPECT_NO_THROW(at_cap.Parse());
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
