#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "support/PdfText.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra::test {

// A well-formed PDF from its objects' bodies; object 1 is the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
  return kyv::testing::PdfFromObjects(objects);
}

// A stream object's body, with further dictionary entries.
inline std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The process id keeps apart the cases CTest runs at once from one fixture.
inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test starts with a fresh engine context and a clear error record.
// The argument as one word to the shell, whatever it holds.
inline std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (const char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The pixel at column x, row y (from the top) of the first page drawn at
// 72 dpi; empty when it cannot be drawn.
inline std::vector<int> PagePixel(const std::string& pdf, int x, int y) {
  const std::string base = pdf + ".px";
  if (std::system(("pdftoppm -q -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base)).c_str()) != 0) return {};
  const std::string image = ReadAll(base + ".ppm");
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(image.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || x < 0 || y < 0 || x >= w || y >= h) return {};
  const size_t at = size_t(used) + 1 + (size_t(y) * size_t(w) + size_t(x)) * 3;
  if (at + 2 >= image.size()) return {};
  return {static_cast<unsigned char>(image[at]), static_cast<unsigned char>(image[at + 1]),
          static_cast<unsigned char>(image[at + 2])};
}

// The first page as pdftoppm draws it in gray at 72 dpi: one byte a pixel,
// rows from the top. No pixels when it cannot be drawn.
struct GrayPage {
  int width = 0, height = 0;
  std::string pixels;
  unsigned char At(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * size_t(width) + size_t(x)]); }
};
inline GrayPage PopplerGrayPage(const std::string& pdf) {
  const std::string base = pdf + ".ink";
  GrayPage page;
  if (std::system(("pdftoppm -q -gray -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base)).c_str()) != 0) {
    return page;
  }
  const std::string image = ReadAll(base + ".pgm");
  std::remove((base + ".pgm").c_str());
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(image.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used) != 3 || w <= 0 || h <= 0) return page;
  const size_t start = size_t(used) + 1;
  if (image.size() != start + size_t(w) * size_t(h)) return page;
  page.width = w;
  page.height = h;
  page.pixels = image.substr(start);
  return page;
}

// The pixel at page point (x, y) of a page of the given height, its media
// box at the origin.
inline std::vector<int> PagePointPixel(const std::string& pdf, int x, int y, int pageHeight) {
  return PagePixel(pdf, x, pageHeight - y);
}

class XqdTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Standard fonts' widths come with the library's initialisation.
    Korvane::Initialize("");
    xqdTerm();
    ASSERT_EQ(xqdInit(), 0);
    yzvErrorClear();
  }
  void TearDown() override {
    xqdTerm();
    yzvErrorClear();
  }
};

// A one-page document of `content` on a page `width` by `height` points,
// with Helvetica as /F1 (its dictionary's further entries in `font`).
inline std::string HelveticaPagePdf(const std::string& content, int width, int height, const std::string& font = "") {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + font + ">>"});
}

// A one-page document opened, its page got and (unless told not to) its
// content loaded; closed at tear-down.
class XqdPageTest : public XqdTest {
protected:
  // The document's bytes written as `file`.
  void OpenBytes(const std::string& file, const std::string& pdf, bool load = true) {
    path = WriteTemp(file, pdf);
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    if (load) {
      ASSERT_EQ(xqPageLoadContent(page), 0);
    }
  }
  // `content` on a square page of `side` points, or of `width` by
  // `height`, with Helvetica as /F1.
  void OpenPage(const std::string& file, int side, const std::string& content, const std::string& font = "") {
    OpenBytes(file, HelveticaPagePdf(content, side, side, font));
  }
  void OpenPage(const std::string& file, int width, int height, const std::string& content,
                const std::string& font = "") {
    OpenBytes(file, HelveticaPagePdf(content, width, height, font));
  }
  // Closes the page and the document, so that a test can open them again.
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  void TearDown() override {
    Close();
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

}  // namespace kyv::Qestra::test
