#pragma once
// Metafile pictures (EMF, and WMF through its translation to EMF) played into
// PDF content: into a form XObject of a document, or drawn on a page from a
// file. Playback interprets the record bytes itself; nothing of a platform's
// graphics device is used.
#include <memory>
#include <vector>

#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
class UString;
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
class Font;
class Page;
class PDFDoc;
class ElementWriterImpl;
namespace EMF {

// Options of one playback. The flow output sets the unit square as target
// box without aspect ratio, so that the caller maps the form into its box.
struct EMF2PDF_Options {
  double m_hairlineWidth = 0.0005;
  double m_patternScale = 0.0012;
  bool m_collectStatistics = false;
  // One counter per record type 1..122 (index type - 1) of ignored records.
  std::vector<Int32> m_recordCounts = std::vector<Int32>(122, 0);
  UInt32 m_resolution = 0;
  Rect m_targetBox = Rect(0, 0, 612, 792);
  bool m_keepAspectRatio = true;
  bool m_wmfSource = false;
  double m_opacity = 1.0;
};

// Fonts loaded for pictures of one front, shared by its playbacks.
using EMF_FontList = std::vector<Font>;

class EMF2PDF_Base {
public:
  explicit EMF2PDF_Base(PDFDoc& doc);
  virtual ~EMF2PDF_Base();
  EMF2PDF_Base(const EMF2PDF_Base&) = delete;
  EMF2PDF_Base& operator=(const EMF2PDF_Base&) = delete;

  // Plays the EMF in `buf` into a new form XObject of the document, whose
  // BBox is the options' target box. `page_dict` (may be null) receives a
  // transparency group. Throws for a null buffer or a bad header.
  virtual SDF::Obj* Convert(SDF::Obj* page_dict, const UInt8* buf, size_t size,
                            const EMF2PDF_Options& options);
  // Draws an EMF or WMF file on `page` in the options' target box, in
  // front of the existing content; returns the form.
  virtual SDF::Obj* ConvertFile(Page& page, const UString& path, const EMF2PDF_Options& options);
  // The same over bytes in memory.
  SDF::Obj* ConvertBytes(Page& page, const UInt8* data, size_t size, EMF2PDF_Options options);

  SDF::SDFDoc* GetDoc() const noexcept { return mp_doc; }

private:
  std::unique_ptr<ElementWriterImpl> m_writer;
  SDF::SDFDoc* mp_doc = nullptr;
  std::shared_ptr<EMF_FontList> m_fonts;
};

// True for WMF bytes: a header whose size word is 9, at byte 0 or after a
// placeable header (key 0x9AC6CDD7) at byte 22.
bool IsWmfHeader(const UInt8* data, size_t size);
// True for bytes that start with an EMF header record.
bool IsEmfHeader(const UInt8* data, size_t size);

// The natural box of a picture in points: the EMF header's frame, the WMF
// placeable header's box, or false when the bytes give neither.
bool GetMetafileFrame(const UInt8* data, size_t size, Rect& box);

// A metafile picture as a form XObject of `doc` drawn into the unit square
// (the caller scales it into the picture's box): WMF bytes are translated
// first. Returns null for bytes that are no metafile or fail to play.
SDF::Obj* DrawMetafileForm(PDFDoc& doc, const UInt8* data, size_t size, double opacity = 1.0);

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
