// Every corpus page drawn without the display-list cache, then twice with
// it (recorded while drawn, as by a drawing that draws it again, then
// replayed): pixels and reports must be the same all three times.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <iostream>
#include <optional>
#include <string>

#include "Common/Exception.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/TempFile.h"
#include "support/Corpus.h"
#include "support/CorpusManifest.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

constexpr int kGroups = 8;
// Pages of one file drawn at most: long files repeat their kinds of page.
constexpr Int32 kMaxPages = 40;

// The cache folders of this process left in the private temporary folder.
int LeftFolders() {
  const std::string parent = SDF::TempFile::PrepareSubFolder(SDF::TempFile::SubFolderName());
  const std::string prefix = "Tovalis-" + SDF::TempFile::ProcessTag() + "-";
  int count = 0;
  if (DIR* dir = ::opendir(parent.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) ++count;
    ::closedir(dir);
  }
  return count;
}

class DispCacheCorpus : public ::testing::TestWithParam<int> {};

TEST_P(DispCacheCorpus, PagesDrawTheSameWithAndWithoutTheCache) {
  const auto all = kyv::testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  size_t pages = 0, replayed = 0, drawing_thread = 0;
  for (const auto& f : kyv::testing::CorpusGroup(all, GetParam(), kGroups)) {
    if (f.Has("slow")) continue;
    try {
      PDFDoc doc(f.Path().c_str());
      if (!doc.InitSecurityHandler()) {
        const std::string password = f.KnownPassword();
        if (password.empty() || !doc.InitStdSecurityHandler(UString(StringRef(password.c_str())))) continue;
      }
      const Int32 count = std::min(doc.GetPageCount(), kMaxPages);
      PDFDraw plain(72), cached(72);
      plain.SetViewerCache(false);
      plain.SetImageSize(200, 200, true, false);
      cached.SetImageSize(200, 200, true, false);
      for (Int32 i = 1; i <= count; ++i) {
        Page page = doc.GetPage(i);
        const auto a = kyv::testing::DrawPage(plain, page, PDFDraw::kRGB);
        kyv::testing::RenderedPage b;
        {
          const DrawnAgainScope again;
          b = kyv::testing::DrawPage(cached, page, PDFDraw::kRGB);
        }
        const auto c = kyv::testing::DrawPage(cached, page, PDFDraw::kRGB);
        ++pages;
        const std::string where = f.file + " page " + std::to_string(i);
        EXPECT_EQ(a.errors, b.errors) << where << " (recorded)";
        EXPECT_EQ(a.errors, c.errors) << where << " (replayed)";
        EXPECT_TRUE(a.pixels == b.pixels) << where << " (recorded)";
        EXPECT_TRUE(a.pixels == c.pixels) << where << " (replayed)";
      }
      if (std::shared_ptr<DispCache> cache = DispCache::ForDocument(doc.GetSDFDoc())) {
        replayed += cache->GetReplayCount();
        drawing_thread += cache->GetRecordCount();
      }
    } catch (const Common::Exception& e) {
      std::cout << "  " << f.file << ": " << e.GetMessage() << "\n";
    }
  }
  EXPECT_EQ(LeftFolders(), 0) << "every document took its cache folder with it";
  std::cout << pages << " pages compared, " << replayed << " lists replayed, " << drawing_thread
            << " recorded on the drawing thread\n";
}

// A page whose records fill several segments of the content file, drawn
// while its background job records it and then replayed from it.
TEST(DispCacheCorpusPages, APageOfSeveralSegmentsDrawsTheSameEachTime) {
  KYV_REQUIRE_CORPUS();
  const std::string path = kyv::testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) GTEST_SKIP() << path << " is not in the corpus";
  for (int round = 0; round < 3; ++round) {
    // A new document each round: the page is recorded again.
    PDFDoc doc(path.c_str());
    ASSERT_GE(doc.GetPageCount(), 66);
    PDFDraw plain(72), cached(72);
    plain.SetViewerCache(false);
    Page page = doc.GetPage(66);
    const auto a = kyv::testing::DrawPage(plain, page, PDFDraw::kRGB);
    for (int pass = 0; pass < 2; ++pass) {
      // The first pass says it draws the page again: its job starts at once.
      std::optional<DrawnAgainScope> again;
      if (pass == 0) again.emplace();
      const auto b = kyv::testing::DrawPage(cached, page, PDFDraw::kRGB);
      EXPECT_EQ(a.errors, b.errors) << "round " << round << " pass " << pass;
      EXPECT_TRUE(a.pixels == b.pixels) << "round " << round << " pass " << pass;
    }
  }
}

// A brochure of large JPEG images drawn as thumbnails, then at full size by
// the same draw object (the cache keeps the images' levels from the first
// pass for the second), and once more at full size: each page as drawn
// without the cache.
TEST(DispCacheCorpusPages, ThumbnailsThenFullPagesDrawAsWithoutTheCache) {
  const std::string path = kyv::testing::CorpusPath("pdfcpu-RA_CI.pdf");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) GTEST_SKIP() << path << " is not in the corpus";
  PDFDoc doc(path.c_str());
  const Int32 count = std::min(doc.GetPageCount(), 10);
  PDFDraw cached(20);
  std::vector<kyv::testing::RenderedPage> thumbs;
  for (Int32 i = 1; i <= count; ++i) thumbs.push_back(kyv::testing::DrawPage(cached, doc.GetPage(i), PDFDraw::kRGB));
  cached.SetDPI(150);
  std::vector<kyv::testing::RenderedPage> full, again;
  for (Int32 i = 1; i <= count; ++i) full.push_back(kyv::testing::DrawPage(cached, doc.GetPage(i), PDFDraw::kRGB));
  for (Int32 i = 1; i <= count; ++i) again.push_back(kyv::testing::DrawPage(cached, doc.GetPage(i), PDFDraw::kRGB));
  // Drawn from a fresh document without the cache.
  PDFDoc fresh(path.c_str());
  PDFDraw plain(20);
  plain.SetViewerCache(false);
  for (Int32 i = 1; i <= count; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    plain.SetDPI(20);
    const auto thumb = kyv::testing::DrawPage(plain, fresh.GetPage(i), PDFDraw::kRGB);
    plain.SetDPI(150);
    const auto page = kyv::testing::DrawPage(plain, fresh.GetPage(i), PDFDraw::kRGB);
    ASSERT_FALSE(page.pixels.empty());
    EXPECT_TRUE(thumb.pixels == thumbs[size_t(i - 1)].pixels) << "thumbnail";
    EXPECT_TRUE(page.pixels == full[size_t(i - 1)].pixels) << "full size after the thumbnails";
    EXPECT_TRUE(page.pixels == again[size_t(i - 1)].pixels) << "full size again";
  }
}

// The paper's first page drawn at 20 then 150 dpi by one draw object, then
// twice more at 150: whatever the cores, nothing is recorded, stored or
// started for the first two draws (no job, no thread, no second instance of
// the document). The third draw records the page: with no second core on
// the drawing thread, with a core to spare by one job on one thread while
// the drawing thread records no page content of its own. The fourth
// replays it. Pixels as drawn without the cache every time.
TEST(DispCacheCorpusPages, APageDrawnTwiceRecordsNothing) {
  const std::string path = kyv::testing::CorpusPath("pdfjs-tracemonkey_with_editable_annotations.pdf");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) GTEST_SKIP() << path << " is not in the corpus";
  PDFDoc fresh(path.c_str());
  PDFDraw plain(20);
  plain.SetViewerCache(false);
  const auto thumb = kyv::testing::DrawPage(plain, fresh.GetPage(1), PDFDraw::kRGB);
  plain.SetDPI(150);
  const auto full = kyv::testing::DrawPage(plain, fresh.GetPage(1), PDFDraw::kRGB);
  ASSERT_FALSE(full.pixels.empty());
  for (const bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one core" : "a core to spare");
    PDFDoc doc(path.c_str());
    const std::shared_ptr<DispCache> cache = DispCache::ForDocument(doc.GetSDFDoc());
    ASSERT_TRUE(cache);
    cache->SetSingleCore(one_core);
    const DispKey page_key{doc.GetPage(1).GetSDFObj()->GetObjNum(), 0};
    PDFDraw cached(20);
    EXPECT_TRUE(kyv::testing::DrawPage(cached, doc.GetPage(1), PDFDraw::kRGB).pixels == thumb.pixels);
    cached.SetDPI(150);
    EXPECT_TRUE(kyv::testing::DrawPage(cached, doc.GetPage(1), PDFDraw::kRGB).pixels == full.pixels);
    EXPECT_EQ(cache->GetRecordCount(), 0u) << "two draws record nothing";
    EXPECT_EQ(cache->GetListCount(), 0u);
    EXPECT_TRUE(cache->GetFolder().empty()) << "and make no file";
    EXPECT_EQ(cache->GetWorker(), nullptr) << "and start no job and no thread";
    EXPECT_FALSE(cache->FindDisp(page_key));
    EXPECT_TRUE(kyv::testing::DrawPage(cached, doc.GetPage(1), PDFDraw::kRGB).pixels == full.pixels);
    const UInt64 recorded = cache->GetRecordCount();
    if (one_core) {
      EXPECT_GE(recorded, 1u) << "the third draw records the page";
      EXPECT_EQ(cache->GetWorker(), nullptr);
    } else {
      ASSERT_NE(cache->GetWorker(), nullptr);
      std::shared_ptr<Disp> disp = cache->FindDisp(page_key);
      ASSERT_TRUE(disp) << "the third draw starts the page's job";
      disp->Join();
      EXPECT_EQ(cache->GetWorker()->GetTaskCount(), 1u) << "one job records the page";
      EXPECT_FALSE(cache->Has(doc.GetPage(1).GetSDFObj()->FindObj("Contents")))
          << "the page's content is the job's to record";
    }
    const UInt64 replays = cache->GetReplayCount();
    EXPECT_TRUE(kyv::testing::DrawPage(cached, doc.GetPage(1), PDFDraw::kRGB).pixels == full.pixels);
    EXPECT_GT(cache->GetReplayCount(), replays) << "the fourth draw replays it";
    EXPECT_EQ(cache->GetRecordCount(), recorded) << "and records nothing more";
    if (!one_core) {
      EXPECT_EQ(cache->GetWorker()->GetTaskCount(), 1u) << "and starts no second job";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, DispCacheCorpus, ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(kGroups)));

}  // namespace
}  // namespace PDF
}  // namespace kyv
