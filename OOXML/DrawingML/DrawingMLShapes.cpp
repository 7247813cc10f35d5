/*
 * Turns parsed DrawingML elements (shapes, pictures, groups, tables, embedded objects, charts)
 * into FlowDrawingObject records. CollectShapeTree and CollectDrawingObject are the entry points;
 * CollectObject picks the kind by the element's local name, calls the smaller Collect functions
 * for fills, lines, transforms, geometry and style, and recurses through CollectChildren for
 * groups. They read through FindChild and AttributeText, which accept null, so a missing element
 * ends as an unset field or a default. DrawingContext carries the shared state: warnings, the
 * parts map and the CompleteObject hook. The Merge methods lay one set of properties over another.
 */
#include "OOXML/DrawingML/DrawingMLShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Common/DrawingMLColorReaders.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/SchemaTables.h"
#include "XMLParserGen/SimpleTypes.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {

using XML::ParserBranchBase;

namespace {
// Values are read back through the XML writer, whose escapes of element
// text (&lt; &gt; &amp;) are undone here.
std::string UnescapeWritten(std::string text) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  // One pass, so text is unescaped once only: "&amp;lt;" matches "&amp;" at 0, writes '&', goes on
  // at 5 and copies "lt;", giving "&lt;" and not "<". Each skip is one less than the escape's
  // length because the loop adds the last step.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && text.compare(i, 4, "&lt;") == 0) out += '<', i += 3;
    else if (text[i] == '&' && text.compare(i, 4, "&gt;") == 0) out += '>', i += 3;
    else if (text[i] == '&' && text.compare(i, 5, "&amp;") == 0) out += '&', i += 4;
    else out += text[i];
  }
  return out;
}
}  // namespace

// Gives an attribute as text whichever way the element was parsed: an unknown element keeps its
// attributes by name, a schema-bound one stores typed members that have to be written back to
// text. Null means absent, which callers tell apart from an empty string.
std::optional<std::string> AttributeText(const ParserBranchBase* e, const char* name) {
  if (e == nullptr) return std::nullopt;
  const StringRef wanted(name);
  if (const auto* unknown = dynamic_cast<const XML::UnknownXML*>(e)) {
    if (const auto* a = unknown->FindAttribute(wanted)) return a->value.ToStdString();
    return std::nullopt;
  }
  auto* self = const_cast<ParserBranchBase*>(e);
  for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
    if (!(row.name == wanted)) continue;
    const void* holder = row.member(self);
    // A bound member exists even when the file did not give the attribute, so its set flag
    // decides; without this test a default value would pass for one that was written.
    if (!XML::IsSet(row.type, holder)) return std::nullopt;
    Filters::MemoryFilter memory(64, false);
    {
      // The writer is flushed and its scope closed before the buffer is read, so that all it holds
      // has reached the memory filter.
      Filters::FilterWriter writer(memory);
      XML::WriteValue(row.type, holder, writer, false);
      writer.Flush();
    }
    return UnescapeWritten(
        std::string(reinterpret_cast<const char*>(memory.GetBuffer()), memory.GetWrittenSize()));
  }
  return std::nullopt;
}

// The element's own text, by the same write-back as AttributeText when the schema gives the
// element a typed value, else its inner text. A null element and an unset value both give an empty
// string.
std::string ElementText(const ParserBranchBase* e) {
  if (e == nullptr) return {};
  if (const XML::ValueInfo* value = e->GetValueDescriptor()) {
    auto* self = const_cast<ParserBranchBase*>(e);
    const void* holder = value->member(self);
    if (!XML::IsSet(value->type, holder)) return {};
    Filters::MemoryFilter memory(64, false);
    {
      Filters::FilterWriter writer(memory);
      XML::WriteValue(value->type, holder, writer, false);
      writer.Flush();
    }
    return UnescapeWritten(
        std::string(reinterpret_cast<const char*>(memory.GetBuffer()), memory.GetWrittenSize()));
  }
  return e->GetInnerText().ToStdString();
}

// Returns the first child with this local name; the namespace is not compared. A null parent gives
// null, so calls can be nested, as in FindChild(FindChild(e, "graphic"), "graphicData"), with no
// test between them.
const ParserBranchBase* FindChild(const ParserBranchBase* e, const char* name) {
  if (e == nullptr) return nullptr;
  const StringRef wanted(name);
  for (const ParserBranchBase* c : e->GetChildren())
    if (c != nullptr && c->GetLocalName() == wanted) return c;
  return nullptr;
}

// The prefix keeps legacy shape ids apart from the relationship ids that share the DrawingContext
// parts map. Whoever stores a legacy picture there has to build its key with this function, or
// CollectObject will not find it.
std::string LegacyPictureKey(const std::string& shape_id) { return "legacy-shape:" + shape_id; }

namespace {

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

std::optional<Int64> Integer(const ParserBranchBase* e, const char* name) {
  const auto text = AttributeText(e, name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  // Parsed as a double, so "914400.7" gives 914400 and text after the number is ignored. strtod
  // also accepts "inf" and "nan", which the finite test turns away. The clamp keeps the cast to
  // Int64 defined, and below 2^53 whole numbers are exact in a double.
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return static_cast<Int64>(std::clamp(v, -9.0e15, 9.0e15));
}

// A DrawingML percentage: a number in 1/1000 percent, or "50%".
std::optional<Int32> Percentage(const ParserBranchBase* e, const char* name) {
  const auto text = AttributeText(e, name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  // Both spellings end in 1/1000 percent: "50%" becomes 50 * 1000 = 50000, the same as a plain
  // "50000". The clamp comes after the multiplication, so a huge percentage cannot overflow the
  // cast.
  if (*end == '%') v *= 1000;
  return static_cast<Int32>(std::clamp(v, -2147483647.0, 2147483647.0));
}

bool Boolean(const ParserBranchBase* e, const char* name) {
  // An absent attribute reads as false, just like "0". A caller that must tell the two apart tests
  // AttributeText first, as CollectTransform does for the flips.
  const auto text = AttributeText(e, name);
  return text && (*text == "1" || *text == "true");
}

std::optional<UInt32> Token(const ParserBranchBase* e, const char* name) {
  const auto text = AttributeText(e, name);
  if (!text) return std::nullopt;
  const EnumValue v = LookupEnumValue(*text);
  // Id 0 stands for a name the enum table does not know, so an unknown token is treated like a
  // missing attribute.
  if (v.id == 0) return std::nullopt;
  return v.id;
}

std::optional<UInt32> Hex(const ParserBranchBase* e, const char* name) {
  const auto text = AttributeText(e, name);
  if (!text || text->size() != 6) return std::nullopt;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text->c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  // Sets the alpha byte to opaque: "4472C4" becomes 0xFF4472C4. Transparency comes from the
  // colour's modifiers, not from here.
  return 0xFF000000u | static_cast<UInt32>(v & 0xFFFFFF);
}

// Modifiers of elements the schema did not bind (a damaged or foreign file)
// are read by name.
void CollectModifiers(FlowSolidFill& fill, const ParserBranchBase* color) {
  // The order is fixed: a name's index plus one is its modifier kind, so "lumMod" at index 18 is
  // kind 19. Inserting or moving a name changes the kinds after it and also the indexes tested
  // below.
  static const char* const kNames[] = {"alpha",  "alphaMod", "alphaOff", "blue",   "blueMod",  "blueOff", "comp",
                                       "gamma",  "gray",     "green",    "greenMod", "greenOff", "hue",   "hueMod",
                                       "hueOff", "inv",      "invGamma", "lum",    "lumMod",   "lumOff",  "red",
                                       "redMod", "redOff",   "sat",      "satMod", "satOff",   "shade",   "tint"};
  for (const ParserBranchBase* child : color->GetChildren()) {
    if (child == nullptr) continue;
    ColorModifier m = ReadColorModifier(child);
    if (m.kind == 0 && dynamic_cast<const XML::UnknownXML*>(child) != nullptr) {
      for (UInt32 i = 0; i < std::size(kNames); ++i) {
        if (!(child->GetLocalName() == StringRef(kNames[i]))) continue;
        const auto v = Percentage(child, "val");
        // Indexes 6, 7, 8, 15 and 16 are comp, gamma, gray, inv and invGamma, which take no value
        // and count without a val attribute. For the others a missing or unreadable val drops the
        // modifier.
        if (v || i == 6 || i == 7 || i == 8 || i == 15 || i == 16) m = {static_cast<Int32>(i + 1), v.value_or(0)};
      }
    }
    // Modifiers are added in document order, which matters because colour transforms apply one
    // after another: a lumMod before a lumOff gives another colour than the reverse.
    if (m.kind != 0) fill.AddColorModifier(static_cast<UInt32>(m.kind), static_cast<UInt32>(m.value));
  }
}

void CollectGradient(FlowGradientFillProperties& g, const ParserBranchBase* grad) {
  if (const auto rot = AttributeText(grad, "rotWithShape")) g.m_rotate_with_shape = *rot == "1" || *rot == "true";
  if (const ParserBranchBase* list = FindChild(grad, "gsLst")) {
    for (const ParserBranchBase* gs : list->GetChildren()) {
      if (!Is(gs, "gs")) continue;
      FlowGradientStop stop;
      stop.m_position = static_cast<UInt32>(std::clamp<Int32>(Percentage(gs, "pos").value_or(0), 0, 100000));
      FlowSolidFill color;
      CollectColorChoice(color, gs);
      // A stop whose colour cannot be read is still kept with its position; only its colour stays
      // as constructed.
      if (color.IsPresent()) stop.m_color = std::move(color);
      g.m_stops.push_back(std::move(stop));
    }
    // Stable, so two stops at the same position, the usual way to write a hard colour edge, keep
    // their document order. An unstable sort could swap the two sides of the edge.
    std::stable_sort(g.m_stops.begin(), g.m_stops.end(),
                     [](const FlowGradientStop& a, const FlowGradientStop& b) { return a.m_position < b.m_position; });
    KeepEvenlySpaced(g.m_stops, kMaxGradientStops);
  }
  if (const ParserBranchBase* lin = FindChild(grad, "lin")) {
    g.m_kind = 1;
    // Angles are in 1/60000 degree and are kept as whole degrees: 5400000 / 60000 = 90.
    g.m_angle = static_cast<Int32>(Integer(lin, "ang").value_or(0) / 60000);
    g.m_scaled = Boolean(lin, "scaled");
  }
  if (const ParserBranchBase* path = FindChild(grad, "path")) {
    // Read after lin, so path decides the kind when a damaged gradient holds both.
    g.m_kind = 2;
    if (const ParserBranchBase* to = FindChild(path, "fillToRect")) {
      g.m_fill_to_left = Percentage(to, "l").value_or(0);
      g.m_fill_to_top = Percentage(to, "t").value_or(0);
      g.m_fill_to_right = Percentage(to, "r").value_or(0);
      g.m_fill_to_bottom = Percentage(to, "b").value_or(0);
    }
  }
}

void CollectBlip(FlowBlipFill& blip, const ParserBranchBase* blip_fill) {
  if (const ParserBranchBase* b = FindChild(blip_fill, "blip")) {
    // Only the relationship id is kept here; no image bytes are looked up. An id that is missing
    // leaves m_picture_id as it was, which CollectObject tests for embedded objects.
    if (const auto id = AttributeText(b, "embed")) blip.m_picture_id = *id;
    for (const ParserBranchBase* effect : b->GetChildren()) {
      if (Is(effect, "alphaModFix")) blip.m_fixed_alpha = Percentage(effect, "amt").value_or(100000);
      if (Is(effect, "grayscl")) blip.m_grayscale = true;
      // Thresholds, brightness and contrast become fractions: the default 50000 gives 0.5. The
      // fixed alpha above stays in 1/1000 percent, with 100000 meaning unchanged.
      if (Is(effect, "biLevel")) blip.m_bilevel_threshold = static_cast<float>(Percentage(effect, "thresh").value_or(50000) / 100000.0);
      if (Is(effect, "lum")) {
        blip.m_brightness = static_cast<float>(Percentage(effect, "bright").value_or(0) / 100000.0);
        blip.m_contrast = static_cast<float>(Percentage(effect, "contrast").value_or(0) / 100000.0);
      }
      if (Is(effect, "clrChange")) {
        // The colour to change and what it becomes; without useA="0" the
        // new colour's alpha applies too.
        FlowSolidFill from, to;
        bool have_from = false, have_to = false;
        // The first readable colour element on each side wins, and the change is stored only when
        // both sides have one, so m_change_from and m_change_to are set as a pair.
        if (const ParserBranchBase* f = FindChild(effect, "clrFrom"))
          for (const ParserBranchBase* c : f->GetChildren())
            if (!have_from && CollectColorElement(from, c)) have_from = true;
        if (const ParserBranchBase* t = FindChild(effect, "clrTo"))
          for (const ParserBranchBase* c : t->GetChildren())
            if (!have_to && CollectColorElement(to, c)) have_to = true;
        if (have_from && have_to) {
          // CollectColorElement does not resolve the colour, unlike CollectColorChoice, so each
          // colour read directly has to be resolved before it is stored.
          from.ComputeResolvedColor();
          to.ComputeResolvedColor();
          blip.m_change_from = std::move(from);
          blip.m_change_to = std::move(to);
        }
      }
      if (Is(effect, "duotone")) {
        // Two colour elements: the dark end, then the light one.
        std::optional<FlowSolidFill>* ends[2] = {&blip.m_duotone_first, &blip.m_duotone_second};
        size_t n = 0;
        for (const ParserBranchBase* c : effect->GetChildren()) {
          if (n == 2) break;
          FlowSolidFill color;
          if (!CollectColorElement(color, c)) continue;
          color.ComputeResolvedColor();
          *ends[n++] = std::move(color);
        }
        // Either both ends are set or neither: with a single readable colour the first slot is
        // already filled and has to be cleared again.
        if (n != 2) blip.m_duotone_first.reset(), blip.m_duotone_second.reset();
      }
    }
  }
  if (const ParserBranchBase* src = FindChild(blip_fill, "srcRect")) {
    // The crop stays in 1/1000 percent of the picture, unlike the stretch rectangle below, which
    // is turned into fractions.
    RelativeRect r;
    r.left = Percentage(src, "l").value_or(0), r.top = Percentage(src, "t").value_or(0);
    r.right = Percentage(src, "r").value_or(0), r.bottom = Percentage(src, "b").value_or(0);
    blip.m_source_rect = r;
  }
  if (const ParserBranchBase* tile = FindChild(blip_fill, "tile")) {
    TileInfo t;
    ReadTileInfo(t, tile);
    blip.m_tile = t;
  }
  if (const ParserBranchBase* stretch = FindChild(blip_fill, "stretch")) {
    if (const ParserBranchBase* rect = FindChild(stretch, "fillRect")) {
      // From 1/1000 percent to a fraction: 25000 * 0.00001 = 0.25. The order is left, top, right,
      // bottom, and a missing side is 0.
      blip.m_fill_rect[0] = Percentage(rect, "l").value_or(0) * 0.00001;
      blip.m_fill_rect[1] = Percentage(rect, "t").value_or(0) * 0.00001;
      blip.m_fill_rect[2] = Percentage(rect, "r").value_or(0) * 0.00001;
      blip.m_fill_rect[3] = Percentage(rect, "b").value_or(0) * 0.00001;
    }
  }
}

std::optional<FlowLineEnd> CollectLineEnd(const ParserBranchBase* e) {
  if (e == nullptr) return std::nullopt;
  // An element without attributes still gives a line end, with its fields unset, so "present but
  // unspecified" differs from no element at all.
  FlowLineEnd end;
  end.m_type = Token(e, "type");
  end.m_width = Token(e, "w");
  end.m_length = Token(e, "len");
  return end;
}

}  // namespace

// Reads the colour among an element's children and resolves it once they have all been visited,
// modifiers included. Children that are not colours are passed over, so the node may hold other
// elements too, as outerShdw and the style references may. A null node leaves the fill untouched.
void CollectColorChoice(FlowSolidFill& fill, const ParserBranchBase* node) {
  if (node == nullptr) return;
  for (const ParserBranchBase* c : node->GetChildren()) CollectColorElement(fill, c);
  fill.ComputeResolvedColor();
}

// Returns whether the element is a known kind of colour, not whether its value could be read: an
// srgbClr with a bad val returns true and gives opaque black. The colour is left unresolved, so
// callers other than CollectColorChoice must call ComputeResolvedColor.
bool CollectColorElement(FlowSolidFill& fill, const ParserBranchBase* c) {
  if (c == nullptr) return false;
  bool read = true;
  if (Is(c, "srgbClr")) {
    fill.m_srgb_color = Hex(c, "val").value_or(0xFF000000u);
  } else if (Is(c, "sysClr")) {
    // The window colours are white and black whatever the writer's
    // screen last showed; other system colours keep their last value.
    const std::string system = AttributeText(c, "val").value_or("");
    if (system == "window") fill.m_system_color = 0xFFFFFFFFu;
    else if (system == "windowText") fill.m_system_color = 0xFF000000u;
    else fill.m_system_color = Hex(c, "lastClr").value_or(0xFF000000u);
  } else if (Is(c, "schemeClr")) {
    const auto name = AttributeText(c, "val");
    // Only the scheme name is stored, not a colour, since its meaning depends on the colour map
    // and theme of the context. An unknown name leaves the field unset.
    if (const auto v = name ? SchemeColorFromName(*name) : std::nullopt) fill.m_scheme_color = *v;
  } else if (Is(c, "prstClr")) {
    const auto name = AttributeText(c, "val");
    if (name) fill.m_preset_color = LookupEnumValue(*name).id;
  } else if (Is(c, "hslClr")) {
    fill.m_hsl_color = HslColor{static_cast<Int32>(Integer(c, "hue").value_or(0)), Percentage(c, "sat").value_or(0),
                                Percentage(c, "lum").value_or(0)};
  } else if (Is(c, "scrgbClr")) {
    // Reads its own transforms.
    ReadScRgbColor(fill, c);
    // Leaves before CollectModifiers, which would add the same transforms a second time.
    return true;
  } else {
    read = false;
  }
  if (read) CollectModifiers(fill, c);
  return read;
}

// Returns true for any fill element, which lets callers offer it every child of a node and ignore
// the rest. Solid, gradient, pattern and picture fills are built in a local and then handed over,
// so nothing half read from one of them reaches the target.
bool CollectFillElement(FlowFillProperties& fill, const ParserBranchBase* c, bool* group_fill) {
  if (Is(c, "noFill")) {
    fill.SetNoFill();
  } else if (Is(c, "solidFill")) {
    FlowSolidFill solid;
    CollectColorChoice(solid, c);
    fill.SetSolid(std::move(solid));
  } else if (Is(c, "gradFill")) {
    FlowGradientFillProperties g;
    CollectGradient(g, c);
    fill.SetGradient(std::move(g));
  } else if (Is(c, "pattFill")) {
    FlowPatternFill p;
    p.m_preset = Token(c, "prst").value_or(0);
    CollectColorChoice(p.m_foreground, FindChild(c, "fgClr"));
    CollectColorChoice(p.m_background, FindChild(c, "bgClr"));
    fill.SetPattern(std::move(p));
  } else if (Is(c, "blipFill")) {
    FlowBlipFill b;
    CollectBlip(b, c);
    fill.SetBlipFill(b);
  } else if (Is(c, "grpFill")) {
    // A group fill is only flagged, as the fill itself belongs to the enclosing group. The element
    // counts as found even when the caller passes no flag, and the fill then stays unchanged.
    if (group_fill != nullptr) *group_fill = true;
  } else {
    return false;
  }
  return true;
}

bool CollectFill(FlowFillProperties& fill, const ParserBranchBase* node, bool* group_fill) {
  if (node == nullptr) return false;
  bool found = false;
  // Only direct children are tried, so the solidFill inside an ln of the same parent is not
  // mistaken for the shape's fill.
  for (const ParserBranchBase* c : node->GetChildren())
    if (CollectFillElement(fill, c, group_fill)) found = true;
  return found;
}

void CollectLine(FlowOutline& line, const ParserBranchBase* ln) {
  if (ln == nullptr) return;
  // From EMU to points at 12700 to the point: 9525 gives 0.75. The upper bound 20116800 is 1584
  // points, and a negative width becomes 0. Without a w attribute the width stays as it was.
  if (const auto w = Integer(ln, "w")) line.m_width = std::clamp<double>(static_cast<double>(*w), 0, 20116800) / 12700.0;
  if (const auto cap = Token(ln, "cap")) line.m_cap = *cap;
  if (const auto cmpd = Token(ln, "cmpd")) line.m_compound = *cmpd;
  for (const ParserBranchBase* c : ln->GetChildren()) {
    if (Is(c, "noFill")) {
      // Each of the three kinds of line fill clears the other two, so at most one is set and the
      // last in the document holds. HasVisibleLine relies on this when it takes m_no_fill as
      // final.
      line.m_no_fill = true, line.m_solid_fill.reset(), line.m_gradient.reset();
    } else if (Is(c, "solidFill")) {
      FlowSolidFill solid;
      CollectColorChoice(solid, c);
      line.m_solid_fill = std::move(solid), line.m_no_fill.reset(), line.m_gradient.reset();
    } else if (Is(c, "gradFill")) {
      FlowGradientFillProperties g;
      CollectGradient(g, c);
      line.m_gradient = std::move(g), line.m_no_fill.reset(), line.m_solid_fill.reset();
    } else if (Is(c, "prstDash")) {
      line.m_dash = Token(c, "val");
    } else if (Is(c, "round")) {
      line.m_round = true;
    } else if (Is(c, "bevel")) {
      line.m_bevel = true;
    } else if (Is(c, "miter")) {
      FlowMiterJoin miter;
      if (const auto lim = Percentage(c, "lim")) miter.m_limit = *lim;
      line.m_miter = miter;
    } else if (Is(c, "headEnd")) {
      line.m_head = CollectLineEnd(c);
    } else if (Is(c, "tailEnd")) {
      line.m_tail = CollectLineEnd(c);
    }
  }
}

void CollectTransform(FlowTransform& x, const ParserBranchBase* e) {
  if (e == nullptr) return;
  // 1/60000 degree to degrees, here keeping the fraction: 2730000 gives 45.5.
  if (const auto rot = Integer(e, "rot")) x.m_rotation = static_cast<double>(*rot) / 60000.0;
  // A flip is written only when its attribute is there: flipH="0" stores false, while no attribute
  // leaves the field alone. Calling Boolean by itself would store false in both cases.
  if (AttributeText(e, "flipH")) x.m_flip_h = Boolean(e, "flipH");
  if (AttributeText(e, "flipV")) x.m_flip_v = Boolean(e, "flipV");
  if (const ParserBranchBase* off = FindChild(e, "off")) x.m_x = Integer(off, "x"), x.m_y = Integer(off, "y");
  if (const ParserBranchBase* ext = FindChild(e, "ext")) x.m_cx = Integer(ext, "cx"), x.m_cy = Integer(ext, "cy");
  // chOff and chExt are the child coordinate space of a group. They stay separate from off and
  // ext, because the children's positions are scaled from one rectangle to the other.
  if (const ParserBranchBase* off = FindChild(e, "chOff")) x.m_child_x = Integer(off, "x"), x.m_child_y = Integer(off, "y");
  if (const ParserBranchBase* ext = FindChild(e, "chExt"))
    x.m_child_cx = Integer(ext, "cx"), x.m_child_cy = Integer(ext, "cy");
}

namespace {

void CollectGuides(GuideList& list, const ParserBranchBase* lst) {
  if (lst == nullptr) return;
  for (const ParserBranchBase* gd : lst->GetChildren()) {
    if (!Is(gd, "gd")) continue;
    const auto name = AttributeText(gd, "name");
    const auto fmla = AttributeText(gd, "fmla");
    // A guide needs both its name and its formula; an incomplete one is skipped. The rest keep
    // document order, since a formula may use the guides before it.
    if (!name || !fmla) continue;
    PresetShapeGeometry::AppendFormula(list, name->c_str(), fmla->c_str());
  }
}

Point2D PointOf(const ParserBranchBase* pt) {
  Point2D p;
  // Coordinates are kept as text because each may be a number or the name of a guide such as
  // "wd2", which has a value only once the shape's size is known.
  p.m_x = AttributeText(pt, "x").value_or("0");
  p.m_y = AttributeText(pt, "y").value_or("0");
  return p;
}

// Builds a custom shape in the same PresetShapeGeometry record type as the presets have. Without a
// pathLst the record still carries its adjustments, guides and text rectangle, but no path.
std::shared_ptr<const PresetShapeGeometry> CollectCustomGeometry(const ParserBranchBase* cust) {
  auto record = std::make_shared<PresetShapeGeometry>("custom");
  CollectGuides(record->m_adjustValues, FindChild(cust, "avLst"));
  CollectGuides(record->m_guides, FindChild(cust, "gdLst"));
  if (const ParserBranchBase* rect = FindChild(cust, "rect")) {
    const char* names[4] = {"l", "t", "r", "b"};
    for (int i = 0; i < 4; ++i) record->m_textRect[i] = AttributeText(rect, names[i]).value_or("0");
  }
  const ParserBranchBase* list = FindChild(cust, "pathLst");
  if (list == nullptr) return record;
  for (const ParserBranchBase* p : list->GetChildren()) {
    if (!Is(p, "path")) continue;
    Path& path = record->AppendPath();
    // A path's w and h set its own coordinate space; when they are absent the fields keep their
    // defaults.
    if (const auto w = Integer(p, "w")) path.m_width = static_cast<double>(*w);
    if (const auto h = Integer(p, "h")) path.m_height = static_cast<double>(*h);
    const auto fill = AttributeText(p, "fill");
    const auto stroke = AttributeText(p, "stroke");
    const bool no_fill = fill && *fill == "none";
    const bool no_stroke = stroke && (*stroke == "0" || *stroke == "false");
    // The flags go in ahead of the drawing commands so that they hold for the whole sub-path,
    // until the End command that closes it.
    if (no_fill) PresetShapeGeometry::AppendCommand(path, std::make_unique<NoFill>());
    if (no_stroke) PresetShapeGeometry::AppendCommand(path, std::make_unique<NoStroke>());
    for (const ParserBranchBase* c : p->GetChildren()) {
      std::unique_ptr<OOXMLDrawingCommand> command;
      if (Is(c, "moveTo")) command = std::make_unique<MoveTo>();
      else if (Is(c, "lnTo")) command = std::make_unique<LineTo>();
      else if (Is(c, "cubicBezTo")) command = std::make_unique<CurveTo>();
      else if (Is(c, "quadBezTo")) command = std::make_unique<QuadraticBezier>();
      else if (Is(c, "close")) command = std::make_unique<Close>();
      else if (Is(c, "arcTo")) command = std::make_unique<ArcAngleTo>();
      else continue;
      const bool arc = Is(c, "arcTo");
      // The command is appended before its points, as AppendPoint is told only the path and not
      // which command a point belongs to.
      PresetShapeGeometry::AppendCommand(path, std::move(command));
      if (arc) {
        Point2D first, second;
        // An arc has four values and no pt children, so they are packed in two points: (hR,
        // stAng), then (swAng, wR). With wR 100, hR 50, stAng 0 and swAng 5400000 the points are
        // (50, 0) and (5400000, 100). Code that reads the command must unpack the same order.
        first.m_x = AttributeText(c, "hR").value_or("0"), first.m_y = AttributeText(c, "stAng").value_or("0");
        second.m_x = AttributeText(c, "swAng").value_or("0"), second.m_y = AttributeText(c, "wR").value_or("0");
        PresetShapeGeometry::AppendPoint(path, first);
        PresetShapeGeometry::AppendPoint(path, second);
        continue;
      }
      for (const ParserBranchBase* pt : c->GetChildren())
        if (Is(pt, "pt")) PresetShapeGeometry::AppendPoint(path, PointOf(pt));
    }
    // The sub-path's own flags hold up to here; the shape's line and fill
    // hold again after it.
    PresetShapeGeometry::AppendCommand(path, std::make_unique<End>());
  }
  return record;
}

}  // namespace

void CollectGeometry(FlowGeometry& geometry, const ParserBranchBase* node, DrawingContext& ctx) {
  if (const ParserBranchBase* prst = FindChild(node, "prstGeom")) {
    // Preset and custom geometry exclude each other: each branch clears the other's field. A
    // prstGeom is taken first if both are there, a missing prst means a rectangle, and with
    // neither element the geometry stays as it was.
    geometry.m_preset = AttributeText(prst, "prst").value_or("rect");
    geometry.m_custom.reset();
    if (const ParserBranchBase* av = FindChild(prst, "avLst")) {
      for (const ParserBranchBase* gd : av->GetChildren()) {
        const auto name = AttributeText(gd, "name");
        const auto fmla = AttributeText(gd, "fmla");
        // Adjustments are keyed by name, so a later gd of the same name replaces the earlier
        // formula, and entries already in the map are otherwise kept.
        if (name && fmla) geometry.m_adjustments[*name] = *fmla;
      }
    }
  } else if (const ParserBranchBase* cust = FindChild(node, "custGeom")) {
    geometry.m_preset.clear();
    geometry.m_custom = CollectCustomGeometry(cust);
  }
  (void)ctx;
}

// Only the outer shadow is read from the list. It counts as present only when it has a colour; its
// lengths stay in EMU.
FlowShadow CollectEffectList(const ParserBranchBase* effects) {
  FlowShadow shadow;
  const ParserBranchBase* outer = FindChild(effects, "outerShdw");
  if (outer == nullptr) return shadow;
  CollectColorChoice(shadow.m_color, outer);
  shadow.m_present = shadow.m_color.IsPresent();
  // Lengths beyond a page's reach are not offsets but damage.
  const auto length = [outer](const char* name) {
    return static_cast<double>(std::clamp<Int64>(Integer(outer, name).value_or(0), 0, 12700LL * 1000));
  };
  shadow.m_distance = length("dist");
  shadow.m_blur = length("blurRad");
  // The remainder drops full turns of 21600000 before the change to degrees: 23400000 leaves
  // 1800000, which is 30 degrees.
  shadow.m_direction = static_cast<double>(Integer(outer, "dir").value_or(0) % 21600000) / 60000.0;
  const auto scale = [outer](const char* name) {
    // A missing scale is 100000, that is 1.0. Negative values are let through, as they mirror the
    // shadow, and the range ends at ten times the size.
    return std::clamp(static_cast<double>(Percentage(outer, name).value_or(100000)) / 100000.0, -10.0, 10.0);
  };
  shadow.m_scale_x = scale("sx");
  shadow.m_scale_y = scale("sy");
  return shadow;
}

// Reads an spPr or grpSpPr. Transform, geometry, line and shadow are assigned only when their
// element is there, so what the file leaves out stays open for values inherited through Merge.
void CollectShapeProperties(FlowShapeProperties& sp, const ParserBranchBase* sp_pr, DrawingContext& ctx) {
  if (sp_pr == nullptr) return;
  if (const ParserBranchBase* xfrm = FindChild(sp_pr, "xfrm")) {
    FlowTransform x;
    CollectTransform(x, xfrm);
    sp.m_xfrm = x;
  }
  if (FindChild(sp_pr, "prstGeom") || FindChild(sp_pr, "custGeom")) {
    FlowGeometry g;
    CollectGeometry(g, sp_pr, ctx);
    sp.m_geometry = std::move(g);
  }
  CollectFill(sp.m_fill, sp_pr, &sp.m_group_fill);
  if (const ParserBranchBase* ln = FindChild(sp_pr, "ln")) {
    FlowOutline line;
    CollectLine(line, ln);
    sp.m_line = std::move(line);
  }
  // An effectLst without an outerShdw still assigns m_shadow, with the default FlowShadow that
  // CollectEffectList returns.
  if (const ParserBranchBase* effects = FindChild(sp_pr, "effectLst")) sp.m_shadow = CollectEffectList(effects);
}

// The source has priority: what it sets replaces the value here, and what it leaves unset is kept.
// If this holds an offset and an extent and the source only an extent, the result has the old
// offset and the new extent.
void FlowTransform::Merge(const FlowTransform& source) {
  if (this == &source) return;
  const auto take = [](auto& target, const auto& from) {
    if (from) target = from;
  };
  take(m_x, source.m_x), take(m_y, source.m_y), take(m_cx, source.m_cx), take(m_cy, source.m_cy);
  take(m_child_x, source.m_child_x), take(m_child_y, source.m_child_y);
  take(m_child_cx, source.m_child_cx), take(m_child_cy, source.m_child_cy);
  take(m_flip_v, source.m_flip_v), take(m_flip_h, source.m_flip_h), take(m_rotation, source.m_rotation);
}

// Judges the shape's own outline only, not the line reference of its style. An outline that sets
// just a width is not visible, a solid one needs a resolved colour, and a gradient counts whatever
// its stops are.
bool FlowShapeProperties::HasVisibleLine() const {
  if (!m_line || m_line->m_no_fill.value_or(false)) return false;
  return (m_line->m_solid_fill && m_line->m_solid_fill->m_resolved) || m_line->m_gradient;
}

// Lays the source over this. Transform and line are merged field by field, so a source that gives
// only a line width keeps the colour here; geometry is replaced whole, so one shape's adjustments
// do not mix with another's preset.
void FlowShapeProperties::Merge(const FlowShapeProperties& source) {
  if (this == &source) return;
  if (source.m_xfrm) {
    if (m_xfrm) m_xfrm->Merge(*source.m_xfrm);
    else m_xfrm = source.m_xfrm;
  }
  if (source.m_geometry) m_geometry = source.m_geometry;
  m_fill.Merge(source.m_fill);
  if (source.m_line) {
    if (m_line) m_line->Merge(*source.m_line);
    else m_line = source.m_line;
  }
  // The group flag can be turned on by a merge but not off.
  if (source.m_group_fill) m_group_fill = true;
  if (source.m_shadow) m_shadow = source.m_shadow;
}

void CollectShapeStyle(FlowShapeStyle& style, const ParserBranchBase* e) {
  if (e == nullptr) return;
  const auto reference = [](FlowStyleReference& ref, const ParserBranchBase* r) {
    if (r == nullptr) return;
    // Line, fill and effect references carry a number, while the font reference carries a word
    // such as "minor". Integer fails on a word, and the enum id is stored in the same field
    // instead; CollectObject compares against these ids.
    if (const auto idx = Integer(r, "idx")) ref.m_index = static_cast<UInt32>(std::clamp<Int64>(*idx, 0, 1 << 20));
    else if (const auto token = Token(r, "idx")) ref.m_index = *token;
    FlowSolidFill color;
    CollectColorChoice(color, r);
    if (color.IsPresent()) ref.m_color = std::move(color);
  };
  reference(style.m_line_reference, FindChild(e, "lnRef"));
  reference(style.m_fill_reference, FindChild(e, "fillRef"));
  reference(style.m_effect_reference, FindChild(e, "effectRef"));
  reference(style.m_font_reference, FindChild(e, "fontRef"));
}

namespace {

void CollectNonVisual(FlowNonVisualProperties& nv, const ParserBranchBase* holder) {
  // The c*NvPr's first child is the cNvPr.
  if (holder == nullptr) return;
  const ParserBranchBase* c_nv = FindChild(holder, "cNvPr");
  if (c_nv == nullptr) return;
  // Clamped to 32 bits before the cast, so a negative id becomes 0 instead of wrapping to a large
  // number.
  nv.m_id = static_cast<UInt32>(std::clamp<Int64>(Integer(c_nv, "id").value_or(0), 0, 0xFFFFFFFF));
  nv.m_name = AttributeText(c_nv, "name").value_or("");
  nv.m_description = AttributeText(c_nv, "descr").value_or("");
  nv.m_title = AttributeText(c_nv, "title").value_or("");
  nv.m_hidden = Boolean(c_nv, "hidden");
}

std::string CellText(const ParserBranchBase* tx_body) {
  std::string out;
  if (tx_body == nullptr) return out;
  for (const ParserBranchBase* p : tx_body->GetChildren()) {
    if (!Is(p, "p")) continue;
    // The line break is written only once there is text, so leading empty paragraphs vanish while
    // later ones stay: "", "A", "", "B" gives "A", an empty line, then "B".
    if (!out.empty()) out += '\n';
    for (const ParserBranchBase* r : p->GetChildren()) {
      if (!Is(r, "r") && !Is(r, "fld")) continue;
      if (const ParserBranchBase* t = FindChild(r, "t")) out += ElementText(t);
    }
  }
  return out;
}

// Reads rows and cells in document order. Cells covered by a merge are kept and marked with
// m_h_merge or m_v_merge, not dropped, so the later cells of a row keep their column position.
FlowTable CollectTable(const ParserBranchBase* tbl) {
  FlowTable table;
  if (const ParserBranchBase* pr = FindChild(tbl, "tblPr")) {
    table.m_first_row = Boolean(pr, "firstRow");
    table.m_band_rows = Boolean(pr, "bandRow");
    table.m_last_row = Boolean(pr, "lastRow");
    table.m_first_col = Boolean(pr, "firstCol");
    table.m_last_col = Boolean(pr, "lastCol");
    table.m_band_cols = Boolean(pr, "bandCol");
    if (const ParserBranchBase* id = FindChild(pr, "tableStyleId")) table.m_style_id = ElementText(id);
  }
  if (const ParserBranchBase* grid = FindChild(tbl, "tblGrid"))
    for (const ParserBranchBase* col : grid->GetChildren())
      if (Is(col, "gridCol")) table.m_grid.push_back(std::max<Int64>(0, Integer(col, "w").value_or(0)));
  for (const ParserBranchBase* tr : tbl->GetChildren()) {
    if (!Is(tr, "tr")) continue;
    table.m_row_heights.push_back(std::max<Int64>(0, Integer(tr, "h").value_or(0)));
    // One height is pushed for each row, so m_row_heights and m_rows share their indexes. The
    // reference stays valid because m_rows does not grow until the next tr.
    std::vector<FlowTableCell>& row = table.m_rows.emplace_back();
    for (const ParserBranchBase* tc : tr->GetChildren()) {
      if (!Is(tc, "tc")) continue;
      FlowTableCell& cell = row.emplace_back();
      // A missing, zero or negative span counts as 1, and the limit of 1000 keeps a damaged value
      // from covering a vast range of cells.
      cell.m_grid_span = static_cast<Int32>(std::clamp<Int64>(Integer(tc, "gridSpan").value_or(1), 1, 1000));
      cell.m_row_span = static_cast<Int32>(std::clamp<Int64>(Integer(tc, "rowSpan").value_or(1), 1, 1000));
      cell.m_h_merge = Boolean(tc, "hMerge");
      cell.m_v_merge = Boolean(tc, "vMerge");
      const ParserBranchBase* tx_body = FindChild(tc, "txBody");
      // The text is kept twice: flat in m_text, and as a full body with its formatting in
      // m_text_body, which stays null for a cell without a txBody.
      cell.m_text = CellText(tx_body);
      if (tx_body != nullptr) cell.m_text_body = std::make_shared<FlowTextBody>(CollectTextBody(tx_body));
      if (const ParserBranchBase* pr = FindChild(tc, "tcPr")) {
        if (const std::optional<std::string> anchor = AttributeText(pr, "anchor"))
          cell.m_anchor = *anchor == "ctr" ? 1 : *anchor == "b" ? 2 : 0;
        if (const std::optional<std::string> vert = AttributeText(pr, "vert")) cell.m_vertical = *vert;
        // A margin is stored only when the file gives it, so an explicit 0 replaces the default
        // and a missing attribute does not.
        if (const auto v = Integer(pr, "marL")) cell.m_margin_left = *v;
        if (const auto v = Integer(pr, "marR")) cell.m_margin_right = *v;
        if (const auto v = Integer(pr, "marT")) cell.m_margin_top = *v;
        if (const auto v = Integer(pr, "marB")) cell.m_margin_bottom = *v;
        CollectFill(cell.m_fill, pr);
        // A border without its element stays unset, which differs from a border given as noFill.
        const auto edge = [&](std::optional<FlowOutline>& out, const char* name) {
          if (const ParserBranchBase* ln = FindChild(pr, name)) {
            FlowOutline line;
            CollectLine(line, ln);
            out = std::move(line);
          }
        };
        edge(cell.m_left, "lnL"), edge(cell.m_right, "lnR"), edge(cell.m_top, "lnT"), edge(cell.m_bottom, "lnB");
      }
    }
  }
  return table;
}

std::shared_ptr<const FlowDrawingObject> CollectObject(const ParserBranchBase* e, DrawingContext& ctx, UInt32 depth);

// The p:oleObj of a graphic's data whose picture stands for the object: a
// direct one over the one of an mc:Fallback, either over one of an
// mc:Choice (which, written for readers of the legacy drawing, usually
// carries no picture). One without a picture when none has one; null when
// the data holds no embedded object.
const ParserBranchBase* FindOleObject(const ParserBranchBase* data) {
  if (data == nullptr) return nullptr;
  const ParserBranchBase* direct = nullptr;
  const ParserBranchBase* fallback = nullptr;
  const ParserBranchBase* other = nullptr;
  const auto has_picture = [](const ParserBranchBase* ole) {
    return FindChild(FindChild(ole, "pic"), "blipFill") != nullptr;
  };
  for (const ParserBranchBase* child : data->GetChildren()) {
    if (Is(child, "oleObj") && direct == nullptr) direct = child;
    if (!Is(child, "AlternateContent")) continue;
    for (const ParserBranchBase* branch : child->GetChildren()) {
      const ParserBranchBase* ole = FindChild(branch, "oleObj");
      if (ole == nullptr) continue;
      if (Is(branch, "Fallback")) {
        // The first candidate stays unless it has no picture and a later one has. The same rule
        // applies to the objects of the other branches, so order counts only among equals.
        if (fallback == nullptr || (!has_picture(fallback) && has_picture(ole))) fallback = ole;
      } else if (other == nullptr || (!has_picture(other) && has_picture(ole))) {
        other = ole;
      }
    }
  }
  // Deeper wrappers (an mc:AlternateContent inside another) are searched
  // as a last resort.
  if (direct == nullptr && fallback == nullptr && other == nullptr)
    for (XML::DescendantIterator it(const_cast<ParserBranchBase*>(data)); !it.AtEnd(); it.Next())
      if (Is(it.Current(), "oleObj") && (other == nullptr || (!has_picture(other) && has_picture(it.Current()))))
        other = it.Current();
  // A picture outranks position: a fallback with one is taken over a direct object without. When
  // none has a picture, the same order of preference applies to what was found.
  for (const ParserBranchBase* ole : {direct, fallback, other})
    if (ole != nullptr && has_picture(ole)) return ole;
  return direct != nullptr ? direct : fallback != nullptr ? fallback : other;
}

// Appends the objects of all children to out in document order. It and CollectObject call each
// other, and depth counts groups and wrappers together, which bounds the recursion for any input.
void CollectChildren(std::vector<std::shared_ptr<const FlowDrawingObject>>& out, const ParserBranchBase& parent,
                     DrawingContext& ctx, UInt32 depth) {
  for (const ParserBranchBase* child : parent.GetChildren()) {
    if (child == nullptr) continue;
    if (Is(child, "AlternateContent")) {
      // A shape wrapped for newer readers: its choice's objects, else those
      // its fallback gives (often a picture of the same thing).
      const size_t before = out.size();
      if (depth >= kMaxGroupDepth) continue;  // wrappers inside wrappers, without end
      for (const ParserBranchBase* branch : child->GetChildren()) {
        if (!Is(branch, "Choice") && !Is(branch, "Fallback")) continue;
        CollectChildren(out, *branch, ctx, depth + 1);
        // The first branch that adds an object ends the search. A choice holding only elements
        // that CollectObject does not know adds nothing, so the fallback gets its turn, and no
        // shape is drawn twice.
        if (out.size() > before) break;
      }
      continue;
    }
    // Caught for each child, so one damaged object costs only itself: its siblings are still read,
    // and an enclosing group survives because the exception does not reach it.
    try {
      if (auto object = CollectObject(child, ctx, depth)) out.push_back(std::move(object));
    } catch (const Common::Exception& e) {
      ctx.Warn(std::string("Drawing object skipped: ") + e.GetMessage());
    } catch (const std::exception& e) {
      ctx.Warn(std::string("Drawing object skipped: ") + e.what());
    }
  }
}

// The c:chart or cx:chart of a graphic frame's data, also inside
// mc:AlternateContent (its first choice, else its fallback).
const ParserBranchBase* FindChartReference(const ParserBranchBase* data) {
  if (data == nullptr) return nullptr;
  if (const ParserBranchBase* chart = FindChild(data, "chart")) return chart;
  if (const ParserBranchBase* alt = FindChild(data, "AlternateContent")) {
    if (const ParserBranchBase* chart = FindChild(FindChild(alt, "Choice"), "chart")) return chart;
    return FindChild(FindChild(alt, "Fallback"), "chart");
  }
  return nullptr;
}

// Returns null for what is not drawn: silently for elements that are no drawing objects, with a
// warning for frames without usable content and for groups nested too deep.
std::shared_ptr<const FlowDrawingObject> CollectObject(const ParserBranchBase* e, DrawingContext& ctx, UInt32 depth) {
  auto object = std::make_shared<FlowDrawingObject>();
  if (Is(e, "sp") || Is(e, "cxnSp") || Is(e, "wsp")) {
    object->m_kind = Is(e, "cxnSp") ? FlowDrawingObject::kConnector : FlowDrawingObject::kShape;
    // A word-processing shape holds its cNvPr itself, when at all.
    CollectNonVisual(object->m_non_visual, Is(e, "wsp") ? e : FindChild(e, Is(e, "sp") ? "nvSpPr" : "nvCxnSpPr"));
    CollectShapeProperties(object->m_shape_properties, FindChild(e, "spPr"), ctx);
    if (const ParserBranchBase* style = FindChild(e, "style")) {
      FlowShapeStyle s;
      CollectShapeStyle(s, style);
      object->m_style = std::move(s);
    }
    if (const ParserBranchBase* tx_body = FindChild(e, "txBody")) {
      auto body = std::make_shared<FlowTextBody>(CollectTextBody(tx_body));
      // Needs the style read above. The font reference gives the text body its default colour and
      // theme face, "+mn-lt" for the minor Latin font and "+mj-lt" for the major one; any other
      // index leaves the face unset.
      if (object->m_style) {
        const FlowStyleReference& font = object->m_style->m_font_reference;
        body->m_font_reference_color = font.m_color;
        static const UInt32 kMinor = LookupEnumValue(std::string("minor")).id;
        static const UInt32 kMajor = LookupEnumValue(std::string("major")).id;
        if (font.m_index == kMinor) body->m_font_reference_face = "+mn-lt";
        else if (font.m_index == kMajor) body->m_font_reference_face = "+mj-lt";
      }
      object->m_text_body = std::move(body);
    }
  } else if (Is(e, "pic")) {
    object->m_kind = FlowDrawingObject::kPicture;
    CollectNonVisual(object->m_non_visual, FindChild(e, "nvPicPr"));
    CollectShapeProperties(object->m_shape_properties, FindChild(e, "spPr"), ctx);
    if (const ParserBranchBase* blip = FindChild(e, "blipFill")) {
      FlowBlipFill b;
      CollectBlip(b, blip);
      object->m_picture = std::move(b);
    }
  } else if (Is(e, "grpSp") || Is(e, "wgp")) {
    // The whole group is dropped here, with all it contains, not flattened into its parent.
    if (depth >= kMaxGroupDepth) {
      ctx.Warn("Group nested deeper than " + std::to_string(kMaxGroupDepth) + " levels skipped");
      return nullptr;
    }
    object->m_kind = FlowDrawingObject::kGroup;
    CollectNonVisual(object->m_non_visual, FindChild(e, "nvGrpSpPr"));
    CollectShapeProperties(object->m_shape_properties, FindChild(e, "grpSpPr"), ctx);
    // The children are complete, CompleteObject included, before the group itself is passed to
    // that hook at the end.
    CollectChildren(object->m_children, *e, ctx, depth + 1);
  } else if (Is(e, "graphicFrame") || Is(e, "inline") || Is(e, "anchor")) {
    // A word-processing drawing's frame (wp:inline, wp:anchor) holds its
    // graphic as a graphic frame does.
    object->m_kind = FlowDrawingObject::kGraphicFrame;
    CollectNonVisual(object->m_non_visual, FindChild(e, "nvGraphicFramePr"));
    if (const ParserBranchBase* xfrm = FindChild(e, "xfrm")) {
      FlowTransform x;
      CollectTransform(x, xfrm);
      object->m_shape_properties.m_xfrm = x;
    }
    // If either element is missing, data is null; the searches below then find nothing and the
    // frame ends in the warning of the last branch.
    const ParserBranchBase* data = FindChild(FindChild(e, "graphic"), "graphicData");
    if (const ParserBranchBase* tbl = FindChild(data, "tbl")) {
      object->m_table = CollectTable(tbl);
    } else if (const ParserBranchBase* ole = FindOleObject(data)) {
      // An embedded object shows its fallback picture in the frame's place.
      const ParserBranchBase* pic = FindChild(ole, "pic");
      const ParserBranchBase* blip = pic != nullptr ? FindChild(pic, "blipFill") : nullptr;
      // The spid names the object's shape in the legacy drawing. It is tried only when the object
      // has no picture of its own and the parts map holds an entry under that key.
      const std::optional<std::string> legacy_id = AttributeText(ole, "spid");
      if (blip == nullptr && legacy_id && !legacy_id->empty() && ctx.FindPart(LegacyPictureKey(*legacy_id)) != nullptr) {
        // The picture its legacy drawing keeps of it (an older writer's
        // only one, often the object's icon).
        object->m_kind = FlowDrawingObject::kPicture;
        FlowBlipFill b;
        b.m_picture_id = LegacyPictureKey(*legacy_id);
        object->m_picture = std::move(b);
        // This path returns early, so it calls the hook itself; otherwise these pictures alone
        // would miss it.
        ctx.CompleteObject(*e, *object);
        return object;
      }
      if (blip == nullptr) {
        // Nothing stands for the object: its frame stays empty.
        std::string name = object->m_non_visual.m_name;
        if (name.empty()) name = AttributeText(ole, "name").value_or("");
        const std::string prog_id = AttributeText(ole, "progId").value_or("");
        ctx.Warn("Embedded object \"" + name + "\" has no fallback picture; its frame is left empty" +
                 (prog_id.empty() ? "" : " (program " + prog_id + ")"));
        return nullptr;
      }
      // The frame turns into a picture but keeps the transform read from the frame; of the pic
      // element only the blipFill is used.
      object->m_kind = FlowDrawingObject::kPicture;
      FlowBlipFill b;
      CollectBlip(b, blip);
      if (b.m_picture_id.empty()) {
        ctx.Warn("The fallback picture of embedded object \"" + object->m_non_visual.m_name + "\" names no image; skipped");
        return nullptr;
      }
      object->m_picture = std::move(b);
    } else if (const ParserBranchBase* chart = FindChartReference(data)) {
      // The chart part is read when the frame is drawn, where the part
      // that names it is known.
      object->m_chart_id = AttributeText(chart, "id").value_or("");
    } else {
      ctx.Warn("Graphic frame \"" + object->m_non_visual.m_name + "\" holds neither a table nor an embedded object; skipped");
      return nullptr;
    }
  } else {
    // Reached for property elements such as nvGrpSpPr and grpSpPr too, since CollectChildren
    // offers every child of a tree, so no warning is given.
    return nullptr;
  }
  ctx.CompleteObject(*e, *object);
  return object;
}

}  // namespace

// Reads one element that is itself a drawing object. Exceptions become warnings in the context, so
// the caller has only null to test. Wrappers are opened by CollectChildren, so an AlternateContent
// passed here gives null.
std::shared_ptr<const FlowDrawingObject> CollectDrawingObject(const ParserBranchBase& element, DrawingContext& ctx) {
  try {
    if (auto object = CollectObject(&element, ctx, 0)) return object;
  } catch (const Common::Exception& e) {
    ctx.Warn(std::string("Drawing object skipped: ") + e.GetMessage());
  } catch (const std::exception& e) {
    ctx.Warn(std::string("Drawing object skipped: ") + e.what());
  }
  return nullptr;
}

std::vector<std::shared_ptr<const FlowDrawingObject>> CollectShapeTree(const ParserBranchBase& tree,
                                                                       DrawingContext& ctx) {
  std::vector<std::shared_ptr<const FlowDrawingObject>> out;
  // Starts at depth 0 with the children of the tree; the tree element itself makes no object. The
  // result may be empty, and its order is the document's, which is the drawing order from back to
  // front.
  CollectChildren(out, tree, ctx, 0);
  return out;
}

}  // namespace OOXML
}  // namespace kyv
