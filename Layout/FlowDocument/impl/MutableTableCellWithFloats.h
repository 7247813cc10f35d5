#pragma once
// A table cell whose content holds floats: the content gets a float
// context of its own. While it is placed, the pagination core's float
// manager is swapped for the cell's, whose page is the cell's box and whose
// content, column and margins are the cell's content and padding; the
// content is placed again until its floats settle, the floats are drawn in
// the cell (behind the text before it, the others over it) and the cell is
// as tall as its floats reach.
#include <memory>

#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class FloatManager;
class MutableElementGroup;
class PaginationCtx;
class iContentNode;

class MutableTableCellWithFloats {
public:
  // `content` is the cell's content, placed into the area of the context
  // handed to PlaceContent; `padding` the cell's padding around that area.
  MutableTableCellWithFloats(MutableElementGroup* content, const PaddingX4& padding);
  ~MutableTableCellWithFloats();
  MutableTableCellWithFloats(const MutableTableCellWithFloats&) = delete;
  MutableTableCellWithFloats& operator=(const MutableTableCellWithFloats&) = delete;

  // Places the content into `result` (a detached box) as the content's own
  // placement would, with the floats drawn into it.
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& result);
  // The content as last placed: the attempt that was kept replaces the
  // element given, and goes on on the next page when it overflows.
  MutableElementGroup* Content() const { return m_content; }
  // How far below the content's top the cell's floats reach (0 without
  // floats): the cell is at least this tall.
  Int32 FloatBottom() const { return m_float_bottom; }
  // Attempts the content had (1 when its floats settled at once).
  Int32 Attempts() const { return m_attempts; }

  // Whether the node's content holds a float anywhere below it.
  static bool HoldsFloats(const iContentNode& node);

private:
  MutableElementGroup* m_content;
  PaddingX4 m_padding;
  std::unique_ptr<FloatManager> m_float_manager;
  Int32 m_float_bottom = 0;
  Int32 m_attempts = 0;
};

}  // namespace Layout
}  // namespace kyv
