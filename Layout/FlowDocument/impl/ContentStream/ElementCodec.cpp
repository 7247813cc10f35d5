#include "Layout/FlowDocument/impl/ContentStream/ElementCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FontSupport/FontDescription.h"
#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

namespace {
// A size that cannot be stored in one element is a caller error, not
// something to wrap around.
UInt32 CheckedUnits(UInt64 units) {
  if (units > 0x7FFFFFFFu) KYV_LAYOUT_FAIL("element size fits 31 bits");
  return static_cast<UInt32>(units);
}
}  // namespace

ArcSegment ElementCodec::ReadArc(const uStreamContent* el) {
  return ArcSegment{el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0],
                    el[2].m_i32[1], el[3].m_double, el->m_op_and_int.m_int};
}

Gradient ElementCodec::ReadGradient(const uStreamContent* el) {
  Gradient g;
  g.m_geom[0] = el[1].m_i32[0];
  g.m_geom[1] = el[1].m_i32[1];
  g.m_geom[2] = el[2].m_i32[0];
  g.m_geom[3] = el[2].m_i32[1];
  g.m_type = el[3].m_i32[0];
  const UInt32 first = el[3].m_u32[1];
  const UInt32 last = el[4].m_u32[0];
  const Int32 inner = el[4].m_i32[1];
  g.m_stops.reserve(static_cast<size_t>(inner) + 2);
  g.m_stops.push_back(GradientStop{0.0, first});
  for (Int32 i = 0; i < inner; ++i) {
    const uStreamContent* stop = el + 5 + 2 * i;
    g.m_stops.push_back(GradientStop{stop[0].m_double, stop[1].m_u32[0]});
  }
  g.m_stops.push_back(GradientStop{1.0, last});
  if (inner > 0) {
    std::stable_sort(g.m_stops.begin(), g.m_stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
  }
  return g;
}

TextStyleRecord ElementCodec::ReadTextStyle(const uStreamContent* el) {
  TextStyleRecord s;
  s.w0 = el[1].m_i32[0];
  s.flags = el[1].m_i32[1];
  s.size = el[2].m_i32[0];
  s.w3 = el[2].m_i32[1];
  s.h_scale = el[3].m_double;
  s.w6 = el[4].m_i32[0];
  s.w7 = el[4].m_i32[1];
  s.w8 = el[5].m_i32[0];
  s.face = StringRef(el[6].m_text, el[5].m_u32[1]);
  return s;
}

void ElementCodec::ReadFontFace(const uStreamContent* el, FontSupport::FontDescription& font,
                                TextMetrics& metrics, void*& face) {
  metrics.v[0] = el[1].m_i32[0];
  metrics.v[1] = el[1].m_i32[1];
  metrics.v[2] = el[2].m_i32[0];
  face = const_cast<void*>(el[3].m_ptr);
  const UInt32 bytes = static_cast<UInt32>(el->m_op_and_int.m_int);
  // A description that does not read back leaves the default one: the
  // handler still gets its metrics and face.
  if (!font.Deserialize(reinterpret_cast<const UInt8*>(el + 4), bytes)) font = FontSupport::FontDescription();
}

ImageFill ElementCodec::ReadImage(const uStreamContent* el) {
  ImageFill image;
  image.data = static_cast<const UInt8*>(el[1].m_ptr);
  image.length = el[2].m_u32[0];
  image.flags = el[2].m_u32[1];
  image.width = el[3].m_i32[0];
  image.height = el[3].m_i32[1];
  const uStreamContent* u = el + 4;
  if (image.flags & ImageFill::kCrop) {
    image.crop[0] = u[0].m_float[0];
    image.crop[1] = u[0].m_float[1];
    image.crop[2] = u[1].m_float[0];
    image.crop[3] = u[1].m_float[1];
    u += 2;
  }
  if (image.flags & ImageFill::kRotation) image.rotation = (u++)->m_double;
  if (image.flags & ImageFill::kGeo) {
    for (double& g : image.geo) g = (u++)->m_double;
  }
  if (image.flags & ImageFill::kOpacity) image.opacity = (u++)->m_double;
  if (image.flags & ImageFill::kPackageRef) image.package_ref = (u++)->m_u32[0];
  if (image.flags & ImageFill::kPath) {
    const UInt32 len = u->m_u32[0];
    image.path = StringRef(u->m_text + 4, len);
    u += (static_cast<UInt64>(len) + 11) / 8;
  }
  if (image.flags & ImageFill::kDataCopied) {
    if (image.length != 0) image.data = reinterpret_cast<const UInt8*>(u);
    u += (static_cast<UInt64>(image.length) + 7) / 8;
  }
  if (image.flags & ImageFill::kTiles) {
    image.tiles_x = u->m_i32[0];
    image.tiles_y = u->m_i32[1];
    ++u;
  }
  if (image.flags & ImageFill::kEmbeddedRotation) image.embedded_rotation = u->m_u64;
  return image;
}

uStreamContent* ElementCodec::Append(ElementVector& v, UInt32 units) {
  const UInt32 at = v.Size();
  if (static_cast<UInt64>(at) + units > 0xFFFFFFF0u) KYV_LAYOUT_FAIL("recording fits 32 bits");
  v.Resize(at + units);  // zero-filled: unused halves read 0
  return v.Data() + at;
}

void ElementCodec::AppendText(ElementVector& v, Int32 kind, StringRef text) {
  const UInt32 len = text.Size();
  uStreamContent* el = Append(v, CheckedUnits(1 + (static_cast<UInt64>(len) + 7) / 8));
  el->m_op_and_int = OpAndInt{kind, static_cast<Int32>(len)};
  if (len != 0) std::memcpy(el[1].m_text, text.Data(), len);
}

void ElementCodec::AppendGradient(ElementVector& v, Int32 kind, const Gradient& g) {
  const UInt32 n = static_cast<UInt32>(std::max<size_t>(g.m_stops.size(), 2));
  const UInt32 inner = n - 2;
  const UInt32 m_int = CheckedUnits(2 * static_cast<UInt64>(n) + 2);
  uStreamContent* el = Append(v, m_int + 1);
  el->m_op_and_int = OpAndInt{kind, static_cast<Int32>(m_int)};
  el[1].m_i32[0] = g.m_geom[0];
  el[1].m_i32[1] = g.m_geom[1];
  el[2].m_i32[0] = g.m_geom[2];
  el[2].m_i32[1] = g.m_geom[3];
  el[3].m_i32[0] = g.m_type;
  el[3].m_u32[1] = g.m_stops.empty() ? 0 : g.m_stops.front().argb;
  el[4].m_u32[0] = g.m_stops.empty() ? 0 : g.m_stops.back().argb;
  el[4].m_i32[1] = static_cast<Int32>(inner);
  for (UInt32 i = 0; i < inner && i + 1 < g.m_stops.size(); ++i) {
    el[5 + 2 * i].m_double = g.m_stops[i + 1].position;
    el[6 + 2 * i].m_u32[0] = g.m_stops[i + 1].argb;
  }
}

void ElementCodec::AppendTextStyle(ElementVector& v, const TextStyleRecord& s) {
  const UInt32 len = s.face.Size();
  const UInt32 total = CheckedUnits(6 + (static_cast<UInt64>(len) + 7) / 8);
  uStreamContent* el = Append(v, total);
  el->m_op_and_int = OpAndInt{eTextStyle, static_cast<Int32>(total)};
  el[1].m_i32[0] = s.w0;
  el[1].m_i32[1] = s.flags;
  el[2].m_i32[0] = s.size;
  el[2].m_i32[1] = s.w3;
  el[3].m_double = s.h_scale;
  el[4].m_i32[0] = s.w6;
  el[4].m_i32[1] = s.w7;
  el[5].m_i32[0] = s.w8;
  el[5].m_u32[1] = len;
  if (len != 0) std::memcpy(el[6].m_text, s.face.Data(), len);
}

void ElementCodec::AppendFontFace(ElementVector& v, const FontSupport::FontDescription& font,
                                  const TextMetrics& metrics, void* face) {
  // Every drawn line names its font: the bytes go through one buffer per
  // thread rather than a vector grown afresh each time.
  thread_local std::vector<UInt8> bytes;
  bytes.clear();
  font.Serialize(bytes);
  const UInt32 len = static_cast<UInt32>(bytes.size());
  uStreamContent* el = Append(v, CheckedUnits(4 + (static_cast<UInt64>(len) + 7) / 8));
  el->m_op_and_int = OpAndInt{eFontFace, static_cast<Int32>(len)};
  el[1].m_i32[0] = metrics.v[0];
  el[1].m_i32[1] = metrics.v[1];
  el[2].m_i32[0] = metrics.v[2];
  el[3].m_ptr = face;
  if (len != 0) std::memcpy(el[4].m_text, bytes.data(), len);
}

void ElementCodec::AppendGlyphs(ElementVector& v, const FT::cGlyphPos* glyphs, UInt32 count,
                                bool copy) {
  const UInt32 total = copy ? CheckedUnits(3 + 3 * static_cast<UInt64>(count)) : 3;
  uStreamContent* el = Append(v, total);
  el->m_op_and_int = OpAndInt{eGlyphArray, static_cast<Int32>(total)};
  el[1].m_ptr = glyphs;
  el[2].m_u32[0] = count;
  if (copy && count != 0) std::memcpy(&el[3], glyphs, count * sizeof(FT::cGlyphPos));
}

void ElementCodec::AppendImage(ElementVector& v, const ImageFill& image, bool copy) {
  UInt32 flags = image.flags & ~static_cast<UInt32>(ImageFill::kDataCopied);
  const bool copy_data = copy && image.length != 0 && image.data != nullptr;
  if (copy_data) flags |= ImageFill::kDataCopied;
  UInt64 units = 4;
  if (flags & ImageFill::kCrop) units += 2;
  if (flags & ImageFill::kRotation) units += 1;
  if (flags & ImageFill::kGeo) units += 3;
  if (flags & ImageFill::kOpacity) units += 1;
  if (flags & ImageFill::kPackageRef) units += 1;
  if (flags & ImageFill::kPath) units += (static_cast<UInt64>(image.path.Size()) + 11) / 8;
  if (copy_data) units += (static_cast<UInt64>(image.length) + 7) / 8;
  if (flags & ImageFill::kTiles) units += 1;
  if (flags & ImageFill::kEmbeddedRotation) units += 1;
  const UInt32 total = CheckedUnits(units);
  uStreamContent* el = Append(v, total);
  el->m_op_and_int = OpAndInt{eImage, static_cast<Int32>(total)};
  el[1].m_ptr = copy_data ? nullptr : image.data;
  el[2].m_u32[0] = image.length;
  el[2].m_u32[1] = flags;
  el[3].m_i32[0] = image.width;
  el[3].m_i32[1] = image.height;
  uStreamContent* u = el + 4;
  if (flags & ImageFill::kCrop) {
    u[0].m_float[0] = image.crop[0];
    u[0].m_float[1] = image.crop[1];
    u[1].m_float[0] = image.crop[2];
    u[1].m_float[1] = image.crop[3];
    u += 2;
  }
  if (flags & ImageFill::kRotation) (u++)->m_double = image.rotation;
  if (flags & ImageFill::kGeo) {
    for (double g : image.geo) (u++)->m_double = g;
  }
  if (flags & ImageFill::kOpacity) (u++)->m_double = image.opacity;
  if (flags & ImageFill::kPackageRef) (u++)->m_u32[0] = image.package_ref;
  if (flags & ImageFill::kPath) {
    const UInt32 len = image.path.Size();
    u->m_u32[0] = len;
    if (len != 0) std::memcpy(u->m_text + 4, image.path.Data(), len);
    u += (static_cast<UInt64>(len) + 11) / 8;
  }
  if (copy_data) {
    std::memcpy(u, image.data, image.length);
    u += (static_cast<UInt64>(image.length) + 7) / 8;
  }
  if (flags & ImageFill::kTiles) {
    u->m_i32[0] = image.tiles_x;
    u->m_i32[1] = image.tiles_y;
    ++u;
  }
  if (flags & ImageFill::kEmbeddedRotation) u->m_u64 = image.embedded_rotation;
}

}  // namespace Layout
}  // namespace kyv
