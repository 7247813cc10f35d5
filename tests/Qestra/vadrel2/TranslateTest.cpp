// Translation export and import over a LibreOffice fixture: the XLIFF is
// read back by python3's xml.etree, ids stay the same across exports and
// saves, an import changes exactly the units whose targets differ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {
namespace {

using test::FindFixture;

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

}  // namespace
}  // namespace kyv::Qestra
