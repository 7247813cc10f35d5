#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"

// Colour kinds beyond the device families: resolution to a device colour,
// conversions, packing and the default and near-black tests; and the fill
// and stroke colour edits of paths and text objects.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
struct yzvChain;

enum XQColourKind : uint8_t {
  kXQColourNone = 0,
  kXQColourGray = 1,
  kXQColourRGB = 2,
  kXQColourCMYK = 3,
  kXQColourCalGray = 4,
  kXQColourCalRGB = 5,
  kXQColourCalCMYK = 6,
  kXQColourLab = 7,
  kXQColourICC = 8,
  kXQColourSeparation = 9,
  kXQColourDeviceN = 10,
  kXQColourIndexed = 11,
  kXQColourPattern = 12,
  kXQColourPatternUnder = 13,
  kXQColourPatternSdk = 14,
};

void xqColourSetRGB24(XQColour* colour, uint32_t value);
// The first colour along the base chain (not the colour itself) of a device
// or calibrated family; null when none.
const XQColour* xqColourFindDeviceBase(const XQColour* colour);
// The device colour the colour stands for. *visible (when asked) is 0 for a
// Separation named "None", whose result is then left untouched. An Indexed
// colour without a usable table gives black. Always 0.
int xqColourResolve(XQPage* page, XQColour* out, const XQColour* colour, int* visible);
int xqColourToRGB24(XQPage* page, uint32_t* out, const XQColour* colour);
int xqColourToRGBFloats(XQPage* page, float out[3], const XQColour* colour);
void xqColourToRGB(XQColour* out, const XQColour* colour);
void xqColourToCMYK(XQColour* out, const XQColour* colour);
// Black for the default text colour: K at least 0.99, or C, M and Y all at
// least 0.99, for CMYK; each component below 0.01 for grey and RGB.
bool xqColourIsNearBlack(const XQColour* colour);
// White: grey and RGB components of at least 0.999, CMYK components within
// 0.0005 of 0; alternates are followed to a device family.
bool xqColourIsDefault(XQPage* page, const XQColour* colour);

// ---- Colours of visuals ----
// mode 2 makes the object fill (and keep its stroke); keep_family converts
// the colour into the object's present family. 0 or the code reported.
int xqVisSetFillColour(XQPage* page, XQVisual* v, XQColour* colour, int mode, int keepFamily);
int xqVisSetStrokeColour(XQPage* page, XQVisual* v, XQColour* colour, int keepFamily);
void xqVisRemoveFill(XQVisual* v);
void xqVisRemoveStroke(XQVisual* v);
bool xqVisHasDefaultColours(XQPage* page, const XQVisual* v);
// Writes new_colour into current in current's family (other lends a family
// when current has none).
void xqVisMatchColourSpace(XQPage* page, XQColour* current, const XQColour* new_colour, const XQColour* other);
// The new colour in the reference's family: RGB for an RGB-like
// reference, CMYK for a CMYK-like one; otherwise gray and CMYK stay as
// they are and anything else becomes CMYK. out takes the family, count
// and components (out may be the reference).
void xqVisConvertColour(XQPage* page, XQColour* out, const XQColour* new_colour, const XQColour* reference);

// An L*a*b* colour as the engine keeps it (L* / 100, and a* and b* as
// bytes / 255, 0.5 for 0) in RGB components of [0, 1].
void xqColourLabToRGB(float* r, float* g, float* b, float l, float a, float bValue);
// A reset colour from the pool, or a copy of the model; null when the pool
// has reported.
XQColour* xqColourCreate(yzvChain* pool, const XQColour* model);

}  // namespace kyv::Qestra
