/*
 * Turns theme XML into a FlowTheme and keeps the state that drawing code looks things up in: the
 * current theme, the colour map, the parts and the warnings. A context starts with the built-in
 * theme and can be given another through SetTheme; each change brings a new theme id. Scheme
 * colours resolve in two steps, from the name used in a drawing through the colour map to a slot
 * of the theme. The built-in theme goes through the same reader as a document's own.
 */
#include "OOXML/DrawingML/DrawingContext.h"

#include <atomic>

#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/schema/ParserRoot.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

// Every theme gets its own id, so a colour cached against one is never
// taken for another's.
UInt64 NextThemeId() {
  // The atomic counter gives contexts on different threads different ids. Counting starts at 1, so
  // 0 is not handed out.
  static std::atomic<UInt64> next{1};
  return next.fetch_add(1);
}

// The built-in theme, used when a document supplies none. The phClr entries are placeholders for
// the colour of the shape that refers to the style. Percentages are in thousandths, so 50000 is
// 50%; line widths are in EMU, so 12700 is 1 point; angles are in 60000ths of a degree, so 5400000
// is 90 degrees.
constexpr char kDefaultThemeXml[] =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
    "<a:themeElements><a:clrScheme name=\"Office\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Calibri Light\"/>"
    "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/>"
    "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme name=\"Office\"><a:fillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:lumMod val=\"110000\"/><a:satMod val=\"105000\"/>"
    "<a:tint val=\"67000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"50000\"><a:schemeClr val=\"phClr\"><a:lumMod val=\"105000\"/><a:satMod val=\"103000\"/>"
    "<a:tint val=\"73000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:lumMod val=\"105000\"/><a:satMod val=\"109000\"/>"
    "<a:tint val=\"81000\"/></a:schemeClr></a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
    "<a:gradFill rotWithShape=\"1\"><a:gsLst>"
    "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:satMod val=\"103000\"/><a:lumMod val=\"102000\"/>"
    "<a:tint val=\"94000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"50000\"><a:schemeClr val=\"phClr\"><a:satMod val=\"110000\"/><a:lumMod val=\"100000\"/>"
    "<a:shade val=\"100000\"/></a:schemeClr></a:gs>"
    "<a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"><a:lumMod val=\"99000\"/><a:satMod val=\"120000\"/>"
    "<a:shade val=\"78000\"/></a:schemeClr></a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>"
    "</a:fillStyleLst><a:lnStyleLst>"
    "<a:ln w=\"6350\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "<a:ln w=\"12700\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "<a:ln w=\"19050\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
    "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"95000\"/><a:satMod val=\"170000\"/></a:schemeClr>"
    "</a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"98000\"/></a:schemeClr></a:solidFill>"
    "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";

// Appends the fills in document order, which matters because shapes refer to theme fills by
// position. Children that CollectFillElement does not accept add nothing, and a missing list
// leaves the output as it was.
void ReadFillList(std::vector<FlowFillProperties>& out, const XML::ParserBranchBase* list) {
  if (list == nullptr) return;
  for (const XML::ParserBranchBase* c : list->GetChildren()) {
    FlowFillProperties fill;
    if (CollectFillElement(fill, c)) out.push_back(std::move(fill));
  }
}

}  // namespace

// Reads the name, the colour scheme and the format scheme; other parts, such as the font scheme,
// are passed over. Schemes that are absent leave the theme's initial values, while XML that does
// not parse throws an OOXMLException.
std::shared_ptr<const FlowTheme> ReadTheme(std::string_view xml) {
  auto theme = std::make_shared<FlowTheme>();
  // The filter works on this copy in place, so the copy is declared before the parser and outlives
  // it.
  std::string text(xml);
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                  StringRef("theme"));
  bool parsed = false;
  try {
    parsed = root.Parse(-1);
  } catch (const Common::Exception& e) {
    // Parser exceptions are wrapped so that they reach the caller as the same type as the failure
    // thrown below for a false result or a missing root element.
    throw OOXMLException(e);
  }
  const XML::ParserBranchBase* doc = root.GetDocumentElement();
  if (!parsed || doc == nullptr)
    throw OOXMLException("theme part parses", __LINE__, "OOXML/DrawingContext", __func__,
                         "The theme part is not well-formed XML");
  if (const auto name = AttributeText(doc, "name")) theme->m_name = *name;
  const XML::ParserBranchBase* elements = FindChild(doc, "themeElements");
  if (const XML::ParserBranchBase* scheme = FindChild(elements, "clrScheme")) {
    for (const XML::ParserBranchBase* c : scheme->GetChildren()) {
      if (c == nullptr) continue;
      // The element's name picks the slot and its child gives the colour: accent1 holding srgbClr
      // 4472C4 fills the accent1 slot. Elements that name no slot are skipped.
      const auto slot = ThemeSlotFromName(c->GetLocalName().ToStringView());
      if (!slot) continue;
      FlowSolidFill color;
      CollectColorChoice(color, c);
      // A colour that could not be resolved leaves the slot at its initial value. If a slot
      // appears twice, the later colour wins.
      if (color.m_resolved) theme->m_colors.m_colors[static_cast<UInt32>(*slot)] = *color.m_resolved;
    }
  }
  if (const XML::ParserBranchBase* format = FindChild(elements, "fmtScheme")) {
    ReadFillList(theme->m_format.m_fill_styles, FindChild(format, "fillStyleLst"));
    ReadFillList(theme->m_format.m_background_fill_styles, FindChild(format, "bgFillStyleLst"));
    if (const XML::ParserBranchBase* lines = FindChild(format, "lnStyleLst")) {
      for (const XML::ParserBranchBase* ln : lines->GetChildren()) {
        // Only ln elements count as line styles, so anything else between them does not shift the
        // positions of those that follow.
        if (ln == nullptr || !(ln->GetLocalName() == StringRef("ln"))) continue;
        FlowOutline line;
        CollectLine(line, ln);
        theme->m_format.m_line_styles.push_back(std::move(line));
      }
    }
    if (const XML::ParserBranchBase* effects = FindChild(format, "effectStyleLst")) {
      for (const XML::ParserBranchBase* style : effects->GetChildren()) {
        if (style == nullptr || !(style->GetLocalName() == StringRef("effectStyle"))) continue;
        // Every effectStyle adds one entry, even when it has no effectLst, which keeps the list
        // aligned with the positions that shapes refer to.
        theme->m_format.m_effect_styles.push_back(CollectEffectList(FindChild(style, "effectLst")));
      }
    }
  }
  return theme;
}

// The XML is parsed on the first call only, and the language makes that initialisation
// thread-safe. All callers share the one theme, which is const so that none of them can change it
// for the others.
std::shared_ptr<const FlowTheme> DefaultTheme() {
  static const std::shared_ptr<const FlowTheme> theme = ReadTheme(kDefaultThemeXml);
  return theme;
}

DrawingContext::DrawingContext() : m_theme(DefaultTheme()), m_theme_id(NextThemeId()) {}

// A null theme selects the built-in one, so the pointer is not left null. The id changes even when
// the same theme is set again, which stops colours cached under the old id from being used.
void DrawingContext::SetTheme(std::shared_ptr<const FlowTheme> theme) {
  m_theme = theme ? std::move(theme) : DefaultTheme();
  m_theme_id = NextThemeId();
}

// Replaces the whole map with the usual light-background assignment. Text colour tx1 goes to dk1
// and background bg1 to lt1, which are black and white in the built-in theme; accents and link
// colours map to themselves.
void DrawingContext::SetMasterColorMap() {
  color_map = {{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}, {"accent1", "accent1"},
               {"accent2", "accent2"}, {"accent3", "accent3"}, {"accent4", "accent4"}, {"accent5", "accent5"},
               {"accent6", "accent6"}, {"hlink", "hlink"}, {"folHlink", "folHlink"}};
}

void DrawingContext::Warn(std::string text) {
  // The run log has to be served first, because the next statement moves the text away. Without a
  // run log the warning is still kept in the context.
  if (run_info != nullptr) run_info->AddWarning(text);
  warnings.push_back(std::move(text));
}

// Returns a pointer into the parts map, not a copy, so it is good only while that entry stays in
// the map. Null means that there is no map or no such id.
const std::string* DrawingContext::FindPart(const std::string& id) const {
  if (parts == nullptr) return nullptr;
  const auto it = parts->find(id);
  return it == parts->end() ? nullptr : &it->second;
}

// After SetMasterColorMap, tx1 finds dk1 in the map and dk1 then gives the theme slot. A name
// without an entry gives nullopt, so callers must handle a colour that has no slot.
std::optional<ThemeSlot> DrawingContext::MapSchemeColor(ST::SchemeColorVal value) const {
  const auto it = color_map.find(SchemeColorName(value));
  if (it == color_map.end()) return std::nullopt;
  return ThemeSlotFromName(it->second);
}

}  // namespace OOXML
}  // namespace kyv
