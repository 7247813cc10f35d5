#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// Text decorations: a character's underline (slot 0) and strike-through
// (slot 1), set over selections and drawn again as thin filled rectangles
// when the page is written.
namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;
struct XQTextVisual;
struct XQTextSelection;

struct XQDecorationSlot {
  uint8_t on;
  uint8_t autoOffset;
  uint8_t autoThickness;
  uint8_t textColour;
  uint8_t mixed;
  uint8_t spanSpace;
  float offset;
  float thickness;
  float startExtension;
  float endExtension;
  ichar name[40];
  char uid[10];
  XQColour colour;
  int32_t sourceIndex;
};

struct XQDecoration {
  XQDecorationSlot slot[2];
};

// The automatic values for a font size: the underline's centre 0.0757 of
// the size below the baseline, the strike-through's a third above it, and
// a thickness of 0.0493 of the size.
float xqTLDecorationDefaultOffset(int kind, float size);
float xqTLDecorationDefaultThickness(float size);
size_t xqTLDecorationSize();
int xqTLDecorationOn(const XQDecoration* record, int kind);
int xqTLCharDecorationOn(const XQTextVisual* c, int kind);
// A new record: automatic offset and thickness, the text's colour.
void xqTLDecorationInit(XQDecoration* record);
XQDecoration* xqTLDecorationCopy(XQPage* page, const XQDecoration* record);
// Switches the character's decoration; the character gets a record of its
// own, so that one shared with another is never changed under it.
int xqTLCharSetDecoration(XQPage* page, XQTextVisual* c, int kind, int on);
// Over the selection's characters (spaces included); one undo step.
int xqTLSelectSetDecoration(XQTextSelection* selection, int kind, int on);

// One line to draw: its rectangle (content space) and colour.
struct XQDecorationPath {
  XQRect rect;
  XQColour colour;
  int kind = 0;  // 0 underline, 1 strike-through
};
// The decoration lines of a text line: one per run of characters with the
// same decoration on, from the run's first glyph to its last (a trailing
// blank only when the decoration spans spaces).
void xqTLDecorationPathsForLine(XQTextLine* line, std::vector<XQDecorationPath>& out);

}  // namespace kyv::Qestra
