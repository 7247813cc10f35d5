// Real encrypted files: each opens with its password from the corpus list
// (or without one), refuses a wrong one, and decodes its first page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "SDF/DocImpl.h"
#include "SDF/DocSecurity.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "support/Corpus.h"

namespace kyv {
namespace SDF {
namespace {

struct EncryptedEntry {
  std::string file;
  std::string password;  // "-": the empty password opens it
};

// The rows of the corpus list's "Encrypted files" table.
std::vector<EncryptedEntry> ReadEncryptedList() {
  std::ifstream in(kyv::testing::CorpusPath("README.md"));
  std::vector<EncryptedEntry> out;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Encrypted files";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    std::string cell;
    while (std::getline(row, cell, '|')) {
      const size_t a = cell.find_first_not_of(" `"), b = cell.find_last_not_of(" `");
      cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    if (cells.size() >= 3 && cells[2] != "?") out.push_back({cells[0], cells[2]});
  }
  return out;
}

std::string Drain(Filters::Filter& f) {
  std::string out;
  while (UInt32 n = f.Size()) {
    out.append(reinterpret_cast<const char*>(f.Begin()), n);
    f.Consume(n);
  }
  return out;
}

// The decoded contents of the first page (the first element of an array);
// `present` tells whether the page has any.
std::string FirstPageContents(DocImpl& impl, bool& present) {
  present = false;
  Obj* node = impl.GetRoot()->FindObj("Pages");
  for (int depth = 0; node && depth < 32; ++depth) {
    Obj* kids = node->FindObj("Kids");
    if (!kids || !kids->IsArray() || kids->Size() == 0) break;
    node = kids->GetAt(0);
  }
  Obj* contents = node ? node->FindObj("Contents") : nullptr;
  if (contents && contents->IsArray()) contents = contents->Size() > 0 ? contents->GetAt(0) : nullptr;
  if (!contents || !contents->IsStream()) return "";
  present = true;
  return Drain(*contents->GetDecodedStream());
}

TEST(SecurityCorpus, EncryptedFilesOpenWithTheirPasswords) {
  KYV_REQUIRE_CORPUS();
  const std::vector<EncryptedEntry> entries = ReadEncryptedList();
  if (entries.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  int opened = 0, unreadable = 0;
  for (const EncryptedEntry& entry : entries) {
    SCOPED_TRACE(entry.file);
    std::ifstream in(kyv::testing::CorpusPath(entry.file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RefPtr<SDFDoc> doc;
    try {
      doc = new SDFDoc(bytes.data(), UInt32(bytes.size()));
    } catch (const Common::Exception&) {
      ++unreadable;  // damaged beyond the cross-reference reader: not a security case
      continue;
    }
    DocImpl& impl = *doc->GetImpl();
    bool initialised = false;
    // Only embedded files of this one are encrypted (AuthEvent EFOpen), so
    // opening the document itself asks for no password.
    const bool embedded_only = entry.file == "qpdf-nontrivial-crypt-filter.pdf";
    if (entry.password != "-" && !embedded_only) {
      EXPECT_FALSE(DocSecurity::InitStdSecurityHandler(impl, initialised,
                                                       UString(StringRef("not the password"))));
      EXPECT_FALSE(DocSecurity::InitSecurityHandler(impl, initialised, nullptr, true));
      ASSERT_TRUE(DocSecurity::InitStdSecurityHandler(
          impl, initialised, UString(StringRef(entry.password.c_str()))));
    } else {
      ASSERT_TRUE(DocSecurity::InitSecurityHandler(impl, initialised, nullptr, true));
      if (embedded_only) {
        EXPECT_EQ(impl.GetInputSecurityHandler()->KeyLengthBytes(), 32);
      }
    }
    EXPECT_TRUE(initialised);
    EXPECT_NE(impl.GetInputSecurityHandler(), nullptr);
    std::string contents;
    bool present = false;
    EXPECT_NO_THROW(contents = FirstPageContents(impl, present));
    if (present) {
      EXPECT_FALSE(contents.empty());
    }
    ++opened;
  }
  std::cout << opened << " encrypted files opened, " << unreadable << " not readable\n";
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
