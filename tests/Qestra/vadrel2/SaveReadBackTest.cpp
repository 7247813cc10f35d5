// A page the engine saved reads back with the boxes it held before the
// save: one box for each box it wrote, that box's lines kept together and
// no box run into its neighbours, so an edit after a save finds and places
// text as it would have without the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../pelmorserver/ServerFixture.h"
#include "FindFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra::save_read_back {
namespace {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;

struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
  std::string text;
};

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1"
         "</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

std::string SaveCommand(const std::string& out) {
  return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
}

class SaveReadBackTest : public test::ServerTest {
protected:
  // The text boxes "Edit Page" lists on the first page of `pdf`, each with
  // the text "Copy Text" gives of it.
  std::vector<Box> Boxes(const std::string& pdf) {
    std::vector<Box> out;
    std::vector<std::string> oids;
    {
      const auto [run, root, r] = RunParsed(Commands(EditPageCommand(), pdf));
      if (r.size() < 2) {
        ADD_FAILURE() << run.results;
        return out;
      }
      for (ezxml_t o : test::PageObjects(r[1])) {
        if (!test::AttrIs(o, "Subtype", "Text")) continue;
        Box b;
        bool first = true;
        for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
          const double x = std::strtod(ezxml_attr(p, "X"), nullptr), y = std::strtod(ezxml_attr(p, "Y"), nullptr);
          b.left = first ? x : std::min(b.left, x);
          b.right = first ? x : std::max(b.right, x);
          b.bottom = first ? y : std::min(b.bottom, y);
          b.top = first ? y : std::max(b.top, y);
          first = false;
        }
        out.push_back(b);
        oids.push_back(ezxml_attr(o, "OID"));
      }
    }
    std::string copies;
    for (const std::string& oid : oids) {
      copies += "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000000\"/>";
    }
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + copies, pdf));
    if (r.size() != oids.size() + 2) {
      ADD_FAILURE() << run.results;
      return out;
    }
    for (size_t k = 0; k < oids.size(); ++k) out[k].text = ChildText(r[k + 2], "Text");
    return out;
  }

  // Replaces `from` by `to` on the first page of `in` and saves to `out`;
  // the number of matches found, -1 when the run fails.
  int ReplaceAndSave(const std::string& in, const std::string& out, const std::string& from, const std::string& to) {
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand(from, to) + SaveCommand(out), in));
    if (run.status != 0 || r.size() != 3) {
      ADD_FAILURE() << run.results;
      return -1;
    }
    return std::atoi(ChildText(r[1], "Found").c_str());
  }
};

// The box whose text starts with `start`, or null.
const Box* Starting(const std::vector<Box>& boxes, const std::string& start) {
  for (const Box& b : boxes) {
    if (b.text.compare(0, start.size(), start) == 0) return &b;
  }
  return nullptr;
}

// The boxes standing on the baseline `y` (their extent holds it) that
// start between `from` and `to` across the page, left to right.
std::vector<Box> OnBaseline(const std::vector<Box>& boxes, double y, double from, double to) {
  std::vector<Box> out;
  for (const Box& b : boxes) {
    if (b.bottom < y && b.top > y && b.left >= from && b.left <= to) out.push_back(b);
  }
  std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  return out;
}

// Two lines of one text object, each a box of its own, the first at the
// page's left edge with a little over a third of it inside the crop box.
// Shortened there by an edit, less of it shows, but it stays a box after
// the save: its text prints, and is found and edited again.
TEST_F(SaveReadBackTest, BothBoxesOfOneTextObjectReadBackAfterEitherIsEdited) {
  const std::string content =
      "BT 20 50 Td /F1 12 Tf (Hello, world!) Tj 0 50 Td /F1 16 Tf (Goodbye, world!) Tj ET";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [50 50 150 150] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content), test::HelveticaFont()});
  const std::string in = test::TempPath("read_back_two.pdf");
  std::ofstream(in, std::ios::binary) << pdf;
  const std::vector<Box> before = Boxes(in);
  ASSERT_EQ(before.size(), 2u);
  const struct {
    const char* from;
    const char* to;
    const char* first;   // the boxes' text after the edit
    const char* second;
  } cases[] = {
      {"Hello", "Hi", "Hi, world!", "Goodbye, world!"},
      {"Goodbye", "Bye", "Hello, world!", "Bye, world!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string out = test::TempPath("read_back_two_out.pdf"), again = test::TempPath("read_back_two_again.pdf");
    ASSERT_EQ(ReplaceAndSave(in, out, c.from, c.to), 1);
    const std::vector<Box> after = Boxes(out);
    ASSERT_EQ(after.size(), 2u);
    const Box* first = Starting(after, c.first);
    const Box* second = Starting(after, c.second);
    ASSERT_TRUE(first && second) << after[0].text << " | " << after[1].text;
    EXPECT_EQ(first->text, std::string(c.first) + "\n");
    EXPECT_EQ(second->text, std::string(c.second) + "\n");
    // Each where it was.
    const Box* was_first = Starting(before, "Hello");
    const Box* was_second = Starting(before, "Goodbye");
    ASSERT_TRUE(was_first && was_second);
    EXPECT_NEAR(first->left, was_first->left, 0.5);
    EXPECT_NEAR(first->bottom, was_first->bottom, 0.5);
    EXPECT_NEAR(second->left, was_second->left, 0.5);
    EXPECT_NEAR(second->bottom, was_second->bottom, 0.5);
    // The edited word is found in the saved file and edited back.
    EXPECT_EQ(ReplaceAndSave(out, again, c.to, c.from), 1);
    const std::vector<Box> back = Boxes(again);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(Starting(back, "Hello, world!"));
    EXPECT_TRUE(Starting(back, "Goodbye, world!"));
    std::remove(out.c_str());
    std::remove(again.c_str());
  }
  std::remove(in.c_str());
}

// A tagged form's row on one baseline: its line number, its label and the
// number of its box, each a structure element and a box of its own. The
// label the engine wrote again stands outside the file's marked content;
// it still reads back as a box of its own, and the next edit keeps it in
// its column. Made in code, and the form of the corpus it was found in
// (its label led by dots).
std::string TaggedRowPdf() {
  const std::string content =
      "BT /F2 1 Tf /P <</MCID 0>> BDC 7 0 0 7 96.9 410 Tm (4a) Tj EMC /F1 1 Tf "
      "/P <</MCID 1>> BDC 2.613 0 Td (IRA distributions) Tj EMC "
      "/F2 1 Tf /P <</MCID 2>> BDC 7 0 0 7 237.2 410 Tm (4a) Tj EMC ET";
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 14 0 R >> >> /StructParents 0 >>",
       test::Stream(content), test::HelveticaFont(),
       "<< /Type /StructTreeRoot /K [11 0 R 12 0 R 13 0 R] /ParentTree 10 0 R >>",
       "<< /S /P /P 11 0 R /Pg 3 0 R /K 0 >>", "<< /S /P /P 12 0 R /Pg 3 0 R /K 1 >>",
       "<< /S /P /P 13 0 R /Pg 3 0 R /K 2 >>", "<< /Nums [0 [7 0 R 8 0 R 9 0 R]] >>",
       "<< /S /Div /P 6 0 R /K [7 0 R] >>", "<< /S /Div /P 6 0 R /K [8 0 R] >>", "<< /S /Div /P 6 0 R /K [9 0 R] >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"});
}

TEST_F(SaveReadBackTest, ARowLabelWrittenAgainStaysApartFromTheNumbersBesideIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string made = test::TempPath("read_back_row.pdf");
  std::ofstream(made, std::ios::binary) << TaggedRowPdf();
  const struct {
    std::string in;
    double baseline;
    const char* second;  // the label's second edit
  } cases[] = {
      {made, 410, "IRA rollovers"},
      {kyv::testing::CorpusPath("pdflib-with_xfa_fields.pdf"), 412, "IRA payouts and rollovers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (!std::ifstream(c.in)) continue;
    const std::string once = test::TempPath("read_back_row_1.pdf"), twice = test::TempPath("read_back_row_2.pdf");
    const std::vector<Box> before = OnBaseline(Boxes(c.in), c.baseline, 90, 300);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[1].text.compare(0, 17, "IRA distributions"), 0) << before[1].text;
    ASSERT_EQ(ReplaceAndSave(c.in, once, "IRA distributions", "IRA payouts"), 1);
    ASSERT_EQ(ReplaceAndSave(once, twice, "IRA payouts", c.second), 1);
    for (const std::string& saved : {once, twice}) {
      SCOPED_TRACE(saved);
      const std::vector<Box> row = OnBaseline(Boxes(saved), c.baseline, 90, 300);
      ASSERT_EQ(row.size(), 3u) << (row.empty() ? "" : row[0].text);
      EXPECT_EQ(row[0].text.compare(0, 2, "4a"), 0) << row[0].text;
      EXPECT_EQ(row[1].text.compare(0, 4, "IRA "), 0) << row[1].text;
      EXPECT_EQ(row[2].text.compare(0, 2, "4a"), 0) << row[2].text;
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(row[k].left, before[k].left, 0.5) << row[k].text;
        EXPECT_NEAR(row[k].right, before[k].right, 0.5) << row[k].text;
      }
      // The label's first word prints where it did, clear of the line number.
      const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
      const auto ira = std::find_if(words.begin(), words.end(), [](const test::WordBox& w) { return w.text == "IRA"; });
      ASSERT_NE(ira, words.end());
      EXPECT_NEAR(ira->xMin, 115.2, 0.5);
    }
    std::remove(once.c_str());
    std::remove(twice.c_str());
  }
  std::remove(made.c_str());
}

// A form's row of cells: an address label, a short label over the field
// it names, a note. Its short label, made longer by an edit, wraps onto a
// second line that lies in the field's frame; it is one box after the
// save, both lines in it, as it was before the save; so too in a tagged
// form of the corpus. The two lines are one paragraph, as they were set:
// the text reads on over the line end.
TEST_F(SaveReadBackTest, ALabelWrappedByAnEditIsOneBoxAfterTheSave) {
  const std::string content =
      "0.5 w 36 618 381.6 24 re S 417.6 618 50.4 24 re S 468 618 108 24 re S "
      "BT /F1 7 Tf 1 0 0 1 40 633.6 Tm (Home address. If you have a P.O. box, see instructions.) Tj ET "
      "BT /F1 7 Tf 1 0 0 1 422.6 633.6 Tm (Apt. no.) Tj ET "
      "BT /F1 7 Tf 1 0 0 1 472 633.6 Tm (Check here if you want) Tj ET";
  const std::string made = test::TempPath("read_back_cells.pdf");
  std::ofstream(made, std::ios::binary) << test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
       test::Stream(content), test::HelveticaFont(),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (apt) /Rect [418 618.5 467.5 629.5] /F 4 /P 3 0 R "
       "/AP << /N 7 0 R >> >>",
       test::Stream("", "/Type /XObject /Subtype /Form /BBox [0 0 49.5 11]")});
  const std::string corpus = kyv::testing::CorpusPath("pdflib-with_xfa_fields.pdf");
  for (const std::string& in : {made, corpus}) {
    SCOPED_TRACE(in);
    if (in == corpus && !std::ifstream(in)) continue;
    const std::string out = test::TempPath("read_back_wrapped.pdf");
    ASSERT_EQ(ReplaceAndSave(in, out, "Apt. no.", "Apartment no."), 1);
    int holding = 0;
    for (const Box& b : Boxes(out)) {
      const bool first = b.text.find("Apartment") != std::string::npos;
      const bool second = b.text.find("no.") != std::string::npos && b.left > 400 && b.bottom > 610 && b.top < 650;
      if (!first && !second) continue;
      ++holding;
      EXPECT_TRUE(first && second) << b.text;
      // Two lines of 7 point text, read as one paragraph.
      EXPECT_GT(b.top - b.bottom, 12) << b.text;
      EXPECT_NE(b.text.find("Apartment no."), std::string::npos) << b.text;
      EXPECT_EQ(b.text.find('\n'), b.text.size() - 1) << b.text;
    }
    EXPECT_EQ(holding, 1);
    std::remove(out.c_str());
  }
  std::remove(made.c_str());
}

// A galley mark whose record is damaged (a frame of strings, too short,
// beyond any float, a number that is no galley's) names no frame: the page
// reads its lines as it would without the mark, each a box of its own.
TEST_F(SaveReadBackTest, ADamagedGalleyMarkNamesNoFrame) {
  const char* const marks[] = {
      "/QestraObject <</ID 5/Quad[(a) (b) 1 2 3 4 5 6]/TagType/QestraObject/Type/Galley>> DP",
      "/QestraObject <</ID 5/Quad[1 2 3]/TagType/QestraObject/Type/Galley>> DP",
      "/QestraObject <</ID 5/Quad[-1e308 -1e308 -1e308 1e308 1e308 1e308 1e308 -1e308]/TagType/QestraObject"
      "/Type/Galley>> DP",
      "/QestraObject <</ID -7/Quad[0 0 0 792 612 792 612 0]/TagType/QestraObject/Type/Galley>> DP",
      "/QestraObject <</ID 1e12/Quad[0 0 0 792 612 792 612 0]/TagType/QestraObject/Type/Galley>> DP",
  };
  for (const char* mark : marks) {
    SCOPED_TRACE(mark);
    const std::string content = std::string(mark) + "\nBT /F1 12 Tf 72 700 Td (First line of text) Tj ET\n" + mark +
                                "\nBT /F1 12 Tf 300 700 Td (Beside it far away) Tj ET\n"
                                "BT /F1 12 Tf -60 500 Td (Mostly off the page) Tj ET\n";
    const std::string in = test::TempPath("read_back_damaged.pdf");
    std::ofstream(in, std::ios::binary) << test::OnePagePdf(content, test::HelveticaFont());
    const std::vector<Box> boxes = Boxes(in);
    ASSERT_EQ(boxes.size(), 3u);
    for (const char* line : {"First line of text", "Beside it far away", "Mostly off the page"}) {
      const Box* b = Starting(boxes, line);
      ASSERT_TRUE(b) << line;
      EXPECT_EQ(b->text, std::string(line) + "\n");
    }
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra::save_read_back
