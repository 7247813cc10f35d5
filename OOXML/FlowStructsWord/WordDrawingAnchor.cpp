#include "OOXML/FlowStructsWord/WordDrawingAnchor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;

constexpr double kEmuPerTwip = 635;
// 200 inches: no page is larger, so no length needs to be.
constexpr double kMaxEmu = 182880000.0;

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

void Note(std::vector<std::string>* warnings, std::string text) {
  if (warnings != nullptr) warnings->push_back(std::move(text));
}

// A number in a text; computed in double so "1e30" saturates rather than
// overflowing.
std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Int64 Saturate(double emu) { return static_cast<Int64>(std::llround(std::clamp(emu, -kMaxEmu, kMaxEmu))); }

std::optional<Int64> Length(const ParserBranchBase* e, const char* attribute) {
  if (const auto v = Number(AttributeText(e, attribute))) return Saturate(*v);
  return std::nullopt;
}

bool Flag(const ParserBranchBase* e, const char* attribute, bool fallback) {
  const std::optional<std::string> t = AttributeText(e, attribute);
  if (!t) return fallback;
  return *t == "1" || *t == "true" || *t == "on";
}

void ReadPosition(FlowWordDrawingPosition& p, const ParserBranchBase* e) {
  if (e == nullptr) return;
  p.relative_from = AttributeText(e, "relativeFrom").value_or("");
  for (const ParserBranchBase* c : e->GetChildren()) {
    if (Is(c, "align")) {
      p.align = ElementText(c);
    } else if (Is(c, "posOffset")) {
      if (const auto v = Number(ElementText(c))) p.offset = Saturate(*v);
    } else if (Is(c, "pctPosHOffset") || Is(c, "pctPosVOffset")) {
      if (const auto v = Number(ElementText(c))) p.percent = std::clamp(*v / 100000, -100.0, 100.0);
    }
  }
}

std::optional<FlowWordRelativeSize> ReadRelativeSize(const ParserBranchBase* e, const char* child) {
  if (e == nullptr) return std::nullopt;
  FlowWordRelativeSize s;
  s.relative_from = AttributeText(e, "relativeFrom").value_or("");
  const auto v = Number(ElementText(FindChild(e, child)));
  if (!v) return std::nullopt;
  // Beyond 100 times the reference nothing fits on any page.
  s.fraction = std::clamp(*v / 100000, 0.0, 100.0);
  return s;
}

// The reference length (twips) a relative size or position names; none
// for a name this reader does not know.
std::optional<double> Reference(const std::string& from, const WordPageGeometry& page, bool horizontal, bool odd) {
  const auto& m = page.margins_twips;
  const double width = page.width_twips, height = page.height_twips;
  if (from == "page") return horizontal ? width : height;
  if (from == "margin") return horizontal ? width - m[0] - m[2] : height - m[1] - m[3];
  if (horizontal) {
    if (from == "leftMargin") return m[0];
    if (from == "rightMargin") return m[2];
    if (from == "insideMargin") return odd ? m[0] : m[2];
    if (from == "outsideMargin") return odd ? m[2] : m[0];
  } else {
    if (from == "topMargin") return m[1];
    if (from == "bottomMargin") return m[3];
    if (from == "insideMargin") return m[1];
    if (from == "outsideMargin") return m[3];
  }
  return std::nullopt;
}

}  // namespace

FlowWordDrawingAnchor ReadWordDrawingAnchor(const ParserBranchBase* frame, std::vector<std::string>* warnings) {
  FlowWordDrawingAnchor a;
  if (!Is(frame, "inline") && !Is(frame, "anchor")) {
    Note(warnings, "A drawing frame is neither wp:inline nor wp:anchor; read as an empty inline drawing");
    return a;
  }
  a.is_inline = Is(frame, "inline");
  static const char* const kDistances[4] = {"distL", "distT", "distR", "distB"};
  for (size_t i = 0; i < 4; ++i) a.distances[i] = Length(frame, kDistances[i]).value_or(0);
  if (const ParserBranchBase* ext = FindChild(frame, "extent")) {
    a.cx = std::max<Int64>(0, Length(ext, "cx").value_or(0));
    a.cy = std::max<Int64>(0, Length(ext, "cy").value_or(0));
  }
  if (const ParserBranchBase* eff = FindChild(frame, "effectExtent")) {
    static const char* const kSides[4] = {"l", "t", "r", "b"};
    for (size_t i = 0; i < 4; ++i) a.effect_extent[i] = Length(eff, kSides[i]).value_or(0);
  }
  if (const ParserBranchBase* doc_pr = FindChild(frame, "docPr")) {
    a.name = AttributeText(doc_pr, "name").value_or("");
    a.description = AttributeText(doc_pr, "descr").value_or("");
    a.hidden = Flag(doc_pr, "hidden", false);
  }
  if (const ParserBranchBase* data = FindChild(FindChild(frame, "graphic"), "graphicData")) {
    a.graphic_data = data;
    a.graphic_uri = AttributeText(data, "uri").value_or("");
  }
  if (a.is_inline) return a;
  a.simple_position = Flag(frame, "simplePos", false);
  if (const ParserBranchBase* sp = FindChild(frame, "simplePos")) {
    a.simple_x = Length(sp, "x").value_or(0);
    a.simple_y = Length(sp, "y").value_or(0);
  }
  a.behind_text = Flag(frame, "behindDoc", false);
  a.allow_overlap = Flag(frame, "allowOverlap", true);
  a.layout_in_cell = Flag(frame, "layoutInCell", true);
  a.locked = Flag(frame, "locked", false);
  // The stacking order is a count, not a length.
  if (const auto z = Number(AttributeText(frame, "relativeHeight"))) a.z_order = static_cast<Int64>(std::clamp(*z, 0.0, 4294967295.0));
  ReadPosition(a.horizontal, FindChild(frame, "positionH"));
  ReadPosition(a.vertical, FindChild(frame, "positionV"));
  for (const ParserBranchBase* c : frame->GetChildren()) {
    using W = FlowWordDrawingWrap;
    const W::Kind kind = Is(c, "wrapSquare") ? W::kSquare
                         : Is(c, "wrapTight") ? W::kTight
                         : Is(c, "wrapThrough") ? W::kThrough
                         : Is(c, "wrapTopAndBottom") ? W::kTopAndBottom
                         : W::kNone;
    if (kind == W::kNone && !Is(c, "wrapNone")) continue;
    a.wrap.kind = kind;
    if (const auto side = AttributeText(c, "wrapText")) a.wrap.side = *side;
    if (const ParserBranchBase* polygon = FindChild(c, "wrapPolygon")) {
      for (const ParserBranchBase* v : polygon->GetChildren()) {
        if (!Is(v, "start") && !Is(v, "lineTo")) continue;
        // A polygon is at most a few hundred vertices in practice.
        if (a.wrap.polygon.size() >= 10000) break;
        a.wrap.polygon.emplace_back(Length(v, "x").value_or(0), Length(v, "y").value_or(0));
      }
    }
    break;
  }
  a.relative_width = ReadRelativeSize(FindChild(frame, "sizeRelH"), "pctWidth");
  a.relative_height = ReadRelativeSize(FindChild(frame, "sizeRelV"), "pctHeight");
  return a;
}

std::pair<Int64, Int64> ResolveWordDrawingExtent(const FlowWordDrawingAnchor& a, const WordPageGeometry& page,
                                                 std::vector<std::string>* warnings) {
  std::pair<Int64, Int64> size{a.cx, a.cy};
  const auto resolve = [&](const std::optional<FlowWordRelativeSize>& rel, bool horizontal, Int64& out) {
    // A relative size of 0 means the extent stands.
    if (!rel || !(rel->fraction > 0)) return;
    const std::optional<double> reference = Reference(rel->relative_from, page, horizontal, true);
    if (!reference) {
      Note(warnings, "Relative size from \"" + rel->relative_from + "\" is not known; the drawing keeps its extent");
      return;
    }
    out = std::max<Int64>(0, Saturate(rel->fraction * *reference * kEmuPerTwip));
  };
  resolve(a.relative_width, true, size.first);
  resolve(a.relative_height, false, size.second);
  return size;
}

std::optional<std::pair<Int64, Int64>> ResolveWordDrawingPosition(const FlowWordDrawingAnchor& a,
                                                                  const WordPageGeometry& page,
                                                                  std::pair<Int64, Int64> size, bool odd_page) {
  if (a.is_inline) return std::nullopt;
  if (a.simple_position) return std::make_pair(a.simple_x, a.simple_y);
  const auto& m = page.margins_twips;
  const double right_margin = (static_cast<double>(page.width_twips) - m[2]) * kEmuPerTwip;
  const double bottom_margin = (static_cast<double>(page.height_twips) - m[3]) * kEmuPerTwip;
  const auto axis = [&](const FlowWordDrawingPosition& p, bool horizontal) -> std::optional<Int64> {
    const double extent = static_cast<double>(horizontal ? size.first : size.second);
    std::string from = p.relative_from;
    if (from == "column") from = "margin";
    double start = 0;  // EMU
    if (from == "page") start = 0;
    else if (from == "margin") start = (horizontal ? m[0] : m[1]) * kEmuPerTwip;
    else if (horizontal && from == "leftMargin") start = 0;
    else if (horizontal && from == "rightMargin") start = right_margin;
    else if (horizontal && from == "insideMargin") start = odd_page ? 0 : right_margin;
    else if (horizontal && from == "outsideMargin") start = odd_page ? right_margin : 0;
    else if (!horizontal && (from == "topMargin" || from == "insideMargin")) start = 0;
    else if (!horizontal && (from == "bottomMargin" || from == "outsideMargin")) start = bottom_margin;
    else return std::nullopt;
    const std::optional<double> reference = Reference(from, page, horizontal, odd_page);
    const double length = reference.value_or(0) * kEmuPerTwip;
    if (p.align) {
      std::string align = *p.align;
      if (align == "inside") align = odd_page ? "left" : "right";
      if (align == "outside") align = odd_page ? "right" : "left";
      if (align == "left" || align == "top") return Saturate(start);
      if (align == "center") return Saturate(start + (length - extent) / 2);
      if (align == "right" || align == "bottom") return Saturate(start + length - extent);
      return Saturate(start);
    }
    if (p.percent) return Saturate(start + *p.percent * length);
    return Saturate(start + static_cast<double>(p.offset.value_or(0)));
  };
  const std::optional<Int64> x = axis(a.horizontal, true), y = axis(a.vertical, false);
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

}  // namespace OOXML
}  // namespace kyv
