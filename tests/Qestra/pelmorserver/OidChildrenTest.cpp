// A command naming its objects by several <OID> elements acts on all of
// them, as on the items of one list: the later ones were passed over and
// the answer said OK.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"

namespace kyv::Qestra::test {
namespace {

class OidChildrenTest : public ServerTest {};

TEST_F(OidChildrenTest, EveryOidElementIsTakenAsTheListFormIs) {
  const std::string in = WriteTemp(
      "oid_children.pdf",
      OnePagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET\nBT /F1 12 Tf 72 500 Td (delta echo foxtrot) Tj ET\n"
                 "BT /F1 12 Tf 72 300 Td (golf hotel india) Tj ET\n",
                 CourierFont()));
  struct Case {
    const char* name;
    bool list;  // one element holding both, else one element each
  };
  for (const Case& c : {Case{"elements", false}, Case{"list", true}}) {
    SCOPED_TRACE(c.name);
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::vector<std::string> oids = TextBoxOids(s.last);
    ASSERT_EQ(oids.size(), 3u);
    const std::string named = c.list ? "<OID>" + oids[0] + " " + oids[2] + "</OID>"
                                     : "<OID>" + oids[0] + "</OID><OID>" + oids[2] + "</OID>";
    EXPECT_EQ(s.Run("<Command Name='DeleteObject'>" + named + "</Command>"), std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::vector<std::string> left = TextBoxOids(s.last);
    ASSERT_EQ(left.size(), 1u);
    s.Run("<Command Name='Copy Text' OID='" + left[0] + "'/>");
    EXPECT_EQ(ChildText(s.last, "Text"), "delta echo foxtrot\n");
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
