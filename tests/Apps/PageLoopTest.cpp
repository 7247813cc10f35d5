// The page loop drawing several pages at once: the same files and the same
// messages, in page order, as one page at a time.
#include "Apps/PageLoop.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Apps/DocumentAccess.h"
#include "Apps/InputWalk.h"
#include "Apps/Options.h"
#include "Apps/Rastavo.h"
#include "Common/Platform/Platform.h"
#include "Common/UString.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/ImageRenderer.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "cli/RenderPdfKit.h"
#include "support/CorpusManifest.h"

namespace rastavo {
namespace {

using Messages = std::vector<std::pair<int, std::string>>;

const char* Collect(kyv::Int32 type, const char* text, void* user_data) {
  static_cast<Messages*>(user_data)->emplace_back(type, text);
  return nullptr;
}

struct Folder {
  std::filesystem::path path;
  Folder() {
    path = std::filesystem::temp_directory_path() / ("rastavo_pageloop_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

struct Outcome {
  int status = 0;
  Messages messages;
  std::map<std::string, std::string> files;  // name: bytes
};

Outcome RenderWith(const std::filesystem::path& pdf, const std::filesystem::path& out, int threads,
                   const std::vector<std::string>& more = {}) {
  std::filesystem::remove_all(out);
  std::vector<std::string> texts{"rastavo", "-o", out.string(), "--noprompt"};
  texts.insert(texts.end(), more.begin(), more.end());
  texts.push_back(pdf.string());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Outcome outcome;
  Options options;
  options.m_threads = threads;
  options.m_callback = Collect;
  options.m_user_data = &outcome.messages;
  std::string program = "/nowhere";
  outcome.status = rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &program);
  kyv::Korvane::Terminate(0);
  if (std::filesystem::exists(out)) {
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      std::ifstream in(entry.path(), std::ios::binary);
      outcome.files[entry.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Paths differ only by the output folder, which every run shares.
  return outcome;
}

std::vector<cli::PdfPage> Pages(int count) {
  std::vector<cli::PdfPage> pages;
  for (int i = 0; i < count; ++i) {
    cli::PdfPage page;
    page.media_box = "0 0 200 150";
    page.content = "0 0 1 rg " + std::to_string(10 + 20 * i) + " 20 60 80 re f BT /F1 24 Tf 20 100 Td (Page " +
                   std::to_string(i + 1) + ") Tj ET";
    page.resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    pages.push_back(page);
  }
  return pages;
}

TEST(PageLoopTest, OneThreadAndSeveralWriteTheSameFilesAndMessages) {
  Folder folder;
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << cli::MakePdf(Pages(7));
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, {"--verb", "2", "-f", "jpg"}, {"--gray", "--dpi", "30"}}) {
    const Outcome one = RenderWith(pdf, folder.path / "out", 1, more);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.files.size(), 7u);
    for (int threads : {2, 4, 8, 16}) {
      SCOPED_TRACE(threads);
      const Outcome other = RenderWith(pdf, folder.path / "out", threads, more);
      EXPECT_EQ(one.status, other.status);
      EXPECT_EQ(one.messages, other.messages);
      EXPECT_TRUE(one.files == other.files);
    }
  }
}

// A real document whose second instances the test decides: none offered
// (input that cannot be read twice), offered but failing, or the real ones.
enum class Twins { kNone, kFailing, kReal };
Twins gl_twins = Twins::kReal;
std::atomic<int> gl_reopens{0};
std::atomic<int> gl_twins_unlocked{0};  // second instances that opened

// What a document's display-list cache held when the document closed.
struct CacheAtClose {
  bool twin = false;
  kyv::UInt64 stored = 0;  // bytes the cache charged for lists and images
  bool single_core = false;
  kyv::UInt64 image_heap = 0;  // bytes of image pixels the cache kept on the heap
};
std::mutex gl_closed_lock;
std::vector<CacheAtClose> gl_closed;

class TestDocument : public Document {
public:
  TestDocument(std::unique_ptr<Document> inner, bool twin) : m_inner(std::move(inner)), m_twin(twin) {}
  ~TestDocument() override {
    kyv::PDF::PDFDoc* pdf = m_inner ? m_inner->GetPDFDoc() : nullptr;
    kyv::SDF::SDFDoc* sdf = pdf ? pdf->GetSDFDoc() : nullptr;
    if (!sdf || !sdf->GetImpl()) return;
    const auto cache = std::static_pointer_cast<kyv::PDF::DispCache>(sdf->GetImpl()->GetDisplayCache());
    if (!cache) return;
    std::lock_guard<std::mutex> hold(gl_closed_lock);
    gl_closed.push_back({m_twin, cache->GetChargedSize(), cache->IsSingleCore(), cache->GetImages()->HeapBytes()});
  }
  bool InitSecurityHandler() override { return Unlocked(m_inner->InitSecurityHandler()); }
  bool InitStdSecurityHandler(const kyv::UString& password) override {
    return Unlocked(m_inner->InitStdSecurityHandler(password));
  }
  kyv::Int32 GetPageCount() override { return m_inner->GetPageCount(); }
  kyv::PDF::PDFDoc* GetPDFDoc() override { return m_inner->GetPDFDoc(); }
  std::unique_ptr<Document> Reopen() const override {
    ++gl_reopens;
    if (gl_twins != Twins::kReal) return nullptr;
    return std::make_unique<TestDocument>(m_inner->Reopen(), true);
  }
  bool CanReopen() const override { return gl_twins != Twins::kNone; }

private:
  bool Unlocked(bool open) {
    if (open && m_twin) ++gl_twins_unlocked;
    return open;
  }
  std::unique_ptr<Document> m_inner;
  bool m_twin;
};

std::unique_ptr<Document> OpenTestDocument(const std::string& path) {
  return std::make_unique<TestDocument>(DocumentAccess::Open(path), false);
}

TEST(PageLoopTest, PagesDrawnFromOneDocumentOrFromSeveralGiveTheSameRun) {
  Folder folder;
  std::vector<cli::PdfPage> pages = Pages(6);
  // A failing page among them, and a page list naming one that is missing.
  pages[2].media_box = "0 0 2000000 2000000";
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << cli::MakePdf(pages);
  const std::vector<std::string> more = {"--verb", "2", "--pages", "1-6,9"};
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  std::vector<std::string> regenerating = more;
  regenerating.push_back("--regenerate");
  const Outcome one = RenderWith(pdf, folder.path / "out", 1, more);
  const Outcome one_regenerating = RenderWith(pdf, folder.path / "out", 1, regenerating);
  EXPECT_EQ(one.status, 6);
  EXPECT_EQ(one.files.size(), 5u);
  struct Case {
    Twins twins;
    bool regenerate;  // a document changed in memory is never read again from its file
    int threads;
  };
  for (const Case& c : std::vector<Case>{{Twins::kReal, false, 2},
                                         {Twins::kReal, false, 4},
                                         {Twins::kReal, false, 8},
                                         {Twins::kReal, true, 4},
                                         {Twins::kNone, false, 4},
                                         {Twins::kFailing, false, 4}}) {
    SCOPED_TRACE(std::to_string(int(c.twins)) + (c.regenerate ? " regenerate " : " ") + std::to_string(c.threads));
    gl_twins = c.twins;
    gl_reopens = 0;
    const Outcome& want = c.regenerate ? one_regenerating : one;
    const Outcome other = RenderWith(pdf, folder.path / "out", c.threads, c.regenerate ? regenerating : more);
    EXPECT_EQ(want.status, other.status);
    EXPECT_EQ(want.messages, other.messages);
    EXPECT_TRUE(want.files == other.files);
    // Every worker but the first reads an instance of its own; there are no
    // more workers than pages (seven named).
    const int wanted = c.regenerate || c.twins == Twins::kNone ? 0 : std::min(c.threads, 7) - 1;
    EXPECT_EQ(gl_reopens.load(), wanted);
  }
  SetDocumentOpener(nullptr);
  gl_twins = Twins::kReal;
}

// Pages drawn on several threads each read their document once, beside
// other pages drawn and encoded on the other cores: their documents' caches
// work as on one core, recording nothing in the background (on yet another
// instance of the document) and storing nothing read once, and the step's
// own document gets its cache's setting back. Pages drawn one at a time
// leave the cache as it was.
TEST(PageLoopTest, DocumentsDrawnOnSeveralThreadsStoreNothingReadOnce) {
  Folder folder;
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << cli::MakePdf(Pages(6));
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  const bool one_cpu = kyv::Common::Platform::GetUsableCpuCount() <= 1;
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    gl_closed.clear();
    const Outcome o = RenderWith(pdf, folder.path / "out", threads, {"--dpi", "36"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.files.size(), 6u);
    ASSERT_EQ(gl_closed.size(), size_t(threads));
    for (const CacheAtClose& closed : gl_closed) {
      SCOPED_TRACE(closed.twin ? "a second instance" : "the step's document");
      if (threads > 1) {
        EXPECT_EQ(closed.stored, 0u);
      }
      EXPECT_EQ(closed.single_core, closed.twin || one_cpu);
    }
  }
  SetDocumentOpener(nullptr);
}

// Images drawn again by a worker are kept, as on one core; but the run
// draws each page once, so that neither the step's document nor the
// workers' own instances keep their pixels on the heap: every instance
// would hold a share of its own, and the run's memory grow with the
// threads.
TEST(PageLoopTest, NoInstanceOfADocumentDrawnOnSeveralThreadsKeepsImagesOnTheHeap) {
  Folder folder;
  // One image of 120,000 bytes as drawn, placed twice on every page.
  constexpr int kW = 200, kH = 150, kPages = 8;
  std::string rgb(size_t(kW) * kH * 3, '\0');
  kyv::UInt32 seed = 7;
  for (char& c : rgb) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  std::vector<std::string> objects(2);
  objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " +
                    std::to_string(kH) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                    std::to_string(rgb.size()) + " >>\nstream\n" + rgb + "\nendstream");
  const std::string content = "q 200 0 0 150 0 0 cm /Im Do Q q 200 0 0 150 0 0 cm /Im Do Q";
  std::string kids;
  for (int i = 0; i < kPages; ++i) {
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents " +
                      std::to_string(objects.size()) + " 0 R /Resources << /XObject << /Im 3 0 R >> >> >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << kyv::testing::PdfFromObjects(objects, "1.4");
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    gl_closed.clear();
    const Outcome o = RenderWith(pdf, folder.path / "out", threads, {"--dpi", "72"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.files.size(), size_t(kPages));
    ASSERT_EQ(gl_closed.size(), size_t(threads));
    for (const CacheAtClose& closed : gl_closed) {
      SCOPED_TRACE(closed.twin ? "a second instance" : "the step's document");
      EXPECT_EQ(closed.image_heap, 0u);
    }
  }
  SetDocumentOpener(nullptr);
}

TEST(PageLoopTest, TheDefaultThreadsKeepLargePagesToOneBuffer) {
  Folder folder;
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  // The first selected page stands for the document's: one far beyond the
  // page buffer budget at 72 dpi keeps to one thread, small ones use the
  // cores (no more threads than pages).
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    std::vector<cli::PdfPage> pages = Pages(5);
    if (large) pages[0].media_box = "0 0 3200 3200";
    const std::filesystem::path pdf = folder.path / "doc.pdf";
    std::ofstream(pdf, std::ios::binary) << cli::MakePdf(pages);
    gl_reopens = 0;
    const Outcome o = RenderWith(pdf, folder.path / "out", 0, {"--gray", "--dpi", "72", "-f", "raw"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.files.size(), 5u);
    EXPECT_EQ(gl_reopens.load(), large ? 0 : std::min({4, cores, 5}) - 1);
  }
  SetDocumentOpener(nullptr);
}

TEST(PageLoopTest, AtScreenResolutionsALetterPageKeepsToOneThreadAndASlideGetsTwo) {
  Folder folder;
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  struct Case {
    const char* box;
    const char* dpi;
    int threads;
  };
  // Letter and A4 at 150 dpi hold 8.4 and 8.7 MiB each; a 720 x 540 slide
  // 6.4 MiB; Letter at 100 dpi 3.7 MiB.
  const Case cases[] = {{"0 0 612 792", "150", 1},
                        {"0 0 595 842", "150", 1},
                        {"0 0 720 540", "150", 2},
                        {"0 0 612 792", "100", 4},
                        {"0 0 612 792", "300", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " at " + c.dpi);
    std::vector<cli::PdfPage> pages = Pages(5);
    for (auto& page : pages) page.media_box = c.box;
    const std::filesystem::path pdf = folder.path / "doc.pdf";
    std::ofstream(pdf, std::ios::binary) << cli::MakePdf(pages);
    gl_reopens = 0;
    const Outcome o = RenderWith(pdf, folder.path / "out", 0, {"--dpi", c.dpi, "-f", "raw"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.files.size(), 5u);
    EXPECT_EQ(gl_reopens.load(), std::min(c.threads, cores) - 1);
  }
  SetDocumentOpener(nullptr);
}

TEST(PageLoopTest, EveryInstanceOfAnEncryptedDocumentOpensWithThePasswordGiven) {
  Folder folder;
  const std::string plain = cli::MakePdf(Pages(5));
  kyv::PDF::PDFDoc maker(plain.data(), plain.size());
  auto handler = std::make_unique<kyv::SDF::StdSecurityHandler>(kyv::SDF::StdSecurityHandler::e_AES);
  handler->InitPassword(kyv::UString("user"));
  maker.GetSDFDoc()->GetImpl()->SetSecurityHandler(std::move(handler));
  const char* bytes = nullptr;
  kyv::UInt32 size = 0;
  maker.GetSDFDoc()->Save(bytes, size, 0, nullptr, "%PDF-1.7");
  const std::filesystem::path pdf = folder.path / "locked.pdf";
  std::ofstream(pdf, std::ios::binary).write(bytes, size);
  SetDocumentOpener(OpenTestDocument);
  gl_twins = Twins::kReal;
  EXPECT_EQ(RenderWith(pdf, folder.path / "out", 4).status, 5);
  const std::vector<std::string> more = {"--pass", "user", "--verb", "2"};
  const Outcome one = RenderWith(pdf, folder.path / "out", 1, more);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.files.size(), 5u);
  gl_reopens = 0;
  gl_twins_unlocked = 0;
  const Outcome four = RenderWith(pdf, folder.path / "out", 4, more);
  EXPECT_EQ(gl_reopens.load(), 3);
  EXPECT_EQ(gl_twins_unlocked.load(), 3);
  EXPECT_EQ(one.messages, four.messages);
  EXPECT_TRUE(one.files == four.files);
  SetDocumentOpener(nullptr);
}

TEST(PageLoopTest, AFailingPageIsReportedOnceAndTheOthersAreWrittenInOrder) {
  Folder folder;
  std::vector<cli::PdfPage> pages = Pages(5);
  // Far beyond any page buffer at the default resolution.
  pages[2].media_box = "0 0 2000000 2000000";
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << cli::MakePdf(pages);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const Outcome o = RenderWith(pdf, folder.path / "out", threads);
    EXPECT_EQ(o.status, 6);
    std::vector<std::string> written, errors;
    for (const auto& [type, text] : o.messages) {
      if (type == kFileWritten) written.push_back(std::filesystem::path(text).filename().string());
      if (text.find("conversion of page") != std::string::npos) errors.push_back(text);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"doc_1.png", "doc_2.png", "doc_4.png", "doc_5.png"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("page 3 in doc.pdf"), std::string::npos) << errors[0];
    // The failure comes between page 2's file and page 4's.
    size_t at_error = 0, at_two = 0, at_four = 0;
    for (size_t i = 0; i < o.messages.size(); ++i) {
      const std::string& text = o.messages[i].second;
      if (text.find("conversion of page 3") != std::string::npos) at_error = i;
      if (text.find("doc_2.png") != std::string::npos) at_two = i;
      if (text.find("doc_4.png") != std::string::npos) at_four = i;
    }
    EXPECT_LT(at_two, at_error);
    EXPECT_LT(at_error, at_four);
    EXPECT_EQ(o.files.size(), 4u);
    EXPECT_EQ(o.files.count("doc_3.png"), 0u);
  }
}

TEST(PageLoopTest, AFileThatCannotBeCreatedEndsTheDocumentAfterTheEarlierPages) {
  Folder folder;
  const std::filesystem::path pdf = folder.path / "doc.pdf";
  std::ofstream(pdf, std::ios::binary) << cli::MakePdf(Pages(5));
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    const std::filesystem::path out = folder.path / "out";
    std::filesystem::remove_all(out);
    // A folder standing at page 3's file name.
    std::filesystem::create_directories(out / "doc_3.png");
    std::vector<std::string> texts{"rastavo", "-o", out.string(), "--noprompt", pdf.string()};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    Messages messages;
    Options options;
    options.m_threads = threads;
    options.m_callback = Collect;
    options.m_user_data = &messages;
    std::string program = "/nowhere";
    EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &program), 3);
    kyv::Korvane::Terminate(0);
    std::vector<std::string> written;
    int create_errors = 0;
    for (const auto& [type, text] : messages) {
      if (type == kFileWritten) written.push_back(std::filesystem::path(text).filename().string());
      if (text.find("Failed to create the output file: ") != std::string::npos) ++create_errors;
    }
    EXPECT_EQ(written, (std::vector<std::string>{"doc_1.png", "doc_2.png"}));
    EXPECT_EQ(create_errors, 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"doc_1.png", "doc_2.png", "doc_3.png"}));
  }
}

// Every corpus file at 72 dpi, one thread against eight: the same files, the
// same messages. One test per group of files, so that CTest spreads them; a
// long document is split into runs of pages spread over the groups, so that
// no group holds one whole.
class PageLoopCorpus : public ::testing::TestWithParam<int> {};

struct PageRun {
  kyv::testing::CorpusFile row;
  int first = 0, last = 0;  // 0: every page
};

std::vector<PageRun> PageRuns(const std::vector<kyv::testing::CorpusFile>& rows) {
  constexpr int kPagesPerRun = 40;
  std::vector<PageRun> runs;
  for (const kyv::testing::CorpusFile& row : rows) {
    const int pages = std::atoi(row.pages.c_str());
    if (pages <= kPagesPerRun) {
      runs.push_back({row, 0, 0});
      continue;
    }
    for (int first = 1; first <= pages; first += kPagesPerRun)
      runs.push_back({row, first, std::min(pages, first + kPagesPerRun - 1)});
  }
  return runs;
}

TEST_P(PageLoopCorpus, OneThreadAndEightWriteTheSameFiles) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  constexpr int kGroups = 24;
  Folder folder;
  const std::vector<PageRun> runs = PageRuns(kyv::testing::ReadCorpusManifest());
  for (size_t i = static_cast<size_t>(GetParam()); i < runs.size(); i += kGroups) {
    const kyv::testing::CorpusFile& row = runs[i].row;
    SCOPED_TRACE(row.file + (runs[i].first ? " pages " + std::to_string(runs[i].first) : std::string()));
    std::vector<std::string> more = {"--dpi", "72"};
    if (runs[i].first)
      more.insert(more.end(), {"--pages", std::to_string(runs[i].first) + "-" + std::to_string(runs[i].last)});
    if (!row.KnownPassword().empty()) more.insert(more.end(), {"--pass", row.KnownPassword()});
    const Outcome one = RenderWith(row.Path(), folder.path / "out", 1, more);
    const Outcome eight = RenderWith(row.Path(), folder.path / "out", 8, more);
    EXPECT_EQ(one.status, eight.status);
    EXPECT_EQ(one.messages, eight.messages);
    EXPECT_EQ(one.files.size(), eight.files.size());
    for (const auto& [name, bytes] : one.files) {
      auto other = eight.files.find(name);
      ASSERT_NE(other, eight.files.end()) << name;
      EXPECT_TRUE(other->second == bytes) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, PageLoopCorpus, ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(24)));

}  // namespace
}  // namespace rastavo

namespace rastavo {
namespace {

// A page larger than one image buffer goes out in as few full-width stripes
// as fit one; one that fits, or that would take too many, does not.
TEST(StripesTest, AsFewStripesAsFitOneBuffer) {
  struct Case {
    unsigned long long w, h, cap, max;
    bool striped;
    int tile_w, tile_h;
  };
  const std::vector<Case> cases = {
      {100, 100, 40000, 16, false, 0, 0},     // exactly one buffer
      {100, 101, 40000, 16, true, 100, 51},   // two stripes, even heights
      {25500, 33000, 1ull << 31, 16, true, 25500, 16500},  // a letter page at 3000 dpi
      {100, 1601, 40000, 16, false, 0, 0},    // seventeen stripes: too large
      {20000, 1, 40000, 16, false, 0, 0},     // a row larger than a buffer
      {0, 100, 40000, 16, false, 0, 0},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(ChooseStripes(c.w, c.h, c.cap, c.max, w, h), c.striped) << c.w << "x" << c.h;
    if (c.striped) {
      EXPECT_EQ(w, c.tile_w);
      EXPECT_EQ(h, c.tile_h);
      EXPECT_LE(4ull * w * h, c.cap);
    }
  }
}

}  // namespace
}  // namespace rastavo
