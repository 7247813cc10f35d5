// Every image XObject of every corpus file is described and converted to
// rows: nothing may crash or hang, and the ones that fail are listed with
// their reasons.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageRowConverter.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"
#include "support/CorpusObjects.h"
#include "PDF/Color/ColorModeGuard.h"

namespace kyv {
namespace PDF {
namespace {

// One instance gathers the unmanaged conversions and another the managed ones. An image is
// described once but can be converted in two layouts, so `converted`, `rows` and `short_data`
// count conversions and can exceed `images`.
struct Tally {
  size_t images = 0;
  size_t converted = 0;
  UInt64 rows = 0;
  size_t short_data = 0;
  std::map<std::string, size_t> kinds;
  std::map<std::string, size_t> failures;
};

// The order of the names has to match the colour space type numbers. Anything outside 0 to 11
// falls back to "unknown".
const char* SpaceName(int t) {
  static const char* names[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
                                "ICCBased",   "Indexed",   "Pattern",    "Separation", "DeviceN", "unknown"};
  return t >= 0 && t <= 11 ? names[t] : "unknown";
}

// The enumerator is used directly as the index, so the names must stay in step with
// CompressionKind.
const char* KindName(CompressionKind k) {
  static const char* names[] = {"JBIG2", "CCITT", "DCT", "JPX", "Flate", "LZW", "RunLength", "none/other"};
  return names[k];
}

// Reads a converter to its end; the number of whole rows it gave.
UInt64 Drain(ImageRowFilter& f) {
  // A read that does not fill the buffer counts as the end. Output of exactly 131072 bytes
  // therefore takes three reads: two full ones and one that returns 0.
  Filters::FilterReader r(f);
  std::vector<UChar> sink(1 << 16);
  UInt64 total = 0;
  for (;;) {
    const UInt32 n = r.Read(sink.data(), UInt32(sink.size()));
    total += n;
    if (n < sink.size()) break;
  }
  // The division drops a partial last row: 1000 bytes at 300 per row count as 3. A row size of
  // zero gives 0 rows instead of a division by zero.
  const UInt64 row = f.GetConverter().GetOutputRowBytes();
  return row ? total / row : 0;
}

// Catches Common::Exception per conversion, so one bad image is recorded and the loop over the
// file goes on. `describe` must be true for just one call per image, or the kinds would be counted
// twice.
void Convert(const Image& image, RowLayout layout, Tally& tally, const std::string& where, bool describe) {
  try {
    if (describe) {
      // Counted before the queries that may throw, so an image that cannot be described still
      // appears in the total.
      ++tally.images;
      const ColorSpace cs = image.GetImageColorSpace();
      std::string kind = image.IsImageMask() ? "stencil" : SpaceName(cs.GetType());
      tally.kinds["space " + kind]++;
      tally.kinds["bits " + std::to_string(image.GetBitsPerComponent())]++;
      tally.kinds[std::string("filter ") + KindName(image.GetCompressionKind())]++;
      if (image.GetDecodeArray()) tally.kinds["with Decode"]++;
      // The mask entry has two forms: an array holds colour key ranges, a stream is a separate
      // stencil image.
      SDF::Obj* mask = image.GetMask();
      if (SDF::Obj::IsArray(mask)) tally.kinds["with colour key"]++;
      if (SDF::Obj::IsStream(mask)) tally.kinds["with explicit mask"]++;
      if (image.GetSoftMask()) tally.kinds["with SMask"]++;
      if (image.GetMatte()) tally.kinds["with Matte"]++;
      if (image.GetSMaskInData()) tally.kinds["with SMaskInData"]++;
    }
    ImageRowFilter f(image, layout);
    const UInt64 rows = Drain(f);
    ++tally.converted;
    tally.rows += rows;
    // A conversion that ends early without throwing is counted here as well as in `converted`, for
    // example 60 rows for a height of 100. The clamp keeps a negative height from becoming a huge
    // unsigned number.
    if (rows < UInt64(std::max(0, image.GetImageHeight()))) ++tally.short_data;
  } catch (const Common::Exception& e) {
    ++tally.failures[e.GetMessage()];
    std::cout << "  " << where << ": " << e.GetMessage() << "\n";
  }
}

// One test per group of files, so that CTest runs the groups side by side.
constexpr int kFileGroups = 4;

class CorpusImage : public ::testing::TestWithParam<int> {};

// There are no expectations on the results: failed conversions only show in the printed summary.
// What fails the test is a crash or an exception of another type than Common::Exception.
TEST_P(CorpusImage, EveryImageDescribesAndConvertsToRows) {
  const auto all = kyv::testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const auto files = kyv::testing::CorpusGroup(all, GetParam(), kFileGroups);
  Tally tally;
  Tally managed;
  for (const auto& f : files) {
    try {
      PDFDoc doc(f.Path().c_str());
      // A file that needs a password is used only if the manifest knows one that works; otherwise
      // it is passed over and adds nothing to the tallies.
      if (!doc.InitSecurityHandler()) {
        const std::string password = f.KnownPassword();
        if (password.empty() || !doc.InitStdSecurityHandler(UString(StringRef(password.c_str())))) continue;
      }
      SDF::SDFDoc* sdf = doc.GetSDFDoc();
      // Object numbers are collected first because both colour modes below walk the same list and
      // look each object up again.
      std::vector<UInt32> images;
      kyv::testing::ForEachObject(sdf, [&](UInt32 num, SDF::Obj* value) {
        if (!SDF::Obj::IsStream(value)) return;
        SDF::Obj* subtype = value->FindObj("Subtype");
        if (!SDF::Obj::IsName(subtype) || std::string(subtype->GetName()) != "Image") return;
        images.push_back(num);
      });
      // One pass per colour-management mode: switching modes remakes every
      // transform, so it is done twice per file, not twice per image.
      {
        // The braces end this guard's life before the next block creates its own, so the two modes
        // never overlap.
        kyv::testing::ColorModeGuard off(kColorManagementOff);
        for (UInt32 num : images) {
          const Image image(sdf->GetObj(num)->GetRefObj());
          const std::string where = f.file + " object " + std::to_string(num);
          Convert(image, RowLayout::kRGBA, tally, where, true);
          // The other layouts on the smaller images keep the run short.
          if (image.GetImageDataSize() <= (UInt64(1) << 22)) Convert(image, RowLayout::kCMYK, tally, where, false);
        }
      }
      {
        kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
        for (UInt32 num : images) {
          const Image image(sdf->GetObj(num)->GetRefObj());
          // The complement of the size test in the first pass: an image of exactly 4194304 bytes
          // is still converted in both.
          if (image.GetImageDataSize() > (UInt64(1) << 22)) continue;
          Convert(image, RowLayout::kBGR, managed, f.file + " object " + std::to_string(num), false);
        }
      }
    } catch (const Common::Exception&) {
      // Files that do not open are the document layer's concern.
    }
  }
  std::cout << tally.images << " images; " << tally.converted << " conversions without, " << managed.converted
            << " with colour management (images up to 4 MiB); " << tally.rows << " rows; " << tally.short_data
            << " conversions with short data\n";
  for (const auto& [kind, count] : tally.kinds) std::cout << "  " << count << " x " << kind << "\n";
  for (const Tally* t : {&tally, &managed}) {
    for (const auto& [message, count] : t->failures) std::cout << "  failed " << count << " x " << message << "\n";
  }
}

// The generator turns a parameter of 2 into the suffix "files2"; GoogleTest needs these suffixes
// to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Files, CorpusImage, ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(kFileGroups)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "files" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace PDF
}  // namespace kyv
