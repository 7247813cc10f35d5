#pragma once
// A VML shape type's formulas (v:formulas, "sum #0 0 10800" ...) over the
// adjust values and size of one shape, evaluated lazily and in order, and
// the path text with its "@n" references replaced by their values.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"
#include "OOXML/Base/OOXMLOperations.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class VMLShapeType {
public:
  // The formulas of `type` (may be null), the adjust values of the type
  // under the shape's own (`adj`), the coordinate space of the shape or its
  // type.
  void Bind(const XML::ParserBranchBase* type, const XML::ParserBranchBase& shape);

  // The value of formula n; formulas before it are evaluated first, each
  // once. A formula with too few valid arguments throws
  // OOXMLInternalException "Not enough arguments!".
  double GetFormulaValue(size_t n);
  // Evaluates formula n (which must be the next one) and appends its value.
  double EvaluateFormula(size_t n);
  // Appends the value of a built-in name (lower case) to args.
  void PushBuiltInValue(OperationArguments& args, const std::string& name) const;
  // The path text with each "@n" replaced by formula n's value (rounded),
  // so that the path reader sees plain numbers.
  std::string ResolvePath(std::string_view path);

  std::vector<std::string> m_formulas;
  std::vector<Int32> m_adjust_values;
  std::vector<double> m_results;
  Int32 m_coord_width = 21600, m_coord_height = 21600;
  Int32 m_origin_x = 0, m_origin_y = 0;
  Int32 m_shape_width = 0, m_shape_height = 0, m_line_width = 0;  // twips
  bool m_stroked = true, m_filled = true;
};

// One text-box rectangle's values, as written ("3163,3163,18437,18437";
// plain numbers as they stand, lengths with a unit in twips, an empty value
// -1) or over formulas ("@1,@2,@3,@4", where a "," alone is 0).
std::vector<Int32> ParseTextBoxRectangle(std::string_view text, VMLShapeType& type);
// The rectangles of a textboxrect, separated by ";".
std::vector<std::vector<Int32>> ParseTextBoxRectangles(std::string_view text, VMLShapeType& type);
// The rectangles (left, top, right, bottom) of `text` scaled from a
// coordinate space of coord_w x coord_h to a shape of shape_w x shape_h
// twips and kept inside it; a rectangle of fewer than four values is
// skipped. The whole shape when none is left. A coordinate or shape size
// of 0 throws OOXMLShapeException "Multiplication of coordSize and
// shapeSize is zero!".
std::vector<std::array<Int32, 4>> TextBoxRectangles(std::string_view text, VMLShapeType& type, Int32 coord_w,
                                                    Int32 coord_h, Int32 shape_w, Int32 shape_h);

}  // namespace OOXML
}  // namespace kyv
