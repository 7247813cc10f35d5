// A python-docx table built by the Word table builder and laid out as PDF
// pages: pdftotext's lines give the same words per row as LibreOffice's PDF
// of the same file (skipped without pdftotext).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "OOXML/FlowTableBuilder.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;
namespace fs = std::filesystem;

// Splitting on whitespace drops the column padding that -layout adds, and lines without words are
// left out, so only the words, their order and their grouping into lines count. "r0c0     r0c1"
// followed by a blank line gives the single row {"r0c0", "r0c1"}.
std::vector<std::vector<std::string>> WordsByLine(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    if (!row.empty()) lines.push_back(row);
  }
  return lines;
}

// The fixture must hold a tbl element, since the builder takes it by reference. The result is
// empty when pdftotext can't be run or prints nothing.
std::string LayOutAndRead(const std::string& fixture) {
  Part part(ReadFixture(fixture));
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* table = doc.GetCurrentSection()->AddTable();
  WordConverterState state;
  state.compatibility_mode = 15;
  FlowTableBuilder(state, *part.Find("tbl"), *table).Build();

  PDF::PDFDoc pdf;
  Layout::ConversionRunInfo info;
  PDF::FlowToPDFStream writer(pdf, &info);
  Layout::PaginationDescription description(doc.GetDefaultSectionDescription());
  std::unique_ptr<Layout::SimplePagination> pagination = doc.CreatePagination(description, writer, &info);
  pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
  // The condition does the work and the body stays empty. The page is laid out before the count is
  // tested, so a document that never ends stops after the eleventh call.
  for (int pages = 0; pagination->PaginateNextPage() && pages < 10; ++pages) {
  }
  pagination->Finish();
  // The process id keeps test processes running at the same time from sharing a file; the cases
  // within one process run in turn.
  const fs::path path = fs::temp_directory_path() / ("wordtable-" + std::to_string(::getpid()) + ".pdf");
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string command = "pdftotext -layout '" + path.string() + "' - 2>/dev/null";
  std::string text;
  // The buffer isn't null-terminated, so each chunk is appended by its length.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  // pclose has waited for pdftotext to exit, so nothing still reads the file.
  fs::remove(path);
  return text;
}

TEST(WordTableLayout, LaidOutCellsReadLikeLibreOffices) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  // LibreOffice's PDFs of the same python-docx files, words line by line.
  using Lines = std::vector<std::vector<std::string>>;
  // In the merged table "wide" takes the place of r0c0 and r0c1, and "tall" that of r1c2 and r2c2,
  // so its last line has three words. The hidden row r2 of the third fixture must give no line.
  const std::pair<const char*, Lines> cases[] = {
      {"merged.document.xml", {{"wide", "r0c2", "r0c3"}, {"r1c0", "r1c1", "tall", "r1c3"}, {"r2c0", "r2c1", "r2c3"}}},
      {"grid3x3.document.xml", {{"r0c0", "r0c1", "r0c2"}, {"r1c0", "r1c1", "r1c2"}, {"r2c0", "r2c1", "r2c2"}}},
      {"header_hidden.document.xml", {{"r0c0", "r0c1"}, {"r1c0", "r1c1"}, {"r3c0", "r3c1"}, {"r4c0", "r4c1"}}},
  };
  for (const auto& [fixture, expected] : cases) {
    const std::string text = LayOutAndRead(fixture);
    EXPECT_EQ(WordsByLine(text), expected) << fixture << "\n" << text;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
