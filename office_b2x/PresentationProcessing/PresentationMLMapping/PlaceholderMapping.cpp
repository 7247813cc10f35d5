/*
 * Reads the records in a shape's client data and writes the p:ph element that makes the shape a
 * placeholder. MapClientData walks the records, hands the placeholder atom and object id back
 * through its reference parameters, queues animations and keeps the text properties in
 * m_styleTextProp9; WritePlaceholder then picks type, size and index. If the atom has no index,
 * the slide's master may be searched for one. The p:ph element goes into whatever element the
 * caller has open.
 */
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Reads until ReadRecord returns null; the bytes are copied first, as the reader is given a vector
// of its own.
std::vector<std::shared_ptr<Record>> ReadAll(std::span<const UInt8> bytes) {
  std::vector<std::shared_ptr<Record>> out;
  b2x_streamreader reader(std::vector<UInt8>(bytes.begin(), bytes.end()));
  while (auto r = Record::ReadRecord(reader)) out.push_back(std::move(r));
  return out;
}

}  // namespace

// Several ids share a name, such as 2, 12 and 14 for body. An empty result covers 19 and unknown
// ids, and makes WritePlaceholder leave the type out.
std::string PlaceholderTypeName(UInt32 placementId) {
  switch (placementId) {
    case 1: case 13: return "title";
    case 2: case 6: case 12: case 14: case 18: return "body";
    case 3: case 15: case 17: return "ctrTitle";
    case 4: case 16: return "subTitle";
    case 5: case 11: return "sldImg";
    case 7: return "dt";
    case 8: return "sldNum";
    case 9: return "ftr";
    case 10: return "hdr";
    case 20: return "chart";
    case 21: return "tbl";
    case 22: return "clipArt";
    case 23: return "dgm";
    case 24: return "media";
    default: return "";
  }
}

void ShapeTreeMapping::MapClientData(const OfficeDrawing::ClientData* clientData,
                                     const OfficeDrawing::ShapeContainer& container,
                                     std::shared_ptr<OEPlaceHolderAtom>& placeholder, Int32& externalObjectId,
                                     bool reportOnly) {
  // Cleared before the null test, so that a shape without client data does not keep the properties
  // of the shape before it.
  m_styleTextProp9.reset();
  if (!clientData) return;
  bool wrotePlaceholder = false;
  const auto records = ReadAll(clientData->RawData());
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (i == 0)
      if (auto animation = RecordCast<AnimationInfoContainer>(r)) {
        // The animation is tied to m_lastShapeId as it stands, so the id must be this shape's by
        // now.
        if (!reportOnly) m_shapeAnimations.emplace_back(animation, m_lastShapeId);
        continue;
      }
    if (auto ref = RecordCast<ExObjRefAtom>(r)) {
      externalObjectId = ref->exObjIdRef;
    } else if (auto atom = RecordCast<OEPlaceHolderAtom>(r)) {
      placeholder = atom;
      // The element is written for the first atom, as nvPr allows a single p:ph, while the
      // placeholder parameter ends up with the last one.
      if (!reportOnly && !wrotePlaceholder) {
        WritePlaceholder(*atom, *clientData);
        wrotePlaceholder = true;
      }
    } else if (auto tags = RecordCast<ProgTags>(r)) {
      for (const auto& tag : CollectChildren<ProgBinaryTag>(*tags)) {
        auto blob = FindChild<ProgBinaryTagDataBlob>(*tag);
        m_styleTextProp9 = blob ? FindChild<StyleTextProp9Atom>(*blob) : nullptr;
      }
    }
  }
  if (reportOnly || wrotePlaceholder) return;
  // A date field in a shape that is no placeholder makes it the date one.
  for (const auto& box : CollectChildren<OfficeDrawing::ClientTextbox>(container)) {
    for (const auto& r : ReadAll(box->RawData())) {
      if (!RecordCast<DateTimeMCAtom>(r)) continue;
      m_writer.WriteStartElement("p", "ph", kP);
      m_writer.WriteAttribute("type", "dt");
      m_writer.WriteEndElement();
      return;
    }
  }
}

void ShapeTreeMapping::WritePlaceholder(const OEPlaceHolderAtom& atom, const OfficeDrawing::ClientData& clientData) {
  m_writer.WriteStartElement("p", "ph", kP);
  const std::string type = PlaceholderTypeName(atom.placementId);
  // An empty type is not a placeholder type; leaving it out makes the
  // placeholder an object one.
  if (atom.placementId != 19 && !type.empty()) m_writer.WriteAttribute("type", type);
  // Other sizes get no sz attribute, which the schema reads as full.
  if (atom.size == 1) m_writer.WriteAttribute("sz", "half");
  if (atom.size == 2) m_writer.WriteAttribute("sz", "quarter");
  if (atom.position != -1) {
    m_writer.WriteAttribute("idx", std::to_string(static_cast<UInt32>(atom.position)));
    m_writer.WriteEndElement();
    return;
  }
  // Without an index of its own a body or object placeholder takes the one
  // of its master's body placeholder.
  std::string idx;
  // The way to the master's shapes passes through records that may be absent; a null on the way
  // ends the search with no index. The start and end of p:ph lie outside the try block, so a
  // caught exception cannot leave the element open.
  try {
    const Slide* page = FindAncestor<Slide>(clientData);
    auto slideAtom = page ? FindChild<SlideAtom>(*page) : nullptr;
    const Slide* master = slideAtom ? MasterRecordFor(slideAtom->masterIdRef) : nullptr;
    auto drawing = master ? FindChild<PPDrawing>(*master) : nullptr;
    auto container = drawing ? FindChild<OfficeDrawing::DrawingContainer>(*drawing) : nullptr;
    auto group = container ? FindChild<OfficeDrawing::GroupContainer>(*container) : nullptr;
    if (group && (atom.placementId == 14 || atom.placementId == 19)) {
      for (const auto& shape : CollectChildren<OfficeDrawing::ShapeContainer>(*group)) {
        auto data = FindChild<OfficeDrawing::ClientData>(*shape);
        if (!data) continue;
        const auto records = ReadAll(data->RawData());
        // Just the first record of a shape is looked at. The loop does not stop at a match, so
        // with two master bodies the later one's index is used.
        auto first = records.empty() ? nullptr : RecordCast<OEPlaceHolderAtom>(records.front());
        if (first && first->placementId == 2 && first->position != -1)
          idx = std::to_string(static_cast<UInt32>(first->position));
      }
    }
  } catch (const b2x_exception&) {
    // A damaged master gives no index; the placeholder stays without one.
  }
  if (!idx.empty()) m_writer.WriteAttribute("idx", idx);
  m_writer.WriteEndElement();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
