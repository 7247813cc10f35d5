#pragma once
// A page writer stand-in for placement tests: it follows the pen and keeps,
// page by page, every fill colour with where it was set, every stroked line,
// the structure labels and the signal texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {

class FillRecorder : public NullContentStream {
public:
  struct Fill {
    UInt32 argb;
    Int32 x, y;
  };
  struct Stroke {
    UInt32 argb;
    Int32 width;
    Int32 x0, y0, x1, y1;
  };
  struct Page {
    std::vector<Fill> fills;
    std::vector<Stroke> strokes;
    std::vector<std::string> tags;
    std::vector<std::string> signals;
  };
  std::vector<Page> pages;
  Int32 pos[2] = {0, 0};
  UInt32 stroke = 0;
  Int32 width = 0;

  void BeginPage(Int32, Int32) override {
    pages.emplace_back();
    pos[0] = pos[1] = 0;
  }
  void MoveBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void LineBy(Int32 dx, Int32 dy) override {
    if (stroke != 0) pages.back().strokes.push_back(Stroke{stroke, width, pos[0], pos[1], pos[0] + dx, pos[1] + dy});
    pos[0] += dx, pos[1] += dy;
  }
  void SetStrokeColor(UInt32 c) override { stroke = c; }
  void SetLineWidth(Int32 w) override { width = w; }
  void SetFillColor(UInt32 c) override {
    if (c != 0) pages.back().fills.push_back(Fill{c, pos[0], pos[1]});
  }
  void BeginStructure(StringRef t) override { pages.back().tags.push_back(t.ToStdString()); }
  void OnSignal(StringRef t) override { pages.back().signals.push_back(t.ToStdString()); }

  const Fill* Find(UInt32 argb, size_t* page = nullptr) const {
    for (size_t p = 0; p < pages.size(); ++p)
      for (const Fill& f : pages[p].fills)
        if (f.argb == argb) {
          if (page != nullptr) *page = p;
          return &f;
        }
    return nullptr;
  }
  // The colours of a page in drawing order, those in [lo, hi) only.
  std::vector<UInt32> Colors(size_t page, UInt32 lo, UInt32 hi) const {
    std::vector<UInt32> out;
    for (const Fill& f : pages[page].fills)
      if (f.argb >= lo && f.argb < hi) out.push_back(f.argb);
    return out;
  }
};

}  // namespace Layout
}  // namespace kyv
