/*
 * Rebuilds the shown cells of a pivot table from three parsed XML trees: its definition, its cache
 * definition and the cached records. Lay reads the cache fields, turns the records into item
 * indices, drops records that hidden items or page fields rule out, ranks the axis items, gathers
 * the rest into accumulators keyed by rank path, and last writes headers, labels and values
 * through Put. The order matters, since reading records appends to the item lists that later index
 * checks and ranks measure. A pivot it does not support makes Lay return false with the reason in
 * m_problem.
 */
#include "OOXML/Workbook/PivotCacheLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <strings.h>
#include <unordered_map>

#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

using Element = XML::ParserBranchBase;

// False for a null element, so callers need no check of their own.
bool Is(const Element* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// Finds the first direct child of that name. Null in gives null out, which lets a lookup be passed
// straight to FieldList.
const Element* Child(const Element* e, const char* name) {
  if (e == nullptr) return nullptr;
  for (const Element* c : e->GetChildren())
    if (Is(c, name)) return c;
  return nullptr;
}

// The fallback stands in for an absent attribute only; one that is present but empty stays empty.
std::string Attr(const Element* e, const char* name, const std::string& fallback = std::string()) {
  return AttributeText(e, name).value_or(fallback);
}

bool Flag(const Element* e, const char* name, bool fallback) {
  const std::optional<std::string> v = AttributeText(e, name);
  if (!v) return fallback;
  // A present value other than these two spellings is false, even where the fallback is true.
  return *v == "1" || *v == "true";
}

// A small signed whole number; the fallback for anything else.
Int64 Int(const Element* e, const char* name, Int64 fallback) {
  const std::optional<std::string> v = AttributeText(e, name);
  // Ten characters at most keep strtoll far from overflow. The end check below then rejects
  // trailing text, so "12a" gives the fallback and not 12.
  if (!v || v->empty() || v->size() > 10) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v->c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<Int64>(n) : fallback;
}

// An item of a cache field: a shared item or a value a record holds itself.
struct Item {
  // kMissing is the default, so an "m" element or one ReadItem does not know reads as a blank.
  // Numbers live in number, the other kinds in text.
  enum Kind { kNumber, kText, kBool, kDate, kError, kMissing } kind = kMissing;
  double number = 0;
  std::string text;
};

Item ReadItem(const Element* e) {
  Item item;
  const std::string v = Attr(e, "v");
  if (Is(e, "n")) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // The whole text must parse and be finite. "12abc", "inf" or "nan" is kept as text, which
    // keeps the sums and the sort order free of NaN.
    if (!v.empty() && end != nullptr && *end == '\0' && std::isfinite(d)) {
      item.kind = Item::kNumber, item.number = d;
    } else {
      item.kind = Item::kText, item.text = v;
    }
  } else if (Is(e, "s")) {
    item.kind = Item::kText, item.text = v;
  } else if (Is(e, "b")) {
    item.kind = Item::kBool, item.text = v == "1" || v == "true" ? "TRUE" : "FALSE";
  } else if (Is(e, "d")) {
    // "2024-03-01T00:00:00" has its "T" at 10, and 10 + 9 is the full length of 19, so it shrinks
    // to "2024-03-01". A time other than midnight stays.
    item.kind = Item::kDate, item.text = v;
    // A date without a time of day shows as the date alone.
    if (const size_t t = item.text.find("T00:00:00"); t != std::string::npos && t + 9 == item.text.size())
      item.text.resize(t);
  } else if (Is(e, "e")) {
    item.kind = Item::kError, item.text = v;
  }
  return item;
}

std::string NumberText(double v) {
  // Negative zero also compares equal to 0 and would otherwise print as "-0".
  if (v == 0) return "0";
  char buffer[40];
  // Whole numbers below 1e15 print in full without an exponent; others get 15 significant digits,
  // so 0.1 + 0.2 shows as 0.3.
  if (std::fabs(v) < 1e15 && v == std::floor(v)) std::snprintf(buffer, sizeof buffer, "%.0f", v);
  else std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

std::string ItemText(const Item& item) {
  switch (item.kind) {
    case Item::kNumber: return NumberText(item.number);
    case Item::kMissing: return "(blank)";
    default: return item.text;
  }
}

// Unlisted items sort as a spreadsheet sorts them: numbers ascending, then
// texts without regard to case, then the rest, blanks last.
bool ItemBefore(const Item& a, const Item& b) {
  // Gives each kind a place in the sort; the value is compared only between items of the same
  // place.
  const auto order = [](Item::Kind k) {
    switch (k) {
      case Item::kNumber: return 0;
      case Item::kDate: return 1;
      case Item::kText: return 2;
      case Item::kBool: return 3;
      case Item::kError: return 4;
      default: return 5;
    }
  };
  if (order(a.kind) != order(b.kind)) return order(a.kind) < order(b.kind);
  if (a.kind == Item::kNumber) return a.number < b.number;
  // Dates compare as text too, which is chronological for ISO forms. Texts differing only in case
  // count as equal, and the stable sort in Lay leaves those in record order.
  return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
}

// The item list starts with the shared items in file order, because records refer to them by
// position. Interned values are appended behind them, so existing indices never move.
struct Field {
  std::string name;
  std::vector<Item> items;
  std::unordered_map<std::string, Int32> interned;  // values records hold themselves

  Int32 Intern(const Item& item) {
    // The kind is part of the key, so the number 5 ("0:5") and the text "5" ("1:5") remain
    // separate items.
    const std::string key = std::to_string(static_cast<int>(item.kind)) + ":" +
                            (item.kind == Item::kNumber ? NumberText(item.number) : item.text);
    auto [it, added] = interned.emplace(key, static_cast<Int32>(items.size()));
    if (added) items.push_back(item);
    return it->second;
  }
};

// What the definition says of one field.
struct AxisField {
  std::vector<Int32> listed;  // item indices in their shown order
  // A page field names its item by position in this list, not by x, so entries that are no usable
  // item must still take a place.
  std::vector<Int32> by_position;  // the items element's children: their x, -1 for others
  std::set<Int32> hidden;
  bool subtotal = true;
};

// Gathers in one pass what the aggregate functions need, so the function is chosen only in Value.
// For 4, "x" and a blank, records is 3, values 2 and numbers 1.
struct Accumulator {
  UInt64 records = 0, values = 0, numbers = 0;
  double sum = 0, squares = 0, product = 1;
  double min = 0, max = 0;

  void Add(const Item* item) {
    ++records;
    if (item == nullptr || item->kind == Item::kMissing) return;
    ++values;
    if (item->kind != Item::kNumber) return;
    const double v = item->number;
    // The first number seeds both bounds; starting from 0 would give a minimum of 0 for positive
    // data.
    if (numbers == 0) min = max = v;
    min = std::min(min, v), max = std::max(max, v);
    ++numbers;
    sum += v, squares += v * v, product *= v;
  }

  // The aggregate as text; false when it is an error shown as such.
  std::string Value(const std::string& function, bool& number) const {
    number = true;
    const double n = static_cast<double>(numbers);
    // For 2 and 4 the sum is 6, the squares 20 and the mean 3, so the numerator is 20 - 18 = 2: a
    // sample variance of 2, or 1 for the population. The clamp stops rounding from passing a
    // negative value to sqrt.
    const auto variance = [&](bool sample) {
      const double mean = sum / n;
      return std::max(0.0, (squares - n * mean * mean) / (sample ? n - 1 : n));
    };
    if (function == "count") return NumberText(static_cast<double>(values));
    if (function == "countNums") return NumberText(n);
    if (function == "average") {
      // The comma expression clears number before the text is returned, so the caller places the
      // error without a number format.
      if (numbers == 0) return number = false, "#DIV/0!";
      return NumberText(sum / n);
    }
    if (function == "max") return NumberText(numbers ? max : 0);
    if (function == "min") return NumberText(numbers ? min : 0);
    if (function == "product") return NumberText(numbers ? product : 0);
    if (function == "stdDev" || function == "var") {
      // The sample forms divide by n - 1, which is 0 for a single number.
      if (numbers < 2) return number = false, "#DIV/0!";
      const double v = variance(true);
      return NumberText(function == "var" ? v : std::sqrt(v));
    }
    if (function == "stdDevp" || function == "varp") {
      if (numbers == 0) return number = false, "#DIV/0!";
      const double v = variance(false);
      return NumberText(function == "varp" ? v : std::sqrt(v));
    }
    // The sum is also the answer for a function name not handled above.
    return NumberText(sum);
  }
};

struct DataField {
  std::string name;
  Int32 field = 0;
  std::string function;
  UInt32 number_format = 0;
};

// Used for a data field without a name of its own: "average" over a field "Price" gives "Average
// of Price".
std::string FunctionCaption(const std::string& function) {
  if (function == "count" || function == "countNums") return "Count of ";
  if (function == "average") return "Average of ";
  if (function == "max") return "Max of ";
  if (function == "min") return "Min of ";
  if (function == "product") return "Product of ";
  if (function == "stdDev") return "StdDev of ";
  if (function == "stdDevp") return "StdDevp of ";
  if (function == "var") return "Var of ";
  if (function == "varp") return "Varp of ";
  return "Sum of ";
}

// An unreadable x becomes -1000, which cannot be mistaken for the -2 of the values and fails the
// range check in Lay.
std::vector<Int32> FieldList(const Element* list) {
  std::vector<Int32> out;
  if (list != nullptr)
    for (const Element* f : list->GetChildren())
      if (Is(f, "field")) out.push_back(static_cast<Int32>(Int(f, "x", -1000)));
  return out;
}

}  // namespace

// The grid grows before the empty check, so an empty text still claims its row and column although
// no cell is stored.
void PivotCacheLayout::Put(UInt32 row, UInt32 column, std::string text, bool number, UInt32 number_format) {
  m_rows = std::max(m_rows, row + 1);
  m_columns = std::max(m_columns, column + 1);
  if (text.empty()) return;
  m_cells.push_back(Cell{row, column, std::move(text), number, number_format});
}

bool PivotCacheLayout::Lay(const Element* table, const Element* cache, const Element* records) {
  // Results of an earlier call are cleared first, so one object can lay out several tables in
  // turn.
  m_cells.clear();
  m_subheading_levels.clear();
  m_subtotal_levels.clear();
  m_rows = m_columns = m_header_rows = m_label_columns = 0;
  const auto fail = [this](const std::string& why) {
    m_problem = why;
    m_cells.clear();
    return false;
  };
  if (table == nullptr || !Is(table, "pivotTableDefinition")) return fail("its definition cannot be read");
  if (cache == nullptr || !Is(cache, "pivotCacheDefinition")) return fail("its cache cannot be read");
  if (records == nullptr || !Is(records, "pivotCacheRecords")) return fail("its cache keeps no records");

  std::vector<Field> fields;
  if (const Element* list = Child(cache, "cacheFields"))
    for (const Element* f : list->GetChildren()) {
      if (!Is(f, "cacheField")) continue;
      Field field;
      field.name = Attr(f, "name");
      if (const Element* shared = Child(f, "sharedItems"))
        for (const Element* s : shared->GetChildren()) field.items.push_back(ReadItem(s));
      fields.push_back(std::move(field));
    }
  if (fields.empty()) return fail("its cache names no fields");
  const size_t nf = fields.size();

  // Records as item indices per field; -1 for a value missing.
  std::vector<Int32> ids;
  size_t count = 0;
  for (const Element* r : records->GetChildren()) {
    if (!Is(r, "r")) continue;
    // Both limits are tested before the index table grows for this record.
    if (++count > kMaxRecords || count * nf > kMaxRecordValues) return fail("its cache holds too many records");
    const size_t base = ids.size();
    // The table is flat, with record r starting at r * nf. Filling with -1 leaves the trailing
    // fields missing when a record holds fewer values than there are fields.
    ids.resize(base + nf, -1);
    size_t k = 0;
    for (const Element* v : r->GetChildren()) {
      if (k >= nf) break;
      if (Is(v, "x")) {
        // A shared index outside the item list leaves the value missing, but the field is still
        // used up, so later values stay aligned.
        const Int64 x = Int(v, "v", -1);
        if (x >= 0 && static_cast<size_t>(x) < fields[k].items.size()) ids[base + k] = static_cast<Int32>(x);
      } else if (Is(v, "n") || Is(v, "s") || Is(v, "b") || Is(v, "d") || Is(v, "e") || Is(v, "m")) {
        ids[base + k] = fields[k].Intern(ReadItem(v));
      } else {
        // Other elements are passed over without advancing k.
        continue;
      }
      ++k;
    }
  }

  std::vector<AxisField> axes(nf);
  if (const Element* list = Child(table, "pivotFields")) {
    size_t k = 0;
    for (const Element* f : list->GetChildren()) {
      if (!Is(f, "pivotField")) continue;
      if (k >= nf) break;
      AxisField& axis = axes[k];
      axis.subtotal = Flag(f, "defaultSubtotal", true);
      if (const Element* items = Child(f, "items"))
        for (const Element* item : items->GetChildren()) {
          if (!Is(item, "item")) continue;
          // An entry with a "t" attribute is not taken as an item of the field, whatever its x
          // says.
          const Int64 x = AttributeText(item, "t") ? -1 : Int(item, "x", -1);
          const bool valid = x >= 0 && static_cast<size_t>(x) < fields[k].items.size();
          axis.by_position.push_back(valid ? static_cast<Int32>(x) : -1);
          if (!valid) continue;
          if (Flag(item, "h", false)) axis.hidden.insert(static_cast<Int32>(x));
          else axis.listed.push_back(static_cast<Int32>(x));
        }
      ++k;
    }
  }

  std::vector<Int32> row_fields = FieldList(Child(table, "rowFields"));
  std::vector<Int32> col_fields = FieldList(Child(table, "colFields"));
  std::vector<DataField> data;
  if (const Element* list = Child(table, "dataFields"))
    for (const Element* d : list->GetChildren()) {
      if (!Is(d, "dataField")) continue;
      DataField df;
      df.field = static_cast<Int32>(Int(d, "fld", -1));
      if (df.field < 0 || static_cast<size_t>(df.field) >= nf) return fail("a data field names a field its cache lacks");
      df.function = Attr(d, "subtotal", "sum");
      // Clamped while still signed, so a negative id becomes 0 and not a huge unsigned one.
      df.number_format = static_cast<UInt32>(std::clamp<Int64>(Int(d, "numFmtId", 0), 0, 0xFFFFFF));
      df.name = Attr(d, "name", FunctionCaption(df.function) + fields[static_cast<size_t>(df.field)].name);
      data.push_back(std::move(df));
    }
  // The values' own place (-2) among the fields: across the columns is the
  // usual one and needs no column of its own.
  const auto drop_values = [](std::vector<Int32>& list) {
    const bool had = std::find(list.begin(), list.end(), -2) != list.end();
    list.erase(std::remove(list.begin(), list.end(), -2), list.end());
    return had;
  };
  // The call stands first so that -2 is removed even when there is only one data field, where the
  // place of the values makes no difference.
  if (drop_values(row_fields) && data.size() > 1) return fail("it lists its values down the rows");
  drop_values(col_fields);
  for (const std::vector<Int32>* list : {&row_fields, &col_fields})
    for (Int32 f : *list)
      if (f < 0 || static_cast<size_t>(f) >= nf) return fail("an axis names a field its cache lacks");
  if (col_fields.size() > 1) return fail("it has more than one column field");
  if (!col_fields.empty() && data.size() > 1) return fail("it has several data fields beside a column field");
  if (row_fields.empty() && col_fields.empty() && data.empty()) return fail("it shows no fields");

  // Page fields keep the records of their chosen item.
  std::vector<std::pair<size_t, Int32>> pages;
  if (const Element* list = Child(table, "pageFields"))
    for (const Element* p : list->GetChildren()) {
      if (!Is(p, "pageField")) continue;
      // With no item given, -1 fails the position test below and the page falls back to filtering
      // by hidden items.
      const Int64 f = Int(p, "fld", -1), item = Int(p, "item", -1);
      if (f < 0 || static_cast<size_t>(f) >= nf) return fail("a page field names a field its cache lacks");
      const AxisField& axis = axes[static_cast<size_t>(f)];
      // Translates position to item index: for entries with x of 5, 3 and 0, item 2 selects index
      // 0.
      if (item >= 0 && static_cast<size_t>(item) < axis.by_position.size() && axis.by_position[static_cast<size_t>(item)] >= 0)
        pages.emplace_back(static_cast<size_t>(f), axis.by_position[static_cast<size_t>(item)]);
      else if (!axis.hidden.empty())
        pages.emplace_back(static_cast<size_t>(f), -2);  // only the items not hidden
    }

  std::vector<Int32> axis_fields(row_fields);
  axis_fields.insert(axis_fields.end(), col_fields.begin(), col_fields.end());
  const size_t nrec = count;
  std::vector<bool> kept(nrec, true);
  for (size_t r = 0; r < nrec; ++r) {
    const Int32* rec = &ids[r * nf];
    // A hidden axis item removes the whole record, so subtotals and grand totals leave it out as
    // well.
    for (Int32 f : axis_fields)
      if (axes[static_cast<size_t>(f)].hidden.count(rec[f])) kept[r] = false;
    for (const auto& [f, item] : pages)
      if (item == -2 ? axes[f].hidden.count(rec[f]) > 0 : rec[f] != item) kept[r] = false;
  }

  // Each axis field's items ranked in their shown order: the listed ones
  // first, then those only the records hold, sorted. -1 (missing) ranks as
  // a blank item of its own.
  std::map<Int32, std::vector<Int32>> rank;     // field -> rank by item index + 1
  std::map<Int32, std::vector<Int32>> by_rank;  // field -> item index by rank
  for (Int32 f : axis_fields) {
    const Field& field = fields[static_cast<size_t>(f)];
    std::vector<Int32>& ranks = rank[f];
    std::vector<Int32>& order = by_rank[f];
    // Slot 0 is for the missing value -1 and item x sits at x + 1. With three items, 2 and 0
    // listed and 1 found only in records, ranks becomes {-1, 1, 2, 0} and order {2, 0, 1}.
    ranks.assign(field.items.size() + 1, -1);
    for (Int32 x : axes[static_cast<size_t>(f)].listed)
      if (ranks[static_cast<size_t>(x) + 1] < 0) {
        ranks[static_cast<size_t>(x) + 1] = static_cast<Int32>(order.size());
        order.push_back(x);
      }
    std::vector<Int32> rest;
    std::vector<bool> seen(field.items.size() + 1, false);
    for (size_t r = 0; r < nrec; ++r) {
      const Int32 x = ids[r * nf + static_cast<size_t>(f)];
      // Looking at the kept records is enough: afterwards each item they use on an axis has a rank
      // of 0 or more, which the grouping and item_text rely on as an index.
      if (kept[r] && ranks[static_cast<size_t>(x) + 1] < 0 && !seen[static_cast<size_t>(x) + 1]) {
        seen[static_cast<size_t>(x) + 1] = true;
        rest.push_back(x);
      }
    }
    // A default item has kind kMissing, so missing values sort behind the rest.
    const Item blank;
    std::stable_sort(rest.begin(), rest.end(), [&](Int32 a, Int32 b) {
      return ItemBefore(a < 0 ? blank : field.items[static_cast<size_t>(a)], b < 0 ? blank : field.items[static_cast<size_t>(b)]);
    });
    for (Int32 x : rest) {
      ranks[static_cast<size_t>(x) + 1] = static_cast<Int32>(order.size());
      order.push_back(x);
    }
  }
  const auto item_text = [&](Int32 f, Int32 r) {
    const Int32 x = by_rank[f][static_cast<size_t>(r)];
    return x < 0 ? std::string("(blank)") : ItemText(fields[static_cast<size_t>(f)].items[static_cast<size_t>(x)]);
  };

  // Aggregates by row-item path (ranks, outer to inner) and column item
  // (rank, -1 for all columns). The paths sort parent first, then its
  // children: the order the rows show.
  const size_t nd = std::max<size_t>(data.size(), 1);
  const Int32 col_field = col_fields.empty() ? -1 : col_fields[0];
  std::map<std::vector<Int32>, std::map<Int32, std::vector<Accumulator>>> groups;
  std::set<Int32> columns_seen;
  std::vector<Int32> path;
  for (size_t r = 0; r < nrec; ++r) {
    if (!kept[r]) continue;
    const Int32* rec = &ids[r * nf];
    const Int32 column = col_field < 0 ? -1 : rank[col_field][static_cast<size_t>(rec[col_field]) + 1];
    if (column >= 0) columns_seen.insert(column);
    path.clear();
    // Adds the record to each prefix of its path. With two row fields and ranks 1 and 0 these are
    // {}, {1} and {1, 0}: grand total, subtotal and innermost row.
    for (size_t level = 0;; ++level) {
      auto& by_column = groups[path];
      for (Int32 c : {Int32(-1), column}) {
        std::vector<Accumulator>& acc = by_column[c];
        acc.resize(nd);
        for (size_t d = 0; d < data.size(); ++d) {
          const Int32 x = rec[data[d].field];
          acc[d].Add(x < 0 ? nullptr : &fields[static_cast<size_t>(data[d].field)].items[static_cast<size_t>(x)]);
        }
        // Without a column field both entries of the list are -1, and a second round would count
        // the record twice.
        if (column < 0) break;
      }
      if (level == row_fields.size()) break;
      const Int32 f = row_fields[level];
      path.push_back(rank[f][static_cast<size_t>(rec[f]) + 1]);
    }
    // Checked while grouping, so an oversized pivot stops before its groups take up more memory.
    if (groups.size() > kMaxCells) return fail("it is too large to lay out");
  }

  const bool compact = Flag(table, "compact", true);
  const size_t levels = row_fields.size();
  // Three row fields take one label column when compact and three otherwise. With only a column
  // field, one column is still set aside, so the data caption at 0, 0 does not share a place with
  // the column caption.
  m_label_columns = levels == 0 ? (col_field >= 0 ? 1 : 0) : (compact ? 1 : static_cast<UInt32>(levels));
  const bool row_totals = Flag(table, "rowGrandTotals", true);
  const bool col_totals = Flag(table, "colGrandTotals", true);
  const std::string row_caption = Attr(table, "rowHeaderCaption", "Row Labels");
  const std::string col_caption = Attr(table, "colHeaderCaption", "Column Labels");
  const std::string total_caption = Attr(table, "grandTotalCaption", "Grand Total");
  // The set iterates in ascending rank, which is the shown order, and holds just the column items
  // found in kept records.
  std::vector<Int32> columns(columns_seen.begin(), columns_seen.end());
  if (col_field < 0 || col_totals || columns.empty()) columns.push_back(-1);

  const auto label_headers = [&](UInt32 row) {
    if (levels == 0) return;
    if (compact) Put(row, 0, row_caption, false);
    else
      for (size_t l = 0; l < levels; ++l)
        Put(row, static_cast<UInt32>(l), fields[static_cast<size_t>(row_fields[l])].name, false);
  };
  // A column field needs two header rows, captions above item labels. Without one, a single row
  // holds the label headers and data names.
  if (col_field >= 0) {
    Put(0, 0, data.empty() ? std::string() : data[0].name, false);
    Put(0, m_label_columns, col_caption, false);
    label_headers(1);
    for (size_t j = 0; j < columns.size(); ++j)
      Put(1, m_label_columns + static_cast<UInt32>(j), columns[j] < 0 ? total_caption : item_text(col_field, columns[j]),
          false);
    m_header_rows = 2;
  } else {
    label_headers(0);
    for (size_t d = 0; d < data.size(); ++d) Put(0, m_label_columns + static_cast<UInt32>(d), data[d].name, false);
    m_header_rows = 1;
  }

  const auto values = [&](UInt32 row, const std::map<Int32, std::vector<Accumulator>>& by_column) {
    for (size_t j = 0; j < columns.size(); ++j) {
      const auto it = by_column.find(columns[j]);
      // A column item that never occurs together with this row leaves its place empty instead of
      // showing 0.
      if (it == by_column.end()) continue;
      for (size_t d = 0; d < data.size(); ++d) {
        if (it->second[d].records == 0) continue;
        bool number = true;
        std::string text = it->second[d].Value(data[d].function, number);
        // A column field excludes several data fields, so either j or d stays 0 here. Two data
        // fields without a column field land at offsets 0 and 1, and three columns with one data
        // field at 0, 1 and 2.
        Put(row, m_label_columns + static_cast<UInt32>(j * nd + d), std::move(text), number,
            number ? data[d].number_format : 0);
      }
    }
  };
  UInt32 row = m_header_rows;
  for (const auto& [key, by_column] : groups) {
    // The empty path holds the grand total. It sorts first but is written after the loop.
    if (key.empty()) continue;
    const size_t level = key.size();
    const Int32 f = row_fields[level - 1];
    // Nested items indent under their parent in the one label column.
    std::string label = compact ? std::string(2 * (level - 1), ' ') : std::string();
    label += item_text(f, key.back());
    Put(row, compact ? 0 : static_cast<UInt32>(level - 1), std::move(label), false);
    const bool subtotal = level < levels && axes[static_cast<size_t>(f)].subtotal;
    // Innermost rows carry values in any case, outer ones only if their field asks for subtotals.
    // Those then stand on the heading row itself.
    if (level == levels || subtotal) values(row, by_column);
    if (level < levels) {
      // The level lists grow only as far as the last heading row and may be shorter than the grid.
      // A 0 marks a row that is no heading, or one without a subtotal.
      m_subheading_levels.resize(row + 1, 0);
      m_subtotal_levels.resize(row + 1, 0);
      m_subheading_levels[row] = static_cast<UInt8>(std::min<size_t>(level, 255));
      if (subtotal) m_subtotal_levels[row] = static_cast<UInt8>(std::min<size_t>(level, 255));
    }
    ++row;
    if (m_cells.size() > kMaxCells) return fail("it is too large to lay out");
  }
  // No group exists if no record was kept; the total row then has its caption but no values.
  const auto total = groups.find(std::vector<Int32>());
  // Without row fields the total is the one body row, and it gets no caption.
  if (levels == 0) {
    if (total != groups.end()) values(row, total->second);
    ++row;
  } else if (row_totals) {
    Put(row, 0, total_caption, false);
    if (total != groups.end()) values(row, total->second);
    ++row;
  }
  // Counts rows for which Put was never called, such as a body row without values.
  m_rows = std::max(m_rows, row);
  return true;
}

}  // namespace OOXML
}  // namespace kyv
