// Annotations over the words of edited boxes: marks whose words a box
// holds past its foot are hidden with them and shown again with them; a
// form field beside a moved label is named as left behind; a run of words
// linked a line at a time stays linked; a highlight drawn by a
// quadrilateral a glyph follows its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlannotref.h"

namespace kyv::Qestra::test {
namespace {

class MarksHeldAndLeftTest : public ServerTest {};

// Courier 12 lines from x 72: glyph i of line `line` (from y 700, `lead`
// apart) starts at 72 + 7.2 i.
std::string HeldNum(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// A box's rectangle as "left bottom right top" numbers over glyphs
// [from, to) of a line.
struct HeldSpan {
  double left, bottom, right, top;
};
HeldSpan HeldSpanOf(int line, int from, int to, double lead) {
  const double y = 700 - lead * line;
  return {72 + 7.2 * from, y - 3, 72 + 7.2 * to, y + 10};
}

std::string HeldMark(const char *subtype, const HeldSpan &s) {
  const std::string l = HeldNum(s.left), b = HeldNum(s.bottom),
                    r = HeldNum(s.right), t = HeldNum(s.top);
  return std::string("<< /Type /Annot /Subtype /") + subtype +
         " /C [0 0 1] /Rect [" + l + " " + b + " " + r + " " + t +
         "] /QuadPoints [" + l + " " + t + " " + r + " " + t + " " + l + " " +
         b + " " + r + " " + b + "] >>";
}

std::string HeldLink(const HeldSpan &s, const std::string &uri) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + HeldNum(s.left - 1) + " " +
         HeldNum(s.bottom) + " " + HeldNum(s.right + 1) + " " + HeldNum(s.top) +
         "] /Border [0 0 0] /A << /S /URI /URI (" + uri + ") >> >>";
}

// A page of Courier 12 lines from (72, 700), `lead` apart, `more` drawn
// after them, with the annotations given (objects 6 on).
std::string HeldLinesPdf(const std::vector<std::string> &lines,
                         const std::vector<std::string> &annots, double lead,
                         const std::string &more = "",
                         const std::string &font = CourierFont()) {
  std::string content = "BT /F1 12 Tf " + HeldNum(lead) + " TL 72 700 Td";
  for (const std::string &l : lines)
    content += " (" + l + ") Tj T*";
  content += " ET\n" + more;
  std::string refs;
  for (size_t k = 0; k < annots.size(); ++k)
    refs += (k ? " " : "") + std::to_string(6 + k) + " 0 R";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /Annots [" +
          refs + "] >>",
      Stream(content), font};
  objects.insert(objects.end(), annots.begin(), annots.end());
  return MakePdf(objects);
}

// A saved annotation: its subtype (a link by its URI), flags, rectangle
// and quadrilaterals' boxes.
struct HeldAnnot {
  std::string name;
  int flags = 0;
  XQRect rect{};
  std::vector<XQRect> quads;
};

std::vector<HeldAnnot> HeldSavedAnnots(const std::string &path) {
  std::vector<HeldAnnot> out;
  XQDoc *doc = xqDocOpen(path.c_str());
  if (!doc) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  XQPage *page = xqDocGetPage(doc, 0);
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    SDF::Obj *a = xqPageGetAnnot(page, i);
    if (!a)
      continue;
    HeldAnnot h;
    char *uri = xqAnnotGetURI(a);
    const char *subtype = xqAnnotGetSubtype(a);
    h.name = uri ? uri : subtype ? subtype : "?";
    std::free(uri);
    h.flags = xqDictGetInt(a, "F", 0);
    if (xqAnnotGetRect(a, &h.rect))
      h.rect = xqRectNormalised(h.rect);
    for (int k = 0; k < xqAnnotQuadCount(a); ++k)
      h.quads.push_back(xqRectNormalised(xqAnnotQuadBox(a, k)));
    out.push_back(h);
  }
  yzvErrorClear();
  if (page)
    xqPageRelease(page);
  xqDocFree(doc);
  return out;
}

const HeldAnnot *HeldFind(const std::vector<HeldAnnot> &all,
                          const std::string &name) {
  for (const HeldAnnot &a : all) {
    if (a.name == name)
      return &a;
  }
  return nullptr;
}

// The saved page's words with the text (pdftotext's y runs down; the
// page is 792 high).
std::vector<WordBox> HeldWords(const std::string &pdf,
                               const std::string &text) {
  std::vector<WordBox> out;
  for (const WordBox &w : PdfWordBoxes(pdf)) {
    if (w.text == text)
      out.push_back(w);
  }
  return out;
}

// Whether the box holds the middle of the word.
bool HeldOver(const XQRect &r, const WordBox &w) {
  const double x = (w.xMin + w.xMax) / 2, y = 792 - (w.yMin + w.yMax) / 2;
  return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

bool HeldAnyOver(const std::vector<XQRect> &boxes, const WordBox &w) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const XQRect &r) { return HeldOver(r, w); });
}

std::string HeldDetails(ezxml_t result) {
  std::string out;
  for (ezxml_t d = result ? ezxml_child(result, "Detail") : nullptr; d;
       d = d->next) {
    out += std::string(d->txt ? d->txt : "") + "\n";
  }
  return out;
}

// The rectangle of the text box (as "Left Bottom Right Top" children).
std::string HeldBoxRect(ezxml_t result, const std::string &oid) {
  for (ezxml_t o : PageObjects(result)) {
    if (!AttrIs(o, "OID", oid.c_str()))
      continue;
    double l = 1e9, b = 1e9, r = -1e9, t = -1e9;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p;
         p = p->next) {
      const double x = std::atof(ezxml_attr(p, "X")),
                   y = std::atof(ezxml_attr(p, "Y"));
      l = std::min(l, x), r = std::max(r, x), b = std::min(b, y),
      t = std::max(t, y);
    }
    return "<Left>" + HeldNum(l) + "</Left><Bottom>" + HeldNum(b) +
           "</Bottom><Right>" + HeldNum(r) + "</Right><Top>" + HeldNum(t) +
           "</Top>";
  }
  return "";
}

std::string HeldReplace(const std::string &from, const std::string &to) {
  return "<Command Name=\"Replace "
         "Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</"
         "WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command>";
}

std::string HeldSave(const std::string &out) {
  return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
}

// An underline followed its words onto a line the box holds past its foot
// and was drawn there under nothing, the answer naming the line but not
// the mark (a link there stayed live over blank paper). Now both are
// hidden with their words and named, a highlight on a line still shown
// stays shown, and an edit that shows the words again shows them again,
// over their words. Through a replace in a box fitted to its rectangle,
// and through a larger size that the room below cannot take.
TEST_F(MarksHeldAndLeftTest,
       MarksOfWordsHeldPastTheFootAreHiddenWithThemAndShownAgain) {
  if (!ToolOnPath("pdftotext"))
    GTEST_SKIP() << "poppler missing";
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    double lead;
    std::string more;
    HeldSpan link, underline, highlight;
    const char *link_words;
    const char *underline_words;
    const char *first_underlined; // a word under the underline, shown again
  };
  const std::vector<std::string> three = {
      "The members met on the first day of spring and looked at the",
      "garden rules that the board had written for the new season of",
      "planting and weeding in every plot of the allotment on the hill"};
  const std::vector<std::string> six = {
      "alpha bravo charlie delta echo",     "foxtrot golf hotel india juliet",
      "kilo lima mike november oscar",      "papa quebec romeo sierra tango",
      "uniform victor whiskey xray yankee", "zulu alpha bravo charlie delta"};
  // At the larger size the box holds the last two words alone: the link
  // over "bravo" stands on a line still shown.
  const Case cases[] = {
      {"replace in a fitted box", three, 16, "", HeldSpanOf(2, 38, 51, 16),
       HeldSpanOf(2, 52, 63, 16), HeldSpanOf(2, 24, 34, 16), "the allotment",
       "on the hill", "hill"},
      {"larger size over a band", six, 26, "0.5 g 60 560 480 12 re f\n",
       HeldSpanOf(5, 11, 16, 26), HeldSpanOf(5, 17, 30, 26),
       HeldSpanOf(0, 0, 5, 26), "bravo", "charlie delta", "delta"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool sized = c.lead > 20;
    const std::string in =
        WriteTemp(sized ? "marks_held_s.pdf" : "marks_held_r.pdf",
                  HeldLinesPdf(c.lines,
                               {HeldLink(c.link, "https://plot.example"),
                                HeldMark("Underline", c.underline),
                                HeldMark("Highlight", c.highlight)},
                               c.lead, c.more));
    const auto [edit, edit_root, edit_r] =
        RunParsed(Commands(EditPageCommand(), in));
    ASSERT_EQ(edit_r.size(), 2u) << edit.results;
    const std::string oid = FirstTextOid(edit_r[1]);
    ASSERT_FALSE(oid.empty()) << edit.results;
    const std::string held = TempPath(sized ? "marks_held_s1.pdf"
                                            : "marks_held_r1.pdf"),
                      back = TempPath(sized ? "marks_held_s2.pdf"
                                            : "marks_held_r2.pdf");
    std::string first, second;
    if (sized) {
      first =
          "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>36</FontSize></Command>";
      second =
          "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>12</FontSize></Command>";
    } else {
      first = "<Command Name=\"TransformToRect\"><OID>" + oid + "</OID><Rect>" +
              HeldBoxRect(edit_r[1], oid) + "</Rect></Command>" +
              HeldReplace("The members met",
                          "The many old and new members of the society met");
      second = HeldReplace("The many old and new members of the society met",
                           "We met");
    }
    // The hiding is read from one run that saves after it, the showing
    // again from one that goes on without saving between.
    const auto [run, root, r] =
        RunParsed(Commands(EditPageCommand() + first + HeldSave(held), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const auto [again, again_root, r2] = RunParsed(
        Commands(EditPageCommand() + first + second + HeldSave(back), in));
    ASSERT_EQ(again.status, 0) << again.results;
    const size_t at = sized ? 2 : 3; // the edit that holds the words
    ASSERT_EQ(r.size(), at + 2) << run.results;
    ASSERT_EQ(r2.size(), at + 3) << again.results;
    const std::string said = HeldDetails(r[at]);
    EXPECT_NE(said.find("Overset: 1 line"), std::string::npos) << said;
    const std::string underline =
        std::string("Underline over \"") + c.underline_words + "\"";
    EXPECT_NE(said.find("whose words do not fit the box and are not shown were "
                        "hidden, kept to show again with "
                        "their words:"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(underline), std::string::npos) << said;
    EXPECT_EQ(said.find("Highlight"), std::string::npos) << said;
    // Hidden, kept; the highlight of a line shown stays shown.
    const std::vector<HeldAnnot> hidden = HeldSavedAnnots(held);
    ASSERT_EQ(hidden.size(), 3u);
    const HeldAnnot *u = HeldFind(hidden, "Underline");
    const HeldAnnot *h = HeldFind(hidden, "Highlight");
    const HeldAnnot *l = HeldFind(hidden, "https://plot.example");
    ASSERT_TRUE(u && h && l);
    EXPECT_TRUE(u->flags & 2);
    EXPECT_FALSE(h->flags & 2);
    if (!sized) {
      EXPECT_TRUE(l->flags & 2);
      EXPECT_NE(
          said.find(std::string("link to \"https://plot.example\" over \"") +
                    c.link_words + "\""),
          std::string::npos)
          << said;
    }
    // Shown again over their words once these show again.
    EXPECT_NE(HeldDetails(r2[at]).find(underline), std::string::npos)
        << again.results;
    EXPECT_EQ(HeldDetails(r2[at + 1]).find("hidden"), std::string::npos)
        << again.results;
    const std::vector<HeldAnnot> shown = HeldSavedAnnots(back);
    ASSERT_EQ(shown.size(), 3u);
    u = HeldFind(shown, "Underline");
    l = HeldFind(shown, "https://plot.example");
    ASSERT_TRUE(u && l);
    EXPECT_FALSE(u->flags & 2) << again.results;
    EXPECT_FALSE(l->flags & 2);
    const std::vector<WordBox> words = HeldWords(back, c.first_underlined);
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(HeldAnyOver(u->quads, words.back()))
        << u->quads.front().left << " " << words.back().xMin;
    const std::vector<WordBox> linked =
        HeldWords(back, sized ? "bravo" : "allotment");
    ASSERT_FALSE(linked.empty());
    EXPECT_TRUE(HeldOver(l->rect, linked.back()))
        << l->rect.left << " " << linked.back().xMin;
    std::remove(in.c_str());
    std::remove(held.c_str());
    std::remove(back.c_str());
  }
}

// A mark only some of whose words the box holds past its foot: through
// a replace in a fitted box its piece over them was drawn under the box,
// under nothing; through a larger size it silently shrank to the words
// shown. Now it covers the words shown, and the answer names those it no
// longer covers.
TEST_F(MarksHeldAndLeftTest, AMarkPartlyHeldPastTheFootCoversTheWordsShownAndNamesTheRest) {
  const std::vector<std::string> three = {"The members met on the first day of spring and looked at the",
                                          "garden rules that the board had written for the new season of",
                                          "planting and weeding in every plot of the allotment on the hill"};
  const std::vector<std::string> six = {"alpha bravo charlie delta echo",     "foxtrot golf hotel india juliet",
                                        "kilo lima mike november oscar",      "papa quebec romeo sierra tango",
                                        "uniform victor whiskey xray yankee", "zulu alpha bravo charlie delta"};
  const struct {
    const char* name;
    bool sized;
    std::string named;
  } cases[] = {
      {"replace in a fitted box", false,
       "Underline over \"every plot of the allotment\" no longer covers \"of the allotment\""},
      {"larger size over a band", true,
       "Underline over \"zulu alpha bravo charlie delta\" no longer covers \"charlie delta\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp(
        c.sized ? "mark_partly_held_s.pdf" : "mark_partly_held_r.pdf",
        c.sized ? HeldLinesPdf(six, {HeldMark("Underline", HeldSpanOf(5, 0, 30, 26))}, 26, "0.5 g 60 560 480 12 re f\n")
                : HeldLinesPdf(three, {HeldMark("Underline", HeldSpanOf(2, 24, 51, 16))}, 16));
    const auto [edit, edit_root, edit_r] = RunParsed(Commands(EditPageCommand(), in));
    ASSERT_EQ(edit_r.size(), 2u) << edit.results;
    const std::string oid = FirstTextOid(edit_r[1]);
    ASSERT_FALSE(oid.empty()) << edit.results;
    const std::string rect = HeldBoxRect(edit_r[1], oid);
    const double foot = std::atof(rect.substr(rect.find("<Bottom>") + 8).c_str());
    const std::string commands =
        c.sized ? "<Command Name=\"Set Font Size\" OID=\"" + oid +
                      "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>36</FontSize></Command>"
                : "<Command Name=\"TransformToRect\"><OID>" + oid + "</OID><Rect>" + rect + "</Rect></Command>" +
                      HeldReplace("The members met", "The many old and new members of the society met");
    const std::string out = TempPath("mark_partly_held_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + commands + HeldSave(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const size_t at = c.sized ? 2 : 3;
    ASSERT_EQ(r.size(), at + 2) << run.results;
    const std::string said = HeldDetails(r[at]);
    EXPECT_NE(said.find("1 annotation(s) could follow only some of their words: " + c.named), std::string::npos)
        << said;
    const std::vector<HeldAnnot> saved = HeldSavedAnnots(out);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(saved[0].flags & 2);
    ASSERT_FALSE(saved[0].quads.empty());
    // Over shown words only: none below the box's foot as it was fitted,
    // or as it grew (the larger size), over the first word.
    const std::vector<WordBox> first = HeldWords(out, c.sized ? "zulu" : "every");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(HeldAnyOver(saved[0].quads, first.back()));
    for (const XQRect& q : saved[0].quads) EXPECT_TRUE(c.sized || q.bottom > foot - 4) << q.bottom;
    const std::vector<WordBox> unshown = HeldWords(out, c.sized ? "charlie" : "allotment");
    for (const WordBox& w : unshown) EXPECT_FALSE(HeldAnyOver(saved[0].quads, w));
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A form row: the label "Plot:" with its field right after it, and
// "Name:" with its own field above. Moving the label far off left the
// field behind under plain OK, where a frame left so is named. Now the
// field is named as left behind, in the words a frame is, and keeps its
// place; a move that keeps the label beside its field says nothing, nor
// does the move of another row's label name this field.
TEST_F(MarksHeldAndLeftTest, AFormFieldBesideAMovedLabelIsNamedAsLeftBehind) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Name:) Tj ET\nBT /F1 12 Tf 72 600 Td (Plot:) Tj "
      "ET\n"
      "BT /F1 12 Tf 72 400 Td (Some notes on the plots follow here.) Tj ET\n";
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 "
               "R] >> >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
               "4 0 R /Annots [6 0 R 7 0 R] "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), CourierFont(),
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /F 4 /Rect "
               "[112 696 250 712] /P 3 0 R >>",
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Plot) /F 4 /Rect "
               "[112 596 250 612] /P 3 0 R >>"});
  const std::string in = WriteTemp("field_beside_label.pdf", pdf);
  const auto [edit, edit_root, edit_r] =
      RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(edit_r.size(), 2u) << edit.results;
  // The boxes by the line they hold.
  std::string name_box, plot_box;
  for (const std::string &oid : TextBoxOids(edit_r[1])) {
    const std::string rect = HeldBoxRect(edit_r[1], oid);
    const double top = std::atof(rect.substr(rect.find("<Top>") + 5).c_str());
    if (top > 700 && top < 720)
      name_box = oid;
    if (top > 600 && top < 620)
      plot_box = oid;
  }
  ASSERT_FALSE(name_box.empty()) << edit.results;
  ASSERT_FALSE(plot_box.empty()) << edit.results;
  const struct {
    std::string oid;
    const char *matrix;
    bool left;
  } cases[] = {{plot_box, "1 0 0 1 0 -300", true},
               {plot_box, "1 0 0 1 0 -1", false},
               {name_box, "1 0 0 1 0 -150", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.oid + " " + c.matrix);
    const std::string out = TempPath("field_beside_label_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + "<Command Name=\"TransformOID\"><OID>" + c.oid +
            "</OID><Matrix>" + c.matrix + "</Matrix></Command>" + HeldSave(out),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::string said = HeldDetails(r[2]);
    const char *field = c.oid == plot_box ? "Plot" : "Name";
    const char *other = c.oid == plot_box ? "Name" : "Plot";
    if (c.left) {
      EXPECT_NE(
          said.find(std::string("Left behind: the form field \xE2\x80\x9C") +
                    field + "\xE2\x80\x9D beside the text box " + c.oid +
                    " stays where it was; the text moved without it"),
          std::string::npos)
          << said;
    } else {
      EXPECT_EQ(said.find("Left behind"), std::string::npos) << said;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"});
    }
    EXPECT_EQ(said.find(std::string("\xE2\x80\x9C") + other + "\xE2\x80\x9D"),
              std::string::npos)
        << said;
    // The fields keep their places.
    const std::vector<HeldAnnot> saved = HeldSavedAnnots(out);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_NEAR(saved[0].rect.bottom, 696, 0.01);
    EXPECT_NEAR(saved[1].rect.bottom, 596, 0.01);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// One run of words linked a line at a time, as files write a link that
// wraps: "looked at the" ends the first line and "garden rules" starts the
// second, two links to one address. An edit before them moves the words
// (longer and shorter: the run wraps elsewhere); each link stays over the
// words it had. A replace of the whole run covered only the words the
// first link kept ("garden rules and"), the new last word outside it; now
// the run's first link covers all put in its place and the second goes
// with its words, unnamed.
TEST_F(MarksHeldAndLeftTest, ARunLinkedALineAtATimeFollowsItsWords) {
  if (!ToolOnPath("pdftotext"))
    GTEST_SKIP() << "poppler missing";
  const std::vector<std::string> lines = {
      "The members met on the first day of spring and looked at the",
      "garden rules that the board had written for the new season of",
      "planting and weeding in every plot of the allotment on the hill"};
  const std::string in = WriteTemp(
      "run_linked.pdf",
      HeldLinesPdf(
          lines,
          {HeldLink(HeldSpanOf(0, 47, 60, 16), "https://rules.example"),
           HeldLink(HeldSpanOf(1, 0, 12, 16), "https://rules.example")},
          16));
  const struct {
    const char *name;
    std::string from, to;
    std::vector<const char *> linked; // words under a link after it
    size_t links;
  } cases[] = {
      {"longer before",
       "members",
       "many members",
       {"looked", "at", "the", "garden", "rules"},
       3},
      {"shorter before",
       "The members met on the first day of spring",
       "We met",
       {"looked", "at", "the", "garden", "rules"},
       2},
      {"the whole run",
       "looked at the garden rules",
       "saw notes",
       {"saw", "notes"},
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("run_linked_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + HeldReplace(c.from, c.to) + HeldSave(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<HeldAnnot> saved = HeldSavedAnnots(out);
    EXPECT_EQ(saved.size(), c.links);
    std::vector<XQRect> rects;
    for (const HeldAnnot &a : saved)
      rects.push_back(a.rect);
    // The linked words, and no other, lie under the links.
    std::vector<std::string> under;
    for (const WordBox &w : PdfWordBoxes(out)) {
      if (HeldAnyOver(rects, w))
        under.push_back(w.text);
    }
    EXPECT_EQ(under,
              std::vector<std::string>(c.linked.begin(), c.linked.end()));
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A highlight over forty lines drawn by a quadrilateral a glyph, more
// than two thousand of them: an edit before it left it where it stood,
// over other words, under plain OK. Now it follows its words, line by
// line, whatever the count.
TEST_F(MarksHeldAndLeftTest, AHighlightOfAQuadrilateralAGlyphFollowsItsWords) {
  if (!ToolOnPath("pdftotext"))
    GTEST_SKIP() << "poppler missing";
  const char *const words[] = {"garden", "plot",  "rules", "compost", "water",
                               "shed",   "fence", "path",  "seed"};
  std::vector<std::string> lines;
  size_t at = 0;
  for (int k = 0; k < 40; ++k) {
    std::string line;
    while (line.size() + 1 + std::string(words[at % 9]).size() <= 64) {
      line += (line.empty() ? "" : " ") + std::string(words[at % 9]);
      ++at;
    }
    lines.push_back(line);
  }
  std::string quads;
  int count = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    for (size_t i = 0; i < lines[k].size(); ++i) {
      if (lines[k][i] == ' ')
        continue;
      const HeldSpan s = HeldSpanOf(int(k), int(i), int(i) + 1, 12);
      quads += HeldNum(s.left) + " " + HeldNum(s.top) + " " + HeldNum(s.right) +
               " " + HeldNum(s.top) + " " + HeldNum(s.left) + " " +
               HeldNum(s.bottom) + " " + HeldNum(s.right) + " " +
               HeldNum(s.bottom) + "\n";
      ++count;
    }
  }
  ASSERT_GT(count, 2000);
  const std::string in = WriteTemp(
      "glyph_quads.pdf",
      HeldLinesPdf(
          lines,
          {"<< /Type /Annot /Subtype /Highlight /C [1 1 0] /Rect [72 " +
           HeldNum(700 - 12 * 40) + " 540 710] /QuadPoints [" + quads + "] >>"},
          12));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("glyph_quads_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oid +
          "\" Pos=\"0\"><Text>Note: </Text></Command>" + HeldSave(out),
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(HeldDetails(r[2]).find("annotation"), std::string::npos)
      << HeldDetails(r[2]);
  const std::vector<HeldAnnot> saved = HeldSavedAnnots(out);
  ASSERT_EQ(saved.size(), 1u);
  // Every word but the new one under it, wherever the insert moved it.
  size_t marked = 0, all = 0;
  for (const WordBox &w : PdfWordBoxes(out)) {
    ++all;
    if (w.text == "Note:") {
      EXPECT_FALSE(HeldAnyOver(saved[0].quads, w));
      continue;
    }
    marked += HeldAnyOver(saved[0].quads, w);
  }
  EXPECT_GT(all, 300u);
  EXPECT_EQ(marked, all - 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

} // namespace
} // namespace kyv::Qestra::test
