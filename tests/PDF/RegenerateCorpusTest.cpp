// Every annotation of the corpus files with annotations or forms (not slow)
// regenerated: no crash, no hang, no failure, and a count per kind of what
// was generated and what kept no appearance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace PDF {
namespace {

// The corpus is split into groups, and the test parameter picks one of them. For each row kept,
// the test opens the document, walks the Annots arrays of its leading pages and tallies every
// dictionary entry under its type name. Failures are gathered as text and checked once at the end,
// so one bad annotation does not stop the others.
constexpr int kGroups = 4;
// Enough pages for every form of the corpus; a long document's tail adds
// time, not kinds.
constexpr Int32 kMaxPages = 60;

struct Counts {
  int generated = 0;
  int none = 0;
  int failed = 0;
};

class RegenerateCorpusTest : public LibraryCycleTest, public ::testing::WithParamInterface<int> {};

TEST_P(RegenerateCorpusTest, EveryAnnotationRegenerates) {
  KYV_REQUIRE_CORPUS();
  std::map<std::string, Counts> kinds;
  std::string failures;
  int files = 0, unopened = 0;
  for (const auto& row : testing::CorpusGroup(testing::ReadCorpusManifest(), GetParam(), kGroups)) {
    if (!(row.Has("annots") || row.Has("forms")) || row.Has("slow")) continue;
    // A password other than "-" with no known value skips the row before it is counted, so it
    // shows up neither as a file nor as unopened.
    if (row.password != "-" && row.KnownPassword().empty()) continue;
    ++files;
    // An exception outside the inner try ends this file and counts it as unopened; tallies already
    // made stay.
    try {
      PDFDoc doc(row.Path().c_str());
      const bool open = row.KnownPassword().empty()
                            ? doc.InitSecurityHandler()
                            : doc.InitStdSecurityHandler(UString(StringRef(row.KnownPassword().c_str())));
      if (!open) {
        ++unopened;
        continue;
      }
      const Int32 pages = std::min(doc.GetPageCount(), kMaxPages);
      for (Int32 p = 1; p <= pages; ++p) {
        SDF::Obj* annots = doc.GetPage(p).GetSDFObj()->FindObj("Annots");
        if (!SDF::Obj::IsArray(annots)) continue;
        for (int i = 0; i < annots->Size(); ++i) {
          SDF::Obj* a = annots->GetAt(i);
          if (!SDF::Obj::IsDict(a)) continue;
          Annot annot(a);
          const char* name = Annot::GetTypeName(annot.GetType());
          // The first use of a kind inserts zeroed counts. A null name becomes "?", since a
          // std::string cannot be built from null.
          Counts& c = kinds[name ? name : "?"];
          try {
            RefreshAppearanceOptions options;
            options.SetRefreshExisting(true);
            annot.RefreshAppearance(&options);
            SDF::Obj* ap = annot.GetAppearance(Annot::e_normal);
            SDF::Obj* dict = a->FindObj("AP");
            // N may also be a dictionary of states, such as On and Off of a check box, which
            // counts even when no single stream is found.
            const bool has = SDF::Obj::IsStream(ap) ||
                             (SDF::Obj::IsDict(dict) && SDF::Obj::IsDict(dict->FindObj("N")));
            ++(has ? c.generated : c.none);
          } catch (const Common::Exception& e) {
            ++c.failed;
            // The page number is 1-based, the annotation index 0-based.
            failures += "  " + row.file + " p" + std::to_string(p) + " #" + std::to_string(i) + ": " +
                        e.GetMessage() + "\n";
          }
        }
      }
    } catch (const Common::Exception& e) {
      ++unopened;
    }
  }
  std::printf("[ corpus ] regenerated %d files (%d not opened)\n", files, unopened);
  for (const auto& [kind, c] : kinds)
    std::printf("[ corpus ]   %-15s generated %5d  without %5d  failed %3d\n", kind.c_str(), c.generated,
                c.none, c.failed);
  // Unopened files and annotations left without an appearance are only printed; they do not fail
  // the test.
  EXPECT_TRUE(failures.empty()) << "annotations whose appearance could not be regenerated:\n" << failures;
}

INSTANTIATE_TEST_SUITE_P(Files, RegenerateCorpusTest,
                         ::testing::ValuesIn(testing::CorpusGroupNumbers(kGroups)));

}  // namespace
}  // namespace PDF
}  // namespace kyv
