/*
 * Breaks a flow document into pages and sends them one at a time to a content handler. A page's
 * body is placed into a recording, and placed again from a clone of its start until floats and
 * footnotes agree on the room they take; the recording is then replayed between the floats behind
 * and in front of it. The position in the document is a mutable section, m_body, which moves
 * forward with each page and is null when no body content is left. With rewinding enabled, the
 * state before each page is kept as a snapshot, so a run can go on from an earlier page. Endnotes
 * are numbered and copied into sections of their own before the first page. The document's entry
 * points run the paginator once, or twice when fields show page counts.
 */
#include "Layout/FlowDocument/impl/SimplePagination.h"

#include "Layout/FlowDocument/impl/FloatManager.h"

#include <algorithm>
#include <string>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/PageRecording.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/NoteSeparator.h"

namespace kyv {
namespace Layout {

namespace {

// Takes the line and function name from its caller, so the exception names the failed check and
// not this helper. It never returns, so code after a call may rely on the condition.
[[noreturn]] void ThrowRewindError(const char* condition, Int32 line, const char* function, const char* message) {
  throw LayoutException(condition, line, __FILE__, function, message, 0);
}

// Guards the page - 1 index used by the state record: a page of 0 would become a huge size_t after
// the cast.
void CheckPageNumber(Int32 page, const char* function) {
  if (page <= 0) ThrowRewindError("page_num > 0", __LINE__, function, "Page numbers start from 1");
}

// StructureTag("Header", 3) gives "<<&Header:3:>>". The begin and the end of a structure are sent
// with the same tag.
std::string StructureTag(const char* kind, Int32 page) {
  return std::string("<<&") + kind + ":" + std::to_string(page) + ":>>";
}

StringRef Ref(const std::string& s) { return StringRef(s.data(), static_cast<UInt32>(s.size())); }

}  // namespace

// Reads the number and format from the dynamic state, so the result belongs to the section being
// placed at that moment. PaginateNextPage and PlaceBodyContent set both before they place
// anything.
std::string FormatPageNumber(const PaginationContextCore& core) {
  return FormatListNumber(core.m_dynamic.page_number, core.m_dynamic.page_number_format, StringRef());
}

// ---- The state record -----------------------------------------------------------

void PaginationStateRecord::Set(Int32 page, MutableSection* body, const std::vector<FootnoteBody>* pending_notes) {
  // Page p is kept at index p - 1, and its snapshot holds the state before that page is placed,
  // not after.
  CheckPageNumber(page, "PageNumToCacheIndex");
  // A null body means that nothing is left to place from this page on. The record is cut to the
  // pages before it: with page 4, at most three entries remain.
  if (body == nullptr) {
    if (m_records.size() > static_cast<size_t>(page - 1)) m_records.resize(static_cast<size_t>(page - 1));
    m_complete = true;
    return;
  }
  // Growing the list fills skipped pages with null entries, which Has reports as not recorded. A
  // longer list also means that the end is not known yet.
  if (m_records.size() < static_cast<size_t>(page)) {
    m_records.resize(static_cast<size_t>(page));
    m_complete = false;
  }
  // The live section changes as its content is placed, so the record keeps a clone. Placement
  // state and pending notes go with it, because the same section placed with other values for them
  // would give another page.
  auto snapshot = std::make_unique<Snapshot>();
  iMutableElement* clone = body->CloneMutablePart(*m_ctx);
  snapshot->section = dynamic_cast<MutableSection*>(clone);
  snapshot->state = m_ctx->Core().m_placement;
  if (pending_notes != nullptr) snapshot->pending_notes = *pending_notes;
  // An entry is either null or has a section, never a snapshot without one. RewindToPage relies on
  // this when it uses the section without a check.
  if (snapshot->section == nullptr) {
    m_records[static_cast<size_t>(page - 1)].reset();
  } else {
    iMutableElement::KeepListAlive(snapshot->section);
    m_records[static_cast<size_t>(page - 1)] = std::move(snapshot);
  }
}

// Accepts any number, zero and negatives included, and does not throw; Get throws where this
// returns false.
bool PaginationStateRecord::Has(Int32 page) const {
  return page > 0 && static_cast<size_t>(page) <= m_records.size() && m_records[static_cast<size_t>(page - 1)];
}

// Throws for a page below 1, for one past the end of the record and for an entry that was emptied.
// The reference is valid only until the entry is replaced or dropped.
const PaginationStateRecord::Snapshot& PaginationStateRecord::Get(Int32 page) const {
  CheckPageNumber(page, "PageNumToCacheIndex");
  const size_t index = static_cast<size_t>(page - 1);
  if (index >= m_records.size())
    ThrowRewindError("page_ndx < m_records_per_page.size()", __LINE__, "kyv::Layout::PaginationStateRecord::Get",
                     "Requesting the page beyond cache limits");
  if (!m_records[index])
    ThrowRewindError("m_records_per_page[page_ndx]", __LINE__, "kyv::Layout::PaginationStateRecord::Get",
                     "Requesting empty page from cache");
  return *m_records[index];
}

// Empties the entry but leaves its slot, so the entries after it keep their page numbers.
void PaginationStateRecord::Drop(Int32 page) {
  if (Has(page)) m_records[static_cast<size_t>(page - 1)].reset();
}

// Covers the snapshots of all pages, not only the newest. PaginateNextPage calls it just before
// the release at the end of the page.
void PaginationStateRecord::KeepAlive() const {
  for (const auto& r : m_records) {
    if (r && r->section != nullptr) iMutableElement::KeepListAlive(r->section);
  }
}

// Drops the snapshots that start in the changed section, wherever they are. This can leave gaps in
// the middle of the record, which RewindToPage passes over on its way to an earlier page.
void PaginationStateRecord::OnSectionChanged(const DocumentSection* section) {
  for (auto& r : m_records) {
    if (r && r->section != nullptr && r->section->GetModel() == section) r.reset();
  }
}

// ---- The paginator ----------------------------------------------------------------

SimplePagination::SimplePagination(SimpleFlowDocument& document, const PaginationDescription& description,
                                   iContentHandler& output, ConversionRunInfo* run_info,
                                   const PaginationFontOptions& fonts)
    : m_document(&document),
      m_output(&output),
      m_run_info(run_info),
      m_store(std::make_unique<PromiseStream>(&output, this)),
      m_core(m_store.get()),
      m_ctx(m_core) {
  // The description is copied and the core points at the copy. PrepareEndnotes adds entries for
  // its own sections there, and the caller's description stays as it was.
  m_description = description;
  m_core.m_document = &document;
  m_core.m_description = &m_description;
  m_core.m_run_info = run_info;
  m_core.m_content_mode = document.GetMode();
  m_core.m_compat_version = document.GetCompatibilityVersion();
  m_core.SetUpFonts(fonts);
  // The area is empty only until the first page, as PaginateNextPage sets it from the page size of
  // the section at hand.
  m_ctx.SetArea(0, 0, 0, 0);
  m_ctx.m_first_dir = Direction(eDownDir);
  m_ctx.m_second_dir = Direction(eRightDir);
}

// Ends the document only when it was begun and no body content is left. Exceptions are swallowed,
// because one that leaves a destructor would terminate the program.
SimplePagination::~SimplePagination() {
  if (m_started && m_body == nullptr) {
    try {
      SendEndDocument();
    } catch (...) {
    }
  }
}

// Both pointers have to change together: pages go through the store, while content for earlier
// pages goes to m_output directly.
void SimplePagination::SetOutput(iContentHandler& output) {
  m_output = &output;
  m_store->SetTarget(&output);
}

// The exchange sends the end at most once per run, although Fail, Finish, the destructor and the
// last page may all ask for it. Restart sets the flag again.
void SimplePagination::SendEndDocument() {
  if (m_document_open.exchange(false)) m_store->EndDocument();
}

// Drops the position, so no more body content is placed, and keeps the message in m_failure.
// Before the document has begun there is no end to send either.
void SimplePagination::Fail(std::string message) {
  m_failure = std::move(message);
  if (m_run_info != nullptr) m_run_info->AddError(m_failure);
  m_body = nullptr;
  // Inside a page the document ends once the page has ended.
  if (m_started && !m_in_page) SendEndDocument();
}

// Without a position it looks at the body's first child only and returns null when that is no
// section. Start is more lenient and searches on to the first section.
const DocumentSection* SimplePagination::GetCurrentSection() const {
  if (m_body != nullptr) return m_body->GetModel();
  SimpleGroup* body = m_document->GetBody();
  iContentElement* first = body != nullptr ? body->FirstChild() : nullptr;
  return IsA(first, ElementKind::kSection) ? static_cast<const DocumentSection*>(first) : nullptr;
}

void SimplePagination::Start() {
  SimpleGroup* body = m_document->GetBody();
  const DocumentSection* first = nullptr;
  for (iContentElement* e = body != nullptr ? body->FirstChild() : nullptr; e != nullptr; e = e->GetNextSibling()) {
    if (IsA(e, ElementKind::kSection)) {
      first = static_cast<const DocumentSection*>(e);
      break;
    }
  }
  // A body without a section has nothing to paginate: no pages, a failed run.
  if (first == nullptr) {
    // m_started is still false here, so the output sees neither a begin nor an end of the
    // document.
    Fail("no section");
    return;
  }
  // Comes before the first section is made, so that the marks of all endnotes and the sections
  // that carry them are known when placing begins.
  PrepareEndnotes();
  m_started = true;
  m_store->BeginDocument();
  m_core.m_page_counter = 0;
  m_core.m_dynamic.page_number = 0;
  m_core.m_page_index = 0;
  m_core.m_current_model_section = first;
  // The section is made while the counter is still 0. From the next line on, the counter names the
  // page about to be placed.
  m_body = NewPooledElement<MutableSection>(m_ctx, nullptr, first);
  m_core.m_page_counter = 1;
  // Page 1 is recorded before it is placed, so a rewind to the start is possible as soon as the
  // run has begun.
  if (m_state_record) m_state_record->Set(1, m_body);
}

// Returns true when a page was sent and false when there was nothing to send. A failure during the
// page still returns true, since the page was begun and ended, so a caller has to ask Failed()
// after its loop.
bool SimplePagination::PaginateNextPage() {
  if (Failed()) return false;
  if (m_needs_start.exchange(false)) {
    Start();
    if (Failed()) return false;
  }
  if (m_body == nullptr) {
    // With no body and no notes left this is the normal end of the run, and false comes without a
    // failure.
    if (m_pending_notes.empty() || m_last_model_section == nullptr) return false;
    // Notes left at the end of the document get pages of their own.
    m_body = NewPooledElement<MutableSection>(m_ctx, nullptr, m_last_model_section);
    m_body->MakeNotesOnly(m_ctx);
  }
  // The counter names the page about to be made, so a cap of 10 lets ten pages through and fails
  // on the call for the eleventh.
  if (m_core.m_page_counter > m_page_cap) {
    Fail("Pagination stopped at the limit of " + std::to_string(m_page_cap) + " pages");
    return false;
  }

  const Int32 expected = m_description.GetExpectedNumPages();
  const SimpleSectionDescription& description = m_description.GetSectionDescription(m_body->GetModel());
  const Int32 width = description.page_width;
  const Int32 height = description.page_height;
  const Int32 page = m_core.m_page_counter;
  m_core.m_page_size[0] = width;
  m_core.m_page_size[1] = height;
  m_ctx.SetArea(0, 0, width, height);
  m_core.Floats().BeginPage(width, height);
  // Counters kept per page start again here, and those per column too, because a new page also
  // begins a new column.
  m_core.ClearCounters(eCountPage);
  m_core.ClearCounters(eCountColumn);

  m_store->BeginPage(width, height);
  // While this is set, Fail leaves the end of the document to the code after EndPage, which keeps
  // begin and end calls properly nested.
  m_in_page = true;
  DrawPageBackground(width, height);
  const std::string header_tag = StructureTag("Header", page);
  m_store->BeginStructure(Ref(header_tag));
  m_store->EndStructure(Ref(header_tag));
  m_store->SetMiterLimit(10.0);
  // The body may wait for a later page but must never be behind the counter. When the counter is 4
  // and the body belongs to page 5, page 4 goes out without headers, border or body text, and the
  // body stays where it is.
  if (page > m_body->ActualPageNum()) KYV_LAYOUT_FAIL("page_ender.m_actual_page_num <= m_body->ActualPageNum()");

  // Remembered for the test further down: moving on to another section counts as progress even
  // when the page placed nothing.
  const DocumentSection* section_before = m_body->GetModel();
  const Int64 placed = [&] {
    PaginationCtx page_ctx = m_ctx.Deeper();
    // These values have to be set before the headers and footers are placed, since page number
    // fields in them read the dynamic state. The section's page count is set only when an earlier
    // run supplied it.
    m_core.m_current_model_section = m_body->GetModel();
    m_core.m_dynamic.page_number = m_body->DisplayedPageNum();
    m_core.m_page_index = m_body->PageIndex();
    m_core.m_dynamic.page_number_format = m_body->GetDescription().page_number_format;
    m_core.m_dynamic.chapter_level = m_body->GetDescription().chapter_style;
    m_core.m_dynamic.chapter_separator = m_body->GetDescription().chapter_separator;
    if (auto it = m_known_section_page_counts.find(m_body->GetModel()); it != m_known_section_page_counts.end())
      m_core.m_dynamic.section_pages = it->second;
    // A page counts for the section it starts in. When a second section begins lower on the same
    // page, that page is not counted for it here.
    ++m_section_page_counts[m_body->GetModel()];
    PageRecording recording(*m_store);
    // The page border of the section the page starts in, drawn behind or
    // in front of everything else on the page.
    ContentBufferSink page_border;
    // Read now, because placing the body moves m_body on, perhaps to another section or to null.
    const bool border_behind = m_body->GetModel() != nullptr && m_body->GetModel()->border_behind;
    if (page == m_body->ActualPageNum()) {
      m_body->PlaceHeadersFooters(page_ctx, *m_store, recording);
      m_body->DrawPageBorder(page_ctx, page_border);
    }
    // Floats of headers and footers are placed once per page.
    m_core.Floats().FixRegistered();
    const Int64 height_placed = PlaceBodyContentWithFootnotes(page_ctx, recording);
    // The page reaches the output only once it is placed whole; floats
    // behind the text come first, those in front of it last.
    const auto emit_border = [&] {
      if (page_border.GetElementCount() > 0) m_store->AddElements(page_border.ElementAt(0), page_border.GetElementCount());
    };
    // From back to front the page is drawn as border if behind, floats behind, recorded content,
    // floats in front, and border if not behind.
    if (border_behind) emit_border();
    EmitFloats(true);
    recording.ReplayOnto(*m_store);
    EmitFloats(false);
    if (!border_behind) emit_border();
    return height_placed;
  }();

  const std::string footer_tag = StructureTag("Footer", page);
  m_store->BeginStructure(Ref(footer_tag));
  m_store->EndStructure(Ref(footer_tag));
  m_store->EndPage();
  m_in_page = false;
  // Sends the end that Fail held back while the page was still open.
  if (Failed()) SendEndDocument();
  ++m_core.m_page_counter;

  if (expected > 0 && m_run_info != nullptr) {
    // The progress counts from zero within the run's share. With a start of 0.2, an end of 0.8 and
    // 6 expected pages, each page adds 0.1 and the sum stops at 0.6.
    const double span = m_run_info->m_progress_end - m_run_info->m_progress_start;
    const double step = std::max(0.0, span / expected);
    m_run_info->m_progress = std::max(0.0, std::min(span, m_run_info->m_progress + step));
    // Testing for equality gives the warning once per pass over this number, not on every later
    // page. With 10 expected pages it comes when the counter reaches 56.
    if (static_cast<Int64>(m_core.m_page_counter) == 4LL * expected + 16)
      m_run_info->AddWarning("Pagination has produced too many pages, something is likely wrong");
  }

  // Content that never settles would make empty pages without end.
  // A page that only carries notes on moves pagination on too.
  const bool stuck = placed <= 0 && !m_notes_placed && m_body != nullptr && m_body->GetModel() == section_before;
  // Only pages in a row count: one page that places text or notes, or that reaches another
  // section, sets the count back to 0.
  m_empty_pages = stuck ? m_empty_pages + 1 : 0;

  if (!Failed()) {
    // With a state record the document stays open after its last page, because a rewind may still
    // add pages. Finish or the destructor then ends it.
    if (m_body != nullptr || !m_pending_notes.empty() || m_state_record) {
      // Whatever the next page needs has to be marked before EndOfPageRelease runs: the position,
      // the linked streams and the recorded snapshots.
      if (m_body != nullptr) iMutableElement::KeepListAlive(m_body);
      m_core.Floats().KeepLinksAlive();
      if (m_state_record) {
        // The counter has already moved on, so this is the start of the next page. With no body
        // left, the call marks the record as complete.
        m_state_record->Set(m_core.m_page_counter, m_body, &m_pending_notes);
        m_state_record->KeepAlive();
      }
      m_core.EndOfPageRelease();
    } else {
      m_core.EndOfPageRelease();
      SendEndDocument();
    }
  }
  // Tested after the page is closed, so Fail can end the document at once. The page itself was
  // sent, and the call still returns true.
  if (m_empty_pages >= kMaxEmptyPages) {
    Fail("Pagination stopped: " + std::to_string(kMaxEmptyPages) + " pages in a row placed no content");
  }
  return true;
}

namespace {

constexpr auto Clamp32Value = Common::ClampToInt32Symmetric;

// Endnotes a note's content may nest before the rest is left out.
constexpr size_t kMaxEndnotes = 100000;

// The endnote references under `root` in document order, those inside
// footnotes included (endnotes inside endnotes are found from their notes).
void FindEndnotes(iContentElement* root, std::vector<SimpleReference*>& out) {
  // An explicit stack replaces recursion, so deeply nested content cannot exhaust the call stack.
  std::vector<iContentElement*> stack{root};
  std::vector<iContentElement*> kids;  // kept between elements: a sheet has one per cell
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    // A hidden element takes everything below it out of the search, so notes in hidden content get
    // no number.
    if (e->IsHidden()) continue;
    kids.clear();
    if (IsA(e, ElementKind::kReference)) {
      auto* ref = static_cast<SimpleReference*>(e);
      if (ref->GetNoteType() != SimpleReference::kFootnote) {
        out.push_back(ref);
      } else if (ref->GetNoteContent() != nullptr) {
        kids.push_back(ref->GetNoteContent());
      }
    }
    if (iContentNode* node = e->AsContentNode()) {
      for (iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) kids.push_back(c);
    }
    // Pushed in reverse, so that the first child is popped first: children A, B go on as B, A and
    // come off as A, B. This is what keeps the result in document order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

// Registers the copies of endnote references under the same marks: `copy`
// was cloned from `original`, child for child.
void MapCopiedMarks(iContentElement* original, iContentElement* copy,
                    std::unordered_map<const void*, std::string>& marks) {
  // Walks both trees in step, so the pairs are right only while the copy has the same children in
  // the same order as the original.
  std::vector<std::pair<iContentElement*, iContentElement*>> stack{{original, copy}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (auto it = marks.find(a); it != marks.end() && IsA(b, ElementKind::kReference)) {
      // The mark is copied out first, because inserting the new key may rehash the map and
      // invalidate the iterator.
      const std::string mark = it->second;
      marks[b] = mark;
    }
    iContentNode* na = a->AsContentNode();
    iContentNode* nb = b->AsContentNode();
    if (na == nullptr || nb == nullptr) continue;
    iContentElement* cb = nb->FirstChild();
    // Stops at the end of the shorter list, so no element is ever paired with null.
    for (iContentElement* ca = na->FirstChild(); ca != nullptr && cb != nullptr;
         ca = ca->GetNextSibling(), cb = cb->GetNextSibling())
      stack.emplace_back(ca, cb);
  }
}

}  // namespace

void SimplePagination::DrawPageBackground(Int32 width, Int32 height) {
  // The document's page background (the body node's), behind everything on
  // every page; opaque white is the page's own.
  const SimpleGroup* body = m_document->GetBody();
  const SimpleBoxBorder* borders = body != nullptr ? body->GetBorders() : nullptr;
  const UInt32 argb = borders != nullptr ? borders->GetBackground() : 0;
  // A fully transparent colour paints nothing, and opaque white is left out too. Half-transparent
  // white, 0x80FFFFFF, is still drawn.
  if ((argb >> 24) == 0 || argb == 0xFFFFFFFFu) return;
  m_store->SetStrokeColor(0);
  m_store->SetFillColor(argb);
  // The four relative lines add up to zero, so the rectangle leaves the position where it was for
  // the content that follows.
  m_store->LineBy(width, 0);
  m_store->LineBy(0, height);
  m_store->LineBy(-width, 0);
  m_store->LineBy(0, -height);
  m_store->ClosePath();
  m_store->SetFillColor(0);
}

void SimplePagination::PrepareEndnotes() {
  // Start runs again after Restart. Old marks would make the loop below skip the references as
  // already numbered, so the maps are emptied first.
  m_core.m_endnote_marks.clear();
  m_core.m_sections_after.clear();
  m_core.m_section_origin.clear();
  SimpleGroup* body = m_document->GetBody();
  if (body == nullptr) return;
  std::vector<DocumentSection*> sections;
  for (iContentElement* e = body->FirstChild(); e != nullptr; e = e->GetNextSibling()) {
    if (IsA(e, ElementKind::kSection) && !e->IsHidden()) sections.push_back(static_cast<DocumentSection*>(e));
  }
  if (sections.empty()) return;

  // Number every endnote and sort it to the end of its section or of the
  // document. Endnotes inside endnotes follow those they are noted in.
  struct Group {
    DocumentSection* after;
    std::vector<SimpleReference*> notes;
  };
  std::vector<Group> groups;
  Group at_end{sections.back(), {}};
  Int64 number = 0;
  size_t total = 0;
  for (DocumentSection* section : sections) {
    const FootnoteEndnoteProperties defaults(true);
    const FootnoteEndnoteProperties* props = section->GetEndnoteProperties();
    if (props == nullptr) props = &defaults;
    // Numbers run on from section to section unless this section asks for a restart.
    if (props->restart == FootnoteEndnoteProperties::kPerSection) number = 0;
    std::vector<SimpleReference*> found;
    FindEndnotes(section, found);
    // The list grows while it is walked, as the notes found inside an endnote are appended to it.
    // Hence the index instead of iterators, which a push_back could invalidate. The limit counts
    // over all sections together and also ends the walk.
    for (size_t i = 0; i < found.size() && total < kMaxEndnotes; ++i, ++total) {
      SimpleReference* ref = found[i];
      // A reference met again keeps the number it got first.
      if (m_core.m_endnote_marks.count(ref) != 0) continue;
      ++number;
      // With a numbering start of 5, the third note shows 3 + 5 - 1 = 7. The clamp keeps the
      // result positive and within 32 bits.
      const Int64 shown = std::clamp<Int64>(number + props->numbering_start - 1, 1, 0x7FFFFFFF);
      m_core.m_endnote_marks[ref] = FormatListNumber(static_cast<Int32>(shown), props->number_format, StringRef());
      // Nested notes are appended behind all those found directly in the section: when A and B
      // stand in the text and C inside A, the numbers are A 1, B 2, C 3.
      if (SimpleGroup* content = ref->GetNoteContent()) FindEndnotes(content, found);
    }
    Group own{section, {}};
    for (SimpleReference* ref : found) {
      // References beyond the limit have no mark, and so no copy of their note is made.
      if (m_core.m_endnote_marks.count(ref) == 0) continue;
      (props->position == FootnoteEndnoteProperties::kSectionEnd ? own.notes : at_end.notes).push_back(ref);
    }
    if (!own.notes.empty()) groups.push_back(std::move(own));
  }
  // Added last, which places the notes of the document's end behind the last section's own notes
  // when the sections are chained below.
  if (!at_end.notes.empty()) groups.push_back(std::move(at_end));
  if (groups.empty()) return;

  // Copies of the notes' paragraphs, each note led by its raised mark, in
  // a continuous section of their own after the section they belong to.
  auto doc = std::make_unique<SimpleFlowDocument>();
  bool first_section = true;
  for (const Group& group : groups) {
    // The new document already has a section, which takes the first group; a further one is added
    // for each group after it.
    DocumentSection* section = first_section ? doc->GetCurrentSection() : doc->AddBodySection();
    first_section = false;
    section->page_break_type = SectionBreakNone;
    section->columns = group.after->columns;
    section->ShareHeadersFootersOf(*group.after);
    for (SimpleReference* ref : group.notes) {
      const std::string mark = m_core.m_endnote_marks[ref];
      SimpleGroup* content = ref->GetNoteContent();
      bool lead = true;
      for (iContentElement* c = content != nullptr ? content->FirstChild() : nullptr; c != nullptr;
           c = c->GetNextSibling()) {
        // Only visible paragraphs directly in the note are copied; children of other kinds are
        // passed over.
        if (c->IsHidden() || !IsA(c, ElementKind::kParagraph)) continue;
        iContentElement* copy = c->CloneInto(*section, 0, 0, Where(-1));
        if (copy == nullptr) continue;
        // An endnote reference inside the copied text is a new element, and without its own entry
        // in the map it would have no mark.
        MapCopiedMarks(c, copy, m_core.m_endnote_marks);
        // The mark goes to the first paragraph that could be copied, and the others of the same
        // note follow without one.
        if (!lead) continue;
        lead = false;
        auto* para = static_cast<SimpleParagraph*>(copy);
        // Both runs go in at the front, the space first and the mark after it, so the paragraph
        // reads mark, space, text.
        auto* space = doc->New<SimpleTextRun>(para, StringRef(" "));
        para->InsertChild(space, 0, Where(0));
        auto* number_run = doc->New<SimpleTextRun>(para, StringRef(mark));
        para->InsertChild(number_run, 0, Where(0));
        SimpleTextStyle raised;
        // The paragraph's formatting is taken over before the superscript is set, so the raised
        // mark otherwise looks like the text of its note.
        if (const iParagraphStyle* ps = para->GetParagraphStyle()) raised.CopyFormatting(*ps, false);
        raised.SetSuperscript(true);
        number_run->GetTextStyleRef() = doc->GetStyleManager().CreateTextStyle(raised);
      }
    }
    const DocumentSection* after = group.after;
    // A section's own endnotes come before those of the document's end.
    while (m_core.m_sections_after.count(after) != 0) after = m_core.m_sections_after[after];
    m_core.m_sections_after[after] = section;
    // The origin is the section the notes belong to, even when their section is chained behind
    // another one. The page description is taken from there too, so size and margins match.
    m_core.m_section_origin[section] = group.after;
    m_description.SectionDescriptionFor(section) = m_description.GetSectionDescription(group.after);
  }
  // The maps hold plain pointers to sections of this document, so the paginator keeps it for as
  // long as they may be used.
  m_endnote_documents.push_back(std::move(doc));
}

// Returns how far down the placed text is moved. With room for 1000 and text of 400, value 2 gives
// half the free space, 300, and value 3 gives all of it, 600. Other values give 0.
Int32 SimplePagination::VerticalAlignmentShift(const ResultBox& child, bool first_on_page, bool overflows,
                                               iConstElement* next) const {
  // A section centred or aligned to the bottom moves its page's text down
  // when it has the page alone: nothing before it there, and no section
  // going on after it on the same page.
  const DocumentSection* model = m_body->GetModel();
  if (!first_on_page || model == nullptr) return 0;
  const Int32 align = model->vertical_justification;
  if (align != 2 && align != 3) return 0;
  // On overflow the section itself goes on to the next page, so what follows it cannot share this
  // one. Otherwise the next element may be a section already in work or still a plain model
  // section, and both forms are looked at.
  if (!overflows && next != nullptr) {
    const DocumentSection* following = nullptr;
    if (iMutableElement* m = next->TryMutable()) {
      if (auto* section = dynamic_cast<MutableSection*>(m)) following = section->GetModel();
    } else {
      following = dynamic_cast<const DocumentSection*>(next);
    }
    if (following != nullptr && (following->page_break_type == SectionBreakNone ||
                                 following->page_break_type == SectionBreakNextColumn))
      return 0;
  }
  // The room already excludes the height kept for footnotes, so text is centred or lowered above
  // the notes and not over them.
  const Int64 free = m_body_room - PlacedHeight(child);
  if (free <= 0) return 0;
  return static_cast<Int32>(std::min<Int64>(align == 2 ? free / 2 : free, 0x3FFFFFFF));
}

// Places one section after another while they belong to this page, and returns the height they
// took together. Afterwards m_body is where the next page starts, or null at the end of the
// document.
Int64 SimplePagination::PlaceBodyContent(PaginationCtx& page_ctx, ResultBox& page_box) {
  Int64 placed = 0;
  const Int32 page = m_core.m_page_counter;
  while (m_body != nullptr && m_body->ActualPageNum() == page) {
    m_core.m_current_model_section = m_body->GetModel();
    // Kept after m_body becomes null, so that pages made only for leftover notes know which
    // section to take their layout from.
    m_last_model_section = m_body->GetModel();
    m_core.m_dynamic.page_number = m_body->DisplayedPageNum();
    m_core.m_dynamic.page_number_format = m_body->GetDescription().page_number_format;
    m_core.m_dynamic.chapter_level = m_body->GetDescription().chapter_style;
    m_core.m_dynamic.chapter_separator = m_body->GetDescription().chapter_separator;
    m_core.m_page_index = m_body->PageIndex();
    ResultBox child(*m_store, page_box);
    m_body->PlaceContent(page_ctx, child);
    // The caller's flag holds for the first section on the page only; those after it are placed
    // without it.
    page_ctx.ClearStateBoth(PaginationCtx::eForceFirst);
    if (child.m_flags & PaginationError) {
      child.DiscardContentBlock();
      Fail("Pagination error: the content could not be placed");
      return placed;
    }
    const Int64 placed_before = placed;
    placed += PlacedHeight(child);
    // An overflow is the rest of the same section and goes before a following element. Only when
    // there is none does the section after this one become the body.
    iConstElement* overflow = (child.m_flags & OverStack) ? child.m_overstack_next : nullptr;
    iConstElement* next = child.m_next;
    CommitChild(child, 0, VerticalAlignmentShift(child, placed_before == 0, overflow != nullptr, next));
    if (overflow != nullptr) {
      m_body = dynamic_cast<MutableSection*>(overflow->TryMutable());
      if (m_body == nullptr) KYV_LAYOUT_FAIL("m_body");
    } else if (next != nullptr) {
      iMutableElement* mut = next->TryMutable();
      // The next section may still be a model element; it is turned into a mutable one before it
      // can be placed.
      if (mut == nullptr) mut = next->AsMutable(nullptr, m_ctx);
      m_body = dynamic_cast<MutableSection*>(mut);
      if (m_body == nullptr) KYV_LAYOUT_FAIL("m_body");
      m_core.m_current_model_section = m_body->GetModel();
      // Section counters start again only on this path. After an overflow the same section goes
      // on, and its counters with it.
      m_core.ClearCounters(eCountSection);
      m_core.ClearCounters(eCountColumn);
    } else {
      m_body = nullptr;
    }
  }
  return placed;
}

Int64 SimplePagination::PlaceBodyContentWithFootnotes(PaginationCtx& page_ctx, iContentHandler& recording) {
  // Each turn of the loop below places the whole body part of the page. Unless floats and
  // footnotes both accept the result, it is thrown away and the page starts over from the clone,
  // with the floats' new places or with more height reserved. Only the accepted attempt reaches
  // the recording.
  const SimpleSectionDescription& d = m_body->GetDescription();
  const Int64 top = static_cast<Int64>(d.margins[1]) + m_body->HeaderExtra();
  const Int64 bottom = static_cast<Int64>(d.page_height) - d.margins[3] - m_body->FooterExtra();
  // Margins and headers that leave no height give 0 and not a negative room.
  const Int32 available = static_cast<Int32>(std::clamp<Int64>(bottom - top, 0, 0x7FFFFFFF));
  const Int32 left = m_core.LeftMargin(d.margins);
  // The separator: a short rule above the notes, 144 pt or the width of
  // the text when that is less.
  const Int32 text_width = std::max(0, Clamp32Value(static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]));
  // 144 * 40 is 5760, as lengths here are in units of 40 to the point. A text width of 4000 gives
  // a rule of 4000.
  const Int32 rule = std::min(144 * 40, text_width);
  // A document may draw its own separator: a continuation separator above
  // notes carried over from the page before, the separator otherwise.
  const SimpleGroup* separator_content = m_document->GetSpecialFootnoteContent(m_pending_notes.empty() ? 0 : 1);
  // Laid out once per pair of content and text width and then reused on later pages. A document
  // without its own separator is cached as an entry too.
  std::shared_ptr<const NoteSeparator>& cached = m_note_separators[{separator_content, text_width}];
  if (!cached) {
    auto made = std::make_shared<NoteSeparator>();
    LayOutNoteSeparator(m_ctx, separator_content, text_width, *made);
    cached = std::move(made);
  }
  const NoteSeparator& own_separator = *cached;
  const Int32 separator_height = own_separator.IsEmpty() ? kNoteSeparatorHeight : own_separator.height;
  // Taken before the first attempt, because placing the body changes both the placement state and
  // m_body.
  const PlacementState saved_state = m_core.m_placement;
  MutableSection* body_clone = m_body != nullptr ? static_cast<MutableSection*>(m_body->CloneMutablePart(m_ctx)) : nullptr;
  // Linked streams go on from where this page found them when it is placed again.
  const std::map<const void*, LinkedStream> saved_links = m_core.Floats().SaveLinks(m_ctx);
  // Lives outside the loop, so it can carry what it learned from one attempt to the next.
  FootnotePlacer placer;
  placer.SetSeparatorHeight(separator_height);
  m_notes_placed = false;
  m_core.m_footnote_reserve = 0;
  Int64 placed = 0;
  for (;;) {
    ResultBox page_box(*m_store, &recording);
    // A fresh copy for each attempt, since PlaceBodyContent clears the force flag in the context
    // it is given.
    PaginationCtx attempt_ctx = page_ctx;
    attempt_ctx.SetStateBoth(PaginationCtx::eForceFirst);
    m_body_room = static_cast<Int64>(available) - m_core.m_footnote_reserve;
    placed = PlaceBodyContent(attempt_ctx, page_box);
    if (Failed()) {
      page_box.DiscardContentBlock();
      break;
    }
    FloatManager& floats = m_core.Floats();
    // Asked before the footnotes are looked at: while floats still move, the lines may move as
    // well, and with them the notes that belong to this page.
    if (!floats.IsPageFinal()) {
      // Floats moved or appeared: the page is placed again with them where
      // this attempt put them.
      page_box.DiscardContentBlock();
      m_body = body_clone;
      // The clone has just become the live body, so a new one is needed in case this attempt is
      // thrown away too.
      body_clone = m_body != nullptr ? static_cast<MutableSection*>(m_body->CloneMutablePart(m_ctx)) : nullptr;
      m_core.m_placement = saved_state;
      floats.RetryPage(m_core.m_page_size[0], m_core.m_page_size[1]);
      floats.RestoreLinks(saved_links, m_ctx);
      continue;
    }
    FootnoteCollector collector;
    // Notes are read back from the content that was placed, so a note counts only when its
    // reference landed on this page.
    ReplayPlacedContent(page_box, collector, FootnoteCollector::kKinds);
    collector.Finish();
    // Notes carried over come before those of this page. The list is built anew in each attempt,
    // and m_pending_notes stays unchanged until one is accepted.
    std::vector<FootnoteBody> notes = m_pending_notes;
    for (FootnoteBody& b : collector.m_bodies) notes.push_back(std::move(b));
    const Int32 used = static_cast<Int32>(std::clamp<Int64>(placed, 0, 0x7FFFFFFF));
    if (placer.Step(notes, used, available) == FootnotePlacer::ePlaceAgain) {
      // Place the body again from the page's start, with room kept free.
      page_box.DiscardContentBlock();
      m_body = body_clone;
      body_clone = m_body != nullptr ? static_cast<MutableSection*>(m_body->CloneMutablePart(m_ctx)) : nullptr;
      m_core.m_placement = saved_state;
      // The next attempt gets less room for text: with 10000 available and 1500 reserved, the body
      // may use 8500.
      m_core.m_footnote_reserve = placer.ReservedHeight();
      m_core.Floats().RetryPage(m_core.m_page_size[0], m_core.m_page_size[1], false);
      m_core.Floats().RestoreLinks(saved_links, m_ctx);
      continue;
    }
    // Notes are accepted from the front of the list without gaps, so this one number splits it
    // into those placed here and those carried on.
    const size_t accepted = placer.AcceptedCount();
    if (accepted > 0) {
      ResultBox area(*m_store, page_box);
      ContentBlock& block = area.Block();
      // A single note line taller than the page: the area starts at the top
      // of the body area and is clipped to it.
      const bool clipped = placer.Clipped();
      if (clipped) {
        ContentBufferSink clip;
        clip.Rect(0, 0, std::max(0, Clamp32Value(static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2])),
                  available);
        block.SetClipPath(clip.ElementAt(0), clip.GetElementCount());
      }
      if (!own_separator.IsEmpty()) {
        DrawNoteSeparator(m_ctx, own_separator, block);
      } else if (rule > 0) {
        block.SetFillColor(0xFF000000);
        // The rule is 20 units high, half a point, and centred in the separator's height.
        block.Rect(0, kNoteSeparatorHeight / 2 - 10, rule, 20);
      }
      // Pieces are stacked below the separator, with y measured from the top of the area. A
      // separator of 200 and pieces of 300 and 400 put the pieces at 200 and 500, and y ends at
      // 900.
      Int32 y = separator_height;
      for (size_t i = 0; i < accepted; ++i) {
        for (const NotePiece& piece : notes[i].pieces) {
          block.MoveBy(0, y);
          if (!piece.cells.empty()) block.AddElements(piece.cells.data(), static_cast<UInt32>(piece.cells.size()));
          block.MoveBy(0, -y);
          y = std::clamp(y + piece.height, 0, 0x3FFFFFFF);
        }
      }
      if (clipped) block.SetClipPath(nullptr, 0);
      block.m_extent = PaddingX4(0, 0, 0, y);
      // The area ends at the bottom of the body area, so short notes sit at the foot of the page
      // whatever the height of the text.
      Int64 area_top = bottom - placer.AreaHeight();
      if (clipped) {
        area_top = top;
        if (m_run_info != nullptr) m_run_info->AddWarning("A note line taller than the page was cut at the page's edge");
      }
      area_top = std::clamp<Int64>(area_top, -0x7FFFFFFF, 0x7FFFFFFF);
      CommitChild(area, left, static_cast<Int32>(area_top));
    }
    // What was not accepted goes to the next page in the same order: with five notes and two
    // accepted, the last three open the next list.
    m_pending_notes.assign(notes.begin() + static_cast<std::ptrdiff_t>(accepted), notes.end());
    m_notes_placed = accepted > 0;
    page_box.FinalizeContent(false);
    page_box.ReleaseContentBlock();
    break;
  }
  // Reset on failure as well, so the reserve of this page does not shrink the room of the next.
  m_core.m_footnote_reserve = 0;
  return placed;
}

void SimplePagination::EmitFloats(bool behind) {
  // Called twice per page, and the two calls share out the drawings by their behind flag. Content
  // for earlier pages is sent only in the second call, so it goes out once.
  std::vector<FloatDrawing>& drawings = m_core.Floats().Drawings();
  std::vector<const FloatDrawing*> order;
  for (const FloatDrawing& d : drawings)
    if (d.behind == behind && d.deferred < 0 && d.content.GetElementCount() != 0) order.push_back(&d);
  if (!behind) EmitDeferred(drawings);
  // Lower stacking orders first; equal ones in the order they were placed.
  std::stable_sort(order.begin(), order.end(), [](const FloatDrawing* a, const FloatDrawing* b) { return a->z < b->z; });
  for (const FloatDrawing* d : order) {
    // The move is undone after each drawing, because positions are measured from the page's origin
    // and would add up otherwise.
    m_store->MoveBy(d->x, d->y);
    m_store->AddElements(d->content.ElementAt(0), d->content.GetElementCount());
    m_store->MoveBy(-d->x, -d->y);
  }
}

// Content of places on earlier pages goes to the output on its own.
void SimplePagination::EmitDeferred(const std::vector<FloatDrawing>& drawings) {
  for (const FloatDrawing& d : drawings) {
    if (d.deferred < 0 || d.content.GetElementCount() == 0) continue;
    // Goes to the output itself and not through the store, since the place lies on a page already
    // sent. When the output offers no target, the content is skipped with a warning, and no end
    // call is made for it.
    iContentHandler* target = m_output != nullptr ? m_output->BeginDeferredContent(d.deferred) : nullptr;
    if (target == nullptr) {
      if (m_run_info != nullptr) {
        m_run_info->AddWarningOnce("A linked frame of stream " + std::to_string(d.stream) +
                                   " on an earlier page was left empty");
      }
      continue;
    }
    target->MoveBy(d.x, d.y);
    target->AddElements(d.content.ElementAt(0), d.content.GetElementCount());
    target->MoveBy(-d.x, -d.y);
    m_output->EndDeferredContent(d.deferred);
  }
}

// Ends a run at any point, also with content left. Clearing m_needs_start keeps a later call from
// beginning the document; a run that never began sends no end.
void SimplePagination::Finish() {
  m_body = nullptr;
  m_needs_start = false;
  if (m_started) SendEndDocument();
}

// Puts the paginator back to where it was before Start, which the next PaginateNextPage then
// calls. Known references and section page counts are not cleared, so a new run can still use what
// an earlier one found.
void SimplePagination::Restart() {
  m_body = nullptr;
  m_document_open = true;
  m_needs_start = true;
  m_started = false;
  m_in_page = false;
  m_core.m_page_counter = 0;
  m_core.m_dynamic.page_number = 0;
  m_core.m_page_index = 0;
  m_core.m_element_counter = 1;
  m_core.m_placement = PlacementState();
  m_core.m_footnote_reserve = m_core.m_footer_reserve = m_core.m_reserved_extent = 0;
  m_used_references.clear();
  m_pending_notes.clear();
  m_last_model_section = nullptr;
  m_empty_pages = 0;
  m_section_page_counts.clear();
  m_failure.clear();
  // Empties the record but keeps it, so rewinding stays enabled.
  if (m_state_record) m_state_record->Clear();
  // Comes last, after the body and the snapshots that may point to pooled elements have been let
  // go.
  m_core.EndOfPageRelease();
}

// Begins with an empty record, replacing one that exists. Page 1 is recorded by Start, so this has
// to be called before the first page for it to be included.
void SimplePagination::EnableRewind() { m_state_record = std::make_unique<PaginationStateRecord>(m_ctx); }

// Goes back to the nearest recorded page at or before the one asked for, and returns the page
// reached. The caller has to paginate forward from there. An empty record returns 1 and changes
// nothing.
Int32 SimplePagination::RewindToPage(Int32 page) {
  if (!m_state_record)
    ThrowRewindError("m_context_core.m_state_record", __LINE__, "kyv::Layout::SimplePagination::RewindToPage",
                     "State record not set");
  if (m_state_record->Count() == 0) return 1;
  if (page == 0) CheckPageNumber(page, "PageNumToCacheIndex");
  Int32 reached = 1;
  if (page > 0) {
    // With pages 1, 2 and 5 recorded, a request for page 4 tries 4 and 3 and settles on 2.
    for (Int32 p = std::min(page, m_state_record->Count()); p >= 1; --p) {
      if (m_state_record->Has(p)) {
        reached = p;
        break;
      }
    }
  }
  const PaginationStateRecord::Snapshot& snapshot = m_state_record->Get(reached);
  // Cloned again, so that the snapshot stays unused and can serve another rewind to the same page.
  m_body = dynamic_cast<MutableSection*>(snapshot.section->CloneMutablePart(m_ctx));
  m_core.m_placement = snapshot.state;
  m_pending_notes = snapshot.pending_notes;
  m_core.m_page_counter = reached;
  m_needs_start = false;
  m_in_page = false;
  m_empty_pages = 0;
  m_failure.clear();
  if (m_body != nullptr) {
    // The description and the columns may have changed since the snapshot was taken, so both are
    // brought up to date from the current model.
    const SimpleSectionDescription& d = m_description.GetSectionDescription(m_body->GetModel());
    m_body->GetDescription() = d;
    m_core.m_current_model_section = m_body->GetModel();
    const std::vector<Column> model_columns = MutableSection::ModelColumns(*m_body->GetModel());
    const std::vector<Column>& current = m_body->GetColumns();
    bool differ = model_columns.size() != current.size();
    for (size_t i = 0; !differ && i < current.size(); ++i) {
      const Column& a = model_columns[i];
      const Column& b = current[i];
      // A fixed width matters only for a column without a percentage. The space after the last
      // column is ignored, as no column follows it.
      if (a.percentage_width == 0.0 && a.width != b.width) differ = true;
      if (a.separator != b.separator) differ = true;
      if (i + 1 < current.size() && a.space_after != b.space_after) differ = true;
    }
    if (differ) m_body->BuildColumns(model_columns);
  }
  return reached;
}

// Without a record the answer is true. Otherwise it asks for the page about to be placed.
bool SimplePagination::IsCurrentPageCached() const {
  if (!m_state_record) return true;
  CheckPageNumber(m_core.m_page_counter, "PageNumToCacheIndex");
  return m_state_record->Has(m_core.m_page_counter);
}

// Names the page to place next in order to fill the record. The snapshot of page p is made by
// placing page p - 1, so with 1, 2 and 4 recorded the answer is 2. Without gaps it is the last
// recorded page, or 0 once the record is complete.
Int32 SimplePagination::GetFirstUncachedPage() const {
  if (!m_state_record) return m_core.m_page_counter;
  if (m_core.m_page_counter == 0) return 1;
  for (Int32 p = 1; p <= m_state_record->Count(); ++p) {
    if (!m_state_record->Has(p)) return p - 1;
  }
  return m_state_record->IsComplete() ? 0 : m_state_record->Count();
}

void SimplePagination::InvalidateAfterPage(Int32 page) {
  if (!m_state_record) return;
  CheckPageNumber(page, "PageNumToCacheIndex");
  if (page < m_state_record->Count()) {
    // The snapshot of the next page holds what this page left behind, so it is the one that no
    // longer holds. Later snapshots stay until they are overwritten. For the last recorded page
    // there is none to drop, and only the complete mark is taken back.
    m_state_record->Drop(page + 1);
  } else {
    m_state_record->SetComplete(false);
  }
}

// Compares the texts shown in this run with those known beforehand. A reference without a known
// text does not count as a change, so a run with no known references is stable.
bool SimplePagination::AreReferencesStable() const {
  for (const auto& [key, text] : m_used_references) {
    auto it = m_known_references.find(key);
    if (it != m_known_references.end() && it->second != text) return false;
  }
  return true;
}

void SimplePagination::OnSectionChanged(const DocumentSection* section) {
  if (m_state_record) m_state_record->OnSectionChanged(section);
  // The position is built from the old content of the section, so it is dropped as well.
  // RewindToPage sets a new one.
  if (m_body != nullptr && m_body->GetModel() == section) m_body = nullptr;
}

// Lays out the first page only, with no margins. True means that a page was made without failure,
// not that the whole document fitted on it.
bool LayOutOnePage(SimpleFlowDocument& document, iContentHandler& output, double width, double height,
                   ConversionRunInfo* run_info) {
  SimpleSectionDescription section;
  section.SetPageSize(width, height);
  section.SetMargins(0, 0, 0, 0);
  PaginationDescription description(section);
  try {
    SimplePagination pagination(document, description, output, run_info);
    const bool placed = pagination.PaginateNextPage();
    pagination.Finish();
    return placed && !pagination.Failed();
  } catch (const Common::Exception& e) {
    if (run_info != nullptr) run_info->AddError(std::string("Pagination failed: ") + e.GetMessage());
    return false;
  }
}

// ---- The document's entry points ------------------------------------------------------

std::unique_ptr<SimplePagination> SimpleFlowDocument::CreatePagination(const PaginationDescription& description,
                                                                       iContentHandler& output,
                                                                       ConversionRunInfo* run_info) {
  // Runs before any page is made. The paginator keeps pointers to the document, the output and the
  // run info, so all three have to outlive it.
  Validate();
  return std::make_unique<SimplePagination>(*this, description, output, run_info);
}

namespace {

bool IsPageCountField(const iContentElement* e) {
  if (!IsA(e, ElementKind::kDynamicTextRun)) return false;
  const Int32 kind = static_cast<const SimpleDynamicTextRun*>(e)->GetKind();
  // A callback's text may count the pages too.
  return kind == TotalNumPages || kind == SectionTotalNumPages || kind == ReferencePageNum || kind == Callback;
}

// Whether the body, or a header or footer of one of its sections, shows a
// page count: those need the count of a first run.
bool HasPageCountFields(SimpleFlowDocument& document) {
  std::vector<iContentElement*> stack;
  if (SimpleGroup* body = document.GetBody()) stack.push_back(body);
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    if (IsPageCountField(e)) return true;
    if (IsA(e, ElementKind::kSection)) {
      const auto* section = static_cast<const DocumentSection*>(e);
      // Headers and footers are pushed separately from the section's children: two kinds with
      // three variants each, so up to six per section.
      for (Int32 which = 1; which <= 2; ++which)
        for (Int32 variant = 1; variant <= 3; ++variant)
          if (DocumentSection* hf = section->GetHeaderFooter(which, variant)) stack.push_back(hf);
    }
    if (iContentNode* node = e->AsContentNode())
      for (iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
  }
  return false;
}

}  // namespace

// Returns false both for an exception and for a run that stopped with a failure. Pages sent before
// that point stay in the output.
bool SimpleFlowDocument::PaginateAll(const PaginationDescription& description, iContentHandler& output,
                                     ConversionRunInfo* run_info) {
  std::unique_ptr<SimplePagination> pagination;
  try {
    Int32 total = 0;
    std::map<const DocumentSection*, Int32> section_counts;
    ReferencePageTable references;
    if (HasPageCountFields(*this)) {
      // A counting run into nowhere gives the counts the fields show.
      NullContentStream nowhere;
      // Has no run info, so the counting run reports no warnings and moves no progress that the
      // real run would then repeat.
      pagination = CreatePagination(description, nowhere, nullptr);
      while (pagination->PaginateNextPage()) ++total;
      pagination->Finish();
      // Counts and references are taken out before the paginator is destroyed, and it is destroyed
      // before the second one is made for the same document.
      section_counts = pagination->SectionPageCounts();
      references = pagination->ReferencePages();
      pagination.reset();
    }
    pagination = CreatePagination(description, output, run_info);
    pagination->SetKnownReferencePages(references);
    // A total of 0 means that no counting run was made or that it gave no pages; the number is
    // then left unset.
    if (total > 0) pagination->SetTotalNumPages(total);
    pagination->SetKnownSectionPageCounts(std::move(section_counts));
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
  } catch (const Common::Exception& e) {
    if (run_info != nullptr) run_info->AddError(std::string("Pagination failed: ") + e.GetMessage());
    return false;
  }
  return !pagination->Failed();
}

// Uses the one section description as the basis for the whole document.
bool SimpleFlowDocument::PaginateAll(const SimpleSectionDescription& section, iContentHandler& output,
                                     ConversionRunInfo* run_info) {
  PaginationDescription description(section);
  return PaginateAll(description, output, run_info);
}

}  // namespace Layout
}  // namespace kyv
