// Every file of the corpus opened at the object level: the cross-reference
// data is read (or, for damaged files, rebuilt by the scan) and every object
// of the table is loaded. Nothing may crash or hang; files the corpus does
// not list as damaged must read without repair and load completely.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SDF/Name.h"
#include "XRefTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

using xreftest::XRefDoc;

using kyv::testing::CorpusFile;

std::vector<CorpusFile> ReadManifest() { return kyv::testing::ReadCorpusManifest(); }

TEST(XRefCorpus, EveryFileOpensAtTheObjectLevel) {
  const std::vector<CorpusFile> files = ReadManifest();
  if (files.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  size_t repaired = 0, objects = 0, failed_objects = 0;
  for (const CorpusFile& f : files) {
    std::ifstream in(f.Path(), std::ios::binary);
    ASSERT_TRUE(in) << f.file;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    size_t failed = 0;
    size_t size = 0;
    bool was_repaired = false;
    try {
      XRefDoc doc(text);
      was_repaired = doc.m_repaired;
      if (doc.m_repaired) {
        error = doc.m_error;
        ++repaired;
      }
      failed = doc.LoadAll();
      size = doc.Table().Size();
    } catch (const Common::Exception& e) {
      // Only files damaged beyond repair (no header at all) may fail, and
      // only with the library's own error.
      EXPECT_NE(f.features.find("damaged:fatal"), std::string::npos) << f.file << ": " << e.GetMessage();
      continue;
    }
    objects += size;
    failed_objects += failed;
    const bool damaged = f.features.find("damaged") != std::string::npos;
    const bool encrypted = f.password != "-" || f.features.find("enc:") != std::string::npos;
    if (!damaged) {
      EXPECT_FALSE(was_repaired) << f.file << ": " << error;
      if (!encrypted) {
        EXPECT_EQ(failed, 0u) << f.file;
      }
    }
  }
  std::cout << files.size() << " files, " << repaired << " repaired, " << objects
            << " entries, " << failed_objects << " failed to load\n";
}

// The repair scan over every file, sound ones included: it must find the
// catalog of every sound file, in one pass over the bytes.
TEST(XRefCorpus, RepairScanFindsTheCatalog) {
  const std::vector<CorpusFile> files = ReadManifest();
  if (files.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  double total = 0;
  for (const CorpusFile& f : files) {
    if (f.features.find("damaged") != std::string::npos) continue;
    std::ifstream in(f.Path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XRefDoc doc(text, false);
    DocImpl* impl = doc.Impl();
    impl->m_xref.Clear();
    const auto start = std::chrono::steady_clock::now();
    try {
      FixXRef(*impl, *impl->GetInputFilter());
    } catch (const Common::Exception& e) {
      ADD_FAILURE() << f.file << ": " << e.GetMessage();
      continue;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Obj* trailer = doc.Trailer();
    Obj* root = trailer ? trailer->FindObj(NameId::Root) : nullptr;
    EXPECT_TRUE(root && root->IsDict()) << f.file;
  }
  std::cout << "repair scans took " << total << " s in all\n";
}

// The same through the document's own opening, which runs the reader and
// falls back on the scan.
TEST(XRefCorpus, EveryFileOpensThroughTheDocument) {
  const std::vector<CorpusFile> files = ReadManifest();
  if (files.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  size_t repaired = 0;
  for (const CorpusFile& f : files) {
    std::ifstream in(f.Path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      RefPtr<SDFDoc> doc(new SDFDoc(text.data(), static_cast<UInt32>(text.size()), false));
      DocImpl* impl = doc->GetImpl();
      repaired += impl->HasRepairedXRef();
      if (f.features.find("damaged") == std::string::npos) {
        EXPECT_FALSE(impl->HasRepairedXRef()) << f.file;
      }
      for (UInt32 n = 1; n < impl->m_xref.Size(); ++n) {
        Indirect* e = impl->m_xref.Find(n);
        if (!e || e->IsFree()) continue;
        try {
          e->GetRefObj();
        } catch (const Common::Exception&) {
        }
      }
    } catch (const Common::Exception& e) {
      EXPECT_NE(f.features.find("damaged:fatal"), std::string::npos) << f.file << ": " << e.GetMessage();
    }
  }
  std::cout << repaired << " of " << files.size() << " files repaired on opening\n";
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
