// The server's Replace Text goes page by page: a body grown past where
// its page's text ended is named once the command's pages are all done,
// bounded by where the other pages' bodies ended, whichever page holds
// the lowest foot.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Qestra/xqd/xqtlautofit.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

// Lines of 10-point Courier, 12 apart, the last baseline `last` points up
// from the page's foot.
std::string CourierLines(const std::vector<std::string>& lines, int last) {
  std::string content =
      "BT /F1 10 Tf 12 TL 72 " + std::to_string(last + 12 * (int(lines.size()) - 1)) + " Td";
  for (const std::string& line : lines) content += " (" + line + ") Tj T*";
  return content + " ET\n";
}

// Letter-size pages of one Courier font, each drawn by its content (the
// media boxes given are the first pages').
std::string CourierPages(const std::vector<std::string>& contents, const std::vector<std::string>& boxes = {}) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>"};
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string box = i < boxes.size() ? boxes[i] : "[0 0 612 792]";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream(contents[i]));
  }
  return MakePdf(objects);
}

const std::vector<std::string> kFull = {
    "The cat that lived by the old mill was known to all who passed by, for it",
    "sat each day on the wall by the gate and watched the carts going by. The cat",
    "knew whose cart it was, and the miller said the cat had come with the mill.",
    "In the evening the cat went down to the river and sat there until it was",
    "The road to the town ran past the mill and over the bridge, and the carts",
    "that took the flour to market went that way each morning before the sun",
    "was up. The drivers knew the road so well that they slept on the way there.",
};
const std::vector<std::string> kPlain = {
    "The road to the town ran past the mill and over the bridge, and the carts",
    "that took the flour to market went that way each morning before the sun",
    "was up. The drivers knew the road so well that they slept on the way there,",
    "and the horses walked on in the dark as they had walked on every morning.",
    "Nobody in the village could say when the mill was built or who built it.",
    "Some said the monks had built it, and some said the old lord of the land,",
    "and the miller said nothing at all, for he had the mill and that was all.",
};

// Three pages: a full one, whose body ends lowest and holds the word only
// on a short last line (it does not grow), and two whose bodies grow two
// lines. The page ending lower than the full page's foot is named, the
// other is not; the full page may come first or last.
TEST_F(ServerTest, ReplaceTextNamesABodyGrownPastTheOtherPagesFootOnceAllItsPagesAreDone) {
  std::vector<std::string> full = kPlain;
  full.push_back("So said the cat.");
  for (const bool full_first : {true, false}) {
    SCOPED_TRACE(full_first ? "the full page first" : "the full page last");
    const std::string low = CourierLines(kFull, 100), high = CourierLines(kFull, 150), foot = CourierLines(full, 90);
    const std::vector<std::string> pages =
        full_first ? std::vector<std::string>{foot, high, low} : std::vector<std::string>{high, low, foot};
    const std::string in = WriteTemp("margin_pages.pdf", CourierPages(pages));
    const std::string replace =
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>cat"
        "</Text></From><To><Text>caterpillar of the garden</Text></To></Replace></Command>";
    const auto [run, root, r] = RunParsed(Commands(replace, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 2u) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[1], {"Grown into the margin: "});
    // The page of the body ending at 100 points up, grown past the full
    // page's foot at 90; the one ending at 150 grows within it.
    const int named = full_first ? 3 : 2;
    ASSERT_EQ(notes.size(), 1u) << run.results;
    EXPECT_NE(notes[0].find(" on page " + std::to_string(named) + " now ends "), std::string::npos) << notes[0];
    std::remove(in.c_str());
  }
}

// A Replace limited to one page of a longer document grows its column two
// lines down from 75 points up, below the band where a page alone counts
// as filled: where the other pages' bodies end is read from its neighbour,
// which the command does not edit. Named where the neighbour's body, of
// the page's size, ends higher than the grown column now does; not where
// it ends lower, nor where the neighbour is of another size (nothing then
// tells where the page's text area ends).
TEST_F(ServerTest, ReplaceTextOnOnePageNamesAColumnGrownPastWhereItsNeighbourEnds) {
  struct Case {
    const char* name;
    int neighbourLast;  // the neighbour's last baseline, points up
    const char* neighbourBox;
    bool named;
  };
  const Case cases[] = {
      {"the neighbour ends where the page did", 75, "[0 0 612 792]", true},
      {"the neighbour ends lower than the growth", 40, "[0 0 612 792]", false},
      {"the neighbour is of another size", 75, "[0 0 595 842]", false},
  };
  // Full pages: their text starts half an inch from the top, so the foot
  // keeps as little margin.
  std::vector<std::string> page = kFull, neighbour;
  while (page.size() < 57) page.push_back(kPlain[page.size() % kPlain.size()]);
  while (neighbour.size() < 57) neighbour.push_back(kPlain[neighbour.size() % kPlain.size()]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp(
        "margin_one_page.pdf", CourierPages({CourierLines(page, 75), CourierLines(neighbour, c.neighbourLast)},
                                            {"[0 0 612 792]", c.neighbourBox}));
    const std::string replace =
        "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
        "<WholeWords>1</WholeWords><From><Text>cat</Text></From><To><Text>caterpillar of the garden</Text></To>"
        "</Replace></Command>";
    const auto [run, root, r] = RunParsed(Commands(replace, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 2u) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[1], {"Grown into the margin: "});
    if (c.named) {
      ASSERT_EQ(notes.size(), 1u) << run.results;
      EXPECT_NE(notes[0].find(" on page 1 now ends "), std::string::npos) << notes[0];
    } else {
      EXPECT_TRUE(notes.empty()) << run.results;
    }
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::WriteTemp;

// A look set larger or bolder grows the column of a page of a longer
// document down from 75 points up, into the room left below it: where
// the page's text area ends is read from its neighbour, as Replace reads
// it. Named in Replace's words where the neighbour's body ends where the
// page's did, also where the column grew as far as the room goes and
// still holds a line past its foot; not where the neighbour ends lower
// than the grown column, and not for a look that leaves the column's
// length as it was.
TEST_F(ServerTest, ALookSetLargerOrBolderNamesAColumnGrownIntoTheBottomMargin) {
  struct Case {
    const char* name;
    std::string command;  // OID and range filled in
    const char* from;     // where the range starts; it runs to the end
    int neighbourLast;    // the neighbour's last baseline, points up
    bool named;
  };
  const Case cases[] = {
      {"set larger", "<Command Name='Set Font Size' RANGE><FontSize>12</FontSize></Command>", "behind him", 75, true},
      {"set larger, the neighbour ends lower", "<Command Name='Set Font Size' RANGE><FontSize>12</FontSize></Command>",
       "behind him", 30, false},
      {"set larger past the room", "<Command Name='Set Font Size' RANGE><FontSize>14</FontSize></Command>", "At last",
       75, true},
      {"set bold", "<Command Name='Set Bold' RANGE>true</Command>", "At last", 75, true},
      {"set bold, the neighbour ends lower", "<Command Name='Set Bold' RANGE>true</Command>", "At last", 30, false},
      {"a colour", "<Command Name='Set Text Colour' RANGE><F><RGB>1 0 0 0</RGB></F></Command>", "At last", 75, false},
  };
  std::vector<std::string> page;
  while (page.size() < 54) page.push_back(kPlain[page.size() % kPlain.size()]);
  const std::vector<std::string> last = {
      "At last the miller came out of the mill with a lamp in his hand and looked",
      "down the road after the carts, and then he went back in and shut the door",
      "behind him, and the mill was dark until the morning came up over the hill.",
  };
  page.insert(page.end(), last.begin(), last.end());
  const auto lines = [](const std::vector<std::string>& text, int foot) {
    std::string content = "BT /F1 10 Tf 12 TL 72 " + std::to_string(foot + 12 * (int(text.size()) - 1)) + " Td";
    for (const std::string& line : text) content += " (" + line + ") Tj T*";
    return content + " ET\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>",
        Stream(lines(page, 75)),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 3 0 R >> >> >>",
        Stream(lines(page, c.neighbourLast)),
    };
    const std::string in = WriteTemp("margin_look.pdf", MakePdf(objects));
    const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = test::FirstTextOid(list[1]);
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [copied, copy_root, cr] = RunParsed(
        Commands(edit + "<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='100000'/>", in));
    ASSERT_EQ(cr.size(), 3u) << copied.results;
    const std::string text = test::ChildText(cr[2], "Text");
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << text;
    std::string command = c.command;
    command.replace(command.find("RANGE"), 5,
                    "OID='" + oid + "' Pos='" + std::to_string(at) + "' GlyphCount='" + std::to_string(text.size() - at) + "'");
    const auto [run, root, r] = RunParsed(Commands(edit + command, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[2], {"Grown into the margin: "});
    // Set past the room below, the box holds its last line past its foot
    // and says so; the lines it shows stand in the margin all the same.
    const bool past_room = std::string(c.name) == "set larger past the room";
    EXPECT_EQ(DetailsStartingWith(r[2], {"Overset: "}).size(), past_room ? 1u : 0u) << run.results;
    if (c.named) {
      ASSERT_EQ(notes.size(), 1u) << run.results;
      EXPECT_EQ(notes[0].rfind("Grown into the margin: the text box at 72, ", 0), 0u) << notes[0];
      EXPECT_NE(notes[0].find(" on page 1 now ends "), std::string::npos) << notes[0];
      EXPECT_EQ(Statuses(r[2]).back(), "Warning:15") << run.results;
    } else {
      EXPECT_TRUE(notes.empty()) << run.results;
    }
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

// Three slides of one layout, 960 by 540: a title, three points under it
// beside a picture (a filled box) and a small footer line just under the
// picture, standing well up from the slide's foot (its baseline 155 points
// up), the slides' lowest text. The first slide's
// title set larger pushes the points and the footer down. Where the
// footer stays well up from the foot, it was moved, and the slides' text
// area did not end there: no margin note (one said the footer had grown
// into the margin, 126 points up the slide). Pushed on into the slide's
// lowest fifth, near its edge, it is named.
TEST_F(ServerTest, AFooterLineASlidesPushMovesIsNamedOnlyNearTheSlidesFoot) {
  const struct {
    int size;
    bool named;
  } cases[] = {{44, false}, {120, true}};
  std::string kids, objects_tail;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  for (int i = 0; i < 3; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 960 540] /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream("BT /F1 32 Tf 90 430 Td (Slide " + std::to_string(i + 1) +
                             ": Market Outlook) Tj ET\n"
                             "BT /F1 24 Tf 90 390 Td (Demand rises in spring) Tj ET\n"
                             "BT /F1 24 Tf 90 350 Td (Prices hold steady) Tj ET\n"
                             "BT /F1 24 Tf 90 310 Td (New partners in the south) Tj ET\n"
                             "0.2 0.4 0.8 rg 489 178 340 227 re f 0 g\n"
                             "BT /F1 12 Tf 90 155 Td (Northwind Cooperative, confidential) Tj ET\n"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
  const std::string in = WriteTemp("margin_slides.pdf", MakePdf(objects));
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string oid = test::FirstTextOid(list[1]);
  ASSERT_FALSE(oid.empty()) << listed.results;
  for (const auto& c : cases) {
    SCOPED_TRACE("the title set at " + std::to_string(c.size));
    const auto [run, root, r] =
        RunParsed(Commands(edit + "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='23'><FontSize>" +
                               std::to_string(c.size) + "</FontSize></Command>",
                           in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    ASSERT_FALSE(DetailsStartingWith(r[2], {"Moved: the text boxes at 90, "}).empty()) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[2], {"Grown into the margin: "});
    if (c.named) {
      ASSERT_EQ(notes.size(), 1u) << run.results;
      EXPECT_EQ(notes[0].rfind("Grown into the margin: the text box at 90, ", 0), 0u) << notes[0];
    } else {
      EXPECT_TRUE(notes.empty()) << run.results;
    }
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::DetailsStartingWith;
using test::ServerTest;
using test::WriteTemp;

// A column of 10-point Courier at `x`, `count` lines 12 apart of about 30
// characters, its last line `tail` with its baseline `last` points up.
std::string CourierColumn(int x, int count, int last, const std::string& tail) {
  static const char* const kWords[] = {"the",   "fair",  "drew",   "people", "from",        "all",
                                       "over",  "the",   "county", "to",     "enjoy",       "the",
                                       "stalls", "the",  "music",  "and",    "the",         "famous",
                                       "cake",  "competition", "on", "the",  "green",       "organisers",
                                       "said"};
  std::vector<std::string> lines;
  size_t w = 0;
  for (int i = 0; i + 1 < count; ++i) {
    std::string line;
    for (;;) {
      const std::string next = kWords[w % std::size(kWords)];
      if (line.size() + next.size() + 1 > 30) break;
      line += (line.empty() ? "" : " ") + next;
      ++w;
    }
    lines.push_back(line);
  }
  lines.push_back(tail);
  std::string content =
      "BT /F1 10 Tf 12 TL " + std::to_string(x) + " " + std::to_string(last + 12 * (count - 1)) + " Td";
  for (const std::string& line : lines) content += " (" + line + ") Tj T*";
  return content + " ET\n";
}

// A newsletter's page of two columns whose bodies end 76 points up, over
// a running footer set apart under them in the page's lowest tenth; its
// second page holds a few lines at its top over the same footer, so that
// it tells nothing of where the text area ends. The page's body ends
// above the footer: a column grown past it stands in the margin, and one
// grown into the footer's own lines prints over it. Bounded by the page's
// lowest text, the footer, both were told as fitting. A line set apart
// higher (a letter's date under its text, 100 points up) is the text
// area's own: a column grown into the blank over it is not named.
TEST_F(ServerTest, AColumnGrownPastTheBodyOverAFooterIsNamedAndOneReachingTheFooterSaysItPrintsOverIt) {
  struct Case {
    const char* name;
    int secondColumnLines;  // starting level with the first: fewer end higher
    int columnsLast;        // the first column's last baseline
    int footerBaseline;
    std::string command;    // OID filled in for the second column
    bool named;
    bool overFooter;
  };
  const std::string replace =
      "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
      "<WholeWords>0</WholeWords><From><Text>End of story.</Text></From><To><Text>End of story, told by our "
      "reporter on the day.</Text></To></Replace></Command>";
  const std::string larger = "<Command Name='Set Font Size' OID='OID' Pos='1200' GlyphCount='400'><FontSize>14"
                             "</FontSize></Command>";
  const Case cases[] = {
      {"a line longer, past the body's foot", 50, 76, 40, replace, true, false},
      {"a line longer in a column ending higher", 47, 76, 40, replace, false, false},
      {"set larger down into the footer's lines", 50, 76, 50, larger, true, true},
      {"a line longer over a line set apart higher", 50, 140, 100, replace, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string footer = "BT /F1 10 Tf 243 " + std::to_string(c.footerBaseline) + " Td (Village News - page ";
    const std::string first =
        CourierColumn(72, 50, c.columnsLast, "So the day ended.") +
        CourierColumn(320, c.secondColumnLines, c.columnsLast + 12 * (50 - c.secondColumnLines), "End of story.") +
        footer + "1) Tj ET\n";
    const std::string second = CourierColumn(72, 5, 600, "More next week.") + footer + "2) Tj ET\n";
    const std::string in = WriteTemp("margin_footer.pdf", CourierPages({first, second}));
    const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::vector<std::string> oids = test::TextBoxOids(list[1]);
    ASSERT_EQ(oids.size(), 3u) << listed.results;
    std::string command = c.command;
    if (const size_t at = command.find("'OID'"); at != std::string::npos) command.replace(at, 5, "'" + oids[1] + "'");
    const auto [run, root, r] = RunParsed(Commands(edit + command, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[2], {"Grown into the margin: "});
    if (!c.named) {
      EXPECT_TRUE(notes.empty()) << run.results;
    } else {
      ASSERT_EQ(notes.size(), 1u) << run.results;
      EXPECT_EQ(notes[0].rfind("Grown into the margin: the text box at 320, ", 0), 0u) << notes[0];
      EXPECT_NE(notes[0].find(" on page 1 now ends "), std::string::npos) << notes[0];
      EXPECT_EQ(notes[0].find("prints over the page's footer") != std::string::npos, c.overFooter) << notes[0];
    }
    std::remove(in.c_str());
  }
}

// A body's block reaches into a footer's lines only where it stands
// across the page from it and comes down past its top; a block whose
// reach across was not read is taken to stand over it.
TEST(BlockIntoFooters, MeetsOnlyAFooterAcrossTheBlockAndUnderIt) {
  const XQTextBlock footer{49, 34, 15, true, 231, 383};
  const XQTextBlock number{49, 34, 15, true, 500, 520};
  const struct {
    const char* name;
    XQTextBlock block;
    float into;
  } cases[] = {
      {"over the footer, 1.5 points into its lines", {470, 47.5f, 15, true, 240, 373}, 1.5f},
      {"ending just above it", {470, 49.5f, 15, true, 240, 373}, 0},
      {"a twentieth of a point into it", {470, 48.95f, 15, true, 240, 373}, 0},
      {"beside it, left of the footer", {470, 40, 15, true, 72, 230}, 0},
      {"its reach across not read", {470, 47, 15, true, 0, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(xqTLBlockIntoFooters(c.block, {footer}), c.into, 1e-3);
  }
  // Of two, the one across the block.
  EXPECT_NEAR(xqTLBlockIntoFooters({470, 45, 15, true, 72, 230}, {footer, number}), 0, 1e-3);
  EXPECT_NEAR(xqTLBlockIntoFooters({470, 45, 15, true, 240, 510}, {number}), 4, 1e-3);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

// A one-page letter in 11-point Helvetica an inch in from either side:
// the sender's lines, the date, "Dear Mr Patel,", a paragraph, the
// closing and the name, its baseline `foot` points up. The salutation
// set larger takes all under it down. With no other page, the page's
// own last line bounded its text area, so a letter ending high over
// blank room (160 points over the inch at its foot) was named as grown
// into the margin whenever it grew at all. Growth that stays above that
// inch is not named (the box held to its room says what it cannot show);
// growth reaching into it still is.
TEST_F(ServerTest, ASingleLetterGrownIntoBlankRoomAboveItsBottomMarginIsNotNamed) {
  const struct {
    const char* name;
    int foot;
    int size;
    bool named;
  } cases[] = {
      {"ending 160 points over the margin, the salutation at 16", 235, 16, false},
      {"ending 160 points over the margin, grown some 30 points", 235, 44, false},
      {"ending 20 points over the margin, grown a few points", 95, 16, false},
      {"ending 20 points over the margin, grown some 25 points into it", 95, 36, true},
  };
  const auto line = [](int y, const std::string& text) {
    return "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int f = c.foot;
    const std::string content =
        line(f + 238, "Northwind Cooperative") + line(f + 224, "12 Mill Lane") + line(f + 210, "Bristol BS1 4QA") +
        line(f + 170, "3 January 2027") + line(f + 130, "Dear Mr Patel,") +
        line(f + 106, "Thank you for your letter of last week about the delivery of the flour.") +
        line(f + 93, "We have spoken to the drivers, and the carts will now leave the mill an") +
        line(f + 80, "hour earlier, so that the bakery has its flour before the ovens are lit") +
        line(f + 67, "each morning. Please write to us again if anything is still amiss.") +
        line(f + 40, "Yours sincerely,") + line(f, "Jane Miller");
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>",
        Stream(content),
    };
    const std::string in = WriteTemp("margin_letter.pdf", MakePdf(objects));
    const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::vector<std::string> oids = test::TextBoxOids(list[1]);
    std::string copies;
    for (const std::string& oid : oids) copies += "<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='100000'/>";
    const auto [copied, copy_root, cr] = RunParsed(Commands(edit + copies, in));
    ASSERT_EQ(cr.size(), oids.size() + 2) << copied.results;
    std::string oid;
    size_t at = 0;
    for (size_t k = 0; k < oids.size() && oid.empty(); ++k) {
      const std::string text = test::ChildText(cr[k + 2], "Text");
      at = text.find("Dear Mr Patel,");
      if (at != std::string::npos) oid = oids[k];
    }
    ASSERT_FALSE(oid.empty()) << copied.results;
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name='Set Font Size' OID='" + oid + "' Pos='" + std::to_string(at) +
            "' GlyphCount='14'><FontSize>" + std::to_string(c.size) + "</FontSize></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> notes = DetailsStartingWith(r[2], {"Grown into the margin: "});
    if (c.named) {
      ASSERT_EQ(notes.size(), 1u) << run.results;
      EXPECT_NE(notes[0].find(" on page 1 now ends "), std::string::npos) << notes[0];
      EXPECT_EQ(DetailsStartingWith(r[2], {"Overset: "}).size(), 0u) << run.results;
    } else {
      EXPECT_TRUE(notes.empty()) << run.results;
    }
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
