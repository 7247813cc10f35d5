#include "Qestra/vadrel2/PageRender.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/rip/RenderBridge.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

void pageMarkTextForRender(YZVPage* page, int hidden) {
  if (!page) return;
  if (hidden) {
    if (pageBuildWordList(page, 1) != 0) return;
    for (auto& f : page->words) {
      if ((page->doc->features & kFeatLayout) && std::fabs(f->quad.corner[0].y - f->quad.corner[3].y) > 0.0005f) continue;
      XQVisual* v = &f->element->header;
      if (f->mark & 2) continue;
      f->mark = uint8_t((f->mark & ~1) | (v->hidden ? 1 : 0) | 2);
      v->hidden = 1;
    }
    return;
  }
  for (auto& f : page->words) {
    if (!(f->mark & 2)) continue;
    f->element->header.hidden = uint8_t(f->mark & 1);
    f->mark = uint8_t(f->mark & ~3);
  }
}

namespace {

// Shows the text again however the render ends.
struct TextHidden {
  YZVPage* page;
  bool on;
  ~TextHidden() {
    if (on) pageMarkTextForRender(page, 0);
  }
};

}  // namespace

int pageRenderArea(YZVPage* page, const YzvRect* clip, float width, float height, float dpi,
                   const YZVPicStyle& style, const std::string& path, YzvProgress* progress) {
  if (!page) return yzvErrorClear();
  RenderJob job;
  job.doc = page->doc->engine;
  job.page = page->engine;
  job.path = path;
  const YzvRect area = clip ? *clip : page->box;
  job.hasClip = true;
  job.clip = XQRect{area.top, area.left, area.bottom, area.right};
  job.width = width;
  job.height = height;
  job.dpi = style.dpi > 0 ? style.dpi : dpi;
  job.progress = progress;
  int32_t device = 0;
  int status = checkImageOutput(style.depth, style.format, style.alpha, &device, &job);
  if (status) return status;
  const bool hide = !(page->doc->features & kFeatRenderText);
  TextHidden guard{page, hide};
  if (hide) pageMarkTextForRender(page, 1);
  if (progress) yzvProgressCheckpoint(progress, 1, "Rendering area of page %d", page->number + 1);
  return renderPageToFile(&job);
}

int pageAddRenderArea(YZVPage* page, const YzvRect& rect, int flag, int32_t value) {
  if (!page) return 0;
  const YzvRect q{std::min(rect.top, page->box.top), std::max(rect.left, page->box.left),
                  std::max(rect.bottom, page->box.bottom), std::min(rect.right, page->box.right)};
  if (q.top <= q.bottom || q.right <= q.left) return yzvErrorClear();
  auto area = std::make_unique<PictureInfo>();
  area->item.kind = kItemPicture;
  area->item.page = page;
  area->item.rect = q;
  area->areaKind = flag ? 6 : 2;
  area->value = value;
  area->imageNumber = page->doc->imageNumber;
  page->doc->imageNumber = (page->doc->imageNumber + 1) % 1000000;
  page->renderAreas.push_back(std::move(area));
  if (page->doc->features & 0x80000000u) pageAddDeadZone(page, rect);
  return yzvErrorClear();
}

bool pageInDeadZone(const YZVPage* page, const YzvRect& r) {
  for (const DeadZone& z : page->deadZones) {
    if (rectCoveredBy(r, z.rect, 90)) return true;
  }
  return false;
}

namespace {

// A family name: the base name without a subset tag, a style suffix after
// '-' or ',', and spaces, in lower case.
std::string Family(const char* name) {
  std::string s = name ? name : "";
  if (s.size() > 7 && s[6] == '+') s = s.substr(7);
  const size_t cut = s.find_first_of("-,");
  if (cut != std::string::npos) s.resize(cut);
  std::string out;
  for (char c : s) {
    if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  static const char* const kStyles[] = {"bolditalic", "boldoblique", "bold", "italic", "oblique", "regular", "mt"};
  for (bool again = true; again;) {
    again = false;
    for (const char* st : kStyles) {
      const size_t n = std::strlen(st);
      if (out.size() > n && out.compare(out.size() - n, n, st) == 0) {
        out.resize(out.size() - n);
        again = true;
      }
    }
  }
  return out;
}

}  // namespace

int compareFontNamesLoose(const char* a, const char* b) {
  const int c = Family(a).compare(Family(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int sameFontFamily(const char* a, const char* b) { return compareFontNamesLoose(a, b) == 0 ? 1 : 0; }

}  // namespace kyv::Qestra
