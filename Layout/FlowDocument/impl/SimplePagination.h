#pragma once
// The paginator: turns a flow document into pages, one page per call of
// PaginateNextPage, each written into the caller's content handler. With
// rewinding enabled it keeps the state at the start of every page, so that
// pagination can go on again from an earlier page.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/FootnotePlacer.h"
#include "Layout/FlowDocument/impl/MutableSection.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {
struct FloatDrawing;

class ContentBufferSink;
struct NoteSeparator;

// The state at the start of each page, for rewinding.
class PaginationStateRecord {
public:
  struct Snapshot {
    MutableSection* section = nullptr;
    PlacementState state;
    std::vector<FootnoteBody> pending_notes;
  };

  explicit PaginationStateRecord(PaginationCtx& ctx) : m_ctx(&ctx) {}
  // With a body: records the start of `page`; with null: the document ended
  // before `page`, so later snapshots go and the record is complete.
  void Set(Int32 page, MutableSection* body, const std::vector<FootnoteBody>* pending_notes = nullptr);
  const Snapshot& Get(Int32 page) const;
  bool Has(Int32 page) const;
  void Drop(Int32 page);
  void Clear() {
    m_records.clear();
    m_complete = false;
  }
  Int32 Count() const { return static_cast<Int32>(m_records.size()); }
  bool IsComplete() const { return m_complete; }
  void SetComplete(bool complete) { m_complete = complete; }
  // Keeps every snapshot's elements through the end-of-page sweep.
  void KeepAlive() const;
  // A changed section drops the snapshots of pages that started in it.
  void OnSectionChanged(const DocumentSection* section);

private:
  std::vector<std::unique_ptr<Snapshot>> m_records;
  bool m_complete = false;
  PaginationCtx* m_ctx;
};

class SimplePagination {
public:
  static constexpr Int32 kDefaultPageCap = 100000;
  // Pages in a row that place nothing of the body before the run fails.
  static constexpr Int32 kMaxEmptyPages = 100;
  // The band of the rule above a page's footnotes, 1/40 pt.
  static constexpr Int32 kNoteSeparatorHeight = 12 * 40;

  // The fonts come from the options' providers (the installed fonts by
  // default).
  SimplePagination(SimpleFlowDocument& document, const PaginationDescription& description, iContentHandler& output,
                   ConversionRunInfo* run_info, const PaginationFontOptions& fonts = PaginationFontOptions());
  ~SimplePagination();
  SimplePagination(const SimplePagination&) = delete;
  SimplePagination& operator=(const SimplePagination&) = delete;

  PaginationCtx& GetContext() { return m_ctx; }
  PaginationContextCore& Core() { return m_core; }
  void SetOutput(iContentHandler& output);
  void Restart();
  void SetTotalNumPages(Int32 n) { m_core.m_dynamic.total_pages = n; }
  // Section descriptions a provider registered after this pagination was
  // made, for the sections it built since.
  void AdoptSectionDescriptions(const PaginationDescription& source) { m_description.MergeSectionsFrom(source); }
  // The document's pagination options (mirror margins and the parity of
  // page numbers are read here; the others by the placement of text).
  void SetOptions(const SimplePaginationOptions& options) {
    m_options = options;
    m_core.m_mirror_margins = options.mirror_margins;
    m_core.m_keep_page_parity = options.keep_page_parity;
  }
  const SimplePaginationOptions& GetOptions() const { return m_options; }
  void SetSectionTotalNumPages(Int32 n) { m_core.m_dynamic.section_pages = n; }
  // Pages each model section took in this run, and counts from an earlier
  // run that section-page-count fields show on each page of the section.
  const std::map<const DocumentSection*, Int32>& SectionPageCounts() const { return m_section_page_counts; }
  void SetKnownSectionPageCounts(std::map<const DocumentSection*, Int32> counts) {
    m_known_section_page_counts = std::move(counts);
  }
  // The pages the reference targets landed on in this run, and those of an
  // earlier run that page references ahead of their targets show.
  ReferencePageTable ReferencePages() const {
    return ReferencePageTable{m_core.m_dynamic.reference_pages, m_core.m_dynamic.reference_page_numbers,
                              m_core.m_dynamic.first_text_by_page_and_style,
                              m_core.m_dynamic.last_text_by_page_and_style,
                              m_core.m_dynamic.first_label_by_page_and_level};
  }
  void SetKnownReferencePages(const ReferencePageTable& table) {
    m_core.m_dynamic.reference_pages = table.texts;
    m_core.m_dynamic.reference_page_numbers = table.numbers;
    m_core.m_dynamic.first_text_by_page_and_style = table.style_texts;
    m_core.m_dynamic.last_text_by_page_and_style = table.last_style_texts;
    m_core.m_dynamic.first_label_by_page_and_level = table.chapter_labels;
  }
  // Places and writes one page; false once pagination has ended (or
  // failed: Failed() tells).
  bool PaginateNextPage();
  void Finish();
  bool IsDone() const { return m_body == nullptr && m_pending_notes.empty() && !m_needs_start.load(); }
  Int32 RewindToPage(Int32 page);
  void EnableRewind();
  const DocumentSection* GetCurrentSection() const;
  Int32 GetCurrentPageNum() const { return m_core.m_page_counter; }
  bool IsCurrentPageCached() const;
  Int32 GetFirstUncachedPage() const;
  void InvalidateAfterPage(Int32 page);
  bool AreReferencesStable() const;
  // A section of the document changed: what depends on it is dropped.
  void OnSectionChanged(const DocumentSection* section);

  // The most pages one run may make; past it the run fails.
  void SetPageCap(Int32 cap) { m_page_cap = cap > 0 ? cap : kDefaultPageCap; }
  Int32 GetPageCap() const { return m_page_cap; }
  bool Failed() const { return !m_failure.empty(); }
  const std::string& FailureMessage() const { return m_failure; }
  MutableSection* GetBody() const { return m_body; }
  // Notes that did not fit on their page and go on on the next.
  const std::vector<FootnoteBody>& PendingNotes() const { return m_pending_notes; }
  PaginationStateRecord* GetStateRecord() const { return m_state_record.get(); }

  std::map<Int32, std::string> m_used_references;
  std::map<Int32, std::string> m_known_references;

private:
  void Start();
  void PlacePageContent(const SimpleSectionDescription& description);
  // Places every section that falls on the page; returns the height of
  // body content placed.
  Int64 PlaceBodyContent(PaginationCtx& page_ctx, ResultBox& page_box);
  // How far down the section just placed moves for its vertical alignment.
  Int32 VerticalAlignmentShift(const ResultBox& child, bool first_on_page, bool overflows, iConstElement* next) const;
  // Places the body with its notes at the foot of the page, placing the
  // body again with room kept free when the notes do not fit.
  Int64 PlaceBodyContentWithFootnotes(PaginationCtx& page_ctx, iContentHandler& recording);
  // Numbers the endnotes and builds the sections that hold them, placed
  // after their section or at the end of the document.
  void DrawPageBackground(Int32 width, Int32 height);
  void PrepareEndnotes();
  // The page's float drawings behind or in front of the text.
  void EmitDeferred(const std::vector<FloatDrawing>& drawings);
  void EmitFloats(bool behind);
  void Fail(std::string message);
  void SendEndDocument();

  SimpleFlowDocument* m_document;
  PaginationDescription m_description;
  iContentHandler* m_output;
  ConversionRunInfo* m_run_info;
  std::unique_ptr<PromiseStream> m_store;
  PaginationContextCore m_core;
  PaginationCtx m_ctx;
  MutableSection* m_body = nullptr;
  // The body area's height less the room kept for notes, on the page being
  // placed: what a vertically centred or bottom-aligned section fills.
  Int64 m_body_room = 0;
  const DocumentSection* m_last_model_section = nullptr;
  std::vector<FootnoteBody> m_pending_notes;
  SimplePaginationOptions m_options;
  std::unique_ptr<PaginationStateRecord> m_state_record;
  std::atomic<bool> m_needs_start{true};
  std::atomic<bool> m_document_open{true};
  bool m_started = false;
  bool m_in_page = false;
  Int32 m_page_cap = kDefaultPageCap;
  Int32 m_empty_pages = 0;
  bool m_notes_placed = false;
  std::map<const DocumentSection*, Int32> m_section_page_counts;
  std::map<const DocumentSection*, Int32> m_known_section_page_counts;
  // The document's own note separators, laid out once per content and width.
  std::map<std::pair<const void*, Int32>, std::shared_ptr<const NoteSeparator>> m_note_separators;
  std::string m_failure;
  // Documents holding copies of the endnotes, each kept as long as the
  // pagination, since placed pages may still refer to them.
  std::vector<std::unique_ptr<SimpleFlowDocument>> m_endnote_documents;
};

// The page number text of the page being placed, in the section's format.
std::string FormatPageNumber(const PaginationContextCore& core);

// Lays the document out into exactly one page of the given size in points,
// without margins (rich text in a fixed box); false when the page failed.
bool LayOutOnePage(SimpleFlowDocument& document, iContentHandler& output, double width, double height,
                   ConversionRunInfo* run_info = nullptr);

}  // namespace Layout
}  // namespace kyv
