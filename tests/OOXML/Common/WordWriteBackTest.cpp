// A flow document built in the test is written back into a python-docx
// document and read again by python3-docx (skipped without it): paragraphs,
// tables, section properties, headers and footers come through. Saving is
// all or nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/WordWriteBack.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

bool HavePythonDocx() { return std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0; }

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

void BuildDocument(Layout::SimpleFlowDocument& doc) {
  Layout::DocumentSection* first = doc.GetCurrentSection();
  first->AddParagraph()->AppendText("Dear <customer> & co");
  Layout::SimpleTable* t = first->AddTable();
  for (int r = 0; r < 2; ++r) {
    Layout::SimpleTableRow* row = t->AddRow();
    if (r == 0) {
      row->AddHMergedCell(2)->AddParagraph()->AppendText("wide");
    } else {
      row->AddCell()->AddParagraph()->AppendText("a");
      row->AddCell()->AddParagraph()->AppendText("b");
    }
  }
  first->AddParagraph()->AppendText("End of one");
  first->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("Head");
  first->GetOrCreateHeaderFooter(2, 3)->AddParagraph()->AppendText("Foot");
  Layout::DocumentSection* second = doc.AddBodySection();
  second->AddParagraph()->AppendText("Second\tsection");
  second->page_break_type = 4;
}

TEST(WordWriteBack, WrittenDocumentOpensInPythonDocx) {
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  doc.GetDefaultSectionDescription().SetPageSize(600.125, 800.375);
  BuildDocument(doc);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const fs::path out = fs::temp_directory_path() / ("writeback-" + std::to_string(::getpid()) + ".docx");
  file.SavePackageToFile(out.string());
  const std::string script =
      "import docx,sys\n"
      "d=docx.Document(sys.argv[1])\n"
      "print('|'.join(p.text for p in d.paragraphs))\n"
      "t=d.tables[0]\n"
      "print(len(d.tables), len(t.rows), ','.join(c.text for c in t.rows[0].cells), ','.join(c.text for c in t.rows[1].cells))\n"
      "print(len(d.sections), d.sections[0].page_width.twips, d.sections[0].page_height.twips, d.sections[1].start_type)\n"
      "print(d.sections[0].header.paragraphs[0].text, d.sections[0].footer.paragraphs[0].text)\n";
  const fs::path py = fs::temp_directory_path() / ("writeback-" + std::to_string(::getpid()) + ".py");
  {
    FILE* f = std::fopen(py.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  const std::string result = RunCommand("/usr/bin/python3 " + py.string() + " " + out.string() + " 2>&1");
  fs::remove(py);
  fs::remove(out);
  // The first section's properties sit in its last paragraph, which has
  // content. Ties round to even: 600.125 points are 12002 twips.
  EXPECT_EQ(result,
            "Dear <customer> & co|End of one|Second\tsection\n"
            "1 2 wide,wide a,b\n"
            "2 12002 16008 CONTINUOUS (0)\n"
            "Head Foot\n");
}

TEST(WordWriteBack, NumberFormatsAndTwips) {
  EXPECT_EQ(ToWordNumberFormat(1), "decimal");
  EXPECT_EQ(ToWordNumberFormat(11), "decimalZero");
  EXPECT_EQ(ToWordNumberFormat(12), "");
  EXPECT_EQ(PointsToTwips(600.125), 12002);
  EXPECT_EQ(PointsToTwips(600.375), 12008);
}

TEST(WordWriteBack, DeepTablesAreWrittenWithoutRecursion) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::iContentNode* node = doc.GetCurrentSection();
  for (int i = 0; i < 20000; ++i) node = node->AddTable()->AddRow()->AddCell();
  node->AddParagraph()->AppendText("deep");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  Filters::MemoryFilter sink(1 << 20, false);
  Filters::FilterWriter w(sink);
  file.SavePackage(w);
  w.Flush();
  EXPECT_GT(sink.GetWrittenSize(), 1000u);
}

TEST(WordWriteBack, FailedSaveLeavesNoFileBehind) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  const fs::path dir = fs::temp_directory_path() / ("writeback-dir-" + std::to_string(::getpid()));
  fs::create_directories(dir / "target.docx");  // a directory where the file should go: the move fails
  EXPECT_THROW(file.SavePackageToFile((dir / "target.docx").string()), Common::Exception);
  EXPECT_FALSE(fs::exists(dir / "target.docx.partial"));
  EXPECT_TRUE(fs::is_directory(dir / "target.docx"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
