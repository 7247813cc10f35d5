#pragma once
// Laid-out flow content drawn straight into pixels: filled and stroked paths
// with anti-aliasing and glyph runs, into a 32-bit BGRA bitmap (with text) or
// an 8-bit alpha mask (coverage only). Lengths arrive in 1/40 point, y
// downward; at r dots per inch a length l is l × r / 2880 pixels. Links,
// regions, comments, pictures, gradients, dashes and clips are not drawn.
#include <algorithm>
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {

// The part of a requested pixel window that lies on a bitmap.
struct PixelWindow {
  UInt8* first = nullptr;  // the window's top-left pixel
  Int64 stride = 0;        // bytes from one row to the next
  Int32 x = 0, y = 0;      // where the window starts on the bitmap
  Int32 width = 0, height = 0;
};

// Where the bitmap writer draws: it asks for windows of pixels.
class iBGRASink {
public:
  virtual ~iBGRASink() = default;
  // A page of `width` × `height` pixels begins.
  virtual void BeginPage(Int32 width, Int32 height) { (void)width, (void)height; }
  virtual PixelWindow GetWindow(Int32 x, Int32 y, Int32 width, Int32 height) = 0;
};
class iAlphaSink {
public:
  virtual ~iAlphaSink() = default;
  virtual void BeginPage(Int32 width, Int32 height) { (void)width, (void)height; }
  virtual PixelWindow GetWindow(Int32 x, Int32 y, Int32 width, Int32 height) = 0;
};

// An in-memory bitmap of `bytes` bytes per pixel that takes each page's
// size; pages larger than the limit are cut to it.
template <int kBytes, class Sink>
class MemoryBitmap : public Sink {
public:
  static constexpr Int32 kMaxSide = 1 << 15;
  void BeginPage(Int32 width, Int32 height) override {
    m_width = std::max(0, std::min(width, kMaxSide));
    m_height = std::max(0, std::min(height, kMaxSide));
    m_pixels.assign(static_cast<size_t>(m_width) * m_height * kBytes, 0);
  }
  PixelWindow GetWindow(Int32 x, Int32 y, Int32 width, Int32 height) override {
    PixelWindow w;
    const Int64 x0 = std::max<Int64>(x, 0), y0 = std::max<Int64>(y, 0);
    const Int64 x1 = std::min<Int64>(Int64(x) + std::max(width, 0), m_width);
    const Int64 y1 = std::min<Int64>(Int64(y) + std::max(height, 0), m_height);
    if (x1 <= x0 || y1 <= y0) return w;
    w.x = static_cast<Int32>(x0);
    w.y = static_cast<Int32>(y0);
    w.width = static_cast<Int32>(x1 - x0);
    w.height = static_cast<Int32>(y1 - y0);
    w.stride = Int64(m_width) * kBytes;
    w.first = m_pixels.data() + y0 * w.stride + x0 * kBytes;
    return w;
  }
  Int32 Width() const noexcept { return m_width; }
  Int32 Height() const noexcept { return m_height; }
  const UInt8* Pixel(Int32 x, Int32 y) const { return m_pixels.data() + (Int64(y) * m_width + x) * kBytes; }
  const std::vector<UInt8>& Pixels() const noexcept { return m_pixels; }

private:
  Int32 m_width = 0, m_height = 0;
  std::vector<UInt8> m_pixels;
};
using BGRABitmap = MemoryBitmap<4, iBGRASink>;
using AlphaBitmap = MemoryBitmap<1, iAlphaSink>;

// Source-over compositing of `count` pixels of `argb` with the given
// coverages into BGRA pixels, every /255 rounded as ((x + 128) + ((x + 128)
// >> 8)) >> 8. The SSE2 form gives the same bytes as the plain loop.
void BlendSpanBGRA(UInt8* pixels, const UInt8* covers, Int32 count, UInt32 argb);
void BlendSpanBGRAScalar(UInt8* pixels, const UInt8* covers, Int32 count, UInt32 argb);
void BlendSpanAlpha(UInt8* mask, const UInt8* covers, Int32 count, UInt8 alpha);

namespace FT {
class FreeTypeFace;
}

namespace Layout {

struct RefRect;

class BitmapWritingContentStream : public NullContentStream {
public:
  // Told of each new page (its index from 0) and its size in pixels.
  class iPageHandler {
  public:
    virtual ~iPageHandler() = default;
    virtual void PreparePage(Int32 page_index, Int32 width, Int32 height) = 0;
  };

  // `clip` is a rectangle in pixels that drawing keeps to (none when null).
  BitmapWritingContentStream(double dpi, iBGRASink* sink, const RefRect* clip = nullptr);
  BitmapWritingContentStream(double dpi, iAlphaSink* sink, const RefRect* clip = nullptr);
  ~BitmapWritingContentStream() override;

  void SetPageHandler(std::unique_ptr<iPageHandler> handler);
  // A device matrix applied after the scaling to pixels.
  void ApplyTransform(const Common::Matrix2D& matrix);
  // Draws what is pending and starts over with the default state.
  void ResetPage(const RefRect* clip = nullptr);
  Int32 PageCount() const noexcept { return m_page_count; }

  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void ClosePath() override;
  void SetLineWidth(Int32 width) override;
  void SetStrokeColor(UInt32 argb) override;
  void SetFillColor(UInt32 argb) override;
  void SetStrokeGradient(const Gradient&) override { Flush(); }
  void SetFillGradient(const Gradient&) override { Flush(); }
  void SetLineCap(Int32 cap) override;
  void SetLineCapAlt(Int32 cap) override { SetLineCap(cap); }
  void SetLineJoin(Int32 join) override;
  void SetMiterLimit(double limit) override;
  void SetDashPattern(const Int32*, UInt32) override { Flush(); }
  void SetFillRule(Int32 rule) override;
  void SetTextStyle(const TextStyleRecord& style) override;
  void SetFont(const FontSupport::FontDescription& font, const TextMetrics& metrics, void* face) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;
  void DrawPicture(const ImageFill&) override { Flush(); }
  void BeginPage(Int32 width, Int32 height) override;
  void EndPage() override { Flush(); }

private:
  struct Render;
  void Construct(double dpi, const RefRect* clip);
  // Draws the pending path: filled, then stroked when the width is not 0.
  void Flush();
  void StartSubpath();

  std::unique_ptr<Render> m_render;
  Int32 m_pos[2] = {0, 0};
  Int32 m_subpath_start[2] = {0, 0};
  Int32 m_segment_count = 0;
  std::unique_ptr<iPageHandler> m_page_handler;
  iBGRASink* mp_bgra = nullptr;
  iAlphaSink* mp_alpha = nullptr;
  double m_dpi = 72;
  Int32 m_page_count = 0;
  Int32 m_line_width = 0;
  // Text: size in points, colour, horizontal scale and the face.
  double m_font_size = 0;
  UInt32 m_text_color = 0;
  double m_h_scale = 1;
  kyv::FT::FreeTypeFace* mp_face = nullptr;
};

}  // namespace Layout
}  // namespace kyv
