#include "Qestra/xqd/xqtlwidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "Common/UString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/global/WordEdges.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxAnnots = 100000;
// Bounds on what the check of text over widgets walks, whatever a page
// holds: past them fewer glyphs are compared.
constexpr int kMaxLines = 20000;
constexpr int64_t kMaxPairs = 4000000;
// A field's name is read up through at most this many parents (a /Parent
// loop ends there) and kept to this many bytes in a message.
constexpr int kMaxNameDepth = 32;
constexpr size_t kMaxNameBytes = 120;

// Control characters of a name would break the message's line.
std::string printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return s;
}

// The field's full name: each /T from the topmost field down, joined by ".".
std::string fullName(SDF::Obj* widget) {
  std::vector<std::string> parts;
  SDF::Obj* node = widget;
  for (int depth = 0; node && xqObjIsKind(node, 1) && depth < kMaxNameDepth; ++depth) {
    SDF::Obj* t = xqDictFind(node, "T");
    if (t && xqObjIsKind(t, 3)) {
      std::string part = xqObjGetText(t);
      if (!part.empty()) parts.push_back(std::move(part));
    }
    node = xqDictFind(node, "Parent");
  }
  std::string name;
  for (size_t k = parts.size(); k-- > 0;) {
    if (!name.empty()) name += '.';
    name += parts[k];
    if (name.size() > kMaxNameBytes) break;
  }
  if (name.size() > kMaxNameBytes) {
    // Cut before a UTF-8 sequence's continuation bytes, not inside one.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + "…";
  }
  return printable(std::move(name));
}

bool glyphOverWidget(const XQRect& a, const XQRect& w) {
  const float iw = std::min(a.right, w.right) - std::max(a.left, w.left);
  const float ih = std::min(a.top, w.top) - std::max(a.bottom, w.bottom);
  if (!(iw > 0) || !(ih > 0)) return false;
  return iw * ih > 0.3f * (a.right - a.left) * (a.top - a.bottom);
}

bool sameRect(const XQRect& a, const XQRect& b) {
  return std::fabs(a.left - b.left) < 0.25f && std::fabs(a.right - b.right) < 0.25f &&
         std::fabs(a.top - b.top) < 0.25f && std::fabs(a.bottom - b.bottom) < 0.25f;
}

}  // namespace

std::vector<XQShownWidget> xqPageShownWidgets(XQPage* page) {
  std::vector<XQShownWidget> out;
  if (!page) return out;
  int n = 0;
  try {
    n = std::min(xqPageAnnotCount(page), kMaxAnnots);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    n = 0;
  }
  for (int k = 0; k < n; ++k) {
    try {
      SDF::Obj* a = xqPageGetAnnot(page, k);
      const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
      if (!subtype || std::strcmp(subtype, "Widget") != 0) continue;
      // Hidden (2) or not to be shown on screen (32).
      SDF::Obj* flags = xqDictFind(a, "F");
      const double f = flags && xqObjIsKind(flags, 5) ? xqObjGetDouble(flags) : 0;
      if (std::isfinite(f) && f > 0 && f < 4294967296.0 && (uint32_t(f) & (2 | 32)) != 0) continue;
      XQRect r{};
      if (!xqAnnotGetRect(a, &r)) continue;
      r = xqRectNormalised(r);
      if (!(r.right - r.left > 0.5f) || !(r.top - r.bottom > 0.5f)) continue;
      out.push_back({r, fullName(a), a});
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      continue;
    }
  }
  yzvErrorClear();
  return out;
}

std::vector<XQWidgetOver> xqTLGalleyWidgetsOver(XQGalley* g, const std::vector<XQShownWidget>& widgets) {
  std::vector<XQWidgetOver> out;
  if (!g || widgets.empty()) return out;
  // The galley's printing glyphs, by line, and where they all reach: only
  // widgets within that reach are compared glyph by glyph.
  // A line kept past the frame's foot is not drawn: it prints over nothing.
  std::vector<std::pair<XQTextLine*, XQRect>> glyphs;
  XQRect all{};
  int walked = 0;
  XQPage* page = xqTLGalleyPage(g);
  const float foot = page ? xqPageRectToDisplay(page, g->group.header.bbox).bottom : -1e30f;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0 && xqRectNormalised(l->bbox).bottom < foot - 0.01f && xqTBLineOverset(l, foot)) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect a = xqRectNormalised(c->header.bbox);
      if (!(a.right - a.left > 0.01f) || !(a.top - a.bottom > 0.01f)) continue;
      all = glyphs.empty() ? a
                           : XQRect{std::max(all.top, a.top), std::min(all.left, a.left), std::min(all.bottom, a.bottom),
                                    std::max(all.right, a.right)};
      glyphs.emplace_back(l, a);
    }
  }
  std::vector<size_t> near;
  for (size_t w = 0; w < widgets.size(); ++w) {
    const XQRect& r = widgets[w].rect;
    if (r.left < all.right && all.left < r.right && r.bottom < all.top && all.bottom < r.top) near.push_back(w);
  }
  if (near.empty()) return out;
  std::vector<size_t> at(widgets.size(), SIZE_MAX);  // each widget's place in out
  // Per widget met on the current line: the span along it of its glyphs
  // over it, and how much of the widget the line's glyphs larger than it
  // cover. Glyphs set larger than a field (a heading over a row of check
  // boxes) cover it whole with small parts of two or three of them: the
  // line is over it where they cover three tenths of it.
  struct Span {
    size_t widget;
    XQRect over{};  // of the glyphs over it each by its own box
    bool any = false;  // some glyph is
    XQRect met{};  // of the glyphs larger than it that meet it
    float covered = 0;
  };
  std::vector<Span> spans;
  std::vector<size_t> slot(widgets.size(), SIZE_MAX);  // each widget's place in spans
  const auto widen = [](XQRect* span, const XQRect& in, bool first) {
    if (first) {
      *span = in;
      return;
    }
    span->left = std::min(span->left, in.left);
    span->right = std::max(span->right, in.right);
  };
  auto line_done = [&](XQTextLine* l) {
    for (const Span& s : spans) {
      const XQRect& r = widgets[s.widget].rect;
      if (!s.any && !(s.covered > 0.3f * (r.right - r.left) * (r.top - r.bottom))) continue;
      const size_t w = s.widget;
      if (at[w] == SIZE_MAX) {
        at[w] = out.size();
        out.push_back({w, l, 0});
      }
      const XQRect& in = s.any ? s.over : s.met;
      out[at[w]].reach = std::max(out[at[w]].reach, in.right - in.left);
    }
    for (const Span& s : spans) slot[s.widget] = SIZE_MAX;
    spans.clear();
  };
  int64_t pairs = 0;
  XQTextLine* line = nullptr;
  for (const auto& [l, a] : glyphs) {
    if (pairs >= kMaxPairs) break;
    if (l != line) {
      line_done(line);
      line = l;
    }
    for (size_t k = 0; k < near.size() && pairs < kMaxPairs; ++k, ++pairs) {
      const size_t w = near[k];
      const XQRect& r = widgets[w].rect;
      const XQRect in{std::min(a.top, r.top), std::max(a.left, r.left), std::max(a.bottom, r.bottom),
                      std::min(a.right, r.right)};
      if (!(in.right > in.left) || !(in.top > in.bottom)) continue;
      // Only glyphs larger than the field add to its cover: a line's
      // glyphs dipping into a wide field below cover little of each.
      const bool larger = (a.right - a.left) * (a.top - a.bottom) > (r.right - r.left) * (r.top - r.bottom);
      const bool over = glyphOverWidget(a, r);
      if (!larger && !over) continue;
      const bool fresh = slot[w] == SIZE_MAX;
      if (fresh) {
        slot[w] = spans.size();
        spans.push_back(Span{w});
      }
      Span* span = &spans[slot[w]];
      if (larger) {
        widen(&span->met, in, span->covered == 0);
        span->covered += (in.right - in.left) * (in.top - in.bottom);
      }
      if (!over) continue;
      widen(&span->over, in, !span->any);
      span->any = true;
    }
  }
  line_done(line);
  std::sort(out.begin(), out.end(), [](const XQWidgetOver& a, const XQWidgetOver& b) { return a.widget < b.widget; });
  return out;
}

std::vector<XQWidgetOver> xqTLNewlyOverWidgets(const std::vector<XQWidgetOver>& now,
                                               const std::vector<XQShownWidget>& widgets,
                                               const std::vector<XQRect>& before) {
  std::vector<XQWidgetOver> out;
  for (const XQWidgetOver& o : now) {
    if (o.widget >= widgets.size()) continue;
    const XQRect& r = widgets[o.widget].rect;
    if (std::none_of(before.begin(), before.end(), [&](const XQRect& was) { return sameRect(was, r); })) {
      out.push_back(o);
    }
  }
  return out;
}

std::string xqWidgetLabel(const XQShownWidget& w) {
  if (!w.name.empty()) return "“" + w.name + "”";
  char text[64];
  std::snprintf(text, sizeof text, "at %.0f, %.0f", double(w.rect.left), double(w.rect.top));
  return text;
}

std::string xqTLParaOpening(XQTextLine* line, int letters) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  if (!first || letters <= 0) return {};
  // The selection runs over the opening alone, not the whole paragraph.
  XQTextLine* end_line = first;
  int end = 0;
  bool more = false;
  for (int k = 1; k < letters; ++k) {
    XQTextLine* l = end_line;
    int i = end;
    if (!xqTLNextPos(&l, &i) || xqTLParaFirstLine(l) != first) break;
    end_line = l;
    end = i;
  }
  {
    XQTextLine* l = end_line;
    int i = end;
    more = xqTLNextPos(&l, &i) && xqTLParaFirstLine(l) == first;
  }
  if (first->count == 0) return {};
  XQTextSelection* s = xqTLSelectionFromPositions(first, 0, end_line, end);
  ichar* text = s ? xqTLSelectGetText(s) : nullptr;
  if (s) xqTLSelectFree(s);
  yzvErrorClear();
  if (!text) return {};
  char* utf8 = istrtoUTF8Alloc(text);
  std::free(text);
  std::string out = utf8 ? utf8 : "";
  std::free(utf8);
  // Line and paragraph ends read as spaces; none at either end.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  const size_t a = out.find_first_not_of(' ');
  const size_t b = out.find_last_not_of(' ');
  out = a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
  if (more && !out.empty()) {
    // Cut short at a word's end where one is near.
    const size_t space = out.rfind(' ');
    if (space != std::string::npos && space > out.size() / 2) out.erase(out.find_last_not_of(' ', space) + 1);
    out += "…";
  }
  return out;
}

std::string xqTLWidgetsOverText(const std::vector<XQWidgetOver>& over, const std::vector<XQShownWidget>& widgets,
                                int32_t (*para_id)(XQTextLine*)) {
  constexpr size_t kNamed = 4;
  std::string out;
  // A field of several widgets (a group of radio buttons, a check box
  // shown twice) is one field: named once, counted once.
  std::unordered_set<std::string> named;
  size_t more = 0;
  for (size_t k = 0; k < over.size(); ++k) {
    if (over[k].widget >= widgets.size()) continue;
    const XQShownWidget& w = widgets[over[k].widget];
    const std::string label = xqWidgetLabel(w);
    if (!named.insert(label).second && !w.name.empty()) continue;
    if (named.size() > kNamed) {
      ++more;
      continue;
    }
    const int32_t id = para_id ? para_id(over[k].line) : -1;
    const std::string opening = xqTLParaOpening(over[k].line);
    out += out.empty() ? ": paragraph " : "; paragraph ";
    if (id >= 0) out += std::to_string(id) + " ";
    if (!opening.empty()) out += "“" + opening + "” ";
    out += "prints over the form field " + label;
  }
  if (more > 0) out += "; and " + std::to_string(more) + " more form fields";
  return out;
}

std::vector<XQRect> xqTLFieldsOver(XQGalley* g, const std::vector<XQShownWidget>* widgets) {
  std::vector<XQRect> over;
  if (!widgets || widgets->empty()) return over;
  for (const XQWidgetOver& o : xqTLGalleyWidgetsOver(g, *widgets)) over.push_back((*widgets)[o.widget].rect);
  return over;
}

std::vector<XQWidgetOver> xqTLFieldsNewlyOver(XQGalley* g, const std::vector<XQShownWidget>* widgets,
                                              const std::vector<XQRect>& was, float* run) {
  std::vector<XQWidgetOver> fields;
  if (widgets && !widgets->empty()) fields = xqTLNewlyOverWidgets(xqTLGalleyWidgetsOver(g, *widgets), *widgets, was);
  for (const XQWidgetOver& o : fields) *run = std::max(*run, o.reach);
  return fields;
}

std::string xqTLOversetOverMessage(float run, int32_t page_index, const XQRect& frame,
                                   const std::vector<XQWidgetOver>& fields, const std::vector<XQShownWidget>* widgets,
                                   XQGalley* g) {
  char text[320];
  xqTBOversetByMessage(g, run, int(page_index + 1), frame.left, frame.top, text, sizeof text);
  return text + (fields.empty() || !widgets ? std::string() : xqTLWidgetsOverText(fields, *widgets));
}

namespace {

// Whether `value` holds `text` as a find would match it.
bool HoldsText(const std::u16string& value, const std::u16string& text, bool match_case, bool whole_words) {
  if (text.empty() || value.size() < text.size()) return false;
  const auto fold = [&](char16_t c) { return match_case ? c : char16_t(yzvToLower(ichar(c))); };
  for (size_t at = 0; at + text.size() <= value.size(); ++at) {
    size_t k = 0;
    while (k < text.size() && fold(value[at + k]) == fold(text[k])) ++k;
    if (k < text.size()) continue;
    if (!whole_words) return true;
    if (yzvIsWholeWordAt(value, at, at + k)) return true;
  }
  return false;
}

// A field's own value, or the nearest of its parents'.
SDF::Obj* FieldValue(SDF::Obj* widget) {
  SDF::Obj* node = widget;
  for (int depth = 0; node && xqObjIsKind(node, 1) && depth < kMaxNameDepth; ++depth) {
    if (SDF::Obj* v = xqDictFind(node, "V")) return v;
    node = xqDictFind(node, "Parent");
  }
  return nullptr;
}

// A field's key, its own or the nearest of its parents'.
SDF::Obj* Inherited(SDF::Obj* widget, const char* key) {
  SDF::Obj* node = widget;
  for (int depth = 0; node && xqObjIsKind(node, 1) && depth < kMaxNameDepth; ++depth) {
    if (SDF::Obj* v = xqDictFind(node, key)) return v;
    node = xqDictFind(node, "Parent");
  }
  return nullptr;
}

// Whether a string, or a string of an array of them (the choices a list
// box has taken), holds the text.
bool ValueHolds(SDF::Obj* value, const std::u16string& text, bool match_case, bool whole_words) {
  constexpr int kMaxChoices = 4096;
  const auto holds = [&](SDF::Obj* v) {
    if (!v || !xqObjIsKind(v, 3)) return false;
    UString wide;
    xqObjGetText(v, wide);
    return HoldsText(wide.GetRep(), text, match_case, whole_words);
  };
  if (holds(value)) return true;
  if (!value || !xqObjIsKind(value, 7)) return false;
  const int n = std::min(xqArraySize(value), kMaxChoices);
  for (int k = 0; k < n; ++k) {
    if (holds(xqArrayGet(value, k))) return true;
  }
  return false;
}

// Whether a choice field's options hold the text: each option a string,
// or a pair of the value it sets and the text it shows.
bool OptionsHold(SDF::Obj* widget, const std::u16string& text, bool match_case, bool whole_words) {
  constexpr int kMaxOptions = 4096;
  SDF::Obj* type = Inherited(widget, "FT");
  const char* ft = type && xqObjIsKind(type, 2) ? xqObjGetName(type) : nullptr;
  SDF::Obj* options = ft && std::strcmp(ft, "Ch") == 0 ? Inherited(widget, "Opt") : nullptr;
  if (!options || !xqObjIsKind(options, 7)) return false;
  const int n = std::min(xqArraySize(options), kMaxOptions);
  for (int k = 0; k < n; ++k) {
    if (ValueHolds(xqArrayGet(options, k), text, match_case, whole_words)) return true;
  }
  return false;
}

// Hidden (2) or not to be shown on screen (32): nothing of it shows.
bool AnnotNotShown(SDF::Obj* a) {
  SDF::Obj* flags = xqDictFind(a, "F");
  const double f = flags && xqObjIsKind(flags, 5) ? xqObjGetDouble(flags) : 0;
  return std::isfinite(f) && f > 0 && f < 4294967296.0 && (uint32_t(f) & (2 | 32)) != 0;
}

// Calls `visit` with each shown annotation of the page of the subtype, a
// damaged one passed over; bounded in the annotations read.
template <typename Visit>
void ForEachShownAnnot(SDF::Obj* page_dict, const char* kind, Visit&& visit) {
  try {
    SDF::Obj* annots = xqDictGetArray(page_dict, "Annots");
    const int n = annots ? std::min(xqArraySize(annots), kMaxAnnots) : 0;
    for (int k = 0; k < n; ++k) {
      try {
        SDF::Obj* a = xqArrayGet(annots, k);
        const char* subtype = a && xqObjIsKind(a, 1) ? xqAnnotGetSubtype(a) : nullptr;
        if (!subtype || std::strcmp(subtype, kind) != 0 || AnnotNotShown(a)) continue;
        visit(a);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
        continue;
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
  yzvErrorClear();
}

}  // namespace

std::vector<XQRect> xqPageFreeTextHoldingText(SDF::Obj* page_dict, const std::u16string& text, bool match_case,
                                              bool whole_words) {
  std::vector<XQRect> found;
  if (!page_dict || text.empty()) return found;
  ForEachShownAnnot(page_dict, "FreeText", [&](SDF::Obj* a) {
    XQRect r{};
    if (ValueHolds(xqDictFind(a, "Contents"), text, match_case, whole_words) && xqAnnotGetRect(a, &r)) {
      found.push_back(r);
    }
  });
  return found;
}

std::vector<std::string> xqPageFieldsHoldingText(SDF::Obj* page_dict, const std::u16string& text, bool match_case,
                                                 bool whole_words, std::vector<std::string>* offering) {
  std::vector<std::string> names;
  if (!page_dict || text.empty()) return names;
  ForEachShownAnnot(page_dict, "Widget", [&](SDF::Obj* a) {
    if (!ValueHolds(FieldValue(a), text, match_case, whole_words)) {
      if (!offering || !OptionsHold(a, text, match_case, whole_words)) return;
      std::string name = fullName(a);
      if (std::find(offering->begin(), offering->end(), name) == offering->end()) offering->push_back(std::move(name));
      return;
    }
    std::string name = fullName(a);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  });
  return names;
}

}  // namespace kyv::Qestra
