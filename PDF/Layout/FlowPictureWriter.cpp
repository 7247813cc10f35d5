/*
 * Places the pictures of a flow document on a page. Draw builds a cache key from the picture's
 * bytes or file name, ObjectFor finds or makes the PDF object for that key, and PictureMatrix
 * gives its position and size. The leading bytes or text of the data, not the file name, choose
 * between the metafile drawer, the SVG renderer and the image decoder. Objects are placed as if
 * they filled the unit square, so the forms made here are built to that shape. The cache lasts as
 * long as the writer: a repeated picture is stored once, and one that failed to decode is not
 * tried again.
 */
#include "PDF/Layout/FlowPictureWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/GState.h"
#include "PDF/Image/Image.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Picture sizes come in units of which 40 make a point: a width of 4000 is 4000 * 0.025 = 100
// points.
constexpr double kToPoints = 0.025;
constexpr UInt32 kDigestSeed = 188686784;
// Picture files larger than this are not read.
constexpr size_t kMaxPictureFile = 512u << 20;

// The caller must have checked that four bytes are there. The top byte is widened to unsigned
// before the shift, since a value of 128 or more would otherwise be shifted into the sign bit of
// an int.
UInt32 Le32(const UInt8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UInt32>(p[3]) << 24); }
UInt16 Le16(const UInt8* p) { return static_cast<UInt16>(p[0] | (p[1] << 8)); }

// Both byte orders count. The marks contain a zero byte, so they are compared by length and not as
// C strings.
bool IsTiff(const UInt8* data, size_t size) {
  return size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
}

// Formats a number for a content stream, which allows no exponents: 0.5 goes from "0.500000" to
// "0.5", and 12 from "12.000000" to "12". A NaN or an infinity becomes 0, because their text would
// not parse as a number.
std::string Num(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point goes only after the zeros behind it. With no fraction left, "12." becomes "12",
  // while the zeros of a number such as 100 stay because the point stopped the loop above.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.0000001 rounds to "-0.000000" and is cut down to "-0" by now.
  return s == "-0" ? "0" : s;
}

std::string MatrixOp(const Common::Matrix2D& m) {
  return Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " + Num(m.h) + " " + Num(m.v) + " cm";
}

// The box runs from the origin to w and h, and a form is clipped to its box, so content must be
// laid out within it. The caller adds the resources that the content names.
SDF::Obj* NewForm(SDF::SDFDoc& doc, const std::string& content, double w, double h) {
  SDF::Obj* form = doc.CreateIndirectStream(content.data(), content.size());
  form->PutName("Type", "XObject");
  form->PutName("Subtype", "Form");
  form->PutRect("BBox", 0, 0, w, h);
  return form;
}

bool Finite(const Common::Matrix2D& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.h, m.v})
    if (!std::isfinite(v)) return false;
  return true;
}

// cairo's stream writer: appends to a string.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the string whose address was given when the surface was created, so that string
  // must outlive the surface.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Rotation (degrees, clockwise on the page) and mirroring of a picture
// about the centre of its box.
Common::Matrix2D AboutBox(const Layout::ImageFill& p, double cx, double cy) {
  const double degrees = (p.flags & Layout::ImageFill::kRotation) && std::isfinite(p.rotation) ? p.rotation : 0.0;
  // A positive angle in PDF space turns counter-clockwise, hence the minus sign. For 90 degrees,
  // cos is 0 and sin is -1, so a point one unit right of the centre lands one unit below it. The
  // fmod keeps very large angles within one turn.
  const double t = -std::fmod(degrees, 360.0) * M_PI / 180.0;
  // A negative width or height means a mirrored picture; the size itself is taken as an absolute
  // value elsewhere.
  const double sx = p.width < 0 ? -1 : 1, sy = p.height < 0 ? -1 : 1;
  // The rightmost matrix acts first: the centre moves to the origin, the picture is mirrored, then
  // turned, then moved back. Swapping the middle two would turn a picture mirrored on one axis the
  // wrong way.
  return Common::Matrix2D(1, 0, 0, 1, cx, cy) * Common::Matrix2D(std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0) *
         Common::Matrix2D(sx, 0, 0, sy, 0, 0) * Common::Matrix2D(1, 0, 0, 1, -cx, -cy);
}

}  // namespace

std::string FlowPictureWriter::DigestKey(const UInt8* data, size_t size) {
  // Rounded up, so the first parts take the larger share: 10 bytes split into 3, 3, 3 and 1, and 5
  // bytes into 2, 2, 1 and 0.
  const size_t quarter = size / 4 + (size % 4 != 0 ? 1 : 0);
  size_t left = size;
  const UInt8* p = data;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int part = 0; part < 4; ++part) {
    const size_t take = part < 3 ? std::min(quarter, left) : left;
    // An empty part is written as eight zeros without calling the hash, so the key has 32 digits
    // even for empty data.
    const UInt32 hash = take != 0 ? XXH32(p, take, kDigestSeed) : 0;
    for (int i = 0; i < 4; ++i) {
      // The lowest byte is written first, so the text does not depend on the machine's byte order:
      // a hash of 0x12345678 gives "78563412".
      const UInt8 byte = static_cast<UInt8>(hash >> (8 * i));
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    p += take;
    left -= take;
  }
  return out;
}

// The first record of an EMF has type 1. A standard WMF does not match by mistake: it starts with
// the bytes 01 00 09 00, which read as 0x00090001.
bool FlowPictureWriter::IsEmf(const UInt8* data, size_t size) { return size >= 8 && Le32(data) == 1; }

bool FlowPictureWriter::IsWmf(const UInt8* data, size_t size) {
  if (size >= 4 && Le32(data) == 0x9AC6CDD7u) {
    // A placeable header of 22 bytes, then the standard one.
    return size >= 22 + 18 && Le16(data + 22 + 2) == 9;
  }
  // The standard header: type 1 (memory) or 2 (disk), 9 words long.
  return size >= 18 && (Le16(data) == 1 || Le16(data) == 2) && Le16(data + 2) == 9;
}

bool FlowPictureWriter::IsSvg(const UInt8* data, size_t size) {
  // The text must start with the tag itself; leading blanks or a byte order mark make the answer
  // false. This cheap test also spares binary pictures the two searches below.
  if (size == 0 || data[0] != '<') return false;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  return text.find("<svg") != std::string_view::npos && text.find("http://www.w3.org/2000/svg") != std::string_view::npos;
}

// Maps the unit square to the whole picture, including the parts that a crop pushes outside the
// box. The pen is at the top left corner of the box, so the box hangs down from pen_y. With
// several tiles the matrix covers one of them, and Draw places the tiled form with a matrix of its
// own.
Common::Matrix2D FlowPictureWriter::PictureMatrix(const Layout::ImageFill& p, double pen_x, double pen_y) {
  const double w = std::fabs(static_cast<double>(p.width)) * kToPoints;
  const double h = std::fabs(static_cast<double>(p.height)) * kToPoints;
  // The sign of a tile count only asks for mirroring, and a count of 0 means one tile.
  const Int32 columns = std::max(1, std::abs(p.tiles_x)), rows = std::max(1, std::abs(p.tiles_y));
  const double box_w = w * columns, box_h = h * rows;
  const double box_x = pen_x, box_y = pen_y - box_h;
  double full_w = w, full_h = h, left = 0, bottom = 0;
  if (p.flags & Layout::ImageFill::kCrop) {
    // Crop values are fractions of the full picture in the order left, top, right, bottom.
    // Negative ones are allowed and leave a margin: -0.5 on the left alone gives keep_x 1.5, so
    // the picture takes two thirds of the box.
    auto fraction = [](float f) { return std::isfinite(f) ? std::clamp(static_cast<double>(f), -1e6, 1e6) : 0.0; };
    const double l = fraction(p.crop[0]), t = fraction(p.crop[1]), r = fraction(p.crop[2]), b = fraction(p.crop[3]);
    const double keep_x = 1 - std::min(l + r, 1.0), keep_y = 1 - std::min(t + b, 1.0);
    // Cuts that leave nothing on either axis leave the size alone.
    if (keep_x > 0 && keep_y > 0) {
      // The part that is kept must fill the box, so the full picture grows. With a box of 100
      // points and 0.25 cut left and right, keep_x is 0.5, full_w is 200 and left is 50: the
      // picture starts 50 points before the box and its middle half covers it.
      full_w = w / keep_x;
      full_h = h / keep_y;
    }
    left = l * full_w;
    bottom = b * full_h;
  }
  const Common::Matrix2D full(full_w, 0, 0, full_h, box_x - left, box_y - bottom);
  // The centre is that of the box and not of the enlarged picture, so a cropped picture turns
  // together with its clip path in Draw.
  return AboutBox(p, box_x + box_w / 2, box_y + box_h / 2) * full;
}

size_t FlowPictureWriter::ObjectCount() const {
  size_t n = 0;
  // Failed pictures stay in the cache as null and are not counted; nor are the forms made for
  // tiling, which never enter it.
  for (const auto& [key, obj] : m_cache) n += obj != nullptr;
  return n;
}

void FlowPictureWriter::Warn(const std::string& text) {
  if (mp_log != nullptr) mp_log->AddWarningOnce(text);
}

bool FlowPictureWriter::ReadNamedFile(const std::string& name, const Placement& place, std::string& bytes) {
  const FlowToPDFSettings* s = place.settings;
  // Document content names the file: it is read only where the caller
  // allowed it, and only below the resource folders.
  const bool relative = !name.empty() && name[0] != '/' && name[0] != '\\' && name.find(':') == std::string::npos;
  bool dots = false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    // Whole path parts are compared: "a/../b" is refused, while "a..b" is an ordinary name. Both
    // kinds of slash separate parts, whatever the platform.
    if (name.compare(start, end - start, "..") == 0) dots = true;
    start = end + 1;
  }
  if (s == nullptr || !s->allow_picture_files || !relative || dots) {
    Warn("Picture \"" + name + "\" has no data and is not read from a file");
    return false;
  }
  // The folders are tried in order and the first complete read wins. A file that is missing, too
  // large or cut short in reading passes the search on to the next folder.
  for (const std::string& folder : s->resource_folders) {
    if (folder.empty()) continue;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<UInt64>(size) > kMaxPictureFile) continue;
    in.seekg(0);
    bytes.assign(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (in) return true;
  }
  Warn("Picture file \"" + name + "\" was not found in the resource folders");
  return false;
}

SDF::Obj* FlowPictureWriter::SvgForm(const UInt8* data, size_t size, const std::string& name) {
  // No base file: the graphic cannot reach external resources.
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &error);
  if (handle == nullptr) {
    Warn("SVG picture " + name + " could not be read: " + (error != nullptr ? error->message : "unknown error"));
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  gdouble w = 0, h = 0;
  // An SVG sized in percentages, or without a size, has no pixel size of its own; the extent of
  // its drawing is used then, and a square of 100 if that is no use either. The result is scaled
  // to the unit square later, so this size matters for proportions and not for the size on the
  // page.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    RsvgRectangle ink{}, logical{};
    if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
      w = logical.width;
      h = logical.height;
    }
  }
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || w > 1e6 || h > 1e6) w = h = 100;
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendBytes, &pdf, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, w, h};
  const gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  // Finishing writes the end of the PDF into the string, so it must come before the string is
  // parsed. The status is read after it, to catch errors from that last step, and before the
  // surface is destroyed.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!ok || status != CAIRO_STATUS_SUCCESS) {
    Warn("SVG picture " + name + " could not be converted: " +
         (error != nullptr ? std::string(error->message) : std::string(cairo_status_to_string(status))));
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  try {
    PDFDoc converted(pdf.data(), pdf.size());
    if (converted.GetPageCount() < 1) throw std::runtime_error("no page");
    ElementBuilder builder;
    // The page becomes a form in the target document. It is used after `converted` is gone, so it
    // must not belong to that temporary document.
    Element& element = builder.CreateForm(converted.GetPage(1).GetSDFObj(), &m_doc);
    SDF::Obj* page_form = element.GetXObject();
    SDF::Obj* bbox = page_form->FindObj("BBox");
    double x0 = 0, y0 = 0, x1 = w, y1 = h;
    // The corners of a PDF rectangle may come in either order, so they are sorted before the width
    // and height are taken.
    if (bbox != nullptr && bbox->IsArray() && bbox->Size() >= 4) {
      x0 = std::min(bbox->GetAt(0)->GetNumber(), bbox->GetAt(2)->GetNumber());
      x1 = std::max(bbox->GetAt(0)->GetNumber(), bbox->GetAt(2)->GetNumber());
      y0 = std::min(bbox->GetAt(1)->GetNumber(), bbox->GetAt(3)->GetNumber());
      y1 = std::max(bbox->GetAt(1)->GetNumber(), bbox->GetAt(3)->GetNumber());
    }
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) throw std::runtime_error("empty page");
    // A form over the unit square, like an image.
    const Common::Matrix2D unit(1 / (x1 - x0), 0, 0, 1 / (y1 - y0), -x0 / (x1 - x0), -y0 / (y1 - y0));
    SDF::Obj* form = NewForm(m_doc, "q " + MatrixOp(unit) + " /Fm0 Do Q", 1, 1);
    form->PutDict("Resources")->PutDict("XObject")->Put(SDF::Name("Fm0"), page_form);
    return form;
  } catch (const std::exception& e) {
    Warn("SVG picture " + name + " could not be converted: " + e.what());
    return nullptr;
  }
}

SDF::Obj* FlowPictureWriter::ObjectFor(const std::string& key, const Layout::ImageFill& p, const Placement& place) {
  auto found = m_cache.find(key);
  // A null entry is returned as well, so a picture that failed to decode costs nothing the next
  // time.
  if (found != m_cache.end()) return found->second;
  const std::string name = p.path.ToStdString();
  std::string file;
  const UInt8* data = p.data;
  size_t size = p.length;
  if (data == nullptr || size == 0) {
    // A file that could not be read is not put in the cache, so a later picture of that name,
    // perhaps with other settings, searches again.
    if (!ReadNamedFile(name, place, file)) return nullptr;
    data = reinterpret_cast<const UInt8*>(file.data());
    size = file.size();
    if (size == 0) return nullptr;
  }
  const std::string label = name.empty() ? std::string("(unnamed)") : "\"" + name + "\"";
  SDF::Obj* object = nullptr;
  if (IsEmf(data, size) || IsWmf(data, size)) {
    if (!m_metafiles) {
      Warn("metafile pictures are not supported yet");
      m_cache[key] = nullptr;
      return nullptr;
    }
    // Opacity is passed as 1 because the object is shared by all uses of the picture; Draw applies
    // the opacity of the single use through the graphics state.
    object = m_metafiles(m_doc, data, size, IsWmf(data, size), 1.0);
    // A metafile that does not play leaves its place empty; the page goes on.
    if (object == nullptr) Warn("Picture " + label + " could not be read: the metafile is damaged");
  } else if (IsSvg(data, size)) {
    object = SvgForm(data, size, label);
  } else {
    try {
      auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(std::min<size_t>(size, 0xFFFFFFF0u)), false);
      {
        // The writer lives in its own block so that it is flushed and gone before the filter is
        // switched from writing to reading.
        Filters::FilterWriter w(*mem);
        w.WriteBuffer(data, static_cast<UInt32>(std::min<size_t>(size, 0xFFFFFFF0u)));
        w.Flush();
      }
      mem->SetAsInputFilter();
      // Decoded pictures are Flate-coded at the level of the document's own
      // streams: a large picture's pixels took a quarter more time at the
      // default level for 1 to 2 % fewer bytes. A TIFF keeps the default
      // road, on which a fax page stays fax-coded.
      SDF::Array flate;
      flate.PushBackName("Flate");
      flate.PushBackName("Level");
      flate.PushBackNumber(Filters::kDocumentStreamCompression);
      object = Image::CreateFromFile(&m_doc, std::move(mem), IsTiff(data, size) ? nullptr : &flate);
    } catch (const std::exception& e) {
      // One damaged picture leaves its place empty; the page goes on.
      Warn("Picture " + label + " could not be read: " + e.what());
      object = nullptr;
    }
  }
  m_cache[key] = object;
  return object;
}

// Makes a form of columns by rows units, filled with a pattern that repeats the picture. Mirroring
// doubles the pattern cell on that axis, so that it holds one plain and one mirrored copy. The
// form and pattern are new on each call, but the picture object is only referred to.
SDF::Obj* FlowPictureWriter::TiledForm(SDF::Obj* object, Int32 columns, Int32 rows, bool mirror_x,
                                       bool mirror_y) {
  const Int32 cell_x = mirror_x ? 2 : 1, cell_y = mirror_y ? 2 : 1;
  // The top row of the box shows the tile unmirrored: which cell row that is
  // depends on whether the row count is odd.
  const Int32 mirrored_row = rows % 2 == 1 ? 1 : 0;
  std::string cell;
  for (Int32 j = 0; j < cell_y; ++j) {
    for (Int32 i = 0; i < cell_x; ++i) {
      const bool fx = i == 1, fy = cell_y == 2 && j == mirrored_row;
      // A mirrored tile runs backwards from its far edge, hence the offset of one more: for i = 1,
      // x becomes 2 - x, which still covers 1 to 2.
      const Common::Matrix2D m(fx ? -1 : 1, 0, 0, fy ? -1 : 1, fx ? i + 1 : i, fy ? j + 1 : j);
      cell += "q " + MatrixOp(m) + " /Im0 Do Q\n";
    }
  }
  SDF::Obj* pattern = m_doc.CreateIndirectStream(cell.data(), cell.size());
  pattern->PutName("Type", "Pattern");
  pattern->PutNumber("PatternType", 1);
  pattern->PutNumber("PaintType", 1);
  pattern->PutNumber("TilingType", 1);
  pattern->PutRect("BBox", 0, 0, cell_x, cell_y);
  pattern->PutNumber("XStep", cell_x);
  pattern->PutNumber("YStep", cell_y);
  pattern->PutDict("Resources")->PutDict("XObject")->Put(SDF::Name("Im0"), object);
  // Inside a form the pattern space is the form's own: one unit per tile.
  const std::string fill =
      "/Pattern cs /P0 scn 0 0 " + std::to_string(columns) + " " + std::to_string(rows) + " re f\n";
  SDF::Obj* form = NewForm(m_doc, fill, columns, rows);
  form->PutDict("Resources")->PutDict("Pattern")->Put(SDF::Name("P0"), pattern);
  return form;
}

// Returns a box with drawn still false when there is nothing to draw. Until the group is begun the
// page has received nothing, so the early returns leave no open group behind.
FlowPictureWriter::Box FlowPictureWriter::Draw(const Layout::ImageFill& p, const Placement& place,
                                               ElementBuilder& builder, ElementWriterImpl& writer) {
  Box box;
  const auto start = std::chrono::steady_clock::now();
  struct Timer {
    Timing& t;
    std::chrono::steady_clock::time_point start;
    // Runs on every way out of Draw, so pictures that were not drawn count in the timing too.
    ~Timer() {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      t.min = t.count == 0 ? s : std::min(t.min, s);
      t.max = std::max(t.max, s);
      t.total += s;
      ++t.count;
    }
  } timer{m_timing, start};
  const bool has_data = p.data != nullptr && p.length != 0;
  const std::string name = p.path.ToStdString();
  if (!has_data && name.empty()) return box;
  // Two pictures of one name may differ: the bytes decide when present.
  std::string key;
  // A named picture with data gets its name, "#" and the digest; without a name the digest alone
  // is the key, so equal unnamed pictures share one object.
  if (has_data) key = (name.empty() ? std::string() : name + "#") + DigestKey(p.data, p.length);
  else key = name;
  SDF::Obj* object = ObjectFor(key, p, place);
  if (object == nullptr) return box;
  if (p.width == 0 || p.height == 0) return box;

  const Common::Matrix2D matrix = PictureMatrix(p, place.pen_x, place.pen_y);
  // One check here covers sizes, crop and pen position at once; a NaN or infinity in any of them
  // would end up in the page's content stream.
  if (!Finite(matrix)) return box;
  // The limit keeps the box and the tiled form within workable numbers.
  const Int32 columns = std::min(std::max(1, std::abs(p.tiles_x)), 10000);
  const Int32 rows = std::min(std::max(1, std::abs(p.tiles_y)), 10000);
  const bool tiled = columns > 1 || rows > 1;
  const double w = std::fabs(static_cast<double>(p.width)) * kToPoints * columns;
  const double h = std::fabs(static_cast<double>(p.height)) * kToPoints * rows;
  box.x1 = place.pen_x;
  box.y1 = place.pen_y - h;
  box.x2 = place.pen_x + w;
  box.y2 = place.pen_y;

  const bool clip = (p.flags & Layout::ImageFill::kClip) != 0;
  ElementBuilderImpl& b = builder.GetImpl();
  // The picture's matrix (and clip) stay inside its own group: what the page
  // draws after it must not be drawn under them.
  writer.WriteElement(builder.CreateGroupBegin());
  // A cropped picture reaches beyond its box, and only this clip hides the surplus.
  if (clip) {
    // The box, turned with the picture about its centre.
    const Common::Matrix2D turn = AboutBox(p, (box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2);
    double pts[8] = {box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
    for (int i = 0; i < 8; i += 2) turn.TransformPoint(pts[i], pts[i + 1]);
    const UInt8 ops[5] = {Element::e_moveto, Element::e_lineto, Element::e_lineto, Element::e_lineto,
                          Element::e_closepath};
    builder.CreatePath(pts, 8, ops, 5);
    b.Clip(true);
    b.PaintPath(false, false, true);
    writer.WriteElement(b);
    b.NullifyCurrentElement();
  }
  GState& gs = b.CurrentGState();
  const double opacity = (p.flags & Layout::ImageFill::kOpacity) && std::isfinite(p.opacity)
                             ? std::clamp(p.opacity, 0.0, 1.0)
                             : 1.0;
  // The builder's state outlives this picture, so the values changed here are remembered and put
  // back before the group ends.
  const double old_fill = gs.GetFillOpacity(), old_stroke = gs.GetStrokeOpacity();
  const Int32 old_blend = gs.GetBlendMode();
  // A form takes the text rendering mode of the page: outlined text drawn
  // before it must not outline the metafile's text.
  const Int32 old_render_mode = gs.GetTextRenderMode();
  if (old_render_mode != 0) gs.SetTextRenderMode(0);
  if (old_fill != opacity) gs.SetFillOpacity(opacity);
  if (old_stroke != opacity) gs.SetStrokeOpacity(opacity);
  gs.SetBlendMode(place.blend_mode >= 0 ? place.blend_mode : static_cast<Int32>(GState::e_bl_normal));
  SDF::Obj* subtype = object->FindObj("Subtype");
  const bool is_form = subtype != nullptr && subtype->IsName() && std::strcmp(subtype->GetName(), "Form") == 0;
  if (tiled) {
    SDF::Obj* form = TiledForm(object, columns, rows, p.tiles_x < 0, p.tiles_y < 0);
    // The tiled form counts in tiles from the box's lower-left corner.
    const Common::Matrix2D m = AboutBox(p, (box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2) *
                               Common::Matrix2D(w / columns, 0, 0, h / rows, box.x1, box.y1);
    writer.WriteElement(builder.CreateForm(form, m));
  } else if (is_form) {
    writer.WriteElement(builder.CreateForm(object, matrix));
  } else {
    writer.WriteElement(builder.CreateImage(object, matrix));
  }
  b.NullifyCurrentElement();
  gs.SetFillOpacity(old_fill);
  gs.SetStrokeOpacity(old_stroke);
  gs.SetBlendMode(old_blend);
  if (old_render_mode != 0) gs.SetTextRenderMode(old_render_mode);
  writer.WriteElement(builder.CreateGroupEnd());
  box.drawn = true;
  return box;
}

}  // namespace PDF
}  // namespace kyv
