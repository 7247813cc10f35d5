/*
 * Collects the images of a page, places them in page space and decides which galleys serve as
 * their captions. A scan builds the picture list, which can then be thinned of covered or off-page
 * pictures, sorted and numbered. findCaptions scores nearby galleys by position, size and
 * alignment and leaves up to two candidates on a picture. assignCaptions then settles the rivalry
 * so that a galley belongs to one picture, and records the outcome in captionOf. That field holds
 * an index into the picture list, so sorting or dropping pictures has to happen before captions
 * are assigned.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Each side is clamped to zero on its own, so a rectangle inverted both ways gives 0 and not the
// positive product of two negatives. Intersection can return such rectangles.
float Area(const YzvRect& r) { return std::max(0.0f, rectWidth(r)) * std::max(0.0f, rectHeight(r)); }

// The vertical axis points up, so top is the larger value. Rectangles that merely touch share no
// area and give 0.
float OverlapArea(const YzvRect& a, const YzvRect& b) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  return w > 0 && h > 0 ? w * h : 0;
}

// Background pictures neither get captions nor lend them. Besides sheer area, spanning the page
// from edge to edge is enough: on a page 600 wide, a banner from 0 to 600 counts even if it is 20
// high. A page without area makes every picture background, which turns caption search off.
bool pictureIsBackground(const YZVPage* page, const PictureInfo* p) {
  const float page_area = Area(page->box);
  if (page_area <= 0) return true;
  if (Area(p->item.rect) > 0.65f * page_area) return true;
  return p->item.rect.left <= page->box.left && p->item.rect.right >= page->box.right;
}

// Whether a strip holds no text of galleys other than the candidate.
bool gapIsFreeOfText(const YZVPage* page, const YzvRect& strip, const Galley* candidate, const Galley** blocker) {
  // An empty or inverted strip means the two things already touch or overlap, so nothing can stand
  // between them.
  if (strip.top <= strip.bottom) return true;
  for (const Galley* g : page->info.galleys) {
    if (g == candidate || !rectsOverlapStrict(g->item.rect, strip)) continue;
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
        const YzvRect rr = wordRunRect(r);
        const float w = std::min(rr.right, strip.right) - std::max(rr.left, strip.left);
        // Text has to reach at least 10 units across the strip to block it, so a word that just
        // grazes the edge is ignored. It also follows that a strip narrower than 10 units is free
        // whatever lies in it.
        if (rectsOverlapStrict(rr, strip) && w >= 10) {
          *blocker = g;
          return false;
        }
      }
    }
  }
  return true;
}

using Candidate = CaptionEntry;

// An entity index outside the toolkit's table, negative ones included, counts as level 0, the same
// as an unranked entity.
int EntityLevel(const Galley* g) {
  const Toolkit* tk = g->item.page->doc->toolkit;
  if (g->item.entity < 0 || size_t(g->item.entity) >= tk->entities.size()) return 0;
  return tk->entities[size_t(g->item.entity)]->level;
}

// Multiplies independent factors, so a single zero rejects the galley. The area searched runs from
// the picture's middle to half its height below it, cut at the page's bottom, and more than half
// of the galley must lie in it.
float captionScoreBelow(const YZVPage* page, const Galley* g, const PictureInfo* p) {
  const YzvRect& pr = p->item.rect;
  const float h = rectHeight(pr) / 2;
  if (h <= 0) return 0;
  const YzvRect area{(pr.top + pr.bottom) / 2, pr.left, std::max(pr.bottom - h, page->box.bottom), pr.right};
  const YzvRect& gr = g->item.rect;
  const float ga = Area(gr);
  if (ga <= 0 || OverlapArea(gr, area) <= 0.5f * ga) return 0;
  const float W = rectWidth(pr);
  // A galley of a ranked entity (a heading) may sit further down.
  const bool ranked = EntityLevel(g) > 0;
  // Measured from the picture's bottom edge to the galley's middle. With a picture 200 high, h is
  // 100: a galley 20 below scores (1 - 0.2) squared, 0.64, while a ranked one counts as 10 below
  // and scores 0.81. A middle above the edge gives a flat 2.
  const float d = (pr.bottom - (gr.top + gr.bottom) / 2) / (ranked ? 2 : 1);
  const float closeness = d < 0 ? 2 : std::pow(std::max(0.0f, 1 - d / h), 2.0f);
  float width;
  // A galley wider than the picture loses by the cube of the ratio. The alignment test below
  // already rejects one more than a tenth wider, since it must then stick out by over 5 percent on
  // at least one side.
  if (rectWidth(gr) > W) {
    const float r = rectWidth(gr) / W;
    width = 1 / (r * r * r);
  } else {
    width = (std::min(gr.right, area.right) - std::max(gr.left, area.left)) / W;
  }
  const float lines = ranked ? 1 : 1.0f / float(std::max(1, galleyLineCount(g)));
  const float run_size = g->paras[0]->runFontSize;
  const float body = page->doc->bodySize;
  // Text up to 0.2 above the body size gets the full factor of 5, as the floor also keeps the
  // division away from zero and from negative differences. Two units above body gives 0.5, and
  // more than twice the body size gives 0.
  const float size = run_size > 2 * body ? 0 : 1 / std::max(0.2f, run_size - body);
  float align = 1;
  if (gr.left < pr.left - 0.05f * W || gr.right > pr.right + 0.05f * W) align = 0;
  const float li = gr.left - pr.left, ri = pr.right - gr.right;
  // A galley indented on both sides passes if it is centred. For W = 200, indents of 40 and 41
  // differ by 1, under the 2 allowed, and pass; 40 and 43 differ by 3 and fail.
  if (li > 0.09f * W && ri > 0.09f * W && std::fabs(li - ri) >= 0.05f * li) align = 0;
  return closeness * width * lines * size * align;
}


float SizeFactor(const YZVPage* page, const Galley* g) {
  const float run_size = g->paras[0]->runFontSize, body = page->doc->bodySize;
  return run_size > 2 * body ? 0 : 1 / std::max(0.2f, run_size - body);
}

// What keeps a level-less galley from captioning a picture at its side.
bool SideExcluded(const Galley* g, const PictureInfo* p) {
  if (EntityLevel(g) > 0) return false;
  if ((g->paras[0]->flags & 0x10008) || galleyWordCount(g) > 50 || g->chainNext || g->chainPrev) return true;
  // A galley from another zone is still allowed when it lies wholly within the picture, where its
  // overlap equals its own area.
  return g->item.zone != p->item.zone && OverlapArea(g->item.rect, p->item.rect) < Area(g->item.rect);
}

// Up to n of the best candidates above 0.75, highest first.
void pickBestCaptions(std::vector<Candidate>& from, size_t n, std::vector<Candidate>* to) {
  for (size_t k = 0; k < n; ++k) {
    Candidate* best = nullptr;
    for (Candidate& c : from) {
      if (!best || c.score > best->score) best = &c;
    }
    if (!best || best->score <= 0.75f) return;
    to->push_back(*best);
    best->score = 0;
  }
}

// Beside the picture: left (code 1) or right (code 2) of it.
void captionCandidatesBeside(YZVPage* page, const PictureInfo* p, bool left, std::vector<Candidate>* found) {
  const YzvRect& pr = p->item.rect;
  const float c = rectWidth(pr) / 2;
  if (c <= 0) return;
  const float middle = (pr.left + pr.right) / 2;
  const YzvRect area = left ? YzvRect{pr.top, std::max(pr.left - c, page->box.left), pr.bottom, middle}
                            : YzvRect{pr.top, middle, pr.bottom, std::min(pr.right + c, page->box.right)};
  std::vector<Candidate> side;
  auto& gs = page->info.galleys;
  // The cap of 100 counts galleys accepted so far, not galleys looked at, unlike the searches that
  // stop at index 100.
  for (size_t i = 0; i < gs.size() && side.size() < 100; ++i) {
    Galley* g = gs[i];
    const YzvRect& gr = g->item.rect;
    const float ga = Area(gr);
    if (ga <= 0 || SideExcluded(g, p) || !rectsOverlapStrict(gr, area)) continue;
    const int lines = galleyLineCount(g);
    // A single line of ordinary horizontal text is no side caption; what remains is blocks of
    // several lines and lines that stand taller than wide.
    if (lines <= 1 && rectWidth(gr) > rectHeight(gr)) continue;
    if (OverlapArea(gr, area) <= (left ? 0.67f : 0.82f) * ga) continue;
    if (!left) {
      // To the right, the galley must also share 97 percent of its height with the picture, so
      // text that starts above the picture or runs on below it is left out.
      const float v = std::min(gr.top, pr.top) - std::max(gr.bottom, pr.bottom);
      if (v <= 0.97f * rectHeight(gr)) continue;
    }
    const bool vertical = (g->paras[0]->flags & 0x60) != 0;
    const float centre = (gr.left + gr.right) / 2;
    const float distance = left ? pr.left - centre : centre - pr.right;
    // Falls off in a straight line and reaches 0 one full picture width away, as 2 * c is that
    // width. For a picture 200 wide, a centre 50 from the edge gives 1 - 50 / 200 = 0.75.
    const float closeness = distance < 0 ? 2 : std::max(0.0f, 1 - distance / (2 * c));
    float score = closeness * (rectHeight(gr) / rectWidth(gr)) * SizeFactor(page, g);
    // Text of several lines must be steady on the edge that faces the picture. Left of it that is
    // class 4, where the right edges shift less, and right of it class 1024, where the left edges
    // shift less.
    if (lines > 1 && !vertical && galleyAlignmentClass(g) != (left ? 4 : 1024)) score = 0;
    if (!left && vertical) score *= 4;
    if (score <= 0) continue;
    const YzvRect strip = left ? YzvRect{gr.top, gr.right + 1, gr.bottom, pr.left}
                               : YzvRect{gr.top, pr.right, gr.bottom, gr.left - 1};
    const Galley* blocker = nullptr;
    if (!gapIsFreeOfText(page, strip, g, &blocker)) continue;
    side.push_back({g, score, uint8_t(left ? 1 : 2)});
  }
  pickBestCaptions(side, 2, found);
}

// Small text over the picture's upper part (code 4).
void captionCandidatesOver(YZVPage* page, const PictureInfo* p, std::vector<Candidate>* found) {
  const YzvRect& pr = p->item.rect;
  const float c = rectHeight(pr) / 20;
  if (c <= 0) return;
  const YzvRect area{std::min(pr.top + c, page->box.top), pr.left - 5, pr.bottom + c, pr.right + 5};
  const float body = page->doc->bodySize;
  size_t written = 0;
  auto& gs = page->info.galleys;
  for (size_t i = 0; i < gs.size() && i < 100 && written < 2; ++i) {
    Galley* g = gs[i];
    const YzvRect& gr = g->item.rect;
    const float ga = Area(gr);
    if (ga <= 0) continue;
    if (EntityLevel(g) <= 0) {
      const bool single = g->paraCount == 1 && g->paras[0] && !g->paras[0]->next;
      const bool in_zone = g->item.zone == p->item.zone || OverlapArea(gr, pr) >= ga;
      if (!single || g->chainNext || g->chainPrev || (g->paras[0]->flags & 0x10008) || !in_zone ||
          galleyWordCount(g) > 50) {
        continue;
      }
    }
    if (OverlapArea(gr, area) <= 0.5f * ga) continue;
    const float centre = (gr.top + gr.bottom) / 2;
    const float closeness = centre > pr.top ? 2 : std::max(0.0f, 1 - (pr.top - centre) / (2 * c));
    // Text at or above body size scores 0 here. For a picture 400 high, c is 20: a centre 10 below
    // the top gives 1 - 10 / 40 = 0.75, and a run of 8 against a body of 10 makes the score 1.5.
    const float score = closeness * std::max(0.0f, body - g->paras[0]->runFontSize);
    if (score > 0) {
      found->push_back({g, score, 4});
      ++written;
    }
  }
}

// A captioned picture reached through pictures that overlap each other,
// the search area growing with each one; at most 500 deep.
PictureInfo* findOverlappingImage(YZVPage* page, PictureInfo* from) {
  std::vector<PictureInfo*> path{from};
  YzvRect area = from->item.rect;
  for (size_t depth = 0; depth < 500; ++depth) {
    PictureInfo* next = nullptr;
    for (auto& p : page->pictures) {
      PictureInfo* q = p.get();
      if (std::find(path.begin(), path.end(), q) != path.end() || pictureIsBackground(page, q)) continue;
      if (!rectsOverlapStrict(q->item.rect, area)) continue;
      // Inherited entries do not count as a source. inheritCaptions adds them while it is still
      // walking the list, so without this test the result for later pictures would depend on what
      // earlier ones had just borrowed.
      if (!q->captions.empty() && !(q->captions[0].code & 0x20)) return q;
      if (!next) next = q;
    }
    if (!next) return nullptr;
    path.push_back(next);
    area = rectUnion(area, next->item.rect);
  }
  return nullptr;
}

// A picture without captions of its own takes the best one of a picture it
// overlaps, marked as inherited.
void inheritCaptions(YZVPage* page) {
  for (auto& p : page->pictures) {
    PictureInfo* pic = p.get();
    if (!pic->captions.empty() || pictureIsBackground(page, pic)) continue;
    if (PictureInfo* owner = findOverlappingImage(page, pic)) {
      CaptionEntry e = owner->captions[0];
      e.code = uint8_t(e.code | 0x20);
      pic->captions.push_back(e);
    }
  }
}

}  // namespace

// Counts how often a run's left and right edges move by more than a tenth of the galley's width
// from the run before, the first being compared with the galley's own box. If one side moves
// clearly more often, the steadier side decides: with 8 runs, no left shifts and 5 right shifts, 5
// exceeds 8 / 4 and the result is 1024. A galley without runs gives 2.
int galleyAlignmentClass(const Galley* g) {
  float prev_left = g->item.rect.left, prev_right = g->item.rect.right;
  const float e = rectWidth(g->item.rect) / 10;
  int n_l = 0, n_r = 0, k = 0;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
      const float l = r->quad.corner[1].x, rt = r->quad.corner[2].x;
      if (std::fabs(l - prev_left) > e) ++n_l;
      if (std::fabs(rt - prev_right) > e) ++n_r;
      prev_left = l;
      prev_right = rt;
      ++k;
    }
  }
  if (k / 4 < std::abs(n_l - n_r)) return n_l < n_r ? 1024 : 4;
  return k == 2 || 2 * g->paraCount < n_l ? 1 : 2;
}

namespace {

// An image's pixel count along one side; -1 when its dictionary does not
// give it.
int32_t PixelCount(const XQImageVisual* v, const char* key, const char* abbreviation) {
  SDF::Obj* dict = v->xobjectDict ? v->xobjectDict : v->xobject;
  if (!dict || !(xqObjIsKind(dict, 1) || xqObjIsKind(dict, 136))) return -1;
  SDF::Obj* n = xqDictFind(dict, key);
  if (!n) n = xqDictFind(dict, abbreviation);
  if (!n || !xqObjIsKind(n, 5)) return -1;
  const double d = xqObjGetDouble(n);
  return d >= 0 && d < 1e9 ? int32_t(d) : -1;
}

// Rectangles that do not meet give an inverted result, not an empty one at zero; Area and
// OverlapArea both read that as no area.
YzvRect Intersection(const YzvRect& a, const YzvRect& b) {
  return YzvRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
}

}  // namespace

// Maps the corners of the unit square through the matrix. Displayed sizes are the lengths of its
// sides, so rotation leaves them unchanged, while imageRect is the upright box around all four
// corners. The matrix 200 0 0 100 50 60 gives 200 by 100, with left 50, right 250, bottom 60 and
// top 160. Sizes are rounded, held between 1 and about 1e9, and set to 1 if not finite.
void pictureSetGeometry(YZVPage* page, PictureInfo* p, bool skipFlips) {
  const float* m = p->matrix;
  // Boxes are in the page's user space, so the matrix places the image.
  auto at = [m](float x, float y) { return YzvPoint{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; };
  const YzvPoint p0 = at(0, 0), p1 = at(0, 1), p2 = at(1, 0), p3 = at(1, 1);
  const float h = std::hypot(p1.x - p0.x, p1.y - p0.y), w = std::hypot(p2.x - p0.x, p2.y - p0.y);
  p->displayHeight = std::isfinite(h) ? std::max(1, int32_t(std::min(h, 1e9f) + 0.5f)) : 1;
  p->displayWidth = std::isfinite(w) ? std::max(1, int32_t(std::min(w, 1e9f) + 0.5f)) : 1;
  p->flippedVertically = p->flippedHorizontally = 0;
  if (!skipFlips) {
    p->flippedVertically = p1.y < p0.y ? 1 : 0;
    p->flippedHorizontally = p2.x < p0.x ? 1 : 0;
  }
  p->imageRect = YzvRect{std::max({p0.y, p1.y, p2.y, p3.y}), std::min({p0.x, p1.x, p2.x, p3.x}),
                         std::min({p0.y, p1.y, p2.y, p3.y}), std::max({p0.x, p1.x, p2.x, p3.x})};
  (void)page;
}

// Each call uses up a picture number of the page and an image number of the document, even if the
// result is thrown away, as yzvImageExtract does. The caller owns the picture; it is not added to
// the page's list and its zone is not set.
std::unique_ptr<PictureInfo> pictureFromImageElement(YZVPage* page, XQVisual* v, bool skipFlips) {
  auto p = std::make_unique<PictureInfo>();
  p->item.kind = kItemPicture;
  p->item.page = page;
  p->element = v;
  p->identifier = p->pictureNumber = page->nextPictureNumber++;
  YZVDoc* doc = page->doc;
  // One running number for the document's images and render areas.
  p->imageNumber = doc->imageNumber;
  doc->imageNumber = (doc->imageNumber + 1) % 1000000;
  const YzvRect box{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right};
  if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) {
    const auto* image = reinterpret_cast<const XQImageVisual*>(v);
    p->pixelWidth = PixelCount(image, "Width", "W");
    p->pixelHeight = PixelCount(image, "Height", "H");
    bool finite = true;
    for (int i = 0; i < 6; ++i) finite = finite && std::isfinite(image->matrix[i]);
    if (finite) std::copy(image->matrix, image->matrix + 6, p->matrix);
    pictureSetGeometry(page, p.get(), skipFlips);
    // With a matrix that is not finite, the geometry was worked out from the picture's initial
    // matrix, so the visual's own box has to replace the rectangle afterwards.
    if (!finite) p->imageRect = box;
  } else {
    p->imageRect = box;
  }
  // The engine keeps no clipping parents: the clip is the page box.
  p->visibleRect = Intersection(Intersection(page->box, p->imageRect), page->box);
  // The item rectangle stays unclipped and is what caption scoring measures against; sorting,
  // hiding and dropping use visibleRect.
  p->item.rect = p->imageRect;
  return p;
}

// Rebuilds the list from nothing, so pointers to earlier pictures become invalid. Going over the
// complexity limit leaves the page with no pictures and returns 19, not a partial list.
int pageScanImages(YZVPage* page) {
  page->pictures.clear();
  const int32_t limit = yzvPageComplexity(page);
  int32_t images = 0;
  size_t walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v && walked < 5000000; v = xqVisNextInOrder(v)) {
    ++walked;
    if ((v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) || v->hidden) continue;
    if (++images > limit) {
      page->pictures.clear();
      YZV_REPORT(19, "Aborting image scan due to page complexity");
      return 19;
    }
    std::unique_ptr<PictureInfo> p = pictureFromImageElement(page, v, false);
    // The position counts every visual walked, hidden ones and text included, so it can be
    // compared across kinds of visual but has gaps.
    p->order = int32_t(walked);
    p->item.zone = pageZoneFor(page, p->item.rect);
    page->pictures.push_back(std::move(p));
  }
  return 0;
}

// Pictures apart horizontally go left to right whatever their height; those sharing some
// horizontal extent go from the top down. Touching edges count as sharing, since the comparisons
// are strict.
bool comparePictures(const PictureInfo* a, const PictureInfo* b) {
  if (b->visibleRect.left > a->visibleRect.right) return true;
  if (a->visibleRect.left > b->visibleRect.right) return false;
  return a->visibleRect.top > b->visibleRect.top;
}

int pageSortPictures(YZVPage* page) {
  // The order is by overlap, not a strict ordering: a merge sort stays
  // within the list whatever the comparisons say.
  std::stable_sort(page->pictures.begin(), page->pictures.end(),
                   [](const std::unique_ptr<PictureInfo>& a, const std::unique_ptr<PictureInfo>& b) {
                     return comparePictures(a.get(), b.get());
                   });
  // From here pictureNumber equals the list index, while identifier keeps the number given at
  // creation.
  for (size_t i = 0; i < page->pictures.size(); ++i) page->pictures[i]->pictureNumber = int32_t(i);
  return 0;
}

// Marks a covered picture by setting pixelWidth to 0, which pageDropPictures acts on, so it has to
// run first. Each render area is judged alone: two that cover half of a picture each do not hide
// it. One that fills the page hides every picture.
void pageHideCoveredPictures(YZVPage* page) {
  if (page->renderAreas.empty()) return;
  const YzvRect& pg = page->box;
  auto whole_page = [&](const YzvRect& r) {
    return std::fabs(r.top - pg.top) <= 0.0005f && std::fabs(r.left - pg.left) <= 0.0005f &&
           std::fabs(r.bottom - pg.bottom) <= 0.0005f && std::fabs(r.right - pg.right) <= 0.0005f;
  };
  for (auto& p : page->pictures) {
    const float area = Area(p->visibleRect);
    for (const auto& a : page->renderAreas) {
      const YzvRect visible = Intersection(a->item.rect, pg);
      if (whole_page(visible) || (area > 0 && OverlapArea(visible, p->visibleRect) > 0.9f * area)) {
        p->pixelWidth = 0;
        break;
      }
    }
  }
}

void pageDropPictures(YZVPage* page) {
  auto& list = page->pictures;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::unique_ptr<PictureInfo>& p) {
                              return p->pixelWidth == 0 || !rectsOverlapStrict(p->visibleRect, page->box);
                            }),
             list.end());
}

int32_t pagePictureCount(const YZVPage* page) { return int32_t(page->pictures.size()); }

// Finds the first picture in list order that lies inside the given rectangle, with 0.1 of slack on
// each side; a picture larger than the rectangle does not match. The page keeps ownership of the
// result.
PictureInfo* yzvPagePictureAt(YZVPage* page, const YzvRect& rect) {
  for (auto& p : page->pictures) {
    const YzvRect& r = p->item.rect;
    if (r.left >= rect.left - 0.1f && r.right <= rect.right + 0.1f && r.bottom >= rect.bottom - 0.1f &&
        r.top <= rect.top + 0.1f) {
      return p.get();
    }
  }
  return nullptr;
}

void pageFreePictures(YZVPage* page) { page->pictures.clear(); }

namespace {

// Depth-first search over the pictures in list order (fewer than 15): each
// takes a subset of its entries whose galleys no earlier picture owns,
// masks tried from 0 upward, pruned by the best the later pictures could
// still add. The first best total found stands.
struct CaptionSearch {
  const std::vector<std::vector<CaptionScore>>& entries;
  // Upper bound on what pictures p and later can still add, with a final 0 for the end. Scores {3,
  // 1} and {2} give 6, 2, 0.
  std::vector<float> tail;
  std::vector<uint8_t> owned;
  std::vector<uint32_t> current, best;
  // Starts below zero so that even an assignment without any captions, total 0, is recorded as a
  // first answer.
  float bestSum = -1;
  int64_t work = 0, budget = 0;

  // Returns false solely when the budget runs out, and that unwinds the whole search. Example:
  // picture 0 wants galley 0 for 3, picture 1 wants it for 5. Mask 0 for the first lets the second
  // reach 5; giving it to the first then totals 3 with the galley taken, so the masks end as 0 and
  // 1.
  bool Run(size_t p, float sum) {
    if (++work > budget) return false;
    if (p == entries.size()) {
      if (sum > bestSum) {
        bestSum = sum;
        best = current;
      }
      return true;
    }
    // Equal totals are cut as well, so the first one found is kept. As mask 0 is tried first, a
    // galley scored equally by two pictures goes to the later one here, whereas the greedy
    // fallback gives it to the earlier.
    if (sum + tail[p] <= bestSum) return true;
    const auto& row = entries[p];
    const uint32_t masks = 1u << std::min<size_t>(row.size(), 8);
    for (uint32_t mask = 0; mask < masks; ++mask) {
      bool free = true;
      float add = 0;
      for (size_t k = 0; k < row.size() && k < 8 && free; ++k) {
        if (!(mask & (1u << k))) continue;
        // Ownership is checked against other pictures, not within the row, so a row must name a
        // galley once; collectCaptionEntries sees to that.
        free = row[k].galley >= 0 && !owned[size_t(row[k].galley)] && row[k].score > 0;
        add += row[k].score;
      }
      if (!free) continue;
      for (size_t k = 0; k < row.size() && k < 8; ++k) {
        if (mask & (1u << k)) owned[size_t(row[k].galley)] = 1;
      }
      current[p] = mask;
      const bool ok = Run(p + 1, sum + add);
      // Releases the galleys before the next mask is tried, and before a failed search returns, so
      // every sibling starts from the same ownership.
      for (size_t k = 0; k < row.size() && k < 8; ++k) {
        if (mask & (1u << k)) owned[size_t(row[k].galley)] = 0;
      }
      current[p] = 0;
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace

// Bit k stands for entry k of the picture's list, so the list must not change between building the
// scores and applying the mask. A galley that already has an owner keeps it.
void applyCaptionMask(YZVPage* page, int32_t picture, uint32_t mask) {
  if (!page || picture < 0 || size_t(picture) >= page->pictures.size()) return;
  const auto& list = page->pictures[size_t(picture)]->captions;
  for (size_t k = 0; k < list.size() && k < 32; ++k) {
    Galley* g = list[k].galley;
    if ((mask & (1u << k)) && list[k].score > 0 && g && g->captionOf < 0) g->captionOf = picture;
  }
}

// Returns 0 when the search finished and 1 when the greedy fallback answered; the masks are valid
// either way. Entries with a negative galley index are ignored, and those past the eighth of a row
// cannot be chosen.
int bestCaptionMasks(const std::vector<std::vector<CaptionScore>>& entries, std::vector<uint32_t>* masks,
                     int64_t budget) {
  const size_t n = entries.size();
  masks->assign(n, 0);
  if (n == 0) return 0;
  size_t galleys = 0;
  for (const auto& row : entries) {
    for (const CaptionScore& e : row) galleys = std::max(galleys, size_t(std::max(0, e.galley + 1)));
  }
  CaptionSearch s{entries, std::vector<float>(n + 1, 0), std::vector<uint8_t>(galleys, 0),
                  std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0)};
  s.budget = budget;
  for (size_t p = n; p-- > 0;) {
    float m = 0;
    for (const CaptionScore& e : entries[p]) m += std::max(0.0f, e.score);
    s.tail[p] = s.tail[p + 1] + m;
  }
  if (n < 15 && s.Run(0, 0)) {
    *masks = s.best;
    return 0;
  }
  // Past the budget (or from 15 pictures on) each galley goes to the
  // picture whose entry scores it highest, the first on a tie.
  std::vector<float> top(galleys, 0);
  std::vector<int> owner(galleys, -1);
  for (size_t p = 0; p < n; ++p) {
    for (const CaptionScore& e : entries[p]) {
      if (e.galley < 0 || e.score <= 0) continue;
      if (e.score > top[size_t(e.galley)]) {
        top[size_t(e.galley)] = e.score;
        owner[size_t(e.galley)] = int(p);
      }
    }
  }
  for (size_t p = 0; p < n; ++p) {
    for (size_t k = 0; k < entries[p].size() && k < 8; ++k) {
      const int g = entries[p][k].galley;
      if (g >= 0 && owner[size_t(g)] == int(p)) {
        (*masks)[p] |= 1u << k;
        owner[size_t(g)] = -2;  // taken
      }
    }
  }
  return 1;
}

namespace {

// The galleys below the picture, nearest first, each with nothing between
// it and the one above; the best two.
void captionCandidatesBelow(YZVPage* page, const PictureInfo* pic, std::vector<Candidate>* found) {
  auto& gs = page->info.galleys;
  std::vector<Candidate> below;
  for (size_t i = 0; i < gs.size() && i < 100; ++i) {
    Galley* g = gs[i];
    if (g->paras[0]->flags & 0x10008) continue;
    if (EntityLevel(g) <= 0) {
      const bool inside = OverlapArea(g->item.rect, pic->item.rect) >= Area(g->item.rect);
      const bool family = g->chainNext && galleysSameFamilyWidth(g, g->chainNext);
      if (galleyWordCount(g) > 50 || (g->paras[0]->flags & 0x60) || family || g->chainPrev || g->paraCount > 2 ||
          (g->item.zone != pic->item.zone && !inside)) {
        continue;
      }
    }
    const float s = captionScoreBelow(page, g, pic);
    // Scaled by ten, the shared limit of 0.75 in pickBestCaptions corresponds to a raw score of
    // 0.075 here.
    if (s > 0) below.push_back({g, 10 * s, 8});
  }
  std::stable_sort(below.begin(), below.end(),
                   [](const Candidate& a, const Candidate& b) { return a.galley->item.rect.top > b.galley->item.rect.top; });
  float previous = pic->item.rect.bottom;
  for (size_t k = 0; k < below.size(); ++k) {
    Candidate& c = below[k];
    if (c.galley->item.rect.top >= pic->item.rect.bottom) {
      c.score = 0;
      continue;
    }
    // Covers the gap from the previous galley, or the picture, down to this one, pulled in by 1 at
    // both ends. With the picture's bottom at 300 and the galley's top at 290 it runs from 299 to
    // 291.
    const YzvRect strip{previous - 1, pic->item.rect.left, c.galley->item.rect.top + 1, pic->item.rect.right};
    const Galley* blocker = nullptr;
    if (!gapIsFreeOfText(page, strip, c.galley, &blocker)) {
      // A blocker that is itself a better candidate does not stop the walk.
      bool better = false;
      for (const Candidate& o : below) better = better || (o.galley == blocker && o.score > c.score);
      if (!better) {
        // Text in the way cuts off this galley and everything further down, as those lie beyond
        // the same obstacle.
        for (size_t r = k; r < below.size(); ++r) below[r].score = 0;
        break;
      }
    }
    previous = c.galley->item.rect.bottom;
  }
  pickBestCaptions(below, 2, found);
}

void captionCandidatesLeft(YZVPage* page, const PictureInfo* p, std::vector<Candidate>* found) {
  captionCandidatesBeside(page, p, true, found);
}

void captionCandidatesRight(YZVPage* page, const PictureInfo* p, std::vector<Candidate>* found) {
  captionCandidatesBeside(page, p, false, found);
}

// Galleys inside the picture: small text lying on it.
void captionCandidatesInside(YZVPage* page, const PictureInfo* pic, std::vector<Candidate>* found) {
  std::vector<Candidate> inside;
  auto& gs = page->info.galleys;
  for (size_t i = 0; i < gs.size() && i < 100; ++i) {
    Galley* g = gs[i];
    if ((g->paras[0]->flags & 0x10008) || g->chainNext || g->chainPrev || galleyWordCount(g) > 50) continue;
    const float a = Area(g->item.rect);
    if (a > 0 && OverlapArea(g->item.rect, pic->item.rect) > 0.95f * a) {
      // Scores at least 50, which a galley from captionCandidatesBelow cannot exceed: once it
      // starts below the picture its factors reach at most 1, 1, 1 and 5, times ten. Text on the
      // picture therefore ranks ahead of text under it.
      inside.push_back({g, float(galleyWordCount(g) + 50), 16});
    }
  }
  pickBestCaptions(inside, 2, found);
}

// Each picture's entries: the candidates of every search, each galley once,
// without marks and bylines; the two best, highest first.
void collectCaptionEntries(YZVPage* page, PictureInfo* pic) {
  std::vector<Candidate> found;
  captionCandidatesInside(page, pic, &found);
  captionCandidatesBelow(page, pic, &found);
  captionCandidatesLeft(page, pic, &found);
  captionCandidatesRight(page, pic, &found);
  captionCandidatesOver(page, pic, &found);
  const Toolkit* tk = page->doc->toolkit;
  std::vector<Candidate> kept;
  for (const Candidate& c : found) {
    // One-word, one-unit galleys are marks, not captions.
    if (galleyWordCount(c.galley) <= 1 && wordRunChainTextLength(c.galley->paras[0]) <= 1) continue;
    if (entityIsByline(tk, c.galley->item.entity)) continue;
    bool seen = false;
    for (const Candidate& k : kept) seen = seen || k.galley == c.galley;
    if (!seen) kept.push_back(c);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  if (kept.size() > 2) kept.resize(2);
  pic->captions = std::move(kept);
}

}  // namespace

// Sizes must match exactly and widths within a tenth of the first galley's, so the order of
// arguments can matter: 100 against 111 fails, as 11 exceeds 10, but 111 against 100 passes.
bool galleysSameFamilyWidth(const Galley* a, const Galley* b) {
  float sa = 0, sb = 0;
  const std::string fa = galleyDominantStyle(a, &sa), fb = galleyDominantStyle(b, &sb);
  const float w = rectWidth(a->item.rect);
  return sameFontFamily(fa.c_str(), fb.c_str()) && sa == sb && std::fabs(w - rectWidth(b->item.rect)) <= w / 10;
}

// Needs galleys and picture zones in place. Old candidates are cleared before the early return, so
// a page without galleys does not keep stale ones.
void findCaptions(YZVPage* page) {
  for (auto& p : page->pictures) p->captions.clear();
  if (page->pictures.empty() || page->info.galleys.empty()) return;
  for (auto& p : page->pictures) {
    if (!pictureIsBackground(page, p.get())) collectCaptionEntries(page, p.get());
  }
}

void assignCaptions(YZVPage* page) {
  auto& gs = page->info.galleys;
  const Toolkit* tk = page->doc->toolkit;
  std::vector<std::vector<CaptionScore>> entries(page->pictures.size());
  for (size_t p = 0; p < page->pictures.size(); ++p) {
    auto& list = page->pictures[p]->captions;
    // Bylines and story members caption nothing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CaptionEntry& e) {
                                return entityIsByline(tk, e.galley->item.entity) || e.galley->story >= 0;
                              }),
               list.end());
    for (const CaptionEntry& e : list) {
      e.galley->captionOf = -1;
      // Row positions mirror the caption list, which is why the unwanted entries are erased before
      // this loop and not after it.
      entries[p].push_back({e.galley->index, e.score});
    }
  }
  for (Galley* g : gs) g->captionOf = -1;
  std::vector<uint32_t> masks;
  // Fewer than 15 pictures are searched in full unless the work passes a
  // bound that keeps hostile pages quick; then the greedy answer stands.
  bestCaptionMasks(entries, &masks, 200000);
  for (size_t p = 0; p < page->pictures.size(); ++p) applyCaptionMask(page, int32_t(p), masks[p]);
  for (Galley* g : gs) {
    if (g->captionOf < 0) continue;
    // Flags the first run of each paragraph; markCaptionGalleys reads the flag from the first
    // paragraph later.
    for (int i = 0; i < g->paraCount; ++i) g->paras[size_t(i)]->flags |= 0x40000;  // caption text
    // The caption's face is remembered for the captions of later pages.
    float size = 0;
    const std::string name = galleyDominantStyle(g, &size);
    if (!name.empty()) setCaptionFont(page->doc, name, std::round(size * 10) / 10);
  }
  // Pruning comes before inheriting, so that a picture borrows a caption its neighbour really won
  // and not a lost candidate. The caption pointers are filled last, from the lists as they then
  // stand.
  pruneUnownedCaptions(page);
  if (page->pictures.size() < 100) inheritCaptions(page);
  for (auto& p : page->pictures) {
    p->caption = p->captions.empty() ? nullptr : p->captions[0].galley;
    p->captionCode = p->captions.empty() ? 0 : p->captions[0].code;
  }
}

void pruneUnownedCaptions(YZVPage* page) {
  for (size_t p = 0; p < page->pictures.size(); ++p) {
    auto& list = page->pictures[p]->captions;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CaptionEntry& e) {
                                // Inherited entries are spared, since their galley's captionOf
                                // names the picture they were borrowed from.
                                return !(e.code & 0x20) && e.galley->captionOf != int32_t(p);
                              }),
               list.end());
  }
}

// Looks in the list of the picture that owns the galley, not in those that inherited it. The score
// pointer may be null when just the yes or no is wanted.
bool galleyCaptionScore(const YZVPage* page, const Galley* g, float* score) {
  if (g->captionOf < 0 || size_t(g->captionOf) >= page->pictures.size()) return false;
  for (const CaptionEntry& e : page->pictures[size_t(g->captionOf)]->captions) {
    if (e.galley != g) continue;
    if (score) *score = e.score;
    return true;
  }
  return false;
}

// Depends on the flag set by assignCaptions, so it has to run after it.
void markCaptionGalleys(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  const int caption = toolkitFindEntity(tk, "Caption");
  for (Galley* g : page->info.galleys) {
    // A ranked galley (a heading) keeps its entity even as a caption.
    if ((g->paras[0]->flags & 0x40000) && !entityHasLevel(tk, g->item.entity)) g->item.entity = caption;
  }
}

// Offers the eligible galleys each entity index from 1 up, and stops after the first round that
// finds none. Continuations of a chain, fixed entities, unranked galleys and captions are passed
// over; the caption test reads captionOf, so captions must be assigned beforehand.
void reassignEntitiesByFont(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  const size_t entities = tk->entities.size();
  if (entities < 2) return;
  bool handled = true;
  for (size_t i = 1; handled && i < entities; ++i) {
    handled = false;
    for (Galley* g : page->info.galleys) {
      if (g->chainPrev || g->item.entityFixed || !entityHasLevel(tk, g->item.entity)) continue;
      if (galleyCaptionScore(page, g, nullptr)) continue;
      assignGalleyEntityByFont(g, int32_t(i));
      handled = true;
    }
  }
}

}  // namespace kyv::Qestra
