// Text read wrapping round a picture, with run-around off: the short
// lines beside the picture read as one paragraph, phrases across their
// ends are found, and text an edit moves into the picture's band keeps
// the measure of the lines read there instead of printing over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::EditPageCommand;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// The picture: an image drawn from x 200 to 312, y 614 to 694.
constexpr double kPictureLeft = 200, kPictureRight = 312, kPictureBottom = 614, kPictureTop = 694;

// A title line, then a paragraph of 10-point Courier (6 points a letter)
// at a 12-point pitch from x 72: seven lines beside the picture end short
// of it (19 letters at most, to x 186), the lines under it run on to 40.
// `second_paragraph`: the text after "dawn." is a paragraph of its own,
// its first line indented.
// `rise`: the picture drawn that far higher, its foot over the last short
// line's middle (the line still in the gap kept under it).
std::string WrappedPagePdf(bool second_paragraph = false, int rise = 0) {
  std::vector<std::string> lines = {
      "Flood at the mill.",
      "The river burst its", "banks on Tuesday", "night after three", "days of rain. It",
      "flooded the low", "streets near the", "old mill and forced",
      "forty families to leave their homes at", "dawn. Firemen used boats to reach the",
      "houses on Mill Row where the water stood", "deep. Nobody was hurt in the flood."};
  if (second_paragraph) {
    lines.resize(9);
    lines.insert(lines.end(), {"dawn.", "  Firemen used boats to reach the", "houses on Mill Row where the water stood",
                               "deep. Nobody was hurt in the flood."});
  }
  std::string content = "q 112 0 0 80 200 " + std::to_string(614 + rise) + " cm /Im1 Do Q\n";
  int y = 700;
  for (const std::string& l : lines) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
    y -= 12;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                  "/F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), CourierFont(),
                  Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8")});
}

// The printing characters of a report's text box (a "Delete Text" answer
// or a "Dump Text Box" one) whose boxes reach more than a point into the
// picture, as text; `seen` counts all its printing characters. `down`:
// the picture moved that far down the page.
std::string LettersOnPicture(ezxml_t result, int* seen, double down = 0) {
  std::string out;
  *seen = 0;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    double bottom = 0, top = 0;
    bool first = true;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::istringstream in(uc->txt);
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      if (t.size() < 9) continue;
      if (first) {
        bottom = std::atof(t[2].c_str());
        top = std::atof(t[6].c_str());
        first = false;
      }
      const long code = std::atol(t[0].c_str());
      if (code <= 32 || code == 0xE501 || t[3] == "*") continue;
      ++*seen;
      const double x0 = std::atof(t[1].c_str()), x1 = std::atof(t[3].c_str());
      const bool over = x1 > kPictureLeft + 1 && x0 < kPictureRight - 1 && top > kPictureBottom - down + 1 &&
                        bottom < kPictureTop - down - 1;
      if (over) out += char(code < 128 ? code : '?');
    }
  }
  return out;
}

class WrapRoundPictureTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    was_ = xqSetDoRunaround(0);
    in_ = WriteTemp("wrap_round_picture.pdf", WrappedPagePdf());
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand(), in_));
    const std::vector<std::string> oids = r.size() == 2 ? test::TextBoxOids(r[1]) : std::vector<std::string>{};
    ASSERT_EQ(oids.size(), 1u) << run.results;
    oid_ = oids.front();
  }
  void TearDown() override {
    xqSetDoRunaround(was_);
    ServerTest::TearDown();
  }
  std::string CopyAll() const {
    return "<Command Name=\"Copy Text\" OID=\"" + oid_ + "\" Pos=\"0\" GlyphCount=\"1000\"/>";
  }
  std::string DumpBox() const { return "<Command Name=\"Dump Text Box\" OID=\"" + oid_ + "\"/>"; }
  uint8_t was_ = 0;
  std::string in_, oid_;
};

// The short lines read as one paragraph with single spaces, and phrases
// across their ends are found and replaced; the title above the picture
// keeps its own line.
TEST_F(WrapRoundPictureTest, ShortLinesBesideThePictureReadAsOneParagraph) {
  {
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + CopyAll(), in_));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string text = test::ChildText(r[2], "Text");
    EXPECT_EQ(text.find("Flood at the mill.\n"), 0u) << text;
    EXPECT_NE(text.find("The river burst its banks on Tuesday night after three days of rain. It flooded the low "
                        "streets near the old mill and forced forty families"),
              std::string::npos)
        << text;
  }
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"its banks", "its high banks"},          // across the first short line's end
      {"three days", "four days"},              // across another
      {"forced forty", "forced some forty"},    // from beside the picture to under it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string replace = std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase>") +
                                "<WholeWords>1</WholeWords><From><Text>" + c.from + "</Text></From><To><Text>" +
                                c.to + "</Text></To></Replace></Command>";
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + replace + DumpBox(), in_));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(test::ChildText(r[2], "Found"), "1") << run.results;
    EXPECT_EQ(test::ChildText(r[2], "Replaced"), "1") << run.results;
    int seen = 0;
    EXPECT_EQ(LettersOnPicture(r[3], &seen), "") << run.results;
    EXPECT_GT(seen, 150) << run.results;
  }
}

// The picture's foot drawn over the last short line's middle: that line,
// still short of the picture's gap, reads on into the next as the lines
// beside the picture do.
TEST_F(WrapRoundPictureTest, TheLastShortLineUnderThePicturesFootReadsOn) {
  const std::string in = WriteTemp("wrap_round_raised.pdf", WrappedPagePdf(false, 6));
  const auto [run0, root0, r0] = RunParsed(Commands(EditPageCommand(), in));
  const std::vector<std::string> oids = r0.size() == 2 ? test::TextBoxOids(r0[1]) : std::vector<std::string>{};
  ASSERT_EQ(oids.size(), 1u) << run0.results;
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oids.front() + "\" Pos=\"0\" GlyphCount=\"1000\"/>";
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + copy, in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  const std::string text = test::ChildText(r[2], "Text");
  EXPECT_NE(text.find("old mill and forced forty families to leave"), std::string::npos) << text;
}

// Deleting the paragraph's first sentence lifts the text after it into
// the lines beside the picture; a longer word there pushes text on. Either
// way the lines in the picture's band end at its edge: no letter prints on
// it, and the answer is true.
TEST_F(WrapRoundPictureTest, TextMovedBesideThePictureWrapsAtItsEdge) {
  const std::string sentence = "The river burst its banks on Tuesday night after three days of rain. ";
  const struct {
    const char* what;
    std::string command;
    std::string starts;  // the paragraph after the title, as it begins then
  } cases[] = {
      {"first sentence deleted",
       "<Command Name=\"Delete Text\" OID=\"%OID%\" Pos=\"19\" GlyphCount=\"" + std::to_string(sentence.size()) +
           "\"/>",
       "It flooded the low streets"},
      {"a word made longer",
       "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
       "Tuesday</Text></From><To><Text>Tuesday and Wednesday afternoon</Text></To></Replace></Command>",
       "The river burst its banks on Tuesday and Wednesday afternoon night"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string command = c.command;
    if (const size_t at = command.find("%OID%"); at != std::string::npos) command.replace(at, 5, oid_);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + command + DumpBox() + CopyAll(), in_));
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(test::ChildText(r[2], "Status"), "OK") << run.results;
    int seen = 0;
    EXPECT_EQ(LettersOnPicture(r[3], &seen), "") << run.results;
    EXPECT_GT(seen, 150) << run.results;
    const std::string text = test::ChildText(r[4], "Text");
    EXPECT_EQ(text.find("Flood at the mill.\n" + c.starts), 0u) << text;
  }
}

// A loose justified line draws its space glyph alone, set apart from the
// words on both sides by offsets (here 0.9 to 2.5 ems each side): each gap
// reads as one space, so "on Tuesday" is found. A space glyph that opens
// more text drawn far on, as a table's next cell may, stays a gap of its
// own.
TEST_F(WrapRoundPictureTest, ALoneSpaceDrawnApartReadsAsOneSpace) {
  const struct {
    const char* what;
    const char* shows;
    const char* reads;
  } cases[] = {
      {"a gap of about an em each side", "[(on) -955 ( ) -949 (Tuesday)] TJ", "on Tuesday night"},
      {"two and a half ems each side", "[(on) -2500 ( ) -2500 (Tuesday)] TJ", "on Tuesday night"},
      {"blanks opening far text", "[(on) -3000 (   Tuesday)] TJ", "on    Tuesday night"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + c.shows + " ET\n" +
                                "BT /F1 10 Tf 72 688 Td (night after three days) Tj ET\n";
    const std::string in = WriteTemp("lone_space.pdf", test::OnePagePdf(content, CourierFont()));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100\"/>";
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + copy, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string text = test::ChildText(r[2], "Text");
    std::string flat = text;
    for (char& ch : flat) {
      if (ch == '\r' || ch == '\n') ch = ' ';
    }
    EXPECT_EQ(flat.find(c.reads), 0u) << text;
  }
}

// The paragraph after the one a deletion shortens is not edited, but
// moves up into the picture's band: it is set again there, round the
// picture, not left at its full width over it.
TEST_F(WrapRoundPictureTest, AParagraphMovedUpBesideThePictureIsSetRoundIt) {
  const std::string in = WriteTemp("wrap_round_two.pdf", WrappedPagePdf(true));
  const auto [run0, root0, r0] = RunParsed(Commands(EditPageCommand(), in));
  const std::vector<std::string> oids = r0.size() == 2 ? test::TextBoxOids(r0[1]) : std::vector<std::string>{};
  ASSERT_EQ(oids.size(), 1u) << run0.results;
  const std::string oid = oids.front();
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"/>";
  const std::string sentence = "The river burst its banks on Tuesday night after three days of rain. ";
  const std::string del = "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"19\" GlyphCount=\"" +
                          std::to_string(sentence.size()) + "\"/>";
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + copy + del, in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::string text = test::ChildText(r[2], "Text");
  ASSERT_NE(text.find("at dawn.\n"), std::string::npos) << text;  // two paragraphs as read
  EXPECT_EQ(test::ChildText(r[3], "Status"), "OK") << run.results;
  int seen = 0;
  EXPECT_EQ(LettersOnPicture(r[3], &seen), "") << run.results;
  EXPECT_GT(seen, 150) << run.results;
}

// The right end of the report's lines whose baselines lie from `low` to
// `high`: how far their printing characters reach.
double ReachBetween(ezxml_t result, double low, double high) {
  double reach = 0;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    double baseline = 0;
    bool first = true;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::istringstream in(uc->txt);
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      if (t.size() < 9) continue;
      if (first) baseline = std::atof(t[2].c_str());
      first = false;
      const long code = std::atol(t[0].c_str());
      if (code <= 32 || code == 0xE501 || t[3] == "*" || baseline < low || baseline > high) continue;
      reach = std::max(reach, std::atof(t[3].c_str()));
    }
  }
  return reach;
}

// The picture moved by TransformOID takes the room it leaves the text
// along. A later replace sets the lines it stood beside to the box's full
// width, the first of them too, though the replace is in a later line; and
// the lines it now stands beside are set round it: no letter prints on it
// where it stands, nor do the old short lines stay short.
TEST_F(WrapRoundPictureTest, APictureMovedTakesTheRoomItLeavesTheTextAlong) {
  const struct {
    const char* what;
    double down;
    const char* from;
    const char* to;
  } cases[] = {
      {"moved below the text", 400, "Tuesday", "Tuesday evening"},
      {"moved beside the lines under it", 84, "Nobody", "Nobody at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in_));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string image = test::FirstOid(list[1], "Image");
    ASSERT_FALSE(image.empty()) << listed.results;
    char matrix[64];
    std::snprintf(matrix, sizeof matrix, "1 0 0 1 0 %.0f", -c.down);
    const std::string move =
        "<Command Name=\"TransformOID\"><OID>" + image + "</OID><Matrix>" + matrix + "</Matrix></Command>";
    const std::string replace = std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase>") +
                                "<WholeWords>1</WholeWords><From><Text>" + c.from + "</Text></From><To><Text>" +
                                c.to + "</Text></To></Replace></Command>";
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + move + replace + DumpBox(), in_));
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(test::ChildText(r[3], "Replaced"), "1") << run.results;
    int seen = 0;
    EXPECT_EQ(LettersOnPicture(r[4], &seen, c.down), "") << run.results;
    EXPECT_GT(seen, 150) << run.results;
    // The lines where the picture stood run past its old left edge, the
    // first one among them.
    EXPECT_GT(ReachBetween(r[4], 685, 691), kPictureLeft + 40) << run.results;
    EXPECT_GT(ReachBetween(r[4], 620, 684), kPictureLeft + 40) << run.results;
  }
}

// The left and right ends of the report's line whose baseline lies from
// `low` to `high` (its printing characters).
std::pair<double, double> LineEnds(ezxml_t result, double low, double high) {
  double left = 1e9, right = -1e9;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    double baseline = 0;
    bool first = true;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::istringstream in(uc->txt);
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      if (t.size() < 9) continue;
      if (first) baseline = std::atof(t[2].c_str());
      first = false;
      const long code = std::atol(t[0].c_str());
      if (code <= 32 || code == 0xE501 || t[3] == "*" || baseline < low || baseline > high) continue;
      left = std::min(left, std::atof(t[1].c_str()));
      right = std::max(right, std::atof(t[3].c_str()));
    }
  }
  return {left, right};
}

// The paragraph set centred: each line is centred in the room its height
// leaves it. The last line, under the picture, about the middle of the
// box's frame (72 to 540, the page's text area); a short line beside the
// picture moved in from the left, off the picture. The text reads as
// before.
TEST_F(WrapRoundPictureTest, ACentredParagraphBesideThePictureIsCentredInEachLinesRoom) {
  const std::string centre = "<Command Name=\"Set Para Attribs\" OID=\"" + oid_ +
                             "\" Pos=\"19\" GlyphCount=\"1\"><Key Name=\"TextAlign\">Center</Key></Command>";
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + centre + DumpBox() + CopyAll(), in_));
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(test::ChildText(r[2], "Status"), "OK") << run.results;
  int seen = 0;
  EXPECT_EQ(LettersOnPicture(r[3], &seen), "") << run.results;
  EXPECT_GT(seen, 150) << run.results;
  EXPECT_EQ(test::ChildText(r[4], "Text"),
            "Flood at the mill.\nThe river burst its banks on Tuesday night after three days of rain. It flooded the "
            "low streets near the old mill and forced forty families to leave their homes at dawn. Firemen used "
            "boats to reach the houses on Mill Row where the water stood deep. Nobody was hurt in the flood.\n")
      << run.results;
  // "deep. Nobody was hurt in the flood.", under the picture (its letters'
  // feet at 578.4 once set).
  const auto [last_left, last_right] = LineEnds(r[3], 576, 581);
  EXPECT_GT(last_left, 72 + 5) << run.results;
  EXPECT_NEAR((last_left + last_right) / 2, (72 + 540) / 2.0, 3) << run.results;
  // "banks on Tuesday", beside the picture (feet at 674.4): moved in from
  // the left, ending short of the picture.
  const auto [short_left, short_right] = LineEnds(r[3], 673, 676);
  EXPECT_GT(short_left, 72 + 3) << run.results;
  EXPECT_LT(short_right, kPictureLeft) << run.results;
}

// A newspaper page (made with an office suite): a byline whose foot
// stands a point and a half over a photograph's top, across its width.
// A shorter word in the story below leaves the byline on its one line.
// Taken for a line beside the photograph, it broke at its edge and the
// column moved down a line, past its foot.
TEST_F(WrapRoundPictureTest, ABylineJustOverThePictureKeepsItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string out = TempPath("wrap_round_byline.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "Firefighters</Text></From><To><Text>Crews</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      test::ServerData("newspaper_picture.pdf")));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Past the column"), std::string::npos) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const auto at = [&](const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w.yMin;
    }
    return -1.0;
  };
  ASSERT_GT(at("By"), 0) << test::PdfText(out);
  EXPECT_NEAR(at("Nadia"), at("By"), 0.5) << test::PdfText(out);
  EXPECT_NEAR(at("Brook"), at("By"), 0.5) << test::PdfText(out);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
