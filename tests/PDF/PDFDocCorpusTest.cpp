// Opens every file of the shared corpus and compares its page count, and
// the crop box and rotation of its first page, with the corpus manifest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

using ManifestRow = kyv::testing::CorpusFile;

bool HasFeature(const ManifestRow& row, const std::string& tag) { return row.Has(tag); }

// What Check() found for one file. The mismatches are kept as text, not raised as failures,
// because the test treats them differently for damaged files.
struct Outcome {
  bool opened = false;
  std::string error;
  std::vector<std::string> mismatches;
};

// Compares one file with its manifest row. A "?" in a column means the value is not known, and
// that comparison is left out.
Outcome Check(const ManifestRow& row) {
  Outcome out;
  const std::string path = kyv::testing::CorpusPath(row.file);
  try {
    PDFDoc doc(path.c_str());
    bool readable = doc.InitSecurityHandler(nullptr);
    // The manifest password is tried only after opening without one has failed. "-" and "?" are
    // markers and are not passed on as passwords.
    if (!readable && row.password != "-" && row.password != "?") {
      readable = doc.InitStdSecurityHandler(UString(StringRef(row.password.c_str())));
    }
    if (!readable) {
      // The test below compares this exact text to recognise a file whose password is unknown;
      // change both together.
      out.error = "needs a password";
      return out;
    }
    const Int32 count = doc.GetPageCount();
    // Set only once the count has been read, so a file that opens but throws while its pages are
    // counted is reported as not opening.
    out.opened = true;
    if (row.pages != "?" && std::to_string(count) != row.pages) {
      out.mismatches.push_back("pages " + std::to_string(count) + " != " + row.pages);
    }
    // Stepping forward meets exactly the counted pages, each a dictionary.
    Int32 stepped = 0;
    for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; it.Next()) {
      ++stepped;
      if (!it.Current().IsValid()) {
        out.mismatches.push_back("page " + std::to_string(stepped) + " is not a dictionary");
      }
    }
    if (stepped != count) {
      out.mismatches.push_back("stepped " + std::to_string(stepped) + " pages of " +
                               std::to_string(count));
    }
    // Without a first page there is no geometry to compare; mismatches found so far are still
    // returned.
    if (count < 1) return out;
    Page page = doc.GetPage(1);
    if (row.crop != "?") {
      Rect crop = page.GetCropBox();
      // Puts the corners in order, since a box may be stored with any two opposite corners.
      crop.Normalize();
      double want[4] = {0, 0, 0, 0};
      // A number that cannot be read from the column leaves its zero in place and is compared as
      // 0.
      std::sscanf(row.crop.c_str(), "%lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3]);
      const double got[4] = {crop.x1, crop.y1, crop.x2, crop.y2};
      for (int k = 0; k < 4; ++k) {
        // Allows for rounding: 612.005 agrees with 612, 612.02 does not. The first differing side
        // reports the whole box and ends the loop, so a box gives one message at most.
        if (std::fabs(got[k] - want[k]) > 0.01) {
          char text[128];
          std::snprintf(text, sizeof text, "crop %.2f %.2f %.2f %.2f != %s", got[0], got[1],
                        got[2], got[3], row.crop.c_str());
          out.mismatches.push_back(text);
          break;
        }
      }
    }
    if (row.rotate != "?") {
      // GetRotation() counts quarter turns and the manifest has degrees: 1 becomes "90".
      const std::string rotate = std::to_string(page.GetRotation() * 90);
      if (rotate != row.rotate) out.mismatches.push_back("rotate " + rotate + " != " + row.rotate);
    }
  } catch (const Common::Exception& e) {
    out.error = e.GetMessage();
    // The test demands a non-empty reason for every file that does not open, so what() stands in
    // for an empty message.
    if (out.error.empty()) out.error = e.what();
  }
  return out;
}

TEST(PDFDocCorpus, EveryFileOpensWithItsManifestGeometry) {
  KYV_REQUIRE_CORPUS();
  const std::vector<ManifestRow> rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no MANIFEST.tsv in " << kyv::testing::CorpusLookedFor();
  int opened = 0;
  for (const ManifestRow& row : rows) {
    const Outcome out = Check(row);
    const bool damaged = HasFeature(row, "damaged");
    if (out.opened) {
      ++opened;
      for (const std::string& m : out.mismatches) {
        // What the reference tools recovered from a damaged file is one
        // reading among several; only sound files must agree.
        if (damaged) {
          std::printf("corpus: %s (damaged): %s\n", row.file.c_str(), m.c_str());
        } else {
          ADD_FAILURE() << row.file << ": " << m;
        }
      }
      continue;
    }
    std::printf("corpus: %s does not open: %s\n", row.file.c_str(), out.error.c_str());
    // A damaged file may fail, but with a message that says why.
    EXPECT_FALSE(out.error.empty()) << row.file;
    // Both halves are needed: a file whose password is in the manifest but is not accepted still
    // fails, and so does one with an unknown password that stops for another reason.
    const bool unknown_password = row.password == "?" && out.error == "needs a password";
    if (!damaged && !unknown_password) ADD_FAILURE() << row.file << ": " << out.error;
  }
  std::printf("corpus: %d of %zu files open\n", opened, rows.size());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
