#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationPartMapping.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/AnimationMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/HeaderFooterMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMasterStyleMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/MappingXml.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

using namespace xml;

using namespace PptFileFormat;
using OpenXmlLib::PresentationML::PresentationDocument;
using OpenXmlLib::PresentationML::SlideLayoutPart;
using OpenXmlLib::PresentationML::SlideMasterPart;

const std::string kXmlns = "http://www.w3.org/2000/xmlns/";

// Shape trees nested deeper than this are cut: each level costs stack.
constexpr int kMaxShapeDepth = 64;

// The parts of a theme the binary file has no record for.
const char kThemeFormats[] =
    "<a:fmtScheme name=\"Default\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst>"
    "<a:lnStyleLst><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst></a:fmtScheme>";

std::string ThemeXml(const std::string& colours, const char* majorFont) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                     "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Default\"><a:themeElements>") +
         colours + "<a:fontScheme name=\"Default\"><a:majorFont><a:latin typeface=\"" + majorFont +
         "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/>"
         "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>" +
         kThemeFormats + "</a:themeElements></a:theme>";
}

// A theme of neutral colours and fonts for masters that bring none.
std::string DefaultTheme() {
  return ThemeXml(
      "<a:clrScheme name=\"Default\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
      "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
      "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
      "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
      "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>",
      "Arial");
}

// The theme of a master's colour scheme: the eight binary colours spread
// over the twelve theme colours.
std::string ThemeFromColorScheme(const ColorSchemeAtom& scheme) {
  static const std::pair<const char*, int> kSlots[] = {{"dk1", 1},     {"lt1", 0},     {"dk2", 3},     {"lt2", 2},
                                                       {"accent1", 4}, {"accent2", 5}, {"accent3", 0}, {"accent4", 5},
                                                       {"accent5", 5}, {"accent6", 5}, {"hlink", 6},   {"folHlink", 7}};
  std::string colours = "<a:clrScheme name=\"Default\">";
  for (const auto& [name, index] : kSlots) {
    char hex[8];
    const UInt32 v = scheme.SchemeColors[index];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    colours += std::string("<a:") + name + "><a:srgbClr val=\"" + hex + "\"/></a:" + name + ">";
  }
  colours += "</a:clrScheme>";
  return ThemeXml(colours, "Arial Black");
}

// A theme's text with its colour scheme made from a binary one; a theme
// without a scheme element is kept as it is.
std::string WithColorScheme(const std::string& theme, const ColorSchemeAtom& scheme) {
  const std::string made = ThemeFromColorScheme(scheme);
  const size_t madeStart = made.find("<a:clrScheme"), madeEnd = made.find("</a:clrScheme>");
  size_t start = theme.find("<a:clrScheme"), end = theme.find("</a:clrScheme>");
  if (start == std::string::npos || end == std::string::npos || end < start || madeStart == std::string::npos ||
      madeEnd == std::string::npos)
    return theme;
  const std::string closing = "</a:clrScheme>";
  return theme.substr(0, start) + made.substr(madeStart, madeEnd + closing.size() - madeStart) +
         theme.substr(end + closing.size());
}

template <class T>
std::shared_ptr<T> LastChild(const RegularContainer& container) {
  std::shared_ptr<T> last;
  for (auto& child : CollectChildren<T>(container)) last = child;
  return last;
}

void DeclarePrefixes(b2x_XmlWriter& w) {
  w.WriteAttribute("xmlns", "a", kXmlns, kA);
  w.WriteAttribute("xmlns", "r", kXmlns, kR);
  w.WriteAttribute("xmlns", "p", kXmlns, kP);
}

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("p", local, kP); }
void Attr(b2x_XmlWriter& w, const char* name, const std::string& value) { w.WriteAttribute(name, value); }
void RelAttr(b2x_XmlWriter& w, const std::string& id) { w.WriteAttribute("r", "id", kR, id); }

void WriteRaw(OpenXmlLib::OpenXmlPart& part, const std::string& text) {
  part.GetStream()->WriteRaw(reinterpret_cast<const UInt8*>(text.data()), static_cast<Int32>(text.size()));
}

// The group properties that open every shape tree.
void WriteTreeStart(b2x_XmlWriter& w) {
  Start(w, "cSld");
  Start(w, "spTree");
  Start(w, "nvGrpSpPr");
  Start(w, "cNvPr");
  Attr(w, "id", "1");
  Attr(w, "name", "");
  End(w);
  Start(w, "cNvGrpSpPr");
  End(w);
  Start(w, "nvPr");
  End(w);
  End(w);
  Start(w, "grpSpPr");
  End(w);
}

// The colour map a page's colour mapping record stores (files that carry a
// theme keep its colours apart from the map); names it leaves out, or maps
// to no theme colour, keep the plain mapping. False without such a record.
bool StoredColorMap(const RegularContainer* page, std::map<std::string, std::string>& pairs) {
  pairs = {{"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},         {"tx2", "dk2"},
           {"accent1", "accent1"}, {"accent2", "accent2"}, {"accent3", "accent3"}, {"accent4", "accent4"},
           {"accent5", "accent5"}, {"accent6", "accent6"}, {"hlink", "hlink"},     {"folHlink", "folHlink"}};
  static const std::set<std::string> kThemeColours = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3",
                                                       "accent4", "accent5", "accent6", "hlink", "folHlink"};
  auto atom = page ? FindChild<ColorMappingAtom>(*page) : nullptr;
  if (!atom || !atom->m_xmlDocumentElement) return false;
  const std::string xml = atom->m_xmlDocumentElement->ToXmlString();
  // A record that defers to the master stores no map of its own.
  if (xml.find("masterClrMapping") != std::string::npos) return false;
  // The attributes of the root element, or of its override child.
  const size_t inner = xml.find("overrideClrMapping");
  const size_t from = inner != std::string::npos ? inner : 0;
  const size_t to = xml.find('>', from);
  const std::string tag = xml.substr(from, to == std::string::npos ? std::string::npos : to - from);
  for (size_t at = tag.find('='); at != std::string::npos; at = tag.find('=', at + 1)) {
    const size_t nameStart = tag.rfind(' ', at);
    if (nameStart == std::string::npos || at + 1 >= tag.size() || tag[at + 1] != '"') continue;
    std::string name = tag.substr(nameStart + 1, at - nameStart - 1);
    const size_t close = tag.find('"', at + 2);
    if (close == std::string::npos) break;
    const std::string value = tag.substr(at + 2, close - at - 2);
    if (name.rfind("xmlns", 0) == 0) continue;
    if (const size_t colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
    if (pairs.count(name) && kThemeColours.count(value)) pairs[name] = value;
  }
  return true;
}

void WriteColorMapAttributes(b2x_XmlWriter& w, std::map<std::string, std::string>& pairs) {
  for (const char* name : {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
                           "hlink", "folHlink"})
    Attr(w, name, pairs[name]);
}

// The colour map of a master: the stored one, else the plain one.
void WriteColorMap(b2x_XmlWriter& w, const RegularContainer* master = nullptr) {
  std::map<std::string, std::string> pairs;
  StoredColorMap(master, pairs);
  Start(w, "clrMap");
  WriteColorMapAttributes(w, pairs);
  End(w);
}

// A slide's or notes page's own colour map overrides its master's.
void WriteColorMapOverride(b2x_XmlWriter& w, const RegularContainer& page) {
  std::map<std::string, std::string> pairs;
  const bool own = StoredColorMap(&page, pairs);
  Start(w, "clrMapOvr");
  if (own) {
    StartA(w, "overrideClrMapping");
    WriteColorMapAttributes(w, pairs);
  } else {
    StartA(w, "masterClrMapping");
  }
  End(w);
  End(w);
}

}  // namespace

std::string LayoutTypeName(Int32 geom, const std::vector<UInt32>& placeholders) {
  const UInt32 p1 = placeholders.size() > 1 ? placeholders[1] : 0;
  const UInt32 p2 = placeholders.size() > 2 ? placeholders[2] : 0;
  switch (geom) {
    case 0: return "title";
    case 1: return p1 == 20 ? "chart" : p1 == 21 ? "tbl" : p1 == 23 ? "dgm" : "obj";
    case 7: return "titleOnly";
    case 8:
      if (p1 == 14 && p2 == 19) return "txAndObj";
      if (p1 == 14 && p2 == 20) return "txAndChart";
      if (p1 == 14 && p2 == 22) return "txAndClipArt";
      if (p1 == 14 && p2 == 24) return "txAndMedia";
      if (p1 == 19 && p2 == 14) return "objAndTx";
      if (p1 == 20 && p2 == 14) return "chartAndTx";
      if (p1 == 22 && p2 == 14) return "clipArtAndTx";
      if (p1 == 24 && p2 == 14) return "mediaAndTx";
      return "twoObj";
    case 9: return p1 == 14 && p2 == 19 ? "txOverObj" : p1 == 19 && p2 == 14 ? "objOverTx" : "";
    case 10: return p1 == 19 ? "objAndTwoObj" : p1 == 14 ? "txAndTwoObj" : "";
    case 11: return p2 == 19 ? "twoObjAndObj" : p2 == 14 ? "twoObjAndTx" : "";
    case 13: return "twoObjOverTx";
    case 14: return "fourObj";
    case 15: return "objOnly";
    case 16: return "blank";
    default: return "";
  }
}

namespace {

void WriteTransform(b2x_XmlWriter& w, Int64 left, Int64 top, Int64 cx, Int64 cy) {
  StartA(w, "xfrm");
  StartA(w, "off");
  Attr(w, "x", std::to_string(MasterUnitsToEmu(left)));
  Attr(w, "y", std::to_string(MasterUnitsToEmu(top)));
  End(w);
  StartA(w, "ext");
  Attr(w, "cx", std::to_string(std::max<Int32>(0, MasterUnitsToEmu(cx))));
  Attr(w, "cy", std::to_string(std::max<Int32>(0, MasterUnitsToEmu(cy))));
  End(w);
  End(w);
  StartA(w, "prstGeom");
  Attr(w, "prst", "rect");
  StartA(w, "avLst");
  End(w);
  End(w);
}

// A text box over one slide list text, as a shape's text record would name it.
std::shared_ptr<OfficeDrawing::ClientTextbox> ListTextReference(size_t index) {
  std::vector<UInt8> bytes = {0x0F, 0x00, 0x0D, 0xF0, 12, 0, 0, 0, 0x00, 0x00, 0x9E, 0x0F, 4, 0, 0, 0};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<UInt8>(index >> (8 * i)));
  b2x_streamreader reader(bytes);
  return RecordCast<OfficeDrawing::ClientTextbox>(Record::ReadRecord(reader));
}

// The page's own background, from its drawing's background shape; none
// when the page shows its master's.
void WriteBackground(b2x_XmlWriter& w, const DrawingEnvironment& environment, const RegularContainer& page) {
  auto drawing = FindChild<PPDrawing>(page);
  auto container = drawing ? FindChild<OfficeDrawing::DrawingContainer>(*drawing) : nullptr;
  auto shape = container ? FindChild<OfficeDrawing::ShapeContainer>(*container) : nullptr;
  auto options = shape ? FindChild<OfficeDrawing::ShapeOptions>(*shape) : nullptr;
  if (!options) return;
  if (auto atom = FindChild<SlideAtom>(page); atom && atom->masterIdRef != 0 && (atom->slideFlags & 4)) return;
  const bool typed = HasOption(*options, 0x0180);
  if (!typed && !HasOption(*options, 0x0181)) return;
  if (typed && !FillMapping(w, environment).Writes(*options)) return;
  Start(w, "bg");
  Start(w, "bgPr");
  if (typed) {
    FillMapping(w, environment).Apply(*options);
  } else {
    const auto colour = OfficeDrawing::ResolveOfficeArtColor(*OptionValue(*options, 0x0181), &page, options.get(), false);
    StartA(w, "solidFill");
    Tools::WriteColorElement(w, {colour.value, colour.isSchemeColor}, OptionValue(*options, 0x0182).value_or(0x10000), 0,
                             std::nullopt);
    End(w);
  }
  StartA(w, "effectLst");
  End(w);
  End(w);
  End(w);
}

// The shape tree of a page: its drawing, then the texts of the slide list
// that no shape shows, one box each, so that no text is lost.
// A layout drawn from a title master gives the list styles of its
// placeholders by type, and takes no footer placeholders of its own.
using PlaceholderStyles = std::map<std::string, std::shared_ptr<TextMasterStyleAtom>>;

std::unique_ptr<ShapeTreeMapping> WritePageTree(b2x_XmlWriter& w, PowerpointDocument& document,
                                               OpenXmlLib::OpenXmlPart& part, const RegularContainer& page,
                                               const SlideListWithText* list,
                                               const std::shared_ptr<SlidePersistAtom>& persist, Int64 width,
                                               const PlaceholderStyles* layoutStyles = nullptr) {
  std::vector<std::shared_ptr<TextHeaderAtom>> listTexts;
  if (list && persist) {
    const auto found = list->TextHeadersBySlide.find(persist);
    if (found != list->TextHeadersBySlide.end()) listTexts = found->second;
  }
  Start(w, "cSld");
  auto holder = std::make_unique<ShapeTreeMapping>(w, document, part, &page);
  ShapeTreeMapping& tree = *holder;
  WriteBackground(w, tree.Environment(), page);
  Start(w, "spTree");
  tree.SetListTexts(listTexts);
  if (layoutStyles)
    for (const auto& [type, atom] : *layoutStyles) tree.SetPlaceholderListStyle(type, atom);
  tree.WriteTreeGroupProperties();
  if (auto drawing = FindChild<PPDrawing>(page)) tree.Apply(*drawing);
  // Slides show their masters' date, number and footer placeholders; the
  // masters themselves carry them already.
  if (auto* slide = dynamic_cast<const Slide*>(&page); slide && !dynamic_cast<const MainMaster*>(slide) && !layoutStyles)
    MapHeaderFooterPlaceholders(tree, *slide);
  tree.WriteVmlDrawing();
  tree.ClearCurrentShapeOptions();
  Int64 nextTop = 288;
  for (size_t i = 0; i < listTexts.size(); ++i) {
    if (tree.UsedListTexts()[i] || !listTexts[i]->TextAtomRecord || listTexts[i]->TextAtomRecord->Text.GetRep().empty())
      continue;
    auto box = ListTextReference(i);
    if (!box) continue;
    const bool title = listTexts[i]->textType == 0 || listTexts[i]->textType == 6;
    Start(w, "sp");
    Start(w, "nvSpPr");
    const std::string id = tree.WriteNonVisualProperties(tree.NextPseudoShapeId(), "");
    (void)id;
    Start(w, "cNvSpPr");
    Attr(w, "txBox", "1");
    End(w);
    Start(w, "nvPr");
    End(w);
    End(w);
    Start(w, "spPr");
    WriteTransform(w, 288, nextTop, width - 576, title ? 576 : 720);
    End(w);
    tree.WriteTextBody(*box, false);
    End(w);
    nextTop += 720;
  }
  End(w);
  End(w);
  return holder;
}

// The placeholders of a layout type, which the slides' placeholders of the
// same type and index take their place and text style from; they carry no
// geometry of their own and so take the master's.
// Title slides centre their title and subtitle with the styles for centred
// text: a title master's own title and body styles, else the master's
// styles for centred text.
PlaceholderStyles CentreStyles(const Slide* master, const Slide* titleMaster) {
  PlaceholderStyles styles;
  if (master)
    for (const auto& atom : CollectChildren<TextMasterStyleAtom>(*master)) {
      if (atom->m_instance == 6) styles["ctrTitle"] = atom;
      if (atom->m_instance == 5) styles["subTitle"] = atom;
    }
  if (titleMaster)
    for (const auto& atom : CollectChildren<TextMasterStyleAtom>(*titleMaster)) {
      if (atom->m_instance == 0 || atom->m_instance == 6) styles["ctrTitle"] = atom;
      if (atom->m_instance == 1 || atom->m_instance == 5) styles["subTitle"] = atom;
    }
  return styles;
}

void WriteLayoutPlaceholders(b2x_XmlWriter& w, const std::string& type, PowerpointDocument* document,
                             const Slide* master, const Slide* titleMaster) {
  const PlaceholderStyles styles = CentreStyles(master, titleMaster);
  const auto titleStyle = styles.find("ctrTitle");
  const auto bodyStyle = styles.find("subTitle");
  const std::shared_ptr<TextMasterStyleAtom> centreTitle = titleStyle != styles.end() ? titleStyle->second : nullptr;
  const std::shared_ptr<TextMasterStyleAtom> centreBody = bodyStyle != styles.end() ? bodyStyle->second : nullptr;
  struct Slot {
    const char* type;  // null: an object placeholder
    const char* size;
  };
  std::vector<Slot> slots;
  const Slot title{"title", nullptr}, body{"body", nullptr}, half{"body", "half"}, quarter{"body", "quarter"};
  if (type == "title") {
    slots = {{"ctrTitle", nullptr}, {"subTitle", nullptr}};
  } else if (type == "titleOnly") {
    slots = {title};
  } else if (type == "blank" || type.empty()) {
  } else if (type == "obj" || type == "tbl" || type == "chart" || type == "dgm" || type == "objOnly") {
    slots = {title, body};
  } else if (type == "twoObjAndObj" || type == "objAndTwoObj" || type == "txAndTwoObj" || type == "twoObjAndTx" ||
             type == "twoObjOverTx") {
    slots = {title, half, quarter, quarter};
  } else if (type == "fourObj") {
    slots = {title, quarter, quarter, quarter, quarter};
  } else {
    slots = {title, half, half};
  }
  UInt32 id = 2;
  UInt32 index = 1;
  auto placeholder = [&](const char* phType, const char* size, bool indexed) {
    Start(w, "sp");
    Start(w, "nvSpPr");
    Start(w, "cNvPr");
    Attr(w, "id", std::to_string(id));
    Attr(w, "name", "Placeholder " + std::to_string(id));
    ++id;
    End(w);
    Start(w, "cNvSpPr");
    StartA(w, "spLocks");
    Attr(w, "noGrp", "1");
    End(w);
    End(w);
    Start(w, "nvPr");
    Start(w, "ph");
    if (phType) Attr(w, "type", phType);
    if (size) Attr(w, "sz", size);
    if (indexed) Attr(w, "idx", std::to_string(index++));
    End(w);
    End(w);
    End(w);
    Start(w, "spPr");
    End(w);
    Start(w, "txBody");
    StartA(w, "bodyPr");
    End(w);
    const bool title = phType && std::string(phType) == "ctrTitle";
    const bool subtitle = phType && std::string(phType) == "subTitle";
    const auto& style = title ? centreTitle : subtitle ? centreBody : nullptr;
    if (style && document) {
      TextMasterStyleMapping(w, *document, nullptr).WriteListStyle(*style, title);
    } else if (subtitle) {
      StartA(w, "lstStyle");
      StartA(w, "lvl1pPr");
      Attr(w, "marL", "0");
      Attr(w, "indent", "0");
      Attr(w, "algn", "ctr");
      StartA(w, "buNone");
      End(w);
      End(w);
      End(w);
    } else {
      StartA(w, "lstStyle");
      End(w);
    }
    StartA(w, "p");
    StartA(w, "endParaRPr");
    Attr(w, "lang", "en-US");
    End(w);
    End(w);
    End(w);
    End(w);
  };
  for (const Slot& slot : slots) placeholder(slot.type, slot.size, std::string(slot.type) != "title" && std::string(slot.type) != "ctrTitle");
  for (const char* footer : {"dt", "ftr", "sldNum"}) placeholder(footer, "quarter", true);
}

// One slide master with the layouts its slides asked for: each layout is
// created once per key and listed by the master, type names first (in text
// order), then title-master layouts by id.
class MasterLayoutManager {
public:
  // `scheme`, when given, is a slide's own colour scheme, which takes the
  // place of the master's in this copy of the master.
  MasterLayoutManager(OpenXmlLib::PresentationML::PresentationPart& presentation, PowerpointDocument& document,
                      const std::shared_ptr<Slide>& record, const ColorSchemeAtom* scheme = nullptr)
      : m_document(document), m_record(record) {
    m_master = presentation.AddSlideMasterPart();
    auto theme = presentation.AddThemePart();
    m_master->ReferencePart(theme);
    std::shared_ptr<Theme> own = record ? FindChild<Theme>(*record) : nullptr;
    std::string themeXml;
    if (own && own->XmlDocumentElement()) {
      themeXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" +
                 own->XmlDocumentElement()->ToXmlString();
      if (scheme) themeXml = WithColorScheme(themeXml, *scheme);
    } else if (auto stored = scheme ? nullptr : record ? LastChild<ColorSchemeAtom>(*record) : nullptr) {
      themeXml = ThemeFromColorScheme(*stored);
    } else {
      themeXml = scheme ? ThemeFromColorScheme(*scheme) : DefaultTheme();
    }
    WriteRaw(*theme, themeXml);
  }

  const std::shared_ptr<Slide>& Record() const { return m_record; }

  std::shared_ptr<SlideLayoutPart> LayoutForType(Int32 geom, const std::vector<UInt32>& placeholders) {
    const std::string name = LayoutTypeName(geom, placeholders);
    auto& part = m_byTypeName[name];
    if (!part) part = NewLayout(name);
    return part;
  }

  std::shared_ptr<SlideLayoutPart> LayoutForTitleMaster(UInt32 titleMasterId) {
    auto& part = m_byTitleMaster[titleMasterId];
    if (!part) {
      const auto found = m_document.MastersById.find(titleMasterId);
      part = NewLayout("title", found != m_document.MastersById.end() ? found->second.get() : nullptr);
    }
    return part;
  }

  const std::shared_ptr<SlideMasterPart>& MasterPart() const { return m_master; }

  // Written after the slides, so that it lists exactly the layouts they used.
  void Write(PowerpointDocument& document, UInt32& nextLayoutId, Int64 width) {
    if (m_byTypeName.empty() && m_byTitleMaster.empty()) LayoutForType(16, {});
    b2x_XmlWriter& mw = *m_master->GetXmlWriter();
    mw.WriteStartDocument();
    Start(mw, "sldMaster");
    DeclarePrefixes(mw);
    if (m_record) {
      WritePageTree(mw, document, *m_master, *m_record, nullptr, nullptr, width);
    } else {
      WriteTreeStart(mw);
      End(mw);
      End(mw);
    }
    WriteColorMap(mw, m_record.get());
    Start(mw, "sldLayoutIdLst");
    auto list = [&](const std::shared_ptr<SlideLayoutPart>& layout) {
      Start(mw, "sldLayoutId");
      Attr(mw, "id", std::to_string(nextLayoutId++));
      RelAttr(mw, layout->GetRelationshipId());
      End(mw);
    };
    for (const auto& [name, layout] : m_byTypeName) list(layout);
    for (const auto& [id, layout] : m_byTitleMaster) list(layout);
    End(mw);
    if (m_record) TextMasterStyleMapping(mw, document, m_master.get()).WriteTextStyles(*m_record);
    End(mw);
    mw.WriteEndDocument();
    mw.Flush();
  }

private:
  // A title master, when given, brings the styles of its title and subtitle.
  std::shared_ptr<SlideLayoutPart> NewLayout(const std::string& type, const Slide* titleMaster = nullptr) {
    auto layout = OpenXmlLib::PresentationML::AddSlideLayoutPart(m_master);
    b2x_XmlWriter& lw = *layout->GetXmlWriter();
    lw.WriteStartDocument();
    Start(lw, "sldLayout");
    DeclarePrefixes(lw);
    // The empty name is a layout of no type of its own.
    if (!type.empty()) Attr(lw, "type", type);
    Attr(lw, "preserve", "1");
    // A title master shows the main master's shapes only when it says so.
    if (titleMaster)
      if (auto atom = FindChild<SlideAtom>(*titleMaster); atom && !(atom->slideFlags & 1)) Attr(lw, "showMasterSp", "0");
    if (titleMaster && FindChild<PPDrawing>(*titleMaster)) {
      // A title master's own drawing: its placeholders place the title
      // slide's, its other shapes show on every title slide.
      const PlaceholderStyles styles = CentreStyles(m_record.get(), titleMaster);
      WritePageTree(lw, m_document, *layout, *titleMaster, nullptr, nullptr, 0, &styles);
    } else {
      WriteTreeStart(lw);
      WriteLayoutPlaceholders(lw, type, &m_document, m_record.get(), titleMaster);
      End(lw);
      End(lw);
    }
    Start(lw, "clrMapOvr");
    StartA(lw, "masterClrMapping");
    End(lw);
    End(lw);
    End(lw);
    lw.WriteEndDocument();
    lw.Flush();
    return layout;
  }

  PowerpointDocument& m_document;
  std::shared_ptr<Slide> m_record;
  std::shared_ptr<SlideMasterPart> m_master;
  std::map<std::string, std::shared_ptr<SlideLayoutPart>> m_byTypeName;
  std::map<UInt32, std::shared_ptr<SlideLayoutPart>> m_byTitleMaster;
};

// A slide or notes page: its drawing on one shape tree.
void WritePage(PowerpointDocument& document, OpenXmlLib::OpenXmlPart& part, const RegularContainer& page,
               const char* root, const SlideListWithText* list, const std::shared_ptr<SlidePersistAtom>& persist,
               Int64 width) {
  b2x_XmlWriter& w = *part.GetXmlWriter();
  w.WriteStartDocument();
  Start(w, root);
  DeclarePrefixes(w);
  const auto tree = WritePageTree(w, document, part, page, list, persist, width);
  WriteColorMapOverride(w, page);
  if (auto* slide = dynamic_cast<const Slide*>(&page)) AnimationMapping(w, *tree).Apply(*slide);
  End(w);
  w.WriteEndDocument();
  w.Flush();
}

void WriteNotesMaster(PowerpointDocument& document, OpenXmlLib::OpenXmlPart& part) {
  b2x_XmlWriter& w = *part.GetXmlWriter();
  w.WriteStartDocument();
  Start(w, "notesMaster");
  DeclarePrefixes(w);
  const Note* master = document.NotesMasters.empty() ? nullptr : document.NotesMasters.front().get();
  if (master) {
    WritePageTree(w, document, part, *master, nullptr, nullptr, 0);
  } else {
    WriteTreeStart(w);
    End(w);
    End(w);
  }
  WriteColorMap(w, master);
  TextMasterStyleMapping(w, document, &part).WriteNotesStyle();
  End(w);
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace

void ConvertPresentation(const std::shared_ptr<PowerpointDocument>& source, PresentationDocument* target) {
  B2X_CHECK_NOT_NULL(source, "source");
  B2X_CHECK_NOT_NULL(target, "target");
  B2X_CHECK_NOT_NULL(source->DocumentRecord, "DocumentRecord");
  auto datom = FindChild<DocumentAtom>(*source->DocumentRecord);
  B2X_CHECK_NOT_NULL(datom, "datom");
  auto presentation = target->GetPresentationPart();

  // Master parts first; each writes its XML after the slides asked for
  // their layouts.
  std::map<UInt32, std::shared_ptr<MasterLayoutManager>> byMasterId;
  std::vector<std::shared_ptr<MasterLayoutManager>> masters;
  for (const auto& master : source->MainMasters) {
    masters.push_back(std::make_shared<MasterLayoutManager>(*presentation, *source, master));
    if (master->SlidePersist) byMasterId.emplace(master->SlidePersist->slideId, masters.back());
  }
  // A master kept only as the composite of a master and its title master
  // is the one master its slides have: it is written as a master of its own
  // rather than losing its shapes, colours and styles.
  auto compositeMaster = [&](UInt32 id) {
    const auto found = byMasterId.find(id);
    if (found != byMasterId.end()) return found;
    const auto composite = source->CompositeMastersById.find(id);
    if (composite == source->CompositeMastersById.end()) return found;
    masters.push_back(std::make_shared<MasterLayoutManager>(*presentation, *source, composite->second));
    return byMasterId.emplace(id, masters.back()).first;
  };
  // A deck without a main master gets its first composite, else an empty one.
  if (masters.empty() && !source->CompositeMastersById.empty())
    compositeMaster(source->CompositeMastersById.begin()->first);
  if (masters.empty()) masters.push_back(std::make_shared<MasterLayoutManager>(*presentation, *source, nullptr));
  // A slide that keeps a colour scheme of its own, other than its master's,
  // stands on a copy of that master with the slide's colours, so that every
  // scheme colour of the slide, its master shapes and its inherited text
  // styles take the slide's. Slides with the same scheme share the copy.
  std::map<std::pair<const MasterLayoutManager*, std::vector<UInt32>>, std::shared_ptr<MasterLayoutManager>> bySchemes;
  auto withScheme = [&](const std::shared_ptr<MasterLayoutManager>& manager,
                        const Slide& slide) -> std::shared_ptr<MasterLayoutManager> {
    auto atom = FindChild<SlideAtom>(slide);
    if (!atom || (atom->slideFlags & 2) || !manager->Record()) return manager;
    std::shared_ptr<ColorSchemeAtom> own;
    for (const auto& scheme : CollectChildren<ColorSchemeAtom>(slide))
      if (scheme->m_instance == 1) own = scheme;
    if (!own) return manager;
    const std::vector<UInt32> colours(std::begin(own->SchemeColors), std::end(own->SchemeColors));
    for (const auto& scheme : CollectChildren<ColorSchemeAtom>(*manager->Record()))
      if (scheme->m_instance == 1 && std::equal(colours.begin(), colours.end(), std::begin(scheme->SchemeColors)))
        return manager;
    auto& copy = bySchemes[{manager.get(), colours}];
    if (!copy) {
      copy = std::make_shared<MasterLayoutManager>(*presentation, *source, manager->Record(), own.get());
      masters.push_back(copy);
    }
    return copy;
  };
  auto layoutFor = [&](const Slide& slide) {
    auto atom = FindChild<SlideAtom>(slide);
    UInt32 id = atom ? atom->masterIdRef : 0;
    const auto remapped = source->MasterIdRemap.find(id);
    if (remapped != source->MasterIdRemap.end()) id = remapped->second;
    const auto found = compositeMaster(id);
    const std::vector<UInt32> none;
    if (found != byMasterId.end()) {
      const auto manager = withScheme(found->second, slide);
      return atom ? manager->LayoutForType(atom->Layout->geom, atom->Layout->PlaceholderTypes)
                  : manager->LayoutForType(16, none);
    }
    // A title master stands on a main master of its own: the slide gets a
    // title layout of that master.
    const auto title = source->MastersById.find(id);
    if (title != source->MastersById.end()) {
      auto titleAtom = FindChild<SlideAtom>(*title->second);
      const auto main = titleAtom ? compositeMaster(titleAtom->masterIdRef) : byMasterId.end();
      return withScheme(main != byMasterId.end() ? main->second : masters.front(), slide)->LayoutForTitleMaster(id);
    }
    // Files whose slides name a master the file does not list still show
    // them on its first one, as other readers do; the mismatch is reported.
    Common::ReportToSink(2, "A slide names a master that is not in the file; it uses the first master");
    return atom ? masters.front()->LayoutForType(atom->Layout->geom, atom->Layout->PlaceholderTypes)
                : masters.front()->LayoutForType(16, none);
  };

  const Int64 slideWidth = datom->slideSize.x;
  struct WrittenSlide {
    UInt32 id;
    std::string relationshipId;
  };
  std::vector<WrittenSlide> written;
  std::map<UInt32, std::shared_ptr<OpenXmlLib::PresentationML::SlidePart>> slidesById;
  const SlideListWithText* list = source->DocumentRecord->SlideList;
  for (const auto& slide : source->Slides) {
    // A slide without its slide atom names no master or layout: it is left
    // out, the others are converted.
    if (!FindChild<SlideAtom>(*slide)) {
      Common::ReportToSink(2, "A slide without its slide atom is left out");
      continue;
    }
    auto layout = layoutFor(*slide);
    auto part = presentation->AddSlidePart();
    part->ReferencePart(layout);
    WritePage(*source, *part, *slide, "sld", list, slide->SlidePersist, slideWidth);
    written.push_back({slide->SlidePersist ? slide->SlidePersist->slideId : 0, part->GetRelationshipId()});
    if (slide->SlidePersist) slidesById.emplace(slide->SlidePersist->slideId, part);
  }

  // Notes pages follow their slides; a notes page whose slide was not
  // converted is left out.
  std::shared_ptr<OpenXmlLib::PresentationML::NotesMasterPart> notesMaster;
  const SlideListWithText* notesList = nullptr;
  for (const auto& l : CollectChildren<SlideListWithText>(*source->DocumentRecord))
    if (l->m_instance == 2) notesList = l.get();
  for (const auto& note : source->Notes) {
    auto atom = FindChild<NotesAtom>(*note);
    const auto slide = atom ? slidesById.find(atom->slideIdRef) : slidesById.end();
    if (slide == slidesById.end()) continue;
    if (!notesMaster) {
      notesMaster = presentation->AddNotesMasterPart();
      auto theme = presentation->AddThemePart();
      const Note* record = source->NotesMasters.empty() ? nullptr : source->NotesMasters.front().get();
      auto scheme = record ? LastChild<ColorSchemeAtom>(*record) : nullptr;
      WriteRaw(*theme, scheme ? ThemeFromColorScheme(*scheme) : DefaultTheme());
      notesMaster->ReferencePart(theme);
      WriteNotesMaster(*source, *notesMaster);
    }
    // A child of its slide, so that only the slide names it.
    auto part = slide->second->AddNotePart();
    part->ReferencePart(notesMaster);
    part->ReferencePart(slide->second);
    WritePage(*source, *part, *note, "notes", notesList, note->SlidePersist, datom->notesSize.x);
  }

  // The handout master, with its own drawing and colours.
  std::shared_ptr<OpenXmlLib::PresentationML::HandoutMasterPart> handoutMaster;
  if (!source->HandoutMasters.empty() && source->HandoutMasters.front()) {
    const Handout& record = *source->HandoutMasters.front();
    handoutMaster = presentation->AddHandoutMasterPart();
    auto theme = presentation->AddThemePart();
    auto scheme = LastChild<ColorSchemeAtom>(record);
    WriteRaw(*theme, scheme ? ThemeFromColorScheme(*scheme) : DefaultTheme());
    handoutMaster->ReferencePart(theme);
    b2x_XmlWriter& hw = *handoutMaster->GetXmlWriter();
    hw.WriteStartDocument();
    Start(hw, "handoutMaster");
    DeclarePrefixes(hw);
    WritePageTree(hw, *source, *handoutMaster, record, nullptr, nullptr, 0);
    WriteColorMap(hw, &record);
    End(hw);
    hw.WriteEndDocument();
    hw.Flush();
  }

  UInt32 nextLayoutId = 2147483649u;
  for (const auto& m : masters) m->Write(*source, nextLayoutId, slideWidth);
  b2x_XmlWriter& w = *presentation->GetXmlWriter();
  w.WriteStartDocument();
  Start(w, "presentation");
  DeclarePrefixes(w);
  Start(w, "sldMasterIdLst");
  for (const auto& m : masters) {
    Start(w, "sldMasterId");
    RelAttr(w, m->MasterPart()->GetRelationshipId());
    End(w);
  }
  End(w);
  if (notesMaster) {
    Start(w, "notesMasterIdLst");
    Start(w, "notesMasterId");
    RelAttr(w, notesMaster->GetRelationshipId());
    End(w);
    End(w);
  }
  if (handoutMaster) {
    Start(w, "handoutMasterIdLst");
    Start(w, "handoutMasterId");
    RelAttr(w, handoutMaster->GetRelationshipId());
    End(w);
    End(w);
  }
  Start(w, "sldIdLst");
  UInt32 nextId = 256;
  for (const WrittenSlide& s : written) {
    // Slide ids below 256 are not allowed in the package; they are renumbered.
    const UInt32 id = s.id >= 256 && s.id < 2147483648u ? s.id : nextId;
    nextId = std::max(nextId, id) + 1;
    Start(w, "sldId");
    Attr(w, "id", std::to_string(id));
    RelAttr(w, s.relationshipId);
    End(w);
  }
  End(w);
  Start(w, "sldSz");
  Attr(w, "cx", std::to_string(MasterUnitsToEmu(datom->slideSize.x)));
  Attr(w, "cy", std::to_string(MasterUnitsToEmu(datom->slideSize.y)));
  Attr(w, "type", SlideSizeTypeName(datom->slideSizeType));
  End(w);
  Start(w, "notesSz");
  Attr(w, "cx", std::to_string(MasterUnitsToEmu(datom->notesSize.x)));
  Attr(w, "cy", std::to_string(MasterUnitsToEmu(datom->notesSize.y)));
  End(w);
  TextMasterStyleMapping(w, *source, nullptr).WriteDefaultTextStyle();
  End(w);
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
