#pragma once
// The page loop that paginates any flow-document provider into a content
// handler, one page per step, with the installed fonts. A provider whose
// document shows the total page count is first laid out without output to
// learn the count and the pages its reference targets land on; a count or a
// target page that changes the layout is counted again, at most
// kMaxCountingPasses passes in all, and the last count is kept with a warning.
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Common/Types.h"
#include "Layout/FlowDocument/impl/DynamicTextTables.h"

namespace kyv {
namespace Layout {

class ConversionRunInfo;
class DocumentSection;
class SimplePagination;
class iContentHandler;
class iFlowDocumentProvider;

class ProviderPageLoop {
public:
  static constexpr Int32 kMaxCountingPasses = 3;

  // `cancel`, when given, is read before each page; the loop stops there.
  ProviderPageLoop(iFlowDocumentProvider& provider, ConversionRunInfo* run_info,
                   const std::atomic<bool>* cancel = nullptr);
  ~ProviderPageLoop();
  ProviderPageLoop(const ProviderPageLoop&) = delete;
  ProviderPageLoop& operator=(const ProviderPageLoop&) = delete;

  // Runs the counting passes the provider needs, then makes the paginator
  // writing into `out`. Throws what the provider or the paginator throws.
  void Start(iContentHandler& out);
  bool IsStarted() const { return m_pagination != nullptr; }
  // Feeds the provider and lays out one page; false once the loop has ended
  // (Failed() tells whether it failed).
  bool NextPage();
  // The loop has ended: the last page is written or the run failed.
  bool IsDone() const { return m_done; }
  bool Failed() const { return !m_failure.empty(); }
  const std::string& FailureMessage() const { return m_failure; }
  Int32 GetPageCount() const { return m_pages; }
  // The total the counting passes found, 0 without them.
  Int32 GetCountedPages() const { return m_counted; }
  // The paginator of the real pass (null before Start and after the end).
  SimplePagination* GetPagination() const { return m_pagination.get(); }

private:
  void Feed(SimplePagination& pagination, bool counting, Int32 pages_done);
  Int32 CountPages(Int32 known_total);
  bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }
  void End(std::string failure);

  iFlowDocumentProvider* m_provider;
  ConversionRunInfo* m_run_info;
  const std::atomic<bool>* m_cancel;
  std::unique_ptr<SimplePagination> m_pagination;
  Int32 m_pages = 0;
  Int32 m_counted = 0;
  // Pages per section from the last counting pass, for SECTIONPAGES-like
  // fields on the pages written.
  std::map<const DocumentSection*, Int32> m_section_counts;
  // Target pages from the last counting pass, for page references.
  ReferencePageTable m_references;
  bool m_done = false;
  std::string m_failure;
};

// The whole loop into `out`; false when pagination failed (the run
// information, when given, holds why).
bool RunProviderPageLoop(iFlowDocumentProvider& provider, iContentHandler& out, ConversionRunInfo* run_info);

}  // namespace Layout
}  // namespace kyv
