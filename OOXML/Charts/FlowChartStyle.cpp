/*
 * Turns parsed chart-style and colour-style trees into plain structures and derives the colour of
 * a series from them. The two collectors walk the children of the root once, add to what the
 * structure already holds, and leave it as it is on a null root. SeriesColor works only from what
 * CollectColorStyle gathered, so collecting has to come first.
 */
#include "OOXML/Charts/FlowChartStyle.h"

#include <algorithm>

#include "OOXML/Common/DrawingMLColorReaders.h"
#include "OOXML/Charts/ChartXmlAccess.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

// A colour style lists at most this many colours and variations; more are
// no palette anyone made.
constexpr size_t kMaxStyleColors = 256;

bool IsColorElement(const Node* e) {
  for (const char* name : {"srgbClr", "schemeClr", "sysClr", "prstClr", "hslClr", "scrgbClr"})
    if (Is(e, name)) return true;
  return false;
}

}  // namespace

void CollectChartStyle(FlowChartStyle& style, const Node* root, DrawingContext& ctx) {
  if (root == nullptr) return;
  for (const Node* child : root->GetChildren()) {
    if (child == nullptr || Child(child, "fillRef") == nullptr) continue;  // a style entry has its references
    // A repeated element name comes back to the same entry, so the shape and run properties below
    // build on the earlier ones.
    FlowChartStyleEntry& entry = style.m_entries[child->GetLocalName().ToStdString()];
    if (const Node* sp = Child(child, "spPr")) {
      FlowShapeProperties p;
      CollectShapeProperties(p, sp, ctx);
      if (entry.m_shape_properties) {
        entry.m_shape_properties->Merge(p);
      } else {
        entry.m_shape_properties = std::move(p);
      }
    }
    if (const Node* def = Child(child, "defRPr")) {
      FlowDmlRunProperties run = entry.m_default_run.value_or(FlowDmlRunProperties());
      CollectRunProperties(run, def);
      // The style's own defRPr is not the text schema's: read its common
      // attributes by name.
      if (const auto sz = AttrDouble(def, "sz"); sz && *sz >= 100 && *sz <= 400000) run.size = *sz / 100.0;
      if (const auto b = AttrBool(def, "b")) run.bold = b;
      if (const auto it = AttrBool(def, "i")) run.italic = it;
      if (const Node* fill = Child(def, "solidFill")) {
        FlowSolidFill colour;
        CollectColorChoice(colour, fill);
        if (colour.IsPresent()) run.fill = colour;
      }
      if (const Node* latin = Child(def, "latin"))
        if (const auto face = Attr(latin, "typeface")) run.latin = *face;
      entry.m_default_run = std::move(run);
    }
    if (const Node* font = Child(child, "fontRef")) {
      FlowSolidFill colour;
      CollectColorChoice(colour, font);
      if (colour.IsPresent()) entry.m_font_color = std::move(colour);
    }
  }
}

void CollectColorStyle(FlowChartColorStyle& colors, const Node* root) {
  if (root == nullptr) return;
  if (const auto method = Attr(root, "meth")) colors.m_method = *method;
  for (const Node* child : root->GetChildren()) {
    if (child == nullptr) continue;
    if (IsColorElement(child) && colors.m_colors.size() < kMaxStyleColors) {
      FlowSolidFill colour;
      if (CollectColorElement(colour, child)) colors.m_colors.push_back(std::move(colour));
    } else if (Is(child, "variation") && colors.m_variations.size() < kMaxStyleColors) {
      std::vector<std::pair<UInt32, UInt32>> transforms;
      for (const Node* t : child->GetChildren()) {
        const ColorModifier m = ReadColorModifier(t);
        if (m.kind != 0) transforms.emplace_back(static_cast<UInt32>(m.kind), static_cast<UInt32>(m.value));
      }
      // Stored even when no transform was kept: the empty list holds its turn in SeriesColor, and
      // that round leaves the colours plain.
      colors.m_variations.push_back(std::move(transforms));
    }
  }
}

std::optional<FlowSolidFill> FlowChartColorStyle::SeriesColor(UInt32 index, UInt32 count) const {
  if (m_colors.empty()) return std::nullopt;
  if (m_method.rfind("within", 0) == 0) {
    // One colour from dark to light across the series, the middle one plain.
    FlowSolidFill f = m_colors.front();
    // A count of zero becomes one, which keeps the modulo and the divisions below defined.
    const UInt32 n = std::max<UInt32>(count, 1);
    if (index >= n) index %= n;
    if (!(n % 2 == 1 && index == n / 2) && n > 1) {
      // For five series base is 52000 and step 24000: shades 52000 and 76000, the plain middle,
      // then tints 76000 and 52000. With two series there is no middle: shade 85000, then tint
      // 85000.
      const Int32 base = static_cast<Int32>(30000 + 110000 / n);
      const Int32 step = (2 * (100000 - base)) / static_cast<Int32>(n - 1);
      if (index < n / 2) {
        f.AddColorModifier(kModifierShade, static_cast<UInt32>(base + static_cast<Int32>(index) * step));
      } else {
        f.AddColorModifier(kModifierTint, static_cast<UInt32>(base + static_cast<Int32>(n - 1 - index) * step));
      }
    }
    return f;
  }
  const size_t n = m_colors.size();
  // With six colours, series 7 takes colour 1 and, as 7 / 6 is 1, the second variation; series 0
  // to 5 take the first variation. Both lists wrap around when they run out.
  FlowSolidFill f = m_colors[index % n];
  if (!m_variations.empty())
    for (const auto& [kind, value] : m_variations[(index / n) % m_variations.size()]) f.AddColorModifier(kind, value);
  return f;
}

}  // namespace OOXML
}  // namespace kyv
