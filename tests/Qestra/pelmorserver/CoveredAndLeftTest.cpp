// Object commands that cover, take away or leave behind more than the
// client named: each is said in place of a plain OK.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::FirstOid;
using test::FirstTextOid;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::WriteTemp;

const char* const kEdit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";

// A 200 x 200 page of the content given, Helvetica as /F1.
std::string Page(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}


// A picture placed over lines of text hides them as one moved there does:
// the lines it covers are named with the box and the picture, where the
// answer said OK. One placed on empty room still says OK.
TEST_F(ServerTest, APicturePlacedOverTextNamesTheLinesItHides) {
  const std::string pdf = Page(
      "BT /F1 12 Tf 20 160 Td (First line of words) Tj 0 -14 Td (Second line of words) Tj "
      "0 -14 Td (Third line of words) Tj ET");
  const std::string in = WriteTemp("placed_over_in.pdf", pdf);
  const std::string out = WriteTemp("placed_over_out.pdf", "");
  const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string box = FirstTextOid(list[1]);
  ASSERT_FALSE(box.empty()) << listed.results;
  auto place = [](const char* top, const char* bottom) {
    return "<Command Name=\"Place Image\"><File>" + test::ServerData("green.png") +
           "</File><Rect><Left>10</Left><Top>" + top + "</Top><Right>190</Right><Bottom>" + bottom +
           "</Bottom></Rect><Scale>Stretch</Scale><PageNum>1</PageNum></Command>";
  };
  const struct {
    const char* name;
    std::string command;
    const char* said;  // the warning's words, or null for OK
    int y;             // a page height inside the picture
  } cases[] = {
      {"over the first two lines", place("175", "140"), "Hidden: 2 lines of the text box ", 150},
      {"over the last line", place("135", "125"), "Hidden: 1 line of the text box ", 130},
      {"below the text", place("80", "20"), nullptr, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(
        Commands(kEdit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (!c.said) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    EXPECT_NE(detail.find(c.said), std::string::npos) << run.results;
    EXPECT_NE(detail.find(box + " on page 1"), std::string::npos) << run.results;
    EXPECT_NE(detail.find("now under the Image "), std::string::npos) << run.results;
    // The picture is there, over the words, as said.
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(page.Inside(199, 199)) << page.errors;
    EXPECT_TRUE(page.Near(100, 200 - c.y, 0x14C828, 16));
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A clip group round the page lists its members after it, as the page's
// own objects: deleting or hiding the group took every text box with it
// under a plain OK. The answer names what went with it; a text box
// deleted by itself still says OK.
TEST_F(ServerTest, AGroupDeletedOrHiddenNamesTheTextBoxesItHeld) {
  const std::string pdf = Page(
      "q 0 0 200 200 re W n BT /F1 12 Tf 20 160 Td (Title words) Tj ET "
      "BT /F1 10 Tf 20 100 Td (Body words here) Tj ET Q");
  const std::string in = WriteTemp("clip_group_in.pdf", pdf);
  const std::string out = WriteTemp("clip_group_out.pdf", "");
  const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string group = FirstOid(list[1], "Group", "Clip");
  const std::string box = FirstTextOid(list[1]);
  ASSERT_FALSE(group.empty()) << listed.results;
  ASSERT_FALSE(box.empty()) << listed.results;
  const struct {
    const char* name;
    std::string command;
    const char* said;  // the warning's start, or null for OK
  } cases[] = {
      {"the group deleted", "<Command Name=\"DeleteObject\"><OID>" + group + "</OID></Command>",
       "Deleted with the group "},
      {"the group hidden", "<Command Name=\"HideOID\"><OID>" + group + "</OID></Command>", "Hidden with the group "},
      {"one box deleted", "<Command Name=\"DeleteObject\"><OID>" + box + "</OID></Command>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(
        Commands(kEdit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (!c.said) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
    // The two lines are read as one box.
    EXPECT_EQ(ChildText(r[2], "Detail"), std::string(c.said) + group + " on page 1: 1 text box") << run.results;
    // What was said went: the page is blank where the words stood.
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(page.Inside(199, 199)) << page.errors;
    bool ink = false;
    for (int x = 20; x < 100 && !ink; ++x) {
      for (int y = 160; y < 170 && !ink; ++y) ink = page.RGB(x, 200 - y) != 0xFFFFFFu;
    }
    EXPECT_FALSE(ink);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A text box drawn on its own panel inside a frame (each a rectangle drawn
// from the middle of a side, as an office program writes them) is deleted
// alone: the empty frame and panel stay, named where OK was said. Text
// running round the frame does not make it another box's. A box without a
// frame still says OK.
TEST_F(ServerTest, ADeletedFramedTextBoxNamesTheFrameAndPanelLeftBehind) {
  const std::string note =
      "0.8 0.9 1 rg 60 90 m 15 90 l 15 130 l 105 130 l 105 90 l 60 90 l h f "
      "0 0 1 RG 1 w 60 90 m 15 90 l 15 130 l 105 130 l 105 90 l 60 90 l h S "
      "0 g BT /F1 10 Tf 18 118 Td (Side note words) Tj 0 -12 Td (in the frame) Tj ET ";
  const std::string body =
      "BT /F1 10 Tf 15 132 Td (Body text above the side note box) Tj ET "
      "BT /F1 10 Tf 112 118 Td (Beside it) Tj 0 -12 Td (more words) Tj ET ";
  const struct {
    const char* name;
    std::string content;
    bool framed;
  } cases[] = {
      {"framed, with text round it", note + body, true},
      {"no frame", "0 g BT /F1 10 Tf 18 118 Td (Side note words) Tj 0 -12 Td (in the frame) Tj ET " + body, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("framed_box_in.pdf", Page(c.content));
    const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    std::string box;
    for (ezxml_t o : test::PageObjects(list[1])) {
      const char* subtype = ezxml_attr(o, "Subtype");
      ezxml_t quad = ezxml_child(o, "Quad");
      ezxml_t tl = quad ? ezxml_child(quad, "Point") : nullptr;
      const char* x = tl ? ezxml_attr(tl, "X") : nullptr;
      const char* y = tl ? ezxml_attr(tl, "Y") : nullptr;
      if (subtype && std::string(subtype) == "Text" && x && y && std::abs(std::atof(x) - 18) < 1 &&
          std::atof(y) < 130) {
        box = ezxml_attr(o, "OID");
      }
    }
    ASSERT_FALSE(box.empty()) << listed.results;
    const auto [run, root, r] =
        RunParsed(Commands(std::string(kEdit) + "<Command Name=\"DeleteObject\"><OID>" + box + "</OID></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!c.framed) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      const std::string detail = ChildText(r[2], "Detail");
      EXPECT_EQ(detail.rfind("Left behind: the frame Path ", 0), 0u) << run.results;
      EXPECT_NE(detail.find("the panel Path "), std::string::npos) << run.results;
      EXPECT_NE(detail.find(" drawn with the text box " + box), std::string::npos) << run.results;
      EXPECT_NE(detail.find("the text box was deleted without them"), std::string::npos) << run.results;
    }
    std::remove(in.c_str());
  }
}

// A cell whose frame is read down to the rule under the next row (the rule
// between the rows lies within its words' descent) holds the line typed
// into it at that foot, and draws it there, over the next row's words:
// the answer said only how far the text ran past the foot. It names the
// text the line prints over.
TEST_F(ServerTest, TextTypedIntoACellOverTheNextRowNamesTheTextItPrintsOver) {
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("0 G 0.6 w 20 164 m 220 164 l S 20 148.5 m 220 148.5 l S 20 135.5 m 220 135.5 l S "
              "20 164 m 20 135.5 l S 120 164 m 120 135.5 l S 220 164 m 220 135.5 l S "
              "BT /F1 12 Tf 24 151 Td (Anna Berg) Tj ET BT /F1 12 Tf 24 139.5 Td (Bridget Lane) Tj ET "
              "BT /F1 12 Tf 124 151 Td (North) Tj ET BT /F1 12 Tf 124 139.5 Td (South) Tj ET"),
       HelveticaFont()});
  const std::string in = WriteTemp("cell_over_row_in.pdf", pdf);
  const std::string out = WriteTemp("cell_over_row_out.pdf", "");
  const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string cell = FirstTextOid(list[1]);
  ASSERT_FALSE(cell.empty()) << listed.results;
  const auto [run, root, r] = RunParsed(Commands(std::string(kEdit) + "<Command Name=\"Insert Text\" OID=\"" + cell +
                                                     "\" Pos=\"9\"><Text> and her sons</Text></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  // One warning, that names what the line prints over.
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
  const std::string detail = ChildText(r[2], "Detail");
  EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << run.results;
  EXPECT_NE(detail.find("(" + cell + ")"), std::string::npos) << run.results;
  EXPECT_NE(detail.find("prints over the text \u201CBridget Lane\u201D"), std::string::npos) << run.results;
  // As said: the typed words are drawn across the next row's.
  const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(page.Inside(299, 199)) << page.errors;
  int ink = 0;
  for (int x = 24; x < 70; ++x) {
    for (int y = 136; y < 147; ++y) ink += page.RGB(x, 200 - y) != 0xFFFFFFu;
  }
  EXPECT_GT(ink, 0);
  // Set many times larger than its cell, the name shows no line over the
  // row below (a sliver of its glyphs at most): the answer tells how far
  // it is overset and names nothing it prints over.
  const auto [big, big_root, b] = RunParsed(Commands(std::string(kEdit) + "<Command Name=\"Set Font Size\" OID=\"" +
                                                         cell + "\" Pos=\"0\" GlyphCount=\"9\"><FontSize>150</FontSize>"
                                                         "</Command>",
                                                     in));
  ASSERT_EQ(big.status, 0);
  ASSERT_EQ(b.size(), 3u) << big.results;
  const std::string said = ChildText(b[2], "Detail");
  EXPECT_EQ(said.rfind("Overset by ", 0), 0u) << big.results;
  EXPECT_EQ(said.find("prints over"), std::string::npos) << big.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The top of each object of a page listing: its quad's first point's y,
// with its type and OID.
struct ObjectTop {
  std::string type, oid;
  double left = 0, top = 0;
};
std::vector<ObjectTop> ObjectTops(ezxml_t result) {
  std::vector<ObjectTop> out;
  for (ezxml_t o : test::PageObjects(result)) {
    ezxml_t quad = ezxml_child(o, "Quad");
    ezxml_t point = quad ? ezxml_child(quad, "Point") : nullptr;
    const char* type = ezxml_attr(o, "Type");
    const char* subtype = ezxml_attr(o, "Subtype");
    const char* oid = ezxml_attr(o, "OID");
    const char* x = point ? ezxml_attr(point, "X") : nullptr;
    const char* y = point ? ezxml_attr(point, "Y") : nullptr;
    out.push_back(ObjectTop{std::string(type ? type : "") + (subtype ? std::string("/") + subtype : ""),
                            oid ? oid : "", x ? std::atof(x) : 0, y ? std::atof(y) : 0});
  }
  return out;
}

// A body whose second paragraph runs around a side note inside its frame
// (the note on a grey panel with a border, both drawn under it): when the
// paragraph above grows or shrinks by a line, the note, its panel and its
// border move with the lines that run around it, by as much as they did,
// and the answer says so; nothing prints over the note. Where moving it
// would take it off the page, it stays, and the answer names it. A box
// beside a short last line only (a page number) is no such note (its
// warning is the tests of growth over text beside a box).
TEST_F(ServerTest, TextGrownAboveTheBoxItsLinesRunAroundTakesTheBoxAlong) {
  const struct {
    const char* what;
    int lift;             // the whole page drawn this far up
    const char* command;  // %BODY% for the body's OID
    bool moves;
    bool picture = false;  // a picture under the note, beside the paragraph's last line
  } cases[] = {
      {"grown by a line", 0,
       "<Command Name=\"Insert Text\" OID=\"%BODY%\" Pos=\"40\"><Text> It now takes another line of words, "
       "longer.</Text></Command>",
       true},
      {"shrunk by a line", 0,
       "<Command Name=\"Set Font Size\" OID=\"%BODY%\" Pos=\"0\" GlyphCount=\"70\"><FontSize>6</FontSize></Command>",
       true},
      {"grown by a replacement", 0,
       "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>ends here.</Text></From><To>"
       "<Text>ends here, after a good many more words.</Text></To></Replace></Command>",
       true},
      {"grown at the page's foot", -197,
       "<Command Name=\"Insert Text\" OID=\"%BODY%\" Pos=\"40\"><Text> It now takes another line of words, "
       "longer.</Text></Command>",
       false},
      {"grown over a picture under the note", 0,
       "<Command Name=\"Insert Text\" OID=\"%BODY%\" Pos=\"40\"><Text> It now takes another line of words, "
       "longer.</Text></Command>",
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lift = "1 0 0 1 0 " + std::to_string(c.lift) + " cm ";
    // With the picture a line more keeps beside it, short, before the
    // paragraph's last runs across the page.
    const std::string last =
        c.picture ? "0 -12 Td (foot and beside it,) Tj -90 -12 Td (then across the whole width of the page.) Tj"
                  : "-90 -12 Td (foot across the whole width of the page again.) Tj";
    const std::string picture = c.picture ? "q 82 0 0 9 18 196 cm /Im1 Do Q " : "";
    const std::string pdf = MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
         Stream("q " + lift + picture + "0.8 g 18 207 82 39 re f 0 G 0.5 w 18 207 82 39 re S "
                "BT 0 g /F1 10 Tf 20 260 Td (The first paragraph of the body runs on) Tj 0 -12 Td "
                "(across the page and ends here.) Tj ET "
                "BT /F1 10 Tf 110 236 Td (The second paragraph runs) Tj 0 -12 Td (beside the side note box) Tj "
                "0 -12 Td (and goes on past its) Tj " + last + " ET "
                "BT /F1 10 Tf 20 236 Td (Side note) Tj 0 -12 Td (in a box) Tj 0 -12 Td (of its own) Tj ET Q"),
         HelveticaFont(),
         Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8")});
    const std::string in = WriteTemp("run_around_grown_in.pdf", pdf), out = test::TempPath("run_around_grown_out.pdf");
    const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::vector<std::string> boxes = test::TextBoxOids(list[1]);
    ASSERT_EQ(boxes.size(), 2u) << listed.results;
    const std::string body = boxes[0], note = boxes[1];
    std::string command = c.command;
    if (const size_t at = command.find("%BODY%"); at != std::string::npos) command.replace(at, 6, body);
    // A replacement names the boxes by where they stood.
    const bool by_place = command.find("Replace Text") != std::string::npos;
    const auto [run, root, r] = RunParsed(
        Commands(std::string(kEdit) + command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The panel, the border and the note, as read and as saved: the paths
    // at the note's left in their order, then the second text box.
    const auto tops = [](const std::vector<ObjectTop>& objects) {
      std::vector<double> out;
      int texts = 0;
      for (const ObjectTop& o : objects) {
        if (o.type == "Path" && o.left > 15 && o.left < 19) out.push_back(o.top);
      }
      for (const ObjectTop& o : objects) {
        if (o.type == "Group/Text" && ++texts == 2) out.push_back(o.top);
      }
      return out;
    };
    const std::vector<double> was = tops(ObjectTops(list[1])), now = tops(ObjectTops(r[3]));
    ASSERT_EQ(was.size(), 3u) << listed.results;
    ASSERT_EQ(now.size(), 3u) << run.results;
    std::vector<double> moved;
    for (size_t k = 0; k < was.size(); ++k) moved.push_back(now[k] - was[k]);
    const std::vector<std::string> said = test::DetailsStartingWith(r[2], {"Moved: ", "Left in place: "});
    ASSERT_EQ(said.size(), 1u) << run.results;
    EXPECT_TRUE(test::DetailsStartingWith(r[2], {"Printed over", "Overset"}).empty() || !c.moves) << run.results;
    if (c.moves) {
      // All three by the same amount, a line's pitch or more, and the
      // answer says how far.
      EXPECT_GT(std::fabs(moved[0]), 5) << run.results;
      for (double m : moved) EXPECT_NEAR(m, moved[0], 0.01) << run.results;
      char by[32];
      std::snprintf(by, sizeof by, "%.2f points", std::fabs(moved[0]));
      const std::string head = "Moved: the text box " + (by_place ? std::string("at 20, 243") : note) +
                               " and the shapes drawn about it beside the text box " +
                               (by_place ? std::string("at 20, 267") : body) + " on page 1 moved " +
                               (moved[0] < 0 ? "down" : "up") + " by " + by;
      EXPECT_EQ(said[0].rfind(head, 0), 0u) << said[0];
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    } else {
      for (double m : moved) EXPECT_NEAR(m, 0, 0.01) << run.results;
      const std::string why =
          c.picture ? "it would run into the picture " + FirstOid(list[1], "Image") : std::string("it would run off the page");
      EXPECT_EQ(said[0], "Left in place: the text box " + note + " and the shapes drawn about it, which the lines of "
                         "the text box " + body + " on page 1 run around, stays where it was while those lines "
                         "moved down 12.00 points: " + why)
          << run.results;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A label inside a grey panel, the lines beside it set in the panel's
// column, the lines that run across where it stands outside the panel
// (above it and under it): the lines were not set round the label, the
// panel was. When the paragraph above shrinks by a line and the panel's
// lines move up, the label stays inside its panel, which stays too; no
// answer says it moved.
TEST_F(ServerTest, ALabelInAPanelStaysWhenTheLinesBesideItMove) {
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("0.8 g 18 219 264 35 re f "
              "BT 0 g /F1 10 Tf 20 270 Td (The first paragraph of the body runs on) Tj 0 -12 Td "
              "(across the page and ends here.) Tj ET "
              "BT /F1 10 Tf 110 246 Td (Read the whole list of) Tj 0 -12 Td (things to do first, then) Tj "
              "0 -12 Td (go on with the next) Tj -90 -12 Td (part of the page, across its whole width.) Tj ET "
              "BT /F1 10 Tf 20 246 Td (Begin:) Tj ET"),
       HelveticaFont()});
  const std::string in = WriteTemp("label_in_panel_in.pdf", pdf);
  const auto [listed, list_root, list] = RunParsed(Commands(kEdit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  ASSERT_EQ(test::TextBoxOids(list[1]).size(), 2u) << listed.results;
  const std::string shrink =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>The first paragraph of the body "
      "runs on across the page and ends here.</Text></From><To><Text>The first paragraph is short.</Text></To>"
      "</Replace></Command>";
  const auto [run, root, r] = RunParsed(Commands(std::string(kEdit) + shrink + kEdit, in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(r[2], "Replaced"), "1") << run.results;
  EXPECT_TRUE(test::DetailsStartingWith(r[2], {"Moved: the text box at 20, 253"}).empty()) << run.results;
  // The label (the second text box) where it stood, under the panel's top.
  const auto label_top = [](const std::vector<ObjectTop>& objects) {
    int texts = 0;
    for (const ObjectTop& o : objects) {
      if (o.type == "Group/Text" && ++texts == 2) return o.top;
    }
    return -1.0;
  };
  const double was = label_top(ObjectTops(list[1])), now = label_top(ObjectTops(r[3]));
  ASSERT_GT(was, 0) << listed.results;
  EXPECT_NEAR(now, was, 0.01) << run.results;
  EXPECT_LT(now, 254) << run.results;
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
