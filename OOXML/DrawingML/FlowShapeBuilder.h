#pragma once
// The text of a DrawingML shape (p:txBody, wps:txbx's a:bodyPr with text)
// as a record, and the record as flow paragraphs laid out inside the
// shape's box by the flow engine: insets, anchoring, wrap, autofit scales,
// list-style levels, run formatting and simple bullets.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OOXML/Common/DrawingMLText.h"

namespace kyv {
namespace Layout {
class iContentNode;
class SimpleParagraph;
struct TextEffects;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

struct DrawingContext;
class PresetShapeGeometry;

// Paragraphs read from one text body are capped so hostile input stays
// bounded.
constexpr size_t kMaxTextBodyParagraphs = 100000;

struct FlowTextBody {
  // Insets in EMU: left, top, right, bottom (0.1 and 0.05 inch by default).
  std::array<Int64, 4> m_insets{91440, 45720, 91440, 45720};
  enum Anchor : UInt8 { kTop, kCentre, kBottom };
  Anchor m_anchor = kTop;
  bool m_wrap = true;  // false for wrap="none": lines as long as their text
  double m_font_scale = 1.0;  // normAutofit fontScale, as a fraction
  double m_line_reduction = 0.0;  // normAutofit lnSpcReduction, as a fraction
  std::string m_vertical;  // bodyPr vert, as written ("horz" when absent)
  Int32 m_columns = 1;  // numCol, 1 to 16
  Int64 m_column_spacing = 0;  // spcCol, EMU
  bool m_shape_autofit = false;  // spAutoFit: the shape grows to its text
  std::string m_warp;  // prstTxWarp prst ("textArchUp" ...), empty for none
  // The warp's a:avLst values by name ("adj" to 50000), as numbers.
  std::map<std::string, double> m_warp_adjustments;
  // a:lstStyle levels 1 to 9 (lvl1pPr ... lvl9pPr), as paragraph records
  // without runs; unset levels hold nothing.
  std::array<std::optional<FlowDmlParagraph>, 9> m_levels;
  std::vector<FlowDmlParagraph> m_paragraphs;  // each already over its level
  // The text colour the shape's style names (p:style/a:fontRef), unresolved.
  std::optional<FlowSolidFill> m_font_reference_color;
  // The theme face the shape's style names ("+mn-lt" or "+mj-lt"), for
  // runs that name none.
  std::string m_font_reference_face;

  bool HasText() const;
};

// What the source states replaces; the rest stays.
void MergeRunProperties(FlowDmlRunProperties& into, const FlowDmlRunProperties& source);

// A run's effects (shadow, glow, reflection) as the flow draws them, their
// colours resolved in `ctx`.
Layout::TextEffects RunTextEffects(const FlowRunEffects& effects, DrawingContext& ctx);
// The effects Word states straight in a run's w:rPr (w14:shadow, w14:glow,
// w14:reflection, whose colours' w14:alpha is a transparency), resolved in
// `ctx`; nullopt when the run states none.
std::optional<Layout::TextEffects> WordRunTextEffects(const XML::ParserBranchBase* r_pr, DrawingContext& ctx);
// A gradient painting letters: its stops resolved in `ctx` and its
// direction into `effects`. False, leaving them, when fewer than two stops
// resolve.
bool SetTextGradient(Layout::TextEffects& effects, const FlowGradientFillProperties& gradient, DrawingContext& ctx);
// The colour of a text gradient at its middle, for outputs that cannot shade.
UInt32 TextGradientMiddle(const Layout::TextEffects& effects);

// A txBody (p:txBody, a:txBody, wps:txbx's parent holding a:bodyPr) into
// the record; `list_style` is an outer a:lstStyle the body's own levels
// override (may be null). Math runs are left out: the record outlives the
// parse tree.
FlowTextBody CollectTextBody(const XML::ParserBranchBase* tx_body, const XML::ParserBranchBase* list_style = nullptr);
// The same under inherited sources, weakest first: list styles (elements
// holding lvl1pPr ... lvl9pPr) and bodyPr elements whose attributes the
// body's own override.
FlowTextBody CollectTextBody(const XML::ParserBranchBase* tx_body,
                             const std::vector<const XML::ParserBranchBase*>& list_styles,
                             const std::vector<const XML::ParserBranchBase*>& body_properties);

// A display-math block's paragraph: centred, unless the block's
// m:oMathParaPr/m:jc says otherwise. `math_para` (m:oMathPara) may be null.
void SetMathParagraphAlignment(const XML::ParserBranchBase* math_para, Layout::SimpleParagraph& paragraph);

// The label of automatic number `n` in `scheme` ("arabicPeriod",
// "romanUcParenR", "alphaLcParenBoth" ...); unknown schemes count in arabic
// with a period.
std::string AutoNumberLabel(const std::string& scheme, Int32 n);

// The rectangle a preset geometry keeps its text in, for a shape of cx x cy
// (any unit): left, top, right, bottom in the same unit. The whole box for
// "rect", an unknown preset, one without a text rectangle or one that does
// not fit; `adjustments` are the shape's adjust values (name to formula).
std::array<double, 4> PresetTextRectangle(const std::string& preset,
                                          const std::map<std::string, std::string>& adjustments, double cx, double cy);

// The same for an evaluated-on-demand geometry record (custom geometries).
std::array<double, 4> GeometryTextRectangle(PresetShapeGeometry& geometry,
                                            const std::map<std::string, std::string>& adjustments, double cx, double cy);

// How a body's vert value lays its text out: kUpright for horizontal
// text; kTurn90 and kTurn270 for lines laid out across the box's height and
// turned a quarter clockwise or anticlockwise (vert, eaVert, mongolianVert;
// vert270); kStacked for upright letters one under another (wordArtVert,
// wordArtVertRtl).
enum class TextFlow : UInt8 { kUpright, kTurn90, kTurn270, kStacked };
TextFlow TextFlowOf(const std::string& vert);

// The body with every letter of its runs on a line of its own, for stacked
// vertical text; line breaks and paragraphs stay.
FlowTextBody StackLetters(const FlowTextBody& body);

// An estimate of the height (1/40 point) the body's text takes in a box of
// `width` (1/40 point) with the body's insets, insets included; what a
// shape that grows to its text (spAutoFit) grows to.
double EstimateTextBodyHeight(const FlowTextBody& body, Int32 width);

// The same for the body's paragraphs alone, in lines of `width`: what
// TextBodyParagraphsToFlow returns, without laying anything out.
double EstimateTextBodyParagraphsHeight(const FlowTextBody& body, Int32 width);
// The estimated length (1/40 point) of the body's longest unwrapped line.
double EstimateLongestLine(const FlowTextBody& body);

// The text body laid out in a box of width x height (1/40 point) whose
// top-left is at (x, y) on the page, under `parent`, turned by `degrees`
// (clockwise) about the box's centre. A body without text adds nothing.
// Columns (numCol) share the box's width; paragraphs move to the next
// column once the estimated height of a column fills the box.
void TextBodyToFlow(const FlowTextBody& body, Int32 x, Int32 y, Int32 width, Int32 height,
                    Layout::iContentNode& parent, DrawingContext& ctx, double degrees = 0);

// The body's paragraphs appended to `container` (a table cell), whose lines
// are `width` (1/40 point) wide: formatting, runs, bullets, alignment and
// spacing as TextBodyToFlow lays them out. Insets, anchoring and columns are
// the container's. Returns the text's estimated height (1/40 point); a body
// without text adds nothing and returns 0.
double TextBodyParagraphsToFlow(const FlowTextBody& body, Int32 width, Layout::iContentNode& container,
                                 DrawingContext& ctx);

}  // namespace OOXML
}  // namespace kyv
