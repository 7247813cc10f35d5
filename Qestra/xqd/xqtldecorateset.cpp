// Decoration records compared, scaled and edited field by field, and
// decorations read and given over a selection as one record.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool ValidKind(int kind) { return kind == 0 || kind == 1; }

// A null record or a kind other than 0 and 1 gives null, so the setters below do nothing for it
// and never index past the two slots.
XQDecorationSlot* SlotOf(XQDecoration* record, int kind) {
  return record && ValidKind(kind) ? &record->slot[kind] : nullptr;
}

// The slot a character without a record draws with: automatic offset,
// thickness and colour for its size, grey 0.
XQDecorationSlot DefaultSlot(const XQTextVisual* c, int kind) {
  // The kind must have been checked already. Init leaves the automatic flags set; the real values
  // for the shown size are filled in so that they can be compared with another character's. At
  // size 12 the line is about 0.59 thick, its underline centred about 0.91 below the baseline.
  XQDecoration record;
  xqTLDecorationInit(&record);
  XQDecorationSlot s = record.slot[kind];
  const float size = xqTLCharShownSize(c);
  s.thickness = xqTLDecorationDefaultThickness(size);
  s.offset = xqTLDecorationDefaultOffset(kind, size);
  return s;
}

// A value that is no number is near nothing, not even itself, so it counts as a difference.
bool Near(float a, float b) { return std::fabs(a - b) < 0.0005f; }

// Characters a decoration is given to: not the engine's control characters
// other than its synthetic spaces.
bool Decorates(const XQTextVisual* c) {
  // The control test is made only when a font is set: a character without one passes.
  return !(c->font && xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace);
}

}  // namespace

int xqTLCharHasUnderline(const XQTextVisual* c) { return xqTLCharDecorationOn(c, 0); }
int xqTLCharHasStrike(const XQTextVisual* c) { return xqTLCharDecorationOn(c, 1); }

// Null equals only null: a missing record is not read as a default one. Names, extensions,
// spanSpace and mixed are not compared, so records that differ in those alone are equal.
int xqTLDecorationEqual(const XQDecoration* a, const XQDecoration* b) {
  if (a == b) return 1;
  if (!a || !b) return 0;
  for (int k = 0; k < 2; ++k) {
    const XQDecorationSlot &x = a->slot[k], &y = b->slot[k];
    if ((x.on != 0) != (y.on != 0)) return 0;
    // Both slots are off here: whatever values they still hold draw nothing.
    if (!x.on) continue;
    // Two automatic thicknesses are equal even if the stored numbers are 0.6 and 0.9.
    if (x.autoThickness != y.autoThickness || (!x.autoThickness && !Near(x.thickness, y.thickness))) return 0;
    if (x.autoOffset != y.autoOffset || (!x.autoOffset && !Near(x.offset, y.offset))) return 0;
    if (x.textColour != y.textColour || (!x.textColour && xqColourDiffers(&x.colour, &y.colour))) return 0;
  }
  return 1;
}

void xqTLDecorationSetTextColour(XQDecoration* record, int kind, int value) {
  if (XQDecorationSlot* s = SlotOf(record, kind)) {
    s->textColour = uint8_t(value != 0);
    // Clearing the field's bit is what makes xqTLSelectApplyDecoration write it to every character
    // it reaches; the other setters do the same with their own bits.
    s->mixed = uint8_t(s->mixed & ~0x40);
  }
}

void xqTLDecorationSetAutoThickness(XQDecoration* record, int kind, int value) {
  if (XQDecorationSlot* s = SlotOf(record, kind)) {
    s->autoThickness = uint8_t(value != 0);
    s->mixed = uint8_t(s->mixed & ~0x20);
  }
}

void xqTLDecorationSetColour(XQDecoration* record, int kind, const XQColour* colour) {
  XQDecorationSlot* s = SlotOf(record, kind);
  // Without a colour the mixed bit stays as well, so the characters keep their own colours.
  if (!s || !colour) return;
  s->colour = *colour;
  s->mixed = uint8_t(s->mixed & ~0x01);
}

void xqTLDecorationSetThickness(XQDecoration* record, int kind, float value) {
  if (XQDecorationSlot* s = SlotOf(record, kind)) {
    if (std::isfinite(value)) s->thickness = value;
    s->mixed = uint8_t(s->mixed & ~0x04);
  }
}

void xqTLDecorationSetName(XQDecoration* record, int kind, const ichar* name) {
  XQDecorationSlot* s = kind == 1 ? SlotOf(record, kind) : nullptr;
  if (!s) return;
  size_t n = 0;
  // One unit is held back for the closing zero. A null name copies nothing and leaves an empty
  // one.
  const size_t cap = sizeof(s->name) / sizeof(s->name[0]) - 1;
  for (; name && n < cap && name[n]; ++n) s->name[n] = name[n];
  s->name[n] = 0;
  s->mixed = uint8_t(s->mixed & ~0x80);
}

void xqTLDecorationScale(XQDecoration* record, const XQMatrix* matrix) {
  if (!record || !matrix) return;
  // The lengths of the matrix's two axes, so a rotation does not count as a scale: a = 0, b = 2
  // gives 2. They are never negative, so a mirroring matrix does not turn an offset to the other
  // side of the baseline.
  const double xs = std::hypot(double(matrix->a), double(matrix->b));
  const double ys = std::hypot(double(matrix->c), double(matrix->d));
  if (!std::isfinite(xs) || !std::isfinite(ys)) return;
  for (XQDecorationSlot& s : record->slot) {
    // Both slots are scaled, on or off. An automatic value is left alone, as it comes from the
    // font size.
    if (!s.autoThickness) s.thickness = float(s.thickness * ys);
    if (!s.autoOffset) s.offset = float(s.offset * ys);
    s.startExtension = float(s.startExtension * xs);
    s.endExtension = float(s.endExtension * xs);
  }
}

// Null means a bad kind or no memory, and only the latter is reported. The other slot stays zero,
// as does this one when no character is read.
XQDecoration* xqTLSelectGetCommonDecoration(XQTextSelection* selection, int kind) {
  if (!ValidKind(kind)) return nullptr;
  auto* out = static_cast<XQDecoration*>(std::calloc(1, sizeof(XQDecoration)));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectGetCommonDecoration");
    return nullptr;
  }
  struct Data {
    XQDecorationSlot* result;
    int kind;
    bool seen;
  } data{&out->slot[kind], kind, false};
  xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine*, int, void* p) {
        auto* d = static_cast<Data*>(p);
        if (xqTLIsControlChar(c)) return 0;
        const XQDecorationSlot s = c->decoration ? c->decoration->slot[d->kind] : DefaultSlot(c, d->kind);
        XQDecorationSlot& r = *d->result;
        if (!d->seen) {
          // The first character's values are the ones returned; each later character is compared
          // with these and can only add bits. Bits its own record carried are dropped first.
          r = s;
          r.mixed = 0;
          d->seen = true;
          return 0;
        }
        if ((r.on != 0) != (s.on != 0)) r.mixed |= 0x08;
        if (r.autoThickness != s.autoThickness) r.mixed |= 0x20;
        // Compared even when both are automatic: characters without records at sizes 12 and 24
        // give 0.59 and 1.18, which sets 0x04 but not 0x20.
        if (!Near(r.thickness, s.thickness)) r.mixed |= 0x04;
        if (r.autoOffset != s.autoOffset) r.mixed |= 0x10;
        if (!Near(r.offset, s.offset)) r.mixed |= 0x02;
        if (r.textColour != s.textColour) r.mixed |= 0x40;
        if (r.colour.type != s.colour.type || xqColourDiffers(&r.colour, &s.colour)) r.mixed |= 0x01;
        // The name is common only when it is the same text.
        size_t n = 0;
        while (n + 1 < sizeof(r.name) / sizeof(r.name[0]) && r.name[n] && r.name[n] == s.name[n]) ++n;
        // The loop stops at the first difference, at the end of the name or at the last unit:
        // "abc" and "abd" stop at 2 and differ, equal names stop at their closing zeros.
        if (r.name[n] != s.name[n]) r.mixed |= 0x80;
        return 0;
      },
      &data);
  return out;
}

int xqTLSelectApplyDecoration(XQTextSelection* selection, const XQDecoration* record, int kind) {
  if (!record || !ValidKind(kind) || !xqTLSelectIsValid(selection)) return 0;
  XQPage* page = selection->line->page;
  XQUndoEdit edit(xqPageGetDoc(page), kind ? "strike" : "underline");
  edit.MarkTextEdit();
  // The whole chain is captured before any character changes; a return before Commit leaves the
  // edit to put back what was done.
  if (!edit.CaptureChain(selection->line)) return 4;
  struct Data {
    XQPage* page;
    const XQDecorationSlot* from;
    int kind, status;
  } data{page, &record->slot[kind], kind, 0};
  const int status = xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* line, int, void* p) {
        auto* d = static_cast<Data*>(p);
        if (xqTLIsControlChar(c)) return 0;
        const XQDecorationSlot& from = *d->from;
        // Done before the fields are copied, since switching on is what gives a character without
        // a record one to hold them.
        if (!(from.mixed & 0x08)) {
          d->status = xqTLCharSetDecoration(d->page, c, d->kind, from.on);
          if (d->status) return d->status;
        }
        if (!c->decoration) return 0;
        // The character's own record: one shared with another is not
        // changed under it.
        XQDecoration* own = xqTLDecorationCopy(d->page, c->decoration);
        if (!own) {
          d->status = 4;
          return 4;
        }
        c->decoration = own;
        XQDecorationSlot& s = own->slot[d->kind];
        // With mixed at 0x05 the colour and thickness stay each character's own, and the rest is
        // written. Extensions and spanSpace are not carried over.
        if (!(from.mixed & 0x10)) s.autoOffset = from.autoOffset;
        if (!(from.mixed & 0x80)) std::memcpy(s.name, from.name, sizeof(s.name));
        if (!(from.mixed & 0x20)) s.autoThickness = from.autoThickness;
        if (!(from.mixed & 0x40)) s.textColour = from.textColour;
        if (!(from.mixed & 0x02)) s.offset = from.offset;
        if (!(from.mixed & 0x04)) s.thickness = from.thickness;
        if (!(from.mixed & 0x01)) s.colour = from.colour;
        line->changed = 1;
        return 0;
      },
      &data);
  // The callback's own code is preferred; the enumeration's stands when the callback recorded
  // none.
  if (status) return data.status ? data.status : status;
  xqTLSelectStampParas(selection, 0);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

// With a source, kind and on play no part: the copy replaces the character's whole record, both
// slots.
int xqTLSelectSetDecorationFrom(XQTextSelection* selection, int kind, int on, const XQDecoration* source) {
  if (!source) return xqTLSelectSetDecoration(selection, kind, on);
  if (!xqTLSelectIsValid(selection)) return 0;
  XQPage* page = selection->line->page;
  XQUndoEdit edit(xqPageGetDoc(page), "decoration");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(selection->line)) return 4;
  struct Data {
    XQPage* page;
    const XQDecoration* source;
    int status;
    const XQVisual* box;  // the last text box whose columns were marked
  } data{page, source, 0, nullptr};
  const int status = xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* line, int, void* p) {
        auto* d = static_cast<Data*>(p);
        // Synthetic spaces take the copy too, where xqTLSelectApplyDecoration passes over all
        // control characters.
        if (!Decorates(c)) return 0;
        XQDecoration* copy = xqTLDecorationCopy(d->page, d->source);
        if (!copy) {
          d->status = 4;
          return 4;
        }
        c->decoration = copy;
        line->changed = 1;
        // A column's glyphs are all written again, those left alone too.
        if (line->galley && line->galley != d->box) {
          // Only the last box is remembered, enough to mark a box once while its lines follow one
          // another.
          d->box = line->galley;
          d->status = xqTLMarkColumnsWritten(line);
        }
        return d->status;
      },
      &data);
  if (status) return data.status ? data.status : status;
  xqPageNextSerial(page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace kyv::Qestra
