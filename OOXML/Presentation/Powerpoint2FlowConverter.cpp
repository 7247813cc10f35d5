/*
 * Turns an opened presentation package into a flow document that holds one page per shown slide,
 * or one per animation step in animation mode. The constructor reads what slides share: page size,
 * theme, table styles, the slide list with its layouts and masters, and embedded fonts. Slide
 * content is built later, one slide per BuildItem call, with m_next_slide and m_pages_built
 * recording how far the work has come. BuildSlide leaves the drawing to FlowSlideBuilder and
 * collects speaker notes by page index. CompleteWrittenPages can place those notes only once the
 * PDF pages exist.
 */
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Common/Exception.h"
#include "Filters/EmbeddedOpenTypeDecode.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Presentation/FlowSlideBuilder.h"
#include "OOXML/FlowStructsPowerpoint/FlowTableStyles.h"
#include "OOXML/FlowStructsPowerpoint/SlideConstructionContext.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLException.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "PDF/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "Common/UString.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/SchemaTables.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;
using PPT::FlowSlide;
using PPT::FlowSlideLayout;
using PPT::FlowSlideMaster;

// These two names travel in the thrown exceptions as the place of the failure.
constexpr char kFile[] = "OOXML/Powerpoint2FlowConverter";
constexpr char kConstructor[] = "kyv::OOXML::Powerpoint2FlowConverter::Powerpoint2FlowConverter";
// Pictures larger than this are left to the missing-picture frame.
constexpr UInt64 kMaxPictureBytes = UInt64(256) << 20;

// Accepts null, so a looked-up child or a part's root can be tested without a separate check. Only
// the local name counts; a namespace prefix makes no difference.
bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// Reads the leading decimal digits and ignores what follows, so "12pt" gives 12, while "pt" gives
// no value. A number beyond the 64-bit range comes back as the nearest limit, which is why callers
// clamp or range-check before they narrow the result.
std::optional<Int64> IntegerAttribute(const ParserBranchBase* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text->c_str(), &end, 10);
  if (end == text->c_str()) return std::nullopt;
  return static_cast<Int64>(v);
}

// The fallback applies only when the attribute is absent. Text that is present but not one of the
// three accepted words counts as false, whatever the fallback is.
bool BooleanAttribute(const ParserBranchBase* e, const char* name, bool fallback) {
  const std::optional<std::string> text = AttributeText(e, name);
  if (!text) return fallback;
  return *text == "1" || *text == "true" || *text == "on";
}

// The relationship id (r:id) of an element, which also has an unqualified
// "id" in some elements.
std::string RelationshipId(const ParserBranchBase* e) {
  // Elements come in two forms. An UnknownXML keeps its attributes as a list, where a nonzero
  // namespace index marks the qualified id; a typed element describes them in a table, whose row
  // leads to the member holding the value.
  if (e == nullptr) return {};
  if (const auto* unknown = dynamic_cast<const XML::UnknownXML*>(e)) {
    for (const auto& a : unknown->GetAttributes())
      if (a.local_name == StringRef("id") && a.ns_index != 0) return a.value.ToStdString();
    return {};
  }
  for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
    if (!(row.name == StringRef("id")) || row.qualified == 0) continue;
    auto* self = const_cast<ParserBranchBase*>(e);
    const void* holder = row.member(self);
    // The table lists the attributes an element may have, not those it was given, so the member
    // must be seen to be set before it is read as a string.
    if (!XML::IsSet(row.type, holder)) return {};
    const auto* text = static_cast<const XML::ST::StringBase*>(holder);
    return text->Get().ToStdString();
  }
  return {};
}

// Returns the part's whole content, or an empty string when there is none or when it is larger
// than limit. Callers cannot tell these cases apart and treat each of them as nothing to read.
std::string ReadPartBytes(OPC::Part* part, UInt64 limit) {
  if (part == nullptr || !part->HasContent()) return {};
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return {};
  std::vector<UInt8> bytes;
  Filters::FilterReader reader(stream.get());
  UInt8 chunk[16384];
  for (;;) {
    const UInt32 n = reader.Read(chunk, sizeof chunk);
    if (n == 0) break;
    // Checked before the chunk is appended, so the buffer never grows past limit. Content of
    // exactly limit bytes is still accepted.
    if (bytes.size() + n > limit) return {};
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return std::string(bytes.begin(), bytes.end());
}

// A clrMap (or overrideClrMapping) into a colour map.
void ReadColorMap(ColorMap& map, const ParserBranchBase* e) {
  // Only the names present on the element are written; entries already in the map for other names
  // stay as they are.
  if (e == nullptr) return;
  static const char* const kNames[] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
                                       "bg1",     "bg2",     "tx1",     "tx2",     "folHlink", "hlink"};
  for (const char* name : kNames)
    if (const std::optional<std::string> v = AttributeText(e, name)) map[name] = *v;
}

// A p:clrMapOvr: "use the master's" or an override map.
void ReadColorMapOverride(bool& use_master, ColorMap& map, const ParserBranchBase* root) {
  const ParserBranchBase* ovr = FindChild(root, "clrMapOvr");
  if (ovr == nullptr) return;
  // Without an override mapping, use_master keeps the value the caller gave it, and the map is not
  // touched.
  if (const ParserBranchBase* o = FindChild(ovr, "overrideClrMapping")) {
    use_master = false;
    ReadColorMap(map, o);
  }
}

// Stores six typefaces in one array, major fonts first, then minor, each in the order latin, ea,
// cs. The minor east Asian face, for example, has f = 1 and k = 1 and so lands at index 1 * 3 + 1
// = 4. A face that is not given becomes an empty string.
void ReadThemeFonts(FlowSlideMaster& master, const ParserBranchBase* theme) {
  const ParserBranchBase* scheme = FindChild(FindChild(theme, "themeElements"), "fontScheme");
  const ParserBranchBase* fonts[2] = {FindChild(scheme, "majorFont"), FindChild(scheme, "minorFont")};
  static const char* const kKinds[3] = {"latin", "ea", "cs"};
  for (size_t f = 0; f < 2; ++f)
    for (size_t k = 0; k < 3; ++k)
      master.m_typefaces[f * 3 + k] = AttributeText(FindChild(fonts[f], kKinds[k]), "typeface").value_or("");
  // The references are taken from the strings kept in the master, not from temporaries, and only
  // after all six have been stored. Changing m_typefaces later would call for setting m_fonts
  // again.
  const auto ref = [&](size_t i) { return StringRef(master.m_typefaces[i]); };
  master.m_fonts.major.latin = ref(0), master.m_fonts.major.east_asian = ref(1),
  master.m_fonts.major.complex_script = ref(2);
  master.m_fonts.minor.latin = ref(3), master.m_fonts.minor.east_asian = ref(4),
  master.m_fonts.minor.complex_script = ref(5);
}

// A themeable line of a table style's cell borders: a:ln or a:lnRef.
std::optional<PPT::FlowThemeableLine> ReadThemeableLine(const ParserBranchBase* side) {
  // No value means that the style does not mention this side. A side element that is present gives
  // a value even when it holds neither a line nor a reference, so the two cases remain distinct.
  if (side == nullptr) return std::nullopt;
  PPT::FlowThemeableLine out;
  if (const ParserBranchBase* ln = FindChild(side, "ln")) {
    FlowOutline line;
    CollectLine(line, ln);
    out.m_line = line;
  }
  if (const ParserBranchBase* ref = FindChild(side, "lnRef")) {
    PPT::FlowLineReference r;
    // Clamped as a signed number before the cast; otherwise an idx of -1 would turn into a huge
    // unsigned index instead of 0.
    if (const std::optional<Int64> idx = IntegerAttribute(ref, "idx")) r.m_index = static_cast<UInt32>(std::clamp<Int64>(*idx, 0, 100000));
    FlowSolidFill color;
    CollectColorChoice(color, ref);
    if (color.IsPresent()) {
      // The reference's own colour travels as the solid fill of an otherwise untouched outline.
      // When no colour was found, m_line is left alone.
      FlowOutline carrier;
      carrier.m_solid_fill = color;
      r.m_line = carrier;
    }
    out.m_line_reference = r;
  }
  return out;
}

// One part of a tblStyle (wholeTbl, firstRow ...): its cell style (borders,
// fill or fill reference) and text style (bold, italic, colour).
// A style's a:fillRef: the theme fill it names, in the colour it gives.
PPT::FlowFillReference ReadFillReference(const ParserBranchBase* ref) {
  // Follows the same pattern as the line reference above: a clamped index, plus a fill that is set
  // only when the reference brings a colour of its own.
  PPT::FlowFillReference r;
  if (const std::optional<Int64> idx = IntegerAttribute(ref, "idx")) r.m_index = static_cast<UInt32>(std::clamp<Int64>(*idx, 0, 100000));
  FlowSolidFill color;
  CollectColorChoice(color, ref);
  if (color.IsPresent()) {
    FlowFillProperties carrier;
    carrier.SetSolid(color);
    r.m_fill = carrier;
  }
  return r;
}

// Returns null when the style has no such part, which lets the caller keep whatever the slot
// already holds. Cell style and text style are likewise set only when their elements exist.
std::shared_ptr<PPT::FlowTableStyleItem> ReadTableStylePart(const ParserBranchBase* part) {
  if (part == nullptr) return nullptr;
  auto item = std::make_shared<PPT::FlowTableStyleItem>();
  if (const ParserBranchBase* tc = FindChild(part, "tcStyle")) {
    PPT::FlowTableCellStyle cell;
    if (const ParserBranchBase* borders = FindChild(tc, "tcBdr")) {
      PPT::FlowTableCellBorders b;
      b.m_left = ReadThemeableLine(FindChild(borders, "left"));
      b.m_right = ReadThemeableLine(FindChild(borders, "right"));
      b.m_top = ReadThemeableLine(FindChild(borders, "top"));
      b.m_bottom = ReadThemeableLine(FindChild(borders, "bottom"));
      b.m_inside_h = ReadThemeableLine(FindChild(borders, "insideH"));
      b.m_inside_v = ReadThemeableLine(FindChild(borders, "insideV"));
      cell.m_borders = b;
    }
    if (const ParserBranchBase* fill = FindChild(tc, "fill")) {
      FlowFillProperties f;
      // The fill is stored only if CollectFill reports that it found one; an explicit fill and a
      // fill reference can both end up on the same cell style.
      if (CollectFill(f, fill)) cell.m_fill = f;
    }
    if (const ParserBranchBase* ref = FindChild(tc, "fillRef")) cell.m_fill_reference = ReadFillReference(ref);
    item->m_cell_style = cell;
  }
  if (const ParserBranchBase* tx = FindChild(part, "tcTxStyle")) {
    PPT::FlowTableTextStyle text;
    // Bold and italic have three states here: an absent attribute leaves the member unset, "on"
    // sets it to true, and other text sets it to false.
    if (const std::optional<std::string> b = AttributeText(tx, "b")) text.m_bold = *b == "on";
    if (const std::optional<std::string> i = AttributeText(tx, "i")) text.m_italic = *i == "on";
    FlowSolidFill color;
    CollectColorChoice(color, tx);
    if (color.IsPresent()) text.m_color = color;
    item->m_text_style = text;
  }
  return item;
}

}  // namespace

// Adds to the styles map instead of replacing it, so entries under ids that the list does not
// mention are kept. Styles without an id are skipped, as nothing could refer to them.
void ReadTableStyleList(const ParserBranchBase* list, TableStyleMap& styles) {
  if (list == nullptr) return;
  for (const ParserBranchBase* style : list->GetChildren()) {
    if (!Is(style, "tblStyle")) continue;
    const std::string id = AttributeText(style, "styleId").value_or("");
    if (id.empty()) continue;
    // A style id given twice: the later element is read into the same entry.
    auto& entry = styles[id];
    // Work goes on in a copy of the earlier record, and the map entry is replaced at the end.
    // Anyone already holding the old shared record sees no change, and parts missing from the
    // later element keep their earlier values.
    auto record = entry ? std::make_shared<PPT::FlowTableStyles>(*entry) : std::make_shared<PPT::FlowTableStyles>();
    // Pairs each element name with the record member it fills, so that one loop serves them all. A
    // further table part needs just another row here.
    const struct {
      const char* name;
      std::shared_ptr<PPT::FlowTableStyleItem> PPT::FlowTableStyles::*slot;
    } parts[] = {{"wholeTbl", &PPT::FlowTableStyles::m_whole_tbl}, {"band1H", &PPT::FlowTableStyles::m_band1_h},
                 {"band2H", &PPT::FlowTableStyles::m_band2_h},     {"band1V", &PPT::FlowTableStyles::m_band1_v},
                 {"band2V", &PPT::FlowTableStyles::m_band2_v},     {"lastCol", &PPT::FlowTableStyles::m_last_col},
                 {"firstCol", &PPT::FlowTableStyles::m_first_col}, {"lastRow", &PPT::FlowTableStyles::m_last_row},
                 {"firstRow", &PPT::FlowTableStyles::m_first_row}, {"neCell", &PPT::FlowTableStyles::m_ne_cell},
                 {"nwCell", &PPT::FlowTableStyles::m_nw_cell},     {"seCell", &PPT::FlowTableStyles::m_se_cell},
                 {"swCell", &PPT::FlowTableStyles::m_sw_cell}};
    for (const auto& part : parts)
      if (auto item = ReadTableStylePart(FindChild(style, part.name))) (*record).*part.slot = item;
    if (const ParserBranchBase* bg = FindChild(style, "tblBg")) {
      auto background = std::make_shared<PPT::FlowTableBackground>();
      FlowFillProperties f;
      if (CollectFill(f, bg)) background->m_fill = f;
      if (const ParserBranchBase* ref = FindChild(bg, "fillRef")) background->m_fill_reference = ReadFillReference(ref);
      record->m_tbl_bg = background;
    }
    entry = record;
  }
}

// Throws when the main part has no usable root, when that root is not a presentation, or when the
// slide size is missing or out of range. Trouble with a theme, slide, layout or font decoding is
// reported as a warning instead, and the conversion carries on.
Powerpoint2FlowConverter::Powerpoint2FlowConverter(PPTXFile& file, const OfficeToPDFOptions* options,
                                                   Layout::ConversionRunInfo* run_info,
                                                   PresentationFontSource font_source)
    : FlowConverterBase(options, run_info, 0), m_file(file), m_font_source(std::move(font_source)) {
  // Items the package skipped while opening are the run's warnings too.
  if (const OPC::Package* package = file.GetPackage())
    for (const std::string& w : package->GetWarnings()) Warn(w);
  m_main = file.GetMainDocumentPart();
  m_presentation = PPTXFile::PartRoot(m_main);
  if (m_presentation == nullptr)
    throw OOXMLBadOfficeDocException("m_presentation", __LINE__, kFile, kConstructor, "Not a valid pptx file");
  if (!Is(m_presentation, "presentation"))
    throw OOXMLBadOfficeDocException("m_presentation->Root().Child_presentation()", __LINE__, kFile, kConstructor,
                                     "Malformed pptx file!");

  // The slide size, within what the format allows: a page of zero or of
  // hundreds of thousands of points is no presentation.
  const ParserBranchBase* size = FindChild(m_presentation, "sldSz");
  const std::optional<Int64> cx = IntegerAttribute(size, "cx"), cy = IntegerAttribute(size, "cy");
  const auto valid = [](const std::optional<Int64>& v) { return v && *v >= kMinSlideSideEmu && *v <= kMaxSlideSideEmu; };
  if (size == nullptr || !valid(cx) || !valid(cy))
    throw OOXMLBadOfficeDocException("slide_size", __LINE__, kFile, kConstructor, "What is the size of this pptx file!?");
  // Sizes are kept in inches, at 914400 EMU to the inch, and multiplied by 72 where points are
  // needed. A width of 9144000 EMU gives 10 inches and a page 720 points wide.
  m_slide_width = static_cast<double>(*cx) / 914400.0;
  m_slide_height = static_cast<double>(*cy) / 914400.0;

  Layout::SimpleFlowDocument& doc = *m_flowdoc;
  // Presentation programs never hyphenate.
  doc.SetAutoHyphenation(false);
  Layout::SimpleSectionDescription& section = doc.GetDefaultSectionDescription();
  section.SetPageSize(m_slide_width * 72, m_slide_height * 72);
  // Slides place their content from the page's edge, so the section must not add margins of its
  // own.
  section.SetMargins(0, 0, 0, 0);
  m_pagination->SetDefaultSectionDescription(section);
  if (Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle()) {
    base->SetFontFace(StringRef("Calibri"));
    base->SetFontSize(18);
    base->SetDefaultTabStop(72);
  }

  if (const std::optional<Int64> first = IntegerAttribute(m_presentation, "firstSlideNum"))
    m_first_slide_number = static_cast<Int32>(std::clamp<Int64>(*first, 0, 9999));
  m_default_text_style = FindChild(m_presentation, "defaultTextStyle");

  OPC::Part* theme = PPTXFile::RelatedPart(m_main, "/theme");
  // The default goes in first, so that a missing, empty, oversized or unreadable theme part still
  // leaves a theme to work with. The assignment below happens only if ReadTheme returns without
  // throwing.
  m_theme = DefaultTheme();
  m_theme_part = theme;
  if (theme != nullptr) {
    try {
      const std::string xml = ReadPartBytes(theme, UInt64(64) << 20);
      if (!xml.empty()) m_theme = ReadTheme(xml);
    } catch (const Common::Exception& e) {
      Warn(std::string("The presentation theme could not be read: ") + e.GetMessage());
    }
  }

  if (OPC::Part* styles = PPTXFile::RelatedPart(m_main, "/tableStyles")) {
    if (const ParserBranchBase* list = PPTXFile::PartRoot(styles); Is(list, "tblStyleLst"))
      ReadTableStyleList(list, m_table_styles);
  }

  // The order matters: PopulateSlideObjects walks the slides gathered here, and the page estimate
  // takes their count. It is only an estimate, since a slide with several animation steps makes
  // several pages.
  ReadSlideList();
  m_pagination->SetExpectedNumPages(static_cast<Int32>(std::min<size_t>(m_slides.size(), 0x7FFFFFFF)));
  PopulateSlideObjects();
  ReadEmbeddedFonts();
}

Powerpoint2FlowConverter::~Powerpoint2FlowConverter() = default;

// Fills m_slides in presentation order with the slides that are readable and shown. Without a
// slide list the presentation simply has no slides.
void Powerpoint2FlowConverter::ReadSlideList() {
  const ParserBranchBase* list = FindChild(m_presentation, "sldIdLst");
  if (list == nullptr) return;
  OPC::Relationships* rels = m_main->GetRelationshipsIfAny();
  size_t number = 0;
  for (const ParserBranchBase* entry : list->GetChildren()) {
    if (!Is(entry, "sldId")) continue;
    // Counts every sldId entry, including hidden and unreadable ones, so the number in a warning
    // is the position in the presentation's list and not an index into m_slides.
    ++number;
    const std::string id = RelationshipId(entry);
    OPC::Part* part = rels != nullptr && !id.empty() ? rels->GetTargetPartById(StringRef(id)) : nullptr;
    std::string why;
    const ParserBranchBase* root = PPTXFile::PartRoot(part, &why);
    if (root != nullptr && !Is(root, "sld")) why = "its root element is not a slide";
    if (root == nullptr || !Is(root, "sld")) {
      // One unreadable slide is reported and passed over, named by its
      // number and part with the reason; the others convert.
      std::string name = "Slide " + std::to_string(number) + " (";
      if (part != nullptr) {
        const std::string part_name = part->GetName().ToStdString();
        name += (part_name.size() > 1 && part_name[0] == '/' ? part_name.substr(1) : part_name) + ", ";
      }
      name += id.empty() ? std::string("without a relationship id") : id;
      // These two reasons replace whatever PartRoot reported, because a missing id or target
      // explains the failure better than the absent root that follows from it.
      if (id.empty()) why = "it has no relationship id";
      else if (part == nullptr) why = "no part of the package is its target";
      Warn(name + ") is left out: " + why);
      if (GetRunInfo() != nullptr) GetRunInfo()->AddError("Malformed pptx document! (slide " + id + ")");
      continue;
    }
    // A slide counts as shown unless its show attribute says otherwise. Hidden slides are dropped
    // without a warning and get neither a page nor an anchor.
    if (!BooleanAttribute(root, "show", true)) continue;
    auto slide = std::make_unique<FlowSlide>();
    slide->m_relationship_id = id;
    slide->m_part = part;
    slide->m_root = root;
    // Must run before the push_back, since the anchor is the slide's index plus one: the first
    // kept slide gets 1. If two entries name the same part, emplace keeps the anchor of the first.
    m_slide_anchors.emplace(part, static_cast<Int32>(std::min<size_t>(m_slides.size(), 0x3FFFFFFF)) + 1);
    m_slides.push_back(std::move(slide));
  }
}

// Reads each master part once and hands out the same shared object to every layout that uses it.
// Null means that the part is absent or is not a slide master.
std::shared_ptr<FlowSlideMaster> Powerpoint2FlowConverter::ReadMaster(OPC::Part* part) {
  if (part == nullptr) return nullptr;
  if (auto it = m_masters.find(part); it != m_masters.end()) return it->second;
  std::shared_ptr<FlowSlideMaster> master;
  const ParserBranchBase* root = PPTXFile::PartRoot(part);
  if (root != nullptr && Is(root, "sldMaster")) {
    master = std::make_shared<FlowSlideMaster>();
    master->m_part = part;
    master->m_root = root;
    ReadColorMap(master->m_color_map, FindChild(root, "clrMap"));
    if (const ParserBranchBase* styles = FindChild(root, "txStyles")) {
      master->m_title_style = FindChild(styles, "titleStyle");
      master->m_body_style = FindChild(styles, "bodyStyle");
      master->m_other_style = FindChild(styles, "otherStyle");
    }
    if (OPC::Part* theme = PPTXFile::RelatedPart(part, "/theme")) {
      // Set before the theme is read, so the part remains known even if reading it fails. An
      // exception from ReadTheme also skips the theme fonts.
      master->m_theme_part = theme;
      try {
        const std::string xml = ReadPartBytes(theme, UInt64(64) << 20);
        if (!xml.empty()) master->m_theme = ReadTheme(xml);
        ReadThemeFonts(*master, PPTXFile::PartRoot(theme));
      } catch (const Common::Exception& e) {
        Warn(std::string("A slide master's theme could not be read: ") + e.GetMessage());
      }
    }
  }
  // Failures are stored as well: a null entry keeps a bad part from being read again for the next
  // layout.
  m_masters[part] = master;
  return master;
}

// Works like ReadMaster, with one result per part and null for an unusable one. As the result is
// cached, the warning about a missing master appears once per layout, however many slides use it.
std::shared_ptr<FlowSlideLayout> Powerpoint2FlowConverter::ReadLayout(OPC::Part* part) {
  if (part == nullptr) return nullptr;
  if (auto it = m_layouts.find(part); it != m_layouts.end()) return it->second;
  std::shared_ptr<FlowSlideLayout> layout;
  const ParserBranchBase* root = PPTXFile::PartRoot(part);
  if (root != nullptr && Is(root, "sldLayout")) {
    layout = std::make_shared<FlowSlideLayout>();
    layout->m_part = part;
    layout->m_root = root;
    ReadColorMapOverride(layout->m_use_master_mapping, layout->m_override, root);
    layout->m_master = ReadMaster(PPTXFile::RelatedPart(part, "/slideMaster"));
    if (!layout->m_master) Warn("A slide layout's master is missing or malformed; its slides are drawn without it");
  }
  m_layouts[part] = layout;
  return layout;
}

// Links each slide to its layout, and through that to its master. Slides with the same layout
// share one object, so nothing that belongs to a single slide may be stored in it.
void Powerpoint2FlowConverter::PopulateSlideObjects() {
  for (const std::unique_ptr<FlowSlide>& slide : m_slides) {
    ReadColorMapOverride(slide->m_use_master_mapping, slide->m_override, slide->m_root);
    // A missing level is left out of that slide alone.
    slide->m_layout = ReadLayout(PPTXFile::RelatedPart(slide->m_part, "/slideLayout"));
    if (!slide->m_layout)
      Warn("Slide " + slide->m_relationship_id + " has no readable layout; it is drawn without layout and master");
    slide->m_notes_part = PPTXFile::RelatedPart(slide->m_part, "/notesSlide");
  }
}

void Powerpoint2FlowConverter::ReadEmbeddedFonts() {
  OPC::Relationships* rels = m_main->GetRelationshipsIfAny();
  for (const ParserBranchBase* list : m_presentation->GetChildren()) {
    if (!Is(list, "embeddedFontLst")) continue;
    for (const ParserBranchBase* entry : list->GetChildren()) {
      if (!Is(entry, "embeddedFont")) continue;
      const std::optional<std::string> typeface = AttributeText(FindChild(entry, "font"), "typeface");
      if (!typeface || typeface->empty()) continue;
      // Faces by style: bold 0, bold italic 1, italic 2, regular 3.
      static const char* const kStyles[4] = {"bold", "boldItalic", "italic", "regular"};
      std::string ids[4];
      for (size_t k = 0; k < 4; ++k) ids[k] = RelationshipId(FindChild(entry, kStyles[k]));
      // Goes through the faces in the order regular, bold, italic, bold italic, and the two flags
      // are derived from the index: k = 1 gives both, k = 3 neither.
      for (size_t k : {size_t{3}, size_t{0}, size_t{2}, size_t{1}}) {
        const bool bold = k == 0 || k == 1, italic = k == 1 || k == 2;
        // A style without an id of its own borrows the regular face. With only regular and bold
        // given, italic and bold italic are registered under their own flags with the regular
        // font's data; without a regular face, a missing style is skipped.
        const std::string& id = !ids[k].empty() ? ids[k] : ids[3];
        if (id.empty()) continue;
        std::vector<UInt8> data;
        OPC::Part* part = rels != nullptr ? rels->GetTargetPartById(StringRef(id)) : nullptr;
        if (part != nullptr && part->HasContent()) {
          std::string why;
          try {
            Filters::EmbeddedOpenTypeDecode decode(part->GetContent()->GetStream(), 256);
            Filters::FilterReader reader(&decode);
            reader.ReadAll(data);
          } catch (const Common::Exception& e) {
            // A decoder that throws midway may leave part of a font behind. Clearing it makes the
            // emptiness tests below treat this as a failure and give the font source its turn.
            data.clear();
            why = e.GetMessage();
          }
          // The fallback stays, but a font that does not decode is reported.
          if (data.empty())
            Warn("Embedded font \"" + *typeface + "\" could not be decoded" + (why.empty() ? std::string() : " (" + why + ")") +
                 "; a substitute is used");
        } else {
          Warn("Embedded font \"" + *typeface + "\" names a missing part; a substitute is used");
        }
        // The caller's font source is asked only when the package gave no usable data. Its bytes
        // are copied, because the vector is shared and the data is moved into the document
        // afterwards.
        if (data.empty() && m_font_source) {
          if (std::shared_ptr<std::vector<UInt8>> given = m_font_source(*typeface, bold, italic)) data = *given;
        }
        if (!data.empty()) m_flowdoc->AddEmbeddedFont(StringRef(*typeface), bold, italic, std::move(data));
      }
    }
  }
}

// Adds the pictures of a legacy drawing part to out, keyed by LegacyPictureKey of the shape id. A
// drawing without relationships is skipped at once, since its images could not be resolved.
void Powerpoint2FlowConverter::AddLegacyPictures(OPC::Part* drawing, std::map<std::string, std::string>& out) {
  OPC::Relationships* rels = drawing != nullptr ? drawing->GetRelationshipsIfAny() : nullptr;
  const ParserBranchBase* root = rels != nullptr ? PPTXFile::PartRoot(drawing) : nullptr;
  if (root == nullptr) return;
  // Each shape's first image, by the shape's id (the spid embedded objects
  // name); only shapes that an object may stand for are kept.
  for (XML::DescendantIterator shapes(const_cast<ParserBranchBase*>(root)); !shapes.AtEnd(); shapes.Next()) {
    const ParserBranchBase* shape = shapes.Current();
    if (!Is(shape, "shape")) continue;
    const std::optional<std::string> id = AttributeText(shape, "id");
    const ParserBranchBase* image = FindChild(shape, "imagedata");
    // The first shape that yields picture bytes wins. A shape whose image turns out empty or too
    // large leaves no entry, so a later shape with the same key can still fill it.
    if (!id || id->empty() || image == nullptr || out.count(LegacyPictureKey(*id)) != 0) continue;
    std::optional<std::string> rel = AttributeText(image, "relid");
    if (!rel) rel = AttributeText(image, "id");
    if (!rel) continue;
    OPC::Part* target = rels->GetTargetPartById(StringRef(*rel));
    std::string bytes = ReadPartBytes(target, kMaxPictureBytes);
    if (!bytes.empty()) out.emplace(LegacyPictureKey(*id), std::move(bytes));
  }
}

// Returns the part's pictures, keyed by relationship id, together with those of its legacy
// drawings under their shape keys. The map is filled on the first request and kept in m_pictures,
// so later calls do not read the package again.
const std::map<std::string, std::string>& Powerpoint2FlowConverter::PartPictures(OPC::Part* part) {
  // The entry is created before anything is read, so a part without relationships or pictures is
  // remembered as empty. A null part gets an empty map too, which allows a reference to be
  // returned in every case.
  auto [it, added] = m_pictures.try_emplace(part);
  if (!added || part == nullptr) return it->second;
  OPC::Relationships* rels = part->GetRelationshipsIfAny();
  if (rels == nullptr) return it->second;
  // Asks for internal relationships only; linked pictures outside the package are not looked up
  // here.
  for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::Internal())) {
    const StringRef type = rel.GetType();
    if (type.EndsWith(StringRef("/vmlDrawing"))) {
      AddLegacyPictures(rels->GetTargetPart(rel), it->second);
      continue;
    }
    if (!type.EndsWith(StringRef("/image")) && !type.EndsWith(StringRef("/hdphoto"))) continue;
    OPC::Part* target = rels->GetTargetPart(rel);
    std::string bytes = ReadPartBytes(target, kMaxPictureBytes);
    if (!bytes.empty()) it->second.emplace(rel.GetId().ToStdString(), std::move(bytes));
  }
  return it->second;
}

// The converter owns each context, and holding it by pointer keeps its address valid while
// m_contexts grows. The context in turn points to the converter's anchors and table styles, so it
// must not be used after the converter is gone.
PPT::SlideConstructionContext& Powerpoint2FlowConverter::NewContext() {
  m_contexts.push_back(std::make_unique<PPT::SlideConstructionContext>());
  PPT::SlideConstructionContext& ctx = *m_contexts.back();
  ctx.run_info = GetRunInfo();
  ctx.m_default_text_style = m_default_text_style;
  ctx.m_slide_anchors = &m_slide_anchors;
  ctx.table_styles = &m_table_styles;
  return ctx;
}


// Builds all slides still outstanding before returning. The document stays owned by the converter,
// as it does in GetPartialFlowDoc.
Layout::SimpleFlowDocument* Powerpoint2FlowConverter::GetFlowDoc() {
  GetRemainingFlowDoc();
  return m_flowdoc.get();
}

Layout::SimpleFlowDocument* Powerpoint2FlowConverter::GetPartialFlowDoc() {
  // Each call adds up to two slides; once all are built, BuildItem does nothing and the document
  // is returned as it stands.
  BuildItem();
  BuildItem();
  return m_flowdoc.get();
}

void Powerpoint2FlowConverter::GetRemainingFlowDoc() {
  while (!IsFinished()) BuildItem();
}

// The argument is a total since the start, not a number of further pages. With 5 pages built and 3
// asked for, one more slide is still built; with 8 asked for, slides are added until at least 8
// pages exist.
void Powerpoint2FlowConverter::BuildForPages(Int32 pages) {
  // At least one slide per call, so that a request always moves on.
  do {
    BuildItem();
  } while (!IsFinished() && m_pages_built < pages);
}

Layout::iContentNode* Powerpoint2FlowConverter::BuildItem() {
  if (IsFinished()) return nullptr;
  Layout::iContentNode* node = m_flowdoc->GetCurrentSection();
  if (node == nullptr) return nullptr;
  // Moves on before the slide is built, so that an exception leaving BuildSlide does not make the
  // next call add the same slide again.
  const size_t index = m_next_slide++;
  m_pages_built += BuildSlide(index, *node);
  return node;
}

// Returns the number of pages made, which is at least one. Reading the steps, setting the anchor,
// drawing and closing the page are guarded separately, so a failure in one is reported and the
// others still run.
Int32 Powerpoint2FlowConverter::BuildSlide(size_t index, Layout::iContentNode& node) {
  const FlowSlide& slide = *m_slides[index];
  const bool last = index + 1 == m_slides.size();
  // Counts shown slides from the presentation's first number: index 2 with a first number of 5 is
  // slide 7. The cap on the index keeps the sum within Int32.
  const Int32 number = static_cast<Int32>(std::min<size_t>(index, 0x3FFFFFFF)) + m_first_slide_number;
  Int32 pages = 0;
  const auto report = [&](const std::string& what) {
    const std::string text = "Slide " + std::to_string(number) + " could not be converted completely: " + what;
    WarnAlways(text);
    if (GetRunInfo() != nullptr) GetRunInfo()->AddError(text);
  };
  std::vector<std::set<UInt32>> steps;
  try {
    if (FindChild(slide.m_root, "cSld") == nullptr)
      throw OOXMLBadOfficeDocException("slide_data", __LINE__, kFile, "kyv::OOXML::Powerpoint2FlowConverter::BuildSlide",
                                       "Malformed pptx document!");
    if (AnimationMode()) {
      bool capped = false;
      steps = ReadAnimationSteps(slide.m_root, capped);
      if (capped) Warn("Slide " + std::to_string(number) + " has more animation than is drawn; the steps are capped");
    }
  } catch (const Common::Exception& e) {
    report(e.GetMessage());
  } catch (const std::bad_alloc&) {
    report("out of memory");
  }
  // One empty step stands for the slide without animation. It also covers a failure above, so that
  // even a malformed slide keeps its page and the pages after it do not shift.
  if (steps.empty()) steps.emplace_back();
  // The slide's page is the destination of links to its part.
  try {
    // Placed once, ahead of the step loop, so a slide with several steps has a single destination.
    // The tiny box takes no space from the content; for anchor 3 the structure tag reads
    // "<<#NonStruct::3>>".
    if (auto it = m_slide_anchors.find(slide.m_part); it != m_slide_anchors.end()) {
      Layout::SimpleFloatingBox* box = node.AddFloatingBox();
      box->SetSpaceFillingMode(Layout::SpaceFillingNone);
      box->SetXPosition(0);
      box->SetYPosition(0);
      box->SetWidth(1);
      box->SetHeight(1);
      Layout::SimpleFixedContentElement* mark = box->AddFixedContentElement();
      mark->SetFrameSide(2, 1);
      mark->SetFrameSide(3, 1);
      std::string tag = "<<#NonStruct::";
      tag += std::to_string(it->second);
      tag += ">>";
      mark->GetContentSink().BeginStructure(StringRef(tag));
      mark->GetContentSink().EndStructure(StringRef(tag));
    }
  } catch (const Common::Exception& e) {
    report(e.GetMessage());
  }
  for (size_t s = 0; s < steps.size(); ++s) {
    try {
      if (FindChild(slide.m_root, "cSld") != nullptr) {
        FlowSlideBuilder builder(*this, slide, number);
        builder.Build(node, steps[s]);
      }
    } catch (const Common::Exception& e) {
      report(e.GetMessage());
    } catch (const std::bad_alloc&) {
      report("out of memory");
    }
    // The page stays, with what was drawn of it.
    try {
      // Runs even if the drawing failed, as otherwise the next slide would continue on this page.
      // Only the last step of the last slide goes without a break, which would leave a blank page
      // at the end: if that slide has two steps, the first breaks and the second does not.
      CloseSlidePage(slide, node, !(last && s + 1 == steps.size()));
    } catch (const Common::Exception& e) {
      report(e.GetMessage());
    }
    ++pages;
  }
  if (DisplaySpeakerNotes() && slide.m_notes_part != nullptr) {
    try {
      // BuildItem adds this slide's pages only after the return, so m_pages_built is still the
      // zero-based index of the slide's first page. If the first slide made three pages, the
      // second slide's note gets index 3.
      BuildNotes(slide, m_pages_built);
    } catch (const Common::Exception& e) {
      Warn("The speaker notes of slide " + std::to_string(number) + " could not be read: " + e.GetMessage());
    }
  }
  return pages;
}

void Powerpoint2FlowConverter::CloseSlidePage(const FlowSlide& slide, Layout::iContentNode& node, bool page_break) {
  Layout::SimpleFlowDocument& doc = *m_flowdoc;
  Layout::SimpleParagraphStyle ps;
  if (const Layout::iParagraphStyle* d = doc.GetDefaultParagraphStyle()) ps.CopyFrom(*d);
  Layout::SimpleParagraph* p = node.AddParagraph(doc.GetStyleManager().CreateParagraphStyle(ps), 0, Layout::Where(-1));
  (void)slide;
  // The form feed in the closing paragraph is what starts the next page.
  if (page_break) p->AddTextRun(StringRef("\f"));
}

void Powerpoint2FlowConverter::BuildNotes(const FlowSlide& slide, Int32 page_index) {
  // Without a list to collect into, the notes part is not even opened.
  if (!m_notes) return;
  const ParserBranchBase* notes = PPTXFile::PartRoot(slide.m_notes_part);
  const ParserBranchBase* tree = FindChild(FindChild(notes, "cSld"), "spTree");
  if (tree == nullptr) return;
  // The notes are the text of the body placeholders; the slide image, the
  // number, header, footer and date are the notes page's own furniture.
  std::string text;
  for (const ParserBranchBase* shape : tree->GetChildren()) {
    if (!Is(shape, "sp")) continue;
    const ParserBranchBase* ph = FindChild(FindChild(FindChild(shape, "nvSpPr"), "nvPr"), "ph");
    // A placeholder without a type is read as a body, whereas a shape without any placeholder is
    // passed over by the test below.
    const std::string type = ph != nullptr ? AttributeText(ph, "type").value_or("body") : std::string("body");
    if (ph == nullptr || type != "body") continue;
    const FlowTextBody body = CollectTextBody(FindChild(shape, "txBody"));
    for (const FlowDmlParagraph& para : body.m_paragraphs) {
      // The separator goes in only after some text, so leading empty paragraphs leave no blank
      // lines, while later ones do: "A", "" and "B" become "A", an empty line and "B".
      if (!text.empty()) text += '\n';
      for (const FlowDmlRun& run : para.runs) text += run.kind == FlowDmlRun::kLineBreak ? std::string("\n") : run.text;
    }
  }
  // Notes of white space alone are no notes.
  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return;
  m_notes->push_back(SpeakerNote{page_index, std::move(text)});
}

// To be called once the converted pages are in the document. first_page is the one-based number of
// the first of them, which allows for pages that stand before it.
void Powerpoint2FlowConverter::CompleteWrittenPages(PDF::PDFDoc& doc, int first_page) {
  if (m_notes) AddSpeakerNoteAnnotations(doc, first_page, *m_notes);
}

void AddSpeakerNoteAnnotations(PDF::PDFDoc& doc, Int32 first_page, const SpeakerNotes& notes) {
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  for (const SpeakerNote& note : notes) {
    // Note pages count from zero and PDF pages from one, so with first_page 1 a note at index 3
    // belongs to page 4. Numbers outside the document are skipped.
    const Int32 number = first_page + note.page;
    if (number < 1 || number > doc.GetPageCount()) continue;
    PDF::Page page = doc.GetPage(number);
    SDF::Obj* page_obj = page.GetSDFObj();
    if (page_obj == nullptr) continue;
    const PDF::Rect box = page.GetMediaBox();
    // Makes a 20 by 20 point icon, 4 points in from the top left corner; y grows upwards in PDF,
    // hence the offsets from y2. On a 720 by 540 page with its origin at zero it spans (4, 516) to
    // (24, 536).
    SDF::Obj* annot =
        PDF::Annot::Create(sdf, PDF::Annot::e_Text, PDF::Rect(box.x1 + 4, box.y2 - 24, box.x1 + 24, box.y2 - 4)).GetSDFObj();
    if (annot == nullptr) continue;
    annot->PutText("Contents", UString(note.text, TextEncoding::kUTF8));
    annot->PutText("T", UString(std::string("Presenter"), TextEncoding::kUTF8));
    annot->PutName("Name", "Comment");
    SDF::Obj* annots = page_obj->FindObj("Annots");
    // Annotations already on the page are kept by appending to their array; a new one is made only
    // if the entry is missing or is not an array. The note becomes part of the page with the
    // PushBack.
    if (annots == nullptr || !annots->IsArray()) annots = page_obj->PutArray("Annots");
    annots->PushBack(annot);
  }
}

}  // namespace OOXML
}  // namespace kyv
