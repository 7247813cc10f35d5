#pragma once
// The tests of the converters' descendant searches, and the search: the
// first element below a start element that a test accepts, depth first,
// descending into every child that does not match, at most ten levels
// deep. A test sees a child cursor positioned on the node to test and is
// false when the cursor stands on no element.
#include "Common/Types.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/SchemaTables.h"

namespace kyv {
namespace OOXML {

using ElementTest = bool (*)(XML::ChildIterator cursor);

bool IsAnyElement(XML::ChildIterator cursor);
bool IsTableCell(XML::ChildIterator cursor);
bool IsTableCellOrSdtCell(XML::ChildIterator cursor);
bool IsBlockContent(XML::ChildIterator cursor);
bool IsRun(XML::ChildIterator cursor);
bool IsRunContent(XML::ChildIterator cursor);
bool IsInlineContent(XML::ChildIterator cursor);
bool IsParagraphOrInlineContent(XML::ChildIterator cursor);
bool IsInlineContentOrCommentRange(XML::ChildIterator cursor);
bool IsParagraphOrInlineContentOrCommentRange(XML::ChildIterator cursor);
bool IsSectionProperties(XML::ChildIterator cursor);
bool IsPresentationPlaceholder(XML::ChildIterator cursor);

constexpr UInt32 kMaxDescendantSearchDepth = 10;

// A resumable depth-first search below `start`: each Next() gives the next
// element the test accepts (its own descendants are not searched), or null
// when there is none.
class DescendantSearch {
public:
  DescendantSearch(const XML::ParserBranchBase* start, ElementTest test, UInt32 max_depth = kMaxDescendantSearchDepth);
  const XML::ParserBranchBase* Next();

private:
  ElementTest m_test;
  UInt32 m_max_depth;
  // One cursor per level below the start.
  XML::ChildIterator m_levels[kMaxDescendantSearchDepth + 1];
  UInt32 m_depth = 0;
  bool m_started = false;
  bool m_empty = false;
};

// The first accepted element below `start`, or null.
const XML::ParserBranchBase* FindFirstDescendant(const XML::ParserBranchBase* start, ElementTest test,
                                                 UInt32 max_depth = kMaxDescendantSearchDepth);

}  // namespace OOXML
}  // namespace kyv
