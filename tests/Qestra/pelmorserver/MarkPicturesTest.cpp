// An audit list whose entries each open with a small picture of their own
// (a document icon, a signature, a check mark) set beside the entry's
// first line, outside its text box. An edit that moves the entries inside
// the box (a deletion, a larger size, a sentence typed in, a longer
// replacement) takes each picture along with its entry's first line; the
// picture of a deleted entry goes with it. Left where they stood, every
// entry below showed the icon of another, with OK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::ReadAll;
using test::DetailsStartingWith;
using test::EditPageCommand;
using test::ObjectOids;
using test::PageObjects;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

bool HaveTools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// A 1 x 1 picture of one colour.
std::string Pixel(const std::string& rgb) {
  return test::Stream(rgb, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8");
}

// Three entries in Helvetica 12 at x 90 (the second of two lines), 14 points apart and 20 between entries, each
// with a 12-point picture at x 74 to 86 beside its first line, and a
// picture of its own far from any text; `more` drawn after them.
std::string AuditListPdf(const std::string& more = "") {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha entry here.) Tj ET\n";
  content += "BT /F1 12 Tf 90 680 Td (Bravo entry first line) Tj ET\n";
  content += "BT /F1 12 Tf 90 666 Td (and its second line.) Tj ET\n";
  content += "BT /F1 12 Tf 90 646 Td (Charlie entry here.) Tj ET\n";
  for (const auto& [name, y] : std::vector<std::pair<std::string, int>>{{"R", 698}, {"G", 678}, {"B", 644}}) {
    content += "q 12 0 0 12 74 " + std::to_string(y) + " cm /Im" + name + " Do Q\n";
  }
  content += "q 12 0 0 12 20 200 cm /ImS Do Q\n" + more;
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> /XObject << /ImR 6 0 R /ImG 7 0 R /ImB 8 0 R "
                        "/ImS 9 0 R >> >> >>",
                        test::Stream(content), test::HelveticaFont(), Pixel(std::string("\xff\x00\x00", 3)),
                        Pixel(std::string("\x00\xff\x00", 3)), Pixel(std::string("\x00\x00\xff", 3)),
                        Pixel(std::string("\x80\x80\x80", 3))});
}

// A picture as "Edit Page" lists it: its top and bottom (page space, y up)
// and its left and right.
struct Placed {
  double top = 0, bottom = 0, left = 0, right = 0;
};
std::vector<Placed> PicturesOf(ezxml_t result) {
  std::vector<Placed> out;
  for (ezxml_t o : PageObjects(result)) {
    const char* type = ezxml_attr(o, "Type");
    if (!type || std::string(type) != "Image") continue;
    Placed p;
    bool first = true;
    for (ezxml_t pt = ezxml_child(ezxml_child(o, "Quad"), "Point"); pt; pt = pt->next) {
      const double x = std::atof(ezxml_attr(pt, "X")), y = std::atof(ezxml_attr(pt, "Y"));
      p.top = first ? y : std::max(p.top, y);
      p.bottom = first ? y : std::min(p.bottom, y);
      p.left = first ? x : std::min(p.left, x);
      p.right = first ? x : std::max(p.right, x);
      first = false;
    }
    out.push_back(p);
  }
  return out;
}

class MarkPicturesTest : public ServerTest {
protected:
  // The pictures of the page `pdf` as "Edit Page" lists them.
  std::vector<Placed> Pictures(const std::string& pdf) {
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand(), pdf));
    if (r.size() < 2) {
      ADD_FAILURE() << run.results;
      return {};
    }
    return PicturesOf(r.back());
  }
  // The text box of the list.
  std::string BoxOid(const std::string& pdf) {
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand(), pdf));
    const std::vector<std::string> oids = r.size() >= 2 ? ObjectOids(r.back(), nullptr, "Text") : std::vector<std::string>{};
    if (oids.size() != 1) ADD_FAILURE() << "one text box expected: " << run.results;
    return oids.empty() ? "" : oids.front();
  }
};

// The picture stands beside the word as its mark: its middle within the
// word's height, its right edge just before the word.
void ExpectBeside(const Placed& p, const std::vector<test::WordBox>& words, const std::string& word, double page_height) {
  const test::WordBox* w = nullptr;
  for (const test::WordBox& b : words) {
    if (b.text == word) w = &b;
  }
  ASSERT_NE(w, nullptr) << word;
  const double mid = page_height - (p.top + p.bottom) / 2;  // from the page's top
  EXPECT_GE(mid, w->yMin - 1) << "the picture of “" << word << "” stands below it";
  EXPECT_LE(mid, w->yMax + 1) << "the picture of “" << word << "” stands above it";
  EXPECT_LE(p.right, w->xMin + 0.5) << word;
  EXPECT_GE(p.right, w->xMin - 12) << word;
}

TEST_F(MarkPicturesTest, EachPictureFollowsItsEntryWhenAnEditMovesTheEntries) {
  if (!HaveTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("mark_pictures_in.pdf", AuditListPdf());
  const std::string oid = BoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::vector<Placed> before = Pictures(in);
  ASSERT_EQ(before.size(), 4u);
  struct Case {
    const char* what;
    std::string command;
    bool first_gone;  // the first entry deleted
    bool moved;       // the entries below moved
  };
  const std::string box = "OID='" + oid + "'";
  const Case cases[] = {
      {"the first entry deleted", "<Command Name='Delete Text' " + box + " Pos='0' GlyphCount='18'/>", true, true},
      {"the first entry set larger", "<Command Name='Set Font Size' " + box + " Pos='0' GlyphCount='17'>"
                                     "<FontSize>30</FontSize></Command>", false, true},
      {"a sentence typed into the first entry",
       "<Command Name='Insert Text' " + box + " Pos='12'><Text>with a sentence that runs on well past the end "
       "of its line and onto another one, </Text></Command>", false, true},
      {"a longer word replaced into the first entry",
       "<Command Name='Replace Text'><MatchCase>1</MatchCase><Replace><From><Text>Alpha</Text></From><To><Text>"
       "Alpha with many more words than fit on the one line it had before the edit</Text></To></Replace>"
       "</Command>", false, true},
      {"a word of an entry's second line changed",
       "<Command Name='Replace Text'><Replace><From><Text>second</Text></From><To><Text>2nd</Text></To></Replace>"
       "</Command>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = TempPath("mark_pictures_out.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(EditPageCommand() + c.command + "<Command Name='SavePDF'><File>" + out + "</File></Command>", in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_TRUE(DetailsStartingWith(r[2], {"Left behind: "}).empty()) << run.results;
    const std::vector<Placed> after = Pictures(out);
    if (after.size() != (c.first_gone ? 3u : 4u)) {
      ADD_FAILURE() << after.size() << " pictures: the deleted entry's picture stays";
      continue;
    }
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty());
    const size_t k = c.first_gone ? 1 : 0;  // the first picture that remains, before
    if (!c.first_gone) ExpectBeside(after[0], words, "Alpha", 800);
    ExpectBeside(after[1 - k], words, "Bravo", 800);
    ExpectBeside(after[2 - k], words, "Charlie", 800);
    // Moved up or down only, and the picture far from any text stays.
    for (size_t n = 0; n + 1 < after.size(); ++n) {
      EXPECT_NEAR(after[n].left, before[n + k].left, 0.01);
      EXPECT_NEAR(after[n].top - after[n].bottom, 12, 0.01);
    }
    EXPECT_NEAR(after.back().top, before.back().top, 0.01);
    EXPECT_NEAR(after.back().left, before.back().left, 0.01);
    if (!c.moved) {
      for (size_t n = 0; n < after.size(); ++n) EXPECT_NEAR(after[n].top, before[n].top, 0.01);
    }
    if (c.moved) {
      EXPECT_GT(std::abs(after[2 - k].top - before[2].top), 5) << "the last entry did not move";
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The last entry would move down onto a picture that marks no entry: it
// stays, and the answer names it where it said OK.
TEST_F(MarkPicturesTest, APictureThatWouldMeetAnotherStaysAndIsNamed) {
  if (!HaveTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("mark_pictures_met_in.pdf", AuditListPdf("q 12 0 0 12 74 628 cm /ImS Do Q\n"));
  const std::string oid = BoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::vector<Placed> before = Pictures(in);
  ASSERT_EQ(before.size(), 5u);
  const std::string out = TempPath("mark_pictures_met_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      EditPageCommand() + "<Command Name='Insert Text' OID='" + oid +
          "' Pos='12'><Text>with a sentence that runs on well past the end of its line, </Text></Command>"
          "<Command Name='SavePDF'><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<std::string> left = DetailsStartingWith(r[2], {"Left behind: "});
  ASSERT_EQ(left.size(), 1u) << run.results;
  EXPECT_NE(left[0].find("the picture beside paragraph “Charlie entry here.” on page 1 stays where it was"),
            std::string::npos)
      << left[0];
  EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"});
  const std::vector<Placed> after = Pictures(out);
  ASSERT_EQ(after.size(), 5u);
  // The second entry's picture went down with it; the last one's stayed.
  EXPECT_LT(after[1].top, before[1].top - 5);
  EXPECT_NEAR(after[2].top, before[2].top, 0.01);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Every entry translated longer: each picture stands beside its entry's
// first line where the import set it.
TEST_F(MarkPicturesTest, EachPictureFollowsItsEntryThroughATranslation) {
  if (!HaveTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("mark_pictures_tr_in.pdf", AuditListPdf());
  const std::string xliff = TempPath("mark_pictures.xlf");
  ServerRun run = Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string text = ReadAll(xliff);
  for (size_t at = 0; (at = text.find("<source>", at)) != std::string::npos;) {
    const size_t end = text.find("</source>", at), target = text.find("<target/>", at);
    if (end == std::string::npos || target == std::string::npos) break;
    std::string source = text.substr(at + 8, end - at - 8);
    while (!source.empty() && source.back() == ' ') source.pop_back();
    const std::string set = "<target>" + source + " and then some more words, enough to fill another line</target>";
    text.replace(target, 9, set);
    at = target + set.size();
  }
  std::ofstream(xliff, std::ios::binary) << text;
  const std::string out = TempPath("mark_pictures_tr_out.pdf");
  run = Run(Commands("<Command Name='Translate Import'><File>" + xliff + "</File></Command>"
                     "<Command Name='SavePDF'><File>" + out + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
  const std::vector<Placed> after = Pictures(out);
  ASSERT_EQ(after.size(), 4u);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectBeside(after[0], words, "Alpha", 800);
  ExpectBeside(after[1], words, "Bravo", 800);
  ExpectBeside(after[2], words, "Charlie", 800);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
