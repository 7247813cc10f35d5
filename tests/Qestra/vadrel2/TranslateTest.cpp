// Translation export and import over a LibreOffice fixture: the XLIFF is
// read back by python3's xml.etree, ids stay the same across exports and
// saves, an import changes exactly the units whose targets differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "MixedArabicFixture.h"
#include "Type3Fixture.h"
#include "Qestra/xqd/XqdFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtranslate.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "Qestra/xqd/xqtranstemplate.h"
#include "PDF/Font/FontGenerator.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WideString.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

using test::FindFixture;
using test::Type3Pdf;

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// "id<TAB>source text" per unit, as python3's xml.etree reads the file.
std::vector<std::pair<std::string, std::string>> Units(const std::string& xliff) {
  const std::string path = Temp("units.xlf");
  std::ofstream(path, std::ios::binary) << xliff;
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "ns = '{urn:oasis:names:tc:xliff:document:1.2}'\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "for u in root.iter(ns + 'trans-unit'):\n"
      "    print(u.get('id') + '\\t' + ''.join(u.find(ns + 'source').itertext()))\n";
  const std::string spath = Temp("units.py");
  std::ofstream(spath) << script;
  std::istringstream lines(Run("python3 '" + spath + "' '" + path + "' 2>&1"));
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    out.emplace_back(line.substr(0, tab), tab == std::string::npos ? std::string() : line.substr(tab + 1));
  }
  std::remove(path.c_str());
  std::remove(spath.c_str());
  return out;
}

std::string Words(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool Tools() { return test::ToolOnPath("python3") && test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

// One filled unit of `xliff` imported into `saved`: the import's warnings.
void ImportOneUnit(const std::string& saved, const std::string& xliff, std::vector<std::string>* warnings) {
  GalleySession session;
  ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ASSERT_EQ(xqTranslateImportRun(&ctx, xliff, "t.xlf"), 0) << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
  *warnings = ctx.warnings;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& w : lines) all += w + "\n";
  return all;
}

// Lines of Arabic and Latin drawn as they are shown, left to right, in an
// Identity-H font over DejaVu Sans whose ToUnicode gives each glyph its
// letter: the export reads each line in reading order, a line of mostly
// Arabic as a right-to-left paragraph's.
TEST(TranslateTest, MixedArabicAndLatinLinesExportInReadingOrder) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  struct Line {
    std::u16string shown, read;
  } lines[] = {
      {u"Hello \u0645\u0627\u0644\u0633 world", u"Hello \u0633\u0644\u0627\u0645 world"},
      {u"The word \u0628\u0627\u062a\u0643 means book", u"The word \u0643\u062a\u0627\u0628 means book"},
      // An Arabic paragraph with a Latin word: "new PDF book" read from the right.
      {u"\u062f\u064a\u062f\u062c PDF \u0628\u0627\u062a\u0643",
       u"\u0643\u062a\u0627\u0628 PDF \u062c\u062f\u064a\u062f"},
  };
  std::vector<std::u16string> shown;
  for (const Line& l : lines) shown.push_back(l.shown);
  const std::string pdf = test::MixedArabicPdf(shown);
  const std::string path = Temp("mixed_arabic.pdf"), saved = Temp("mixed_arabic_ids.pdf"),
                    back = Temp("mixed_arabic_back.pdf");
  std::ofstream(path, std::ios::binary) << pdf;
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(path, saved, &xliff), 0) << yzvErrorMessage();
  const auto units = Units(xliff);
  std::string sources;
  for (const auto& [id, source] : units) sources += source + "\n";
  // pdftotext reads a Latin line's Arabic words in logical order too, its
  // embedding marks aside: the two agree. It reads every line from the
  // left, a line of mostly Arabic too, which the export reads from the
  // right as its paragraph runs.
  std::string theirs = test::PdfText(path);
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u200E", "\u200F"}) {
    for (size_t at; (at = theirs.find(mark)) != std::string::npos;) theirs.replace(at, std::strlen(mark), " ");
  }
  theirs = Words(theirs);
  EXPECT_NE(theirs.find("\u062c\u062f\u064a\u062f PDF \u0643\u062a\u0627\u0628"), std::string::npos) << theirs;
  for (const Line& l : lines) {
    const std::string read = yzvUtf16ToUtf8(l.read.data(), l.read.size());
    const std::string shown = yzvUtf16ToUtf8(l.shown.data(), l.shown.size());
    EXPECT_NE(sources.find(read), std::string::npos) << read << " in\n" << sources;
    EXPECT_EQ(sources.find(shown), std::string::npos) << shown << " in\n" << sources;
    if (l.read[0] < 0x80) {
      EXPECT_NE(theirs.find(read), std::string::npos) << read << " in\n" << theirs;
    }
  }
  // Targets that repeat their sources change nothing.
  std::string same = xliff;
  for (size_t at = 0; (at = same.find("<source>", at)) != std::string::npos;) {
    const size_t end = same.find("</source>", at), target = same.find("<target/>", at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(target, std::string::npos);
    const std::string text = same.substr(at + 8, end - at - 8);
    same.replace(target, 9, "<target>" + text + "</target>");
    at = end;
  }
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(saved, same, back, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 0);
  for (const std::string& f : {path, saved, back}) std::remove(f.c_str());
}

TEST(TranslateTest, ExportWritesXliffWithPageIdsAndThePagesWordsInOrder) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(FindFixture("translate.pdf"), 0, -1, &xliff), 0) << yzvErrorMessage();
  ASSERT_GE(xliff.size(), 3u);
  EXPECT_EQ(xliff.substr(0, 3), "\xEF\xBB\xBF");
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 5u) << xliff;
  std::string sources;
  for (const auto& [id, source] : units) {
    EXPECT_TRUE(std::regex_match(id, std::regex("p[12]-[0-9]+"))) << id;
    sources += " " + source;
  }
  EXPECT_EQ(Words(sources), Words(test::PdfText(FindFixture("translate.pdf"))));
  EXPECT_EQ(units[0].first.substr(0, 3), "p1-");
  EXPECT_EQ(units[3].first.substr(0, 3), "p2-");
  EXPECT_EQ(units[1].second, "A second paragraph speaks of pears & plums.");
  // A second export, in the same file or a fresh run, gives the same ids.
  std::string again;
  ASSERT_EQ(TranslateExportPdf(FindFixture("translate.pdf"), 0, -1, &again), 0);
  EXPECT_EQ(again, xliff);
  std::string page2;
  ASSERT_EQ(TranslateExportPdf(FindFixture("translate.pdf"), 1, 1, &page2), 0);
  const auto second = Units(page2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].first, units[3].first);
}

TEST(TranslateTest, ImportChangesExactlyTheTranslatedUnitsAfterASave) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("translate_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("translate.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  // The saved copy keeps the ids: a new export of it names the same units.
  std::string again;
  ASSERT_EQ(TranslateExportPdf(saved, 0, -1, &again), 0);
  EXPECT_EQ(Units(again), Units(xliff));

  // Targets: the first and the fourth unit translated, the others copied.
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 5u);
  std::string translated = xliff;
  std::string cut = translated;
  std::string out_text;
  size_t at = 0;
  int n = 0;
  for (size_t src; (src = cut.find("<source>", at)) != std::string::npos; ++n) {
    const size_t end = cut.find("</source>", src);
    const std::string inner = cut.substr(src + 8, end - src - 8);
    std::string target = inner;
    if (n == 0) target = "The first paragraph speaks of pears.";
    if (n == 3) target = "On the second page a paragraph speaks of apples.";
    const size_t tgt = cut.find("<target/>", end);
    out_text += cut.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
  }
  out_text += cut.substr(at);
  const std::string out = Temp("translate_imported.pdf");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, out_text, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 2);
  const std::string text = Words(test::PdfText(out));
  std::string want = Words(test::PdfText(FindFixture("translate.pdf")));
  want = Replace(want, "The first paragraph speaks of apples.", "The first paragraph speaks of pears.");
  want = Replace(want, "speaks of cherries.", "speaks of apples.");
  EXPECT_EQ(text, want);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  // Targets equal to their sources change nothing.
  std::string same = xliff;
  for (size_t p = 0; (p = same.find("<target/>", p)) != std::string::npos;) {
    const size_t s0 = same.rfind("<source>", p) + 8;
    const std::string inner = same.substr(s0, same.find("</source>", s0) - s0);
    same.replace(p, 9, "<target>" + inner + "</target>");
    p += inner.size();
  }
  ASSERT_EQ(TranslateImportPdf(saved, same, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 0);
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A whole-file import lets each page go once its units are in and its
// boxes are held to their room, written as the save writes it: holding
// every page's model to the save, a long document's import grew with the
// document. What it saves, and what it says, is what holding them all
// gives: every word in its place, the same warnings in the same order.
TEST(TranslateTest, AnImportLettingEachPageGoSavesWhatHoldingThemAllWould) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string in = FindFixture("pages50.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  // Every unit in capitals, its markup as it was.
  std::string translated;
  size_t at = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src), tgt = xliff.find("<target/>", end);
    ASSERT_NE(tgt, std::string::npos);
    std::string target = xliff.substr(src + 8, end - src - 8);
    bool markup = false;
    for (char& c : target) {
      markup = markup || c == '<' || c == '&';
      if (!markup) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (c == '>' || c == ';') markup = false;
    }
    translated += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
  }
  translated += xliff.substr(at);
  // The units' letters: the text each replaces took a mark first.
  size_t letters = 0;
  for (size_t u = 0; (u = translated.find("<target>", u)) != std::string::npos; u += 8) {
    letters += translated.find("</target>", u) - u - 8;
  }
  struct Outcome {
    int64_t peak = 0;
    uint32_t objects = 0;  // made by the import
    int32_t imported = 0;
    std::vector<std::string> warnings;
    std::string boxes;
  };
  auto import = [&](xqWrittenPages pages, const std::string& out, Outcome* got) {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(s.doc, &ctx);
    ctx.neverUndone = true;
    ctx.writtenPages = pages;
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    SDF::SDFDoc* objects = xqDocGetKyvDoc(s.doc->engine)->GetSDFDoc();
    const uint32_t before = objects->XRefSize();
    ASSERT_EQ(xqTranslateImportRun(&ctx, translated, in), 0) << yzvErrorMessage();
    got->peak = yzvPageModelsPeak() - live;
    got->objects = objects->XRefSize() - before;
    got->imported = ctx.imported;
    got->warnings = ctx.warnings;
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    got->boxes = kyv::Qestra::Run("pdftotext -q -bbox '" + out + "' - | grep -v '<meta\\|<title'");
  };
  const std::string held_out = Temp("import_held.pdf"), let_go_out = Temp("import_let_go.pdf");
  Outcome held, let_go;
  import(xqWrittenPages::kKeep, held_out, &held);
  import(xqWrittenPages::kWriteAndLetGo, let_go_out, &let_go);
  EXPECT_GE(held.peak, 50);
  EXPECT_LE(let_go.peak, 3);
  // The marks of the text replaced share a dictionary for each style: one
  // for each character outlived its page, most of a long import's memory.
  EXPECT_LT(let_go.objects, letters / 10);
  EXPECT_GT(let_go.imported, 250);
  EXPECT_EQ(let_go.imported, held.imported);
  EXPECT_EQ(let_go.warnings, held.warnings);
  EXPECT_NE(let_go.boxes.find("word"), std::string::npos);
  EXPECT_EQ(let_go.boxes, held.boxes);
  std::remove(held_out.c_str());
  std::remove(let_go_out.c_str());
}

// The story form of a long document, each text box a story naming its
// galley, every paragraph in capitals: letting each page go once the last
// step reading it is over (with auto delete, which reads each story's
// box first) saves what holding every page to the end would.
TEST(TranslateTest, AStoryImportLettingEachPageGoSavesWhatHoldingThemAllWould) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("story_pages.prefs");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
         "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  const std::string saved = Temp("story_pages_saved.pdf");
  std::string stories;
  {
    GalleySession s;
    ASSERT_EQ(s.Open(FindFixture("pages50.pdf")), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(s.doc, &ctx);
    ctx.templatePath = prefs;
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    stories = ctx.output;
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, saved), 0) << yzvErrorMessage();
  }
  size_t story_count = 0;
  for (size_t at = 0; (at = stories.find("<STORY galley_ids='", at)) != std::string::npos; ++at) ++story_count;
  ASSERT_GE(story_count, 50u) << stories.substr(0, 2000);
  // Paragraph text in capitals, markup as it was; the first paragraph of
  // the tenth story left out, so that auto delete takes it.
  std::string translated;
  bool markup = false;
  for (char c : stories) {
    markup = markup || c == '<' || c == '&';
    translated += markup ? c : char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '>' || c == ';') markup = false;
  }
  size_t story = 0;
  for (int k = 0; k < 10; ++k) story = translated.find("<STORY ", story + 1);
  ASSERT_NE(story, std::string::npos);
  const size_t para = translated.find("<P id=", story), para_end = translated.find("</P>", para);
  ASSERT_LT(para_end, translated.find("</STORY>", story));
  const std::string gone = translated.substr(para, para_end + 4 - para);
  translated.erase(para, para_end + 4 - para);
  struct Outcome {
    int64_t peak = 0;
    int32_t imported = 0;
    std::vector<std::string> warnings;
    std::string boxes;
  };
  auto import = [&](xqWrittenPages pages, const std::string& out, Outcome* got) {
    GalleySession s;
    ASSERT_EQ(s.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(s.doc, &ctx);
    ctx.neverUndone = true;
    ctx.writtenPages = pages;
    ctx.autoDelete = 1;
    xqTranslateSetPage(&ctx, 0);
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xml"), 0) << yzvErrorMessage();
    got->peak = yzvPageModelsPeak() - live;
    got->imported = ctx.imported;
    got->warnings = ctx.warnings;
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    got->boxes = kyv::Qestra::Run("pdftotext -q -bbox '" + out + "' - | grep -v '<meta\\|<title'");
  };
  const std::string held_out = Temp("story_held.pdf"), let_go_out = Temp("story_let_go.pdf");
  Outcome held, let_go;
  import(xqWrittenPages::kKeep, held_out, &held);
  import(xqWrittenPages::kWriteAndLetGo, let_go_out, &let_go);
  EXPECT_GE(held.peak, 50);
  EXPECT_LE(let_go.peak, 3);
  EXPECT_GT(let_go.imported, 250);
  EXPECT_EQ(let_go.imported, held.imported);
  EXPECT_EQ(let_go.warnings, held.warnings);
  EXPECT_NE(let_go.boxes.find(">MIKE<"), std::string::npos);
  EXPECT_EQ(let_go.boxes, held.boxes);
  // Every word in capitals: the paragraph the file no longer lists went
  // from its box rather than staying as it was.
  std::smatch lower;
  EXPECT_FALSE(std::regex_search(let_go.boxes, lower, std::regex(">[a-z]+[.,]?<"))) << lower.str() << " " << gone;
  std::remove(held_out.c_str());
  std::remove(let_go_out.c_str());
  std::remove(saved.c_str());
  std::remove(prefs.c_str());
}

// A unit failing part-way through a long import (a letter no font has,
// with no one told of font problems) ends it: the pages done with before
// it were held to their room and written, the page it is on holds the
// units before it unheld, the pages after it are as they were, and the
// context names each; the pages still go one by one.
TEST(TranslateTest, AnImportFailingPartWayNamesThePagesDoneWithAndThoseLeft) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("import_fails_saved.pdf"), out = Temp("import_fails_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("pages50.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  std::string translated;
  size_t at = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src), tgt = xliff.find("<target/>", end);
    ASSERT_NE(tgt, std::string::npos);
    std::string target = xliff.substr(src + 8, end - src - 8);
    for (char& c : target) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The third unit of page 26 needs U+F0000, of the private use plane.
    const size_t unit = xliff.rfind("<trans-unit id='p", src);
    if (xliff.compare(unit, 21, "<trans-unit id='p26-1") == 0 && xliff.compare(unit + 21, 2, "53") == 0) {
      target += "\xF3\xB0\x80\x80";
    }
    translated += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
  }
  translated += xliff.substr(at);
  ASSERT_NE(translated.find("\xF3\xB0\x80\x80"), std::string::npos);
  GalleySession s;
  ASSERT_EQ(s.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ctx.neverUndone = true;
  ctx.writtenPages = xqWrittenPages::kWriteAndLetGo;
  yzvPageModelsResetPeak();
  const int64_t live = yzvPageModelsLive();
  EXPECT_EQ(xqTranslateImportRun(&ctx, translated, saved), 50);
  EXPECT_LE(yzvPageModelsPeak() - live, 3);
  EXPECT_EQ(ctx.imported, 25 * 6 + 2);
  std::vector<int32_t> done(25);
  for (int32_t p = 0; p < 25; ++p) done[size_t(p)] = p;
  EXPECT_EQ(ctx.finishedPages, done);
  EXPECT_TRUE(ctx.finishedWritten);
  EXPECT_EQ(ctx.unfinishedPages, std::vector<int32_t>{25});
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
  auto page_text = [&](int page) {
    return kyv::Qestra::Run("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + out +
                            "' -");
  };
  const std::string p25 = page_text(25), p26 = page_text(26), p27 = page_text(27);
  EXPECT_EQ(std::regex_search(p25, std::regex("[a-z]")), false) << p25;
  // Page 26: its first two paragraphs in capitals, the rest as they were.
  const size_t lower = p26.find_first_of("abcdefghijklmnopqrstuvwxyz");
  ASSERT_NE(lower, std::string::npos) << p26;
  EXPECT_GE(std::count(p26.begin(), p26.begin() + std::ptrdiff_t(lower), '.'), 2) << p26;
  EXPECT_GE(std::count_if(p27.begin(), p27.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }),
            std::count_if(p27.begin(), p27.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
      << p27;
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// The whole-file import keeps what went in before a unit that fails: the
// copy is saved with the paragraphs imported, and the answer is the
// failure, naming what went in and that the rest was not imported. With
// the first unit failing nothing went in and no copy is written.
TEST(TranslateTest, AWholeFileImportFailingPartWaySavesWhatWentInAndSaysWhatDidNot) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("whole_fails_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("translate.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  // Targets in order; a letter of the private use plane no font has fails its unit.
  auto with_targets = [&](const std::vector<std::string>& targets) {
    std::string x = xliff;
    size_t at = 0;
    for (const std::string& t : targets) {
      at = x.find("<target/>", at);
      if (at == std::string::npos) break;
      x.replace(at, 9, "<target>" + t + "</target>");
      at += t.size();
    }
    return x;
  };
  const std::string none = "No font has \xF3\xB0\x80\x80 here.";
  const struct {
    const char* name;
    std::vector<std::string> targets;
    int32_t imported;
    bool written;
  } cases[] = {
      {"the second unit fails", {"The first paragraph is translated.", none}, 1, true},
      {"the first unit fails", {none, "The second paragraph is translated."}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Temp("whole_fails_out.pdf");
    std::remove(out.c_str());
    int32_t changed = -1;
    EXPECT_EQ(TranslateImportPdf(saved, with_targets(c.targets), out, &changed), 50);
    EXPECT_EQ(changed, c.imported);
    const std::string said = yzvErrorMessage();
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st) == 0, c.written) << said;
    if (!c.written) continue;
    EXPECT_NE(said.find("1 paragraph imported before the failure, which stay"), std::string::npos) << said;
    EXPECT_NE(said.find("the rest of the file was not imported"), std::string::npos) << said;
    EXPECT_NE(said.find(out), std::string::npos) << said;
    const std::string text = Words(test::PdfText(out));
    EXPECT_NE(text.find("The first paragraph is translated."), std::string::npos) << text;
    EXPECT_EQ(text.find("speaks of apples"), std::string::npos) << text;
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
    std::remove(out.c_str());
  }
  std::remove(saved.c_str());
}

// The accents of "the façade and Zürich" set as glyphs of their own, as
// typesetting programs compose them (the cedilla after its "c" and set
// back under it, the dieresis before its "u"), export as characters of
// their own; a translation keeping them (upper-cased here) has each set
// over its letter again, taking no room, where set as glyphs like any
// other they stood in gaps beside their letters.
TEST(TranslateTest, MarksOfATranslationStandOverTheirLettersAsTheOldTextsDid) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string content =
      "BT /F1 10 Tf 72 700 Td [(the fac) 600 (\270) (ade and Z) (\250) 600 (urich are here)] TJ ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  const std::string pdf = test::WriteTemp(
      "translate_marks.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                     "/F1 5 0 R >> >> >>",
                     test::Stream(content),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                     "/LastChar 255 /Widths " + widths + " ] >>"}));
  const std::string saved = Temp("translate_marks_saved.pdf"), out = Temp("translate_marks_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  const std::string cedilla = "\xC2\xB8", dieresis = "\xC2\xA8";
  ASSERT_NE(xliff.find("fac" + cedilla + "ade and Z" + dieresis + "urich"), std::string::npos) << xliff;
  const size_t tgt = xliff.find("<target/>");
  ASSERT_NE(tgt, std::string::npos) << xliff;
  xliff.replace(tgt, 9, "<target>THE FAC" + cedilla + "ADE AND Z" + dieresis + "URICH ARE HERE</target>");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, xliff, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  // pdftotext reads a mark with the letter it stands over.
  const std::map<std::string, int> want{{"FAC\xCC\xA7" "ADE", 6}, {"ZU\xCC\x88RICH", 6}};
  int seen = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    const auto it = want.find(w.text);
    if (it == want.end()) continue;
    ++seen;
    EXPECT_NEAR(w.xMax - w.xMin, 6.0 * it->second, 0.3) << w.text;
  }
  EXPECT_EQ(seen, 2) << test::PdfText(out);
  std::remove(out.c_str());
  std::remove(saved.c_str());
  std::remove(pdf.c_str());
}

// A translation needing a letter the embedded subset lacks (the euro sign)
// is set in an installed font of the same name, as a replacement is, not
// left out; a letter no font has still leaves the paragraph as it was.
TEST(TranslateTest, ALetterTheSubsetLacksComesFromAnInstalledFontOfTheSameName) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("translate_fallback_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("translate.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  auto with_first_target = [&](const std::string& target) {
    std::string x = xliff;
    const size_t tgt = x.find("<target/>");
    x.replace(tgt, 9, "<target>" + target + "</target>");
    return x;
  };
  const std::string out = Temp("translate_fallback.pdf");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, with_first_target("The first paragraph costs 5 \xE2\x82\xAC today."), out, &changed),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  const std::string text = Words(test::PdfText(out));
  EXPECT_NE(text.find("The first paragraph costs 5 \xE2\x82\xAC today."), std::string::npos) << text;
  EXPECT_EQ(text.find("speaks of apples"), std::string::npos) << text;
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  std::remove(out.c_str());
  std::remove(saved.c_str());
}

// A translation needing letters a Type 3 font lacks goes in, as one in a
// subset does: the font's own letters stay in it, the others come from a
// fallback font; the glyph procedures still find the page's fonts they
// draw with once the page is written anew.
TEST(TranslateTest, LettersAType3FontLacksComeFromAFallbackFont) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string path = Temp("type3.pdf"), saved = Temp("type3_saved.pdf"), out = Temp("type3_imported.pdf");
  std::ofstream(path, std::ios::binary) << Type3Pdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(path, saved, &xliff), 0) << yzvErrorMessage();
  const size_t tgt = xliff.find("<target/>");
  ASSERT_NE(tgt, std::string::npos) << xliff;
  xliff.replace(tgt, 9, "<target>abc dab Zebra</target>");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, xliff, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Words(test::PdfText(out)), "abc dab Zebra");
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  const size_t type3 = dump.find("/Subtype /Type3");
  ASSERT_NE(type3, std::string::npos) << "the Type 3 font's own letters left it";
  const size_t begin = dump.rfind(" obj", type3), end = dump.find("endobj", type3);
  ASSERT_NE(begin, std::string::npos);
  EXPECT_NE(dump.substr(begin, end - begin).find("/Resources"), std::string::npos)
      << "the glyph procedures lost the page's fonts";
  EXPECT_NE(dump.find("/Helvetica"), std::string::npos);
  // Another font than the two of the page shows the letters they lack.
  size_t fonts = 0;
  for (size_t at = 0; (at = dump.find("/Type /Font\n", at)) != std::string::npos; ++at) ++fonts;
  EXPECT_GE(fonts, 3u);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  for (const std::string& f : {path, saved, out}) std::remove(f.c_str());
}

// Two forms tiled on a page, each with resources of its own (the second
// names a font more), both showing several lines in one Type 3 font of bare
// path glyphs and in Helvetica. Objects 5 and 6 are the fonts, 7 to 10 the
// glyph procedures, 11 and 12 the forms, 13 Courier.
std::string TiledFormsType3Pdf() {
  auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  auto form = [&](const std::string& fonts, const std::string& word) {
    const std::string content = "BT /T3 12 Tf 10 80 Td (abc cab) Tj 0 -20 Td (cab bac) Tj ET"
                                " BT /H 10 Tf 10 30 Td (" + word + " one) Tj 0 -15 Td (" + word + " two) Tj ET";
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Resources << /Font << " + fonts + " >> >>",
                  content);
  };
  std::string unused;  // the codes from 33 to 96
  for (int code = 33; code < 97; ++code) unused += "0 ";
  return ::kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
      " /Resources << /XObject << /Fm1 11 0 R /Fm2 12 0 R >> >> >>",
      stream("", "q 1 0 0 1 0 100 cm /Fm1 Do Q q /Fm2 Do Q"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << /a 7 0 R /b 8 0 R /c 9 0 R /space 10 0 R >>"
      " /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c] >>"
      " /FirstChar 32 /LastChar 99 /Widths [300 " + unused + "600 600 600] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("", "600 0 50 0 550 700 d1 50 0 500 700 re f"),
      stream("", "600 0 50 0 550 700 d1 50 0 m 300 700 l 550 0 l h f"),
      stream("", "600 0 50 0 550 500 d1 50 0 500 500 re f"),
      stream("", "300 0 0 0 0 0 d1"),
      form("/T3 5 0 R /H 6 0 R", "first"),
      form("/T3 5 0 R /H 6 0 R /C 13 0 R", "second"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  });
}

// The font objects of a file, as qpdf writes them out: Type 3 ones apart.
std::pair<size_t, size_t> FontObjects(const std::string& pdf) {
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = dump.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  return {count("/Type /Font\n"), count("/Subtype /Type3\n")};
}

// Every line of both forms translated, or replaced, in letters the fonts
// have: the saved file names the fonts it had, one object each, however
// many boxes and forms show them, and shows the new words.
TEST(TranslateTest, ImportAndReplaceOverTiledFormsKeepOneObjectPerFont) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string path = Temp("tiled_type3.pdf"), saved = Temp("tiled_type3_saved.pdf"),
                    out = Temp("tiled_type3_out.pdf");
  std::ofstream(path, std::ios::binary) << TiledFormsType3Pdf();
  const auto before = FontObjects(path);
  ASSERT_EQ(before, std::make_pair(size_t(3), size_t(1)));
  for (const bool import : {true, false}) {
    SCOPED_TRACE(import ? "Translate Import" : "Replace Text");
    std::string want;
    if (import) {
      std::string xliff;
      ASSERT_EQ(TranslateExportAndSave(path, saved, &xliff), 0) << yzvErrorMessage();
      std::string filled;
      size_t at = 0;
      for (size_t tgt; (tgt = xliff.find("<target/>", at)) != std::string::npos; at = tgt + 9) {
        const size_t src = xliff.rfind("<source>", tgt) + 8;
        std::string target = xliff.substr(src, xliff.find("</source>", src) - src);
        target = target.find("one") != std::string::npos || target.find("two") != std::string::npos
                     ? target + " again"
                     : target + " abc";
        filled += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
      }
      filled += xliff.substr(at);
      int32_t changed = 0;
      ASSERT_EQ(TranslateImportPdf(saved, filled, out, &changed), 0) << yzvErrorMessage();
      EXPECT_GE(changed, 4);
      want = "again";
    } else {
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(path, out,
                                 {{"cab", "bac cab", false, true, false}, {"one", "one more", false, true, false}},
                                 ReplaceSettings{}, &counts),
                0)
          << yzvErrorMessage();
      EXPECT_GE(counts.replaced, 4);
      want = "more";
    }
    const std::string text = test::PdfText(out);
    EXPECT_NE(text.find("first one " + want), std::string::npos) << text;
    EXPECT_NE(text.find("second one " + want), std::string::npos) << text;
    // Courier, named and never shown, may be left out.
    const auto after = FontObjects(out);
    EXPECT_EQ(after.second, 1u) << "the Type 3 font copied for the boxes or forms that show it";
    EXPECT_LE(after.first, before.first) << "fonts copied for the boxes or forms that show them";
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  }
  for (const std::string& f : {path, saved, out}) std::remove(f.c_str());
}

TEST(TranslateTest, ATranslatedFileBringsInWebAndMailLinksOnly) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("translate_links_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("translate.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  // The first unit links one word to a web address and one to a script.
  const size_t src = xliff.find("<source>");
  const size_t tgt = xliff.find("<target/>", src);
  ASSERT_NE(tgt, std::string::npos);
  std::string translated = xliff;
  translated.replace(tgt, 9,
                     "<target>The <a href='https://example.org/pears'>first</a> paragraph "
                     "<a href='javascript:app.alert(1)'>speaks</a> of <a href='file:///etc/passwd'>pears</a>."
                     "</target>");
  const std::string out = Temp("translate_links_imported.pdf");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translated, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  EXPECT_NE(dump.find("https://example.org/pears"), std::string::npos);
  EXPECT_EQ(dump.find("javascript:"), std::string::npos);
  EXPECT_EQ(dump.find("file:///etc/passwd"), std::string::npos);
  EXPECT_NE(Words(test::PdfText(out)).find("The first paragraph speaks of pears."), std::string::npos);
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

TEST(TranslateTest, ParagraphIdsGoWithTheCharactersThatCarryThem) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("translate.pdf")), 0);
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  const auto units = Units(ctx.output);
  ASSERT_EQ(units.size(), 5u);
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(s.doc, 0, &boxes), 0);
  ASSERT_FALSE(boxes.empty());
  XQTextLine* first = xqTLGalleyOf(boxes[0])->firstLine;
  ASSERT_NE(first, nullptr);
  // Export marked the paragraph's characters with its id.
  EXPECT_EQ("p1-" + std::to_string(xqTLCharFieldId(first->chars[0])), units[0].first);
  // Characters that carry another segment id take it into the next export,
  // and an import finds the paragraph by it.
  SDF::Obj* field = xqTLFieldCreate(s.doc->engine, "TRANSEG", 777);
  XQTextLine* last = xqTLParaLastLine(first);
  XQTextSelection* para = xqTLSelectionFromPositions(first, 0, last, last->count - 2);
  ASSERT_EQ(xqTLFieldAttach(field, para), 0);
  xqTLSelectFree(para);
  ctx.output.clear();
  ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0);
  const auto again = Units(ctx.output);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[0].first, "p1-777");
  EXPECT_EQ(again[1].first, units[1].first);
  ASSERT_EQ(xqTranslateImportRun(&ctx,
                                 "<xliff version='1.2'><file><body><trans-unit id='p1-777'><source>x</source>"
                                 "<target>The first paragraph speaks of pears.</target></trans-unit></body></file></xliff>",
                                 "t.xlf"),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
}

TEST(TranslateTest, TranslationFilesThatAreDamagedOrOfOtherForms) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("translate.pdf")), 0);
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {"<xliff><file><body><trans-unit id='p1-1'><target>x", 12},
      {"<xliff version='1.2'></xliff>", 34},
      {"<xliff><file></file></xliff>", 34},
      // An older unit without a page number in a batch that starts later.
      {"<xliff><file><body><trans-unit id='p17'><target>x</target></trans-unit></body></file></xliff>", 0},
      {"1D00D1 1P12text", 15},
      {"1FONTS2 0001Times9F 1D00D1", 42},
      // Plain-text form read with the built-in markers; unknown ids pass.
      {"1D00D1 1P99992Anything1FONTS2 0001Times9F", 0},
      // Story form: a paragraph whose id no page holds is passed over.
      {"<DOC><STORY galley_ids='hack'><P id='4242'>Text <a href='http://x'>here</a></P></STORY></DOC>", 0},
      {"\xEF\xBB\xBF\n<DOC/>", 0},
      {std::string("\0\x01\x02<", 4), 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xqTranslateImportRun(&ctx, c.text, "t.xlf"), c.status) << c.text;
    EXPECT_EQ(ctx.imported, 0) << c.text;
  }
  ctx.firstPage = 1;
  EXPECT_EQ(xqTranslateImportRun(&ctx, cases[3].text, "t.xlf"), 58);
  EXPECT_EQ(xqTranslateImportFile(&ctx, "/nonexistent/t.xlf"), 5);
  // A context without the host's page callbacks cannot write a unit it
  // finds: it fails with 27 rather than reporting an import of nothing.
  xqTranslateContext out;
  yzvTranslateContextInit(s.doc, &out);
  ASSERT_EQ(xqTranslateExport(&out, false, true), 0) << yzvErrorMessage();
  xqTranslateContext bare;
  bare.doc = s.doc->engine;
  EXPECT_EQ(xqTranslateImportRun(&bare, Replace(out.output, "<target/>", "<target>Other words</target>"), "t.xlf"), 27);
  EXPECT_EQ(bare.imported, 0);
}

// "see the mirrored word here" in Courier 12 on one line, "mirrored"
// drawn leftwards by a mirrored text matrix from x 187.2 (where " word
// here" goes on), and a plain line under it. On a page turned by /Rotate
// the text is drawn turned back, so that it reads the same as shown. The
// run is set in Courier-Bold, or under a web link, as asked.
enum class RunStyle { kPlain, kBold, kLinked };
std::string MirroredRunPdf(int rotate = 0, RunStyle run = RunStyle::kPlain) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  // The text matrices of "see the ", "mirrored", " word here" and the line
  // below, for each turn.
  struct Matrices {
    int rotate;
    const char* m[4];
  };
  static const Matrices turns[] = {
      {0, {"1 0 0 1 72 700", "-1 0 0 1 187.2 700", "1 0 0 1 187.2 700", "1 0 0 1 72 660"}},
      {90, {"0 1 -1 0 100 72", "0 -1 -1 0 100 187.2", "0 1 -1 0 100 187.2", "0 1 -1 0 140 72"}},
      {180, {"-1 0 0 -1 540 92", "1 0 0 -1 424.8 92", "-1 0 0 -1 424.8 92", "-1 0 0 -1 540 132"}},
      {270, {"0 -1 1 0 512 720", "0 1 1 0 512 604.8", "0 -1 1 0 512 604.8", "0 -1 1 0 472 720"}},
  };
  const Matrices* t = &turns[0];
  for (const Matrices& m : turns) {
    if (m.rotate == rotate) t = &m;
  }
  const char* texts[] = {"see the ", "mirrored", " word here", "A second line of plain text."};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    const char* font = k == 1 && run == RunStyle::kBold ? "/F2" : "/F1";
    content += std::string("BT ") + font + " 12 Tf " + t->m[k] + " Tm (" + texts[k] + ") Tj ET\n";
  }
  const std::string turned = rotate ? "/Rotate " + std::to_string(rotate) + " " : "";
  const std::string link = run == RunStyle::kLinked ? "/Annots [<< /Type /Annot /Subtype /Link /Rect [129.6 695 187.2 710] "
                                                      "/Border [0 0 0] /A << /S /URI /URI (https://example.com/m) >> >>] "
                                                    : "";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                           "/LastChar 126 /Widths " + widths + " >>";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + turned + link + "/Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /F2 6 0 R >> >> >>",
      test::Stream(content),
      font,
      std::regex_replace(font, std::regex("/Courier "), "/Courier-Bold "),
  });
}

// A mirrored run inside a line is a text box of its own between the
// line's text before and after it: the line goes out as one unit, the run
// read as written (pdftotext reads it as shown, "derorrim"). An import puts
// each share of the translation back in its box: the unchanged file leaves
// every word where it was, a changed run or a changed word after it goes
// in its own place and the rest stays.
TEST(TranslateTest, ALineWithAMirroredRunIsOneUnitWhoseSharesGoBackInTheirBoxes) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string in = Temp("mirrored_run.pdf"), out = Temp("mirrored_run_out.pdf");
  std::ofstream(in, std::ios::binary) << MirroredRunPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 2u) << xliff;
  EXPECT_EQ(units[0].second, "see the mirrored word here");
  EXPECT_EQ(units[1].second, "A second line of plain text.");
  EXPECT_NE(test::PdfText(in).find("see the derorrim word here"), std::string::npos);
  // The first line's words: those drawn upright by their place, the
  // mirrored letters (pdftotext's one-letter words) read from the right.
  struct Line {
    std::vector<test::WordBox> upright;
    std::string run;
  };
  auto firstLine = [](const std::string& pdf) {
    Line line;
    std::vector<test::WordBox> letters;
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (std::fabs(w.yMax - 93.9) > 1) continue;
      (w.text.size() == 1 && w.xMin > 110 && w.xMax < 190 ? letters : line.upright).push_back(w);
    }
    std::sort(letters.begin(), letters.end(), [](const auto& a, const auto& b) { return a.xMax > b.xMax; });
    for (const test::WordBox& w : letters) line.run += w.text;
    return line;
  };
  const Line before = firstLine(in);
  ASSERT_EQ(before.run, "mirrored");
  ASSERT_EQ(before.upright.size(), 4u);
  auto withTarget = [&](const std::string& target) {
    std::string t = xliff;
    const size_t at = t.find("<target/>");
    t.replace(at, 9, "<target>" + target + "</target>");
    return t;
  };
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(in, withTarget("see the mirrored word here"), out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 0);
  struct Case {
    const char* target;
    const char* run;
    std::vector<std::string> upright;
  } cases[] = {
      {"see the mirrored word here", "mirrored", {"see", "the", "word", "here"}},
      {"see the reflected word here", "reflected", {"see", "the", "word", "here"}},
      {"see the mirrored text here", "mirrored", {"see", "the", "text", "here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The unchanged target goes through the shares too, as a space more.
    const std::string target = std::string(c.target) == units[0].second ? std::string(c.target) + " " : c.target;
    ASSERT_EQ(TranslateImportPdf(in, withTarget(target), out, &changed), 0) << yzvErrorMessage();
    const Line after = firstLine(out);
    EXPECT_EQ(after.run, c.run);
    ASSERT_EQ(after.upright.size(), c.upright.size());
    for (size_t k = 0; k < c.upright.size(); ++k) {
      EXPECT_EQ(after.upright[k].text, c.upright[k]);
      EXPECT_NEAR(after.upright[k].xMin, before.upright[k].xMin, 0.05) << k;
      EXPECT_NEAR(after.upright[k].yMin, before.upright[k].yMin, 0.05) << k;
    }
    EXPECT_NE(test::PdfText(out).find("A second line of plain text."), std::string::npos);
  }
  // A translation that keeps none of the boxes' texts is shared in the
  // measure of their text, cut at spaces: each share begins where its box
  // did.
  ASSERT_EQ(TranslateImportPdf(in, withTarget("voir le mot en miroir ici"), out, &changed), 0) << yzvErrorMessage();
  {
    const Line after = firstLine(out);
    EXPECT_EQ(after.run, "moten");
    ASSERT_EQ(after.upright.size(), 4u);
    const char* words[] = {"voir", "le", "miroir", "ici"};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(after.upright[k].text, words[k]);
    EXPECT_NEAR(after.upright[0].xMin, before.upright[0].xMin, 0.05);
    EXPECT_NEAR(after.upright[2].xMin, before.upright[2].xMin, 0.05);
  }
  // A unit written of the first box alone (as an export of marked boxes
  // writes it) goes into that box alone: the run and the words after it
  // stay as they were, not given a share of it.
  std::string first_only = withTarget("see all ");
  const size_t src = first_only.find("<source>see the mirrored word here</source>");
  ASSERT_NE(src, std::string::npos);
  first_only.replace(src, 43, "<source>see the </source>");
  ASSERT_EQ(TranslateImportPdf(in, first_only, out, &changed), 0) << yzvErrorMessage();
  const Line after = firstLine(out);
  EXPECT_EQ(after.run, "mirrored");
  ASSERT_EQ(after.upright.size(), 4u);
  EXPECT_EQ(after.upright[1].text, "all");
  EXPECT_EQ(after.upright[2].text, "word");
  EXPECT_NEAR(after.upright[2].xMin, before.upright[2].xMin, 0.05);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// On a page turned a quarter or upside down by /Rotate, the text drawn
// turned back to read upright, a line parted by a mirrored run is one
// unit as on an upright page (on a quarter turn the run's box comes
// before the text it stands after), and an import shares it back among
// the boxes: the line reads as the translation does, its words where the
// upright ones were kept.
TEST(TranslateTest, OnATurnedPageALineWithAMirroredRunIsOneUnitAsOnAnUprightOne) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string in = Temp("mirrored_turned.pdf"), out = Temp("mirrored_turned_out.pdf");
  // The line's words as shown, by their text.
  auto word = [](const std::string& pdf, const std::string& text) {
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.text == text) return w;
    }
    return test::WordBox{};
  };
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("turned " + std::to_string(rotate));
    std::ofstream(in, std::ios::binary) << MirroredRunPdf(rotate);
    ASSERT_NE(test::PdfText(in).find("see the derorrim word here"), std::string::npos);
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
    const auto units = Units(xliff);
    ASSERT_EQ(units.size(), 2u) << xliff;
    EXPECT_EQ(units[0].second, "see the mirrored word here");
    EXPECT_EQ(units[1].second, "A second line of plain text.");
    const test::WordBox see = word(in, "see"), here = word(in, "here");
    struct Case {
      const char* target;
      const char* reads;  // as pdftotext reads the line after
      const char* kept;   // an upright word after the run that stays
    } cases[] = {
        {"see the reflected word here", "see the detcelfer word here", "here"},
        {"see the mirrored text here", "see the derorrim text here", "here"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      std::string t = xliff;
      const size_t at = t.find("<target/>");
      ASSERT_NE(at, std::string::npos);
      t.replace(at, 9, std::string("<target>") + c.target + "</target>");
      int32_t changed = -1;
      ASSERT_EQ(TranslateImportPdf(in, t, out, &changed), 0) << yzvErrorMessage();
      const std::string text = test::PdfText(out);
      EXPECT_NE(text.find(c.reads), std::string::npos) << text;
      EXPECT_NE(text.find("A second line of plain text."), std::string::npos) << text;
      const test::WordBox see_after = word(out, "see"), kept = word(out, c.kept);
      EXPECT_NEAR(see_after.xMin, see.xMin, 0.05);
      EXPECT_NEAR(see_after.yMin, see.yMin, 0.05);
      EXPECT_NEAR(kept.xMin, here.xMin, 0.05);
      EXPECT_NEAR(kept.yMin, here.yMin, 0.05);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A box of the line that a mirrored run parts set in another font, or
// under a link, is marked in the line's unit as a run of its own style
// would be in a paragraph. An import gives the text of each marked run to
// the box of that style, where the translation keeps the runs in order,
// so that the run's words keep its font or its link wherever the
// translation puts them; shared by the boxes' measure, the moved word went
// into the box before it. The result, exported again, marks the run as
// before.
TEST(TranslateTest, ABoxOfAnotherStyleInALineWithAMirroredRunIsMarkedAndKeepsItsShare) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string in = Temp("mirrored_styled.pdf"), out = Temp("mirrored_styled_out.pdf");
  auto first_source = [](const std::string& xliff) {
    const size_t at = xliff.find("<source>"), end = xliff.find("</source>");
    return at == std::string::npos || end == std::string::npos ? std::string() : xliff.substr(at + 8, end - at - 8);
  };
  for (const RunStyle run : {RunStyle::kBold, RunStyle::kLinked}) {
    SCOPED_TRACE(run == RunStyle::kBold ? "bold run" : "linked run");
    std::ofstream(in, std::ios::binary) << MirroredRunPdf(0, run);
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
    ASSERT_EQ(Units(xliff).size(), 2u) << xliff;
    EXPECT_EQ(first_source(xliff), "see the <g id='1-1' ctype='x-cstyle'>mirrored</g> word here");
    std::string t = xliff;
    const size_t at = t.find("<target/>");
    ASSERT_NE(at, std::string::npos);
    t.replace(at, 9, "<target>look at <g id='1-1' ctype='x-cstyle'>mirrored</g> words here and many more</target>");
    int32_t changed = -1;
    ASSERT_EQ(TranslateImportPdf(in, t, out, &changed), 0) << yzvErrorMessage();
    EXPECT_NE(test::PdfText(out).find("look at derorrim words here and many more"), std::string::npos)
        << test::PdfText(out);
    // The run's letters stand where it stood, "look" where "see" began.
    std::string letters;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (std::fabs(w.yMax - 93.9) > 1) continue;
      if (w.text == "look") {
        EXPECT_NEAR(w.xMin, 72, 0.05);
      }
      if (w.text.size() == 1 && w.xMin > 110 && w.xMax < 190) letters += w.text;
    }
    std::reverse(letters.begin(), letters.end());
    EXPECT_EQ(letters, "mirrored");
    std::string again;
    ASSERT_EQ(TranslateExportPdf(out, 0, -1, &again), 0) << yzvErrorMessage();
    EXPECT_EQ(first_source(again), "look at <g id='1-1' ctype='x-cstyle'>mirrored</g> words here and many more");
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// An export of the marked boxes writes a line parted by a mirrored run as
// one unit where all of its boxes are marked, and each marked box alone
// where some are not; the joined unit goes back shared among the boxes as
// the whole document's does.
TEST(TranslateTest, AMarkedOnlyExportJoinsALineWithAMirroredRunWhenAllItsBoxesAreMarked) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string in = Temp("mirrored_marked.pdf"), out = Temp("mirrored_marked_out.pdf");
  std::ofstream(in, std::ios::binary) << MirroredRunPdf();
  struct Case {
    std::vector<size_t> marked;  // the boxes marked, in the page's order
    std::vector<std::string> units;
  } cases[] = {
      {{0, 1, 2}, {"see the mirrored word here"}},
      {{0, 1}, {"see the ", "mirrored"}},
  };
  std::string joined;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked.size());
    GalleySession session;
    ASSERT_EQ(session.Open(in), 0) << yzvErrorMessage();
    std::vector<XQVisual*> boxes;
    ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
    ASSERT_EQ(boxes.size(), 4u);
    for (const size_t k : c.marked) xqTLGalleyGetDict(xqTLGalleyOf(boxes[k]))->PutNumber("MarkForExport", 1);
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    xqTranslateSetMarkedOnly(&ctx, 1);
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    std::vector<std::string> sources;
    for (const auto& unit : Units(ctx.output)) sources.push_back(unit.second);
    EXPECT_EQ(sources, c.units) << ctx.output;
    if (c.units.size() == 1) joined = ctx.output;
  }
  ASSERT_FALSE(joined.empty());
  const size_t at = joined.find("<target/>");
  ASSERT_NE(at, std::string::npos);
  joined.replace(at, 9, "<target>see the reflected word here</target>");
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(in, joined, out, &changed), 0) << yzvErrorMessage();
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("see the detcelfer word here"), std::string::npos) << text;
  EXPECT_NE(text.find("A second line of plain text."), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A page in a Type 3 font whose map gives code 1 U+1F600 and code 2 "A",
// showing both: a character beyond the basic plane the font has.
std::string AstralPagePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Astral def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
      "<01> <D83DDE00> <02> <0041> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      test::Stream("BT /F1 12 Tf 72 700 Td <0102> Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g1 6 0 R /g2 6 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1 /g2] >> "
      "/FirstChar 1 /LastChar 2 /Widths [1000 600] /ToUnicode 7 0 R >>",
      test::Stream("1000 0 d0 0 0 500 500 re f"),
      test::Stream(cmap),
  });
}

// A unit with a character beyond the basic plane: the font that has it
// takes it, and a link after it lies over its own word (the link's offsets
// count characters, not the pair's two halves); one no font has leaves
// the paragraph as it was, named whole in the warning and the font
// problem, which says the unit was not imported.
TEST(TranslateTest, ACharacterBeyondTheBasicPlaneIsOneCharacterOfTheUnit) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("translate_astral.pdf", AstralPagePdf());
  const std::string saved = Temp("translate_astral_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 1u) << xliff;
  EXPECT_EQ(units[0].second, "\xF0\x9F\x98\x80" "A");
  auto translated = [&](const std::string& target) {
    return Replace(xliff, "<target/>", "<target>" + target + "</target>");
  };
  const std::string out = Temp("translate_astral_imported.pdf");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translated("A\xF0\x9F\x98\x80<a href='https://example.org/a'>A</a>"), out,
                               &changed),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  std::string again;
  ASSERT_EQ(TranslateExportPdf(out, 0, -1, &again), 0) << yzvErrorMessage();
  ASSERT_EQ(Units(again).size(), 1u) << again;
  EXPECT_EQ(Units(again)[0].second, "A\xF0\x9F\x98\x80" "A");
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  EXPECT_NE(dump.find("https://example.org/a"), std::string::npos);

  struct Problems {
    std::vector<xqFontProblem> seen;
    static void Add(void* user, const xqFontProblem& p) { static_cast<Problems*>(user)->seen.push_back(p); }
  } problems;
  GalleySession s;
  ASSERT_EQ(s.Open(saved), 0);
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ctx.fontProblem = Problems::Add;
  ctx.fontProblemUser = &problems;
  // U+F0000, of the private use plane, is in no font.
  ASSERT_EQ(xqTranslateImportRun(&ctx, translated("\xF3\xB0\x80\x80\xF0\x9F\x98\x80" "A"), "t.xlf"), 0)
      << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 0);
  ASSERT_EQ(problems.seen.size(), 1u);
  EXPECT_EQ(problems.seen[0].missing, u"\U000F0000");
  std::string warnings;
  for (const std::string& w : ctx.warnings) warnings += w + "\n";
  EXPECT_NE(warnings.find("not imported (U+F0000)"), std::string::npos) << warnings;
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Three lines in Helvetica, the middle one with a Type 3 font's U+F0000
// between its letters, which no installed font has: a unit that needs
// both fonts goes in run by run. The Type 3 font has the Yi syllable
// U+A000 (nor is that an installed font's), and the Hebrew alef and bet.
std::string TwoFontLinePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Private def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 4 beginbfchar "
      "<01> <DB80DC00> <02> <05D0> <03> <05D1> <04> <A000> endbfchar endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /F2 8 0 R >> >> >>",
      test::Stream("BT /F2 12 Tf 72 700 Td (Hello) Tj ET BT /F2 12 Tf 72 600 Td (X) Tj /F1 12 Tf <01> Tj "
                   "/F2 12 Tf (Y) Tj ET BT /F2 12 Tf 72 500 Td (World) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g1 6 0 R /g2 6 0 R /g3 6 0 R /g4 6 0 R >> "
      "/Encoding << /Type /Encoding /Differences [1 /g1 /g2 /g3 /g4] >> "
      "/FirstChar 1 /LastChar 4 /Widths [1000 600 600 600] /ToUnicode 7 0 R >>",
      test::Stream("1000 0 d0 0 0 500 500 re f"),
      test::Stream(cmap),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// Each text box of the page as it stands: its lines' places and boxes,
// each character's code, font, size and position.
std::vector<std::string> GalleyStates(GalleySession& session) {
  std::vector<std::string> out;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(session.doc, 0, &boxes) != 0) return out;
  char buf[512];
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    std::string state;
    // Fonts by their order in the box: a Type 3 font is named once asked for.
    std::vector<const PDF::YzvFont*> fonts;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      std::snprintf(buf, sizeof buf, "line %d %.3f %.3f %.3f %.3f %.3f %.3f\n", l->count, l->baseline, l->startX,
                    l->bbox.left, l->bbox.bottom, l->bbox.right, l->bbox.top);
      state += buf;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const size_t font = size_t(std::find(fonts.begin(), fonts.end(), c->font) - fonts.begin());
        if (font == fonts.size()) fonts.push_back(c->font);
        std::snprintf(buf, sizeof buf, " %u f%zu %.3f %.3f %.3f %.3f %.3f\n", xqTLCharCode(c), font, c->size,
                      c->matrix[0], c->matrix[3], c->matrix[4], c->matrix[5]);
        state += buf;
      }
    }
    out.push_back(state);
  }
  return out;
}

// A unit no one font shows goes in as runs, the first replacing the old
// text and the others inserted after it. A failure at any step of the
// import (each capture for undo failing in turn, as when memory runs out)
// leaves that paragraph translated whole or exactly as it stood, its
// characters, fonts and places, never with part of its new text in; the
// import reports the failure, keeps the units before and counts only
// those, and its undo step gives back every box as it was.
TEST(TranslateTest, AUnitInSeveralFontsGoesInWholeOrNotAtAll) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("translate_two_fonts.pdf", TwoFontLinePdf());
  const std::string saved = Temp("translate_two_fonts_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 3u) << xliff;
  EXPECT_EQ(units[1].second, "X\xF3\xB0\x80\x80Y");
  std::string translated = xliff;
  for (const char* target : {"Goodbye", "XX\xF3\xB0\x80\x80YY", "Earth"}) {
    translated = Replace(translated, "<target/>", std::string("<target>") + target + "</target>");
  }
  auto import = [&](GalleySession& s, xqTranslateContext* ctx) {
    yzvTranslateContextInit(s.doc, ctx);
    ctx->ignoreFontProblems = 1;
    return xqTranslateImportRun(ctx, translated, "t.xlf");
  };
  std::vector<std::string> before, after;
  {
    GalleySession s;
    ASSERT_EQ(s.Open(saved), 0) << yzvErrorMessage();
    before = GalleyStates(s);
    xqTranslateContext ctx;
    ASSERT_EQ(import(s, &ctx), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 3);
    after = GalleyStates(s);
  }
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  // The middle unit went in in both of its fonts.
  EXPECT_NE(after[1].find(" 88 f0 "), std::string::npos) << after[1];
  EXPECT_NE(after[1].find(" 983040 f1 "), std::string::npos) << after[1];
  EXPECT_NE(after[1].find(" 89 f0 "), std::string::npos) << after[1];
  bool failed_in_the_middle = false;
  int runs = 0;
  for (int kept = 0; kept < 4000; ++kept) {
    SCOPED_TRACE(kept);
    GalleySession s;
    ASSERT_EQ(s.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    const int steps = xqDocUndoCount(s.doc->engine);
    xqUndoFailCaptureAfter(kept);
    const int status = import(s, &ctx);
    xqUndoFailCaptureAfter(-1);
    yzvErrorClear();
    ++runs;
    const std::vector<std::string> now = GalleyStates(s);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_TRUE(now[1] == before[1] || now[1] == after[1]) << now[1];
    if (status == 0) {
      EXPECT_EQ(now, after);
      break;
    }
    EXPECT_EQ(status, 4);
    EXPECT_EQ(ctx.imported >= 2, now[1] == after[1]) << ctx.imported;
    if (ctx.imported == 1 && now[0] == after[0] && now[1] == before[1]) failed_in_the_middle = true;
    if (xqDocUndoCount(s.doc->engine) > steps) {
      ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
      EXPECT_EQ(GalleyStates(s), before);
    }
  }
  EXPECT_TRUE(failed_in_the_middle);
  EXPECT_GT(runs, 3);
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A unit set in runs of several fonts goes in as the line shows it, as a
// unit of one font does: its Hebrew letters in the order they stand in
// from left to right, the last read first. (Text with a character beyond
// the basic plane is set as read.)
TEST(TranslateTest, RightToLeftLettersOfAUnitInSeveralFontsGoInAsShown) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("translate_runs_rtl.pdf", TwoFontLinePdf());
  const std::string saved = Temp("translate_runs_rtl_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_EQ(Units(xliff).size(), 3u) << xliff;
  // The second unit: XX, U+A000, a blank, then alef and bet as read.
  std::string translated = xliff;
  const size_t second = translated.find("<target/>", translated.find("<target/>") + 1);
  ASSERT_NE(second, std::string::npos) << xliff;
  translated.replace(second, 9, "<target>XX\xEA\x80\x80 \xD7\x90\xD7\x91</target>");
  GalleySession s;
  ASSERT_EQ(s.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xlf"), 0) << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
  const std::vector<std::string> now = GalleyStates(s);
  ASSERT_EQ(now.size(), 3u);
  // Both fonts took part: XX in Helvetica, the rest in the Type 3 font.
  EXPECT_NE(now[1].find(" 88 f0 "), std::string::npos) << now[1];
  EXPECT_NE(now[1].find(" 40960 f1 "), std::string::npos) << now[1];
  const size_t bet = now[1].find(" 1489 f1 "), alef = now[1].find(" 1488 f1 ");
  ASSERT_NE(bet, std::string::npos) << now[1];
  ASSERT_NE(alef, std::string::npos) << now[1];
  EXPECT_LT(bet, alef) << now[1];
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A unit full of refused links drops them all and says so once, naming the
// first and counting the rest; the web link among them still comes in.
TEST(TranslateTest, ManyRefusedLinksGiveOneWarningThatNamesTheFirst) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("translate.pdf")), 0);
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  std::smatch id;
  ASSERT_TRUE(std::regex_search(ctx.output, id, std::regex("trans-unit id='(p1-[0-9]+)'"))) << ctx.output;
  std::string target = "The first paragraph <a href='https://example.org/kept'>speaks</a> of";
  const int refused = 3000;
  for (int k = 0; k < refused; ++k) target += " <a href='javascript:n" + std::to_string(k) + "()'>p</a>";
  ctx.warnings.clear();
  ASSERT_EQ(xqTranslateImportRun(&ctx,
                                 "<xliff version='1.2'><file><body><trans-unit id='" + id[1].str() +
                                     "'><source>x</source><target>" + target +
                                     "</target></trans-unit></body></file></xliff>",
                                 "t.xlf"),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
  std::vector<std::string> about_links;
  for (const std::string& w : ctx.warnings) {
    if (w.find("not a web or mail address") != std::string::npos) about_links.push_back(w);
  }
  ASSERT_EQ(about_links.size(), 1u);
  EXPECT_EQ(about_links[0], "20 Ignored link javascript:n0(): not a web or mail address (and " +
                                std::to_string(refused - 1) + " more)");
}

TEST(TranslateTest, MacroExpansionGrowsToItsBoundAndCommentsStayClosed) {
  std::u16string out;
  EXPECT_EQ(xqTransExpandMacros(u"<p id='[FID]'>[TEXT]</p>", {{"FID", u"7"}, {"TEXT", u"hello"}}, &out, 4), 0);
  EXPECT_EQ(out, u"<p id='7'>hello</p>");
  // A value larger than the bound is refused, not grown without end.
  const std::u16string big(0x800000, u'x');
  EXPECT_EQ(xqTransExpandMacros(u"[BIG]", {{"BIG", big}}, &out), 1);
  EXPECT_NE(std::string(yzvErrorMessage()).find("bytes required"), std::string::npos);
  EXPECT_EQ(xqTransCommentSafe("fname=\"A--B---\""), "fname=\"A- -B- - -\"");
  EXPECT_EQ(xqTransCommentSafe("x-").back(), ' ');
}

// The built-in template: its markup as the writer of earlier files wrote
// it, sections it names otherwise switched off, and its character map.
TEST(TranslateTemplate, TheBuiltInTemplateGivesTheXliffMarkupAndItsCharacterMap) {
  std::unique_ptr<xqTransTemplate> t;
  ASSERT_EQ(xqTransTemplateLoad("", &t), 0) << yzvErrorMessage();
  auto start = [&](int s) { return std::u16string(t->markup[s].start); };
  auto end = [&](int s) { return std::u16string(t->markup[s].end); };
  EXPECT_EQ(start(kTransPara).rfind(u"\n<!-- [CHARSTYLE_DEFS] -->\n<trans-unit id='p[PAGE]-[FID]' approved=", 0), 0u);
  EXPECT_EQ(end(kTransPara), u"</source>\n<target/>\n</trans-unit>\n");
  EXPECT_EQ(end(kTransDoc), u"\n</body>\n</file>\n</xliff>\n");
  EXPECT_EQ(start(kTransCharStyleUse), u"<g id='[FID]-[STYLENUM][STYLERUN]' ctype='x-cstyle'>");
  EXPECT_EQ(start(kTransBulletList), u"\n<ul>\n");
  // "[bBOLD MARKUP]" and the commented HREF section define nothing.
  for (int s : {kTransBold, kTransItalic, kTransHref, kTransColour, kTransStory}) {
    EXPECT_TRUE(start(s).empty() && end(s).empty()) << s;
  }
  EXPECT_EQ(start(16), u" ");
  EXPECT_FALSE(t->fontTable);
  EXPECT_EQ(t->open[kTransTextScale], 100.0);
  EXPECT_TRUE(xqTransMapText(t.get(), u"a\tb<c\"&>\u2003\x01\U0001F600\uE501") ==
              u"a&#x0009;b&lt;c&quot;&amp;&gt;  \U0001F600\uE501");
  EXPECT_TRUE(xqTransMapText(t.get(), u"\U00020000<") == u"\U00020000&lt;");
}

// The macros that read the state alone, the engine's own syntax, and the
// comment guard.
TEST(TranslateTemplate, MacrosWriteTheStateAndFailAsTheyShould) {
  std::unique_ptr<xqTransTemplate> t;
  ASSERT_EQ(xqTransTemplateLoad("", &t), 0);
  t->now.fid = 42;
  t->now.page = 2;
  t->now.pageCount = 9;
  t->now.align = 'C';
  t->now.docName = "/in/Tom & \"Jerry\".pdf";
  t->now.segment.assign(1, u'a');
  struct Case {
    const char16_t* markup;
    const char16_t* text;
  } cases[] = {
      {u"p[PAGE]-[FID] of [PAGECOUNT]", u"p3-42 of 9"},
      {u"[Align]", u"center"},
      {u"[HASH] [HAS_ALPHA] [[x]", u"104893 1 [x]"},
      {u"[FNAME]", u"Tom &amp; &quot;Jerry&quot;.pdf"},
      {u"o='[DOCNAME]'", u"o='/in/Tom &amp; &quot;Jerry&quot;.pdf'"},
      {u"[SOURCELANG] [LISTLEVEL] [STYLENUM]", u"en-us 0 0"},
      {u"<!-- [DOCNAME] -->", u"<!-- /in/Tom &amp; &quot;Jerry&quot;.pdf -->"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_EQ(xqTransExpand(t.get(), reinterpret_cast<const ichar*>(c.markup), &out), 0) << yzvErrorMessage();
    EXPECT_TRUE(out == c.text) << std::string(yzvUtf16ToUtf8(out.data(), out.size()));
  }
  t->now.align = 'x';
  std::u16string out;
  EXPECT_EQ(xqTransExpand(t.get(), u"[Align]", &out), 0);
  EXPECT_TRUE(out == u"left");
  // A value that holds "--" cannot end the comment it stands in.
  t->now.docName = "a--b-";
  EXPECT_EQ(xqTransExpand(t.get(), u"<!-- [DOCNAME] --> [DOCNAME]", &out), 0);
  EXPECT_TRUE(out == u"<!-- a- -b- --> a--b-") << std::string(yzvUtf16ToUtf8(out.data(), out.size()));
  struct Failure {
    const char16_t* markup;
    int code;
    const char* message;
  } failures[] = {
      {u"[POSX mm]", 25, "Current line required for posGenArg"},
      {u"[GALLEY_ID]", 25, "A galley is required for galleyIdGen"},
      {u"[GALLEY_NEXT]", 25, "A galley is required galleyNextGen"},
      {u"[GALLEY_ORDER]", 25, "A current para is required to output Galley Order"},
      {u"[NOSUCH]", 9, "Unknown macro encountered: NOSUCH"},
      {u"[FID 2]", 7, "Too many arguments for macro 'FID'"},
      {u"[FID", 2, "Missing ']'"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(xqTransExpand(t.get(), reinterpret_cast<const ichar*>(f.markup), &out), f.code) << f.message;
    EXPECT_NE(std::string(yzvErrorMessage()).find(f.message), std::string::npos) << yzvErrorMessage();
  }
  // Without a galley or a paragraph the galley lists need a selection.
  EXPECT_EQ(xqTransExpand(t.get(), u"[GALLEY_IDS]", &out), 25);
}

TEST(TranslateTemplate, SentenceSegmentsAndTheirHashes) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> segments;
    bool alpha;
  } cases[] = {
      {u"Hi. Yes? No!Done.", {u"Hi.", u"Yes?", u"No!Done."}, true},
      {u"Dear J. Smith, hi.", {u"Dear J. Smith, hi."}, true},
      {u"abcde", {u"abcde"}, true},
      {u"12. 34", {u"12. 34"}, false},
      {u"Stop!! Go now.   And more", {u"Stop!!", u"Go now.", u"And more"}, true},
      {u"", {}, false},
  };
  for (const Case& c : cases) {
    const std::vector<xqTransSegment> got = createSegmentArray(c.text);
    std::vector<std::u16string> texts;
    for (const xqTransSegment& s : got) texts.push_back(s.text);
    EXPECT_TRUE(texts == c.segments) << std::string(yzvUtf16ToUtf8(c.text, std::char_traits<char16_t>::length(c.text)));
    if (!got.empty()) {
      EXPECT_EQ(got.front().alpha, c.alpha);
    }
  }
  EXPECT_EQ(xqTransSegmentHash(u"a"), 104893);
  EXPECT_EQ(xqTransSegmentHash(u""), 12345);
}

// A template file chooses the markup; a missing or oversized one is an
// error, not the built-in template in disguise.
TEST(TranslateTemplate, ATemplateFileChoosesTheMarkupOfAnExport) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string path = Temp("markup.prefs");
  std::ofstream(path, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<doc pages='[PAGECOUNT]'>\\n;\nEnd =</doc>\\n;\n[-- END --]\n"
         "[STORY MARKUP]\nStart =<story g='[GALLEY_ID]'>\\n;\nEnd =</story>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<para id='[FID]' page='[PAGE]' x='[POSX]' xmm='[POSX mm]' xtw='[POSX tw]' "
         "w2='[WIDTH 2]' font='[FONTNAME]' size='[FONTSIZE]'>;\nEnd =</para>\\n;\n[-- END --]\n"
         "[FONTLUT]\nStart =x;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  std::string xliff;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = path;
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    xliff = ctx.output;
    xqTranslateContext missing;
    yzvTranslateContextInit(session.doc, &missing);
    missing.templatePath = Temp("no_such.prefs");
    EXPECT_EQ(xqTranslateExport(&missing, false, true), 5);
    EXPECT_NE(std::string(yzvErrorMessage()).find("no_such.prefs"), std::string::npos);
  }
  std::remove(path.c_str());
  EXPECT_EQ(xliff.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(xliff.find("<doc pages='2'>\n<story g='"), std::string::npos) << xliff;
  EXPECT_NE(xliff.find("</story>\n</doc>\n1FONTS2\n0000"), std::string::npos) << xliff;
  EXPECT_EQ(xliff.find("trans-unit"), std::string::npos);
  EXPECT_NE(xliff.find("pears &amp; plums.</para>"), std::string::npos) << xliff;
  // Five paragraphs, each with its page and its left edge in points,
  // millimetres, twips and twice the width.
  const std::regex para("<para id='([0-9]+)' page='([12])' x='([0-9.]+)' xmm='([0-9.]+)' xtw='([0-9]+)' "
                        "w2='([0-9.]+)' font='([^']+)' size='([0-9.]+)'>");
  int count = 0;
  for (std::sregex_iterator it(xliff.begin(), xliff.end(), para), stop; it != stop; ++it, ++count) {
    const double x = std::stod((*it)[3]);
    EXPECT_NEAR(std::stod((*it)[4]), x / 72 * 25.4, 0.01);
    EXPECT_NEAR(std::stod((*it)[5]), x * 20, 1.0);
    EXPECT_GT(std::stod((*it)[6]), 0);
    EXPECT_GT(std::stod((*it)[8]), 5);
  }
  EXPECT_EQ(count, 5) << xliff;
}

// A file exported through a template of the caller's own comes back
// through the same template: its paragraphs by their markup, the edited
// one changed and the others, equal to the page, left alone; a unit of a
// page outside the range is passed over; a file in no form the import
// knows fails rather than importing nothing as a success.
TEST(TranslateTemplate, AFileExportedThroughATemplateIsImportedThroughIt) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string path = Temp("units_import.prefs");
  std::ofstream(path, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<units pages='[PAGECOUNT]'>\\n;\nEnd =</units>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<u id='p[PAGE]-[FID]' font='[FONTNAME]' x='[POSX mm]'>;\nEnd =</u>\\n;\n[-- END --]\n"
         "[CHARSTYLE_USE MARKUP]\nStart =<s n='[STYLENUM]' colour='[COLOUR fullhex]'>;\nEnd =</s>;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\nd62 =&gt\\;;\n[-- END --]\n";
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ctx.templatePath = path;
  ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  const std::string units = ctx.output;
  ASSERT_NE(units.find("pears &amp; plums.</u>"), std::string::npos) << units;
  // One unit edited, its escape kept: "&amp;" reads back as "&".
  const std::string edited = Replace(units, "pears &amp; plums.", "figs &amp; dates.");
  ASSERT_NE(edited, units);
  ASSERT_EQ(xqTranslateImportRun(&ctx, edited, "t.units"), 0) << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
  xqTranslateContext again;
  yzvTranslateContextInit(session.doc, &again);
  ASSERT_EQ(xqTranslateExport(&again, false, true), 0) << yzvErrorMessage();
  std::string text;
  for (const auto& [id, source] : Units(again.output)) text += source + "\n";
  EXPECT_NE(text.find("figs & dates."), std::string::npos) << text;
  EXPECT_EQ(text.find("pears & plums."), std::string::npos) << text;
  // The same file once more changes nothing; its pages outside the range
  // are read and passed over.
  struct Case {
    std::string text;
    int32_t first, last;
    int status;
  } cases[] = {
      {edited, 0, -1, 0},
      {Replace(edited, "figs &amp; dates.", "kiwis."), 5, 6, 0},
      // Neither XLIFF, nor stories, nor the template's paragraphs.
      {"<other><x>text</x></other>", 0, -1, 42},
      {"no markup at all", 0, -1, 12},
  };
  for (const Case& c : cases) {
    ctx.firstPage = c.first;
    ctx.lastPage = c.last;
    EXPECT_EQ(xqTranslateImportRun(&ctx, c.text, "t.units"), c.status) << c.text;
    EXPECT_EQ(ctx.imported, 0) << c.text;
  }
  std::remove(path.c_str());
}

// The host's page callbacks: a page held once by the caller is freed when
// given back, a converted page keeps its conversion's hold (converting it
// again would leave its old text beside its boxes), and a flush writes the
// page's edits but leaves its references with their holders.
TEST(TranslateTest, PageCallbacksGiveBackTheCallersReferenceAndKeepConvertedPages) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  YZVDoc* doc = session.doc;
  ASSERT_GE(yzvDocPageCount(doc), 2);
  EXPECT_EQ(yzvPageHeldCallback(doc, 1), 0);
  YZVPage* page = yzvDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(yzvPageHeldCallback(doc, 1), 1);
  EXPECT_EQ(yzvReleasePageCallback(doc, 1), 0);
  EXPECT_EQ(yzvPageHeldCallback(doc, 1), 0);
  // Not held: the engine's page is fetched and released, nothing else.
  EXPECT_EQ(yzvReleasePageCallback(doc, 1), 0);
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(doc, 0, &boxes), 0) << yzvErrorMessage();
  EXPECT_FALSE(boxes.empty());
  EXPECT_EQ(yzvReleasePageCallback(doc, 0), 0);
  EXPECT_EQ(yzvPageHeldCallback(doc, 0), 1);
  YZVPage* held = yzvDocGetPage(doc, 0);
  ASSERT_NE(held, nullptr);
  const int32_t refs = held->refs;
  EXPECT_GE(refs, 2);
  EXPECT_EQ(yzvFlushPageCallback(doc, 0), 0) << yzvErrorMessage();
  EXPECT_EQ(yzvPageHeldCallback(doc, 0), 1);
  EXPECT_EQ(held->refs, refs);
  // The reference taken here is given back as any holder would, and the
  // page stays usable.
  yzvPageRelease(held);
  EXPECT_EQ(yzvPageHeldCallback(doc, 0), 1);
  YZVPage* again = yzvDocGetPage(doc, 0);
  ASSERT_EQ(again, held);
  EXPECT_FALSE(yzvPageTextBoxes(again).empty());
  yzvPageRelease(again);
  EXPECT_EQ(yzvReleasePageCallback(doc, -1), 0);
  EXPECT_EQ(yzvReleasePageCallback(doc, 99), 0);
}

// A document of n pages, each with two paragraphs of words of its own in a
// standard font, set within a clip of their own (which an export takes
// off the pages it loads: an edit of each page).
std::string ClippedPagesPdf(int32_t n) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int32_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  const std::string font = std::to_string(3 + 2 * n) + " 0 R";
  for (int32_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 " + font + " >> >> >>");
    const std::string page = std::to_string(i + 1);
    objects.push_back(test::Stream("q 60 600 480 120 re W n BT /F1 12 Tf 72 700 Td (Page " + page +
                                   " opens with a first paragraph.) Tj 0 -60 Td (Its second paragraph closes page " +
                                   page + ".) Tj ET Q"));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return test::MakePdf(objects);
}

// Page callbacks over the host's that count, whenever a page is loaded, the
// pages of which a model is held (the galley document's or the engine's),
// and keep the most.
struct PageWatch {
  xqPageCallbacks host;
  YZVDoc* doc = nullptr;
  int32_t most = 0;
  int32_t Held() const {
    int32_t n = 0;
    for (int32_t p = 0; p < yzvDocPageCount(doc); ++p) {
      if (yzvDocPageLoaded(doc, p) || xqDocPageSlot(doc->engine, p)) ++n;
    }
    return n;
  }
  xqPageCallbacks Callbacks() {
    xqPageCallbacks c;
    c.user = this;
    c.editPage = [](void* u, int32_t p, std::vector<XQVisual*>* boxes) {
      auto* w = static_cast<PageWatch*>(u);
      const int rc = w->host.editPage(w->host.user, p, boxes);
      w->most = std::max(w->most, w->Held());
      return rc;
    };
    c.pageHeld = [](void* u, int32_t p) {
      auto* w = static_cast<PageWatch*>(u);
      return w->host.pageHeld(w->host.user, p);
    };
    c.releasePage = [](void* u, int32_t p) {
      auto* w = static_cast<PageWatch*>(u);
      return w->host.releasePage(w->host.user, p);
    };
    c.dropPage = [](void* u, int32_t p, bool write) {
      auto* w = static_cast<PageWatch*>(u);
      return w->host.dropPage(w->host.user, p, write);
    };
    return c;
  }
};

struct WatchedExport {
  std::string xliff;
  int32_t most = 0;   // pages held at the most while it ran
  int32_t after = 0;  // pages held when it was done
};

// The export of a document in two batches (pages to split, then the rest),
// as the command server gives them, with the pages written left as `pages`
// says; the document saved to `saved` afterwards when given.
WatchedExport ExportWatched(const std::string& pdf, xqWrittenPages pages, int32_t split, const std::string& saved) {
  WatchedExport out;
  GalleySession s;
  EXPECT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  if (!s.doc) return out;
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  PageWatch watch{ctx.callbacks, s.doc};
  ctx.callbacks = watch.Callbacks();
  ctx.writtenPages = pages;
  ctx.firstPage = 0;
  ctx.lastPage = split;
  EXPECT_EQ(xqTranslateExport(&ctx, false, false), 0) << yzvErrorMessage();
  ctx.firstPage = split + 1;
  ctx.lastPage = yzvDocPageCount(s.doc) - 1;
  EXPECT_EQ(xqTranslateExport(&ctx, true, true), 0) << yzvErrorMessage();
  out.xliff = ctx.output;
  out.most = watch.most;
  out.after = watch.Held();
  if (!saved.empty()) {
    EXPECT_EQ(yzvSaveDocumentAs(s.doc, saved), 0) << yzvErrorMessage();
  }
  return out;
}

// The unit text of an XLIFF without the name of the file it came from.
std::string WithoutFileName(std::string xliff) {
  const size_t at = xliff.find("original=\"");
  const size_t end = at == std::string::npos ? at : xliff.find('"', at + 10);
  if (end != std::string::npos) xliff.erase(at, end + 1 - at);
  return xliff;
}

// The clip operators left in a file's page content, qpdf uncompressing it.
int ClipsIn(const std::string& pdf) {
  const std::string flat = Temp("clips.qdf");
  if (std::system(("qpdf --qdf --object-streams=disable '" + pdf + "' '" + flat + "' 2>/dev/null").c_str()) != 0) {
    return -1;
  }
  std::ifstream in(flat, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(flat.c_str());
  int n = 0;
  const std::regex clip("(^|\\s)W\\s+n(\\s|$)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), clip); it != std::sregex_iterator(); ++it) ++n;
  return n;
}

// An export after which nothing reads the pages lets each page it loaded go
// once written, over its batches: however long the document, a few pages'
// models are held at a time, where keeping them held every page's to the
// end of the session; and its units are those of the export that keeps
// them. Followed by a save, the export's edits of each page go into the
// page's content before the page goes: the file saved reads as the
// other's, and gives the same units exported again. The export only reads
// the pages, so both keep every clip the file drew.
TEST(TranslateTest, AnExportLetsThePagesItWroteGoAndWritesTheSameUnits) {
  constexpr int32_t kPages = 40;
  const std::string pdf = test::WriteTemp("translate_pages.pdf", ClippedPagesPdf(kPages));
  const std::string kept_pdf = Temp("pages_kept.pdf"), written_pdf = Temp("pages_written.pdf");
  const WatchedExport kept = ExportWatched(pdf, xqWrittenPages::kKeep, 24, kept_pdf);
  ASSERT_NE(kept.xliff.find("id='p40-"), std::string::npos) << kept.xliff;
  EXPECT_EQ(kept.most, kPages);
  for (const xqWrittenPages pages : {xqWrittenPages::kLetGo, xqWrittenPages::kWriteAndLetGo}) {
    const bool write = pages == xqWrittenPages::kWriteAndLetGo;
    SCOPED_TRACE(write ? "write and let go" : "let go");
    const WatchedExport done = ExportWatched(pdf, pages, 24, write ? written_pdf : "");
    EXPECT_EQ(done.xliff, kept.xliff);
    EXPECT_LE(done.most, 3);
    EXPECT_LE(done.after, 2);
  }
  std::string again_kept, again_written;
  ASSERT_EQ(TranslateExportPdf(kept_pdf, 0, -1, &again_kept), 0) << yzvErrorMessage();
  ASSERT_EQ(TranslateExportPdf(written_pdf, 0, -1, &again_written), 0) << yzvErrorMessage();
  EXPECT_EQ(WithoutFileName(again_written), WithoutFileName(again_kept));
  EXPECT_EQ(WithoutFileName(again_kept), WithoutFileName(kept.xliff));
  if (!test::ToolOnPath("qpdf") || !test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler or qpdf missing";
  EXPECT_EQ(test::PdfText(written_pdf), test::PdfText(kept_pdf));
  EXPECT_NE(test::PdfText(kept_pdf, kPages, kPages).find("closes page 40."), std::string::npos);
  EXPECT_EQ(ClipsIn(pdf), kPages);
  EXPECT_EQ(ClipsIn(kept_pdf), kPages);
  EXPECT_EQ(ClipsIn(written_pdf), kPages);
  for (const std::string& f : {pdf, kept_pdf, written_pdf}) std::remove(f.c_str());
}

// A page's export uses its marks up through the document's own step: the
// page reported, each mark set back to 0 as a change of the page, the pass
// counts of an earlier run removed; a page without marks is not changed.
TEST(TranslateTest, ClearingExportFlagsCountsAPageChangeOnlyForAMarkUsedUp) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  xqTranslateContext init;
  yzvTranslateContextInit(session.doc, &init);
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
  ASSERT_FALSE(boxes.empty());
  XQPage* page = xqDocGetPage(session.doc->engine, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* first = xqTLGalleyGetDict(xqTLGalleyOf(boxes[0]));
  ASSERT_NE(first, nullptr);
  first->PutNumber("TransAPIGalleyCnt", 4);
  const int32_t before = xqPageGetChanges(page);
  std::vector<int> reported;
  auto note = [](int index, void* data) { static_cast<std::vector<int>*>(data)->push_back(index); };
  xqDocClearExportFlags(page, note, &reported);
  EXPECT_EQ(reported, std::vector<int>{0});
  EXPECT_EQ(xqPageGetChanges(page), before);
  EXPECT_EQ(first->FindObj("TransAPIGalleyCnt"), nullptr);
  first->PutNumber("MarkForExport", 2);
  xqDocClearExportFlags(page, nullptr, nullptr);
  EXPECT_EQ(first->FindObj("MarkForExport")->GetNumber(), 0);
  EXPECT_GT(xqPageGetChanges(page), before);
  xqPageRelease(page);
  yzvErrorClear();
}

// A context opened on a path writes its output there when closed; a
// template that does not read gives no context. Marked-only exports the
// marked text boxes alone and uses their marks up.
TEST(TranslateTest, AnOpenedContextWritesItsFileAndMarkedOnlyTakesTheMarkedBoxes) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  const std::string out = Temp("opened.xlf");
  std::remove(out.c_str());
  EXPECT_EQ(xqTranslateOpen(session.doc->engine, out, Temp("none.prefs"), true), nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
  xqTranslateContext* ctx = xqTranslateOpen(session.doc->engine, out, "", true);
  ASSERT_NE(ctx, nullptr) << yzvErrorMessage();
  xqTranslateContext init;
  yzvTranslateContextInit(session.doc, &init);
  xqTranslateSetPageCallbacks(ctx, init.callbacks);
  ctx->docName = init.docName;
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
  ASSERT_FALSE(boxes.empty());
  XQGalley* marked = xqTLGalleyOf(boxes[0]);
  ASSERT_NE(marked, nullptr);
  xqTranslateSetMarkedOnly(ctx, 1);
  xqTranslateSetPageRange(ctx, 0, 0);
  // Nothing marked: the document's frame alone.
  ASSERT_EQ(xqTranslateExport(ctx, false, false), 0) << yzvErrorMessage();
  EXPECT_EQ(ctx->exported, 0);
  xqTLGalleyGetDict(marked)->PutNumber("MarkForExport", 3);
  ASSERT_EQ(xqTranslateExport(ctx, true, true), 0) << yzvErrorMessage();
  const std::string text = *xqTranslateGetText(ctx);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(ctx->exported, 3) << text;
  EXPECT_EQ(xqTLGalleyGetDict(marked)->FindObj("MarkForExport")->GetNumber(), 0);
  // The marks used up, a second marked-only export has no unit.
  ASSERT_EQ(xqTranslateExport(ctx, true, false), 0);
  EXPECT_EQ(ctx->exported, 0);
  EXPECT_EQ(*xqTranslateGetText(ctx), text);
  ASSERT_EQ(xqTranslateClose(ctx), 0);
  std::ifstream in(out, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, text);
  if (Tools()) {
    const auto units = Units(written);
    EXPECT_EQ(units.size(), 3u) << written;
  }
  std::string expanded;
  xqTranslateContext* other = xqTranslateBegin(session.doc->engine, "", "", 0, false);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(xqTransExpandUTF8(other, u"[PAGE]|[[", &expanded), 0);
  EXPECT_EQ(expanded, "1|[");
  EXPECT_EQ(xqTranslateClose(other), 0);
  std::remove(out.c_str());
}

// Hostile templates fail the export with a code, never recurse or run on:
// sections that name themselves, a macro nobody knows, a text that is no
// template, a factor of 0.
TEST(TranslateTemplate, HostileTemplatesFailTheExportWithACode) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  const std::string head = "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n";
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {head + "[PARA MARKUP]\nStart =[CHARSTYLE_DEFS];\n[-- END --]\n"
              "[CHARSTYLE_DEFS MARKUP]\nStart =<d>[CHARSTYLE_DEFS]</d>;\n[-- END --]\n",
       28},
      {head + "[PARA MARKUP]\nStart =[SEGMENTS];\n[-- END --]\n"
              "[SEGMENTS MARKUP]\nStart =[SEGMENTS];\nEnd =x;\n[-- END --]\n",
       28},
      {head + "[PARA MARKUP]\nStart =[GALLEY_DEFS];\n[-- END --]\n"
              "[GALLEY_DEFS MARKUP]\nStart =[CHARSTYLE_DEFS];\n[-- END --]\n"
              "[CHARSTYLE_DEFS MARKUP]\nStart =[GALLEY_DEFS];\n[-- END --]\n",
       28},
      {head + "[PARA MARKUP]\nStart =[SEGMENTS];\n[-- END --]\n", 15},
      {head + "[STORY MARKUP]\nStart =[SEGMENTS];\n[-- END --]\n", 15},
      {head + "[DOC MARKUP]\nStart =[NOT_A_MACRO];\n[-- END --]\n", 9},
      {head + "[PARA MARKUP]\nStart =[POSX 0];\n[-- END --]\n", 12},
      {"<xliff>not a template</xliff>", -1},
  };
  // A failed export gives back every engine page it took.
  auto uses = [&](int n) {
    XQPage* page = xqDocGetPage(session.doc->engine, n);
    const int count = page ? xqPageGetUseCount(page) : -1;
    if (page) xqPageRelease(page);
    return count;
  };
  {
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  }
  const int uses0 = uses(0), uses1 = uses(1);
  const std::string path = Temp("hostile.prefs");
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.text;
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = path;
    const int status = xqTranslateExport(&ctx, false, true);
    if (c.code < 0) {
      EXPECT_NE(status, 0) << c.text;
    } else {
      EXPECT_EQ(status, c.code) << c.text << yzvErrorMessage();
    }
    EXPECT_EQ(uses(0), uses0) << c.text;
    EXPECT_EQ(uses(1), uses1) << c.text;
  }
  // Sections naming one another many times multiply the work though they
  // nest only three deep: the export's expansion budget ends it with a code.
  auto times = [](const std::string& macro, int k) {
    std::string text;
    for (int i = 0; i < k; ++i) text += "[" + macro + "]";
    return text;
  };
  std::ofstream(path, std::ios::binary) << head << "[PARA MARKUP]\nStart =" << times("CHARSTYLE_DEFS", 40)
                                        << ";\n[-- END --]\n[CHARSTYLE_DEFS MARKUP]\nStart =" << times("GALLEY_DEFS", 40)
                                        << ";\n[-- END --]\n[GALLEY_DEFS MARKUP]\nStart =" << times("HREF", 40)
                                        << ";\n[-- END --]\n";
  for (const int64_t budget : {int64_t(0), int64_t(10000)}) {
    std::unique_ptr<xqTransTemplate> t;
    ASSERT_EQ(xqTransTemplateLoad(path, &t), 0) << yzvErrorMessage();
    if (budget) t->maxExpansions = budget;
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.markup = std::move(t);
    const int status = xqTranslateExport(&ctx, false, true);
    if (budget) {
      EXPECT_EQ(status, 28) << yzvErrorMessage();
      EXPECT_NE(std::string(yzvErrorMessage()).find("expands more than 10000"), std::string::npos);
      EXPECT_LE(ctx.markup->expansions, budget + 100);
    } else {
      // Within the default budget the same template exports, and a second
      // export starts its count afresh.
      EXPECT_EQ(status, 0) << yzvErrorMessage();
      const int64_t first = ctx.markup->expansions;
      EXPECT_GT(first, 10000);
      ctx.output.clear();
      EXPECT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
      EXPECT_EQ(ctx.markup->expansions, first);
    }
    EXPECT_EQ(uses(0), uses0);
  }
  std::remove(path.c_str());
}

// Values a template writes stay in bounds and in their markup: positions in
// twips are clamped both ways, a document name cannot end an attribute
// with or without a character map, and a replacement of any length is
// written whole.
TEST(TranslateTemplate, ValuesStayInTheirMarkupAndReplacementsAreWrittenWhole) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  const std::string head = "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n";
  const std::string path = Temp("values.prefs");
  std::ofstream(path, std::ios::binary)
      << head << "[DOC MARKUP]\nStart =<d f='[FNAME]' n=\"[DOCNAME]\">;\nEnd =</d>;\n[-- END --]\n"
      << "[PARA MARKUP]\nStart =<p lo='[POSX -1e308 tw]' hi='[POSX 1e308 tw]'>;\nEnd =</p>;\n[-- END --]\n";
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ctx.templatePath = path;
  ctx.docName = "q'<\"z&.pdf";
  ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  EXPECT_NE(ctx.output.find("<d f='q&apos;&lt;&quot;z&amp;.pdf' n=\"q&apos;&lt;&quot;z&amp;.pdf\">"), std::string::npos)
      << ctx.output;
  EXPECT_NE(ctx.output.find("<p lo='-31600' hi='31600'>"), std::string::npos) << ctx.output;
  // A replacement longer than any fixed buffer.
  std::ofstream(path, std::ios::binary) << head << "[CHAR MAP]\nd82 =" << std::string(300, 'R')
                                        << ";\nd66 =BB;\n[-- END --]\n";
  std::unique_ptr<xqTransTemplate> t;
  ASSERT_EQ(xqTransTemplateLoad(path, &t), 0) << yzvErrorMessage();
  EXPECT_TRUE(xqTransMapText(t.get(), u"Red Bold") == std::u16string(300, u'R') + u"ed BBold");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The story form round trip: a template writes each text box as a "STORY"
// naming its galley, the translated file comes back by those ids, and the
// box's old links go before the story's links come in, so importing the
// same file twice leaves one link, not two. A story naming no box after
// the first fails; the export can be held to one box's story.
TEST(TranslateTest, StoryFormFilesComeBackByTheirGalleysAndParagraphIds) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("story.prefs");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
         "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  const std::string out = Temp("story_imported.pdf");
  {
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = prefs;
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    const std::string stories = ctx.output;
    ASSERT_EQ(Count(stories, "<STORY galley_ids='"), 2u) << stories;
    ASSERT_NE(stories.find(">The first paragraph speaks of apples.</P>"), std::string::npos) << stories;

    // The export held to page 1's box writes its story alone.
    std::vector<XQVisual*> boxes;
    ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
    ASSERT_FALSE(boxes.empty());
    XQTextSelection only{xqTLGalleyOf(boxes[0])->firstLine, nullptr, nullptr, 0};
    xqTranslateContext held;
    yzvTranslateContextInit(session.doc, &held);
    held.templatePath = prefs;
    xqTranslateSetStory(&held, &only);
    ASSERT_EQ(xqTranslateExport(&held, true, false), 0) << yzvErrorMessage();
    EXPECT_EQ(Count(held.output, "<STORY "), 1u) << held.output;
    EXPECT_EQ(held.output.find("cherries"), std::string::npos) << held.output;
    EXPECT_EQ(held.exported, 3);

    // One paragraph of each page translated, a link in the first.
    std::string translated = Replace(stories, ">The first paragraph speaks of apples.<",
                                     ">The first paragraph speaks of <a href='https://example.org/p'>pears</a>.<");
    translated = Replace(translated, "speaks of cherries.", "speaks of apples.");
    ASSERT_NE(translated, stories);
    for (int run = 0; run < 2; ++run) {
      xqTranslateContext in;
      yzvTranslateContextInit(session.doc, &in);
      xqTranslateSetPage(&in, 0);
      ASSERT_EQ(xqTranslateImportRun(&in, translated, "t.xml"), 0) << yzvErrorMessage();
      EXPECT_EQ(in.imported, run == 0 ? 2 : 0);
    }
    // Story attributes: a later story naming no box, a damaged object id.
    struct Case {
      std::string text;
      int status;
    } cases[] = {
        {"<DOC><STORY galley_ids='hack'/><STORY><P id='1'>x</P></STORY></DOC>", 15},
        {"<DOC><STORY galley_oids='1'><P id='1'>x</P></STORY></DOC>", 11},
        {"<DOC><STORY galley_oids='99-4'><P id='1'>x</P></STORY></DOC>", 11},
        {"<DOC><STORY galley_ids='987654'><P id='4242'>x</P></STORY></DOC>", 0},
    };
    for (const Case& c : cases) {
      xqTranslateContext in;
      yzvTranslateContextInit(session.doc, &in);
      EXPECT_EQ(xqTranslateImportRun(&in, c.text, "t.xml"), c.status) << c.text;
      EXPECT_EQ(in.imported, 0) << c.text;
    }
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  std::string want = Words(test::PdfText(FindFixture("translate.pdf")));
  want = Replace(want, "The first paragraph speaks of apples.", "The first paragraph speaks of pears.");
  want = Replace(want, "speaks of cherries.", "speaks of apples.");
  EXPECT_EQ(Words(test::PdfText(out)), want);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  EXPECT_EQ(Count(dump, "https://example.org/p"), 1u);
  std::remove(prefs.c_str());
  std::remove(out.c_str());
}

// A text box on page 1 that goes on in a box on page 2 is one story: it is
// written once, whole, when page 1 is exported, and by page 2 alone when
// page 1 is outside the range. The units keep the ids and pages they have
// without the chain, and a chain whose stored link leads back stops.
TEST(TranslateTest, AStoryGoingOnToTheNextPageIsWrittenOnceAsOneStory) {
  const std::string prefs = Temp("chain.prefs");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>;\nEnd =</STORY>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<P id='p[PAGE]-[FID]'>;\nEnd =</P>;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  auto exportRange = [&](int32_t first, int32_t last, int32_t* units) {
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = prefs;
    xqTranslateSetPageRange(&ctx, first, last);
    EXPECT_EQ(xqTranslateExport(&ctx, true, false), 0) << yzvErrorMessage();
    *units = ctx.exported;
    return ctx.output;
  };
  int32_t units = 0;
  const std::string unchained = exportRange(0, -1, &units);
  ASSERT_EQ(Count(unchained, "<STORY "), 2u) << unchained;
  ASSERT_EQ(units, 5);
  std::vector<XQVisual*> one, two;
  ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &one), 0);
  ASSERT_EQ(yzvEditPageCallback(session.doc, 1, &two), 0);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  XQGalley* first = xqTLGalleyOf(one[0]);
  XQGalley* second = xqTLGalleyOf(two[0]);
  ASSERT_NE(second->id, 0);
  first->nextId = second->id;
  xqTLGalleyGetDict(first)->PutNumber("NextID", second->id);
  xqTLGalleyGetDict(first)->PutNumber("NextPg", 1);
  // The second box names the first as its continuation too: a loop.
  second->nextId = first->id;
  xqTLGalleyGetDict(second)->PutNumber("NextID", first->id);
  xqTLGalleyGetDict(second)->PutNumber("NextPg", 0);

  const std::string chained = exportRange(0, -1, &units);
  EXPECT_EQ(units, 5);
  EXPECT_EQ(Count(chained, "<STORY "), 1u) << chained;
  // The same units in the same order, only the story between them gone.
  std::string joined = unchained;
  const size_t cut = joined.find("</STORY>\n<STORY");
  ASSERT_NE(cut, std::string::npos);
  joined.erase(cut, joined.find('>', cut + 9) + 1 - cut);
  EXPECT_EQ(chained, joined);
  EXPECT_EQ(exportRange(0, 0, &units), chained);
  EXPECT_EQ(units, 5);
  const std::string page2 = exportRange(1, 1, &units);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(Count(page2, "<STORY "), 1u);
  EXPECT_EQ(Count(page2, "<P id='p2-"), 2u) << page2;
  // The one story comes back: its page-2 paragraph takes its translation.
  std::string story = "<DOC>" + std::regex_replace(chained, std::regex("id='p[0-9]+-"), "id='") + "</DOC>";
  ASSERT_NE(story.find("speaks of cherries."), std::string::npos) << story;
  story = Replace(story, "speaks of cherries.", "speaks of apples.");
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  ASSERT_EQ(xqTranslateImportRun(&in, story, "t.xml"), 0) << yzvErrorMessage();
  EXPECT_EQ(in.imported, 1);
  EXPECT_EQ(exportRange(0, -1, &units), Replace(chained, "speaks of cherries.", "speaks of apples."));
  std::remove(prefs.c_str());
}

// A story's links replace those over each paragraph it imports, whatever
// page the paragraph's box is on: importing twice gives one link, and a
// paragraph the font refuses keeps the link it had.
TEST(TranslateTest, StoryLinksAreReplacedOnEveryPageAndKeptByARefusedParagraph) {
  const std::string prefs = Temp("links.prefs");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
         "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  const std::string cherries = "speaks of cherries.", apples = "The first paragraph speaks of apples.";
  struct Case {
    const char* name;
    bool chained;              // page 1's box goes on in page 2's
    const std::string* text;   // the paragraph given a link
    int32_t page;              // its page
    const char* linked;        // its translation with the link
    const char* refused;       // then one the font cannot show
  } cases[] = {
      {"page 2's story", false, &cherries, 1, "speaks of <a href='https://example.org/c'>cherries</a>.", nullptr},
      {"continuation of a cross-page story", true, &cherries, 1,
       "speaks of <a href='https://example.org/c'>cherries</a>.", nullptr},
      {"paragraph refused for its font", false, &apples, 0,
       "The first paragraph speaks of <a href='https://example.org/a'>apples</a>.",
       "The first paragraph speaks of <a href='https://example.org/a'>\xea\x94\x80\xea\x94\x81</a>."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    auto links = [&](int32_t page_index) {
      XQPage* page = xqDocGetPage(session.doc->engine, page_index);
      SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
      SDF::Obj* annots = dict ? dict->FindObj("Annots") : nullptr;
      const int n = annots && annots->IsArray() ? annots->Size() : 0;
      if (page) xqPageRelease(page);
      return n;
    };
    if (c.chained) {
      std::vector<XQVisual*> one, two;
      ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &one), 0);
      ASSERT_EQ(yzvEditPageCallback(session.doc, 1, &two), 0);
      ASSERT_FALSE(one.empty());
      ASSERT_FALSE(two.empty());
      XQGalley* first = xqTLGalleyOf(one[0]);
      XQGalley* second = xqTLGalleyOf(two[0]);
      first->nextId = second->id;
      xqTLGalleyGetDict(first)->PutNumber("NextID", second->id);
      xqTLGalleyGetDict(first)->PutNumber("NextPg", 1);
    }
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = prefs;
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    const std::string stories = ctx.output;
    ASSERT_EQ(Count(stories, "<STORY galley_ids='"), c.chained ? 1u : 2u) << stories;
    const std::string translated = Replace(stories, *c.text, c.linked);
    ASSERT_NE(translated, stories);
    const int before1 = links(0), before2 = links(1);
    for (int run = 0; run < 2; ++run) {
      xqTranslateContext in;
      yzvTranslateContextInit(session.doc, &in);
      xqTranslateSetPage(&in, 0);
      ASSERT_EQ(xqTranslateImportRun(&in, translated, "t.xml"), 0) << yzvErrorMessage();
      EXPECT_EQ(links(0), before1 + (c.page == 0)) << "run " << run;
      EXPECT_EQ(links(1), before2 + (c.page == 1)) << "run " << run;
    }
    if (c.refused) {
      xqTranslateContext in;
      yzvTranslateContextInit(session.doc, &in);
      in.ignoreFontProblems = 1;
      xqTranslateSetPage(&in, 0);
      ASSERT_EQ(xqTranslateImportRun(&in, Replace(stories, *c.text, c.refused), "t.xml"), 0)
          << yzvErrorMessage();
      ASSERT_FALSE(in.warnings.empty());
      EXPECT_EQ(in.warnings.back().rfind("50 ", 0), 0u) << in.warnings.back();
      EXPECT_EQ(in.imported, 0);
      EXPECT_EQ(links(c.page), (c.page == 0 ? before1 : before2) + 1);
    }
  }
  std::remove(prefs.c_str());
}

// A caller's stream takes the output page by page, in batches as the
// server runs them, the same bytes as the collected text (one mark at the
// start); the stream stays the caller's. A stream that fails is an error.
TEST(TranslateTest, ACallersStreamTakesTheSameOutputInBatches) {
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  xqTranslateContext whole;
  yzvTranslateContextInit(session.doc, &whole);
  ASSERT_EQ(xqTranslateExport(&whole, false, true), 0) << yzvErrorMessage();
  std::ostringstream out;
  xqTranslateContext* ctx = xqTranslateOpen(session.doc->engine, Temp("unused.xlf"), "", false, &out);
  ASSERT_NE(ctx, nullptr) << yzvErrorMessage();
  EXPECT_EQ(out.str(), "\xEF\xBB\xBF");
  xqTranslateSetPageCallbacks(ctx, whole.callbacks);
  ctx->docName = whole.docName;
  xqTranslateSetPageRange(ctx, 0, 0);
  ASSERT_EQ(xqTranslateExport(ctx, false, false), 0) << yzvErrorMessage();
  EXPECT_TRUE(xqTranslateGetText(ctx)->empty());
  xqTranslateSetPageRange(ctx, 1, 1);
  ASSERT_EQ(xqTranslateExport(ctx, true, true), 0) << yzvErrorMessage();
  EXPECT_EQ(xqTranslateClose(ctx), 0);
  EXPECT_EQ(out.str(), whole.output);
  EXPECT_NE(::access(Temp("unused.xlf").c_str(), F_OK), 0);
  std::ofstream broken("/nonexistent/dir/t.xlf");
  EXPECT_EQ(xqTranslateOpen(session.doc->engine, "", "", false, &broken), nullptr);
  EXPECT_EQ(yzvErrorGet(), 22);
}


int LinkCount(GalleySession& session, int32_t page_index) {
  XQPage* page = xqDocGetPage(session.doc->engine, page_index);
  SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
  SDF::Obj* annots = dict ? dict->FindObj("Annots") : nullptr;
  const int n = annots && annots->IsArray() ? annots->Size() : 0;
  if (page) xqPageRelease(page);
  return n;
}

// The first unit's target given the text.
std::string TranslateFirstUnit(const std::string& xliff, const std::string& target) {
  std::string out = xliff;
  const size_t tgt = out.find("<target/>", out.find("<source>"));
  if (tgt != std::string::npos) out.replace(tgt, 9, "<target>" + target + "</target>");
  return out;
}

// A stream that reads but cannot tell its size.
struct UnseekableBuf : std::streambuf {
  explicit UnseekableBuf(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

// An XLIFF whose target carries a link, imported again and again (the same
// session, a caller's stream, a saved copy opened anew), leaves one link
// over the word, not one per import.
TEST(TranslateTest, AnXliffWithLinksImportedAgainKeepsOneLinkFromAFileOrAStream) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string saved = Temp("relink_saved.pdf"), out = Temp("relink_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(FindFixture("translate.pdf"), saved, &xliff), 0) << yzvErrorMessage();
  std::string translated =
      TranslateFirstUnit(xliff, "The first paragraph speaks of <a href='https://example.org/pears'>pears</a>.");
  ASSERT_NE(translated, xliff);
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    const int before = LinkCount(session, 0);
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      xqTranslateContext ctx;
      yzvTranslateContextInit(session.doc, &ctx);
      std::istringstream stream(translated);
      if (run == 2) {
        // The caller's stream in place of the file, read from its start.
        stream.seekg(10);
        xqTranslateSetInput(&ctx, &stream);
        ASSERT_EQ(xqTranslateImportFile(&ctx, "/nonexistent/unused.xlf"), 0) << yzvErrorMessage();
      } else {
        ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xlf"), 0) << yzvErrorMessage();
      }
      EXPECT_EQ(ctx.imported, run == 0 ? 1 : 0);
      EXPECT_EQ(LinkCount(session, 0), before + 1);
    }
    // A stream that cannot be read whole is refused, the document untouched.
    UnseekableBuf buf(translated);
    std::istream unseekable(&buf);
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    xqTranslateSetInput(&ctx, &unseekable);
    EXPECT_EQ(xqTranslateImportFile(&ctx, "t.xlf"), 11);
    EXPECT_EQ(LinkCount(session, 0), before + 1);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(out, translated, saved, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 0);
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + saved + "' - 2>/dev/null");
  EXPECT_EQ(Count(dump, "https://example.org/pears"), 1u);
  EXPECT_NE(Words(test::PdfText(saved)).find("The first paragraph speaks of pears."), std::string::npos);
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

const char* kStoryPrefs =
    "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
    "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
    "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
    "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
    "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";

std::string ExportStories(GalleySession& session, const std::string& prefs, int32_t* units = nullptr) {
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ctx.templatePath = prefs;
  EXPECT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
  if (units) *units = ctx.exported;
  return ctx.output;
}

// With auto delete, the paragraphs of a story's box that the story no
// longer lists go; every paragraph the story imports keeps its own, a
// list item's or a nested list's as much as a "P"'s. The rest keep their
// text and ids, and the other box is untouched. Without it nothing goes.
TEST(TranslateTest, AutoDeleteTakesTheParagraphsAStoryNoLongerLists) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("autodelete.prefs"), out = Temp("autodelete.pdf");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  // How the story gives page 1's second paragraph: as a list item, in a
  // nested list, or not at all.
  struct Form {
    const char* name;
    const char* open;
    const char* close;
    bool listed;
  } forms[] = {
      {"list item", "<LI ", "</LI>", true},
      {"nested list", "<UL><LI ", "</LI></UL>", true},
      {"left out", nullptr, nullptr, false},
  };
  for (const Form& form : forms) {
    for (int auto_delete = 0; auto_delete < 2; ++auto_delete) {
      SCOPED_TRACE(std::string(form.name) + (auto_delete ? " with auto delete" : ""));
      GalleySession session;
      ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
      int32_t units = 0;
      const std::string stories = ExportStories(session, prefs, &units);
      ASSERT_EQ(units, 5);
      const size_t second = stories.find("<P id='", stories.find("<P id='") + 1);
      ASSERT_NE(second, std::string::npos) << stories;
      const size_t end = stories.find("</P>\n", second) + 5;
      const std::string para = stories.substr(second, end - second);
      std::string given;
      if (form.open) {
        given = Replace(para, "<P ", form.open);
        given = Replace(given, "</P>", form.close);
      }
      const std::string story = stories.substr(0, second) + given + stories.substr(end);
      xqTranslateContext in;
      yzvTranslateContextInit(session.doc, &in);
      in.autoDelete = auto_delete;
      xqTranslateSetPage(&in, 0);
      ASSERT_EQ(xqTranslateImportRun(&in, story, "t.xml"), 0) << yzvErrorMessage();
      const bool goes = auto_delete && !form.listed;
      const std::string after = ExportStories(session, prefs, &units);
      EXPECT_EQ(units, goes ? 4 : 5);
      EXPECT_EQ(after, goes ? stories.substr(0, second) + stories.substr(end) : stories);
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
      const std::string text = Words(test::PdfText(out));
      const std::string gone =
          Replace(Words(para.substr(para.find('>') + 1, para.find("</P>") - para.find('>') - 1)), "&amp;", "&");
      ASSERT_FALSE(gone.empty());
      EXPECT_EQ(text.find(gone) == std::string::npos, goes) << text;
      EXPECT_NE(text.find("speaks of cherries."), std::string::npos);
      EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
    }
  }
  std::remove(prefs.c_str());
  std::remove(out.c_str());
}

// Links come from the parsed file: a link after an entity lies over its
// own word, its offsets counted in the text's characters, not in the
// file's bytes; a paragraph whose id no page holds is passed over with a
// warning, and the links of the paragraphs after it still come in.
TEST(TranslateTest, LinksLieOverTheirWordsPastEntitiesAndAnUnknownParagraph) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("entity_links.prefs"), out = Temp("entity_links.pdf");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  const std::string stories = ExportStories(session, prefs);
  const std::string plain = "speaks of pears &amp; plums.</P>";
  ASSERT_NE(stories.find(plain), std::string::npos) << stories;
  std::string file = Replace(stories, plain, "speaks of pears &amp; <a href='https://example.org/plums'>plums</a>.</P>");
  file = Replace(file, "<P id='1'>", "<P id='4242'><a href='https://example.org/none'>lost</a></P>\n<P id='1'>");
  const int links = LinkCount(session, 0);
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  xqTranslateSetPage(&in, 0);
  ASSERT_EQ(xqTranslateImportRun(&in, file, "t.xml"), 0) << yzvErrorMessage();
  bool warned = false;
  for (const std::string& w : in.warnings) warned = warned || w == "34 Paragraph 4242 not found";
  EXPECT_TRUE(warned);
  ASSERT_EQ(LinkCount(session, 0), links + 1);
  XQPage* page = xqDocGetPage(session.doc->engine, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* link = xqPageGetDict(page)->FindObj("Annots")->GetAt(links);
  ASSERT_TRUE(link && link->IsDict());
  SDF::Obj* rect = link->FindObj("Rect");
  ASSERT_TRUE(rect && rect->IsArray() && rect->Size() == 4);
  const double left = rect->GetAt(0)->GetNumber(), right = rect->GetAt(2)->GetNumber();
  xqPageRelease(page);
  ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  const test::WordBox* amp = nullptr;
  const test::WordBox* plums = nullptr;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  for (const test::WordBox& w : words) {
    if (w.page == 0 && w.text == "&") amp = &w;
    if (w.page == 0 && w.text == "plums.") plums = &w;
  }
  ASSERT_TRUE(amp && plums);
  EXPECT_NEAR(left, plums->xMin, 1.5);
  EXPECT_GT(left, amp->xMax);
  EXPECT_LT(right, plums->xMax);
  EXPECT_GT(right, plums->xMin + (plums->xMax - plums->xMin) / 2);
  std::remove(prefs.c_str());
  std::remove(out.c_str());
}

// A nested list naming a box of its own is a story of its own: its
// paragraphs come back by id, and with auto delete it is its own box whose
// unlisted paragraphs go, not its parent's. A list whose box cannot be
// read leaves a warning, and the rest of the file still comes in.
TEST(TranslateTest, ANestedListNamingItsOwnBoxIsAStoryOfItsOwn) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("nested_story.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  auto storyOf = [](const std::string& text, size_t k) {
    size_t at = text.find("<STORY ");
    for (size_t i = 0; i < k && at != std::string::npos; ++i) at = text.find("<STORY ", at + 1);
    return at == std::string::npos ? std::string() : text.substr(at, text.find("</STORY>\n", at) + 9 - at);
  };
  struct Case {
    const char* name;
    bool readable;  // the list's box can be read
  } cases[] = {{"a list naming its box", true}, {"a list naming a damaged object", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    int32_t units = 0;
    const std::string stories = ExportStories(session, prefs, &units);
    ASSERT_EQ(units, 5);
    const std::string first = storyOf(stories, 0), second = storyOf(stories, 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty()) << stories;
    // The second story's first paragraph, translated, as the one item of a
    // list inside the first story; its other paragraph is not listed.
    const size_t p = second.find("<P id='");
    const std::string para = second.substr(p, second.find("</P>\n", p) + 5 - p);
    ASSERT_NE(para.find("cherries"), std::string::npos) << second;
    std::string item = Replace(Replace(para, "<P ", "<LI "), "</P>", "</LI>");
    item = Replace(item, "cherries", "cheeses");
    const std::string head = second.substr(0, second.find('>') + 1);
    const std::string list_open =
        c.readable ? Replace(Replace(head, "<STORY ", "<UL "), ">", "") + ">" : std::string("<UL galley_oids='1'>");
    const std::string file = "<DOC>" +
                             Replace(first, "</STORY>", list_open + item + "</UL></STORY>") +
                             "</DOC>";
    xqTranslateContext in;
    yzvTranslateContextInit(session.doc, &in);
    in.autoDelete = 1;
    xqTranslateSetPage(&in, 0);
    ASSERT_EQ(xqTranslateImportRun(&in, file, "t.xml"), 0) << yzvErrorMessage();
    bool warned = false;
    for (const std::string& w : in.warnings) warned = warned || w.find("List not imported") != std::string::npos;
    EXPECT_EQ(warned, !c.readable) << (in.warnings.empty() ? "" : in.warnings[0]);
    const std::string after = ExportStories(session, prefs, &units);
    // The first story is as it was either way.
    EXPECT_EQ(storyOf(after, 0), first) << after;
    if (c.readable) {
      EXPECT_EQ(in.imported, 1);
      EXPECT_EQ(units, 4);
      EXPECT_EQ(storyOf(after, 1), head + "\n" + Replace(para, "cherries", "cheeses") + "</STORY>\n") << after;
    } else {
      EXPECT_EQ(in.imported, 0);
      EXPECT_EQ(units, 5);
      EXPECT_EQ(after, stories);
    }
  }
  std::remove(prefs.c_str());
}

// A first story naming no box becomes a new text box in the rectangle: one
// paragraph per child, each with a new id above the document's, listed
// for the caller, its links made; a later export names its units. Without
// a rectangle or a font the import fails with 10.
TEST(TranslateTest, AFirstStoryNamingNoBoxBecomesANewTextBox) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("newbox.prefs"), out = Temp("newbox.pdf");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  const std::string story =
      "<DOC><STORY><P>Brand new words</P><P id='3'>More <a href='https://example.org/n'>linked</a> text</P></STORY>"
      "</DOC>";
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  int32_t units = 0;
  const std::string before = ExportStories(session, prefs, &units);
  ASSERT_EQ(units, 5);
  // A whole font: the document's own are subsets.
  const std::string font = "Helvetica";
  struct Case {
    float rect[4];
    const char* font;
    int status;
  } errors[] = {{{0, 0, 0, 0}, font.c_str(), 10}, {{700, 72, 600, 400}, "", 10}};
  for (const Case& c : errors) {
    xqTranslateContext in;
    yzvTranslateContextInit(session.doc, &in);
    std::copy(c.rect, c.rect + 4, in.newBoxRect);
    in.newBoxFont = c.font;
    EXPECT_EQ(xqTranslateImportRun(&in, story, "t.xml"), c.status);
    EXPECT_EQ(in.newGalleyId, 0);
  }
  const int links = LinkCount(session, 0);
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  const float rect[4] = {300, 72, 200, 500};
  std::copy(rect, rect + 4, in.newBoxRect);
  in.newBoxFont = font;
  xqTranslateSetPage(&in, 0);
  ASSERT_EQ(xqTranslateImportRun(&in, story, "t.xml"), 0) << yzvErrorMessage();
  EXPECT_NE(in.newGalleyId, 0);
  ASSERT_EQ(in.newParas.size(), 2u);
  EXPECT_GT(in.newParas[0], 5);
  EXPECT_EQ(in.newParas[1], in.newParas[0] + 1);
  EXPECT_EQ(LinkCount(session, 0), links + 1);
  // The new box is a story of its own with its ids; the others keep theirs.
  const std::string after = ExportStories(session, prefs, &units);
  EXPECT_EQ(units, 7);
  EXPECT_NE(after.find("<STORY galley_ids='" + std::to_string(in.newGalleyId) + "'>\n<P id='" +
                       std::to_string(in.newParas[0]) + "'>Brand new words</P>\n<P id='" +
                       std::to_string(in.newParas[1]) + "'>More linked text</P>"),
            std::string::npos)
      << after;
  for (const char* old : {"The first paragraph speaks of apples.", "speaks of cherries."}) {
    EXPECT_NE(after.find(old), std::string::npos) << old;
  }
  ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  const std::string text = Words(test::PdfText(out, 1, 1));
  EXPECT_NE(text.find("Brand new words"), std::string::npos) << text;
  EXPECT_NE(text.find("More linked text"), std::string::npos) << text;
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  std::remove(prefs.c_str());
  std::remove(out.c_str());
}

// A new box of many paragraphs is made and written in work linear in its
// size: each paragraph's characters are found from its own line, not from
// the box's first, the page's listed field ids are read once per import,
// and the page's links once per export, not once per paragraph. Every paragraph and link still comes out.
TEST(TranslateTest, ANewBoxOfManyParagraphsCostsWorkLinearInItsSize) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("manynew.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  constexpr int kParas = 400;
  std::string story = "<DOC><STORY>";
  for (int i = 0; i < kParas; ++i) {
    story += "<P>Paragraph " + std::to_string(i);
    if (i % 10 == 0) story += " <a href='https://example.org/p" + std::to_string(i) + "'>link</a>";
    story += " ends</P>";
  }
  story += "</STORY></DOC>";
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  const int links_before = LinkCount(session, 0);
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  const float rect[4] = {300, 72, 200, 500};
  std::copy(rect, rect + 4, in.newBoxRect);
  in.newBoxFont = "Helvetica";
  xqTranslateSetPage(&in, 0);
  const int64_t visits = xqTLFindObjectLineVisits();
  const int64_t id_reads = xqPageFieldIdReads();
  ASSERT_EQ(xqTranslateImportRun(&in, story, "t.xml"), 0) << yzvErrorMessage();
  const int64_t import_visits = xqTLFindObjectLineVisits() - visits;
  const int64_t import_id_reads = xqPageFieldIdReads() - id_reads;
  const int links = LinkCount(session, 0);
  EXPECT_EQ(links, links_before + kParas / 10);
  // From the box's first line each time: about kParas squared over two.
  EXPECT_LT(import_visits, 20 * kParas);
  // The page's listed ids walked for each new paragraph's field: about
  // kParas squared over two.
  EXPECT_LT(import_id_reads, 20 * kParas);
  const int64_t reads = xqPageLinkReads();
  int32_t units = 0;
  const std::string after = ExportStories(session, prefs, &units);
  const int64_t export_reads = xqPageLinkReads() - reads;
  EXPECT_EQ(units, 5 + kParas);
  for (int i : {0, 1, kParas / 2, kParas - 1}) {
    EXPECT_NE(after.find(">Paragraph " + std::to_string(i) + (i % 10 == 0 ? " link" : "") + " ends</P>"),
              std::string::npos)
        << i;
  }
  // Once per paragraph: kParas times the page's links.
  EXPECT_LE(export_reads, 4 * links);
  std::remove(prefs.c_str());
}

// The page's text boxes as undo must give them back: each line's place
// and box, each character's code, face, size, position and colours.
std::string BoxesState(GalleySession& session) {
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(session.doc, 0, &boxes) != 0) return "no page";
  std::string out;
  char buf[256];
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      std::snprintf(buf, sizeof buf, "line %d %.3f %.3f %.3f %.3f %.3f %.3f\n", l->count, l->baseline, l->startX,
                    l->bbox.left, l->bbox.bottom, l->bbox.right, l->bbox.top);
      out += buf;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const XQColour* fill = xqTextColourGet(&c->fill);
        std::snprintf(buf, sizeof buf, " %u %p %.3f %.3f %.3f %.3f %.3f %.3f %d %.3f\n", xqTLCharCode(c),
                      static_cast<const void*>(c->font), c->size, c->matrix[0], c->matrix[3], c->matrix[4],
                      c->matrix[5], c->rise, fill ? fill->type : -1, fill ? fill->c[0] : -1.0f);
        out += buf;
      }
    }
  }
  return out;
}

// An import into a long box is one undo step, and its edits capture work
// in proportion to the paragraphs they change: the box once, not once for
// each paragraph (which made the import quadratic). Undo gives back the
// box as it was, line places and styles too; redo gives back the import.
TEST(TranslateTest, AnImportIntoALongBoxIsOneUndoStepCapturingTheBoxOnce) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("undo_bound.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  const std::string para = "Paragraph 000 of a long box ends";
  for (int paras : {50, 200}) {
    SCOPED_TRACE(paras);
    std::string story = "<DOC><STORY>";
    for (int i = 0; i < paras; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      story += "<P>Paragraph " + std::string(number) + " of a long box ends</P>";
    }
    story += "</STORY></DOC>";
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    xqTranslateContext box;
    yzvTranslateContextInit(session.doc, &box);
    const float rect[4] = {700, 72, 100, 500};
    std::copy(rect, rect + 4, box.newBoxRect);
    box.newBoxFont = "Helvetica";
    xqTranslateSetPage(&box, 0);
    ASSERT_EQ(xqTranslateImportRun(&box, story, "t.xml"), 0) << yzvErrorMessage();
    const std::string stories = ExportStories(session, prefs);
    std::string changed = stories;
    for (size_t at = changed.find(" ends<"); at != std::string::npos; at = changed.find(" ends<", at)) {
      changed.replace(at, 5, " stops");
    }
    const std::string original = BoxesState(session);
    const int steps = xqDocUndoCount(session.doc->engine);
    xqTranslateContext in;
    yzvTranslateContextInit(session.doc, &in);
    xqTranslateSetPage(&in, 0);
    const int64_t captured = xqUndoCapturedChars();
    ASSERT_EQ(xqTranslateImportRun(&in, changed, "t.xml"), 0) << yzvErrorMessage();
    const int64_t import_captured = xqUndoCapturedChars() - captured;
    ASSERT_EQ(in.imported, paras);
    // Each paragraph's edit capturing the box: about paras squared times a
    // paragraph's length.
    EXPECT_LT(import_captured, 8 * int64_t(paras) * int64_t(para.size() + 1));
    EXPECT_EQ(xqDocUndoCount(session.doc->engine), steps + 1);
    EXPECT_STREQ(xqDocUndoName(session.doc->engine), "translation import");
    const std::string imported = BoxesState(session);
    ASSERT_NE(imported, original);
    ASSERT_EQ(xqDocUndo(session.doc->engine), 0) << yzvErrorMessage();
    EXPECT_EQ(BoxesState(session), original);
    const std::string after = ExportStories(session, prefs);
    EXPECT_EQ(after.find(" stops</P>"), std::string::npos) << after;
    EXPECT_NE(after.find("Paragraph 000 of a long box ends</P>"), std::string::npos) << after;
    ASSERT_EQ(xqDocRedo(session.doc->engine), 0) << yzvErrorMessage();
    EXPECT_EQ(BoxesState(session), imported);
    EXPECT_NE(ExportStories(session, prefs).find(" stops</P>"), std::string::npos);
  }
  std::remove(prefs.c_str());
}

// Each paragraph of an import into a long box is found and read alone:
// the characters read stay in proportion to the paragraphs imported, not
// to them times the box (which made the import quadratic), and every
// paragraph still gets its own translation, in its place.
TEST(TranslateTest, AnImportIntoALongBoxReadsEachParagraphAlone) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("scan_bound.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  const std::string para = "Paragraph 000 of a long box ends";
  constexpr int kParas = 200;
  std::string story = "<DOC><STORY>";
  for (int i = 0; i < kParas; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    story += "<P>Paragraph " + std::string(number) + " of a long box ends</P>";
  }
  story += "</STORY></DOC>";
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  xqTranslateContext box;
  yzvTranslateContextInit(session.doc, &box);
  const float rect[4] = {700, 72, 100, 500};
  std::copy(rect, rect + 4, box.newBoxRect);
  box.newBoxFont = "Helvetica";
  xqTranslateSetPage(&box, 0);
  ASSERT_EQ(xqTranslateImportRun(&box, story, "t.xml"), 0) << yzvErrorMessage();
  std::string changed = ExportStories(session, prefs);
  // Each paragraph's own words, so that one landing in another's place shows.
  for (int i = 0; i < kParas; ++i) {
    char from[48], to[48];
    std::snprintf(from, sizeof from, "%03d of a long box ends<", i);
    std::snprintf(to, sizeof to, "%03d of a long box stops %d<", i, i);
    const size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, std::strlen(from), to);
  }
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  xqTranslateSetPage(&in, 0);
  const int64_t scanned = xqTranslateScannedChars();
  ASSERT_EQ(xqTranslateImportRun(&in, changed, "t.xml"), 0) << yzvErrorMessage();
  const int64_t import_scanned = xqTranslateScannedChars() - scanned;
  ASSERT_EQ(in.imported, kParas);
  EXPECT_LT(import_scanned, 8 * int64_t(kParas) * int64_t(para.size() + 8));
  const std::string after = ExportStories(session, prefs);
  for (int i = 0; i < kParas; ++i) {
    char want[64];
    std::snprintf(want, sizeof want, "'>Paragraph %03d of a long box stops %d</P>", i, i);
    EXPECT_NE(after.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(after.find(" ends</P>\n<P id='"), std::string::npos);
  std::remove(prefs.c_str());
}

// A page of many short paragraphs in Helvetica, in columns of rows: each
// paragraph two lines, the second short, with room between paragraphs.
std::string ManyParagraphsPage(int columns, int rows) {
  const int width = columns * 300 + 72, height = rows * 36 + 72;
  std::string content;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      const int x = 36 + c * 300, y = height - 36 - r * 36;
      content += "BT /F1 9 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (Entry " +
                 std::to_string(c * rows + r) + " of the generated page reads on) Tj ET\n";
      content += "BT /F1 9 Tf " + std::to_string(x) + " " + std::to_string(y - 11) + " Td (to its end.) Tj ET\n";
    }
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// Every unit's target its source upper-cased.
std::string UpperCasedTargets(const std::string& xliff) {
  std::string out;
  size_t at = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t tgt = xliff.find("<target/>", end);
    if (end == std::string::npos || tgt == std::string::npos) break;
    std::string target = xliff.substr(src + 8, end - src - 8);
    for (char& ch : target) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    out += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
  }
  return out + xliff.substr(at);
}

// An import of every paragraph of a page of many, from a file exported
// and not saved (no character carries its id yet) and from one saved
// after its export (every character does): each unit reads its own
// paragraph and finds fields through one index, so the characters read
// and the field lists walked stay in proportion to the page, not to it
// times its paragraphs (which made a long file's import never finish).
TEST(TranslateTest, AnImportOfEveryParagraphOfAFullPageReadsThePageAFewTimes) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  constexpr int kColumns = 3, kRows = 40, kParas = kColumns * kRows;
  const std::string pdf = Temp("many_paras.pdf");
  std::ofstream(pdf, std::ios::binary) << ManyParagraphsPage(kColumns, kRows);
  const std::string saved = Temp("many_paras_saved.pdf");
  const std::string out = Temp("many_paras_out.pdf");
  const std::string paragraph = "Entry 100 of the generated page reads on to its end.";
  const int64_t page_chars = int64_t(kParas) * int64_t(paragraph.size() + 2);
  for (const bool saved_first : {false, true}) {
    SCOPED_TRACE(saved_first ? "saved after the export" : "exported only");
    std::string xliff;
    std::string from = pdf;
    if (saved_first) {
      ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
      from = saved;
    } else {
      ASSERT_EQ(TranslateExportPdf(pdf, 0, -1, &xliff), 0) << yzvErrorMessage();
    }
    ASSERT_EQ(Units(xliff).size(), size_t(kParas));
    const int64_t scanned = xqTranslateScannedChars();
    const int64_t walked = xqTLFieldWalkReads();
    int32_t changed = 0;
    ASSERT_EQ(TranslateImportPdf(from, UpperCasedTargets(xliff), out, &changed), 0) << yzvErrorMessage();
    const int64_t import_scanned = xqTranslateScannedChars() - scanned;
    const int64_t import_walked = xqTLFieldWalkReads() - walked;
    EXPECT_EQ(changed, kParas);
    // The whole page for each unit: about kParas times the page.
    EXPECT_LT(import_scanned, 8 * page_chars);
    // The document's fields walked for each unit: about kParas squared.
    EXPECT_LT(import_walked, 4 * kParas);
    // Every paragraph took its own target (the columns' lines interleave in
    // the page's text).
    const std::string text = Words(test::PdfText(out));
    for (int k = 0; k < kParas; ++k) {
      EXPECT_NE(text.find("ENTRY " + std::to_string(k) + " OF "), std::string::npos) << k;
    }
    size_t ends = 0;
    for (size_t at = text.find("TO ITS END."); at != std::string::npos; at = text.find("TO ITS END.", at + 1)) ++ends;
    EXPECT_EQ(ends, size_t(kParas));
    EXPECT_EQ(text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text.substr(0, 400);
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A new box takes every paragraph the story holds, those of its lists
// too, and of each a character its font lacks goes in a font that shows
// it (noted for the warning) or, where none does, is left out with warning
// 50: the text before and after one stays.
TEST(TranslateTest, ANewBoxKeepsAllItsParagraphsAndTheTextAroundAMissingCharacter) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("newbox_text.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  struct Case {
    const char* name;
    std::string story;
    std::vector<std::string> paras;
    bool missing;
  } cases[] = {
      {"a character the font lacks",
       "<P>Hello world here</P><P>Second para &#x4E2D; tail</P>",
       {"Hello world here", "Second para  tail"},
       true},
      {"one beyond the basic plane", "<P>Smile &#x1F600; on</P>", {"Smile  on"}, true},
      {"a nested list", "<P>Alpha words</P><UL><LI>Beta item words</LI></UL>", {"Alpha words", "Beta item words"},
       false},
      {"a list in a list", "<UL><LI>One</LI><UL><LI>Two</LI></UL></UL><P>Three</P>", {"One", "Two", "Three"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    xqTranslateContext in;
    yzvTranslateContextInit(session.doc, &in);
    const float rect[4] = {300, 72, 200, 500};
    std::copy(rect, rect + 4, in.newBoxRect);
    in.newBoxFont = "Helvetica";
    xqTranslateSetPage(&in, 0);
    ASSERT_EQ(xqTranslateImportRun(&in, "<DOC><STORY>" + c.story + "</STORY></DOC>", "t.xml"), 0)
        << yzvErrorMessage();
    bool warned = false;
    for (const std::string& w : in.warnings) warned = warned || w.rfind("50 ", 0) == 0;
    std::vector<std::string> paras = c.paras;
    if (!in.fellBack.empty()) {
      // The character went in another font: it stands in its paragraph.
      ASSERT_TRUE(c.missing);
      ASSERT_EQ(in.fellBack.size(), 1u);
      ASSERT_EQ(in.fellBack[0].chars.size(), 1u);
      const uint32_t ch = in.fellBack[0].chars[0];
      std::u16string one;
      if (ch > 0xFFFF) {
        one = {char16_t(0xD800 + ((ch - 0x10000) >> 10)), char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF))};
      } else {
        one = std::u16string(1, char16_t(ch));
      }
      for (std::string& p : paras) {
        const size_t gap = p.find("  ");
        if (gap != std::string::npos) p.insert(gap + 1, yzvUtf16ToUtf8(one.data(), one.size()));
      }
    } else {
      EXPECT_EQ(warned, c.missing);
    }
    ASSERT_EQ(in.newParas.size(), c.paras.size());
    const std::string after = ExportStories(session, prefs);
    std::string want = "<STORY galley_ids='" + std::to_string(in.newGalleyId) + "'>\n";
    for (size_t i = 0; i < c.paras.size(); ++i) {
      want += "<P id='" + std::to_string(in.newParas[i]) + "'>" + paras[i] + "</P>\n";
    }
    EXPECT_NE(after.find(want + "</STORY>"), std::string::npos) << after;
  }
  std::remove(prefs.c_str());
}

// New paragraph ids come after the document's highest without wrapping
// round: a box whose paragraphs would need an id past the highest an id
// can hold fails with 15 and is not made. A stored value no id can hold
// (too large, not a number, the lowest int) counts as none.
TEST(TranslateTest, NewParagraphIdsNeverWrapRound) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("newbox_ids.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  struct Case {
    const char* name;
    double stored;
    int status;
    int64_t first;  // the first new id, when made
  } cases[] = {
      {"the highest id", 2147483647.0, 15, 0},
      {"one short of room for two", 2147483646.0, 15, 0},
      {"room for two", 2147483645.0, 0, 2147483646},
      {"too large", 1e20, 0, 6},
      {"not a number", std::nan(""), 0, 6},
      {"the lowest int", -2147483648.0, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
    int32_t units = 0;
    ExportStories(session, prefs, &units);
    ASSERT_EQ(units, 5);
    XQPage* page = xqDocGetPage(session.doc->engine, 0);
    ASSERT_NE(page, nullptr);
    SDF::Obj* dict = xqPageGetDict(page);
    SDF::Obj* ids = dict->FindObj("FIDArray");
    ASSERT_TRUE(ids && ids->IsArray() && ids->Size() > 1);
    std::vector<double> values;
    for (int i = 0; i < ids->Size(); ++i) values.push_back(ids->GetAt(i)->GetNumber());
    values[1] = c.stored;
    SDF::Obj* put = dict->PutArray("FIDArray");
    for (double v : values) put->PushBackNumber(v);
    xqPageRelease(page);
    xqTranslateContext in;
    yzvTranslateContextInit(session.doc, &in);
    const float rect[4] = {300, 72, 200, 500};
    std::copy(rect, rect + 4, in.newBoxRect);
    in.newBoxFont = "Helvetica";
    xqTranslateSetPage(&in, 0);
    EXPECT_EQ(xqTranslateImportRun(&in, "<DOC><STORY><P>First new</P><P>Second new</P></STORY></DOC>", "t.xml"),
              c.status);
    yzvErrorClear();
    if (c.status) {
      EXPECT_EQ(in.newGalleyId, 0);
      EXPECT_TRUE(in.newParas.empty());
      const std::string after = ExportStories(session, prefs, &units);
      EXPECT_EQ(after.find("First new"), std::string::npos) << after;
    } else {
      ASSERT_EQ(in.newParas.size(), 2u);
      EXPECT_EQ(in.newParas[0], c.first);
      EXPECT_EQ(int64_t(in.newParas[1]), c.first + 1);
    }
  }
  std::remove(prefs.c_str());
}

// Two text boxes of one page chained (the second going on in the first,
// which stands before it in reading order) are one story: the head's
// paragraphs, then the continuation's, each once, the rest of the page
// as it was. The story comes back whole: with auto delete, a paragraph of
// the continuation that the story no longer lists goes.
TEST(TranslateTest, ChainedBoxesOfOnePageAreWrittenAndReadAsOneStory) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("samepage.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  GalleySession session;
  ASSERT_EQ(session.Open(std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/two_columns.pdf"), 0)
      << yzvErrorMessage();
  int32_t units = 0;
  const std::string before = ExportStories(session, prefs, &units);
  const size_t stories = Count(before, "<STORY ");
  ASSERT_GE(stories, 2u) << before;
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
  ASSERT_GE(boxes.size(), 2u);
  XQGalley* first = xqTLGalleyOf(boxes[0]);
  XQGalley* second = xqTLGalleyOf(boxes[1]);
  ASSERT_TRUE(first && second && first->id && second->id);
  second->nextId = first->id;
  xqTLGalleyGetDict(second)->PutNumber("NextID", first->id);
  auto storyOf = [](const std::string& text, int32_t id) {
    const size_t at = text.find("<STORY galley_ids='" + std::to_string(id) + "'>");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("</STORY>", at) + 9 - at);
  };
  const std::string head = storyOf(before, second->id), tail_story = storyOf(before, first->id);
  ASSERT_FALSE(head.empty());
  ASSERT_FALSE(tail_story.empty());
  int32_t chained_units = 0;
  const std::string chained = ExportStories(session, prefs, &chained_units);
  EXPECT_EQ(chained_units, units);
  EXPECT_EQ(Count(chained, "<STORY "), stories - 1) << chained;
  EXPECT_TRUE(storyOf(chained, first->id).empty()) << chained;
  // The head's paragraphs, then the continuation's.
  const std::string paras_head = head.substr(head.find('\n') + 1, head.rfind("</STORY>") - head.find('\n') - 1);
  const std::string paras_tail =
      tail_story.substr(tail_story.find('\n') + 1, tail_story.rfind("</STORY>") - tail_story.find('\n') - 1);
  EXPECT_EQ(storyOf(chained, second->id),
            "<STORY galley_ids='" + std::to_string(second->id) + "'>\n" + paras_head + paras_tail + "</STORY>\n");
  // Marked only: a continuation marked while its head is not is written
  // as a story of its own; with the head marked, in the head's story.
  for (bool head_marked : {false, true}) {
    SCOPED_TRACE(head_marked ? "head marked" : "continuation marked alone");
    xqTLGalleyGetDict(first)->PutNumber("MarkForExport", 1);
    xqTLGalleyGetDict(second)->PutNumber("MarkForExport", head_marked ? 1 : 0);
    xqTranslateContext marked;
    yzvTranslateContextInit(session.doc, &marked);
    marked.templatePath = prefs;
    xqTranslateSetMarkedOnly(&marked, 1);
    ASSERT_EQ(xqTranslateExport(&marked, false, true), 0) << yzvErrorMessage();
    EXPECT_EQ(Count(marked.output, "<STORY "), 1u) << marked.output;
    EXPECT_EQ(storyOf(marked.output, head_marked ? second->id : first->id),
              head_marked ? storyOf(chained, second->id) : tail_story)
        << marked.output;
  }
  // The last paragraph of the continuation left out of the one story.
  const std::string story = storyOf(chained, second->id);
  const size_t last = story.rfind("<P id='");
  ASSERT_NE(last, std::string::npos);
  const std::string dropped = story.substr(last, story.find("</P>\n", last) + 5 - last);
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  in.autoDelete = 1;
  xqTranslateSetPage(&in, 0);
  ASSERT_EQ(xqTranslateImportRun(&in, "<DOC>" + Replace(story, dropped, "") + "</DOC>", "t.xml"), 0)
      << yzvErrorMessage();
  const std::string after = ExportStories(session, prefs, &units);
  EXPECT_EQ(units, chained_units - 1);
  EXPECT_EQ(after, Replace(chained, dropped, "")) << after;
  std::remove(prefs.c_str());
}

// Two galleys carrying one id (a box copied with its text) are two
// stories: the second is not taken for the first one written already.
TEST(TranslateTest, TwoGalleysWithOneIdAreWrittenAsTwoStories) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("oneid.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  GalleySession session;
  ASSERT_EQ(session.Open(std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/two_columns.pdf"), 0)
      << yzvErrorMessage();
  int32_t units = 0;
  const std::string before = ExportStories(session, prefs, &units);
  const size_t stories = Count(before, "<STORY ");
  ASSERT_GE(stories, 2u) << before;
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
  ASSERT_GE(boxes.size(), 2u);
  XQGalley* first = xqTLGalleyOf(boxes[0]);
  XQGalley* second = xqTLGalleyOf(boxes[1]);
  ASSERT_TRUE(first && second && first->id && second->id);
  second->id = first->id;
  int32_t same_units = 0;
  const std::string same = ExportStories(session, prefs, &same_units);
  EXPECT_EQ(same_units, units);
  EXPECT_EQ(Count(same, "<STORY "), stories) << same;
  EXPECT_EQ(Count(same, "<STORY galley_ids='" + std::to_string(first->id) + "'>"), 2u) << same;
  std::remove(prefs.c_str());
}

// The same chain named with the page's own number, and a ring of the two
// boxes: each paragraph is written once, in one story.
TEST(TranslateTest, ChainedBoxesOfOnePageNamedByPageOrInARingAreWrittenOnce) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string prefs = Temp("samepage_ring.prefs");
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring);
    GalleySession session;
    ASSERT_EQ(session.Open(std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/two_columns.pdf"), 0)
        << yzvErrorMessage();
    int32_t units = 0;
    const std::string before = ExportStories(session, prefs, &units);
    std::vector<XQVisual*> boxes;
    ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0);
    ASSERT_GE(boxes.size(), 2u);
    XQGalley* first = xqTLGalleyOf(boxes[0]);
    XQGalley* second = xqTLGalleyOf(boxes[1]);
    first->nextId = second->id;
    xqTLGalleyGetDict(first)->PutNumber("NextID", second->id);
    xqTLGalleyGetDict(first)->PutNumber("NextPg", 0);
    if (ring) {
      second->nextId = first->id;
      xqTLGalleyGetDict(second)->PutNumber("NextID", first->id);
    }
    int32_t chained_units = 0;
    const std::string chained = ExportStories(session, prefs, &chained_units);
    EXPECT_EQ(chained_units, units);
    EXPECT_EQ(Count(chained, "<P id='"), Count(before, "<P id='"));
    EXPECT_EQ(Count(chained, "<STORY "), Count(before, "<STORY ") - 1) << chained;
    // Reading order holds the head first: the page reads as before, one
    // story boundary fewer.
    EXPECT_EQ(std::regex_replace(chained, std::regex("<STORY [^>]*>\n|</STORY>\n"), ""),
              std::regex_replace(before, std::regex("<STORY [^>]*>\n|</STORY>\n"), ""));
  }
  std::remove(prefs.c_str());
}

// A deciphering step as an application installs one: the text after the
// mark, each byte turned by the key it holds.
long TestDecipher(char* text, long length) {
  static constexpr char kMark[] = "<:QESTRA ENCRYPTED:>";
  const long head = long(sizeof kMark - 1);
  if (length < head) return -1;
  for (long i = head; i < length; ++i) text[i - head] = char(text[i] ^ 0x5A);
  return length - head;
}

// An enciphered template is read through the step the application
// installed, and refused with 14 while there is none: the library holds
// no key of its own.
TEST(TranslateTemplate, AnEncipheredTemplateNeedsTheApplicationsStep) {
  const std::string plain = std::string(kStoryPrefs);
  std::string body = "<:QESTRA ENCRYPTED:>";
  for (char c : plain) body += char(c ^ 0x5A);
  const std::string path = Temp("enciphered.prefs");
  std::ofstream(path, std::ios::binary) << body;
  GalleySession session;
  ASSERT_EQ(session.Open(FindFixture("translate.pdf")), 0) << yzvErrorMessage();
  for (int installed = 0; installed < 2; ++installed) {
    SCOPED_TRACE(installed);
    yzvPrefsSetDecipher(installed ? TestDecipher : nullptr);
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = path;
    EXPECT_EQ(xqTranslateExport(&ctx, false, true), installed ? 0 : 14);
    EXPECT_EQ(Count(ctx.output, "<STORY galley_ids='"), installed ? 2u : 0u) << ctx.output;
  }
  yzvPrefsSetDecipher(nullptr);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// One line in an Identity-H font whose ToUnicode names the printable ASCII
// codes and 0x0401, the "fi" ligature: the code 0x0400 draws a glyph with
// no Unicode value.
std::string UnnamedGlyphPdf() {
  std::string hex;
  auto add = [&hex](const std::string& text) {
    char four[8];
    for (char c : text) {
      std::snprintf(four, sizeof four, "%04X", unsigned(static_cast<unsigned char>(c)));
      hex += four;
    }
  };
  add("Growth is at most exp(");
  hex += "0400";
  add(") in every ");
  hex += "0401";
  add("nal case.");
  const std::string content = "BT /F1 14 Tf 72 700 Td <" + hex + "> Tj ET\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange 1 beginbfchar <0401> <FB01> endbfchar "
      "endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>",
      stream(cmap),
  });
}

// Every unit's target set to its source, passed through `change`.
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

bool HasWarning(const xqTranslateContext& ctx, const std::string& part) {
  for (const std::string& w : ctx.warnings) {
    if (w.find(part) != std::string::npos) return true;
  }
  return false;
}

// `saved` opened in `session`, and `xliff` imported into it with each
// target set to `change` of its source: the import's counts and warnings
// stay in `ctx`.
::testing::AssertionResult OpenAndImport(GalleySession& session, xqTranslateContext& ctx, const std::string& saved,
                                         const std::string& xliff, std::string (*change)(std::string)) {
  if (session.Open(saved) != 0) return ::testing::AssertionFailure() << "open: " << yzvErrorMessage();
  yzvTranslateContextInit(session.doc, &ctx);
  if (xqTranslateImportRun(&ctx, WithTargets(xliff, change), "t.xlf") != 0) {
    return ::testing::AssertionFailure() << "import: " << yzvErrorMessage();
  }
  return ::testing::AssertionSuccess();
}

// A glyph with no Unicode value that its face has no glyph for (a code
// past the byte the unembedded face lacks) is written as a blank, a
// ligature spelt out: no placeholder stands for it. A target equal to what
// the export wrote changes nothing (a blank a tool left at its end aside),
// so the glyph stays as it was drawn, in its font; a changed target cannot
// write it back, and the import says so rather than dropping it silently.
TEST(TranslateTest, AGlyphWithNoUnicodeValueStaysThroughAnUnchangedRoundTrip) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("unnamed_glyph.pdf"), saved = Temp("unnamed_glyph_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << UnnamedGlyphPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_NE(xliff.find("exp( ) in every final case."), std::string::npos) << xliff;
  const std::string dump_before = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + saved + "' - 2>/dev/null");
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    int imported;
    bool warned;
  } cases[] = {
      {"same", [](std::string s) { return s; }, 0, false},
      {"same, a blank after", [](std::string s) { return s + " "; }, 0, false},
      {"changed", [](std::string s) { return Replace(s, "in every", "IN EVERY"); }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_EQ(ctx.imported, c.imported);
    EXPECT_EQ(HasWarning(ctx, "glyph(s) with no character value not kept"), c.warned);
    if (c.imported == 0) {
      const std::string out = Temp("unnamed_glyph_out.pdf");
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
      const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
      // The glyph's code is still drawn in the line's own font.
      EXPECT_NE(dump.find("0400"), std::string::npos);
      EXPECT_NE(Words(test::PdfText(out)).find("Growth is at most exp("), std::string::npos);
      std::remove(out.c_str());
    }
  }
  EXPECT_NE(dump_before.find("0400"), std::string::npos);
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A template whose character map writes the em dash as markup lays the
// export out as the built-in template does (a character map lays out
// nothing), and its import reads the markup back as the dash; without
// the template the markup is named, not dropped silently.
TEST(TranslateTemplate, ACharacterWrittenAsMarkupComesBackAsThatCharacter) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("emdash.pdf"), saved = Temp("emdash_saved.pdf"), prefs = Temp("emdash.prefs");
  std::ofstream(pdf, std::ios::binary) << test::MixedArabicPdf({u"Abstract\u2014Differential privacy & more"});
  struct Template {
    const char* key;
  } templates[] = {{"x2014"}, {"d8212"}};
  for (const Template& tp : templates) {
    SCOPED_TRACE(tp.key);
    std::ofstream(prefs, std::ios::binary) << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n[CHAR MAP]\n"
                                           << tp.key << " =<emdash/>;\n[-- END --]\n";
    std::string xliff;
    {
      GalleySession session;
      ASSERT_EQ(session.Open(pdf), 0) << yzvErrorMessage();
      xqTranslateContext ctx;
      yzvTranslateContextInit(session.doc, &ctx);
      ctx.templatePath = prefs;
      ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
      xliff = ctx.output;
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, saved), 0) << yzvErrorMessage();
    }
    // Laid out as XLIFF, the map's markup and the built-in escapes in it.
    ASSERT_NE(xliff.find("<xliff"), std::string::npos) << xliff;
    ASSERT_NE(xliff.find("Abstract<emdash/>Differential privacy &amp; more"), std::string::npos) << xliff;
    const std::string upper = WithTargets(xliff, [](std::string s) {
      return Replace(Replace(s, "Abstract", "ABSTRACT"), "Differential privacy", "DIFFERENTIAL PRIVACY");
    });
    for (bool with_template : {true, false}) {
      SCOPED_TRACE(with_template);
      GalleySession session;
      ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
      xqTranslateContext ctx;
      yzvTranslateContextInit(session.doc, &ctx);
      if (with_template) ctx.templatePath = prefs;
      ASSERT_EQ(xqTranslateImportRun(&ctx, upper, "t.xlf"), 0) << yzvErrorMessage();
      EXPECT_EQ(ctx.imported, 1);
      EXPECT_EQ(HasWarning(ctx, "<emdash/>"), !with_template);
      const std::string out = Temp("emdash_out.pdf");
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
      const std::string text = Words(test::PdfText(out));
      const std::string want = with_template ? "ABSTRACT\u2014DIFFERENTIAL PRIVACY & more" : "ABSTRACTDIFFERENTIAL";
      EXPECT_NE(text.find(want), std::string::npos) << text;
      std::remove(out.c_str());
    }
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(prefs.c_str());
}

// A file of a template's paragraphs read back through it: a character
// beyond the basic plane comes in whole, typed or as a reference; a
// reference whose digits are no digits (a letter past the Latin ones) is
// text; an id or a page too long for its number is no paragraph of the
// template, never one of a number cut to fit.
TEST(TranslateTemplate, ATemplateFilesAstralLettersAndOverlongNumbersReadAsWritten) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("template_astral.pdf", AstralPagePdf());
  const std::string saved = Temp("template_astral_saved.pdf"), prefs = Temp("template_astral.prefs");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<units>\\n;\nEnd =</units>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<u id='p[PAGE]-[FID]'>;\nEnd =</u>\\n;\n[-- END --]\n";
  std::string units;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(pdf), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = prefs;
    ASSERT_EQ(xqTranslateExport(&ctx, false, true), 0) << yzvErrorMessage();
    units = ctx.output;
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, saved), 0) << yzvErrorMessage();
  }
  std::smatch unit;
  ASSERT_TRUE(std::regex_search(units, unit, std::regex("<u id='p1-([0-9]+)'>\xF0\x9F\x98\x80" "A</u>"))) << units;
  const std::string head = unit[0].str().substr(0, unit[0].str().find('>') + 1);
  const int64_t fid = std::stoll(unit[1].str());
  const std::string smile = "\xF0\x9F\x98\x80";
  auto with = [&](const std::string& from, const std::string& to) { return Replace(units, from, to); };
  const std::string body = smile + "A</u>";
  struct Case {
    const char* name;
    std::string file;
    int status;
    int imported;
    std::string text;     // the unit's text exported again
    std::string warning;  // part of a warning the import gives
  } cases[] = {
      {"typed", with(body, "A" + smile + "A</u>"), 0, 1, "A" + smile + "A", ""},
      {"hex reference", with(body, "A&#x1F600;A</u>"), 0, 1, "A" + smile + "A", ""},
      {"decimal reference", with(body, "A&#128512;A</u>"), 0, 1, "A" + smile + "A", ""},
      // A reference that is none reads as its text: the letters the page's
      // Type 3 font lacks come from a fallback font, and the unit reads
      // back as written.
      {"reference past the last character", with(body, "A&#x110000;</u>"), 0, 1, "A&#x110000;", ""},
      {"reference wrapping a 32-bit value", with(body, "&#x100000041;</u>"), 0, 1, "&#x100000041;", ""},
      // With a character no font has (U+0378) in place of its digits, the
      // unit is refused by name and the page keeps its own.
      {"hex reference of a letter past the Latin ones", with(body, "&#x\xCD\xB8;A</u>"), 50, 0, smile + "A",
       "not imported (U+0378)"},
      {"decimal reference of a letter past the Latin ones", with(body, "&#\xCD\xB8" "1;A</u>"), 50, 0,
       smile + "A", "not imported (U+0378)"},
      // 2^32 more than the unit's id or page is another number, not it.
      {"id past an int", with(head, "<u id='p1-" + std::to_string(fid + 4294967296LL) + "'>"), 42, 0, smile + "A", ""},
      {"page past an int", with(head, "<u id='p4294967297-" + std::to_string(fid) + "'>"), 42, 0, smile + "A", ""},
      {"eleven digits of id", with(head, "<u id='p1-1" + std::string(10, '0') + "'>"), 42, 0, smile + "A", ""},
      {"largest id", with(head, "<u id='p1-2147483647'>"), 0, 0, smile + "A", "Paragraph 2147483647 not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.file, units);
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ctx.templatePath = prefs;
    EXPECT_EQ(xqTranslateImportRun(&ctx, c.file, "t.units"), c.status) << c.file;
    EXPECT_EQ(ctx.imported, c.imported) << c.file;
    if (c.warning.empty()) {
      EXPECT_TRUE(ctx.warnings.empty()) << ctx.warnings.front();
    } else {
      EXPECT_TRUE(HasWarning(ctx, c.warning)) << c.warning;
    }
    const std::string out = Temp("template_astral_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    std::string again;
    ASSERT_EQ(TranslateExportPdf(out, 0, -1, &again), 0) << yzvErrorMessage();
    const auto read = Units(again);
    ASSERT_EQ(read.size(), 1u) << again;
    EXPECT_EQ(read[0].second, c.text);
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(prefs.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A numbered list of three items and a bulleted list of two, as a word
// processor writes them: each label and its text drawn apart, the bullets
// from the Symbol font.
std::string ListsPdf() {
  std::string content;
  auto at = [&content](const char* font, double x, double y, const std::string& text) {
    content += "BT /" + std::string(font) + " 11 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
               ") Tj ET\n";
  };
  const char* numbered[] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    at("F1", 89, 700 - 15.5 * i, std::to_string(i + 1) + ".");
    at("F1", 107, 700 - 15.5 * i, numbered[i]);
  }
  const char* bulleted[] = {"First item", "Second item"};
  for (int i = 0; i < 2; ++i) {
    at("F2", 89, 600 - 15.5 * i, "\\267");
    at("F1", 107, 600 - 15.5 * i, bulleted[i]);
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// The line of the text that holds `word`.
std::string LineOf(const std::string& text, const std::string& word) {
  const size_t at = text.find(word);
  if (at == std::string::npos) return {};
  const size_t from = text.rfind('\n', at), to = text.find('\n', at);
  return text.substr(from == std::string::npos ? 0 : from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

// Each list item keeps its own line through a translation: the export
// writes the end of an item before the next item's label as a forced
// break, never as a space that would set the items on one line. A bullet
// drawn from a symbol font is no text a translator could keep (it came
// back a blank, or a letter of the font's own encoding): the unit leaves
// it out and the import keeps it, whatever the target. Targets equal to
// the sources change nothing.
TEST(TranslateTest, ListItemsKeepTheirLinesAndTheirBulletsThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("lists.pdf"), saved = Temp("lists_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << ListsPdf();
  const std::string text_before = test::PdfText(pdf);
  ASSERT_EQ(Occurrences(text_before, "\xE2\x80\xA2"), 2u) << text_before;
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  for (const auto& [id, source] : Units(xliff)) {
    SCOPED_TRACE(id + ": " + source);
    for (const char* joined : {"One 2.", "Two 3."}) EXPECT_EQ(source.find(joined), std::string::npos);
    EXPECT_EQ(source.find("\xE2\x80\xA2"), std::string::npos);
    EXPECT_FALSE(!source.empty() && source[0] == ' ');
  }
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    bool imported;
  } cases[] = {
      {"same", [](std::string s) { return s; }, false},
      {"translated",
       [](std::string s) {
         for (const auto& [from, to] : {std::pair<const char*, const char*>{"One", "Eins"}, {"Two", "Zwei"},
                                        {"Three", "Drei"}, {"First item", "Erster Punkt"},
                                        {"Second item", "Zweiter Punkt"}}) {
           s = Replace(s, from, to);
         }
         return s;
       },
       true},
      // A target that leads with a blank, as a unit written with the
      // bullet held one, still keeps the bullet.
      {"a blank first", [](std::string s) { return " " + Replace(s, "First item", "Erster Punkt"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_EQ(ctx.imported > 0, c.imported);
    const std::string out = Temp("lists_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    const std::string text = test::PdfText(out);
    std::remove(out.c_str());
    EXPECT_EQ(Occurrences(text, "\xE2\x80\xA2"), 2u) << text;
    if (!c.imported) {
      EXPECT_EQ(text, text_before);
      continue;
    }
    const bool numbered = std::string(c.name) == "translated";
    const char* items[] = {"Eins", "Zwei", "Drei"};
    for (int i = 0; numbered && i < 3; ++i) {
      const std::string line = LineOf(text, items[i]);
      EXPECT_NE(line.find(std::to_string(i + 1) + "."), std::string::npos) << text;
      for (int j = 0; j < 3; ++j) {
        if (j != i) {
          EXPECT_EQ(line.find(items[j]), std::string::npos) << text;
        }
      }
    }
    EXPECT_NE(LineOf(text, "Erster Punkt").find("\xE2\x80\xA2"), std::string::npos) << text;
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A word processor's lists as LibreOffice writes them (office-corpus
// Numbering.docx): bullets drawn from OpenSymbol in the private use area,
// and a numbered list of three items ("1. One", "2. Two", "3. Three") that
// the page reads as one paragraph. Each item keeps its line and every
// bullet stays through a translation; an unchanged one changes nothing.
// The shown size of each occurrence of the word on the first page's lines
// (its first letter's).
std::vector<float> WordSizes(GalleySession& session, const std::u16string& word) {
  std::vector<XQVisual*> boxes;
  std::vector<float> out;
  if (yzvEditPageCallback(session.doc, 0, &boxes) != 0) return out;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      std::u16string codes;
      for (int i = 0; i < l->count; ++i) codes += char16_t(xqTLCharCode(l->chars[i]));
      for (size_t at = codes.find(word); at != std::u16string::npos; at = codes.find(word, at + 1)) {
        out.push_back(xqTLCharShownSize(l->chars[at]));
      }
    }
  }
  return out;
}

// Every target in capitals, markup and entities as they were.
std::string Upper(std::string s) {
  bool markup = false;
  for (char& c : s) {
    if (c == '<' || c == '&') markup = true;
    if (!markup) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '>' || c == ';') markup = false;
  }
  return s;
}

// Two units of a turned page whose last and first words stand on one line
// 5.5 points apart ("Stet" ending one, "olita" starting the next, in one
// box): in capitals the first grows towards the second, and is set smaller
// until a word gap parts them again, rather than only until its box holds
// its lines (read on, the two words were one).
TEST(TranslateTest, AGrownUnitStopsAWordGapShortOfTheUnitBesideItOnItsLine) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string pdf = kyv::testing::CorpusPath("pdfjs-issue5747.pdf");
  if (access(pdf.c_str(), R_OK) != 0) GTEST_SKIP() << pdf << " missing";
  const std::string saved = Temp("issue5747_saved.pdf"), out = Temp("issue5747_upper.pdf");
  ASSERT_NE(Words(test::PdfText(pdf)).find("Stet olita kasd"), std::string::npos);
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, WithTargets(xliff, Upper), "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_GT(ctx.imported, 0);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  const std::string text = Words(test::PdfText(out));
  EXPECT_NE(text.find("STET OLITA KASD"), std::string::npos) << text;
  EXPECT_EQ(text.find("STETOLITA"), std::string::npos) << text;
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// The xliff without the units of page `page`.
std::string WithoutPageUnits(std::string xliff, int page) {
  const std::string head = "<trans-unit id='p" + std::to_string(page) + "-";
  for (size_t at; (at = xliff.find(head)) != std::string::npos;) {
    const size_t end = xliff.find("</trans-unit>", at);
    if (end == std::string::npos) break;
    xliff.erase(at, end + 13 - at);
  }
  return xliff;
}

// A code listing of two pages sharing nameless Type 3 fonts (line numbers
// in one, code in others). Page 1's capitals need letters its fonts lack,
// and the document's font list made for the fallback names the fonts it
// lists. Page 2 had then been read by those names: a line's number parted
// from its line ("1817" from "1817 func saveDecodedStreamContent(…"), and
// each later unit of the page found the paragraph before its own, so 187
// units were left out. Page 2 now reads as its export read it, and takes
// its units as an import of its units alone sets them.
TEST(TranslateTest, AnEarlierPagesFallbackFontLeavesTheNextPageReadAsItWasExported) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string pdf = kyv::testing::CorpusPath("pdfcpu-GridFromPDF.pdf");
  if (access(pdf.c_str(), R_OK) != 0) GTEST_SKIP() << pdf << " missing";
  const std::string saved = Temp("grid_saved.pdf"), all = Temp("grid_all.pdf"), second = Temp("grid_p2.pdf"),
                    first_only = Temp("grid_p1.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_NE(xliff.find("<trans-unit id='p2-"), std::string::npos);
  auto import = [&](const std::string& units, const std::string& out, xqTranslateContext* ctx) {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    yzvTranslateContextInit(session.doc, ctx);
    ASSERT_EQ(xqTranslateImportRun(ctx, WithTargets(units, Upper), "t.xlf"), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  };
  xqTranslateContext whole, alone, first;
  import(xliff, all, &whole);
  import(WithoutPageUnits(xliff, 1), second, &alone);
  import(WithoutPageUnits(xliff, 2), first_only, &first);
  EXPECT_FALSE(HasWarning(whole, "not imported")) << Joined(whole.warnings);
  EXPECT_FALSE(HasWarning(whole, "not found")) << Joined(whole.warnings);
  // Units whose capitals are their source (numbers alone) change nothing.
  EXPECT_GT(alone.imported, 200);
  EXPECT_EQ(whole.imported, first.imported + alone.imported);
  const std::string page2 = Words(test::PdfText(all, 2, 2));
  EXPECT_NE(page2.find("1817 FUNC SAVEDECODEDSTREAMCONTENT(CTX"), std::string::npos) << page2;
  EXPECT_EQ(page2, Words(test::PdfText(second, 2, 2))) << "page 1's units changed how page 2 took its own";
  for (const std::string& f : {saved, all, second, first_only}) std::remove(f.c_str());
}

// A nameless Type 3 font the font list names (for a letter it lacks) is
// saved as the file had it: the name is the engine's own mark, and a file
// read again by it would read its pages by another font name.
TEST(TranslateTest, ANamelessType3FontIsSavedWithoutTheNameTheFontListGaveIt) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string path = Temp("type3_named.pdf"), saved = Temp("type3_named_saved.pdf"),
                    out = Temp("type3_named_imported.pdf");
  std::ofstream(path, std::ios::binary) << Type3Pdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(path, saved, &xliff), 0) << yzvErrorMessage();
  const size_t tgt = xliff.find("<target/>");
  ASSERT_NE(tgt, std::string::npos) << xliff;
  xliff.replace(tgt, 9, "<target>abc Zebra</target>");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, xliff, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Words(test::PdfText(out)), "abc Zebra");
  const std::string dump = ::kyv::Qestra::Run("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  const size_t type3 = dump.find("/Subtype /Type3");
  ASSERT_NE(type3, std::string::npos);
  const size_t begin = dump.rfind(" obj", type3), end = dump.find("endobj", type3);
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(dump.substr(begin, end - begin).find("/Name"), std::string::npos) << dump.substr(begin, end - begin);
  for (const std::string& f : {path, saved, out}) std::remove(f.c_str());
}

// Longer text in capitals beside formulas. On pysample-GeoTopo p90 the
// item "(a) Ist △ABC ein Dreieck, …" (read as one line with its formula,
// in the box of the exercises above it) grows past its box. On p82 "eine
// hyperbolische Gerade." is set from the box's left over the formula
// "Ġ1 ∪ G2" before it. On pdfcpu-itu-t81 p38 "<MCU 1>, <MCU 2>, … <MCU
// Ri>" runs over its own subscripts. Glyphs of the boxes' formulas already
// met as deeply (a dot over ∪, a subscript under its letter), which hid the
// new pairs from the lines' check; the import now says each box is overset.
TEST(TranslateTest, TextRunOnOverAFormulaOrALineBesideItIsOverset) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    int page;
    const char* unit;  // a piece of the unit's source
    const char* more;  // words the translation adds
    float left, top;   // where the box's text begins
  };
  const Case cases[] = {
      {"pysample-GeoTopo-komprimiert.pdf", 90, "ein Dreieck, in dem die Seiten",
       " (A) IST EIN DREIECK, IN DEM DIE SEITEN", 118, 719},
      {"pysample-GeoTopo-komprimiert.pdf", 82, "eine hyperbolische Gerade.", " EINE HYPERBOLISCHE", 192, 139},
      {"pdfcpu-itu-t81.pdf", 38, "&lt;MCU   &gt;&#13;", " &lt;MCU &gt;, &lt;MCU", 101, 341},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " p" + std::to_string(c.page));
    const std::string whole = kyv::testing::CorpusPath(c.file);
    if (access(whole.c_str(), R_OK) != 0) continue;
    const std::string pdf = Temp("formula_page.pdf"), saved = Temp("formula_page_saved.pdf");
    ASSERT_EQ(WEXITSTATUS(std::system(
                  ("qpdf --empty --pages '" + whole + "' " + std::to_string(c.page) + " -- '" + pdf + "'").c_str())),
              0);
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
    const size_t at = xliff.find(c.unit);
    ASSERT_NE(at, std::string::npos) << xliff;
    const size_t s0 = xliff.rfind("<source>", at) + 8, s1 = xliff.find("</source>", at);
    const size_t t0 = xliff.find("<target/>", s1);
    ASSERT_NE(t0, std::string::npos);
    xliff.replace(t0, 9, "<target>" + Upper(xliff.substr(s0, s1 - s0)) + c.more + "</target>");
    std::vector<std::string> warnings;
    ASSERT_NO_FATAL_FAILURE(ImportOneUnit(saved, xliff, &warnings));
    bool said = false;
    for (const std::string& w : warnings) {
      float run = 0, x = 0, y = 0;
      int page = 0;
      const size_t from = w.find("Overset by ");
      if (from == std::string::npos ||
          std::sscanf(w.c_str() + from, "Overset by %f points on page %d in the text box at %f, %f", &run, &page, &x,
                      &y) != 4) {
        continue;
      }
      EXPECT_EQ(page, 1) << w;
      EXPECT_GT(run, 2.0f) << w;
      said = said || (std::fabs(x - c.left) < 2 && std::fabs(y - c.top) < 2);
    }
    EXPECT_TRUE(said) << Joined(warnings);
    std::remove(pdf.c_str());
    std::remove(saved.c_str());
  }
}

// Text of a box grown into a gap of its line where another box's glyph
// stands: a formula's letters set apart by positioning ("s", "C", "C",
// "S", a letter's width and a half from each other) with a smaller "vu"
// standing low in the first gap, as a subscript does; a heading's "(Ns =
// 1)" whose "=" is drawn apart in another face. The line's glyphs reached
// across the gap before, so the check took it for the box's own ink and
// the import answered OK with the new text over "vu" or "=". It now says
// the box is overset, naming it.
TEST(TranslateTest, TextGrownOverAGlyphStandingInAGapOfItsLineIsOverset) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  struct Case {
    const char* content;  // between the paragraphs above and below
    const char* source;   // the grown unit, and the unit of the glyph in its gap
    const char* other;
    const char* target;
    const char* box;
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 1 0 0 1 100 640 Tm [(s) -1500 (C) -1500 (C) -1500 (S)] TJ ET\n"
       "BT /F1 7 Tf 1 0 0 1 107 636 Tm (vu) Tj ET\n",
       "sCCS", "vu", "SCCS SCCS", "at 100, 648"},
      {"BT /F1 12 Tf 1 0 0 1 72 680 Tm (Non-interleaved order \\(Ns ) Tj 1 0 0 1 234 680 Tm ( 1\\)) Tj ET\n"
       "BT /F2 12 Tf 1 0 0 1 225 681 Tm (=) Tj ET\n",
       "Non-interleaved order (Ns  1)", "=", "NON-INTERLEAVED ORDERS (NS  1)", "at 72, 688"},
  };
  std::string widths;
  for (int c = 32; c <= 122; ++c) widths += "500 ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string content =
        "BT /F1 12 Tf 72 740 Td (Some text above the formula that is a paragraph of its own.) Tj ET\n" +
        std::string(c.content) + "BT /F1 12 Tf 72 600 Td (Some text below the formula that is a paragraph of its own.) Tj ET\n";
    const std::string pdf = test::WriteTemp(
        "translate_formula_gap.pdf",
        test::MakePdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
            "/F2 6 0 R >> >> >>",
            test::Stream(content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding /WinAnsiEncoding /FirstChar 32 "
            "/LastChar 122 /Widths [" +
                widths + "] >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FirstChar 32 /LastChar 122 /Widths [" + widths + "] >>",
        }));
    const std::string saved = Temp("formula_gap_saved.pdf");
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
    // The grown line is one unit, the glyph in its gap another.
    const size_t unit = xliff.find("<source>" + std::string(c.source) + "</source>");
    ASSERT_NE(unit, std::string::npos) << xliff;
    ASSERT_NE(xliff.find("<source>" + std::string(c.other) + "</source>"), std::string::npos) << xliff;
    const size_t t0 = xliff.find("<target/>", unit);
    ASSERT_NE(t0, std::string::npos);
    xliff.replace(t0, 9, "<target>" + std::string(c.target) + "</target>");
    std::vector<std::string> warnings;
    ASSERT_NO_FATAL_FAILURE(ImportOneUnit(saved, xliff, &warnings));
    const std::string all = Joined(warnings);
    EXPECT_NE(all.find("Overset by "), std::string::npos) << all;
    EXPECT_NE(all.find("on page 1 in the text box " + std::string(c.box)), std::string::npos) << all;
    std::remove(pdf.c_str());
    std::remove(saved.c_str());
  }
}

// Labels of a diagram turned a quarter, as a flow chart's are: "Multiple
// times" reading up the page and, further along its line, "Tq", a box of
// its own. In capitals and longer the first is set anew in its frame: its
// new line goes across the page (toward "Other label", 40 points on), not
// along its line over "Tq", as it did with a warning naming the box. Where
// it is said not to fit, the warning names the grown box.
TEST(TranslateTest, ATurnedLabelGrownKeepsClearOfTheNextAlongItsLine) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  std::string widths;
  for (int c = 32; c <= 122; ++c) widths += "500 ";
  const std::string content =
      "BT /F1 12 Tf 72 720 Td (Some text above the figure that is a paragraph of its own.) Tj ET\n"
      "BT /F1 9 Tf 0 1 -1 0 200 400 Tm (Multiple times) Tj ET\n"
      "BT /F1 9 Tf 0 1 -1 0 200 480 Tm (Tq) Tj ET\n"
      "BT /F1 9 Tf 0 1 -1 0 240 400 Tm (Other label) Tj ET\n"
      "BT /F1 12 Tf 72 200 Td (Some text below the figure that is a paragraph of its own.) Tj ET\n";
  const std::string pdf = test::WriteTemp(
      "translate_turned_labels.pdf",
      test::MakePdf({
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
          ">> >> >>",
          test::Stream(content),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding /WinAnsiEncoding /FirstChar 32 "
          "/LastChar 122 /Widths [" +
              widths + "] >>",
      }));
  const std::string saved = Temp("turned_labels_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  const size_t unit = xliff.find("<source>Multiple times</source>");
  ASSERT_NE(unit, std::string::npos) << xliff;
  ASSERT_NE(xliff.find("<source>Tq</source>"), std::string::npos) << xliff;
  const size_t t0 = xliff.find("<target/>", unit);
  ASSERT_NE(t0, std::string::npos);
  xliff.replace(t0, 9, "<target>MULTIPLE TIMES MULTIPLE</target>");
  const std::string out = Temp("turned_labels_out.pdf");
  std::string all;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, xliff, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 1);
    all = Joined(ctx.warnings);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  if (all.find("Overset by ") != std::string::npos) {
    EXPECT_NE(all.find("on page 1 in the text box at 194, 463"), std::string::npos) << all;
  } else {
    EXPECT_EQ(all.find("prints over"), std::string::npos) << all;
  }
  // The label's words stay along its old extent (400 to 463 up the page,
  // 329 to 392 from its top), short of "Tq" (480 up), and before "Other
  // label" across the page.
  int words = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text != "MULTIPLE" && w.text != "TIMES") continue;
    ++words;
    EXPECT_GE(w.yMin, 792 - 463 - 0.5) << w.text << "\n" << all;
    EXPECT_LE(w.yMax, 792 - 400 + 0.5) << w.text << "\n" << all;
    EXPECT_LT(w.xMax, 232) << w.text << "\n" << all;
  }
  EXPECT_EQ(words, 3) << all;
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A table's header cell whose longer text wraps to one more line than the
// cell holds: its last line's descent crossed the rule under the cell
// already, and that rule still bounds the cell. The text is set smaller
// to stand over the rule, as any cell's is, and the import says so,
// naming the box. Taken for a rule drawn through the text, it let the
// fourth line be set across it (told as printed over and overset).
TEST(TranslateTest, AHeaderCellGrownPastTheRuleUnderItIsSetSmallerOverIt) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string whole = kyv::testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  if (access(whole.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << whole;
  const std::string pdf = Temp("header_page.pdf"), saved = Temp("header_page_saved.pdf"),
                    out = Temp("header_page_out.pdf");
  ASSERT_EQ(WEXITSTATUS(std::system(("qpdf --empty --pages '" + whole + "' 76 -- '" + pdf + "'").c_str())), 0);
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  // The first column's header: "If line 43 (taxable income) is-", three lines.
  const size_t at = xliff.find("(taxable");
  ASSERT_NE(at, std::string::npos) << xliff;
  const size_t s0 = xliff.rfind("<source>", at) + 8, s1 = xliff.find("</source>", at);
  const size_t t0 = xliff.find("<target/>", s1);
  ASSERT_NE(t0, std::string::npos);
  xliff.replace(t0, 9, "<target>" + Upper(xliff.substr(s0, s1 - s0)) + " IF LINE 43</target>");
  std::vector<std::string> warnings;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, xliff, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 1);
    warnings = ctx.warnings;
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  bool reduced = false, crossed = false, overset = false;
  for (const std::string& w : warnings) {
    const bool box = w.find("text box at 46, 757") != std::string::npos;
    reduced = reduced || (box && w.find("Font size reduced to ") != std::string::npos);
    crossed = crossed || (box && w.find("Printed over") != std::string::npos);
    overset = overset || (box && w.find("Overset") != std::string::npos);
  }
  const std::string all = Joined(warnings);
  EXPECT_TRUE(reduced) << all;
  EXPECT_FALSE(crossed) << all;
  EXPECT_FALSE(overset) << all;
  // Every word of the cell, the added "LINE 43" too, ends over the top of
  // the cell under it ("At").
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  double below = 1e9;
  for (const test::WordBox& w : words) {
    if (w.page == 0 && w.text == "At" && w.xMin < 60) below = std::min(below, w.yMin);
  }
  ASSERT_LT(below, 1e9);
  int cell = 0;
  for (const test::WordBox& w : words) {
    if (w.page != 0 || w.xMin > 100 || w.yMin >= below || w.yMin < 30) continue;
    ++cell;
    EXPECT_LT(w.yMax, below) << w.text << "\n" << all;
  }
  EXPECT_GE(cell, 7) << all;
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Rows of a small table, each drawn as one line of three cells far apart
// (a name, then two columns of figures set flush right), each cell's text
// and the blank after it drawn apart, in Helvetica with its widths given:
// the page reads each row as one line, one unit.
std::string FigureRowsPdf() {
  // Helvetica's widths of the characters the rows use; 556 for the rest.
  auto width = [](char c) {
    switch (c) {
      case ' ': case ',': return 278;
      case 'A': case 'P': return 667;
      case 'O': return 778;
      case 'l': return 222;
      case 'm': return 833;
      case 'r': return 333;
      case 's': return 500;
      default: return 556;
    }
  };
  std::string widths;
  for (char c = 32; c <= 122; ++c) widths += std::to_string(width(c)) + " ";
  auto text_width = [&](const std::string& t) {
    double w = 0;
    for (char c : t) w += width(c) * 0.01;  // at 10 points
    return w;
  };
  const std::vector<std::vector<std::string>> rows = {
      {"Apples", "1,234", "5,600"}, {"Oranges", "7", "12,345"}, {"Plums", "89", "4,000"}};
  std::string content;
  char buf[160];
  for (size_t r = 0; r < rows.size(); ++r) {
    const double y = 700 - 24.0 * double(r);
    // The name at the left; each figure ends at its column's right.
    const double xs[3] = {72, 170 - text_width(rows[r][1]), 250 - text_width(rows[r][2])};
    for (int c = 0; c < 3; ++c) {
      const std::string& t = rows[r][size_t(c)];
      std::snprintf(buf, sizeof buf, "BT /F1 10 Tf 1 0 0 1 %.3f %.1f Tm (%s) Tj ET BT /F1 10 Tf 1 0 0 1 %.3f %.1f Tm ( ) Tj ET\n",
                    xs[c], y, t.c_str(), xs[c] + text_width(t), y);
      content += buf;
    }
  }
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      test::Stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 122 "
      "/Widths [" + widths + "] >>",
  });
}

// Where each word of the page's lines starts and ends (display x), by its
// text: the first of each.
std::map<std::string, std::pair<float, float>> WordPlaces(GalleySession& session) {
  std::map<std::string, std::pair<float, float>> out;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(session.doc, 0, &boxes) != 0) return out;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      std::string word;
      float start = 0, end = 0;
      for (int i = 0; i <= l->count; ++i) {
        const XQTextVisual* c = i < l->count ? l->chars[i] : nullptr;
        const bool ink = c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
        if (ink) {
          if (word.empty()) start = xqPageToDisplay(l->page, xqTLCharStart(c)).x;
          word += char(xqTLCharCode(c));
          end = xqPageToDisplay(l->page, xqTLCharEnd(c)).x;
        } else if (!word.empty()) {
          out.emplace(word, std::make_pair(start, end));
          word.clear();
        }
      }
    }
  }
  return out;
}

std::string UpperPlus(std::string s) { return Upper(s) + " PLUS"; }

// A table row the page reads as one line is one unit; its translation goes
// back cell by cell, each cell's text where the old one stood: the names
// from their start, the figures flush with their columns' right, the words
// a unit gained with the cell they follow. Set from the row's start as one
// line of words, the figures ran left into the cells before them.
TEST(TranslateTest, ATableRowReadAsOneLineKeepsItsCellsInTheirColumns) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("translate_figure_rows.pdf", FigureRowsPdf());
  const std::string saved = Temp("figure_rows_saved.pdf"), out = Temp("figure_rows_upper.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  // One unit a row, as the fault needs.
  std::vector<std::string> sources;
  for (const auto& [id, text] : Units(xliff)) sources.push_back(Words(text));
  ASSERT_NE(std::find(sources.begin(), sources.end(), "Oranges 7 12,345"), sources.end()) << xliff;
  std::map<std::string, std::pair<float, float>> before;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    before = WordPlaces(session);
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, WithTargets(xliff, UpperPlus), "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 3);
    for (const std::string& w : ctx.warnings) EXPECT_EQ(w.find("cells"), std::string::npos) << w;
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  GalleySession again;
  ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
  const std::map<std::string, std::pair<float, float>> after = WordPlaces(again);
  EXPECT_NE(Words(test::PdfText(out)).find("ORANGES 7 12,345 PLUS"), std::string::npos) << test::PdfText(out);
  struct Case {
    const char* before;
    const char* after;
    bool end;  // compared at the word's end (a figure), else at its start
  };
  const Case cases[] = {
      {"Apples", "APPLES", false}, {"Oranges", "ORANGES", false}, {"1,234", "1,234", true}, {"7", "7", true},
      {"89", "89", true},          {"5,600", "5,600", false},     {"12,345", "12,345", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(before.count(c.before) && after.count(c.after)) << c.before;
    const float was = c.end ? before[c.before].second : before[c.before].first;
    const float now = c.end ? after.at(c.after).second : after.at(c.after).first;
    // The last column's figures end where they did, PLUS and all: they
    // start left of where they did by the width it added.
    if (!c.end) {
      EXPECT_LE(now, was + 0.5f) << c.after;
      continue;
    }
    EXPECT_NEAR(now, was, 0.5f) << c.after;
  }
  EXPECT_NEAR(after.at("APPLES").first, before["Apples"].first, 0.5f);
  // Each row's last cell, PLUS with it, ends at its column's right, past
  // the cell before it.
  EXPECT_NEAR(after.at("PLUS").second, before["5,600"].second, 0.5f);
  EXPECT_GT(after.at("12,345").first, after.at("7").second + 2);
  EXPECT_GT(after.at("1,234").first, after.at("APPLES").second + 2);
  const std::string lost = Temp("figure_rows_lost.pdf");
  {
    // One word for the row's three cells tells no cell apart; a name too
    // long for its row leaves its figures no room in their columns. Each
    // row goes in as one line of words, and the import says the columns
    // went.
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    std::string changed = Replace(xliff, "<source>Apples 1,234 5,600 </source>\n<target/>",
                                  "<source>Apples 1,234 5,600 </source>\n<target>Pommes</target>");
    changed = Replace(changed, "<source>Oranges 7 12,345 </source>\n<target/>",
                      "<source>Oranges 7 12,345 </source>\n<target>Oranges of a very long name indeed 7 12,345</target>");
    ASSERT_EQ(Count(changed, "<target/>"), Count(xliff, "<target/>") - 2);
    ASSERT_EQ(xqTranslateImportRun(&ctx, changed, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 2);
    EXPECT_TRUE(HasWarning(ctx, "could not be told apart into the 3 cells of its table row")) << ctx.warnings.size();
    EXPECT_TRUE(HasWarning(ctx, "does not fit its cells")) << ctx.warnings.size();
    // It names the box the row stands in, as an overset does, so that the
    // row can be found on its page.
    bool named = false;
    for (const std::string& w : ctx.warnings) {
      float x = 0, y = 0;
      int page = 0;
      const size_t at = w.find("does not fit its cells in the text box at ");
      if (at == std::string::npos) continue;
      ASSERT_EQ(std::sscanf(w.c_str() + at, "does not fit its cells in the text box at %f, %f on page %d", &x, &y, &page),
                3)
          << w;
      EXPECT_EQ(page, 1) << w;
      EXPECT_NEAR(x, before["Oranges"].first, 3.0f) << w;
      EXPECT_TRUE(y > 0 && y < 800) << w;
      EXPECT_NE(w.find(": some of its cells stand off their columns"), std::string::npos) << w;
      named = true;
    }
    EXPECT_TRUE(named);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, lost), 0) << yzvErrorMessage();
  }
  // The words of the row that lost its columns stand a word space apart.
  EXPECT_NE(Words(test::PdfText(lost)).find("indeed 7 12,345"), std::string::npos) << test::PdfText(lost);
  std::remove(lost.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A page of contents: each entry a title, a leader of dots and its page
// number flush with the right at 500. The first two entries draw their
// dots as a run of their own from a column at 180; the last two write the
// title and the dots as one run, one with its number in roman figures.
std::string ContentsPdf() {
  auto width = [](char c) {  // Helvetica's, at 11 points
    switch (c) {
      case ' ': case '.': case 'I': case 't': case 'i': return 278 * 0.011;
      case 'r': return 333 * 0.011;
      case 'c': case 's': case 'v': case 'x': return 500 * 0.011;
      case 'l': return 222 * 0.011;
      case 'G': return 778 * 0.011;
      case 'A': return 667 * 0.011;
      default: return 556 * 0.011;
    }
  };
  auto text_width = [&](const std::string& t) {
    double w = 0;
    for (char c : t) w += width(c);
    return w;
  };
  struct Entry {
    const char* title;
    const char* page;
    bool column;
  };
  const Entry entries[] = {
      {"Introduction", "5", true}, {"Getting started", "12", true}, {"Advanced topics", "27", false}, {"Index", "iv", false}};
  std::string widths;
  for (char c = 32; c <= 122; ++c) widths += std::to_string(int(std::lround(width(c) / 0.011))) + " ";
  std::string content;
  char buf[512];
  double y = 700;
  for (const Entry& e : entries) {
    const double number_x = 500 - text_width(e.page);
    const double dots_x = e.column ? 180 : 72 + text_width(std::string(e.title) + " ");
    const std::string dots(size_t((number_x - 3 - dots_x) / width('.')), '.');
    if (e.column) {
      std::snprintf(buf, sizeof buf, "BT /F1 11 Tf 72 %.1f Td (%s ) Tj ET BT /F1 11 Tf 180 %.1f Td (%s ) Tj ET\n", y,
                    e.title, y, dots.c_str());
    } else {
      std::snprintf(buf, sizeof buf, "BT /F1 11 Tf 72 %.1f Td (%s %s) Tj ET\n", y, e.title, dots.c_str());
    }
    content += buf;
    std::snprintf(buf, sizeof buf, "BT /F1 11 Tf %.3f %.1f Td (%s) Tj ET\n", number_x, y, e.page);
    content += buf;
    y -= 20;
  }
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      test::Stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 122 "
      "/Widths [" + widths + "] >>",
  });
}

// The title of a contents entry said twice, its leader and page number
// copied as they stand; the index's title said shorter.
std::string TitleTwice(std::string s) {
  const size_t dots = s.find("....");
  if (dots == std::string::npos) return s;
  if (s.rfind("Index", 0) == 0) return "Ix " + s.substr(dots);
  return s.substr(0, dots) + s.substr(0, dots) + s.substr(dots);
}

// A contents entry whose translated title is longer or shorter keeps its
// leader and its page number on its line, the number where it stood: the
// leader is given the dots that fit between the new title and where it
// ended. The
// dots the translation copied pushed the number off its column onto a
// line of its own, over the next entry, with a warning that its cells had
// moved.
TEST(TranslateTest, AContentsEntryKeepsItsLeaderAndPageNumberInPlace) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("translate_contents.pdf", ContentsPdf());
  const std::string saved = Temp("contents_saved.pdf"), out = Temp("contents_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  // One unit an entry, its leader and number with it.
  const auto units = Units(xliff);
  ASSERT_EQ(units.size(), 4u) << xliff;
  for (const auto& [id, text] : units) ASSERT_NE(text.find("...."), std::string::npos) << text;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, WithTargets(xliff, TitleTwice), "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 4);
    for (const std::string& w : ctx.warnings) ADD_FAILURE() << w;
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  const std::vector<test::WordBox> was = test::PdfWordBoxes(pdf), now = test::PdfWordBoxes(out);
  struct Case {
    const char* page;
    double slack;  // an entry read as one run ends within a dot of its place
  };
  for (const Case& c : {Case{"5", 0.5}, Case{"12", 0.5}, Case{"27", 3.1}, Case{"iv", 3.1}}) {
    SCOPED_TRACE(c.page);
    auto find = [&](const std::vector<test::WordBox>& words, const std::string& text) {
      return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
    };
    const auto before = find(was, c.page), after = find(now, c.page);
    ASSERT_TRUE(before != was.end() && after != now.end()) << test::PdfText(out);
    // On its line, at its column.
    EXPECT_NEAR(after->yMin, before->yMin, 0.5) << test::PdfText(out);
    EXPECT_LE(after->xMax, before->xMax + 0.5);
    EXPECT_GE(after->xMax, before->xMax - c.slack);
    // The leader before it, after the new title, on the same line.
    const auto leader = after - 1;
    ASSERT_GT(leader - now.begin(), 1);
    EXPECT_EQ(leader->text.find_first_not_of('.'), std::string::npos) << leader->text;
    EXPECT_GE(leader->text.size(), 3u);
    EXPECT_NEAR(leader->yMin, after->yMin, 0.5);
    EXPECT_LT(leader->xMax, after->xMin);
    EXPECT_GT(leader->xMin, (leader - 1)->xMax);
    EXPECT_NEAR((leader - 1)->yMin, after->yMin, 0.5) << (leader - 1)->text;
  }
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Replace Text fits a contents entry's leader as the import does: a title
// replaced by a longer or a shorter one takes dots off its leader or is
// given more, its page number kept on its line at its column, without the
// warning that the row's cells stand off their columns. Each entry's
// leader drawn as a run of its own, or with its title as one run.
TEST(TranslateTest, ReplacingAContentsTitleFitsItsLeaderAndKeepsThePageNumber) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("replace_contents.pdf", ContentsPdf());
  const std::string out = Temp("replace_contents_out.pdf");
  struct Case {
    const char* from;
    const char* to;
    const char* page;
    double slack;  // an entry read as one run ends within a dot of its place
  } cases[] = {
      {"Introduction", "A much longer introduction", "5", 0.5},
      {"Getting started", "Start", "12", 0.5},
      {"Advanced topics", "Advanced topics and how to use them", "27", 3.1},
      {"Index", "Ix", "iv", 3.1},
  };
  const std::vector<test::WordBox> was = test::PdfWordBoxes(pdf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(pdf, out, {ReplacePair{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    for (const std::string& w : counts.warnings) ADD_FAILURE() << w;
    const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
    auto find = [&](const std::vector<test::WordBox>& words, const std::string& text) {
      return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
    };
    const auto before = find(was, c.page), after = find(now, c.page);
    ASSERT_TRUE(before != was.end() && after != now.end()) << test::PdfText(out);
    // On its line, at its column.
    EXPECT_NEAR(after->yMin, before->yMin, 0.5) << test::PdfText(out);
    EXPECT_LE(after->xMax, before->xMax + 0.5) << test::PdfText(out);
    EXPECT_GE(after->xMax, before->xMax - c.slack) << test::PdfText(out);
    // The leader between the new title and the number, on their line.
    const auto leader = after - 1;
    ASSERT_GT(leader - now.begin(), 1);
    EXPECT_EQ(leader->text.find_first_not_of('.'), std::string::npos) << leader->text;
    EXPECT_GE(leader->text.size(), 3u);
    EXPECT_NEAR(leader->yMin, after->yMin, 0.5);
    EXPECT_LT(leader->xMax, after->xMin);
    EXPECT_GT(leader->xMin, (leader - 1)->xMax);
    EXPECT_NEAR((leader - 1)->yMin, after->yMin, 0.5) << (leader - 1)->text;
    // The leader ends where it ended.
    const auto leader_was = before - 1;
    EXPECT_NEAR(leader->xMax, leader_was->xMax, c.slack + 0.5) << test::PdfText(out);
  }
  std::remove(pdf.c_str());
  std::remove(out.c_str());
}

// A contents title whose words the page set apart by a move of the pen,
// and one whose leader is spaced out by letter spacing, each made shorter:
// the first's leader is measured from the title as the line shows it, and
// given the dots that reach where it ended (summed from the letters'
// widths, the title read short by its gap and the leader ran on past its
// figure); the second keeps its dots, as new ones would go in at their
// own advance, closer than its own. A third's dots are set apart by
// offsets inside the title's string, as TeX sets them, more dots than
// letters: read at their advance on the edited line, they closed up.
TEST(TranslateTest, AShorterContentsTitleWithAGapOrASpacedLeaderKeepsItsFigureClear) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  std::string tex_leader = "[(Aged and new) -1000 (.)";
  for (int k = 1; k < 15; ++k) tex_leader += " -500 (.)";
  tex_leader += "] TJ";
  const std::string pdf = test::WriteTemp(
      "replace_contents_gaps.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream("BT /F1 11 Tf 72 700 Td [(Aged) -2000 (6 and older)] TJ ( . . . . . . . . . . . .) Tj "
                                  "ET BT /F1 11 Tf 300 700 Td (266) Tj ET\n"
                                  "BT /F1 11 Tf 72 680 Td (Severe and lasting) Tj 3 Tc ( .........) Tj 0 Tc ET "
                                  "BT /F1 11 Tf 300 680 Td (993) Tj ET\n"
                                  "BT /F1 11 Tf 72 660 Td " + tex_leader + " ET BT /F1 11 Tf 400 660 Td (12) Tj ET"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  const std::string out = Temp("replace_contents_gaps_out.pdf");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(pdf, out, {ReplacePair{"and", "or", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 3);
  for (const std::string& w : counts.warnings) ADD_FAILURE() << w;
  const std::vector<test::WordBox> was = test::PdfWordBoxes(pdf), now = test::PdfWordBoxes(out);
  struct Row {
    const char* figure;
    double reach;  // how far short of where it ended the leader may end
    int dots;      // 0: any number
  };
  for (const Row& r : {Row{"266", 6.2, 0}, Row{"993", 1e9, 9}, Row{"12", 1e9, 15}}) {
    SCOPED_TRACE(r.figure);
    auto row = [&](const std::vector<test::WordBox>& words, double* leader_end, int* dots, int* runs,
                   double* figure_x) {
      const auto f = std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == r.figure; });
      ASSERT_TRUE(f != words.end()) << test::PdfText(out);
      *figure_x = f->xMin;
      *leader_end = 0;
      *dots = *runs = 0;
      for (const test::WordBox& w : words) {
        if (std::fabs(w.yMin - f->yMin) > 0.5 || w.text.find_first_not_of('.') != std::string::npos) continue;
        *leader_end = std::max(*leader_end, w.xMax);
        *dots += int(w.text.size());
        ++*runs;
      }
    };
    double end_was = 0, end_now = 0, x_was = 0, x_now = 0;
    int dots_was = 0, dots_now = 0, runs_was = 0, runs_now = 0;
    row(was, &end_was, &dots_was, &runs_was, &x_was);
    row(now, &end_now, &dots_now, &runs_now, &x_now);
    EXPECT_NEAR(x_now, x_was, 0.5) << test::PdfText(out);
    EXPECT_LE(end_now, end_was + 0.5) << test::PdfText(out);
    EXPECT_GE(end_now, end_was - r.reach) << test::PdfText(out);
    if (r.dots) {
      EXPECT_EQ(dots_now, r.dots) << test::PdfText(out);
    }
    // The dots stand as far apart as they did: as many to a word.
    EXPECT_EQ(dots_now * runs_was, dots_was * runs_now) << test::PdfText(out);
  }
  std::remove(pdf.c_str());
  std::remove(out.c_str());
}

// A contents line as TeX sets it: the number, the title, then its dots at
// a column of their own, set apart by offsets inside one string, and the
// page number in a column of its own. The title made longer carries the
// leader on with it: the dots keep their pitch and those the new title
// takes go, so that the leader ends clear of the page number, which
// stays in its column (read as the room after the title, a dot too many
// was kept, the row did not fit its cells and its box was shrunk). A
// leader set further off its title has that gap closed by the reflow, and
// moves less than the title grew: the dots that still fit stay (taken for
// the whole growth, the leader ended 30 points short of where it ended).
TEST(TranslateTest, ALongerContentsTitleDropsOffsetSpacedDotsAtTheirPitch) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  struct Leader {
    double figure = 0, figure_size = 0, end = 0, pitch = 0;
    int dots = 0;
  };
  const auto read = [](const std::vector<test::WordBox>& words, const std::string& figure) {
    Leader r;
    const auto f = std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == figure; });
    if (f == words.end()) return r;
    r.figure = f->xMin;
    r.figure_size = f->yMax - f->yMin;
    double first = 1e9;
    for (const test::WordBox& w : words) {
      if (std::fabs(w.yMin - f->yMin) > 0.5 || w.text.find_first_not_of('.') != std::string::npos) continue;
      first = std::min(first, w.xMin);
      r.end = std::max(r.end, w.xMax);
      r.dots += int(w.text.size());
    }
    if (r.dots > 1) r.pitch = (r.end - first) / double(r.dots);
    return r;
  };
  // The gap from the title to its leader (thousandths of an em), and the
  // leader's dots.
  for (const auto& [gap, dots] : {std::pair{1000, 30}, std::pair{3000, 26}}) {
    SCOPED_TRACE(gap);
    std::string line = "BT /F1 10 Tf 72 700 Td [(1.5) -1100 (Closeness) -" + std::to_string(gap) + " (.)";
    for (int k = 1; k < dots; ++k) line += " -567 (.)";
    line += "] TJ ET BT /F1 10 Tf 412 700 Td (14) Tj ET\n";
    std::string next = "BT /F1 10 Tf 72 686 Td [(1.6) -1100 (Paths) -1000 (.)";
    for (int k = 1; k < 32; ++k) next += " -567 (.)";
    next += "] TJ ET BT /F1 10 Tf 412 686 Td (17) Tj ET";
    const std::string pdf = test::WriteTemp(
        "replace_contents_tex_longer.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >> >>",
                       test::Stream(line + next),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    const std::string out = Temp("replace_contents_tex_longer_out.pdf");
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(pdf, out, {ReplacePair{"Closeness", "Closeness and bounds", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    for (const std::string& w : counts.warnings) ADD_FAILURE() << w;
    const std::vector<test::WordBox> was = test::PdfWordBoxes(pdf), now = test::PdfWordBoxes(out);
    const Leader before = read(was, "14"), after = read(now, "14");
    ASSERT_GT(before.dots, 20) << test::PdfText(pdf);
    ASSERT_GT(after.dots, 3) << test::PdfText(out);
    // The page number where it stood, at its size; the dots as far apart
    // as they were, fewer of them, ending no further on than they did and
    // short of it by less than a dot.
    EXPECT_NEAR(after.figure, before.figure, 0.5) << test::PdfText(out);
    EXPECT_NEAR(after.figure_size, before.figure_size, 0.2) << test::PdfText(out);
    EXPECT_NEAR(after.pitch, before.pitch, 0.1) << test::PdfText(out);
    EXPECT_LT(after.dots, before.dots) << test::PdfText(out);
    EXPECT_LE(after.end, before.end + 0.5) << test::PdfText(out);
    EXPECT_GE(after.end, before.end - before.pitch - 0.5) << test::PdfText(out);
    // The line not edited stands as it did.
    const Leader other_was = read(was, "17"), other_now = read(now, "17");
    EXPECT_EQ(other_now.dots, other_was.dots);
    EXPECT_NEAR(other_now.figure, other_was.figure, 0.5);
    std::remove(pdf.c_str());
    std::remove(out.c_str());
  }
}

// How a translated row's words fall to its cells: the words the row and its
// translation share anchor the words between them; words the source holds
// in one cell there go to that cell, as many as the source's go one for
// one, the translator's tabs part the text as they stand; the rest is no
// telling, and the unit is set as one line with a warning.
TEST(TranslateTest, ATranslatedRowsWordsFallToItsCellsOrTheImportSaysItCannotTell) {
  auto cell = [](std::vector<std::u16string> words) {
    XQRowCell c;
    c.words = std::move(words);
    return c;
  };
  const std::vector<XQRowCell> row = {cell({u"TOTAL", u"ASSETS"}), cell({u"1,234"}), cell({u"5,600"})};
  struct Case {
    std::u16string text;
    bool told;
    std::vector<std::pair<size_t, size_t>> parts;  // blank offset, cell
  };
  const Case cases[] = {
      {u"TOTAL ASSETS 1,234 5,600 PLUS", true, {{12, 1}, {18, 2}}},
      {u"Gesamte Aktiva insgesamt 1,234 5,600", true, {{24, 1}, {30, 2}}},
      {u"Aktiva 1,234 5.600", true, {{6, 1}, {12, 2}}},
      {u"Aktiva\t1.234\t5.600", true, {{6, 1}, {12, 2}}},
      {u"Aktiva\t1.234 5.600", false, {}},
      {u"Aktiva 1.234", false, {}},
      {u"1,234 Aktiva 5,600", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<XQRowPart> parts;
    const bool told = xqTranslateRowParts(row, c.text, &parts);
    EXPECT_EQ(told, c.told) << yzvUtf16ToUtf8(c.text.data(), c.text.size());
    if (!told || !c.told) continue;
    std::vector<std::pair<size_t, size_t>> got;
    for (const XQRowPart& p : parts) got.emplace_back(p.at, p.cell);
    EXPECT_EQ(got, c.parts) << yzvUtf16ToUtf8(c.text.data(), c.text.size());
  }
}

TEST(TranslateTest, AWordProcessorsListsKeepTheirItemsAndBulletsThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/lo_numbering.pdf";
  const std::string saved = Temp("lo_numbering_saved.pdf");
  const std::string text_before = test::PdfText(pdf);
  // The bullets read as characters of the private use area.
  const size_t bullets = Occurrences(text_before, "\xEF\x82\xB7") + Occurrences(text_before, "\xEF\x82\xA7");
  ASSERT_EQ(bullets, 3u) << text_before;
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  // The numbered items, their labels at one place, are paragraphs of
  // their own: a unit each, none run into the next.
  int numbered = 0;
  for (const auto& [id, source] : Units(xliff)) {
    SCOPED_TRACE(id + ": " + source);
    EXPECT_EQ(source.find("One 2."), std::string::npos);
    for (const char* item : {"1. One", "2. Two", "3. Three"}) numbered += source == item;
    // A bullet is no text of the unit, nor a blank standing for it.
    EXPECT_FALSE(source.rfind(" Level", 0) == 0);
  }
  EXPECT_EQ(numbered, 3) << xliff;
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    bool imported;
    bool all;  // every item translated, not only "Level 3"
  } cases[] = {
      {"same", [](std::string s) { return s; }, false, false},
      {"translated",
       [](std::string s) {
         for (const auto& [from, to] : {std::pair<const char*, const char*>{"One", "Eins"}, {"Two", "Zwei"},
                                        {"Three", "Drei"}, {"Level 3", "Stufe 3"}, {"Level 1", "Stufe 1"}}) {
           s = Replace(s, from, to);
         }
         return s;
       },
       true, true},
      {"one bullet item", [](std::string s) { return Replace(s, "Level 3", "Stufe 3"); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_EQ(ctx.imported > 0, c.imported);
    // A translated item that fits its line keeps the items' size: its
    // bullet line's text reached past its box's foot already, which gave
    // no cause to set it smaller.
    if (c.imported) {
      const std::vector<float> sizes = WordSizes(session, u"Stufe");
      EXPECT_EQ(sizes.size(), c.all ? 2u : 1u);
      for (float size : sizes) {
        EXPECT_NEAR(size, 11, 0.01);
      }
    }
    const std::string out = Temp("lo_numbering_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    const std::string text = test::PdfText(out);
    std::remove(out.c_str());
    EXPECT_EQ(Occurrences(text, "\xEF\x82\xB7") + Occurrences(text, "\xEF\x82\xA7"), bullets) << text;
    if (!c.imported) {
      EXPECT_EQ(text, text_before);
      continue;
    }
    const char* items[] = {"Eins", "Zwei", "Drei"};
    for (int i = 0; i < 3 && c.all; ++i) {
      const std::string line = LineOf(text, items[i]);
      EXPECT_NE(line.find(std::to_string(i + 1) + "."), std::string::npos) << text;
      for (int j = 0; j < 3; ++j) {
        if (j != i) {
          EXPECT_EQ(line.find(items[j]), std::string::npos) << text;
        }
      }
    }
    for (const char* item : {"Stufe 3", "Stufe 1"}) {
      if (!c.all && std::string(item) != "Stufe 3") continue;
      const std::string line = LineOf(text, item);
      EXPECT_TRUE(line.find("\xEF\x82\xB7") != std::string::npos || line.find("\xEF\x82\xA7") != std::string::npos)
          << item << " in " << text;
    }
  }
  std::remove(saved.c_str());
}

// Three paragraphs far apart, each with a smaller run its own matrix sets
// off its line's baseline: a footnote reference raised 4.5 in a line, a
// footnote's text starting with its number raised 5, and a subscript
// lowered 3.
std::string RaisedRunsPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Base text with a mark) Tj ET\n"
      "BT /F1 7 Tf 186.71 704.5 Td (1) Tj ET\n"
      "BT /F1 12 Tf 190.6 700 Td ( and more words) Tj ET\n"
      "BT /F1 7 Tf 72 505 Td (1) Tj ET\n"
      "BT /F1 10 Tf 75.9 500 Td (  Note text here) Tj ET\n"
      "BT /F1 12 Tf 72 300 Td (Water is H) Tj ET\n"
      "BT /F1 8 Tf 1 0 0 1 128 297 Tm (2) Tj ET\n"
      "BT /F1 12 Tf 132.45 300 Td (O everywhere) Tj ET\n";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

// How far the first `probe` stands above the first letter of `word` on
// the first page's line holding the word, and that letter's height on the
// page (display space); NaN without one.
float HeightAboveWord(GalleySession& session, const std::u16string& word, char16_t probe, float* at_height) {
  *at_height = NAN;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(session.doc, 0, &boxes) != 0) return NAN;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      std::u16string codes;
      for (int i = 0; i < l->count; ++i) codes += char16_t(xqTLCharCode(l->chars[i]));
      const size_t at = codes.find(word), mark = codes.find(probe);
      if (at == std::u16string::npos || mark == std::u16string::npos) continue;
      *at_height = xqPageToDisplay(l->page, xqTLCharStart(l->chars[at])).y;
      return xqPageToDisplay(l->page, xqTLCharStart(l->chars[mark])).y -
             xqPageToDisplay(l->page, xqTLCharStart(l->chars[at])).y;
    }
  }
  return NAN;
}

// A run a matrix of its own raises or lowers at a smaller size writes its
// height above its line's baseline as its style's rise, and a translation
// of its paragraph puts it back at that height: it does not sink onto the
// baseline with the new text, nor lifts the text to its own height where
// it starts the paragraph. A paragraph left as it was keeps it too.
TEST(TranslateTest, RaisedAndLoweredRunsKeepTheirHeightThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("raised_runs.pdf"), saved = Temp("raised_runs_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << RaisedRunsPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  for (const char* rise : {"rise=\"4.5\"", "rise=\"5.0\"", "rise=\"-3.0\""}) {
    EXPECT_NE(xliff.find(rise), std::string::npos) << rise << " in " << xliff;
  }
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    const char16_t* word;  // a word of the paragraph after the import
    char16_t probe;
    float height;
    float baseline;  // the word's, as the page had it
  } cases[] = {
      {"a reference in a line", [](std::string s) { return Replace(s, "Base", "Basis"); }, u"Basis", u'1', 4.5f, 700},
      {"a paragraph left as it was", [](std::string s) { return Replace(s, "Water", "Wasser"); }, u"Base", u'1', 4.5f,
       700},
      {"a footnote starting with its number", [](std::string s) { return Replace(s, "Note", "Anmerkung"); },
       u"Anmerkung", u'1', 5.0f, 500},
      {"a subscript", [](std::string s) { return Replace(s, "Water", "Wasser"); }, u"Wasser", u'2', -3.0f, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_EQ(ctx.imported, 1);
    float baseline = 0;
    EXPECT_NEAR(HeightAboveWord(session, c.word, c.probe, &baseline), c.height, 0.15f);
    EXPECT_NEAR(baseline, c.baseline, 0.15f);
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A paragraph of runs in Helvetica whose widths are all 600 units, so that
// each run's place is known. A raised or lowered run is drawn in its clip
// and, as some layout programs write it, again: once cut to a sliver where
// it meets the next run, and once more there after a fill clipped by the
// next run's glyphs drawn as a clip. `runs` holds (text, lift) per run;
// a line ends after a run whose text ends in '\n'.
std::string RaisedRunsPage(const std::vector<std::pair<std::string, int>>& runs) {
  std::string content;
  const double size = 10, small = 6;
  double x = 72, y = 700;
  auto width = [](const std::string& t, double s) { return 0.6 * s * double(t.size()); };
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return std::string(b);
  };
  auto show = [&](const std::string& t, double s, double at, double base, int mode) {
    return "BT /F1 " + num(s) + " Tf " + std::to_string(mode) + " Tr 1 0 0 1 " + num(at) + " " + num(base) +
           " Tm (" + t + ") Tj ET\n";
  };
  for (size_t k = 0; k < runs.size(); ++k) {
    std::string text = runs[k].first;
    const bool line_end = !text.empty() && text.back() == '\n';
    if (line_end) text.pop_back();
    const int lift = runs[k].second;
    const double s = lift ? small : size, base = y + lift;
    const double w = width(text, s);
    content += "q " + num(x - 0.5) + " " + num(base - 3) + " " + num(w + 1) + " " + num(s + 4) + " re W n\n" +
               show(text, s, x, base, 0) + "Q\n";
    if (lift) {
      // The sliver where the run meets what follows it.
      const double sx = x + w - 0.1;
      content += "q " + num(sx) + " " + num(base) + " 0.1 " + num(s * 0.6) + " re W n\n" + show(text, s, x, base, 0);
      if (k + 1 < runs.size() && !line_end) {
        std::string next = runs[k + 1].first;
        if (!next.empty() && next.back() == '\n') next.pop_back();
        content += "q " + num(x + w - 1) + " " + num(y - 3) + " " + num(width(next, size) + 2) + " 14 re W* n\n" +
                   show(next, size, x + w, y, 7) + num(sx) + " " + num(base) + " 0.1 " + num(s * 0.6) +
                   " re f\n" + show(text, s, x, base, 0) + "Q\n";
      }
      content += "Q\n";
    }
    x += w;
    if (line_end) {
      x = 72;
      y -= 14;
    }
  }
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" + widths + "] >>",
  });
}

// A translation of a paragraph with a raised or lowered run that the file
// also drew in copies cut to slivers (and as the clip of a fill): the
// copies go with the old text, so the page reads the new text once, not
// the old words after the raised run over the new ones, and the import
// says OK only then.
TEST(TranslateTest, CopiesOfARaisedRunsGlyphsGoWithTheOldText) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> runs;
  } cases[] = {
      {"superscript mid-line", {{"the note as told in the\n", 0}, {"law of the 11", 0}, {"th", 4}, {" rule here\n", 0},
                                {"ends the note", 0}}},
      {"superscript at a line end", {{"the note as told in the 11", 0}, {"th\n", 4}, {"rule here ends the note", 0}}},
      {"subscript", {{"the note as told in the\n", 0}, {"water is h", 0}, {"two", -2}, {" and so here\n", 0},
                     {"ends the note", 0}}},
      {"two superscripts", {{"the 1", 0}, {"st", 4}, {" note and the 2", 0}, {"nd", 4}, {" rule here\n", 0},
                            {"ends the note", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Temp("raised_runs.pdf"), out = Temp("raised_runs_out.pdf");
    std::ofstream(pdf, std::ios::binary) << RaisedRunsPage(c.runs);
    const std::string before = Words(test::PdfText(pdf));
    ASSERT_NE(before.find("the note"), std::string::npos) << before;
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(pdf, 0, -1, &xliff), 0) << yzvErrorMessage();
    // Upper-cased outside the inline tags and a third longer.
    const std::string translated = WithTargets(xliff, [](std::string s) {
      bool tag = false;
      for (char& ch : s) {
        if (ch == '<') tag = true;
        if (!tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (ch == '>') tag = false;
      }
      return s + " AND MORE WORDS";
    });
    int32_t changed = 0;
    ASSERT_EQ(TranslateImportPdf(pdf, translated, out, &changed), 0) << yzvErrorMessage();
    EXPECT_GE(changed, 1);
    const std::string text = Words(test::PdfText(out));
    // None of the old words stays, and the new text reads once.
    const auto lower = [](char ch) { return std::islower(static_cast<unsigned char>(ch)) != 0; };
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), lower)) << text;
    EXPECT_EQ(Occurrences(text, "NOTE"), Occurrences(before, "note")) << text;
    EXPECT_EQ(Occurrences(text, "WORDS"), size_t(changed)) << text;
    std::remove(pdf.c_str());
    std::remove(out.c_str());
  }
}

// The lines of text set over a blue panel, in 10-point Helvetica whose
// widths are all 600 units: the first two are one paragraph, the third
// another. `y` is each line's baseline; its hole in the panel runs from 2
// points below it to 7 above, as wide as its text.
struct PanelLine {
  const char* text;
  double y;
};
constexpr PanelLine kPanelLines[] = {{"The panel holds this first line", 700},
                                     {"and this one is the second", 686},
                                     {"A second paragraph stands here", 660}};
constexpr double kPanelLeft = 60, kPanelBottom = 620, kPanelRight = 420, kPanelTop = 740;

double PanelLineWidth(const PanelLine& l) { return 6.0 * double(std::strlen(l.text)); }

// The panel as some layout programs write it: the text drawn first, then
// the panel over it as one fill with a hole cut at each line (drawn the
// other way round, nonzero rule), then each line again in its hole over
// a fill of the panel's colour under the line's clip.
std::string PanelWithHolesPage() {
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return std::string(b);
  };
  auto show = [&](const PanelLine& l) {
    return "BT 0 0 0 rg /F1 10 Tf 1 0 0 1 72 " + num(l.y) + " Tm (" + l.text + ") Tj ET\n";
  };
  std::string content;
  for (const PanelLine& l : kPanelLines) content += show(l);
  content += "0 0 1 rg " + num(kPanelLeft) + " " + num(kPanelBottom) + " m " + num(kPanelRight) + " " +
             num(kPanelBottom) + " l " + num(kPanelRight) + " " + num(kPanelTop) + " l " + num(kPanelLeft) + " " +
             num(kPanelTop) + " l h\n";
  for (const PanelLine& l : kPanelLines) content += "72 " + num(l.y + 7) + " " + num(PanelLineWidth(l)) + " -9 re\n";
  content += "f\n";
  for (const PanelLine& l : kPanelLines) {
    const std::string hole = "72 " + num(l.y - 2) + " " + num(PanelLineWidth(l)) + " 9 re";
    content += "q " + hole + " W n 0 0 1 rg " + hole + " f\n" + show(l) + "Q\n";
  }
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" + widths + "] >>",
  });
}

// A translation imported into text set over a panel keeps the fills the
// file drew in the panel's holes: each hole stays the panel's colour
// wherever the new text goes (a fill is drawing, which an edit of text
// keeps), and every word of the new text over the panel shows its ink
// there. The import took each line's fill away with the copy of its text,
// and a paragraph pushed down by the one above took its fills along: the
// holes showed white across the panel.
TEST(TranslateTest, AnImportKeepsTheFillsInAPanelsHoles) {
  if (!Tools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const struct {
    const char* name;
    std::string (*change)(std::string);
    const char* second;  // the second paragraph as the page reads it after
  } cases[] = {
      {"every paragraph longer",
       [](std::string s) {
         for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
         return s + " AND MORE WORDS";
       },
       "A SECOND PARAGRAPH STANDS HERE AND MORE WORDS"},
      {"the second paragraph pushed down",
       [](std::string s) {
         if (s.rfind("The panel", 0) != 0) return s;
         for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
         return s + " AND MORE WORDS TO SAY HERE SO THAT IT WRAPS ONTO MORE LINES OF THE PANEL AND EVEN MORE "
                    "WORDS AFTER THOSE TO MAKE A THIRD LINE OF TEXT HERE AND A FOURTH LINE TOO";
       },
       "A second paragraph stands here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Temp("panel_holes.pdf"), out = Temp("panel_holes_out.pdf");
    std::ofstream(pdf, std::ios::binary) << PanelWithHolesPage();
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(pdf, 0, -1, &xliff), 0) << yzvErrorMessage();
    int32_t changed = 0;
    ASSERT_EQ(TranslateImportPdf(pdf, WithTargets(xliff, c.change), out, &changed), 0) << yzvErrorMessage();
    EXPECT_GE(changed, 1);
    EXPECT_EQ(Occurrences(Words(test::PdfText(out)), c.second), 1u);
    const test::GrayPage page = test::PopplerGrayPage(out);
    ASSERT_EQ(page.width, 612);
    ASSERT_EQ(page.height, 792);
    // The panel is 28 in gray, the text 0, the page's white 255: no pixel
    // inside a hole (a point in from its edges) is near white.
    for (const PanelLine& l : kPanelLines) {
      int light = 0;
      for (int y = int(792 - (l.y + 6)); y <= int(792 - (l.y - 1)); ++y) {
        for (int x = 73; x < int(72 + PanelLineWidth(l)) - 1; ++x) light += page.At(x, y) > 128;
      }
      EXPECT_EQ(light, 0) << "the hole of “" << l.text << "”";
    }
    // Each word whose middle stands on the panel shows: its box there is
    // not the panel's colour alone.
    const std::string boxes = kyv::Qestra::Run("pdftotext -q -bbox '" + out + "' -");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int on_panel = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
      const double x0 = std::stod((*it)[1]), y0 = std::stod((*it)[2]), x1 = std::stod((*it)[3]),
                   y1 = std::stod((*it)[4]);
      const double mx = (x0 + x1) / 2, my = 792 - (y0 + y1) / 2;
      if (mx <= kPanelLeft + 1 || mx >= kPanelRight - 1 || my <= kPanelBottom + 1 || my >= kPanelTop - 1) continue;
      ++on_panel;
      int ink = 0;
      const int top = std::max(int(792 - kPanelTop), int(y0)), foot = std::min(int(792 - kPanelBottom) - 1, int(y1));
      for (int y = top; y <= foot; ++y) {
        for (int x = std::max(int(kPanelLeft), int(x0)); x <= std::min(int(kPanelRight) - 1, int(x1)); ++x) {
          ink += std::abs(int(page.At(x, y)) - 28) > 8;
        }
      }
      EXPECT_GT(ink, 0) << "“" << (*it)[5] << "” at " << mx << ", " << my;
    }
    EXPECT_GE(on_panel, 10);
    std::remove(pdf.c_str());
    std::remove(out.c_str());
  }
}

// The same panel with a bulleted item under a paragraph: the bullet, a
// black square, is drawn in a hole of its own, over a fill of the panel's
// colour under a clip around the bullet alone, as the lines are drawn in
// theirs. The paragraph's line at 700, the item's at 660 from 84, the
// bullet's hole from 72, 660.5 to 78, 667.5. Without `hole` the panel has
// none there, and the bullet's group paints a red box of its own under
// the square.
constexpr double kBulletLeft = 72, kBulletRight = 78, kBulletBottom = 660.5, kBulletTop = 667.5;

std::string PanelWithBulletHolePage(bool with_hole = true) {
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return std::string(b);
  };
  const PanelLine lines[] = {{"The panel holds this first line", 700}, {"An item set after its bullet", 660}};
  const double x_of[] = {72, 84};
  auto show = [&](size_t k) {
    return "BT 0 0 0 rg /F1 10 Tf 1 0 0 1 " + num(x_of[k]) + " " + num(lines[k].y) + " Tm (" + lines[k].text +
           ") Tj ET\n";
  };
  auto hole = [&](size_t k) {
    return num(x_of[k]) + " " + num(lines[k].y - 2) + " " + num(PanelLineWidth(lines[k])) + " 9 re";
  };
  const std::string bullet_hole = num(kBulletLeft) + " " + num(kBulletBottom) + " " +
                                  num(kBulletRight - kBulletLeft) + " " + num(kBulletTop - kBulletBottom) + " re";
  std::string content = show(0) + show(1);
  content += "0 0 1 rg " + num(kPanelLeft) + " " + num(kPanelBottom) + " m " + num(kPanelRight) + " " +
             num(kPanelBottom) + " l " + num(kPanelRight) + " " + num(kPanelTop) + " l " + num(kPanelLeft) + " " +
             num(kPanelTop) + " l h\n";
  // The holes go the other way round: drawn from their top.
  for (size_t k = 0; k < 2; ++k) {
    content += num(x_of[k]) + " " + num(lines[k].y + 7) + " " + num(PanelLineWidth(lines[k])) + " -9 re\n";
  }
  if (with_hole) {
    content += num(kBulletLeft) + " " + num(kBulletTop) + " " + num(kBulletRight - kBulletLeft) + " " +
               num(kBulletBottom - kBulletTop) + " re\n";
  }
  content += "f\n";
  content += "q " + hole(0) + " W n 0 0 1 rg " + hole(0) + " f\n" + show(0) + "Q\n";
  content += "q " + bullet_hole + " W n " + (with_hole ? "0 0 1" : "1 0 0") + " rg " + bullet_hole +
             " f 0 0 0 rg 73.5 662.5 3 3 re f Q\n";
  content += "q " + hole(1) + " W n 0 0 1 rg " + hole(1) + " f\n" + show(1) + "Q\n";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" + widths + "] >>",
  });
}

// A bullet whose item a longer paragraph above pushes down the panel goes
// with its item, and its old hole stays the panel's colour: the fill in the
// hole is the panel's drawing, not the bullet's. The bullet's clip group
// took the fill along, so the hole showed white where the bullet had been.
// A box of its own colour the bullet's group paints where the panel has no
// hole is the bullet's, and goes with it. Undone after a save, the bullet
// is back in its place.
TEST(TranslateTest, ABulletPushedDownLeavesItsHoleFilled) {
  if (!Tools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "python3, poppler or qpdf missing";
  // The page as saved: where the item's word "item" stands (pdftotext's
  // top, from the page's top); in the bullet's old place, a point in from
  // its edges, the light pixels, the black of the bullet's square and the
  // red of its box (the panel is 28 in gray, red 76); beside the item's
  // line, the black and the red.
  struct Seen {
    double item_top = -1;
    int light = 0, dark = 0, red = 0, beside = 0, red_beside = 0;
  };
  auto is_red = [](unsigned char v) { return v > 60 && v < 95; };
  auto look = [&](const std::string& file) {
    Seen seen;
    const std::string boxes = kyv::Qestra::Run("pdftotext -q -bbox '" + file + "' -");
    const std::regex item(R"re(<word xMin="[0-9.]+" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">item</word>)re");
    std::smatch m;
    if (std::regex_search(boxes, m, item)) seen.item_top = std::stod(m[1]);
    const test::GrayPage page = test::PopplerGrayPage(file);
    if (page.width != 612 || page.height != 792) return seen;
    for (int y = int(792 - kBulletTop) + 1; y < int(792 - kBulletBottom) - 1; ++y) {
      for (int x = int(kBulletLeft) + 1; x < int(kBulletRight) - 1; ++x) {
        seen.light += page.At(x, y) > 128;
        seen.dark += page.At(x, y) < 14;
        seen.red += is_red(page.At(x, y));
      }
    }
    for (int y = std::max(0, int(seen.item_top)); seen.item_top >= 0 && y <= int(seen.item_top) + 10; ++y) {
      for (int x = int(kBulletLeft); x <= int(kBulletRight); ++x) {
        seen.beside += page.At(x, y) < 14;
        seen.red_beside += is_red(page.At(x, y));
      }
    }
    return seen;
  };
  for (const bool hole : {true, false}) {
    SCOPED_TRACE(hole ? "the bullet in a hole of the panel" : "the bullet on a box of its own");
    const std::string pdf = Temp("bullet_hole.pdf"), out = Temp("bullet_hole_out.pdf");
    std::ofstream(pdf, std::ios::binary) << PanelWithBulletHolePage(hole);
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(pdf, 0, -1, &xliff), 0) << yzvErrorMessage();
    const std::string translated = WithTargets(xliff, [](std::string s) {
      if (s.rfind("The panel", 0) != 0) return s;
      for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      return s + " AND MORE WORDS TO SAY HERE SO THAT IT WRAPS ONTO MORE LINES OF THE PANEL AND EVEN MORE WORDS";
    });
    const Seen before = look(pdf);
    ASSERT_GT(before.item_top, 0);
    ASSERT_GT(before.dark, 0) << "the bullet in its place";
    ASSERT_EQ(before.light, 0);
    GalleySession session;
    ASSERT_EQ(session.Open(pdf), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_GE(ctx.imported, 1);
    const struct {
      const char* step;
      int (*apply)(XQDoc*);
      bool pushed;
    } steps[] = {{"imported", nullptr, true}, {"undone", xqDocUndo, false}, {"redone", xqDocRedo, true}};
    // Each step saved after the one before: the file reads as the step
    // left the page, once (undone after a save, the translation stayed in
    // the content under the original text).
    std::string imported_text;
    for (const auto& step : steps) {
      SCOPED_TRACE(step.step);
      if (step.apply) {
        ASSERT_EQ(step.apply(session.doc->engine), 0) << yzvErrorMessage();
      }
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
      if (!step.apply) imported_text = test::PdfText(out);
      EXPECT_EQ(test::PdfText(out), step.pushed ? imported_text : test::PdfText(pdf));
      const Seen seen = look(out);
      EXPECT_EQ(seen.light, 0) << "white in the bullet's old place";
      if (step.pushed) {
        EXPECT_GT(seen.item_top, before.item_top + 5);
        EXPECT_EQ(seen.dark, 0) << "the bullet left behind";
        EXPECT_EQ(seen.red, 0) << "the bullet's box left behind";
        EXPECT_GT(seen.beside, 0) << "no bullet beside the moved item";
        if (!hole) {
          EXPECT_GT(seen.red_beside, 0) << "the bullet's box not beside the moved item";
        }
      } else {
        EXPECT_NEAR(seen.item_top, before.item_top, 0.5);
        EXPECT_GT(seen.dark, 0) << "the bullet not back in its place";
        if (!hole) {
          EXPECT_GT(seen.red, 0) << "the bullet's box not back in its place";
        }
      }
    }
    std::remove(pdf.c_str());
    std::remove(out.c_str());
  }
}

// A page of one line of body text and a two-line note of 10-point
// Helvetica 12 points apart at 72 650, opened by `number` (what shows the
// note's number and sets the text after it at 0 rise, on 650), turned by
// `rotate`.
std::string RaisedNumberNotePdf(const std::string& number, int rotate = 0) {
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      test::Stream("BT /F1 10 Tf 72 700 Td (The body text of the page ends here.) Tj ET\n"
                   "BT 12 TL " + number + " ( Note text of the first footnote here) Tj T* "
                   "(second line of the note under the first one.) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// A translation of a note whose number is raised (by the text rise or by
// a matrix of its own, smaller than the text or as large) goes in on the
// note's baselines, only the number raised, and by as much as it was.
// New text went in where the number's glyph starts, its rise included:
// the note's lines and every glyph's matrix stood 3 points high, its
// words lowered again by a rise of their own and its blanks not, which
// the file was saved with; after a number as large as the text, an
// export parted the note after its first line and lost its styles, and
// parted a note whose lines hang under its text there too. An export
// after the import gives the units and styles the translation had.
TEST(TranslateTest, ATranslatedNoteStandsOnItsBaselinesWithOnlyItsNumberRaised) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const struct {
    const char* name;
    const char* number;
  } cases[] = {
      {"smaller, by the text rise", "/F1 6 Tf 72 650 Td 3 Ts (1) Tj /F1 10 Tf 0 Ts"},
      // These two hang their second line under the note's text: opening
      // with a capital, it was read as indented, a note of its own.
      {"smaller, by a matrix", "/F1 6 Tf 72 653 Td (1) Tj /F1 10 Tf 3.336 -3 Td"},
      {"smaller, by a text matrix", "/F1 6 Tf 1 0 0 1 72 653 Tm (1) Tj /F1 10 Tf 1 0 0 1 75.336 650 Tm"},
      {"as large, by the text rise", "/F1 10 Tf 72 650 Td 3 Ts (1) Tj 0 Ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = test::WriteTemp("raised_number_note.pdf", RaisedNumberNotePdf(c.number));
    const std::string saved = Temp("raised_number_note_saved.pdf"), out = Temp("raised_number_note_out.pdf");
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
    // The note upper-cased outside its tags, and longer: it runs onto a
    // third line.
    const std::string translated = WithTargets(xliff, [](std::string s) {
      bool tag = false;
      for (char& ch : s) {
        if (ch == '<') tag = true;
        if (!tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (ch == '>') tag = false;
      }
      const size_t at = s.find("NOTE TEXT");
      return at == std::string::npos ? s : s.insert(at, "A MUCH LONGER WORDING OF THE ");
    });
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_EQ(ctx.imported, 2);
    std::vector<XQVisual*> boxes;
    ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0) << yzvErrorMessage();
    int lines = 0, numbers = 0, blanks = 0;
    for (XQVisual* box : boxes) {
      XQGalley* g = xqTLGalleyOf(box);
      if (!g) continue;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
        if (l->count == 0 || xqTLCharStart(l->chars[0]).y > 660) continue;
        ++lines;
        // On one of the note's baselines, 12 points apart from 650 (the
        // page is shown as its content stands).
        const float baseline = l->baseline;
        EXPECT_NEAR(baseline, 650 - 12 * std::round((650 - baseline) / 12), 0.01) << baseline;
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* ch = l->chars[i];
          if (xqTLIsControlChar(ch)) continue;
          const float glyph = xqTLCharStart(ch).y;
          if (xqTLCharCode(ch) == '1' && i == 0) {
            // Raised as it was, by its rise over the note's baseline.
            ++numbers;
            EXPECT_NEAR(glyph, 653, 0.01);
            EXPECT_NEAR(ch->matrix[5], baseline, 0.01);
            EXPECT_NEAR(ch->rise * std::fabs(ch->fontSize), 3, 0.01);
            continue;
          }
          if (xqTLIsSpaceChar(ch)) ++blanks;
          EXPECT_NEAR(glyph, baseline, 0.01) << char(xqTLCharCode(ch));
          EXPECT_NEAR(ch->matrix[5], baseline, 0.01) << char(xqTLCharCode(ch));
          EXPECT_NEAR(ch->rise, 0, 1e-4) << char(xqTLCharCode(ch));
        }
      }
    }
    EXPECT_GE(lines, 3);
    EXPECT_EQ(numbers, 1);
    EXPECT_GT(blanks, 10);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    std::string again;
    ASSERT_EQ(TranslateExportPdf(out, 0, -1, &again), 0) << yzvErrorMessage();
    // The same units, the note's number in a style of its own.
    const auto sources = [](const std::string& x, bool target) {
      std::vector<std::string> out;
      const std::string open = target ? "<target>" : "<source>", close = target ? "</target>" : "</source>";
      for (size_t at = 0; (at = x.find(open, at)) != std::string::npos;) {
        at += open.size();
        out.push_back(x.substr(at, x.find(close, at) - at));
      }
      return out;
    };
    EXPECT_EQ(sources(again, false), sources(translated, true)) << again;
    const auto styles = [](const std::string& x) {
      std::vector<std::string> out;
      const std::regex style("size=\"([0-9.]+)\" rise=\"([-0-9.]+)\"");
      for (auto it = std::sregex_iterator(x.begin(), x.end(), style); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str() + "/" + (*it)[2].str());
      }
      return out;
    };
    EXPECT_EQ(styles(again), styles(xliff)) << again;
    for (const std::string& f : {pdf, saved, out}) std::remove(f.c_str());
  }
}

// A note turned a quarter, its number raised by the text rise or by a
// matrix of its own: a translation leaves its first line where it stood,
// the number raised off the text by as much as before. Read in, a number
// raised by the rise stood 3 points down the page from its baseline as
// well as up its own upright; set in again, the whole line stood 3 points
// across from where it was (turned left), or the number was taken down
// onto its text (turned right). A number raised by its matrix read as no
// rise across a turned line and went onto its text's baseline.
TEST(TranslateTest, ATranslatedNoteTurnedAQuarterKeepsItsFirstLineInPlace) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const struct {
    const char* name;
    const char* number;  // shows the number, then sets the text on its baseline at 300 400
    float up;            // page x of the way up its glyphs
  } cases[] = {
      {"turned left, by the rise", "/F1 6 Tf 0 1 -1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", -1},
      {"turned right, by the rise", "/F1 6 Tf 0 -1 1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 1},
      {"turned left, by a matrix", "/F1 6 Tf 0 1 -1 0 297 400 Tm (1) Tj /F1 10 Tf 0 1 -1 0 300 403.336 Tm", -1},
      {"turned right, by a matrix", "/F1 6 Tf 0 -1 1 0 303 400 Tm (1) Tj /F1 10 Tf 0 -1 1 0 300 396.664 Tm", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = test::WriteTemp("turned_note.pdf", RaisedNumberNotePdf(c.number));
    const std::string saved = Temp("turned_note_saved.pdf");
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
    // The number's style is told as raised however the file raised it.
    EXPECT_NE(xliff.find("size=\"6.0\" rise=\"3.0\""), std::string::npos) << xliff;
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    // The glyph starts of the note's number and of the first character
    // after it, and the number's rise in points.
    struct Lead {
      XQPoint number, text;
      float rise = 0;
    };
    const auto lead = [&](Lead* out) {
      std::vector<XQVisual*> boxes;
      ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0) << yzvErrorMessage();
      int found = 0;
      for (XQVisual* box : boxes) {
        XQGalley* g = xqTLGalleyOf(box);
        if (!g) continue;
        for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
          if (l->count < 2 || xqTLCharCode(l->chars[0]) != '1' || l->chars[0]->matrix[1] == 0) continue;
          ++found;
          out->number = xqTLCharStart(l->chars[0]);
          out->text = xqTLCharStart(l->chars[1]);
          out->rise = l->chars[0]->rise * std::fabs(l->chars[0]->fontSize);
        }
      }
      EXPECT_EQ(found, 1);
    };
    Lead before, after;
    lead(&before);
    // As the file drew it: the number 3 points up its glyphs' upright off
    // the text's baseline, at 300.
    EXPECT_NEAR(before.number.x, 300 + 3 * c.up, 0.01);
    EXPECT_NEAR(before.number.y, 400, 0.01);
    EXPECT_NEAR(before.text.x, 300, 0.01);
    xqTranslateContext ctx;
    yzvTranslateContextInit(session.doc, &ctx);
    // A wording of the same length, so that the note keeps its lines.
    const std::string translated = WithTargets(xliff, [](std::string t) {
      const size_t at = t.find("first footnote");
      return at == std::string::npos ? t : t.replace(at, 5, "other");
    });
    ASSERT_EQ(xqTranslateImportRun(&ctx, translated, "t.xlf"), 0) << yzvErrorMessage();
    EXPECT_GE(ctx.imported, 1);
    lead(&after);
    EXPECT_NEAR(after.number.x, before.number.x, 0.1);
    EXPECT_NEAR(after.number.y, before.number.y, 0.1);
    EXPECT_NEAR(after.text.x, before.text.x, 0.1);
    EXPECT_NEAR(after.text.y, before.text.y, 0.1);
    EXPECT_NEAR(after.rise, 3, 0.01);
    for (const std::string& f : {pdf, saved}) std::remove(f.c_str());
  }
}

// A note turned a quarter (by its text matrix, or shown so on a page
// turned by /Rotate), its number raised by the text rise or by a matrix of
// its own, exports as one unit on its first export: its first line took
// the height of its raised number alone, so that the second stood more
// than a line and a half below it, and the note was parted there.
TEST(TranslateTest, ATurnedNoteOfTwoLinesExportsAsOneUnit) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const struct {
    const char* name;
    const char* number;
    int rotate;
  } cases[] = {
      {"turned left, by the rise", "/F1 6 Tf 0 1 -1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 0},
      {"turned right, by the rise", "/F1 6 Tf 0 -1 1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 0},
      {"turned left, by a matrix", "/F1 6 Tf 0 1 -1 0 297 400 Tm (1) Tj /F1 10 Tf 0 1 -1 0 300 403.336 Tm", 0},
      {"turned right, by a matrix", "/F1 6 Tf 0 -1 1 0 303 400 Tm (1) Tj /F1 10 Tf 0 -1 1 0 300 396.664 Tm", 0},
      // Turned in the page's space, shown upright.
      {"/Rotate 90, by the rise", "/F1 6 Tf 0 1 -1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 90},
      {"/Rotate 270, by a matrix", "/F1 6 Tf 0 -1 1 0 303 400 Tm (1) Tj /F1 10 Tf 0 -1 1 0 300 396.664 Tm", 270},
      // Upright in the page's space, shown sideways.
      {"/Rotate 90, upright in the page's space", "/F1 6 Tf 72 650 Td 3 Ts (1) Tj /F1 10 Tf 0 Ts", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = test::WriteTemp("turned_note_units.pdf", RaisedNumberNotePdf(c.number, c.rotate));
    std::string xliff;
    ASSERT_EQ(TranslateExportPdf(pdf, 0, -1, &xliff), 0) << yzvErrorMessage();
    // The note's source holds both its lines, and no other unit holds
    // either of them.
    int holding = 0;
    bool whole = false;
    for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
      at += 8;
      const std::string source = xliff.substr(at, xliff.find("</source>", at) - at);
      const bool first = source.find("first footnote") != std::string::npos;
      const bool second = source.find("second line of the note") != std::string::npos;
      holding += first || second ? 1 : 0;
      whole = whole || (first && second);
    }
    EXPECT_EQ(holding, 1) << xliff;
    EXPECT_TRUE(whole) << xliff;
    std::remove(pdf.c_str());
  }
}

// A Replace Text in a lone line turned a quarter, opened by a note number
// raised by the text rise, leaves the number where it stood: laid out
// again, the line's first glyph went to the line's start and was raised
// from there, off its place along the line and across it.
TEST(TranslateTest, AReplaceInATurnedLineLedByARaisedNumberKeepsTheNumberInPlace) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const struct {
    const char* name;
    const char* number;  // shows the number, then sets the text on its baseline at 300 400
    int rotate;
  } cases[] = {
      {"turned left", "/F1 6 Tf 0 1 -1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 0},
      {"turned right", "/F1 6 Tf 0 -1 1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts", 0},
      {"turned left, by a matrix", "/F1 6 Tf 0 1 -1 0 297 400 Tm (1) Tj /F1 10 Tf 0 1 -1 0 300 403.336 Tm", 0},
      {"turned right, by a matrix", "/F1 6 Tf 0 -1 1 0 303 400 Tm (1) Tj /F1 10 Tf 0 -1 1 0 300 396.664 Tm", 0},
      {"turned left, shown upright on a page turned a quarter", "/F1 6 Tf 0 1 -1 0 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts",
       90},
      {"upright, shown sideways on a page turned a quarter", "/F1 6 Tf 1 0 0 1 300 400 Tm 3 Ts (1) Tj /F1 10 Tf 0 Ts",
       270},
  };
  for (const auto& c : cases) {
    for (const char* to : {"other", "earliest"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + to);
      const std::string content = "BT /F1 10 Tf 72 700 Td (The body text of the page ends here.) Tj ET\n"
                                  "BT " + std::string(c.number) + " ( Note text of the first footnote here) Tj ET";
      const std::string pdf = test::WriteTemp("turned_note_line.pdf", test::MakePdf({
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(c.rotate) +
              " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
          test::Stream(content),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      }));
      const std::string out = Temp("turned_note_line_out.pdf");
      // The glyph starts of the number and of the text after it, and how
      // far the number stands off the text's baseline up its glyph.
      struct Lead {
        XQPoint number, text;
        float rise = 0;
      };
      const auto lead = [&](const std::string& path, Lead* got) {
        GalleySession session;
        ASSERT_EQ(session.Open(path), 0) << yzvErrorMessage();
        std::vector<XQVisual*> boxes;
        ASSERT_EQ(yzvEditPageCallback(session.doc, 0, &boxes), 0) << yzvErrorMessage();
        int found = 0;
        for (XQVisual* box : boxes) {
          XQGalley* g = xqTLGalleyOf(box);
          if (!g) continue;
          for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
            if (l->count < 2 || xqTLCharCode(l->chars[0]) != '1') continue;
            ++found;
            got->number = xqTLCharStart(l->chars[0]);
            got->text = xqTLCharStart(l->chars[1]);
            const float ux = l->chars[0]->matrix[2], uy = l->chars[0]->matrix[3];
            got->rise = ((got->number.x - got->text.x) * ux + (got->number.y - got->text.y) * uy) / std::hypot(ux, uy);
          }
        }
        EXPECT_EQ(found, 1);
      };
      Lead before, after;
      lead(pdf, &before);
      ASSERT_NEAR(before.rise, 3, 0.01);
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(pdf, out, {{"first", to, false, true, false}}, ReplaceSettings{}, &counts), 0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      lead(out, &after);
      EXPECT_NEAR(after.number.x, before.number.x, 0.1);
      EXPECT_NEAR(after.number.y, before.number.y, 0.1);
      EXPECT_NEAR(after.text.x, before.text.x, 0.1);
      EXPECT_NEAR(after.text.y, before.text.y, 0.1);
      EXPECT_NEAR(after.rise, 3, 0.01);
      const std::string text = Words(test::PdfText(out));
      EXPECT_NE(text.find(std::string("the ") + to + " footnote"), std::string::npos) << text;
      for (const std::string& f : {pdf, out}) std::remove(f.c_str());
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A Type 3 mark's advance and the height of the filled box it draws.
struct MarkGlyph {
  int width;
  int height;
};

// A page of `content` whose font `text_name` is `text_font` and whose /M
// is a Type 3 font of filled boxes, one per mark from code 1 (by default a
// square, then a narrow bar): their glyph names have no Unicode value and
// the font has no ToUnicode, so the marks read as no text.
std::string MarkFontPage(const std::string& content, const std::string& text_name, const std::string& text_font,
                         const std::vector<MarkGlyph>& marks = {{700, 600}, {300, 700}}) {
  static const char* const kNames[] = {"zzmark", "zzbar"};
  std::string procs, names, widths;
  std::vector<std::string> glyphs;
  for (size_t i = 0; i < marks.size() && i < 2; ++i) {
    const int w = marks[i].width, h = marks[i].height;
    procs += std::string(i ? " /" : "/") + kNames[i] + " " + std::to_string(7 + i) + " 0 R";
    names += std::string(" /") + kNames[i];
    widths += (i ? " " : "") + std::to_string(w);
    glyphs.push_back(std::to_string(w) + " 0 50 0 " + std::to_string(w - 50) + " " + std::to_string(h) +
                     " d1 50 0 " + std::to_string(w - 100) + " " + std::to_string(h) + " re f");
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /" + text_name + " 5 0 R /M 6 0 R >> >> >>",
      test::Stream(content),
      text_font,
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << " + procs + " >> /Encoding << /Type /Encoding /Differences [1" + names + "] >>"
      " /FirstChar 1 /LastChar " + std::to_string(glyphs.size()) + " /Widths [" + widths + "] >>",
  };
  for (const std::string& g : glyphs) objects.push_back(test::Stream(g));
  return test::MakePdf(objects);
}

constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// One line in Helvetica with a mark of a Type 3 font between its words:
// the mark's glyph (code 1, a filled square) has a name no Unicode value is
// known for, and the font no ToUnicode.
// With `middle`, a second mark of the font (code 2, a narrow bar) follows
// it after those words.
std::string MarkPdf(const std::string& before = "Growth is at most exp(", const std::string& after = ") in every final case.",
                    const std::string& middle = "") {
  auto esc = [](std::string t) {
    std::string out;
    for (char c : t) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  const std::string second = middle.empty() ? "" : "/H 14 Tf (" + esc(middle) + ") Tj /M 14 Tf <02> Tj ";
  const std::string content = "BT /H 14 Tf 72 700 Td (" + esc(before) + ") Tj /M 14 Tf <01> Tj " + second +
                              "/H 14 Tf (" + esc(after) + ") Tj ET\n";
  return MarkFontPage(content, "H", kHelvetica);
}

// The marks (glyphs with no character value, which read as an inferred
// space) on the page's text lines, each with the printing characters next
// to it and whether it stands between them along the line.
struct MarkSeen {
  uint32_t before = 0, after = 0;
  bool between = false;
  float width = 0;  // its advance: which mark it is
  float start = 0;  // where it starts along the line
};

bool IsMark(const XQTextVisual* c) { return !xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharSyntheticSpace; }

std::vector<MarkSeen> MarksOnPage(GalleySession& s) {
  std::vector<MarkSeen> out;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0) return out;
  std::vector<XQTextVisual*> chars;
  for (XQVisual* b : boxes) {
    XQGalley* g = xqTLGalleyOf(b);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        if (xqTLIsControlChar(l->chars[i]) || (xqTLIsSpaceChar(l->chars[i]) && !IsMark(l->chars[i]))) continue;
        chars.push_back(l->chars[i]);
      }
    }
  }
  for (size_t k = 0; k < chars.size(); ++k) {
    if (!IsMark(chars[k])) continue;
    MarkSeen m;
    m.width = xqTLCharEnd(chars[k]).x - xqTLCharStart(chars[k]).x;
    m.start = xqTLCharStart(chars[k]).x;
    if (k > 0) m.before = xqTLCharCode(chars[k - 1]);
    if (k + 1 < chars.size()) m.after = xqTLCharCode(chars[k + 1]);
    if (k > 0 && k + 1 < chars.size()) {
      const float from = xqTLCharEnd(chars[k - 1]).x, to = xqTLCharStart(chars[k + 1]).x;
      m.between = xqTLCharStart(chars[k]).x >= from - 0.5f && xqTLCharEnd(chars[k]).x <= to + 0.5f &&
                  std::fabs(xqTLCharStart(chars[k]).y - xqTLCharStart(chars[k - 1]).y) < 1;
    }
    out.push_back(m);
  }
  return out;
}

// A glyph that draws but has no character value (a mark of a symbol or
// math font) goes out as a placeholder the translator can move, and comes
// back where the translation puts it, in its own font and code: drawn
// once, between the words it stands between. A placeholder deleted drops
// its glyph, as the import says; one that names no glyph of the paragraph,
// or one given twice, is a warning and reads as no text.
TEST(TranslateTest, AMarkWithNoCharacterValueTravelsWithItsTranslatedText) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("mark.pdf"), saved = Temp("mark_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << MarkPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  const std::regex placeholder("<x id='([0-9]+)-v1' ctype='x-glyph'/>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, placeholder)) << xliff;
  ASSERT_NE(xliff.find("exp(" + m.str(0) + ") in every final case."), std::string::npos) << xliff;
  static std::string ph;
  ph = m.str(0);
  static std::string fid;
  fid = m.str(1);
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    size_t marks;  // drawn after the import
    uint32_t before, after;  // the mark's neighbours
    const char* warning;     // expected, or null for none of the two below
  } cases[] = {
      {"same", [](std::string t) { return t; }, 1, '(', ')', nullptr},
      {"same, a blank after", [](std::string t) { return t + " "; }, 1, '(', ')', nullptr},
      {"translated longer",
       [](std::string) { return "DAS WACHSTUM IST HOECHSTENS EXP(" + ph + ") IN JEDEM ENDLICHEN FALL, WIE GEZEIGT."; }, 1,
       '(', ')', nullptr},
      {"moved", [](std::string) { return "IN JEDEM FALL " + ph + " EXP() HOECHSTENS."; }, 1, 'L', 'E', nullptr},
      {"deleted", [](std::string) { return std::string("WACHSTUM EXP() IN JEDEM FALL."); }, 0, 0, 0,
       "glyph(s) with no character value not kept"},
      {"a bogus id", [](std::string) { return "WACHSTUM EXP(<x id='" + fid + "-v7'/>) IN JEDEM FALL."; }, 0, 0, 0,
       "names no glyph of the paragraph"},
      {"another paragraph's", [](std::string) { return std::string("WACHSTUM EXP(<x id='99999-v1'/>) IN JEDEM FALL."); }, 0, 0, 0,
       "names no glyph of the paragraph"},
      {"given twice", [](std::string) { return "WACHSTUM EXP(" + ph + ") IN " + ph + " JEDEM FALL."; }, 1, '(', ')',
       "names no glyph of the paragraph, or one placed already"},
      // However many a hostile file gives, one warning counts them.
      {"given thousands of times",
       [](std::string) {
         std::string t = "WACHSTUM EXP(" + ph + ")";
         for (int k = 0; k < 5000; ++k) t += ph;
         return t + " IN JEDEM FALL.";
       },
       1, '(', ')', "placed already: read as no text (and 4999 more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    const bool dropped = c.marks == 0;
    EXPECT_EQ(HasWarning(ctx, "glyph(s) with no character value not kept"), dropped);
    if (c.warning) {
      EXPECT_TRUE(HasWarning(ctx, c.warning)) << Joined(ctx.warnings);
    } else {
      EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    }
    const std::vector<MarkSeen> marks = MarksOnPage(session);
    ASSERT_EQ(marks.size(), c.marks);
    if (!marks.empty()) {
      EXPECT_EQ(marks[0].before, c.before);
      EXPECT_EQ(marks[0].after, c.after);
      EXPECT_TRUE(marks[0].between);
    }
    // Saved and read again, the page draws the mark as often.
    const std::string out = Temp("mark_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    GalleySession again;
    ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
    const std::vector<MarkSeen> read = MarksOnPage(again);
    ASSERT_EQ(read.size(), c.marks);
    if (!read.empty()) {
      EXPECT_TRUE(read[0].between);
    }
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A symbol font's sign at a low code whose text is a private-use value
// (a subset's "µ" mapped to U+F06D) goes out as a placeholder, not as the
// blank its control code read as, and comes back with the translation:
// imported from the blank, "111 µg/mL" became "111  g/mL" with no word of
// warning. A translation that leaves the placeholder out names the loss.
TEST(TranslateTest, ASymbolFontsPrivateSignTravelsAsAPlaceholder) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <F06D> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  const std::string pdf_text = test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /H 5 0 R /S 6 0 R >> >> >>",
      test::Stream("BT /H 14 Tf 72 700 Td (A dose of 111 ) Tj /S 14 Tf <01> Tj /H 14 Tf (g/mL a day.) Tj ET\n"),
      kHelvetica,
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 600 500] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << /mu 8 0 R >> /Encoding << /Type /Encoding /Differences [1 /mu] >>"
      " /FirstChar 1 /LastChar 1 /Widths [576] /ToUnicode 7 0 R >>",
      test::Stream(cmap),
      test::Stream("576 0 50 -200 526 500 d1 60 -200 60 700 re f 60 0 m 500 0 l 500 500 l 440 500 l 440 60 l 60 60 l f"),
  });
  const std::string pdf = Temp("pua_sign.pdf"), saved = Temp("pua_sign_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("111 (<x id='[0-9]+-v1' ctype='x-glyph'/>)g/mL a day\\.")))
      << xliff;
  static std::string ph;
  ph = m.str(1);
  const std::string sign = "\xEF\x81\xAD";  // U+F06D as pdftotext reads it
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "placeholder kept" : "placeholder left out");
    GalleySession session;
    xqTranslateContext ctx;
    std::string (*const target)(std::string) =
        kept ? [](std::string) { return "Eine Dosis von 111 " + ph + "g/mL am Tag."; }
             : [](std::string) { return std::string("Eine Dosis von 111 g/mL am Tag."); };
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, target));
    EXPECT_EQ(HasWarning(ctx, "1 glyph(s) with no character value not kept"), !kept) << Joined(ctx.warnings);
    const std::string out = Temp("pua_sign_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    const std::string text = test::PdfText(out);
    EXPECT_NE(text.find("Eine Dosis von 111"), std::string::npos) << text;
    EXPECT_EQ(text.find(sign + "g/mL am Tag.") != std::string::npos, kept) << text;
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// Two marks whose placeholders the translator swapped come back in the
// translation's order, each its own glyph.
TEST(TranslateTest, TwoMarksComeBackInTheOrderTheTranslationGivesTheirPlaceholders) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("two_marks.pdf"), saved = Temp("two_marks_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << MarkPdf("From a", "c to e", "b to");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("a(<x id='([0-9]+)-v1' ctype='x-glyph'/>)b to(<x id='[0-9]+-v2' "
                                                     "ctype='x-glyph'/>)c to e")))
      << xliff;
  static std::string first, second;
  first = m.str(1);
  second = m.str(3);
  GalleySession session;
  ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ASSERT_EQ(xqTranslateImportRun(
                &ctx, WithTargets(xliff, [](std::string) { return "VON X" + second + "Y BIS " + first + "Z."; }), "t.xlf"),
            0)
      << yzvErrorMessage();
  EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
  const std::vector<MarkSeen> marks = MarksOnPage(session);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].before, uint32_t('X'));
  EXPECT_EQ(marks[0].after, uint32_t('Y'));
  EXPECT_NEAR(marks[0].width, 4.2, 0.1);  // the bar
  EXPECT_EQ(marks[1].before, uint32_t('S'));
  EXPECT_EQ(marks[1].after, uint32_t('Z'));
  EXPECT_NEAR(marks[1].width, 9.8, 0.1);  // the square
  EXPECT_TRUE(marks[0].between && marks[1].between);
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A paragraph of two lines, the second "a", "=" with a slash drawn over
// it, "b here.": the slash is a glyph of no advance in a Type 3 font with
// no ToUnicode, at code 0x36 ("6", as TeX's symbol font has its negation
// slash), shown before the "=" at the same place. The font has no other
// glyph.
std::string OverstrikePdf() {
  const std::string content = "BT /H 14 Tf 72 700 Td (Take two points of the plane, named) Tj 0 -17 Td (a ) Tj "
                              "/S 14 Tf <36> Tj /H 14 Tf (= b here.) Tj ET\n";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /H 5 0 R /S 6 0 R >> >> >>",
      test::Stream(content),
      kHelvetica,
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 600 800] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << /negationslash 7 0 R >> /Encoding << /Type /Encoding /Differences [54 /negationslash] >>"
      " /FirstChar 54 /LastChar 54 /Widths [0] >>",
      test::Stream("0 0 100 -200 520 800 d1 100 -200 m 160 -200 l 520 800 l 460 800 l f"),
  });
}

// Where the page's glyphs of code 0x36 and no advance (the slash) stand
// against the "=" of their line: the distance between their starts along
// it and across. `sixes`: the glyphs of that code with an advance.
struct Overstrike {
  float along = NAN, across = NAN;
};

std::vector<Overstrike> OverstrikesOnPage(GalleySession& s, int* sixes = nullptr) {
  std::vector<Overstrike> out;
  std::vector<XQVisual*> boxes;
  if (sixes) *sixes = 0;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0) return out;
  for (XQVisual* b : boxes) {
    XQGalley* g = xqTLGalleyOf(b);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c) || !c->string || c->string->length != 1 || c->string->chars[0].code != 0x36) continue;
        if (xqTLCharEnd(c).x - xqTLCharStart(c).x > 0.01f) {
          if (sixes) ++*sixes;
          continue;
        }
        Overstrike o;
        for (int k = 0; k < l->count; ++k) {
          if (xqTLIsControlChar(l->chars[k]) || xqTLCharCode(l->chars[k]) != '=') continue;
          o.along = xqTLCharStart(l->chars[k]).x - xqTLCharStart(c).x;
          o.across = xqTLCharStart(l->chars[k]).y - xqTLCharStart(c).y;
        }
        out.push_back(o);
      }
    }
  }
  return out;
}

// A glyph of no advance drawn over the next one, whose character its font
// cannot set again (it reads as the "6" of its code), goes out as a
// placeholder and comes back over the same glyph: set from its text, it
// came back as a "6" of another font, or not at all.
TEST(TranslateTest, AnOverstruckSlashStaysOverItsGlyph) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("overstrike.pdf"), saved = Temp("overstrike_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << OverstrikePdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_TRUE(std::regex_search(
      xliff, std::regex("named a <g id='[0-9]+-1' ctype='x-cstyle'><x id='[0-9]+-v1' ctype='x-glyph'/></g>= b here")))
      << xliff;
  {
    GalleySession before;
    ASSERT_EQ(before.Open(saved), 0) << yzvErrorMessage();
    const std::vector<Overstrike> was = OverstrikesOnPage(before);
    ASSERT_EQ(was.size(), 1u);
    ASSERT_NEAR(was[0].along, 0, 0.01);
  }
  // The longer text is wrapped in the box, its lines ending at each
  // letter of the words before the slash in turn.
  static std::string pad;
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    int pads;  // tried with 0 .. pads - 1 more letters
  } cases[] = {
      {"same", [](std::string t) { return t; }, 1},
      {"upper-cased", [](std::string t) { return Replace(Replace(t, "named a ", "NAMED A "), "= b", "= B"); }, 1},
      {"longer", [](std::string t) { return "IF " + Replace(t, "= b", "= B THEN") + " ALWAYS"; }, 1},
      {"wrapped", [](std::string t) { return Replace(Replace(t, "named", "NAMED" + pad), "= b", "= B"); }, 24},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < c.pads; ++n) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
      pad = std::string(size_t(n), 'W');
      GalleySession session;
      xqTranslateContext ctx;
      ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
      EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
      int sixes = 0;
      const std::vector<Overstrike> now = OverstrikesOnPage(session, &sixes);
      EXPECT_EQ(sixes, 0);
      ASSERT_EQ(now.size(), 1u);
      EXPECT_NEAR(now[0].along, 0, 0.05);
      EXPECT_NEAR(now[0].across, 0, 0.05);
      // Saved and read again, the page draws it there once.
      const std::string out = Temp("overstrike_out.pdf");
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
      GalleySession again;
      ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
      const std::vector<Overstrike> read = OverstrikesOnPage(again, &sixes);
      EXPECT_EQ(sixes, 0);
      ASSERT_EQ(read.size(), 1u);
      EXPECT_NEAR(read[0].along, 0, 0.05);
      std::remove(out.c_str());
    }
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// The slash of OverstrikePdf struck through an "=" after a subscript, as
// TeX sets "a\u2081 \u2260 b": the "1" lowered and smaller, a gap of the
// pen's, then the slash and the "=" on the baseline.
std::string OverstrikeAfterSubscriptPdf() {
  const std::string now = "(a) Tj /H 9 Tf -3 Ts (1) Tj 0 Ts [-500] TJ /S 14 Tf <36> Tj";
  const std::string content = "BT /H 14 Tf 72 700 Td (Take two points of the plane, named) Tj 0 -17 Td " + now +
                              " /H 14 Tf (= b here.) Tj ET\n";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /H 5 0 R /S 6 0 R >> >> >>",
      test::Stream(content),
      kHelvetica,
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 600 800] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << /negationslash 7 0 R >> /Encoding << /Type /Encoding /Differences [54 /negationslash] >>"
      " /FirstChar 54 /LastChar 54 /Widths [0] >>",
      test::Stream("0 0 100 -200 520 800 d1 100 -200 m 160 -200 l 520 800 l 460 800 l f"),
  });
}

// A slash of no advance struck through the sign after it keeps that sign's
// height, whatever stands before it: after a subscript, the new text's
// blank before the slash (where the pen's gap was) stood on the baseline,
// and the slash, set as high over it as it had stood over the lowered "1",
// rose off its "=".
TEST(TranslateTest, AnOverstruckSlashAfterASubscriptStaysOnItsSign) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("overstrike_sub.pdf"), saved = Temp("overstrike_sub_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << OverstrikeAfterSubscriptPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  {
    GalleySession before;
    ASSERT_EQ(before.Open(saved), 0) << yzvErrorMessage();
    const std::vector<Overstrike> was = OverstrikesOnPage(before);
    ASSERT_EQ(was.size(), 1u);
    ASSERT_NEAR(was[0].across, 0, 0.01);
  }
  for (const bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "upper-cased" : "same");
    GalleySession session;
    xqTranslateContext ctx;
    std::string (*change)(std::string) = [](std::string t) { return t; };
    if (upper) change = [](std::string t) { return Replace(Replace(t, "named", "NAMED"), "= b", "= B"); };
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, change));
    const std::vector<Overstrike> now = OverstrikesOnPage(session);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NEAR(now[0].along, 0, 0.05);
    EXPECT_NEAR(now[0].across, 0, 0.05);
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A line in Helvetica with a glyph of a Type 3 font whose ToUnicode gives
// it U+A000, and after it a mark of that font (code 5) the map leaves out.
std::string MarkBesideAnotherFontPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Private def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar "
      "<04> <A000> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /F2 8 0 R >> >> >>",
      test::Stream("BT /F2 12 Tf 72 600 Td (Xa) Tj /F1 12 Tf <0405> Tj /F2 12 Tf (Yb) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g4 6 0 R /zzmark 6 0 R >> "
      "/Encoding << /Type /Encoding /Differences [4 /g4 /zzmark] >> "
      "/FirstChar 4 /LastChar 5 /Widths [600 600] /ToUnicode 7 0 R >>",
      test::Stream("600 0 d0 50 0 500 500 re f"),
      test::Stream(cmap),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// A line in Helvetica with, between two of its words, a glyph of an
// embedded CID font (code 2) that no map gives a value and whose outline is
// empty: a subset's word space. Code 1 is a square, for the font's sake.
std::string BlankGlyphPdf() {
  SDF::FontGenerator g;
  g.AddGlyph(500, {}, {});
  g.AddGlyph(600, {50, 0, 550, 0, 550, 500, 50, 500}, {1, 2, 2, 2, 6});
  g.AddGlyph(250, {}, {});
  UInt32 size = 0;
  const UInt8* data = g.WriteProgram(&size, "ABCDEF+Blank", "Blank", {1, 2});
  const std::string program = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  auto stream = [](const std::string& body, const std::string& extra = "") {
    return "<< /Length " + std::to_string(body.size()) + extra + " >>\nstream\n" + body + "\nendstream";
  };
  return ::kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /H 5 0 R /B 6 0 R >> >> >>",
      stream("BT /H 14 Tf 72 700 Td (Growth is at most) Tj /B 14 Tf <0002> Tj /H 14 Tf (exp in every case.) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Blank /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Blank /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 250 /FontDescriptor 8 0 R >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+Blank /Flags 4 /FontBBox [0 0 600 500] /ItalicAngle 0 "
      "/Ascent 700 /Descent -200 /CapHeight 500 /StemV 80 /FontFile3 9 0 R >>",
      stream(program, " /Subtype /CIDFontType0C"),
  });
}

// A glyph with no value that draws nothing (a subset's word space) is a
// blank: written as one, with no placeholder, and a changed unit loses
// nothing the import need name.
TEST(TranslateTest, AGlyphWithNoValueThatDrawsNothingIsABlankNotALoss) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = Temp("blank_glyph.pdf"), saved = Temp("blank_glyph_saved.pdf");
  std::ofstream(pdf, std::ios::binary) << BlankGlyphPdf();
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  EXPECT_EQ(xliff.find("x-glyph"), std::string::npos) << xliff;
  ASSERT_NE(xliff.find("at most exp in"), std::string::npos) << xliff;
  GalleySession session;
  ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ASSERT_EQ(xqTranslateImportRun(&ctx, WithTargets(xliff, [](std::string t) { return Replace(t, "every", "EVERY"); }),
                                 "t.xlf"),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1);
  EXPECT_FALSE(HasWarning(ctx, "glyph(s) with no character value not kept")) << Joined(ctx.warnings);
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

// A unit with a letter only one font of its line shows goes in by runs of
// its fonts: the mark's stand-in goes with the run it stands in, and the
// mark comes back there. (Read as a letter no font shows, it refused the
// whole unit.)
TEST(TranslateTest, AMarkKeepsItsPlaceInATranslationSetInRunsOfSeveralFonts) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_runs.pdf", MarkBesideAnotherFontPdf());
  const std::string saved = Temp("mark_runs_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("<x id='[0-9]+-v1' ctype='x-glyph'/>"))) << xliff;
  static std::string ph;
  ph = m.str(0);
  GalleySession session;
  ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ASSERT_EQ(xqTranslateImportRun(
                &ctx, WithTargets(xliff, [](std::string) { return "XXa \xEA\x80\x80" + ph + "YYb"; }), "t.xlf"),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(ctx.imported, 1) << Joined(ctx.warnings);
  EXPECT_FALSE(HasWarning(ctx, "glyph(s) with no character value not kept")) << Joined(ctx.warnings);
  const std::vector<MarkSeen> marks = MarksOnPage(session);
  ASSERT_EQ(marks.size(), 1u) << Joined(ctx.warnings);
  EXPECT_EQ(marks[0].before, 0xA000u);
  EXPECT_EQ(marks[0].after, uint32_t('Y'));
  EXPECT_TRUE(marks[0].between);
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// One line of Hebrew in a Type 3 font, drawn as it is shown: bet, alef, a
// mark of the font (code 6, which its ToUnicode leaves out), dalet, gimel;
// read from the right: gimel, dalet, the mark, alef, bet. With `second`, a
// wider mark (code 7) stands between dalet and gimel too. With `shown`,
// the operator that shows the line's codes in place of that.
std::string RightToLeftMarkPdf(bool second = false, const std::string& shown = "") {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Private def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 4 beginbfchar "
      "<02> <05D0> <03> <05D1> <04> <05D2> <05> <05D3> endbfchar endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  return test::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      test::Stream(!shown.empty() ? "BT /F1 14 Tf 72 700 Td " + shown + " ET"
                   : second        ? "BT /F1 14 Tf 72 700 Td <030206050704> Tj ET"
                                   : "BT /F1 14 Tf 72 700 Td <0302060504> Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g2 6 0 R /g3 6 0 R /g4 6 0 R /g5 6 0 R /zzmark 8 0 R /zzwide 8 0 R >> "
      "/Encoding << /Type /Encoding /Differences [2 /g2 /g3 /g4 /g5 /zzmark /zzwide] >> "
      "/FirstChar 2 /LastChar 7 /Widths [600 600 600 600 300 500] /ToUnicode 7 0 R >>",
      test::Stream("600 0 50 0 550 500 d1 50 0 500 500 re f"),
      test::Stream(cmap),
      test::Stream("300 0 50 0 250 700 d1 50 0 200 700 re f"),
  });
}

// On a line shown right to left a mark's placeholder comes back in its
// place in the reading order: shown, it stands between the letters the
// bidirectional order puts about it, not dropped.
TEST(TranslateTest, AMarkOnALineShownRightToLeftComesBackInItsPlace) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_rtl.pdf", RightToLeftMarkPdf());
  const std::string saved = Temp("mark_rtl_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  // Read from the right: gimel, dalet, the mark, alef, bet.
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("\xD7\x92\xD7\x93(<x id='[0-9]+-v1' ctype='x-glyph'/>)"
                                                     "\xD7\x90\xD7\x91")))
      << xliff;
  static std::string ph;
  ph = m.str(1);
  constexpr uint32_t kAlef = 0x5D0, kBet = 0x5D1, kGimel = 0x5D2, kDalet = 0x5D3;
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    uint32_t before, after;  // the mark's neighbours as shown, left to right
  } cases[] = {
      {"same", [](std::string t) { return t; }, kAlef, kDalet},
      // Read: alef, bet, the mark, gimel, dalet; shown: dalet gimel | bet alef.
      {"moved", [](std::string) { return "\xD7\x90\xD7\x91" + ph + "\xD7\x92\xD7\x93"; }, kGimel, kBet},
      // Read: alef, bet, gimel, the mark, dalet, dalet; shown: dalet dalet | gimel bet alef.
      {"longer", [](std::string) { return "\xD7\x90\xD7\x91\xD7\x92" + ph + "\xD7\x93\xD7\x93"; }, kDalet, kGimel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_FALSE(HasWarning(ctx, "glyph(s) with no character value not kept")) << Joined(ctx.warnings);
    const std::vector<MarkSeen> marks = MarksOnPage(session);
    ASSERT_EQ(marks.size(), 1u) << Joined(ctx.warnings);
    EXPECT_EQ(marks[0].before, c.before);
    EXPECT_EQ(marks[0].after, c.after);
    EXPECT_TRUE(marks[0].between);
    EXPECT_NEAR(marks[0].width, 4.2, 0.1);
  }
  // Two marks: read from the right, the wide one is the first. Moved about
  // in the reading order, each is shown where the order puts it.
  const std::string pdf2 = test::WriteTemp("mark_rtl2.pdf", RightToLeftMarkPdf(true));
  ASSERT_EQ(TranslateExportAndSave(pdf2, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("\xD7\x92(<x id='[0-9]+-v1' ctype='x-glyph'/>)\xD7\x93"
                                                     "(<x id='[0-9]+-v2' ctype='x-glyph'/>)\xD7\x90\xD7\x91")))
      << xliff;
  static std::string wide, narrow;
  wide = m.str(1);
  narrow = m.str(2);
  GalleySession session;
  xqTranslateContext ctx;
  // Read: alef, the wide mark, bet, the narrow one, gimel; shown: gimel
  // narrow bet wide alef.
  ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, [](std::string) {
    return "\xD7\x90" + wide + "\xD7\x91" + narrow + "\xD7\x92";
  }));
  EXPECT_FALSE(HasWarning(ctx, "glyph(s) with no character value not kept")) << Joined(ctx.warnings);
  const std::vector<MarkSeen> marks = MarksOnPage(session);
  ASSERT_EQ(marks.size(), 2u) << Joined(ctx.warnings);
  EXPECT_EQ(marks[0].before, kGimel);
  EXPECT_EQ(marks[0].after, kBet);
  EXPECT_NEAR(marks[0].width, 4.2, 0.1);
  EXPECT_EQ(marks[1].before, kBet);
  EXPECT_EQ(marks[1].after, kAlef);
  EXPECT_NEAR(marks[1].width, 7.0, 0.1);
  EXPECT_TRUE(marks[0].between && marks[1].between);
  std::remove(pdf.c_str());
  std::remove(pdf2.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Three rows of a table in Helvetica, each read as one line whose cells
// wide gaps part: a name at the left, a figure ending at x 170 and one at
// x 250. The first row's name ends with a mark of a Type 3 font (code 1, a
// square no ToUnicode names).
std::string MarkedRowsPdf() {
  const std::vector<std::vector<std::string>> rows = {
      {"Apples", "1,234", "5,600"}, {"Oranges", "7", "12,345"}, {"Plums", "89", "4,000"}};
  auto text_width = [](const std::string& t) { return 5.56 * double(t.size()); };
  std::string content;
  char buf[200];
  for (size_t r = 0; r < rows.size(); ++r) {
    const double y = 700 - 24.0 * double(r);
    const double xs[3] = {72, 170 - text_width(rows[r][1]), 250 - text_width(rows[r][2])};
    for (int c = 0; c < 3; ++c) {
      const std::string& t = rows[r][size_t(c)];
      const std::string after = r == 0 && c == 0 ? "/M 10 Tf <01> Tj" : "( ) Tj";
      std::snprintf(buf, sizeof buf, "BT /F1 10 Tf 1 0 0 1 %.3f %.1f Tm (%s) Tj %s ET\n", xs[c], y, t.c_str(),
                    after.c_str());
      content += buf;
    }
  }
  return MarkFontPage(content, "F1", kHelvetica, {{700, 600}});
}

// A mark in a table row read as one line stays with its cell when the
// row's new text goes back cell by cell: a tab that takes its
// placeholder's place (the mark was the gap between two cells) goes in
// after it, or takes the blank before it where one leads it into the next
// cell's word, and the cells after it stand at their columns, the mark's
// room taken before they are set there.
TEST(TranslateTest, AMarkInATableRowStaysWithItsCellAndTheCellsKeepTheirColumns) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_row.pdf", MarkedRowsPdf());
  const std::string saved = Temp("mark_row_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_TRUE(std::regex_search(xliff, std::regex("Apples<x id='[0-9]+-v1' ctype='x-glyph'/>1,234 5,600"))) << xliff;
  std::map<std::string, std::pair<float, float>> before;
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    before = WordPlaces(session);
  }
  ASSERT_TRUE(before.count("1,234") && before.count("5,600"));
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    bool leads;  // the mark leads the figure's word
  } cases[] = {
      {"the mark the gap", [](std::string t) { return Replace(t, "Apples", "APFEL"); }, false},
      {"a blank after it", [](std::string t) { return Replace(Replace(t, "Apples", "APFEL"), "/>1,234", "/> 1,234"); },
       false},
      {"a blank before it", [](std::string t) { return Replace(t, "Apples<", "APFEL <"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_EQ(ctx.imported, 1);
    EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    const std::vector<MarkSeen> marks = MarksOnPage(session);
    ASSERT_EQ(marks.size(), 1u) << Joined(ctx.warnings);
    EXPECT_EQ(marks[0].before, uint32_t('L'));
    EXPECT_EQ(marks[0].after, uint32_t('1'));
    EXPECT_TRUE(marks[0].between);
    const std::map<std::string, std::pair<float, float>> after = WordPlaces(session);
    ASSERT_TRUE(after.count("1,234") && after.count("5,600") && after.count("APFEL"));
    // Led by a blank, the mark goes with the figure: right before it.
    const float from_name = marks[0].start - after.at("APFEL").second;
    const float to_figure = after.at("1,234").first - marks[0].start - marks[0].width;
    if (c.leads) {
      EXPECT_NEAR(to_figure, 0, 0.05);
    } else {
      EXPECT_NEAR(from_name, 0, 0.05);
    }
    EXPECT_NEAR(after.at("1,234").second, before["1,234"].second, 0.5f);
    EXPECT_NEAR(after.at("5,600").second, before["5,600"].second, 0.5f);
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// One line in Helvetica: "Let f", a narrow mark of a Type 3 font (code 2,
// a prime-like bar) raised 5 points, "(x) holds for C", and a square mark
// (code 1) drawn back over the C, then " in every ", the bar again with an
// x drawn back over most of it (2.8 points), and " case."; a line under
// it opens with the bar, a y drawn back over all of it.
std::string RaisedMarkPdf() {
  const std::string content =
      "BT /H 14 Tf 72 700 Td (Let f) Tj /M 14 Tf 5 Ts <02> Tj 0 Ts /H 14 Tf (\\(x\\) holds for C) Tj "
      "/M 14 Tf [700 <01>] TJ /H 14 Tf ( in every ) Tj /M 14 Tf <02> Tj /H 14 Tf [200 (x) ( case.)] TJ ET\n"
      "BT /M 14 Tf 72 600 Td <02> Tj /H 14 Tf [300 (y) ( stands alone.)] TJ ET\n";
  return MarkFontPage(content, "H", kHelvetica);
}

// Each mark of the page's lines: its start's height over the baseline of
// the printing character before it, and how far it starts before that
// character's end (its overlap); none for a mark opening its line.
struct MarkPlace {
  float rise = 0, overlap = 0, width = 0;
  float follow = 0;  // how far the next printing character starts back over its end
};

std::vector<MarkPlace> MarkPlaces(GalleySession& s) {
  std::vector<MarkPlace> out;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0) return out;
  for (XQVisual* b : boxes) {
    XQGalley* g = xqTLGalleyOf(b);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l; l = l->next) {
      const XQTextVisual* prev = nullptr;
      MarkPlace* open = nullptr;  // the mark before, waiting for the next character
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c)) continue;
        if (open) {
          open->follow = open->follow - xqTLCharStart(c).x;
          open = nullptr;
        }
        if (xqTLIsSpaceChar(c) && !IsMark(c)) continue;
        if (IsMark(c)) {
          MarkPlace m;
          if (prev) {
            m.rise = xqTLCharStart(c).y - xqTLCharStart(prev).y;
            m.overlap = xqTLCharEnd(prev).x - xqTLCharStart(c).x;
          }
          m.width = xqTLCharEnd(c).x - xqTLCharStart(c).x;
          m.follow = xqTLCharEnd(c).x;
          out.push_back(m);
          open = &out.back();
        }
        prev = c;
      }
    }
  }
  return out;
}

// A mark comes back where it stood by the letter before it, raised off
// its baseline or drawn back over it, where the translation keeps its
// line's text up to it: saved and read again, it stands so still. Where
// that text changed, the letter before it is another's, and the mark goes
// on the baseline after it; a letter after it that was drawn back over it
// is drawn so again where it is the letter that was.
TEST(TranslateTest, AMarkKeepsItsRiseAndOverlapWhereItsLinesTextBeforeItStays) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_rise.pdf", RaisedMarkPdf());
  const std::string saved = Temp("mark_rise_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  {
    GalleySession session;
    ASSERT_EQ(session.Open(saved), 0) << yzvErrorMessage();
    const std::vector<MarkPlace> was = MarkPlaces(session);
    ASSERT_EQ(was.size(), 4u);
    ASSERT_NEAR(was[3].follow, 4.2, 0.01);
    ASSERT_NEAR(was[0].rise, 5, 0.01);
    ASSERT_NEAR(was[1].overlap, 9.8, 0.01);
    ASSERT_NEAR(was[2].follow, 2.8, 0.01);
  }
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    float prime_rise, square_overlap, bar_follow, opening_follow;
  } cases[] = {
      {"the words after them",
       [](std::string t) { return Replace(Replace(t, "case.", "FALL."), "alone", "ALLEIN"); }, 5, 9.8f, 2.8f, 4.2f},
      {"a word between them", [](std::string t) { return Replace(t, "holds", "GILT"); }, 5, 0, 2.8f, 4.2f},
      {"the first word", [](std::string t) { return Replace(t, "Let", "Soit"); }, 0, 0, 2.8f, 4.2f},
      // A letter after the mark that is another's is not drawn over it.
      {"the letter after it",
       [](std::string t) { return Replace(Replace(t, "x case", "y case"), "y stands", "z stands"); }, 5, 9.8f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    const std::vector<MarkPlace> now = MarkPlaces(session);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_NEAR(now[2].follow, c.bar_follow, 0.01);
    EXPECT_NEAR(now[3].follow, c.opening_follow, 0.01);
    EXPECT_NEAR(now[0].width, 4.2, 0.05);
    EXPECT_NEAR(now[0].rise, c.prime_rise, 0.01);
    EXPECT_NEAR(now[0].overlap, 0, 0.01);
    EXPECT_NEAR(now[1].width, 9.8, 0.05);
    EXPECT_NEAR(now[1].rise, 0, 0.01);
    EXPECT_NEAR(now[1].overlap, c.square_overlap, 0.01);
    const std::string out = Temp("mark_rise_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    GalleySession again;
    ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
    const std::vector<MarkPlace> read = MarkPlaces(again);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_NEAR(read[2].follow, c.bar_follow, 0.01);
    EXPECT_NEAR(read[3].follow, c.opening_follow, 0.01);
    EXPECT_NEAR(read[0].rise, c.prime_rise, 0.01);
    EXPECT_NEAR(read[1].overlap, c.square_overlap, 0.01);
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// "see", a mark, " the mirrored word", a mark, " here" in Courier 12 on
// one line, "mirrored" drawn leftwards by a mirrored text matrix from x
// 194.4 (where " word" goes on): three boxes, the first and the last with
// a mark of a Type 3 font (code 1, a square no ToUnicode names) each.
std::string MirroredRunMarksPdf() {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string content =
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm (see) Tj /M 12 Tf <01> Tj /F1 12 Tf ( the ) Tj ET\n"
      "BT /F1 12 Tf -1 0 0 1 194.4 700 Tm (mirrored) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 194.4 700 Tm ( word) Tj /M 12 Tf <01> Tj /F1 12 Tf ( here) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 72 660 Tm (A second line of text.) Tj ET\n";
  return MarkFontPage(content, "F1",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                      "/LastChar 126 /Widths " + widths + " >>",
                      {{600, 500}});
}

// A line parted into boxes by a mirrored run goes out as one unit, its
// boxes' marks numbered along it: each box's share takes back the marks
// whose placeholders it holds, whichever box they stood in, and what the
// boxes lose of them is named once for the line, not by each box.
TEST(TranslateTest, MarksOfALinePartedByAMirroredRunComeBackInTheSharesOfItsBoxes) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_mirrored.pdf", MirroredRunMarksPdf());
  const std::string saved = Temp("mark_mirrored_saved.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("see(<x id='[0-9]+-v1' ctype='x-glyph'/>) the mirrored word"
                                                     "(<x id='[0-9]+-v2' ctype='x-glyph'/>) here")))
      << xliff;
  static std::string first, second;
  first = m.str(1);
  second = m.str(2);
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    std::vector<std::pair<char, char>> marks;  // each mark's neighbours, along the line
    const char* warning;
  } cases[] = {
      {"a word after the run", [](std::string t) { return Replace(t, " here", " HERE"); }, {{'e', 't'}, {'d', 'H'}},
       nullptr},
      {"the first box's mark moved to the last box",
       [](std::string t) { return t.find("see") ? t : "see the mirrored word" + second + " HE" + first + "RE"; },
       {{'d', 'H'}, {'E', 'R'}}, nullptr},
      {"both deleted", [](std::string t) { return t.find("see") ? t : std::string("see the mirrored word HERE"); }, {},
       "Paragraph 1: 2 glyph(s) with no character value not kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    // A longer line set smaller to fit says so; the marks are what is
    // looked at here.
    std::erase_if(ctx.warnings, [](const std::string& w) { return w.rfind("50 Font size reduced to ", 0) == 0; });
    if (c.warning) {
      ASSERT_EQ(ctx.warnings.size(), 1u) << Joined(ctx.warnings);
      EXPECT_NE(ctx.warnings[0].find(c.warning), std::string::npos) << Joined(ctx.warnings);
    } else {
      EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    }
    const std::vector<MarkSeen> marks = MarksOnPage(session);
    ASSERT_EQ(marks.size(), c.marks.size()) << Joined(ctx.warnings);
    for (size_t k = 0; k < marks.size(); ++k) {
      EXPECT_EQ(marks[k].before, uint32_t(c.marks[k].first)) << k;
      EXPECT_EQ(marks[k].after, uint32_t(c.marks[k].second)) << k;
      EXPECT_TRUE(marks[k].between) << k;
    }
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A paragraph of two lines in Helvetica 14 near the page's foot: the first
// holds a square mark of a Type 3 font (code 1) drawn back over the C
// before it, the second a narrow bar (code 2) with an x drawn back over
// it. Under them, in 8 points, a footer its box may not grow over.
std::string MarksAboveFooterPdf() {
  const std::string content =
      "BT /H 14 Tf 72 120 Td (Let C) Tj /M 14 Tf [700 <01>] TJ /H 14 Tf ( hold for every) Tj ET\n"
      "BT /H 14 Tf 72 103 Td (case of y) Tj /M 14 Tf <02> Tj /H 14 Tf [200 (x)] TJ ( here.) Tj ET\n"
      "BT /H 8 Tf 72 80 Td (A footer under the paragraph.) Tj ET\n";
  return MarkFontPage(content, "H", kHelvetica);
}

// Each mark of the page, from the top and the left, placed by the page's
// glyphs about it whatever line or box holds them: its overlap with
// the letter that starts last before it on its baseline, and how far the
// letter that starts first after it starts back over its end.
std::vector<MarkPlace> MarkPlacesByPosition(GalleySession& s) {
  std::vector<const XQTextVisual*> marks, letters;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0) return {};
  for (XQVisual* b : boxes) {
    XQGalley* g = xqTLGalleyOf(b);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (IsMark(c)) {
          marks.push_back(c);
        } else if (!xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) {
          letters.push_back(c);
        }
      }
    }
  }
  std::sort(marks.begin(), marks.end(), [](const XQTextVisual* a, const XQTextVisual* b) {
    const XQPoint pa = xqTLCharStart(a), pb = xqTLCharStart(b);
    return std::fabs(pa.y - pb.y) > 0.5f ? pa.y > pb.y : pa.x < pb.x;
  });
  std::vector<MarkPlace> out;
  for (const XQTextVisual* m : marks) {
    const XQPoint s0 = xqTLCharStart(m), e0 = xqTLCharEnd(m);
    const XQTextVisual *before = nullptr, *after = nullptr;
    for (const XQTextVisual* c : letters) {
      const XQPoint cs = xqTLCharStart(c);
      if (std::fabs(cs.y - s0.y) > 0.5f) continue;
      if (cs.x <= s0.x && (!before || cs.x > xqTLCharStart(before).x)) before = c;
      if (cs.x > s0.x && (!after || cs.x < xqTLCharStart(after).x)) after = c;
    }
    MarkPlace p;
    p.width = e0.x - s0.x;
    if (before) p.overlap = xqTLCharEnd(before).x - s0.x;
    if (after) p.follow = e0.x - xqTLCharStart(after).x;
    out.push_back(p);
  }
  return out;
}

// A translation too long for the room above the footer has its box set
// smaller and wrapped anew once every unit is in: the marks drawn over
// their letters stay so, by as much less as the fit set them smaller (the
// reflow had set them beside their letters again). The saved page draws
// them so.
TEST(TranslateTest, MarksDrawnOverTheirLettersStaySoThroughTheFitOfTheirBox) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_fit.pdf", MarksAboveFooterPdf());
  const std::string saved = Temp("mark_fit_saved.pdf"), out = Temp("mark_fit_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("Let C(<x id='[0-9]+-v1' ctype='x-glyph'/>) hold for every case "
                                                     "of y(<x id='[0-9]+-v2' ctype='x-glyph'/>)x here.")))
      << xliff;
  static std::string square, bar;
  square = m.str(1);
  bar = m.str(2);
  auto check = [](GalleySession& session) {
    const std::vector<MarkPlace> now = MarkPlacesByPosition(session);
    ASSERT_EQ(now.size(), 2u);
    // Each mark's advance says the size it is set at: 9.8 and 4.2 at 14.
    const float square_scale = now[0].width / 9.8f, bar_scale = now[1].width / 4.2f;
    EXPECT_LT(square_scale, 0.95f);  // the fit set the text smaller
    EXPECT_NEAR(bar_scale, square_scale, 0.01);
    EXPECT_NEAR(now[0].overlap, 9.8f * square_scale, 0.02);
    EXPECT_NEAR(now[1].follow, 2.8f * bar_scale, 0.02);
    EXPECT_NEAR(now[1].overlap, 0, 0.02);
  };
  {
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, [](std::string t) {
      return t.find("Let") ? t
                           : "Let C" + square + " GILT FUER JEDEN FALL DES KLEINEN ABSATZES UND NOCH MEHR, case of y" +
                                 bar + "x HIER.";
    }));
    EXPECT_FALSE(HasWarning(ctx, "not kept")) << Joined(ctx.warnings);
    ASSERT_NO_FATAL_FAILURE(check(session));
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
  }
  GalleySession again;
  ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
  check(again);
  for (const std::string& f : {pdf, saved, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// On a line shown right to left a mark keeps its overlap in the order the
// line shows: drawn over the letter to its left (the one read after it),
// or with the letter to its right (the one read before it) drawn back over
// it, it stands so again where those letters stay. A letter to its left
// that is another's is not drawn over. Saved, the page draws it so.
TEST(TranslateTest, AMarkOnALineShownRightToLeftKeepsItsOverlapAsTheLineShowsIt) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  // Shown: bet, alef, the narrow mark drawn back over all of alef's last
  // 4.2 points, dalet, the wide mark, and gimel drawn 3.5 points back over
  // it. Read from the right: gimel, the wide mark, dalet, the narrow mark,
  // alef, bet.
  const std::string pdf =
      test::WriteTemp("mark_rtl_over.pdf", RightToLeftMarkPdf(false, "[<0302> 300 <06> <0507> 250 <04>] TJ"));
  const std::string saved = Temp("mark_rtl_over_saved.pdf"), out = Temp("mark_rtl_over_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("\xD7\x92(<x id='[0-9]+-v1' ctype='x-glyph'/>)\xD7\x93"
                                                     "(<x id='[0-9]+-v2' ctype='x-glyph'/>)\xD7\x90\xD7\x91")))
      << xliff;
  static std::string wide, narrow;
  wide = m.str(1);
  narrow = m.str(2);
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    float narrow_overlap, wide_follow;
  } cases[] = {
      {"same", [](std::string t) { return t; }, 4.2f, 3.5f},
      // Read: gimel, the wide mark, dalet, the narrow mark, alef, bet, bet.
      {"longer", [](std::string) { return "\xD7\x92" + wide + "\xD7\x93" + narrow + "\xD7\x90\xD7\x91\xD7\x91"; },
       4.2f, 3.5f},
      // Gimel in alef's place, to the narrow mark's left.
      {"the letter to its left",
       [](std::string) { return "\xD7\x92" + wide + "\xD7\x93" + narrow + "\xD7\x92\xD7\x91"; }, 0, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    const std::vector<MarkPlace> now = MarkPlaces(session);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_NEAR(now[0].width, 4.2, 0.05);
    EXPECT_NEAR(now[0].rise, 0, 0.01);
    EXPECT_NEAR(now[0].overlap, c.narrow_overlap, 0.01);
    EXPECT_NEAR(now[0].follow, 0, 0.01);
    EXPECT_NEAR(now[1].width, 7.0, 0.05);
    EXPECT_NEAR(now[1].overlap, 0, 0.01);
    EXPECT_NEAR(now[1].follow, c.wide_follow, 0.01);
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    GalleySession again;
    ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
    const std::vector<MarkPlace> read = MarkPlacesByPosition(again);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_NEAR(read[0].overlap, c.narrow_overlap, 0.01);
    EXPECT_NEAR(read[1].follow, c.wide_follow, 0.01);
  }
  for (const std::string& f : {pdf, saved, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// "Take the point y," in Helvetica 14 and a struck x: a slash drawn in two
// pieces of a Type 3 font (the bar, code 2), the first 2 points under the
// baseline, the second drawn 2.1 points back over it and 1.2 points
// higher, then the x drawn 5.6 points back over both, and " stays.".
std::string StruckLetterPdf() {
  const std::string content =
      "BT /H 14 Tf 72 700 Td (Take the point y,) Tj /M 14 Tf -2 Ts <02> Tj -0.8 Ts [150 <02>] TJ 0 Ts "
      "/H 14 Tf [400 (x)] TJ ( stays.) Tj ET\n";
  return MarkFontPage(content, "H", kHelvetica);
}

// A letter struck through by a figure drawn in several glyphs with no
// character value (two pieces of a slash) keeps its figure whole and drawn
// over it where the translation changes the words before it on its line:
// each piece stands by the one before it as it did, and the letter drawn
// back over the last piece is drawn so again, in capitals too. A letter in
// its place that is another's, or one a blank now parts from it, is not
// drawn over; pieces set apart by the translation go apart, the last one
// still under its letter.
TEST(TranslateTest, ALetterStruckThroughByMarksStaysStruckWhereTheWordsBeforeItChange) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  const std::string pdf = test::WriteTemp("mark_struck.pdf", StruckLetterPdf());
  const std::string saved = Temp("mark_struck_saved.pdf"), out = Temp("mark_struck_out.pdf");
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  std::smatch m;
  // The first piece, lower, goes out in a style of its own.
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("Take the point y,(<g [^>]*><x id='[0-9]+-v1' ctype='x-glyph'/></g>)"
                                                     "(<x id='[0-9]+-v2' ctype='x-glyph'/>)x stays.")))
      << xliff;
  static std::string first, second;
  first = m.str(1);
  second = m.str(2);
  struct Case {
    const char* name;
    std::string (*change)(std::string);
    // The first piece's rise and the next glyph's overlap with it; the
    // second's rise and overlap (over the glyph before it) and the letter's
    // overlap with it.
    float first_rise, first_follow, second_rise, second_overlap, second_follow;
  } cases[] = {
      {"the words before it", [](std::string) { return "NIMM DEN PUNKT y," + first + second + "x BLEIBT."; }, -2,
       2.1f, 1.2f, 2.1f, 5.6f},
      {"in capitals", [](std::string) { return "NIMM DEN PUNKT Y," + first + second + "X BLEIBT."; }, -2, 2.1f,
       1.2f, 2.1f, 5.6f},
      {"the letter another's", [](std::string) { return "NIMM DEN PUNKT y," + first + second + "z BLEIBT."; }, -2,
       2.1f, 1.2f, 2.1f, 0},
      // A blank's gap between them: what was drawn over the mark is not the x.
      {"a blank before the letter",
       [](std::string) { return "NIMM DEN PUNKT y," + first + second + " x BLEIBT."; }, -2, 2.1f, 1.2f, 2.1f, 0},
      {"the pieces apart", [](std::string) { return "NIMM" + first + " DEN PUNKT y," + second + "x BLEIBT."; }, 0, 0,
       -0.8f, 0, 5.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession session;
    xqTranslateContext ctx;
    ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, c.change));
    EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
    auto check = [&](const std::vector<MarkPlace>& now) {
      ASSERT_EQ(now.size(), 2u);
      EXPECT_NEAR(now[0].rise, c.first_rise, 0.01);
      EXPECT_NEAR(now[0].overlap, 0, 0.01);
      EXPECT_NEAR(now[0].follow, c.first_follow, 0.01);
      EXPECT_NEAR(now[1].rise, c.second_rise, 0.01);
      EXPECT_NEAR(now[1].overlap, c.second_overlap, 0.01);
      EXPECT_NEAR(now[1].follow, c.second_follow, 0.01);
    };
    check(MarkPlaces(session));
    ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    GalleySession again;
    ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
    check(MarkPlaces(again));
  }
  // A struck x after a raised 2: the bar stands on the baseline, 4 points
  // under the 2, the x drawn back over it. Translated without the 2, the
  // bar stands by its x, not 4 points under the letter now before it.
  const std::string raised = test::WriteTemp(
      "mark_struck_raised.pdf",
      MarkFontPage("BT /H 14 Tf 72 700 Td (Take the point y) Tj 4 Ts (2) Tj 0 Ts /M 14 Tf <02> Tj "
                   "/H 14 Tf [400 (x)] TJ ( stays.) Tj ET\n",
                   "H", kHelvetica));
  ASSERT_EQ(TranslateExportAndSave(raised, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_TRUE(std::regex_search(xliff, m, std::regex("(<x id='[0-9]+-v1' ctype='x-glyph'/>)x stays."))) << xliff;
  first = m.str(1);
  GalleySession session;
  xqTranslateContext ctx;
  ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff,
                            [](std::string) { return "NIMM DEN PUNKT y" + first + "x BLEIBT."; }));
  const std::vector<MarkPlace> now = MarkPlaces(session);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NEAR(now[0].rise, 0, 0.01);
  EXPECT_NEAR(now[0].follow, 5.6, 0.01);
  for (const std::string& f : {pdf, raised, saved, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Each box of the page as its lines read, a mark as '#', a line's end as
// '/', controls left out.
std::vector<std::string> BoxReadings(GalleySession& s) {
  std::vector<std::string> out;
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0) return out;
  for (XQVisual* b : boxes) {
    XQGalley* g = xqTLGalleyOf(b);
    if (!g) continue;
    std::string text;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c)) continue;
        const uint32_t code = xqTLCharCode(c);
        text += IsMark(c) ? '#' : code < 128 ? char(code) : '?';
      }
      text += '/';
    }
    out.push_back(text);
  }
  return out;
}

// Each line's text (outside a mark's placeholder) upper-cased.
std::string UpperCasedOutsideMarks(std::string t) {
  bool tag = false;
  for (char& ch : t) {
    tag = ch == '<' || (tag && ch != '>');
    if (!tag && ch != '>') ch = char(std::toupper(static_cast<unsigned char>(ch)));
  }
  return t;
}

// A paragraph drawn in several text objects, a mark of a Type 3 font
// (code 1) drawn back over a C in one of them, and another mark (code 2)
// with an x drawn back over it: translated, the marks' copies are written
// with their paragraph's new text, so that the saved page reads as one
// box again, each mark between its letters and drawn as the import set it.
TEST(TranslateTest, MarksOfAParagraphDrawnInSeveralTextObjectsAreSavedWithItsNewText) {
  if (!Tools()) GTEST_SKIP() << "python3, poppler or qpdf missing";
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"a mark in the first of two lines",
       "BT /H 14 Tf 72 700 Td (Let C) Tj /M 14 Tf [700 <01>] TJ /H 14 Tf ( hold for every) Tj ET\n"
       "BT /H 14 Tf 72 683 Td (case of y) Tj /M 14 Tf <02> Tj /H 14 Tf [200 (x)] TJ ( here.) Tj ET\n"},
      {"a mark in the middle line of three",
       "BT /H 14 Tf 72 700 Td (The first line of a paragraph) Tj ET\n"
       "BT /H 14 Tf 72 683 Td (and its second, where C) Tj /M 14 Tf [700 <01>] TJ /H 14 Tf ( and y) Tj "
       "/M 14 Tf <02> Tj /H 14 Tf [200 (x)] TJ ET\n"
       "BT /H 14 Tf 72 666 Td (stand, and a third to end it.) Tj ET\n"},
      {"a mark in a text object of its own",
       "BT /H 14 Tf 72 700 Td (The first line) Tj ET BT /H 14 Tf 170 700 Td (of a paragraph) Tj ET\n"
       "BT /H 14 Tf 72 683 Td (its second C) Tj ET BT /M 14 Tf 144.1 683 Td <01> Tj ET "
       "BT /H 14 Tf 144.1 683 Td ( and y) Tj /M 14 Tf <02> Tj /H 14 Tf [200 (x)] TJ ( here.) Tj ET\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = test::WriteTemp("marks_objects.pdf", MarkFontPage(c.content, "H", kHelvetica));
    const std::string saved = Temp("marks_objects_saved.pdf"), out = Temp("marks_objects_out.pdf");
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
    std::vector<std::string> imported;
    std::vector<MarkPlace> places;
    {
      GalleySession session;
      xqTranslateContext ctx;
      ASSERT_TRUE(OpenAndImport(session, ctx, saved, xliff, UpperCasedOutsideMarks));
      EXPECT_EQ(ctx.imported, 1);
      EXPECT_TRUE(ctx.warnings.empty()) << Joined(ctx.warnings);
      imported = BoxReadings(session);
      places = MarkPlacesByPosition(session);
      ASSERT_EQ(yzvSaveDocumentAs(session.doc, out), 0) << yzvErrorMessage();
    }
    // Read along, line ends aside.
    auto along = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), '/'), t.end());
      return t;
    };
    ASSERT_EQ(imported.size(), 1u);
    const std::string text = along(imported[0]);
    ASSERT_NE(text.find("C#"), std::string::npos) << text;
    ASSERT_NE(text.find("Y#X"), std::string::npos) << text;
    ASSERT_EQ(places.size(), 2u);
    GalleySession again;
    ASSERT_EQ(again.Open(out), 0) << yzvErrorMessage();
    const std::vector<std::string> read = BoxReadings(again);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.size(), 1u) << read.back();
    EXPECT_EQ(along(read[0]), text);
    // The saved page draws them as the import set them.
    const std::vector<MarkPlace> now = MarkPlacesByPosition(again);
    ASSERT_EQ(now.size(), 2u);
    for (size_t k = 0; k < now.size(); ++k) {
      EXPECT_NEAR(now[k].overlap, places[k].overlap, 0.02) << k;
      EXPECT_NEAR(now[k].follow, places[k].follow, 0.02) << k;
    }
    for (const std::string& f : {pdf, saved, out}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
