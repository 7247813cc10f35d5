/*
 * Turns one slide, with its layout and master, into layout nodes, and works out which shapes each
 * animation step hides. Build settles the colour map and theme, makes a context for each of the
 * three levels, then draws the background, the master's shapes, the layout's and the slide's, in
 * that order. CompleteObject gives a shape what it inherits through its placeholder: properties,
 * style and text levels. CompleteText then resolves fonts, links and slide numbers.
 * ReadAnimationSteps stands apart and returns sets of shape ids like the one Build takes.
 */
#include "OOXML/Presentation/FlowSlideBuilder.h"

#include <algorithm>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Common/ElementTests.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/FlowStructsPowerpoint/FlowSlide.h"
#include "OOXML/FlowStructsPowerpoint/SlideConstructionContext.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;
using PPT::FlowSlide;
using PPT::FlowSlideLayout;
using PPT::FlowSlideMaster;
using PPT::PlaceholderKey;
using PPT::SlideConstructionContext;

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

const ParserBranchBase* ShapeTree(const ParserBranchBase* root) { return FindChild(FindChild(root, "cSld"), "spTree"); }

// The fallback is for an absent attribute only. Any present text other than the three listed,
// including "TRUE", reads as false.
bool BooleanAttribute(const ParserBranchBase* e, const char* name, bool fallback) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text) return fallback;
  return *text == "1" || *text == "true" || *text == "on";
}

// The master's text style a placeholder type takes its levels from.
const ParserBranchBase* MasterTextStyle(const FlowSlideMaster& master, const std::string& type) {
  if (type == "title" || type == "ctrTitle") return master.m_title_style;
  // A placeholder without a type counts as body text. Types not named here, such as "dt" or "ftr",
  // fall to the other style.
  if (type.empty() || type == "body" || type == "subTitle" || type == "obj") return master.m_body_style;
  return master.m_other_style;
}

void ResolveFont(std::optional<std::string>& face, const ThemeFontScheme& fonts) {
  // Theme fonts are written with a leading plus, such as "+mn-lt"; other names are real typefaces
  // and stay.
  if (!face || face->empty() || face->front() != '+') return;
  const StringRef resolved = ResolveThemeFontName(fonts, StringRef(*face), StringRef());
  // A result that is empty or is itself a theme name is not taken, so the face keeps its old text.
  if (!resolved.empty() && resolved.ToStdString().front() != '+') face = resolved.ToStdString();
}

void ResolveFonts(std::optional<FlowDmlRunProperties>& props, const ThemeFontScheme& fonts) {
  if (props) ResolveFont(props->latin, fonts);
}

// A click hyperlink's relationship: an outside address as it stands, a
// slide of the presentation as its page's anchor; anything else links
// nowhere.
std::string ResolveLink(const std::string& id, const SlideConstructionContext& ctx) {
  // Relationship ids are local to a part, so ctx.source_part must be the part whose XML holds the
  // link.
  OPC::Relationships* rels = ctx.source_part != nullptr ? ctx.source_part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return {};
  const OPC::Relationships::Rel rel = rels->FindFirst(OPC::Relationships::Query::ById(StringRef(id)));
  if (!rel) return {};
  if (rel.IsExternal()) {
    const std::string target = rel.GetTarget().ToStdString();
    // An outside target needs a colon, as in a "mailto:" address; a relative one such as
    // "notes.htm" gives an empty link.
    return target.find(':') != std::string::npos ? target : std::string();
  }
  OPC::Part* part = rels->GetTargetPart(rel);
  if (part == nullptr || ctx.m_slide_anchors == nullptr) return {};
  const auto it = ctx.m_slide_anchors->find(part);
  // The target part is not one of the presentation's slides with an anchor, so the link is
  // dropped.
  if (it == ctx.m_slide_anchors->end()) return {};
  // The map's number follows the at sign: a slide stored with 12 becomes "@12".
  std::string anchor = "@";
  anchor += std::to_string(it->second);
  return anchor;
}

// A slide's a:themeOverride over its theme: the colour scheme it gives
// replaces the theme's, the style lists it gives are appended. Null when
// there is none or it does not read.
std::shared_ptr<const FlowTheme> ThemeOverride(OPC::Part* part, const std::shared_ptr<const FlowTheme>& base) {
  if (part == nullptr || !part->HasContent() || !base) return nullptr;
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return nullptr;
  std::vector<UInt8> bytes;
  Filters::FilterReader reader(stream.get());
  reader.ReadAll(bytes);
  const std::string xml(bytes.begin(), bytes.end());
  // Its children are a theme's elements: read as one.
  const size_t root = xml.find("themeOverride");
  // End of the root's opening tag. The children lie between it and the last closing tag in the
  // text, which is the root's own.
  const size_t open_end = root == std::string::npos ? std::string::npos : xml.find('>', root);
  const size_t close = xml.rfind("</");
  // A root written as a single self-closing tag has no closing tag to find and so counts as no
  // override.
  if (open_end == std::string::npos || close == std::string::npos || close <= open_end) return nullptr;
  // Cutting off the root's tag also cuts off the namespace prefixes declared on it, so the wrapper
  // declares a and r again for the children.
  std::string wrapped = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><a:themeElements>";
  // Copies what lies strictly between the two tags: with open_end at 120 and close at 500 it takes
  // 379 characters from 121 on.
  wrapped.append(xml, open_end + 1, close - open_end - 1);
  wrapped += "</a:themeElements></a:theme>";
  std::shared_ptr<const FlowTheme> read;
  try {
    read = ReadTheme(wrapped);
  } catch (const Common::Exception&) {
    return nullptr;
  }
  // Works on a copy, because the base theme is shared with other slides.
  auto merged = std::make_shared<FlowTheme>(*base);
  // The text is searched because the override may give no colour scheme; without the test the base
  // colours would then be replaced by whatever the reader left in m_colors.
  if (xml.find("clrScheme") != std::string::npos) merged->m_colors = read->m_colors;
  const auto append = [](auto& into, const auto& from) { into.insert(into.end(), from.begin(), from.end()); };
  // Appending leaves the base styles at their old positions, so indices into the theme's own lists
  // keep their meaning.
  append(merged->m_format.m_fill_styles, read->m_format.m_fill_styles);
  append(merged->m_format.m_line_styles, read->m_format.m_line_styles);
  append(merged->m_format.m_background_fill_styles, read->m_format.m_background_fill_styles);
  return merged;
}

// Theme typefaces by name, and fields whose value the slide knows.
void CompleteText(FlowTextBody& body, const SlideConstructionContext& ctx) {
  const ThemeFontScheme& fonts = ctx.theme_fonts;
  for (std::optional<FlowDmlParagraph>& level : body.m_levels)
    if (level) ResolveFonts(level->default_run_properties, fonts);
  for (FlowDmlParagraph& para : body.m_paragraphs) {
    ResolveFonts(para.default_run_properties, fonts);
    ResolveFonts(para.end_run_properties, fonts);
    ResolveFont(para.bullet_font, fonts);
    for (FlowDmlRun& run : para.runs) {
      ResolveFonts(run.properties, fonts);
      // Replaces the relationship id by its destination in place. A body must therefore pass
      // through here once: a second pass would take "@12" for an id and lose the link.
      if (!run.link.empty()) run.link = ResolveLink(run.link, ctx);
      // The number stored in the file may be stale, so the field's text is replaced by this
      // slide's number.
      if (run.kind == FlowDmlRun::kField && run.tag == "slidenum") run.text = std::to_string(ctx.m_slide_number);
    }
  }
}

}  // namespace

namespace PPT {

// Searches descendants and not just the element's own properties, so a group with a placeholder
// inside it is found as well.
const ParserBranchBase* FindPlaceholderElement(const ParserBranchBase& element) {
  return FindFirstDescendant(&element, IsPresentationPlaceholder);
}

// Reads type and index for matching. A null element gives the default key, and an idx without
// leading digits leaves the default index.
PlaceholderKey ReadPlaceholderKey(const ParserBranchBase* ph) {
  PlaceholderKey key;
  if (ph == nullptr) return key;
  key.m_type = AttributeText(ph, "type").value_or("");
  if (const std::optional<std::string> idx = AttributeText(ph, "idx")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(idx->c_str(), &end, 10);
    // Larger numbers are held at 4294967295, the index FindPlaceholderParent treats specially for
    // an untyped key.
    if (end != idx->c_str()) key.m_index = static_cast<Int64>(std::min<unsigned long long>(v, 0xFFFFFFFFull));
  }
  return key;
}

// Finds the shape a placeholder inherits from among the tree's direct children. Three passes go
// from strict to loose, and a later pass runs only when the earlier ones found nothing. Within a
// pass the last match wins. A result always contains a placeholder element, which CompleteObject
// relies on.
const ParserBranchBase* FindPlaceholderParent(const ParserBranchBase* tree, const PlaceholderKey& key) {
  if (tree == nullptr) return nullptr;
  const auto title_pair = [](const std::string& a, const std::string& b) {
    return (a == "ctrTitle" && b == "title") || (a == "title" && b == "ctrTitle");
  };
  for (int pass = 0; pass < 3; ++pass) {
    const ParserBranchBase* found = nullptr;
    for (const ParserBranchBase* child : tree->GetChildren()) {
      if (child == nullptr) continue;
      const ParserBranchBase* ph = FindPlaceholderElement(*child);
      if (ph == nullptr) continue;
      const PlaceholderKey c = ReadPlaceholderKey(ph);
      bool match = false;
      if (pass == 0) {
        // First pass: type and index both agree, which includes two keys that both lack a type.
        match = c.m_type == key.m_type && c.m_index == key.m_index;
      } else if (pass == 1) {
        // Second pass: the type alone, whatever the index. An untyped key cannot match here.
        match = !key.m_type.empty() && c.m_type == key.m_type;
      } else {
        // Third pass: the index alone, for a few general types. The key's type decides, or the
        // candidate's when the key has none: an untyped key with index 1 matches a body with index
        // 1, but not a picture placeholder with index 1.
        const std::string& type = key.m_type.empty() ? c.m_type : key.m_type;
        // A footer never stands in for the body, whatever their indices.
        if (!(key.m_type == "ftr" && c.m_type == "body") &&
            (type.empty() || type == "ftr" || type == "hdr" || type == "obj" || type == "body"))
          match = key.m_index != -1 && key.m_index == c.m_index;
      }
      // These pairs count in every pass, so the first pass already finds them: title and ctrTitle
      // stand for each other, and an untyped key with the largest index takes the body.
      if (title_pair(key.m_type, c.m_type) ||
          (c.m_type == "body" && key.m_type.empty() && key.m_index == 4294967295LL))
        match = true;
      if (match) found = child;
    }
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Completes one object after its own XML was read. The order matters: visibility, background fill,
// inherited properties and style, table cells, and last the text, which needs the placeholder
// parents and the style found before it.
void SlideConstructionContext::CompleteObject(const ParserBranchBase& element, FlowDrawingObject& object) {
  if (m_hidden_ids.count(object.m_non_visual.m_id) != 0) object.m_non_visual.m_hidden = true;
  const ParserBranchBase* ph = FindPlaceholderElement(element);
  // On a layout or master a placeholder is a template for the slide's shapes and is not drawn
  // itself, so nothing more has to be worked out for it.
  if (ph != nullptr && m_skip_placeholders) {
    object.m_non_visual.m_hidden = true;
    return;
  }
  // A group holding a placeholder is skipped with it, but inherits nothing.
  if (object.m_kind == FlowDrawingObject::kGroup) return;
  // A shape may paint itself with the slide's background.
  if (object.m_kind == FlowDrawingObject::kShape && m_background_fill &&
      BooleanAttribute(&element, "useBgFill", false)) {
    // Set before the merge below so that it counts as the shape's own fill. Clearing m_group_fill
    // keeps the shape from asking for its group's fill instead.
    object.m_shape_properties.m_fill = *m_background_fill;
    object.m_shape_properties.m_group_fill = false;
  }
  PlaceholderKey key;
  const ParserBranchBase* layout_parent = nullptr;
  const ParserBranchBase* master_parent = nullptr;
  if (ph != nullptr) {
    key = ReadPlaceholderKey(ph);
    if (m_layout != nullptr) layout_parent = FindPlaceholderParent(ShapeTree(m_layout->m_root), key);
    if (m_master != nullptr) {
      master_parent = FindPlaceholderParent(ShapeTree(m_master->m_root), key);
      if (master_parent == nullptr && layout_parent != nullptr) {
        // The layout's own key may reach the master where the slide's does not.
        if (const ParserBranchBase* lph = FindPlaceholderElement(*layout_parent))
          master_parent = FindPlaceholderParent(ShapeTree(m_master->m_root), ReadPlaceholderKey(lph));
      }
    }
    FlowShapeProperties inherited;
    // The master is merged first, the layout after it and the shape's own properties last, from
    // the farthest source to the nearest.
    for (const ParserBranchBase* parent : {master_parent, layout_parent}) {
      if (parent == nullptr) continue;
      FlowShapeProperties p;
      CollectShapeProperties(p, FindChild(parent, "spPr"), *this);
      inherited.Merge(p);
    }
    // A placeholder's explicit no-fill is not handed down.
    inherited.m_fill.m_no_fill.reset();
    if (inherited.m_line) inherited.m_line->m_no_fill.reset();
    // Comes after the no-fill resets, so a no-fill that the shape states itself is kept.
    inherited.Merge(object.m_shape_properties);
    object.m_shape_properties = std::move(inherited);
    if (!object.m_style) {
      // The order is reversed here because a style is taken whole from the first parent that has
      // one: the layout goes before the master.
      for (const ParserBranchBase* parent : {layout_parent, master_parent}) {
        if (const ParserBranchBase* style = FindChild(parent, "style")) {
          FlowShapeStyle s;
          CollectShapeStyle(s, style);
          object.m_style = std::move(s);
          break;
        }
      }
    }
  }
  if (object.m_table) {
    // Cell text stands under the presentation's default text style, as
    // shape text does: read again with it, in the order the cells were.
    const ParserBranchBase* tbl = FindChild(FindChild(FindChild(&element, "graphic"), "graphicData"), "tbl");
    std::vector<const ParserBranchBase*> bodies;
    // A cell without a txBody still adds a null entry, so the list keeps one entry for each tc
    // element and positions stay in step with the cells read earlier.
    for (const ParserBranchBase* tr : tbl != nullptr ? tbl->GetChildren() : ConstArrayRef<ParserBranchBase*>())
      if (Is(tr, "tr"))
        for (const ParserBranchBase* tc : tr->GetChildren())
          if (Is(tc, "tc")) bodies.push_back(FindChild(tc, "txBody"));
    const std::vector<const ParserBranchBase*> styles{m_default_text_style};
    size_t index = 0;
    for (const std::vector<FlowTableCell>& row : object.m_table->m_rows)
      for (const FlowTableCell& cell : row) {
        // The index runs on across rows: in a table of three columns, the first cell of the second
        // row is entry 3.
        const ParserBranchBase* body = index < bodies.size() ? bodies[index] : nullptr;
        // Advanced before the test below, so a cell without text still uses up its position.
        ++index;
        if (!cell.m_text_body) continue;
        // Reads the text again under the default style. Without such a style the first reading
        // stands and is just completed.
        if (body != nullptr && m_default_text_style != nullptr) *cell.m_text_body = CollectTextBody(body, styles, {});
        CompleteText(*cell.m_text_body, *this);
      }
  }
  // Other kinds, such as pictures and table frames, have no txBody of their own to read.
  if (object.m_kind != FlowDrawingObject::kShape && object.m_kind != FlowDrawingObject::kConnector) return;
  const ParserBranchBase* tx_body = FindChild(&element, "txBody");
  if (tx_body == nullptr) return;
  // The style lists go from the most general to the nearest: presentation default, master text
  // style, master placeholder, layout placeholder. Entries can be null where a level is missing.
  std::vector<const ParserBranchBase*> styles{m_default_text_style};
  std::vector<const ParserBranchBase*> body_properties;
  if (ph != nullptr) {
    std::string type = key.m_type;
    // A slide often gives just an index. With idx 1 and a master parent of type "body", the text
    // takes the master's body style.
    if (type.empty() && master_parent != nullptr) type = ReadPlaceholderKey(FindPlaceholderElement(*master_parent)).m_type;
    if (m_master != nullptr) styles.push_back(MasterTextStyle(*m_master, type));
    for (const ParserBranchBase* parent : {master_parent, layout_parent}) {
      const ParserBranchBase* parent_body = FindChild(parent, "txBody");
      styles.push_back(FindChild(parent_body, "lstStyle"));
      body_properties.push_back(FindChild(parent_body, "bodyPr"));
    }
  }
  auto body = std::make_shared<FlowTextBody>(CollectTextBody(tx_body, styles, body_properties));
  if (object.m_style) body->m_font_reference_color = object.m_style->m_font_reference.m_color;
  // In a diagram this colour replaces the one from the shape's style.
  if (m_diagram_text_color) body->m_font_reference_color = *m_diagram_text_color;
  if (body->m_font_reference_color && body->m_font_reference_color->IsPresent()) {
    // The style's text colour wins over inherited levels, not over the
    // shape's own list style.
    static const char* const kLevels[9] = {"lvl1pPr", "lvl2pPr", "lvl3pPr", "lvl4pPr", "lvl5pPr",
                                           "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr"};
    const ParserBranchBase* own = FindChild(tx_body, "lstStyle");
    for (FlowDmlParagraph& para : body->m_paragraphs) {
      // Levels count from 1 to 9 and the names from 0; a level outside the range is held at its
      // end, so 12 uses "lvl9pPr".
      const size_t level = static_cast<size_t>(std::clamp(para.level, 1, 9) - 1);
      // The shape's own list style gives this level a solid colour, so the paragraph keeps it.
      if (FindChild(FindChild(FindChild(own, kLevels[level]), "defRPr"), "solidFill") != nullptr) continue;
      if (!para.default_run_properties) para.default_run_properties.emplace();
      // Written as the paragraph's default; a run's own properties are not touched.
      para.default_run_properties->fill = body->m_font_reference_color;
    }
  }
  CompleteText(*body, *this);
  object.m_text_body = std::move(body);
}

}  // namespace PPT

namespace {

// The text colour a diagram's colour definition gives its nodes: the first
// colour of the "node0" label's text fill list; none when the part, the
// label or the colour is missing.
std::optional<FlowSolidFill> DiagramTextColor(OPC::Relationships* rels, const std::optional<std::string>& id) {
  // The id belongs to the relationships of the part that holds the diagram frame, not to those of
  // the drawing.
  if (rels == nullptr || !id) return std::nullopt;
  const ParserBranchBase* colors = PPTXFile::PartRoot(rels->GetTargetPartById(StringRef(*id)));
  if (colors == nullptr) return std::nullopt;
  for (const ParserBranchBase* label : colors->GetChildren()) {
    if (!Is(label, "styleLbl") || AttributeText(label, "name").value_or("") != "node0") continue;
    const ParserBranchBase* list = FindChild(label, "txFillClrLst");
    for (const ParserBranchBase* c : list != nullptr ? list->GetChildren() : ConstArrayRef<ParserBranchBase*>()) {
      FlowSolidFill fill;
      // Entries that are not readable colours are passed over.
      if (CollectColorElement(fill, c)) return fill;
    }
    // The first "node0" label settles the matter; labels after it are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Draws the diagrams among the tree's direct children from the shapes stored for them in a
// separate drawing part; no diagram layout is computed here. Each one goes to node as a single
// group.
void FlowSlideBuilder::DrawDiagrams(const ParserBranchBase& tree, SlideConstructionContext& ctx,
                                    Layout::iContentNode& node) {
  OPC::Part* source = ctx.source_part;
  OPC::Relationships* rels = source != nullptr ? source->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  for (const ParserBranchBase* frame : tree.GetChildren()) {
    if (!Is(frame, "graphicFrame")) continue;
    const ParserBranchBase* data = FindChild(FindChild(frame, "graphic"), "graphicData");
    const ParserBranchBase* ids = FindChild(data, "relIds");
    if (ids == nullptr) continue;
    // The drawing a diagram keeps of itself: named by its data part, else
    // the slide's only diagram drawing.
    OPC::Part* drawing = nullptr;
    const std::optional<std::string> dm = AttributeText(ids, "dm");
    OPC::Part* data_part = dm ? rels->GetTargetPartById(StringRef(*dm)) : nullptr;
    if (const ParserBranchBase* model = PPTXFile::PartRoot(data_part)) {
      // The iterator takes a non-const element; the tree is only read.
      for (XML::DescendantIterator it(const_cast<ParserBranchBase*>(model)); !it.AtEnd(); it.Next()) {
        if (!Is(it.Current(), "dataModelExt")) continue;
        if (const std::optional<std::string> rel = AttributeText(it.Current(), "relId"))
          drawing = rels->GetTargetPartById(StringRef(*rel));
        // Just the first extension element counts, with or without a relId.
        break;
      }
    }
    if (drawing == nullptr) {
      const auto all = rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix(StringRef("/diagramDrawing")));
      // With two or more drawings there is no telling which belongs to this frame, so none is
      // taken.
      if (all.size() == 1) drawing = all.front();
    }
    const ParserBranchBase* shapes = FindChild(PPTXFile::PartRoot(drawing), "spTree");
    const std::string name =
        AttributeText(FindChild(FindChild(frame, "nvGraphicFramePr"), "cNvPr"), "name").value_or("diagram");
    if (shapes == nullptr) {
      // The slide is still converted; the diagram is named in a warning, by its frame's name or as
      // "diagram".
      ctx.Warn("Diagram \"" + name + "\" has no stored drawing; it is left out");
      continue;
    }
    // The drawing's shapes sit in the frame's box, as a group there.
    FlowTransform place;
    CollectTransform(place, FindChild(frame, "xfrm"));
    SlideConstructionContext& inner = m_converter.NewContext();
    // This copies the DrawingContext part alone. The slide fields are set by hand below, and those
    // not listed, such as m_hidden_ids and m_background_fill, stay as NewContext gave them.
    static_cast<DrawingContext&>(inner) = static_cast<const DrawingContext&>(ctx);
    inner.m_slide = ctx.m_slide, inner.m_layout = ctx.m_layout, inner.m_master = ctx.m_master;
    inner.m_slide_number = ctx.m_slide_number;
    inner.m_slide_anchors = ctx.m_slide_anchors;
    // The shapes' relationship ids belong to the drawing part, so the part and its pictures are
    // switched to it; with the slide's they would find the wrong targets.
    inner.source_part = drawing;
    inner.parts = &m_converter.PartPictures(drawing);
    inner.images.clear();
    inner.m_diagram_text_color = DiagramTextColor(rels, AttributeText(ids, "cs"));
    auto group = std::make_shared<FlowDrawingObject>();
    group->m_kind = FlowDrawingObject::kGroup;
    group->m_non_visual.m_name = name;
    FlowTransform& x = group->m_shape_properties.m_xfrm.emplace(place);
    // The child box has the frame's size and starts at zero, so the shapes are moved to the
    // frame's place but not scaled: a width of 6096000 maps to 6096000.
    x.m_child_x = 0, x.m_child_y = 0, x.m_child_cx = place.m_cx, x.m_child_cy = place.m_cy;
    group->m_children = CollectShapeTree(*shapes, inner);
    DrawingObjectsToFlow({group}, node, inner);
  }
}

FlowSlideBuilder::FlowSlideBuilder(Powerpoint2FlowConverter& converter, const FlowSlide& slide, Int32 slide_number)
    : m_converter(converter), m_slide(slide), m_slide_number(slide_number) {}

// Draws the slide into node. Shapes whose ids are in hidden are marked hidden, and a missing
// layout or master is skipped. The colour map and theme must be final before the first context is
// made, because each context takes them when it is created.
void FlowSlideBuilder::Build(Layout::iContentNode& node, const std::set<UInt32>& hidden) {
  const FlowSlideLayout* layout = m_slide.m_layout.get();
  const FlowSlideMaster* master = layout != nullptr ? layout->m_master.get() : nullptr;

  // The colour-map chain: the master's map, under the layout's override,
  // under the slide's.
  ColorMap colors;
  {
    DrawingContext identity;
    identity.SetMasterColorMap();
    colors = identity.color_map;
  }
  // Each map overwrites just the names it lists. If the master maps bg1 to lt1 and the slide's
  // override maps it to dk1, the result is dk1, and the other names keep the master's value.
  if (master != nullptr)
    for (const auto& [name, value] : master->m_color_map) colors[name] = value;
  if (layout != nullptr && !layout->m_use_master_mapping)
    for (const auto& [name, value] : layout->m_override) colors[name] = value;
  if (!m_slide.m_use_master_mapping)
    for (const auto& [name, value] : m_slide.m_override) colors[name] = value;
  std::shared_ptr<const FlowTheme> theme =
      master != nullptr && master->m_theme ? master->m_theme : m_converter.PresentationTheme();
  // The changed theme goes into the contexts of the layout and master as well, so their shapes on
  // this slide follow the override too.
  if (std::shared_ptr<const FlowTheme> changed = ThemeOverride(PPTXFile::RelatedPart(m_slide.m_part, "/themeOverride"), theme))
    theme = std::move(changed);

  const auto make_context = [&](OPC::Part* part, bool skip_placeholders) -> SlideConstructionContext& {
    SlideConstructionContext& ctx = m_converter.NewContext();
    ctx.SetTheme(theme);
    ctx.color_map = colors;
    // The fonts come from the master, also when the slide overrides the theme.
    if (master != nullptr) ctx.theme_fonts = master->m_fonts;
    ctx.m_slide = &m_slide;
    ctx.m_layout = layout;
    ctx.m_master = master;
    ctx.m_slide_number = m_slide_number;
    ctx.m_skip_placeholders = skip_placeholders;
    ctx.source_part = part;
    // Pictures are looked up by part, so this has to be the same part as source_part.
    ctx.parts = &m_converter.PartPictures(part);
    return ctx;
  };
  const auto draw_tree = [&](const ParserBranchBase* root, SlideConstructionContext& ctx) {
    const ParserBranchBase* tree = ShapeTree(root);
    if (tree == nullptr) return;
    const auto objects = CollectShapeTree(*tree, ctx);
    DrawingObjectsToFlow(objects, node, ctx);
    // Diagrams come after the tree's other objects, so they are added to node behind them in
    // order, whatever their place in the tree.
    DrawDiagrams(*tree, ctx, node);
  };

  // This reference and the two pointers below stay in use while further contexts are made, so
  // NewContext must not move those it has already given out.
  SlideConstructionContext& slide_ctx = make_context(m_slide.m_part, false);
  // Given to the slide's context alone: shape ids repeat between parts, and a layout shape with
  // the same number must stay visible.
  slide_ctx.m_hidden_ids = hidden;
  SlideConstructionContext* layout_ctx = layout != nullptr ? &make_context(layout->m_part, true) : nullptr;
  SlideConstructionContext* master_ctx = master != nullptr ? &make_context(master->m_part, true) : nullptr;

  // The nearest background: the slide's, else its layout's, else its master's.
  const struct {
    const ParserBranchBase* root;
    SlideConstructionContext* ctx;
  } levels[] = {{m_slide.m_root, &slide_ctx},
                {layout != nullptr ? layout->m_root : nullptr, layout_ctx},
                {master != nullptr ? master->m_root : nullptr, master_ctx}};
  std::optional<FlowFillProperties> background_fill;
  for (const auto& level : levels) {
    if (level.root == nullptr || level.ctx == nullptr) continue;
    const ParserBranchBase* bg = FindChild(FindChild(level.root, "cSld"), "bg");
    // A level without a bg element passes the question on to the next one.
    if (bg == nullptr) continue;
    SlideConstructionContext* background_ctx = level.ctx;
    FlowDrawingObject page;
    page.m_kind = FlowDrawingObject::kShape;
    page.m_non_visual.m_name = "Background";
    FlowTransform& x = page.m_shape_properties.m_xfrm.emplace();
    x.m_x = 0, x.m_y = 0;
    // Inches to EMU, 914400 to the inch, rounded to the nearest: a width of 10 gives 9144000.
    x.m_cx = static_cast<Int64>(m_converter.SlideWidth() * 914400.0 + 0.5);
    x.m_cy = static_cast<Int64>(m_converter.SlideHeight() * 914400.0 + 0.5);
    // Keeps the page rectangle from getting an outline.
    page.m_shape_properties.m_line.emplace().m_no_fill = true;
    if (const ParserBranchBase* pr = FindChild(bg, "bgPr")) {
      CollectFill(page.m_shape_properties.m_fill, pr);
    } else if (const ParserBranchBase* ref = FindChild(bg, "bgRef")) {
      // A theme's picture fills name the theme part's pictures.
      OPC::Part* theme_part = master != nullptr && master->m_theme ? master->m_theme_part : m_converter.PresentationThemePart();
      if (theme_part != nullptr) {
        // Picture ids in a theme fill belong to the theme part, hence a context of its own with
        // that part as the source.
        SlideConstructionContext& themed = make_context(theme_part, true);
        themed.m_hidden_ids.clear();
        background_ctx = &themed;
      }
      FlowShapeStyle style;
      // The index comes from the file, so it is limited to 0 to 100000 before the cast: "-5"
      // becomes 0 instead of a huge unsigned number.
      if (const std::optional<std::string> idx = AttributeText(ref, "idx"))
        style.m_fill_reference.m_index = static_cast<UInt32>(std::clamp<long long>(std::atoll(idx->c_str()), 0, 100000));
      FlowSolidFill color;
      CollectColorChoice(color, ref);
      // The reference's colour is passed on when it has one; otherwise m_color stays as it was.
      if (color.IsPresent()) style.m_fill_reference.m_color = color;
      page.m_style = style;
    }
    // What useBgFill shapes take: the fill as drawn, its colours resolved.
    background_fill = EffectiveShapeProperties(page, nullptr, *background_ctx).m_fill;
    // Drawn before any shape tree, so the page lies behind everything else.
    DrawingObjectToFlow(page, node, *background_ctx);
    // The levels below the first one with a background are not drawn.
    break;
  }

  // Has to happen before the trees are drawn, because CompleteObject reads this fill for shapes
  // with useBgFill.
  for (SlideConstructionContext* c : {&slide_ctx, layout_ctx, master_ctx})
    if (c != nullptr) c->m_background_fill = background_fill;

  // Master and layout shapes that are not placeholders (logos, rules),
  // unless the slide (or, for the master's, the layout) turns them off.
  if (BooleanAttribute(m_slide.m_root, "showMasterSp", true)) {
    // A master is reached only through its layout, so layout is not null here. False on the slide
    // drops both the layout's and the master's shapes; false on the layout drops the master's
    // alone.
    if (master_ctx != nullptr && BooleanAttribute(layout->m_root, "showMasterSp", true))
      draw_tree(master->m_root, *master_ctx);
    if (layout_ctx != nullptr) draw_tree(layout->m_root, *layout_ctx);
  }
  draw_tree(m_slide.m_root, slide_ctx);
}

// Returns the ids hidden in each step. The first set is the state before any click, so the result
// has at least one entry. The flag capped is set to true when a limit cuts something off and is
// never reset, so the caller has to start it at false.
std::vector<std::set<UInt32>> ReadAnimationSteps(const ParserBranchBase* sld, bool& capped) {
  using Action = std::pair<UInt32, int>;  // shape id; 1 shows, 2 hides
  std::vector<std::vector<Action>> steps(1);
  const ParserBranchBase* tn_list = FindChild(FindChild(sld, "timing"), "tnLst");
  const auto test = [&](const ParserBranchBase* c_tn) {
    if (AttributeText(c_tn, "nodeType").value_or("") != "clickEffect") return;
    // A later step that has no action yet is used again, so two clicks in a row without a
    // visibility change give one step instead of two equal ones.
    if (steps.back().empty() && steps.size() > 1) return;
    // The limit counts the state before the first click as well. Once it is reached, further
    // actions go into the last step.
    if (steps.size() >= kMaxClickSteps) {
      capped = true;
      return;
    }
    steps.emplace_back();
  };
  // Walked with an explicit stack: the depth comes from the file.
  std::vector<std::pair<const ParserBranchBase*, UInt32>> pending;
  const auto push_children = [&](const ParserBranchBase* list, UInt32 depth) {
    if (list == nullptr) return;
    // Nodes nested deeper than the limit are left out, and capped tells the caller.
    if (depth > kMaxTimeNodeDepth) {
      capped = true;
      return;
    }
    const auto children = list->GetChildren();
    const size_t first = pending.size();
    for (const ParserBranchBase* c : children)
      if (c != nullptr) pending.emplace_back(c, depth);
    // The stack hands out its last entry first, so the new entries are turned round: children A,
    // B, C are stored as C, B, A and leave in document order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  };
  push_children(tn_list, 0);
  while (!pending.empty()) {
    // A copy, taken before pop_back and before new children can move the vector's storage.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (Is(node, "par") || Is(node, "excl") || Is(node, "seq")) {
      const ParserBranchBase* c_tn = FindChild(node, "cTn");
      // Tested before the children are pushed, so the actions inside a click effect fall into the
      // step it opens.
      test(c_tn);
      push_children(FindChild(c_tn, "childTnLst"), depth + 1);
    } else if (Is(node, "set")) {
      const ParserBranchBase* behaviour = FindChild(node, "cBhvr");
      // A set element can be the click effect itself and then opens the step for its own action.
      test(FindChild(behaviour, "cTn"));
      const ParserBranchBase* target = FindChild(FindChild(behaviour, "tgtEl"), "spTgt");
      const std::optional<std::string> spid = AttributeText(target, "spid");
      bool visibility = false;
      if (const ParserBranchBase* names = FindChild(behaviour, "attrNameLst"))
        for (const ParserBranchBase* n : names->GetChildren())
          if (Is(n, "attrName") && ElementText(n) == "style.visibility") visibility = true;
      const std::string value = AttributeText(FindChild(FindChild(node, "to"), "strVal"), "val").value_or("");
      // Values other than "visible" and "hidden" give 0 and are ignored below.
      const int action = value == "visible" ? 1 : value == "hidden" ? 2 : 0;
      // A target that is a paragraph range of a shape leaves the shape drawn.
      const bool text_range = FindChild(target, "txEl") != nullptr;
      if (visibility && action != 0 && spid && !spid->empty() && !text_range)
        steps.back().emplace_back(static_cast<UInt32>(std::strtoul(spid->c_str(), nullptr, 10)), action);
    }
  }
  // A shape that some step shows must start out hidden, or its appearance would change nothing.
  std::set<UInt32> hidden;
  for (const auto& step : steps)
    for (const auto& [id, action] : step)
      if (action == 1) hidden.insert(id);
  std::vector<std::set<UInt32>> out;
  // The set carries over from step to step. Shape 5, shown by the first click and hidden by the
  // second, gives {5}, then an empty set, then {5}. If one step both shows and hides a shape, the
  // later action holds.
  for (const auto& step : steps) {
    for (const auto& [id, action] : step) {
      if (action == 2) hidden.insert(id);
      else hidden.erase(id);
    }
    out.push_back(hidden);
  }
  return out;
}

}  // namespace OOXML
}  // namespace kyv
