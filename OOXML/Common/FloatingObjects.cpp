/*
 * Turns table positions, paragraph frames and drawing anchors into FloatingBoxSettings, and places
 * tables in the flow document. Each source has its own converter, but a framed table is first
 * rewritten as a table position so that it shares the path of floating tables. ApplyToFloatingBox
 * then copies what is set to the flow box. BuildTable picks the placement, creates the containers
 * and has BuildRows fill the table. It relies on the table depth and frame data in
 * WordConverterState, so settings are computed before BuildRows raises the depth.
 */
#include "OOXML/Common/FloatingObjects.h"

#include <cmath>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/FlowTableBuilder.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/OOXMLDeterminant.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/schema/Schema_a.h"
#include "OOXML/schema/Schema_wp.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

// A twip is 1/20 point and a flow unit 1/40, so 720 twips become 1440. The multiplication is done
// in 64 bits, and the bound is low enough that the sum or difference of two results still fits an
// Int32.
Int32 Double(Int64 twips) { return static_cast<Int32>(std::clamp<Int64>(twips * 2, -0x3FFFFFFF, 0x3FFFFFFF)); }
// An inch is 914400 EMU or 2880 flow units, so 12700 EMU (one point) become 40. Clamping comes
// before the cast because converting an out-of-range double to Int32 is undefined.
Int32 EmuToFlow(Int64 emu) {
  return static_cast<Int32>(std::clamp<double>(std::nearbyint(static_cast<double>(emu) / 914400.0 * 2880.0), -1e9, 1e9));
}
double EmuToPoints(Int64 emu) { return static_cast<double>(emu) / 914400.0 * 72.0; }
Int32 PointsToFlow(double points) { return static_cast<Int32>(std::clamp<double>(std::nearbyint(points * 40.0), -1e9, 1e9)); }

// The inline token is handled here as 4, before the general mapping is asked.
UInt8 TableVerticalAlignment(UInt16 token, Warnings* warnings) {
  if (token == Tok::inline_) return 4;
  return OOXMLDeterminant::DetermineVerticalAnchorAlignment(token, warnings);
}


Int32 HorizontalRelative(UInt16 token) {
  switch (token) {
    case Tok::page: return 1;
    case Tok::margin: return 2;
    default: break;
  }
  const StringRef t = EnumToToken(token);
  if (t == StringRef("character")) return 6;
  if (t == StringRef("leftMargin")) return 8;
  if (t == StringRef("rightMargin")) return 9;
  if (t == StringRef("insideMargin")) return 10;
  if (t == StringRef("outsideMargin")) return 11;
  return 4;  // column, and what the mapping does not know
}

// The fallback is 2 (margin), where the horizontal mapping falls back to 4 (column).
Int32 VerticalRelative(UInt16 token) {
  switch (token) {
    case Tok::page: return 1;
    case Tok::margin: return 2;
    default: break;
  }
  const StringRef t = EnumToToken(token);
  if (t == StringRef("line")) return 5;
  if (t == StringRef("paragraph")) return 7;
  if (t == StringRef("topMargin")) return 8;
  if (t == StringRef("bottomMargin")) return 9;
  if (t == StringRef("insideMargin")) return 10;
  if (t == StringRef("outsideMargin")) return 11;
  return 2;
}

}  // namespace

// An element of another type, or null, gives an empty record. Otherwise each axis gets either an
// alignment or an offset, never both: the alignment attribute wins, and without either attribute
// the table is aligned left at vertical offset 0.
TablePositionRecord ReadTablePosition(const Element* e) {
  TablePositionRecord r;
  const auto* p = dynamic_cast<const w::CT::TblPPr*>(e);
  if (p == nullptr) return r;
  if (p->m_bottomFromText.IsSet()) r.bottom_distance = p->m_bottomFromText.Get();
  if (p->m_topFromText.IsSet()) r.top_distance = p->m_topFromText.Get();
  if (p->m_leftFromText.IsSet()) r.left_distance = p->m_leftFromText.Get();
  if (p->m_rightFromText.IsSet()) r.right_distance = p->m_rightFromText.Get();
  if (p->m_horzAnchor.IsSet()) r.horizontal_anchor = p->m_horzAnchor.Get();
  if (p->m_vertAnchor.IsSet()) r.vertical_anchor = p->m_vertAnchor.Get();
  if (p->m_tblpXSpec.IsSet()) r.horizontal_alignment = p->m_tblpXSpec.Get();
  else if (p->m_tblpX.IsSet()) r.horizontal_offset = p->m_tblpX.Get();
  else r.horizontal_alignment = Tok::left;
  if (p->m_tblpYSpec.IsSet()) r.vertical_alignment = p->m_tblpYSpec.Get();
  else r.vertical_offset = p->m_tblpY.IsSet() ? p->m_tblpY.Get() : 0;
  return r;
}

Int32 SnapFloatDistance(Int32 twips) {
  // Single precision on purpose: Word's results (144 stays 144) depend on it.
  const float step = 14.4f;
  const float units = std::round(static_cast<float>(twips) / step);
  // 100 twips are 6.94 steps, which round to 7, give 100.8 and truncate to 100. The float nearest
  // to 14.4 lies slightly below it, so ten exact steps would fall just short of 144; rounding the
  // product to single precision brings it back to 144 before the truncation.
  return static_cast<Int32>(units * step);
}

// Reads state.table_depth to tell whether the table lies in a cell, so it must run before
// BuildRows raises the depth for the table itself.
FloatingBoxSettings CreateFloatingBox(const TablePositionRecord& r, WordConverterState& state) {
  FloatingBoxSettings s;
  Warnings* warnings = &state.warnings;
  if (!state.suppress_office_placement) {
    s.office_positioned = true;
    s.layout_in_cell = state.table_depth > 0;
  }
  // A position without anchors is measured from the text horizontally but from the margin
  // vertically.
  s.horizontal_area = OOXMLDeterminant::DeterminePageArea(r.horizontal_anchor.value_or(Tok::text), warnings);
  s.vertical_area = OOXMLDeterminant::DeterminePageArea(r.vertical_anchor.value_or(Tok::margin), warnings);
  // The alignment wins if the record holds both. This can happen for a record made from a frame,
  // which copies both fields as they are.
  if (r.horizontal_alignment)
    s.horizontal_alignment = OOXMLDeterminant::DetermineHorizontalAnchorAlignment(*r.horizontal_alignment, warnings);
  else if (r.horizontal_offset)
    s.horizontal_offset = Double(*r.horizontal_offset);
  if (r.vertical_alignment)
    s.vertical_alignment = TableVerticalAlignment(*r.vertical_alignment, warnings);
  else if (r.vertical_offset)
    s.vertical_offset = Double(*r.vertical_offset);
  if (r.bottom_distance) s.distance[3] = Double(*r.bottom_distance);
  if (r.top_distance) s.distance[1] = Double(*r.top_distance);
  // Only the left and right distances are snapped, and only in modes above 14; top and bottom are
  // doubled as they stand. For example, 190 twips on the left snap to 187 and become 374 flow
  // units, while older modes give 380.
  const bool snap = state.compatibility_mode > 14;
  if (r.left_distance) s.distance[0] = Double(snap ? SnapFloatDistance(*r.left_distance) : *r.left_distance);
  if (r.right_distance) s.distance[2] = Double(snap ? SnapFloatDistance(*r.right_distance) : *r.right_distance);
  s.rectangular_wrap = true;
  s.wrap_mode = 5;
  return s;
}

TablePositionRecord TablePositionFromFrame(const FrameRecord& f) {
  TablePositionRecord r;
  r.horizontal_anchor = f.horizontal_anchor;
  r.vertical_anchor = f.vertical_anchor;
  r.horizontal_offset = f.x;
  r.vertical_offset = f.y;
  r.horizontal_alignment = f.x_align;
  r.vertical_alignment = f.y_align;
  r.top_distance = r.bottom_distance = f.vertical_space;
  r.left_distance = r.right_distance = f.horizontal_space;
  // A frame that gives neither offset nor alignment on an axis goes to the left or the top, so
  // CreateFloatingBox finds something to place it by on both axes.
  if (!f.x && !f.x_align) r.horizontal_alignment = Tok::left;
  if (!f.y && !f.y_align) r.vertical_alignment = Tok::top;
  // An aligned table is placed against the margin instead of the text. An absent anchor does not
  // compare equal to text and stays absent, so CreateFloatingBox later applies its own default.
  if (r.horizontal_alignment && r.horizontal_anchor == UInt16{Tok::text}) r.horizontal_anchor = Tok::margin;
  return r;
}

// Computes the settings of a frame in three steps: position and wrap, then distances, then size.
// The last block may revise the position, and it needs the distances to be final by then.
FloatingBoxSettings ApplyFrameProperties(const FrameRecord& f, double left_page_margin, WordConverterState& state) {
  FloatingBoxSettings s;
  Warnings* warnings = &state.warnings;
  const bool drop_cap = f.drop_cap.has_value();
  // A drop cap ignores the frame's own anchors, offsets, alignments and wrap here. It is tied to
  // the paragraph vertically, and horizontally to the left margin area or to the text.
  if (drop_cap) {
    if (*f.drop_cap == Tok::margin) {
      s.horizontal_area = 8;
      s.horizontal_alignment = 5;
    } else {
      s.horizontal_area = 7;
    }
    s.vertical_alignment = 1;
    s.vertical_area = 7;
    s.allow_overlap = false;
    s.wrap_mode = 5;
  } else {
    s.horizontal_area = f.horizontal_anchor ? OOXMLDeterminant::DetermineHorizontalAnchorForFrame(*f.horizontal_anchor, warnings) : 1;
    s.vertical_area = f.vertical_anchor ? OOXMLDeterminant::DetermineVerticalAnchorForFrame(*f.vertical_anchor, warnings) : 1;
    // An offset wins over an alignment here, the reverse of CreateFloatingBox. Without either, the
    // alignment is 1 on both axes.
    if (f.x) s.horizontal_offset = Double(*f.x);
    else s.horizontal_alignment = f.x_align ? OOXMLDeterminant::DetermineHorizontalAlignmentForFrame(*f.x_align, warnings) : 1;
    if (f.y) {
      s.vertical_offset = Double(*f.y);
    } else if (f.y_align) {
      // Inline alignment has no mapping for frames and ends the conversion with an exception, but
      // only when the frame has no vertical offset.
      if (*f.y_align == Tok::inline_)
        throw OOXMLException("(false)", __LINE__, "OOXML/Common/FloatingObjects", "kyv::OOXML::ApplyFrameProperties",
                             "What is this alignment type!?", 0);
      s.vertical_alignment = OOXMLDeterminant::DetermineVerticalAlignmentForFrame(*f.y_align, warnings);
    } else {
      s.vertical_alignment = 1;
    }
    if (f.wrap) {
      s.wrap_mode = OOXMLDeterminant::DetermineWrapModeForFrame(*f.wrap, warnings);
    } else {
      s.wrap_mode = 5;
      s.allow_overlap = false;
    }
  }
  const Int64 right = f.horizontal_space.value_or(0);
  Int64 left = drop_cap ? 0 : f.horizontal_space.value_or(0);
  const Int64 margin = static_cast<Int64>(std::nearbyint(left_page_margin * 20.0));
  if (f.x) {
    const Int64 x = *f.x;
    // A frame near the left page edge gets another 1440 twips (one inch) of left distance. With a
    // left margin of 72 points, margin is 1440, so a page-relative frame at x = 2000 without
    // horizontal space passes the test (2000 <= 2880) and its left distance becomes 2880 flow
    // units. Areas other than page and margin are not widened.
    if ((s.horizontal_area == 1 && x - left <= margin + 1440) || (s.horizontal_area == 2 && x - left <= 1440)) left += 1440;
  }
  const Int64 vertical = f.vertical_space.value_or(0);
  if (f.vertical_space && f.vertical_anchor == UInt16{Tok::text}) s.allow_overlap = false;
  const bool not_beside = f.wrap == UInt16{Tok::notBeside};
  // A drop cap keeps only its right distance. Other frames get equal top and bottom distances, and
  // side distances unless the wrap is notBeside, in which case they stay unset.
  if (drop_cap) {
    s.distance[2] = Double(right);
  } else {
    s.distance[1] = Double(vertical);
    s.distance[3] = Double(vertical);
    if (!not_beside) {
      s.distance[2] = Double(right);
      s.distance[0] = Double(left);
    }
  }
  s.rectangular_wrap = true;
  if (f.width) {
    // Twips to points: 1440 become 72.
    s.width = *f.width * 0.05;
    if (*f.width == 0) s.width_rule = 8;
  } else {
    s.horizontal_sizing = 2;
    s.width = 0;
    s.width_rule = 8;
  }
  // A missing height rule counts as atLeast.
  const bool at_least = !f.height_rule || *f.height_rule == Tok::atLeast;
  if (f.height) {
    s.height = *f.height * 0.05;
    // The comma joins both assignments under the condition. An exact height above zero therefore
    // leaves both rules at 0.
    if (*f.height == 0 || at_least) s.height_rule = 8, s.vertical_rule = 3;
  } else {
    s.height = 0;
    s.height_rule = 8;
    s.vertical_rule = 3;
  }
  // A frame aligned to the left page edge without an offset is moved into the left margin area,
  // aligned to that area's right side and pulled left by its right distance. A horizontal space of
  // 180 twips gives a distance of 360 and so an offset of -360.
  if (!f.x && s.horizontal_area == 1 && s.horizontal_alignment == UInt8{1}) {
    s.horizontal_area = 8;
    s.horizontal_alignment = 3;
    s.wrap_mode = 5;
    // The side distances were left out above for notBeside. They are needed now because the wrap
    // has become 5 (around) and the offset below is taken from the right distance.
    if (not_beside) {
      s.distance[2] = Double(right);
      s.distance[0] = Double(left);
    }
    s.horizontal_offset = s.horizontal_offset.value_or(0) - s.distance[2].value_or(0);
  }
  return s;
}

// Reads the anchor's children in any order and converts their EMU values to flow units, or to
// points for the inner size. Position and wrap come first, since the contour and cell layout
// choices below depend on the wrap.
FloatingBoxSettings DrawingAnchorToFloatingBox(const wp::CT::Anchor& anchor, WordConverterState& state,
                                               bool own_contour) {
  FloatingBoxSettings s;
  Warnings* warnings = &state.warnings;
  const Element* graphic = FirstChild(&anchor, Name::graphic);
  const Element* data = FirstChild(graphic, Name::graphicData);
  const Element* pic = FirstChild(data, Name::pic);
  const Element* xfrm = FirstChild(FirstChild(pic, Name::spPr), Name::xfrm);
  const auto* transform = dynamic_cast<const a::CT::Transform2D*>(xfrm);
  // This tells whether the attribute is present, even with the value 0. The angle is stored in
  // 1/60000 degree, so 5400000 is 90 degrees.
  const bool rotated = transform != nullptr && transform->m_rot.IsSet();
  s.rotation = rotated ? transform->m_rot.Get() / 60000.0 : 0.0;

  // Distances are EMU in the file and points in the anchor record.
  const auto dist = [](const XML::ST::NumberBase<UInt32>& v) { return v.IsSet() ? EmuToPoints(v.Get()) : 0.0; };
  const double distances[4] = {dist(anchor.m_distL), dist(anchor.m_distT), dist(anchor.m_distR), dist(anchor.m_distB)};
  // All four distances receive a value here, zero if absent, which is what allows them to be
  // dereferenced further down.
  for (int side = 0; side < 4; ++side) s.distance[side] = PointsToFlow(distances[side]);

  const bool none = FirstChild(&anchor, Name::wrapNone) != nullptr;
  const bool tight = FirstChild(&anchor, Name::wrapTight) != nullptr;
  const bool through = FirstChild(&anchor, Name::wrapThrough) != nullptr;
  const bool top_bottom = FirstChild(&anchor, Name::wrapTopAndBottom) != nullptr;
  const bool square = FirstChild(&anchor, Name::wrapSquare) != nullptr;
  // If several wrap elements are present, the order of this chain decides. With none of them the
  // mode is 1, no wrap.
  s.wrap_mode = none ? 1 : tight ? 4 : through ? 2 : top_bottom ? 6 : square ? 5 : 1;

  const auto position = [&](UInt16 name, bool horizontal) {
    const Element* p = FirstChild(&anchor, name);
    if (p == nullptr) return;
    if (const Element* align = FirstChild(p, Name::align)) {
      const std::string text = WordAccess::LeafValueText(align);
      const UInt16 token = EnumFromToken(text.data(), static_cast<UInt32>(text.size()));
      if (horizontal) s.horizontal_alignment = OOXMLDeterminant::DetermineHorizontalAnchorAlignment(token, warnings);
      else s.vertical_alignment = OOXMLDeterminant::DetermineVerticalAnchorAlignment(token, warnings);
    }
    if (const Element* offset = FirstChild(p, Name::posOffset)) {
      Int64 emu = 0;
      double value = 0;
      // Text that does not parse leaves the offset at 0. The clamp keeps the cast within the range
      // of Int64.
      if (StringRef(WordAccess::LeafValueText(offset)).ToDouble(&value)) emu = static_cast<Int64>(std::clamp(value, -9.2e18, 9.2e18));
      if (horizontal) s.horizontal_offset = EmuToFlow(emu);
      else s.vertical_offset = EmuToFlow(emu);
    }
    UInt16 relative = 0;
    if (const auto* h = dynamic_cast<const wp::CT::PosH*>(p)) relative = h->m_relativeFrom.Get();
    if (const auto* v = dynamic_cast<const wp::CT::PosV*>(p)) relative = v->m_relativeFrom.Get();
    // Without a reference the area stays 0, which ApplyToFloatingBox takes as not set.
    if (relative != 0) {
      if (horizontal) s.horizontal_area = HorizontalRelative(relative);
      else s.vertical_area = VerticalRelative(relative);
    }
  };
  position(Name::positionH, true);
  position(Name::positionV, false);

  // From mode 15 on, a drawing that text wraps around gets no behind-text value at all, so the box
  // keeps its own.
  if ((!square && !tight && !through && !top_bottom) || state.compatibility_mode < 15)
    s.behind_text = anchor.m_behindDoc.IsSet() && anchor.m_behindDoc.IsTrue();
  if (anchor.m_allowOverlap.IsSet() && !anchor.m_allowOverlap.IsTrue()) s.allow_overlap = false;
  const UInt32 height = anchor.m_relativeHeight.IsSet() ? anchor.m_relativeHeight.Get() : 0;
  // Heights 0 and 1, like a missing one, take the fixed default order.
  s.z_order = height > 1 ? static_cast<Int64>(height) : 0x0F000000;

  Int64 cx = 0, cy = 0;
  if (const auto* extent = dynamic_cast<const a::CT::PositiveSize2D*>(FirstChild(&anchor, Name::extent))) {
    cx = extent->m_cx.IsSet() ? extent->m_cx.Get() : 0;
    cy = extent->m_cy.IsSet() ? extent->m_cy.Get() : 0;
  }
  double effect[4] = {0, 0, 0, 0};  // left, top, right, bottom; points
  if (const auto* e = dynamic_cast<const wp::CT::EffectExtent*>(FirstChild(&anchor, Name::effectExtent))) {
    const auto emu = [](const ST::Coordinate& c) { return c.m_long.IsSet() ? EmuToPoints(c.m_long.Get()) : 0.0; };
    effect[0] = emu(e->m_l), effect[1] = emu(e->m_t), effect[2] = emu(e->m_r), effect[3] = emu(e->m_b);
  }
  // The effect extents use the side order of the distances (left, top, right, bottom), so one
  // index serves both in the last block.
  const bool has_effect = effect[0] != 0 || effect[1] != 0 || effect[2] != 0 || effect[3] != 0;
  const bool keeps_own = pic != nullptr && own_contour;
  const bool rectangular = (square || top_bottom) && !keeps_own && (s.rotation != 0 || has_effect);

  const Element* polygon = FirstChild(FirstChild(&anchor, Name::wrapTight), Name::wrapPolygon);
  if (polygon == nullptr) polygon = FirstChild(FirstChild(&anchor, Name::wrapThrough), Name::wrapPolygon);
  const Int32 w = EmuToFlow(cx), h = EmuToFlow(cy);
  if (polygon != nullptr && s.rotation != 0) {
    // Brings the angle into half a turn either way and reverses its sign: 90 degrees give f = 0.75
    // and an angle of -pi/2, and 450 degrees give the same. The added 1.0 is for negative
    // rotations, where fmod keeps the sign.
    double f = std::fmod(s.rotation / 360.0 + 0.5, 1.0);
    if (f < 0) f += 1.0;
    const double angle = (f - 0.5) * (-2.0 * M_PI);
    const double c = std::cos(angle), sn = std::sin(angle);
    const double mx = w / 2.0, my = h / 2.0;
    for (Element* point : polygon->GetChildren()) {
      const auto* p = dynamic_cast<const a::CT::Point2D*>(point);
      if (p == nullptr) continue;
      // Points are taken relative to the centre of the drawing, rotated, and moved back, so the
      // polygon turns about that centre.
      const double x = (p->m_x.m_long.IsSet() ? static_cast<double>(p->m_x.m_long.Get()) : 0.0) - mx;
      const double y = (p->m_y.m_long.IsSet() ? static_cast<double>(p->m_y.m_long.Get()) : 0.0) - my;
      s.contour.emplace_back(static_cast<Int32>(std::nearbyint(x * c - y * sn + mx)),
                             static_cast<Int32>(std::nearbyint(x * sn + y * c + my)));
    }
  } else if (polygon == nullptr && rectangular) {
    double degrees = std::fmod(s.rotation, 360.0);
    if (degrees < 0) degrees += 360.0;
    Int32 rw = w, rh = h, ox = 0, oy = 0;
    // Closer to a quarter turn than to upright, the outline swaps width and height about the same
    // centre. A drawing of 2880 by 1440 at 90 degrees becomes 1440 by 2880 with its corner at
    // (720, -720).
    if ((degrees >= 45 && degrees < 135) || (degrees >= 225 && degrees < 315)) {
      std::swap(rw, rh);
      ox = (w - rw) / 2;
      oy = (h - rh) / 2;
    }
    const Int32 l = ox - PointsToFlow(effect[0]), t = oy - PointsToFlow(effect[1]);
    const Int32 r = ox + rw + PointsToFlow(effect[2]), b = oy + rh + PointsToFlow(effect[3]);
    // The first corner is repeated at the end to close the outline, which has been widened by the
    // effect extents.
    s.contour = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  }
  if (!(state.compatibility_mode > 14 && state.suppress_office_placement) && s.wrap_mode != 1) s.layout_in_cell = true;
  s.inner_width = EmuToPoints(cx);
  s.inner_height = EmuToPoints(cy);

  const auto* geometry = dynamic_cast<const a::CT::PresetGeometry2D*>(FirstChild(FirstChild(pic, Name::spPr), Name::prstGeom));
  // An unrotated rectangular picture that has no contour yet gets its plain outline. Its effect
  // extents go into the outer distances instead of the contour, so an extent of one point adds 40
  // to that side.
  if (pic != nullptr && s.contour.empty() && !keeps_own && geometry != nullptr &&
      EnumToToken(geometry->m_prst.Get()) == StringRef("rect") && !rotated) {
    const Int32 iw = PointsToFlow(s.inner_width), ih = PointsToFlow(s.inner_height);
    s.contour = {{0, 0}, {iw, 0}, {iw, ih}, {0, ih}, {0, 0}};
    for (int side = 0; side < 4; ++side) *s.distance[side] += PointsToFlow(effect[side]);
    s.rectangular_wrap = true;
  }
  return s;
}

// Unset optionals and zero areas or wrap modes are skipped, leaving the box's own values in place.
// An optional holding 0 is still applied.
void ApplyToFloatingBox(const FloatingBoxSettings& s, Layout::SimpleFloatingBox& box) {
  if (s.horizontal_area != 0) box.SetHorizontalRange(static_cast<UInt32>(s.horizontal_area));
  if (s.vertical_area != 0) box.SetVerticalRange(static_cast<UInt32>(s.vertical_area));
  if (s.horizontal_alignment) box.SetHorizontalAlignment(*s.horizontal_alignment);
  if (s.vertical_alignment) box.SetVerticalAlignment(*s.vertical_alignment);
  if (s.horizontal_offset) box.SetXPosition(*s.horizontal_offset);
  if (s.vertical_offset) box.SetYPosition(*s.vertical_offset);
  if (s.wrap_mode != 0) box.SetSpaceFillingMode(s.wrap_mode);
  for (int side = 0; side < 4; ++side)
    if (s.distance[side]) box.SetExtraOuterPadding(side, *s.distance[side]);
  if (s.behind_text) box.SetIsBehindText(*s.behind_text);
  // The order comes from an unsigned 32-bit height, so larger values are capped at the Int32
  // maximum before the cast.
  if (s.z_order) box.SetZHeight(static_cast<Int32>(std::min<Int64>(*s.z_order, 0x7FFFFFFF)));
  if (!s.contour.empty()) {
    std::vector<Layout::PolygonVertex> vertices;
    for (const auto& [x, y] : s.contour) vertices.push_back({x, y});
    box.SetBoundingPolygonVertices(vertices.data(), static_cast<UInt32>(vertices.size()));
  }
  if (s.width) box.SetWidth(PointsToFlow(*s.width));
  if (s.height) box.SetHeight(PointsToFlow(*s.height));
}

namespace {

// Builds the table's rows with the converter's table state raised.
void BuildRows(WordConverterState& state, XML::ParserBranchBase& tbl, Layout::SimpleTable& table,
               const XML::ParserBranchBase* styles, bool floating) {
  // The outer table is saved so that it is current again after a nested table has been built.
  Layout::SimpleTable* saved_table = state.current_table;
  ++state.table_depth;
  if (floating) ++state.floating_table_count;
  state.current_table = &table;
  // The destructor undoes the raised state on every way out, including an exception from the
  // builder. Otherwise later tables would be taken for nested ones.
  struct Restore {
    WordConverterState& s;
    Layout::SimpleTable* table;
    bool floating;
    ~Restore() {
      --s.table_depth;
      if (floating) --s.floating_table_count;
      s.current_table = table;
    }
  } restore{state, saved_table, floating};
  FlowTableBuilder(state, tbl, table, styles).Build();
}

}  // namespace

// A table position is looked at first, then an active paragraph frame, and what is left goes
// straight into the parent.
Layout::SimpleTable* BuildTable(WordConverterState& state, XML::ParserBranchBase& tbl, Layout::iContentNode& parent,
                                const XML::ParserBranchBase* styles) {
  const Element* tbl_pr = FirstChild(&tbl, Name::tblPr);
  // This returns before the frame test, so a table without properties stands in the parent even
  // while a frame is active.
  if (tbl_pr == nullptr) {
    Layout::SimpleTable* table = parent.AddTable(0, Layout::Where(-1));
    BuildRows(state, tbl, *table, styles, false);
    return table;
  }
  if (const Element* position = FirstChild(tbl_pr, Name::tblpPr)) {
    // The settings are computed before the rows but applied after them, because the correction
    // below needs the padding of finished cells.
    FloatingBoxSettings s = CreateFloatingBox(ReadTablePosition(position), state);
    if (const auto* overlap = dynamic_cast<const w::CT::TblOverlap*>(FirstChild(tbl_pr, Name::tblOverlap));
        overlap != nullptr && overlap->m_val.Get() == Tok::never)
      s.allow_overlap = false;
    Layout::SimpleFloatingBox* box = parent.AddFloatingBox(0, Layout::Where(-1));
    const bool nested = state.table_depth > 0;
    Layout::SimpleTable* table = box->AddTable(0, Layout::Where(-1));
    BuildRows(state, tbl, *table, styles, true);
    // Tables placed in a floating box take no space before them.
    table->SetSpaceBefore(0);
    // Older documents hang a left- or right-aligned floating table out by the
    // outer cell margin.
    if (!nested && state.compatibility_mode <= 14 && !table->RightToLeft() && table->NumRows() > 0 &&
        s.horizontal_alignment) {
      const Layout::SimpleTableRow* first = table->Row(0);
      // Alignments 1 and 6 move left by the first cell's left padding, and 3 moves right by the
      // last cell's right padding. No offset was set beside the alignment, so a left padding of
      // 216 gives -216.
      if (*s.horizontal_alignment == 1 || *s.horizontal_alignment == 6) {
        const Layout::SimpleTableCell* cell = table->ConstCell(0, 0);
        if (cell != nullptr) s.horizontal_offset = s.horizontal_offset.value_or(0) - cell->padding[0];
      } else if (*s.horizontal_alignment == 3 && first != nullptr && table->NumColumns() > 0) {
        const Layout::SimpleTableCell* cell = table->ConstCell(table->NumColumns() - 1, 0);
        if (cell != nullptr) s.horizontal_offset = s.horizontal_offset.value_or(0) + cell->padding[2];
      }
    }
    ApplyToFloatingBox(s, *box);
    return table;
  }
  // Only an outermost table can join a frame, as a nested one already lies inside its outer table.
  // A frame with inline vertical alignment does not count.
  const bool framed = state.table_depth == 0 && state.frame_present && state.frame_active && state.frame.has_value() &&
                      state.frame->y_align != UInt16{Tok::inline_};
  if (!framed) {
    Layout::SimpleTable* table = parent.AddTable(0, Layout::Where(-1));
    BuildRows(state, tbl, *table, styles, false);
    return table;
  }
  // Consecutive framed tables with equal frames share one frame box.
  if (state.previous_frame_group != nullptr && state.previous_frame == state.frame) {
    Layout::SimpleTable* table = state.previous_frame_group->AddTable(0, Layout::Where(-1));
    BuildRows(state, tbl, *table, styles, true);
    table->SetSpaceBefore(0);
    return table;
  }
  const FrameRecord& f = *state.frame;
  FloatingBoxSettings s = CreateFloatingBox(TablePositionFromFrame(f), state);
  if (f.wrap == UInt16{Tok::notBeside}) s.wrap_mode = 6;
  // Only an exact rule with a height leaves the height rule unset, unless the height is 0. An
  // atLeast height of 480 twips gives 24 points with rules 8 and 3; another rule, or a missing
  // height, gives 0 points with the same rules.
  const UInt16 rule = f.height_rule.value_or(Tok::atLeast);
  if (rule == Tok::exact && f.height) {
    s.height = *f.height * 0.05;
    if (*f.height == 0) s.height_rule = 8;
  } else {
    s.height = (rule == Tok::atLeast && f.height ? *f.height : 0) * 2 * 0.025;
    s.height_rule = 8;
    s.vertical_rule = 3;
  }
  if (f.width) {
    s.width = *f.width * 0.05;
    if (*f.width == 0) s.width_rule = 8;
  } else {
    s.width = 0;
    s.width_rule = 8;
  }
  Layout::SimpleFloatingBox* box = parent.AddFloatingBox(0, Layout::Where(-1));
  ApplyToFloatingBox(s, *box);
  // The table sits in a group inside an inner box, so that following tables with an equal frame
  // can be added to that group.
  Layout::SimpleBox* inner = box->AddBox(0, Layout::Where(-1));
  Layout::SimpleGroup* group = inner->AddGroup(0, Layout::Where(-1));
  Layout::SimpleTable* table = group->AddTable(0, Layout::Where(-1));
  BuildRows(state, tbl, *table, styles, true);
  table->SetSpaceBefore(0);
  // Remembered for the next framed table. This comes after the rows are built, so if building
  // throws, the earlier record stays.
  state.previous_frame_box = box;
  state.previous_frame_inner_box = inner;
  state.previous_frame_group = group;
  state.previous_frame = state.frame;
  return table;
}

}  // namespace OOXML
}  // namespace kyv
