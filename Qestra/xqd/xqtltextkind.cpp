#include "Qestra/xqd/xqtltextkind.h"

#include <new>
#include <vector>

#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 10000000;
// The free top bits of the render byte: the mode the text had before it was
// shown for editing (0: it was shown already).
constexpr int kShownFromShift = 5;
constexpr uint8_t kShownFromMask = 0xE0;

int ShownFrom(const XQTextVisual* t) { return (t->render & kShownFromMask) >> kShownFromShift; }

}  // namespace

int xqTLTextObjectsSetKind(XQPage* page, XQVisual* root, int flag) {
  if (!page || !root) return 0;
  std::vector<XQTextVisual*> texts;
  try {
    int walked = 0;
    for (XQVisual* v = root; v && walked < kMaxWalk; ++walked) {
      if (v->type == XQ_VIS_TEXT) {
        auto* t = reinterpret_cast<XQTextVisual*>(v);
        const bool change = flag == 0 ? xqTextRenderMode(t) != 0 : ShownFrom(t) != 0;
        if (change) texts.push_back(t);
      }
      if (xqGroupIsGroup(v) && xqGroupGetKind(v) == kXQGroupShade) {
        // Passed over whole: on to what follows the group.
        XQVisual* at = v;
        while (at && !at->next) at = at->group;
        v = at ? at->next : nullptr;
      } else {
        v = xqVisNextInOrder(v);
      }
    }
  } catch (const std::bad_alloc&) {
    return -4;
  }
  if (texts.empty()) return 0;
  XQUndoEdit edit(xqPageGetDoc(page), flag == 0 ? "show text" : "hide text");
  for (XQTextVisual* t : texts) {
    if (!edit.CaptureVisual(page, &t->header)) return -4;
  }
  for (XQTextVisual* t : texts) {
    if (flag == 0) {
      // Text shown already keeps the mode it was shown from.
      const int from = ShownFrom(t) ? ShownFrom(t) : (xqTextRenderMode(t) & 7);
      xqTextSetRenderMode(t, 0);
      t->render = uint8_t(t->render | (from << kShownFromShift));
    } else {
      const int from = ShownFrom(t);
      xqTextSetRenderMode(t, from);
    }
    xqPageMarkModified(page, &t->header);
  }
  xqPageNextSerial(page);
  edit.Commit();
  return int(texts.size());
}

}  // namespace kyv::Qestra
