#include "Qestra/xqd/xqtlautofit.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;
// 5 % steps from 1 to 0.05 or 20 take fewer than 100.
constexpr int kMaxSteps = 100;

bool Has(SDF::Obj* dict, const char* key) { return dict && dict->IsDict() && dict->FindObj(key); }

void ReadInt(SDF::Obj* dict, const char* key, int32_t* out) {
  SDF::Obj* v = dict && dict->IsDict() ? dict->FindObj(key) : nullptr;
  if (v && v->IsNumber() && std::isfinite(v->GetNumber())) *out = int32_t(v->GetNumber());
}

void ReadFloat(SDF::Obj* dict, const char* key, float* out) {
  SDF::Obj* v = dict && dict->IsDict() ? dict->FindObj(key) : nullptr;
  if (v && v->IsNumber() && std::isfinite(v->GetNumber())) *out = float(v->GetNumber());
}

// Scales every printing character of the galley's lines to scale times
// its size before any fitting.
void ApplyScale(XQGalley* g, double from, double to) {
  const float ratio = float(to / from);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || !c->font) continue;
      for (int k = 0; k < 4; ++k) c->matrix[k] *= ratio;
      c->size *= ratio;
      c->fontSize *= ratio;
      c->header.bbox = XQRect{};
      XQMatrix m = xqMatrixFromArray(c->matrix);
      xqTextLayout(c, m);
    }
    l->changed = l->edited = 1;
    l->reflowLast = 1;
  }
}

// How far the galley's last line reaches below its frame (negative: room left).
float Overset(XQGalley* g) {
  const XQDisplayRect frame = xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox);
  float lowest = frame.top;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    // Lines that only end the text (or fill the frame) take no room.
    bool ink = false;
    for (int i = 0; i < l->count && !ink; ++i) ink = !xqTLIsControlChar(l->chars[i]);
    if (ink) lowest = std::min(lowest, l->bbox.bottom);
  }
  return frame.bottom - lowest;
}

}  // namespace

void xqAutoFitInit(XQAutoFitSettings* s) {
  if (!s) return;
  *s = XQAutoFitSettings{};
  s->onlyFitIfOverSet = 1;
  s->alignment = 'T';
  s->doLeading = s->doWordSpace = s->doCharSpace = 1;
  s->maxParaSpace = 10;
  s->minFontSize = 0.7f;
  s->maxFontSize = 5;
  s->minLeading = 0.8f;
  s->maxLeading = 1.5f;
  s->minWordSpace = 0;
  s->maxWordSpace = 200;
  s->minCharSpace = -35;
  s->maxCharSpace = 50;
}

void xqAutoFitRead(XQAutoFitSettings* s, SDF::Obj* dict) {
  if (!s) return;
  ReadInt(dict, "DoShrink", &s->doShrink);
  ReadInt(dict, "ShrinkFonts", &s->shrinkFonts);
  ReadInt(dict, "ShrinkLeading", &s->shrinkLeading);
  ReadInt(dict, "DoStretch", &s->doStretch);
  ReadInt(dict, "StretchFonts", &s->stretchFonts);
  ReadInt(dict, "StretchLeading", &s->stretchLeading);
  if (Has(dict, "fitting")) s->fitting = 1;
  ReadInt(dict, "OnlyFitIfOverSet", &s->onlyFitIfOverSet);
  ReadInt(dict, "Alignment", &s->alignment);
  ReadInt(dict, "DoLeading", &s->doLeading);
  ReadInt(dict, "DoFontSize", &s->doFontSize);
  ReadInt(dict, "DoWordSpace", &s->doWordSpace);
  ReadInt(dict, "DoCharSpace", &s->doCharSpace);
  ReadInt(dict, "DoParaSpace", &s->doParaSpace);
  ReadFloat(dict, "MinParaSpace", &s->minParaSpace);
  ReadFloat(dict, "MaxParaSpace", &s->maxParaSpace);
  // The spacing family has bounds of its own where the dictionary is silent.
  const bool scale_family = s->doShrink || s->doStretch;
  if (!scale_family) {
    if (!Has(dict, "MinCharSpace")) s->minCharSpace = -35;
    if (!Has(dict, "MaxCharSpace")) s->maxCharSpace = 85;
    if (!Has(dict, "MinWordSpace")) s->minWordSpace = -50;
    if (!Has(dict, "MaxWordSpace")) s->maxWordSpace = 200;
    if (!Has(dict, "MinLeading")) s->minLeading = 0.75f;
    if (!Has(dict, "MaxLeading")) s->maxLeading = 2;
    if (!Has(dict, "MinFontSize")) s->minFontSize = -3;
    if (!Has(dict, "MaxFontSize")) s->maxFontSize = 3;
  }
  ReadFloat(dict, "MinFontSize", &s->minFontSize);
  ReadFloat(dict, "MaxFontSize", &s->maxFontSize);
  ReadFloat(dict, "MinLeading", &s->minLeading);
  ReadFloat(dict, "MaxLeading", &s->maxLeading);
  ReadInt(dict, "MinWordSpace", &s->minWordSpace);
  ReadInt(dict, "MaxWordSpace", &s->maxWordSpace);
  ReadInt(dict, "MinCharSpace", &s->minCharSpace);
  ReadInt(dict, "MaxCharSpace", &s->maxCharSpace);
}

bool xqAutoFitHold(XQGalley* g) {
  if (!g || g->vAlign != 'F') return false;
  g->vAlign = 'T';
  xqTLGalleySetNumber(g, "postreplacefit", 1);
  return true;
}

void xqAutoFitLoad(XQAutoFitSettings* s, XQGalley* g) {
  xqAutoFitInit(s);
  if (g && g->galleyDict && g->galleyDict->IsDict()) xqAutoFitRead(s, g->galleyDict);
}

int xqTLAutoFitGalley(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g || !g->firstLine) return 0;
  XQAutoFitSettings s;
  xqAutoFitLoad(&s, g);
  if (!s.doShrink && !s.doStretch) return 0;
  const float lo_bound = std::clamp(s.minFontSize, 0.05f, 1.0f);
  const float hi_bound = std::clamp(s.maxFontSize, 1.0f, 20.0f);
  XQUndoEdit edit(xqPageGetDoc(line->page), "fit", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  double scale = g->textScale > 0 ? g->textScale : 1.0;
  auto set = [&](double to) {
    ApplyScale(g, scale, to);
    scale = to;
    return xqTLReflow(g->firstLine);
  };
  // The scale moves in steps of 5 %: down while the text is overset, to
  // one step below the smallest scale at most; up while it still fits.
  int status = 0;
  if (Overset(g) > 0.01f && s.doShrink) {
    for (int step = 0; step < kMaxSteps && Overset(g) > 0.01f && scale > lo_bound; ++step) {
      status = set(scale * 0.95);
      if (status) return status;
    }
  } else if (Overset(g) < -0.01f && s.doStretch) {
    for (int step = 0; step < kMaxSteps && scale * 1.05 <= hi_bound + 1e-6; ++step) {
      const double was = scale;
      const float kept_scale = float(g->textScale);
      XQChainSnapshot before(g->firstLine);
      if (!before.Valid()) return 4;
      status = set(scale * 1.05);
      if (status) return status;
      if (Overset(g) > 0.01f) {
        // One step too far: back to the text as it fitted.
        before.Restore();
        g->textScale = kept_scale;
        scale = was;
        break;
      }
    }
  }
  g->textScale = scale;
  if (SDF::Obj* dict = xqTLGalleyGetDict(g)) {
    if (std::fabs(scale - 1) > 1e-6) {
      dict->PutNumber("TS", scale);
    } else if (dict->FindObj("TS")) {
      dict->Erase("TS");
    }
  }
  edit.Commit();
  yzvErrorClear();
  return 0;
}

float xqTLAutoFitOverset(XQGalley* g) { return g && g->firstLine ? Overset(g) : 0.0f; }

}  // namespace kyv::Qestra
