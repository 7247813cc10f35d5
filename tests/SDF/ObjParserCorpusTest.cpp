// Real files: every object header found in a corpus PDF is loaded through the
// object parser, and every object stream found is read with the table
// growing, without a cross-reference table. Damaged files may fail single
// objects; nothing may crash, and sound files load completely.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "ParserTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjParser.h"
#include "support/Corpus.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::FileDoc;

struct Header {
  // Offset is the byte position of the first digit of the object number, not of the keyword. It
  // doubles as the entry offset handed to the parser.
  UInt32 num;
  UInt64 offset;
};

// Offsets of "N G obj" at the start of a line.
std::vector<Header> FindHeaders(const std::string& text) {
  std::vector<Header> found;
  // The search also hits words such as " object" and text inside streams. The digit and line-start
  // checks below discard most of those.
  for (size_t at = text.find(" obj"); at != std::string::npos; at = text.find(" obj", at + 4)) {
    size_t p = at;
    auto digits_back = [&](size_t& q) {
      size_t end = q;
      while (q > 0 && std::isdigit(static_cast<unsigned char>(text[q - 1]))) --q;
      return q < end;
    };
    if (!digits_back(p) || p == 0 || text[p - 1] != ' ') continue;
    // For "\n12 0 obj" the match is at 5. The generation digits start at 4, so gen_start is 4, p
    // steps to the space at 3 and then back to 1. The substring of length 4 - 1 - 1 = 2 is "12".
    size_t gen_start = p;
    --p;
    if (!digits_back(p)) continue;
    if (p > 0 && text[p - 1] != '\n' && text[p - 1] != '\r') continue;
    const std::string num = text.substr(p, gen_start - 1 - p);
    // Seven digits at most keep std::stoul and the cast to UInt32 in range.
    if (num.size() > 7) continue;
    found.push_back({static_cast<UInt32>(std::stoul(num)), p});
  }
  return found;
}

TEST(ObjParserCorpus, LoadsTheObjectsOfRealFiles) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // With the error code overload a missing directory gives an empty range instead of an exception,
  // so the test skips.
  for (const auto& e : fs::directory_iterator(kyv::testing::CorpusLookedFor(), ec)) {
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  }
  if (files.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();

  size_t objects = 0, failed = 0, streams = 0, stream_failures = 0, compressed = 0;
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > (8u << 20)) continue;
    FileDoc doc(text);
    const std::vector<Header> headers = FindHeaders(text);
    // All entries are set before any object is loaded, so a reference to an object further down
    // the file finds its entry.
    for (const Header& h : headers) {
      if (h.num == 0 || h.num > 1000000) continue;
      doc.SetEntry(h.num, h.offset);
    }
    for (const Header& h : headers) {
      Indirect* entry = doc.Entry(h.num);
      // When a number has several headers the last one set owns the entry. Earlier headers are
      // passed over here, so an object isn't counted twice.
      if (!entry || entry->GetOffset() != h.offset) continue;
      ++objects;
      try {
        entry->GetRefObj();
      } catch (const Common::Exception&) {
        ++failed;
        continue;
      }
      // A separate try keeps trouble with an object stream out of the count of objects that failed
      // to load.
      try {
        Obj* value = entry->GetDirect(false);
        Obj* type = value && value->IsStream() ? value->FindObj(NameId::Type) : nullptr;
        if (type && type->IsName() && std::string(type->GetName()) == "ObjStm") {
          ++streams;
          const UInt32 before = doc.Impl()->m_xref.Size();
          doc.Parser().LoadCompressedObjects(entry, true);
          // This counts how far the table grew, which includes slots added for references, not how
          // many objects were read.
          compressed += doc.Impl()->m_xref.Size() - before;
        }
      } catch (const Common::Exception& e) {
        ++stream_failures;
        if (std::getenv("KYV_CORPUS_VERBOSE")) {
          std::cout << path.filename() << " object " << h.num << ": " << e.GetMessage() << "\n";
        }
      }
    }
  }
  RecordProperty("objects", static_cast<int>(objects));
  RecordProperty("object_streams", static_cast<int>(streams));
  EXPECT_GT(objects, 1000u);
  // Damaged files may break single objects, but nearly all must load.
  EXPECT_LT(failed * 100, objects) << failed << " of " << objects << " objects failed";
  EXPECT_GT(streams, 10u);
  // Adding one allows exactly a tenth: with 20 streams, 2 failures give 20 < 21 and pass.
  EXPECT_LT(stream_failures * 10, streams + 1) << stream_failures << " of " << streams;
  std::cout << "objects " << objects << ", failed " << failed << ", object streams " << streams
            << ", failed " << stream_failures << ", new entries " << compressed << "\n";
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
