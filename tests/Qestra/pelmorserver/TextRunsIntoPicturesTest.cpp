// The text commands name what their text newly runs into that no room
// holds it from: a picture or filled figure beside a label set larger or
// wider, and the page's edge past which it is not shown. Replace
// and Translate Import name their text run off the page too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::DetailsStartingWith;
using test::EditPageCommand;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

// A letter page (its crop box `crop` when given) drawing `content` over
// Courier as /F1, 600 units a character, and an image /Im1 of one grey
// sample.
std::string PicturePagePdf(const std::string& content, const std::string& crop = "") {
  const std::string cropped = crop.empty() ? "" : "/CropBox [" + crop + "] ";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + cropped +
                      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), CourierFont(),
                  Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8")});
}

class TextRunsIntoTest : public ServerTest {
 protected:
  // The one text box of the page, "Edit Page" listing it.
  std::string OnlyTextBox(const std::string& in) {
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand(), in));
    const std::vector<std::string> oids = r.size() == 2 ? test::TextBoxOids(r[1]) : std::vector<std::string>{};
    if (oids.size() != 1) ADD_FAILURE() << run.results;
    return oids.empty() ? "" : oids.front();
  }
};

// A label "Normal" of 10-point Courier at 72, 700 (72 to 108 across), a
// picture beside it from x 130 (an image, or a grey square drawn with a
// path), painted before it. Set larger or wider, or typed on, so that its
// letters reach over the picture, it says so by the words set on it, as
// Replace says it; kept short of the picture, or over a backdrop it stood
// on before, it says nothing of one.
TEST_F(TextRunsIntoTest, ALabelSetIntoThePictureBesideItNamesItsWordsOnThePicture) {
  const std::string label = "BT /F1 10 Tf 72 700 Td (Normal) Tj ET\n";
  const std::string image = "q 60 0 0 40 130 680 cm /Im1 Do Q\n";
  const std::string square = "0.5 g 130 680 60 40 re f 0 g\n";
  const std::string backdrop = "0.8 g 60 690 140 25 re f 0 g\n";
  // The frame of a box wider than its text, as a label's often is.
  const std::string framed =
      "/QestraObject <</ID 1/Quad[72 690 72 712 200 712 200 690]/TagType/QestraObject/Type/Galley>> DP\n";
  const auto on_picture = [](const std::string& words) {
    return "its text " + words + " runs into a picture or filled figure it did not reach before";
  };
  const auto size = [](const char* points) {
    return std::string("<Command Name=\"Set Font Size\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"6\"><FontSize>") +
           points + "</FontSize></Command>";
  };
  const std::string wider = "<Command Name=\"Set Char Space\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"6\">10</Command>";
  const struct {
    const char* what;
    std::string content;
    std::string command;
    bool told;
    std::string words = "“Normal”";  // named as run into it
  } cases[] = {
      // At 24 points it runs 72 to 158, over the picture from 130.
      {"set larger into an image", image + label, size("24"), true},
      {"set larger into a filled square", square + label, size("24"), true},
      // 10 points more a letter: 72 to 168.
      {"set wider into an image", image + label, wider, true},
      // Typed into a box whose frame reaches to 200: "Normal blend mode"
      // runs 72 to 174 on one line.
      {"typed on into an image", image + framed + label,
       "<Command Name=\"Insert Text\" OID=\"%OID%\" Pos=\"6\"><Text> blend mode</Text></Command>", true,
       "“blend mode”"},
      // At 12 points it ends at 115, short of it.
      {"set larger short of the image", image + label, size("12"), false},
      // Its letters stood on the backdrop before and still do.
      {"set larger over its own backdrop", backdrop + label, size("12"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("label_picture.pdf", PicturePagePdf(c.content));
    const std::string oid = OnlyTextBox(in);
    ASSERT_FALSE(oid.empty());
    std::string command = c.command;
    command.replace(command.find("%OID%"), 5, oid);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + command, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> over = DetailsStartingWith(r[2], {"Overset by "});
    if (c.told) {
      ASSERT_EQ(over.size(), 1u) << run.results;
      EXPECT_NE(over[0].find("on page 1 in the text box at 72, "), std::string::npos) << over[0];
      const std::string tail = ": " + on_picture(c.words);
      EXPECT_EQ(over[0].substr(over[0].size() - std::min(over[0].size(), tail.size())), tail) << over[0];
      EXPECT_EQ(test::ChildText(r[2], "Status"), "Warning");
    } else {
      EXPECT_TRUE(over.empty()) << run.results;
      EXPECT_EQ(run.results.find("runs into a picture"), std::string::npos) << run.results;
    }
  }
}

// A heading "Heading" of 10-point Courier at 480, 700 (to 522 across). Set
// wider past the page's right edge, or past its crop box where that is
// narrower than the media box, its letters there are not shown: the
// answer says so, how far past and on which page, beside the note of the
// lines run past the box's sides. Kept within the page it says nothing of
// it; a label the file set past the edge already is no news when a change
// leaves it where it was. The words past the edge are named.
TEST_F(TextRunsIntoTest, TextSetPastThePagesEdgeIsNamedAsOffThePage) {
  const std::string heading = "BT /F1 10 Tf 480 700 Td (Heading) Tj ET\n";
  const std::string past_edge = "BT /F1 10 Tf 590 700 Td (Heading) Tj ET\n";
  const auto spacing = [](const char* points) {
    return std::string("<Command Name=\"Set Char Space\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"7\">") + points +
           "</Command>";
  };
  const struct {
    const char* what;
    std::string content;
    std::string crop;
    std::string command;
    int past;  // how far past the edge the answer says; 0: not said
  } cases[] = {
      // 20 points more between letters: its last ends at 642, 30 past the page's 612.
      {"set wider past the page", heading, "", spacing("20"), 30},
      // 6 more: to 558, within the media box, past the crop box's 550.
      {"set wider past the crop box", heading, "0 0 550 792", spacing("6"), 8},
      {"set wider within the page", heading, "", spacing("2"), 0},
      // The file's own text past the edge (590 to 632) set at its size.
      {"left past the edge as it was", past_edge, "",
       "<Command Name=\"Set Font Size\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"7\"><FontSize>10</FontSize></Command>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("heading_edge.pdf", PicturePagePdf(c.content, c.crop));
    const std::string oid = OnlyTextBox(in);
    ASSERT_FALSE(oid.empty());
    std::string command = c.command;
    command.replace(command.find("%OID%"), 5, oid);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + command, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> off = DetailsStartingWith(r[2], {"Off page: "});
    if (c.past > 0) {
      ASSERT_EQ(off.size(), 1u) << run.results;
      // The word whose letters stand past the edge is named.
      EXPECT_EQ(off[0], "Off page: the text of the text box " + oid + " reaches " + std::to_string(c.past) +
                            " points past the edge of page 1 and is not shown there: \u201CHeading\u201D");
      EXPECT_EQ(test::ChildText(r[2], "Status"), "Warning");
    } else {
      EXPECT_TRUE(off.empty()) << run.results;
    }
  }
}

// Replace and Translate Import set a word too long to wrap on the
// heading's line (to 648 across): run past the page's right edge, its text
// is not held below the box but lost from view there, and the overset
// warning says so, as the text commands do. A word that fits says nothing
// of it.
TEST_F(TextRunsIntoTest, ReplacedOrTranslatedTextRunPastThePagesEdgeIsNamedAsOffThePage) {
  const std::string in =
      WriteTemp("replace_edge.pdf", PicturePagePdf("BT /F1 10 Tf 480 700 Td (Heading) Tj ET\n"));
  const std::string off = "; off page: its text reaches 36 points past the edge of page 1 and is not shown there";
  const struct {
    const char* to;
    bool off;
  } cases[] = {{"HeadingHeadingHeadingHeading", true}, {"Headings", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    // Translated: the unit's target the new word.
    const std::string xliff = test::TempPath("replace_edge.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    std::string units = test::ReadAll(xliff);
    const size_t target = units.find("<target/>");
    ASSERT_NE(target, std::string::npos) << units;
    units.replace(target, 9, std::string("<target>") + c.to + "</target>");
    WriteTemp("replace_edge.xlf", units);
    const auto translated =
        Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(translated.status, 0) << translated.results;
    EXPECT_EQ(translated.results.find(off) != std::string::npos, c.off) << translated.results;
    std::remove(xliff.c_str());
    const std::string replace = std::string("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                                            "<Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
                                            "Heading</Text></From><To><Text>") +
                                c.to + "</Text></To></Replace></Command>";
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + replace, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::ChildText(r[2], "Replaced"), "1") << run.results;
    EXPECT_EQ(run.results.find(off) != std::string::npos, c.off) << run.results;
  }
}

// A paragraph whose first line the file already ran past the page's right
// edge (Courier from 450: "jj kk" stand past 612, "ii" just within). A
// longer first word pushes "hh ii" past the edge, where they are no longer
// shown: the answer names them, though the box reached past the edge
// before, for Replace and for a translation alike. A word that only takes
// hidden words further, or a translation that gives the text back as it
// was, says nothing.
TEST_F(TextRunsIntoTest, AnEditTakingShownWordsPastAnEdgeTheTextAlreadyCrossedNamesThem) {
  const std::string in = WriteTemp(
      "replace_past_edge.pdf",
      PicturePagePdf("BT /F1 10 Tf 450 700 Td (aa bb cc dd ee ff gg hh ii jj kk) Tj 0 -12 Td (ll mm nn oo) Tj ET\n"));
  const std::string said = "Off page: the text of the text box at 450, 706 on page 1 already reached past the edge of "
                           "the page, and the edit took words past it that are not shown there: ";
  const struct {
    const char* to;
    const char* lost;  // null: nothing newly off the page
  } cases[] = {{"aaaaaaaa", "\u201Chh ii\u201D"}, {"aab", nullptr}, {"aa", nullptr}};
  // The answer's one result of the command, and what it says off the page.
  const auto off_page = [&](const std::string& command, const char* what) {
    SCOPED_TRACE(what);
    const auto [run, root, r] = RunParsed(Commands(command, in));
    EXPECT_EQ(run.status, 0) << run.results;
    return r.size() == 2 ? DetailsStartingWith(r[1], {"Off page: "}) : std::vector<std::string>{"(no result)"};
  };
  const std::string xliff = test::TempPath("replace_past_edge.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string units = test::ReadAll(xliff);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::vector<std::string> expected =
        c.lost ? std::vector<std::string>{said + c.lost} : std::vector<std::string>{};
    if (std::string(c.to) != "aa") {
      EXPECT_EQ(off_page("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                         "<From><Text>aa</Text></From><To><Text>" +
                             std::string(c.to) + "</Text></To></Replace></Command>",
                         "replace"),
                expected);
    }
    // Translated: the first line's unit given with the new first word.
    std::string translated = units;
    const size_t source = translated.find("<source>aa bb");
    const size_t target = translated.find("<target/>", source);
    ASSERT_NE(target, std::string::npos) << units;
    const size_t end = translated.find("</source>", source);
    std::string text = translated.substr(source + 8, end - source - 8);
    text.replace(0, 2, c.to);
    translated.replace(target, 9, "<target>" + text + "</target>");
    WriteTemp("replace_past_edge.xlf", translated);
    EXPECT_EQ(off_page("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", "translate"),
              expected);
  }
  std::remove(xliff.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
