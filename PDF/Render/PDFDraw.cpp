#include "PDF/Render/PDFDraw.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "Common/Exception.h"
#include "Common/Platform/Platform.h"
#include "Filters/ImageWriters.h"
#include "Filters/PixelPacking.h"
#include "PDF/Image/Quantize.h"
#include "Common/SliceError.h"
#include "PDF/ColorSpace.h"
#include "PDF/Annot.h"
#include "PDF/Annots/RubberStamp.h"
#include "PDF/ContentServices.h"
#include "PDF/Font/XFANotice.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "PDF/Render/AnnotRenderer.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/RegionMatrix.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Render/TempOutputFile.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// floor() that forgives the last bits of a product that should be whole:
// 612 points at 1000 dpi are 8500 pixels, not 8499.
double SafeFloor(double v) { return std::floor(v + 1e-7 * std::max(1.0, std::fabs(v))); }

inline UChar Mul255(unsigned c, unsigned k) {
  const unsigned t = c * k + 128;
  return static_cast<UChar>((t + (t >> 8)) >> 8);
}

// Hands `n` bytes to the descriptor under `out` (flushed before the first
// call) with no copy into the stream's buffer: stdio would copy a band there
// first and split it into a full buffer and a remainder, two system calls.
void WriteThrough(int fd, const UChar* data, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) KYV_THROW("fwrite", "Failed to write the image file");
    data += done;
    n -= static_cast<size_t>(done);
  }
}

// After WriteThrough the stream is told where its descriptor now stands, so
// that a stream that keeps its position cached never seeks back over the
// rows (a pipe has no position and the stream keeps none).
void ResyncStream(std::FILE* out, int fd) {
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos >= 0 && fseeko(out, pos, SEEK_SET) != 0) KYV_THROW("fseeko", "Failed to write the image file");
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A tile's row or column number, zero-padded to the grid's widest number.
std::string ZeroPadded(Int64 n, int digits) {
  std::string text = std::to_string(n);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return text;
}

}  // namespace

std::string SanitizeColorantName(const std::string& name) {
  std::string out;
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
        ch == '"' || ch == '<' || ch == '>' || ch == '|')
      out.push_back('_');
    else
      out.push_back(static_cast<char>(ch));
  }
  size_t pos;
  while ((pos = out.find("..")) != std::string::npos) out[pos] = out[pos + 1] = '_';
  if (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.size() > 64) out.resize(64);
  if (out.empty()) out.push_back('_');
  return out;
}

PDFDraw::PDFDraw(double dpi) : m_dpi(dpi) {}

PDFDraw::PDFDraw(double dpi, Render::PageContentDrawer drawer) : m_dpi(dpi), m_drawer(std::move(drawer)) {}

PDFDraw::~PDFDraw() { std::free(m_buffer); }

void PDFDraw::SetDPI(double dpi) {
  m_dpi = dpi;
  m_req_width.reset();
  m_req_height.reset();
  m_width = m_height = 0;
}

void PDFDraw::SetImageSize(Int32 width, Int32 height, bool preserve_aspect, bool shrink_to_fit) {
  m_dpi = -100;
  m_req_width = width;
  m_req_height = height;
  m_preserve_aspect = preserve_aspect;
  m_shrink_to_fit = shrink_to_fit;
  m_width = m_height = 0;
}

void PDFDraw::SetPageBox(Int32 box) {
  m_page_box = box;
  m_region = Rect();
}

void PDFDraw::SetRegion(const Rect& region) { m_region = region; }

void PDFDraw::SetRotate(Int32 quarter_turns) { m_rotate = ((quarter_turns % 4) + 4) % 4; }

void PDFDraw::SetImageSmoothing(bool smoothing, bool) { m_image_smoothing = smoothing; }

void PDFDraw::RecordAnnotationState(SDF::Obj* annot, Int32 state) {
  SDF::SDFDoc* doc = annot ? annot->GetDoc() : nullptr;
  if (!doc) return;
  std::lock_guard<std::mutex> hold(m_annot_state_lock);
  if (state == 0) {
    m_annot_states.erase(annot);
    return;
  }
  m_annot_states[annot] = {doc, 3};
}

Int32 PDFDraw::GetAnnotationState(SDF::Obj* annot) const {
  std::lock_guard<std::mutex> hold(m_annot_state_lock);
  const auto found = m_annot_states.find(annot);
  if (found == m_annot_states.end() || !annot || found->second.first != annot->GetDoc()) return 0;
  return found->second.second;
}

void PDFDraw::SetErrorReportProc(void (*proc)(const char*, void*), void* data) {
  m_error_proc = proc;
  m_error_data = data;
}

namespace {

// One pass of a page's drawing: what goes wrong in it is reported and the
// page keeps what was drawn. Memory running out is no fault of the page.
template <class Step, class Report>
void ReportingFailures(Step&& step, Report&& report) {
  try {
    step();
  } catch (const Common::Exception& e) {
    report(e.GetMessage());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    report(e.what());
  }
}

}  // namespace

void PDFDraw::ReportError(const char* text) const {
  if (m_error_proc) m_error_proc(text, m_error_data);
}

Common::Matrix2D PDFDraw::CalcDevMtx(const Page& page) {
  if (!page.GetSDFObj()) KYV_THROW("page.GetSDFObj()", "Page was not specified.");
  m_width = m_height = 0;
  Rect region = m_region;
  if (region.Width() * region.Height() == 0) region = page.GetBox(m_page_box);
  region.Normalize();
  const Int32 page_rotation = page.GetRotation();
  const Common::Matrix2D base = RegionMatrix(region, page_rotation, true, m_rotate);

  double W = region.Width(), H = region.Height();
  if (page_rotation % 2) std::swap(W, H);
  if (!(W == W) || !(H == H) || std::isinf(W) || std::isinf(H))
    KYV_THROW("target_size.x>0 && target_size.y>0", "Bad image dimensions");
  W = std::max(W, 1.0);
  H = std::max(H, 1.0);
  if (m_rotate % 2) std::swap(W, H);

  double out_w, out_h;
  Common::Matrix2D m;
  if (m_req_width || m_req_height) {
    const double w = m_req_width.value_or(0), h = m_req_height.value_or(0);
    double sx = w / W, sy = h / H;
    out_w = w;
    out_h = h;
    if (!m_preserve_aspect && w != 0 && h != 0) {
      // keep both scales
    } else if ((sy != 0 && sx > sy) || sx == 0) {
      const double width2 = std::max(1.0, SafeFloor(sy * W));
      sx = width2 / W;
      if (m_shrink_to_fit || w == 0) out_w = width2;
    } else {
      const double height2 = std::max(1.0, SafeFloor(sx * H));
      sy = height2 / H;
      if (m_shrink_to_fit || h == 0) out_h = height2;
    }
    m = Common::Matrix2D(sx, 0, 0, sy, (out_w - sx * W) / 2, (out_h - sy * H) / 2) * base;
    m_dpi = std::max(72 * sx, 72 * sy);
  } else {
    if (!(m_dpi > 0)) KYV_THROW("dpi>0", "DPI must be larger than 0.");
    const double s = m_dpi / 72;
    out_w = SafeFloor(W * m_dpi / 72);
    out_h = SafeFloor(H * m_dpi / 72);
    m = Common::Matrix2D(s, 0, 0, s, 0, 0) * base;
  }
  // Sizes are checked in floating point before any integer sees them: an
  // infinite or enormous value fails the page instead of wrapping.
  if (!(out_w >= 1 && out_h >= 1) || out_w > 1e9 || out_h > 1e9)
    KYV_THROW("target_size.x>0 && target_size.y>0", "Bad image dimensions");
  m_width = static_cast<UInt32>(out_w);
  m_height = static_cast<UInt32>(out_h);
  m_used_dpi = m_dpi;
  if (m_tile_w > 0 && m_tile_h > 0) {
    // The image is the tile: the page moves by the tile's origin, whole
    // pixels, so that tiles put side by side are the page drawn at once.
    m = Common::Matrix2D(1, 0, 0, 1, -double(m_tile_x), -double(m_tile_y)) * m;
    m_page_width = m_width;
    m_page_height = m_height;
    m_width = static_cast<UInt32>(std::min<Int64>(m_tile_w, std::max<Int64>(1, Int64(m_width) - m_tile_x)));
    m_height = static_cast<UInt32>(std::min<Int64>(m_tile_h, std::max<Int64>(1, Int64(m_height) - m_tile_y)));
  }
  return m;
}

void ReadTileSize(SDF::Obj* value, ExportHints& hints) {
  auto size = [](SDF::Obj* o) -> Int32 {
    if (o && o->IsIndirect()) o = o->GetDirect(true);
    if (!SDF::Obj::IsNumber(o)) return 0;
    const double v = std::fabs(o->GetNumber());
    if (!(v < 2147483647.0)) return v == v ? 2147483647 : 0;
    return static_cast<Int32>(std::nearbyint(v));  // the default rounding: halves to even
  };
  hints.tile_width = hints.tile_height = 0;
  if (value && value->IsIndirect()) value = value->GetDirect(true);
  if (SDF::Obj::IsArray(value)) {
    const Int32 n = value->Size();
    if (n >= 1) hints.tile_width = size(value->GetAt(0));
    hints.tile_height = n >= 2 ? size(value->GetAt(1)) : hints.tile_width;
  } else {
    hints.tile_width = hints.tile_height = size(value);
  }
}

TileScope::TileScope(PDFDraw& draw, UInt32 full_width, UInt32 full_height)
    : m_draw(draw), m_full_width(full_width), m_full_height(full_height), m_saved_viewer_cache(draw.m_viewer_cache) {
  draw.m_tile_x = draw.m_tile_y = draw.m_tile_w = draw.m_tile_h = 0;
  // Every tile reads the same page: it is recorded once and replayed.
  draw.m_viewer_cache = true;
}

TileScope::~TileScope() {
  m_draw.m_tile_x = m_draw.m_tile_y = m_draw.m_tile_w = m_draw.m_tile_h = 0;
  m_draw.m_viewer_cache = m_saved_viewer_cache;
}

bool PDFDraw::SetTile(Int32 width, Int32 height, Int32 column, Int32 row, const TileScope& scope) {
  const Int64 W = scope.GetFullWidth(), H = scope.GetFullHeight();
  const Int64 a = width > 0 ? width : W, b = height > 0 ? height : H;
  if (a <= 0 || b <= 0 || column < 0 || row < 0) return false;
  if (column >= (W + a - 1) / a || row >= (H + b - 1) / b) return false;
  m_tile_x = static_cast<Int32>(column * a);
  m_tile_y = static_cast<Int32>(row * b);
  m_tile_w = static_cast<Int32>(std::min(a, W - column * a));
  m_tile_h = static_cast<Int32>(std::min(b, H - row * b));
  return true;
}

bool PDFDraw::ExportTiles(const Page& page, const std::string& path, const char* format, Int32 tile_width,
                          Int32 tile_height, const ExportHints& hints, std::vector<std::string>* written) {
  if (tile_width < 0 || tile_height < 0) return false;
  {
    // The full size, with no tile of an earlier export in the way.
    const Int32 x = m_tile_x, y = m_tile_y, w = m_tile_w, h = m_tile_h;
    m_tile_x = m_tile_y = m_tile_w = m_tile_h = 0;
    try {
      CalcDevMtx(page);
    } catch (...) {
      m_tile_x = x, m_tile_y = y, m_tile_w = w, m_tile_h = h;
      throw;
    }
  }
  const Int64 W = m_width, H = m_height;
  const Int64 a = tile_width > 0 ? tile_width : W, b = tile_height > 0 ? tile_height : H;
  if (W <= a && H <= b) return false;
  TileScope scope(*this, m_width, m_height);
  const Int64 columns = (W + a - 1) / a, rows = (H + b - 1) / b;
  const int digits = static_cast<int>(std::floor(std::max(std::log10(double(columns)), std::log10(double(rows))))) + 1;

  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  // The extension starts at the last dot that is not one of the name's
  // leading dots.
  std::string extension;
  const size_t first = stem.find_first_not_of('.');
  const size_t dot = stem.find_last_of('.');
  if (first != std::string::npos && dot != std::string::npos && dot > first) {
    extension = stem.substr(dot);
    stem.resize(dot);
  }
  ExportHints tile_hints = hints;
  tile_hints.tile_width = tile_hints.tile_height = 0;
  for (Int64 r = 0; r < rows; ++r) {
    for (Int64 c = 0; c < columns; ++c) {
      SetTile(static_cast<Int32>(a), static_cast<Int32>(b), static_cast<Int32>(c), static_cast<Int32>(r), scope);
      const std::string name =
          dir + stem + "_" + ZeroPadded(r, digits) + "_" + ZeroPadded(c, digits) + extension;
      TempOutputFile file(name);
      // A cancelled tile is left out; the next one is tried.
      if (Export(page, file.Get(), format, tile_hints)) {
        file.Commit();
        if (written) written->push_back(name);
      }
    }
  }
  return true;
}

void PDFDraw::InitBuffer(bool cmyk, bool transparent) {
  // What the last export saw of the buffer holds only until now.
  const bool white_known = m_white_known;
  m_white_known = false;
  const UInt64 stride = 4 * static_cast<UInt64>(m_width);
  const UInt64 size = stride * static_cast<UInt64>(m_height);
  if (stride > 0x7FFFFFFF || size > kMaxBufferBytes || size == 0)
    KYV_THROW("size <= kMaxBufferBytes", "Bad image dimensions");
  const bool fresh = size != m_buffer_capacity;
  if (fresh) {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_buffer_capacity = 0;
    // A page of several MiB goes in large pages where the system has them:
    // text is painted a few rows at a time all over the page. So does a
    // page a little under a large page (a first page at 72 dpi), in one:
    // touched fresh, it costs one fault instead of hundreds.
    constexpr UInt64 kLarge = Common::Platform::kLargePageBytes;
    const UInt64 rounded = (size + kLarge - 1) / kLarge * kLarge;
    const bool large = size >= 2 * kLarge || (size >= kLarge / 2 && (rounded - size) * 8 <= rounded);
    const UInt64 room = large && size < 2 * kLarge ? rounded : size;
    void* p = nullptr;
    if (posix_memalign(&p, large ? kLarge : 16, static_cast<size_t>(room)) != 0 || !p)
      throw Common::BadAllocException("_buf", __LINE__, __FILE__, KYV_FUNCTION,
                                      "unable to allocate render buffer", 0);
    if (large) Common::Platform::AdviseLargePages(p, static_cast<size_t>(room));
    m_buffer = static_cast<UChar*>(p);
    m_buffer_capacity = size;
  }
  m_stride = static_cast<Int32>(stride);
  // A CMYK page starts as no ink; an RGB page as opaque white, or as
  // nothing at all when the page is transparent.
  if (cmyk || transparent) {
    FillBuffer(0, static_cast<size_t>(size), fresh);
  } else if (white_known && m_white_stride == m_stride && m_white_rows == m_height) {
    // The last page's export left every row white.
  } else {
    FillBuffer(255, static_cast<size_t>(size), fresh);
  }
}

void PDFDraw::FillBuffer(int value, size_t size, bool fresh) {
  // Fresh memory is zeroed by the system on first touch, in the thread that
  // touches it: on a page of many MiB that costs as much as the fill, so the
  // fill is shared out a large page at a time, with one helper. More helpers
  // end it little sooner, as they queue for the same memory, yet cost more
  // CPU than they save: each starts a thread, and every block the process
  // unmaps afterwards is flushed on each core its threads ran on.
  constexpr size_t kPart = Common::Platform::kLargePageBytes;
  constexpr int kFillThreads = 2;
  if (!fresh || size < 8 * kPart) {
    std::memset(m_buffer, value, size);
    return;
  }
  UChar* const buffer = m_buffer;
  // Never more than the caller allows (a one-thread run gets no helper).
  RunParts(std::min(kFillThreads, SliceThreadLimit()), static_cast<long long>((size + kPart - 1) / kPart), [&](long long i) {
    const size_t at = static_cast<size_t>(i) * kPart;
    std::memset(buffer + at, value, std::min(kPart, size - at));
  });
}

namespace {

// True for the page of a one-page document that only wraps an XFA form.
bool IsXFAWrapperPage(const Page& page) {
  SDF::Obj* obj = page.GetSDFObj();
  SDF::SDFDoc* doc = obj != nullptr ? obj->GetDoc() : nullptr;
  if (doc == nullptr) return false;
  SDF::Obj* trailer = doc->GetTrailer();
  SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* flag = SDF::Obj::IsDict(root) ? root->FindObj("NeedsRendering") : nullptr;
  if (!SDF::Obj::IsBool(flag) || !flag->GetBool()) return false;
  return DocumentNeedsRendering(*doc, IMPL_KYV_PDFDocGetPageCount(doc));
}

// The notice stamp of an XFA wrapper on the page's visible box, drawn from
// a scratch document that goes with the call.
void DrawXFANotice(Render::AnnotRenderer& annots, const Page& page, const Rect& clip) {
  PDFDoc scratch;
  SDF::SDFDoc& doc = *scratch.GetSDFDoc();
  Rect box = page.GetCropBox();
  box.Normalize();
  SDF::Obj* stamp = Annots::CreateXFANoticeStamp(doc, box);
  SDF::Obj* appearance = Annot(stamp).GetAppearance(Annot::e_normal);
  if (appearance == nullptr) return;
  Rect visible = box;
  if (!visible.IntersectRect(box, clip)) return;
  annots.RastFormAp(Annot(stamp), box, appearance, visible);
}

// Whether the file ends inside one of the page's content streams.
bool ContentCutShort(const Page& page) {
  SDF::Obj* obj = page.GetSDFObj();
  SDF::Obj* contents = obj ? obj->FindObj("Contents") : nullptr;
  if (!contents) return false;
  auto cut = [](SDF::Obj* o) {
    if (o && o->IsIndirect()) o = o->GetDirect(true);
    const auto* stream = dynamic_cast<const SDF::FileStream*>(o);
    return stream && stream->IsCutShort();
  };
  if (contents->IsArray()) {
    for (Int32 i = 0, n = contents->Size(); i < n; ++i)
      if (cut(contents->GetAt(i))) return true;
    return false;
  }
  return cut(contents);
}

}  // namespace

void PDFDraw::DrawPage(const Page& page, Int32 kind, bool opaque) {
  if (kind < kRGBA || kind > kCMYK) return;
  m_page_cut_short = false;
  const Common::Matrix2D m = CalcDevMtx(page);
  const bool cmyk = kind == kCMYK;
  const bool transparent =
      !cmyk && m_page_transparent && !opaque && (kind == kRGBA || kind == kBGRA || kind == kGrayAlpha);
  Render::PageSetup setup;
  const Rect* clip = m_region.Width() * m_region.Height() != 0 ? &m_region : nullptr;
  const bool drawn = Render::RastBegin(page, m_page_box, clip, m_overprint, false, setup);
  // Overprint is simulated in ink: a page in another colour model that may
  // overprint is drawn in CMYK and converted once at the end.
  const bool ink = !cmyk && !transparent && drawn && setup.overprint && Render::PageMayOverprint(page);
  InitBuffer(cmyk || ink, transparent);

  Render::Surface surface(m_buffer, m_width, m_height, m_stride,
                          cmyk || ink ? Render::SurfaceKind::kCMYK : Render::SurfaceKind::kBGRA);
  if (!m_touched) m_touched = std::make_unique<Render::TouchedRows>();
  m_touched->Reset(m_width, m_height);
  surface.SetTouchedRows(m_touched.get());
  if (m_tile_w > 0 && m_tile_h > 0)
    surface.SetDrawingExtent(Rect(-double(m_tile_x), -double(m_tile_y), double(m_page_width) - m_tile_x,
                                  double(m_page_height) - m_tile_y));
  surface.SetAntiAliasing(m_anti_alias);
  surface.SetGamma(m_gamma);
  Render::Surface::ThinLines thin;
  thin.hairline_scale = m_hairline_scale;
  thin.grid_fit = m_grid_fit;
  thin.stroke_adjust = m_stroke_adjust;
  thin.page_scale = m.GetMeanScale();
  surface.SetThinLines(thin);
  m_spots.reset();
  if (m_want_spots && cmyk) {
    m_spots = std::make_unique<Render::SpotPlanes>(m_width, m_height);
    surface.SetSpotPlanes(m_spots.get());
  }
  if (drawn) {
    // What goes wrong while drawing is reported and leaves the page as far
    // as it got. A one-page XFA wrapper shows a notice instead of its
    // content.
    const auto report = [this](const char* text) { ReportError(text); };
    const bool xfa_notice = IsXFAWrapperPage(page);
    ReportingFailures([&] {
      if (xfa_notice) {
        Render::AnnotRenderer notice(surface, m, m_error_proc, m_error_data);
        notice.SetImageSmoothing(m_image_smoothing);
        Rect clip_box = page.GetCropBox();
        clip_box.Normalize();
        if (clip != nullptr && !clip_box.IntersectRect(Rect(clip_box), *clip)) clip_box = Rect();
        DrawXFANotice(notice, page, clip_box);
      } else if (m_drawer) {
        m_drawer(page, surface, m, setup);
      } else {
        SDF::Obj* obj = page.GetSDFObj();
        const std::shared_ptr<DispCache> home = DispCache::ForDocument(obj ? obj->GetDoc() : nullptr);
        // The document's glyph coverage, lent for the page and handed back
        // after the renderer is gone, also when drawing fails.
        struct LentGlyphs {
          Render::GlyphCacheShelf* shelf = nullptr;
          std::unique_ptr<Render::GlyphCache> cache;
          ~LentGlyphs() {
            if (shelf) shelf->Return(std::move(cache));
          }
        } glyphs;
        if (home) {
          glyphs.cache = home->GetGlyphs().Borrow(surface.GetGamma());
          glyphs.shelf = &home->GetGlyphs();
        }
        Render::PageRenderer renderer(surface, m, m_error_proc, m_error_data);
        renderer.SetImageSmoothing(m_image_smoothing);
        renderer.SetCancel(m_cancel);
        renderer.SetGlyphCache(glyphs.cache.get());
        if (m_viewer_cache) renderer.SetDispCache(home);
        renderer.DrawPage(page, setup);
      }
    }, report);
    // A file cut inside the page's content leaves what was read drawn; the
    // page is told to be damaged rather than passed as complete.
    try {
      m_page_cut_short = ContentCutShort(page);
    } catch (const Common::Exception&) {
    }
    if (m_page_cut_short) ReportError("The page content is cut short: the file ends inside it.");
    // Annotations go on top of the content; each failing one is reported
    // by the pass itself.
    if (m_draw_annotations && !(m_cancel && m_cancel->load())) {
      ReportingFailures([&] {
        Render::AnnotRenderer annots(surface, m, m_error_proc, m_error_data);
        annots.SetPrintMode(m_print_mode);
        annots.SetImageSmoothing(m_image_smoothing);
        if (!m_annot_states.empty()) annots.SetSkip([this](SDF::Obj* a) { return GetAnnotationState(a) == 3; });
        annots.RenderAnnotsImpl(page, setup);
      }, report);
    }
    if (m_overlay && !(m_cancel && m_cancel->load())) {
      // Over everything, clipped by nothing the content set.
      surface.SetClipRegion(nullptr);
      surface.SetPaint(nullptr);
      surface.SetOverprintKeep(0);
      ReportingFailures([&] { m_overlay(surface, m); }, report);
    }
  }

  const UInt32 w = m_width, h = m_height;
  UChar* buf = m_buffer;
  if (ink) {
    m_touched->MarkAll();
    // The ink page into opaque BGRA, through the colour subsystem's CMYK.
    const ColorSpace device_cmyk = ColorSpace::CreateDeviceCMYK();
    std::vector<UChar> rgb(static_cast<size_t>(w) * 3);
    for (UInt32 y = 0; y < h; ++y) {
      UChar* p = buf + static_cast<size_t>(y) * m_stride;
      device_cmyk.Convert2RGB(p, UInt64(w) * 4, rgb.data());
      for (UInt32 x = 0; x < w; ++x, p += 4) {
        p[0] = rgb[x * 3 + 2];
        p[1] = rgb[x * 3 + 1];
        p[2] = rgb[x * 3];
        p[3] = 255;
      }
    }
  }

  if (m_keep_working) {
    m_working.assign(buf, buf + size_t(m_stride) * h);
    m_working_width = w;
    m_working_height = h;
    m_working_cmyk = cmyk;
  } else {
    std::vector<UChar>().swap(m_working);
  }
  ConvertWorking(kind);
}

void PDFDraw::ConvertWorking(Int32 kind) {
  const UInt32 w = m_width, h = m_height;
  UChar* buf = m_buffer;
  // Conversions in place, row by row from the four-byte working layout.
  switch (kind) {
    case kRGBA:
      for (UInt32 y = 0; y < h; ++y) {
        UChar* p = buf + static_cast<size_t>(y) * m_stride;
        for (UInt32 x = 0; x < w; ++x, p += 4) std::swap(p[0], p[2]);
      }
      break;
    case kBGRA:
    case kCMYK:
      break;
    case kRGB:
    case kBGR:
    case kGray:
    case kGrayAlpha: {
      const UInt32 bpp = kind == kGray ? 1 : kind == kGrayAlpha ? 2 : 3;
      const Int32 new_stride = static_cast<Int32>((bpp * w + 3) & ~3u);
      // One loop per layout, so that each row is a plain pass.
      for (UInt32 y = 0; y < h; ++y) {
        const UChar* s = buf + static_cast<size_t>(y) * m_stride;
        UChar* d = buf + static_cast<size_t>(y) * new_stride;
        if (kind == kRGB || kind == kBGR) {
          // Each row moves down or stays, which the packing allows.
          Filters::PackBGRXRow(s, d, w, kind == kRGB);
          continue;
        }
        switch (kind) {
          case kGray:
            for (UInt32 x = 0; x < w; ++x, s += 4)
              *d++ = static_cast<UChar>(Mul255(s[2], 76) + Mul255(s[1], 150) + Mul255(s[0], 29));
            break;
          default:
            for (UInt32 x = 0; x < w; ++x, s += 4) {
              const UChar a = s[3];
              *d++ = static_cast<UChar>(Mul255(s[2], 76) + Mul255(s[1], 150) + Mul255(s[0], 29));
              *d++ = a;
            }
            break;
        }
      }
      m_stride = new_stride;
      // The tail the narrower rows left goes back to the system while the
      // page is encoded; the next page's clearing takes it again.
      if (m_release_tail)
        Common::Platform::ReleasePages(buf + UInt64(new_stride) * h,
                                       size_t(m_buffer_capacity - UInt64(new_stride) * h));
      break;
    }
    default:
      break;
  }
}

const UChar* PDFDraw::GetBitmapUpdateOnly(Int32& width, Int32& height, Int32& stride, double& dpi, Int32 kind) {
  // Only what the kept page can give: ink for CMYK, light for the others.
  if (m_working.empty() || kind < kRGBA || kind > kCMYK || (kind == kCMYK) != m_working_cmyk) return nullptr;
  m_width = m_working_width;
  m_height = m_working_height;
  InitBuffer(true, false);
  std::memcpy(m_buffer, m_working.data(), m_working.size());
  ConvertWorking(kind);
  width = static_cast<Int32>(m_width);
  height = static_cast<Int32>(m_height);
  stride = m_stride;
  dpi = m_used_dpi;
  return m_buffer;
}

const UChar* PDFDraw::GetBitmap(const Page& page, Int32& width, Int32& height, Int32& stride,
                                double& dpi, Int32 kind, bool) {
  DrawPage(page, kind, !m_page_transparent);
  if (m_drawn_proc) m_drawn_proc(m_drawn_data);
  width = static_cast<Int32>(m_width);
  height = static_cast<Int32>(m_height);
  stride = m_stride;
  dpi = m_used_dpi;
  return m_buffer;
}

Int32 PDFDraw::GetExportFormat(const char* format) {
  const std::string f = format ? format : "";
  if (f == "PNG8" || f == "png8") return e_png8;
  if (f == "PNG" || f == "png") return e_png;
  if (f == "JPEG" || f == "jpeg" || f == "JPG" || f == "jpg") return e_jpeg;
  if (f == "TIFF8" || f == "tiff8" || f == "TIF8" || f == "tif8") return e_tiff8;
  if (f == "TIFF" || f == "tiff" || f == "TIF" || f == "tif") return e_tiff;
  if (f == "BMP" || f == "bmp") return e_bmp;
  if (f == "RAW" || f == "raw") return e_raw;
  return e_unsupported;
}

void PDFDraw::ShownPageSize(const Page& page, double& width, double& height) const {
  Rect region = m_region;
  if (region.Width() * region.Height() == 0) region = page.GetBox(m_page_box);
  region.Normalize();
  width = std::max(1.0, region.Width());
  height = std::max(1.0, region.Height());
  if ((page.GetRotation() + m_rotate) % 2) std::swap(width, height);
}

void PDFDraw::DrawSeparations(const Page& page) {
  const bool saved = m_page_transparent;
  m_page_transparent = true;
  m_want_spots = true;
  try {
    DrawPage(page, kCMYK, true);
  } catch (...) {
    m_page_transparent = saved;
    m_want_spots = false;
    throw;
  }
  m_page_transparent = saved;
  m_want_spots = false;
}

void PDFDraw::ExportSeparationsTIFF(const Page& page, std::FILE* out) {
  DrawSeparations(page);
  double pw, ph;
  ShownPageSize(page, pw, ph);
  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  const size_t spots = m_spots ? m_spots->Count() : 0;
  std::vector<Filters::TIF::Separation> channels(4 + spots);
  for (int i = 0; i < 4; ++i) {
    channels[i].height = m_height;
    channels[i].width = m_width;
    channels[i].step = 4;
    channels[i].stride = static_cast<UInt32>(m_stride);
    channels[i].data = m_buffer;
    channels[i].name = kNames[i];
    channels[i].index = static_cast<UInt32>(i);
  }
  for (size_t i = 0; i < spots; ++i) {
    Filters::TIF::Separation& ch = channels[4 + i];
    ch.height = m_height;
    ch.width = m_width;
    ch.step = 1;
    ch.stride = m_width;
    ch.data = m_spots->Plane(i);
    // Ink names are NUL-separated in the file, and "Alpha" would pass for
    // the alpha channel.
    ch.name = m_spots->Name(i);
    std::replace(ch.name.begin(), ch.name.end(), '\0', '_');
    if (ch.name == "Alpha") ch.name = "Alpha_";
    ch.index = 0;
  }
  Filters::TIF::TIFFCompressSeparations(out, channels.data(), static_cast<UInt32>(channels.size()),
                                        m_width * 72.0 / pw, m_height * 72.0 / ph);
}

bool PDFDraw::Export(const Page& page, std::FILE* out, const char* format, const ExportHints& hints) {
  Int32 code = GetExportFormat(format);
  const bool mono = hints.mono;
  const bool gray = mono || hints.color_space == ExportHints::kGray;
  const bool cmyk = hints.color_space == ExportHints::kCMYK;
  const bool separations = hints.color_space == ExportHints::kSeparation;
  if (gray && code == e_png8) code = e_png;
  if (gray && code == e_tiff8) code = e_tiff;
  Int32 w = 0, h = 0, stride = 0;
  double dpi = 0;
  const bool transparent = m_page_transparent;
  // Raw rows go out at once, with no encoder's memory beside them: the
  // tail of the page buffer stays for the next page.
  struct TailRule {
    bool& release;
    TailRule(bool& r, bool value) : release(r) { release = value; }
    ~TailRule() { release = true; }
  } tail_rule(m_release_tail, code != e_raw);

  switch (code) {
    case e_png8: {
      const UChar* rgba = GetBitmap(page, w, h, stride, dpi, kRGBA);
      Quant::ImageQuant quant;
      quant.Convert(rgba, static_cast<UInt32>(w), static_cast<UInt32>(h), static_cast<UInt32>(stride));
      // A transparent page keeps its alpha in the palette (a tRNS chunk).
      Filters::PNG::PNGCompress(out, quant.GetData(), quant.GetHeight(), quant.GetWidth(),
                                quant.GetStride(), 4, 8, quant.GetPaletteRGB(), dpi,
                                transparent ? quant.GetPaletteAlpha() : nullptr, 256, -1);
      return true;
    }
    case e_png:
    case e_tiff:
    case e_raw: {
      if (code == e_tiff && separations) {
        ExportSeparationsTIFF(page, out);
        return true;
      }
      if (code == e_tiff && cmyk && !mono) {
        const UChar* data = GetBitmap(page, w, h, stride, dpi, kCMYK);
        Filters::TIF::TIFFCompress(out, data, static_cast<UInt32>(h), static_cast<UInt32>(w),
                                   static_cast<UInt32>(stride), 4, 8, nullptr, dpi, dpi);
        return true;
      }
      if (mono && code != e_raw) {
        const UChar* data = GetBitmap(page, w, h, stride, dpi, kGray);
        Quant::ReducedImage bits = Quant::ReducedImage::ToMonochrome(
            data, static_cast<UInt32>(w), static_cast<UInt32>(h), static_cast<UInt32>(stride), hints.dither);
        if (code == e_png)
          Filters::PNG::PNGCompress(out, bits.GetData(), bits.GetHeight(), bits.GetWidth(),
                                    bits.GetStride(), 0, 1, nullptr, dpi, nullptr, 0, -1);
        else
          // The TIFF writer stores 1-bit gray with white as zero and inverts
          // on the way, so it gets black as set bits.
          Filters::TIF::TIFFCompress(out, bits.GetData(), bits.GetHeight(), bits.GetWidth(),
                                     bits.GetStride(), 0, 1, nullptr, dpi, dpi);
        return true;
      }
      const Int32 kind = transparent ? (gray ? kGrayAlpha : kRGBA) : (gray ? kGray : kRGB);
      if (code == e_raw && kind == kRGB) {
        // Drawn in the working layout and narrowed a band of rows at a time
        // into a small buffer that goes straight out, instead of narrowing
        // the whole page in place and reading it back to write it.
        DrawPage(page, kBGRA, true);
        if (m_drawn_proc) m_drawn_proc(m_drawn_data);
        const size_t row = 3 * static_cast<size_t>(m_width);
        const size_t rows = std::max<size_t>(1, (size_t(1) << 16) / std::max<size_t>(row, 1));
        std::vector<UChar> band(rows * row, 255);
        // Per band row, the columns that may not be white since it last
        // went out.
        std::vector<std::pair<UInt32, UInt32>> band_used(rows, {0, 0});
        if (std::fflush(out) != 0) KYV_THROW("fflush", "Failed to write the image file");
        const int fd = fileno(out);
        for (UInt32 y = 0; y < m_height;) {
          const UInt32 n = static_cast<UInt32>(std::min<size_t>(rows, m_height - y));
          for (UInt32 i = 0; i < n; ++i) {
            // Only the columns the page painted are read: the buffer was
            // white before, so the rest of the row is white.
            UInt32 x0, x1;
            m_touched->Row(y + i, x0, x1);
            if (x1 <= x0) x0 = x1 = 0;
            UChar* dst = band.data() + i * row;
            auto& [used0, used1] = band_used[i];
            auto whiten = [dst](UInt32 a, UInt32 b) {
              if (a < b) std::memset(dst + 3 * size_t(a), 255, 3 * size_t(b - a));
            };
            whiten(used0, std::min(used1, x0));
            whiten(std::max(used0, x1), used1);
            used0 = x0;
            used1 = x1;
            if (x1 == x0) continue;
            UChar* src = m_buffer + static_cast<size_t>(y + i) * m_stride + 4 * size_t(x0);
            dst += 3 * size_t(x0);
            const UInt32 w = x1 - x0;
            Filters::PackBGRXRowWhiten(src, dst, w);
          }
          WriteThrough(fd, band.data(), n * row);
          y += n;
        }
        m_white_known = true;
        m_white_stride = m_stride;
        m_white_rows = m_height;
        ResyncStream(out, fd);
        return true;
      }
      if (code == e_png && kind == kRGB) {
        // Read by the encoder's lanes in the working layout, each band as it
        // is filtered, instead of narrowed first in a pass over the whole
        // page on this thread.
        DrawPage(page, kBGRA, true);
        if (m_drawn_proc) m_drawn_proc(m_drawn_data);
        Filters::PNG::PNGCompress(out, m_buffer, m_height, m_width, static_cast<UInt32>(m_stride),
                                  Filters::PNG::kPixelsBGRX, 8, nullptr, m_used_dpi, nullptr, 0, -1);
        return true;
      }
      const UChar* data = GetBitmap(page, w, h, stride, dpi, kind);
      const int pixel_kind = (gray ? 0 : 2) + (transparent ? 1 : 0);
      if (code == e_png) {
        Filters::PNG::PNGCompress(out, data, static_cast<UInt32>(h), static_cast<UInt32>(w),
                                  static_cast<UInt32>(stride), pixel_kind, 8, nullptr, dpi, nullptr, 0, -1);
      } else if (code == e_tiff) {
        Filters::TIF::TIFFCompress(out, data, static_cast<UInt32>(h), static_cast<UInt32>(w),
                                   static_cast<UInt32>(stride), pixel_kind, 8, nullptr, dpi, dpi);
      } else {
        const size_t bpp = gray ? (transparent ? 2 : 1) : (transparent ? 4 : 3);
        const size_t row = bpp * static_cast<size_t>(w);
        for (Int32 y = 0; y < h; ++y)
          if (std::fwrite(data + static_cast<size_t>(y) * stride, 1, row, out) != row)
            KYV_THROW("fwrite", "Failed to write the image file");
        if (std::fflush(out) != 0) KYV_THROW("fflush", "Failed to write the image file");
      }
      return true;
    }
    case e_jpeg: {
      const UChar* data = GetBitmap(page, w, h, stride, dpi, gray ? kGray : kRGB);
      double q = hints.quality.value_or(60);
      int quality = q != q ? 60 : static_cast<int>(std::clamp(q, 10.0, 100.0));
      Filters::JPEG::JPEGCompress(out, data, static_cast<UInt32>(h), static_cast<UInt32>(w),
                                  static_cast<UInt32>(stride), gray ? 0 : 1, quality, dpi, false);
      return true;
    }
    case e_tiff8: {
      const UChar* rgba = GetBitmap(page, w, h, stride, dpi, kRGBA);
      Quant::ReducedImage pal = Quant::ReducedImage::ToPalette(
          rgba, static_cast<UInt32>(w), static_cast<UInt32>(h), static_cast<UInt32>(stride), hints.dither);
      if (transparent) {
        // A TIFF colour map has no alpha: each index is followed by the
        // pixel's own alpha sample.
        const std::vector<UChar> rows = pal.IndexesWithAlpha(rgba, static_cast<UInt32>(stride));
        Filters::TIF::TIFFCompress(out, rows.data(), pal.GetHeight(), pal.GetWidth(),
                                   2 * pal.GetWidth(), 6, 8, pal.GetPaletteRGB(), dpi, dpi);
        return true;
      }
      Filters::TIF::TIFFCompress(out, pal.GetData(), pal.GetHeight(), pal.GetWidth(), pal.GetStride(),
                                 5, 8, pal.GetPaletteRGB(), dpi, dpi);
      return true;
    }
    case e_bmp: {
      const UChar* data = GetBitmap(page, w, h, stride, dpi, gray ? kGray : kRGB);
      Filters::BMP::WriteBMP(out, data, h, w, stride, gray);
      return true;
    }
    default:
      throw Common::Exception("false", __LINE__, __FILE__, "PDFDraw::Export",
                              "The specified file format is not supported.", 0);
  }
}

bool PDFDraw::ExportSeparationFiles(const Page& page, const std::string& path, const char* format,
                                    Int32 code, const ExportHints& hints) {
  DrawSeparations(page);
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);

  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<UChar> plane(static_cast<size_t>((m_width + 3) & ~3u) * m_height);
  const UInt32 plane_stride = (m_width + 3) & ~3u;
  std::set<std::string> used;
  const size_t spots = m_spots ? m_spots->Count() : 0;
  for (size_t ch = 0; ch < 4 + spots; ++ch) {
    // Planes are written as gray images of the ink: no ink is white.
    const UChar* src = ch < 4 ? m_buffer + ch : m_spots->Plane(ch - 4);
    const size_t src_stride = ch < 4 ? static_cast<size_t>(m_stride) : m_width;
    const size_t src_step = ch < 4 ? 4 : 1;
    for (UInt32 y = 0; y < m_height; ++y) {
      const UChar* s = src + static_cast<size_t>(y) * src_stride;
      UChar* d = plane.data() + static_cast<size_t>(y) * plane_stride;
      for (UInt32 x = 0; x < m_width; ++x, s += src_step) d[x] = static_cast<UChar>(255 - *s);
    }
    const std::string colorant = ch < 4 ? std::string(kNames[ch]) : m_spots->Name(ch - 4);
    std::string name = SanitizeColorantName(colorant);
    for (int n = 2; used.count(name); ++n) name = SanitizeColorantName(colorant) + "_" + std::to_string(n);
    used.insert(name);
    TempOutputFile file(dir + stem + "_" + name + "." + format);
    if (code == e_jpeg) {
      const double q = hints.quality.value_or(95);
      Filters::JPEG::JPEGCompress(file.Get(), plane.data(), m_height, m_width, plane_stride, 0,
                                  static_cast<int>(std::clamp(q, 10.0, 100.0)), m_used_dpi, false);
    } else if (code == e_bmp) {
      Filters::BMP::WriteBMP(file.Get(), plane.data(), static_cast<Int32>(m_height),
                             static_cast<Int32>(m_width), static_cast<Int32>(plane_stride), true);
    } else {
      Filters::PNG::PNGCompress(file.Get(), plane.data(), m_height, m_width, plane_stride, 0, 8,
                                nullptr, m_used_dpi, nullptr, 0, -1);
    }
    file.Commit();
  }
  return true;
}

bool PDFDraw::Export(const Page& page, const std::string& path, const char* format,
                     const ExportHints& hints) {
  const Int32 code = GetExportFormat(format);
  if (hints.color_space == ExportHints::kSeparation && (code == e_png || code == e_jpeg || code == e_bmp))
    return ExportSeparationFiles(page, path, format, code, hints);
  if ((hints.tile_width != 0 || hints.tile_height != 0) &&
      ExportTiles(page, path, format, hints.tile_width, hints.tile_height, hints))
    return true;
  TempOutputFile file(path);
  const bool done = Export(page, file.Get(), format, hints);
  if (done) file.Commit();
  return done;
}

}  // namespace PDF
}  // namespace kyv
