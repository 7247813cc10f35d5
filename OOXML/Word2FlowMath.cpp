// The Word converter's Office math on its line: fractions, limits, n-ary
// operators with limits above and below, matrices and equation arrays are
// stacked in inline boxes whose rows the engine sets as paragraphs of
// their own; scripts are raised and lowered text, radicals and delimiters
// their characters. Identifiers are italic and digits and operators
// upright, in the math typeface.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/DrawingMLShapes.h"
#include "OOXML/FlowRunBuilder.h"
#include "OOXML/OOXMLMathException.h"
#include "OOXML/Word2FlowConverter.h"
#include "OOXML/Word2FlowFields.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

using XML::ParserBranchBase;

constexpr const char* kSourceFile = "OOXML/Word2FlowMath";
// Arguments nest no deeper than this; a deeper equation is left out.
constexpr Int32 kMaxMathDepth = 64;

// Only the local name counts, so the prefix plays no part. A null element matches nothing, which
// lets the branches below test a looked-up child without checking it first.
bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// The m:val of a property child (m:chr, m:begChr ...), or none.
std::optional<std::string> PropertyChar(const ParserBranchBase* pr, const char* name) {
  const ParserBranchBase* c = FindChild(pr, name);
  if (c == nullptr) return std::nullopt;
  // A child that is there without a val reads as an empty string, not as none. The difference
  // matters to callers using value_or: a missing m:begChr gives "(", an m:begChr without a value
  // gives no opening delimiter.
  return AttributeText(c, "val").value_or("");
}

// Decides, together with IsDigit, which characters of a run stand upright; whatever neither
// accepts is set as an identifier. The cases outside ASCII are the plus-minus, multiplication and
// division signs.
bool IsOperator(UInt32 c) {
  switch (c) {
    case '!': case '%': case '*': case '+': case '-': case '/': case '<': case '=': case '>':
    case 0xB1: case 0xD7: case 0xF7:
      return true;
    default:
      // Unicode's block of mathematical operators, so U+2212 (minus) and U+2264 (less than or
      // equal) count without being listed.
      return c >= 0x2200 && c <= 0x22FF;
  }
}

bool IsDigit(UInt32 c) {
  // Besides ASCII's digits these are the Arabic-Indic, the Hangzhou and the fullwidth ones.
  return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x3021 && c <= 0x3029) ||
         (c >= 0xFF10 && c <= 0xFF19);
}

// The text an argument would show, for deciding whether it needs
// parentheses on a line.
size_t ArgumentLength(const ParserBranchBase* e, Int32 depth) {
  // The caller asks only whether the result is over 1, so counting stops as soon as it is: "x"
  // gives 1 and "x+1" more than 1. Nesting past the limit counts as 0 here instead of throwing.
  if (e == nullptr || depth > kMaxMathDepth) return 0;
  size_t n = 0;
  for (const ParserBranchBase* c : e->GetChildren()) {
    if (Is(c, "t")) n += ElementText(c).size();
    else if (!Is(c, "rPr") && !Is(c, "ctrlPr")) n += ArgumentLength(c, depth + 1);
    if (n > 1) return n;
  }
  return n;
}

// A property that is present with an empty value is on, one that is missing is off: m:subHide
// without a val hides the lower limit.
bool IsOn(const std::optional<std::string>& v) {
  return v && (v->empty() || *v == "1" || *v == "on" || *v == "true");
}

// The width and height (1/40 point) a stacked row's paragraph takes on one
// line: its runs' measured widths and the tallest of them, or of the boxes
// it holds (nested stacks) with room for the text's descent.
std::pair<double, double> MeasureMathLine(Layout::SimpleFlowDocument& doc, const Layout::SimpleParagraph& p, double em) {
  double width = 0, text_h = 0, box_h = 0;
  Int32 count = 0;
  // Text runs and fixed boxes add to the width; elements of other kinds add nothing. The count
  // bounds the walk for a paragraph with a very long chain of children.
  for (const Layout::iContentElement* c = p.FirstChild(); c != nullptr && count < 100000; c = c->GetNextSibling(), ++count) {
    if (Layout::IsA(c, Layout::ElementKind::kSimpleTextRun)) {
      const auto* run = static_cast<const Layout::SimpleTextRun*>(c);
      const Layout::SimpleFlowDocument::TextExtent size = doc.EstimateTextSize(run->GetText(), run->GetTextStyleRef().Resolve());
      width += size.width;
      text_h = std::max<double>(text_h, size.height);
    } else if (c->ElementType() == Layout::ElementKind::kFixedContentElement) {
      const Layout::PaddingX4& f = static_cast<const Layout::SimpleFixedContentElement*>(c)->GetFrame();
      width += static_cast<double>(f.left) + f.right;
      box_h = std::max(box_h, static_cast<double>(f.up) + f.down);
    }
  }
  // An empty row, or one holding just boxes, still gets a line's height, so that an empty
  // numerator keeps its place. At 11 points em is 440 and this gives 528.
  if (text_h <= 0) text_h = em * 1.2;
  // The taller of text and boxes wins. With em at 440 a nested box 1000 high asks for 1000 + 132 =
  // 1132. The caps keep the sums made from many rows and columns within what BuildMathStack can
  // round to an Int32.
  return {std::min(width, 4.0e8), std::min(std::max(text_h, box_h + em * 0.3), 4.0e8)};
}

// Rows and columns a stack may have: an equation asking for more is left
// out rather than laid out cell by cell.
constexpr size_t kMaxMathCells = 255;
// Counted over all stacks of one BuildMath call, nested ones included. The limit per stack alone
// would let a single matrix have 255 * 255 = 65025 cells, and each cell could hold another.
constexpr Int64 kMaxEquationCells = 10000;

}  // namespace

// Works in two passes: the first builds and measures the cells' paragraphs inside one holder box,
// the second places them once column widths and row heights are known. With bar set a rule is
// drawn under the first row; main_row names the row whose baseline the whole box takes, and a
// negative one centres the stack on the math axis. An exception leaves the holder half built in
// para, which BuildMath then clears away.
void Word2FlowConverter::BuildMathStack(const std::vector<std::vector<MathCell>>& rows, bool bar, bool left,
                                        Layout::SimpleParagraph& para, const FlowRunProperties& props, Int32 depth,
                                        Int32 main_row) {
  if (depth > kMaxMathDepth)
    throw OOXMLMathException("depth <= kMaxMathDepth", __LINE__, kSourceFile, __func__, "Math nested too deeply.");
  // Rows may differ in length: the longest sets the column count and shorter ones are filled with
  // empty cells. A stack without rows or columns adds nothing to the paragraph.
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (rows.empty() || columns == 0) return;
  if (columns > kMaxMathCells || rows.size() > kMaxMathCells)
    throw OOXMLMathException("cells <= 255", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
  // Counted before anything is built, so an oversized stack costs no layout objects. A 100 by 100
  // matrix uses up the limit of 10000 exactly; one more stack in the same equation then throws.
  m_math_cells += static_cast<Int64>(columns * rows.size());
  if (m_math_cells > kMaxEquationCells)
    throw OOXMLMathException("cells <= 10000", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
  const Layout::iParagraphStyle* ps = para.GetParagraphStyle();
  if (ps == nullptr) return;
  // The run's own size wins over the paragraph style's. The clamp keeps every measure derived from
  // em positive and bounded; em is in 1/40 point, so 11 points give 440.
  const double size = std::clamp(props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : ps->GetFontSize(), 1.0, 1638.0);
  const double em = size * 40;
  // The rows' paragraphs: no spacing, indents or line spacing of the
  // paragraph around them.
  Layout::StyleRef<Layout::iParagraphStyle> style = m_flowdoc->GetStyleManager().CreateParagraphStyle(*ps);
  style->SetSpaceBefore(0).SetSpaceAfter(0).SetStartIndent(0).SetEndIndent(0).SetTextIndent(0).SetTextIndentChar(0);
  style->SetSpaceBeforeAuto(false).SetSpaceAfterAuto(false).SetParagraphBackground(0);
  style->SetLineHeightMultiple(1.0).SetLineHeightMode(1).SetJustification(left ? 1 : 3);
  Layout::SimpleFixedContentElement* holder = para.AddFixedContentElement();
  // The remembered run belongs to the text before the box. It is dropped here and again around
  // each cell, because the paragraph being filled changes.
  m_last_run = nullptr;
  struct Built {
    Layout::SimplePositionAnchor* at = nullptr;
    Layout::SimpleFixedContentElement* area = nullptr;
  };
  // Keeps each cell's anchor and area for the second pass, as a column's width is known only after
  // its last row has been built.
  std::vector<std::vector<Built>> built(rows.size(), std::vector<Built>(columns));
  std::vector<double> widths(columns, 0), heights(rows.size(), 0);
  // Counts the stack in for as long as its cells are built and out again even when a cell throws.
  // Otherwise the count would stay raised, and fractions of later equations would be shrunk as if
  // they were nested.
  struct DepthGuard {
    Int32& depth;
    explicit DepthGuard(Int32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(m_math_stack_depth);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const MathCell cell = c < rows[r].size() ? rows[r][c] : MathCell();
      Built& b = built[r][c];
      b.at = holder->AddPositionAnchor();
      b.area = b.at->AddFixedContentElement();
      Layout::SimpleParagraph* p = b.area->AddParagraph(style, 0, Layout::Where(-1));
      FlowRunProperties cell_props = props;
      const double scale = std::clamp(cell.scale, 0.1, 4.0);
      // A size is written only when the cell is scaled, so other cells keep inheriting theirs. At
      // 11 points a limit with scale 0.7 is set at 7.7 points, and nothing falls below 1 point.
      if (scale != 1.0) {
        cell_props.m_font_size = std::max(1.0, size * scale);
        cell_props.m_set_mask_a |= FlowRunProperties::kSetFontSize;
      }
      m_last_run = nullptr;
      // The first source that is set fills the cell: an element, then an equation, then plain
      // text. Both recursive calls raise the depth, so nesting through stacks runs into the same
      // limit as nesting on the line.
      if (cell.element != nullptr) {
        BuildMathContent(*cell.element, *p, cell_props, depth + 1);
      } else if (cell.equation != nullptr) {
        EmitEquation(*p, *cell.equation, cell_props, depth + 1);
      } else if (!cell.text.empty()) {
        // Text cells hold signs such as the n-ary operator or a grouping mark, which stand upright
        // whatever the surrounding run says.
        FlowRunProperties upright = cell_props;
        upright.m_italic = false;
        upright.m_set_mask_a |= FlowRunProperties::kSetItalic;
        EmitText(*p, upright, StringRef(cell.text));
      }
      m_last_run = nullptr;
      const auto [w, h] = MeasureMathLine(*m_flowdoc, *p, em * scale);
      widths[c] = std::max(widths[c], w);
      heights[r] = std::max(heights[r], h);
    }
  }
  // All gaps grow with the font size. At em 440 the side padding is 44, the gap between columns
  // 264, the rule 22 thick and the space above and below it 35.2.
  const double pad = 0.1 * em, column_gap = columns > 1 ? 0.6 * em : 0.0, bar_gap = 0.08 * em;
  const double thickness = std::max(1.0, 0.05 * em);
  // A measured width may fall a little short of the engine's own: each
  // row's area is wider than its column, centred on it.
  const double slack = 0.5 * em;
  double y = 0, bar_y = 0;
  std::vector<double> tops(rows.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    tops[r] = y;
    y += heights[r];
    // Opens room for the rule under the first row alone. With both rows 500 high and em 440 the
    // rule starts at 535.2, the second row at 592.4, and the stack is 1092.4 high.
    if (bar && r == 0) {
      bar_y = y + bar_gap;
      y = bar_y + thickness + bar_gap;
    }
  }
  double x = pad;
  std::vector<double> lefts(columns, 0);
  for (size_t c = 0; c < columns; ++c) {
    lefts[c] = x;
    x += widths[c] + (c + 1 < columns ? column_gap : 0.0);
  }
  const double width = x + pad;
  // The clamp comes before the cast because converting a double outside the Int32 range is
  // undefined.
  const auto fwips = [](double v) { return static_cast<Int32>(std::clamp(std::round(v), -1.0e9, 1.0e9)); };
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const Built& b = built[r][c];
      // A centred column moves left by half the slack, so the extra width falls evenly on both
      // sides: a column 1000 wide at em 440 gets an area of 1220 starting 110 early. A
      // left-aligned column keeps its edge and has all the slack on the right.
      b.at->SetXPosition(fwips(left ? lefts[c] : lefts[c] - slack / 2));
      b.at->SetYPosition(fwips(tops[r]));
      b.area->SetFrameSide(2, std::max(40, fwips(widths[c] + slack)));
      b.area->SetFrameSide(3, std::max(40, fwips(heights[r] + em)));
    }
  }
  // The holder takes the measured size without slack, so the extra width of the areas does not
  // push the following text away.
  holder->SetFrameSide(2, std::max(1, fwips(width)));
  holder->SetFrameSide(3, std::max(1, fwips(y)));
  // The math axis (where a bar stands) is a quarter em over the baseline;
  // a row's own baseline is some four fifths down its line.
  const double axis = 0.25 * em;
  // Measured from the top of the stack. Without bar or main row, a stack 1000 high at em 440 has
  // its baseline at 500 + 110 = 610 and so reaches 390 below it.
  double baseline = bar ? bar_y + thickness / 2 + axis : y / 2 + axis;
  if (main_row >= 0 && static_cast<size_t>(main_row) < rows.size())
    baseline = tops[static_cast<size_t>(main_row)] + heights[static_cast<size_t>(main_row)] * 0.78;
  // What is handed over is the distance below the baseline, held between nothing and the full
  // height even when the chosen baseline falls outside the box.
  holder->SetBaselineDepth(fwips(std::clamp(y - baseline, 0.0, y)));
  if (bar) {
    Layout::iContentHandler& sink = holder->GetContentSink();
    // The rule is a filled rectangle between the side paddings. The drawing steps are relative, so
    // the closing move takes the position back to where it started, and the fill colour is reset
    // for what follows.
    const Int32 bx = fwips(pad), by = fwips(bar_y), bw = std::max(1, fwips(width - 2 * pad)), bh = fwips(thickness);
    sink.SetStrokeColor(0);
    sink.SetFillColor(0xFF000000u);
    sink.MoveBy(bx, by);
    sink.LineBy(bw, 0);
    sink.LineBy(0, bh);
    sink.LineBy(-bw, 0);
    sink.LineBy(0, -bh);
    sink.ClosePath();
    sink.MoveBy(-bx, -by);
    sink.SetFillColor(0);
  }
}

void Word2FlowConverter::BuildMath(XML::ParserBranchBase& math, Layout::SimpleParagraph& para,
                                   const FlowRunProperties& base) {
  // Marks where the equation begins. On failure everything after this element is removed,
  // including equations of the same oMathPara already built; for a paragraph that was empty the
  // mark is null and all children go.
  Layout::iContentElement* last = para.LastChild();
  FlowRunProperties props = base;
  props.m_ascii_font = props.m_high_ansi_font = props.m_complex_font = props.m_east_asian_font = "Cambria Math";
  props.m_set_mask_b |= FlowRunProperties::kSetAsciiFont | FlowRunProperties::kSetHighAnsiFont |
                        FlowRunProperties::kSetComplexFont | FlowRunProperties::kSetEastAsianFont;
  // Display mode and base size are saved here and put back at the end, after a failed equation
  // too.
  const bool was_display = m_math_display;
  const double was_base = m_math_base_size;
  m_math_display = Is(&math, "oMathPara");
  // The cell budget starts afresh for each call, so all equations of one oMathPara share it.
  m_math_cells = 0;
  if (const Layout::iParagraphStyle* ps = para.GetParagraphStyle())
    m_math_base_size = props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : ps->GetFontSize();
  try {
    if (Is(&math, "oMathPara")) {
      // Display equations stand on lines of their own.
      bool first = true;
      for (const ParserBranchBase* c : math.GetChildren()) {
        if (!Is(c, "oMath")) continue;
        if (!first) para.AddSignal(Layout::SignalNewLine);
        first = false;
        BuildMathContent(*c, para, props, 1);
      }
    } else {
      BuildMathContent(math, para, props, 0);
    }
  } catch (const OOXMLMathException& e) {
    // The equation goes whole; the paragraph around it stays.
    Warn(std::string("An equation is left out: ") + e.GetMessage());
    while (para.LastChild() != nullptr && para.LastChild() != last) para.RemoveChild(para.LastChild());
    // The removed children may include the run remembered last, which must not be written to any
    // more.
    m_last_run = nullptr;
  }
  m_math_display = was_display;
  m_math_base_size = was_base;
}

// Walks the children in order with one branch for each kind of math element, recursing on the line
// through arg and into boxes through BuildMathStack. Properties are copied before they are
// changed, so a script or bold run does not affect its siblings. Elements no branch knows are
// skipped silently.
void Word2FlowConverter::BuildMathContent(const XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                                          const FlowRunProperties& props, Int32 depth) {
  if (depth > kMaxMathDepth)
    throw OOXMLMathException("depth <= kMaxMathDepth", __LINE__, kSourceFile, __func__,
                             "Math nested too deeply.");
  // A missing argument, such as a fraction without m:num, shows nothing and is no error.
  const auto arg = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    if (e != nullptr) BuildMathContent(*e, para, p, depth + 1);
  };
  const auto text = [&](const std::string& t, const FlowRunProperties& p) {
    if (!t.empty()) EmitText(para, p, StringRef(t));
  };
  FlowRunProperties upright = props;
  upright.m_italic = false;
  upright.m_set_mask_a |= FlowRunProperties::kSetItalic;
  // An argument on a line keeps its parentheses when it is more than one
  // character.
  const auto grouped = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    // A linear fraction of a+1 over 2 comes out as (a+1)/2, where the parentheses keep the meaning
    // that the stacked form shows by position.
    const bool wrap = ArgumentLength(e, 0) > 1;
    if (wrap) text("(", upright);
    arg(e, p);
    if (wrap) text(")", upright);
  };
  FlowRunProperties raised = props, lowered = props;
  // Both flags are written and both marked as set, so a subscript inside a superscript clears the
  // outer flag instead of carrying the two at once.
  raised.m_superscript = true, raised.m_subscript = false;
  raised.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;
  lowered.m_subscript = true, lowered.m_superscript = false;
  lowered.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;

  for (const ParserBranchBase* c : container.GetChildren()) {
    if (c == nullptr || c->GetTypeID() == XML::kInnerTextType) continue;
    if (Is(c, "r")) {
      FlowRunProperties run = props;
      bool plain = false;
      // The Word run properties (w:rPr) and the math ones (m:rPr) share a
      // name; each reader takes what is its own.
      for (const ParserBranchBase* k : c->GetChildren()) {
        if (!Is(k, "rPr")) continue;
        FlowRunBuilder::ReadRunProperties(k, run, &m_theme_fonts);
        if (FindChild(k, "nor") != nullptr) plain = true;
        if (const auto sty = PropertyChar(k, "sty")) {
          if (*sty == "p") plain = true;
          if (*sty == "b" || *sty == "bi") {
            run.m_bold = true;
            run.m_set_mask_a |= FlowRunProperties::kSetBold;
          }
        }
      }
      // The math typeface stays whatever the Word properties name.
      run.m_ascii_font = props.m_ascii_font, run.m_high_ansi_font = props.m_high_ansi_font;
      // The run is split by kind of character: "2x+1" is emitted as "2" upright, "x" italic and
      // "+1" upright. In a plain run the identifiers are upright as well.
      FlowRunProperties identifier = run, other = run;
      identifier.m_italic = !plain;
      identifier.m_set_mask_a |= FlowRunProperties::kSetItalic;
      other.m_italic = false;
      other.m_set_mask_a |= FlowRunProperties::kSetItalic;
      std::string buffer;
      bool buffer_identifier = true;
      const auto flush = [&] {
        text(buffer, buffer_identifier ? identifier : other);
        buffer.clear();
      };
      for (const ParserBranchBase* k : c->GetChildren()) {
        if (Is(k, "br")) {
          // Text gathered so far has to go out before the break, or it would land on the next
          // line.
          flush();
          para.AddSignal(Layout::SignalNewLine);
          continue;
        }
        if (!Is(k, "t")) continue;
        const std::string t = ElementText(k);
        for (UInt32 i = 0; i < t.size();) {
          const UInt32 start = i;
          const UInt32 cp = Layout::Utf8Next(StringRef(t), i);
          // Ends the loop if decoding did not move on, which would otherwise repeat for ever on
          // the same byte.
          if (i <= start) break;
          const bool is_identifier = !IsOperator(cp) && !IsDigit(cp);
          // Only a change of kind ends a run, so neighbouring characters of one kind are emitted
          // together.
          if (is_identifier != buffer_identifier && !buffer.empty()) flush();
          buffer_identifier = is_identifier;
          buffer.append(t, start, i - start);
        }
      }
      flush();
    } else if (Is(c, "f")) {
      const ParserBranchBase* pr = FindChild(c, "fPr");
      const std::string type = pr != nullptr ? PropertyChar(pr, "type").value_or("bar") : "bar";
      if (type == "lin" || type == "skw") {
        // Linear and skewed fractions stay on the line.
        grouped(FindChild(c, "num"), props);
        text("/", upright);
        grouped(FindChild(c, "den"), props);
      } else {
        // A display fraction keeps the equation's size, an inline one
        // takes 0.8 of it and one inside another stack 0.7.
        const double share = m_math_stack_depth > 0 ? 0.7 : m_math_display ? 1.0 : 0.8;
        const Layout::iParagraphStyle* ps = para.GetParagraphStyle();
        const double current =
            props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : ps != nullptr ? ps->GetFontSize() : 11.0;
        // Scales against the equation's base size and not the current one, so nested fractions do
        // not keep shrinking. With a base of 11 points an inline fraction is set at 8.8 and one
        // inside it at 7.7; a third level finds 7.7 current and gets scale 1. The scale never
        // exceeds 1, so nothing is enlarged.
        const double scale = current > 0 ? std::min(1.0, m_math_base_size * share / current) : 1.0;
        BuildMathStack({{MathCell{FindChild(c, "num"), std::string(), scale}}, {MathCell{FindChild(c, "den"), std::string(), scale}}},
                       type != "noBar", false, para, props, depth);
      }
    } else if (Is(c, "sSup") || Is(c, "sSub")) {
      // One branch serves both elements: the script an element does not have is null and skipped.
      arg(FindChild(c, "e"), props);
      arg(FindChild(c, "sub"), lowered);
      arg(FindChild(c, "sup"), raised);
    } else if (Is(c, "sSubSup") || Is(c, "sPre")) {
      // Both scripts stand in one column, the superscript over the
      // subscript, after the base (before it for pre-scripts).
      const std::vector<std::vector<MathCell>> scripts{{MathCell{FindChild(c, "sup"), std::string(), 0.7}},
                                                       {MathCell{FindChild(c, "sub"), std::string(), 0.7}}};
      // Scripts after the base are aligned left so that both stand against it; pre-scripts are
      // centred in their column.
      if (Is(c, "sSubSup")) arg(FindChild(c, "e"), props);
      BuildMathStack(scripts, false, Is(c, "sSubSup"), para, props, depth);
      if (Is(c, "sPre")) arg(FindChild(c, "e"), props);
    } else if (Is(c, "limLow") || Is(c, "limUpp")) {
      // The limit in small type under or over its expression.
      const MathCell e{FindChild(c, "e"), std::string(), 1.0};
      const MathCell lim{FindChild(c, "lim"), std::string(), 0.7};
      // The last argument points at the row of the expression, 0 here and 1 for an upper limit, so
      // that the expression and not its limit lines up with the surrounding text.
      if (Is(c, "limLow")) BuildMathStack({{e}, {lim}}, false, false, para, props, depth, 0);
      else BuildMathStack({{lim}, {e}}, false, false, para, props, depth, 1);
    } else if (Is(c, "nary")) {
      const ParserBranchBase* pr = FindChild(c, "naryPr");
      std::string chr = PropertyChar(pr, "chr").value_or("\xE2\x88\xAB");
      if (chr.empty()) chr = "\xE2\x88\xAB";
      // Integrals keep their limits at their side; sums, products and
      // the like (or any operator saying so) take them under and over.
      UInt32 at = 0;
      const UInt32 code = Layout::Utf8Next(StringRef(chr), at);
      const bool integral = code >= 0x222B && code <= 0x2233;
      const std::string location = PropertyChar(pr, "limLoc").value_or(integral ? "subSup" : "undOvr");
      const bool no_sub = IsOn(PropertyChar(pr, "subHide")), no_sup = IsOn(PropertyChar(pr, "supHide"));
      if (location == "undOvr") {
        std::vector<std::vector<MathCell>> rows;
        if (!no_sup) rows.push_back({MathCell{FindChild(c, "sup"), std::string(), 0.7}});
        // The operator's row is always there, and a limit that is not hidden has its row even if
        // empty. The main row is therefore 0 without an upper limit and 1 with one.
        rows.push_back({MathCell{nullptr, chr, m_math_display ? 1.4 : 1.0}});
        if (!no_sub) rows.push_back({MathCell{FindChild(c, "sub"), std::string(), 0.7}});
        BuildMathStack(rows, false, false, para, props, depth, no_sup ? 0 : 1);
      } else {
        // At the side the limits are ordinary lowered and raised text, one after the other and not
        // above each other.
        text(chr, upright);
        if (!no_sub) arg(FindChild(c, "sub"), lowered);
        if (!no_sup) arg(FindChild(c, "sup"), raised);
      }
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "rad")) {
      const ParserBranchBase* pr = FindChild(c, "radPr");
      const std::optional<std::string> hide = PropertyChar(pr, "degHide");
      // The degree goes before the radical sign as raised text, unless it is hidden; a degHide
      // without a value hides it.
      if (!(hide && (hide->empty() || *hide == "1" || *hide == "on" || *hide == "true")))
        arg(FindChild(c, "deg"), raised);
      text("\xE2\x88\x9A", upright);
      grouped(FindChild(c, "e"), props);
    } else if (Is(c, "d")) {
      const ParserBranchBase* pr = FindChild(c, "dPr");
      const std::string open = PropertyChar(pr, "begChr").value_or("("), close = PropertyChar(pr, "endChr").value_or(")");
      const std::string separator = PropertyChar(pr, "sepChr").value_or("|");
      text(open, upright);
      bool first = true;
      for (const ParserBranchBase* e : c->GetChildren()) {
        if (!Is(e, "e")) continue;
        // Separators go between the expressions and not after the last: two of them, 1 and 2, with
        // the defaults give (1|2).
        if (!first) text(separator, upright);
        first = false;
        arg(e, props);
      }
      text(close, upright);
    } else if (Is(c, "acc")) {
      arg(FindChild(c, "e"), props);
      const std::string chr = PropertyChar(FindChild(c, "accPr"), "chr").value_or("\xCC\x82");
      // The accent follows its base because a combining mark applies to the character before it.
      text(chr, upright);
    } else if (Is(c, "func")) {
      FlowRunProperties name = upright;
      arg(FindChild(c, "fName"), name);
      text(" ", upright);
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "eqArr")) {
      // One centred row an equation.
      std::vector<std::vector<MathCell>> rows;
      for (const ParserBranchBase* e : c->GetChildren()) {
        if (!Is(e, "e")) continue;
        // Tested before the row is added, so collecting stops at the limit and does not run
        // through a huge array first.
        if (rows.size() >= kMaxMathCells)
          throw OOXMLMathException("rows <= 255", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
        rows.push_back({MathCell{e, std::string(), 1.0}});
      }
      BuildMathStack(rows, false, false, para, props, depth);
    } else if (Is(c, "m")) {
      // Matrices: their rows (m:mr) of cells, each column centred.
      std::vector<std::vector<MathCell>> rows;
      for (const ParserBranchBase* row : c->GetChildren()) {
        if (!Is(row, "mr")) continue;
        if (rows.size() >= kMaxMathCells)
          throw OOXMLMathException("rows <= 255", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
        rows.emplace_back();
        for (const ParserBranchBase* e : row->GetChildren()) {
          if (!Is(e, "e")) continue;
          if (rows.back().size() >= kMaxMathCells)
            throw OOXMLMathException("columns <= 255", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
          rows.back().push_back(MathCell{e, std::string(), 1.0});
        }
      }
      BuildMathStack(rows, false, false, para, props, depth);
    } else if (Is(c, "phant")) {
      const std::optional<std::string> show = PropertyChar(FindChild(c, "phantPr"), "show");
      // A phantom shows unless its property switches it off; without the property the expression
      // is drawn.
      if (!(show && (*show == "0" || *show == "off" || *show == "false"))) arg(FindChild(c, "e"), props);
    } else if (Is(c, "groupChr")) {
      // A grouping character (an under-brace by default) under or over
      // its expression.
      const ParserBranchBase* pr = FindChild(c, "groupChrPr");
      std::string chr = PropertyChar(pr, "chr").value_or("\xE2\x8F\x9F");
      const bool top = PropertyChar(pr, "pos").value_or("bot") == "top";
      const MathCell e{FindChild(c, "e"), std::string(), 1.0};
      const MathCell mark{nullptr, chr, 1.0};
      // A character given as empty means no mark, and the expression stays on the line without a
      // box.
      if (chr.empty()) arg(FindChild(c, "e"), props);
      else if (top) BuildMathStack({{mark}, {e}}, false, false, para, props, depth, 1);
      else BuildMathStack({{e}, {mark}}, false, false, para, props, depth, 0);
    } else if (Is(c, "bar") && PropertyChar(FindChild(c, "barPr"), "pos").value_or("bot") != "top") {
      // An under-bar: the expression over a rule.
      BuildMathStack({{MathCell{FindChild(c, "e"), std::string(), 1.0}}}, true, false, para, props, depth, 0);
    } else if (Is(c, "bar") || Is(c, "box") || Is(c, "borderBox")) {
      // A bar arrives here only with its position at the top, since the branch before takes the
      // others; the order of the two tests matters.
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "oMath") || Is(c, "e") || Is(c, "ins") || Is(c, "moveTo")) {
      // Containers that add nothing of their own: their content is laid out as if it stood in the
      // parent, at one level deeper.
      arg(c, props);
    } else if (Is(c, "del") || Is(c, "moveFrom")) {
      if (DisplayChangeTracking()) arg(c, props);
    }
    // Property elements, bookmarks and range marks show nothing.
  }
}

}  // namespace OOXML
}  // namespace kyv
