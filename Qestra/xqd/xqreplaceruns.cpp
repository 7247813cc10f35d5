/*
 * Puts one replacement text in place of a selected range when it may need several fonts. The text
 * is first cut into runs, one per stretch of characters sharing a font; nothing is altered until
 * every character above code 32 has found a font. The first run then goes in through the range
 * replacement, and each later one is inserted right behind the selection's last character, which
 * moves forward every time. Letter spacing, mark handling and the held reflow are carried in the
 * shared info record across these steps.
 */
#include "Qestra/xqd/xqreplaceruns.h"

#include <utility>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {

uint32_t xqTextCharAt(const std::u16string& text, size_t k, size_t* units) {
  const char16_t c = text[k];
  // Only a high half followed by a low half is joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
  // 0x1F600 in two units. A half standing alone comes back as its own value in one unit.
  if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[k + 1]) - 0xDC00);
  }
  *units = 1;
  return c;
}

PDF::YzvFont* xqFirstFontShowing(const std::vector<PDF::YzvFont*>& fonts, const std::u16string& one) {
  for (PDF::YzvFont* f : fonts) {
    if (xqFontShowsText(f, one)) return f;
  }
  return nullptr;
}

int xqReplaceAlterRangeInRuns(XQTextSelection* s, xqReplaceInfo* info, const std::u16string& text,
                              const std::vector<PDF::YzvFont*>& fonts, std::optional<XQChainSnapshot>* as_was) {
  std::vector<std::pair<PDF::YzvFont*, std::u16string>> runs;
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    const uint32_t c = xqTextCharAt(text, k, &units);
    // The fonts must not be empty, as leading blanks take the first one. With A only in font 1 and
    // B only in font 2, "A B" becomes the runs "A " and "B".
    PDF::YzvFont* font = runs.empty() ? fonts.front() : runs.back().first;
    if (c > 32) font = xqFirstFontShowing(fonts, text.substr(k, units));
    if (!font) {
      YZV_REPORT(50, "Some of the characters are unavailable in the target font");
      return 50;
    }
    if (runs.empty() || runs.back().first != font) runs.emplace_back(font, std::u16string());
    runs.back().second.append(text, k, units);
  }
  if (runs.empty()) return 0;
  // A single run needs no chain snapshot here, and one the caller already holds is kept, since it
  // shows an earlier state.
  if (runs.size() > 1 && !*as_was && s->line) {
    as_was->emplace(s->line);
    if (!(*as_was)->Valid()) {
      as_was->reset();
      return yzvErrorGet() ? yzvErrorGet() : 4;
    }
  }
  // The old text's letter spacing, which the first run takes as it goes
  // in and the others after it, read while the old text stands.
  XQEvenSpacing spacing = runs.size() > 1 && info->reflowMode != 0 ? xqReplaceReadEvenSpacing(s) : XQEvenSpacing();
  info->replacement = runs.front().second;
  info->format.font = runs.front().first;
  // A mark a run ends with waits for the next run's letter, however the
  // runs end.
  struct RunsEnd {
    xqReplaceInfo* info;
    ~RunsEnd() {
      info->replacementGoesOn = info->markAwaits = false;
      info->marksApart.clear();
    }
  } runs_end{info};
  info->replacementGoesOn = runs.size() > 1;
  info->leaderFitted = nullptr;
  // The runs after the first are reflowed with it, once, below.
  const bool reflows_after = runs.size() > 1 && info->reflowMode != 0 && !info->inPlace;
  info->holdReflow = reflows_after;
  const int first_status = xqReplaceAlterRange(s, info);
  info->holdReflow = false;
  if (first_status) return first_status;
  // New text of another size or scale than the old kept its own.
  if (spacing.set && (!s->first || s->first->size != spacing.size || s->first->hScale != spacing.hScale)) {
    spacing.set = false;
  }
  XQTextLine* line = nullptr;
  for (size_t r = 1; r < runs.size(); ++r) {
    // The line is looked up afresh for each run, because the previous insertion may have moved the
    // end of the text to another line.
    XQGalley* g = s->line ? xqTLGalleyOfLine(s->line) : nullptr;
    int at = 0;
    if (!g || !s->last || !xqTLFindObject(g->firstLine, s->last, &line, &at)) {
      YZV_REPORT(19, "Cannot reach the end of the new text");
      return 19;
    }
    const std::u16string& piece = runs[r].second;
    int inserted = 0, used = 0;
    if (int status = xqTLInsertString(line, at + 1, piece.data(), int(piece.size()), runs[r].first, info->format.size,
                                      info->format.fillNone ? nullptr : info->format.fill,
                                      info->format.strokeNone ? nullptr : info->format.stroke, &inserted, &used)) {
      return status == 19 ? 50 : status;
    }
    if (inserted > 0) {
      xqReplaceSpaceRun(line, at + 1, inserted, spacing, r + 1 == runs.size());
      info->replacementGoesOn = r + 1 < runs.size();
      xqReplaceSetRunMarks(line, at + 1, inserted, info, piece);
      // The next run is placed after this character, so the runs stay in reading order.
      s->last = line->chars[at + inserted];
    }
  }
  s->count = xqTLSelectCount(s);
  if (line && info->reflowMode != 0 && !info->inPlace) return xqTLReflow(line);
  return 0;
}

}  // namespace kyv::Qestra
