/*
 * Turns the entries of an annotation's dictionary into drawing operators for borders, cloudy
 * outlines, line endings, text and text boxes. GenerateAppearance picks the generator by
 * annotation type, and the generators share the readers and shape functions here. Shapes are drawn
 * through PathSink, so the same geometry can go to a ContentWriter or, by way of ElementPathSink,
 * to a builder. ContentWriter keeps two streams in step: elements held in a builder, and raw text
 * for operators the builder does not take. The raw text must be flushed before the builder
 * changes, or operators would come out in the wrong order.
 */
#include "PDF/Annots/AnnotsUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "PDF/Font.h"
#include "Common/NumberLexer.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/CoreTables.h"
#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

// Makes a single GetObj call on `text` and gives the caller the dictionary found. The result is
// null for a null document, for text with no object, and for an object of another type.
SDF::Obj* ParseResourceDict(SDF::SDFDoc* doc, const std::string& text) {
  class DictParser : public SDF::Parser {
  public:
    using SDF::Parser::Parser;
    SDF::Obj* Read() {
      if (!GetObj()) return nullptr;
      // Popping takes the object off the parser's stack, so one that is not returned has to be
      // deleted here.
      SDF::Obj* obj = GetOperandStack().PopObj();
      if (!SDF::Obj::IsDict(obj)) {
        if (obj && !obj->IsDummy()) delete obj;  // "null" is the document's shared null
        return nullptr;
      }
      return obj;
    }
  };
  if (!doc) return nullptr;
  Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
  DictParser parser(doc->GetImpl(), &input);
  return parser.Read();
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Helvetica advance widths (1/1000 em) of the printable ASCII characters.
constexpr unsigned short kHelvetica[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};


}  // namespace

// Joins the strings of a JSON array with line feeds: ["a","b"] becomes a, LF, b, and an empty
// array gives an empty text. A root that is not an array, or an entry that is not a string,
// throws.
std::string CreateContentsFromKyvWrappedTextLines(const std::string& json) {
  JsonReader reader{StringRef(json.data(), static_cast<UInt32>(json.size()))};
  if (reader.HasParseError() || !reader.IsRootArray())
    KYV_THROW("jsonReader.IsRootArray()", "Expected JSON array");
  std::string text;
  const UInt32 count = reader.GetRootSize();
  for (UInt32 i = 0; i < count; ++i) {
    JsonTypedValue value;
    if (reader.GetAt(i, value) != kJsonString) KYV_THROW("valType == kyv::kJsonString", "Expected JSON string");
    if (!text.empty()) text.push_back('\n');
    const StringRef s = value.String();
    text.append(s.Data(), s.Size());
  }
  return text;
}

// Width in ems for a font size of 1: 'A' is code 65, entry 33 of the table, so 0.667. Codes
// outside printable ASCII get 0.556, the width of a digit.
double HelveticaWidth(unsigned char ch) {
  return ch >= 32 && ch < 127 ? kHelvetica[ch - 32] / 1000.0 : 0.556;
}

namespace {

}  // namespace

void ElementPathSink::MoveTo(double x, double y) { m_builder.MoveTo(x, y); }
void ElementPathSink::LineTo(double x, double y) { m_builder.LineTo(x, y); }
void ElementPathSink::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  m_builder.CurveTo(x1, y1, x2, y2, x3, y3);
}

namespace {

// The writer needs a document for the resources it never fills here. Making
// one per appearance costs more than the drawing, so each thread shares one,
// made anew now and then so that the dictionaries left in it stay few.
RefPtr<SDF::SDFDoc> ScratchDoc() {
  constexpr int kUses = 256;
  thread_local RefPtr<SDF::SDFDoc> doc;
  thread_local int uses = 0;
  // The call that makes a document leaves `uses` at 0 and the next 255 calls raise it to 255, so
  // one document serves 256 writers. Writers still holding a replaced document keep it alive
  // through their own reference.
  if (!doc.Get() || ++uses >= kUses) {
    doc = RefPtr<SDF::SDFDoc>(new SDF::SDFDoc());
    uses = 0;
  }
  return doc;
}

}  // namespace

struct ContentWriter::Impl {
  // Declared before the writer so that it is destroyed after it; the writer is begun on this
  // document.
  RefPtr<SDF::SDFDoc> doc = ScratchDoc();
  ElementWriterImpl writer;
  ElementBuilderImpl builder;
  // A path is being built and not yet painted.
  bool in_path = false;
  // The builder's state has changes not yet written.
  bool state_pending = false;
};

ContentWriter::ContentWriter() : m(std::make_unique<Impl>()) {
  m->writer.Begin(m->doc.Get(), false);
  m->builder.Begin(nullptr);
}

ContentWriter::~ContentWriter() = default;

// Operands collect as text, each followed by a space, until Op takes them together with their
// operator. A number that cannot be formatted is written as 0 so that the operand count stays
// right.
void ContentWriter::Num(double v) {
  // The library's one number format, so appearances read as all content.
  char buf[64];
  const char* text =
      Filters::detail::FormatNumberHook ? Filters::detail::FormatNumberHook(v, buf, sizeof buf)
                                        : nullptr;
  m_operands += text ? text : "0";
  m_operands += ' ';
}

// Operands still waiting go out ahead of the text, which keeps them in the order of the calls.
void ContentWriter::Raw(const std::string& text) {
  if (!m_operands.empty()) {
    m_raw += m_operands;
    m_operands.clear();
  }
  m_raw += text;
}

// Hands the waiting text to the writer. The methods that set state flush before they touch the
// builder, so a pending state here is older than the text and belongs in front of it. With no text
// waiting, pending state stays pending and goes out with the next element.
void ContentWriter::FlushRaw() {
  if (m_raw.empty()) return;
  // State set before the text goes before it.
  if (m->state_pending) {
    m->writer.WriteGStateChanges(m->builder);
    m->state_pending = false;
  }
  // What the writer puts next must not run into the last operator.
  if (!std::strchr(" \n\r\t", m_raw.back())) m_raw += '\n';
  m->writer.WriteString(m_raw);
  m_raw.clear();
  // The text may have changed any attribute: what the next element sets is
  // written again.
  m->writer.ForgetWrittenState();
}

void ContentWriter::WriteState() {
  // Written with the next element, or before the next text of the caller's.
  m->state_pending = true;
}

// Writes the builder's element after the waiting text. The element is then dropped and in_path
// cleared, so a following LineTo or CurveTo starts a new path instead of adding to the painted
// one.
void ContentWriter::WriteCurrent() {
  FlushRaw();
  m->writer.WriteElement(m->builder);
  m->state_pending = false;
  m->builder.NullifyCurrentElement();
  m->in_path = false;
}

namespace {

// The whole token must be a finite number: "1.5" passes, while "1.5x", "inf" and an empty token do
// not.
bool ParseNumber(const std::string& token, double& v) {
  if (token.empty()) return false;
  char* end = nullptr;
  v = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size() && std::isfinite(v);
}

}  // namespace

// Operators the element model carries, taken from `tokens` one by one; false
// (and nothing done) when any token is something else.
bool ContentWriter::Mapped(const std::vector<std::string>& tokens) {
  // Works in two passes: the first only collects steps, the second applies them, so a token
  // refused late leaves the builder untouched. "1 0 0 rg" becomes one step with three numbers; "[3
  // 2] 0 d" becomes one with the dash {3, 2} and the number 0.
  struct Step {
    std::string op;
    std::vector<double> nums;
    std::vector<double> dash;
    bool has_dash = false;
  };
  std::vector<Step> steps;
  Step cur;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    double v = 0;
    if (ParseNumber(t, v)) {
      cur.nums.push_back(v);
      continue;
    }
    if (t == "[") {
      // One flat array of numbers is accepted per operator. A second array, a nested one or a
      // missing "]" sends the whole text down the raw route.
      if (cur.has_dash) return false;
      cur.has_dash = true;
      for (++i; i < tokens.size() && tokens[i] != "]"; ++i) {
        if (!ParseNumber(tokens[i], v)) return false;
        cur.dash.push_back(v);
      }
      if (i == tokens.size()) return false;
      continue;
    }
    static const char* const kOps[] = {"g", "rg", "k", "G", "RG", "K", "w", "J", "j", "d",
                                       "q", "Q", "cm", "m", "l", "c", "re", "h", "S", "f",
                                       "f*", "F", "B", "B*", "b", "b*", "s", "n", "W", "W*"};
    bool known = false;
    for (const char* op : kOps) known = known || t == op;
    if (!known) return false;
    static const std::map<std::string, size_t> kCounts = {
        {"g", 1}, {"G", 1}, {"rg", 3}, {"RG", 3}, {"k", 4}, {"K", 4}, {"w", 1}, {"J", 1},
        {"j", 1}, {"d", 1}, {"cm", 6}, {"m", 2}, {"l", 2}, {"c", 6}, {"re", 4}};
    // Operators missing from the table, such as h or S, take no operands, so a stray number in
    // front of them refuses the text as well.
    auto n = kCounts.find(t);
    if (cur.nums.size() != (n == kCounts.end() ? 0 : n->second)) return false;
    if (cur.has_dash != (t == "d")) return false;
    cur.op = t;
    steps.push_back(cur);
    cur = Step();
  }
  // Operands left without an operator cannot be expressed as a step.
  if (!cur.nums.empty() || cur.has_dash) return false;

  ElementBuilderImpl& e = m->builder;
  for (const Step& s : steps) {
    // The caller's text before this operator is written first.
    FlushRaw();
    const std::string& op = s.op;
    const double* v = s.nums.data();
    if (op == "g" || op == "rg" || op == "k" || op == "G" || op == "RG" || op == "K") {
      // Upper case selects the stroke colour and lower case the fill colour, as in the PDF
      // operators themselves; 'R' stands in for RG.
      const bool stroke = op[0] == 'G' || op[0] == 'R' || op[0] == 'K';
      const Int32 n = static_cast<Int32>(s.nums.size());
      e.SetDeviceColor(stroke,
                       n == 1 ? ColorSpace::kDeviceGray
                              : n == 3 ? ColorSpace::kDeviceRGB : ColorSpace::kDeviceCMYK,
                       v, n);
      WriteState();
    } else if (op == "w") {
      e.CurrentGState().SetLineWidth(v[0]);
      WriteState();
    } else if (op == "J") {
      e.CurrentGState().SetLineCap(static_cast<Int32>(v[0]));
      WriteState();
    } else if (op == "j") {
      e.CurrentGState().SetLineJoin(static_cast<Int32>(v[0]));
      WriteState();
    } else if (op == "d") {
      e.CurrentGState().SetDashPattern(s.dash, v[0]);
      WriteState();
    } else if (op == "cm") {
      e.cm(v[0], v[1], v[2], v[3], v[4], v[5]);
      WriteState();
    } else if (op == "q" || op == "Q") {
      // q and Q may not stand inside a path, so one still open is ended unpainted first.
      if (m->in_path) e.EndPath(), WriteCurrent();
      if (op == "q" ? e.q() : e.Q()) {
        // Beyond the nesting the builder keeps: as it stands.
        FlushRaw();
        m->writer.WriteString(op + "\n");
        m->writer.ForgetWrittenState();
      } else {
        WriteCurrent();
      }
    } else if (op == "m") {
      MoveTo(v[0], v[1]);
    } else if (op == "l") {
      LineTo(v[0], v[1]);
    } else if (op == "c") {
      CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (op == "re") {
      Rect(v[0], v[1], v[2], v[3]);
    } else if (op == "h") {
      if (m->in_path) e.ClosePath();
    } else if (op == "W" || op == "W*") {
      // Clipping only marks the current path. It is written by the n or painting operator that
      // follows, as in "re W n".
      e.Clip(op == "W");
    } else if (op == "n") {
      e.EndPath();
      WriteCurrent();
    } else {
      // s, b and b* close the path first.
      if (op[0] == 's' || op[0] == 'b') e.ClosePath();
      // The letters decide: f, F and f* only fill, S and s only stroke, and the B and b forms do
      // both. A trailing star selects the even-odd rule, so "b*" closes, fills even-odd and
      // strokes.
      const bool fill = op != "S" && op != "s";
      const bool stroke = op == "S" || op == "s" || op[0] == 'B' || op[0] == 'b';
      e.PaintPath(stroke, fill, op.back() != '*');
      WriteCurrent();
    }
  }
  return true;
}

// Splits the waiting operands plus `op` into tokens and offers them to Mapped. If it refuses, the
// text is kept as raw text in its original spelling; "/GS0 gs" goes that way, since "/GS0" is
// neither a number nor a known operator.
void ContentWriter::Op(const char* op) {
  std::vector<std::string> tokens;
  const std::string text = m_operands + op;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
      ++i;
    } else if (ch == '[' || ch == ']') {
      tokens.emplace_back(1, ch);
      ++i;
    } else {
      size_t j = i;
      while (j < text.size() && !std::strchr(" \n\r\t[]", text[j])) ++j;
      tokens.push_back(text.substr(i, j - i));
      i = j;
    }
  }
  // A path being built takes only its own operators before it is painted.
  if (Mapped(tokens)) {
    m_operands.clear();
    return;
  }
  m_raw += text;
  m_raw += '\n';
  m_operands.clear();
}

void ContentWriter::IncludePoint(double x, double y) {
  // The first point has to create the box; growing a default rectangle instead would pull its own
  // corners into the bounds.
  if (!m_has_box) {
    m_box = kyv::PDF::Rect(x, y, x, y);
    m_has_box = true;
  } else {
    m_box.IncludePoint(x, y);
  }
}

void ContentWriter::MoveTo(double x, double y) {
  // Text queued before the path has to be written before the path starts, since path segments stay
  // in the builder until they are painted.
  FlushRaw();
  m->builder.MoveTo(x, y);
  m->in_path = true;
  IncludePoint(x, y);
}

void ContentWriter::LineTo(double x, double y) {
  // A line without an open path has no starting point, so it becomes a move to its own end.
  if (!m->in_path) return MoveTo(x, y);
  m->builder.LineTo(x, y);
  IncludePoint(x, y);
}

void ContentWriter::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Without an open path the curve starts at its first control point.
  if (!m->in_path) MoveTo(x1, y1);
  m->builder.CurveTo(x1, y1, x2, y2, x3, y3);
  // A curve stays within the hull of its end and control points, so including them bounds it
  // without solving for its extremes. The box can be larger than the curve.
  IncludePoint(x1, y1);
  IncludePoint(x2, y2);
  IncludePoint(x3, y3);
}

void ContentWriter::Rect(double x, double y, double w, double h) {
  FlushRaw();
  m->builder.Rect(x, y, w, h);
  m->in_path = true;
  // Two opposite corners are enough to bound the rectangle, also when w or h is negative.
  IncludePoint(x, y);
  IncludePoint(x + w, y + h);
}

void ContentWriter::AppendPath(const Element& path) {
  const UInt8* ops = path.GetPathTypes();
  const double* pts = path.GetPathPoints();
  const Int32 count = path.GetPathTypesCount();
  if (!ops || !pts || count <= 0) return;
  const double* end = pts + path.GetPointCount();
  // Numbers used by each path operator, indexed by its value. The entries must agree with how far
  // `pts` advances in the cases below, because the check against `end` relies on them.
  static constexpr int kNumbers[] = {0, 2, 2, 6, 0, 4, 0};
  for (Int32 i = 0; i < count; ++i) {
    // A path of unknown operators or too few numbers ends where it breaks.
    if (ops[i] >= std::size(kNumbers) || end - pts < kNumbers[ops[i]]) return;
    switch (ops[i]) {
      case Element::e_moveto: MoveTo(pts[0], pts[1]); pts += 2; break;
      case Element::e_lineto: LineTo(pts[0], pts[1]); pts += 2; break;
      case Element::e_cubicto: CurveTo(pts[0], pts[1], pts[2], pts[3], pts[4], pts[5]); pts += 6; break;
      case Element::e_rect: Rect(pts[0], pts[1], pts[2], pts[3]); pts += 4; break;
      case Element::e_closepath: Close(); break;
      default: return;
    }
  }
}

void ContentWriter::SetColor(const Annot::Color& color, bool stroke) {
  // A count of 0 means no colour was given and leaves the current one in force. Of the rest, 1 is
  // gray, 3 is RGB and anything else is passed as four CMYK components.
  if (color.count == 0) return;
  FlushRaw();
  const Int32 n = color.count == 1 ? 1 : color.count == 3 ? 3 : 4;
  m->builder.SetDeviceColor(stroke,
                            n == 1 ? ColorSpace::kDeviceGray
                                   : n == 3 ? ColorSpace::kDeviceRGB : ColorSpace::kDeviceCMYK,
                            color.c, n);
  WriteState();
}

void ContentWriter::SetLineWidth(double w) {
  FlushRaw();
  m->builder.CurrentGState().SetLineWidth(w);
  WriteState();
}

void ContentWriter::SetDash(const std::vector<double>& dash) {
  if (dash.empty()) return;
  FlushRaw();
  m->builder.CurrentGState().SetDashPattern(dash, 0);
  WriteState();
}

void ContentWriter::SetOpacity(double stroke, double fill, const char* blend) {
  // Full opacity with no blend mode needs no graphics state, so neither a resource nor an operator
  // is written.
  if (stroke >= 1 && fill >= 1 && !blend) return;
  char buf[160];
  // For 0.5, 0.5 and "Multiply" this gives "/ExtGState << /GS0 << /CA 0.5000 /ca 0.5000 /BM
  // /Multiply >> >>". The name is fixed, so it must match the one in the operator below.
  std::snprintf(buf, sizeof(buf), "/ExtGState << /GS0 << /CA %.4f /ca %.4f%s%s >> >>", stroke,
                fill, blend ? " /BM /" : "", blend ? blend : "");
  m_resources += buf;
  Op("/GS0 gs");
}

// Empties what is waiting in the order it was given: raw text, then state no element has carried
// out yet, then operands without an operator. FlushRaw writes the state itself only when there is
// text, hence the second check.
std::string ContentWriter::Text() {
  FlushRaw();
  if (m->state_pending) {
    m->writer.WriteGStateChanges(m->builder);
    m->state_pending = false;
  }
  if (!m_operands.empty()) {
    m->writer.WriteString(m_operands);
    m_operands.clear();
  }
  return m->writer.GetWrittenText();
}

namespace {

// `pieces` cubic curves of an elliptical arc from angle `a`, each turning
// `step` radians, without the move or line to its start.
void CubicPieces(PathSink& w, double cx, double cy, double rx, double ry, double a, double step,
                 int pieces) {
  // Length of the control handles relative to the radius. A quarter turn gives 4/3 * tan(22.5
  // degrees) = 0.5523, so on the unit circle the curve from (1, 0) to (0, 1) has the controls (1,
  // 0.5523) and (0.5523, 1). A negative step makes k negative, which draws the arc clockwise.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double c1 = std::cos(a), s1 = std::sin(a), c2 = std::cos(b), s2 = std::sin(b);
    w.CurveTo(cx + rx * (c1 - k * s1), cy + ry * (s1 + k * c1), cx + rx * (c2 + k * s2),
              cy + ry * (s2 - k * c2), cx + rx * c2, cy + ry * s2);
    a = b;
  }
}

}  // namespace

// Angles are in degrees, with a positive sweep turning counter-clockwise. `line_to` joins the arc
// to the path being drawn; otherwise the arc starts a subpath.
void AppendArc(PathSink& w, double cx, double cy, double rx, double ry, double start,
               double sweep, bool line_to) {
  // One piece per started quarter turn, at least one: 360 gives 4 and 100 gives 2 of 50 degrees
  // each. The small subtraction stops a rounding error from adding a piece to an exact multiple of
  // 90.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
  const double step = sweep / pieces * kPi / 180;
  const double a = start * kPi / 180;
  const double x0 = cx + rx * std::cos(a), y0 = cy + ry * std::sin(a);
  if (line_to)
    w.LineTo(x0, y0);
  else
    w.MoveTo(x0, y0);
  CubicPieces(w, cx, cy, rx, ry, a, step, pieces);
}

namespace {

// Cubic pieces of an elliptical arc, without the move or line to its start.
void ArcPieces(PathSink& w, double cx, double cy, double rx, double ry, double a,
               double sweep_rad) {
  // The same count in radians. The sweep comes from atan2 here, so a quarter turn can land a hair
  // above pi / 2.
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::fabs(sweep_rad) / (kPi / 2) - 1e-9)));
  const double step = sweep_rad / pieces;
  CubicPieces(w, cx, cy, rx, ry, a, step, pieces);
}

}  // namespace

// Draws a circular arc given by its end points and the two flags of an SVG arc. The path must
// already stand at (x0, y0), as only the curves are added.
void AppendEndpointArc(PathSink& w, double x0, double y0, double r, bool large, bool sweep,
                       double x1, double y1) {
  // (hx, hy) is half the chord, pointing from its middle to the start. The centre is first found
  // relative to that middle, as (cxp, cyp).
  const double hx = (x0 - x1) / 2, hy = (y0 - y1) / 2;
  const double h2 = hx * hx + hy * hy;
  r = std::fabs(r);
  // With coinciding ends or no radius there is no circle to find, and h2 is a divisor below.
  if (h2 < 1e-18 || r < 1e-9) {
    w.LineTo(x1, y1);
    return;
  }
  // A radius too short to span the chord grows to half of it: a chord of 10 with radius 3 is drawn
  // as a half circle of radius 5.
  if (h2 > r * r) r = std::sqrt(h2);
  double coef = std::sqrt(std::max(0.0, (r * r - h2) / h2));
  // Two circles of this radius pass through both ends, with centres on opposite sides of the
  // chord; the flags choose between them.
  if (large == sweep) coef = -coef;
  const double cxp = coef * hy, cyp = -coef * hx;
  const double cx = cxp + (x0 + x1) / 2, cy = cyp + (y0 + y1) / 2;
  const double t1 = std::atan2((hy - cyp) / r, (hx - cxp) / r);
  double dt = std::atan2((-hy - cyp) / r, (-hx - cxp) / r) - t1;
  // Forces the turn into the direction asked for. From (0, 0) to (10, 0) with radius 5 and `sweep`
  // set, the centre is (5, 0), t1 is pi and dt goes from -pi to pi, so the arc runs below the
  // chord through (5, -5).
  if (!sweep && dt > 0) dt -= 2 * kPi;
  if (sweep && dt < 0) dt += 2 * kPi;
  ArcPieces(w, cx, cy, r, r, t1, dt);
}

int GetBorderEffect(const Annot& annot) {
  SDF::Obj* be = annot.GetSDFObj()->FindObj("BE");
  if (!be || !be->IsDict()) return 0;
  SDF::Obj* s = be->FindObj("S");
  return s && s->IsName() && std::strcmp(s->GetName(), "C") == 0 ? 1 : 0;
}

bool HasBorderEffectIntensity(const Annot& annot) {
  SDF::Obj* be = annot.GetSDFObj()->FindObj("BE");
  return be && be->IsDict() && be->FindObj("I") != nullptr;
}

double GetBorderEffectIntensity(const Annot& annot) {
  SDF::Obj* be = annot.GetSDFObj()->FindObj("BE");
  SDF::Obj* i = be && be->IsDict() ? be->FindObj("I") : nullptr;
  // An entry that is not a finite number reads as 0, which DrawCloudyPolygon draws with straight
  // edges.
  return i && i->IsNumber() && std::isfinite(i->GetNumber()) ? i->GetNumber() : 0;
}

// A missing /I means intensity 2, while an unusable /I gives 0, which is why presence is tested
// separately. `intensity` is left alone when the result is false.
bool IsCloudy(const Annot& annot, double& intensity) {
  if (GetBorderEffect(annot) != 1) return false;
  intensity = HasBorderEffectIntensity(annot) ? GetBorderEffectIntensity(annot) : 2;
  return true;
}

void DrawCloudyRect(PathSink& w, Rect r, double intensity) {
  r.Normalize();
  // The first corner is repeated at the end because DrawCloudyPolygon takes a closed ring and adds
  // no closing edge itself.
  DrawCloudyPolygon(w, {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}, {r.x1, r.y1}}, intensity);
}

void DrawPolygon(PathSink& w, const std::vector<Point>& p) {
  // Fewer than three points draw nothing. Closing and painting the path are left to the caller.
  if (p.size() < 3) return;
  w.MoveTo(p[0].x, p[0].y);
  for (size_t i = 1; i < p.size(); ++i) w.LineTo(p[i].x, p[i].y);
}

Element& MakeRectPath(ElementBuilder& builder, const Rect& rect) {
  Rect r = rect;
  r.Normalize();
  return builder.CreateRect(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, false, false);
}

Element& MakeBoxPath(const Rect& box, const Annot::BorderStyle& style, ElementBuilder& builder,
                     const RefreshAppearanceOptions& options) {
  // Both radii must reach 0.1 for rounded corners; otherwise the box has square ones.
  if (options.GetUseRoundedCorners() && style.hr >= 0.1 && style.vr >= 0.1) {
    // Corners larger than half the box would cross each other.
    Rect r = box;
    r.Normalize();
    return builder.CreateRoundedRect(r, std::min(style.hr, r.Width() / 2), std::min(style.vr, r.Height() / 2));
  }
  return builder.CreateRect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, false, false);
}

Element& MakeBoxPathXYWH(double x, double y, double width, double height, const Annot::BorderStyle& style,
                         ElementBuilder& builder, const RefreshAppearanceOptions& options) {
  return MakeBoxPath(Rect(x, y, x + width, y + height), style, builder, options);
}

// Expects a ring whose last point repeats the first. Each edge is divided into equal bumps drawn
// as arcs, starting half a bump into the first usable edge, and the last arc returns to that start
// around the first corner.
void DrawCloudyPolygon(PathSink& w, const std::vector<Point>& p, double intensity) {
  const size_t count = p.size();
  if (count < 3) return;
  if (intensity < 0.2) {
    DrawPolygon(w, p);
    return;
  }
  double area = 0;
  // The sign of this sum gives the direction of the ring. The square (0,0), (10,0), (10,10),
  // (0,10) sums to -200, so it runs counter-clockwise and `sweep` is true, which makes the bumps
  // bulge outwards.
  for (size_t i = 1; i < count; ++i) area += (p[i].x - p[i - 1].x) * (p[i].y + p[i - 1].y);
  const double sign = area >= 0 ? 1 : -1;
  const bool sweep = sign < 0;
  // Big intensities on tiny shapes would ask for countless bumps; the
  // diameter never falls below what keeps them bounded.
  double diameter = intensity * 6.5;
  double perimeter = 0;
  for (size_t i = 0; i + 1 < count; ++i) perimeter += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
  if (std::isfinite(perimeter)) diameter = std::max(diameter, perimeter / 50000);
  if (!(diameter > 0) || !std::isfinite(diameter)) return;
  // The edge arriving at the first corner starts at p[count - 2], since the last point is the
  // first one again.
  double prev_x = p[0].x - p[count - 2].x, prev_y = p[0].y - p[count - 2].y;
  double prev_step = diameter, first_step = diameter;
  bool closing_large = true, started = false;
  Point m = p[0];
  double cur_x = 0, cur_y = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
    const double len = std::hypot(dx, dy);
    // Edges of practically no length, such as those between repeated points, have no direction.
    // They are skipped without changing prev_x and prev_y, so the next corner is measured against
    // the last real edge.
    if (!(len > 1.0 / 8192) || !std::isfinite(len)) continue;
    const double ux = dx / len, uy = dy / len;
    // The bump is stretched so that a whole number fits the edge: length 100 with diameter 13
    // gives 7 bumps of about 14.29. An edge shorter than the diameter gets a single bump of its
    // own length.
    const int n = std::max(1, static_cast<int>(std::min(50000.0, std::floor(len / diameter))));
    const double step = len / n;
    const double vx = ux * step, vy = uy * step;
    // Cross product of the previous edge and this one, positive for a left turn. Multiplied by
    // `sign` it is negative at corners that point outwards, and those get the large arc.
    const double turn = dy * prev_x - dx * prev_y;
    int k = 0;
    if (!started) {
      closing_large = turn * sign < 0;
      first_step = step;
      m = Point(p[i].x + vx / 2, p[i].y + vy / 2);
      w.MoveTo(m.x, m.y);
      cur_x = m.x;
      cur_y = m.y;
      started = true;
      // The first half bump of this edge belongs to the closing arc, so the count starts at 1;
      // with n = 1 the edge draws nothing by itself.
      k = 1;
    } else {
      cur_x = p[i].x - vx / 2;
      cur_y = p[i].y - vy / 2;
    }
    for (; k < n; ++k) {
      const double nx = cur_x + vx, ny = cur_y + vy;
      if (k == 0)
        AppendEndpointArc(w, cur_x, cur_y, (step + prev_step) / 4, turn * sign < 0, sweep, nx, ny);
      else
        AppendEndpointArc(w, cur_x, cur_y, step / 2, false, sweep, nx, ny);
      cur_x = nx;
      cur_y = ny;
    }
    prev_x = dx;
    prev_y = dy;
    prev_step = step;
  }
  // No edge was usable, so all that remains is a move to the first point.
  if (!started) {
    w.MoveTo(p[0].x, p[0].y);
    return;
  }
  // Closes the outline around the first corner, with the arc size decided when that corner was
  // met. The radius averages the half steps of the last and first edges: two steps of 14 give 7.
  AppendEndpointArc(w, cur_x, cur_y, (first_step + prev_step) / 4, closing_large, sweep, m.x, m.y);
}

EndingStyle EndingFromName(const char* name) {
  if (!name) return EndingStyle::kNone;
  const Int32 v = SDF::CoreTables::LineEndings().GetValue(name);
  // The table's values are cast straight to EndingStyle, so the two must number the styles alike.
  // Values outside 0 to 10 become kUnknown.
  if (v < 0 || v > 10) return EndingStyle::kUnknown;
  return static_cast<EndingStyle>(v);
}

// Both ends stay kNone unless /LE is an array of at least two entries; an entry that is not a name
// leaves just its own end at kNone.
void ReadLineEndings(const Annot& annot, EndingStyle& start, EndingStyle& end) {
  start = end = EndingStyle::kNone;
  SDF::Obj* le = annot.GetSDFObj()->FindObj("LE");
  if (le && le->IsArray() && le->Size() >= 2) {
    SDF::Obj* a = le->GetAt(0);
    SDF::Obj* b = le->GetAt(1);
    if (a && a->IsName()) start = EndingFromName(a->GetName());
    if (b && b->IsName()) end = EndingFromName(b->GetName());
  }
}

// Draws the ending at `to`, facing away from `from`, and returns a box around the segment and the
// ending. With `segment` set the line itself is stroked first.
kyv::PDF::Rect DrawLineEnding(ContentWriter& w, const Point& from, const Point& to, double width,
                              bool segment, EndingStyle style, bool fill) {
  if (segment) {
    w.MoveTo(from.x, from.y);
    w.LineTo(to.x, to.y);
    w.Op("S");
  }
  double dx = to.x - from.x, dy = to.y - from.y;
  // The lower limit prevents a division by zero when the points coincide; the direction is then
  // (0, 0).
  const double len = std::max(std::hypot(dx, dy), 1.0 / 72);
  const double ux = dx / len, uy = dy / len;
  // Half the size of a square, circle or diamond: three line widths, but at least 3. Width 2 gives
  // 6, so a square 12 across.
  const double s = width < 1 ? 3 : 3 * width;
  const double T[2] = {to.x, to.y};
  kyv::PDF::Rect box(from.x, from.y, to.x, to.y);
  box.Normalize();
  std::vector<Point> pts;
  bool closed = false;
  const double r3 = std::sqrt(3.0);
  switch (style) {
    case EndingStyle::kSquare:
      pts = {{T[0] - s, T[1] - s}, {T[0] + s, T[1] - s}, {T[0] + s, T[1] + s}, {T[0] - s, T[1] + s}};
      closed = true;
      break;
    case EndingStyle::kCircle:
      // The circle fills no `pts`, so it paints, extends the box and returns here instead of
      // reaching the shared code below.
      AppendArc(w, T[0], T[1], s, s, 0, 360, false);
      w.Close();
      w.Op(fill ? "b" : "s");
      box.IncludePoint(T[0] - s - width / 2, T[1] - s - width / 2);
      box.IncludePoint(T[0] + s + width / 2, T[1] + s + width / 2);
      return box;
    case EndingStyle::kDiamond:
      pts = {{T[0] - s, T[1]}, {T[0], T[1] - s}, {T[0] + s, T[1]}, {T[0], T[1] + s}};
      closed = true;
      break;
    case EndingStyle::kOpenArrow:
    case EndingStyle::kClosedArrow:
    case EndingStyle::kROpenArrow:
    case EndingStyle::kRClosedArrow: {
      const bool reversed = style == EndingStyle::kROpenArrow || style == EndingStyle::kRClosedArrow;
      const double sp = 1.5 * s;
      // A reversed arrow points the other way with its tip just past the end.
      const double vx = reversed ? -ux : ux, vy = reversed ? -uy : uy;
      const double tx = reversed ? T[0] + width * ux : T[0], ty = reversed ? T[1] + width * uy : T[1];
      // Each barb is 2 * sp long and lies 30 degrees off the line. For width 1 and a line running
      // right to (0, 0), s is 3 and sp 4.5, which puts the barb ends near (-7.79, 4.5) and (-7.79,
      // -4.5).
      pts = {{tx + sp * (-vy - r3 * vx), ty + sp * (vx - r3 * vy)},
             {tx, ty},
             {tx + sp * (vy - r3 * vx), ty + sp * (-vx - r3 * vy)}};
      closed = style == EndingStyle::kClosedArrow || style == EndingStyle::kRClosedArrow;
      break;
    }
    case EndingStyle::kButt:
      pts = {{T[0] + s * uy, T[1] - s * ux}, {T[0] - s * uy, T[1] + s * ux}};
      break;
    case EndingStyle::kSlash: {
      const double sp = 1.5 * s;
      // (ax, ay) is the line's direction turned by 60 degrees and stretched to 2 * sp; half of it
      // goes to each side of the end. Width 1 gives a slash 9 long.
      const double ax = sp * (ux - r3 * uy), ay = sp * (r3 * ux + uy);
      pts = {{T[0] + ax / 2, T[1] + ay / 2}, {T[0] - ax / 2, T[1] - ay / 2}};
      break;
    }
    default: {
      // Without an ending, the box grows by half the line width across the line at this end.
      const double nx = -uy, ny = ux;
      box.IncludePoint(T[0] + width / 2 * nx, T[1] + width / 2 * ny);
      box.IncludePoint(T[0] - width / 2 * nx, T[1] - width / 2 * ny);
      return box;
    }
  }
  w.MoveTo(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) w.LineTo(pts[i].x, pts[i].y);
  if (closed) {
    w.Close();
    w.Op(fill ? "b" : "s");
  } else {
    w.Op("S");
  }
  // The outline is stroked, so every corner is padded by half the line width.
  for (const Point& p : pts) {
    box.IncludePoint(p.x - width / 2, p.y - width / 2);
    box.IncludePoint(p.x + width / 2, p.y + width / 2);
  }
  return box;
}

// Reads pairs until the first one that is not two numbers, or until kMaxPoints are collected, and
// keeps what came before. An odd last number is dropped: [1 2 3] gives one point.
std::vector<Point> ReadVertices(SDF::Obj* array) {
  std::vector<Point> out;
  if (!array || !array->IsArray()) return out;
  const int n = array->Size() / 2;
  for (int i = 0; i < n && out.size() < kMaxPoints; ++i) {
    SDF::Obj* x = array->GetAt(2 * i);
    SDF::Obj* y = array->GetAt(2 * i + 1);
    if (!x || !y || !x->IsNumber() || !y->IsNumber()) break;
    out.emplace_back(x->GetNumber(), y->GetNumber());
  }
  return out;
}

namespace {

// True when the segments p0-p3 and p1-p2 cross: each pair of end points lies
// strictly on opposite sides of the other segment's line.
bool SegmentsCross(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto side = [](const Point& p, const Point& q, const Point& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  // A product of 0, when an end point lies on the other line, does not count as crossing.
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

}  // namespace

std::vector<std::vector<Point>> ReadQuadPoints(const Annot& annot) {
  std::vector<std::vector<Point>> quads;
  const std::vector<Point> pts = ReadVertices(annot.GetSDFObj()->FindObj("QuadPoints"));
  for (size_t i = 0; i + 4 <= pts.size(); i += 4) {
    std::vector<Point> q(pts.begin() + i, pts.begin() + i + 4);
    // The points are listed row by row if these two segments are the diagonals. Top left (0,5),
    // top right (10,5), bottom left (0,0) and bottom right (10,0) become (0,0), (10,0), (10,5),
    // (0,5), which runs round the quad.
    if (SegmentsCross(q[0], q[3], q[1], q[2])) q = {q[2], q[3], q[1], q[0]};
    quads.push_back(std::move(q));
  }
  return quads;
}

// Returns nullopt for types that have no generator here, so the caller must be ready for no
// appearance at all.
std::optional<GeneratedAppearance> GenerateAppearance(const Annot& annot) {
  switch (annot.GetType()) {
    case Annot::e_Square: return GenerateSquare(annot);
    case Annot::e_Circle: return GenerateCircle(annot);
    case Annot::e_Polygon: return GeneratePolygon(annot, true);
    case Annot::e_Polyline: return GeneratePolygon(annot, false);
    case Annot::e_Line: return GenerateLine(annot);
    case Annot::e_Ink: return GenerateInk(annot);
    case Annot::e_Link: return GenerateLink(annot);
    case Annot::e_Highlight:
    case Annot::e_Underline:
    case Annot::e_StrikeOut:
    case Annot::e_Squiggly: return GenerateTextMarkup(annot);
    case Annot::e_FreeText: return GenerateFreeText(annot);
    case Annot::e_Text: return GenerateTextIcon(annot);
    case Annot::e_FileAttachment: return GenerateFileAttachmentIcon(annot);
    case Annot::e_Sound: return GenerateSoundIcon(annot);
    case Annot::e_Caret: return GenerateCaret(annot);
    default: return std::nullopt;
  }
}

Annot::Color MKColor(SDF::Obj* widget, const char* key) {
  // A reference to a freed object counts as a missing entry.
  auto present = [](const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); };
  Annot::Color color;
  SDF::Obj* mk = widget->FindObj("MK");
  if (!present(mk) || !mk->IsDict()) return color;
  SDF::Obj* arr = mk->FindObj(key);
  if (!present(arr) || !arr->IsArray()) return color;
  // `count` keeps the array's full size although at most four components are stored. A missing or
  // empty array leaves it 0, which SetColor takes as no colour.
  color.count = arr->Size();
  for (int i = 0; i < arr->Size() && i < 4; ++i) {
    SDF::Obj* e = arr->GetAt(i);
    color.c[i] = present(e) && e->IsNumber() && std::isfinite(e->GetNumber()) ? e->GetNumber() : 0;
  }
  return color;
}

// Runs counter-clockwise from the left end of the bottom edge and ends on its starting point
// without closing the path. The radii are not limited here; they should be at most half the width
// and height.
void AppendRoundedRect(PathSink& w, const Rect& r, double rx, double ry) {
  w.MoveTo(r.x1 + rx, r.y1);
  w.LineTo(r.x2 - rx, r.y1);
  AppendArc(w, r.x2 - rx, r.y1 + ry, rx, ry, 270, 90, true);
  w.LineTo(r.x2, r.y2 - ry);
  AppendArc(w, r.x2 - rx, r.y2 - ry, rx, ry, 0, 90, true);
  w.LineTo(r.x1 + rx, r.y2);
  AppendArc(w, r.x1 + rx, r.y2 - ry, rx, ry, 90, 90, true);
  w.LineTo(r.x1, r.y1 + ry);
  AppendArc(w, r.x1 + rx, r.y1 + ry, rx, ry, 180, 90, true);
}

Font CreateFontForText(SDF::SDFDoc& doc, const std::string& font_name, const UString& text, UInt32) {
  FontSupport::FontDescription desc;
  // "Helv" is the form fields' short name of Helvetica.
  const std::string family = font_name == "Helv" ? std::string("Helvetica") : font_name;
  desc.ParseName(StringRef(family.c_str()));
  desc.AddText(text);
  // The text decides: a face of another family that covers it beats the
  // named one that does not.
  desc.AllowFallback();
  // Spaced and multiply hyphenated names are descriptions, not font names.
  const bool usable_name = family.find(' ') == std::string::npos &&
                           std::count(family.begin(), family.end(), '-') <= 1;
  Font font;
  // "Times-Roman" is passed on as a name, while "Open Sans" or "A-B-C" is replaced by an empty
  // one. The description still carries what ParseName took from it.
  Font::CreateIdentityFont(font, doc, desc, usable_name ? StringRef(family.c_str()) : StringRef(), 0);
  return font;
}

// Writes each UTF-16 unit as four hex digits, high byte first, to suit a font with two-byte codes:
// "A" gives <0041> Tj. The same bytes are appended to `shown`, which is not cleared first.
std::string IdentityTextOperator(const std::u16string& units, std::string& shown) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string op = "<";
  op.reserve(units.size() * 4 + 6);
  for (char16_t u : units) {
    for (int shift = 12; shift >= 0; shift -= 4) op.push_back(kHex[(u >> shift) & 15]);
    shown.push_back(static_cast<char>(u >> 8));
    shown.push_back(static_cast<char>(u & 0xFF));
  }
  op += "> Tj\n";
  return op;
}

std::string LiteralTextOperator(const std::string& bytes) {
  std::string op = "(";
  for (char ch : bytes) {
    // Parentheses and backslashes would otherwise end or alter the literal string: a(b is written
    // as (a\(b) Tj.
    if (ch == '(' || ch == ')' || ch == '\\') op.push_back('\\');
    op.push_back(ch);
  }
  op += ") Tj\n";
  return op;
}

// Works out the size of the text area in its own unrotated coordinates and the matrix that places
// it on the rectangle.
TextBoxLayout LayoutTextBox(const Rect& rect, double rotation, double border_width, double size, bool add_size,
                            int alignment, bool narrow) {
  const double b = border_width;
  Rect r = rect;
  r.Normalize();
  const double width = r.x2 - r.x1, height = r.y2 - r.y1;
  if (width > b && height > b) {
    // Each axis keeps room for the text (1.2 sizes) inside the border.
    auto shrink = [&](double extent, double& lo, double& hi) {
      // Three border widths come off, unless that leaves less than 1.2 sizes. With border 2 and
      // size 12, an extent of 100 becomes 94, while 20 becomes 14.4 instead of 14. The outer limit
      // keeps one border width free even for large text.
      const double inner = std::min(std::max(extent - 3 * b, std::max(size, 0.0) * 1.2), extent - b);
      lo += (extent - inner) / 2;
      hi -= (extent - inner) / 2;
    };
    shrink(width, r.x1, r.x2);
    shrink(height, r.y1, r.y2);
  }
  TextBoxLayout out;
  out.matrix = Common::Matrix2D::RotationMatrixDegrees(-rotation);
  const double rw = r.x2 - r.x1, rh = r.y2 - r.y1;
  // Extents of the rectangle as seen by the rotated text: at 90 degrees a 100 by 20 rectangle
  // gives w = 20 and h = 100.
  const double w = std::fabs(out.matrix.a * rw + out.matrix.c * rh);
  const double h = std::fabs(out.matrix.b * rw + out.matrix.d * rh);
  const double pad = add_size ? size : 0;
  out.width = w;
  out.height = h + pad;
  double tx = 0, ty = 0;
  // The rotation turns about the origin, so each quarter turn needs its own shift to bring the
  // area back over the rectangle. Other angles get no shift.
  if (rotation == 0) {
    ty = 0.2 * size - pad;
  } else if (rotation == 90) {
    tx = h + pad;
  } else if (rotation == 180) {
    tx = w;
    ty = h + pad;
  } else if (rotation == 270) {
    tx = -pad;
    ty = w;
  }
  // Tight boxes get half a size of extra width. In an unrotated box, alignment 3 spreads it over
  // both sides, 2 puts it all on the left, and other values leave it on the right.
  if (narrow || 2 * size > h) {
    out.width = w + size / 2;
    if (alignment == 3) tx -= size / 4;
    if (alignment == 2) tx -= size / 2;
  }
  out.matrix.h += r.x1 + tx;
  out.matrix.v += r.y1 + ty;
  return out;
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
