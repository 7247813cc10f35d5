/*
 * Writes one inline picture as a VML shape and stores its image bytes in an image part of the
 * package. Apply first settles the part: it reuses one already stored for the same blip, copies
 * the blip through copyPicture, or puts a placeable header before old metafile bytes; without a
 * part no markup is written. It then writes the shape's start tag, whose attributes have to come
 * before any child element, and after that the image data and the borders. The context's
 * ImageTrackers, keyed by the blip's m_foDelay, let later pictures share a part.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlPictureMapping.h"

#include <charconv>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeTypeMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;
using namespace OfficeDrawing;

// std::to_chars ignores the locale and writes no terminating NUL, so the string is built up to
// result.ptr. The general format drops trailing zeros: 72.0 gives "72", while 0.1 gives
// "0.10000000000000001".
std::string FormatDouble17(double value) {
  char buf[40];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
  return std::string(buf, result.ptr);
}

namespace {

// The image part types of the package: 0 BMP, 1 EMF, 4 JPEG, 5 PNG, 6 TIFF, 7 WMF, 8 PICT.
constexpr Int32 kBmp = 0, kEmf = 1, kJpeg = 4, kPng = 5, kTiff = 6, kWmf = 7, kPict = 8;

void Put16(std::vector<UInt8>& b, UInt32 v) {
  b.push_back(static_cast<UInt8>(v));
  b.push_back(static_cast<UInt8>(v >> 8));
}
void Put32(std::vector<UInt8>& b, UInt32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
}
UInt32 Get32(const std::vector<UInt8>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<UInt32>(b[at]) | (static_cast<UInt32>(b[at + 1]) << 8) | (static_cast<UInt32>(b[at + 2]) << 16) |
         (static_cast<UInt32>(b[at + 3]) << 24);
}

// Red sits in the lowest byte and the top byte is ignored: 0x000080FF gives "#ff8000". The buffer
// holds exactly the seven characters and the NUL.
std::string Colour(UInt32 op) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", op & 0xFF, (op >> 8) & 0xFF, (op >> 16) & 0xFF);
  return buf;
}

void WriteBytes(OpenXmlLib::ImagePart& part, const std::vector<UInt8>& bytes) {
  b2x_stream* s = part.GetStream();
  if (!bytes.empty()) s->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
  s->Flush();
}

}  // namespace

VMLPictureMapping::VMLPictureMapping(std::shared_ptr<b2x_XmlWriter> writer, OpenXmlLib::OpenXmlPart* part, bool ole,
                                     ConversionContext* ctx)
    : PropertiesMapping(std::move(writer)), targetPart(part), isOlePreview(ole), _ctx(ctx) {
  imageDataElement = Factory()->CreateElement("v", "imagedata", kVmlNs);
}

Int32 VMLPictureMapping::imageTypeOfBlip(UInt32 btWin32) {
  switch (btWin32) {
    case 2: return kEmf;
    case 3: return kWmf;
    case 4: return kPict;
    case 5:
    case 18: return kJpeg;
    case 6: return kPng;
    case 7: return kBmp;
    case 17: return kTiff;
    default: return -1;
  }
}

// The offset of the pixels is 14 bytes of file header plus the DIB's own header, colour table and
// masks. A 40-byte header with 8 bits per pixel and a colour count of 0 gives 14 + 40 + 4 * 256 =
// 1078; with 24 bits, no colours and no compression it gives 54.
std::vector<UInt8> VMLPictureMapping::bmpFileOf(const std::vector<UInt8>& dib) {
  // The bits follow the info header and its colour table.
  const UInt32 headerSize = Get32(dib, 0);
  UInt32 offset = 14 + headerSize;
  if (headerSize >= 40 && dib.size() >= 36) {
    const UInt16 bitCount = static_cast<UInt16>(dib[14] | (dib[15] << 8));
    const UInt32 compression = Get32(dib, 16);
    UInt32 colours = Get32(dib, 32);
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    if (colours > 256) colours = 256;
    offset += 4 * colours;
    // The 40-byte header keeps its colour masks outside itself: three of them (12 bytes) for
    // compression 3, four (16 bytes) for 6. Longer headers hold them inside, where headerSize
    // already counts them.
    if (headerSize == 40 && (compression == 3 || compression == 6)) offset += compression == 3 ? 12 : 16;
  } else if (headerSize == 12 && dib.size() >= 12) {
    const UInt16 bitCount = static_cast<UInt16>(dib[10] | (dib[11] << 8));
    // The 12-byte header has three-byte colour entries and no colour count, so the table has its
    // full size: 3 << 8 = 768 bytes for 8 bits per pixel.
    if (bitCount <= 8) offset += 3u << bitCount;
  }
  std::vector<UInt8> out = {'B', 'M'};
  Put32(out, static_cast<UInt32>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, offset);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// Builds the 22-byte placeable header: key, handle, frame, units per inch, a reserved field and a
// checksum. A goal size of zero or less falls back to 1440, one inch, so the frame is not empty.
std::vector<UInt8> VMLPictureMapping::placeableWmfOf(const PictureDescriptor& pict) {
  std::vector<UInt8> out;
  Put32(out, 0x9AC6CDD7u);
  Put16(out, 0);
  // The frame in twips, 1440 to the inch.
  const Int16 right = pict.dxaGoal > 0 ? pict.dxaGoal : 1440;
  const Int16 bottom = pict.dyaGoal > 0 ? pict.dyaGoal : 1440;
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<UInt16>(right));
  Put16(out, static_cast<UInt16>(bottom));
  Put16(out, 1440);
  Put32(out, 0);
  UInt16 checksum = 0;
  // The checksum is the XOR of the ten 16-bit words written so far, so it has to follow the other
  // header fields. For a frame of 1440 by 1440 it is 0x52B1.
  for (size_t i = 0; i + 1 < out.size(); i += 2) checksum ^= static_cast<UInt16>(out[i] | (out[i + 1] << 8));
  Put16(out, checksum);
  out.insert(out.end(), pict.metafileData.begin(), pict.metafileData.end());
  return out;
}

std::shared_ptr<OpenXmlLib::ImagePart> VMLPictureMapping::copyPicture(const PictureDescriptor& pict) {
  const auto& bse = pict.blipStoreEntry;
  const auto& blip = bse->m_blip;
  // This writes into the blip store entry itself, so the type set here stays with it;
  // imageTypeOfBlip then gives kPict.
  if (blip && blip->m_typeCode == 0xF01C) bse->m_btWin32 = 4;
  const Int32 type = imageTypeOfBlip(bse->m_btWin32);
  if (type < 0) {
    Common::ReportToSink(2, "A picture of an image type that cannot be written was left out.",
                         std::to_string(bse->m_btWin32).c_str());
    return nullptr;
  }
  // A blip whose record is not of the kind its type names keeps the bytes
  // it has; one that holds no picture at all is reported, not fatal.
  auto meta = std::dynamic_pointer_cast<MetafilePictBlip>(blip);
  auto bit = std::dynamic_pointer_cast<BitmapBlip>(blip);
  if (blip && !meta && !bit) {
    Common::ReportToSink(2, "A picture whose data is no picture record was left out.",
                         std::to_string(blip->m_typeCode).c_str());
    return nullptr;
  }
  // The part is added after both checks, so a rejected picture leaves no empty part in the
  // package. An entry without a blip still gets a part, to which no bytes are written.
  auto part = targetPart->AddImagePart(type);
  if (!blip) return part;
  if (meta) {
    WriteBytes(*part, meta->Decrompress());
  } else {
    // A DIB is no file of its own: it gets the file header a .bmp has.
    WriteBytes(*part, type == kBmp ? bmpFileOf(bit->m_pvBits) : bit->m_pvBits);
  }
  return part;
}

void VMLPictureMapping::Apply(const PictureDescriptor& pict) {
  std::shared_ptr<OpenXmlLib::ImagePart> part;
  const auto& bse = pict.blipStoreEntry;
  bool tracked = false;
  Int32 key = 0;
  if (bse) {
    key = static_cast<Int32>(bse->m_foDelay);
    std::shared_ptr<ConversionContext::ImageTracker> tracker;
    // An offset of 0, or one that turns negative as an Int32, is not used as a key: such a picture
    // is copied afresh and not registered below.
    if (_ctx && key > 0) {
      const auto it = _ctx->ImageTrackers.find(key);
      if (it != _ctx->ImageTrackers.end()) tracker = it->second;
    }
    if (tracker) {
      part = tracker->imagePart;
      tracked = true;
      // The shared part may have been added under another target, while the r:id written below has
      // to resolve from this one.
      if (tracker->targetPartId != targetPart->GetRelationshipNumber()) targetPart->AttachPart(part);
    } else {
      part = copyPicture(pict);
    }
  } else if (!pict.metafileData.empty()) {
    // An old-style metafile picture: the placeable header comes from the
    // picture's own header.
    part = targetPart->AddImagePart(kWmf);
    WriteBytes(*part, placeableWmfOf(pict));
  } else {
    // A metafile picture whose metafile could not be read; shape data
    // without a blip (form fields carry such) is no picture.
    if (pict.mfpf.mm != 0 && pict.mfpf.mm < 99) Common::ReportToSink(2, "A picture without picture data was left out.");
    return;
  }
  if (!part) return;

  std::vector<ShapeOptions::PropertyEntry> options;
  if (pict.shapeContainer) options = pict.shapeContainer->ExtractOptions();
  const Shapetypes::PictureFrameType frame;
  VMLShapeTypeMapping(m_writer).Apply(&frame);

  auto& w = *m_writer;
  w.WriteStartElement("v", "shape", kVmlNs);
  std::string typeRef = VMLShapeTypeMapping::makeShapeTypeId(&frame);
  typeRef.insert(typeRef.begin(), '#');
  w.WriteAttribute("", "type", "", typeRef);
  // The scale mx is in thousandths and the size in twips, 20 to the point: 2880 twips at mx 500
  // give 2880 * 0.5 / 20 = 72pt.
  const double width = pict.dxaGoal * (pict.mx / 1000.0) / 20;
  const double height = pict.dyaGoal * (pict.my / 1000.0) / 20;
  w.WriteAttribute("", "style", "", "width:" + FormatDouble17(width) + "pt;height:" + FormatDouble17(height) + "pt;");
  w.WriteAttribute("", "id", "", "9528");
  if (isOlePreview) {
    w.WriteAttribute("o", "ole", kOfficeNs, "");
    w.WriteAttribute("xmlns", "o", "", kOfficeNs);
  }
  // Crops go to the pending imagedata element, border colours straight into the open start tag, so
  // this loop has to run before the first child is written. The f suffix marks 1/65536 parts:
  // 16384f crops a quarter.
  for (const auto& e : options) {
    switch (e.pid) {
      case 0x0100: imageDataElement->SetAttribute("croptop", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0101: imageDataElement->SetAttribute("cropbottom", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0102: imageDataElement->SetAttribute("cropleft", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0103: imageDataElement->SetAttribute("cropright", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x039B: w.WriteAttribute("o", "bordertopcolor", kOfficeNs, Colour(e.op)); break;
      case 0x039C: w.WriteAttribute("o", "borderleftcolor", kOfficeNs, Colour(e.op)); break;
      case 0x039D: w.WriteAttribute("o", "borderbottomcolor", kOfficeNs, Colour(e.op)); break;
      case 0x039E: w.WriteAttribute("o", "borderrightcolor", kOfficeNs, Colour(e.op)); break;
      default: break;
    }
  }
  if (_ctx && bse && key > 0 && !tracked) {
    auto tracker = std::make_shared<ConversionContext::ImageTracker>();
    tracker->targetPartId = targetPart->GetRelationshipNumber();
    tracker->imagePart = part;
    _ctx->ImageTrackers.emplace(key, tracker);
  }
  imageDataElement->SetAttribute("r:id", part->GetRelationshipId());
  imageDataElement->SetAttribute("o:title", "");
  imageDataElement->SetAttribute("xmlns:r", kRelNs);
  imageDataElement->SetAttribute("xmlns:o", kOfficeNs);
  w.WriteToMe(imageDataElement);
  const std::pair<const char*, const std::shared_ptr<BorderCode>*> borders[] = {
      {"bordertop", &pict.brcTop}, {"borderleft", &pict.brcLeft}, {"borderbottom", &pict.brcBottom},
      {"borderright", &pict.brcRight}};
  for (const auto& [name, brc] : borders) {
    w.WriteStartElement("w10", name, kWord10Ns);
    w.WriteAttribute("xmlns", "w10", "", kWord10Ns);
    w.WriteAttribute("", "type", "", borderTypeName(*brc ? (*brc)->brcType : 0));
    w.WriteAttribute("", "width", "", std::to_string(*brc ? (*brc)->dptLineWidth : 0));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
