// Pictures a file draws as a rendering of a title's text (its shadow):
// edits that change or move the text name the picture left showing the
// old text; a move takes it along where it can.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::FirstOid;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::WriteTemp;

// A 200 × 200 page: "Shadowed title" in 12 points Helvetica at (20, 100)
// (its glyphs about 20–99 across, 97–109 up), and a dark picture of 2 × 2
// samples with a soft mask placed by `place` ("w 0 0 h x y cm") and
// drawn before the text, `between` painted between the two.
std::string TitlePage(const std::string& place, const std::string& between = "", bool masked = true) {
  const std::string mask = Stream(std::string(4, '\xff'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string image =
      Stream(std::string(4, '\x40'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8" + std::string(masked ? " /SMask 7 0 R" : ""));
  const std::string content =
      "q " + place + " cm /Im1 Do Q " + between + " BT /F1 12 Tf 20 100 Td (Shadowed title) Tj ET";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(), image, mask});
}

// The shadow: 17–104 across, 95–112 up.
const char* const kShadow = "87 0 0 17 17 95";

// Replace, Insert and the import change the title's text: the picture
// still prints the old text under the new, and the answer names it. A
// photo larger than the line, a picture without transparency of its own
// (not a rendering of letters) and one with a painting between it and the
// text are no shadow of it: OK as before.
TEST_F(ServerTest, ATitlesTextChangedNamesItsShadowPictureLeftShowingTheOldText) {
  const struct {
    const char* name;
    std::string pdf;
    bool shadow;
  } pages[] = {
      {"a shadow under the title", TitlePage(kShadow), true},
      {"a photo larger than the line", TitlePage("170 100 15 60"), false},
      {"a picture without a mask", TitlePage(kShadow, "", false), false},
      {"a square painted between", TitlePage(kShadow, "0 0 1 rg 150 20 20 20 re f"), false},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    const std::string in = WriteTemp("shadow_in.pdf", p.pdf);
    const std::string out = WriteTemp("shadow_out.pdf", "");
    // Replace Text names the picture and the box by place and page.
    const auto [replaced, replaced_root, rr] = RunParsed(
        Commands("<Command Name=\"Replace Text\"><Replace><From><Text>title</Text></From><To><Text>heading</Text>"
                 "</To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                 in));
    ASSERT_EQ(replaced.status, 0);
    ASSERT_EQ(rr.size(), 3u) << replaced.results;
    EXPECT_EQ(ChildText(rr[1], "Replaced"), "1") << replaced.results;
    const std::string said = "Left behind: the picture at 17, 112 drawn under the text box at ";
    EXPECT_EQ(replaced.results.find(said) != std::string::npos, p.shadow) << replaced.results;
    if (p.shadow) {
      EXPECT_NE(replaced.results.find(" on page 1 (its shadow) stays where it was and shows the old text"),
                std::string::npos)
          << replaced.results;
    } else {
      EXPECT_EQ(Statuses(rr[1]), std::vector<std::string>{"OK"}) << replaced.results;
    }
    // Insert Text through the server names them by OID.
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string box = FirstOid(list[1], "Group", "Text");
    const std::string picture = FirstOid(list[1], "Image");
    ASSERT_FALSE(box.empty() || picture.empty()) << listed.results;
    const auto [inserted, inserted_root, ri] = RunParsed(
        Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + box + "\" Pos=\"9\"><Text>new </Text></Command>", in));
    ASSERT_EQ(ri.size(), 3u) << inserted.results;
    if (p.shadow) {
      EXPECT_EQ(Statuses(ri[2]), std::vector<std::string>{"Warning:1"}) << inserted.results;
      EXPECT_EQ(ChildText(ri[2], "Detail"), "Left behind: the picture Image " + picture +
                                                " drawn under the text box " + box +
                                                " (its shadow) stays where it was and shows the old text");
    } else {
      EXPECT_EQ(Statuses(ri[2]), std::vector<std::string>{"OK"}) << inserted.results;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Moved, the title takes its shadow along as it takes its words: both
// stand at the new place, OK. Turned, the upright picture cannot follow:
// it stays and is named. Rows run down from the top: page point (x, y) is
// pixel (x, 200 - y); (102, 110) is the shadow's alone, past the text.
TEST_F(ServerTest, AMovedTitleTakesItsShadowAlongOrNamesItLeftBehind) {
  const struct {
    const char* name;
    const char* matrix;
    int new_x, new_y;  // where the shadow's point (102, 110) goes with the text
    bool along;
  } cases[] = {
      {"moved", "1 0 0 1 30 -40", 132, 70, true},
      {"moved and scaled with its text", "1.5 0 0 1.5 -20 -80", 133, 85, true},
      {"turned a quarter", "0 1 -1 0 200 0", 90, 102, false},
  };
  const std::string pdf = TitlePage(kShadow);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("shadow_move_in.pdf", pdf);
    const std::string out = WriteTemp("shadow_move_out.pdf", "");
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string box = FirstOid(list[1], "Group", "Text");
    const std::string picture = FirstOid(list[1], "Image");
    ASSERT_FALSE(box.empty() || picture.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + box +
                                                       "</OID><Matrix>" + c.matrix +
                                                       "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.along) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_NE(run.results.find("Left behind: the picture Image " + picture + " drawn under the text box " + box +
                                 " (its shadow) stays where it was and shows the old text"),
                std::string::npos)
          << run.results;
    }
    const testing::RenderedPage before = testing::RenderFirstPage(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(199, 199) && after.Inside(199, 199));
    EXPECT_TRUE(before.Near(102, 200 - 110, 0x404040u, 8));
    EXPECT_EQ(after.IsNear(102, 200 - 110, 0x404040u, 8), !c.along);
    if (c.along) {
      EXPECT_TRUE(after.Near(c.new_x, 200 - c.new_y, 0x404040u, 8));
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
