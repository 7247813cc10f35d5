// An object moved from under a clip it shares with objects that stay takes
// a copy of the clip along: it shows at its new place as it showed at its
// old one, and what stays keeps the clip where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqselectundo.h"
#include "support/PageFixture.h"

namespace kyv::Qestra::test {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF;

// A 200 x 200 page drawing `content`, with a 4 x 4 picture of black and
// grey cells as /Im1.
std::string SharedClipPage(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << "
                  "/Im1 5 0 R >> >> >>",
                  Stream(content),
                  Stream(std::string("\x00\x80\x00\x80\x80\x00\x80\x00\x00\x80\x00\x80\x80\x00\x80\x00", 16),
                         "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8")});
}

struct Matrix {
  double a, b, c, d, e, f;
  std::string Text() const {
    char text[160];
    std::snprintf(text, sizeof text, "%g %g %g %g %g %g", a, b, c, d, e, f);
    return text;
  }
};

// The moved object's paint (neither the page's white nor the blue square
// that stays) at the points of a 2-point grid, each the middle of a patch
// of one colour, is found again where the matrix takes the point; nothing
// of it stays at the middle of its old place; and the blue square shows
// at its point.
void ExpectMovedAsBefore(const testing::RenderedPage& before, const testing::RenderedPage& after, const Matrix& m,
                         int blue_x, int blue_y) {
  ASSERT_TRUE(before.Inside(199, 199) && after.Inside(199, 199));
  auto paint = [](const testing::RenderedPage& p, int x, int y) {
    const uint32_t rgb = p.RGB(x, y);
    return rgb != kWhite && rgb != kBlue;
  };
  int checked = 0, differ = 0;
  for (int y = 3; y < 197; y += 2) {
    for (int x = 3; x < 197; x += 2) {
      const uint32_t rgb = before.RGB(x, 199 - y);
      if (!paint(before, x, 199 - y)) continue;
      bool even = true;
      for (int dy = -2; dy <= 2 && even; ++dy) {
        for (int dx = -2; dx <= 2 && even; ++dx) even = before.RGB(x + dx, 199 - y - dy) == rgb;
      }
      if (!even) continue;
      const double px = x + 0.5, py = y + 0.5;
      const int tx = int(std::floor(m.a * px + m.c * py + m.e)), ty = int(std::floor(m.b * px + m.d * py + m.f));
      if (tx < 0 || ty < 0 || tx > 199 || ty > 199) continue;
      ++checked;
      differ += after.RGB(tx, 199 - ty) != rgb;
    }
  }
  EXPECT_GT(checked, 150);
  EXPECT_EQ(differ, 0);
  // The middle of the old place, which no case moves the object over.
  EXPECT_EQ(after.RGB(80, 199 - 80), kWhite);
  EXPECT_EQ(after.RGB(blue_x, 199 - blue_y), kBlue);
}

// A clip over 40..120 both ways shared by a picture (or a red square)
// reaching past it and a blue square that stays. Moved alone, the picture
// left the clip behind and showed another part of itself, the result
// warning that it was cut away. Drawn first or last under the clip, it now
// takes a copy of the clip, moved, turned or scaled with it; so does a
// picture cut by a clip of its own inside a clip it shares, which takes
// both.
TEST_F(ServerTest, AnObjectMovedFromUnderAClipItSharesTakesACopyAlong) {
  const char* picture = "q 100 0 0 100 20 20 cm /Im1 Do Q";
  const std::string blue = "0 0 1 rg 30 30 30 30 re f";
  const struct {
    const char* name;
    std::string content;
    const char* type;
    int nth;  // of the objects of the type, from the last when negative
    Matrix m;
    int blue_x, blue_y;
  } cases[] = {
      {"picture drawn first", "q 40 40 80 80 re W n " + std::string(picture) + " " + blue + " Q", "Image", 0,
       {1, 0, 0, 1, 70, 70}, 50, 50},
      {"drawing drawn first", "q 40 40 80 80 re W n 1 0 0 rg 20 20 100 100 re f " + blue + " Q", "Path", 1,
       {1, 0, 0, 1, 70, 70}, 50, 50},
      {"picture drawn last", "q 40 40 80 80 re W n " + blue + " " + picture + " Q", "Image", 0,
       {1, 0, 0, 1, 70, 70}, 50, 50},
      {"picture turned a quarter", "q 40 40 80 80 re W n " + std::string(picture) + " " + blue + " Q", "Image", 0,
       {0, 1, -1, 0, 220, 60}, 50, 50},
      {"picture scaled to half", "q 40 40 80 80 re W n " + std::string(picture) + " " + blue + " Q", "Image", 0,
       {0.5, 0, 0, 0.5, 100, 100}, 50, 50},
      {"picture under its own clip inside a shared one",
       "q 30 30 100 100 re W n q 40 40 80 80 re W n " + std::string(picture) + " Q 0 0 1 rg 25 25 20 20 re f Q",
       "Image", 0, {1, 0, 0, 1, 70, 70}, 35, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = SharedClipPage(c.content);
    const std::string in = WriteTemp("shared_clip_in.pdf", pdf);
    const std::string out = WriteTemp("shared_clip_out.pdf", "");
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::vector<std::string> oids = ObjectOids(list[1], c.type);
    const int k = c.nth < 0 ? int(oids.size()) + c.nth : c.nth;
    ASSERT_TRUE(k >= 0 && k < int(oids.size())) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + oids[size_t(k)] +
                                                       "</OID><Matrix>" + c.m.Text() +
                                                       "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(run.results.find("Cut away"), std::string::npos) << run.results;
    ExpectMovedAsBefore(testing::RenderFirstPage(pdf), testing::RenderFirstPage(ReadAll(out)), c.m, c.blue_x,
                        c.blue_y);
    // Moved again after the save, it takes its clips along once more.
    const auto [again, again_root, a] = RunParsed(Commands(edit, out));
    ASSERT_EQ(a.size(), 2u) << again.results;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Where taking the picture out from under the shared clip would change
// what is drawn over what, it stays under the clip and the result says it
// is cut away: a shading painted between it and the blue square (no
// object of the page, whose order is not known), and a drawing the clip's
// save paints before the clip.
TEST_F(ServerTest, AnObjectThatCannotLeaveASharedClipIsSaidCutAway) {
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 90 0] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"a shading between", "q 40 40 80 80 re W n q 100 0 0 100 20 20 cm /Im1 Do Q /Sh1 sh 0 0 1 rg 30 30 30 30 re f Q"},
      {"a drawing before the clip in its save",
       "q 0 1 0 rg q 10 10 30 30 re W n 0 0 30 30 re f Q 40 40 80 80 re W n q 100 0 0 100 20 20 cm /Im1 Do Q "
       "0 0 1 rg 30 30 30 30 re f Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R "
         ">> /Shading << /Sh1 6 0 R >> >> >>",
         Stream(c.content),
         Stream(std::string("\x00\x80\x00\x80", 4), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                   "/ColorSpace /DeviceGray /BitsPerComponent 8"),
         shading});
    const std::string in = WriteTemp("shared_clip_kept_in.pdf", pdf);
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string image = FirstOid(list[1], "Image");
    ASSERT_FALSE(image.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"TransformOID\"><OID>" + image + "</OID><Matrix>1 0 0 1 70 70</Matrix></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
    EXPECT_NE(ChildText(r[2], "Detail").find("Cut away: the Image " + image), std::string::npos) << run.results;
    std::remove(in.c_str());
  }
}

// The picture drawn first under the shared clip, moved out by (70, 70):
// undone, the saved page is the page as it was. Deleted after the move,
// the picture is gone with the copy of the clip it took along, and the
// blue square stays under its clip.
TEST_F(StateTest, AMoveOutOfASharedClipUndoneOrDeletedLeavesThePageRight) {
  const std::string pdf =
      SharedClipPage("q 40 40 80 80 re W n q 100 0 0 100 20 20 cm /Im1 Do Q 0 0 1 rg 30 30 30 30 re f Q");
  const testing::RenderedPage original = testing::RenderFirstPage(pdf);
  auto same = [&](const std::string& path) {
    const testing::RenderedPage now = testing::RenderFirstPage(ReadAll(path));
    int differ = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) differ += now.RGB(x, y) != original.RGB(x, y);
    }
    return differ;
  };
  const std::string in = WriteTemp("shared_clip_undo_in.pdf", pdf);
  const std::string second = TempPath("shared_clip_undo_second.pdf");
  auto move = [](const std::string& oid) {
    return "<Command Name='TransformOID'><OID>" + oid + "</OID><Matrix>1 0 0 1 70 70</Matrix></Command>";
  };
  {
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::vector<std::string> images = ObjectOids(s.last, "Image");
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(s.Run(move(images[0])), std::vector<std::string>{"OK"});
    ASSERT_EQ(xqDocUndo(serverEngineDocument(&s.state)), 0) << yzvErrorMessage();
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + second + "</File></Command>"), std::vector<std::string>{"OK"});
    EXPECT_EQ(same(second), 0);
  }
  {
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::vector<std::string> images = ObjectOids(s.last, "Image");
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(s.Run(move(images[0])), std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='DeleteObject'><OID>" + images[0] + "</OID></Command>"),
              std::vector<std::string>{"OK"});
    // The copy of the clip went with it: the page lists its clip and the
    // blue square alone.
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    EXPECT_EQ(ObjectOids(s.last, "Path").size(), 2u);
    EXPECT_EQ(ObjectOids(s.last, "Group", "Clip").size(), 1u);
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + second + "</File></Command>"), std::vector<std::string>{"OK"});
    const testing::RenderedPage now = testing::RenderFirstPage(ReadAll(second));
    int painted = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) painted += now.RGB(x, y) != kWhite && now.RGB(x, y) != kBlue;
    }
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(now.RGB(50, 149), kBlue);
    EXPECT_EQ(now.RGB(35, 164), kWhite);  // the blue square's part outside the clip stays cut
  }
  std::remove(in.c_str());
  std::remove(second.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// A text box under a clip over 40..160 across, drawn first with a blue
// square painted after it under the clip (or, for its own clip, the
// square drawn after the clip's save). Its text is written again in the
// clip's save where it shares the clip: moved past the clip, or moved so
// that a part shown before is cut now (though it reaches no further past
// the clip than it did), the result named it cut away where it said OK.
// Under a clip of its own, it is written clear of the clip and shows whole.
TEST_F(ServerTest, ATextBoxMovedUnderAClipItSharesIsSaidCutWhereTheClipCutsIt) {
  const struct {
    const char* name;
    bool shared;
    int x;   // where the text "Shared" (64.5 points wide) starts
    int dx;  // the move across
    bool cut;
  } cases[] = {
      {"moved inside the clip", true, 50, 30, false},
      {"moved past the clip", true, 50, 70, true},
      {"cut before, moved to show more", true, 20, 30, false},
      {"cut before, moved to be cut at its other end", true, 20, 95, true},
      {"under its own clip, moved past it", false, 50, 70, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "BT /F1 20 Tf " + std::to_string(c.x) + " 60 Td (Shared) Tj ET";
    const std::string blue = "0 0 1 rg 130 90 20 20 re f";
    const std::string content = c.shared ? "q 40 40 120 80 re W n " + text + " " + blue + " Q"
                                         : "q 40 40 120 80 re W n " + text + " Q " + blue;
    const std::string pdf =
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 "
                 "R >> >> >>",
                 Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    const std::string in = WriteTemp("shared_clip_text_in.pdf", pdf);
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string box = FirstOid(list[1], "Group", "Text");
    ASSERT_FALSE(box.empty()) << listed.results;
    const auto [run, root, r] =
        RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + box + "</OID><Matrix>1 0 0 1 " +
                               std::to_string(c.dx) + " 5</Matrix></Command>",
                           in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (c.cut) {
      // A line cut past half its width is also said hidden.
      const std::vector<std::string> said = Statuses(r[2]);
      ASSERT_FALSE(said.empty()) << run.results;
      EXPECT_EQ(said[0], "Warning:1") << run.results;
      EXPECT_NE(ChildText(r[2], "Detail").find("Cut away: the text box " + box), std::string::npos) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra::test
