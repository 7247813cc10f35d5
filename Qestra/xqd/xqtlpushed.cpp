#include "Qestra/xqd/xqtlpushed.h"

#include <new>
#include <utility>

#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

void XQPushedBoxes::Heard(size_t by, XQGalley* grower,
                          const std::shared_ptr<const std::vector<XQShownWidget>>& widgets, XQGalley* g, bool moved,
                          float amount) noexcept {
  if (!g) return;
  try {
    if (const auto it = m_at.find(g); it != m_at.end()) {
      if (moved) m_pushed[it->second].down += amount;
      return;
    }
    if (moved) return;
    // The growing box's lines changed since the index last read them.
    if (grower) m_lines->Changed(grower);
    XQPushedBox p{g, by, xqRectNormalised(g->group.header.bbox)};
    xqTLReadGalleyInk(g, &m_ink);
    if (m_shownOnly) {
      xqTLNoteMarksKept(g, m_ink, m_lines, &p.marks);
      p.drawnOver.shownOnly = true;
      xqTLReadShownGalleyInk(g, &m_ink);
      xqTLNoteDrawnOver(m_loose, g, &p.drawnOver, m_lines, &m_ink);
    } else {
      xqTLNoteDrawnOver(m_loose, g, &p.drawnOver, m_lines, &m_ink);
      xqTLNoteMarksKept(g, m_ink, m_lines, &p.marks);
    }
    // The form fields of the page of the box that pushed it.
    p.widgets = widgets;
    p.widgetsWas = xqTLFieldsOver(g, p.widgets.get());
    m_at.emplace(g, m_pushed.size());
    m_pushed.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    // Out of memory: the box is not known as it stood, and not checked.
  }
}

XQPushWatch XQPushedBoxes::For(size_t by, XQGalley* grower,
                               std::shared_ptr<const std::vector<XQShownWidget>> widgets) {
  return [this, by, grower, widgets = std::move(widgets)](XQGalley* g, bool moved, float amount) {
    Heard(by, grower, widgets, g, moved, amount);
  };
}

XQPushedFound xqTLCheckPushedBox(const XQPushedBox& p, XQLooseTextByPage* loose, XQLineIndex* lines,
                                 XQGalleyInk* ink) {
  XQPushedFound found;
  XQPage* page = p.galley ? xqTLGalleyPage(p.galley) : nullptr;
  if (!page || p.galley->removed || !(p.down > 0)) return found;
  found.checked = true;
  const bool shown_only = p.drawnOver.shownOnly;
  if (shown_only) {
    xqTLReadShownGalleyInk(p.galley, ink);
  } else {
    xqTLReadGalleyInk(p.galley, ink);
  }
  XQDrawnOverBefore before = p.drawnOver;
  const XQPoint by = xqPageDeltaFromDisplay(page, 0, -p.down);
  const size_t was = before.over.size();
  for (size_t k = 0; k < was; ++k) {
    const XQRect& r = before.over[k];
    before.over.push_back(XQRect{r.top + by.y, r.left + by.x, r.bottom + by.y, r.right + by.x});
  }
  const XQDrawnOver drawn = xqTLGalleyNewlyDrawnOver(loose, p.galley, before, lines, ink);
  found.run = drawn.run;
  found.known = drawn.known;
  found.fields = xqTLFieldsNewlyOver(p.galley, p.widgets.get(), p.widgetsWas, &found.run);
  // The marks are compared on the ink they were noted on.
  if (shown_only) xqTLReadGalleyInk(p.galley, ink);
  found.marks = xqTLGalleyNewlyMeetsMarksKept(p.galley, *ink, p.marks, lines);
  return found;
}

std::string xqTLPushedOverMessage(const XQPushedBox& p, const XQPushedFound& found, int32_t page_index) {
  if (!found.checked) return std::string();
  if (found.run > 0) return xqTLOversetOverMessage(found.run, page_index, p.frame, found.fields, p.widgets.get());
  // Too much text about it to compare it all: not said to stay clear.
  if (!found.known) return xqTLDrawnOverNotCheckedMessage(int(page_index + 1), p.frame.left, p.frame.top);
  return std::string();
}

}  // namespace kyv::Qestra
