// Text set larger on pages turned by /Rotate whose content is turned back
// upright, some with their boxes away from the origin: what lies below
// moves down the page as shown as it does on an upright page of the same
// look, or stays as it stays there, and the answer says the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ParseResults;
using test::Results;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// How a page shows its content, 612 wide and 792 high as shown: turned by
// its /Rotate, its boxes from (left, bottom), the content drawn through the
// matrix that turns it back upright there.
struct Turn {
  const char* what;
  int rotate;
  double left, bottom;
};

constexpr Turn kUpright{"upright", 0, 0, 0};
constexpr Turn kTurns[] = {
    {"/Rotate 90", 90, 0, 0},
    {"/Rotate 270", 270, 0, 0},
    {"/Rotate 90, its boxes from 36, 18", 90, 36, 18},
    {"/Rotate 270, its boxes from 36, 18", 270, 36, 18},
    {"/Rotate 180", 180, 0, 0},
};

// The matrix from the page as shown to the page's own space.
std::array<double, 6> ShownToPage(const Turn& t) {
  switch (t.rotate) {
    case 90: return {0, 1, -1, 0, t.left + 792, t.bottom};
    case 180: return {-1, 0, 0, -1, t.left + 612, t.bottom + 792};
    case 270: return {0, -1, 1, 0, t.left, t.bottom + 612};
    default: return {1, 0, 0, 1, t.left, t.bottom};
  }
}

std::array<double, 2> OnPage(const Turn& t, double x, double y) {
  const std::array<double, 6> m = ShownToPage(t);
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

std::string Num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

// A form field's widget, by its box as shown (left, bottom, right, top).
struct Field {
  const char* name;
  std::array<double, 4> shown;
};

std::string TurnedPdf(const Turn& t, const std::string& shown, const std::vector<Field>& fields = {}) {
  const bool sideways = t.rotate == 90 || t.rotate == 270;
  const double w = sideways ? 792 : 612, h = sideways ? 612 : 792;
  const std::string box = "[" + Num(t.left) + " " + Num(t.bottom) + " " + Num(t.left + w) + " " + Num(t.bottom + h) + "]";
  const std::array<double, 6> m = ShownToPage(t);
  std::string content = "q";
  for (double v : m) content += " " + Num(v);
  content += " cm\n" + shown + "Q\n";
  std::string annots, kids;
  std::vector<std::string> widgets;
  for (size_t k = 0; k < fields.size(); ++k) {
    const auto& s = fields[k].shown;
    const auto a = OnPage(t, s[0], s[1]), b = OnPage(t, s[2], s[3]);
    widgets.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 32768 /T (" + std::string(fields[k].name) +
                      ") /Rect [" + Num(std::min(a[0], b[0])) + " " + Num(std::min(a[1], b[1])) + " " +
                      Num(std::max(a[0], b[0])) + " " + Num(std::max(a[1], b[1])) + "] /F 4 >>");
    annots += std::to_string(6 + k) + " 0 R ";
  }
  std::vector<std::string> objects = {
      fields.empty() ? "<< /Type /Catalog /Pages 2 0 R >>"
                     : "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + annots + "] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /CropBox " + box + " /Rotate " + std::to_string(t.rotate) +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>" +
          (fields.empty() ? std::string() : " /Annots [" + annots + "]") + " >>",
      Stream(content), CourierFont()};
  objects.insert(objects.end(), widgets.begin(), widgets.end());
  return MakePdf(objects);
}

std::string Text(double x, double y, const std::string& s, int size) {
  return "BT /F1 " + std::to_string(size) + " Tf " + Num(x) + " " + Num(y) + " Td (" + s + ") Tj ET\n";
}

// The text box "Edit Page" lists whose quad holds the point (as shown),
// or empty.
std::string BoxAt(const std::string& results, const Turn& t, double x, double y) {
  const auto p = OnPage(t, x, y);
  test::XmlTree root = ParseResults(results);
  const std::vector<ezxml_t> r = Results(root.get());
  for (ezxml_t o : test::PageObjects(r.empty() ? nullptr : r.back())) {
    if (!test::AttrIs(o, "Subtype", "Text")) continue;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (ezxml_t q = ezxml_child(ezxml_child(o, "Quad"), "Point"); q; q = q->next) {
      const double qx = std::atof(ezxml_attr(q, "X")), qy = std::atof(ezxml_attr(q, "Y"));
      x0 = std::min(x0, qx), y0 = std::min(y0, qy), x1 = std::max(x1, qx), y1 = std::max(y1, qy);
    }
    if (p[0] > x0 && p[0] < x1 && p[1] > y0 && p[1] < y1) return ezxml_attr(o, "OID");
  }
  return "";
}

// What an edit did, as the page shows it: each word's place (pdftotext's,
// from the shown page's top left, on the page's box), the statuses and the
// notes of what moved or was held.
struct Outcome {
  std::vector<test::WordBox> before, after;
  std::vector<std::string> statuses, notes;
};

const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// How far the word went down the page as shown (NaN when it is missing).
double Down(const Outcome& o, const std::string& word) {
  const test::WordBox* a = Word(o.before, word);
  const test::WordBox* b = Word(o.after, word);
  return a && b ? b->yMin - a->yMin : std::nan("");
}

// Set Font Size over the box holding (x, y) as shown, then saved.
class PushTurnedTest : public ServerTest {
protected:
  void TearDown() override {
    setBeginEditFunction(nullptr);
    ServerTest::TearDown();
  }
  Outcome SetLarger(const Turn& t, const std::string& pdf, double x, double y, int size) {
    Outcome o;
    const std::string in = WriteTemp("push_turned.pdf", pdf), saved = TempPath("push_turned_saved.pdf");
    const std::string oid = BoxAt(RunEditPage(in).results, t, x, y);
    EXPECT_FALSE(oid.empty()) << t.what;
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + oid +
            "' Pos='0' GlyphCount='400'><FontSize>" + std::to_string(size) + "</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    if (r.size() == 4) {
      o.statuses = Statuses(r[2]);
      o.notes = DetailsStartingWith(r[2], {"Moved: ", "Overset: "});
    } else {
      ADD_FAILURE() << run.results;
    }
    o.before = test::PdfWordBoxes(in);
    o.after = test::PdfWordBoxes(saved);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return o;
  }
};

// On each turned page, every word stands where it stands on the upright
// page after the same edit, and the answer is the same (its notes too,
// with `notes`).
void ExpectAsUpright(const Outcome& upright, const Outcome& turned, const char* what, bool notes = true) {
  SCOPED_TRACE(what);
  EXPECT_EQ(turned.statuses, upright.statuses);
  if (notes) {
    EXPECT_EQ(turned.notes, upright.notes);
  }
  // Words of one text paired in their order down the page, then across.
  const auto in_order = [](std::vector<test::WordBox> words) {
    std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
      const long ay = std::lround(a.yMin), by = std::lround(b.yMin);
      return a.text != b.text ? a.text < b.text : ay != by ? ay < by : a.xMin < b.xMin;
    });
    return words;
  };
  const std::vector<test::WordBox> a = in_order(upright.after), b = in_order(turned.after);
  ASSERT_EQ(b.size(), a.size());
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(b[k].text, a[k].text);
    EXPECT_NEAR(b[k].xMin, a[k].xMin, 0.05) << a[k].text;
    EXPECT_NEAR(b[k].yMin, a[k].yMin, 0.05) << a[k].text;
  }
}

std::string Joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) out += n + "\n";
  return out;
}

// A form's title set twice its size wraps onto a second line over the
// row of choices under it. With the buttons drawn, the row goes down whole
// with the question under it; with the buttons a form's fields (which
// stay where they stand), nothing moves, and the title's line with no room
// is held and named. On the turned pages the labels' boxes, as shown
// already, were turned again before they were set beside the fields: they
// met none, and the labels went down away from their buttons. On the page
// turned a half the row is read as one line, its buttons between its
// words: those fields too are in its row, and it stays. (There the form is
// read into fewer boxes, and the note of what moved counts those.)
TEST_F(PushTurnedTest, ATitleSetLargerOverChoicesMovesThemAsOnAnUprightPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* label;
    double x;
  } row[] = {{"Gender:", 60}, {"Female", 150}, {"Male", 250}, {"Other", 340}};
  std::string words = Text(250, 740, "Demo Form", 24) + Text(40, 712, "1\\) About you", 12);
  for (const auto& r : row) words += Text(r.x, 660, r.label, 12);
  words += Text(40, 636, "2\\) How did you hear of us?", 12) + Text(60, 620, "A friend told me", 12);
  std::string squares;
  std::vector<Field> fields;
  const char* names[] = {"", "female", "male", "other"};
  for (size_t k = 1; k < std::size(row); ++k) {
    squares += "0.5 w " + Num(row[k].x - 14) + " 659 9 9 re S\n";
    fields.push_back({names[k], {row[k].x - 14, 659, row[k].x - 5, 668}});
  }
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "buttons drawn" : "buttons as fields");
    const auto pdf = [&](const Turn& t) {
      return drawn ? TurnedPdf(t, words + squares) : TurnedPdf(t, words, fields);
    };
    const Outcome upright = SetLarger(kUpright, pdf(kUpright), 260, 745, 48);
    if (drawn) {
      EXPECT_GT(Down(upright, "Female"), 40) << Joined(upright.notes);
      EXPECT_TRUE(upright.notes.size() == 1 && upright.notes[0].rfind("Moved: ", 0) == 0) << Joined(upright.notes);
    } else {
      EXPECT_NEAR(Down(upright, "Female"), 0, 0.05) << Joined(upright.notes);
      ASSERT_EQ(upright.notes.size(), 1u) << Joined(upright.notes);
      EXPECT_NE(upright.notes[0].find("“Form”"), std::string::npos) << upright.notes[0];
    }
    for (const char* word : {"Gender:", "Male", "Other", "friend"}) {
      EXPECT_NEAR(Down(upright, word), Down(upright, "Female"), 0.05) << word;
    }
    for (const Turn& t : kTurns) {
      ExpectAsUpright(upright, SetLarger(t, pdf(t), 260, 745, 48), t.what, !drawn || t.rotate != 180);
    }
  }
}

// A paragraph set twice its size over text that runs on down the page to
// what stands low on it: a page number in the margin above the foot, which
// stays and bounds the push; a scale of figures set wide across the page,
// which reads as a number but is page text like the rest, and goes down;
// a wide rule at the foot, which stays. On the turned pages the scale's
// line, as shown already, was turned again before it was measured: it
// measured its own height across, was taken for a page number, and
// nothing could move for want of room.
TEST_F(PushTurnedTest, AParagraphSetLargerPushesTheTextBelowAsOnAnUprightPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const char* para[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november"};
  std::string top;
  for (int k = 0; k < 3; ++k) top += Text(72, 700 - 12 * k, para[k], 10);
  std::string body;
  for (int k = 0; k < 4; ++k) body += Text(72, 640 - 12 * k, std::string("Body line number ") + "abcd"[k], 10);
  const struct {
    const char* what;
    const char* low;     // what stands low on the page
    const char* word;    // a word of it
    bool moves;          // it goes down with the text
  } cases[] = {
      {"a page number above the foot", "BT /F1 10 Tf 300 150 Td (iv) Tj ET\n", "iv", false},
      {"a wide scale of figures", "BT /F1 12 Tf 72 170 Td (1         2         3) Tj ET\n",
       "3", true},
      {"a rule at the foot", "1 w 72 60 m 540 60 l S\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The text below runs down close over what stands low.
    std::string shown = top + body;
    for (int k = 0; k < 30; ++k) shown += Text(72, 590 - 12 * k, "Lower text row r" + std::to_string(k), 10);
    shown += c.low;
    const Outcome upright = SetLarger(kUpright, TurnedPdf(kUpright, shown), 80, 702, 20);
    const double down = Down(upright, "Body");
    EXPECT_GT(down, 5) << Joined(upright.notes);
    EXPECT_NEAR(Down(upright, "r29"), down, 0.05) << Joined(upright.notes);
    if (*c.word) {
      EXPECT_NEAR(Down(upright, c.word), c.moves ? down : 0, 0.05) << Joined(upright.notes);
    }
    for (const Turn& t : kTurns) ExpectAsUpright(upright, SetLarger(t, TurnedPdf(t, shown), 80, 702, 20), t.what);
  }
}

// The page's text objects each a line, every line a box of its own but
// those right of 250 from `g_column_from` down (as shown), which make one
// box of their lines (a column of figures read as one box).
float g_column_from = 0;
int32_t CellsAndAFigureColumn(YZVPage* yp) {
  XQPage* page = yp->engine;
  std::vector<XQTextVisual*> objects;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (t->string && t->string->length > 0 && !xqTLIsControlChar(t)) objects.push_back(t);
  }
  std::vector<XQTextLine*> column;
  for (XQTextVisual* t : objects) {
    XQVisual* v = &t->header;
    XQTextLine* line = xqTLCreate(page, &v, 1, nullptr);
    if (!line) return 19;
    const XQRect& b = *xqTLGetBBoxRef(line);  // as shown
    if (std::min(b.left, b.right) > 250 && std::max(b.top, b.bottom) <= g_column_from) {
      if (!column.empty()) xqTLLink(column.back(), line);
      column.push_back(line);
    } else if (!xqTLGalleyCreate(line, xqPageRectFromDisplay(page, {b.top, b.left, b.bottom, b.right}), 0)) {
      return 19;
    }
  }
  if (column.empty()) return 0;
  XQRect r = *xqTLGetBBoxRef(column[0]);
  for (XQTextLine* l : column) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  return xqTLGalleyCreate(column[0], xqPageRectFromDisplay(page, {r.top, r.left, r.bottom, r.right}), 0) ? 0 : 19;
}

// Five rows of a table, each cell a box of its own but the last column's
// figures, read as one box of lines. The first row's label set twice its
// size moves the rows under it: a figure box of the rows under it goes
// down whole with them, each figure in its row; one that begins in the
// grown row cannot, and the answer names it among the boxes that stay.
// On the turned pages the figure box's lines, as shown already, were
// turned again before they were set beside the rows: it met none, stayed
// where it stood, its figures a row off their labels, and was not named.
TEST_F(PushTurnedTest, AFigureColumnOnATurnedPageGoesDownWithItsRowsOrIsNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string shown;
  const char* labels[] = {"Alpha", "Beta", "Gamma", "Delta", "Omega"};
  for (int k = 0; k < 5; ++k) {
    shown += Text(60, 700 - 12 * k, labels[k], 8) + Text(180, 700 - 12 * k, std::to_string(11 * (k + 1)), 8) +
             Text(280, 700 - 12 * k, std::to_string(111 * (k + 1)), 8);
  }
  shown += Text(60, 500, "A line far below", 8);
  setBeginEditFunction(CellsAndAFigureColumn);
  for (const float from : {695.0f, 710.0f}) {
    const bool whole = from < 700;
    SCOPED_TRACE(whole ? "under the grown row" : "from the grown row");
    g_column_from = from;
    const Outcome upright = SetLarger(kUpright, TurnedPdf(kUpright, shown), 62, 702, 16);
    const double down = Down(upright, "Beta");
    EXPECT_GT(down, 1);
    EXPECT_NEAR(Down(upright, "222"), whole ? down : 0, 0.05) << Joined(upright.notes);
    ASSERT_EQ(upright.notes.size(), 1u) << Joined(upright.notes);
    EXPECT_EQ(upright.notes[0].find("the text box at 280, 705 among them") != std::string::npos, !whole)
        << upright.notes[0];
    for (const Turn& t : kTurns) ExpectAsUpright(upright, SetLarger(t, TurnedPdf(t, shown), 62, 702, 16), t.what);
  }
}

}  // namespace
}  // namespace kyv::Qestra
