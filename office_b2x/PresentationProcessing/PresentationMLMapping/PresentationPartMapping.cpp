#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationPartMapping.h"

#include <map>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

using namespace PptFileFormat;
using OpenXmlLib::PresentationML::PresentationDocument;
using OpenXmlLib::PresentationML::SlideLayoutPart;
using OpenXmlLib::PresentationML::SlideMasterPart;

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kXmlns = "http://www.w3.org/2000/xmlns/";

// Shape trees nested deeper than this are cut: each level costs stack.
constexpr int kMaxShapeDepth = 64;

// A theme of neutral colours and fonts for masters that bring none.
const char kDefaultTheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Default\"><a:themeElements>"
    "<a:clrScheme name=\"Default\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"Default\"><a:majorFont><a:latin typeface=\"Arial\"/>"
    "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
    "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Default\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst>"
    "<a:lnStyleLst><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";

void DeclarePrefixes(b2x_XmlWriter& w) {
  w.WriteAttribute("xmlns", "a", kXmlns, kA);
  w.WriteAttribute("xmlns", "r", kXmlns, kR);
  w.WriteAttribute("xmlns", "p", kXmlns, kP);
}

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("p", local, kP); }
void StartA(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }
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

void WriteColorMap(b2x_XmlWriter& w) {
  Start(w, "clrMap");
  const char* const pairs[][2] = {{"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},
                                  {"tx2", "dk2"},         {"accent1", "accent1"}, {"accent2", "accent2"},
                                  {"accent3", "accent3"}, {"accent4", "accent4"}, {"accent5", "accent5"},
                                  {"accent6", "accent6"}, {"hlink", "hlink"},     {"folHlink", "folHlink"}};
  for (const auto& pair : pairs) Attr(w, pair[0], pair[1]);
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

// One text block of a slide: its text and, when a shape holds it, where.
struct TextBlock {
  std::u16string text;
  // Character formatting, run by run; the runs cover the text in order.
  std::vector<std::shared_ptr<CharacterRun>> runs;
  bool placed = false;
  Int64 left = 0, top = 0, right = 0, bottom = 0;
  bool title = false;
  // A picture: the relationship of its image part; no text then.
  std::string imageRelationshipId;
};

// What pictures need: the blip store of the document and the Pictures
// stream's index, and the slide part that gets the image parts.
struct PictureSource {
  std::vector<std::shared_ptr<OfficeDrawing::BlipStoreEntry>> store;
  const Pictures* pictures = nullptr;
  OpenXmlLib::OpenXmlPart* slidePart = nullptr;
  std::map<size_t, std::string> written;  // blip store index -> relationship id
};

// The image kind of a blip record type; PICT and DIB blips have no file
// form here and give -1.
Int32 ImageTypeForBlip(UInt32 type) {
  switch (type) {
    case 0xF01A: return 1;
    case 0xF01B: return 7;
    case 0xF01D: return 4;
    case 0xF01E: return 5;
    case 0xF020: return 6;
    case 0xF021: return 4;
    default: return -1;
  }
}

// The relationship of the image part of a blip store index (1-based), made
// once per slide; empty when the picture cannot be found or written.
std::string ImageFor(PictureSource& source, UInt32 pib) {
  if (pib == 0 || pib > source.store.size() || !source.slidePart) return {};
  const auto done = source.written.find(pib);
  if (done != source.written.end()) return done->second;
  const auto& entry = source.store[pib - 1];
  std::shared_ptr<Record> blip = entry ? entry->m_blip : nullptr;
  if (!blip && entry && source.pictures) {
    const auto found = source.pictures->BlipsByOffset.find(entry->m_foDelay);
    if (found != source.pictures->BlipsByOffset.end()) blip = found->second;
  }
  if (!blip) return {};
  const Int32 type = ImageTypeForBlip(blip->m_typeCode);
  if (type < 0) return {};
  std::vector<UInt8> bytes;
  if (auto bitmap = RecordCast<OfficeDrawing::BitmapBlip>(blip)) {
    bytes = bitmap->m_pvBits;
  } else if (auto meta = RecordCast<OfficeDrawing::MetafilePictBlip>(blip)) {
    try {
      bytes = meta->Decrompress();
    } catch (const b2x_exception&) {
      return {};
    }
  }
  if (bytes.empty()) return {};
  auto image = source.slidePart->AddImagePart(type);
  image->SetTargetDirectory("..\\media");
  image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
  return source.written[pib] = image->GetRelationshipId();
}

UInt32 PictureIndexOf(const OfficeDrawing::ShapeContainer& shape) {
  for (const auto& options : CollectChildren<OfficeDrawing::ShapeOptions>(shape))
    if (const auto* pib = options->FindOption(260)) return pib->op;
  return 0;
}

std::u16string TextOf(const TextHeaderAtom& header) {
  return header.TextAtomRecord ? header.TextAtomRecord->Text.GetRep() : std::u16string();
}

std::vector<std::shared_ptr<CharacterRun>> RunsOf(const TextHeaderAtom& header) {
  return header.TextStyle ? header.TextStyle->CharacterRuns : std::vector<std::shared_ptr<CharacterRun>>();
}

void CollectShapeTexts(const Record& record, const std::vector<std::shared_ptr<TextHeaderAtom>>& listTexts,
                       std::vector<bool>& used, std::vector<TextBlock>& out, PictureSource& pictures,
                       int depth) {
  if (depth > kMaxShapeDepth) return;
  auto* shape = dynamic_cast<const OfficeDrawing::ShapeContainer*>(&record);
  if (shape) {
    TextBlock block;
    if (auto anchor = FindChild<OfficeDrawing::ClientAnchor>(*shape)) {
      block.placed = true;
      block.left = anchor->Left();
      block.top = anchor->Top();
      block.right = anchor->Right();
      block.bottom = anchor->Bottom();
    }
    auto box = FindChild<OfficeDrawing::ClientTextbox>(*shape);
    if (!box) {
      // Pictures placed by an anchor of their own.
      if (const UInt32 pib = PictureIndexOf(*shape); pib && block.placed) {
        block.imageRelationshipId = ImageFor(pictures, pib);
        if (!block.imageRelationshipId.empty()) out.push_back(std::move(block));
      }
      return;
    }
    const auto raw = box->RawData();
    b2x_streamreader inner(std::vector<UInt8>(raw.begin(), raw.end()));
    std::shared_ptr<TextHeaderAtom> header;
    bool found = false;
    while (auto r = Record::ReadRecord(inner)) {
      if (auto ref = RecordCast<OutlineTextRefAtom>(r)) {
        // An index past the slide's text headers names no text.
        if (ref->index >= 0 && static_cast<size_t>(ref->index) < listTexts.size()) {
          used[ref->index] = true;
          block.text = TextOf(*listTexts[ref->index]);
          block.runs = RunsOf(*listTexts[ref->index]);
          block.title = listTexts[ref->index]->textType == 0 || listTexts[ref->index]->textType == 6;
          found = true;
        }
      } else if (auto h = RecordCast<TextHeaderAtom>(r)) {
        header = h;
        block.title = h->textType == 0 || h->textType == 6;
      } else if (auto text = RecordCast<TextAtom>(r)) {
        if (header) header->HandleTextDataRecord(r);
        block.text = text->Text.GetRep();
        found = true;
      } else if (auto style = RecordCast<TextStyleAtom>(r)) {
        // The style after its text: its runs are read now.
        if (header && header->TextAtomRecord) {
          header->HandleTextDataRecord(r);
          block.runs = style->CharacterRuns;
        }
      }
    }
    if (found) out.push_back(std::move(block));
    return;
  }
  if (auto* c = dynamic_cast<const RegularContainer*>(&record))
    for (const auto& child : c->m_children) CollectShapeTexts(*child, listTexts, used, out, pictures, depth + 1);
}

void WriteRunProperties(b2x_XmlWriter& w, const char* element, const CharacterRun* run) {
  StartA(w, element);
  Attr(w, "lang", "en-US");
  if (run) {
    if (run->fontSize) Attr(w, "sz", std::to_string(UInt32(*run->fontSize) * 100));
    if (run->fontStyle) {
      if (*run->fontStyle & 0x1) Attr(w, "b", "1");
      if (*run->fontStyle & 0x2) Attr(w, "i", "1");
      if (*run->fontStyle & 0x4) Attr(w, "u", "sng");
    }
  }
  if (std::string(element) == "rPr") Attr(w, "kern", "1200");
  End(w);
}

// Paragraphs end at carriage returns; a vertical tab breaks the line; other
// characters below U+0020 but the tab are dropped. A new run starts where
// the character formatting changes.
void WriteTextBody(b2x_XmlWriter& w, const std::u16string& text,
                   const std::vector<std::shared_ptr<CharacterRun>>& runs) {
  Start(w, "txBody");
  StartA(w, "bodyPr");
  Attr(w, "wrap", "square");
  End(w);
  StartA(w, "lstStyle");
  End(w);
  size_t runIndex = 0;
  UInt64 runLeft = runs.empty() ? UINT64_MAX : runs[0]->count;
  auto runAt = [&]() -> const CharacterRun* { return runIndex < runs.size() ? runs[runIndex].get() : nullptr; };
  std::u16string pending;
  const CharacterRun* pendingRun = nullptr;
  bool paragraphOpen = false;
  auto flush = [&]() {
    if (pending.empty()) return;
    StartA(w, "r");
    WriteRunProperties(w, "rPr", pendingRun);
    StartA(w, "t");
    w.WriteString(UString(pending).ConvertToUtf8());
    End(w);
    End(w);
    pending.clear();
  };
  auto openParagraph = [&]() {
    if (paragraphOpen) return;
    StartA(w, "p");
    paragraphOpen = true;
  };
  auto closeParagraph = [&](const CharacterRun* endRun) {
    openParagraph();
    flush();
    WriteRunProperties(w, "endParaRPr", endRun);
    End(w);
    paragraphOpen = false;
  };
  for (char16_t c : text) {
    while (runLeft == 0 && runIndex < runs.size()) {
      ++runIndex;
      runLeft = runIndex < runs.size() ? runs[runIndex]->count : UINT64_MAX;
    }
    const CharacterRun* run = runAt();
    if (runLeft != UINT64_MAX) --runLeft;
    if (c == u'\r') {
      closeParagraph(run);
      continue;
    }
    openParagraph();
    if (c == u'\v') {
      flush();
      StartA(w, "br");
      WriteRunProperties(w, "rPr", run);
      End(w);
      continue;
    }
    if (c < 0x20 && c != u'\t') continue;
    if (run != pendingRun) flush();
    pendingRun = run;
    pending += c;
  }
  closeParagraph(runAt());
  End(w);
}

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

void WritePicture(b2x_XmlWriter& w, const TextBlock& block, UInt32 id) {
  Start(w, "pic");
  Start(w, "nvPicPr");
  Start(w, "cNvPr");
  Attr(w, "id", std::to_string(id));
  Attr(w, "name", "Picture " + std::to_string(id));
  End(w);
  Start(w, "cNvPicPr");
  End(w);
  Start(w, "nvPr");
  End(w);
  End(w);
  Start(w, "blipFill");
  StartA(w, "blip");
  w.WriteAttribute("r", "embed", kR, block.imageRelationshipId);
  End(w);
  StartA(w, "stretch");
  StartA(w, "fillRect");
  End(w);
  End(w);
  End(w);
  Start(w, "spPr");
  WriteTransform(w, block.left, block.top, block.right - block.left, block.bottom - block.top);
  End(w);
  End(w);
}

void WriteTextShape(b2x_XmlWriter& w, const TextBlock& block, UInt32 id, Int64 fallbackTop, Int64 width) {
  if (!block.imageRelationshipId.empty()) {
    WritePicture(w, block, id);
    return;
  }
  Start(w, "sp");
  Start(w, "nvSpPr");
  Start(w, "cNvPr");
  Attr(w, "id", std::to_string(id));
  Attr(w, "name", (block.title ? "Title " : "Text ") + std::to_string(id));
  End(w);
  Start(w, "cNvSpPr");
  Attr(w, "txBox", "1");
  End(w);
  Start(w, "nvPr");
  End(w);
  End(w);
  Start(w, "spPr");
  const Int64 left = block.placed ? block.left : 288;
  const Int64 top = block.placed ? block.top : fallbackTop;
  const Int64 cx = block.placed ? block.right - block.left : width - 576;
  const Int64 cy = block.placed ? block.bottom - block.top : 576;
  WriteTransform(w, left, top, cx, cy);
  End(w);
  WriteTextBody(w, block.text, block.runs);
  End(w);
}

// One slide master with the layouts its slides asked for: each layout is
// created once per key and listed by the master, type names first (in text
// order), then title-master layouts by id.
class MasterLayoutManager {
public:
  MasterLayoutManager(OpenXmlLib::PresentationML::PresentationPart& presentation, const std::shared_ptr<Slide>& record)
      : m_record(record) {
    m_master = presentation.AddSlideMasterPart();
    auto theme = presentation.AddThemePart();
    m_master->ReferencePart(theme);
    std::shared_ptr<Theme> own = record ? FindChild<Theme>(*record) : nullptr;
    if (own && own->XmlDocumentElement()) {
      WriteRaw(*theme, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" +
                           own->XmlDocumentElement()->ToXmlString());
    } else {
      WriteRaw(*theme, kDefaultTheme);
    }
  }

  std::shared_ptr<SlideLayoutPart> LayoutForType(Int32 geom, const std::vector<UInt32>& placeholders) {
    const std::string name = LayoutTypeName(geom, placeholders);
    auto& part = m_byTypeName[name];
    if (!part) part = NewLayout(name);
    return part;
  }

  std::shared_ptr<SlideLayoutPart> LayoutForTitleMaster(UInt32 titleMasterId) {
    auto& part = m_byTitleMaster[titleMasterId];
    if (!part) part = NewLayout("title");
    return part;
  }

  const std::shared_ptr<SlideMasterPart>& MasterPart() const { return m_master; }

  // Written after the slides, so that it lists exactly the layouts they used.
  void Write(UInt32& nextLayoutId) {
    if (m_byTypeName.empty() && m_byTitleMaster.empty()) LayoutForType(16, {});
    b2x_XmlWriter& mw = *m_master->GetXmlWriter();
    mw.WriteStartDocument();
    Start(mw, "sldMaster");
    DeclarePrefixes(mw);
    WriteTreeStart(mw);
    End(mw);
    End(mw);
    WriteColorMap(mw);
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
    End(mw);
    mw.WriteEndDocument();
    mw.Flush();
  }

private:
  std::shared_ptr<SlideLayoutPart> NewLayout(const std::string& type) {
    auto layout = OpenXmlLib::PresentationML::AddSlideLayoutPart(m_master);
    b2x_XmlWriter& lw = *layout->GetXmlWriter();
    lw.WriteStartDocument();
    Start(lw, "sldLayout");
    DeclarePrefixes(lw);
    // The empty name is a layout of no type of its own.
    if (!type.empty()) Attr(lw, "type", type);
    Attr(lw, "preserve", "1");
    WriteTreeStart(lw);
    End(lw);
    End(lw);
    Start(lw, "clrMapOvr");
    StartA(lw, "masterClrMapping");
    End(lw);
    End(lw);
    End(lw);
    lw.WriteEndDocument();
    lw.Flush();
    return layout;
  }

  std::shared_ptr<Slide> m_record;
  std::shared_ptr<SlideMasterPart> m_master;
  std::map<std::string, std::shared_ptr<SlideLayoutPart>> m_byTypeName;
  std::map<UInt32, std::shared_ptr<SlideLayoutPart>> m_byTitleMaster;
};

// A slide or notes page: its text blocks and pictures on one shape tree.
void WritePage(OpenXmlLib::OpenXmlPart& part, const RegularContainer& page, const char* root,
               const SlideListWithText* list, const std::shared_ptr<SlidePersistAtom>& persist,
               const PictureSource& pictureSource, Int64 width) {
  std::vector<std::shared_ptr<TextHeaderAtom>> listTexts;
  if (list && persist) {
    const auto found = list->TextHeadersBySlide.find(persist);
    if (found != list->TextHeadersBySlide.end()) listTexts = found->second;
  }
  std::vector<bool> used(listTexts.size(), false);
  std::vector<TextBlock> blocks;
  PictureSource pictures = pictureSource;
  pictures.slidePart = &part;
  CollectShapeTexts(page, listTexts, used, blocks, pictures, 0);
  // Texts of the slide list that no shape shows are kept, one box each.
  for (size_t i = 0; i < listTexts.size(); ++i) {
    if (used[i] || TextOf(*listTexts[i]).empty()) continue;
    TextBlock block;
    block.text = TextOf(*listTexts[i]);
    block.runs = RunsOf(*listTexts[i]);
    block.title = listTexts[i]->textType == 0 || listTexts[i]->textType == 6;
    blocks.push_back(std::move(block));
  }

  b2x_XmlWriter& w = *part.GetXmlWriter();
  w.WriteStartDocument();
  Start(w, root);
  DeclarePrefixes(w);
  WriteTreeStart(w);
  UInt32 shapeId = 2;
  Int64 nextTop = 288;
  for (const TextBlock& block : blocks) {
    WriteTextShape(w, block, shapeId++, nextTop, width);
    if (!block.placed) nextTop += 720;
  }
  End(w);
  End(w);
  Start(w, "clrMapOvr");
  StartA(w, "masterClrMapping");
  End(w);
  End(w);
  End(w);
  w.WriteEndDocument();
  w.Flush();
}

void WriteNotesMaster(OpenXmlLib::OpenXmlPart& part) {
  b2x_XmlWriter& w = *part.GetXmlWriter();
  w.WriteStartDocument();
  Start(w, "notesMaster");
  DeclarePrefixes(w);
  WriteTreeStart(w);
  End(w);
  End(w);
  WriteColorMap(w);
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
    masters.push_back(std::make_shared<MasterLayoutManager>(*presentation, master));
    if (master->SlidePersist) byMasterId.emplace(master->SlidePersist->slideId, masters.back());
  }
  if (masters.empty()) masters.push_back(std::make_shared<MasterLayoutManager>(*presentation, nullptr));
  auto layoutFor = [&](const Slide& slide) {
    auto atom = FindChild<SlideAtom>(slide);
    UInt32 id = atom ? atom->masterIdRef : 0;
    const auto remapped = source->MasterIdRemap.find(id);
    if (remapped != source->MasterIdRemap.end()) id = remapped->second;
    const auto found = byMasterId.find(id);
    const std::vector<UInt32> none;
    if (found != byMasterId.end())
      return atom ? found->second->LayoutForType(atom->Layout->geom, atom->Layout->PlaceholderTypes)
                  : found->second->LayoutForType(16, none);
    // A title master stands on a main master of its own: the slide gets a
    // title layout of that master.
    const auto title = source->MastersById.find(id);
    if (title != source->MastersById.end()) {
      auto titleAtom = FindChild<SlideAtom>(*title->second);
      const auto main = titleAtom ? byMasterId.find(titleAtom->masterIdRef) : byMasterId.end();
      auto& manager = main != byMasterId.end() ? main->second : masters.front();
      return manager->LayoutForTitleMaster(id);
    }
    return atom ? masters.front()->LayoutForType(atom->Layout->geom, atom->Layout->PlaceholderTypes)
                : masters.front()->LayoutForType(16, none);
  };

  PictureSource pictureSource;
  pictureSource.pictures = source->PicturesRecord.get();
  if (auto group = FindChild<PPDrawingGroup>(*source->DocumentRecord))
    if (auto drawing = FindChild<OfficeDrawing::DrawingGroup>(*group))
      if (auto store = FindChild<OfficeDrawing::BlipStoreContainer>(*drawing))
        for (const auto& child : store->m_children)
          pictureSource.store.push_back(RecordCast<OfficeDrawing::BlipStoreEntry>(child));

  const Int64 slideWidth = datom->slideSize.x;
  struct WrittenSlide {
    UInt32 id;
    std::string relationshipId;
  };
  std::vector<WrittenSlide> written;
  std::map<UInt32, std::shared_ptr<OpenXmlLib::PresentationML::SlidePart>> slidesById;
  const SlideListWithText* list = source->DocumentRecord->SlideList;
  for (const auto& slide : source->Slides) {
    auto part = presentation->AddSlidePart();
    part->ReferencePart(layoutFor(*slide));
    WritePage(*part, *slide, "sld", list, slide->SlidePersist, pictureSource, slideWidth);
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
      WriteRaw(*theme, kDefaultTheme);
      notesMaster->ReferencePart(theme);
      WriteNotesMaster(*notesMaster);
    }
    // A child of its slide, so that only the slide names it.
    auto part = slide->second->AddNotePart();
    part->ReferencePart(notesMaster);
    part->ReferencePart(slide->second);
    WritePage(*part, *note, "notes", notesList, note->SlidePersist, pictureSource, datom->notesSize.x);
  }

  UInt32 nextLayoutId = 2147483649u;
  for (const auto& m : masters) m->Write(nextLayoutId);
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
  End(w);
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
