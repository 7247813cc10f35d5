#pragma once
// Pictures of the flow writer: one PDF object per distinct picture and
// document (an image XObject, or a form for SVG and metafiles), placed in
// the picture's box with crop, rotation, mirroring, opacity and tiling.
#include <functional>
#include <map>
#include <string>

#include "Common/Matrix2D.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
struct ImageFill;
}  // namespace Layout
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilder;
class ElementWriterImpl;
struct FlowToPDFSettings;

class FlowPictureWriter {
public:
  struct Placement {
    double pen_x = 0, pen_y = 0;
    SDF::Obj* page = nullptr;
    // The product of the open transform groups.
    Common::Matrix2D groups;
    // A graphics-state blend mode, or -1 for Normal.
    Int32 blend_mode = -1;
    const FlowToPDFSettings* settings = nullptr;
  };
  // The picture's box on the page (points), when it was drawn.
  struct Box {
    bool drawn = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  // Makes the form XObject of a metafile picture (bytes, WMF or EMF,
  // opacity); null when it cannot. Metafile conversion plugs in here.
  using MetafileDrawer = std::function<SDF::Obj*(SDF::SDFDoc& doc, const UInt8* data, size_t size, bool wmf,
                                                 double opacity)>;

  FlowPictureWriter(SDF::SDFDoc& doc, Layout::ConversionRunInfo* log) : m_doc(doc), mp_log(log) {}

  void SetMetafileDrawer(MetafileDrawer drawer) { m_metafiles = std::move(drawer); }

  Box Draw(const Layout::ImageFill& picture, const Placement& place, ElementBuilder& builder,
           ElementWriterImpl& writer);

  // The cache key of picture bytes: four XXH32 values of the data's
  // quarters as 32 hexadecimal digits.
  static std::string DigestKey(const UInt8* data, size_t size);
  static bool IsEmf(const UInt8* data, size_t size);
  static bool IsWmf(const UInt8* data, size_t size);
  static bool IsSvg(const UInt8* data, size_t size);
  // The unit-square matrix of a picture: its uncropped full rectangle with
  // the rotation (degrees, clockwise) and mirroring about the box centre.
  static Common::Matrix2D PictureMatrix(const Layout::ImageFill& picture, double pen_x, double pen_y);

  // Objects made so far (one per distinct picture).
  size_t ObjectCount() const;
  // Drawing time: count, minimum, maximum and total in seconds.
  struct Timing {
    Int64 count = 0;
    double min = 0, max = 0, total = 0;
  };
  const Timing& GetTiming() const noexcept { return m_timing; }

private:
  // The object for the key, made from the bytes when new; null when the
  // picture cannot be drawn (with a warning).
  SDF::Obj* ObjectFor(const std::string& key, const Layout::ImageFill& picture, const Placement& place);
  bool ReadNamedFile(const std::string& name, const Placement& place, std::string& bytes);
  SDF::Obj* SvgForm(const UInt8* data, size_t size, const std::string& name);
  SDF::Obj* TiledForm(SDF::Obj* object, Int32 columns, Int32 rows, bool mirror_x, bool mirror_y);
  void Warn(const std::string& text);

  SDF::SDFDoc& m_doc;
  Layout::ConversionRunInfo* mp_log;
  MetafileDrawer m_metafiles;
  // Picture key to its object; null for a picture that failed.
  std::map<std::string, SDF::Obj*> m_cache;
  Timing m_timing;
};

}  // namespace PDF
}  // namespace kyv
