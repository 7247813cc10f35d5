/*
 * Writes the embedded OLE objects of a slide in two halves: a graphic frame with a binary part in
 * the slide's own XML, and a VML drawing that holds the preview pictures. The halves are joined by
 * the shape id text, which both must spell alike. WriteOleFrame gets the object's storage before
 * it writes any XML and then adds an entry to m_oleObjects. WriteVmlDrawing turns the gathered
 * entries into a single part, so it has to run after the last frame.
 */
#include <algorithm>

#include "Common/DiagnosticHooks.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/VmlShapeTypeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kV = "urn:schemas-microsoft-com:vml";
const std::string kO = "urn:schemas-microsoft-com:office:office";

// Inflated storages stop at what the atom claims, at 64 times the stored
// bytes and at 256 MiB, whichever comes first.
constexpr UInt64 kMaxStorage = UInt64(256) << 20;

// The object's storage as stored, or inflated; false when the inflate ends
// before the size the atom claims.
bool StorageBytes(const ExOleObjStgAtom& atom, std::vector<UInt8>& out) {
  // Instance 1 marks a deflated storage. Others are copied as they are, and the limits below do
  // not apply to them.
  if (atom.m_instance != 1) {
    out = atom.data;
    return true;
  }
  if (atom.data.empty()) return false;
  // With 1,000 stored bytes that claim 100,000, the limit is 64,000: reading stops there, the size
  // check at the end fails and the object is left out.
  const UInt64 limit = std::min<UInt64>({atom.decompressedSize, UInt64(atom.data.size()) * 64, kMaxStorage});
  Filters::FlateDecode flate(
      std::make_unique<Filters::ExtBufInputFilter>(atom.data.data(), static_cast<UInt32>(atom.data.size())), 4096, false);
  Filters::FilterReader in(&flate);
  UInt8 chunk[2048];
  try {
    while (out.size() < limit) {
      // The last read is cut to the room left, so the output never passes the limit. With a limit
      // of 5,000 and full reads the chunks are 2,048, 2,048 and 904 bytes.
      const UInt32 got = in.Read(chunk, static_cast<UInt32>(std::min<UInt64>(sizeof chunk, limit - out.size())));
      if (got == 0) break;
      out.insert(out.end(), chunk, chunk + got);
    }
  } catch (const std::exception&) {
    // Bytes inflated before the failure are still in "out", so a caller must not use it after
    // false.
    return false;
  }
  // A stream that ends early fails here. One that holds more than claimed passes, since reading
  // stopped at the claimed size.
  return out.size() == atom.decompressedSize;
}

}  // namespace

// False is returned only before the writer is touched, so the caller's XML is unchanged then; true
// means a complete frame was written. The shape record and the object are required, while options
// and anchors may be missing. An object without a storage record still gets a frame, with nothing
// written to its binary part.
bool ShapeTreeMapping::WriteOleFrame(const OfficeDrawing::ShapeContainer& container,
                                     const std::shared_ptr<ExOleEmbedContainer>& object) {
  auto shape = FindChild<OfficeDrawing::Shape>(container);
  auto options = FindChild<OfficeDrawing::ShapeOptions>(container);
  if (!shape || !object) return false;
  std::vector<UInt8> storage;
  if (object->OleStorage && !StorageBytes(*object->OleStorage, storage)) {
    // A storage cut short would give a broken object; the frame is left out.
    Common::ReportToSink(2, "Embedded object storage does not inflate to its size; the object is left out");
    return false;
  }
  m_writer.WriteStartElement("p", "graphicFrame", kP);
  m_writer.WriteStartElement("p", "nvGraphicFramePr", kP);
  WriteNonVisualProperties(NextPseudoShapeId(), "");
  m_writer.WriteStartElement("p", "cNvGraphicFramePr", kP);
  m_writer.WriteStartElement("a", "graphicFrameLocks", kA);
  m_writer.WriteAttribute("noChangeAspect", "1");
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteStartElement("p", "nvPr", kP);
  std::shared_ptr<OEPlaceHolderAtom> placeholder;
  Int32 externalObject = 0;
  // Called while "nvPr" is open. The placeholder and object id it hands back are not used further
  // here.
  MapClientData(FindChild<OfficeDrawing::ClientData>(container).get(), container, placeholder, externalObject, false);
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();

  auto ca = FindChild<OfficeDrawing::ClientAnchor>(container);
  auto cha = FindChild<OfficeDrawing::ChildAnchor>(container);
  // A frame needs its place; one without a usable anchor sits at the origin.
  m_writer.WriteStartElement("p", "xfrm", kP);
  // An anchor with its edges reversed is passed over for the next choice; equal edges are accepted
  // and give a zero extent.
  if (ca && ca->Right() >= ca->Left() && ca->Bottom() >= ca->Top()) {
    WriteOffsetAndExtent(ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), 0, false, true);
  } else if (cha && cha->m_right >= cha->m_left && cha->m_bottom >= cha->m_top) {
    WriteOffsetAndExtent(cha->m_left, cha->m_top, cha->m_right, cha->m_bottom, 0, false, false);
  } else {
    WriteOffsetAndExtent(0, 0, 0, 0, 0, false, false);
  }
  m_writer.WriteEndElement();
  m_writer.WriteStartElement("a", "graphic", kA);
  m_writer.WriteStartElement("a", "graphicData", kA);
  m_writer.WriteAttribute("uri", "http://schemas.openxmlformats.org/presentationml/2006/ole");

  // The storage of any program is kept as an OLE binary part.
  constexpr Int32 kBinaryObject = 3;
  auto part = m_part.AddEmbeddedObjectPart(kBinaryObject);
  part->SetTargetDirectory("..\\embeddings");
  if (!storage.empty()) part->GetStream()->WriteRaw(storage.data(), static_cast<Int32>(storage.size()));
  const std::string spid = "_x0000_s" + std::to_string(shape->m_spid);
  // The strings are told apart by position alone, the first as the name and the second as the
  // program id. A missing one gives an empty attribute.
  const auto names = CollectChildren<CStringAtom>(*object);
  const std::string name = names.size() > 0 ? names[0]->Text : std::string();
  const std::string progId = names.size() > 1 ? names[1]->Text : std::string();

  VmlEntry entry;
  if (options)
    if (const auto pib = OptionValue(*options, 0x0104); pib && m_document.DocumentRecord) {
      auto group = FindChild<PPDrawingGroup>(*m_document.DocumentRecord);
      auto drawing = group ? FindChild<OfficeDrawing::DrawingGroup>(*group) : nullptr;
      auto store = drawing ? FindChild<OfficeDrawing::BlipStoreContainer>(*drawing) : nullptr;
      // The property counts from 1: in a store of five, 5 picks children[4], while 0 and 6 leave
      // the entry without a picture.
      if (store && *pib >= 1 && *pib <= store->m_children.size())
        entry.blip = RecordCast<OfficeDrawing::BlipStoreEntry>(store->m_children[*pib - 1]);
    }
  // The VML box is in slide units: the client anchor, the group's when the
  // shape has none, else the child anchor mapped through its group.
  auto* group = FindAncestor<OfficeDrawing::GroupContainer>(container);
  auto groupShape = group ? FindChild<OfficeDrawing::ShapeContainer>(*group) : nullptr;
  // The shape may itself be the first one in its group; it must not then serve as its own parent.
  if (groupShape.get() == &container) groupShape = nullptr;
  if (ca) {
    // The assignment replaces the whole entry, so the blip found above is handed back in. Widths
    // are taken in Int64 because the difference of two Int32 edges can overflow.
    entry = {entry.blip, shape, options, ca->Left(), ca->Top(), Int64(ca->Right()) - ca->Left(),
             Int64(ca->Bottom()) - ca->Top(), spid};
  } else if (cha) {
    auto groupAnchor = groupShape ? FindChild<OfficeDrawing::ClientAnchor>(*groupShape) : nullptr;
    auto childRect = groupShape ? FindChild<OfficeDrawing::GroupShapeRecord>(*groupShape) : nullptr;
    entry.x = cha->m_left;
    entry.y = cha->m_top;
    entry.width = Int64(cha->m_right) - cha->m_left;
    entry.height = Int64(cha->m_bottom) - cha->m_top;
    // A group with zero width or height cannot be scaled by division, so the child's own
    // coordinates set above are kept.
    if (groupAnchor && childRect && childRect->m_rcgBounds.Width != 0 && childRect->m_rcgBounds.Height != 0) {
      const double sx = double(Int64(groupAnchor->Right()) - groupAnchor->Left()) / childRect->m_rcgBounds.Width;
      const double sy = double(Int64(groupAnchor->Bottom()) - groupAnchor->Top()) / childRect->m_rcgBounds.Height;
      // Moves the child from the group's inner coordinates to the slide's. With a group anchor
      // from 100 to 300 and inner bounds starting at 1000 and 400 wide, sx is 0.5; a child from
      // 1200 to 1280 lands at 100 + 200 * 0.5 = 200 with width 40.
      entry.x = groupAnchor->Left() + static_cast<Int64>((cha->m_left - childRect->m_rcgBounds.X) * sx);
      entry.y = groupAnchor->Top() + static_cast<Int64>((cha->m_top - childRect->m_rcgBounds.Y) * sy);
      entry.width = static_cast<Int64>(entry.width * sx);
      entry.height = static_cast<Int64>(entry.height * sy);
    }
    entry.shape = shape;
    entry.options = options;
    entry.spid = spid;
  } else {
    entry.shape = shape;
    entry.options = options;
    entry.spid = spid;
  }
  Int32 imageWidth = 0, imageHeight = 0;
  // A size is read only for these two kinds, and only if the picture found at the entry's offset
  // is a metafile; otherwise 0 is written for both dimensions.
  if (entry.blip && (entry.blip->m_btWin32 == 2 || entry.blip->m_btWin32 == 3) && m_document.PicturesRecord) {
    const auto found = m_document.PicturesRecord->BlipsByOffset.find(entry.blip->m_foDelay);
    if (found != m_document.PicturesRecord->BlipsByOffset.end())
      if (auto meta = RecordCast<OfficeDrawing::MetafilePictBlip>(found->second)) {
        imageWidth = meta->m_ptSize[0];
        imageHeight = meta->m_ptSize[1];
      }
  }
  // The entry is kept even without a blip; WriteVmlDrawing passes over those.
  m_oleObjects.push_back(entry);

  m_writer.WriteStartElement("p", "oleObj", kP);
  // Has to equal the "id" of the VML shape, which is written from the entry's copy of this text.
  m_writer.WriteAttribute("spid", spid);
  m_writer.WriteAttribute("name", name);
  m_writer.WriteAttribute("r", "id", kR, part->GetRelationshipId());
  m_writer.WriteAttribute("imgW", Int32Text(std::max(imageWidth, 0)));
  m_writer.WriteAttribute("imgH", Int32Text(std::max(imageHeight, 0)));
  m_writer.WriteAttribute("progId", progId);
  m_writer.WriteStartElement("p", "embed", kP);
  m_writer.WriteAttribute("followColorScheme", "full");
  // The five ends close "embed", "oleObj", "graphicData", "graphic" and "graphicFrame".
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  return true;
}

void ShapeTreeMapping::WriteVmlDrawing() {
  // A slide without objects gets no VML part, and a second call does nothing. An object added
  // after the first call would have no VML shape.
  if (m_oleObjects.empty() || m_vmlWritten) return;
  m_vmlWritten = true;
  auto vml = m_part.AddVmlPart();
  vml->SetTargetDirectory("..\\drawings");
  b2x_XmlWriter& w = *vml->GetXmlWriter();
  w.WriteStartDocument();
  w.WriteStartElement("xml");
  w.WriteAttribute("xmlns", "v", "http://www.w3.org/2000/xmlns/", kV);
  w.WriteAttribute("xmlns", "o", "http://www.w3.org/2000/xmlns/", kO);
  w.WriteStartElement("o", "shapelayout", kO);
  w.WriteAttribute("v", "ext", kV, "edit");
  w.WriteStartElement("o", "idmap", kO);
  w.WriteAttribute("v", "ext", kV, "edit");
  w.WriteAttribute("data", "1079");
  w.WriteEndElement();
  w.WriteEndElement();
  const OfficeDrawing::Shapetypes::PictureFrameType frame;
  // The picture frame type is written once, and the shapes below refer to it by "#" and its id.
  WriteVmlShapeType(w, frame);
  // A point is 12700 EMU, so 914400 EMU, one inch, gives 72. The cast drops any fraction of a
  // point.
  auto points = [](Int64 masterUnits) { return static_cast<Int64>(MasterUnitsToEmu(masterUnits) / 12700); };
  for (const VmlEntry& entry : m_oleObjects) {
    if (!entry.blip) continue;
    // Stays -1 for a picture kind without an image part type, and such an object gets neither an
    // image part nor a VML shape.
    Int32 type = -1;
    switch (entry.blip->m_btWin32) {
      case 2: type = 1; break;
      case 3: type = 7; break;
      case 5:
      case 18: type = 4; break;
      case 6: type = 5; break;
      case 17: type = 6; break;
      default: break;
    }
    if (type < 0) continue;
    // The part is added before its bytes are looked up, because "imagedata" needs its relationship
    // id whether or not the picture is found.
    auto image = vml->AddImagePart(type);
    image->SetTargetDirectory("..\\media");
    if (m_document.PicturesRecord) {
      const auto found = m_document.PicturesRecord->BlipsByOffset.find(entry.blip->m_foDelay);
      if (found != m_document.PicturesRecord->BlipsByOffset.end()) {
        std::vector<UInt8> bytes;
        if (auto meta = RecordCast<OfficeDrawing::MetafilePictBlip>(found->second)) {
          try {
            bytes = meta->Decrompress();
          } catch (const b2x_exception&) {
            // A metafile that does not inflate is treated like a missing one: nothing goes into
            // the image part, but the shape is still written and the remaining objects go on.
            bytes.clear();
          }
        } else if (auto bitmap = RecordCast<OfficeDrawing::BitmapBlip>(found->second)) {
          bytes = bitmap->m_pvBits;
        }
        if (!bytes.empty()) image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
      }
    }
    w.WriteStartElement("v", "shape", kV);
    w.WriteAttribute("id", entry.spid);
    w.WriteAttribute("type", std::string(1, '#').append(ShapeTypeIdText(frame.GetTypeCode())));
    w.WriteAttribute("style", "position:absolute;left:" + FormatNumber(double(points(entry.x))) +
                                  "pt;top:" + FormatNumber(double(points(entry.y))) + "pt;width:" +
                                  std::to_string(points(entry.width)) + "pt;height:" + std::to_string(points(entry.height)) +
                                  "pt;");
    if (entry.options) {
      // A border colour is written only when the table has its property, so an absent one leaves
      // no attribute.
      for (const auto& [pid, name] : {std::pair<Int32, const char*>{923, "bordertopcolor"}, {924, "borderleftcolor"},
                                      {925, "borderbottomcolor"}, {926, "borderrightcolor"}})
        if (const auto v = OptionValue(*entry.options, pid))
          w.WriteAttribute("o", name, kO,
                           std::string(1, '#').append(Tools::RGBColor(*v, Tools::ByteOrder::RedFirst).m_sixDigitHexCode));
    }
    w.WriteStartElement("v", "imagedata", kV);
    w.WriteAttribute("o", "relid", kO, image->GetRelationshipId());
    w.WriteAttribute("o", "title", kO, "");
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
