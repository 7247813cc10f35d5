/*
 * Turns the formulas of a VML shape type into numbers and puts them into path text and text-box
 * rectangles. Bind must come first: it loads the equations, the adjust values and the coordinate
 * space, and empties the cache of results. GetFormulaValue then fills that cache in index order
 * through EvaluateFormula, and both ResolvePath and the rectangle parsers draw on it for their
 * "@n" references. TextBoxRectangles goes last, scaling parsed rectangles from coordinate units to
 * the shape's own size.
 */
#include "OOXML/DrawingML/VMLShapeType.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/OOXMLShapeException.h"
#include "OOXML/DrawingML/VMLShapeBuilder.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;

// Formulas a path may name: "@0" to "@128".
constexpr size_t kMaxFormulaReference = 128;
// Formulas read from one type; those past the last a path can name are
// never evaluated.
constexpr size_t kMaxFormulas = 4096;

// A whole token as a 32-bit integer in C notation (decimal, 0x hex, 0 octal).
std::optional<Int32> VMLNumber(std::string_view token) {
  // The view need not end in a null character, so strtoll works on a copy. Base 0 means a leading
  // zero matters: "010" reads 8, "0x10" reads 16, and "08" is refused because parsing stops before
  // the 8.
  if (token.empty() || token.size() > 32) return std::nullopt;
  const std::string text(token);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end != text.c_str() + text.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<Int32>(v);
}

std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  // Text past the 64th token is ignored, which bounds the work one equation can ask for.
  while (i < text.size() && out.size() < 64) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// A comma list of integers ("5400,,10800"); empty items read as nullopt.
std::vector<std::optional<Int32>> IntegerList(std::string_view text) {
  std::vector<std::optional<Int32>> out;
  size_t start = 0;
  // The comparison is <= so that an item after a trailing comma still counts: "5400," gives 5400
  // and nullopt, and an empty text gives a single nullopt. Callers therefore test each item as
  // well as the size.
  while (start <= text.size() && out.size() < 64) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string item(text.substr(start, end - start));
    item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               item.end());
    out.push_back(VMLNumber(item));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Rebinding drops the cached results along with the old equations. The stroke, fill, line width
// and shape size that built-in names read are not set here; since results are cached, they have to
// be in place before the first formula is evaluated.
void VMLShapeType::Bind(const ParserBranchBase* type, const ParserBranchBase& shape) {
  m_formulas.clear();
  m_adjust_values.clear();
  m_results.clear();
  if (const ParserBranchBase* formulas = FindChild(type, "formulas")) {
    for (const ParserBranchBase* f : formulas->GetChildren()) {
      if (f == nullptr || f->GetLocalName() != StringRef("f")) continue;
      if (m_formulas.size() >= kMaxFormulas) break;
      m_formulas.push_back(AttributeText(f, "eqn").value_or(""));
    }
  }
  // Runs for the type and then for the shape, so the shape's values win item by item while its
  // empty items keep the type's. A type's "5400,10800" with a shape's ",2700" gives 5400 and 2700.
  // An item that neither fills is 0.
  const auto apply = [this](const ParserBranchBase* e) {
    const std::optional<std::string> adj = AttributeText(e, "adj");
    if (!adj) return;
    const auto values = IntegerList(*adj);
    if (m_adjust_values.size() < values.size()) m_adjust_values.resize(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i]) m_adjust_values[i] = *values[i];
  };
  if (type != nullptr) apply(type);
  apply(&shape);
  // Size and origin come from the same element: the shape when it has a coordsize or there is no
  // type, else the type. A missing or unreadable item falls back on its own, so "1000" gives a
  // space of 1000 by 21600.
  const ParserBranchBase* space = AttributeText(&shape, "coordsize") || type == nullptr ? &shape : type;
  const auto size = IntegerList(AttributeText(space, "coordsize").value_or("21600,21600"));
  const auto origin = IntegerList(AttributeText(space, "coordorigin").value_or("0,0"));
  m_coord_width = size.size() > 0 && size[0] ? *size[0] : 21600;
  m_coord_height = size.size() > 1 && size[1] ? *size[1] : 21600;
  m_origin_x = origin.size() > 0 && origin[0] ? *origin[0] : 0;
  m_origin_y = origin.size() > 1 && origin[1] ? *origin[1] : 0;
}

// Results are appended, so a formula's index must equal the cache size when it is evaluated.
// Asking for formula 5 first therefore evaluates 0 to 4, and later requests for any of them come
// from the cache.
double VMLShapeType::GetFormulaValue(size_t n) {
  if (n < m_results.size()) return m_results[n];
  while (m_results.size() < n) EvaluateFormula(m_results.size());
  return EvaluateFormula(n);
}

// Expects m_results to hold exactly n entries. Each way out goes through `result`, which appends
// one value; a plain return would shift all later formulas by one. An index past the list or a
// malformed operand gives 1000, a blank equation or unknown operation gives 1.
double VMLShapeType::EvaluateFormula(size_t n) {
  const auto result = [this](double v) {
    m_results.push_back(v);
    return v;
  };
  if (n >= m_formulas.size()) return result(1000);
  const std::vector<std::string> tokens = Tokens(m_formulas[n]);
  if (tokens.empty()) return result(1);
  const std::unique_ptr<OOXMLOperations> op = CreateOperation(tokens[0], kVMLAngleUnits);
  if (op->GetName() == "invalid") return result(1);
  OperationArguments args;
  const size_t wanted = op->MinParameters();
  for (size_t t = 1; t < tokens.size(); ++t) {
    std::string token = tokens[t];
    const unsigned char first = static_cast<unsigned char>(token[0]);
    if (first == '#') {
      if (token.size() > 2 || token.size() < 2 || !std::isdigit(static_cast<unsigned char>(token[1]))) return result(1000);
      const size_t index = static_cast<size_t>(token[1] - '0');
      // Adjust values that nobody supplied are created as 1000 and stay in the list for later
      // formulas. With adj "5400", reading #2 also makes #1 1000, whereas an empty item inside an
      // adj list is 0.
      if (m_adjust_values.size() < index + 1) m_adjust_values.resize(index + 1, 1000);
      if (args.Size() >= wanted) break;
      args.PushBack(m_adjust_values[index]);
    } else if (first == '@') {
      if (token.size() > 4) return result(1000);
      size_t end = 1;
      while (end < token.size() && std::isdigit(static_cast<unsigned char>(token[end]))) ++end;
      const std::optional<Int32> ref = end == 1 ? std::optional<Int32>(0) : VMLNumber(token.substr(1, end - 1));
      // A formula may name only earlier ones: formula 3 can use @0 to @2. This rules out cycles
      // and means the nested GetFormulaValue call finds its result already cached, so it cannot
      // append to m_results halfway through this evaluation.
      if (!ref || *ref < 0 || static_cast<size_t>(*ref) > kMaxFormulaReference || static_cast<size_t>(*ref) >= n)
        return result(1000);
      // Surplus operands end the scan, but only after this one's syntax was checked, so a
      // malformed first surplus reference still turns the result into 1000.
      if (args.Size() >= wanted) break;
      args.PushBack(GetFormulaValue(static_cast<size_t>(*ref)));
    } else if (std::isalpha(first)) {
      // PushBuiltInValue compares with lowercase names, so the case used in the equation does not
      // matter.
      for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      PushBuiltInValue(args, token);
    } else if (std::isdigit(first)) {
      const std::optional<Int32> v = VMLNumber(token);
      if (!v) return result(1000);
      if (args.Size() >= wanted) break;
      args.PushBack(*v);
    } else {
      return result(1000);
    }
  }
  const double v = op->GetValue(args);
  // Infinity or NaN, from a division by zero for instance, is stored as 0, so formulas built on
  // this one and the later integer conversions get a finite number.
  return result(std::isfinite(v) ? v : 0.0);
}

void VMLShapeType::PushBuiltInValue(OperationArguments& args, const std::string& name) const {
  // The decimal literal, slightly below 1/1440, is the one the values are
  // defined with.
  constexpr double kInch = 0.000694444444444;
  // Stays in place for a name not listed below. "width" and "height" are in coordinate units,
  // while the pixel and emu names convert m_shape_width and m_shape_height from 1440ths of an
  // inch: a width of 1440 gives just under 96 pixels.
  double v = 1000;
  if (name == "width") v = m_coord_width;
  else if (name == "height") v = m_coord_height;
  else if (name == "xcenter") v = m_origin_x + m_coord_width / 2;
  else if (name == "ycenter") v = m_origin_y + m_coord_height / 2;
  else if (name == "xlimo" || name == "ylimo") v = 0;
  else if (name == "hasstroke" || name == "linedrawn") v = m_stroked ? 1 : 0;
  else if (name == "hasfill") v = m_filled ? 1 : 0;
  else if (name == "pixellinewidth") v = m_line_width * kInch * 96;
  else if (name == "pixelwidth") v = m_shape_width * kInch * 96;
  else if (name == "pixelheight") v = m_shape_height * kInch * 96;
  else if (name == "emuwidth") v = m_shape_width * kInch * 914400;
  else if (name == "emuheight") v = m_shape_height * kInch * 914400;
  else if (name == "emuwidth2") v = (m_shape_width / 2) * kInch * 914400;
  else if (name == "emuheight2") v = (m_shape_height / 2) * kInch * 914400;
  args.PushBack(v);
}

// Copies the path with each "@n" replaced by its formula's value as a whole number; other
// characters pass through unchanged. With formula 1 at 100 and formula 2 at 200, "m@1@2" becomes
// "m100 200".
std::string VMLShapeType::ResolvePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '@') {
      out += path[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end])) && end - i <= 10) ++end;
    // A reference past 128 reads 0; "@" alone names formula 0.
    const std::optional<Int32> ref = end == i + 1 ? std::optional<Int32>(0) : VMLNumber(path.substr(i + 1, end - i - 1));
    double v = 0;
    if (ref && *ref >= 0 && static_cast<size_t>(*ref) <= kMaxFormulaReference) v = GetFormulaValue(static_cast<size_t>(*ref));
    // Numbers of two references in a row stay apart.
    if (!out.empty() && (std::isdigit(static_cast<unsigned char>(out.back())) || out.back() == '.')) out += ' ';
    // Clamping first keeps llround within the range of its result type; halves round away from
    // zero, so 2.5 is written as 3.
    out += std::to_string(static_cast<long long>(std::llround(std::clamp(v, -1.0e9, 1.0e9))));
    i = end;
  }
  return out;
}

namespace {

// A plain value of a text-box rectangle: a number as written (truncated),
// a length with a unit in twips, -1 for an empty or unreadable one.
Int32 PlainBoxValue(std::string_view piece) {
  std::string t(piece);
  t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }), t.end());
  if (t.empty()) return -1;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The bare number has to be tried before ReadVMLLength, which would take it as pixels: "96"
  // stays 96 here, while "96px" is 72 points and so 1440 twips.
  if (end == t.c_str() + t.size() && std::isfinite(v)) return static_cast<Int32>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
  if (const std::optional<double> points = ReadVMLLength(t)) return static_cast<Int32>(std::trunc(*points * 20));
  return -1;
}

}  // namespace

// Text without "@" is split strictly at commas, and an empty item gives -1. Text with "@" is
// scanned value by value, commas being optional between references, and an empty item gives 0:
// "@1,,5" yields formula 1, 0 and 5.
std::vector<Int32> ParseTextBoxRectangle(std::string_view text, VMLShapeType& type) {
  std::vector<Int32> out;
  constexpr size_t kMaxValues = 64;
  if (text.find('@') == std::string_view::npos) {
    size_t start = 0;
    while (start <= text.size() && out.size() < kMaxValues) {
      // find gives npos when no comma is left, and min turns that into the end of the text.
      const size_t end = std::min(text.find(',', start), text.size());
      out.push_back(PlainBoxValue(text.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }
  size_t i = 0;
  while (i < text.size() && out.size() < kMaxValues) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    if (text[i] == ',') {
      out.push_back(0);
      ++i;
      continue;
    }
    double v = 0;
    if (text[i] == '@') {
      size_t end = i + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && end - i <= 10) ++end;
      const std::optional<Int32> ref = end == i + 1 ? std::optional<Int32>(0) : VMLNumber(text.substr(i + 1, end - i - 1));
      if (ref && *ref >= 0 && static_cast<size_t>(*ref) <= kMaxFormulaReference) v = type.GetFormulaValue(static_cast<size_t>(*ref));
      i = end;
    } else {
      size_t end = i;
      if (end < text.size() && text[end] == '-') ++end;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
      if (end == i) {
        // A character that starts no value is passed over.
        ++i;
        continue;
      }
      v = std::strtod(std::string(text.substr(i, end - i)).c_str(), nullptr);
      i = end;
    }
    out.push_back(static_cast<Int32>(std::clamp(std::trunc(std::isfinite(v) ? v : 0.0), -1.0e9, 1.0e9)));
    // The comma directly after a value is its separator; left in place, it would be counted as an
    // empty item and add a 0.
    if (i < text.size() && text[i] == ',') ++i;
  }
  return out;
}

std::vector<std::vector<Int32>> ParseTextBoxRectangles(std::string_view text, VMLShapeType& type) {
  std::vector<std::vector<Int32>> out;
  size_t start = 0;
  // A trailing semicolon adds no rectangle and an empty text gives an empty list. An empty piece
  // between two semicolons still yields a one-value list, which TextBoxRectangles skips.
  while (start < text.size() && out.size() < 64) {
    const size_t end = std::min(text.find(';', start), text.size());
    out.push_back(ParseTextBoxRectangle(text.substr(start, end - start), type));
    start = end + 1;
  }
  return out;
}

// Returns left, top, right and bottom edges, not a width and height. The throws below are reached
// only for a rectangle with at least four values, so a text without one returns the whole box even
// for a zero-sized shape.
std::vector<std::array<Int32, 4>> TextBoxRectangles(std::string_view text, VMLShapeType& type, Int32 coord_w,
                                                    Int32 coord_h, Int32 shape_w, Int32 shape_h) {
  std::vector<std::array<Int32, 4>> out;
  for (const std::vector<Int32>& r : ParseTextBoxRectangles(text, type)) {
    // A rectangle missing values has no place; it is skipped.
    if (r.size() < 4) continue;
    // Zero in either factor would mean a division by zero or a collapsed axis. The product is
    // taken in 64 bits because two 32-bit sizes can overflow 32.
    if (static_cast<Int64>(coord_w) * shape_w == 0)
      throw OOXMLShapeException("coordSize.x * shapeSize.x != 0", __LINE__, "OOXML/FlowShapeBuilder", __func__,
                                "Multiplication of coordSize and shapeSize is zero!");
    if (static_cast<Int64>(coord_h) * shape_h == 0)
      throw OOXMLShapeException("coordSize.y * shapeSize.y != 0", __LINE__, "OOXML/FlowShapeBuilder", __func__,
                                "Multiplication of coordSize and shapeSize is zero!");
    const auto sx = [&](Int32 v) {
      return static_cast<Int32>(std::clamp(std::trunc(static_cast<double>(v) / coord_w * shape_w), -2.0e9, 2.0e9));
    };
    const auto sy = [&](Int32 v) {
      return static_cast<Int32>(std::clamp(std::trunc(static_cast<double>(v) / coord_h * shape_h), -2.0e9, 2.0e9));
    };
    std::array<Int32, 4> b{sx(r[0]), sy(r[1]), sx(r[2]), sy(r[3])};
    // Left and top are repaired before right and bottom are compared with them. In a space 21600
    // wide on a shape 2000 wide, 3163 becomes 292, and a right edge of 25000 becomes 2314, which
    // is outside and falls back to 2000.
    if (b[0] < 0 || b[0] > shape_w) b[0] = 0;
    if (b[1] < 0 || b[1] > shape_h) b[1] = 0;
    if (b[2] < 0 || b[2] > shape_w || b[2] < b[0]) b[2] = shape_w;
    if (b[3] < 0 || b[3] > shape_h || b[3] < b[1]) b[3] = shape_h;
    out.push_back(b);
  }
  // The list is never empty, so a caller may take its first entry without checking.
  if (out.empty()) out.push_back({0, 0, shape_w, shape_h});
  return out;
}

}  // namespace OOXML
}  // namespace kyv
