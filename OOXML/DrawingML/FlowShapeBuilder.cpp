#include "OOXML/DrawingML/FlowShapeBuilder.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Common/DrawingMLText.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/OOXMLDeterminant.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "OOXML/schema/SchemaIds.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;

constexpr double kEmuPerFwip = 317.5;
constexpr double kDefaultFontSize = 18;  // points, a text body's default

bool Is(const ParserBranchBase* e, const char* name) {
  return e != nullptr && e->GetLocalName() == StringRef(name);
}

// A percentage attribute as a fraction: "62500" or "62.5%".
std::optional<double> Percentage(const ParserBranchBase* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return *end == '%' ? v / 100 : v / 100000;
}

std::optional<Int64> Emu(const ParserBranchBase* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  // An inset is never negative, and a hostile one saturates at 200 inches.
  return static_cast<Int64>(std::clamp(v, 0.0, 182880000.0));
}

// A length attribute in EMU, 0 when absent; damage beyond a page's reach
// is clamped.
double EffectLength(const ParserBranchBase* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text) return 0;
  const double v = std::strtod(text->c_str(), nullptr);
  return std::isfinite(v) ? std::clamp(v, 0.0, 12700.0 * 1000) : 0;
}

// A reflection's fade and distance, the same in DrawingML and in Word's
// text effects.
void ReadReflection(FlowRunEffects& e, const ParserBranchBase* mirror) {
  e.reflection = true;
  const auto fraction = [mirror](const char* name, double fallback) {
    return std::clamp(Percentage(mirror, name).value_or(fallback), 0.0, 1.0);
  };
  e.reflection_start_alpha = fraction("stA", 1.0);
  e.reflection_end_alpha = fraction("endA", 0.0);
  e.reflection_end = fraction("endPos", 1.0);
  e.reflection_distance = EffectLength(mirror, "dist");
}

FlowRunEffects CollectRunEffects(const ParserBranchBase* list) {
  FlowRunEffects e;
  e.shadow = CollectEffectList(list);
  if (const ParserBranchBase* glow = FindChild(list, "glow")) {
    FlowSolidFill color;
    CollectColorChoice(color, glow);
    e.glow_radius = EffectLength(glow, "rad");
    if (color.IsPresent() && e.glow_radius > 0) e.glow = color;
  }
  if (const ParserBranchBase* mirror = FindChild(list, "reflection")) ReadReflection(e, mirror);
  return e;
}

// What the shared run reader leaves out: theme colours and underlines.
void CompleteRunProperties(FlowDmlRunProperties& p, const ParserBranchBase* r_pr) {
  if (r_pr == nullptr) return;
  if (const ParserBranchBase* fill = FindChild(r_pr, "solidFill")) {
    FlowSolidFill color;
    CollectColorChoice(color, fill);
    if (color.IsPresent()) p.fill = color, p.gradient.reset();
  }
  // The letters' other paints: a gradient replaces the solid colour, a
  // pattern both (the shared reader may have left a colour here).
  if (const ParserBranchBase* gradient = FindChild(r_pr, "gradFill")) {
    FlowFillProperties f;
    CollectFillElement(f, gradient);
    if (f.m_gradient && f.m_gradient->IsValid()) p.gradient = std::move(*f.m_gradient), p.fill.reset();
  } else if (const ParserBranchBase* pattern = FindChild(r_pr, "pattFill")) {
    FlowFillProperties f;
    CollectFillElement(f, pattern);
    if (f.m_pattern) p.pattern = std::move(*f.m_pattern), p.fill.reset(), p.gradient.reset();
  }
  if (const std::optional<std::string> u = AttributeText(r_pr, "u")) p.underline = *u != "none";
  if (const std::optional<std::string> face = AttributeText(FindChild(r_pr, "ea"), "typeface")) p.east_asian = *face;
  if (const std::optional<std::string> face = AttributeText(FindChild(r_pr, "cs"), "typeface")) p.complex_script = *face;
  if (const std::optional<std::string> cap = AttributeText(r_pr, "cap")) p.all_caps = *cap == "all";
  if (const ParserBranchBase* mark = FindChild(r_pr, "highlight")) {
    FlowSolidFill color;
    CollectColorChoice(color, mark);
    if (color.IsPresent()) p.highlight = color;
  }
  if (const std::optional<std::string> strike = AttributeText(r_pr, "strike")) p.strike = *strike != "noStrike";
  if (const auto shift = Percentage(r_pr, "baseline"); shift && std::fabs(*shift) <= 10) p.baseline = *shift;
  if (const std::optional<std::string> face = AttributeText(FindChild(r_pr, "sym"), "typeface")) p.symbol = *face;
  if (FindChild(r_pr, "noFill")) p.hollow = true;
  else if (FindChild(r_pr, "solidFill") || FindChild(r_pr, "gradFill")) p.hollow = false;
  if (const ParserBranchBase* ln = FindChild(r_pr, "ln")) {
    // A solid outline is drawn in its colour, a gradient one in the colour
    // of its stop nearest the middle; any other stated outline is none.
    FlowSolidFill color;
    if (const ParserBranchBase* fill = FindChild(ln, "solidFill")) {
      CollectColorChoice(color, fill);
    } else if (const ParserBranchBase* gradient = FindChild(ln, "gradFill")) {
      FlowFillProperties f;
      CollectFillElement(f, gradient);
      const FlowGradientStop* middle = nullptr;
      if (f.m_gradient)
        for (const FlowGradientStop& stop : f.m_gradient->m_stops)
          if (stop.m_color && (middle == nullptr || std::abs(static_cast<Int64>(stop.m_position) - 50000) <
                                                        std::abs(static_cast<Int64>(middle->m_position) - 50000)))
            middle = &stop;
      if (middle != nullptr) color = *middle->m_color;
    }
    p.outline_width = 0;
    if (color.IsPresent()) {
      p.outline = color;
      p.outline_width = AttributeText(ln, "w") ? EffectLength(ln, "w") : 9525.0;
    }
  }
  if (const ParserBranchBase* list = FindChild(r_pr, "effectLst")) p.effects = CollectRunEffects(list);
}

void CompleteParagraphProperties(FlowDmlParagraph& para, const ParserBranchBase* p_pr) {
  if (p_pr == nullptr) return;
  if (const ParserBranchBase* def = FindChild(p_pr, "defRPr")) {
    if (!para.default_run_properties) para.default_run_properties.emplace();
    CompleteRunProperties(*para.default_run_properties, def);
  }
  if (const ParserBranchBase* clr = FindChild(p_pr, "buClr")) {
    FlowSolidFill color;
    CollectColorChoice(color, clr);
    if (color.IsPresent()) para.bullet_color = color;
  }
}

void CollectLevels(std::array<std::optional<FlowDmlParagraph>, 9>& levels, const ParserBranchBase* list_style) {
  if (list_style == nullptr) return;
  static const char* const kNames[9] = {"lvl1pPr", "lvl2pPr", "lvl3pPr", "lvl4pPr", "lvl5pPr",
                                        "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr"};
  for (size_t i = 0; i < 9; ++i) {
    const ParserBranchBase* lvl = FindChild(list_style, kNames[i]);
    if (lvl == nullptr) continue;
    FlowDmlParagraph& level = levels[i] ? *levels[i] : levels[i].emplace();
    // The level's own defaults first, then what this level states over them.
    const std::optional<FlowDmlRunProperties> before = level.default_run_properties;
    CollectParagraphProperties(level, lvl);
    if (before && level.default_run_properties) {
      FlowDmlRunProperties merged = *before;
      MergeRunProperties(merged, *level.default_run_properties);
      level.default_run_properties = merged;
    }
    CompleteParagraphProperties(level, lvl);
    level.level = static_cast<Int32>(i) + 1;
  }
}

FlowDmlParagraph CollectOneParagraph(const ParserBranchBase* p, const FlowTextBody& body) {
  const ParserBranchBase* p_pr = FindChild(p, "pPr");
  Int32 level = 1;
  if (const std::optional<std::string> lvl = AttributeText(p_pr, "lvl"))
    level = std::clamp(std::atoi(lvl->c_str()), 0, 8) + 1;
  FlowDmlParagraph para = body.m_levels[static_cast<size_t>(level - 1)].value_or(FlowDmlParagraph());
  const std::optional<FlowDmlRunProperties> level_defaults = para.default_run_properties;
  CollectParagraph(para, p);
  para.level = level;
  // The paragraph's own defRPr does not style its runs; the level's does.
  para.default_run_properties = level_defaults;
  if (p_pr != nullptr) {
    if (const ParserBranchBase* clr = FindChild(p_pr, "buClr")) {
      FlowSolidFill color;
      CollectColorChoice(color, clr);
      if (color.IsPresent()) para.bullet_color = color;
    }
  }
  // The runs in the order the shared reader added them, to add what it
  // leaves out; math is dropped, as it points into the parse tree.
  size_t index = 0;
  for (const ParserBranchBase* c : p->GetChildren()) {
    const bool text = Is(c, "r") || Is(c, "fld"), line_break = Is(c, "br");
    if (!text && !line_break) continue;
    while (index < para.runs.size() && para.runs[index].kind == FlowDmlRun::kMath) ++index;
    if (index >= para.runs.size()) break;
    if (const ParserBranchBase* r_pr = FindChild(c, "rPr")) {
      if (!para.runs[index].properties) para.runs[index].properties.emplace();
      CompleteRunProperties(*para.runs[index].properties, r_pr);
    }
    ++index;
  }
  para.runs.erase(std::remove_if(para.runs.begin(), para.runs.end(),
                                 [](const FlowDmlRun& r) { return r.kind == FlowDmlRun::kMath; }),
                  para.runs.end());
  if (const ParserBranchBase* end = FindChild(p, "endParaRPr")) {
    if (!para.end_run_properties) para.end_run_properties.emplace();
    CompleteRunProperties(*para.end_run_properties, end);
  }
  return para;
}

std::string Letters(Int32 n, bool upper) {
  // a ... z, then aa ... zz, as slides count.
  const Int32 v = std::max(1, n);
  const char c = static_cast<char>((upper ? 'A' : 'a') + (v - 1) % 26);
  return std::string(static_cast<size_t>(std::min(1 + (v - 1) / 26, 64)), c);
}

UInt32 ResolveArgb(std::optional<FlowSolidFill> fill, DrawingContext& ctx, UInt32 fallback) {
  if (!fill || !fill->IsPresent()) return fallback;
  ResolveColor(*fill, ctx);
  return fill->m_resolved ? fill->GetARGB() | 0xFF000000u : fallback;
}

// An effect colour with its own alpha; 0 when it does not resolve.
UInt32 EffectArgb(FlowSolidFill color, DrawingContext& ctx) {
  if (!color.IsPresent()) return 0;
  ResolveColor(color, ctx);
  return color.m_resolved ? color.GetARGB() : 0;
}

}  // namespace

Layout::TextEffects RunTextEffects(const FlowRunEffects& e, DrawingContext& ctx) {
  constexpr double kEmuPerUnit = 12700.0 / 40;
  const auto units = [](double emu) {
    return static_cast<Int32>(std::lround(std::clamp(emu / kEmuPerUnit, -1e6, 1e6)));
  };
  Layout::TextEffects out;
  if (e.shadow.m_present) {
    UInt32 argb = EffectArgb(e.shadow.m_color, ctx);
    // A blurred shadow is drawn crisp and lighter, as shapes draw theirs.
    if (e.shadow.m_blur > 0 && (argb >> 24) != 0) {
      const double share = std::max(0.35, e.shadow.m_distance / (e.shadow.m_distance + e.shadow.m_blur));
      argb = (argb & 0xFFFFFFu) | static_cast<UInt32>(std::lround((argb >> 24) * share)) << 24;
    }
    const double t = e.shadow.m_direction * 3.14159265358979323846 / 180;
    out.shadow_color = argb;
    out.shadow_dx = units(e.shadow.m_distance * std::cos(t));
    out.shadow_dy = units(e.shadow.m_distance * std::sin(t));
    // A shadow without distance lies under the letters: only its blur shows.
    if (out.shadow_dx == 0 && out.shadow_dy == 0 && e.shadow.m_blur > 0 && !e.glow) {
      out.glow_color = argb;
      out.glow_radius = std::max(1, units(e.shadow.m_blur / 2));
      out.shadow_color = 0;
    }
  }
  if (e.glow) {
    out.glow_color = EffectArgb(*e.glow, ctx);
    out.glow_radius = std::max(1, units(e.glow_radius));
  }
  if (e.reflection) {
    out.reflection_start_alpha = static_cast<UInt8>(std::lround(e.reflection_start_alpha * 255));
    out.reflection_end_alpha = static_cast<UInt8>(std::lround(e.reflection_end_alpha * 255));
    out.reflection_gap = units(e.reflection_distance);
    out.reflection_extent = e.reflection_end;
  }
  return out;
}

namespace {

// A w14 colour (the colour element inside `holder`) as a DrawingML one:
// Word writes its w14:alpha as how transparent the colour is.
FlowSolidFill WordEffectColor(const ParserBranchBase* holder) {
  FlowSolidFill color;
  CollectColorChoice(color, holder);
  for (auto& [kind, value] : color.m_modifiers)
    if (kind == kModifierAlpha) value = static_cast<UInt32>(100000 - std::clamp<Int64>(static_cast<Int32>(value), 0, 100000));
  return color;
}

bool IsForeign(const ParserBranchBase* e) { return e != nullptr && e->GetTypeID() == XML::kForeignType; }

}  // namespace

std::optional<Layout::TextEffects> WordRunTextEffects(const ParserBranchBase* r_pr, DrawingContext& ctx) {
  if (r_pr == nullptr) return std::nullopt;
  FlowRunEffects e;
  bool stated = false;
  for (const ParserBranchBase* c : r_pr->GetChildren()) {
    // w:shadow is the legacy on/off property of the same local name; the
    // effects are the w14 elements the schema keeps as foreign ones.
    if (!IsForeign(c)) continue;
    if (Is(c, "shadow")) {
      stated = true;
      e.shadow = FlowShadow();
      e.shadow.m_color = WordEffectColor(c);
      e.shadow.m_present = e.shadow.m_color.IsPresent();
      e.shadow.m_distance = EffectLength(c, "dist");
      e.shadow.m_blur = EffectLength(c, "blurRad");
      const std::optional<std::string> dir = AttributeText(c, "dir");
      const double d = dir ? std::strtod(dir->c_str(), nullptr) : 0;
      e.shadow.m_direction = std::isfinite(d) ? std::fmod(d, 21600000.0) / 60000.0 : 0;
    } else if (Is(c, "glow")) {
      stated = true;
      const FlowSolidFill color = WordEffectColor(c);
      e.glow_radius = EffectLength(c, "rad");
      e.glow.reset();
      if (color.IsPresent() && e.glow_radius > 0) e.glow = color;
    } else if (Is(c, "reflection")) {
      stated = true;
      ReadReflection(e, c);
    }
  }
  if (!stated) return std::nullopt;
  return RunTextEffects(e, ctx);
}

bool SetTextGradient(Layout::TextEffects& effects, const FlowGradientFillProperties& gradient, DrawingContext& ctx) {
  std::vector<std::pair<double, UInt32>> stops;
  for (const FlowGradientStop& stop : gradient.m_stops) {
    if (!stop.m_color) continue;
    FlowSolidFill color = *stop.m_color;
    ResolveColor(color, ctx);
    if (color.m_resolved) stops.emplace_back(std::clamp(stop.m_position / 100000.0, 0.0, 1.0), color.GetARGB());
  }
  if (stops.size() < 2) return false;
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  KeepEvenlySpaced(stops, kMaxGradientStops);
  effects.fill_stops = std::move(stops);
  // Path gradients (circle, rectangle, shape) run from the middle out.
  effects.fill_radial = gradient.m_kind.value_or(1) != 1;
  effects.fill_angle = effects.fill_radial ? 0 : static_cast<double>(gradient.m_angle.value_or(0));
  return true;
}

UInt32 TextGradientMiddle(const Layout::TextEffects& effects) {
  const auto& stops = effects.fill_stops;
  if (stops.empty()) return 0xFF000000u;
  size_t i = 0;
  while (i + 1 < stops.size() && stops[i + 1].first <= 0.5) ++i;
  if (i + 1 >= stops.size() || stops[i].first >= 0.5) return stops[i].second;
  const double span = stops[i + 1].first - stops[i].first;
  const double f = span > 0 ? (0.5 - stops[i].first) / span : 0;
  UInt32 out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double a = (stops[i].second >> shift) & 0xFF, b = (stops[i + 1].second >> shift) & 0xFF;
    out |= static_cast<UInt32>(std::lround(a + (b - a) * f)) << shift;
  }
  return out;
}

void SetMathParagraphAlignment(const ParserBranchBase* math_para, Layout::SimpleParagraph& paragraph) {
  const UInt8 alignment = MathParagraphAlignment(math_para);
  const Layout::iParagraphStyle* ps = paragraph.GetParagraphStyle();
  Layout::SimpleFlowDocument* doc = paragraph.GetDocument();
  if (ps == nullptr || doc == nullptr || ps->GetJustification() == alignment) return;
  // Styles are shared: the paragraph takes a copy with its alignment.
  Layout::StyleRef<Layout::iParagraphStyle> style = doc->GetStyleManager().CreateParagraphStyle(*ps);
  style->SetJustification(alignment);
  paragraph.SetStyleReference(style);
}

bool FlowTextBody::HasText() const {
  for (const FlowDmlParagraph& p : m_paragraphs)
    for (const FlowDmlRun& r : p.runs)
      if (!r.text.empty()) return true;
  return false;
}

void MergeRunProperties(FlowDmlRunProperties& into, const FlowDmlRunProperties& s) {
  if (s.size) into.size = s.size;
  if (s.bold) into.bold = s.bold;
  if (s.italic) into.italic = s.italic;
  if (s.underline) into.underline = s.underline;
  if (s.all_caps) into.all_caps = s.all_caps;
  if (s.latin) into.latin = s.latin;
  if (s.east_asian) into.east_asian = s.east_asian;
  if (s.complex_script) into.complex_script = s.complex_script;
  // The paints in this order, each dropping what it replaces: a source
  // with a pattern and a gradient leaves both, and no solid colour.
  if (s.fill) into.fill = s.fill, into.gradient.reset();
  if (s.pattern) into.pattern = s.pattern, into.fill.reset(), into.gradient.reset();
  if (s.gradient) into.gradient = s.gradient, into.fill.reset();
  if (s.highlight) into.highlight = s.highlight;
  if (s.strike) into.strike = s.strike;
  if (s.baseline) into.baseline = s.baseline;
  if (s.symbol) into.symbol = s.symbol;
  if (s.hollow) into.hollow = s.hollow;
  if (s.outline_width) {
    into.outline_width = s.outline_width;
    into.outline = s.outline;
  }
  if (s.effects) into.effects = s.effects;
}

namespace {

// What a bodyPr states over the body's values; absent attributes leave them.
void ApplyBodyProperties(FlowTextBody& body, const ParserBranchBase* pr) {
  if (pr == nullptr) return;
  static const char* const kInsets[4] = {"lIns", "tIns", "rIns", "bIns"};
  for (size_t i = 0; i < 4; ++i)
    if (const auto v = Emu(pr, kInsets[i])) body.m_insets[i] = *v;
  if (const std::optional<std::string> anchor = AttributeText(pr, "anchor"))
    body.m_anchor = *anchor == "ctr" ? FlowTextBody::kCentre : *anchor == "b" ? FlowTextBody::kBottom : FlowTextBody::kTop;
  if (const std::optional<std::string> wrap = AttributeText(pr, "wrap")) body.m_wrap = *wrap != "none";
  if (const std::optional<std::string> vert = AttributeText(pr, "vert")) body.m_vertical = *vert;
  if (const std::optional<std::string> n = AttributeText(pr, "numCol"))
    body.m_columns = std::clamp(std::atoi(n->c_str()), 1, 16);
  if (const auto v = Emu(pr, "spcCol")) body.m_column_spacing = *v;
  // The autofit choices exclude each other; the element given last wins.
  if (FindChild(pr, "spAutoFit") != nullptr) body.m_shape_autofit = true;
  if (FindChild(pr, "noAutofit") != nullptr || FindChild(pr, "normAutofit") != nullptr) body.m_shape_autofit = false;
  if (const ParserBranchBase* warp_element = FindChild(pr, "prstTxWarp")) {
    if (const std::optional<std::string> warp = AttributeText(warp_element, "prst"))
      body.m_warp = *warp == "textNoShape" ? std::string() : *warp;
    body.m_warp_adjustments.clear();
    // Only literal values ("val 50000") are kept; formulas over guides
    // leave the preset's default.
    const ParserBranchBase* list = FindChild(warp_element, "avLst");
    for (const ParserBranchBase* gd : list != nullptr ? list->GetChildren() : ConstArrayRef<ParserBranchBase*>()) {
      const std::optional<std::string> name = AttributeText(gd, "name");
      const std::optional<std::string> fmla = AttributeText(gd, "fmla");
      if (!name || !fmla || fmla->rfind("val ", 0) != 0) continue;
      char* end = nullptr;
      const double v = std::strtod(fmla->c_str() + 4, &end);
      if (end != fmla->c_str() + 4 && std::isfinite(v)) body.m_warp_adjustments[*name] = v;
    }
  }
  if (const ParserBranchBase* fit = FindChild(pr, "normAutofit")) {
    // A scale outside (0, 1] is not a shrink; it is ignored.
    if (const auto s = Percentage(fit, "fontScale"); s && *s > 0 && *s <= 1) body.m_font_scale = *s;
    if (const auto r = Percentage(fit, "lnSpcReduction"); r && *r >= 0 && *r < 1) body.m_line_reduction = *r;
  }
}

}  // namespace

FlowTextBody CollectTextBody(const ParserBranchBase* tx_body, const ParserBranchBase* list_style) {
  const std::vector<const ParserBranchBase*> styles{list_style};
  return CollectTextBody(tx_body, styles, {});
}

FlowTextBody CollectTextBody(const ParserBranchBase* tx_body, const std::vector<const ParserBranchBase*>& list_styles,
                             const std::vector<const ParserBranchBase*>& body_properties) {
  FlowTextBody body;
  if (tx_body == nullptr) return body;
  for (const ParserBranchBase* pr : body_properties) ApplyBodyProperties(body, pr);
  ApplyBodyProperties(body, FindChild(tx_body, "bodyPr"));
  for (const ParserBranchBase* style : list_styles) CollectLevels(body.m_levels, style);
  CollectLevels(body.m_levels, FindChild(tx_body, "lstStyle"));
  for (const ParserBranchBase* p : tx_body->GetChildren()) {
    if (!Is(p, "p")) continue;
    if (body.m_paragraphs.size() >= kMaxTextBodyParagraphs) break;
    body.m_paragraphs.push_back(CollectOneParagraph(p, body));
  }
  return body;
}

TextFlow TextFlowOf(const std::string& vert) {
  if (vert == "vert" || vert == "eaVert" || vert == "mongolianVert") return TextFlow::kTurn90;
  if (vert == "vert270") return TextFlow::kTurn270;
  if (vert == "wordArtVert" || vert == "wordArtVertRtl") return TextFlow::kStacked;
  return TextFlow::kUpright;
}

FlowTextBody StackLetters(const FlowTextBody& body) {
  FlowTextBody out = body;
  for (FlowDmlParagraph& para : out.m_paragraphs) {
    bool first = true;  // of the paragraph or after a break: no break before it
    for (FlowDmlRun& run : para.runs) {
      if (run.kind == FlowDmlRun::kLineBreak) {
        first = true;
        continue;
      }
      std::string stacked;
      stacked.reserve(run.text.size() * 2);
      for (size_t i = 0; i < run.text.size();) {
        const unsigned char b = static_cast<unsigned char>(run.text[i]);
        const size_t n = std::min(run.text.size() - i, static_cast<size_t>(b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4));
        if (run.text[i] == '\n') {
          first = true;
          stacked += '\n';
        } else {
          if (!first) stacked += '\n';
          stacked.append(run.text, i, n);
          first = false;
        }
        i += n;
      }
      run.text = std::move(stacked);
    }
  }
  return out;
}

std::string AutoNumberLabel(const std::string& scheme, Int32 n) {
  std::string number;
  if (scheme.rfind("romanUc", 0) == 0) number = Layout::NumberToRoman(static_cast<UInt32>(std::max(1, n)), false);
  else if (scheme.rfind("romanLc", 0) == 0) number = Layout::NumberToRoman(static_cast<UInt32>(std::max(1, n)), true);
  else if (scheme.rfind("alphaUc", 0) == 0) number = Letters(n, true);
  else if (scheme.rfind("alphaLc", 0) == 0) number = Letters(n, false);
  else number = Layout::FormatListNumber(n, Layout::Decimal, StringRef());
  const auto ends = [&scheme](const char* tail) {
    const std::string t(tail);
    return scheme.size() >= t.size() && scheme.compare(scheme.size() - t.size(), t.size(), t) == 0;
  };
  if (ends("ParenBoth")) return "(" + number + ")";
  if (ends("ParenR")) return number + ")";
  if (ends("Plain")) return number;
  if (ends("Minus")) return "- " + number + " -";
  return number + ".";
}

namespace {

// The script class of a code point for choosing a run's typeface: 0 Latin
// (and neutral), 1 East Asian, 2 complex script.
int ScriptOf(UInt32 c) {
  if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
      (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x20000)
    return 1;
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0xFB1D && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFF))
    return 2;
  return 0;
}

// The run's text cut where its script changes; spaces, digits and
// punctuation stay with the text before them. With `symbols`, letters of
// the symbol range are a script (3) of their own.
std::vector<std::pair<int, std::string>> SplitByScript(const std::string& text, bool symbols) {
  std::vector<std::pair<int, std::string>> out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    UInt32 c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool neutral = c < 0x80 && !std::isalpha(static_cast<int>(c));
    // Symbol-font letters (U+F000 to U+F0FF) take the a:sym typeface.
    const int script = symbols && c >= 0xF000 && c <= 0xF0FF ? 3 : ScriptOf(c);
    if (out.empty() || (!neutral && out.back().first != script)) out.emplace_back(neutral ? 0 : script, std::string());
    out.back().second.append(text, i, std::min(n, text.size() - i));
    i += n;
  }
  return out;
}

// A typeface as the layout takes it: theme references ("+mn-lt") through
// the theme's fonts; empty when nothing usable is named.
std::string ResolveTypeface(const std::optional<std::string>& face, const DrawingContext& ctx) {
  if (!face || face->empty()) return {};
  if (face->front() != '+') return *face;
  const StringRef resolved = ResolveThemeFontName(ctx.theme_fonts, StringRef(*face), StringRef());
  const std::string text = resolved.ToStdString();
  return text.empty() || text.front() == '+' ? std::string() : text;
}

// A click hyperlink the converter left as a relationship id: an outside
// address of the context's part, else nothing.
std::string ResolveRunLink(const std::string& link, const DrawingContext& ctx) {
  if (link.empty() || link.front() == '@' || link.find(':') != std::string::npos) return link;
  OPC::Relationships* rels = ctx.source_part != nullptr ? ctx.source_part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return {};
  const OPC::Relationships::Rel rel = rels->FindFirst(OPC::Relationships::Query::ById(StringRef(link)));
  if (!rel || !rel.IsExternal()) return {};
  const std::string target = rel.GetTarget().ToStdString();
  return target.find(':') != std::string::npos ? target : std::string();
}

double RunPoints(const FlowDmlParagraph& p, const FlowDmlRun& r) {
  const double points = r.properties && r.properties->size                             ? *r.properties->size
                        : p.default_run_properties && p.default_run_properties->size ? *p.default_run_properties->size
                                                                                     : kDefaultFontSize;
  return std::clamp(points, 1.0, 4000.0);
}

// A paragraph's height in points in a line of `width` (1/40 point), from a
// character-count estimate of its text (half an em a character).
double EstimateParagraphPoints(const FlowDmlParagraph& p, double width, const FlowTextBody& body, bool wrap) {
  const double scale = body.m_font_scale;
  double line = 0, tallest = 0;
  Int32 lines = 1;
  const double room = std::max(1.0, width - std::max(0, p.left_margin.value_or(0)) * 2.0);
  for (const FlowDmlRun& r : p.runs) {
    const double points = RunPoints(p, r) * scale;
    tallest = std::max(tallest, points);
    if (r.kind == FlowDmlRun::kLineBreak) {
      ++lines, line = 0;
      continue;
    }
    line += static_cast<double>(std::min<size_t>(r.text.size(), 1000000)) * points * 0.5 * 40;
    if (wrap && line > room) lines += static_cast<Int32>(std::min(1e5, std::floor(line / room))), line = std::fmod(line, room);
  }
  if (tallest <= 0) {
    const FlowDmlRun none;
    tallest = RunPoints(p, none) * scale;
  }
  double height = tallest * 1.2;
  const bool exact = p.line_rule == UInt16{Tok::exact} && p.line_value;
  if (exact) height = std::max(1.0, *p.line_value);
  else height *= std::clamp(p.line_value.value_or(1.0) - body.m_line_reduction, 0.1, 100.0);
  const auto spacing = [&tallest](const FlowDmlSpacing& s) -> double {
    if (s.twips) return std::max(0.0, *s.twips * 0.05);
    if (s.percent) return std::max(0.0, *s.percent * tallest * 1.2);
    return 0;
  };
  return spacing(p.space_before) + spacing(p.space_after) + lines * height;
}

// Bullet numbers per list level, carried from paragraph to paragraph.
struct BodyNumbering {
  std::array<std::optional<Int32>, 9> counters{};
  std::array<std::string, 9> schemes;
};

// One paragraph of `body` appended to `holder`, in lines `line_room` (1/40
// point) wide; its estimated height in points (its runs' widths over the
// line width, in lines of 1.2 times their size).
double AddBodyParagraph(const FlowTextBody& body, const FlowDmlParagraph& para, BodyNumbering& numbering,
                        Layout::iContentNode& holder, Layout::SimpleFlowDocument& doc, DrawingContext& ctx,
                        UInt32 default_color, double line_room) {
  const double scale = body.m_font_scale;
  auto& counters = numbering.counters;
  auto& schemes = numbering.schemes;
  const size_t level = static_cast<size_t>(std::clamp(para.level, 1, 9) - 1);
  FlowDmlRunProperties base = para.default_run_properties.value_or(FlowDmlRunProperties());
  const auto run_props = [&base](const std::optional<FlowDmlRunProperties>& own) {
    FlowDmlRunProperties p = base;
    if (own) MergeRunProperties(p, *own);
    return p;
  };
  FlowDmlRunProperties first = run_props(para.runs.empty() ? para.end_run_properties : para.runs.front().properties);
  const double size = std::clamp(first.size.value_or(kDefaultFontSize), 1.0, 4000.0) * scale;

  Layout::SimpleParagraphStyle ps;
  if (const Layout::iParagraphStyle* d = doc.GetDefaultParagraphStyle()) ps.CopyFrom(*d);
  ps.SetFontSize(size);
  ps.SetColor(Layout::ColorValue{default_color, false});
  ps.SetJustification(para.alignment.value_or(1));
  const double margin = para.left_margin.value_or(0) * 0.05, indent = para.indent.value_or(0) * 0.05;
  ps.SetStartIndent(std::max(0.0, margin));
  ps.SetTextIndent(indent);
  if (para.right_margin) ps.SetEndIndent(std::max(0.0, *para.right_margin * 0.05));
  // Tabs past the stated stops fall on the default interval, an inch
  // unless the paragraph says otherwise.
  const double tab_interval = para.default_tab_size && *para.default_tab_size > 0
                                  ? std::clamp(*para.default_tab_size / 12700.0, 1.0, 1440.0)
                                  : 72.0;
  ps.SetDefaultTabStop(tab_interval);
  const auto spacing = [size](const FlowDmlSpacing& s) -> double {
    if (s.twips) return std::max(0.0, *s.twips * 0.05);
    if (s.percent) return std::max(0.0, *s.percent * size * 1.2);
    return 0;
  };
  ps.SetSpaceBefore(spacing(para.space_before));
  ps.SetSpaceAfter(spacing(para.space_after));
  // The autofit reduction comes off a proportional spacing (1.5 less 0.2
  // is 1.3); an exact one stands. A tenth of a line is kept so lines never
  // collapse onto each other.
  const bool exact = para.line_rule == UInt16{Tok::exact} && para.line_value;
  const double multiple = exact ? 1.0 : std::clamp(para.line_value.value_or(1.0) - body.m_line_reduction, 0.1, 100.0);
  if (exact) ps.SetLineHeightExactly(std::max(1.0, *para.line_value));
  else if (para.line_value || body.m_line_reduction > 0) ps.SetLineHeightMultiple(multiple).SetLineHeightMode(1);
  if (para.right_to_left) ps.SetDisplayRtl(true);

  // The bullet: a character or the next number of its level; numbers
  // restart after a paragraph of the level that does not continue them.
  std::string label;
  if (!para.no_bullet && para.auto_number) {
    const Int32 start = para.auto_number->start.value_or(1);
    if (schemes[level] != para.auto_number->scheme || !counters[level]) counters[level] = start;
    else if (*counters[level] < 0x3FFFFFFF) counters[level] = *counters[level] + 1;
    schemes[level] = para.auto_number->scheme;
    label = AutoNumberLabel(para.auto_number->scheme, *counters[level]);
  } else {
    counters[level].reset();
    schemes[level].clear();
    if (!para.no_bullet && para.bullet_char && !para.bullet_char->empty()) label = *para.bullet_char;
  }
  for (size_t deeper = level + 1; deeper < 9; ++deeper) counters[deeper].reset(), schemes[deeper].clear();
  const bool has_text = std::any_of(para.runs.begin(), para.runs.end(), [](const FlowDmlRun& r) { return !r.text.empty(); });
  if (!has_text) label.clear();
  std::vector<Layout::Tab> tabs = para.tabs;
  if (!label.empty() && indent < 0) tabs.insert(tabs.begin(), Layout::Tab(1, RoundToInt32(margin * 40)));
  if (!tabs.empty()) ps.SetTabStops(tabs.data(), static_cast<UInt32>(tabs.size()));
  Layout::SimpleParagraph* p = holder.AddParagraph(doc.GetStyleManager().CreateParagraphStyle(ps), 0, Layout::Where(-1));
  double line_width = 0, tallest = size;  // 1/40 point, points
  Int32 lines = 1;
  const auto measure = [&](const std::string& s, const Layout::iTextStyle* style, double points) {
    line_width += doc.EstimateTextSize(StringRef(s.data(), static_cast<UInt32>(s.size())), style).width;
    tallest = std::max(tallest, points);
  };

  // `script` picks the typeface: 0 Latin, 1 East Asian, 2 complex script.
  const auto style_of = [&](const FlowDmlRunProperties& r, double factor, int script) {
    Layout::SimpleTextStyle ts;
    ts.SetFontSize(std::clamp(r.size.value_or(kDefaultFontSize), 1.0, 4000.0) * scale * factor);
    if (r.bold) ts.SetBold(*r.bold);
    if (r.italic) ts.SetItalic(*r.italic);
    if (r.underline) ts.SetUnderline(*r.underline ? 1 : 0);
    if (r.all_caps) ts.SetAllCaps(*r.all_caps);
    std::string face = script == 1   ? ResolveTypeface(r.east_asian, ctx)
                       : script == 2 ? ResolveTypeface(r.complex_script, ctx)
                       : script == 3 ? ResolveTypeface(r.symbol, ctx)
                                     : std::string();
    if (face.empty()) face = ResolveTypeface(r.latin, ctx);
    if (face.empty() && !body.m_font_reference_face.empty())
      face = ResolveTypeface(body.m_font_reference_face, ctx);
    if (!face.empty()) ts.SetFontFace(StringRef(face.data(), static_cast<UInt32>(face.size())));
    // A pattern's letters take its foreground; a gradient paints them, its
    // middle colour standing in where shading cannot.
    UInt32 color = !r.fill && r.pattern ? ResolveArgb(r.pattern->m_foreground, ctx, default_color)
                                        : ResolveArgb(r.fill, ctx, default_color);
    Layout::TextEffects effects = r.effects ? RunTextEffects(*r.effects, ctx) : Layout::TextEffects();
    if (r.gradient && !r.hollow.value_or(false) && SetTextGradient(effects, *r.gradient, ctx))
      color = TextGradientMiddle(effects) | 0xFF000000u;
    // Hollow letters keep their colour's hue at no alpha (never the word 0,
    // which reads as no colour at all).
    if (r.hollow.value_or(false)) color = (color & 0xFFFFFFu) != 0 ? color & 0xFFFFFFu : 0xFFFFFFu;
    ts.SetColor(Layout::ColorValue{color, false});
    if (r.outline && r.outline_width.value_or(0) > 0) {
      const UInt32 stroke = ResolveArgb(r.outline, ctx, 0);
      const double units = std::clamp(*r.outline_width / (12700.0 / 40), 1.0, 4000.0);
      if (stroke != 0) ts.SetStrokeColor(stroke).SetStrokeWidth(static_cast<Int32>(std::lround(units)));
    }
    if (r.highlight) {
      // A highlight that does not resolve marks nothing.
      if (const UInt32 mark = ResolveArgb(r.highlight, ctx, 0); mark != 0) ts.SetBackgroundColor(mark);
    }
    if (r.strike) ts.SetStrikeout(*r.strike);
    // Raised and lowered text is set smaller, its baseline moved by the
    // stated share of the full size.
    if (r.baseline && *r.baseline != 0) {
      const double full = ts.GetFontSize();
      ts.SetFontSize(full * 2 / 3);
      ts.SetVerticalPositionAdjustment(*r.baseline * full);
    }
    if (r.effects || effects.HasFillGradient()) ts.SetTextEffects(effects);
    return doc.GetStyleManager().CreateTextStyle(ts);
  };
  if (!label.empty()) {
    FlowDmlRunProperties bullet = first;
    if (para.bullet_color) bullet.fill = para.bullet_color;
    if (para.bullet_font && !para.bullet_font->empty()) bullet.latin = para.bullet_font;
    const double factor = std::clamp(para.bullet_size.value_or(1.0), 0.25, 4.0);
    Layout::SimpleTextRun* b = p->AddTextRun(StringRef(label.data(), static_cast<UInt32>(label.size())));
    b->GetTextStyleRef() = style_of(bullet, factor, 0);
    measure(label + " ", b->GetTextStyleRef().Resolve(), size * factor);
    p->AppendText(StringRef(indent < 0 ? "\t" : " "));
  }
  for (const FlowDmlRun& run : para.runs) {
    if (run.kind == FlowDmlRun::kLineBreak) {
      p->AppendText(StringRef("\n"));
      ++lines;
      continue;
    }
    if (run.text.empty()) continue;
    const FlowDmlRunProperties props = run_props(run.properties);
    // Text of other scripts takes the run's East Asian or complex-script
    // typeface when it names one.
    const bool symbols = props.symbol && !props.symbol->empty();
    const bool by_script = (props.east_asian && !props.east_asian->empty()) ||
                           (props.complex_script && !props.complex_script->empty()) || symbols;
    const std::vector<std::pair<int, std::string>> pieces =
        by_script ? SplitByScript(run.text, symbols) : std::vector<std::pair<int, std::string>>{{0, run.text}};
    // Line breaks and tabs inside a run's text become the flow's signals;
    // a run with a resolved link is one linked run.
    const std::string link = ResolveRunLink(run.link, ctx);
    for (const auto& [script, text] : pieces) {
      const Int32 before = p->CountChildren();
      if (!link.empty())
        p->AddHyperLinkTextRun(StringRef(text.data(), static_cast<UInt32>(text.size())),
                               StringRef(link.data(), static_cast<UInt32>(link.size())));
      else
        p->AppendText(StringRef(text.data(), static_cast<UInt32>(text.size())));
      const auto style = style_of(props, 1.0, script);
      measure(text, style.Resolve(), std::clamp(props.size.value_or(kDefaultFontSize), 1.0, 4000.0) * scale);
      for (Int32 i = before, n = p->CountChildren(); i < n; ++i)
        if (auto* t = dynamic_cast<Layout::SimpleTextRun*>(p->GetChild(0, Layout::Where(i)))) t->GetTextStyleRef() = style;
    }
    lines += static_cast<Int32>(std::min<size_t>(std::count(run.text.begin(), run.text.end(), '\n'), 100000));
  }
    const double room = line_room - std::max(0.0, margin) * 40 - std::max(0.0, para.right_margin.value_or(0) * 2.0);
  if (body.m_wrap && room > 1 && line_width > room) lines += static_cast<Int32>(std::min(1e5, std::floor(line_width / room)));
  double line_height = tallest * 1.2;
  if (exact) line_height = std::max(1.0, *para.line_value);
  else line_height *= multiple;
  return spacing(para.space_before) + spacing(para.space_after) + lines * line_height;
}

}  // namespace

std::array<double, 4> PresetTextRectangle(const std::string& preset,
                                          const std::map<std::string, std::string>& adjustments, double cx, double cy) {
  const std::array<double, 4> whole{0, 0, cx, cy};
  if (preset.empty() || preset == "rect" || !(cx > 0) || !(cy > 0) || !std::isfinite(cx) || !std::isfinite(cy))
    return whole;
  std::unique_ptr<PresetShapeGeometry> geometry;
  CreatePresetGeometry(geometry, preset);
  return geometry ? GeometryTextRectangle(*geometry, adjustments, cx, cy) : whole;
}

std::array<double, 4> GeometryTextRectangle(PresetShapeGeometry& geometry,
                                            const std::map<std::string, std::string>& adjustments, double cx, double cy) {
  const std::array<double, 4> whole{0, 0, cx, cy};
  for (const std::string& side : geometry.m_textRect)
    if (side.empty()) return whole;
  try {
    geometry.Evaluate(cx, cy, adjustments);
  } catch (const Common::Exception&) {
    return whole;
  }
  const double* v = geometry.m_textRectValues;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(v[i])) return whole;
  // A rectangle reaching outside the box or of no size is not kept to.
  const double l = std::clamp(v[0], 0.0, cx), t = std::clamp(v[1], 0.0, cy);
  const double r = std::clamp(v[2], 0.0, cx), b = std::clamp(v[3], 0.0, cy);
  if (r - l < 1 || b - t < 1) return whole;
  return {l, t, r, b};
}

double EstimateTextBodyHeight(const FlowTextBody& body, Int32 width) {
  const double insets_w = (static_cast<double>(body.m_insets[0]) + static_cast<double>(body.m_insets[2])) / kEmuPerFwip;
  const double insets_h = (static_cast<double>(body.m_insets[1]) + static_cast<double>(body.m_insets[3])) / kEmuPerFwip;
  const Int32 columns = std::clamp(body.m_columns, 1, 16);
  const double spacing = static_cast<double>(body.m_column_spacing) / kEmuPerFwip;
  const double column = std::max(1.0, (width - insets_w - spacing * (columns - 1)) / columns);
  double total = 0;
  for (const FlowDmlParagraph& p : body.m_paragraphs) total += EstimateParagraphPoints(p, column, body, body.m_wrap);
  return std::min(total * 40 / columns, 4.0e8) + insets_h;
}

double EstimateLongestLine(const FlowTextBody& body) {
  double longest = 0;
  for (const FlowDmlParagraph& p : body.m_paragraphs) {
    double line = std::max(0, p.left_margin.value_or(0)) * 2.0;
    for (const FlowDmlRun& r : p.runs) {
      if (r.kind == FlowDmlRun::kLineBreak) {
        longest = std::max(longest, line);
        line = std::max(0, p.left_margin.value_or(0)) * 2.0;
        continue;
      }
      line += static_cast<double>(std::min<size_t>(r.text.size(), 1000000)) * RunPoints(p, r) * body.m_font_scale * 0.5 * 40;
    }
    longest = std::max(longest, line);
  }
  return std::min(longest, 4.0e8);
}

double EstimateTextBodyParagraphsHeight(const FlowTextBody& body, Int32 width) {
  double total = 0;
  for (const FlowDmlParagraph& p : body.m_paragraphs) total += EstimateParagraphPoints(p, std::max(1, width), body, body.m_wrap);
  return std::min(total * 40, 4.0e8);
}

void TextBodyToFlow(const FlowTextBody& body, Int32 x, Int32 y, Int32 width, Int32 height,
                    Layout::iContentNode& parent, DrawingContext& ctx, double degrees) {
  if (!body.HasText()) return;
  Layout::SimpleFlowDocument* doc = parent.GetDocument();
  if (doc == nullptr) return;
  const auto fwips = [](Int64 emu) { return static_cast<double>(emu) / kEmuPerFwip; };
  const double left = x + fwips(body.m_insets[0]), top = y + fwips(body.m_insets[1]);
  double area_w = std::max(1.0, width - fwips(body.m_insets[0]) - fwips(body.m_insets[2]));
  const double area_h = std::max(1.0, height - fwips(body.m_insets[1]) - fwips(body.m_insets[3]));
  double area_x = left;
  if (!body.m_wrap) {
    // Unwrapped lines run past the box: a wide area kept about the edge or
    // centre the first paragraph with text aligns to; an area far wider
    // than its text put centred and right-aligned text so far left of the
    // page that the layout moved or dropped it.
    // The area is kept near the box: as wide as a generous estimate of the
    // longest line (0.6 em a character), the widest page at most.
    double longest = 0;
    for (const FlowDmlParagraph& p : body.m_paragraphs) {
      double line = 0;
      for (const FlowDmlRun& r : p.runs) {
        line += static_cast<double>(r.text.size()) * RunPoints(p, r) * 0.6 * 40;
        if (r.kind == FlowDmlRun::kLineBreak) longest = std::max(longest, line), line = 0;
      }
      longest = std::max(longest, line);
    }
    const double wide = std::max(area_w, std::min(4096.0 * 40, longest * 1.5 + 1600));
    // Empty leading paragraphs (spacing lines) do not choose the edge.
    const auto with_text = std::find_if(body.m_paragraphs.begin(), body.m_paragraphs.end(), [](const FlowDmlParagraph& p) {
      return std::any_of(p.runs.begin(), p.runs.end(), [](const FlowDmlRun& r) { return !r.text.empty(); });
    });
    const UInt8 align = with_text == body.m_paragraphs.end() ? 1 : with_text->alignment.value_or(1);
    if (align == 3) area_x = left + area_w / 2 - wide / 2;
    else if (align == 2) area_x = left + area_w - wide;
    area_w = wide;
  }
  // Turned text is laid out upright at the area's width and drawn under
  // the turn about the box's centre; it keeps one column.
  const double turn = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
  const bool turned = std::fabs(turn) > 1e-6;
  const Int32 columns = turned || !body.m_wrap ? 1 : std::clamp(body.m_columns, 1, 16);
  const double column_gap = columns > 1 ? fwips(body.m_column_spacing) : 0.0;
  const double column_w = std::max(1.0, (area_w - column_gap * (columns - 1)) / columns);

  // The text floats in the area at its place, a float per column. The flow
  // engine does not lay out floats inside floats, so a centre or bottom
  // anchor moves the float by an estimate of the text's height (its runs'
  // widths over the line width, in lines of 1.2 times their size); the
  // lines themselves are the engine's.
  struct Column {
    Layout::SimpleFloatingBox* box = nullptr;
    double estimate = 0;  // points
  };
  std::vector<Column> floats;
  const auto add_column = [&]() {
    Layout::SimpleFloatingBox* f = parent.AddFloatingBox();
    f->SetSpaceFillingMode(Layout::SpaceFillingNone);
    f->SetXPosition(RoundToInt32(area_x + static_cast<double>(floats.size()) * (column_w + column_gap)));
    f->SetYPosition(RoundToInt32(top));
    f->SetWidth(RoundToInt32(columns > 1 ? column_w : area_w));
    // A turned box's upright area may start off the page; it must stay
    // where it is, for the turn to bring it back.
    f->SetShouldConstrainToPage(false, false);
    f->SetAllowsNegativeMovement(true, true);
    floats.push_back(Column{f, 0});
  };
  add_column();
  Layout::iContentNode* holder = floats.front().box;
  Layout::SimpleTransformAnchor* pivot = nullptr;
  if (turned) {
    pivot = floats.front().box->AddTransformAnchor();
    Layout::SimpleFixedContentElement* frame = pivot->AddFixedContentElement();
    frame->SetFrameSide(2, std::max(1, RoundToInt32(area_w)));
    holder = frame;
  }
  double shift_applied = 0;  // 1/40 point

  const UInt32 default_color = ResolveArgb(body.m_font_reference_color, ctx, 0xFF000000u);
  BodyNumbering numbering;
  for (const FlowDmlParagraph& para : body.m_paragraphs) {
    // A paragraph that would run past the box's foot starts the next
    // column, unless it is the column's first.
    if (columns > 1 && floats.back().estimate > 0 && static_cast<Int32>(floats.size()) < columns &&
        (floats.back().estimate + EstimateParagraphPoints(para, column_w, body, true)) * 40 > area_h) {
      add_column();
      holder = floats.back().box;
    }
    floats.back().estimate +=
        AddBodyParagraph(body, para, numbering, *holder, *doc, ctx, default_color, columns > 1 ? column_w : area_w);
  }
  if (body.m_anchor != FlowTextBody::kTop) {
    for (Column& c : floats) {
      const double free = area_h - std::min(c.estimate * 40, 4.0e8);
      const double shift = body.m_anchor == FlowTextBody::kCentre ? free / 2 : free;
      c.box->SetYPosition(RoundToInt32(top + shift));
      if (pivot != nullptr) shift_applied = shift;
    }
  }
  if (pivot != nullptr) {
    const double t = turn * 3.141592653589793 / 180, cos_t = std::cos(t), sin_t = std::sin(t);
    const double cx = x + width / 2.0 - area_x, cy = y + height / 2.0 - (top + shift_applied);
    pivot->SetMatrix(Common::Matrix2D(cos_t, sin_t, -sin_t, cos_t, cx - (cos_t * cx - sin_t * cy),
                                      cy - (sin_t * cx + cos_t * cy)));
  }
}

double TextBodyParagraphsToFlow(const FlowTextBody& body, Int32 width, Layout::iContentNode& container,
                                 DrawingContext& ctx) {
  Layout::SimpleFlowDocument* doc = container.GetDocument();
  if (doc == nullptr || !body.HasText()) return 0;
  const UInt32 default_color = ResolveArgb(body.m_font_reference_color, ctx, 0xFF000000u);
  BodyNumbering numbering;
  double points = 0;
  for (const FlowDmlParagraph& para : body.m_paragraphs)
    points += AddBodyParagraph(body, para, numbering, container, *doc, ctx, default_color, std::max(1, width));
  return std::min(points * 40, 4.0e8);
}

}  // namespace OOXML
}  // namespace kyv
