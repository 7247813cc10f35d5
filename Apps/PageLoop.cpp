#include "Apps/PageLoop.h"

#include <tiffio.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Apps/BilevelImage.h"
#include "Apps/DocumentAccess.h"
#include "Apps/DocumentStep.h"
#include "Apps/Options.h"
#include "Apps/OutputSetup.h"
#include "Apps/PageSet.h"
#include "Common/Exception.h"
#include "Filters/ImageWriters.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/Font/SystemSubstitute.h"
#include "PDF/Image/Quantize.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/TempOutputFile.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace rastavo {

namespace {

constexpr kyv::Int32 kCodeCannotCreate = 3;
constexpr kyv::Int32 kCodeNoPages = 4;
constexpr kyv::Int32 kCodePageFailed = 6;

void Configure(kyv::PDF::PDFDraw& draw, const OutputPlan& plan, Options& options) {
  const DrawSettings& s = plan.draw;
  if (s.gamma) draw.SetGamma(*s.gamma);
  if (s.overprint_mode) draw.SetOverprint(*s.overprint_mode);
  if (s.rotation) draw.SetRotate(*s.rotation);
  if (s.page_box) draw.SetPageBox(*s.page_box);
  if (s.report_errors) draw.SetErrorReportProc(ReportRenderError, &options);
  draw.SetPrintMode(s.print_mode);
  draw.SetPageTransparent(s.transparent_page);
  draw.SetDrawAnnotations(s.draw_annotations);
  draw.SetImageSmoothing(s.image_smoothing, s.image_smoothing);
  draw.SetViewerCache(s.viewer_cache);
  draw.SetDPI(s.resolution);
  if (s.fixed_size) draw.SetImageSize(s.width, s.height, true, false);
}

// The clip as it stands in for this page's crop box: cut to the page box, as
// nothing outside the page can be drawn. A clip that misses the page fails it;
// one without an area (a text that gave no numbers) leaves the page box.
std::optional<kyv::PDF::Rect> ClipOfPage(const kyv::PDF::Page& page, const OutputPlan& plan) {
  kyv::PDF::Rect clip = plan.clip_rect;
  clip.Normalize();
  if (!(clip.Width() * clip.Height() != 0)) return std::nullopt;
  kyv::PDF::Rect box = page.GetBox(plan.box_kind);
  box.Normalize();
  kyv::PDF::Rect cut;
  if (!cut.IntersectRect(clip, box))
    KYV_THROW("clip meets page", "The clip rectangle lies outside the page.");
  return cut;
}

kyv::PDF::ExportHints ToExportHints(const EncoderHints& hints) {
  kyv::PDF::ExportHints out;
  if (const EncoderHints::Value* v = hints.Find("ColorSpace")) {
    if (v->name == "Gray") out.color_space = kyv::PDF::ExportHints::kGray;
    else if (v->name == "CMYK") out.color_space = kyv::PDF::ExportHints::kCMYK;
    else if (v->name == "Separation") out.color_space = kyv::PDF::ExportHints::kSeparation;
  }
  if (const EncoderHints::Value* v = hints.Find("BPC")) out.mono = v->number == 1;
  if (const EncoderHints::Value* v = hints.Find("Dither")) out.dither = v->boolean;
  if (const EncoderHints::Value* v = hints.Find("Quality")) out.quality = v->number;
  return out;
}

// A one-sided output size as a pixel count; what is not a usable size fails
// the page instead of reaching an integer conversion.
kyv::Int32 OtherSide(double given, double along, double across) {
  const double value = std::ceil(given * along / across);
  if (!std::isfinite(value) || value < 1 || value > std::numeric_limits<kyv::Int32>::max())
    KYV_THROW("std::isfinite(size)", "Bad image dimensions");
  return static_cast<kyv::Int32>(value);
}

// The page's width and height in points as it is shown for one-sided sizes:
// turned by the page's own rotation and by the user's.
void MeasurePage(const kyv::PDF::Page& page, const OutputPlan& plan, const kyv::PDF::Rect* clip,
                 double& w, double& h) {
  if (clip) {
    w = clip->Width();
    h = clip->Height();
    if (page.GetRotation() % 2) std::swap(w, h);
  } else {
    w = page.GetPageWidth(plan.box_kind);
    h = page.GetPageHeight(plan.box_kind);
  }
  if (plan.draw.rotation.value_or(0) % 2) std::swap(w, h);
  if (!(w > 0) || !(h > 0)) KYV_THROW("w>0 && h>0", "Bad image dimensions");
}

// Gives `draw` what depends on the page: the clip as it stands in for the
// page's box, and the other side of a one-sided output size.
void FitToPage(kyv::PDF::PDFDraw& draw, const kyv::PDF::Page& page, const OutputPlan& plan,
               const Options& options) {
  std::optional<kyv::PDF::Rect> clip;
  if (plan.clip) {
    clip = ClipOfPage(page, plan);
    if (clip) draw.SetRegion(*clip);
  }
  if (plan.height_only || plan.width_only) {
    double w = 0, h = 0;
    MeasurePage(page, plan, clip ? &*clip : nullptr, w, h);
    if (plan.height_only)
      draw.SetImageSize(OtherSide(options.m_vres, w, h), options.m_vres, true, false);
    else
      draw.SetImageSize(options.m_hres, OtherSide(options.m_hres, h, w), true, false);
  }
}

// The stripes a page too large for one image is written in: at most this
// many, so that a resolution far out of reach still fails the page at once.
constexpr unsigned long long kMaxStripes = 16;

// The stripes of `page` as `draw` would draw it, or false for one image (the
// output kinds that are one file of their own, separations and multi-page
// TIFF, are never striped).
bool StripesOf(kyv::PDF::PDFDraw& draw, const kyv::PDF::Page& page, const Options& options, int& tile_width,
               int& tile_height) {
  if (options.m_separations || options.m_multipage) return false;
  draw.CalcDevMtx(page);
  return ChooseStripes(draw.GetWidth(), draw.GetHeight(), kyv::PDF::PDFDraw::kMaxBufferBytes, kMaxStripes,
                       tile_width, tile_height);
}

std::string TilesText(int page, size_t count) {
  return "Page " + std::to_string(page) + " is larger than one image: written in " + std::to_string(count) +
         " stripes.\n";
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string PageFailureText(const Options& options, const kyv::Common::Exception* e, int page,
                            const std::string& input_path) {
  if (e) {
    // Which page failed, and the cause in one line; a verbose run gets the
    // full report as well.
    std::string text = "A PDF error occurred during conversion of page " + std::to_string(page) +
                       " in " + FileNameOf(input_path) + ": " + e->GetMessage();
    if (options.m_verbosity >= 2) text += std::string("\n") + e->what();
    return text;
  }
  return "Failed to convert page: " + std::to_string(page) + " in " + FileNameOf(input_path) + ".\n";
}

// How a drawn page fell short of its file: its image is kept, but the run
// does not pass it as complete.
enum class PageDamage { kNone, kCutShort, kUnreadable };

// A page object that could not be read is drawn as the blank page the
// document stands in for it; a page whose content ends early is drawn as far
// as it goes.
PageDamage DamageOf(const kyv::PDF::PDFDraw& draw, const kyv::PDF::Page& page) {
  const kyv::SDF::Obj* obj = page.GetSDFObj();
  if (obj && obj->IsDummyPage()) return PageDamage::kUnreadable;
  return draw.IsPageCutShort() ? PageDamage::kCutShort : PageDamage::kNone;
}

std::string DamagedPageText(PageDamage damage, int page, const std::string& input_path) {
  const std::string what = damage == PageDamage::kUnreadable
                               ? "its page object cannot be read; a blank page was drawn."
                               : "its content is cut short; only what could be read was drawn.";
  return "Page " + std::to_string(page) + " in " + FileNameOf(input_path) + " is damaged: " + what + "\n";
}

// The run will end failed: the substitute choices made so far are kept
// now, before the failure is told, in case the run is then stopped before
// it ends.
void MarkPageFailed(Options& options) {
  options.m_error_code = kCodePageFailed;
  kyv::PDF::SaveSubstituteChoices();
}

void ReportPageFailure(Options& options, const kyv::Common::Exception* e, int page,
                       const std::string& input_path) {
  MarkPageFailed(options);
  options.Send(kError, PageFailureText(options, e, page, input_path));
}

// One multi-page TIFF: written under a temporary name, renamed on close.
class MultiPageTiff {
public:
  explicit MultiPageTiff(const std::string& path) : m_file(path) {
    m_file.CloseStream();
    m_tif = kyv::Filters::TIF::OpenMultiPage(m_file.TempPath().c_str());
  }
  ~MultiPageTiff() {
    if (m_tif) TIFFClose(m_tif);
  }
  bool IsOpen() const { return m_tif != nullptr; }
  TIFF* Get() const { return m_tif; }
  int Written() const { return m_written; }
  void PageDone() { ++m_written; }

  // Closes the file and gives every page the count of pages written.
  void Close() {
    TIFF* tif = m_tif;
    m_tif = nullptr;
    kyv::Filters::TIF::CloseMultiPage(tif);
    // A file without a page is not kept.
    if (m_written == 0) return;
    if (m_written != m_declared) FixPageCounts();
    m_file.Commit();
  }
  void SetDeclared(int count) { m_declared = count; }

private:
  void FixPageCounts() {
    TIFF* tif = TIFFOpen(m_file.TempPath().c_str(), "r+");
    if (!tif) KYV_THROW("tif", "TIFFCompress: An error occurred while compressing the image");
    for (int i = 0; i < m_written; ++i) {
      if (!TIFFSetDirectory(tif, static_cast<uint16_t>(i))) break;
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(m_written));
      TIFFRewriteDirectory(tif);
    }
    TIFFClose(tif);
  }

  kyv::PDF::TempOutputFile m_file;
  TIFF* m_tif = nullptr;
  int m_written = 0;
  int m_declared = 0;
};

// A failure while reducing or writing a page of the multi-page file.
struct TiffWriteFailed {};

// Renders one page and appends it to the multi-page file. Throws what the
// rendering threw, and TiffWriteFailed when reducing or writing failed.
void AppendTiffPage(kyv::PDF::PDFDraw& draw, const kyv::PDF::Page& page, const OutputPlan& plan,
                    Options& options, MultiPageTiff& file, int page_count) {
  kyv::Int32 format;
  int kind;
  int bits = 8;
  if (options.m_mono) {
    format = kyv::PDF::PDFDraw::kGray;
    kind = 0;
    bits = 1;
  } else if (options.m_gray) {
    format = kyv::PDF::PDFDraw::kGray;
    kind = 0;
  } else if (plan.kind == kTif8) {
    format = kyv::PDF::PDFDraw::kRGBA;
    kind = 5;
  } else if (options.m_cmyk) {
    format = kyv::PDF::PDFDraw::kCMYK;
    kind = 4;
  } else {
    format = kyv::PDF::PDFDraw::kRGB;
    kind = 2;
  }
  kyv::Int32 w = 0, h = 0, stride = 0;
  double dpi = 0;
  const kyv::UChar* data = draw.GetBitmap(page, w, h, stride, dpi, format, false);
  const int number = file.Written();
  try {
  const kyv::UInt32 uw = static_cast<kyv::UInt32>(w), uh = static_cast<kyv::UInt32>(h);
  if (bits == 1) {
    const BilevelImage bits_image =
        BilevelImage::FromGray(data, uw, uh, static_cast<kyv::UInt32>(stride), options.m_dither);
    kyv::Filters::TIF::WritePageHeader(file.Get(), number, page_count, uw, uh, 0, 1, nullptr, dpi);
    kyv::Filters::TIF::WriteRows(file.Get(), bits_image.GetData(), uh, uw, bits_image.GetBytesPerRow(), 0, 1);
  } else if (kind == 5) {
    kyv::Quant::ReducedImage pal =
        kyv::Quant::ReducedImage::ToPalette(data, uw, uh, static_cast<kyv::UInt32>(stride), options.m_dither);
    if (plan.draw.transparent_page) {
      // A colour map has no alpha: each index gets the pixel's alpha sample.
      const std::vector<kyv::UChar> rows =
          pal.IndexesWithAlpha(data, static_cast<kyv::UInt32>(stride));
      kyv::Filters::TIF::WritePageHeader(file.Get(), number, page_count, uw, uh, 6, 8,
                                         pal.GetPaletteRGB(), dpi);
      kyv::Filters::TIF::WriteRows(file.Get(), rows.data(), uh, uw, 2 * uw, 6, 8);
    } else {
      kyv::Filters::TIF::WritePageHeader(file.Get(), number, page_count, uw, uh, 5, 8,
                                         pal.GetPaletteRGB(), dpi);
      kyv::Filters::TIF::WriteRows(file.Get(), pal.GetData(), uh, uw, pal.GetStride(), 5, 8);
    }
  } else {
    kyv::Filters::TIF::WritePageHeader(file.Get(), number, page_count, uw, uh, kind, 8, nullptr, dpi);
    kyv::Filters::TIF::WriteRows(file.Get(), data, uh, uw, static_cast<kyv::UInt32>(stride), kind, 8);
  }
  kyv::Filters::TIF::EndPage(file.Get());
  } catch (const kyv::Common::Exception&) {
    throw TiffWriteFailed();
  }
  file.PageDone();
}

// What one page of a run drawing several pages at once came to. The worker
// that draws it fills it; the loop sends its messages and keeps its file in
// page order, so the run reads as if the pages had been drawn one by one.
struct PageJob {
  int number = 0;
  // Messages from looking the page up and drawing it, in the order made.
  std::vector<std::pair<kyv::Int32, std::string>> messages;
  enum Outcome { kMissing, kFailed, kCannotCreate, kNotWritten, kWritten } outcome = kNotWritten;
  std::string failure;  // the failure report of kFailed
  std::string file_name;
  std::unique_ptr<kyv::PDF::TempOutputFile> file;
  PageDamage damage = PageDamage::kNone;  // how a written page fell short
  std::vector<std::string> stripes;  // the files of a page written in stripes
  bool done = false;
};

// Everything the workers share: the pages and the window of pages in flight.
// Either every worker reads a document of its own (one of them the step's,
// the others opened again from the same file), and pages are drawn side by
// side; or every worker reads the step's document, and pages are looked up
// and drawn strictly in page order, one at a time (the turn), as one
// document is never read from two threads at once.
struct PageRun {
  Document* doc = nullptr;
  kyv::PDF::PDFDoc* pdf = nullptr;
  bool own_documents = false;
  std::string password;  // what opened the step's document; empty for none
  const std::string* input_path = nullptr;
  const OutputPlan* plan = nullptr;
  Options* options = nullptr;
  std::string base, number_format, extension;
  kyv::PDF::ExportHints export_hints;
  std::vector<PageJob> jobs;
  std::mutex mutex;
  std::condition_variable changed;
  size_t next_claim = 0;  // the next page a worker takes
  size_t turn = 0;        // the page whose turn it is to be looked up and drawn
  size_t flushed = 0;     // pages the loop has finished with
  size_t window = 0;      // pages taken ahead of the loop at most
  bool stop = false;
};

// A worker's state while it draws one page: the page's messages go to its
// job, and the end of the drawing passes the turn on.
struct WorkerPage {
  PageRun* run = nullptr;
  PageJob* job = nullptr;
  size_t index = 0;
  bool holds_turn = false;

  void PassTurn() {
    if (!holds_turn) return;
    holds_turn = false;
    std::lock_guard<std::mutex> hold(run->mutex);
    run->turn = index + 1;
    run->changed.notify_all();
  }
  static void Drawn(void* data) { static_cast<WorkerPage*>(data)->PassTurn(); }
  static void Report(const char* text, void* data) {
    WorkerPage* page = static_cast<WorkerPage*>(data);
    if (page->job && IsRenderErrorShown(*page->run->options, text)) page->job->messages.emplace_back(kError, text);
  }
};

// Another instance of the step's document, unlocked as the step unlocked
// it; null when none can be had. Says nothing: whatever the document has to
// say was said when the step opened it.
std::unique_ptr<Document> OpenTwin(const PageRun& run) {
  try {
    std::unique_ptr<Document> twin = run.doc->Reopen();
    if (!twin) return nullptr;
    const bool open = run.password.empty() ? twin->InitSecurityHandler()
                                           : twin->InitStdSecurityHandler(PasswordToUString(run.password));
    if (!open || !twin->GetPDFDoc()) return nullptr;
    return twin;
  } catch (...) {
    return nullptr;
  }
}

void DrawPageJob(PageRun& run, kyv::PDF::PDFDoc& pdf, kyv::PDF::PDFDraw& draw, WorkerPage& worker) {
  PageJob& job = *worker.job;
  const int n = job.number;
  const OutputPlan& plan = *run.plan;
  const Options& options = *run.options;
  kyv::PDF::PageIterator it = pdf.PageFind(n);
  if (it == pdf.PageEnd()) {
    job.messages.emplace_back(kError, "Page number " + std::to_string(n) + " not found.\n");
    job.outcome = PageJob::kMissing;
    return;
  }
  const kyv::PDF::Page page = it.Current();
  if (!page.IsValid()) {
    job.messages.emplace_back(kError, "Page number " + std::to_string(n) + " is null.\n");
    job.outcome = PageJob::kMissing;
    return;
  }
  try {
    FitToPage(draw, page, plan, options);
    if (options.m_verbosity >= 2) job.messages.emplace_back(kText, "Rendering page: " + std::to_string(n) + "...\n");
    job.file_name = PageFileName(run.base, run.number_format, n, run.extension);
    int stripe_width = 0, stripe_height = 0;
    if (StripesOf(draw, page, options, stripe_width, stripe_height)) {
      // Every stripe reads the document: the turn passes on after the last.
      struct HoldTurn {
        kyv::PDF::PDFDraw& draw;
        WorkerPage& worker;
        bool shared;
        ~HoldTurn() {
          if (shared) draw.SetDrawnProc(&WorkerPage::Drawn, &worker);
        }
      } hold{draw, worker, !run.own_documents};
      if (hold.shared) draw.SetDrawnProc(nullptr, nullptr);
      draw.ExportTiles(page, job.file_name, options.m_format.c_str(), stripe_width, stripe_height,
                       run.export_hints, &job.stripes);
      job.outcome = job.stripes.empty() ? PageJob::kNotWritten : PageJob::kWritten;
      job.damage = DamageOf(draw, page);
      return;
    }
    try {
      job.file = std::make_unique<kyv::PDF::TempOutputFile>(job.file_name);
    } catch (...) {
      job.outcome = PageJob::kCannotCreate;
      return;
    }
    // With a shared document the turn passes on once the page is drawn; the
    // encoding runs beside the next page's drawing.
    const bool written = draw.Export(page, job.file->Get(), options.m_format.c_str(), run.export_hints);
    job.outcome = written ? PageJob::kWritten : PageJob::kNotWritten;
    job.damage = DamageOf(draw, page);
  } catch (const kyv::Common::Exception& e) {
    job.outcome = PageJob::kFailed;
    job.failure = PageFailureText(options, &e, n, *run.input_path);
  } catch (...) {
    job.outcome = PageJob::kFailed;
    job.failure = PageFailureText(options, nullptr, n, *run.input_path);
  }
}

// A document the page loop draws on several threads is read once, a page
// at a time, while the other cores draw and encode other pages: its
// display-list cache then works as on one core, with no background
// recording (which reads yet another instance of the document) and nothing
// kept from a first reading. Returns the cache's earlier setting, which the
// step's own document gets back when the loop ends.
bool SinglePassOver(kyv::PDF::PDFDoc& pdf) {
  const std::shared_ptr<kyv::PDF::DispCache> cache = kyv::PDF::DispCache::ForDocument(pdf.GetSDFDoc());
  if (!cache) return false;
  const bool was = cache->IsSingleCore();
  cache->SetSingleCore(true);
  return was;
}

// One worker: takes the next page while the window allows, draws it from its
// document and writes it to its temporary file. Worker 0 reads the step's
// document; with documents of their own, the others open theirs first, and
// one that cannot leaves the pages to the rest.
void PageWorker(PageRun& run, kyv::PDF::PDFDraw& draw, size_t number) {
  std::unique_ptr<Document> own;
  kyv::PDF::PDFDoc* pdf = run.pdf;
  if (run.own_documents && number > 0) {
    own = OpenTwin(run);
    if (!own) return;
    pdf = own->GetPDFDoc();
    // Read once like the step's document: with a memory share of its own,
    // each instance would keep pixels on the heap besides.
    if (const auto cache = kyv::PDF::DispCache::ForDocument(pdf->GetSDFDoc())) cache->SetMemoryShare(0);
    SinglePassOver(*pdf);
  }
  WorkerPage worker;
  worker.run = &run;
  if (run.plan->draw.report_errors) draw.SetErrorReportProc(&WorkerPage::Report, &worker);
  if (!run.own_documents) draw.SetDrawnProc(&WorkerPage::Drawn, &worker);
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> hold(run.mutex);
      run.changed.wait(hold, [&] { return run.stop || run.next_claim < run.flushed + run.window; });
      if (run.stop || run.next_claim >= run.jobs.size()) return;
      index = run.next_claim++;
      if (!run.own_documents) {
        run.changed.wait(hold, [&] { return run.stop || run.turn == index; });
        if (run.stop) return;
      }
    }
    worker.job = &run.jobs[index];
    worker.index = index;
    worker.holds_turn = !run.own_documents;
    DrawPageJob(run, *pdf, draw, worker);
    // A page that ended before it was drawn passes the turn here.
    worker.PassTurn();
    worker.job = nullptr;
    std::lock_guard<std::mutex> hold(run.mutex);
    run.jobs[index].done = true;
    run.changed.notify_all();
  }
}

// The page loop on several threads, for one file per page. Returns what
// RenderPages returns.
bool RenderPagesAtOnce(PageRun& run, int threads) {
  Options& options = *run.options;
  run.window = size_t(threads) * 2;
  std::vector<std::thread> workers;
  const size_t count = std::min<size_t>(size_t(threads), run.jobs.size());
  // The renderers are set up here, so that a setting they refuse fails the
  // run as it would on one thread.
  std::vector<std::unique_ptr<kyv::PDF::PDFDraw>> draws;
  for (size_t i = 0; i < count; ++i) {
    draws.push_back(std::make_unique<kyv::PDF::PDFDraw>(92));
    Configure(*draws.back(), *run.plan, options);
  }
  const bool single_core = SinglePassOver(*run.pdf);
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> hold(run.mutex);
      run.stop = true;
      run.changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    if (const auto cache = kyv::PDF::DispCache::ForDocument(run.pdf->GetSDFDoc())) cache->SetSingleCore(single_core);
  };
  try {
    for (size_t i = 0; i < count; ++i) workers.emplace_back(PageWorker, std::ref(run), std::ref(*draws[i]), i);
  } catch (...) {
    finish();
    throw;
  }
  bool page_failed = false;
  bool missing = false;
  int written_count = 0;
  for (size_t i = 0; i < run.jobs.size(); ++i) {
    {
      std::unique_lock<std::mutex> hold(run.mutex);
      run.changed.wait(hold, [&] { return run.jobs[i].done; });
    }
    PageJob& job = run.jobs[i];
    for (const auto& [type, text] : job.messages) options.Send(type, text);
    switch (job.outcome) {
      case PageJob::kMissing:
        missing = true;
        break;
      case PageJob::kCannotCreate:
        options.Send(kError, "Failed to create the output file: " + job.file_name + "\n");
        options.m_error_code = kCodeCannotCreate;
        finish();
        return false;
      case PageJob::kFailed:
        MarkPageFailed(options);
        options.Send(kError, job.failure);
        page_failed = true;
        break;
      case PageJob::kWritten:
        try {
          if (!job.stripes.empty()) {
            options.Send(kText, TilesText(job.number, job.stripes.size()));
            for (const std::string& name : job.stripes) options.Send(kFileWritten, name);
          } else {
            job.file->Commit();
            options.Send(kFileWritten, job.file_name);
          }
          ++written_count;
          if (job.damage != PageDamage::kNone) {
            MarkPageFailed(options);
            options.Send(kError, DamagedPageText(job.damage, job.number, *run.input_path));
            page_failed = true;
          }
        } catch (const kyv::Common::Exception& e) {
          ReportPageFailure(options, &e, job.number, *run.input_path);
          page_failed = true;
        }
        break;
      case PageJob::kNotWritten:
        break;
    }
    job.file.reset();
    job.messages.clear();
    std::lock_guard<std::mutex> hold(run.mutex);
    run.flushed = i + 1;
    run.changed.notify_all();
  }
  finish();
  if (page_failed) return false;
  if (written_count == 0 && missing) {
    options.m_error_code = kCodeNoPages;
    return false;
  }
  return true;
}

// The threads of a page loop when the run names none. Each thread holds a
// page buffer of its own (in the four-byte working layout) and, reading a
// document of its own, that document's caches: threads are added while
// their page buffers, as big as the first selected page's, stay within a
// budget, so that a run at a high resolution keeps near the memory of one
// page at a time and a run at screen resolutions uses the cores. Each
// thread costs about 2 MiB besides its buffer, and every page's encoding
// runs on all cores whatever the count. At 150 dpi a Letter or A4 page
// (8.4 MiB) keeps to one thread, whose page is encoded on the other cores:
// a second thread took a quarter less time for about 11 MiB more, half as
// much again as the whole run needs otherwise. Smaller pages (slides) get
// two.
int DefaultThreads(kyv::PDF::PDFDoc& pdf, kyv::Int32 first_page, const OutputPlan& plan, Options& options,
                   bool own_documents) {
  constexpr kyv::UInt64 kPageBufferBudget = kyv::UInt64(16) << 20;
  constexpr int kMostThreads = 4;
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  // Drawn in turn from one document, two pages in flight take most of the
  // gain: one drawn while the one before is encoded.
  int most = std::min(own_documents ? kMostThreads : 2, cores);
  if (most <= 1) return 1;
  kyv::UInt64 page_bytes = 0;
  try {
    kyv::PDF::PageIterator it = pdf.PageFind(first_page);
    if (it != pdf.PageEnd() && it.Current().IsValid()) {
      kyv::PDF::PDFDraw draw(92);
      Configure(draw, plan, options);
      draw.SetErrorReportProc(nullptr, nullptr);
      FitToPage(draw, it.Current(), plan, options);
      draw.CalcDevMtx(it.Current());
      page_bytes = kyv::UInt64(4) * draw.GetWidth() * draw.GetHeight();
    }
  } catch (...) {
    // A page that cannot be measured fails in the loop, where it is said.
  }
  if (page_bytes == 0) return most;
  return static_cast<int>(std::clamp<kyv::UInt64>(kPageBufferBudget / page_bytes, 1, kyv::UInt64(most)));
}

}  // namespace

bool ChooseStripes(unsigned long long width, unsigned long long height, unsigned long long buffer_bytes,
                   unsigned long long max_stripes, int& tile_width, int& tile_height) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  const unsigned long long row = 4 * width;
  if (row * height <= buffer_bytes) return false;
  const unsigned long long rows = buffer_bytes / row;
  if (rows == 0) return false;
  const unsigned long long stripes = (height + rows - 1) / rows;
  if (stripes > max_stripes) return false;
  // Stripes of even height, the last one no more than a row shorter.
  tile_width = static_cast<int>(width);
  tile_height = static_cast<int>((height + stripes - 1) / stripes);
  return true;
}

std::string PageFileName(const std::string& base, const std::string& number_format, int page,
                         const std::string& extension) {
  std::string number;
  if (!number_format.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, number_format.c_str(), page);
    number = text;
  }
  return base + number + "." + extension;
}

bool RenderPages(Document& doc, const std::string& input_path, const std::string& output_folder,
                 const PageSet& pages, const OutputPlan& plan, Options& options) {
  kyv::PDF::PDFDoc* pdf = doc.GetPDFDoc();
  if (!pdf || pages.IsEmpty()) return true;
  // A document's substitute choices are kept when its pages are done.
  struct SaveChoices {
    ~SaveChoices() { kyv::PDF::SaveSubstituteChoices(); }
  } save_choices;
  // A run draws each page once: what the display-list cache records goes
  // to its files from the start, keeping the run's memory near one page.
  if (const auto cache = kyv::PDF::DispCache::ForDocument(pdf->GetSDFDoc())) cache->SetMemoryShare(0);
  // Nor is a page recorded in the background for a second draw that never
  // comes: that costs a thread, a second instance of the document and a
  // second parse of every page. Content read again (a form on every page,
  // a page drawn in stripes) is still recorded at its second reading.
  struct SinglePass {
    kyv::PDF::PDFDoc& pdf;
    bool was = SinglePassOver(pdf);
    ~SinglePass() {
      if (const auto cache = kyv::PDF::DispCache::ForDocument(pdf.GetSDFDoc())) cache->SetSingleCore(was);
    }
  } single_pass{*pdf};

  const bool several = pages.Count() > 1;
  const bool multipage = options.m_multipage && (plan.kind == kTif || plan.kind == kTif8) && several;

  std::string folder = output_folder;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const std::string stem = options.m_prefix.empty()
                               ? std::filesystem::path(input_path).stem().string()
                               : options.m_prefix;
  const std::string base = folder + options.m_separator + stem;
  const std::string extension =
      plan.kind == kPng8 ? "png" : plan.kind == kTif8 ? "tif" : options.m_format;

  std::string number_format;
  if (options.m_digits >= 1 && options.m_digits <= 9)
    number_format = "%0" + std::to_string(options.m_digits) + "d";
  else if (several)
    number_format = "_%d";

  kyv::PDF::PDFDraw draw(92);
  Configure(draw, plan, options);
  EncoderHints hints = plan.hints;
  if (options.m_separations && !multipage) {
    draw.SetOverprint(1);
    hints.PutName("ColorSpace", "Separation");
  }
  const kyv::PDF::ExportHints export_hints = ToExportHints(hints);

  // Several pages to files of their own go to several threads. Where the
  // document can be read again from its file, each thread draws from an
  // instance of its own, so that pages are drawn side by side; otherwise
  // (input that cannot be read twice, a document changed in memory) pages
  // are drawn in turn from the one document and encoded at once.
  const bool at_once = several && !multipage && !options.m_separations;
  const bool own_documents = !options.m_regenerate && doc.CanReopen();
  const int threads = options.m_threads > 0 ? options.m_threads
                      : at_once            ? DefaultThreads(*pdf, pages.First(), plan, options, own_documents)
                                           : 1;
  if (at_once && threads > 1) {
    PageRun run;
    run.doc = &doc;
    run.pdf = pdf;
    run.own_documents = own_documents;
    run.password = options.m_password;
    run.input_path = &input_path;
    run.plan = &plan;
    run.options = &options;
    run.base = base;
    run.number_format = number_format;
    run.extension = extension;
    run.export_hints = export_hints;
    for (kyv::Int32 n = pages.First(); n != 0; n = pages.NextAfter(n)) {
      run.jobs.emplace_back();
      run.jobs.back().number = n;
    }
    return RenderPagesAtOnce(run, threads);
  }

  std::unique_ptr<MultiPageTiff> tiff;
  const std::string tiff_path = base + "." + extension;
  const int page_count = static_cast<int>(std::min<kyv::UInt64>(pages.Count(), 65535));
  if (multipage) {
    try {
      tiff = std::make_unique<MultiPageTiff>(tiff_path);
    } catch (const kyv::Common::Exception&) {
    }
    if (!tiff || !tiff->IsOpen()) {
      options.Send(kError, "Failed to create the file: " + tiff_path + ".\n The file may be locked.\n");
      options.m_error_code = kCodeCannotCreate;
      return false;
    }
    tiff->SetDeclared(page_count);
  }

  // What became of the selected pages: a document from which no image came
  // must not look like a success.
  bool page_failed = false;
  bool missing = false;
  int written_count = 0;
  auto fail_page = [&](const kyv::Common::Exception* e, int n) {
    ReportPageFailure(options, e, n, input_path);
    page_failed = true;
  };
  auto check_damage = [&](int n, const kyv::PDF::Page& page) {
    const PageDamage damage = DamageOf(draw, page);
    if (damage == PageDamage::kNone) return;
    MarkPageFailed(options);
    options.Send(kError, DamagedPageText(damage, n, input_path));
    page_failed = true;
  };

  for (kyv::Int32 n = pages.First(); n != 0; n = pages.NextAfter(n)) {
    kyv::PDF::PageIterator it = pdf->PageFind(n);
    if (it == pdf->PageEnd()) {
      options.Send(kError, "Page number " + std::to_string(n) + " not found.\n");
      missing = true;
      continue;
    }
    const kyv::PDF::Page page = it.Current();
    if (!page.IsValid()) {
      options.Send(kError, "Page number " + std::to_string(n) + " is null.\n");
      missing = true;
      continue;
    }
    try {
      FitToPage(draw, page, plan, options);
      if (options.m_verbosity >= 2)
        options.Send(kText, "Rendering page: " + std::to_string(n) + "...\n");

      if (multipage) {
        try {
          AppendTiffPage(draw, page, plan, options, *tiff, page_count);
        } catch (const TiffWriteFailed&) {
          // A failure inside the TIFF file leaves it unusable: the document
          // ends, and the half-written file is not kept.
          options.Send(kError, "TIFFCompress: An error occurred while compressing the image");
          options.m_error_code = kCodePageFailed;
          tiff.reset();
          return false;
        }
        ++written_count;
        check_damage(n, page);
        continue;
      }

      const std::string file_name = PageFileName(base, number_format, n, extension);
      int stripe_width = 0, stripe_height = 0;
      if (StripesOf(draw, page, options, stripe_width, stripe_height)) {
        std::vector<std::string> names;
        draw.ExportTiles(page, file_name, options.m_format.c_str(), stripe_width, stripe_height, export_hints,
                         &names);
        if (!names.empty()) {
          options.Send(kText, TilesText(n, names.size()));
          for (const std::string& name : names) options.Send(kFileWritten, name);
          ++written_count;
        }
        check_damage(n, page);
        continue;
      }
      std::unique_ptr<kyv::PDF::TempOutputFile> file;
      if (!options.m_separations) {
        try {
          file = std::make_unique<kyv::PDF::TempOutputFile>(file_name);
        } catch (...) {
          options.Send(kError, "Failed to create the output file: " + file_name + "\n");
          options.m_error_code = kCodeCannotCreate;
          return false;
        }
      }
      bool written;
      if (file) {
        written = draw.Export(page, file->Get(), options.m_format.c_str(), export_hints);
        if (written) file->Commit();
      } else {
        written = draw.Export(page, file_name, options.m_format.c_str(), export_hints);
      }
      if (written) {
        options.Send(kFileWritten, file_name);
        ++written_count;
      }
      check_damage(n, page);
    } catch (const kyv::Common::Exception& e) {
      fail_page(&e, n);
    } catch (...) {
      fail_page(nullptr, n);
    }
  }

  if (tiff) {
    try {
      tiff->Close();
    } catch (const kyv::Common::Exception&) {
      options.Send(kError, "TIFFCompress: An error occurred while compressing the image");
      options.m_error_code = kCodePageFailed;
      return false;
    }
    if (tiff->Written() > 0) options.Send(kFileWritten, tiff_path);
  }
  if (page_failed) return false;
  if (written_count == 0 && missing) {
    // Every page the list named is missing from the document.
    options.m_error_code = kCodeNoPages;
    return false;
  }
  return true;
}

}  // namespace rastavo
