#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Qestra/pelmorserver/ServerFixture.h"
#include "../vadrel2/FindFixture.h"

namespace kyv::Qestra::test {
namespace {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Darkest channel sum in the box of top-left pixel coordinates.
  int Darkest(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    int darkest = 765;
    for (uint32_t y = y0; y < y1 && y < height; ++y) {
      for (uint32_t x = x0; x < x1 && x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        darkest = std::min(darkest, p[0] + p[1] + p[2]);
      }
    }
    return darkest;
  }
  // Pixels in the box of the invisible characters' marks' blue: much blue,
  // little red, as no grey of the text and no white has.
  int Marked(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    int n = 0;
    for (uint32_t y = y0; y < y1 && y < height; ++y) {
      for (uint32_t x = x0; x < x1 && x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        if (p[2] > 200 && p[0] < 120 && p[2] > p[1] + 40) ++n;
      }
    }
    return n;
  }
};

Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    out.width = image.width;
    out.height = image.height;
  }
  png_image_free(&image);
  return out;
}

class RenderCommandTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    out = ScratchFolder("pelmor_render_");
  }
  std::string out;
};

TEST_F(RenderCommandTest, PagesBecomeImagesWithTextWhereTheWordsStand) {
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Render\"><File>" + out +
                                                           "/page.png</File><Scale>1</Scale></Command>",
                                                       ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"});
  int boxes = 0;
  for (ezxml_t b = ezxml_child(results[1], "BBox"); b; b = b->next) ++boxes;
  EXPECT_EQ(boxes, 2);
  const Image page = ReadPng(out + "/page-1.png");
  ASSERT_EQ(page.width, 612u);
  ASSERT_EQ(page.height, 792u);
  // "Harbour" stands at x 90 to 138, y 96 to 114 from the top (pdftotext).
  EXPECT_LT(page.Darkest(90, 96, 138, 114), 400);  // the heading is dark blue
  EXPECT_EQ(page.Darkest(400, 700, 600, 780), 765);
}

TEST_F(RenderCommandTest, SizesPatchesAndRefusals) {
  const std::string doc = ServerData("two_pages.pdf");
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Render\"><File>" + out + "/w%d.png</File><EndPage>1</EndPage><Width>100</Width></Command>"
      "<Command Name=\"Render\"><File>" + out + "/patch.png</File><EndPage>1</EndPage>"
      "<Patch><Left>0</Left><Top>792</Top><Right>306</Right><Bottom>396</Bottom></Patch></Command>"
      "<Command Name=\"Render\"><File>" + out + "/empty.png</File><EndPage>1</EndPage>"
      "<Patch><Left>5</Left><Top>5</Top><Right>5</Right><Bottom>5</Bottom></Patch></Command>"
      "<Command Name=\"Render\"><File>" + out + "/huge.png</File><Scale>1000000</Scale></Command>"
      "<Command Name=\"Render\"><EndPage>1</EndPage></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(results[3]), std::vector<std::string>{"Error:12"});
  EXPECT_EQ(Statuses(results[4]), std::vector<std::string>{"Error:24"});
  EXPECT_EQ(Statuses(results[5]), std::vector<std::string>{"Error:11"});
  const Image narrow = ReadPng(out + "/w1.png");
  EXPECT_EQ(narrow.width, 100u);
  EXPECT_EQ(narrow.height, 129u);  // the page's proportion
  const Image patch = ReadPng(out + "/patch.png");
  EXPECT_EQ(patch.width, 306u);
  EXPECT_EQ(patch.height, 396u);
  EXPECT_LT(patch.Darkest(90, 96, 138, 114), 400);
}

// A page past the last one is not drawn, and the answer never says OK
// for it: a start past the end is refused as Edit Page refuses a page that
// does not exist; a range running past the end draws the pages there are
// and stays a warning. Place Image on one page past the end is refused too
// (it answered OK, placing nothing).
TEST_F(RenderCommandTest, APagePastTheLastIsRefusedOrWarnedNeverOK) {
  const std::string doc = ServerData("two_pages.pdf");
  auto render = [&](const std::string& name, const std::string& range) {
    return "<Command Name=\"Render\"><File>" + out + "/" + name + "</File><Scale>0.25</Scale>" + range + "</Command>";
  };
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> statuses;
    std::vector<std::string> files;  // drawn, each with its page's box reported
  } cases[] = {
      {"start past the end", render("past%d.png", "<StartPage>5</StartPage>"), {"Warning:8", "Error:19"}, {}},
      {"start and end past it", render("both%d.png", "<StartPage>3</StartPage><EndPage>4</EndPage>"),
       {"Warning:8", "Warning:8", "Error:19"}, {}},
      {"end past the end", render("end%d.png", "<StartPage>2</StartPage><EndPage>5</EndPage>"), {"Warning:8"},
       {"end2.png"}},
      {"the last page", render("last%d.png", "<StartPage>2</StartPage><EndPage>LastPage</EndPage>"), {"OK"},
       {"last2.png"}},
      {"Place Image past the end",
       "<Command Name=\"Place Image\"><File>" + ServerData("green.png") +
           "</File><Rect><Left>20</Left><Top>100</Top><Right>60</Right><Bottom>60</Bottom></Rect><PageNum>3</PageNum>"
           "</Command>",
       {"Error:19"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(c.command, doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 2u) << run.results;
    EXPECT_EQ(Statuses(r[1]), c.statuses) << run.results;
    int boxes = 0;
    for (ezxml_t b = ezxml_child(r[1], "BBox"); b; b = b->next) ++boxes;
    EXPECT_EQ(boxes, int(c.files.size())) << run.results;
    for (const std::string& f : c.files) EXPECT_GT(ReadPng(out + "/" + f).width, 0u) << f;
  }
  struct stat st {};
  EXPECT_NE(::stat((out + "/past5.png").c_str(), &st), 0);
  EXPECT_NE(::stat((out + "/both3.png").c_str(), &st), 0);
}

// One line of Courier 12 (every glyph 7.2 points wide) from x 72 on the
// baseline 700, a second paragraph below it and a box of its own far
// below (baseline 400), on a page turned as given.
std::string CourierLinesPdf(int rotate = 0) {
  const std::string turned = rotate ? "/Rotate " + std::to_string(rotate) + " " : "";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + turned +
                      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET\n"
                         "BT /F1 12 Tf 72 680 Td (delta echo foxtrot) Tj ET\n"
                         "BT /F1 12 Tf 72 400 Td (golf hotel india) Tj ET\n"),
                  CourierFont()});
}

// Render draws the page as the engine holds it, edits not yet saved
// included (it drew the stored content, as if nothing had been edited),
// and marks the invisible characters only when asked, in a blue of their
// own over the page, written into nothing a save keeps.
TEST_F(RenderCommandTest, TheEditedPageIsDrawnAndItsInvisibleCharactersMarkedOnlyWhenAsked) {
  const std::string in = WriteTemp("render_marks.pdf", CourierLinesPdf());
  const std::string saved = out + "/saved.pdf";
  // The area x 60 to 300, y 640 to 720 at four pixels a point.
  const std::string area =
      "<Scale>4</Scale><BBox><Left>60</Left><Bottom>640</Bottom><Right>300</Right><Top>720</Top></BBox>";
  auto render = [&](const std::string& name, bool marks) {
    return "<Command Name=\"Render\"><File>" + out + "/" + name + "</File>" + area +
           (marks ? "<ShowInvisibles/>" : "") + "</Command>";
  };
  const auto [run, root, r] = RunParsed(Commands(
      render("before.png", false) + "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
          "<Command Name=\"Replace Text\"><Replace><From><Text>bravo</Text></From><To><Text>wonderful</Text></To>"
          "</Replace></Command>" +
          render("marked.png", true) + render("plain.png", false) + "<Command Name=\"SavePDF\"><File>" + saved +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 7u) << run.results;
  for (size_t k : {1u, 4u, 5u}) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
  const Image before = ReadPng(out + "/before.png"), marked = ReadPng(out + "/marked.png"),
              plain = ReadPng(out + "/plain.png");
  ASSERT_EQ(before.width, 960u);
  ASSERT_EQ(marked.width, 960u);
  ASSERT_EQ(plain.width, 960u);
  auto px = [](float x) { return uint32_t((x - 60) * 4); };
  auto py = [](float y) { return uint32_t((720 - y) * 4); };
  // "charlie" moved four glyphs on: where the stored page shows nothing,
  // the edited page draws its "ie".
  EXPECT_EQ(before.Darkest(px(210), py(708), px(236), py(699)), 765);
  EXPECT_LT(marked.Darkest(px(210), py(708), px(236), py(699)), 300);
  EXPECT_LT(plain.Darkest(px(210), py(708), px(236), py(699)), 300);
  // The space after "Alpha" (x 108 to 115.2) holds a dot a quarter of the
  // size up; the pilcrow follows "charlie" (ending at 237.6); the second
  // line's spaces are marked too.
  EXPECT_GT(marked.Marked(px(109), py(706), px(114.2f), py(701)), 8);
  EXPECT_GT(marked.Marked(px(238), py(709), px(244), py(700)), 20);
  EXPECT_GT(marked.Marked(px(108), py(686), px(115.2f), py(681)), 8);
  // None inside a glyph's own box nor anywhere without the switch.
  EXPECT_EQ(marked.Marked(px(72), py(709), px(107.5f), py(697)), 0);
  EXPECT_EQ(plain.Marked(0, 0, plain.width, plain.height), 0);
  EXPECT_EQ(before.Marked(0, 0, before.width, before.height), 0);
  // The glyphs are the same with the marks as without.
  EXPECT_EQ(marked.Darkest(px(72), py(709), px(107.5f), py(697)), plain.Darkest(px(72), py(709), px(107.5f), py(697)));
  // Drawn twice, the edit still waits for the save, which keeps it once.
  const std::string text = PdfText(saved, 1, 1);
  EXPECT_NE(text.find("Alpha wonderful charlie"), std::string::npos) << text;
  EXPECT_EQ(text.find("bravo"), std::string::npos) << text;
  std::remove(in.c_str());
}

// Each mark stands at its character, along the line as the page shows it:
// a dot at a space, an arrow at a line break set by Insert Text, a pilcrow
// at a paragraph's end, on an upright page and one turned a quarter.
TEST_F(RenderCommandTest, InvisibleMarksStandAtTheirCharactersOnUprightAndTurnedPages) {
  struct Case {
    int rotate;
    // Pixel of a page point at two pixels a point, the page drawn turned.
    std::function<std::pair<uint32_t, uint32_t>(float, float)> at;
  } cases[] = {
      {0, [](float x, float y) { return std::pair{uint32_t(2 * x), uint32_t(2 * (792 - y))}; }},
      {90, [](float x, float y) { return std::pair{uint32_t(2 * y), uint32_t(2 * x)}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const std::string in = WriteTemp("render_turned.pdf", CourierLinesPdf(c.rotate));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    // A line break after "Alpha ": "bravo charlie" goes to a line of its own.
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"6\"><Text>&#13;</Text></Command>"
        "<Command Name=\"Render\"><File>" + out + "/turned.png</File><Scale>2</Scale><ShowInvisibles/>"
        "<IgnoreRotation>false</IgnoreRotation></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    const Image page = ReadPng(out + "/turned.png");
    ASSERT_EQ(page.width, c.rotate ? 1584u : 1224u);
    // The marks in a box of page points, however the page is drawn.
    auto marked = [&](float x0, float y0, float x1, float y1) {
      const auto [ax, ay] = c.at(x0, y0);
      const auto [bx, by] = c.at(x1, y1);
      return page.Marked(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    };
    EXPECT_GT(marked(109, 702, 114, 706), 2) << "the space after \"Alpha\"";
    EXPECT_GT(marked(115.5f, 700, 122.4f, 708), 6) << "the break after it";
    // "bravo charlie" a line lower: its space after "bravo" (x 108 to 115.2).
    float below = 0;
    for (float y = 696; y > 670 && below == 0; y -= 0.5f) {
      if (marked(109, y - 0.5f, 114, y + 2) > 2) below = y;
    }
    EXPECT_LT(below, 697) << "the space after \"bravo\" on its own line";
    EXPECT_GT(below, 680);
    // No mark over the glyphs of "Alpha"; the pilcrow after "charlie"
    // (ending at x 165.6).
    EXPECT_EQ(marked(72, 698, 107.5f, 709), 0);
    EXPECT_GT(marked(166.5f, below - 1, 172, below + 8), 6) << "the pilcrow after \"charlie\"";
    std::remove(in.c_str());
  }
}

// A tab typed in a paragraph with no tab stops reaches the next default
// stop (every 36 points from the paragraph's left edge at x 72): the "b"
// after it stands at x 144, not at the tab's pen at x 115.2 where it ran
// into the word before. The arrow is drawn in the tab's room, clear of
// the glyph after it.
TEST_F(RenderCommandTest, ATypedTabReachesTheNextDefaultStopWithItsArrowInItsRoom) {
  const std::string in = WriteTemp("render_tab.pdf", CourierLinesPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"6\"><Text>&#9;</Text></Command>"
      "<Command Name=\"Render\"><File>" + out + "/tab.png</File><Scale>4</Scale><ShowInvisibles/>"
      "<BBox><Left>60</Left><Bottom>640</Bottom><Right>300</Right><Top>720</Top></BBox></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
  const Image page = ReadPng(out + "/tab.png");
  ASSERT_EQ(page.width, 960u);
  auto px = [](float x) { return uint32_t((x - 60) * 4); };
  auto py = [](float y) { return uint32_t((720 - y) * 4); };
  // Nothing drawn where the b stood with no room; the b at the stop.
  EXPECT_GT(page.Darkest(px(116), py(706), px(143), py(699)), 300) << "nothing over the tab's room";
  EXPECT_LT(page.Darkest(px(144), py(707.6f), px(151.2f), py(698.1f)), 300) << "the b at the stop";
  // The arrow: in the tab's room, within the line's leading (the line
  // below stands 20 points lower), none above the b.
  EXPECT_GT(page.Marked(px(115.2f), py(718), px(143.5f), py(696)), 12);
  EXPECT_EQ(page.Marked(px(144), py(718), px(152), py(712)), 0);
  std::remove(in.c_str());
}

// "ShowInvisibles" shows one box's marks: Render draws them there, and not
// in the page's other box, until the command hides them again; an edit
// drawn between keeps them.
TEST_F(RenderCommandTest, ShowInvisiblesMarksItsOwnBoxUntilSwitchedOff) {
  const std::string in = WriteTemp("render_box_marks.pdf", CourierLinesPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  auto render = [&](const std::string& name) {
    return "<Command Name=\"Render\"><File>" + out + "/" + name + "</File><Scale>2</Scale></Command>";
  };
  const std::string box = "OID=\"" + oid + "\"";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"ShowInvisibles\" " + box + ">true</Command>" + render("shown.png") +
          "<Command Name=\"Insert Text\" " + box + " Pos=\"0\"><Text>Oh </Text></Command>" + render("edited.png") +
          "<Command Name=\"ShowInvisibles\" " + box + ">false</Command>" + render("hidden.png"),
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 8u) << run.results;
  for (size_t k : {3u, 5u, 7u}) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
  auto at = [](float v) { return uint32_t(2 * v); };
  auto up = [](float y) { return uint32_t(2 * (792 - y)); };
  const Image shown = ReadPng(out + "/shown.png"), edited = ReadPng(out + "/edited.png"),
              hidden = ReadPng(out + "/hidden.png");
  ASSERT_EQ(shown.width, 1224u);
  // The space after "Alpha" (x 108 to 115.2), then after "Oh" (x 86.4 to
  // 93.6) once "Oh " stands before it.
  EXPECT_GT(shown.Marked(at(109), up(706), at(114.2f), up(701)), 2);
  EXPECT_GT(edited.Marked(at(87.4f), up(706), at(92.6f), up(701)), 2);
  EXPECT_LT(edited.Darkest(at(72), up(709), at(86), up(697)), 300);  // "Oh" drawn
  // Nothing in the other box (its space after "golf" at x 108 to 115.2).
  EXPECT_EQ(shown.Marked(0, up(420), shown.width, up(390)), 0);
  EXPECT_EQ(edited.Marked(0, up(420), edited.width, up(390)), 0);
  EXPECT_EQ(hidden.Marked(0, 0, hidden.width, hidden.height), 0);
  std::remove(in.c_str());
}

}  // namespace
// A file that cannot be made where it is asked for (in /proc, where no
// user can make one) is named with the system's reason, by SavePDF and
// Render alike: no empty message, no report of the library's insides.
TEST_F(RenderCommandTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  const std::string pdf = "/proc/pelmor_cannot_" + std::to_string(::getpid()) + ".pdf";
  const std::string png = "/proc/pelmor_cannot_" + std::to_string(::getpid()) + "_%d.png";
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"SavePDF\"><File>" + pdf + "</File></Command>"
      "<Command Name=\"Render\"><File>" + png + "</File><EndPage>1</EndPage><Scale>0.25</Scale></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(results.size(), 3u) << run.results;
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Statuses(results[i]).size(), 1u) << run.results;
    EXPECT_EQ(Statuses(results[i])[0].rfind("Error:", 0), 0u) << run.results;
    const std::string detail = ChildText(results[i], "Detail");
    EXPECT_EQ(detail.find("Conditional expression"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("Exception"), std::string::npos) << detail;
    EXPECT_NE(detail.find("/proc/pelmor_cannot_"), std::string::npos) << detail;
  }
  // Only a privileged user gets past the folder check to the write itself.
  if (::geteuid() == 0) {
    const std::string saved = ChildText(results[1], "Detail");
    const std::string named = "Unable to write '" + pdf + "': ";
    ASSERT_NE(saved.find(named), std::string::npos) << saved;
    EXPECT_GT(saved.size(), saved.find(named) + named.size() + 3) << "a reason follows: " << saved;
  }
  const std::string drawn = ChildText(results[2], "Detail");
  const std::string named = "Unable to write '/proc/pelmor_cannot_" + std::to_string(::getpid()) + "_1.png': ";
  ASSERT_NE(drawn.find(named), std::string::npos) << drawn;
  EXPECT_GT(drawn.size(), drawn.find(named) + named.size() + 3) << "a reason follows: " << drawn;
}

}  // namespace kyv::Qestra::test
