/*
 * Checks the XML namespace, prefix, element and attribute names held as constants for the drawing,
 * chart and spreadsheet vocabularies. The first test compares namespaces and prefixes, the second
 * a sample of names whose capitals are easy to get wrong. These texts go into XML, where names are
 * case-sensitive, so a single wrong letter would name a different element.
 */
#include "office_b2x/Common/OpenXmlLib/SchemaNameConstants.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kyv::b2xtranslator::OpenXmlLib {
namespace {

namespace S = SchemaNameConstants;

TEST(SchemaNameConstantsTest, NamespacesAndPrefixes) {
  EXPECT_STREQ(S::DrawingML::kNamespace, "http://schemas.openxmlformats.org/drawingml/2006/main");
  EXPECT_STREQ(S::DrawingML::kPrefix, "a");
  EXPECT_STREQ(S::Chart::kNamespace, "http://schemas.openxmlformats.org/drawingml/2006/chart");
  EXPECT_STREQ(S::Chart::kPrefix, "c");
  EXPECT_STREQ(S::SpreadsheetDrawing::kNamespace, "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
  EXPECT_STREQ(S::SpreadsheetDrawing::kPrefix, "xdr");
  EXPECT_STREQ(S::SpreadsheetML::kNamespace, "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
}

TEST(SchemaNameConstantsTest, TextsAreExactAndEqualTextsAgreeAcrossRuns) {
  // Holding both sides as string_view makes the comparison look at characters; comparing plain
  // character pointers would compare addresses.
  const std::pair<std::string_view, std::string_view> exact[] = {
      {S::Chart::Elements::kDLbls, "dLbls"},
      {S::Chart::Elements::kDispRSqr, "dispRSqr"},
      {S::Chart::Elements::kOfPieChart, "ofPieChart"},
      {S::Chart::Elements::kArea3DChart, "area3DChart"},
      {S::Chart::Attributes::kIdx, "idx"},
      {S::SpreadsheetDrawing::Elements::kCNvGraphicFramePr, "cNvGraphicFramePr"},
      {S::SpreadsheetDrawing::Attributes::kEditAs, "editAs"},
      {S::SpreadsheetML::Attributes::kUseFirstPageNumber, "useFirstPageNumber"},
      {S::SpreadsheetML::Attributes::kHorizontalDpi, "horizontalDpi"},
      {S::DrawingMLText::Elements::kGraphicData, "graphicData"},
      {S::DrawingMLText::Attributes::kBaseline, "baseline"},
  };
  for (const auto& [constant, text] : exact) EXPECT_EQ(constant, text);
  // The same word is defined separately in several vocabularies. Wrapping one side in string_view
  // is enough to compare the texts, and the two copies need not share storage.
  EXPECT_EQ(std::string_view(S::Chart::Elements::kOrientation), S::SpreadsheetML::Attributes::kOrientation);
  EXPECT_EQ(std::string_view(S::DrawingML::Elements::kExt), S::SpreadsheetDrawing::Elements::kExt);
  EXPECT_EQ(std::string_view(S::DrawingML::Attributes::kVal), S::Chart::Elements::kVal);
  EXPECT_EQ(std::string_view(S::Chart::Elements::kW), S::DrawingMLText::Attributes::kW);
}

}  // namespace
}  // namespace kyv::b2xtranslator::OpenXmlLib
