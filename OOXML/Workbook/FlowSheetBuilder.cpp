#include "OOXML/Workbook/FlowSheetBuilder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Common/RunPropertiesToStyle.h"
#include "OOXML/Common/SheetHeaderFooter.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelTableStyles/PresetTableStyle.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/FlowStructsExcel/HdrFtrSection.h"
#include "OOXML/Workbook/SheetDrawings.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/OfficeFileBase.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Image/Image.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace OOXML {

using namespace Excel;

namespace {

constexpr char kFile[] = "OOXML/FlowSheetBuilder.cpp";
constexpr double kInchPer40 = 0.000347222222222;
// Merges and tables reach past the used cells by at most this much: file
// values of a million rows would otherwise make every pass walk a million.
constexpr UInt32 kExtentSlack = 1024;
// The flow paragraphs' line-breaking rule that breaks lines only at the
// text's own line breaks.
constexpr UInt32 kManualLineBreaks = 2;
// ... and fills a line too long for its paragraph with "#".
constexpr UInt32 kHashSignsWhenTooWide = 4;
std::atomic<UInt64> g_page_cap{10000};
// The largest page, and so the largest drawing object, in points.
constexpr double kMaxObjectPoints = 14400;
// A font record of the style sheet onto a text style that starts out in the
// workbook's usual face: the record's own face wins.
void ApplyCellFont(const FlowRunProperties& run, Layout::iTextStyle& style) {
  ApplyRunPropertiesToStyle(run, style);
  if (run.HasB(FlowRunProperties::kSetAsciiFont) && !run.m_ascii_font.empty())
    style.SetFontFace(StringRef(run.m_ascii_font));
}

// A cell's text keeps this far from its left and right edges, in points
// (before scaling): wrapped lines hold what a printed sheet fits.
constexpr double kCellPadX = 0.9;

// Formatting alone past a sheet's content: a long run of blank cells in
// one format below the content (at least this many rows), or as many
// columns formatted alike past the last column with content, is the format
// of whole rows or columns rather than something drawn for the page, and
// makes no page (a printed sheet stops its print range there).
constexpr UInt32 kUniformRowRun = 84;
constexpr UInt32 kUniformColumnRun = 30;
// The bit of a blank's format key that says it draws a line.
constexpr UInt64 kDrawsLine = 1ull << 63;

// Which formatted blank cells make pages. Blanks that draw lines (a
// form's empty boxes) count down to the sheet's last row with content; a
// fill alone counts down to its own column's last content, a fill carried
// further being the column's colour. Below that, runs of one format count
// until a run of kUniformRowRun rows, which ends the column's count; and
// no column counts from the first run of kUniformColumnRun columns with
// the same formatted blanks past the last column with content. `key`
// gives a blank's format (0: it prints nothing, kDrawsLine set: it draws
// a line); equal keys draw alike.
class FormattedBlankReach {
public:
  template <class Key>
  FormattedBlankReach(const std::vector<FlowRow>& rows, UInt32 num_cols, Key&& key)
      : m_last_row(static_cast<size_t>(num_cols) + 1, 0) {
    const size_t n = static_cast<size_t>(num_cols) + 1;
    std::vector<UInt32> last_data(n, 0);
    UInt32 last_data_col = 0, last_data_row = 0;
    for (const FlowRow& r : rows)
      for (const FlowCell& c : r.m_cells)
        if (c.m_column >= 1 && c.m_column <= num_cols && (!c.m_resolved.empty() || c.m_has_formula)) {
          last_data[c.m_column] = std::max(last_data[c.m_column], r.m_row);
          last_data_col = std::max(last_data_col, c.m_column);
          last_data_row = std::max(last_data_row, r.m_row);
        }
    struct Run {
      UInt64 key = 0;
      UInt32 first = 0, last = 0;
      bool stopped = false;
    };
    std::vector<Run> runs(n);
    std::vector<UInt64> fingerprint(n, 0);
    const auto close = [&](size_t col) {
      Run& run = runs[col];
      if (run.key == 0 || run.stopped) return;
      if (run.last - run.first + 1 >= kUniformRowRun) {
        run.stopped = true;
      } else {
        m_last_row[col] = std::max(m_last_row[col], run.last);
      }
      run.key = 0;
    };
    for (const FlowRow& r : rows) {
      for (const FlowCell& c : r.m_cells) {
        if (c.m_column < 1 || c.m_column > num_cols || !c.m_resolved.empty() || c.m_has_formula || c.m_style == 0) continue;
        const UInt64 k = key(c.m_style);
        if (k == 0) continue;
        const size_t col = c.m_column;
        fingerprint[col] = (fingerprint[col] ^ (k * 0x9E3779B97F4A7C15ull + r.m_row)) * 0x100000001B3ull;
        if (r.m_row <= ((k & kDrawsLine) != 0 ? last_data_row : last_data[col])) {
          m_last_row[col] = std::max(m_last_row[col], r.m_row);
          continue;
        }
        Run& run = runs[col];
        if (run.stopped) continue;
        if (run.key == k && r.m_row == run.last + 1) {
          run.last = r.m_row;
          continue;
        }
        close(col);
        if (!run.stopped) run = Run{k, r.m_row, r.m_row, false};
      }
    }
    for (size_t col = 1; col < n; ++col) close(col);
    m_last_col = num_cols;
    for (UInt32 first = last_data_col + 1; first <= num_cols;) {
      UInt32 end = first + 1;
      while (end <= num_cols && fingerprint[end] == fingerprint[first]) ++end;
      if (end - first >= kUniformColumnRun) {
        m_last_col = first - 1;
        break;
      }
      first = end;
    }
  }

  // Whether a formatted blank at (row, column), 1-based, makes its page.
  bool Counts(UInt32 row, UInt32 column) const {
    return column >= 1 && column <= m_last_col && column < m_last_row.size() && row <= m_last_row[column];
  }

private:
  std::vector<UInt32> m_last_row;  // by column
  UInt32 m_last_col = 0;
};

Int32 To40(double points) {
  const double v = std::nearbyint(points * 40);
  return static_cast<Int32>(std::clamp(v, -2147483647.0, 2147483647.0));
}

// The floats an object is built of keep to the object, also where it
// reaches past the paper's edge: kept on the page, they would part from it.
void FreeFromPage(Layout::iContentNode& node, int depth) {
  if (depth > 16) return;
  for (Layout::iContentElement* e = node.FirstChild(); e != nullptr; e = e->GetNextSibling()) {
    if (auto* f = dynamic_cast<Layout::SimpleFloatingBox*>(e)) f->SetShouldConstrainToPage(false, false);
    if (Layout::iContentNode* n = e->AsContentNode()) FreeFromPage(*n, depth + 1);
  }
}

std::string ColumnLetters(UInt32 column) {
  std::string s;
  while (column > 0) {
    const UInt32 r = (column - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    column = (column - 1) / 26;
  }
  return s;
}

UInt32 SimpleBorderStyle(const std::string& style) {
  if (style == "double") return Layout::Double;
  if (style == "hair") return Layout::Hair;
  if (style == "dashed" || style == "mediumDashed") return Layout::Dashed;
  if (style == "dotted") return Layout::Dotted;
  if (style == "dashDot" || style == "mediumDashDot") return Layout::DashDot;
  if (style == "dashDotDot" || style == "mediumDashDotDot") return Layout::DashDotDot;
  if (style == "slantDashDot") return Layout::SlantDashDot;
  return Layout::Single;
}

double BorderWidthOf(const std::string& style) {
  if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot") return 1.0;
  if (style == "thick") return 1.5;
  return 0.5;
}

// A sheet's margins, header and footer distances in points: its own, or
// the defaults when it gives none or the caller turns them off.
struct PageMargins {
  double left, top, right, bottom, header, footer;
};

PageMargins SheetMargins(const FlowPageMargins& m, bool defaults_only) {
  PageMargins out{50.4, 54, 50.4, 54, 21.6, 21.6};
  if (!m.m_present || defaults_only) return out;
  if (m.m_left) out.left = *m.m_left * 0.05;
  if (m.m_top) out.top = *m.m_top * 0.05;
  if (m.m_right) out.right = *m.m_right * 0.05;
  if (m.m_bottom) out.bottom = *m.m_bottom * 0.05;
  if (m.m_header) out.header = *m.m_header * 0.05;
  if (m.m_footer) out.footer = *m.m_footer * 0.05;
  return out;
}

}  // namespace

UInt64 GetSheetPageCap() { return g_page_cap.load(); }
void SetSheetPageCap(UInt64 pages) { g_page_cap.store(pages); }

namespace Excel {

std::vector<Band> BandsFromBreaks(UInt32 first, UInt32 last, const std::vector<UInt32>& breaks) {
  std::vector<Band> bands;
  if (last < first) return bands;
  UInt32 start = first;
  for (UInt32 b : breaks) {
    if (b <= first || b > last) continue;
    if (b > start) bands.push_back({start, b - start});
    start = b;
  }
  bands.push_back({start, last - start + 1});
  return bands;
}

void SearchBreaks(const std::vector<Int32>& sizes, std::vector<UInt32>& breaks, double available, UInt32 first,
                  UInt32 last, UInt32 title_first, UInt32 title_count, double heading) {
  if (first >= last || first >= sizes.size()) return;
  const UInt32 n = std::min<UInt32>(last - first + 1, static_cast<UInt32>(sizes.size()) - first);
  double titles = 0;
  for (UInt32 i = title_first; i < title_first + title_count && i < sizes.size(); ++i) titles += sizes[i] * kInchPer40;
  std::vector<UInt32> out;
  size_t cursor = 0;
  while (cursor < breaks.size() && breaks[cursor] < first) out.push_back(breaks[cursor++]);
  double acc = 0;
  bool new_page = true;
  for (UInt32 i = first; i < first + n; ++i) {
    const double size = sizes[i] * kInchPer40;
    // A page starts at a manual break or where the entry does not fit; the
    // entry that starts it is on it, so the next one is measured too.
    if (cursor < breaks.size() && breaks[cursor] == i) {
      out.push_back(breaks[cursor++]);
      new_page = true;
      acc = 0;
    } else if (size + acc > available + 0.001 && !new_page) {
      out.push_back(i);
      new_page = true;
      acc = 0;
    }
    if (new_page) {
      acc += heading;
      if (title_count != 0 && i > title_first + title_count) acc += titles;
    }
    acc += size;
    new_page = false;
  }
  while (cursor < breaks.size()) out.push_back(breaks[cursor++]);
  breaks = std::move(out);
}

double FontVerticalFactor(const std::string& face, double size) {
  static const float kTable[5][17] = {
      {1.01333f, 0.997f, 0.90667f, 0.96f, 0.93f, 0.93167f, 0.96933f, 0.97767f, 0.96f, 0.99367f, 0.984f, 0.92367f, 0.96f,
       0.96f, 0.95333f, 0.98667f, 0.96633f},
      {1.02667f, 1.00933f, 0.928f, 0.98133f, 0.96f, 0.95067f, 0.99767f, 0.99567f, 0.928f, 0.968f, 0.96f, 0.94533f,
       0.989f, 0.981f, 0.928f, 0.96f, 0.954f},
      {1.06667f, 1.034f, 1.00567f, 1.063f, 1.06667f, 0.96933f, 1.01633f, 1.01333f, 1.02733f, 1.04433f, 1.032f, 1.021f,
       1.07433f, 1.02267f, 1.0f, 1.02667f, 0.94233f},
      {1.12f, 1.10767f, 1.01333f, 1.07733f, 1.06f, 0.98667f, 1.031f, 1.02733f, 1.016f, 1.056f, 1.04367f, 0.99467f,
       1.02967f, 1.02667f, 1.01767f, 1.04967f, 1.04f},
      {1.05333f, 1.046f, 0.96f, 1.01333f, 0.99f, 0.97867f, 1.026f, 0.977f, 0.968f, 1.0f, 0.99033f, 0.939f, 0.974f,
       0.97333f, 0.96f, 0.992f, 0.99067f}};
  std::string lower = face;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int family = 4;
  if (lower.find("arial") != std::string::npos) family = 0;
  else if (lower.find("times new roman") != std::string::npos) family = 1;
  else if (lower.find("verdana") != std::string::npos) family = 2;
  else if (lower.find("aptos") != std::string::npos) family = 3;
  const double index = std::isfinite(size) ? std::nearbyint((size - 7) * 2) : 0;
  return kTable[family][static_cast<int>(std::clamp(index, 0.0, 16.0))];
}

namespace {

// A code of one text section ("\"pre \"@") formats texts only: a number
// under it shows as under General, as spreadsheets show it.
bool IsTextOnlyCode(const std::string& code) {
  if (code.find('@') == std::string::npos || code.find(';') != std::string::npos) return false;
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '\\') ++i;
    else if (!quoted && c == '@') return true;
  }
  return false;
}

// The literal a spreadsheet shows for a computed error; the engine's own
// code for a value it could not compute shows as nothing.
const char* ErrorText(ExcelError e) {
  switch (e) {
    case ExcelError::Div0: return "#DIV/0!";
    case ExcelError::NA: return "#N/A";
    case ExcelError::Name: return "#NAME?";
    case ExcelError::Ref: return "#REF!";
    case ExcelError::Value: return "#VALUE!";
    case ExcelError::Null: return "#NULL!";
    case ExcelError::Num: return "#NUM!";
    case ExcelError::Spill: return "#SPILL!";
    case ExcelError::Calc: return "#CALC!";
    default: return "";
  }
}

// A measure in a cache key: its bits, since formatting it as text cost more
// than the lookup it keys.
void AppendMeasure(std::string& key, double value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// General text with at most `max_decimals` decimals; `scientific` forces
// the E form.
std::string GeneralText(double value, const std::string& decimal_separator, int max_decimals, bool scientific) {
  if (value == 0 || !std::isfinite(value)) return "0";
  const double magnitude = std::fabs(value);
  // Most cells hold whole numbers: their digits alone, as below.
  if (!scientific && magnitude < 1e11 && std::trunc(value) == value)
    return std::to_string(static_cast<long long>(value));
  const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  char buf[64];
  std::string text;
  if (scientific || exponent >= 11 || exponent < -9) {
    // Scientific with up to five decimals, trailing zeros dropped.
    std::snprintf(buf, sizeof buf, "%.*E", std::clamp(max_decimals, 0, 5), value);
    text = buf;
    const size_t e = text.find('E');
    std::string mantissa = text.substr(0, e), power = text.substr(e + 1);
    if (mantissa.find('.') != std::string::npos) {
      while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
      if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    const char sign = power[0] == '-' ? '-' : '+';
    size_t digits = power.find_first_not_of("+-0");
    std::string number = digits == std::string::npos ? "0" : power.substr(digits);
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    text = mantissa + "E" + sign + number;
  } else {
    // Ten significant digits, as fit in the eleven characters of a cell.
    const int decimals = std::min(max_decimals, exponent >= 0 ? std::max(0, 9 - exponent) : 9);
    // Halves round away from zero, as cells show them (printf would round
    // 2.25 to 2.2).
    const double scale = std::pow(10.0, decimals);
    if (std::fabs(value) * scale < 1e15) value = std::round(value * scale) / scale;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    text = buf;
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
  }
  if (decimal_separator != ".")
    if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimal_separator);
  return text;
}

}  // namespace

std::string FormatGeneralNumber(double value, const std::string& decimal_separator) {
  return GeneralText(value, decimal_separator, 99, false);
}

std::string FitGeneralNumber(double value, const std::string& decimal_separator,
                             const std::function<bool(const std::string&)>& fits) {
  std::string text = GeneralText(value, decimal_separator, 99, false);
  if (fits(text)) return text;
  const bool scientific_first = text.find_first_of("Ee") != std::string::npos;
  // Fewer decimals, rounded; a number whose whole part does not fit turns
  // scientific.
  if (!scientific_first) {
    for (int d = 9; d >= 0; --d) {
      const std::string shorter = GeneralText(value, decimal_separator, d, false);
      if (shorter == "0" && value != 0) break;  // a small number must not read as zero
      if (fits(shorter)) return shorter;
    }
  }
  for (int d = 5; d >= 0; --d) {
    const std::string shorter = GeneralText(value, decimal_separator, d, true);
    if (fits(shorter)) return shorter;
  }
  return std::string();
}

bool IsDateFormatCode(const std::string& code) {
  bool in_quote = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') {
      in_quote = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal, a spacing or a fill
    } else if (c == '[') {
      // [h], [m], [s] are elapsed times; colours, conditions and locales are not.
      const size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      const std::string inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                             inner[0] == 's' || inner[0] == 'S'))
        return true;
      i = close;
    } else if (std::strchr("DdMmYyHhSs", c) != nullptr && c != '\0') {
      return true;
    }
  }
  return false;
}

}  // namespace Excel

FlowSheetBuilder::FlowSheetBuilder(Excel2FlowConverter& converter, FlowWorkSheet& sheet, bool first_sheet)
    : m_converter(converter), m_sheet(sheet), m_first_sheet(first_sheet) {
  // A workbook prints as a spreadsheet prints: paper size, margins,
  // fit-to-page and breaks apply unless the caller turns them off.
  m_apply_breaks = converter.GetOptionBool("ApplyPageBreaksToSheet", true);
  m_grid_width = converter.GetOptionNumber("ExcelDefaultCellBorderWidth", 0.5);
}

void FlowSheetBuilder::ComputeExtent() {
  FlowSheetData& data = *m_sheet.m_data;
  const UInt64 used_cols = data.m_num_cols, used_rows = data.m_num_rows;
  UInt64 cols = used_cols, rows = used_rows;
  const auto raise = [&](UInt64 last_row, UInt64 last_col) {
    if (last_row < kMaxRows) rows = std::max(rows, std::min(last_row, used_rows + kExtentSlack));
    if (last_col < kMaxColumns) cols = std::max(cols, std::min(last_col, used_cols + kExtentSlack));
  };
  for (const FlowMergeCell& m : m_sheet.m_merges) {
    if (m.m_first_row > used_rows + kExtentSlack || m.m_first_column > used_cols + kExtentSlack) continue;
    raise(m.m_last_row, m.m_last_column);
    m_merges.push_back(m);
  }
  for (Excel::FlowTable& t : data.m_tables) {
    if (t.m_last_row >= static_cast<UInt32>(kMaxRows)) t.m_last_row = static_cast<UInt32>(std::max<UInt64>(rows, t.m_first_row));
    raise(t.m_last_row, t.m_last_column);
  }
  if (data.m_has_print_area) raise(data.m_print_last_row, data.m_print_last_col);
  for (const Excel::FlowSparklineGroup& g : m_sheet.m_sparkline_groups)
    for (const Excel::FlowSparkline& line : g.m_sparklines)
      if (line.m_row > 0 && line.m_column > 0) raise(static_cast<UInt64>(line.m_row), static_cast<UInt64>(line.m_column));
  // The cells under a drawing's objects print with them.
  if (m_sheet.m_drawing) {
    for (const FlowAnchorBase& a : m_sheet.m_drawing->m_anchors) {
      if (a.m_object->m_non_visual.m_hidden) continue;
      const auto [from, to] = a.AnchorRange();
      if (from.row > 0) raise(static_cast<UInt64>(from.row), static_cast<UInt64>(from.column));
      if (to.row > 0) raise(static_cast<UInt64>(to.row), static_cast<UInt64>(to.column));
    }
  }
  m_num_cols = static_cast<UInt32>(std::min<UInt64>(cols, kMaxColumns));
  m_num_rows = static_cast<UInt32>(std::min<UInt64>(rows, kMaxRows));
}

namespace {
// The widest digit's advance in `style`, 1/40 pt.
double WidestDigit(Layout::SimpleFlowDocument& doc, const Layout::iTextStyle& style);
}  // namespace

void FlowSheetBuilder::ComputeSizes() {
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  const FlowFont* font = styles.m_fonts.empty() ? nullptr : &styles.m_fonts[0];
  Layout::SimpleTextStyle style;
  style.SetFontFace("Calibri");
  style.SetFontSize(11);
  if (font != nullptr) ApplyCellFont(font->m_run_properties, style);
  const double widest = WidestDigit(doc, style);
  // Digits are set on whole 96-dpi pixels, as a hinting rasteriser places
  // them: Carlito 11's 7.4 pixels give 7. A missing or broken font measures
  // nothing; a digit is at least a pixel, and with no measurement at all the
  // usual 7 pixels.
  double px = std::nearbyint(widest * 96 * kInchPer40);
  if (!(px >= 1)) px = 7;
  m_digit_width40 = px * 30;
  // Widths in characters count the digit's own advance, not its pixels, as
  // printed sheets set them.
  const double E = widest > 0 ? widest * 0.025 : px * 0.75;
  const FlowSheetFormat& format = m_sheet.m_format;
  const double base = format.m_present && format.m_base_col_width ? *format.m_base_col_width : 8.0;
  const double chars = std::floor((px * base + 5) / px * 256) / 256;
  const double pix = std::floor(((chars * 256 + std::floor(128 / px)) / 256) * px);
  m_default_col_width = pix * 0.75;
  if (format.m_present && format.m_default_col_width) {
    const double k = *format.m_default_col_width;
    m_default_col_width = k > 0 ? E * k + 0.12 : 0;
  }
  m_col_widths.assign(m_num_cols, To40(m_default_col_width));
  for (const FlowColumn& c : m_sheet.m_columns) {
    const double width = c.m_width ? (*c.m_width > 0 ? E * *c.m_width + 0.12 : 0) : m_default_col_width;
    for (UInt64 j = c.m_min; j <= c.m_max && j <= m_num_cols; ++j) m_col_widths[j - 1] = To40(width);
  }
  for (UInt32 hidden : m_sheet.m_data->m_hidden_columns)
    if (hidden >= 1 && hidden <= m_num_cols) m_col_widths[hidden - 1] = 0;

  // Merged cells share their rows' heights: their texts do not measure.
  std::set<std::pair<UInt32, UInt32>> merge_anchors;
  for (const FlowMergeCell& m : m_merges) merge_anchors.insert({m.m_first_row, m.m_first_column});
  m_default_row_height = 12.75;
  if (format.m_present) m_default_row_height = format.m_default_row_height.value_or(15.0);
  double padded = m_default_row_height + (format.m_thick_top ? 0.75 : 0) + (format.m_thick_bottom ? 0.75 : 0);
  m_row_heights.assign(m_num_rows, format.m_zero_height ? 0 : To40(padded));
  for (const FlowRow& r : m_sheet.m_data->m_rows) {
    if (r.m_row > m_num_rows) break;
    double h = r.m_height && (r.m_custom_height || *r.m_height > 0) ? *r.m_height : m_default_row_height;
    if (!r.m_custom_height) {
      // Rows without their own height grow for their largest font and for
      // the lines of their wrapped texts.
      for (const FlowCell& c : r.m_cells) {
        const FlowCellFormat* f = styles.CellFormat(c.m_style);
        if (f == nullptr || (c.m_resolved.empty() && !c.m_has_formula)) continue;
        const FlowCellFormat resolved = styles.Resolve(*f);
        const FlowFont* cf = styles.Font(resolved.m_font_id);
        if (cf != nullptr && cf->m_run_properties.HasA(FlowRunProperties::kSetFontSize))
          h = std::max(h, cf->m_run_properties.m_font_size * 1.3);
        const FlowCellAlignment* a = resolved.m_alignment ? &*resolved.m_alignment : nullptr;
        if (a != nullptr && a->m_wrap && a->m_rotation == 0 && c.m_column >= 1 && c.m_column <= m_num_cols &&
            !merge_anchors.count({r.m_row, c.m_column}))
          h = std::max(h, WrappedTextHeight(c, r.m_row, cf, m_col_widths[c.m_column - 1]));
      }
    }
    m_row_heights[r.m_row - 1] = r.m_hidden && !m_converter.GetOptionBool("DisplayHiddenCells", false) ? 0 : To40(h);
  }
}

double FlowSheetBuilder::WrappedTextHeight(const FlowCell& cell, UInt32 row, const FlowFont* font, Int32 width40) {
  if (width40 <= 0) return 0;
  const std::string text = FormatCell(cell, row).text;
  if (text.empty()) return 0;
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  Layout::SimpleParagraphStyle ps;
  if (const Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle()) ps.CopyFrom(*base);
  ps.SetSpaceBefore(0);
  ps.SetSpaceAfter(0);
  ps.SetSuppressAutoHyphens(true);
  ps.SetFontFace("Calibri");
  ps.SetFontSize(11);
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  if (font == nullptr && !styles.m_fonts.empty()) font = &styles.m_fonts[0];
  if (font != nullptr) ApplyCellFont(font->m_run_properties, ps);
  // A paragraph of its own, in no section.
  Layout::SimpleParagraph* p = doc.InsertParagraph(nullptr);
  p->SetStyleReference(doc.GetStyleManager().CreateParagraphStyle(ps));
  p->AppendText(text);
  // The text's lines at the column's width less the cell's side paddings;
  // a row is at most 409.5 points high.
  constexpr Int32 kLimit = 16380;
  const Int32 room40 = std::max(40, width40 - To40(2 * kCellPadX));
  Int32 height = 0;
  if (text.find_first_of("\r\n") == std::string::npos && FitsOneLine(text, ps, room40 * 0.025)) {
    // A text that fits the column well is one line of its font.
    height = To40(LineHeight(ps, *p));
  } else {
    const Layout::PaddingX4 extent = doc.EstimateElementSize(*p, room40, kLimit).extent;
    height = std::min(kLimit, extent.down - std::min(extent.up, 0));
  }
  Layout::SimpleFlowDocument::DestroyElement(p);
  // The lines and the cell's paddings above and below them.
  double points = std::max(0, height) * 0.025 + 2.0;
  // Printed rows are shorter than the row heights by the sheet font's
  // factor, but their text and paddings are not: a row grown for its lines
  // grows by that much more, or its last line falls out of the printed row.
  if (m_apply_breaks && !m_sheet.m_chart_sheet) {
    const FlowFont* sheet_font = styles.m_fonts.empty() ? nullptr : &styles.m_fonts[0];
    const std::string face = sheet_font && !sheet_font->m_run_properties.m_ascii_font.empty()
                                 ? sheet_font->m_run_properties.m_ascii_font
                                 : "Calibri";
    const double size = sheet_font && sheet_font->m_run_properties.HasA(FlowRunProperties::kSetFontSize)
                            ? sheet_font->m_run_properties.m_font_size
                            : 11;
    points /= std::max(0.5, FontVerticalFactor(face, size));
  }
  return std::min(409.5, points);
}

void FlowSheetBuilder::ComputeBands() {
  FlowSheetData& data = *m_sheet.m_data;
  // Printed range, 0-based inclusive.
  UInt32 first_row = 0, last_row = m_num_rows - 1, first_col = 0, last_col = m_num_cols - 1;
  if (data.m_has_print_area) {
    first_row = std::min(data.m_print_first_row - 1, last_row);
    last_row = std::min(data.m_print_last_row - 1, last_row);
    first_col = std::min(data.m_print_first_col - 1, last_col);
    last_col = std::min(data.m_print_last_col - 1, last_col);
  }
  std::vector<UInt32> row_breaks = m_sheet.m_row_breaks, col_breaks = m_sheet.m_col_breaks;
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  const FlowFont* font = styles.m_fonts.empty() ? nullptr : &styles.m_fonts[0];
  const std::string face = font && !font->m_run_properties.m_ascii_font.empty() ? font->m_run_properties.m_ascii_font : "Calibri";
  const double size = font && font->m_run_properties.HasA(FlowRunProperties::kSetFontSize) ? font->m_run_properties.m_font_size : 11;
  const auto sum = [](const std::vector<Int32>& v, UInt32 a, UInt32 b) {
    double s = 0;
    for (UInt32 i = a; i <= b && i < v.size(); ++i) s += v[i];
    return s * kInchPer40;
  };
  if (m_apply_breaks) {
    const FlowPageSetup setup = m_sheet.m_page_setup.value_or(FlowPageSetup{});
    double b = setup.m_paper_width.value_or(12240) / 1440.0, a = setup.m_paper_height.value_or(15840) / 1440.0;
    if (setup.m_landscape == true && a > b) std::swap(a, b);
    if (setup.m_landscape == false && a < b) std::swap(a, b);
    const FlowPageMargins& m = m_sheet.m_margins;
    double top = 0;
    if (m.m_present) {
      if (m.m_left) b -= *m.m_left / 1440.0;
      if (m.m_right) b -= *m.m_right / 1440.0;
      if (m.m_bottom) a -= *m.m_bottom / 1440.0;
      if (m.m_top) top = *m.m_top / 1440.0;
    }
    m_horizontal_factor = 1.0;
    m_vertical_factor = m_sheet.m_chart_sheet ? 1.0 : FontVerticalFactor(face, size);
    // Printed headings take room on every page: the row of column letters
    // and the column of row numbers (inches).
    double heading_h = 0, heading_w = 0;
    if (m_sheet.m_print_options.m_headings) {
      heading_h = m_default_row_height / 72;
      heading_w = (std::max(3.5, std::floor(std::log10(std::max<UInt32>(m_num_rows, 1))) + 1.5) * m_digit_width40 * 0.025 +
                   0.12) / 72;
    }
    double s = 100;
    if (m_sheet.m_fit_to_page) {
      const double W = sum(m_col_widths, first_col, last_col) + heading_w,
                   H = sum(m_row_heights, first_row, last_row) + heading_h;
      const UInt32 fw = setup.m_fit_to_width.value_or(1), fh = setup.m_fit_to_height.value_or(1);
      if (fw != 0) col_breaks.clear();
      if (fh != 0) row_breaks.clear();
      double sx = 100, sy = 100;
      if (fw != 0 && W > 0) sx = std::max(10.0, std::floor(b / (m_horizontal_factor * W) * fw * 100 - 0.5));
      if (fh != 0 && H > 0) sy = std::max(10.0, std::floor((a - top) / (m_vertical_factor * H) * fh * 100 - 0.5));
      s = std::min({sx, sy, 100.0});
    } else if (setup.m_scale && *setup.m_scale != 0) {
      s = *setup.m_scale;
    }
    s = std::clamp(s, 10.0, 400.0);
    m_scale = s / 100;
    m_horizontal_factor *= m_scale;
    m_vertical_factor *= m_scale;
    const double avail_w = b / m_horizontal_factor, avail_h = (a - top) / m_vertical_factor;
    std::erase_if(row_breaks, [&](UInt32 k) { return k < first_row || k > last_row; });
    std::erase_if(col_breaks, [&](UInt32 k) { return k < first_col || k > last_col; });
    const UInt32 tr0 = data.m_title_first_row ? data.m_title_first_row - 1 : 0;
    const UInt32 trn = data.m_title_first_row && data.m_title_last_row >= data.m_title_first_row
                           ? data.m_title_last_row - data.m_title_first_row + 1 : 0;
    const UInt32 tc0 = data.m_title_first_col ? data.m_title_first_col - 1 : 0;
    const UInt32 tcn = data.m_title_first_col && data.m_title_last_col >= data.m_title_first_col
                           ? data.m_title_last_col - data.m_title_first_col + 1 : 0;
    SearchBreaks(m_row_heights, row_breaks, avail_h, first_row, last_row, tr0, trn, heading_h);
    SearchBreaks(m_col_widths, col_breaks, avail_w, first_col, last_col, tc0, tcn, heading_w);
  } else {
    row_breaks.clear();
    col_breaks.clear();
    const double height = sum(m_row_heights, first_row, last_row);
    if (height > 144 && !m_converter.GetOptionBool("DisableSheetHeightLimit", false)) {
      double acc = 0;
      for (UInt32 r = first_row; r <= last_row; ++r) {
        const double h = m_row_heights[r] * kInchPer40;
        if (acc + h > 48 && acc > 0) {
          row_breaks.push_back(r);
          acc = 0;
        }
        acc += h;
      }
    }
  }
  m_row_bands = BandsFromBreaks(first_row, last_row, row_breaks);
  m_col_bands = BandsFromBreaks(first_col, last_col, col_breaks);
}

FlowFormattedValue FlowSheetBuilder::FormatCell(const FlowCell& cell, UInt32 row, const std::string* code_override) {
  FlowFormattedValue out;
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  const FlowCellFormat* f = styles.CellFormat(cell.m_style);
  std::string code = "General";
  if (f != nullptr) {
    const FlowCellFormat resolved = styles.Resolve(*f);
    code = m_converter.NumberFormatCode(resolved.m_num_fmt_id.value_or(0));
  }
  if (code_override != nullptr) code = *code_override;
  // The stored texts are read in place; only a formula's result is made.
  std::string solved_type, solved_text;
  const std::string* type_ref = &cell.m_type;
  const std::string* text_ref = &cell.m_resolved;
  if (m_sheet.m_data->IsComputed(cell)) {
    // A formula without a stored result (or in a workbook to recalculate)
    // shows the engine's value, the cells it reads computed first.
    const CellValue v = m_sheet.m_data->ValueOf(cell, row);
    switch (v.Kind()) {
      case 0: solved_text = std::get<0>(v.m_value), solved_type = "str"; break;
      case 1:
      case 2: {
        const double d = v.Kind() == 1 ? std::get<1>(v.m_value) : std::get<2>(v.m_value).m_serial;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        solved_text = buf, solved_type = "n";
        break;
      }
      case 3: solved_text = std::get<3>(v.m_value) ? "1" : "0", solved_type = "b"; break;
      case 4:
        solved_text = ErrorText(std::get<4>(v.m_value));
        if (!solved_text.empty()) solved_type = "e";
        break;
      default: break;
    }
    if (!solved_type.empty()) type_ref = &solved_type, text_ref = &solved_text;
  }
  const std::string& type = *type_ref;
  const std::string& text = *text_ref;
  if (text.empty()) return out;
  if (type == "s" || type == "str" || type == "inlineStr") {
    out.text = text;
    // A text section ("@" with literals) formats text values too.
    const size_t semicolons = static_cast<size_t>(std::count(code.begin(), code.end(), ';'));
    if (code != "General" && code != "@" && (semicolons == 3 || code.find('@') != std::string::npos)) {
      try {
        out.text = m_converter.Formatter().Format(text, 0, code, "").m_value;
      } catch (const std::exception&) {
        out.text = text;
      }
    }
    return out;
  }
  if (type == "b") {
    out.text = (text == "1" || text == "TRUE" || text == "true") ? "TRUE" : "FALSE";
    out.is_bool_or_error = true;
    return out;
  }
  if (type == "e") {
    out.text = text;
    out.is_bool_or_error = true;
    return out;
  }
  double value = 0;
  if (!StringRef(text).ToDouble(&value) || !std::isfinite(value)) {
    out.text = text;
    return out;
  }
  out.is_number = true;
  out.number = value;
  if (value == 0 && !m_sheet.m_show_zeros) return out;
  if (code == "General" || code == "general" || code == "GENERAL" || IsTextOnlyCode(code)) {
    out.general = true;
    out.text = FormatGeneralNumber(value, m_converter.Locale().Conventions().m_decimal_separator.ToStdString());
    return out;
  }
  const bool date = IsDateFormatCode(code);
  if (date && m_converter.IsDate1904()) value += 1462;
  try {
    Common::FormatResult r = m_converter.Formatter().Format(value, date ? 2 : 1, code);
    out.text = std::move(r.m_value);
    out.color = r.m_color;
  } catch (const std::exception&) {
    // A value a format cannot show (a date out of range) shows as a number.
    try {
      out.text = m_converter.Formatter().Format(value, 1, "General").m_value;
    } catch (const std::exception&) {
      out.text = text;
    }
  }
  return out;
}

Int32 FlowSheetBuilder::Build() {
  if (m_sheet.m_dialog_sheet) {
    BuildDialogSheet();
    return 1;
  }
  if (m_sheet.m_chart_sheet) return BuildChartSheet();
  m_cell_paragraph_base.reset();
  ComputeExtent();
  if (m_num_cols == 0 || m_num_rows == 0) return 0;
  FlowSheetData& data = *m_sheet.m_data;
  if (data.m_has_print_area && (data.m_print_last_row == 0 || data.m_print_last_col == 0)) return 0;
  ComputeSizes();
  // A text running past the last column prints on, as a printed sheet
  // shows it: the columns it reaches join the sheet, and the pages it
  // reaches print.
  const UInt32 used_cols = m_num_cols;
  // How far each row's last text reaches past its cell's left edge at full
  // size, by the row's index in the sheet data; pages are found from it too.
  std::vector<double> row_reach;
  if (m_apply_breaks && !data.m_has_print_area) {
    double need = 0;  // points past the last column's right edge
    row_reach.assign(data.m_rows.size(), 0);
    for (size_t i = 0; i < data.m_rows.size(); ++i) {
      const FlowRow& r = data.m_rows[i];
      if (r.m_row == 0 || r.m_row > m_num_rows) continue;
      auto last = std::find_if(r.m_cells.rbegin(), r.m_cells.rend(), [](const FlowCell& c) {
        return !c.m_resolved.empty() || c.m_has_formula || (c.m_rich != nullptr && !c.m_rich->m_runs.empty());
      });
      if (last == r.m_cells.rend() || last->m_column == 0 || last->m_column > m_num_cols) continue;
      // Only the text itself counts here: a text that just touches its
      // cell's padding makes no page of its own.
      const double reach = std::max(0.0, SpillReach(*last, r.m_row) - 2 * kCellPadX);
      row_reach[i] = reach;
      double distance = 0;
      for (UInt32 k = last->m_column - 1; k < m_num_cols && distance < reach; ++k) distance += m_col_widths[k] * 0.025;
      need = std::max(need, reach - distance);
    }
    if (need > 0 && m_default_col_width > 0) {
      const UInt32 more = static_cast<UInt32>(std::min(256.0, std::ceil(need / m_default_col_width)));
      m_num_cols = static_cast<UInt32>(std::min<UInt64>(static_cast<UInt64>(m_num_cols) + more, kMaxColumns));
      m_col_widths.resize(m_num_cols, To40(m_default_col_width));
    }
  }
  const double scale_at_reach = m_scale;
  ComputeBands();
  ResolveAnchors();
  ApplyConditionalFormats();
  const FlowPageSetup setup = m_sheet.m_page_setup.value_or(FlowPageSetup{});
  // Only pages that hold something print, as a printed sheet skips blank
  // pages; the pages are found from the cells, so a sheet with two cells a
  // million rows apart makes two pages, not millions.
  const auto band_of = [](const std::vector<Band>& bands, UInt32 index) -> std::optional<size_t> {
    auto it = std::upper_bound(bands.begin(), bands.end(), index, [](UInt32 v, const Band& b) { return v < b.first; });
    if (it == bands.begin()) return std::nullopt;
    --it;
    if (index >= it->first + it->count) return std::nullopt;
    return static_cast<size_t>(it - bands.begin());
  };
  // A blank cell prints only when its format draws a fill or a line: sheets
  // often carry plain styled blanks out to the last column.
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  std::map<UInt32, bool> style_prints;
  const auto blank_prints = [&](UInt32 style) {
    auto it = style_prints.find(style);
    if (it != style_prints.end()) return it->second;
    bool prints = false;
    if (const FlowCellFormat* f = styles.CellFormat(style)) {
      const FlowCellFormat format = styles.Resolve(*f);
      if (const FlowFill* fill = styles.Fill(format.m_fill_id)) {
        // A plain white fill shows nothing on paper.
        const std::optional<UInt32> color = FillColor(*fill);
        prints = color && (fill->m_gradient || (*color & 0xFFFFFFu) != 0xFFFFFFu ||
                           !fill->m_pattern_type || EnumToToken(static_cast<UInt16>(*fill->m_pattern_type)) != StringRef("solid"));
      }
      if (const FlowBorder* border = styles.Border(format.m_border_id); border != nullptr && !prints)
        for (const std::optional<FlowBorderEdge>* edge : {&border->m_left, &border->m_top, &border->m_right, &border->m_bottom})
          prints = prints || EdgeDraws(*edge);
    }
    style_prints.emplace(style, prints);
    return prints;
  };
  std::map<UInt32, UInt64> style_keys;
  const FormattedBlankReach formatted(data.m_rows, m_num_cols, [&](UInt32 style) -> UInt64 {
    if (!blank_prints(style)) return 0;
    auto [it, added] = style_keys.emplace(style, 0);
    if (!added) return it->second;
    const FlowCellFormat* f = styles.CellFormat(style);
    if (f == nullptr) return 0;
    // Blanks of the same fill and border draw alike, whatever their other
    // formats.
    const FlowCellFormat format = styles.Resolve(*f);
    bool lines = false;
    if (const FlowBorder* border = styles.Border(format.m_border_id))
      for (const std::optional<FlowBorderEdge>* edge : {&border->m_left, &border->m_top, &border->m_right, &border->m_bottom})
        lines = lines || EdgeDraws(*edge);
    it->second = (static_cast<UInt64>(format.m_fill_id.value_or(0)) + 1) << 32 | (format.m_border_id.value_or(0) + 1) |
                 (lines ? kDrawsLine : 0);
    return it->second;
  });
  std::set<std::pair<size_t, size_t>> used;  // (row band, column band)
  const double reach_scale = m_scale / scale_at_reach;
  for (size_t i = 0; i < data.m_rows.size(); ++i) {
    const FlowRow& r = data.m_rows[i];
    if (r.m_row == 0 || r.m_row > m_num_rows) continue;
    const std::optional<size_t> rb = band_of(m_row_bands, r.m_row - 1);
    if (!rb) continue;
    for (const FlowCell& c : r.m_cells) {
      if (c.m_resolved.empty() && !c.m_has_formula &&
          (c.m_style == 0 || !blank_prints(c.m_style) || !formatted.Counts(r.m_row, c.m_column)))
        continue;
      if (c.m_column == 0 || c.m_column > m_num_cols) continue;
      if (const std::optional<size_t> cb = band_of(m_col_bands, c.m_column - 1)) used.insert({*rb, *cb});
    }
    if (row_reach.empty() || row_reach[i] <= 0) continue;
    // The pages the row's last text runs on to, within the used columns
    // (over empty cells) and past them.
    auto last = std::find_if(r.m_cells.rbegin(), r.m_cells.rend(), [](const FlowCell& c) {
      return !c.m_resolved.empty() || c.m_has_formula || (c.m_rich != nullptr && !c.m_rich->m_runs.empty());
    });
    if (last == r.m_cells.rend() || last->m_column == 0 || last->m_column > used_cols) continue;
    // The text scales with the sheet.
    const double reach = row_reach[i] * reach_scale;
    double x = 0;
    for (UInt32 k = last->m_column - 1; k < m_num_cols && x < reach; ++k) {
      if (const std::optional<size_t> cb = band_of(m_col_bands, k)) used.insert({*rb, *cb});
      x += m_col_widths[k] * 0.025 * m_horizontal_factor;
    }
  }
  // The bands a range of 0-based indexes reaches, as [first, end).
  const auto bands_of = [](const std::vector<Band>& bands, UInt32 first, UInt32 last) {
    auto lo = std::upper_bound(bands.begin(), bands.end(), first, [](UInt32 v, const Band& b) { return v < b.first; });
    if (lo != bands.begin() && first < std::prev(lo)->first + std::prev(lo)->count) --lo;
    auto hi = std::upper_bound(bands.begin(), bands.end(), last, [](UInt32 v, const Band& b) { return v < b.first; });
    return std::pair<size_t, size_t>(static_cast<size_t>(lo - bands.begin()),
                                     static_cast<size_t>(std::max(lo, hi) - bands.begin()));
  };
  for (const FlowMergeCell& m : m_merges) {
    const std::optional<size_t> rb = band_of(m_row_bands, m.m_first_row - 1);
    const std::optional<size_t> cb = band_of(m_col_bands, m.m_first_column - 1);
    if (rb && cb) used.insert({*rb, *cb});
    // A range that shows something prints on every page it reaches: its
    // text is laid out over the whole range.
    const FlowCell* c = data.FindCell(m.m_first_row, m.m_first_column);
    if (c == nullptr || (c->m_resolved.empty() && !c->m_has_formula && (c->m_style == 0 || !blank_prints(c->m_style))))
      continue;
    const UInt32 last_row = std::min(m.m_last_row, m_num_rows), last_col = std::min(m.m_last_column, m_num_cols);
    if (last_row < m.m_first_row || last_col < m.m_first_column) continue;
    const auto [r0, r1] = bands_of(m_row_bands, m.m_first_row - 1, last_row - 1);
    const auto [c0, c1] = bands_of(m_col_bands, m.m_first_column - 1, last_col - 1);
    // A range over the whole sheet must not list more pages than are kept.
    const UInt64 most = GetSheetPageCap();
    for (size_t i = r0; i < r1 && used.size() <= most; ++i)
      for (size_t j = c0; j < c1 && used.size() <= most; ++j) used.insert({i, j});
  }
  for (const auto& [key, where] : m_sparkline_at) {
    const std::optional<size_t> rb = band_of(m_row_bands, static_cast<UInt32>(key >> 32) - 1);
    const std::optional<size_t> cb = band_of(m_col_bands, static_cast<UInt32>(key & 0xFFFFFFFFu) - 1);
    if (rb && cb) used.insert({*rb, *cb});
  }
  for (const PlacedAnchor& a : m_anchors) {
    const std::optional<size_t> rb = band_of(m_row_bands, a.row);
    const std::optional<size_t> cb = band_of(m_col_bands, a.column);
    if (rb && cb) used.insert({*rb, *cb});
    // An object reaching into the pages right of or below its own prints
    // its part on each of them, as a printed sheet cuts it.
    if (!rb || !cb || !m_apply_breaks || m_sheet.m_right_to_left || a.cut) continue;
    const auto [last_col, last_row] = AnchorEnd(a);
    const auto [r0, r1] = bands_of(m_row_bands, a.row, last_row);
    const auto [c0, c1] = bands_of(m_col_bands, a.column, last_col);
    const UInt64 most = GetSheetPageCap();
    for (size_t i = r0; i < r1 && used.size() <= most; ++i)
      for (size_t j = c0; j < c1 && used.size() <= most; ++j) used.insert({i, j});
  }
  m_pages.clear();
  const auto add = [&](size_t rb, size_t cb) {
    if (!used.count({rb, cb})) return;
    const Band& r = m_row_bands[rb];
    const Band& c = m_col_bands[cb];
    m_pages.push_back({c.first, r.first, c.count, r.count});
  };
  if (setup.m_over_then_down) {
    for (const auto& [rb, cb] : used) add(rb, cb);
  } else {
    std::vector<std::pair<size_t, size_t>> order(used.begin(), used.end());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    for (const auto& [rb, cb] : order) add(rb, cb);
  }
  const UInt64 cap = GetSheetPageCap();
  if (m_pages.size() > cap) {
    m_converter.Warn("Sheet \"" + m_sheet.m_name + "\" is cut after " + std::to_string(cap) + " pages");
    m_pages.resize(static_cast<size_t>(cap));
  }
  const Int32 sheet_pages = static_cast<Int32>(m_pages.size());
  const std::vector<std::vector<std::string>> comment_pages = EndCommentPages();
  const Int32 total = sheet_pages + static_cast<Int32>(comment_pages.size());
  for (Int32 i = 0; i < sheet_pages; ++i) BuildPage(m_pages[i], i, total);
  BuildEndComments(comment_pages, sheet_pages, total);
  return total;
}

namespace {
// The printed page of comments: its paper, margins and lines' height.
struct CommentPaper {
  double width = 612, height = 792;
  double left = 0, top = 0, right = 0, bottom = 0, header = 0, footer = 0;
};
constexpr double kCommentLineHeight = 15;  // points, a default row
constexpr double kCommentCharWidth = 5.5;  // points, an average letter at 11 points

CommentPaper CommentPaperOf(const FlowWorkSheet& sheet, bool default_margins) {
  CommentPaper paper;
  const FlowPageSetup setup = sheet.m_page_setup.value_or(FlowPageSetup{});
  paper.width = setup.m_paper_width.value_or(12240) * 0.05, paper.height = setup.m_paper_height.value_or(15840) * 0.05;
  if (setup.m_landscape == true && paper.height > paper.width) std::swap(paper.width, paper.height);
  if (setup.m_landscape == false && paper.height < paper.width) std::swap(paper.width, paper.height);
  paper.width = std::clamp(paper.width, 72.0, 14400.0), paper.height = std::clamp(paper.height, 72.0, 14400.0);
  auto [left, top, right, bottom, header, footer] = SheetMargins(sheet.m_margins, default_margins);
  // Margins that leave no room give the text at least an inch each way.
  paper.left = std::clamp(left, 0.0, paper.width - 72), paper.right = std::clamp(right, 0.0, paper.width - paper.left - 72);
  paper.top = std::clamp(top, 0.0, paper.height - 72), paper.bottom = std::clamp(bottom, 0.0, paper.height - paper.top - 72);
  paper.header = header, paper.footer = footer;
  return paper;
}

}  // namespace

std::vector<std::vector<std::string>> FlowSheetBuilder::EndCommentPages() const {
  std::vector<std::vector<std::string>> pages;
  if (m_sheet.m_end_comments.empty()) return pages;
  const CommentPaper paper = CommentPaperOf(m_sheet, m_converter.GetOptionBool("DisableExcelMargins", false));
  const double room = paper.height - paper.top - paper.bottom;
  const size_t per_page = std::max<size_t>(1, static_cast<size_t>(room / kCommentLineHeight) - 1);
  const size_t chars = std::max<size_t>(8, static_cast<size_t>((paper.width - paper.left - paper.right) / kCommentCharWidth));
  // Each comment as "Cell: B2", "Comment: " and its text, a blank line
  // after it; a comment stays on one page unless it fills more than one.
  size_t used = 0;
  for (const FlowEndComment& c : m_sheet.m_end_comments) {
    std::vector<std::string> lines;
    lines.push_back("Cell: " + ColumnLetters(c.m_column) + std::to_string(c.m_row));
    for (size_t i = 0; i < c.m_lines.size(); ++i) lines.push_back(i == 0 ? "Comment: " + c.m_lines[i] : c.m_lines[i]);
    if (c.m_lines.empty()) lines.push_back("Comment: ");
    lines.emplace_back();
    size_t need = 0;
    for (const std::string& l : lines) need += std::max<size_t>(1, (l.size() + chars - 1) / chars);
    if (pages.empty() || (used > 0 && used + need > per_page)) pages.emplace_back(), used = 0;
    for (std::string& l : lines) {
      const size_t height = std::max<size_t>(1, (l.size() + chars - 1) / chars);
      if (used > 0 && used + height > per_page) pages.emplace_back(), used = 0;
      pages.back().push_back(std::move(l));
      used += height;
    }
  }
  // Pages past the sheet's cap are not printed.
  if (pages.size() > GetSheetPageCap()) pages.resize(static_cast<size_t>(GetSheetPageCap()));
  return pages;
}

void FlowSheetBuilder::BuildEndComments(const std::vector<std::vector<std::string>>& pages, Int32 first_index,
                                        Int32 total) {
  if (pages.empty()) return;
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  const CommentPaper paper = CommentPaperOf(m_sheet, m_converter.GetOptionBool("DisableExcelMargins", false));
  Layout::SimpleParagraphStyle ps;
  if (const Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle()) ps.CopyFrom(*base);
  ps.SetSpaceBefore(0);
  ps.SetSpaceAfter(0);
  ps.SetSuppressAutoHyphens(true);
  ps.SetFontFace("Calibri");
  ps.SetFontSize(11);
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  if (!styles.m_fonts.empty()) ApplyCellFont(styles.m_fonts[0].m_run_properties, ps);
  ps.SetFontSize(11);
  const auto style = doc.GetStyleManager().CreateParagraphStyle(ps);
  for (size_t k = 0; k < pages.size(); ++k) {
    const Int32 index = first_index + static_cast<Int32>(k);
    Layout::DocumentSection* section = (m_first_sheet && index == 0) ? doc.GetCurrentSection() : doc.AddBodySection();
    section->name = m_sheet.m_name;
    Layout::SimpleSectionDescription& d = m_converter.GetPaginationDescription()->SectionDescriptionFor(section);
    d = doc.GetDefaultSectionDescription();
    d.SetMargins(paper.left, paper.top, paper.right, paper.bottom);
    d.header_margin = To40(paper.header);
    d.footer_margin = To40(paper.footer);
    d.body_area_fixed = true;
    d.SetPageSize(paper.width, paper.height);
    for (const std::string& line : pages[k]) {
      Layout::SimpleParagraph* p = section->AddParagraph(style, 0, Layout::Where(-1));
      if (!line.empty()) p->AppendText(StringRef(line));
    }
    if (!m_converter.GetOptionBool("DisableExcelHeadersFooters", false))
      BuildHeadersFooters(*section, index, total, paper.height, paper.header, paper.footer);
  }
}

std::vector<std::optional<double>> FlowSheetBuilder::SparklineValues(const Excel::FlowSparklineGroup& group,
                                                                     const Excel::FlowSparkline& line) {
  std::vector<std::optional<double>> values;
  if (line.m_formula.empty()) return values;
  try {
    FormulaSolverImpl solver(m_sheet.m_data.get(), &m_converter.Names(), line.m_formula);
    const FormulaResult r = solver.SolveFormula();
    const auto add = [&](const CellValue& v) {
      if (v.Kind() == 1) values.push_back(std::get<1>(v.m_value));
      else if (v.Kind() == 2) values.push_back(std::get<2>(v.m_value).m_serial);
      else if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty)
        values.push_back(group.m_display_empty_cells_as == "zero" ? std::optional<double>(0.0) : std::nullopt);
      else values.push_back(std::nullopt);
    };
    if (r.IsContainer()) {
      // A sparkline shows at most a few thousand points.
      std::get<5>(r.m_value).ForEach([&](const SingleReference&, const CellValue& v) {
        add(v);
        return values.size() < 4096;
      });
    } else {
      add(FormulaResultToCellValue(r));
    }
  } catch (const std::exception&) {
    values.clear();
  }
  for (std::optional<double>& v : values)
    if (v && !std::isfinite(*v)) v.reset();
  return values;
}

std::optional<SparklineShape> FlowSheetBuilder::SparklineAt(UInt32 row, UInt32 column) {
  if (m_sparkline_at.empty()) return std::nullopt;
  auto it = m_sparkline_at.find((static_cast<UInt64>(row) << 32) | column);
  if (it == m_sparkline_at.end()) return std::nullopt;
  const Excel::FlowSparklineGroup& group = m_sheet.m_sparkline_groups[it->second.first];
  SparklineShape shape;
  shape.m_type = group.m_type;
  shape.m_values = SparklineValues(group, group.m_sparklines[it->second.second]);
  const auto range = [](const std::vector<std::optional<double>>& values, double& lo, double& hi) {
    bool any = false;
    for (const std::optional<double>& v : values)
      if (v) lo = any ? std::min(lo, *v) : *v, hi = any ? std::max(hi, *v) : *v, any = true;
    return any;
  };
  double lo = 0, hi = 0;
  range(shape.m_values, lo, hi);
  if (group.m_min_axis_type == "group" || group.m_max_axis_type == "group") {
    auto g = m_sparkline_group_range.find(it->second.first);
    if (g == m_sparkline_group_range.end()) {
      double glo = lo, ghi = hi;
      bool any = false;
      for (const Excel::FlowSparkline& other : group.m_sparklines) {
        double a = 0, b = 0;
        if (!range(SparklineValues(group, other), a, b)) continue;
        glo = any ? std::min(glo, a) : a, ghi = any ? std::max(ghi, b) : b, any = true;
      }
      g = m_sparkline_group_range.emplace(it->second.first, std::make_pair(glo, ghi)).first;
    }
    if (group.m_min_axis_type == "group") lo = g->second.first;
    if (group.m_max_axis_type == "group") hi = g->second.second;
  }
  if (group.m_min_axis_type == "custom" && group.m_manual_min) lo = *group.m_manual_min;
  if (group.m_max_axis_type == "custom" && group.m_manual_max) hi = *group.m_manual_max;
  // Columns grow from zero unless every value is above it.
  if (shape.m_type == "column" && lo > 0 && group.m_min_axis_type != "custom") lo = std::min(lo, 0.0);
  shape.m_min = lo, shape.m_max = hi;
  const auto color = [&](const std::optional<FlowColor>& c, bool on) -> UInt32 {
    if (!on || !c) return 0;
    return m_converter.ResolveColor(*c).value_or(0);
  };
  if (group.m_color_series) shape.m_series = color(group.m_color_series, true);
  shape.m_negative = color(group.m_color_negative, group.m_negative);
  shape.m_axis = color(group.m_color_axis, group.m_display_x_axis);
  shape.m_markers = color(group.m_color_markers, group.m_markers);
  shape.m_first = color(group.m_color_first, group.m_first);
  shape.m_last = color(group.m_color_last, group.m_last);
  shape.m_high = color(group.m_color_high, group.m_high);
  shape.m_low = color(group.m_color_low, group.m_low);
  shape.m_line_width = std::max(1, To40(group.m_line_weight * m_scale));
  shape.m_right_to_left = group.m_right_to_left;
  shape.m_span_gaps = group.m_display_empty_cells_as == "span";
  return shape;
}

void FlowSheetBuilder::ApplyConditionalFormats() {
  m_sparkline_at.clear();
  m_sparkline_group_range.clear();
  for (UInt32 g = 0; g < m_sheet.m_sparkline_groups.size(); ++g) {
    const Excel::FlowSparklineGroup& group = m_sheet.m_sparkline_groups[g];
    for (UInt32 i = 0; i < group.m_sparklines.size(); ++i) {
      const Excel::FlowSparkline& line = group.m_sparklines[i];
      if (line.m_row > 0 && line.m_column > 0)
        m_sparkline_at[(static_cast<UInt64>(line.m_row) << 32) | static_cast<UInt32>(line.m_column)] = {g, i};
    }
  }
  m_conditional = ConditionalResults();
  if (m_sheet.m_conditional_formats.empty()) return;
  ConditionalSheetContext ctx;
  ctx.data = m_sheet.m_data.get();
  ctx.names = &m_converter.Names();
  ctx.resolve_color = [this](const FlowColor& c) { return m_converter.ResolveColor(c); };
  std::vector<std::string> warnings;
  ctx.warnings = &warnings;
  Excel::ApplyConditionalFormats(m_sheet.m_conditional_formats, ctx, m_conditional);
  for (std::string& w : warnings) m_converter.Warn(std::move(w));
}

void FlowSheetBuilder::BuildTurnedText(Layout::DocumentSection& section, const CellDrawing& d, double left, double top) {
  const double pad_x = 1.5 * m_scale, pad_y = 1.0 * m_scale;
  const double w = std::max(1.0, d.width - 2 * pad_x), h = std::max(1.0, d.height - 2 * pad_y);
  Layout::SimpleFloatingBox* f = section.AddFloatingBox(0, Layout::Where(0));
  f->SetSpaceFillingMode(Layout::SpaceFillingNone);
  f->SetHorizontalRange(Layout::PageArea::Page);
  f->SetVerticalRange(Layout::PageArea::Page);
  f->SetXPosition(To40(left + pad_x));
  f->SetYPosition(To40(top + pad_y));
  f->SetWidth(To40(w));
  f->SetHeight(To40(h));
  f->SetShouldConstrainToPage(false, false);
  f->SetAllowsNegativeMovement(true, true);
  Layout::SimpleTransformAnchor* pivot = f->AddTransformAnchor();
  Layout::SimpleFixedContentElement* frame = pivot->AddFixedContentElement();
  // Upright, the line is as long as the cell is high.
  frame->SetFrameSide(2, std::max(1, To40(h)));
  Layout::SimpleParagraph* p = frame->AddParagraph(d.turned_style, 0, Layout::Where(-1));
  p->AppendText(d.turned_text);
  const double line = std::min(d.line_height * d.line_count, w);
  double across = d.across == 1 ? 0 : d.across == 2 ? w - line : (w - line) / 2;
  // Upward: the line's start at the bottom, its top towards the cell's
  // start; downward: the start at the top, its top towards the cell's end.
  const double e = d.turn > 0 ? across : across + line, fy = d.turn > 0 ? h : 0;
  const double c = 0, sgn = d.turn > 0 ? -1 : 1;
  pivot->SetMatrix(Common::Matrix2D(c, sgn, -sgn, c, To40(e), To40(fy)));
}

void FlowSheetBuilder::BuildCellDrawings(Layout::DocumentSection& section, double table_x, double table_y,
                                         double table_width) {
  for (const CellDrawing& d : m_cell_drawings) {
    const double pad_x = 1.5 * m_scale, pad_y = 1.0 * m_scale;
    const double w = d.width - 2 * pad_x, h = d.height - 2 * pad_y;
    if (w <= 0 || h <= 0) continue;
    const double left = m_sheet.m_right_to_left ? table_x + table_width - d.x - d.width : table_x + d.x;
    const auto add_box = [&](double x, double y, double bw, double bh, bool behind) {
      Layout::SimpleFloatingBox* f = section.AddFloatingBox(0, Layout::Where(0));
      f->SetSpaceFillingMode(Layout::SpaceFillingNone);
      f->SetIsBehindText(behind);
      f->SetHorizontalRange(Layout::PageArea::Page);
      f->SetVerticalRange(Layout::PageArea::Page);
      f->SetXPosition(To40(x));
      f->SetYPosition(To40(y));
      f->SetWidth(std::max(1, To40(bw)));
      f->SetHeight(std::max(1, To40(bh)));
      Layout::SimpleFixedContentElement* e = f->AddFixedContentElement();
      e->SetFrameSide(2, std::max(1, To40(bw)));
      e->SetFrameSide(3, std::max(1, To40(bh)));
      return &e->GetContentSink();
    };
    if (!d.turned_text.empty()) {
      BuildTurnedText(section, d, left, table_y + d.y);
      continue;
    }
    if (d.sparkline) {
      Layout::iContentHandler* sink = add_box(left + pad_x, table_y + d.y + pad_y, w, h, false);
      DrawSparkline(*sink, *d.sparkline, To40(w), To40(h));
      continue;
    }
    if (d.result == nullptr) continue;
    if (d.result->m_data_bar) {
      Layout::iContentHandler* sink = add_box(left + pad_x, table_y + d.y + pad_y, w, h, true);
      DrawDataBar(*sink, *d.result->m_data_bar, To40(w), To40(h));
    }
    if (d.result->m_icon) {
      // Icons stand at the cell's start, as high as the text's line allows.
      const double size = std::min({10.8 * m_scale, h, w});
      const double x = m_sheet.m_right_to_left ? left + d.width - pad_x - size : left + pad_x;
      const double y = table_y + d.y + d.height - pad_y - std::max(size, std::min(h, 12.0 * m_scale)) / 2 - size / 2;
      Layout::iContentHandler* sink = add_box(x, y, size, size, false);
      const Int32 half = To40(size / 2);
      sink->MoveBy(half, half);
      DrawIcon(*sink, d.result->m_icon->m_set, d.result->m_icon->m_index, To40(size));
      sink->MoveBy(-half, -half);
    }
  }
  m_cell_drawings.clear();
}

Int32 FlowSheetBuilder::BuildChartSheet() {
  if (!m_sheet.m_drawing) {
    m_converter.Warn("Chart sheet \"" + m_sheet.m_name + "\" holds no chart; it is left out");
    return 0;
  }
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  Layout::DocumentSection* section = m_first_sheet ? doc.GetCurrentSection() : doc.AddBodySection();
  section->name = m_sheet.m_name;
  Layout::SimpleSectionDescription& d = m_converter.GetPaginationDescription()->SectionDescriptionFor(section);
  d = doc.GetDefaultSectionDescription();
  // A chart sheet prints across the paper unless it says otherwise.
  const FlowPageSetup setup = m_sheet.m_page_setup.value_or(FlowPageSetup{});
  double page_w = setup.m_paper_width.value_or(12240) * 0.05, page_h = setup.m_paper_height.value_or(15840) * 0.05;
  if (setup.m_landscape.value_or(true) ? page_h > page_w : page_h < page_w) std::swap(page_w, page_h);
  auto [left, top, right, bottom, header, footer] =
      SheetMargins(m_sheet.m_margins, m_converter.GetOptionBool("DisableExcelMargins", false));
  page_w = std::clamp(page_w, 36.0, 14400.0), page_h = std::clamp(page_h, 36.0, 14400.0);
  // Margins that leave no room give the chart at least a point.
  left = std::clamp(left, 0.0, page_w - 1), right = std::clamp(right, 0.0, page_w - left - 1);
  top = std::clamp(top, 0.0, page_h - 1), bottom = std::clamp(bottom, 0.0, page_h - top - 1);
  d.SetMargins(left, top, right, bottom);
  d.header_margin = To40(header);
  d.footer_margin = To40(footer);
  d.body_area_fixed = true;
  d.SetPageSize(page_w, page_h);
  // The chart fills the printable area, whatever size its anchor gives.
  const double width = page_w - left - right, height = page_h - top - bottom;
  SheetConstructionContext& ctx = m_sheet.m_drawing->m_context;
  Int32 slot = 0;
  for (const FlowAnchorBase& a : m_sheet.m_drawing->m_anchors) {
    Layout::SimpleFloatingBox* f = section->AddFloatingBox(0, Layout::Where(-1));
    f->SetSpaceFillingMode(Layout::SpaceFillingNone);
    f->SetXPosition(To40(left));
    f->SetYPosition(To40(top));
    f->SetWidth(std::max(1, To40(width)));
    f->SetHeight(std::max(1, To40(height)));
    f->SetZHeight(++slot);
    f->SetPositionNestedFloatsLocally(true);
    FlowDrawingObject placed = *a.m_object;
    FlowTransform& xfrm = placed.m_shape_properties.m_xfrm ? *placed.m_shape_properties.m_xfrm
                                                           : placed.m_shape_properties.m_xfrm.emplace();
    xfrm.m_x = xfrm.m_y = 0;
    DrawingObjectToFlow(placed, *f, ctx,
                        std::make_pair(static_cast<Int64>(std::llround(width * 12700)),
                                       static_cast<Int64>(std::llround(height * 12700))));
  }
  for (std::string& w : ctx.warnings) m_converter.Warn(std::move(w));
  ctx.warnings.clear();
  // The page exists for its paragraph; the chart floats over it.
  section->AddParagraph(0, Layout::Where(-1));
  if (!m_converter.GetOptionBool("DisableExcelHeadersFooters", false)) BuildHeadersFooters(*section, 0, 1, page_h, header, footer);
  if (!m_sheet.m_background_image.empty()) BuildBackground(*section, page_w, page_h);
  return 1;
}

void FlowSheetBuilder::BuildDialogSheet() {
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  Layout::DocumentSection* section = m_first_sheet ? doc.GetCurrentSection() : doc.AddBodySection();
  section->name = m_sheet.m_name;
  section->AddTextParagraph(m_converter.Locale().DialogSheetNotice());
}

void FlowSheetBuilder::BuildPage(const PageBlock& block, Int32 index, Int32 total) {
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  FlowSheetData& data = *m_sheet.m_data;
  Layout::DocumentSection* section = (m_first_sheet && index == 0) ? doc.GetCurrentSection() : doc.AddBodySection();
  section->name = m_sheet.m_name;

  // Columns and rows of the page: title columns and rows first, when the
  // page starts after them.
  std::vector<UInt32> cols, rows;
  if (data.m_title_first_col != 0 && data.m_title_last_col >= data.m_title_first_col &&
      block.first_col + 1 > data.m_title_last_col)
    for (UInt32 c = data.m_title_first_col - 1; c < data.m_title_last_col && c < m_num_cols; ++c) cols.push_back(c);
  // Hidden columns and rows take no room on the page.
  for (UInt32 c = block.first_col; c < block.first_col + block.col_count; ++c)
    if (m_col_widths[c] > 0) cols.push_back(c);
  if (data.m_title_first_row != 0 && data.m_title_last_row >= data.m_title_first_row &&
      block.first_row + 1 > data.m_title_last_row)
    for (UInt32 r = data.m_title_first_row - 1; r < data.m_title_last_row && r < m_num_rows; ++r) rows.push_back(r);
  for (UInt32 r = block.first_row; r < block.first_row + block.row_count; ++r)
    if (m_row_heights[r] > 0) rows.push_back(r);
  if (cols.empty() || rows.empty()) return;
  if (static_cast<UInt64>(cols.size() + 1) * (rows.size() + 1) > Layout::GetMaxTableGridEntries())
    throw OOXMLException("grid <= GetMaxTableGridEntries()", __LINE__, kFile, "kyv::OOXML::FlowSheetBuilder::BuildPage",
                         "A page of the sheet holds more cells than a table may", 0);

  double W = 0, H = 0;
  for (UInt32 c : cols) W += m_col_widths[c] * 0.025;
  for (UInt32 r : rows) H += m_row_heights[r] * 0.025;
  if (m_sheet.m_print_options.m_headings) {
    W += std::max(3.5, std::floor(std::log10(std::max<UInt32>(m_num_rows, 1))) + 1.5) * m_digit_width40 * 0.025 + 0.12;
    H += m_default_row_height;
  }

  Layout::PaginationDescription& pagination = *m_converter.GetPaginationDescription();
  Layout::SimpleSectionDescription& d = pagination.SectionDescriptionFor(section);
  d = doc.GetDefaultSectionDescription();
  auto [left, top, right, bottom, header, footer] =
      SheetMargins(m_sheet.m_margins, m_converter.GetOptionBool("DisableExcelMargins", false));
  d.SetMargins(left, top, right, bottom);
  d.header_margin = To40(header);
  d.footer_margin = To40(footer);
  // Header and footer boxes float in the margins; they do not push the cells.
  d.body_area_fixed = true;
  double page_w = left + W * m_horizontal_factor + right, page_h = top + H * m_vertical_factor + bottom;
  const FlowPageSetup setup = m_sheet.m_page_setup.value_or(FlowPageSetup{});
  if (m_apply_breaks) {
    page_w = setup.m_paper_width.value_or(12240) * 0.05;
    page_h = setup.m_paper_height.value_or(15840) * 0.05;
    if (setup.m_landscape == true && page_h > page_w) std::swap(page_w, page_h);
    if (setup.m_landscape == false && page_h < page_w) std::swap(page_w, page_h);
  }
  d.SetPageSize(std::clamp(page_w, 36.0, 14400.0), std::clamp(page_h, 36.0, 14400.0));

  Layout::SimpleTable* table = section->AddTable(0, Layout::Where(-1));
  table->SetRightToLeft(m_sheet.m_right_to_left);
  double table_x = left, table_y = top;
  // Headers and footers keep to the sheet's own margins.
  m_header_margins = {To40(left), To40(right)};
  if (m_apply_breaks) {
    const double content_w = page_w - left - right, content_h = page_h - top - bottom;
    const double w = W * m_horizontal_factor, h = H * m_vertical_factor;
    const double dx = m_sheet.m_print_options.m_horizontal_centered ? (content_w - w) / 2
                      : m_sheet.m_right_to_left                    ? content_w - w
                                                                   : 0;
    // A sheet's page table stands at the body's left edge whatever its
    // indent: a centred or right-to-left page moves the body's edge.
    if (dx > 0) d.SetMargins(left + dx, top, right, bottom), table_x += dx;
    if (m_sheet.m_print_options.m_vertical_centered && content_h - h > 0)
      table->SetSpaceBefore((content_h - h) / 2), table_y += (content_h - h) / 2;
  }
  m_overhang = 0;
  m_cell_drawings.clear();
  m_page_first_col = block.first_col;
  BuildPageTable(*table, cols, rows);
  if (!m_cell_drawings.empty()) BuildCellDrawings(*section, table_x, table_y, W * m_horizontal_factor);
  // A page sized to its cells widens for a text running past the last one.
  if (!m_apply_breaks && m_overhang > 0)
    d.SetPageSize(std::clamp(page_w + m_overhang + 1.5 * m_scale, 36.0, 14400.0), std::clamp(page_h, 36.0, 14400.0));
  if (!m_converter.GetOptionBool("DisableExcelHeadersFooters", false)) BuildHeadersFooters(*section, index, total, d.page_height * 0.025, header, footer);
  m_header_margins.reset();
  if (!m_anchors.empty()) {
    double heading_w = 0, heading_h = 0;
    if (m_sheet.m_print_options.m_headings) {
      heading_w = (std::max(3.5, std::floor(std::log10(std::max<UInt32>(m_num_rows, 1))) + 1.5) * m_digit_width40 * 0.025 + 0.12) *
                  m_horizontal_factor;
      heading_h = m_default_row_height * m_vertical_factor;
    }
    const double cells_w = W * m_horizontal_factor - heading_w;
    const std::pair<double, double> reach = BuildDrawings(
        *section, block, cols, rows, m_sheet.m_right_to_left ? table_x : table_x + heading_w, table_y + heading_h, cells_w);
    // A page sized to its cells grows for the objects reaching past them.
    if (!m_apply_breaks && (reach.first + right > d.page_width * 0.025 || reach.second + bottom > d.page_height * 0.025))
      d.SetPageSize(std::clamp(std::max(d.page_width * 0.025, reach.first + right), 36.0, 14400.0),
                    std::clamp(std::max(d.page_height * 0.025, reach.second + bottom), 36.0, 14400.0));
  }
  if (!m_sheet.m_background_image.empty()) BuildBackground(*section, d.page_width * 0.025, d.page_height * 0.025);
}

double FlowSheetBuilder::ColumnStart(UInt64 column) const {
  if (m_col_start.empty()) return 0;
  if (column < m_col_start.size()) return m_col_start[column];
  return m_col_start.back() + static_cast<double>(column - (m_col_start.size() - 1)) * To40(m_default_col_width);
}

std::pair<UInt32, UInt32> FlowSheetBuilder::AnchorEnd(const PlacedAnchor& p) const {
  // The object's right and bottom edges in the sheet, less a point.
  const double x_end = p.x + p.width * 40 / std::max(1e-6, m_horizontal_factor) - 40;
  const double y_end = p.y + p.height * 40 / std::max(1e-6, m_vertical_factor) - 40;
  const auto last = [](const std::vector<double>& starts, UInt32 first, UInt32 count, double end) {
    if (starts.size() < 2 || count == 0) return first;
    // Starts of the columns after the first that the edge passes.
    const auto it = std::lower_bound(starts.begin(), starts.begin() + std::min<size_t>(count, starts.size()), end);
    const size_t passed = static_cast<size_t>(it - starts.begin());
    return static_cast<UInt32>(std::max<size_t>(first, passed == 0 ? 0 : passed - 1));
  };
  return {std::min(last(m_col_start, p.column, m_num_cols, x_end), m_num_cols ? m_num_cols - 1 : 0),
          std::min(last(m_row_start, p.row, m_num_rows, y_end), m_num_rows ? m_num_rows - 1 : 0)};
}

double FlowSheetBuilder::RowStart(UInt64 row) const {
  if (m_row_start.empty()) return 0;
  if (row < m_row_start.size()) return m_row_start[row];
  return m_row_start.back() + static_cast<double>(row - (m_row_start.size() - 1)) * To40(m_default_row_height);
}

void FlowSheetBuilder::ResolveAnchors() {
  m_anchors.clear();
  if (!m_sheet.m_drawing) return;
  m_col_start.assign(m_num_cols + 1, 0);
  for (UInt32 c = 0; c < m_num_cols; ++c) m_col_start[c + 1] = m_col_start[c] + m_col_widths[c];
  m_row_start.assign(m_num_rows + 1, 0);
  for (UInt32 r = 0; r < m_num_rows; ++r) m_row_start[r + 1] = m_row_start[r] + m_row_heights[r];
  constexpr double kEmuPer40 = 317.5;
  // An object translated from a binary workbook (named "[b2x]...") keeps
  // its column offsets in 1/1024 of their column's width, as that format
  // stores them; the sheet's other objects (a legacy drawing's) do not.
  bool offsets_in_1024ths = false;
  // A cell corner in the sheet: offsets reach no further than their cell.
  const auto corner = [&](const FlowAnchorMarker& m, double& x, double& y) {
    const UInt64 c = *m.m_column, r = *m.m_row;
    const double cw = ColumnStart(c + 1) - ColumnStart(c), rh = RowStart(r + 1) - RowStart(r);
    const double column_offset = static_cast<double>(m.m_column_offset.value_or(0));
    x = ColumnStart(c) + std::clamp(offsets_in_1024ths ? column_offset / 1024 * cw : column_offset / kEmuPer40, 0.0, cw);
    y = RowStart(r) + std::clamp(static_cast<double>(m.m_row_offset.value_or(0)) / kEmuPer40, 0.0, rh);
  };
  // The cell holding a point of the sheet.
  const auto cell_at = [](const std::vector<double>& starts, double step, double v) -> UInt64 {
    if (v <= 0 || starts.empty()) return 0;
    if (v < starts.back()) {
      auto it = std::upper_bound(starts.begin(), starts.end(), v);
      return static_cast<UInt64>(it - starts.begin()) - 1;
    }
    if (step <= 0) return starts.size() - 1;
    return starts.size() - 1 + static_cast<UInt64>(std::min((v - starts.back()) / step, 4.0e6));
  };
  UInt32 skipped = 0;
  for (const FlowAnchorBase& a : m_sheet.m_drawing->m_anchors) {
    // A hidden object takes no room: it neither shows nor grows the page.
    if (a.m_object->m_non_visual.m_hidden) continue;
    PlacedAnchor p;
    p.anchor = &a;
    const auto size_of = [&](const std::optional<std::pair<Int64, Int64>>& ext) {
      if (!ext) return false;
      p.width = static_cast<double>(ext->first) / 12700 * m_scale;
      p.height = static_cast<double>(ext->second) / 12700 * m_scale;
      return true;
    };
    bool ok = false;
    if (a.m_kind == FlowAnchorBase::kAbsolute) {
      if (a.m_position && size_of(a.m_extent)) {
        p.x = std::max(0.0, static_cast<double>(a.m_position->first) / kEmuPer40);
        p.y = std::max(0.0, static_cast<double>(a.m_position->second) / kEmuPer40);
        const UInt64 c = cell_at(m_col_start, To40(m_default_col_width), p.x);
        const UInt64 r = cell_at(m_row_start, To40(m_default_row_height), p.y);
        if (c < kMaxColumns && r < static_cast<UInt64>(kMaxRows)) {
          p.column = static_cast<UInt32>(c), p.row = static_cast<UInt32>(r);
          ok = true;
        }
      }
    } else {
      const auto [from, to] = a.AnchorRange();
      if (from.row > 0 && from.row <= kMaxRows && from.column > 0 && from.column <= static_cast<Int32>(kMaxColumns)) {
        p.column = static_cast<UInt32>(from.column - 1), p.row = static_cast<UInt32>(from.row - 1);
        offsets_in_1024ths = a.m_object->m_non_visual.m_name.starts_with("[b2x]");
        corner(*a.m_from, p.x, p.y);
        if (a.m_kind == FlowAnchorBase::kOneCell) {
          ok = size_of(a.m_extent);
        } else if (to.row > 0 && to.row <= kMaxRows && to.column > 0 && to.column <= static_cast<Int32>(kMaxColumns)) {
          double x2 = 0, y2 = 0;
          corner(*a.m_to, x2, y2);
          p.width = std::max(0.0, x2 - p.x) * 0.025 * m_horizontal_factor;
          p.height = std::max(0.0, y2 - p.y) * 0.025 * m_vertical_factor;
          // An object ending in a hidden row is hidden with it.
          const UInt32 last = static_cast<UInt32>(to.row - 1);
          ok = !(last < m_num_rows && m_row_heights[last] == 0 && m_sheet.m_data->m_hidden_rows.count(last + 1));
          if (!ok) continue;
        }
      }
    }
    if (!ok || !std::isfinite(p.width) || !std::isfinite(p.height) || p.width < 0 || p.height < 0 ||
        p.column >= m_num_cols || p.row >= m_num_rows) {
      ++skipped;
      continue;
    }
    if (p.width > kMaxObjectPoints || p.height > kMaxObjectPoints) {
      m_converter.Warn("A drawing object of sheet \"" + m_sheet.m_name + "\" is larger than a page may be; it is cut");
      p.width = std::min(p.width, kMaxObjectPoints);
      p.height = std::min(p.height, kMaxObjectPoints);
      p.cut = true;
    }
    m_anchors.push_back(p);
  }
  if (skipped > 0)
    m_converter.Warn(std::to_string(skipped) + " drawing objects of sheet \"" + m_sheet.m_name +
                     "\" have no place on the sheet and are left out");
}

std::pair<double, double> FlowSheetBuilder::BuildDrawings(Layout::DocumentSection& section, const PageBlock& block,
                                                          const std::vector<UInt32>& cols,
                                                          const std::vector<UInt32>& rows, double x0, double y0,
                                                          double width) {
  std::pair<double, double> reach(0, 0);
  // Title columns and rows stand before the page's own.
  double title_w = 0, title_h = 0;
  for (UInt32 c : cols)
    if (c < block.first_col) title_w += m_col_widths[c] * 0.025 * m_horizontal_factor;
  for (UInt32 r : rows)
    if (r < block.first_row) title_h += m_row_heights[r] * 0.025 * m_vertical_factor;
  SheetConstructionContext& ctx = m_sheet.m_drawing->m_context;
  double cells_h = 0;
  for (UInt32 r : rows) cells_h += m_row_heights[r] * 0.025 * m_vertical_factor;
  const UInt32 end_col = block.first_col + block.col_count, end_row = block.first_row + block.row_count;
  Int32 slot = 0;
  for (const PlacedAnchor& p : m_anchors) {
    const bool own = p.column >= block.first_col && p.column < end_col && p.row >= block.first_row && p.row < end_row;
    // An object of another page that reaches into this one shows its part
    // here; one that reaches on past this page is cut at its cells.
    bool clipped = false;
    if (m_apply_breaks && !m_sheet.m_right_to_left && !p.cut) {
      const auto [last_col, last_row] = AnchorEnd(p);
      if (p.column >= end_col || p.row >= end_row || last_col < block.first_col || last_row < block.first_row) continue;
      clipped = p.column < block.first_col || p.row < block.first_row || last_col >= end_col || last_row >= end_row;
    } else if (!own) {
      continue;
    }
    const double along = title_w + (p.x - ColumnStart(block.first_col)) * 0.025 * m_horizontal_factor;
    const double x = m_sheet.m_right_to_left ? x0 + width - along - p.width : x0 + along;
    const double y = y0 + title_h + (p.y - RowStart(block.first_row)) * 0.025 * m_vertical_factor;
    reach.first = std::max(reach.first, x + p.width);
    reach.second = std::max(reach.second, y + p.height);
    // Floats go before the page's table, so that they stand on its first
    // page whatever the table's length.
    Layout::SimpleFloatingBox* f = section.AddFloatingBox(0, Layout::Where(slot));
    f->SetSpaceFillingMode(Layout::SpaceFillingNone);
    f->SetHorizontalRange(Layout::PageArea::Page);
    f->SetVerticalRange(Layout::PageArea::Page);
    // An object stands at its anchor cell even when it reaches past the
    // paper's edge: moved back onto the page, it would cover other cells.
    f->SetShouldConstrainToPage(false, false);
    f->SetXPosition(To40(x));
    f->SetYPosition(To40(y));
    f->SetWidth(std::max(1, To40(p.width)));
    f->SetHeight(std::max(1, To40(p.height)));
    f->SetZHeight(slot + 1);
    f->SetPositionNestedFloatsLocally(true);
    if (clipped) {
      // Clipped to the page's cells (insets in 1/40 pt, negative inwards).
      const double left = x0 + title_w, top = y0 + title_h;
      const Layout::PaddingX4 clip(-To40(std::max(0.0, left - x)), -To40(std::max(0.0, top - y)),
                                   -To40(std::max(0.0, x + p.width - (x0 + width))),
                                   -To40(std::max(0.0, y + p.height - (y0 + cells_h))));
      f->GetOrCreateBorders().SetClipping(&clip);
    }
    ++slot;
    // The anchor places the object; its own offset is the anchor's.
    // A check box or option button prints its box and mark.
    const std::pair<Int64, Int64> extent(static_cast<Int64>(std::llround(p.width * 12700)),
                                         static_cast<Int64>(std::llround(p.height * 12700)));
    FlowDrawingObject placed = *p.anchor->m_object;
    if (p.anchor->m_control) {
      // The box and mark are laid out in the shape's own size: a shape
      // saved without one takes its anchor's.
      FlowTransform& box = placed.m_shape_properties.m_xfrm ? *placed.m_shape_properties.m_xfrm
                                                            : placed.m_shape_properties.m_xfrm.emplace();
      if (box.m_cx.value_or(0) <= 0 || box.m_cy.value_or(0) <= 0) box.m_cx = extent.first, box.m_cy = extent.second;
      placed = WithFormControlMark(placed, *p.anchor->m_control);
      AddListEntries(placed, *p.anchor->m_control);
    }
    FlowTransform& xfrm = placed.m_shape_properties.m_xfrm ? *placed.m_shape_properties.m_xfrm
                                                           : placed.m_shape_properties.m_xfrm.emplace();
    xfrm.m_x = xfrm.m_y = 0;
    DrawingObjectToFlow(placed, *f, ctx, extent);
    FreeFromPage(*f, 0);
  }
  for (std::string& w : ctx.warnings) m_converter.Warn(std::move(w));
  ctx.warnings.clear();
  return reach;
}

void FlowSheetBuilder::AddListEntries(FlowDrawingObject& shape, const FlowFormControlState& state) {
  const bool drop = state.m_object_type == "Drop";
  if ((!drop && state.m_object_type != "List") || state.m_list_range.empty() || shape.m_kind != FlowDrawingObject::kShape)
    return;
  std::string_view ref = state.m_list_range;
  // Entries from another sheet are not looked up.
  if (const size_t bang = ref.rfind('!'); bang != std::string_view::npos) {
    std::string_view name = ref.substr(0, bang);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
    if (name != m_sheet.m_name) return;
    ref = ref.substr(bang + 1);
  }
  FlowMergeCell range;
  if (!ParseRangeReference(ref, range)) return;
  constexpr UInt32 kMostEntries = 1000;
  UInt32 first = range.m_first_row, last = std::min(range.m_last_row, first + kMostEntries - 1);
  if (drop) {
    if (state.m_selection == 0 || state.m_selection > range.m_last_row - range.m_first_row + 1) return;
    first = last = range.m_first_row + state.m_selection - 1;
  }
  FlowTextBody body;
  body.m_insets = {12700, 12700, 12700, 12700};
  body.m_anchor = drop ? FlowTextBody::kCentre : FlowTextBody::kTop;
  FlowSolidFill black;
  black.m_srgb_color = 0xFF000000u;
  black.ComputeResolvedColor();
  for (UInt32 r = first; r <= last; ++r) {
    const FlowCell* cell = m_sheet.m_data->FindCell(r, range.m_first_column);
    FlowDmlParagraph para;
    FlowDmlRun run;
    run.text = cell != nullptr ? FormatCell(*cell, r).text : "";
    FlowDmlRunProperties& rp = run.properties.emplace();
    rp.size = 8;
    rp.fill = black;
    para.runs.push_back(std::move(run));
    body.m_paragraphs.push_back(std::move(para));
  }
  shape.m_text_body = std::make_shared<FlowTextBody>(std::move(body));
}

void FlowSheetBuilder::BuildBackground(Layout::DocumentSection& section, double page_width, double page_height) {
  if (m_background.empty() && !m_background_failed) {
    // The picture's bytes, read once per sheet; a picture without pixels
    // draws nothing.
    try {
      OPC::Part* part = m_converter.GetFile().GetPackage()->GetPart(m_sheet.m_background_image);
      std::unique_ptr<Filters::Filter> stream = part && part->GetContent() ? part->GetContent()->GetStream() : nullptr;
      if (stream) {
        Filters::FilterReader reader(stream.get());
        UInt8 buf[65536];
        for (UInt32 n; (n = reader.Read(buf, sizeof buf)) > 0;) {
          m_background.insert(m_background.end(), buf, buf + n);
          if (m_background.size() > (UInt64(1) << 26)) break;
        }
      }
      Int32 iw = 0, ih = 0;
      double rotation = 0;
      if (m_background.empty() ||
          !Img::Image::GetImageSize(std::make_unique<Filters::ExtBufInputFilter>(m_background.data(), static_cast<UInt32>(m_background.size())), iw, ih, rotation, 0) ||
          iw <= 0 || ih <= 0) {
        m_background.clear();
      } else {
        m_background_size[0] = iw, m_background_size[1] = ih;
      }
    } catch (const std::exception&) {
      m_background.clear();
    }
    if (m_background.empty()) {
      m_background_failed = true;
      m_converter.Warn("The background picture of sheet \"" + m_sheet.m_name + "\" is empty or unreadable; it is left out");
    }
  }
  if (m_background.empty()) return;
  // Every page keeps its own copy of the bytes: a big picture on many pages
  // stops at a budget.
  m_background_copied += m_background.size();
  if (m_background_copied > (UInt64(1) << 28)) {
    if (!m_background_failed)
      m_converter.Warn("The background picture of sheet \"" + m_sheet.m_name + "\" is left out of later pages; it is too large to repeat on all");
    m_background_failed = true;
    return;
  }
  // The picture repeats over the whole page behind the cells, each tile at
  // its own size (pixels at 96 per inch).
  Layout::SimpleFloatingBox* f = section.AddFloatingBox(0, Layout::Where(0));
  f->SetSpaceFillingMode(Layout::SpaceFillingNone);
  f->SetIsBehindText(true);
  f->SetHorizontalRange(Layout::PageArea::Page);
  f->SetVerticalRange(Layout::PageArea::Page);
  f->SetXPosition(0);
  f->SetYPosition(0);
  f->SetWidth(To40(page_width));
  f->SetHeight(To40(page_height));
  Layout::ImageFill fill;
  fill.data = m_background.data();
  fill.length = static_cast<UInt32>(m_background.size());
  fill.width = std::max(1, To40(std::min(m_background_size[0] * 0.75, 14400.0)));
  fill.height = std::max(1, To40(std::min(m_background_size[1] * 0.75, 14400.0)));
  fill.tiles_x = fill.tiles_y = 2;
  f->GetOrCreateBorders().SetBackgroundImage(&fill);
}

void FlowSheetBuilder::BuildPageTable(Layout::SimpleTable& table, const std::vector<UInt32>& cols,
                                      const std::vector<UInt32>& rows) {
  FlowSheetData& data = *m_sheet.m_data;
  const bool headings = m_sheet.m_print_options.m_headings;
  const bool grid = m_sheet.m_print_options.m_grid_lines || m_converter.GetOptionBool("ShowExcelGridlines", false);
  const UInt32 offset = headings ? 1 : 0;
  const UInt32 ncols = static_cast<UInt32>(cols.size()) + offset;
  table.SetNumColumns(ncols);
  double total_width = 0;
  const double heading_width =
      headings ? std::max(3.5, std::floor(std::log10(std::max<UInt32>(m_num_rows, 1))) + 1.5) * m_digit_width40 * 0.025 + 0.12 : 0;
  if (headings) {
    table.SetColumnWidth(0, {2, heading_width * m_horizontal_factor});
    total_width += heading_width * m_horizontal_factor;
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    const double w = m_col_widths[cols[i]] * 0.025 * m_horizontal_factor;
    table.SetColumnWidth(static_cast<UInt32>(i) + offset, {2, w});
    total_width += w;
  }
  table.SetPreferredWidth({2, total_width});
  Layout::PaddingX4 padding;
  padding[0] = To40(kCellPadX * m_scale), padding[2] = To40(kCellPadX * m_scale);
  padding[1] = To40(1.0 * m_scale), padding[3] = To40(1.0 * m_scale);
  table.SetDefaultCellPadding(padding);
  m_box_templates.clear();

  // Position of each sheet column in the page table.
  std::map<UInt32, UInt32> col_slot;
  for (size_t i = 0; i < cols.size(); ++i) col_slot.emplace(cols[i], static_cast<UInt32>(i) + offset);
  std::map<UInt32, UInt32> row_slot;
  for (size_t i = 0; i < rows.size(); ++i) row_slot.emplace(rows[i], static_cast<UInt32>(i) + offset);

  // Merged ranges clipped to the page: anchor slot -> spans; covered slots.
  std::map<std::pair<UInt32, UInt32>, std::pair<UInt32, UInt32>> anchors;
  std::set<std::pair<UInt32, UInt32>> covered;
  // Merged ranges that run on past the page, by anchor slot: the range's
  // window and its top-left cell (1-based), whose text the page shows.
  struct CutMerge {
    MergeWindow window;
    UInt32 row = 0, column = 0;
  };
  std::map<std::pair<UInt32, UInt32>, CutMerge> cut_merges;
  for (const FlowMergeCell& mc : m_merges) {
    std::vector<UInt32> mr, mcs;
    for (UInt32 r = mc.m_first_row - 1; r < mc.m_last_row && r < m_num_rows; ++r)
      if (auto it = row_slot.find(r); it != row_slot.end()) mr.push_back(it->second);
    for (UInt32 c = mc.m_first_column - 1; c < mc.m_last_column && c < m_num_cols; ++c)
      if (auto it = col_slot.find(c); it != col_slot.end()) mcs.push_back(it->second);
    if (mr.empty() || mcs.empty()) continue;
    // Only a contiguous run of the page's slots merges.
    if (mr.back() - mr.front() + 1 != mr.size() || mcs.back() - mcs.front() + 1 != mcs.size()) continue;
    // A range with shown cells off the page is laid out whole, and the page
    // shows its part of it, as a printed sheet clips it at the page's edge.
    CutMerge cm;
    bool is_cut = false;
    const UInt32 first_col = cols[mcs.front() - offset], first_row = rows[mr.front() - offset];
    for (UInt32 c = mc.m_first_column - 1; c < mc.m_last_column && c < m_num_cols; ++c) {
      const double w = m_col_widths[c] * 0.025 * m_horizontal_factor;
      cm.window.width += w;
      if (c < first_col) cm.window.left += w;
      if (w > 0 && !col_slot.count(c)) is_cut = true;
    }
    for (UInt32 r = mc.m_first_row - 1; r < mc.m_last_row && r < m_num_rows; ++r) {
      const double h = m_row_heights[r] * 0.025 * m_vertical_factor;
      cm.window.height += h;
      if (r < first_row) cm.window.top += h;
      if (h > 0 && !row_slot.count(r)) is_cut = true;
    }
    if (!is_cut && mr.size() == 1 && mcs.size() == 1) continue;
    if (is_cut && !m_sheet.m_right_to_left) {
      cm.row = mc.m_first_row, cm.column = mc.m_first_column;
      cut_merges[{mr.front(), mcs.front()}] = cm;
    }
    anchors[{mr.front(), mcs.front()}] = {static_cast<UInt32>(mcs.size()), static_cast<UInt32>(mr.size())};
    for (UInt32 r : mr)
      for (UInt32 c : mcs)
        if (r != mr.front() || c != mcs.front()) covered.insert({r, c});
  }

  const UInt32 nrows = static_cast<UInt32>(rows.size()) + offset;
  // Where each page column starts in the table, for cell drawings.
  std::vector<double> col_x(ncols + 1, 0);
  for (UInt32 x = 0; x < ncols; ++x)
    col_x[x + 1] = col_x[x] + (headings && x == 0 ? heading_width * m_horizontal_factor
                                                  : m_col_widths[cols[x - offset]] * 0.025 * m_horizontal_factor);
  double row_y = 0;
  for (UInt32 y = 0; y < nrows; ++y) {
    Layout::SimpleTableRow* row = table.AddRow(0, Layout::Where(-1));
    const double h = (headings && y == 0) ? m_default_row_height : m_row_heights[rows[y - offset]] * 0.025;
    m_cell_y = row_y;
    row_y += h * m_vertical_factor;
    // Printed rows come out at the vertical factor of the sheet's font.
    row->SetHeight(h * m_vertical_factor);
    row->SetRowFlag(Layout::SimpleTableRow::FixedHeight);
    const UInt32 sheet_row = (headings && y == 0) ? 0 : rows[y - offset] + 1;
    const FlowRow* source_row = sheet_row ? data.FindRow(sheet_row) : nullptr;
    // The row's cells by page column.
    std::vector<const FlowCell*> src(ncols, nullptr);
    if (source_row != nullptr) {
      for (UInt32 x = offset; x < ncols; ++x) {
        const UInt32 sheet_col = cols[x - offset] + 1;
        auto it = std::lower_bound(source_row->m_cells.begin(), source_row->m_cells.end(), sheet_col,
                                   [](const FlowCell& c, UInt32 col) { return c.m_column < col; });
        if (it != source_row->m_cells.end() && it->m_column == sheet_col) src[x] = &*it;
      }
    }
    const auto column_width = [&](UInt32 x) { return m_col_widths[cols[x - offset]] * 0.025 * m_horizontal_factor; };
    // A cell without content lets a text run on over it; one without a
    // record at all may also be joined to the text's cell. Runs of such
    // cells are summed once per row, as wide sheets have thousands.
    std::vector<UInt8> open(ncols, 0);
    for (UInt32 n = offset; n < ncols; ++n) {
      if (covered.count({y, n}) || anchors.count({y, n})) continue;
      const FlowCell* c = src[n];
      open[n] = c == nullptr ? 2
                : c->m_resolved.empty() && !c->m_has_formula && (c->m_rich == nullptr || c->m_rich->m_runs.empty()) ? 1
                                                                                                                    : 0;
    }
    // Past the page's last column nothing stops the text.
    std::vector<double> right_run(ncols + 1, 0);
    std::vector<UInt8> reaches_end(ncols + 1, 1);
    for (UInt32 n = ncols; n-- > 0;) {
      right_run[n] = open[n] ? column_width(n) + right_run[n + 1] : 0;
      reaches_end[n] = open[n] && reaches_end[n + 1];
    }
    // A printed page with more columns on later pages cuts its texts at its
    // last cell; they go on there.
    const bool cut_at_edge = m_apply_breaks && !cols.empty() && cols.back() + 1 < m_num_cols;
    // Texts of cells off the page that run over empty cells past the page's
    // edge go on in the page's cells: one from the left (left-aligned or
    // centred) into the page's first cells, one from the right
    // (right-aligned or centred) into its last ones.
    const FlowCell* carried = nullptr;
    double carried_left = 0;  // points from the text's cell to the page
    UInt32 carried_slot = ncols;
    const FlowCell* back = nullptr;
    double back_left = 0;  // points from the page's last cells to the text's cell, negative
    double back_width = 0;
    UInt32 back_slot = ncols;
    double past_left = 0, past_right = 0;  // free room beyond the page's edges
    if (source_row != nullptr && !m_sheet.m_right_to_left && !(headings && y == 0) && !cols.empty()) {
      const auto has_content = [](const FlowCell& c) {
        return !c.m_resolved.empty() || c.m_has_formula || (c.m_rich != nullptr && !c.m_rich->m_runs.empty());
      };
      // The width of 0-based columns [from, to), in points; the sum stops
      // once it passes `enough`.
      const auto columns_width = [&](UInt64 from, UInt64 to, double enough) {
        double w = 0;
        for (UInt64 c = from; c < to && w <= enough; ++c)
          w += (c < m_num_cols ? m_col_widths[c] * 0.025 : m_default_col_width) * m_horizontal_factor;
        return w;
      };
      const auto merged = [&](const FlowCell& c) {
        for (const FlowMergeCell& mc : m_merges)
          if (sheet_row >= mc.m_first_row && sheet_row <= mc.m_last_row && c.m_column >= mc.m_first_column &&
              c.m_column <= mc.m_last_column)
            return true;
        return false;
      };
      const auto& cells = source_row->m_cells;
      // The free room left of 0-based column `col`, up to the last cell
      // before it that holds something (or the sheet's first column).
      const auto free_before = [&](UInt32 col, double enough) {
        auto it = std::lower_bound(cells.begin(), cells.end(), col + 1,
                                   [](const FlowCell& c, UInt32 v) { return c.m_column < v; });
        while (it != cells.begin() && !has_content(*std::prev(it))) --it;
        const UInt32 from = it == cells.begin() ? 0 : std::prev(it)->m_column;
        return columns_width(from, col, enough);
      };
      // The free room right of 0-based column `col`, up to the next cell
      // that holds something; nothing stops a text past the last one.
      const auto free_after = [&](UInt32 col, double enough) {
        auto it = std::upper_bound(cells.begin(), cells.end(), col + 1,
                                   [](UInt32 v, const FlowCell& c) { return v < c.m_column; });
        while (it != cells.end() && !has_content(*it)) ++it;
        if (it == cells.end()) return std::numeric_limits<double>::infinity();
        return columns_width(static_cast<UInt64>(col) + 1, it->m_column - 1, enough);
      };
      const UInt32 first_col = m_page_first_col, last_col = cols.back();
      if (first_col > 0) {
        auto it = std::lower_bound(cells.begin(), cells.end(), first_col + 1,
                                   [](const FlowCell& c, UInt32 col) { return c.m_column < col; });
        while (it != cells.begin() && !has_content(*std::prev(it))) --it;
        const UInt32 from = it == cells.begin() ? 0 : std::prev(it)->m_column;
        past_left = columns_width(from, first_col, kMaxObjectPoints);
        if (it != cells.begin())
          if (auto slot = col_slot.find(first_col); slot != col_slot.end() && open[slot->second] != 0) {
            const FlowCell& c = *std::prev(it);
            const Spill spill = c.m_column >= 1 ? TextSpill(c, sheet_row) : Spill{};
            const double own = columns_width(c.m_column - 1, c.m_column, 0);
            double reach = 0;  // past the cell's right edge
            if (spill.justification == 1) reach = spill.width - own;
            else if (spill.justification == 3)
              reach = std::min((spill.width - own) / 2, free_before(c.m_column - 1, (spill.width - own) / 2));
            // A hidden column's text shows nowhere.
            if (own > 0 && reach > past_left && !merged(c))
              carried = &c, carried_left = own + past_left, carried_slot = slot->second;
          }
      }
      if (cut_at_edge) {
        auto it = std::upper_bound(cells.begin(), cells.end(), last_col + 1,
                                   [](UInt32 v, const FlowCell& c) { return v < c.m_column; });
        while (it != cells.end() && !has_content(*it)) ++it;
        past_right = it == cells.end() ? std::numeric_limits<double>::infinity()
                                       : columns_width(static_cast<UInt64>(last_col) + 1, it->m_column - 1,
                                                       kMaxObjectPoints);
        if (it != cells.end() && open[ncols - 1] != 0 && it->m_column >= 1) {
          const FlowCell& c = *it;
          const Spill spill = TextSpill(c, sheet_row);
          const double own = columns_width(c.m_column - 1, c.m_column, 0);
          double reach = 0;  // past the cell's left edge
          if (spill.justification == 2) reach = spill.width - own;
          else if (spill.justification == 3)
            reach = std::min((spill.width - own) / 2, free_after(c.m_column - 1, (spill.width - own) / 2));
          if (own > 0 && reach > past_right && !merged(c)) {
            // The text goes into the run of free cells that ends the page.
            UInt32 n = ncols - 1;
            double run = column_width(n);
            while (n > offset && open[n - 1] != 0 && run < reach - past_right) run += column_width(--n);
            back = &c, back_slot = n, back_left = -(run + past_right), back_width = own;
          }
        }
      }
    }
    if (back_slot == carried_slot) back = nullptr;
    if (cols.front() != m_page_first_col) past_left = 0;
    double left_run = 0;  // the open cells just left of x that no text took
    bool from_edge = true;  // those cells reach the page's left edge
    for (UInt32 x = 0; x < ncols; ++x) {
      if (covered.count({y, x})) {
        left_run = 0;
        from_edge = false;
        continue;
      }
      UInt32 xs = 1, ys = 1;
      if (auto it = anchors.find({y, x}); it != anchors.end()) xs = it->second.first, ys = it->second.second;
      const FlowCell* source = x >= offset ? src[x] : nullptr;
      const CutMerge* cut = nullptr;
      if (!cut_merges.empty())
        if (auto it = cut_merges.find({y, x}); it != cut_merges.end()) {
          cut = &it->second;
          source = data.FindCell(cut->row, cut->column);
        }
      if (source != nullptr && xs == 1 && ys == 1 && cut == nullptr && !(headings && y == 0)) {
        // Text wider than its cell runs on over the empty cells to its
        // right: the cell spans them.
        const UInt32 more = OverflowSpan(*source, sheet_row, column_width(x), [&](UInt32 k, double& width) {
          const UInt32 n = x + k;
          if (n >= ncols || open[n] != 2) return false;
          width = column_width(n);
          return true;
        });
        xs += more;
      }
      CellRoom room;
      if (source != nullptr && ys == 1 && !(headings && y == 0)) {
        room.free_left = left_run;
        if (from_edge && x >= offset) room.past_left = past_left;
        if (x + xs <= ncols) {
          room.free_right = right_run[x + xs];
          if (reaches_end[x + xs] && !cut_at_edge)
            room.to_edge = room.free_right, room.free_right = std::numeric_limits<double>::infinity();
          if (reaches_end[x + xs] && cut_at_edge) room.past_right = past_right;
        }
      }
      for (UInt32 k = 0; k < ys && y + k < nrows; ++k)
        room.height += (y + k < offset ? m_default_row_height : m_row_heights[rows[y + k - offset]] * 0.025) * m_vertical_factor;
      left_run = xs == 1 && open[x] ? left_run + column_width(x) : 0;
      from_edge = from_edge && (x < offset || (xs == 1 && open[x]));
      Layout::SimpleTableCell* cell = row->AddCellAt(x, xs, ys);
      if (cell == nullptr) continue;
      if (headings && (x == 0 || y == 0)) {
        std::string label;
        if (x == 0 && y > 0) label = std::to_string(sheet_row);
        else if (y == 0 && x > 0) label = ColumnLetters(cols[x - offset] + 1);
        if (!label.empty()) cell->AddTextParagraph(label);
        continue;
      }
      double width = 0;
      for (UInt32 k = 0; k < xs && x + k < ncols; ++k) width += column_width(x + k);
      m_cell_x = col_x[x];
      if (cut != nullptr) m_merge_window = cut->window;
      FillCell(*cell, source, cut ? cut->row : sheet_row, cut ? cut->column : cols[x - offset] + 1, width, grid, room);
      m_merge_window.reset();
      if (carried != nullptr && x == carried_slot && xs == 1 && ys == 1 && cut == nullptr) {
        MergeWindow w;
        w.width = m_col_widths[carried->m_column - 1] * 0.025 * m_horizontal_factor;
        w.height = room.height;
        w.left = carried_left;
        w.text_only = true;
        m_merge_window = w;
        const double run = column_width(x) + right_run[x + 1];
        FillCell(*cell, carried, sheet_row, carried->m_column,
                 reaches_end[x] && !cut_at_edge ? std::max(run, 14400.0) : run, grid, room);
        m_merge_window.reset();
      }
      if (back != nullptr && x == back_slot && xs == 1 && ys == 1 && cut == nullptr) {
        MergeWindow w;
        w.width = back_width;
        w.height = room.height;
        w.left = back_left;
        w.text_only = true;
        m_merge_window = w;
        FillCell(*cell, back, sheet_row, back->m_column, right_run[x], grid, room);
        m_merge_window.reset();
      }
      x += xs - 1;
    }
  }
}

FlowSheetBuilder::Spill FlowSheetBuilder::TextSpill(const FlowCell& cell, UInt32 row) {
  const bool is_text = cell.m_type == "s" || cell.m_type == "str" || cell.m_type == "inlineStr";
  if (!is_text || cell.m_resolved.empty()) return {};
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  const FlowCellFormat* f = styles.CellFormat(cell.m_style);
  const FlowCellFormat format = f ? styles.Resolve(*f) : FlowCellFormat{};
  Spill spill;
  if (format.m_alignment) {
    const auto& a = *format.m_alignment;
    if (a.m_wrap || a.m_shrink || a.m_rotation != 0) return {};
    switch (a.m_horizontal) {
      case HorizontalAlignment::General:
      case HorizontalAlignment::Left: break;
      case HorizontalAlignment::Right: spill.justification = 2; break;
      case HorizontalAlignment::Center:
      case HorizontalAlignment::CenterContinuous: spill.justification = 3; break;
      default: return {};
    }
  }
  if (cell.m_resolved.find_first_of("\r\n") != std::string::npos) return {};
  const FlowFont* font = styles.Font(format.m_font_id);
  if (font == nullptr && !styles.m_fonts.empty()) font = &styles.m_fonts[0];
  const double size = font && font->m_run_properties.HasA(FlowRunProperties::kSetFontSize) ? font->m_run_properties.m_font_size : 11;
  Layout::SimpleTextStyle style;
  style.SetFontFace("Calibri");
  if (font != nullptr) ApplyCellFont(font->m_run_properties, style);
  style.SetFontSize(size * m_scale);
  spill.width = TextWidth(FormatCell(cell, row).text, style) + 2 * kCellPadX * m_scale;
  return spill;
}

UInt32 FlowSheetBuilder::OverflowSpan(const FlowCell& cell, UInt32 row, double width,
                                      const std::function<bool(UInt32, double&)>& next_free) {
  const bool is_text = cell.m_type == "s" || cell.m_type == "str" || cell.m_type == "inlineStr";
  if (!is_text || cell.m_resolved.empty()) return 0;
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  const FlowCellFormat* f = styles.CellFormat(cell.m_style);
  const FlowCellFormat format = f ? styles.Resolve(*f) : FlowCellFormat{};
  // Turned text stays in its cell.
  if (format.m_alignment && (format.m_alignment->m_wrap || format.m_alignment->m_shrink ||
                             (format.m_alignment->m_rotation != 0 && format.m_alignment->m_rotation != 255 &&
                              format.m_alignment->m_rotation % 90 == 0) ||
                             (format.m_alignment->m_horizontal != HorizontalAlignment::General &&
                              format.m_alignment->m_horizontal != HorizontalAlignment::Left)))
    return 0;
  const FlowFont* font = styles.Font(format.m_font_id);
  if (font == nullptr && !styles.m_fonts.empty()) font = &styles.m_fonts[0];
  const double size = font && font->m_run_properties.HasA(FlowRunProperties::kSetFontSize) ? font->m_run_properties.m_font_size : 11;
  // Most texts are short: a cheap bound before measuring.
  if (static_cast<double>(cell.m_resolved.size()) * size * 0.35 * m_scale < width) return 0;
  const std::string text = FormatCell(cell, row).text;
  Layout::SimpleTextStyle style;
  style.SetFontFace("Calibri");
  if (font != nullptr) ApplyCellFont(font->m_run_properties, style);
  style.SetFontSize(size * m_scale);
  const double needed = TextWidth(text, style) + 2 * kCellPadX * m_scale;
  UInt32 more = 0;
  for (double have = width; have < needed;) {
    double w = 0;
    if (!next_free(more + 1, w)) break;
    have += w;
    ++more;
  }
  return more;
}

namespace Excel {

// Plain characters' advances of one text style, measured when a text first
// needs them and kept for every workbook of the process. The measurer sets
// up the installed fonts alone, so a table depends only on the text style,
// the document's default paragraph style and its mode; their copies are
// kept with it and compared whole. The text colour, which does not change
// an advance, is left out of the copy so that coloured texts share their
// font's table.
struct SharedTextAdvances {
  std::string key;
  Layout::SimpleTextStyle style;
  Layout::SimpleParagraphStyle para;
  bool has_para = false;
  Int32 mode = 0;
  // 1/40 pt by character from 0x20 (at 0 the width of "x x"); kUnmeasured
  // until measured.
  static constexpr Int32 kUnmeasured = std::numeric_limits<Int32>::min();
  Int32 raw[95];
};

}  // namespace Excel

namespace {

using Excel::SharedTextAdvances;

bool Inherits(const Layout::iTextStyle& style) {
  const Layout::InheritableStyleBase* base = style.GetInheritable();
  UInt32 count = 0;
  if (base != nullptr) base->GetParents(&count);
  return count > 0;
}

class AdvanceStore {
public:
  static AdvanceStore& Get() {
    static AdvanceStore store;
    return store;
  }
  std::shared_ptr<SharedTextAdvances> Find(const SharedTextAdvances& wanted) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
      const auto& t = *it;
      if (t->key != wanted.key || t->mode != wanted.mode || t->has_para != wanted.has_para) continue;
      if (!t->style.IsIdentical(wanted.style) || t->style.GetFontSize() != wanted.style.GetFontSize()) continue;
      if (wanted.has_para && !t->para.IsIdenticalParagraph(wanted.para)) continue;
      // The table found moves to the end, so that the tables in use are
      // the last to give way.
      std::shared_ptr<SharedTextAdvances> found = t;
      std::rotate(it, it + 1, m_tables.end());
      return found;
    }
    return nullptr;
  }
  void Add(std::shared_ptr<SharedTextAdvances> table) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // The table used longest ago gives way; workbooks that hold it keep
    // their copy.
    if (m_tables.size() >= kMostTables) m_tables.erase(m_tables.begin());
    m_tables.push_back(std::move(table));
  }
  Int32 Raw(const SharedTextAdvances& t, size_t i) {
    std::lock_guard<std::mutex> hold(m_mutex);
    return t.raw[i];
  }
  void SetRaw(SharedTextAdvances& t, size_t i, Int32 raw) {
    std::lock_guard<std::mutex> hold(m_mutex);
    t.raw[i] = raw;
  }

private:
  // A batch of workbooks printed at their own scales sets text in some
  // hundred sizes of a few fonts; a table takes about two kilobytes.
  static constexpr size_t kMostTables = 256;
  std::mutex m_mutex;
  std::vector<std::shared_ptr<SharedTextAdvances>> m_tables;
};

// A table's key: the font's face, size, scaling, weight and slant.
void SetAdvanceKey(const Layout::iTextStyle& style, std::string& key) {
  const StringRef face = style.GetFontFace();
  key.assign(face.Data() != nullptr ? face.Data() : "", face.Size());
  key += '\x1f';
  AppendMeasure(key, style.GetFontSize());
  key += '\x1f';
  AppendMeasure(key, style.GetXScaling());
  key += style.GetBold() ? 'b' : '-';
  key += style.GetItalic() ? 'i' : '-';
}

std::string AdvanceKey(const Layout::iTextStyle& style) {
  std::string key;
  SetAdvanceKey(style, key);
  return key;
}

// The table of `style` in `doc`: the process's when one matches, else a new
// one, shared when the style inherits nothing (inherited styles belong to
// one document).
std::shared_ptr<SharedTextAdvances> AdvancesFor(Layout::SimpleFlowDocument& doc, const Layout::iTextStyle& style,
                                                std::string key) {
  auto table = std::make_shared<SharedTextAdvances>();
  table->key = std::move(key);
  table->style.CopyFormatting(style, false);
  table->style.SetColor(Layout::ColorValue{});
  const Layout::iParagraphStyle* para = doc.GetStyleManager().GetDefaultParagraphStyle();
  table->has_para = para != nullptr;
  if (para != nullptr) table->para.CopyFrom(*para);
  table->mode = doc.GetMode();
  std::fill(std::begin(table->raw), std::end(table->raw), SharedTextAdvances::kUnmeasured);
  const bool shareable = !Inherits(style) && (para == nullptr || !Inherits(*para));
  if (!shareable) return table;
  if (auto found = AdvanceStore::Get().Find(*table)) return found;
  AdvanceStore::Get().Add(table);
  return table;
}

// The measured width of a table's character `i` (at 0 of "x x"), 1/40 pt.
Int32 RawAdvance(Layout::SimpleFlowDocument& doc, SharedTextAdvances& table, size_t i) {
  AdvanceStore& store = AdvanceStore::Get();
  Int32 raw = store.Raw(table, i);
  if (raw != SharedTextAdvances::kUnmeasured) return raw;
  const char one = static_cast<char>(0x20 + i);
  raw = i == 0 ? doc.EstimateTextSize(StringRef("x x", 3), &table.style).width
               : doc.EstimateTextSize(StringRef(&one, 1), &table.style).width;
  store.SetRaw(table, i, raw);
  return raw;
}

double WidestDigit(Layout::SimpleFlowDocument& doc, const Layout::iTextStyle& style) {
  // Every sheet of a workbook asks for the same font's digits.
  const std::shared_ptr<SharedTextAdvances> table = AdvancesFor(doc, style, AdvanceKey(style));
  double widest = 0;
  for (char d = '0'; d <= '9'; ++d) widest = std::max<double>(widest, RawAdvance(doc, *table, d - 0x20));
  return widest;
}

}  // namespace

double FlowSheetBuilder::TextWidth(StringRef text, const Layout::iTextStyle& style) {
  bool ascii = true;
  for (size_t i = 0; i < text.Size() && ascii; ++i) ascii = text[i] >= 0x20 && text[i] < 0x7F;
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  if (!ascii) return doc.EstimateTextSize(text, &style).width * 0.025;
  // Sheets measure most of their texts, and most are plain ASCII: their
  // widths add up from each character's advance, measured once per font.
  std::string& key = m_font_key;
  SetAdvanceKey(style, key);
  using FontAdvances = Excel2FlowConverter::TextAdvances;
  std::vector<FontAdvances>& advances = m_converter.SheetTextAdvances();
  FontAdvances* table = nullptr;
  for (FontAdvances& t : advances)
    if (t.key == key) table = &t;
  if (table == nullptr) {
    if (advances.size() >= 64) return doc.EstimateTextSize(text, &style).width * 0.025;
    advances.push_back({key, {}, AdvancesFor(doc, style, key)});
    table = &advances.back();
    std::fill(std::begin(table->advance), std::end(table->advance), std::numeric_limits<double>::quiet_NaN());
  }
  double width = 0;
  for (size_t i = 0; i < text.Size(); ++i) {
    const size_t c = static_cast<unsigned char>(text[i]) - 0x20;
    double& advance = table->advance[c];
    if (std::isnan(advance)) {
      if (c == 0) {
        // A space alone may measure nothing: it is measured between two letters.
        advance = std::max(0.0, RawAdvance(doc, *table->source, 0) * 0.025 -
                                    2 * (RawAdvance(doc, *table->source, 'x' - 0x20) * 0.025));
      } else {
        advance = RawAdvance(doc, *table->source, c) * 0.025;
      }
    }
    width += advance;
  }
  return width;
}

std::string FlowSheetBuilder::VisibleText(const std::string& text, const Layout::SimpleParagraphStyle& style,
                                          double from, double to, size_t* first_byte) {
  // Character starts, by UTF-8 lead bytes.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  const auto width_before = [&](size_t k) {
    return k == 0 ? 0.0 : TextWidth(StringRef(text.data(), starts[k]), style);
  };
  const size_t n = starts.size() - 1;
  // Widths grow with the prefix: the first character that ends after
  // `from`, and the first that starts at or after `to`.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (width_before(mid + 1) > from) hi = mid;
    else lo = mid + 1;
  }
  const size_t first = lo;
  lo = first, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (width_before(mid) >= to) hi = mid;
    else lo = mid + 1;
  }
  const size_t end = std::max(first, lo);
  if (first_byte != nullptr) *first_byte = starts[first];
  return text.substr(starts[first], starts[end] - starts[first]);
}

std::optional<UInt32> FlowSheetBuilder::FillColor(const FlowFill& fill) {
  if (fill.m_gradient && !fill.m_gradient->m_stops.empty()) return m_converter.ResolveColor(fill.m_gradient->m_stops[0].m_color);
  const std::string pattern = fill.m_pattern_type ? EnumToToken(static_cast<UInt16>(*fill.m_pattern_type)).ToStdString() : "";
  if (pattern == "solid") return m_converter.ResolveColor(fill.m_fg_color);
  if (pattern.empty() || pattern == "none") return std::nullopt;
  // Patterns show as their foreground colour; dotted greys as light grey.
  std::optional<UInt32> color = m_converter.ResolveColor(fill.m_fg_color);
  if (!color && pattern.find("gray") != std::string::npos) color = 0xFFD9D9D9u;
  return color;
}

bool FlowSheetBuilder::EdgeDraws(const std::optional<FlowBorderEdge>& edge) {
  if (!edge || edge->m_style == 0) return false;
  const StringRef style = EnumToToken(static_cast<UInt16>(edge->m_style));
  return !style.IsEmpty() && style != StringRef("none");
}

void FlowSheetBuilder::FillCell(Layout::SimpleTableCell& cell, const FlowCell* source, UInt32 row, UInt32 column,
                                double width_points, bool show_grid, const Excel::CellRoom& room) {
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  // The format: the cell's, else its row's or column's.
  std::optional<UInt32> style_index;
  if (source != nullptr) style_index = source->m_style;
  if (!style_index) {
    if (const FlowRow* r = m_sheet.m_data->FindRow(row); r && r->m_style) style_index = r->m_style;
  }
  if (!style_index) {
    for (const FlowColumn& c : m_sheet.m_columns)
      if (column >= c.m_min && column <= c.m_max && c.m_style) style_index = c.m_style;
  }
  // Cells of one format index share its resolved record.
  UInt32 slot = std::numeric_limits<UInt32>::max();
  const FlowCellFormat* own = style_index ? styles.CellFormat(*style_index) : nullptr;
  const size_t index = own != nullptr ? static_cast<size_t>(*style_index) + 1 : 0;
  if (index < m_slot_by_format.size()) slot = m_slot_by_format[index];
  if (slot == std::numeric_limits<UInt32>::max()) {
    slot = m_formats.Intern(own != nullptr ? styles.Resolve(*own) : FlowCellFormat());
    if (index >= m_slot_by_format.size()) m_slot_by_format.resize(index + 1, std::numeric_limits<UInt32>::max());
    m_slot_by_format[index] = slot;
  }
  const FlowCellFormat format = m_formats.At(slot);

  const std::vector<TableStyleLayer> layers =
      m_sheet.m_data->m_tables.empty() && m_sheet.m_data->m_pivot_tables.empty() ? std::vector<TableStyleLayer>()
                                                                                 : TableStyleLayers(row, column);
  bool own_fill = false;
  const bool text_only = m_merge_window && m_merge_window->text_only;
  // Without table styles or conditional formats, the fill and borders of a
  // cell come from its format alone: the table's first cell of a format
  // gives them to the others, which share its interned values instead of
  // editing and hashing their own.
  const ConditionalCellResult* cf = m_conditional.Find(row, column);
  BoxTemplate* box = nullptr;
  if (layers.empty() && cf == nullptr && !text_only) {
    if (slot >= m_box_templates.size()) m_box_templates.resize(static_cast<size_t>(slot) + 1);
    box = &m_box_templates[slot];
    if (box->seen) {
      if (box->cell != nullptr) {
        cell.SetCellFlags(box->flags);
        cell.GetOrCreateBorders().CopyFrom(box->cell->BoxBorderHandle());
      }
      box = nullptr;
    } else {
      box->seen = true;
    }
  }
  UInt8 box_flags = 0;
  const auto set_flags = [&](UInt8 mask) {
    cell.SetCellFlags(mask);
    box_flags |= mask;
  };
  const bool edit_box = box != nullptr || cf != nullptr || !layers.empty();
  // Fill.
  if (const FlowFill* fill = text_only || !edit_box ? nullptr : styles.Fill(format.m_fill_id)) {
    if (const std::optional<UInt32> color = FillColor(*fill)) {
      own_fill = true;
      set_flags(1);
      cell.EditBorders().SetBackground(*color | 0xFF000000u);
    }
  }
  if (!own_fill && !text_only && !layers.empty()) {
    // A differential fill's colour is its background colour.
    std::optional<UInt32> color;
    for (const TableStyleLayer& layer : layers)
      if (layer.dxf->m_fill)
        if (std::optional<UInt32> c = m_converter.ResolveColor(layer.dxf->m_fill->m_bg_color.m_rgb || layer.dxf->m_fill->m_bg_color.m_theme ||
                                                                       layer.dxf->m_fill->m_bg_color.m_indexed
                                                                   ? layer.dxf->m_fill->m_bg_color
                                                                   : layer.dxf->m_fill->m_fg_color))
          color = c;
    if (color) {
      cell.SetCellFlags(1);
      cell.EditBorders().SetBackground(*color | 0xFF000000u);
    }
  }
  // Conditional formats lie over the cell's own: the first rule that holds
  // wins, so they are laid from the last.
  const FlowBorder* cf_border = nullptr;
  const std::string* cf_code = nullptr;
  if (cf != nullptr) {
    std::optional<UInt32> color;
    for (auto it = cf->m_formats.rbegin(); it != cf->m_formats.rend(); ++it) {
      if (it->m_color) {
        if ((*it->m_color >> 24) != 0) color = *it->m_color;
        continue;
      }
      if (it->m_format == nullptr) continue;
      if (it->m_format->m_border) cf_border = &*it->m_format->m_border;
      if (it->m_format->m_number_format_code != "General") cf_code = &it->m_format->m_number_format_code;
      if (!it->m_format->m_fill) continue;
      const FlowFill& f = *it->m_format->m_fill;
      if (f.m_pattern_type && EnumToToken(static_cast<UInt16>(*f.m_pattern_type)) == StringRef("none")) continue;
      // A differential fill's colour is its background colour.
      const bool bg = f.m_bg_color.m_rgb || f.m_bg_color.m_theme || f.m_bg_color.m_indexed;
      if (std::optional<UInt32> c = m_converter.ResolveColor(bg ? f.m_bg_color : f.m_fg_color)) color = c;
    }
    if (color && !text_only) {
      cell.SetCellFlags(1);
      cell.EditBorders().SetBackground(*color | 0xFF000000u);
    }
    if (source != nullptr && !text_only && (cf->m_data_bar || cf->m_icon)) {
      CellDrawing d;
      d.x = m_cell_x, d.y = m_cell_y, d.width = width_points, d.height = room.height, d.result = cf;
      m_cell_drawings.push_back(std::move(d));
    }
  }
  // Borders.
  const FlowBorder* border = styles.Border(format.m_border_id);
  FlowBorder merged;
  if (cf_border != nullptr) {
    // A rule's border replaces the sides it draws.
    if (border != nullptr) merged = *border;
    if (cf_border->m_left) merged.m_left = cf_border->m_left;
    if (cf_border->m_top) merged.m_top = cf_border->m_top;
    if (cf_border->m_right) merged.m_right = cf_border->m_right;
    if (cf_border->m_bottom) merged.m_bottom = cf_border->m_bottom;
    border = &merged;
  }
  const double grid_width = m_grid_width;
  static const UInt8 kBit[4] = {2, 4, 8, 16};
  for (Int32 side = 0; side < (text_only || !edit_box ? 0 : 4); ++side) {
    const std::optional<FlowBorderEdge>* edge = nullptr;
    if (border != nullptr) edge = side == 0 ? &border->m_left : side == 1 ? &border->m_top : side == 2 ? &border->m_right : &border->m_bottom;
    if (edge && EdgeDraws(*edge)) {
      const std::string style = EnumToToken(static_cast<UInt16>((*edge)->m_style)).ToStdString();
      FlowColor color = (*edge)->m_color;
      if (!color.m_rgb && !color.m_auto && !color.m_indexed && !color.m_theme) color.m_auto = 0xFF000000u;
      const UInt32 argb = m_converter.ResolveColor(color).value_or(0xFF000000u);
      set_flags(kBit[side]);
      Layout::SimpleBorder& b = cell.EditBorders().GetBorder(side);
      b.SetThickness(std::max(1, To40((*edge)->m_width.value_or(0.5) * m_scale))).SetColor(argb).SetStyle(SimpleBorderStyle(style));
    } else if (const FlowBorderEdge* table_edge = [&]() -> const FlowBorderEdge* {
                 const FlowBorderEdge* found = nullptr;
                 for (const TableStyleLayer& layer : layers) {
                   if (!layer.dxf->m_border) continue;
                   const FlowBorder& tb = *layer.dxf->m_border;
                   const std::optional<FlowBorderEdge>& outer = side == 0 ? tb.m_left : side == 1 ? tb.m_top : side == 2 ? tb.m_right : tb.m_bottom;
                   const std::optional<FlowBorderEdge>& inner = side == 0 || side == 2 ? tb.m_vertical : tb.m_horizontal;
                   const std::optional<FlowBorderEdge>& e = layer.outer[side] ? outer : inner;
                   if (e && e->m_style != 0) found = &*e;
                 }
                 return found;
               }()) {
      const std::string tstyle = EnumToToken(static_cast<UInt16>(table_edge->m_style)).ToStdString();
      if (tstyle != "none") {
        FlowColor color = table_edge->m_color;
        if (!color.m_rgb && !color.m_auto && !color.m_indexed && !color.m_theme) color.m_auto = 0xFF000000u;
        set_flags(kBit[side]);
        Layout::SimpleBorder& b = cell.EditBorders().GetBorder(side);
        b.SetThickness(std::max(1, To40(table_edge->m_width.value_or(BorderWidthOf(tstyle)) * m_scale)))
            .SetColor(m_converter.ResolveColor(color).value_or(0xFF000000u))
            .SetStyle(SimpleBorderStyle(tstyle));
      }
    } else if (show_grid) {
      set_flags(kBit[side]);
      Layout::SimpleBorder& b = cell.EditBorders().GetBorder(side);
      b.SetThickness(To40(std::clamp(grid_width, 0.0, 10.0))).SetColor(0xFFC0C0C0u).SetStyle(Layout::Single);
    }
  }
  if (box != nullptr && box_flags != 0) {
    box->cell = &cell;
    box->flags = box_flags;
  }
  if (!m_sparkline_at.empty() && !text_only)
    if (std::optional<SparklineShape> line = SparklineAt(row, column)) {
      CellDrawing d;
      d.x = m_cell_x, d.y = m_cell_y, d.width = width_points, d.height = room.height;
      d.sparkline = std::move(line);
      m_cell_drawings.push_back(std::move(d));
    }
  if (source == nullptr || (cf != nullptr && cf->m_value_hidden)) return;
  const FlowFormattedValue value = FormatCell(*source, row, cf_code);
  if (value.text.empty()) return;

  // Alignment: General puts numbers right, booleans and errors in the centre.
  UInt8 justification = value.is_number ? 2 : value.is_bool_or_error ? 3 : 1;
  if (format.m_alignment) {
    switch (format.m_alignment->m_horizontal) {
      case HorizontalAlignment::Left: justification = 1; break;
      case HorizontalAlignment::Right: justification = 2; break;
      case HorizontalAlignment::Center:
      case HorizontalAlignment::CenterContinuous: justification = 3; break;
      case HorizontalAlignment::Justify: justification = 4; break;
      case HorizontalAlignment::Distributed: justification = 3; break;
      default: break;
    }
  }
  const bool wrap = format.m_alignment && format.m_alignment->m_wrap;
  cell.SetNoWrap(!wrap);
  if (m_cell_paragraph_base == nullptr) {
    auto base_style = std::make_shared<Layout::SimpleParagraphStyle>();
    if (const Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle()) base_style->CopyFrom(*base);
    base_style->SetSpaceBefore(0);
    base_style->SetSpaceAfter(0);
    // Cells wrap at spaces only.
    base_style->SetSuppressAutoHyphens(true);
    m_cell_paragraph_base = std::move(base_style);
  }
  Layout::SimpleParagraphStyle ps(*m_cell_paragraph_base);
  ps.SetJustification(justification);
  // A text that does not wrap stays on its line and runs past the cell's
  // edge; only its own line breaks start new lines. A formatted number too
  // wide for its cell shows as "#" across it instead.
  if (!wrap) {
    const bool hashes = value.is_number && !value.general && !(format.m_alignment && format.m_alignment->m_shrink);
    ps.SetLineBreakingRule(hashes ? kHashSignsWhenTooWide : kManualLineBreaks);
  }
  ps.SetFontFace("Calibri");
  ps.SetFontSize(11);
  const FlowFont* font = styles.Font(format.m_font_id);
  if (font == nullptr && !styles.m_fonts.empty()) font = &styles.m_fonts[0];
  double size = 11;
  if (font != nullptr) {
    ApplyCellFont(font->m_run_properties, ps);
    if (font->m_run_properties.HasA(FlowRunProperties::kSetFontSize)) size = font->m_run_properties.m_font_size;
    if (font->m_color)
      if (std::optional<UInt32> c = m_converter.ResolveColor(*font->m_color)) ps.SetColor(Layout::ColorValue{*c | 0xFF000000u, false});
  }
  // Table styles set what the cell's own font leaves at the workbook default.
  if (!format.m_font_id || *format.m_font_id == 0) {
    for (const TableStyleLayer& layer : layers) {
      if (!layer.dxf->m_font) continue;
      const FlowFont& tf = *layer.dxf->m_font;
      ApplyCellFont(tf.m_run_properties, ps);
      if (tf.m_color)
        if (std::optional<UInt32> c = m_converter.ResolveColor(*tf.m_color)) ps.SetColor(Layout::ColorValue{*c | 0xFF000000u, false});
    }
  }
  ps.SetFontSize(size * m_scale);
  if (value.color) ps.SetColor(Layout::ColorValue{*value.color | 0xFF000000u, false});
  if (cf != nullptr) {
    for (auto it = cf->m_formats.rbegin(); it != cf->m_formats.rend(); ++it) {
      if (it->m_format == nullptr || !it->m_format->m_font) continue;
      const FlowFont& f = *it->m_format->m_font;
      // A rule's font changes its style and colour, never its face or size.
      FlowRunProperties r = f.m_run_properties;
      r.m_set_mask_a &= ~FlowRunProperties::kSetFontSize;
      r.m_set_mask_b &= ~FlowRunProperties::kSetAsciiFont;
      ApplyRunPropertiesToStyle(r, ps);
      if (f.m_color)
        if (std::optional<UInt32> c = m_converter.ResolveColor(*f.m_color)) ps.SetColor(Layout::ColorValue{*c | 0xFF000000u, false});
    }
  }
  if (format.m_alignment && format.m_alignment->m_indent > 0 && (justification == 1 || justification == 2)) {
    const double indent = format.m_alignment->m_indent * 3 * m_digit_width40 * 0.025 * m_scale;
    if (justification == 1) ps.SetStartIndent(indent);
    else ps.SetEndIndent(indent);
  }
  if (format.m_alignment && format.m_alignment->m_shrink && !format.m_alignment->m_wrap && width_points > 0) {
    // Shrink to fit: the font gets smaller until the text fits the cell.
    const double text = TextWidth(value.text, ps);
    const double room = width_points - 2 * kCellPadX * m_scale;
    if (text > room && room > 0) ps.SetFontSize(std::max(1.0, size * m_scale * room / text));
  }
  const bool rich = source->m_rich != nullptr && !value.color;
  std::string shown = value.text;
  const bool turned = format.m_alignment && format.m_alignment->m_rotation != 0;
  const bool shrink = format.m_alignment && format.m_alignment->m_shrink;
  if (m_merge_window && !turned) {
    const VerticalAlignment v = format.m_alignment ? format.m_alignment->m_vertical : VerticalAlignment::Bottom;
    FillMergeWindow(cell, ps, shown, justification, wrap, v == VerticalAlignment::Bottom ? 2 : v == VerticalAlignment::Center ? 1 : 0,
                    width_points, room.height);
    return;
  }
  if (value.general && !wrap && !shrink && !turned && width_points > 0) {
    // A General number too wide for its cell loses decimals, then turns
    // scientific, and shows "#" only when no form fits, as the sheet shows
    // it on screen.
    const double inner = width_points - 2 * kCellPadX * m_scale - ps.GetStartIndent() - ps.GetEndIndent();
    const auto fits = [&](const std::string& t) { return TextWidth(t, ps) <= inner; };
    if (!fits(shown)) {
      const std::string fitted = FitGeneralNumber(
          value.number, m_converter.Locale().Conventions().m_decimal_separator.ToStdString(), fits);
      if (!fitted.empty()) {
        shown = fitted;
      } else {
        ps.SetLineBreakingRule(kHashSignsWhenTooWide);
      }
    }
  }
  bool shifted = false;  // a cut centred text moved by its indents
  if (!wrap && !shrink && !turned && !rich && !value.is_number && width_points > 0 &&
      shown.find_first_of("\r\n") == std::string::npos) {
    // A text wider than its cell and the empty cells beside it is cut at
    // their edges, as a printed sheet clips it.
    const double pad = kCellPadX * m_scale;
    const double start_indent = ps.GetStartIndent(), end_indent = ps.GetEndIndent();
    const double text_width = TextWidth(shown, ps);
    const double inner = width_points - 2 * pad - start_indent - end_indent;
    if (text_width > inner) {
      double start = pad + start_indent, from = -room.free_left, to = width_points + room.free_right;
      if (justification == 2) {
        start = width_points - pad - end_indent - text_width;
      } else if (justification == 3) {
        start = pad + (width_points - 2 * pad - text_width) / 2;
        // The text runs as far to each side as the closer obstacle lets
        // it, and shows on this page up to the page's edges.
        const double side = std::min(room.free_left + room.past_left, room.free_right + room.past_right);
        from = -std::min(side, room.free_left), to = width_points + std::min(side, room.free_right);
      }
      if (start < from - 0.01 || start + text_width > to + 0.01) {
        size_t first = 0;
        const std::string whole = shown;
        shown = VisibleText(whole, ps, from - start, to - start, &first);
        if (justification == 3) {
          // The part left keeps its place: its centre is moved by indents,
          // as the cell centres what it holds. Both indents move, one of
          // them below zero, so the line keeps its room: a line with less
          // room than none is set from its start, not centred.
          // Spaces that end a line hang past it: the line is centred
          // without them.
          while (!shown.empty() && shown.back() == ' ') shown.pop_back();
          const double centre = start + TextWidth(StringRef(whole.data(), static_cast<UInt32>(first)), ps) +
                                TextWidth(shown, ps) / 2;
          const double shift = centre - width_points / 2;
          if (std::abs(shift) > 0.01) {
            ps.SetStartIndent(ps.GetStartIndent() + shift);
            ps.SetEndIndent(ps.GetEndIndent() - shift);
            shifted = true;
          }
        }
      }
      if (room.to_edge >= 0) m_overhang = std::max(m_overhang, start + text_width - width_points - room.to_edge);
    }
  }
  const UInt32 rotation = turned ? format.m_alignment->m_rotation : 0;
  if (rotation == 255 && !rich) {
    // Stacked text: one character a line, centred unless aligned
    // otherwise.
    std::string stacked;
    for (size_t i = 0; i < shown.size();) {
      size_t n = 1;
      while (i + n < shown.size() && (static_cast<unsigned char>(shown[i + n]) & 0xC0) == 0x80) ++n;
      if (!stacked.empty()) stacked += '\n';
      stacked.append(shown, i, n);
      i += n;
    }
    shown = std::move(stacked);
    if (format.m_alignment->m_horizontal == HorizontalAlignment::General) {
      justification = 3;
      ps.SetJustification(3);
    }
    ps.SetLineBreakingRule(kManualLineBreaks);
  }
  if ((rotation == 90 || rotation == 180) && !rich && room.height > 0) {
    // A right-angle turn: the line is laid out upright, as long as the
    // cell is high, and turned onto the cell over the page. Along the line
    // it sits by the vertical alignment; across, by the horizontal one
    // (General: upward text at the cell's end, downward at its start).
    const VerticalAlignment v = format.m_alignment->m_vertical;
    const bool up = rotation == 90;
    UInt8 along = 3;
    if (v == VerticalAlignment::Bottom) along = up ? 1 : 2;
    else if (v == VerticalAlignment::Top) along = up ? 2 : 1;
    ps.SetJustification(along);
    ps.SetLineBreakingRule(kManualLineBreaks);
    Int32 across = up ? 2 : 1;  // 1 start, 2 end, 3 centre of the cell's width
    switch (format.m_alignment->m_horizontal) {
      case HorizontalAlignment::Left: across = 1; break;
      case HorizontalAlignment::Right: across = 2; break;
      case HorizontalAlignment::Center:
      case HorizontalAlignment::CenterContinuous:
      case HorizontalAlignment::Distributed: across = 3; break;
      default: break;
    }
    CellDrawing d;
    d.x = m_cell_x, d.y = m_cell_y, d.width = width_points, d.height = room.height;
    d.turned_text = shown;
    if (wrap) {
      // Wrapped, the lines are as long as the row's own height and stack
      // across the cell's width.
      const double length = room.height / std::max(0.01, m_vertical_factor) - 2.0 * m_scale;
      const std::vector<std::string> lines = WrapLines(shown, ps, std::max(1.0, length));
      d.turned_text.clear();
      for (const std::string& l : lines) d.turned_text += (d.turned_text.empty() ? "" : "\n") + l;
      d.line_count = std::max<Int32>(1, static_cast<Int32>(lines.size()));
    }
    d.turned_style = doc.GetStyleManager().CreateParagraphStyle(ps);
    d.turn = up ? 90 : -90;
    d.across = across;
    d.line_height = ps.GetFontSize() * 1.22;
    m_cell_drawings.push_back(std::move(d));
    return;
  }
  if (turned && rotation != 255) {
    // Lines turn up by 1 to 89 degrees, down by 91 to 179 (less 90); the
    // flow lines turn by less than a right angle.
    const UInt32 r = rotation;
    // The flow angle turns clockwise on the page.
    if (r < 90) ps.SetExcelLineAngle(static_cast<UInt8>(static_cast<Int8>(-static_cast<Int32>(r))));
    else if (r > 90 && r < 180) ps.SetExcelLineAngle(static_cast<UInt8>(r - 90));
  }
  // Cells of one format share their paragraph style: what it is made of is
  // its key, cheaper than the style manager's own hashing of it.
  std::string& style_key = m_style_key;
  style_key.clear();
  const auto put = [&style_key](const auto& v) { style_key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(slot);
  for (const TableStyleLayer& layer : layers) put(layer.dxf);
  put(justification);
  put(value.color.value_or(0));
  put(value.color.has_value());
  put(ps.GetFontSize());
  put(ps.GetExcelLineAngle());
  put(wrap);
  if (shifted) {
    put(ps.GetStartIndent());
    put(ps.GetEndIndent());
  }
  if (cf != nullptr)
    for (const AppliedConditionalFormat& e : cf->m_formats) put(e.m_format);
  const auto style_for = [&](const std::string& key) {
    if (auto it = m_paragraph_styles.find(key); it != m_paragraph_styles.end()) return it->second;
    if (m_paragraph_styles.size() >= 4096) m_paragraph_styles.clear();
    return m_paragraph_styles.emplace(key, doc.GetStyleManager().CreateParagraphStyle(ps)).first->second;
  };
  Layout::SimpleParagraph* p = cell.AddParagraph(style_for(style_key), 0, Layout::Where(-1));
  if (rich) {
    for (const FlowRichRun& run : source->m_rich->m_runs) {
      if (!run.m_font) {
        AppendScriptRuns(*p, run.m_text, font, nullptr, true);
        continue;
      }
      Layout::SimpleTextStyle ts;
      ApplyRunPropertiesToStyle(run.m_font->m_run_properties, ts);
      if (run.m_font->m_run_properties.HasA(FlowRunProperties::kSetFontSize))
        ts.SetFontSize(run.m_font->m_run_properties.m_font_size * m_scale);
      if (run.m_font->m_color)
        if (std::optional<UInt32> c = m_converter.ResolveColor(*run.m_font->m_color))
          ts.SetColor(Layout::ColorValue{*c | 0xFF000000u, false});
      AppendScriptRuns(*p, run.m_text, &*run.m_font, &ts, true);
    }
  } else {
    AppendScriptRuns(*p, shown, font, nullptr, false);
  }
  // The flow cell puts its text at the top; a sheet's cells hold theirs at
  // the bottom unless their alignment says otherwise, so the text is moved
  // down by the room it leaves.
  const VerticalAlignment vertical = format.m_alignment ? format.m_alignment->m_vertical : VerticalAlignment::Bottom;
  if (room.height > 0 && (vertical == VerticalAlignment::Bottom || vertical == VerticalAlignment::Center)) {
    const double inner = room.height - 2.0 * m_scale;
    double text_height = 0;
    const bool one_line_text = !turned && !rich && shown.find_first_of("\r\n") == std::string::npos;
    if (one_line_text && !wrap) {
      text_height = LineHeight(ps, *p);
    } else if (one_line_text && FitsOneLine(shown, ps, width_points - 2 * kCellPadX * m_scale)) {
      // A wrapped text that fits its cell well is one line, as high as
      // any other line of its font.
      text_height = LineHeight(ps, *p);
    } else {
      const Layout::PaddingX4 extent =
          doc.EstimateElementSize(*p, To40(std::max(1.0, width_points - 2 * kCellPadX * m_scale)), 0x3fffffff).extent;
      text_height = (extent.down - std::min(extent.up, 0)) * 0.025;
    }
    double space = inner - text_height;
    if (vertical == VerticalAlignment::Center) space /= 2;
    if (space > 0.05) {
      ps.SetSpaceBefore(space);
      put(To40(space));
      p->SetStyleReference(style_for(style_key));
    }
  }
}

FlowRunProperties FlowSheetBuilder::ScriptFaces(const FlowFont& font) const {
  FlowRunProperties faces;
  const std::string& own = font.m_run_properties.m_ascii_font;
  faces.m_ascii_font = faces.m_high_ansi_font = faces.m_east_asian_font = faces.m_complex_font = own;
  if (font.m_scheme) {
    const StringRef scheme = EnumToToken(static_cast<UInt16>(*font.m_scheme));
    if (scheme == StringRef("major") || scheme == StringRef("minor")) {
      const bool major = scheme == StringRef("major");
      if (!m_converter.ThemeTypeface(major, 1).empty()) faces.m_east_asian_font = m_converter.ThemeTypeface(major, 1);
      if (!m_converter.ThemeTypeface(major, 2).empty()) faces.m_complex_font = m_converter.ThemeTypeface(major, 2);
    }
  }
  return faces;
}

void FlowSheetBuilder::AppendScriptRuns(Layout::SimpleParagraph& p, const std::string& text, const FlowFont* font,
                                        const Layout::SimpleTextStyle* base, bool own_run) {
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  const auto add = [&](StringRef piece, StringRef face) {
    if (base == nullptr && face.IsEmpty() && !own_run) {
      p.AppendText(piece);
      return;
    }
    Layout::SimpleTextRun* t = p.AddTextRun(piece);
    if (base == nullptr && face.IsEmpty()) return;
    // A run's style replaces the paragraph's, so a face-only run starts from
    // the cell's size, weight and colour.
    Layout::SimpleTextStyle ts;
    if (base != nullptr) ts = *base;
    else if (const Layout::iParagraphStyle* own = p.GetParagraphStyle()) ts = Layout::SimpleTextStyle(*own, 0);
    if (!face.IsEmpty()) ts.SetFontFace(face);
    t->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(ts);
  };
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (font == nullptr || ascii || !font->m_scheme) {
    add(StringRef(text), StringRef());
    return;
  }
  // Each script takes its own face: a theme font's East Asian text the
  // theme's East Asian face.
  const FlowRunProperties faces = ScriptFaces(*font);
  StringRef rest(text);
  while (!rest.IsEmpty()) {
    StringRef face;
    const StringRef piece = faces.SplitByFont(rest, face, nullptr);
    if (piece.IsEmpty()) break;
    add(piece, face == StringRef(faces.m_ascii_font) ? StringRef() : face);
  }
}

std::vector<std::string> FlowSheetBuilder::WrapLines(const std::string& text, const Layout::SimpleParagraphStyle& style,
                                                     double width) {
  std::vector<std::string> lines;
  const auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  const auto next_char = [](const std::string& s, size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string para = text.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    std::string line;
    // The line's width with and without its trailing spaces: each piece is
    // measured once, as the line grows by it.
    double line_width = 0, line_trimmed = 0;
    for (size_t i = 0; i < para.size();) {
      // The next piece ends after a run of spaces or after a hyphen.
      size_t j = i;
      while (j < para.size() && para[j] != ' ' && para[j] != '-') ++j;
      if (j < para.size() && para[j] == '-') ++j;
      const size_t word_end = j;  // i itself for a run of spaces alone
      while (j < para.size() && para[j] == ' ') ++j;
      const StringRef word(para.data() + i, word_end - i);
      const double word_width = word.IsEmpty() ? 0 : TextWidth(word, style);
      const double with_word = word.IsEmpty() ? line_trimmed : line_width + word_width;
      if (with_word <= width) {
        line.append(para, i, j - i);
        line_trimmed = with_word;
        line_width += word_width + (j > word_end ? TextWidth(StringRef(para.data() + word_end, j - word_end), style) : 0);
        i = j;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(trimmed(line));
        line.clear();
        line_width = line_trimmed = 0;
        continue;
      }
      // A word longer than the line breaks where the line ends, after at
      // least one character.
      size_t k = next_char(para, i);
      double prefix = TextWidth(StringRef(para.data() + i, k - i), style);
      for (size_t n = next_char(para, k); n <= j; n = next_char(para, n)) {
        prefix += TextWidth(StringRef(para.data() + k, n - k), style);
        if (prefix > width) break;
        k = n;
      }
      lines.push_back(para.substr(i, k - i));
      i = k;
    }
    lines.push_back(trimmed(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

void FlowSheetBuilder::FillMergeWindow(Layout::SimpleTableCell& cell, const Layout::SimpleParagraphStyle& style,
                                       const std::string& text, UInt8 justification, bool wrap, Int32 vertical,
                                       double width_points, double height_points) {
  const MergeWindow& w = *m_merge_window;
  Layout::SimpleFlowDocument& doc = *m_converter.GetRawFlowDoc();
  const double pad_x = kCellPadX * m_scale, pad_y = 1.0 * m_scale;
  const double start_indent = style.GetStartIndent(), end_indent = style.GetEndIndent();
  const double inner = std::max(1.0, w.width - 2 * pad_x - start_indent - end_indent);
  std::vector<std::string> lines;
  if (wrap) {
    lines = WrapLines(text, style, inner);
  } else {
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      if (end == text.size()) break;
      start = end + 1;
    }
  }
  // One line's height, from a paragraph of the style in no section.
  Layout::SimpleParagraph* probe = doc.InsertParagraph(nullptr);
  probe->SetStyleReference(doc.GetStyleManager().CreateParagraphStyle(style));
  probe->AppendText("X");
  const double line = LineHeight(style, *probe);
  Layout::SimpleFlowDocument::DestroyElement(probe);
  if (line <= 0) return;
  const double total = line * static_cast<double>(lines.size());
  // A text taller than its range starts at the range's top.
  const double top = std::max(pad_y, vertical == 0   ? pad_y
                                     : vertical == 1 ? (w.height - total) / 2
                                                     : w.height - pad_y - total);
  cell.SetNoWrap(true);
  // Where the cell's next paragraph starts, from the window's top.
  double cursor = pad_y;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double y = top + static_cast<double>(i) * line - w.top;
    // A line shows on the page that holds its middle.
    if (y + line / 2 < 0 || y + line / 2 >= height_points || lines[i].empty()) continue;
    const std::string& l = lines[i];
    const double tw = TextWidth(l, style);
    double x = justification == 2   ? w.width - pad_x - end_indent - tw
               : justification == 3 ? pad_x + start_indent + (inner - tw) / 2
                                    : pad_x + start_indent;
    std::string shown = l;
    if (x < w.left || x + tw > w.left + width_points) {
      size_t first = 0;
      shown = VisibleText(l, style, w.left - x, w.left + width_points - x, &first);
      x += TextWidth(StringRef(l.data(), first), style);
    }
    if (shown.empty()) continue;
    Layout::SimpleParagraphStyle ps(style);
    ps.SetJustification(1);
    // The first character shown may start before the window's edge.
    ps.SetStartIndent(x - w.left - pad_x);
    ps.SetEndIndent(0);
    ps.SetLineBreakingRule(kManualLineBreaks);
    const double before = std::max(0.0, y - cursor);
    ps.SetSpaceBefore(before);
    cursor += before + line;
    Layout::SimpleParagraph* p = cell.AddParagraph(doc.GetStyleManager().CreateParagraphStyle(ps), 0, Layout::Where(-1));
    p->AppendText(shown);
  }
}

bool FlowSheetBuilder::FitsOneLine(const std::string& text, const Layout::SimpleParagraphStyle& style, double room) {
  // Plain characters only: their widths add up from the font's advances,
  // and a margin covers what pairs of them may add.
  for (const char c : text)
    if (c < 0x20 || c >= 0x7F) return false;
  if (text.find_first_not_of(' ') == std::string::npos) return false;
  return TextWidth(text, style) * 1.02 + 0.5 <= room - style.GetStartIndent() - style.GetEndIndent();
}

double FlowSheetBuilder::LineHeight(const Layout::SimpleParagraphStyle& style, const Layout::SimpleParagraph& line) {
  // One line's height depends on the font alone: measured once per font.
  std::string& key = m_font_key;
  const StringRef face = style.GetFontFace();
  key.assign(face.Data() != nullptr ? face.Data() : "", face.Size());
  key += '\x1f';
  AppendMeasure(key, style.GetFontSize());
  key += '\x1f';
  key += style.GetBold() ? '1' : '0';
  key += style.GetItalic() ? '1' : '0';
  for (const auto& [k, h] : m_line_heights)
    if (k == key) return h;
  const Layout::PaddingX4 extent = m_converter.GetRawFlowDoc()->EstimateElementSize(line).extent;
  const double h = (extent.down - std::min(extent.up, 0)) * 0.025;
  if (m_line_heights.size() < 256) m_line_heights.emplace_back(key, h);
  return h;
}

const FlowTableStyle* FlowSheetBuilder::FindTableStyle(const std::string& name,
                                                       const FlexVector<FlowDifferentialFormat>*& dxfs) {
  dxfs = nullptr;
  // The workbook's own styles first; their elements already point at their
  // formats.
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  for (const FlowTableStyle& style : styles.m_table_styles.m_styles)
    if (style.m_name && style.m_name->ToStdString() == name) return &style;
  for (const auto& [key, preset] : m_presets) {
    if (key != name) continue;
    if (!preset) return nullptr;
    const auto* p = static_cast<const PresetTableStyle*>(preset.get());
    dxfs = &p->GetData()->m_dxfs;
    return p->GetData()->m_table_styles.m_styles.Size() > 0 ? &p->GetData()->m_table_styles.m_styles[0] : nullptr;
  }
  std::shared_ptr<PresetTableStyle> made = CreatePresetTableStyleByName(name);
  m_presets.emplace_back(name, made);
  if (!made) {
    m_converter.Warn("Table style \"" + name + "\" is unknown; its tables show their cells' own formats");
    return nullptr;
  }
  dxfs = &made->GetData()->m_dxfs;
  return made->GetData()->m_table_styles.m_styles.Size() > 0 ? &made->GetData()->m_table_styles.m_styles[0] : nullptr;
}

std::vector<FlowSheetBuilder::TableStyleLayer> FlowSheetBuilder::TableStyleLayers(UInt32 row, UInt32 column) {
  std::vector<TableStyleLayer> layers;
  const FlowSheetData& data = *m_sheet.m_data;
  for (size_t i = 0; i < data.m_tables.size() + data.m_pivot_tables.size(); ++i) {
    const Excel::FlowTable& t =
        i < data.m_tables.size() ? data.m_tables[i] : data.m_pivot_tables[i - data.m_tables.size()];
    if (row < t.m_first_row || row > t.m_last_row || column < t.m_first_column || column > t.m_last_column) continue;
    if (!t.m_has_style_info || t.m_style_name.empty()) continue;
    const FlexVector<FlowDifferentialFormat>* dxfs = nullptr;
    const FlowTableStyle* style = FindTableStyle(t.m_style_name, dxfs);
    if (style == nullptr) continue;
    const auto element = [&](const char* type, UInt32& size) -> const FlowDifferentialFormat* {
      const UInt32 token = EnumFromToken(type, static_cast<UInt32>(std::strlen(type)));
      auto it = style->m_elements.find(token);
      if (it == style->m_elements.end() || !it->second.m_dxf) return nullptr;
      size = std::max<UInt32>(it->second.m_size.value_or(1), 1);
      if (it->second.m_dxf->second != nullptr) return it->second.m_dxf->second;
      const UInt32 id = it->second.m_dxf->first;
      return dxfs != nullptr && id < dxfs->Size() ? &(*dxfs)[id] : nullptr;
    };
    const bool header = t.m_header_rows > 0 && row < t.m_first_row + t.m_header_rows;
    const bool totals = t.m_totals_rows > 0 && row == t.m_last_row;
    const UInt32 data_first = t.m_first_row + t.m_header_rows;
    const auto add = [&](const char* type, bool applies) {
      UInt32 size = 1;
      if (!applies) return;
      if (const FlowDifferentialFormat* d = element(type, size)) {
        TableStyleLayer layer;
        layer.dxf = d;
        layer.outer[0] = column == t.m_first_column;
        layer.outer[1] = row == t.m_first_row;
        layer.outer[2] = column == t.m_last_column;
        layer.outer[3] = row == t.m_last_row;
        layers.push_back(layer);
      }
    };
    add("wholeTable", true);
    if (t.m_show_column_stripes && !header && !totals) {
      UInt32 s1 = 1, s2 = 1;
      element("firstColumnStripe", s1);
      element("secondColumnStripe", s2);
      const UInt32 k = (column - t.m_first_column) % (s1 + s2);
      add(k < s1 ? "firstColumnStripe" : "secondColumnStripe", true);
    }
    if (t.m_show_row_stripes && !header && !totals && row >= data_first) {
      UInt32 s1 = 1, s2 = 1;
      element("firstRowStripe", s1);
      element("secondRowStripe", s2);
      const UInt32 k = (row - data_first) % (s1 + s2);
      add(k < s1 ? "firstRowStripe" : "secondRowStripe", true);
    }
    add("firstColumn", t.m_show_first_column && column < t.m_first_column + t.m_first_columns);
    add("lastColumn", t.m_show_last_column && column == t.m_last_column);
    // A pivot table's rows of outer items: their labels as subheadings,
    // the whole row as the subtotal it shows (levels past the third as the
    // third).
    if (const size_t k = row - t.m_first_row; k < t.m_subheading_levels.size()) {
      static const char* const kSubheadings[] = {"firstRowSubheading", "secondRowSubheading", "thirdRowSubheading"};
      static const char* const kSubtotals[] = {"firstSubtotalRow", "secondSubtotalRow", "thirdSubtotalRow"};
      if (const UInt8 level = t.m_subheading_levels[k]; level > 0)
        add(kSubheadings[std::min<UInt8>(level, 3) - 1], column < t.m_first_column + t.m_first_columns);
      if (const UInt8 level = k < t.m_subtotal_levels.size() ? t.m_subtotal_levels[k] : 0; level > 0)
        add(kSubtotals[std::min<UInt8>(level, 3) - 1], true);
    }
    add("headerRow", header);
    add("totalRow", totals);
    break;
  }
  return layers;
}

void FlowSheetBuilder::BuildHeadersFooters(Layout::DocumentSection& section, Int32 index, Int32 total,
                                           double page_height, double header_distance, double footer_distance) {
  if (!m_sheet.m_header_footer) return;
  const FlowHeaderFooter& hf = *m_sheet.m_header_footer;
  SheetPageContext context;
  if (m_sheet.m_margins.m_header) context.header_distance = *m_sheet.m_margins.m_header;
  if (m_sheet.m_margins.m_footer) context.footer_distance = *m_sheet.m_margins.m_footer;
  const FlowStyleSheet& styles = m_converter.StyleSheet();
  if (!styles.m_fonts.empty()) {
    const FlowRunProperties& r = styles.m_fonts[0].m_run_properties;
    if (!r.m_ascii_font.empty()) context.default_font = r.m_ascii_font;
    if (r.HasA(FlowRunProperties::kSetFontSize)) context.default_size = r.m_font_size;
  }
  if (!context.default_font) context.default_font = "Calibri";
  context.pages_laid_out = total;
  for (const FlowHeaderFooterPicture& p : m_sheet.m_header_footer_pictures)
    context.pictures.push_back(SheetPageContext::Picture{p.m_image, p.m_width, p.m_height, p.m_bytes});
  context.sheet_name = m_sheet.m_name;
  context.file_name = m_converter.FileName();
  context.date_serial = CurrentDateTimeSerial();
  context.theme_colors = m_converter.ThemeColors();
  if (m_sheet.m_page_setup && m_sheet.m_page_setup->m_first_page_number)
    context.first_page_number_base = static_cast<Int32>(std::min<UInt32>(*m_sheet.m_page_setup->m_first_page_number, 1000000)) - 1;

  const auto emit = [&](const std::optional<std::string>& text, Int32 footer, Int32 kind) {
    if (!text) return;
    const std::array<std::string, 3> parts = SplitHeaderFooterSections(*text);
    for (Int32 position = 0; position < 3; ++position) {
      if (parts[position].empty()) continue;
      HdrFtrSection parser;
      parser.Parse(parts[position]);
      HeaderFooterRequest request;
      request.doc = m_converter.GetRawFlowDoc();
      request.section = &section;
      request.position = position + 1;
      request.runs = parser.TakeRuns();
      request.footer = footer;
      request.page_kind = kind;
      request.page_index = index;
      request.sheet = &context;
      Layout::SimpleFloatingBox* box = BuildHeaderFooterSection(request);
      if (box == nullptr) continue;
      // The box is placed from the page's top edge: a header at its distance
      // from the top, a footer so that it ends at its distance from the
      // bottom. The builder's own alignments ignore the distances.
      const Int32 distance = To40(footer ? footer_distance : header_distance);
      // Sideways the sections keep to the page's margins: the left one
      // starts at the left margin, the right one ends at the right margin.
      const Layout::SimpleSectionDescription& page = m_converter.GetPaginationDescription()->SectionDescriptionFor(&section);
      box->SetHorizontalRange(Layout::PageArea::Page);
      box->SetHorizontalAlignment(Layout::AlignmentNone);
      const Int32 margin_left = m_header_margins ? m_header_margins->first : page.margins[0];
      const Int32 margin_right = m_header_margins ? m_header_margins->second : page.margins[2];
      box->SetXPosition(margin_left);
      box->SetWidth(std::max<Int32>(1, page.page_width - margin_left - margin_right));
      box->SetVerticalRange(Layout::PageArea::Page);
      box->SetVerticalAlignment(Layout::AlignmentNone);
      if (footer) {
        const Layout::PaddingX4 extent = m_converter.GetRawFlowDoc()->EstimateElementSize(*box).extent;
        const Int32 height = extent.down - std::min(extent.up, 0);
        box->SetYPosition(To40(page_height) - distance - std::max(height, 0));
      } else {
        box->SetYPosition(distance);
      }
    }
  };
  // Each page is its own section, so the page's own kind is chosen here.
  for (Int32 footer = 0; footer < 2; ++footer) {
    const std::optional<std::string>& first = footer ? hf.m_first_footer : hf.m_first_header;
    const std::optional<std::string>& even = footer ? hf.m_even_footer : hf.m_even_header;
    const std::optional<std::string>& odd = footer ? hf.m_odd_footer : hf.m_odd_header;
    const std::optional<std::string>* chosen = &odd;
    if (hf.m_different_first && index == 0) chosen = &first;
    else if (hf.m_different_odd_even && index % 2 == 1) chosen = &even;
    // The page's kind in the document depends on the pages before it.
    emit(*chosen, footer, 2);
    emit(*chosen, footer, 3);
  }
}

}  // namespace OOXML
}  // namespace kyv
