/*
 * Splits a box's decoration into a drawable interface, a border interface that adds access to
 * sides, fill and clipping, and one class that stores the values. Sides, diagonals and the plain
 * background colour sit inside the object, while clipping and the extras hang on unique pointers
 * that start out null, so a default border allocates nothing for those. Getters return references
 * or pointers into the border itself, so what they return must not be used after the border is
 * gone.
 */
#pragma once
// Everything drawn around and behind a box: four sides, two diagonals, a
// background colour or gradient, rounded corners, clipping insets and the
// floating-obstruction flag.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/SimpleBorder.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class iContentHandler;

class iDrawableBox {
public:
  // Virtual so that deleting a border through an iDrawableBox pointer also runs the derived
  // destructor, which frees the clipping and the extras.
  virtual ~iDrawableBox() = default;
  // `rect` holds the distances from the pen to the left, top, right and
  // bottom edges; the background goes to `backgroundHandler`.
  virtual void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const = 0;
};

class iBoxBorder : public iDrawableBox, public iSettableProperties {
public:
  virtual iBoxBorder& CopyFrom(const iBoxBorder& other) = 0;
  virtual void SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const = 0;
  virtual bool IsEqual(const iBoxBorder& other) const = 0;
  // Side 0 left, 1 up, 2 right, 3 down; diagonal 0 up, 1 down.
  virtual const SimpleBorder& GetBorder(Int32 side) const = 0;
  // Hands out the stored side for writing, so an edit takes effect without passing through a
  // setter of the box.
  virtual SimpleBorder& GetBorder(Int32 side) = 0;
  virtual const SimpleBorder& GetDiagonal(Int32 diagonal) const = 0;
  virtual SimpleBorder& GetDiagonal(Int32 diagonal) = 0;
  virtual UInt32 GetBackground() const = 0;
  virtual iBoxBorder& SetBackground(UInt32 argb) = 0;
  virtual const Gradient* GetBackgroundGradient() const = 0;
  virtual iBoxBorder& SetBackgroundGradient(const Gradient* gradient) = 0;
  virtual const PaddingX4* GetClipping() const = 0;
  virtual iBoxBorder& SetClipping(const PaddingX4* insets) = 0;
  virtual bool IsFloatingObstruction() const = 0;
  virtual iBoxBorder& SetFloatingObstruction(bool on) = 0;
  virtual double GetRelativeArcSize() const = 0;
  virtual iBoxBorder& SetRelativeArcSize(double size) = 0;
};

class SimpleBoxBorder : public iBoxBorder {
public:
  SimpleBoxBorder() = default;
  // Written by hand because the unique pointer members delete the implicit copy. Declaring it also
  // suppresses the implicit moves, so std::move on a border still copies.
  SimpleBoxBorder(const SimpleBoxBorder& other);
  SimpleBoxBorder& operator=(const SimpleBoxBorder& other);
  ~SimpleBoxBorder() override = default;

  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const override;

  // The narrower return type keeps chained calls on the concrete class, where the setters for all
  // sides at once are reachable.
  SimpleBoxBorder& CopyFrom(const iBoxBorder& other) override;
  void SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const override;
  bool IsEqual(const iBoxBorder& other) const override;

  // The mask keeps the index inside the four sides: 4 wraps to 0 and -1 to 3.
  const SimpleBorder& GetBorder(Int32 side) const override { return m_sides[side & 3]; }
  SimpleBorder& GetBorder(Int32 side) override { return m_sides[side & 3]; }
  // Masked like the sides: 2 gives 0 and 3 gives 1.
  const SimpleBorder& GetDiagonal(Int32 diagonal) const override { return m_diagonals[diagonal & 1]; }
  SimpleBorder& GetDiagonal(Int32 diagonal) override { return m_diagonals[diagonal & 1]; }

  // Every side at once.
  SimpleBoxBorder& SetThickness(Int32 t);
  SimpleBoxBorder& SetOffset(Int32 offset);
  SimpleBoxBorder& SetColor(UInt32 argb);
  SimpleBoxBorder& SetStyle(UInt32 style);

  UInt32 GetBackground() const override { return m_background; }
  SimpleBoxBorder& SetBackground(UInt32 argb) override;
  const Gradient* GetBackgroundGradient() const override;
  SimpleBoxBorder& SetBackgroundGradient(const Gradient* gradient) override;
  // Null when no insets are stored. The border keeps ownership, so callers must not delete the
  // result.
  const PaddingX4* GetClipping() const override { return m_clipping.get(); }
  SimpleBoxBorder& SetClipping(const PaddingX4* insets) override;
  bool IsFloatingObstruction() const override;
  SimpleBoxBorder& SetFloatingObstruction(bool on) override;
  double GetRelativeArcSize() const override;
  SimpleBoxBorder& SetRelativeArcSize(double size) override;
  // The background picture: a copy, its bytes and path included; none
  // removes it.
  const ImageFill* GetBackgroundImage() const;
  SimpleBoxBorder& SetBackgroundImage(const ImageFill* image);

private:
  struct OwnedImage {
    ImageFill fill;
    std::vector<UInt8> bytes;
    std::string path;
  };
  // Grouped behind one pointer, so a border that uses none of these carries just a null pointer.
  struct Extras {
    std::unique_ptr<OwnedImage> backgroundImage;
    std::unique_ptr<Gradient> backgroundGradient;
    bool floatingObstruction = false;
    double relativeArcSize = 0;
  };
  // Not const, so the const getters cannot call it and have to cope with a null m_extras
  // themselves.
  Extras& GetOrCreateExtras();

  void DrawBackgroundImage(const PaddingX4& rect, iContentHandler& handler) const;
  void OutlinePath(iContentHandler& handler, Int32 left, Int32 top, Int32 right, Int32 bottom) const;
  void DrawSides(const PaddingX4& grown, iContentHandler& handler, UInt32 line) const;
  void DrawSidesOneByOne(const PaddingX4& grown, iContentHandler& handler, UInt32 line) const;
  void DrawDiagonals(const PaddingX4& grown, iContentHandler& handler, UInt32 line) const;

  // Ordered left, up, right, down; the length must stay in step with the mask in GetBorder.
  SimpleBorder m_sides[4];
  SimpleBorder m_diagonals[2];
  // Zero has an alpha of 0 when read as ARGB, which is fully transparent.
  UInt32 m_background = 0;
  std::unique_ptr<PaddingX4> m_clipping;
  std::unique_ptr<Extras> m_extras;
};

}  // namespace Layout
}  // namespace kyv
