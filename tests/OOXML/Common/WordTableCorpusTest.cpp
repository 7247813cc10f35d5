// Tables of real Word files from the Office corpus (skipped without it): the
// cell texts by row and column, as LibreOffice's PDF of the same files shows
// them (pdftotext -layout at development time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "OOXML/FlowTableBuilder.h"
#include "WordTestKit.h"
#include "ZIP/ZipFile.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;
namespace fs = std::filesystem;

// Beside the repository, or where KYV_OFFICE_CORPUS points (worktrees).
fs::path CorpusDir() {
  if (const char* dir = std::getenv("KYV_OFFICE_CORPUS")) return fs::path(dir) / "docx";
  return fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus" / "docx";
}

std::string DocumentXml(const fs::path& docx) {
  auto file = std::make_unique<Filters::StdFile>(docx.string().c_str(), Filters::StdFile::e_read_mode);
  Filters::zip::ZipFile zip(std::move(file));
  std::unique_ptr<Filters::Filter> entry = zip.OpenEntry("word/document.xml");
  if (!entry) return std::string();
  Filters::FilterReader reader(*entry);
  std::string text;
  std::vector<UInt8> buffer(1 << 16);
  for (UInt32 n; (n = reader.Read(buffer.data(), static_cast<UInt32>(buffer.size()))) > 0;)
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
  return text;
}

using Rows = std::vector<std::vector<std::string>>;

Rows FirstTable(const fs::path& docx) {
  const std::string xml = DocumentXml(docx);
  Part part(xml);
  Rows rows;
  XML::ParserBranchBase* tbl = part.Find("tbl");
  if (tbl == nullptr) return rows;
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* t = doc.GetCurrentSection()->AddTable();
  WordConverterState state;
  FlowTableBuilder(state, *tbl, *t).Build();
  for (UInt32 y = 0; y < t->NumRows(); ++y) {
    std::vector<std::string> row;
    for (UInt32 x = 0; x < t->NumColumns(); ++x) row.push_back(CellText(*t, x, y));
    rows.push_back(row);
  }
  return rows;
}

TEST(WordTableCorpus, RealTablesGiveLibreOfficesCells) {
  const fs::path corpus = CorpusDir();
  if (!fs::exists(corpus)) GTEST_SKIP() << "the Office corpus is not beside the repository";
  struct Case {
    const char* file;
    Rows rows;
  } cases[] = {
      {"bug66312.docx", {{"World"}}},
      // Vertical alignment puts "Bottom" low in its row: the grid is 2 x 2.
      {"59030.docx", {{"Top", "Bottom"}, {"Center", ""}}},
      // The footnote reference of "slove" is a mark, not text.
      {"table_footnotes.docx", {{"Pole 1", "Pole 2"}, {"", ""}, {"slove", ""}}},
      // Rows inside row-level content controls, a drop-down cell showing its
      // placeholder.
      {"tika-3816.docx",
       {{"Note", "Details"}, {"Choose an item.", "Here is just a sample"}, {"", ""}, {"", ""}, {"", ""}}},
      // Text in a run-level content control.
      {"Bug55142.docx", {{"", "Cell2: sdt_incell2 abcdefg", "", ""}, {"", "", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(FirstTable(corpus / c.file), c.rows);
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
