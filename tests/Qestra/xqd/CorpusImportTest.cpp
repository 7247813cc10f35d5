// Page 1 of every corpus file that opens is imported; its text objects are
// compared with pdftotext's words, one top-level text object is deleted and
// the saved file is checked with qpdf and imported again.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

constexpr int kGroups = 4;
// pdftotext and the engine measure glyph boxes a little differently.
constexpr float kTolerance = 1.5f;

struct Word {
  float x_min, y_min, x_max, y_max;
};

bool ToolAvailable(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Words of page 1 in pdftotext's coordinates (origin top left of the page
// box it reports, whose height goes to *height).
std::vector<Word> PdfToTextWords(const std::string& pdf, const std::string& scratch, float* height) {
  const std::string command =
      "timeout 60 pdftotext -q -f 1 -l 1 -bbox " + test::ShellQuote(pdf) + " " + test::ShellQuote(scratch) + " >/dev/null 2>&1";
  std::vector<Word> words;
  if (std::system(command.c_str()) != 0) return words;
  std::ifstream in(scratch);
  const std::regex pattern(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\"");
  std::string line;
  const std::regex page("<page width=\"([-0-9.]+)\" height=\"([-0-9.]+)\"");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, page)) *height = std::stof(m[2]);
    if (std::regex_search(line, m, pattern)) {
      words.push_back({std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), std::stof(m[4])});
    }
  }
  return words;
}

// Font names pdffonts lists for page 1, subset tags dropped.
std::vector<std::string> PdfFontsNames(const std::string& pdf, const std::string& scratch) {
  std::vector<std::string> names;
  if (std::system(("timeout 60 pdffonts -f 1 -l 1 " + test::ShellQuote(pdf) + " >" + test::ShellQuote(scratch) + " 2>/dev/null").c_str()) != 0) {
    return names;
  }
  std::ifstream in(scratch);
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    if (++row <= 2) continue;  // the heading and its rule
    // Names may hold spaces and overrun their column: the type ends them.
    static const std::regex row("^(.*?) +(CID Type 0C|CID Type 0|CID TrueType|Type 1C|Type 1|Type 3|TrueType|unknown)");
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string name = m[1];
    if (name.empty() || name == "[none]") continue;
    names.push_back(name.size() > 7 && name[6] == '+' ? name.substr(7) : name);
  }
  return names;
}

// The letters (everything but white space) pdftotext finds on page 1.
size_t PdfToTextLetters(const std::string& pdf, const std::string& scratch) {
  const std::string command = "timeout 60 pdftotext -q -f 1 -l 1 " + test::ShellQuote(pdf) + " " + test::ShellQuote(scratch) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream in(scratch, std::ios::binary);
  size_t letters = 0;
  // Characters, not bytes: UTF-8 continuation bytes are not counted.
  for (char c; in.get(c);) {
    const auto u = static_cast<unsigned char>(c);
    letters += std::isspace(u) || (u & 0xC0) == 0x80 ? 0 : 1;
  }
  return letters;
}

class CorpusImport : public test::XqdTest, public ::testing::WithParamInterface<int> {};

TEST_P(CorpusImport, FirstPagesImportAndSurviveADeletion) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const bool tools = ToolAvailable("pdftotext") && ToolAvailable("qpdf");
  // The process id keeps runs of other checkouts apart.
  const std::string scratch = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_corpus_" + std::to_string(GetParam());
  int opened = 0, partial = 0, deleted = 0;
  for (const auto& f : files) {
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    XQPage* page = xqDocGetPage(doc, 0);
    if (!page) {
      xqDocFree(doc);
      continue;
    }
    ++opened;
    if (xqPageLoadContent(page) != 0) ++partial;
    std::vector<XQRect> text_boxes;
    XQVisual* first_text = nullptr;
    size_t visuals = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      ASSERT_LT(++visuals, 5000000u) << f.file;  // the walk ends
      if (xqVisKind(v) != 1) continue;
      text_boxes.push_back(xqVisBox(v));
      if (!first_text && !v->group) first_text = v;
    }
    // Words that no text object holds, on unrotated pages (pdftotext turns
    // the page); reported, not failed: fonts without widths measure apart.
    // Files marked slow keep pdftotext busy for minutes and are left out.
    if (tools && !f.Has("slow") && xqPageGetRotate(page) == 0 && !text_boxes.empty()) {
      const XQRect crop = xqPageGetCropBox(page);
      const XQRect media = xqPageGetMediaBox(page);
      int outside = 0;
      float height = 0;
      const std::vector<Word> words = PdfToTextWords(f.Path(), scratch + ".html", &height);
      // pdftotext measures from the crop box, or from the media box when it
      // reports the media box's size.
      const bool by_media = std::fabs(height - (media.top - media.bottom)) < 0.5f &&
                            std::fabs(height - (crop.top - crop.bottom)) >= 0.5f;
      const XQRect base = by_media ? media : crop;
      for (const Word& w : words) {
        const float x = base.left + (w.x_min + w.x_max) / 2;
        const float y = base.top - (w.y_min + w.y_max) / 2;
        bool held = false;
        for (const XQRect& b : text_boxes) {
          held = held || (x >= b.left - kTolerance && x <= b.right + kTolerance &&
                          y >= b.bottom - kTolerance && y <= b.top + kTolerance);
        }
        if (!held) ++outside;
      }
      if (outside > 0) {
        std::printf("%s: %d of %zu words outside the text objects\n", f.file.c_str(), outside,
                    words.size());
      }
    }
    // The document's font list holds page 1's fonts (reported, not failed:
    // pdffonts names some fonts from their descendants).
    if (ToolAvailable("pdffonts") && !f.Has("slow")) {
      int count = 0;
      XQFontListEntry* list = xqFontListGet(doc, &count);
      yzvErrorClear();
      int missing = 0;
      const std::vector<std::string> expected = PdfFontsNames(f.Path(), scratch + ".fonts");
      for (const std::string& name : expected) {
        bool found = false;
        for (int i = 0; i < count && !found; ++i) found = name == xqFontSkipSubsetTag(list[i].name);
        if (!found) ++missing;
      }
      if (missing > 0) std::printf("%s: %d of %zu fonts not in the font list\n", f.file.c_str(), missing, expected.size());
    }
    std::string deleted_text;
    if (first_text) {
      ichar* text = xqTextUnicodeWide(first_text);
      for (const ichar* p = text; p && *p; ++p) deleted_text += *p < 0x80 ? char(*p) : '?';
      std::free(text);
    }
    if (first_text && xqPageIsEditable(page) && xqPageDeleteObject(page, first_text) == 0) {
      const std::string out = scratch + ".pdf";
      const int saved = xqDocSave(doc, out.c_str());
      if (saved == 0) {
        ++deleted;
        // pdftotext loses at most the characters of the deleted object
        // (reported: words run into their neighbours across objects).
        if (tools && !f.Has("slow") && f.KnownPassword().empty()) {
          const size_t before = PdfToTextLetters(f.Path(), scratch + ".before");
          const size_t after = PdfToTextLetters(out, scratch + ".after");
          size_t letters = 0;
          for (char c : deleted_text) letters += c != ' ' ? 1 : 0;
          if (before != after + letters) {
            std::printf("%s: pdftotext finds %zu letters after the deletion, %zu before, %zu deleted\n",
                        f.file.c_str(), after, before, letters);
          }
        }
        if (tools) {
          const std::string log = scratch + ".qpdf";
          // An encrypted file is saved with its encryption.
          const std::string password =
              f.KnownPassword().empty() ? "" : " --password=" + test::ShellQuote(f.KnownPassword()) + "";
          const int check =
              std::system(("qpdf" + password + " --check " + test::ShellQuote(out) + " >" + test::ShellQuote(log) + " 2>&1").c_str());
          // 0 clean, 3 warnings only (repairs the original needed as well).
          EXPECT_TRUE(WEXITSTATUS(check) == 0 || WEXITSTATUS(check) == 3)
              << f.file << "\n" << test::ReadAll(log).substr(0, 2000);
        }
        // The same open page edited and saved again: the visuals know their
        // places in the content written, and a second deletion loses only
        // its own object's text.
        EXPECT_TRUE(xqPageIsEditable(page)) << f.file << ": the saved content was not renumbered";
        XQVisual* second_text = nullptr;
        for (XQVisual* v = xqPageFirstVisual(page); v && !second_text; v = xqVisNextInOrder(v)) {
          if (xqVisKind(v) == 1 && !v->group && v->contentIndex >= 0) second_text = v;
        }
        if (second_text && xqPageIsEditable(page)) {
          std::string second_deleted;
          ichar* text = xqTextUnicodeWide(second_text);
          for (const ichar* p = text; p && *p; ++p) second_deleted += *p < 0x80 ? char(*p) : '?';
          std::free(text);
          const std::string twice = scratch + ".twice.pdf";
          if (xqPageDeleteObject(page, second_text) == 0 && xqDocSave(doc, twice.c_str()) == 0 && tools) {
            if (!f.Has("slow") && f.KnownPassword().empty()) {
              const size_t before = PdfToTextLetters(out, scratch + ".before2");
              const size_t after = PdfToTextLetters(twice, scratch + ".after2");
              size_t letters = 0;
              for (char c : second_deleted) letters += c != ' ' ? 1 : 0;
              if (before != after + letters) {
                std::printf("%s: second save: pdftotext finds %zu letters, %zu before, %zu deleted\n", f.file.c_str(),
                            after, before, letters);
              }
            }
            const std::string password =
                f.KnownPassword().empty() ? "" : " --password=" + test::ShellQuote(f.KnownPassword()) + "";
            const std::string log = scratch + ".qpdf2";
            const int check =
                std::system(("qpdf" + password + " --check " + test::ShellQuote(twice) + " >" + test::ShellQuote(log) + " 2>&1").c_str());
            EXPECT_TRUE(WEXITSTATUS(check) == 0 || WEXITSTATUS(check) == 3)
                << f.file << " (second save)\n" << test::ReadAll(log).substr(0, 2000);
          }
        }
        XQDoc* again = xqDocOpen(out.c_str());
        EXPECT_NE(again, nullptr) << f.file;
        if (again) {
          XQPage* reread = xqDocGetPage(again, 0);
          EXPECT_NE(reread, nullptr) << f.file;
          if (reread) {
            EXPECT_EQ(xqPageLoadContent(reread), 0) << f.file;
          }
          xqPageRelease(reread);
          xqDocFree(again);
        }
      } else {
        std::printf("%s: save failed: %s\n", f.file.c_str(), yzvErrorMessage());
      }
    }
    xqPageRelease(page);
    xqDocFree(doc);
    yzvErrorClear();
  }
  std::printf("group %d: %d first pages imported, %d in part, %d saved after a deletion\n", GetParam(),
              opened, partial, deleted);
}

INSTANTIATE_TEST_SUITE_P(Groups, CorpusImport,
                         ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(kGroups)));

}  // namespace
}  // namespace kyv::Qestra
