#include "OOXML/Common/WordWriteBackPictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Layout/FlowDocument/SimpleFloats.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

bool StartsWith(const UInt8* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

UInt32 BigEndian16(const UInt8* p) { return (UInt32(p[0]) << 8) | p[1]; }
UInt32 BigEndian32(const UInt8* p) { return (BigEndian16(p) << 16) | BigEndian16(p + 2); }
UInt32 LittleEndian16(const UInt8* p) { return UInt32(p[0]) | (UInt32(p[1]) << 8); }

void Escape(std::string& out, const std::string& text) {
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
  }
}

// A fraction cut away as DrawingML's thousandths of a percent.
Int64 CropValue(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  return static_cast<Int64>(std::llround(std::clamp(fraction, -10.0, 10.0) * 100000.0));
}

}  // namespace

Int64 ToEmu(double points) {
  if (!std::isfinite(points)) return 0;
  // A length no drawing can have is held at the largest DrawingML takes.
  const double x = std::clamp(points * 12700.0 + 0.5, -27273042316900.0, 27273042316900.0);
  return static_cast<Int64>(std::floor(x));
}

PictureKind PictureKindOf(const UInt8* data, size_t size) {
  if (data == nullptr) return {};
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return {"png", "image/png"};
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return {"jpeg", "image/jpeg"};
  if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return {"gif", "image/gif"};
  if (StartsWith(data, size, "BM", 2) && size > 26) return {"bmp", "image/bmp"};
  if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return {"tiff", "image/tiff"};
  return {};
}

std::pair<double, double> PictureNaturalSize(const UInt8* data, size_t size) {
  const PictureKind kind = PictureKindOf(data, size);
  UInt32 w = 0, h = 0;
  const std::string ext = kind.extension;
  if (ext == "png" && size >= 24) {
    w = BigEndian32(data + 16), h = BigEndian32(data + 20);
  } else if (ext == "gif" && size >= 10) {
    w = LittleEndian16(data + 6), h = LittleEndian16(data + 8);
  } else if (ext == "bmp" && size >= 26) {
    w = LittleEndian16(data + 18) | (LittleEndian16(data + 20) << 16);
    const Int32 height = static_cast<Int32>(LittleEndian16(data + 22) | (LittleEndian16(data + 24) << 16));
    h = static_cast<UInt32>(height < 0 ? -static_cast<Int64>(height) : height);
  } else if (ext == "jpeg") {
    // The first start-of-frame marker holds the size.
    for (size_t at = 2; at + 9 < size;) {
      if (data[at] != 0xFF) break;
      const UInt8 marker = data[at + 1];
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const size_t length = BigEndian16(data + at + 2);
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        h = BigEndian16(data + at + 5), w = BigEndian16(data + at + 7);
        break;
      }
      if (length < 2) break;
      at += 2 + length;
    }
  }
  if (w == 0 || h == 0 || w > 1000000 || h > 1000000) return {0, 0};
  return {w * 0.75, h * 0.75};
}

std::string PictureWriter::Inline(const Layout::SimpleImage& image, const std::string& placeholder) {
  const UInt8* data = image.GetData();
  const size_t size = image.GetDataLength();
  const PictureKind kind = PictureKindOf(data, size);
  if (*kind.extension == 0) return std::string();
  double width = image.GetWidth(), height = image.GetHeight();
  if (!(width > 0) || !(height > 0)) {
    const auto [w, h] = PictureNaturalSize(data, size);
    if (!(width > 0) && !(height > 0)) width = w, height = h;
    else if (!(width > 0) && h > 0) width = w * height / h;
    else if (!(height > 0) && w > 0) height = h * width / w;
  }
  const Int64 cx = ToEmu(width), cy = ToEmu(height);
  if (cx <= 0 || cy <= 0) return std::string();
  const UInt32 id = m_next_id++;
  const std::string name = "Picture " + std::to_string(id);
  const std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  std::string xml =
      "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><wp:extent " + extent +
      "/><wp:docPr id=\"" + std::to_string(id) + "\" name=\"" + name + "\"";
  if (!image.GetAltText().empty()) {
    xml += " descr=\"";
    Escape(xml, image.GetAltText());
    xml += "\"";
  }
  xml += "/><wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
         "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"" +
         std::to_string(id) + "\" name=\"" + name + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
         placeholder + "\"/>";
  const double* crop = image.GetCrop();
  if (crop[0] != 0 || crop[1] != 0 || crop[2] != 0 || crop[3] != 0) {
    static const char* const kSides[4] = {"l", "t", "r", "b"};
    xml += "<a:srcRect";
    for (int i = 0; i < 4; ++i)
      if (const Int64 v = CropValue(crop[i]); v != 0) xml += std::string(" ") + kSides[i] + "=\"" + std::to_string(v) + "\"";
    xml += "/>";
  }
  xml += "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm";
  // The flow turns counter-clockwise, DrawingML clockwise, in 60000ths of
  // a degree within one turn.
  const double degrees = image.GetRotation();
  if (std::isfinite(degrees) && degrees != 0) {
    Int64 rot = std::llround(-degrees * 60000.0) % 21600000;
    if (rot < 0) rot += 21600000;
    if (rot != 0) xml += " rot=\"" + std::to_string(rot) + "\"";
  }
  if (image.GetFlipHorizontal()) xml += " flipH=\"1\"";
  if (image.GetFlipVertical()) xml += " flipV=\"1\"";
  xml += "><a:off x=\"0\" y=\"0\"/><a:ext " + extent +
         "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
         "</wp:inline></w:drawing>";
  m_pending[placeholder] = {std::vector<UInt8>(data, data + size), kind};
  return xml;
}

std::string PictureWriter::AddTo(OPC::Package& package, OPC::Part& part, const std::string& placeholder) {
  const auto it = m_pending.find(placeholder);
  if (it == m_pending.end()) return std::string();
  const Pending& p = it->second;
  const std::string name = part.GetName().ToStdString();
  const std::string folder = name.substr(0, name.rfind('/') + 1) + "media/image";
  std::string target;
  for (UInt64 n = 1;; ++n) {
    target = folder + std::to_string(n) + "." + p.kind.extension;
    if (package.GetPart(StringRef(target)) == nullptr) break;
  }
  package.GetContentTypes().AddDefault(StringRef(p.kind.extension), StringRef(p.kind.content_type), false);
  OPC::Part* media = package.AddPart(StringRef(target), StringRef(p.kind.content_type), OPC::Package::kFail);
  if (media == nullptr) return std::string();
  media->SetBytes(p.bytes.data(), p.bytes.size());
  return part.GetRelationships()->AddRelationshipTo(*media, StringRef(kImageType), StringRef());
}

}  // namespace OOXML
}  // namespace kyv
