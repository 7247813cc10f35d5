// Every DCT and JPX image stream of the corpus, taken as a file, goes through
// the raster import and the image creation: the bytes, the size and the
// colour kind survive.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"
#include "support/PageFixture.h"

namespace kyv {
namespace Img {
namespace {

// 40 << 20 is 41943040, which still fits in an int before it widens to off_t. A larger corpus file
// is passed over on its stat size, before it is opened.
constexpr off_t kMaxFileSize = 40 << 20;
// Counts the DCT and JPX streams taken from one file, not the objects looked at, so a long
// document without images is still walked to its end.
constexpr int kMaxStreamsPerFile = 200;
constexpr UInt64 kMaxStreamBytes = 16 << 20;

// Gives the filter name only when exactly one filter is applied. With a chain such as
// [/FlateDecode /DCTDecode] the raw bytes would not be a JPEG file, so the result is "" and the
// caller skips the stream.
std::string FilterName(SDF::Obj* stream) {
  SDF::Obj* f = stream->FindObj("Filter");
  if (f && f->IsArray() && f->Size() == 1) f = f->GetAt(0);
  return f && f->IsName() ? f->GetName() : "";
}

TEST(ImageCorpusTest, DctAndJpxStreamsEmbedAsFiles) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  int streams = 0, kept = 0, raw_codestreams = 0;
  // Failures are gathered, not asserted one by one, and weighed at the end against the number of
  // streams. One in twenty may fail, plus one: 1000 streams allow (1000 + 20) / 20 = 51 failures.
  std::vector<std::string> failures;
  const std::string target_pdf = kyv::testing::OnePage("", "<< >>");
  // One target document takes the images of the whole corpus, so it must outlive the loop over the
  // rows.
  PDF::PDFDoc target(target_pdf.data(), target_pdf.size());
  for (const auto& row : rows) {
    if (!row.Has("img:dct") && !row.Has("img:jpx")) continue;
    struct stat info;
    if (::stat(row.Path().c_str(), &info) != 0 || info.st_size > kMaxFileSize) continue;
    try {
      PDF::PDFDoc doc(row.Path().c_str());
      if (!doc.InitSecurityHandler(nullptr)) continue;
      SDF::SDFDoc* sdf = doc.GetSDFDoc();
      int in_file = 0;
      // Object number 0 heads the free list of a PDF cross-reference table and never holds a
      // stream, so the walk starts at 1.
      for (UInt32 i = 1; i < sdf->XRefSize() && in_file < kMaxStreamsPerFile; ++i) {
        SDF::Obj* obj = nullptr;
        try {
          SDF::Indirect* ind = sdf->GetObj(i);
          if (!ind || ind->IsFree()) continue;
          obj = ind;
          if (!obj->IsStream()) continue;
        } catch (const Common::Exception&) {
          // An object that cannot be loaded costs only itself; the walk goes on with the next
          // number.
          continue;
        }
        const std::string filter = FilterName(obj);
        if (filter != "DCTDecode" && filter != "JPXDecode") continue;
        if (obj->GetRawStreamLength() > kMaxStreamBytes) continue;
        ++in_file;
        ++streams;
        const std::string where = row.file + " obj " + std::to_string(i) + " " + filter;
        std::vector<UInt8> bytes;
        try {
          std::unique_ptr<Filters::Filter> raw = obj->GetRawStream(true);
          Filters::FilterReader reader(raw.get());
          reader.ReadAll(bytes);
        } catch (const Common::Exception&) {
          // A raw stream that cannot be read is already in the stream count but not among the
          // failures, since the importer never saw it.
          continue;
        }
        try {
          std::unique_ptr<Image> img = Image::Create(bytes.data(), bytes.size());
          if (!img) {
            // JPEG 2000 code streams without the JP2 boxes are not files.
            if (filter == "JPXDecode" && bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0x4F) {
              // FF 4F is the SOC marker that opens a bare code stream. These get their own counter
              // and use up none of the failure allowance.
              ++raw_codestreams;
            } else {
              failures.push_back(where + ": not recognised");
            }
            continue;
          }
          EXPECT_EQ(filter == "DCTDecode" ? kJPEG : kJPEG2000, img->GetType()) << where;
          EXPECT_EQ(std::vector<UChar>(bytes.begin(), bytes.end()), img->FileBytes()) << where;
          SDF::Obj* w = obj->FindObj("Width");
          SDF::Obj* h = obj->FindObj("Height");
          if (w && h && w->IsNumber() && h->IsNumber()) {
            EXPECT_EQ(Int32(w->GetNumber()), img->GetWidth()) << where;
            // A JPEG may leave its height to a DNL marker.
            if (img->GetHeight() != 0) {
              EXPECT_EQ(Int32(h->GetNumber()), img->GetHeight()) << where;
            }
          }
          if (img->GetType() == kJPEG) {
            const Int32 comps = img->GetNumComps();
            // One component means gray, three mean RGB, and every other count is expected to be
            // CMYK.
            const Int32 want = comps == 1 ? kGray : comps == 3 ? kRGB : kCMYK;
            EXPECT_EQ(want, img->GetColorSpaceKind()) << where;
          }
          SDF::Obj* created = PDF::CreateFromImg(target.GetSDFDoc(), *img);
          EXPECT_EQ(bytes.size(), created->GetRawStreamLength()) << where;
          // EXPECT macros do not leave the test, so an image is counted here even if a comparison
          // above failed; only an exception prevents it.
          ++kept;
        } catch (const Common::Exception& e) {
          failures.push_back(where + ": " + e.GetMessage());
        }
      }
    } catch (const Common::Exception&) {
      // A document that fails to open or breaks outside the inner handlers loses its remaining
      // objects without counting as a failure.
      continue;
    }
  }
  std::printf("[corpus] %d image streams, %d embedded with their bytes, %d raw JPEG 2000 code "
              "streams, %zu failures\n",
              streams, kept, raw_codestreams, failures.size());
  for (const std::string& f : failures) std::printf("[corpus]   %s\n", f.c_str());
  // Damaged streams may fail, with a message; they may not be many.
  EXPECT_LE(failures.size() * 20, size_t(streams) + 20);
}

}  // namespace
}  // namespace Img
}  // namespace kyv
