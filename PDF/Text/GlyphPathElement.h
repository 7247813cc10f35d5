#pragma once
// A path element standing for the outline of one glyph of a text element:
// what draws glyphs one by one as paths sends them down the road of any path
// element. The outline and the text element are borrowed; the caller points
// the element at each glyph's outline in turn.
#include "PDF/Element.h"

namespace kyv {
namespace PDF {

class GlyphPathElement : public Element {
public:
  GlyphPathElement() = default;
  explicit GlyphPathElement(const Element* source) : mp_source(source) {}

  // The text element the glyphs come from.
  void SetSource(const Element* source) noexcept { mp_source = source; }
  const Element* GetSource() const noexcept { return mp_source; }
  // The glyph's outline: operator codes and two numbers a point.
  void SetPath(const UInt8* ops, Int32 op_count, const double* points, Int32 point_count) noexcept {
    mp_ops = ops;
    m_op_count = op_count;
    mp_points = points;
    m_point_count = point_count;
  }
  // How the glyph is painted.
  void SetPaint(bool clip, bool stroke, bool fill) noexcept {
    m_clip = clip;
    m_stroke = stroke;
    m_fill = fill;
  }

  Int32 GetType() const override { return e_path; }
  // Graphics state, transformation and text matrix: the text element's.
  const GState* GetGState() const override { return mp_source ? mp_source->GetGState() : nullptr; }
  const Common::Matrix2D& GetCTM() const override;
  const Common::Matrix2D& GetTextMatrix() const override;
  bool IsOCVisible() const override { return true; }
  Int32 GetSequenceNumber() const override { return mp_source ? mp_source->GetSequenceNumber() : 0; }

  bool IsClippingPath() const override { return m_clip; }
  bool IsStroked() const override { return m_stroke; }
  bool IsFilled() const override { return m_fill; }
  // Glyph outlines fill by the non-zero rule, whatever the text says.
  bool IsWindingFill() const override { return true; }
  bool IsClipWindingFill() const override { return true; }
  const UInt8* GetPathTypes() const override { return mp_ops; }
  Int32 GetPathTypesCount() const override { return m_op_count; }
  const double* GetPathPoints() const override { return mp_points; }
  Int32 GetPointCount() const override { return m_point_count; }

  // Nothing of a text, image or form element.
  SDF::Obj* GetXObject() const override { return nullptr; }
  const UInt8* GetTextData() const override { return nullptr; }
  Int32 GetTextDataSize() const override { return 0; }
  bool HasTextMatrix() const override { return mp_source != nullptr; }
  double GetPosAdjustment() const override { return 0; }
  void GetNewTextLineOffset(double& dx, double& dy) const override { dx = dy = 0; }
  double GetTextLength() const override { return 0; }
  const double* GetCharPositions() const override { return nullptr; }
  Int32 GetCharCount() const override { return 0; }
  const Int32* GetCharCodeLengths() const override { return nullptr; }
  void GetStartPoint(double& x, double& y) const override { x = y = 0; }
  void GetCurrentPoint(double& x, double& y) const override { x = y = 0; }
  const UInt8* GetImageData() const override { return nullptr; }
  Int32 GetImageDataSize() const override { return 0; }
  Int32 GetImageWidth() const override { return 0; }
  Int32 GetImageHeight() const override { return 0; }
  Int32 GetBitsPerComponent() const override { return 0; }
  Int32 GetComponentNum() const override { return 0; }
  SDF::Obj* GetImageColorSpaceObj() const override { return nullptr; }
  SDF::Obj* GetDecodeArray() const override { return nullptr; }
  bool IsImageMask() const override { return false; }
  bool IsImageInterpolate() const override { return false; }
  Int32 GetImageRenderingIntent() const override { return 0; }
  SDF::Obj* GetMCTag() const override { return nullptr; }
  SDF::Obj* GetMCPropertyDict() const override { return nullptr; }
  Int32 GetStructMCID() const override { return -1; }

  // The Unicode text of the glyphs' text element.
  UString GetUnicodeText() const;

private:
  const Element* mp_source = nullptr;
  bool m_clip = false, m_stroke = false, m_fill = false;
  const UInt8* mp_ops = nullptr;
  Int32 m_op_count = 0;
  const double* mp_points = nullptr;
  Int32 m_point_count = 0;
};

}  // namespace PDF
}  // namespace kyv
