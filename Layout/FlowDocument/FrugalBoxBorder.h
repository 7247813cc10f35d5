#pragma once
// Box borders interned per table: a table of many cells has few distinct
// borders, so cells hold handles over shared values. The one handle being
// edited works on the manager's scratch copy; starting to edit another
// handle commits it, sharing an equal interned value when there is one.
#include <memory>
#include <unordered_map>

#include "Layout/FlowDocument/SimpleBoxBorder.h"

namespace kyv {
namespace Layout {

class FrugalBoxBorder;

class FrugalBoxBorderManager {
public:
  FrugalBoxBorderManager();
  ~FrugalBoxBorderManager();
  FrugalBoxBorderManager(const FrugalBoxBorderManager&) = delete;
  FrugalBoxBorderManager& operator=(const FrugalBoxBorderManager&) = delete;

  // Points `storage` at the default values of this manager.
  void MakeBorder(FrugalBoxBorder& storage);
  // Commits the border being edited and makes `border` (none: no border)
  // the one being edited.
  void BeginEdit(FrugalBoxBorder* border);
  static UInt32 Hash(const SimpleBoxBorder& border);

  const FrugalBoxBorder* CurrentBorder() const { return m_current; }
  const std::shared_ptr<SimpleBoxBorder>& DefaultValues() const { return m_defaults; }
  size_t NumInterned() const { return m_interned.size(); }

private:
  friend class FrugalBoxBorder;
  std::unordered_map<UInt32, std::shared_ptr<SimpleBoxBorder>> m_interned;
  FrugalBoxBorder* m_current = nullptr;
  std::shared_ptr<SimpleBoxBorder> m_defaults;
  std::shared_ptr<SimpleBoxBorder> m_scratch;
};

class FrugalBoxBorder : public iBoxBorder {
public:
  // The manager must outlive the border.
  explicit FrugalBoxBorder(FrugalBoxBorderManager& manager);
  ~FrugalBoxBorder() override;
  FrugalBoxBorder(const FrugalBoxBorder&) = delete;
  FrugalBoxBorder& operator=(const FrugalBoxBorder&) = delete;

  // The values read now: shared, or the scratch copy while being edited.
  const SimpleBoxBorder& Values() const { return *m_values; }
  bool SharesValuesWith(const FrugalBoxBorder& other) const { return m_values == other.m_values; }

  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const override;

  FrugalBoxBorder& CopyFrom(const iBoxBorder& other) override;
  void SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const override;
  bool IsEqual(const iBoxBorder& other) const override;

  const SimpleBorder& GetBorder(Int32 side) const override { return m_values->GetBorder(side); }
  SimpleBorder& GetBorder(Int32 side) override { return Edit().GetBorder(side); }
  const SimpleBorder& GetDiagonal(Int32 diagonal) const override { return m_values->GetDiagonal(diagonal); }
  SimpleBorder& GetDiagonal(Int32 diagonal) override { return Edit().GetDiagonal(diagonal); }

  FrugalBoxBorder& SetThickness(Int32 t) { return Edit().SetThickness(t), *this; }
  FrugalBoxBorder& SetOffset(Int32 offset) { return Edit().SetOffset(offset), *this; }
  FrugalBoxBorder& SetColor(UInt32 argb) { return Edit().SetColor(argb), *this; }
  FrugalBoxBorder& SetStyle(UInt32 style) { return Edit().SetStyle(style), *this; }

  UInt32 GetBackground() const override { return m_values->GetBackground(); }
  FrugalBoxBorder& SetBackground(UInt32 argb) override { return Edit().SetBackground(argb), *this; }
  const Gradient* GetBackgroundGradient() const override { return m_values->GetBackgroundGradient(); }
  FrugalBoxBorder& SetBackgroundGradient(const Gradient* gradient) override {
    return Edit().SetBackgroundGradient(gradient), *this;
  }
  const PaddingX4* GetClipping() const override { return m_values->GetClipping(); }
  FrugalBoxBorder& SetClipping(const PaddingX4* insets) override { return Edit().SetClipping(insets), *this; }
  bool IsFloatingObstruction() const override { return m_values->IsFloatingObstruction(); }
  FrugalBoxBorder& SetFloatingObstruction(bool on) override { return Edit().SetFloatingObstruction(on), *this; }
  double GetRelativeArcSize() const override { return m_values->GetRelativeArcSize(); }
  FrugalBoxBorder& SetRelativeArcSize(double size) override { return Edit().SetRelativeArcSize(size), *this; }
  const ImageFill* GetBackgroundImage() const { return m_values->GetBackgroundImage(); }
  FrugalBoxBorder& SetBackgroundImage(const ImageFill* image) { return Edit().SetBackgroundImage(image), *this; }

private:
  friend class FrugalBoxBorderManager;
  // Makes this the border being edited and answers its (scratch) values.
  SimpleBoxBorder& Edit();

  FrugalBoxBorderManager* m_manager;
  std::shared_ptr<SimpleBoxBorder> m_values;
};

}  // namespace Layout
}  // namespace kyv
