// Page content from the input, with the engine's marked content, nested q
// and BDC and a stored "Galley" resource (frame and "NextID" from the
// input), is imported; its text is cut into lines, a galley made with the
// stored id, the galleys linked and analysed, one line shifted, and the
// page saved and read again with its lines built once more. Nothing may
// crash, hang or grow without bound.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqvisual.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv::Qestra;

std::vector<XQTextLine*> CutLines(XQPage* page) {
  struct Item {
    XQVisual* v;
    float x, y;
  };
  std::vector<Item> items;
  size_t walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < 200000; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (!t->string || t->string->length == 0 || xqTLIsControlChar(t)) continue;
    if (!std::isfinite(t->string->chars[0].x0) || !std::isfinite(t->string->chars[0].y0)) continue;
    items.push_back({v, t->string->chars[0].x0, t->string->chars[0].y0});
    if (items.size() > 5000) break;
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.y > b.y; });
  std::vector<XQTextLine*> lines;
  std::vector<XQVisual*> run;
  for (size_t i = 0; i <= items.size(); ++i) {
    if (i == items.size() || (!run.empty() && std::fabs(items[i].y - items[i - 1].y) > 2)) {
      if (XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr)) {
        if (!lines.empty()) xqTLLink(lines.back(), line);
        lines.push_back(line);
      }
      run.clear();
      if (i == items.size()) break;
    }
    if (!run.empty()) run.push_back(nullptr);
    run.push_back(items[i].v);
  }
  return lines;
}

void BuildAndShift(XQPage* page, int stored_id) {
  std::vector<XQTextLine*> lines = CutLines(page);
  if (lines.empty()) return;
  XQVisual* g = xqTLGalleyCreate(lines[0], XQRect{700, 50, 100, 550}, stored_id);
  if (lines.size() > 2) xqTLGalleyCreate(lines[lines.size() / 2], XQRect{400, 50, 100, 550}, 0);
  xqTLGalleysLinkPage(page);
  if (XQGalley* galley = xqTLGalleyOf(g)) {
    xqTLGalleyAnalyse(galley);
    xqTLGalleyFillLines(galley, 12);
    // The galley's adjustments, wider spacing and a rise, set by a reflow
    // and written back with the lines.
    if (stored_id % 2) {
      xqTLSetLeadingAdjust(lines[0], 1.25f);
      xqTLSetParaAdjust(lines[0], 3);
    }
    if (XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2)) {
      xqTLSelectSetCharSpace(s, 80, 80);
      xqTLSelectSetRise(s, 2);
      xqTLSelectFree(s);
    }
    xqTLReflow(lines[0]);
  }
  xqTLShiftLine(lines[0], 3, -2);
  for (XQTextLine* l : lines) std::free(xqTLGetStr(l));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 1 << 16) return 0;
  // The first bytes shape the stored galley; the rest is the content.
  const int id = 1 + data[0] % 4;
  const int next = int(data[1] % 6) - 1;
  const float top = float(data[2]) * 4, bottom = float(int(data[3]) - 128) * 50;
  const std::string content(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string galley = "<< /Type /Galley /ID " + std::to_string(id) + " /NextID " + std::to_string(next) +
                             " /Quad [50 " + std::to_string(bottom) + " 50 " + std::to_string(top) + " 550 " +
                             std::to_string(top) + " 550 " + std::to_string(bottom) + "] /LastLine /LineWrap >>";
  const std::string marks = "/QestraObject " + galley + " DP\n";
  const std::string pdf = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /Para << /Para1-1 << /Type /Para /Leading 1.2 >> >> >> "
       "/GIDArray [" + std::to_string(id) + " -" + std::to_string(id + 1) + "] >>",
       "<< /Length " + std::to_string(marks.size() + content.size()) + " >>\nstream\n" + marks + content +
           "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  static const std::string in = "/tmp/fuzz_xqd_lines_in_" + std::to_string(getpid()) + ".pdf";
  static const std::string out = "/tmp/fuzz_xqd_lines_out_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(in, std::ios::binary) << pdf;
  xqdInit();
  if (XQDoc* doc = xqDocOpen(in.c_str())) {
    if (XQPage* page = xqDocGetPage(doc, 0)) {
      const bool whole = xqPageLoadContent(page) == 0;
      // Some inputs merge overprinted glyphs first, written back as copies.
      xqSetDetectSyntheticBold(data[0] & 0x10 ? 1 : 0);
      xqTLDetectSyntheticBold(page);
      BuildAndShift(page, id);
      xqPageRelease(page);
      if (whole && xqDocSave(doc, out.c_str()) == 0) {
        if (XQDoc* again = xqDocOpen(out.c_str())) {
          if (XQPage* reread = xqDocGetPage(again, 0)) {
            xqPageLoadContent(reread);
            BuildAndShift(reread, 0);
            xqPageRelease(reread);
          }
          xqDocFree(again);
        }
      }
    }
    xqDocFree(doc);
  }
  yzvErrorClear();
  return 0;
}
