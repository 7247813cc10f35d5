// A script of edits from the input over a page with text lines, a path and
// an image: deletions, insertions, colours, sizes, matrices, justification,
// drawn decorations, stacking moves, glyph lists, undo and redo,
// each followed by a reflow and a check of the chain's links, and saves
// part-way. Nothing may
// crash, hang, grow without bound or leave a chain whose links disagree.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextglyphs.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlband.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv::Qestra;

// Hands out the script. Past the end Byte() returns 0 and at stays put, so an edit cut short by
// the end of the input still runs, with zeros for its missing operands. More() is asked only
// between steps.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  // Joins four bytes, highest first, and copies the bits with memcpy, since reading them through a
  // cast pointer would break the aliasing rules. 3F 80 00 00 gives 1.0 and 7F C0 00 00 a NaN.
  // Infinities come out too, so a case that needs finite values must test for them.
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
};

// Builds the source page. The content string must be complete before the object list is made,
// because the stream's Length is taken from its size.
std::string Pdf() {
  std::string content;
  const char* words[] = {"Alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  float y = 700;
  for (int line = 0; line < 6; ++line) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (";
    // The start word moves on by one per line: the first reads "Alpha beta gamma delta", the sixth
    // wraps round to "zeta eta theta Alpha".
    for (int w = 0; w < 4; ++w) content += std::string(w ? " " : "") + words[(line + w) % 8];
    content += ") Tj ET\n";
    // The baselines are 700, 686, 672, 648, 634 and 620. The wider step after the third line
    // leaves a gap like one between paragraphs.
    y -= line == 2 ? 24 : 14;
  }
  // The first line drawn twice more, a little apart: synthetic bold.
  content += "BT /F1 12 Tf 72.3 700 Td (Alpha beta) Tj ET\nBT /F1 12 Tf 72.6 700 Td (Alpha beta) Tj ET\n";
  // One image and one filled path that stand clear of the text, so that the cases which look for
  // these two types find an object of each.
  content += "q 40 0 0 40 300 300 cm /Im1 Do Q\n0 0 1 rg 300 200 40 40 re f\n";
  // A picture over the lines, clipped to a band of them: run-around cuts it.
  content += "q 60 640 200 20 re W n q 100 0 0 80 150 600 cm /Im1 Do Q Q\n";
  // Two by two pixels of three 8-bit components take 2 * 2 * 3 = 12 bytes, which must match the
  // image's Length.
  const std::string pixels(12, '\x80');
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 "
       ">>\nstream\n" + pixels + "\nendstream"});
}

// Makes one line from each text visual and links it to the line before, which gives a single chain
// in page order. A visual that yields no line is left out and the chain closes over it.
std::vector<XQTextLine*> Lines(XQPage* page) {
  std::vector<XQTextLine*> lines;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    // The address of v serves as an array of one visual.
    if (XQTextLine* line = xqTLCreate(page, &v, 1, nullptr)) {
      if (!lines.empty()) xqTLLink(lines.back(), line);
      lines.push_back(line);
    }
  }
  return lines;
}

// Starts from the head whichever line it is given. A next line must point back to the one before
// it, and a count must be neither negative nor above the capacity. The limit of 100000 turns a
// ring of next pointers into an abort instead of an endless walk.
void CheckChain(XQTextLine* any) {
  XQTextLine* first = xqTLFirstOfChain(any);
  int n = 0;
  for (XQTextLine* l = first; l; l = l->next) {
    if (l->next && l->next->prev != l) std::abort();
    if (l->count < 0 || (l->count > 0 && l->count > l->capacity)) std::abort();
    if (++n > 100000) std::abort();
  }
}

// Turns a byte into a line: in a chain of six, 8 % 6 picks the third. The walk stops at 1000
// lines, though a byte can reach only the first 256. The result is null only when first is null.
XQTextLine* Pick(XQTextLine* first, uint8_t b) {
  std::vector<XQTextLine*> all;
  for (XQTextLine* l = first; l && all.size() < 1000; l = l->next) all.push_back(l);
  return all.empty() ? nullptr : all[b % all.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string in = "/tmp/fuzz_xqd_edits_" + std::to_string(getpid()) + ".pdf";
  // The page is the same for each run in this process, so it is written once. The saves below go
  // to other paths and leave this file as it was for the next run.
  static const bool written = [] {
    std::ofstream(in, std::ios::binary) << Pdf();
    return true;
  }();
  (void)written;
  xqdInit();
  XQDoc* doc = xqDocOpen(in.c_str());
  if (!doc) return 0;
  XQPage* page = xqDocGetPage(doc, 0);
  if (page && xqPageLoadContent(page) == 0) {
    // Half the inputs merge the overprinted line first.
    xqSetDetectSyntheticBold(size > 1 && (data[1] & 1) ? 1 : 0);
    // Comes before Lines(), so that the lines are made from the page as it stands after the
    // detection.
    xqTLDetectSyntheticBold(page);
    std::vector<XQTextLine*> lines = Lines(page);
    // The rectangle is given as top, left, bottom, right: 400 to 720 up the page and 60 to 280
    // across, which takes in the baselines from 620 to 700. If no galley can be made, the script
    // is skipped but the document is still saved.
    if (!lines.empty() && xqTLGalleyCreate(lines[0], XQRect{720, 60, 400, 280}, 0)) {
      xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley));
      XQTextLine* first = lines[0];
      // The reader starts at the first byte, so the first two bytes count twice: bit 0 of each is
      // a setting for the run, and the same bytes pick the lines of the first step.
      Reader r{data, size};
      // Half the inputs justify with hyphenation.
      if (size > 0 && (data[0] & 1)) xqLoadHyphenationDictionary(nullptr, nullptr);
      // A step takes five bytes, for two lines, two positions and the operation, and then the
      // operands of its case. At most 64 steps run, which bounds the time of one input.
      for (int step = 0; r.More() && step < 64; ++step) {
        // Taken anew for each step, so that the picks count from the head of the chain as the last
        // edit left it.
        first = xqTLFirstOfChain(first);
        XQTextLine* a = Pick(first, r.Byte());
        XQTextLine* b = Pick(first, r.Byte());
        // The bytes become positions from -8 to 247, so the library also meets positions before
        // the start of a line and past its end. The cases that index chars themselves must first
        // test, clamp or wrap the value.
        const int i = int(r.Byte()) - 8, j = int(r.Byte()) - 8;
        // A byte of 24 gives 24 % 19 = 5, an undo, and 18 falls to the default. A new case changes
        // the modulus and with it the meaning of saved inputs.
        switch (r.Byte() % 19) {
          case 0:
            // The selection may be null. Otherwise it belongs to this code, which must free it
            // after the edit; the other cases follow the same pattern.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              xqTLSelectDelete(s);
              xqTLSelectFree(s);
            }
            break;
          case 1: xqTLInsertChar(a, i, ichar(r.Byte() | r.Byte() << 8), nullptr, float(r.Byte() % 40), nullptr, nullptr); break;
          case 2:
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              XQColour c{};
              // One byte lands in bits 16 to 23 and the other in bits 0 to 7, so the middle
              // component stays 0.
              xqColourSetRGB24(&c, uint32_t(r.Byte()) << 16 | r.Byte());
              xqTLSelectSetColour(s, &c, r.Byte() & 1);
              xqTLSelectFree(s);
            }
            break;
          case 3:
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              // The size is passed as read and may be zero, negative, infinite or NaN.
              xqTLSelectSetFontSize(s, r.Float());
              xqTLSelectFree(s);
            }
            break;
          case 4: {
            // Takes the first two paths or images in page order. If there are none, n stays 0 and
            // the selection is asked for with an empty list.
            uint32_t oids[2] = {};
            int n = 0;
            for (XQVisual* v = xqPageFirstVisual(page); v && n < 2; v = xqVisNextInOrder(v)) {
              if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE) oids[n++] = xqVisGetOID(page, v);
            }
            if (XQSelect* sel = xqSelectOids(page, oids, n, 0)) {
              XQMatrix m;
              // The six values go in unchecked, so this is the route by which a matrix with
              // infinities or NaNs reaches the objects.
              m.a = r.Float();
              m.b = r.Float();
              m.c = r.Float();
              m.d = r.Float();
              m.e = r.Float();
              m.f = r.Float();
              xqSelectTransform(sel, &m, page, "fuzz");
              xqSelectFree(sel);
            }
            break;
          }
          case 5: xqDocUndo(doc); break;
          case 6: xqDocRedo(doc); break;
          case 7: xqTLDeleteChar(a, i); break;
          case 8:
            // Puts two edits into one undo group, which must be closed before the step ends. The
            // insertion comes first, so when a and b are the same line, i counts in the line that
            // already holds the new character.
            xqUndoGroupBegin(doc, "group");
            xqTLInsertChar(b, j, u'x', nullptr, 0, nullptr, nullptr);
            xqTLDeleteChar(a, i);
            xqTLUndoClose(doc);
            break;
          case 9:
            // Decorations are written with markers and read back from them.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              const uint8_t how = r.Byte();
              xqTLSelectSetDecoration(s, how & 1, (how >> 1) & 1);
              xqTLSelectFree(s);
            }
            break;
          case 10:
            // Fields are written as text attributes and read back from them.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              const uint8_t how = r.Byte();
              // With bit 0 clear the attach call runs with a null field. With bit 1 set the number
              // is -1, otherwise it is how >> 2: 13 creates a field with 3 and, as bits 2 and 3
              // are set, runs both clearing calls as well.
              kyv::SDF::Obj* field = how & 1 ? xqTLFieldCreate(doc, nullptr, how & 2 ? -1 : int32_t(how >> 2)) : nullptr;
              xqTLFieldAttach(field, s);
              if (how & 4) xqTLLinesClearStrayFids(a);
              if (how & 8) xqTLLineClearEndFid(b);
              xqTLSelectFree(s);
            }
            break;
          case 11: {
            // A run-around object anywhere, of any size, then a reflow.
            XQGalley* g = xqTLGalleyOfLine(a);
            // The setter returns the former value, which is put back at the end of the case so
            // that the setting does not leak into later steps.
            const uint8_t was = xqSetDoRunaround(1);
            const uint8_t how = r.Byte();
            if (g && (how & 1)) {
              xqGalleyDropProfile(g, 0);
              const float x = r.Float(), y = r.Float(), w = r.Float(), h = r.Float();
              // Only finite numbers go on, but w and h may be negative, which gives a rectangle
              // whose top lies below its bottom.
              if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)) {
                xqPageComputeGalleyRunaround(g, nullptr, XQRect{y + h, x, y, x + w}, float(r.Byte()));
              }
            } else if (g) {
              // The page's marks, offsets lowered to the gap, a column galley
              // refitted, then the whole page's profiles.
              if (how & 2) xqPageMarkRunaround(page);
              if (how & 4) {
                for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
                  // Reads one float for each image or path, so the number of script bytes used
                  // here depends on what the page holds by now.
                  if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_PATH) xqRunaroundLimitOffset(g, v, r.Float());
                }
              }
              if (how & 8) xqTLGalleySetNumber(g, "GalleyColumn", 1);
              if (how & 128) {
                // The galley turned about its first corner: its profile,
                // intervals and outline work in its own frame.
                const double t = double(r.Byte()) * 3.14159265358979 / 128;
                // Points into the galley itself: the loop below moves its real corners.
                XQPoint* q = g->group.header.quad;
                const XQPoint o = q[0];
                // Starts at the fixed corner and grows to take in each turned one, so the box
                // stays the upright bounds of the quad. Inside this block the name hides the
                // picked line b.
                XQRect b{o.y, o.x, o.y, o.x};
                for (int k = 0; k < 4; ++k) {
                  const double dx = q[k].x - o.x, dy = q[k].y - o.y;
                  q[k] = XQPoint{float(o.x + dx * std::cos(t) - dy * std::sin(t)), float(o.y + dx * std::sin(t) + dy * std::cos(t))};
                  b = XQRect{std::max(b.top, q[k].y), std::min(b.left, q[k].x), std::min(b.bottom, q[k].y), std::max(b.right, q[k].x)};
                }
                // The quad and the box describe the same frame, so they must change together
                // before the profile is computed from it.
                g->group.header.bbox = b;
              }
              // The profile is computed before it is applied. The interval ends and the fit come
              // after, so that they work with the new profile.
              xqGalleyComputeRunaround(g, 10);
              xqGalleyApplyProfile(g);
              XQPoint from{}, to{};
              xqTLRunaroundIntervalEnds(a, &from, &to);
              xqGalleyFitToRunaround(g, 15);
              if (how & 16) xqPageApplyRunaround(page, 10);
              if (how & 32) xqGalleyProfileOutline(g, page);
              if (how & 64) xqPageSplitIndentParas(page);
            }
            xqSetDoRunaround(was);
            break;
          }
          case 12: {
            // Annotations over the galley follow a deletion.
            XQGalley* g = xqTLGalleyOfLine(a);
            if (!g) break;
            // The three annotations are made only while the page has no Annots entry. The step
            // that makes them reads 3 * (4 + 16) = 60 more bytes than a later one.
            if (!xqPageGetDict(page)->FindObj("Annots")) {
              kyv::SDF::Obj* annots = xqPageGetDict(page)->PutArray("Annots");
              for (const char* subtype : {"Link", "Highlight", "Underline"}) {
                kyv::SDF::Obj* annot = annots->PushBackDict();
                annot->PutName("Subtype", subtype);
                kyv::SDF::Obj* rect = annot->PutArray("Rect");
                // The odd entries are the y values: x falls between 0 and 765, y between 500 and
                // 1265.
                for (int k = 0; k < 4; ++k) rect->PushBackNumber(double(r.Byte()) * 3 + 500 * (k & 1));
                kyv::SDF::Obj* quads = annot->PutArray("QuadPoints");
                // QuadPoints takes eight numbers for a quadrilateral, so each annotation gets two.
                for (int k = 0; k < 16; ++k) quads->PushBackNumber(double(r.Byte()) * 3 + 100);
              }
            }
            // A soft hyphen where the run may end, kept or not by the reflow.
            const uint8_t soft = r.Byte();
            // The range test is needed because chars is indexed directly here, and i may be
            // negative or beyond the line.
            if ((soft & 1) && i >= 0 && i < a->count) {
              kyv::SDF::Obj* attrs = xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict();
              attrs->PutNumber("SoftHyphen", 1);
              a->chars[i]->header.dict = attrs;
            }
            const uint8_t kept = xqSetKeepSoftHyphens((soft >> 1) & 1);
            // The annotations are loaded, and the position and length of the deletion noted, while
            // the characters still exist.
            xqGalleyLoadTextAnnots(page, g);
            const int32_t pos = xqTLGalleyCharIndex(g, i >= 0 && i < a->count ? a->chars[i] : nullptr);
            // Covers 0 to 7 characters from i on, so an empty selection occurs too.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, a, i + int(r.Byte() % 8))) {
              const int32_t n = s->count;
              // Only a deletion that returns 0 is reported to the annotations, and only after the
              // reflow has given the remaining characters their places.
              if (xqTLSelectDelete(s) == 0) {
                xqTLReflow(a);
                xqGalleyTextAnnotsAfterDelete(a, g, n, nullptr, pos);
              }
              xqTLSelectFree(s);
            }
            // Pairs with the load above and runs whether or not anything was deleted.
            xqGalleyFinishTextAnnots(page, g);
            xqSetKeepSoftHyphens(kept);
            break;
          }
          case 13:
            // Selections over galleys and paragraphs, their walks, queries
            // and paragraph-wide changes.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              const uint8_t how = r.Byte();
              // The scratch dictionary holds the number objects that are passed on as attribute
              // values. It may be null, and then the calls that need such a value are skipped.
              kyv::SDF::Obj* scratch = xqDocGetScratch(doc);
              switch (how % 8) {
                case 0:
                  // Each of these calls gives a selection of its own that must be freed here; s is
                  // freed separately at the end of the case.
                  if (XQTextSelection* t = xqTLSelectExtendToParas(s)) xqTLSelectFree(t);
                  if (XQTextSelection* t = xqTLGalleySelection(a)) xqTLSelectFree(t);
                  if (XQTextSelection* t = xqTLChainTextSelection(b)) xqTLSelectFree(t);
                  if (XQTextSelection* t = xqTLSelectToGalleyEnd(a)) xqTLSelectFree(t);
                  break;
                case 1:
                  xqTLSelectEnumPara(s, [](XQTextVisual**, int, void*) { return 0; }, nullptr);
                  xqTLSelectEnumParaDicts(s, [](XQTextLine*, kyv::SDF::Obj*, void*) { return 0; }, nullptr);
                  xqTLSelectEnumCharsLive(s, nullptr, nullptr);
                  break;
                case 2:
                  if (scratch) xqTLSelectSetParaEntry(s, "SpaceAfter", scratch->PutNumber("V", r.Float()), how >> 7);
                  xqTLSelectStampParas(s, 0);
                  break;
                case 3:
                  xqTLSelectSetCharSpace(s, r.Float(), r.Float());
                  xqTLSelectSetWordSpace(s, r.Float());
                  break;
                case 4:
                  xqTLSelectRemoveColour(s);
                  xqTLSelectRemoveStrokeColour(s);
                  xqTLSelectSetStrokeWidth(s, r.Float());
                  break;
                case 5: {
                  int n = 0;
                  // The results are heap blocks that the caller must release with free, which also
                  // accepts null.
                  std::free(xqTLSelectionGetBBoxes(s, 0, &n));
                  std::free(xqTLSelectionGetFieldIDs(page, s, &n));
                  std::free(xqTLSelectGetGalleyIds(s, &n));
                  std::free(xqTLSelectGalleyIdList(s));
                  std::free(xqTLSelectGalleyOIDList(s));
                  break;
                }
                case 6:
                  if (scratch) xqTLSelectSetExtraAttribute(s, how & 8 ? "FID" : "Tag", scratch->PutNumber("W", double(r.Byte())));
                  xqTLSelectGetCommonExtraAttribute(s, "Tag");
                  break;
                default: {
                  float v = 0, w = 0, x = 0, y = 0;
                  xqTLSelectGetCommonCharSpace(s, &v);
                  xqTLSelectGetAverageSpacing(s, &v, &w, &x, &y);
                  if (i >= 0 && i < a->count) xqTLGetCommonStrokeWidth(a->chars[i]);
                  // This selection is a zeroed record on the stack, so it is not given to
                  // xqTLSelectFree. Its count is a signed byte: 253 means -3, a run that goes
                  // backwards from i.
                  XQTextSelection record{};
                  xqTLSelectSetFromCount(&record, a, i, int(int8_t(r.Byte())));
                  xqTLSelectMarkLinesChanged(&record);
                  // A band of growth anywhere, over every object of the page.
                  const float top = r.Float(), bottom = r.Float(), amount = r.Float();
                  // Only the edges of the band are tested; amount is passed on as read.
                  if (std::isfinite(top) && std::isfinite(bottom)) {
                    for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
                      xqTLBandDisplace(page, v, XQRect{top, 0, bottom, 600}, amount);
                    }
                  }
                  break;
                }
              }
              xqTLSelectFree(s);
            }
            break;
          case 14:
            // Faces, families, styles, superscripts and the common values.
            if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
              const uint8_t how = r.Byte();
              int changed = 0, result = 0;
              int count = 0;
              XQFontListEntry* fonts = xqFontListGet(doc, &count);
              // An empty list leaves font null, so the calls below are tried without a font too.
              // The test of count also keeps the modulus from being zero.
              kyv::PDF::YzvFont* font = fonts && count > 0 ? fonts[r.Byte() % count].font : nullptr;
              switch (how % 6) {
                case 0: xqTLSelectSetFont(s, font, how & 8, how & 16, &changed); break;
                case 1: xqTLSelectSetFontFamily(s, how & 8 ? "Helvetica" : "Times", 0, &changed, nullptr); break;
                case 2: xqTLSelectSetStyle(page, s, r.Byte() & 3, r.Byte() & 3, &result); break;
                // Maps the byte to -1, 0 or 1.
                case 3: xqTLSelectSetSuperScript(s, int(r.Byte() % 3) - 1); break;
                case 4:
                  if (kyv::SDF::Obj* scratch = xqDocGetScratch(doc)) {
                    xqTLSelectSetAttribute(s, "Mark", scratch->PutNumber("M", double(r.Byte())));
                  }
                  xqTLSelectAddSwatches(s);
                  break;
                default: {
                  int from_para = 0;
                  char* family = nullptr;
                  // The name and the family are two separate blocks, and both must be freed.
                  std::free(xqTLSelectGetCommonFontName(s, &from_para, &family));
                  std::free(family);
                  float size = 0;
                  xqTLSelectGetCommonFontAndSize(s, &size);
                  xqTLSelectGetCommonParaEntry(s, "Leading", how & 8 ? "%.1f" : nullptr);
                  xqTLSelectFontCovers(s, font);
                  xqTLSelectFindFontFamily(s, "Helvetica");
                  break;
                }
              }
              xqTLSelectFree(s);
            }
            break;
          case 15: {
            // Objects deleted (undone and redone later), gathered into a
            // group, and the annotations over them.
            std::vector<uint32_t> oids;
            // The loop includes 0, so it collects one to four ids: a byte of 6 gives 6 % 4 = 2 and
            // three ids. They are raw byte values that need not belong to an object on the page,
            // and the same one may come twice.
            for (int k = r.Byte() % 4; k >= 0; --k) oids.push_back(uint32_t(r.Byte()));
            XQSelect* sel = xqSelectOids(page, oids.data(), int(oids.size()), r.Byte() & 1);
            if (!sel) break;
            XQRect area{};
            const uint8_t how = r.Byte();
            // Remainder 0 deletes, 1 queries the selection and drops annotations, and 2 makes a
            // group. If no group can be made, the selection is simply freed.
            if (how % 3 == 0) {
              xqSelectDelete(sel, 0, "delete", &area, how & 4);
            } else if (how % 3 == 1) {
              xqSelectRotation(sel);
              xqSelectSkew(sel);
              xqSelectGetInkBBox(sel, 0, &area);
              xqSelectDeleteAnnotsOverText(sel, 0);
            } else if (XQGroupVisual* g = xqGroupCreate(xqPageGetObjectChain(page), kXQGroupSelect, nullptr, nullptr)) {
              XQGroupAppendPair pair;
              pair.page = page;
              pair.group = g;
              // Only top-level objects move: a child of a galley stays its line's.
              bool loose = true;
              // A single null entry, text visual or object already in a group clears the flag, and
              // then nothing is moved at all.
              for (XQVisual* v : sel->objects) loose = loose && v && !v->group && v->type != XQ_VIS_TEXT;
              if (loose) xqSelectForEach(sel, xqGroupAppendObject, &pair);
              if (pair.last) xqGroupRecomputeQuad(g);
            }
            xqSelectFree(sel);
            break;
          }
          case 16: {
            // Spacing that moves glyphs, the galley's leading and paragraph
            // adjustments, the spacing fit, tab leaders and trailers, glyph
            // lists, a frame moved without its text size, region selection.
            const uint8_t how = r.Byte();
            XQGalley* g = xqTLGalleyOfLine(a);
            // The low three bits pick the operation, which leaves bits 3 to 7 as its options.
            switch (how % 8) {
              case 0:
                if (XQTextSelection* s = xqTLSelectionFromPositions(a, i, b, j)) {
                  if (how & 8) {
                    // Runs from -512 to 508 in steps of 4, enough to push glyphs back over their
                    // neighbours.
                    xqTLSelectSetWordSpace(s, float(int(r.Byte()) - 128) * 4);
                  } else {
                    xqTLSelectSetCharSpace(s, float(int(r.Byte()) - 128) * 4, 0);
                  }
                  xqTLSelectFree(s);
                }
                break;
              case 1:
                xqTLSetLeadingAdjust(a, r.Float());
                xqTLSetParaAdjust(a, r.Float());
                break;
              case 2:
                // A null galley gives a null dictionary, so one test covers both.
                if (kyv::SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr) {
                  for (const char* key : {"OnlyFitIfOverSet", "DoLeading", "DoParaSpace", "DoWordSpace"}) {
                    dict->PutNumber(key, r.Byte() & 1);
                  }
                  dict->PutNumber("MaxParaSpace", r.Float());
                  // Gives -200 to 55, so the minimum is negative for most bytes.
                  dict->PutNumber("MinWordSpace", int(r.Byte()) - 200);
                  // Makes the frame 0 to 510 units high, measured down from its top, so that the
                  // fit meets both roomy frames and ones with no height.
                  g->group.header.bbox.bottom = g->group.header.bbox.top - float(r.Byte()) * 2;
                  xqTLAutoFitGalley(a);
                }
                break;
              case 3:
                if (how & 64) {
                  // Tabs, dot leaders and list items found as in text read
                  // from a file, labels rebuilt and a list type set.
                  const uint8_t tabs = xqSetDoTabs(1);
                  const uint8_t lists = xqEnableBullets(how & 128 ? 1 : 0);
                  if (how & 8) {
                    xqTLTabDetectDotLeaders(a);
                  } else {
                    xqTLDetectTabs(a);
                  }
                  if (how & 128) {
                    xqTLDetectLists(a);
                    xqTLListBeforeReflow(a);
                    // The last argument runs from -1 to 3.
                    xqTLSetListType(a, how & 16 ? "OL" : how & 32 ? "None" : "UL", int(r.Byte() % 5) - 1);
                  }
                  xqEnableBullets(lists);
                  xqSetDoTabs(tabs);
                } else if (how & 8) {
                  xqTLTabCollapseLeaders(a);
                } else if (how & 16) {
                  xqTLTabDeleteLeaderChars(a);
                } else {
                  xqTLTabFillLeader(a, i, how & 32 ? '.' : int(r.Byte()) | int(r.Byte()) << 8);
                }
                break;
              case 4:
                if (a && a->count > 0) {
                  // The nodes start zeroed, and the count passed below is 0 to 4, so it stays
                  // within the array.
                  XQGlyphNode nodes[4] = {};
                  for (XQGlyphNode& n : nodes) {
                    n.x = r.Float();
                    n.dx = r.Float();
                    n.cid = uint16_t(r.Byte());
                  }
                  // A position out of range takes the nearest character: -8 the first, 247 the
                  // last of a shorter line. The test for a count above 0 must come first, because
                  // clamp needs a lower bound that does not exceed the upper one.
                  XQTextVisual* c = a->chars[size_t(std::clamp(i, 0, a->count - 1))];
                  xqTextSetGlyphList(page, c, nodes, int(how >> 4) % 5);
                  uint8_t flags = 0;
                  xqTextGlyphSingle(c, &flags);
                  (void)xqTextGlyphListDump(xqTextGlyphList(c));
                  if (how & 8) xqParaGlyphListsFree(a);
                }
                break;
              case 5:
                if (g) {
                  XQMatrix m;
                  m.a = r.Float();
                  m.d = r.Float();
                  m.e = r.Float();
                  m.f = r.Float();
                  // Unlike the matrix of case 4, this one is limited: the scales stay under 100
                  // and the shifts under 100000, so no infinity or NaN gets into the galley's
                  // frame from here.
                  if (std::isfinite(m.a) && std::isfinite(m.d) && std::isfinite(m.e) && std::isfinite(m.f) &&
                      std::fabs(m.a) < 100 && std::fabs(m.d) < 100 && std::fabs(m.e) < 1e5f && std::fabs(m.f) < 1e5f) {
                    xqTLGalleyTransformAndReflow(g, m);
                  }
                }
                break;
              case 6: {
                // Both settings are put back to 0 at the end of the case, also when no selection
                // could be made.
                xqSetSelectByTouching(how & 8 ? 1 : 0);
                xqSetLinkedPathsSelectable(how & 16 ? 1 : 0);
                XQSelect* sel = xqSelectCreate(doc);
                // Braced values are evaluated from left to right, so the script gives top, left,
                // bottom and right in that order. They are not sorted or tested, so the rectangle
                // may be inverted.
                const XQRect rect{r.Float(), r.Float(), r.Float(), r.Float()};
                if (sel) {
                  xqSelectInRect(sel, page, &rect);
                  xqSelectDropLinkedPaths(sel);
                  xqSelectFree(sel);
                }
                xqSetSelectByTouching(0);
                xqSetLinkedPathsSelectable(0);
                break;
              }
              default:
                if (how & 8) {
                  if (a) a->hasTrailer = 1;
                  xqTLTabAddTrailers(page);
                } else if (how & 16) {
                  xqTLTabTrimTrailers(page);
                } else {
                  xqTLTabDropTrailers(page);
                }
                break;
            }
            break;
          }
          case 17: {
            const uint8_t how = r.Byte();
            switch (how % 4) {
              case 0: {
                static constexpr char kModes[] = {'A', 'F', 'f', 'C', 'L', 'R', 'X', 0};
                XQTextLine* ref = a;
                // Bits 2 to 4 pick the mode: 20 gives 20 >> 2 = 5, which is 'R'. The call gets the
                // address of a copy, so a still names the picked line for the reflow after the
                // switch.
                xqTLJustify(&ref, kModes[(how >> 2) % 8]);
                break;
              }
              case 1: xqTLComputeDecorations(a); break;
              case 2: {
                // The n-th top-level object changes places, alone or to an end.
                XQVisual* v = xqPageFirstVisual(page);
                // Skips 0 to 15 objects. On a page with fewer, v ends up null and nothing moves.
                for (int k = (how >> 4); v && k > 0; --k) v = v->next;
                if (v) {
                  if (how & 4) {
                    xqObjSendBackward(page, v);
                  } else if (how & 8) {
                    xqObjSendToFront(page, v);
                  } else {
                    xqObjBringForward(page, v);
                  }
                }
                break;
              }
              default:
                if (a && a->count > 0) {
                  XQGlyphNode nodes[4] = {};
                  const int n = (how >> 2) % 5;
                  // n is at most 4, the size of the array, and may be 0, which passes an empty
                  // list. The braces fix the order in which the script's values are read.
                  for (int k = 0; k < n; ++k) nodes[k] = {r.Float(), r.Float(), r.Float(), r.Float(), r.Byte(), 0, 0, nullptr};
                  // Wraps the position into the line instead of clamping it: -8 in a line of five
                  // characters gives index 3.
                  xqTextSetGlyphList(page, a->chars[size_t(std::abs(i)) % size_t(a->count)], nodes, n);
                }
                break;
            }
            break;
          }
          default: {
            // Saved part-way: later edits and saves start from the content written.
            static const std::string mid = "/tmp/fuzz_xqd_edits_mid_" + std::to_string(getpid()) + ".pdf";
            // The document stays open and the script goes on with it.
            xqDocSave(doc, mid.c_str());
            break;
          }
        }
        // The reflow runs before the check, so the links and counts are judged once the lines have
        // settled.
        xqTLReflow(a);
        CheckChain(first);
        // Asks each line for its text, so that a line left in a bad state shows up in this step
        // and not a later one; the string is the caller's to free.
        for (XQTextLine* l = xqTLFirstOfChain(first); l; l = l->next) std::free(xqTLGetStr(l));
      }
    }
  }
  // This also runs when the page failed to load or no galley was made, so any document that opens
  // is saved at least once.
  if (page) xqPageRelease(page);
  static const std::string out = "/tmp/fuzz_xqd_edits_out_" + std::to_string(getpid()) + ".pdf";
  xqDocSave(doc, out.c_str());
  xqDocFree(doc);
  yzvErrorClear();
  return 0;
}
