// The Word converter's drawings: DrawingML objects (pictures, shapes,
// groups, canvases, graphic frames) and VML pictures and text boxes in
// their paragraphs, inline or anchored, with text-box content built as
// Word items.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/DrawingML/VMLShapeBuilder.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/Schema_v.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {

namespace {

using XML::ParserBranchBase;

constexpr double kEmuPerFwip = 317.5;  // 12700 EMU a point, 40 units a point
// No image a document names is read past this; a larger one is left out.
constexpr Int64 kMaxImageBytes = 64ll << 20;
// Nor are more bytes of images held for one conversion than this.
constexpr Int64 kMaxImageTotal = 1ll << 30;

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// The relationship id of a v:imagedata: r:id, else o:relid.
std::string ImageDataId(const ParserBranchBase* e) {
  if (const auto* data = dynamic_cast<const v::CT::ImageData*>(e)) {
    if (data->m_r_id.IsSet()) return data->m_r_id.Get().ToStdString();
    if (data->m_relid.IsSet()) return data->m_relid.Get().ToStdString();
    return {};
  }
  // A v:image names its picture itself.
  if (Is(e, "image")) {
    if (const auto src = AttributeText(e, "src"); src && !src->empty()) return *src;
    return AttributeText(e, "relid").value_or("");
  }
  return AttributeText(e, "id").value_or("");
}

// A v:imagedata that names neither a part nor a linked file.
bool NamesNoPicture(const ParserBranchBase* e) {
  return ImageDataId(e).empty() && AttributeText(e, "src").value_or("").empty() &&
         AttributeText(e, "href").value_or("").empty();
}

Int32 EmuToFwips(Int64 emu) {
  const double v = static_cast<double>(emu) / kEmuPerFwip;
  return static_cast<Int32>(std::clamp(std::round(v), -1.0e9, 1.0e9));
}

std::string ReadPartBytes(OPC::Part* part, Int64 limit) {
  if (part == nullptr || !part->HasContent()) return {};
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream || stream->StreamSize() > static_cast<UInt64>(limit)) return {};
  std::vector<UInt8> bytes;
  Filters::FilterReader reader(*stream);
  reader.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

UInt32 HorizontalArea(const std::string& from) {
  using namespace Layout::PageArea;
  if (from == "page") return Page;
  if (from == "margin") return Content;
  if (from == "leftMargin") return LeadingMargin;
  if (from == "rightMargin") return TrailingMargin;
  if (from == "insideMargin") return InnerMargin;
  if (from == "outsideMargin") return OuterMargin;
  // Column and character: the column the paragraph stands in.
  return Column;
}

UInt32 VerticalArea(const std::string& from) {
  using namespace Layout::PageArea;
  if (from == "page" || from == "topMargin" || from == "bottomMargin" || from == "insideMargin" ||
      from == "outsideMargin")
    return Page;
  if (from == "margin") return Content;
  if (from == "line") return Line;
  return Paragraph;
}

UInt8 AlignmentOf(const std::optional<std::string>& align) {
  if (!align) return Layout::AlignmentNone;
  if (*align == "left" || *align == "top") return Layout::AlignmentBegin;
  if (*align == "center") return Layout::AlignmentMiddle;
  if (*align == "right" || *align == "bottom") return Layout::AlignmentEnd;
  if (*align == "inside") return Layout::AlignmentInside;
  if (*align == "outside") return Layout::AlignmentOutside;
  return Layout::AlignmentNone;
}

Int32 SpaceFillingOf(FlowWordDrawingWrap::Kind kind) {
  switch (kind) {
    case FlowWordDrawingWrap::kSquare: return Layout::SpaceFillingAround;
    case FlowWordDrawingWrap::kTight: return Layout::SpaceFillingTight;
    case FlowWordDrawingWrap::kThrough: return Layout::SpaceFillingThrough;
    case FlowWordDrawingWrap::kTopAndBottom: return Layout::SpaceFillingNotBeside;
    default: return Layout::SpaceFillingNone;
  }
}

// What the DrawingML code made under `scratch` (floats at their places in
// the object's box) into `target`, a fixed-content element of the box's
// size: floats inside floats are not laid out, so recorded drawings are
// replayed at their places into the target's recording, and other content
// is kept as children anchored at their places.
void FlattenInto(Layout::iContentNode& scratch, Layout::SimpleFixedContentElement& target) {
  Layout::iContentHandler& sink = target.GetContentSink();
  for (Layout::iContentElement* c = scratch.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->ElementType() != Layout::ElementKind::kFloatingBox) continue;
    const auto* f = static_cast<const Layout::SimpleFloatingBox*>(c);
    const Int32 x = f->GetXPosition(), y = f->GetYPosition();
    bool recorded_only = true;
    for (const Layout::iContentElement* k = f->FirstChild(); k != nullptr; k = k->GetNextSibling()) {
      const auto* node = const_cast<Layout::iContentElement*>(k)->AsContentNode();
      if (k->ElementType() != Layout::ElementKind::kFixedContentElement || (node != nullptr && node->FirstChild() != nullptr))
        recorded_only = false;
    }
    if (recorded_only) {
      for (const Layout::iContentElement* k = f->FirstChild(); k != nullptr; k = k->GetNextSibling()) {
        const auto* fixed = static_cast<const Layout::SimpleFixedContentElement*>(k);
        const Int32 dx = x + fixed->GetFrame().left, dy = y + fixed->GetFrame().up;
        sink.MoveBy(dx, dy);
        fixed->ReplayContent(sink);
        sink.MoveBy(-dx, -dy);
      }
      continue;
    }
    Layout::SimplePositionAnchor* at = target.AddPositionAnchor();
    at->SetXPosition(x);
    at->SetYPosition(y);
    Layout::SimpleFixedContentElement* holder = at->AddFixedContentElement();
    holder->SetFrameSide(2, std::max(1, f->GetWidth()));
    holder->SetFrameSide(3, std::max(0, f->GetHeight()));
    f->CloneChildrenInto(*holder, 0, 0);
  }
}

// A text box's place in its drawing's box, in 1/40 point, with its content.
struct TextBoxPlace {
  double x = 0, y = 0, width = 0, height = 0;
  std::array<Int64, 4> insets{91440, 45720, 91440, 45720};
  const ParserBranchBase* content = nullptr;  // w:txbxContent
  bool grows = false;                         // spAutoFit: the shape grows with its text
};

// The height (1/40 point) the paragraphs of `area` take at `width`, their
// spacing included. Other items (tables) are not measured, so a box holding
// them grows by its paragraphs alone.
double ContentHeight(Layout::SimpleFlowDocument& doc, const Layout::iContentNode& area, Int32 width) {
  double total = 0;
  Int32 count = 0;
  for (const Layout::iContentElement* c = area.FirstChild(); c != nullptr && count < 10000; c = c->GetNextSibling(), ++count) {
    if (!Layout::IsA(c, Layout::ElementKind::kParagraph) || c->IsHidden()) continue;
    const Layout::SimpleFlowDocument::ElementExtent x = doc.EstimateElementSize(*c, std::max(40, width), 0x3fffffff);
    total += static_cast<double>(x.extent.down) - std::min(0, x.extent.up);
    total += std::max(0, x.margins.up) + std::max(0, x.margins.down);
  }
  return std::min(total, 4.0e8);
}

std::optional<Int64> EmuAttribute(const ParserBranchBase* e, const char* name) {
  const std::optional<std::string> t = AttributeText(e, name);
  if (!t || t->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t->c_str(), &end);
  if (end == t->c_str() || !std::isfinite(v)) return std::nullopt;
  return static_cast<Int64>(std::clamp(v, -1.0e12, 1.0e12));
}

// The text boxes of wps:wsp shapes below `e` (a shape or a group), with
// `to_box` mapping the element's space (EMU) to the drawing's box (1/40
// point); `box` is the size the anchor gives a top-level element.
void FindTextBoxes(const ParserBranchBase* e, const Common::Matrix2D& to_box, std::optional<std::pair<double, double>> box,
                   std::vector<TextBoxPlace>& out, UInt32 depth) {
  if (e == nullptr || depth > kMaxGroupDepth || out.size() > 1000) return;
  if (Is(e, "wsp")) {
    const ParserBranchBase* content = FindChild(FindChild(e, "txbx"), "txbxContent");
    if (content == nullptr) return;
    TextBoxPlace place;
    place.content = content;
    const ParserBranchBase* xfrm = FindChild(FindChild(e, "spPr"), "xfrm");
    double x = 0, y = 0, w = 0, h = 0;
    if (box) {
      w = box->first, h = box->second;
    } else {
      const ParserBranchBase* off = FindChild(xfrm, "off");
      const ParserBranchBase* ext = FindChild(xfrm, "ext");
      const double x0 = static_cast<double>(EmuAttribute(off, "x").value_or(0));
      const double y0 = static_cast<double>(EmuAttribute(off, "y").value_or(0));
      const double cx = static_cast<double>(EmuAttribute(ext, "cx").value_or(0));
      const double cy = static_cast<double>(EmuAttribute(ext, "cy").value_or(0));
      x = to_box.a * x0 + to_box.c * y0 + to_box.h;
      y = to_box.b * x0 + to_box.d * y0 + to_box.v;
      w = std::hypot(to_box.a, to_box.b) * cx;
      h = std::hypot(to_box.c, to_box.d) * cy;
    }
    // The geometry keeps its text in its text rectangle (an ellipse's
    // inner square ...), the insets inside that.
    if (const ParserBranchBase* geometry = FindChild(FindChild(e, "spPr"), "prstGeom")) {
      std::map<std::string, std::string> adjustments;
      for (const ParserBranchBase* gd : FindChild(geometry, "avLst") ? FindChild(geometry, "avLst")->GetChildren()
                                                                     : ConstArrayRef<ParserBranchBase*>())
        if (Is(gd, "gd") && adjustments.size() < 64)
          adjustments[AttributeText(gd, "name").value_or("")] = AttributeText(gd, "fmla").value_or("");
      const auto r = PresetTextRectangle(AttributeText(geometry, "prst").value_or("rect"), adjustments, w, h);
      x += r[0], y += r[1], w = r[2] - r[0], h = r[3] - r[1];
    }
    place.x = x, place.y = y, place.width = w, place.height = h;
    if (const ParserBranchBase* body = FindChild(e, "bodyPr")) {
      const char* names[] = {"lIns", "tIns", "rIns", "bIns"};
      for (int i = 0; i < 4; ++i)
        if (auto v = EmuAttribute(body, names[i])) place.insets[i] = std::max<Int64>(0, *v);
      place.grows = FindChild(body, "spAutoFit") != nullptr;
    }
    out.push_back(place);
    return;
  }
  if (!Is(e, "wgp") && !Is(e, "grpSp") && !Is(e, "wpc")) return;
  Common::Matrix2D inner = to_box;
  if (const ParserBranchBase* pr = FindChild(e, Is(e, "wpc") ? "__none" : "grpSpPr")) {
    FlowTransform xfrm;
    CollectTransform(xfrm, FindChild(pr, "xfrm"));
    if (box) {
      // The anchor's size stands for the group's own.
      xfrm.m_x = xfrm.m_y = 0;
      xfrm.m_cx = static_cast<Int64>(box->first * kEmuPerFwip);
      xfrm.m_cy = static_cast<Int64>(box->second * kEmuPerFwip);
      if (!xfrm.m_child_cx) xfrm.m_child_cx = xfrm.m_cx, xfrm.m_child_cy = xfrm.m_cy;
      inner = Common::Matrix2D(1.0 / kEmuPerFwip, 0, 0, 1.0 / kEmuPerFwip, 0, 0) * GroupChildToParent(xfrm);
    } else {
      inner = to_box * GroupChildToParent(xfrm);
    }
  } else if (box) {
    inner = Common::Matrix2D(1.0 / kEmuPerFwip, 0, 0, 1.0 / kEmuPerFwip, 0, 0);
  }
  for (const ParserBranchBase* c : e->GetChildren()) FindTextBoxes(c, inner, std::nullopt, out, depth + 1);
}

// A CSS-like length of a VML style ("72pt", "1in", "2.5cm", "96px"), in
// points.
std::optional<double> VmlLength(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
  const std::string unit(end);
  double points = v;
  if (unit == "in") points = v * 72;
  else if (unit == "cm") points = v * 72 / 2.54;
  else if (unit == "mm") points = v * 72 / 25.4;
  else if (unit == "px") points = v * 0.75;
  else if (unit == "pc") points = v * 12;
  else if (unit.empty()) points = v * 0.75;  // pixels
  return std::clamp(points, -14400.0, 14400.0);
}

std::map<std::string, std::string> VmlStyle(const std::string& style) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < style.size() && out.size() < 256) {
    size_t end = style.find(';', start);
    if (end == std::string::npos) end = style.size();
    const std::string item = style.substr(start, end - start);
    const size_t colon = item.find(':');
    if (colon != std::string::npos) {
      const auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
      };
      out[trim(item.substr(0, colon))] = trim(item.substr(colon + 1));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

namespace {

// A gradient's stops with their colours resolved; none when no stop has a
// colour.
std::shared_ptr<FlowTextGradient> TextGradient(FlowFillProperties& fill, DrawingContext& ctx) {
  if (!fill.m_gradient || fill.m_gradient->m_stops.empty()) return nullptr;
  auto gradient = std::make_shared<FlowTextGradient>();
  for (FlowGradientStop& stop : fill.m_gradient->m_stops) {
    if (!stop.m_color) continue;
    ResolveColor(*stop.m_color, ctx);
    if (stop.m_color->m_resolved)
      gradient->stops.emplace_back(std::clamp(stop.m_position / 100000.0, 0.0, 1.0), stop.m_color->GetARGB());
  }
  if (gradient->stops.empty()) return nullptr;
  std::stable_sort(gradient->stops.begin(), gradient->stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Every run's style copies the stops and every painted piece walks them.
  KeepEvenlySpaced(gradient->stops, kMaxGradientStops);
  // Path gradients (circle, rectangle, shape) run from the middle out.
  gradient->radial = fill.m_gradient->m_kind.value_or(1) != 1;
  gradient->angle = gradient->radial ? 0 : fill.m_gradient->m_angle.value_or(0);
  return gradient;
}

// The colour a fill gives one colour's worth of text: a solid colour, or a
// gradient's at its middle; none for no fill or what cannot be read.
std::optional<UInt32> TextFillColor(FlowFillProperties& fill, DrawingContext& ctx) {
  if (fill.m_solid_fill) {
    ResolveColor(*fill.m_solid_fill, ctx);
    if (fill.m_solid_fill->m_resolved) return fill.m_solid_fill->GetARGB();
    return std::nullopt;
  }
  const std::shared_ptr<FlowTextGradient> gradient = TextGradient(fill, ctx);
  if (gradient == nullptr) return std::nullopt;
  return gradient->ColorAt(0.5);
}

}  // namespace

UInt32 FlowTextGradient::ColorAt(double t) const {
  if (stops.empty()) return 0xFF000000u;
  size_t i = 0;
  while (i + 1 < stops.size() && stops[i + 1].first <= t) ++i;
  if (i + 1 >= stops.size() || stops[i].first >= t) return stops[i].second;
  const double span = stops[i + 1].first - stops[i].first;
  const double f = span > 0 ? (t - stops[i].first) / span : 0;
  UInt32 out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double a = (stops[i].second >> shift) & 0xFF, b = (stops[i + 1].second >> shift) & 0xFF;
    out |= static_cast<UInt32>(std::lround(a + (b - a) * f)) << shift;
  }
  return out;
}

bool FlowRunProperties::SameTextEffects(const Layout::TextEffects* a, const Layout::TextEffects* b) {
  return a == b || (a != nullptr && b != nullptr && *a == *b);
}

void Word2FlowConverter::ReadTextEffects(const XML::ParserBranchBase* r_pr, FlowRunProperties& props) {
  if (r_pr == nullptr) return;
  using P = FlowRunProperties;
  // Shadow, glow and reflection: an rPr stating any of them replaces the
  // inherited set.
  if (std::optional<Layout::TextEffects> effects = WordRunTextEffects(r_pr, WordDrawingContext())) {
    props.m_text_effects = effects->Any() ? std::make_shared<const Layout::TextEffects>(std::move(*effects)) : nullptr;
    props.m_set_mask_b |= P::kSetTextEffects;
  }
  for (const XML::ParserBranchBase* e : r_pr->GetChildren()) {
    if (e == nullptr || e->GetTypeID() == XML::kInnerTextType) continue;
    const StringRef name = e->GetLocalName();
    if (name != StringRef("textFill") && name != StringRef("textOutline")) continue;
    FlowFillProperties fill;
    bool found = false;
    for (const XML::ParserBranchBase* c : e->GetChildren())
      if (c != nullptr && c->GetTypeID() != XML::kInnerTextType && CollectFillElement(fill, c)) found = true;
    if (!found) continue;
    const bool none = fill.m_no_fill.value_or(false);
    const std::optional<UInt32> color = none ? std::nullopt : TextFillColor(fill, WordDrawingContext());
    if (name == StringRef("textFill")) {
      props.m_text_fill_none = none;
      props.m_text_gradient = nullptr;
      if (!none && !fill.m_solid_fill) {
        std::shared_ptr<FlowTextGradient> gradient = TextGradient(fill, WordDrawingContext());
        if (gradient != nullptr && gradient->stops.size() > 1) props.m_text_gradient = gradient;
      }
      props.m_set_mask_b |= P::kSetTextFill;
      if (color) {
        props.m_color = FlowColorPair{*color | 0xFF000000u, 0};
        props.m_set_mask_a |= P::kSetColor;
      }
    } else {
      // w14:w in EMU; Word's default line is 0.75 pt.
      const std::optional<std::string> w = AttributeText(e, "w");
      const double width = w ? std::strtod(w->c_str(), nullptr) / 12700.0 : 0.75;
      props.m_text_outline_color = none || !color ? 0 : (*color | 0xFF000000u);
      props.m_text_outline_width = std::clamp(std::isfinite(width) ? width : 0.75, 0.0, 100.0);
      props.m_set_mask_b |= P::kSetTextOutline;
    }
  }
}

DrawingContext& Word2FlowConverter::WordDrawingContext() {
  // The settings may be read after the context is first made; charts size
  // their titles by the document's compatibility mode.
  if (m_drawing_ctx) {
    m_drawing_ctx->compatibility_mode = m_word.compatibility_mode;
    return *m_drawing_ctx;
  }
  m_drawing_ctx = std::make_unique<DrawingContext>();
  DrawingContext& ctx = *m_drawing_ctx;
  ctx.compatibility_mode = m_word.compatibility_mode;
  ctx.run_info = GetRunInfo();
  ctx.SetMasterColorMap();
  ctx.theme_fonts = m_theme_scheme;
  try {
    OPC::Part* main = m_file.GetMainDocumentPart();
    OPC::Relationships* rels = main != nullptr ? main->GetRelationshipsIfAny() : nullptr;
    OPC::Part* theme = rels != nullptr ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/theme")))
                                       : nullptr;
    const std::string xml = ReadPartBytes(theme, 16ll << 20);
    if (!xml.empty()) ctx.SetTheme(ReadTheme(xml));
  } catch (const Common::Exception& e) {
    Warn(std::string("The theme could not be read for drawings: ") + e.GetMessage());
  }
  return ctx;
}

OPC::Part* Word2FlowConverter::StoryPartOf(const XML::ParserBranchBase& element) {
  const ParserBranchBase* root = &element;
  while (root->GetParent() != nullptr) root = root->GetParent();
  if (auto it = m_story_parts.find(root); it != m_story_parts.end()) return it->second;
  OPC::Part* main = m_file.GetMainDocumentPart();
  OPC::Part* found = main;
  OPC::Relationships* rels = main != nullptr ? main->GetRelationshipsIfAny() : nullptr;
  if (rels != nullptr) {
    for (const char* type : {"/header", "/footer", "/footnotes", "/endnotes", "/comments"}) {
      for (OPC::Part* part : rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix(StringRef(type)))) {
        try {
          XML::ParserRootBase* parsed = m_file.ParsePart(part);
          const ParserBranchBase* top = parsed != nullptr ? parsed->GetDocumentElement() : nullptr;
          while (top != nullptr && top->GetParent() != nullptr) top = top->GetParent();
          if (top == root) found = part;
        } catch (const Common::Exception&) {
          // A part that does not parse holds no drawing of ours.
        }
      }
    }
  }
  m_story_parts[root] = found;
  return found;
}

void Word2FlowConverter::PrepareDrawingParts(const XML::ParserBranchBase& drawing, DrawingContext& ctx) {
  OPC::Part* part = StoryPartOf(drawing);
  ctx.source_part = part;
  std::map<std::string, std::string>& images = m_part_images[part];
  ctx.parts = &images;
  OPC::Relationships* rels = part != nullptr ? part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  // The drawing itself (a v:image names its own picture), then what it holds.
  std::vector<const ParserBranchBase*> elements{&drawing};
  for (XML::DescendantIterator it(const_cast<ParserBranchBase*>(&drawing)); !it.AtEnd(); it.Next())
    elements.push_back(it.Current());
  for (const ParserBranchBase* e : elements) {
    std::optional<std::string> id;
    if (Is(e, "blip")) id = AttributeText(e, "embed");
    else if (IsVMLImageData(e) || Is(e, "image")) id = ImageDataId(e);
    if (!id || id->empty() || images.count(*id) != 0) continue;
    try {
      OPC::Part* target = rels->GetTargetPartById(StringRef(*id));
      std::string bytes = ReadPartBytes(target, kMaxImageBytes);
      if (target != nullptr && bytes.empty()) Warn("An image of a drawing is empty or too large and is left out");
      if (m_image_bytes + static_cast<Int64>(bytes.size()) > kMaxImageTotal) {
        Warn("The document's images exceed what one conversion holds; the rest are left out");
        bytes.clear();
      }
      m_image_bytes += static_cast<Int64>(bytes.size());
      if (!bytes.empty()) images.emplace(*id, std::move(bytes));
    } catch (const Common::Exception& e) {
      Warn(std::string("An image of a drawing could not be read: ") + e.GetMessage());
    }
  }
}

Layout::SimpleFixedContentElement* Word2FlowConverter::AddDrawingHolder(Layout::SimpleParagraph& para,
                                                                      const FlowWordDrawingAnchor& anchor,
                                                                      Int32 width, Int32 height) {
  Layout::SimpleFixedContentElement* holder = nullptr;
  if (anchor.is_inline) {
    holder = para.AddFixedContentElement();
  } else {
    Layout::SimpleFloatingBox* f = para.AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingOf(anchor.wrap.kind));
    f->SetIsBehindText(anchor.behind_text);
    f->SetZHeight(static_cast<Int32>(std::clamp<Int64>(anchor.z_order, 0, 0x7FFFFFFF)));
    f->SetWidth(width);
    f->SetHeight(height);
    for (int side = 0; side < 4; ++side) f->SetExtraOuterPadding(side, std::max(0, EmuToFwips(anchor.distances[side])));
    if (anchor.wrap.side == "left") f->SetWrapSide(Layout::FloatWrapLeft);
    else if (anchor.wrap.side == "right") f->SetWrapSide(Layout::FloatWrapRight);
    else if (anchor.wrap.side == "largest") f->SetWrapSide(Layout::FloatWrapLargest);
    const bool outline = anchor.wrap.kind == FlowWordDrawingWrap::kTight || anchor.wrap.kind == FlowWordDrawingWrap::kThrough;
    if (outline && anchor.wrap.polygon.size() >= 3) {
      // The wrap polygon is in 21600ths of the drawing's box.
      std::vector<Layout::PolygonVertex> vertices;
      vertices.reserve(anchor.wrap.polygon.size());
      for (const auto& [x, y] : anchor.wrap.polygon)
        vertices.push_back({RoundToInt32(static_cast<double>(x) * width / 21600.0),
                            RoundToInt32(static_cast<double>(y) * height / 21600.0)});
      f->SetBoundingPolygonVertices(vertices.data(), static_cast<UInt32>(vertices.size()));
    }
    if (anchor.simple_position) {
      f->SetHorizontalRange(Layout::PageArea::Page);
      f->SetVerticalRange(Layout::PageArea::Page);
      f->SetXPosition(EmuToFwips(anchor.simple_x));
      f->SetYPosition(EmuToFwips(anchor.simple_y));
    } else {
      f->SetHorizontalRange(HorizontalArea(anchor.horizontal.relative_from));
      f->SetVerticalRange(VerticalArea(anchor.vertical.relative_from));
      f->SetHorizontalAlignment(AlignmentOf(anchor.horizontal.align));
      f->SetVerticalAlignment(AlignmentOf(anchor.vertical.align));
      f->SetXPosition(EmuToFwips(anchor.horizontal.offset.value_or(0)));
      f->SetYPosition(EmuToFwips(anchor.vertical.offset.value_or(0)));
      if (anchor.horizontal.percent) f->SetXRelativeOffset(*anchor.horizontal.percent);
      if (anchor.vertical.percent) f->SetYRelativeOffset(*anchor.vertical.percent);
    }
    holder = f->AddFixedContentElement();
  }
  holder->SetFrameSide(2, std::max(1, width));
  holder->SetFrameSide(3, std::max(1, height));
  return holder;
}

void Word2FlowConverter::BuildDrawing(XML::ParserBranchBase& drawing, Layout::SimpleParagraph& para) {
  for (ParserBranchBase* frame : drawing.GetChildren()) {
    if (!Is(frame, "inline") && !Is(frame, "anchor")) continue;
    try {
      BuildDrawingFrame(*frame, para);
    } catch (const Common::Exception& e) {
      // One drawing that fails leaves its paragraph whole.
      Warn(std::string("A drawing could not be converted: ") + e.GetMessage());
    }
  }
}

void Word2FlowConverter::BuildDrawingFrame(XML::ParserBranchBase& frame, Layout::SimpleParagraph& para) {
  std::vector<std::string> notes;
  const FlowWordDrawingAnchor anchor = ReadWordDrawingAnchor(&frame, &notes);
  for (const std::string& n : notes) Warn(n);
  if (anchor.hidden) return;
  notes.clear();
  const std::pair<Int64, Int64> extent = ResolveWordDrawingExtent(anchor, m_page_geometry, &notes);
  for (const std::string& n : notes) Warn(n);
  const Int32 width = std::max(0, EmuToFwips(extent.first)), height = std::max(0, EmuToFwips(extent.second));
  DrawingContext& ctx = WordDrawingContext();
  PrepareDrawingParts(frame, ctx);

  const ParserBranchBase* data = anchor.graphic_data;
  std::vector<std::shared_ptr<const FlowDrawingObject>> objects;
  std::vector<TextBoxPlace> boxes;
  const std::pair<double, double> box_size(width, height);
  bool canvas = false;
  if (data != nullptr) {
    for (const ParserBranchBase* c : data->GetChildren()) {
      if (Is(c, "pic") || Is(c, "wsp") || Is(c, "wgp")) {
        if (auto object = CollectDrawingObject(*c, ctx)) objects.push_back(std::move(object));
        FindTextBoxes(c, Common::Matrix2D(), box_size, boxes, 0);
      } else if (Is(c, "wpc")) {
        // A canvas: its objects stand at their own places in its box.
        canvas = true;
        for (const ParserBranchBase* k : c->GetChildren())
          if (auto object = CollectDrawingObject(*k, ctx)) objects.push_back(std::move(object));
        FindTextBoxes(c, Common::Matrix2D(), box_size, boxes, 0);
      }
    }
    if (objects.empty() && boxes.empty() && !canvas) {
      // Charts, diagrams, tables and embedded objects: the frame is the
      // graphic frame.
      if (auto object = CollectDrawingObject(frame, ctx)) objects.push_back(std::move(object));
    }
  }
  Layout::SimpleFixedContentElement* holder = AddDrawingHolder(para, anchor, width, height);
  // The figure's alternate text in tagged output: the frame's description
  // or title, else the first object's own.
  std::string alt;
  const ParserBranchBase* doc_pr = FindChild(&frame, "docPr");
  for (const char* key : {"descr", "title"})
    if (alt.empty()) alt = AttributeText(doc_pr, key).value_or("");
  for (const auto& object : objects) {
    if (alt.empty()) alt = object->m_non_visual.m_description;
    if (alt.empty()) alt = object->m_non_visual.m_title;
  }
  if (!alt.empty()) holder->SetAlias(StringRef(alt));
  const auto draw_objects = [&](std::pair<Int64, Int64> size) {
    if (objects.empty()) return;
    Layout::SimpleGroup* scratch = para.AddGroup();
    for (const auto& object : objects) {
      if (canvas) {
        DrawingObjectToFlow(*object, *scratch, ctx);
        continue;
      }
      // The anchor places the object; its own offset is the frame's.
      FlowDrawingObject placed = *object;
      FlowTransform& x = placed.m_shape_properties.m_xfrm ? *placed.m_shape_properties.m_xfrm
                                                          : placed.m_shape_properties.m_xfrm.emplace();
      x.m_x = x.m_y = 0;
      DrawingObjectToFlow(placed, *scratch, ctx, size);
    }
    FlattenInto(*scratch, *holder);
    para.RemoveChild(scratch);
  };
  draw_objects(extent);
  // A single shape that grows with its text is drawn again at the height
  // its text needs when the saved one is short of it (a generated file, an
  // edit by a program that does not lay text out). Only a drawing recorded
  // whole is redrawn: placed children would be doubled.
  int graphics = 0;
  bool first_is_shape = false;
  if (data != nullptr)
    for (const ParserBranchBase* c : data->GetChildren())
      if (Is(c, "wsp") || Is(c, "wgp") || Is(c, "pic") || Is(c, "wpc")) {
        if (graphics++ == 0) first_is_shape = Is(c, "wsp");
      }
  const bool one_shape = graphics == 1 && first_is_shape;
  const bool redrawable = one_shape && !canvas && boxes.size() == 1 && objects.size() == 1 && holder->FirstChild() == nullptr;
  for (const TextBoxPlace& place : boxes) {
    const double growth = BuildTextBox(place.content, place.x, place.y, place.width, place.height, place.insets,
                                       *holder, place.grows && redrawable);
    if (growth < 40 || !redrawable) continue;
    // The text rectangle is a share of the shape (an ellipse's inner
    // square): the shape grows by as much more.
    const double share = place.height > 40 && height > 0 ? std::clamp(height / place.height, 1.0, 4.0) : 1.0;
    const Int32 grown = static_cast<Int32>(std::min(static_cast<double>(height) + growth * share, 1.0e9));
    holder->ClearContent();
    holder->SetFrameSide(3, std::max(1, grown));
    if (!anchor.is_inline && holder->GetParent() != nullptr &&
        holder->GetParent()->ElementType() == Layout::ElementKind::kFloatingBox)
      static_cast<Layout::SimpleFloatingBox*>(holder->GetParent())->SetHeight(grown);
    draw_objects({extent.first, static_cast<Int64>(static_cast<double>(grown) * kEmuPerFwip)});
  }
}

double Word2FlowConverter::BuildTextBox(const XML::ParserBranchBase* content, double x, double y, double width,
                                        double height, const std::array<Int64, 4>& insets,
                                        Layout::SimpleFixedContentElement& holder, bool grows) {
  if (content == nullptr) return 0;
  // A text box holding a drawing holding a text box ... recurses once a
  // level: deep nesting is left out rather than exhausting the stack. Each
  // level costs the flow document several levels of its own, whose nesting
  // is capped at 256, so the cap here keeps the document laid out.
  constexpr UInt32 kMaxTextBoxDepth = 32;
  if (m_text_box_depth >= kMaxTextBoxDepth) {
    Warn("Text boxes nested deeper than " + std::to_string(kMaxTextBoxDepth) + " levels are left out");
    return 0;
  }
  struct DepthGuard {
    UInt32& depth;
    explicit DepthGuard(UInt32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(m_text_box_depth);
  const double left = static_cast<double>(insets[0]) / kEmuPerFwip, top = static_cast<double>(insets[1]) / kEmuPerFwip;
  const double inner_w = width - left - static_cast<double>(insets[2]) / kEmuPerFwip;
  const double inner_h = height - top - static_cast<double>(insets[3]) / kEmuPerFwip;
  Layout::SimplePositionAnchor* at = holder.AddPositionAnchor();
  at->SetXPosition(static_cast<Int32>(std::clamp(std::round(x + left), -1.0e9, 1.0e9)));
  at->SetYPosition(static_cast<Int32>(std::clamp(std::round(y + top), -1.0e9, 1.0e9)));
  Layout::SimpleFixedContentElement* area = at->AddFixedContentElement();
  area->SetFrameSide(2, static_cast<Int32>(std::clamp(std::round(inner_w), 40.0, 1.0e9)));
  area->SetFrameSide(3, static_cast<Int32>(std::clamp(std::round(inner_h), 0.0, 1.0e9)));

  // The box's paragraphs are a story of their own inside the paragraph
  // being built: what that paragraph's runs track is set aside meanwhile.
  const bool was_in_textbox = m_shared_ctx.m_in_textbox;
  m_shared_ctx.m_in_textbox = true;
  std::vector<FlowFieldState> fields;
  fields.swap(m_fields);
  const Int32 overflow = m_field_overflow;
  m_field_overflow = 0;
  Layout::SimpleTextRun* last_run = m_last_run;
  const FlowRunProperties last_props = m_last_run_props;
  const std::string last_link = m_last_run_link;
  const Int32 last_class = m_last_run_class;
  Layout::SimpleParagraph* page_para = m_last_page_para;
  Layout::iContentElement* page_run = m_last_page_run;
  const std::string link = m_link_target;
  m_link_target.clear();
  const std::optional<Int64> budget = m_budget;
  m_budget.reset();
  std::vector<XML::ParserBranchBase*> bookmarks;
  bookmarks.swap(m_pending_bookmarks);
  std::optional<SdtReplacement> replacement;
  replacement.swap(m_shared_ctx.m_sdt_replacement);
  try {
    BuildContainer(*const_cast<XML::ParserBranchBase*>(content), *area);
  } catch (const Common::Exception& e) {
    Warn(std::string("A text box could not be converted: ") + e.GetMessage());
  }
  m_shared_ctx.m_sdt_replacement.swap(replacement);
  m_pending_bookmarks.swap(bookmarks);
  m_budget = budget;
  m_link_target = link;
  m_last_page_run = page_run;
  m_last_page_para = page_para;
  m_last_run_class = last_class;
  m_last_run_link = last_link;
  m_last_run_props = last_props;
  m_last_run = last_run;
  m_field_overflow = overflow;
  m_fields.swap(fields);
  m_shared_ctx.m_in_textbox = was_in_textbox;
  if (!grows) return 0;
  const double needed = ContentHeight(*m_flowdoc, *area, area->GetFrame().right);
  const double growth = needed - area->GetFrame().down;
  if (growth < 40) return 0;
  area->SetFrameSide(3, static_cast<Int32>(std::min(needed, 1.0e9)));
  return growth;
}

void Word2FlowConverter::BuildAlternateDrawing(XML::ParserBranchBase& alternate, Layout::SimpleParagraph& para) {
  for (ParserBranchBase* choice : alternate.GetChildren()) {
    if (!Is(choice, "Choice")) continue;
    for (ParserBranchBase* c : choice->GetChildren()) {
      if (Is(c, "drawing")) {
        BuildDrawing(*c, para);
        return;
      }
    }
  }
  for (ParserBranchBase* fallback : alternate.GetChildren()) {
    if (!Is(fallback, "Fallback")) continue;
    for (ParserBranchBase* c : fallback->GetChildren()) {
      if (Is(c, "drawing")) BuildDrawing(*c, para);
      else if (Is(c, "pict") || Is(c, "object")) BuildVmlDrawing(*c, para);
    }
    return;
  }
}

void Word2FlowConverter::BuildVmlDrawing(XML::ParserBranchBase& pict, Layout::SimpleParagraph& para) {
  // The shapes of a w:pict in the box their style gives: their geometry
  // with fill and stroke, pictures (v:imagedata) and text boxes
  // (v:textbox).
  const auto shape_types = CollectVMLShapeTypes(pict);
  // The shapes in document order, each with whether a group holds it. A
  // text box's content is its own story, built with its box: a walk into it
  // would build nested boxes again at every level above them.
  std::vector<std::pair<ParserBranchBase*, bool>> shapes;
  {
    std::vector<std::pair<ParserBranchBase*, bool>> stack{{&pict, false}};
    while (!stack.empty() && shapes.size() < 100000) {
      const auto [e, grouped] = stack.back();
      stack.pop_back();
      if (e != &pict) shapes.emplace_back(e, grouped);
      if (Is(e, "txbxContent")) continue;
      const bool inner = grouped || Is(e, "group");
      const auto children = e->GetChildren();
      for (size_t i = children.Size(); i > 0; --i)
        if (children[i - 1] != nullptr) stack.emplace_back(children[i - 1], inner);
    }
  }
  for (const auto& [shape, grouped] : shapes) {
    if (!Is(shape, "shape") && !Is(shape, "rect") && !Is(shape, "roundrect") && !Is(shape, "oval") &&
        !Is(shape, "image") && !Is(shape, "line") && !Is(shape, "polyline") && !Is(shape, "arc") &&
        !Is(shape, "curve") && !Is(shape, "group"))
      continue;
    // A group draws its shapes in its coordinate space, pictures and text
    // boxes too.
    if (grouped) continue;
    const ParserBranchBase* imagedata = Is(shape, "image") ? shape : VMLImageData(shape);
    // An image data element that names no picture leaves the shape its
    // own geometry (the binary translator writes one into every shape).
    if (imagedata != nullptr && imagedata != shape && NamesNoPicture(imagedata)) imagedata = nullptr;
    const ParserBranchBase* content = FindChild(FindChild(shape, "textbox"), "txbxContent");
    // WordArt: the text of a text path, whose path guides the text and is
    // not drawn itself.
    const std::optional<VMLTextPath> word_art = ReadVMLTextPath(*shape, shape_types);
    const bool geometry = !grouped && imagedata == nullptr && !word_art && IsVMLGeometryShape(*shape);
    if (imagedata == nullptr && content == nullptr && !geometry && !word_art) continue;
    try {
      auto style = VmlStyle(AttributeText(shape, "style").value_or(""));
      const auto box = VMLPointsBox(*shape);
      if (!box && Is(shape, "polyline")) {
        Warn("A VML polyline whose points are not pairs is left out");
        continue;
      }
      if (box) {
        // A line's or polyline's box is the one its points span.
        const auto pt = [](double v) { return std::to_string(v) + "pt"; };
        style["width"] = pt(std::max(0.05, (*box)[2]));
        style["height"] = pt(std::max(0.05, (*box)[3]));
        style["margin-left"] = pt(ReadVMLLength(style["margin-left"]).value_or(0) + (*box)[0]);
        style["margin-top"] = pt(ReadVMLLength(style["margin-top"]).value_or(0) + (*box)[1]);
      }
      const auto length = [&style](const char* key) -> std::optional<double> {
        auto s = style.find(key);
        return s == style.end() ? std::nullopt : VmlLength(s->second);
      };
      double w = std::max(0.0, length("width").value_or(0));
      const double h = std::max(0.0, length("height").value_or(0));
      if (w <= 0 && AttributeText(shape, "hr").value_or("") == "t") {
        // A horizontal rule without a width spans its share (hrpct, in
        // tenths of a percent; 0 is all) of the text column.
        const double column = (m_page_geometry.width_twips - m_page_geometry.margins_twips[0] -
                               m_page_geometry.margins_twips[2]) / 20.0;
        const double share = std::clamp(std::strtod(AttributeText(shape, "hrpct").value_or("0").c_str(), nullptr), 0.0, 1000.0);
        w = std::max(1.0, column * (share > 0 ? share / 1000 : 1.0));
      }
      if (w <= 0 || h <= 0) continue;
      FlowWordDrawingAnchor anchor;
      const auto position = style.find("position");
      anchor.is_inline = position == style.end() || position->second != "absolute";
      if (!anchor.is_inline) {
        const auto from = [&style](const char* key, const char* fallback) {
          auto s = style.find(key);
          return s == style.end() ? std::string(fallback) : s->second;
        };
        anchor.horizontal.relative_from = from("mso-position-horizontal-relative", "column");
        anchor.vertical.relative_from = from("mso-position-vertical-relative", "paragraph");
        if (from("mso-position-horizontal-relative", "") == "text") anchor.horizontal.relative_from = "column";
        if (from("mso-position-vertical-relative", "") == "text") anchor.vertical.relative_from = "paragraph";
        // As in CSS, left and margin-left add up (and top and margin-top).
        anchor.horizontal.offset =
            static_cast<Int64>((length("margin-left").value_or(0) + length("left").value_or(0)) * 12700);
        anchor.vertical.offset = static_cast<Int64>((length("margin-top").value_or(0) + length("top").value_or(0)) * 12700);
        const std::string ha = from("mso-position-horizontal", ""), va = from("mso-position-vertical", "");
        if (!ha.empty() && ha != "absolute") anchor.horizontal.align = ha;
        if (!va.empty() && va != "absolute") anchor.vertical.align = va;
        // Without w10:wrap a placed shape lies in front of the text.
        anchor.wrap.kind = FlowWordDrawingWrap::kNone;
        const ParserBranchBase* wrap = nullptr;
        for (const ParserBranchBase* c : shape->GetChildren())
          if (Is(c, "wrap")) wrap = c;
        if (wrap != nullptr) {
          const std::string type = AttributeText(wrap, "type").value_or("");
          anchor.wrap.kind = type == "topAndBottom" ? FlowWordDrawingWrap::kTopAndBottom
                             : type == "tight"      ? FlowWordDrawingWrap::kTight
                             : type == "through"    ? FlowWordDrawingWrap::kThrough
                             : type == "none"       ? FlowWordDrawingWrap::kNone
                                                    : FlowWordDrawingWrap::kSquare;
          const std::string side = AttributeText(wrap, "side").value_or("");
          if (side == "left" || side == "right" || side == "largest") anchor.wrap.side = side;
          const std::string coords = AttributeText(shape, "wrapcoords").value_or("");
          const bool outline = anchor.wrap.kind == FlowWordDrawingWrap::kTight || anchor.wrap.kind == FlowWordDrawingWrap::kThrough;
          if (outline && !coords.empty()) {
            if (auto points = ReadVMLWrapCoords(coords)) anchor.wrap.polygon = std::move(*points);
            else Warn("A VML shape's wrap outline does not read; text wraps its box");
          }
        }
        const auto z = style.find("z-index");
        if (z != style.end()) {
          const long v = std::strtol(z->second.c_str(), nullptr, 10);
          anchor.behind_text = v < 0;
          anchor.z_order = std::clamp<long>(v, 0, 0x7FFFFFFF);
          if (wrap == nullptr) anchor.wrap.kind = FlowWordDrawingWrap::kNone;
        }
      }
      const Int32 width = static_cast<Int32>(std::round(w * 40)), height = static_cast<Int32>(std::round(h * 40));
      DrawingContext& ctx = WordDrawingContext();
      PrepareDrawingParts(*shape, ctx);
      Layout::SimpleFixedContentElement* holder = AddDrawingHolder(para, anchor, width, height);
      if (geometry) {
        Layout::BasicContentBuffer outline;
        std::vector<std::string> warnings;
        if (DrawVMLShape(*shape, width, height, shape_types, outline, warnings)) outline.ReplayInto(holder->GetContentSink());
        for (const std::string& w : warnings) Warn(w);
      }
      if (word_art && !grouped) {
        // One centred line as large as the box lets it be, in the shape's
        // fill colour.
        Layout::BasicContentBuffer fitted;
        if (DrawFittedVMLTextPath(*word_art, width, height, ctx, fitted)) {
          const Layout::ElementView drawn = fitted.Elements();
          holder->GetContentSink().AddElements(drawn.data, drawn.count);
        } else {
          const std::string xml = VMLTextPathContent(*word_art, FitVMLTextPath(*word_art, w, h));
          ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                          StringRef("txbxContent"));
          if (root.Parse(-1) && root.GetDocumentElement() != nullptr)
            BuildTextBox(root.GetDocumentElement(), 0, 0, width, height, {0, 0, 0, 0}, *holder);
        }
      }
      // The shape's picture and text box, or those of a group's shapes at
      // their places in the group.
      std::vector<VMLGroupMember> members;
      if (Is(shape, "group")) members = LayoutVMLGroup(*shape, width, height);
      else members.push_back(VMLGroupMember{shape, 0, 0, static_cast<double>(width), static_cast<double>(height)});
      for (const VMLGroupMember& m : members) {
        const ParserBranchBase* picture = Is(m.shape, "image") ? m.shape : VMLImageData(m.shape);
        if (picture != nullptr && picture != m.shape && NamesNoPicture(picture)) picture = nullptr;
        const ParserBranchBase* text = FindChild(FindChild(m.shape, "textbox"), "txbxContent");
        const Int32 mx = RoundToInt32(m.x), my = RoundToInt32(m.y);
        const Int32 mw = RoundToInt32(m.width), mh = RoundToInt32(m.height);
        if (picture != nullptr && mw > 0 && mh > 0) {
          const std::string* bytes = ctx.FindPart(ImageDataId(picture));
          if (bytes != nullptr) {
            Layout::ImageFill fill;
            fill.data = reinterpret_cast<const UInt8*>(bytes->data());
            fill.length = static_cast<UInt32>(bytes->size());
            fill.width = mw;
            fill.height = mh;
            Layout::iContentHandler& sink = holder->GetContentSink();
            if (mx != 0 || my != 0) sink.MoveBy(mx, my);
            sink.DrawPicture(fill);
            if (mx != 0 || my != 0) sink.MoveBy(-mx, -my);
          } else {
            Warn("A picture of a drawing has no image part and is left out");
          }
        }
        if (text != nullptr) {
          // VML text boxes keep 0.1 and 0.05 inch insets unless they say
          // otherwise.
          std::array<Int64, 4> insets{91440, 45720, 91440, 45720};
          if (const ParserBranchBase* tb = FindChild(m.shape, "textbox")) {
            const std::string inset = AttributeText(tb, "inset").value_or("");
            size_t from = 0;
            for (int i = 0; i < 4 && from <= inset.size(); ++i) {
              size_t to = inset.find(',', from);
              if (to == std::string::npos) to = inset.size();
              if (auto v = VmlLength(inset.substr(from, to - from))) insets[i] = static_cast<Int64>(*v * 12700);
              from = to + 1;
            }
          }
          // A shape that fits itself to its text grows as high as the text
          // needs, its outline drawn again at that height.
          const ParserBranchBase* tb = FindChild(m.shape, "textbox");
          const std::string box_style = AttributeText(tb, "style").value_or("");
          const bool fits = members.size() == 1 && !Is(shape, "group") && picture == nullptr && !word_art &&
                            (VmlStyle(box_style)["mso-fit-shape-to-text"] == "t" ||
                             style["mso-fit-shape-to-text"] == "t");
          // The text keeps to the shape's text-box rectangle.
          Int32 tx = mx, ty = my, tw = mw, th = mh;
          if (const auto r = VMLTextBoxRectangle(*m.shape, shape_types, mw, mh))
            tx = mx + RoundToInt32((*r)[0]), ty = my + RoundToInt32((*r)[1]), tw = RoundToInt32((*r)[2]), th = RoundToInt32((*r)[3]);
          const double growth = BuildTextBox(text, tx, ty, std::max(1, tw), std::max(1, th), insets, *holder, fits);
          if (fits && growth >= 40) {
            const Int32 grown = static_cast<Int32>(std::min(static_cast<double>(height) + growth, 1.0e9));
            holder->SetFrameSide(3, std::max(1, grown));
            if (!anchor.is_inline && holder->GetParent() != nullptr &&
                holder->GetParent()->ElementType() == Layout::ElementKind::kFloatingBox)
              static_cast<Layout::SimpleFloatingBox*>(holder->GetParent())->SetHeight(grown);
            if (geometry) {
              holder->ClearContent();
              Layout::BasicContentBuffer outline;
              std::vector<std::string> warnings;
              if (DrawVMLShape(*shape, width, grown, shape_types, outline, warnings))
                outline.ReplayInto(holder->GetContentSink());
            }
          }
        }
      }
    } catch (const Common::Exception& e) {
      Warn(std::string("A drawing could not be converted: ") + e.GetMessage());
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
