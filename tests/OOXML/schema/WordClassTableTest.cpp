// The word-processing classes as their transcribed class tables give them.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/schema/Schema_w.h"
#include "OOXML/schema/SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// One class binds many single-value elements, which only their names tell
// apart, and the parent decides between classes of one element name.
TEST(OOXMLWordClassTableTest, SingleValueElementsTakeTheirParentsClass) {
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
    ASSERT_NE(e, nullptr) << c.element;
    EXPECT_EQ(e->GetTypeID(), c.type) << c.element;
  }
  EXPECT_NE(Find(ppr, "spacing")->GetTypeID(), w::CT::SignedTwipsMeasure::kTypeId);

  // A size is a number of half points, or a measure with its unit kept as text.
  auto* sz = static_cast<w::CT::HpsMeasure*>(Find(rpr, "sz"));
  ASSERT_TRUE(sz->m_val.IsSet());
  EXPECT_EQ(sz->m_val.m_uint.Get(), 24u);
  auto* szcs = static_cast<w::CT::HpsMeasure*>(Find(rpr, "szCs"));
  ASSERT_TRUE(szcs->m_val.IsSet());
  EXPECT_FALSE(szcs->m_val.m_uint.IsSet());
  EXPECT_EQ(szcs->m_val.m_text.Get().ToStdString(), "12pt");
  auto* spacing = static_cast<w::CT::SignedTwipsMeasure*>(Find(rpr, "spacing"));
  EXPECT_EQ(spacing->m_val.m_int.Get(), -20);

  const std::string out = part.Write();
  EXPECT_NE(out.find("<w:szCs w:val=\"12pt\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<w:footnoteRef/>"), std::string::npos) << out;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
