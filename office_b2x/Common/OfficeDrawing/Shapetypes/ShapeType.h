#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
namespace Shapetypes {

// Lock flags of a shape, each with the flag that says it is set.
struct ProtectionBooleans {
  explicit ProtectionBooleans(UInt32 value = 0);
  bool fLockAgainstGrouping, fLockAdjustHandles, fLockText, fLockVertices, fLockCropping;
  bool fLockAgainstSelect, fLockPosition, fLockAspectRatio, fLockRotation, fLockAgainstUngrouping;
  bool fUsefLockAgainstGrouping, fUsefLockAdjustHandles, fUsefLockText, fUsefLockVertices,
      fUsefLockCropping;
  bool fUsefLockAgainstSelect, fUsefLockPosition, fUsefLockAspectRatio, fUsefLockRotation,
      fUsefLockAgainstUngrouping;
};

enum JoinStyle : Int32 { miter = 0, round = 1, bevel = 2, none = 3 };

// A preset shape geometry in VML terms, in a 21600 by 21600 space. Shape
// writers write `filled` and `stroked` from m_filled and m_stroked always:
// every preset leaves both false.
class ShapeType : public CommonTranslatorLib::IVisitable {
public:
  struct Handle {
    std::string m_position, m_xrange, m_switch, m_yrange, m_polar, m_radiusrange;
  };

  ~ShapeType() override;
  virtual Int32 GetTypeCode() const = 0;
  virtual std::string_view GetClassName() const = 0;

  std::string m_path;
  std::vector<std::string> m_formulas;
  std::string m_adjustment_values;
  std::string m_connector_locations;
  std::string m_connector_type;
  bool m_prefer_relative = false;
  bool m_extrusion_ok = false;
  std::vector<std::shared_ptr<Handle>> m_handles;
  std::string m_textbox_rectangle;
  bool m_concentric_fill = false;
  Int32 m_join_style = miter;
  std::string m_limo;
  std::string m_connector_angles;
  bool m_filled = false;
  bool m_stroked = false;
  std::unique_ptr<ProtectionBooleans> m_lock;
  bool m_lock_shape_type = false;
  bool m_text_path = false;
  bool m_text_kern = false;

protected:
  ShapeType();
  // Fills the members from the preset table's row for the code.
  void LoadPreset(Int32 code);
};

#define KYV_SHAPE_TYPE(code, Name)                                          \
  class Name : public ShapeType {                                           \
  public:                                                                   \
    Name() { LoadPreset(code); }                                            \
    Int32 GetTypeCode() const override { return code; }                     \
    std::string_view GetClassName() const override { return #Name; }        \
  };
#define KYV_SHAPE_TYPE_DERIVED(code, Name, Base)                            \
  class Name : public Base {                                                \
  public:                                                                   \
    Name() { LoadPreset(code); }                                            \
    Int32 GetTypeCode() const override { return code; }                     \
    std::string_view GetClassName() const override { return #Name; }        \
  };
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeTypeList.inc"
#undef KYV_SHAPE_TYPE
#undef KYV_SHAPE_TYPE_DERIVED

// A new shape type for the code, or nothing when no preset has it.
std::shared_ptr<ShapeType> CreateShapeType(UInt16 code);
// The codes that have a preset, in ascending order.
std::vector<UInt16> ShapeTypeCodes();

}  // namespace Shapetypes
}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
