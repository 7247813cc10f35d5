/*
 * Classifies nodes under a child cursor by schema type and walks a parsed element tree depth first
 * until one of these tests accepts a node. The tests are plain functions taking the cursor by
 * value, so they can be passed as an ElementTest. DescendantSearch keeps one cursor per level in
 * place of recursion, which lets Next() stop at a match and go on from there later.
 * FindFirstDescendant runs such a search for a single result.
 */
#include "OOXML/Common/ElementTests.h"

#include <algorithm>

#include "OOXML/schema/SchemaIds.h"
#include "OOXML/schema/Schema_m.h"
#include "OOXML/schema/Schema_p.h"
#include "OOXML/schema/Schema_w.h"

namespace kyv {
namespace OOXML {
namespace {

// A cursor without an element yields kAnyType, so callers ask HasElement first and never compare
// that placeholder with a real type.
UInt16 TypeOf(const XML::ChildIterator& cursor) {
  const XML::ParserBranchBase* e = cursor.AtEnd() ? nullptr : cursor.Current();
  return e != nullptr ? e->GetTypeID() : XML::kAnyType;
}

// A cursor can be short of its end and still hold a null node, so both conditions are checked.
bool HasElement(const XML::ChildIterator& cursor) { return !cursor.AtEnd() && cursor.Current() != nullptr; }

bool OneOf(UInt16 type, std::initializer_list<UInt16> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool IsAnyElement(XML::ChildIterator cursor) { return HasElement(cursor); }

bool IsTableCell(XML::ChildIterator cursor) { return HasElement(cursor) && TypeOf(cursor) == w::CT::Tc::kTypeId; }

bool IsTableCellOrSdtCell(XML::ChildIterator cursor) {
  return HasElement(cursor) && OneOf(TypeOf(cursor), {w::CT::Tc::kTypeId, w::CT::SdtCell::kTypeId});
}

bool IsBlockContent(XML::ChildIterator cursor) {
  return HasElement(cursor) && OneOf(TypeOf(cursor), {w::CT::P::kTypeId, w::CT::Tbl::kTypeId, w::CT::SdtBlock::kTypeId,
                                                      w::CT::AltChunk::kTypeId, w::CT::Bookmark::kTypeId});
}

bool IsRun(XML::ChildIterator cursor) {
  return HasElement(cursor) && OneOf(TypeOf(cursor), {w::CT::R::kTypeId, m::CT::R::kTypeId});
}

bool IsRunContent(XML::ChildIterator cursor) {
  return HasElement(cursor) &&
         OneOf(TypeOf(cursor), {w::CT::R::kTypeId, w::CT::RunTrackChange::kTypeId, w::CT::SdtRun::kTypeId});
}

bool IsInlineContent(XML::ChildIterator cursor) {
  return HasElement(cursor) &&
         OneOf(TypeOf(cursor), {w::CT::R::kTypeId, w::CT::RunTrackChange::kTypeId, w::CT::SimpleField::kTypeId,
                                w::CT::Hyperlink::kTypeId, w::CT::SdtRun::kTypeId, m::CT::OMath::kTypeId,
                                w::CT::Drawing::kTypeId, w::CT::Bookmark::kTypeId, w::CT::P::kTypeId,
                                w::CT::Br::kTypeId, w::CT::DirContentRun::kTypeId, w::CT::BdoContentRun::kTypeId});
}

bool IsParagraphOrInlineContent(XML::ChildIterator cursor) {
  return IsInlineContent(cursor) || (HasElement(cursor) && TypeOf(cursor) == w::CT::P::kTypeId);
}

bool IsInlineContentOrCommentRange(XML::ChildIterator cursor) {
  if (IsInlineContent(cursor)) return true;
  if (!HasElement(cursor)) return false;
  // Comment range markers are told apart by element name here, while the other tests compare the
  // schema type.
  const UInt16 name = cursor.CurrentElementId();
  return name == Name::commentRangeStart || name == Name::commentRangeEnd;
}

bool IsParagraphOrInlineContentOrCommentRange(XML::ChildIterator cursor) {
  return IsInlineContentOrCommentRange(cursor) || (HasElement(cursor) && TypeOf(cursor) == w::CT::P::kTypeId);
}

bool IsSectionProperties(XML::ChildIterator cursor) {
  return HasElement(cursor) && TypeOf(cursor) == w::CT::SectPr::kTypeId;
}

bool IsPresentationPlaceholder(XML::ChildIterator cursor) {
  return HasElement(cursor) && TypeOf(cursor) == p::CT::Placeholder::kTypeId;
}

// The depth is clamped to 1..10, so 0 still searches the direct children and m_levels cannot be
// overrun. A null start or test makes a search that yields null at once.
DescendantSearch::DescendantSearch(const XML::ParserBranchBase* start, ElementTest test, UInt32 max_depth)
    : m_test(test), m_max_depth(std::clamp<UInt32>(max_depth, 1, kMaxDescendantSearchDepth)) {
  if (start == nullptr || test == nullptr) {
    m_empty = true;
    return;
  }
  m_levels[0] = XML::ChildIterator(XML::kAnyType, const_cast<XML::ParserBranchBase*>(start), XML::kAnyElement);
}

// Once the top level runs out, m_empty is set and each later call returns null.
const XML::ParserBranchBase* DescendantSearch::Next() {
  if (m_empty) return nullptr;
  // A match returned before is passed over, not searched into.
  if (m_started && !m_levels[m_depth].AtEnd()) m_levels[m_depth].Next();
  m_started = true;
  for (;;) {
    XML::ChildIterator& cursor = m_levels[m_depth];
    if (cursor.AtEnd()) {
      if (m_depth == 0) {
        m_empty = true;
        return nullptr;
      }
      --m_depth;
      // The parent cursor still stands on the node whose children have just been exhausted, so
      // without this step the search would enter them again.
      m_levels[m_depth].Next();
      continue;
    }
    XML::ParserBranchBase* current = cursor.Current();
    if (m_test(cursor)) return current;
    // With max_depth 1 this is false at level 0 and only direct children are tested. With 10 the
    // deepest cursor used is m_levels[9].
    if (current != nullptr && m_depth + 1 < m_max_depth) {
      XML::ChildIterator below(XML::kAnyType, current, XML::kAnyElement);
      if (!below.AtEnd()) {
        m_levels[++m_depth] = below;
        continue;
      }
    }
    cursor.Next();
  }
}

const XML::ParserBranchBase* FindFirstDescendant(const XML::ParserBranchBase* start, ElementTest test, UInt32 max_depth) {
  DescendantSearch search(start, test, max_depth);
  return search.Next();
}

}  // namespace OOXML
}  // namespace kyv
