// Text set upright on the page's own space of a page its /Rotate shows
// turned (as a file turned by a viewer's rotate command is): an edit's
// growth pushes what follows in reading order, and the answer names the
// push, the gap it closed and the bottom margin it reached as it does on
// the page unturned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

std::string CourierPage(const std::string& content, int rotate) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), CourierFont()});
}

std::string Line(int size, int y, const std::string& text) {
  return "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// A heading of two 24-point lines over a body of `rows` 10-point lines,
// each a text object, the body's last baseline at 640 - 12 (rows - 1).
std::string HeadingOverBody(int rows) {
  std::string content = Line(24, 700, "Alpha bravo charlie delta echo") + Line(24, 672, "foxtrot golf hotel india juliet");
  for (int k = 0; k < rows; ++k) content += Line(10, 640 - 12 * k, "oscar papa r" + std::to_string(k));
  return content;
}

// Two paragraphs of Courier 10, the first running on with the longer word.
std::string TwoParagraphs() {
  const char* const lines[] = {"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
                               "lima mike november oscar papa quebec romeo sierra tango uniform",
                               "victor whiskey xray yankee zulu and the end of the first paragraph",
                               "argon neon radon krypton xenon", "helium boron carbon"};
  const int ys[] = {700, 688, 676, 640, 628};
  std::string content;
  for (int k = 0; k < 5; ++k) content += Line(10, ys[k], lines[k]);
  return content;
}

struct Answer {
  std::vector<std::string> statuses, details;
  double ownY = 0;  // the watched word's foot on the page's own space, up from its foot
};

// The word's foot on the page's own space (pdftotext reads the page turned).
double OwnFoot(const std::vector<test::WordBox>& words, const std::string& text, int rotate) {
  for (const test::WordBox& w : words) {
    if (w.text != text) continue;
    switch (rotate) {
      case 90: return w.xMin;
      case 180: return w.yMin;
      case 270: return 792 - w.xMax;
      default: return 792 - w.yMax;
    }
  }
  return -1;
}

class TurnedPageNotesTest : public test::ServerTest {
 protected:
  // The command (`command` holds OID for the first text box's OID) run on
  // the page turned by `rotate`, and the file saved.
  Answer Edit(const std::string& content, int rotate, std::string command, const std::string& watched) {
    const std::string in = WriteTemp("turned_notes.pdf", CourierPage(content, rotate));
    const std::string saved = TempPath("turned_notes_saved.pdf");
    const size_t oid = command.find("OID");
    if (oid != std::string::npos) command.replace(oid, 3, "OID='" + FirstTextBoxOid(in) + "'");
    const auto [run, root, r] = RunParsed(
        Commands(test::EditPageCommand() + command + "<Command Name='SavePDF'><File>" + saved + "</File></Command>", in));
    Answer a;
    EXPECT_EQ(run.status, 0) << run.results;
    if (r.size() != 4) {
      ADD_FAILURE() << run.results;
      return a;
    }
    a.statuses = Statuses(r[2]);
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) a.details.push_back(d->txt);
    a.ownY = OwnFoot(test::PdfWordBoxes(saved), watched, rotate);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return a;
  }
};

std::string Joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) out += n + "\n";
  return out;
}

// Each edit upright first: the notes it gives there are the ones looked
// for; on the page turned a quarter either way or a half, the answer is
// the same, word for word, and what moved stands where it stands upright.
// Turned a quarter, the push was measured from the frame its growth had
// already taken, the answer said OK over a paragraph moved, and the
// margin and the closed gap were measured across the lines as shown: no
// margin note for a body pushed to 9 points from the page's edge, and a
// gap closed "to 0.00".
TEST_F(TurnedPageNotesTest, AGrowthOnATurnedPageIsNamedAsOnThePageUnturned) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string replace_bravo =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>bravo"
      "</Text></From><To><Text>bravo and a much longer run of words set in it to make it grow by far, so far that "
      "the paragraph takes two more lines</Text></To></Replace></Command>";
  const std::string replace_charlie =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>charlie"
      "</Text></From><To><Text>charlieization</Text></To></Replace></Command>";
  const std::string larger =
      "<Command Name='Set Font Size' OID Pos='0' GlyphCount='400'><FontSize>30</FontSize></Command>";
  const struct {
    const char* what;
    std::string content, command, watched;
    std::vector<std::string> notes;  // how the upright answer's notes begin, in order
  } cases[] = {
      {"a paragraph run on over the next", TwoParagraphs(), replace_bravo, "argon",
       {"Moved: 1 text box below the text box at 72, 706 on page 1 is pushed down "}},
      {"a heading wrapped over a body ending high", HeadingOverBody(20), replace_charlie, "r19",
       {"Moved: 1 text box below the text box at 72, 715 on page 1 is pushed down 28.00 points as it grew "}},
      {"a heading wrapped over a body pushed to 9 points from the edge", HeadingOverBody(51), replace_charlie,
       "r50",
       {"Moved: 1 text box below the text box at 72, 715 on page 1 is pushed down 28.00 points as it grew ",
        "Grown into the margin: the text box at 72, 646 on page 1 now ends 28.00 points lower"}},
      {"a heading set larger over a body pushed into the margin", HeadingOverBody(51), larger, "r50",
       {"Moved: the gap between the text box ", "Moved: the text box at 72, 646 below the text box ",
        "Grown into the margin: the text box at 72, 646 on page 1 now ends "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer upright = Edit(c.content, 0, c.command, c.watched);
    EXPECT_FALSE(upright.statuses.empty());
    ASSERT_EQ(upright.details.size(), c.notes.size()) << Joined(upright.details);
    for (size_t k = 0; k < c.notes.size(); ++k) {
      EXPECT_EQ(upright.details[k].rfind(c.notes[k], 0), 0u) << upright.details[k];
    }
    for (const int rotate : {90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate));
      const Answer turned = Edit(c.content, rotate, c.command, c.watched);
      EXPECT_EQ(turned.statuses, upright.statuses);
      EXPECT_EQ(turned.details, upright.details) << Joined(turned.details);
      EXPECT_NEAR(turned.ownY, upright.ownY, 0.05);
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra
