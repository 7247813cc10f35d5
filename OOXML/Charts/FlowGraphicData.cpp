/*
 * Takes a chart from its package part to flow content. DrawChartFrame finds the part by
 * relationship id, has it parsed into a FlowChartSpace, hangs fill pictures, theme override,
 * styles and user shapes on that space, and passes it to ChartSpaceToFlow, which builds the chart
 * in a floating box. The space is the state that the steps share, so whatever is to affect the
 * drawing must be attached before ChartSpaceToFlow runs. A style part or embedded workbook that
 * fails to parse costs a warning; a chart part that fails to parse makes DrawChartFrame return
 * false.
 */
#include "OOXML/Charts/FlowGraphicData.h"

#include <algorithm>
#include <type_traits>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowChartBuild.h"
#include "OOXML/Charts/FlowChartColors.h"
#include "OOXML/Charts/FlowChartStyle.h"
#include "Common/SlabAllocator.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

constexpr const char* kSourceFile = "OOXML/FlowStructsWord/FlowGraphicData";
// A point is 12700 EMU and 40 layout units, so one unit is 317.5 EMU.
constexpr double kEmuPerFwip = 12700.0 / 40.0;

// Never returns a tree without a document element, which lets callers such as CollectUserShapes
// dereference it unchecked. Failures leave as OOXMLException, whether the parser threw or merely
// reported no success.
std::shared_ptr<ParserRoot> ParseXml(const std::string& text, const char* what) {
  auto root = std::make_shared<ParserRoot>(
      std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())), StringRef(what));
  bool parsed = false;
  try {
    parsed = root->Parse(-1);
  } catch (const OOXMLException&) {
    // Has to stand before the wider handler, so that an OOXMLException keeps its own details and
    // is not wrapped a second time.
    throw;
  } catch (const Common::Exception& e) {
    throw OOXMLException(e);
  }
  if (!parsed || root->GetDocumentElement() == nullptr)
    throw OOXMLException("part parses", __LINE__, kSourceFile, __func__, "The chart part is not well-formed XML");
  return root;
}

// Nothing for a null part, one without content or stream, or one over the size limit. An empty
// part is different: it gives an empty string. Callers can therefore pass the result of a failed
// part lookup straight in.
std::optional<std::string> ReadPart(OPC::Part* part) {
  if (part == nullptr || part->GetContent() == nullptr) return std::nullopt;
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return std::nullopt;
  Filters::FilterReader reader(*stream);
  std::string out;
  char buf[65536];
  for (;;) {
    const UInt32 got = reader.Read(buf, sizeof buf);
    if (got == 0) break;
    out.append(buf, got);
    // Checked after each chunk, so an oversized part is given up at most 64 KB past the limit
    // instead of being unpacked whole. Exactly kMaxChartPartBytes still passes.
    if (out.size() > kMaxChartPartBytes) return std::nullopt;
  }
  return out;
}

// Null for an unknown id and for an external target, so nothing outside the package is followed.
OPC::Part* RelatedPart(OPC::Part* source, StringRef id) {
  if (source == nullptr) return nullptr;
  const OPC::Relationships* rels = source->GetRelationshipsIfAny();
  if (rels == nullptr) return nullptr;
  const OPC::Relationships::Rel rel = rels->FindFirst(OPC::Relationships::Query::ById(id));
  if (!rel || rel.IsExternal()) return nullptr;
  if (OPC::Part* p = rels->GetTargetPart(rel)) return p;
  OPC::Package* package = source->GetPackage();
  if (package == nullptr) return nullptr;
  // When the relationships give no target part, the target is resolved to a part name and looked
  // up in the package itself.
  return package->GetPart(StringRef(rels->ResolveTarget(rel.GetTarget())));
}

// Matches the end of the relationship type, so types that differ only in their leading part are
// found alike. Unlike RelatedPart, it does not fall back to a lookup by name.
OPC::Part* RelatedPartByType(OPC::Part* source, const char* suffix) {
  if (source == nullptr) return nullptr;
  const OPC::Relationships* rels = source->GetRelationshipsIfAny();
  if (rels == nullptr) return nullptr;
  const OPC::Relationships::Rel rel = rels->FindFirst(OPC::Relationships::Query::ByTypeSuffix(StringRef(suffix)));
  if (!rel || rel.IsExternal()) return nullptr;
  return rels->GetTargetPart(rel);
}

}  // namespace

// The space keeps the parsed tree in m_root. An oversized part, malformed XML or another root
// element throws, which DrawChartFrame turns into a warning and a false return.
std::shared_ptr<FlowChartSpace> CollectChartSpaceXml(std::string_view xml, DrawingContext& ctx) {
  if (xml.size() > kMaxChartPartBytes)
    throw OOXMLException("chart part size", __LINE__, kSourceFile, __func__, "The chart part is too large");
  auto space = std::make_shared<FlowChartSpace>();
  space->m_root = ParseXml(std::string(xml), "chartSpace");
  const XML::ParserBranchBase* root = space->m_root->GetDocumentElement();
  if (!Is(root, "chartSpace"))
    throw OOXMLException("chartSpace root", __LINE__, kSourceFile, __func__, "The part is not a chart space");
  // Extended charts are of their own namespace, and only they keep their
  // data apart from their series.
  if (SchemaClassName(root->GetTypeID()).rfind("cx::", 0) == 0 || Child(root, "chartData") != nullptr) {
    space->CollectChartSpaceEx(root, ctx);
  } else {
    space->CollectChartSpace(root, ctx);
  }
  return space;
}

// Works on the text, not on a tree: the root is renamed and its content wrapped in one more level.
// An a:themeOverride holding a:clrScheme becomes an a:theme holding a:themeElements holding
// a:clrScheme. The early returns leave the theme override of the space untouched.
void CollectThemeOverride(FlowChartSpace& space, std::string_view xml) {
  // The override holds a theme's elements directly: read as a theme.
  std::string text(xml);
  const size_t open = text.find("themeOverride");
  if (open == std::string::npos) return;
  const size_t tag_end = text.find('>', open);
  // The last closing tag in the text is taken as that of the root; what lies between it and the
  // opening tag is the content to wrap.
  const size_t close = text.rfind("</");
  if (tag_end == std::string::npos || close == std::string::npos || close <= tag_end) return;
  const size_t tag_start = text.rfind('<', open);
  std::string tag = text.substr(tag_start, tag_end - tag_start + 1);
  const size_t name_at = tag.find("themeOverride");
  // 13 is the length of the replaced name. The rest of the tag is kept, so its namespace
  // declarations still cover the wrapped content.
  tag.replace(name_at, 13, "theme");
  if (tag.size() >= 2 && tag[tag.size() - 2] == '/') return;
  // Includes the colon, as in "a:", and is empty when the root has no prefix, so the added tags
  // are in the same namespace as the root either way.
  const std::string prefix = text.substr(tag_start + 1, open - tag_start - 1);
  std::string wrapped = tag;
  wrapped += "<";
  wrapped += prefix;
  wrapped += "themeElements>";
  wrapped += text.substr(tag_end + 1, close - tag_end - 1);
  wrapped += "</";
  wrapped += prefix;
  wrapped += "themeElements></";
  wrapped += prefix;
  wrapped += "theme>";
  space.m_theme_override = ReadTheme(wrapped);
}

void CollectUserShapes(FlowChartSpace& space, std::string_view xml, DrawingContext& ctx) {
  auto root = ParseXml(std::string(xml), "userShapes");
  for (const XML::ParserBranchBase* anchor : root->GetDocumentElement()->GetChildren()) {
    if (anchor == nullptr || !(Is(anchor, "relSizeAnchor") || Is(anchor, "absSizeAnchor"))) continue;
    const auto frac = [](const XML::ParserBranchBase* point, const char* name) {
      // atof gives 0 for text that is no number, and the clamp keeps the place within the chart.
      return std::clamp(std::atof(Text(Child(point, name)).c_str()), 0.0, 1.0);
    };
    const XML::ParserBranchBase* from = Child(anchor, "from");
    const XML::ParserBranchBase* to = Child(anchor, "to");
    // Only anchors that state both corners are used.
    if (from == nullptr || to == nullptr) continue;
    // An anchor can yield several shapes; each one is stored with the same corners.
    for (const auto& object : CollectShapeTree(*anchor, ctx)) {
      FlowChartSpace::UserShape shape;
      shape.from_x = frac(from, "x");
      shape.from_y = frac(from, "y");
      // The far corner never lies before the near one: from 0.6 and to 0.4 give 0.6 for both, a
      // width of zero rather than a negative one.
      shape.to_x = std::max(shape.from_x, frac(to, "x"));
      shape.to_y = std::max(shape.from_y, frac(to, "y"));
      shape.object = object;
      space.m_user_shapes.push_back(std::move(shape));
    }
  }
  space.m_root_user_shapes = std::move(root);
}

// ---- The embedded workbook ----

EmbeddedChartWorkbook::EmbeddedChartWorkbook() = default;
// Members are destroyed in reverse order of declaration, so m_names goes before m_sheets, whose
// providers it was given as raw pointers. Keep that order in the class.
EmbeddedChartWorkbook::~EmbeddedChartWorkbook() = default;

namespace {

// One budget for all sheets of a workbook together, and separately the limit on its shared
// strings.
constexpr size_t kMaxEmbeddedCells = 1000000;

// The text of a shared string or an inline string: its t, or its runs' t.
std::string StringItemText(const Node* si) {
  if (const Node* t = Child(si, "t")) return Text(t);
  std::string out;
  for (const Node* r : Children(si, "r"))
    if (const Node* t = Child(r, "t")) out += Text(t);
  return out;
}

// The cells counter is carried from sheet to sheet by the caller. A cell that cannot be placed or
// read is passed over and does not count.
void ReadSheetCells(const Node* worksheet, const std::vector<std::string>& strings, Excel::MemoryCellValuesProvider& sheet,
                    size_t& cells) {
  for (const Node* row : Children(Child(worksheet, "sheetData"), "row")) {
    for (const Node* c : Children(row, "c")) {
      if (cells >= kMaxEmbeddedCells) return;
      const auto ref = Attr(c, "r");
      UInt32 r = 0, col = 0;
      if (!ref || !ParseCellReference(*ref, r, col)) continue;
      const std::string type = Attr(c, "t").value_or("n");
      const Node* v = Child(c, "v");
      Excel::CellValue value;
      // Tested before the missing-v check, because an inline string has its text in "is" and would
      // otherwise be dropped as empty.
      if (type == "inlineStr") {
        value = Excel::CellValue(StringItemText(Child(c, "is")));
      } else if (v == nullptr) {
        continue;
      } else if (type == "s") {
        const auto i = ParseDouble(Text(v));
        // The value is an index into the shared strings: with three strings, 0 to 2 are valid and
        // a cell naming 3 is skipped.
        if (!i || *i < 0 || *i >= static_cast<double>(strings.size())) continue;
        value = Excel::CellValue(strings[static_cast<size_t>(*i)]);
      } else if (type == "str" || type == "e") {
        // Formula text and error codes are both kept as plain text.
        value = Excel::CellValue(Text(v));
      } else if (type == "b") {
        value = Excel::CellValue(Text(v) == "1");
      } else {
        // Takes "n", which is also the default, and every type not named above; text that does not
        // parse as a number leaves the cell unset.
        const auto d = ParseDouble(Text(v));
        if (!d) continue;
        value = Excel::CellValue(*d);
      }
      sheet.SetCell(Excel::SingleReference(static_cast<Int32>(r), static_cast<Int32>(col)), std::move(value));
      ++cells;
    }
  }
}

// True when there is a formula to look up but no cached point. Without a formula a workbook could
// not help, so the answer is false.
template <class Source>
bool ReferenceWithoutPoints(const std::optional<Source>& ref) {
  if (!ref || !ref->m_formula) return false;
  if (!ref->m_cache) return true;
  // The two cache types name their point lists differently, so the branch is chosen at compile
  // time and the other one is never instantiated.
  if constexpr (std::is_same_v<Source, FlowNumberReference>) {
    return ref->m_cache->m_number_points.empty();
  } else {
    return ref->m_cache->m_string_pts.empty();
  }
}

}  // namespace

// One such reference in any series is enough, be it values, x or y values, categories or the
// series name.
bool ChartNeedsWorkbook(const FlowChartSpace& space) {
  if (!space.m_chart || !space.m_chart->m_plot_area) return false;
  for (const auto& c : space.m_chart->m_plot_area->m_charts) {
    for (const FlowChartSeries& s : c->m_series) {
      if (s.m_values && ReferenceWithoutPoints(s.m_values->m_reference)) return true;
      if (s.m_y_values && ReferenceWithoutPoints(s.m_y_values->m_reference)) return true;
      if (s.m_x_values && ReferenceWithoutPoints(s.m_x_values->m_number_reference)) return true;
      if (s.m_categories && (ReferenceWithoutPoints(s.m_categories->m_string_reference) ||
                             ReferenceWithoutPoints(s.m_categories->m_number_reference)))
        return true;
      if (s.m_text && ReferenceWithoutPoints(s.m_text->m_reference)) return true;
    }
  }
  return false;
}

// Exceptions end here as a warning and a null result. A package without a readable workbook part,
// or without one readable sheet, gives null with no warning.
std::unique_ptr<EmbeddedChartWorkbook> ReadEmbeddedWorkbook(std::string_view bytes, DrawingContext& ctx) {
  try {
    // Declared ahead of the package, and so destroyed after it, because the filter is given a
    // pointer into these bytes.
    const std::string copy(bytes);
    OPC::Package package(std::make_unique<Filters::ExtBufInputFilter>(copy.data(), static_cast<UInt32>(copy.size())),
                         std::make_shared<SlabAllocator>(4096));
    const OPC::Relationships* root_rels = package.GetRelationshipsIfAny();
    if (root_rels == nullptr) return nullptr;
    OPC::Part* workbook_part =
        root_rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/officeDocument")));
    const auto workbook_xml = ReadPart(workbook_part);
    if (!workbook_xml) return nullptr;
    std::shared_ptr<ParserRoot> workbook = ParseXml(*workbook_xml, "workbook");
    std::vector<std::string> strings;
    // Without a shared-strings part the list stays empty, and cells of type "s" are then skipped.
    if (const auto sst = ReadPart(RelatedPartByType(workbook_part, "/sharedStrings"))) {
      std::shared_ptr<ParserRoot> root = ParseXml(*sst, "sst");
      for (const Node* si : Children(root->GetDocumentElement(), "si")) {
        if (strings.size() >= kMaxEmbeddedCells) break;
        strings.push_back(StringItemText(si));
      }
    }
    auto out = std::make_unique<EmbeddedChartWorkbook>();
    size_t cells = 0;
    Int32 index = 0;
    for (const Node* sheet : Children(Child(workbook->GetDocumentElement(), "sheets"), "sheet")) {
      const auto name = Attr(sheet, "name");
      const auto id = Attr(sheet, "id");
      if (!name || !id) continue;
      const auto xml = ReadPart(RelatedPart(workbook_part, StringRef(*id)));
      if (!xml) continue;
      auto provider = std::make_unique<Excel::MemoryCellValuesProvider>(*name);
      // The temporary tree lives to the end of this statement, which covers the whole read. A
      // sheet that is not well-formed throws and gives up the entire workbook, not just that
      // sheet.
      ReadSheetCells(ParseXml(*xml, "worksheet")->GetDocumentElement(), strings, *provider, cells);
      // Only sheets that were read take an index, so the numbers have no gaps. The raw pointer
      // stays good after the move below, as moving a unique_ptr does not move its object.
      out->m_names.AddSheet(index++, provider.get());
      out->m_sheets.push_back(std::move(provider));
    }
    if (out->m_sheets.empty()) return nullptr;
    return out;
  } catch (const Common::Exception& e) {
    ctx.Warn(std::string("Embedded chart workbook not read: ") + e.GetMessage());
  } catch (const std::exception& e) {
    // Outside bytes: whatever fails, the chart draws from its caches.
    ctx.Warn(std::string("Embedded chart workbook not read: ") + e.what());
  }
  return nullptr;
}

// Each part has its own try block, so a broken style does not cost the chart its colours, nor the
// reverse.
void CollectChartStyleParts(FlowChartSpace& space, std::string_view style_xml, std::string_view colors_xml,
                            DrawingContext& ctx) {
  if (!style_xml.empty() && style_xml.size() <= kMaxChartPartBytes) {
    try {
      std::shared_ptr<ParserRoot> root = ParseXml(std::string(style_xml), "chartStyle");
      auto style = std::make_shared<FlowChartStyle>();
      CollectChartStyle(*style, root->GetDocumentElement(), ctx);
      // The root is copied here before the next line moves it away. The space is only changed once
      // collecting has succeeded.
      style->m_root = root;
      space.m_root_chart_style = std::move(root);
      space.m_chart_style = std::move(style);
    } catch (const Common::Exception& e) {
      ctx.Warn(std::string("Chart style part left out: ") + e.GetMessage());
    }
  }
  if (!colors_xml.empty() && colors_xml.size() <= kMaxChartPartBytes) {
    try {
      std::shared_ptr<ParserRoot> root = ParseXml(std::string(colors_xml), "colorStyle");
      auto colors = std::make_shared<FlowChartColorStyle>();
      CollectColorStyle(*colors, root->GetDocumentElement());
      // A part without usable colours is not attached, as SeriesColor would have nothing to give.
      if (!colors->m_colors.empty()) space.m_color_style = std::move(colors);
    } catch (const Common::Exception& e) {
      ctx.Warn(std::string("Chart colour style part left out: ") + e.GetMessage());
    }
  }
}

// Preparation and colour resolution change the space itself and come before any box is added to
// the parent.
void ChartSpaceToFlow(FlowChartSpace& space, Int32 x, Int32 y, Int32 width, Int32 height, Layout::iContentNode& parent,
                      DrawingContext& ctx, Excel::WorkbookNames* workbook) {
  ChartBuildContext build;
  build.workbook = workbook;
  build.drawing = &ctx;
  PrepareChartSpace(space, build);
  ResolveColor(space, ctx);
  Layout::SimpleFloatingBox* box = parent.AddFloatingBox();
  box->SetSpaceFillingMode(Layout::SpaceFillingNone);
  box->SetXPosition(x);
  box->SetYPosition(y);
  // An empty or negative frame still gets a box of at least one unit; the user shapes below use
  // the size as passed in.
  box->SetWidth(std::max(1, width));
  box->SetHeight(std::max(1, height));
  Layout::SimpleChart& chart = *box->AddChart();
  chart.SetWidth(std::max(1, width)).SetHeight(std::max(1, height));
  space.ApplyTextDefaults(chart, build);
  BuildChartSpace(space, chart, build);
  // User shapes lie over the chart, placed in fractions of its box.
  for (const FlowChartSpace::UserShape& shape : space.m_user_shapes) {
    if (!shape.object) continue;
    // A copy, so the placement computed here does not alter the shape stored in the space.
    FlowDrawingObject object = *shape.object;
    FlowTransform xfrm = object.m_shape_properties.m_xfrm.value_or(FlowTransform());
    // With x 400, width 8000 and a shape from 0.25 to 0.75, the left edge is 2400 units or 762000
    // EMU, and the width 4000 units or 1270000 EMU. The offset x is included because the shape is
    // added to the parent, not to the chart's box.
    xfrm.m_x = static_cast<Int64>((x + shape.from_x * width) * kEmuPerFwip);
    xfrm.m_y = static_cast<Int64>((y + shape.from_y * height) * kEmuPerFwip);
    xfrm.m_cx = static_cast<Int64>((shape.to_x - shape.from_x) * width * kEmuPerFwip);
    xfrm.m_cy = static_cast<Int64>((shape.to_y - shape.from_y) * height * kEmuPerFwip);
    object.m_shape_properties.m_xfrm = xfrm;
    try {
      DrawingObjectToFlow(object, parent, ctx);
    } catch (const Common::Exception& e) {
      // Only the failing shape is lost; the loop goes on with the next.
      ctx.Warn(std::string("Chart user shape skipped: ") + e.GetMessage());
    }
  }
}

namespace {

// The pictures of the chart area's and plot area's picture fills, from the
// chart part's relationships.
void ReadFillPictures(FlowChartSpace& space, OPC::Part* part) {
  // The first pointer may be null and is checked in the loop. They point into the space, which is
  // safe to hold as the loop adds only to m_fill_pictures.
  std::vector<const FlowShapeProperties*> boxes{space.m_shape_properties ? &*space.m_shape_properties : nullptr};
  if (space.m_chart && space.m_chart->m_plot_area && space.m_chart->m_plot_area->m_shape_properties)
    boxes.push_back(&*space.m_chart->m_plot_area->m_shape_properties);
  for (const FlowShapeProperties* p : boxes) {
    if (p == nullptr || !p->m_fill.m_blip || p->m_fill.m_blip->m_picture_id.empty()) continue;
    const std::string& id = p->m_fill.m_blip->m_picture_id;
    // Both areas may use the same picture id; it is then read once.
    if (space.m_fill_pictures.count(id)) continue;
    if (std::optional<std::string> bytes = ReadPart(RelatedPart(part, StringRef(id))))
      space.m_fill_pictures.emplace(id, std::move(*bytes));
  }
}

}  // namespace

bool DrawChartFrame(const std::string& id, Int32 x, Int32 y, Int32 width, Int32 height, Layout::iContentNode& parent,
                    DrawingContext& ctx) {
  if (ctx.source_part == nullptr) {
    ctx.Warn("Chart " + id + " has no package to be read from; a placeholder stands in");
    return false;
  }
  OPC::Part* part = RelatedPart(ctx.source_part, StringRef(id));
  const std::optional<std::string> xml = ReadPart(part);
  if (!xml) {
    ctx.Warn("CHART_NOT_RESOLVED: chart " + id + " cannot be read; a placeholder stands in");
    return false;
  }
  try {
    std::shared_ptr<FlowChartSpace> space = CollectChartSpaceXml(*xml, ctx);
    // The part cannot be null here, since ReadPart returned its text.
    space->m_part_name = part->GetName().ToStdString();
    ReadFillPictures(*space, part);
    if (const auto theme = ReadPart(RelatedPartByType(part, "/themeOverride"))) CollectThemeOverride(*space, *theme);
    const auto style = ReadPart(RelatedPartByType(part, "/chartStyle"));
    const auto colors = ReadPart(RelatedPartByType(part, "/chartColorStyle"));
    // A missing part is passed as empty text, which CollectChartStyleParts skips.
    if (style || colors) CollectChartStyleParts(*space, style.value_or(std::string()), colors.value_or(std::string()), ctx);
    if (space->m_user_shapes_id) {
      if (const auto shapes = ReadPart(RelatedPart(part, StringRef(*space->m_user_shapes_id))))
        CollectUserShapes(*space, *shapes, ctx);
    }
    // A chart of a document or slide keeps its data in the workbook
    // embedded beside it: read it when the caches are empty.
    Excel::WorkbookNames* workbook = ctx.workbook;
    // Declared outside the block below because workbook may point into it until ChartSpaceToFlow
    // has returned.
    std::unique_ptr<EmbeddedChartWorkbook> embedded;
    // A workbook supplied by the context takes precedence. Otherwise the embedded package is
    // opened only if some reference lacks points, which spares unpacking it for charts with filled
    // caches.
    if (workbook == nullptr && space->m_external_data_id && ChartNeedsWorkbook(*space)) {
      if (const auto bytes = ReadPart(RelatedPart(part, StringRef(*space->m_external_data_id))))
        embedded = ReadEmbeddedWorkbook(*bytes, ctx);
      if (embedded) workbook = &embedded->Names();
    }
    ChartSpaceToFlow(*space, x, y, width, height, parent, ctx, workbook);
  } catch (const Common::Exception& e) {
    ctx.Warn(std::string("CHART_NOT_RESOLVED: chart ") + id + ": " + e.GetMessage() + "; a placeholder stands in");
    return false;
  }
  return true;
}

}  // namespace OOXML
}  // namespace kyv
