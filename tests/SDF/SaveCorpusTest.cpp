// Every corpus file that opens is saved whole (with object streams, and
// with a classic table) and incrementally after a change; each output must
// re-open with the same page count and satisfy qpdf as well as the input did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SaveTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

int PageCount(SDFDoc& doc) {
  int count = 0;
  for (Int32 n = 1; n <= 100000; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    try {
      if (!doc.GetImpl()->GetPageObj(page, number)) break;
    } catch (const Common::Exception&) {
      break;
    }
    ++count;
  }
  return count;
}

struct Mode {
  const char* name;
  UInt32 flags;
};

// One test per kind of save and group of files keeps each well within the
// time a test may take, and lets CTest run the groups side by side.
constexpr int kFileGroups = 16;

class SaveCorpusTest : public ::testing::TestWithParam<std::tuple<Mode, int>> {};

TEST_P(SaveCorpusTest, EveryOpenedFileSavesAndReopens) {
  const std::vector<testing::CorpusFile> all = testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const std::vector<testing::CorpusFile> files =
      testing::CorpusGroup(all, std::get<1>(GetParam()), kFileGroups);
  const bool have_qpdf = savetest::HaveQpdf();
  int saved = 0;
  int skipped = 0;
  std::vector<std::string> failures;
  for (const testing::CorpusFile& file : files) {
    if (file.Has("slow")) continue;
    if (std::getenv("KYV_SAVE_TRACE")) std::fprintf(stderr, "%s\n", file.file.c_str());
    const std::string input = savetest::ReadFile(file.Path());
    const std::string password = file.KnownPassword();
    RefPtr<SDFDoc> probe = savetest::OpenReadable(input, password);
    if (!probe) {
      ++skipped;
      continue;
    }
    Obj* probe_trailer = probe->GetTrailer();
    if (!probe_trailer || !probe_trailer->FindObj("Root")) {
      // Nothing names the catalog, so no reader can use what is saved.
      ++skipped;
      continue;
    }
    const int pages = PageCount(*probe);
    // qpdf spends some forty seconds of CPU checking this small damaged file
    // (and as long on each saved copy); our own re-open checks still apply.
    const bool qpdf = have_qpdf && file.file != "pdfium-bug_555784.pdf";
    // qpdf's verdict on the input, asked only when an output is not clean.
    int input_verdict = -1;
    {
      const Mode mode = std::get<0>(GetParam());
      const std::string where = file.file + " (" + mode.name + "): ";
      RefPtr<SDFDoc> doc = savetest::OpenReadable(input, password);
      if (mode.flags == SDFDoc::e_incremental && doc->HasRepairedXRef()) {
        // A repaired file has no table to append to: the save refuses.
        EXPECT_THROW(savetest::SaveToString(*doc, mode.flags), Common::Exception) << where;
        continue;
      }
      std::string out;
      try {
        if (mode.flags == SDFDoc::e_incremental) {
          Obj* trailer = doc->GetTrailer();
          Obj* info = trailer->FindObj("Info");
          if (info && info->IsDict()) {
            info->PutString("Producer", "rastavo save test");
          } else if (Obj* root = trailer->FindObj("Root"); root && root->IsDict()) {
            root->PutName("KyvSaved", "Yes");
          } else {
            trailer->PutName("KyvSaved", "Yes");
          }
        }
        out = savetest::SaveToString(*doc, mode.flags, "%PDF-1.7");
      } catch (const Common::Exception& e) {
        failures.push_back(where + "save failed: " + e.GetMessage());
        continue;
      }
      ++saved;
      RefPtr<SDFDoc> reread = savetest::OpenReadable(out, password);
      if (!reread) {
        failures.push_back(where + "output does not re-open");
        continue;
      }
      if (reread->HasRepairedXRef()) failures.push_back(where + "output needed repair");
      const int reread_pages = PageCount(*reread);
      if (reread_pages != pages) {
        failures.push_back(where + "page count " + std::to_string(reread_pages) + " instead of " +
                           std::to_string(pages));
      }
      if (qpdf) {
        std::string report;
        const int verdict = savetest::QpdfCheck(out, &report, password);
        // qpdf: 0 clean, 3 warnings, 2 errors. The output may not be worse
        // than the input.
        const auto rank = [](int v) { return v == 0 ? 0 : v == 3 ? 1 : 2; };
        if (verdict != 0 && input_verdict < 0) {
          input_verdict = savetest::QpdfCheck(input, nullptr, password);
        }
        if (verdict != 0 && rank(verdict) > rank(input_verdict)) {
          failures.push_back(where + "qpdf " + std::to_string(verdict) + " (input " +
                             std::to_string(input_verdict) + "): " + report.substr(0, 300));
        }
      }
    }
  }
  std::printf("saved %d outputs; %d files did not open readable; %zu failures\n", saved, skipped,
              failures.size());
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveCorpusTest,
                         ::testing::Combine(::testing::Values(Mode{"full", 0u},
                                                              Mode{"classic", UInt32(SDFDoc::e_classic_xref)},
                                                              Mode{"incremental", UInt32(SDFDoc::e_incremental)}),
                                            ::testing::ValuesIn(testing::CorpusGroupNumbers(kFileGroups))),
                         [](const ::testing::TestParamInfo<std::tuple<Mode, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_files" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace SDF
}  // namespace kyv
