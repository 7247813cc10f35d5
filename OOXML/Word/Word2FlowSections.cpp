// The Word converter's sections: page set-up of every section record,
// columns, page numbering, and the header and footer stories.
#include <algorithm>
#include <limits>
#include <cmath>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Base/EnumValueTable.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Common/OfficeUtilities.h"
#include "OOXML/Common/WordBorders.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Word/Word2FlowModel.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {

namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

// Twips into the flow's 1/40 point, bounded to a sane page.
Int32 TwipsToFwips(Int64 twips) { return static_cast<Int32>(std::clamp<Int64>(twips, -31680 * 2, 31680 * 2) * 2); }

bool InsideTable(const Element* e) {
  for (const Element* p = e->GetParent(); p != nullptr; p = p->GetParent())
    if (p->m_element_id == Name::tbl) return true;
  return false;
}

// The character grid's spacing of a sectPr in points, whole 1/20 points
// (charSpace is in 1/4096 point); 0 without a grid of characters.
double GridCharacterSpacing(const Element* sect) {
  const auto* grid = WordAccess::FirstChildAs<w::CT::DocGrid>(sect, Name::docGrid);
  if (grid == nullptr || !grid->m_type.IsSet() || !grid->m_charSpace.IsSet()) return 0;
  const UInt16 type = grid->m_type.Get();
  if (type != Tok::linesAndChars && type != Tok::snapToChars) return 0;
  const Int64 space = std::clamp<Int64>(grid->m_charSpace.Get(), -4096 * 100, 4096 * 100);
  return std::round(static_cast<double>(space) * 20.0 / 4096.0) * 0.05;
}

// w:footnotePr or w:endnotePr onto a section's note properties.
void ReadNoteProperties(const Element* pr, Layout::FootnoteEndnoteProperties& props) {
  if (pr == nullptr) return;
  using P = Layout::FootnoteEndnoteProperties;
  if (const auto* fmt = WordAccess::FirstChildAs<w::CT::NumFmt>(pr, Name::numFmt); fmt != nullptr && fmt->m_val.IsSet())
    props.number_format = WordNumberFormatToFlow(fmt->m_val.Get());
  if (auto start = WordAccess::DecimalValue(FirstChild(pr, Name::numStart)))
    props.numbering_start = std::clamp(*start, 0, 1000000);
  if (const auto* restart = WordAccess::FirstChildAs<w::CT::NumRestart>(pr, Name::numRestart)) {
    const UInt16 v = restart->m_val.Get();
    props.restart = v == Tok::eachPage ? P::kPerPage : v == Tok::eachSect ? P::kPerSection : P::kContinuous;
  }
  if (const Element* pos = FirstChild(pr, Name::pos)) {
    const UInt16 v = WordAccess::TokenVal<w::CT::FtnPos>(pos) != 0 ? WordAccess::TokenVal<w::CT::FtnPos>(pos)
                                                                   : WordAccess::TokenVal<w::CT::EdnPos>(pos);
    if (v == Tok::beneathText) props.position = P::kBeneathText;
    else if (v == Tok::pageBottom) props.position = P::kPageBottom;
    else if (v == Tok::sectEnd) props.position = P::kSectionEnd;
    else if (v == Tok::docEnd) props.position = P::kDocumentEnd;
  }
}

// w:pgBorders onto the section node's own borders, which the layout draws
// as the page border. Widths and offsets are 1/40 point; an offset reaches
// the middle of the line, inwards from the page edge or outwards from the
// text. The names of art borders (drawn as plain bands) go to arts.
void ReadPageBorders(const w::CT::PageBorders* borders, Layout::DocumentSection& section, const WordConverterState& state,
                     std::vector<std::string>& arts) {
  section.SetBorders(nullptr);
  section.border_area = 0;
  section.border_rule = 3;
  section.border_behind = false;
  if (borders == nullptr) return;
  const bool from_page = borders->m_offsetFrom.IsSet() && borders->m_offsetFrom.Get() == Tok::page;
  static const std::pair<UInt16, Int32> kSides[] = {{Name::top, 1}, {Name::left, 0}, {Name::bottom, 3}, {Name::right, 2}};
  bool any = false;
  for (const auto& [name, side] : kSides) {
    const auto* line = dynamic_cast<const w::CT::Border*>(FirstChild(borders, name));
    if (line == nullptr) continue;
    const WordBorderEntry entry = ReadWordBorder(line, nullptr, &state);
    if (entry.none || entry.width <= 0) continue;
    if (IsWordArtBorder(line->m_val.Get())) arts.push_back(EnumToToken(line->m_val.Get()).ToStdString());
    // w:space is in points, at most 31 as Word keeps it.
    const Int64 space = line->m_space.IsSet() ? std::min<Int64>(line->m_space.Get(), 31) : 0;
    const Int64 distance = space * 40 + entry.width / 2;
    section.EditBorders()
        .GetBorder(side)
        .SetThickness(entry.width)
        .SetColor(entry.color)
        .SetStyle(static_cast<UInt32>(entry.style))
        .SetOffset(static_cast<Int32>(from_page ? -distance : distance));
    any = true;
  }
  if (!any) return;
  section.border_area = from_page ? 1 : 3;
  if (borders->m_display.IsSet()) {
    const UInt16 display = borders->m_display.Get();
    section.border_rule = display == Tok::firstPage ? 1 : display == Tok::notFirstPage ? 2 : 3;
  }
  section.border_behind = borders->m_zOrder.IsSet() && borders->m_zOrder.Get() == Tok::back;
}

}  // namespace

double Word2FlowConverter::CharacterGridSpacing() {
  const Int32 index = m_section_index - 1;
  if (index < 0 || index >= static_cast<Int32>(m_section_records.size())) return 0;
  if (m_character_grid.size() != m_section_records.size())
    m_character_grid.assign(m_section_records.size(), std::numeric_limits<double>::quiet_NaN());
  double& spacing = m_character_grid[static_cast<size_t>(index)];
  if (!std::isnan(spacing)) return spacing;
  spacing = GridCharacterSpacing(m_section_records[static_cast<size_t>(index)]);
  return spacing;
}

double Word2FlowConverter::LineGridPitch() const {
  const Int32 index = m_section_index - 1;
  if (index < 0 || index >= static_cast<Int32>(m_section_records.size())) return 0;
  const auto* grid = WordAccess::FirstChildAs<w::CT::DocGrid>(m_section_records[static_cast<size_t>(index)], Name::docGrid);
  if (grid == nullptr || !grid->m_type.IsSet() || !grid->m_linePitch.IsSet()) return 0;
  const UInt16 type = grid->m_type.Get();
  if (type != Tok::lines && type != Tok::linesAndChars && type != Tok::snapToChars) return 0;
  // Pitches from 1 to 1584 points (the page's limit); others are none.
  const Int64 pitch = grid->m_linePitch.Get();
  return pitch >= 20 && pitch <= 31680 ? static_cast<double>(pitch) * 0.05 : 0;
}

void Word2FlowConverter::SnapLinesToGrid(Layout::StyleRef<Layout::iParagraphStyle>& style,
                                         const FlowParagraphProperties& props) {
  // Body text only, and only lines of automatic height: exact and minimum
  // heights keep theirs, as do paragraphs that leave the grid.
  if (!InMainStory() || m_shared_ctx.m_in_textbox || !props.snap_to_grid.value_or(true)) return;
  const double pitch = LineGridPitch();
  const Layout::iParagraphStyle* current = style.Resolve();
  if (pitch <= 0 || current == nullptr) return;
  const Int32 mode = current->GetLineHeightMode();
  if (mode != 0 && mode != 1) return;
  // A single line is one pitch; a multiple spacing takes that many pitches.
  const double multiple = current->GetLineHeightMultiple();
  const double step = pitch * (std::isfinite(multiple) && multiple > 1 ? std::min(multiple, 132.0) : 1.0);
  Layout::StyleRef<Layout::iParagraphStyle> own = m_flowdoc->GetStyleManager().CreateParagraphStyle(*current);
  own->SetLineHeightExactly(step);
  own->SetLineHeightMultiple(1.0);
  own->SetLineHeightMode(4);
  style = own;
}

double Word2FlowConverter::GridBaseFontSize() {
  if (m_grid_base_size < 0) {
    const Layout::StyleRef<Layout::iParagraphStyle> normal = FlowParagraphStyle(StringRef(m_default_paragraph_style_id));
    const Layout::iParagraphStyle* base = normal.Resolve() != nullptr ? normal.Resolve() : m_flowdoc->GetDefaultParagraphStyle();
    m_grid_base_size = base != nullptr ? base->GetFontSize() : 10;
  }
  return m_grid_base_size;
}

void Word2FlowConverter::PopulateSectionProperties() {
  const size_t count = m_bodies.size();
  // A body's own section properties describe its last section; one without
  // its own takes the nearest later body's.
  std::vector<Element*> last(count, nullptr);
  for (size_t b = count; b-- > 0;) {
    last[b] = WordAccess::LastChild(m_bodies[b], Name::sectPr);
    if (last[b] == nullptr && b + 1 < count) last[b] = last[b + 1];
  }
  // Each body of a document with several that holds content ends a section
  // (the walk starts a new one at the next such body); an empty body makes
  // no page. Without content anywhere the first body is walked alone.
  m_section_records.clear();
  std::vector<bool> walked(count, false);
  for (size_t b = 0; b < count; ++b) {
    const size_t first_record = m_section_records.size();
    bool content = false;
    for (XML::DescendantIterator it(m_bodies[b]); !it.AtEnd(); it.Next()) {
      Element* e = it.Current();
      const UInt16 id = e->m_element_id;
      if (id == Name::p || id == Name::tbl || id == Name::sdt || id == Name::altChunk) content = true;
      if (id != Name::sectPr) continue;
      const Element* parent = e->GetParent();
      if (parent != nullptr && parent->m_element_id == Name::pPr && !InsideTable(e)) m_section_records.push_back(e);
    }
    if (!content) {
      m_section_records.resize(first_record);
      continue;
    }
    walked[b] = true;
    m_section_records.push_back(last[b]);
  }
  if (m_section_records.empty() && count > 0) {
    walked[0] = true;
    m_section_records.push_back(last[0]);
  }
  m_next_body.assign(count, count);
  m_first_body = count;
  for (size_t b = count; b-- > 0;) {
    if (b + 1 < count) m_next_body[b] = walked[b + 1] ? b + 1 : m_next_body[b + 1];
    if (walked[b]) m_first_body = b;
  }
}

void Word2FlowConverter::ApplySectionProperties(Int32 index, Layout::DocumentSection& section) {
  Element* sect = index >= 0 && index < static_cast<Int32>(m_section_records.size()) ? m_section_records[index] : nullptr;
  Layout::SimpleSectionDescription& d = m_pagination->SectionDescriptionFor(&section);
  // The write-back takes what it does not model (the document grid, text
  // direction) from here.
  m_linkback->Link(&section, sect);
  // US Letter with one-inch margins when the section says nothing.
  Int64 width = 12240, height = 15840;
  PageMarginsRecord margins;
  margins.left = margins.right = margins.top = margins.bottom = 1440;
  margins.header = margins.footer = 720;
  if (const auto* sz = WordAccess::FirstChildAs<w::CT::PageSz>(sect, Name::pgSz)) {
    if (auto w = WordAccess::TwipsOf(sz->m_w); w && *w > 0) width = *w;
    if (auto h = WordAccess::TwipsOf(sz->m_h); h && *h > 0) height = *h;
    // A landscape page given with portrait numbers is turned.
    if (sz->m_orient.IsSet() && sz->m_orient.Get() == Tok::landscape && width < height) std::swap(width, height);
  }
  width = std::clamp<Int64>(width, 720, 31680 * 5);
  height = std::clamp<Int64>(height, 720, 31680 * 5);
  ReadPageMargins(margins, FirstChild(sect, Name::pgMar));
  Int64 left = std::max<Int64>(0, margins.left.value_or(1440)), right = std::max<Int64>(0, margins.right.value_or(1440));
  // A negative top or bottom margin keeps the body fixed at its magnitude.
  Int64 top = margins.top.value_or(1440), bottom = margins.bottom.value_or(1440);
  d.body_area_fixed = top < 0 || bottom < 0;
  top = top < 0 ? -top : top;
  bottom = bottom < 0 ? -bottom : bottom;
  // The binding gutter widens the left margin, or the top one when the
  // settings say so.
  if (const auto* mar = WordAccess::FirstChildAs<w::CT::PageMar>(sect, Name::pgMar)) {
    if (const auto gutter = WordAccess::TwipsOf(mar->m_gutter); gutter && *gutter > 0) {
      if (m_word.gutter_at_top) top += *gutter;
      else left += *gutter;
    }
  }
  // Margins that leave no room are shrunk to leave a tenth of the page.
  if (left + right > width * 9 / 10) left = right = width / 20;
  if (top + bottom > height * 9 / 10) top = bottom = height / 20;
  // A section of another page size than the one before starts a page of
  // its own, whatever its break says.
  const bool new_page_size =
      index > 0 && (m_page_geometry.width_twips != static_cast<Int32>(width) || m_page_geometry.height_twips != static_cast<Int32>(height));
  m_page_geometry.width_twips = static_cast<Int32>(width);
  m_page_geometry.height_twips = static_cast<Int32>(height);
  m_page_geometry.margins_twips = {static_cast<Int32>(std::min<Int64>(left, width)), static_cast<Int32>(std::min<Int64>(top, height)),
                                   static_cast<Int32>(std::min<Int64>(right, width)), static_cast<Int32>(std::min<Int64>(bottom, height))};
  d.page_width = TwipsToFwips(width);
  d.page_height = TwipsToFwips(height);
  d.margins[0] = TwipsToFwips(left);
  d.margins[1] = TwipsToFwips(top);
  d.margins[2] = TwipsToFwips(right);
  d.margins[3] = TwipsToFwips(bottom);
  d.header_margin = TwipsToFwips(std::clamp<Int64>(margins.header.value_or(720), 0, height / 2));
  d.footer_margin = TwipsToFwips(std::clamp<Int64>(margins.footer.value_or(720), 0, height / 2));
  if (const auto* pn = WordAccess::FirstChildAs<w::CT::PageNumber>(sect, Name::pgNumType)) {
    if (pn->m_start.IsSet()) d.first_page_number = std::clamp(pn->m_start.Get(), -1000000, 1000000);
    if (pn->m_fmt.IsSet()) d.page_number_format = WordNumberFormatToFlow(pn->m_fmt.Get());
    // Page numbers led by the number of the last heading of that level.
    if (pn->m_chapStyle.IsSet() && pn->m_chapStyle.Get() >= 1 && pn->m_chapStyle.Get() <= 9) {
      d.SetChapterStyle(pn->m_chapStyle.Get());
      // A footer's number is laid out before its page's headings: a
      // counting pass tells the page's first one.
      SetUsesTotalPages();
      const UInt16 sep = pn->m_chapSep.IsSet() ? pn->m_chapSep.Get() : 0;
      d.chapter_separator = sep == Tok::period ? 1 : sep == Tok::colon ? 2 : sep == Tok::emDash ? 3 : sep == Tok::enDash ? 4 : 0;
    }
  }
  // The character grid's spacing, in whole 1/20 points (charSpace is in
  // 1/4096 point); East Asian runs are widened to it as they are built.
  d.grid_char_space = static_cast<Layout::Fwips>(std::lround(GridCharacterSpacing(sect) * 40));
  // The layout ends lines on the grid's cells, of the same pitch.
  if (d.grid_char_space != 0) m_flowdoc->SetGridBaseFontSize(GridBaseFontSize());
  // Columns.
  section.columns.clear();
  if (const auto* cols = WordAccess::FirstChildAs<w::CT::Columns>(sect, Name::cols)) {
    SectionColumnsRecord record;
    ReadColumns(record, cols);
    const bool separator = cols->m_sep.IsSet() && cols->m_sep.IsTrue();
    const bool equal = !cols->m_equalWidth.IsSet() || cols->m_equalWidth.IsTrue() || record.columns.empty();
    const Int32 count = std::clamp(record.number.value_or(1), 1, 45);
    if (count > 1 || !equal) {
      if (equal) {
        for (Int32 i = 0; i < count; ++i)
          section.columns.push_back({0, i + 1 < count ? TwipsToFwips(record.space.value_or(720)) : 0, separator});
      } else {
        for (size_t i = 0; i < record.columns.size() && i < 45; ++i)
          section.columns.push_back({TwipsToFwips(std::max(0, record.columns[i].width.value_or(0))),
                                     TwipsToFwips(std::max(0, record.columns[i].space_after.value_or(0))), separator});
      }
    }
  }
  // How the section starts.
  section.page_break_type = 1;
  if (const auto* type = WordAccess::FirstChildAs<w::CT::SectType>(sect, Name::type); type != nullptr && !new_page_size) {
    switch (type->m_val.Get()) {
      case Tok::continuous: section.page_break_type = 4; break;
      case Tok::evenPage: section.page_break_type = 3; break;
      case Tok::oddPage: section.page_break_type = 2; break;
      case Tok::nextColumn: section.page_break_type = 5; break;
      default: break;
    }
  }
  // Line numbers, when the section counts its lines by some step. The file
  // gives the number before the first line.
  if (const auto* ln = WordAccess::FirstChildAs<w::CT::LineNumber>(sect, Name::lnNumType); ln != nullptr && ln->m_countBy.IsSet()) {
    Layout::LineNumbering* numbering = section.GetOrCreateLineNumbering();
    numbering->count_by = std::max<Int64>(1, ln->m_countBy.Get());
    numbering->start = std::clamp<Int64>(ln->m_start.IsSet() ? ln->m_start.Get() : 0, 0, INT32_MAX - 1) + 1;
    numbering->distance = TwipsToFwips(std::clamp<Int64>(WordAccess::TwipsOf(ln->m_distance).value_or(360), 0, 31680));
    numbering->restart = Layout::LineNumbering::kPerPage;
    if (ln->m_restart.IsSet()) {
      const UInt16 restart = ln->m_restart.Get();
      if (restart == Tok::continuous) numbering->restart = Layout::LineNumbering::kContinuous;
      else if (restart == Tok::newSection) numbering->restart = Layout::LineNumbering::kPerSection;
    }
  }
  std::vector<std::string> arts;
  ReadPageBorders(WordAccess::FirstChildAs<w::CT::PageBorders>(sect, Name::pgBorders), section, m_word, arts);
  // The art's pictures are not drawn; a band of its width and colour
  // stands for them, and the run log names what was replaced.
  for (const std::string& art : arts)
    Warn("The art page border \"" + art + "\" is drawn as a plain line of its width and colour.");
  // Right-to-left sections order their columns from the right.
  section.right_to_left = WordAccess::IsOn(FirstChild(sect, Name::bidi));
  // The page's text stands at the top, in the middle or at the bottom of
  // the body area, or ("both") spreads over it between its paragraphs.
  section.vertical_justification = 1;
  if (const Element* v = FirstChild(sect, Name::vAlign)) {
    const UInt16 t = WordAccess::TokenVal<w::CT::VerticalJc>(v);
    section.vertical_justification = t == Tok::center ? 2 : t == Tok::bottom ? 3 : t == Tok::both ? 4 : 1;
  }
  if (index == 0) m_pagination->SetDefaultSectionDescription(d);
  // Note numbering: the document's settings, then the section's own.
  for (const bool endnotes : {false, true}) {
    const UInt16 name = endnotes ? Name::endnotePr : Name::footnotePr;
    const Element* document_wide = FirstChild(m_model->settings, name);
    const Element* own = FirstChild(sect, name);
    if (document_wide == nullptr && own == nullptr) continue;
    Layout::FootnoteEndnoteProperties& props =
        endnotes ? *section.GetOrCreateEndnoteProperties() : *section.GetOrCreateFootnoteProperties();
    ReadNoteProperties(document_wide, props);
    ReadNoteProperties(own, props);
  }
  // Headers and footers: the section's own, else the previous section's.
  const bool title_page = WordAccess::IsOn(FirstChild(sect, Name::titlePg));
  std::map<std::pair<Int32, Int32>, Element*> own;
  OPC::Part* main = m_file.GetMainDocumentPart();
  OPC::Relationships* rels = main != nullptr ? main->GetRelationshipsIfAny() : nullptr;
  if (sect != nullptr && rels != nullptr) {
    for (Element* c : sect->GetChildren()) {
      const bool header = c->m_element_id == Name::headerReference;
      if (!header && c->m_element_id != Name::footerReference) continue;
      const auto* ref = dynamic_cast<const w::CT::HdrFtrRef*>(c);
      if (ref == nullptr || !ref->m_id.IsSet()) continue;
      const Int32 slot = !ref->m_type.IsSet() ? 3 : ref->m_type.Get() == Tok::first ? 1 : ref->m_type.Get() == Tok::even ? 2 : 3;
      Element* root = nullptr;
      try {
        OPC::Part* part = rels->GetTargetPartById(ref->m_id.Get());
        XML::ParserRootBase* parsed = m_file.ParsePart(part);
        root = parsed != nullptr ? parsed->GetDocumentElement() : nullptr;
        // A write-back keeps the part for a story left as it was.
        if (root != nullptr) m_linkback->NoteStoryPart(root, part->GetSharedContent());
      } catch (const Common::Exception& e) {
        Warn(std::string("A header or footer part could not be read: ") + e.GetMessage());
      }
      if (root != nullptr) own[{header ? 1 : 2, slot}] = root;
    }
  }
  for (auto& [key, root] : own) m_last_header_footer[key] = root;
  for (Int32 which = 1; which <= 2; ++which) {
    const auto root_of = [&](Int32 slot) -> Element* {
      auto it = m_last_header_footer.find({which, slot});
      return it != m_last_header_footer.end() ? it->second : nullptr;
    };
    Element* odd = root_of(3);
    Element* even = m_word.odd_and_even_headers ? root_of(2) : odd;
    Element* first = title_page ? root_of(1) : odd;
    const std::pair<Int32, Element*> variants[] = {{3, odd}, {2, even}, {1, first}};
    for (const auto& [variant, root] : variants) {
      // A title page without a first-page story has an empty one.
      if (root == nullptr && !(variant == 1 && title_page)) continue;
      Layout::DocumentSection* story = section.GetOrCreateHeaderFooter(which, variant);
      if (root != nullptr) {
        BuildHeaderFooter(*root, *story);
        m_linkback->LinkStory(story, root);
      }
    }
  }
}

void Word2FlowConverter::BuildHeaderFooter(XML::ParserBranchBase& root, Layout::iContentNode& into) {
  const bool was = m_shared_ctx.m_in_header_footer;
  m_shared_ctx.m_in_header_footer = true;
  const std::optional<Int64> budget = m_budget;
  m_budget.reset();
  try {
    BuildContainer(root, into);
  } catch (const Common::Exception& e) {
    // The rest of the document still converts; the run log says what went.
    Warn(std::string("A header or footer could not be converted: ") + e.GetMessage());
  }
  m_budget = budget;
  m_shared_ctx.m_in_header_footer = was;
}

}  // namespace OOXML
}  // namespace kyv
