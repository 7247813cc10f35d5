#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

float Area(const YzvRect& r) { return std::max(0.0f, rectWidth(r)) * std::max(0.0f, rectHeight(r)); }

float OverlapArea(const YzvRect& a, const YzvRect& b) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  return w > 0 && h > 0 ? w * h : 0;
}

bool IsBackground(const YZVPage* page, const PictureInfo* p) {
  const float page_area = Area(page->box);
  if (page_area <= 0) return true;
  if (Area(p->item.rect) > 0.65f * page_area) return true;
  return p->item.rect.left <= page->box.left && p->item.rect.right >= page->box.right;
}

// Whether a strip holds no text of galleys other than the candidate.
bool GapIsFree(const YZVPage* page, const YzvRect& strip, const Galley* candidate, const Galley** blocker) {
  if (strip.top <= strip.bottom) return true;
  for (const Galley* g : page->info.galleys) {
    if (g == candidate || !rectsOverlapStrict(g->item.rect, strip)) continue;
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
        const YzvRect rr = wordRunRect(r);
        const float w = std::min(rr.right, strip.right) - std::max(rr.left, strip.left);
        if (rectsOverlapStrict(rr, strip) && w >= 10) {
          *blocker = g;
          return false;
        }
      }
    }
  }
  return true;
}

float ScoreBelow(const YZVPage* page, const Galley* g, const PictureInfo* p) {
  const YzvRect& pr = p->item.rect;
  const float h = rectHeight(pr) / 2;
  if (h <= 0) return 0;
  const YzvRect area{(pr.top + pr.bottom) / 2, pr.left, std::max(pr.bottom - h, page->box.bottom), pr.right};
  const YzvRect& gr = g->item.rect;
  const float ga = Area(gr);
  if (ga <= 0 || OverlapArea(gr, area) <= 0.5f * ga) return 0;
  const float W = rectWidth(pr);
  const float d = pr.bottom - (gr.top + gr.bottom) / 2;
  const float closeness = d < 0 ? 2 : std::pow(std::max(0.0f, 1 - d / h), 2.0f);
  float width;
  if (rectWidth(gr) > W) {
    const float r = rectWidth(gr) / W;
    width = 1 / (r * r * r);
  } else {
    width = (std::min(gr.right, area.right) - std::max(gr.left, area.left)) / W;
  }
  const float lines = 1.0f / float(std::max(1, galleyLineCount(g)));
  const float run_size = g->paras[0]->runFontSize;
  const float body = page->doc->bodySize;
  const float size = run_size > 2 * body ? 0 : 1 / std::max(0.2f, run_size - body);
  float align = 1;
  if (gr.left < pr.left - 0.05f * W || gr.right > pr.right + 0.05f * W) align = 0;
  const float li = gr.left - pr.left, ri = pr.right - gr.right;
  if (li > 0.09f * W && ri > 0.09f * W && std::fabs(li - ri) >= 0.05f * li) align = 0;
  return closeness * width * lines * size * align;
}

struct Candidate {
  Galley* galley;
  float score;
  uint8_t code;
};

int EntityLevel(const Galley* g) {
  const Toolkit* tk = g->item.page->doc->toolkit;
  if (g->item.entity < 0 || size_t(g->item.entity) >= tk->entities.size()) return 0;
  return tk->entities[size_t(g->item.entity)]->level;
}

float SizeFactor(const YZVPage* page, const Galley* g) {
  const float run_size = g->paras[0]->runFontSize, body = page->doc->bodySize;
  return run_size > 2 * body ? 0 : 1 / std::max(0.2f, run_size - body);
}

// What keeps a level-less galley from captioning a picture at its side.
bool SideExcluded(const Galley* g, const PictureInfo* p) {
  if (EntityLevel(g) > 0) return false;
  if ((g->paras[0]->flags & 0x10008) || galleyWordCount(g) > 50 || g->chainNext || g->chainPrev) return true;
  return g->item.zone != p->item.zone && OverlapArea(g->item.rect, p->item.rect) < Area(g->item.rect);
}

// Up to n of the best candidates above 0.75, highest first.
void PickBest(std::vector<Candidate>& from, size_t n, std::vector<Candidate>* to) {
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
void SideCandidates(YZVPage* page, const PictureInfo* p, bool left, std::vector<Candidate>* found) {
  const YzvRect& pr = p->item.rect;
  const float c = rectWidth(pr) / 2;
  if (c <= 0) return;
  const float middle = (pr.left + pr.right) / 2;
  const YzvRect area = left ? YzvRect{pr.top, std::max(pr.left - c, page->box.left), pr.bottom, middle}
                            : YzvRect{pr.top, middle, pr.bottom, std::min(pr.right + c, page->box.right)};
  std::vector<Candidate> side;
  auto& gs = page->info.galleys;
  for (size_t i = 0; i < gs.size() && side.size() < 100; ++i) {
    Galley* g = gs[i];
    const YzvRect& gr = g->item.rect;
    const float ga = Area(gr);
    if (ga <= 0 || SideExcluded(g, p) || !rectsOverlapStrict(gr, area)) continue;
    const int lines = galleyLineCount(g);
    if (lines <= 1 && rectWidth(gr) > rectHeight(gr)) continue;
    if (OverlapArea(gr, area) <= (left ? 0.67f : 0.82f) * ga) continue;
    if (!left) {
      const float v = std::min(gr.top, pr.top) - std::max(gr.bottom, pr.bottom);
      if (v <= 0.97f * rectHeight(gr)) continue;
    }
    const bool vertical = (g->paras[0]->flags & 0x60) != 0;
    const float centre = (gr.left + gr.right) / 2;
    const float distance = left ? pr.left - centre : centre - pr.right;
    const float closeness = distance < 0 ? 2 : std::max(0.0f, 1 - distance / (2 * c));
    float score = closeness * (rectHeight(gr) / rectWidth(gr)) * SizeFactor(page, g);
    if (lines > 1 && !vertical && galleyAlignmentClass(g) != (left ? 4 : 1024)) score = 0;
    if (!left && vertical) score *= 4;
    if (score <= 0) continue;
    const YzvRect strip = left ? YzvRect{gr.top, gr.right + 1, gr.bottom, pr.left}
                               : YzvRect{gr.top, pr.right, gr.bottom, gr.left - 1};
    const Galley* blocker = nullptr;
    if (!GapIsFree(page, strip, g, &blocker)) continue;
    side.push_back({g, score, uint8_t(left ? 1 : 2)});
  }
  PickBest(side, 2, found);
}

// Small text over the picture's upper part (code 4).
void OverCandidates(YZVPage* page, const PictureInfo* p, std::vector<Candidate>* found) {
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
    const float score = closeness * std::max(0.0f, body - g->paras[0]->runFontSize);
    if (score > 0) {
      found->push_back({g, score, 4});
      ++written;
    }
  }
}

// A captioned picture reached through pictures that overlap each other,
// the search area growing with each one; at most 500 deep.
PictureInfo* FindOverlappingImage(YZVPage* page, PictureInfo* from) {
  std::vector<PictureInfo*> path{from};
  YzvRect area = from->item.rect;
  for (size_t depth = 0; depth < 500; ++depth) {
    PictureInfo* next = nullptr;
    for (auto& p : page->pictures) {
      PictureInfo* q = p.get();
      if (std::find(path.begin(), path.end(), q) != path.end() || IsBackground(page, q)) continue;
      if (!rectsOverlapStrict(q->item.rect, area)) continue;
      if (q->caption && !(q->captionCode & 0x20)) return q;
      if (!next) next = q;
    }
    if (!next) return nullptr;
    path.push_back(next);
    area = rectUnion(area, next->item.rect);
  }
  return nullptr;
}

void InheritCaptions(YZVPage* page) {
  for (auto& p : page->pictures) {
    PictureInfo* pic = p.get();
    if (pic->caption || IsBackground(page, pic)) continue;
    if (PictureInfo* owner = FindOverlappingImage(page, pic)) {
      pic->caption = owner->caption;
      pic->captionCode = uint8_t(owner->captionCode | 0x20);
    }
  }
}

}  // namespace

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

int pageScanPictures(YZVPage* page) {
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
    auto p = std::make_unique<PictureInfo>();
    p->item.kind = kItemPicture;
    p->item.page = page;
    p->item.rect = YzvRect{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right};
    p->element = v;
    p->order = int32_t(walked);
    if (rectWidth(p->item.rect) <= 0 || rectHeight(p->item.rect) <= 0) continue;
    p->item.zone = pageZoneFor(page, p->item.rect);
    page->pictures.push_back(std::move(p));
  }
  return 0;
}

namespace {

// Depth-first search over pictures (at most 14 deep), captions before
// "none", pruned by the best each later picture could still add.
struct CaptionSearch {
  const std::vector<std::vector<float>>& scores;
  std::vector<float> tail;
  std::vector<uint8_t> used;
  std::vector<int> current, best;
  float bestSum = -1;
  int64_t work = 0, budget = 0;

  bool Run(size_t p, float sum) {
    if (++work > budget) return false;
    if (p == scores.size()) {
      if (sum > bestSum) {
        bestSum = sum;
        best = current;
      }
      return true;
    }
    if (sum + tail[p] <= bestSum) return true;
    const auto& row = scores[p];
    for (size_t g = 0; g < row.size(); ++g) {
      if (row[g] <= 0 || used[g]) continue;
      used[g] = 1;
      current[p] = int(g);
      const bool ok = Run(p + 1, sum + row[g]);
      used[g] = 0;
      current[p] = -1;
      if (!ok) return false;
    }
    return Run(p + 1, sum);
  }
};

}  // namespace

int assignCaptionsScored(const std::vector<std::vector<float>>& scores, std::vector<int>* choice, int64_t budget) {
  // scores[p][g]: the score of galley g as picture p's caption (0: none).
  const size_t n = scores.size();
  choice->assign(n, -1);
  if (n == 0) return 0;
  size_t galleys = 0;
  for (const auto& row : scores) galleys = std::max(galleys, row.size());
  CaptionSearch s{scores, std::vector<float>(n + 1, 0), std::vector<uint8_t>(galleys, 0),
                  std::vector<int>(n, -1), std::vector<int>(n, -1)};
  s.budget = budget;
  for (size_t p = n; p-- > 0;) {
    float m = 0;
    for (float v : scores[p]) m = std::max(m, v);
    s.tail[p] = s.tail[p + 1] + m;
  }
  if (n < 15 && s.Run(0, 0)) {
    *choice = s.best;
    return 0;
  }
  // Past the budget (or from 15 pictures on) every galley goes to the
  // picture that scores it highest.
  std::vector<int> best(n, -1);
  std::vector<uint8_t> taken(galleys, 0);
  for (;;) {
    float top = 0;
    size_t bp = 0, bg = 0;
    for (size_t p = 0; p < n; ++p) {
      if (best[p] >= 0) continue;
      for (size_t g = 0; g < scores[p].size(); ++g) {
        if (!taken[g] && scores[p][g] > top) {
          top = scores[p][g];
          bp = p;
          bg = g;
        }
      }
    }
    if (top <= 0) break;
    best[bp] = int(bg);
    taken[bg] = 1;
  }
  *choice = best;
  return 1;
}

void findCaptions(YZVPage* page) {
  auto& gs = page->info.galleys;
  const size_t npics = page->pictures.size();
  if (npics == 0 || gs.empty()) return;
  std::vector<std::vector<float>> scores(npics, std::vector<float>(gs.size(), 0));
  std::vector<std::vector<uint8_t>> codes(npics, std::vector<uint8_t>(gs.size(), 0));
  for (size_t p = 0; p < npics; ++p) {
    PictureInfo* pic = page->pictures[p].get();
    if (IsBackground(page, pic)) continue;
    std::vector<Candidate> found;
    // Inside the picture.
    for (size_t i = 0; i < gs.size() && i < 100; ++i) {
      Galley* g = gs[i];
      if ((g->paras[0]->flags & 0x10008) || g->chainNext || g->chainPrev || galleyWordCount(g) > 50) continue;
      const float a = Area(g->item.rect);
      if (a > 0 && OverlapArea(g->item.rect, pic->item.rect) > 0.95f * a) {
        found.push_back({g, float(galleyWordCount(g) + 50), 16});
      }
    }
    // Below the picture, nearest first, with nothing between.
    std::vector<Candidate> below;
    for (size_t i = 0; i < gs.size() && i < 100; ++i) {
      Galley* g = gs[i];
      if ((g->paras[0]->flags & 0x10008) || galleyWordCount(g) > 50 || g->paraCount > 2) continue;
      const float s = ScoreBelow(page, g, pic);
      if (s > 0) below.push_back({g, 10 * s, 8});
    }
    std::sort(below.begin(), below.end(),
              [](const Candidate& a, const Candidate& b) { return a.galley->item.rect.top > b.galley->item.rect.top; });
    float previous = pic->item.rect.bottom;
    for (size_t k = 0; k < below.size(); ++k) {
      Candidate& c = below[k];
      if (c.galley->item.rect.top >= pic->item.rect.bottom) continue;
      const YzvRect strip{previous - 1, pic->item.rect.left, c.galley->item.rect.top + 1, pic->item.rect.right};
      const Galley* blocker = nullptr;
      if (!GapIsFree(page, strip, c.galley, &blocker)) {
        for (size_t r = k; r < below.size(); ++r) below[r].score = 0;
        break;
      }
      previous = c.galley->item.rect.bottom;
      found.push_back(c);
    }
    SideCandidates(page, pic, true, &found);
    SideCandidates(page, pic, false, &found);
    OverCandidates(page, pic, &found);
    for (const Candidate& c : found) {
      if (c.score <= 0.75f) continue;
      // One-word, one-unit galleys are marks, not captions.
      if (galleyWordCount(c.galley) <= 1 && wordRunChainTextLength(c.galley->paras[0]) <= 1) continue;
      float& s = scores[p][size_t(c.galley->index)];
      if (c.score > s) codes[p][size_t(c.galley->index)] = c.code;
      s = std::max(s, c.score);
    }
  }
  std::vector<int> choice;
  // Fewer than 15 pictures are searched in full unless the work passes a
  // bound that keeps hostile pages quick; then the greedy answer stands.
  const int64_t budget = 200000;
  assignCaptionsScored(scores, &choice, budget);
  const int caption = toolkitFindEntity(page->doc->toolkit, "Caption");
  for (size_t p = 0; p < npics; ++p) {
    if (choice[p] < 0) continue;
    Galley* g = gs[size_t(choice[p])];
    page->pictures[p]->caption = g;
    page->pictures[p]->captionCode = codes[p][size_t(choice[p])];
    g->captionOf = int32_t(p);
    for (int i = 0; i < g->paraCount; ++i) g->paras[size_t(i)]->flags |= 0x40000;  // caption text
    g->item.entity = caption;
  }
  if (npics < 100) InheritCaptions(page);
}

}  // namespace kyv::Qestra
