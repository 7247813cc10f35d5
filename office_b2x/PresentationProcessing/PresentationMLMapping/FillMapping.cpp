/*
 * Writes the fill of a shape from its property table as DrawingML: solid, pattern, picture or
 * gradient. Apply first stores the opacities and shade type in members and then branches on the
 * fill type; the methods it calls read those members, so they depend on Apply having set them.
 * Writes tells beforehand whether a fill type yields output, running the same blip lookup as
 * WritePicture but adding no image. Picture bytes go from FindBlip through BlipBytes, where bare
 * bitmaps get a file header and metafiles are inflated, to the host's addImage, which gives the
 * relationship id to embed.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"

#include <cmath>
#include <utility>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

Tools::ColorValue ToValue(const OfficeDrawing::ResolvedColor& c) { return {c.value, c.isSchemeColor}; }

// Reads little-endian whatever the host's byte order. The top byte is widened before its shift
// because a shift by 24 could reach the sign bit of int.
UInt32 U32At(const std::vector<UInt8>& b, size_t at) {
  B2X_CHECK(at + 4 <= b.size(), "at + 4 <= b.size()", b2x_msg::kIndexOutOfRange);
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<UInt32>(b[at + 3]) << 24);
}
UInt16 U16At(const std::vector<UInt8>& b, size_t at) {
  B2X_CHECK(at + 2 <= b.size(), "at + 2 <= b.size()", b2x_msg::kIndexOutOfRange);
  return static_cast<UInt16>(b[at] | (b[at + 1] << 8));
}

// A DIB blip holds the bitmap without its file header; a BMP file needs it.
std::vector<UInt8> BmpFromDib(const std::vector<UInt8>& dib) {
  // A bitmap info header takes 40 bytes; with less, the reads below would fail. The empty result
  // makes the callers treat the picture as absent.
  if (dib.size() < 40) return {};
  const UInt32 headerSize = U32At(dib, 0);
  const UInt16 bitCount = U16At(dib, 14);
  UInt32 colours = U32At(dib, 32);
  // A count of zero stands for the full palette at 8 bits or less: 8 bits give 256 entries, or
  // 1024 bytes.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  const UInt32 compression = U32At(dib, 16);
  // The offset of the pixels: file header, info header, palette, and 12 bytes for the three colour
  // masks that follow a 40-byte header under compression 3. An 8-bit picture gives 14 + 40 + 1024
  // = 1078. The sum is done in 64 bits so that a huge header size or colour count can't wrap round
  // and pass the check.
  const UInt64 offset = 14 + UInt64(headerSize) + UInt64(colours) * 4 + (compression == 3 && headerSize == 40 ? 12 : 0);
  const UInt64 size = 14 + dib.size();
  if (offset > size) return {};
  std::vector<UInt8> out = {'B', 'M'};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<UInt8>(size >> (8 * i)));
  out.insert(out.end(), {0, 0, 0, 0});
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<UInt8>(offset >> (8 * i)));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace

std::shared_ptr<OfficeDrawing::Record> FillMapping::FindBlip(const OfficeDrawing::ShapeOptions::PropertyEntry& entry,
                                                             const DrawingEnvironment& environment) {
  // A complex entry carries the blip record in its own data; otherwise the operand is an index
  // that the host resolves. Null means that there is no blip, and the callers have to test for it.
  if (entry.fComplex) {
    if (entry.opComplex.empty()) return nullptr;
    b2x_streamreader reader(entry.opComplex);
    return OfficeDrawing::Record::ReadRecord(reader);
  }
  return environment.blipByIndex ? environment.blipByIndex(entry.op) : nullptr;
}

std::vector<UInt8> FillMapping::BlipBytes(const OfficeDrawing::Record& blip, Int32& imageType) {
  imageType = OpenXmlLib::ImagePart::ImageTypeForBlip(blip.m_typeCode);
  if (auto* bitmap = dynamic_cast<const OfficeDrawing::BitmapBlip*>(&blip))
    return blip.m_typeCode == 0xF01F ? BmpFromDib(bitmap->m_pvBits) : bitmap->m_pvBits;
  if (auto* meta = dynamic_cast<const OfficeDrawing::MetafilePictBlip*>(&blip)) {
    // PICT pictures have no file form of their own here.
    if (blip.m_typeCode == 0xF01C) return {};
    try {
      return meta->Decrompress();
    } catch (const b2x_exception&) {
      // A metafile that does not inflate is left out; the shape stays.
      return {};
    }
  }
  return {};
}

bool FillMapping::Writes(const OfficeDrawing::ShapeOptions& options) const {
  const UInt32 type = OptionValue(options, 0x0180).value_or(0);
  // Types 0, 1 and 4 to 7 always write an element, while 8 and up write none, as in Apply. Types 2
  // and 3 depend on a blip that gives bytes.
  if (type != 2 && type != 3) return type < 8;
  const auto* entry = options.FindOption(0x0186);
  // Property 0x0104 serves only when 0x0186 is missing; WritePicture must choose in the same way
  // or the two disagree.
  if (!entry) entry = options.FindOption(0x0104);
  if (!entry || !m_environment.addImage) return false;
  const auto blip = FindBlip(*entry, m_environment);
  Int32 imageType = 0;
  return blip && !BlipBytes(*blip, imageType).empty();
}

void FillMapping::Apply(const OfficeDrawing::ShapeOptions& options) {
  // Opacities are 16.16 fixed point, so the default 0x10000 is 1.0, fully opaque. They are set
  // again on each call, so nothing stays from the shape before.
  m_opacity = OptionValue(options, 0x0182).value_or(0x10000);
  m_backOpacity = OptionValue(options, 0x0184).value_or(0x10000);
  m_shadeType = OptionValue(options, 0x019C).value_or(0x10000);
  switch (OptionValue(options, 0x0180).value_or(0)) {
    case 0: WriteSolid(options); break;
    case 1: WritePattern(options); break;
    case 2: WritePicture(options, true); break;
    case 3: WritePicture(options, false); break;
    case 4:
    case 7: WriteLinearGradient(options); break;
    case 5:
    case 6: WritePathGradient(options); break;
    default: break;
  }
}

void FillMapping::WriteSolid(const OfficeDrawing::ShapeOptions& options) {
  Tools::ColorValue colour = Tools::ColorValue::Rgb("FFFFFF");
  if (const auto fill = OptionValue(options, 0x0181))
    colour = ToValue(OfficeDrawing::ResolveOfficeArtColor(*fill, m_environment.colorPage, &options, false));
  Start(m_writer, "solidFill");
  Tools::WriteColorElement(m_writer, colour, m_opacity, m_shadeType, std::nullopt);
  End(m_writer);
}

void FillMapping::WritePattern(const OfficeDrawing::ShapeOptions& options) {
  std::shared_ptr<OfficeDrawing::Record> blip;
  if (const auto* entry = options.FindOption(0x0186)) {
    blip = FindBlip(*entry, m_environment);
  } else if (m_environment.blipByIndex) {
    blip = m_environment.blipByIndex(0);
  }
  Start(m_writer, "pattFill");
  // The cast of a null or non-bitmap blip gives null, and the pattern is then written without a
  // preset name.
  if (auto* bitmap = dynamic_cast<const OfficeDrawing::BitmapBlip*>(blip.get()))
    m_writer.WriteAttribute("prst", Tools::PatternCodeToPresetPattern(bitmap->m_bTag));
  Start(m_writer, "fgClr");
  Tools::WriteColorElement(
      m_writer,
      ToValue(OfficeDrawing::ResolveOfficeArtColor(OptionValue(options, 0x0181).value_or(0), m_environment.colorPage,
                                                   &options, false)),
      m_opacity, m_shadeType, std::nullopt);
  End(m_writer);
  Start(m_writer, "bgClr");
  Tools::ColorValue back = Tools::ColorValue::Rgb("ffffff");
  if (const auto value = OptionValue(options, 0x0183))
    back = ToValue(OfficeDrawing::ResolveOfficeArtColor(*value, m_environment.colorPage, &options, true));
  Tools::WriteColorElement(m_writer, back, m_backOpacity, 0, std::nullopt);
  End(m_writer);
  End(m_writer);
}

void FillMapping::WritePicture(const OfficeDrawing::ShapeOptions& options, bool tile) {
  const auto* entry = options.FindOption(0x0186);
  if (!entry) entry = options.FindOption(0x0104);
  // Each test that can fail comes before the first Start, so a picture that can't be used leaves
  // no half-written element behind.
  if (!entry || !m_environment.addImage) return;
  const auto blip = FindBlip(*entry, m_environment);
  if (!blip) return;
  Int32 type = 0;
  const auto bytes = BlipBytes(*blip, type);
  if (bytes.empty()) return;
  const std::string id = m_environment.addImage(bytes, type);
  if (id.empty()) return;
  Start(m_writer, "blipFill");
  m_writer.WriteAttribute("dpi", "0");
  m_writer.WriteAttribute("rotWithShape", "1");
  Start(m_writer, "blip");
  m_writer.WriteAttribute("r", "embed", kR, id);
  if (const auto opacity = OptionValue(options, 0x0182)) {
    Start(m_writer, "alphaModFix");
    // From 16.16 fixed point to thousandths of a percent: 0x8000 gives 50000. Without the property
    // no alpha element is written.
    m_writer.WriteAttribute("amt", std::to_string(static_cast<UInt64>(std::llround(*opacity / 65536.0 * 100000.0))));
    End(m_writer);
  }
  End(m_writer);
  Start(m_writer, "srcRect");
  End(m_writer);
  if (tile) {
    Start(m_writer, "tile");
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"tx", "0"}, {"ty", "0"}, {"sx", "100000"},
                                      {"sy", "100000"}, {"flip", "none"}, {"algn", "tl"}})
      m_writer.WriteAttribute(name, value);
    End(m_writer);
  } else {
    Start(m_writer, "stretch");
    Start(m_writer, "fillRect");
    End(m_writer);
    End(m_writer);
  }
  End(m_writer);
}

void FillMapping::WritePathGradient(const OfficeDrawing::ShapeOptions& options) {
  Start(m_writer, "gradFill");
  m_writer.WriteAttribute("rotWithShape", "1");
  Start(m_writer, "gsLst");
  const auto* shades = options.FindOption(0x0197);
  const auto stop = [&](const std::string& pos, const Tools::ColorValue& colour, UInt32 alpha, UInt32 flags) {
    Start(m_writer, "gs");
    m_writer.WriteAttribute("pos", pos);
    Tools::WriteColorElement(m_writer, colour, alpha, flags, std::nullopt);
    End(m_writer);
  };
  if (shades && !shades->opComplex.empty()) {
    static const char* const kFew[] = {"0", "30000", "65000", "90000", "100000"};
    static const char* const kMany[] = {"0", "8000", "13000", "21000", "52000", "56000", "58000", "71000", "94000", "100000"};
    // The array starts with a 6-byte header, the count at 0 and the element size at 4. With 8-byte
    // elements the third colour is at 6 + 2 * 8 = 22.
    const UInt16 n = U16At(shades->opComplex, 0);
    const UInt16 size = U16At(shades->opComplex, 4);
    for (UInt32 k = 0; k < n; ++k) {
      std::string pos;
      // Up to ten stops take fixed positions; beyond that k = 5 of 11 stops lands on 500000 / 10 =
      // 50000, and the divisor can't be zero.
      if (n <= 5) {
        pos = kFew[k];
      } else if (n <= 10) {
        pos = kMany[k];
      } else {
        // The fixed positions stop at ten; longer arrays are spread evenly.
        pos = std::to_string(static_cast<UInt64>(k) * 100000 / (n - 1));
      }
      const UInt32 value = U32At(shades->opComplex, 6 + static_cast<size_t>(k) * size);
      stop(pos, ToValue(OfficeDrawing::ResolveOfficeArtColor(value, m_environment.colorPage, &options, false)),
           m_opacity, m_shadeType);
    }
  } else {
    Tools::ColorValue first = Tools::ColorValue::Rgb("FFFFFF");
    if (const auto fill = OptionValue(options, 0x0181))
      first = ToValue(OfficeDrawing::ResolveOfficeArtColor(*fill, m_environment.colorPage, &options, false));
    stop("0", first, m_opacity, m_shadeType);
    Tools::ColorValue second = first;
    if (const auto back = OptionValue(options, 0x0183))
      second = ToValue(OfficeDrawing::ResolveOfficeArtColor(*back, m_environment.colorPage, &options, true));
    stop("100000", second, m_backOpacity, 0);
  }
  End(m_writer);
  Start(m_writer, "path");
  m_writer.WriteAttribute("path", "shape");
  Start(m_writer, "fillToRect");
  // 50000 on each side shrinks the target to the centre point, so the colours run between the
  // middle and the outline.
  for (const char* side : {"l", "t", "r", "b"}) m_writer.WriteAttribute(side, "50000");
  End(m_writer);
  End(m_writer);
  End(m_writer);
}

void FillMapping::WriteLinearGradient(const OfficeDrawing::ShapeOptions& options) {
  Start(m_writer, "gradFill");
  m_writer.WriteAttribute("rotWithShape", "1");
  Start(m_writer, "gsLst");
  double angle = 90;
  if (const auto a = OptionValue(options, 0x018B); a && *a != 0) {
    // The stored angle runs the other way and is measured from 90: 135 gives -45, which becomes
    // 315.
    angle = 90 - Tools::FixedPointNumber(*a).ToDouble();
    if (angle < 0) angle += 360;
  }
  std::vector<std::pair<Tools::ColorValue, Int64>> stops;
  const auto* shades = options.FindOption(0x0197);
  Tools::ColorValue a = Tools::ColorValue::Rgb("FFFFFF");
  Tools::ColorValue b = Tools::ColorValue::Rgb("FFFFFF");
  if (shades && !shades->opComplex.empty()) {
    const UInt32 length = shades->op;
    const auto& bytes = shades->opComplex;
    if (U16At(bytes, 4) != 0xFFF0 && length > 6) {
      for (size_t o = 6; o < length; o += 8) {
        const auto colour = ToValue(
            OfficeDrawing::ResolveOfficeArtColor(U32At(bytes, o), m_environment.colorPage, &options, false));
        const double pos = Tools::FixedPointNumber(U32At(bytes, o + 4)).ToDouble();
        // Each stop goes in at the front, so the list ends up in the reverse of the stored order;
        // a position of 0.25 becomes 25000.
        stops.insert(stops.begin(), {colour, static_cast<Int64>(pos * 100000)});
      }
    }
    if (const auto back = OptionValue(options, 0x0183))
      stops.insert(stops.begin(),
                   {ToValue(OfficeDrawing::ResolveOfficeArtColor(*back, m_environment.colorPage, &options, false)),
                    100000});
  } else {
    if (const auto back = OptionValue(options, 0x0183))
      a = ToValue(OfficeDrawing::ResolveOfficeArtColor(*back, m_environment.colorPage, &options, false));
    if (const auto fill = OptionValue(options, 0x0181))
      b = ToValue(OfficeDrawing::ResolveOfficeArtColor(*fill, m_environment.colorPage, &options, true));
    // The focus is a signed percentage saying where the middle colour sits: 50 gives b, a at
    // 50000, b, while -25 gives a, b at 75000, a. 0 and 100 need only two stops, running in
    // opposite directions.
    const Int32 focus = static_cast<Int32>(OptionValue(options, 0x018C).value_or(0));
    if (focus == 0) {
      stops = {{a, 0}, {b, 100000}};
    } else if (focus == 100) {
      stops = {{b, 0}, {a, 100000}};
    } else if (focus > 0) {
      stops = {{b, 0}, {a, static_cast<Int64>(focus) * 1000}, {b, 100000}};
    } else {
      stops = {{a, 0}, {b, 100000 + static_cast<Int64>(focus) * 1000}, {a, 100000}};
    }
  }
  // Holds for two stops of one colour with nothing else to shape the gradient. The test of shades
  // matters, as a and b both stay white when an array is used. The first stop is then written
  // plain, and the second passes 46275 along.
  const bool single = a.val == b.val && stops.size() == 2 && !shades && !HasOption(options, 0x01A0) &&
                      !HasOption(options, 0x01A4);
  for (size_t i = 0; i < stops.size(); ++i) {
    Start(m_writer, "gs");
    m_writer.WriteAttribute("pos", std::to_string(stops[i].second));
    if (i == 0 && single) {
      Start(m_writer, stops[i].first.scheme ? "schemeClr" : "srgbClr");
      m_writer.WriteAttribute("val", stops[i].first.val);
      End(m_writer);
    } else {
      Tools::WriteColorElement(m_writer, stops[i].first, m_opacity, m_shadeType,
                               single ? std::optional<std::string>("46275") : std::nullopt);
    }
    End(m_writer);
  }
  End(m_writer);
  Start(m_writer, "lin");
  // Angles are written in 60000ths of a degree: the default 90 gives 5400000.
  m_writer.WriteAttribute("ang", FormatNumber(angle * 60000));
  m_writer.WriteAttribute("scaled", "1");
  End(m_writer);
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
