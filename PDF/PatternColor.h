#pragma once
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"
#include "PDF/Shading.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// A pattern selected as a colour: the pattern object, its kind, the shading
// of a shading pattern, and a tag the creator attaches and every copy keeps.
class PatternColor {
public:
  enum PatternType {
    e_uncolored_tiling_pattern = 0,
    e_colored_tiling_pattern = 1,
    e_shading = 2,
    e_null = 3,
  };
  // Values of GetTilingType.
  enum TilingType { e_constant_spacing = 0, e_faster_tiling = 2 };

  // No pattern: type e_null.
  PatternColor() = default;
  // Classifies `pattern`; a shading pattern makes (or shares) its shading.
  explicit PatternColor(SDF::Obj* pattern, Int32 tag = -1);
  PatternColor(const PatternColor& other) = default;
  PatternColor& operator=(const PatternColor& other) = default;

  PatternType GetType() const noexcept { return m_type; }
  SDF::Obj* GetSDFObj() const noexcept { return mp_pattern; }
  // Matrix, or the identity without a pattern or entry.
  Common::Matrix2D GetMatrix() const;
  Int32 GetTag() const noexcept { return m_tag; }
  void SetTag(Int32 tag) noexcept { m_tag = tag; }
  bool IsValid() const noexcept { return mp_pattern != nullptr; }

  // Shading patterns only.
  Shading GetShading() const;
  // Tiling patterns only: TilingType 3 gives 2, every other value 0.
  int GetTilingType() const;
  PDF::Rect GetBBox() const;
  double GetXStep() const;
  double GetYStep() const;

  // The classification alone, without building a shading.
  static PatternType Classify(SDF::Obj* pattern);

private:
  void CheckTiling(const char* op) const;

  SDF::Obj* mp_pattern = nullptr;
  PatternType m_type = e_null;
  Shading m_shading;
  Int32 m_tag = -1;
};

}  // namespace PDF
}  // namespace kyv
