#pragma once
// Services every Office converter shares: the package's core properties as
// document metadata, equal cell insets across a Word table row, and the
// same-style test of the body element after a paragraph.
#include "Common/Types.h"

namespace kyv {
class WorkerVar;
namespace OPC {
class Package;
}
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleTable;
}
namespace OOXML {

// "title", "author", "subject" (strings) and "keywords" (an array) of the
// package's core properties into the dictionary; empty ones are left out.
void CopyCoreProperties(OPC::Package& package, WorkerVar& metadata);

// Every row from `first_row` on gets the height its thickest top border and
// largest paddings need, and all its cells the row's largest top inset and
// bottom padding.
void EqualiseRowCellInsets(Layout::SimpleTable& table, UInt32 first_row);

// Whether the first paragraph after `paragraph` in its body (entering a
// table through its first cell) has the same w:pStyle as `p_pr` gives.
bool IsNextParagraphOfSameStyle(const XML::ParserBranchBase& paragraph, const XML::ParserBranchBase* p_pr);

}  // namespace OOXML
}  // namespace kyv
