/*
 * Turns EMF bytes, and WMF bytes once translated to EMF, into form XObjects of a PDF document. The
 * header tests pick the route: ConvertFile reads a file into memory, ConvertBytes translates WMF
 * and draws the form on a page, and DrawMetafileForm makes a form in the unit square without
 * touching a page. These routes meet in Convert, which opens the shared writer, lets an
 * EMF_ConvertBase play the records into it, and closes it to get the form. The writer and the font
 * list live as long as the EMF2PDF_Base object, so its conversions run one after another.
 */
#include "EMF2PDF/EMF2PDF_Base.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "EMF2PDF/EMF_ConvertBase.h"
#include "EMF2PDF/WMF2EMF.h"
#include "PDF/Font.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace EMF {
namespace {

UInt32 Read32(const UInt8* p) {
  UInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}
Int16 Read16(const UInt8* p) {
  Int16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// Metafile files above this size are refused before they are read.
constexpr UInt64 kMaxMetafileBytes = UInt64(1) << 30;

}  // namespace

bool IsWmfHeader(const UInt8* data, size_t size) {
  if (data == nullptr || size < 18) return false;
  size_t at = 0;
  // With this key the size word moves from byte 2 to byte 24, so 40 bytes must be present instead
  // of 18.
  if (Read32(data) == 0x9AC6CDD7u) {
    if (size < 22 + 18) return false;
    at = 22;
  }
  return Read16(data + at + 2) == 9;
}

bool IsEmfHeader(const UInt8* data, size_t size) {
  return data != nullptr && size >= 88 && Read32(data) == 1 && Read32(data + 40) == 0x464D4520u;
}

bool GetMetafileFrame(const UInt8* data, size_t size, Rect& box) {
  if (IsEmfHeader(data, size)) {
    const Int32 l = static_cast<Int32>(Read32(data + 24)), t = static_cast<Int32>(Read32(data + 28)),
                r = static_cast<Int32>(Read32(data + 32)), b = static_cast<Int32>(Read32(data + 36));
    // rclFrame is in 0.01 mm.
    const double k = 72.0 / 2540.0;
    // A frame 2540 units wide is 25.4 mm, and 2540 * 72 / 2540 gives 72 points. The fields become
    // doubles before the subtraction, which therefore cannot overflow for extreme corners.
    box = Rect(0, 0, std::abs(double(r) - l) * k, std::abs(double(b) - t) * k);
    if (box.x2 > 0 && box.y2 > 0) return true;
    const Int32 bl = static_cast<Int32>(Read32(data + 8)), bt = static_cast<Int32>(Read32(data + 12)),
                br = static_cast<Int32>(Read32(data + 16)), bb = static_cast<Int32>(Read32(data + 20));
    // An empty frame falls back on the bounds, taken at 96 units per inch: 96 * 0.75 = 72 points.
    box = Rect(0, 0, std::abs(double(br) - bl) * 0.75, std::abs(double(bb) - bt) * 0.75);
    return box.x2 > 0 && box.y2 > 0;
  }
  if (IsWmfHeader(data, size) && Read32(data) == 0x9AC6CDD7u) {
    const double inch = static_cast<UInt16>(Read16(data + 14)) != 0 ? static_cast<UInt16>(Read16(data + 14)) : 1440;
    const double w = std::abs(double(Read16(data + 10)) - Read16(data + 6));
    const double h = std::abs(double(Read16(data + 12)) - Read16(data + 8));
    box = Rect(0, 0, w / inch * 72, h / inch * 72);
    return box.x2 > 0 && box.y2 > 0;
  }
  return false;
}

EMF2PDF_Base::EMF2PDF_Base(PDFDoc& doc)
    : m_writer(std::make_unique<ElementWriterImpl>()), mp_doc(doc.GetSDFDoc()),
      m_fonts(std::make_shared<EMF_FontList>()) {}

EMF2PDF_Base::~EMF2PDF_Base() = default;

SDF::Obj* EMF2PDF_Base::Convert(SDF::Obj* page_dict, const UInt8* buf, size_t size,
                                const EMF2PDF_Options& options) {
  // The player keeps a reference to this copy, so it must outlive the playback below. Normalizing
  // the copy leaves the caller's options as they were.
  EMF2PDF_Options opts = options;
  opts.m_targetBox.Normalize();
  EMF_ConvertBase player(m_fonts, *m_writer, *mp_doc, opts);
  m_writer->Begin(mp_doc, true);
  try {
    player.EnumEMF(buf, size);
  } catch (...) {
    // The writer is left ready for the next picture.
    m_writer->End();
    throw;
  }
  SDF::Obj* form = m_writer->End();
  if (page_dict != nullptr) {
    SDF::Obj* group = mp_doc->CreateIndirectDict();
    group->PutName("Type", "Group");
    group->PutName("S", "Transparency");
    group->PutName("CS", "DeviceRGB");
    group->PutBool("I", false);
    group->PutBool("K", false);
    page_dict->Put("Group", group);
  }
  form->PutName("Type", "XObject");
  form->PutName("Subtype", "Form");
  // The box starts at the origin whatever the target box's position: a target from 100 to 300
  // gives a width of 200, and ConvertBytes adds the 100 back through its placement matrix.
  form->PutRect("BBox", 0, 0, opts.m_targetBox.Width(), opts.m_targetBox.y2 - opts.m_targetBox.y1);
  return form;
}

SDF::Obj* EMF2PDF_Base::ConvertBytes(Page& page, const UInt8* data, size_t size, EMF2PDF_Options options) {
  // After a translation `data` points into this vector, so it must live until Convert has
  // returned.
  std::vector<UInt8> translated;
  if (IsWmfHeader(data, size)) {
    WMF2EMF wmf(data, size);
    translated = wmf.Convert();
    data = translated.data();
    size = translated.size();
    options.m_wmfSource = true;
  }
  options.m_targetBox.Normalize();
  SDF::Obj* form = Convert(page.GetSDFObj(), data, size, options);
  ElementBuilder builder;
  Element& element = builder.CreateForm(
      form, Common::Matrix2D(1, 0, 0, 1, options.m_targetBox.x1, options.m_targetBox.y1));
  ElementWriterImpl writer;
  writer.Begin(page, ElementWriterImpl::e_overlay);
  writer.WritePlacedElement(element);
  writer.End();
  return form;
}

SDF::Obj* EMF2PDF_Base::ConvertFile(Page& page, const UString& path, const EMF2PDF_Options& options) {
  std::vector<UInt8> bytes;
  std::ifstream in(path.ConvertToUtf8(), std::ios::binary);
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff n = in.tellg();
    in.seekg(0, std::ios::beg);
    if (n > 0 && UInt64(n) <= kMaxMetafileBytes) {
      bytes.resize(size_t(n));
      in.read(reinterpret_cast<char*>(bytes.data()), n);
      if (!in) bytes.clear();
    }
  }
  // A file that is missing, empty, above the size limit or cut short while being read ends here
  // with no bytes.
  if (bytes.empty()) KYV_THROW("in_emfBuf", "EMF file is invalid!");
  return ConvertBytes(page, bytes.data(), bytes.size(), options);
}

SDF::Obj* DrawMetafileForm(PDFDoc& doc, const UInt8* data, size_t size, double opacity) {
  if (data == nullptr || size == 0) return nullptr;
  std::vector<UInt8> translated;
  EMF2PDF_Options options;
  options.m_targetBox = Rect(0, 0, 1, 1);
  options.m_keepAspectRatio = false;
  options.m_resolution = 0;
  options.m_opacity = opacity;
  if (IsWmfHeader(data, size)) {
    WMF2EMF wmf(data, size);
    if (!wmf.IsHeaderValid()) return nullptr;
    translated = wmf.Convert();
    data = translated.data();
    size = translated.size();
    options.m_wmfSource = true;
  } else if (!IsEmfHeader(data, size)) {
    return nullptr;
  }
  try {
    EMF2PDF_Base front(doc);
    return front.Convert(nullptr, data, size, options);
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
