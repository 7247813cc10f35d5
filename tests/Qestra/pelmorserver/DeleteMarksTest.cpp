// What a deletion does with the annotations over what it deletes: a link,
// highlight or shape over words or a picture that went goes with them and
// is named; a stamp or note stays, named; a mark over what stays is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlannotref.h"

namespace kyv::Qestra::test {
namespace {

// Courier 12 from x 72, 7.2 points a glyph: the x where glyph i begins.
std::string GlyphX(int i, float margin = 0) { return std::to_string(72 + 7.2 * i + margin); }

// A quadrilateral over glyphs [from, to) of a Courier 12 line at y.
std::string Quad(int from, int to, int y) {
  const std::string top = std::to_string(y + 10), foot = std::to_string(y - 3);
  return GlyphX(from) + " " + top + " " + GlyphX(to) + " " + top + " " + GlyphX(from) + " " + foot + " " + GlyphX(to) +
         " " + foot;
}

// "Alpha bravo charlie delta echo" at y 700 and "oscar papa quebec romeo"
// at y 600, two boxes of Courier 12, with the annotations given (objects
// from 6 on, in the page's /Annots in that order), then `more` content
// drawing the objects after them through `resources`.
std::string TwoBoxesWithMarksPdf(const std::vector<std::string>& annots, const std::string& more_content = "",
                                 const std::string& resources = "", const std::vector<std::string>& more = {}) {
  std::string refs;
  for (size_t k = 0; k < annots.size(); ++k) refs += std::to_string(6 + k) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + refs +
          "] /Resources << /Font << /F1 5 0 R >> " + resources + ">> >>",
      Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
             "BT /F1 12 Tf 72 600 Td (oscar papa quebec romeo) Tj ET\n" +
             more_content),
      CourierFont()};
  objects.insert(objects.end(), annots.begin(), annots.end());
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects);
}

std::string LinkOver(int from, int to, int y, const std::string& uri) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + GlyphX(from, -1) + " " + std::to_string(y - 3) + " " +
         GlyphX(to, 1) + " " + std::to_string(y + 10) + "] /Border [0 0 0] /A << /S /URI /URI (" + uri + ") >> >>";
}

// The saved page's annotations in order: a link by its URI, a mark by its
// subtype and, with quadrilaterals, their count.
std::vector<std::string> SavedAnnots(const std::string& path) {
  std::vector<std::string> out;
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  XQPage* page = xqDocGetPage(doc, 0);
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    char* uri = a ? xqAnnotGetURI(a) : nullptr;
    const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
    std::string name = uri ? uri : subtype ? subtype : "?";
    std::free(uri);
    if (const int quads = a ? xqAnnotQuadCount(a) : 0; quads > 0 && !(subtype && std::string(subtype) == "Link")) {
      name += " " + std::to_string(quads);
    }
    out.push_back(name);
  }
  yzvErrorClear();
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return out;
}

// The Detail texts of a result, in order.
std::vector<std::string> Details(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = result ? ezxml_child(result, "Detail") : nullptr; d; d = d->next) out.push_back(d->txt ? d->txt : "");
  return out;
}

class DeleteMarksTest : public ServerTest {};

// The saved page's first stamp's rectangle (all zero for none).
XQRect SavedStampRect(const std::string& path) {
  XQRect out{};
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  XQPage* page = xqDocGetPage(doc, 0);
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
    if (subtype && std::string(subtype) == "Stamp" && xqAnnotGetRect(a, &out)) break;
  }
  yzvErrorClear();
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return xqRectNormalised(out);
}

// A box of two paragraphs, a stamp drawn by its appearance over the
// second. Delete Text of the first paragraph, or Set Font Size making it
// smaller, moves the second up the page: the stamp goes with its words,
// by as far as they went, or the answer names it as left behind (as
// Insert Text does); an answer of plain OK with the stamp where it stood
// would say nothing of a mark now over other words or none.
TEST_F(DeleteMarksTest, AStampOverWordsAnEditMovesGoesWithThemOrIsNamed) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string content =
      "BT /F1 12 Tf 14 TL 72 700 Td (Alpha bravo charlie delta echo foxtrot golf) Tj T* "
      "(hotel india juliet kilo lima mike november.) Tj T* T* "
      "(oscar papa quebec romeo sierra tango uniform) Tj T* (victor whiskey xray yankee zulu.) Tj ET\n";
  const std::string appearance = "1 0 0 RG 2 w 2 2 m 96 30 l S";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream(content), CourierFont(),
       "<< /Type /Annot /Subtype /Stamp /Rect [70 655 170 687] /F 4 /AP << /N 7 0 R >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 32] /Length " + std::to_string(appearance.size()) +
           " >>\nstream\n" + appearance + "\nendstream"});
  const std::string in = WriteTemp("stamp_moved_words.pdf", pdf);
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 1u) << first.results;
  const XQRect was = SavedStampRect(in);
  ASSERT_GT(was.top, was.bottom);
  const auto word_top = [](const std::string& pdf_path, const char* word) {
    for (const WordBox& w : PdfWordBoxes(pdf_path)) {
      if (w.text == word) return w.yMin;
    }
    return -1.0;
  };
  // The first paragraph: its two lines and the break after them.
  const std::string first_paragraph =
      "Pos=\"0\" GlyphCount=\"" + std::to_string(43 + 1 + 44 + 1) + "\"";
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"Delete Text", "<Command Name=\"Delete Text\" OID=\"" + oids[0] + "\" " + first_paragraph + "/>"},
      {"Set Font Size", "<Command Name=\"Set Font Size\" OID=\"" + oids[0] + "\" " + first_paragraph +
                            "><FontSize>7</FontSize></Command>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("stamp_moved_words_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(EditPageCommand() + c.command + "<Command Name=\"SavePDF\"><File>" + saved +
                               "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // Its words went up the page (pdftotext's y runs down).
    const double up = word_top(in, "oscar") - word_top(saved, "oscar");
    ASSERT_GT(up, 5) << run.results;
    const XQRect now = SavedStampRect(saved);
    const std::vector<std::string> details = Details(r[2]);
    const bool named = std::any_of(details.begin(), details.end(), [](const std::string& d) {
      return d.find("could not follow their words and were left where they stood: Stamp") != std::string::npos;
    });
    if (named) {
      EXPECT_NEAR(now.bottom, was.bottom, 0.01);
    } else {
      // Carried: as far as its words went, its size kept.
      EXPECT_NEAR(now.bottom - was.bottom, up, 0.05) << run.results;
      EXPECT_NEAR(now.top - now.bottom, was.top - was.bottom, 0.01);
      EXPECT_NEAR(now.left, was.left, 0.01);
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// "DeleteObject" of a text box took the links and highlights over its
// words off the page and said only OK; a square drawn round a word stayed
// over the empty place, unnamed. Now what goes with the box is named in
// the words Delete Text uses, a highlight over words of the box below
// keeps its quadrilateral there, the stamp stays and is named, and the
// box below keeps its own link.
TEST_F(DeleteMarksTest, DeletingATextBoxNamesTheMarksThatWentWithItAndThoseLeft) {
  const std::string in = WriteTemp(
      "delete_box_marks.pdf",
      TwoBoxesWithMarksPdf({LinkOver(6, 19, 700, "https://b.example"),
                            "<< /Type /Annot /Subtype /Highlight /Rect [115 597 253 710] /C [1 1 0] /QuadPoints [" +
                                Quad(20, 25, 700) + " " + Quad(6, 10, 600) + "] >>",
                            "<< /Type /Annot /Subtype /Square /Rect [" + GlyphX(26, -2) + " 695 " + GlyphX(30, 2) +
                                " 712] /C [1 0 0] >>",
                            "<< /Type /Annot /Subtype /Stamp /Rect [70 695 110 712] /Name /Approved >>",
                            LinkOver(11, 17, 600, "https://q.example")}));
  ASSERT_EQ(SavedAnnots(in), (std::vector<std::string>{"https://b.example", "Highlight 2", "Square", "Stamp",
                                                       "https://q.example"}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string saved = TempPath("delete_box_marks_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"DeleteObject\"><OID>" + oids[0] +
                                                     "</OID></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(Details(r[2]),
            std::vector<std::string>{
                "2 annotation(s) whose words are gone were taken off: link to \"https://b.example\" over \"bravo "
                "charlie\"; Square over \"echo\"; 1 annotation(s) could not follow their words and were left where "
                "they stood: Stamp over \"Alpha\""})
      << run.results;
  EXPECT_EQ(SavedAnnots(saved), (std::vector<std::string>{"Highlight 1", "Stamp", "https://q.example"}));
  std::remove(saved.c_str());
  std::remove(in.c_str());
}


// The server keeps no undo of a deletion: an undo after it says the
// deleted objects stay, and it does not bring back the link that went
// with the box over the empty place.
TEST_F(DeleteMarksTest, AnUndoAfterTheDeletionLeavesTheBoxAndItsLinkOff) {
  const std::string in = WriteTemp("delete_box_undo.pdf", TwoBoxesWithMarksPdf({LinkOver(6, 19, 700, "https://b.example"),
                                                                                LinkOver(11, 17, 600, "https://q.example")}));
  StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> oids = TextBoxOids(s.last);
  ASSERT_EQ(oids.size(), 2u);
  EXPECT_EQ(s.Run("<Command Name='DeleteObject'><OID>" + oids[0] + "</OID></Command>"), std::vector<std::string>{"OK"});
  XQDoc* engine = serverEngineDocument(&s.state);
  EXPECT_EQ(xqDocTakeLeftBehind(engine),
            "1 annotation(s) whose words are gone were taken off: link to \"https://b.example\" over \"bravo charlie\"");
  ASSERT_EQ(xqDocUndo(engine), kXQUndoNotGivenBack);
  EXPECT_NE(std::string(yzvErrorMessage()).find("the deleted objects"), std::string::npos) << yzvErrorMessage();
  yzvErrorClear();
  const std::string saved = TempPath("delete_box_undo_out.pdf");
  EXPECT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(SavedAnnots(saved), std::vector<std::string>{"https://q.example"});
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A link drawn over words of both boxes, "Alpha bravo" above and "oscar
// papa" below. Deleting its words of the upper box, by Delete Text or by
// deleting the box, took it off the page, said to be over words that are
// gone, and the lower box's words lost their link. It stays over them now,
// and the answer names it as left where it stood. Both boxes deleted at
// once take it off, named once.
TEST_F(DeleteMarksTest, ALinkOverWordsOfAnotherBoxTooStaysWhenOneBoxsWordsGo) {
  const std::string in = WriteTemp(
      "delete_two_box_link.pdf",
      TwoBoxesWithMarksPdf({"<< /Type /Annot /Subtype /Link /Rect [71 597 145 710] /Border [0 0 0] "
                            "/A << /S /URI /URI (https://t.example) >> >>"}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string left = "1 annotation(s) could not follow their words and were left where they stood: link to "
                           "\"https://t.example\" over \"Alpha brav\"";
  const struct {
    std::string command;
    std::vector<std::string> statuses;
    std::string detail;
    std::vector<std::string> annots;
  } cases[] = {
      {"<Command Name=\"Delete Text\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"12\"/>",
       {"Warning:50", "OK"},
       left,
       {"https://t.example"}},
      {"<Command Name=\"DeleteObject\"><OID>" + oids[0] + "</OID></Command>", {"Warning:50"}, left, {"https://t.example"}},
      {"<Command Name=\"DeleteObject\"><OID>" + oids[1] + " " + oids[0] + "</OID></Command>",
       {"Warning:50"},
       "1 annotation(s) whose words are gone were taken off: link to \"https://t.example\" over \"oscar papa\"",
       {}},
  };
  const std::string saved = TempPath("delete_two_box_link_out.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + c.command + "<Command Name=\"SavePDF\"><File>" +
                                                       saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    EXPECT_EQ(Details(r[2]), std::vector<std::string>{c.detail}) << run.results;
    EXPECT_EQ(SavedAnnots(saved), c.annots);
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A link over "romeo" and the picture beside it. Deleting the word took
// the link off, said to be over words that are gone, and the picture lost
// its link. It stays over the picture now, named as left where it stood.
TEST_F(DeleteMarksTest, ALinkOverAPictureBesideItsWordsStaysWhenTheWordsGo) {
  const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string in = WriteTemp(
      "delete_word_beside_picture.pdf",
      TwoBoxesWithMarksPdf({"<< /Type /Annot /Subtype /Link /Rect [200 596 290 612] /Border [0 0 0] /A << /S /URI "
                            "/URI (https://r.example) >> >>"},
                           "q 62 0 0 30 238 590 cm /Im1 Do Q\n", "/XObject << /Im1 7 0 R >>", {image}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string saved = TempPath("delete_word_beside_picture_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Delete Text\" OID=\"" + oids[1] +
                                                     "\" Pos=\"17\" GlyphCount=\"6\"/><Command Name=\"SavePDF\"><File>" +
                                                     saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Details(r[2]), std::vector<std::string>{"1 annotation(s) could not follow their words and were left where "
                                                     "they stood: link to \"https://r.example\" over \"romeo\""})
      << run.results;
  EXPECT_EQ(SavedAnnots(saved), std::vector<std::string>{"https://r.example"});
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A picture under a link, a square and a stamp; a second picture under a
// link that covers words of the lower box too; a form drawn where a form
// field lies. Deleted, a picture or form left the annotations over its
// place unnamed, a link still to be clicked over nothing. Now the link
// and the square over the picture go with it and are named; the stamp and
// the form field stay, named; the link over words as well stays, unnamed.
TEST_F(DeleteMarksTest, AnnotationsOverADeletedPictureOrFormGoOrAreNamed) {
  const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string form = Stream("0 0 1 rg 0 0 100 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 100 20]");
  const std::string in = WriteTemp(
      "delete_picture_marks.pdf",
      TwoBoxesWithMarksPdf(
          {"<< /Type /Annot /Subtype /Link /Rect [330 510 390 570] /Border [0 0 0] /A << /S /URI /URI "
           "(https://p.example) >> >>",
           "<< /Type /Annot /Subtype /Square /Rect [325 505 395 575] /C [1 0 0] >>",
           "<< /Type /Annot /Subtype /Stamp /Rect [320 500 400 580] /Name /Approved >>",
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [320 400 420 420] /F 4 >>",
           "<< /Type /Annot /Subtype /Link /Rect [70 560 140 612] /Border [0 0 0] /A << /S /URI /URI "
           "(https://w.example) >> >>"},
          "q 100 0 0 100 310 490 cm /Im1 Do Q q 80 0 0 50 70 540 cm /Im1 Do Q q 1 0 0 1 320 400 cm /Fm1 Do Q\n",
          "/XObject << /Im1 11 0 R /Fm1 12 0 R >>", {image, form}));
  const std::vector<std::string> all = {"https://p.example", "Square", "Stamp", "Widget", "https://w.example"};
  ASSERT_EQ(SavedAnnots(in), all);
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> pictures = ObjectOids(list[1], "Image");
  ASSERT_EQ(pictures.size(), 2u) << listed.results;
  const std::string form_oid = FirstOid(list[1], "Group", "Form");
  ASSERT_FALSE(form_oid.empty()) << listed.results;
  const struct {
    const char* what;
    std::string oid;
    std::vector<std::string> statuses, details, annots;
  } cases[] = {
      {"the picture under the link",
       pictures[0],
       {"Warning:50"},
       {"2 annotation(s) over what was deleted were taken off: link to \"https://p.example\" over a picture; Square "
        "over a picture; 1 annotation(s) over what was deleted were left where they stood: Stamp over a picture"},
       {"Stamp", "Widget", "https://w.example"}},
      {"the picture under a link over words too", pictures[1], {"OK"}, {}, all},
      {"the form under the form field",
       form_oid,
       {"Warning:50"},
       {"1 annotation(s) over what was deleted were left where they stood: form field \"name\" over a form"},
       all},
  };
  const std::string saved = TempPath("delete_picture_marks_out.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"DeleteObject\"><OID>" + c.oid +
                                                       "</OID></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    EXPECT_EQ(Details(r[2]), c.details) << run.results;
    EXPECT_EQ(SavedAnnots(saved), c.annots);
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// "Replace Named Images" with no file deletes the picture; the link over
// it stayed over the empty place, the picture said to be replaced with
// OK. It goes with the picture now, and the picture's entry names it.
TEST_F(DeleteMarksTest, APictureDeletedByNameTakesTheLinkOverItAlong) {
  const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string in = WriteTemp(
      "delete_named_picture.pdf",
      TwoBoxesWithMarksPdf({"<< /Type /Annot /Subtype /Link /Rect [330 510 390 570] /Border [0 0 0] /A << /S /URI /URI "
                            "(https://p.example) >> >>",
                            LinkOver(11, 17, 600, "https://q.example")},
                           "q 100 0 0 100 310 490 cm /Im1 Do Q\n", "/XObject << /Im1 8 0 R >>", {image}));
  const std::string saved = TempPath("delete_named_picture_out.pdf");
  const auto [run, root, r] =
      RunParsed(Commands("<Command Name=\"Replace Named Images\"><Image Name=\"image0-0\"></Image></Command>"
                         "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                         in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  ezxml_t entry = ezxml_child(r[1], "Image");
  ASSERT_NE(entry, nullptr) << run.results;
  EXPECT_EQ(Statuses(entry), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(Details(entry), std::vector<std::string>{"1 annotation(s) over what was deleted were taken off: link to "
                                                     "\"https://p.example\" over a picture"})
      << run.results;
  EXPECT_EQ(SavedAnnots(saved), std::vector<std::string>{"https://q.example"});
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// Annotations a damaged file gives over a deleted picture: a rectangle
// of three numbers or of a name, one past any size, an entry that is no
// dictionary, a link whose action is a string. The deletion goes on: the
// link to nowhere over the picture goes with it, named; the others stay,
// unnamed, as nothing tells what they lie over.
TEST_F(DeleteMarksTest, DamagedAnnotationsOverADeletedPictureStopNothing) {
  const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                          "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string in = WriteTemp(
      "delete_picture_damaged.pdf",
      TwoBoxesWithMarksPdf({"<< /Type /Annot /Subtype /Link /Rect [330 510 390] >>",
                            "<< /Type /Annot /Subtype /Square /Rect /Here >>", "42",
                            "<< /Type /Annot /Subtype /Link /Rect [-1e38 -1e38 1e38 1e38] /A << /S /URI /URI "
                            "(https://h.example) >> >>",
                            "<< /Type /Annot /Subtype /Link /Rect [330 510 390 570] /A (nowhere) >>"},
                           "q 100 0 0 100 310 490 cm /Im1 Do Q\n", "/XObject << /Im1 11 0 R >>", {image}));
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string picture = FirstOid(list[1], "Image");
  ASSERT_FALSE(picture.empty()) << listed.results;
  const std::string saved = TempPath("delete_picture_damaged_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"DeleteObject\"><OID>" + picture +
                                                     "</OID></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(Details(r[2]), std::vector<std::string>{"1 annotation(s) over what was deleted were taken off: link to "
                                                     "nowhere over a picture"})
      << run.results;
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
