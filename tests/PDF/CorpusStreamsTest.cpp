// Every stream of every corpus file decoded through its filter chain: nothing
// may crash or hang, and the failures that remain are counted by cause.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// Reads a decoded stream to its end, up to a bound that keeps bombs cheap.
UInt64 Drain(Filters::Filter& filter) {
  Filters::FilterReader reader(filter);
  UChar buffer[65536];
  UInt64 total = 0;
  while (UInt32 n = reader.Read(buffer, sizeof buffer)) {
    total += n;
    if (total > (UInt64(512) << 20)) break;
  }
  return total;
}

TEST(CorpusStreams, EveryStreamDecodesOrFailsWithAReason) {
  KYV_REQUIRE_CORPUS();
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no MANIFEST.tsv in " << kyv::testing::CorpusLookedFor();
  size_t streams = 0, failed = 0, locked_files = 0;
  std::map<std::string, size_t> causes;
  for (const auto& f : files) {
    try {
      PDFDoc doc(f.Path().c_str());
      if (!doc.InitSecurityHandler()) {
        const std::string password = f.KnownPassword();
        if (password.empty() || !doc.InitStdSecurityHandler(UString(StringRef(password.c_str())))) {
          ++locked_files;
          continue;
        }
      }
      SDF::SDFDoc* sdf = doc.GetSDFDoc();
      for (UInt32 n = 1; n < sdf->XRefSize(); ++n) {
        try {
          SDF::Indirect* entry = sdf->GetObj(n);
          if (!entry || entry->IsFree()) continue;
          SDF::Obj* value = entry->GetRefObj();
          if (!value || !value->IsStream()) continue;
          ++streams;
          auto decoded = value->GetDecodedStream();
          Drain(*decoded);
        } catch (const Common::Exception& e) {
          ++failed;
          ++causes[e.GetMessage()];
          std::cout << "  " << f.file << " object " << n << ": " << e.GetMessage() << "\n";
          // Sound files decode every stream they have.
          if (!f.Damaged() && !f.Has("fuzzed")) ADD_FAILURE() << f.file << " object " << n << ": " << e.GetMessage();
        }
      }
    } catch (const Common::Exception& e) {
      EXPECT_TRUE(f.Has("damaged:fatal") || f.Has("damaged:header")) << f.file << ": " << e.GetMessage();
    }
  }
  std::cout << streams << " streams, " << failed << " failed to decode, " << locked_files
            << " files without a known password\n";
  for (const auto& [message, count] : causes) std::cout << "  " << count << " x " << message << "\n";
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
