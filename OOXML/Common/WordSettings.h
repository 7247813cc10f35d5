#pragma once
// The document-wide choices of a Word settings part, applied once before any
// content is built: some go to the flow document, the rest to the converter
// state that the table, paragraph and drawing routines consult.
namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleFlowDocument;
}
namespace OOXML {
struct WordConverterState;

// `settings` is the w:settings element; null leaves everything as it is.
void ApplyDocumentSettings(const XML::ParserBranchBase* settings, WordConverterState& state,
                           Layout::SimpleFlowDocument& doc);

}  // namespace OOXML
}  // namespace kyv
