#pragma once
// DrawingML text (a:p) into the paragraph and run records the presentation,
// DrawingML and chart converters share (their drawing context is in
// OOXML/DrawingContext.h). The records hold what the collectors
// fill; the converters grow them.
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Layout/FlowDocument/Tab.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/DrawingMLValues.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

// A run's a:effectLst: its outer shadow, glow and reflection (lengths in
// EMU, alphas and the reflection's end position as fractions).
struct FlowRunEffects {
  FlowShadow shadow;  // m_present false: none
  std::optional<FlowSolidFill> glow;
  double glow_radius = 0;
  bool reflection = false;
  double reflection_start_alpha = 1, reflection_end_alpha = 0, reflection_end = 1;
  double reflection_distance = 0;
};

// Character properties of a DrawingML run as collected (a:rPr, a:defRPr).
struct FlowDmlRunProperties {
  std::optional<double> size;  // points
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> all_caps;  // cap="all"
  std::optional<std::string> latin;
  std::optional<std::string> east_asian;  // a:ea typeface
  std::optional<std::string> complex_script;  // a:cs typeface
  std::optional<FlowSolidFill> fill;
  // a:gradFill and a:pattFill of the letters. Taking a solid fill drops a
  // gradient, a gradient drops the solid fill, and a pattern drops both.
  std::optional<FlowGradientFillProperties> gradient;
  std::optional<FlowPatternFill> pattern;
  std::optional<FlowSolidFill> highlight;  // a:highlight, unresolved
  std::optional<bool> strike;  // strike other than "noStrike"
  std::optional<double> baseline;  // fraction of the size, + raised, - lowered
  std::optional<std::string> symbol;  // a:sym typeface
  std::optional<bool> hollow;  // a:noFill: the letters are not filled
  // The letters' outline (a:ln): its colour, and its width in EMU (0: none).
  std::optional<FlowSolidFill> outline;
  std::optional<double> outline_width;
  // A stated effect list replaces an inherited one as a whole.
  std::optional<FlowRunEffects> effects;
};

struct FlowDmlRun {
  enum Kind : UInt8 { kText = 0, kField = 1, kLineBreak = 2, kMath = 3 };
  Kind kind = kText;
  std::string text;
  std::string tag;  // "math" for math runs
  // A click hyperlink: as read, the relationship id of a:hlinkClick; once
  // resolved by the converter, a URI or "@n" for the flow anchor n.
  std::string link;
  std::optional<FlowDmlRunProperties> properties;
  const XML::ParserBranchBase* math = nullptr;  // the m:oMath of a math run
};

struct FlowDmlSpacing {
  std::optional<double> percent;  // fraction: 1.0 is 100 %
  std::optional<Int32> twips;
};

struct FlowDmlParagraph {
  Int32 level = 1;
  std::optional<Int32> default_tab_size;  // EMU
  std::optional<FlowDmlRunProperties> default_run_properties;
  std::optional<Int32> left_margin, right_margin, indent;  // twips
  std::optional<UInt8> alignment;
  bool right_to_left = false;
  // Bullets: a character, none, or automatic numbering.
  std::optional<std::string> bullet_char;
  bool no_bullet = false;
  struct AutoNumber {
    std::string scheme;
    std::optional<Int32> start;
    Int32 level = 1;
  };
  std::optional<AutoNumber> auto_number;
  std::optional<double> bullet_size;  // fraction of the text size
  std::optional<std::string> bullet_font;
  std::optional<Int8> bullet_font_charset;
  std::optional<FlowSolidFill> bullet_color;
  FlowDmlSpacing space_before, space_after;
  std::optional<UInt16> line_rule;  // "auto" or "exact" tokens
  std::optional<double> line_value;  // factor for auto, points for exact
  std::vector<Layout::Tab> tabs;
  std::vector<FlowDmlRun> runs;
  bool math_only = false;
  std::optional<FlowDmlRunProperties> end_run_properties;
};

// An oMathPara's alignment from its oMathParaPr's jc: 1 left, 2 right,
// 3 centred, which is also what no value or an unknown one gives.
UInt8 MathParagraphAlignment(const XML::ParserBranchBase* math_para);

// a:pPr into the paragraph record; null does nothing.
void CollectParagraphProperties(FlowDmlParagraph& paragraph, const XML::ParserBranchBase* p_pr);
// a:p into the paragraph record; null does nothing.
void CollectParagraph(FlowDmlParagraph& paragraph, const XML::ParserBranchBase* p);
// a:rPr (or a:defRPr, a:endParaRPr) into run properties.
void CollectRunProperties(FlowDmlRunProperties& properties, const XML::ParserBranchBase* r_pr);

}  // namespace OOXML
}  // namespace kyv
