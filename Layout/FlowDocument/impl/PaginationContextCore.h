#pragma once
// The pagination state every placement reaches: the element counter, the
// element pools, the content store, the registered list heads and the stack
// of open result boxes that the end-of-page release walks, and the table of
// pending content replacements.
#include <algorithm>
#include <atomic>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FontSupport/FontRequest.h"
#include "FontSupport/iFontProvider.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/DynamicTextTables.h"
#include "Layout/FlowDocument/impl/ElementPools.h"
#include "Layout/FlowDocument/impl/FontLookupCache.h"
#include "Layout/FlowDocument/impl/LineMetrics.h"
#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/Util/Direction.h"

namespace kyv {
namespace FT {
class FreeTypeLibrary;
}
namespace Layout {

class iConstElement;
class ResultBox;
class BoxFontLibrary;
class ConversionRunInfo;
class TextContext;
class iTextStyle;
struct ShapedText;
struct NestedFloat;
class SimpleFlowDocument;
class PaginationDescription;
class DocumentSection;
class FloatManager;

// Counters kept per scope while pages are placed.
enum CounterScope : Int32 { eCountDocument = 0, eCountPage = 1, eCountSection = 2, eCountColumn = 3 };
enum CounterKind : Int32 {
  eCountLines = 0,
  eCountNumberedLines = 1,
  eCountParagraphs = 2,
  eCountBreaks = 3,
  eCountNotes = 4,
};

// The placement state that a page snapshot copies.
struct PlacementState {
  Int32 placed_notes = 0;
  Int32 note_number = 0;
  bool note_stop = false;
  Int32 counters[4][5] = {};
};

class PaginationContextCore {
public:
  explicit PaginationContextCore(PromiseStream* store = nullptr);
  ~PaginationContextCore();

  ElementPools& Pools() { return *m_pools; }
  // Lends another holder to the context (a placement outside pagination)
  // and returns the one it had.
  std::unique_ptr<ElementPools> SwapPools(std::unique_ptr<ElementPools> pools);
  PromiseStream* Store() const { return m_store; }

  // ---- Replacements ----
  // Registers the block whose content replaces marker `index`.
  void SetReplacement(UInt32 index, ContentHandle block);
  UInt32 PendingReplacements() const { return m_pending_replacements; }
  // Replays `els` into `handler` (and `second`, when given), substituting
  // each replacement marker by its block's content in the first handler.
  void FindNextReplacement(iContentHandler& handler, const uStreamContent* els, UInt32 count,
                           iContentHandler* second);

  // ---- Collection ----
  void RegisterListHead(iConstElement* head) { m_list_heads.push_back(head); }
  void PushOpenBox(ResultBox* box) { m_open_boxes.push_back(box); }
  UInt32 OpenBoxCount() const { return static_cast<UInt32>(m_open_boxes.size()); }
  // Releases finished result boxes from the top of the stack, marks the
  // registered lists and sweeps the pools.
  void EndOfPageRelease();
  // A copy of glyph records that lives until the end of the page:
  // recordings of content keep a pointer to the records they draw until
  // the page reaches the output.
  const FT::cGlyphPos* KeepGlyphs(const FT::cGlyphPos* glyphs, UInt32 count);
  void ReleasePageGlyphs() { m_page_glyphs.clear(); }
  // Only in processing mode 2, and only when the pools use more than 8/10
  // of their footprint: marks the document root's list and sweeps.
  void CollectGarbageMidPage();
  // The rule of the mid-page collection, in unsigned 32-bit arithmetic.
  static bool MidPageCollectionDue(UInt32 used, UInt32 footprint) { return used > footprint * 8 / 10; }

  // ---- Fonts ----
  // Builds the provider list: the face cache's own provider, the document's
  // embedded fonts, the packed libraries and the box library the options
  // give, then the installed fonts. `cache` null: the process-wide library.
  void SetUpFonts(const PaginationFontOptions& options, std::shared_ptr<FT::FreeTypeLibrary> cache = nullptr);
  // Appends a provider (a web or system font provider) and re-checks the
  // order of the list.
  void AddFontProvider(std::shared_ptr<FontSupport::iFontProvider> provider);
  // Exchanges the last web provider with the last box library when the web
  // provider stands first.
  void CheckProviderOrder();
  // The face for a request from the first provider not excluded by name;
  // size in 1/64 point. Requests no provider serves are remembered.
  std::shared_ptr<FT::FreeTypeFace> GetFontFace(const FontSupport::FontRequest& request, UInt32 size,
                                                UInt32 resolution, const std::vector<StringRef>& excluded);
  std::shared_ptr<FT::FreeTypeLibrary> FaceCache() const { return m_face_cache; }
  FontLookupCache& LookupCache() { return m_font_lookup_cache; }
  // The shaping state of the current text (created on first use).
  TextContext& Text();

  std::vector<std::shared_ptr<FontSupport::iFontProvider>> m_font_providers;
  std::shared_ptr<BoxFontLibrary> m_box_library;
  ConversionRunInfo* m_run_info = nullptr;
  // (found, requested) family pairs already reported as substitutions: a
  // style change costs one look-up, not a pass over every warning.
  std::set<std::pair<std::string, std::string>> m_reported_substitutions;
  const ConversionRunInfo* m_substitutions_reported_to = nullptr;
  Int32 m_provider_order_flag = 0;
  // The document's content mode (1 word processing, 2 spreadsheet, 3
  // presentation, else 0) and, in mode 1, its compatibility version.
  Int32 m_content_mode = 0;
  Int32 m_compat_version = 15;
  // The character grid of the section being placed: its spacing (1/40 pt,
  // 0 without a grid) and the cell's pitch, that spacing and the font size
  // of the paragraph style named "Normal".
  Int32 m_grid_char_space = 0;
  Int32 GridCharacterPitch();
  std::optional<Int32> m_normal_font_size;  // 1/40 pt, found on first use
  // The metrics of the last current fonts: every line asks for them, and
  // working them out reads the face's tables by name. A line switches
  // between the paragraph's font and its runs', so a few are kept, each
  // with what it follows from; the weak pointer tells a face that has gone
  // from a new one at the same address.
  static constexpr size_t kFontMetricsMemos = 8;
  struct FontMetricsMemo {
    std::weak_ptr<FT::FreeTypeFace> face;
    const void* ft_face = nullptr;
    double size = 0;
    Int32 mode = 0;
    long ascender = 0, descender = 0, height = 0;
    std::pair<Int32, Int32> char_size;
    FontMetrics metrics;
    bool valid = false;
  } m_font_metrics_memo[kFontMetricsMemos];
  size_t m_font_metrics_next = 0;  // the entry a new font takes
  bool m_visible_whitespace = false;
  // Hyphenation: the paragraph enables it, the document allows it.
  bool m_hyphenation_allowed = true;
  DynamicTextTables m_dynamic;

  // ---- Page state of a pagination ----
  SimpleFlowDocument* m_document = nullptr;
  const PaginationDescription* m_description = nullptr;
  const DocumentSection* m_current_model_section = nullptr;
  // The page being placed (1-based; 0 before the start). Its displayed
  // number, format and the page count live in m_dynamic, where dynamic
  // texts read them.
  Int32 m_page_counter = 0;
  Int32 m_page_index = 0;
  Int32 m_page_size[2] = {0, 0};
  // Keep displayed page numbers odd on odd pages (a blank page goes in
  // where needed); the flag tells that the first page could not.
  bool m_keep_page_parity = false;
  bool m_parity_flag = false;
  // Even pages swap the left and right margins.
  bool m_mirror_margins = false;
  Int32 LeftMargin(const Int32 (&margins)[4]) const {
    return m_mirror_margins && (m_page_counter & 1) == 0 ? margins[2] : margins[0];
  }
  // Room taken from the foot of the body area by notes, by a footer placed
  // at the foot and by a balancing limit.
  Int32 m_footnote_reserve = 0;
  // Footnote numbers in the order their references are first read.
  std::unordered_map<const void*, Int32> m_note_numbers;
  // Footnotes counted so far per section that restarts them (null: the
  // document's count).
  std::unordered_map<const void*, Int32> m_footnote_counters;
  // Footnotes numbered per page: each reference's page and number there,
  // and the count of references first seen on each page.
  std::unordered_map<const void*, std::pair<Int32, Int32>> m_page_note_numbers;
  std::unordered_map<Int32, Int32> m_page_note_counts;
  // Endnotes: the mark of each endnote reference, and the sections of
  // endnotes placed after a model section (with the section they follow).
  std::unordered_map<const void*, std::string> m_endnote_marks;
  std::unordered_map<const DocumentSection*, const DocumentSection*> m_sections_after;
  std::unordered_map<const DocumentSection*, const DocumentSection*> m_section_origin;
  Int32 m_footer_reserve = 0;
  Int32 m_reserved_extent = 0;
  // Notes: the target count of references (-1 none) and whether the
  // placement restarts with it.
  Int32 m_note_target = -1;
  bool m_note_restart = false;
  PlacementState m_placement;
  // Resolved table column widths, keyed by (table, available width, the two
  // state words); and the measured (narrowest, widest) width of tables met
  // inside measured cells, so that nested tables are measured once.
  struct TableWidthKey {
    std::uintptr_t table;
    Int32 width;
    UInt32 state0, state1;
    bool operator<(const TableWidthKey& o) const {
      if (table != o.table) return table < o.table;
      if (width != o.width) return width < o.width;
      if (state0 != o.state0) return state0 < o.state0;
      return state1 < o.state1;
    }
  };
  std::map<TableWidthKey, std::shared_ptr<const std::vector<Int32>>> m_table_widths;
  std::unordered_map<const void*, std::pair<Int32, Int32>> m_table_measures;
  // Tables being placed around the current element (1: not nested).
  Int32 m_table_depth = 0;
  // Set when a line with content met the edge of an area of fixed height
  // and was left out; the row or text box placing the area reads it.
  bool m_cut_text = false;
  // Comments whose anchored range is open, in the order they opened; the
  // inversion swaps which markers open a comment.
  struct OpenComment {
    Int32 id = 0;
    UInt8 is_end = 0;
    UInt8 second = 0;
  };
  std::vector<OpenComment> m_open_comments;
  bool m_comment_inversion = false;
  // open: the entry of `id`, made when missing; closed: every entry of
  // `id` removed (null back).
  OpenComment* SetCommentOpen(Int32 id, bool open) {
    if (!open) {
      m_open_comments.erase(std::remove_if(m_open_comments.begin(), m_open_comments.end(),
                                           [id](const OpenComment& c) { return c.id == id; }),
                            m_open_comments.end());
      return nullptr;
    }
    for (OpenComment& c : m_open_comments)
      if (c.id == id) return &c;
    m_open_comments.push_back(OpenComment{id, 0, 0});
    return &m_open_comments.back();
  }
  // Set by another thread to abandon the page being placed.
  std::atomic<bool> m_stop{false};
  bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }
  void Count(CounterKind kind) {
    for (auto& group : m_placement.counters) ++group[kind];
  }
  void ClearCounters(CounterScope scope) {
    for (Int32& c : m_placement.counters[scope]) c = 0;
  }

  // The page's floats (made on first use).
  FloatManager& Floats();
  // Puts `floats` in the place of the current float manager and hands the
  // current one back: a table cell lays its floats out in a manager of its
  // own while its content is placed.
  std::unique_ptr<FloatManager> SwapFloats(std::unique_ptr<FloatManager> floats);
  // Content laid out aside (float content, anchors) is being placed: its
  // lines keep clear of nothing, and floats inside it are not registered.
  Int32 m_aside_depth = 0;
  // Where floats met in the content laid out aside go, to be placed inside
  // it once its own place is known; null where such floats are left out.
  std::vector<NestedFloat>* m_nested_floats = nullptr;
  // Image bytes read from references, kept until the pagination ends.
  std::map<std::string, std::vector<UInt8>> m_loaded_images;

  Int32 m_element_counter = 0;
  // Lines built so far, kept and thrown away alike: the layout's work,
  // which tests bound where input could make it grow out of proportion.
  UInt64 m_lines_built = 0;
  // Numbers the regions drawn around hyperlinks.
  UInt32 m_link_counter = 0;
  bool m_skip_all = false;
  bool m_hiding = false;
  Int32 m_processing_mode = 0;
  iConstElement* m_doc_root = nullptr;

private:
  std::shared_ptr<FT::FreeTypeFace> BoxFallback(const FontSupport::FontRequest& request, UInt32 size,
                                                UInt32 resolution);

  std::unique_ptr<ElementPools> m_pools;
  std::unique_ptr<FloatManager> m_floats;
  PromiseStream* m_store;
  std::shared_ptr<FT::FreeTypeLibrary> m_face_cache;
  FontLookupCache m_font_lookup_cache;
  std::unique_ptr<TextContext> m_text;
  std::vector<iConstElement*> m_list_heads;
  std::vector<ResultBox*> m_open_boxes;
  std::vector<ContentHandle> m_replacements;
  std::deque<std::vector<FT::cGlyphPos>> m_page_glyphs;
  UInt32 m_pending_replacements = 0;
};

// The placement context handed to each element: the core first, then the
// state of the container being filled.
class PaginationCtx {
public:
  // State bits of one axis.
  enum StateBits : UInt32 {
    eForcePlacement = 0x1,
    ePostPositioned = 0x10,
    eNoContinuation = 0x100,
    eForceFirst = 0x200,
    eStopPlacement = 0x80000,
  };

  explicit PaginationCtx(PaginationContextCore& core) : m_core(&core) {}
  PaginationContextCore& Core() const { return *m_core; }

  // ---- The area being filled ----
  // A copy one level deeper, for the children of a container.
  PaginationCtx Deeper() const {
    PaginationCtx c(*this);
    ++c.m_depth;
    return c;
  }
  // The area is (width, height) from the reference position (x, y).
  void SetArea(Int32 x, Int32 y, Int32 width, Int32 height) {
    m_ref[0] = x;
    m_ref[1] = y;
    m_reach = PaddingX4(0, 0, width, height);
  }
  Int32 Width() const { return m_reach.left + m_reach.right; }
  Int32 Height() const { return m_reach.up + m_reach.down; }
  bool CheckState(Direction d, UInt32 bits) const { return (m_state[d.Axis()] & bits) != 0; }
  void SetState(Direction d, UInt32 bits) { m_state[d.Axis()] |= bits; }
  void ClearState(Direction d, UInt32 bits) { m_state[d.Axis()] &= ~bits; }
  void SetStateBoth(UInt32 bits) { m_state[0] |= bits, m_state[1] |= bits; }
  void ClearStateBoth(UInt32 bits) { m_state[0] &= ~bits, m_state[1] &= ~bits; }

  // Reach from the reference position to the area's edges (left, up,
  // right, down) and the margins pending inside them.
  PaddingX4 m_reach;
  PaddingX4 m_margins;
  Int32 m_ref[2] = {0, 0};
  // One state word per axis: 0 horizontal, 1 vertical.
  UInt32 m_state[2] = {0, 0};
  // The direction content stacks in, and the inline one.
  Direction m_first_dir = Direction(eDownDir);
  Direction m_second_dir = Direction(eRightDir);
  Int32 m_depth = 0;

  // The current text, kept by the core: its style, the shaping of texts in
  // it (glyph records valid until the next shaping) and its baseline shift.
  bool SetTextStyle(const iTextStyle& style, bool force = false);
  ShapedText ShapeText(StringRef text, Int32 offset = 0, bool allow_fallback = true, Int32 direction = 2);
  Int32 BaselineShift();
  // The metrics of the current text style's font in the document's layout
  // mode (the size alone when no face is loaded).
  FontMetrics CurrentFontMetrics();

  // The length left on an axis (0 horizontal, 1 vertical): the reach on
  // both sides less the margins on both sides, saturated.
  Int32 AvailableLength(Int32 axis) const;
  // Whether a state bit is set in either axis word.
  bool HasFlag(UInt32 bit) const { return ((m_state[0] | m_state[1]) & bit) != 0; }
  // Moves past a box placed toward direction `d`: margins collapse with the
  // pending margin, the reach shrinks and the reference position moves.
  // Returns the gap before the box and its extent toward `d`.
  struct Advanced {
    Int32 gap = 0;
    Int32 extent = 0;
  };
  Advanced Advance(Int32 d, const PaddingX4& hard, const PaddingX4& margins);

private:
  PaginationContextCore* m_core;
};

}  // namespace Layout
}  // namespace kyv
