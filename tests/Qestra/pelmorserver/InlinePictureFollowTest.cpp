// A picture a file set inside a text line, between its words, as a word
// processor sets a picture anchored as a character: an edit that sets the
// line anew or moves it takes the picture along, as a wide glyph of the
// line, at its own size; the words after it stay after it. A picture laid
// over the text, or standing beside the box, stays where it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra::inline_picture_follow {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// A page of Courier 10 (each letter 6 points wide) with the picture /Im1
// drawn by `picture` (a "q ... cm /Im1 Do Q"), before the text.
std::string PageWithPicture(const std::string& text, const std::string& picture) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(picture + text), CourierFont(),
                  Stream("FF0000 00A000 0000FF 208020>",
                         "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Filter /ASCIIHexDecode")});
}

std::string Line(double x, double y, const std::string& text, double size = 10) {
  char head[80];
  std::snprintf(head, sizeof head, "BT /F1 %.1f Tf %.3f %.3f Td (", size, x, y);
  return head + text + ") Tj ET\n";
}

std::string Picture(double left, double bottom, double width, double height) {
  char out[96];
  std::snprintf(out, sizeof out, "q %.3f 0 0 %.3f %.3f %.3f cm /Im1 Do Q\n", width, height, left, bottom);
  return out;
}

// A heading, then a paragraph of three lines whose middle one holds the
// picture between "sage" and "marks" (from x 228, `width` wide, its foot 2
// points under the baseline, `height` tall: the line stands lower under
// the one above by as much).
struct Fixture {
  double width = 24, height = 20;
  static constexpr double kLeft = 72 + 26 * 6;  // after "beds with beans, and sage "
  double baseline() const { return 700 - 4 - height; }
  // `clip`, when given, is drawn about the picture ("x y w h re W n"),
  // `also` inside it after the picture.
  std::string Pdf(const std::string& clip = "", const std::string& also = "") const {
    const double y = baseline();
    const std::string picture = Picture(kLeft, y - 2, width, height);
    return PageWithPicture(Line(72, 740, "Garden notes for the summer") +
                               Line(72, 710, "The club met on Monday and agreed to plant") +
                               Line(72, y, "beds with beans, and sage ") + Line(kLeft + width + 3, y, "marks the dry plots") +
                               Line(72, y - 14, "along the fence by the old gate."),
                           clip.empty() ? picture : "q " + clip + " " + picture + also + "Q\n");
  }
};

struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
  bool found = false;
};

// The first listed image's box on page 1 of the file, as the engine reads
// it back.
class InlinePictureFollowTest : public ServerTest {
 protected:
  Box ImageBox(const std::string& pdf) {
    Box out;
    const auto [run, root, results] = RunParsed(Commands(test::EditPageCommand(), pdf));
    if (run.status != 0 || results.size() < 2) return out;
    for (ezxml_t o : test::PageObjects(results[1])) {
      if (!test::AttrIs(o, "Type", "Image")) continue;
      ezxml_t quad = ezxml_child(o, "Quad");
      bool first = true;
      for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
        const double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
        out.left = first ? x : std::min(out.left, x);
        out.right = first ? x : std::max(out.right, x);
        out.bottom = first ? y : std::min(out.bottom, y);
        out.top = first ? y : std::max(out.top, y);
        first = false;
      }
      out.found = !first;
      break;
    }
    return out;
  }
  // The boxes of the drawn shapes on page 1 of the file, in page order.
  std::vector<Box> PathBoxes(const std::string& pdf) {
    std::vector<Box> out;
    const auto [run, root, results] = RunParsed(Commands(test::EditPageCommand(), pdf));
    if (run.status != 0 || results.size() < 2) return out;
    for (ezxml_t o : test::PageObjects(results[1])) {
      if (!test::AttrIs(o, "Type", "Path")) continue;
      Box b;
      ezxml_t quad = ezxml_child(o, "Quad");
      for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
        const double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
        b.left = b.found ? std::min(b.left, x) : x;
        b.right = b.found ? std::max(b.right, x) : x;
        b.bottom = b.found ? std::min(b.bottom, y) : y;
        b.top = b.found ? std::max(b.top, y) : y;
        b.found = true;
      }
      out.push_back(b);
    }
    return out;
  }
  // The run of the commands on `pdf`, saved to `out`: its answer.
  std::string RunSaved(const std::string& pdf, const std::string& commands, const std::string& out) {
    const auto [run, root, results] =
        RunParsed(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", pdf));
    EXPECT_EQ(run.status, 0) << run.results;
    return run.results;
  }
  static std::string Replace(const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  }
  // The first word of the text on page 1 of the file.
  static test::WordBox Word(const std::string& pdf, const std::string& text) {
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.text == text) return w;
    }
    return test::WordBox{-1, 0, 0, 0, 0, ""};
  }
};

// A Replace before the picture on its line: the picture moves right by the
// growth (left by a shrink), at its size and on its baseline, and the
// words after it follow it as they stood; a picture a few lines tall, as a
// word processor sets one, the same, and so the word just before it
// replaced. A Replace after it leaves it where it is.
TEST_F(InlinePictureFollowTest, APictureFollowsTheWordsBeforeItOnItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    double height;
    const char* from;
    const char* to;
    double moves;  // points right
  };
  const Case cases[] = {{20, "beans", "beans and peas", 54}, {46, "beans", "beans and peas", 54},
                        {20, "beans", "peas", -6},           {20, "sage", "rosemary", 24},
                        {20, "dry", "very dry", 0},          {20, "beds", "rows", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ", picture " + std::to_string(int(c.height)) + " tall");
    Fixture f;
    f.height = c.height;
    const std::string pdf = WriteTemp("inline_picture_in.pdf", f.Pdf());
    const Box was = ImageBox(pdf);
    ASSERT_TRUE(was.found);
    EXPECT_NEAR(was.left, Fixture::kLeft, 0.05);
    const test::WordBox marks_was = Word(pdf, "marks");
    const std::string out = TempPath("inline_picture_out.pdf");
    const std::string results = RunSaved(pdf, Replace(c.from, c.to), out);
    EXPECT_EQ(results.find("Left behind"), std::string::npos) << results;
    EXPECT_EQ(results.find("into a picture"), std::string::npos) << results;
    EXPECT_EQ(results.find("Out of its sentence"), std::string::npos) << results;
    const Box now = ImageBox(out);
    ASSERT_TRUE(now.found);
    EXPECT_NEAR(now.left - was.left, c.moves, 0.6);
    EXPECT_NEAR(now.bottom, was.bottom, 0.05);
    EXPECT_NEAR(now.right - now.left, f.width, 0.05);
    EXPECT_NEAR(now.top - now.bottom, c.height, 0.05);
    const test::WordBox marks = Word(out, "marks");
    ASSERT_EQ(marks.page, 0) << test::PdfText(out);
    // The word after it stands off it as it did, on the same line.
    EXPECT_NEAR(marks.xMin - now.right, marks_was.xMin - was.right, 0.6) << test::PdfText(out);
    EXPECT_NEAR(marks.yMax, marks_was.yMax, 0.05);
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// The picture drawn under a clip it shares with a square that stays (a
// frame's clip about both), and moved past that clip's edge: it takes a
// copy of the clip along and shows whole where it now stands; the square
// shows where it was.
TEST_F(InlinePictureFollowTest, APictureMovedPastAClipItSharesShowsWhole) {
  const Fixture f;
  const std::string pdf =
      WriteTemp("inline_picture_clip_in.pdf", f.Pdf("200 590 60 120 re W n", "0 0 1 rg 240 600 10 10 re f "));
  const std::string out = TempPath("inline_picture_clip_out.pdf");
  const std::string said = RunSaved(pdf, Replace("beans", "beans and many peas"), out);
  EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
  const Box now = ImageBox(out);
  ASSERT_TRUE(now.found);
  ASSERT_NEAR(now.left, Fixture::kLeft + 84, 0.6);  // past the clip's right edge at 260
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(400, 400)) << r.errors;
  // Its top row red and green, its foot blue (y from the page's top).
  const int left = int(now.left), top = int(792 - now.top);
  EXPECT_TRUE(r.Near(left + 6, top + 5, 0xFF0000, 40));
  EXPECT_TRUE(r.Near(left + 18, top + 5, 0x00A000, 40));
  EXPECT_TRUE(r.Near(left + 6, top + 15, 0x0000FF, 40));
  // Nothing of it left where it stood; the square kept.
  EXPECT_TRUE(r.Near(int(Fixture::kLeft) + 6, top + 5, 0xFFFFFF, 10));
  EXPECT_TRUE(r.Near(245, 792 - 605, 0x0000FF, 10));
  std::remove(out.c_str());
  std::remove(pdf.c_str());
}

// A picture the content draws as inline image data cannot move apart from
// the content that holds it: its words move on, it stays, and the answer
// names it.
TEST_F(InlinePictureFollowTest, AnInlineImageThatCannotFollowIsNamed) {
  const Fixture f;
  const double y = f.baseline();
  char cm[96];
  std::snprintf(cm, sizeof cm, "q %.3f 0 0 %.3f %.3f %.3f cm ", f.width, f.height, Fixture::kLeft, y - 2);
  // The same picture as inline data.
  const std::string picture =
      std::string(cm) + "BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID FF0000 00A000 0000FF 208020> EI Q\n";
  const std::string text = Line(72, 740, "Garden notes for the summer") +
                           Line(72, 710, "The club met on Monday and agreed to plant") +
                           Line(72, y, "beds with beans, and sage ") +
                           Line(Fixture::kLeft + f.width + 3, y, "marks the dry plots") +
                           Line(72, y - 14, "along the fence by the old gate.");
  const std::string pdf = WriteTemp("inline_picture_bi_in.pdf", PageWithPicture(text, picture));
  const std::string out = TempPath("inline_picture_bi_out.pdf");
  const std::string said = RunSaved(pdf, Replace("beans", "beans and peas"), out);
  EXPECT_NE(said.find("Left behind: the picture at 228, 694 set in a line of the text box on page 1 stays where it was"),
            std::string::npos)
      << said;
  std::remove(out.c_str());
  std::remove(pdf.c_str());
}

// Set Font Size: the heading set larger pushes the paragraph down, and the
// picture goes down with its line; set smaller, the picture stays on its
// line wherever that goes; the picture's own paragraph set smaller keeps
// the picture at its size between its words, on its baseline.
TEST_F(InlinePictureFollowTest, APictureStaysInItsLineThroughAFontSizeChange) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* box_word;  // a word of the paragraph set
    int glyphs;
    const char* size;
  };
  const Case cases[] = {{"Garden", 27, "20"}, {"Garden", 27, "5"}, {"club", 100000, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box_word) + " at " + c.size);
    const Fixture f;
    const std::string pdf = WriteTemp("inline_picture_fs_in.pdf", f.Pdf());
    const Box was = ImageBox(pdf);
    ASSERT_TRUE(was.found);
    const test::WordBox marks_was = Word(pdf, "marks");
    const test::WordBox sage_was = Word(pdf, "sage");
    // The box holding the word.
    const auto [run, root, results] = RunParsed(Commands(test::EditPageCommand(), pdf));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string oid;
    for (ezxml_t o : test::PageObjects(results[1])) {
      if (!test::AttrIs(o, "Subtype", "Text")) continue;
      const auto [r2, root2, res2] = RunParsed(Commands(
          test::EditPageCommand() + "<Command Name=\"Dump Text Box\" OID=\"" + ezxml_attr(o, "OID") + "\"/>", pdf));
      for (const test::BoxWord& w : test::BoxWordsOf(res2.back())) {
        if (w.text == c.box_word) oid = ezxml_attr(o, "OID");
      }
      if (!oid.empty()) break;
    }
    ASSERT_FALSE(oid.empty()) << run.results;
    const std::string out = TempPath("inline_picture_fs_out.pdf");
    const std::string said =
        RunSaved(pdf,
                 test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" +
                     std::to_string(c.glyphs) + "\"><FontSize>" + c.size + "</FontSize></Command>",
                 out);
    EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
    EXPECT_EQ(said.find("into a picture"), std::string::npos) << said;
    const Box now = ImageBox(out);
    ASSERT_TRUE(now.found);
    // Its size kept.
    EXPECT_NEAR(now.right - now.left, f.width, 0.05);
    EXPECT_NEAR(now.top - now.bottom, f.height, 0.05);
    const test::WordBox marks = Word(out, "marks");
    const test::WordBox before = Word(out, "sage");
    ASSERT_EQ(marks.page, 0) << test::PdfText(out);
    // On its line: its foot as far under the baseline as before (the words'
    // feet, y from the page's top, read the baseline at both sizes alike
    // only where the size stays: a smaller size reads them by its own).
    if (std::string(c.box_word) == "Garden") {
      EXPECT_NEAR((792 - marks.yMax) - now.bottom, (792 - marks_was.yMax) - was.bottom, 0.6) << test::PdfText(out);
      if (std::string(c.size) == "20") {
        EXPECT_GT(was.bottom - now.bottom, 1.0);  // pushed down with its line
      }
      EXPECT_NEAR(marks.xMin - now.right, marks_was.xMin - was.right, 0.6);
    } else {
      EXPECT_LT(std::fabs(now.bottom - (792 - marks.yMax)), 4.0) << test::PdfText(out);
      EXPECT_GE(now.left, before.xMax - 0.5) << test::PdfText(out);
      EXPECT_GE(marks.xMin, now.right - 0.5) << test::PdfText(out);
      EXPECT_LT(marks.xMin - now.right, marks_was.xMin - was.right + 0.6);
      EXPECT_LT(before.xMax, sage_was.xMax);  // the words before it set smaller
    }
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// Pictures that do not stand in a line stay: one laid over the words of
// the picture's line (a stamp over the text), and one in the margin beside
// the box at the height of a line.
TEST_F(InlinePictureFollowTest, APictureOverTheTextOrBesideTheBoxStays) {
  struct Case {
    const char* what;
    double left, bottom, width, height;
  };
  const Case cases[] = {{"over the words", 84, 668, 60, 22}, {"beside the box", 520, 652, 30, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A line of text alone, its picture drawn first.
    const std::string pdf = WriteTemp(
        "inline_picture_float_in.pdf",
        PageWithPicture(Line(72, 700, "The club met on Monday and agreed to plant the") +
                            Line(72, 670, "beds with beans, and the marks of the dry plots") +
                            Line(72, 656, "along the fence by the old gate, as agreed."),
                        Picture(c.left, c.bottom, c.width, c.height)));
    const Box was = ImageBox(pdf);
    ASSERT_TRUE(was.found);
    const std::string out = TempPath("inline_picture_float_out.pdf");
    const std::string said = RunSaved(pdf, Replace("with", "with many long rows of"), out);
    EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
    const Box now = ImageBox(out);
    ASSERT_TRUE(now.found);
    EXPECT_NEAR(now.left, was.left, 0.05);
    EXPECT_NEAR(now.bottom, was.bottom, 0.05);
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// A word processor's picture set as a character (inline_pictures.fodt, its
// PDF committed): a longer word before it moves it right, and the answer
// says nothing of it. The note that an object in a line was left out of its
// sentence looked for the picture where it stood before the edit, and named
// one that had moved with its words.
TEST_F(InlinePictureFollowTest, APictureThatMovedWithItsWordsIsNotNamedAsLeftOutOfItsSentence) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string pdf = WriteTemp("inline_pictures_in.pdf", ReadAll(test::ServerData("inline_pictures.pdf")));
  const Box was = ImageBox(pdf);
  ASSERT_TRUE(was.found);
  const std::string out = TempPath("inline_pictures_out.pdf");
  const std::string said = RunSaved(pdf, Replace("small", "very small and pretty"), out);
  EXPECT_EQ(said.find("Out of its sentence"), std::string::npos) << said;
  EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
  const Box now = ImageBox(out);
  ASSERT_TRUE(now.found);
  EXPECT_GT(now.left - was.left, 20.0);
  EXPECT_NEAR(now.bottom, was.bottom, 0.05);
  std::remove(out.c_str());
  std::remove(pdf.c_str());
}

// A drawn shape standing at the end of a line, as a form's check box drawn
// as a square after its label (its cross too): the heading above set
// larger moves the line down, and the shape goes down with it, beside its
// label as it stood. One in the margin beside the box stays where it is.
TEST_F(InlinePictureFollowTest, ADrawnShapeAtALinesEndGoesWithItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  constexpr double kBase = 670, kAt = 72 + 26 * 6 + 3;  // after "beds with beans, and done:"
  char square[64], cross[160], margin[64];
  std::snprintf(square, sizeof square, "0 0 1 rg %.1f %.1f 8 8 re f\n", kAt, kBase - 1);
  std::snprintf(cross, sizeof cross, "0.5 w %.1f %.1f 8 8 re S %.1f %.1f m %.1f %.1f l S %.1f %.1f m %.1f %.1f l S\n",
                kAt, kBase - 1, kAt, kBase - 1, kAt + 8, kBase + 7, kAt, kBase + 7, kAt + 8, kBase - 1);
  std::snprintf(margin, sizeof margin, "0 0 1 rg %.1f %.1f 8 8 re f\n", 540.0, kBase - 1);
  const struct Case {
    const char* what;
    const char* drawing;
    size_t shapes;
    bool follows;
  } cases[] = {
      {"a filled square", square, 1, true},
      {"a square and its cross", cross, 3, true},
      {"a square in the margin", margin, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = WriteTemp(
        "inline_shape_in.pdf",
        PageWithPicture(Line(72, 740, "Garden notes for the summer") +
                            Line(72, 710, "The club met on Monday and agreed to plant") +
                            Line(72, 696, "the rows along the fence by the old gate.") +
                            Line(72, kBase, "beds with beans, and done:"),
                        c.drawing));
    const std::vector<Box> was = PathBoxes(pdf);
    ASSERT_EQ(was.size(), c.shapes);
    const test::WordBox done_was = Word(pdf, "done:");
    ASSERT_EQ(done_was.page, 0);
    const std::string out = TempPath("inline_shape_out.pdf");
    const std::string said = RunSaved(pdf,
                                      test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" +
                                          FirstTextBoxOid(pdf) +
                                          "\" Pos=\"0\" GlyphCount=\"27\"><FontSize>20</FontSize></Command>",
                                      out);
    EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
    const test::WordBox done = Word(out, "done:");
    ASSERT_EQ(done.page, 0) << test::PdfText(out);
    const double down = done.yMax - done_was.yMax;  // y from the page's top
    ASSERT_GT(down, 5.0) << test::PdfText(out);
    const std::vector<Box> now = PathBoxes(out);
    ASSERT_EQ(now.size(), c.shapes);
    for (size_t k = 0; k < now.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(now[k].right - now[k].left, was[k].right - was[k].left, 0.05);
      EXPECT_NEAR(now[k].left, was[k].left, 0.05);
      EXPECT_NEAR(was[k].bottom - now[k].bottom, c.follows ? down : 0.0, 0.6) << said;
    }
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

// The rectangles of the widgets on the file's first page, in page order.
std::vector<XQRect> WidgetRects(const std::string& path) {
  std::vector<XQRect> out;
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) return out;
  XQPage* page = xqDocGetPage(doc, 0);
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    XQRect r{};
    xqAnnotGetRect(xqPageGetAnnot(page, i), &r);
    out.push_back(xqRectNormalised(r));
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return out;
}

// A form's check box field set after its label at the end of a line goes
// down with the line when the heading above is set larger; one in the
// margin beside the box stays.
TEST_F(InlinePictureFollowTest, AFormFieldAtALinesEndGoesWithItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct Case {
    const char* what;
    const char* rect;
    bool follows;
  } cases[] = {{"after its label", "231 669 239 677", true}, {"in the margin", "540 669 548 677", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Line(72, 740, "Garden notes for the summer") +
                             Line(72, 710, "The club met on Monday and agreed to plant") +
                             Line(72, 696, "the rows along the fence by the old gate.") +
                             Line(72, 670, "beds with beans, and done:");
    const std::string pdf = WriteTemp(
        "inline_field_in.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                 "5 0 R >> >> /Annots [6 0 R] >>",
                 Stream(text), CourierFont(),
                 std::string("<< /Type /Annot /Subtype /Widget /FT /Btn /T (done) /F 4 /Rect [") + c.rect + "] >>"}));
    const std::vector<XQRect> was = WidgetRects(pdf);
    ASSERT_EQ(was.size(), 1u);
    const test::WordBox done_was = Word(pdf, "done:");
    const std::string out = TempPath("inline_field_out.pdf");
    const std::string said = RunSaved(pdf,
                                      test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" +
                                          FirstTextBoxOid(pdf) +
                                          "\" Pos=\"0\" GlyphCount=\"27\"><FontSize>20</FontSize></Command>",
                                      out);
    EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
    const test::WordBox done = Word(out, "done:");
    ASSERT_EQ(done.page, 0) << test::PdfText(out);
    const double down = done.yMax - done_was.yMax;
    ASSERT_GT(down, 5.0) << test::PdfText(out);
    const std::vector<XQRect> now = WidgetRects(out);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NEAR(now[0].left, was[0].left, 0.05);
    EXPECT_NEAR(now[0].right - now[0].left, was[0].right - was[0].left, 0.05);
    EXPECT_NEAR(now[0].top - now[0].bottom, was[0].top - was[0].bottom, 0.05);
    EXPECT_NEAR(was[0].bottom - now[0].bottom, c.follows ? down : 0.0, 0.6) << said;
    std::remove(out.c_str());
    std::remove(pdf.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra::inline_picture_follow
