#pragma once
// The operators of the shape formula languages: DrawingML guides ("*/ w adj
// 100000") and VML formulas ("sum #0 0 10800") share one family. Each reads
// its arguments from the front of a list of doubles.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Common/FlexVector.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

using OperationArguments = FlexVector<double, 4>;

// Angle units per degree of the two dialects.
inline constexpr double kDrawingMLAngleUnits = 60000.0;
inline constexpr double kVMLAngleUnits = 65536.0;

class OOXMLOperations {
public:
  virtual ~OOXMLOperations() = default;
  virtual std::string_view GetName() const noexcept = 0;
  virtual UInt32 MinParameters() const noexcept = 0;
  // Throws OOXMLInternalException "Not enough arguments!" when args holds
  // fewer than MinParameters() values.
  virtual double GetValue(const OperationArguments& args) const = 0;
  virtual void SetAngleUnits(double /*unitsPerDegree*/) noexcept {}
};

#define KYV_OOXML_OPERATION(Class)                                        \
  class Class final : public OOXMLOperations {                            \
  public:                                                                 \
    std::string_view GetName() const noexcept override;                   \
    UInt32 MinParameters() const noexcept override;                       \
    double GetValue(const OperationArguments& args) const override;       \
  };

KYV_OOXML_OPERATION(Val)
KYV_OOXML_OPERATION(Abs)
KYV_OOXML_OPERATION(Sqrt)
KYV_OOXML_OPERATION(Max)
KYV_OOXML_OPERATION(Min)
KYV_OOXML_OPERATION(Mid)
KYV_OOXML_OPERATION(DivideAndMulti)
KYV_OOXML_OPERATION(Product)
KYV_OOXML_OPERATION(AddSubstract)
KYV_OOXML_OPERATION(Sum)
KYV_OOXML_OPERATION(AddDivide)
KYV_OOXML_OPERATION(SumAngle)
KYV_OOXML_OPERATION(If)
KYV_OOXML_OPERATION(Mod)
KYV_OOXML_OPERATION(Pin)
KYV_OOXML_OPERATION(Ellipse)
KYV_OOXML_OPERATION(OperationInvalid)
#undef KYV_OOXML_OPERATION

// The trigonometric operators hold the dialect's angle units per degree.
#define KYV_OOXML_ANGLE_OPERATION(Class)                                  \
  class Class final : public OOXMLOperations {                            \
  public:                                                                 \
    std::string_view GetName() const noexcept override;                   \
    UInt32 MinParameters() const noexcept override;                       \
    double GetValue(const OperationArguments& args) const override;       \
    void SetAngleUnits(double unitsPerDegree) noexcept override {         \
      m_unitsPerDegree = unitsPerDegree;                                  \
    }                                                                     \
                                                                          \
  private:                                                                \
    double m_unitsPerDegree = kDrawingMLAngleUnits;                       \
  };

KYV_OOXML_ANGLE_OPERATION(Atan2)
KYV_OOXML_ANGLE_OPERATION(Sin)
KYV_OOXML_ANGLE_OPERATION(Cos)
KYV_OOXML_ANGLE_OPERATION(Tan)
KYV_OOXML_ANGLE_OPERATION(Cosatan2)
KYV_OOXML_ANGLE_OPERATION(Sinatan2)
#undef KYV_OOXML_ANGLE_OPERATION

// A new operator for keyword (case-sensitive); OperationInvalid when the
// keyword names none.
std::unique_ptr<OOXMLOperations> CreateOperation(std::string_view keyword, double unitsPerDegree);

// The DrawingML operator for keyword, shared and never freed; OperationInvalid
// when the keyword names none. Saves an allocation per evaluated formula.
const OOXMLOperations& DrawingMLOperation(std::string_view keyword);

// The built-in guide names of DrawingML and their formulas. A formula "w" or
// "h" stands for the shape's width or height and "0" for zero.
const std::map<std::string, std::string, std::less<>>& BuiltInGuideFormulas();

}  // namespace OOXML
}  // namespace kyv
