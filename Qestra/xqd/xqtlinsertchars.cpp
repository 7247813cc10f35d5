#include "Qestra/xqd/xqtlinsertchars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

namespace {

// Each is set in a step of its own: a bound on the work for a clipping of
// many.
constexpr size_t kMaxScripts = 256;

int SuperScriptOf(const XQTextVisual* c) {
  SDF::Obj* v = xqTLCharGetAttribute(c, "SuperScript");
  return v && xqObjIsKind(v, 5) ? int(xqObjGetDouble(v)) : 0;
}

}  // namespace

int xqTLInsertChars(XQTextLine* line, int position, const XQTextCopy* list) {
  if (!line || !list || position < 0) return 0;
  // One edit: the chain is captured for undo once, not once for each
  // character, and a failure part-way takes back what went in.
  XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  int at = std::min(position, line->count);
  bool after_break = false;
  XQTextLine* const first_line = line;
  // The copies of raised or lowered characters (a footnote mark): they
  // went in on the line's baseline and are set as such again at the end.
  std::vector<std::pair<const XQTextVisual*, int>> scripts;
  for (int k = 0; k < list->count; ++k) {
    const XQTextVisual* c = list->chars[k];
    if (!c) {
      // A paragraph join: the words either side keep a space between them.
      if (!after_break) {
        if (int rc = xqTLInsertChar(line, at, u' ', nullptr, 0, nullptr, nullptr)) return rc;
        ++at;
      }
      after_break = false;
      continue;
    }
    int rc = 0;
    if (xqTLIsControlChar(c)) {
      const uint32_t code = xqTLCharCode(c);
      // A blank the page drew as a gap goes in as a space of the font of
      // the text before it (as a gap of that font's space where it has
      // none): as a control it took no room, and the words ran together.
      rc = xqTLInsertChar(line, at, code == kXQCharSyntheticSpace ? u' ' : ichar(code), nullptr, 0, nullptr, nullptr);
      after_break = code == kXQCharParaEnd || code == kXQCharLineBreak;
      if (!rc) ++at;
    } else {
      ichar* text = xqTextUnicodeWide(&c->header);
      XQColour fill{}, stroke{};
      const XQColour* f = xqTextColourGet(&c->fill);
      const XQColour* s = xqTextColourGet(&c->stroke);
      if (f) fill = *f;
      if (s) stroke = *s;
      fill.alternate = stroke.alternate = nullptr;
      // As large as it was shown where it was copied, whatever matrix the
      // font size stands under here.
      const float size = xqTLCharShownSize(c);
      for (const ichar* u = text; u && *u && !rc; ++u) {
        rc = xqTLInsertCharShownSize(line, at, *u, c->font, size > 0.0005f ? size : 0, f ? &fill : nullptr,
                                     s ? &stroke : nullptr);
        if (rc) break;
        // The copy carries the character's attributes (its field among
        // them), not those of its new neighbour.
        if (at < line->count) {
          line->chars[at]->props = c->props;
          if (const int script = SuperScriptOf(c); script != 0 && scripts.size() < kMaxScripts) {
            scripts.emplace_back(line->chars[at], script);
          }
          const int32_t fid = xqTLCharFieldId(c);
          if (fid >= 0) xqPageAddFieldId(line->page, fid);
        }
        ++at;
      }
      std::free(text);
      after_break = false;
    }
    if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    // A line that filled up moves the rest of the insertion on to the next.
    while (at > line->count && line->next) {
      at -= line->count;
      line = line->next;
    }
  }
  for (const auto& [made, script] : scripts) {
    XQTextLine* l = nullptr;
    int i = 0;
    if (!xqTLFindObject(xqTLFirstOfChain(first_line), made, &l, &i)) continue;
    // Raised as the engine raises a character, at the size it was copied
    // at (setting it scales it down as a plain one would be).
    const float shown = xqTLCharShownSize(made);
    if (XQTextSelection* one = xqTLSelectionFromPositions(l, i, l, i)) {
      xqTLSelectSetSuperScript(one, script);
      xqTLSelectFree(one);
    }
    if (xqTLFindObject(xqTLFirstOfChain(first_line), made, &l, &i) && shown > 0.0005f) {
      xqTLCharScaleToSize(l->chars[i], shown);
    }
  }
  yzvErrorClear();
  edit.Commit();
  return 0;
}

}  // namespace kyv::Qestra
