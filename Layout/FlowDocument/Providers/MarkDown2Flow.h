#pragma once
// The Markdown-to-PDF provider: a whole Markdown text as a flow document
// with a fixed, GitHub-like look (serif body, sans-serif headings, grey
// quotes, boxed code, striped tables, hanging list markers, pictures scaled
// to the page). Markdown it does not know becomes a visible note, never an
// error.
#include <memory>
#include <string>

#include "Common/StringRef.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"

namespace kyv {
namespace Layout {

class MarkdownToFlowImpl;
class PaginationDescription;

// The marker text of a list item (with its tab): ordered items by depth in
// decimal digits, lower-case letters and lower-case roman numerals followed
// by "."; bullets by depth "\u2022", "\u25E6", "\u25AA" and, deeper, "\u25AB".
std::string MarkdownItemMarker(bool ordered, Int32 number, Int32 depth);

class MarkDown2Flow : public iFlowDocumentProvider {
public:
  // Pictures are read under `pictures`: files only below its base folders
  // (".." and absolute paths refused), at most its byte cap, and downloads
  // only when `allow_web` is set and the policy has a downloader. Without a
  // policy no picture file is read at all. A non-empty `font_face` replaces
  // the faces of all text runs.
  MarkDown2Flow(StringRef text, bool allow_web, StringRef font_face,
                const ImageReferencePolicy* pictures = nullptr);
  ~MarkDown2Flow() override;

  SimpleFlowDocument* GetCompleteFlowDoc() override;
  SimpleFlowDocument* GetInitialFlowDoc() override;
  SimpleFlowDocument* GetRawFlowDoc() override;
  bool IsComplete() override;
  void GetRemainingFlowDoc() override;
  PaginationDescription* GetPaginationDescription() override;

private:
  std::unique_ptr<MarkdownToFlowImpl> m_impl;
};

}  // namespace Layout
}  // namespace kyv
