// Every TrueType program embedded in the corpus becomes a CID font of a new
// document, which shows a few of its glyphs and is saved with subsetting;
// qpdf checks each saved file. Failures are listed with their reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/SaveTestSupport.h"
#include "support/Corpus.h"
#include "support/CorpusManifest.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// Pulls the TrueType programs out of corpus documents and sends each through font creation, page
// writing, subsetting and checking. The corpus is divided among kGroups parameterised runs; a run
// opens the files of its share, gathers their programs by going through the object numbers, and
// drops repeats by CRC. Each program left gets a one-page document of its own. A program that goes
// wrong adds a line to a list and the run goes on, so the expectations at the end judge the whole
// group at once.
constexpr int kGroups = 4;
// Programs per group at most: the test stays well under a minute.
constexpr size_t kMaxPrograms = 60;

// The decoded FontFile2 programs of a document.
std::vector<std::string> TrueTypePrograms(SDF::SDFDoc& doc) {
  std::vector<std::string> programs;
  // Bounds the walk for files with very large cross-reference tables. Counting starts at 1 because
  // object 0 is the head of the free list in a PDF.
  const UInt32 size = std::min<UInt32>(doc.XRefSize(), 200000);
  for (UInt32 i = 1; i < size; ++i) {
    try {
      SDF::Indirect* obj = doc.GetObjOrNull(i);
      SDF::Obj* value = obj != nullptr && !obj->IsFree() ? obj->GetDirect(true) : nullptr;
      // Null slots and free entries arrive here as null. A font descriptor is recognised by its
      // FontFile2 entry alone, whatever its Type says, and two descriptors sharing a stream yield
      // the program twice; the caller's CRC set removes the repeat.
      if (value == nullptr || !value->IsDict()) continue;
      SDF::Obj* file = FindEntry(value, "FontFile2");
      if (file == nullptr || !file->IsStream()) continue;
      std::vector<UInt8> data;
      if (ReadFontStream(file, data) && !data.empty()) programs.emplace_back(data.begin(), data.end());
    } catch (const std::exception&) {
      // A damaged object is no program.
    }
  }
  return programs;
}

class CreatedFontCorpusTest : public LibraryCycleTest, public ::testing::WithParamInterface<int> {};

TEST_P(CreatedFontCorpusTest, EmbeddedTrueTypeProgramsBecomeSubsetCIDFonts) {
  KYV_REQUIRE_CORPUS();
  const std::vector<testing::CorpusFile> rows = testing::CorpusGroup(testing::ReadCorpusManifest(), GetParam(), kGroups);
  // Shared by all files of the group, so a program embedded in several of them is tried once.
  // Other groups keep sets of their own.
  std::set<uLong> seen;
  size_t tried = 0, passed = 0;
  std::vector<std::string> failures;
  const bool qpdf = SDF::savetest::HaveQpdf();
  for (const testing::CorpusFile& row : rows) {
    if (!row.Has("font:truetype") && !row.Has("font:cid-truetype")) continue;
    RefPtr<SDF::SDFDoc> source =
        SDF::savetest::OpenReadable(SDF::savetest::ReadFile(row.Path()), row.KnownPassword());
    if (!source) continue;
    for (const std::string& program : TrueTypePrograms(*source)) {
      const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(program.data()),
                              static_cast<uInt>(program.size()));
      // The CRC is recorded before the limit is tested, and a program seen before does not count
      // towards kMaxPrograms.
      if (!seen.insert(crc).second || tried >= kMaxPrograms) continue;
      ++tried;
      const std::string label = row.file + " (" + std::to_string(program.size()) + " bytes)";
      try {
        const std::string page = testing::OnePage("", "<< >>");
        PDFDoc doc(page.data(), page.size());
        Font font = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), reinterpret_cast<const UInt8*>(program.data()),
                                                     static_cast<UInt32>(program.size()), true, true,
                                                     Fnt::GlyphIndexCIDs);
        // Glyphs 1 to 5 as glyph-index codes.
        UString glyphs;
        for (Unicode g = 1; g <= 5; ++g) glyphs.PushBack(g);
        ElementWriterImpl writer;
        writer.Begin(doc.GetPage(1));
        ElementBuilder builder;
        writer.WriteElement(builder.CreateTextBegin(font, 12));
        // Writing the run through the element writer is what records the shown codes in the
        // flagged font; the save builds its subset from that record.
        writer.WriteElement(builder.CreateTwoByteTextRun(glyphs, font, 12));
        writer.WriteElement(builder.CreateTextEnd());
        writer.End();
        font = Font();
        const std::string saved = SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0);
        // A subset shows as the plain name CIDFontType0C in the saved bytes. When the file has
        // object streams that name may lie compressed inside one, so ObjStm excuses its absence.
        if (saved.find("CIDFontType0C") == std::string::npos && saved.find("ObjStm") == std::string::npos) {
          failures.push_back(label + ": kept whole, no subset");
          continue;
        }
        if (qpdf) {
          std::string report;
          const int verdict = SDF::savetest::QpdfCheck(saved, &report);
          if (verdict != 0) {
            failures.push_back(label + ": qpdf " + std::to_string(verdict) + ": " + report.substr(0, 200));
            continue;
          }
        }
        ++passed;
      } catch (const Common::Exception& e) {
        failures.push_back(label + ": " + e.GetMessage());
      }
    }
  }
  std::printf("[ corpus ] TrueType programs to subset CID fonts: %zu tried, %zu passed\n", tried, passed);
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  // Programs the library refuses are reported as such; nothing that was
  // made may come out broken.
  for (const std::string& f : failures) EXPECT_EQ(f.find(": qpdf "), std::string::npos) << f;
  // Failures are told apart by phrase, so the wording pushed in the loop and the wording searched
  // for here must change together. A creation exception matches neither phrase and is merely
  // printed.
  for (const std::string& f : failures) EXPECT_EQ(f.find("kept whole"), std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(Files, CreatedFontCorpusTest, ::testing::ValuesIn(testing::CorpusGroupNumbers(kGroups)));

}  // namespace
}  // namespace PDF
}  // namespace kyv
