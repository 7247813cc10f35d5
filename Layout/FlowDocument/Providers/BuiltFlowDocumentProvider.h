#pragma once
// A provider over a document that is built before the conversion starts (by
// the caller or by a subclass's constructor): complete from the start, paged
// by the document's own default section description.
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

class BuiltFlowDocumentProvider : public iFlowDocumentProvider {
public:
  SimpleFlowDocument* GetCompleteFlowDoc() override { return &m_flow; }
  SimpleFlowDocument* GetInitialFlowDoc() override { return &m_flow; }
  SimpleFlowDocument* GetRawFlowDoc() override { return &m_flow; }
  bool IsComplete() override { return true; }
  void GetRemainingFlowDoc() override {}
  // The document's default section as it stands when pagination starts.
  PaginationDescription* GetPaginationDescription() override {
    m_description.SetDefaultSectionDescription(m_flow.GetDefaultSectionDescription());
    return &m_description;
  }

protected:
  SimpleFlowDocument m_flow;
  PaginationDescription m_description;
};

}  // namespace Layout
}  // namespace kyv
