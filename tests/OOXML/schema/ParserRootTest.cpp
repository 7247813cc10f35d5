#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "OOXML/schema/Schema_w.h"
#include "OOXML/schema/Schema_x.h"
#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

TEST(OOXMLParserRootTest, WorksheetCellsBecomeTypedElements) {
  Part part(std::string("<worksheet xmlns=\"") + kX +
            "\"><sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\" s=\"3\"><v>7</v></c>"
            "<c r=\"B1\"><f>A1*2</f><v>14</v></c></row></sheetData></worksheet>");
  part.Parse();
  XML::ParserBranchBase* ws = part.Document();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->GetTypeID(), TypeId::x_Worksheet);
  XML::ParserBranchBase* row = Child(Child(ws, 0), 0);
  EXPECT_EQ(row->GetTypeID(), TypeId::x_Row);
  auto* c = static_cast<x::CT::Cell*>(Child(row, 0));
  ASSERT_EQ(c->GetTypeID(), 152);
  EXPECT_EQ(c->m_r.Get().ToStdString(), "A1");
  EXPECT_EQ(c->m_t.Get(), Tok::s);
  EXPECT_EQ(c->m_s.Get(), 3u);
  EXPECT_EQ(Child(c, 0)->GetText().ToStdString(), "7");
  EXPECT_EQ(Child(Child(row, 1), 0)->GetTypeID(), TypeId::x_CellFormula);
  const std::string out = part.Write();
  EXPECT_NE(out.find("<x:c r=\"A1\" s=\"3\" t=\"s\"><x:v>7</x:v></x:c>"), std::string::npos) << out;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
