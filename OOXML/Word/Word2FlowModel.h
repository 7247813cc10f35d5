#pragma once
// What the Word converter reads from the document's parts before it builds
// the body: document defaults, the style table, numbering and the section
// records, each in the converter's own records.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

// The flow number format of a Word numbering format token (w:numFmt,
// w:pgNumType); decimal for those the flow has no form of.
UInt8 WordNumberFormatToFlow(UInt16 token);

struct WordDocumentModel {
  XML::ParserBranchBase* styles = nullptr;
  XML::ParserBranchBase* numbering = nullptr;
  XML::ParserBranchBase* settings = nullptr;
  // The w:sectPr elements of the body in document order (the body's final
  // one last); a body without one gets a null entry.
  std::vector<XML::ParserBranchBase*> sections;
  // Tab stops every this many twips where a paragraph has none.
  Int32 default_tab_stop = 720;
};

}  // namespace OOXML
}  // namespace kyv
