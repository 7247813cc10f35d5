#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyOutput.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqpage.h"

// The page entry points callers use: making, analysing and asking a page
// for its pictures and its plain text.
namespace kyv::Qestra {

YZVPage* yzvPageCreate(YZVDoc* doc, int n) {
  if (!doc || n < 0 || n >= doc->pageCount) {
    YZV_REPORT(19, "Invalid page number - %d", n);
    return nullptr;
  }
  YZVPage* page = pageCreate(doc, n);
  if (!page && !yzvErrorGet()) YZV_REPORT(4, "YZVPage creation");
  return page;
}

int yzvPageAnalyse(YZVPage* page) {
  if (!page) return yzvErrorGet();
  const int32_t stamp = xqPageGetChanges(page->engine);
  if (page->analysed && page->analysisStamp == stamp) return 0;
  // The engine page changed since: its words are read again too.
  if (page->analysed) analyseReset(page, 1);
  const int status = analysePage(page);
  page->analysisStamp = status ? -1 : stamp;
  return status;
}

int yzvPageSelectionState(YZVPage* page) {
  if (!page) return 0;
  if (xqPageIsLoaded(page->engine)) return page->analysed;
  // The old galleys go with the flag: the next analysis starts afresh.
  if (page->analysed) yzvPageResetAnalysis(page);
  return 0;
}

std::vector<PictureInfo*> yzvPageGetImages(YZVPage* page, int32_t zone, int32_t* count, const YZVPicStyle* style) {
  std::vector<PictureInfo*> out;
  int32_t ignored = 0;
  if (!count) count = &ignored;
  *count = 0;
  if (!page) return out;
  if (yzvPageAnalyse(page) != 0) {
    *count = -1;
    return out;
  }
  // Compared unsigned: a picture whose size the image does not give (-1)
  // is never too small.
  const uint32_t min_width = uint32_t(style ? style->minWidth : 2);
  const uint32_t min_height = uint32_t(style ? style->minHeight : 2);
  for (const auto& p : page->pictures) {
    if (uint32_t(p->pixelWidth) < min_width || uint32_t(p->pixelHeight) < min_height) continue;
    if (zone != 0 && p->item.zone != zone) continue;
    out.push_back(p.get());
  }
  *count = int32_t(out.size());
  yzvErrorClear();
  return out;
}

int yzvPageText(YZVPage* page, std::u16string* out) {
  if (!out) return 0;
  out->clear();
  if (!page) return 0;
  Toolkit* tk = page->doc->toolkit;
  const int32_t mode = tk->wordListMode;
  // A list already built (by an analysis or a render) stands: its records
  // are in use. One built here keeps off-page and empty words, which an
  // analysis must not inherit: it goes once the text is read.
  if (page->words.empty()) page->renderWordList = 1;
  tk->wordListMode = 1;
  const int status = pageBuildWordList(page, 0);
  tk->wordListMode = mode;
  struct Borrowed {
    YZVPage* page;
    ~Borrowed() { pageDropBorrowedWordList(page); }
  } borrowed{page};
  if (status) return status;
  // A blank goes between two words the page sets apart (a gap wider than
  // kerning, or another line), so that lines do not run together.
  const TextFragment* prev = nullptr;
  for (const auto& f : page->words) {
    if (f->text.empty()) continue;
    if (prev) {
      const auto blank = [](char16_t c) { return c == u' ' || c == kInferredSpace || c == u'\t' || c == 0xA0; };
      const float size = prev->fontSize > 0 ? prev->fontSize : 10.0f;
      const bool same_line = std::fabs(prev->quad.corner[0].y - f->quad.corner[0].y) < 0.5f * size;
      const float gap = f->rect.left - prev->rect.right;
      const bool touching = same_line && gap > -0.5f * size && gap <= 0.12f * size;
      if (!touching && !blank(prev->text.back()) && !blank(f->text.front())) *out += u' ';
    }
    *out += f->text;
    prev = f.get();
  }
  return yzvErrorClear();
}

void yzvPageGetBoxes(const YZVPage* page, float box[4], float engine_box[4]) {
  if (!page) return;
  for (float* out : {box, engine_box}) {
    if (!out) continue;
    out[0] = page->box.top;
    out[1] = page->box.bottom;
    out[2] = page->box.left;
    out[3] = page->box.right;
  }
}

void yzvPageAddRef(YZVPage* page) {
  if (page) ++page->refs;
}

void yzvPageDropRef(YZVPage* page) {
  if (page && page->refs > 0) --page->refs;
}

int32_t yzvPageRefCount(const YZVPage* page) { return page ? page->refs : 0; }

bool yzvPageChanged(const YZVPage* page) {
  return page && page->analysisStamp >= 0 && page->analysisStamp != xqPageGetChanges(page->engine);
}

void yzvPageResetAnalysis(YZVPage* page) {
  if (!page) return;
  analyseReset(page, 1);
  page->analysisStamp = -1;
}

std::vector<Galley*> yzvPageGetGalleys(YZVPage* page, int32_t zone, int* status) {
  int ignored = 0;
  if (!status) status = &ignored;
  *status = 0;
  std::vector<Galley*> out;
  if (!page) return out;
  if ((*status = yzvPageAnalyse(page)) != 0) return out;
  for (Galley* g : galleysInReadingOrder(page)) {
    if (zone == 0 || g->item.zone == zone) out.push_back(g);
  }
  return out;
}

}  // namespace kyv::Qestra
