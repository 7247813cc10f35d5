#pragma once
// The one reader of Word paragraph properties (w:pPr) for document defaults,
// paragraph styles, table-style regions, numbering levels and paragraphs:
// it records what it finds so that later properties of the style chain
// override earlier ones, and sets the same values on a flow paragraph style
// when one is given. Also the reader of numbering levels (w:lvl).
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class iParagraphStyle;
}
namespace OOXML {
struct WordConverterState;

// Where the paragraph stands, for the bordered-group rule: whether the
// paragraph before and the one after (in the same container) have the same
// borders.
struct ParagraphNeighbours {
  bool same_borders_as_previous = false;
  bool same_borders_as_next = false;
};

// Where a lookup among an element's children last found its child: the
// lookups of a walk in document order then start there, not at the first
// child, and a long body is not searched from its top for every paragraph.
struct SiblingCursor {
  const XML::ParserBranchBase* parent = nullptr;
  UInt32 index = 0;
};

// The position of `child` among the children of `parent`, or -1 when it is
// none of them; searched from the cursor on (then before it), which moves
// to what is found.
Int64 ChildIndex(const XML::ParserBranchBase& parent, const XML::ParserBranchBase& child, SiblingCursor* cursor);

// The neighbours of a w:p among its container's children (the previous one
// only when it is not `block_start`).
ParagraphNeighbours FindParagraphNeighbours(const XML::ParserBranchBase& p,
                                            const XML::ParserBranchBase* block_start = nullptr,
                                            SiblingCursor* cursor = nullptr);

// Fills the state's division table from its web settings once: every
// w:div with a w:id under w:divs, nested ones included; the first division
// of an id wins.
void LoadDivisions(WordConverterState& state);

class FlowParagraphBuilder {
public:
  explicit FlowParagraphBuilder(WordConverterState& state) : m_state(state) {}

  void ApplyParagraphProperties(Layout::iParagraphStyle* style, const XML::ParserBranchBase* p_pr,
                                FlowParagraphProperties& props, StringRef style_id, bool from_style,
                                const ParagraphNeighbours& neighbours = {});
  void ApplyNumberingLevel(const XML::ParserBranchBase* lvl, NumberingLevelRecord& record);

  static void AddTabStop(FlowParagraphProperties& props, Int32 position, Int32 kind, StringRef leader);
  static void DumpTabsToStyle(const FlowParagraphProperties& props, Layout::iParagraphStyle& style);
  static void ApplyLineSpacing(UInt16 rule, Int32 twips, FlowParagraphProperties& props,
                               Layout::iParagraphStyle* style);
  // w:pBdr elements equal attribute by attribute (both absent counts).
  static bool BordersEqual(const XML::ParserBranchBase* a, const XML::ParserBranchBase* b);
  static bool ParagraphBordersEqual(const XML::ParserBranchBase* a, const XML::ParserBranchBase* b);
  // Two w:p with w:pPr, not the same, whose direct w:pBdr are equal.
  static bool HasSameBordersAs(const XML::ParserBranchBase* p, const XML::ParserBranchBase* other);

private:
  void ApplyBorder(Int32 side, const XML::ParserBranchBase* border, Layout::iParagraphStyle* style,
                   ParagraphBorderEntry& entry);
  void ApplyBetweenBorder(Layout::iParagraphStyle* style, const XML::ParserBranchBase* p_bdr,
                          ParagraphBorderEntry (&entries)[4], FlowParagraphProperties& props,
                          const ParagraphNeighbours& neighbours);
  void ApplyFrame(const XML::ParserBranchBase* frame_pr, Layout::iParagraphStyle* style,
                  FlowParagraphProperties& props);

  WordConverterState& m_state;
};

}  // namespace OOXML
}  // namespace kyv
