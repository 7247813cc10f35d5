// Office math on its line: fractions, limits, n-ary operators with limits
// above and below, matrices and equation arrays are stacked in inline
// boxes whose rows the engine sets as paragraphs of their own; scripts are
// raised and lowered text, radicals and delimiters their characters.
// Identifiers are italic and digits and operators upright, in the math
// typeface.
#include "OOXML/Word/FlowMathParagraphBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Word/FlowRunBuilder.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Base/OOXMLMathException.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {

namespace {

using XML::ParserBranchBase;

constexpr const char* kSourceFile = "OOXML/Word/FlowMathParagraphBuilder";
// Arguments nest no deeper than this; a deeper equation is left out.
constexpr Int32 kMaxMathDepth = 64;

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// The m:val of a property child (m:chr, m:begChr ...), or none.
std::optional<std::string> PropertyChar(const ParserBranchBase* pr, const char* name) {
  const ParserBranchBase* c = FindChild(pr, name);
  if (c == nullptr) return std::nullopt;
  return AttributeText(c, "val").value_or("");
}

bool IsOperator(UInt32 c) {
  switch (c) {
    case '!': case '%': case '*': case '+': case '-': case '/': case '<': case '=': case '>':
    case 0xB1: case 0xD7: case 0xF7:
      return true;
    default:
      return c >= 0x2200 && c <= 0x22FF;
  }
}

bool IsDigit(UInt32 c) {
  return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x3021 && c <= 0x3029) ||
         (c >= 0xFF10 && c <= 0xFF19);
}

// The text an argument would show, for deciding whether it needs
// parentheses on a line.
size_t ArgumentLength(const ParserBranchBase* e, Int32 depth) {
  if (e == nullptr || depth > kMaxMathDepth) return 0;
  size_t n = 0;
  for (const ParserBranchBase* c : e->GetChildren()) {
    if (Is(c, "t")) n += ElementText(c).size();
    else if (!Is(c, "rPr") && !Is(c, "ctrlPr")) n += ArgumentLength(c, depth + 1);
    if (n > 1) return n;
  }
  return n;
}

bool IsOn(const std::optional<std::string>& v) {
  return v && (v->empty() || *v == "1" || *v == "on" || *v == "true");
}

// Delimiters drawn as figures when they grow; others stay characters.
bool DrawnDelimiter(UInt32 c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '{': case '}': case '|': case '<': case '>':
    case 0x2016: case 0x2308: case 0x2309: case 0x230A: case 0x230B: case 0x2329: case 0x232A: case 0x27E8: case 0x27E9:
      return true;
    default:
      return false;
  }
}

// Whether an argument holds anything set taller than its line.
bool HoldsStack(const ParserBranchBase* e, Int32 depth) {
  if (e == nullptr || depth > kMaxMathDepth) return false;
  for (const ParserBranchBase* c : e->GetChildren()) {
    if (c == nullptr || c->GetTypeID() == XML::kInnerTextType || Is(c, "r")) continue;
    if (Is(c, "f")) {
      const std::string type = PropertyChar(FindChild(c, "fPr"), "type").value_or("bar");
      if (type != "lin" && type != "skw") return true;
    }
    if (Is(c, "m") || Is(c, "eqArr") || Is(c, "limLow") || Is(c, "limUpp") || Is(c, "sSubSup") || Is(c, "sPre") ||
        Is(c, "nary") || Is(c, "groupChr") || Is(c, "acc") || Is(c, "bar") || Is(c, "borderBox") || Is(c, "rad"))
      return true;
    if (HoldsStack(c, depth + 1)) return true;
  }
  return false;
}

// The row whose baseline a one-row stack about `e` stands on: its own
// for a line of text, none (the middle on the math axis) for a stack.
Int32 MainRow(const ParserBranchBase* e) { return HoldsStack(FindChild(e, "e"), 0) ? -1 : 0; }

// A combining accent as the spacing sign that stands alone over a base.
std::string SpacingAccent(const std::string& chr) {
  static const std::pair<UInt32, const char*> kForms[] = {
      {0x300, "`"},          {0x301, "\xC2\xB4"},     {0x302, "\xCB\x86"},     {0x303, "\xCB\x9C"},
      {0x304, "\xC2\xAF"},   {0x305, "\xE2\x80\xBE"}, {0x306, "\xCB\x98"},     {0x307, "\xCB\x99"},
      {0x308, "\xC2\xA8"},   {0x30A, "\xCB\x9A"},     {0x30B, "\xCB\x9D"},     {0x30C, "\xCB\x87"},
      {0x20D6, "\xE2\x86\x90"}, {0x20D7, "\xE2\x86\x92"}, {0x20E1, "\xE2\x86\x94"}, {0x20D0, "\xE2\x86\xBC"},
      {0x20D1, "\xE2\x87\x80"}, {0x20DB, "\xE2\x8B\xAF"}};
  const UInt32 code = FirstCodePoint(chr);
  for (const auto& [from, to] : kForms)
    if (code == from) return to;
  return chr;
}

// The width and height (1/40 point) a stacked row's paragraph takes on one
// line: its runs' measured widths and the tallest of them, or of the boxes
// it holds (nested stacks) with room for the text's descent.
std::pair<double, double> MeasureMathLine(Layout::SimpleFlowDocument& doc, const Layout::SimpleParagraph& p, double em) {
  double width = 0, text_h = 0, box_h = 0;
  Int32 count = 0;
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
  if (text_h <= 0) text_h = em * 1.2;
  return {std::min(width, 4.0e8), std::min(std::max(text_h, box_h + em * 0.3), 4.0e8)};
}

// Property elements, bookmarks, permissions, proofing and range marks show
// nothing, nor do foreign elements.
bool ShowsNothing(const ParserBranchBase& e) {
  if (dynamic_cast<const XML::UnknownXML*>(&e) != nullptr) return true;
  const std::string_view name = e.GetLocalName().ToStringView();
  const auto ends = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  return ends("Pr") || ends("RangeStart") || ends("RangeEnd") || name == "bookmarkStart" || name == "bookmarkEnd" ||
         name == "proofErr" || name == "permStart" || name == "permEnd" || name == "commentReference" ||
         name == "fldData";
}

// Rows and columns a stack may have: an equation asking for more is left
// out rather than laid out cell by cell.
constexpr size_t kMaxMathCells = 255;
constexpr Int64 kMaxEquationCells = 10000;

}  // namespace

void FlowMathParagraphBuilder::BuildMathStack(const std::vector<std::vector<MathCell>>& rows, bool bar, bool left,
                                        Layout::SimpleParagraph& para, const FlowRunProperties& props, Int32 depth,
                                        Int32 main_row, const MathDecoration* decoration) {
  if (depth > kMaxMathDepth)
    throw OOXMLMathException("depth <= kMaxMathDepth", __LINE__, kSourceFile, __func__, "Math nested too deeply.");
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (rows.empty() || columns == 0) return;
  if (columns > kMaxMathCells || rows.size() > kMaxMathCells)
    throw OOXMLMathException("cells <= 255", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
  m_math_cells += static_cast<Int64>(columns * rows.size());
  if (m_math_cells > kMaxEquationCells)
    throw OOXMLMathException("cells <= 10000", __LINE__, kSourceFile, __func__, "Too many math rows or columns.");
  const Layout::iParagraphStyle* ps = para.GetParagraphStyle();
  if (ps == nullptr) return;
  const double size = std::clamp(props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : ps->GetFontSize(), 1.0, 1638.0);
  const double em = size * 40;
  // The rows' paragraphs: no spacing, indents or line spacing of the
  // paragraph around them.
  Layout::StyleRef<Layout::iParagraphStyle> style = m_word.m_flowdoc->GetStyleManager().CreateParagraphStyle(*ps);
  style->SetSpaceBefore(0).SetSpaceAfter(0).SetStartIndent(0).SetEndIndent(0).SetTextIndent(0).SetTextIndentChar(0);
  style->SetSpaceBeforeAuto(false).SetSpaceAfterAuto(false).SetParagraphBackground(0);
  style->SetLineHeightMultiple(1.0).SetLineHeightMode(1).SetJustification(left ? 1 : 3);
  Layout::SimpleFixedContentElement* holder = para.AddFixedContentElement();
  m_word.m_last_run = nullptr;
  struct Built {
    Layout::SimplePositionAnchor* at = nullptr;
    Layout::SimpleFixedContentElement* area = nullptr;
    double height = 0;
  };
  std::vector<std::vector<Built>> built(rows.size(), std::vector<Built>(columns));
  std::vector<double> widths(columns, 0), heights(rows.size(), 0);
  // Only stacks of parts (a fraction's, a limit's) set what they hold
  // smaller; delimiters, rules, frames and accents keep its size.
  struct DepthGuard {
    Int32& depth;
    Int32 step;
    DepthGuard(Int32& d, Int32 s) : depth(d), step(s) { depth += step; }
    ~DepthGuard() { depth -= step; }
  } guard(m_math_stack_depth, decoration == nullptr ? 1 : 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const MathCell cell = c < rows[r].size() ? rows[r][c] : MathCell();
      Built& b = built[r][c];
      b.at = holder->AddPositionAnchor();
      b.area = b.at->AddFixedContentElement();
      Layout::SimpleParagraph* p = b.area->AddParagraph(style, 0, Layout::Where(-1));
      FlowRunProperties cell_props = props;
      const double scale = std::clamp(cell.scale, 0.1, 4.0);
      if (scale != 1.0) {
        cell_props.m_font_size = std::max(1.0, size * scale);
        cell_props.m_set_mask_a |= FlowRunProperties::kSetFontSize;
      }
      m_word.m_last_run = nullptr;
      if (cell.element != nullptr) {
        BuildMathContent(*cell.element, *p, cell_props, depth + 1);
      } else if (cell.equation != nullptr) {
        m_word.EmitEquation(*p, *cell.equation, cell_props, depth + 1);
      } else if (!cell.text.empty()) {
        FlowRunProperties upright = cell_props;
        upright.m_italic = false;
        upright.m_set_mask_a |= FlowRunProperties::kSetItalic;
        m_word.EmitText(*p, upright, StringRef(cell.text));
      }
      m_word.m_last_run = nullptr;
      const auto [w, h] = MeasureMathLine(*m_word.m_flowdoc, *p, em * scale);
      widths[c] = std::max(widths[c], w);
      heights[r] = std::max(heights[r], h);
      b.height = h;
    }
  }
  const MathDecoration plain;
  const MathDecoration& deco = decoration != nullptr ? *decoration : plain;
  for (size_t r = 0; r < rows.size() && r < deco.row_heights.size(); ++r)
    if (deco.row_heights[r] > 0) heights[r] = deco.row_heights[r] * em;
  const double pad = 0.1 * em, bar_gap = 0.08 * em;
  const double column_gap = columns < 2 ? 0.0 : deco.column_gap >= 0 ? deco.column_gap * em : 0.6 * em;
  const double thickness = std::max(1.0, 0.05 * em);
  // A measured width may fall a little short of the engine's own: each
  // row's area is wider than its column, centred on it.
  const double slack = 0.5 * em;
  double y = 0, bar_y = 0;
  std::vector<double> tops(rows.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    tops[r] = y;
    y += heights[r];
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
  const double inner_w = x + pad, inner_h = y;
  // Room about the rows for what is drawn there.
  const double rule_room = thickness + 0.12 * em, frame_room = thickness + 0.08 * em;
  const double delimiter_w = std::clamp(0.12 * inner_h, 0.3 * em, 0.6 * em);
  double left_room = 0, right_room = 0, top_room = 0, bottom_room = 0;
  if (deco.over_rule || deco.radical) top_room = rule_room;
  if (deco.under_rule) bottom_room = rule_room;
  if (deco.frame & 1) top_room = std::max(top_room, frame_room);
  if (deco.frame & 2) bottom_room = std::max(bottom_room, frame_room);
  if (deco.frame & 4) left_room = frame_room;
  if (deco.frame & 8) right_room = frame_room;
  if (deco.radical) left_room += 0.6 * em;
  if (deco.open != 0) left_room += delimiter_w;
  if (deco.close != 0) right_room += delimiter_w;
  const double width = left_room + inner_w + right_room;
  const double height = top_room + inner_h + bottom_room;
  const auto fwips = [](double v) { return static_cast<Int32>(std::clamp(std::round(v), -1.0e9, 1.0e9)); };
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const Built& b = built[r][c];
      b.at->SetXPosition(fwips(left_room + (left ? lefts[c] : lefts[c] - slack / 2)));
      // A cell shorter than its row stands in the row's middle, as a
      // separator beside a fraction does.
      const double lower = deco.row_heights.size() > r && deco.row_heights[r] > 0 ? 0.0 : std::max(0.0, heights[r] - b.height) / 2;
      b.at->SetYPosition(fwips(top_room + tops[r] + lower));
      b.area->SetFrameSide(2, std::max(40, fwips(widths[c] + slack)));
      b.area->SetFrameSide(3, std::max(40, fwips(heights[r] + em)));
    }
  }
  holder->SetFrameSide(2, std::max(1, fwips(width)));
  holder->SetFrameSide(3, std::max(1, fwips(height)));
  // The math axis (where a bar stands) is a quarter em over the baseline;
  // a row's own baseline is some four fifths down its line.
  const double axis = 0.25 * em;
  double baseline = bar ? bar_y + thickness / 2 + axis : inner_h / 2 + axis;
  if (main_row >= 0 && static_cast<size_t>(main_row) < rows.size())
    baseline = tops[static_cast<size_t>(main_row)] + heights[static_cast<size_t>(main_row)] * 0.78;
  baseline += top_room;
  holder->SetBaselineDepth(fwips(std::clamp(height - baseline, 0.0, height)));

  // The fraction's bar is filled; rules, frames and signs are stroked, so
  // that a thin one shows at any resolution. The pen ends where it began.
  Layout::iContentHandler& sink = holder->GetContentSink();
  const double x0 = left_room, x1 = left_room + inner_w, y0 = top_room, y1 = top_room + inner_h;
  if (bar) {
    sink.SetStrokeColor(0);
    sink.SetFillColor(0xFF000000u);
    sink.Rect(fwips(x0 + pad), fwips(y0 + bar_y), std::max(1, fwips(inner_w - 2 * pad)), std::max(1, fwips(thickness)));
    sink.SetFillColor(0);
  }
  // Segments centred on the rules' lines: x, y to x, y.
  std::vector<std::array<double, 4>> rules;
  const double half = thickness / 2;
  if (deco.over_rule || deco.radical) rules.push_back({x0, 0.04 * em + half, x1, 0.04 * em + half});
  if (deco.under_rule) rules.push_back({x0, height - 0.04 * em - half, x1, height - 0.04 * em - half});
  if (deco.frame != 0) {
    const double fx0 = x0 - ((deco.frame & 4) ? frame_room - half : 0), fx1 = x1 + ((deco.frame & 8) ? frame_room - half : 0);
    const double fy0 = y0 - ((deco.frame & 1) ? frame_room - half : 0), fy1 = y1 + ((deco.frame & 2) ? frame_room - half : 0);
    if (deco.frame & 1) rules.push_back({fx0, fy0, fx1, fy0});
    if (deco.frame & 2) rules.push_back({fx0, fy1, fx1, fy1});
    if (deco.frame & 4) rules.push_back({fx0, fy0, fx0, fy1});
    if (deco.frame & 8) rules.push_back({fx1, fy0, fx1, fy1});
  }
  // Stroked figures as lines and curves through points of the box.
  struct Pen {
    Layout::iContentHandler& sink;
    Int32 x = 0, y = 0;
    void Move(Int32 tx, Int32 ty) {
      sink.MoveBy(tx - x, ty - y);
      x = tx, y = ty;
    }
    void Line(Int32 tx, Int32 ty) {
      sink.LineBy(tx - x, ty - y);
      x = tx, y = ty;
    }
    void Curve(Int32 ax, Int32 ay, Int32 bx, Int32 by, Int32 tx, Int32 ty) {
      sink.CurveBy(Layout::CubicSegment{ax - x, ay - y, bx - x, by - y, tx - x, ty - y});
      x = tx, y = ty;
    }
  } pen{sink};
  bool stroked = false;
  const auto begin_strokes = [&] {
    if (stroked) return;
    stroked = true;
    sink.SetFillColor(0);
    sink.SetLineWidth(std::max(1, fwips(thickness)));
    sink.SetStrokeColor(0xFF000000u);
  };
  if (!rules.empty()) {
    begin_strokes();
    for (const auto& r : rules) pen.Move(fwips(r[0]), fwips(r[1])), pen.Line(fwips(r[2]), fwips(r[3]));
  }
  if (deco.strikes != 0) {
    begin_strokes();
    const Int32 l = fwips(x0), r = fwips(x1), t = fwips(y0), b = fwips(y1);
    if (deco.strikes & 1) pen.Move(l, (t + b) / 2), pen.Line(r, (t + b) / 2);
    if (deco.strikes & 2) pen.Move((l + r) / 2, t), pen.Line((l + r) / 2, b);
    if (deco.strikes & 4) pen.Move(l, b), pen.Line(r, t);
    if (deco.strikes & 8) pen.Move(l, t), pen.Line(r, b);
  }
  if (deco.radical) {
    // A short rise, the long stroke down to the foot, and up to the rule.
    begin_strokes();
    const double rx = x0 - 0.6 * em, rule = 0.04 * em + thickness / 2;
    pen.Move(fwips(rx + 0.05 * em), fwips(y0 + inner_h * 0.62));
    pen.Line(fwips(rx + 0.17 * em), fwips(y0 + inner_h * 0.55));
    pen.Line(fwips(rx + 0.32 * em), fwips(y1));
    pen.Line(fwips(x0), fwips(rule));
  }
  const auto delimiter = [&](UInt32 code, double left_edge, bool closing) {
    // Drawn for the opening form in [0, w]; a closing one is its mirror.
    const double w = delimiter_w, top = y0, bottom = y1, mid = (top + bottom) / 2;
    const auto X = [&](double f) { return fwips(closing ? left_edge + w - f * w : left_edge + f * w); };
    const auto Y = [&](double v) { return fwips(v); };
    switch (code) {
      case '(': case ')':
        pen.Move(X(0.8), Y(top));
        pen.Curve(X(0.1), Y(top + inner_h * 0.25), X(0.1), Y(bottom - inner_h * 0.25), X(0.8), Y(bottom));
        break;
      case '[': case ']':
        pen.Move(X(0.8), Y(top)), pen.Line(X(0.3), Y(top)), pen.Line(X(0.3), Y(bottom)), pen.Line(X(0.8), Y(bottom));
        break;
      case 0x2308: case 0x2309:  // ceilings
        pen.Move(X(0.8), Y(top)), pen.Line(X(0.3), Y(top)), pen.Line(X(0.3), Y(bottom));
        break;
      case 0x230A: case 0x230B:  // floors
        pen.Move(X(0.3), Y(top)), pen.Line(X(0.3), Y(bottom)), pen.Line(X(0.8), Y(bottom));
        break;
      case '{': case '}':
        pen.Move(X(0.85), Y(top));
        pen.Curve(X(0.5), Y(top), X(0.5), Y(top), X(0.5), Y(top + inner_h * 0.12));
        pen.Line(X(0.5), Y(mid - inner_h * 0.08));
        pen.Curve(X(0.5), Y(mid), X(0.5), Y(mid), X(0.15), Y(mid));
        pen.Curve(X(0.5), Y(mid), X(0.5), Y(mid), X(0.5), Y(mid + inner_h * 0.08));
        pen.Line(X(0.5), Y(bottom - inner_h * 0.12));
        pen.Curve(X(0.5), Y(bottom), X(0.5), Y(bottom), X(0.85), Y(bottom));
        break;
      case 0x27E8: case 0x27E9: case 0x2329: case 0x232A: case '<': case '>':
        pen.Move(X(0.8), Y(top)), pen.Line(X(0.25), Y(mid)), pen.Line(X(0.8), Y(bottom));
        break;
      case 0x2016:  // double bars
        pen.Move(X(0.35), Y(top)), pen.Line(X(0.35), Y(bottom));
        pen.Move(X(0.65), Y(top)), pen.Line(X(0.65), Y(bottom));
        break;
      default:  // bars, and any other sign as a bar
        pen.Move(X(0.5), Y(top)), pen.Line(X(0.5), Y(bottom));
        break;
    }
  };
  if (deco.open != 0) {
    begin_strokes();
    delimiter(deco.open, x0 - delimiter_w, false);
  }
  if (deco.close != 0) {
    begin_strokes();
    delimiter(deco.close, x1, true);
  }
  if (stroked) {
    pen.Move(0, 0);
    sink.SetStrokeColor(0);
  }
}

void FlowMathParagraphBuilder::BuildMath(XML::ParserBranchBase& math, Layout::SimpleParagraph& para,
                                   const FlowRunProperties& base) {
  Layout::iContentElement* last = para.LastChild();
  FlowRunProperties props = base;
  props.m_ascii_font = props.m_high_ansi_font = props.m_complex_font = props.m_east_asian_font = "Cambria Math";
  props.m_set_mask_b |= FlowRunProperties::kSetAsciiFont | FlowRunProperties::kSetHighAnsiFont |
                        FlowRunProperties::kSetComplexFont | FlowRunProperties::kSetEastAsianFont;
  const bool was_display = m_math_display;
  const double was_base = m_math_base_size;
  m_math_display = Is(&math, "oMathPara");
  m_math_cells = 0;
  if (const Layout::iParagraphStyle* ps = para.GetParagraphStyle())
    m_math_base_size = props.HasA(FlowRunProperties::kSetFontSize) ? props.m_font_size : ps->GetFontSize();
  try {
    if (Is(&math, "oMathPara")) {
      // Display equations stand on lines of their own, centred unless the
      // block says otherwise.
      SetMathParagraphAlignment(&math, para);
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
    m_word.Warn(std::string("An equation is left out: ") + e.GetMessage());
    while (para.LastChild() != nullptr && para.LastChild() != last) para.RemoveChild(para.LastChild());
    m_word.m_last_run = nullptr;
  }
  m_math_display = was_display;
  m_math_base_size = was_base;
}

void FlowMathParagraphBuilder::BuildMathContent(const XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                                          const FlowRunProperties& props, Int32 depth) {
  if (depth > kMaxMathDepth)
    throw OOXMLMathException("depth <= kMaxMathDepth", __LINE__, kSourceFile, __func__,
                             "Math nested too deeply.");
  const auto arg = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    if (e != nullptr) BuildMathContent(*e, para, p, depth + 1);
  };
  const auto text = [&](const std::string& t, const FlowRunProperties& p) {
    if (!t.empty()) m_word.EmitText(para, p, StringRef(t));
  };
  FlowRunProperties upright = props;
  upright.m_italic = false;
  upright.m_set_mask_a |= FlowRunProperties::kSetItalic;
  // An argument on a line keeps its parentheses when it is more than one
  // character.
  const auto grouped = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    const bool wrap = ArgumentLength(e, 0) > 1;
    if (wrap) text("(", upright);
    arg(e, p);
    if (wrap) text(")", upright);
  };
  FlowRunProperties raised = props, lowered = props;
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
        FlowRunBuilder::ReadRunProperties(k, run, &m_word.m_theme_fonts);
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
          flush();
          para.AddSignal(Layout::SignalNewLine);
          continue;
        }
        if (!Is(k, "t")) continue;
        const std::string t = ElementText(k);
        for (UInt32 i = 0; i < t.size();) {
          const UInt32 start = i;
          const UInt32 cp = Layout::Utf8Next(StringRef(t), i);
          if (i <= start) break;
          const bool is_identifier = !IsOperator(cp) && !IsDigit(cp);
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
        const double scale = current > 0 ? std::min(1.0, m_math_base_size * share / current) : 1.0;
        BuildMathStack({{MathCell{FindChild(c, "num"), std::string(), scale}}, {MathCell{FindChild(c, "den"), std::string(), scale}}},
                       type != "noBar", false, para, props, depth);
      }
    } else if (Is(c, "sSup") || Is(c, "sSub")) {
      arg(FindChild(c, "e"), props);
      arg(FindChild(c, "sub"), lowered);
      arg(FindChild(c, "sup"), raised);
    } else if (Is(c, "sSubSup") || Is(c, "sPre")) {
      // Both scripts stand in one column, the superscript over the
      // subscript, after the base (before it for pre-scripts).
      const std::vector<std::vector<MathCell>> scripts{{MathCell{FindChild(c, "sup"), std::string(), 0.7}},
                                                       {MathCell{FindChild(c, "sub"), std::string(), 0.7}}};
      if (Is(c, "sSubSup")) arg(FindChild(c, "e"), props);
      BuildMathStack(scripts, false, Is(c, "sSubSup"), para, props, depth);
      if (Is(c, "sPre")) arg(FindChild(c, "e"), props);
    } else if (Is(c, "limLow") || Is(c, "limUpp")) {
      // The limit in small type under or over its expression.
      const MathCell e{FindChild(c, "e"), std::string(), 1.0};
      const MathCell lim{FindChild(c, "lim"), std::string(), 0.7};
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
        rows.push_back({MathCell{nullptr, chr, m_math_display ? 1.4 : 1.0}});
        if (!no_sub) rows.push_back({MathCell{FindChild(c, "sub"), std::string(), 0.7}});
        BuildMathStack(rows, false, false, para, props, depth, no_sup ? 0 : 1);
      } else {
        text(chr, upright);
        if (!no_sub) arg(FindChild(c, "sub"), lowered);
        if (!no_sup) arg(FindChild(c, "sup"), raised);
      }
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "rad")) {
      const ParserBranchBase* pr = FindChild(c, "radPr");
      if (!IsOn(PropertyChar(pr, "degHide"))) arg(FindChild(c, "deg"), raised);
      // The sign drawn to the radicand's height, its rule over it.
      MathDecoration sign;
      sign.radical = true;
      BuildMathStack({{MathCell{FindChild(c, "e"), std::string(), 1.0}}}, false, false, para, props, depth, MainRow(c), &sign);
    } else if (Is(c, "d")) {
      const ParserBranchBase* pr = FindChild(c, "dPr");
      const std::string open = PropertyChar(pr, "begChr").value_or("("), close = PropertyChar(pr, "endChr").value_or(")");
      const std::string separator = PropertyChar(pr, "sepChr").value_or("|");
      std::vector<const ParserBranchBase*> items;
      for (const ParserBranchBase* e : c->GetChildren())
        if (Is(e, "e")) items.push_back(e);
      const UInt32 open_code = FirstCodePoint(open), close_code = FirstCodePoint(close);
      if (HoldsStack(c, depth) && items.size() <= kMaxMathCells / 2 && (open.empty() || DrawnDelimiter(open_code)) &&
          (close.empty() || DrawnDelimiter(close_code))) {
        // Around a stack the delimiters grow to its height.
        std::vector<MathCell> row;
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0) row.push_back(MathCell{nullptr, separator, 1.0});
          row.push_back(MathCell{items[i], std::string(), 1.0});
        }
        MathDecoration grown;
        grown.open = open_code;
        grown.close = close_code;
        grown.column_gap = 0.15;
        BuildMathStack({row}, false, false, para, props, depth, -1, &grown);
      } else {
        text(open, upright);
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0) text(separator, upright);
          arg(items[i], props);
        }
        text(close, upright);
      }
    } else if (Is(c, "acc")) {
      // The accent over its base, close to it.
      const std::string given = PropertyChar(FindChild(c, "accPr"), "chr").value_or("\xCC\x82");
      const UInt32 code = FirstCodePoint(given);
      const std::string chr = SpacingAccent(given);
      if (chr.empty()) {
        arg(FindChild(c, "e"), props);
      } else if (code == 0x304 || code == 0x305 || code == 0xAF || code == 0x203E) {
        // A macron or overline spans its whole base, as a bar does.
        MathDecoration rule;
        rule.over_rule = true;
        BuildMathStack({{MathCell{FindChild(c, "e"), std::string(), 1.0}}}, false, false, para, props, depth, MainRow(c), &rule);
      } else {
        MathDecoration accent;
        accent.row_heights = {0.45, 0};
        BuildMathStack({{MathCell{nullptr, chr, 1.0}}, {MathCell{FindChild(c, "e"), std::string(), 1.0}}}, false, false,
                       para, props, depth, 1, &accent);
      }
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
      if (!(show && (*show == "0" || *show == "off" || *show == "false"))) arg(FindChild(c, "e"), props);
    } else if (Is(c, "groupChr")) {
      // A grouping character (an under-brace by default) under or over
      // its expression.
      const ParserBranchBase* pr = FindChild(c, "groupChrPr");
      std::string chr = PropertyChar(pr, "chr").value_or("\xE2\x8F\x9F");
      const bool top = PropertyChar(pr, "pos").value_or("bot") == "top";
      const MathCell e{FindChild(c, "e"), std::string(), 1.0};
      const MathCell mark{nullptr, chr, 1.0};
      if (chr.empty()) arg(FindChild(c, "e"), props);
      else if (top) BuildMathStack({{mark}, {e}}, false, false, para, props, depth, 1);
      else BuildMathStack({{e}, {mark}}, false, false, para, props, depth, 0);
    } else if (Is(c, "bar")) {
      // A rule under the expression, or over it.
      MathDecoration rule;
      const bool top = PropertyChar(FindChild(c, "barPr"), "pos").value_or("bot") == "top";
      rule.over_rule = top;
      rule.under_rule = !top;
      BuildMathStack({{MathCell{FindChild(c, "e"), std::string(), 1.0}}}, false, false, para, props, depth, MainRow(c), &rule);
    } else if (Is(c, "borderBox")) {
      // A frame about the expression, without the sides it hides and
      // with the strikes it asks for.
      const ParserBranchBase* pr = FindChild(c, "borderBoxPr");
      MathDecoration box;
      box.frame = static_cast<UInt8>((IsOn(PropertyChar(pr, "hideTop")) ? 0 : 1) | (IsOn(PropertyChar(pr, "hideBot")) ? 0 : 2) |
                                     (IsOn(PropertyChar(pr, "hideLeft")) ? 0 : 4) |
                                     (IsOn(PropertyChar(pr, "hideRight")) ? 0 : 8));
      box.strikes = static_cast<UInt8>((IsOn(PropertyChar(pr, "strikeH")) ? 1 : 0) | (IsOn(PropertyChar(pr, "strikeV")) ? 2 : 0) |
                                       (IsOn(PropertyChar(pr, "strikeBLTR")) ? 4 : 0) |
                                       (IsOn(PropertyChar(pr, "strikeTLBR")) ? 8 : 0));
      BuildMathStack({{MathCell{FindChild(c, "e"), std::string(), 1.0}}}, false, false, para, props, depth, MainRow(c), &box);
    } else if (Is(c, "box")) {
      // A box groups its expression and draws nothing.
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "oMath") || Is(c, "oMathPara") || Is(c, "e") || Is(c, "ins") || Is(c, "moveTo")) {
      arg(c, props);
    } else if (Is(c, "del") || Is(c, "moveFrom")) {
      if (m_word.DisplayChangeTracking()) arg(c, props);
    } else if (Is(c, "sdt") || Is(c, "sdtContent") || Is(c, "smartTag") || Is(c, "customXml") || Is(c, "hyperlink") ||
               Is(c, "fldSimple") || Is(c, "dir") || Is(c, "bdo")) {
      // Word's wrappers about math runs keep them; their properties show
      // nothing.
      arg(c, props);
    } else if (!ShowsNothing(*c)) {
      // An element of the schema met where no construct is built from it:
      // the equation goes whole rather than with a piece missing.
      throw OOXMLMathException("false", __LINE__, kSourceFile, __func__, "Unsupported math element.");
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
