#pragma once
// What a flow conversion needs of the converter that builds its flow
// document (Markdown, text, images, the Office converters): the document,
// and whether its content shows the total page count, so that the
// conversion lays it out once more to learn that count.
namespace kyv {
namespace Layout {

class SimpleFlowDocument;

class iFlowDocumentProvider {
public:
  virtual ~iFlowDocumentProvider() = default;
  // The complete flow document; the provider owns it.
  virtual SimpleFlowDocument& GetFlowDoc() = 0;
  virtual bool NeedsTotalPageCount() const { return false; }
};

}  // namespace Layout
}  // namespace kyv
