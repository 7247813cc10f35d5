#include "Qestra/vadrel2/Replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_set>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"
#include "Qestra/global/WordEdges.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/vadrel2/ReplaceRanges.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtltabcolumn.h"
#include "Qestra/xqd/xqredact.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqreplaceruns.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlsidebox.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextrun.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlcentred.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlinvisibles.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlmarkpictures.h"
#include "Qestra/xqd/xqtlshadow.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqtranslate.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "Qestra/xqd/xqvisual.h"
#include "Common/UString.h"

namespace kyv::Qestra {
namespace {

std::u16string selectedText(XQTextSelection* s) {
  ichar* t = xqTLSelectGetText(s);
  std::u16string out = t ? std::u16string(t) : std::u16string();
  std::free(t);
  return out;
}

// The replacement to write is the match's own text, with no style of its
// own: the match stands as it was set, for written anew it would lose what
// placed its characters (letters spread by positioning, a space glyph of
// the font's own) and reflow its paragraph for nothing.
// `shown`, when given, is the match's text already read.
bool replacesWithItself(XQTextSelection* s, const xqReplaceInfo* info, const std::u16string* shown = nullptr) {
  const xqReplaceFormat& f = info->format;
  if (!info->hasReplacement || info->replacement.empty() || f.font || !f.fontName.empty() || !f.fontFamily.empty() ||
      f.weight >= 0 || f.size > 0 || f.fill || f.stroke || f.strokeNone || f.fillNone) {
    return false;
  }
  const std::u16string text = shown ? *shown : selectedText(s);
  if (text == info->replacement) return true;
  // A word a line end broke, read with the layout's hyphen as the word;
  // asked only of a match that reads as the replacement but for hyphens.
  const auto unhyphenated = [](const std::u16string& t) {
    std::u16string out;
    for (char16_t c : t) {
      if (c != u'-' && c != 0x2010) out += c;
    }
    return out;
  };
  if (text.find_first_of(u"-\u2010") == std::u16string::npos || unhyphenated(text) != unhyphenated(info->replacement)) {
    return false;
  }
  const std::vector<const XQTextVisual*> broken = xqTLSelectLayoutHyphens(s);
  if (broken.empty()) return false;
  ichar* joined = xqTLSelectGetText(s, &broken);
  const bool same = joined && info->replacement == joined;
  std::free(joined);
  return same;
}

// Every occurrence of the missing character written by the printf format
// with its code; the rest of the text as it stands.
std::u16string expandMissingChar(const std::u16string& text, ichar missing, const std::string& format) {
  std::u16string out;
  for (ichar c : text) {
    if (c != missing) {
      out += c;
      continue;
    }
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, format.c_str(), unsigned(c));
#pragma GCC diagnostic pop
    for (const char* p = buf; *p; ++p) out += ichar(static_cast<unsigned char>(*p));
  }
  return out;
}

// The language the new text of a match is in (xqFontLanguageAt), for the
// face of the CJK letters its font lacks.
int32_t matchLanguage(XQTextLine* l0, int i0, XQTextLine* l1, int i1, const std::u16string& text) {
  const XQTextVisual* const ends[] = {l0->chars[i0], l1->chars[i1]};
  return xqFontLanguageAt(l1->page, ends, 2, text.c_str());
}

int32_t matchLanguage(XQTextSelection* range, const std::u16string& text) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1)) return 0;
  return matchLanguage(l0, i0, l1, i1, text);
}

// A font of the name of the match's font (`own`, or its last glyph's) that
// shows `shown` (the new text, or what of it is written).
PDF::YzvFont* fallbackFont(YzvFind* find, XQTextSelection* range, const std::u16string& text,
                           PDF::YzvFont* own = nullptr, const std::u16string& shown = {}) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1)) return nullptr;
  const std::u16string& needed = own ? shown : text;
  return fontOfNameShowingText(find->doc->engine, own ? own : l1->chars[i1]->font, needed,
                               matchLanguage(l0, i0, l1, i1, needed));
}

// The command sets the new text in a style of its own.
bool keepsNoEnds(const xqReplaceInfo* info) {
  const xqReplaceFormat& f = info->format;
  return f.font || !f.fontName.empty() || !f.fontFamily.empty() || f.weight >= 0 || f.size > 0 || f.fill ||
         f.stroke || f.strokeNone || f.fillNone;
}

// The text holds more than one word (a character that is no letter nor
// digit parts them).
bool partsWords(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t u) {
    if (u < 0x80) return !((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'));
    return !yzvIsAlnum(u);
  });
}

// Whether a match reading `match` may keep an end with its new text:
// only where its first or its last word (between blanks) is the new
// text's, since a kept end is whole words parted by a blank from the rest.
bool mayShareEnds(const std::u16string& match, const std::u16string& to) {
  const auto blank = [](char16_t u) { return u == u' ' || u == u'\t' || u == 0xA0; };
  const std::u16string_view m(match), t(to);
  const size_t mf = size_t(std::find_if(m.begin(), m.end(), blank) - m.begin());
  const size_t tf = size_t(std::find_if(t.begin(), t.end(), blank) - t.begin());
  if (mf > 0 && m.substr(0, mf) == t.substr(0, tf)) return true;
  const size_t ml = size_t(std::find_if(m.rbegin(), m.rend(), blank) - m.rbegin());
  const size_t tl = size_t(std::find_if(t.rbegin(), t.rend(), blank) - t.rbegin());
  return ml > 0 && m.substr(m.size() - ml) == t.substr(t.size() - tl);
}

// The part of the new text the last alteration wrote, between the ends it kept.
std::u16string middleText(const std::u16string& text, const xqReplaceInfo* info) {
  if (info->keptFront + info->keptBack > text.size()) return text;
  return text.substr(info->keptFront, text.size() - info->keptFront - info->keptBack);
}

// The characters a font lacked that a replace set in a fallback font, each
// once, for the warning that names them. The fonts are kept by name: each
// page has font objects of its own, and one pair is said once (two fonts
// of one name also by their objects, so that the two are told apart).
using FellBack = xqReplaceFellBack;

void noteFellBack(std::vector<FellBack>* fell_back, PDF::YzvFont* face_font, PDF::YzvFont* fallback_font,
                  const std::vector<uint32_t>& chars) {
  const auto names = xqFontPairNames(face_font, fallback_font);
  xqReplaceNoteFellBack(fell_back, names.first, names.second, chars);
}

// A match set whole in a fallback font, as its own font lacks a letter of
// the new text: the letters its own font shows go back to it, so that only
// those it lacks stay in the fallback (noted in fell_back). Without a
// reflow (the replace sets no line anew) the match stays as it went in.
// Whether a line as set runs across a picture drawn on its page: a line
// the replace set over one (its frame reaching under the picture) tells
// no measure its paragraph should keep.
bool SetOverPicture(const XQTextLine* l) {
  constexpr int kMostVisuals = 200000;
  int walked = 0;
  for (XQVisual* v = l->page ? xqPageFirstVisual(l->page) : nullptr; v && walked < kMostVisuals;
       v = xqVisNextInOrder(v), ++walked) {
    if ((v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) || v->hidden) continue;
    const XQRect& b = v->bbox;
    if (std::min(l->bbox.right, b.right) > std::max(l->bbox.left, b.left) &&
        std::min(l->bbox.top, b.top) > std::max(l->bbox.bottom, b.bottom)) {
      return true;
    }
  }
  return false;
}

// A box set again only after its page's last match (mirrored lines) has
// its letters back in their own font now, and its lines laid out then.
void setBackInOwnFont(XQTextSelection* r, PDF::YzvFont* own, PDF::YzvFont* fallback, const std::u16string& text,
                      bool reflow, bool set_later, std::vector<FellBack>* fell_back) {
  if (!own || !fallback || own == fallback || xqFontIsEditControl(own)) return;
  std::vector<uint32_t> lacking;
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    const uint32_t ch = xqTextCharAt(text, k, &units);
    if (ch > 32 && !xqFontShowsText(own, text.substr(k, units)) &&
        std::find(lacking.begin(), lacking.end(), ch) == lacking.end()) {
      lacking.push_back(ch);
    }
  }
  if (reflow || set_later) {
    struct Fonts {
      PDF::YzvFont* own;
      PDF::YzvFont* fallback;
    } fonts{own, fallback};
    // The replace set the match's paragraph anew: a line it set past where
    // the line ended as placed (a heading alone, grown onto lines of its
    // own) tells that measure to the reflow the fonts make, not the old
    // line's end, which set the text one word a line. Only a line set well
    // past that end: a glyph hanging a little past it tells no measure.
    XQTextLine *l0 = nullptr, *l1 = nullptr;
    int i0 = 0, i1 = 0;
    if (reflow && xqSelectionCharEnds(r, &l0, &i0, &l1, &i1) && l0) {
      constexpr int kMostLines = 10000;
      XQTextLine* const last = xqTLParaLastLine(l1 ? l1 : l0);
      // A reflow put off (or still to come) sets the paragraph later: its
      // lines as they stand tell no measure yet.
      bool set = true;
      int walked = 0;
      for (XQTextLine* l = xqTLParaFirstLine(l0); l && walked < kMostLines; l = l->next, ++walked) {
        set = set && !l->reflowLast;
        if (l == last) break;
      }
      walked = set ? 0 : kMostLines;
      for (XQTextLine* l = xqTLParaFirstLine(l0); l && l != last && walked < kMostLines; l = l->next, ++walked) {
        const float em = l->fontSize > 0 ? l->fontSize : 10.0f;
        if (l->count > 0 && l->endX > 0 && l->bbox.right > l->endX + 3 * em && !SetOverPicture(l)) {
          l->endX = l->bbox.right;
        }
      }
    }
    // Only a letter the own font shows is moved (a font lacking it is
    // passed over).
    xqTLSelectSetFontEach(
        r,
        [](const XQTextVisual* c, void* data) -> PDF::YzvFont* {
          const auto* f = static_cast<const Fonts*>(data);
          return c->font == f->fallback ? f->own : nullptr;
        },
        &fonts);
    yzvErrorClear();
  }
  if (!lacking.empty()) noteFellBack(fell_back, own, fallback, lacking);
}

// A match in a Type 3 font: its glyphs are the file's own drawings, which no
// installed face has, so the letters it shows stay in it and only those it
// lacks go in a fallback font, run by run; those are noted in fell_back.
// 0, or the code of the step that failed, with the range as it was.
int alterInDrawnFont(YzvFind* find, XQTextSelection* range, xqReplaceInfo* info, PDF::YzvFont* own,
                     const std::u16string& text, std::vector<FellBack>* fell_back) {
  std::u16string lacking;
  std::vector<uint32_t> lacking_chars;
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    const uint32_t ch = xqTextCharAt(text, k, &units);
    if (ch > 32 && !xqFontShowsText(own, text.substr(k, units))) {
      lacking.append(text, k, units);
      if (std::find(lacking_chars.begin(), lacking_chars.end(), ch) == lacking_chars.end()) lacking_chars.push_back(ch);
    }
  }
  std::vector<PDF::YzvFont*> fonts{own};
  if (!lacking.empty()) {
    PDF::YzvFont* rest = fontOfNameShowingText(find->doc->engine, own, lacking, matchLanguage(range, lacking));
    if (!rest) {
      YZV_REPORT(50, "Some of the characters are unavailable in the target font");
      return 50;
    }
    fonts.push_back(rest);
  }
  std::optional<XQChainSnapshot> as_was;
  const int status = xqReplaceAlterRangeInRuns(range, info, text, fonts, &as_was);
  info->format.font = nullptr;
  info->replacement = text;
  if (status && as_was) as_was->Restore();
  if (!status && fonts.size() > 1) noteFellBack(fell_back, own, fonts.back(), lacking_chars);
  return status;
}

PDF::YzvFont* matchFont(XQTextSelection* range) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1) || !l1->chars[i1]) return nullptr;
  return l1->chars[i1]->font;
}

// The vertical font of the column of vertical writing the match stands
// down, or null: its last glyph's, or where it ends in glyphs of a font
// across set upright in the column (a fallback's, read back from a saved
// page), that of the column's own glyph nearest before its end (or, with
// none before, after it).
PDF::YzvFont* matchColumnFont(XQTextSelection* range) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1) || l0 != l1 || !l1->chars[i1]) return nullptr;
  if (xqTextIsColumn(l1->chars[i1])) return l1->chars[i1]->font;
  if (xqTLCharIsVertical(l1->chars[i1]) || !xqTLLineIsVertical(l1)) return nullptr;
  for (int k = 1; k <= l1->count; ++k) {
    const int i = ((i1 - k) % l1->count + l1->count) % l1->count;
    const XQTextVisual* c = l1->chars[i];
    if (c && !xqTLIsControlChar(c) && xqTextIsColumn(c)) return c->font;
  }
  return nullptr;
}

bool rangeHolds(XQTextSelection* range, const XQTextVisual* c) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1)) return false;
  for (int guard = 0; guard < 1000000; ++guard) {
    if (l0->chars[i0] == c) return true;
    if (l0 == l1 && i0 == i1) break;
    if (!xqTLNextPos(&l0, &i0)) break;
  }
  return false;
}

// A galley the replace changed, with its frame as it stood before the
// first change, the starts of its glyphs then, and the page it lies on.
// The lines of a box that end inside a word too wide for them, between
// two of its letters, and the first of them.
int linesEndingInWord(const XQGalley* g, const XQTextLine** first) {
  int n = 0;
  size_t guard = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && guard++ < size_t(kXQMaxGalleyLines);
       l = l->next) {
    if (!xqTLEndsBetweenLetters(l)) continue;
    if (first && !*first) *first = l;
    ++n;
  }
  return n;
}

// An object held in a line of a box: another box's text (a formula's part,
// a reference mark) or a picture, standing in a gap between two words of
// the line or just after its last word, as the file set it there. The
// reflow sets the box's words anew and leaves the object where it stands:
// it may then read between other words, out of its sentence.
struct InlineHeld {
  bool picture;
  XQRect box;    // page space, as the warning names it
  XQRect shown;  // display space, as it is looked for
  std::string text;  // a box's own words, for the warning
  std::string before, after;  // the words of its paragraph read before and after it
  const XQVisual* visual = nullptr;  // a picture, looked for where it stands after the edit
};

// A box in display space (the page as it is shown), normalised.
XQRect Shown(XQPage* page, const XQRect& r) {
  const XQDisplayRect d = xqPageRectToDisplay(page, xqRectNormalised(r));
  return xqRectNormalised(XQRect{d.top, d.left, d.bottom, d.right});
}

// The galley's lines read once for the objects held in them: each line's
// printing glyphs' boxes and height, and its text as read (codes, 0
// between words, 1 at a paragraph's end), where each line's glyphs begin.
struct HeldLines {
  struct Line {
    XQRect band;
    float tallest = 0;  // its tallest glyph's height
    std::vector<XQRect> glyphs;
    size_t first = 0;  // where its first printing glyph stands in `flat`
    std::vector<size_t> at;  // where each printing glyph stands in `flat`
  };
  std::vector<Line> lines;
  std::vector<uint32_t> flat;
  explicit HeldLines(XQGalley* g) {
    // Only a box whose lines run across the page as it is shown.
    XQPage* page = xqTLGalleyPage(g);
    if (!page || !xqTBBoxAxes(g).Upright()) return;
    int walked = 0;
    for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000 &&
                                             flat.size() < 1000000;
         l = l->next, ++walked) {
      Line line;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || c->header.hidden) continue;
        if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) {
          flat.push_back(1);
        } else if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
          flat.push_back(0);
        } else {
          const XQRect b = Shown(page, c->header.bbox);
          if (line.glyphs.empty()) {
            line.band = b;
          } else {
            line.band.top = std::max(line.band.top, b.top);
            line.band.bottom = std::min(line.band.bottom, b.bottom);
          }
          line.tallest = std::max(line.tallest, b.top - b.bottom);
          line.glyphs.push_back(b);
          flat.push_back(xqTLCharCode(c));
          line.at.push_back(flat.size() - 1);
        }
      }
      flat.push_back(0);  // a line's end parts words
      if (!line.glyphs.empty()) lines.push_back(std::move(line));
    }
  }
  // The words of its paragraph read before and after an object in one of
  // its lines (three each way at most, the paragraph's ends bounding
  // them): false where no line holds the object. A line across the page
  // holds it where the object's middle lies in the line's height, it is no taller than
  // three of its lines nor wider than four, and it stands in a gap between
  // two of the line's glyphs or just after its last (an em or less from
  // it), on a line running left to right.
  bool WordsAbout(const XQRect& box, std::string* before, std::string* after) const {
    const float x0 = box.left, x1 = box.right, mid = (box.top + box.bottom) / 2, height = box.top - box.bottom;
    size_t at = SIZE_MAX;
    for (const Line& line : lines) {
      const float line_height = line.band.top - line.band.bottom;
      // A line of words running across the page: one turned upright (its
      // glyphs stacked) is far taller than its glyphs.
      if (line.glyphs.size() < 2 || line_height > 1.6f * line.tallest) continue;
      if (!(mid > line.band.bottom && mid < line.band.top) || height > 3 * line_height || x1 - x0 > 4 * line_height) {
        continue;
      }
      const std::vector<XQRect>& glyphs = line.glyphs;
      for (size_t k = 0; k < glyphs.size(); ++k) {
        const XQRect& a = glyphs[k];
        if (k > 0 && a.left < glyphs[k - 1].left) break;  // not left to right
        if (a.right > x0 + 1) break;
        const bool last = k + 1 == glyphs.size();
        if (last ? x0 - a.right <= line_height : glyphs[k + 1].left >= x1 - 1) {
          at = line.at[k];
          break;
        }
      }
      if (at != SIZE_MAX) break;
    }
    if (at == SIZE_MAX) return false;
    auto words = [&](bool back) {
      std::vector<std::string> got;
      std::string word;
      auto take = [&] {
        if (word.empty()) return;
        got.push_back(word);
        word.clear();
      };
      size_t k = at + 1;
      while (got.size() < 3) {
        if (back) {
          if (k == 0) break;
          --k;
        } else if (k >= flat.size()) {
          break;
        }
        const uint32_t u = flat[k];
        if (!back) ++k;
        if (u == 1) break;
        if (u == 0) {
          take();
          continue;
        }
        char utf8[5] = {};
        const int n = yzvUtf8EncodeCodePoint(u, utf8);
        if (n > 0) word = back ? std::string(utf8, size_t(n)) + word : word + std::string(utf8, size_t(n));
      }
      take();
      if (back) std::reverse(got.begin(), got.end());
      std::string out;
      for (const std::string& w : got) out += (out.empty() ? "" : " ") + w;
      return out;
    };
    *before = words(true);
    *after = words(false);
    return true;
  }
};

// The other boxes of a page as the check for objects held in a box's lines
// reads them: each one's printing glyphs' extent and its words. Read once
// for the page and again only for the boxes the replace touched there (and
// those chained to another box, whose text a reflow may carry on): each
// box a replace touched read every other box of its page again. Forgotten
// as the replace leaves the page.
class HeldBoxes {
 public:
  struct Box {
    XQVisual* visual = nullptr;
    XQGalley* galley = nullptr;
    bool read = false;     // as it stands now
    bool upright = false;  // its lines run across the page as shown
    bool any = false;      // a printing glyph in its first lines
    bool chained = false;  // its lines run on from or into another box's
    bool touched = false;
    bool textRead = false;
    XQRect ink{};    // page space
    XQRect shown{};  // display space
    std::string text;
  };

  // The galley is about to be changed by the replace.
  void Touched(XQGalley* g) {
    XQPage* on = g ? xqTLGalleyPage(g) : nullptr;
    if (!on) return;
    std::vector<XQGalley*>& mine = touched_[on];
    if (std::find(mine.begin(), mine.end(), g) == mine.end()) mine.push_back(g);
    if (on != page_) return;
    if (auto it = slotsOf_.find(g); it != slotsOf_.end()) {
      for (uint32_t k : it->second) mark(k);
    }
  }
  void Forget() {
    page_ = nullptr;
    boxes_.clear();
    slotsOf_.clear();
    dirty_.clear();
    touched_.clear();
  }

  // The page's boxes as they stand now, in the order of its galley list
  // (the first 20000), all but `own` read.
  std::vector<Box>& Of(XQPage* page, const std::vector<XQVisual*>& list, const XQGalley* own) {
    const size_t n = std::min<size_t>(list.size(), 20000);
    bool same = page == page_ && list_ == &list && data_ == list.data() && size_ == list.size() &&
                moves_ == xqPageObjectMoves();
    for (size_t k = 0; same && k < n; ++k) same = boxes_[k].visual == list[k];
    if (!same) build(page, list, n);
    for (uint32_t k : dirty_) boxes_[k].read = false;
    for (Box& b : boxes_) {
      if (b.chained) b.read = false;
    }
    for (Box& b : boxes_) {
      if (!b.read && b.galley && b.galley != own && !b.galley->removed && !b.visual->hidden) read(&b);
    }
    return boxes_;
  }

  // The box's words, as its glyphs read now.
  static const std::string& TextOf(Box* b) {
    if (b->textRead) return b->text;
    b->textRead = true;
    std::string& text = b->text;
    text.clear();
    bool any = false;
    XQGalley* o = b->galley;
    int walked = 0;
    for (const XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < 8; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || c->header.hidden || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
        any = true;
        if (text.size() < 40) {
          char utf8[5] = {};
          const int n = yzvUtf8EncodeCodePoint(xqTLCharCode(c), utf8);
          if (n > 0) text.append(utf8, size_t(n));
        }
      }
      if (any && text.size() < 40) text += ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

 private:
  void mark(uint32_t k) {
    if (boxes_[k].touched) return;
    boxes_[k].touched = true;
    dirty_.push_back(k);
  }
  void build(XQPage* page, const std::vector<XQVisual*>& list, size_t n) {
    page_ = page;
    list_ = &list;
    data_ = list.data();
    size_ = list.size();
    moves_ = xqPageObjectMoves();
    boxes_.assign(n, {});
    slotsOf_.clear();
    dirty_.clear();
    for (size_t k = 0; k < n; ++k) {
      boxes_[k].visual = list[k];
      boxes_[k].galley = list[k] ? xqTLGalleyOf(list[k]) : nullptr;
      if (boxes_[k].galley) slotsOf_[boxes_[k].galley].push_back(uint32_t(k));
    }
    if (auto it = touched_.find(page); it != touched_.end()) {
      for (XQGalley* g : it->second) {
        if (auto at = slotsOf_.find(g); at != slotsOf_.end()) {
          for (uint32_t k : at->second) mark(k);
        }
      }
    }
  }
  void read(Box* b) {
    XQGalley* o = b->galley;
    b->read = true;
    b->textRead = false;
    b->any = false;
    // Past a bound on its lines it is read again at each look, as a
    // chained box is.
    const XQTextLine* l = o->firstLine;
    for (int walked = 0; l && l->galley == &o->group.header && walked <= kXQMaxGalleyLines; ++walked) l = l->next;
    b->chained = (o->firstLine && o->firstLine->prev) || l;
    b->upright = xqTBBoxAxes(o).Upright();
    if (!b->upright) return;
    XQRect ink{};
    int walked = 0;
    for (const XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < 8; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || c->header.hidden) continue;
        const XQRect g = xqRectNormalised(c->header.bbox);
        // A glyph inside the extent so far changes nothing, whatever it is:
        // only one reaching past it is asked whether it prints.
        if (b->any && g.top <= ink.top && g.left >= ink.left && g.bottom >= ink.bottom && g.right <= ink.right) continue;
        if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
        ink = b->any ? XQRect{std::max(ink.top, g.top), std::min(ink.left, g.left), std::min(ink.bottom, g.bottom),
                              std::max(ink.right, g.right)}
                     : g;
        b->any = true;
      }
    }
    b->ink = ink;
    if (b->any) b->shown = Shown(page_, ink);
  }

  XQPage* page_ = nullptr;
  const std::vector<XQVisual*>* list_ = nullptr;
  XQVisual* const* data_ = nullptr;
  size_t size_ = 0;
  int64_t moves_ = -1;
  std::vector<Box> boxes_;
  std::unordered_map<const XQGalley*, std::vector<uint32_t>> slotsOf_;
  std::vector<uint32_t> dirty_;  // the boxes touched, read again at each look
  std::unordered_map<const XQPage*, std::vector<XQGalley*>> touched_;
};

// The objects held in the galley's lines before an edit.
std::vector<InlineHeld> NoteInlineHeld(XQGalley* g, HeldBoxes* held) {
  std::vector<InlineHeld> out;
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine) return out;
  const XQRect frame = Shown(page, g->group.header.bbox);
  // The box's lines are read only once an object stands beside them: most
  // boxes have none, and reading every glyph's place costs.
  std::optional<HeldLines> lines;
  auto offer = [&](const XQRect& box, const XQRect& shown, bool picture, auto&& text,
                   const XQVisual* visual = nullptr) {
    if (out.size() >= 64 || shown.right - shown.left <= 0 || shown.top - shown.bottom <= 0) return;
    // Beside the frame's lines only.
    if (shown.top < frame.bottom || shown.bottom > frame.top || shown.right < frame.left) return;
    // Text of another box past the frame's right edge, beside a line the
    // frame's text goes on from below, is set beside the frame (the body
    // flowing round it), not in its lines: a line that wrapped there would
    // have taken it. One after the frame's last line may stand in it.
    if (!picture && shown.left >= frame.right - 0.5f &&
        frame.bottom < shown.bottom - 0.5f * (shown.top - shown.bottom))
      return;
    if (!lines) lines.emplace(g);
    InlineHeld h{picture, xqRectNormalised(box), shown, {}, {}, {}, visual};
    if (lines->WordsAbout(shown, &h.before, &h.after)) {
      h.text = text();
      out.push_back(std::move(h));
    }
  };
  // The other boxes with glyphs, in the order of the page's list.
  std::vector<HeldBoxes::Box*> inks;
  if (const std::vector<XQVisual*>* list = xqPageGalleyList(page)) {
    for (HeldBoxes::Box& b : held->Of(page, *list, g)) {
      XQGalley* o = b.galley;
      if (!o || o == g || o->removed || b.visual->hidden || !b.upright || !b.any) continue;
      inks.push_back(&b);
    }
  }
  // A box whose left edge lines up with another box's straight above or
  // below it is a cell of a column of its own (a borderless table's next
  // column), set beside the line rather than in it.
  for (size_t k = 0; k < inks.size(); ++k) {
    const XQRect& a = inks[k]->shown;
    if (a.top < frame.bottom || a.bottom > frame.top || a.right < frame.left) continue;  // beside no line
    const float height = a.top - a.bottom;
    bool in_column = false;
    for (size_t j = 0; j < inks.size() && !in_column; ++j) {
      const XQRect& b = inks[j]->shown;
      if (j == k || std::fabs(b.left - a.left) > 1.0f) continue;
      const float apart = b.top <= a.bottom ? a.bottom - b.top : b.bottom >= a.top ? b.bottom - a.top : -1;
      in_column = apart >= 0 && apart <= 4 * std::max(height, 1.0f);
    }
    if (!in_column) {
      HeldBoxes::Box* b = inks[k];
      offer(b->ink, b->shown, false, [b] { return HeldBoxes::TextOf(b); });
    }
  }
  // Pictures, the page's and its groups'.
  std::vector<XQVisual*> stack;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) stack.push_back(v);
  for (size_t walked = 0; !stack.empty() && walked < 100000; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (v->hidden || xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_GROUP) {
      for (XQVisual* c = xqGroupFirstChild(v); c; c = c->next) stack.push_back(c);
      continue;
    }
    if (v->type == XQ_VIS_IMAGE) {
      const XQRect box = xqRectNormalised(v->bbox);
      offer(box, Shown(page, box), true, [] { return std::string(); }, v);
    }
  }
  return out;
}

// The warnings for the objects a reflow left between other words than
// those they stood between: both the words read before and those read
// after them changed (a word replaced beside one changes one side only).
void WarnInlineMoved(XQGalley* g, const std::vector<InlineHeld>& held, const XQRect& named, int page_number,
                     std::vector<std::pair<int32_t, std::string>>* warnings) {
  auto quoted = [](const std::string& words, const char* none) {
    return words.empty() ? std::string(none) : "\u201C" + words + "\u201D";
  };
  if (held.empty()) return;
  const HeldLines lines(g);
  XQPage* page = xqTLGalleyPage(g);
  for (const InlineHeld& h : held) {
    std::string before, after;
    // A picture set in the line may have moved with its words: it is
    // asked about where it stands now.
    const XQRect at = h.visual && page ? Shown(page, xqRectNormalised(h.visual->bbox)) : h.shown;
    const bool about = lines.WordsAbout(at, &before, &after);
    if (about && (before == h.before || after == h.after)) continue;
    char where[96];
    std::snprintf(where, sizeof where, "the %s at %.0f, %.0f", h.picture ? "picture" : "text box", double(h.box.left),
                  double(h.box.top));
    char box[96];
    std::snprintf(box, sizeof box, "the text box at %.0f, %.0f on page %d", double(named.left), double(named.top),
                  page_number);
    std::string text = std::string("Out of its sentence: ") + where +
                       (h.text.empty() ? "" : " (\u201C" + h.text + "\u201D)") + " stood in a line of " + box +
                       " between " + quoted(h.before, "the paragraph's start") + " and " +
                       quoted(h.after, "the paragraph's end") +
                       "; the edit set the words about it anew and left it where it was, ";
    text += about ? "now between " + quoted(before, "the paragraph's start") + " and " +
                        quoted(after, "the paragraph's end")
                  : "beside none of the box's words";
    warnings->emplace_back(15, std::move(text));
  }
}

struct TouchedBox {
  XQGalley* galley;
  YZVPage* page;
  XQRect frame;
  float textBottom;  // where its text ended before (display space)
  bool hadText;
  std::vector<XQBoxGlyphStart> glyphs;
  bool setLater = false;  // its paragraphs are set again once its page's last match is done
  XQDisplayRect textWas{};  // where its text reached before, each way (display space)
  XQTextBefore textBefore{};  // its paragraphs and what stood beside its lines before
  std::vector<XQLinkWords> links{};  // the links over its words before
  // A box whose text already ran past its page's edge: what it showed
  // there and held before, so a re-wrap that takes shown words off the
  // page is told.
  XQGlyphsOnPage onPageWas{};
  // The form field widgets its page shows, and those its text printed over
  // before: only a field it prints over anew is reported.
  std::shared_ptr<const std::vector<XQShownWidget>> widgets{};
  std::vector<XQRect> widgetsWas{};
  // The other text its glyphs were drawn over before, and where they
  // reached: only text it runs over anew is reported.
  XQDrawnOverBefore drawnOver{};
  // How far its own lines printed over each other before: only lines that
  // print over each other more are reported.
  XQLinesOver linesOverWas{};
  // Its shown glyphs before: only lines whose glyphs moved are checked
  // against the page's fills, pictures and rules.
  XQInkCover inkWas{};
  // The page's pictures and filled figures before the edit: only one its
  // text did not print over then (where it stood, or moved as far as the
  // box did) is reported.
  std::shared_ptr<const std::vector<XQDisplayRect>> picturesWas{};
  // The objects held in its lines before (InlineHeld).
  std::vector<InlineHeld> inlineHeld{};
  // The scale its fitting had set its text at before (1: its own size):
  // a fit that sets it smaller is told, not answered OK.
  double scaleWas = 1;
  // How many of its lines ended inside a word too wide for them before:
  // only a word the edit breaks anew is told.
  int wordsBrokenWas = 0;
  // The clips and backdrops the file drew about runs of one of its lines
  // alone: they go where the edit moves the line.
  XQLineClipsBefore lineClips{};
  mutable XQLineClipsCarried carried{};  // what went with them, once its page's boxes are finished
  XQMarkPictures markPictures{};  // the pictures that mark its paragraphs
  // How far its growth had taken down the page number or running footer
  // set as its last line, which was put back where it stood (0: none was).
  mutable float numberKept = 0;
  // Its last line is such a line, under all its others, which its growth
  // took down (put back or not).
  mutable bool footLineMoved = false;
  // What its growth moved below it, as the text commands name it (empty:
  // nothing, or not kept).
  mutable std::string pushedBelow{};
  // A match of it was set as running text, or set in place in a scan's
  // text layer: a box of matches all set in place is neither fitted nor
  // held to its room.
  bool flowed = false;
  bool setInPlace = false;
  // A box the file set about the middle of its page or of the page's text
  // column by its place alone (xqTLCentredByPlace), and that middle: read
  // as set from its start, a shorter text kept its old left edge.
  bool centred = false;
  float centredMiddle = 0;
  // A box of one line that is a column of a tab-set row (its points or
  // middles under those of the rows over and under it), kept so.
  XQTabColumn tabColumn{};
  // Set later: the end mark of the paragraph of each match, one a match.
  std::vector<const XQTextVisual*> laterEnds{};
};

// The frame a note names the box by: its top left corner where its text
// now begins (a centred line's frame given room to grow starts far left
// of its words), the frame as it stood where it shows no text.
XQRect NamedFrame(const TouchedBox& t) {
  XQRect named = t.frame;
  float left = 0, top = 0;
  if (t.galley && !t.galley->removed && xqTLGalleyTextStart(t.galley, &left, &top)) {
    named.left = left;
    named.top = top;
  }
  return named;
}

// The shown widgets of the page the replace is on, read once for all the
// galleys it touches there: a replace of page text never moves them. With
// them, the page's other boxes as the check for objects held in lines reads
// them.
struct PageWidgets {
  XQPage* page = nullptr;
  int32_t number = -1;
  std::shared_ptr<const std::vector<XQShownWidget>> widgets;
  std::shared_ptr<const std::vector<XQDisplayRect>> pictures;
  HeldBoxes held;
};

// `ink` holds the galley's ink as the checks read it (its lists reused
// from one galley to the next): the note of its text before reads it, and
// the checks of text drawn over and of its own lines take it from there.
// `typed` (when known) is the new text the match's words go in for: a
// link over words it holds again follows them where they are typed anew.
void remember(std::vector<TouchedBox>* galleys, XQGalley* g, YZVPage* page, XQClippedTextBoxes& clips,
              PageWidgets& fields, XQLooseTextByPage* loose, XQLineIndex* lines, bool changes, XQGalleyInk* ink,
              const std::u16string* typed = nullptr) {
  if (!g) return;
  // It changes from here on, whether first touched now or before.
  fields.held.Touched(g);
  for (const TouchedBox& t : *galleys) {
    if (t.galley == g) return;
  }
  float bottom = 0, left = 0, right = 0;
  const bool had = xqTLGalleyTextExtent(g, &bottom, &left, &right);
  XQDisplayRect was{};
  // Text held past the frame's foot did not reach there on the page: the
  // box may take the room below, not all it would need to show that text.
  if (had && g->firstLine) {
    bottom = xqTLGalleyTextShown(g, &was) ? was.bottom : xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox).bottom;
  }
  // The glyphs' starts are kept only where copies of them may lie.
  std::vector<XQBoxGlyphStart> glyphs = xqTLGlyphStartsCopiesMayLieAt(g, page ? page->number : -1, clips);
  // A redaction changes no text: what the fit and the links read before
  // an edit is not needed.
  XQTextBefore text_before;
  std::vector<XQLinkWords> links;
  if (changes) {
    xqTLNoteTextBefore(g, &text_before, lines, ink);
    xqTLNoteLinkWords(xqTLGalleyPage(g), g, &links, false, nullptr, nullptr, typed);
  }
  galleys->push_back(
      {g, page, g->group.header.bbox, bottom, had, std::move(glyphs), false, was, std::move(text_before), std::move(links)});
  galleys->back().scaleWas = g->textScale > 0 ? g->textScale : 1.0;
  galleys->back().wordsBrokenWas = linesEndingInWord(g, nullptr);
  g->changedParagraphsScale = 0;
  XQPage* on = xqTLGalleyPage(g);
  if (!changes || !on) return;
  const int32_t number = page ? page->number : -1;
  if (fields.page != on || fields.number != number || !fields.widgets) {
    fields.page = on;
    fields.number = number;
    fields.widgets = std::make_shared<const std::vector<XQShownWidget>>(xqPageShownWidgets(on));
    fields.pictures = std::make_shared<const std::vector<XQDisplayRect>>(xqTLPagePictures(on));
  }
  TouchedBox& t = galleys->back();
  if (had) t.onPageWas = xqTLGalleyGlyphsOnPageIfPast(g);
  t.centred = xqTLCentredByPlace(g, &t.centredMiddle);
  t.inlineHeld = NoteInlineHeld(g, &fields.held);
  t.widgets = fields.widgets;
  t.picturesWas = fields.pictures;
  t.widgetsWas = xqTLFieldsOver(g, t.widgets.get());
  xqTLNoteDrawnOver(loose, g, &t.drawnOver, lines, ink);
  xqTLExcuseBackdrops(g, &t.drawnOver);
  t.linesOverWas = xqTLLinesOverOf(*ink);
  xqTLNoteInkCover(g, *ink, &t.inkWas);
  xqTLNoteLineClips(g, &t.lineClips);
  xqTLNoteMarkPictures(g, &t.markPictures);
  // Its row's room is opened only once what the box covered is noted.
  if (!t.centred && xqTLTabColumnByRows(g, &t.tabColumn)) xqTLOpenTabColumnRoom(g, t.tabColumn);
}

// Copies of a replaced galley's text that the file drew at its glyphs'
// old places, cut by clips or used as clips, leave with the text: once its
// lines move they would stand there as marks of the old text. A clip made
// of such text goes with what it clips.
int leaveCopies(const TouchedBox& t) {
  XQPage* page = t.galley ? xqTLGalleyPage(t.galley) : nullptr;
  for (XQVisual* v : xqTLCopiesLeftBehind(t.galley, t.glyphs)) {
    if (const int status = xqPageDeleteObject(page, v)) return status;
  }
  return 0;
}

// Whether a box's last line (`n`, display space on an upright page) under
// the line over it (`o`) is the page's foot furniture rather than its
// body's last line: a page number (short, in the page's lowest quarter) or
// a running footer's line (in its lowest tenth), set apart under the text
// over it by its height or more (with `apart`, known to have stood apart:
// by any room).
bool footLine(XQTextLine* l, const XQRect& n, const XQRect& o, float crop_bottom, float width, float height,
              bool apart) {
  const float tall = n.top - n.bottom, wide = n.right - n.left;
  if (!(tall > 0) || !(wide > 0) || !(o.bottom - n.top >= (apart ? 0.0f : tall))) return false;
  // A number of one figure is narrower than high; a footer's line runs
  // across the page.
  if (xqTLLineReadsAsPageNumber(l)) return wide < 0.2f * width && n.top < crop_bottom + 0.25f * height;
  return wide > tall && n.top < crop_bottom + 0.1f * height;
}

// Whether the box's last line stood, before the edit, under all its other
// lines as footLine reads the page's furniture (its lines' ink as noted
// then; false where it was not noted). `last`: that line now, for its text.
bool footLineBefore(const TouchedBox& t, XQTextLine* last, float crop_bottom, float width, float height) {
  const std::vector<XQInkCover::Line>& lines = t.inkWas.lines;
  if (!t.inkWas.read || lines.size() < 2) return false;
  const XQRect n = xqRectNormalised(lines.back().span), o = xqRectNormalised(lines[lines.size() - 2].span);
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    if (!(xqRectNormalised(lines[k].span).bottom >= n.top)) return false;
  }
  return footLine(last, n, o, crop_bottom, width, height, false);
}

// The page number or running footer a box holds as its last line, set
// apart under its text at the page's foot (the page's analysis read it and
// the body over it as one box), where the box's growth took it down with
// the text: the line, how far it went down (*down), and whether the text
// over it, the line put back, still ends a clearance above it (*fits).
// Null where the box ends otherwise, or the line did not move. Upright
// pages only.
XQTextLine* pushedFootLine(const TouchedBox& t, float* down, bool* fits) {
  *down = 0;
  *fits = false;
  XQPage* page = xqTLGalleyPage(t.galley);
  if (!page || !t.hadText || xqPageGetQuadrant(page) != 0 || !t.galley->firstLine) return nullptr;
  const XQRect crop = xqRectNormalised(xqPageGetCropBox(page));
  const float page_height = crop.top - crop.bottom;
  // Its text ended in the page's lowest quarter, or it holds no such line.
  if (!(t.textBottom < crop.bottom + 0.25f * page_height)) return nullptr;
  XQTextLine *last = nullptr, *over = nullptr;
  float above = 0;  // the lowest foot of the lines before the last
  int walked = 0;
  for (XQTextLine* l = t.galley->firstLine; l && l->galley == &t.galley->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (last) above = over ? std::min(above, xqRectNormalised(last->bbox).bottom) : xqRectNormalised(last->bbox).bottom;
    over = last;
    last = l;
  }
  if (!last || !over) return nullptr;
  const XQRect n = xqRectNormalised(last->bbox), o = xqRectNormalised(over->bbox);
  // The box's lowest line, under all its others.
  if (!(above >= n.top)) return nullptr;
  // Up as well, under text set shorter. Read where it stood, which ended
  // the box's text before.
  const float by = t.textBottom - n.bottom;
  if (!(std::fabs(by) > 0.5f) || !(std::fabs(by) < page_height)) return nullptr;
  const XQRect stood{n.top + by, n.left, n.bottom + by, n.right};
  if (!footLine(last, stood, XQRect{o.top + by, o.left, o.bottom + by, o.right}, crop.bottom, crop.right - crop.left,
                page_height, false) ||
      !footLineBefore(t, last, crop.bottom, crop.right - crop.left, page_height)) {
    return nullptr;
  }
  *down = by;
  *fits = o.bottom - stood.top >= 0.5f * (n.top - n.bottom);
  return last;
}

// The lines of a box that hold ink, and whether they are all of one
// paragraph: the wraps of one line set anew.
int inkedLines(XQGalley* g, bool* one_paragraph) {
  int lines = 0, walked = 0;
  *one_paragraph = true;
  XQTextLine* last = nullptr;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (last && xqTLEndsParaOrBreak(last)) *one_paragraph = false;
    last = l;
    ++lines;
  }
  return lines;
}

// A box that stood as one line set from its start (a running header, a
// label) whose new text wrapped takes the free room along its line first:
// it is widened rightwards as far as the text needs, up to an em short of
// the next text, picture or form field standing on that line, and within
// the reach of the page's boxes (its text column); then it wraps there.
// Kept where the text takes fewer lines so; else the text is as it was.
// A centred or right-set line is kept one line by the hold, or wraps as
// before. Upright pages, lines running across the page.
void widenAlongLine(const TouchedBox& t, const std::vector<XQVisual*>& boxes) {
  XQGalley* g = t.galley;
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine || !t.textBefore.alone || g->holdsAtFoot || g->cellRight > g->cellLeft ||
      xqPageGetQuadrant(page) != 0)
    return;
  bool one_paragraph = false;
  const int lines = inkedLines(g, &one_paragraph);
  if (lines < 2 || !one_paragraph) return;
  XQTextLine* first = g->firstLine;
  const char align = xqTLParaGetAlign(first);
  if (align == 'C' || align == 'R') return;
  const XQRect line = xqRectNormalised(first->bbox);
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  if (!(em > 0) || !(line.right > line.left) || !(line.top - line.bottom < 2 * em)) return;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const float top = std::max(frame.top, frame.bottom);
  const float left = std::min(frame.left, frame.right), right = std::max(frame.left, frame.right);
  // The line's band, where what stands beside it bounds its room.
  const float band_top = line.top, band_bottom = line.bottom;
  // How wide the text is set as one line: its lines' ink and a space at
  // each wrap (half an em at least, and a point more, as the breaker
  // measures a line with half a point to spare).
  float need = 0, space = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    const XQRect b = xqRectNormalised(l->bbox);
    need += b.right - b.left;
    for (int i = 0; i < l->count; ++i) space = std::max(space, xqTLSpaceWidth(l->chars[i]));
  }
  need += float(lines - 1) * std::max(space, 0.5f * em) + 1;
  // The text column is the reach of the page's boxes; the room along the
  // line ends an em short of what stands on it.
  float low = FLT_MAX, high = -FLT_MAX;
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o->removed) continue;
    const XQDisplayRect q = xqTLGalleyReach(page, o);
    low = std::min({low, q.left, q.right});
    high = std::max({high, q.left, q.right});
  }
  const auto beside = [&](const XQDisplayRect& q) {
    const float q_left = std::min(q.left, q.right), q_right = std::max(q.left, q.right);
    if (!(std::min(q.top, q.bottom) < band_top - 0.5f && std::max(q.top, q.bottom) > band_bottom + 0.5f)) return;
    if (q_left >= line.right - 0.5f) high = std::min(high, q_left - em);
    if (q_right <= line.left + 0.5f) low = std::max(low, q_right + em);
  };
  // A fellow item of a list that wrapped shows where the frame this one
  // was set in ends.
  high = std::min(high, xqTLStackedWrapEnd(g, page, boxes, left, right, top, std::min(frame.top, frame.bottom), em,
                                           std::max(space, 0.25f * em)));
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || !o->firstLine) continue;
    beside(xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox)));
  }
  if (t.picturesWas) {
    for (const XQDisplayRect& q : *t.picturesWas) beside(q);
  }
  if (t.widgets) {
    for (const XQShownWidget& w : *t.widgets) beside(xqPageRectToDisplay(page, w.rect));
  }
  // A line standing well within its room (a page number about the
  // column's middle, a header at its end) is set about its middle or from
  // its end by the hold: it is not widened from its start here.
  if (t.textBefore.aloneLeft > low + em) return;
  const float to = std::min(high, left + need);
  if (!(to > right + 0.5f) || !std::isfinite(to)) return;
  XQChainSnapshot as_was(first);
  if (!as_was.Valid()) return;
  XQTLTrialMovesScope moved;
  const XQRect r = xqPageRectFromDisplay(page, XQDisplayRect{top, left, std::min(frame.top, frame.bottom), to});
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
  walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    l->startX = std::min(l->startX, left);
    l->endX = to;
    xqTLMarkParaForRelayout(l);
  }
  bool kept = xqTLReflow(g->firstLine) == 0;
  yzvErrorClear();
  bool one = false;
  kept = kept && inkedLines(g, &one) < lines;
  if (kept) return;
  as_was.Restore();
  moved.PutBack();
  yzvErrorClear();
}

// A paragraph cut by its column's foot, as the next column reads: the
// box's last line ends on a word or a comma (no stop), the next box's
// first line opens with a lower-case word in the same size, and that box
// stands to the right with its first line above the cut.
bool runsOnBeside(const XQGalley* a, const XQGalley* b) {
  if (!a || !b || a == b || a->removed || b->removed || !a->firstLine || !b->firstLine) return false;
  if (a->cellRight > a->cellLeft || b->cellRight > b->cellLeft || a->nextId || b->prevId) return false;
  if (a->firstLine->page != b->firstLine->page) return false;
  const XQTextLine* last = a->firstLine;
  int lines = 1;
  while (last->next && last->next->galley == a->firstLine->galley) {
    last = last->next;
    ++lines;
  }
  const XQTextLine* head = b->firstLine;
  if (lines < 2 || !(last->fontSize > 0) || !(head->fontSize > 0)) return false;
  if (std::fabs(last->fontSize - head->fontSize) > 0.02f * std::max(last->fontSize, head->fontSize)) return false;
  uint32_t end = 0;
  for (int i = last->count - 1; i >= 0 && !end; --i) {
    if (xqTLIsPrintingChar(last->chars[i])) end = xqTLCharCode(last->chars[i]);
  }
  uint32_t open = 0;
  for (int i = 0; i < head->count && !open; ++i) {
    if (xqTLIsPrintingChar(head->chars[i])) open = xqTLCharCode(head->chars[i]);
  }
  if (!end || !open || !(yzvIsAlpha(int32_t(end)) || end == u',') || !yzvIsLowerLetter(int32_t(open))) return false;
  const float width = last->bbox.right - a->firstLine->bbox.left;
  return head->bbox.left >= last->bbox.right - 0.05f * std::max(width, 0.0f) && head->bbox.top > last->bbox.top;
}

// A box whose last paragraph runs on into the next box of the page's
// reading ended where its column did: grown below that, its text stands
// under the column and is not flowed on into the next one. Told, naming
// both boxes, where it read as OK.
void runsPastColumnFoot(const TouchedBox& t, int32_t page_number, std::vector<std::pair<int32_t, std::string>>* warnings) {
  if (!t.hadText || !t.galley || !t.galley->firstLine) return;
  XQDisplayRect now{};
  if (!xqTLGalleyTextShown(t.galley, &now)) return;
  const float below = t.textBottom - now.bottom;
  if (!(below > 0.5f)) return;
  const std::vector<XQVisual*>& boxes = yzvPageTextBoxes(t.page);
  const XQGalley* next = nullptr;
  for (size_t k = 0; k + 1 < boxes.size(); ++k) {
    if (xqTLGalleyOf(boxes[k]) != t.galley) continue;
    const XQGalley* g = xqTLGalleyOf(boxes[k + 1]);
    if (runsOnBeside(t.galley, g)) next = g;
    break;
  }
  if (!next) return;
  XQPage* page = t.galley->firstLine->page;
  const XQRect named = NamedFrame(t);
  const XQDisplayRect beside = xqPageRectToDisplay(page, next->group.header.bbox);
  char text[400];
  std::snprintf(text, sizeof text,
                "Past the column's foot: the text box at %.0f, %.0f on page %d now ends %.2f points below where its "
                "column ended; its last paragraph runs on in the text box at %.0f, %.0f, which the new text was not "
                "flowed into",
                double(named.left), double(named.top), int(page_number + 1), double(below), double(beside.left),
                double(beside.top));
  warnings->emplace_back(15, text);
}

// Longer replacements may grow a box, but not over the text below it (a
// footer, the next box of the column) nor off the page. A box whose text
// now reaches past that room is held to it and its text set smaller, as
// the translation import fits; a box given its own fitting keeps to it.
// What still does not fit is reported, naming the page and the box; false
// then, with how far its text runs past its room in *past (0 for a box
// whose fitting holds lines past its foot).
// A box of one line standing in a row beside another box's line (a form's
// value before the next cell's text) whose text after a tab to a default
// stop no longer reaches that stop on its line: the stop lies in the text
// beside it, so the tab ended the line and what follows it wrapped under
// the row. Nothing prints over anything, but the row is no longer one
// line: the answer names the box, the text set under it and the box it
// stands beside, in place of OK.
void wrappedAtDefaultStop(const TouchedBox& t, const char* name, std::vector<std::pair<int32_t, std::string>>* warnings) {
  XQGalley* g = t.galley;
  if (!t.textBefore.alone || t.textBefore.fences.empty() || !g || !g->firstLine) return;
  const XQTextLine* wrapped = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->next && l->galley == &g->group.header && walked < 100000;
       l = l->next, ++walked) {
    if (l->count <= 0 || xqTLEndsPara(l)) continue;
    const XQTextVisual* last = l->chars[l->count - 1];
    // The tab a gap was read as stays the space made for it.
    const bool tab = xqTLIsControlChar(last) && xqTLCharCode(last) == kXQCharTab && (last->flags & kXQTextDefaultStop);
    if (!tab && xqTLDefaultStopGap(last) <= 0) continue;
    if (l->next->galley == &g->group.header && l->next->count > 0) {
      wrapped = l->next;
      break;
    }
  }
  if (!wrapped) return;
  // The text beside nearest its line's end.
  const XQTextBefore::Fence* beside = &t.textBefore.fences.front();
  for (const XQTextBefore::Fence& f : t.textBefore.fences) {
    if (f.gap < beside->gap) beside = &f;
  }
  char text[400];
  std::snprintf(text, sizeof text,
                "The text after a tab in the text box %s does not reach its next default stop on the row's line, "
                "which the text box at %.0f, %.0f holds: \"%s\" is set on a line of its own under the row",
                name, double(beside->left), double(beside->top), xqTLLineWords(wrapped).c_str());
  warnings->emplace_back(15, text);
}

bool holdToRoom(const TouchedBox& t, bool own_fitting, int32_t page_number,
                std::vector<std::pair<int32_t, std::string>>* warnings, XQLineIndex* lines, const XQPushWatch* pushed,
                float* past) {
  *past = 0;
  // The page's own list, not a copy: the index of its boxes is kept by it.
  const std::vector<XQVisual*>& boxes = yzvPageTextBoxes(t.page);
  // A box the replacement lengthened takes the free room below it first,
  // then moves what lies below down the page to make more: only what that
  // cannot show is held and set smaller. Grown, it may have moved other
  // boxes: their lines are read again at the next check.
  bool moved = false;
  xqTLGalleyTakePushedOutOfLine(t.galley, nullptr, nullptr, 0);  // none of an earlier edit's
  // A page number or running footer the box holds under its text stays
  // where it stood: the text grows down to it, not past it. Where the text
  // would reach it, it is left to the hold below, and named if it still
  // stands lower after.
  t.numberKept = 0;
  t.footLineMoved = false;
  if (!own_fitting) {
    float down = 0;
    bool fits = false;
    XQTextLine* number = pushedFootLine(t, &down, &fits);
    t.footLineMoved = number != nullptr;
    if (number && fits) {
      if (xqTLShiftLine(number, 0, down) == 0) {
        t.numberKept = down;
      } else {
        yzvErrorClear();
      }
    }
  }
  if (!own_fitting) widenAlongLine(t, boxes);
  if (!own_fitting)
    xqTLGalleyGrowMakingRoom(t.galley, boxes, &moved, pushed, t.hadText ? &t.textBottom : nullptr, &t.textBefore,
                             true);
  if (moved) lines->Moved();
  // Text that already reached past the room (lines set closer than their
  // boxes) is held only to where it reached.
  const float overset = xqTLHoldGalleyToRoom(t.galley, t.frame, boxes, own_fitting, t.hadText ? &t.textBottom : nullptr,
                                             false, &t.textBefore, lines);
  // Set smaller after all, its text may not need the room its growth made:
  // what went down for it comes back up as far as the text allows.
  if (moved && xqTLGalleyTakeBackPush(t.galley, pushed, t.hadText ? &t.textBottom : nullptr) > 0) lines->Moved();
  // Made shorter, text an earlier edit grew gives back the room its push
  // made below it that it no longer needs.
  if (!moved && !own_fitting && xqTLGalleyTakeBackStandingPush(t.galley, pushed) > 0) lines->Moved();
  const XQTextLine* foot_line = nullptr;  // named below when it moved
  if (!own_fitting) {
    float down = 0;
    bool fits = false;
    XQTextLine* line = pushedFootLine(t, &down, &fits);
    foot_line = line;
    // Set smaller, the text took it up with it: it goes back down.
    if (line && down < -0.5f) {
      if (xqTLShiftLine(line, 0, down) == 0) {
        t.numberKept += down;
        t.footLineMoved = true;
      } else {
        yzvErrorClear();
      }
    } else if (line && down > 0.5f) {
      t.numberKept = 0;
      char text[320];
      std::snprintf(text, sizeof text,
                    "Moved: the %s at the foot of the text box at %.0f, %.0f on page %d moved down by %.2f points "
                    "with the text over it",
                    xqTLLineReadsAsPageNumber(line) ? "page number" : "running footer", double(NamedFrame(t).left),
                    double(NamedFrame(t).top), int(page_number + 1), double(down));
      warnings->emplace_back(15, text);
    }
  }
  // Grown, it may have pushed the cells below it out of their table's rows.
  {
    char name[64], text[320];
    const XQRect named = NamedFrame(t);
    std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(named.left), double(named.top),
                  int(page_number + 1));
    // What its growth moved below it, kept for the note of a box that
    // stood as one line (a running header, a label) and grew, wrapped or
    // set taller by a fallback face: the page's layout left no room for
    // that, and the move is named as the text commands name it (the
    // boxes, pictures and drawn shapes, and how far). The note of rows
    // left, where it has one, says more.
    t.pushedBelow.clear();
    // On a page its /Rotate shows turned, a line read in its own frame is
    // one line as upright, however it runs as shown.
    const bool one_line =
        t.textBefore.alone || (xqTLGalleyReadingQuadrant(t.galley) >= 0 && t.textBefore.inkedLines == 1);
    if (one_line && t.galley->pushedOutOfLine <= 0 &&
        xqTLGalleyTakePushedBelow(t.galley, name, text, sizeof text) && text[0])
      t.pushedBelow = text;
    if (xqTLGalleyTakePushedOutOfLine(t.galley, name, text, sizeof text)) warnings->emplace_back(15, text);
    // Or it closed a gap under text the page had no room to keep.
    if (xqTLGalleyTakeGapClosed(t.galley, name, text, sizeof text)) warnings->emplace_back(15, text);
    // The boxes its lines run around, moved with them or left where they stood.
    for (std::string& said : xqTLTakeSideBoxMoves(t.galley, name, nullptr)) warnings->emplace_back(15, std::move(said));
  }
  // Held to its room downwards, a box can still run off the page along its
  // line: a line of mirrored glyphs grows leftwards, a lone line turned a
  // quarter or shown sideways up or down the page, its words after the
  // match pushed past the page's edge.
  const float off_side = overset > 0 ? 0 : xqTLGalleyOffPage(t.galley, t.frame, t.hadText ? &t.textWas : nullptr);
  const float over = std::max(overset, off_side);
  if (over > 0) {
    char text[320];
    const XQRect named = NamedFrame(t);
    xqTBOversetByMessage(t.galley, over, int(page_number + 1), named.left, named.top, text, sizeof text);
    std::string said = text;
    // Run past the page's edge, it is lost there, not held below the box.
    if (off_side > 0) {
      char off[160];
      std::snprintf(off, sizeof off, "; off page: its text reaches %.0f points past the edge of page %d and is not "
                    "shown there", double(off_side), int(page_number + 1));
      said += off;
      said += xqTLGalleyOffPageWords(t.galley);
    }
    warnings->emplace_back(1, std::move(said));
    *past = over;
    return false;
  }
  // Past the edge before, it is not told as newly off the page; but a
  // re-wrap may still take words it showed there off it.
  if (!t.onPageWas.empty()) {
    const std::string lost = xqTLGalleyOffPageWords(t.galley, nullptr, &t.onPageWas);
    if (!lost.empty()) {
      const XQRect named = NamedFrame(t);
      char text[240];
      std::snprintf(text, sizeof text,
                    "Off page: the text of the text box at %.0f, %.0f on page %d already reached past the edge of the "
                    "page, and the edit took words past it that are not shown there",
                    double(named.left), double(named.top), int(page_number + 1));
      warnings->emplace_back(1, text + lost);
    }
  }
  // Within the room, a box kept to its own fitting may still hold lines
  // past its foot: they are not shown either.
  char name[64], text[320];
  const XQRect named = NamedFrame(t);
  std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(named.left), double(named.top),
                int(page_number + 1));
  // Told as overset, the box is named already; within its room, its
  // growth or its setting smaller may still have taken a line off the row
  // it shared with another box's line beside it.
  float down = 0, left = 0, top = 0;
  if (const int n = xqTLGalleyLeftRowsBeside(t.galley, t.textBefore, foot_line, &down, &left, &top); n > 0) {
    std::snprintf(text, sizeof text,
                  "Moved: %d %s of the text box %s moved %s %.2f points, out of the row %s stood in beside the text "
                  "box at %.0f, %.0f",
                  n, n == 1 ? "paragraph" : "paragraphs", name, down >= 0 ? "down" : "up", double(std::fabs(down)),
                  n == 1 ? "it" : "they", double(left), double(top));
    warnings->emplace_back(15, text);
  }
  if (xqTBOversetMessage(t.galley, name, text, sizeof text)) {
    warnings->emplace_back(1, text);
    return false;
  }
  wrappedAtDefaultStop(t, name, warnings);
  runsPastColumnFoot(t, page_number, warnings);
  return true;
}

// The pictures and filled figures of a page, read once for the boxes of
// the page whose text moved (none for a page where none did).
struct PagePictures {
  XQPage* page = nullptr;
  std::vector<XQDisplayRect> list;
  const std::vector<XQDisplayRect>& Of(XQPage* p) {
    if (p != page) {
      list = xqTLPagePictures(p);
      page = p;
    }
    return list;
  }
};

// A box held to its room may still print over what stands beside it: text
// grown sideways into another box's text or into text no box holds, or
// over a form field's widget (along its line, or down into a field below).
// Nothing holds it there, neither the other text (a box beside is no room
// below) nor a widget (an annotation, no box at all). Nor does anything
// hold its own lines apart where the reflow keeps a line's place: a
// paragraph grown a line over the next one's first line, a line set at a
// raised match's rise over the line above. Checked once every box of the
// page is held, as one held later may move another; reported as the
// import reports it, naming the page and the box, and the fields.
// `ink`: the box's ink as it stands, read once for all checks of its
// glyphs. `moved`: some of its shown lines no longer stand as they stood;
// only then can it print over a picture or a drawn figure it did not
// print over before (an icon beside a note, a shaded square), which no
// room below holds it from. `past`: how far a box still past its room runs
// past it; the warning gives the larger figure.
void overOtherText(const TouchedBox& t, int32_t page_number, XQLooseTextByPage* loose, XQLineIndex* lines,
                   const XQGalleyInk* ink, bool moved, PagePictures* pictures,
                   std::vector<std::pair<int32_t, std::string>>* warnings, float past = 0) {
  // Lines held past its foot are not drawn, and print over nothing.
  XQGalleyInk shown_ink;
  const XQGalleyInk* shown = ink;
  if (xqTLGalleyHasOversetLine(t.galley)) {
    xqTLReadShownGalleyInk(t.galley, &shown_ink);
    shown = &shown_ink;
  }
  const XQDrawnOver drawn = xqTLGalleyNewlyDrawnOver(loose, t.galley, t.drawnOver, lines, shown);
  const XQLinesOver own = xqTLLinesOverOf(*shown);
  float run = std::max(drawn.run, xqTLLinesNewlyOver(own, t.linesOverWas));
  XQPage* page = moved ? xqTLGalleyPage(t.galley) : nullptr;
  // Its shown glyphs now read as they were read before, with half a point
  // of slack, as the check of the page's marks allows.
  constexpr float kSlack = 0.5f;
  // The pictures it reaches now and before, for the words a warning names.
  std::vector<XQPictureOver> pictures_now, pictures_was;
  float picture_run = 0;
  if (page) {
    const std::vector<XQDisplayRect>& shown = pictures->Of(page);
    if (!shown.empty()) {
      XQInkCover now;
      xqTLNoteInkCover(t.galley, *ink, &now);
      std::vector<XQPictureOver> was =
          t.picturesWas ? xqTLCoverOverPictures(page, t.inkWas, *t.picturesWas, kSlack) : std::vector<XQPictureOver>{};
      // A box another pushed down the page moved with what lay below it,
      // a picture under its text too: the picture its text lay on, moved
      // as far as its frame, is no new one.
      const XQRect frame = xqRectNormalised(t.galley->group.header.bbox), frame_was = xqRectNormalised(t.frame);
      const XQDisplayRect at = xqPageRectToDisplay(page, frame), at_was = xqPageRectToDisplay(page, frame_was);
      const float dx = at.left - at_was.left, dy = at.top - at_was.top;
      if (std::fabs(dx) > 0.01f || std::fabs(dy) > 0.01f) {
        for (size_t k = 0, n = was.size(); k < n; ++k) {
          XQPictureOver o = was[k];
          o.top += dy;
          o.bottom += dy;
          o.left += dx;
          o.right += dx;
          was.push_back(o);
        }
      }
      // A backdrop carried with its line stands under it as it stood.
      for (const XQDisplayRect& f : t.carried.fills) was.push_back(XQPictureOver{f.top, f.left, f.bottom, f.right, 0});
      pictures_now = xqTLCoverOverPictures(page, now, shown, kSlack);
      picture_run = xqTLNewlyOverPictures(pictures_now, was);
      run = std::max(run, picture_run);
      pictures_was = std::move(was);
    }
  }
  const std::vector<XQWidgetOver> fields = xqTLFieldsNewlyOver(t.galley, t.widgets.get(), t.widgetsWas, &run);
  run = std::max(run, past);
  if (run > 0) {
    // The text it now prints over named by its words, as the style
    // commands name it: the count of points alone reads as lines held past
    // the foot, where these are drawn over other text.
    std::string text = xqTLOversetOverMessage(run, page_number, NamedFrame(t), fields, t.widgets.get(), t.galley);
    const std::string named = xqTLOversetOverNamed(loose, t.galley, t.drawnOver, lines, *shown, drawn.run > 0, own,
                                                   t.linesOverWas, !fields.empty() && t.widgets);
    text += named;
    // And the words run into a picture or filled figure, as the import
    // names them: the points alone read as lines held past the foot.
    if (picture_run > 0) {
      const bool first = (fields.empty() || !t.widgets) && named.empty();
      text += xqTLPicturesOverText(xqTLLinesNewlyOverPictures(t.galley, pictures_now, pictures_was, kSlack), first);
    }
    warnings->emplace_back(1, std::move(text));
    return;
  }
  if (!own.known) {
    // Too many glyphs to compare: the box is not said to fit.
    warnings->emplace_back(1, xqTLLinesOverNotCheckedMessage(int(page_number + 1), NamedFrame(t).left,
                                                             NamedFrame(t).top));
  }
  if (!drawn.known) {
    // Too much text about it to compare it all: the box is not said to
    // stay clear of it.
    warnings->emplace_back(1, xqTLDrawnOverNotCheckedMessage(int(page_number + 1), NamedFrame(t).left,
                                                             NamedFrame(t).top));
  }
}

// Text a replace moved may now stand under a fill or picture painted after
// it, or across a rule or ornament it did not cross: the box fits its room
// and prints over no text, yet words are lost from view. Told as the style
// commands tell it, naming the box by its place and page.
// Whether the check of a box's lines against the page's marks has
// anything to say.
bool marksMetSay(const XQMarksMet& met) {
  return met.hiddenLines > 0 || met.crossedLines > 0 || met.offGroundLines > 0 || met.offLightLines > 0 ||
         met.clipTrimmedLines > 0;
}

void marksMetWarnings(const XQMarksMet& met, const XQRect& frame, int32_t page_number,
                      std::vector<std::pair<int32_t, std::string>>* warnings) {
  if (!marksMetSay(met)) return;
  char name[64];
  std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(frame.left), double(frame.top),
                int(page_number + 1));
  for (std::string& text : xqTLMarksMetMessages(met, name, int(page_number + 1))) {
    warnings->emplace_back(15, std::move(text));
  }
}

// The boxes a growing box pushed down the page while a page's boxes are
// finished, their own text not replaced: told as a replaced box's would be,
// naming each by its place before the push. A replaced box is checked as
// one anyway.
struct PushedBoxes {
  PushedBoxes(const std::vector<const TouchedBox*>* b, XQLooseTextByPage* loose, XQLineIndex* lines)
      : boxes(b), seen(loose, lines) {}
  const std::vector<const TouchedBox*>* boxes;
  std::unordered_set<const XQGalley*> replaced;  // read at the first push
  XQPushedBoxes seen;
  // Every box pushed, replaced ones too, for the answer's note of what moved.
  struct Move {
    size_t by = 0;  // the box whose growth first pushed it
    const XQGalley* galley = nullptr;
    XQRect frame{};  // before the push (page space, normalised)
    float down = 0;  // how far it went in all
    // Where its text began before the push (page space): what the note of
    // the push names it by; its frame's top left corner where it had none.
    float namedLeft = 0, namedTop = 0;
  };
  std::vector<Move> moves;
  // The watch of the growth of boxes[by].
  XQPushWatch For(size_t by) {
    return [this, by](XQGalley* g, bool moved, float amount) { Heard(by, g, moved, amount); };
  }
  void Heard(size_t by, XQGalley* g, bool moved, float amount) {
    // A box left waiting is read as converted before it first moves.
    yzvFinishWaitingBox((*boxes)[by]->page, &g->group.header);
    try {
      auto it = std::find_if(moves.begin(), moves.end(), [&](const Move& m) { return m.galley == g; });
      if (it == moves.end()) {
        moves.push_back({by, g, xqRectNormalised(g->group.header.bbox), 0});
        it = moves.end() - 1;
        it->namedLeft = it->frame.left;
        it->namedTop = it->frame.top;
        if (float left = 0, top = 0; xqTLGalleyTextStart(g, &left, &top)) {
          it->namedLeft = left;
          it->namedTop = top;
        }
      }
      if (moved) it->down += amount;
      if (replaced.empty()) {
        for (const TouchedBox* t : *boxes) replaced.insert(t->galley);
      }
    } catch (const std::bad_alloc&) {
      // Out of memory: the box is not known as it stood, and not checked.
      replaced.clear();
      return;
    }
    if (replaced.count(g)) return;
    const TouchedBox& t = *(*boxes)[by];
    seen.Heard(by, t.galley, t.widgets, g, moved, amount);
  }
};

// A box whose growth pushed the boxes below it down the page: the answer
// names them and how far, as the style commands name a push, where the
// box says it fits; one still overset has said so. Its text set smaller
// to fit all the same (a title wrapped onto a second line, then held to
// one), the note says so: what lies below moved for room its smaller text
// may not need. A box that stood as one line (a running header, a label)
// names what its growth moved, pictures and drawn shapes too; one whose
// rows no longer stand beside the lines they stood beside (labels beside
// their values, one label wrapped) says that first.
void movedBelow(const TouchedBox& t, size_t by, const std::vector<PushedBoxes::Move>& moves, int32_t page_number,
                std::vector<std::pair<int32_t, std::string>>* said) {
  bool reduced = false, overset = false;
  for (const auto& [code, text] : *said) {
    overset = overset || code == 1;
    reduced = reduced || (code == 50 && xqReplaceIsSizeReducedMessage(text));
  }
  // One still overset was set smaller, but not to fit: its warning says so.
  if (overset) reduced = false;
  // A box of one line that grew names what its growth moved below it,
  // whatever else is said of it or of the boxes it pushed; the notes below
  // say more where its text was then set smaller or its rows came apart.
  if (!reduced && !t.pushedBelow.empty() && xqTLGalleyRowsApart(t.galley, t.textBefore) == 0) {
    said->emplace_back(15, t.pushedBelow);
    return;
  }
  if (overset) return;
  XQTextBefore::Fence first{};
  int lines = 0;
  const int apart = xqTLGalleyRowsApart(t.galley, t.textBefore, &first, &lines);
  if (apart > 0) {
    char rows[80];
    if (lines != t.textBefore.lines) {
      std::snprintf(rows, sizeof rows, "its %d lines are now %d", t.textBefore.lines, lines);
    } else {
      std::snprintf(rows, sizeof rows, "%d of its lines left the row they shared with it", apart);
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "Moved: the text box at %.0f, %.0f on page %d no longer stands beside the text at %.0f, %.0f "
                  "row by row (%s)",
                  double(NamedFrame(t).left), double(NamedFrame(t).top), int(page_number + 1), double(first.left),
                  double(first.top), rows);
    said->emplace_back(15, text);
  }
  // What its growth pushed down is named whether or not its text was set
  // smaller: a push told nowhere left an answer of OK over boxes that
  // moved, where the style commands name the same push. Once only: the
  // note of boxes pushed out of their rows names them already.
  if (std::any_of(said->begin(), said->end(), [](const auto& w) {
        return w.first == 15 && w.second.rfind("Moved: ", 0) == 0 && w.second.find(" pushed down ") != std::string::npos;
      })) {
    return;
  }
  constexpr size_t kNamed = 5;
  size_t count = 0;
  float least = 0, most = 0;
  std::string named;
  for (const PushedBoxes::Move& m : moves) {
    if (m.by != by || !(m.down > 0.005f)) continue;
    least = count ? std::min(least, m.down) : m.down;
    most = std::max(most, m.down);
    if (count++ >= kNamed) continue;
    char at[48];
    std::snprintf(at, sizeof at, "%s%.0f, %.0f", count > 1 ? "; " : "", double(m.namedLeft), double(m.namedTop));
    named += at;
  }
  if (count == 0) return;
  if (count > kNamed) named += " and " + std::to_string(count - kNamed) + " more";
  const bool one = count == 1;
  char text[240];
  std::snprintf(text, sizeof text,
                "Moved: %zu %s below the text box at %.0f, %.0f on page %d %s pushed down %s%.2f points as it grew%s "
                "(the %s at ",
                count, one ? "text box" : "text boxes", double(NamedFrame(t).left), double(NamedFrame(t).top),
                int(page_number + 1),
                one ? "is" : "are", most - least > 0.005f ? "up to " : "", double(most),
                reduced ? ", though its text was then set smaller to fit" : "", one ? "text box" : "text boxes");
  said->emplace_back(15, text + named + ")");
}

// The checks of a pushed box once its page's boxes are finished.
void pushedChecks(const XQPushedBox& p, int32_t page_number, XQLooseTextByPage* loose, XQLineIndex* lines,
                  XQGalleyInk* ink, std::vector<std::pair<int32_t, std::string>>* warnings,
                  std::vector<std::pair<const XQGalley*, std::string>>* box_warnings) {
  const XQPushedFound found = xqTLCheckPushedBox(p, loose, lines, ink);
  if (!found.checked) return;
  std::string over = xqTLPushedOverMessage(p, found, page_number);
  if (!over.empty()) {
    warnings->emplace_back(1, std::move(over));
    box_warnings->emplace_back(p.galley, warnings->back().second);
  }
  marksMetWarnings(found.marks, p.frame, page_number, warnings);
  if (found.hidden > 0) {
    char name[64];
    std::snprintf(name, sizeof name, "at %.0f, %.0f", double(p.frame.left), double(p.frame.top));
    warnings->emplace_back(15, xqTLHiddenPastClipMessage(found.hidden, name, int(page_number + 1)));
  }
}

// A box's shown text split from the page number or running footer it
// holds as its last line (as footLine reads it): the page's analysis read
// that line and the body over it as one box, where the page's other
// numbers and footers stand on their own. The body and the line as blocks
// of the page's text; false for any other box. Upright pages only (line
// boxes are display space there). `kept`: the line was put back under
// text grown down to it (it stood apart before).
bool splitFootLine(XQGalley* g, const XQMarginPages::Page& p, bool kept, XQTextBlock* body, XQTextBlock* number) {
  XQTextLine *last = nullptr, *over = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    over = last;
    last = l;
  }
  if (!last || !over) return false;
  const XQRect n = xqRectNormalised(last->bbox), o = xqRectNormalised(over->bbox);
  if (!footLine(last, n, o, p.cropBottom, p.width, p.height, kept)) return false;
  *number = XQTextBlock{n.top, n.bottom, n.top - n.bottom, true, n.left, n.right};
  *body = XQTextBlock{};
  bool any = false;
  walked = 0;
  for (XQTextLine* l = g->firstLine; l && l != last && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    const XQRect b = xqRectNormalised(l->bbox);
    if (!any || b.bottom < body->bottom) {
      body->bottom = b.bottom;
      body->line = b.top - b.bottom;
      body->upright = b.right - b.left > b.top - b.bottom;
    }
    body->top = any ? std::max(body->top, b.top) : b.top;
    body->left = any ? std::min(body->left, b.left) : b.left;
    body->right = any ? std::max(body->right, b.right) : b.right;
    any = true;
  }
  // The box's lowest line, under all its others.
  return any && body->bottom >= n.top;
}

// A page's boxes finished (`here`, among `boxes`; `said` and `fitted` by
// the boxes' order, `box_warnings` what pushed boxes were told): where its
// body ended before, footers and page numbers left out, and the box of its
// body that now ends lowest, for the note of a body grown or pushed into
// the bottom margin once the batch is done.
void noteMargin(const std::vector<const TouchedBox*>& boxes, const std::vector<size_t>& here,
                const std::vector<PushedBoxes::Move>& moves, const std::vector<char>& fitted,
                const std::vector<std::vector<std::pair<int32_t, std::string>>>& said,
                const std::vector<std::pair<const XQGalley*, std::string>>& box_warnings, int32_t number,
                XQLineIndex* lines, XQMarginPages* margins) {
  const TouchedBox& first = *boxes[here.front()];
  XQPage* page = xqTLGalleyPage(first.galley);
  if (!page || !first.page) return;
  // Measured in the frame the text reads in, where its growth pushed: on a
  // page its /Rotate shows turned, down its lines' own space, as upright.
  const XQReadingFrameMap frame{page, xqTLGalleyReadingQuadrant(first.galley)};
  const XQDisplayRect c = frame.FromContent(xqPageGetCropBox(page));
  XQMarginPages::Page p;
  p.number = number;
  p.cropBottom = std::min(c.top, c.bottom);
  p.height = std::max(c.top, c.bottom) - p.cropBottom;
  p.width = std::fabs(c.right - c.left);
  p.quadrant = xqPageGetQuadrant(page);
  if (!(p.height > 0)) return;
  // Each box's text before and now; a box pushed down stood as far higher.
  struct Box {
    XQGalley* galley;
    XQTextBlock was, now;
    bool shownWas, shownNow;
    XQRect frameWas;  // content space
    int touched;      // among `boxes`, or -1
  };
  std::vector<Box> list;
  for (XQVisual* v : yzvPageTextBoxes(first.page)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed) continue;
    Box b{g, {}, {}, false, false, xqRectNormalised(g->group.header.bbox), -1};
    const auto t = std::find_if(here.begin(), here.end(), [&](size_t i) { return boxes[i]->galley == g; });
    const auto m = t != here.end() ? moves.end()
                                   : std::find_if(moves.begin(), moves.end(), [&](const auto& x) { return x.galley == g; });
    // A box that stayed, wholly in the page's upper half, is neither the
    // body's foot nor a footer: its frame stands for its text, unread.
    const XQDisplayRect at = frame.FromContent(b.frameWas);
    if (t == here.end() && m == moves.end() && std::min(at.top, at.bottom) > p.cropBottom + 0.5f * p.height) {
      b.now = XQTextBlock{std::max(at.top, at.bottom), std::min(at.top, at.bottom), 0, true};
      b.shownNow = true;
    } else {
      b.shownNow = xqTLGalleyTextBlockAsRead(g, frame, &b.now);
    }
    b.was = b.now;
    b.shownWas = b.shownNow;
    // A page number or footer the box holds under its body counts as the
    // page's other numbers and footers do, apart from the body.
    XQTextBlock body_now, number_now;
    const bool split = b.shownNow && b.now.line > 0 && p.quadrant == 0 && !frame.Turned() &&
                       b.now.bottom < p.cropBottom + 0.25f * p.height &&
                       splitFootLine(g, p, t != here.end() && boxes[*t]->numberKept != 0, &body_now, &number_now) &&
                       // An edited box's line stood so before: its growth took it down, or it stands where
                       // the box's text ended.
                       (t == here.end() || boxes[*t]->footLineMoved ||
                        (std::fabs(boxes[*t]->textBottom - number_now.bottom) <= 0.5f &&
                         footLineBefore(*boxes[*t], xqTLGalleyLastLine(g), p.cropBottom, p.width, p.height)));
    Box n = b;
    if (split) {
      b.now = b.was = body_now;
      n.now = n.was = number_now;
    }
    if (t != here.end()) {
      const TouchedBox& tb = *boxes[*t];
      b.touched = int(*t);
      b.frameWas = xqRectNormalised(tb.frame);
      b.shownWas = tb.hadText;
      const bool known = tb.textWas.top != 0 || tb.textWas.bottom != 0;
      b.was = XQTextBlock{known ? std::max(tb.textWas.top, tb.textWas.bottom) : tb.textBottom, tb.textBottom, b.now.line};
      if (frame.Turned()) {
        // Its text as shown then, or its frame, taken into the frame.
        const XQDisplayRect r = known ? frame.FromShown(tb.textWas) : frame.FromContent(tb.frame);
        b.was.top = known ? r.top : r.bottom;
        b.was.bottom = r.bottom;
      }
      if (split) {
        // The number stood where the box's text ended; the body over it
        // ended as much higher as the growth took the number down, or as
        // it went down before the number was put back.
        const float by = tb.numberKept != 0 ? tb.numberKept : tb.textBottom - number_now.bottom;
        b.was.bottom = body_now.bottom + by;
        b.was.line = body_now.line;
        n.touched = b.touched;
        n.frameWas = b.frameWas;
        n.shownWas = tb.hadText;
        n.was.bottom = tb.textBottom;
        n.was.top = tb.textBottom + number_now.line;
      }
    } else if (m != moves.end()) {
      b.frameWas = m->frame;
      b.was.top += m->down;
      b.was.bottom += m->down;
      n.frameWas = m->frame;
      n.was.top += m->down;
      n.was.bottom += m->down;
    }
    if (b.shownWas || b.shownNow) list.push_back(b);
    if (split && (n.shownWas || n.shownNow)) list.push_back(n);
  }
  std::vector<XQTextBlock> was;
  std::vector<size_t> of;  // in `list`
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].shownWas) continue;
    was.push_back(list[i].was);
    of.push_back(i);
  }
  if (was.empty()) return;
  const std::vector<char> footers = xqTLPageFooters(was, p.cropBottom, p.height);
  std::vector<char> is_footer(list.size(), 0);
  bool body = false;
  for (size_t k = 0; k < was.size(); ++k) {
    p.lowestWas = k ? std::min(p.lowestWas, was[k].bottom) : was[k].bottom;
    if (footers[k]) {
      is_footer[of[k]] = 1;
      p.TakeFooter(was[k].top);
      continue;
    }
    p.footWas = body ? std::min(p.footWas, was[k].bottom) : was[k].bottom;
    body = true;
  }
  if (!body) return;
  // Where the body reached across: its text, or the frame of a box not
  // read (it stayed high on the page).
  p.cropLeft = c.left;
  p.cropRight = c.right;
  for (size_t k = 0; k < was.size(); ++k) {
    if (footers[k]) continue;
    const Box& b = list[of[k]];
    const XQDisplayRect f = frame.FromContent(b.frameWas);
    const float left = b.was.right > b.was.left ? b.was.left : f.left;
    const float right = b.was.right > b.was.left ? b.was.right : f.right;
    p.bodyLeft = p.across ? std::min(p.bodyLeft, left) : left;
    p.bodyRight = p.across ? std::max(p.bodyRight, right) : right;
    p.across = true;
  }
  // The box of the body that now ends lowest; a footer only where a push
  // took it down.
  const Box* lowest = nullptr;
  for (const Box& b : list) {
    const bool footer = is_footer[size_t(&b - list.data())];
    if (b.shownNow && (!footer || b.now.bottom < b.was.bottom - 1) && (!lowest || b.now.bottom < lowest->now.bottom)) {
      lowest = &b;
    }
  }
  // Lines turned a quarter grow along themselves, down the page.
  if (!lowest || !lowest->now.upright) return margins->Noted(p, nullptr);
  const bool footer = is_footer[size_t(lowest - list.data())];
  // Lower than the page's text ended before the batch, or nothing to say.
  const XQMarginPages::Page* before = margins->Of(number);
  const XQMarginPages::Page& stood = before ? *before : p;
  if (!(lowest->now.bottom < (footer ? stood.lowestWas : stood.footWas) - 1)) return margins->Noted(p, nullptr);
  // The body, not a short block low on the page.
  const XQDisplayRect lowest_frame = frame.FromContent(lowest->frameWas);
  if (!footer && !(std::max(lowest_frame.top, lowest_frame.bottom) > p.cropBottom + 0.2f * p.height)) {
    return margins->Noted(p, nullptr);
  }
  // A picture reaching lower tells of a text area reaching lower too.
  for (const XQDisplayRect& shown : xqTLPageRoomPictures(page, lines)) {
    const XQDisplayRect q = frame.FromShown(shown);
    if (std::min(q.top, q.bottom) < (footer ? p.lowestWas : p.footWas) - 1) return margins->Noted(p, nullptr);
  }
  // A box that does not fit, or prints over other text, has said so.
  if (lowest->touched >= 0) {
    const size_t i = size_t(lowest->touched);
    if (!fitted[i] || std::any_of(said[i].begin(), said[i].end(), [](const auto& w) { return w.first == 1; })) {
      return margins->Noted(p, nullptr);
    }
  } else if (std::any_of(box_warnings.begin(), box_warnings.end(),
                         [&](const auto& w) { return w.first == lowest->galley; })) {
    return margins->Noted(p, nullptr);
  }
  XQMarginPages::Grown g{number, lowest->now.bottom, lowest->frameWas.left, lowest->frameWas.top, footer};
  g.lineWas = lowest->was.line;
  if (!footer) {
    std::vector<XQTextBlock> footers_now;
    for (size_t i = 0; i < list.size(); ++i) {
      if (is_footer[i] && list[i].shownNow) footers_now.push_back(list[i].now);
    }
    g.intoFooter = xqTLBlockIntoFooters(lowest->now, footers_now);
  }
  margins->Noted(p, &g);
}

// The open page's edit for replacements never undone: each match's own
// edit nests in it, none captures the page's text, and the edit ends as
// the search leaves the page. A match whose new text the font cannot show
// still leaves its old text whole (the insertion keeps its line aside).
// The copies of the page's lines its reflows made are kept while the
// search stays on the page: a paragraph is reflowed after each of its
// replacements, and its other lines read the same each time. They go as
// the search leaves the page, which may then be let go with its lines.
struct PageStep {
  std::unique_ptr<XQUndoEdit> edit;
  XQPage* page = nullptr;
  XQJLineMemoScope* lines = nullptr;
  HeldBoxes* held = nullptr;
  void Begin(XQPage* p) {
    if (edit && page == p) return;
    End();
    edit = std::make_unique<XQUndoEdit>(xqPageGetDoc(p), "Replace");
    edit->MarkTextEdit();
    edit->KeepNothing();
    // Kept nothing, the page's replaces are not undone: an undo says so,
    // where it undid an earlier edit of the page in their place.
    xqDocUndoNoteUnkept(xqPageGetDoc(p), p, "the replaced text");
    page = p;
  }
  void End() {
    xqReplaceFlushReflow();
    if (edit) edit->Commit();
    edit.reset();
    page = nullptr;
    if (lines) lines->Clear();
    if (held) held->Forget();
  }
  static void Leave(void* data) { static_cast<PageStep*>(data)->End(); }
};

// A batch that holds no page for a later search of its own (ReplaceTextInPdf,
// the server's replace): a page the search leaves is finished (its boxes
// fitted and held to their room), written into its content and let go with
// its model, so that the batch holds one page's model at a time rather than
// every page's to the end. Right before a save every page is written, and
// one the search cannot let go waits for the save as before; otherwise a
// page that cannot go stays as it is, and with nothing after the batch
// that reads or saves the pages, a page goes with its edits unwritten.
struct LeftPages {
  YzvLeftPages mode = YzvLeftPages::kKeep;
  YzvFind* find = nullptr;
  xqReplaceInfo* info = nullptr;
  PageStep* step = nullptr;
  std::vector<TouchedBox>* touched = nullptr;
  XQLooseTextByPage* loose = nullptr;
  XQLineIndex* lines = nullptr;
  XQMarginPages* margins = nullptr;
  std::vector<std::pair<int32_t, std::string>> capped;  // by page number
  // The page's new text holds a variation selector, which its glyph keeps
  // and the page's content does not: read again from that, it would lose it.
  bool variations = false;
  int status = 0;
  static void Leave(void* data) { static_cast<LeftPages*>(data)->Done(); }
  void Done();
  void finishWaitingBoxes(YZVPage* page, bool moved_only) {
    const int finished = yzvFinishWaitingBoxes(page, moved_only);
    if (finished && !status) status = finished;
  }
};

}  // namespace

std::u16string yzvReplaceAdaptCase(const std::u16string& shown, const std::u16string& replacement) {
  // A replacement typed with a capital of its own says how it is to read:
  // "Data Model and Schema" keeps its small "and" over any match. Only one
  // typed all in small letters takes the match's case.
  if (std::any_of(replacement.begin(), replacement.end(),
                  [](ichar c) { return yzvIsUpperLetter(int32_t(c)) != 0; }))
    return replacement;
  // A ligature reads as its letters: the "fi" ligature has no capital of
  // its own, so "fine" read as a word in capitals.
  std::u16string matched;
  for (ichar c : shown) {
    const char* letters = yzvLigatureText(c);
    if (!letters) {
      matched += c;
      continue;
    }
    for (; *letters; ++letters) matched += ichar(static_cast<unsigned char>(*letters));
  }
  if (matched.empty() || !yzvIsUpperLetter(int32_t(matched[0]))) return replacement;
  const bool lower_after = std::any_of(matched.begin() + 1, matched.end(),
                                       [](ichar c) { return yzvIsLowerLetter(int32_t(c)) != 0; });
  std::u16string out = replacement;
  if (!lower_after) {
    for (ichar& c : out) c = yzvToUpper(c);
    return out;
  }
  // Only a match in title case (several words, each capitalised) gives the
  // replacement a capital on every word; a capitalised word or a sentence
  // gives it one on its first letter, so "Censored" -> "censored or lost"
  // reads "Censored or lost", not "Censored Or Lost".
  int words = 0;
  bool title = true, start = true;
  for (ichar c : matched) {
    if (yzvIsSpaceChar(int32_t(c)) || c == u' ') {
      start = true;
      continue;
    }
    if (start && yzvIsAlpha(int32_t(c))) {
      ++words;
      title = title && yzvIsUpperLetter(int32_t(c));
    }
    start = false;
  }
  title = title && words > 1;
  start = true;
  for (ichar& c : out) {
    if (start && yzvIsAlpha(int32_t(c))) {
      c = yzvToUpper(c);
      if (!title) break;
    }
    start = yzvIsSpaceChar(int32_t(c)) || c == u' ';
  }
  return out;
}

namespace {

// Fitting and the room for the box, after its page's last match; *fits
// says whether it was held to its room with nothing to report.
int finishBox(const TouchedBox& t, YzvFind* find, xqReplaceInfo* info, XQLineIndex* lines, const XQPushWatch* pushed,
              bool* fits, float* past) {
  *fits = false;
  *past = 0;
  const bool in_place = t.setInPlace && !t.flowed && !info->collect;
  if (t.setLater && t.galley->firstLine && !in_place) {
    // A paragraph several matches changed is set as one set match by match
    // at once: keeping its lines' own breaks where their gaps take it.
    std::vector<const XQTextVisual*> several;
    for (size_t i = 0; i < t.laterEnds.size(); ++i) {
      const XQTextVisual* end = t.laterEnds[i];
      if (std::find(several.begin(), several.end(), end) != several.end()) continue;
      if (std::find(t.laterEnds.begin() + std::ptrdiff_t(i) + 1, t.laterEnds.end(), end) != t.laterEnds.end()) {
        several.push_back(end);
      }
    }
    const XQTLKeepOwnBreaksScope own_breaks(&several);
    if (const int status = xqTLReflowGalleyChain(t.galley->firstLine)) return status;
  }
  // A box whose text a fit of this session set smaller, edited again, is
  // fitted again from the size it had before: text that fits at a larger
  // size (the old text put back) takes it again, as far as that size.
  double scale_was = t.scaleWas;
  XQDoc* doc = t.galley->firstLine ? xqPageGetDoc(t.galley->firstLine->page) : nullptr;
  const bool own_fit = info->fitting || in_place || info->collect;
  double reduced_from = 1;
  const bool refit = !own_fit && doc &&
                     xqDocSizeReducedFrom(doc, t.galley->id, t.galley->textScale > 0 ? t.galley->textScale : 1.0,
                                          &reduced_from) &&
                     reduced_from > scale_was;
  if (refit) {
    if (const int status = xqTLGalleyScaleBack(t.galley, reduced_from)) return status;
    scale_was = t.galley->textScale > 0 ? t.galley->textScale : 1.0;
  }
  if (info->fitting && !in_place) {
    const int status = xqReplaceApplyFitting(t.galley->firstLine, *info->fitting);
    if (status) return status;
  }
  // An alignment the command names is set as told.
  // Set once its room is settled: a fit that sets it smaller breaks its
  // lines anew from the frame's start, and lines moved before it were
  // broken short at their moved starts.
  const bool set_about_middle = t.centred && !in_place && !info->collect && (!info->align || info->align == 'C');
  if (t.tabColumn.kind && !in_place && !info->collect && !info->align) xqTLKeepTabColumn(t.galley, t.tabColumn);
  if (!info->collect) {
    // A box put into the rectangle it was given keeps it, as its own
    // fitting would: nothing below is pushed for it.
    const bool held = info->fitting != nullptr || xqTLGalleyHoldsGivenFrame(t.galley);
    *fits = in_place || holdToRoom(t, held, t.page ? t.page->number : find->currentPage,
                                   &info->warnings, lines, pushed, past);
    if (set_about_middle) xqTLSetAboutMiddle(t.galley, t.centredMiddle);
    // Its lines set where they now stand, the clips about their runs go
    // with them.
    const size_t had = t.carried.marks.size();
    if (const int status = xqTLCarryLineClips(t.galley, t.lineClips, &t.carried)) return status;
    if (t.carried.marks.size() > had) lines->Moved();
    // The pictures that mark its paragraphs follow them.
    if (std::string left = xqTLKeepMarkPictures(t.galley, t.markPictures, &t.carried); !left.empty()) {
      info->warnings.emplace_back(1, std::move(left));
    }
    if (!t.markPictures.pictures.empty() || !t.markPictures.inLine.empty() || !t.markPictures.shades.empty()) {
      lines->Moved();
    }
    // A link or highlight over words the replacement moved or set smaller
    // stays on them; held with them past the foot, it is hidden there.
    std::string not_followed;
    xqTLFollowLinkWords(xqTLGalleyPage(t.galley), t.galley, t.links, false, &not_followed, false, nullptr, true);
    if (!not_followed.empty()) {
      const int32_t number = t.page ? t.page->number : find->currentPage;
      // Code 50, as the import gives this warning (it went out with the
      // page's index as its code).
      info->warnings.emplace_back(50, "Page " + std::to_string(number + 1) + ": " + not_followed);
    }
    // An object held in its lines between two words, left where it was
    // while the words about it were set anew: named with the words it
    // stood between.
    if (!t.inlineHeld.empty()) {
      WarnInlineMoved(t.galley, t.inlineHeld, NamedFrame(t), int((t.page ? t.page->number : find->currentPage) + 1),
                      &info->warnings);
    }
    // Text set smaller to fit reads as the file's own size unless told:
    // the answer names the box and how far its text was reduced. A box
    // still overset says so with its warning that it does not fit.
    double scale = 1;
    bool reduced = xqReplaceFitSetSmaller(t.galley, scale_was, &scale);
    if (refit && reduced) {
      // Fitted again from the size before an earlier fit, the text is told
      // against the size it had when this edit began: smaller than that,
      // by the share it was left at; else it was not set smaller at all.
      const double began = t.scaleWas > 0 ? t.scaleWas : 1.0;
      reduced = scale < began - 1e-4;
      scale = reduced ? scale / began : 1;
    }
    if (!own_fit && doc) {
      // Its own fitting's scale is the box's own; a hold's is noted, to be
      // given back should the text fit larger again.
      const double box = t.galley->textScale > 0 ? t.galley->textScale : 1.0;
          if (box < scale_was - 1e-4) {
        xqDocNoteSizeReduced(doc, t.galley->id, scale_was, box);
      } else if (refit) {
        xqDocForgetSizeReduced(doc, t.galley->id);
      }
    } else if (doc) {
      xqDocForgetSizeReduced(doc, t.galley->id);
    }
    if (reduced) {
      const int number = int((t.page ? t.page->number : find->currentPage) + 1);
      const XQRect named = NamedFrame(t);
      info->warnings.emplace_back(50, xqReplaceSizeReducedMessage(scale, number, named.left, named.top));
    }
    // A word wider than all the room its line has is set across lines
    // between its letters, which a reader takes for two words: told, not
    // answered OK.
    const XQTextLine* broken = nullptr;
    if (linesEndingInWord(t.galley, &broken) > t.wordsBrokenWas && broken) {
      const int number = int((t.page ? t.page->number : find->currentPage) + 1);
      char at[96];
      std::snprintf(at, sizeof at, " on page %d in the text box at %.0f, %.0f", number, double(t.frame.left),
                    double(t.frame.top));
      info->warnings.emplace_back(1, "Word broken: a word wider than its line's room" + std::string(at) +
                                         " is set across lines between its letters, from “" +
                                         xqTLLineWords(broken) + "”");
    }
  }
  if (!info->collect) {
    if (const int status = leaveCopies(t)) return status;
    // Copies of its text left with it may have taken what they clipped
    // (pictures, rules) with them.
    if (!t.glyphs.empty()) lines->Moved();
  }
  return 0;
}

void cappedWarning(const YZVPage* p, std::vector<std::pair<int32_t, std::string>>* out) {
  if (pageTextCapped(p)) out->emplace_back(p->number, yzvFindCappedWarning(p->number));
  if (const std::string line = pageLineLeftOff(p); !line.empty())
    out->emplace_back(p->number, yzvFindLeftOffWarning(p->number, line));
}

// A page whose boxes were converted without the run-around asked for.
void runaroundWarning(const YZVPage* p, std::vector<std::pair<int32_t, std::string>>* out) {
  const std::string why = yzvPageRunaroundWarning(p);
  if (!why.empty()) out->emplace_back(p->number, "Page " + std::to_string(p->number + 1) + ": " + why);
}

// The rows of the boxes' pages told as their edits' reflow left them,
// told again as their boxes are finished: a box widened along its line
// or set smaller may have brought a row wrapped by its grown cell back
// onto one line, each cell at its column. A warning no longer true goes.
void retellRows(const std::vector<const TouchedBox*>& boxes, xqReplaceInfo* info) {
  if (!info->rowColumns || info->rowColumns->told.empty()) return;
  std::vector<XQRowTold>& told = info->rowColumns->told;
  std::vector<const void*> pages;
  std::vector<const XQGalley*> galleys;
  for (const TouchedBox* t : boxes) {
    galleys.push_back(t->galley);
    if (XQPage* page = xqTLGalleyPage(t->galley)) pages.push_back(page);
  }
  std::sort(pages.begin(), pages.end());
  std::sort(galleys.begin(), galleys.end());
  std::vector<size_t> gone;  // the warnings no longer true
  std::vector<XQRowTold> rest;
  for (XQRowTold& r : told) {
    // A page let go before may share its address with one of these: its
    // rows were told as its own boxes were finished.
    if (!std::binary_search(pages.begin(), pages.end(), r.page)) {
      rest.push_back(std::move(r));
      continue;
    }
    const bool said = r.at != SIZE_MAX;
    if (!std::binary_search(galleys.begin(), galleys.end(), r.galley) ||
        (said && (r.at >= info->warnings.size() || info->warnings[r.at].second != r.said))) {
      continue;
    }
    const XQGalley* g = r.galley;
    if (g->removed || !g->firstLine) continue;
    std::string lost;
    const bool told_again = xqRowEditTellAgain(g->firstLine, r.row, &lost);
    yzvErrorClear();
    if (!told_again) continue;  // as it was told
    if (!said) {
      // Left whole by its edit, moved since.
      if (!lost.empty()) info->warnings.emplace_back(50, r.head + lost);
    } else if (lost.empty()) {
      gone.push_back(r.at);
    } else {
      info->warnings[r.at].second = r.head + lost;
    }
  }
  told = std::move(rest);
  std::sort(gone.begin(), gone.end());
  for (size_t k = gone.size(); k-- > 0;) {
    info->warnings.erase(info->warnings.begin() + std::ptrdiff_t(gone[k]));
    for (XQRowTold& r : told) {
      if (r.at > gone[k]) --r.at;
    }
  }
}

// The boxes finished lowest on its page first: one that grows moves what
// lies below it down, and a box below finished after it would be held to
// its frame as it stood before the move. Those that fit are then checked
// for text they print over. Their warnings keep the boxes' order.
int finishBoxes(const std::vector<const TouchedBox*>& boxes, YzvFind* find, xqReplaceInfo* info,
                XQLooseTextByPage* loose, XQLineIndex* lines, XQMarginPages* margins) {
  std::vector<std::pair<size_t, float>> key;  // the page's place among the boxes' pages, the frame's top
  std::unordered_map<const YZVPage*, size_t> pages;
  key.reserve(boxes.size());
  for (const TouchedBox* t : boxes) {
    const size_t at = pages.emplace(t->page, pages.size()).first->second;
    XQPage* page = xqTLGalleyPage(t->galley);
    key.emplace_back(at, page ? xqPageRectToDisplay(page, xqRectNormalised(t->frame)).top : 0.0f);
  }
  std::vector<size_t> order(boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<std::vector<std::pair<int32_t, std::string>>> said(boxes.size());
  std::vector<char> fitted(boxes.size(), 0);
  // A box still past its room: how far, and where its warning stands among
  // its own, for the check of its text over the text about it.
  std::vector<float> past(boxes.size(), 0);
  std::vector<size_t> past_said(boxes.size(), 0);
  PushedBoxes pushed(&boxes, loose, lines);
  int status = 0;
  for (size_t i : order) {
    const size_t had = info->warnings.size();
    bool fits = false;
    const XQPushWatch watch = pushed.For(i);
    status = finishBox(*boxes[i], find, info, lines, &watch, &fits, &past[i]);
    // Its lines (and its chain's) changed: the next check reads them again.
    lines->Changed(boxes[i]->galley);
    fitted[i] = fits;
    said[i].assign(std::make_move_iterator(info->warnings.begin() + std::ptrdiff_t(had)),
                   std::make_move_iterator(info->warnings.end()));
    if (past[i] > 0) {
      const auto at = std::find_if(said[i].begin(), said[i].end(), [](const auto& w) {
        return w.first == 1 && w.second.rfind("Overset by ", 0) == 0;
      });
      if (at == said[i].end()) {
        past[i] = 0;
      } else {
        past_said[i] = size_t(at - said[i].begin());
      }
    }
    info->warnings.erase(info->warnings.begin() + std::ptrdiff_t(had), info->warnings.end());
    if (status) break;
  }
  if (!status) retellRows(boxes, info);
  // The boxes each box's growth pushed first, by that box.
  const std::vector<XQPushedBox>& heard = pushed.seen.Pushed();
  std::vector<std::vector<const XQPushedBox*>> pushed_by(heard.empty() ? 0 : boxes.size());
  for (const XQPushedBox& p : heard) pushed_by[p.by].push_back(&p);
  XQGalleyInk ink;
  PagePictures pictures;
  for (size_t i = 0; i < boxes.size() && !status; ++i) {
    const TouchedBox& t = *boxes[i];
    const int32_t number = t.page ? t.page->number : find->currentPage;
    if (fitted[i] || past[i] > 0 || t.inkWas.read) xqTLReadGalleyInk(t.galley, &ink);
    // Its glyphs against the page's marks, which also tells whether its
    // shown lines moved at all; the box's own warnings come first.
    XQMarksMet met;
    if (t.inkWas.read) met = xqTLGalleyNewlyMeetsMarksPast(t.galley, ink, t.inkWas, lines, &t.carried);
    if (fitted[i]) {
      const size_t had = said[i].size();
      overOtherText(t, number, loose, lines, &ink, met.moved, &pictures, &said[i]);
      for (size_t k = had; k < said[i].size(); ++k) info->boxWarnings.emplace_back(t.galley, said[i][k].second);
    } else if (past[i] > 0) {
      // Its text may also print over a line of another box standing within
      // its frame further than it runs past its foot: its warning, where it
      // stood, gives the larger figure.
      std::vector<std::pair<int32_t, std::string>> over;
      overOtherText(t, number, loose, lines, &ink, met.moved, &pictures, &over, past[i]);
      if (!over.empty() && over.front().first == 1) {
        // What ran off the page is still said after it.
        std::string& text = said[i][past_said[i]].second;
        const size_t off = text.find("; off page: ");
        std::string now = std::move(over.front().second);
        if (off != std::string::npos) now += text.substr(off);
        text = std::move(now);
      }
    }
    // The frame the warnings name the box by is read only for one to give.
    if (t.inkWas.read && marksMetSay(met)) marksMetWarnings(met, NamedFrame(t), number, &said[i]);
    if (i < pushed_by.size()) {
      for (const XQPushedBox* p : pushed_by[i]) pushedChecks(*p, number, loose, lines, &ink, &said[i], &info->boxWarnings);
    }
    movedBelow(t, i, pushed.moves, number, &said[i]);
  }
  // Each page's body as it ended and ends, once all its boxes moved: a box
  // grown or pushed into the bottom margin is told at the batch's end.
  if (margins && !status && !info->collect && !info->fitting) {
    std::vector<std::pair<const YZVPage*, std::vector<size_t>>> by_page;
    for (size_t i = 0; i < boxes.size(); ++i) {
      auto at = std::find_if(by_page.begin(), by_page.end(), [&](const auto& x) { return x.first == boxes[i]->page; });
      if (at == by_page.end()) at = by_page.insert(by_page.end(), {boxes[i]->page, {}});
      at->second.push_back(i);
    }
    for (const auto& [page, here] : by_page) {
      noteMargin(boxes, here, pushed.moves, fitted, said, info->boxWarnings, page ? page->number : find->currentPage,
                 lines, margins);
    }
  }
  for (auto& w : said) {
    // A box found overset after all (printing over what stands beside it)
    // says that, and how far it was set smaller: its text was reduced,
    // but not to fit.
    const auto overset = std::find_if(w.begin(), w.end(), [](const auto& x) { return x.first == 1; });
    if (overset != w.end()) {
      std::string share;
      for (const auto& x : w) {
        if (x.first != 50 || !xqReplaceIsSizeReducedMessage(x.second) || !share.empty()) continue;
        const size_t from = x.second.find(" to ") + 4, to = x.second.find(" %", from);
        if (to != std::string::npos) share = x.second.substr(from, to + 2 - from);
      }
      if (!share.empty()) overset->second += "; font size reduced to " + share;
      std::erase_if(w, [](const auto& x) { return x.first == 50 && xqReplaceIsSizeReducedMessage(x.second); });
    }
    info->warnings.insert(info->warnings.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
  }
  // Text the file drew twice with a painting between keeps its second
  // drawing where it was: moved or changed, its glyphs leave it printing
  // there.
  // So does a picture the file drew as a rendering of a box's text.
  std::vector<XQPage*> seen;
  for (size_t i = 0; i < boxes.size() && !status && !info->collect; ++i) {
    XQPage* page = xqTLGalleyPage(boxes[i]->galley);
    if ((!xqPageHasUntiedCopies(page) && !xqPageHasTextShadows(page)) ||
        std::find(seen.begin(), seen.end(), page) != seen.end()) {
      continue;
    }
    seen.push_back(page);
    std::string left = xqPageUntiedCopiesLeft(page);
    if (!left.empty()) info->warnings.emplace_back(1, std::move(left));
    std::string shadows = xqPageTextShadowsLeft(page, false);
    if (!shadows.empty()) info->warnings.emplace_back(1, std::move(shadows));
  }
  return status;
}

void LeftPages::Done() {
  if (const int flushed = xqReplaceFlushReflow(); flushed && !status) status = flushed;
  YZVPage* page = find->page;
  const bool unwritten = mode == YzvLeftPages::kLetGo;
  const bool keeps_variations = variations && mode == YzvLeftPages::kWrite;
  variations = false;
  // Without a save next, a page that cannot go is left as the edits made
  // it, its boxes finished at the batch's end: one held by another (the
  // server's page in hand) keeps its numbers.
  if (status || !page || !page->engine || !find->pageStandsAlone || keeps_variations ||
      (mode != YzvLeftPages::kWriteForSave && !yzvFindCanDropPage(find, page, unwritten))) {
    // It stays with its model: a box left waiting is read as converted.
    if (page && page->engine) finishWaitingBoxes(page, false);
    step->End();
    return;
  }
  // The page's boxes are finished now, as the batch's end would, inside
  // the batch's step: like its replaces, their fitting is never undone, and
  // capturing every box's lines for an undo cost as much as the fitting.
  if (!step->edit) step->Begin(page->engine);
  std::vector<TouchedBox> rest;
  std::vector<const TouchedBox*> here;
  for (const TouchedBox& t : *touched) {
    if (t.page != page) {
      rest.push_back(t);
      continue;
    }
    here.push_back(&t);
  }
  status = finishBoxes(here, find, info, loose, lines, margins);
  step->End();
  // Whatever stays of the page's model past here reads its boxes whole.
  struct FinishStaying {
    YZVPage* page;
    LeftPages* left;
    ~FinishStaying() {
      if (page) left->finishWaitingBoxes(page, false);
    }
  } staying{page, this};
  if (status) return;
  *touched = std::move(rest);
  // Its model goes: the page's index may come back with another.
  loose->Forget(xqPageGetIndex(page->engine));
  lines->Forget(page->engine);
  // A page its edits left as it stood (nothing on it replaced) has nothing
  // to write, but its conversion marked what it took into boxes: kept past
  // its model, those marks and boxes would stand under the next reading's
  // own, and its commit would draw the old text under the new. It goes
  // unwritten with its engine page, or stays whole for the next search.
  bool let_go = unwritten;
  if (!let_go && mode == YzvLeftPages::kWrite && xqPageUnwritten(page->engine) &&
      !xqPageHidingPending(page->engine)) {
    if (!yzvFindCanDropPage(find, page, true)) return;
    let_go = true;
  }
  if (!let_go) {
    // A box moved by a way that did not read it first is read before its
    // writing.
    finishWaitingBoxes(page, true);
    const int written = xqDocCommitLeftPage(xqPageGetDoc(page->engine), page->engine);
    if (written == 1) return;  // it waits for the save
    if (written) {
      status = written;
      return;
    }
    // Read again by the commands after, it is read from what was written,
    // as after a save and a reload: the undo steps of the edits written
    // (the decorations its conversion took from the page's rules among
    // them) would keep its engine page and the boxes of this batch's
    // conversion. A save next opens its file in the document's place.
    if (mode == YzvLeftPages::kWrite) xqDocUndoForgetPage(xqPageGetDoc(page->engine), page->engine);
  }
  std::vector<std::pair<int32_t, std::string>> warning;
  cappedWarning(page, &warning);
  runaroundWarning(page, &warning);
  // What the replaces learnt of the page's boxes goes with it: the next
  // page's model may take the same addresses, and would read as this one.
  if (info && info->rowColumns) info->rowColumns->page = nullptr;
  if (yzvFindDropPage(find, page, let_go)) {
    staying.page = nullptr;  // gone with its model
    capped.insert(capped.end(), warning.begin(), warning.end());
  }
}

// The word every match of the find changes wherever a page reads it: a
// plain word searched over whole pages, each match taking text that reads
// otherwise, in a replace never undone. False when the find is otherwise.
bool editAheadOf(const YzvFind* find, const xqReplaceInfo* info, YzvEditAhead* out) {
  if (!info->neverUndone || info->collect || info->compute || !info->hasReplacement) return false;
  if (find->wildcards || find->skipSpaces || find->fieldsMode || find->accented || find->selectionMode ||
      find->startPage >= 0 || find->pendingStart || find->format.Active()) {
    return false;
  }
  const std::u16string& word = find->pattern;
  if (word.empty() || word != find->compared) return false;
  const auto alnum = [](char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
  };
  if (!std::all_of(word.begin(), word.end(), alnum)) return false;
  // A replacement that reads as the word in some case may leave a match as
  // it stands; one that breaks lines or paragraphs is left to the edit.
  const auto fold = [](std::u16string t) {
    for (char16_t& u : t) u = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return t;
  };
  const std::u16string& to = info->replacement;
  if (fold(to) == fold(word)) return false;
  if (std::any_of(to.begin(), to.end(), [](char16_t u) { return u < 0x20 || u == 0x2028 || u == 0x2029; })) {
    return false;
  }
  out->word = word;
  out->matchCase = find->matchCase != 0;
  out->wholeWords = find->wholeWords != 0;
  return true;
}

int alterText(YzvFind* find, xqReplaceInfo* info, YzvLeftPages left_pages) {
  if (!find || !info) return 0;
  // A table's figure placed past its line's blanks stays while it fits.
  const XQTLKeepStartsScope keep_starts(true);
  // Each paragraph a match changes is set again in the direction it read
  // in before: Latin words put into a Hebrew paragraph could tip its
  // letters' count, and its lines were set as left-to-right ones, their
  // runs in the wrong order.
  XQTLParaDirectionScope directions;
  find->matchCount = 0;
  find->cutShortPages.clear();
  xqReplaceInfoResetChanges(info);
  info->warnings.clear();
  info->boxWarnings.clear();
  info->fellBack.clear();
  xqTLTakeUnjoinedFonts();
  // Noted in the record as each match is done: a post-replacement pass
  // that sets the new text in other faces sets right what its match noted.
  std::vector<FellBack>& fell_back = info->fellBack;
  std::vector<TouchedBox> touched;
  XQClippedTextBoxes clips;
  PageWidgets fields;
  XQLooseTextByPage loose;
  // The lines of the page's boxes by place, for the checks of the boxes
  // the replace changes.
  XQLineIndex lines;
  XQGalleyInk ink;
  PageStep step;
  step.held = &fields.held;
  struct HookBack {
    YzvFind* find;
    void (*leave)(void*);
    void* data;
    ~HookBack() {
      find->leavePage = leave;
      find->leavePageData = data;
    }
  } hook_back{find, find->leavePage, find->leavePageData};
  // The glyphs each match's new text types in are never matched again.
  std::unordered_set<const XQTextVisual*> typed;
  struct TypedBack {
    YzvFind* find;
    xqReplaceInfo* info;
    std::unordered_set<const XQTextVisual*>* find_was;
    std::unordered_set<const XQTextVisual*>* info_was;
    ~TypedBack() {
      find->typedGlyphs = find_was;
      info->typedGlyphs = info_was;
    }
  } typed_back{find, info, find->typedGlyphs, info->typedGlyphs};
  if (!info->collect) {
    find->typedGlyphs = &typed;
    info->typedGlyphs = &typed;
  }
  // A match in a table row read as one line keeps the row's other cells in
  // their columns, read as their box stood before its first change.
  XQRowColumns row_columns;
  struct RowsBack {
    xqReplaceInfo* info;
    XQRowColumns* was;
    ~RowsBack() { info->rowColumns = was; }
  } rows_back{info, info->rowColumns};
  info->rowColumns = &row_columns;
  // Only a batch whose every page leave ends its step keeps copies of lines.
  std::optional<XQJLineMemoScope> line_copies;
  if (info->neverUndone) {
    line_copies.emplace();
    step.lines = &*line_copies;
  }
  LeftPages left;
  left.mode = left_pages;
  left.find = find;
  left.info = info;
  left.step = &step;
  left.touched = &touched;
  left.loose = &loose;
  left.lines = &lines;
  // A caller editing page by page keeps the pages and says the notes.
  XQMarginPages own_margins;
  XQMarginPages* margins = info->margins ? info->margins : &own_margins;
  left.margins = margins;
  if (info->neverUndone) {
    find->leavePage = PageStep::Leave;
    find->leavePageData = &step;
    // Redaction keeps its ranges for the caller: its pages stay.
    if (left_pages != YzvLeftPages::kKeep && !info->collect) {
      find->leavePage = LeftPages::Leave;
      find->leavePageData = &left;
      // A page of boxes an earlier replace recorded goes too, none of them
      // going on to another page. Not right before a save: written there
      // before the save, its objects would be numbered in another order.
      if (left_pages != YzvLeftPages::kWriteForSave) find->unchainedRecordsStandAlone = 1;
    }
  }
  // Pages the search converts take no record of the lines the replace
  // writes again anyway.
  YzvEditAhead ahead;
  std::optional<YzvEditAheadScope> ahead_scope;
  if (editAheadOf(find, info, &ahead)) {
    // Every page is left through LeftPages::Done, which reads what waits.
    ahead.boxesMayWait = find->leavePage == LeftPages::Leave;
    ahead_scope.emplace(&ahead);
  }
  // Replacements never undone set each paragraph again once, after its
  // last match, not once per match: the reflow is the same work over the
  // whole paragraph whichever of its matches asked for it.
  struct DeferBack {
    ~DeferBack() {
      xqReplaceFlushReflow();
      xqReplaceDeferReflows(false);
    }
  } defer_back;
  xqReplaceDeferReflows(info->neverUndone && !info->collect);
  for (XQTextSelection* r = yzvFindNext(find); r; r = yzvFindNext(find)) {
    info->driverFlag = find->matchCase ? 0 : 1;
    XQGalley* galley = xqTLGalleyOfLine(r->line);
    if (info->neverUndone && r->line && r->line->page) step.Begin(r->line->page);
    // A box left waiting is read as converted before its first edit.
    if (galley) {
      if (const int status = yzvFinishWaitingBox(find->page, &galley->group.header)) return status;
    }
    // Its frame before this replace first changes it.
    remember(&touched, galley, find->page, clips, fields, &loose, &lines, !info->collect, &ink,
             info->hasReplacement && !info->compute ? &info->replacement : nullptr);
    // A link or highlight over just the match's words covers whatever
    // goes in for them.
    if (!info->collect && r->first && r->last) {
      for (TouchedBox& t : touched) {
        if (t.galley != galley) continue;
        if (!t.links.empty()) xqTLNoteRetyped(&t.links, r->first, r->last);
        break;
      }
    }
    // This match changes the galley's lines: the next check reads them again.
    lines.Changed(galley);
    if (info->collect) {
      // Redaction: the found range is blacked out in place of a change.
      int status = redactSelection(r);
      // A word begun by a large initial in a box of its own goes whole.
      if (!status && find->dropCap) {
        XQTextSelection* cap = yzvDropCapSelection(find->dropCap);
        if (cap) {
          XQGalley* cap_galley = xqTLGalleyOfLine(cap->line);
          remember(&touched, cap_galley, find->page, clips, fields, &loose, &lines, false, &ink);
          lines.Changed(cap_galley);
          status = redactSelection(cap);
          xqTLSelectFree(cap);
        }
      }
      if (!status) status = xqReplaceInfoLogRange(info, r);
      if (!status) {
        info->collect->push_back(info->changes.back());
        if (info->after) status = info->after(info->user);
      }
      if (status) return status;
      continue;
    }
    const std::u16string standing = info->replacement;
    const bool standing_has = info->hasReplacement;
    if (!info->hasReplacement && info->compute) {
      // The replacement is computed per match (a field's value); one the
      // callback leaves without text stays as it stands, and 31 skips it.
      int continue_after = 0;
      const int computed =
          info->compute(r, find->calloutName.empty() ? nullptr : find->calloutName.c_str(), info->user, &continue_after);
      if (computed == 31 || (!computed && !info->hasReplacement)) {
        info->replacement = standing;
        info->hasReplacement = standing_has;
        yzvErrorClear();
        continue;
      }
      if (computed) {
        info->replacement = standing;
        info->hasReplacement = standing_has;
        return computed;
      }
    }
    std::u16string text = info->replacement;
    // The match's text, read once for the case and the test for itself.
    std::u16string shown;
    bool have_shown = false;
    if (info->driverFlag && info->hasReplacement) {
      shown = selectedText(r);
      have_shown = true;
      // The case follows the word as it reads: a mirrored match found as the
      // page shows it has its text in drawn order, its first letter last.
      text = yzvReplaceAdaptCase(find->mirrored && !find->asDrawn ? yzvMirroredText(shown) : shown, text);
    }
    // A match that began with a large initial in a box of its own: the
    // initial takes the new text's first letters in its own box and size
    // (it stays as it is when they are its own), the paragraph the rest.
    if (find->dropCap && info->hasReplacement && !find->dropCapText.empty()) {
      if (info->driverFlag) text = yzvReplaceAdaptCase(find->dropCapText + shown, info->replacement);
      const size_t n = std::min(find->dropCapText.size(), text.size());
      size_t head = n;
      if (head > 0 && head < text.size() && head == 1 && (text[0] & 0xFC00) == 0xD800) head = 2;
      const std::u16string letters = text.substr(0, head);
      text.erase(0, head);
      if (letters != find->dropCapText) {
        XQTextSelection* cap = yzvDropCapSelection(find->dropCap);
        XQGalley* cap_galley = cap ? xqTLGalleyOfLine(cap->line) : nullptr;
        if (cap && cap_galley) {
          remember(&touched, cap_galley, find->page, clips, fields, &loose, &lines, true, &ink, &letters);
          lines.Changed(cap_galley);
          const std::u16string kept = info->replacement;
          const bool kept_ends = info->keepSharedEnds;
          const size_t logged = info->changes.size();
          info->replacement = letters;
          info->keepSharedEnds = false;
          int status = xqReplaceAlterRange(cap, info);
          // An initial's font often holds its own letter alone: the new one
          // is set in a face of that name that has it.
          if (status == 50 && !info->format.font) {
            PDF::YzvFont* own = cap->first ? cap->first->font : nullptr;
            if (PDF::YzvFont* fallback = fallbackFont(find, cap, letters)) {
              info->format.font = fallback;
              status = xqReplaceAlterRange(cap, info);
              info->format.font = nullptr;
              if (!status && own && own != fallback) {
                std::vector<uint32_t> chars;
                for (ichar u : letters) chars.push_back(u);
                noteFellBack(&fell_back, own, fallback, chars);
              }
            }
            if (status == 50 && yzvErrorGet() != 50) {
              YZV_REPORT(50, "Some of the characters are unavailable in the target font");
            }
          }
          if (!status) status = xqReplaceFlushReflow();
          // One match, one replacement: the initial's part is not counted.
          if (info->changes.size() > logged) info->changes.resize(logged);
          info->replacement = kept;
          info->keepSharedEnds = kept_ends;
          xqTLSelectFree(cap);
          if (status) return status;
        } else {
          xqTLSelectFree(cap);
        }
      }
    }
    // A match that began or ended inside a ligature keeps the rest of it.
    if (info->hasReplacement) text = std::u16string(find->prefixResidue) + text + std::u16string(find->suffixResidue);
    // A match read right to left stands on its line as shown: the new text
    // goes in as it is to be shown, in the order reading it reverses. So
    // does right-to-left text that takes the place of a left-to-right match.
    if (find->mirrored && !find->asDrawn && info->hasReplacement) {
      text = yzvMirroredText(text);
    } else if (info->hasReplacement &&
               (find->rightToLeft ||
                std::any_of(text.begin(), text.end(), [](char16_t u) { return xqMayRunRightToLeft(u); }))) {
      // In the direction of the paragraph it goes into: Latin words added
      // to a Hebrew paragraph outnumber its letters in the new text alone.
      int level = -1;
      if (XQTextLine* at = nullptr; xqTLSelectGetStart(r, &at, nullptr) && at) {
        level = XQTLParaDirectionScope::Of(xqTLParaLastLine(at));
        if (level < 0) level = xqTLParaDirection(at);
      }
      text = xqReadingOrderText(text, level == 1 ? 1 : level == 0 ? 0 : -1);
    }
    // Marks that print nothing have steered the order above: the page
    // shows the text without them. A zero-width space or soft hyphen goes
    // on as a place its line may end, a joiner as what it joins or parts.
    if (info->hasReplacement && xqTextHasInvisibleFormat(text)) {
      text = xqTextWithoutInvisibleFormat(text, true);
      left.variations = left.variations || xqTextHasVariationSelector(text);
    }
    info->replacement = text;
    // A wrap-around position inside the range moves to the new text.
    const bool moves_wrap = find->wrapChar && rangeHolds(r, find->wrapChar);
    const bool moves_start = find->pendingStart && rangeHolds(r, find->pendingStart);
    // Mirrored glyphs read backwards line by line: set again at once, the
    // words a longer replacement moves on to the next line would change
    // places in that reading with the matches still to come on theirs. A
    // box of such lines is set again after its page's last match.
    const int32_t reflow_mode = info->reflowMode;
    if (find->mirrored && reflow_mode != 0 && xqTLGalleyGrowsLeftwards(galley)) {
      XQTextLine* at = nullptr;
      const XQTextVisual* end = xqTLSelectGetStart(r, &at, nullptr) && at ? xqTLParaEndMark(at) : nullptr;
      for (TouchedBox& t : touched) {
        if (t.galley != galley) continue;
        t.setLater = true;
        if (end) t.laterEnds.push_back(end);
      }
      info->reflowMode = 0;
      info->setLater = true;
    }
    if (XQTextLine* at = nullptr; xqTLSelectGetStart(r, &at, nullptr) && at) {
      // Read once for each paragraph, before its first match changes it.
      const XQTextVisual* end = xqTLParaEndMark(at);
      if (end && !directions.Has(end) && XQTLParaDirectionScope::Of(xqTLParaLastLine(at)) < 0) {
        directions.Add(end, xqTLParaDirection(at));
      }
    }
    const bool itself = replacesWithItself(r, info, have_shown ? &shown : nullptr);
    // A match in a scan's text layer stands over its word of the image: the
    // new text takes its place and width, and no other word moves.
    XQTLInPlace in_place;
    const bool keep_place = !itself && xqTLReadInPlace(r, &in_place);
    info->inPlace = keep_place;
    // Most often the box remembered last.
    for (auto t = touched.rbegin(); t != touched.rend(); ++t) {
      if (t->galley != galley) continue;
      t->flowed = t->flowed || !keep_place;
      t->setInPlace = t->setInPlace || keep_place;
      break;
    }
    // What the match and its new text share at their ends stays as it
    // stands, in its own style: not where the command sets the text in a
    // style of its own, reads it in another order than drawn, computes it,
    // or sets it in place over a scan's word.
    // Ends are kept as whole words: a word replaced by a word shares none.
    // A mirrored match read as drawn has its text in the new text's order.
    info->keepSharedEnds = !keepsNoEnds(info) && !keep_place && (!find->mirrored || find->asDrawn) &&
                           !find->rightToLeft &&
                           !find->fieldsMode && !info->compute && (partsWords(text) || partsWords(find->pattern)) &&
                           (find->wildcards || mayShareEnds(have_shown ? shown : find->pattern, text)) &&
                           std::none_of(text.begin(), text.end(), [](ichar c) { return xqMayRunRightToLeft(c); });
    info->scriptsOfOld = !keepsNoEnds(info) && !keep_place && !info->compute;
    info->leaderFitted = nullptr;
    int status = itself ? xqReplaceInfoLogRange(info, r) : xqReplaceAlterRange(r, info);
    if (status || keep_place || info->post || info->after) {
      if (const int flushed = xqReplaceFlushReflow(); flushed && !status) status = flushed;
    }
    PDF::YzvFont* own = status == 50 && !info->format.font ? matchFont(r) : nullptr;
    // A match down a column keeps its own vertical font for the letters it
    // shows too: only those it lacks go in a fallback, which writes across
    // and is set upright in the column; set whole in it and back, the
    // column's glyphs ran across it. A match ending in a fallback's glyph
    // takes the column's font all the same.
    PDF::YzvFont* column = own && own->GetKind() != PDF::kYzvKindType3 ? matchColumnFont(r) : nullptr;
    if (column) own = column;
    if (own && (own->GetKind() == PDF::kYzvKindType3 || column)) {
      status = alterInDrawnFont(find, r, info, own, text, &fell_back);
    } else if (status == 50 && !info->format.font) {
      // The match's font lacks a character: a font of the same name that
      // has them all takes this match, which lays the new text out as one;
      // then the letters the match's font shows go back to it.
      // With the ends kept, only the text between goes in, in the font
      // its place starts in.
      PDF::YzvFont* middle_own = info->middleFont ? info->middleFont : own;
      const std::u16string middle = info->middleFont ? middleText(text, info) : text;
      if (PDF::YzvFont* fallback = fallbackFont(find, r, text, info->middleFont, middle)) {
        info->format.font = fallback;
        // A table row's cells are kept once the letters are back in their
        // own face: the fallback's widths are not the row's.
        if (info->rowColumns) info->rowColumns->deferKeep = true;
        status = xqReplaceAlterRange(r, info);
        if (info->rowColumns) info->rowColumns->deferKeep = false;
        info->format.font = nullptr;
        if (status != 0 && info->rowColumns) info->rowColumns->pending.reset();
        if (status == 0) {
          const std::u16string set = info->keptFront || info->keptBack ? middleText(text, info) : text;
          // Mirrored lines growing leftwards are set once the page's last
          // match is in (the reflow put off above).
          const bool set_later = reflow_mode != 0 && info->reflowMode == 0 && !keep_place;
          // The letters back in their own face set the paragraph again: a
          // row of a paragraph of rows stays a line of its own there as in
          // the edit, or the rows below it run together as running text.
          const XQRowPending* pending_row = info->rowColumns ? info->rowColumns->pending.get() : nullptr;
          const XQTLRowLinesScope row_lines(pending_row && pending_row->row.keepsLines ? r->line : nullptr);
          setBackInOwnFont(r, info->keptFront || info->keptBack ? middle_own : own, fallback, set,
                           info->reflowMode != 0 && !keep_place, set_later, &fell_back);
          if (info->rowColumns && info->rowColumns->pending) status = xqReplaceKeepPendingRow(info, r->line);
          // A table row the match was set in cell by cell: its letters
          // back in their own face changed its width, and the cells after
          // it go back to their places.
          bool stands = true;
          if (status == 0 && info->rowColumns && xqRowPlacesKeep(info->rowColumns->placed, &stands)) {
            yzvErrorClear();
            stands = false;
          }
          if (!stands) {
            char* utf8 = istrtoUTF8Alloc(text.c_str());
            info->warnings.emplace_back(50, "Page " + std::to_string(find->currentPage + 1) + ": \"" +
                                                (utf8 ? utf8 : "") +
                                                "\" set in a table row does not fit its cell: the row's cells "
                                                "stand off their columns");
            std::free(utf8);
          }
        }
      }
      // The search for a fallback clears the error record: the failure
      // must still reach the caller, never read as success.
      if (status == 50 && yzvErrorGet() != 50) {
        YZV_REPORT(50, "Some of the characters are unavailable in the target font");
      }
    }
    if (status == 50 && info->failure) {
      status = info->failure(1, r, nullptr, info->user);
      // The format comes from the command: only one with a single integer
      // conversion is used, never one that would read further arguments.
      if (status && !info->missingCharFormat.empty() && !xqIsOneIntFormat(info->missingCharFormat.c_str())) {
        YZV_REPORT(24, "Format '%s' must hold one integer conversion", info->missingCharFormat.c_str());
        status = 24;
      } else if (status && !info->missingCharFormat.empty()) {
        info->replacement = expandMissingChar(text, info->missingChar, info->missingCharFormat);
        status = xqReplaceAlterRange(r, info);
      }
    }
    info->reflowMode = reflow_mode;
    info->setLater = false;
    info->inPlace = false;
    info->keepSharedEnds = false;
    info->scriptsOfOld = false;
    if (keep_place && !status) {
      // Joined to the replace's own step: one undo takes both back.
      XQUndoEdit edit(xqPageGetDoc(in_place.line->page), "Replace", true);
      edit.MarkTextEdit();
      if (!edit.CaptureChain(in_place.line)) return 4;
      xqTLSetInPlace(r, in_place);
      edit.Commit();
    }
    // Right-to-left text read in makes the paragraph read otherwise than
    // shown. Any code that may run so counts: the paragraph read in reading
    // order is right either way.
    const auto right_to_left = [](ichar c) { return xqMayRunRightToLeft(c); };
    if (std::any_of(text.begin(), text.end(), right_to_left) ||
        std::any_of(info->replacement.begin(), info->replacement.end(), right_to_left)) {
      find->paraAsShown = 0;
    }
    info->replacement = standing;
    info->hasReplacement = standing_has;
    if (moves_wrap) find->wrapChar = status == 0 ? r->first : find->wrapChar;
    if (moves_start) find->pendingStart = status == 0 ? r->first : find->pendingStart;
    if (!status && info->post) status = info->post(r, info->user);
    if (!status && info->after) status = info->after(info->user);
    if (status) return status;
    // Marks of invisible characters would stand stale over the new text.
    xqTLHideInvisibleMarks(galley);
  }
  if (const int flushed = xqReplaceFlushReflow()) return flushed;
  step.End();
  if (left.status) return left.status;
  {
    std::vector<const TouchedBox*> all;
    all.reserve(touched.size());
    for (const TouchedBox& t : touched) all.push_back(&t);
    if (const int status = finishBoxes(all, find, info, &loose, &lines, margins)) return status;
  }
  if (!info->margins) {
    own_margins.Say(find->doc ? yzvDocPageCount(find->doc) : 1, &info->warnings, find->doc ? find->doc->engine : nullptr);
  }
  std::vector<std::pair<int32_t, std::string>> capped = std::move(left.capped);
  for (const YZVPage* p : find->held) {
    cappedWarning(p, &capped);
    runaroundWarning(p, &capped);
  }
  for (const int32_t page : find->cutShortPages) capped.emplace_back(page, yzvFindCutShortWarning(page));
  std::stable_sort(capped.begin(), capped.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [number, text] : capped) info->warnings.emplace_back(15, std::move(text));
  for (const std::string& font : xqTLTakeUnjoinedFonts()) info->warnings.emplace_back(50, xqTLUnjoinedWarning(font));
  for (const FellBack& f : fell_back) info->warnings.emplace_back(50, fallbackFontWarning(f.chars, f.face, f.fallback));
  if (find->cancelled) {
    YZV_REPORT(31, "Cancel");
    return 31;
  }
  return yzvErrorClear();
}

}  // namespace

int yzvReplaceAlterText(YzvFind* find, xqReplaceInfo* info) { return alterText(find, info, YzvLeftPages::kKeep); }

namespace {

// Every occurrence of the pattern in the text replaced, under the find's
// case and whole-word options; the number replaced.
int replaceInWide(std::u16string* text, const std::u16string& pattern, const std::u16string& with, bool match_case,
                  bool whole_words) {
  if (pattern.empty()) return 0;
  auto fold = [&](ichar c) { return match_case ? c : yzvToLower(c); };
  int count = 0;
  std::u16string out;
  size_t i = 0;
  while (i < text->size()) {
    bool hit = i + pattern.size() <= text->size();
    for (size_t k = 0; hit && k < pattern.size(); ++k) hit = fold((*text)[i + k]) == fold(pattern[k]);
    if (hit && whole_words) hit = yzvIsWholeWordAt(*text, i, i + pattern.size());
    if (hit) {
      out += with;
      i += pattern.size();
      ++count;
    } else {
      out += (*text)[i++];
    }
  }
  *text = std::move(out);
  return count;
}

}  // namespace

int yzvReplaceInMetadata(YzvFind* find, xqReplaceInfo* info) {
  if (!find || !info) return 0;
  xqReplaceInfoResetChanges(info);
  SDF::Obj* dict = xqDocGetInfo(find->doc->engine);
  if (!dict || !xqObjIsKind(dict, 1)) return yzvErrorClear();
  std::vector<std::pair<std::string, std::u16string>> changed;
  for (const auto& entry : xqDictEntries(dict)) {
    SDF::Obj* v = entry.second;
    if (!v || !xqObjIsKind(v, 3)) continue;
    std::unique_ptr<ichar, decltype(&std::free)> wide(utf8toistrAlloc(xqObjGetText(v).c_str()), &std::free);
    std::u16string text = wide ? std::u16string(wide.get()) : std::u16string();
    if (replaceInWide(&text, find->pattern, info->replacement, find->matchCase, find->wholeWords) > 0) {
      changed.emplace_back(entry.first, text);
    }
  }
  for (const auto& [key, text] : changed) {
    char* utf8 = istrtoUTF8Alloc(text.c_str());
    xqDictPutText(dict, key.c_str(), UString(std::string(utf8 ? utf8 : ""), TextEncoding::kUTF8));
    std::free(utf8);
    ++info->count;
    xqReplaceInfoLogKey(info, key.c_str());
    if (info->after) info->after(info->user);
  }
  if (!changed.empty()) xqDocMarkModified(find->doc->engine);
  return yzvErrorClear();
}

int yzvReplaceAll(YzvFind* find, xqReplaceInfo* info) {
  if (!info) return 0;
  info->driverSet = 1;
  return yzvReplaceAlterText(find, info);
}

int yzvReplaceAllClosing(YzvFind* find, xqReplaceInfo* info) {
  return yzvReplaceAllLeaving(find, info, YzvLeftPages::kWriteForSave);
}

int yzvReplaceAllLeaving(YzvFind* find, xqReplaceInfo* info, YzvLeftPages left_pages) {
  if (!info) return 0;
  info->driverSet = 1;
  return alterText(find, info, left_pages);
}

namespace {

// Whether a new file can be made in `folder`, as the save makes one there.
bool folderTakesNewFile(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int yzvSaveDocumentAs(YZVDoc* doc, const std::string& out_pdf, bool closing) {
  // The document's save writes a file beside the target and renames it over
  // the target: the input may be the target, and a failed save leaves the
  // old file whole. A second file of our own around it would make every
  // target an existing file, which the save syncs to the disk first. What
  // that file's making and renaming answered is asked before the save.
  const size_t slash = out_pdf.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                 ? std::string("/")
                                                          : out_pdf.substr(0, slash);
  if (!folderTakesNewFile(folder)) {
    YZV_REPORT(5, "Could not open file %s", out_pdf.c_str());
    return 5;
  }
  // Renaming a file over a folder fails; the save would keep the new file
  // beside it, read from there.
  if (isFolder(out_pdf)) {
    YZV_REPORT(22, "Write failed: %s", out_pdf.c_str());
    return 22;
  }
  const int status =
      closing ? xqDocSaveClosing(doc->engine, out_pdf.c_str()) : xqDocSave(doc->engine, out_pdf.c_str());
  return status ? status : yzvErrorClear();
}

int ReplaceTextInPdf(const std::string& pdf, const std::string& out_pdf, const std::vector<ReplacePair>& pairs,
                     const ReplaceSettings& settings, ReplaceCounts* counts) {
  ReplaceCounts local;
  if (!counts) counts = &local;
  *counts = {};
  if (settings.threads != 1 && pairs.size() == 1) {
    ReplaceCounts ranges;
    std::string why;
    const int status = ReplaceTextInPdfRanges(pdf, out_pdf, pairs[0], settings, &ranges, &why);
    if (status >= 0) {
      *counts = std::move(ranges);
      return status;
    }
    yzvTrace(__FILE__, __LINE__, __func__, "Replacing in one run: %s", why.c_str());
    yzvErrorClear();
  }
  GalleySession s;
  int status = s.Open(pdf);
  if (status) return status;
  for (const ReplacePair& pair : pairs) {
    std::unique_ptr<ichar, decltype(&std::free)> from(utf8toistrAlloc(pair.from.c_str()), &std::free);
    std::unique_ptr<ichar, decltype(&std::free)> to(utf8toistrAlloc(pair.to.c_str()), &std::free);
    if (!from || !to) return yzvErrorGet() ? yzvErrorGet() : 4;
    YzvFind* find = yzvFindCreate(s.doc, from.get(), pair.match_case, pair.whole_words);
    if (!find) return yzvErrorGet() ? yzvErrorGet() : 4;
    yzvFindSetWildcards(find, pair.wildcards);
    yzvFindSetRange(find, settings.first_page, settings.last_page);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    if (!info) {
      yzvFindFree(find);
      return yzvErrorGet();
    }
    xqReplaceInfoSetText(info, to.get());
    info->reflowMode = settings.reflow_mode;
    info->force = settings.force;
    // Nothing is undone here: the session goes after the save.
    info->neverUndone = true;
    if (settings.fitting) info->fitting = new xqFitting(*settings.fitting);
    // The last pair's search is the batch's last look at a page: it may
    // write each page it leaves and let it go (an earlier pair's pages are
    // searched again by the next).
    status = &pair == &pairs.back() ? yzvReplaceAllClosing(find, info) : yzvReplaceAlterText(find, info);
    counts->found += yzvFindMatchCount(find);
    counts->replaced += xqReplaceInfoChangeCount(info);
    for (const auto& w : info->warnings) counts->warnings.push_back(w.second);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    if (status) return status;
  }
  // Drawings over columns follow the glyphs the replaces moved, as after a
  // server command; what stays where it was, or the save could not apply,
  // is a warning of the batch's.
  xqDocFollowColumnMarks(s.doc->engine);
  auto takeLeftBehind = [&] {
    const std::string left = xqDocTakeLeftBehind(s.doc->engine);
    if (!left.empty()) counts->warnings.push_back(left);
  };
  takeLeftBehind();
  // The session goes after the save.
  status = yzvSaveDocumentAs(s.doc, out_pdf, true);
  if (!status) takeLeftBehind();
  return status;
}

}  // namespace kyv::Qestra
