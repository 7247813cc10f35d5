#pragma once
#include <cstdint>
#include <vector>

// What a picture shows where, read from its samples: for the checks that
// ask whether text set on a picture stands out from it.
namespace kyv::Qestra {

struct XQVisual;

// A picture's colours, read once at up to kXQPictureCells × kXQPictureCells
// places of its samples (the nearest sample to each), for asking what it
// shows at points of the page.
constexpr int kXQPictureCells = 512;
class XQPictureColours {
 public:
  // Reads the picture of the image object `image`. Not usable (`usable()`
  // false) for an object that is no image drawn from an image stream, a
  // stencil mask, a picture with a mask or soft mask (what shows of it is
  // not its colours alone), one of more than 16 million samples or with
  // more than 256 MB of samples, or a stream that cannot be read.
  explicit XQPictureColours(const XQVisual* image);
  bool usable() const { return m_width > 0; }
  // The colour (0 to 1 each) the picture shows at the page point (x, y),
  // placed by `matrix` (its unit square to page space, as the image object
  // holds it); false outside it, or when the matrix is singular.
  bool At(const float matrix[6], float x, float y, float rgb[3]) const;

 private:
  int m_width = 0, m_height = 0;     // cells
  std::vector<uint8_t> m_rgb;        // by cell, top row first
};

}  // namespace kyv::Qestra
