#pragma once
// Pictures of a written-back Word document that it did not hold when it was
// read: each becomes an inline DrawingML picture, its bytes a new image part
// ("media/imageN.ext") related from the part the picture is written into.
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OPC {
class Package;
class Part;
}  // namespace OPC
namespace Layout {
struct ImageReferencePolicy;
class SimpleFloatingBox;
class SimpleImage;
}  // namespace Layout
namespace OOXML {

// Points as EMU: floor(points x 12700 + 0.5).
Int64 ToEmu(double points);

// The kind of picture data by its first bytes: its file extension and
// content type, empty for data no reader is sure to show (or none).
struct PictureKind {
  const char* extension = "";
  const char* content_type = "";
};
PictureKind PictureKindOf(const UInt8* data, size_t size);

// The size a picture shows at when it states none: its pixels at 96 dpi,
// in points; {0, 0} when the data does not say.
std::pair<double, double> PictureNaturalSize(const UInt8* data, size_t size);

// The code of the DISPLAYBARCODE field a QR code image stands for: its
// text quoted, "QR", its error-correction letter and its scale in percent
// (the inverse of the reader's size rule, 10 to 1000), with its colours and
// quarter turns where they are not the defaults; empty when the text fits
// no symbol.
std::string BarcodeFieldCode(const Layout::SimpleImage& image);
// The symbol of a QR code image as a PNG file, four pixels a module, its
// quiet zone included; empty when the text fits no symbol.
std::vector<UInt8> BarcodePicture(const Layout::SimpleImage& image);

class PictureWriter {
public:
  // Where pictures that name a file or address instead of holding their
  // bytes may be read from; without one they are not written.
  void SetReferencePolicy(const Layout::ImageReferencePolicy* policy) { m_policy = policy; }
  // The w:drawing of `image`, its blip naming `placeholder` (the caller
  // puts the relationship id in its place); empty for an image without
  // bytes of a known kind or without a size, which is then not written.
  std::string Inline(const Layout::SimpleImage& image, const std::string& placeholder);
  // The w:drawing of a float that holds a picture and nothing else,
  // anchored where the float stands; empty for any other float.
  std::string Anchor(const Layout::SimpleFloatingBox& box, const std::string& placeholder);
  // The picture a float holds and nothing else; null when it holds more.
  static const Layout::SimpleImage* OnlyPicture(const Layout::SimpleFloatingBox& box);
  bool Holds(const std::string& placeholder) const { return m_pending.count(placeholder) != 0; }
  // Puts the picture of `placeholder` into a new image part related from
  // `part`; the relationship's id, empty when there is no such picture.
  std::string AddTo(OPC::Package& package, OPC::Part& part, const std::string& placeholder);

private:
  std::pair<const UInt8*, size_t> Bytes(const Layout::SimpleImage& image);
  bool Size(const Layout::SimpleImage& image, Int64& cx, Int64& cy);
  // The a:graphic of `image`; `doc_pr` gets its wp:docPr and frame locks.
  std::string Graphic(const Layout::SimpleImage& image, const std::string& placeholder, Int64 cx, Int64 cy,
                      std::string& doc_pr);
  struct Pending {
    std::vector<UInt8> bytes;
    PictureKind kind;
  };
  std::map<std::string, Pending> m_pending;
  // The lowest number an image name of each folder and extension may be
  // free from: the names below it are taken.
  std::map<std::string, UInt64> m_next_image;
  const Layout::ImageReferencePolicy* m_policy = nullptr;
  // Pictures read by name, each once.
  std::map<std::string, std::vector<UInt8>> m_loaded;
  // Drawing ids of written pictures: far above those a document's own
  // drawings are numbered with, which copied drawings keep.
  UInt32 m_next_id = 0x40000000u;
};

}  // namespace OOXML
}  // namespace kyv
