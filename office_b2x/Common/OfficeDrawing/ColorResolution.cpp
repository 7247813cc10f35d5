/*
 * Turns a 32-bit colour value into six hex digits or a scheme colour name. The top byte picks the
 * branch: bit 0x10 is tested first, then bit 0x08, and otherwise the low three bytes are the
 * colour itself. Some codes under 0x10 point to another property of the same shape; that value is
 * looked up in the property table and goes through Resolve again, one level deeper. The container
 * matters twice: it decides between scheme names and palette, and it supplies the master scheme
 * when a property is absent.
 */
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"

#include <cstdio>

#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/Tools/Utils.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace {

// The presentation record of a slide's colour scheme; instance 1 is the
// master's.
constexpr UInt32 kColorSchemeAtom = 0x07F0;

// Indexed directly by the low byte, so the 25 entries must match the test for 24 or less in
// Resolve.
const char* const kSystemColours[] = {
    "F0F0F0", "000000", "F0F0F0", "316AC5", "FFFFFF", "000000", "99B4D1", "FFFFFF", "A0A0A0",
    "000000", "6D6D6D", "BFCDDB", "000000", "FFFFE1", "000000", "000000", "C8C8C8", "FFFFFF",
    "646464", "E3E3E3", "696969", "B4B4B4", "F4F7FC", "000000", "ABABAB"};
// Serves indexes 65 to 91 as entries 0 to 26; this table and the alternate one must both keep 27
// entries.
const char* const kPaletteHigh[] = {
    "FFFFFF", "CCCCCC", "FFFFFF", "6363CE", "DDDDDD", "DDDDDD", "888888", "000000", "000000",
    "808080", "B5D5FF", "000000", "FFFFFF", "FFFFFF", "7F7F7F", "FBFCC5", "000000", "F7F7F7",
    "000000", "FFFFFF", "666666", "C0C0C0", "DDDDDD", "C0C0C0", "888888", "FFFFFF", "CCCCCC"};
const char* const kPaletteHighAlternate[] = {
    "000000", "FFFFFF", "000000", "FFFFFF", "000000", "000000", "000000", "FFFFFF", "FFFFFF",
    "000000", "FFFFFF", "FFFFFF", "000000", "000000", "000000", "000000", "FFFFFF", "FFFFFF",
    "FFFFFF", "000000", "FFFFFF", "000000", "000000", "000000", "000000", "000000", "FFFFFF"};
const char* const kSchemeNames[] = {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "hlink", "folHlink"};

// Writes lowercase digits, while the tables above hold uppercase ones, so compare results without
// regard to case. Six digits and the terminator fit the buffer.
std::string Hex3(UInt8 a, UInt8 b, UInt8 c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", a, b, c);
  return text;
}

// Colour n (0 to 7) of the container's last master scheme, if any.
bool MasterSchemeColour(const RegularContainer* container, int n, std::string& out) {
  if (!container) return false;
  const Record* scheme = nullptr;
  for (const auto& child : container->m_children)
    if (child->m_typeCode == kColorSchemeAtom && child->m_instance == 1) scheme = child.get();
  if (!scheme) return false;
  const auto raw = scheme->RawData();
  // Each colour takes four bytes and the fourth is not read. Colour 4 needs a body of 20 bytes and
  // uses bytes 16 to 18; a shorter body counts as no colour and leaves out untouched.
  if (raw.size() < static_cast<size_t>(4 * (n + 1))) return false;
  out = Tools::RGBColor(raw[4 * n] | (raw[4 * n + 1] << 8) | (raw[4 * n + 2] << 16), Tools::ByteOrder::RedFirst)
            .m_sixDigitHexCode;
  return true;
}

// A missing property and one whose value is 0 both return 0; only the present flag tells them
// apart. A null table counts as missing.
UInt32 PropertyValue(const ShapeOptions* options, Int32 pid, bool* present = nullptr) {
  const ShapeOptions::PropertyEntry* e = options ? options->FindOption(pid) : nullptr;
  if (present) *present = e != nullptr;
  return e ? e->op : 0;
}

// The shape type of the shape the property table belongs to, or -1.
Int32 OwningShapeType(const ShapeOptions* options) {
  // Climbs from the property table to the nearest shape container, whose Shape child carries the
  // type as its record instance. The search ends at that container even when it holds no Shape.
  for (const Record* r = options ? options->getParentRecord() : nullptr; r; r = r->getParentRecord()) {
    if (auto* sc = dynamic_cast<const ShapeContainer*>(r)) {
      for (const auto& child : sc->m_children)
        if (dynamic_cast<const Shape*>(child.get())) return static_cast<Int32>(child->m_instance);
      return -1;
    }
  }
  return -1;
}

ResolvedColor Resolve(UInt32 value, const RegularContainer* container, const ShapeOptions* options,
                      bool alternate, int depth);

// An absent property is resolved as the value 0, which comes out as the plain colour "000000"
// rather than as an empty result.
ResolvedColor FromProperty(Int32 pid, const RegularContainer* container, const ShapeOptions* options,
                           bool alternate, int depth) {
  return Resolve(PropertyValue(options, pid), container, options, alternate, depth + 1);
}

// Uses the property when it is present, even if its value is 0. Otherwise it takes the colour from
// the master scheme as hex digits, and the result stays empty when there is no such scheme.
ResolvedColor FillOrScheme(Int32 pid, int schemeIndex, const RegularContainer* container,
                           const ShapeOptions* options, int depth) {
  bool present = false;
  const UInt32 v = PropertyValue(options, pid, &present);
  if (present) return Resolve(v, container, options, false, depth + 1);
  ResolvedColor out;
  MasterSchemeColour(container, schemeIndex, out.value);
  return out;
}

ResolvedColor Resolve(UInt32 value, const RegularContainer* container, const ShapeOptions* options,
                      bool alternate, int depth) {
  // Stops loops: if property 0x0181 holds 0x100000F0, it refers to itself. Levels 0 to 7 are
  // worked through and level 8 gives the empty result.
  if (depth >= kMaxColorDepth) return {};
  // The first hex pair comes from the lowest byte: 0x00FF8000 gives b0 = 00, b1 = 80, b2 = FF and
  // so "0080ff".
  const UInt8 b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, flags = value >> 24;
  if (flags & 0x10) {
    if (b0 <= 24) return {kSystemColours[b0], false};
    switch (b0) {
      case 0xF0: return FillOrScheme(0x0181, 4, container, options, depth);
      case 0xF1:
        // The same code means different properties depending on the shape: type 1 reads 0x0181,
        // and any other type, or none found, reads 0x01C0.
        return OwningShapeType(options) == 1 ? FillOrScheme(0x0181, 4, container, options, depth)
                                             : FillOrScheme(0x01C0, 1, container, options, depth);
      case 0xF2: return FillOrScheme(0x01C0, 1, container, options, depth);
      case 0xF3: return FromProperty(0x0201, container, options, false, depth);
      case 0xF4:
      case 0xF5: return FromProperty(0x0183, container, options, true, depth);
      case 0xF6: return FromProperty(0x01C2, container, options, false, depth);
      case 0xF7: return FromProperty(0x0181, container, options, false, depth);
      default: return {};
    }
  }
  if (flags & 0x08) {
    if (container) {
      if (b0 <= 7) return {kSchemeNames[b0], true};
      if (b0 == 254) return {Hex3(b0, b1, flags), false};
    } else {
      if (b0 <= 63) return {Tools::PaletteColour(b0), false};
      // 0x08000041 has index 65 and so entry 0: "FFFFFF" normally, "000000" from the alternate
      // table. Index 64 and those above 91 fall to black below.
      if (b0 >= 65 && b0 <= 91) return {(alternate ? kPaletteHighAlternate : kPaletteHigh)[b0 - 65], false};
      return {"000000", false};
    }
  }
  return {Hex3(b0, b1, b2), false};
}

}  // namespace

ResolvedColor ResolveOfficeArtColor(UInt32 value, const RegularContainer* container,
                                    const ShapeOptions* options, bool alternateTable) {
  return Resolve(value, container, options, alternateTable, 0);
}

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
