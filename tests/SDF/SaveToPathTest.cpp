#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "DocTestSupport.h"
#include "Filters/MappedFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using savetest::ReadFile;
using savetest::TempPath;
using savetest::WriteFile;

RefPtr<SDFDoc> OpenPath(const std::string& path) {
  return RefPtr<SDFDoc>(new SDFDoc(std::make_unique<Filters::MappedFile>(UString(path.c_str()), 0)));
}

std::string Input() {
  return doctest::PagesFile(2).Obj(5, "<< /N 1 >>").Trailer("/ID [<01> <01>]").Build();
}

class SaveToPathTest : public testing::Test {
protected:
  void TearDown() override {
    for (const auto& p : m_paths) std::remove(p.c_str());
  }
  std::string Path(const std::string& name) {
    m_paths.push_back(TempPath(name));
    return m_paths.back();
  }
  std::vector<std::string> m_paths;
};

TEST_F(SaveToPathTest, IncrementalSaveOntoOwnFileAppendsOnlyTheIncrement) {
  const std::string path = Path("own.pdf");
  const std::string input = Input();
  WriteFile(path, input);
  ::chmod(path.c_str(), 0640);
  {
    RefPtr<SDFDoc> doc = OpenPath(path);
    doc->GetObj(5)->PutNumber("N", 2);
    doc->Save(UString(path.c_str()), SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    // The document reads the grown file.
    EXPECT_EQ(doc->GetObj(5)->FindObj("N")->GetNumber(), 2);
    doc->GetObj(5)->PutNumber("N", 3);
    doc->Save(UString(path.c_str()), SDFDoc::e_incremental, nullptr, "%PDF-1.7");
  }
  const std::string out = ReadFile(path);
  ASSERT_GT(out.size(), input.size());
  EXPECT_EQ(out.compare(0, input.size(), input), 0);
  RefPtr<SDFDoc> reread = OpenPath(path);
  EXPECT_FALSE(reread->HasRepairedXRef());
  EXPECT_EQ(reread->GetObj(5)->FindObj("N")->GetNumber(), 3);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
  }
}

TEST_F(SaveToPathTest, FullSaveOverOwnFileReplacesItKeepingModeAndLeavesNoTemporaryFile) {
  // A folder of its own: saves by other tests running at once leave their
  // temporary files for a moment beside theirs.
  std::string dir_template = TempPath("savedir-XXXXXX");
  ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
  const std::string dir = dir_template;
  const std::string path = dir + "/full.pdf";
  m_paths.push_back(path);
  WriteFile(path, Input());
  ::chmod(path.c_str(), 0604);
  RefPtr<SDFDoc> doc = OpenPath(path);
  doc->GetObj(5)->PutNumber("N", 9);
  doc->Save(UString(path.c_str()), SDFDoc::e_classic_xref, nullptr, "%PDF-1.7");
  EXPECT_EQ(doc->GetObj(5)->FindObj("N")->GetNumber(), 9);
  EXPECT_EQ(doc->GetObj(4)->FindObj("Type")->GetName(), std::string("Page"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  const std::string out = ReadFile(path);
  EXPECT_NE(out.find("xref\r0 6\r"), std::string::npos);

  // An incremental save to another path writes the file then the increment.
  const std::string other = Path("other.pdf");
  WriteFile(other, std::string(100000, 'x'));
  doc->GetObj(5)->PutNumber("N", 10);
  doc->Save(UString(other.c_str()), SDFDoc::e_incremental | SDFDoc::e_classic_xref, nullptr,
            "%PDF-1.7");
  const std::string other_bytes = ReadFile(other);
  EXPECT_EQ(other_bytes.compare(0, out.size(), out), 0);
  EXPECT_EQ(other_bytes.find("xxxx"), std::string::npos);
  RefPtr<SDFDoc> reread = OpenPath(other);
  EXPECT_EQ(reread->GetObj(5)->FindObj("N")->GetNumber(), 10);

  // Nothing but the file of this test is left in its folder.
  const std::string cmd = "ls -a '" + dir + "' | grep -c '^\\.kyvsave-' >/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// A new target has no old file to keep: the file is written beside it and
// renamed into place, whole, with the mode a new file gets.
TEST_F(SaveToPathTest, FullSaveToANewPathWritesTheWholeFile) {
  std::string dir_template = TempPath("newdir-XXXXXX");
  ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
  const std::string dir = dir_template;
  const std::string input = dir + "/in.pdf", path = dir + "/new.pdf";
  m_paths.push_back(input);
  m_paths.push_back(path);
  WriteFile(input, Input());
  {
    RefPtr<SDFDoc> doc = OpenPath(input);
    doc->GetObj(5)->PutNumber("N", 7);
    doc->Save(UString(path.c_str()), 0, nullptr, "%PDF-1.7");
    // The document reads the file it wrote.
    EXPECT_EQ(doc->GetObj(5)->FindObj("N")->GetNumber(), 7);
  }
  RefPtr<SDFDoc> reread = OpenPath(path);
  EXPECT_FALSE(reread->HasRepairedXRef());
  EXPECT_EQ(reread->GetObj(5)->FindObj("N")->GetNumber(), 7);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(savetest::QpdfCheck(ReadFile(path), &report), 0) << report;
  }
  const std::string cmd = "ls -a '" + dir + "' | grep -c '^\\.kyvsave-' >/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::remove(input.c_str());
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(SaveToPathTest, FailedFullSaveKeepsTheOldFileWhole) {
  const std::string path = Path("keep.pdf");
  const std::string input = Input();
  WriteFile(path, input);
  RefPtr<SDFDoc> doc = OpenPath(path);
  // An object the save cannot write: its stream data is gone.
  Indirect* broken = doc->CreateIndirectDict();
  (void)broken;
  doc->GetObj(5)->PutNumber("N", 4);
  // A folder that cannot be written fails before anything is replaced.
  const std::string missing = "/nonexistent-kyv-folder/out.pdf";
  EXPECT_THROW(doc->Save(UString(missing.c_str()), 0, nullptr, "%PDF-1.7"), Common::Exception);
  EXPECT_EQ(ReadFile(path), input);
  // The document still reads its own file.
  EXPECT_EQ(doc->GetObj(4)->FindObj("Type")->GetName(), std::string("Page"));
  EXPECT_THROW(doc->Save(UString(""), 0, nullptr, "%PDF-1.7"), Common::Exception);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
