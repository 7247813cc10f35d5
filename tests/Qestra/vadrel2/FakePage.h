#pragma once
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra::test {

// A galley page without an engine document: fragments are built by hand
// over zeroed engine text records, so that the rules can be fed exact
// geometry.
struct FakePage {
  Toolkit* toolkit = toolkitCreate(nullptr);
  YZVDoc doc;
  YZVPage page;
  std::vector<std::unique_ptr<XQTextVisual>> elements;

  explicit FakePage(uint32_t features = kDefaultFeatures) {
    doc.toolkit = toolkit;
    doc.features = features;
    doc.pageCount = 1;
    doc.scanned.assign(1, 0);
    page.doc = &doc;
    page.box = YzvRect{842, 0, 0, 595};
    page.head.page = &page;
    page.current = &page.head;
    pageAddZone(&page, page.box, 0, 0);
  }
  ~FakePage() {
    analyseReset(&page, 1);
    toolkitFree(toolkit);
  }

  // An upright fragment whose baseline starts at (x, y); width from the
  // text at half the size per letter unless given.
  TextFragment* Add(const std::u16string& text, float x, float y, float size, float width = -1,
                    const char* font = "Serif") {
    elements.push_back(std::make_unique<XQTextVisual>());
    XQTextVisual* e = elements.back().get();
    auto f = std::make_unique<TextFragment>();
    f->element = e;
    f->text = text;
    f->fontName = font;
    f->fontSize = size;
    const float w = width >= 0 ? width : 0.5f * size * float(text.size());
    const float d = -0.2f * size, h = 0.8f * size;
    f->quad = YzvQuad{{{x, y + d}, {x, y + h}, {x + w, y + h}, {x + w, y + d}}};
    f->rect = quadRect(f->quad);
    f->order = int32_t(page.words.size());
    page.words.push_back(std::move(f));
    return page.words.back().get();
  }
};

}  // namespace kyv::Qestra::test
