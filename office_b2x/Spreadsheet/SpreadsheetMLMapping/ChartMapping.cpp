/*
 * Turns the parsed records of one Excel chart into a DrawingML chart part and writes the drawing
 * frame that points to it. AddChartPart refuses a chart with nothing to plot; otherwise
 * ChartMapping writes title, plot area and legend. PlotAreaMapping plans the axes, picks a writer
 * for each chart group that has series, and that writer hands its series to SeriesMapping. The
 * mappings share the chart part's writer and a ChartContext whose next axis id and category format
 * change on the way, so groups must be written before axes. Element order follows the chart schema
 * and must be kept.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ChartMapping.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

namespace X = Spreadsheet::XlsFileFormat;
namespace R = Spreadsheet::XlsFileFormat::Records;
namespace DC = Spreadsheet::XlsFileFormat::DataContainer;
namespace msg = Spreadsheet::XlsFileFormat::msg;

namespace {

const char kNsC[] = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const char kNsA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Num(double v) { return X::Ptg::NumberToText(v); }

// Eight bytes hold the six digits and the terminator, as each UInt8 gives exactly two digits: 255,
// 128, 0 becomes "ff8000".
std::string Hex(UInt8 r, UInt8 g, UInt8 b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", r, g, b);
  return buf;
}

// A chart whose every series names a deleted range (#REF!) for its values
// has nothing to plot: it is left out. In a chart with something to plot,
// such a series keeps its place with the chart's own data.
bool HasErrorReference(const X::Ptg::PtgStack& tokens) {
  // One deleted token is enough, even when other areas of the same reference still exist.
  for (const auto& t : tokens) {
    switch (t.kind) {
      case X::Ptg::PtgKind::RefErr: case X::Ptg::PtgKind::AreaErr: case X::Ptg::PtgKind::RefErr3d:
      case X::Ptg::PtgKind::AreaErr3d:
        return true;
      default: break;
    }
  }
  return false;
}

// A series without SerToCrt belongs to no chart group. Trend lines are stored as such series and
// are picked up by the group writer instead.
bool IsWrittenSeries(const X::SeriesFormatSequence& s) { return s.SerToCrt != nullptr; }

// Whether the series' values name cells that still exist (or are its own).
bool HasPlottableValues(const X::SeriesFormatSequence& s) {
  // Only rt 2, a reference to cells, can be broken. A series with no value entry, or one of
  // another rt, counts as plottable because its points may lie in the chart's own data.
  if (!s.SerToCrt) return false;
  const X::AiSequence* values = s.Ai(1);
  return !values || values->BRAI->rt != 2 || !HasErrorReference(values->BRAI->formula);
}

// The plot order of a series: the one its format stores, else its position.
Int32 PlotOrder(const X::SeriesFormatSequence& s) {
  // An xi of 0xFFFF marks the format of the whole series; other values are the index of a single
  // point. The same convention holds wherever SsSequences are walked below.
  for (const auto& ss : s.SsSequences)
    if (ss->DataFormat->xi == 0xFFFF) return ss->DataFormat->iss;
  return s.order;
}

// A series joins the group whose icrt equals its SerToCrt id. Groups without such a series are
// skipped by the plot area, so no empty group element is written.
bool HasWrittenSeries(const X::ChartFormatsSequence& formats, const X::CrtSequence& crt) {
  for (const auto& s : formats.SeriesFormatSequences)
    if (IsWrittenSeries(*s) && s->SerToCrt->id == crt.ChartFormat->icrt) return true;
  return false;
}

// One value of a cache: a number or a text.
struct CachePoint {
  // Zero-based position within the whole reference. Blank cells use up positions too, so the
  // indices of kept points may have gaps.
  UInt32 idx = 0;
  bool isNumber = false;
  double number = 0;
  std::string text;
};

// count is the number of positions, not of points: A1:A5 with values in A1 and A4 gives count 5
// and two points with idx 0 and 3.
struct Cache {
  UInt32 count = 0;
  std::vector<CachePoint> points;
  std::string formatCode = "General";  // the number format of the first cell
};

// The format code of a number format index: the workbook's own, or the
// built-in one; "General" for the rest.
std::string FormatCode(const DC::WorkBookData& book, UInt16 ixfe) {
  // The workbook's own formats are looked up before the built-in list, so a format stored under a
  // built-in index wins. An ixfe past the cell formats gives "General".
  const auto& styles = book.styleData;
  if (ixfe >= styles.xfs.size()) return "General";
  const UInt16 ifmt = styles.xfs[ixfe].ifmt;
  if (const auto found = styles.formats.find(ifmt); found != styles.formats.end()) return found->second;
  switch (ifmt) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 20: return "h:mm";
    case 22: return "m/d/yyyy h:mm";
    default: return "General";
  }
}

// The base of the chart mappings: the part's writer and both contexts.
class AbstractChartMapping {
public:
  // The writer is fetched in the constructor, so chartContext->chartPart must be set before the
  // first mapping is made. Nested mappings are built from the same two contexts and continue the
  // output where their caller stands.
  AbstractChartMapping(ExcelContext* context, ChartContext* chartContext)
      : m_w(chartContext->chartPart->GetXmlWriter()), m_context(context), m_chartContext(chartContext) {}
  virtual ~AbstractChartMapping() = default;

protected:
  void Start(const char* name) { m_w->WriteStartElement(name); }
  void End() { m_w->WriteEndElement(); }
  void Attr(const char* name, const std::string& value) { m_w->WriteAttribute(name, value); }
  void Val(const char* name, const std::string& value) {
    Start(name);
    Attr("val", value);
    End();
  }
  // Integers widen to Int64 here. A double must go through Num first; passed directly it would
  // convert to Int64 and lose its fraction without an error.
  void Val(const char* name, Int64 value) { Val(name, std::to_string(value)); }
  void Bool(const char* name, bool value) { Val(name, value ? "1" : "0"); }
  void TextElement(const char* name, const std::string& text) {
    Start(name);
    m_w->WriteString(text);
    End();
  }

  // Neither pointer is tested here. IsWritableChart checks both before a part is created, so a
  // chart must pass it before the mappings run.
  const X::ChartFormatsSequence& Formats() const {
    return *m_chartContext->chart->ChartSheetContentSequence->ChartFormatsSequence;
  }
  // May be null when the chart keeps no data of its own; callers test for that.
  const X::SeriesDataSequence* SeriesData() const {
    return m_chartContext->chart->ChartSheetContentSequence->SeriesDataSequence.get();
  }

  b2x_XmlWriter* m_w;
  ExcelContext* m_context;
  ChartContext* m_chartContext;
};

// Fills and lines of chart elements from their area and line formats;
// automatic formats leave the element to the reader's defaults.
// Where a chart's picture and texture fills find their pictures: in the
// fill's own bytes or in the workbook's blip store; they are kept as image
// parts of the chart part.
PresentationMLMapping::DrawingEnvironment ChartPictureEnvironment(ExcelContext* context,
                                                                  OpenXmlLib::DrawingML::ChartPart* part) {
  PresentationMLMapping::DrawingEnvironment environment;
  // The lambda keeps the raw context pointer, so the context must outlive the environment. Blip
  // indices count from 1, and 0 means no picture.
  environment.blipByIndex = [context](UInt32 index) -> std::shared_ptr<OfficeDrawing::Record> {
    if (context == nullptr || context->m_workBook == nullptr || index == 0) return nullptr;
    // The drawing group is parsed afresh for each lookup. The shared pointer returned keeps the
    // blip alive after the parsed records are gone.
    for (const auto& record : ReadDrawingRecords(context->m_workBook->drawingGroupBytes)) {
      auto group = std::dynamic_pointer_cast<OfficeDrawing::RegularContainer>(record);
      if (!group) continue;
      for (const auto& child : group->m_children)
        if (auto store = std::dynamic_pointer_cast<OfficeDrawing::BlipStoreContainer>(child)) {
          // Index 1 is the first child. The first blip store found settles the answer, so an index
          // beyond its end gives null without looking further.
          if (index > store->m_children.size()) return nullptr;
          // A child that is not a blip store entry makes the cast null, which is passed on as no
          // picture.
          auto entry = std::dynamic_pointer_cast<OfficeDrawing::BlipStoreEntry>(store->m_children[index - 1]);
          return entry ? entry->m_blip : nullptr;
        }
    }
    return nullptr;
  };
  if (part != nullptr)
    environment.addImage = [part](const std::vector<UInt8>& bytes, Int32 type) {
      // The bytes become a new image part related to the chart part. The relationship id returned
      // is what a picture fill uses to name the image.
      auto image = part->AddImagePart(type);
      image->SetTargetDirectory("../media");
      image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
      return image->GetRelationshipId();
    };
  return environment;
}

class ShapePropertiesMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // A missing format and an automatic one count the same: nothing to write. A GelFrame counts as
  // soon as its bytes hold at least one property table.
  static bool HasContent(const R::LineFormat* line, const R::AreaFormat* area, const R::GelFrame* gel = nullptr) {
    return (line && !line->fAuto) || (area && !area->fAuto) || (gel && !GelOptions(*gel).empty());
  }

  void Apply(const R::LineFormat* line, const R::AreaFormat* area, const R::GelFrame* gel = nullptr) {
    if (!HasContent(line, area, gel)) return;
    Start("c:spPr");
    // A gradient, texture or picture fill of the OfficeArt properties
    // stands for the plain area format.
    bool filled = false;
    // An automatic area format also switches off the OfficeArt fill. With no area format at all,
    // the GelFrame alone may supply the fill.
    if (gel && (!area || !area->fAuto)) {
      const PresentationMLMapping::DrawingEnvironment environment =
          ChartPictureEnvironment(m_context, m_chartContext->chartPart);
      for (const auto& options : GelOptions(*gel)) {
        PresentationMLMapping::FillMapping fill(*m_w, environment);
        // The first property table with a fill that can be written wins and ends the search,
        // because a shape's properties may hold just one fill.
        if (!fill.Writes(*options)) continue;
        fill.Apply(*options);
        filled = true;
        break;
      }
    }
    // The fill must come before the line inside c:spPr, so the plain area format is tried here,
    // and only if no OfficeArt fill was written.
    if (!filled && area && !area->fAuto) FillMapping(*area);
    if (line && !line->fAuto) LineMapping(*line);
    End();
  }

  // The property tables of a GelFrame's OfficeArt records.
  static std::vector<std::shared_ptr<OfficeDrawing::ShapeOptions>> GelOptions(const R::GelFrame& gel) {
    // The bytes are parsed at each call, so HasContent and Apply each do the work once. The shared
    // pointers keep the tables alive after the other records are dropped.
    std::vector<std::shared_ptr<OfficeDrawing::ShapeOptions>> out;
    for (const auto& record : ReadDrawingRecords(gel.rgb))
      if (auto options = std::dynamic_pointer_cast<OfficeDrawing::ShapeOptions>(record)) out.push_back(options);
    return out;
  }

  // fls 0 is no fill, 1 a solid fill in the foreground colour, and anything higher a pattern that
  // needs both colours, foreground first. The method has the same name as the class used in Apply,
  // which is why that one is written with its namespace.
  void FillMapping(const R::AreaFormat& area) {
    if (area.fls == 0) {
      Start("a:noFill");
      End();
    } else if (area.fls == 1) {
      SolidFill(area.foreR, area.foreG, area.foreB);
    } else {
      Start("a:pattFill");
      Attr("prst", PatternPreset(area.fls));
      Start("a:fgClr");
      Color(area.foreR, area.foreG, area.foreB);
      End();
      Start("a:bgClr");
      Color(area.backR, area.backG, area.backB);
      End();
      End();
    }
  }

  void LineMapping(const R::LineFormat& line) {
    Start("a:ln");
    // Style 5 is an invisible line. It has to be stated with a:noFill, since leaving the line out
    // would bring back the reader's automatic one. The early return must close both open elements.
    if (line.lns == 5) {
      Start("a:noFill");
      End();
      End();
      return;
    }
    // The width is an attribute of a:ln, so it has to be written before the colour opens a child
    // element.
    Attr("w", std::to_string(LineWidth(line.we)));
    SolidFill(line.r, line.g, line.b);
    // Style 0 and styles above 5 have no entry below and stay solid.
    const char* dash = nullptr;
    switch (line.lns) {
      case 1: dash = "dash"; break;
      case 2: dash = "dot"; break;
      case 3: dash = "dashDot"; break;
      case 4: dash = "lgDashDotDot"; break;
      default: break;
    }
    if (dash) Val("a:prstDash", dash);
    End();
  }

  // Widths are in EMU, 12700 to the point: -1 gives 3175 (0.25 pt), 1 gives 19050 (1.5 pt) and 2
  // gives 28575 (2.25 pt). Zero and unknown values give 9525 (0.75 pt).
  static Int32 LineWidth(Int16 we) {
    switch (we) {
      case -1: return 3175;
      case 1: return 19050;
      case 2: return 28575;
      default: return 9525;
    }
  }

  void SolidFill(UInt8 r, UInt8 g, UInt8 b) {
    Start("a:solidFill");
    Color(r, g, b);
    End();
  }

  void Color(UInt8 r, UInt8 g, UInt8 b) { Val("a:srgbClr", Hex(r, g, b)); }

  static const char* PatternPreset(UInt16 fls) {
    static const char* const kPresets[] = {"pct50", "pct75", "pct25", "dkHorz", "dkVert", "dkDnDiag", "dkUpDiag",
                                           "smCheck", "trellis", "ltHorz", "ltVert", "ltDnDiag", "ltUpDiag",
                                           "smGrid", "diagCross", "pct10", "pct5"};
    // Patterns start at fls 2: 2 gives index 0 ("pct50"), 18 gives index 16 ("pct5") and 19 falls
    // outside the table. The cast back to unsigned makes values below 2 wrap to large numbers, so
    // they take the fallback as well.
    const UInt16 at = static_cast<UInt16>(fls - 2);
    return at < sizeof kPresets / sizeof kPresets[0] ? kPresets[at] : "pct50";
  }
};

// A c:layout: empty, or the manual layout of the record.
class LayoutMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;
  // The c:layout element is written even for a null or automatic record; it is then empty, which
  // leaves placement to the reader. Callers that want no element at all test the record first.
  void Apply(const R::CrtLayout12* layout) {
    Start("c:layout");
    if (layout && !layout->autoLayout) {
      Start("c:manualLayout");
      Val("c:layoutTarget", layout->inner ? "inner" : "outer");
      // A mode of 0 leaves out both the mode and its value. The schema wants all modes before all
      // values, hence two loops over the same arrays. Mode 2 is "edge" and other non-zero modes
      // are "factor".
      const UInt16 modes[4] = {layout->wXMode, layout->wYMode, layout->wWidthMode, layout->wHeightMode};
      const char* modeNames[4] = {"c:xMode", "c:yMode", "c:wMode", "c:hMode"};
      const char* valueNames[4] = {"c:x", "c:y", "c:w", "c:h"};
      const double values[4] = {layout->x, layout->y, layout->dx, layout->dy};
      for (int i = 0; i < 4; ++i)
        if (modes[i]) Val(modeNames[i], modes[i] == 2 ? "edge" : "factor");
      for (int i = 0; i < 4; ++i)
        if (modes[i]) Val(valueNames[i], Num(values[i]));
      End();
    }
    End();
  }
};

// Run properties of chart texts from the workbook font a FontX names; a
// font the workbook lacks leaves the properties out.
class TextPropertiesMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // Returns null when there is no FontX, no workbook or no such font. The pointer refers into the
  // workbook's font list, which must stay unchanged while it is used.
  const Spreadsheet::XlsFileFormat::StyleData::FontData* Font(const R::FontX* fontX) const {
    if (!fontX || !m_context->m_workBook) return nullptr;
    const auto& fonts = m_context->m_workBook->styleData.fonts;
    // Font indices in BIFF files skip 4, so the stored index is turned into a place in the list
    // before it is compared with the size.
    const UInt16 at = Spreadsheet::XlsFileFormat::StyleData::StyleData::FontPosition(fontX->iFont);
    return at < fonts.size() ? &fonts[at] : nullptr;
  }

  const Spreadsheet::XlsFileFormat::StyleData::FontData* FontOfIndex(UInt16 ifnt) const {
    if (!m_context->m_workBook) return nullptr;
    const auto& fonts = m_context->m_workBook->styleData.fonts;
    const UInt16 at = Spreadsheet::XlsFileFormat::StyleData::StyleData::FontPosition(ifnt);
    // Index 4 names no font and is refused outright. The caller then falls back to the label's own
    // font.
    return ifnt != 4 && at < fonts.size() ? &fonts[at] : nullptr;
  }

  // The attributes and children of an a:rPr or a:defRPr already open.
  void Apply(const R::FontX* fontX, const R::Text* text) { Apply(Font(fontX), text); }
  void Apply(const Spreadsheet::XlsFileFormat::StyleData::FontData* font, const R::Text* text) {
    if (font) {
      // dyHeight is in twentieths of a point and sz in hundredths, hence the factor 5: 200 (10 pt)
      // becomes 1000. The clamp keeps to the range the schema allows.
      Attr("sz", std::to_string(std::clamp<Int32>(font->dyHeight * 5, 100, 400000)));
      // Weights from 700 up count as bold, as DrawingML has just an on or off value.
      Attr("b", font->bls >= 700 ? "1" : "0");
      Attr("i", font->italic ? "1" : "0");
      // Values 2 and 0x22 are double underlines; other non-zero values become a single one.
      if (font->uls) Attr("u", font->uls == 2 || font->uls == 0x22 ? "dbl" : "sng");
      if (font->strike) Attr("strike", "sngStrike");
    }
    Int32 rgb = -1;
    // An explicit colour of the text record beats the font's colour. If neither is set, or the
    // font's icv is the automatic 0x7FFF, rgb stays -1 and no colour is written, whereas 0 is a
    // real black.
    if (text && !text->fAutoColor) rgb = (text->r << 16) | (text->g << 8) | text->b;
    else if (font && m_context->m_workBook && font->icv != 0x7FFF) rgb = m_context->m_workBook->styleData.ColorRgb(font->icv);
    if (rgb >= 0) {
      // The colour fill has to precede the a:latin typeface among the children of the run
      // properties.
      Start("a:solidFill");
      Val("a:srgbClr", Hex(static_cast<UInt8>(rgb >> 16), static_cast<UInt8>(rgb >> 8), static_cast<UInt8>(rgb)));
      End();
    }
    if (font && !font->name.empty()) {
      Start("a:latin");
      Attr("typeface", font->name);
      End();
    }
  }

  // A c:txPr with the font as the paragraphs' default.
  void WriteTxPr(const R::FontX* fontX, const R::Text* text, const char* rotation = nullptr) {
    // Nothing is written unless a font is found or the text has an explicit colour, so the
    // reader's default text stays in force.
    if (!Font(fontX) && !(text && !text->fAutoColor)) return;
    Start("c:txPr");
    Start("a:bodyPr");
    if (rotation) Attr("rot", rotation);
    End();
    Start("a:lstStyle");
    End();
    // The paragraph has no runs. It exists to carry a:defRPr, from which the chart element's
    // generated text takes its look.
    Start("a:p");
    Start("a:pPr");
    Start("a:defRPr");
    Apply(fontX, text);
    End();
    End();
    Start("a:endParaRPr");
    Attr("lang", "en-US");
    End();
    End();
    End();
  }
};

// The points a reference gives: the sheet's cells for a reference into the
// workbook, the chart's own series data otherwise.
class CacheBuilder : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // false: the reference names no cells of this workbook.
  bool FromReference(const X::Ptg::PtgStack& tokens, Cache& cache) {
    // A false result can leave points in the cache from areas already read, for example when the
    // second of two areas lies in another workbook. The caller has to reset the cache before
    // filling it from elsewhere.
    const DC::WorkBookData* book = m_context->m_workBook;
    if (!book) return false;
    bool any = false;
    // A hostile reference of many areas over a full sheet would visit its
    // cells again for each: the areas and the points kept are capped.
    constexpr size_t kMaxAreas = 256;
    constexpr size_t kMaxPoints = 1u << 20;
    size_t areas = 0;
    UInt64 count = 0;
    for (const auto& t : tokens) {
      // Other tokens, such as the operators that join several areas, are passed over, so the areas
      // are simply taken in their order in the formula.
      if (t.kind != X::Ptg::PtgKind::Ref3d && t.kind != X::Ptg::PtgKind::Area3d) continue;
      // Reaching a cap ends the reading but is not a failure: the points gathered so far are kept
      // and the result stays true.
      if (++areas > kMaxAreas || cache.points.size() >= kMaxPoints) break;
      const DC::WorkSheetData* sheet = SheetOf(*book, t.ixti);
      if (!sheet) return false;
      any = true;
      const UInt32 rwFirst = t.rwFirst, colFirst = t.colFirst;
      // A single cell has no last row or column of its own, so the first is used. For an area
      // whose end lies before its start, max reduces it to one row, which keeps the unsigned
      // differences below from wrapping.
      const UInt32 rwLast = t.kind == X::Ptg::PtgKind::Ref3d ? t.rwFirst : std::max(t.rwFirst, t.rwLast);
      const UInt32 colLast = t.kind == X::Ptg::PtgKind::Ref3d ? t.colFirst : std::max(t.colFirst, t.colLast);
      const UInt32 width = colLast - colFirst + 1;
      // Positions run on from area to area. For A1:A3 followed by C1:C2 the bases are 0 and 3 and
      // the count ends at 5, so C2 gets index 4.
      const UInt64 base = count;
      count += static_cast<UInt64>(width) * (rwLast - rwFirst + 1);
      cache.count = static_cast<UInt32>(std::min<UInt64>(count, 0xFFFFFFFFu));
      // Only the rows and cells there are are visited: a whole-column
      // reference costs what the sheet holds.
      for (auto row = sheet->rows.lower_bound(rwFirst); row != sheet->rows.end() && row->first <= rwLast; ++row) {
        const auto& cells = row->second.cells;
        // The binary search relies on the cells of a row being sorted by column. It jumps to the
        // first cell at or after the area's left edge.
        auto cell = std::lower_bound(cells.begin(), cells.end(), colFirst,
                                     [](const DC::CellData& c, UInt32 col) { return c.col < col; });
        for (; cell != cells.end() && cell->col <= colLast && cache.points.size() < kMaxPoints; ++cell) {
          CachePoint p;
          // Positions go row by row: in B2:C3 the width is 2, so C3 gets 1 * 2 + 1 = 3. The sum is
          // made in 64 bits and checked before it is narrowed.
          const UInt64 idx = base + static_cast<UInt64>(row->first - rwFirst) * width + (cell->col - colFirst);
          if (idx > 0xFFFFFFFFu) break;
          p.idx = static_cast<UInt32>(idx);
          // A cell without a usable value is skipped, but its position was already counted, so it
          // shows as a gap rather than shifting later points.
          if (!CellValue(*book, *cell, p)) continue;
          // The format is taken only while no point has been kept and the cell is a number. If a
          // text comes first, the cache stays at "General" whatever numbers follow.
          if (cache.points.empty() && p.isNumber) cache.formatCode = FormatCode(*book, cell->ixfe);
          cache.points.push_back(std::move(p));
        }
      }
    }
    return any;
  }

  // false: the chart holds no data of the kind for the series.
  bool FromSeriesData(UInt16 kind, UInt16 series, Cache& cache) {
    const X::SeriesDataSequence* data = SeriesData();
    if (!data) return false;
    // A count of zero is reported as false so that the caller can tell missing data from data with
    // gaps. The cache is left untouched in that case.
    const UInt32 count = data->PointCount(kind, series);
    if (count == 0) return false;
    cache.count = count;
    for (UInt32 i = 0; i < count; ++i) {
      const auto* v = data->Find(kind, series, static_cast<UInt16>(i));
      // A point holding neither a number nor a text is left out but stays in the count, as with
      // blank cells in a reference.
      if (!v || (!v->isNumber && !v->isText)) continue;
      CachePoint p;
      p.idx = i;
      p.isNumber = v->isNumber;
      p.number = v->number;
      p.text = v->text;
      cache.points.push_back(std::move(p));
    }
    return true;
  }

private:
  static const DC::WorkSheetData* SheetOf(const DC::WorkBookData& book, UInt16 ixti) {
    // Goes from ixti to its XtiData, checks that this names the workbook itself, then takes the
    // sheet at itabFirst. Each index is checked before use, and any failure gives null. For a span
    // of several sheets just the first is read.
    if (ixti >= book.externSheets.size()) return nullptr;
    const DC::XtiData& x = book.externSheets[ixti];
    if (x.iSupBook >= book.supBooks.size() || !book.supBooks[x.iSupBook].self) return nullptr;
    if (x.itabFirst < 0 || static_cast<size_t>(x.itabFirst) >= book.sheets.size()) return nullptr;
    const DC::WorkSheetData* sheet = book.sheets[x.itabFirst].get();
    // A dt of 0 is a worksheet; other kinds of sheet are refused because a reference can take no
    // cells from them.
    return sheet && sheet->dt == 0 ? sheet : nullptr;
  }

  // Fills p and returns true if the cell has a value to plot. Booleans count as the numbers 1 and
  // 0, so they do not turn a numeric range into text.
  static bool CellValue(const DC::WorkBookData& book, const DC::CellData& cell, CachePoint& p) {
    switch (cell.kind) {
      case DC::CellKind::Number: p.isNumber = true; p.number = cell.number; return true;
      case DC::CellKind::Boolean: p.isNumber = true; p.number = cell.boolErr ? 1 : 0; return true;
      case DC::CellKind::String:
        // A string index past the shared string table falls back to the index itself as text, so
        // the point is not lost.
        if (book.sstData && cell.sst < book.sstData->strings.size()) p.text = book.sstData->strings[cell.sst].text;
        else p.text = std::to_string(cell.sst);
        return true;
      case DC::CellKind::StringValue: p.text = cell.text; return true;
      case DC::CellKind::Formula:
        if (!cell.formula) return false;
        // A formula cell gives its stored result; nothing is calculated. Type 1 is a number, 2 a
        // boolean and 4 a text, and any other result leaves a gap.
        switch (cell.formula->resultType) {
          case 1: p.isNumber = true; p.number = cell.number; return true;
          case 2: p.isNumber = true; p.number = cell.boolErr ? 1 : 0; return true;
          case 4: p.text = cell.text; return true;
          default: return false;
        }
      default: return false;
    }
  }
};

// A category, value or bubble-size element of a series.
class DataSourceMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // kind: 1 values, 2 categories, 3 bubble sizes (the reference ids are
  // the same numbers).
  void Apply(const X::SeriesFormatSequence& series, const char* element, UInt8 kind, bool numeric) {
    // Sources are tried in turn: a live cell reference, then the chart's own stored points. If the
    // series has neither an entry of this kind nor stored points, the element is left out.
    const X::AiSequence* ai = series.Ai(kind);
    const bool fromData = SeriesData() && SeriesData()->PointCount(kind, static_cast<UInt16>(series.order)) > 0;
    if (!ai && !fromData) return;
    // A reference to deleted cells keeps only the chart's own data.
    if (ai && ai->BRAI->rt == 2 && ai->BRAI->formulaParsed && !ai->BRAI->formula.empty() &&
        !HasErrorReference(ai->BRAI->formula)) {
      bool failed = false;
      // The formula tokens become the reference text. If that fails or gives nothing, control
      // falls through to the stored points, which are then written as literals without a
      // reference.
      const std::string ref = FormulaPelmorMapping::mapFormula(ai->BRAI->formula, m_context, 0, 0, false, &failed);
      if (!failed && !ref.empty()) {
        Cache cache;
        CacheBuilder builder(m_context, m_chartContext);
        // A reference that cannot be read here, such as one into another workbook, is still
        // written, but its cache is filled from the chart's own data. The reset drops points left
        // by a partial read.
        if (!builder.FromReference(ai->BRAI->formula, cache)) {
          cache = Cache();
          builder.FromSeriesData(kind, static_cast<UInt16>(series.order), cache);
        }
        // Text categories keep their text; anything else is numeric.
        if (!numeric && kind == 2) {
          // Categories become numeric only if each kept point is a number. One text among them, or
          // no points at all, makes the whole source a text one.
          bool allNumbers = !cache.points.empty();
          for (const auto& p : cache.points) allNumbers &= p.isNumber;
          numeric = allNumbers;
        }
        // The first numeric categories to have a format set it for the chart. AxisMapping reads it
        // later for the category axis, which works only because axes are written after the groups.
        if (kind == 2 && numeric && m_chartContext->categoryFormat.empty())
          m_chartContext->categoryFormat = cache.formatCode;
        Start(element);
        Start(numeric ? "c:numRef" : "c:strRef");
        TextElement("c:f", ref);
        WriteCache(numeric ? "c:numCache" : "c:strCache", cache, numeric);
        End();
        End();
        return;
      }
    }
    if (kind == 1 && ai && ai->BRAI->rt == 0 && !fromData) {
      // Values without a source still name their element.
      Start(element);
      End();
      return;
    }
    Cache cache;
    CacheBuilder builder(m_context, m_chartContext);
    // The last resort is literal points inside the element. Having none of these either, the
    // series goes without the element.
    if (!builder.FromSeriesData(kind, static_cast<UInt16>(series.order), cache)) return;
    if (!numeric && kind == 2) {
      bool allNumbers = !cache.points.empty();
      for (const auto& p : cache.points) allNumbers &= p.isNumber;
      numeric = allNumbers;
    }
    Start(element);
    WriteCache(numeric ? "c:numLit" : "c:strLit", cache, numeric);
    End();
  }

  void WriteCache(const char* name, const Cache& cache, bool numeric) {
    Start(name);
    // The schema order is format code, point count, then points, and a text cache has no format
    // code.
    if (numeric) TextElement("c:formatCode", cache.formatCode);
    Val("c:ptCount", cache.count);
    for (const auto& p : cache.points) {
      // A text inside a numeric cache is dropped and leaves a gap, since c:v must hold a number
      // there. In the opposite case a number in a text cache is written out as text.
      if (numeric && !p.isNumber) continue;
      Start("c:pt");
      Attr("idx", std::to_string(p.idx));
      TextElement("c:v", p.isNumber ? Num(p.number) : p.text);
      End();
    }
    End();
  }
};

// The categories (c:cat or c:xVal) of a series.
class CatMapping : public DataSourceMapping {
public:
  // Takes the element name because scatter and bubble charts call their categories c:xVal. With
  // numeric set, the check of the points is skipped and a number source is forced. The name is
  // kept as a pointer, so it must outlive the mapping; the callers pass literals.
  CatMapping(ExcelContext* context, ChartContext* chartContext, const char* element, bool numeric)
      : DataSourceMapping(context, chartContext), m_element(element), m_numeric(numeric) {}
  void Apply(const X::SeriesFormatSequence& series) { DataSourceMapping::Apply(series, m_element, 2, m_numeric); }

private:
  const char* m_element;
  bool m_numeric;
};

// The values (c:val, c:yVal) or bubble sizes of a series.
class ValMapping : public DataSourceMapping {
public:
  ValMapping(ExcelContext* context, ChartContext* chartContext, const char* element, UInt8 kind = 1)
      : DataSourceMapping(context, chartContext), m_element(element), m_kind(kind) {}
  // Values and bubble sizes are always written as numbers, so text cells among them become gaps.
  // Bubble sizes differ only in their kind, 3.
  void Apply(const X::SeriesFormatSequence& series) { DataSourceMapping::Apply(series, m_element, m_kind, true); }

private:
  const char* m_element;
  UInt8 m_kind;
};

// A rich or referenced text of a title, or the name of a series.
class TextSourceMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // The referenced text as a c:strRef; false when there is no reference.
  bool WriteStrRef(const X::AiSequence* ai) {
    // Returns false before anything is written, so the caller can still choose another form of the
    // text.
    if (!ai || ai->BRAI->rt != 2 || !ai->BRAI->formulaParsed || ai->BRAI->formula.empty() ||
        HasErrorReference(ai->BRAI->formula))
      return false;
    bool failed = false;
    const std::string ref = FormulaPelmorMapping::mapFormula(ai->BRAI->formula, m_context, 0, 0, false, &failed);
    if (failed || ref.empty()) return false;
    Cache cache;
    CacheBuilder builder(m_context, m_chartContext);
    // If the cells cannot be read, the text stored with the record stands in as a cache of one
    // point, so the name still shows without the source workbook.
    if (!builder.FromReference(ai->BRAI->formula, cache) && ai->SeriesText) {
      cache = Cache();
      cache.count = 1;
      CachePoint p;
      p.text = ai->SeriesText->stText;
      cache.points.push_back(p);
    }
    Start("c:strRef");
    TextElement("c:f", ref);
    // A DataSourceMapping is made here just to reuse its cache writer; with numeric false it
    // writes no format code.
    DataSourceMapping(m_context, m_chartContext).WriteCache("c:strCache", cache, false);
    End();
    return true;
  }
};

// A title: of the chart or of an axis.
class TitleMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  // The text as runs: one in the label's font, or one a rich-text run in
  // the run's font, the last reaching to the text's end (text before the
  // first run keeps the label's font).
  void WriteRuns(const X::AttachedLabelSequence& label, const std::string& text) {
    // Run starts are counted in UTF-16 units while the string is cut by bytes, so each boundary is
    // converted first. For "Total 2020" with runs at 0 and 6, the pieces are "Total " and "2020".
    TextPropertiesMapping properties(m_context, m_chartContext);
    const auto run = [&](const Spreadsheet::XlsFileFormat::StyleData::FontData* font, const std::string& piece) {
      Start("a:r");
      Start("a:rPr");
      Attr("lang", "en-US");
      properties.Apply(font, label.Text.get());
      End();
      TextElement("a:t", piece);
      End();
    };
    const auto own = properties.Font(label.FontX.get());
    // Without rich-text runs a single run is written, even for an empty text, so the paragraph has
    // one run in the label's font.
    if (!label.AlRuns || label.AlRuns->runs.empty() || text.empty()) {
      run(own, text);
      return;
    }
    namespace XF = Spreadsheet::XlsFileFormat;
    const auto& runs = label.AlRuns->runs;
    const UInt32 length = XF::Utf16Length(text);
    if (runs.front().first > 0) run(own, text.substr(0, XF::Utf16UnitToByte(text, std::min<UInt32>(runs.front().first, length))));
    for (size_t k = 0; k < runs.size(); ++k) {
      // Starts beyond the text are pulled back to its length, which makes such a run empty and
      // lets the check below skip it.
      const UInt32 from = std::min<UInt32>(runs[k].first, length);
      const UInt32 to = k + 1 < runs.size() ? std::min<UInt32>(runs[k + 1].first, length) : length;
      if (to <= from) continue;  // empty, or out of order
      const size_t a = XF::Utf16UnitToByte(text, from), b = XF::Utf16UnitToByte(text, to);
      const auto* font = properties.FontOfIndex(runs[k].second);
      run(font ? font : own, text.substr(a, b - a));
    }
  }

  void Apply(const X::AttachedLabelSequence& label) {
    Start("c:title");
    const X::AiSequence* ai = label.AiSequence.get();
    Start("c:tx");
    // A title linked to a cell is written as a reference; any other becomes rich text. The rich
    // branch needs label.Text to be set, as it reads the rotation from it.
    if (!TextSourceMapping(m_context, m_chartContext).WriteStrRef(ai)) {
      Start("c:rich");
      Start("a:bodyPr");
      // Angles are written in 60000ths of a degree, clockwise. From 1 to 90 the text turns
      // upwards, so 45 gives -2700000; from 91 to 180 it turns down by the excess over 90, so 135
      // gives 2700000. 255 is stacked text, and other values write no attribute.
      const UInt16 trot = label.Text->trot;
      if (trot == 255) Attr("vert", "wordArtVert");
      else if (trot > 0 && trot <= 90) Attr("rot", std::to_string(-static_cast<Int32>(trot) * 60000));
      else if (trot > 90 && trot <= 180) Attr("rot", std::to_string((static_cast<Int32>(trot) - 90) * 60000));
      End();
      Start("a:lstStyle");
      End();
      Start("a:p");
      WriteRuns(label, ai && ai->SeriesText ? ai->SeriesText->stText : std::string());
      End();
      End();
    }
    End();
    if (label.CrtLayout12 && !label.CrtLayout12->autoLayout)
      LayoutMapping(m_context, m_chartContext).Apply(label.CrtLayout12.get());
    Bool("c:overlay", false);
    if (label.FrameSequence)
      ShapePropertiesMapping(m_context, m_chartContext)
          .Apply(label.FrameSequence->LineFormat.get(), label.FrameSequence->AreaFormat.get());
    End();
  }
};

// What the labels of a series or point show.
struct LabelFlags {
  bool key = false, value = false, category = false, series = false, percent = false, bubble = false;
  bool Any() const { return key || value || category || series || percent || bubble; }
};

class DataLabelMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const X::SeriesFormatSequence& series) {
    // The map sorts by point index, so the c:dLbl elements come out in ascending order, and a
    // later entry for a point replaces an earlier one.
    std::map<UInt32, LabelFlags> points;
    LabelFlags whole;
    for (const auto& ss : series.SsSequences) {
      if (!ss->AttachedLabel) continue;
      const LabelFlags f = FromAttachedLabel(*ss->AttachedLabel);
      if (ss->DataFormat->xi == 0xFFFF) whole = f;
      else points[ss->DataFormat->xi] = f;
    }
    // Text labels linked to the series are read second and so override the flags from its formats.
    // Link object 4 is a series or point: wLinkVar1 names the series and wLinkVar2 the point, with
    // 0xFFFF for the whole series.
    for (const auto& label : Formats().AttachedLabelSequences) {
      if (!label->ObjectLink || label->ObjectLink->wLinkObj != 4) continue;
      if (label->ObjectLink->wLinkVar1 != series.order || label->Text->fDeleted) continue;
      const LabelFlags f = FromText(*label->Text);
      if (!f.Any()) continue;
      if (label->ObjectLink->wLinkVar2 == 0xFFFF) whole = f;
      else points[label->ObjectLink->wLinkVar2] = f;
    }
    if (!whole.Any() && points.empty()) return;
    Start("c:dLbls");
    // A point whose flags are all off still gets its entry. That is how a single point hides the
    // label that the series shows for the others.
    for (const auto& [idx, f] : points) {
      Start("c:dLbl");
      Val("c:idx", idx);
      Flags(f);
      End();
    }
    Flags(whole);
    End();
  }

private:
  static LabelFlags FromAttachedLabel(const R::AttachedLabel& a) {
    LabelFlags f;
    f.value = a.fShowValue;
    // The combined flag for label and percentage switches on two separate elements, category name
    // and percentage.
    f.percent = a.fShowPercent || a.fShowLabelAndPerc;
    f.category = a.fShowLabel || a.fShowLabelAndPerc;
    f.bubble = a.fShowBubbleSizes;
    f.series = a.fShowSeriesName;
    return f;
  }
  static LabelFlags FromText(const R::Text& t) {
    LabelFlags f;
    f.key = t.fShowKey;
    f.value = t.fShowValue;
    f.percent = t.fShowPercent || t.fShowLabelAndPerc;
    f.category = t.fShowLabel || t.fShowLabelAndPerc;
    f.bubble = t.fShowBubbleSizes;
    return f;
  }
  // All six switches are written each time, the false ones too, so nothing depends on what a
  // reader assumes for a missing one.
  void Flags(const LabelFlags& f) {
    Bool("c:showLegendKey", f.key);
    Bool("c:showVal", f.value);
    Bool("c:showCatName", f.category);
    Bool("c:showSerName", f.series);
    Bool("c:showPercent", f.percent);
    Bool("c:showBubbleSize", f.bubble);
  }
};

class TrendlineMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const X::SeriesFormatSequence& trend) {
    // Callers must pass a series that has a SerAuxTrend record; the group writer picks trend lines
    // by that very test.
    const R::SerAuxTrend& t = *trend.SerAuxTrend;
    static const char* const kTypes[] = {"poly", "exp", "log", "power", "movingAvg"};
    // A type outside the table writes nothing. The check stands before the element is opened, so
    // no open element is left behind.
    if (t.regt > 4) return;
    Start("c:trendline");
    for (const auto& ss : trend.SsSequences)
      if (ss->DataFormat->xi == 0xFFFF) {
        ShapePropertiesMapping(m_context, m_chartContext).Apply(ss->LineFormat.get(), nullptr);
        break;
      }
    Val("c:trendlineType", kTypes[t.regt]);
    if (t.regt == 0) Val("c:order", std::clamp<Int32>(t.ordUser, 2, 6));
    if (t.regt == 4) Val("c:period", std::clamp<Int32>(t.ordUser, 2, 255));
    // The forward and backward extensions are written only when greater than zero. The intercept
    // has its own flag, because zero is a meaningful value for it.
    if (t.numForecast > 0) Val("c:forward", Num(t.numForecast));
    if (t.numBackcast > 0) Val("c:backward", Num(t.numBackcast));
    if (t.hasIntercept) Val("c:intercept", Num(t.numIntercept));
    Bool("c:dispRSqr", t.fRSquared);
    Bool("c:dispEq", t.fEquation);
    End();
  }
};

// What a chart-group kind writes in each of its series.
struct SeriesShape {
  bool fill = true;        // the series' area format is its fill
  bool marker = false;     // c:marker after c:spPr
  bool explosion = false;  // c:explosion (pies)
  bool points = true;      // c:dPt
  bool labels = true;      // c:dLbls
  bool trendlines = false;
  const char* cat = "c:cat";
  const char* val = "c:val";
  // Forces categories to be written as numbers without looking at the points. Scatter charts set
  // it for their x values.
  bool catNumeric = false;
  bool bubbleSize = false;
  bool smooth = false;  // c:smooth after the values
  bool barShape = false;
};

class SeriesMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const X::SeriesFormatSequence& series, const SeriesShape& shape, const X::SeriesFormatSequence* trend,
             bool smoothGroup) {
    Start("c:ser");
    // c:idx is the position of the series in the file and c:order its place in plotting. The two
    // differ when the format of the series stores another order.
    Val("c:idx", series.order);
    Val("c:order", PlotOrder(series));
    // Entry 0 is the name of the series. A usable reference comes first, then the stored text;
    // with neither, no c:tx is written and the reader makes up a name.
    if (const X::AiSequence* name = series.Ai(0)) {
      if (name->BRAI->rt == 2 && !HasErrorReference(name->BRAI->formula) && name->BRAI->formulaParsed &&
          !name->BRAI->formula.empty()) {
        Start("c:tx");
        TextSourceMapping(m_context, m_chartContext).WriteStrRef(name);
        End();
      } else if (name->SeriesText) {
        Start("c:tx");
        TextElement("c:v", name->SeriesText->stText);
        End();
      }
    }
    const X::SsSequence* whole = nullptr;
    for (const auto& ss : series.SsSequences)
      if (ss->DataFormat->xi == 0xFFFF) {
        whole = ss.get();
        break;
      }
    ShapePropertiesMapping properties(m_context, m_chartContext);
    // Group kinds without a fill, such as lines, pass null for area and GelFrame, so an area
    // format stored with the series does not turn into a fill.
    if (whole)
      properties.Apply(whole->LineFormat.get(), shape.fill ? whole->AreaFormat.get() : nullptr,
                       shape.fill ? whole->GelFrame.get() : nullptr);
    if (shape.marker && whole && whole->MarkerFormat && !whole->MarkerFormat->fAuto) Marker(*whole->MarkerFormat);
    if (shape.explosion && whole && whole->PieFormat && whole->PieFormat->pcExplode)
      Val("c:explosion", whole->PieFormat->pcExplode);
    if (shape.points) {
      // Point formats by the point they name.
      for (const auto& ss : series.SsSequences) {
        const UInt16 xi = ss->DataFormat->xi;
        if (xi == 0xFFFF) continue;
        const bool explode = shape.explosion && ss->PieFormat && ss->PieFormat->pcExplode;
        // A point gets an element only if it is pulled out or has a line or area format of its
        // own; otherwise it follows the series.
        if (!explode && !ShapePropertiesMapping::HasContent(ss->LineFormat.get(), ss->AreaFormat.get())) continue;
        Start("c:dPt");
        Val("c:idx", xi);
        if (explode) Val("c:explosion", ss->PieFormat->pcExplode);
        properties.Apply(ss->LineFormat.get(), ss->AreaFormat.get());
        End();
      }
    }
    // From here on the order is fixed by the schema: labels, trend line, categories, values,
    // bubble sizes, smoothing, bar shape. A change of order would give a part that schema-checking
    // readers reject.
    if (shape.labels) DataLabelMapping(m_context, m_chartContext).Apply(series);
    if (shape.trendlines && trend) TrendlineMapping(m_context, m_chartContext).Apply(*trend);
    CatMapping(m_context, m_chartContext, shape.cat, shape.catNumeric).Apply(series);
    ValMapping(m_context, m_chartContext, shape.val).Apply(series);
    if (shape.bubbleSize) ValMapping(m_context, m_chartContext, "c:bubbleSize", 3).Apply(series);
    if (shape.smooth) {
      bool smooth = smoothGroup;
      // The series' own setting, if present, overrides the group's in both directions, so a
      // straight series can stand in a smoothed group.
      if (whole && whole->SerFmt) smooth = whole->SerFmt->fSmoothedLine;
      Bool("c:smooth", smooth);
    }
    if (shape.barShape)
      for (const auto& ss : series.SsSequences)
        if (ss->Chart3DBarShape) {
          WriteBarShape(*ss->Chart3DBarShape);
          break;
        }
    End();
  }

  void WriteBarShape(const R::Chart3DBarShape& s) {
    static const char* const kShapes[3][2] = {
        {"box", "cylinder"}, {"pyramid", "cone"}, {"pyramidToMax", "coneToMax"}};
    // taper picks the row and riser the column: 0 and 0 give "box", 1 and 1 give "cone". A taper
    // above 2 writes nothing. Besides single series, the bar group writer uses this for the shape
    // of the whole group.
    if (s.taper > 2) return;
    Val("c:shape", kShapes[s.taper][s.riser == 0 ? 0 : 1]);
  }

private:
  void Marker(const R::MarkerFormat& m) {
    static const char* const kSymbols[] = {"none", "square", "diamond", "triangle", "x", "star",
                                           "dash", "dash", "circle", "plus"};
    Start("c:marker");
    // Symbol 0 is "none", and an imk beyond the table becomes a square. Two neighbouring codes, 6
    // and 7, share "dash".
    Val("c:symbol", m.imk < 10 ? kSymbols[m.imk] : "square");
    // miSize is in twentieths of a point, so 140 becomes 7. The clamp keeps the 2 to 72 range of
    // the schema, and a marker that is not drawn gets no size.
    if (m.imk != 0) Val("c:size", std::clamp<Int64>(m.miSize / 20, 2, 72));
    if (m.imk != 0 && (!m.fNoFore || !m.fNoBack)) {
      Start("c:spPr");
      ShapePropertiesMapping p(m_context, m_chartContext);
      // The background colour fills the marker and the foreground colour draws its outline.
      if (!m.fNoBack) p.SolidFill(m.backR, m.backG, m.backB);
      if (!m.fNoFore) {
        Start("a:ln");
        p.SolidFill(m.foreR, m.foreG, m.foreB);
        End();
      }
      End();
    }
    End();
  }
};

// The axis ids of one axis group: category (or x), value (or y), series.
struct AxisIds {
  // The position carries the meaning: 0 is the category or x axis, 1 the value axis and 2, if
  // present, the series axis.
  std::vector<UInt32> ids;
};

// The base of the nine chart-group writers: the group element, its series
// and its axis ids.
class AbstractChartGroupMapping : public AbstractChartMapping {
public:
  AbstractChartGroupMapping(ExcelContext* context, ChartContext* chartContext, bool is3D, const AxisIds& axes)
      : AbstractChartMapping(context, chartContext), m_is3D(is3D), m_axes(axes) {}

  // Fixes the sequence shared by the group kinds: opening settings, series, closing settings, axis
  // ids. Derived classes fill in the steps. Element runs before the start tag is written, so a
  // record of the wrong type throws before this group has written anything.
  void Apply(const X::CrtSequence& crt) {
    Start(Element(crt));
    Before(crt);
    SeriesShape shape;
    Shape(crt, shape);
    // Trend lines by their parent series (1-based position); the first one
    // per parent is kept.
    std::map<UInt16, const X::SeriesFormatSequence*> trends;
    // emplace leaves an existing entry alone, which is what keeps the first trend line of a
    // parent.
    for (const auto& s : Formats().SeriesFormatSequences)
      if (!s->SerToCrt && s->SerAuxTrend && s->SerParent) trends.emplace(s->SerParent->series, s.get());
    const bool smoothGroup = crt.SsSequence && crt.SsSequence->SerFmt && crt.SsSequence->SerFmt->fSmoothedLine;
    std::vector<const X::SeriesFormatSequence*> members;
    for (const auto& s : Formats().SeriesFormatSequences)
      if (IsWrittenSeries(*s) && s->SerToCrt->id == crt.ChartFormat->icrt) members.push_back(s.get());
    for (const X::SeriesFormatSequence* s : members) {
      // The parent number counts from 1 and order from 0, so the series with order 0 looks under
      // key 1.
      const auto trend = trends.find(static_cast<UInt16>(s->order + 1));
      SeriesMapping(m_context, m_chartContext)
          .Apply(*s, shape, trend == trends.end() ? nullptr : trend->second, smoothGroup);
    }
    After(crt);
    if (UsesAxes())
      for (size_t i = 0; i < m_axes.ids.size() && i < AxisCount(); ++i) Val("c:axId", m_axes.ids[i]);
    End();
  }

  virtual bool UsesAxes() const { return true; }
  // How many axes the group names: a 3-D group its series axis too.
  virtual size_t AxisCount() const { return 2; }

protected:
  virtual const char* Element(const X::CrtSequence& crt) = 0;
  virtual void Before(const X::CrtSequence&) {}
  virtual void Shape(const X::CrtSequence&, SeriesShape&) {}
  virtual void After(const X::CrtSequence&) {}

  // Percent is tested first, so a group flagged both stacked and percent becomes "percentStacked".
  // otherwise is the kind's own word for side-by-side series.
  static const char* Grouping(bool stacked, bool percent, const char* otherwise) {
    return percent ? "percentStacked" : stacked ? "stacked" : otherwise;
  }

  bool m_is3D;
  AxisIds m_axes;
};

// Gives the type record as the class the writer expects, or throws if the group holds another.
// Several Element methods call it for that check alone and ignore the result. The reference stays
// valid as long as crt does.
template <class T>
const T& TypeRecord(const X::CrtSequence& crt) {
  const T* record = dynamic_cast<const T*>(crt.ChartType.get());
  if (!record) throw b2x_exception(msg::kInvalidChartType);
  return *record;
}

class BarChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;
  size_t AxisCount() const override { return m_is3D ? 3 : 2; }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    if (crt.ChartType->Id != 0x1017) throw b2x_exception(msg::kInvalidChartType);
    return m_is3D ? "c:bar3DChart" : "c:barChart";
  }
  void Before(const X::CrtSequence& crt) override {
    const auto& bar = TypeRecord<R::Bar>(crt);
    Val("c:barDir", bar.fTranspose ? "bar" : "col");
    // In 3-D, series stand side by side only if fCluster is set; without it "standard" puts them
    // one behind the other along the series axis. Flat bars have no depth and are always clustered
    // when not stacked.
    const char* otherwise = m_is3D ? (crt.Chart3d && crt.Chart3d->fCluster ? "clustered" : "standard") : "clustered";
    Val("c:grouping", Grouping(bar.fStacked, bar.f100, otherwise));
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence&, SeriesShape& s) override {
    s.trendlines = true;
    s.barShape = m_is3D;
  }
  void After(const X::CrtSequence& crt) override {
    const auto& bar = TypeRecord<R::Bar>(crt);
    // A 3-D group writes its gap depth and bar shape here, a flat one its overlap, as each element
    // exists in just one of the two group types.
    if (m_is3D && crt.Chart3d) {
      Val("c:gapWidth", std::clamp<Int32>(crt.Chart3d->pcGap, 0, 500));
      Val("c:gapDepth", std::clamp<Int32>(crt.Chart3d->pcDepth, 0, 500));
      if (crt.SsSequence && crt.SsSequence->Chart3DBarShape)
        SeriesMapping(m_context, m_chartContext).WriteBarShape(*crt.SsSequence->Chart3DBarShape);
    } else {
      Val("c:gapWidth", std::min<Int32>(bar.pcGap, 500));
      // The record and the schema use opposite signs: a stored -100, full overlap, is written as
      // 100, and a stored 30, a gap, as -30.
      Val("c:overlap", std::clamp<Int32>(-static_cast<Int32>(bar.pcOverlap), -100, 100));
    }
  }
};

class LineChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;

protected:
  const char* Element(const X::CrtSequence& crt) override {
    TypeRecord<R::Line>(crt);
    return "c:lineChart";
  }
  void Before(const X::CrtSequence& crt) override {
    const auto& line = TypeRecord<R::Line>(crt);
    Val("c:grouping", Grouping(line.fStacked, line.f100, "standard"));
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence&, SeriesShape& s) override {
    s.fill = false;
    s.marker = true;
    s.trendlines = true;
    s.smooth = true;
  }
  void After(const X::CrtSequence& crt) override {
    if (crt.hasHiLoLines) {
      Start("c:hiLowLines");
      End();
    }
    // Allows markers for the group as a whole; a series without them says so through the symbol
    // "none".
    Bool("c:marker", true);
  }
};

class AreaChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;
  // The third axis is the depth axis, which exists only for the 3-D form.
  size_t AxisCount() const override { return m_is3D ? 3 : 2; }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    TypeRecord<R::Area>(crt);
    return m_is3D ? "c:area3DChart" : "c:areaChart";
  }
  void Before(const X::CrtSequence& crt) override {
    const auto& area = TypeRecord<R::Area>(crt);
    Val("c:grouping", Grouping(area.fStacked, area.f100, "standard"));
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence&, SeriesShape& s) override { s.trendlines = true; }
};

class PieChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;
  bool UsesAxes() const override { return false; }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    const auto& pie = TypeRecord<R::Pie>(crt);
    // A non-zero hole size makes a doughnut and is tested first, because there is no 3-D doughnut
    // element.
    if (pie.pcDonut) return "c:doughnutChart";
    return m_is3D ? "c:pie3DChart" : "c:pieChart";
  }
  void Before(const X::CrtSequence& crt) override { Bool("c:varyColors", crt.ChartFormat->fVaried); }
  void Shape(const X::CrtSequence&, SeriesShape& s) override { s.explosion = true; }
  void After(const X::CrtSequence& crt) override {
    const auto& pie = TypeRecord<R::Pie>(crt);
    // The 3-D pie element has no start angle. The remainder by 361 keeps 0 to 360, both included,
    // so 360 stays as it is and 365 becomes 4.
    if (!m_is3D || pie.pcDonut) Val("c:firstSliceAng", pie.anStart % 361);
    if (pie.pcDonut) Val("c:holeSize", std::clamp<Int32>(pie.pcDonut, 10, 90));
  }
};

class OfPieChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;
  bool UsesAxes() const override { return false; }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    TypeRecord<R::BopPop>(crt);
    return "c:ofPieChart";
  }
  void Before(const X::CrtSequence& crt) override {
    // pst 2 draws the second plot as a bar; other values draw it as a pie.
    Val("c:ofPieType", TypeRecord<R::BopPop>(crt).pst == 2 ? "bar" : "pie");
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence&, SeriesShape& s) override { s.explosion = true; }
  void After(const X::CrtSequence& crt) override {
    const auto& pop = TypeRecord<R::BopPop>(crt);
    Val("c:gapWidth", std::clamp<Int32>(pop.pcGap, 0, 500));
    static const char* const kSplit[] = {"pos", "val", "percent", "cust"};
    // With automatic splitting the type is left out and the reader decides. Otherwise the position
    // comes from the field that matches the type: a count, a value or a percentage. A custom split
    // has no position.
    if (!pop.fAutoSplit && pop.split <= 3) {
      Val("c:splitType", kSplit[pop.split]);
      if (pop.split == 0) Val("c:splitPos", Num(pop.iSplitPos));
      else if (pop.split == 1) Val("c:splitPos", Num(pop.numSplitValue));
      else if (pop.split == 2) Val("c:splitPos", Num(pop.pcSplitPercent));
    }
    Val("c:secondPieSize", std::clamp<Int32>(pop.pcPie2Size, 5, 200));
    if (crt.hasSeriesLines) {
      Start("c:serLines");
      End();
    }
  }
};

class ScatterChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;

  static const char* GetScatterStyle(const X::SsSequence* block) {
    // With no block, the marker and the line both count as present, giving "lineMarker". In an
    // existing block a missing MarkerFormat or LineFormat counts as absent. A block with a visible
    // line, symbol 0 and no smoothing gives "line".
    const bool smooth = block && block->SerFmt && block->SerFmt->fSmoothedLine;
    const bool marker = !block || (block->MarkerFormat && block->MarkerFormat->imk != 0);
    const bool line = !block || (block->LineFormat && block->LineFormat->lns != 5);
    if (smooth) return marker ? "smoothMarker" : "smooth";
    if (marker) return line ? "lineMarker" : "marker";
    return line ? "line" : "none";
  }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    TypeRecord<R::Scatter>(crt);
    return "c:scatterChart";
  }
  void Before(const X::CrtSequence& crt) override {
    Val("c:scatterStyle", GetScatterStyle(crt.SsSequence.get()));
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence&, SeriesShape& s) override {
    s.fill = false;
    s.marker = true;
    s.trendlines = true;
    s.cat = "c:xVal";
    s.val = "c:yVal";
    // Here x values are forced to be numbers, so text cells in the x range are dropped from the
    // cache.
    s.catNumeric = true;
    s.smooth = true;
  }
};

class BubbleChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;

protected:
  const char* Element(const X::CrtSequence& crt) override {
    // Bubble charts use the same type record as scatter charts. KindOf tells them apart by
    // fBubbles, so this check accepts both.
    TypeRecord<R::Scatter>(crt);
    return "c:bubbleChart";
  }
  void Before(const X::CrtSequence& crt) override { Bool("c:varyColors", crt.ChartFormat->fVaried); }
  void Shape(const X::CrtSequence&, SeriesShape& s) override {
    s.trendlines = true;
    s.cat = "c:xVal";
    s.val = "c:yVal";
    s.bubbleSize = true;
  }
  void After(const X::CrtSequence& crt) override {
    const auto& scatter = TypeRecord<R::Scatter>(crt);
    Val("c:bubbleScale", std::clamp<Int32>(scatter.pcBubbleSizeRatio, 0, 300));
    Bool("c:showNegBubbles", scatter.fShowNegBubbles);
    // Only width is stated; area is what the schema assumes when the element is missing.
    if (scatter.wBubbleSize == 2) Val("c:sizeRepresents", "w");
  }
};

class RadarChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;

protected:
  const char* Element(const X::CrtSequence& crt) override {
    // Two record classes lead to the same element, so TypeRecord, which accepts one class, cannot
    // be used for the check.
    if (!dynamic_cast<const R::Radar*>(crt.ChartType.get()) && !dynamic_cast<const R::RadarArea*>(crt.ChartType.get()))
      throw b2x_exception(msg::kInvalidChartType);
    return "c:radarChart";
  }
  void Before(const X::CrtSequence& crt) override {
    const char* style = "marker";
    if (dynamic_cast<const R::RadarArea*>(crt.ChartType.get())) style = "filled";
    else if (crt.SsSequence && !(crt.SsSequence->MarkerFormat && crt.SsSequence->MarkerFormat->imk != 0)) style = "standard";
    Val("c:radarStyle", style);
    Bool("c:varyColors", crt.ChartFormat->fVaried);
  }
  void Shape(const X::CrtSequence& crt, SeriesShape& s) override {
    s.fill = dynamic_cast<const R::RadarArea*>(crt.ChartType.get()) != nullptr;
    // Filled radars have fills and no markers, line radars the reverse, matching the style chosen
    // in Before.
    s.marker = !s.fill;
  }
};

class SurfaceChartMapping : public AbstractChartGroupMapping {
public:
  using AbstractChartGroupMapping::AbstractChartGroupMapping;
  // Three axes are named even for the flat form. The plot area plans a third axis whenever a
  // surface is present, so the id exists.
  size_t AxisCount() const override { return 3; }

protected:
  const char* Element(const X::CrtSequence& crt) override {
    TypeRecord<R::Surf>(crt);
    return m_is3D ? "c:surface3DChart" : "c:surfaceChart";
  }
  void Before(const X::CrtSequence& crt) override { Bool("c:wireframe", !TypeRecord<R::Surf>(crt).fFillSurface); }
  void Shape(const X::CrtSequence&, SeriesShape& s) override {
    s.points = false;
    s.labels = false;
  }
};

// The kind of the chart group: which writer and which axes it wants.
enum class GroupKind { Bar, Line, Pie, OfPie, Area, Scatter, Bubble, Radar, Surface };

// Chooses by the id of the type record. Scatter and bubble share one id and are told apart by a
// flag, and both radar records give the same kind. An unknown id throws, which ends the writing of
// the chart.
GroupKind KindOf(const X::CrtSequence& crt) {
  switch (crt.ChartType->Id) {
    case 0x1017: return GroupKind::Bar;
    case 0x1018: return GroupKind::Line;
    case 0x1019: return GroupKind::Pie;
    case 0x101A: return GroupKind::Area;
    case 0x101B: {
      const auto* s = dynamic_cast<const R::Scatter*>(crt.ChartType.get());
      return s && s->fBubbles ? GroupKind::Bubble : GroupKind::Scatter;
    }
    case 0x103E: case 0x1040: return GroupKind::Radar;
    case 0x103F: return GroupKind::Surface;
    case 0x1061: return GroupKind::OfPie;
    default: throw b2x_exception(msg::kInvalidChartType);
  }
}

std::unique_ptr<AbstractChartGroupMapping> GroupMapping(GroupKind kind, ExcelContext* context, ChartContext* cc,
                                                        bool is3D, const AxisIds& axes) {
  switch (kind) {
    case GroupKind::Bar: return std::make_unique<BarChartMapping>(context, cc, is3D, axes);
    case GroupKind::Line: return std::make_unique<LineChartMapping>(context, cc, is3D, axes);
    case GroupKind::Pie: return std::make_unique<PieChartMapping>(context, cc, is3D, axes);
    case GroupKind::OfPie: return std::make_unique<OfPieChartMapping>(context, cc, is3D, axes);
    case GroupKind::Area: return std::make_unique<AreaChartMapping>(context, cc, is3D, axes);
    case GroupKind::Scatter: return std::make_unique<ScatterChartMapping>(context, cc, is3D, axes);
    case GroupKind::Bubble: return std::make_unique<BubbleChartMapping>(context, cc, is3D, axes);
    case GroupKind::Radar: return std::make_unique<RadarChartMapping>(context, cc, is3D, axes);
    case GroupKind::Surface: return std::make_unique<SurfaceChartMapping>(context, cc, is3D, axes);
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  throw b2x_exception(msg::kInvalidChartType);
}

// The axes of one axis group, written after all chart groups.
struct PlannedAxis {
  // All axes are planned as these entries while the groups are written, then written together at
  // the end.
  const X::AxisSequence* axis = nullptr;  // null: an axis the file lacks, written deleted
  const char* element = "c:catAx";
  UInt32 id = 0, crossId = 0;
  const char* position = "b";
  bool secondary = false;
  bool deleted = false;
  const X::AttachedLabelSequence* title = nullptr;
  bool scatterBetween = false;  // value axes of scatter charts cross mid-category
  const R::CatSerRange* crossRange = nullptr;  // the category axis this one crosses
};

class AxisMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const PlannedAxis& a) {
    const X::AxisSequence* axis = a.axis;
    // Copied into a string so that the comparisons below test the text and not the pointers.
    const std::string element = a.element;
    const bool category = element == "c:catAx";
    const bool value = element == "c:valAx";
    Start(a.element);
    Val("c:axId", a.id);
    Start("c:scaling");
    const R::ValueRange* range = axis ? axis->ValueRange.get() : nullptr;
    const R::CatSerRange* cat = axis ? axis->CatSerRange.get() : nullptr;
    if (value && range && range->fLog) Val("c:logBase", "10");
    // A value axis takes its direction from its own range only; the category flag is consulted for
    // the other axis types.
    const bool reversed = (range && range->fReversed) || (cat && !value && cat->fReverse);
    Val("c:orientation", reversed ? "maxMin" : "minMax");
    // Fixed limits are written only when not automatic. Scaling children must come as log base,
    // orientation, maximum, minimum.
    if (value && range && !range->fAutoMax) Val("c:max", Num(range->numMax));
    if (value && range && !range->fAutoMin) Val("c:min", Num(range->numMin));
    End();
    // A deleted axis is still written in full, because the groups and the crossing axis refer to
    // it by id.
    Bool("c:delete", a.deleted);
    Val("c:axPos", a.position);
    if (axis) {
      ShapePropertiesMapping properties(m_context, m_chartContext);
      // Line ids are 1 for major gridlines, 2 for minor ones and 0 for the axis line itself.
      // Separate passes put major before minor whatever order the file stored them in. Even
      // without a format the empty element matters, as its presence turns the gridlines on.
      for (const auto& [id, format] : axis->AxisLines) {
        if (id != 1) continue;
        Start("c:majorGridlines");
        properties.Apply(format.get(), nullptr);
        End();
      }
      for (const auto& [id, format] : axis->AxisLines) {
        if (id != 2) continue;
        Start("c:minorGridlines");
        properties.Apply(format.get(), nullptr);
        End();
      }
    }
    if (a.title) TitleMapping(m_context, m_chartContext).Apply(*a.title);
    Start("c:numFmt");
    // Categories with a number format of their own, such as dates, state it and cut the link to
    // the source. Other axes write "General" and stay linked to the cells' format.
    const bool categoryFormat = category && !m_chartContext->categoryFormat.empty();
    Attr("formatCode", categoryFormat ? m_chartContext->categoryFormat : "General");
    Attr("sourceLinked", categoryFormat ? "0" : "1");
    End();
    static const char* const kMarks[] = {"none", "in", "out", "cross"};
    static const char* const kLabels[] = {"none", "low", "high", "nextTo"};
    const R::Tick* tick = axis ? axis->Tick.get() : nullptr;
    // A missing tick record or a value outside the table falls back to outside major marks, no
    // minor ones and labels next to the axis.
    Val("c:majorTickMark", tick && tick->tktMajor < 4 ? kMarks[tick->tktMajor] : "out");
    Val("c:minorTickMark", tick && tick->tktMinor < 4 ? kMarks[tick->tktMinor] : "none");
    Val("c:tickLblPos", tick && tick->tlt < 4 ? kLabels[tick->tlt] : "nextTo");
    if (axis)
      for (const auto& [id, format] : axis->AxisLines)
        if (id == 0 && format) {
          ShapePropertiesMapping(m_context, m_chartContext).Apply(format.get(), nullptr);
          break;
        }
    if (axis) TextPropertiesMapping(m_context, m_chartContext).WriteTxPr(axis->FontX.get(), nullptr);
    Val("c:crossAx", a.crossId);
    // Where this axis crosses the other: stored with the other axis.
    if (a.secondary) Val("c:crosses", "max");
    else if (a.crossRange && a.crossRange->fMaxCross) Val("c:crosses", "max");
    else Val("c:crosses", "autoZero");
    if (category) {
      Bool("c:auto", true);
      Val("c:lblAlgn", "ctr");
      Val("c:lblOffset", 100);
      // A skip of 1 shows each label and is the default, so only larger values are written, up to
      // a cap of 32767.
      if (cat && cat->catLabel > 1) Val("c:tickLblSkip", std::min<Int32>(cat->catLabel, 32767));
      if (cat && cat->catMark > 1) Val("c:tickMarkSkip", std::min<Int32>(cat->catMark, 32767));
      Bool("c:noMultiLvlLbl", false);
    } else if (value) {
      // Scatter and bubble charts always cross at the points. For the rest the category axis
      // decides through fBetween, and without such a record the crossing lies between categories.
      const bool between = !a.scatterBetween && (!a.crossRange || a.crossRange->fBetween);
      Val("c:crossBetween", between ? "between" : "midCat");
      // Units that are zero or negative are left out even when flagged as fixed, because the
      // schema accepts only positive ones.
      if (range && !range->fAutoMajor && range->numMajor > 0) Val("c:majorUnit", Num(range->numMajor));
      if (range && !range->fAutoMinor && range->numMinor > 0) Val("c:minorUnit", Num(range->numMinor));
    }
    End();
  }
};

class LegendMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;
  void Apply(const X::LdSequence& ld) {
    static const char* const kPositions[] = {"b", "tr", "t", "r", "l"};
    const R::Legend& legend = *ld.Legend;
    Start("c:legend");
    // Types 0 to 4 are docked positions. Any other, including the undocked 7, is given as right,
    // and a manual layout then moves it.
    Val("c:legendPos", legend.wType < 5 ? kPositions[legend.wType] : "r");
    if (ld.CrtLayout12 && !ld.CrtLayout12->autoLayout) {
      LayoutMapping(m_context, m_chartContext).Apply(ld.CrtLayout12.get());
    } else if (legend.wType == 7 && !legend.fAutoPosition) {
      // An undocked legend keeps its place in 1/4000 of the chart.
      R::CrtLayout12 manual;
      manual.autoLayout = false;
      // Mode 2 makes x and y distances from the chart's edge. The next line then sets width and
      // height back to 1, so dx and dy are read as sizes and not as the far edges.
      manual.wXMode = manual.wYMode = manual.wWidthMode = manual.wHeightMode = 2;
      manual.wWidthMode = manual.wHeightMode = 1;
      // A stored x of 1000 becomes 0.25, a quarter of the chart's width.
      manual.x = legend.x / 4000.0;
      manual.y = legend.y / 4000.0;
      manual.dx = legend.dx / 4000.0;
      manual.dy = legend.dy / 4000.0;
      LayoutMapping(m_context, m_chartContext).Apply(&manual);
    }
    Bool("c:overlay", false);
    if (ld.FrameSequence)
      ShapePropertiesMapping(m_context, m_chartContext)
          .Apply(ld.FrameSequence->LineFormat.get(), ld.FrameSequence->AreaFormat.get());
    if (ld.AttachedLabelSequence)
      TextPropertiesMapping(m_context, m_chartContext)
          .WriteTxPr(ld.AttachedLabelSequence->FontX.get(), ld.AttachedLabelSequence->Text.get());
    End();
  }
};

bool IsPieKind(GroupKind k) { return k == GroupKind::Pie || k == GroupKind::OfPie; }

class PlotAreaMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const X::ChartFormatsSequence& formats) {
    Start("c:plotArea");
    LayoutMapping(m_context, m_chartContext).Apply(formats.CrtLayout12A.get());
    std::vector<PlannedAxis> axes;
    const X::AxesSequence* plotAxes = nullptr;
    // Primary axis group first: its groups draw under the secondary ones.
    std::vector<const X::AxisParentSequence*> parents;
    // iax 0 is the primary group. Two passes put it first while keeping the stored order within
    // each kind.
    for (const auto& p : formats.AxisParentSequences)
      if (p->AxisParent->iax == 0) parents.push_back(p.get());
    for (const auto& p : formats.AxisParentSequences)
      if (p->AxisParent->iax != 0) parents.push_back(p.get());
    for (const X::AxisParentSequence* parent : parents) {
      // An axis group none of whose chart groups has a series is skipped whole, so it leaves no
      // unused axes behind.
      bool anySeries = false;
      for (const auto& crt : parent->CrtSequences) anySeries |= HasWrittenSeries(formats, *crt);
      if (!anySeries) continue;
      bool needsAxes = false, scatter = false, is3D = false, bar = false, transposed = false, surface = false;
      for (const auto& crt : parent->CrtSequences) {
        if (!HasWrittenSeries(formats, *crt)) continue;
        const GroupKind k = KindOf(*crt);
        // The flags are gathered over all chart groups of the parent because they share one set of
        // axes. One horizontal bar group is enough to swap the positions for all of them.
        needsAxes |= !IsPieKind(k);
        scatter |= k == GroupKind::Scatter || k == GroupKind::Bubble;
        surface |= k == GroupKind::Surface;
        is3D |= crt->Chart3d != nullptr && !IsPieKind(k);
        if (k == GroupKind::Bar) {
          bar = true;
          if (const auto* b = dynamic_cast<const R::Bar*>(crt->ChartType.get())) transposed |= b->fTranspose;
        }
      }
      AxisIds ids;
      // Axes must be planned before the groups are written, since each group ends by naming their
      // ids. A parent with pies alone plans none and leaves ids empty.
      if (needsAxes) PlanAxes(*parent, scatter, is3D || surface, bar && transposed, axes, ids);
      if (parent->AxisParent->iax == 0 && parent->AxesSequence && parent->AxesSequence->PlotArea)
        plotAxes = parent->AxesSequence.get();
      for (const auto& crt : parent->CrtSequences) {
        if (!HasWrittenSeries(formats, *crt)) continue;
        const GroupKind k = KindOf(*crt);
        // A Chart3d record alone makes most kinds 3-D. For a pie its fNotPieChart must also be
        // false; if it is set, the pie is written flat.
        const bool group3D = crt->Chart3d != nullptr && (k != GroupKind::Pie || crt->Chart3d->fNotPieChart == false);
        GroupMapping(k, m_context, m_chartContext, group3D, ids)->Apply(*crt);
      }
    }
    // Axes follow all groups, as the schema demands. By now the series have also set the category
    // format that the axes read.
    for (const auto& a : axes) AxisMapping(m_context, m_chartContext).Apply(a);
    if (plotAxes && plotAxes->FrameSequence)
      ShapePropertiesMapping(m_context, m_chartContext)
          .Apply(plotAxes->FrameSequence->LineFormat.get(), plotAxes->FrameSequence->AreaFormat.get(),
                 plotAxes->FrameSequence->GelFrame.get());
    End();
  }

private:
  void PlanAxes(const X::AxisParentSequence& parent, bool scatter, bool is3D, bool transposed,
                std::vector<PlannedAxis>& out, AxisIds& ids) {
    const bool secondary = parent.AxisParent->iax != 0;
    // The slots follow wType: 0 category, 1 value, 2 series. The first axis of each type is kept
    // and higher types are ignored.
    const X::AxisSequence* found[3] = {nullptr, nullptr, nullptr};
    std::vector<const X::AttachedLabelSequence*> labels;
    if (parent.AxesSequence) {
      for (const auto& a : parent.AxesSequence->Axes)
        if (a->Axis->wType < 3 && !found[a->Axis->wType]) found[a->Axis->wType] = a.get();
      for (const auto& l : parent.AxesSequence->AttachedLabelSequences) labels.push_back(l.get());
    }
    // Reserves a run of ids, so a second axis group cannot repeat them. With nextAxisId at 0, a
    // flat primary group gets 50000000 and 50000001, and the next group starts at 50000002.
    const UInt32 base = m_chartContext->nextAxisId;
    const size_t count = is3D ? 3 : 2;
    m_chartContext->nextAxisId += static_cast<UInt32>(count);
    // Axis ids are the chart's own, from a fixed base: nothing outside the
    // chart changes them.
    for (size_t i = 0; i < count; ++i) ids.ids.push_back(50000000u + base + static_cast<UInt32>(i));
    const R::CatSerRange* catRange = found[0] ? found[0]->CatSerRange.get() : nullptr;
    for (size_t i = 0; i < count; ++i) {
      PlannedAxis a;
      a.axis = found[i];
      a.id = ids.ids[i];
      // The category axis crosses the value axis; the value and series axes both cross the
      // category axis.
      a.crossId = ids.ids[i == 0 ? 1 : 0];
      a.secondary = secondary;
      a.deleted = found[i] == nullptr || (secondary && i == 0 && !found[0]);
      if (i == 0) a.element = scatter ? "c:valAx" : "c:catAx";
      else if (i == 1) a.element = "c:valAx";
      else a.element = "c:serAx";
      // Normally the category axis lies flat and the value axis stands. Horizontal bars swap them:
      // the category axis goes to the left and the value axis to the bottom. Secondary axes take
      // the opposite sides.
      const bool horizontal = (i == 0) != transposed;
      if (i == 2) a.position = "b";
      else if (secondary) a.position = horizontal ? "t" : "r";
      else a.position = horizontal ? "b" : "l";
      a.scatterBetween = scatter;
      // Where the value axis crosses is stored with the category axis, so only the value axis
      // receives that range.
      if (i == 1) a.crossRange = catRange;
      // Titles are found by their link: 3 for the category, 2 for the value and 7 for the series
      // axis. If several match, the last one is used.
      const UInt16 link = i == 0 ? 3 : i == 1 ? 2 : 7;
      for (const auto* l : labels)
        if (l->ObjectLink && l->ObjectLink->wLinkObj == link) a.title = l;
      out.push_back(a);
    }
  }
};

// The chart part: c:chartSpace with the chart, its plot area and legend.
class ChartMapping : public AbstractChartMapping {
public:
  using AbstractChartMapping::AbstractChartMapping;

  void Apply(const X::ChartSheetSequence& chart) {
    // Relies on the checks of IsWritableChart for the content, the formats and ShtProps, which are
    // used below without tests.
    const X::ChartFormatsSequence& formats = *chart.ChartSheetContentSequence->ChartFormatsSequence;
    m_w->WriteStartDocument();
    Start("c:chartSpace");
    Attr("xmlns:c", kNsC);
    Attr("xmlns:a", kNsA);
    Attr("xmlns:r", kNsR);
    if (m_context->m_workBook && m_context->m_workBook->date1904) Bool("c:date1904", true);
    Bool("c:roundedCorners", false);
    Start("c:chart");
    const X::AttachedLabelSequence* title = nullptr;
    // Link object 1 is the title of the chart. If several labels carry it, the last one wins.
    for (const auto& l : formats.AttachedLabelSequences)
      if (l->ObjectLink && l->ObjectLink->wLinkObj == 1) title = l.get();
    if (title) TitleMapping(m_context, m_chartContext).Apply(*title);
    // Without a title this must be true, or readers may show the series name as an automatic title
    // for a chart with one series.
    Bool("c:autoTitleDeleted", title == nullptr);
    // The first chart group decides whether the chart has a 3-D view, which must come before the
    // plot area.
    const X::CrtSequence* first = nullptr;
    for (const auto& p : formats.AxisParentSequences)
      for (const auto& crt : p->CrtSequences)
        if (!first) first = crt.get();
    if (first && first->Chart3d) View3D(*first->Chart3d);
    PlotAreaMapping(m_context, m_chartContext).Apply(formats);
    // Legends are stored with chart groups, but a chart can show just one, so the first found is
    // taken.
    const X::LdSequence* legend = nullptr;
    for (const auto& p : formats.AxisParentSequences)
      for (const auto& crt : p->CrtSequences)
        if (!legend && crt->LdSequence) legend = crt->LdSequence.get();
    if (legend) LegendMapping(m_context, m_chartContext).Apply(*legend);
    Bool("c:plotVisOnly", formats.ShtProps->fPlotVisOnly);
    static const char* const kBlanks[] = {"gap", "zero", "span"};
    Val("c:dispBlanksAs", formats.ShtProps->mdBlank < 3 ? kBlanks[formats.ShtProps->mdBlank] : "gap");
    End();
    // The chart's outer frame belongs to c:chartSpace, so it is written after c:chart has been
    // closed.
    if (formats.FrameSequence)
      ShapePropertiesMapping(m_context, m_chartContext)
          .Apply(formats.FrameSequence->LineFormat.get(), formats.FrameSequence->AreaFormat.get(),
                 formats.FrameSequence->GelFrame.get());
    End();
    m_w->WriteEndDocument();
    m_w->Flush();
  }

private:
  void View3D(const R::Chart3d& c) {
    Start("c:view3D");
    Val("c:rotX", std::clamp<Int32>(c.anElev, -90, 90));
    // Brings any angle into 0 to 359: -30 becomes 330 and 390 becomes 30. Adding 360 before the
    // second remainder is needed because % keeps the sign of a negative number.
    Val("c:rotY", ((c.anRot % 360) + 360) % 360);
    if (c.fNotPieChart) Val("c:depthPercent", std::clamp<Int32>(c.pcDepth, 20, 2000));
    // Right-angle axes and perspective exclude each other, so one flag sets both. The distance is
    // doubled because the element counts in half steps: 30 becomes 60.
    Bool("c:rAngAx", !c.fPerspective);
    if (c.fPerspective) Val("c:perspective", std::clamp<Int32>(c.pcDist * 2, 0, 240));
    End();
  }
};

}  // namespace

bool IsWritableChart(const X::ChartSheetSequence& chart) {
  // Tests the pointers that the mappings later use unchecked, so it must run before
  // WriteChartPart. One plottable series is enough; broken ones beside it are still written.
  const auto& content = chart.ChartSheetContentSequence;
  if (!content || !content->ChartFormatsSequence) return false;
  const auto& formats = *content->ChartFormatsSequence;
  if (!formats.ShtProps) return false;
  for (const auto& series : formats.SeriesFormatSequences)
    if (HasPlottableValues(*series)) return true;
  return false;
}

void WriteChartPart(ExcelContext* context, ChartContext& chartContext) {
  ChartMapping(context, &chartContext).Apply(*chartContext.chart);
}

std::string AddChartPart(ExcelContext* context, OpenXmlLib::OpenXmlPart* owner, const X::ChartSheetSequence& chart,
                         bool isChartSheet) {
  // The refusal comes before a part is created, so nothing is left in the package. Callers must
  // test for the empty id and write no frame then.
  if (!IsWritableChart(chart)) {
    KYV_WARN("chart with chart groups", msg::kChartDropped);
    return {};
  }
  auto part = owner->AddChartPart();
  ChartContext chartContext;
  // chartPart and chart must both be set before WriteChartPart, as the mappings read them on
  // construction and while writing. The context lasts for this one chart, so axis ids and category
  // format start afresh each time.
  chartContext.chartPart = part.get();
  chartContext.chart = &chart;
  chartContext.isChartSheet = isChartSheet;
  WriteChartPart(context, chartContext);
  return part->GetRelationshipId();
}

void WriteChartGraphicFrame(b2x_XmlWriter& w, Int32 id, const std::string& name, const std::string& relationshipId) {
  // The prefixes xdr, a and r must already be declared by the enclosing drawing; just c is
  // declared here. relationshipId has to belong to the part that holds this frame, which is the
  // owner given to AddChartPart.
  w.WriteStartElement("xdr:graphicFrame");
  w.WriteAttribute("macro", "");
  w.WriteStartElement("xdr:nvGraphicFramePr");
  w.WriteStartElement("xdr:cNvPr");
  w.WriteAttribute("id", std::to_string(id));
  w.WriteAttribute("name", "[b2x]" + name);
  w.WriteEndElement();
  w.WriteStartElement("xdr:cNvGraphicFramePr");
  w.WriteEndElement();
  w.WriteEndElement();
  // Offset and size are zero because the anchor around the frame sets its place in the sheet.
  w.WriteStartElement("xdr:xfrm");
  w.WriteStartElement("a:off");
  w.WriteAttribute("x", "0");
  w.WriteAttribute("y", "0");
  w.WriteEndElement();
  w.WriteStartElement("a:ext");
  w.WriteAttribute("cx", "0");
  w.WriteAttribute("cy", "0");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement("a:graphic");
  w.WriteStartElement("a:graphicData");
  w.WriteAttribute("uri", kNsC);
  w.WriteStartElement("c:chart");
  w.WriteAttribute("xmlns:c", kNsC);
  w.WriteAttribute("r:id", relationshipId);
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
}

void ChartExtent(const X::ChartSheetSequence& chart, Int64& cx, Int64& cy) {
  // The defaults are set first, so both outputs are valid on each way out.
  cx = 8666667;
  cy = 6293556;
  const auto& content = chart.ChartSheetContentSequence;
  if (!content || !content->ChartFormatsSequence) return;
  const auto& c = *content->ChartFormatsSequence->Chart;
  // Both sizes must lie in range, or both defaults stay; one is never mixed with the other. The
  // sizes are in points at 12700 EMU each, so 400 wide gives 5080000.
  if (c.dx > 0 && c.dy > 0 && c.dx < 100000 && c.dy < 100000) {
    cx = static_cast<Int64>(c.dx * 12700);
    cy = static_cast<Int64>(c.dy * 12700);
  }
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
