// The package read by our code and by python's zipfile and lxml agree on
// parts, content types, relationships and core properties, for packages that
// python-docx, openpyxl and zipfile write and for the real Office corpus; a
// saved package reads back the same and passes zipfile's and unzip's checks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OPCTestSupport.h"

namespace kyv {
namespace OPC {
namespace {

using namespace opctest;

// The path climbs out of the test data folder to the script beside the OPC tests. The script is
// run with three verbs here: make, list and check.
const std::string kScript = std::string(KYV_TEST_DATA_DIR) + "/../OPC/scripts/opc_listing.py";

// Runs a command line through the shell and returns its exit code, or -1 when the pipe cannot be
// opened or the command did not end by itself. Error output is folded into the text, so a python
// traceback shows up in the failure message.
int RunCommand(const std::string& cmd, std::string* out) {
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The pipe is read to its end first; closing it early could kill a command that is still
  // writing.
  const int rc = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}


// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the package as tab-separated lines: the parts, the package's relationships, those of each
// part, then the core properties. The tests compare the whole string, so the script has to print
// the same fields in the same order.
std::string Listing(Package& p) {
  std::string out;
  std::vector<Part*> parts = p.GetParts();
  for (Part* part : parts) {
    out += "part\t" + part->GetName().ToStdString() + "\t" + part->GetContentType().ToStdString() + "\n";
  }
  auto rels = [&out](const std::string& source, Relationships* set) {
    if (!set) return;
    for (const RelationshipInfo& r : set->List()) {
      // An internal target is resolved before it is printed, while an external one stays as
      // stored.
      const std::string target = r.external ? r.target : set->ResolveTarget(r.target);
      out += "rel\t" + source + "\t" + r.id + "\t" + r.type + "\t" + target + "\t" + (r.external ? "1" : "0") + "\n";
    }
  };
  rels("/", p.GetRelationshipsIfAny());
  for (Part* part : parts) rels(part->GetName().ToStdString(), part->GetRelationshipsIfAny());
  if (CoreProperties* core = p.GetCoreProperties()) {
    out += "core\ttitle\t" + core->GetTitle().ToStdString() + "\n";
    out += "core\tcreator\t" + core->GetCreator().ToStdString() + "\n";
    out += "core\tsubject\t" + core->GetSubject().ToStdString() + "\n";
    // One line per keyword, so a difference in splitting or order shows.
    for (StringRef k : core->GetKeywords()) out += "core\tkeyword\t" + k.ToStdString() + "\n";
  }
  return out;
}

// The python listing of each file, by path.
std::map<std::string, std::string> PythonListings(const std::vector<std::string>& files) {
  std::string cmd = std::string("/usr/bin/python3 ") + kScript + " list";
  // Single quotes keep a path with spaces as one argument.
  for (const auto& f : files) cmd += " '" + f + "'";
  std::string text;
  // EXPECT, because ASSERT cannot be used in a function that returns a value; a failed run still
  // returns what was read.
  EXPECT_EQ(RunCommand(cmd, &text), 0) << text;
  std::map<std::string, std::string> out;
  // Points into the map; later insertions do not move a map's entries, so the pointer holds until
  // the next header.
  std::string* current = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A header "== /tmp/a.docx" opens the entry "/tmp/a.docx", even if no line follows it.
    if (line.rfind("== ", 0) == 0) {
      current = &out[line.substr(3)];
      continue;
    }
    // getline drops the line feed that Listing writes, so it is put back. Text before the first
    // header belongs to no file and is dropped.
    if (current) *current += line + "\n";
  }
  return out;
}

std::vector<std::string> CorpusPackages() {
  std::vector<std::string> out;
  const std::string root = std::string(KYV_CORPUS_DIR) + "/../office-corpus/";
  for (const char* folder : {"docx", "xlsx", "xlsm", "pptx"}) {
    DIR* d = ::opendir((root + folder).c_str());
    // A missing corpus folder is passed over, so without the corpus the tests run on the made
    // packages alone.
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = root + folder + "/" + e->d_name;
      // ZIP archives begin with the letters PK; a file in another container, or one that cannot be
      // read, is left out.
      if (ReadFile(path).rfind("PK", 0) == 0) out.push_back(path);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting keeps the one-in-16 sample the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// The folder and the ready flag are static and shared by the suite; when the script could not make
// its packages, each test is skipped instead of failing.
class PythonComparisonTest : public ::testing::Test {
protected:
  // The python packages are made once for the suite.
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/kyv-opc-XXXXXX";
    if (!::mkdtemp(dir)) {
      s_ready = false;
      return;
    }
    // Set before the script runs, so the folder is removed even if the script fails.
    s_dir = dir;
    std::string out;
    // Fails when python3-docx, python3-openpyxl or python3-lxml is missing.
    s_ready = RunCommand(std::string("/usr/bin/python3 ") + kScript + " make " + s_dir, &out) == 0;
    if (!s_ready) std::printf("python could not make the packages: %s\n", out.c_str());
  }
  static void TearDownTestSuite() {
    if (!s_dir.empty()) RunCommand("rm -rf '" + s_dir + "'", nullptr);
  }
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "python3-docx, python3-openpyxl or python3-lxml not installed";
    m_dir = s_dir;
  }
  std::vector<std::string> MadeFiles() const {
    return {m_dir + "/docx-made.docx", m_dir + "/openpyxl-made.xlsx", m_dir + "/zipfile-made.docx"};
  }
  std::string m_dir;
  static bool s_ready;
  static std::string s_dir;
};

bool PythonComparisonTest::s_ready = false;
std::string PythonComparisonTest::s_dir;

TEST_F(PythonComparisonTest, PackagesAgreeWithZipfileAndLxml) {
  std::vector<std::string> files = MadeFiles();
  const std::vector<std::string> corpus = CorpusPackages();
  files.insert(files.end(), corpus.begin(), corpus.end());
  const std::map<std::string, std::string> expected = PythonListings(files);
  int compared = 0, refused = 0;
  for (const std::string& f : files) {
    std::unique_ptr<Package> p;
    try {
      p = std::make_unique<Package>(StreamOf(ReadFile(f)), nullptr);
    } catch (const Common::Exception& e) {
      // A damaged or ambiguous archive is refused; python may read it anyway.
      ++refused;
      std::printf("refused %s: %s\n", f.c_str(), e.GetMessage());
      continue;
    }
    auto it = expected.find(f);
    // ASSERT, since the next line reads through the iterator.
    ASSERT_NE(it, expected.end()) << f;
    EXPECT_EQ(Listing(*p), it->second) << f;
    ++compared;
  }
  // Without a corpus this means that none of the three made packages may be refused.
  EXPECT_GE(compared, 3);
  if (!corpus.empty()) {
    // Integer arithmetic: of 203 files, 203 * 9 / 10 is 182, so at least 183 must be compared.
    EXPECT_GT(compared, static_cast<int>(files.size()) * 9 / 10) << refused << " refused";
  }
  std::printf("compared %d packages, %d refused\n", compared, refused);
}

TEST_F(PythonComparisonTest, SavedPackagesReadBackTheSame) {
  std::vector<std::string> files = MadeFiles();
  const std::vector<std::string> corpus = CorpusPackages();
  // A sample of the real files keeps the test short.
  for (size_t i = 0; i < corpus.size(); i += 16) files.push_back(corpus[i]);
  std::vector<std::string> saved;
  for (const std::string& f : files) {
    std::unique_ptr<Package> p;
    try {
      p = std::make_unique<Package>(StreamOf(ReadFile(f)), nullptr);
    } catch (const Common::Exception&) {
      // A refused file is not counted here; PackagesAgreeWithZipfileAndLxml does that.
      continue;
    }
    const std::string bytes = Saved(*p);
    const std::string out = m_dir + "/saved" + std::to_string(saved.size()) + ".zip";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // python and unzip open it.
    std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    saved.push_back(out);
    auto q = std::make_unique<Package>(StreamOf(bytes), nullptr);
    EXPECT_EQ(Listing(*q), Listing(*p)) << f;
    // The listing shows names and types but no content, so the bytes of each part are compared on
    // their own.
    for (Part* part : p->GetParts()) {
      Part* other = q->GetPart(part->GetName());
      ASSERT_NE(other, nullptr) << f;
      EXPECT_EQ(ReadAll(other->GetContent()->GetStream().get()), ReadAll(part->GetContent()->GetStream().get()))
          << f << " " << part->GetName().ToStdString();
    }
  }
  const std::map<std::string, std::string> listings = PythonListings(saved);
  for (size_t i = 0; i < saved.size(); ++i) {
    std::unique_ptr<Package> p = std::make_unique<Package>(StreamOf(ReadFile(saved[i])), nullptr);
    // at() throws if python printed no listing for the path, which fails the test.
    EXPECT_EQ(listings.at(saved[i]), Listing(*p)) << saved[i];
  }
  std::string cmd = std::string("/usr/bin/python3 ") + kScript + " check";
  for (const auto& s : saved) cmd += " '" + s + "'";
  std::string out;
  EXPECT_EQ(RunCommand(cmd, &out), 0) << out;
  // unzip is optional; without it this last check is left out.
  if (RunCommand("command -v unzip >/dev/null", nullptr) == 0) {
    for (const auto& s : saved) EXPECT_EQ(RunCommand("unzip -tq '" + s + "'", &out), 0) << s << out;
  }
}

}  // namespace
}  // namespace OPC
}  // namespace kyv
