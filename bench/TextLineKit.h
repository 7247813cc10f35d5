#pragma once
// The page's text objects cut into the editing engine's text lines, as the
// text benchmarks build them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace bench {

// Lines by baseline, left to right, with a word boundary where a gap is
// wider than kerning, as the layout library will.
inline std::vector<kyv::Qestra::XQTextLine*> CutLines(kyv::Qestra::XQPage* page) {
  using namespace kyv::Qestra;
  struct Item {
    XQVisual* v;
    float x, y;
  };
  std::vector<Item> items;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (!t->string || t->string->length == 0) continue;
    items.push_back({v, t->string->chars[0].x0, t->string->chars[0].y0});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::fabs(a.y - b.y) > 2 ? a.y > b.y : a.x < b.x;
  });
  std::vector<XQTextLine*> lines;
  std::vector<XQVisual*> run;
  for (size_t i = 0; i <= items.size(); ++i) {
    if (i == items.size() || (!run.empty() && std::fabs(items[i].y - items[i - 1].y) > 2)) {
      if (XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr)) {
        if (!lines.empty()) xqTLLink(lines.back(), line);
        lines.push_back(line);
      }
      run.clear();
      if (i == items.size()) break;
    }
    if (!run.empty()) {
      auto* prev = reinterpret_cast<XQTextVisual*>(items[i - 1].v);
      const float gap = items[i].x - prev->string->chars[prev->string->length - 1].x1;
      if (gap > 0.12f * (prev->size > 0 ? prev->size : 10)) run.push_back(nullptr);
    }
    run.push_back(items[i].v);
  }
  return lines;
}

}  // namespace bench
