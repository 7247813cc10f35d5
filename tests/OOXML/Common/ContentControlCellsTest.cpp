// Cell-level content controls: display texts, list items, placeholders,
// dates and deleted custom-XML ranges.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/Common/ContentControlCells.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;

// A cell-level control stands in a table row.
std::string InRow(const std::string& sdt) { return Body("<w:tbl><w:tr><w:sdt>" + sdt + "</w:sdt></w:tr></w:tbl>"); }

// Control builds a one-cell control from the given sdtPr content and text and returns what
// BuildDynamicContentText wrote into the result. Without a state the call gets a fresh local one,
// so nothing carries over between calls; a test that checks state changes passes its own. The
// extra markup lands inside sdtContent, ahead of the cell.
CellContentControl Control(const std::string& sdt_pr, const std::string& text, WordConverterState* state = nullptr,
                           const std::string& extra = "") {
  Part part(InRow("<w:sdtPr>" + sdt_pr + "</w:sdtPr><w:sdtContent>" + extra + "<w:tc><w:p><w:r><w:t>" + text +
                  "</w:t></w:r></w:p></w:tc></w:sdtContent>"));
  WordConverterState local;
  CellContentControl result;
  BuildDynamicContentText(*part.Find("sdt"), result, state != nullptr ? *state : local);
  return result;
}

TEST(ContentControlCells, DisplayTexts) {
  // Two texts in one run with a break between them: the break adds no character, so the result is
  // "ab".
  Part multi(InRow("<w:sdtPr><w:text/></w:sdtPr><w:sdtContent><w:tc><w:p><w:r><w:t>a</w:t><w:br/>"
                   "<w:t>b</w:t></w:r></w:p></w:tc></w:sdtContent>"));
  WordConverterState state;
  CellContentControl plain;
  BuildDynamicContentText(*multi.Find("sdt"), plain, state);
  EXPECT_TRUE(plain.valid);
  EXPECT_EQ(plain.text, "ab");

  // The shown text is looked up among the display texts and replaced by the item's value, so "Yes"
  // gives "Y". "Maybe" matches no item and leaves the result invalid.
  const std::string list = "<w:dropDownList><w:listItem w:displayText=\"Yes\" w:value=\"Y\"/></w:dropDownList>";
  EXPECT_EQ(Control(list, "Yes").text, "Y");
  EXPECT_FALSE(Control(list, "Maybe").valid);
  EXPECT_FALSE(Control("<w:showingPlcHdr/>", "").valid);
  EXPECT_TRUE(Control("<w:showingPlcHdr/>", "Click here").valid);
}

TEST(ContentControlCells, DatesParseOrFallBack) {
  const auto date = [](const char* full) {
    return std::string("<w:date w:fullDate=\"") + full + "\"><w:dateFormat w:val=\"yyyy/mm/dd\"/></w:date>";
  };
  EXPECT_EQ(Control(date("2023-04-05T00:00:00Z"), "5 April").text, "2023/04/05");
  // An unreadable fullDate falls back to the shown text; with no text to fall back on, the call
  // throws.
  EXPECT_EQ(Control(date("tomorrow"), "soon").text, "soon");
  EXPECT_THROW(Control(date("tomorrow"), ""), OOXMLBadOfficeDocException);
}

TEST(ContentControlCells, DeletedRangeEndsAtItsMarker) {
  WordConverterState state;
  state.deleted_custom_xml_range = true;
  state.deleted_custom_xml_range_id = 7;
  // The open range has id 7, so the end marker for 6 must leave it open. Only the matching marker
  // closes it and resets the id to -1.
  Control("", "x", &state, "<w:customXmlDelRangeEnd w:id=\"6\"/>");
  EXPECT_TRUE(state.deleted_custom_xml_range);
  Control("", "x", &state, "<w:customXmlDelRangeEnd w:id=\"7\"/>");
  EXPECT_FALSE(state.deleted_custom_xml_range);
  EXPECT_EQ(state.deleted_custom_xml_range_id, -1);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
