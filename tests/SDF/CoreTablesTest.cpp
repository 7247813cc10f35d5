/*
 * Pins the fixed tables and constants of CoreTables to literal values, so that a shifted entry or
 * a changed fallback shows up at once. Name tables are read in both directions and then asked for
 * names they do not hold. The remaining checks cover number maps, language lists, text constants
 * and the file name pattern, which is compiled and applied to samples.
 */
#include "SDF/CoreTables.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>

#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"

namespace kyv {
namespace SDF {
namespace {

TEST(CoreTablesTest, NamesMapBothWaysAndUnknownNamesToUnknown) {
  struct Case {
    const NameEnumTable& table;
    const char* name;
    Int32 value;
  };
  const Case cases[] = {
      {CoreTables::ActionTypes(), "GoTo", 0},
      {CoreTables::ActionTypes(), "GoToDp", 19},
      {CoreTables::ActionTypes(), "JavaScript", 13},
      {CoreTables::AnnotTypes(), "3D", 24},
      {CoreTables::AnnotTypes(), "RichMedia", 27},
      {CoreTables::StampIcons(), "NotForPublicRelease", 5},
      {CoreTables::TextIcons(), "NewParagraph", 3},
      {CoreTables::FileAttachmentIcons(), "Paperclip", 2},
      {CoreTables::LineEndings(), "None", 9},
      {CoreTables::LineEndings(), "Butt", 5},
      {CoreTables::FieldTypes(), "Signature", 5},
      {CoreTables::ToolModes(), "Callout Text Box", 19},
      {CoreTables::ToolModes(), "Annotation Edit", 6},
  };
  // Each pair has to survive both directions: "GoTo" gives 0, and 0 gives "GoTo" back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.table.GetValue(c.name), c.value);
    EXPECT_STREQ(c.table.GetName(c.value), c.name);
  }
  EXPECT_EQ(CoreTables::ActionTypes().GetValue("GoTo3D"), 20);
  // Lookup is case-sensitive: "goto" does not find "GoTo" at 0 but falls to 20, one past "GoToDp"
  // at 19.
  EXPECT_EQ(CoreTables::ActionTypes().GetValue("goto"), 20);
  EXPECT_EQ(CoreTables::AnnotTypes().GetValue("Bogus"), 28);
  EXPECT_EQ(CoreTables::LineEndings().GetValue("none"), 10);
  // The fallback differs by table: this one answers -1, while the annotation types answer 28, the
  // last of their 29 values.
  EXPECT_EQ(CoreTables::ToolModes().GetValue("Bogus"), -1);
  EXPECT_EQ(CoreTables::ActionTypes().GetName(21), nullptr);
  EXPECT_EQ(CoreTables::AnnotTypes().Size(), 29u);
  EXPECT_EQ(CoreTables::ToolModes().Size(), 36u);
}

TEST(CoreTablesTest, FixedTextsAndNumbers) {
  EXPECT_EQ(CoreTables::ConformanceCodeMap().at(10), -1001);
  EXPECT_EQ(CoreTables::ConformanceCodeMap().at(327), -1721207);
  EXPECT_EQ(CoreTables::ConformanceCodeMap().at(62116), -1721702);
  EXPECT_STREQ(CoreTables::RecentlyUsedName().GetName(), "RecentlyUsed");
  EXPECT_EQ(CoreTables::OCRLanguages().size(), 6u);
  EXPECT_EQ(std::u16string(CoreTables::OCRLanguages()[4]), u"rus");
  // Russian is offered but is not a default, which leaves 5 of the 6 languages.
  EXPECT_EQ(CoreTables::OCRDefaultLanguages().count(u"rus"), 0u);
  EXPECT_EQ(CoreTables::OCRDefaultLanguages().size(), 5u);
  EXPECT_EQ(std::string(CoreTables::kRichTextBodyStart).rfind("<?xml version=\"1.0\"?><body ", 0), 0u);
  EXPECT_EQ(CoreTables::kIdentityMatrix.a, 1);
  EXPECT_EQ(CoreTables::kIdentityMatrix.h, 0);
}

TEST(CoreTablesTest, UnsafeFileNamePatternMatchesRunsOfReservedCharacters) {
  const boost::regex pattern(CoreTables::kUnsafeFileNamePattern);
  EXPECT_EQ(boost::regex_replace(std::string("a?b%%c*d:e|f\"g<h>i.j k\\l/m"), pattern, "_"),
            "a_b_c_d_e_f_g_h_i_j_k_l_m");
  // Dots count as reserved too, so the seven characters before x form one run and become a single
  // underscore.
  EXPECT_EQ(boost::regex_replace(std::string("../..//x"), pattern, "_"), "_x");
  EXPECT_EQ(boost::regex_replace(std::string("plain-name_1"), pattern, "_"), "plain-name_1");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
