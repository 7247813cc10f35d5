#pragma once
// The one interface through which a conversion obtains the flow document it
// paginates. A provider owns the document it builds from its input and the
// pagination description that gives the page geometry; the conversion never
// reads the input itself. The order of the operations is part of the
// interface.
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class SimpleFlowDocument;
class PaginationDescription;

class iFlowDocumentProvider {
public:
  // Destroys the owned document and pagination description.
  virtual ~iFlowDocumentProvider() = default;
  // Builds everything not yet built and returns the document.
  virtual SimpleFlowDocument* GetCompleteFlowDoc() = 0;
  // Builds what the first pagination pass needs (everything, for a provider
  // that cannot build in steps); called once, right after creation.
  virtual SimpleFlowDocument* GetInitialFlowDoc() = 0;
  // The document as built so far; builds nothing.
  virtual SimpleFlowDocument* GetRawFlowDoc() = 0;
  // Nothing of the input remains to be turned into flow content. Once true,
  // always true.
  virtual bool IsComplete() = 0;
  // Builds everything not yet built; nothing when complete.
  virtual void GetRemainingFlowDoc() = 0;
  // A provider that builds its document in steps on request.
  virtual bool BuildsPerPage() { return false; }
  // Enough content for `pages` pages; the default builds the whole rest.
  virtual void BuildForPages(Int32 pages) {
    (void)pages;
    GetRemainingFlowDoc();
  }
  // The laid-out document depends on the total page count.
  virtual bool NeedsPageCountCheck() { return false; }
  // A preliminary pass is needed whose output is discarded, and the provider
  // is made afresh before a repeated run.
  virtual bool NeedsRebuildPass() { return false; }
  // A preliminary pass is needed whose output is discarded.
  virtual bool NeedsDiscardedPass() { return false; }
  // A preliminary pass is needed that is used unless the paginator reports
  // that it must be redone.
  virtual bool NeedsVerifiedPass() { return false; }
  // The page geometry the document is paginated with; owned by the provider.
  virtual PaginationDescription* GetPaginationDescription() = 0;
  // A count about the current input item, passed on unchanged.
  virtual Int32 GetCurrentItemCount() { return 0; }
  // Drops the rest of the current input item.
  virtual void SkipCurrentItem() {}
};

}  // namespace Layout
}  // namespace kyv
