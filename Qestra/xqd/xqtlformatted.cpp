#include "Qestra/xqd/xqtlformatted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlstandin.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool Given(float v) { return std::fabs(v + 1) > 0.0005f; }

// What a character the font lacks may be written as instead.
std::u16string Decomposition(char16_t c) {
  switch (c) {
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05: return u"ft";
    case 0xFB06: return u"st";
    case 0x0132: return u"IJ";
    case 0x0133: return u"ij";
    case 0x0152: return u"OE";
    case 0x0153: return u"oe";
    case 0x00C6: return u"AE";
    case 0x00E6: return u"ae";
    case 0x00DF: return u"ss";
    case 0x00BC: return u"1/4";
    case 0x00BD: return u"1/2";
    case 0x00BE: return u"3/4";
    case 0x2013: return u"-";
    case 0x2014: return u"--";
    case 0x2018:
    case 0x2019: return u"'";
    case 0x201C:
    case 0x201D: return u"\"";
    case 0x2026: return u"...";
    case 0x2122: return u"TM";
    case 0x00A0: return u" ";
    default: break;
  }
  if (ichar** table = xqGetUnicodeTable(); table && c < 256 && table[c]) return std::u16string(table[c]);
  return {};
}

XQTextSelection* OneChar(XQTextLine* line, int index) { return xqTLSelectionFromPositions(line, index, line, index); }

}  // namespace

int xqParaAttribsLog(std::vector<xqParaAttribs>* buffer, const xqFormattedChar* record) {
  if (!buffer || !record) return 0;
  xqParaAttribs a;
  a.align = record->paraAlign;
  const size_t n = strnlen(record->leadingMode, sizeof a.leadingMode - 1);
  std::memcpy(a.leadingMode, record->leadingMode, n);
  a.leadingMode[n] = 0;
  a.leading = record->leading;
  a.textIndent = record->textIndent;
  a.startIndent = record->startIndent;
  a.endIndent = record->endIndent;
  buffer->push_back(a);
  return 0;
}

namespace {

// What a record asks of a character beyond its decorations: the face of
// its bold and italic bits (null: keep the font) and the rise in points
// (false: keep it). The cache holds the faces already looked up, since a
// paste asks for the same few again and again.
struct FaceCache {
  struct Entry {
    PDF::YzvFont* font;
    int wanted;
    PDF::YzvFont* face;
  };
  std::vector<Entry> entries;
};

PDF::YzvFont* WantedFace(XQPage* page, const XQTextVisual* c, const xqFormattedChar* r, FaceCache* cache) {
  PDF::YzvFont* font = r->font ? r->font : c->font;
  if (!font) return nullptr;
  const int wanted = (r->flags & kXQFmtBold ? 1 : 0) | (r->flags & kXQFmtItalic ? 2 : 0);
  const int current = (xqFontIsBold(font, nullptr, nullptr) ? 1 : 0) | (xqFontIsItalic(font, nullptr, nullptr) ? 2 : 0);
  if (wanted == current) return nullptr;
  PDF::YzvFont* face = nullptr;
  bool cached = false;
  if (cache) {
    for (const FaceCache::Entry& e : cache->entries) {
      if (e.font == font && e.wanted == wanted) {
        face = e.face;
        cached = true;
        break;
      }
    }
  }
  if (!cached) {
    int found = 0;
    face = xqFontFindStyleSibling(xqPageGetDoc(page), font, wanted, &found, nullptr);
    if (!found) face = nullptr;
    if (cache) cache->entries.push_back({font, wanted, face});
  }
  return face && face != c->font ? face : nullptr;
}

bool WantedRise(const XQTextVisual* c, const xqFormattedChar* r, float* out) {
  const float size = c->fontSize > 0 ? c->fontSize : c->size;
  float rise = c->rise;
  if (r->rise > 0 || (r->flags & kXQFmtSuperscript)) {
    if (c->rise <= 0) rise = r->rise > 0 ? r->rise : 0.33f * size;
  } else if (r->rise < 0 || (r->flags & kXQFmtSubscript)) {
    if (c->rise >= 0) rise = r->rise < 0 ? r->rise : -0.33f * size;
  } else {
    rise = 0;
  }
  *out = rise;
  return rise != c->rise;
}

// The paragraph alignment of a break, and a character's decorations: what
// is set at once; false for a character that takes nothing more.
bool ApplyAtOnce(XQTextLine* line, XQTextVisual* c, const xqFormattedChar* r) {
  if (r->code == 10) {
    const char* align = r->flags & kXQFmtAlignStart    ? "Start"
                        : r->flags & kXQFmtAlignCenter  ? "Center"
                        : r->flags & kXQFmtAlignEnd     ? "End"
                        : r->flags & kXQFmtAlignJustify ? "Justify"
                                                        : "Start";
    xqTLParaSetName(line, "TextAlign", align);
    return false;
  }
  if (xqTLIsControlChar(c)) return false;
  XQPage* page = line->page;
  const bool underline = r->flags & kXQFmtUnderline, strike = r->flags & kXQFmtStrike;
  if (underline || xqTLCharDecorationOn(c, 0)) xqTLCharSetDecoration(page, c, 0, underline ? 1 : 0);
  if (strike || xqTLCharDecorationOn(c, 1)) xqTLCharSetDecoration(page, c, 1, strike ? 1 : 0);
  return true;
}

// The faces and rises a paste's characters want, set over the pasted run
// in one step each (one reflow) once all are in.
struct Deferred {
  struct Want {
    PDF::YzvFont* face = nullptr;
    bool raise = false;
    float rise = 0;
    // The raised (1) or lowered (-1) mark it is to carry, where it carries
    // another: a copy of it writes it as such again.
    bool mark = false;
    int script = 0;
  };
  std::unordered_map<const XQTextVisual*, Want> wants;
  bool anyFace = false, anyRise = false, anyMark = false;
  FaceCache faces;
};

// The font a character inserted at the index takes: its model's face when
// that is still to be set, as a character takes its model's font.
PDF::YzvFont* FontAt(XQTextLine* line, int index, const xqFormattedChar* r, const Deferred* d) {
  if (r->font || d->wants.empty()) return r->font;
  const XQTextVisual* model = xqTLStyleCharAt(line, index, nullptr);
  auto it = model ? d->wants.find(model) : d->wants.end();
  return it == d->wants.end() ? nullptr : it->second.face;
}

void Defer(XQTextLine* line, int index, const xqFormattedChar* r, Deferred* d) {
  if (!line || !r || index < 0 || index >= line->count) return;
  XQTextVisual* c = line->chars[index];
  if (!ApplyAtOnce(line, c, r)) return;
  Deferred::Want w;
  w.face = WantedFace(line->page, c, r, &d->faces);
  w.raise = WantedRise(c, r, &w.rise);
  w.script = r->rise > 0 || (r->flags & kXQFmtSuperscript) ? 1 : r->rise < 0 || (r->flags & kXQFmtSubscript) ? -1 : 0;
  SDF::Obj* was = xqTLCharGetAttribute(c, "SuperScript");
  w.mark = w.script != (was && xqObjIsKind(was, 5) ? int(xqObjGetDouble(was)) : 0);
  if (!w.face && !w.raise && !w.mark) return;
  d->anyFace = d->anyFace || w.face;
  d->anyRise = d->anyRise || w.raise;
  d->anyMark = d->anyMark || w.mark;
  d->wants[c] = w;
}

int ApplyDeferred(XQTextLine* line, int from, int to, Deferred* d) {
  if (d->wants.empty() || from > to) return 0;
  XQTextSelection* run = xqTLSelectionFromPositions(line, from, line, to);
  if (!run) return 0;
  int status = 0;
  if (d->anyFace) {
    status = xqTLSelectSetFontEach(
        run,
        [](const XQTextVisual* c, void* p) -> PDF::YzvFont* {
          auto* dd = static_cast<Deferred*>(p);
          auto it = dd->wants.find(c);
          return it == dd->wants.end() ? nullptr : it->second.face;
        },
        d);
  }
  // Rises after the faces, as each character took them.
  if (!status && d->anyRise) {
    status = xqTLSelectSetRiseEach(
        run,
        [](const XQTextVisual* c, void* p, float* rise) {
          auto* dd = static_cast<Deferred*>(p);
          auto it = dd->wants.find(c);
          if (it == dd->wants.end() || !it->second.raise) return false;
          *rise = it->second.rise;
          return true;
        },
        d);
  }
  if (!status && d->anyMark) {
    SDF::Obj* scratch = xqDocGetScratch(xqPageGetDoc(line->page));
    for (const auto& [c, w] : d->wants) {
      if (!w.mark || !scratch) continue;
      XQTextLine* at = nullptr;
      int index = 0;
      if (!xqTLFindObject(line, c, &at, &index)) continue;
      XQTextSelection* one = xqTLSelectionFromPositions(at, index, at, index);
      if (!one) continue;
      status = xqTLSelectSetAttribute(one, "SuperScript", xqDictPutNumber(scratch, "Annon Int", double(w.script)));
      xqTLSelectFree(one);
      if (status) break;
    }
  }
  xqTLSelectFree(run);
  return status;
}

}  // namespace

void xqTLApplyCharFormat(XQTextLine* line, int index, const xqFormattedChar* r) {
  if (!line || !r || index < 0 || index >= line->count) return;
  XQTextVisual* c = line->chars[index];
  if (!ApplyAtOnce(line, c, r)) return;
  if (PDF::YzvFont* face = WantedFace(line->page, c, r, nullptr)) {
    if (XQTextSelection* one = OneChar(line, index)) {
      xqTLSelectSetFont(one, face);
      xqTLSelectFree(one);
    }
  }
  yzvErrorClear();
  float rise = 0;
  if (WantedRise(c, r, &rise)) {
    if (XQTextSelection* one = OneChar(line, index)) {
      xqTLSelectSetRise(one, rise);
      xqTLSelectFree(one);
    }
    yzvErrorClear();
  }
}

namespace {

// Formatted text put in right after a character the page sets raised or
// lowered by its place alone (a note's number) took that place and stood
// raised with it: its characters go to the baseline of the line's own
// text, where a letter of it stands, each with the raise it was given.
void OffRaisedNeighbour(XQTextLine* line, int from, int to) {
  if (from <= 0 || to > line->count || from >= to) return;
  const XQTextVisual* mark = line->chars[from - 1];
  if (!mark || xqTLIsControlChar(mark) || mark->rise != 0) return;
  std::vector<float> rises(size_t(line->count), 0.0f);
  xqTLLineRisesIn(line, from - 1, to - 1, rises.data());
  const float raised = rises[size_t(from - 1)];
  if (!(std::fabs(raised) > 0.0005f)) return;
  // A letter on the baseline: the nearest before the mark, else after
  // the new text.
  const XQTextVisual* letter = nullptr;
  for (int i = from - 2, asked = 0; i >= 0 && !letter && asked < 1000; --i, ++asked) {
    const XQTextVisual* c = line->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    float r = 0;
    std::vector<float> one(size_t(line->count), 0.0f);
    xqTLLineRisesIn(line, i, i, one.data());
    r = one[size_t(i)];
    if (std::fabs(r) <= 0.0005f && c->rise == 0) letter = c;
    else break;
  }
  for (int i = to, asked = 0; i < line->count && !letter && asked < 1000; ++i, ++asked) {
    const XQTextVisual* c = line->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    std::vector<float> one(size_t(line->count), 0.0f);
    xqTLLineRisesIn(line, i, i, one.data());
    if (std::fabs(one[size_t(i)]) <= 0.0005f && c->rise == 0) letter = c;
    break;
  }
  if (!letter) return;
  const float shown_y = xqPageToDisplay(line->page, XQPoint{letter->matrix[4], letter->matrix[5]}).y;
  const float mark_y = xqPageToDisplay(line->page, XQPoint{mark->matrix[4], mark->matrix[5]}).y;
  for (int k = from; k < to; ++k) {
    XQTextVisual* c = line->chars[k];
    if (!c || xqTLIsControlChar(c)) continue;
    // Only those that stand where the mark does, raised with it; a
    // raise or lowering of their own (a <sub>) goes along, kept.
    const XQDisplayPoint o = xqPageToDisplay(line->page, XQPoint{c->matrix[4], c->matrix[5]});
    if (!(std::fabs(o.y - mark_y) <= 0.01f)) continue;
    const XQPoint at = xqPageFromDisplay(line->page, XQDisplayPoint{o.x, shown_y});
    const XQPoint d{at.x - c->matrix[4], at.y - c->matrix[5]};
    if (std::isfinite(d.x) && std::isfinite(d.y) && (std::fabs(d.x) > 1e-4f || std::fabs(d.y) > 1e-4f)) {
      xqTLMoveChar(c, d);
      xqPageMarkModified(line->page, &c->header);
    }
  }
}

}  // namespace

int xqTLInsertFormatted(XQTextLine* line, int position, const xqFormattedChar* chars, int, xqPasteResult* result) {
  if (!line || !line->page) return -1;
  // One edit: the chain is captured for undo once, not once for each
  // character; what went in before a failure stays, as before.
  XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -1;
  std::vector<xqParaAttribs> paras;
  xqParaAttribsLog(&paras, chars);
  int total = 0;
  const int start = std::max(0, std::min(position, line->count));
  int at = start;
  XQTextVisual* first = nullptr;
  XQTextVisual* last = nullptr;
  bool after_break = false;
  // The characters go in first, with the line's box left to the end and
  // their faces and rises gathered; setting a face one character at a time
  // reflowed the box for each, which grew with the square of the paste.
  Deferred deferred;
  XQStandIns stand_ins(xqPageGetDoc(line->page));
  std::vector<XQStandInNote> notes;
  PDF::YzvFont* resume = nullptr;
  for (const xqFormattedChar* r = chars; r && r->code != 0; ++r) {
    if (total >= 1000000) break;  // a bound on an array without its end mark
    XQColour* fill = r->fill.type ? const_cast<XQColour*>(&r->fill) : nullptr;
    XQColour* stroke = r->stroke.type ? const_cast<XQColour*>(&r->stroke) : nullptr;
    int made = 0;
    bool pair = false;
    bool formatted = false;  // each decomposed letter took its format already
    if (r->code == 10 || r->code == 13) {
      if (xqTLInsertCharHeld(line, at, r->code, nullptr, r->size, nullptr, nullptr) != 0) break;
      made = 1;
    } else {
      // A surrogate pair in two records is one character, in the first's format.
      uint32_t value = r->code;
      if (value >= 0xD800 && value <= 0xDBFF && r[1].code >= 0xDC00 && r[1].code <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (uint32_t(r[1].code) - 0xDC00);
        pair = true;
      }
      // After a character set in a stand-in, the text goes on in the font
      // it would have had: the stand-in is no model for it.
      auto font_at = [&](int index) {
        PDF::YzvFont* f = FontAt(line, index, r, &deferred);
        return f ? f : resume;
      };
      // A character that prints nothing needs no font, nor any glyph.
      if (xqTLKeepFormatChar(line, at, value)) {
        if (pair) ++r;
        continue;
      }
      PDF::YzvFont* want = font_at(at);
      const int rc = xqTLInsertCharHeld(line, at, value, want, r->size, fill, stroke);
      if (rc == 19) {
        // Not in the font: its letters instead, each in place, so that
        // they read in order at the position.
        const std::u16string parts = pair ? std::u16string() : Decomposition(r->code);
        yzvErrorClear();
        bool failed = parts.empty();
        for (size_t k = parts.size(); k-- > 0;) {
          if (xqTLInsertCharHeld(line, at, parts[k], font_at(at), r->size, fill, stroke) != 0) {
            failed = true;
            break;
          }
          ++made;
          Defer(line, at, r, &deferred);
        }
        if (failed && made == 0) {
          // Else in a font that shows it; with none, it is left out, and
          // said so, and the rest goes in.
          const XQTextVisual* model = xqTLStyleCharAt(line, at, nullptr);
          PDF::YzvFont* own = want ? want : model ? model->font : nullptr;
          PDF::YzvFont* stand = own ? stand_ins.For(own, value) : nullptr;
          if (stand && stand != own && xqTLInsertCharHeld(line, at, value, stand, r->size, fill, stroke) == 0) {
            made = 1;
            if (!resume) resume = own;
            // Its decorations, not a face of the stand-in's, which may
            // lack it again.
            if (at < line->count) ApplyAtOnce(line, line->chars[at], r);
          }
          xqStandInNote(&notes, own, made ? stand : nullptr, value);
        }
        formatted = true;
        yzvErrorClear();
        if (made == 0) {
          if (pair) ++r;
          continue;
        }
      } else if (rc != 0) {
        break;
      } else {
        made = 1;
      }
    }
    if (after_break) xqParaAttribsLog(&paras, r);
    after_break = r->code == 10;
    if (!formatted) Defer(line, at, r, &deferred);
    if (at < line->count) {
      if (!first) first = line->chars[at];
      last = line->chars[at + made - 1 < line->count ? at + made - 1 : at];
    }
    at += made;
    total += made;
    if (pair) ++r;
  }
  xqTLInsertFinish(line);
  if (total > 0) {
    ApplyDeferred(line, start, at - 1, &deferred);
    OffRaisedNeighbour(line, start, at);
    yzvErrorClear();
  }
  edit.Commit();
  xqPageNextSerial(line->page);
  if (result) {
    result->line = line;
    result->first = first;
    result->last = last;
    result->paras = std::move(paras);
    result->standIns = std::move(notes);
  }
  return total;
}

int xqParaAttribsApplyOne(XQTextLine* paragraph, const std::vector<xqParaAttribs>& records, size_t* cursor) {
  if (*cursor >= records.size()) {
    YZV_REPORT(19, "array index for applyHTMLParaAttribsEnum exceeds array size");
    return 19;
  }
  const xqParaAttribs& a = records[(*cursor)++];
  if (a.align) xqTLParaSetName(paragraph, "TextAlign", xqAlignName(a.align));
  if (a.leadingMode[0]) xqTLParaSetName(paragraph, "LeadingMode", a.leadingMode);
  if (Given(a.leading)) xqTLParaSetNumber(paragraph, "Leading", a.leading);
  // Indents that change change the measure and where a list item's tab
  // reaches: the paragraph is set again, not only moved to its indents.
  bool reset = false;
  auto indent = [&](const char* key, float value) {
    if (!Given(value)) return;
    reset = reset || std::fabs(xqTLParaGetNumber(paragraph, key) - value) > 1e-3f;
    xqTLParaSetNumber(paragraph, key, value);
  };
  indent("TextIndent", a.textIndent);
  indent("StartIndent", a.startIndent);
  indent("EndIndent", a.endIndent);
  // A paragraph set right to left keeps its lines and is only moved: set
  // again with the pasted indents, its lines went to its left side.
  if (reset && !xqTLIsRightToLeft(paragraph)) {
    XQTextLine* const end = xqTLParaLastLine(paragraph);
    int walked = 0;
    for (XQTextLine* l = paragraph; l && walked < 100000; l = l->next, ++walked) {
      l->changed = l->edited = 1;
      if (l == end) break;
    }
    paragraph->reflowLast = 1;
  }
  return 0;
}

int xqParaAttribsApply(xqPasteResult* job) {
  if (!job) {
    YZV_REPORT(31, "Cancel");
    return 31;
  }
  const std::vector<xqParaAttribs> records = std::move(job->paras);
  job->paras.clear();
  if (!job->line || !job->first || !job->last || records.empty()) {
    YZV_REPORT(31, "Cancel");
    return 31;
  }
  XQTextLine *from = nullptr, *to = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqTLFindObject(xqTLFirstOfChain(job->line), job->first, &from, &i0) ||
      !xqTLFindObject(xqTLFirstOfChain(job->line), job->last, &to, &i1)) {
    YZV_REPORT(31, "Cancel");
    return 31;
  }
  // The paragraphs from the first character's to the last one's, in order.
  size_t cursor = 0;
  XQTextLine* para = xqTLParaFirstLine(from);
  for (int walked = 0; para && walked < 100000; ++walked) {
    if (int rc = xqParaAttribsApplyOne(para, records, &cursor)) return rc;
    XQTextLine* end = xqTLParaLastLine(para);
    bool reached = false;
    for (XQTextLine* l = para; l; l = l->next) {
      if (l == to) reached = true;
      if (l == end) break;
    }
    if (reached || !end) break;
    para = end->next;
  }
  return 0;
}

}  // namespace kyv::Qestra
