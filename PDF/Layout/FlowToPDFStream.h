#pragma once
// The content handler that writes laid-out flow pages as PDF. In document
// mode it owns its element writer and makes one PDF page per flow page; in
// content mode it writes into whatever the caller's element writer targets.
// Flow lengths arrive in 1/40 point with y downward; the writer keeps a pen
// in PDF points with y upward from the page's bottom edge.
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/Providers/CommentAnnotationWriter.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "PDF/Font.h"
#include "PDF/Layout/FlowLinks.h"
#include "PDF/Page.h"

namespace kyv {
class KeyValueSerializerBase;
namespace FT {
class FreeTypeFace;
}
namespace Layout {
class ConversionRunInfo;
class StructNode;
class StructNodeTree;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class Element;
class ElementBuilder;
class ElementWriterImpl;
class FlowLinkSet;
class FlowPathState;
class FlowPictureWriter;
class FlowStructureWriter;
class FlowToPDFFontFactory;
class FlowToPDFFontRun;
class PDFDoc;
class ClippingPath;

struct FlowToPDFSettings {
  // The longest the writer waits for the document's lock before it fails the
  // page, counted as the sum of its scheduled waits.
  Int32 lock_wait_ms = 30000;
  // The Producer written into a one-page document's Info, followed by the
  // library's version.
  std::string producer = "Tovalis built-in office converter, V";
  // Incremental saving: the document is saved once it has grown by more
  // than this many objects since the last save.
  bool incremental_save = false;
  UInt32 incremental_save_objects = 299999;
  // Where incremental saves go (UTF-8); empty keeps them in memory.
  std::string incremental_save_path;
  bool write_producer = true;
  // 0 writes tagged PDF (structure tree and marked content); 1 leaves the
  // structure out.
  Int32 structure_tag_level = 0;
  // The outline: headings nested by level, other anchors listed under a
  // "Bookmarks" item. Off: the document gets no outline.
  bool include_bookmarks = true;
  // Picture names may be read as files only under these folders (relative
  // names without ".."), and only when this is set.
  bool allow_picture_files = false;
  std::vector<std::string> resource_folders;
};

// Text style records: `size` is the font size, `w6` the text colour (ARGB;
// 0 for none given, when text takes the current fill colour), `w7` the
// outline colour, `w8` the outline width and `h_scale` the horizontal glyph
// scale.
class FlowToPDFStream : public Layout::NullContentStream {
public:
  // The pages of `doc` by its page tree's own /Count. Asking the document
  // for its page count makes its cache record every later change of the
  // document until it is asked again, a tenth of a conversion's time.
  static Int64 PageTreeCount(PDFDoc& doc);

  // Document mode: pages are created in `doc` and appended to it.
  FlowToPDFStream(PDFDoc& doc, Layout::ConversionRunInfo* run_log);
  // Content mode: content goes through `writer`; unless `already_begun`, the
  // writer is begun on a new content stream of the document at each page
  // and ended at its end.
  FlowToPDFStream(PDFDoc& doc, ElementWriterImpl& writer, Int32 content_target, bool already_begun);
  ~FlowToPDFStream() override;
  FlowToPDFStream(const FlowToPDFStream&) = delete;
  FlowToPDFStream& operator=(const FlowToPDFStream&) = delete;

  FlowToPDFSettings& Settings() noexcept { return m_settings; }
  // The fonts made for the writer's text (and the providers of their
  // embedded stand-ins).
  FlowToPDFFontFactory& FontFactory() noexcept { return *m_fonts; }
  const FlowToPDFFontRun& TextRun() const noexcept { return *m_text; }
  // A flag that, once set, stops the writer's waits for the document lock.
  void SetCancelFlag(const std::atomic<bool>* cancel) noexcept { mp_cancel = cancel; }
  // Tagging reports: each page's structure tags with their boxes (points)
  // go to the sink, and table and cell tags are outlined on the page.
  void SetTaggingSink(KeyValueSerializerBase* sink) noexcept { mp_tag_sink = sink; }
  // Review comments to draw: their ranges are the text between the
  // "{{CommentMarkerStart}}" and "{{CommentMarkerEnd}}" signals, and each
  // page carries the annotations of the comments anchored on it.
  void SetCommentRecords(Layout::CommentRecords records) { m_comment_records = std::move(records); }
  // True once a page failed (the document lock could not be taken).
  bool HasFailed() const noexcept { return m_failed; }

  // ---- Inspection ----
  double PenX() const noexcept { return m_pen_x; }
  double PenY() const noexcept { return m_pen_y; }
  Int32 PagesBegun() const noexcept { return m_pages_begun; }
  Int32 PageNumber() const noexcept { return m_page_number; }
  // The caller's content target (content mode; 1 in document mode).
  Int32 ContentTarget() const noexcept { return m_content_target; }
  // The content stream the writer ended last (content mode).
  SDF::Obj* LastContent() const noexcept { return mp_last_content; }
  const std::string& LanguageText() const noexcept { return m_language; }
  const std::string& VersionText() const noexcept { return m_version; }
  // The form XObjects of page-count fields, in order of creation.
  std::vector<SDF::Obj*> PageCountForms() const;

  // ---- Content handler ----
  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const Layout::CubicSegment& seg) override;
  void QuadCurveBy(const Layout::QuadraticSegment& seg) override;
  void ArcBy(const Layout::ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override;
  void ClosePath() override;
  void SetLineWidth(Int32 width) override;
  void SetStrokeGradient(const Layout::Gradient& gradient) override;
  void SetStrokeColor(UInt32 argb) override;
  void SetFillColor(UInt32 argb) override;
  void SetFillGradient(const Layout::Gradient& gradient) override;
  void SetLineCap(Int32 cap) override;
  void SetLineCapAlt(Int32 cap) override { SetLineCap(cap); }
  void SetLineJoin(Int32 join) override;
  void SetMiterLimit(double limit) override;
  void SetDashPattern(const Int32* lengths, UInt32 count) override;
  void SetBlendMode(Int32 mode) override;
  void OnSignal(StringRef text) override;
  void BeginStructure(StringRef tag) override;
  void EndStructure(StringRef tag) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void DrawPicture(const Layout::ImageFill& picture) override;
  void SetTextStyle(const Layout::TextStyleRecord& style) override;
  void SetFont(const FontSupport::FontDescription& font, const Layout::TextMetrics& metrics, void* face) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;
  void BeginPage(Int32 width, Int32 height) override;
  void EndPage() override;
  void BeginDocument() override;
  void EndDocument() override;
  void SetClipPath(const Layout::uStreamContent* els, UInt32 count) override;
  void BeginClipGroup(StringRef name, const Layout::uStreamContent* els, UInt32 count) override;
  void EndClipGroup(StringRef name) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void EndTransformGroup(StringRef name) override;
  // Kind-2 layout records mark a place whose content comes later (a linked
  // frame waiting for an earlier one): an empty form is placed there and
  // filled once BeginDeferredContent brings its content, pages later.
  void OnLayoutRecord(const Layout::InternalStreamData& data) override;
  Layout::iContentHandler* BeginDeferredContent(Int32 id) override;
  void EndDeferredContent(Int32 id) override;

private:
  struct PageCountForm;
  // One level of saved state: the page, an open clip group or an open
  // transform group, with the clip set inside it by SetClipPath.
  struct GroupLevel {
    enum Kind { kPage = 0, kClip = 1, kTransform = 2 };
    std::string name;
    Kind kind = kPage;
    // The group's own clip (clip groups), whose save opened the group.
    std::unique_ptr<ClippingPath> group_clip;
    // Transform groups: a save was written.
    bool saved = false;
    // The clip set at this level.
    std::unique_ptr<ClippingPath> clip;
    // The product of the transforms of the open transform groups.
    Common::Matrix2D matrix;
  };
  class LockHold;

  void Construct();
  // Restores what the level saved: its clip, then the group itself.
  void CloseLevel(GroupLevel& level);
  // Closes the levels from the innermost down to `index`, keeping the page's.
  void CloseLevelsDownTo(size_t index);
  // Flushes pending text and path.
  void FlushAll();
  void FlushText();
  void FlushPath();
  // Opens the marked content of the innermost structure node around the
  // text that follows, closing the one of another node first.
  void MarkText();
  // Writes the marked-content begin of the innermost node (none without
  // tagging); true when one was written.
  bool BeginMarkedContent();
  // The element opening a node's marked content (its MCID taken), or null.
  Element* MarkedContentBegin(Layout::StructNode* node);
  // The node's next MCID, or -1 for a table or row, whose content is an
  // artifact.
  Int32 TakeMcid(Layout::StructNode& node);
  bool Tagging() const noexcept { return m_own_writer != nullptr && m_settings.structure_tag_level == 0; }
  // The innermost structure node becomes the writers' node.
  void UpdateWritersNode();
  void FinishPageStructure();
  void ReportTags();
  void OpenPathIfNeeded();
  void EnsurePage();
  // Takes the document's write lock; false after a failure is reported.
  bool TakeLock();
  void ReleaseLock();
  void Fail(const std::string& message);
  void WritePageCountForm(StringRef placeholder, Int32 offset);
  void BuildPageCountForm(PageCountForm& form);
  void ApplyMetadata(StringRef json);
  void SaveIncrementally();
  void WriteProducer();
  SDF::Obj* InfoDict(bool create);

  FlowToPDFSettings m_settings;
  std::vector<std::unique_ptr<PageCountForm>> m_forms;
  bool m_field_pending = false;
  std::string m_field_placeholder;
  Int32 m_field_offset = 0;
  double m_pen_x = 0, m_pen_y = 0;
  double m_page_w = 0, m_page_h = 0;
  double m_subpath_x = 0, m_subpath_y = 0;
  Page m_page;
  SDF::Obj* mp_group = nullptr;
  std::unique_ptr<ElementBuilder> m_builder;
  std::unique_ptr<ElementBuilder> m_struct_builder;
  std::unique_ptr<ElementWriterImpl> m_own_writer;
  ElementWriterImpl* mp_writer = nullptr;
  Int32 m_content_target = 1;
  bool m_already_begun = false;
  bool m_writer_open = false;
  // The producer is decided at the first page written: asking the document
  // its page count after every page re-checks everything the page changed.
  bool m_producer_decided = false;
  std::unique_ptr<FlowToPDFFontFactory> m_fonts;
  std::unique_ptr<FlowToPDFFontRun> m_text;
  std::unique_ptr<FlowPathState> m_path;
  Int32 m_mcid_counter = 0;
  std::vector<GroupLevel> m_levels;
  Layout::ConversionRunInfo* mp_log = nullptr;
  const std::atomic<bool>* mp_cancel = nullptr;
  Int32 m_pages_begun = 0;
  Int32 m_page_number = 0;
  // Characters and fonts whose loss was reported for this document.
  std::set<std::pair<UInt32, std::string>> m_reported_missing;
  PDFDoc* mp_pdf = nullptr;
  SDF::SDFDoc* mp_doc = nullptr;
  SDF::Obj* mp_last_content = nullptr;
  std::string m_version;
  std::string m_language;
  bool m_locked = false;
  // The calling thread holds the document's lock shared: the writer works
  // under that hold.
  bool m_under_caller = false;
  bool m_failed = false;
  UInt32 m_objects_at_save = 0;
  // The text style gave the text colour; otherwise text takes the fill colour.
  bool m_text_color_from_style = false;
  // The face of the current font, for page-count forms (may be null).
  FT::FreeTypeFace* mp_face = nullptr;

  // ---- Tagging, links and pictures ----
  // A box tracker: a rectangle in flow units from the page's top-left
  // corner and the number of boxes merged into it.
  struct BoxTracker {
    Int32 x = 0, y = 0, width = 0, height = 0;
    Int32 count = 0;
    void Merge(Int32 bx, Int32 by, Int32 bw, Int32 bh);
  };
  std::unique_ptr<Layout::StructNodeTree> m_nodes;
  Layout::StructNode* mp_page_node = nullptr;
  std::vector<std::string> m_tag_stack;
  // The tags opened and not yet closed, as texts with their keys: a close
  // of an open text takes its key without parsing the text again. Bounded;
  // any other close parses.
  struct OpenTag {
    std::string text;
    std::string key;
    bool non_struct = false;
  };
  static constexpr size_t kMaxOpenTags = 64;
  std::vector<OpenTag> m_open_tags;
  std::map<std::string, BoxTracker> m_tag_map;
  BoxTracker* mp_tracker = nullptr;
  std::unique_ptr<FlowStructureWriter> m_structure;
  std::unique_ptr<FlowLinkSet> m_links;
  // ---- Comments ----
  Layout::CommentRecords m_comment_records;
  // The page's glyph runs (points, baseline), the open ranges and the
  // page's anchors (1/40 pt, y up).
  struct CommentRun {
    double x, y, width, height, descent;
  };
  struct OpenCommentRange {
    size_t first;  // the first run of the start's line
    double x, y;   // the start's place
    bool from_page_start;
  };
  std::vector<CommentRun> m_page_runs;
  std::map<Int32, OpenCommentRange> m_open_ranges;
  Layout::CommentAnchors m_page_comment_anchors;
  double m_run_height = 12, m_run_descent = 3;
  void OnCommentMarker(Int32 id, bool end);
  void AddCommentRange(Int32 id, const OpenCommentRange& range, bool ended);
  void WritePageComments();
  std::unique_ptr<FlowPictureWriter> m_pictures;
  // The node whose marked content is open inside the text object, when one is.
  Layout::StructNode* mp_text_node = nullptr;
  bool m_depth_warned = false;
  std::string m_image_uri;
  KeyValueSerializerBase* mp_tag_sink = nullptr;

  // ---- Deferred places ----
  struct DeferredPlace {
    SDF::Obj* form = nullptr;
    double width = 0, height = 0;
  };
  std::map<Int32, DeferredPlace> m_deferred;
  std::unique_ptr<ElementWriterImpl> m_deferred_writer;
  std::unique_ptr<FlowToPDFStream> m_deferred_child;
  Int32 m_deferred_open = -1;

public:
  using AnnotLink = FlowAnnotLink;
  FlowPictureWriter& Pictures() { return *m_pictures; }
  FlowLinkSet& Links() { return *m_links; }
};

}  // namespace PDF
}  // namespace kyv
