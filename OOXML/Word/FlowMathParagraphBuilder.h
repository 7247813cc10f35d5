#pragma once
// Office math of a Word paragraph on its line: the equation's entry, the
// dispatch over its elements and the stacks of rows (fractions, limits,
// matrices, radicals, grown delimiters) that the EQ field's arrays and
// boxes share. It builds through the Word converter's text runs.
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/Word/FlowRunProperties.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleParagraph;
}
namespace OOXML {

class Word2FlowConverter;
struct EquationItem;

class FlowMathParagraphBuilder {
public:
  explicit FlowMathParagraphBuilder(Word2FlowConverter& word) : m_word(word) {}
  FlowMathParagraphBuilder(const FlowMathParagraphBuilder&) = delete;
  FlowMathParagraphBuilder& operator=(const FlowMathParagraphBuilder&) = delete;

  // An m:oMath or m:oMathPara into the paragraph on its line; an equation
  // that cannot be built (nested too deeply, too many cells, an element
  // this builder does not know) is left out whole with a warning.
  void BuildMath(XML::ParserBranchBase& math, Layout::SimpleParagraph& para, const FlowRunProperties& base);
  // The children of a math element into the paragraph; throws
  // OOXMLMathException ("Unsupported math element.") for an unknown one.
  void BuildMathContent(const XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                        const FlowRunProperties& props, Int32 depth);

  // One cell of a stack of math rows: an argument element, a literal text
  // (an n-ary operator) or an EQ field's argument, at a share of the
  // surrounding size.
  struct MathCell {
    const XML::ParserBranchBase* element = nullptr;
    std::string text;
    double scale = 1.0;
    const std::vector<EquationItem>* equation = nullptr;
  };
  // Rows of cells set one above the other in an inline box of their size,
  // columns centred (or, with `left`, flush left), with a bar of 0.05 em
  // under the first row when `bar` is set: fractions, limits, matrices and
  // equation arrays. The line's baseline runs through `main_row` (its own
  // baseline), or with none (-1) a quarter em under the stack's middle, or
  // its bar.
  // What is drawn about a stack besides its rows: rules over and under it,
  // a frame (sides 1 top, 2 bottom, 4 left, 8 right) with strikes through
  // it (1 horizontal, 2 vertical, 4 rising, 8 falling), a radical sign
  // before it, and delimiters drawn to its height. A row's `height` (in em,
  // 0 for its measured one) lets an accent sit close over its base.
  struct MathDecoration {
    bool over_rule = false;
    bool under_rule = false;
    UInt8 frame = 0;
    UInt8 strikes = 0;
    bool radical = false;
    UInt32 open = 0, close = 0;
    double column_gap = -1;  // em; below 0 the stack's own
    std::vector<double> row_heights;
  };
  void BuildMathStack(const std::vector<std::vector<MathCell>>& rows, bool bar, bool left, Layout::SimpleParagraph& para,
                      const FlowRunProperties& props, Int32 depth, Int32 main_row = -1,
                      const MathDecoration* decoration = nullptr);
  // A new equation (an EQ field's too) starts its count of cells.
  void StartEquation() { m_math_cells = 0; }

private:
  Word2FlowConverter& m_word;
  bool m_math_display = false;
  Int32 m_math_stack_depth = 0;
  double m_math_base_size = 11.0;  // points: the equation's own size
  // Stacked cells the equation made so far: each is measured and laid out
  // on its own, so one equation makes at most so many.
  Int64 m_math_cells = 0;
};

}  // namespace OOXML
}  // namespace kyv
