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
#include "Qestra/xqd/xqpage.h"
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
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths [" + widths + "] >>"});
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
    const std::string edited = Temp("edited.pdf"), undone = Temp("undone.pdf"), redone = Temp("redone.pdf");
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
    ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, redone), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(redone), test::PdfText(edited));
    EXPECT_EQ(DrawnMore(redone, edited), "");
    EXPECT_EQ(Glyphs(redone), Glyphs(edited));
    for (const std::string& f : {edited, undone, redone}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
