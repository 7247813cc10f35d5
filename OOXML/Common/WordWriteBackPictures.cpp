/*
 * Turns flow images and floats that hold just a picture into DrawingML markup, and QR code images
 * into a field code or a PNG. Inline and Anchor settle the size in EMU first, then call Graphic,
 * which builds the markup and stores the bytes with their kind in m_pending under the caller's
 * placeholder. AddTo later takes that entry, creates the image part beside the given part and
 * returns the relationship id that belongs in the placeholder's place. AddTo therefore has to
 * follow Inline or Anchor with the same placeholder, and once it has succeeded a further call
 * yields an empty string. The two barcode functions stand apart and share no state with the
 * writer.
 */
#include "OOXML/Common/WordWriteBackPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Common/XMLUtils.h"
#include "Filters/ImageWriters.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "OOXML/Common/WordWriteBack.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The length is passed in because some signatures contain a zero byte, where strlen would stop
// early. The size test comes first so that short data is never read past its end.
bool StartsWith(const UInt8* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

// Widened to 32 bits so that callers can shift the result into an upper half: the bytes 80 02
// (hex) give 0x0280, or 640.
UInt32 LittleEndian16(const UInt8* p) { return UInt32(p[0]) | (UInt32(p[1]) << 8); }

// A fraction cut away as DrawingML's thousandths of a percent.
Int64 CropValue(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  // A quarter, 0.25, becomes 25000. Negative fractions keep their sign, and the clamp bounds the
  // result to a million either way, so the rounding cannot overflow.
  return static_cast<Int64>(std::llround(std::clamp(fraction, -10.0, 10.0) * 100000.0));
}

// A flow length (1/40 point) as EMU, to the nearest.
Int64 FlowToEmu(Int32 v) { return static_cast<Int64>(std::llround(static_cast<double>(v) / 2880.0 * 914400.0)); }

}  // namespace

// 72 points give 914400, one inch. NaN and infinities give 0, which Size then takes as having no
// size.
Int64 ToEmu(double points) {
  if (!std::isfinite(points)) return 0;
  // A length no drawing can have is held at the largest DrawingML takes.
  const double x = std::clamp(points * 12700.0 + 0.5, -27273042316900.0, 27273042316900.0);
  // Floor rather than a plain cast, which would round negative lengths toward zero: -0.2 has to
  // become -1, not 0. The clamp before it keeps the conversion to an integer defined.
  return static_cast<Int64>(std::floor(x));
}

PictureKind PictureKindOf(const UInt8* data, size_t size) {
  if (data == nullptr) return {};
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return {"png", "image/png"};
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return {"jpeg", "image/jpeg"};
  if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return {"gif", "image/gif"};
  // Two letters are a weak signature, so a minimum length is asked for as well; it also covers the
  // header fields PictureNaturalSize reads, up to offset 25.
  if (StartsWith(data, size, "BM", 2) && size > 26) return {"bmp", "image/bmp"};
  // The two TIFF byte orders, little-endian and big-endian. PictureNaturalSize has no branch for
  // TIFF, so such a picture needs both its width and height stated to be written.
  if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return {"tiff", "image/tiff"};
  return {};
}

std::pair<double, double> PictureNaturalSize(const UInt8* data, size_t size) {
  const PictureKind kind = PictureKindOf(data, size);
  UInt32 w = 0, h = 0;
  const std::string ext = kind.extension;
  // The kind rests on the signature alone, so each branch checks for itself that the data reaches
  // its size fields.
  if (ext == "png" && size >= 24) {
    w = BigEndian32(data + 16), h = BigEndian32(data + 20);
  } else if (ext == "gif" && size >= 10) {
    w = LittleEndian16(data + 6), h = LittleEndian16(data + 8);
  } else if (ext == "bmp" && size >= 26) {
    w = LittleEndian16(data + 18) | (LittleEndian16(data + 20) << 16);
    // A BMP stores a negative height when its rows run from the top down. It is negated in 64 bits
    // because the smallest 32-bit value has no positive counterpart there.
    const Int32 height = static_cast<Int32>(LittleEndian16(data + 22) | (LittleEndian16(data + 24) << 16));
    h = static_cast<UInt32>(height < 0 ? -static_cast<Int64>(height) : height);
  } else if (ext == "jpeg") {
    // The first start-of-frame marker holds the size.
    for (size_t at = 2; at + 9 < size;) {
      // Each segment must begin with 0xFF; anything else means the walk has lost its place, and
      // the size stays unknown.
      if (data[at] != 0xFF) break;
      const UInt8 marker = data[at + 1];
      // Extra 0xFF bytes may pad the space before a marker, so the walk moves one byte and looks
      // again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const size_t length = BigEndian16(data + at + 2);
      // C4, C8 and CC lie in the start-of-frame range but are not frames (C4 holds Huffman
      // tables), so their contents must not be read as a size.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // The marker takes two bytes, the segment length two and the sample precision one, which
        // puts the height at offset 5 and the width at 7.
        h = BigEndian16(data + at + 5), w = BigEndian16(data + at + 7);
        break;
      }
      // The length counts its own two bytes, so a smaller value is malformed and ends the search.
      // The marker's two bytes are not counted, hence the 2 added in the step below.
      if (length < 2) break;
      at += 2 + length;
    }
  }
  if (w == 0 || h == 0 || w > 1000000 || h > 1000000) return {0, 0};
  // 72 points over 96 pixels is 0.75: 640 by 480 pixels become 480 by 360 points.
  return {w * 0.75, h * 0.75};
}

// The pointer returned is borrowed, either from the image or from m_loaded. Entries there are not
// removed or changed after loading, and a map does not move its elements, so later loads leave
// earlier pointers valid.
std::pair<const UInt8*, size_t> PictureWriter::Bytes(const Layout::SimpleImage& image) {
  if (image.GetData() != nullptr) return {image.GetData(), image.GetDataLength()};
  // A picture that names its file or address is read as the layout reads
  // it: only where the document's policy allows.
  if (image.GetName().empty() || image.GetSource() || m_policy == nullptr) return {nullptr, 0};
  // The entry is made before reading and stays, empty, when reading fails. A name that could not
  // be read is thus not tried again by this writer.
  auto [it, added] = m_loaded.try_emplace(image.GetName());
  if (added) {
    std::string why;
    if (!ResolveImageReference(StringRef(image.GetName()), *m_policy, it->second, why)) it->second.clear();
  }
  return {it->second.data(), it->second.size()};
}

bool PictureWriter::Size(const Layout::SimpleImage& image, Int64& cx, Int64& cy) {
  const auto [data, size] = Bytes(image);
  // An empty extension marks an unknown kind, which includes missing data and a reference that
  // failed to load.
  if (*PictureKindOf(data, size).extension == 0) return false;
  double width = image.GetWidth(), height = image.GetHeight();
  // Written as "not greater than zero" so that NaN counts as missing too. One missing side follows
  // from the other by the natural proportions: 480 by 360 with a stated width of 240 gives a
  // height of 180.
  if (!(width > 0) || !(height > 0)) {
    const auto [w, h] = PictureNaturalSize(data, size);
    if (!(width > 0) && !(height > 0)) width = w, height = h;
    else if (!(width > 0) && h > 0) width = w * height / h;
    else if (!(height > 0) && w > 0) height = h * width / w;
  }
  cx = ToEmu(width), cy = ToEmu(height);
  // A side that could not be worked out is still zero here, so the picture is refused rather than
  // written with no extent.
  return cx > 0 && cy > 0;
}

// Expects Size to have succeeded for this image, since neither the kind nor the extent is checked
// again. Besides returning the markup it uses up a drawing id and fills m_pending, so it should
// run only for a picture that will be written.
std::string PictureWriter::Graphic(const Layout::SimpleImage& image, const std::string& placeholder, Int64 cx, Int64 cy,
                                   std::string& doc_pr) {
  // The same id serves wp:docPr and pic:cNvPr, and the counter only moves forward, so pictures of
  // one writer do not share an id.
  const UInt32 id = m_next_id++;
  const std::string name = "Picture " + std::to_string(id);
  doc_pr = "<wp:docPr id=\"" + std::to_string(id) + "\" name=\"" + name + "\"";
  if (!image.GetAltText().empty()) {
    doc_pr += " descr=\"" + Common::EscapeForXMLAttribute(image.GetAltText()) + "\"";
  }
  doc_pr += "/><wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>";
  const std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  std::string xml =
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
  // The bound on the angle keeps the product with 60000 well inside the 64-bit range before it is
  // rounded.
  if (std::isfinite(degrees) && degrees != 0 && std::fabs(degrees) < 1e9) {
    // The remainder keeps the sign of the dividend, so a negative result is lifted by one turn. A
    // flow rotation of 90 gives -5400000, then 16200000, which is 270 degrees clockwise; a full
    // turn gives 0 and no attribute.
    Int64 rot = std::llround(-degrees * 60000.0) % 21600000;
    if (rot < 0) rot += 21600000;
    if (rot != 0) xml += " rot=\"" + std::to_string(rot) + "\"";
  }
  if (image.GetFlipHorizontal()) xml += " flipH=\"1\"";
  if (image.GetFlipVertical()) xml += " flipV=\"1\"";
  xml += "><a:off x=\"0\" y=\"0\"/><a:ext " + extent +
         "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>";
  const auto [data, size] = Bytes(image);
  // The bytes are copied, so AddTo does not depend on the image still being there. Using a
  // placeholder again replaces what was pending under it.
  m_pending[placeholder] = {std::vector<UInt8>(data, data + size), PictureKindOf(data, size)};
  return xml;
}

std::string BarcodeFieldCode(const Layout::SimpleImage& image) {
  const std::string& text = image.GetQRCodeText();
  const double ecc = Layout::ClampECCLevel(image.GetECCLevel());
  const Int32 modules = Layout::QRCodeSize(StringRef(text), ecc, 4);
  if (modules <= 0) return std::string();
  // Field codes know no escapes: a text with double quotes goes between
  // apostrophes, and one with both kinds has its double quotes turned.
  std::string quoted;
  // For example, a text holding both kinds of quote, a"b'c, is written as "a'b'c", so in that one
  // case the encoded text differs from the image's.
  if (text.find('"') == std::string::npos) {
    quoted = '"' + text + '"';
  } else if (text.find('\'') == std::string::npos) {
    quoted = '\'' + text + '\'';
  } else {
    quoted = text;
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    quoted = '"' + quoted + '"';
  }
  // Without a stated width three points a module are assumed, which the next step turns into 100
  // percent.
  const double width = image.GetWidth() > 0 ? image.GetWidth() : modules * 3.0;
  // Three points a module count as 100 percent: 29 modules over 174 points are 6 points each, so
  // the scale is 200.
  const long scale = std::clamp<long>(std::lround(width / modules * (100.0 / 3.0)), 10, 1000);
  // The level indexes the four letters with its fraction cut off, so it has to lie from 0 up to
  // but not including 4; the clamped value is used here, not the image's own.
  std::string code = "DISPLAYBARCODE " + quoted + " QR \\q " + std::string(1, "LMQH"[static_cast<Int32>(ecc)]) + " \\s " +
                     std::to_string(scale);
  // Colours are written red in the low byte, as the switches read them.
  const auto colour = [](UInt32 argb) {
    char hex[16];
    // The low byte is printed first, so 0x00FF8000 comes out as 0x0080FF. Alpha is dropped.
    std::snprintf(hex, sizeof hex, "0x%02X%02X%02X", argb & 0xFF, (argb >> 8) & 0xFF, (argb >> 16) & 0xFF);
    return std::string(hex);
  };
  // Black on white is the default and adds no switch. The mask leaves alpha out of the comparison.
  if ((image.GetQRForeground() & 0xFFFFFFu) != 0) code += " \\f " + colour(image.GetQRForeground());
  if ((image.GetQRBackground() & 0xFFFFFFu) != 0xFFFFFFu) code += " \\b " + colour(image.GetQRBackground());
  // The angle is rounded to the nearest quarter turn. The remainder can be negative, so -90 gives
  // -1 and is written as 3.
  const long turns = std::lround(image.GetQRRotation() / 90.0) % 4;
  if (turns != 0) code += " \\r " + std::to_string(turns < 0 ? turns + 4 : turns);
  return code;
}

std::vector<UInt8> BarcodePicture(const Layout::SimpleImage& image) {
  std::vector<bool> modules;
  Int32 side = 0;
  std::vector<UInt8> out;
  if (!Layout::EncodeQRCode(StringRef(image.GetQRCodeText()), image.GetECCLevel(), modules, side) || side <= 0) return out;
  constexpr Int32 kPixels = 4;
  const Int32 border = Layout::ClampQRBorder(image.GetBorders());
  // The border is counted in modules on both sides: 21 modules with a border of 4 make 29, or 116
  // pixels.
  const Int32 extent = (side + 2 * border) * kPixels;
  // One byte a pixel, holding a palette index. All start as 1, the background, so the quiet zone
  // needs no drawing of its own and only dark modules are painted with 0.
  std::vector<UInt8> rows(static_cast<size_t>(extent) * static_cast<size_t>(extent), 1);
  for (Int32 y = 0; y < side; ++y)
    for (Int32 x = 0; x < side; ++x) {
      if (!modules[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)]) continue;
      // Each dark module fills a square of kPixels by kPixels, one row at a time. With a border of
      // 4 the first module starts at pixel 16 in both directions.
      for (Int32 dy = 0; dy < kPixels; ++dy)
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(((border + y) * kPixels + dy) * extent + (border + x) * kPixels),
                    kPixels, UInt8(0));
    }
  const UInt32 fg = image.GetQRForeground(), bg = image.GetQRBackground();
  // Index 0 is the foreground and index 1 the background, matching the values put in rows. Each
  // entry is red, green, blue, without alpha.
  const UInt8 palette[6] = {static_cast<UInt8>(fg >> 16), static_cast<UInt8>(fg >> 8), static_cast<UInt8>(fg),
                            static_cast<UInt8>(bg >> 16), static_cast<UInt8>(bg >> 8), static_cast<UInt8>(bg)};
  Filters::PNG::PNGCompress(out, rows.data(), static_cast<UInt32>(extent), static_cast<UInt32>(extent),
                            static_cast<UInt32>(extent), 4, 8, palette, 0, nullptr, 2, -1);
  return out;
}

std::string PictureWriter::Inline(const Layout::SimpleImage& image, const std::string& placeholder) {
  Int64 cx = 0, cy = 0;
  // Tested before Graphic is called, so a picture that cannot be written uses no id and leaves
  // nothing pending.
  if (!Size(image, cx, cy)) return std::string();
  std::string doc_pr;
  const std::string graphic = Graphic(image, placeholder, cx, cy, doc_pr);
  // The wp, a and pic prefixes are declared within the markup, but w and r are not, so the part it
  // goes into must declare them.
  return "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><wp:extent cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>" + doc_pr + graphic + "</wp:inline></w:drawing>";
}

const Layout::SimpleImage* PictureWriter::OnlyPicture(const Layout::SimpleFloatingBox& box) {
  // Boxes in boxes down to the picture; a float that holds anything else
  // (text, tables, shapes) is no picture.
  const Layout::iContentElement* e = box.FirstChild();
  for (int depth = 0; e != nullptr && depth < 8; ++depth) {
    // A sibling at any level means the float holds something more. Looking ahead is enough, since
    // the walk always enters at the first child.
    if (e->GetNextSibling() != nullptr) return nullptr;
    if (const auto* image = dynamic_cast<const Layout::SimpleImage*>(e)) return image;
    const auto* node = dynamic_cast<const Layout::iContentNode*>(e);
    // A paragraph is refused even when a picture is all it contains, so only pictures placed
    // directly in boxes count.
    if (node == nullptr || dynamic_cast<const Layout::SimpleParagraph*>(e) != nullptr) return nullptr;
    e = node->FirstChild();
  }
  return nullptr;
}

std::string PictureWriter::Anchor(const Layout::SimpleFloatingBox& box, const std::string& placeholder) {
  const Layout::SimpleImage* image = OnlyPicture(box);
  if (image == nullptr) return std::string();
  Int64 cx = 0, cy = 0;
  if (!Size(*image, cx, cy)) return std::string();
  // A size given to the float wins over the picture's own.
  if (box.GetWidth() > 0) cx = FlowToEmu(box.GetWidth());
  // Width and height are replaced independently, so a float stating just one of them can change
  // the picture's proportions.
  if (box.GetHeight() > 0) cy = FlowToEmu(box.GetHeight());
  const Layout::PaddingX4& gap = box.GetExtraOuterPadding();
  const auto distance = [](Int32 v) { return std::to_string(std::max<Int64>(0, FlowToEmu(v))); };
  // The stacking height is held between 0 and 1048576 and raised by 100, so a height of -5 gives
  // 100 and 3 gives 103. Negative gaps become 0, as the distance attributes are unsigned.
  std::string xml = "<w:drawing><wp:anchor distT=\"" + distance(gap.up) + "\" distB=\"" + distance(gap.down) +
                    "\" distL=\"" + distance(gap.left) + "\" distR=\"" + distance(gap.right) +
                    "\" simplePos=\"0\" relativeHeight=\"" + std::to_string(100 + std::clamp(box.GetZHeight(), 0, 1 << 20)) +
                    "\" behindDoc=\"" + (box.GetIsBehindText() ? "1" : "0") +
                    "\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\" "
                    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
                    "<wp:simplePos x=\"0\" y=\"0\"/>";
  // Builds the position element for one axis. An area that has no counterpart on that axis, such
  // as a line horizontally, falls back to the page.
  const auto position = [&](bool horizontal) {
    const UInt32 area = horizontal ? box.GetHorizontalRange() : box.GetVerticalRange();
    const char* from = "page";
    switch (area) {
      case Layout::PageArea::Content: from = "margin"; break;
      case Layout::PageArea::Column: from = horizontal ? "column" : "page"; break;
      case Layout::PageArea::Line: from = horizontal ? "page" : "line"; break;
      case Layout::PageArea::LastElement: from = horizontal ? "character" : "page"; break;
      case Layout::PageArea::Paragraph: from = horizontal ? "page" : "paragraph"; break;
      case Layout::PageArea::LeadingMargin: from = horizontal ? "leftMargin" : "topMargin"; break;
      case Layout::PageArea::TrailingMargin: from = horizontal ? "rightMargin" : "bottomMargin"; break;
      case Layout::PageArea::InnerMargin: from = "insideMargin"; break;
      case Layout::PageArea::OuterMargin: from = "outsideMargin"; break;
      default: break;
    }
    const char* tag = horizontal ? "wp:positionH" : "wp:positionV";
    std::string out = std::string("<") + tag + " relativeFrom=\"" + from + "\">";
    // Stays null when the alignment is none of those listed; the offset is then written instead,
    // as the element takes one or the other. An offset of 720 flow units is 18 points, or 228600
    // EMU.
    const char* align = nullptr;
    switch (horizontal ? box.GetHorizontalAlignment() : box.GetVerticalAlignment()) {
      case Layout::AlignmentBegin: align = horizontal ? "left" : "top"; break;
      case Layout::AlignmentMiddle: align = "center"; break;
      case Layout::AlignmentEnd: align = horizontal ? "right" : "bottom"; break;
      case Layout::AlignmentInside: align = "inside"; break;
      case Layout::AlignmentOutside: align = "outside"; break;
      default: break;
    }
    if (align != nullptr) out += std::string("<wp:align>") + align + "</wp:align>";
    else out += "<wp:posOffset>" + std::to_string(FlowToEmu(horizontal ? box.GetXPosition() : box.GetYPosition())) + "</wp:posOffset>";
    return out + "</" + tag + ">";
  };
  // The schema fixes the order of an anchor's children: horizontal position, vertical position,
  // extent, wrapping, wp:docPr, frame locks and then the graphic. The appends below must keep to
  // it.
  xml += position(true) + position(false);
  xml += "<wp:extent cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>";
  static const char* const kSides[4] = {"bothSides", "left", "right", "largest"};
  // The mask keeps the index inside the table of four.
  const std::string side = std::string(" wrapText=\"") + kSides[box.GetWrapSide() & 3] + "\"";
  // Tight and through wrapping need an outline: the picture's rectangle,
  // on the 21600 grid the format draws it on.
  const char* outline =
      "<wp:wrapPolygon edited=\"0\"><wp:start x=\"0\" y=\"0\"/><wp:lineTo x=\"0\" y=\"21600\"/>"
      "<wp:lineTo x=\"21600\" y=\"21600\"/><wp:lineTo x=\"21600\" y=\"0\"/><wp:lineTo x=\"0\" y=\"0\"/></wp:wrapPolygon>";
  switch (box.GetSpaceFillingMode()) {
    case Layout::SpaceFillingNone: xml += "<wp:wrapNone/>"; break;
    case Layout::SpaceFillingThrough: xml += "<wp:wrapThrough" + side + ">" + outline + "</wp:wrapThrough>"; break;
    case Layout::SpaceFillingTight: xml += "<wp:wrapTight" + side + ">" + outline + "</wp:wrapTight>"; break;
    case Layout::SpaceFillingAround: xml += "<wp:wrapSquare" + side + "/>"; break;
    case Layout::SpaceFillingNotBeside: xml += "<wp:wrapTopAndBottom/>"; break;
    default: break;
  }
  std::string doc_pr;
  // Gets the final extent, after the float's own size has been applied, so that the shape's a:ext
  // agrees with wp:extent.
  const std::string graphic = Graphic(*image, placeholder, cx, cy, doc_pr);
  return xml + doc_pr + graphic + "</wp:anchor></w:drawing>";
}

std::string PictureWriter::AddTo(OPC::Package& package, OPC::Part& part, const std::string& placeholder) {
  const auto it = m_pending.find(placeholder);
  if (it == m_pending.end()) return std::string();
  const Pending& p = it->second;
  const std::string name = part.GetName().ToStdString();
  // A part named /word/document.xml gives /word/media/image. For a name without a slash, rfind's
  // npos plus one wraps to 0, and the folder is simply media/image.
  const std::string folder = name.substr(0, name.rfind('/') + 1) + "media/image";
  std::string target;
  // The search for a free name goes on from where the last one ended.
  UInt64& n = m_next_image[folder + "." + p.kind.extension];
  // A new counter starts at 0 and is raised to 1. As n refers into m_next_image, the number
  // reached is remembered; it is not stepped past the name just taken, so the next search tests
  // that one first and moves on.
  for (n = std::max<UInt64>(n, 1);; ++n) {
    target = folder + std::to_string(n) + "." + p.kind.extension;
    if (package.GetPart(StringRef(target)) == nullptr) break;
  }
  package.GetContentTypes().AddDefault(StringRef(p.kind.extension), StringRef(p.kind.content_type), false);
  OPC::Part* media = package.AddPart(StringRef(target), StringRef(p.kind.content_type), OPC::Package::kFail);
  // The entry stays pending when the part could not be added, so Holds still reports it.
  if (media == nullptr) return std::string();
  media->SetBytes(p.bytes.data(), p.bytes.size());
  // Both p and the iterator refer to this entry, so nothing below may use them.
  m_pending.erase(it);
  return part.GetRelationships()->AddRelationshipTo(*media, StringRef(kImageType), StringRef());
}

}  // namespace OOXML
}  // namespace kyv
