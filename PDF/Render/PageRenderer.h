#pragma once
// Element dispatch: reads a page's content with the content reader and draws
// what this renderer knows (filled and stroked paths in their colours,
// forms, text through its glyph outlines, images), limited by the clip that
// paths, text in the clipping render modes and form boxes set up, onto a
// surface. What it does not draw yet (shadings, patterns, Type 3 text) is
// skipped and reported once per page.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/GState.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/GlyphCache.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/PageSetup.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace FT {
struct GlyphOutline;
}  // namespace FT
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {
class ColorSpace;
class Element;
class DispCache;
class IElementReader;
class IPDFElementReader;
class GState;
class Page;
class Shading;
namespace OCG {
class VisibilityContext;
}
namespace Shd {
class ShadingImpl;
}
namespace Render {

class DecodedImageCache;
class Flattener;

class PageRenderer {
public:
  // `report` receives tolerated errors (may be null).
  PageRenderer(Surface& surface, const Common::Matrix2D& device_mtx,
               void (*report)(const char* text, void* data), void* report_data);
  ~PageRenderer();

  void DrawPage(const Page& page, const PageSetup& setup);
  // Draws one form XObject (an annotation appearance) on its own, through
  // this renderer's device matrix alone (the caller applies /Matrix), with
  // the optional-content states of `oc` when given.
  void DrawForm(SDF::Obj* form, OCG::VisibilityContext* oc = nullptr);
  // Draws content made in memory (no resources) for a page of `doc`.
  void DrawContent(const std::string& content, SDF::SDFDoc* doc);
  // Image resampling: bilinear with reduced levels when on (the default;
  // images magnified more than twice stay sharp unless they ask for
  // /Interpolate), the nearest full-size pixel when off.
  void SetImageSmoothing(bool on) { m_smooth = on; }
  // A flag another thread may raise to stop the drawing (borrowed; null
  // for never): it is read after every element, and the page keeps what
  // was drawn so far.
  void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
  // Flattening (borrowed; null for off): every element at the top level of
  // the content takes the next z-id and the pixels it changes are recorded
  // as its own. A form or a transparency group counts as one element.
  void SetFlattener(Flattener* flattener) { m_flattener = flattener; }
  // Band mode: only margins of the device page this many pixels wide are
  // drawn (left and right columns, top and bottom rows between them); all
  // 0 for the whole page. Margins that leave no room between the left and
  // right bands switch band mode off.
  void SetBandMargins(double left, double bottom, double right, double top);
  // Content is read through this document cache of display lists (null:
  // parsed each time). The renderer sets the cache's current page.
  // Its decoded images serve every image draw of the page.
  void SetDispCache(std::shared_ptr<DispCache> cache);
  // A glyph cache that outlives the renderer (borrowed; null for the
  // renderer's own). Its masks must be made with this surface's gamma.
  void SetGlyphCache(GlyphCache* cache) { mp_glyphs = cache ? cache : &m_own_glyphs; }

  // Soft masks whose content the calling thread has drawn, for tests.
  static UInt64 SoftMasksDrawnForTesting();
  // The most bytes a spare group buffer kept by the calling thread has
  // held, for tests.
  static size_t LargestSpareForTesting();
  // Isolated groups on ink whose content the calling thread has drawn, and
  // those it composited again from a first pass's result, for tests.
  static UInt64 InkGroupsDrawnForTesting();
  static UInt64 InkGroupsKeptForTesting();
  // Shadings whose paint the second pass of such content took from the
  // first, for tests.
  static UInt64 ShadingsKeptForTesting();
  // The bytes of shading spans the calling thread has copied to keep them,
  // for tests.
  static UInt64 SpanBytesCopiedForTesting();
  // The most bytes of such groups a page keeps on the calling thread (0:
  // the default), for tests.
  static void SetKeptInkGroupBytesForTesting(size_t bytes);

private:
  // A content reader: the hybrid reader with a cache, else the direct one.
  std::unique_ptr<IPDFElementReader> MakeReader() const;
  void DrawLevel(IElementReader& reader);
  // Draws the group form the reader stands on into `target` (this renderer
  // or a nested one), ending the form whatever happens.
  void DrawGroupForm(IElementReader& reader, PageRenderer& target);
  // Draws the top level of a page or an appearance with the paint state,
  // the clip and the Type 3 reader set up, and clears them after.
  void DrawTop(IElementReader& reader);
  void DrawPath(const Element& element);
  // Fills and strokes `path` (user space, through `ctm`) with the sides of
  // `gs` that the element paints: a colour or a pattern, with its alpha.
  // `glyphs`: the path is text's outlines, whose strokes are never widened.
  void PaintSides(const Element& element, const GState& gs, const PathData& path, const Common::Matrix2D& ctm,
                  FillRule rule, bool fill, bool stroke, bool glyphs = false);
  void DrawText(const Element& element);
  // Type 3 text: each glyph's content runs through the reader under the
  // font matrix, as a form would.
  void DrawType3Text(const Element& element);
  // Image XObjects and inline images; a failing image is reported and the
  // page goes on.
  void DrawImage(const Element& element);
  void Report(const std::string& text);
  // How many reports renderers have made on the calling thread.
  static UInt64 ReportsMade();
  // Counts a report made past Report.
  static void NoteReport();
  // The colour of one side of the graphics state as a device colour; false
  // for what this renderer cannot paint (patterns, unknown spaces).
  bool SideColor(const GState& gs, bool fill, DeviceColor& out);
  // The last colours SideColor converted through their space; an empty
  // slot holds a null space, which no lookup asks for.
  struct ConvertedColor {
    ColorSpace space;
    bool cmyk = false;
    Int32 count = 0;
    double comps[ContentColor::kMaxComps] = {};
    DeviceColor out;
  };
  std::array<ConvertedColor, 4> m_converted;
  size_t m_converted_next = 0;
  // The ink channels a paint in the side's colour leaves when it
  // overprints (bit 0 cyan .. bit 3 black); 0 unless simulated.
  UChar OverprintKeep(const GState& gs, bool fill) const;
  void Skipped(const char* what);
  // Narrows the clip by an element's clipping path (also of hidden content).
  void ClipByPath(const Element& element, const PathData& path);
  // Narrows the clip by `path` through `ctm` and tells the surface.
  void Clip(const PathData& path, const Common::Matrix2D& ctm, FillRule rule, bool hint);
  // Clips a form's content to its bounding box.
  void ClipToFormBox(const Element& form);
  // The end of a text object: the outlines of clipping text become the clip.
  void EndTextClip();
  // Forgets what a text object collected for the clip.
  void DropTextClip();
  // Image corners snapped to the pixel grid.
  Common::Matrix2D HintImageMatrix(const Common::Matrix2D& ctm);
  // Pattern colours and shadings (PatternPaint.cpp).
  bool IsPatternSide(const GState& gs, bool fill) const;
  // Fills `path` (or strokes it, with `stroke`) with the pattern of the
  // fill or stroke side; failures are reported and the page goes on. With
  // `paint_with` the pattern goes to it instead, `path` only bounding it.
  void PaintPattern(const Element& element, const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                    const Surface::StrokeStyle* stroke, bool fill,
                    const std::function<void(PaintSource&)>* paint_with = nullptr);
  void DrawShadingElement(const Element& element);
  // Holds `shading` for the rest of the page (m_held_shadings) when small;
  // `obj` is the object it was made of, found again by HeldShading.
  void HoldShading(const Shading& shading, SDF::Obj* obj = nullptr);
  // The shading held for the object `obj`, or null: an sh of a held shading
  // takes it without looking it up in the document again.
  const Shading* HeldShading(SDF::Obj* obj) const;
  // Sets up overprint for a shading painted with the fill or stroke side
  // of `gs`: the process channels and spot planes its colour space leaves.
  void ShadingOverprint(const GState& gs, bool fill, Shd::ShadingImpl& shading);

  Surface& m_surface;
  Common::Matrix2D m_device_mtx;
  void (*m_report)(const char*, void*);
  void* m_report_data;
  std::string m_skipped;

  // What text drawing needs of a font, looked up once per font dictionary.
  struct TextFont;
  const TextFont* GetTextFont(SDF::Obj* font_dict);
  std::unordered_map<SDF::Obj*, std::unique_ptr<TextFont>> m_text_fonts;
  // The glyph outlines of one text run, reused from run to run.
  PathData m_text_path;
  // The glyphs of one run with their placements (glyph units to user space).
  struct PlacedGlyph {
    const FT::GlyphOutline* glyph;
    Common::Matrix2D mtx;
  };
  std::vector<PlacedGlyph> m_text_glyphs;
  // Runs of more glyphs than this keep only those that can reach the clip.
  static constexpr Int32 kCullRunFrom = 256;
  // The most glyphs one run draws; the rest are reported, not drawn.
  static constexpr size_t kMaxRunGlyphs = 200000;
  // The largest coordinate of a glyph's outline (glyph units), by glyph;
  // the outlines live as long as their fonts, which this renderer keeps.
  std::unordered_map<const FT::GlyphOutline*, double> m_glyph_reach;
  double GlyphReach(const FT::GlyphOutline& glyph);
  // Paints the fill of the run's glyphs through cached coverage; false when
  // the run must be filled from its outlines (patterns, large glyphs, no
  // anti-aliasing), having painted nothing.
  bool FillGlyphsFromCache(const GState& gs, const Common::Matrix2D& ctm, const TextFont& tf);
  // What the glyphs' boxes tell of the run: nothing to draw; every point
  // finite and the hinter (when given) sure to leave the run as it is; or
  // neither known. Each glyph's matrix to the page is taken from the
  // run's keys (m_run_keys).
  enum class RunShape { kEmpty, kKept, kUnknown };
  RunShape ShapeOfRun(const Common::Matrix2D& ctm, const PathHinter* hinter);
  // The run's glyphs as placed on the page (scratch of ShapeOfRun).
  struct RunShapePart {
    const GlyphCache::Shape* shape;
    Common::Matrix2D m;
    double margin;
    double placed[4];
  };
  std::vector<RunShapePart> m_run_shapes;
  // Each glyph of the run on the page: its matrix, its size, and when it can
  // be painted from the cache its key, the key's hash and its whole pixel
  // (scratch of FillGlyphsFromCache).
  struct PlacedKey {
    Common::Matrix2D m;
    bool usable;
    GlyphCache::Key key;
    size_t hash;
    Int64 px, py;
  };
  std::vector<PlacedKey> m_run_keys;
  // The outline a glyph mask is made from (scratch of FillGlyphsFromCache).
  PathData m_mask_outline;
  // The run's glyph masks and where they go (scratch of FillGlyphsFromCache).
  using Placement = Surface::PlacedMask;
  std::vector<Placement> m_placements;
  // Whether no pixel is covered by two of the placed masks.
  static bool GlyphsApart(const std::vector<Placement>& placed);
  // The page's own glyph cache, used unless one kept beside the document
  // is lent (SetGlyphCache).
  GlyphCache m_own_glyphs;
  GlyphCache* mp_glyphs = &m_own_glyphs;
  Surface::CoverageMask m_text_cover;
  // The clip in force, following the graphics-state saves and restores.
  ClipStack m_clips;
  PathHinter m_hinter;
  // Outlines of text in the clipping render modes since the text object
  // began, in device pixels; applied at its end.
  PathData m_text_clip;
  bool m_text_clip_pending = false;
  // A font of the text object could not be read: its clip is not applied.
  bool m_text_clip_dropped = false;
  bool m_smooth = true;
  // Overprint is simulated on this page (CMYK surfaces only).
  bool m_overprint = false;
  const std::atomic<bool>* m_cancel = nullptr;
  Flattener* m_flattener = nullptr;
  // How deep DrawLevel runs: 1 at the top level of the content.
  Int32 m_level_depth = 0;
  // The band boxes in device pixels (x0, y0, x1, y1); empty outside band
  // mode.
  std::vector<std::array<Int64, 4>> m_bands;
  // Records the element about to be drawn for the flattener.
  void FlattenBefore(const Element& element);
  std::shared_ptr<DispCache> m_disp_cache;
  // The reader being drawn, for pattern cells and pattern base matrices.
  IElementReader* m_reader = nullptr;
  // Pattern cells left for the page, shared with nested cell renderers.
  UInt64 m_cell_budget = 1u << 20;
  UInt64* m_cells_left = &m_cell_budget;
  // Images decoded while the cells of one tiling pattern are drawn, shared
  // by the cells' renderers; null outside a pattern.
  std::shared_ptr<DecodedImageCache> m_image_cache;

  // Transparency. The paint state of the element about to be drawn (its
  // constant alpha, blend mode and soft mask) is what the surface composites
  // through; the soft mask is rendered once per mask and matrix and kept.
  void PreparePaint(IElementReader& reader, const Element& element);
  void UseAlpha(const GState& gs, bool fill);
  void BuildSoftMask(IElementReader& reader, const GState& gs);
  void DrawSoftMask(IElementReader& reader, SDF::Obj* smask);
  // Form XObjects with a transparency group: drawn into a buffer of their
  // own and composited back. False for forms without one.
  bool DrawGroup(IElementReader& reader, const Element& element);
  // A group blending in `space` (four inks) on an RGB page: `content` draws
  // it with the renderer given, in ink over
  // the device box `box`, returned as straight-alpha BGRA pixels; with
  // `over_page`, blended with the opaque page under it.
  void DrawInkGroup(const std::function<void(PageRenderer&)>& content, const ColorSpace& space, bool knockout,
                    bool over_page, const Int64 box[4], std::vector<UChar>& out);
  // A group blending in RGB on a CMYK page, isolated or composited in
  // Normal: `content` draws it with the renderer given in RGB over `box`
  // (over the page there when not isolated), and it is composited back in
  // ink with its alpha.
  void DrawRgbGroup(const std::function<void(PageRenderer&)>& content, bool isolated, bool knockout,
                    const PaintState& composite, const Int64 box[4]);
  // An isolated group on a CMYK page: drawn once into ink that keeps an
  // alpha of its own beside it, then composited with `composite`.
  // `element` is the form, matched against what a first pass kept.
  void DrawInkAlphaGroup(IElementReader& reader, const Element& element, const PaintState& composite,
                         const Int64 box[4]);
  // Draws content with `content` in ink over `box` twice, over no ink and
  // over full ink: `light` is the first (ink times alpha), `alpha` each
  // pixel's alpha found from the two.
  void DrawInkLayers(const std::function<void(PageRenderer&)>& content, bool knockout, const Int64 box[4],
                     std::vector<UChar>& light, std::vector<UChar>& alpha);
  // A page whose own group blends in four inks, on an RGB page, or in RGB
  // on a CMYK page (without overprint or separations), where its content
  // mixes colours: drawn in the group's family and converted once. False,
  // having drawn nothing, for every other page.
  bool DrawInkPage(SDF::Obj* page, OCG::VisibilityContext* oc);
  // A renderer for an offscreen buffer that shares this one's settings.
  std::unique_ptr<PageRenderer> Nested(Surface& surface, Int64 x0, Int64 y0);
  void TakeSkipped(const PageRenderer& nested) { TakeSkipped(nested.m_skipped); }
  void TakeSkipped(const std::string& skipped);
  // Knockout groups: an element paints over the group's initial backdrop.
  void KnockoutBegin(const Element& element);
  void KnockoutEnd();
  PaintState m_paint;
  SoftMask m_mask;
  // Soft masks drawn for a page (and for groups drawn twice to find their
  // alpha), taken again when met again: a mask depends on its object, its
  // transform and the renderer's device space and size, not on what is
  // drawn under it. Masks whose drawing reported anything are drawn again,
  // so that the reports come as often as before.
  struct MaskShelf {
    struct Entry {
      SDF::Obj* obj = nullptr;
      Common::Matrix2D mask_ctm;
      Common::Matrix2D device;
      Int64 width = 0, height = 0;
      SoftMask mask;
    };
    static constexpr UInt64 kMaxBytes = UInt64(64) << 20;
    std::vector<Entry> entries;
    UInt64 bytes = 0;
  };
  std::shared_ptr<MaskShelf> m_mask_shelf;
  SDF::Obj* m_mask_obj = nullptr;
  Common::Matrix2D m_mask_ctm;
  bool m_mask_valid = false;
  // Bytes held by the offscreen buffers of this page, shared with nested
  // renderers, so that deep nesting cannot take memory without bound.
  std::shared_ptr<UInt64> m_offscreen_bytes = std::make_shared<UInt64>(0);
  // The ink and alpha of isolated groups drawn on ink, given back all zero
  // once composited, for the next such group (shared with nested
  // renderers): a page's groups are often all of the page's size.
  struct InkGroupBuffers {
    std::vector<UChar> ink, alpha;
  };
  std::shared_ptr<std::vector<InkGroupBuffers>> m_ink_spares;
  // Buffers of groups drawn over a copy of the page, given back as they
  // are: the next such group overwrites them whole.
  std::shared_ptr<std::vector<std::vector<UChar>>> m_backdrop_spares;
  // Content drawn twice to find its alpha (over no ink, then over full
  // ink): an isolated group on ink does not see what lies under it, so what
  // the first pass's renderer drew of each, the part that painted, is kept
  // in order and composited again by the second's in its place. Groups
  // whose drawing reported anything are drawn again, so that the reports
  // come as often as before.
  struct KeptInkGroups {
    struct Group {
      SDF::Obj* form = nullptr;
      Common::Matrix2D mtx;
      Int64 box[4] = {0, 0, 0, 0};
      bool kept = false;
      // The painted part within the box, its ink and alpha (none painted:
      // width 0), and what its drawing skipped.
      UInt32 left = 0, top = 0, width = 0, height = 0;
      std::vector<UChar> ink, alpha;
      std::string skipped;
    };
    static constexpr size_t kMaxGroups = size_t(1) << 16;
    explicit KeptInkGroups(std::shared_ptr<size_t> page_bytes) : used(std::move(page_bytes)) {}
    ~KeptInkGroups() { *used -= bytes; }
    KeptInkGroups(const KeptInkGroups&) = delete;
    KeptInkGroups& operator=(const KeptInkGroups&) = delete;
    std::vector<Group> groups;
    // What these groups hold, and what all kept groups of the page hold
    // (content drawn twice may nest), at most 64 MB.
    size_t bytes = 0;
    std::shared_ptr<size_t> used;
    // Set for the second pass: groups are taken in order from `next`.
    bool replay = false;
    size_t next = 0;
    // A shading's paint does not see what lies under it either: the spans
    // it gave the first pass (x, y and length of each, then their colour
    // and alpha bytes), taken in order by the second.
    struct Spans {
      SDF::Obj* shading = nullptr;
      Common::Matrix2D mtx;
      bool kept = false;
      std::vector<Int32> where;
      std::vector<UChar> colour, alpha;
      size_t bytes = 0;
    };
    std::vector<Spans> shadings;
    size_t next_shading = 0;
    // Gives back what a shading's spans hold.
    void Drop(Spans& spans);
    // The bytes the page may still keep, and takes `add` of them if they
    // fit. Groups' and shadings' entries count too.
    size_t Left() const;
    bool Take(size_t add);
    // Set once an entry did not fit: no later one is kept.
    bool groups_full = false, shadings_full = false;
  };
  // Paints a shading with what the first pass kept of it, or keeps it.
  class KeptSpansPaint;
  void DrawKeptShading(const Shading& shading, const Common::Matrix2D& mtx, std::string& errors);
  // Only the renderer a pass draws with holds it (not its nested ones).
  std::shared_ptr<KeptInkGroups> m_kept_groups;
  std::shared_ptr<size_t> m_kept_group_bytes = std::make_shared<size_t>(0);
  // Shadings of the page held while it is drawn (shared with nested
  // renderers): a page often paints one shading thousands of times (the
  // pieces of a soft-edged fill, content drawn twice), and the document
  // makes a shading again once nothing holds it.
  struct HeldShadings {
    static constexpr size_t kMaxShadings = 256, kMaxBytes = size_t(4) << 20;
    // Room for all at once: a held shading stays where it is while drawn
    // (a nested renderer may hold another meanwhile).
    HeldShadings();
    std::vector<Shading> shadings;
    // The object each was made of (null where not told).
    std::vector<SDF::Obj*> objs;
    size_t bytes = 0;
  };
  std::shared_ptr<HeldShadings> m_held_shadings;
  // Set in the renderer of a knockout group's content: the group's initial
  // pixels, and the pixels under the element being drawn as they were.
  bool m_knockout = false;
  std::vector<UChar> m_knockout_initial;
  std::vector<UChar> m_knockout_saved;
  Int64 m_knockout_box[4] = {0, 0, 0, 0};
  // The shape of the element being drawn in a knockout group (255 unless
  // its alpha is shape).
  UChar m_knockout_shape = 255;
  // The page's reader while DrawPage runs (Type 3 glyphs open levels in it).
  IElementReader* mp_reader = nullptr;
  // Type 3 glyphs that show text in Type 3 fonts again: how deep they are
  // nested now, and how many glyphs the page has run, both bounded so that
  // fonts showing each other cannot multiply without end.
  Int32 m_type3_depth = 0;
  Int64 m_type3_glyphs = 0;
  bool m_type3_limit_told = false;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
