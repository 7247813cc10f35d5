#include "Qestra/xqd/xqtextexport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtextrun.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

int xqPageExportTextRuns(XQPage* page, ichar** out) {
  if (out) *out = nullptr;
  if (!page || !out) return 0;
  XQExportOutput text;
  text.rawChars = false;
  bool have_last = false;
  float last_base = 0, last_right = 0, last_size = 0;
  XQVisual* v = xqPageFirstVisual(page);
  while (v) {
    if (v->type != XQ_VIS_TEXT) {
      v = xqVisNextInOrder(v);
      continue;
    }
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    XQVisual* after = xqTextCombineRun(page, t, nullptr, nullptr);
    const float size = std::fabs(t->fontSize) > 0 ? std::fabs(t->fontSize) : 1.0f;
    const float base = t->matrix[5];
    if (have_last) {
      if (std::fabs(base - last_base) > 0.41f * std::max(size, last_size)) {
        text.buffer += u'\n';
      } else if (v->bbox.left - last_right > 0.2f * size) {
        text.buffer += u' ';
      }
    }
    // The run's members are the text objects from t up to the one after.
    XQVisual* m = v;
    XQVisual* last_member = v;
    for (; m && m != after; m = xqVisNextInOrder(m)) {
      if (m->type != XQ_VIS_TEXT) continue;
      // A run keeps to one baseline but may span a gap between words; a gap
      // wider than a fifth of the size is taken for a word space.
      if (m != v && m->bbox.left - last_member->bbox.right > 0.2f * size) text.buffer += u' ';
      xqExportAddCharacter(&text, reinterpret_cast<XQTextVisual*>(m));
      last_member = m;
    }
    have_last = true;
    last_base = base;
    last_right = last_member->bbox.right;
    last_size = size;
    v = after ? after : xqVisNextInOrder(last_member);
  }
  auto* buffer = static_cast<ichar*>(std::malloc((text.buffer.size() + 1) * sizeof(ichar)));
  if (!buffer) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPageExportText");
    return 4;
  }
  if (!text.buffer.empty()) std::memcpy(buffer, text.buffer.data(), text.buffer.size() * sizeof(ichar));
  buffer[text.buffer.size()] = 0;
  *out = buffer;
  return 0;
}

}  // namespace kyv::Qestra
