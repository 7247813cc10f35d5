/*
 * Samples an image down to a grid of at most 512 by 512 RGB cells when constructed, then answers
 * colour queries for page points from that grid alone. The constructor decodes rows in order
 * through a filter and publishes the grid only once it is complete; any earlier exit leaves the
 * object unusable. Lookups invert the placement matrix given with each call, so one grid serves
 * any placement.
 */
#include "Qestra/xqd/xqpicturecolours.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageRowConverter.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

XQPictureColours::XQPictureColours(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_IMAGE) return;
  const auto* image = reinterpret_cast<const XQImageVisual*>(v);
  SDF::Obj* stream = image->xobject;
  if (!stream || !xqObjIsKind(stream, 136)) return;
  constexpr uint64_t kMaxSamples = uint64_t(16) << 20;
  constexpr uint64_t kMaxBytes = uint64_t(256) << 20;
  try {
    const PDF::Image picture(stream);
    if (picture.IsImageMask() || picture.GetMask() || picture.GetSoftMask() || picture.GetSMaskInData()) return;
    const int wide = picture.GetImageWidth(), high = picture.GetImageHeight();
    if (wide <= 0 || high <= 0 || uint64_t(wide) * uint64_t(high) > kMaxSamples ||
        picture.GetImageDataSize() > kMaxBytes) {
      return;
    }
    PDF::ImageRowFilter rows(picture, PDF::RowLayout::kRGB);
    const uint64_t row_bytes = rows.GetConverter().GetOutputRowBytes();
    // The copy below takes three bytes at s * 3 with s up to wide - 1, so a shorter row would be
    // read past its end.
    if (row_bytes < uint64_t(wide) * 3) return;
    const int cells_wide = std::min(wide, kXQPictureCells), cells_high = std::min(high, kXQPictureCells);
    std::vector<uint8_t> cells(size_t(cells_wide) * size_t(cells_high) * 3);
    std::vector<uint8_t> row(row_bytes);
    Filters::FilterReader reader(rows);
    // Each cell takes the sample at its middle; the rows between are read
    // past.
    int cell_row = 0;
    for (int r = 0; r < high && cell_row < cells_high; ++r) {
      uint64_t got = 0;
      // A read may return fewer bytes than asked, so the row is filled piece by piece.
      while (got < row_bytes) {
        const uint32_t n = reader.Read(row.data() + got, uint32_t(std::min<uint64_t>(row_bytes - got, 1u << 20)));
        if (n == 0) break;
        got += n;
      }
      if (got < row_bytes) return;  // the samples end early: not read
      // With high 1000 and 512 cells, cell 0 takes row 0 and cell 1 row 3000 / 1024 = 2. As
      // cells_high never exceeds high, wanted rows strictly rise and one forward pass meets them
      // all.
      const int wanted = int((int64_t(cell_row) * 2 + 1) * high / (int64_t(cells_high) * 2));
      if (r != wanted) continue;
      for (int c = 0; c < cells_wide; ++c) {
        const int s = int((int64_t(c) * 2 + 1) * wide / (int64_t(cells_wide) * 2));
        std::copy_n(row.data() + size_t(s) * 3, 3, cells.data() + (size_t(cell_row) * cells_wide + c) * 3);
      }
      ++cell_row;
    }
    if (cell_row < cells_high) return;
    m_rgb = std::move(cells);
    m_width = cells_wide;
    m_height = cells_high;
  } catch (const Common::Exception&) {
  } catch (const std::exception&) {
  }
  yzvErrorClear();
}

bool XQPictureColours::At(const float m[6], float x, float y, float rgb[3]) const {
  if (!usable()) return false;
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  // Written as a negated comparison so that a NaN determinant is refused too.
  if (!(std::fabs(det) > 1e-9) || !std::isfinite(det)) return false;
  const double dx = x - m[4], dy = y - m[5];
  const double u = (dx * m[3] - dy * m[2]) / det, v = (dy * m[0] - dx * m[1]) / det;
  // v = 0 is left out because 1 - v would give row m_height, one past the last.
  if (!(u >= 0 && u < 1 && v > 0 && v <= 1)) return false;
  // The picture's first row is its top: v 1.
  const int c = std::clamp(int(u * m_width), 0, m_width - 1);
  // With 4 rows, v = 0.3 gives 0.7 * 4 = 2.8, so row 2.
  const int r = std::clamp(int((1 - v) * m_height), 0, m_height - 1);
  const uint8_t* p = m_rgb.data() + (size_t(r) * m_width + c) * 3;
  for (int k = 0; k < 3; ++k) rgb[k] = p[k] / 255.0f;
  return true;
}

}  // namespace kyv::Qestra
