// A translation exported and imported again without an edit leaves the
// page text as it was: pdftotext reads the saved page as it read the
// original. Small pages made here, one per kind of text that came back
// changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_unchanged_" + name;
}

std::string SpacedWords(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The page's text read by pdftotext, before and after an export and an
// import of the file as exported.
struct RoundTrip {
  std::string before, after;
};

RoundTrip ExportImportUnchanged(const std::string& name, const std::string& pdf) {
  const std::string in = TempPath(name + ".pdf"), saved = TempPath(name + "_ids.pdf"),
                    out = TempPath(name + "_out.pdf");
  std::ofstream(in, std::ios::binary) << pdf;
  RoundTrip r;
  r.before = test::PdfText(in);
  std::string xliff;
  EXPECT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  int32_t changed = 0;
  EXPECT_EQ(TranslateImportPdf(saved, xliff, out, &changed), 0) << yzvErrorMessage();
  r.after = test::PdfText(out);
  for (const std::string& path : {in, saved, out}) std::remove(path.c_str());
  return r;
}

// A Japanese font of the reader's own (not embedded) whose encoding reads
// Latin letters from one byte and Japanese ones from two.
std::string MixedWidthCodesPdf() {
  const std::string content = "BT /F1 14 Tf 10 50 Td (CORRECT) Tj ET\n";
  return kyv::testing::OnePage(
      content, "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /GothicBBB-Medium-90ms-RKSJ-H /Encoding /90ms-RKSJ-H "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GothicBBB-Medium /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /DW 1000 /W [231 [500] 239 [500 500] 243 [500] 246 [500 500 500 500 "
       "500 500 500 500] 256 [500] 266 [500] 271 [500]] /FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontName /GothicBBB-Medium /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 "
       "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"});
}

// A page that draws its text twice, one copy over the other, with a space
// drawn back under an "fi" ligature: the space is no word break, but its
// glyph is written back with its line, so that the copies still coincide.
std::string SpaceUnderLigaturePdf() {
  const std::string line = "BT /F1 10 Tf 5 50 Td [(de) <1f> 250 ( ) -50 (nir mot)] TJ ET\n";
  std::string widths = "[500 250";
  for (int c = 33; c <= 126; ++c) widths += " 500";
  widths += "]";
  return kyv::testing::OnePage(
      line + line, "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
       "/WinAnsiEncoding /Differences [31 /fi] >> /FirstChar 31 /LastChar 126 /Widths " + widths + " >>"});
}

TEST(UnchangedTranslationTest, ExportAndImportWithoutAnEditKeepThePageText) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    std::string pdf;
    const char* word;  // a word the page must still read whole
  };
  const std::vector<Case> cases = {
      {"mixed_width_codes", MixedWidthCodesPdf(), "CORRECT"},
      {"space_under_ligature", SpaceUnderLigaturePdf(), "nir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoundTrip r = ExportImportUnchanged(c.name, c.pdf);
    ASSERT_NE(r.before.find(c.word), std::string::npos) << r.before;
    EXPECT_EQ(SpacedWords(r.after), SpacedWords(r.before));
    EXPECT_NE(r.after.find(c.word), std::string::npos) << r.after;
  }
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> UnitIds(const std::string& xliff) {
  std::vector<std::string> ids;
  const std::string key = "<trans-unit id='";
  for (size_t at = 0; (at = xliff.find(key, at)) != std::string::npos;) {
    at += key.size();
    ids.push_back(xliff.substr(at, xliff.find('\'', at) - at));
  }
  return ids;
}

// The first page's content as qpdf reads it, its streams one after another.
std::string FirstPageContent(const std::string& pdf) {
  const std::string pages = Shell("qpdf --show-pages '" + pdf + "' 2>/dev/null");
  std::string content;
  std::istringstream in(pages);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("page ", 0) == 0) {
      if (inside) break;
      continue;
    }
    if (line.find("content:") != std::string::npos) {
      inside = true;
      continue;
    }
    std::istringstream ref(line);
    int number = 0;
    if (!inside || !(ref >> number)) continue;
    content += Shell("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data '" + pdf +
                     "' 2>/dev/null");
  }
  return content;
}

// An export marks every paragraph with its id; with no edit after it, a
// save leaves the page's content as the file had it (the ids are kept with
// the page), and so does an import whose texts are those exported.
TEST(UnchangedTranslationTest, AnExportWithNoEditLeavesThePageContentAsItWas) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string helvetica = "<< /Font << /F1 5 0 R >> >>";
  const std::vector<std::string> font = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  struct Case {
    const char* name;
    std::string pdf;
  };
  const std::vector<Case> cases = {
      {"two_paragraphs",
       kyv::testing::OnePage("BT /F1 8 Tf 5 80 Td (First words here) Tj 0 -10 Td (and more of them.) Tj ET\n"
                             "BT /F1 8 Tf 5 40 Td (A second box of text.) Tj ET\n",
                             helvetica, font)},
      {"kerned_word", kyv::testing::OnePage("BT /F1 9 Tf 5 50 Td [(r) -40 (ip and) 30 ( tear)] TJ ET\n", helvetica, font)},
      // Small capitals: capitals at a smaller size whose text is the
      // lower-case letters.
      {"small_capitals",
       kyv::testing::OnePage("BT /F1 10 Tf 5 50 Td (N) Tj /F1 7 Tf /Span << /ActualText (ame) >> BDC (AME) Tj EMC "
                             "/F1 10 Tf ( and more) Tj ET\n",
                             helvetica, font)},
      {"mixed_width_codes", MixedWidthCodesPdf()},
      {"space_under_ligature", SpaceUnderLigaturePdf()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = TempPath(std::string(c.name) + "_content.pdf"),
                      saved = TempPath(std::string(c.name) + "_content_saved.pdf"),
                      out = TempPath(std::string(c.name) + "_content_out.pdf");
    std::ofstream(in, std::ios::binary) << c.pdf;
    const std::string before = FirstPageContent(in);
    ASSERT_NE(before.find("Tf"), std::string::npos) << before;
    const std::string text = test::PdfText(in);
    if (std::string(c.name) == "small_capitals") {
      ASSERT_NE(text.find("Name and more"), std::string::npos) << text;
    }
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
    ASSERT_NE(xliff.find("<trans-unit"), std::string::npos) << xliff;
    EXPECT_EQ(FirstPageContent(saved), before);
    // Every source as its own target.
    std::string same = xliff;
    for (size_t p = 0; (p = same.find("<target/>", p)) != std::string::npos;) {
      const size_t s0 = same.rfind("<source>", p) + 8;
      const std::string inner = same.substr(s0, same.find("</source>", s0) - s0);
      same.replace(p, 9, "<target>" + inner + "</target>");
      p += inner.size();
    }
    int32_t changed = -1;
    ASSERT_EQ(TranslateImportPdf(saved, same, out, &changed), 0) << yzvErrorMessage();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(FirstPageContent(out), before);
    EXPECT_EQ(test::PdfText(saved), text);
    EXPECT_EQ(test::PdfText(out), text);
    // The saved copy still names its paragraphs as the export did.
    std::string again;
    ASSERT_EQ(TranslateExportPdf(saved, 0, -1, &again), 0) << yzvErrorMessage();
    EXPECT_EQ(UnitIds(again), UnitIds(xliff));
    for (const std::string& path : {in, saved, out}) std::remove(path.c_str());
  }
}

// A unit whose text changes is an edit: its page is written again, and
// the saved paragraphs carry their ids in their characters.
TEST(UnchangedTranslationTest, AChangedUnitWritesItsPageWithTheParagraphIds) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("ids_in.pdf"), saved = TempPath("ids_saved.pdf"), out = TempPath("ids_out.pdf");
  std::ofstream(in, std::ios::binary) << kyv::testing::OnePage(
      "BT /F1 8 Tf 5 80 Td (First words here) Tj ET\n", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  const std::vector<std::string> ids = UnitIds(xliff);
  ASSERT_EQ(ids.size(), 1u) << xliff;
  std::string translated = xliff;
  const size_t target = translated.find("<target/>");
  ASSERT_NE(target, std::string::npos);
  translated.replace(target, 9, "<target>Erste Worte hier</target>");
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translated, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  EXPECT_NE(FirstPageContent(out), FirstPageContent(in));
  EXPECT_NE(test::PdfText(out).find("Erste Worte hier"), std::string::npos) << test::PdfText(out);
  GalleySession s;
  ASSERT_EQ(s.Open(out), 0) << yzvErrorMessage();
  std::vector<XQVisual*> boxes;
  ASSERT_EQ(yzvEditPageCallback(s.doc, 0, &boxes), 0);
  ASSERT_FALSE(boxes.empty());
  XQTextLine* first = xqTLGalleyOf(boxes[0]) ? xqTLGalleyOf(boxes[0])->firstLine : nullptr;
  ASSERT_NE(first, nullptr);
  ASSERT_GT(first->count, 0);
  EXPECT_EQ("p1-" + std::to_string(xqTLCharFieldId(first->chars[0])), ids[0]);
  for (const std::string& path : {in, saved, out}) std::remove(path.c_str());
}

// Pages of the corpus that came back changed, each taken alone from its
// file: the words pdftotext reads, in their order, stay the same.
TEST(UnchangedTranslationTest, CorpusPagesKeepTheirTextAfterAnExportAndImport) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  struct Case {
    const char* file;
    int page;  // from 1
  };
  // An accent over small capitals, larger than they are; text drawn twice
  // with spaces under its ligatures.
  for (const Case c : {Case{"pdfcpu-ECSTR11-01.pdf", 187}, Case{"plumber-issue-71-duplicate-chars-2.pdf", 1}}) {
    SCOPED_TRACE(c.file);
    const std::string page = TempPath("corpus_page.pdf");
    const std::string cut = "qpdf --warning-exit-0 '" + kyv::testing::CorpusPath(c.file) + "' --pages . " +
                            std::to_string(c.page) + " -- '" + page + "' >/dev/null 2>&1";
    if (std::system(cut.c_str()) != 0) GTEST_SKIP() << c.file << " missing";
    std::string bytes;
    {
      std::ifstream in(page, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(page.c_str());
    const RoundTrip r = ExportImportUnchanged("corpus", bytes);
    EXPECT_EQ(SpacedWords(r.after), SpacedWords(r.before));
  }
}

}  // namespace
}  // namespace kyv::Qestra
