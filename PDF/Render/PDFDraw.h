#pragma once
#include <map>
#include <mutex>
#include <vector>
// Turns one page into a pixel buffer and writes it as an image file. Holds
// the settings expressed in page terms (resolution or target size, page box,
// rotation, transparency), computes the device matrix, sizes the buffer and
// lets the rasteriser draw into it.
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"
#include "PDF/Render/PageSetup.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {
class Page;
namespace Render {
class SpotPlanes;
class TouchedRows;
}

// What the page export is told besides the format.
struct ExportHints {
  enum ColorSpace { kDefault, kGray, kCMYK, kSeparation };
  ColorSpace color_space = kDefault;
  bool mono = false;       // 1-bit output (implies gray)
  bool dither = false;     // error diffusion for 1-bit and the TIFF palette
  std::optional<double> quality;  // JPEG quality; 60 when absent
  // "TileSize": the page is written as tiles of at most this many pixels
  // (0 for a side means the whole page's), each to a file of its own.
  Int32 tile_width = 0;
  Int32 tile_height = 0;
};

// Reads a "TileSize" hint into `hints`: a number n (n × n), or [w] (w × w),
// or [w, h]; each value as its absolute value rounded to the nearest integer
// (halves to even), anything but a number as 0. Null leaves no tiles.
void ReadTileSize(SDF::Obj* value, ExportHints& hints);

class PDFDraw;

// A tile export in progress on a PDFDraw: it records the full page size,
// lets the draw be cut into tiles and, when it ends (also by an
// exception), removes the tile and restores the viewer-cache setting.
class TileScope {
public:
  TileScope(PDFDraw& draw, UInt32 full_width, UInt32 full_height);
  ~TileScope();
  TileScope(const TileScope&) = delete;
  TileScope& operator=(const TileScope&) = delete;
  UInt32 GetFullWidth() const { return m_full_width; }
  UInt32 GetFullHeight() const { return m_full_height; }
  PDFDraw& GetDraw() const { return m_draw; }

private:
  PDFDraw& m_draw;
  UInt32 m_full_width;
  UInt32 m_full_height;
  bool m_saved_viewer_cache;
};

class PDFDraw {
public:
  // Pixel kinds of DrawPage and GetBitmap.
  enum PixelKind : Int32 { kRGBA = 0, kBGRA = 1, kRGB = 2, kBGR = 3, kGray = 4, kGrayAlpha = 5, kCMYK = 6 };
  // Export format codes.
  enum Format : Int32 { e_png8 = 0, e_png = 1, e_jpeg = 2, e_tiff8 = 3, e_tiff = 4, e_bmp = 5, e_raw = 6, e_unsupported = 7 };

  // The largest pixel buffer a page may ask for, in bytes of the working
  // four-byte layout.
  static constexpr UInt64 kMaxBufferBytes = UInt64(1) << 31;

  explicit PDFDraw(double dpi = 92);
  // Draws every page's contents with `drawer` in place of the content
  // reader (tests paint stand-in content this way); a null drawer reads the
  // contents as usual.
  PDFDraw(double dpi, Render::PageContentDrawer drawer);
  ~PDFDraw();
  PDFDraw(const PDFDraw&) = delete;
  PDFDraw& operator=(const PDFDraw&) = delete;

  // Resolution mode.
  void SetDPI(double dpi);
  // Size mode: 0 means not given.
  void SetImageSize(Int32 width, Int32 height, bool preserve_aspect = true, bool shrink_to_fit = false);
  void SetPageBox(Int32 box);
  // A rectangle in page space that replaces the page box (the clip option).
  void SetRegion(const Rect& region);
  void SetRotate(Int32 quarter_turns);
  void SetPageTransparent(bool transparent) { m_page_transparent = transparent; }
  void SetGamma(double gamma) { m_gamma = gamma; }
  // Thin lines: grid fit draws zero-width lines 1.4 pixels wide on the
  // pixel grid; stroke adjust draws other lines thinner than a pixel one
  // pixel wide (on by default; never glyph outlines). The scale multiplies
  // the 0.35-pixel width of zero-width lines (its absolute value is kept).
  // A flag another thread may raise to stop drawing a page (borrowed; null
  // for never): the page keeps what was drawn until then.
  void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
  void SetThinLineAdjustment(bool grid_fit, bool stroke_adjust) {
    m_grid_fit = grid_fit;
    m_stroke_adjust = stroke_adjust;
  }
  void SetThinLineScale(double scale) { m_hairline_scale = scale < 0 ? -scale : scale; }
  void GetThinLineAdjustment(bool& grid_fit, bool& stroke_adjust) const {
    grid_fit = m_grid_fit;
    stroke_adjust = m_stroke_adjust;
  }
  void SetOverprint(Int32 mode) { m_overprint = mode; }
  void SetImageSmoothing(bool smoothing, bool high_quality = false);
  // The display-list cache (on by default): each page and each form,
  // pattern, soft mask and Type 3 glyph on it is recorded when first read
  // and replayed afterwards, with the images decoded for it, by every
  // later draw of the same document. Off: content is parsed at every draw.
  void SetViewerCache(bool on) { m_viewer_cache = on; }
  bool GetViewerCache() const { return m_viewer_cache; }
  void SetAntiAliasing(bool on) { m_anti_alias = on; }
  void SetPrintMode(bool on) { m_print_mode = on; }
  void SetDrawAnnotations(bool on) { m_draw_annotations = on; }
  // Painted over each page drawn, after its annotations; null for none.
  void SetOverlay(Render::PageOverlayDrawer overlay) { m_overlay = std::move(overlay); }
  // The state of an annotation for the annotation pass: a viewer that
  // draws an annotation itself (while it is edited) records a state other
  // than 0, and the pass leaves it out; 0 forgets it. Kept per annotation
  // object and its document; a null object, or one of no document, changes
  // nothing.
  void RecordAnnotationState(SDF::Obj* annot, Int32 state);
  // 0 for an annotation without a recorded state, or recorded for another
  // document than its own now.
  Int32 GetAnnotationState(SDF::Obj* annot) const;
  void SetErrorReportProc(void (*proc)(const char* text, void* data), void* data);
  // Called each time a page has been drawn into the buffer, before it is
  // encoded: a caller drawing several pages at once lets the next page be
  // drawn from here while this one is encoded.
  void SetDrawnProc(void (*proc)(void* data), void* data) {
    m_drawn_proc = proc;
    m_drawn_data = data;
  }

  // The device matrix of `page`; sets the pixel size and the resolution used.
  Common::Matrix2D CalcDevMtx(const Page& page);

  // Renders `page` into the owned buffer in `kind`.
  void DrawPage(const Page& page, Int32 kind, bool opaque);
  // Renders and hands out the buffer, valid until the next call.
  const UChar* GetBitmap(const Page& page, Int32& width, Int32& height, Int32& stride, double& dpi,
                         Int32 kind, bool demultiply = false);

  // Keeps a copy of each page drawn, as it was before its conversion to
  // the kind asked for, so that GetBitmapUpdateOnly can hand it out again.
  void SetKeepWorkingPage(bool on) {
    m_keep_working = on;
    if (!on) std::vector<UChar>().swap(m_working);
  }
  // Hands out the page drawn last again, in `kind`, without drawing it:
  // from the copy SetKeepWorkingPage kept. Null, changing nothing, when no
  // copy is kept or it cannot give `kind` (CMYK only from a page drawn in
  // CMYK, the other kinds only from one drawn in colour).
  const UChar* GetBitmapUpdateOnly(Int32& width, Int32& height, Int32& stride, double& dpi, Int32 kind);

  static Int32 GetExportFormat(const char* format);
  // Writes the page to `out` (open for reading and writing) in `format`.
  bool Export(const Page& page, std::FILE* out, const char* format, const ExportHints& hints);
  // Writes the page to the file `path` (UTF-8): the image goes to a temporary
  // file beside it that replaces `path` only when complete. Separations with
  // PNG, JPEG or BMP write one file per colorant beside `path`; a tile size
  // larger than nothing writes tiles as ExportTiles does.
  bool Export(const Page& page, const std::string& path, const char* format, const ExportHints& hints);
  // Writes the page as tiles of at most `tile_width` × `tile_height` pixels
  // (0 for the page's own width or height), row by row: "dir/stem_R_C.ext"
  // for `path` "dir/stem.ext", R and C zero-padded to the digits of the
  // larger count. False, writing nothing, when the page fits one tile.
  // The names written are added to `written` when given.
  bool ExportTiles(const Page& page, const std::string& path, const char* format, Int32 tile_width,
                   Int32 tile_height, const ExportHints& hints, std::vector<std::string>* written = nullptr);
  // Draws only the tile at `column`, `row` of a grid of `width` × `height`
  // tiles (0 for the full size) over the page size the scope recorded:
  // false, changing nothing, when the tile lies outside the page.
  bool SetTile(Int32 width, Int32 height, Int32 column, Int32 row, const TileScope& scope);
  // The tile drawn: its origin in the full page image and its size (0 × 0
  // when the whole page is drawn).
  Int32 GetTileX() const { return m_tile_x; }
  Int32 GetTileY() const { return m_tile_y; }
  Int32 GetTileWidth() const { return m_tile_w; }
  Int32 GetTileHeight() const { return m_tile_h; }

  // Renders `page` for separations: CMYK in the buffer and one plane per
  // spot ink of the page beside it (GetSpotPlanes, valid until the next
  // draw).
  void DrawSeparations(const Page& page);
  const Render::SpotPlanes* GetSpotPlanes() const { return m_spots.get(); }
  // The last drawn buffer (GetStride bytes a row); a raw export hands it
  // back white, since it clears each row as it writes it.
  const UChar* GetBuffer() const { return m_buffer; }

  // Whether the file ends inside the content of the page drawn last: the
  // page shows what could be read, and has been reported as damaged.
  bool IsPageCutShort() const { return m_page_cut_short; }

  UInt32 GetWidth() const { return m_width; }
  UInt32 GetHeight() const { return m_height; }
  Int32 GetStride() const { return m_stride; }
  double GetUsedDPI() const { return m_used_dpi; }
  Int32 GetOverprint() const { return m_overprint; }

private:
  void InitBuffer(bool cmyk, bool transparent);
  // Sets the `size` bytes of the buffer to `value`; `fresh` when it was
  // just allocated.
  void FillBuffer(int value, size_t size, bool fresh);
  // The buffer, drawn in the four-byte working layout, converted in place
  // to `kind`.
  void ConvertWorking(Int32 kind);
  void ReportError(const char* text) const;
  bool ExportSeparationFiles(const Page& page, const std::string& path, const char* format,
                             Int32 code, const ExportHints& hints);
  void ExportSeparationsTIFF(const Page& page, std::FILE* out);
  // The page's size in points as shown (both rotations applied).
  void ShownPageSize(const Page& page, double& width, double& height) const;

  UChar* m_buffer = nullptr;
  UInt64 m_buffer_capacity = 0;
  // A raw export leaves every row white (0xFF bytes), so that the next page
  // of the same size need not clear it: kept while `m_white_known`
  // (nothing else writes the buffer in between), for a buffer of
  // `m_white_stride` × `m_white_rows`.
  bool m_white_known = false;
  // Recorded annotation states: the annotation's document then, and 3.
  mutable std::mutex m_annot_state_lock;
  std::map<SDF::Obj*, std::pair<SDF::SDFDoc*, Int32>> m_annot_states;
  // The last page in the working layout, while SetKeepWorkingPage is on.
  bool m_keep_working = false;
  std::vector<UChar> m_working;
  UInt32 m_working_width = 0, m_working_height = 0;
  bool m_working_cmyk = false;
  Int32 m_white_stride = 0;
  UInt32 m_white_rows = 0;
  bool m_preserve_aspect = true;
  bool m_shrink_to_fit = false;
  bool m_page_transparent = false;
  double m_dpi;
  double m_used_dpi = 0;
  UInt32 m_width = 0;
  UInt32 m_height = 0;
  Int32 m_stride = 0;
  std::optional<Int32> m_req_width;
  std::optional<Int32> m_req_height;
  Int32 m_page_box = 1;
  Rect m_region;
  Int32 m_rotate = 0;
  double m_gamma = 0;
  Int32 m_overprint = 2;
  Render::PageContentDrawer m_drawer;
  Render::PageOverlayDrawer m_overlay;
  double m_hairline_scale = 1;
  bool m_grid_fit = false;
  bool m_stroke_adjust = true;
  const std::atomic<bool>* m_cancel = nullptr;
  bool m_image_smoothing = true;
  bool m_viewer_cache = true;
  bool m_anti_alias = true;
  bool m_print_mode = false;
  bool m_draw_annotations = true;
  bool m_page_cut_short = false;
  // The tile of the full page image that is drawn; a size of 0 draws it all.
  Int32 m_tile_x = 0;
  Int32 m_tile_y = 0;
  Int32 m_tile_w = 0;
  Int32 m_tile_h = 0;
  // The whole page's size in pixels when a tile of it is drawn.
  UInt32 m_page_width = 0;
  UInt32 m_page_height = 0;
  friend class TileScope;
  void (*m_error_proc)(const char*, void*) = nullptr;
  void* m_error_data = nullptr;
  void (*m_drawn_proc)(void*) = nullptr;
  void* m_drawn_data = nullptr;
  // Spot planes exist only while separations are drawn.
  bool m_want_spots = false;
  // A page narrowed to fewer bytes a pixel hands its unused tail back to
  // the system while it is encoded; a page written out as it stands keeps
  // it for the next page instead.
  bool m_release_tail = true;
  std::unique_ptr<Render::SpotPlanes> m_spots;
  // The columns of each row the last page painted: a raw export reads
  // only those and writes white for the rest.
  std::unique_ptr<Render::TouchedRows> m_touched;
};

// A colorant name as a safe file-name part: path separators, control bytes,
// a leading dot and ".." are replaced and the length is capped.
std::string SanitizeColorantName(const std::string& name);

}  // namespace PDF
}  // namespace kyv
