#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

namespace kyv {
namespace Layout {

namespace {

bool NeedsPrePass(iFlowDocumentProvider& p) {
  return p.NeedsPageCountCheck() || p.NeedsRebuildPass() || p.NeedsDiscardedPass() || p.NeedsVerifiedPass();
}

SimpleFlowDocument& DocumentOf(iFlowDocumentProvider& provider) {
  SimpleFlowDocument* doc = provider.GetRawFlowDoc();
  if (doc == nullptr)
    throw Common::Exception("doc", __LINE__, "Layout/FlowDocument/Providers/ProviderPageLoop",
                            "kyv::Layout::ProviderPageLoop::Start", "The provider has no flow document");
  return *doc;
}

const PaginationDescription& DescriptionOf(iFlowDocumentProvider& provider, SimpleFlowDocument& doc,
                                           PaginationDescription& fallback) {
  if (PaginationDescription* d = provider.GetPaginationDescription()) return *d;
  fallback = PaginationDescription(doc.GetDefaultSectionDescription());
  return fallback;
}

}  // namespace

ProviderPageLoop::ProviderPageLoop(iFlowDocumentProvider& provider, ConversionRunInfo* run_info,
                                   const std::atomic<bool>* cancel)
    : m_provider(&provider), m_run_info(run_info), m_cancel(cancel) {}

ProviderPageLoop::~ProviderPageLoop() = default;

// Before each page a step-wise provider builds for that page. A one-shot
// provider builds everything before the first page: a paginator that ran out
// of content after the first page has ended and takes no more. The paginator
// copied the provider's page descriptions when it was made: the sections
// built since bring theirs, or they would take the first section's page.
void ProviderPageLoop::Feed(SimplePagination& pagination, bool counting, Int32 pages_done) {
  if (m_provider->IsComplete()) return;
  const bool step_wise = m_provider->BuildsPerPage() && !(counting && m_provider->NeedsPageCountCheck());
  if (step_wise) m_provider->BuildForPages(pages_done + 1);
  else m_provider->GetRemainingFlowDoc();
  if (const PaginationDescription* d = m_provider->GetPaginationDescription()) pagination.AdoptSectionDescriptions(*d);
}

Int32 ProviderPageLoop::CountPages(Int32 known_total) {
  SimpleFlowDocument& doc = DocumentOf(*m_provider);
  PaginationDescription fallback;
  std::unique_ptr<SimplePagination> p =
      doc.CreatePagination(DescriptionOf(*m_provider, doc, fallback), NullContentStream::Shared(), m_run_info);
  if (known_total > 0) p->SetTotalNumPages(known_total);
  p->SetKnownReferencePages(m_references);
  Int32 pages = 0;
  for (;;) {
    if (Cancelled()) break;
    Feed(*p, true, pages);
    if (!p->PaginateNextPage()) break;
    ++pages;
  }
  p->Finish();
  m_section_counts = p->SectionPageCounts();
  m_references = p->ReferencePages();
  if (p->Failed()) throw Common::Exception("!Failed()", __LINE__, "Layout/FlowDocument/Providers/ProviderPageLoop",
                                           "kyv::Layout::ProviderPageLoop::CountPages", "%s",
                                           p->FailureMessage().c_str());
  return pages;
}

void ProviderPageLoop::Start(iContentHandler& out) {
  if (m_pagination || m_done) return;
  // A one-shot provider builds the rest before the first page anyway: built
  // now, fields in that rest (a page count, a page reference) still get
  // their counting passes.
  if (!m_provider->BuildsPerPage() && !m_provider->IsComplete()) m_provider->GetRemainingFlowDoc();
  Int32 total = 0;
  if (NeedsPrePass(*m_provider)) {
    // A count learnt from a partial document would be wrong: the counting
    // passes see all of it.
    if (!m_provider->IsComplete()) m_provider->GetRemainingFlowDoc();
    Int32 counted = CountPages(0);
    if (m_provider->NeedsPageCountCheck()) {
      // Each pass is laid out for the count the pass before found; a count
      // that keeps changing (a field that pushes the last page over) stops
      // after the cap with the last count kept.
      Int32 passes = 1;
      bool settled = false;
      for (; passes < kMaxCountingPasses && !Cancelled(); ++passes) {
        const ReferencePageTable before = m_references;
        const Int32 again = CountPages(counted);
        if (again == counted && m_references == before) {
          settled = true;
          break;
        }
        counted = again;
      }
      if (!settled && !Cancelled() && CountPages(counted) != counted && m_run_info != nullptr)
        m_run_info->AddWarning("The page count did not settle after " + std::to_string(kMaxCountingPasses) +
                               " layout passes; the last layout is kept");
    }
    total = counted;
    m_counted = counted;
  }
  SimpleFlowDocument& doc = DocumentOf(*m_provider);
  PaginationDescription fallback;
  m_pagination = doc.CreatePagination(DescriptionOf(*m_provider, doc, fallback), out, m_run_info);
  if (total > 0) m_pagination->SetTotalNumPages(total);
  if (!m_section_counts.empty()) m_pagination->SetKnownSectionPageCounts(m_section_counts);
  m_pagination->SetKnownReferencePages(m_references);
}

void ProviderPageLoop::End(std::string failure) {
  m_failure = std::move(failure);
  m_done = true;
  m_pagination.reset();
}

bool ProviderPageLoop::NextPage() {
  if (m_done || !m_pagination || Cancelled()) return false;
  Feed(*m_pagination, false, m_pages);
  const bool placed = m_pagination->PaginateNextPage();
  if (placed) ++m_pages;
  if (!placed || m_pagination->IsDone()) {
    m_pagination->Finish();
    End(m_pagination->Failed() ? m_pagination->FailureMessage() : std::string());
  }
  return placed;
}

bool RunProviderPageLoop(iFlowDocumentProvider& provider, iContentHandler& out, ConversionRunInfo* run_info) {
  ProviderPageLoop loop(provider, run_info);
  try {
    loop.Start(out);
    while (loop.NextPage()) {
    }
  } catch (const Common::Exception& e) {
    if (run_info != nullptr) run_info->AddError(std::string("Pagination failed: ") + e.GetMessage());
    return false;
  } catch (const std::exception& e) {
    if (run_info != nullptr) run_info->AddError(std::string("Pagination failed: ") + e.what());
    return false;
  }
  if (loop.Failed() && run_info != nullptr) run_info->AddError("Pagination failed: " + loop.FailureMessage());
  return !loop.Failed();
}

}  // namespace Layout
}  // namespace kyv
