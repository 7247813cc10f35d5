/*
 * Turns the conditional-format, data-bar and sparkline elements of a worksheet into plain records
 * that keep colours, formulas and ranges unresolved. CollectConditionalFormatting drives the
 * reading of one formatting element: a rule's common attributes come first, then the raw type and
 * operator words, then its children, and AfterCollect last, since it decides by type what to keep.
 * A rule that throws on the way becomes a warning and its siblings still load.
 * MergeExtensionDataBars runs once both forms are collected, with the main-form records in front
 * of the extension ones in the same vector. CollectSparklineGroup stands apart and shares just the
 * colour helpers.
 */
#include "OOXML/Workbook/FlowConditionalFormattingRule.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Base/OOXMLException.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace Excel {

using namespace ChartXml;

namespace {

// Gives the token table's id for an enumeration word, or nothing when the attribute is absent, so
// callers can tell "not given" from a real value.
std::optional<UInt16> EnumAttr(const Node* e, const char* name) {
  const auto text = Attr(e, name);
  if (!text) return std::nullopt;
  return LookupEnumValue(*text).id;
}

}  // namespace

// Optional fields are assigned only when their attribute is there, so an unset one still means
// "not given" to the code that applies the rule. The order matters at the end: `type` is read last
// because its absence throws, and a caller that catches the exception keeps what was read before
// it.
void FlowConditionalFormattingRule::CollectCommon(const Node* rule) {
  if (rule == nullptr) return;
  if (const auto v = AttrBool(rule, "aboveAverage")) m_above_average = v;
  if (const auto v = AttrBool(rule, "equalAverage")) m_equal_average = v;
  if (const auto v = AttrBool(rule, "bottom")) m_bottom = v;
  // Clamped while still 64 bits wide: 3000000000 becomes 2147483647 instead of wrapping to a
  // negative number in the cast.
  if (const auto v = AttrInt(rule, "stdDev")) m_std_dev = static_cast<Int32>(std::clamp<Int64>(*v, INT32_MIN, INT32_MAX));
  if (const auto v = EnumAttr(rule, "operator")) m_operator = v;
  if (const auto v = AttrBool(rule, "percent")) m_percent = v;
  if (const auto v = AttrUInt(rule, "priority")) m_priority = v;
  // Unlike its neighbours the rank is set even when the attribute is missing, to 0; AfterCollect
  // clears it again for rules other than "top10".
  m_rank = AttrUInt(rule, "rank").value_or(0);
  if (const auto v = AttrBool(rule, "stopIfTrue")) m_stop_if_true = v;
  if (const auto v = Attr(rule, "text")) m_text = v;
  const auto type = EnumAttr(rule, "type");
  if (!type)
    throw OOXMLException("false", 79, "OOXML/FlowStructsExcel/FlowConditionalFormattingRule",
                         "kyv::OOXML::Excel::FlowConditionalFormattingRule::CollectCommon", "false", 0);
  m_type = type;
}

namespace {

// Reads one to eight hex digits without a prefix; an empty text, a longer one or a foreign
// character gives nothing. Eight digits of four bits just fill the 32-bit result, so the shift
// loses none of them.
std::optional<UInt32> ParseHexColor(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  UInt32 v = 0;
  for (char ch : text) {
    // Makes room for the next digit: "1F" goes from 0x1 to 0x10 and then to 0x1F. A shorter text
    // fills the low digits and leaves the high ones zero.
    v <<= 4;
    if (ch >= '0' && ch <= '9') v |= static_cast<UInt32>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') v |= static_cast<UInt32>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') v |= static_cast<UInt32>(ch - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

}  // namespace

// Attributes that are missing or unreadable leave the matching field of `color` as the caller
// passed it. Several may be set together, for instance a theme index with a tint; choosing between
// them is left to whoever resolves the colour.
void ReadConditionalColor(const Node* e, FlowColor& color) {
  if (const auto rgb = Attr(e, "rgb"))
    if (const auto v = ParseHexColor(*rgb)) color.m_rgb = *v;
  if (const auto v = AttrUInt(e, "theme")) color.m_theme = v;
  if (const auto v = AttrUInt(e, "indexed")) color.m_indexed = v;
  // An automatic colour is recorded as opaque black.
  if (AttrBool(e, "auto").value_or(false)) color.m_auto = 0xFF000000u;
  if (const auto v = AttrDouble(e, "tint")) color.m_tint = std::clamp(*v, -1.0, 1.0);
}

namespace {

// The style sheet's own reader is preferred when the caller supplies one; the attribute reader
// above is the fallback.
void ReadColor(const Node* e, FlowColor& color, const ConditionalFormatReaders& readers) {
  if (readers.color) readers.color(e, color);
  else ReadConditionalColor(e, color);
}

std::optional<FlowColor> OptionalColor(const Node* parent, const char* name, const ConditionalFormatReaders& readers) {
  const Node* e = Child(parent, name);
  if (e == nullptr) return std::nullopt;
  FlowColor c;
  ReadColor(e, c, readers);
  return c;
}

// Thresholds keep their document order, which matters to the callers: a data bar takes the first
// as low and the second as high.
std::vector<FlowConditionalFormatValueObject> ReadValueObjects(const Node* parent, bool extension) {
  std::vector<FlowConditionalFormatValueObject> out;
  for (const Node* e : Children(parent, "cfvo")) {
    FlowConditionalFormatValueObject v;
    v.m_gte = AttrBool(e, "gte");
    v.m_type = Attr(e, "type");
    if (extension) {
      if (const Node* f = Child(e, "f")) v.m_formula = Text(f);
    } else if (const auto val = Attr(e, "val")) {
      // In the main form one attribute carries both kinds: "50" is stored as the number 50, while
      // "$A$1" does not parse and is stored as a formula. The extension branch above stores its
      // text as a formula even when it is a plain number.
      if (const auto d = ParseDouble(*val)) v.m_value = d;
      else v.m_formula = *val;
    }
    out.push_back(std::move(v));
  }
  return out;
}

bool Among(const std::string& type, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (type == n) return true;
  return false;
}

}  // namespace

// The word as written wins over the enumeration id, so a type the token table lacks can still be
// told apart. Code that tests a rule's type should ask here rather than look at m_type, which may
// be empty for such a rule.
std::string FlowConditionalFormattingRule::TypeName() const {
  if (!m_type_name.empty()) return m_type_name;
  return m_type ? EnumToToken(*m_type).ToStdString() : std::string();
}

std::string FlowConditionalFormattingRule::OperatorName() const {
  if (!m_operator_name.empty()) return m_operator_name;
  return m_operator ? EnumToToken(*m_operator).ToStdString() : std::string();
}

// Needs the raw names to be in place already, because the type it branches on comes from TypeName.
// Clearing foreign attributes means a stray `rank` or `text` on a rule of another type cannot
// influence it later.
void FlowConditionalFormattingRule::AfterCollect() {
  const std::string type = TypeName();
  if (type != "aboveAverage") m_above_average.reset(), m_equal_average.reset(), m_std_dev.reset();
  if (type != "top10") m_bottom.reset(), m_percent.reset(), m_rank.reset();
  // Both the id and the written word must go, since OperatorName would otherwise still answer from
  // the one that stayed.
  if (type != "cellIs") m_operator.reset(), m_operator_name.clear();
  if (!Among(type, {"containsText", "notContainsText", "beginsWith", "endsWith"})) m_text.reset();
  if (type == "cellIs" && OperatorName().empty())
    throw OOXMLException("false", __LINE__, "OOXML/FlowStructsExcel/FlowConditionalFormattingRule",
                         "kyv::OOXML::Excel::FlowConditionalFormattingRule::AfterCollect", "false", 0);
}

// A null element gives an empty record. Rules are read in document order and sorted by priority
// only at the end, because the raw words are matched to them by position.
FlowConditionalFormatting CollectConditionalFormatting(const Node* formatting, bool extension,
                                                       const ConditionalFormatReaders& readers,
                                                       std::vector<std::string>& warnings) {
  FlowConditionalFormatting out;
  if (formatting == nullptr) return out;
  if (extension) {
    if (const Node* s = Child(formatting, "sqref")) out.m_sqref = Text(s);
  } else {
    out.m_sqref = Attr(formatting, "sqref");
  }
  UInt32 position = 0;
  for (const Node* e : Children(formatting, "cfRule")) {
    // Counts rules that are later left out too, so the number in a warning is the rule's place in
    // the file.
    ++position;
    FlowConditionalFormattingRule r;
    const std::array<std::string, 3>* raw = nullptr;
    // The shared counter moves on before anything can throw: a rule that fails still uses up its
    // entry, and the next one gets its own words. Formattings must therefore be collected in the
    // order in which the raw list was recorded.
    if (readers.raw_rules != nullptr && readers.next != nullptr && *readers.next < readers.raw_rules->size())
      raw = &(*readers.raw_rules)[(*readers.next)++];
    try {
      try {
        r.CollectCommon(e);
      } catch (const OOXMLException&) {
        // A type the token table lacks is still the rule's type.
        if (raw == nullptr || (*raw)[0].empty()) throw;
      }
      // Copied even after CollectCommon succeeded; an empty word does no harm, as TypeName and
      // OperatorName then fall back to the ids.
      if (raw != nullptr) {
        r.m_type_name = (*raw)[0];
        r.m_operator_name = (*raw)[1];
      }
      r.m_time_period = Attr(e, "timePeriod");
      if (raw != nullptr && !(*raw)[2].empty()) r.m_time_period = (*raw)[2];
      if (const auto id = Attr(e, "id")) r.m_id = *id;
      if (!extension) {
        // The two forms carry their format differently: the main form points into the style sheet
        // by index, and the extension form holds the format inline.
        r.m_dxf_id = AttrUInt(e, "dxfId");
        // A main-form rule names its extension by the id in its own ext.
        if (const Node* ext_list = Child(e, "extLst"))
          for (const Node* ext : Children(ext_list, "ext"))
            if (const Node* id = Child(ext, "id")) r.m_id = Text(id);
      } else if (const Node* d = Child(e, "dxf")) {
        if (readers.dxf) r.m_dxf = readers.dxf(d);
      }
      if (const Node* cs = Child(e, "colorScale")) {
        FlowColorScale scale;
        scale.m_cfvos = ReadValueObjects(cs, extension);
        for (const Node* c : Children(cs, "color")) {
          FlowColor color;
          ReadColor(c, color, readers);
          scale.m_colors.push_back(color);
        }
        r.m_color_scale = std::move(scale);
      }
      if (const Node* db = Child(e, "dataBar")) {
        FlowDataBar bar;
        bar.m_cfvos = ReadValueObjects(db, extension);
        // Later code can rely on a bar having exactly a low and a high threshold; with another
        // count the whole rule is dropped, not just its bar.
        if (bar.m_cfvos.size() != 2)
          throw OOXMLException("(databar.Child_cfvo().Count() == 2)", __LINE__,
                               "OOXML/FlowStructsExcel/FlowConditionalFormattingRule",
                               "kyv::OOXML::Excel::FlowDataBar::CollectDataBar", "Expected 2 cfvo within DataBar", 0);
        if (extension) {
          // The extension's fill colour lands in the same field as the main form's `color`, which
          // lets the merge copy it straight across.
          bar.m_color = OptionalColor(db, "fillColor", readers);
          bar.m_negativefillcolor = OptionalColor(db, "negativeFillColor", readers);
          bar.m_axis_color = OptionalColor(db, "axisColor", readers);
          bar.m_border_color = OptionalColor(db, "borderColor", readers);
          bar.m_axis_position = Attr(db, "axisPosition").value_or("");
          bar.m_direction = Attr(db, "direction").value_or("");
          bar.m_gradient = AttrBool(db, "gradient");
        } else {
          bar.m_color = OptionalColor(db, "color", readers);
        }
        bar.m_show_value = AttrBool(db, "showValue");
        r.m_data_bar = std::move(bar);
      }
      if (const Node* is = Child(e, "iconSet")) {
        FlowIconSet icons;
        icons.m_cfvos = ReadValueObjects(is, extension);
        if (extension)
          for (const Node* c : Children(is, "cfIcon")) icons.m_icons.push_back({Attr(c, "iconSet"), AttrUInt(c, "iconId")});
        icons.m_icon_set = Attr(is, "iconSet");
        icons.m_show_value = AttrBool(is, "showValue");
        icons.m_percent = AttrBool(is, "percent");
        icons.m_reverse = AttrBool(is, "reverse");
        if (extension) icons.m_custom = AttrBool(is, "custom");
        r.m_icon_set = std::move(icons);
      }
      for (const Node* f : Children(e, extension ? "f" : "formula")) r.m_formulas.push_back(Text(f));
      r.AfterCollect();
    } catch (const OOXMLException& ex) {
      // Some throws in this code carry only the word "false" as their message. The warning
      // replaces it with a readable reason, chosen by whether a type had been read.
      const std::string why = ex.GetMessage() != nullptr && std::string(ex.GetMessage()) != "false"
                                  ? std::string(ex.GetMessage())
                                  : r.m_type ? "it is incomplete" : "it has no type";
      warnings.push_back("Conditional-format rule " + std::to_string(position) + " of range \"" +
                         out.m_sqref.value_or("") + "\" is left out: " + why);
      continue;
    }
    out.m_rules.push_back(std::move(r));
  }
  // A lower number comes first, and a rule without a priority goes last. Priorities 3, none, 1 end
  // up as 1, 3, none; the stable sort keeps equal ones in document order.
  std::stable_sort(out.m_rules.begin(), out.m_rules.end(),
                   [](const FlowConditionalFormattingRule& a, const FlowConditionalFormattingRule& b) {
                     return a.m_priority.value_or(UINT32_MAX) < b.m_priority.value_or(UINT32_MAX);
                   });
  return out;
}

// Fills `out` in place. Texts, flags and the line weight keep their previous values when the
// attribute is missing, so the record's defaults hold; colours and manual limits are overwritten
// even with nothing.
void CollectSparklineGroup(const Node* group, const ConditionalFormatReaders& readers, FlowSparklineGroup& out) {
  if (group == nullptr) return;
  const std::pair<const char*, std::optional<FlowColor> FlowSparklineGroup::*> colors[] = {
      {"colorSeries", &FlowSparklineGroup::m_color_series}, {"colorNegative", &FlowSparklineGroup::m_color_negative},
      {"colorAxis", &FlowSparklineGroup::m_color_axis},     {"colorMarkers", &FlowSparklineGroup::m_color_markers},
      {"colorFirst", &FlowSparklineGroup::m_color_first},   {"colorLast", &FlowSparklineGroup::m_color_last},
      {"colorHigh", &FlowSparklineGroup::m_color_high},     {"colorLow", &FlowSparklineGroup::m_color_low}};
  for (const auto& [name, member] : colors) out.*member = OptionalColor(group, name, readers);
  out.m_manual_max = AttrDouble(group, "manualMax");
  out.m_manual_min = AttrDouble(group, "manualMin");
  // A negative weight is ignored and keeps the default, and a huge one is cut to 100 points.
  if (const auto w = AttrDouble(group, "lineWeight"); w && *w >= 0) out.m_line_weight = std::min(*w, 100.0);
  if (const auto t = Attr(group, "type")) out.m_type = *t;
  if (const auto v = Attr(group, "displayEmptyCellsAs")) out.m_display_empty_cells_as = *v;
  if (const auto v = Attr(group, "minAxisType")) out.m_min_axis_type = *v;
  if (const auto v = Attr(group, "maxAxisType")) out.m_max_axis_type = *v;
  const std::pair<const char*, bool FlowSparklineGroup::*> flags[] = {
      {"dateAxis", &FlowSparklineGroup::m_date_axis}, {"markers", &FlowSparklineGroup::m_markers},
      {"high", &FlowSparklineGroup::m_high},          {"low", &FlowSparklineGroup::m_low},
      {"first", &FlowSparklineGroup::m_first},        {"last", &FlowSparklineGroup::m_last},
      {"negative", &FlowSparklineGroup::m_negative},  {"displayXAxis", &FlowSparklineGroup::m_display_x_axis},
      {"displayHidden", &FlowSparklineGroup::m_display_hidden}, {"rightToLeft", &FlowSparklineGroup::m_right_to_left}};
  for (const auto& [name, member] : flags)
    if (const auto v = AttrBool(group, name)) out.*member = *v;
  if (const Node* f = Child(group, "f")) out.m_date_range = Text(f);
  for (const Node* s : Children(Child(group, "sparklines"), "sparkline")) {
    FlowSparkline line;
    if (const Node* f = Child(s, "f")) line.m_formula = Text(f);
    UInt32 row = 0, column = 0;
    // A sparkline whose cell is missing or unreadable is still added, with its position left at
    // -1, so users of the list must check the position first.
    if (const Node* ref = Child(s, "sqref"); ref != nullptr && ParseCellReference(Text(ref), row, column)) {
      line.m_row = static_cast<Int32>(row), line.m_column = static_cast<Int32>(column);
      // Positions are 1-based and the extents lie one past them: a sparkline in C5 has row 5 and
      // column 3 and raises the extents to at least 6 and 4.
      out.m_extents[0] = std::max(out.m_extents[0], line.m_row + 1);
      out.m_extents[1] = std::max(out.m_extents[1], line.m_column + 1);
    }
    out.m_sparklines.push_back(std::move(line));
  }
}

// Entries before `first_extension` are the main form and those from it on are the extension form,
// so a wrong index would merge the wrong way round. An extension bar without a partner stays as a
// rule of its own.
void MergeExtensionDataBars(std::vector<FlowConditionalFormatting>& formattings, size_t first_extension) {
  for (size_t i = first_extension; i < formattings.size(); ++i) {
    FlowConditionalFormatting& ext = formattings[i];
    for (auto it = ext.m_rules.begin(); it != ext.m_rules.end();) {
      FlowConditionalFormattingRule* main = nullptr;
      if (it->m_data_bar) {
        // The first match wins. An extension rule with an id is matched by that id alone, and
        // equal ranges count only when it has none.
        for (size_t k = 0; k < first_extension && main == nullptr; ++k)
          for (FlowConditionalFormattingRule& r : formattings[k].m_rules)
            if (r.m_data_bar && ((!it->m_id.empty() && r.m_id == it->m_id) ||
                                 (it->m_id.empty() && formattings[k].m_sqref == ext.m_sqref))) {
              main = &r;
              break;
            }
      }
      if (main == nullptr) {
        ++it;
        continue;
      }
      FlowDataBar& into = *main->m_data_bar;
      const FlowDataBar& from = *it->m_data_bar;
      // The main form may have a colour of its own, so it is replaced only when the extension
      // gives one. The fields below are read from the extension form alone and are copied even
      // when empty. Thresholds and the show-value flag stay the main form's.
      if (from.m_color) into.m_color = from.m_color;
      into.m_axis_color = from.m_axis_color;
      into.m_negativefillcolor = from.m_negativefillcolor;
      into.m_border_color = from.m_border_color;
      into.m_gradient = from.m_gradient;
      into.m_axis_position = from.m_axis_position;
      into.m_direction = from.m_direction;
      // The extension's autoMin and autoMax stand for the main form's min
      // and max; other thresholds of the main form stay.
      it = ext.m_rules.erase(it);
    }
  }
  // Only extension formattings that hold no rules are removed; an empty main-form one stays in
  // place. The minimum keeps the start iterator inside the vector when `first_extension` is larger
  // than its size.
  formattings.erase(std::remove_if(formattings.begin() + static_cast<std::ptrdiff_t>(std::min(first_extension, formattings.size())),
                                   formattings.end(), [](const FlowConditionalFormatting& f) { return f.m_rules.empty(); }),
                    formattings.end());
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
