/*
 * Builds the small WordprocessingML elements and attributes that the property mappings share, and
 * turns numeric codes into the names used in the output. Elements are created through NewElement
 * in one document, the writer's or the caller's, and stay detached until a method appends them to
 * a parent. Methods with a unique flag, like the border setter, first drop an element of the same
 * name, so the last modifier wins. The lookups at the end are static and keep no state; those for
 * borders, shading and frames answer an unknown code with a fallback value.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

#include <cstdio>

#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

// Bits above the low 24 are masked off, so 0x01FF8000 gives "ff8000". The buffer has room for the
// six digits and the terminator.
std::string HexColour(Int32 cv) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", (cv >> 16) & 0xFF, (cv >> 8) & 0xFF, cv & 0xFF);
  return buf;
}

PropertiesMapping::PropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer)
    : AbstractOpenXmlMapping(std::move(writer)), m_factory(m_document) {}

// The base gets an empty writer, so a mapping built this way leaves the output of its element to
// the caller. The document is held as a plain pointer and has to outlive the mapping.
PropertiesMapping::PropertiesMapping(b2x_XmlDocument* factory)
    : AbstractOpenXmlMapping(std::shared_ptr<b2x_XmlWriter>()), m_factory(factory) {}

ElementPtr PropertiesMapping::NewElement(const char* name) {
  // A mapping can be constructed with a null document; it is only here, at the first element it
  // needs, that this is noticed.
  B2X_CHECK_NOT_NULL(m_factory, "factory");
  return m_factory->CreateElement("w", name, kWordNs);
}

// The name is the qualified one, such as "w:vAlign". The loop has to end right after the removal,
// because it would otherwise go on over a child list that has just changed.
void PropertiesMapping::RemoveFirstNamed(const ElementPtr& parent, const std::string& name) {
  for (const auto& child : parent->getChildren()) {
    if (child->getName() == name) {
      parent->RemoveChild(child);
      return;
    }
  }
}

// An element without w:val means "on", so only a first operand byte of 0 needs an explicit
// "false"; any other value writes the bare element.
void PropertiesMapping::appendFlagElement(const ElementPtr& parent, const SinglePropertyModifier& sprm,
                                          const char* name, bool unique) {
  if (sprm.Arguments.empty()) B2X_THROW("!sprm.Arguments.empty()", kInvalidVectorSubscript);
  auto e = NewElement(name);
  if (sprm.Arguments[0] == 0) e->SetAttribute("w:val", "false");
  if (unique) RemoveFirstNamed(parent, std::string("w:") + name);
  parent->AppendChild(e);
}

void PropertiesMapping::appendValueElement(const ElementPtr& parent, const char* name, const std::string& value,
                                           bool unique) {
  auto e = NewElement(name);
  if (!value.empty()) e->SetAttribute("w:val", value);
  // The old element goes before the new one is added. In the reverse order, a parent that had none
  // of that name would lose the new element.
  if (unique) RemoveFirstNamed(parent, std::string("w:") + name);
  parent->AppendChild(e);
}

void PropertiesMapping::appendValueAttribute(const ElementPtr& element, const char* name, const std::string& value) {
  element->SetAttribute((std::string("w:") + name).c_str(), value);
}

void PropertiesMapping::addOrSetBorder(const ElementPtr& parent, const ElementPtr& border) {
  RemoveFirstNamed(parent, border->getName());
  parent->AppendChild(border);
}

void PropertiesMapping::appendBorderAttributes(const BorderCode& given, const ElementPtr& border, bool forceNone) {
  BorderCode brc = given;
  if (forceNone) {
    brc = BorderCode();
    brc.ico = 0;
  }
  // A nil border carries no other attribute: colour, spacing and width are left out.
  if (brc.fNil) {
    border->SetAttribute("w:val", "nil");
    return;
  }
  border->SetAttribute("w:val", borderTypeName(brc.brcType));
  // An index of -1 means that no palette colour was given, and the RGB value in cv is used
  // instead.
  border->SetAttribute("w:color", brc.ico != -1 ? icoToColour(brc.ico) : HexColour(brc.cv));
  border->SetAttribute("w:space", std::to_string(brc.dptSpace));
  border->SetAttribute("w:sz", std::to_string(brc.dptLineWidth));
  if (brc.fShadow) border->SetAttribute("w:shadow", "1");
}

void PropertiesMapping::appendShading(const ElementPtr& parent, const ShadingDescriptor& shd) {
  // Shading from an array is written only if both palette indexes are present. Past this line
  // HexColour is therefore reached only for shading that is not from an array.
  if (shd.fFromArray && (shd.fNil || shd.icoFore == -1 || shd.icoBack == -1)) return;
  auto e = NewElement("shd");
  auto colour = [&](Int32 ico, Int32 cv) {
    if (ico != -1) return shd.fFromArray ? icoToHex(ico) : icoToHighlight(ico);
    return HexColour(cv);
  };
  e->SetAttribute("w:fill", colour(shd.icoBack, shd.cvBack));
  e->SetAttribute("w:color", colour(shd.icoFore, shd.cvFore));
  e->SetAttribute("w:val", shadingPatternName(shd.ipat));
  parent->AppendChild(e);
}

// The code is the index into the table, so the order must not change: 3 gives "double" and 6
// "dotted". The second "none", at 4, holds its place for the entries after it.
std::string PropertiesMapping::borderTypeName(Int32 t) {
  static const char* const names[] = {"none", "single", "thick", "double", "none", "hairline", "dotted",
                                      "dashed", "dotDash", "dotDotDash", "triple", "thinThickSmallGap",
                                      "thickThinSmallGap", "thinThickThinSmallGap", "thinThickMediumGap",
                                      "thickThinMediumGap", "thinThickThinMediumGap", "thinThickLargeGap",
                                      "thickThinLargeGap", "thinThickThinLargeGap", "wave", "doubleWave",
                                      "dashSmallGap", "dashDotStroked", "threeDEmboss", "threeDEngrave", "outset",
                                      "inset"};
  return (t >= 0 && t < static_cast<Int32>(sizeof names / sizeof *names)) ? names[t] : "none";
}

std::string PropertiesMapping::shadingPatternName(Int32 ipat) {
  static const char* const names[] = {
      "clear", "solid", "pct5", "pct10", "pct20", "pct25", "pct30", "pct40", "pct50", "pct60", "pct70", "pct75",
      "pct80", "pct90", "horzStripe", "vertStripe", "reverseDiagStripe", "diagStripe", "horzCross", "diagCross",
      "thinHorzStripe", "thinVertStripe", "thinReverseDiagStripe", "thinDiagStripe", "thinHorzCross",
      "thinDiagCross",
      // The finer percentage steps, each under its nearest name.
      "pct5", "pct10", "pct12", "pct15", "pct15", "pct20", "pct30", "pct35", "pct35", "pct37", "pct40", "pct45",
      "pct45", "pct50", "pct55", "pct55", "pct62", "pct65", "pct65", "pct70", "pct75", "pct80", "pct85", "pct87",
      "pct90", "pct95", "pct95", "pct95"};
  if (ipat >= 0 && ipat < static_cast<Int32>(sizeof names / sizeof *names)) return names[ipat];
  // A code outside the table gives "nil", which differs from entry 0, "clear".
  return "nil";
}

// Index 0 and anything outside 0 to 16 mean the automatic colour; 6 gives "FF0000".
std::string PropertiesMapping::icoToHex(Int32 ico) {
  static const char* const names[] = {"auto",   "000000", "0000FF", "00FFFF", "00FF00", "FF00FF",
                                      "FF0000", "FFFF00", "FFFFFF", "000080", "008080", "008000",
                                      "800080", "800000", "808000", "808080", "C0C0C0"};
  return (ico >= 0 && ico <= 16) ? names[ico] : "auto";
}

std::string PropertiesMapping::icoToColour(Int32 ico) {
  const char* name = ValueNames::Find(ValueNames::ColorIndexHexValues(), ico);
  // An unknown index takes the entry for 0. The table must keep that entry, because a string
  // cannot be built from a null pointer.
  return name ? name : ValueNames::Find(ValueNames::ColorIndexHexValues(), 0);
}

std::string PropertiesMapping::icoToHighlight(Int32 ico) {
  return ValueNames::NameOrNumber(ValueNames::HighlightColorNames(), ico);
}

// An empty result tells the caller that the value is none of the alignment codes.
std::string PropertiesMapping::frameXAlignName(Int16 v) {
  switch (v) {
    case 0: return "left";
    case -4: return "center";
    case -8: return "right";
    case -12: return "inside";
    case -16: return "outside";
    default: return "";
  }
}

// The codes do not mean the same as on the horizontal axis: -4 is "top" here but "center" there.
std::string PropertiesMapping::frameYAlignName(Int16 v) {
  switch (v) {
    case 0: return "inline";
    case -4: return "top";
    case -8: return "center";
    case -12: return "bottom";
    case -16: return "inside";
    case -20: return "outside";
    default: return "";
  }
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
