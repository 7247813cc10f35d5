#pragma once
// Reads a default-appearance string (the DA of fields and free-text
// annotations) into an element builder's graphics state. Only graphics-state
// and text-state operators count; everything else is skipped, and an operator
// with wrong operands is dropped without ending the parse. The text
// parameters met are kept for the caller (-1: not set by the string).
#include <string>

#include "SDF/Parser.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilderImpl;
class GState;

class DAParser : private SDF::Parser {
public:
  explicit DAParser(SDF::SDFDoc* doc);
  ~DAParser() override;

  // Begins `builder` on a copy of `state` (the default state when null) and
  // applies the string `da` to it, resources looked up in `resources2` first,
  // then `resources` (either may be null).
  void Parse(ElementBuilderImpl& builder, const GState* state, SDF::Obj* da, SDF::Obj* resources,
             SDF::Obj* resources2 = nullptr);

  // "Helv" reads as "Helvetica".
  const std::string& GetFontName() const noexcept { return m_font_name; }
  double GetFontSize() const noexcept { return m_font_size; }
  double GetCharSpacing() const noexcept { return m_char_spacing; }
  double GetLeading() const noexcept { return m_leading; }
  double GetTextRise() const noexcept { return m_text_rise; }
  double GetWordSpacing() const noexcept { return m_word_spacing; }
  double GetHorizontalScale() const noexcept { return m_horizontal_scale; }

private:
  std::string m_font_name;
  double m_font_size = 0;
  double m_char_spacing = -1;
  double m_leading = -1;
  double m_text_rise = -1;
  double m_word_spacing = -1;
  double m_horizontal_scale = -1;
};

}  // namespace PDF
}  // namespace kyv
