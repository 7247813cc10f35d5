/*
 * Turns a w:tbl element into a flow layout table. Build layers the properties weakest first (style
 * chain, the table's own w:tblPr, then per row and per cell), collects the rows, and lets BuildRow
 * and BuildCell fill one layout row for each. Vertical merges are only noted in m_mergeMap while
 * rows are built and are carried out once the rows exist and the empty hidden ones are gone.
 * Border room comes last, because it reads the finished borders, merges and default padding.
 * Nested tables run through the same WordConverterState, so rows and cells save what they change
 * there and put it back.
 */
#include "OOXML/FlowTableBuilder.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/FrugalBoxBorder.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/ContentControlCells.h"
#include "OOXML/Common/WordBorders.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Common/FlowParagraphBuilder.h"
#include "OOXML/Common/OfficeUtilities.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Common/RunPropertiesToStyle.h"
#include "OOXML/OOXMLDeterminant.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::FirstChild;
using WordAccess::IsOn;
using WordAccess::LastChild;

constexpr const char* kSource = "OOXML/FlowTableBuilder";
// Limits how many wrapper levels WalkDescendants, CollectRows and CollectSdtRows go through. Rows
// or cells that lie deeper are not found, and no warning is added for them.
constexpr UInt32 kMaxWalkDepth = 10;

// Gives 1, 2 or 3 for left, centre or right; an unset or unknown token counts as left. The result
// is never 0, which BuildRow relies on: it reads a row alignment of 0 as "none given".
// ApplyTableBoxProperties in turn uses the table's indent only for alignment 1.
UInt8 TableAlignment(UInt16 jc) {
  switch (jc) {
    case Tok::end: case Tok::right: return 3;
    case Tok::center: return 2;
    default: return 1;
  }
}

// A points value of a w:tblCellSpacing or w:tblInd: only "dxa", "nil" or no
// type count; other types give 0.
double TwipsWidthPoints(const w::CT::TblWidth& e) {
  const UInt16 type = e.m_type.Get();
  if (type != 0 && type != Tok::dxa && type != Tok::nil) return 0;
  // The width attribute arrives either as a plain integer, taken as twips, or as text that has to
  // be measured.
  const Int32 twips = e.m_w.m_int.IsSet() ? e.m_w.m_int.Get() : GetMeasureTwips(std::nullopt, e.m_w.m_text.Get());
  // A twip is a twentieth of a point, so 240 twips give 12 points.
  return twips * 0.05;
}

// The element id w:sdt is shared by content controls at block, row, cell and run level, so the id
// alone does not tell; the type test picks out the cell-level ones.
bool IsCellElement(const Element* e) {
  return e->m_element_id == Name::tc || (e->m_element_id == Name::sdt && dynamic_cast<const w::CT::SdtCell*>(e) != nullptr);
}

// What a bounded depth-first walk does with an element it meets.
enum class Walk { kDescend, kSkip, kStop };

// Visits the descendants of `root` in document order, at most
// kMaxWalkDepth levels deep and without recursion; `visit` decides for each
// element whether the walk goes into it, past it or ends.
template <typename Visit>
void WalkDescendants(const Element& root, Visit visit) {
  // One level of the walk: the siblings and the index of the next one to visit, so that the walk
  // resumes where it left off when the level below is used up.
  struct Frame {
    ConstArrayRef<Element*> children;
    UInt32 next;
  };
  std::vector<Frame> stack;
  stack.reserve(kMaxWalkDepth);
  stack.push_back({root.GetChildren(), 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.children.Size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the visit, so that coming back to this level goes on with the next
    // sibling instead of entering the same element again.
    Element* e = f.children[f.next++];
    const Walk step = visit(e);
    if (step == Walk::kStop) return;
    // An element on the deepest allowed level is still visited, but its children are not. The
    // stack therefore stays within the reserved size.
    if (step == Walk::kDescend && stack.size() < kMaxWalkDepth && e->GetChildren().Size() != 0)
      stack.push_back({e->GetChildren(), 0});
  }
}

// The cells of a row: w:tc and cell-level w:sdt below the w:tr, depth first,
// not descending into them (custom XML and other wrappers are walked).
std::vector<Element*> CollectRowCells(const Element& tr) {
  // The order is document order, which BuildRow relies on: it looks ahead in this list for merged
  // cells and takes the final entry as the row's last cell.
  std::vector<Element*> cells;
  WalkDescendants(tr, [&cells](Element* e) {
    // Stopping at the cell keeps the cells of a table nested inside it out of this row.
    if (IsCellElement(e)) {
      cells.push_back(e);
      return Walk::kSkip;
    }
    return e->m_element_id == Name::trPr || e->m_element_id == Name::tblPrEx ? Walk::kSkip : Walk::kDescend;
  });
  return cells;
}

// The w:tcPr children of a cell element, searched from the last.
const Element* LastTcPrWith(const Element& tc, UInt16 name) {
  // With several w:tcPr in a cell the last one that has the child wins. That agrees with BuildRow,
  // which applies them all in document order so that later ones override. A w:tcPr without the
  // child is passed over: if the first has a w:gridSpan and the second has none, the first one's
  // span is returned.
  auto children = tc.GetChildren();
  for (UInt32 i = children.Size(); i-- > 0;) {
    if (children[i]->m_element_id != Name::tcPr) continue;
    if (const Element* e = FirstChild(children[i], name)) return e;
  }
  return nullptr;
}

// A w:hMerge without a value means the same as "continue". A cell without the element is no
// continuation.
bool IsHMergeContinuation(const Element* h) {
  if (h == nullptr) return false;
  const auto* m = dynamic_cast<const w::CT::HMerge*>(h);
  return m != nullptr && (!m->m_val.IsSet() || m->m_val.Get() == Tok::continue_);
}

// A "none" entry becomes a border of thickness 0 rather than no border at all, so that it can
// override a border given at a weaker level. Callers test `present` first, since an entry that was
// not given cannot be told apart here.
Layout::SimpleBorder FlowBorder(const WordBorderEntry& e) {
  Layout::SimpleBorder b;
  if (e.none) {
    b.SetThickness(0);
  } else {
    b.SetThickness(e.width).SetColor(e.color).SetStyle(static_cast<UInt32>(e.style));
  }
  return b;
}

// Text of the runs below a paragraph: w:t, tabs and breaks.
std::string ParagraphText(Element& p) {
  std::string text;
  for (XML::DescendantIterator it(&p); !it.AtEnd(); it.Next()) {
    Element* e = it.Current();
    if (e->m_element_id == Name::t) {
      if (const auto* t = dynamic_cast<const w::CT::Text*>(e)) text += t->m_value.Get().ToStringView();
    } else if (e->m_element_id == Name::tab && e->GetParent() != nullptr && e->GetParent()->m_element_id == Name::r) {
      text += '\t';
    } else if (e->m_element_id == Name::br || e->m_element_id == Name::cr) {
      text += '\n';
    }
  }
  return text;
}

// The paragraph defaults of a cell or prototype on a copy of the document's
// default paragraph style.
Layout::StyleRef<Layout::iParagraphStyle> StyleFor(const FlowParagraphProperties& p, Layout::SimpleFlowDocument& doc) {
  // The base has to be copied before the layer is applied: the layer writes only the values it
  // has, and a later copy would overwrite them.
  Layout::SimpleParagraphStyle s;
  if (const Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle()) s.CopyFrom(*base);
  FlowTableBuilder::ApplyParagraphLayer(p, s);
  return doc.GetStyleManager().CreateParagraphStyle(s);
}

}  // namespace

// Reads a width as an empty spec, a percentage (kind 1) or points (kind 2). An element of another
// type, null or "auto" gives the empty spec. Types other than "pct" and "auto", an unset one
// included, are read as twips: 4320 gives 216 points.
WidthSpec GetTableWidth(const Element* e) {
  const auto* w = dynamic_cast<const w::CT::TblWidth*>(e);
  if (w == nullptr) return {};
  const UInt16 type = w->m_type.Get();
  if (type == Tok::pct) {
    // The integer form counts fiftieths of a percent, so 2500 gives 50.
    double x = (w->m_w.m_int.IsSet() ? w->m_w.m_int.Get() : 0) * 0.02;
    // The text form, such as "50%", is tried when the integer gives nothing.
    if (x == 0 && w->m_w.m_text.IsSet()) {
      if (auto pct = ParsePercentage(w->m_w.m_text.Get())) x = *pct;
    }
    return {1, x};
  }
  if (type == Tok::auto_) return {};
  const Int32 twips = w->m_w.m_int.IsSet() ? w->m_w.m_int.Get() : GetMeasureTwips(std::nullopt, w->m_w.m_text.Get());
  return {2, twips * 0.05};
}

// ---------------------------------------------------------------- items

void PlainWordItemBuilder::BuildItem(Element& e, Layout::iContentNode& into) {
  // Handles paragraphs, tables and the wrappers around them; other elements add nothing. A
  // paragraph without text still makes an empty layout paragraph, so it keeps its line in the
  // cell.
  if (e.m_element_id == Name::p) {
    Layout::SimpleParagraph* p = into.AddParagraph(0, Layout::Where(-1));
    const std::string text = ParagraphText(e);
    if (!text.empty()) p->AppendText(text);
  } else if (e.m_element_id == Name::tbl) {
    // The depth counts tables that are open at this moment, not tables in the document: it goes up
    // before a nested build and down after it. At the limit the table is replaced by a warning and
    // the content after it goes on.
    if (m_state.table_depth >= kMaxWordTableDepth) {
      m_state.warnings.push_back("A table nested deeper than 64 tables is left out");
      return;
    }
    Layout::SimpleTable* nested = into.AddTable(0, Layout::Where(-1));
    ++m_state.table_depth;
    // The depth has to come back down on an exception too, because BuildCell of the table around
    // may catch it and carry on with its next cell; a count left too high would then cut off later
    // tables.
    try {
      FlowTableBuilder(m_state, e, *nested).Build();
    } catch (...) {
      --m_state.table_depth;
      throw;
    }
    --m_state.table_depth;
  } else if (e.m_element_id == Name::sdt || e.m_element_id == Name::sdtContent || e.GetLocalName() == StringRef("customXml")) {
    // Wrappers are transparent: their children land in the same container as the wrapper's
    // siblings. The control's own properties are no content.
    for (Element* child : e.GetChildren())
      if (child->m_element_id != Name::sdtPr) BuildItem(*child, into);
  }
}

// ---------------------------------------------------------------- construction

FlowTableBuilder::FlowTableBuilder(WordConverterState& state, Element& tbl, Layout::SimpleTable& table,
                                   const Element* styles, StringRef default_style)
    : m_state(state), m_tbl(tbl), m_table(table), m_styles(styles), m_default_style(default_style.ToStdString()) {}

// The converter may supply a full reader for run properties. Without one, only bold is taken from
// the style, and `run` keeps its other values.
void FlowTableBuilder::ReadStyleRunProperties(const Element* r_pr, FlowRunProperties& run) const {
  if (m_state.read_run_properties != nullptr) {
    m_state.read_run_properties(r_pr, run, m_state.theme_fonts);
  } else if (const Element* b = FirstChild(r_pr, Name::b)) {
    run.SetBold(IsOn(b));
  }
}

// Writes the values that are set and leaves the others as the style has them, so layers can be put
// one over another. Spacing and indents are in twips: a space before of 120 becomes 6 points.
void FlowTableBuilder::ApplyParagraphLayer(const FlowParagraphProperties& p, Layout::iParagraphStyle& s) {
  if (p.alignment) s.SetJustification(*p.alignment);
  if (p.space_before) s.SetSpaceBefore(*p.space_before * 0.05);
  if (p.space_after) s.SetSpaceAfter(*p.space_after * 0.05);
  if (p.left_indent) s.SetStartIndent(*p.left_indent * 0.05);
  if (p.right_indent) s.SetEndIndent(*p.right_indent * 0.05);
  if (p.first_line_indent) s.SetTextIndent(*p.first_line_indent * 0.05);
  // A line height needs both its rule and its matching value: "auto" goes with the multiple,
  // "exact" and "atLeast" with twips. A rule without its value changes nothing.
  if (p.line_rule == UInt16{Tok::auto_} && p.line_multiple) s.SetLineHeightMultiple(*p.line_multiple).SetLineHeightMode(1);
  if (p.line_rule == UInt16{Tok::exact} && p.line_twips) s.SetLineHeightExactly(*p.line_twips * 0.05);
  if (p.line_rule == UInt16{Tok::atLeast} && p.line_twips) s.SetLineHeightAtLeast(*p.line_twips * 0.05);
  if (p.keep_with_next) s.SetKeepWithNext(*p.keep_with_next);
  if (p.keep_lines) s.SetKeepLinesTogether(*p.keep_lines);
  if (p.shading) s.SetParagraphBackground(*p.shading);
  if (!p.run.IsEmpty()) ApplyRunPropertiesToStyle(p.run, s);
}

// Lays one w:tblPr over `p`: what the element does not give keeps the value from the layer below.
// The same code reads table styles, the table itself and a row's w:tblPrEx, so the order of the
// calls decides which one wins.
void FlowTableBuilder::ReadTableProperties(const Element* tbl_pr, TableProperties& p, Warnings* warnings,
                                           const WordConverterState* state) {
  if (tbl_pr == nullptr) return;
  // A w:tblW of "auto" counts as given: it replaces a width from the style by an empty one.
  if (const Element* w = FirstChild(tbl_pr, Name::tblW)) p.preferred_width = GetTableWidth(w);
  ReadBorderSet(FirstChild(tbl_pr, Name::tblBorders), p.borders, warnings, state);
  ReadMarginSet(FirstChild(tbl_pr, Name::tblCellMar), p.cell_margins);
  // The stored spacing is twice the value in the file: 30 twips are 1.5 points and are kept as 3.
  if (const auto* s = WordAccess::FirstChildAs<w::CT::TblWidth>(tbl_pr, Name::tblCellSpacing))
    p.cell_spacing = TwipsWidthPoints(*s) * 2;
  if (const auto* ind = WordAccess::FirstChildAs<w::CT::TblWidth>(tbl_pr, Name::tblInd))
    p.indentation = TwipsWidthPoints(*ind);
  if (const Element* jc = FirstChild(tbl_pr, Name::jc)) p.alignment = TableAlignment(WordAccess::TokenVal<w::CT::JcTable>(jc));
  if (const Element* shd = FirstChild(tbl_pr, Name::shd)) p.shading = ReadShadingColor(shd, state);
  // Any type other than "fixed" switches back to automatic layout, even if a style below asked for
  // a fixed one.
  if (const auto* layout = WordAccess::FirstChildAs<w::CT::TblLayoutType>(tbl_pr, Name::tblLayout))
    p.fixed_layout = layout->m_type.Get() == Tok::fixed;
  if (const Element* bidi = FirstChild(tbl_pr, Name::bidiVisual)) p.visual_bidi = IsOn(bidi);
  // Rows and columns per band of the style's banding, 0 to 3 (no value: 0).
  if (const Element* band = FirstChild(tbl_pr, Name::tblStyleRowBandSize))
    p.look.row_band_size = static_cast<UInt32>(std::clamp(WordAccess::DecimalValue(band).value_or(0), 0, 3));
  // A band size of 0 turns that banding off: ComputeRegions tests for it before it divides by the
  // size.
  if (const Element* band = FirstChild(tbl_pr, Name::tblStyleColBandSize))
    p.look.column_band_size = static_cast<UInt32>(std::clamp(WordAccess::DecimalValue(band).value_or(0), 0, 3));
  if (const auto* look = WordAccess::FirstChildAs<w::CT::TblLook>(tbl_pr, Name::tblLook)) {
    // The attributes win; the old bit mask serves files that only have it.
    if (look->m_val.IsSet()) {
      // The two banding bits are negative, they switch banding off. For 0x04A0, bits 0x20 and 0x80
      // give the first row and first column, 0x200 is clear so rows are banded, and 0x400 is set
      // so columns are not.
      const UInt16 v = look->m_val.Get();
      p.look.first_row = (v & 0x20) != 0;
      p.look.last_row = (v & 0x40) != 0;
      p.look.first_column = (v & 0x80) != 0;
      p.look.last_column = (v & 0x100) != 0;
      p.look.horizontal_banding = (v & 0x200) == 0;
      p.look.vertical_banding = (v & 0x400) == 0;
      p.look.first_row_explicit = p.look.first_row;
    }
    // The attribute makes the first-row choice explicit even when it says no, while the bit mask
    // does so only when its bit is set. BuildRow marks header rows just when the choice is both
    // explicit and on.
    if (look->m_firstRow.IsSet()) p.look.first_row = look->m_firstRow.IsTrue(), p.look.first_row_explicit = true;
    if (look->m_lastRow.IsSet()) p.look.last_row = look->m_lastRow.IsTrue();
    if (look->m_firstColumn.IsSet()) p.look.first_column = look->m_firstColumn.IsTrue();
    if (look->m_lastColumn.IsSet()) p.look.last_column = look->m_lastColumn.IsTrue();
    if (look->m_noHBand.IsSet()) p.look.horizontal_banding = !look->m_noHBand.IsTrue();
    if (look->m_noVBand.IsSet()) p.look.vertical_banding = !look->m_noVBand.IsTrue();
  }
}

// Returns null without a style sheet, for an empty id and for an unknown one. ApplyTableStyle then
// ends its chain there, so a table with an unknown style simply keeps the defaults.
const FlowTableBuilder::Element* FlowTableBuilder::FindTableStyle(StringRef style_id) const {
  if (m_styles == nullptr || style_id.Size() == 0) return nullptr;
  for (Element* s : m_styles->GetChildren()) {
    const auto* st = dynamic_cast<const w::CT::Style*>(s);
    if (st != nullptr && st->m_styleId.Get() == style_id) return s;
  }
  return nullptr;
}

void FlowTableBuilder::ApplyTableStyle(StringRef style_id) {
  // The style's base chain first (its own w:basedOn), the style itself
  // last; a chain that loops or runs long stops.
  std::vector<const Element*> chain;
  std::string id = style_id.ToStdString();
  while (chain.size() < 16) {
    const Element* style = FindTableStyle(StringRef(id));
    // If A is based on B and B on A, the chain holds A and B when A turns up again, and the loop
    // ends. B is then applied first and A over it.
    if (style == nullptr || std::find(chain.begin(), chain.end(), style) != chain.end()) break;
    chain.push_back(style);
    const auto* based = WordAccess::FirstChildAs<w::CT::String>(style, Name::basedOn);
    if (based == nullptr || !based->m_val.IsSet()) break;
    id = based->m_val.Get().ToStdString();
  }
  // The chain was gathered from the named style down to its base, so it is applied backwards to
  // let the derived style override.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ApplyOneTableStyle(*it);
}

// Lays one style of the chain over what its base styles left in m_tableProps and m_cellDefaults.
// The table properties come first, because whether cell spacing is allowed is asked of
// m_tableProps when the cell properties and the regions are read.
void FlowTableBuilder::ApplyOneTableStyle(const Element* style) {
  if (style == nullptr) return;
  ReadTableProperties(FirstChild(style, Name::tblPr), m_tableProps, &m_state.warnings, &m_state);
  FlowParagraphBuilder paragraphs(m_state);
  if (const Element* p_pr = FirstChild(style, Name::pPr)) {
    paragraphs.ApplyParagraphProperties(nullptr, p_pr, m_tableProps.paragraph_defaults, StringRef(), true);
    // BuildCell hands this flag to the converter state as table_style_formatting for the time a
    // cell's content is built.
    m_tableProps.style_has_paragraph_or_run_properties = true;
  }
  if (const Element* r_pr = FirstChild(style, Name::rPr)) {
    ReadStyleRunProperties(r_pr, m_tableProps.paragraph_defaults.run);
    m_tableProps.style_has_paragraph_or_run_properties = true;
  }
  if (const Element* tc_pr = FirstChild(style, Name::tcPr))
    ApplyCellProperties(tc_pr, m_cellDefaults, AllowsCellSpacing(m_tableProps), &m_state.warnings, &m_state);
  // Only the pointer is kept, and Build reads it anew for each row. A derived style's w:trPr
  // therefore takes the place of its base's as a whole and is not merged with it. The style
  // elements have to stay alive until the rows are built.
  if (const Element* tr_pr = FirstChild(style, Name::trPr)) m_style_row_properties = tr_pr;
  CollectConditionalRegions(style);
}

// Gathers the style's formatting for parts of the table, such as the first row or a band, into
// m_tableProps.regions. It runs once for each style of the chain, and a derived style's part is
// merged into the base's, so that it overrides just what it gives.
void FlowTableBuilder::CollectConditionalRegions(const Element* style) {
  if (style == nullptr) return;
  FlowParagraphBuilder paragraphs(m_state);
  for (Element* e : style->GetChildren()) {
    const auto* part = dynamic_cast<const w::CT::TblStylePr*>(e);
    if (part == nullptr) continue;
    const Int32 region = OOXMLDeterminant::DetermineCNFObjectTypeStrict(part->m_type.Get());
    // An unknown type gives a negative index, and the upper test keeps the index inside the array;
    // such a part is passed over.
    if (region < 0 || region >= static_cast<Int32>(m_tableProps.regions.size())) continue;
    TableStyleRegion& r = m_tableProps.regions[region];
    if (const Element* p_pr = FirstChild(e, Name::pPr)) {
      // The part is read into empty properties first, so that the merge sees what this style gives
      // and nothing from the base.
      FlowParagraphProperties props;
      paragraphs.ApplyParagraphProperties(nullptr, p_pr, props, StringRef(), true);
      if (r.paragraph) r.paragraph->MergeFrom(props);
      else r.paragraph = props;
      m_tableProps.has_conditional_formatting = true;
      m_collectedConditional = true;
    }
    if (const Element* r_pr = FirstChild(e, Name::rPr)) {
      FlowRunProperties run;
      ReadStyleRunProperties(r_pr, run);
      // Run properties that yielded no value leave the region unset and do not switch on the work
      // for conditional paragraphs.
      if (!run.IsEmpty()) {
        if (r.run) r.run->MergeFrom(run);
        else r.run = run;
        m_tableProps.has_conditional_formatting = true;
      }
    }
    // Cell formatting does not set has_conditional_formatting: that flag guards the paragraph and
    // run side, while ApplyConditionalProperties looks at each region's cell value itself.
    if (const Element* tc_pr = FirstChild(e, Name::tcPr)) {
      CellProperties cell;
      ApplyCellProperties(tc_pr, cell, AllowsCellSpacing(m_tableProps), &m_state.warnings, &m_state);
      if (r.cell) r.cell->MergeFrom(cell);
      else r.cell = cell;
    }
  }
}

// Empties the regions the look disables. ConditionalParagraphRegions and
// ApplyConditionalParagraphProperties do not test the look for the first and last rows and columns
// and the corners; they rely on those regions being empty here. It has to run after the table's
// own look was read and before any row is built.
void FlowTableBuilder::DropRegionsTheLookTurnsOff() {
  // The style is read before the table's own look, which decides which of
  // its regions give their text formatting.
  const TableLook& look = m_tableProps.look;
  for (Int32 region = 0; region < static_cast<Int32>(m_tableProps.regions.size()); ++region) {
    bool enabled = true;
    switch (region) {
      case kRegionFirstRow: enabled = look.first_row; break;
      case kRegionLastRow: enabled = look.last_row; break;
      case kRegionFirstCol: enabled = look.first_column; break;
      case kRegionLastCol: enabled = look.last_column; break;
      case kRegionBand1Vert: case kRegionBand2Vert: enabled = look.vertical_banding; break;
      case kRegionBand1Horz: case kRegionBand2Horz: enabled = look.horizontal_banding; break;
      // A corner needs both of its edges: with the first row on and the first column off, the top
      // left cell keeps the row's formatting and loses the corner's.
      case kRegionNwCell: enabled = look.first_row && look.first_column; break;
      case kRegionNeCell: enabled = look.first_row && look.last_column; break;
      case kRegionSwCell: enabled = look.last_row && look.first_column; break;
      case kRegionSeCell: enabled = look.last_row && look.last_column; break;
      // Regions not named above, the whole table among them, do not depend on the look.
      default: break;
    }
    if (enabled) continue;
    TableStyleRegion& r = m_tableProps.regions[region];
    r.paragraph.reset();
    r.run.reset();
    r.cell.reset();
  }
}

// Lays one w:trPr over `p`. Build calls it with the style's row properties and then with the row's
// own, so each value must be written only when its element is there.
void FlowTableBuilder::ReadRowProperties(const Element* tr_pr, RowProperties& p) {
  if (tr_pr == nullptr) return;
  // What the element does not give stays as the table style left it.
  if (const Element* e = FirstChild(tr_pr, Name::hidden)) p.hidden = IsOn(e);
  if (const Element* e = FirstChild(tr_pr, Name::cantSplit)) p.cannot_split = IsOn(e);
  // A row repeats as a header only inside the unbroken run of header rows at the top. With
  // w:tblHeader on rows 0, 1 and 3 the run has two rows, so row 3 is not repeated. Build must have
  // counted m_headerRowCount before this.
  if (const Element* e = FirstChild(tr_pr, Name::tblHeader)) p.repeated_header = IsOn(e) && m_rowIndex < m_headerRowCount;
  if (const auto* h = WordAccess::FirstChildAs<w::CT::Height>(tr_pr, Name::trHeight)) {
    if (h->m_val.IsSet()) {
      // The file's value is unsigned and the stored height signed, so it is capped to keep it from
      // turning negative.
      p.height = static_cast<Int32>(std::min<UInt32>(h->m_val.Get(), 0x7FFFFFFF));
      // A height without a rule is a minimum. In the branch below, a rule without a height changes
      // only how the height from the style is taken.
      p.height_rule = h->m_hRule.IsSet() ? h->m_hRule.Get() : static_cast<UInt16>(Tok::atLeast);
    } else if (h->m_hRule.IsSet()) {
      p.height_rule = h->m_hRule.Get();
    }
    // An automatic height drops the number, one left by the style included.
    if (p.height_rule == Tok::auto_) p.height = 0;
  }
  // Counts of skipped grid columns cannot be negative. How far they may reach is checked later, in
  // ApplyGridSkip, where the position in the row is known.
  if (auto v = WordAccess::DecimalValue(FirstChild(tr_pr, Name::gridBefore))) p.grid_before = static_cast<UInt32>(std::max(0, *v));
  if (auto v = WordAccess::DecimalValue(FirstChild(tr_pr, Name::gridAfter))) p.grid_after = static_cast<UInt32>(std::max(0, *v));
  // Widths before and after a row in twips; a percentage or "auto" gives none.
  const auto twips = [](const Element* w) {
    // GetTableWidth has turned twips into points, and this turns them back: 36 points give 720.
    // The clamp keeps the result inside what Int32 can hold before the cast.
    const WidthSpec spec = GetTableWidth(w);
    return spec.kind == 2 ? static_cast<Int32>(std::clamp(spec.value * 20, -2.0e9, 2.0e9)) : 0;
  };
  if (const Element* w = FirstChild(tr_pr, Name::wBefore)) p.width_before = twips(w);
  if (const Element* w = FirstChild(tr_pr, Name::wAfter)) p.width_after = twips(w);
  if (const Element* jc = FirstChild(tr_pr, Name::jc)) p.alignment = TableAlignment(WordAccess::TokenVal<w::CT::JcTable>(jc));
}

// Runs the whole conversion and is meant for one call per builder: members such as m_tableProps,
// m_rowElements and m_rowIndex gather state as it goes. The order of its steps matters, since rows
// read the finished table properties and header count, and the steps after the rows work on the
// layout table the rows made.
void FlowTableBuilder::Build() {
  const Element* tbl_pr = FirstChild(&m_tbl, Name::tblPr);
  // The table style first, so that the table's own properties override it.
  if (const auto* style = WordAccess::FirstChildAs<w::CT::String>(tbl_pr, Name::tblStyle)) {
    ApplyTableStyle(style->m_val.Get());
  } else {
    // A table naming no style has the document's default table style
    // (its cell margins above all).
    ApplyTableStyle(StringRef(m_default_style));
  }
  ReadTableProperties(tbl_pr, m_tableProps, &m_state.warnings, &m_state);
  UpdateTableLook(m_tableProps);
  DropRegionsTheLookTurnsOff();
  m_table.SetAutoLayout(!m_tableProps.fixed_layout);
  m_table.SetRightToLeft(m_tableProps.visual_bidi);
  m_table.SetPreferredWidth(m_tableProps.preferred_width);

  // The widths wait here because the layout table has no columns until its rows are built.
  std::vector<WidthSpec> grid_widths;
  if (const Element* grid = FirstChild(&m_tbl, Name::tblGrid)) {
    for (Element* col : grid->GetChildren()) {
      const auto* gc = dynamic_cast<const w::CT::TblGridCol*>(col);
      if (gc == nullptr || m_gridColumns >= kMaxWordGridColumns) continue;
      // A grid column without a width still takes an entry, so that the later widths stay with
      // their own columns. m_gridHasWidths remembers that at least one was given, which stops
      // BuildRow from making up default widths.
      const auto twips = WordAccess::TwipsOf(gc->m_w);
      if (twips) m_gridHasWidths = true;
      grid_widths.push_back(twips ? WidthSpec{2, *twips * 0.05} : WidthSpec());
      ++m_gridColumns;
    }
  }

  // Rows may stand inside row-level content controls and custom XML.
  CollectRows(m_tbl, 0);
  // The first row counts as a header row whether or not it is marked, since the first-row
  // formatting of the style goes to it. Further rows join while they carry w:tblHeader without a
  // gap.
  m_headerRowCount = 1;
  for (size_t i = 1; i < m_rowElements.size(); ++i) {
    if (!IsOn(FirstChild(FirstChild(m_rowElements[i], Name::trPr), Name::tblHeader))) break;
    ++m_headerRowCount;
  }

  // A nested table's rows keep the rewrites of the row around them.
  const std::vector<std::pair<std::string, std::string>> outer_rules = m_state.xpath_rules;
  for (size_t i = 0; i < m_rowElements.size(); ++i) {
    Element& tr = *m_rowElements[i];
    // Each row starts again from the outer rules and adds its own, so that a rewrite made for one
    // copy of a repeated row does not reach the next.
    m_state.xpath_rules = outer_rules;
    if (i < m_rowRules.size())
      m_state.xpath_rules.insert(m_state.xpath_rules.end(), m_rowRules[i].begin(), m_rowRules[i].end());
    RowProperties row_props = m_rowDefaults;
    // The table style's row properties come first, the row's own over them.
    if (m_style_row_properties != nullptr) ReadRowProperties(m_style_row_properties, row_props);
    ReadRowProperties(FirstChild(&tr, Name::trPr), row_props);
    if (const Element* ex = FirstChild(&tr, Name::tblPrEx)) {
      // The exceptions begin as a full copy of the table's properties, regions included, and
      // w:tblPrEx is laid over it. BuildRow can then use one or the other as a whole without
      // looking back at the table.
      row_props.exceptions = std::make_shared<TableProperties>(m_tableProps);
      ReadTableProperties(ex, *row_props.exceptions, &m_state.warnings, &m_state);
    }
    row_props.is_last_row = i + 1 == m_rowElements.size();
    Layout::SimpleTableRow* row = m_table.AddRow();
    // Assumed empty until BuildRow finds a cell with content; the answer is used for hidden rows
    // only.
    m_rowEmpty = true;
    try {
      BuildRow(*row, tr, row_props);
    } catch (...) {
      m_state.xpath_rules = outer_rules;
      throw;
    }
    // The row is noted and not removed at once: m_rowIndex, the merge records and the indexes of
    // the rows still to come all count on it being there.
    if (row_props.hidden && m_rowEmpty) m_hiddenEmptyRows.push_back(m_rowIndex);
    ++m_rowIndex;
  }
  m_state.xpath_rules = outer_rules;
  // The grid's widths go to the columns the rows made.
  for (UInt32 x = 0; x < grid_widths.size() && x < m_table.NumColumns(); ++x)
    if (grid_widths[x].kind != 0) m_table.SetColumnWidth(x, grid_widths[x]);
  // This order matters: the merge records are kept by row index, so rows are deleted and the
  // records renumbered before the merges are carried out.
  RemoveEmptyHiddenRows();
  MergeRecordedSpans();
  BuildPositionalPrototypes();
  // Sets the table's default padding and cell spacing, both of which ReserveBorderRoom reads next.
  ApplyTableProperties(m_table, m_tableProps);
  ReserveBorderRoom();
}

// Word sets a row's text below the widest border over any of its cells;
// the borders are drawn inside the rows, from their tops, so without that
// room a thick border covers the first line. The layout already keeps the
// room under the last row, and left and right borders take none.
namespace {

// Resolving borders visits the cells of the table, so a table of more than 2^24 cells goes without
// the extra room. The product is taken in 64 bits, as two 32-bit counts could overflow.
bool GetsBorderRoom(const Layout::SimpleTable& t) {
  const UInt32 rows = t.NumRows(), cols = t.NumColumns();
  return rows != 0 && cols != 0 && static_cast<UInt64>(rows) * cols <= (UInt64{1} << 24);
}

// Sides count 0 left, 1 top, 2 right, 3 bottom, the same order as a cell's padding.
Int32 BorderWidth(const Layout::SimpleTable& t, UInt32 x, UInt32 y, Int32 side) {
  bool outer = false;
  return Layout::iBorder::GetEffectiveWidth(t.ResolveCellBorder(x, y, side, outer, true));
}

// The widest border over row y: the tops of its cells and the bottoms of
// the row above.
Int32 RowTopRoom(const Layout::SimpleTable& t, UInt32 y) {
  // The widest single border counts, not a sum: tops of 8 in row y and a bottom of 16 in the row
  // above give 16. The result applies to the whole row, so the first lines of its cells stay level
  // even if one cell has the thick border.
  Int32 top = 0;
  for (UInt32 x = 0; x < t.NumColumns(); ++x) {
    top = std::max(top, BorderWidth(t, x, y, 1));
    if (y > 0) top = std::max(top, BorderWidth(t, x, y - 1, 3));
  }
  return top;
}

}  // namespace

// Gives the room that borders take inside a cell, in the order left, top, right, bottom. A spaced
// cell has a value for all four sides; otherwise only the top is set, to the room of its row. A
// position outside the table, or a table GetsBorderRoom turns down, gives four zeros.
std::array<Int32, 4> CellBorderRoom(const Layout::SimpleTable& table, UInt32 x, UInt32 y) {
  std::array<Int32, 4> room{0, 0, 0, 0};
  if (!GetsBorderRoom(table) || x >= table.NumColumns() || y >= table.NumRows()) return room;
  if (table.TableStyle().CellSpacing() > 0) {
    // The right border is the one of the cell's last column.
    const Layout::SimpleTableCell* cell = table.ValidCell(table.ConstCell(x, y));
    // A cell over several columns is found in each of them. For one over columns 2 to 4, asked for
    // at 2, `end` moves to 4 and the right border is read there.
    UInt32 end = x;
    while (cell != nullptr && end + 1 < table.NumColumns() && table.ValidCell(table.ConstCell(end + 1, y)) == cell)
      ++end;
    room = {BorderWidth(table, x, y, 0), BorderWidth(table, x, y, 1), BorderWidth(table, end, y, 2),
            BorderWidth(table, x, y, 3)};
    for (Int32& side : room) side = std::max(0, side);
    return room;
  }
  room[1] = std::max(0, RowTopRoom(table, y));
  return room;
}

// Adds the border room to the cells' padding. It adds to what is there and so must run once per
// table; a second run would push the text in twice as far.
void FlowTableBuilder::ReserveBorderRoom() {
  const UInt32 rows = m_table.NumRows(), cols = m_table.NumColumns();
  if (!GetsBorderRoom(m_table)) return;
  const Layout::PaddingX4& fallback = m_table.DefaultCellPadding();
  if (m_table.TableStyle().CellSpacing() > 0) {
    // Spaced cells draw their borders inside their own boxes: the text
    // keeps inside all four.
    const Layout::SimpleTableCell* last = nullptr;
    for (UInt32 y = 0; y < rows; ++y) {
      for (UInt32 x = 0; x < cols; ++x) {
        const UInt32 status = m_table.CellStatus(x, y);
        Layout::SimpleTableCell* cell = m_table.ValidCell(m_table.Cell(x, y));
        // Skips columns that belong to the cell just handled, and the rows of a vertical merge
        // below its first: those places show the same cell, and the room would be added again.
        if (cell == nullptr || cell == last || status == 0 || ((status & Layout::VMerged) != 0 && (status & Layout::VStart) == 0))
          continue;
        last = cell;
        const std::array<Int32, 4> room = CellBorderRoom(m_table, x, y);
        if ((room[0] | room[1] | room[2] | room[3]) == 0) continue;
        // Padding of four zeros stands for the table's default. It is filled in before the room is
        // added, because one nonzero side would switch the default off: with a default left of 216
        // and a border of 20 the result is 236, not 20.
        if ((cell->padding[0] | cell->padding[1] | cell->padding[2] | cell->padding[3]) == 0) {
          cell->padding[0] = fallback.left, cell->padding[1] = fallback.up;
          cell->padding[2] = fallback.right, cell->padding[3] = fallback.down;
        }
        // The sum is made in 64 bits and capped at the same bound that ApplyCellPropertiesToCell
        // puts on padding.
        for (Int32 side = 0; side < 4; ++side)
          cell->padding[side] = static_cast<Layout::Fwips>(std::min<Int64>(Int64{cell->padding[side]} + room[side], 0x3FFFFFFF));
      }
    }
    return;
  }
  for (UInt32 y = 0; y < rows; ++y) {
    const Int32 top = RowTopRoom(m_table, y);
    // A row without borders at its top keeps its cells' padding as it is, so these cells go on
    // following the table's default.
    if (top <= 0) continue;
    // A cell spanning columns fills neighbouring ones, so the last one taken
    // is the only one to skip again.
    const Layout::SimpleTableCell* last = nullptr;
    for (UInt32 x = 0; x < cols; ++x) {
      const UInt32 status = m_table.CellStatus(x, y);
      Layout::SimpleTableCell* cell = m_table.ValidCell(m_table.Cell(x, y));
      // A vertically merged cell takes the room over its first row only.
      if (cell == nullptr || status == 0 || ((status & Layout::VMerged) != 0 && (status & Layout::VStart) == 0)) continue;
      if (cell == last) continue;
      last = cell;
      if ((cell->padding[0] | cell->padding[1] | cell->padding[2] | cell->padding[3]) == 0) {
        // The table's default padding would no longer apply to the cell.
        cell->padding[0] = fallback.left, cell->padding[1] = fallback.up;
        cell->padding[2] = fallback.right, cell->padding[3] = fallback.down;
      }
      cell->padding[1] = static_cast<Layout::Fwips>(std::min<Int64>(Int64{cell->padding[1]} + top, 0x3FFFFFFF));
    }
  }
}

// Appends the rows below `parent` in m_rowElements, going through wrappers but not into a row, so
// rows of nested tables stay out. m_rowRules gets one entry for each row added; Build pairs the
// two lists by index.
void FlowTableBuilder::CollectRows(Element& parent, Int32 depth) {
  if (depth >= static_cast<Int32>(kMaxWalkDepth)) return;
  const auto children = parent.GetChildren();
  for (size_t i = 0; i < children.Size(); ++i) {
    Element* e = children[i];
    if (e == nullptr) continue;
    const UInt16 id = e->m_element_id;
    if (id == Name::tr) {
      m_rowElements.push_back(e);
      m_rowRules.emplace_back();
    } else if (id == Name::sdt) {
      // A run of row-level controls: a repeating section and its items.
      std::vector<Element*> controls;
      // Neighbouring controls are handed over together, because CollectSdtRows must know whether
      // an item stands alone. With controls at 3, 4 and 5 the inner loop ends at 6; the step back
      // to 5 lets the outer loop go on with 6.
      for (; i < children.Size() && children[i] != nullptr && children[i]->m_element_id == Name::sdt; ++i)
        controls.push_back(children[i]);
      --i;
      CollectSdtRows(controls, 0, std::string(), depth + 1);
    } else if (id != Name::tblPr && id != Name::tblGrid && id != Name::sdtPr && e->GetChildren().Size() != 0) {
      CollectRows(*e, depth + 1);
    }
  }
}

// Collects the rows of a run of neighbouring controls. `item_count` and `xpath` come from the
// control around them: how many items its binding finds, and the last step of its path. With
// these, one item control can be repeated for all the bound items.
void FlowTableBuilder::CollectSdtRows(const std::vector<Element*>& controls, Int32 item_count, const std::string& xpath,
                                      Int32 depth) {
  if (depth >= static_cast<Int32>(kMaxWalkDepth)) return;
  Int32 count = item_count;
  for (size_t i = 0; i < controls.size(); ++i) {
    Element& sdt = *controls[i];
    std::string step = xpath;
    std::string bound;
    const Int32 found = m_state.item_builder != nullptr ? m_state.item_builder->BindingCount(sdt, bound) : 0;
    if (found > 0) {
      count = found;
      const size_t slash = bound.rfind('/');
      // Keeps the last step with its slash: "/root/list/item" becomes "/item". Without a slash the
      // whole path is kept.
      step = slash == std::string::npos ? bound : bound.substr(slash);
    }
    Element* content = FirstChild(&sdt, Name::sdtContent);
    if (content == nullptr) continue;
    std::vector<Element*> rows, nested;
    for (Element* c : content->GetChildren()) {
      if (c == nullptr) continue;
      // Rows right inside the control are kept apart from those in nested controls, because only
      // the former are copied below. Other wrappers go back to CollectRows, which adds their rows
      // by itself.
      if (c->m_element_id == Name::tr) rows.push_back(c);
      else if (c->m_element_id == Name::sdt) nested.push_back(c);
      else if (c->m_element_id != Name::sdtPr && c->GetChildren().Size() != 0) CollectRows(*c, depth + 1);
    }
    for (Element* tr : rows) {
      m_rowElements.push_back(tr);
      m_rowRules.emplace_back();
    }
    // The nested controls are the items of this one, so they get its count and its path step.
    if (!nested.empty()) CollectSdtRows(nested, count, step, depth + 1);
    // One item standing for several bound ones: copies of its rows, each
    // with its bindings pointed at the next item.
    const bool alone = i == 0 && controls.size() == 1;
    // Copies are made for a lone item whose surrounding control is bound to more than one item. If
    // the number of rows already equals the count, the file holds the items itself and nothing is
    // added.
    if (rows.empty() || !alone || count <= 1 || static_cast<Int32>(rows.size()) == count || xpath.empty()) continue;
    // The item in the file stands for the first, so the copies start at 2. For one row and a count
    // of 3 the same w:tr is listed two more times, with the rules "/item[1]" to "/item[2]" and
    // "/item[1]" to "/item[3]". No element is cloned: the rows differ by their rules alone.
    for (Int32 k = 2; k <= count; ++k) {
      if (m_state.repeated_rows + static_cast<Int64>(rows.size()) > m_state.max_repeated_rows) {
        // Said once a document.
        if (m_state.repeated_rows <= m_state.max_repeated_rows)
          m_state.warnings.push_back("A repeating section's rows past " + std::to_string(m_state.max_repeated_rows) +
                                     " are left out");
        // Going one past the limit marks the warning as given. Later sections still fail the test
        // above, but no longer pass the one that adds the warning.
        m_state.repeated_rows = m_state.max_repeated_rows + 1;
        break;
      }
      m_state.repeated_rows += static_cast<Int64>(rows.size());
      for (Element* tr : rows) {
        m_rowElements.push_back(tr);
        m_rowRules.push_back({{xpath + "[1]", xpath + "[" + std::to_string(k) + "]"}});
      }
    }
  }
}

// Deletes the noted rows from the last to the first, so that the indexes still to be handled stay
// valid. With rows 2 and 5 to remove, the merge record of row 6 moves to 5 and then to 4.
void FlowTableBuilder::RemoveEmptyHiddenRows() {
  for (size_t i = m_hiddenEmptyRows.size(); i-- > 0;) {
    const UInt32 index = m_hiddenEmptyRows[i];
    m_table.DeleteRows(index, 1, true);
    // The deleted row's own record has to go first; otherwise the record of the row below could
    // not move to that index, as emplace keeps an existing key.
    m_mergeMap.erase(index);
    // The records below move up with their rows.
    std::map<UInt32, std::map<UInt32, CellMergeInfo>> moved;
    for (auto& [row, cols] : m_mergeMap) moved.emplace(row > index ? row - 1 : row, std::move(cols));
    m_mergeMap.swap(moved);
  }
}

// Carries out the vertical merges. From each cell that restarts a merge it goes down the same
// starting grid column while the cells there continue it. A restart in row 1 with continuations in
// rows 2 and 3 and none in row 4 makes a range three rows high.
void FlowTableBuilder::MergeRecordedSpans() {
  for (auto& [row, cols] : m_mergeMap) {
    for (auto& [col, info] : cols) {
      if (!info.vmerge_restart || info.covered) continue;
      UInt32 height = 1;
      for (UInt32 r = row + 1;; ++r) {
        auto below_row = m_mergeMap.find(r);
        if (below_row == m_mergeMap.end()) break;
        auto below = below_row->second.find(col);
        if (below == below_row->second.end() || !below->second.vmerge_continue) break;
        // A covered cell belongs to the merge above and does not start one of its own.
        below->second.covered = true;
        ++height;
      }
      if (height < 2) continue;
      // Cells of one column may have a record without a span, made for their vertical merge, so
      // the span is raised to at least 1.
      const UInt32 span = std::max<UInt32>(1, info.span);
      const Layout::TableRange2D range(col, span, row, height);
      // If the table turns the range down, the cells stay as separate cells.
      if (m_table.DoPreMergeChecks(range)) m_table.MergeCellsSkipChecks(range, info.width);
    }
  }
}

// ---------------------------------------------------------------- rows

CellMergeInfo& FlowTableBuilder::GetOrCreateCellMergeInfo(CellMergeInfo*& handle) {
  // `handle` is the caller's memory of the record for the cell at hand: the first call finds or
  // makes it, later calls return the same one. It must be called before m_gridColumn moves past
  // the cell, as that column is the key. The pointer stays good while other records are added,
  // because a std::map does not move its elements.
  if (handle == nullptr) {
    const UInt32 row = m_state.current_row != nullptr ? static_cast<UInt32>(m_state.current_row->GetIndex()) : m_rowIndex;
    handle = &m_mergeMap[row][m_gridColumn];
  }
  return *handle;
}

// Finds the first w:tc below a cell-level control, through nested controls and other wrappers.
// Returns null if there is none within the depth the walk allows.
Element* FlowTableBuilder::GetChildCell(const Element* sdt) {
  if (sdt == nullptr) return nullptr;
  Element* found = nullptr;
  WalkDescendants(*sdt, [&found](Element* e) {
    if (e->m_element_id != Name::tc) return Walk::kDescend;
    found = e;
    return Walk::kStop;
  });
  return found;
}

// Tells whether the cell that starts at grid column `column` has a first paragraph whose mark is
// hidden. Starting columns are added up from w:gridBefore and the spans: with 1 skipped and spans
// 2 and 1, cells start at 1 and 3. Asking for 2, which is inside the first cell, gives false.
bool FlowTableBuilder::IsCellFirstParagraphHidden(const Element& tr, UInt32 column) {
  // In 64 bits, so that large counts from the file cannot wrap round and hit the column by
  // accident.
  UInt64 at = 0;
  if (auto before = WordAccess::DecimalValue(FirstChild(FirstChild(&tr, Name::trPr), Name::gridBefore)))
    at = static_cast<UInt64>(std::max(0, *before));
  for (Element* e : CollectRowCells(tr)) {
    Element* tc = e->m_element_id == Name::tc ? e : GetChildCell(e);
    if (tc == nullptr) continue;
    if (at == column) {
      const Element* p = FirstChild(tc, Name::p);
      // The w:rPr inside w:pPr describes the paragraph mark, not the text of the runs.
      const Element* vanish = FirstChild(FirstChild(FirstChild(p, Name::pPr), Name::rPr), Name::vanish);
      return vanish != nullptr && IsOn(vanish);
    }
    if (at > column) return false;
    const auto span = WordAccess::DecimalValue(LastTcPrWith(*tc, Name::gridSpan));
    at += span && *span > 0 ? static_cast<UInt64>(*span) : 1;
  }
  return false;
}

// Fills the grid columns a row leaves out before or after its cells with one spacer cell, so that
// the real cells stand in their right columns. A count of 0, or no room left in the grid, adds
// nothing.
void FlowTableBuilder::ApplyGridSkip(Layout::SimpleTableRow& row, UInt32 count, WidthSpec width) {
  // Counts come from the file: they never carry the row past the grid.
  const UInt32 room = m_gridColumn < kMaxWordGridColumns ? kMaxWordGridColumns - m_gridColumn : 0;
  count = std::min(count, room);
  if (count == 0) return;
  if (count == 1) {
    row.AddCell(width)->SetSpacer(true);
  } else {
    // A spacer over several columns is entered without a width; the width is registered for the
    // span as a whole and also kept in the merge record. Both steps use m_gridColumn as the start
    // of the spacer, so it moves on afterwards.
    row.AddHMergedCell(count, WidthSpec())->SetSpacer(true);
    CellMergeInfo* handle = nullptr;
    CellMergeInfo& info = GetOrCreateCellMergeInfo(handle);
    info.span = count;
    info.width = width;
    m_table.RegisterCellWidth(row.PeekCell(m_gridColumn), count, width);
  }
  m_gridColumn += count;
}

// Fills one layout row from a w:tr. For each cell it works out width and span, adds the layout
// cell, layers the properties, sets up the state for the content and calls BuildCell. m_gridColumn
// counts grid columns and cell_index counts cells; they part as soon as a cell spans columns or
// the row skips some.
void FlowTableBuilder::BuildRow(Layout::SimpleTableRow& row, const Element& tr, RowProperties& rp) {
  Layout::SimpleTableRow* saved_row = m_state.current_row;
  const bool saved_hidden = m_state.row_hidden;
  std::vector<Layout::iContentNode*> row_list;
  std::vector<Layout::iContentNode*>* saved_list = m_state.current_row_list;
  m_state.current_row = &row;
  m_state.current_row_list = &row_list;
  m_state.row_hidden = rp.hidden;
  m_gridColumn = 0;
  // Puts the row's part of the state back on every way out, exceptions included, so a nested table
  // leaves the outer row as it was. It is declared after row_list and so runs before the list is
  // destroyed, and the state does not keep a pointer to it.
  struct Restore {
    WordConverterState& s;
    Layout::SimpleTableRow* row;
    bool hidden;
    std::vector<Layout::iContentNode*>* list;
    ~Restore() {
      s.current_row = row;
      s.row_hidden = hidden;
      s.current_row_list = list;
    }
  } restore{m_state, saved_row, saved_hidden, saved_list};

  // From twips to points: 720 give 36.
  row.SetHeight(rp.height / 20.0);
  // Only an exact height makes the row fixed; with other rules the row can grow with its content.
  if (rp.height_rule == Tok::exact) row.SetRowFlag(Layout::SimpleTableRow::FixedHeight);
  ApplyGridSkip(row, rp.grid_before, WidthSpec{2, rp.width_before / 20.0});

  // The first start with a readable id opens the range; while one is open, further starts are not
  // looked at. An open range affects content controls in this row and in later ones, see `bound`
  // below.
  if (!m_state.deleted_custom_xml_range) {
    if (const auto* start = WordAccess::FirstChildAs<w::CT::TrackChange>(&tr, Name::customXmlDelRangeStart)) {
      Int32 id = 0;
      if (start->m_id.IsSet() && start->m_id.Get().ToInt32(&id)) {
        m_state.deleted_custom_xml_range = true;
        m_state.deleted_custom_xml_range_id = id;
      }
    }
  }
  if (rp.exceptions) ApplyTableBoxProperties(m_table, m_table.GetOrCreateRowStyle(&row), *rp.exceptions);
  // From here on `used` is what the cells read, so that a row with exceptions differs throughout.
  // Its address also tells further down whether the shared paragraph layers fit.
  const TableProperties& used = rp.exceptions ? *rp.exceptions : m_tableProps;

  WidthSpec default_width = m_tableProps.preferred_width;
  UInt32 tc_children = 0;
  for (Element* c : tr.GetChildren()) tc_children += c->m_element_id == Name::tc ? 1 : 0;
  // The table's width shared out evenly: 100 percent over 4 cells gives 25 percent each, in the
  // same unit. Cells inside content controls are not direct children and are not counted.
  if (tc_children != 0) default_width.value /= tc_children;

  const std::vector<Element*> cells = CollectRowCells(tr);
  // Number of w:hMerge continuations still to pass over, already counted in the span of the cell
  // that began the merge.
  UInt32 pending = 0;
  UInt32 cell_index = 0;
  const bool compat15 = m_state.IsCompatibilityMode15();
  for (size_t walk = 0; walk < cells.size(); ++walk) {
    Element* e = cells[walk];
    Element* tc = e;
    if (e->m_element_id == Name::sdt) {
      const Element* content = FirstChild(e, Name::sdtContent);
      // A control without content takes neither a grid column nor a cell index.
      if (content == nullptr || content->GetChildren().Size() == 0) continue;
      tc = GetChildCell(e);
      // A control with content but no cell leaves the row without a known shape, so the exception
      // ends this table. If the table is nested, BuildCell of the table around it catches the
      // exception and turns it into a warning.
      if (tc == nullptr)
        throw Common::Exception("cell_ptr", __LINE__, kSource, "kyv::OOXML::FlowTableBuilder::BuildRow",
                                "SdtContentCell doesn't have tc in its children!", 0);
    }
    CellContentControl control;
    // A control that starts inside a deleted custom-XML range shows no
    // bound value.
    const bool bound = e->m_element_id == Name::sdt && !m_state.deleted_custom_xml_range;
    if (e->m_element_id == Name::sdt) BuildDynamicContentText(*e, control, m_state);
    if (m_gridColumn >= kMaxWordGridColumns) {
      m_state.warnings.push_back("A table row has more than 1000 grid columns; its further cells are left out");
      break;
    }
    WidthSpec width;
    UInt64 span = 1;
    bool vertical_continuation = false;
    bool merged_across = false;  // by w:hMerge: several w:tc make the cell
    if (const Element* tcw = FirstChild(tc, Name::tcW)) width = GetTableWidth(tcw);
    Element* tc_pr = FirstChild(tc, Name::tcPr);
    // In a fixed layout a cell without properties gets an empty w:tcPr, so that the width rules
    // below apply to it too. This changes the source tree.
    if (tc_pr == nullptr && m_tableProps.fixed_layout) tc_pr = tc->AppendChild(Name::tcPr, Ns::w);
    CellMergeInfo* merge = nullptr;
    if (tc_pr != nullptr) {
      const Element* tcw = LastTcPrWith(*tc, Name::tcW);
      if (m_rowIndex == 0) m_firstRowHasCellWidths = tcw != nullptr;
      if (tcw == nullptr) {
        m_allCellsHaveWidths = false;
        // The even share is used when neither the grid nor the first row gave widths; otherwise
        // the cell stays without one and the column's width comes from there.
        if (!m_firstRowHasCellWidths && !m_gridHasWidths) width = default_width;
      } else {
        width = GetTableWidth(tcw);
      }
      // A span of 0 counts as not given, and a negative one as 1.
      if (auto s = WordAccess::DecimalValue(LastTcPrWith(*tc, Name::gridSpan)); s && *s != 0)
        span = static_cast<UInt64>(std::max(1, *s));
      const Element* hmerge = LastTcPrWith(*tc, Name::hMerge);
      merged_across = hmerge != nullptr;
      // The cell is already part of the merged cell before it, so it makes no layout cell of its
      // own. A continuation with no open merge falls through and is built like any other cell.
      if (IsHMergeContinuation(hmerge) && pending > 0) {
        --pending;
        continue;
      }
      if (hmerge != nullptr && WordAccess::TokenVal<w::CT::HMerge>(hmerge) == Tok::restart) {
        // Looks ahead for the continuations that follow directly. For restart, continue, continue
        // and a plain cell, `following` is 2, the span grows from 1 to 3, and the next two turns
        // of the loop are passed over.
        UInt32 following = 0;
        for (size_t next = walk + 1; next < cells.size(); ++next) {
          const Element* ntc = cells[next]->m_element_id == Name::tc ? cells[next] : GetChildCell(cells[next]);
          if (ntc == nullptr || !IsHMergeContinuation(LastTcPrWith(*ntc, Name::hMerge))) break;
          ++following;
        }
        pending = following;
        span += following;
      }
      // Spans come from the file: clamp them to what is left of the grid.
      const UInt64 limit = std::min<UInt64>(kMaxWordGridColumns, std::max<UInt64>(m_gridColumns, m_gridColumn + 1));
      span = std::clamp<UInt64>(span, 1, std::max<UInt64>(1, limit - m_gridColumn));
      if (span > 1) {
        CellMergeInfo& info = GetOrCreateCellMergeInfo(merge);
        info.span = static_cast<UInt32>(span);
        info.width = width;
      }
      if (const Element* vmerge = LastTcPrWith(*tc, Name::vMerge)) {
        CellMergeInfo& info = GetOrCreateCellMergeInfo(merge);
        if (WordAccess::TokenVal<w::CT::VMerge>(vmerge) == Tok::restart) {
          info.vmerge_restart = true;
        } else {
          // Any value other than "restart", or none, continues the merge from above. The cell is
          // still built as a cell of its own, without a width of its own if it covers one column;
          // MergeRecordedSpans joins it later.
          info.vmerge_continue = true;
          info.width = width;
          vertical_continuation = true;
          const Layout::SimpleTableRow* previous =
              row.GetIndex() > 0 ? m_table.Row(static_cast<UInt32>(row.GetIndex() - 1)) : nullptr;
          // A cell that continues from a repeated header row ties this row to the header, so the
          // row takes over the header flags and the merged cell is not torn between a repeated and
          // an ordinary row.
          if (!rp.repeated_header && previous != nullptr && previous->HasRowFlag(Layout::SimpleTableRow::IsRepeatedHeader)) {
            row.SetRowFlag(Layout::SimpleTableRow::IsHeader);
            row.SetRowFlag(Layout::SimpleTableRow::IsRepeatedHeader);
            if (compat15) row.SetRowFlag(Layout::SimpleTableRow::AttachedToNextRow);
          }
          // A continuation counts as empty for a hidden row only if the mark of its first
          // paragraph is hidden as well.
          m_rowEmpty = m_rowEmpty && IsCellFirstParagraphHidden(tr, m_gridColumn);
        }
      }
    }
    Layout::SimpleTableCell* cell = span > 1 ? row.AddHMergedCell(static_cast<UInt32>(span), WidthSpec())
                                             : row.AddCell(vertical_continuation ? WidthSpec() : width);
    if (span > 1) m_table.RegisterCellWidth(cell, static_cast<UInt32>(span), width);

    CellRegionContext ctx;
    ctx.is_first_cell = cell_index == 0;
    ctx.is_last_cell = walk + 1 == cells.size();
    ctx.is_last_row = rp.is_last_row;
    ctx.in_header_rows = m_rowIndex < m_headerRowCount;
    ctx.row_index = m_rowIndex;
    ctx.cell_index = cell_index;
    ComputeRegions(ctx);

    // The cell's properties are layered from weak to strong: the style's cell defaults, the
    // regions the cell lies in, and its own w:tcPr elements. The table's fill comes after them, as
    // it must know whether any of them gave a visible fill.
    CellProperties props = m_cellDefaults;
    ApplyConditionalProperties(props, ctx, used);
    for (Element* c : tc->GetChildren())
      if (c->m_element_id == Name::tcPr) ApplyCellProperties(c, props, AllowsCellSpacing(used), &m_state.warnings, &m_state);
    ApplyTableShading(props, used);
    ApplyCellLayout(*cell, used, props);

    // What the table style gives the cell's paragraphs goes to the cell's
    // style. Cells of the same regions take the same: it is worked out and
    // styled once a table (rows with exceptions of their own, cell by cell).
    FlowParagraphProperties from_table;
    UInt32 layer_serial = 0;
    if (&used == &m_tableProps) {
      // The mask names the regions that apply to the cell's text, which makes it the key to the
      // layers already worked out. In a table without conditional formatting it is 0 for all
      // cells, and one layer serves them all.
      const UInt32 regions = ConditionalParagraphRegions(ctx, used);
      size_t at = 0;
      while (at < m_cellLayers.size() && m_cellLayers[at].regions != regions) ++at;
      if (at == m_cellLayers.size()) {
        CellLayer made{regions, used.paragraph_defaults, {}, 0};
        ApplyConditionalParagraphProperties(ctx, used, made.paragraph);
        if (!made.paragraph.IsEmpty()) {
          // A layer with values gets a fresh number of at least 1; 0 is left to mean that the
          // table style gives the paragraphs nothing.
          made.serial = ++m_state.table_style_layers;
          if (m_table.GetDocument() != nullptr) made.style = StyleFor(made.paragraph, *m_table.GetDocument());
        }
        m_cellLayers.push_back(std::move(made));
      }
      const CellLayer& layer = m_cellLayers[at];
      if (layer.style.Resolve() != nullptr && m_table.GetDocument() != nullptr)
        cell->SetStyleReference(m_table.GetDocument()->GetStyleManager().CreateParagraphStyle(*layer.style.Resolve()));
      from_table = layer.paragraph;
      layer_serial = layer.serial;
    } else {
      from_table = used.paragraph_defaults;
      ApplyConditionalParagraphProperties(ctx, used, from_table);
      if (!from_table.IsEmpty() && m_table.GetDocument() != nullptr)
        cell->SetStyleReference(StyleFor(from_table, *m_table.GetDocument()));
      // Rows with exceptions do not use the stored layers, so their cells take a new number each,
      // even where the values agree.
      if (!from_table.IsEmpty()) layer_serial = ++m_state.table_style_layers;
    }
    // The layer of the table around is moved aside, not copied: it comes
    // back whole when the cell is done.
    std::optional<FlowParagraphProperties> saved_layer = std::move(m_state.table_style_paragraph);
    const UInt32 saved_layer_serial = m_state.table_style_layer;
    m_state.table_style_layer = layer_serial;
    if (from_table.IsEmpty()) m_state.table_style_paragraph.reset();
    else m_state.table_style_paragraph = std::move(from_table);

    const UInt8 saved_direction = m_state.text_direction;
    // ApplyCellLayout has set flags for values from the style as well. They are cleared and set
    // again from the cell's own w:tcPr, so that the flags mark direct formatting alone.
    cell->ClearLowCellFlags();
    if (tc_pr != nullptr) FlagCellOverrides(tc_pr, *cell);

    if (rp.repeated_header) {
      row.SetRowFlag(Layout::SimpleTableRow::IsHeader);
      row.SetRowFlag(Layout::SimpleTableRow::IsRepeatedHeader);
      if (compat15) row.SetRowFlag(Layout::SimpleTableRow::AttachedToNextRow);
    }
    if (rp.cannot_split) row.SetRowFlag(Layout::SimpleTableRow::CantSplitRow);
    // An explicit first-row choice marks the rows as a header without making them repeat on later
    // pages.
    if (ctx.in_header_rows && m_tableProps.look.first_row_explicit && m_tableProps.look.first_row)
      row.SetRowFlag(Layout::SimpleTableRow::IsHeader);
    if (rp.alignment != 0) m_table.GetOrCreateRowStyle(&row).SetHorizontalJustification(rp.alignment);

    Layout::SimpleGroup* group = nullptr;
    const CellContentControl saved_control = m_state.current_content_control;
    // A cell outside a control gets an empty one, so that it does not inherit the control of a
    // cell around this table.
    m_state.current_content_control = control.valid ? control : CellContentControl();
    try {
      if (bound && m_state.item_builder != nullptr) {
        // BuildBoundCell takes a plain function and a pointer, so what BuildCell needs travels in
        // this struct, and its result comes back in it. The struct lives on the stack: the
        // callback has to run before BuildBoundCell returns. If it is not run, `group` stays null,
        // which the check further down allows for.
        struct Job {
          FlowTableBuilder* self;
          Element* tc;
          const CellProperties* props;
          Layout::SimpleTableCell* cell;
          UInt32 index;
          Layout::SimpleTableRow* row;
          Layout::SimpleGroup* group = nullptr;
        } job{this, tc, &props, cell, cell_index, &row};
        m_state.item_builder->BuildBoundCell(*e, [](void* p) {
          Job& j = *static_cast<Job*>(p);
          j.group = j.self->BuildCell(*j.tc, *j.props, *j.cell, j.index, *j.row);
        }, &job);
        group = job.group;
      } else {
        group = BuildCell(*tc, props, *cell, cell_index, row);
      }
    } catch (...) {
      // The same values are put back after a cell that went well; here it is done for a caller
      // that catches the exception and goes on with the same state. The row's own values are left
      // to Restore.
      m_state.text_direction = saved_direction;
      m_state.current_content_control = saved_control;
      m_state.table_style_paragraph = std::move(saved_layer);
      m_state.table_style_layer = saved_layer_serial;
      throw;
    }
    m_state.current_content_control = saved_control;
    // A cell that one w:tc made, outside content controls, can be written
    // back as that w:tc while it stays as it was read.
    if (e == tc && !merged_across && !vertical_continuation && m_state.item_builder != nullptr)
      m_state.item_builder->LinkSource(cell, tc);
    if (group != nullptr) {
      for (Layout::iContentElement* c = group->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
        const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(c);
        // Anything other than a childless paragraph makes the row count as filled; a nested table
        // does so as well, since the cast gives null for it.
        if (p == nullptr || p->HasChildren()) {
          m_rowEmpty = false;
          break;
        }
      }
    }
    // Cells passed over above do not get here, so the index counts only cells that were built, and
    // column banding follows it.
    ++cell_index;
    m_gridColumn += static_cast<UInt32>(span);
    m_state.text_direction = saved_direction;
    m_state.table_style_paragraph = std::move(saved_layer);
    m_state.table_style_layer = saved_layer_serial;
  }
  // The skipped columns at the end start where the last built cell ended. If the row was cut at
  // the grid's limit there is no room left, and nothing is added.
  ApplyGridSkip(row, rp.grid_after, WidthSpec{2, rp.width_after / 20.0});
}

// Builds the content of one w:tc into a new group of `cell` and returns that group. The caller has
// set the paragraph layer and the content control in the state, and it also puts back the text
// direction, which is changed here.
Layout::SimpleGroup* FlowTableBuilder::BuildCell(Element& tc, const CellProperties& props, Layout::SimpleTableCell& cell,
                                                 UInt32 cell_index, Layout::SimpleTableRow& row) {
  Layout::SimpleGroup* group = cell.AddGroup(0, Layout::Where(-1));
  if (props.text_direction) {
    cell.SetTextDirection(*props.text_direction);
    m_state.text_direction = *props.text_direction;
  }
  struct Saved {
    bool in_cell, style_formatting, page_break, first_item;
    Layout::SimpleTableCell* cell;
    UInt32 index;
  } saved{m_state.in_table_cell, m_state.table_style_formatting, m_state.page_break_at_paragraph_start,
          m_state.first_item, m_state.current_cell, m_state.current_cell_index};
  m_state.in_table_cell = true;
  m_state.table_style_formatting = m_tableProps.style_has_paragraph_or_run_properties;
  m_state.current_cell = &cell;
  m_state.cell_counters.push_back(0);
  m_state.page_break_at_paragraph_start = false;
  m_state.first_item = false;
  m_state.current_cell_index = cell_index;
  m_state.cell_has_floating_object = false;

  // The fallback for a converter without an item builder: it makes plain text paragraphs and
  // nested tables.
  PlainWordItemBuilder plain(m_state);
  iWordItemBuilder& items = m_state.item_builder != nullptr ? *m_state.item_builder : plain;
  bool first = true;
  for (Element* child : tc.GetChildren()) {
    if (child->m_element_id == Name::tcPr) continue;
    // Remembered so that it can be told afterwards whether the item added exactly one element.
    const Layout::iContentElement* before = group->LastChild();
    try {
      items.BuildItem(*child, *group);
    } catch (const Common::Exception& error) {
      // The rest of this cell's content is dropped; the row goes on.
      m_state.warnings.push_back(std::string("A table cell's content was cut short: ") + error.GetMessage());
      break;
    }
    // A w:p that made exactly one paragraph stands for it, as in the body;
    // so does a w:tbl that made one table.
    if (child->m_element_id == Name::p || child->m_element_id == Name::tbl) {
      const Layout::iContentElement* made = group->LastChild();
      const bool kind = child->m_element_id == Name::p ? dynamic_cast<const Layout::SimpleParagraph*>(made) != nullptr
                                                       : dynamic_cast<const Layout::SimpleTable*>(made) != nullptr;
      // If the item added B and C after A, `made` is C but A is followed by B, so nothing is
      // linked: the source element may stand only for a single layout element.
      if (kind && (before == nullptr ? group->FirstChild() == made : before->GetNextSibling() == made))
        items.LinkSource(made, child);
    }
    // A page break cannot be kept inside a cell. One asked for by the first item of the row's
    // first cell becomes a break before the row; one from any other place is cleared and has no
    // effect.
    if (m_state.page_break_at_paragraph_start) {
      m_state.page_break_at_paragraph_start = false;
      if (first && m_gridColumn == (row.GetIndex() >= 0 ? m_gridColumn : 0) && cell_index == 0)
        row.SetRowFlag(Layout::SimpleTableRow::PageBreakBefore);
    }
    first = false;
  }
  if (Layout::iContentElement* last = group->LastChild()) {
    auto* p = dynamic_cast<Layout::SimpleParagraph*>(last);
    // A cell in the file ends with a paragraph even if that paragraph has no text. It is removed
    // when the cell hides its end mark, or when it only closes the cell after a nested table and
    // would add an empty line. A list item keeps its paragraph, since its number shows. With a
    // hidden mark the group may end up without children.
    if (p != nullptr && !p->HasChildren() && p->GetListItemInfo() == nullptr) {
      Layout::iContentElement* previous = nullptr;
      for (Layout::iContentElement* c = group->FirstChild(); c != nullptr && c != last; c = c->GetNextSibling()) previous = c;
      const bool after_table = previous != nullptr && Layout::IsA(previous, Layout::ElementKind::kTable);
      if (props.hide_mark || after_table) group->RemoveChild(last);
    }
  }
  if (m_state.do_not_vert_align_cell_with_sp && m_state.cell_has_floating_object) {
    // The flow cell has no vertical alignment of its own yet: the choice is
    // kept in the converter state for the cell's paragraphs.
  }
  // Back to the values of the cell around, if this table is nested; the counter pushed above is
  // taken off with them.
  m_state.in_table_cell = saved.in_cell;
  m_state.table_style_formatting = saved.style_formatting;
  m_state.page_break_at_paragraph_start = saved.page_break;
  m_state.first_item = saved.first_item;
  m_state.current_cell = saved.cell;
  m_state.current_cell_index = saved.index;
  m_state.cell_counters.pop_back();
  return group;
}

// ---------------------------------------------------------------- cell properties

void FlowTableBuilder::ApplyCellProperties(const Element* tc_pr, CellProperties& p, bool allows_cell_spacing,
                                           Warnings* warnings, const WordConverterState* state) {
  (void)allows_cell_spacing;
  // Lays one w:tcPr over `p`, as ReadTableProperties does for tables. It serves the style's cell
  // defaults, the style's regions and a cell's own properties alike, and values not given stay.
  if (tc_pr == nullptr) return;
  if (const Element* v = FirstChild(tc_pr, Name::vAlign)) {
    const UInt16 t = WordAccess::TokenVal<w::CT::VerticalJc>(v);
    // 1 is top, 2 centre and 3 bottom; other tokens count as top.
    p.vertical_alignment = t == Tok::bottom ? 3 : t == Tok::center ? 2 : 1;
  }
  ReadMarginSet(FirstChild(tc_pr, Name::tcMar), p.margins);
  ReadBorderSet(FirstChild(tc_pr, Name::tcBorders), p.borders, warnings, state);
  if (auto shading = ReadShadingColor(FirstChild(tc_pr, Name::shd), state)) p.shading = *shading;
  if (const Element* td = FirstChild(tc_pr, Name::textDirection))
    p.text_direction = OOXMLDeterminant::DetermineTextDirection(WordAccess::TokenVal<w::CT::TextDirection>(td));
  if (const Element* nw = FirstChild(tc_pr, Name::noWrap)) p.no_wrap = IsOn(nw);
  if (const Element* hm = FirstChild(tc_pr, Name::hideMark)) p.hide_mark = IsOn(hm);
}

void FlowTableBuilder::ApplyTableShading(CellProperties& p, const TableProperties& tp) {
  // The table's fill lies under its cells: a cell with a visible fill of its
  // own (direct or from the table style) keeps it, a clear one shows the table's.
  if (!tp.shading || (*tp.shading >> 24) == 0) return;
  // The top byte of a colour is its opacity: 0x00FFFFFF is clear and gives way to the table's
  // fill, while 0xFF00FF00 stays.
  if (!p.shading || (*p.shading >> 24) == 0) p.shading = tp.shading;
}

namespace {

// From the layout's side order to the index in the border record. The two orders differ, so a side
// must not be used as a record index directly.
constexpr Int32 kCellBorder[4] = {kWordBorderLeft, kWordBorderTop, kWordBorderRight, kWordBorderBottom};

// Whether a side's entry gives the cell a border (or hides one).
bool GivesSide(const WordBorderEntry& b) { return b.present && (b.width > 0 || b.none); }

// What of a cell's properties makes its border values: the four sides and
// the two diagonals that apply, the others as unset entries.
std::array<WordBorderEntry, 6> CellBorderSides(const CellProperties& p) {
  // Entries without effect, such as one that is present with a width of 0, are left out. Two cells
  // that look alike then compare as equal in ApplyCellLayout, whatever their properties said.
  std::array<WordBorderEntry, 6> sides{};
  for (Int32 side = 0; side < 4; ++side)
    if (GivesSide(p.borders[kCellBorder[side]])) sides[side] = p.borders[kCellBorder[side]];
  if (p.borders[kWordBorderTr2bl].present) sides[4] = p.borders[kWordBorderTr2bl];
  if (p.borders[kWordBorderTl2br].present) sides[5] = p.borders[kWordBorderTl2br];
  return sides;
}

// Padding, flags and hidden sides; the border values too when `edit_borders`.
void ApplyCellPropertiesToCell(Layout::SimpleTableCell& cell, const TableProperties& tp, const CellProperties& p,
                               bool edit_borders) {
  // Flow sides 0 left, 1 top, 2 right, 3 bottom; record indexes differ.
  static const Int32 kMargin[4] = {kWordMarginLeft, kWordMarginTop, kWordMarginRight, kWordMarginBottom};
  // Flag bits for left, top, right and bottom; bit 1 stands for the fill. FlagCellOverrides uses
  // the same bits.
  static const UInt8 kBit[4] = {2, 4, 8, 16};
  for (Int32 side : {3, 0, 1, 2}) {
    const WordMarginEntry& own = p.margins[kMargin[side]];
    const WordMarginEntry& table = tp.cell_margins[kMargin[side]];
    // The cell's own margin comes first, then the table's, then 0.
    const Int32 twips = own.present ? own.value : table.present ? table.value : 0;
    // Padding is kept in half twips, so 108 twips become 216. The doubling is done in 64 bits and
    // clamped, as the number comes from the file.
    cell.padding[side] = static_cast<Layout::Fwips>(std::clamp<Int64>(static_cast<Int64>(twips) * 2, -0x3FFFFFFF, 0x3FFFFFFF));
    const WordBorderEntry& b = p.borders[kCellBorder[side]];
    if (!GivesSide(b)) continue;
    cell.SetCellFlags(kBit[side]);
    // A "none" entry hides the side, and a given border makes it visible again, so both have to be
    // passed on.
    cell.SetBorderHidden(side, b.none);
    // With `edit_borders` off the caller gives the cell a finished set of borders right
    // afterwards; the flags, hidden sides and padding are not in that set and are still written
    // here.
    if (!b.none && edit_borders) {
      Layout::SimpleBorder& border = cell.EditBorders().GetBorder(side);
      border.SetThickness(b.width).SetColor(b.color).SetStyle(static_cast<UInt32>(b.style));
    }
  }
  const auto diagonal = [&cell](Int32 index, const WordBorderEntry& b) {
    if (!b.present) return;
    Layout::SimpleBorder& d = cell.EditBorders().GetDiagonal(index);
    if (b.none) d.SetThickness(0);
    else d.SetThickness(b.width).SetColor(b.color).SetStyle(static_cast<UInt32>(b.style));
  };
  if (edit_borders) {
    diagonal(0, p.borders[kWordBorderTr2bl]);
    diagonal(1, p.borders[kWordBorderTl2br]);
  }
  if (p.shading) {
    cell.SetCellFlags(1);
    if (edit_borders) cell.EditBorders().SetBackground(*p.shading);
  }
  if (p.no_wrap) cell.SetNoWrap(true);
}

}  // namespace

// BuildPositionalPrototypes uses this one: it writes the border values straight into the cell,
// without the sharing and the outward shift of ApplyCellLayout.
void FlowTableBuilder::ApplyCellPropertiesToLayout(Layout::SimpleTable&, Layout::SimpleTableCell& cell,
                                                   const TableProperties& tp, const CellProperties& p) {
  ApplyCellPropertiesToCell(cell, tp, p, true);
}

void FlowTableBuilder::ApplyCellLayout(Layout::SimpleTableCell& cell, const TableProperties& tp, const CellProperties& p) {
  // Editing each cell's borders would intern every cell's values anew:
  // most cells of a table have the borders of many others.
  const bool fresh = cell.GetBorders() == nullptr;
  const std::array<WordBorderEntry, 6> sides = CellBorderSides(p);
  if (fresh) {
    for (const SharedCellBorders& shared : m_sharedCellBorders) {
      // The fill is compared too, because it is stored as the background of the border values.
      if (shared.sides != sides || shared.shading != p.shading) continue;
      ApplyCellPropertiesToCell(cell, tp, p, false);
      cell.SetBorders(shared.values.get());
      return;
    }
  }
  ApplyCellPropertiesToCell(cell, tp, p, true);
  const Layout::SimpleBoxBorder* borders = cell.GetBorders();
  if (borders == nullptr) return;
  // Borders are drawn on the grid lines: the left and right ones move out
  // by half their widths.
  const Int32 left = Layout::iBorder::GetEffectiveWidth(borders->GetBorder(0)) / 2;
  const Int32 right = Layout::iBorder::GetEffectiveWidth(borders->GetBorder(2)) / 2;
  if (left != 0) cell.EditBorders().GetBorder(0).SetOffset(-left);
  if (right != 0) cell.EditBorders().GetBorder(2).SetOffset(right);
  // The list is searched from the start for each fresh cell, so its length is limited; past the
  // limit cells are simply edited one by one.
  if (!fresh || m_sharedCellBorders.size() >= kMaxSharedCellBorders || m_table.BorderManager() == nullptr) return;
  auto values = std::make_unique<Layout::FrugalBoxBorder>(*m_table.BorderManager());
  // Copied after the offsets were set, so a cell that takes these values later needs no shift of
  // its own.
  values->CopyFrom(cell.BoxBorderHandle());
  m_sharedCellBorders.push_back(SharedCellBorders{sides, p.shading, std::move(values)});
}

// Writes borders, indent, alignment and spacing to a style: the table's own, or that of a single
// row with exceptions. Borders that are not present leave the target as it is, whereas indent,
// alignment and spacing are written in any case.
void FlowTableBuilder::ApplyTableBoxProperties(Layout::SimpleTable&, Layout::SimpleTableStyle& target,
                                               const TableProperties& p) {
  static const Int32 kBorder[4] = {kWordBorderLeft, kWordBorderTop, kWordBorderRight, kWordBorderBottom};
  for (Int32 side = 0; side < 4; ++side) {
    const WordBorderEntry& b = p.borders[kBorder[side]];
    if (b.present) target.SetBorder(side, FlowBorder(b));
  }
  if (p.borders[kWordBorderInsideH].present) target.SetInnerBorder(0, FlowBorder(p.borders[kWordBorderInsideH]));
  if (p.borders[kWordBorderInsideV].present) target.SetInnerBorder(1, FlowBorder(p.borders[kWordBorderInsideV]));
  // The indent counts from the left edge, so a centred or right-aligned table has none.
  target.SetIndent(p.indentation && p.alignment == 1 ? *p.indentation : 0.0);
  target.SetHorizontalJustification(p.alignment);
  target.SetCellSpacing(p.cell_spacing.value_or(0.0));
}

void FlowTableBuilder::ApplyTableProperties(Layout::SimpleTable& table, const TableProperties& p) {
  static const Int32 kMargin[4] = {kWordMarginLeft, kWordMarginTop, kWordMarginRight, kWordMarginBottom};
  Layout::PaddingX4 padding;
  for (Int32 side = 0; side < 4; ++side) {
    const WordMarginEntry& m = p.cell_margins[kMargin[side]];
    // The same scale as the cells' padding: half twips, clamped. A margin not given becomes 0
    // here.
    padding[side] = m.present ? static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(m.value) * 2, -0x3FFFFFFF, 0x3FFFFFFF)) : 0;
  }
  table.SetDefaultCellPadding(padding);
  // The cells take the table's fill as their own; the table keeps it too,
  // for the gaps between spaced cells.
  if (p.shading && (*p.shading >> 24) != 0) table.SetBackgroundColor(*p.shading);
  // Without a left border entry the table gets a thin line with an opacity of 1 in 255, next to
  // invisible. An entry of "none" counts as present and leads past this.
  if (!p.borders[kWordBorderLeft].present) {
    Layout::SimpleBorder left;
    left.SetThickness(4).SetColor(0x01FFFFFF).SetStyle(0);
    table.TableStyle().SetBorder(0, left);
  }
  ApplyTableBoxProperties(table, table.TableStyle(), p);
}

// Marks which sides and whether the fill come from the cell's own w:tcPr. The element's presence
// counts, not its value, so a border of "none" is marked too. "start" and "end" are taken as left
// and right.
void FlowTableBuilder::FlagCellOverrides(const Element* tc_pr, Layout::SimpleTableCell& cell) {
  if (tc_pr == nullptr) return;
  if (FirstChild(tc_pr, Name::shd) != nullptr) cell.SetCellFlags(1);
  if (const Element* b = FirstChild(tc_pr, Name::tcBorders)) {
    if (FirstChild(b, Name::left) != nullptr || FirstChild(b, Name::start) != nullptr) cell.SetCellFlags(2);
    if (FirstChild(b, Name::right) != nullptr || FirstChild(b, Name::end) != nullptr) cell.SetCellFlags(8);
    if (FirstChild(b, Name::bottom) != nullptr) cell.SetCellFlags(16);
    if (FirstChild(b, Name::top) != nullptr) cell.SetCellFlags(4);
  }
}

// ---------------------------------------------------------------- conditional formatting

void FlowTableBuilder::ComputeRegions(CellRegionContext& c) const {
  // Gives the cell at most one row region, one column region and one corner. An edge wins over
  // banding, and the first row or column over the last, so in a table of one row the first-row
  // format applies when both are on. The look is the table's own, also in rows with exceptions.
  const TableLook& look = m_tableProps.look;
  c.row_region = kRegionNone;
  if (c.in_header_rows && look.first_row) {
    c.row_region = kRegionFirstRow;
  } else if (c.is_last_row && look.last_row) {
    c.row_region = kRegionLastRow;
  } else if (look.horizontal_banding && look.row_band_size != 0) {
    // Bands are counted from the first row below the header. With one header row and a band size
    // of 2, rows 1 and 2 are in the first band, rows 3 and 4 in the second, and row 5 in the first
    // again.
    const Int64 base = look.first_row ? m_headerRowCount : 0;
    const Int64 n = (static_cast<Int64>(c.row_index) - base) / look.row_band_size;
    c.row_region = n % 2 == 0 ? kRegionBand1Horz : kRegionBand2Horz;
  }
  c.column_region = kRegionNone;
  if (c.is_first_cell && look.first_column) {
    c.column_region = kRegionFirstCol;
  } else if (c.is_last_cell && look.last_column) {
    c.column_region = kRegionLastCol;
  } else if (look.vertical_banding && look.column_band_size != 0) {
    // Column bands count cells, not grid columns, and leave out a formatted first column. With a
    // band size of 1 the second cell starts the first band.
    const Int64 n = (static_cast<Int64>(c.cell_index) - (look.first_column ? 1 : 0)) / look.column_band_size;
    c.column_region = n % 2 == 0 ? kRegionBand1Vert : kRegionBand2Vert;
  }
  c.corner_region = kRegionNone;
  if (c.in_header_rows) {
    if (c.is_first_cell && look.nw_cell) c.corner_region = kRegionNwCell;
    else if (c.is_last_cell && look.ne_cell) c.corner_region = kRegionNeCell;
  }
  // The bottom corners come into play only if no top corner was found, so in a single row the top
  // ones have the first choice.
  if (c.corner_region == kRegionNone && c.is_last_row) {
    if (c.is_first_cell && look.sw_cell) c.corner_region = kRegionSwCell;
    else if (c.is_last_cell && look.se_cell) c.corner_region = kRegionSeCell;
  }
}

void FlowTableBuilder::ApplyConditionalProperties(CellProperties& props, const CellRegionContext& ctx,
                                                  const TableProperties& tp) const {
  // Region indexes, weakest first: where two regions give the same value, the later one in this
  // list stays. The regions array must have an entry for each of them.
  static const Int32 kOrder[13] = {12, 6, 7, 4, 5, 3, 2, 1, 0, 11, 10, 9, 8};
  for (Int32 region : kOrder) {
    const TableStyleRegion& r = tp.regions[region];
    if (!r.cell) continue;
    if (region == ctx.row_region || region == ctx.column_region || region == ctx.corner_region || region == kRegionWholeTable)
      ApplyCellConditionalFormat(props, *r.cell, ctx, region);
  }
}

// Lays one region over the cell's properties. Most values carry over as they are; the borders
// depend on where the cell lies in the region, since a region has outer borders for its rim and
// inside ones for the lines between its cells.
void FlowTableBuilder::ApplyCellConditionalFormat(CellProperties& props, const CellProperties& region,
                                                  const CellRegionContext& ctx, Int32 kind) const {
  if (region.shading) props.shading = region.shading;
  if (region.vertical_alignment) props.vertical_alignment = region.vertical_alignment;
  if (region.text_direction) props.text_direction = region.text_direction;
  for (size_t i = 0; i < 4; ++i)
    if (region.margins[i].present) props.margins[i] = region.margins[i];
  if (region.borders[kWordBorderTl2br].present) props.borders[kWordBorderTl2br] = region.borders[kWordBorderTl2br];
  if (region.borders[kWordBorderTr2bl].present) props.borders[kWordBorderTr2bl] = region.borders[kWordBorderTr2bl];

  // Says which border of the region goes to each edge of the cell, with -1 leaving an edge alone.
  // Edges here follow the order of the border record (left, right, top, bottom), not the layout's
  // side order.
  Int32 source[4] = {kWordBorderLeft, kWordBorderRight, kWordBorderTop, kWordBorderBottom};
  const bool column_kind = kind == kRegionFirstCol || kind == kRegionLastCol || kind == kRegionBand1Vert || kind == kRegionBand2Vert;
  const bool row_kind = kind == kRegionFirstRow || kind == kRegionLastRow || kind == kRegionBand1Horz || kind == kRegionBand2Horz;
  if (column_kind) {
    // In a column region the line between two cells is given once, as the bottom of the upper one.
    // Over three rows the first cell takes the top and inside lines, the middle one just the
    // inside line at its bottom, and the last one the bottom line.
    source[2] = ctx.in_header_rows ? kWordBorderTop : -1;
    source[3] = ctx.is_last_row ? kWordBorderBottom : kWordBorderInsideH;
  } else if (row_kind) {
    // In a row region the left and right borders belong to the ends of the row; between cells the
    // inside vertical line is used.
    source[0] = ctx.is_first_cell ? kWordBorderLeft : kWordBorderInsideV;
    source[1] = ctx.is_last_cell ? kWordBorderRight : kWordBorderInsideV;
    // From mode 15 on, several header rows count as one block: the top line goes to its first row,
    // the bottom line to its last, and inside lines lie between. In older modes each header row
    // has the top and bottom lines itself.
    if (kind == kRegionFirstRow && m_state.compatibility_mode > 14) {
      source[2] = ctx.row_index == 0 ? kWordBorderTop : kWordBorderInsideH;
      source[3] = ctx.row_index + 1 == m_headerRowCount ? kWordBorderBottom : kWordBorderInsideH;
    }
    // A band's inside horizontal line (often "nil") is the line between its
    // row and the next one inside the table: without it the table's own
    // inner lines would stay drawn between banded rows that the style leaves
    // open, and each row would grow by their width.
    if (kind == kRegionBand1Horz || kind == kRegionBand2Horz) {
      if (!region.borders[kWordBorderTop].present && ctx.row_index > 0) source[2] = kWordBorderInsideH;
      if (!region.borders[kWordBorderBottom].present && !ctx.is_last_row) source[3] = kWordBorderInsideH;
    }
  }
  for (Int32 edge = 0; edge < 4; ++edge) {
    if (source[edge] < 0) continue;
    const WordBorderEntry& b = region.borders[source[edge]];
    // An entry of "none" is present as well, so a region can take away a border that a weaker one
    // gave.
    if (b.present) props.borders[edge] = b;
  }
}

UInt32 FlowTableBuilder::ConditionalParagraphRegions(const CellRegionContext& ctx, const TableProperties& tp) const {
  // The same choice as below; each region its own bit, the order of the
  // merge follows from which they are.
  if (!m_collectedConditional && !tp.has_conditional_formatting) return 0;
  UInt32 bits = 0;
  const auto add = [&bits](Int32 region) { bits |= UInt32{1} << static_cast<UInt32>(region); };
  if (ctx.column_region == kRegionBand1Vert || ctx.column_region == kRegionBand2Vert) add(ctx.column_region);
  if (ctx.row_region == kRegionBand1Horz || ctx.row_region == kRegionBand2Horz) add(ctx.row_region);
  // The look is not asked here or in the merge below: regions it turns off were emptied before the
  // rows were built, so merging them changes nothing.
  if (ctx.is_first_cell) add(kRegionFirstCol);
  if (ctx.is_last_cell) add(kRegionLastCol);
  if (ctx.in_header_rows) add(kRegionFirstRow);
  if (ctx.is_last_row) add(kRegionLastRow);
  if (ctx.in_header_rows && ctx.is_first_cell) add(kRegionNwCell);
  else if (ctx.in_header_rows && ctx.is_last_cell) add(kRegionNeCell);
  else if (ctx.is_first_cell && ctx.is_last_row) add(kRegionSwCell);
  else if (ctx.is_last_cell && ctx.is_last_row) add(kRegionSeCell);
  // BuildRow finds stored layers by this mask. The choice has to stay in step with
  // ApplyConditionalParagraphProperties; a region added there alone would let cells of different
  // formatting share one layer.
  return bits;
}

void FlowTableBuilder::ApplyConditionalParagraphProperties(const CellRegionContext& ctx, const TableProperties& tp,
                                                           FlowParagraphProperties& paragraph) const {
  if (!m_collectedConditional && !tp.has_conditional_formatting) return;
  // Weakest first: banded columns, banded rows, the first and last column,
  // the header and last row, then the corner cells.
  std::vector<Int32> regions;
  if (ctx.column_region == kRegionBand1Vert || ctx.column_region == kRegionBand2Vert) regions.push_back(ctx.column_region);
  if (ctx.row_region == kRegionBand1Horz || ctx.row_region == kRegionBand2Horz) regions.push_back(ctx.row_region);
  if (ctx.is_first_cell) regions.push_back(kRegionFirstCol);
  if (ctx.is_last_cell) regions.push_back(kRegionLastCol);
  if (ctx.in_header_rows) regions.push_back(kRegionFirstRow);
  if (ctx.is_last_row) regions.push_back(kRegionLastRow);
  if (ctx.in_header_rows && ctx.is_first_cell) regions.push_back(kRegionNwCell);
  else if (ctx.in_header_rows && ctx.is_last_cell) regions.push_back(kRegionNeCell);
  else if (ctx.is_first_cell && ctx.is_last_row) regions.push_back(kRegionSwCell);
  else if (ctx.is_last_cell && ctx.is_last_row) regions.push_back(kRegionSeCell);
  // Later regions override earlier ones. For the first cell of a header row the order is first
  // column, first row, top left corner, so a bold setting of the corner wins over both edges.
  for (Int32 region : regions) {
    const TableStyleRegion& r = tp.regions[region];
    if (r.paragraph) paragraph.MergeFrom(*r.paragraph);
    if (r.run) paragraph.run.MergeFrom(*r.run);
  }
}

// Sets up the table's 13 prototype cells, one for each place a cell can have in the table and one
// plain one, with the formatting the style gives there. They go through the same layers as real
// cells, without the properties of any w:tcPr in a cell.
void FlowTableBuilder::BuildPositionalPrototypes() {
  struct Proto {
    Int32 region;
    bool header, first, last_cell, last_row;
  };
  // The position in this list is the prototype's index in the layout table, and the tests on `i`
  // below count on it too, so entries must not change places.
  static const Proto kProtos[13] = {
      {kRegionNwCell, true, true, false, false},  {kRegionNeCell, true, false, true, false},
      {kRegionSwCell, false, true, false, true},  {kRegionSeCell, false, false, true, true},
      {kRegionFirstRow, true, false, false, false}, {kRegionLastRow, false, false, false, true},
      {kRegionFirstCol, false, true, false, false}, {kRegionLastCol, false, false, true, false},
      {kRegionBand2Vert, false, false, false, false}, {kRegionBand1Vert, false, false, false, false},
      {kRegionBand2Horz, false, false, false, false}, {kRegionBand1Horz, false, false, false, false},
      {kRegionNone, false, false, false, false}};
  const TableLook& look = m_tableProps.look;
  const auto& regions = m_tableProps.regions;
  for (Int32 i = 0; i < 13; ++i) {
    const Proto& p = kProtos[i];
    CellRegionContext ctx;
    ctx.in_header_rows = p.header;
    ctx.is_first_cell = p.first;
    ctx.is_last_cell = p.last_cell;
    ctx.is_last_row = p.last_row;
    // Indexes 0 to 3 are corners, 4, 5, 10 and 11 rows, and 6 to 9 columns. Only the prototype's
    // own region is set, so a corner does not also take the cell format of its row or column.
    if (i < 4) ctx.corner_region = p.region;
    else if (i == 4 || i == 5 || i == 10 || i == 11) ctx.row_region = p.region;
    else if (i >= 6 && i <= 9) ctx.column_region = p.region;
    bool enabled = false;
    switch (i) {
      // A corner is on when the style still gives it cell formatting; corners the look turns off
      // have lost theirs by now. The last prototype matches no case and stays off.
      case 0: case 1: case 2: case 3: enabled = regions[p.region].cell.has_value(); break;
      case 4: enabled = look.first_row; break;
      case 5: enabled = look.last_row; break;
      case 6: enabled = look.first_column; break;
      case 7: enabled = look.last_column; break;
      case 8: case 9: enabled = look.vertical_banding; break;
      case 10: case 11: enabled = look.horizontal_banding; break;
      default: break;
    }
    Layout::SimplePositionalPrototypeCell* proto = m_table.PositionalPrototype(i);
    if (proto == nullptr) continue;
    proto->SetEnabled(enabled);
    CellProperties props = m_cellDefaults;
    ApplyConditionalProperties(props, ctx, m_tableProps);
    ApplyTableShading(props, m_tableProps);
    ApplyCellPropertiesToLayout(m_table, proto->AsTableCell(), m_tableProps, props);
    // Starts from empty properties and not from the style's paragraph defaults as cells do, so a
    // prototype holds just what the regions give.
    FlowParagraphProperties paragraph;
    ApplyConditionalParagraphProperties(ctx, m_tableProps, paragraph);
    if (!paragraph.IsEmpty() && m_table.GetDocument() != nullptr)
      proto->SetStyleReference(StyleFor(paragraph, *m_table.GetDocument()));
    // A prototype that is off keeps its values but no flags saying that it sets them.
    if (!enabled) proto->ClearLowCellFlags();
  }
}

}  // namespace OOXML
}  // namespace kyv
