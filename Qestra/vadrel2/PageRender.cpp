/*
 * Draws an area of a page to an image file and works out how large that image is. The size comes
 * first: the area is dressed up as a picture at 72 dots an inch, and the style's size rule or
 * resolution is applied to it. The drawing then goes through a callback, run either on the page
 * directly or on a copy with its edits written in, and text is hidden just around the render. The
 * same picture form serves areas kept on the page for later, and font names are compared here by
 * family.
 */
#include "Qestra/vadrel2/PageRender.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/rip/RenderBridge.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

void pageMarkTextForRender(YZVPage* page, int hidden) {
  if (!page) return;
  if (hidden) {
    // Set just for an empty list: one that is already built stays as it is and is marked in place.
    if (page->words.empty()) page->renderWordList = 1;
    if (pageBuildWordList(page, 1) != 0) return;
    for (auto& f : page->words) {
      if ((page->doc->features & kFeatLayout) && std::fabs(f->quad.corner[0].y - f->quad.corner[3].y) > 0.0005f) continue;
      XQVisual* v = &f->element->header;
      // Bit 2 says the fragment is already marked. Marking it again would save the hidden state
      // set here as if it were the element's own, and the text would not come back.
      if (f->mark & 2) continue;
      // Bit 1 keeps the element's earlier hidden state, so text that was hidden before the render
      // is still hidden after it.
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
  // A list without texts would stand in for the page's words.
  pageDropBorrowedWordList(page);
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

// Carries both arguments through the callback's single pointer. It owns neither, and lives on the
// stack of pageRenderArea.
struct AreaDrawing {
  YZVPage* page;
  RenderJob* job;
};

// Draws the area of the page's content as it stands when called: the
// text is hidden from the render only then, after an edited page's
// content was written for the drawing, which would otherwise leave the
// hidden text out of it.
int DrawArea(void* data) {
  const AreaDrawing& d = *static_cast<AreaDrawing*>(data);
  const bool hide = !(d.page->doc->features & kFeatRenderText);
  // Set up before the marking, and destroyed after the render has returned its status.
  TextHidden guard{d.page, hide};
  if (hide) pageMarkTextForRender(d.page, 1);
  if (d.job->progress) yzvProgressCheckpoint(d.job->progress, 1, "Rendering area of page %d", d.page->number + 1);
  return renderPageToFile(d.job);
}

}  // namespace

int pageRenderArea(YZVPage* page, const YzvRect* clip, float width, float height, float dpi,
                   const YZVPicStyle& style, const std::string& path, YzvProgress* progress,
                   bool leave_out_annotations) {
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
  // A resolution in the style wins over the dpi argument.
  job.dpi = style.dpi > 0 ? style.dpi : dpi;
  job.progress = progress;
  job.leaveOutAnnotations = leave_out_annotations;
  int32_t device = 0;
  // Checked before drawing starts, so a refused format returns with no text hidden.
  int status = checkImageOutput(style.depth, style.format, style.alpha, &device, &job);
  if (status) return status;
  AreaDrawing drawing{page, &job};
  XQPage* engine = page->engine;
  if (!engine || (xqPageUnwritten(engine) && !xqPageHidingPending(engine))) return DrawArea(&drawing);
  // The page as the engine holds it, its edits not yet saved: they are
  // written into a copy for the drawing alone, as the page drawing does.
  // When they cannot be, nothing is drawn: the image would show the page
  // without them.
  int drawn = 0;
  // Two results are kept apart: written tells whether the edits could be put into the copy, drawn
  // is the outcome of the drawing itself.
  if (const int written = xqPageDrawEdited(engine, DrawArea, &drawing, &drawn)) {
    // Copied first, because the report below records a message of its own.
    const std::string why = yzvErrorMessage();
    YZV_REPORT(written, "Area of page %d not drawn: its edits could not be written (%s)", page->number + 1,
               why.c_str());
    return written;
  }
  return drawn;
}

// ---- Picture styles ----

int32_t yzvPicStyleFindColourFormat(const char* name) {
  static const struct {
    const char* name;
    int32_t value;
  } kFormats[] = {{"Bitmap", 1}, {"Dithered", 2}, {"Dither", 2}, {"Grey", 3},
                  {"Gray", 3},   {"RGB", 4},      {"RGBA", 6},   {"CMYK", 5}};
  for (const auto& f : kFormats) {
    if (name && yzvStrICmp(name, f.name) == 0) return f.value;
  }
  YZV_REPORT(14, "No such colour format '%s'", name ? name : "");
  return -1;
}

int yzvPicStyleSetColourFormat(YZVPicStyle* style, const char* name) {
  if (!style || !name) return 0;
  const int32_t value = yzvPicStyleFindColourFormat(name);
  // The lookup has already reported the unknown name; the style keeps its depth.
  if (value < 0) return yzvErrorGet();
  if (value < 1 || value > 6) {
    YZV_REPORT(19, "Render colour format");
    return 19;
  }
  style->depth = value;
  return yzvErrorClear();
}

void yzvPicStyleSetSize(YZVPicStyle* style, float x, float y, int rule) {
  if (!style) return;
  style->sizeX = x;
  style->sizeY = y;
  // The low byte alone is kept, so 256 becomes 0, which selects the image's own size.
  style->sizeRule = uint8_t(rule & 0xFF);
}

// Above 0, this overrides the size rule in yzvPageRenderArea; 0 leaves the size to the rule.
void yzvPicStyleSetDpi(YZVPicStyle* style, float dpi) {
  if (style) style->dpi = dpi;
}

void picStyleImageSize(const YZVPicStyle* style, const PictureInfo* p, int32_t* width, int32_t* height,
                       int32_t* resolution) {
  if (!p || !width || !height || !resolution) return;
  // On this and the next early return the outputs are left untouched, so the caller must set them
  // beforehand.
  if (p->displayWidth == 0 || p->displayHeight == 0) return;
  const YZVPicStyle defaults;
  const YZVPicStyle& s = style ? *style : defaults;
  const double pw = p->pixelWidth, ph = p->pixelHeight;
  // The image's present resolution: 600 pixels shown 144 points wide give 300.
  const double rx = pw / p->displayWidth * 72, ry = ph / p->displayHeight * 72;
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return;
  *width = 0;
  const double x = s.sizeX, y = s.sizeY;
  // Values past what an int holds are kept at its limit.
  // A value that is not a number (a NaN or infinite size) counts as 0.
  auto clamp = [](double v) {
    if (std::isnan(v)) return 0;
    return int32_t(std::clamp(v, -2147483647.0, 2147483647.0));
  };
  // Rule 4 takes sizeX and sizeY as dots an inch: 612 pixels at 72, asked for at 150, become 1275.
  if (s.sizeRule == 4) {
    *width = clamp(x * pw / rx);
    *height = clamp(x * ph / ry);
    *resolution = clamp(x);
    return;
  }
  if (s.sizeRule == 0 || s.sizeRule > 4 || (x == 0 && y == 0)) {
    *width = clamp(std::round(pw));
    *height = clamp(std::round(ph));
    *resolution = clamp(std::floor((rx + ry) / 2 + 0.5));
    return;
  }
  if (s.sizeRule == 1) {
    *width = clamp(x);
    *height = clamp(y);
    // A side left at 0 follows the proportions: width 300 for a 600 by 800 image gives height 400.
    if (*width == 0 && *height != 0) *width = clamp(pw / (ph / *height));
    else if (*height == 0 && *width != 0) *height = clamp(ph / (pw / *width));
  } else if (s.sizeRule == 3) {
    double px = x / 100, py = y / 100;
    // One percentage given alone serves both sides.
    if (px == 0) px = py;
    if (py == 0) py = px;
    *width = clamp(px * pw + 0.5);
    *height = clamp(py * ph + 0.5);
  } else {
    // Fits the image into a box without enlarging it; a side that is 0 or larger than the image
    // sets no limit. A 600 by 800 image in 300 by 300 has scales 0.5 and 0.375, and the smaller
    // gives 225 by 300.
    const double sx = x == 0 || x > pw ? 1 : x / pw;
    const double sy = y == 0 || y > ph ? 1 : y / ph;
    const double scale = std::min(sx, sy);
    *width = clamp(scale * pw + 0.5);
    *height = clamp(scale * ph + 0.5);
  }
  *resolution = clamp((*width / pw * rx + *height / ph * ry) / 2 + 0.5);
}

void pictureSetRenderArea(PictureInfo* p, const YzvRect& rect) {
  if (!p) return;
  p->pixelWidth = int32_t(std::clamp(rectWidth(rect) + 0.5f, 0.0f, 2e9f));
  p->pixelHeight = int32_t(std::clamp(rectHeight(rect) + 0.5f, 0.0f, 2e9f));
  // Equal pixel and display sizes make the area count as 72 dots an inch in picStyleImageSize.
  p->displayWidth = p->pixelWidth;
  p->displayHeight = p->pixelHeight;
  p->item.kind = kItemPicture;
  p->item.rect = p->imageRect = p->visibleRect = rect;
  p->areaKind = 2;
  p->element = nullptr;
  std::fill(std::begin(p->matrix), std::end(p->matrix), 0.0f);
}

int yzvPageRenderArea(PageRenderJob* job) {
  if (!job || !job->page) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  YZVPage* page = job->page;
  YZVDoc* doc = page->doc;
  const YzvRect area = job->area ? *job->area : page->box;
  doc->currentPage = page->number;
  // The render draws illustrations whatever the document's features say.
  struct Features {
    // Puts the features back on leaving, after the render has used them.
    YZVDoc* doc;
    uint32_t saved;
    ~Features() { doc->features = saved; }
  } features{doc, doc->features};
  doc->features |= kFeatIllustrations;
  PictureInfo picture;
  pictureSetRenderArea(&picture, area);
  const YZVPicStyle defaults;
  const YZVPicStyle& style = job->picStyle ? *job->picStyle : defaults;
  int32_t width = 0, height = 0, resolution = 72;
  picStyleImageSize(&style, &picture, &width, &height, &resolution);
  float dpi = float(resolution);
  if (style.dpi > 0) {
    // The resolution asked for sizes the image: the area at that many dots
    // an inch.
    dpi = style.dpi;
    // At 300 dots an inch, an area of 612 by 792 points becomes 2550 by 3300 pixels.
    width = int32_t(std::min(rectWidth(area) * dpi / 72 + 0.5f, 2e9f));
    height = int32_t(std::min(rectHeight(area) * dpi / 72 + 0.5f, 2e9f));
  }
  const int status = pageRenderArea(page, &area, float(width), float(height), dpi, style, job->path, job->progress,
                                    job->leaveOutAnnotations);
  const float ymin = style.sizeY / 100 * area.bottom, xmin = style.sizeX / 100 * area.left;
  // Filled in whatever the status, so it is no sign of success.
  job->output = YzvRect{float(height) + ymin, xmin, ymin, float(width) + xmin};
  return status;
}

int pageAddRenderArea(YZVPage* page, const YzvRect& rect, int flag, int32_t value) {
  if (!page) return 0;
  const YzvRect q{std::min(rect.top, page->box.top), std::max(rect.left, page->box.left),
                  std::max(rect.bottom, page->box.bottom), std::min(rect.right, page->box.right)};
  // An area wholly off the page adds nothing, not even a dead zone, and is no error.
  if (q.top <= q.bottom || q.right <= q.left) return yzvErrorClear();
  auto area = std::make_unique<PictureInfo>();
  pictureSetRenderArea(area.get(), q);
  area->item.page = page;
  area->areaKind = flag ? 6 : 2;
  area->value = value;
  area->imageNumber = page->doc->imageNumber;
  // Numbers run to 999999 and then start again at 0.
  page->doc->imageNumber = (page->doc->imageNumber + 1) % 1000000;
  page->renderAreas.push_back(std::move(area));
  if (page->doc->features & 0x80000000u) pageAddDeadZone(page, rect);
  return yzvErrorClear();
}

bool pageInDeadZone(const YZVPage* page, const YzvRect& r) {
  // Each zone is tested alone; the cover of several is not added up.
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
  // Drops six characters and a plus sign: "ABCDEF+Arial-BoldMT" goes on as "Arial-BoldMT".
  if (s.size() > 7 && s[6] == '+') s = s.substr(7);
  const size_t cut = s.find_first_of("-,");
  if (cut != std::string::npos) s.resize(cut);
  std::string out;
  for (char c : s) {
    if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  static const char* const kStyles[] = {"bolditalic", "boldoblique", "bold", "italic", "oblique", "regular", "mt"};
  // Repeats until nothing more comes off: "arialboldmt" loses "mt", then "bold". A name that is
  // nothing but a style, such as "bold", is kept whole.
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

// Orders by family alone, so "Arial-Bold" and "ArialMT" give 0; a null name counts as an empty
// one.
int compareFontNamesLoose(const char* a, const char* b) {
  const int c = Family(a).compare(Family(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int sameFontFamily(const char* a, const char* b) { return compareFontNamesLoose(a, b) == 0 ? 1 : 0; }

}  // namespace kyv::Qestra
