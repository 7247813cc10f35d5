#pragma once
// One stroked border line of the flow engine (a box side, a cell diagonal,
// a text run's border, a table grid edge) in one of eighteen styles, and the
// stroking of one of its lines along an edge.
#include <memory>

#include "Common/Types.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class iPathContentHandler;
class iDrawingContentHandler;

enum BorderStyle : UInt32 {
  Single = 0,
  Double = 1,
  Triple = 2,
  Hair = 3,
  Dashed = 4,
  Dotted = 5,
  DashDot = 6,
  DashDotDot = 7,
  SlantDashDot = 8,
  DashSmallGap = 9,
  ThinThickSmallGap = 10,
  ThickThinSmallGap = 11,
  ThinThickThinSmallGap = 12,
  ThinThickMediumGap = 13,
  ThickThinMediumGap = 14,
  ThinThickThinMediumGap = 15,
  Inset = 16,
  Outset = 17,
};

class iBorder : public iSettableProperties {
public:
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16, Int32) override { return nullptr; }
  bool EndProperties() override { return true; }

  virtual iBorder& CopyFrom(const iBorder& other);
  virtual bool IsEqual(const iBorder& other) const;
  virtual void SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const;

  virtual Int32 GetThickness() const = 0;
  virtual iBorder& SetThickness(Int32 thickness) = 0;
  virtual Int32 GetOffset() const = 0;
  virtual iBorder& SetOffset(Int32 offset) = 0;
  virtual UInt32 GetColor() const = 0;
  virtual iBorder& SetColor(UInt32 argb) = 0;
  virtual const Gradient* GetGradientColor() const = 0;
  virtual iBorder& SetGradientColor(const Gradient* gradient) = 0;
  virtual UInt32 GetStyle() const = 0;
  virtual iBorder& SetStyle(UInt32 style) = 0;

  virtual UInt32 GetLineCount() const = 0;
  virtual Int32 GetLineOffset(UInt32 line) const = 0;
  virtual Int32 GetLineThickness(UInt32 line) const = 0;
  virtual UInt32 GetLineColor(Int32 side) const = 0;
  // Writes the dash array of `line` (at most `capacity` entries; 6 holds the
  // longest) and returns the count; 0 means solid.
  virtual UInt32 GetDashPattern(Int32* buffer, UInt32 capacity, UInt32 line) const = 0;

  // The width the border occupies across its centre line.
  static Int32 GetEffectiveWidth(const iBorder& border);
  // Styles whose lines differ on the two sides of the centre line.
  static bool IsAsymmetricStyle(UInt32 style);
  // Same thickness and style, a thin-thick style counting as its thick-thin twin.
  static bool AreJoinable(const iBorder& a, const iBorder& b);
};

// Two gradients are equal in start, direction and stops; the kind takes no part.
bool GradientsEqual(const Gradient& a, const Gradient& b);

class SimpleBorder : public iBorder {
public:
  SimpleBorder() = default;
  SimpleBorder(const SimpleBorder& other);
  SimpleBorder& operator=(const SimpleBorder& other);
  ~SimpleBorder() override = default;

  using iBorder::CopyFrom;

  Int32 GetThickness() const override { return m_thickness; }
  SimpleBorder& SetThickness(Int32 thickness) override;
  Int32 GetOffset() const override { return m_offset; }
  SimpleBorder& SetOffset(Int32 offset) override;
  UInt32 GetColor() const override { return m_color; }
  SimpleBorder& SetColor(UInt32 argb) override;
  const Gradient* GetGradientColor() const override { return m_gradient.get(); }
  SimpleBorder& SetGradientColor(const Gradient* gradient) override;
  UInt32 GetStyle() const override { return m_style; }
  SimpleBorder& SetStyle(UInt32 style) override;

  UInt32 GetLineCount() const override;
  Int32 GetLineOffset(UInt32 line) const override;
  Int32 GetLineThickness(UInt32 line) const override;
  UInt32 GetLineColor(Int32 side) const override;
  UInt32 GetDashPattern(Int32* buffer, UInt32 capacity, UInt32 line) const override;

  // Strokes line `line` from the pen over `to` (a relative move), or only
  // moves there when the line is not drawn.
  void StrokeBorderLine(Int32 dx, Int32 dy, iDrawingContentHandler& handler, UInt32 line, Int32 side) const;

  // Strokes one line of an edge of `length` units along (dirX, dirY),
  // lengthened by the extensions into the corners; the pen ends at the
  // edge's nominal end.
  static void DrawEdge(const SimpleBorder& border, Int32 dirX, Int32 dirY, Int32 length, double startExtension,
                       double endExtension, iDrawingContentHandler& handler, UInt32 line, Int32 side);

private:
  Int32 m_thickness = 0;
  Int32 m_offset = 0;
  UInt32 m_color = 0;
  std::unique_ptr<Gradient> m_gradient;
  UInt32 m_style = Single;
};

}  // namespace Layout
}  // namespace kyv
