// The image sources and the image provider: entries, order, page sizes,
// fitting, orientation, skipped images and the caps on packages and pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Image/Image.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/Images2FlowConverter.h"
#include "Layout/FlowDocument/Providers/ImagesTarget.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "support/FlowProviderKit.h"

namespace kyv {
namespace Layout {
namespace {

using testing::TempFolder;

std::unique_ptr<Filters::Filter> Memory(const std::vector<UInt8>& bytes) { return Img::MemoryFilterOf(bytes); }

// Folders are dropped from the result, so "dir/c.png" shows as "c.png". A part of a file gets its
// zero-based page after a "#", which tells "c.tiff#0" from a plain entry such as "d.tif".
std::vector<std::string> Names(const std::vector<ImagePathEntry>& entries) {
  std::vector<std::string> out;
  for (const ImagePathEntry& e : entries) {
    std::string name = std::filesystem::path(e.path.ConvertToUtf8()).filename().string();
    if (e.part) name += "#" + std::to_string(e.page);
    out.push_back(name);
  }
  return out;
}

// The images the provider placed, in document order.
std::vector<SimpleImage*> Images(SimpleFlowDocument& doc) {
  std::vector<SimpleImage*> out;
  std::vector<iContentElement*> stack{doc.GetBody()};
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    if (IsA(e, ElementKind::kImage)) out.push_back(static_cast<SimpleImage*>(e));
    if (iContentNode* n = e->AsContentNode()) {
      std::vector<iContentElement*> children;
      for (iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) children.push_back(c);
      // The stack hands out its last element first, so the children go on in reverse and the first
      // child is visited next, before its siblings.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  return out;
}

// Holds what one conversion needs for as long as the provider lives. The provider works on the
// target and the options by reference, so it is declared last: members are destroyed in reverse
// order, and the provider goes before the things it refers to.
struct ImagesRun {
  ImagesRun(std::shared_ptr<ImagesTarget> t, const std::string& json) : target(std::move(t)), options(StringRef(json)) {
    provider = std::make_unique<Images2FlowConverter>(*target, options);
    // The run info has to be attached before the first document is built, because images may
    // already be skipped there and their warnings would otherwise have no place to go.
    provider->SetRunInfo(&info);
    provider->GetInitialFlowDoc();
  }
  // Pages as (width, height) in points, with the picture bytes drawn.
  testing::PageLog Paginate() {
    testing::PageLog log;
    // A failed page loop is reported with its first error, but the log is returned all the same,
    // so callers check the page count before they index into it.
    EXPECT_TRUE(RunProviderPageLoop(*provider, log, &info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
    return log;
  }
  std::shared_ptr<ImagesTarget> target;
  JSONOptionsBase options;
  ConversionRunInfo info;
  std::unique_ptr<Images2FlowConverter> provider;
};

// 'B' (66) sorts before 'a' (97), and "a.JPG" before "a.png" because 'J' (74) is less than 'p'
// (112). In a folder the capital extension counts as an image, unlike in a package.
TEST(ImagesTarget, FoldersListImagesAndTiffPagesInCodeUnitOrder) {
  TempFolder dir("images_folder");
  for (const char* name : {"b.png", "a.png", "B.png"}) testing::WriteFile(dir / name, testing::Png(4, 4));
  testing::WriteFile(dir / "a.JPG", testing::Jpeg(4, 4));
  testing::WriteFile(dir / "notes.txt", {'h', 'i'});
  testing::WriteTiff(dir / "c.tiff", {{4, 4, 255, 0, 0}, {4, 4, 0, 255, 0}, {4, 4, 0, 0, 255}});
  testing::WriteTiff(dir / "d.tif", {{4, 4, 9, 9, 9}});
  std::filesystem::create_directories(dir / "sub");
  testing::WriteFile(dir / "sub/z.png", testing::Png(4, 4));

  std::shared_ptr<ImagesTarget> t = ImagesTarget::CreateImagesTarget(UString(dir.Path(), TextEncoding::kUTF8));
  EXPECT_EQ(t->GetKind(), ImagesTarget::eFileOrFolder);
  EXPECT_FALSE(t->UsingFilter());
  JSONOptionsBase options(StringRef("{}"));
  Images2FlowConverter provider(*t, options);
  // Code units: capitals first; the TIFF pages as parts, a one-page TIFF as
  // a plain entry; other files and sub-folders left out.
  EXPECT_EQ(Names(provider.GetImagePaths()),
            (std::vector<std::string>{"B.png", "a.JPG", "a.png", "b.png", "c.tiff#0", "c.tiff#1", "c.tiff#2", "d.tif"}));
}

// A path gives either a package or the file-or-folder kind; a stream is split further into TIFF,
// single image and package. The same PNG bytes are therefore eFileOrFolder from disk and
// eImageStream from memory.
TEST(ImagesTarget, SourcesAreChosenByTheirFirstBytes) {
  TempFolder dir("images_kinds");
  // A ".dat" that starts with "PK" is a package; any other file one image.
  testing::WriteFile(dir / "photo.dat", testing::StoredZip({{"x.png", testing::Png(2, 2)}}));
  testing::WriteFile(dir / "image.bin", testing::Png(2, 2));
  EXPECT_EQ(ImagesTarget::CreateImagesTarget(UString(dir / "photo.dat", TextEncoding::kUTF8))->GetKind(),
            ImagesTarget::eZip);
  EXPECT_EQ(ImagesTarget::CreateImagesTarget(UString(dir / "image.bin", TextEncoding::kUTF8))->GetKind(),
            ImagesTarget::eFileOrFolder);
  // The exception is caught by hand because its message is part of what is checked, not just its
  // type.
  try {
    ImagesTarget::CreateImagesTarget(UString(dir / "missing", TextEncoding::kUTF8));
    ADD_FAILURE() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Unsupported input file!");
  }

  std::vector<UInt8> tiff = testing::Png(1, 1);
  testing::WriteTiff(dir / "t.tif", {{2, 2, 1, 2, 3}, {2, 2, 4, 5, 6}});
  EXPECT_EQ(ImagesTarget::CreateImagesTarget(Memory(testing::ReadFile(dir / "t.tif")))->GetKind(),
            ImagesTarget::eTiffStream);
  EXPECT_EQ(ImagesTarget::CreateImagesTarget(Memory(testing::Png(2, 2)))->GetKind(), ImagesTarget::eImageStream);
  EXPECT_EQ(ImagesTarget::CreateImagesTarget(Memory(testing::StoredZip({{"n.txt", {'x'}}})))->GetKind(),
            ImagesTarget::eZip);
  // Fewer than 3 bytes is never a package, fewer than 4 never a TIFF.
  for (const std::vector<UInt8>& bytes : {std::vector<UInt8>{'P', 'K'}, std::vector<UInt8>{'I', 'I', 42}}) {
    try {
      ImagesTarget::CreateImagesTarget(Memory(bytes));
      ADD_FAILURE() << "no exception";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(),
                   "Image format not recognized. It is likely that the file is corrupt or has the wrong extension.");
    }
  }
}

// The four entries in the warning are the two with unsafe paths, the one over the size cap and the
// one with the impossible ratio. "a.JPG" and "dir/d.tif" are passed over without being counted,
// since in a package neither extension is taken for an image.
TEST(ImagesTarget, PackagesGiveExactImageExtensionsAndLeaveUnsafeEntriesOut) {
  std::vector<testing::ZipItem> items = {
      {"b.jpg", testing::Jpeg(3, 3)},
      {"a.JPG", testing::Jpeg(3, 3)},
      {"../evil.png", testing::Png(2, 2)},
      {"/abs.png", testing::Png(2, 2)},
      {"dir/c.png", testing::Png(2, 2)},
      {"dir/d.tif", testing::Png(2, 2)},
      // Declares 300 MB: over the entry cap.
      {"huge.png", testing::Png(2, 2), 300u << 20},
      // Declares a ratio no image compresses to.
      {"bomb.png", testing::Png(2, 2), 200u << 20},
  };
  std::shared_ptr<ImagesTarget> t = ImagesTarget::CreateImagesTarget(Memory(testing::StoredZip(items)));
  ASSERT_EQ(t->GetKind(), ImagesTarget::eZip);
  EXPECT_TRUE(t->UsingFilter());
  JSONOptionsBase options(StringRef("{}"));
  Images2FlowConverter provider(*t, options);
  EXPECT_EQ(Names(provider.GetImagePaths()), (std::vector<std::string>{"b.jpg", "c.png"}));
  ASSERT_EQ(t->GetWarnings().size(), 1u);
  EXPECT_NE(t->GetWarnings()[0].find("4 image entries"), std::string::npos) << t->GetWarnings()[0];
  // An entry named with backslashes is found with slashes.
  ImagePathEntry backslashed{UString("dir\\c.png", TextEncoding::kUTF8), 0, false};
  EXPECT_EQ(t->GetSizeForPart(backslashed).width, 2);
  // Unsafe names are not opened, not even when asked for directly.
  EXPECT_EQ(t->GetPartStream({UString("../evil.png", TextEncoding::kUTF8), 0, false}), nullptr);
}

// ZIP names are case-exact: entries that differ only in case are two images,
// listed and read in the archive's order.
TEST(ImagesTarget, PackageEntriesDifferingOnlyInCaseAreTwoImages) {
  std::shared_ptr<ImagesTarget> t = ImagesTarget::CreateImagesTarget(
      Memory(testing::StoredZip({{"B.png", testing::Png(2, 2)}, {"b.png", testing::Png(3, 3)}})));
  // The widths differ on purpose: if the lookup folded case, both paths would lead to the same
  // entry and one of the two sizes below would be wrong.
  const std::vector<ImagePathEntry> paths = t->GetImagePaths();
  ASSERT_EQ(Names(paths), (std::vector<std::string>{"B.png", "b.png"}));
  EXPECT_EQ(t->GetSizeForPart(paths[0]).width, 2);
  EXPECT_EQ(t->GetSizeForPart(paths[1]).width, 3);
}

// With a DPI the page takes the picture's size: 300 pixels at 150 DPI are 2 inches, or 144 points.
// Otherwise the picture is scaled, up or down, until it fits the page: 2000 by 1000 on 612 by 792
// is limited by the width and becomes 612 by 306. A configured page size stretches the picture
// unless StretchToPage is false or RemovePadding is set; in the 100 by 100 case the height limits
// it, and 300 by 600 becomes 50 by 100.
TEST(Images2FlowConverter, PageSizesFollowTheOptions) {
  struct Case {
    const char* label;
    UInt32 px_w, px_h;
    const char* json;
    double page_w, page_h, image_w, image_h;
  } cases[] = {
      {"DPI sizes the page", 300, 600, R"({"DPI":150})", 144, 288, 144, 288},
      {"default page, fitted", 2000, 1000, "{}", 612, 792, 612, 306},
      {"remove padding shrinks the page", 2000, 1000, R"({"DefaultPageSize":[612,792],"RemovePadding":true})", 612,
       306, 612, 306},
      {"remove padding, tall image", 1000, 2000, R"({"DefaultPageSize":[600,600],"RemovePadding":true})", 300, 600,
       300, 600},
      {"stretch fills the page", 2000, 1000, R"({"StretchToPage":true})", 612, 792, 612, 792},
      {"a configured size stretches", 2000, 1000, R"({"PageSizes":[[400,400]]})", 400, 400, 400, 400},
      {"a configured size fits with padding removal", 2000, 1000,
       R"({"PageSizes":[[400,400]],"RemovePadding":true})", 400, 200, 400, 200},
      {"DPI is ignored with a configured size", 300, 600, R"({"DPI":150,"PageSizes":[[100,100]],"StretchToPage":false})",
       100, 100, 50, 100},
      {"a wrong DPI type counts as none", 300, 600, R"({"DPI":"150"})", 612, 792, 396, 792},
      {"a short default size keeps its height", 200, 100, R"({"DefaultPageSize":[300]})", 300, 792, 300, 150},
  };
  for (const Case& c : cases) {
    ImagesRun run(ImagesTarget::CreateImagesTarget(Memory(testing::Png(c.px_w, c.px_h))), c.json);
    const std::vector<SimpleImage*> images = Images(*run.provider->GetRawFlowDoc());
    ASSERT_EQ(images.size(), 1u) << c.label;
    EXPECT_NEAR(images[0]->GetWidth(), c.image_w, 1e-6) << c.label;
    EXPECT_NEAR(images[0]->GetHeight(), c.image_h, 1e-6) << c.label;
    const testing::PageLog log = run.Paginate();
    ASSERT_EQ(log.pages.size(), 1u) << c.label;
    // The log holds whole fortieths of a point, so a page may be off by half a unit, 0.0125
    // points, which the tolerance covers.
    EXPECT_NEAR(log.pages[0].width / 40.0, c.page_w, 0.05) << c.label;
    EXPECT_NEAR(log.pages[0].height / 40.0, c.page_h, 0.05) << c.label;
    ASSERT_EQ(log.pages[0].pictures.size(), 1u) << c.label;
    // A page can have the right size and still carry an empty picture, so the bytes are checked
    // too.
    EXPECT_GT(log.pages[0].picture_bytes[0], 0u) << c.label;
  }
}

// Orientations 5 and 7 both turn by 90 degrees and differ in the axis of the mirror; 2 and 4 only
// mirror. Without the option, orientation 7 is ignored altogether.
TEST(Images2FlowConverter, JpegOrientationMirrorsAndTurns) {
  struct Case {
    UInt16 orientation;
    bool use;
    double rotation;
    bool mirror_h, mirror_v;
  } cases[] = {
      {7, true, 90, true, false}, {5, true, 90, false, true}, {2, true, 0, true, false},
      {4, true, 0, false, true},  {7, false, 0, false, false}, {1, true, 0, false, false},
  };
  for (const Case& c : cases) {
    ImagesRun run(ImagesTarget::CreateImagesTarget(Memory(testing::Jpeg(40, 20, c.orientation))),
            c.use ? R"({"UseJpegOrientation":true})" : "{}");
    const std::vector<SimpleImage*> images = Images(*run.provider->GetRawFlowDoc());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->GetRotation(), c.rotation) << c.orientation;
    EXPECT_EQ(images[0]->GetFlipHorizontal(), c.mirror_h) << c.orientation;
    EXPECT_EQ(images[0]->GetFlipVertical(), c.mirror_v) << c.orientation;
    // A turned image carries its unturned size: turned, the wide picture
    // stands as tall as the page.
    if (c.rotation == 90) {
      // Turned, the 40 by 20 picture is 20 wide and 40 tall. The page allows a scale of 612/20 =
      // 30.6 across and 792/40 = 19.8 down; the smaller one wins, so the unturned size is 40 *
      // 19.8 = 792 by 20 * 19.8 = 396.
      EXPECT_NEAR(images[0]->GetWidth(), 792, 1e-6) << c.orientation;
      EXPECT_NEAR(images[0]->GetHeight(), 396, 1e-6) << c.orientation;
    } else {
      // Not turned, the width is the limit: 612/40 = 15.3, against 792/20 = 39.6 for the height.
      EXPECT_NEAR(images[0]->GetWidth(), 612, 1e-6) << c.orientation;
    }
  }
}

TEST(Images2FlowConverter, AnUnreadableFirstFileLeavesNoEmptyPage) {
  TempFolder dir("images_skip");
  // The name sorts first, so the failure hits the very item that would have opened the document.
  testing::WriteFile(dir / "a.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  testing::WriteFile(dir / "b.png", testing::Png(100, 50, 0, 0, 255));
  testing::WriteFile(dir / "c.png", testing::Png(50, 100, 0, 255, 0));
  ImagesRun run(ImagesTarget::CreateImagesTarget(UString(dir.Path(), TextEncoding::kUTF8)), R"({"DPI":72})");
  // Both counts are read before pagination: building the initial document has already gone through
  // the whole folder, and the skipped file is not counted as placed.
  EXPECT_EQ(run.provider->GetPlacedCount(), 2u);
  EXPECT_TRUE(run.provider->IsComplete());
  const testing::PageLog log = run.Paginate();
  ASSERT_EQ(log.pages.size(), 2u);
  // The first placed image took the first page.
  EXPECT_EQ(log.pages[0].width, 100 * 40);
  EXPECT_EQ(log.pages[0].height, 50 * 40);
  EXPECT_EQ(log.pages[1].width, 50 * 40);
  for (const auto& page : log.pages) EXPECT_EQ(page.pictures.size(), 1u);
  ASSERT_FALSE(run.info.Warnings().empty());
  EXPECT_NE(run.info.Warnings()[0].find("a.png"), std::string::npos);
}

// A TIFF stream whose middle page cannot be read.
class BrokenPageTiff : public ImagesTarget {
public:
  explicit BrokenPageTiff(std::vector<UInt8> page) : m_page(std::move(page)) {
    m_has_stream = true;
    m_stream = reinterpret_cast<Filters::Filter*>(this);
  }
  std::unique_ptr<Filters::Filter> GetPartStream(const ImagePathEntry& e) override {
    // Page 1, the middle one, gives three bytes that no image starts with; its neighbours share
    // one readable picture.
    return e.page == 1 ? Img::MemoryFilterOf({'b', 'a', 'd'}) : Img::MemoryFilterOf(m_page);
  }
  std::vector<ImagePathEntry> GetImagePaths() override {
    return {{UString(), 0, true}, {UString(), 1, true}, {UString(), 2, true}};
  }
  Int32 GetKind() const override { return eTiffStream; }
  std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry&) override { return nullptr; }
  // The count includes the unreadable page, so the stream is used up after three advances and not
  // after two successful placements.
  bool IsFilterConsumed() const override { return m_current >= 3; }
  void AdvancePart() override { ++m_current; }

private:
  std::vector<UInt8> m_page;
  Int32 m_current = 0;
};

// The skipped page must neither throw nor stop the pages after it: two of three are placed and the
// run still counts as complete.
TEST(Images2FlowConverter, AnUnplaceableTiffPageIsSkippedAndTheRunEndsNormally) {
  BrokenPageTiff target(testing::Png(10, 10));
  JSONOptionsBase options(StringRef("{}"));
  ConversionRunInfo info;
  Images2FlowConverter provider(target, options);
  provider.SetRunInfo(&info);
  ASSERT_NO_THROW(provider.GetInitialFlowDoc());
  EXPECT_TRUE(provider.IsComplete());
  EXPECT_EQ(provider.GetPlacedCount(), 2u);
  ASSERT_EQ(info.Warnings().size(), 1u);
  // The warning counts pages from one, so the entry with page 1 is reported as "page 2".
  EXPECT_NE(info.Warnings()[0].find("page 2"), std::string::npos) << info.Warnings()[0];
  // Once the run is complete, asking for another item gives null and does not start over.
  EXPECT_EQ(provider.ConvertNextItem(), nullptr);
}

// The three pages have different shapes, so a page that received its neighbour's picture, or the
// first page's picture again, shows up in the decoded size and not just in the layout.
TEST(Images2FlowConverter, TiffPagesEachGetTheirOwnPicture) {
  TempFolder dir("images_tiff");
  testing::WriteTiff(dir / "three.tif", {{30, 10, 255, 0, 0}, {10, 30, 0, 255, 0}, {20, 20, 0, 0, 255}});
  ImagesRun run(ImagesTarget::CreateImagesTarget(Memory(testing::ReadFile(dir / "three.tif"))), R"({"DPI":72})");
  const testing::PageLog log = run.Paginate();
  ASSERT_EQ(log.pages.size(), 3u);
  const Int32 sizes[3][2] = {{30, 10}, {10, 30}, {20, 20}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log.pages[i].width, sizes[i][0] * 40) << i;
    EXPECT_EQ(log.pages[i].height, sizes[i][1] * 40) << i;
    ASSERT_EQ(log.pages[i].pictures.size(), 1u) << i;
    // The page's bytes decode to that page.
    const std::vector<UInt8>& bytes = log.pages[i].picture_data[0];
    std::unique_ptr<Img::Image> image = Img::Image::Create(bytes.data(), bytes.size());
    ASSERT_TRUE(image != nullptr) << i;
    EXPECT_EQ(image->GetWidth(), sizes[i][0]) << i;
    EXPECT_EQ(image->GetHeight(), sizes[i][1]) << i;
  }
  EXPECT_TRUE(run.target->GetWarnings().empty());
}

TEST(Images2FlowConverter, PagesOfALargeTiffComeOnTheirOwn) {
  // Noisy pages do not compress: the file is several megabytes, and each
  // page is handed over as a picture of its own, not as the whole file.
  TempFolder dir("images_big_tiff");
  testing::WriteTiff(dir / "big.tif", {{1000, 800, 200, 0, 0, 50}, {800, 1000, 0, 200, 0, 50}});
  const std::vector<UInt8> file = testing::ReadFile(dir / "big.tif");
  // Guards the premise of the test: two pages of 800,000 pixels with three samples each make about
  // 4.8 million bytes, above the 4,194,304 asked for here. A file that had been compressed to less
  // would stop the test at this point.
  ASSERT_GT(file.size(), size_t(4) << 20);
  ImagesRun run(ImagesTarget::CreateImagesTarget(UString(dir / "big.tif", TextEncoding::kUTF8)), R"({"DPI":100})");
  const testing::PageLog log = run.Paginate();
  ASSERT_EQ(log.pages.size(), 2u);
  const Int32 sizes[2][2] = {{1000, 800}, {800, 1000}};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(log.pages[i].picture_data.size(), 1u) << i;
    const std::vector<UInt8>& bytes = log.pages[i].picture_data[0];
    EXPECT_LT(bytes.size(), file.size()) << i;
    std::unique_ptr<Img::Image> image = Img::Image::Create(bytes.data(), bytes.size());
    ASSERT_TRUE(image != nullptr) << i;
    EXPECT_EQ(image->GetWidth(), sizes[i][0]) << i;
    EXPECT_EQ(image->GetHeight(), sizes[i][1]) << i;
    // The page's own colour survives: red on the first, green on the second.
    const UInt8* px = image->Samples().data();
    // The limit lies below the nominal 200 to leave room for the noise. The other page has 0 as
    // its base value in the same channel, so a mix-up of the pages would be noticed.
    EXPECT_GT(i == 0 ? px[0] : px[1], 180) << i;
  }
}

TEST(ImagesTarget, AHostileTiffPageCountIsBounded) {
  // 10,500 directories of a 1-by-1 gray picture, chained one after the
  // other, all over the same sample byte.
  const UInt32 count = 10500;
  // The eight header bytes point at offset 9, the first directory; between them, at offset 8, lies
  // the one sample byte that all pages share.
  std::vector<UInt8> file = {'I', 'I', 42, 0, 9, 0, 0, 0, 0x80};
  // The low byte goes first, as the "II" mark at the start of the file promises.
  auto u16 = [&](UInt32 v) { file.push_back(v & 0xFF), file.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](UInt32 v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Each row is a tag, a field type and a value. Tag 273 is the position of the samples, here
  // offset 8, and tag 279 their length of one byte.
  const UInt32 entries[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                               {262, 3, 1}, {273, 4, 8}, {278, 3, 1}, {279, 4, 1}};
  for (UInt32 i = 0; i < count; ++i) {
    u16(8);
    for (const auto& e : entries) {
      u16(e[0]), u16(e[1]), u32(1);
      // A 16-bit value (type 3) fills the first half of the four-byte value field and is padded
      // with zeros, so that each entry takes up the same 12 bytes.
      if (e[1] == 3) u16(e[2]), u16(0);
      else u32(e[2]);
    }
    // The next directory starts right behind this link, which is itself four bytes long and not
    // yet written, hence the + 4. A directory takes 2 + 8 * 12 + 4 = 102 bytes: the first begins
    // at 9, the file is 107 bytes long here, and the link says 111. A link of 0 ends the chain.
    u32(i + 1 < count ? static_cast<UInt32>(file.size() + 4) : 0);
  }
  std::shared_ptr<ImagesTarget> t = ImagesTarget::CreateImagesTarget(Memory(file));
  ASSERT_EQ(t->GetKind(), ImagesTarget::eTiffStream);
  // The list is cut at the limit instead of the file being refused, and a single warning reports
  // it.
  EXPECT_EQ(t->GetImagePaths().size(), size_t(ImagesTarget::kMaxTiffPages));
  ASSERT_EQ(t->GetWarnings().size(), 1u);
}

// The page index counts from zero, so 1 asks for the 7 by 3 page. The result is as long as the
// input because the pages stay where they are and the header leads to a different one. An index
// past the last page, or a negative one, gives an empty result.
TEST(TiffWithFirstPage, PointsTheHeaderAtThePageAndRefusesBrokenChains) {
  TempFolder dir("tiff_first");
  testing::WriteTiff(dir / "t.tif", {{5, 5, 1, 1, 1}, {7, 3, 2, 2, 2}});
  const std::vector<UInt8> file = testing::ReadFile(dir / "t.tif");
  const std::vector<UInt8> second = TiffWithFirstPage(file, 1);
  ASSERT_EQ(second.size(), file.size());
  std::unique_ptr<Img::Image> image = Img::Image::Create(second.data(), second.size());
  ASSERT_TRUE(image != nullptr);
  EXPECT_EQ(image->GetWidth(), 7);
  EXPECT_TRUE(TiffWithFirstPage(file, 2).empty());
  EXPECT_TRUE(TiffWithFirstPage(file, -1).empty());
  // A directory that points at itself ends the walk.
  std::vector<UInt8> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  // The directory at offset 8 has no entries and its link leads back to 8, so a fourth page could
  // be "reached" by going round in circles. The result has to be empty instead.
  EXPECT_TRUE(TiffWithFirstPage(loop, 3).empty());
  // Three bytes are too short to hold the header's link to the first directory, so even page 0
  // gives nothing.
  EXPECT_TRUE(TiffWithFirstPage({'I', 'I', 42}, 0).empty());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
