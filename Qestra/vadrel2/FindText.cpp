/*
 * Opens a PDF, runs the galley library's find over it and copies each match out as plain data, so
 * nothing returned points into the document. In FindText a GalleySession owns the toolkit and the
 * document for the length of the call, and yzvSelectionTextAndBox turns each selection into text
 * and a box. Warnings are gathered after the last match but before the find is freed, since they
 * come from its page lists.
 */
#include "Qestra/vadrel2/FindText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

GalleySession::~GalleySession() {
  // The document goes first, as it was made in the toolkit and keeps a pointer to it.
  yzvDocFree(doc);
  toolkitFree(toolkit);
}

int GalleySession::Open(const std::string& pdf) {
  Korvane::Initialize("");
  if (!xqdIsInitialised() && xqdInit() != 0) return yzvErrorGet() ? yzvErrorGet() : 27;
  // Clears what start-up may have recorded, so that the codes read below belong to this open.
  yzvErrorClear();
  toolkit = toolkitCreate("");
  if (!toolkit) return yzvErrorGet() ? yzvErrorGet() : 27;
  doc = yzvDocCreate(toolkit, pdf.c_str(), kDefaultFeatures);
  if (!doc) {
    if (!yzvErrorGet()) YZV_REPORT(5, "Open failed: %s", pdf.c_str());
    return yzvErrorGet();
  }
  return 0;
}

// The box is top, left, bottom, right with y up, joined over the quads of the characters from
// first to last, both included. A selection of control characters alone gives false and a zero
// box, though its text is still filled in. When the ends cannot be found, neither output is
// touched.
bool yzvSelectionTextAndBox(XQTextSelection* s, std::string* utf8, float box[4]) {
  XQTextLine* l0 = nullptr;
  XQTextLine* l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(s, &l0, &i0, &l1, &i1)) return false;
  if (utf8) {
    ichar* text = xqTLSelectGetText(s);
    char* u = text ? istrtoUTF8Alloc(text) : nullptr;
    *utf8 = u ? u : "";
    std::free(u);
    std::free(text);
  }
  bool any = false;
  float top = 0, left = 0, bottom = 0, right = 0;
  XQTextLine* l = l0;
  int i = i0;
  // The count bounds the walk should the last position never be met.
  for (int guard = 0; guard < 1000000; ++guard) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsControlChar(c)) {
      for (const XQPoint& p : c->header.quad) {
        if (!any) {
          top = bottom = p.y;
          left = right = p.x;
          any = true;
        }
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
      }
    }
    if (l == l1 && i == i1) break;
    if (!xqTLNextPos(&l, &i)) break;
  }
  box[0] = top;
  box[1] = left;
  box[2] = bottom;
  box[3] = right;
  return any;
}

int FindText(const std::string& pdf, std::string_view pattern, const FindOptions& options,
             std::vector<FoundText>* out, std::vector<std::string>* warnings) {
  out->clear();
  if (warnings) warnings->clear();
  GalleySession session;
  int status = session.Open(pdf);
  if (status) return status;
  // A string_view need not end in a zero, while the conversion is handed a bare char pointer, so
  // the pattern is copied first.
  std::unique_ptr<ichar, decltype(&std::free)> wide(utf8toistrAlloc(std::string(pattern).c_str()), &std::free);
  if (!wide) return yzvErrorGet() ? yzvErrorGet() : 4;
  YzvFind* find = yzvFindCreate(session.doc, wide.get(), options.match_case, options.whole_words);
  if (!find) return yzvErrorGet() ? yzvErrorGet() : 4;
  yzvFindSetWildcards(find, options.wildcards);
  yzvFindSetSkipSpaces(find, options.skip_spaces);
  yzvFindSetParity(find, options.parity);
  yzvFindSetRange(find, options.first_page, options.last_page);
  YzvFindFormat format;
  format.fontName = options.font_name;
  format.size = options.font_size;
  format.haveFill = options.fill_rgb >= 0;
  format.fill = uint32_t(options.fill_rgb & 0xFFFFFF);
  yzvFindSetFormat(find, format);
  while (XQTextSelection* s = yzvFindNext(find)) {
    FoundText found{find->currentPage, {}, 0, 0, 0, 0};
    float box[4] = {};
    if (!yzvSelectionTextAndBox(s, &found.text, box)) continue;
    if (find->mirrored && !find->asDrawn) {
      // Mirrored glyphs stand in the reverse of the order they read.
      std::string read;
      for (size_t end = found.text.size(); end > 0;) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(found.text[start]) & 0xC0) == 0x80) --start;
        read.append(found.text, start, end - start);
        end = start;
      }
      found.text = std::move(read);
    }
    // A match begun by a large initial in a box of its own reads and
    // stands with it.
    if (find->dropCap) {
      XQTextSelection* cap = yzvDropCapSelection(find->dropCap);
      std::string letters;
      float at[4] = {};
      if (cap && yzvSelectionTextAndBox(cap, &letters, at)) {
        // Added after the reversal above, so that the initial stays at the front of a mirrored
        // match too.
        found.text = letters + found.text;
        box[0] = std::max(box[0], at[0]);
        box[1] = std::min(box[1], at[1]);
        box[2] = std::min(box[2], at[2]);
        box[3] = std::max(box[3], at[3]);
      }
      xqTLSelectFree(cap);
    }
    found.top = box[0];
    found.left = box[1];
    found.bottom = box[2];
    found.right = box[3];
    out->push_back(std::move(found));
  }
  // Matches found before a cancel stay in out, though the call then returns 31.
  status = find->cancelled ? 31 : 0;
  if (warnings) {
    // Text past a page's complexity limit was never searched: a find that
    // said nothing of it would pass for one that found every match.
    std::vector<std::pair<int32_t, std::string>> told;
    for (const YZVPage* page : find->held) {
      if (pageTextCapped(page)) told.emplace_back(page->number, yzvFindCappedWarning(page->number));
      if (const std::string line = pageLineLeftOff(page); !line.empty())
        told.emplace_back(page->number, yzvFindLeftOffWarning(page->number, line));
    }
    for (const int32_t page : find->cutShortPages) told.emplace_back(page, yzvFindCutShortWarning(page));
    // Stable, so that within one page the complexity warning comes first, then the line left off,
    // then the paragraph cut short.
    std::stable_sort(told.begin(), told.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [page, text] : told) warnings->push_back(std::move(text));
  }
  yzvFindFree(find);
  if (status) YZV_REPORT(31, "Cancel");
  return status ? status : yzvErrorClear();
}

}  // namespace kyv::Qestra
