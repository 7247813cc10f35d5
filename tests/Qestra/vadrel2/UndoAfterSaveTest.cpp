// Undo and redo after a save: the next save shows the state the engine
// holds, once. A save writes an edit's new characters into the content;
// undone after it, they are taken out of the content again, and what the
// undo or redo brings back is written anew with no copy left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FindFixture.h"
#include "support/CommandLine.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {
namespace {

std::string Temp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_undo_saved_" + name;
}

bool Tools() {
  return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf") && test::ToolOnPath("mutool");
}

// A letter-size page of `content` over one font, F1, of 600 units a letter.
std::string OneFontPagePdf(const std::string& content, const char* base_font) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(base_font) +
           " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>"});
}

// Two paragraphs of 10-point Helvetica (600 units a letter), each line a
// text object of its own.
std::string ParagraphsPdf() {
  const char* const lines[] = {
      "alpha bravo charlie delta echo foxtrot golf hotel india",
      "lima needle november oscar papa quebec romeo sierra",
      "tango uniform victor whiskey xray.",
      "golf hotel india juliet kilo lima mike november oscar",
      "romeo sierra tango uniform victor.",
  };
  const float ys[] = {700, 688, 676, 640, 628};
  std::string content;
  for (int i = 0; i < 5; ++i) {
    content += "BT /F1 10 Tf 72 " + std::to_string(int(ys[i])) + " Td (" + lines[i] + ") Tj ET\n";
  }
  return OneFontPagePdf(content, "Helvetica");
}

// How often each glyph is drawn at its place, as mutool traces the page:
// by its character and its origin to a tenth of a point.
using Drawn = std::map<std::tuple<std::string, long, long>, int>;
Drawn GlyphsDrawn(const std::string& pdf) {
  Drawn out;
  const std::regex glyph("<g unicode=\"([^\"]*)\" glyph=\"[^\"]*\" x=\"([-\\d.e]+)\" y=\"([-\\d.e]+)\"");
  std::istringstream lines(kyv::testing::RunCommand("mutool trace '" + pdf + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, glyph) || m[1] == " ") continue;
    ++out[{m[1], std::lround(std::stod(m[2]) * 10), std::lround(std::stod(m[3]) * 10)}];
  }
  return out;
}

// The glyphs `saved` draws more often at one place than `like` does.
std::string DrawnMore(const std::string& saved, const std::string& like) {
  const Drawn seen = GlyphsDrawn(saved), wanted = GlyphsDrawn(like);
  std::string out;
  for (const auto& [glyph, count] : seen) {
    const auto at = wanted.find(glyph);
    const int allowed = at == wanted.end() ? 0 : at->second;
    if (count <= allowed) continue;
    out += std::get<0>(glyph) + "@" + std::to_string(std::get<1>(glyph) / 10.0) + "," +
           std::to_string(std::get<2>(glyph) / 10.0) + " x" + std::to_string(count) + "; ";
  }
  return out;
}

int Glyphs(const std::string& pdf) {
  int n = 0;
  for (const auto& [glyph, count] : GlyphsDrawn(pdf)) n += count;
  return n;
}

// The first galley's first line of the page, the page made ready for edits.
XQTextLine* FirstLine(GalleySession& s, int galley = 0) {
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page) return nullptr;
  int32_t boxes = 0;
  XQTextLine* line = nullptr;
  if (yzvBeginEdit(page, &boxes) == 0) {
    if (std::vector<XQVisual*>* list = xqPageGalleyList(page->engine); list && int(list->size()) > galley) {
      // The list is newest first: the page's first box is its last.
      XQGalley* g = xqTLGalleyOf((*list)[list->size() - 1 - size_t(galley)]);
      line = g ? g->firstLine : nullptr;
    }
  }
  yzvPageRelease(page);
  return line;
}

int Replace(GalleySession& s, const char16_t* from, const char16_t* to) {
  YzvFind* find = yzvFindCreate(s.doc, from, 1, 1);
  if (!find) return -1;
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, to);
  info->neverUndone = false;
  const int status = yzvReplaceAlterText(find, info);
  const int count = status == 0 ? int(xqReplaceInfoChangeCount(info)) : -1;
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  return count;
}

std::string WithTargets(const std::string& xliff, std::string (*change)(std::string)) {
  std::string out = xliff;
  for (size_t p = 0; (p = out.find("<target/>", p)) != std::string::npos;) {
    const size_t s0 = out.rfind("<source>", p) + 8;
    const std::string inner = change(out.substr(s0, out.find("</source>", s0) - s0));
    out.replace(p, 9, "<target>" + inner + "</target>");
    p += inner.size();
  }
  return out;
}

// Each edit saved, undone and saved, redone and saved: the second file
// reads as the original and the third as the first, with no glyph drawn
// more often at its place than there. The characters an undone edit made
// stayed in the content under the text put back (a translation, the text
// after a deletion), and a redo drew its text over what the undo had
// written.
TEST(UndoAfterSaveTest, AnEditUndoneAndRedoneAfterASaveIsSavedOnceAsTheEngineHoldsIt) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("in.pdf");
  std::ofstream(in, std::ios::binary) << ParagraphsPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  const std::string translated = WithTargets(xliff, [](std::string s) {
    if (s.rfind("alpha", 0) != 0) return s;
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s + " AND MORE WORDS TO SAY SO THAT IT TAKES MORE LINES";
  });
  const struct {
    const char* what;
    std::function<int(GalleySession&)> edit;
  } cases[] = {
      {"replace", [](GalleySession& s) { return Replace(s, u"needle", u"pin") == 1 ? 0 : 19; }},
      // Words the match and its new text share at their ends stay as they
      // stood, and only what differs goes in: on one line, and over a line's end.
      {"replace keeping its ends",
       [](GalleySession& s) { return Replace(s, u"lima needle november", u"lima sharp needle in november") == 1 ? 0 : 19; }},
      {"replace over a line's end keeping its ends",
       [](GalleySession& s) {
         return Replace(s, u"hotel india lima needle", u"hotel india and lima the needle") == 1 ? 0 : 19;
       }},
      {"replace by more lines",
       [](GalleySession& s) {
         return Replace(s, u"needle", u"a needle of many more words than the line has room for, set on lines of "
                                      u"their own") == 1 ? 0 : 19;
       }},
      {"insert",
       [](GalleySession& s) {
         XQTextLine* line = FirstLine(s);
         if (!line) return 19;
         const std::u16string text = u"WORDS PUT IN HERE AND MORE OF THEM TO FILL A LINE OR TWO OF THE BOX ";
         int inserted = 0;
         if (const int rc = xqTLInsertString(line, 6, reinterpret_cast<const ichar*>(text.data()), int(text.size()),
                                             nullptr, 0, nullptr, nullptr, &inserted)) {
           return rc;
         }
         return xqTLReflow(line);
       }},
      {"replace by nothing",
       [](GalleySession& s) {
         return Replace(s, u"golf hotel india juliet kilo lima mike november oscar romeo sierra tango uniform victor.",
                        u"") == 1 ? 0 : 19;
       }},
      {"delete",
       [](GalleySession& s) {
         XQTextLine* line = FirstLine(s);
         if (!line || !line->next) return 19;
         int deleted = 0;
         if (const int rc = xqTLDeleteChars(line->next, 0, line->next->count - 2, &deleted)) return rc;
         return xqTLReflow(line);
       }},
      {"translate",
       [&translated](GalleySession& s) {
         xqTranslateContext ctx;
         yzvTranslateContextInit(s.doc, &ctx);
         return xqTranslateImportRun(&ctx, translated, "t.xlf");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string edited = Temp("edited.pdf"), undone = Temp("undone.pdf"), again = Temp("again.pdf"),
                      redone = Temp("redone.pdf");
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(c.edit(s), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
    ASSERT_NE(test::PdfText(edited), test::PdfText(in));
    ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
    EXPECT_EQ(DrawnMore(undone, in), "");
    EXPECT_EQ(Glyphs(undone), Glyphs(in));
    // Saved again with no change between: the same text, drawn once.
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(again), test::PdfText(undone));
    EXPECT_EQ(GlyphsDrawn(again), GlyphsDrawn(undone));
    ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(redone), test::PdfText(edited));
    EXPECT_EQ(DrawnMore(redone, edited), "");
    EXPECT_EQ(Glyphs(redone), Glyphs(edited));
    for (const std::string& f : {edited, undone, again, redone}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

// ---- Edits of several matches between saves ----

// Pages of 10-point Helvetica lines, each line a text object of its own
// and each page's lines one paragraph: the word "cat" three times on the
// first line of each page and once on its second.
std::string CatsPdf(int pages) {
  const char* const lines[] = {
      "the cat and the cat met a cat by the old mill gate",
      "where the cat sat all day in the sun by the wall",
      "and nobody ever came to see the mill at all.",
  };
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int font = 3 + 2 * pages;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    for (int i = 0; i < 3; ++i) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * i) + " Td (" + lines[i] + ") Tj ET\n";
    }
    kids += std::to_string(3 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * p) +
                      " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                    "/LastChar 126 /Widths [" + widths + "] >>");
  return kyv::testing::PdfFromObjects(objects);
}

// One text object of two paragraphs set by line moves, and a page number
// beside its footer at the foot: "cat" on three lines of the first.
std::string MillPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 250 Td\n"
      "(The cat that lived by the old mill was known to all who passed by, for it) Tj 0 -12 TD\n"
      "(sat each day on the wall by the gate and watched the carts going by. The cat) Tj 0 -12 TD\n"
      "(knew whose cart it was, and the miller said the cat had come with the mill.) Tj 0 -25 TD\n"
      "(In the evening the dog went down to the river and sat there until it was) Tj 0 -12 TD\n"
      "(The road to the town ran past the mill and over the bridge, and the carts) Tj 0 -25 TD\n"
      "(that took the flour to market went that way each morning before the sun) Tj 0 -12 TD\n"
      "(was up. The drivers knew the road so well that they slept on the way there.) Tj 0 -34 TD\n"
      "[(12)-3000(The Mill Papers)] TJ ET\n";
  return OneFontPagePdf(content, "Courier");
}

// Every match of the word on every page replaced as one step, as the
// server's Replace Text makes it.
int ReplaceEvery(GalleySession& s, const char16_t* from, const char16_t* to) {
  const uint64_t mark = xqDocUndoMark(s.doc->engine);
  YzvFind* find = yzvFindCreate(s.doc, from, 1, 1);
  if (!find) return -1;
  yzvFindSetRange(find, 0, yzvDocPageCount(s.doc) - 1);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, to);
  info->neverUndone = false;
  const int status = yzvReplaceAlterText(find, info);
  const int count = status == 0 ? int(xqReplaceInfoChangeCount(info)) : -1;
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  xqDocUndoJoinSince(s.doc->engine, mark, "Replace");
  return count;
}

// Two edits of the first box of the first page made as one step, as one
// command makes them.
int Joined(GalleySession& s, const std::function<int(XQTextLine*)>& edit) {
  const uint64_t mark = xqDocUndoMark(s.doc->engine);
  for (int k = 0; k < 2; ++k) {
    XQTextLine* line = FirstLine(s);
    if (!line) return 19;
    if (const int rc = edit(line)) return rc;
    if (const int rc = xqTLReflow(line)) return rc;
  }
  xqDocUndoJoinSince(s.doc->engine, mark, "Edit");
  return 0;
}

// Edits of several places (matches on one line and on two lines of a
// paragraph, on one page and on two; two insertions, two deletions, a
// translation of every paragraph), saved, undone and saved: the file reads
// as the original, each glyph drawn once at its place. Redone and saved,
// it reads as the edit's; undone again and saved, as the original; with
// one save between the edit and its undo and with two. On a page whose
// footer and page number stand in one text object with a paragraph, the
// save could not read its own content back for the numbers of what it
// wrote; the page then took no more edits, so the undo answered OK and the
// next save left every replaced word in the file (and drew the words put
// back over them).
TEST(UndoAfterSaveTest, AnEditOfSeveralPlacesUndoneAfterASaveGivesTheTextBack) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const auto upper = [](std::string t) {
    for (char& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return t + " AND A FEW MORE WORDS";
  };
  std::string xliff;  // the fixture's, exported
  const auto replace = [](const char16_t* from, const char16_t* to) {
    return [from, to](GalleySession& s) { return ReplaceEvery(s, from, to) > 1 ? 0 : 19; };
  };
  const struct {
    const char* what;
    std::function<int(GalleySession&)> edit;
  } cases[] = {
      {"replace, same length", replace(u"cat", u"dog")},
      {"replace, longer", replace(u"cat", u"tabby kitten")},
      {"replace, shorter", replace(u"cat", u"ox")},
      {"replace by nothing", replace(u"cat", u"")},
      {"insert",
       [](GalleySession& s) {
         return Joined(s, [](XQTextLine* line) {
           const std::u16string text = u"QUITE ";
           int inserted = 0;
           return xqTLInsertString(line, 4, reinterpret_cast<const ichar*>(text.data()), int(text.size()), nullptr, 0,
                                   nullptr, nullptr, &inserted);
         });
       }},
      {"delete",
       [](GalleySession& s) {
         return Joined(s, [](XQTextLine* line) {
           int deleted = 0;
           return xqTLDeleteChars(line, 4, 8, &deleted);
         });
       }},
      {"translate",
       [&upper, &xliff](GalleySession& s) {
         xqTranslateContext ctx;
         yzvTranslateContextInit(s.doc, &ctx);
         return xqTranslateImportRun(&ctx, WithTargets(xliff, upper), "t.xlf");
       }},
  };
  for (int pages : {0, 1, 2}) {
    const std::string in = Temp("cats" + std::to_string(pages) + ".pdf");
    std::ofstream(in, std::ios::binary) << (pages ? CatsPdf(pages) : MillPdf());
    ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
    for (const auto& c : cases) {
      for (int saves : {1, 2}) {
        SCOPED_TRACE(std::string(c.what) + (pages ? ", pages " + std::to_string(pages) : ", page number") +
                     ", saves " + std::to_string(saves));
        const std::string edited = Temp("cats_edited.pdf"), undone = Temp("cats_undone.pdf"),
                          redone = Temp("cats_redone.pdf");
        GalleySession s;
        ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
        ASSERT_EQ(c.edit(s), 0) << yzvErrorMessage();
        for (int k = 0; k < saves; ++k) ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
        ASSERT_NE(test::PdfText(edited), test::PdfText(in));
        ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
        for (int k = 0; k < saves; ++k) ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
        EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
        EXPECT_EQ(DrawnMore(undone, in), "");
        EXPECT_EQ(Glyphs(undone), Glyphs(in));
        ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
        for (int k = 0; k < saves; ++k) ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
        EXPECT_EQ(test::PdfText(redone), test::PdfText(edited));
        EXPECT_EQ(DrawnMore(redone, edited), "");
        EXPECT_EQ(Glyphs(redone), Glyphs(edited));
        ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
        ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
        EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
        EXPECT_EQ(DrawnMore(undone, in), "");
        for (const std::string& f : {edited, undone, redone}) std::remove(f.c_str());
      }
    }
    std::remove(in.c_str());
  }
}

// The page of a paragraph, its footer and its page number in one text
// object, edited, saved and edited again: the second edit is saved too,
// with the first. The save could not read back what it wrote and left
// the page taking no more edits: the second was refused ("Replacement
// text could not be written").
TEST(UndoAfterSaveTest, APageEditedAgainAfterASaveKeepsBothEdits) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("mill.pdf"), first = Temp("mill_first.pdf"), second = Temp("mill_second.pdf");
  std::ofstream(in, std::ios::binary) << MillPdf();
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceEvery(s, u"cat", u"dog"), 3) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, first), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceEvery(s, u"mill", u"barn"), 3) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, second), 0) << yzvErrorMessage();
  const std::string text = test::PdfText(second);
  EXPECT_EQ(text.find("cat"), std::string::npos) << text;
  EXPECT_EQ(text.find("mill."), std::string::npos) << text;
  EXPECT_NE(text.find("the old barn was"), std::string::npos) << text;
  EXPECT_NE(text.find("with the barn."), std::string::npos) << text;
  EXPECT_NE(text.find("The Mill Papers"), std::string::npos) << text;
  // Each word once: as many glyphs as the first save drew.
  EXPECT_EQ(Glyphs(second), Glyphs(first));
  for (const std::string& f : {in, first, second}) std::remove(f.c_str());
}

// A page of 25 lines of ten "cat"s each, every line a text object.
std::string ManyCatsPdf() {
  std::string content;
  for (int i = 0; i < 25; ++i) {
    content += "BT /F1 10 Tf 72 " + std::to_string(740 - 12 * i) + " Td (cat cat cat cat cat cat cat cat cat cat) Tj ET\n";
  }
  return OneFontPagePdf(content, "Helvetica");
}

// A Replace of more matches than the undo keeps steps (250 against 200),
// undone after a save: every match comes back. The command's first 50
// steps went for the bound before they were joined, and the undo answered
// OK with 50 replacements left in the file.
TEST(UndoAfterSaveTest, AReplaceOfMoreMatchesThanStepsKeptIsUndoneWhole) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("many.pdf"), edited = Temp("many_edited.pdf"), undone = Temp("many_undone.pdf");
  std::ofstream(in, std::ios::binary) << ManyCatsPdf();
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceEvery(s, u"cat", u"dog"), 250) << yzvErrorMessage();
  EXPECT_EQ(xqDocUndoCount(s.doc->engine), 1);
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
  ASSERT_EQ(test::PdfText(edited).find("cat"), std::string::npos);
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
  EXPECT_EQ(DrawnMore(undone, in), "");
  for (const std::string& f : {in, edited, undone}) std::remove(f.c_str());
}

// One paragraph of 48 lines set by line moves in one text object, "cat"
// three times on each line: every replacement captures the whole
// paragraph for its undo.
std::string LongParagraphPdf() {
  std::string content = "BT /F1 8 Tf 40 760 Td 9.6 TL\n";
  for (int i = 0; i < 48; ++i) {
    content += "(the cat sat on the mat and a cat ran by the cat with words that fill line " + std::to_string(i) +
               ") Tj T*\n";
  }
  content += "ET\n";
  return OneFontPagePdf(content, "Helvetica");
}

// The 144 replacements of one long paragraph, undone after a save, give
// the whole page back; redone and undone again, the same. The Replace
// holds the paragraph once, as its first match found it: held once per
// match, it weighed more than the undo keeps, and its undo left the first
// replacements in the file (named, but not undone).
TEST(UndoAfterSaveTest, AReplaceOfManyMatchesInOneBoxHoldsTheBoxOnceAndIsUndoneWhole) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("long_whole.pdf"), edited = Temp("long_whole_edited.pdf"),
                    undone = Temp("long_whole_undone.pdf"), redone = Temp("long_whole_redone.pdf"),
                    again = Temp("long_whole_again.pdf");
  std::ofstream(in, std::ios::binary) << LongParagraphPdf();
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceEvery(s, u"cat", u"dog"), 144) << yzvErrorMessage();
  EXPECT_EQ(xqDocUndoCount(s.doc->engine), 1);
  // The paragraph's characters with its lines, and what the reflows moved
  // besides: well under twice the page's text.
  const int64_t chars = int64_t(test::PdfText(in).size());
  EXPECT_LT(xqDocUndoHeld(s.doc->engine), 2 * chars);
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
  ASSERT_EQ(test::PdfText(edited).find("cat"), std::string::npos);
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
  EXPECT_EQ(DrawnMore(undone, in), "");
  EXPECT_EQ(Glyphs(undone), Glyphs(in));
  ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
  EXPECT_EQ(test::PdfText(redone), test::PdfText(edited));
  EXPECT_EQ(DrawnMore(redone, edited), "");
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
  EXPECT_EQ(test::PdfText(again), test::PdfText(in));
  EXPECT_EQ(DrawnMore(again, in), "");
  for (const std::string& f : {in, edited, undone, redone, again}) std::remove(f.c_str());
}

// A Replace whose steps hold more than the undo keeps for one command
// (here a bound set below one capture of the paragraph), undone after a
// save: the undo puts back what it holds and says that the rest stays (it
// answered OK and left the first replacements in the file); the file saved
// after it shows that, each glyph once.
TEST(UndoAfterSaveTest, AReplaceTooLargeToKeepWholeSaysWhatItsUndoLeaves) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("long.pdf"), edited = Temp("long_edited.pdf"), undone = Temp("long_undone.pdf");
  std::ofstream(in, std::ios::binary) << LongParagraphPdf();
  struct BoundBack {
    ~BoundBack() { xqUndoSetCommandHeldBound(-1); }
  } bound_back;
  xqUndoSetCommandHeldBound(1000);
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceEvery(s, u"cat", u"dog"), 144) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
  ASSERT_EQ(xqDocUndo(s.doc->engine), kXQUndoNotGivenBack);
  const std::string said = yzvErrorMessage() ? yzvErrorMessage() : "";
  EXPECT_NE(said.find("Page 1: the first part of the Replace (too large to keep for undo) stays changed"),
            std::string::npos)
      << said;
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  const std::string text = test::PdfText(undone);
  // The first replacements stay, the last are undone.
  EXPECT_LT(text.find("dog"), text.find("cat")) << text;
  EXPECT_EQ(text.find("dog", text.find("line 47")), std::string::npos) << text;
  EXPECT_EQ(Glyphs(undone), Glyphs(in));
  for (const auto& [glyph, count] : GlyphsDrawn(undone)) {
    EXPECT_EQ(count, 1) << std::get<0>(glyph) << " at " << std::get<1>(glyph) / 10.0 << ", " << std::get<2>(glyph) / 10.0;
  }
  for (const std::string& f : {in, edited, undone}) std::remove(f.c_str());
}

// ---- Objects deleted and put back between saves ----

std::string StreamObj(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One object of each kind in a row of columns 70 points apart, 40 points
// square at y 10..50 (a red path, a green picture, a form of a blue and a
// yellow fill, a magenta fill and a yellow picture each clipped smaller),
// and a gray bar drawn last across all of them at y 25..35: an object put
// back above the bar has left its place in the stacking order. Above the
// row, text clipping a cyan fill, and a text.
std::string KindsPdf() {
  const std::string content =
      "1 0 0 rg 10 10 40 40 re f\n"
      "q 40 0 0 40 80 10 cm /Im1 Do Q\n"
      "q 1 0 0 1 150 10 cm /Fm1 Do Q\n"
      "q 220 10 40 40 re W n 1 0 1 rg 210 0 60 60 re f Q\n"
      "q 290 10 40 40 re W n q 60 0 0 60 280 0 cm /Im2 Do Q Q\n"
      "q BT /F1 40 Tf 7 Tr 10 100 Td (HH) Tj ET 0 1 1 rg 0 90 100 60 re f Q\n"
      "BT /F1 20 Tf 0 g 150 100 Td (Hello) Tj ET\n"
      "0.5 g 0 25 480 10 re f\n";
  const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
       "/XObject << /Im1 6 0 R /Im2 7 0 R /Fm1 8 0 R >> >> >>",
       StreamObj(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       StreamObj(std::string("\x00\xff\x00", 3), image), StreamObj(std::string("\xff\xff\x00", 3), image),
       StreamObj("0 0 1 rg 0 0 40 40 re f 1 1 0 rg 10 10 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 40 40]")});
}

// The page drawn in colour at 72 dpi, rows from the top.
struct Colours {
  int width = 0, height = 0;
  std::string pixels;
  std::string At(int x, int y) const {  // page point (x, y) as "r,g,b"
    const int row = height - 1 - y;
    if (x < 0 || row < 0 || x >= width || row >= height) return "-";
    const size_t at = (size_t(row) * size_t(width) + size_t(x)) * 3;
    return std::to_string(static_cast<unsigned char>(pixels[at])) + "," +
           std::to_string(static_cast<unsigned char>(pixels[at + 1])) + "," +
           std::to_string(static_cast<unsigned char>(pixels[at + 2]));
  }
};
Colours Draw(const std::string& pdf, int page = 1) {
  const std::string base = pdf + ".rgb";
  Colours c;
  const std::string pages = " -f " + std::to_string(page) + " -l " + std::to_string(page);
  if (std::system(("pdftoppm -q -r 72" + pages + " -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return c;
  std::ifstream in(base + ".ppm", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove((base + ".ppm").c_str());
  int used = 0, max = 0;
  if (std::sscanf(image.c_str(), "P6 %d %d %d%n", &c.width, &c.height, &max, &used) != 3) return {};
  if (image.size() != size_t(used) + 1 + size_t(c.width) * size_t(c.height) * 3) return {};
  c.pixels = image.substr(size_t(used) + 1);
  return c;
}

// What the page draws, as mutool traces it: how many fills, strokes,
// pictures, clips and glyphs.
std::string Census(const std::string& pdf) {
  std::map<std::string, int> n;
  std::istringstream lines(kyv::testing::RunCommand("mutool trace '" + pdf + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] != '<') continue;
    const std::string tag = line.substr(at + 1, line.find_first_of(" >/", at + 1) - at - 1);
    if (tag == "g") {
      ++n["glyph"];
    } else if (tag.find("path") != std::string::npos || tag.find("image") != std::string::npos ||
               tag.find("text") != std::string::npos || tag == "pop_clip") {
      ++n[tag];
    }
  }
  std::string out;
  for (const auto& [tag, count] : n) out += tag + "=" + std::to_string(count) + " ";
  return out;
}

// The outermost object of the page whose box holds the point.
XQVisual* TopAt(XQPage* page, float x, float y) {
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
    const XQRect& r = v->bbox;
    if (x >= std::min(r.left, r.right) && x <= std::max(r.left, r.right) && y >= std::min(r.top, r.bottom) &&
        y <= std::max(r.top, r.bottom)) {
      return v;
    }
  }
  return nullptr;
}

// Each object of KindsPdf's page at these points: inside and outside each
// column's object, on the gray bar over it (an object put back over the bar
// shows there), inside a letter the text clips to, inside "Hello".
const int kProbes[][2] = {{20, 45}, {20, 30},   {90, 45},  {90, 30},  {160, 45}, {160, 30}, {215, 45},
                          {240, 45}, {240, 30}, {285, 45}, {310, 45}, {310, 30}, {16, 117}, {5, 95},
                          {152, 107}, {175, 38}};

std::vector<std::string> Probed(const std::string& pdf) {
  const Colours c = Draw(pdf);
  std::vector<std::string> out;
  for (const auto& p : kProbes) out.push_back(c.At(p[0], p[1]));
  return out;
}

// Objects of each kind deleted, the page saved, the deletion undone and
// saved, then redone and saved. What comes back is drawn once, where it
// was and under what was drawn over it; saved again with no change, the
// file draws the same. A form, a clip group and a group clipped by its
// text were not written back at all, and the undo said it was done; a
// picture was drawn over everything drawn after it, and one at the end of
// its clip outside the clip. What cannot be put back where it was (a clip,
// which written anew would clip what follows it; the page's first object,
// which would go over the rest) is not undone, and the answer names it.
// A text box comes back, written anew after the rest of the page, where
// nothing drawn after its place meets it (below, one that is met).
TEST(UndoAfterSaveTest, ObjectsDeletedAndUndoneAfterASaveComeBackOnceInTheirPlaces) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("kinds.pdf");
  std::ofstream(in, std::ios::binary) << KindsPdf();
  // What a row deletes: the outermost objects at these points, or the
  // first (x -1) or second (x below -1) member of the group of column y.
  const struct {
    const char* what;
    std::vector<std::pair<float, float>> at;
    const char* refused;  // what the undo names, or null when it comes back
    bool boxes = false;   // the page's text made into text boxes first
  } cases[] = {
      {"picture", {{90, 45}}, nullptr},
      {"form", {{160, 45}}, nullptr},
      {"text", {{170, 105}}, nullptr},
      {"picture and form", {{90, 45}, {160, 45}}, nullptr},
      {"path drawn first", {{20, 45}}, "Page 1: a path drawn first on the page"},
      {"clip group holding a fill", {{240, 45}}, "Page 1: a clip group stays"},
      {"clip group holding a picture", {{310, 45}}, "Page 1: a clip group stays"},
      {"group clipped by its text", {{50, 120}}, "Page 1: a group clipped by its text stays"},
      {"clipping path", {{-1, 240}}, "Page 1: a clipping path stays"},
      {"picture inside a clip", {{-2, 310}}, nullptr},
      {"fill inside a form", {{-3, 160}}, nullptr},
      {"form with a clip group", {{160, 45}, {240, 45}}, "Page 1: a clip group stays"},
      // Nothing drawn after it meets it: written anew last, it shows as it did.
      {"text box", {{170, 105}}, nullptr, true},
  };
  const std::vector<std::string> original = Probed(in);
  const std::string drawn = Census(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string deleted = Temp("deleted.pdf"), undone = Temp("undone.pdf"), again = Temp("again.pdf"),
                      redone = Temp("redone.pdf");
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* yp = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(yp, nullptr);
    int32_t boxes = 0;
    if (c.boxes) {
      ASSERT_EQ(yzvBeginEdit(yp, &boxes), 0) << yzvErrorMessage();
    }
    XQPage* page = yp->engine;
    ASSERT_EQ(xqPageLoadContent(page), 0);
    XQSelect* sel = xqSelectCreate(s.doc->engine);
    for (auto [x, y] : c.at) {
      XQVisual* v = x < 0 ? xqGroupFirstChild(TopAt(page, y, 45)) : TopAt(page, x, y);
      if (v && x < -1) v = v->next;
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(xqSelectAddObject(sel, page, v), 0);
    }
    ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
    xqSelectFree(sel);
    yzvPageRelease(yp);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, deleted), 0) << yzvErrorMessage();
    const std::vector<std::string> gone = Probed(deleted);
    ASSERT_NE(gone, original);
    const int rc = xqDocUndo(s.doc->engine);
    if (c.refused) {
      EXPECT_EQ(rc, kXQUndoNotGivenBack);
      EXPECT_NE(std::string(yzvErrorMessage() ? yzvErrorMessage() : "").find(c.refused), std::string::npos)
          << (yzvErrorMessage() ? yzvErrorMessage() : "");
    } else {
      EXPECT_EQ(rc, 0) << yzvErrorMessage();
    }
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
    // Refused, nothing changed: the file draws what the deletion left.
    EXPECT_EQ(Probed(undone), c.refused ? gone : original);
    EXPECT_EQ(Census(undone), c.refused ? Census(deleted) : drawn);
    EXPECT_EQ(Probed(again), Probed(undone));
    EXPECT_EQ(Census(again), Census(undone));
    if (c.refused) {
      EXPECT_EQ(xqDocRedoCount(s.doc->engine), 0);
    } else {
      ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
      ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
      EXPECT_EQ(Probed(redone), gone);
      EXPECT_EQ(Census(redone), Census(deleted));
    }
    for (const std::string& f : {deleted, undone, again, redone}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

// A text box deleted and undone after a save, with a gray bar drawn over
// part of it after it and a box beside the bar: written anew after the
// rest, the covered box would be drawn over the bar, so its undo is
// refused and named; the one nothing meets comes back once in its place.
TEST(UndoAfterSaveTest, ATextBoxUndoneAfterASaveComesBackOnlyWhereNothingDrawnAfterItMeetsIt) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string content =
      "BT /F1 20 Tf 0 g 20 100 Td (Covered) Tj ET\n"
      "BT /F1 20 Tf 0 g 250 100 Td (Free) Tj ET\n"
      "0.5 g 10 95 60 10 re f\n";
  const std::string in = Temp("boxes.pdf");
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       StreamObj(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const struct {
    float x, y;
    const char* refused;
    int probe[2];  // a point the box's letters or the bar cover
  } cases[] = {
      {30, 105, "Page 1: a text box stays", {22, 100}},
      {260, 105, nullptr, {252, 107}},
  };
  const std::string drawn = Census(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused ? "covered" : "free");
    const std::string deleted = Temp("boxes_deleted.pdf"), undone = Temp("boxes_undone.pdf"),
                      again = Temp("boxes_again.pdf"), redone = Temp("boxes_redone.pdf");
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* yp = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(yp, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(yp, &boxes), 0) << yzvErrorMessage();
    XQPage* page = yp->engine;
    XQSelect* sel = xqSelectCreate(s.doc->engine);
    XQVisual* box = TopAt(page, c.x, c.y);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(xqSelectAddObject(sel, page, box), 0);
    ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
    xqSelectFree(sel);
    yzvPageRelease(yp);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, deleted), 0) << yzvErrorMessage();
    ASSERT_NE(test::PdfText(deleted), test::PdfText(in));
    const int rc = xqDocUndo(s.doc->engine);
    const std::string said = yzvErrorMessage() ? yzvErrorMessage() : "";
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
    if (c.refused) {
      EXPECT_EQ(rc, kXQUndoNotGivenBack);
      EXPECT_NE(said.find(c.refused), std::string::npos) << said;
      EXPECT_EQ(test::PdfText(undone), test::PdfText(deleted));
      EXPECT_EQ(Census(undone), Census(deleted));
    } else {
      ASSERT_EQ(rc, 0) << said;
      EXPECT_EQ(test::PdfText(undone), test::PdfText(in));
      EXPECT_EQ(DrawnMore(undone, in), "");
      EXPECT_EQ(Census(undone), drawn);
      EXPECT_EQ(Census(again), drawn);
      ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
      ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
      EXPECT_EQ(test::PdfText(redone), test::PdfText(deleted));
      EXPECT_EQ(Census(redone), Census(deleted));
    }
    // The bar stays over what it covered.
    EXPECT_EQ(Draw(undone).At(c.probe[0], c.probe[1]), Draw(in).At(c.probe[0], c.probe[1]));
    for (const std::string& f : {deleted, undone, again, redone}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

// The page's first object deleted and undone after a save: with nothing
// left before it, it is written anew after all the page draws. Where
// nothing drawn after its place meets it, that shows as it did, so it
// comes back (it was refused); one that the page draws over (the red
// square under the bar) is still refused and named. A scale set for the
// rest of the page after it does not take it along.
TEST(UndoAfterSaveTest, APagesFirstObjectUndoneAfterASaveComesBackWhereNothingDrawnAfterItMeetsIt) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const struct {
    const char* what;
    const char* content;
    const char* refused;
  } cases[] = {
      {"free", "1 0 0 rg 10 10 40 40 re f\n0 0 1 rg 100 10 40 40 re f\nBT /F1 20 Tf 0 g 150 100 Td (Hello) Tj ET\n",
       nullptr},
      {"free, the page scaled after it",
       "1 0 0 rg 10 10 40 40 re f\n2 0 0 2 0 0 cm 0 0 1 rg 50 5 20 20 re f\n", nullptr},
      {"under a bar", "1 0 0 rg 10 10 40 40 re f\n0.5 g 0 25 480 10 re f\n",
       "Page 1: a path drawn first on the page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("first.pdf"), deleted = Temp("first_deleted.pdf"), undone = Temp("first_undone.pdf"),
                      again = Temp("first_again.pdf"), redone = Temp("first_redone.pdf");
    std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         StreamObj(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* yp = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(yp, nullptr);
    XQPage* page = yp->engine;
    ASSERT_EQ(xqPageLoadContent(page), 0);
    XQSelect* sel = xqSelectCreate(s.doc->engine);
    XQVisual* first = TopAt(page, 20, 15);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(xqSelectAddObject(sel, page, first), 0);
    ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
    xqSelectFree(sel);
    yzvPageRelease(yp);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, deleted), 0) << yzvErrorMessage();
    ASSERT_NE(Draw(deleted).At(20, 15), Draw(in).At(20, 15));
    const int rc = xqDocUndo(s.doc->engine);
    const std::string said = yzvErrorMessage() ? yzvErrorMessage() : "";
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
    const Colours was = Draw(in), now = Draw(undone);
    if (c.refused) {
      EXPECT_EQ(rc, kXQUndoNotGivenBack);
      EXPECT_NE(said.find(c.refused), std::string::npos) << said;
      EXPECT_EQ(Census(undone), Census(deleted));
      EXPECT_EQ(now.At(20, 15), Draw(deleted).At(20, 15));
    } else {
      ASSERT_EQ(rc, 0) << said;
      EXPECT_EQ(Census(undone), Census(in));
      EXPECT_EQ(Census(again), Census(in));
      // Inside and just outside the square, on the blue one and on the text.
      for (const auto& [x, y] : std::vector<std::pair<int, int>>{
               {12, 12}, {48, 48}, {30, 30}, {8, 30}, {52, 30}, {30, 52}, {120, 30}, {105, 12}, {155, 105}}) {
        EXPECT_EQ(now.At(x, y), was.At(x, y)) << x << ", " << y;
        EXPECT_EQ(Draw(again).At(x, y), was.At(x, y)) << x << ", " << y;
      }
      ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
      ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
      EXPECT_EQ(Census(redone), Census(deleted));
      EXPECT_EQ(Draw(redone).At(30, 30), Draw(deleted).At(30, 30));
    }
    for (const std::string& f : {in, deleted, undone, again, redone}) std::remove(f.c_str());
  }
}

// One step deleting a clip group on page 1 and a square on page 2,
// undone after a save: the clip group cannot be written back in its
// place, so page 1 stays as the step left it and the answer names it, and
// page 2 is given back (the whole step was refused for the one page: a
// Replace over a long document was not undone at all for one object).
// Redone, page 2 loses its square again; page 1 stays.
TEST(UndoAfterSaveTest, AStepRefusedOnOnePageAfterASaveIsUndoneOnItsOtherPages) {
  if (!Tools()) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string content =
      "1 1 1 rg 0 0 1 1 re f\n"
      "q 220 10 40 40 re W n 1 0 1 rg 210 0 60 60 re f Q\n"
      "0 0 1 rg 80 10 40 40 re f\n"
      "0.5 g 0 25 480 10 re f\n";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 200] /Contents ";
  const std::string in = Temp("two.pdf"), deleted = Temp("two_deleted.pdf"), undone = Temp("two_undone.pdf"),
                    redone = Temp("two_redone.pdf");
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page + "5 0 R >>",
       page + "6 0 R >>", StreamObj(content), StreamObj(content)});
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  const uint64_t mark = xqDocUndoMark(s.doc->engine);
  const struct {
    int page;
    float x, y;
  } deletes[] = {{0, 240, 45}, {1, 100, 45}};
  for (const auto& d : deletes) {
    YZVPage* yp = yzvDocGetPage(s.doc, d.page);
    ASSERT_NE(yp, nullptr);
    XQPage* engine_page = yp->engine;
    ASSERT_EQ(xqPageLoadContent(engine_page), 0);
    XQSelect* sel = xqSelectCreate(s.doc->engine);
    XQVisual* v = TopAt(engine_page, d.x, d.y);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(xqSelectAddObject(sel, engine_page, v), 0);
    ASSERT_EQ(xqSelectDelete(sel, d.page, "delete", nullptr, 1), 1);
    xqSelectFree(sel);
    yzvPageRelease(yp);
  }
  xqDocUndoJoinSince(s.doc->engine, mark, "Delete");
  ASSERT_EQ(xqDocUndoCount(s.doc->engine), 1);
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, deleted), 0) << yzvErrorMessage();
  ASSERT_NE(Draw(deleted, 1).At(240, 45), Draw(in, 1).At(240, 45));
  ASSERT_NE(Draw(deleted, 2).At(100, 45), Draw(in, 2).At(100, 45));
  ASSERT_EQ(xqDocUndo(s.doc->engine), kXQUndoNotGivenBack);
  const std::string said = yzvErrorMessage() ? yzvErrorMessage() : "";
  EXPECT_NE(said.find("Page 1: a clip group stays out of the page"), std::string::npos) << said;
  EXPECT_NE(said.find("so the edit stays on that page; the rest was undone"), std::string::npos) << said;
  EXPECT_EQ(said.find("page 2"), std::string::npos) << said;
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  // The square, the bar over it, the clip group and around them.
  const int probes[][2] = {{100, 45}, {100, 30}, {85, 15}, {125, 45}, {240, 45}, {240, 30}, {265, 45}};
  const Colours was1 = Draw(in, 1), was2 = Draw(in, 2), gone1 = Draw(deleted, 1), gone2 = Draw(deleted, 2);
  const Colours now1 = Draw(undone, 1), now2 = Draw(undone, 2);
  for (const auto& p : probes) {
    EXPECT_EQ(now2.At(p[0], p[1]), was2.At(p[0], p[1])) << "page 2 at " << p[0] << ", " << p[1];
    EXPECT_EQ(now1.At(p[0], p[1]), gone1.At(p[0], p[1])) << "page 1 at " << p[0] << ", " << p[1];
  }
  ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
  const Colours again1 = Draw(redone, 1), again2 = Draw(redone, 2);
  for (const auto& p : probes) {
    EXPECT_EQ(again2.At(p[0], p[1]), gone2.At(p[0], p[1])) << "page 2 at " << p[0] << ", " << p[1];
    EXPECT_EQ(again1.At(p[0], p[1]), gone1.At(p[0], p[1])) << "page 1 at " << p[0] << ", " << p[1];
  }
  for (const std::string& f : {in, deleted, undone, redone}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
