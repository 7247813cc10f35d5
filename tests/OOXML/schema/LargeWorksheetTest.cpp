#include <gtest/gtest.h>

#include <string>

#include "OOXML/schema/Schema_x.h"
#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// Rows of 1,000 numeric cells. The benchmark parses the full million; the
// test keeps to a quarter of it to stay fast.
std::string CellSheet(int rows) {
  std::string s = std::string("<worksheet xmlns=\"") + kX + "\"><sheetData>";
  s.reserve(static_cast<size_t>(rows) * 40000);
  for (int r = 1; r <= rows; ++r) {
    const std::string row = std::to_string(r);
    s += "<row r=\"" + row + "\">";
    for (int c = 0; c < 1000; ++c) {
      s += "<c r=\"";
      s += static_cast<char>('A' + c / 26 % 26);
      s += static_cast<char>('A' + c % 26);
      s += row;
      s += "\" s=\"1\"><v>";
      s += std::to_string(r * c);
      s += "</v></c>";
    }
    s += "</row>";
  }
  return s + "</sheetData></worksheet>";
}

TEST(OOXMLLargeWorksheetTest, AQuarterMillionCellsParse) {
  Part part(CellSheet(250));
  part.Parse();
  XML::ParserBranchBase* data = Child(part.Document(), 0);
  ASSERT_EQ(data->m_child_count, 250u);
  XML::ParserBranchBase* last_row = Child(data, 249);
  ASSERT_EQ(last_row->m_child_count, 1000u);
  auto* cell = static_cast<x::CT::Cell*>(Child(last_row, 999));
  EXPECT_EQ(cell->GetTypeID(), TypeId::x_Cell);
  EXPECT_EQ(cell->m_r.Get().ToStdString(), "ML250");
  EXPECT_EQ(cell->m_s.Get(), 1u);
  EXPECT_EQ(Child(cell, 0)->GetText().ToStdString(), std::to_string(250 * 999));
  // A cell object stays small: the element base and its attribute members.
  EXPECT_LE(sizeof(x::CT::Cell), 128u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
