#include "Qestra/xqd/xqredact.h"

#include <algorithm>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

int redactSelection(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) return 0;
  XQPage* page = l0->page;
  float largest = 0;
  std::vector<XQTextVisual*> chars;
  XQTextLine* l = l0;
  int i = i0;
  for (int guard = 0; guard < 1000000; ++guard) {
    XQTextVisual* c = l->chars[i];
    const uint32_t code = xqTLCharCode(c);
    // Tabs and line ends keep their place in the text.
    if (!(xqTLIsControlChar(c) && (code == 9 || code == 10 || code == 13))) {
      chars.push_back(c);
      largest = std::max(largest, c->fontSize > 0 ? c->fontSize : c->size);
    }
    if (l == l1 && i == i1) break;
    if (!xqTLNextPos(&l, &i)) break;
  }
  for (XQTextVisual* c : chars) {
    const int status = xqTLCharSetDecoration(page, c, 1, 1);
    if (status) return status;
    if (c->decoration) {
      XQDecorationSlot& slot = c->decoration->slot[1];
      slot.autoThickness = 0;
      slot.thickness = 1.1f * largest;
      slot.spanSpace = 1;
      slot.startExtension = slot.endExtension = 0;
    }
    // No glyph of the text stays: the character becomes an inferred space
    // of the control font where it stood.
    c->font = xqDocGetEditControlFont(xqPageGetDoc(page));
    if (c->string) {
      for (int k = 0; k < c->string->length; ++k) {
        c->string->chars[k].ch = c->string->chars[k].code = kXQCharSyntheticSpace;
        c->string->chars[k].attributes = 0;  // nor the value it stood for
      }
    }
  }
  xqTLMarkChanged(l0);
  return yzvErrorClear();
}

}  // namespace kyv::Qestra
