// The Word converter's block items: paragraphs with their runs, tables and
// block content controls.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Filters/Filter.h"
#include "FontSupport/SingleByteCodePage.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Template/HTMLToLayout.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/Common/FlowParagraphBuilder.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/FlowCommentBuilder.h"
#include "OOXML/Common/WordWriteBack.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Word/FlowRunBuilder.h"
#include "OOXML/FlowTableBuilder.h"
#include "OOXML/Word/Word2FlowConverter.h"

#include <functional>
#include "OOXML/Word/Word2FlowFields.h"
#include "OOXML/Word/Word2FlowModel.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {

namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

StringRef StringVal(const Element* e) {
  const auto* s = dynamic_cast<const w::CT::String*>(e);
  return s != nullptr && s->m_val.IsSet() ? s->m_val.Get() : StringRef();
}

// Whether a w:pPr says more than its style and numbering.
bool HasDirectProperties(const Element* p_pr) {
  if (p_pr == nullptr) return false;
  for (const Element* c : p_pr->GetChildren()) {
    const UInt16 id = c->m_element_id;
    if (id != Name::pStyle && id != Name::rPr && id != Name::sectPr && id != Name::numPr) return true;
  }
  return false;
}

// Whether a paragraph holds anything to show: a run with content, a tracked
// change or a run-level content control among its descendants. A run that
// holds only its properties shows nothing.
bool HoldsRunContent(const Element* e, int depth) {
  if (e == nullptr || depth > 10) return false;
  for (const Element* c : e->GetChildren()) {
    const UInt16 id = c->m_element_id;
    if (id == Name::pPr) continue;
    if (id == Name::r) {
      for (const Element* k : c->GetChildren())
        if (k->m_element_id != Name::rPr) return true;
      continue;
    }
    if (id == Name::ins || id == Name::del || id == Name::moveFrom || id == Name::moveTo || id == Name::sdt) return true;
    if (HoldsRunContent(c, depth + 1)) return true;
  }
  return false;
}

// A w:r child inside a run-level wrapper: the local names of the unbound
// wrappers the walk goes into.
bool IsRunWrapper(const Element* e) {
  const StringRef n = e->GetLocalName();
  return n == StringRef("smartTag") || n == StringRef("customXml") || n == StringRef("dir") || n == StringRef("bdo");
}

// How deep a node stands in the flow tree (the layout refuses trees deeper
// than its own cap).
Int32 FlowDepth(const Layout::iContentElement* e) {
  Int32 depth = 0;
  for (const Layout::iContentNode* p = e->GetParent(); p != nullptr && depth <= Layout::kMaxNestingDepth; p = p->GetParent())
    ++depth;
  return depth;
}

// Room a table needs in the tree: the table, its row, its cell and the
// cell's content, with some to spare for what the cell holds.
constexpr Int32 kTableDepthReserve = 12;

}  // namespace

Layout::iContentNode* Word2FlowConverter::BuildParagraph(XML::ParserBranchBase& p, Layout::iContentNode& into) {
  Element* p_pr = FirstChild(&p, Name::pPr);
  const StringRef style_id = StringVal(FirstChild(p_pr, Name::pStyle));
  FlowParagraphProperties props = ParagraphStyleProperties(style_id);
  Layout::StyleRef<Layout::iParagraphStyle> style = FlowParagraphStyle(style_id);
  // In a table cell the table style stands between the document defaults
  // and the paragraph's style: what the style chain does not set comes
  // from the table style.
  if (m_word.in_table_cell && m_word.table_style_paragraph && style.Resolve() != nullptr) {
    // Paragraphs of one style over one layer (a table's cells of the same
    // regions) come out alike: the layered style is made once and shared.
    const LayeredStyleKey key{style.Resolve(), style_id.ToStdString(), m_word.table_style_layer,
                              m_word.table_style_formatting, m_word.border_suppressing};
    auto found = key.layer != 0 ? m_layered_styles.find(key) : m_layered_styles.end();
    if (found == m_layered_styles.end()) {
      FlowParagraphProperties layer = *m_word.table_style_paragraph;
      FlowParagraphProperties chain = StyleChainProperties(style_id);
      // Older documents: a 12 pt the default paragraph style gives does not
      // stand over the table style's size.
      if (!m_word.override_table_style_font_size && m_word.table_style_formatting && !m_word.word2003_table_styles &&
          layer.run.HasA(FlowRunProperties::kSetFontSize) && chain.run.HasA(FlowRunProperties::kSetFontSize) &&
          chain.run.m_font_size == 12.0 && FontSizeFromDefaultStyle(style_id))
        chain.run.m_set_mask_a &= ~FlowRunProperties::kSetFontSize;
      layer.MergeFrom(chain);
      Layout::StyleRef<Layout::iParagraphStyle> own = m_flowdoc->GetStyleManager().CreateParagraphStyle(*style.Resolve());
      FlowTableBuilder::ApplyParagraphLayer(layer, *own.Resolve());
      if (key.layer == 0 || m_layered_styles.size() >= kMaxLayeredStyles) {
        props.MergeFrom(layer);
        style = own;
        own = Layout::StyleRef<Layout::iParagraphStyle>();
      } else {
        // Kept settled (a copy of the edited values), so that sharing it
        // reads them as they are now.
        Layout::StyleRef<Layout::iParagraphStyle> settled =
            m_flowdoc->GetStyleManager().CreateParagraphStyle(*own.Resolve());
        found = m_layered_styles.emplace(key, LayeredStyle{std::move(layer), std::move(settled)}).first;
        if (const auto* settled = dynamic_cast<const Layout::FrugalParagraphStyle*>(found->second.style.Resolve()))
          m_settled_paragraph_values.insert(settled->Values().get());
      }
    }
    if (found != m_layered_styles.end()) {
      props.MergeFrom(found->second.layer);
      style = m_flowdoc->GetStyleManager().CreateParagraphStyle(*found->second.style.Resolve());
    }
  }
  // A paragraph written back anew states its numbering only where it is
  // not its style's.
  if (props.numbering_id && style.Resolve() != nullptr)
    m_linkback->NoteStyleNumbering(style.Resolve()->GetName().ToStdString(), *props.numbering_id,
                                   props.numbering_level.value_or(0));
  // Numbering: the paragraph's own numPr, else its style's.
  FlowParagraphProperties direct;
  if (p_pr != nullptr) FlowParagraphBuilder(m_word).ApplyParagraphProperties(nullptr, p_pr, direct, style_id, false);
  const Int32 num_id = direct.numbering_id.value_or(props.numbering_id.value_or(0));
  Int32 level = direct.numbering_level.value_or(props.numbering_level.value_or(0));
  if (level < 0 || level > 8) {
    Warn("A numbering level outside 0 to 8 is ignored");
    level = -1;
  }
  const Int32 list = level >= 0 ? ListForNumbering(num_id, level) : 0;
  Element* lvl = list != 0 ? NumberingLevel(num_id, level) : nullptr;
  if (lvl != nullptr || HasDirectProperties(p_pr)) {
    Layout::StyleRef<Layout::iParagraphStyle> own = m_flowdoc->GetStyleManager().CreateParagraphStyle(*style.Resolve());
    // The level's indents come before the paragraph's own.
    if (Element* lvl_ppr = FirstChild(lvl, Name::pPr))
      FlowParagraphBuilder(m_word).ApplyParagraphProperties(own.Resolve(), lvl_ppr, props, style_id, false);
    if (p_pr != nullptr) {
      const ParagraphNeighbours neighbours = FindParagraphNeighbours(p, nullptr, &m_paragraph_cursor);
      FlowParagraphBuilder(m_word).ApplyParagraphProperties(own.Resolve(), p_pr, props, style_id, false, neighbours);
    }
    // A list item's hanging indent is a tab stop too: the tab after its
    // label goes there when the label ends before it.
    Layout::iParagraphStyle& ps = *own.Resolve();
    if (!m_word.pagination.auto_hyphenation) ps.SetSuppressAutoHyphens(true);
    if (list != 0 && ps.GetTextIndent() < 0 && ps.GetStartIndent() > 0 && !m_word.pagination.no_indent_as_numbering_tab_stop) {
      const Int32 at = static_cast<Int32>(std::lround(std::min(ps.GetStartIndent(), 1e7) * 40));
      bool taken = false;
      for (const Layout::Tab& t : ps.GetTabStops()) taken = taken || t.GetPosition() == at;
      if (!taken) ps.AddTabStop(Layout::Tab(1, at));
    }
    style = own;
  }
  FlowParagraphProperties grid_props = props;
  grid_props.MergeFrom(direct);
  SnapLinesToGrid(style, grid_props);
  // A paragraph that leaves the grid keeps its lines' whole length.
  if (!grid_props.snap_to_grid.value_or(true) && style.Resolve() != nullptr && style->GetAdjustRightIndent() &&
      CharacterGridSpacing() != 0) {
    Layout::StyleRef<Layout::iParagraphStyle> own = m_flowdoc->GetStyleManager().CreateParagraphStyle(*style.Resolve());
    own->SetAdjustRightIndent(false);
    style = own;
  }
  Layout::iContentElement* before = into.LastChild();
  Layout::SimpleParagraph* para = into.AddParagraph(style, 0, Layout::Where(-1));
  if (list != 0) {
    para->AttachToList(list, level);
    RestartAtStartOverride(*para, num_id, level);
  }
  // Paragraphs of one style that ask for it drop the spacing between them:
  // each its own space on the side of the other.
  // So do items of one list with automatic spacing: it stands only about
  // the list, not between its items.
  // In tables the compatibility setting allowSpaceOfSameStyleInTable keeps
  // that spacing.
  const bool contextual =
      props.contextual_spacing.value_or(false) && !(m_word.in_table_cell && m_word.allow_space_of_same_style_in_table);
  const Int32 listed = list != 0 ? num_id : 0;
  if (before != nullptr && before == m_previous_para) {
    const bool same_style = m_previous_para_style == style_id.ToStdString();
    const bool in_list = listed != 0 && listed == m_previous_para_numbering;
    if ((same_style && m_previous_para_contextual) || (in_list && m_previous_para_after_auto)) {
      auto* prev = static_cast<Layout::SimpleParagraph*>(before);
      Layout::StyleRef<Layout::iParagraphStyle> own =
          m_flowdoc->GetStyleManager().CreateParagraphStyle(*prev->GetParagraphStyle());
      own->SetSpaceAfter(0).SetSpaceAfterAuto(false).SetSpaceAfterLines(0);
      prev->SetStyleReference(own);
    }
    if ((same_style && contextual) || (in_list && props.space_before_auto.value_or(false))) {
      Layout::StyleRef<Layout::iParagraphStyle> own =
          m_flowdoc->GetStyleManager().CreateParagraphStyle(*para->GetParagraphStyle());
      own->SetSpaceBefore(0).SetSpaceBeforeAuto(false).SetSpaceBeforeLines(0);
      para->SetStyleReference(own);
    }
  }
  m_previous_para = para;
  m_previous_para_style = style_id.ToStdString();
  m_previous_para_contextual = contextual;
  m_previous_para_numbering = listed;
  m_previous_para_after_auto = props.space_after_auto.value_or(false);
  if (direct.outline_level && UpdatesTableOfContents() && m_own_outline_levels.size() < 100000) {
    const Layout::iParagraphStyle* named = FlowParagraphStyle(style_id).Resolve();
    m_own_outline_levels[para] = {*direct.outline_level, named != nullptr ? named->GetOutlineLevel() : -1};
  }
  if (m_toc_open && !m_tocs.empty()) m_tocs.back().paragraphs.push_back(para);
  // Bookmarks that stood before the paragraph start with it.
  for (const XML::ParserBranchBase* b : m_pending_bookmarks) AttachBookmark(*b, *para);
  m_pending_bookmarks.clear();
  FlowRunProperties run_base = props.run;
  m_last_run = nullptr;
  m_last_page_para = nullptr;
  m_last_page_run = nullptr;
  {
    // A paragraph that leaves the grid sets its characters at their own
    // widths; the flag comes back for the paragraph around a nested one.
    struct GridFlag {
      bool& flag;
      bool was;
      ~GridFlag() { flag = was; }
    } on_grid{m_paragraph_on_grid, m_paragraph_on_grid};
    m_paragraph_on_grid = grid_props.snap_to_grid.value_or(true);
    BuildRunContent(p, *para, run_base, 0);
  }
  m_last_run = nullptr;
  m_last_page_para = nullptr;
  m_last_page_run = nullptr;
  MarkDeletedParagraph(p_pr, *para);
  // A paragraph that only carries a section break takes no room: it would
  // otherwise push an empty line past the foot of a full page and leave a
  // blank page before the next section.
  const bool ends_body_section = FirstChild(p_pr, Name::sectPr) != nullptr && !m_shared_ctx.m_in_notes &&
                                 !m_shared_ctx.m_in_header_footer && !m_shared_ctx.m_in_table &&
                                 &into == m_flowdoc->GetCurrentSection() &&
                                 m_section_index < static_cast<Int32>(m_section_records.size());
  if (ends_body_section && !HoldsRunContent(&p, 0)) para->SetFlags(Layout::ElementFlag::kHiddenToo);
  // An empty paragraph is as tall as its mark's font.
  if (para->FirstChild() == nullptr) {
    if (const Element* mark = FirstChild(p_pr, Name::rPr)) {
      FlowRunProperties mark_props = run_base;
      FlowRunBuilder::ReadRunProperties(mark, mark_props, &m_theme_fonts);
      if (mark_props.HasA(FlowRunProperties::kSetFontSize) && mark_props.m_font_size > 0 &&
          mark_props.m_font_size != para->GetParagraphStyle()->GetFontSize()) {
        Layout::StyleRef<Layout::iParagraphStyle> own =
            m_flowdoc->GetStyleManager().CreateParagraphStyle(*para->GetParagraphStyle());
        own->SetFontSize(mark_props.m_font_size);
        para->SetStyleReference(own);
      }
    }
  }
  for (const std::string& w : m_word.warnings) Warn(w);
  m_word.warnings.clear();
  m_pending_bookmarks.clear();
  // A section ends with this paragraph: the next items go into a new one.
  if (ends_body_section) {
    Layout::DocumentSection* next = m_flowdoc->AddBodySection();
    ApplySectionProperties(m_section_index, *next);
    ++m_section_index;
  }
  return para;
}

void Word2FlowConverter::MarkDeletedParagraph(XML::ParserBranchBase* p_pr, Layout::SimpleParagraph& para) {
  // A paragraph whose mark is a tracked deletion (or a move's origin).
  const Element* mark = FirstChild(p_pr, Name::rPr);
  const Element* deleted = FirstChild(mark, Name::del);
  const Element* moved = deleted == nullptr ? FirstChild(mark, Name::moveFrom) : nullptr;
  if (deleted == nullptr && moved == nullptr) return;
  if (DisplayChangeTracking()) {
    // Shown with the changes it stays, counted as deleted: list numbers
    // after it count as in the text after the changes.
    const Element* change = deleted != nullptr ? deleted : moved;
    Layout::SimpleTrackChangesManager& changes = m_flowdoc->GetTrackChangesManager();
    const std::string author = AttributeText(change, "author").value_or("");
    changes.AddChange(deleted != nullptr ? Layout::kChangeDeletion : Layout::kChangeMovedAway, &para,
                      changes.GetOrAddAuthor(StringRef(author)), 1);
  } else if (para.FirstChild() == nullptr) {
    // As the text stands, one whose content went with it is gone, list
    // label and all.
    para.SetFlags(Layout::ElementFlag::kHiddenToo);
  }
}

void Word2FlowConverter::BuildRunContent(XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                                         const FlowRunProperties& base, Int32 depth) {
  if (depth >= kMaxWordNesting) {
    Warn("Run content nested deeper than " + std::to_string(kMaxWordNesting) + " levels is skipped");
    return;
  }
  for (Element* c : container.GetChildren()) {
    if (c->GetTypeID() == XML::kForeignType) {
      // Elements the schema does not place here keep their subtree unbound:
      // their runs still show their text.
      if (c->GetLocalName() == StringRef("r")) {
        std::string text;
        for (Element* t : c->GetChildren()) {
          const StringRef name = t->GetLocalName();
          if (name == StringRef("t")) text += t->GetText().ToStringView();
          else if (name == StringRef("tab")) text += '\t';
          else if (name == StringRef("br") || name == StringRef("cr")) text += '\n';
        }
        if (!text.empty()) {
          SpendBudget(text.size());
          para.AppendText(StringRef(text));
        }
      } else {
        BuildRunContent(*c, para, base, depth + 1);
      }
      continue;
    }
    const UInt16 id = c->m_element_id;
    if (id == Name::r) {
      BuildRun(*c, para, base);
    } else if (id == Name::bookmarkStart) {
      AttachBookmark(*c, para);
      // One that starts after some of the paragraph's content lands where
      // its text does, should the paragraph run onto another page.
      const std::optional<std::string> name = AttributeText(c, "name");
      if (para.LastChild() != nullptr && name && !name->empty() && *name != "_GoBack") {
        para.AddInlineReferenceTarget(GetReferenceTarget(*name), para.LastChild());
        // The text after it starts a run of its own, so the target keeps
        // its place between the two.
        m_last_run = nullptr;
      }
    } else if (id == Name::hyperlink) {
      std::string target;
      if (const auto* link = dynamic_cast<const w::CT::Hyperlink*>(c); link != nullptr && link->m_id.IsSet()) {
        if (OPC::Part* main = m_file.GetMainDocumentPart()) {
          if (OPC::Relationships* rels = main->GetRelationshipsIfAny())
            target = rels->GetExternalTarget(OPC::Relationships::Query::ById(link->m_id.Get())).ToStdString();
        }
      }
      // A link within the document leads to its bookmark; an outside one
      // with an anchor to that place in its target.
      if (const std::optional<std::string> anchor = AttributeText(c, "anchor"); anchor && !anchor->empty())
        target = target.empty() ? ReferenceKey(GetReferenceTarget(*anchor)) : target + "#" + *anchor;
      const std::string saved = m_link_target;
      if (!target.empty()) m_link_target = target;
      BuildRunContent(*c, para, base, depth + 1);
      m_link_target = saved;
    } else if (id == Name::fldSimple && FieldShowsText()) {
      // A page field's cached result is the number when it was last saved;
      // the layout writes the real one.
      const auto* f = dynamic_cast<const w::CT::SimpleField*>(c);
      std::string cached;
      Element* first_run = nullptr;
      for (Element* r : c->GetChildren()) {
        if (r->m_element_id != Name::r) continue;
        if (first_run == nullptr) first_run = r;
        for (Element* t : r->GetChildren())
          if (const auto* text = dynamic_cast<const w::CT::Text*>(t); text != nullptr && t->m_element_id == Name::t)
            cached += text->m_value.Get().ToStringView();
      }
      const bool locked = f != nullptr && f->m_fldLock.IsSet() && f->m_fldLock.Get();
      if (f != nullptr && f->m_instr.IsSet() && UpdatesTableOfContents() && InMainStory())
        RecordTocEntry(para, f->m_instr.Get().ToStdString());
      bool computed = false;
      // A result the conversion made (a page number) is written back as
      // the flow says once it changed.
      auto shell = FlowDocToWord::Linkback::InlineShell::kElement;
      LinkInlineGroup({c}, para, shell, [&] {
        if (f != nullptr && f->m_instr.IsSet()) {
          const FieldTokens tokens = TokenizeFieldCode(f->m_instr.Get());
          computed = ComputesResult(tokens, locked) &&
                     EmitFieldResult(para, ParseFieldInstruction(f->m_instr.Get(), tokens), tokens, f->m_instr.Get(),
                                     StringRef(cached), RunProperties(first_run, base));
        }
        if (!computed) BuildRunContent(*c, para, base, depth + 1);
        if (computed) shell = FlowDocToWord::Linkback::InlineShell::kNone;
      });
    } else if (id == Name::ins || id == Name::moveTo) {
      // A tracked change keeps its record in a paragraph written back anew:
      // copied while as it was read, else around its content.
      const auto shell = FlowDocToWord::Linkback::InlineShell::kElement;
      LinkInlineGroup({c}, para, shell, [&] {
        if (DisplayChangeTracking())
          BuildChangedRunContent(*c, para, base, depth, id == Name::ins ? Layout::kChangeInsertion : Layout::kChangeMovedHere);
        else
          BuildRunContent(*c, para, base, depth + 1);
      });
    } else if (id == Name::fldSimple || IsRunWrapper(c)) {
      BuildRunContent(*c, para, base, depth + 1);
    } else if (id == Name::del || id == Name::moveFrom) {
      // Shown or not, the deletion stays one when its paragraph is written
      // back anew.
      const auto shell = FlowDocToWord::Linkback::InlineShell::kElement;
      LinkInlineGroup({c}, para, shell, [&] {
        if (!DisplayChangeTracking()) return;
        FlowRunProperties struck = base;
        struck.m_strike = true;
        struck.m_set_mask_a |= FlowRunProperties::kSetStrike;
        BuildChangedRunContent(*c, para, struck, depth,
                               id == Name::del ? Layout::kChangeDeletion : Layout::kChangeMovedAway);
      });
    } else if (id == Name::sdt) {
      BuildSDTRun(*c, para, base, depth + 1);
    } else if (id == Name::commentRangeStart || id == Name::commentRangeEnd) {
      if (DisplayComments()) AddCommentRangeAnchor(para, *c);
    } else if (c->GetLocalName() == StringRef("oMath") || c->GetLocalName() == StringRef("oMathPara")) {
      if (FieldShowsText()) {
        const auto shell = FlowDocToWord::Linkback::InlineShell::kNone;
        LinkInlineGroup({c}, para, shell, [&] { m_math.BuildMath(*c, para, base); });
      }
    } else if (c->GetLocalName() == StringRef("AlternateContent")) {
      // The fallback branch is what a reader without the extension shows.
      if (Element* fallback = WordAccess::ChildNamed(c, "Fallback")) BuildRunContent(*fallback, para, base, depth + 1);
    }
  }
}

bool Word2FlowConverter::InKeptTableOfContents() const {
  for (const FlowFieldState& f : m_fields) {
    if (!f.in_result || f.rebuilt_toc) continue;
    size_t at = f.code.find_first_not_of(' ');
    if (at != std::string::npos && f.code.compare(at, 3, "TOC") == 0 &&
        (f.code.size() == at + 3 || f.code[at + 3] == ' ' || f.code[at + 3] == '\\'))
      return true;
  }
  return false;
}

FlowRunProperties Word2FlowConverter::RunProperties(Element* r, const FlowRunProperties& base) {
  FlowRunProperties props = base;
  if (r == nullptr) return props;
  Element* r_pr = FirstChild(r, Name::rPr);
  const StringRef char_style = StringVal(FirstChild(r_pr, Name::rStyle));
  if (!char_style.IsEmpty() && !(char_style == StringRef(m_hyperlink_style_id) && InKeptTableOfContents()))
    props.MergeFrom(CharacterStyleProperties(char_style));
  FlowRunBuilder::ReadRunProperties(r_pr, props, &m_theme_fonts);
  ReadTextEffects(r_pr, props);
  return props;
}

void Word2FlowConverter::BuildChangedRunContent(XML::ParserBranchBase& change, Layout::SimpleParagraph& para,
                                                const FlowRunProperties& base, Int32 depth, UInt8 kind) {
  // The changed text gets runs of its own, each carrying the change, so
  // the page marks it as Word does (a move as a move).
  Layout::iContentElement* before = para.LastChild();
  m_last_run = nullptr;
  BuildRunContent(change, para, base, depth + 1);
  m_last_run = nullptr;
  Layout::iContentElement* first = before != nullptr ? before->GetNextSibling() : para.FirstChild();
  if (first == nullptr) return;
  Layout::SimpleTrackChangesManager& changes = m_flowdoc->GetTrackChangesManager();
  const Layout::iAuthor* author = changes.GetOrAddAuthor(StringRef(AttributeText(&change, "author").value_or("")));
  for (Layout::iContentElement* e = first; e != nullptr; e = e->GetNextSibling()) changes.AddChange(kind, e, author, 1);
  m_flowdoc->SetTrackedChangeDisplayMode(2);
}

void Word2FlowConverter::EmitText(Layout::SimpleParagraph& para, const FlowRunProperties& props, StringRef text) {
  if (text.IsEmpty()) return;
  SpendBudget(text.Size());
  // The script of a space depends on what stood before it in the paragraph.
  if (m_font_slot_para != &para) {
    m_font_slot_para = &para;
    m_font_slots.last_slot = -1;
    m_font_slots.east_asian = m_word.use_fe_layout && m_word.balance_single_byte_double_byte_width;
  }
  for (StringRef rest = text; !rest.IsEmpty();) {
    StringRef face;
    const StringRef piece = props.SplitByFont(rest, face, &m_font_slots);
    EmitTextPiece(para, props, piece, m_font_slots.last_slot);
  }
  m_font_slots.next_run_text = StringRef();
}

StringRef Word2FlowConverter::NextRunText(const XML::ParserBranchBase& r, SiblingCursor* cursor) {
  const XML::ParserBranchBase* parent = r.GetParent();
  if (parent == nullptr) return StringRef();
  const Int64 at = ChildIndex(*parent, r, cursor);
  if (at < 0) return StringRef();
  const auto siblings = parent->GetChildren();
  for (UInt32 i = static_cast<UInt32>(at) + 1; i < siblings.Size(); ++i) {
    Element* c = siblings[i];
    const UInt16 id = c->m_element_id;
    // Marks between runs stand for nothing; anything else ends the look.
    if (id == Name::bookmarkStart || id == Name::bookmarkEnd || c->GetLocalName() == StringRef("proofErr")) continue;
    if (id != Name::r) return StringRef();
    for (Element* t : c->GetChildren()) {
      if (t->m_element_id == Name::rPr) continue;
      const auto* text = dynamic_cast<const w::CT::Text*>(t);
      if (text != nullptr && t->m_element_id == Name::t && !text->m_value.Get().IsEmpty()) return text->m_value.Get();
      return StringRef();
    }
  }
  return StringRef();
}

void Word2FlowConverter::EmitTextPiece(Layout::SimpleParagraph& para, const FlowRunProperties& props, StringRef text,
                                       Int32 cls) {
  if (m_last_run != nullptr && para.LastChild() == m_last_run && m_last_run_class == cls && m_last_run_link == m_link_target &&
      m_last_run_props == props) {
    m_last_run->InsertText(text, static_cast<Int32>(m_last_run->GetText().Size()));
    return;
  }
  Layout::SimpleTextRun* run =
      m_link_target.empty() ? para.AddTextRun(text) : para.AddHyperLinkTextRun(text, StringRef(m_link_target));
  m_last_run = run;
  m_last_run_props = props;
  m_last_run_link = m_link_target;
  m_last_run_class = cls;
  // A paragraph of a settled layered style: its runs' styles depend on
  // nothing but their properties and class (the grid's widening aside).
  std::vector<std::pair<FlowRunProperties, Layout::StyleRef<Layout::iTextStyle>>>* made = nullptr;
  if (!m_settled_paragraph_values.empty() && !(cls == eClassEastAsian && m_paragraph_on_grid)) {
    const auto* frugal = dynamic_cast<const Layout::FrugalParagraphStyle*>(para.GetParagraphStyle());
    const void* values = frugal != nullptr ? frugal->Values().get() : nullptr;
    if (values != nullptr && m_settled_paragraph_values.count(values) != 0) {
      made = &m_run_styles[{values, cls}];
      for (const auto& [known, known_style] : *made) {
        if (!(known == props)) continue;
        run->GetTextStyleRef() = m_flowdoc->GetStyleManager().CreateTextStyle(*known_style.Resolve());
        return;
      }
    }
  }
  Layout::StyleRef<Layout::iTextStyle> style =
      m_flowdoc->GetStyleManager().CreateTextStyle(*static_cast<const Layout::iTextStyle*>(para.GetParagraphStyle()));
  FlowRunBuilder::ApplyToStyleAs(props, *style.Resolve(), cls);
  if (cls == eClassEastAsian && m_paragraph_on_grid) {
    // In a section with a character grid each East Asian character takes
    // whole cells of the grid's pitch (the default paragraph style's font
    // size and the grid's spacing): its advance is widened to them.
    const double spacing = CharacterGridSpacing();
    const double pitch = spacing != 0 ? GridBaseFontSize() + spacing : 0;
    const double size = style->GetFontSize();
    if (spacing != 0 && pitch >= 1 && size > 0) {
      const double cells = std::max(1.0, std::ceil(size / pitch - 1e-6));
      const double extra = std::clamp(cells * pitch - size, -size / 2, 1000.0);
      style.Resolve()->SetSpacingAdjust(static_cast<Int32>(
          std::clamp<Int64>(style->GetSpacingAdjust() + std::lround(extra * 40), -0x3FFFFFFF, 0x3FFFFFFF)));
    }
  }
  if (props.m_text_effects != nullptr) style.Resolve()->SetTextEffects(*props.m_text_effects);
  if (props.m_text_gradient != nullptr && !props.m_text_fill_none) {
    // The glyphs are painted by the gradient; the style's colour (its middle
    // one) serves outputs that cannot shade.
    Layout::TextEffects effects = style->GetTextEffects();
    effects.fill_stops = props.m_text_gradient->stops;
    effects.fill_angle = props.m_text_gradient->angle;
    effects.fill_radial = props.m_text_gradient->radial;
    style.Resolve()->SetTextEffects(effects);
  }
  // Kept settled (a copy of the edited values), so that sharing it reads
  // them as they are now.
  if (made != nullptr && made->size() < kMaxRunStyles)
    made->emplace_back(props, m_flowdoc->GetStyleManager().CreateTextStyle(*style.Resolve()));
  run->GetTextStyleRef() = style;
}

void Word2FlowConverter::BuildRun(XML::ParserBranchBase& r, Layout::SimpleParagraph& para,
                                  const FlowRunProperties& base) {
  const FlowRunProperties props = RunProperties(&r, base);
  // Field characters in hidden runs still open and close their fields.
  const bool hidden = props.HasA(FlowRunProperties::kSetHidden) && props.m_hidden && !DisplayHiddenText();
  // Hidden text makes nothing, yet a paragraph written back anew keeps it
  // (a run with a field's characters belongs to its field).
  if (hidden && m_linkback->IsEnabled()) {
    bool field = false;
    for (const Element* c : r.GetChildren())
      field = field || c->m_element_id == Name::fldChar || c->m_element_id == Name::instrText ||
              c->m_element_id == Name::delInstrText;
    if (!field) {
      const auto shell = FlowDocToWord::Linkback::InlineShell::kNone;
      LinkInlineGroup({&r}, para, shell, [] {});
      return;
    }
  }
  std::string text;
  const auto flush = [&] {
    if (!text.empty()) EmitText(para, props, StringRef(text));
    text.clear();
  };
  const auto shows_text = [&] { return FieldShowsText(); };
  for (Element* c : r.GetChildren()) {
    const UInt16 id = c->m_element_id;
    if (hidden && id != Name::fldChar && id != Name::instrText && id != Name::delInstrText) continue;
    switch (id) {
      case Name::t:
      case Name::delText:
        if (const auto* t = dynamic_cast<const w::CT::Text*>(c)) {
          if (m_shared_ctx.m_sdt_replacement && shows_text()) {
            if (m_shared_ctx.m_sdt_replacement_shown) break;
            m_shared_ctx.m_sdt_replacement_shown = true;
            // A multi-line value keeps its lines.
            const std::string& value = m_shared_ctx.m_sdt_replacement->text;
            for (size_t start = 0;;) {
              const size_t nl = value.find('\n', start);
              text += value.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
              if (nl == std::string::npos) break;
              flush();
              para.AddSignal(Layout::SignalNewLine);
              start = nl + 1;
            }
          } else if (shows_text()) {
            text += t->m_value.Get().ToStringView();
          } else if (m_field_overflow == 0 && !m_fields.empty() &&
                     (m_fields.back().replaced ||
                      // A field in another's code brings its result into that code.
                      (m_fields.back().in_result && m_fields.size() >= 2 && !m_fields[m_fields.size() - 2].in_result))) {
            FlowFieldState& f = m_fields.back();
            if (!f.has_result_props) f.props = props;
            f.has_result_props = true;
            if (f.cached.size() < 65536) f.cached += t->m_value.Get().ToStringView();
          }
        }
        break;
      case Name::instrText:
      case Name::delInstrText:
        if (m_field_overflow == 0 && !m_fields.empty() && !m_fields.back().in_result) {
          FlowFieldState& f = m_fields.back();
          if (f.code.empty()) f.props = props;
          // The cap keeps a runaway code from growing without end.
          if (f.code.size() < kMaxFieldCode) {
            const size_t room = kMaxFieldCode - f.code.size();
            if (const auto* t = dynamic_cast<const w::CT::Text*>(c)) f.code.append(t->m_value.Get().ToStringView().substr(0, room));
            else f.code.append(c->GetText().ToStringView().substr(0, room));
          }
        }
        break;
      case Name::tab:
        if (!shows_text() || m_shared_ctx.m_sdt_replacement) break;
        if (props.m_underline != FlowRunProperties::kUnderlineNone) {
          // An underlined tab is a blank line to write on: it keeps the
          // run's style, and with it the underline across its room.
          text += '\t';
          flush();
          break;
        }
        flush();
        para.AddSignal(Layout::SignalTab);
        break;
      case Name::br: {
        if (!shows_text() || m_shared_ctx.m_sdt_replacement) break;
        flush();
        const auto* br = dynamic_cast<const w::CT::Br*>(c);
        const UInt16 type = br != nullptr && br->m_type.IsSet() ? br->m_type.Get() : 0;
        // A column break in a table cell breaks as a page break does there:
        // a table's row cannot go on in another column.
        const bool cell_column = type == Tok::column && m_word.in_table_cell;
        if ((type == Tok::page || cell_column) && para.FirstChild() == nullptr) {
          // A break before any content starts the paragraph on a new page,
          // rather than leaving an empty line at the foot of the last one.
          if (m_word.in_table_cell) {
            m_word.page_break_at_paragraph_start = true;
          } else {
            Layout::StyleRef<Layout::iParagraphStyle> own =
                m_flowdoc->GetStyleManager().CreateParagraphStyle(*para.GetParagraphStyle());
            own->SetPageBreakBefore(true);
            para.SetStyleReference(own);
          }
          break;
        }
        para.AddSignal(type == Tok::page ? Layout::SignalPageBreak
                       : type == Tok::column ? Layout::SignalColumnBreak
                                             : Layout::SignalNewLine);
        break;
      }
      case Name::ptab:
        if (const auto* tab = dynamic_cast<const w::CT::PTab*>(c); tab != nullptr && shows_text()) {
          flush();
          const UInt16 a = tab->m_alignment.Get();
          const Int32 alignment = a == Tok::center ? 2 : a == Tok::right ? 3 : 1;
          const UInt16 l = tab->m_leader.Get();
          const char* leader = l == Tok::dot ? "." : l == Tok::hyphen ? "-" : l == Tok::underscore ? "_" : "";
          para.AddPositionalTab(alignment, tab->m_relativeTo.Get() == Tok::margin, StringRef(leader));
        }
        break;
      case Name::cr:
        if (!shows_text()) break;
        flush();
        para.AddSignal(Layout::SignalNewLine);
        break;
      case Name::noBreakHyphen:
        if (shows_text()) text += "\xE2\x80\x91";
        break;
      case Name::softHyphen:
        if (shows_text()) text += "\xC2\xAD";
        break;
      case Name::sym:
        if (const auto* sym = dynamic_cast<const w::CT::Sym*>(c); sym != nullptr && sym->m_char.IsSet() && shows_text()) {
          flush();
          // The character code is written as it is; a font given with it
          // replaces the run's, and without one the run's font stays.
          FlowRunProperties sym_props = props;
          if (sym->m_font.IsSet() && !sym->m_font.Get().IsEmpty()) {
            sym_props.m_ascii_font = sym_props.m_high_ansi_font = sym->m_font.Get().ToStdString();
            sym_props.m_set_mask_b |= FlowRunProperties::kSetAsciiFont | FlowRunProperties::kSetHighAnsiFont;
          }
          // A symbol font's character (F000 plus its byte, or the byte) is
          // written as the Unicode character the font's code page gives it,
          // so that a substitute without the font's own map still draws it;
          // a byte the page has no character for stays as it is.
          UInt32 code = sym->m_char.Get();
          const UInt32 base = FontSupport::GetSymbolBase(StringRef(sym_props.m_ascii_font));
          if (base != 0 && (code <= 0xFF || (code >= 0xF000 && code <= 0xF0FF))) {
            const UInt32 unicode = FontSupport::SymbolPUAToUnicode(base | (code & 0xFF));
            if (unicode != 0xF000 && unicode != (base | (code & 0xFF))) code = unicode;
          }
          std::string ch;
          Layout::Utf8Append(ch, code);
          EmitText(para, sym_props, StringRef(ch));
        }
        break;
      case Name::fldChar:
        if (const auto* f = dynamic_cast<const w::CT::FldChar*>(c)) {
          const UInt16 type = f->m_fldCharType.Get();
          flush();
          // Where a field's characters stand in their runs: its result
          // is linked to its runs when each stands as a field's own.
          const auto only_before = [&r, c] {
            for (Element* k : r.GetChildren()) {
              if (k == c) return true;
              if (k->m_element_id != Name::rPr) return false;
            }
            return false;
          };
          const bool last = !r.GetChildren().Empty() && r.GetChildren()[r.GetChildren().Size() - 1] == c;
          if (type == Tok::begin) {
            const size_t depth_before = m_fields.size();
            OnFieldBegin(f->m_fldLock.IsSet() && f->m_fldLock.Get(), WordAccess::ChildNamed(c, "ffData"));
            if (m_linkback->IsEnabled() && depth_before == 0 && m_fields.size() == 1 && only_before()) {
              m_fields.back().begin_run = &r;
              m_fields.back().begin_para = &para;
              m_fields.back().before = para.LastChild();
              m_last_run = nullptr;
            }
          } else if (type == Tok::separate) {
            if (m_field_overflow == 0 && m_fields.size() == 1 && last) m_fields.back().separate_run = &r;
            OnFieldSeparate(para);
          } else if (type == Tok::end) {
            // What the field's end adds (a computed result) is its result too.
            std::optional<FlowFieldState> ending;
            if (m_field_overflow == 0 && m_fields.size() == 1 && m_fields.back().begin_run != nullptr && only_before() && last)
              ending = m_fields.back();
            OnFieldEnd(para);
            if (ending) LinkComplexField(*ending, r, para);
          }
        }
        break;
      case Name::footnoteReference:
      case Name::endnoteReference:
        if (!shows_text()) break;
        flush();
        BuildNoteReference(*c, id == Name::endnoteReference, para, props);
        break;
      case Name::commentReference:
        if (!DisplayComments() || !shows_text()) break;
        flush();
        AddCommentReferenceAnchor(para, *c);
        break;
      case Name::footnoteRef:
      case Name::endnoteRef:
        // The note's own mark is drawn by the layout.
        break;
      case Name::drawing:
        if (!shows_text()) break;
        flush();
        LinkDrawing(*c, para, [&] { BuildDrawing(*c, para); });
        break;
      case Name::pict:
      case Name::object:
        if (!shows_text()) break;
        flush();
        LinkDrawing(*c, para, [&] { BuildVmlDrawing(*c, para); });
        break;
      default:
        if (c->GetLocalName() == StringRef("AlternateContent") && shows_text()) {
          flush();
          LinkDrawing(*c, para, [&] { BuildAlternateDrawing(*c, para); });
        } else if (c->GetLocalName() == StringRef("ruby") && shows_text()) {
          // The base text stands in the line; the ruby text above it is
          // not laid out.
          flush();
          for (Element* part : c->GetChildren())
            if (part->GetLocalName() == StringRef("rubyBase")) BuildRunContent(*part, para, base, 1);
        }
        break;
    }
  }
  // A space that ends the run looks on to the paragraph's next run.
  if (!text.empty() && text.back() == ' ') m_font_slots.next_run_text = NextRunText(r, &m_run_cursor);
  flush();
}

void Word2FlowConverter::BuildNoteReference(XML::ParserBranchBase& reference, bool endnote,
                                            Layout::SimpleParagraph& para, const FlowRunProperties& props) {
  const auto* ref = dynamic_cast<const w::CT::FtnEdnRef*>(&reference);
  if (ref == nullptr || !ref->m_id.IsSet()) return;
  if (m_shared_ctx.m_in_notes) {
    Warn("A note reference inside a note is ignored");
    return;
  }
  if (!m_notes_read) {
    m_notes_read = true;
    for (Int32 kind : {DocxFile::eFootnotes, DocxFile::eEndnotes}) {
      Element* root = m_file.GetPartRoot(kind);
      if (root == nullptr) continue;
      auto& map = kind == DocxFile::eFootnotes ? m_footnotes : m_endnotes;
      for (Element* c : root->GetChildren()) {
        const auto* note = dynamic_cast<const w::CT::FtnEdn*>(c);
        if (note != nullptr && note->m_id.IsSet()) map.emplace(note->m_id.Get(), c);
      }
    }
  }
  auto& map = endnote ? m_endnotes : m_footnotes;
  auto found = map.find(ref->m_id.Get());
  if (found == map.end()) {
    Warn("A note reference names no note");
    return;
  }
  const bool custom = ref->m_customMarkFollows.IsSet() && ref->m_customMarkFollows.IsTrue();
  std::string mark;
  if (!custom) {
    const Int32 count = endnote ? ++m_endnote_count : ++m_footnote_count;
    // The section's format (lower-case roman numerals for endnotes and
    // digits for footnotes unless it says otherwise), through the flow's
    // numbering, so that every format reads as it should.
    Layout::DocumentSection* section = m_flowdoc->GetCurrentSection();
    const Layout::FootnoteEndnoteProperties* own =
        endnote ? section->GetEndnoteProperties() : section->GetFootnoteProperties();
    const Layout::FootnoteEndnoteProperties props = own != nullptr ? *own : Layout::FootnoteEndnoteProperties(endnote);
    mark = Layout::FormatListNumber(props.numbering_start + count - 1, props.number_format, StringRef());
  }
  Layout::SimpleReference* note = endnote ? para.AddEndnote() : para.AddFootnote();
  FlowRunProperties mark_props = props;
  if (!mark.empty()) {
    SpendBudget(mark.size());
    Layout::SimpleTextRun* run = note->AddTextRun(StringRef(mark));
    Layout::StyleRef<Layout::iTextStyle> style =
        m_flowdoc->GetStyleManager().CreateTextStyle(*static_cast<const Layout::iTextStyle*>(para.GetParagraphStyle()));
    FlowRunBuilder::ApplyToStyle(mark_props, *style.Resolve(), StringRef(mark));
    run->GetTextStyleRef() = style;
  }
  const bool was = m_shared_ctx.m_in_notes;
  const std::string saved_mark = m_current_note_mark;
  m_shared_ctx.m_in_notes = true;
  m_current_note_mark = mark;
  try {
    BuildContainer(*found->second, *note->GetNoteContent());
    // A note left as it was is copied from its source in a write-back.
    m_linkback->Link(note->GetNoteContent(), found->second);
  } catch (const Common::Exception& e) {
    Warn(std::string("A note could not be converted: ") + e.GetMessage());
  }
  m_current_note_mark = saved_mark;
  m_shared_ctx.m_in_notes = was;
}

void Word2FlowConverter::BuildComments() {
  if (!DisplayComments()) return;
  OPC::Part* main = m_file.GetMainDocumentPart();
  OPC::Relationships* rels = main != nullptr ? main->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  // The parts' text is read before the tree: the tree keeps no paragraph
  // identifiers, and the threads are keyed by them.
  const auto part_of = [rels](const char* type) -> OPC::Part* {
    for (const OPC::Relationships::Rel& rel :
         rels->FindAll(OPC::Relationships::Query::ByTypeSuffix(StringRef(std::string("/") + type)))) {
      if (rel.IsExternal()) continue;
      if (OPC::Part* target = rels->GetTargetPart(rel)) return target;
    }
    return nullptr;
  };
  OPC::Part* comments_part = part_of("comments");
  if (comments_part == nullptr) return;
  FlowCommentBuilder::PartTexts texts;
  const auto text_of = [&part_of](const char* type) {
    OPC::Part* part = part_of(type);
    return part != nullptr && part->GetContent() != nullptr && part->GetContent()->GetXMLRoot() == nullptr
               ? ReadPartText(*part)
               : std::string();
  };
  texts.comments = text_of("comments");
  texts.extended = text_of("commentsExtended");
  texts.ids = text_of("commentsIds");
  texts.extensible = text_of("commentsExtensible");
  Element* root = m_file.GetRelatedPartRoot(StringRef("comments"), main);
  if (root == nullptr) return;
  Layout::SimpleCommentManager& manager = m_flowdoc->GetCommentManager();
  manager.SetFlag(1);
  FlowCommentBuilder builder(manager, texts, [this](XML::ParserBranchBase& comment, Layout::iContentNode& into) {
    // A comment's own paragraphs carry no further comments or notes.
    const bool was = m_shared_ctx.m_in_notes;
    m_shared_ctx.m_in_notes = true;
    try {
      BuildContainer(comment, into);
    } catch (const Common::Exception& e) {
      Warn(std::string("A comment could not be converted: ") + e.GetMessage());
    }
    m_shared_ctx.m_in_notes = was;
  });
  for (Element* c : root->GetChildren())
    if (c->m_element_id == Name::comment) builder.BuildComment(*c);
}

bool Word2FlowConverter::AnchorableComment(Int32 id) const {
  const Layout::SimpleCommentManager* manager = m_flowdoc->FindCommentManager();
  if (manager == nullptr || manager->GetFlag() == 0 || m_shared_ctx.m_in_notes) return false;
  const Layout::CommentBase* comment = manager->GetComment(id);
  return comment != nullptr && comment->GetParent() == nullptr;
}

namespace {

std::optional<Int32> CommentId(const XML::ParserBranchBase& element) {
  const std::optional<std::string> text = AttributeText(&element, "id");
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || *end != '\0' || v < 0 || v > 0x7FFFFFFF) return std::nullopt;
  return static_cast<Int32>(v);
}

}  // namespace

void Word2FlowConverter::AddCommentRangeAnchor(Layout::SimpleParagraph& para, XML::ParserBranchBase& range) {
  const std::optional<Int32> id = CommentId(range);
  if (!id || !AnchorableComment(*id)) return;
  const bool end = range.m_element_id == Name::commentRangeEnd;
  auto state = m_comment_state.find(*id);
  if (!end ? state != m_comment_state.end() : state == m_comment_state.end() || state->second != 1) return;
  m_comment_state[*id] = end ? 2 : 1;
  para.AddCommentMarker(*id, end);
  // The text after the marker is a run of its own, so the marker keeps its
  // place between the two.
  m_last_run = nullptr;
}

void Word2FlowConverter::AddCommentReferenceAnchor(Layout::SimpleParagraph& para, XML::ParserBranchBase& reference) {
  const std::optional<Int32> id = CommentId(reference);
  if (!id || !AnchorableComment(*id)) return;
  auto state = m_comment_state.find(*id);
  if (state == m_comment_state.end()) {
    // A comment without a range stands at its reference.
    m_comment_state[*id] = 2;
    para.AddCommentMarker(*id, false);
    para.AddCommentMarker(*id, true);
  } else if (state->second == 1) {
    state->second = 2;
    para.AddCommentMarker(*id, true);
  } else {
    return;
  }
  m_last_run = nullptr;
}

void Word2FlowConverter::LinkDrawing(XML::ParserBranchBase& drawing, Layout::SimpleParagraph& para,
                                     const std::function<void()>& build) {
  const Layout::iContentElement* before = para.LastChild();
  build();
  // One drawing that made one element of the paragraph stands for it: a
  // paragraph written anew keeps the drawing as it was read.
  const Layout::iContentElement* made = para.LastChild();
  if (made != nullptr && made != before && (before == nullptr ? para.FirstChild() == made : before->GetNextSibling() == made))
    m_linkback->Link(made, &drawing);
}

void Word2FlowConverter::LinkInlineGroup(std::vector<XML::ParserBranchBase*> sources, Layout::SimpleParagraph& para,
                                         const FlowDocToWord::Linkback::InlineShell& shell,
                                         const std::function<void()>& build) {
  const bool link = m_linkback->IsEnabled() && !sources.empty() && sources.front()->GetParent() != nullptr &&
                    sources.front()->GetParent()->m_element_id == Name::p;
  if (!link) {
    build();
    return;
  }
  const Layout::iContentElement* before = para.LastChild();
  m_last_run = nullptr;
  build();
  m_last_run = nullptr;
  std::vector<const Layout::iContentElement*> made;
  for (const Layout::iContentElement* e = before != nullptr ? before->GetNextSibling() : para.FirstChild(); e != nullptr;
       e = e->GetNextSibling())
    made.push_back(e);
  // Content that shows nothing still has its place: an empty run holds it.
  if (made.empty()) made.push_back(para.AddTextRun(StringRef()));
  // A field whose result became links is written as links once changed:
  // the field around them would link them twice. A tracked change is no
  // field: without its record its text would be written as live text.
  FlowDocToWord::Linkback::InlineShell around = shell;
  const auto kind = sources.front()->m_element_id;
  const bool change = kind == Name::ins || kind == Name::del || kind == Name::moveTo || kind == Name::moveFrom;
  for (const Layout::iContentElement* e : made)
    if (const auto* run = dynamic_cast<const Layout::SimpleTextRun*>(e); run != nullptr && !run->GetLinkTarget().IsEmpty() &&
                                                                        around != FlowDocToWord::Linkback::InlineShell::kContentControl &&
                                                                        !change)
      around = FlowDocToWord::Linkback::InlineShell::kNone;
  if (!made.empty()) m_linkback->LinkInline(made, std::move(sources), around);
}

void Word2FlowConverter::LinkComplexField(const FlowFieldState& field, XML::ParserBranchBase& end_run,
                                          Layout::SimpleParagraph& para) {
  m_last_run = nullptr;
  if (field.begin_run == nullptr || field.begin_para != &para || field.rebuilt_toc) return;
  XML::ParserBranchBase* holder = field.begin_run->GetParent();
  if (holder == nullptr || holder->m_element_id != Name::p || end_run.GetParent() != holder) return;
  // The end character is the run's only content.
  for (XML::ParserBranchBase* c : end_run.GetChildren())
    if (c->m_element_id != Name::rPr && c->m_element_id != Name::fldChar) return;
  std::vector<XML::ParserBranchBase*> sources;
  size_t open_count = 0;
  bool inside = false;
  for (XML::ParserBranchBase* c : holder->GetChildren()) {
    if (c == field.begin_run) inside = true;
    if (!inside) continue;
    sources.push_back(c);
    if (c == field.separate_run) open_count = sources.size();
    if (c == &end_run) break;
  }
  if (sources.empty() || sources.back() != &end_run) return;
  std::vector<const Layout::iContentElement*> made;
  for (const Layout::iContentElement* e = field.before != nullptr ? field.before->GetNextSibling() : para.FirstChild();
       e != nullptr; e = e->GetNextSibling())
    made.push_back(e);
  // A field that shows nothing (a check box, a hidden result) keeps its
  // place in an empty run.
  if (made.empty()) made.push_back(para.AddTextRun(StringRef()));
  // A field whose result the conversion made (a page number) or turned
  // into a link is written back as the flow says once it changed.
  using Shell = FlowDocToWord::Linkback::InlineShell;
  const Shell shell = field.replaced || field.link_set || open_count == 0 ? Shell::kNone : Shell::kComplexField;
  m_linkback->LinkInline(made, std::move(sources), shell, open_count);
}

void Word2FlowConverter::LinkSource(const Layout::iContentElement* element, XML::ParserBranchBase* source) {
  m_linkback->Link(element, source);
}

Layout::iContentNode* Word2FlowConverter::BuildTable(XML::ParserBranchBase& tbl, Layout::iContentNode& into) {
  if (m_word.table_depth >= kMaxWordTableDepth || m_shared_ctx.m_nesting >= kMaxWordNesting ||
      FlowDepth(&into) + kTableDepthReserve > Layout::kMaxNestingDepth) {
    Warn("A table nested too deeply is left out");
    return nullptr;
  }
  Layout::SimpleTable* table = into.AddTable(0, Layout::Where(-1));
  const bool was = m_shared_ctx.m_in_table;
  m_shared_ctx.m_in_table = true;
  ++m_word.table_depth;
  ++m_shared_ctx.m_nesting;
  try {
    FlowTableBuilder(m_word, tbl, *table, m_model->styles, StringRef(m_default_table_style_id)).Build();
  } catch (const Common::Exception& e) {
    Warn(std::string("A table could not be converted completely: ") + e.GetMessage());
  }
  --m_shared_ctx.m_nesting;
  --m_word.table_depth;
  m_shared_ctx.m_in_table = was;
  // What the table routines noted goes to the run log.
  for (const std::string& w : m_word.warnings) Warn(w);
  m_word.warnings.clear();
  return table;
}

Layout::iContentNode* Word2FlowConverter::BuildSDTBlock(XML::ParserBranchBase& sdt, Layout::iContentNode& into) {
  const bool was = m_shared_ctx.m_in_sdt;
  m_shared_ctx.m_in_sdt = true;
  struct Reset {
    bool& flag;
    bool value;
    ~Reset() { flag = value; }
  } reset{m_shared_ctx.m_in_sdt, was};
  FlowStructuredDocumentTag tag;
  std::optional<SdtReplacement> replacement = TryPrepareContentControl(sdt, tag, true);
  std::optional<SdtReplacement> saved = std::move(m_shared_ctx.m_sdt_replacement);
  const bool saved_shown = m_shared_ctx.m_sdt_replacement_shown;
  m_shared_ctx.m_sdt_replacement = std::move(replacement);
  m_shared_ctx.m_sdt_replacement_shown = false;
  for (Element* c : sdt.GetChildren()) {
    if (c->m_element_id != Name::sdtContent) continue;
    try {
      BuildContainer(*c, into);
    } catch (const Common::Exception& e) {
      // What was built stays; the run log says what went.
      Warn(std::string("A content control could not be converted completely: ") + e.GetMessage());
    }
  }
  m_shared_ctx.m_sdt_replacement = std::move(saved);
  m_shared_ctx.m_sdt_replacement_shown = saved_shown;
  return nullptr;
}

Layout::iContentNode* Word2FlowConverter::BuildAltChunk(XML::ParserBranchBase& chunk, Layout::iContentNode& into) {
  const auto* alt = dynamic_cast<const w::CT::AltChunk*>(&chunk);
  if (alt == nullptr || !alt->m_id.IsSet()) return nullptr;
  OPC::Part* main = m_file.GetMainDocumentPart();
  OPC::Relationships* rels = main != nullptr ? main->GetRelationshipsIfAny() : nullptr;
  OPC::Part* part = rels != nullptr ? rels->GetTargetPartById(alt->m_id.Get()) : nullptr;
  if (part == nullptr || !part->HasContent()) {
    Warn("An alternative-format chunk names no part and is skipped");
    return nullptr;
  }
  // Only HTML is laid out; other formats (RTF, plain text, whole documents)
  // would read as garbage markup.
  std::string type = part->GetContentType().ToStdString();
  if (const size_t semicolon = type.find(';'); semicolon != std::string::npos) type.resize(semicolon);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type != "text/html" && type != "application/xhtml+xml") {
    Warn("An alternative-format chunk of type \"" + type + "\" is not supported and is skipped");
    return nullptr;
  }
  std::vector<UInt8> bytes;
  try {
    std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
    if (stream) {
      Filters::FilterReader reader(*stream);
      reader.ReadAll(bytes);
    }
  } catch (const Common::Exception& e) {
    Warn(std::string("An alternative-format chunk could not be read: ") + e.GetMessage());
    return nullptr;
  }
  size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  const StringRef html(reinterpret_cast<const char*>(bytes.data()) + skip, static_cast<UInt32>(bytes.size() - skip));
  SpendBudget(html.Size());
  Layout::SimpleParagraph* para = into.AddParagraph(FlowParagraphStyle(StringRef()), 0, Layout::Where(-1));
  Layout::SimpleTextRun* run = para->AddTextRun(StringRef());
  run->SetFlags(Layout::Template::kTemplateInsertedFlag);
  Layout::ConversionRunInfo local;
  Layout::ConversionRunInfo* log = GetRunInfo() != nullptr ? GetRunInfo() : &local;
  try {
    // The chunk's markup is laid out as it stands: pictures and style sheets
    // it points to elsewhere are not fetched.
    Layout::Template::InsertMarkupAtRun(html, Layout::Template::eHTMLMarkup, *run, log);
  } catch (const Common::Exception& e) {
    Warn(std::string("An alternative-format chunk was inserted only in part: ") + e.GetMessage());
  }
  if (log == &local)
    for (const std::string& w : local.Warnings()) Warn(w);
  return para;
}

}  // namespace OOXML
}  // namespace kyv
