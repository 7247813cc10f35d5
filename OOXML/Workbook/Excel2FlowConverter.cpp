/*
 * Turns a spreadsheet package into the flow document, sheet by sheet. The constructor reads the
 * whole workbook first: theme, styles and shared strings, then the sheets and names, then the
 * print areas, because cells and rules refer to what was read before them. BuildItem then lays out
 * one sheet a call, and GetFlowDoc runs it until no sheet is left. Cells keep pointers into the
 * shared strings and rules into the styles, so those tables must stay unchanged once sheets are
 * read. A fault normally costs one sheet or one drawing and leaves a warning; exceeding the cell
 * limit ends the conversion.
 */
#include "OOXML/Workbook/Excel2FlowConverter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Workbook/FlowSheetBuilder.h"
#include "OOXML/Workbook/PivotCacheLayout.h"
#include "OOXML/Workbook/SheetDrawings.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Base/OfficeMeasures.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/Schema_a.h"
#include "OOXML/schema/Schema_base.h"
#include "OOXML/schema/Schema_x.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

using Element = XML::ParserBranchBase;
using namespace Excel;

namespace {

constexpr char kFile[] = "OOXML/Excel2FlowConverter.cpp";
// Shared by all conversions of the process, hence atomic. CountCells treats a value of 0 as no
// limit.
std::atomic<UInt64> g_cell_cap{50000000};

bool Is(const Element* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// The first direct child of that name. Null in gives null out, so lookups can be chained without a
// test at each step.
const Element* Child(const Element* e, const char* name) {
  if (e == nullptr) return nullptr;
  for (const Element* c : e->GetChildren())
    if (Is(c, name)) return c;
  return nullptr;
}

template <typename T>
const T* As(const Element* e) {
  // Null when the element was parsed as another class than the one asked for, and for a null
  // element. Callers therefore test the result instead of the name.
  return dynamic_cast<const T*>(e);
}

std::string Text(StringRef s) { return s.Data() != nullptr ? std::string(s.Data(), s.Size()) : std::string(); }

template <typename B>
std::optional<UInt32> U32(const B& v) {
  // Keeps "not given" apart from 0: a format without a fontId is not the same as one that names
  // font 0.
  if (!v.IsSet()) return std::nullopt;
  return static_cast<UInt32>(v.Get());
}

std::optional<bool> Flag(const XML::ST::BoolBase& b) {
  // Three states: unset, true and false. Unset must survive, because FillPivotCells treats it
  // differently from an explicit false.
  if (!b.IsSet()) return std::nullopt;
  return b.IsTrue();
}

// An unset enumeration gives an empty string, which equals none of the tokens it is compared with
// and so falls into the default case.
std::string EnumText(const XML::ST::EnumBase& e) { return e.IsSet() ? Text(EnumToToken(e.Get())) : std::string(); }

// The text of a leaf holding an xstring (v, t, f and the like).
std::string LeafText(const Element* e) {
  // Tries the typed string and formula classes first; an element of another class gives its inner
  // text, and null gives an empty string.
  if (const auto* x = As<CT::SimpleXstring>(e)) return Text(x->m_value.Get());
  if (const auto* f = As<CT::SimpleFormula>(e)) return Text(f->m_value.Get());
  return e != nullptr ? Text(e->GetInnerText()) : std::string();
}

// Parses a part's XML; the cap check runs on every element start.
struct ParsedPart {
  // Owns the tree that document points into, so a ParsedPart has to outlive every use of its
  // elements.
  std::unique_ptr<ParserRoot> root;
  const Element* document = nullptr;
};

using StartHook = std::function<void(StringRef, ConstArrayRef<XML::AttributePair>)>;

// A missing part, or one without content, gives an empty result and no exception, so callers test
// document alone. The hook runs while parsing and may throw to stop it early.
ParsedPart ParsePart(OPC::Part* part, const StartHook& on_start = nullptr) {
  ParsedPart out;
  if (part == nullptr || part->GetContent() == nullptr) return out;
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return out;
  out.root = std::make_unique<ParserRoot>(std::move(stream), part->GetName());
  // The observer refers to on_start and does not copy it, which is enough because the parsing
  // happens inside this call.
  if (on_start)
    out.root->SetStartElementObserver(
        [&on_start](StringRef, StringRef local, ConstArrayRef<XML::AttributePair> attributes) {
          on_start(local, attributes);
        });
  if (!out.root->Parse(-1)) {
    out.document = out.root->GetDocumentElement();
    return out;
  }
  out.document = out.root->GetDocumentElement();
  return out;
}

// " (xl/worksheets/sheet2.xml)" for a sheet whose part is known: names the
// part a refusal is about.
std::string PartNote(const FlowWorkSheet& sheet) {
  const std::string& name = sheet.m_part_name;
  if (name.empty()) return std::string();
  // Drops the leading slash of the part name, so "/xl/worksheets/sheet2.xml" is shown as a path
  // inside the package.
  return " (" + (name[0] == '/' ? name.substr(1) : name) + ")";
}

// Paper sizes by paperSize 1 to 66: width and height, inches (negative:
// millimetres).
const double kPaper[66][2] = {
    {8.5, 11},     {8.5, 11},   {11, 17},    {17, 11},    {8.5, 14},    {5.5, 8.5},   {7.25, 10.5}, {-297, -420},
    {-210, -297},  {-210, -297}, {-148, -210}, {-250, -353}, {-176, -250}, {8.5, 13},    {-215, -275}, {10, 14},
    {11, 17},      {8.5, 11},   {3.875, 8.875}, {4.125, 9.5}, {4.5, 10.375}, {4.75, 11},  {5, 11.5},    {17, 22},
    {22, 34},      {34, 44},    {-110, -220}, {-162, -229}, {-324, -458}, {-229, -324}, {-114, -162}, {-114, -229},
    {-250, -353},  {-176, -250}, {-176, -125}, {-110, -230}, {3.875, 7.5}, {3.625, 6.5}, {14.875, 11}, {8.5, 12},
    {8.5, 13},     {-250, -353}, {-200, -148}, {9, 11},     {10, 11},     {15, 11},     {-220, -220}, {9.275, 12},
    {9.275, 15},   {11.69, 18}, {-236, -322}, {8.275, 11},  {-210, -297}, {9.275, 12},  {-227, -356}, {-305, -487},
    {8.5, 12.69},  {-210, -330}, {-148, -210}, {-182, -257}, {-322, -445}, {-174, -235}, {-201, -276}, {-420, -594},
    {-297, -420},  {-322, -445}};

}  // namespace

void ApplyPaperSize(FlowPageSetup& setup, std::optional<Int32> paper_width, std::optional<Int32> paper_height) {
  // Letter in twips, 8.5 * 1440 by 11 * 1440, for a sheet that names no usable size.
  setup.m_paper_width = 12240;
  setup.m_paper_height = 15840;
  // A paperSize in the table decides alone, as the function returns before the explicit measures
  // are looked at; they count when paperSize is missing or outside 1 to 66.
  if (setup.m_paper_size && *setup.m_paper_size >= 1 && *setup.m_paper_size <= 66) {
    for (int k = 0; k < 2; ++k) {
      const double v = kPaper[*setup.m_paper_size - 1][k];
      // Size 9 is stored as -210 by -297, so 210 / 25.4 * 1440 rounds to 11906 and 297 gives
      // 16838. Size 1 is positive and gives 12240 by 15840.
      const Int32 twips = static_cast<Int32>(std::nearbyint(v < 0 ? -v / 25.4 * 1440 : v * 1440));
      (k == 0 ? setup.m_paper_width : setup.m_paper_height) = twips;
    }
    return;
  }
  // An explicit paper size counts with or without a paperSize beside it.
  if (paper_width) setup.m_paper_width = *paper_width;
  if (paper_height) setup.m_paper_height = *paper_height;
}

UInt64 GetExcelCellCountCap() { return g_cell_cap.load(); }
// CountCells loads the cap on each call, so a new value also reaches conversions that are already
// running.
void SetExcelCellCountCap(UInt64 cells) { g_cell_cap.store(cells); }

// "A1" style reference to 1-based (row, column); false when it is none.
bool ParseCellReference(std::string_view text, UInt32& row, UInt32& column) {
  // Reads letters as a number in base 26 without a zero: "$AB$12" gives column 1 * 26 + 2 = 28 and
  // row 12. Row and column are written only on success.
  size_t i = 0;
  UInt64 col = 0, r = 0;
  if (i < text.size() && text[i] == '$') ++i;
  const size_t letters = i;
  // Letters and digits are ASCII's, whatever the locale.
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    col = col * 26 + static_cast<UInt64>((text[i] & 0xDF) - 'A' + 1);
    // Tested after each letter, which also keeps a long string of letters from overflowing the
    // number; the digits below are handled the same way.
    if (col > static_cast<UInt64>(kMaxColumns)) return false;
    ++i;
  }
  if (i == letters) return false;
  if (i < text.size() && text[i] == '$') ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    r = r * 10 + static_cast<UInt64>(text[i] - '0');
    if (r > static_cast<UInt64>(kMaxRows)) return false;
    ++i;
  }
  // Turns away "A" (no digits), "A1B" (something left over) and "A0" (rows count from 1).
  if (i == digits || i != text.size() || r == 0) return false;
  row = static_cast<UInt32>(r), column = static_cast<UInt32>(col);
  return true;
}

// A single cell is a range of one. On failure the output may be half written, so callers must not
// use it then.
bool ParseRangeReference(std::string_view text, FlowMergeCell& out) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (!ParseCellReference(text, out.m_first_row, out.m_first_column)) return false;
    out.m_last_row = out.m_first_row, out.m_last_column = out.m_first_column;
    return true;
  }
  if (!ParseCellReference(text.substr(0, colon), out.m_first_row, out.m_first_column) ||
      !ParseCellReference(text.substr(colon + 1), out.m_last_row, out.m_last_column))
    return false;
  // Rows and columns are put in order separately, so "C1:A5" becomes rows 1 to 5 and columns 1 to
  // 3.
  if (out.m_last_row < out.m_first_row) std::swap(out.m_last_row, out.m_first_row);
  if (out.m_last_column < out.m_first_column) std::swap(out.m_last_column, out.m_first_column);
  return true;
}

// Reads the complete workbook, so a package that is no workbook, or has too many cells, makes the
// constructor throw. Options and locale are set first because reading already counts cells against
// the option's limit.
Excel2FlowConverter::Excel2FlowConverter(OfficeFileBase& file, const OfficeToPDFOptions* options,
                                         Layout::ConversionRunInfo* run_info)
    : FlowConverterBase(options, run_info, 0), m_file(&file) {
  // Items the package skipped while opening are the run's warnings too.
  if (const OPC::Package* package = file.GetPackage())
    for (const std::string& w : package->GetWarnings()) Warn(w);
  for (const std::string& w : file.GetTranslationWarnings()) Warn(w);
  Layout::SimpleFlowDocument& doc = *m_flowdoc;
  doc.BeginSpreadsheetMode();
  // Spreadsheet programs never hyphenate, in cells or in shapes.
  doc.SetAutoHyphenation(false);
  // Letter with the sheet margins until a sheet's page setup says otherwise.
  doc.GetDefaultSectionDescription().SetPageSize(612, 792);
  // The margins are 0.7 and 0.75 inch in points. The pagination is given the description
  // afterwards, when size and margins are complete.
  doc.GetDefaultSectionDescription().SetMargins(50.4, 54, 50.4, 54);
  m_pagination->SetDefaultSectionDescription(doc.GetDefaultSectionDescription());
  m_file_name = file.GetFileName().ToStdString();

  // Without options the member keeps its initial value, and the process-wide cap applies alone if
  // that is 0.
  if (options != nullptr) m_max_cells = options->GetExcelMaxAllowedCellCount();
  m_locale.Init(options != nullptr && options->HasKey("Locale") ? FlowLocaleData::IndexFromTag(options->GetLocale())
                                                                : FlowLocaleData::kDefaultIndex);
  const Common::LocaleData& conventions = m_locale.Conventions();
  m_formatter.SetLocaleData(conventions.m_decimal_separator.ToStdString(),
                            conventions.m_thousands_separator.ToStdString(), conventions.month_day_names);
  ReadWorkbook();
}

Excel2FlowConverter::~Excel2FlowConverter() = default;

bool Excel2FlowConverter::GetOptionBool(const char* key, bool fallback) const {
  return GetOptions() != nullptr ? GetOptions()->GetBool(key, fallback) : fallback;
}

double Excel2FlowConverter::GetOptionNumber(const char* key, double fallback) const {
  return GetOptions() != nullptr ? GetOptions()->GetNumber(key, fallback) : fallback;
}

// Adds to a running total for the whole workbook. The smaller of the option and the process cap
// applies: with an option of 1000 and a cap of 50 million the 1001st cell throws. It is called
// from within the parser for cells in the file and from FillPivotCells for cells added later.
void Excel2FlowConverter::CountCells(UInt64 more) {
  m_cell_count += more;
  const UInt64 cap = GetExcelCellCountCap();
  const UInt64 limit = m_max_cells != 0 ? std::min<UInt64>(m_max_cells, cap) : cap;
  if (limit != 0 && m_cell_count > limit) {
    // ReadWorkbook recognises this exception by the words "maximum allowed cell count" in its
    // message. Changing them here alone would turn the limit into a warning about one sheet.
    const std::string message =
        "Total cell count has exceeded the maximum allowed cell count (" + std::to_string(limit) + ").";
    throw OOXMLBadOfficeDocException("m_cell_count <= m_max_allowed_cell_count", __LINE__, kFile,
                                     "kyv::OOXML::Excel2FlowConverter::Excel2FlowConverter", message.c_str());
  }
}

// The order is fixed by what depends on what. Styles and shared strings come before the sheets,
// whose cells and rules point into them; all sheets are registered by name before any is read;
// print areas come last, since they are solved as formulas that may refer to sheets and names.
void Excel2FlowConverter::ReadWorkbook() {
  OPC::Part* main = m_file->GetMainDocumentPart();
  if (main == nullptr)
    throw OOXMLBadOfficeDocException("workbook_part", __LINE__, kFile,
                                     "kyv::OOXML::Excel2FlowConverter::Excel2FlowConverter", "Not a valid xlsx file");
  ParsedPart workbook = ParsePart(main);
  if (workbook.document == nullptr || !Is(workbook.document, "workbook"))
    throw OOXMLBadOfficeDocException("workbook", __LINE__, kFile,
                                     "kyv::OOXML::Excel2FlowConverter::Excel2FlowConverter", "Malformed xlsx file!");
  OPC::Relationships* rels = main->GetRelationships();
  if (const auto* pr = As<x::CT::WorkbookPr>(Child(workbook.document, "workbookPr")))
    m_names.SetDate1904(pr->m_date1904.IsTrue());
  // A workbook without relationships passes null to the readers. ReadStyles then supplies a
  // default font and format, and ReadSharedStrings leaves the table empty.
  ReadTheme(rels ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/theme")) : nullptr);
  ReadStyles(rels ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/styles")) : nullptr);
  ReadSharedStrings(rels ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/sharedStrings")) : nullptr);

  // Runs parallel to m_sheets: a sheet whose part is missing still gets a null entry, or the parts
  // after it would be read into the wrong sheets.
  std::vector<OPC::Part*> parts;
  if (const Element* sheets = Child(workbook.document, "sheets")) {
    Int32 index = 0;
    for (const Element* c : sheets->GetChildren()) {
      const auto* s = As<x::CT::Sheet>(c);
      if (s == nullptr) continue;
      auto sheet = std::make_unique<FlowWorkSheet>();
      sheet->m_name = Text(s->m_name.Get());
      sheet->m_data->m_name = sheet->m_name;
      sheet->m_data->m_names = &m_names;
      // Counts the sheets in workbook order. The same number is the scope of a defined name and
      // the key for its lookup.
      sheet->m_index = index++;
      const std::string state = EnumText(s->m_state);
      // A hidden sheet is still read, because formulas on visible sheets may refer to it;
      // BuildItem decides whether it is drawn.
      sheet->m_hidden = state == "hidden" || state == "veryHidden";
      OPC::Part* part = rels && s->m_id.IsSet() ? rels->GetTargetPartById(s->m_id.Get()) : nullptr;
      if (part != nullptr) sheet->m_part_name = part->GetName().ToStdString();
      parts.push_back(part);
      // Registers the address of the sheet's data. It stays valid while m_sheets grows, since the
      // vector moves the owning pointers and not the data.
      m_names.AddSheet(sheet->m_index, sheet->m_data.get());
      m_sheets.push_back(std::move(sheet));
    }
  }
  // A workbook that asks to be computed on opening (or whose writer
  // stored no results) shows the engine's values.
  if (const Element* calc = Child(workbook.document, "calcPr")) {
    const std::string full = AttributeText(calc, "fullCalcOnLoad").value_or("");
    if (full == "1" || full == "true")
      for (auto& sheet : m_sheets) sheet->m_data->m_recalculate = true;
  }
  if (const Element* names = Child(workbook.document, "definedNames")) {
    for (const Element* c : names->GetChildren()) {
      const auto* d = As<x::CT::DefinedName>(c);
      if (d == nullptr || !d->m_name.IsSet()) continue;
      // A name with a localSheetId belongs to that one sheet; without it the scope stays empty and
      // the name is the workbook's.
      std::optional<Int32> scope;
      if (d->m_localSheetId.IsSet()) scope = static_cast<Int32>(d->m_localSheetId.Get());
      m_names.DefineName(scope, Text(d->m_name.Get()), Text(d->m_value.Get()));
    }
  }
  for (size_t i = 0; i < m_sheets.size(); ++i) {
    FlowWorkSheet& sheet = *m_sheets[i];
    try {
      ReadSheet(sheet, parts[i]);
    } catch (const OOXMLBadOfficeDocException& e) {
      // The cell limit ends the whole conversion; other faults end one sheet.
      if (std::strstr(e.GetMessage(), "maximum allowed cell count") != nullptr) throw;
      // A failed sheet is left out of the print areas below and passed over by BuildItem, while
      // its neighbours go on.
      sheet.m_failed = true;
      Warn("Sheet \"" + sheet.m_name + "\"" + PartNote(sheet) + " could not be read: " + e.GetMessage());
    } catch (const Common::Exception& e) {
      sheet.m_failed = true;
      Warn("Sheet \"" + sheet.m_name + "\"" + PartNote(sheet) + " could not be read: " + e.GetMessage());
    }
  }
  // A loop of its own, because a print area may refer to a sheet that comes later in the workbook.
  for (auto& sheet : m_sheets)
    if (!sheet->m_failed) ReadPrintArea(*sheet);
}

namespace {

// What a theme gives its workbook. Most workbooks carry the same few themes,
// each of which was parsed twice per workbook: a reading is kept by the
// theme's bytes for the process and shared read-only.
struct ThemeReading {
  // The drawing theme is shared between conversions and is therefore const.
  std::shared_ptr<const FlowTheme> drawing;
  // Indexed as kOrder in ReadTheme lists the names, dk1 first. The flags beside it tell an entry
  // the theme sets from one it leaves out.
  std::array<UInt32, 12> colors{};
  std::array<bool, 12> present{};
  // Slots 0 to 2 are the major font's latin, ea and cs typefaces and 3 to 5 the minor font's. An
  // empty slot is one the theme does not name.
  std::array<std::optional<std::string>, 6> typefaces;
};

// A small cache that drops the least recently used theme first. Entries are compared by their full
// text, so two themes cannot be mistaken for each other, and one mutex guards both the list and
// its byte count.
class ThemeReadings {
public:
  static ThemeReadings& Get() {
    static ThemeReadings readings;
    return readings;
  }
  // Hands out shared ownership: a reading stays alive for the conversion using it even if another
  // thread drops it from the cache at once.
  std::shared_ptr<const ThemeReading> Find(const std::string& xml) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto it = m_readings.begin(); it != m_readings.end(); ++it) {
      if (it->first != xml) continue;
      // The reading found moves to the end: the one used longest ago is
      // the first to give way.
      std::shared_ptr<const ThemeReading> found = it->second;
      // With A, B, C kept and A found, the list becomes B, C, A. The pointer is copied before,
      // because the iterator then stands at another entry.
      std::rotate(it, it + 1, m_readings.end());
      return found;
    }
    return nullptr;
  }
  void Add(const std::string& xml, std::shared_ptr<const ThemeReading> reading) {
    // A text over the limit for one theme is not kept at all. Since that limit is smaller than the
    // one for all texts together, the loop below can make room for anything that gets past this
    // line.
    if (xml.size() > kMostBytes) return;
    std::lock_guard<std::mutex> hold(m_mutex);
    // Another conversion may have read the same theme meanwhile.
    for (const auto& kept : m_readings)
      if (kept.first == xml) return;
    // Drops from the front, the entries unused for longest, until both limits hold: fewer than 32
    // themes are left, and the new text fits into the 4 MiB.
    while (!m_readings.empty() && (m_readings.size() >= kMostThemes || m_bytes + xml.size() > kMostKeptBytes)) {
      m_bytes -= m_readings.front().first.size();
      m_readings.erase(m_readings.begin());
    }
    m_bytes += xml.size();
    m_readings.emplace_back(xml, std::move(reading));
  }

private:
  // A batch of workbooks from many writers carries some twenty themes.
  static constexpr size_t kMostThemes = 32;
  static constexpr size_t kMostBytes = 1u << 20;
  static constexpr size_t kMostKeptBytes = 4u << 20;
  std::mutex m_mutex;
  // Ordered by last use, oldest first; Find and Add both rely on it.
  std::vector<std::pair<std::string, std::shared_ptr<const ThemeReading>>> m_readings;
  // Has to equal the summed sizes of the keys in m_readings, so each insertion and removal changes
  // it too.
  size_t m_bytes = 0;  // of the themes' texts kept
};

}  // namespace

// Looks the theme up by its bytes and copies the kept reading if there is one. Otherwise it is
// read twice, once for drawings and once here for the workbook's colours and typefaces, and what
// this call finds goes into the members and the cache entry alike.
void Excel2FlowConverter::ReadTheme(OPC::Part* part) {
  std::string xml;
  bool drawing_read = false;
  try {
    xml = ReadSheetPartBytes(part, 16ll << 20);
    if (std::shared_ptr<const ThemeReading> kept = xml.empty() ? nullptr : ThemeReadings::Get().Find(xml)) {
      m_drawing_theme = kept->drawing;
      for (size_t k = 0; k < 12; ++k) {
        // Entries the theme does not set are passed over, so they keep whatever the members
        // already hold, just as when the theme is parsed.
        if (!kept->present[k]) continue;
        m_theme_colors[k] = kept->colors[k];
        m_theme_present[k] = true;
      }
      for (size_t slot = 0; slot < 6; ++slot)
        if (kept->typefaces[slot]) m_theme_typefaces[slot] = *kept->typefaces[slot];
      return;
    }
    if (!xml.empty()) m_drawing_theme = OOXML::ReadTheme(xml);
    // Reached only if the drawing theme was read without an exception. After a failure the colours
    // and fonts below are still read, but the incomplete result is not cached.
    drawing_read = !xml.empty();
  } catch (const Common::Exception& e) {
    Warn(std::string("The theme could not be read for drawings: ") + e.GetMessage());
  }
  ParsedPart theme = ParsePart(part);
  if (theme.document == nullptr) return;
  auto reading = std::make_shared<ThemeReading>();
  reading->drawing = m_drawing_theme;
  // The position in this list is the index used in m_theme_colors and m_theme_present, and
  // ResolveColor maps a cell's theme number to it.
  static const char* const kOrder[12] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                         "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  // The first colour scheme and the first major and minor fonts count: a
  // theme's extra schemes come later.
  bool colors_read = false, fonts_read[2] = {false, false};
  for (XML::DescendantIterator it(const_cast<Element*>(theme.document)); !it.AtEnd(); it.Next()) {
    const Element* e = it.Current();
    if (Is(e, "majorFont") || Is(e, "minorFont")) {
      // The major font fills slots from 0 and the minor one from 3, so the minor ea typeface is in
      // slot 4; base / 3 picks the matching flag.
      const size_t base = Is(e, "majorFont") ? 0 : 3;
      if (fonts_read[base / 3]) continue;
      fonts_read[base / 3] = true;
      for (const Element* f : e->GetChildren()) {
        const auto* tf = As<a::CT::TextFont>(f);
        if (tf == nullptr || !tf->m_typeface.IsSet()) continue;
        // Slot 3 stands for children that are none of the three, such as fonts for single scripts,
        // and is dropped.
        const size_t slot = Is(f, "latin") ? 0 : Is(f, "ea") ? 1 : Is(f, "cs") ? 2 : 3;
        if (slot < 3) reading->typefaces[base + slot] = m_theme_typefaces[base + slot] = Text(tf->m_typeface.Get());
      }
      continue;
    }
    if (!Is(e, "clrScheme") || colors_read) continue;
    colors_read = true;
    for (const Element* entry : e->GetChildren()) {
      for (int k = 0; k < 12; ++k) {
        if (!Is(entry, kOrder[k])) continue;
        for (const Element* c : entry->GetChildren()) {
          // A colour is either given directly or as a system colour, of which the last value the
          // writer saw is taken. Both are made opaque.
          if (const auto* rgb = As<a::CT::SRgbColor>(c); rgb && rgb->m_val.IsSet()) {
            m_theme_colors[k] = reading->colors[k] = 0xFF000000u | rgb->m_val.Get();
            m_theme_present[k] = reading->present[k] = true;
          } else if (const auto* sys = As<a::CT::SystemColor>(c); sys && sys->m_lastClr.IsSet()) {
            m_theme_colors[k] = reading->colors[k] = 0xFF000000u | sys->m_lastClr.Get();
            m_theme_present[k] = reading->present[k] = true;
          }
        }
      }
    }
  }
  // Only a theme read whole, for drawings too, is kept.
  if (drawing_read) ThemeReadings::Get().Add(xml, std::move(reading));
}

namespace {

// Indexed colours 0 to 63 as ARGB, for workbooks that list none of their own. ResolveColor checks
// the index before it reads here.
const UInt32 kPalette[64] = {
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFF808080,
    0xFF9999FF, 0xFF993366, 0xFFFFFFCC, 0xFFCCFFFF, 0xFF660066, 0xFFFF8080, 0xFF0066CC, 0xFFCCCCFF,
    0xFF000080, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF, 0xFF800080, 0xFF800000, 0xFF008080, 0xFF0000FF,
    0xFF00CCFF, 0xFFCCFFFF, 0xFFCCFFCC, 0xFFFFFF99, 0xFF99CCFF, 0xFFFF99CC, 0xFFCC99FF, 0xFFFFCC99,
    0xFF3366FF, 0xFF33CCCC, 0xFF99CC00, 0xFFFFCC00, 0xFFFF9900, 0xFFFF6600, 0xFF666699, 0xFF969696,
    0xFF003366, 0xFF339966, 0xFF003300, 0xFF333300, 0xFF993300, 0xFF993366, 0xFF333399, 0xFF333333};

// Blends each channel towards white for a positive tint and towards black for a negative one. For
// 0xFF808080 a tint of 0.5 gives 191.5, rounded to 192, so 0xFFC0C0C0; -0.5 gives 0xFF404040. Both
// targets are opaque, so an opaque colour stays opaque.
UInt32 Tint(UInt32 c, double tint) {
  const double t = tint > 0 ? tint : -tint;
  const UInt32 target = tint > 0 ? 0xFFFFFFFFu : 0xFF000000u;
  UInt32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = (c >> shift) & 0xFF, b = (target >> shift) & 0xFF;
    // A tint beyond 1 or -1 would carry a channel outside 0 to 255 and into its neighbour; the
    // limits on both sides stop that.
    const double v = std::max(0.0, std::nearbyint(b * t + a * (1 - t)));
    out |= static_cast<UInt32>(std::min(255.0, v)) << shift;
  }
  return out;
}

// Notes every form of colour the element carries without choosing between them; ResolveColor
// decides later, when theme and styles are known. An element of another class leaves the colour as
// it was.
void ReadColor(const Element* e, FlowColor& color) {
  const auto* c = As<x::CT::Color>(e);
  if (c == nullptr) return;
  if (c->m_rgb.IsSet()) color.m_rgb = c->m_rgb.Get();
  if (c->m_theme.IsSet()) color.m_theme = c->m_theme.Get();
  if (c->m_indexed.IsSet()) color.m_indexed = c->m_indexed.Get();
  if (c->m_auto.IsTrue()) color.m_auto = 0xFF000000u;
  if (c->m_tint.IsSet()) color.m_tint = c->m_tint.Get();
}

// Serves the fonts of the style sheet, of differential formats and of rich text runs. A property
// that is read is also marked in the set masks, so a run can be laid over a cell's font and change
// just what the file states.
FlowFont ReadFont(const Element* e) {
  FlowFont font;
  FlowRunProperties& r = font.m_run_properties;
  for (const Element* c : e->GetChildren()) {
    const StringRef name = c->GetLocalName();
    const auto on = [c]() {
      const auto* b = As<x::CT::BooleanProperty>(c);
      // The element alone switches the property on, as a bare "b" does; only a val that is false
      // switches it off. The off state is also marked as set, so it can undo an inherited one.
      return b == nullptr || !b->m_val.IsSet() || b->m_val.IsTrue();
    };
    if (name == StringRef("b")) r.SetBold(on());
    else if (name == StringRef("i")) r.m_italic = on(), r.m_set_mask_a |= FlowRunProperties::kSetItalic;
    else if (name == StringRef("strike")) r.m_strike = on(), r.m_set_mask_a |= FlowRunProperties::kSetStrike;
    else if (name == StringRef("u")) {
      const auto* u = As<x::CT::UnderlineProperty>(c);
      const std::string v = u ? EnumText(u->m_val) : std::string();
      // An underline without a val is a single one, and so are the tokens not named here.
      r.m_underline = v == "double" || v == "doubleAccounting" ? FlowRunProperties::kUnderlineDouble
                      : v == "none"                            ? FlowRunProperties::kUnderlineNone
                                                               : FlowRunProperties::kUnderlineSingle;
      r.m_set_mask_a |= FlowRunProperties::kSetUnderline;
    } else if (name == StringRef("sz")) {
      // Zero and negative sizes are ignored, leaving the size unset, and larger ones stop at 409
      // points.
      if (const auto* s = As<x::CT::FontSize>(c); s && s->m_val.IsSet() && s->m_val.Get() > 0) {
        r.m_font_size = std::min(s->m_val.Get(), 409.0);
        r.m_set_mask_a |= FlowRunProperties::kSetFontSize;
      }
    } else if (name == StringRef("name") || name == StringRef("rFont")) {
      if (const auto* n = As<x::CT::FontName>(c); n && n->m_val.IsSet()) {
        r.m_ascii_font = Text(n->m_val.Get());
        r.m_set_mask_b |= FlowRunProperties::kSetAsciiFont;
      }
    } else if (name == StringRef("color")) {
      FlowColor color;
      ReadColor(c, color);
      font.m_color = color;
    } else if (name == StringRef("vertAlign")) {
      if (const auto* v = As<x::CT::VerticalAlignFontProperty>(c)) {
        const std::string t = EnumText(v->m_val);
        if (t == "superscript") r.m_superscript = true, r.m_set_mask_a |= FlowRunProperties::kSetSuperscript;
        if (t == "subscript") r.m_subscript = true, r.m_set_mask_a |= FlowRunProperties::kSetSubscript;
      }
    } else if (name == StringRef("scheme")) {
      if (const auto* s = As<x::CT::FontScheme>(c)) font.m_scheme = s->m_val.Get();
    }
  }
  return font;
}

// Maps the line style to three widths; thin, hair and whatever else is not named share the
// smallest.
double BorderWidth(const std::string& style) {
  if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot") return 1.0;
  if (style == "thick") return 1.5;
  return 0.5;
}

UInt32 BorderStyleToken(const std::string& style) { return EnumFromToken(style.data(), static_cast<UInt32>(style.size())); }

// Reads one edge for each child. The two diagonals share a single edge, and the flags tell which
// of them is drawn.
FlowBorder ReadBorder(const Element* e) {
  FlowBorder border;
  if (const auto* b = As<x::CT::Border>(e)) {
    if (b->m_diagonalUp.IsTrue()) border.m_diagonal_flags |= FlowBorder::kDiagonalUp;
    if (b->m_diagonalDown.IsTrue()) border.m_diagonal_flags |= FlowBorder::kDiagonalDown;
  }
  for (const Element* c : e->GetChildren()) {
    const auto* pr = As<x::CT::BorderPr>(c);
    // An edge without a style, as in an empty "left" element, stays unset and so differs from one
    // that has a style.
    if (pr == nullptr || !pr->m_style.IsSet()) continue;
    FlowBorderEdge edge;
    const std::string style = EnumText(pr->m_style);
    edge.m_style = BorderStyleToken(style);
    edge.m_width = BorderWidth(style);
    if (const Element* color = Child(c, "color")) ReadColor(color, edge.m_color);
    const StringRef n = c->GetLocalName();
    if (n == StringRef("left") || n == StringRef("start")) border.m_left = edge;
    else if (n == StringRef("right") || n == StringRef("end")) border.m_right = edge;
    else if (n == StringRef("top")) border.m_top = edge;
    else if (n == StringRef("bottom")) border.m_bottom = edge;
    else if (n == StringRef("diagonal")) border.m_diagonal = edge;
    else if (n == StringRef("vertical")) border.m_vertical = edge;
    else if (n == StringRef("horizontal")) border.m_horizontal = edge;
  }
  return border;
}

// Holds a pattern or a gradient, depending on the child. Gradient stops keep their order in the
// file.
FlowFill ReadFill(const Element* e) {
  FlowFill fill;
  for (const Element* c : e->GetChildren()) {
    if (const auto* p = As<x::CT::PatternFill>(c)) {
      if (p->m_patternType.IsSet()) fill.m_pattern_type = p->m_patternType.Get();
      if (const Element* fg = Child(c, "fgColor")) ReadColor(fg, fill.m_fg_color);
      if (const Element* bg = Child(c, "bgColor")) ReadColor(bg, fill.m_bg_color);
    } else if (const auto* g = As<x::CT::GradientFill>(c)) {
      FlowGradientFill gradient;
      if (g->m_degree.IsSet()) gradient.m_degree = g->m_degree.Get();
      for (const Element* stop : c->GetChildren()) {
        if (!Is(stop, "stop")) continue;
        Excel::FlowGradientStop s;
        if (const auto* st = As<x::CT::GradientStop>(stop); st && st->m_position.IsSet()) s.m_position = st->m_position.Get();
        if (const Element* color = Child(stop, "color")) ReadColor(color, s.m_color);
        gradient.m_stops.push_back(s);
      }
      fill.m_gradient = gradient;
    }
  }
  return fill;
}

FlowCellFormat ReadCellFormat(const Element* e) {
  FlowCellFormat f;
  const auto* xf = As<x::CT::Xf>(e);
  // An element that does not read as a format gives an empty one. It still takes its place in the
  // list, because cells refer to formats by position.
  if (xf == nullptr) return f;
  f.m_num_fmt_id = U32(xf->m_numFmtId);
  f.m_font_id = U32(xf->m_fontId);
  f.m_fill_id = U32(xf->m_fillId);
  f.m_border_id = U32(xf->m_borderId);
  f.m_xf_id = U32(xf->m_xfId);
  f.m_apply_number_format = Flag(xf->m_applyNumberFormat);
  f.m_apply_font = Flag(xf->m_applyFont);
  f.m_apply_fill = Flag(xf->m_applyFill);
  f.m_apply_border = Flag(xf->m_applyBorder);
  f.m_quote_prefix = xf->m_quotePrefix.IsTrue();
  if (const auto* a = As<x::CT::CellAlignment>(Child(e, "alignment"))) {
    FlowCellAlignment al;
    const std::string h = EnumText(a->m_horizontal);
    static const std::pair<const char*, HorizontalAlignment> kH[] = {
        {"left", HorizontalAlignment::Left},     {"center", HorizontalAlignment::Center},
        {"right", HorizontalAlignment::Right},   {"fill", HorizontalAlignment::Fill},
        {"justify", HorizontalAlignment::Justify}, {"centerContinuous", HorizontalAlignment::CenterContinuous},
        {"distributed", HorizontalAlignment::Distributed}};
    // A name not in the table, or none at all, leaves the alignment's default in place; the
    // vertical tests below behave the same way.
    for (const auto& [name, value] : kH)
      if (h == name) al.m_horizontal = value;
    const std::string v = EnumText(a->m_vertical);
    if (v == "top") al.m_vertical = VerticalAlignment::Top;
    else if (v == "center") al.m_vertical = VerticalAlignment::Center;
    else if (v == "justify") al.m_vertical = VerticalAlignment::Justify;
    else if (v == "distributed") al.m_vertical = VerticalAlignment::Distributed;
    // Rotation and indent are cut to their upper limits, so large numbers from the file do not
    // reach the layout.
    if (a->m_textRotation.IsSet()) al.m_rotation = std::min<UInt32>(a->m_textRotation.Get(), 255);
    if (a->m_indent.IsSet()) al.m_indent = std::min<UInt32>(a->m_indent.Get(), 250);
    al.m_wrap = a->m_wrapText.IsTrue();
    al.m_shrink = a->m_shrinkToFit.IsTrue();
    f.m_alignment = al;
  }
  return f;
}

// A differential format holds just the parts its element contains; those missing stay unset and
// leave the cell's own formatting alone.
FlowDifferentialFormat ReadDifferentialFormat(const Element* c) {
  FlowDifferentialFormat d;
  if (const Element* f = Child(c, "font")) d.m_font = ReadFont(f);
  if (const Element* f = Child(c, "fill")) {
    d.m_fill = ReadFill(f);
    // Marks the fill as coming from a differential format, so that code painting it can tell it
    // from a cell's ordinary fill.
    d.m_fill->m_differential = true;
  }
  if (const Element* b = Child(c, "border")) d.m_border = ReadBorder(b);
  if (const auto* n = As<x::CT::NumFmt>(Child(c, "numFmt"))) d.m_number_format_code = Text(n->m_formatCode.Get());
  return d;
}

}  // namespace

// Settles the forms noted by ReadColor. A theme entry that exists overrides an rgb or automatic
// colour, and an index counts only if nothing else gave one. Without any usable form there is no
// result, which callers must expect.
std::optional<UInt32> Excel2FlowConverter::ResolveColor(const FlowColor& c) const {
  std::optional<UInt32> out;
  // An rgb value with alpha 0 is taken as opaque: 0x00FF0000 becomes 0xFFFF0000. Any other alpha
  // stays as it is.
  if (c.m_rgb) out = *c.m_rgb | (((*c.m_rgb >> 24) == 0) ? 0xFF000000u : 0u);
  else if (c.m_auto) out = *c.m_auto;
  if (out && c.m_tint) out = Tint(*out, *c.m_tint);
  if (c.m_theme) {
    // Cells number the light and dark entries the other way round from the theme's own list: theme
    // 0 is lt1, entry 1, and theme 1 is dk1, entry 0. Numbers past 11 fall back to lt1.
    static const int kEntry[12] = {1, 0, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11};
    const int entry = *c.m_theme < 12 ? kEntry[*c.m_theme] : 1;
    // An empty scheme entry leaves the colour as it was: nothing is painted
    // in an unknown colour.
    if (m_theme_present[entry]) out = m_theme_colors[entry] | 0xFF000000u;
    if (out && c.m_tint) out = Tint(*out, *c.m_tint);
  }
  if (!out && c.m_indexed) {
    const UInt32 i = *c.m_indexed;
    const auto& custom = m_styles.m_indexed_colors;
    // A list of the workbook's own replaces the built-in palette entirely: an index beyond its end
    // does not fall back to the palette but goes on to the theme below.
    if (!custom.empty() && i < custom.size()) out = custom[i] | 0xFF000000u;
    else if (custom.empty() && i <= 63) out = kPalette[i];
    else {
      // Index 64 gives k = 0 and so dk1, and 65 gives lt1. The fixed black and white count only
      // when the theme lacks that entry, and any other index then stays without a colour.
      const UInt32 k = i % 64;
      const int entry = k < 12 ? static_cast<int>(k) : 1;
      if (m_theme_present[entry]) out = m_theme_colors[entry];
      else if (i == 64) out = 0xFF000000u;  // system foreground
      else if (i == 65) out = 0xFFFFFFFFu;  // system background
    }
  }
  return out;
}

// Fills the style lists in file order, since cells and formats refer to their entries by position.
// Pointers between the lists are set at the very end, when the vectors no longer grow and their
// elements no longer move.
void Excel2FlowConverter::ReadStyles(OPC::Part* part) {
  ParsedPart styles = ParsePart(part);
  if (styles.document == nullptr) {
    // A workbook without styles shows everything in the default font.
    m_styles.m_fonts.emplace_back();
    m_styles.m_cell_formats.emplace_back();
    return;
  }
  for (const Element* section : styles.document->GetChildren()) {
    const StringRef name = section->GetLocalName();
    if (name == StringRef("numFmts")) {
      for (const Element* c : section->GetChildren())
        if (const auto* n = As<x::CT::NumFmt>(c); n && n->m_numFmtId.IsSet())
          m_styles.m_number_formats[n->m_numFmtId.Get()] = FlowNumberFormat{n->m_numFmtId.Get(), Text(n->m_formatCode.Get())};
    } else if (name == StringRef("fonts")) {
      for (const Element* c : section->GetChildren())
        if (Is(c, "font")) m_styles.m_fonts.push_back(ReadFont(c));
    } else if (name == StringRef("fills")) {
      for (const Element* c : section->GetChildren())
        if (Is(c, "fill")) m_styles.m_fills.push_back(ReadFill(c));
    } else if (name == StringRef("borders")) {
      for (const Element* c : section->GetChildren())
        if (Is(c, "border")) m_styles.m_borders.push_back(ReadBorder(c));
    } else if (name == StringRef("cellXfs") || name == StringRef("cellStyleXfs")) {
      // Cells index the first of these lists; the second holds the named styles' formats, to which
      // a cell format refers by its m_xf_id. Their entries read alike.
      auto& list = name == StringRef("cellXfs") ? m_styles.m_cell_formats : m_styles.m_cell_style_formats;
      for (const Element* c : section->GetChildren())
        if (Is(c, "xf")) list.push_back(ReadCellFormat(c));
    } else if (name == StringRef("dxfs")) {
      for (const Element* c : section->GetChildren())
        if (Is(c, "dxf")) m_styles.m_differential_formats.push_back(ReadDifferentialFormat(c));
    } else if (name == StringRef("colors")) {
      if (const Element* indexed = Child(section, "indexedColors"))
        for (const Element* c : indexed->GetChildren())
          if (const auto* rgb = As<x::CT::RgbColor>(c); rgb && rgb->m_rgb.IsSet())
            m_styles.m_indexed_colors.push_back(rgb->m_rgb.Get());
    } else if (name == StringRef("tableStyles")) {
      for (const Element* c : section->GetChildren()) {
        const auto* ts = As<x::CT::TableStyle>(c);
        if (ts == nullptr) continue;
        // Names and styles are added together, so an index into one fits the other; the loop at
        // the end depends on that.
        m_styles.m_table_style_names.push_back(Text(ts->m_name.Get()));
        FlowTableStyle style;
        for (const Element* el : c->GetChildren()) {
          const auto* tse = As<x::CT::TableStyleElement>(el);
          if (tse == nullptr) continue;
          FlowTableStyleElement element;
          element.m_type = tse->m_type.Get();
          if (tse->m_size.IsSet()) element.m_size = tse->m_size.Get();
          // Only the number is known here. The pointer stays null until all sections are read,
          // because the differential formats may follow the table styles.
          if (tse->m_dxfId.IsSet()) element.m_dxf = std::make_pair(tse->m_dxfId.Get(), nullptr);
          style.m_elements[tse->m_type.Get()] = element;
        }
        m_styles.m_table_styles.m_styles.PushBack(std::move(style));
      }
    }
  }
  // Font 0 and cell format 0 exist from here on even if the file lists none, so a cell without a
  // style, which gets 0, finds both.
  if (m_styles.m_fonts.empty()) m_styles.m_fonts.emplace_back();
  if (m_styles.m_cell_formats.empty()) m_styles.m_cell_formats.emplace_back();
  // The names are owned by the style sheet; the table styles view them.
  for (size_t i = 0; i < m_styles.m_table_styles.m_styles.size(); ++i)
    m_styles.m_table_styles.m_styles[i].m_name = StringRef(m_styles.m_table_style_names[i]);
  for (FlowTableStyle& style : m_styles.m_table_styles.m_styles)
    for (auto& [type, element] : style.m_elements)
      if (element.m_dxf && element.m_dxf->first < m_styles.m_differential_formats.size())
        element.m_dxf->second = &m_styles.m_differential_formats[element.m_dxf->first];
}

// An entry is added for each "si", empty ones included, as cells refer to strings by position.
// Plain and rich pieces are joined into one text, while rich pieces are also kept apart with their
// fonts. Other children, such as phonetic guides, are not part of the text.
void Excel2FlowConverter::ReadSharedStrings(OPC::Part* part) {
  ParsedPart sst = ParsePart(part);
  if (sst.document == nullptr) return;
  for (const Element* si : sst.document->GetChildren()) {
    if (!Is(si, "si")) continue;
    FlowSharedString s;
    for (const Element* c : si->GetChildren()) {
      if (Is(c, "t")) {
        s.m_text += LeafText(c);
      } else if (Is(c, "r")) {
        FlowRichRun run;
        run.m_text = LeafText(Child(c, "t"));
        // A run without properties gets no font, which leaves it to the cell's.
        if (const Element* pr = Child(c, "rPr")) run.m_font = ReadFont(pr);
        s.m_text += run.m_text;
        s.m_runs.push_back(std::move(run));
      }
    }
    m_shared_strings.push_back(std::move(s));
  }
}

// The workbook's own code for the number comes first, then the locale's built-in one, then
// General, so the result is never empty for a number nobody defines.
std::string Excel2FlowConverter::NumberFormatCode(UInt32 id) const {
  auto it = m_styles.m_number_formats.find(id);
  if (it != m_styles.m_number_formats.end()) return m_locale.LocalizeFormatCode(it->second.m_code);
  const std::string& code = m_locale.BuiltInCode(id);
  return code.empty() ? std::string("General") : code;
}

// Keeps its troubles to itself: a missing, unreadable or throwing drawing costs the sheet its
// drawing and a warning, while the cells stay.
void Excel2FlowConverter::ReadSheetDrawing(FlowWorkSheet& sheet, OPC::Part* sheet_part, const Element& element) {
  try {
    const std::optional<std::string> id = AttributeText(&element, "id");
    OPC::Relationships* rels = sheet_part->GetRelationshipsIfAny();
    OPC::Part* part = id && rels != nullptr ? rels->GetTargetPartById(StringRef(*id)) : nullptr;
    if (part == nullptr) {
      Warn("The drawing of sheet \"" + sheet.m_name + "\" is missing; it is left out");
      return;
    }
    ParsedPart parsed = ParsePart(part);
    if (parsed.document == nullptr || !Is(parsed.document, "wsDr")) {
      Warn("The drawing of sheet \"" + sheet.m_name + "\" does not read; it is left out");
      return;
    }
    auto drawing = std::make_shared<FlowSheetDrawing>();
    Excel::SheetConstructionContext& ctx = drawing->m_context;
    // The context gets theme, names and part before the two collectors run, as both work on the
    // drawing that holds it.
    ctx.PrepareForWorkbook(m_drawing_theme, &m_names, part, GetRunInfo());
    CollectSheetPictures(*parsed.document, part, *drawing, m_picture_budget);
    CollectSheetAnchors(*parsed.document, *drawing);
    for (std::string& w : ctx.warnings) Warn(std::move(w));
    // Legacy drawings and controls may add to the same drawing later and report from the same
    // list, so it is emptied to avoid telling a warning twice.
    ctx.warnings.clear();
    // A drawing without anchors is dropped, and m_drawing stays null. The later sections take that
    // as a sign to start one of their own.
    if (!drawing->m_anchors.empty()) sheet.m_drawing = std::move(drawing);
  } catch (const Common::Exception& e) {
    Warn("The drawing of sheet \"" + sheet.m_name + "\" could not be read: " + e.GetMessage());
  } catch (const std::exception& e) {
    // Standard exceptions are stopped here as well, because the handlers around ReadSheet catch
    // the library's own and would let these end the conversion.
    Warn("The drawing of sheet \"" + sheet.m_name + "\" could not be read: " + e.what());
  }
}

// Parses the part and goes through its sections in file order. The drawing sections build on each
// other through sheet.m_drawing. Work that needs several sections follows the loop: pivot tables
// need the cells, rules need the complete list of formats, and hidden columns need the final
// column count.
void Excel2FlowConverter::ReadSheet(FlowWorkSheet& sheet, OPC::Part* part) {
  if (part == nullptr) {
    sheet.m_failed = true;
    Warn("Cannot find sheet " + sheet.m_name);
    return;
  }
  // Cells count while the part is parsed, so that a hostile sheet stops
  // before its tree fills memory.
  // The schema reads paperWidth and paperHeight nowhere, so they are taken
  // from the element's attributes as it starts.
  std::optional<Int32> paper_width, paper_height;
  // Holds type, operator and timePeriod of each cfRule as written, in document order and including
  // those of the extension list. next_raw_rule is the position up to which they are used, so
  // conditional formats have to be collected in that same order.
  std::vector<std::array<std::string, 3>> raw_rules;
  size_t next_raw_rule = 0;
  ParsedPart parsed = ParsePart(part, [&](StringRef local, ConstArrayRef<XML::AttributePair> attributes) {
    // The name is compared by hand since this runs for every element of the sheet. When the limit
    // is passed, the exception leaves the parser from here.
    if (local.Size() == 1 && local.Data()[0] == 'c') {
      CountCells(1);
    } else if (local == StringRef("cfRule")) {
      std::array<std::string, 3> words;
      for (const XML::AttributePair& a : attributes) {
        if (a.local_name == StringRef("type")) words[0] = a.value.ToStdString();
        else if (a.local_name == StringRef("operator")) words[1] = a.value.ToStdString();
        else if (a.local_name == StringRef("timePeriod")) words[2] = a.value.ToStdString();
      }
      raw_rules.push_back(std::move(words));
    } else if (local == StringRef("pageSetup")) {
      for (const XML::AttributePair& a : attributes) {
        if (a.local_name != StringRef("paperWidth") && a.local_name != StringRef("paperHeight")) continue;
        // Measures that are not positive are ignored, leaving the size unset; large ones are
        // capped.
        const Int32 twips = GetMeasureTwips(std::nullopt, a.value);
        if (twips <= 0) continue;
        (a.local_name == StringRef("paperWidth") ? paper_width : paper_height) = std::min(twips, 0x7FFFFF);
      }
    }
  });
  const Element* root = parsed.document;
  if (root == nullptr) throw OOXMLBadOfficeDocException("root", __LINE__, kFile, "kyv::OOXML::Excel2FlowConverter::ReadSheet", "Malformed xlsx file!");
  // A chart sheet shares the worksheet's margins, header, footer and
  // drawing elements; its page setup has a kind of its own (below).
  if (Is(root, "chartsheet")) sheet.m_chart_sheet = true;
  if (Is(root, "dialogsheet")) {
    // Nothing of a dialog sheet is read beyond the mark, which is enough to tell it from an empty
    // worksheet.
    sheet.m_dialog_sheet = true;
    return;
  }
  if (!Is(root, "worksheet") && !sheet.m_chart_sheet)
    throw OOXMLBadOfficeDocException("false && \"Invalid sheet encountered.\"", __LINE__, kFile,
                                     "kyv::OOXML::Excel2FlowConverter::ReadSheet", "Invalid sheet encountered.");
  FlowSheetData& data = *sheet.m_data;
  Excel::ConditionalFormatReaders cf_readers;
  cf_readers.color = [](const Element* e, FlowColor& color) {
    // Extension-form colours are read from their attributes.
    if (As<x::CT::Color>(e) != nullptr) ReadColor(e, color);
    else Excel::ReadConditionalColor(e, color);
  };
  cf_readers.dxf = [](const Element* e) { return ReadDifferentialFormat(e); };
  // These point at local variables, so the readers must not be kept beyond this call.
  cf_readers.raw_rules = &raw_rules;
  cf_readers.next = &next_raw_rule;
  std::vector<Excel::FlowConditionalFormatting> extension_formats;
  for (const Element* section : root->GetChildren()) {
    const StringRef name = section->GetLocalName();
    if (name == StringRef("sheetPr")) {
      if (const auto* p = As<x::CT::PageSetUpPr>(Child(section, "pageSetUpPr"))) sheet.m_fit_to_page = p->m_fitToPage.IsTrue();
    } else if (name == StringRef("sheetViews")) {
      // Only the first view is looked at. Its two display flags are written just when the file
      // gives them, so the defaults survive otherwise; right to left is off unless stated.
      if (const auto* v = As<x::CT::SheetView>(Child(section, "sheetView"))) {
        sheet.m_right_to_left = v->m_rightToLeft.IsTrue();
        if (v->m_showZeros.IsSet()) sheet.m_show_zeros = v->m_showZeros.IsTrue();
        if (v->m_showGridLines.IsSet()) sheet.m_show_grid_lines = v->m_showGridLines.IsTrue();
      }
    } else if (name == StringRef("sheetFormatPr")) {
      if (const auto* f = As<x::CT::SheetFormatPr>(section)) {
        sheet.m_format.m_present = true;
        sheet.m_format.m_base_col_width = U32(f->m_baseColWidth);
        if (f->m_defaultColWidth.IsSet()) sheet.m_format.m_default_col_width = f->m_defaultColWidth.Get();
        if (f->m_defaultRowHeight.IsSet()) sheet.m_format.m_default_row_height = f->m_defaultRowHeight.Get();
        sheet.m_format.m_thick_top = f->m_thickTop.IsTrue();
        sheet.m_format.m_thick_bottom = f->m_thickBottom.IsTrue();
        sheet.m_format.m_zero_height = f->m_zeroHeight.IsTrue();
      }
    } else if (name == StringRef("cols")) {
      for (const Element* c : section->GetChildren()) {
        const auto* col = As<x::CT::Col>(c);
        if (col == nullptr || !col->m_min.IsSet()) continue;
        FlowColumn fc;
        // The first column is clamped before the last because it is the lower bound of the second
        // clamp, which needs bounds in order. A missing max covers one column, and one below min
        // is raised to it.
        fc.m_min = std::clamp<UInt32>(col->m_min.Get(), 1, kMaxColumns);
        fc.m_max = std::clamp<UInt32>(col->m_max.IsSet() ? col->m_max.Get() : fc.m_min, fc.m_min, kMaxColumns);
        // Infinite and not-a-number widths are left unset, since clamping would let the latter
        // through.
        if (col->m_width.IsSet() && std::isfinite(col->m_width.Get())) fc.m_width = std::clamp(col->m_width.Get(), 0.0, 255.0);
        fc.m_hidden = col->m_hidden.IsTrue();
        fc.m_style = U32(col->m_style);
        sheet.m_columns.push_back(fc);
      }
    } else if (name == StringRef("sheetData")) {
      // Rows must rise strictly; FillPivotCells searches them by bisection. A row without a number
      // follows the one before: after row 4 it is row 5.
      UInt32 previous_row = 0;
      for (const Element* r : section->GetChildren()) {
        const auto* row = As<x::CT::Row>(r);
        if (row == nullptr) continue;
        FlowRow fr;
        fr.m_row = row->m_r.IsSet() ? row->m_r.Get() : previous_row + 1;
        // The last test also refuses a second row with the same number, so the first one stands.
        if (fr.m_row == 0 || fr.m_row > static_cast<UInt32>(kMaxRows) || fr.m_row <= previous_row) {
          Warn("A row out of order or out of range is left out");
          continue;
        }
        previous_row = fr.m_row;
        if (row->m_ht.IsSet() && std::isfinite(row->m_ht.Get())) fr.m_height = std::clamp(row->m_ht.Get(), 0.0, 409.5);
        fr.m_custom_height = row->m_customHeight.IsTrue();
        fr.m_hidden = row->m_hidden.IsTrue();
        fr.m_thick_top = row->m_thickTop.IsTrue();
        fr.m_thick_bottom = row->m_thickBot.IsTrue();
        // A row's style counts only when the row says it is its own. Cells without a style then
        // take it over.
        if (row->m_customFormat.IsTrue()) fr.m_style = U32(row->m_s);
        UInt32 previous_col = 0;
        fr.m_cells.reserve(r->GetChildren().Size());
        for (const Element* ce : r->GetChildren()) {
          const auto* cell = As<x::CT::Cell>(ce);
          if (cell == nullptr) continue;
          UInt32 rr = 0, cc = 0;
          // Just the column of the reference is used, the row being known already. A missing or
          // unreadable reference puts the cell right after the previous one.
          const UInt32 column =
              cell->m_r.IsSet() && ParseCellReference(cell->m_r.Get().ToStringView(), rr, cc) ? cc : previous_col + 1;
          // Cells of a row rise strictly too, for the same search and so that the last cell gives
          // the row's width.
          if (column <= previous_col || column > static_cast<UInt32>(kMaxColumns)) {
            Warn("A cell out of order or out of range is left out");
            continue;
          }
          previous_col = column;
          // The record is filled where it stays.
          FlowCell& fc = fr.m_cells.emplace_back();
          fc.m_column = column;
          // The cell's own style, else the row's, else 0. Column styles play no part here.
          fc.m_style = cell->m_s.IsSet() ? cell->m_s.Get() : (fr.m_style ? *fr.m_style : 0);
          fc.m_type = EnumText(cell->m_t);
          for (const Element* part_child : ce->GetChildren()) {
            if (Is(part_child, "v")) fc.m_value = LeafText(part_child);
            else if (Is(part_child, "f")) {
              fc.m_formula = LeafText(part_child);
              fc.m_has_formula = true;
            } else if (Is(part_child, "is")) {
              // Inline strings have their text joined from plain and rich pieces, but the fonts of
              // the pieces are not kept.
              for (const Element* t : part_child->GetChildren()) {
                if (Is(t, "t")) fc.m_value += LeafText(t);
                else if (Is(t, "r")) fc.m_value += LeafText(Child(t, "t"));
              }
            }
          }
          if (fc.m_type == "s") {
            // The index is read unsigned: "-1" and the like are out of range.
            UInt64 index = 0;
            // Fewer than 12 characters cannot overflow 64 bits, so the number can be built without
            // further tests. "12" gives 12, while an empty value or any character that is not a
            // digit fails.
            bool ok = !fc.m_value.empty() && fc.m_value.size() < 12;
            for (char ch : fc.m_value) {
              if (ch < '0' || ch > '9') ok = false;
              else index = index * 10 + static_cast<UInt64>(ch - '0');
            }
            if (ok && index < m_shared_strings.size()) {
              const FlowSharedString& s = m_shared_strings[static_cast<size_t>(index)];
              fc.m_resolved = s.m_text;
              // Points into m_shared_strings, which must neither grow nor be freed while cells are
              // in use. GetRemainingFlowDoc lets the cells go first for that reason.
              if (!s.m_runs.empty()) fc.m_rich = &s;
            } else {
              Warn("Query out of range!");
              // The cell stays, with its style but without text: its resolved value is empty, and
              // it no longer claims to refer to a string.
              fc.m_type.clear();
            }
          } else {
            fc.m_resolved = fc.m_value;
          }
        }
        // The last cell has the highest column, because the loop above accepted rising columns
        // only.
        if (!fr.m_cells.empty()) data.m_num_cols = std::max(data.m_num_cols, fr.m_cells.back().m_column);
        if (fr.m_hidden) data.m_hidden_rows.insert(fr.m_row);
        data.m_num_rows = std::max(data.m_num_rows, fr.m_row);
        data.m_rows.push_back(std::move(fr));
      }
    } else if (name == StringRef("mergeCells")) {
      for (const Element* c : section->GetChildren()) {
        const auto* m = As<x::CT::MergeCell>(c);
        FlowMergeCell merge;
        // A merge whose reference does not read is dropped without a warning, and the cells stay
        // separate.
        if (m != nullptr && m->m_ref.IsSet() && ParseRangeReference(m->m_ref.Get().ToStringView(), merge))
          sheet.m_merges.push_back(merge);
      }
    } else if (name == StringRef("printOptions")) {
      if (const auto* p = As<x::CT::PrintOptions>(section)) {
        sheet.m_print_options.m_present = true;
        sheet.m_print_options.m_horizontal_centered = p->m_horizontalCentered.IsTrue();
        sheet.m_print_options.m_vertical_centered = p->m_verticalCentered.IsTrue();
        sheet.m_print_options.m_headings = p->m_headings.IsTrue();
        sheet.m_print_options.m_grid_lines = p->m_gridLines.IsTrue();
      }
    } else if (name == StringRef("pageMargins")) {
      if (const auto* m = As<x::CT::PageMargins>(section)) {
        const auto twips = [](const XML::ST::NumberBase<double>& v) -> std::optional<Int32> {
          if (!v.IsSet() || !std::isfinite(v.Get())) return std::nullopt;
          // Inches to twips: 0.75 gives 1080. The limit of 100 inches keeps the result far inside
          // an Int32, and an unset margin remains unset.
          return static_cast<Int32>(std::nearbyint(std::clamp(v.Get(), 0.0, 100.0) * 1440));
        };
        sheet.m_margins.m_present = true;
        sheet.m_margins.m_left = twips(m->m_left);
        sheet.m_margins.m_right = twips(m->m_right);
        sheet.m_margins.m_top = twips(m->m_top);
        sheet.m_margins.m_bottom = twips(m->m_bottom);
        sheet.m_margins.m_header = twips(m->m_header);
        sheet.m_margins.m_footer = twips(m->m_footer);
      }
    } else if (name == StringRef("pageSetup") && sheet.m_chart_sheet) {
      FlowPageSetup setup;
      // The values are taken from the attributes as text. Up to three digits are accepted, so the
      // conversion to a number cannot throw.
      const std::optional<std::string> size = AttributeText(section, "paperSize");
      if (size && !size->empty() && size->size() < 4 && std::all_of(size->begin(), size->end(), ::isdigit))
        setup.m_paper_size = static_cast<UInt32>(std::stoul(*size));
      ApplyPaperSize(setup, paper_width, paper_height);
      const std::string orientation = AttributeText(section, "orientation").value_or(std::string());
      // Any other word leaves the orientation undecided, which is not the same as portrait.
      if (orientation == "landscape") setup.m_landscape = true;
      else if (orientation == "portrait") setup.m_landscape = false;
      sheet.m_page_setup = setup;
    } else if (name == StringRef("pageSetup")) {
      if (const auto* p = As<x::CT::PageSetup>(section)) {
        FlowPageSetup setup;
        setup.m_paper_size = U32(p->m_paperSize);
        // The two measures were picked up by the hook during parsing, so they are complete here
        // whatever the order of the sections.
        ApplyPaperSize(setup, paper_width, paper_height);
        setup.m_over_then_down = EnumText(p->m_pageOrder) == "overThenDown";
        const std::string orientation = EnumText(p->m_orientation);
        if (orientation == "landscape") setup.m_landscape = true;
        else if (orientation == "portrait") setup.m_landscape = false;
        setup.m_fit_to_width = U32(p->m_fitToWidth);
        setup.m_fit_to_height = U32(p->m_fitToHeight);
        setup.m_scale = U32(p->m_scale);
        // A page number in the file has no effect unless the sheet also asks for it to be used.
        if (p->m_useFirstPageNumber.IsTrue()) setup.m_first_page_number = U32(p->m_firstPageNumber);
        setup.m_comments_at_end = EnumText(p->m_cellComments) == "atEnd";
        sheet.m_page_setup = setup;
      }
    } else if (name == StringRef("headerFooter")) {
      FlowHeaderFooter hf;
      if (const auto* h = As<x::CT::HeaderFooter>(section)) {
        if (h->m_scaleWithDoc.IsSet()) hf.m_scale_with_doc = h->m_scaleWithDoc.IsTrue();
        hf.m_different_first = h->m_differentFirst.IsTrue();
        hf.m_different_odd_even = h->m_differentOddEven.IsTrue();
      }
      for (const Element* c : section->GetChildren()) {
        const StringRef n = c->GetLocalName();
        std::string text = LeafText(c);
        if (n == StringRef("oddHeader")) hf.m_odd_header = text;
        else if (n == StringRef("oddFooter")) hf.m_odd_footer = text;
        else if (n == StringRef("evenHeader")) hf.m_even_header = text;
        else if (n == StringRef("evenFooter")) hf.m_even_footer = text;
        else if (n == StringRef("firstHeader")) hf.m_first_header = text;
        else if (n == StringRef("firstFooter")) hf.m_first_footer = text;
      }
      sheet.m_header_footer = hf;
    } else if (name == StringRef("rowBreaks") || name == StringRef("colBreaks")) {
      auto& list = name == StringRef("rowBreaks") ? sheet.m_row_breaks : sheet.m_col_breaks;
      const UInt32 limit = name == StringRef("rowBreaks") ? kMaxRows : kMaxColumns;
      for (const Element* c : section->GetChildren())
        if (const auto* b = As<x::CT::Break>(c); b && b->m_id.IsSet() && b->m_id.Get() > 0 && b->m_id.Get() < limit)
          list.push_back(b->m_id.Get());
      // Breaks are kept sorted and without repeats: 5, 2, 5 becomes 2, 5. Ids of 0 or at the
      // sheet's limit were dropped above, as no break can separate anything there.
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    } else if (name == StringRef("drawing")) {
      ReadSheetDrawing(sheet, part, *section);
      if (sheet.m_drawing) {
        try {
          // Needs the drawing with its shapes already collected, and the whole sheet, since the
          // controls are described outside the drawing element.
          Excel::ApplyFormControlStates(*root, part, *sheet.m_drawing);
        } catch (const Common::Exception& e) {
          Warn("The form controls of sheet \"" + sheet.m_name + "\" could not be read: " + e.GetMessage());
        }
      }
    } else if (name == StringRef("legacyDrawing")) {
      // Comment boxes print where the page setup asks for them as shown.
      const auto* setup = As<x::CT::PageSetup>(Child(root, "pageSetup"));
      const bool shown = setup != nullptr && EnumText(setup->m_cellComments) == "asDisplayed";
      // Adds to the sheet's drawing when there is one, so both sets of shapes end up together. A
      // new one is attached only if something was collected, which keeps m_drawing null on sheets
      // without shapes.
      auto drawing = sheet.m_drawing ? sheet.m_drawing : std::make_shared<FlowSheetDrawing>();
      drawing->m_context.run_info = GetRunInfo();
      try {
        if (CollectSheetLegacyDrawing(part, AttributeText(section, "id").value_or(""), shown, *drawing, m_picture_budget) > 0)
          sheet.m_drawing = drawing;
      } catch (const Common::Exception& e) {
        Warn("The legacy drawing of sheet \"" + sheet.m_name + "\" could not be read: " + e.GetMessage());
      }
      for (std::string& w : drawing->m_context.warnings) Warn(std::move(w));
      drawing->m_context.warnings.clear();
    } else if (name == StringRef("legacyDrawingHF")) {
      std::vector<std::string> warnings;
      // A repeated element replaces the earlier pictures and does not add to them.
      sheet.m_header_footer_pictures.clear();
      for (Excel::SheetHeaderFooterPicture& p : Excel::CollectHeaderFooterPictures(
               part, AttributeText(section, "id").value_or(""), m_picture_budget, warnings)) {
        FlowHeaderFooterPicture slot;
        slot.m_image = std::move(p.image);
        slot.m_width = p.width, slot.m_height = p.height;
        slot.m_bytes = std::move(p.bytes);
        sheet.m_header_footer_pictures.push_back(std::move(slot));
      }
      for (std::string& w : warnings) Warn(std::move(w));
    } else if (name == StringRef("conditionalFormatting")) {
      std::vector<std::string> warnings;
      sheet.m_conditional_formats.push_back(CollectConditionalFormatting(section, false, cf_readers, warnings));
      for (std::string& w : warnings) Warn(std::move(w));
    } else if (name == StringRef("controls") || name == StringRef("oleObjects") ||
               name == StringRef("AlternateContent")) {
      // Controls and objects with a preview picture of their own; the rest
      // show their legacy drawing's picture. A markup-compatibility block
      // around the whole element holds it in its choice.
      const Element* holder = section;
      if (name == StringRef("AlternateContent")) {
        // Takes the first matching element in a Choice; other branches are not looked at, so an
        // object is not collected twice.
        holder = nullptr;
        for (const Element* b : section->GetChildren())
          if (holder == nullptr && Is(b, "Choice"))
            for (const Element* k : b->GetChildren())
              if (holder == nullptr && (Is(k, "controls") || Is(k, "oleObjects"))) holder = k;
      }
      if (holder != nullptr) {
        auto drawing = sheet.m_drawing ? sheet.m_drawing : std::make_shared<FlowSheetDrawing>();
        drawing->m_context.run_info = GetRunInfo();
        if (Excel::CollectSheetObjectPictures(*holder, part, *drawing, m_picture_budget) > 0) sheet.m_drawing = drawing;
        for (std::string& w : drawing->m_context.warnings) Warn(std::move(w));
        drawing->m_context.warnings.clear();
      }
    } else if (name == StringRef("extLst")) {
      // If the list occurs more than once, the formats of the last one count. They are held back
      // until the loop is over, so that they stand after the sheet's own.
      extension_formats.clear();
      for (const Element* ext : section->GetChildren()) {
        if (const Element* groups = Child(ext, "sparklineGroups"))
          for (const Element* g : groups->GetChildren())
            if (Is(g, "sparklineGroup")) {
              // The group is created in place and filled there, so it has its slot even if little
              // of it can be read.
              sheet.m_sparkline_groups.emplace_back();
              Excel::CollectSparklineGroup(g, cf_readers, sheet.m_sparkline_groups.back());
            }
        if (const Element* list = Child(ext, "conditionalFormattings"))
          for (const Element* f : list->GetChildren()) {
            if (!Is(f, "conditionalFormatting")) continue;
            std::vector<std::string> warnings;
            extension_formats.push_back(CollectConditionalFormatting(f, true, cf_readers, warnings));
            for (std::string& w : warnings) Warn(std::move(w));
          }
      }
    } else if (name == StringRef("picture")) {
      if (const auto* p = As<x::CT::SheetBackgroundPicture>(section); p && p->m_id.IsSet())
        if (OPC::Relationships* rels = part->GetRelationships())
          if (OPC::Part* image = rels->GetTargetPartById(p->m_id.Get())) sheet.m_background_image = image->GetName().ToStdString();
    } else if (name == StringRef("tableParts")) {
      OPC::Relationships* rels = part->GetRelationships();
      for (const Element* c : section->GetChildren()) {
        const auto* tp = As<x::CT::TablePart>(c);
        if (tp == nullptr || !tp->m_id.IsSet() || rels == nullptr) continue;
        // Each table lies in a part of its own. One that does not parse as a table, or whose range
        // does not read, is skipped without a warning.
        ParsedPart table = ParsePart(rels->GetTargetPartById(tp->m_id.Get()));
        const auto* t = As<x::CT::Table>(table.document);
        if (t == nullptr) continue;
        Excel::FlowTable ft;
        FlowMergeCell range;
        if (!t->m_ref.IsSet() || !ParseRangeReference(t->m_ref.Get().ToStringView(), range)) continue;
        ft.m_name = Text(t->m_name.Get());
        ft.m_display_name = Text(t->m_displayName.Get());
        ft.m_first_row = range.m_first_row, ft.m_last_row = range.m_last_row;
        ft.m_first_column = range.m_first_column, ft.m_last_column = range.m_last_column;
        // Header and totals are one row at most. Without a count a table has a header and no
        // totals row.
        ft.m_header_rows = t->m_headerRowCount.IsSet() ? std::min<UInt32>(t->m_headerRowCount.Get(), 1) : 1;
        ft.m_totals_rows = t->m_totalsRowCount.IsSet() ? std::min<UInt32>(t->m_totalsRowCount.Get(), 1) : 0;
        if (t->m_totalsRowShown.IsTrue() && ft.m_totals_rows == 0 && t->m_totalsRowCount.IsSet()) ft.m_totals_rows = 1;
        if (const Element* cols = Child(table.document, "tableColumns"))
          for (const Element* c2 : cols->GetChildren())
            if (const auto* tc = As<x::CT::TableColumn>(c2)) ft.m_columns.push_back(Text(tc->m_name.Get()));
        if (const auto* info = As<x::CT::TableStyleInfo>(Child(table.document, "tableStyleInfo"))) {
          ft.m_has_style_info = true;
          ft.m_style_name = Text(info->m_name.Get());
          ft.m_show_first_column = info->m_showFirstColumn.IsTrue();
          ft.m_show_last_column = info->m_showLastColumn.IsTrue();
          ft.m_show_row_stripes = info->m_showRowStripes.IsTrue();
          ft.m_show_column_stripes = info->m_showColumnStripes.IsTrue();
        }
        data.m_tables.push_back(std::move(ft));
      }
      // Done once after the loop, when the list of tables is complete.
      data.IndexTables();
    }
  }
  // Has to follow the cells, which it counts and fills in, and to precede the hidden columns at
  // the end, since it can widen the sheet.
  ReadPivotTables(sheet, part);
  if (sheet.m_page_setup && sheet.m_page_setup->m_comments_at_end && !sheet.m_chart_sheet) {
    std::vector<std::string> warnings;
    try {
      sheet.m_end_comments = Excel::CollectSheetCommentTexts(part, warnings);
    } catch (const Common::Exception& e) {
      Warn("The comments of sheet \"" + sheet.m_name + "\" could not be read; they are not printed: " + e.GetMessage());
    }
    for (std::string& w : warnings) Warn(std::move(w));
  }
  if (!extension_formats.empty()) {
    // Remembers where the extension formats begin, so that the merge can tell them from the
    // sheet's own data bars before that point.
    const size_t first = sheet.m_conditional_formats.size();
    for (Excel::FlowConditionalFormatting& f : extension_formats) sheet.m_conditional_formats.push_back(std::move(f));
    Excel::MergeExtensionDataBars(sheet.m_conditional_formats, first);
  }
  // Rules point at the workbook's differential formats.
  for (Excel::FlowConditionalFormatting& f : sheet.m_conditional_formats)
    for (Excel::FlowConditionalFormattingRule& r : f.m_rules)
      if (r.m_dxf_id && *r.m_dxf_id < m_styles.m_differential_formats.size())
        r.m_resolved_dxf = &m_styles.m_differential_formats[*r.m_dxf_id];
  // A hidden range is followed only as far as the sheet has columns: hiding 5 to the last column
  // on a sheet of 10 enters 5 to 10. A range that starts beyond the data enters just its first
  // column, which keeps the set small.
  if (!DisplayHiddenCells()) {
    for (const FlowColumn& c : sheet.m_columns)
      if (c.m_hidden)
        for (UInt32 k = c.m_min; k <= c.m_max && k <= std::max<UInt32>(data.m_num_cols, c.m_min); ++k) data.m_hidden_columns.insert(k);
  } else {
    // Hidden rows were gathered while reading; when hidden cells are to be shown they are
    // forgotten again, and columns are not entered at all.
    data.m_hidden_rows.clear();
  }
}

// Records each pivot table as a styled range of the sheet. If cells in its range are empty, the
// pivot cache is laid out and the gaps are filled first. A table that cannot be used is skipped
// with or without a warning, and the others go on.
void Excel2FlowConverter::ReadPivotTables(FlowWorkSheet& sheet, OPC::Part* part) {
  OPC::Relationships* rels = part != nullptr ? part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  FlowSheetData& data = *sheet.m_data;
  const auto number = [](const Element* e, const char* name, UInt32 fallback) {
    const std::optional<std::string> v = AttributeText(e, name);
    // At most seven digits, so the conversion cannot throw and the value fits; anything else gives
    // the fallback.
    if (!v || v->empty() || v->size() > 7 || !std::all_of(v->begin(), v->end(), ::isdigit)) return fallback;
    return static_cast<UInt32>(std::stoul(*v));
  };
  const auto flag = [](const Element* e, const char* name, bool fallback) {
    const std::optional<std::string> v = AttributeText(e, name);
    if (!v) return fallback;
    return *v == "1" || *v == "true";
  };
  for (OPC::Part* pivot : rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix("/pivotTable"))) {
    ParsedPart parsed;
    try {
      parsed = ParsePart(pivot);
    } catch (const Common::Exception& e) {
      Warn("A pivot table of sheet \"" + sheet.m_name + "\" could not be read: " + e.GetMessage());
      continue;
    }
    const Element* doc = parsed.document;
    if (doc == nullptr || !Is(doc, "pivotTableDefinition")) continue;
    const std::string name = AttributeText(doc, "name").value_or("");
    const Element* location = Child(doc, "location");
    FlowMergeCell range;
    const std::optional<std::string> ref = AttributeText(location, "ref");
    if (!ref || !ParseRangeReference(*ref, range)) {
      Warn("Pivot table \"" + name + "\" of sheet \"" + sheet.m_name + "\" has no place on the sheet; it is left out");
      continue;
    }
    // The sheet usually stores what the pivot table shows; what it leaves
    // out is laid out from the table's cached records.
    UInt64 stored = 0;
    for (UInt32 r = range.m_first_row; r <= range.m_last_row; ++r)
      if (const FlowRow* row = data.FindRow(r))
        for (const FlowCell& c : row->m_cells)
          if (c.m_column >= range.m_first_column && c.m_column <= range.m_last_column && !c.m_resolved.empty()) ++stored;
    // Widened before multiplying, because rows times columns of a full sheet does not fit 32 bits.
    const UInt64 area = UInt64(range.m_last_row - range.m_first_row + 1) * (range.m_last_column - range.m_first_column + 1);
    std::optional<PivotCacheLayout> laid;
    // Blank cells can be part of a pivot table that is stored in full, so this may lay out one
    // that needs nothing. That does no harm to the stored cells, which FillPivotCells leaves
    // alone.
    if (stored < area) {
      PivotCacheLayout layout;
      if (LayOutPivotFromCache(pivot, doc, layout)) {
        // The layout is dropped if it filled nothing and the sheet stored nothing; the table then
        // keeps the range from its location.
        if (FillPivotCells(data, range, layout) > 0 || stored > 0) laid = std::move(layout);
      } else if (stored == 0) {
        Warn("Pivot table \"" + name + "\" of sheet \"" + sheet.m_name + "\" stores none of its cells and " +
             layout.Problem() + "; it is not drawn");
        // Only a table with no cells at all is given up. One stored in part is still recorded and
        // shows the cells it has.
        continue;
      }
    }
    Excel::FlowTable t;
    t.m_name = name;
    t.m_first_row = range.m_first_row, t.m_last_row = range.m_last_row;
    t.m_first_column = range.m_first_column, t.m_last_column = range.m_last_column;
    // The rows above the first data row are its header; the columns left of
    // the first data column its row labels.
    t.m_header_rows = std::min(number(location, "firstDataRow", 1), range.m_last_row - range.m_first_row);
    t.m_first_columns = std::min(number(location, "firstDataCol", 1), range.m_last_column - range.m_first_column + 1);
    if (laid && stored == 0) {
      // Nothing stored: the table covers what was laid out.
      t.m_last_row = range.m_first_row + std::max<UInt32>(laid->RowCount(), 1) - 1;
      t.m_last_column = range.m_first_column + std::max<UInt32>(laid->ColumnCount(), 1) - 1;
      t.m_header_rows = std::min(laid->HeaderRows(), t.m_last_row - t.m_first_row);
      t.m_first_columns = std::max<UInt32>(laid->LabelColumns(), 1);
    }
    t.m_totals_rows = flag(doc, "rowGrandTotals", true) ? 1 : 0;
    if (laid && stored == 0) {
      // A table drawn from the cache knows its row levels already; otherwise they are worked out
      // from the definition's row items.
      t.m_subheading_levels = laid->SubheadingLevels();
      t.m_subtotal_levels = laid->SubtotalLevels();
    } else {
      ReadPivotRowKinds(doc, number(location, "firstDataRow", 1), t.m_last_row - t.m_first_row + 1, t);
    }
    if (const Element* info = Child(doc, "pivotTableStyleInfo")) {
      t.m_style_name = AttributeText(info, "name").value_or("");
      // Without a style name the table counts as unstyled, though the flags are read all the same.
      t.m_has_style_info = !t.m_style_name.empty();
      t.m_show_first_column = flag(info, "showRowHeaders", false);
      // The last column is emphasised only if it holds grand totals; otherwise it is an ordinary
      // data column.
      t.m_show_last_column = flag(info, "showLastColumn", false) && flag(doc, "colGrandTotals", true);
      t.m_show_row_stripes = flag(info, "showRowStripes", false);
      t.m_show_column_stripes = flag(info, "showColStripes", false);
    }
    data.m_pivot_tables.push_back(std::move(t));
  }
}

// Works out for each table row whether it heads a group or shows a subtotal, and at which level,
// from the definition's list of row items. Both lists in the table are indexed by row from the
// table's top and reach only to the last marked row, so a reader has to take rows past their end
// as 0.
void Excel2FlowConverter::ReadPivotRowKinds(const XML::ParserBranchBase* definition, UInt32 first_data_row,
                                            UInt32 rows, Excel::FlowTable& table) {
  const auto attribute = [](const Element* e, const char* name, UInt32 fallback) {
    const std::optional<std::string> v = AttributeText(e, name);
    if (!v || v->empty() || v->size() > 7 || !std::all_of(v->begin(), v->end(), ::isdigit)) return fallback;
    return static_cast<UInt32>(std::stoul(*v));
  };
  const auto flag = [](const Element* e, const char* name, bool fallback) {
    const std::optional<std::string> v = AttributeText(e, name);
    return v ? (*v == "1" || *v == "true") : fallback;
  };
  // The row fields, in order, but the values pseudo-field (-2).
  std::vector<const Element*> pivot_fields;
  if (const Element* fields = Child(definition, "pivotFields"))
    for (const Element* f : fields->GetChildren())
      if (Is(f, "pivotField") && pivot_fields.size() < 0xFFFF) pivot_fields.push_back(f);
  std::vector<const Element*> row_fields;
  if (const Element* fields = Child(definition, "rowFields"))
    for (const Element* f : fields->GetChildren()) {
      const std::optional<std::string> x = AttributeText(f, "x");
      if (!Is(f, "field") || !x || x->empty() || x->size() > 5 || !std::all_of(x->begin(), x->end(), ::isdigit)) continue;
      const size_t k = std::stoul(*x);
      // A number without a matching field still takes its place as null, because levels are
      // counted by position in this list.
      row_fields.push_back(k < pivot_fields.size() ? pivot_fields[k] : nullptr);
    }
  const Element* items = Child(definition, "rowItems");
  // With a single row field every item is innermost, so there is nothing to head or to subtotal.
  if (items == nullptr || row_fields.size() < 2) return;
  UInt32 row = first_data_row;
  for (const Element* i : items->GetChildren()) {
    if (!Is(i, "i")) continue;
    // Items beyond the table's range end the loop, which also bounds the size of the two lists.
    if (row >= rows) break;
    // The level is the number of items repeated from the row above, in r, plus those the row
    // states itself. With two row fields a row with one x and no r has level 1 and heads a group;
    // the next with r at 1 and one x has level 2 and is plain data.
    UInt32 level = attribute(i, "r", 0);
    for (const Element* x : i->GetChildren())
      if (Is(x, "x")) ++level;
    const std::string type = AttributeText(i, "t").value_or("data");
    UInt8 subheading = 0, subtotal = 0;
    // The innermost level is excluded, as its rows are the data.
    if (level >= 1 && level < row_fields.size()) {
      const Element* field = row_fields[level - 1];
      if (type == "data") {
        subheading = static_cast<UInt8>(level);
        // In compact and outline form the item's own row shows its subtotal.
        if (field != nullptr && flag(field, "defaultSubtotal", true) && flag(field, "subtotalTop", true) &&
            flag(field, "outline", true))
          subtotal = static_cast<UInt8>(level);
      } else if (type != "grand" && type != "blank") {
        subtotal = static_cast<UInt8>(level);  // a subtotal row below its items
      }
    }
    if (subheading != 0 || subtotal != 0) {
      // Growing the lists fills skipped rows with 0, so their index stays the row number. Both
      // grow together and have the same length.
      table.m_subheading_levels.resize(row + 1, 0);
      table.m_subtotal_levels.resize(row + 1, 0);
      table.m_subheading_levels[row] = subheading;
      table.m_subtotal_levels[row] = subtotal;
    }
    // Counts each item, marked or not, to stay in step with the table's rows.
    ++row;
  }
}

// Finds the cache definition through the pivot table's relationships and the records through the
// cache's own, then hands all three trees to the layout. Missing parts go in as null. On false the
// layout carries the problem for the caller's warning.
bool Excel2FlowConverter::LayOutPivotFromCache(OPC::Part* pivot, const XML::ParserBranchBase* definition,
                                               PivotCacheLayout& layout) {
  OPC::Relationships* rels = pivot->GetRelationshipsIfAny();
  std::vector<OPC::Part*> caches;
  if (rels != nullptr) caches = rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix("/pivotCacheDefinition"));
  OPC::Part* cache_part = caches.empty() ? nullptr : caches.front();
  OPC::Part* records_part = nullptr;
  if (cache_part != nullptr)
    if (OPC::Relationships* cache_rels = cache_part->GetRelationshipsIfAny()) {
      std::vector<OPC::Part*> records = cache_rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix("/pivotCacheRecords"));
      if (!records.empty()) records_part = records.front();
    }
  // The cache's parts are parsed whole: their elements are counted as they
  // come, so that a hostile cache stops before its tree fills memory.
  UInt64 elements = 0;
  bool too_large = false;
  const StartHook count = [&](StringRef, ConstArrayRef<XML::AttributePair>) {
    if (++elements > PivotCacheLayout::kMaxRecordValues) {
      // Noted before throwing, since the handler below catches every library exception alike and
      // has to tell this case from a damaged part.
      too_large = true;
      throw OOXMLBadOfficeDocException("elements <= kMaxRecordValues", __LINE__, kFile,
                                       "kyv::OOXML::Excel2FlowConverter::LayOutPivotFromCache",
                                       "The pivot cache is too large");
    }
  };
  try {
    ParsedPart cache = ParsePart(cache_part, count);
    ParsedPart records = ParsePart(records_part, count);
    return layout.Lay(definition, cache.document, records.document);
  } catch (const Common::Exception&) {
    // An unreadable cache part reads as none.
    layout.Lay(definition, nullptr, nullptr);
    // Set after the layout was asked again, so that this reason is the one reported.
    if (too_large) layout.SetProblem("its cache is too large to lay out");
    return false;
  }
}

// Puts the laid out cells into the sheet's rows, adding rows and cells at their sorted places, and
// returns how many it filled. Cells that hold something keep it. Added cells count against the
// workbook's limit, and that exception is not caught here or in ReadPivotTables, so it ends the
// conversion.
UInt64 Excel2FlowConverter::FillPivotCells(FlowSheetData& data, const FlowMergeCell& range,
                                           const PivotCacheLayout& layout) {
  UInt64 filled = 0;
  // A data field's number format shows through a cell format of the
  // workbook's that applies it, when it has one.
  std::map<UInt32, std::optional<UInt32>> formats;
  const auto format_for = [&](UInt32 id) -> std::optional<UInt32> {
    // The result is remembered even when no format is found, so the list is searched once for each
    // number format and not for each cell.
    auto [it, added] = formats.emplace(id, std::nullopt);
    // Takes the first cell format with that number format. An unset apply flag passes the test,
    // since an empty optional is not equal to false; only an explicit false excludes a format.
    if (added)
      for (size_t k = 0; k < m_styles.m_cell_formats.size() && k <= 0xFFFF; ++k)
        if (m_styles.m_cell_formats[k].m_num_fmt_id == id && m_styles.m_cell_formats[k].m_apply_number_format != false) {
          it->second = static_cast<UInt32>(k);
          break;
        }
    return it->second;
  };
  for (const PivotCacheLayout::Cell& cell : layout.Cells()) {
    // Added in 64 bits, so a large offset cannot wrap round into the sheet; cells past its edge
    // are left out.
    const UInt64 r = UInt64(range.m_first_row) + cell.row, c = UInt64(range.m_first_column) + cell.column;
    if (r > static_cast<UInt64>(kMaxRows) || c > static_cast<UInt64>(kMaxColumns)) continue;
    const UInt32 row_number = static_cast<UInt32>(r), column = static_cast<UInt32>(c);
    // The bisection relies on the rising row numbers that ReadSheet enforces, and inserting at the
    // place found keeps them so.
    auto row = std::lower_bound(data.m_rows.begin(), data.m_rows.end(), row_number,
                                [](const FlowRow& x, UInt32 v) { return x.m_row < v; });
    if (row == data.m_rows.end() || row->m_row != row_number) {
      FlowRow fresh;
      fresh.m_row = row_number;
      // Inserting may move all rows, so the iterator is taken anew from the result.
      row = data.m_rows.insert(row, std::move(fresh));
    }
    auto at = std::lower_bound(row->m_cells.begin(), row->m_cells.end(), column,
                               [](const FlowCell& x, UInt32 v) { return x.m_column < v; });
    if (at == row->m_cells.end() || at->m_column != column) {
      FlowCell fresh;
      fresh.m_column = column;
      // A new cell looks like its row, unless the value's number format has a cell format of its
      // own.
      fresh.m_style = row->m_style.value_or(0);
      if (cell.number_format != 0)
        if (const std::optional<UInt32> style = format_for(cell.number_format)) fresh.m_style = *style;
      at = row->m_cells.insert(at, std::move(fresh));
      CountCells(1);
    } else if (!at->m_resolved.empty() || at->m_has_formula) {
      continue;  // what the sheet stores wins
    }
    // Numbers get the empty type and text gets "str", so that neither is taken for an index into
    // the shared strings. An empty cell that was already there keeps its style.
    at->m_type = cell.number ? std::string() : std::string("str");
    at->m_value = at->m_resolved = cell.text;
    data.m_num_rows = std::max(data.m_num_rows, row_number);
    data.m_num_cols = std::max(data.m_num_cols, column);
    ++filled;
  }
  return filled;
}

// Reads print area and title rows and columns from two reserved defined names. It needs all sheets
// and names in place, so ReadWorkbook calls it at the end.
void Excel2FlowConverter::ReadPrintArea(FlowWorkSheet& sheet) {
  FlowSheetData& data = *sheet.m_data;
  data.m_has_print_area = false;
  if (const std::string* area = m_names.FindName(sheet.m_index, "_xlnm.Print_Area")) {
    try {
      // The area is solved like a formula instead of being parsed as text, so names and functions
      // that yield a range can work as well.
      FormulaSolverImpl solver(&data, &m_names, *area);
      solver.m_resolve_range_result = false;
      if (std::optional<RangeReference> ref = solver.SolveRange2(*area)) {
        if (ref->m_first && ref->m_last) {
          data.m_has_print_area = true;
          // The corners may come in any order and are sorted here; the first row and column are at
          // least 1.
          data.m_print_first_row = static_cast<UInt32>(std::max(1, std::min(ref->m_first->row, ref->m_last->row)));
          data.m_print_last_row = static_cast<UInt32>(std::max(ref->m_first->row, ref->m_last->row));
          data.m_print_first_col = static_cast<UInt32>(std::max(1, std::min(ref->m_first->column, ref->m_last->column)));
          data.m_print_last_col = static_cast<UInt32>(std::max(ref->m_first->column, ref->m_last->column));
        }
      }
    } catch (const std::exception&) {
      Warn("The print area of sheet \"" + sheet.m_name + "\" could not be read; the whole sheet prints");
    }
  }
  if (const std::string* titles = m_names.FindName(sheet.m_index, "_xlnm.Print_Titles")) {
    // "$A:$B" names title columns, "$1:$2" title rows; both may be given,
    // and the dollars may be left out. The first of each kind counts.
    std::string_view rest(*titles);
    while (!rest.empty()) {
      // Takes the list apart at its commas. "Data!$A:$B,Data!$1:$2" gives the pieces for columns 1
      // to 2 and rows 1 to 2, each without its sheet name. A piece without a colon is passed over.
      const size_t comma = rest.find(',');
      std::string_view part = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (const size_t bang = part.rfind('!'); bang != std::string_view::npos) part = part.substr(bang + 1);
      const size_t colon = part.find(':');
      if (colon == std::string_view::npos) continue;
      const auto strip = [](std::string_view v) {
        std::string out;
        for (char ch : v)
          if (ch != '$' && ch != ' ') out += ch;
        return out;
      };
      const std::string a = strip(part.substr(0, colon)), b = strip(part.substr(colon + 1));
      const auto all = [](const std::string& v, int (*test)(int)) {
        // Seven characters at most, so neither the letters nor the digits can overflow or throw
        // when converted. The cast to unsigned char is needed because the character tests are
        // undefined for negative values.
        return !v.empty() && v.size() <= 7 && std::all_of(v.begin(), v.end(), [test](char ch) { return test(static_cast<unsigned char>(ch)) != 0; });
      };
      if (all(a, ::isalpha) && all(b, ::isalpha)) {
        // Rows and columns count from 1, so 0 means that no titles of this kind were found yet.
        if (data.m_title_first_col != 0) continue;
        const auto letters = [](const std::string& v) {
          UInt64 n = 0;
          for (char ch : v) n = n * 26 + static_cast<UInt64>(std::toupper(static_cast<unsigned char>(ch)) - 'A' + 1);
          // "AB" gives 28; a number beyond the last column is brought back to it.
          return static_cast<UInt32>(std::min<UInt64>(n, kMaxColumns));
        };
        data.m_title_first_col = letters(a), data.m_title_last_col = letters(b);
      } else if (all(a, ::isdigit) && all(b, ::isdigit)) {
        if (data.m_title_first_row != 0) continue;
        data.m_title_first_row = static_cast<UInt32>(std::min<UInt64>(std::stoull(a), kMaxRows));
        data.m_title_last_row = static_cast<UInt32>(std::min<UInt64>(std::stoull(b), kMaxRows));
      }
    }
  }
}

Layout::SimpleFlowDocument* Excel2FlowConverter::GetFlowDoc() {
  GetRemainingFlowDoc();
  return m_flowdoc.get();
}

// Every sheet is built at once: a sheet's pages carry their own geometry,
// which the layout engine reads when it starts.
Layout::SimpleFlowDocument* Excel2FlowConverter::GetPartialFlowDoc() { return GetFlowDoc(); }

void Excel2FlowConverter::GetRemainingFlowDoc() {
  while (!IsFinished()) BuildItem();
  // The cells are kept when their release was not asked for and during a text export.
  if (!m_release_cells || m_tsv_export) return;
  // Formulas of a later sheet may read an earlier one, so nothing goes
  // before the last sheet is built.
  for (const std::unique_ptr<Excel::FlowWorkSheet>& sheet : m_sheets) std::vector<Excel::FlowRow>().swap(sheet->m_data->m_rows);
  // Comes after the rows because rich cells point into this table. Swapping with an empty one
  // gives the memory back, which clearing would not ensure.
  Excel::FlowSharedStringTable().swap(m_shared_strings);
}

// Called after each sheet is built and goes over all sheets, because building one can compute
// cells on others. The marks in the caches and in the names keep a finding from being told again.
void Excel2FlowConverter::ReportFormulaTrouble() {
  // Cells computed for one sheet may lie on any other: each sheet's new
  // findings are told once.
  for (auto& sheet : m_sheets) {
    FormulaCellCache& cache = sheet->m_data->m_formula_cache;
    // Compares with the count reported last, so a sheet is mentioned again only when further
    // cycles have turned up.
    if (cache.CycleCount() > cache.m_reported_cycles) {
      cache.m_reported_cycles = cache.CycleCount();
      Warn("Sheet \"" + sheet->m_name + "\": formulas that refer to themselves (" + cache.CycleCells(5) +
           ") cannot be computed and show no value");
    }
    if (cache.TooDeepCount() > 0 && !cache.m_reported_too_deep) {
      cache.m_reported_too_deep = true;
      Warn("Sheet \"" + sheet->m_name + "\": a chain of formulas is too long to compute; some cells show no value");
    }
    // A function the engine does not compute: named once per workbook, with
    // the first cell that calls it.
    for (const auto& [function, cell] : cache.UnsupportedFunctions()) {
      // The names are shared by all sheets, so a function reported for one is not reported for
      // another.
      if (!m_names.FirstReportOfFunction(function)) continue;
      std::string upper = function;
      // Done by hand for ASCII letters so that the result does not depend on the locale.
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      Warn("Sheet \"" + sheet->m_name + "\": the function " + upper + " (first in cell " + cell +
           ") cannot be computed; its cells show the value the file stores, or none");
    }
  }
}

// Moves on to the next sheet that can be shown, builds it and returns the current section. Sheets
// that failed, are hidden or throw while being built are passed over within the same call, so null
// means that no sheet is left.
Layout::iContentNode* Excel2FlowConverter::BuildItem() {
  while (m_next_item < m_sheets.size()) {
    FlowWorkSheet& sheet = *m_sheets[m_next_item++];
    if (sheet.m_failed || (sheet.m_hidden && !DisplayHiddenCells())) continue;
    try {
      if (m_tsv_export) {
        if (sheet.m_chart_sheet) continue;  // no cells to export
        // In a text export the cell texts are collected and nothing is laid out, so no pages are
        // counted either.
        m_exported.push_back(CollectSheetTexts(sheet));
        ReportFormulaTrouble();
        return m_flowdoc->GetCurrentSection();
      }
      // The last argument tells the builder that no sheet has produced pages yet.
      FlowSheetBuilder builder(*this, sheet, m_built_sheets == 0);
      const Int32 pages = builder.Build();
      ReportFormulaTrouble();
      // A sheet without pages does not count, so the next one is still built as the first.
      if (pages > 0) ++m_built_sheets;
      // Even a sheet without pages counts as one item produced, while the expected page number
      // grows by real pages only.
      m_items_produced += std::max(pages, 1);
      m_pagination->AddExpectedNumPages(std::max(pages, 0));
      return m_flowdoc->GetCurrentSection();
    } catch (const Common::Exception& e) {
      // The sheet is passed over; the loop never offers it again.
      sheet.m_failed = true;
      Warn("Sheet \"" + sheet.m_name + "\" could not be converted: " + e.GetMessage());
    } catch (const std::bad_alloc&) {
      // Running out of memory is handled like any other fault of a single sheet, and the loop goes
      // on to the next.
      sheet.m_failed = true;
      Warn("Sheet \"" + sheet.m_name + "\" is too large to convert");
    }
  }
  return nullptr;
}

}  // namespace OOXML
}  // namespace kyv
