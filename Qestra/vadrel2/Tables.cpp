#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "PDF/Struct/SElement.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {
namespace {

// Structure trees come from the file: walks are iterative and capped.
constexpr size_t kStructVisitCap = 200000;

const char* TypeOf(SDF::Obj* element) {
  if (!element || !xqObjIsKind(element, 1)) return "";
  SDF::Obj* s = xqDictFind(element, "S");
  return s && xqObjIsKind(s, 2) ? xqObjGetName(s) : "";
}

}  // namespace

SDF::Obj* xqStructAttrLookup(SDF::Obj* element, const char* owner, const char* key) {
  SDF::Obj* a = element && xqObjIsKind(element, 1) ? xqDictFind(element, "A") : nullptr;
  if (!a) return nullptr;
  auto look = [&](SDF::Obj* dict) -> SDF::Obj* {
    if (!dict || !xqObjIsKind(dict, 1)) return nullptr;
    SDF::Obj* o = xqDictFind(dict, "O");
    if (!o || !xqObjIsKind(o, 2) || std::strcmp(xqObjGetName(o), owner) != 0) return nullptr;
    return xqDictFind(dict, key);
  };
  if (xqObjIsKind(a, 1)) return look(a);
  if (!xqObjIsKind(a, 7)) return nullptr;
  const int n = std::min(xqObjSize(a), 64);
  for (int i = 0; i < n; ++i) {
    if (SDF::Obj* v = look(xqArrayGet(a, i))) return v;
  }
  return nullptr;
}

namespace {

int32_t SpanOf(SDF::Obj* element, const char* key) {
  SDF::Obj* v = xqStructAttrLookup(element, "Table", key);
  if (!v || !xqObjIsKind(v, 5)) return 1;
  const double d = xqObjGetDouble(v);
  // Spans beyond any sane table are taken as 1 rather than trusted.
  return d >= 1 && d <= 1000 ? int32_t(d) : 1;
}

// Kids of a structure element that are structure elements themselves.
std::vector<SDF::Obj*> KidElements(SDF::Obj* element) {
  std::vector<SDF::Obj*> out;
  PDF::Struct::SElement e(element);
  const int n = std::min(e.GetNumKids(), 10000);
  for (int i = 0; i < n; ++i) {
    PDF::Struct::SElement kid = e.GetKidElement(i);
    SDF::Obj* k = kid.GetSDFObj();
    if (k && xqObjIsKind(k, 1) && xqDictFind(k, "S")) out.push_back(k);
  }
  return out;
}

struct GridLines {
  std::vector<float> xs, ys;
};

void AddLine(std::vector<float>& v, float x) {
  for (float y : v) {
    if (std::fabs(x - y) < 2) return;
  }
  v.push_back(x);
}

}  // namespace

StructCellAttributes structCellAttributes(void* struct_element, const YzvRect& content) {
  StructCellAttributes out;
  auto* element = static_cast<SDF::Obj*>(struct_element);
  out.bbox = content;
  SDF::Obj* box = xqStructAttrLookup(element, "Layout", "BBox");
  if (box && xqObjIsKind(box, 7) && xqObjSize(box) >= 4) {
    float v[4];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* x = xqArrayGet(box, i);
      ok = ok && x && xqObjIsKind(x, 5);
      v[i] = ok ? float(xqObjGetDouble(x)) : 0;
    }
    if (ok) {
      out.bbox = YzvRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
      out.hasBBox = true;
    }
  }
  out.colSpan = SpanOf(element, "ColSpan");
  out.rowSpan = SpanOf(element, "RowSpan");
  return out;
}

void cellAppendItem(TableCell* cell, Galley* g) {
  if (!cell || !g) return;
  g->item.flags |= 0x100000;
  g->cell = cell;
  cell->items.push_back(g);
}

void* tableCellForElement(YZVPage* page, void* container) {
  if (!container) return nullptr;
  for (auto& t : page->tables) {
    for (TableCell& c : t->cells) {
      if (xqSameContainer(static_cast<SDF::Obj*>(c.structElement), static_cast<SDF::Obj*>(container))) return &c;
    }
  }
  return nullptr;
}

namespace {

// A table of the structure tree as the walk finds it, the same for every
// page: its cells (TD and TH) row by row, with their attributes read.
struct TreeCell {
  SDF::Obj* element;
  SDF::Obj* page;  // its own /Pg, or null
  StructCellAttributes attributes;
};
struct TreeTable {
  SDF::Obj* element;
  SDF::Obj* page;  // the /Pg it has or inherits, or null
  size_t rowCount;
  std::vector<std::vector<TreeCell>> rows;  // the first 1000
  StructCellAttributes own;
};

// The tree's tables in the order of the walk, and which pages they may be
// on: a table is on a page its /Pg or a cell's /Pg names; one without a
// page, or naming one by a direct object, is tried on every page.
struct TreeTables {
  SDF::Obj* tree = nullptr;
  SDF::Obj* kids = nullptr;
  int kidCount = -1;
  int pageCount = -1;
  size_t perTable = 0;  // the cells kept of each table
  std::vector<TreeTable> tables;
  std::vector<size_t> anyPage;
  std::unordered_map<XQObjId, std::vector<size_t>> byPage;
};

int KidCount(SDF::Obj* kids) { return kids && xqObjIsKind(kids, 7) ? xqObjSize(kids) : -1; }

// Cells kept for the whole tree: a page reads at most `per_table` of a
// table's cells, and a hostile tree (thousands of rows of thousands of kids)
// must not be held whole in memory for the document's life.
constexpr size_t kTreeCellBudget = 1000000;

std::shared_ptr<TreeTables> ReadTreeTables(SDF::Obj* tree, size_t per_table) {
  auto out = std::make_shared<TreeTables>();
  size_t budget = kTreeCellBudget;
  out->tree = tree;
  std::vector<std::pair<SDF::Obj*, SDF::Obj*>> stack;  // element, its page
  stack.emplace_back(tree, nullptr);
  size_t visited = 0;
  while (!stack.empty() && visited < kStructVisitCap) {
    auto [element, pg] = stack.back();
    stack.pop_back();
    ++visited;
    if (SDF::Obj* own = xqDictFind(element, "Pg")) pg = own;
    if (std::strcmp(TypeOf(element), "Table") != 0) {
      // A tree whose kids lead back to their ancestors would otherwise
      // fill the stack without end.
      for (SDF::Obj* k : KidElements(element)) {
        if (stack.size() < kStructVisitCap) stack.emplace_back(k, pg);
      }
      continue;
    }
    TreeTable table{element, pg, 0, {}, structCellAttributes(element, YzvRect{})};
    // Rows sit directly under the table or inside THead, TBody and TFoot.
    std::vector<SDF::Obj*> rows;
    for (SDF::Obj* k : KidElements(element)) {
      const char* t = TypeOf(k);
      if (!std::strcmp(t, "TR")) rows.push_back(k);
      else if (!std::strcmp(t, "THead") || !std::strcmp(t, "TBody") || !std::strcmp(t, "TFoot")) {
        for (SDF::Obj* r : KidElements(k)) {
          if (!std::strcmp(TypeOf(r), "TR")) rows.push_back(r);
        }
      }
    }
    table.rowCount = rows.size();
    bool any_page = !pg || xqObjGetId(pg) == 0;
    std::vector<XQObjId> pages;
    if (!any_page) pages.push_back(xqObjGetId(pg));
    size_t kept = 0;
    for (size_t r = 0; r < rows.size() && r < 1000; ++r) {
      std::vector<TreeCell>& cells = table.rows.emplace_back();
      if (kept >= per_table || budget == 0) continue;
      for (SDF::Obj* c : KidElements(rows[r])) {
        const char* t = TypeOf(c);
        if (std::strcmp(t, "TD") != 0 && std::strcmp(t, "TH") != 0) continue;
        if (kept >= per_table || budget == 0) break;
        ++kept;
        --budget;
        SDF::Obj* cp = xqDictFind(c, "Pg");
        if (cp && xqObjGetId(cp) == 0) any_page = true;
        else if (cp) pages.push_back(xqObjGetId(cp));
        cells.push_back(TreeCell{c, cp, structCellAttributes(c, YzvRect{})});
      }
    }
    const size_t index = out->tables.size();
    out->tables.push_back(std::move(table));
    if (any_page) {
      out->anyPage.push_back(index);
      continue;
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (XQObjId id : pages) out->byPage[id].push_back(index);
  }
  return out;
}

// The tree's tables, read again only when the tree may have changed: pages
// brought in or taken out change the page count, and their elements join
// the tree's kids.
const TreeTables& TreeTablesOf(YZVDoc* doc, SDF::Obj* tree) {
  SDF::Obj* kids = xqDictFind(tree, "K");
  const int kid_count = KidCount(kids);
  const int page_count = xqDocGetPageCount(doc->engine);
  const int32_t limit = toolkitGetParam(doc->toolkit, kPageComplexity);
  const size_t per_table = size_t(limit > 0 ? limit : 10000);
  auto* cached = static_cast<TreeTables*>(doc->structTables.get());
  if (!cached || cached->tree != tree || cached->kids != kids || cached->kidCount != kid_count ||
      cached->pageCount != page_count || cached->perTable != per_table) {
    std::shared_ptr<TreeTables> fresh = ReadTreeTables(tree, per_table);
    fresh->perTable = per_table;
    fresh->kids = kids;
    fresh->kidCount = kid_count;
    fresh->pageCount = page_count;
    cached = fresh.get();
    doc->structTables = std::move(fresh);
  }
  return *cached;
}

}  // namespace

void pageBuildTables(YZVPage* page) {
  page->tables.clear();
  SDF::Obj* root = xqDocGetRoot(page->doc->engine);
  SDF::Obj* tree = root && xqObjIsKind(root, 1) ? xqDictFind(root, "StructTreeRoot") : nullptr;
  if (!tree || !xqObjIsKind(tree, 1)) return;
  SDF::Obj* page_dict = xqPageGetDict(page->engine);
  const TreeTables& tree_tables = TreeTablesOf(page->doc, tree);
  // The tables that may be on this page, in the tree's order.
  std::vector<size_t> candidates;
  const XQObjId page_id = page_dict ? xqObjGetId(page_dict) : 0;
  if (page_id == 0) {
    for (size_t i = 0; i < tree_tables.tables.size(); ++i) candidates.push_back(i);
  } else {
    candidates = tree_tables.anyPage;
    if (auto it = tree_tables.byPage.find(page_id); it != tree_tables.byPage.end()) {
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      std::sort(candidates.begin(), candidates.end());
    }
  }
  if (candidates.empty()) return;
  // The page's rule grid gives cells their geometry when the tree has none.
  // A table with a box of its own takes only the rules that reach into it
  // and those that meet one of them (its outer frame may stand a little
  // outside the box): the rules of the page's other tables and frames would
  // add rows of their own.
  std::vector<const Rule*> rules;
  for (const auto* list : {&page->rules, &page->cornerRules}) {
    for (const Rule& r : *list) rules.push_back(&r);
  }
  auto grid_within = [&rules](const YzvRect* box) {
    auto meet = [](const YzvRect& a, const YzvRect& b, float slack) {
      return a.left - slack <= b.right && b.left - slack <= a.right && a.bottom - slack <= b.top &&
             b.bottom - slack <= a.top;
    };
    std::vector<const Rule*> in;
    for (const Rule* r : rules) {
      if (!box || meet(*box, r->rect, 2)) in.push_back(r);
    }
    const size_t reaching = in.size();
    if (box) {
      for (const Rule* r : rules) {
        if (meet(*box, r->rect, 2)) continue;
        for (size_t i = 0; i < reaching; ++i) {
          if (meet(in[i]->rect, r->rect, 1)) {
            in.push_back(r);
            break;
          }
        }
      }
    }
    GridLines grid;
    for (const Rule* r : in) {
      if (r->vertical) AddLine(grid.xs, r->rect.left);
      else AddLine(grid.ys, r->rect.top);
    }
    std::sort(grid.xs.begin(), grid.xs.end());
    std::sort(grid.ys.rbegin(), grid.ys.rend());
    return grid;
  };
  const GridLines page_grid = grid_within(nullptr);
  for (size_t index : candidates) {
    const TreeTable& tree_table = tree_tables.tables[index];
    SDF::Obj* pg = tree_table.page;
    auto table = std::make_unique<Table>();
    table->item.kind = kItemTable;
    table->item.page = page;
    table->structElement = tree_table.element;
    bool on_page = !pg || !page_dict || xqSameContainer(pg, page_dict);
    for (size_t r = 0; r < tree_table.rows.size(); ++r) {
      int32_t column = 0;
      for (const TreeCell& c : tree_table.rows[r]) {
        // Cells are bounded like every other per-page collection.
        if (int32_t(table->cells.size()) >= yzvPageComplexity(page)) break;
        if (c.page) on_page = on_page || xqSameContainer(c.page, page_dict);
        TableCell cell;
        cell.row = int32_t(r);
        cell.column = column;
        cell.structElement = c.element;
        const StructCellAttributes& a = c.attributes;
        cell.rowSpan = a.rowSpan;
        cell.colSpan = a.colSpan;
        cell.rect = a.bbox;
        if (!a.hasBBox) cell.rect = YzvRect{0, 0, 0, 0};
        column += cell.colSpan;
        table->cells.push_back(cell);
      }
      table->columns = std::max(table->columns, column);
    }
    table->rows = int32_t(tree_table.rowCount);
    if (!on_page || table->cells.empty()) continue;
    // Cells without a box take theirs from a rule grid of the table's shape.
    const StructCellAttributes& own = tree_table.own;
    const GridLines grid = own.hasBBox && rectWidth(own.bbox) > 0 ? grid_within(&own.bbox) : page_grid;
    const bool grid_fits = int32_t(grid.xs.size()) == table->columns + 1 && int32_t(grid.ys.size()) == table->rows + 1;
    for (TableCell& c : table->cells) {
      if (rectWidth(c.rect) > 0) continue;
      if (!grid_fits) continue;
      const size_t c0 = size_t(c.column), c1 = std::min(grid.xs.size() - 1, size_t(c.column + c.colSpan));
      const size_t r0 = size_t(c.row), r1 = std::min(grid.ys.size() - 1, size_t(c.row + c.rowSpan));
      c.rect = YzvRect{grid.ys[r0], grid.xs[c0], grid.ys[r1], grid.xs[c1]};
    }
    bool any = false;
    for (const TableCell& c : table->cells) {
      if (rectWidth(c.rect) <= 0) continue;
      table->item.rect = any ? rectUnion(table->item.rect, c.rect) : c.rect;
      any = true;
    }
    if (any) page->tables.push_back(std::move(table));
  }
}

namespace {

// One line of tab-aligned text: single-line galleys level with each other,
// left to right.
struct TabRow {
  float baseline = 0, size = 0;
  std::vector<Galley*> cells;
};

bool TabCandidate(const Galley* g) {
  return g->paraCount == 1 && !g->cell && g->paras[0] && !g->paras[0]->next &&
         !(g->paras[0]->flags & (kRunRemoved | kRunVerticalA | kRunVerticalB)) && !galleyIsBlank(g) &&
         std::fabs(quadAngle(g->paras[0]->quad)) < 0.01f;
}

// The columns of the rows: the x ranges that their cells cover together.
// Empty when a row puts two cells in one column, or when there are more
// columns than the widest row has cells.
std::vector<std::pair<float, float>> TabColumns(const std::vector<TabRow>& rows) {
  std::vector<std::pair<float, float>> spans;
  for (const TabRow& r : rows) {
    for (const Galley* g : r.cells) spans.emplace_back(g->item.rect.left, g->item.rect.right);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<float, float>> columns;
  for (const auto& s : spans) {
    if (!columns.empty() && s.first < columns.back().second) {
      columns.back().second = std::max(columns.back().second, s.second);
    } else {
      columns.push_back(s);
    }
  }
  // The widest row has a piece in every column: a row whose pieces fall
  // between the columns does not belong.
  size_t widest = 0;
  for (const TabRow& r : rows) widest = std::max(widest, r.cells.size());
  if (columns.size() > widest) return {};
  for (const TabRow& r : rows) {
    std::vector<int> used(columns.size(), 0);
    for (const Galley* g : r.cells) {
      for (size_t c = 0; c < columns.size(); ++c) {
        if (g->item.rect.left >= columns[c].first && g->item.rect.left < columns[c].second && used[c]++) return {};
      }
    }
  }
  return columns;
}

}  // namespace

int tabTablesBuild(YZVPage* page) {
  if (!(page->doc->features & kFeatTabTable)) return 0;
  std::vector<Galley*> candidates;
  for (Galley* g : page->info.galleys) {
    if (TabCandidate(g)) candidates.push_back(g);
  }
  // Rows are found by sorting: a page of very many pieces is left as it is.
  if (candidates.size() < 4 || candidates.size() > size_t(yzvPageComplexity(page))) return 0;
  std::stable_sort(candidates.begin(), candidates.end(), [](const Galley* a, const Galley* b) {
    return a->paras[0]->quad.corner[0].y > b->paras[0]->quad.corner[0].y;
  });
  std::vector<TabRow> rows;
  for (Galley* g : candidates) {
    const float y = g->paras[0]->quad.corner[0].y;
    const float size = std::max(g->paras[0]->runFontSize, 1.0f);
    if (!rows.empty() && std::fabs(rows.back().baseline - y) <= 0.25f * std::min(size, rows.back().size)) {
      rows.back().cells.push_back(g);
      continue;
    }
    rows.push_back(TabRow{y, size, {g}});
  }
  for (TabRow& r : rows) {
    std::stable_sort(r.cells.begin(), r.cells.end(),
                     [](const Galley* a, const Galley* b) { return a->item.rect.left < b->item.rect.left; });
  }
  int made = 0;
  // Runs of rows of two cells or more, each close below the one before,
  // whose cells keep to common columns, make a table.
  for (size_t i = 0; i < rows.size();) {
    if (rows[i].cells.size() < 2) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    // Each step measures the rows so far again: a table ends at 500 rows
    // and the next one starts there.
    while (end < rows.size() && end - i < 500 && rows[end].cells.size() >= 2 &&
           rows[end - 1].baseline - rows[end].baseline <= 2.5f * std::max(rows[end - 1].size, rows[end].size)) {
      const std::vector<TabRow> trial(rows.begin() + long(i), rows.begin() + long(end + 1));
      if (TabColumns(trial).empty()) break;
      ++end;
    }
    const std::vector<TabRow> table_rows(rows.begin() + long(i), rows.begin() + long(end));
    const std::vector<std::pair<float, float>> columns = TabColumns(table_rows);
    if (table_rows.size() < 2 || columns.size() < 2) {
      i = end;
      continue;
    }
    auto table = std::make_unique<Table>();
    table->item.kind = kItemTable;
    table->item.page = page;
    table->rows = int32_t(table_rows.size());
    table->columns = int32_t(columns.size());
    table->cells.resize(size_t(table->rows) * size_t(table->columns));
    bool first = true;
    for (size_t r = 0; r < table_rows.size(); ++r) {
      const float top = table_rows[r].baseline + table_rows[r].size;
      const float bottom = table_rows[r].baseline - 0.3f * table_rows[r].size;
      for (size_t c = 0; c < columns.size(); ++c) {
        TableCell& cell = table->cells[r * columns.size() + c];
        cell.row = int32_t(r);
        cell.column = int32_t(c);
        cell.rect = YzvRect{top, columns[c].first, bottom, columns[c].second};
      }
      for (Galley* g : table_rows[r].cells) {
        size_t c = 0;
        while (c + 1 < columns.size() && g->item.rect.left >= columns[c].second) ++c;
        TableCell& cell = table->cells[r * columns.size() + c];
        cellAppendItem(&cell, g);
        cell.rect = rectUnion(cell.rect, g->item.rect);
        g->item.entity = toolkitFindEntity(page->doc->toolkit, "Text");
        table->item.rect = first ? g->item.rect : rectUnion(table->item.rect, g->item.rect);
        first = false;
      }
    }
    table->item.zone = pageZoneFor(page, table->item.rect);
    page->tables.push_back(std::move(table));
    ++made;
    i = end;
  }
  // Tables change the column verdict.
  if (made) page->columnVerdict = 0;
  return made;
}

}  // namespace kyv::Qestra
