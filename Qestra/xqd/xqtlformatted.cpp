#include "Qestra/xqd/xqtlformatted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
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

void xqTLApplyCharFormat(XQTextLine* line, int index, const xqFormattedChar* r) {
  if (!line || !r || index < 0 || index >= line->count) return;
  XQTextVisual* c = line->chars[index];
  if (r->code == 10) {
    const char* align = r->flags & kXQFmtAlignStart    ? "Start"
                        : r->flags & kXQFmtAlignCenter  ? "Center"
                        : r->flags & kXQFmtAlignEnd     ? "End"
                        : r->flags & kXQFmtAlignJustify ? "Justify"
                                                        : "Start";
    xqTLParaSetName(line, "TextAlign", align);
    return;
  }
  if (xqTLIsControlChar(c)) return;
  XQPage* page = line->page;
  const bool underline = r->flags & kXQFmtUnderline, strike = r->flags & kXQFmtStrike;
  if (underline || xqTLCharDecorationOn(c, 0)) xqTLCharSetDecoration(page, c, 0, underline ? 1 : 0);
  if (strike || xqTLCharDecorationOn(c, 1)) xqTLCharSetDecoration(page, c, 1, strike ? 1 : 0);
  // The face: the bold and italic bits on the record's font.
  PDF::YzvFont* font = r->font ? r->font : c->font;
  const int wanted = (r->flags & kXQFmtBold ? 1 : 0) | (r->flags & kXQFmtItalic ? 2 : 0);
  const int current = font ? ((xqFontIsBold(font, nullptr, nullptr) ? 1 : 0) |
                              (xqFontIsItalic(font, nullptr, nullptr) ? 2 : 0))
                           : wanted;
  if (font && wanted != current) {
    int found = 0;
    PDF::YzvFont* face = xqFontFindStyleSibling(xqPageGetDoc(page), font, wanted, &found, nullptr);
    if (face && found && face != c->font) {
      if (XQTextSelection* one = OneChar(line, index)) {
        xqTLSelectSetFont(one, face);
        xqTLSelectFree(one);
      }
    }
  }
  yzvErrorClear();
  // Raised or lowered, unless it already is.
  const float size = c->fontSize > 0 ? c->fontSize : c->size;
  float rise = c->rise;
  if (r->rise > 0 || (r->flags & kXQFmtSuperscript)) {
    if (c->rise <= 0) rise = r->rise > 0 ? r->rise : 0.33f * size;
  } else if (r->rise < 0 || (r->flags & kXQFmtSubscript)) {
    if (c->rise >= 0) rise = r->rise < 0 ? r->rise : -0.33f * size;
  } else {
    rise = 0;
  }
  if (rise != c->rise) {
    if (XQTextSelection* one = OneChar(line, index)) {
      xqTLSelectSetRise(one, rise);
      xqTLSelectFree(one);
    }
    yzvErrorClear();
  }
}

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
  int at = std::max(0, std::min(position, line->count));
  XQTextVisual* first = nullptr;
  XQTextVisual* last = nullptr;
  bool after_break = false;
  for (const xqFormattedChar* r = chars; r && r->code != 0; ++r) {
    if (total >= 1000000) break;  // a bound on an array without its end mark
    XQColour* fill = r->fill.type ? const_cast<XQColour*>(&r->fill) : nullptr;
    XQColour* stroke = r->stroke.type ? const_cast<XQColour*>(&r->stroke) : nullptr;
    int made = 0;
    bool formatted = false;  // each decomposed letter took its format already
    if (r->code == 10 || r->code == 13) {
      if (xqTLInsertChar(line, at, r->code, nullptr, r->size, nullptr, nullptr) != 0) break;
      made = 1;
    } else {
      const int rc = xqTLInsertChar(line, at, r->code, r->font, r->size, fill, stroke);
      if (rc == 19) {
        // Not in the font: its letters instead, each in place, so that
        // they read in order at the position.
        const std::u16string parts = Decomposition(r->code);
        if (parts.empty()) break;
        yzvErrorClear();
        bool failed = false;
        for (size_t k = parts.size(); k-- > 0;) {
          if (xqTLInsertChar(line, at, parts[k], r->font, r->size, fill, stroke) != 0) {
            failed = true;
            break;
          }
          ++made;
          xqTLApplyCharFormat(line, at, r);
        }
        if (failed && made == 0) break;
        formatted = true;
        yzvErrorClear();
      } else if (rc != 0) {
        break;
      } else {
        made = 1;
      }
    }
    if (after_break) xqParaAttribsLog(&paras, r);
    after_break = r->code == 10;
    if (!formatted) xqTLApplyCharFormat(line, at, r);
    if (at < line->count) {
      if (!first) first = line->chars[at];
      last = line->chars[at + made - 1 < line->count ? at + made - 1 : at];
    }
    at += made;
    total += made;
  }
  edit.Commit();
  xqPageNextSerial(line->page);
  if (result) {
    result->line = line;
    result->first = first;
    result->last = last;
    result->paras = std::move(paras);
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
  if (Given(a.textIndent)) xqTLParaSetNumber(paragraph, "TextIndent", a.textIndent);
  if (Given(a.startIndent)) xqTLParaSetNumber(paragraph, "StartIndent", a.startIndent);
  if (Given(a.endIndent)) xqTLParaSetNumber(paragraph, "EndIndent", a.endIndent);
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
