// The word-processing classes as their transcribed class tables give them.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "OOXML/schema/Schema_m.h"
#include "OOXML/schema/Schema_w.h"
#include "OOXML/schema/Schema_w14.h"
#include "OOXML/schema/Schema_wp.h"
#include "OOXML/schema/SchemaGroups.h"
#include "OOXML/schema/SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// One class binds many single-value elements, which only their names tell
// apart, and the parent decides between classes of one element name.
TEST(OOXMLWordClassTableTest, SingleValueElementsTakeTheirParentsClass) {
  // jc stands under both pPr and tblPr, and spacing could stand under pPr or rPr, so a class
  // chosen by element name alone would be wrong for one of each pair. The fixture puts both kinds
  // side by side in one document.
  Part part(WordDocument(
      "<w:p><w:pPr><w:jc w:val=\"center\"/><w:spacing w:after=\"120\"/><w:bidi/></w:pPr>"
      "<w:r><w:rPr><w:b/><w:vanish w:val=\"0\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"12pt\"/>"
      "<w:spacing w:val=\"-20\"/></w:rPr><w:footnoteRef/></w:r></w:p>"
      "<w:tbl><w:tblPr><w:jc w:val=\"right\"/></w:tblPr><w:tblGrid/></w:tbl>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  XML::ParserBranchBase* ppr = Find(doc, "pPr");
  XML::ParserBranchBase* rpr = Find(doc, "rPr");
  XML::ParserBranchBase* tblpr = Find(doc, "tblPr");
  // Each row searches under its own parent. Looking up jc from the document could not tell the
  // paragraph's alignment from the table's.
  struct Case {
    XML::ParserBranchBase* parent;
    const char* element;
    UInt16 type;
  } cases[] = {
      {ppr, "jc", w::CT::Jc::kTypeId},          {ppr, "bidi", w::CT::OnOff::kTypeId},
      {rpr, "b", w::CT::OnOff::kTypeId},         {rpr, "vanish", w::CT::OnOff::kTypeId},
      {rpr, "sz", w::CT::HpsMeasure::kTypeId},   {rpr, "spacing", w::CT::SignedTwipsMeasure::kTypeId},
      {tblpr, "jc", w::CT::JcTable::kTypeId},    {doc, "footnoteRef", w::CT::Empty::kTypeId},
  };
  for (const Case& c : cases) {
    XML::ParserBranchBase* e = Find(c.parent, c.element);
    // A missing element has to stop the test here, since the next line reads through the pointer.
    ASSERT_NE(e, nullptr) << c.element;
    EXPECT_EQ(e->GetTypeID(), c.type) << c.element;
  }
  // The paragraph's spacing has separate attributes such as w:after, so it must not get the class
  // with a single signed value that the run's spacing gets.
  EXPECT_NE(Find(ppr, "spacing")->GetTypeID(), w::CT::SignedTwipsMeasure::kTypeId);

  // A size is a number of half points, or a measure with its unit kept as text.
  auto* sz = static_cast<w::CT::HpsMeasure*>(Find(rpr, "sz"));
  // The value has two forms, a number and a text, and IsSet on the value covers both. For 24 the
  // number is set; for 12pt below, IsSet holds although m_uint is not set.
  ASSERT_TRUE(sz->m_val.IsSet());
  EXPECT_EQ(sz->m_val.m_uint.Get(), 24u);
  auto* szcs = static_cast<w::CT::HpsMeasure*>(Find(rpr, "szCs"));
  ASSERT_TRUE(szcs->m_val.IsSet());
  EXPECT_FALSE(szcs->m_val.m_uint.IsSet());
  EXPECT_EQ(szcs->m_val.m_text.Get().ToStdString(), "12pt");
  // The table above ties this element to SignedTwipsMeasure, which the cast relies on. A negative
  // value is used because condensed text needs the sign kept.
  auto* spacing = static_cast<w::CT::SignedTwipsMeasure*>(Find(rpr, "spacing"));
  EXPECT_EQ(spacing->m_val.m_int.Get(), -20);

  // 12pt equals 24 half points, yet it has to be written as 12pt again: the unit form is carried
  // through, not turned into a number.
  const std::string out = part.Write();
  EXPECT_NE(out.find("<w:szCs w:val=\"12pt\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<w:footnoteRef/>"), std::string::npos) << out;
}

// Paragraph and run content through the element groups of the tables: what
// each element becomes where the groups place it.
TEST(OOXMLWordClassTableTest, ParagraphAndRunContentFollowTheirGroups) {
  // Several elements stand in less usual places: a paragraph directly in a paragraph, a drawing
  // beside the runs, a break directly in a hyperlink, and a hyperlink and a simple field inside a
  // run. Each still gets its typed class there.
  Part part(WordDocument(
      "<w:p><w:pPr/><w:p><w:r><w:t>inner</w:t></w:r></w:p>"
      "<w:drawing><wp:inline/></w:drawing>"
      "<w:hyperlink><w:br/><w:r><w:t>link</w:t></w:r></w:hyperlink>"
      "<w:commentReference w:id=\"1\"/>"
      "<w:r><w:delText>gone</w:delText><w:instrText xml:space=\"preserve\"> PAGE </w:instrText><w:tab/>"
      "<w:hyperlink/><w:fldSimple/></w:r>"
      "<w:customXml><w:r/></w:customXml><m:oMath/><m:acc/></w:p>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  // Two paragraphs are nested, and the checks below need the outer one with its nine children; the
  // inner one has a single run.
  XML::ParserBranchBase* outer = Find(doc, "p");
  ASSERT_NE(outer, nullptr);
  const auto kids = outer->GetChildren();
  // Custom XML is foreign, and so is a math object outside m:oMath.
  const UInt16 expected[] = {w::CT::PPr::kTypeId,       w::CT::P::kTypeId,      w::CT::Drawing::kTypeId,
                             w::CT::Hyperlink::kTypeId, w::CT::Markup::kTypeId, w::CT::R::kTypeId,
                             XML::kForeignType,         m::CT::OMath::kTypeId,  XML::kForeignType};
  // Foreign elements keep their slot in the child list, so customXml at index 6 and the bare m:acc
  // at index 8 count towards the nine. The size is asserted first because the loop and the lookups
  // below index into the list; rows must follow the fixture's order.
  ASSERT_EQ(kids.Size(), std::size(expected));
  for (UInt32 i = 0; i < std::size(expected); ++i) EXPECT_EQ(kids[i]->GetTypeID(), expected[i]) << i;
  EXPECT_EQ(Find(kids[3], "br")->GetTypeID(), w::CT::Br::kTypeId);

  // Index 5 is the run with the deleted text, not the run inside the hyperlink, which is a child
  // of index 3.
  XML::ParserBranchBase* run = kids[5];
  const auto run_kids = run->GetChildren();
  ASSERT_EQ(run_kids.Size(), 5u);
  EXPECT_EQ(run_kids[0]->GetTypeID(), w::CT::Text::kTypeId);
  EXPECT_EQ(static_cast<w::CT::Text*>(run_kids[0])->m_value.Get().ToStdString(), "gone");
  // delText and instrText share the class of an ordinary w:t, and the blanks around PAGE belong to
  // the value, so trimming would fail here.
  EXPECT_EQ(static_cast<w::CT::Text*>(run_kids[1])->m_value.Get().ToStdString(), " PAGE ");
  // A tab carries no data of its own and shares the Empty class that footnoteRef has in the test
  // above.
  EXPECT_EQ(run_kids[2]->GetTypeID(), w::CT::Empty::kTypeId);
  EXPECT_EQ(run_kids[3]->GetTypeID(), w::CT::Hyperlink::kTypeId);
  EXPECT_EQ(run_kids[4]->GetTypeID(), w::CT::SimpleField::kTypeId);
  EXPECT_EQ(Find(doc, "t")->GetTypeID(), w::CT::Text::kTypeId);
}

// Three properties of the tables are checked on parsed instances: which classes report themselves
// as ordered, that group bases refer to their owning element, and where an attribute group's rows
// stand in the element's attribute table.
TEST(OOXMLWordClassTableTest, TablesOrderedClassesAndGroupBases) {
  struct Case {
    const char* xml;
    const char* element;
    bool ordered;
  } cases[] = {
      {"<w:p/>", "p", true},
      {"<w:p><w:r/></w:p>", "r", true},
      {"<w:p><w:hyperlink/></w:p>", "hyperlink", false},
      {"<w:p><w:r><w:drawing/></w:r></w:p>", "drawing", false},
      {"<w:p><w:r><w:pict/></w:r></w:p>", "pict", true},
      {"<w:p><w:r><w:object/></w:r></w:p>", "object", true},
  };
  for (const Case& c : cases) {
    // Every row parses its own small document, in which the element stands where its parent
    // accepts it; the run in the last three rows is there only to hold the drawing, picture or
    // object.
    Part part(WordDocument(c.xml));
    part.Parse();
    XML::ParserBranchBase* e = Find(part.Document(), c.element);
    ASSERT_NE(e, nullptr) << c.element;
    EXPECT_EQ(e->IsOrdered(), c.ordered) << c.element;
  }
  Part part(WordDocument("<w:p w:rsidR=\"00AB12CD\" w14:paraId=\"1A2B3C4D\" w14:textId=\"77777777\"/>"));
  part.Parse();
  EXPECT_TRUE(part.Document()->IsOrdered());
  EXPECT_TRUE(Find(part.Document(), "body")->IsOrdered());
  auto* p = static_cast<w::CT::P*>(Find(part.Document(), "p"));
  // Every element-group base points back at its element.
  EXPECT_EQ(p->m_pContentGroup, p);
  // One element can have several group bases. The paragraph has one for its own content and one
  // for math content, and each needs its own pointer back to the same object.
  EXPECT_EQ(p->m_mathContentGroup, p);
  auto* body = static_cast<w::CT::Body*>(Find(part.Document(), "body"));
  EXPECT_EQ(body->m_blockLevelEltsGroup, body);
  // The paragraph ids are held by their attribute group, after the
  // paragraph's own revision ids in its table.
  const w14::AG::Parids& ids = *p;
  // The reference above binds without a cast because the paragraph class derives from the
  // attribute group, so an id parsed on the paragraph is visible through that base.
  EXPECT_TRUE(ids.m_paraId.IsSet());
  std::string order;
  for (const XML::AttributeInfo& row : p->GetAttributeTable()) order += row.name.ToStdString() + " ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // first seven rows are fixed, and rows after textId may change freely.
  EXPECT_EQ(order.rfind("rsidRPr rsidR rsidDel rsidP rsidRDefault paraId textId", 0), 0u) << order;
  const std::string out = part.Write();
  // Both ids must come back with their prefix and all eight digits; 00AB12CD would fail if its
  // leading zeros were lost.
  EXPECT_NE(out.find("w14:paraId=\"1A2B3C4D\""), std::string::npos) << out;
  EXPECT_NE(out.find("w:rsidR=\"00AB12CD\""), std::string::npos) << out;
}

// Run children are written in the run's order whatever order they came in;
// a Word 2003 style root takes its inline font table, styles and settings.
TEST(OOXMLWordClassTableTest, RunsWriteInTableOrderAndTheOldRootTakesItsParts) {
  // The text comes before the run properties here, which is the reverse of the order expected in
  // the output.
  Part part(WordDocument("<w:p><w:r><w:t>x</w:t><w:rPr><w:b/></w:rPr></w:r></w:p>"));
  part.Parse();
  const std::string out = part.Write();
  EXPECT_LT(out.find("<w:rPr>"), out.find("<w:t>")) << out;

  // This document is put together by hand because its root is wordDocument, and the font table,
  // styles and settings are children of that root.
  Part old(std::string("<w:wordDocument xmlns:w=\"") + kW +
           "\"><w:docPr/><w:fonts/><w:styles/><w:body><w:p/></w:body></w:wordDocument>");
  old.Parse();
  XML::ParserBranchBase* root = old.Document();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetTypeID(), w::CT::Document2003::kTypeId);
  EXPECT_EQ(Find(root, "fonts")->GetTypeID(), w::CT::FontsList::kTypeId);
  EXPECT_EQ(Find(root, "styles")->GetTypeID(), w::CT::Styles::kTypeId);
  // Under this root docPr holds settings. The wp:docPr of a drawing shares only the local name.
  EXPECT_EQ(Find(root, "docPr")->GetTypeID(), w::CT::Settings::kTypeId);
  EXPECT_EQ(Find(root, "body")->GetTypeID(), w::CT::Body::kTypeId);
  const std::string written = old.Write();
  // The elements were read as docPr, fonts, styles, body, but body is written before fonts and
  // fonts before docPr, so the root's order decides and not the input's.
  EXPECT_LT(written.find("<w:fonts"), written.find("<w:docPr")) << written;
  EXPECT_LT(written.find("<w:body"), written.find("<w:fonts")) << written;
}

// What the written file needs kept: the paragraph mark's run properties after
// the paragraph properties, the ids of the section properties' attribute
// group, and a word-processing shape's children in the order they came.
TEST(OOXMLWordClassTableTest, WrittenPropertiesKeepTheOrderReadersNeed) {
  // The paragraph mark's rPr is placed first in pPr, ahead of pStyle and jc, so that writing has
  // to move it. The shape has bodyPr ahead of spPr, the reverse of the schema's sequence, and
  // there writing has to leave the order alone.
  Part part(WordDocument(
      "<w:p><w:pPr><w:rPr><w:b/></w:rPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"left\"/>"
      "<w:sectPr w:rsidR=\"00112233\"><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr>"
      "<w:r><w:drawing>"
      "<wp:anchor distT=\"0\" relativeHeight=\"5\" wp14:anchorId=\"0A0B0C0D\""
      " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\">"
      "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>10</wp:posOffset>"
      "</wp:positionH><wp:extent cx=\"1\" cy=\"1\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
      "<wp:docPr id=\"1\" name=\"s\"/><a:graphic><a:graphicData"
      " uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
      "<wps:wsp xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
      "<wps:cNvSpPr/><wps:bodyPr/><wps:spPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
      "</w:drawing></w:r></w:p>"));
  part.Parse();
  XML::ParserBranchBase* doc = part.Document();
  auto* sect = static_cast<w::CT::SectPr*>(Find(doc, "sectPr"));
  ASSERT_NE(sect, nullptr);
  // The revision id is read as a hexadecimal number, so 00112233 becomes 0x112233; the check on
  // the written sectPr further down needs the zeros padded back.
  EXPECT_EQ(sect->m_rsidR.Get(), 0x00112233u);
  auto* anchor = static_cast<wp::CT::Anchor*>(Find(doc, "anchor"));
  ASSERT_EQ(anchor->GetTypeID(), wp::CT::Anchor::kTypeId);
  // The wrap element reaches the anchor through a group base, which refers back to the anchor as
  // the paragraph's groups do to the paragraph.
  EXPECT_EQ(anchor->m_wrapTypeGroup, anchor);
  EXPECT_EQ(Find(anchor, "wrapSquare")->GetTypeID(), wp::CT::WrapSquare::kTypeId);

  const std::string out = part.Write();
  const size_t style = out.find("<w:pStyle");
  const size_t mark = out.find("<w:rPr><w:b/></w:rPr>");
  // A failed find returns npos, the largest size_t, and any found offset is less than that.
  // Without this check the comparisons with mark on the right could pass although the properties
  // were never written.
  ASSERT_NE(mark, std::string::npos) << out;
  EXPECT_LT(style, mark) << out;
  EXPECT_LT(out.find("<w:jc"), mark) << out;
  EXPECT_LT(mark, out.find("<w:sectPr")) << out;
  EXPECT_NE(out.find("<w:sectPr w:rsidR=\"00112233\">"), std::string::npos) << out;
  // The wp14 prefix is declared on the anchor itself, not on the root, and the attribute must
  // still come out under it.
  EXPECT_NE(out.find("wp14:anchorId=\"0A0B0C0D\""), std::string::npos) << out;
  EXPECT_LT(out.find("<wps:bodyPr/>"), out.find("<wps:spPr/>")) << out;
}

// Math through its table: runs among the equations of a math paragraph keep
// their place, the math run's text stays a text leaf, on/off properties are
// booleans, and the equation reaches its content through its groups.
TEST(OOXMLWordClassTableTest, MathFollowsItsTable) {
  // The math paragraph has four children: its properties, an equation, a word-processing run and a
  // second equation. The second equation mixes namespaces, with w:ins in its control properties
  // and a w:t in a math run.
  Part part(WordDocument(
      "<w:p><m:oMathPara><m:oMathParaPr><m:jc m:val=\"left\"/></m:oMathParaPr><m:oMath><m:r><m:t>a</m:t></m:r>"
      "</m:oMath><w:r><w:br/></w:r><m:oMath><m:f><m:fPr><m:ctrlPr><w:ins w:id=\"1\" w:author=\"x\"/></m:ctrlPr>"
      "</m:fPr><m:num><m:r><m:rPr><m:lit m:val=\"off\"/></m:rPr><w:t>1</w:t></m:r></m:num><m:den/></m:f></m:oMath>"
      "</m:oMathPara></w:p>"));
  part.Parse();
  XML::ParserBranchBase* para = Find(part.Document(), "oMathPara");
  ASSERT_NE(para, nullptr);
  // The count protects the indexes used next: 0 is the properties, 1 the first equation, 2 the run
  // between the equations.
  ASSERT_EQ(para->m_child_count, 4u);
  EXPECT_EQ(Child(para, 2)->GetTypeID(), w::CT::R::kTypeId);
  auto* math = static_cast<m::CT::OMath*>(Child(para, 1));
  // The type id is confirmed before a member that belongs to the equation class is read through
  // the cast pointer.
  ASSERT_EQ(math->GetTypeID(), m::CT::OMath::kTypeId);
  EXPECT_EQ(math->m_oMathElementsGroup, math);
  EXPECT_EQ(Find(para, "ins")->GetTypeID(), w::CT::RPrChange::kTypeId);
  XML::ParserBranchBase* lit = Find(para, "lit");
  ASSERT_EQ(lit->GetTypeID(), m::CT::OnOff::kTypeId);
  // An explicit off must stay distinct from a missing attribute: the value is set, and it is
  // false.
  EXPECT_TRUE(static_cast<m::CT::OnOff*>(lit)->m_val.IsSet());
  EXPECT_FALSE(static_cast<m::CT::OnOff*>(lit)->m_val.IsTrue());
  // The search is narrowed to the numerator first because the first equation also has a t, holding
  // a, and the lookup goes by local name without a prefix.
  XML::ParserBranchBase* text = Find(Find(para, "num"), "t");
  ASSERT_EQ(text->GetTypeID(), w::CT::Text::kTypeId);
  EXPECT_EQ(static_cast<w::CT::Text*>(text)->m_value.Get().ToStdString(), "1");

  const std::string out = part.Write();
  // The closing bracket in the pattern keeps it from matching the start of m:oMathPara, and first
  // + 1 lets the later search move past the first equation to the second.
  const size_t first = out.find("<m:oMath>");
  const size_t brk = out.find("<w:r><w:br/></w:r>");
  ASSERT_NE(brk, std::string::npos) << out;
  EXPECT_LT(first, brk) << out;
  EXPECT_LT(brk, out.find("<m:oMath>", first + 1)) << out;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
