/*
 * Turns the fill, outline and shadow options of an OfficeArt property table into DrawingML inside
 * the element the writer has open. Whole shapes get a fill, then an "ln" element, then a shadow,
 * which is the order the schema asks for. Table borders take another path that writes attributes
 * and children straight into an element the caller has opened. Both paths share the colour, dash
 * and arrow helpers and look properties up by number, with a missing one giving either a default
 * or no output.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"

#include <iterator>
#include <utility>

#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShadowMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

// The whole table goes along with the value because an OfficeArt colour can refer to another
// colour of the same shape.
Tools::ColorValue Resolve(UInt32 value, const DrawingEnvironment& env, const OfficeDrawing::ShapeOptions& options) {
  const auto c = OfficeDrawing::ResolveOfficeArtColor(value, env.colorPage, &options, false);
  return {c.value, c.isSchemeColor};
}

// The value is the index into the table: 0 gives "solid", 6 "dash" and 10 "lgDashDotDot", while 11
// and above give null.
const char* DashName(UInt32 value) {
  static const char* const kNames[] = {"solid", "sysDash", "sysDot", "sysDashDot", "sysDashDotDot", "dot",
                                       "dash",  "lgDash",  "dashDot", "lgDashDot", "lgDashDotDot"};
  return value < std::size(kNames) ? kNames[value] : nullptr;
}

void WriteDash(b2x_XmlWriter& w, UInt32 value) {
  Start(w, "prstDash");
  // A value without a name still writes the element, only without "val".
  if (const char* name = DashName(value)) w.WriteAttribute("val", name);
  End(w);
}

// Null means no name is known for the value; WriteArrow then leaves "type" out but still writes
// the element.
const char* ArrowName(UInt32 value) {
  switch (value) {
    case 1:
    case 6:
    case 7: return "triangle";
    case 2: return "stealth";
    case 3: return "diamond";
    case 4: return "oval";
    case 5: return "arrow";
    default: return nullptr;
  }
}

void WriteArrow(b2x_XmlWriter& w, const char* element, const char* type) {
  Start(w, element);
  if (type) w.WriteAttribute("type", type);
  w.WriteAttribute("w", "med");
  w.WriteAttribute("len", "med");
  End(w);
}

bool IsTextEffectShape(Int32 type) {
  switch (type) {
    case 136: case 138: case 144: case 152: case 154: case 156: case 158:
    case 159: case 161: case 163: case 170: case 172: case 175: return true;
    default: return false;
  }
}

// The line is black when the table has no colour. Opacity is 16.16 fixed point, so the default
// 0x10000 is fully opaque and 0x8000 would be half.
void WriteSolidLine(b2x_XmlWriter& w, const DrawingEnvironment& env, const OfficeDrawing::ShapeOptions& options) {
  Start(w, "solidFill");
  const auto colour = OptionValue(options, 0x01C0);
  Tools::WriteColorElement(w, colour ? Resolve(*colour, env, options) : Tools::ColorValue::Rgb("000000"),
                           OptionValue(options, 0x01C1).value_or(0x10000), 0, std::nullopt);
  End(w);
}

void WritePatternLine(b2x_XmlWriter& w, const DrawingEnvironment& env, const OfficeDrawing::ShapeOptions& options) {
  std::shared_ptr<OfficeDrawing::Record> blip;
  // The condition tests the lookup callback, not the index: a table without the property asks for
  // index 0, and without a callback there is no blip.
  if (const auto index = OptionValue(options, 0x01C5); env.blipByIndex) blip = env.blipByIndex(index.value_or(0));
  Start(w, "pattFill");
  // The preset name comes from the tag of a bitmap blip. With no blip, or one of another kind,
  // "pattFill" has no "prst".
  if (auto* bitmap = dynamic_cast<const OfficeDrawing::BitmapBlip*>(blip.get()))
    w.WriteAttribute("prst", Tools::PatternCodeToPresetPattern(bitmap->m_bTag));
  Start(w, "fgClr");
  if (const auto colour = OptionValue(options, 0x01C0)) {
    Tools::WriteColorElement(w, Resolve(*colour, env, options), OptionValue(options, 0x01C1).value_or(0x10000), 0,
                             std::nullopt);
  } else {
    // Without a line colour the pattern is drawn in the scheme's text colour, and the opacity
    // property is not read.
    Tools::WriteColorElement(w, Tools::ColorValue::Scheme("tx1"), 0x10000, 0, std::nullopt);
  }
  End(w);
  Start(w, "bgClr");
  const auto back = OptionValue(options, 0x01C2);
  Tools::WriteColorElement(w, back ? Resolve(*back, env, options) : Tools::ColorValue::Rgb("FFFFFF"), 0x10000, 0,
                           std::nullopt);
  End(w);
  End(w);
}

}  // namespace

void WriteShapeProperties(b2x_XmlWriter& w, const DrawingEnvironment& env, const OfficeDrawing::ShapeOptions& options,
                          Int32 shapeType, bool placeholder) {
  if (IsTextEffectShape(shapeType)) return;
  // When the fill flags are present they alone decide: a fill switched off there is not replaced
  // by the plain colour in 0x0181. That colour is used only without flags, and then not for type
  // 202 or placeholders.
  if (const auto flags = OptionValue(options, OfficeDrawing::FillStyleBooleanProperties::kPropertyId)) {
    const OfficeDrawing::FillStyleBooleanProperties fill(*flags);
    if (fill.fFilled && fill.fUsefFilled) FillMapping(w, env).Apply(options);
  } else if (const auto colour = OptionValue(options, 0x0181); colour && shapeType != 202 && !placeholder) {
    Start(w, "solidFill");
    Tools::WriteColorElement(w, Resolve(*colour, env, options), OptionValue(options, 0x0182).value_or(0x10000), 0,
                             std::nullopt);
    End(w);
  }

  // The element is written even when the table holds no line property, and is then empty. Its
  // attributes have to come before the first child.
  Start(w, "ln");
  if (const auto width = OptionValue(options, 0x01CB)) w.WriteAttribute("w", std::to_string(static_cast<Int32>(*width)));
  if (const auto cap = OptionValue(options, 0x01D7)) {
    if (*cap == 0) w.WriteAttribute("cap", "rnd");
    if (*cap == 1) w.WriteAttribute("cap", "sq");
    if (*cap == 2) w.WriteAttribute("cap", "flat");
  }
  const auto booleans = OptionValue(options, OfficeDrawing::LineStyleBooleans::kPropertyId);
  // A missing property reads as all flags clear, so the code below also tests "booleans" to tell a
  // missing property from one that is present with its flags off.
  const OfficeDrawing::LineStyleBooleans line(booleans.value_or(0));
  const auto lineType = OptionValue(options, 0x01C4);
  if (!lineType) {
    if (booleans) {
      // With the use flag clear, a line colour in the table is taken as a sign that the line is
      // wanted. Flags present, use flag clear and 0x01C0 set gives a solid line; the same without
      // 0x01C0 gives none.
      const bool solid = line.fUsefLine ? line.fLine : HasOption(options, 0x01C0);
      if (solid) WriteSolidLine(w, env, options);
    }
  } else if (*lineType == 0) {
    // An explicit type 0 looks at the line flag alone and ignores both the use flag and the
    // colour.
    if (booleans && line.fLine) WriteSolidLine(w, env, options);
  } else if (*lineType == 1) {
    // A pattern line is written whatever the flags say. Types above 1 write no line fill, but the
    // dash and arrows below still follow.
    WritePatternLine(w, env, options);
  }
  if (const auto dash = OptionValue(options, 0x01CE)) WriteDash(w, *dash);
  // Zero means no line end and writes nothing. The schema wants dash, head and tail in this order
  // after the fill.
  if (const auto head = OptionValue(options, 0x01D0); head && *head != 0) WriteArrow(w, "headEnd", ArrowName(*head));
  if (const auto tail = OptionValue(options, 0x01D1); tail && *tail != 0) WriteArrow(w, "tailEnd", ArrowName(*tail));
  End(w);

  if (const auto shadow = OptionValue(options, OfficeDrawing::ShadowStyleBooleanProperties::kPropertyId)) {
    const OfficeDrawing::ShadowStyleBooleanProperties flags(*shadow);
    if (flags.fShadow && flags.fUsefShadow) ShadowMapping(w, env).Apply(options);
  }
}

// Stricter than the outline of a shape: the flags must be present with both the line and its use
// flag set, and a colour on its own does not count.
void WriteLineColor(b2x_XmlWriter& w, const DrawingEnvironment& env, const OfficeDrawing::ShapeOptions& options) {
  const auto booleans = OptionValue(options, OfficeDrawing::LineStyleBooleans::kPropertyId);
  if (!booleans) return;
  const OfficeDrawing::LineStyleBooleans line(*booleans);
  if (!line.fLine || !line.fUsefLine) return;
  Start(w, "solidFill");
  if (const auto colour = OptionValue(options, 0x01C0)) {
    Tools::WriteColorElement(w, Resolve(*colour, env, options), OptionValue(options, 0x01C1).value_or(0x10000), 0,
                             std::nullopt);
  } else {
    Start(w, "srgbClr");
    w.WriteAttribute("val", "000000");
    End(w);
  }
  End(w);
}

void WriteCellBorderLine(b2x_XmlWriter& w, const DrawingEnvironment& env, const OfficeDrawing::ShapeContainer* line,
                         const OfficeDrawing::ShapeOptions* fallback) {
  // A border without a line shape is written as an explicit "noFill" rather than left empty.
  if (!line) {
    Start(w, "noFill");
    End(w);
    return;
  }
  // The first option table among the children is used and stays owned by the line shape. Without
  // one the border element is left as the caller opened it.
  const OfficeDrawing::ShapeOptions* options = nullptr;
  for (const auto& child : line->m_children)
    if ((options = dynamic_cast<const OfficeDrawing::ShapeOptions*>(child.get()))) break;
  if (!options) return;
  // All attributes are written before the colour, because that opens the first child element.
  if (const auto width = OptionValue(*options, 0x01CB)) w.WriteAttribute("w", std::to_string(*width));
  if (HasOption(*options, 0x01D7)) w.WriteAttribute("cap", "flat");
  w.WriteAttribute("cmpd", "sng");
  w.WriteAttribute("algn", "ctr");
  const Int32 booleans = OfficeDrawing::LineStyleBooleans::kPropertyId;
  // The fallback is chosen by whether the flags are present, not by whether the line is on. A
  // border whose own flags switch the line off gets no colour, even if the fallback has one. The
  // colour is read from the same table as the flags.
  if (HasOption(*options, booleans)) {
    WriteLineColor(w, env, *options);
  } else if (fallback && HasOption(*fallback, booleans)) {
    WriteLineColor(w, env, *fallback);
  }
  if (const auto dash = OptionValue(*options, 0x01CE)) {
    WriteDash(w, *dash);
  } else if (const auto fallbackDash = fallback ? OptionValue(*fallback, 0x01CE) : std::nullopt) {
    WriteDash(w, *fallbackDash);
  }
  // The join stands between the dash and the line ends, as the schema orders them.
  Start(w, "round");
  End(w);
  // A missing arrow property writes an explicit "none", a stored 0 writes nothing, and another
  // value writes its arrow.
  for (const auto& [pid, element] : {std::pair<Int32, const char*>{0x01D0, "headEnd"}, {0x01D1, "tailEnd"}}) {
    if (const auto arrow = OptionValue(*options, pid)) {
      if (*arrow != 0) WriteArrow(w, element, ArrowName(*arrow));
    } else {
      WriteArrow(w, element, "none");
    }
  }
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
