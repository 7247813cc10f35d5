// Reads compound files with our reader and with Debian's python3-olefile and
// compares names, sizes, bytes and class ids. Skips when olefile is absent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <glob.h>
#include <map>
#include <string>

#include "Common/Crypto/HashContext.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv::b2x_testing {
namespace {

using b2xtranslator::StructuredStorage::Reader::StructuredStorageReader;

// Lists every stream as "S<TAB>path<TAB>size<TAB>sha1" and every storage's
// class id as "C<TAB>path<TAB>clsid", with names escaped as the reader does.
const char kListScript[] = R"PY(
import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
def esc(n): return n.replace('%', '0025').replace('\\', '005C')
def full(p): return '\\' + '\\'.join(esc(n) for n in p)
for p in ole.listdir(streams=True, storages=False):
    data = ole.openstream(p).read()
    print('S\t%s\t%d\t%s' % (full(p), len(data), hashlib.sha1(data).hexdigest()))
print('C\t\t%s' % ole.root.clsid)
for p in ole.listdir(streams=False, storages=True):
    print('C\t%s\t%s' % (full(p), ole.getclsid(p)))
)PY";

// Three sheets of 200 rows, with a text and a number in each row, give a workbook whose container
// was laid out by neither our writer nor CfbBuilder.
const char kXlwtScript[] = R"PY(
import sys, xlwt
wb = xlwt.Workbook()
for s in range(3):
    ws = wb.add_sheet('Sheet %d' % s)
    for r in range(200):
        ws.write(r, 0, 'row %d of sheet %d' % (r, s))
        ws.write(r, 1, r * 1.5)
wb.save(sys.argv[1])
)PY";

// Returns the first interpreter that can import both modules, or an empty string if none can. Both
// are required even though a single test uses xlwt, so a machine with olefile alone skips the
// whole fixture.
std::string Python() {
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(p) + " -c 'import olefile, xlwt' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) return p;
  }
  return "";
}

// Per process: the tests of this binary run side by side under CTest.
std::string TempPath(const std::string& name) {
  // The process id keeps two processes from overwriting or deleting each other's files; within one
  // process the names themselves must differ.
  return ::testing::TempDir() + "/b2x_" + std::to_string(::getpid()) + "_" + name;
}

// Removes the file when the test is done with it.
struct TempFile {
  // Deletes the path when it goes out of scope, so the object must outlive every use of the file.
  // Keep one owner per path: a copy would remove the file while the first object still stands for
  // it.
  explicit TempFile(std::string p) : path(std::move(p)) {}
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, destroyed at the semicolon, which flushes and closes the file
  // before Python or our reader opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, which ExpectSameAsOlefile turns into a test
// failure.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects standard output only. The exit status is not passed on, so a script that fails shows up
// as an empty or shortened listing.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Sha1Hex(const Bytes& data) {
  Crypto::HashContext h;
  h.Init(1);
  h.Update(data.data(), static_cast<Int32>(data.size()));
  UChar d[20];
  h.Final(d);
  // 40 digits and a terminator. Each snprintf writes two digits and a null that the next round
  // overwrites; the last one, at i = 19, puts its null at index 40.
  char hex[41];
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return std::string(hex, 40);
}

// Follows olefile's text form: sixteen zero bytes give an empty string, and the first three fields
// are stored low byte first, so the bytes 00 01 02 03 print as 03020100. The remaining eight bytes
// keep their order.
std::string ClsidText(const b2x_uuid& id) {
  const UInt8* b = id.data();
  bool zero = true;
  for (int i = 0; i < 16; ++i) zero = zero && b[i] == 0;
  if (zero) return "";
  char s[40];
  // b[3] is widened to UInt32 before the shift, since a value of 0x80 or more moved up by 24 bits
  // does not fit a signed int.
  std::snprintf(s, sizeof s, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0] | b[1] << 8 | b[2] << 16 | static_cast<UInt32>(b[3]) << 24, b[4] | b[5] << 8,
                b[6] | b[7] << 8, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

// Our reader's listing in olefile's form: a map from each line's key to the line.
std::map<std::string, std::string> OurListing(const Bytes& bytes) {
  std::map<std::string, std::string> out;
  b2x_streamreader source(bytes);
  StructuredStorageReader reader(source);
  for (const auto& e : reader.GetAllEntries()) {
    // Entry 0 is the root. Its path is left empty to match the line the script prints for
    // ole.root.
    const std::string path = e->getSid() == 0 ? "" : e->GetFullName().ConvertToUtf8();
    if (e->getType() == 2) {
      // Opens the stream by its full name instead of through the entry, so the name lookup is
      // tested along with the contents.
      auto s = reader.GetStream(e->GetFullName());
      Bytes data(static_cast<size_t>(s->getLength64()));
      if (!data.empty()) s->Read(data, 0, static_cast<Int32>(data.size()));
      out["S" + path] = "S\t" + path + "\t" + std::to_string(data.size()) + "\t" + Sha1Hex(data);
    } else {
      out["C" + path] = "C\t" + path + "\t" + ClsidText(e->getClsid());
    }
  }
  return out;
}

std::map<std::string, std::string> OlefileListing(const std::string& python, const std::string& file) {
  const TempFile script(TempPath("list.py"));
  WriteFile(script.path, kListScript);
  const std::string text = Run(python + " " + script.path + " '" + file + "'");
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack a newline; it then ends with the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // For the line S, tab, \a, tab, 5 and a hash, the key becomes S\a, as in OurListing. Without
    // any tab, tab1 + 1 wraps to 0, which does no harm because the line is skipped next.
    const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos) continue;
    out[line.substr(0, 1) + line.substr(tab1 + 1, tab2 - tab1 - 1)] = line;
  }
  return out;
}

// The maps must match in both directions, so a stream or storage that one reader misses fails as
// well as a wrong size, hash or class id. A failed ASSERT leaves this helper only, and the calling
// test goes on.
void ExpectSameAsOlefile(const std::string& python, const std::string& file, const char* what) {
  const std::string bytes = ReadFile(file);
  ASSERT_FALSE(bytes.empty()) << what;
  const auto theirs = OlefileListing(python, file);
  ASSERT_FALSE(theirs.empty()) << what;
  const auto ours = OurListing(Bytes(bytes.begin(), bytes.end()));
  EXPECT_EQ(ours, theirs) << what;
}

class OlefileCrossCheckTest : public ::testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, so the tests can rely on m_python being set.
  void SetUp() override {
    m_python = Python();
    if (m_python.empty()) GTEST_SKIP() << "python3 with olefile and xlwt is not installed";
  }
  std::string m_python;
};

TEST_F(OlefileCrossCheckTest, BuiltFilesOfBothVersions) {
  for (UInt16 shift : {9, 12}) {
    CfbBuilder b(shift);
    const int macros = b.AddStorage(0, u"Macros");
    const int vba = b.AddStorage(macros, u"VBA");
    // The sizes lie on both sides of the 4,096-byte cutoff: 900, 300, 64 and 4,095 bytes go to the
    // mini stream, 5,000 and 20,000 to ordinary sectors.
    b.AddStream(vba, u"dir", Pattern(900, 1));
    b.AddStream(vba, u"ThisDocument", Pattern(5000, 2));
    b.AddStream(0, u"WordDocument", Pattern(20000, 3));
    b.AddStream(0, u"\u0005SummaryInformation", Pattern(300, 4));
    // The percent sign makes both sides escape the name, which is listed as \a0025b.
    b.AddStream(0, u"a%b", Pattern(64, 5));
    b.AddStream(macros, u"PROJECT", Pattern(4095, 6));
    const Bytes bytes = b.Build();
    const TempFile file(TempPath("built" + std::to_string(shift) + ".cfb"));
    WriteFile(file.path, std::string(bytes.begin(), bytes.end()));
    ExpectSameAsOlefile(m_python, file.path, shift == 9 ? "version 3" : "version 4");
  }
}

TEST_F(OlefileCrossCheckTest, FilePastTheHeaderDiFat) {
  CfbBuilder b;
  // 64 MB fill 131,072 sectors of 512 bytes. At 128 entries per FAT sector that takes over a
  // thousand FAT sectors, while the header has room to list 109.
  b.AddStream(0, u"Big", Pattern(64u << 20, 7));
  b.AddStream(0, u"Tail", Pattern(5000, 8));
  const Bytes bytes = b.Build();
  const TempFile file(TempPath("big.cfb"));
  WriteFile(file.path, std::string(bytes.begin(), bytes.end()));
  ExpectSameAsOlefile(m_python, file.path, "64 MB");
}

TEST_F(OlefileCrossCheckTest, WorkbookWrittenByXlwt) {
  const TempFile script(TempPath("xlwt.py")), file(TempPath("book.xls"));
  WriteFile(script.path, kXlwtScript);
  // Stops here if the script fails, since there would be no workbook to compare.
  ASSERT_EQ(std::system((m_python + " " + script.path + " '" + file.path + "'").c_str()), 0);
  ExpectSameAsOlefile(m_python, file.path, "xlwt workbook");
}

TEST_F(OlefileCrossCheckTest, CMakeMacroTemplates) {
  glob_t g{};
  ::glob("/usr/share/cmake*/Templates/CMakeVSMacros*.vsmacros", 0, nullptr, &g);
  // GTEST_SKIP returns from the test, so the glob result has to be freed before it.
  if (g.gl_pathc == 0) {
    ::globfree(&g);
    GTEST_SKIP() << "cmake-data's macro templates are not installed";
  }
  for (size_t i = 0; i < g.gl_pathc; ++i) ExpectSameAsOlefile(m_python, g.gl_pathv[i], g.gl_pathv[i]);
  ::globfree(&g);
}

TEST_F(OlefileCrossCheckTest, WriterOutputOpensInOlefile) {
  using namespace b2xtranslator::StructuredStorage::Writer;
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  // Root and storage get different class ids, so swapping them would show in the listing.
  root->setClsid(b2x_uuid(Pattern(16, 1)));
  auto vba = root->AddStorageDirectoryEntry("VBA");
  vba->setClsid(b2x_uuid(Pattern(16, 2)));
  vba->AddStreamDirectoryEntry(U(u"dir"), std::make_shared<b2x_streamreader>(Pattern(777, 3)));
  vba->AddStreamDirectoryEntry(U(u"Module1"), std::make_shared<b2x_streamreader>(Pattern(9000, 4)));
  vba->AddStreamDirectoryEntry(U(u"_VBA_PROJECT"), std::make_shared<b2x_streamreader>(Pattern(7, 5)));
  root->AddStreamDirectoryEntry(U(u"PROJECT"), std::make_shared<b2x_streamreader>(Pattern(400, 6)));
  root->AddStreamDirectoryEntry(U(u"PROJECTwm"), std::make_shared<b2x_streamreader>(Pattern(4096, 7)));
  // A stream without bytes must still be listed, with size 0 and the hash of no data.
  root->AddStreamDirectoryEntry(U(u"Empty"), std::make_shared<b2x_streamreader>(Bytes{}));
  b2x_streamwriter target;
  writer.write(target);
  const Bytes bytes = WrittenBytes(target);
  const TempFile file(TempPath("written.cfb"));
  WriteFile(file.path, std::string(bytes.begin(), bytes.end()));
  ExpectSameAsOlefile(m_python, file.path, "writer output");
}

}  // namespace
}  // namespace kyv::b2x_testing
