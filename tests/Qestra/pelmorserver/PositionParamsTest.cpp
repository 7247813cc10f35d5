// The position and the count of a text range are whole numbers: "abc" or
// "2.5" is refused, not read as 0 or 2, and of the negative counts only -1
// (to the end of the box) is taken. A refused range changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"

namespace kyv::Qestra::test {
namespace {

class PositionParamsTest : public ServerTest {};

// The box's text read back whole.
std::string BoxText(StateStepper& s, const std::string& oid) {
  // The reply to Copy Text replaces the one in s.last, so a caller takes the box's OID out of the
  // Edit Page reply before calling this.
  s.Run("<Command Name='Copy Text' OID='" + oid + "'/>");
  return ChildText(s.last, "Text");
}

TEST_F(PositionParamsTest, ARangeThatIsNotWholeNumbersIsRefusedAndChangesNothing) {
  const std::string in =
      WriteTemp("position_params.pdf", OnePagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n",
                                                  CourierFont()));
  // Copy Text ends the line with a newline that the page's own string does not hold, so each
  // expected text carries one.
  const std::string whole = "Alpha bravo charlie delta echo\n";
  struct Case {
    const char* command;
    const char* attrs;
  };
  // Each row breaks one value and keeps the rest usable. "3x" and "2.5" start with digits, so a
  // reader that stops at the first bad character would accept them; 99999999999 does not fit in 32
  // bits.
  const std::vector<Case> refused = {
      {"Delete Text", "Pos='abc' GlyphCount='5'"},
      {"Delete Text", "Pos='6' GlyphCount='x'"},
      {"Delete Text", "Pos='6' GlyphCount='-3'"},
      {"Delete Text", "Pos='6' GlyphCount='-2'"},
      {"Delete Text", "Pos='2.5' GlyphCount='3'"},
      {"Delete Text", "Pos='6' GlyphCount='3x'"},
      {"Delete Text", "Pos='' GlyphCount='3'"},
      {"Delete Text", "Pos='6' GlyphCount='99999999999'"},
      {"Set Italic", "Pos='6' GlyphCount='-3'"},
      {"Set Bold", "Pos='six' GlyphCount='5'"},
      {"Insert Text", "Pos='abc'"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.command) + " " + c.attrs);
    // A fresh state for each row: a range wrongly accepted in one cannot alter the text the next
    // one compares.
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string oid = FirstTextOid(s.last);
    ASSERT_FALSE(oid.empty());
    std::string xml = "<Command Name='" + std::string(c.command) + "' OID='" + oid + "' " + c.attrs + ">";
    // Insert Text gets something to insert, so that the bad position is what it is refused for.
    if (std::string(c.command) == "Insert Text") xml += "<Text>zz</Text>";
    xml += "</Command>";
    EXPECT_EQ(s.Run(xml), std::vector<std::string>{"Error:24"});
    // The status alone would not show an edit made before the refusal, so the text is compared
    // too.
    EXPECT_EQ(BoxText(s, oid), whole);
  }
  // Whole numbers, -1 among them, still name their range.
  struct Taken {
    const char* attrs;
    const char* left;
  };
  // Positions count from 0: "bravo " is 6 to 11, so six characters from 6 take the word and its
  // space. Position 19 is the space after "charlie", and -1 deletes from there through "echo".
  // Blanks around a number and a leading plus are accepted.
  const std::vector<Taken> taken = {
      {"Pos='6' GlyphCount='6'", "Alpha charlie delta echo\n"},
      {"Pos=' 6 ' GlyphCount='+6'", "Alpha charlie delta echo\n"},
      {"Pos='19' GlyphCount='-1'", "Alpha bravo charlie\n"},
  };
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.attrs);
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string oid = FirstTextOid(s.last);
    EXPECT_EQ(s.Run("<Command Name='Delete Text' OID='" + oid + "' " + t.attrs + "/>"), std::vector<std::string>{"OK"});
    EXPECT_EQ(BoxText(s, oid), t.left);
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
