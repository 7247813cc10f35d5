#include "Layout/FlowDocument/impl/MutableTable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/TableCellPadding.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/MutableFloatingBox.h"
#include "Layout/FlowDocument/impl/MutableTableCellWithFloats.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/ParagraphContent.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

// Context bits: a measuring pass (widths only), and placement without the
// search beside floats.
constexpr UInt32 kMeasuringPass = 0x400000;
constexpr UInt32 kNoFloatSearch = 0x20;

constexpr auto Clamp32 = Common::ClampToInt32Symmetric;

Int32 RoundHalfAway(double v) { return Clamp32(static_cast<Int64>(v < 0 ? v - 0.5 : v + 0.5)); }

bool IsAnchor(UInt32 status) {
  return status != 0 && ((status & HMerged) == 0 || (status & HStart) != 0) &&
         ((status & VMerged) == 0 || (status & VStart) != 0);
}


UInt8 EffectiveAlignment(const SimpleTable& t) {
  UInt8 a = t.TableStyle().HorizontalJustification();
  if (t.RightToLeft()) {
    if (a == SimpleTableStyle::Left) a = SimpleTableStyle::Right;
    else if (a == SimpleTableStyle::Right) a = SimpleTableStyle::Left;
    else if (a == SimpleTableStyle::Inside) a = SimpleTableStyle::Outside;
    else if (a == SimpleTableStyle::Outside) a = SimpleTableStyle::Inside;
  }
  return a;
}

// ---- Measuring ------------------------------------------------------------------

// What a measure works out: the narrowest width the content can take (its
// widest unbreakable piece), its widest (no line broken but where it says),
// or both from one build of each paragraph's content.
constexpr UInt32 kNarrowest = 1;
constexpr UInt32 kWidest = 2;

struct Widths {
  Int32 narrowest = 0;
  Int32 widest = 0;
};

Widths MeasureParagraph(PaginationCtx& ctx, SimpleParagraph& p, UInt32 want) {
  std::shared_ptr<const ParagraphContent> content = BuildParagraphContent(p, ctx.Core().m_content_mode, &ctx.Core());
  // The content and the model's styles outlive the breaking.
  struct MemoScope {
    TextContext& text;
    explicit MemoScope(TextContext& t) : text(t) { text.OpenStyleMemo(); }
    ~MemoScope() { text.CloseStyleMemo(); }
  } memo(ctx.Core().Text());
  constexpr UInt32 kMaxLines = 100000;
  const auto widest_line = [&](Int32 width) {
    Int32 widest = 0;
    for (const BuiltLine& line : MutableParagraph::BreakIntoLines(ctx, content, width, kMaxLines))
      widest = std::max(widest, Clamp32(static_cast<Int64>(line.origin) + line.width));
    return widest;
  };
  Widths out;
  if (want & kNarrowest) {
    // The narrowest width of plain text is its widest character: worked
    // out without a line for each character.
    const iParagraphStyle& ps = *content->para;
    const Int32 start = PointsToFlow(ps.GetStartIndent());
    const Int32 end = PointsToFlow(ps.GetEndIndent());
    const Int32 first = PointsToFlow(ps.GetTextIndent());
    const Int64 first_origin = static_cast<Int64>(start) + first;
    Int32 narrowest = 0;
    // Negative indents leave lines room for more than one character.
    if (first_origin + end >= 0 && static_cast<Int64>(start) + end >= 0 &&
        LineBuilder::NarrowestWidth(ctx, *content, Clamp32(first_origin), start, kMaxLines, narrowest))
      out.narrowest = narrowest;
    else
      out.narrowest = widest_line(1);
  }
  if (want & kWidest) out.widest = widest_line(0x3FFFFFFF);
  return out;
}

std::pair<Int32, Int32> MeasureTable(PaginationCtx& ctx, const SimpleTable& table, Int32 depth);

Widths MeasureNode(PaginationCtx& ctx, const iContentNode& node, UInt32 want, Int32 depth) {
  Widths out;
  if (depth > kMaxPlacementDepth) return out;
  const auto take = [&out](const Widths& w) {
    out.narrowest = std::max(out.narrowest, w.narrowest);
    out.widest = std::max(out.widest, w.widest);
  };
  for (iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden()) continue;
    if (IsA(c, ElementKind::kParagraphTest) && IsA(c, ElementKind::kParagraph)) {
      take(MeasureParagraph(ctx, *static_cast<SimpleParagraph*>(c), want));
    } else if (IsA(c, ElementKind::kTable)) {
      const std::pair<Int32, Int32> m = MeasureTable(ctx, *static_cast<SimpleTable*>(c), depth + 1);
      take(Widths{m.first, m.second});
    } else if (iContentNode* n = c->AsContentNode()) {
      Widths inner = MeasureNode(ctx, *n, want, depth + 1);
      if (IsA(c, ElementKind::kBox)) {
        const auto* b = static_cast<const SimpleBox*>(c);
        const auto boxed = [b](Int32 w) {
          return b->fixed_width > 0 ? b->fixed_width : Clamp32(static_cast<Int64>(w) + b->padding[0] + b->padding[2]);
        };
        inner = Widths{boxed(inner.narrowest), boxed(inner.widest)};
      }
      take(inner);
    }
  }
  // Only what was asked for is worked out.
  if ((want & kNarrowest) == 0) out.narrowest = 0;
  if ((want & kWidest) == 0) out.widest = 0;
  return out;
}

Widths MeasureCell(PaginationCtx& ctx, const SimpleTableCell& cell, UInt32 want, Int32 depth) {
  const SimpleTable* t = cell.GetTable();
  Int32 pad[4] = {0, 0, 0, 0};
  // Spaced cells stand inset from their grid lines by half the spacing.
  Int64 inset = 0;
  if (t != nullptr) {
    CellPadding(*t, &cell, pad);
    const Int64 s = PointsToUnits(t->TableStyle().CellSpacing());
    if (s > 0) inset = s / 2 * 2;
  }
  const Widths w = MeasureNode(ctx, cell, want, depth);
  const Int64 around = static_cast<Int64>(pad[0]) + pad[2] + inset;
  return Widths{Clamp32(w.narrowest + around), Clamp32(w.widest + around)};
}

// A table's narrowest and widest widths, measured once per pagination.
std::pair<Int32, Int32> MeasureTable(PaginationCtx& ctx, const SimpleTable& table, Int32 depth) {
  auto& cache = ctx.Core().m_table_measures;
  auto it = cache.find(&table);
  if (it != cache.end()) return it->second;
  if (depth > kMaxPlacementDepth) return {0, 0};
  const UInt32 cols = table.NumColumns();
  std::vector<Int32> mins(cols, 0), prefs(cols, 0);
  for (UInt32 y = 0; y < table.NumRows(); ++y) {
    for (UInt32 x = 0; x < cols; ++x) {
      const UInt32 s = table.CellStatus(x, y);
      const SimpleTableCell* c = table.ConstCell(x, y);
      if (!IsAnchor(s) || c == nullptr || table.IsDefaultCell(c)) continue;
      const UInt32 span = std::max<UInt32>(1, std::min(c->GetHorizontalSpan(), cols - x));
      const Widths both = MeasureCell(ctx, *c, kNarrowest | kWidest, depth);
      const Int32 lo = both.narrowest, hi = both.widest;
      // A spanning cell's need is spread over its columns.
      const Int32 per_lo = lo / static_cast<Int32>(span), per_hi = hi / static_cast<Int32>(span);
      for (UInt32 i = 0; i < span; ++i) {
        mins[x + i] = std::max(mins[x + i], per_lo);
        prefs[x + i] = std::max(prefs[x + i], per_hi);
      }
    }
  }
  const std::vector<Int32> model = ResolveColumnWidthsFromModel(table, 0, true);
  Int64 lo = 0, hi = 0;
  for (UInt32 x = 0; x < cols; ++x) {
    const WidthSpec spec = table.ColumnSpecs()[x];
    const Int32 fixed = spec.kind == 2 ? PointsToUnits(spec.value) : 0;
    lo += std::max(mins[x], table.AutoLayout() ? 0 : fixed);
    hi += std::max({prefs[x], mins[x], fixed, x < model.size() ? model[x] : 0});
  }
  const std::pair<Int32, Int32> result{Clamp32(lo), Clamp32(std::max(lo, hi))};
  cache[&table] = result;
  return result;
}

Int32 WidthOf(const WidthSpec& spec, Int32 reference) {
  if (spec.kind == 1) return RoundToInt32(reference * spec.value / 100.0);
  if (spec.kind == 2) return PointsToUnits(spec.value);
  return 0;
}

Int32 PreferredTableWidth(const SimpleTable& t, Int32 available) {
  const WidthSpec p = t.PreferredWidth();
  if (p.kind == 1) return std::max(0, RoundToInt32(available * p.value / 100.0));
  if (p.kind == 2) return std::max(0, PointsToUnits(p.value));
  return 0;
}

// Spreads `target` over columns [first, first + count) in proportion to
// their widths (evenly when they are all 0), carrying the rounding on.
void DistributeWidth(UInt32 first, UInt32 count, Int64 target, Int64 current, const std::vector<Int32>* skip,
                     std::vector<Int32>& widths) {
  double carry = 0;
  UInt32 n = 0;
  for (UInt32 i = first; i < first + count && i < widths.size(); ++i)
    if (skip == nullptr || (*skip)[i] == 0) ++n;
  if (n == 0) return;
  for (UInt32 i = first; i < first + count && i < widths.size(); ++i) {
    if (skip != nullptr && (*skip)[i] != 0) continue;
    const double exact =
        (current != 0 ? static_cast<double>(widths[i]) * static_cast<double>(target) / static_cast<double>(current)
                      : static_cast<double>(target) / n) +
        carry;
    widths[i] = std::max(0, RoundToInt32(exact));
    carry = exact - RoundHalfAway(exact);
  }
}

// A filled rectangle from (x0, y0) to (x1, y1), the pen back where it was.
void FillRectangle(iContentHandler& out, Int32 x0, Int32 y0, Int32 x1, Int32 y1) {
  out.MoveBy(x0, y0);
  out.LineBy(x1 - x0, 0);
  out.LineBy(0, y1 - y0);
  out.LineBy(x0 - x1, 0);
  out.LineBy(0, y0 - y1);
  out.ClosePath();
  out.MoveBy(-x0, -y0);
}

}  // namespace

void CellPadding(const SimpleTable& t, const SimpleTableCell* cell, Int32 pad[4]) {
  const bool own = cell != nullptr && (cell->padding[0] | cell->padding[1] | cell->padding[2] | cell->padding[3]) != 0;
  if (own) {
    for (Int32 i = 0; i < 4; ++i) pad[i] = std::max(0, cell->padding[i]);
  } else {
    const PaddingX4& d = t.DefaultCellPadding();
    pad[0] = std::max(0, d.left);
    pad[1] = std::max(0, d.up);
    pad[2] = std::max(0, d.right);
    pad[3] = std::max(0, d.down);
  }
}

// ---- Column widths ------------------------------------------------------------------

std::vector<Int32> ResolveColumnWidthsFromModel(const SimpleTable& table, Int32 available, bool from_content) {
  const UInt32 cols = table.NumColumns();
  const Int32 pw = PreferredTableWidth(table, available);
  // Percentages of a table without a preferred width refer to the space
  // it is placed in.
  const Int32 reference = pw > 0 ? pw : available;
  std::vector<Int32> w(cols, 0);
  for (UInt32 i = 0; i < cols; ++i) {
    const WidthSpec& s = table.ColumnSpecs()[i];
    w[i] = s.kind == 0 ? std::max(0, table.DefaultColumnWidthUnits()) : std::max(0, WidthOf(s, reference));
  }
  struct Request {
    UInt32 row, first, count;
    WidthSpec spec;
  };
  std::vector<Request> requests;
  for (const auto& [cell, spec] : table.MergedCellWidths()) {
    if (cell == nullptr || table.IsDefaultCell(cell)) continue;
    const UInt32 x = cell->GetColumn(), y = cell->GetRow();
    if (x >= cols || table.ConstCell(x, y) != cell || !IsAnchor(table.CellStatus(x, y))) continue;
    const UInt32 count = std::max<UInt32>(1, std::min(cell->GetHorizontalSpan(), cols - x));
    requests.push_back(Request{y, x, count, spec});
  }
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) {
    return a.first + a.count != b.first + b.count ? a.first + a.count < b.first + b.count : a.row < b.row;
  });
  for (const Request& r : requests) {
    if (r.spec.kind != 1 && r.spec.kind != 2) continue;
    Int64 need = WidthOf(r.spec, reference);
    bool skip = false;
    for (UInt32 i = r.first; i < r.first + r.count; ++i) {
      if (from_content && i + 1 < r.first + r.count && w[i] == 0 && table.ColumnSpecs()[i].kind == 0) skip = true;
      need -= w[i];
    }
    if (!skip && need > 0) w[r.first + r.count - 1] = Clamp32(w[r.first + r.count - 1] + need);
  }
  if (from_content) return w;
  if (table.PreferredWidth().kind != 0 && cols > 0) {
    Int64 s = 0;
    for (Int32 v : w) s += v;
    if (s != 0) {
      double carry = 0;
      for (UInt32 i = 0; i < cols; ++i) {
        const double exact = static_cast<double>(w[i]) * pw / static_cast<double>(s) + carry;
        w[i] = std::max(0, RoundToInt32(exact));
        carry = exact - w[i];
      }
    } else {
      for (UInt32 i = 0; i < cols; ++i)
        w[i] = RoundToInt32(static_cast<double>(i + 1) * pw / cols) - RoundToInt32(static_cast<double>(i) * pw / cols);
    }
    return w;
  }
  // Columns that ask for nothing share what the others leave of the space.
  Int64 used = 0;
  UInt32 open = 0;
  for (Int32 v : w) {
    used += v;
    if (v == 0) ++open;
  }
  if (open > 0 && available > used) {
    const Int64 rest = available - used;
    UInt32 k = 0;
    for (UInt32 i = 0; i < cols; ++i) {
      if (w[i] != 0) continue;
      w[i] = Clamp32(rest * (k + 1) / open - rest * k / open);
      ++k;
    }
  }
  return w;
}

void ShrinkColumns(Int64& total, Int64 target, const std::vector<Int32>& kinds, std::vector<Int32>& slack, Int32 kind,
                   std::vector<Int32>& widths) {
  const size_t n = widths.size();
  if (kind == 1) {
    // Equal shares among the columns that still have slack; a share a column
    // cannot give passes to the next. The step stops when no column of the
    // kind can give anything, and the caller scales what is left.
    for (Int32 guard = 0; total > target && guard < 64; ++guard) {
      std::vector<size_t> open;
      for (size_t i = 0; i < n; ++i)
        if (kinds[i] == 1 && slack[i] >= 1) open.push_back(i);
      if (open.empty()) return;
      const Int64 excess = total - target;
      const Int64 share = excess / static_cast<Int64>(open.size());
      const Int64 extra = excess % static_cast<Int64>(open.size());
      Int64 owed = 0;
      for (size_t k = 0; k < open.size(); ++k) {
        const size_t i = open[k];
        const Int64 want = share + (static_cast<Int64>(k) < extra ? 1 : 0) + owed;
        const Int64 give = std::min<Int64>(want, slack[i]);
        owed = want - give;
        widths[i] = Clamp32(widths[i] - give);
        slack[i] = Clamp32(slack[i] - give);
        total -= give;
      }
    }
    return;
  }
  Int64 sum = 0;
  for (size_t i = 0; i < n; ++i)
    if (kinds[i] == kind && slack[i] >= 1) sum += slack[i];
  if (sum == 0) return;
  const double f = std::clamp(static_cast<double>(total - target) / static_cast<double>(sum), 0.0, 1.0);
  double carry = 0;
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] != kind || slack[i] < 1) continue;
    const double exact = f * slack[i] + carry;
    const Int32 give = std::clamp(RoundToInt32(exact), 0, slack[i]);
    carry = exact - give;
    widths[i] -= give;
    slack[i] -= give;
    total -= give;
  }
}

void FitColumns(Int32 preferred, Int32 available, const std::vector<Int32>& minimum, const std::vector<Int32>& kinds,
                const std::vector<SpanRequirement>& spans, std::vector<Int32>& widths) {
  const size_t n = widths.size();
  const Int64 target = preferred != 0 ? preferred : available;
  Int64 total = 0;
  std::vector<Int32> slack(n, 0);
  for (size_t i = 0; i < n; ++i) {
    total += widths[i];
    slack[i] = std::max(0, widths[i] - minimum[i]);
  }
  if (target < total) {
    for (const SpanRequirement& s : spans) {
      Int64 pref = 0, sl = 0;
      for (UInt32 i = s.first; i < s.first + s.count && i < n; ++i) pref += widths[i], sl += slack[i];
      const Int64 room = pref - s.minimum;
      if (room < sl) DistributeWidth(s.first, s.count, std::max<Int64>(0, room), sl, nullptr, slack);
    }
    ShrinkColumns(total, target, kinds, slack, 0, widths);
    if (total > target) ShrinkColumns(total, target, kinds, slack, 2, widths);
    if (total > target) ShrinkColumns(total, target, kinds, slack, 1, widths);
  }
  if (available != 0 && available < total) DistributeWidth(0, static_cast<UInt32>(n), available, total, nullptr, widths);
}

// Columns that only gridBefore/gridAfter spacers fill hold no content: when
// the table must narrow, they give up their width before any column with
// text in it is squeezed.
void YieldSpacerColumns(const SimpleTable& table, Int64 target, std::vector<Int32>& widths) {
  const UInt32 cols = static_cast<UInt32>(widths.size());
  Int64 total = 0;
  for (Int32 v : widths) total += v;
  if (target <= 0 || total <= target) return;
  std::vector<bool> spacer_only(cols, true);
  for (UInt32 y = 0; y < table.NumRows(); ++y) {
    for (UInt32 x = 0; x < cols; ++x) {
      const SimpleTableCell* c = table.ConstCell(x, y);
      if (c != nullptr && !c->IsSpacer() && !table.IsDefaultCell(c)) spacer_only[x] = false;
    }
  }
  for (UInt32 i = cols; i-- > 0 && total > target;) {
    if (!spacer_only[i]) continue;
    const Int32 give = static_cast<Int32>(std::min<Int64>(widths[i], total - target));
    widths[i] -= give;
    total -= give;
  }
}

std::vector<Int32> ResolveColumnWidths(PaginationCtx& ctx, const SimpleTable& table, Int32 available) {
  if (!table.AutoLayout()) return ResolveColumnWidthsFromModel(table, available, false);
  const UInt32 cols = table.NumColumns();
  std::vector<Int32> w = ResolveColumnWidthsFromModel(table, available, true);
  const Int32 p = PreferredTableWidth(table, available);
  const bool has_preferred = p > 0;
  std::vector<Int32> mins(cols, 0), kinds(cols, 0);
  for (UInt32 i = 0; i < cols; ++i) kinds[i] = table.ColumnSpecs()[i].kind;
  std::vector<SpanRequirement> spans;
  for (UInt32 y = 0; y < table.NumRows(); ++y) {
    for (UInt32 x = 0; x < cols; ++x) {
      const UInt32 s = table.CellStatus(x, y);
      const SimpleTableCell* c = table.ConstCell(x, y);
      if (!IsAnchor(s) || c == nullptr || table.IsDefaultCell(c)) continue;
      const UInt32 span = std::max<UInt32>(1, std::min(c->GetHorizontalSpan(), cols - x));
      if (span == 1) {
        const Int32 k = kinds[x];
        const bool no_wrap = c->GetNoWrap();
        // An unset width, or a percentage without a table width, grows to
        // the widest content; a cell that does not wrap needs it too.
        const bool grows = !(k != 0 && (has_preferred || k != 1));
        const bool wide = grows || (k != 2 && no_wrap);
        const bool narrow = k == 2 || !no_wrap;
        const Widths measured = MeasureCell(ctx, *c, (wide ? kWidest : 0) | (narrow ? kNarrowest : 0), 1);
        if (grows) w[x] = std::max(w[x], measured.widest);
        Int32 m = 0;
        if (k == 2) {
          m = measured.narrowest;
          if (no_wrap) m = std::max(m, WidthOf(table.ColumnSpecs()[x], 0));
        } else if (no_wrap) {
          m = measured.widest;
        } else {
          m = measured.narrowest;
        }
        mins[x] = std::max(mins[x], m);
        w[x] = std::max(w[x], m);
      } else {
        const WidthSpec own = table.MergedCellWidth(c);
        const bool counts = own.kind == 2 || (own.kind == 1 && has_preferred);
        const Int32 own_w = own.kind == 2 ? PointsToUnits(own.value) : RoundToInt32(p * own.value / 100.0);
        const Widths measured = MeasureCell(ctx, *c, kNarrowest | (counts ? 0 : kWidest), 1);
        const Int32 m = measured.narrowest;
        spans.push_back(SpanRequirement{x, span, m});
        const Int32 demand = counts ? std::max(m, own_w) : measured.widest;
        Int64 sum = 0;
        for (UInt32 i = x; i < x + span; ++i) sum += w[i];
        if (sum < demand) DistributeWidth(x, span, demand, sum, nullptr, w);
      }
    }
  }
  Int32 a = available;
  if (!has_preferred) {
    bool any_spec = false;
    double r = 0;
    for (UInt32 i = 0; i < cols; ++i) {
      const WidthSpec& s = table.ColumnSpecs()[i];
      if (s.kind != 0) any_spec = true;
      if (s.kind == 1 && s.value > 0) r = std::max(r, w[i] * 0.025 / s.value);
    }
    if (any_spec && r != 0) {
      for (UInt32 i = 0; i < cols; ++i) {
        const WidthSpec& s = table.ColumnSpecs()[i];
        if (s.kind == 1 && s.value > 0) w[i] = PointsToUnits(s.value * r);
      }
    }
  } else {
    Int64 s = 0, s0 = 0;
    for (UInt32 i = 0; i < cols; ++i) {
      s += w[i];
      if (kinds[i] == 0) s0 += w[i];
    }
    if (s < p) {
      bool any_auto = false;
      for (Int32 k : kinds) any_auto = any_auto || k == 0;
      if (any_auto) {
        DistributeWidth(0, cols, p + s0 - s, s0, &kinds, w);
      } else {
        DistributeWidth(0, cols, p, s, nullptr, w);
      }
    }
    if (a < p) {
      YieldSpacerColumns(table, p, w);
      FitColumns(p, 0, mins, kinds, spans, w);
      return w;
    }
  }
  a = Clamp32(static_cast<Int64>(a) - PointsToUnits(table.TableStyle().Indent()));
  YieldSpacerColumns(table, has_preferred ? std::min(p, std::max(0, a)) : std::max(0, a), w);
  FitColumns(has_preferred ? p : 0, std::max(0, a), mins, kinds, spans, w);
  return w;
}

Int32 MeasureCellWidth(PaginationCtx& ctx, const SimpleTableCell& cell, Int32 mode) {
  const Widths w = MeasureCell(ctx, cell, mode == 0 ? kWidest : kNarrowest, 1);
  return mode == 0 ? w.widest : w.narrowest;
}

// ---- The table element ---------------------------------------------------------------

MutableTable::MutableTable(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleTable* model)
    : iMutableElement(pool, ctx, prev, model), m_table(model), m_context(std::make_shared<SharedTableContext>()) {
  m_current_row = NewPooledElement<MutableTableRow>(ctx, nullptr, model, m_context);
}

MutableTable::MutableTable(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableTable& other)
    : iMutableElement(pool, ctx, prev, other.m_table),
      m_table(other.m_table),
      m_context(std::make_shared<SharedTableContext>(*other.m_context)),
      m_align_offset(other.m_align_offset),
      m_rows_placed(other.m_rows_placed) {
  if (other.m_current_row != nullptr) {
    m_current_row = static_cast<MutableTableRow*>(other.m_current_row->CloneMutablePart(ctx));
    m_current_row->SetContext(m_context);
  }
}

iConstElement* MutableTable::ConstFirstChild() const {
  return m_current_row != nullptr && !m_current_row->Done() ? m_current_row : nullptr;
}

iMutableElement* MutableTable::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableTable* t = NewPooledElement<MutableTable>(ctx, prev, *this);
  return t;
}

void MutableTable::KeepChildrenAlive() {
  if (m_current_row != nullptr) KeepSingleAlive(m_current_row);
}

Int32 MutableTable::ColumnX(UInt32 c) const {
  const std::vector<Int32>& w = m_context->m_col_widths;
  Int64 x = 0;
  for (UInt32 i = 0; i < c && i < w.size(); ++i) x += w[i];
  return m_table->RightToLeft() ? Clamp32(m_context->m_total_width - x) : Clamp32(x);
}

Int32 MutableTable::RowBottom(size_t record) const {
  const auto& recs = m_context->m_row_placements;
  const Int32 s = PointsToUnits(m_table->TableStyle().CellSpacing());
  Int32 b = recs[record].bottom;
  if (s > 0) b = Clamp32(static_cast<Int64>(b) + (record + 1 == recs.size() ? s : s / 2));
  return b;
}

bool SharedTableContext::CellHoldsFloats(const SimpleTableCell& cell) {
  const auto it = m_cell_floats->find(&cell);
  if (it != m_cell_floats->end()) return it->second;
  const bool holds = MutableTableCellWithFloats::HoldsFloats(cell);
  m_cell_floats->emplace(&cell, holds);
  return holds;
}

const std::vector<UInt32>& SharedTableContext::OwnFloats(const SimpleTable& table) {
  if (m_own_floats_known) return m_own_floats;
  m_own_floats_known = true;
  // An explicit stack: deep trees from converted files must not overflow.
  std::vector<const iContentElement*> work;
  if (table.FirstChild() != nullptr) work.push_back(table.FirstChild());
  while (!work.empty()) {
    const iContentElement* e = work.back();
    work.pop_back();
    if (IsA(e, ElementKind::kFloatingBox)) m_own_floats.push_back(static_cast<const SimpleFloatingBox*>(e)->GetIdNumber());
    if (const iContentElement* next = e->GetNextSibling()) work.push_back(next);
    if (const iContentNode* n = e->AsContentNode())
      if (n->FirstChild() != nullptr) work.push_back(n->FirstChild());
  }
  std::sort(m_own_floats.begin(), m_own_floats.end());
  return m_own_floats;
}

namespace {

// The page y of the table's rows: where the parent places the table's
// block, its space before collapsed with the margin pending above, as
// PaginationCtx::Advance does.
Int64 RowOrigin(const PaginationCtx& ctx, const SimpleTable& table) {
  const Int64 m = ctx.m_margins.up, n = PointsToUnits(table.SpaceBefore());
  return static_cast<Int64>(ctx.m_ref[1]) + std::min(std::max(m, n), m + n);
}

}  // namespace

MutableTable::PlacementRange MutableTable::FindPlacementRange(PaginationCtx& ctx, UInt8 align, Int32 offset,
                                                             Int32 width) const {
  PlacementRange out;
  FloatManager& fm = ctx.Core().Floats();
  // The table's room on the page (its box starts at the reference position).
  const Int64 left = ctx.m_ref[0];
  const Int64 right = left + std::max(0, ctx.AvailableLength(0));
  const Int64 top = RowOrigin(ctx, *m_table);
  if (right <= left) return out;
  const Int32 l = Clamp32(left), r = Clamp32(right);
  // The band of the table's first row: its outer borders at least.
  const UInt32 rows = m_table->NumRows(), cols = m_table->NumColumns();
  Int32 band = 1;
  if (rows > 0 && cols > 0) {
    bool outer = false;
    const Int32 up = iBorder::GetEffectiveWidth(m_table->ResolveCellBorder(0, 0, 1, outer, true));
    outer = false;
    const Int32 down = iBorder::GetEffectiveWidth(m_table->ResolveCellBorder(0, rows - 1, 3, outer, true));
    band = std::max(1, Clamp32(static_cast<Int64>(up) + down));
  }
  // A table as wide as its room needs the whole room; a narrower one any
  // interval it fits in.
  const Int64 need = std::min<Int64>(std::max(1, width), right - left);
  Int64 y = top;
  // Each move lands on a float's edge: one per float at most.
  const size_t max_moves = fm.ActiveFloats().size() + 1;
  // Where the table stands, maybe hung into the margins.
  const Int64 at = left + offset;
  const Int32 at_l = Clamp32(std::min(at, left)), at_r = Clamp32(std::max(at + std::max(0, width), right));
  const std::vector<UInt32>* own = &m_context->OwnFloats(*m_table);
  for (size_t moves = 0; moves <= max_moves; ++moves) {
    const Int32 b = Clamp32(y);
    const Int32 b_end = Clamp32(static_cast<Int64>(b) + band);
    // Its own place is free: it stays there.
    for (const FreeInterval& gap : fm.FreeIntervals(b, b_end, at_l, at_r, own)) {
      if (at >= gap.start && at + std::max(0, width) <= gap.End()) {
        out.found = true;
        out.offset = Clamp32(y - top);
        out.x = offset;
        return out;
      }
    }
    for (const FreeInterval& gap : fm.FreeIntervals(b, b_end, l, r, own)) {
      if (gap.width < need) continue;
      out.found = true;
      out.offset = Clamp32(y - top);
      if (align == SimpleTableStyle::Center) {
        out.x = Clamp32(gap.start - left + (static_cast<Int64>(gap.width) - width) / 2);
      } else if (align == SimpleTableStyle::Right) {
        out.x = Clamp32(static_cast<Int64>(gap.End()) - left - width);
      } else {
        out.x = Clamp32(gap.start - left);
      }
      return out;
    }
    const Int32 edge = fm.NextFloatEdge(b, l, r, false, own);
    if (edge < 0 || edge <= y) break;
    y = edge;
  }
  return out;
}

ResultBox& MutableTable::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  PaginationContextCore& core = ctx.Core();
  if (ctx.m_depth > kMaxPlacementDepth || core.m_table_depth >= kMaxNestingDepth ||
      ctx.CheckState(Direction(eRightDir), PaginationCtx::eStopPlacement)) {
    box.m_flags = PaginationError;
    return box;
  }
  struct DepthGuard {
    explicit DepthGuard(Int32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    Int32& depth;
  } guard(core.m_table_depth);

  // The border values read below are kept until the grid is drawn.
  m_table->CommitBorders();
  const Int32 mode = core.m_content_mode;
  // Word documents of the older compatibility versions hang the table into
  // the margins by the outer cells' paddings, so that cell text lines up
  // with the text around the table.
  const bool old_compat = mode == 1 && core.m_compat_version < 15 && !ctx.HasFlag(kNoFloatSearch);
  const UInt32 cols = m_table->NumColumns(), rows = m_table->NumRows();
  Int32 lead = 0, trail = 0;
  if (old_compat && core.m_table_depth == 1 && cols > 0 && rows > 0) {
    Int32 pad[4];
    CellPadding(*m_table, m_table->ValidCell(m_table->ConstCell(0, 0)), pad);
    lead = pad[0];
    CellPadding(*m_table, m_table->ValidCell(m_table->ConstCell(cols - 1, 0)), pad);
    trail = pad[2];
  }
  // The effective widths of the table's outer left and right borders in row 0.
  Int32 left_border = 0, right_border = 0;
  if (cols > 0 && rows > 0) {
    bool outer = false;
    left_border = iBorder::GetEffectiveWidth(m_table->ResolveCellBorder(0, 0, 0, outer, true));
    outer = false;
    right_border = iBorder::GetEffectiveWidth(m_table->ResolveCellBorder(cols - 1, 0, 2, outer, true));
  }
  const Int32 avail_w = std::max(0, ctx.AvailableLength(0));
  Int64 table_room = static_cast<Int64>(avail_w) + lead + trail;
  if (mode == 1 && (ctx.HasFlag(0x4) || core.m_compat_version >= 15)) {
    // Newer Word documents keep the outer borders inside the room.
    const Int32 half = (left_border + right_border) / 2;
    if (half < table_room) table_room -= half;
  }
  const Int32 room = Clamp32(table_room);
  SharedTableContext& shared = *m_context;
  if (shared.m_col_widths.empty() && cols > 0) {
    const PaginationContextCore::TableWidthKey key{reinterpret_cast<std::uintptr_t>(m_table), room,
                                                   ctx.m_state[0], ctx.m_state[1]};
    auto it = core.m_table_widths.find(key);
    if (it != core.m_table_widths.end()) {
      shared.m_col_widths = *it->second;
    } else {
      shared.m_col_widths = ResolveColumnWidths(ctx, *m_table, room);
      core.m_table_widths[key] = std::make_shared<const std::vector<Int32>>(shared.m_col_widths);
    }
  }
  Int64 total = 0;
  for (Int32 w : shared.m_col_widths) total += w;
  shared.m_total_width = Clamp32(total);

  if (ctx.HasFlag(kMeasuringPass)) {
    // Measuring: the table's width with half its outer borders, no rows.
    PaddingX4& extent = box.Block().m_extent;
    extent.right = std::max(extent.right, Clamp32(total + right_border / 2 + left_border / 2 - extent.left));
    return box;
  }

  const Int32 indent = PointsToUnits(m_table->TableStyle().Indent());
  shared.m_left_offset = Clamp32(static_cast<Int64>(indent) - lead);

  // Horizontal place of the table in the space it is given.
  const UInt8 align = EffectiveAlignment(*m_table);
  Int64 offset = shared.m_left_offset;
  // These documents align row by row (RowX) from the table's left offset.
  shared.m_row_alignment = old_compat;
  shared.m_room_width = avail_w;
  shared.m_right_extra = ctx.HasFlag(0x4) ? 0 : shared.m_left_offset;
  if (mode == 2) {
    offset = 0;
  } else if (old_compat) {
    // The rows place themselves.
  } else if (align == SimpleTableStyle::Center) {
    offset = (static_cast<Int64>(avail_w) - shared.m_total_width) / 2;
  } else if (align == SimpleTableStyle::Right) {
    offset = static_cast<Int64>(avail_w) - shared.m_total_width - (m_table->RightToLeft() ? shared.m_left_offset : 0);
  }
  // A table wider than its room starts at the room's left edge; a table
  // hung into the margin by its cell padding or a negative indent keeps its
  // negative offset, and a centred one overhangs both sides alike.
  const bool centred = mode != 2 && !old_compat && align == SimpleTableStyle::Center;
  const bool indented = mode != 2 && offset == shared.m_left_offset && indent < 0;
  m_align_offset =
      Clamp32(centred || indented || (offset < 0 && offset >= -lead) ? offset : std::max<Int64>(0, offset));
  m_mode1_borders[0] = mode == 1 ? left_border / 2 : 0;
  m_mode1_borders[1] = mode == 1 ? right_border / 2 : 0;
  m_rows_placed = 0;

  // The store may move its blocks whenever a block is made: the table's
  // block is looked up afresh after every placement below.
  box.Block().BeginStructure(StringRef(m_table->TablePlaceholder()));
  std::string widths = "{{CellWidths:";
  for (Int32 w : shared.m_col_widths) widths += std::to_string(w) + ",";
  widths += "}}";
  box.Block().OnSignal(StringRef(widths));
  box.Block().OnSignal(StringRef("{{RowCount" + std::to_string(m_table->NumRows()) + "}}"));

  const Int32 space_before = PointsToUnits(m_table->SpaceBefore());
  const Int32 space_after = PointsToUnits(m_table->SpaceAfter());
  const UInt32 row_before = m_current_row->CurrentRow();
  // Beside the page's floats: the first free interval that holds the table,
  // maybe lower down.
  Int32 float_drop = 0;
  const bool keep_off_floats = mode != 2 && !old_compat && core.m_aside_depth == 0 && core.m_table_depth == 1 &&
                               !ctx.HasFlag(0x1000 | 0x20 | kNoFloatSearch) && core.Floats().HasFloats();
  if (keep_off_floats) {
    const PlacementRange range = FindPlacementRange(ctx, align, m_align_offset, shared.m_total_width);
    const Int32 avail_h = std::max(0, ctx.AvailableLength(1));
    const bool first_on_page = ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst | PaginationCtx::eForcePlacement);
    if (range.found && range.offset >= avail_h && !first_on_page) {
      // No room beside or below the floats here: the table goes on.
      box.SetCannotPlace(0, Clamp32(static_cast<Int64>(range.offset) - avail_h + 1));
      box.m_next = this;
      return box;
    }
    if (range.found && range.offset < avail_h) {
      m_align_offset = range.x;
      float_drop = range.offset;
    }
  }
  m_current_row->m_y = float_drop;
  m_current_row->m_x = m_align_offset;
  m_current_row->m_keep_off_floats = keep_off_floats;
  m_current_row->m_float_origin[0] = ctx.m_ref[0];
  m_current_row->m_float_origin[1] = Clamp32(RowOrigin(ctx, *m_table));
  std::vector<MutableTableRow::Held> page;
  m_current_row->PlaceRows(ctx, box, page);
  if (box.m_flags & (PaginationError | CouldNotPlace)) {
    box.Block().EndStructure(StringRef(m_table->TablePlaceholder()));
    box.m_element = this;
    box.m_next = (box.m_flags & PaginationError) ? ConstNext() : this;
    return box;
  }
  m_rows_placed = static_cast<Int32>(m_current_row->CurrentRow() - row_before);
  // Backgrounds first, then each row's content inside its label, then the
  // border grid over everything.
  PaintCellBackgrounds(box.Block());
  size_t next = 0;
  for (size_t r = 0; r < shared.m_row_placements.size(); ++r) {
    const RowPlacement& rec = shared.m_row_placements[r];
    m_current_row->WriteRowLabel(box.Block(), rec.model_row);
    for (; next < page.size() && page[next].record == r; ++next) {
      box.AddChildContent(page[next].box);
      page[next].box.ReleaseContentBlock();
    }
    box.Block().OnSignal(StringRef("{{RowHeight:" + std::to_string(rec.bottom - rec.top) + "}}"));
    box.Block().EndStructure(StringRef("<<TR::" + std::to_string(rec.model_row) + ">>"));
  }
  for (; next < page.size(); ++next) {
    box.AddChildContent(page[next].box);
    page[next].box.ReleaseContentBlock();
  }
  DrawBorderRuns(box.Block(), core.m_content_mode);
  box.Block().EndStructure(StringRef(m_table->TablePlaceholder()));
  Int32 used = 0;
  if (!shared.m_row_placements.empty()) used = std::max(used, RowBottom(shared.m_row_placements.size() - 1));
  // The table style's bottom border hangs below the last row when it is
  // wider than the spacing.
  if (used != 0) {
    const SimpleBorder* bottom = m_table->TableStyle().GetBorder(3);
    const Int32 below = (bottom != nullptr ? iBorder::GetEffectiveWidth(*bottom) : 0) -
                        PointsToUnits(m_table->TableStyle().CellSpacing());
    if (below > 0) used = Clamp32(static_cast<Int64>(used) + below);
  }
  const bool recorded = !shared.m_row_placements.empty();
  box.Block().m_extent =
      PaddingX4(recorded ? m_mode1_borders[0] : 0, 0,
                Clamp32(std::max<Int64>(avail_w, static_cast<Int64>(m_align_offset) + total) +
                        (recorded ? m_mode1_borders[1] : 0)),
                used);
  box.Block().m_extent_offset = PaddingX4(0, space_before, 0, space_after);
  if (!m_current_row->Done()) {
    box.m_flags |= OverStack;
    box.m_overstack_next = this;
  }
  if (m_rows_placed > 0 || !shared.m_row_placements.empty()) box.m_flags |= PlacedLine;
  // A table wider than its room overflows it rather than waiting for room
  // that never comes.
  if (static_cast<Int64>(m_align_offset) + total > avail_w) box.m_flags |= PlacedOversize;
  if (used == 0 && !(box.m_flags & OverStack)) box.m_flags |= ZeroSizeContent;
  return box;
}

// ---- Backgrounds and borders -------------------------------------------------------------

void MutableTable::PaintCellBackgrounds(iContentHandler& out) const {
  const auto& recs = m_context->m_row_placements;
  const UInt32 cols = static_cast<UInt32>(m_context->m_col_widths.size());
  if (recs.empty() || cols == 0) return;
  const Int32 s = PointsToUnits(m_table->TableStyle().CellSpacing());
  if (s > 0) {
    // Spaced cells are filled within their own boxes; the gaps between
    // them stay the table's, so its own fill goes under them first, inside
    // the frame, one band per run of rows placed together.
    bool painted = false;
    if (const UInt32 table_fill = m_table->BackgroundColor(); (table_fill >> 24) != 0) {
      const Int32 left = std::min(ColumnX(0), ColumnX(cols)), right = std::max(ColumnX(0), ColumnX(cols));
      out.SetStrokeColor(0);
      out.SetFillColor(table_fill);
      for (size_t r = 0; r < recs.size();) {
        size_t r1 = r + 1;
        while (r1 < recs.size() && recs[r1].x == recs[r].x && recs[r1].top == recs[r1 - 1].bottom + s) ++r1;
        // The frame's lines: as the borders find them.
        const Int32 top = r == 0 ? std::max(0, recs[0].top - s) : recs[r].top - (s - s / 2);
        const Int32 bottom = RowBottom(r1 - 1);
        const Int32 x0 = Clamp32(static_cast<Int64>(recs[r].x) + left);
        const Int32 x1 = Clamp32(static_cast<Int64>(recs[r].x) + right);
        if (x1 > x0 && bottom > top) {
          FillRectangle(out, x0, top, x1, bottom);
          painted = true;
        }
        r = r1;
      }
    }
    for (const SpacedCellBox& k : SpacedCellBoxes(s)) {
      const SimpleBoxBorder& b = m_table->CellBoxBorder(k.column, recs[k.record].model_row);
      if (b.GetBackgroundGradient() != nullptr || b.GetBackgroundImage() != nullptr) continue;
      UInt32 argb = b.GetBackground();
      if ((argb >> 24) == 0) {
        const SimpleTableCell* c = m_table->ConstCell(k.column, recs[k.record].model_row);
        argb = c != nullptr && !m_table->IsDefaultCell(c) ? c->background_argb : 0;
      }
      if ((argb >> 24) == 0 || k.x1 <= k.x0 || k.y1 <= k.y0) continue;
      out.SetStrokeColor(0);
      out.SetFillColor(argb);
      FillRectangle(out, k.x0, k.y0, k.x1, k.y1);
      painted = true;
    }
    if (painted) out.SetFillColor(0);
    return;
  }
  std::vector<UInt8> covered(recs.size() * cols, 0);
  auto colour_at = [&](size_t r, UInt32 c, UInt32& argb) {
    const SimpleBoxBorder& b = m_table->CellBoxBorder(c, recs[r].model_row);
    if (b.GetBackgroundGradient() != nullptr || b.GetBackgroundImage() != nullptr) return false;
    argb = b.GetBackground();
    if ((argb >> 24) == 0) {
      // A cell's own plain background colour counts as well.
      const SimpleTableCell* k = m_table->ConstCell(c, recs[r].model_row);
      argb = k != nullptr && !m_table->IsDefaultCell(k) ? k->background_argb : 0;
    }
    return (argb >> 24) != 0;
  };
  auto contiguous = [&](size_t r) { return recs[r].x == recs[r - 1].x && recs[r].top == recs[r - 1].bottom; };
  out.SetStrokeColor(0);
  bool painted = false;
  for (size_t r = 0; r < recs.size(); ++r) {
    for (UInt32 c = 0; c < cols; ++c) {
      UInt32 argb = 0;
      if (covered[r * cols + c] != 0 || !colour_at(r, c, argb)) continue;
      UInt32 c1 = c + 1;
      UInt32 next = 0;
      while (c1 < cols && covered[r * cols + c1] == 0 && colour_at(r, c1, next) && next == argb) ++c1;
      size_t r1 = r + 1;
      while (r1 < recs.size() && contiguous(r1)) {
        bool ok = true;
        for (UInt32 k = c; k < c1 && ok; ++k) ok = covered[r1 * cols + k] == 0 && colour_at(r1, k, next) && next == argb;
        if (!ok) break;
        ++r1;
      }
      for (size_t rr = r; rr < r1; ++rr)
        for (UInt32 k = c; k < c1; ++k) covered[rr * cols + k] = 1;
      Int32 x0 = ColumnX(c), x1 = ColumnX(c1);
      if (x0 > x1) std::swap(x0, x1);
      x0 += recs[r].x;
      x1 += recs[r].x;
      const Int32 top = recs[r].top + (s > 0 && r > 0 ? s / 2 : 0);
      const Int32 bottom = RowBottom(r1 - 1);
      out.SetFillColor(argb);
      FillRectangle(out, x0, top, x1, bottom);
      painted = true;
    }
  }
  if (painted) out.SetFillColor(0);
}

namespace {

struct Segment {
  const SimpleBorder* border;
  UInt32 line;   // column line (vertical) or row line (horizontal)
  UInt32 index;  // record (vertical) or column (horizontal)
  bool vertical;
};

bool SameLook(const SimpleBorder& a, const SimpleBorder& b) {
  return a.GetThickness() == b.GetThickness() && a.GetColor() == b.GetColor() && a.GetStyle() == b.GetStyle();
}

UInt32 MirroredStyle(UInt32 st) {
  return st == ThinThickSmallGap     ? ThickThinSmallGap
         : st == ThickThinSmallGap   ? ThinThickSmallGap
         : st == ThinThickMediumGap  ? ThickThinMediumGap
         : st == ThickThinMediumGap  ? ThinThickMediumGap
                                     : st;
}

Int32 Effective(const SimpleBorder* b) { return b != nullptr ? iBorder::GetEffectiveWidth(*b) : 0; }

}  // namespace

bool JoinLines(Int32& position, Int32 direction, bool at_end, const iBorder& run, const SimpleBorder* p,
               bool p_vertical, const SimpleBorder* q, bool q_vertical, UInt32 line, bool first_half,
               bool add_half_width, bool right_to_left) {
  const UInt32 lines = run.GetLineCount();
  if (lines <= 1) return false;
  const bool p_ok = p != nullptr && iBorder::AreJoinable(run, *p);
  const bool q_ok = q != nullptr && iBorder::AreJoinable(run, *q);
  if (!p_ok && !q_ok) return false;
  const bool take_p = p_ok && (first_half || !q_ok);
  const SimpleBorder* n = take_p ? p : q;
  SimpleBorder mirrored;
  if (right_to_left && (take_p ? p_vertical : q_vertical) && iBorder::IsAsymmetricStyle(n->GetStyle())) {
    static_cast<iBorder&>(mirrored).CopyFrom(*n);
    mirrored.SetStyle(MirroredStyle(n->GetStyle()));
    n = &mirrored;
  }
  Int64 at = position;
  if (add_half_width) at += iBorder::GetEffectiveWidth(*n) / 2;
  // The matching line: of the crossing border's lines, the one in the same
  // place counted from the run's outside. Lines are numbered by offset, so
  // which end counts depends on the side the neighbour is on and on the end
  // of the run.
  const UInt32 nl = n->GetLineCount();
  const UInt32 k = take_p == at_end ? line : lines - 1 - line;
  if (k < nl) at += static_cast<Int64>(direction) * (n->GetLineThickness(k) / 2) + n->GetLineOffset(k);
  position = Clamp32(at);
  return true;
}

void MutableTable::DrawBorderRuns(iContentHandler& out, Int32 content_mode) const {
  std::vector<RowPlacement>& recs = m_context->m_row_placements;
  const Int32 s = PointsToUnits(m_table->TableStyle().CellSpacing());
  // Whether row r of `v` stands right below row r - 1.
  auto follows = [s](const std::vector<RowPlacement>& v, size_t r) {
    return v[r].x == v[r - 1].x && v[r].top == v[r - 1].bottom + s;
  };
  size_t r = 1;
  while (r < recs.size() && follows(recs, r)) ++r;
  if (r >= recs.size()) {
    DrawTableBorders(out, content_mode);
    return;
  }
  // Rows moved below a float: each run of rows that follow one another has
  // its own grid, closed at its top and bottom.
  const std::vector<RowPlacement> all = std::move(recs);
  const UInt32 headers = m_context->m_header_records;
  for (size_t from = 0; from < all.size();) {
    size_t to = from + 1;
    while (to < all.size() && follows(all, to)) ++to;
    recs.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    m_context->m_header_records = static_cast<UInt32>(std::min<size_t>(headers > from ? headers - from : 0, to - from));
    DrawTableBorders(out, content_mode);
    from = to;
  }
  recs = all;
  m_context->m_header_records = headers;
}

void MutableTable::DrawTableBorders(iContentHandler& out, Int32 content_mode) const {
  const auto& recs = m_context->m_row_placements;
  const UInt32 cols = static_cast<UInt32>(m_context->m_col_widths.size());
  if (recs.empty() || cols == 0) return;
  const Int32 s = PointsToUnits(m_table->TableStyle().CellSpacing());
  const size_t n = recs.size();
  const UInt32 headers = m_context->m_header_records;
  const bool rtl = m_table->RightToLeft();
  const bool mode1 = content_mode == 1;
  // The segments: every grid edge of this page's rows with a visible border.
  // They are collected in position order (vertical ones by column line then
  // record, horizontal ones by row line then column), which is how the
  // joints find them again.
  std::vector<Segment> segs;
  const UInt64 edges = static_cast<UInt64>(cols) * n + (static_cast<UInt64>(n) + 1) * (cols + 1);
  segs.reserve(static_cast<size_t>(std::min<UInt64>(edges, 1u << 20)));
  for (UInt32 c = 0; c <= cols; ++c) {
    for (size_t r = 0; r < n; ++r) {
      const UInt32 row = recs[r].model_row;
      bool outer = false;
      const SimpleBorder* b = nullptr;
      if (s == 0) {
        b = c < cols ? &m_table->ResolveCellBorder(c, row, 0, outer, true)
                     : &m_table->ResolveCellBorder(cols - 1, row, 2, outer, true);
      } else if (c == 0 || c == cols) {
        const SimpleTableRow* model = m_table->Row(row);
        b = model != nullptr ? m_table->RowStyle(model).GetBorder(c == 0 ? 0 : 2) : nullptr;
      }
      if (b != nullptr && b->GetThickness() > 0) segs.push_back(Segment{b, c, static_cast<UInt32>(r), true});
    }
  }
  for (size_t line = 0; line <= n; ++line) {
    for (UInt32 c = 0; c < cols; ++c) {
      const SimpleBorder* b = nullptr;
      bool outer = false;
      if (s == 0) {
        if (line < n) {
          b = &m_table->ResolveCellBorder(c, recs[line].model_row, 1, outer, true);
          // Below the repeated header rows: the header's bottom border only
          // when it wins outright.
          if (headers > 0 && line == headers) {
            bool o2 = false;
            const SimpleBorder& h = m_table->ResolveCellBorder(c, recs[line - 1].model_row, 3, o2, true);
            if (SimpleTable::ResolveBorderConflict(h, *b) == 0) b = &h;
          } else if (line > 0 && recs[line].model_row != recs[line - 1].model_row + 1) {
            bool o2 = false;
            const SimpleBorder& up = m_table->ResolveCellBorder(c, recs[line - 1].model_row, 3, o2, true);
            if (SimpleTable::ResolveBorderConflict(up, *b) == 0) b = &up;
          }
        } else {
          b = &m_table->ResolveCellBorder(c, recs[n - 1].model_row, 3, outer, true);
        }
      } else if (line == 0 || line == n) {
        const SimpleTableRow* model = m_table->Row(recs[line == 0 ? 0 : n - 1].model_row);
        b = model != nullptr ? m_table->RowStyle(model).GetBorder(line == 0 ? 1 : 3) : nullptr;
      }
      if (b != nullptr && b->GetThickness() > 0) segs.push_back(Segment{b, static_cast<UInt32>(line), c, false});
    }
  }
  if (segs.empty()) {
    if (s > 0) DrawSpacedCellBorders(out, s);
    return;
  }
  const auto horizontal_begin =
      std::find_if(segs.begin(), segs.end(), [](const Segment& g) { return !g.vertical; });
  auto find = [](std::vector<Segment>::const_iterator from, std::vector<Segment>::const_iterator to, UInt64 line,
                 UInt64 index) -> const SimpleBorder* {
    auto it = std::lower_bound(from, to, std::make_pair(line, index), [](const Segment& g, const std::pair<UInt64, UInt64>& k) {
      return std::make_pair(static_cast<UInt64>(g.line), static_cast<UInt64>(g.index)) < k;
    });
    return it != to && it->line == line && it->index == index ? it->border : nullptr;
  };
  // The vertical edge of record r on column line c; the horizontal edge on
  // row line `line` in column c.
  auto vert = [&](size_t r, Int64 c) -> const SimpleBorder* {
    if (r >= n || c < 0 || c > cols) return nullptr;
    return find(segs.cbegin(), horizontal_begin, static_cast<UInt64>(c), r);
  };
  auto horz = [&](size_t line, Int64 c) -> const SimpleBorder* {
    if (line > n || c < 0 || c >= cols) return nullptr;
    return find(horizontal_begin, segs.cend(), line, static_cast<UInt64>(c));
  };
  // Weaker borders first, so that the stronger ones are drawn over them;
  // vertical edges before horizontal ones.
  const auto weaker = [](const SimpleBorder* a, const SimpleBorder* b) {
    const Int32 r = SimpleTable::ResolveBorderConflict(*a, *b);
    if (r != 2) return r == 1;
    if (a->GetThickness() != b->GetThickness()) return a->GetThickness() < b->GetThickness();
    if (a->GetColor() != b->GetColor()) return a->GetColor() < b->GetColor();
    return a->GetStyle() < b->GetStyle();
  };
  // A page's edges share a handful of borders: these are ranked once, and
  // the edges sorted by their border's rank.
  std::vector<const SimpleBorder*> looks;
  for (const Segment& g : segs) looks.push_back(g.border);
  std::sort(looks.begin(), looks.end());
  looks.erase(std::unique(looks.begin(), looks.end()), looks.end());
  std::vector<const SimpleBorder*> by_weight = looks;
  std::stable_sort(by_weight.begin(), by_weight.end(), weaker);
  std::vector<UInt32> look_rank(looks.size());
  UInt32 rank = 0;
  for (size_t k = 0; k < by_weight.size(); ++k) {
    if (k > 0 && weaker(by_weight[k - 1], by_weight[k])) ++rank;
    const size_t at = static_cast<size_t>(std::lower_bound(looks.begin(), looks.end(), by_weight[k]) - looks.begin());
    look_rank[at] = rank;
  }
  std::vector<UInt32> seg_rank(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    const size_t at = static_cast<size_t>(std::lower_bound(looks.begin(), looks.end(), segs[i].border) - looks.begin());
    seg_rank[i] = look_rank[at];
  }
  std::vector<size_t> order(segs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t ia, size_t ib) {
    if (segs[ia].vertical != segs[ib].vertical) return segs[ia].vertical;
    return seg_rank[ia] < seg_rank[ib];
  });
  auto y_of_line = [&](size_t line) -> Int32 {
    // Spaced rows: the frame runs on through the spacing between them.
    if (s > 0 && line == 0) return std::max(0, recs[0].top - s);
    if (line < n) return recs[line].top - (s > 0 && line > 0 ? s - s / 2 : 0);
    return RowBottom(n - 1);
  };
  // Whether a run may go on across a joint.
  auto vertical_joint_open = [&](const Segment& seg, size_t next_record) {
    if (recs[next_record].top != recs[next_record - 1].bottom || recs[next_record].x != recs[next_record - 1].x)
      return false;
    const SimpleBorder* l = horz(next_record, static_cast<Int64>(seg.line) - 1);
    const SimpleBorder* r = horz(next_record, seg.line);
    return !((l != nullptr && l->GetLineCount() > 1) || (r != nullptr && r->GetLineCount() > 1));
  };
  auto horizontal_joint_open = [&](const Segment& seg, UInt32 column_line) {
    if (seg.border->GetLineCount() <= 1) return true;
    const SimpleBorder* up = seg.line > 0 ? vert(seg.line - 1, column_line) : nullptr;
    const SimpleBorder* down = vert(seg.line, column_line);
    return !((up != nullptr && iBorder::AreJoinable(*seg.border, *up)) ||
             (down != nullptr && iBorder::AreJoinable(*seg.border, *down)));
  };
  out.SetFillColor(0);
  out.SetLineCap(0);
  UInt32 last_colour = 0;
  Int32 last_width = -1;
  for (size_t i = 0; i < order.size();) {
    // A run: the same line, following edges, the same look, open joints.
    size_t j = i + 1;
    while (j < order.size()) {
      const Segment& prev = segs[order[j - 1]];
      const Segment& cur = segs[order[j]];
      if (cur.vertical != prev.vertical || cur.line != prev.line || cur.index != prev.index + 1 ||
          !SameLook(*cur.border, *prev.border))
        break;
      if (cur.vertical ? !vertical_joint_open(cur, cur.index) : !horizontal_joint_open(cur, cur.index)) break;
      ++j;
    }
    const Segment& first = segs[order[i]];
    const Segment& last = segs[order[j - 1]];
    // A right-to-left table mirrors the asymmetric styles of its vertical
    // lines, so that the thin line stays on the same side of the cell.
    SimpleBorder mirrored;
    const SimpleBorder* pick = first.border;
    if (rtl && first.vertical && iBorder::IsAsymmetricStyle(pick->GetStyle())) {
      static_cast<iBorder&>(mirrored).CopyFrom(*pick);
      mirrored.SetStyle(MirroredStyle(pick->GetStyle()));
      pick = &mirrored;
    }
    const SimpleBorder& b = *pick;
    const Int32 side = first.vertical ? (first.line == 0 ? 2 : 0) : (first.line == 0 ? 3 : 1);
    const UInt32 colour = b.GetLineColor(side);
    if (colour != last_colour) out.SetStrokeColor(last_colour = colour);
    const UInt32 lines = b.GetLineCount();
    for (UInt32 k = 0; k < lines; ++k) {
      const Int32 lw = b.GetLineThickness(k);
      if (lw != last_width) out.SetLineWidth(last_width = lw);
      Int32 dash[6];
      const UInt32 nd = b.GetDashPattern(dash, 6, k);
      out.SetDashPattern(dash, nd);
      const Int32 o = b.GetLineOffset(k);
      const double middle = (static_cast<double>(lines) - 1) / 2;
      Int32 x0, y0, x1, y1;
      if (first.vertical) {
        const UInt32 c = first.line;
        const bool outer = c == 0 || c == cols;
        x0 = x1 = Clamp32(static_cast<Int64>(recs[first.index].x) + ColumnX(c) + o);
        // Upper joint: the horizontal edges left and right of it.
        const SimpleBorder* hl = horz(first.index, static_cast<Int64>(c) - 1);
        const SimpleBorder* hr = horz(first.index, c);
        y0 = y_of_line(first.index);
        if (!JoinLines(y0, +1, false, b, hl, false, hr, false, k, k < middle, mode1, rtl)) {
          const Int32 e = std::max(Effective(hl), Effective(hr));
          if (mode1) y0 += e;
          else if (!outer) y0 += e / 2;
        }
        // Lower joint.
        const SimpleBorder* ll = horz(last.index + 1, static_cast<Int64>(c) - 1);
        const SimpleBorder* lr = horz(last.index + 1, c);
        y1 = RowBottom(last.index);
        if (!JoinLines(y1, -1, true, b, ll, false, lr, false, k, k > middle, mode1, rtl)) {
          const Int32 e = std::max(Effective(ll), Effective(lr));
          if (mode1) {
            if (outer && last.index + 1 < n) y1 += e;
          } else if (!outer) {
            y1 -= e / 2;
          }
        }
      } else {
        const size_t line = first.line;
        const bool outer = line == 0 || line == n;
        const Int32 rx = recs[std::min(line, n - 1)].x;
        y0 = y1 = Clamp32(static_cast<Int64>(y_of_line(line)) + o + (mode1 ? iBorder::GetEffectiveWidth(b) / 2 : 0));
        Int32 a = ColumnX(first.index), e = ColumnX(last.index + 1);
        UInt32 left_line = first.index, right_line = last.index + 1;
        if (a > e) {
          // Right to left: the run's first column is on the right.
          std::swap(a, e);
          std::swap(left_line, right_line);
        }
        // Vertical edges above and below the joints at both ends.
        const SimpleBorder* lu = line > 0 ? vert(line - 1, left_line) : nullptr;
        const SimpleBorder* ld = vert(line, left_line);
        const SimpleBorder* ru = line > 0 ? vert(line - 1, right_line) : nullptr;
        const SimpleBorder* rd = vert(line, right_line);
        x0 = a;
        if (!JoinLines(x0, -1, false, b, lu, true, ld, true, k, k < middle, false, rtl)) {
          const Int32 w = std::max(Effective(lu), Effective(ld)) / 2;
          x0 = left_line != 0 && left_line != cols ? a - w : (outer ? a - w : a + w);
        }
        x1 = e;
        if (!JoinLines(x1, +1, true, b, ru, true, rd, true, k, k > middle, false, rtl)) {
          const Int32 w = std::max(Effective(ru), Effective(rd)) / 2;
          x1 = right_line != 0 && right_line != cols ? e + w : (outer ? e + w : e - w);
        }
        x0 = Clamp32(static_cast<Int64>(rx) + x0);
        x1 = Clamp32(static_cast<Int64>(rx) + x1);
      }
      out.MoveBy(x0, y0);
      out.LineBy(x1 - x0, y1 - y0);
      out.MoveBy(-x1, -y1);
    }
    i = j;
  }
  out.SetStrokeColor(0);
  out.SetLineWidth(0);
  out.SetDashPattern(nullptr, 0);
  if (s > 0) DrawSpacedCellBorders(out, s);
}

std::vector<MutableTable::SpacedCellBox> MutableTable::SpacedCellBoxes(Int32 s) const {
  std::vector<SpacedCellBox> boxes;
  const auto& recs = m_context->m_row_placements;
  const UInt32 cols = std::min<UInt32>(m_table->NumColumns(), static_cast<UInt32>(m_context->m_col_widths.size()));
  const size_t n = recs.size();
  if (n == 0 || cols == 0) return boxes;
  auto real = [&](const SimpleTableCell* k) { return k != nullptr && !k->IsSpacer() && !m_table->IsDefaultCell(k); };
  // A cell's first record on this page and first column start its box.
  std::vector<UInt8> done(n * cols, 0);
  for (size_t r = 0; r < n; ++r) {
    const UInt32 row = recs[r].model_row;
    for (UInt32 c = 0; c < cols; ++c) {
      if (done[r * cols + c] != 0) continue;
      const SimpleTableCell* k = m_table->ConstCell(c, row);
      if (!real(k)) continue;
      UInt32 c1 = c + 1;
      while (c1 < cols && m_table->ConstCell(c1, row) == k) ++c1;
      size_t r1 = r + 1;
      while (r1 < n && recs[r1].x == recs[r1 - 1].x && m_table->ConstCell(c, recs[r1].model_row) == k) ++r1;
      for (size_t rr = r; rr < r1; ++rr)
        for (UInt32 cc = c; cc < c1; ++cc) done[rr * cols + cc] = 1;
      Int32 lo = ColumnX(c), hi = ColumnX(c1);
      if (lo > hi) std::swap(lo, hi);
      // Half the spacing in from each grid line: the whole of it between
      // neighbours.
      const Int64 x0 = static_cast<Int64>(recs[r].x) + lo + s / 2;
      const Int64 x1 = static_cast<Int64>(recs[r].x) + hi - s / 2;
      boxes.push_back(SpacedCellBox{Clamp32(x0), recs[r].top, Clamp32(std::max(x0, x1)), recs[r1 - 1].bottom, c,
                                    c1 - 1, r, r1 - 1});
    }
  }
  return boxes;
}

void MutableTable::DrawSpacedCellBorders(iContentHandler& out, Int32 s) const {
  const auto& recs = m_context->m_row_placements;
  bool drawn = false;
  UInt32 last_colour = 0;
  Int32 last_width = -1;
  for (const SpacedCellBox& k : SpacedCellBoxes(s)) {
    // Each side inside the box, as the cell's own or the table's inner
    // border gives it; the sides meet at the corners.
    const UInt32 top_row = recs[k.record].model_row, bottom_row = recs[k.last_record].model_row;
    const bool rtl = m_table->RightToLeft();
    for (Int32 side = 0; side < 4; ++side) {
      bool outer = false;
      const UInt32 column = side == 0 ? (rtl ? k.last_column : k.column) : side == 2 ? (rtl ? k.column : k.last_column) : k.column;
      const SimpleBorder& b = m_table->ResolveCellBorder(column, side == 3 ? bottom_row : top_row, side, outer, false);
      if (b.GetThickness() <= 0) continue;
      const Int32 half = iBorder::GetEffectiveWidth(b) / 2;
      const UInt32 colour = b.GetLineColor(side);
      if (colour != last_colour) out.SetStrokeColor(last_colour = colour);
      for (UInt32 line = 0; line < b.GetLineCount(); ++line) {
        const Int32 lw = b.GetLineThickness(line);
        if (lw != last_width) out.SetLineWidth(last_width = lw);
        Int32 dash[6];
        out.SetDashPattern(dash, b.GetDashPattern(dash, 6, line));
        const Int64 o = b.GetLineOffset(line);
        Int64 x0, y0, x1, y1;
        if ((side & 1) == 0) {
          x0 = x1 = side == 0 ? static_cast<Int64>(k.x0) + half + o : static_cast<Int64>(k.x1) - half + o;
          y0 = k.y0;
          y1 = k.y1;
        } else {
          y0 = y1 = side == 1 ? static_cast<Int64>(k.y0) + half + o : static_cast<Int64>(k.y1) - half + o;
          x0 = k.x0;
          x1 = k.x1;
        }
        out.MoveBy(Clamp32(x0), Clamp32(y0));
        out.LineBy(Clamp32(x1 - x0), Clamp32(y1 - y0));
        out.MoveBy(Clamp32(-x1), Clamp32(-y1));
        drawn = true;
      }
    }
  }
  if (drawn) {
    out.SetStrokeColor(0);
    out.SetLineWidth(0);
    out.SetDashPattern(nullptr, 0);
  }
}

// ---- Rows ------------------------------------------------------------------------------

MutableTableRow::MutableTableRow(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleTable* model,
                                 std::shared_ptr<SharedTableContext> context)
    : iMutableElement(pool, ctx, prev, model), m_table(model), m_context(std::move(context)) {
  while (m_header_rows < m_table->NumRows() &&
         m_table->Row(m_header_rows)->HasRowFlag(SimpleTableRow::IsRepeatedHeader))
    ++m_header_rows;
  m_slots.resize(m_table->NumColumns());
}

MutableTableRow::MutableTableRow(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                 const MutableTableRow& other)
    : iMutableElement(pool, ctx, prev, other.m_table),
      m_x(other.m_x),
      m_table(other.m_table),
      m_context(other.m_context),
      m_current_row(other.m_current_row),
      m_header_rows(other.m_header_rows),
      m_continuing(other.m_continuing),
      m_slots(other.m_slots) {
  for (Slot& s : m_slots) {
    if (s.continuation != nullptr)
      s.continuation = static_cast<MutableElementGroup*>(s.continuation->CloneMutablePart(ctx));
  }
}

iMutableElement* MutableTableRow::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<MutableTableRow>(ctx, prev, *this);
}

void MutableTableRow::KeepChildrenAlive() {
  for (const Slot& s : m_slots)
    if (s.continuation != nullptr) KeepSingleAlive(s.continuation);
}

bool MutableTableRow::Done() const { return m_current_row >= m_table->NumRows(); }

void MutableTableRow::Discard(std::vector<Held>& held, size_t from) {
  for (size_t i = from; i < held.size(); ++i) held[i].box.DiscardContentBlock();
  held.resize(std::min(from, held.size()));
}

Int32 MutableTableRow::RowX(UInt32 row) const {
  const SharedTableContext& shared = *m_context;
  if (!shared.m_row_alignment) return m_x;
  const SimpleTableRow* model = m_table->Row(row);
  UInt8 a = (model != nullptr ? m_table->RowStyle(model) : m_table->TableStyle()).HorizontalJustification();
  if (m_table->RightToLeft()) {
    if (a == SimpleTableStyle::Left) a = SimpleTableStyle::Right;
    else if (a == SimpleTableStyle::Right) a = SimpleTableStyle::Left;
  }
  const Int64 w = shared.m_total_width;
  if (a == SimpleTableStyle::Center) return Clamp32(shared.m_room_width / 2 - w / 2);
  // A right-aligned row keeps its right edge where alignment puts it: one
  // wider than its room stands out to the left, as a centred one does on
  // both sides.
  if (a == SimpleTableStyle::Right) return Clamp32(static_cast<Int64>(shared.m_room_width) - w - shared.m_right_extra);
  return m_x;
}

void MutableTableRow::WriteRowLabel(iContentHandler& out, UInt32 row) const {
  std::string label = "<<TR::" + std::to_string(row) + ">>";
  std::string spacers;
  for (UInt32 x = 0; x < m_table->NumColumns(); ++x) {
    const SimpleTableCell* c = m_table->ConstCell(x, row);
    if (c == nullptr || c->IsSpacer()) spacers += std::to_string(x) + ";";
  }
  if (!spacers.empty()) label += "{spacer_cols:[" + spacers + "]}";
  out.BeginStructure(StringRef(label));
}

MutableTableRow::Outcome MutableTableRow::PlaceRow(PaginationCtx& ctx, ResultBox& table_box, UInt32 row, Int32 y,
                                                   Int32 room, bool forced, bool header, std::vector<Held>& held,
                                                   Int32& height, bool cut) {
  const SimpleTable& t = *m_table;
  const SimpleTableRow* model = t.Row(row);
  const std::vector<Int32>& widths = m_context->m_col_widths;
  const UInt32 cols = std::min<UInt32>(t.NumColumns(), static_cast<UInt32>(widths.size()));
  const bool fixed = cut || (model != nullptr && model->HasRowFlag(SimpleTableRow::FixedHeight));
  const Int32 model_h = cut ? room : row < t.NumRows() ? t.RowHeightUnits(row) : 0;
  const bool continuing = m_continuing && !header;
  // Whether the cells leave out text at the row's edge, kept apart from
  // what the area around the table noted.
  struct CutNote {
    PaginationContextCore& core;
    bool& row_cut;
    const bool before;
    CutNote(PaginationContextCore& c, bool& r) : core(c), row_cut(r), before(c.m_cut_text) {
      core.m_cut_text = false;
    }
    ~CutNote() {
      row_cut = core.m_cut_text;
      core.m_cut_text = before;
    }
  } cut_note(ctx.Core(), m_row_cut);
  const Int32 row_x = RowX(row);
  const Direction down(eDownDir);
  Int32 content_h = 0;
  bool overflow = false, progress = false, any_vmerge = false;
  const size_t held_before = held.size();
  std::vector<std::pair<UInt32, MutableElementGroup*>> continuations;
  std::vector<Int64> col_x(cols + 1, 0);
  for (UInt32 i = 0; i < cols; ++i) col_x[i + 1] = col_x[i] + widths[i];
  const Int64 total = m_context->m_total_width;
  const Int32 spacing = PointsToUnits(t.TableStyle().CellSpacing());
  for (UInt32 x = 0; x < cols;) {
    const UInt32 status = t.CellStatus(x, row);
    const SimpleTableCell* cell = t.ConstCell(x, row);
    if (status == 0 || cell == nullptr) {
      ++x;
      continue;
    }
    UInt32 span = 1;
    if (!t.IsDefaultCell(cell)) {
      const TableRange h = t.FindCellHorzRange(cell, row);
      span = std::max<UInt32>(1, std::min(h.End(), cols) - x);
    }
    const bool vmerged = (status & VMerged) != 0;
    if (vmerged) any_vmerge = true;
    Slot& slot = m_slots[x];
    MutableElementGroup* group = nullptr;
    if (header) {
      if (IsAnchor(status) && !t.IsDefaultCell(cell) && cell->FirstChild() != nullptr)
        group = NewPooledElement<MutableElementGroup>(ctx, nullptr, cell, cell->FirstChild());
    } else if (slot.continuation != nullptr && (continuing || vmerged)) {
      // The rest of a cell that overflowed the previous page.
      group = slot.continuation;
    } else if (!continuing && IsAnchor(status) && !t.IsDefaultCell(cell) && cell->FirstChild() != nullptr) {
      group = NewPooledElement<MutableElementGroup>(ctx, nullptr, cell, cell->FirstChild());
    }
    Int32 pad[4];
    CellPadding(t, t.IsDefaultCell(cell) ? nullptr : cell, pad);
    Int64 cx = col_x[x];
    Int64 cw = col_x[x + span] - cx;
    if (spacing > 0) {
      // Spaced cells stand apart, half the spacing in from their grid
      // lines: their text keeps inside their own box.
      cx += spacing / 2;
      cw = std::max<Int64>(0, cw - spacing / 2 * 2);
    }
    if (t.RightToLeft()) cx = total - cx - cw;
    Int32 cell_h = pad[1] + pad[3];
    if (group != nullptr) {
      PaginationCtx cell_ctx = ctx.Deeper();
      const Int32 inner_w = Clamp32(std::max<Int64>(0, cw - pad[0] - pad[2]));
      Int32 fixed_h = model_h;
      if (fixed && !cut && vmerged && IsAnchor(status)) {
        // A cell spanning rows of fixed height has the room of all of them.
        const TableRange v = t.FindCellVertRange(cell, x);
        Int64 sum = 0;
        for (UInt32 r = row; r < v.End() && r < t.NumRows(); ++r) sum += t.RowHeightUnits(r);
        fixed_h = Clamp32(std::max<Int64>(sum, model_h));
      }
      const Int32 inner_h = std::max(0, (fixed ? std::min(fixed_h, room) : room) - pad[1] - pad[3]);
      cell_ctx.SetArea(Clamp32(static_cast<Int64>(ctx.m_ref[0]) + row_x + cx + pad[0]),
                       Clamp32(static_cast<Int64>(ctx.m_ref[1]) + y + pad[1]), inner_w, inner_h);
      cell_ctx.m_margins = PaddingX4();
      cell_ctx.ClearStateBoth(PaginationCtx::eForceFirst | PaginationCtx::eNoContinuation);
      if (forced) cell_ctx.SetState(down, PaginationCtx::eForceFirst);
      // Content of a row of fixed height stays in it: what does not fit is cut
      // (a row cut at the room's edge shows no line whose baseline is past it).
      if (fixed) cell_ctx.SetStateBoth(PaginationCtx::eNoContinuation | (cut ? 0u : UInt32{PaginationCtx::eForceFirst}));
      ResultBox child(table_box.Ref());
      // Tagged output finds each cell by its label: column, row and spans.
      const std::string label = cell->GetLabelText();
      if (child.m_content.IsValid()) child.Block().BeginStructure(StringRef(label));
      // A cell whose content holds floats lays them out in a float context
      // of its own; other cells are placed as they are.
      Int32 float_bottom = 0;
      if (m_context->CellHoldsFloats(*cell)) {
        MutableTableCellWithFloats with_floats(group, PaddingX4(pad[0], pad[1], pad[2], pad[3]));
        with_floats.PlaceContent(cell_ctx, child);
        group = with_floats.Content();
        float_bottom = with_floats.FloatBottom();
      } else {
        group->PlaceContent(cell_ctx, child);
      }
      if (child.m_content.IsValid()) child.Block().EndStructure(StringRef(label));
      if (child.m_flags & PaginationError) {
        child.DiscardContentBlock();
        Discard(held, held_before);
        table_box.m_flags = PaginationError;
        return kNoFit;
      }
      const Int32 used = std::max(PlacedHeight(child), float_bottom);
      cell_h = Clamp32(static_cast<Int64>(used) + pad[1] + pad[3]);
      if ((child.m_flags & OverStack) && !fixed) {
        overflow = true;
        continuations.emplace_back(x, group);
      }
      if (used > 0 || (child.m_flags & PlacedLine) != 0) progress = true;
      FinishChild(child, Clamp32(static_cast<Int64>(row_x) + cx + pad[0]), Clamp32(static_cast<Int64>(y) + pad[1]));
      held.push_back(Held{std::move(child), 0});
    }
    const Int32 bottom = Clamp32(static_cast<Int64>(y) + cell_h);
    if (vmerged && (status & VEnd) == 0 && !header) {
      // A vertically merged cell's height counts in the row where it ends.
      if (group != nullptr || slot.vcell != cell) slot.vbottom = std::max(slot.vcell == cell ? slot.vbottom : 0, bottom);
      slot.vcell = cell;
    } else {
      Int32 b = bottom;
      if (vmerged && slot.vcell == cell) b = std::max(b, slot.vbottom);
      content_h = std::max(content_h, b - y);
      if ((status & VEnd) != 0) slot.vcell = nullptr;
    }
    x += span;
  }
  height = fixed ? model_h : std::max(content_h, model_h);
  const bool cant_split = model != nullptr && model->HasRowFlag(SimpleTableRow::CantSplitRow);
  const bool no_room = !overflow && height > room && !forced;
  if (no_room || (overflow && (header || !(forced || (!cant_split && (any_vmerge || progress)))))) {
    Discard(held, held_before);
    return kNoFit;
  }
  if (header) return kFits;
  for (Slot& sl : m_slots) sl.continuation = nullptr;
  for (const auto& [x, group] : continuations) m_slots[x].continuation = group;
  return overflow ? kSplit : kFits;
}

Int32 MutableTableRow::FloatDrop(const FloatManager& floats, Int32 top, Int32 bottom) const {
  if (!m_keep_off_floats || bottom <= top) return 0;
  // The rows see the floats as lines do: through an outline's hollows, not
  // beside a float that keeps one side, and behind-text floats not at all.
  const Int64 left = static_cast<Int64>(m_float_origin[0]) + m_x;
  const Int64 right = left + std::max(FloatManager::kMinInterval, m_context->m_total_width);
  const Int32 l = Clamp32(left), r = Clamp32(right);
  const Int64 height = static_cast<Int64>(bottom) - top;
  const Int64 start = static_cast<Int64>(m_float_origin[1]) + top;
  const std::vector<UInt32>* own = &m_context->OwnFloats(*m_table);
  auto clear = [&](Int64 y) {
    const std::vector<FreeInterval> gaps = floats.FreeIntervals(Clamp32(y), Clamp32(y + height), l, r, own);
    return gaps.size() == 1 && gaps[0].start <= l && gaps[0].End() >= r;
  };
  Int64 y = start;
  // Beside an outline the edges come in short steps: a bounded number of
  // them per float.
  const size_t limit = (floats.ActiveFloats().size() + 1) * (FloatManager::kOutlineStepsPerFloat + 2);
  for (size_t step = 0; step < limit && !clear(y); ++step) {
    const Int32 edge = floats.NextFloatEdge(Clamp32(y), l, r, true, own);
    if (edge < 0 || edge <= y) return 0;
    y = edge;
  }
  return Clamp32(y - start);
}

void MutableTableRow::PlaceRows(PaginationCtx& ctx, ResultBox& box, std::vector<Held>& page) {
  SharedTableContext& shared = *m_context;
  shared.m_row_placements.clear();
  shared.m_header_records = 0;
  PaginationContextCore& core = ctx.Core();
  const Direction down(eDownDir);
  const Int32 space_before = PointsToUnits(m_table->SpaceBefore());
  const Int32 avail_h = std::max(0, ctx.AvailableLength(1) - space_before);
  const bool page_start = ctx.CheckState(down, PaginationCtx::eForceFirst | PaginationCtx::eForcePlacement);
  // Rows that do not fit have no next area to go on to.
  const bool cut_at_edge = ctx.CheckState(down, PaginationCtx::eNoContinuation);
  const Int32 s = PointsToUnits(m_table->TableStyle().CellSpacing());
  for (Slot& sl : m_slots) sl.vbottom = 0;
  // Room kept under a row for the table's bottom border (in Word documents
  // also for the row's own bottom borders), so that it fits on the page.
  const SimpleBorder* style_bottom = m_table->TableStyle().GetBorder(3);
  const Int32 style_reserve = style_bottom != nullptr ? iBorder::GetEffectiveWidth(*style_bottom) : 0;
  const bool mode1 = core.m_content_mode == 1 && !ctx.HasFlag(kNoFloatSearch);
  auto reserve = [&](UInt32 row) {
    Int32 f = style_reserve;
    if (mode1) {
      for (UInt32 x = 0; x < m_table->NumColumns(); ++x) {
        const SimpleTableCell* c = m_table->ValidCell(m_table->ConstCell(x, row));
        const SimpleBorder* b = c != nullptr ? c->OwnBorder(3) : nullptr;
        if (b != nullptr) f = std::max(f, iBorder::GetEffectiveWidth(*b));
      }
    }
    return f;
  };
  Int32 y = Clamp32(static_cast<Int64>(s) + std::max(0, m_y));
  UInt32 body_rows = 0;
  auto tag = [&](size_t from) {
    for (size_t i = from; i < page.size(); ++i) page[i].record = shared.m_row_placements.size() - 1;
  };

  // Repeated header rows head every page after the first one.
  if (m_header_rows > 0 && m_current_row >= m_header_rows && m_current_row < m_table->NumRows()) {
    const PlacementState saved = core.m_placement;
    const std::vector<Slot> saved_slots = m_slots;
    Int32 hy = y;
    bool ok = true;
    for (UInt32 h = 0; h < m_header_rows && ok; ++h) {
      Int32 height = 0;
      const size_t from = page.size();
      const Outcome o = PlaceRow(ctx, box, h, hy, std::max(0, avail_h - hy), false, true, page, height);
      if (box.m_flags & PaginationError) return;
      if (o == kNoFit || static_cast<Int64>(hy) + height >= avail_h) {
        ok = false;
        break;
      }
      shared.m_row_placements.push_back(RowPlacement{hy, Clamp32(static_cast<Int64>(hy) + height), RowX(h), h});
      tag(from);
      hy = Clamp32(static_cast<Int64>(hy) + height + s);
    }
    if (ok) {
      shared.m_header_records = static_cast<UInt32>(shared.m_row_placements.size());
      y = hy;
    } else {
      // Headers that do not fit are left out on this page.
      Discard(page);
      shared.m_row_placements.clear();
      m_slots = saved_slots;
      core.m_placement = saved;
    }
  }

  // Each move passes a float's bottom: bounded by the floats of the page.
  size_t float_moves = 0;
  const size_t max_float_moves = m_keep_off_floats ? core.Floats().ActiveFloats().size() + 1 : 0;
  while (m_current_row < m_table->NumRows() && !core.Stopped()) {
    const SimpleTableRow* model = m_table->Row(m_current_row);
    // The first body row of a page that holds nothing else of the table
    // (repeated headers aside) is placed whatever its size: moving it on
    // would only repeat the headers on the next page.
    const bool forced = page_start && body_rows == 0;
    if (model != nullptr && model->HasRowFlag(SimpleTableRow::PageBreakBefore) && !m_continuing &&
        (body_rows > 0 || !page_start))
      break;
    UInt32 last = m_current_row;
    if (!m_continuing && !forced) {
      while (last + 1 < m_table->NumRows() && m_table->Row(last)->HasRowFlag(SimpleTableRow::AttachedToNextRow)) ++last;
    }
    const PlacementState saved = core.m_placement;
    const std::vector<Slot> saved_slots = m_slots;
    const bool saved_continuing = m_continuing;
    const size_t saved_records = shared.m_row_placements.size();
    const size_t saved_page = page.size();
    Int32 gy = y;
    bool ok = true, split = false, cut = false;
    UInt32 placed = 0;
    for (UInt32 r = m_current_row; r <= last; ++r) {
      Int32 height = 0;
      const size_t from = page.size();
      const Int32 room = Clamp32(std::max<Int64>(0, static_cast<Int64>(avail_h) - gy - reserve(r)));
      Outcome o = PlaceRow(ctx, box, r, gy, room, forced && r == m_current_row, false, page, height);
      if (box.m_flags & PaginationError) return;
      if (o != kFits && cut_at_edge && last == m_current_row && room > 0) {
        // An area of fixed height holds what of the row starts in it, cut
        // at its edge, rather than dropping the row whole.
        Discard(page, from);
        m_slots = saved_slots;
        core.m_placement = saved;
        o = PlaceRow(ctx, box, r, gy, room, false, false, page, height, true);
        if (box.m_flags & PaginationError) return;
      }
      if (o == kNoFit || (o == kSplit && r < last && !forced)) {
        ok = false;
        break;
      }
      shared.m_row_placements.push_back(RowPlacement{gy, Clamp32(static_cast<Int64>(gy) + height), RowX(r), r});
      tag(from);
      gy = Clamp32(static_cast<Int64>(gy) + height + s);
      ++placed;
      cut = cut || m_row_cut;
      if (o == kSplit) {
        split = true;
        break;
      }
      m_continuing = false;
    }
    auto undo = [&] {
      Discard(page, saved_page);
      m_slots = saved_slots;
      m_continuing = saved_continuing;
      shared.m_row_placements.resize(saved_records);
      core.m_placement = saved;
    };
    if (!ok) {
      undo();
      break;
    }
    if (const Int32 drop = FloatDrop(core.Floats(), y, gy - s); drop > 0 && float_moves < max_float_moves) {
      // The rows ran into a float: placed again below it (a first row that
      // must stay on this page only when it still fits there).
      const Int64 moved = static_cast<Int64>(y) + drop;
      if (!forced || moved + (static_cast<Int64>(gy) - s - y) <= avail_h) {
        undo();
        y = Clamp32(moved);
        ++float_moves;
        continue;
      }
    }
    y = gy;
    body_rows += placed;
    if (cut && !ctx.HasFlag(kMeasuringPass) && core.m_run_info != nullptr)
      core.m_run_info->AddWarningOnce(kCutAtEdgeWarning);
    if (split) {
      m_current_row += placed - 1;
      m_continuing = true;
      break;
    }
    m_current_row += placed;
    m_continuing = false;
  }

  // Rows an area of fixed height has no room for are left out.
  if (cut_at_edge && !Done() && !ctx.HasFlag(kMeasuringPass)) core.m_cut_text = true;
  if (body_rows == 0 && !Done()) {
    // Nothing of the body fits here: the table goes on the next page.
    Discard(page);
    shared.m_row_placements.clear();
    shared.m_header_records = 0;
    box.SetCannotPlace(0, 1);
  }
}

iMutableElement* SimpleTable::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableTable>(ctx, prev, this);
}

ResultBox& MutableTableRow::PlaceContent(PaginationCtx&, ResultBox& box) {
  // Rows are placed by their table (PlaceRows).
  box.m_element = this;
  box.m_flags |= NoContent;
  return box;
}

}  // namespace Layout
}  // namespace kyv
